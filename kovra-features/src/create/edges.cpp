/*
 * Turns requests for rounded edges, bevelled edges and drilled holes into kernel calls. Fillet and
 * chamfer check their own numbers first, pass the edge ids through one shared selection step, and
 * hand the kernel's answer to `feature_finish_kernel_result`. A hole yields only a tool solid: a
 * main cylinder, then a list of entry and tip parts fused onto it one at a time. Failures travel
 * back as `std::unexpected`, and nothing is kept between calls.
 */
#include "kovra-features/src/create/edges.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/src/shaping/fillet.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kovra::features {

namespace {

using core::dot;

using kovra::core::kDegree;

// The meaning of `a` and `b` depends on `code`: an equal chamfer uses `a` alone, two distances
// fill both with lengths, and distance with angle puts a length in `a` and degrees in `b`.
struct ChamferNumbers {
  std::int32_t code = 0;
  double a = 0;
  double b = 0;
};

// Checks are written as `!(x > 0)` instead of `x <= 0`, so a NaN is refused too.
FeatureResult<ChamferNumbers> chamfer_numbers(const ChamferKind& kind) {
  const FeatureError bad_distance = feature_input_error("vzdálenost zkosení musí být kladná");
  if (const auto* e = std::get_if<ChamferEqual>(&kind)) {
    if (!(e->distance > 0)) {
      return std::unexpected(bad_distance);
    }
    return ChamferNumbers{occt::kChamferEqual, e->distance, 0};
  }
  if (const auto* t = std::get_if<ChamferTwoDistances>(&kind)) {
    if (!(t->d1 > 0 && t->d2 > 0)) {
      return std::unexpected(bad_distance);
    }
    return ChamferNumbers{occt::kChamferTwoDistances, t->d1, t->d2};
  }
  // The two other alternatives have been ruled out by now. A fourth one added to `ChamferKind`
  // would land here and make `std::get` throw, so it needs its own branch above.
  const auto& da = std::get<ChamferDistanceAngle>(kind);
  if (!(da.angle > 0 && da.angle < 90)) {
    return std::unexpected(feature_input_error("úhel zkosení musí být mezi 0 a 90 stupni"));
  }
  if (!(da.distance > 0)) {
    return std::unexpected(bad_distance);
  }
  return ChamferNumbers{occt::kChamferDistanceAngle, da.distance, da.angle};
}

// `t` is a length only when `d` is a unit vector; the hole code passes its normalised direction.
occt::Vec3 along(const occt::Vec3& p, const occt::Vec3& d, double t) {
  return {p[0] + d[0] * t, p[1] + d[1] * t, p[2] + d[2] * t};
}

} // namespace

// Keeps the order by searching `out` before each append: chains {3, 5} and {5, 3, 8} give 3, 5, 8.
// Ids are not range-checked here; `feature_edge_selection` does that before it calls.
std::vector<std::int32_t> feature_tangent_chains(ShapeRef shape, std::span<const std::int32_t> edge_ids) {
  std::vector<std::int32_t> out;
  for (const std::int32_t id : edge_ids) {
    for (const std::int32_t e : occt::shape_edge_tangent_chain(shape, id)) {
      if (std::find(out.begin(), out.end(), e) == out.end()) {
        out.push_back(e);
      }
    }
  }
  return out;
}

FeatureResult<std::vector<std::int32_t>>
feature_edge_selection(ShapeRef shape, std::span<const std::int32_t> edge_ids, bool tangent_chain) {
  if (edge_ids.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané hrany"));
  }
  // Edge ids count from 1, so with 12 edges both 0 and 13 are refused. The whole list is checked
  // before any chain is followed.
  const std::int32_t count = occt::shape_edge_count(shape);
  for (const std::int32_t id : edge_ids) {
    if (id < 1 || id > count) {
      return std::unexpected(feature_input_error("hrana " + std::to_string(id) + " neexistuje"));
    }
  }
  if (!tangent_chain) {
    return std::vector<std::int32_t>(edge_ids.begin(), edge_ids.end());
  }
  return feature_tangent_chains(shape, edge_ids);
}

FeatureResult<ShapeResult> feature_fillet(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                          double radius, bool tangent_chain) {
  if (!(radius > 0)) {
    return std::unexpected(feature_input_error("poloměr musí být kladný"));
  }
  FeatureResult<std::vector<std::int32_t>> edges = feature_edge_selection(shape, edge_ids, tangent_chain);
  if (!edges) {
    return std::unexpected(std::move(edges.error()));
  }
  return feature_finish_kernel_result(occt::shape_fillet(shape, *edges, radius), "zaoblení");
}

FeatureResult<ShapeResult> feature_chamfer(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                           const ChamferKind& kind, bool tangent_chain) {
  // Runs before the edge selection, so a bad distance or angle is the error reported even when the
  // edges are wrong as well.
  FeatureResult<ChamferNumbers> numbers = chamfer_numbers(kind);
  if (!numbers) {
    return std::unexpected(std::move(numbers.error()));
  }
  FeatureResult<std::vector<std::int32_t>> edges = feature_edge_selection(shape, edge_ids, tangent_chain);
  if (!edges) {
    return std::unexpected(std::move(edges.error()));
  }
  return feature_finish_kernel_result(
      occt::shape_chamfer(shape, *edges, numbers->code, numbers->a, numbers->b), "zkosení");
}

