// Volume and centre of bodies by the divergence theorem over their triangles, and the totals of
// several bodies with their densities.

#include "kovra-eval/src/lib/mass.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

using P3 = std::array<double, 3>;

// Sums of the signed tetrahedra spanned by the origin and each triangle.
struct TetraSums {
  double volume = 0.0;
  P3 moment{};

  // The signed volume is a · (b × c) / 6, so the winding of the corners decides the sign, and over
  // a closed surface the parts outside the body cancel. Corners (1,0,0), (0,1,0), (0,0,1) add 1/6
  // to the volume and 1/24 to each moment.
  void add(const P3& a, const P3& b, const P3& c) {
    const double v = (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                      a[2] * (b[0] * c[1] - b[1] * c[0])) /
                     6.0;
    volume += v;
    // A tetrahedron's centroid is the mean of four corners; the fourth is the origin and adds
    // nothing to the sum.
    for (std::size_t i = 0; i < 3; ++i)
      moment[i] += v * (a[i] + b[i] + c[i]) / 4.0;
  }
};

} // namespace

std::optional<BodyMassProps> body_volume_and_centroid(const doc::CBody& body) {
  const BodyGeom* geom = body_geom_ref(body);
  if (!geom)
    return std::nullopt;
  TetraSums sums;
  std::optional<double> exact_volume;
  if (const auto* solid = std::get_if<ExactSolid>(geom)) {
    // Ownership must be checked before the unchecked shape access below.
    if (!solid->owned_here())
      return std::nullopt;
    const std::vector<double> flat = occt::shape_triangulate(solid->shape_unchecked(), kMassDeflection);
    // Nine numbers make one triangle.
    for (std::size_t i = 0; i + 9 <= flat.size(); i += 9)
      sums.add({flat[i], flat[i + 1], flat[i + 2]}, {flat[i + 3], flat[i + 4], flat[i + 5]},
               {flat[i + 6], flat[i + 7], flat[i + 8]});
    // Without enclosed volume the result is none anyway, so the kernel isn't asked.
    if (std::abs(sums.volume) > 1e-12)
      exact_volume = occt::shape_volume_eps(solid->shape_unchecked(), 1e-6);
  } else {
    for (const auto& t : mesh::mesh_triangle_corners(std::get<mesh::MeshBody>(*geom)))
      sums.add(t[0], t[1], t[2]);
  }
  // Written as a negated comparison so that a NaN sum also gives none.
  if (!(std::abs(sums.volume) > 1e-12))
    return std::nullopt;
  BodyMassProps out;
  out.volume = exact_volume.value_or(sums.volume);
  // Divides by the triangles' own volume, not the kernel's, because the moments come from the same
  // triangles; the sign of an inside-out mesh cancels too.
  for (std::size_t i = 0; i < 3; ++i)
    out.centre[i] = sums.moment[i] / sums.volume;
  return out;
}

std::optional<MassTotal> center_of_mass_total(std::span<const MassRow> rows) {
  MassTotal total;
  P3 weighted{};
  std::size_t number = 0;
  for (const MassRow& row : rows) {
    // Counts named rows as well, so an unnamed third row is "těleso 3".
    ++number;
    double volume = row.volume;
    if (volume < 0) {
      volume = -volume;
      const std::string who = row.name.empty() ? fmt::format("těleso {}", number) : row.name;
      total.warnings.push_back(
          fmt::format("{}: záporný objem (síť obrácená naruby), počítá se s jeho absolutní hodnotou", who));
    }
    // Dividing by 1000 turns mm³ into cm³: 20000 mm³ at 7.85 g/cm³ is 157 g.
    const double m = volume * row.density / 1000.0;
    total.mass += m;
    total.volume += volume;
    for (std::size_t i = 0; i < 3; ++i)
      weighted[i] += m * row.centre[i];
  }
  // Returning none here also drops the warnings gathered so far.
  if (!(std::abs(total.mass) > 1e-15))
    return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    total.centre[i] = weighted[i] / total.mass;
  return total;
}

} // namespace kovra::eval
