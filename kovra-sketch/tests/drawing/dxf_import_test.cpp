// DXF files read into drawings, as tables against what the committed files draw (written by
// tests/fixtures/make_dxf.py): lines, arcs, bulge polylines, splines, layers, units, skipped
// entities, mirrored extrusions, text encodings, every release against the others, binary and
// DXB files; and broken or oversized files refused with the reader's message.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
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
  // Nine decimals hide rounding noise. Adding 0.0 turns a negative zero into a plain one: -1e-12
  // rounds to -0 and would otherwise print as "-0".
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
    // The last branch takes polylines, which must have a point for front and back. The middle one
    // is at size / 2: index 16 of 33, index 2 of 4, and for two points the last one again, hence
    // "P2 0,0 1,1 1,1" further down.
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
  // The layer filter applies to the curves only; skipped is the count of the whole file, so the
  // rows of polylines.dxf and splines.dxf expect 0 whichever layer they look at. P33 is 8 samples
  // for each of four control points, plus one. Arcs are listed counter-clockwise, so the
  // "reversed" half circle starts at 10,0 instead of 0,0.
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
  // The names alone do not show where a curve went. Index 2, "Osa", has no curve but keeps its
  // place in the list, so the curve on "obrys" has index 3.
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
  // A unit that gives no factor is nullopt, not 1.0, so that a caller can tell an unknown unit
  // from the factor 1.0 of units_4.dxf.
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
  // The text pins the reference itself; the other releases are then compared with it whole, units
  // included. The outline runs from 40,30 to 30,40, but its arc is listed from 30,40 to 40,30, the
  // counter-clockwise way round.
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
  // This works because the spline is the last curve and the only one on "0", the last layer:
  // taking both from the end leaves the layer indexes of the other curves as they were.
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
  // The first file has entities but nothing to draw, so it gets a message of its own with the
  // count of skipped ones, here 2. The others fail while being read: "DXF: " is followed by the
  // cause and, for some, the line or offset reached.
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
  // Codes and values take turns on lines of their own, so what is passed in must be whole pairs
  // ending in a newline; an odd line would put the closing ENDSEC out of step.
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
  // Each file goes just one past its bound. A cubic with four control points has 4 + 3 + 1 = 8
  // knots; the reader allows kDxfKnotSlack more, and the last + 1 is the knot that breaks the
  // bound.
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
  // A spline needs degree + 1 control points to be sampled: two or three are too few for a cubic
  // and 11 for degree 11, so these come back as given. Four are enough for a cubic and give 33
  // samples, the middle one at (0 + 3·1 + 3·2 + 3) / 8 = 1.5.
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
    // The first degree + 1 knots are 0 and the rest 1. For a cubic with four points that is 0 0 0
    // 0 1 1 1 1, clamped at both ends; with two points just two ones are left.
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
  // PROT_NONE makes a read of the mapping a fault that ends the process, so the test passes only
  // if no byte was touched. MAP_NORESERVE keeps so large a mapping from reserving swap space.
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto r = dxf_import(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), size));
  // Unmapped before the assertions, as a failed one leaves the test early.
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
  // A bulge is the tangent of a quarter of the arc's sweep, positive when the arc runs
  // counter-clockwise from its vertex to the next. For q the sweep is 90°, so the radius is 10 /
  // √2 ≈ 7.07 and the centre lies 5 above the chord, at 5,5. For t the sweep is 270° and the
  // centre is on the other side, at 5,-5. A negative bulge runs clockwise, so its ends are
  // swapped.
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

// A file with a header (release and, when given, the code page) and one line per layer name.
std::string coded_file(std::string_view version, std::optional<std::string_view> code_page,
                       std::string_view layer) {
  std::string header = fmt::format("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n{}\n", version);
  if (code_page)
    header += fmt::format("9\n$DWGCODEPAGE\n3\n{}\n", *code_page);
  // The layer name goes in as raw bytes, in whatever encoding the case gives. A file without
  // curves is refused, so the layer is carried by a line from 0,0 to 1,0.
  return header + "0\nENDSEC\n" +
         entities_file(fmt::format("0\nLINE\n8\n{}\n10\n0\n20\n0\n11\n1\n21\n0\n", layer));
}

