#pragma once

// Where the copies of a pattern or a mirror go, and the transformed solids of one source solid
// for every such place. The pattern engine builds the list (instance 0 first); a mirror step
// passes one mirror placement.

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-features/src/modify/modify.hpp"

namespace kovra::eval {

// A copy mirrored in the plane through `origin` with normal `normal`.
struct MirrorPlacement {
  occt::Vec3 origin{};
  occt::Vec3 normal{};
  friend bool operator==(const MirrorPlacement&, const MirrorPlacement&) = default;
};

// A copy moved by the 12-number transform (images of the axes, then the translation).
struct TransformPlacement {
  features::Matrix12 matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  friend bool operator==(const TransformPlacement&, const TransformPlacement&) = default;
};

using InstancePlacement = std::variant<MirrorPlacement, TransformPlacement>;

// The solid transformed for each placement, in placement order: the cancel flag is tested before
// each one ("Přepočet zrušen"), an operation error ends the work with its text, and the
// face-origin tables of the results are dropped. Fatal for a solid of another thread.
[[nodiscard]] std::expected<std::vector<occt::ShapeHandle>, std::string>
transform_solid_per_placement(const EvalContext& ctx, const ExactSolid& solid,
                              const std::vector<InstancePlacement>& placements);

} // namespace kovra::eval
