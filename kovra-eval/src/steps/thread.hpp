#pragma once

// The "thread" step: an ISO metric thread on a cylindrical face of an exact body, either
// cosmetic (the body is untouched; the output only describes the thread, for the views and the
// thread tools) or modelled (flanks, root and crest cut into the body). Both carry a ThreadInfo.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-features/src/modify/thread.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

using ThreadGeom = features::ThreadGeometry;

// What a thread step's output tells about its thread.
struct ThreadInfo final : doc::ExtraResult {
  std::string designation; // "M10x1.5 - 6g", " LH" appended for a left-hand thread
  ThreadGeom geometry;
  // Modelled threads: the body's solid before threading as kernel BRep text, so that moving the
  // thread's faces later can rebuild the thread on it; none when the text could not be written.
  std::shared_ptr<const std::string> unthreaded;
  bool modeled = false;
};

[[nodiscard]] StepOutcome eval_thread_step(double tolerance, const doc::EvalContext& ctx,
                                           const doc::Thread& t);
[[nodiscard]] StepOutcome eval_thread_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);

[[nodiscard]] inline const ThreadInfo* step_output_thread_info(const doc::COut& out) noexcept {
  return dynamic_cast<const ThreadInfo*>(out.extra.get());
}

// Three decimals, then trailing zeros and a trailing point dropped: 10 → "10", 1.5 → "1.5".
[[nodiscard]] std::string number_text_trimmed(double value);

// The names of the faces of a threaded solid: the thread's lower flanks, roots, upper flanks and
// crests get "thread_flank_lo", "thread_root", "thread_flank_hi" and "thread_crest" numbered
// along the axis; the other faces keep the input body's names. `role` is the word for faces made
// from edges ("" for the thread step).
[[nodiscard]] doc::ElementMap name_thread_faces(occt::ShapeRef solid,
                                                std::span<const features::FaceOrigin> origins,
                                                const ThreadGeom& geometry, doc::StepId step,
                                                const doc::ElementMap* input, std::string_view role);

} // namespace kovra::eval
