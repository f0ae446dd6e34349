// The demo input files. The DXF text is written by a writer of our own that knows just what this
// drawing needs: a header, the line-type and layer tables, and the entities, each with a handle
// so that readers that insist on them (release AC1015 does) take the file as it is.

#include "kovra-app/src/app/demos/demo_files.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "kovra-core/src/number_text.hpp"

namespace kovra::app {

namespace {

// "Díry" in Windows-1250, the code page the header names; a release before AC1021 has no UTF-8.
constexpr std::string_view kHolesLayer = "D\xED"
                                         "ry";

class DxfText {
public:
  void pair(int code, std::string_view value) { out_ += fmt::format("{:>3}\n{}\n", code, value); }
  void real(int code, double value) { pair(code, core::format_decimal_shortest(value)); }
  void integer(int code, long value) { pair(code, fmt::format("{}", value)); }
  // A new handle, in hexadecimal as the format writes them.
  void handle() { pair(5, fmt::format("{:X}", next_handle_++)); }
  void point(int code, double x, double y, double z) {
    real(code, x);
    real(code + 10, y);
    real(code + 20, z);
  }
  // Thickness 0 and the normal (0, 0, 1), which every entity of the drawing has.
  void flat_extrusion() { point(210, 0, 0, 1); }
  void entity_start(std::string_view kind, std::string_view layer, std::string_view subclass) {
    pair(0, kind);
    handle();
    pair(100, "AcDbEntity");
    pair(8, layer);
    pair(100, subclass);
  }
  // A symbol table of that many records, and the head of one of its records.
  void table_start(std::string_view table, long records) {
    pair(0, "TABLE");
    pair(2, table);
    handle();
    pair(100, "AcDbSymbolTable");
    integer(70, records);
  }
  void record_start(std::string_view kind, std::string_view subclass) {
    pair(0, kind);
    handle();
    pair(100, "AcDbSymbolTableRecord");
    pair(100, subclass);
  }
  [[nodiscard]] unsigned next_handle() const { return next_handle_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

private:
  std::string out_;
  unsigned next_handle_ = 0x20;
};

void layer_record(DxfText& t, std::string_view name) {
  t.record_start("LAYER", "AcDbLayerTableRecord");
  t.pair(2, name);
  t.integer(70, 0);
  t.integer(62, 7);
  t.pair(6, "CONTINUOUS");
}

} // namespace

std::string demo_svg_text() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\" viewBox=\"0 0 200 120\">\n"
         "<rect x=\"10\" y=\"10\" width=\"180\" height=\"100\" rx=\"12\" fill=\"none\" stroke=\"black\"/>\n"
         "<circle cx=\"50\" cy=\"60\" r=\"25\" fill=\"none\" stroke=\"black\"/>\n"
         "<path d=\"M100 90 C 120 20, 160 20, 180 90\" fill=\"none\" stroke=\"black\"/>\n"
         "</svg>";
}

std::string demo_dxf_bytes() {
  DxfText body;
  body.pair(0, "SECTION");
  body.pair(2, "TABLES");
  body.table_start("LTYPE", 1);
  body.record_start("LTYPE", "AcDbLinetypeTableRecord");
  body.pair(2, "CONTINUOUS");
  body.integer(70, 0);
  body.pair(3, "Solid line");
  body.integer(72, 65);
  body.integer(73, 0);
  body.real(40, 0);
  body.pair(0, "ENDTAB");
  body.table_start("LAYER", 4);
  for (const std::string_view name :
       {std::string_view("0"), std::string_view("Obrys"), kHolesLayer, std::string_view("Osa")})
    layer_record(body, name);
  body.pair(0, "ENDTAB");
  body.pair(0, "ENDSEC");

  body.pair(0, "SECTION");
  body.pair(2, "ENTITIES");
  struct Vertex {
    double x, y, bulge;
  };
  constexpr std::array<Vertex, 5> outline{{{0, 0, 0}, {80, 0, 0}, {80, 30, 1}, {80, 50, 0}, {0, 50, 0}}};
  body.entity_start("LWPOLYLINE", "Obrys", "AcDbPolyline");
  body.integer(90, static_cast<long>(outline.size()));
  body.integer(70, 1); // closed
  body.real(43, 0);
  body.real(39, 0);
  for (const Vertex& v : outline) {
    body.real(10, v.x);
    body.real(20, v.y);
    body.real(40, 0);
    body.real(41, 0);
    body.real(42, v.bulge);
  }
  body.flat_extrusion();
  for (const double cx : {20.0, 50.0}) {
    body.entity_start("CIRCLE", kHolesLayer, "AcDbCircle");
    body.real(39, 0);
    body.point(10, cx, 25, 0);
    body.real(40, 8);
    body.flat_extrusion();
  }
  body.entity_start("ARC", "Obrys", "AcDbCircle");
  body.real(39, 0);
  body.point(10, 35, 50, 0);
  body.real(40, 10);
  body.flat_extrusion();
  body.pair(100, "AcDbArc");
  body.real(50, 180);
  body.real(51, 360);
  body.entity_start("LINE", "Osa", "AcDbLine");
  body.real(39, 0);
  body.point(10, -10, 25, 0);
  body.point(11, 100, 25, 0);
  body.flat_extrusion();
  body.pair(0, "ENDSEC");
  body.pair(0, "EOF");

  // The header last, once the handle seed is known.
  DxfText head;
  head.pair(0, "SECTION");
  head.pair(2, "HEADER");
  head.pair(9, "$ACADVER");
  head.pair(1, "AC1015");
  head.pair(9, "$DWGCODEPAGE");
  head.pair(3, "ANSI_1250");
  head.pair(9, "$INSUNITS");
  head.integer(70, 4);
  head.pair(9, "$HANDSEED");
  head.pair(5, fmt::format("{:X}", body.next_handle()));
  head.pair(0, "ENDSEC");
  return head.take() + body.take();
}

platform::Image demo_image() {
  constexpr int kWidth = 400, kHeight = 300;
  constexpr std::array<std::uint8_t, 4> kRed{208, 48, 32, 255}, kGrid{48, 96, 176, 255},
      kPaper{244, 240, 224, 255};
  platform::Image image{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int dy = std::abs(y - 150);
      const bool shaft = x >= 61 && x <= 299 && dy < 12;
      const bool head = x >= 300 && x <= 359 && dy < (360 - x) / 2;
      const auto& c = shaft || head ? kRed : (x % 40 == 0 || y % 40 == 0) ? kGrid : kPaper;
      std::copy(c.begin(), c.end(), image.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * kWidth + x) * 4);
    }
  return image;
}

} // namespace kovra::app
