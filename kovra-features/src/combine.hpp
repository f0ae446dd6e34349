#pragma once
// Combining bodies with booleans, splitting bodies into parts, and handing a target's face
// origins on to a boolean result. Arguments stay owned by the caller and are never changed.

#include "kovra-features/src/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kovra::features {

// A fuse (kind 0) or cut (kind 1) runs one simplified boolean with all tools as its tools; a
// common (kind 2) runs one simplified common per tool in list order, each intermediate result
// validated, so the result is what lies inside the target and every tool. Validated under
// "kombinovat". Origins of the result: (Face, 0, j) for face j of the target, (Face, k, j) for
// face j of the k-th tool (k from 1); (Edge|Vertex, i, j) as the boolean that made the face
// recorded them: in one run i is 0 for the target and k for the k-th tool; in a chain of commons
// i is 0 for the body before that boolean and 1 for its tool.
// An empty tool list fails with "nejsou vybrané nástroje".
[[nodiscard]] FeatureResult<ShapeResult> feature_combine(ShapeRef target, std::span<const ShapeRef> tools,
                                                         std::uint8_t kind);

// Every solid of the body split by the plane (origin, normal, x direction) as its own part, in
// the split result's solid order, validated under "rozdělení". Faces on the cut read Unknown.
// A plane that makes no more solids than the body had fails with "rovina těleso neprotíná".
[[nodiscard]] FeatureResult<std::vector<ShapeResult>>
feature_split_by_plane(ShapeRef body, std::span<const double, 9> plane);

// The same with a tool body (face_id 0: the whole tool, otherwise that face of it); a tool that
// does not divide the body fails with "nástroj těleso nerozděluje".
[[nodiscard]] FeatureResult<std::vector<ShapeResult>> feature_split_by_tool(ShapeRef body, ShapeRef tool,
                                                                            std::int32_t face_id);

// Replaces every (Face, 0, j) with 1 <= j <= table size by entry j of the target's table, so
// faces a boolean kept from a target keep the target's own origins.
void face_origins_inherit(std::vector<FaceOrigin>& origins, std::span<const FaceOrigin> table);

} // namespace kovra::features
