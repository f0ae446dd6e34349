// The loft step through a real design: squares of side 20 at z = 0 and side 10 at z = 30 make the
// frustum of 30/3·(400 + 100 + 200) = 7000 mm³; a point at z = 30 instead of the small square
// makes the pyramid 4000 mm³. Faces, points, end directions, a centre line and the refusals.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::Design;
using test::volume_of;

constexpr double kFrustum = 7000;
constexpr double kPyramid = 4000;

sketch::SketchData squares(std::initializer_list<double> sides) {
  sketch::SketchData d;
  double shift = 0;
  for (const double side : sides) {
    EXPECT_TRUE(
        sketch::sketch_add_rect_lines(d, {shift - side / 2, -side / 2}, {shift + side / 2, side / 2}));
    shift += 100;
  }
  return d;
}

doc::Sketch sketch_at_height(const sketch::SketchData& data, double z) {
  doc::Sketch s = test::sketch_record(data);
  s.plane = doc::PlaneExplicit{{"0", "0", std::to_string(z)}, {"0", "0", "1"}};
  return s;
}

doc::LoftSection sketch_section(doc::StepId sketch) {
  return doc::LoftSectionSketch{doc::StepRef{sketch}, {}};
}

doc::LoftSection point_section(double x, double y, double z) {
  return doc::PointRef{doc::ExprVec3{std::to_string(x), std::to_string(y), std::to_string(z)}};
}

doc::LoftEnd direction(std::string weight) {
  return doc::LoftEndDirection{doc::ExprText{std::move(weight)}};
}

doc::TopoRef face_of(const doc::CBody& body, std::size_t index) {
  return doc::TopoRef{body.key, body.elements->faces.at(index).name, std::nullopt};
}

// Side faces named after the sketch curves they come from.
std::size_t sides_named_from_sketch(const doc::CBody& body) {
  std::size_t n = 0;
  for (const doc::NamedElem& e : body.elements->faces)
    if (const auto* f = std::get_if<doc::FaceName>(&e.name); f && f->role == "side" && !f->from.empty())
      ++n;
  return n;
}

doc::PathRef straight_centerline(doc::StepId sketch) {
  return doc::PathSketch{doc::StepRef{sketch}, {}};
}

// The two squares and a vertical line on the XZ plane from z = 0 to z = 30 for a centre line.
struct Squares {
  Design d;
  doc::StepId big = d.add(sketch_at_height(squares({20}), 0));
  doc::StepId small = d.add(sketch_at_height(squares({10}), 30));
  doc::StepId line = [this] {
    sketch::SketchData data;
    EXPECT_TRUE(sketch::sketch_add_line_points(data, {0, 0}, {0, 30}));
    return d.add(test::sketch_record(data, doc::OriginPlane::xz));
  }();

  doc::StepId loft(std::vector<doc::LoftSection> sections, doc::LoftEnd start = doc::LoftEndFree{},
                   doc::LoftEnd end = doc::LoftEndFree{}, bool centerline = false, bool closed = false) {
    doc::Loft l;
    l.sections = std::move(sections);
    l.start = std::move(start);
    l.end = std::move(end);
    if (centerline)
      l.centerline = straight_centerline(line);
    l.closed = closed;
    return d.add(l);
  }
};

