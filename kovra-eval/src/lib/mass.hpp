#pragma once

// Volume, mass and centre of mass of bodies, for the inspection tools and the centre-of-mass
// markers. Pure computations on the calling thread (in practice the UI thread): an exact solid
// that the thread does not own (bound to a running recompute) simply has no value here.
//
// Units: millimetres, cubic millimetres, densities in g/cm³, masses in grams.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::eval {

struct BodyMassProps {
  double volume = 0.0;            // signed: an inside-out mesh gives a negative volume
  std::array<double, 3> centre{}; // x, y, z
  friend bool operator==(const BodyMassProps&, const BodyMassProps&) = default;
};

struct MassRow {
  double volume = 0.0;
  std::array<double, 3> centre{};
  double density = 0.0;
  std::string name; // the body's name, for the warnings of the total
  friend bool operator==(const MassRow&, const MassRow&) = default;
};

struct MassTotal {
  double mass = 0.0;
  double volume = 0.0;
  std::array<double, 3> centre{};
  // One text per row that came with a negative (inside-out) volume.
  std::vector<std::string> warnings;
  friend bool operator==(const MassTotal&, const MassTotal&) = default;
};

// Deflection at which an exact solid is triangulated for its centre (mm).
inline constexpr double kMassDeflection = 0.01;

// The volume and centre of one body from its own geometry: an exact solid's volume from the
// kernel and its centre from its triangles at kMassDeflection; a mesh's both from its triangles.
// None without engine geometry, for an exact solid of another thread or a lent binding, and for
// a body whose triangles enclose no volume (none, flat or open).
[[nodiscard]] std::optional<BodyMassProps> body_volume_and_centroid(const doc::CBody& body);

// Total mass, volume and mass-weighted centre of the rows. A row with a negative volume (an
// inside-out body) counts with its absolute volume, so it cannot cancel the others, and gives a
// warning. None when the total mass is zero (all densities 0, no rows).
[[nodiscard]] std::optional<MassTotal> center_of_mass_total(std::span<const MassRow> rows);

} // namespace kovra::eval
