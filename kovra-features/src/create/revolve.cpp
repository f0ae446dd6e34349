/*
 * Makes primitive solids, moved copies of bodies and solids of revolution. A primitive's variant
 * type picks the overload that checks it and flattens it to a kind code and numbers, from which
 * the kernel builds the shape. A revolution checks angle, loops and axis in that order, sweeps the
 * profile, turns a symmetric result back by half its angle and leaves the target to
 * `feature_combine_target`.
 */
#include "kovra-features/src/create/revolve.hpp"

#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/shaping/extrude.hpp"

#include <cmath>

namespace kovra::features {

namespace {

// The kind code decides how the numbers are read, so code and order must match what
// `shape_make_primitive` expects.
struct PrimitiveNumbers {
  std::int32_t kind = 0;
  std::vector<double> numbers;
};

// The checks and kernel numbers of each primitive kind; the first failed check is returned.
FeatureResult<PrimitiveNumbers> primitive_numbers(const PrimitiveBox& b) {
  if (!(b.size[0] > 0 && b.size[1] > 0 && b.size[2] > 0)) {
    return std::unexpected(feature_input_error("rozměr kvádru musí být kladný"));
  }
  return PrimitiveNumbers{0, concat_numbers({b.corner, b.size})};
}

FeatureResult<PrimitiveNumbers> primitive_numbers(const PrimitiveCylinder& c) {
  if (!(c.radius > 0)) {
    return std::unexpected(feature_input_error("poloměr musí být kladný"));
  }
  if (!(c.height > 0)) {
    return std::unexpected(feature_height_error());
  }
  FeatureResult<occt::Vec3> d = unit_direction(c.direction);
  if (!d) {
    return std::unexpected(std::move(d.error()));
  }
  // Sent as point, unit direction, radius, height: eight numbers in all.
  const double rest[] = {c.radius, c.height};
  return PrimitiveNumbers{1, concat_numbers({c.point, *d, rest})};
}

FeatureResult<PrimitiveNumbers> primitive_numbers(const PrimitiveCone& c) {
  // One radius may be 0, which gives a pointed cone, as the hole tip uses. Equal radii are
  // refused, so 5 and 0 pass while 5 and 5, or 0 and 0, do not.
  if (!(c.radius1 >= 0 && c.radius2 >= 0 && std::abs(c.radius1 - c.radius2) >= 1e-9)) {
    return std::unexpected(feature_input_error("kužel potřebuje dva různé nezáporné poloměry"));
  }
  if (!(c.height > 0)) {
    return std::unexpected(feature_height_error());
  }
  FeatureResult<occt::Vec3> d = unit_direction(c.direction);
  if (!d) {
    return std::unexpected(std::move(d.error()));
  }
  const double rest[] = {c.radius1, c.radius2, c.height};
  return PrimitiveNumbers{2, concat_numbers({c.point, *d, rest})};
}

FeatureResult<PrimitiveNumbers> primitive_numbers(const PrimitiveSphere& s) {
  if (!(s.radius > 0)) {
    return std::unexpected(feature_input_error("poloměr musí být kladný"));
  }
  const double rest[] = {s.radius};
  return PrimitiveNumbers{3, concat_numbers({s.centre, rest})};
}

FeatureResult<PrimitiveNumbers> primitive_numbers(const PrimitiveTorus& t) {
  // The tube has to stay clear of the axis: minor 2 with major 5 passes, 2 with 2 is refused.
  if (!(t.minor_radius > 0 && t.minor_radius < t.major_radius)) {
    return std::unexpected(feature_input_error("torus potřebuje 0 < malý poloměr < velký poloměr"));
  }
  FeatureResult<occt::Vec3> d = unit_direction(t.direction);
  if (!d) {
    return std::unexpected(std::move(d.error()));
  }
  const double rest[] = {t.major_radius, t.minor_radius};
  return PrimitiveNumbers{4, concat_numbers({t.point, *d, rest})};
}

} // namespace

FeatureError feature_height_error() {
  return feature_input_error("výška musí být kladná");
}

FeatureResult<ShapeHandle> feature_primitive(const PrimitiveSpec& request) {
  // The overload is chosen at compile time, so a new primitive kind needs its own
  // `primitive_numbers` before this builds.
  FeatureResult<PrimitiveNumbers> numbers =
      std::visit([](const auto& kind) { return primitive_numbers(kind); }, request);
  if (!numbers) {
    return std::unexpected(std::move(numbers.error()));
  }
  occt::KernelResult<ShapeHandle> shape = occt::shape_make_primitive(numbers->kind, numbers->numbers);
  if (!shape) {
    return std::unexpected(feature_text_to_string(std::move(shape.error())));
  }
  // Records the same kind and numbers the kernel was given, so the check knows what the shape was
  // made from.
  MadeFrom made_from("primitive");
  made_from.add(numbers->kind);
  made_from.add(numbers->numbers);
  return feature_check_made(std::move(*shape), "primitivum", made_from);
}

FeatureResult<ShapeResult> feature_move(ShapeRef body, const Matrix12& matrix) {
  occt::KernelResult<ShapeHandle> moved = occt::shape_move_by_matrix(body, matrix);
  if (!moved) {
    return std::unexpected(feature_text_to_string(std::move(moved.error())));
  }
  return feature_finish_result(std::move(*moved), "přesun");
}

FeatureResult<ShapeResult> feature_revolve(const CProfile& profile, const Axis6& axis,
                                           const RevolveSpan& span, std::uint8_t operation,
                                           std::optional<ShapeRef> target) {
  // A full turn ignores `span.angle`. The sign is free because only the size is tested: -90
  // passes, 0 and 400 fail, and the small slack admits a 360 that carries rounding error.
  const double a = span.tag == RevolveSpan::kFull ? 360.0 : span.angle;
  if (!(std::abs(a) >= 1e-9 && std::abs(a) <= 360 + 1e-9)) {
    return std::unexpected(feature_input_error("úhel rotace musí být v rozsahu (0, 360>"));
  }
  FeatureResult<std::vector<double>> data = profile_loops(profile.loops);
  if (!data) {
    return std::unexpected(std::move(data.error()));
  }
  // The kernel gets the normalised axis; a zero direction has to fail here, before the sweep.
  FeatureResult<Axis6> unit = unit_axis({axis[0], axis[1], axis[2]}, {axis[3], axis[4], axis[5]});
  if (!unit) {
    return std::unexpected(std::move(unit.error()));
  }
  occt::KernelResult<ShapeHandle> solid = occt::shape_revolve(profile.plane, *data, *unit, a);
  if (!solid) {
    return std::unexpected(feature_text_to_string(std::move(solid.error())));
  }
  FeatureResult<ShapeResult> result = feature_finish_result(std::move(*solid), "rotace");
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  // At 90 degrees the sweep covers 0 to 90, and turning it by -45 makes it -45 to 45. A full turn
  // is skipped, since turning a closed ring about its own axis leaves the same solid.
  if (span.tag == RevolveSpan::kSymmetric && std::abs(a) < 359.999999999) {
    // Turned back by half the angle, so the solid spans both sides of the profile.
    FeatureResult<Matrix12> back = rotation_about_axis(axis, -a / 2);
    if (!back) {
      return std::unexpected(std::move(back.error()));
    }
    occt::KernelResult<ShapeHandle> moved = occt::shape_move_by_matrix(result->shape, *back);
    if (!moved) {
      return std::unexpected(feature_text_to_string(std::move(moved.error())));
    }
    FeatureResult<ShapeResult> turned = feature_finish_result(std::move(*moved), "rotace");
    if (!turned) {
      return std::unexpected(std::move(turned.error()));
    }
    // Has to run before the assignment below, which discards the origins being inherited.
    face_origins_inherit(turned->origins, result->origins);
    result = std::move(turned); // releases the unmoved solid
  }
  // Comes last so that the target meets the solid in its final position.
  return feature_combine_target(std::move(*result), operation, target, "rotace");
}

} // namespace kovra::features
