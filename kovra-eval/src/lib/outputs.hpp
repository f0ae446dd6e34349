#pragma once

// Step outputs and the geometry of their bodies, as the engine sees them.
//
// A body's geometry is an exact solid (bound to the thread that may use it) or a mesh body. The
// document keeps it behind its opaque doc::BodyGeom; here it is a GeomHolder that also carries
// the body's display data, shared and never changed once made (for a body from the cache, made
// when first asked for).
//
// Exact solids belong to one thread at a time (kovra-core/src/thread.hpp): the checking
// accessors stop the program when a foreign thread touches one, since that is a broken
// invariant and never a step error; the "on this thread" accessors answer none instead, for
// the application's readers that may run while a recompute holds the binding.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-features/src/display.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

using core::SolidOwnerId;
using doc::BodyId;
using doc::CBody;
using doc::COut;
using doc::COutPtr;
using doc::EvalContext;
using doc::StepId;

// The text of the fatal stop for an exact solid used from a thread that does not own it.
inline constexpr std::string_view kForeignThreadText = "přesné těleso použité z jiného vlákna";

// Prints the text and stops the program (a broken invariant).
[[noreturn]] void eval_fatal(std::string_view text) noexcept;

// An exact solid and the thread id that may use it. Destroying it releases the kernel shape only
// on the owner thread; elsewhere (or with owner kSolidOwnerLent) the shape is left unreleased,
// so the kernel never frees a shape on a thread that does not own it.
class ExactSolid {
public:
  ExactSolid() = default;
  ExactSolid(occt::ShapeHandle shape, SolidOwnerId owner) noexcept
      : shape_(std::move(shape)), owner_(owner) {}
  ExactSolid(ExactSolid&&) noexcept = default;
  ExactSolid& operator=(ExactSolid&& other) noexcept;
  ExactSolid(const ExactSolid&) = delete;
  ExactSolid& operator=(const ExactSolid&) = delete;
  ~ExactSolid();

  [[nodiscard]] SolidOwnerId owner() const noexcept { return owner_; }
  // The shape without an owner test; the accessors below test first.
  [[nodiscard]] occt::ShapeRef shape_unchecked() const noexcept { return shape_; }
  // True when the calling thread may use the solid (its current id equals a real owner).
  [[nodiscard]] bool owned_here() const noexcept;

private:
  void release() noexcept;
  occt::ShapeHandle shape_;
  SolidOwnerId owner_ = core::kSolidOwnerLent;
};

// A new exact solid made on the calling thread (owner: core::new_solid_owner_id()).
[[nodiscard]] ExactSolid exact_solid_here(occt::ShapeHandle shape) noexcept;

using BodyGeom = std::variant<ExactSolid, mesh::MeshBody>;

// The display data of a body's geometry. Bodies a step makes carry it from the start; an exact
// body read from a document's cache without a usable stored triangulation gets it when it is
// first asked for (shown, picked, handed to a step), tessellated then on the thread that owns the
// solid. Opening a design thus tessellates none of the states that no view shows. Asking on a
// thread that does not own the solid gives none and leaves it to be made later. Reads from
// several threads are safe: the data is made at most once, under the slot's lock.
class BodyDisplaySlot {
public:
  BodyDisplaySlot() = default;
  // Made already (null: none, and none to make). `tolerance` is the linear deflection it was made
  // at, 0 when unknown (then a cache entry does not carry it).
  explicit BodyDisplaySlot(std::shared_ptr<const features::BodyDisplay> made, double tolerance = 0) noexcept
      : made_(std::move(made)), tolerance_(tolerance) {}
  BodyDisplaySlot(const BodyDisplaySlot&) = delete;
  BodyDisplaySlot& operator=(const BodyDisplaySlot&) = delete;

  // The data, made now if it is still to be made and the calling thread owns the solid.
  [[nodiscard]] const features::BodyDisplay* get() const;
  explicit operator bool() const { return get() != nullptr; }
  const features::BodyDisplay* operator->() const { return get(); }
  const features::BodyDisplay& operator*() const { return *get(); }

  // The data if it has been made, without making it, and the tolerance it was made at.
  [[nodiscard]] std::shared_ptr<const features::BodyDisplay> made() const;
  [[nodiscard]] double tolerance() const noexcept { return tolerance_; }
  // True while the data is still to be made.
  [[nodiscard]] bool pending() const;

private:
  friend struct GeomHolder;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const features::BodyDisplay> made_;
  const ExactSolid* solid_ = nullptr; // set while the data is still to be made
  mutable bool pending_ = false;
  double tolerance_ = 0;
};

// What a body record's geometry handle holds when the engine made it. Always held by a shared
// pointer and never moved: its display slot refers to its own solid.
struct GeomHolder final : doc::BodyGeom {
  explicit GeomHolder(eval::BodyGeom g, std::shared_ptr<const features::BodyDisplay> d = nullptr,
                      double display_tolerance = 0)
      : geom(std::move(g)), display(std::move(d), display_tolerance) {}
  // An exact solid whose display is made at the tolerance when first asked for.
  struct Deferred {};
  GeomHolder(ExactSolid solid, double tolerance, Deferred);
  GeomHolder(const GeomHolder&) = delete;
  GeomHolder& operator=(const GeomHolder&) = delete;

  eval::BodyGeom geom;
  // The render mesh and edge lines (exact bodies: at the evaluator's tolerance); may be none.
  BodyDisplaySlot display;
};

// Geometry accessors -------------------------------------------------------------------------

