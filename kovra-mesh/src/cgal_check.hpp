#pragma once

// The check that an operand's surface does not cross itself, which a boolean needs before it can
// trust corefinement. Kept apart from the corefinement units: it works on doubles only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kovra-mesh/src/solid.hpp"

// The task scheduler's own synchronisation is not seen by the thread sanitizer, so its builds
// run all of this on the calling thread.
#if defined(__SANITIZE_THREAD__)
#define KOVRA_MESH_SEQUENTIAL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOVRA_MESH_SEQUENTIAL 1
#endif
#endif

namespace kovra::mesh {

// Whether the surface of the solid crosses itself: two of its triangles meet anywhere but at
// corners or an edge they have at the same positions (shells that touch there, as results keep
// them, do not cross), or a triangle collapses to a line. Learnt once and kept with the solid.
// A vertex where shells are pinched together (one vertex for two fans) is not looked at here:
// the exact mesh of a boolean cannot hold it and refuses the solid.
[[nodiscard]] bool crosses_itself(const MeshSolid& s);

// Whether a triangle with a corner marked in `near` (one flag a vertex) crosses another triangle
// or collapses to a line, with the meaning of crosses_itself; pairs of unmarked triangles are not
// looked at. For a result whose triangles away from its cut are known not to cross.
[[nodiscard]] bool crosses_near(const SolidMesh& m, const std::vector<bool>& near);

// The check of crosses_itself, started on the task scheduler so that the caller can go on (when
// `in_background` and the solid is not checked yet), else done at once. Waited for by crosses()
// and when dropped.
class CrossingCheck {
public:
  CrossingCheck(const MeshSolid& s, bool in_background);
  ~CrossingCheck();
  CrossingCheck(const CrossingCheck&) = delete;
  CrossingCheck& operator=(const CrossingCheck&) = delete;
  // Whether it is still running (or has not been waited for).
  [[nodiscard]] bool pending() const noexcept { return task_ != nullptr; }
  [[nodiscard]] bool crosses();

private:
  struct Task;
  std::unique_ptr<Task> task_;
  bool crosses_ = false;
};

// Runs both on the task scheduler when they are worth it, else one after the other.
void run_side_by_side(bool worth_it, const std::function<void()>& f, const std::function<void()>& g);

} // namespace kovra::mesh
