#pragma once

// The "offset_face" step: faces of one exact body moved along their normals by a distance. Faces
// of a modelled thread are not moved one by one: the whole thread is rebuilt with the surfaces
// of those faces offset, so that it stays a correct thread, and the output describes the thread
// again for the thread tools.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_offset_face_step(const StepEnv& env, const doc::EvalContext& ctx,
                                                const doc::StepKind& kind);

} // namespace kovra::eval
