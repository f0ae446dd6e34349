#pragma once

// What the sketch view keeps of the open sketch between frames: the places of the constraint
// glyphs and the layout of every dimension, each with the inputs it was made from. Every use
// compares the inputs as they stand with the kept ones and makes again only what differs, so the
// drawing and the pick of one frame share one glyph placement, a drag that moves one rectangle
// lays out only that rectangle's dimensions, and what is drawn is always what a fresh layout of
// the session would give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// The glyph placement of one projection of one content.
struct GlyphFrame {
  bool valid = false;
  SketchProjection proj;
  std::vector<kovra::sketch::SkEntity> entities;
  std::vector<kovra::sketch::SkCon> constraints;
  std::vector<GlyphPlacement> placements;
};

// What the entities a dimension names resolve to, in the order they are named (kinds, and the
// bits of the positions and radii its layout reads): equal inputs give an equal layout. A
// dimension on a spline is never kept.
struct DimensionInputs {
  std::array<std::uint64_t, 27> values{};
  std::array<std::int8_t, 3> kinds{};
  std::uint8_t count = 0;
  bool keepable = true;
  friend bool operator==(const DimensionInputs&, const DimensionInputs&) = default;
};

// Where a dimension's layout lies on the screen: the label's position and the box around every
// point of its lines, arcs, arrows and label (none when a point lies behind the eye).
struct DimensionScreen {
  std::optional<ScreenPos> label_at;
  std::optional<std::array<float, 4>> box; // min x, min y, max x, max y
};

struct DimensionEntry {
  bool filled = false;
  kovra::sketch::SkCon con;
  DimensionInputs inputs;
  double pixel_size = 0.0;
  double frame_pixel_size = 0.0; // the frame's pixel size the arcs were cut with
  // Made with the dimension list and unit `dims_of` counts, which tell formulas from numbers.
  std::uint64_t dims_of = 0;
  std::optional<DimensionGeometry> geometry;
  // Made for the frame's projection `screen_of` counts.
  std::uint64_t screen_of = 0;
  DimensionScreen screen;
};

struct DimensionFrame {
  std::vector<kovra::sketch::SketchDim> dims;
  doc::Unit unit = doc::Unit::mm;
  std::optional<DimensionFormulas> formulas; // over `dims`
  std::uint64_t dims_count = 0;
  std::vector<DimensionEntry> entries; // by constraint index
  std::optional<SketchProjection> proj;
  std::uint64_t projection_count = 0;
};

struct SketchViewCache {
  SketchViewCache() = default;
  // The formulas look names up in the kept dimension list: the cache stays where it was made.
  SketchViewCache(const SketchViewCache&) = delete;
  SketchViewCache& operator=(const SketchViewCache&) = delete;

  GlyphFrame glyphs;
  DimensionFrame dimensions;
};

// The session's view cache, made on first use.
[[nodiscard]] SketchViewCache& sketch_view_cache(const SketchSession& session);

// `place_constraint_glyphs` of the session as it stands, kept while content and view stay.
[[nodiscard]] const std::vector<GlyphPlacement>& frame_constraint_glyphs(const SketchSession& session,
                                                                         const SketchProjection& proj);

// Every dimension of the session laid out (`dimension_display` with that pixel size) and placed
// on the screen, by constraint index; entries of other constraints and of dimensions without a
// display hold no geometry.
[[nodiscard]] const std::vector<DimensionEntry>&
frame_dimensions(const SketchSession& session, const SketchProjection& proj, double pixel_size);

} // namespace kovra::app::tools::sketch