// The geometry of a record, or null when its handle holds something else (no owner test).
[[nodiscard]] const BodyGeom* body_geom_ref(const CBody& body) noexcept;
[[nodiscard]] const GeomHolder* body_geom_holder(const CBody& body) noexcept;
// True when the record was made from a mesh body.
[[nodiscard]] bool body_is_mesh(const CBody& body) noexcept;
// The same solid; fatal for one the calling thread does not own (owner kSolidOwnerLent too).
const ExactSolid& exact_solid_check_thread(const ExactSolid& solid) noexcept;
// The exact solid, or null for a mesh; fatal as above.
[[nodiscard]] const ExactSolid* geom_as_exact_checked(const BodyGeom& geom) noexcept;
// The exact solid only when it is exact and owned by the calling thread; never fatal.
[[nodiscard]] const ExactSolid* geom_as_exact_on_thread(const BodyGeom& geom) noexcept;
// True for a mesh and for a handle that holds no engine geometry; for an exact solid, whether
// the calling thread owns it.
[[nodiscard]] bool body_geom_on_this_thread(const CBody& body) noexcept;
// The display mesh and edge lines of a kernel shape at the tolerance: the one place exact bodies
// are tessellated for display, so that the work can be counted.
[[nodiscard]] features::FeatureResult<features::BodyDisplay> exact_display_tessellate(occt::ShapeRef shape,
                                                                                      double tolerance);
// How many times exact_display_tessellate has run in this process (all threads).
[[nodiscard]] std::uint64_t exact_display_tessellations() noexcept;
// Display mesh and edge lines; none when the calling thread does not own the solid or the
// kernel fails (its text is dropped).
[[nodiscard]] std::optional<features::BodyDisplay> exact_body_tessellate(const ExactSolid& solid,
                                                                         double tolerance);
// A kernel shape triangulated at the tolerance as a mesh body; "převod na trojúhelníky: ·" when
// the kernel gives no triangles or the mesh library refuses them.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> shape_as_mesh(occt::ShapeRef shape,
                                                                       double tolerance);
// A mesh body: a copy of a mesh (its data shared, nothing triangulated), or the exact solid
// triangulated at the tolerance as shape_as_mesh does it. Fatal for a foreign exact solid.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> body_geom_as_mesh(const BodyGeom& geom,
                                                                           double tolerance);

// Making bodies --------------------------------------------------------------------------------

// The body record of an exact solid made on the calling thread: checked, tessellated at the
// tolerance with its edges sampled, keyed, named and carrying the element map it is given.
[[nodiscard]] std::expected<CBody, std::string>
new_exact_body_from_shape(double tolerance, occt::ShapeHandle shape, BodyId key, std::string name,
                          std::shared_ptr<const doc::ElementMap> elements);
// The same record with its display made from `display` (already checked to fit the solid) instead
// of tessellating, or, without one, left to be made when first asked for (BodyDisplaySlot).
[[nodiscard]] CBody new_exact_body_deferred(double tolerance, occt::ShapeHandle shape, BodyId key,
                                            std::string name, std::shared_ptr<const doc::ElementMap> elements,
                                            std::shared_ptr<const features::BodyDisplay> display);

inline void step_output_push_body(COut& out, CBody body) {
  out.bodies.push_back(std::move(body));
}

// Extra results ---------------------------------------------------------------------------------

// The target bodies as they were before an operation, and the tool applied to them.
struct ToolBodyInfo final : doc::ExtraResult {
  std::vector<CBody> before;
  std::shared_ptr<const GeomHolder> tool; // holds an ExactSolid
  std::uint8_t operation = 0;             // the Operation applied, as the step stores it
};

// Bodies shown beside a step's output (" (tvar)" after their names).
struct ExtraBodies final : doc::ExtraResult {
  std::vector<CBody> bodies;
};

// The extra result of the given kind, or null when absent or of another kind.
template <class T> [[nodiscard]] const T* step_output_extra(const COut& out) noexcept {
  return dynamic_cast<const T*>(out.extra.get());
}
[[nodiscard]] inline const ToolBodyInfo* step_output_extra_kind_a(const COut& out) noexcept {
  return step_output_extra<ToolBodyInfo>(out);
}
[[nodiscard]] inline const ExtraBodies* step_output_extra_kind_b(const COut& out) noexcept {
  return step_output_extra<ExtraBodies>(out);
}

// Lets go of the kernel's display meshes and element indexes of every exact solid of the output
// (its bodies and those of its extra result) that the calling thread owns (occt::
// shape_release_meshes): a step's body keeps its display and its kernel text, and a later step
// that reads the solid finds the same solid.
void step_output_release_meshes(const COut& out);

// Input bodies -----------------------------------------------------------------------------------

// An input body of the step and its geometry, both borrowed from the context: "těleso · z kroku
// · neexistuje" for a key the step does not see, "těleso nemá geometrii" for a record without
// engine geometry. No owner test is made here.
struct InputBody {
  const CBody* body = nullptr;
  const BodyGeom* geom = nullptr;
};
[[nodiscard]] std::expected<InputBody, std::string> eval_ctx_body_geom(const EvalContext& ctx, BodyId id);

struct InputSolid {
  const CBody* body = nullptr;
  const ExactSolid* solid = nullptr;
};
// The exact solids of the listed bodies in order: the first lookup error, or `mesh_text` for a
// mesh body, ends the gathering; a solid of another thread is fatal.
[[nodiscard]] std::expected<std::vector<InputSolid>, std::string>
gather_exact_solids(const EvalContext& ctx, std::span<const BodyId> ids, std::string_view mesh_text);

// Shared step services ----------------------------------------------------------------------------

// "Přepočet zrušen" when the job's cancel flag is set.
[[nodiscard]] std::expected<void, std::string> check_recompute_cancelled(const EvalContext& ctx);
[[nodiscard]] std::string shape_error_to_text(features::FeatureError error);
[[nodiscard]] std::string mesh_error_to_text(mesh::MeshError error);

} // namespace kovra::eval
