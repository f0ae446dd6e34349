#include "kovra-features/src/combine.hpp"

#include "kovra-occt/src/boolean.hpp"

#include <algorithm>
#include <optional>

namespace kovra::features {

namespace {

// Replaces (Face, p, j) for p = 0 or 1 by entry j of operand p's table, where that table exists
// and is long enough. Edge and vertex records and unknown ones stay.
void rewrite_operands(std::vector<FaceOrigin>& origins, const std::vector<FaceOrigin>* operand0,
                      const std::vector<FaceOrigin>& operand1) {
  for (FaceOrigin& o : origins) {
    if (o.kind != FaceOriginKind::Face || o.source < 1 || (o.operand != 0 && o.operand != 1)) {
      continue;
    }
    const std::vector<FaceOrigin>* table = o.operand == 0 ? operand0 : &operand1;
    if (table != nullptr && static_cast<std::size_t>(o.source) <= table->size()) {
      o = (*table)[static_cast<std::size_t>(o.source - 1)];
    }
  }
}

FeatureResult<std::vector<ShapeResult>> parts_of(ShapeRef body, occt::KernelResult<ShapeHandle> split,
                                                 const char* not_divided) {
  if (!split) {
    return std::unexpected(feature_text_to_string(std::move(split.error())));
  }
  const std::int32_t before = occt::shape_solid_count(body);
  const std::int32_t after = occt::shape_solid_count(*split);
  if (after <= before) {
    return std::unexpected(feature_input_error(not_divided));
  }
  std::vector<ShapeResult> parts;
  for (std::int32_t i = 1; i <= after; ++i) {
    occt::KernelResult<ShapeHandle> solid = occt::shape_solid_at(*split, i);
    if (!solid) {
      return std::unexpected(feature_text_to_string(std::move(solid.error())));
    }
    FeatureResult<ShapeResult> part = feature_finish_result(std::move(*solid), "rozdělení");
    if (!part) {
      return std::unexpected(std::move(part.error()));
    }
    parts.push_back(std::move(*part));
  }
  return parts;
}

} // namespace

FeatureResult<ShapeResult> feature_combine(ShapeRef target, std::span<const ShapeRef> tools,
                                           std::uint8_t kind) {
  if (tools.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané nástroje"));
  }
  if (kind != occt::kBooleanCommon) {
    // The kernel's face-origin operands are already the target (0) and the tools in list order
    // (1, 2, ...), which is how the result names them.
    occt::KernelResult<ShapeHandle> combined = occt::shape_boolean_tools(target, tools, kind, true);
    if (!combined) {
      return std::unexpected(feature_text_to_string(std::move(combined.error())));
    }
    return feature_finish_result(std::move(*combined), "kombinovat");
  }
  // A common with a tool list keeps what lies in any tool; the combination keeps what lies in
  // every tool, so it takes the tools one after another.
  std::optional<ShapeResult> running;
  for (std::size_t k = 1; k <= tools.size(); ++k) {
    const ShapeRef tool = tools[k - 1];
    ShapeRef body = running ? ShapeRef(running->shape) : target;
    occt::KernelResult<ShapeHandle> combined = occt::shape_boolean(body, tool, kind, true);
    if (!combined) {
      return std::unexpected(feature_text_to_string(std::move(combined.error())));
    }
    FeatureResult<ShapeResult> result = feature_finish_result(std::move(*combined), "kombinovat");
    if (!result) {
      return std::unexpected(std::move(result.error()));
    }
    const std::int32_t tool_faces = occt::shape_face_count(tool);
    std::vector<FaceOrigin> tool_table;
    tool_table.reserve(static_cast<std::size_t>(std::max(tool_faces, 0)));
    for (std::int32_t j = 1; j <= tool_faces; ++j) {
      tool_table.push_back({FaceOriginKind::Face, static_cast<std::int32_t>(k), j});
    }
    rewrite_operands(result->origins, running ? &running->origins : nullptr, tool_table);
    running = std::move(*result); // releases the previous running result
  }
  return std::move(*running);
}

FeatureResult<std::vector<ShapeResult>> feature_split_by_plane(ShapeRef body,
                                                               std::span<const double, 9> plane) {
  return parts_of(body, occt::shape_split_by_plane(body, plane), "rovina těleso neprotíná");
}

FeatureResult<std::vector<ShapeResult>> feature_split_by_tool(ShapeRef body, ShapeRef tool,
                                                              std::int32_t face_id) {
  return parts_of(body, occt::shape_split_by_tools(body, tool, face_id), "nástroj těleso nerozděluje");
}

void face_origins_inherit(std::vector<FaceOrigin>& origins, std::span<const FaceOrigin> table) {
  for (FaceOrigin& o : origins) {
    if (o.kind == FaceOriginKind::Face && o.operand == 0 && o.source >= 1 &&
        static_cast<std::size_t>(o.source) <= table.size()) {
      o = table[static_cast<std::size_t>(o.source - 1)];
    }
  }
}

} // namespace kovra::features