FeatureResult<ShapeHandle> feature_hole(ShapeRef target, const HoleSpec& request) {
  // The box is measured only when the depth depends on it; a given depth passes an empty vector,
  // which `feature_hole_in_box` then does not read.
  const std::vector<double> box = std::holds_alternative<HoleToNext>(request.extent)
                                      ? occt::shape_bounding_box(target)
                                      : std::vector<double>{};
  return feature_hole_in_box(box, request);
}

FeatureResult<ShapeHandle> feature_hole_in_box(std::span<const double> box, const HoleSpec& request) {
  const occt::Vec3& v = request.direction;
  const double len = std::sqrt(dot(v, v));
  // Guards the division below; the negated form also stops a NaN length.
  if (!(len >= 1e-12)) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  if (!(request.diameter > 0)) {
    return std::unexpected(feature_input_error("průměr díry musí být kladný"));
  }
  const double inv = 1 / len;
  const occt::Vec3 d = {v[0] * inv, v[1] * inv, v[2] * inv};
  const double r = 0.5 * request.diameter;

  double depth = 0;
  const bool to_next = std::holds_alternative<HoleToNext>(request.extent);
  if (to_next) {
    // Fewer than six numbers means there is no box to measure against, which is reported as an
    // empty target.
    if (box.size() < 6) {
      return std::unexpected(feature_input_error("prázdné cílové těleso"));
    }
    // Starting at 0 ignores corners behind the entry point; if the whole box lies behind it, the
    // depth comes out as 1.
    double farthest = 0;
    // Each bit of `c` picks the first or second triple of the box for one axis: c = 5 takes
    // box[3], box[1] and box[5]. The eight values cover all corners.
    for (int c = 0; c < 8; ++c) {
      const occt::Vec3 corner = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
      const occt::Vec3 rel = {corner[0] - request.position[0], corner[1] - request.position[1],
                              corner[2] - request.position[2]};
      farthest = std::max(farthest, dot(rel, d));
    }
    // With a box from z = 0 to 10, entry at z = 10 and direction (0, 0, -1), the farthest corner
    // is 10 away and the depth is 11. The extra length keeps the tool's end off the box's far
    // side.
    depth = farthest + 1;
  } else {
    depth = std::get<HoleDepth>(request.extent).depth;
    if (!(depth > 0)) {
      return std::unexpected(feature_input_error("hloubka díry musí být kladná"));
    }
  }

  FeatureResult<ShapeHandle> tool = feature_primitive(PrimitiveCylinder{r, depth, request.position, d});
  if (!tool) {
    return std::unexpected(std::move(tool.error()));
  }

  // Every part is checked before any is built.
  std::vector<PrimitiveSpec> parts;
  if (const auto* bore = std::get_if<HoleCounterbore>(&request.kind)) {
    // For `HoleToNext` the limit is the depth computed from the box, not a number given by the
    // user.
    if (!(request.diameter < bore->diameter && bore->depth > 0 && bore->depth < depth)) {
      return std::unexpected(feature_input_error("zahloubení musí být širší než díra a mělčí než díra"));
    }
    parts.emplace_back(PrimitiveCylinder{0.5 * bore->diameter, bore->depth, request.position, d});
  } else if (const auto* sink = std::get_if<HoleCountersink>(&request.kind)) {
    if (!(sink->angle > 0 && sink->angle < 180 && request.diameter < sink->diameter)) {
      return std::unexpected(
          feature_input_error("kuželové zahloubení musí být širší než díra, úhel 0 až 180"));
    }
    // Height over which the cone narrows from the sink's radius to the hole's: half the difference
    // in diameter over the tangent of the half angle. Diameter 10 over a 6 hole at 90 degrees
    // gives 2 / 1 = 2.
    const double s = (sink->diameter - request.diameter) * 0.5 / std::tan(sink->angle * kDegree * 0.5);
    if (!(s < depth)) {
      return std::unexpected(feature_input_error("kuželové zahloubení je hlubší než díra"));
    }
    parts.emplace_back(PrimitiveCone{0.5 * sink->diameter, r, s, request.position, d});
  }
  // The tip applies only to a given depth; with `HoleToNext` the angle is neither used nor
  // checked.
  if (!to_next && request.tip_angle) {
    const double beta = *request.tip_angle;
    if (!(beta > 0 && beta < 180)) {
      return std::unexpected(feature_input_error("úhel špičky musí být 0 až 180"));
    }
    // The tip starts where the cylinder ends, so it adds to the depth: diameter 6, depth 20 and a
    // 90 degree tip reach 23.
    parts.emplace_back(
        PrimitiveCone{r, 0, r / std::tan(beta * kDegree * 0.5), along(request.position, d, depth), d});
  }

  // Each round fuses one part onto the tool so far, and an empty list leaves the plain cylinder. A
  // failure at any step ends the whole hole instead of returning a partial tool.
  for (const PrimitiveSpec& primitive : parts) {
    FeatureResult<ShapeHandle> part = feature_primitive(primitive);
    if (!part) {
      return std::unexpected(std::move(part.error()));
    }
    occt::KernelResult<ShapeHandle> fused = occt::shape_boolean(*tool, *part, occt::kBooleanFuse, true);
    if (!fused) {
      return std::unexpected(feature_text_to_string(std::move(fused.error())));
    }
    FeatureResult<ShapeHandle> checked = feature_check_result(std::move(*fused), "nástroj díry");
    if (!checked) {
      return std::unexpected(std::move(checked.error()));
    }
    tool = std::move(checked); // releases the previous tool; the part goes with this scope
  }
  return tool;
}

} // namespace kovra::features
