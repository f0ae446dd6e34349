// The pipe step through a real design: sections swept along a straight 100 mm sketch line on the
// XZ plane (up the z axis), along a quarter circle and along a box edge, against the volumes of
// prisms, tubes and (Pappus) bent tubes; the wall and distance limits.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-eval/src/steps/pipe.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::Design;
using test::kPi;
using test::volume_of;

// An equilateral triangle of side s has the area √3/4 · s², its centre lies s/√3 from a corner and
// s/(2√3) from a side. The expected sizes and limits below come from these.
const double kSqrt3 = std::sqrt(3.0);

// A line from (0, 0) to (0, 100) on the XZ plane: up the z axis.
doc::StepId up_the_z_axis(Design& d) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {0, 0}, {0, 100}));
  return d.add(test::sketch_record(data, doc::OriginPlane::xz));
}

// Size is the full width of the section: the diameter of a circle or the side of a square or
// triangle, so "10" means a circle of radius 5. Wall, distance, operation and targets are set by
// the caller where a test needs them.
doc::Pipe pipe(doc::PathRef path, doc::PipeSection section, std::string size) {
  doc::Pipe p;
  p.path = std::move(path);
  p.section = section;
  p.size = std::move(size);
  return p;
}

// Names the sketch without picking curves in it. The sketches used here draw a single curve, so
// the path is not in doubt.
doc::PathRef sketch_path(doc::StepId sketch) {
  return doc::PathSketch{doc::StepRef{sketch}, {}};
}

