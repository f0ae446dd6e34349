#pragma once

// Our own reader of DXF drawings: ASCII files (code and value lines ending in "\r\n" or "\n"),
// binary files (the "AutoCAD Binary DXF" sentinel, one-byte codes with the 255 escape or two-byte
// codes) and DXB files (the "AutoCAD DXB 1.0" sentinel and its item records). It yields the
// header's release and insertion-unit code, the names of the layer table and, one by one and in
// file order, the entities of the ENTITIES section with the few fields a drawing import reads;
// block definitions and the other sections are passed over. Texts are UTF-8 from release AC1021;
// before it they are in the single-byte Windows code page the header's $DWGCODEPAGE names (1250 …
// 1258), Windows-1252 when it names none or another. Bytes that do not decode become U+FFFD, and
// a "\U+XXXX" escape becomes its character.
//
// Files are hostile until read: the size, a value's length, the entity count, a polyline's
// vertices and a spline's points, knots and degree are capped, and every fault ends the read with
// an English message that says where reading stopped ("at line/offset ·": the line of an ASCII
// file, the byte offset of a binary or DXB file). Entities are handed over as they are read, so
// a large file never holds its entity list in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

inline constexpr std::size_t kDxfMaxFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t kDxfMaxValueBytes = std::size_t{64} << 10;
inline constexpr std::size_t kDxfMaxEntities = 2'000'000;
inline constexpr std::size_t kDxfMaxPolylineVertices = 1'000'000;
inline constexpr std::size_t kDxfMaxSplinePoints = 100'000;
inline constexpr std::size_t kDxfKnotSlack = 16; // knots beyond control points + degree + 1
inline constexpr int kDxfMaxDegree = 11;

// The entity kinds the reader models; any other kind is passed over and never handed on.
enum class DxfKind : std::uint8_t {
  Face3d,
  Solid3d,
  ProxyEntity,
  Arc,
  ArcAlignedText,
  AttDef,
  Attrib,
  Body,
  Circle,
  Dimension,
  Ellipse,
  Helix,
  Image,
  Insert,
  Leader,
  Light,
  Line,
  LwPolyline,
  MLine,
  MText,
  OleFrame,
  Ole2Frame,
  Point,
  Polyline,
  Ray,
  Region,
  RText,
  Section,
  SeqEnd,
  Shape,
  Solid,
  Spline,
  Text,
  Tolerance,
  Trace,
  DgnUnderlay,
  DwfUnderlay,
  PdfUnderlay,
  Vertex,
  Wipeout,
  XLine,
};

struct DxfVertex {
  double x = 0.0, y = 0.0, bulge = 0.0;
  friend bool operator==(const DxfVertex&, const DxfVertex&) = default;
};

// One entity with the fields an import reads (group codes in the comments). The reader reuses
// one record for every entity, so the views and lists are valid during the hand-over only.
struct DxfEntity {
  DxfKind kind = DxfKind::Line;
  std::string_view layer;                         // 8, decoded
  Vec2 p10, p11;                                  // start or centre (10, 20); end (11, 21)
  double radius = 0.0;                            // 40
  double angle_start = 0.0;                       // 50, degrees
  double angle_end = 0.0;                         // 51, degrees
  std::int64_t flags = 0;                         // 70
  int degree = 0;                                 // 71 (splines)
  std::array<double, 3> extrusion{0.0, 0.0, 1.0}; // 210, 220, 230
  std::vector<DxfVertex> vertices;                // LWPOLYLINE (10, 20, 42), POLYLINE (its VERTEX entities)
  std::vector<double> knots;                      // 40 (splines)
  std::vector<double> weights;                    // 41 (splines)
  std::vector<Vec2> control;                      // 10, 20 (splines)
  std::vector<Vec2> fit;                          // 11, 21 (splines)
  bool non_finite = false;                        // a field read above is NaN or infinite
};

struct DxfHeader {
  std::string version;             // $ACADVER, "" when absent
  int insunits = 0;                // $INSUNITS, 0 … 24, else 0
  std::vector<std::string> layers; // names of the LAYER table, in file order
};

enum class DxfForm : std::uint8_t { Ascii, Binary, Dxb };

// The form the first bytes announce; anything without a sentinel is ASCII.
[[nodiscard]] DxfForm dxf_form(std::span<const std::uint8_t> bytes);

using DxfEntitySink = std::function<void(const DxfEntity&)>;

// Reads the whole file, handing each entity to `sink` in file order (a POLYLINE after its last
// VERTEX, SEQEND never), and returns the header; or the reader's message of the first fault.
[[nodiscard]] std::expected<DxfHeader, std::string> dxf_read(std::span<const std::uint8_t> bytes,
                                                             const DxfEntitySink& sink);

// The code page of a $DWGCODEPAGE value: "ANSI_1250" … "ANSI_1258" (letters of either case) or
// the bare number; none for any other value.
[[nodiscard]] std::optional<int> dxf_code_page(std::string_view name);

// Text of a file as UTF-8: one of the Windows code pages 1250 … 1258 (any other page is taken as
// 1252; bytes the page leaves undefined become U+FFFD), Windows-1252, or UTF-8 with every byte
// that does not belong to a well-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string dxf_text_from_code_page(std::string_view raw, int page);
[[nodiscard]] std::string dxf_text_from_cp1252(std::string_view raw);
[[nodiscard]] std::string dxf_text_from_utf8(std::string_view raw);
// "\U+XXXX" (four hexadecimal digits) replaced by that character in UTF-8 text; a surrogate
// becomes U+FFFD.
[[nodiscard]] std::string dxf_unescape_unicode(std::string_view text);

} // namespace kovra::sketch
