// Transforming one solid for every placement of a pattern or mirror. Each placement is one
// kernel operation on the same source, so a long pattern stops between copies when cancelled.

#include "kovra-eval/src/lib/placement.hpp"

#include <utility>

namespace kovra::eval {

std::expected<std::vector<occt::ShapeHandle>, std::string>
transform_solid_per_placement(const EvalContext& ctx, const ExactSolid& solid,
                              const std::vector<InstancePlacement>& placements) {
  std::vector<occt::ShapeHandle> shapes;
  shapes.reserve(placements.size());
  for (const InstancePlacement& placement : placements) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    const occt::ShapeRef shape = exact_solid_check_thread(solid).shape_unchecked();
    auto moved = std::visit(
        [&](const auto& p) -> features::FeatureResult<features::ShapeResult> {
          if constexpr (std::is_same_v<std::decay_t<decltype(p)>, MirrorPlacement>)
            return features::feature_mirror(shape, features::MirrorPlane{p.origin, p.normal});
          else
            return features::feature_move(shape, p.matrix);
        },
        placement);
    if (!moved)
      return std::unexpected(shape_error_to_text(std::move(moved.error())));
    shapes.push_back(std::move(moved->shape));
  }
  return shapes;
}

} // namespace kovra::eval
