#pragma once

// The pattern engine: repeats bodies or features under a list of instance placements and makes
// the step output of a pattern or a mirror. Bodies are copied (or, with join, fused with their
// copies); a feature's tool solid is moved to every instance and applied again to the target
// bodies; a selected face stands for the feature that made it. The output carries a PatternInfo
// from which the pattern tool draws one marker per instance.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/placement.hpp"

namespace kovra::eval {

// Where every instance of a pattern sits (instance 0 and suppressed ones too): the anchor of the
// repeated objects carried by the instance's placement, and 1 where the instance is suppressed.
struct PatternInfo final : doc::ExtraResult {
  std::vector<doc::Vec3d> positions;
  std::vector<std::uint8_t> suppressed;
};

// The PatternInfo of a step output, or null when it has none.
[[nodiscard]] inline const PatternInfo* step_output_pattern_info(const doc::COut& out) noexcept {
  return dynamic_cast<const PatternInfo*>(out.extra.get());
}

// Bodies of one step are indexed in 16 bits, so a pattern refuses, before it makes any
// geometry, to make more than this many bodies or instances.
inline constexpr std::size_t kMaxPatternBodies = 65535;
// Bodies made from new-body tools are keyed from here, apart from the copies (from 0).
inline constexpr std::uint32_t kPatternToolIndexBase = 1000;

// The output of a pattern (include_first false: placement 0 is the source itself and makes no
// copy) or a mirror (include_first true, one mirror placement). `suppressed` holds one byte per
// placement, 1 for a left-out instance; it may be shorter than the placements.
[[nodiscard]] StepOutcome pattern_engine(double tolerance, const EvalContext& ctx,
                                         const doc::PatternObjects& objects,
                                         std::span<const InstancePlacement> placements,
                                         std::span<const std::uint8_t> suppressed, bool join,
                                         std::span<const BodyId> targets, bool include_first);

} // namespace kovra::eval
