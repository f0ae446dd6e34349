/*
 * Builds solids from sketch profiles or body faces, combines them with a target and trims them at
 * a boundary, carrying along where each face came from. The extrusions turn their span into the
 * kernel's two lengths, refuse a zero total and finish the kernel's solid into a `ShapeResult`. A
 * boolean names faces by operand and number, so those names are swapped for the operands' own
 * origins while the operands are still alive. The union of profiles also looks for an earlier
 * result made from the same numbers before it calls the kernel.
 */
#include "kovra-features/src/create/extrude.hpp"

#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/src/shaping/extrude.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace kovra::features {

namespace {

FeatureError kernel_error(std::string text) {
  return feature_text_to_string(std::move(text));
}

// Tests the sum, not each length, because the solid runs from -d2 to +d1: (10, -10) has no
// thickness, while (10, -4) spans 4 to 10 and passes.
bool zero_length(const ExtrudeLengths& l) {
  return std::abs(l.d1 + l.d2) < 1e-9;
}

// Replaces (Face, p, n) for p = 0 or 1 by the n-th origin of that operand's list when it exists.
void take_operand_origins(std::vector<FaceOrigin>& origins, const std::vector<FaceOrigin>* operand0,
                          const std::vector<FaceOrigin>& operand1) {
  for (FaceOrigin& o : origins) {
    // Origins of another kind, with no valid number or from a further operand stay as they are.
    if (o.kind != FaceOriginKind::Face || o.source < 1 || (o.operand != 0 && o.operand != 1)) {
      continue;
    }
    // A null `operand0` leaves the first operand's faces unresolved. Numbers count from 1, hence
    // the size check and the -1 below.
    const std::vector<FaceOrigin>* from = o.operand == 0 ? operand0 : &operand1;
    if (from != nullptr && static_cast<std::size_t>(o.source) <= from->size()) {
      o = (*from)[static_cast<std::size_t>(o.source - 1)];
    }
  }
}

double length3(const occt::Vec3& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Two planes describe the same plane coordinates when their origins and unit axes agree.
bool same_plane_frame(const std::array<double, 9>& a, const std::array<double, 9>& b) {
  // Largest difference between the components of the two directions after scaling to unit length,
  // so (0, 0, 2) and (0, 0, 1) differ by 0. Two zero vectors match; one zero vector against a real
  // one gives infinity, which fails every tolerance.
  const auto unit_gap = [](const double* u, const double* v) {
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (lu < 1e-12 || lv < 1e-12) {
      return lu < 1e-12 && lv < 1e-12 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    double gap = 0;
    for (int i = 0; i < 3; ++i) {
      gap = std::max(gap, std::abs(u[i] / lu - v[i] / lv));
    }
    return gap;
  };
  // Entries 0 to 2 are the origin, 3 to 5 the normal, 6 to 8 the x direction. The x direction has
  // to agree too, since a turned axis would place the same plane coordinates elsewhere.
  const occt::Vec3 shift = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return length3(shift) < 1e-6 && unit_gap(&a[3], &b[3]) < 1e-9 && unit_gap(&a[6], &b[6]) < 1e-9;
}

} // namespace

// One side of 10 gives (10, 0), two sides of 10 and 4 give (10, 4), and symmetric 10 gives (5, 5).
// An unknown kind is treated as one side, where `second` is ignored.
ExtrudeLengths extrude_lengths(const ExtrudeSpan& span) {
  switch (span.kind) {
  case ExtrudeSpan::kTwoSides:
    return {span.distance, span.second};
  case ExtrudeSpan::kSymmetric:
    return {span.distance / 2, span.distance / 2};
  default:
    return {span.distance, 0};
  }
}

FeatureResult<ShapeResult> feature_extrude(const CProfile& profile, const ExtrudeSpan& span, double taper_deg,
                                           std::uint8_t operation, std::optional<ShapeRef> target) {
  const ExtrudeLengths l = extrude_lengths(span);
  if (zero_length(l)) {
    return std::unexpected(feature_input_error("nulová délka vysunutí"));
  }
  FeatureResult<std::vector<double>> data = profile_loops(profile.loops);
  if (!data) {
    return std::unexpected(std::move(data.error()));
  }
  occt::KernelResult<ShapeHandle> solid =
      occt::shape_extrude_profile(profile.plane, *data, l.d1, l.d2, taper_deg);
  if (!solid) {
    return std::unexpected(kernel_error(std::move(solid.error())));
  }
  // Finished before the combine step, which needs the new solid's origins to name its faces in the
  // final result.
  FeatureResult<ShapeResult> result = feature_finish_result(std::move(*solid), "vysunutí");
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  return feature_combine_target(std::move(*result), operation, target, "vysunutí");
}

FeatureResult<ShapeResult> feature_combine_target(ShapeResult new_solid, std::uint8_t operation,
                                                  std::optional<ShapeRef> target, std::string_view label) {
  // Returns before the target is looked at, so a new body needs none.
  if (operation == kOpNewBody) {
    return new_solid;
  }
  if (!target || target->get() == nullptr) {
    return std::unexpected(feature_input_error("operace potřebuje cílové těleso"));
  }
  // Any code other than join or cut ends up as an intersection.
  const std::uint8_t kind = operation == kOpJoin  ? occt::kBooleanFuse
                            : operation == kOpCut ? occt::kBooleanCut
                                                  : occt::kBooleanCommon;
  // The operand order matters: the target is operand 0 and the new solid operand 1, so a cut
  // removes the new solid from the target, and the loop below looks for operand 1.
  occt::KernelResult<ShapeHandle> combined = occt::shape_boolean(*target, new_solid.shape, kind, true);
  if (!combined) {
    return std::unexpected(kernel_error(std::move(combined.error())));
  }
  FeatureResult<ShapeResult> result = feature_finish_result(std::move(*combined), label);
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  // A face that reads (Face, 1, 3) is the new solid's third face and takes over `origins[2]`.
  // Operand 0 is left alone, so target faces keep their number in the target.
  for (FaceOrigin& o : result->origins) {
    if (o.kind == FaceOriginKind::Face && o.operand == 1 && o.source >= 1 &&
        static_cast<std::size_t>(o.source) <= new_solid.origins.size()) {
      o = new_solid.origins[static_cast<std::size_t>(o.source - 1)];
    }
  }
  return result; // the new solid is released here
}

FeatureResult<ShapeResult> feature_extrude_union(std::span<const CProfile> profiles,
                                                 const ExtrudeSpan& span) {
  // Has to stay ahead of `front()` and `subspan(1)`, which are undefined on an empty span.
  if (profiles.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané profily"));
  }
  const ExtrudeLengths l = extrude_lengths(span);
  if (zero_length(l)) {
    return std::unexpected(feature_input_error("nulová délka vysunutí"));
  }
  // The kernel lays every profile in the first one's plane; a profile of another plane would come
  // out silently misplaced.
  for (const CProfile& p : profiles.subspan(1)) {
    if (!same_plane_frame(profiles.front().plane, p.plane)) {
      return std::unexpected(feature_input_error("profily neleží v jedné rovině"));
    }
  }
  // Layout for the kernel: the number of profiles, then the loop data of each in turn, with no
  // length written between them.
  std::vector<double> list{static_cast<double>(profiles.size())};
  for (const CProfile& p : profiles) {
    FeatureResult<std::vector<double>> data = profile_loops(p.loops);
    if (!data) {
      return std::unexpected(std::move(data.error()));
    }
    list.insert(list.end(), data->begin(), data->end());
  }
  // The key holds every input of the kernel call below. A new parameter there must be added here
  // as well, or a result kept for other input could be returned.
  MadeFrom made_from("extrude_union");
  made_from.add(profiles.front().plane);
  made_from.add(list);
  made_from.add(l.d1);
  made_from.add(l.d2);
  // A sketch of many separate regions is united face by face before the prism is made, which
  // takes a while; the same sketch cut again after an edit elsewhere gives the same numbers.
  if (std::optional<ShapeResult> kept = feature_made_copy(made_from)) {
    return std::move(*kept);
  }
  occt::KernelResult<ShapeHandle> solid = occt::shape_extrude_union(profiles.front().plane, list, l.d1, l.d2);
  if (!solid) {
    return std::unexpected(kernel_error(std::move(solid.error())));
  }
  FeatureResult<ShapeResult> made = feature_finish_made(std::move(*solid), "vysunutí", made_from);
  // Only successful unions of two or more profiles are kept; a single profile is made again each
  // time.
  if (made && profiles.size() > 1) {
    feature_keep_made(made_from, *made);
  }
  return made;
}

FeatureResult<ShapeResult> feature_extrude_face(ShapeRef body, std::int32_t face_id,
                                                const ExtrudeSpan& span) {
  const ExtrudeLengths l = extrude_lengths(span);
  if (zero_length(l)) {
    return std::unexpected(feature_input_error("nulová délka vysunutí"));
  }
  occt::KernelResult<ShapeHandle> solid = occt::shape_extrude_face(body, face_id, l.d1, l.d2);
  if (!solid) {
    return std::unexpected(kernel_error(std::move(solid.error())));
  }
  return feature_finish_result(std::move(*solid), "vysunutí plochy");
}

// Splits the extrusion at the boundary, keeps the pieces that begin at the start plane and fuses
// them into one solid. `direction` need not be a unit vector; it is normalised so that heights
// along it are true lengths.
FeatureResult<ShapeResult> feature_extrude_to_object(const ShapeResult& extrusion,
                                                     const ExtrudeBoundary& boundary, const occt::Vec3& start,
                                                     const occt::Vec3& direction) {
  const double len = length3(direction);
  if (len < 1e-12) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  const occt::Vec3 u = {direction[0] / len, direction[1] / len, direction[2] / len};
  occt::KernelResult<ShapeHandle> split =
      std::holds_alternative<BoundaryPlane>(boundary)
          ? occt::shape_split_by_plane(extrusion.shape, std::get<BoundaryPlane>(boundary).plane)
          : occt::shape_split_by_tools(extrusion.shape, std::get<BoundaryFace>(boundary).body,
                                       std::get<BoundaryFace>(boundary).face_id);
  if (!split) {
    return std::unexpected(kernel_error(std::move(split.error())));
  }
  const std::int32_t n = occt::shape_solid_count(*split);
  // A single solid after the split means the boundary did not cut the extrusion apart, so there is
  // no piece to choose.
  if (n <= 1) {
    return std::unexpected(feature_input_error("hranice neprotíná celý profil vysunutí"));
  }
  std::vector<ShapeResult> kept;
  for (std::int32_t i = 1; i <= n; ++i) {
    occt::KernelResult<ShapeHandle> solid = occt::shape_solid_at(*split, i);
    if (!solid) {
      return std::unexpected(kernel_error(std::move(solid.error())));
    }
    FeatureResult<ShapeResult> part = feature_finish_result(std::move(*solid), "vysunutí k objektu");
    if (!part) {
      return std::unexpected(std::move(part.error()));
    }
    const std::int32_t c = occt::shape_vertex_count(part->shape);
    // Height of the piece's lowest vertex above `start`. It stays infinite when no vertex can be
    // read, and the piece is then dropped.
    double lowest = std::numeric_limits<double>::infinity();
    for (std::int32_t j = 1; j <= c; ++j) {
      const std::optional<occt::Vec3> p = occt::shape_vertex_point(part->shape, j);
      if (p) {
        lowest = std::min(lowest, ((*p)[0] - start[0]) * u[0] + ((*p)[1] - start[1]) * u[1] +
                                      ((*p)[2] - start[2]) * u[2]);
      }
    }
    // An extrusion from 0 to 100 split at 30 gives pieces with lowest heights 0 and 30, and only
    // the first is kept. A piece that reaches behind the start, say to -5, is dropped too.
    if (c >= 1 && std::abs(lowest) < 1e-4) {
      kept.push_back(std::move(*part));
    }
  }
  if (kept.empty()) {
    return std::unexpected(feature_input_error("za hranici nic nezbylo"));
  }
  ShapeResult running = std::move(kept.front());
  for (std::size_t k = 1; k < kept.size(); ++k) {
    occt::KernelResult<ShapeHandle> fused =
        occt::shape_boolean(running.shape, kept[k].shape, occt::kBooleanFuse, true);
    if (!fused) {
      return std::unexpected(kernel_error(std::move(fused.error())));
    }
    FeatureResult<ShapeResult> result = feature_finish_result(std::move(*fused), "vysunutí k objektu");
    if (!result) {
      return std::unexpected(std::move(result.error()));
    }
    // Must come before `running` is replaced, because operand 0 in the fused result refers to its
    // present origins.
    take_operand_origins(result->origins, &running.origins, kept[k].origins);
    running = std::move(*result);
    // Releases the fused piece at once; the emptied slot stays so the indices remain valid.
    kept[k] = ShapeResult{};
  }
  // Origins are first resolved against the untrimmed extrusion. Faces still unknown afterwards are
  // taken to lie on the boundary, so the loop below must run last.
  face_origins_inherit(running.origins, extrusion.origins);
  for (FaceOrigin& o : running.origins) {
    if (o.kind == FaceOriginKind::Unknown) {
      o = {FaceOriginKind::End, 0, 0};
    }
  }
  return running;
}

} // namespace kovra::features