TEST(Pipe, SectionsAlongAStraightPath) {
  struct Case {
    const char* what;
    doc::PipeSection section;
    bool hollow;
    const char* thickness;
    const char* distance;
    double volume;
  };
  // A wall grows inwards from the outer size: circle radius 5 with wall 2 leaves a bore of radius
  // 3, and a square of side 10 with wall 1 an inner side of 8. Distance is a fraction of the path,
  // so 0.5 sweeps 50 mm. The value just above 1 must pass, as rounding in an expression can
  // produce it.
  const Case cases[] = {
      {"circle of size 10", doc::PipeSection::circle, false, "0", "1", 25 * kPi * 100},
      {"hollow circle, wall 2", doc::PipeSection::circle, true, "2", "1", kPi * (25 - 9) * 100},
      {"circle over half the path", doc::PipeSection::circle, false, "0", "0.5", 25 * kPi * 50},
      {"a hair above 1 is the whole path", doc::PipeSection::circle, false, "0", "1 + 1e-10", 25 * kPi * 100},
      {"square of side 10", doc::PipeSection::square, false, "0", "1", 100 * 100},
      {"hollow square, wall 1", doc::PipeSection::square, true, "1", "1", (100 - 64) * 100},
      {"triangle of side 10", doc::PipeSection::triangle, false, "0", "1", kSqrt3 / 4 * 100 * 100},
      // The inner triangle's side is 10 − 2√3: the wall is 1 thick all round.
      {"hollow triangle, wall 1", doc::PipeSection::triangle, true, "1", "1",
       kSqrt3 / 4 * (100 - std::pow(10 - 2 * kSqrt3, 2)) * 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    doc::Pipe p = pipe(sketch_path(up_the_z_axis(d)), c.section, "10");
    p.hollow = c.hollow;
    p.thickness = c.thickness;
    p.distance = c.distance;
    const doc::StepId id = d.add(p);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    // The ratio makes the tolerance relative, so small and large sections are held to the same
    // accuracy.
    EXPECT_NEAR(volume_of(*body) / c.volume, 1.0, 1e-6);
  }
}

// A circle or square would look the same with u and v exchanged, so the triangle is used for both
// paths.
TEST(Pipe, SectionPlaneFollowsTheStartTangent) {
  // Up the z axis the section's u runs along x and v along y; along the x axis u runs along y
  // and v along z. The triangle's corner points along +v, so the box tells u from v.
  const double r = 10 / kSqrt3;
  Design d;
  const doc::StepId up = d.add(pipe(sketch_path(up_the_z_axis(d)), doc::PipeSection::triangle, "10"));
  sketch::SketchData along_x;
  EXPECT_TRUE(sketch::sketch_add_line_points(along_x, {0, 0}, {100, 0}));
  const doc::StepId x = d.add(test::sketch_record(along_x));
  const doc::StepId side = d.add(pipe(sketch_path(x), doc::PipeSection::triangle, "10"));
  ASSERT_EQ(d.status(up).kind, doc::StepStatus::Kind::Done) << d.said(up);
  ASSERT_EQ(d.status(side).kind, doc::StepStatus::Kind::Done) << d.said(side);
  // The section is centred on the path: the corner is at r = 10/√3 ≈ 5.77 and the opposite side at
  // −r/2 ≈ −2.89, while the width along u is −5 to 5.
  test::expect_box_near(box_of(*d.body({up, 0})), {-5, -r / 2, 0, 5, r, 100}, 1e-6);
  test::expect_box_near(box_of(*d.body({side, 0})), {0, -5, -r / 2, 100, 5, r}, 1e-6);
}

TEST(Pipe, CurvedPathAndModelEdges) {
  {
    SCOPED_TRACE("a quarter circle of radius 50: the bent tube of Pappus");
    Design d;
    sketch::SketchData arc;
    // The last point gives just the direction of the arc's end. The radius of 50 comes from the
    // start point, so the arc ends at (0, 50).
    EXPECT_TRUE(sketch::sketch_add_center_arc(arc, {0, 0}, {50, 0}, {0, 1}));
    const doc::StepId sk = d.add(test::sketch_record(arc));
    doc::Pipe p = pipe(sketch_path(sk), doc::PipeSection::circle, "10");
    p.hollow = true;
    p.thickness = "2";
    const doc::StepId id = d.add(p);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    // Ring area π(25 − 9) = 16π times the length of the centre line, π/2 · 50.
    EXPECT_NEAR(volume_of(*d.body({id, 0})) / (kPi * 16 * kPi / 2 * 50), 1.0, 1e-4);
  }
  {
    SCOPED_TRACE("along an edge of a box, cut from it");
    Design d;
    const doc::StepId box = d.add(test::box_primitive("100", "20", "20"));
    const doc::CBody* body = d.body({box, 0});
    ASSERT_NE(body, nullptr);
    const std::size_t edge = test::edge_between(*body, {0, 0, 0}, {100, 0, 0});
    // The path is an edge taken by name from the body. The name is copied into the pipe before the
    // step is added, since adding it replaces the body.
    doc::Pipe p = pipe(
        std::vector<doc::TopoRef>{{doc::BodyId{box, 0}, body->elements->edges.at(edge).name, std::nullopt}},
        doc::PipeSection::circle, "10");
    p.operation = doc::Operation::cut;
    p.targets = {doc::BodyId{box, 0}};
    const doc::StepId id = d.add(p);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    // The cut changes the box under its own key and leaves no separate pipe body.
    ASSERT_EQ(d.body_count(), 1u);
    // A quarter of the tube lies inside the box.
    EXPECT_NEAR(volume_of(*d.body({box, 0})) / (40000 - 25 * kPi * 100 / 4), 1.0, 1e-6);
  }
}

// Pairs values just inside and just outside each limit, so that a moved limit or a changed
// comparison fails here.
TEST(Pipe, Refusals) {
  // Half the section means the distance from its centre to the nearest side. That is 5 for the
  // circle, but 10/(2√3) ≈ 2.887 for the triangle, so wall 2.8 is accepted and 2.9 refused.
  const char* const wall = "chyba: tloušťka stěny musí být kladná a menší než polovina průřezu";
  // Zero itself is refused, as a pipe of no length has no volume. At the upper end 1.001 is too
  // much, although a rounding error above 1 is let through.
  const char* const distance = "chyba: vzdálenost podél cesty musí být v rozsahu 0 až 1";
  struct Case {
    const char* what;
    doc::PipeSection section;
    const char* size;
    bool hollow;
    const char* thickness;
    const char* distance;
    doc::Operation operation;
    const char* said; // none: accepted
  };
  const Case cases[] = {
      {"size 0", doc::PipeSection::circle, "0", false, "0", "1", doc::Operation::new_body,
       "chyba: velikost průřezu musí být kladná"},
      {"circle wall 4.999", doc::PipeSection::circle, "10", true, "4.999", "1", doc::Operation::new_body,
       nullptr},
      {"circle wall 5", doc::PipeSection::circle, "10", true, "5", "1", doc::Operation::new_body, wall},
      {"circle wall 0", doc::PipeSection::circle, "10", true, "0", "1", doc::Operation::new_body, wall},
      {"triangle wall 2.8", doc::PipeSection::triangle, "10", true, "2.8", "1", doc::Operation::new_body,
       nullptr},
      {"triangle wall 2.9", doc::PipeSection::triangle, "10", true, "2.9", "1", doc::Operation::new_body,
       wall},
      {"distance 0", doc::PipeSection::circle, "10", false, "0", "0", doc::Operation::new_body, distance},
      {"distance 1.001", doc::PipeSection::circle, "10", false, "0", "1.001", doc::Operation::new_body,
       distance},
      {"cut without targets", doc::PipeSection::circle, "10", false, "0", "1", doc::Operation::cut,
       "chyba: operace potřebuje cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    doc::Pipe p = pipe(sketch_path(up_the_z_axis(d)), c.section, c.size);
    p.hollow = c.hollow;
    p.thickness = c.thickness;
    p.distance = c.distance;
    p.operation = c.operation;
    const doc::StepId id = d.add(p);
    if (c.said) {
      EXPECT_EQ(d.said(id), c.said);
      // A refused pipe leaves no partial body behind, and the sketch it uses makes none, so the
      // design is empty.
      EXPECT_EQ(d.body_count(), 0u);
    } else {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      EXPECT_EQ(d.body_count(), 1u);
    }
  }
}

// A full pipe may still carry a wall text that is no longer valid. It must not stop the step while
// hollow is off.
TEST(Pipe, WallOfAFullPipeIsNotRead) {
  // The document refuses unknown names up front, so the step is run by itself here.
  sketch::SketchData line;
  EXPECT_TRUE(sketch::sketch_add_line_points(line, {0, 0}, {0, 100}));
  // The id 1 is chosen by hand and has to match the output and the input step registered below.
  doc::Pipe p = pipe(sketch_path(1), doc::PipeSection::circle, "10");
  // An unknown name, which cannot be evaluated, so any attempt to read the thickness shows up as
  // an error.
  p.thickness = "tloustka";
  test::StepUnderTest step{doc::StepKind{p}};
  // Stands in for an evaluated sketch step, so the pipe finds its path without a document.
  step.outputs[1] = test::sketch_output(line, doc::OriginPlane::xz);
  doc::EvalContext ctx = step.ctx();
  ctx.input_steps = {1};
  auto full = eval_pipe_step(0.05, ctx, p);
  ASSERT_TRUE(full.has_value()) << full.error();
  ASSERT_EQ((*full)->bodies.size(), 1u);
  p.hollow = true;
  // The same pipe and context with hollow switched on now need the wall, and the unknown name
  // makes the step fail. This shows that the success above came from not reading it.
  EXPECT_FALSE(eval_pipe_step(0.05, ctx, p).has_value());
}

} // namespace
} // namespace kovra::eval
