// DXF files read into drawings, as tables against what the committed files draw (written by
// tests/fixtures/make_dxf.py): lines, arcs, bulge polylines, splines, layers, units, skipped
// entities, mirrored extrusions, text encodings, every release against the others, binary and
// DXB files; and broken or oversized files refused with the reader's message.

#include <sys/mman.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-sketch/src/drawing/dxf_import.hpp"

namespace kovra::sketch {
namespace {

std::vector<std::uint8_t> fixture(std::string_view name) {
  std::ifstream in(std::string(KOVRA_SKETCH_FIXTURES) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string num(double v) {
  const double r = std::round(v * 1e9) / 1e9;
  return fmt::format("{}", r + 0.0);
}

std::string pt(Vec2 p) {
  return num(p.x) + "," + num(p.y);
}

// "L a b", "A centre start end", "C centre radius", "P count first middle last", joined by "; ".
std::string describe(const ImportedDrawing& d, std::optional<std::string_view> layer = std::nullopt) {
  std::string out;
  for (const DrawingCurve& c : d.curves) {
    if (layer && d.layers[c.layer] != *layer)
      continue;
    if (!out.empty())
      out += "; ";
    std::visit(
        [&out](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, drawing::Line>)
            out += "L " + pt(s.a) + " " + pt(s.b);
          else if constexpr (std::is_same_v<S, drawing::Arc>)
            out += "A " + pt(s.center) + " " + pt(s.start) + " " + pt(s.end);
          else if constexpr (std::is_same_v<S, drawing::Circle>)
            out += "C " + pt(s.center) + " " + num(s.radius);
          else
            out += fmt::format("P{} {} {} {}", s.points.size(), pt(s.points.front()),
                               pt(s.points[s.points.size() / 2]), pt(s.points.back()));
        },
        c.shape);
  }
  return out;
}

DxfImport imported(std::string_view name) {
  auto r = dxf_import(fixture(name));
  EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
  return r ? *r : DxfImport{};
}

TEST(DxfImport, CurvesOfEntities) {
  struct Case {
    const char* file;
    std::optional<std::string_view> layer;
    std::string curves;
    std::size_t skipped = 0;
  };
  const std::vector<Case> cases = {
      {"line_z.dxf", {}, "L 0,0 10,0"},
      {"arcs.dxf", {}, "A 0,0 10,0 0,10; A 0,0 0,-10 0,10"},
      {"polylines.dxf", "open", "A 5,0 0,0 10,0; L 10,0 10,5"},
      {"polylines.dxf", "closed", "A 5,0 0,0 10,0; L 10,0 10,5; L 10,5 0,0"},
      {"polylines.dxf", "reversed", "A 5,0 10,0 0,0"},
      {"polylines.dxf", "tiny_bulge", "L 0,0 10,0"},
      {"polylines.dxf", "repeated", "L 0,0 10,0"},
      {"polylines.dxf", "closed_repeat", "L 0,0 10,0; L 10,0 10,5; L 10,5 0,0"},
      {"polylines.dxf", "single", ""},
      // The clamped cubic's middle sample is the Bézier point at 1/2: (P0 + 3 P1 + 3 P2 + P3) / 8.
      {"splines.dxf", "clamped", "P33 0,0 15,0 30,0"},
      {"splines.dxf", "seven_knots", "P4 0,0 20,-10 30,0"},
      {"splines.dxf", "rational", "P33 0,0 15,0 30,0"},
      {"splines.dxf", "fit3", "P3 0,0 5,5 10,0"},
      {"splines.dxf", "fit1", ""},
      {"insert.dxf", {}, "L 0,0 1,1", 1},
      {"skipped_kinds.dxf", {}, "L 0,0 1,0", 3},
      // Seen from below: mirrored back in x, the arc's ends swapped; the tilted circle is skipped.
      {"extrusion.dxf", {}, "A -10,0 -10,5 -15,0; C -10,5 2; A -2,0 -3,0 -1,0", 1},
      {"non_finite.dxf", {}, "L 0,0 10,0", 2},
      {"crlf.dxf", {}, "L 0,0 10,0"},
      {"drawing.dxb", {}, "L 0,0 10,0; A 0,0 10,0 0,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.file, c.layer.value_or("")));
    const DxfImport r = imported(c.file);
    EXPECT_EQ(describe(r.drawing, c.layer), c.curves);
    EXPECT_EQ(r.skipped, c.skipped);
  }
}

TEST(DxfImport, LayersInOrderOfFirstUse) {
  struct Case {
    const char* file;
    std::vector<std::string> layers;
  };
  const std::vector<Case> cases = {
      // "Osa" holds only a text; "obrys" differs from "Obrys" in case only.
      {"layers.dxf", {"0", "Obrys", "Osa", "obrys"}},
      {"drawing.dxb", {"0"}},
      // Windows-1252 before AC1021, UTF-8 from it; a byte that does not decode becomes U+FFFD.
      {"encoding_cp1252.dxf", {"Díry", "X\uFFFD"}},
      {"encoding_utf8.dxf", {"Díry", "X\uFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(imported(c.file).drawing.layers, c.layers);
  }
  const DxfImport layers = imported("layers.dxf");
  std::vector<std::size_t> of_curves;
  for (const DrawingCurve& c : layers.drawing.curves)
    of_curves.push_back(c.layer);
  EXPECT_EQ(of_curves, (std::vector<std::size_t>{0, 1, 0, 3}));
}

TEST(DxfImport, UnitsOfTheHeader) {
  struct Case {
    const char* file;
    std::optional<double> units;
  };
  const std::vector<Case> cases = {
      {"units_4.dxf", 1.0},          {"units_1.dxf", 25.4},          {"units_0.dxf", std::nullopt},
      {"units_3.dxf", std::nullopt}, {"units_15.dxf", std::nullopt}, {"units_none.dxf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(imported(c.file).units, c.units);
  }
}

TEST(DxfImport, EveryReleaseGivesTheSameDrawing) {
  const DxfImport reference = imported("release_r2018.dxf");
  EXPECT_EQ(describe(reference.drawing),
            "L 0,0 40,0; A 40,10 40,0 40,20; C 12.5,7.25 3.125; L 0,20 40,20; L 40,20 40,30; "
            "A 38.75,38.75 30,40 40,30; L 30,40 0,20; P33 0,50 15,50 30,50");
  EXPECT_EQ(reference.drawing.layers, (std::vector<std::string>{"Obrys", "Díry", "0"}));
  for (const char* file :
       {"release_r2000.dxf", "release_r2007.dxf", "release_r2013.dxf", "release_r2018_binary.dxf"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(imported(file), reference);
  }
  // Release 12 has no light-weight polylines and no splines: the same outline as a classic
  // polyline, without the spline; nor an insertion unit.
  DxfImport r12 = imported("release_r12.dxf");
  DxfImport without_spline = reference;
  without_spline.drawing.curves.pop_back();
  without_spline.drawing.layers.pop_back();
  without_spline.units = std::nullopt;
  EXPECT_EQ(r12, without_spline);
}

TEST(DxfImport, FilesThatDoNotImport) {
  struct Case {
    const char* file;
    std::string error; // a prefix when `prefix`
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"text_dimension.dxf", "DXF neobsahuje čáry, oblouky ani křivky (přeskočeno entit: 2)"},
      {"image.png", "DXF: ", true},
      {"truncated.dxf", "DXF: the input unexpectedly ended before the drawing was completely loaded"},
      {"truncated_binary.dxf", "DXF: the input unexpectedly ended before the drawing was completely loaded"},
      {"degree_12.dxf",
       "DXF: the specified enum value does not fall into the expected range at line/offset 20"},
      {"bad_number.dxf", "DXF: invalid floating-point number at line/offset 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = dxf_import(fixture(c.file));
    ASSERT_FALSE(r);
    if (c.prefix)
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    else
      EXPECT_EQ(r.error(), c.error);
  }
}

// A file of ENTITIES only, built in memory, for the bounds that no committed file should reach.
std::string entities_file(std::string_view entities) {
  return fmt::format("0\nSECTION\n2\nENTITIES\n{}0\nENDSEC\n0\nEOF\n", entities);
}

std::string repeated(std::string_view item, std::size_t n) {
  std::string s;
  s.reserve(item.size() * n);
  for (std::size_t i = 0; i < n; ++i)
    s += item;
  return s;
}

TEST(DxfImport, BoundsEndTheRead) {
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string vertices = repeated("10\n1\n20\n1\n", kDxfMaxPolylineVertices + 1);
  const std::vector<Case> cases = {
      {"value line", entities_file("0\nLINE\n8\n" + std::string(kDxfMaxValueBytes + 1, 'x') + "\n")},
      {"light-weight vertices", entities_file("0\nLWPOLYLINE\n" + vertices)},
      {"classic vertices",
       entities_file("0\nPOLYLINE\n" + repeated("0\nVERTEX\n10\n1\n20\n1\n", kDxfMaxPolylineVertices + 1))},
      {"control points", entities_file("0\nSPLINE\n" + repeated("10\n1\n20\n1\n", kDxfMaxSplinePoints + 1))},
      {"knots", entities_file("0\nSPLINE\n71\n3\n" + repeated("10\n1\n20\n1\n", 4) +
                              repeated("40\n0\n", 4 + 3 + 1 + kDxfKnotSlack + 1))},
      {"entities", entities_file(repeated("0\nPOINT\n", kDxfMaxEntities + 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = dxf_import(bytes_of(c.file));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("DXF: there was a general parsing error at line/offset ")) << r.error();
  }
  // Exactly at the bounds everything reads.
  const std::string knots = entities_file("0\nSPLINE\n71\n3\n" + repeated("10\n1\n20\n1\n", 4) +
                                          repeated("40\n0\n", 4 + 3 + 1 + kDxfKnotSlack) + "0\nLINE\n");
  EXPECT_TRUE(dxf_import(bytes_of(knots)));
}

TEST(DxfImport, SplinesWithFewerControlPointsThanTheirOrderStandAsTheyAre) {
  struct Case {
    int degree;
    std::size_t control;
    std::string curve;
  };
  const std::vector<Case> cases = {
      {3, 2, "P2 0,0 1,1 1,1"},
      {3, 3, "P3 0,0 1,1 2,2"},
      {3, 4, "P33 0,0 1.5,1.5 3,3"},
      {11, 11, "P11 0,0 5,5 10,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("degree {}, {} points", c.degree, c.control));
    std::string spline = fmt::format("0\nSPLINE\n71\n{}\n", c.degree);
    const std::size_t knots = c.control + static_cast<std::size_t>(c.degree) + 1;
    for (std::size_t i = 0; i < knots; ++i)
      spline += fmt::format("40\n{}\n", i <= static_cast<std::size_t>(c.degree) ? 0 : 1);
    for (std::size_t i = 0; i < c.control; ++i)
      spline += fmt::format("10\n{}\n20\n{}\n", i, i);
    const std::string file = entities_file(spline);
    const auto r = dxf_import(bytes_of(file));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(describe(r->drawing), c.curve);
  }
}

TEST(DxfImport, OversizedFileIsRefusedUnread) {
  // An untouched mapping: the size check must come before any byte is looked at.
  const std::size_t size = kDxfMaxFileBytes + 1;
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto r = dxf_import(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), size));
  munmap(p, size);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "DXF: there was a general parsing error at line/offset 0");
}

TEST(DxfImport, BulgeArcsRunCounterClockwise) {
  struct Case {
    double bulge;
    std::string curve;
  };
  // A quarter circle (bulge tan(pi/8)) and three quarters, both ways, from (0,0) to (10,0).
  const double q = std::tan(std::numbers::pi / 8.0);
  const double t = std::tan(3.0 * std::numbers::pi / 8.0);
  const std::vector<Case> cases = {
      {q, "A 5,5 0,0 10,0"},
      {-q, "A 5,-5 10,0 0,0"},
      {t, "A 5,-5 0,0 10,0"},
      {-t, "A 5,5 10,0 0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bulge);
    ImportedDrawing d;
    d.layers = {"0"};
    const std::vector<DxfVertex> v = {{0, 0, c.bulge}, {10, 0, 0}};
    dxf_polyline_curves(d, 0, v, false);
    EXPECT_EQ(describe(d), c.curve);
  }
}

} // namespace
} // namespace kovra::sketch
