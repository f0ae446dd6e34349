#pragma once
// Revolution of a sketch profile, checked primitives and the move of a body by a matrix.

#include "kovra-features/src/create/extrude.hpp"
#include "kovra-features/src/create/transform.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace kovra::features {

// How far a revolution turns: a full turn (the angle is ignored), the angle one way (negative
// turns the other way), or the angle split evenly to both sides of the profile. Degrees.
struct RevolveSpan {
  static constexpr std::uint64_t kFull = 0;
  static constexpr std::uint64_t kAngle = 1;
  static constexpr std::uint64_t kSymmetric = 2;
  std::uint64_t tag = kFull;
  double angle = 0;
  bool operator==(const RevolveSpan&) const = default;
};

// Primitive solids; lengths in model units.
struct PrimitiveBox {
  occt::Vec3 corner{};
  occt::Vec3 size{};
  bool operator==(const PrimitiveBox&) const = default;
};
struct PrimitiveCylinder {
  double radius = 0;
  double height = 0;
  occt::Vec3 point{};
  occt::Vec3 direction{};
  bool operator==(const PrimitiveCylinder&) const = default;
};
struct PrimitiveCone {
  double radius1 = 0; // at the axis point
  double radius2 = 0; // at the far end
  double height = 0;
  occt::Vec3 point{};
  occt::Vec3 direction{};
  bool operator==(const PrimitiveCone&) const = default;
};
struct PrimitiveSphere {
  occt::Vec3 centre{};
  double radius = 0;
  bool operator==(const PrimitiveSphere&) const = default;
};
struct PrimitiveTorus {
  double major_radius = 0;
  double minor_radius = 0;
  occt::Vec3 point{};
  occt::Vec3 direction{};
  bool operator==(const PrimitiveTorus&) const = default;
};
using PrimitiveSpec =
    std::variant<PrimitiveBox, PrimitiveCylinder, PrimitiveCone, PrimitiveSphere, PrimitiveTorus>;

// The profile revolved about the axis and combined with the target (codes of extrude.hpp).
[[nodiscard]] FeatureResult<ShapeResult> feature_revolve(const CProfile& profile, const Axis6& axis,
                                                         const RevolveSpan& span, std::uint8_t operation,
                                                         std::optional<ShapeRef> target);

// The primitive after its size checks, validated; it carries no face origins.
[[nodiscard]] FeatureResult<ShapeHandle> feature_primitive(const PrimitiveSpec& request);

// A moved copy of the body; every face reads (Face, 0, id of the body face it came from).
[[nodiscard]] FeatureResult<ShapeResult> feature_move(ShapeRef body, const Matrix12& matrix);

// The input error "výška musí být kladná".
[[nodiscard]] FeatureError feature_height_error();

} // namespace kovra::features
