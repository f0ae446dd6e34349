#pragma once

// The evaluated sketch: what a sketch step hands on as its output's extra result, and the same
// record the step-result cache stores and restores (the cache reads and writes these members).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

using WorldPoint = std::array<double, 3>;

struct SketchPoint {
  std::uint64_t id = 0;
  WorldPoint at{};
  friend bool operator==(const SketchPoint&, const SketchPoint&) = default;
};
struct SketchLine {
  std::uint64_t id = 0;
  WorldPoint start{};
  WorldPoint end{};
  friend bool operator==(const SketchLine&, const SketchLine&) = default;
};
struct SketchSeg {
  std::uint64_t id = 0;
  sketch::CSeg seg;
  friend bool operator==(const SketchSeg&, const SketchSeg&) = default;
};

struct CSketch final : doc::ExtraResult {
  // origin (3), unit normal (3), unit x direction (3)
  std::array<double, 9> plane{};
  // The closed profiles of the solved sketch, then the outline profiles of its texts.
  std::vector<sketch::CProfile> profiles;
  // Display polylines in model space: one per non-construction curve in ascending entity id,
  // then one closed polyline per text outline loop.
  std::vector<std::vector<WorldPoint>> curves;
  // The solver's degrees of freedom, when it reported them.
  std::optional<std::uint32_t> dof;
  // Every point entity (construction ones too) at its solved position, ascending id.
  std::vector<SketchPoint> points;
  // Every line whose two ends were solved (construction ones too), ascending id.
  std::vector<SketchLine> lines;
  // Every non-construction entity that is not a point, in plane coordinates, ascending id.
  std::vector<SketchSeg> segs;

  friend bool operator==(const CSketch& a, const CSketch& b) {
    return a.plane == b.plane && a.profiles == b.profiles && a.curves == b.curves && a.dof == b.dof &&
           a.points == b.points && a.lines == b.lines && a.segs == b.segs;
  }
};

// The evaluated sketch of a step output, or null when it carries none.
[[nodiscard]] inline const CSketch* step_output_sketch(const doc::COut& out) noexcept {
  return dynamic_cast<const CSketch*>(out.extra.get());
}

} // namespace kovra::eval
