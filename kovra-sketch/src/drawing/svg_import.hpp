#pragma once

// SVG files read into an imported drawing: every visible path in millimetres with Y up, straight
// segments as lines, quadratic and cubic Bézier segments flattened into polylines that run on
// while consecutive curved segments turn by less than 10 degrees. Everything goes onto one layer,
// "SVG".
//
// The XML is read by pugixml with its default options (no DTD, no entity expansion); our own code
// resolves presentation attributes and `style` (display, visibility, transform), transform lists,
// units and the view box, local `use` references, basic shapes and elliptical arcs into a tree of
// groups and paths, with a hand-written scanner for path data. Images, texts, fill and stroke are
// not read. Files are hostile until read: size, element count, segment count, nesting and `use`
// depth are capped and each violation is a Czech error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-sketch/src/drawing/imported_drawing.hpp"

namespace kovra::sketch {

inline constexpr std::size_t kSvgMaxFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kSvgMaxElements = 1'000'000;
inline constexpr std::size_t kSvgMaxSegments = 2'000'000;
inline constexpr std::size_t kSvgMaxNesting = 256;
inline constexpr std::size_t kSvgMaxUseDepth = 16;

inline constexpr const char* kSvgTooLarge = "SVG: soubor je příliš velký";
inline constexpr const char* kSvgTooManyElements = "SVG: příliš mnoho prvků";
inline constexpr const char* kSvgTooDeep = "SVG: příliš hluboké vnoření prvků";
inline constexpr const char* kSvgUseTooDeep = "SVG: příliš hluboko vnořené odkazy use";
inline constexpr const char* kSvgUseCycle = "SVG: odkazy use tvoří cyklus";
inline constexpr const char* kSvgNotSvg = "SVG: kořenový prvek není svg";
inline constexpr const char* kSvgNoPaths = "SVG neobsahuje žádné cesty";

// One segment of path data in the path's own coordinates (single precision, as read).
struct SvgPoint {
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const SvgPoint&, const SvgPoint&) = default;
};
enum class SvgSegmentKind : std::uint8_t { Move, Line, Quad, Cubic, Close };
struct SvgSegment {
  SvgSegmentKind kind = SvgSegmentKind::Move;
  // Move, Line: p[0]; Quad: control p[0], end p[1]; Cubic: p[0], p[1], end p[2]; Close: none.
  std::array<SvgPoint, 3> p{};
  friend bool operator==(const SvgSegment&, const SvgSegment&) = default;
};

// (a, b, c, d, e, f) maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
using SvgTransform = std::array<double, 6>;
inline constexpr SvgTransform kSvgIdentity{1, 0, 0, 1, 0, 0};

struct SvgPath {
  bool visible = true;
  SvgTransform transform = kSvgIdentity; // every enclosing transform folded in
  std::vector<SvgSegment> segments;
};

struct SvgNode;
struct SvgGroup {
  std::vector<SvgNode> children;
};
struct SvgNode {
  std::variant<SvgGroup, SvgPath> item;
};

// The tree of a document: its root group, or the Czech error of a file that is not a readable SVG
// or breaks a bound.
[[nodiscard]] std::expected<SvgGroup, std::string> svg_parse(std::span<const std::uint8_t> bytes);

// Path data ("M1-2 a1 1 0 01 5 5 z") as segments: relative, horizontal, vertical, smooth and arc
// commands resolved to absolute moves, lines, quadratic and cubic segments. Reading stops at the
// first fault and keeps what came before it, as a browser draws it. Appends to `out`; false when
// `budget` segments would be exceeded (`budget` is lowered by what was appended).
bool svg_path_data(std::string_view data, std::vector<SvgSegment>& out, std::size_t& budget);

// A transform list ("translate(10) rotate(45 5 5) matrix(…)"); none when it does not read.
[[nodiscard]] std::optional<SvgTransform> svg_transform_list(std::string_view text);

// A path's Bézier samples appended to the pending polyline, which is first flushed into `curves`
// when the segment does not continue it smoothly.
struct SvgPending {
  std::vector<Vec2> points;
  Vec2 tangent; // unit end tangent, or zero
};
void svg_flatten_bezier(std::optional<SvgPending>& pending, std::vector<DrawingCurve>& curves,
                        std::size_t layer, std::span<const Vec2> control);

// The curves of the group's subtree appended in document order.
void svg_walk_group(const SvgGroup& group, std::vector<DrawingCurve>& curves, std::size_t layer);

// The whole import: parse, walk, and "SVG neobsahuje žádné cesty" when nothing visible is left, or
// the text of a drawing too large for a sketch (`drawing_too_large_for_sketch`).
[[nodiscard]] std::expected<ImportedDrawing, std::string> svg_import(std::span<const std::uint8_t> bytes);

} // namespace kovra::sketch
