#pragma once

// What the sketch view keeps of the open sketch between frames: the places of the constraint
// glyphs, the layout of every dimension and the screen positions of the points, each with the
// inputs it was made from. Every use compares the inputs as they stand with the kept ones and
// makes again only what differs, so the drawing and the pick of one frame share one glyph
// placement, a drag that moves one rectangle lays out only that rectangle's dimensions and places
// only the glyphs near it, and what is drawn is always what a fresh layout of the session would
// give.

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

// The entities and constraints the kept parts were last checked against, each with the check at
// which it last differed: a part made at one check stays right while nothing it reads has differed
// since.
struct ContentMarks {
  std::vector<kovra::sketch::SkEntity> entities;
  std::vector<kovra::sketch::SkCon> constraints;
  std::vector<std::uint64_t> entity_changed; // by entity index
  std::vector<std::uint64_t> constraint_changed;
  std::uint64_t check = 0;       // counts the checks
  std::uint64_t last_change = 0; // the check at which anything last differed
  // The last check at which something differed other than a point entity's position (a kind, a
  // flag, a constraint, the length of a list); after it `moved` lists every point that moved
  // after check `moved_from`, with the check it moved at, oldest first.
  std::uint64_t structural = 0;
  std::uint64_t moved_from = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> moved; // check, entity index

  // Whether everything that differed after check `since` is in `moved`.
  [[nodiscard]] bool only_moves_since(std::uint64_t since) const {
    return structural <= since && moved_from <= since;
  }

  // Whether the entity has differed after check `since`; an id past the list always has.
  [[nodiscard]] bool entity_changed_since(SkId id, std::uint64_t since) const {
    if (id == kovra::sketch::kOriginId)
      return false;
    return id > entity_changed.size() || entity_changed[id - 1] > since;
  }
};

// The entity indices that entities or points read by each item (a glyph, a dimension), as one
// list per entity index of the items that read it.
struct ReadersIndex {
  std::vector<std::uint32_t> start; // by entity index, one more than the entities
  std::vector<std::uint32_t> items;
};

// The glyph placement of one projection, made at check `made_at`. After a full placement the
// anchors of every glyph, the placement each one made and, once a drag needs them, who reads which
// entity and where every anchor lies, so that a move places again only the glyphs that can stack
// with one that moved.
struct GlyphFrame {
  bool valid = false;
  SketchProjection proj;
  std::uint64_t made_at = 0;
  std::vector<GlyphPlacement> placements;
  std::vector<GlyphAnchors> anchors;   // every geometric constraint, in order
  std::vector<std::int64_t> placed;    // by glyph: its index in `placements`, -1 for none
  std::optional<ReadersIndex> readers; // by entity index: the glyphs whose anchors read it
  std::vector<std::pair<std::uint64_t, std::uint32_t>> cells; // anchor cell key, glyph; sorted
  bool cells_made = false;
};

// The entities a dimension's layout reads: those it names and the points of their geometry. A
// dimension on a spline is never kept.
struct DimensionInputs {
  std::array<SkId, 12> ids{};
  std::uint8_t count = 0;
  bool keepable = true;
};

// Where a dimension's layout lies on the screen: the label's position and the box around every
// point of its lines, arcs, arrows and label (none when a point lies behind the eye).
struct DimensionScreen {
  std::optional<ScreenPos> label_at;
  std::optional<std::array<float, 4>> box; // min x, min y, max x, max y
};

struct DimensionEntry {
  bool filled = false;
  // The check it was last found right at.
  std::uint64_t checked = 0;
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
  // The constraint indices of the dimensions, and by entity index those whose layout reads it.
  std::vector<std::uint32_t> listed;
  ReadersIndex readers;
  std::vector<std::uint32_t> unkept; // never kept (on a spline): laid out at every pass
  // What every entry was last found right for: a pass with the same finds nothing to do.
  std::uint64_t checked = 0;
  bool all_checked = false;
  double pixel_size = 0.0;
  double frame_pixel_size = 0.0;
};

// The screen position of every point entity for one projection (none for other entities and
// points behind the eye), by entity index, made at check `made_at`.
struct PointScreens {
  std::optional<SketchProjection> proj;
  std::uint64_t made_at = 0;
  std::vector<std::optional<ScreenPos>> at;
};

struct SketchViewCache {
  SketchViewCache() = default;
  // The formulas look names up in the kept dimension list: the cache stays where it was made.
  SketchViewCache(const SketchViewCache&) = delete;
  SketchViewCache& operator=(const SketchViewCache&) = delete;

  ContentMarks content;
  GlyphFrame glyphs;
  DimensionFrame dimensions;
  PointScreens points;
};

// The session's view cache, made on first use.
[[nodiscard]] SketchViewCache& sketch_view_cache(const SketchSession& session);
// The view cache with its content marks checked against the session as it stands: one pass over
// the entities and constraints that copies only those that differ.
[[nodiscard]] SketchViewCache& checked_view_cache(const SketchSession& session);

// The parts below take the cache as `checked_view_cache` gave it for the session as it stands, so
// that one frame's drawing (or pick) checks the content once for all of them; the forms without it
// check it themselves.

// `place_constraint_glyphs` of the session as it stands, kept while content and view stay.
[[nodiscard]] const std::vector<GlyphPlacement>&
frame_constraint_glyphs(SketchViewCache& checked, const SketchSession& session, const SketchProjection& proj);
[[nodiscard]] const std::vector<GlyphPlacement>& frame_constraint_glyphs(const SketchSession& session,
                                                                         const SketchProjection& proj);

// Every dimension of the session laid out (`dimension_display` with that pixel size) and placed
// on the screen, by constraint index; entries of other constraints and of dimensions without a
// display hold no geometry.
[[nodiscard]] const std::vector<DimensionEntry>& frame_dimensions(SketchViewCache& checked,
                                                                  const SketchSession& session,
                                                                  const SketchProjection& proj,
                                                                  double pixel_size);
[[nodiscard]] const std::vector<DimensionEntry>&
frame_dimensions(const SketchSession& session, const SketchProjection& proj, double pixel_size);

// `sketch_to_screen` of every point entity, by entity index, kept while the projection and the
// point stay.
[[nodiscard]] const std::vector<std::optional<ScreenPos>>&
frame_point_screens(SketchViewCache& checked, const SketchSession& session, const SketchProjection& proj);

} // namespace kovra::app::tools::sketch