TEST(DxfImport, LayerNamesInTheCodePageTheHeaderDeclares) {
  struct Case {
    const char* name;
    const char* version;
    std::optional<std::string_view> code_page;
    std::string_view layer;
    std::string want;
  };
  // The byte F8 is ř in Windows-1250 and ø in Windows-1252, so one name under different headers
  // shows which page was used; a missing or unknown page falls back to 1252. An escape needs a
  // capital U and four hex digits, and works in both encodings; a lone surrogate becomes U+FFFD.
  // The Vietnamese name is two literals because a hex escape would take the "a" as one more digit.
  const std::vector<Case> cases = {
      {"Czech", "AC1015", "ANSI_1250", "K\xF8ivky", "Křivky"},
      {"no code page", "AC1015", std::nullopt, "K\xF8ivky", "Køivky"},
      {"Western", "AC1015", "ANSI_1252", "K\xF8ivky", "Køivky"},
      {"lower-case name", "AC1015", "ansi_1250", "K\xF8ivky", "Křivky"},
      {"bare number", "AC1015", "1250", "K\xF8ivky", "Křivky"},
      {"a page we do not know", "AC1015", "ANSI_932", "K\xF8ivky", "Køivky"},
      {"Cyrillic", "AC1015", "ANSI_1251", "\xCC\xEE\xF1\xEA\xE2\xE0", "Москва"},
      {"Greek", "AC1015", "ANSI_1253", "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
      {"Vietnamese", "AC1015", "ANSI_1258",
       "\xD0"
       "a",
       "Đa"},
      {"a byte the page leaves undefined", "AC1015", "ANSI_1250", "X\x81", "X\uFFFD"},
      {"UTF-8 from AC1021 whatever the page", "AC1021", "ANSI_1250", "Křivky", "Křivky"},
      {"an escape", "AC1015", std::nullopt, "K\\U+0159ivky", "Křivky"},
      {"an escape in UTF-8", "AC1021", std::nullopt, "\\U+017D\\u+0161", "Ž\\u+0161"},
      {"an escape of a surrogate", "AC1015", std::nullopt, "\\U+D800", "\uFFFD"},
      {"too short to be an escape", "AC1015", std::nullopt, "\\U+01", "\\U+01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = coded_file(c.version, c.code_page, c.layer);
    const auto r = dxf_import(bytes_of(file));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->drawing.layers, std::vector<std::string>{c.want});
  }
}

// The span walked from the first knot, as a spline was sampled before its span was halved for.
Vec2 walked_spline_point(const DxfSpline& s, double t) {
  const auto p = static_cast<std::size_t>(s.p);
  const std::size_t n = s.control.size();
  std::size_t j = p + 1;
  // Stops at the first knot above t, or at n, so k lies in p … n - 1. At the end of the range,
  // where t equals knots[n], k stays at n - 1, the last span. With knots that fall, the first such
  // knot counts even if later ones are below t again.
  while (j < n && t >= s.knots[j])
    ++j;
  const std::size_t k = j - 1;
  std::vector<std::array<double, 3>> d(p + 1);
  spline_span_points(s, k, d);
  // i runs downwards because d[i] needs d[i - 1] of the round before; upwards it would read a
  // value already replaced. k >= p and i >= r keep the unsigned indexes from wrapping.
  for (std::size_t r = 1; r <= p; ++r)
    for (std::size_t i = p; i >= r; --i) {
      const double a = s.knots[i + k - p], c = s.knots[i + 1 + k - r];
      // Equal knots would divide by zero; alpha 0 takes d[i - 1] unchanged instead.
      const double alpha = std::abs(c - a) < 1e-15 ? 0.0 : (t - a) / (c - a);
      for (std::size_t q = 0; q < 3; ++q)
        d[i][q] = alpha * d[i][q] + (1.0 - alpha) * d[i - 1][q];
    }
  return {d[p][0] / d[p][2], d[p][1] / d[p][2]};
}

TEST(DxfImport, SplineSamplesAreThoseOfTheWalkFromTheFirstKnot) {
  struct Case {
    const char* name;
    int degree;
    std::size_t control;
    // The knot after `previous` at index i.
    std::function<double(std::size_t i, double previous)> knot;
  };
  // These lists strain the search for the span: repeated knots leave spans of no length (i / 6 is
  // an integer division, so knots come in runs of six), and the last list is not sorted, so more
  // than one span can fit the same t.
  const std::vector<Case> cases = {
      {"clamped cubic with double knots", 3, 2000,
       [](std::size_t i, double prev) {
         return i < 4 ? 0.0 : i % 7 == 0 ? prev : prev + 0.25 * (1 + i % 3);
       }},
      {"linear, uniform", 1, 2000, [](std::size_t i, double) { return static_cast<double>(i); }},
      {"degree 5 with runs of equal knots", 5, 999,
       [](std::size_t i, double) { return static_cast<double>(i / 6); }},
      // No B-spline, but sampled all the same.
      {"knots that fall and rise", 3, 2000,
       [](std::size_t i, double) { return std::sin(0.37 * static_cast<double>(i)) * 100.0 + 0.1 * i; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec2> control;
    std::vector<double> weights, knots;
    for (std::size_t i = 0; i < c.control; ++i) {
      control.push_back({std::cos(0.01 * i) * i, std::sin(0.013 * i) * 40.0});
      weights.push_back(i % 5 == 0 ? 0.0 : 1.0 + 0.1 * (i % 4)); // zero counts as 1
    }
    double prev = 0.0;
    for (std::size_t i = 0; i < c.control + static_cast<std::size_t>(c.degree) + 1; ++i)
      knots.push_back(prev = c.knot(i, prev));
    const DxfSpline s{c.degree, knots, control, weights};
    const std::vector<Vec2> points = dxf_spline_points(s);
    ASSERT_EQ(points.size(), 8 * c.control + 1);
    const double t0 = knots[static_cast<std::size_t>(c.degree)], t1 = knots[c.control];
    std::size_t differ = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Has to give the sampler's t to the last bit: another grouping of these operations could
      // round differently, and the comparison below has no tolerance.
      const double t = static_cast<double>(i) * (t1 - t0) / static_cast<double>(8 * c.control) + t0;
      const Vec2 want = walked_spline_point(s, t);
      if (std::bit_cast<std::uint64_t>(points[i].x) != std::bit_cast<std::uint64_t>(want.x) ||
          std::bit_cast<std::uint64_t>(points[i].y) != std::bit_cast<std::uint64_t>(want.y))
        ++differ;
      // spline_point_at is compared on sorted knots only, at every 97th sample, so the list that
      // falls and rises is left out here.
      if (i % 97 == 0 && std::is_sorted(knots.begin(), knots.end())) {
        const Vec2 one = spline_point_at(s, t);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one.x), std::bit_cast<std::uint64_t>(want.x)) << i;
      }
    }
    EXPECT_EQ(differ, 0u);
  }
}

} // namespace
} // namespace kovra::sketch
