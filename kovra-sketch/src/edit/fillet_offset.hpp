#pragma once

// Rounding the corner between two lines with a tangent arc, and adding offset copies of lines,
// circles and arcs. Both work in place; an operation that fails leaves the sketch as it was.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

inline constexpr const char* kFilletRadiusNotPositive = "poloměr zaoblení musí být kladný";
inline constexpr const char* kFilletNeedsTwoLines = "zaoblení potřebuje roh právě dvou čar";
inline constexpr const char* kFilletCornerNotPoint = "roh není bod";
inline constexpr const char* kFilletFarEndNotPoint = "čára";
inline constexpr const char* kFilletParallel = "čáry jsou rovnoběžné";
inline constexpr const char* kFilletRadiusTooLarge = "poloměr zaoblení je na čáry moc velký";

inline constexpr const char* kOffsetZeroDistance = "vzdálenost odsazení musí být nenulová";
inline constexpr const char* kOffsetCircleNegative = "odsazená kružnice by měla záporný poloměr";
inline constexpr const char* kOffsetArcNegative = "odsazený oblouk by měl záporný poloměr";
inline constexpr const char* kOffsetArcCentre = "střed";
inline constexpr const char* kOffsetArcPoint = "bod";
inline constexpr const char* kOffsetNothing = "odsadit jde čáry, kružnice a oblouky";

// Shortens the two lines that meet at point `corner` to their tangent points and joins them with
// a tangent arc of radius `r`; the corner point goes when nothing else uses it. Returns the arc.
[[nodiscard]] std::expected<SkId, std::string> sketch_fillet_corner(SketchData& s, SkId corner, double r);

// One selected line moved by the offset distance: its offset end positions and the ids of the
// line and of the two points it was offset from.
struct OffsetSegment {
  Vec2 start;
  SkId line = 0;
  SkId a = 0, b = 0;
  Vec2 end;
  friend bool operator==(const OffsetSegment&, const OffsetSegment&) = default;
};

// The offset segments of the ids that name lines with resolvable ends, in the given order; a
// positive distance moves a line to the left of its direction a → b.
[[nodiscard]] std::vector<OffsetSegment> sketch_offset_entities_part(const SketchData& s,
                                                                     std::span<const SkId> ids, double d);

// The new point that stands for source point `o` at the start (or end) of segment `current`:
// shared by every offset segment that came from `o` (through `cache`), and placed where the
// current offset line crosses the first other offset line from `o`.
[[nodiscard]] SkId offset_corner_point(SketchData& s, const std::vector<OffsetSegment>& segments,
                                       std::map<SkId, SkId>& cache, SkId o, const OffsetSegment& current,
                                       bool at_start);

// Offset copies of the selected lines (sharing their new corners, each tied to its source by
// `parallel` and a `distance` of |d|), circles and arcs (concentric, sharing the centre point).
// Returns the new lines in selection order, then the new circles and arcs in selection order.
[[nodiscard]] std::expected<std::vector<SkId>, std::string>
sketch_offset_entities(SketchData& s, std::span<const SkId> ids, double d);

} // namespace kovra::sketch
