#pragma once

// Dimension annotations: extension lines, a dimension line or arc with arrowheads and the value in
// a label box, built in the sketch plane so that the label keeps its place on the sketch while the
// view moves. The same geometry serves the drawing, the dimension tool's preview and the picking of
// labels (with the same box width).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

struct DimensionGeometry {
  std::vector<std::array<Vec2, 2>> segments;
  std::vector<std::pair<Vec2, Vec2>> arrows; // tip, unit direction the tip points to
  std::string label;
  std::optional<std::vector<Vec2>> arc;
  Vec2 label_pos;
  bool diameter = false;
};

// Width of a label box in points: 6.6 a byte of the text and 10, 12 more with the diameter sign.
[[nodiscard]] float dimension_label_width(std::string_view label, bool diameter) noexcept;

// The text of dimension `index` ("fx: " before a formula's value, parentheses when driven) with its
// geometry; none when the index is no dimension or the sketch gives it no value.
[[nodiscard]] std::optional<DimensionGeometry> dimension_display(const SketchSession& session,
                                                                 std::size_t index, double pixel_size);
// Whether each named dimension's expression is a formula, by name (the first of a name, as the
// session's list is searched): made once for a frame's pass over every dimension, so that each
// label does not search the list again.
class DimensionFormulas {
public:
  explicit DimensionFormulas(const SketchSession& session);
  // Over that list (which must outlive it) in that document unit.
  DimensionFormulas(std::span<const kovra::sketch::SketchDim> dims, doc::Unit unit);
  // Formula, plain number, or none for a name the session does not list.
  [[nodiscard]] std::optional<bool> formula(const std::string& name) const;

private:
  std::unordered_map<std::string_view, bool> formula_;
};
// The same, with the names looked up in `formulas`.
[[nodiscard]] std::optional<DimensionGeometry> dimension_display(const SketchSession& session,
                                                                 std::size_t index, double pixel_size,
                                                                 const DimensionFormulas& formulas);
// The geometry of a dimension with its label at `label` (the default place when none).
[[nodiscard]] std::optional<DimensionGeometry>
dimension_geometry(const SketchSession& session, const kovra::sketch::SkConstraint& constraint,
                   std::optional<Vec2> label, std::string label_text, double pixel_size);
// A dimension along A → B; none when the two coincide.
[[nodiscard]] std::optional<DimensionGeometry> aligned_dimension_geometry(std::optional<Vec2> label, Vec2 a,
                                                                          Vec2 b, double pixel_size);
// The default arc radius of an angle between two lines (their direction vectors): half the
// shorter, at least 20 pixels.
[[nodiscard]] double angle_dimension_radius(Vec2 a, Vec2 b, double pixel_size);

void draw_dimension(ImDrawList& painter, const SketchProjection& proj, const DimensionGeometry& geometry,
                    double pixel_size, ImU32 colour, bool draw_text);
struct SketchViewCache;
// Every dimension of the session, red when failed, blue when selected or hovered, grey when
// driven; the label of the dimension being edited is left to the editor. With the session's view
// cache when the frame has already checked it (`checked_view_cache`).
void draw_dimensions(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                     double pixel_size, SketchViewCache* checked = nullptr);

} // namespace kovra::app::tools::sketch
