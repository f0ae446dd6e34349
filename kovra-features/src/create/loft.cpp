/*
 * Packs planar sections into one flat list of numbers, lets the kernel loft through them and
 * finishes the solid as a feature result.
 */
#include "kovra-features/src/create/loft.hpp"

#include "kovra-occt/src/shaping/loft.hpp"

namespace kovra::features {

FeatureResult<ShapeResult> feature_loft_planar(std::span<const PlanarSection> sections, bool ruled) {
  std::vector<double> list{static_cast<double>(sections.size())};
  for (const PlanarSection& section : sections) {
    // A section without loops passes an empty span on to `profile_loops`, since asking for the
    // first element of nothing would be undefined.
    const std::span<const CLoop> first =
        std::span<const CLoop>(section.loops).first(section.loops.empty() ? 0 : 1);
    FeatureResult<std::vector<double>> data = profile_loops(first);
    if (!data) {
      return std::unexpected(std::move(data.error()));
    }
    list.insert(list.end(), section.plane.begin(), section.plane.end());
    // The length tells where a section's data end: nine plane numbers, the length and 7 data
    // numbers take 17 entries.
    list.push_back(static_cast<double>(data->size()));
    list.insert(list.end(), data->begin(), data->end());
  }
  occt::KernelResult<ShapeHandle> loft = occt::shape_loft_planar(list, ruled);
  if (!loft) {
    return std::unexpected(feature_text_to_string(std::move(loft.error())));
  }
  return feature_finish_result(std::move(*loft), "šablonování");
}

} // namespace kovra::features
