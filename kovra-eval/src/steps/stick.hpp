#pragma once

// The "stick" step: one body turned and shifted so that a planar face of it lies against a
// planar face of another body, optionally pressed in by an overlap, placed at a point of the
// target face, and joined with it. Works for exact solids and mesh bodies.

#include <expected>
#include <string>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/create/transform.hpp"

namespace kovra::eval {

struct StickFrame {
  core::Vec3d origin{}; // the face's centroid (an exact face) or its flat group's centre (a mesh)
  core::Vec3d normal{}; // unit, out of the material
};

// The frame of a planar face of a step's input body: "plocha nenalezena" for an exact reference
// that names no face, "plocha STL není rovinná" for a mesh face group without a plane; the
// errors of the body lookup, the mesh face lookup and the face plane pass through.
[[nodiscard]] std::expected<StickFrame, std::string> stick_face_frame(const EvalContext& ctx,
                                                                      const doc::TopoRef& face);

// The point moved by the transform.
[[nodiscard]] core::Vec3d stick_transform_point(const features::Matrix12& m, const core::Vec3d& p);

// A body of the step moved rigidly, keeping its key and name: a mesh transformed, an exact solid
// moved by the kernel and named from the body's own element map. Errors are the step's.
[[nodiscard]] std::expected<CBody, std::string> move_input_body(const StepEnv& env, const EvalContext& ctx,
                                                                const InputBody& body,
                                                                const features::Matrix12& m);

[[nodiscard]] StepOutcome eval_stick_step(const StepEnv& env, const EvalContext& ctx,
                                          const doc::StepKind& kind);

} // namespace kovra::eval