TEST(Loft, SectionsOfEveryKindGiveTheClosedFormVolume) {
  enum Section { big, middle, small, apex_above, apex_below };
  struct Case {
    const char* what;
    Section first, second;
    double volume;
  };
  const Case cases[] = {
      {"two sketch squares", big, small, kFrustum},
      {"square up to a point", big, apex_above, kPyramid},
      {"point down to a square", apex_below, big, kPyramid},
      {"through a middle square", big, middle, kFrustum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Squares s;
    const auto section = [&](Section which) {
      switch (which) {
      case big:
        return sketch_section(s.big);
      case small:
        return sketch_section(s.small);
      case middle:
        return sketch_section(s.d.add(sketch_at_height(squares({15}), 15)));
      case apex_above:
        return point_section(0, 0, 30);
      default:
        return point_section(0, 0, -30);
      }
    };
    std::vector<doc::LoftSection> sections{section(c.first), section(c.second)};
    // The square of side 15 half way: the sides stay straight, so the volume stays the frustum's.
    if (c.second == middle)
      sections.push_back(sketch_section(s.small));
    const doc::StepId id = s.loft(std::move(sections));
    ASSERT_EQ(s.d.status(id).kind, doc::StepStatus::Kind::Done) << s.d.said(id);
    const doc::CBody* body = s.d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(volume_of(*body) / c.volume, 1.0, 1e-6);
    EXPECT_EQ(sides_named_from_sketch(*body), 4u);
  }
  {
    SCOPED_TRACE("points at both ends");
    // A smooth loft bulges through the square: more than the two pyramids, less than the prism.
    Squares s;
    const doc::StepId id = s.loft({point_section(0, 0, -30), sketch_section(s.big), point_section(0, 0, 30)});
    ASSERT_EQ(s.d.status(id).kind, doc::StepStatus::Kind::Done) << s.d.said(id);
    const double v = volume_of(*s.d.body({id, 0}));
    EXPECT_GT(v, 2 * kPyramid);
    EXPECT_LT(v, 400 * 60);
  }
}

TEST(Loft, FaceSectionUsesOnlyTheOuterBoundary) {
  // A 20 × 20 plate below z = 0 with a hole of radius 3 through it: its top face has a hole, the
  // loft from it up to the small square is still the full frustum.
  Design d;
  const doc::StepId plate =
      d.add(test::box_primitive("20", "20", "10", doc::OriginPlane::xy, {"-10", "-10", "-10"}));
  doc::Primitive cyl;
  cyl.shape = doc::PrimCylinder{"6", "10"}; // diameter, height
  cyl.plane = doc::OriginPlane::xy;
  cyl.offset = {"0", "0", "-10"};
  cyl.operation = doc::Operation::cut;
  cyl.targets = {doc::BodyId{plate, 0}};
  const doc::StepId hole = d.add(cyl);
  ASSERT_EQ(d.status(hole).kind, doc::StepStatus::Kind::Done) << d.said(hole);
  const doc::CBody* holed = d.body({plate, 0});
  ASSERT_NE(holed, nullptr);
  ASSERT_NEAR(volume_of(*holed), 4000 - 90 * test::kPi, 1e-6);
  const doc::TopoRef top = face_of(*holed, test::face_at(*holed, {0, 0, 0}));

  const doc::StepId small = d.add(sketch_at_height(squares({10}), 30));
  doc::Loft l;
  l.sections = {top, sketch_section(small)};
  l.operation = doc::Operation::join;
  l.targets = {doc::BodyId{plate, 0}};
  const doc::StepId id = d.add(l);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  ASSERT_EQ(d.body_count(), 1u);
  EXPECT_NEAR(volume_of(*d.body({plate, 0})) / (4000 - 90 * test::kPi + kFrustum), 1.0, 1e-6);
  // The first section is no sketch: the loft's sides are not named after the later one.
  EXPECT_EQ(sides_named_from_sketch(*d.body({plate, 0})), 0u);
}

TEST(Loft, EndDirectionsAndCentreLine) {
  {
    SCOPED_TRACE("directions at both ends bulge the sides but keep the ends");
    Squares s;
    const doc::StepId id =
        s.loft({sketch_section(s.big), sketch_section(s.small)}, direction("1"), direction("1"));
    ASSERT_EQ(s.d.status(id).kind, doc::StepStatus::Kind::Done) << s.d.said(id);
    const doc::CBody* body = s.d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_GT(volume_of(*body), kFrustum * 1.01);
    const auto box = box_of(*body);
    EXPECT_NEAR(box[2], 0, 1e-6);
    EXPECT_NEAR(box[5], 30, 1e-6);
  }
  {
    SCOPED_TRACE("a direction at a point end is dropped without a word");
    Squares s;
    const doc::StepId id =
        s.loft({sketch_section(s.big), point_section(0, 0, 30)}, doc::LoftEndFree{}, direction("2"));
    ASSERT_EQ(s.d.status(id).kind, doc::StepStatus::Kind::Done) << s.d.said(id);
    EXPECT_NEAR(volume_of(*s.d.body({id, 0})) / kPyramid, 1.0, 1e-6);
  }
  {
    SCOPED_TRACE("along a straight centre line: the frustum; a direction there is a warning");
    Squares s;
    const doc::StepId plain = s.loft({sketch_section(s.big), sketch_section(s.small)}, doc::LoftEndFree{},
                                     doc::LoftEndFree{}, true);
    ASSERT_EQ(s.d.status(plain).kind, doc::StepStatus::Kind::Done) << s.d.said(plain);
    EXPECT_NEAR(volume_of(*s.d.body({plain, 0})) / kFrustum, 1.0, 1e-3);

    const doc::StepId warned =
        s.loft({sketch_section(s.big), sketch_section(s.small)}, direction("1"), doc::LoftEndFree{}, true);
    EXPECT_EQ(s.d.said(warned), "varování: podmínka směru se u středové čáry nepoužívá");
    const doc::CBody* body = s.d.body({warned, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(volume_of(*body) / kFrustum, 1.0, 1e-3);
  }
}

TEST(Loft, ClosedLoftThroughThreeSections) {
  // Three squares of side 10 on planes through the x axis at 0°, 120° and 240°, centred 30 mm
  // out (each plane's x direction is the world x axis, its y direction points away from the
  // axis): the ring runs through all of them and back to the first.
  Design d;
  std::vector<doc::LoftSection> sections;
  sketch::SketchData square;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(square, {-5, 25}, {5, 35}));
  for (const double deg : {0.0, 120.0, 240.0}) {
    const double a = deg * test::kPi / 180;
    doc::Sketch sk = test::sketch_record(square);
    sk.plane =
        doc::PlaneExplicit{{"0", "0", "0"}, {"0", std::to_string(-std::sin(a)), std::to_string(std::cos(a))}};
    sections.push_back(sketch_section(d.add(sk)));
  }
  doc::Loft l;
  l.sections = sections;
  l.start = direction("1");
  l.closed = true;
  const doc::StepId ring = d.add(l);
  EXPECT_EQ(d.said(ring), "varování: uzavřené šablonování nemá konce, podmínka směru se nepoužívá");
  const doc::CBody* closed_body = d.body({ring, 0});
  ASSERT_NE(closed_body, nullptr);
  // Between the triangle of chords (perimeter 3·30·√3) and the circle of radius 35 as the path
  // of the 100 mm² section.
  const double ring_volume = volume_of(*closed_body);
  EXPECT_GT(ring_volume, 100 * 90 * std::sqrt(3.0) * 0.95);
  EXPECT_LT(ring_volume, 100 * 2 * test::kPi * 35);
}

TEST(Loft, Refusals) {
  Squares s;
  const doc::StepId two_regions = s.d.add(sketch_at_height(squares({10, 10}), 60));
  const doc::StepId box = s.d.add(test::box_primitive("1", "1", "1"));
  struct Case {
    const char* what;
    std::vector<doc::LoftSection> sections;
    doc::LoftEnd start;
    bool centerline;
    bool closed;
    const char* said;
  };
  const Case cases[] = {
      {"one section",
       {sketch_section(s.big)},
       doc::LoftEndFree{},
       false,
       false,
       "chyba: šablonování potřebuje aspoň 2 profily"},
      {"a sketch of two regions as the third section",
       {sketch_section(s.big), sketch_section(s.small), sketch_section(two_regions)},
       doc::LoftEndFree{},
       false,
       false,
       "chyba: řez 3 musí být jedna oblast náčrtu (má 2)"},
      {"a point in the middle",
       {sketch_section(s.big), point_section(0, 0, 15), sketch_section(s.small)},
       doc::LoftEndFree{},
       false,
       false,
       "chyba: bod může být jen první nebo poslední řez"},
      {"weight 0, though the point end would drop it",
       {point_section(0, 0, -30), sketch_section(s.big)},
       direction("0"),
       false,
       false,
       "chyba: váha podmínky směru musí být kladná"},
      {"closed with two sections",
       {sketch_section(s.big), sketch_section(s.small)},
       doc::LoftEndFree{},
       false,
       true,
       "chyba: uzavřené šablonování potřebuje aspoň 3 profily"},
      {"closed with two sections along a centre line",
       {sketch_section(s.big), sketch_section(s.small)},
       doc::LoftEndFree{},
       true,
       true,
       "chyba: uzavřené šablonování potřebuje aspoň 3 profily"},
      {"a face of a mesh-free box that names nothing",
       {doc::TopoRef{doc::BodyId{box, 0}, doc::FaceName{}, std::nullopt}, sketch_section(s.small)},
       doc::LoftEndFree{},
       false,
       false,
       nullptr},
  };
  const std::size_t bodies = s.d.body_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = s.loft(c.sections, c.start, doc::LoftEndFree{}, c.centerline, c.closed);
    if (c.said)
      EXPECT_EQ(s.d.said(id), c.said);
    else
      EXPECT_EQ(s.d.status(id).kind, doc::StepStatus::Kind::Error);
  }
  EXPECT_EQ(s.d.body_count(), bodies);
}

} // namespace
} // namespace kovra::eval
