// SVG files read into drawings, as tables against what the files draw: curve counts of paths,
// basic shapes, arcs and smooth joins; path-data syntax; transforms, units and the view box;
// visibility and `use`; and hostile or broken files refused with their Czech texts.

#include <cstring>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-sketch/src/drawing/svg_import.hpp"

namespace kovra::sketch {
namespace {

constexpr double kMm = 25.4 / 96.0;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string svg(std::string_view body, std::string_view attributes = "") {
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" {}>{}</svg>)",
      attributes, body);
}

std::expected<ImportedDrawing, std::string> import(std::string_view text) {
  return svg_import(bytes_of(text));
}

// Lines, then the point count of each polyline, in curve order ("L L 33").
std::string summary(const ImportedDrawing& d) {
  std::string out;
  for (const DrawingCurve& c : d.curves) {
    if (!out.empty())
      out += ' ';
    if (std::holds_alternative<drawing::Line>(c.shape))
      out += 'L';
    else
      out += std::to_string(std::get<drawing::Polyline>(c.shape).points.size());
  }
  return out;
}

TEST(SvgImport, CurvesOfPathsAndShapes) {
  struct Case {
    const char* name;
    std::string body;
    std::string summary;
  };
  const Case cases[] = {
      {"MoveTo, three LineTo and Close: four lines", R"(<path d="M0 0 L10 0 L10 10 L0 10 Z"/>)", "L L L L"},
      {"drawn back to the start and closed: no fifth line", R"(<path d="M0 0 L10 0 L10 10 L0 10 L0 0 Z"/>)",
       "L L L L"},
      {"a zero-length line is kept", R"(<path d="M5 5 L5 5"/>)", "L"},
      {"a circle of four smooth cubics is one closed polyline of 33 points",
       R"(<circle cx="20" cy="20" r="10"/>)", "33"},
      {"an ellipse alike", R"(<ellipse cx="0" cy="0" rx="10" ry="4"/>)", "33"},
      {"a quadratic joining a cubic at 5 degrees continues it",
       R"(<path d="M0 0 C3 0 6 0 10 0 Q12.98858 0.26147 20 2"/>)", "17"},
      {"at 15 degrees a new polyline starts", R"(<path d="M0 0 C3 0 6 0 10 0 Q12.89778 0.77646 20 2"/>)",
       "9 9"},
      {"a smooth cubic (S) continues", R"(<path d="M0 0 C0 10 10 10 10 0 S20 -10 20 0"/>)", "17"},
      {"a straight segment ends the polyline", R"(<path d="M0 0 Q5 5 10 0 L20 0 Q25 5 30 0"/>)", "9 L 9"},
      {"a move ends it too", R"(<path d="M0 0 Q5 5 10 0 M10 0 Q15 -5 20 0"/>)", "9 9"},
      {"rect", R"(<rect x="1" y="2" width="40" height="20"/>)", "L L L L"},
      {"a rounded rect: four sides and four corner arcs", R"(<rect width="40" height="20" rx="5"/>)",
       "L 9 L 9 L 9 L 9"},
      {"a rect without size draws nothing, the line does", R"(<rect width="0" height="5"/><line x2="4"/>)",
       "L"},
      {"polyline and polygon", R"(<polyline points="0,0 10,0 10,10"/><polygon points="0 0 5 0 5 5"/>)",
       "L L L L L"},
      {"an arc of half a turn is two cubics", R"(<path d="M0 0 A5 5 0 0 1 10 0"/>)", "17"},
      {"hidden paths and display none draw nothing",
       R"(<path d="M0 0 L1 0" visibility="hidden"/><g style="display:none"><path d="M0 0 L1 0"/></g>
          <path d="M0 0 L1 1"/>)",
       "L"},
      {"visibility is inherited and a child may show itself again",
       R"(<g visibility="hidden"><path d="M0 0 L1 0"/><path d="M0 0 L2 0" style="visibility: visible"/></g>)",
       "L"},
      {"definitions, texts and images draw nothing; use draws its target",
       R"(<defs><path id="p" d="M0 0 L1 0 L1 1"/></defs><text>Ahoj</text>
          <image href="x.png" width="10" height="10"/><use href="#p"/><use xlink:href="#p" x="5"/>)",
       "L L L L"},
      {"a use of another file or of an unknown id is skipped",
       R"(<use href="other.svg#p"/><use href="#nic"/><path d="M0 0 L1 1"/>)", "L"},
      {"a symbol drawn through use", R"(<symbol id="s"><circle r="3"/></symbol><use href="#s"/>)", "33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = import(svg(c.body));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(summary(*d), c.summary);
    EXPECT_EQ(d->layers, std::vector<std::string>{"SVG"});
  }
}

TEST(SvgImport, AClosedCircleEndsOnItsFirstPointExactly) {
  auto d = import(svg(R"(<circle cx="20" cy="20" r="10"/>)"));
  ASSERT_TRUE(d);
  const auto& points = std::get<drawing::Polyline>(d->curves.at(0).shape).points;
  EXPECT_EQ(points.front(), points.back());
  EXPECT_NEAR(points.front().x, 30 * kMm, 1e-12);
  EXPECT_NEAR(points.front().y, -20 * kMm, 1e-12);
  for (const Vec2& p : points)
    EXPECT_NEAR(length(p - Vec2{20 * kMm, -20 * kMm}), 10 * kMm, 10 * kMm * 3e-4);
}

// Where the first line of the drawing starts and ends, in SVG pixels (y down).
struct Ends {
  double ax, ay, bx, by;
};

void expect_first_line(const ImportedDrawing& d, const Ends& e) {
  ASSERT_FALSE(d.curves.empty());
  const auto* l = std::get_if<drawing::Line>(&d.curves[0].shape);
  ASSERT_TRUE(l);
  EXPECT_NEAR(l->a.x, e.ax * kMm, 1e-6);
  EXPECT_NEAR(l->a.y, -e.ay * kMm, 1e-6);
  EXPECT_NEAR(l->b.x, e.bx * kMm, 1e-6);
  EXPECT_NEAR(l->b.y, -e.by * kMm, 1e-6);
}

TEST(SvgImport, PathDataTransformsUnitsAndTheViewBox) {
  struct Case {
    const char* name;
    std::string text;
    Ends ends;
  };
  const Case cases[] = {
      {"a sign separates numbers", svg(R"(<path d="M1-2L3-4"/>)"), {1, -2, 3, -4}},
      {"exponents", svg(R"(<path d="M1e1,0 L2E-1 .5e1"/>)"), {10, 0, 0.2, 5}},
      {"one point after another (.5.5)", svg(R"(<path d="M.5.5L1.5.5"/>)"), {0.5, 0.5, 1.5, 0.5}},
      {"numbers after a move are lines", svg(R"(<path d="M0 0 10 0 10 10"/>)"), {0, 0, 10, 0}},
      {"relative moves and their implicit lines", svg(R"(<path d="m1 1 2 0 0 2"/>)"), {1, 1, 3, 1}},
      {"horizontal and vertical, relative", svg(R"(<path d="M3 4 h10 v5"/>)"), {3, 4, 13, 4}},
      {"96 units are 25.4 mm and a larger y is lower", svg(R"(<path d="M0 0 L96 96"/>)"), {0, 0, 96, 96}},
      {"translate and scale",
       svg(R"~(<g transform="translate(10,20) scale(2)"><path d="M1 1 L2 1"/></g>)~"),
       {12, 22, 14, 22}},
      {"rotate about a point",
       svg(R"~(<path transform="rotate(90 10 10)" d="M10 0 L10 10"/>)~"),
       {20, 10, 10, 10}},
      {"matrix and skewX",
       svg(R"~(<g transform="matrix(1 0 0 1 5 5)"><path transform="skewX(45)" d="M0 0 L0 1"/></g>)~"),
       {5, 5, 6, 6}},
      {"a transform that does not read is left out",
       svg(R"~(<path transform="spin(3)" d="M0 0 L1 0"/>)~"),
       {0, 0, 1, 0}},
      {"millimetres of a view box",
       svg(R"(<path d="M0 0 L100 0"/>)", R"(width="100mm" height="50mm" viewBox="0 0 100 50")"),
       {0, 0, 100 * 96 / 25.4, 0}},
      {"a view box with an origin",
       svg(R"(<path d="M10 10 L20 10"/>)", R"(width="100" height="100" viewBox="10 10 100 100")"),
       {0, 0, 10, 0}},
      {"a wider viewport centres the view box",
       svg(R"(<path d="M0 0 L100 0"/>)", R"(width="200" height="100" viewBox="0 0 100 100")"),
       {50, 0, 150, 0}},
      {"preserveAspectRatio none stretches",
       svg(R"(<path d="M0 0 L100 100"/>)",
           R"(width="200" height="100" viewBox="0 0 100 100" preserveAspectRatio="none")"),
       {0, 0, 200, 100}},
      {"lengths of shapes take units",
       svg(R"(<line x1="1in" y1="0" x2="1in" y2="2.54cm"/>)"),
       {96, 0, 96, 96}},
      {"a fault ends the data, what came before stays",
       svg(R"(<path d="M0 0 L5 5 L7 x 9 9"/>)"),
       {0, 0, 5, 5}},
      {"a use moves its target",
       svg(R"(<defs><path id="p" d="M0 0 L1 0"/></defs><use href="#p" x="3" y="4"/>)"),
       {3, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = import(c.text);
    ASSERT_TRUE(d) << d.error();
    expect_first_line(*d, c.ends);
  }
}

TEST(SvgImport, GroupsKeepDocumentOrder) {
  auto d = import(svg(R"(<path d="M0 0 L1 0"/><g><path d="M0 0 L2 0"/><g><path d="M0 0 L3 0"/></g></g>
                         <path d="M0 0 L4 0"/>)"));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->curves.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(std::get<drawing::Line>(d->curves[i].shape).b.x, (i + 1.0) * kMm, 1e-9) << i;
}

TEST(SvgPathData, SegmentsOfTheCommands) {
  using K = SvgSegmentKind;
  struct Case {
    const char* data;
    std::vector<K> kinds;
    SvgPoint last; // the end of the last drawn segment
  };
  const Case cases[] = {
      {"M1-2", {K::Move}, {1, -2}},
      {"M0 0 a1 1 0 01 5 5", {K::Move, K::Cubic, K::Cubic}, {5, 5}},
      {"M0 0 A10 10 0 1 0 0 20", {K::Move, K::Cubic, K::Cubic}, {0, 20}},
      {"M0 0 A10 10 0 1 1 10 10", {K::Move, K::Cubic, K::Cubic, K::Cubic}, {10, 10}},
      {"M0 0 A0 5 0 0 1 3 3", {K::Move, K::Line}, {3, 3}},
      {"M0 0 Q1 1 2 0 T4 0", {K::Move, K::Quad, K::Quad}, {4, 0}},
      {"M0 0 L1 1 2 2 3 3", {K::Move, K::Line, K::Line, K::Line}, {3, 3}},
      {"M0 0 L1 1 Z L2 2", {K::Move, K::Line, K::Close, K::Line}, {2, 2}},
      {"M0 0 L1 1 Z 5 5", {K::Move, K::Line, K::Close}, {1, 1}},
      {"L1 1", {}, {0, 0}},
      {"M0 0 X1 1", {K::Move}, {0, 0}},
      {"", {}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<SvgSegment> out;
    std::size_t budget = 100;
    EXPECT_TRUE(svg_path_data(c.data, out, budget));
    std::vector<K> kinds;
    for (const SvgSegment& s : out)
      kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(budget, 100 - out.size());
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
      if (it->kind == K::Close)
        continue;
      const int end = it->kind == K::Cubic ? 2 : it->kind == K::Quad ? 1 : 0;
      EXPECT_NEAR(it->p[end].x, c.last.x, 1e-5);
      EXPECT_NEAR(it->p[end].y, c.last.y, 1e-5);
      break;
    }
  }
}

TEST(SvgPathData, TheSegmentBudgetStopsTheData) {
  std::vector<SvgSegment> out;
  std::size_t budget = 3;
  EXPECT_FALSE(svg_path_data("M0 0 L1 1 L2 2 L3 3", out, budget));
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(budget, 0u);
}

std::string nested_groups(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i)
    s += "<g>";
  s += R"(<path d="M0 0 L1 0"/>)";
  for (std::size_t i = 0; i < depth; ++i)
    s += "</g>";
  return s;
}

std::string use_chain(std::size_t links) {
  std::string s = R"(<defs><path id="u0" d="M0 0 L1 0"/>)";
  for (std::size_t i = 1; i <= links; ++i)
    s += fmt::format(R"(<g id="u{}"><use href="#u{}"/></g>)", i, i - 1);
  return s + fmt::format(R"(</defs><use href="#u{}"/>)", links);
}

TEST(SvgImport, BrokenAndHostileFilesAreRefusedInCzech) {
  std::string many_elements = "<svg>";
  for (std::size_t i = 0; i < kSvgMaxElements; ++i)
    many_elements += "<g/>";
  many_elements += "</svg>";
  std::string long_path = R"(<svg><path d="M0 0)";
  for (int i = 0; i < 3'000'000 / 2; ++i)
    long_path += " L1 1 L0 0";
  long_path += R"("/></svg>)";
  // Smooth cubics run on as one polyline of 8 points each: more points than a sketch holds.
  std::string smooth = R"(<svg><path d="M0 0)";
  for (int i = 0; i < 130'000; ++i)
    smooth += fmt::format(" C{} 0 {} 0 {} 0", 3 * i + 1, 3 * i + 2, 3 * i + 3);
  smooth += R"("/></svg>)";
  const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE svg [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol9 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
]>
<svg xmlns="http://www.w3.org/2000/svg"><text>&lol9;</text></svg>)";
  // Every level draws the level below ten times: 10^8 paths if expanded, 8 uses deep.
  std::string tenfold = R"(<defs><path id="d0" d="M0 0 L1 0"/>)";
  for (int i = 1; i <= 8; ++i) {
    tenfold += fmt::format(R"(<g id="d{}">)", i);
    for (int k = 0; k < 10; ++k)
      tenfold += fmt::format(R"(<use href="#d{}"/>)", i - 1);
    tenfold += "</g>";
  }
  tenfold += "</defs><use href=\"#d8\"/>";

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "SVG: dokument neobsahuje žádný prvek (bajt 0)"},
      {"a PNG renamed", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "SVG: "},
      {"malformed XML", "<svg><path d='M0 0 L1 1'></svg>", "SVG: konec prvku neodpovídá jeho začátku (bajt"},
      {"not an SVG", "<html><body/></html>", kSvgNotSvg},
      {"only text", svg("<text>Ahoj</text>"), kSvgNoPaths},
      {"a lone hidden path", svg(R"(<path d="M0 0 L1 0" visibility="hidden"/>)"), kSvgNoPaths},
      {"the billion laughs are not expanded", laughs, kSvgNoPaths},
      {"a use of itself", svg(R"(<g id="a"><use href="#a"/></g>)"), kSvgUseCycle},
      {"a cycle of two",
       svg(R"(<defs><g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g></defs><use href="#a"/>)"),
       kSvgUseCycle},
      {"use 17 deep", svg(use_chain(17)), kSvgUseTooDeep},
      {"exponential use", svg(tenfold), kSvgTooManyElements},
      {"3 million segments", long_path, kSvgTooManyElements},
      {"a million elements and one more", many_elements, kSvgTooManyElements},
      {"a curve longer than a sketch", smooth,
       "SVG: výkres je pro náčrt příliš velký (prvků náčrtu: 1040002, nejvýše 1000000)"},
      {"nesting beyond 256", svg(nested_groups(300)), kSvgTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = import(c.text);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().starts_with(c.error)) << d.error();
  }
  // Within the bounds the same shapes read.
  EXPECT_TRUE(import(svg(use_chain(15))));
  EXPECT_TRUE(import(svg(nested_groups(200))));

  std::vector<std::uint8_t> huge(kSvgMaxFileBytes + 1, ' ');
  auto d = svg_import(huge);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), kSvgTooLarge);
}

TEST(SvgTransformList, ReadsAndRefuses) {
  EXPECT_EQ(svg_transform_list(""), kSvgIdentity);
  EXPECT_EQ(svg_transform_list("translate(1 2),scale(3)"), (SvgTransform{3, 0, 0, 3, 1, 2}));
  EXPECT_FALSE(svg_transform_list("translate(1"));
  EXPECT_FALSE(svg_transform_list("rotate(1 2)"));
  EXPECT_FALSE(svg_transform_list("matrix(1 0 0 1)"));
}

} // namespace
} // namespace kovra::sketch
