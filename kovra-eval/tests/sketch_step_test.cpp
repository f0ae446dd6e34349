// The sketch step with the real solver, profile extraction and fonts.

#include "kovra-eval/src/steps/sketch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/fingerprint.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::eval {
namespace {

using sketch::SketchData;
using sketch::Vec2;

// The drawing goes in as a JSON tree, so reading it back is part of each evaluation.
doc::Sketch sketch_step(const SketchData& data, doc::OriginPlane plane = doc::OriginPlane::xy) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{plane};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

struct Evaluated {
  StepOutcome outcome;
  std::vector<std::string> warnings;
  // Valid just for an outcome that succeeded: it dereferences the outcome unchecked, so tests
  // assert has_value first.
  [[nodiscard]] const CSketch& sketch() const { return *step_output_sketch(**outcome); }
};

// Runs the step through the table of built-in routines, so the choice of routine by step kind is
// exercised too. The result is kept with the warnings, whether the step succeeded or not.
Evaluated evaluate(const doc::Sketch& step) {
  test::StepUnderTest s{doc::StepKind{step}};
  const doc::EvalContext ctx = s.ctx();
  Evaluated e{evaluate_step(builtin_step_routines(), StepEnv{}, ctx), {}};
  // The context gathers the warnings while the step runs, so they can be copied out just after it.
  e.warnings = ctx.warnings;
  if (e.outcome) {
    EXPECT_NE(step_output_sketch(**e.outcome), nullptr);
  }
  return e;
}

// A sketch whose data was never set is not an error: it evaluates to a result with a plane and no
// geometry.
TEST(SketchStep, NullDataGivesAnEmptySketchInTheResolvedPlane) {
  doc::Sketch step;
  step.plane = doc::PlaneRef{doc::OriginPlane::xz};
  const Evaluated e = evaluate(step);
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  EXPECT_TRUE((*e.outcome)->bodies.empty());
  const CSketch& sk = e.sketch();
  // Three triples: the origin, the normal −y and the sketch's x direction along world x.
  EXPECT_EQ(sk.plane, (std::array<double, 9>{0, 0, 0, 0, -1, 0, 1, 0, 0}));
  EXPECT_TRUE(sk.profiles.empty());
  EXPECT_TRUE(sk.curves.empty());
  EXPECT_TRUE(sk.segs.empty());
  EXPECT_TRUE(sk.lines.empty());
  EXPECT_TRUE(e.warnings.empty());
}

TEST(SketchStep, BadDataIsRefused) {
  doc::Sketch step;
  step.plane = doc::PlaneRef{doc::OriginPlane::xy};
  // The data is valid JSON but a bare string, not the object that a drawing is stored as.
  step.data = doc::SketchJson(nlohmann::json("náčrt"));
  const Evaluated e = evaluate(step);
  ASSERT_FALSE(e.outcome.has_value());
  // Just the start of the message is fixed here; what follows it is the reason for the refusal.
  EXPECT_TRUE(e.outcome.error().starts_with("špatná data náčrtu: ")) << e.outcome.error();
}

// Between the limits of 32 and 512 the counts fit the fewest chords that stray at most 0.01 from
// the circle. At radius 10, 71 chords stray about 0.0098 and 70 would stray 0.0101. Radius 1 would
// need 23 and gets 32; radius 1000 would need 703 and gets 512. Infinity and NaN must fall back to
// 32 instead of reaching a conversion to an integer.
TEST(SketchStep, CircleSegmentCounts) {
  const std::pair<double, std::size_t> table[] = {
      {0.005, 32}, {0.01, 32}, {1, 32},        {10, 71},  {100, 223},
      {1000, 512}, {1e6, 512}, {INFINITY, 32}, {NAN, 32},
  };
  for (const auto& [r, n] : table)
    EXPECT_EQ(sketch_circle_segments(r), n) << "r = " << r;
}

TEST(SketchStep, DisplayPolylinesOfCirclesAndArcs) {
  SketchData d;
  // The two circles take the lower and upper limits of the segment count, 32 and 512.
  ASSERT_TRUE(sketch::sketch_add_circle(d, {0, 0}, 0.005));
  ASSERT_TRUE(sketch::sketch_add_circle(d, {0, 0}, 1000));
  // The end point is 15 from the centre while the start is 10 from it. It gives a direction only,
  // so the arc ends at (5, 15), as checked below.
  const auto quarter = sketch::sketch_add_center_arc(d, {5, 5}, {15, 5}, {5, 20});
  ASSERT_TRUE(quarter);
  // Start and end at one point: a full turn.
  const auto c = sketch::sketch_add_point(d, {50, 0});
  const auto a = sketch::sketch_add_point(d, {60, 0});
  ASSERT_TRUE(c && a);
  // Start and end share one point id, so the swept angle could be read as 0 or as 360°; the count
  // of 72 below settles it as a whole turn.
  ASSERT_TRUE(sketch::sketch_add_arc_with_center(d, {50, 0}, *a, *a));
  // A very short arc.
  ASSERT_TRUE(sketch::sketch_add_center_arc(d, {0, 80}, {10, 80.001}, {10, 80.002}));

  const Evaluated e = evaluate(sketch_step(d, doc::OriginPlane::yz));
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  const auto& curves = e.sketch().curves;
  // Compares to within 1e-9, as the ends of an arc come out of trigonometry and need not be exact.
  const auto near = [](const WorldPoint& p, const WorldPoint& q) {
    return std::abs(p[0] - q[0]) < 1e-9 && std::abs(p[1] - q[1]) < 1e-9 && std::abs(p[2] - q[2]) < 1e-9;
  };
  ASSERT_EQ(curves.size(), 5u);
  // A polyline has one point more than it has segments, so 32 segments make 33 points and 512 make
  // 513.
  EXPECT_EQ(curves[0].size(), 33u);
  EXPECT_EQ(curves[1].size(), 513u);
  // An arc takes its share of the whole circle's count, rounded up: 71 / 4 = 17.75 gives 18.
  EXPECT_EQ(curves[2].size(), 19u); // 90° of radius 10: 18 segments
  EXPECT_EQ(curves[3].size(), 72u); // a whole turn of radius 10: 71 segments
  EXPECT_EQ(curves[4].size(), 5u);  // at least 4 segments
  EXPECT_TRUE(near(curves[1].front(), curves[1].back()));
  // The yz plane: sketch x is model y, sketch y is model z; the quarter runs from (15, 5) to (5, 15).
  EXPECT_TRUE(near(curves[2].front(), {0, 15, 5}));
  // The sketch point (5, 15) becomes y = 5, z = 15, with x = 0 across the plane.
  EXPECT_TRUE(near(curves[2].back(), {0, 5, 15}));
}

// A spline's polyline is made when it is read: 16 samples a segment through its points, in the
// sketch's plane, the same whether read from the result or from a copy of its points.
TEST(SketchStep, SplinePolylinesRunThroughTheirPointsInThePlane) {
  struct Case {
    std::vector<Vec2> through;
    doc::OriginPlane plane;
  };
  // One segment, two segments, and a closed spline whose last point repeats the first. Each takes
  // a different plane, so a swapped axis would show.
  const Case cases[] = {
      {{{0, 0}, {10, 5}}, doc::OriginPlane::xy},
      {{{1, 2}, {4, 6}, {9, -3}}, doc::OriginPlane::yz},
      {{{-5, 0}, {0, 5}, {5, 0}, {0, -5}, {-5, 0}}, doc::OriginPlane::xz},
  };
  for (const Case& c : cases) {
    SketchData d;
    ASSERT_TRUE(sketch::sketch_add_spline_through(d, c.through));
    const Evaluated e = evaluate(sketch_step(d, c.plane));
    ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
    const CSketch& sk = e.sketch();
    ASSERT_EQ(sk.curves.size(), 1u);
    // Copies the samples into a plain list, which the comparisons below set against the curve
    // itself.
    const std::vector<WorldPoint> line = sk.curves[0];
    // Neighbouring segments share a point, so 2, 3 and 5 through points give 17, 33 and 65
    // samples.
    ASSERT_EQ(line.size(), 16 * (c.through.size() - 1) + 1);
    for (std::size_t k = 0; k < c.through.size(); ++k) {
      const Vec2 p = c.through[k];
      // The coordinate across the plane is 0; in the xz plane sketch y becomes model z.
      const WorldPoint expected = c.plane == doc::OriginPlane::xy   ? WorldPoint{p.x, p.y, 0}
                                  : c.plane == doc::OriginPlane::yz ? WorldPoint{0, p.x, p.y}
                                                                    : WorldPoint{p.x, 0, p.y};
      // Each segment starts at a multiple of 16, so sample 16k must be the through point k itself.
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(line[16 * k][axis], expected[axis], 1e-12) << k;
    }
    // A list of plain points and a curve sampled on reading are different inside but must compare
    // equal, in either order.
    DisplayCurves kept;
    kept.push_back(line);
    EXPECT_EQ(kept, sk.curves);
    EXPECT_EQ(sk.curves, kept);
    std::vector<WorldPoint> moved = line;
    // The comparison is exact: a shift of 1e-9 in one coordinate of one sample already makes the
    // lists differ.
    moved[3][0] += 1e-9;
    EXPECT_NE(DisplayCurves{moved}, sk.curves);
  }
}

// The single-precision list the view draws holds every display polyline's points one after
// another, in the curves' order: a line's two ends, an arc's polyline, a spline's samples; in a
// drawing of thousands of curves too (whose list is laid out in shares side by side).
TEST(SketchStep, DisplayListHoldsEveryPolylineInSinglePrecision) {
  const Vec2 through[] = {{0.1, 30}, {10, 35}, {20.3, 30}, {30, 36}};
  SketchData small;
  ASSERT_TRUE(sketch::sketch_add_line_points(small, {0, 0}, {10, 0}));
  ASSERT_TRUE(sketch::sketch_add_center_arc(small, {5, 5}, {15, 5}, {5, 20}));
  ASSERT_TRUE(sketch::sketch_add_spline_through(small, through));
  // The line has 2 points, the quarter arc of radius 10 has 18 + 1, and the spline through 4
  // points has 49.
  std::vector<std::size_t> small_counts{2, 19, 16 * 3 + 1};
  SketchData large;
  std::vector<std::size_t> large_counts;
  // The three kinds take turns, so neighbouring curves differ in length and a wrong start offset
  // would shift what follows. They are set out on a grid of 100 columns by 90 rows.
  for (int i = 0; i < 9'000; ++i) {
    const double x = 40.0 * (i % 100), y = 50.0 * (i / 100);
    if (i % 3 == 0) {
      ASSERT_TRUE(sketch::sketch_add_line_points(large, {x, y}, {x + 10, y}));
      large_counts.push_back(2);
    } else if (i % 3 == 1) {
      ASSERT_TRUE(sketch::sketch_add_center_arc(large, {x + 5, y + 5}, {x + 15, y + 5}, {x + 5, y + 20}));
      large_counts.push_back(19);
    } else {
      // From 2 to 6 through points, so the spline lengths run from 17 to 81 samples.
      const std::size_t n = 2 + static_cast<std::size_t>(i % 5);
      std::vector<Vec2> pts;
      // There are 4 base points and up to 6 are needed. Adding k to x keeps the reused ones apart:
      // k = 4 takes the first base point again, moved by 4.
      for (std::size_t k = 0; k < n; ++k)
        pts.push_back(Vec2{x + through[k % 4].x + static_cast<double>(k), y + through[k % 4].y});
      ASSERT_TRUE(sketch::sketch_add_spline_through(large, pts));
      large_counts.push_back(16 * (n - 1) + 1);
    }
  }
  for (const auto& [d, counts] : {std::pair{&small, &small_counts}, std::pair{&large, &large_counts}}) {
    SCOPED_TRACE(counts->size());
    const Evaluated e = evaluate(sketch_step(*d, doc::OriginPlane::yz));
    ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
    const CSketch& sk = e.sketch();
    const std::size_t n = counts->size();
    ASSERT_EQ(sk.curves.size(), n);
    ASSERT_TRUE(sk.display);
    const DisplayLines& lines = *sk.display;
    // One start for each curve and a last entry that closes the list, so curve i occupies
    // starts[i] up to starts[i + 1].
    ASSERT_EQ(lines.starts.size(), n + 1);
    EXPECT_EQ(lines.starts[0], 0u);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const DisplayCurves::Points polyline = sk.curves[i];
      // The count can be asked for without the points, so it has to agree with the polyline that
      // is actually made.
      EXPECT_EQ(sk.curves.point_count(i), (*counts)[i]);
      ASSERT_EQ(polyline.size(), (*counts)[i]);
      ASSERT_EQ(lines.starts[i + 1] - lines.starts[i], (*counts)[i]);
      for (std::size_t k = 0; k < (*counts)[i]; ++k) {
        const WorldPoint& p = polyline[k];
        // Exact equality: each stored float must be the double coordinate converted once, not a
        // value computed in single precision.
        ASSERT_EQ(lines.points[lines.starts[i] + k],
                  (std::array<float, 3>{static_cast<float>(p[0]), static_cast<float>(p[1]),
                                        static_cast<float>(p[2])}))
            << k;
      }
    }
    // No points may be left over after the last curve.
    EXPECT_EQ(lines.points.size(), lines.starts.back());
  }
}

// Construction geometry stays among the points and lines of the result but is left out of the
// segments, curves and profiles.
TEST(SketchStep, PointsLinesAndSegmentsWithConstructionGeometry) {
  SketchData d;
  const auto line = sketch::sketch_add_line_points(d, {0, 0}, {10, 0});   // points 1, 2, line 3
  const auto helper = sketch::sketch_add_line_points(d, {0, 5}, {10, 5}); // 4, 5, 6
  const auto circle = sketch::sketch_add_circle(d, {20, 0}, 3);           // 7, 8
  ASSERT_TRUE(line && helper && circle);
  // Entity ids start at 1, so the entity with a given id sits at id − 1.
  d.entities[helper->line - 1].construction = true;
  d.entities[helper->start - 1].construction = true;

  const Evaluated e = evaluate(sketch_step(d));
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  const CSketch& sk = e.sketch();
  std::vector<std::uint64_t> point_ids, line_ids, seg_ids;
  for (const auto& p : sk.points)
    point_ids.push_back(p.id);
  for (const auto& l : sk.lines)
    line_ids.push_back(l.id);
  for (const auto& s : sk.segs)
    seg_ids.push_back(s.id);
  // Id 0 belongs to none of the drawing's entities, whose ids start at 1. Point 4 is still listed
  // although it is construction.
  EXPECT_EQ(point_ids, (std::vector<std::uint64_t>{0, 1, 2, 4, 5, 7}));
  EXPECT_EQ(line_ids, (std::vector<std::uint64_t>{3, 6}));
  EXPECT_EQ(seg_ids, (std::vector<std::uint64_t>{3, 8}));
  EXPECT_EQ(sk.curves.size(), 2u); // the line and the circle
  EXPECT_EQ(sk.lines[1].start, (WorldPoint{0, 5, 0}));
  // The segment keeps the circle in sketch coordinates, as a centre and a radius, not as a
  // polyline.
  EXPECT_EQ(std::get<sketch::CSegCircle>(sk.segs[1].seg), (sketch::CSegCircle{{20, 0}, 3}));
  ASSERT_EQ(sk.profiles.size(), 1u); // the disc
  // A profile refers back to the drawing by entity id, here the circle's 8. The open line bounds
  // nothing and gives no profile.
  EXPECT_EQ(region_boundary_entity_ids(sk.profiles[0]), (std::vector<std::uint64_t>{8}));
}

TEST(SketchStep, NamedDimensionsDriveTheSolve) {
  SketchData d;
  // Drawn 10 by 10, with both sizes given by name, so the step's dims have to supply them before
  // the solve.
  ASSERT_TRUE(sketch::sketch_add_rect_corner_size(d, 0, 0, 10, 10, std::string("w"), std::string("h")));
  doc::Sketch step = sketch_step(d);
  // A unit in the expression is converted and a bare number is taken in the dimension's unit: 3 cm
  // is 30 mm, and 30 × 12 = 360.
  step.dims = {doc::SketchDim{"w", doc::Unit::mm, "3 cm"}, doc::SketchDim{"h", doc::Unit::mm, "12"}};
  const Evaluated e = evaluate(step);
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  ASSERT_EQ(e.sketch().profiles.size(), 1u);
  EXPECT_NEAR(region_area(region_loops_polylines(e.sketch().profiles[0])), 360.0, 1e-6);
  EXPECT_TRUE(e.warnings.empty());

  // The drawing still refers to the name, so the step must fail instead of falling back to the
  // drawn size.
  step.dims.pop_back(); // "h" no longer named: the preparation's error
  const Evaluated missing = evaluate(step);
  ASSERT_FALSE(missing.outcome.has_value());
  EXPECT_NE(missing.outcome.error().find("h"), std::string::npos) << missing.outcome.error();
}

TEST(SketchStep, SolverMessages) {
  // Two lengths of one line contradict each other.
  SketchData bad;
  const auto l = sketch::sketch_add_line_points(bad, {0, 0}, {10, 0});
  ASSERT_TRUE(l);
  // Each length can be met alone; together with the next one no solution exists, which ends the
  // step with an error instead of a warning.
  ASSERT_TRUE(sketch::sketch_add_constraint(bad, sketch::con::Length{l->line, 10.0}));
  ASSERT_TRUE(sketch::sketch_add_constraint(bad, sketch::con::Length{l->line, 20.0}));
  const Evaluated contradiction = evaluate(sketch_step(bad));
  ASSERT_FALSE(contradiction.outcome.has_value());
  // Both constraints are lengths, and the message names that kind once.
  EXPECT_EQ(contradiction.outcome.error(), "vazby náčrtu si odporují: Kóta délky");

  // A repeated horizontal constraint, then two constraints the solver cannot take.
  SketchData d;
  // Drawn with a rise of 1, so that the horizontal constraint has something to move.
  const auto a = sketch::sketch_add_line_points(d, {0, 0}, {10, 1});
  const auto c = sketch::sketch_add_circle(d, {30, 0}, 4);
  ASSERT_TRUE(a && c);
  ASSERT_TRUE(sketch::sketch_add_constraint(d, sketch::con::Horizontal{a->line}));
  // The second entity is a circle, which has no direction to be parallel to.
  ASSERT_TRUE(sketch::sketch_add_constraint(d, sketch::con::Parallel{a->line, c->circle}));
  ASSERT_TRUE(sketch::sketch_add_constraint(d, sketch::con::Horizontal{a->line}));
  ASSERT_TRUE(sketch::sketch_add_constraint(d, sketch::con::Length{c->circle, 5.0}));
  const Evaluated e = evaluate(sketch_step(d));
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  // The redundant constraint is reported first although it was added after the parallel one; the
  // two unsupported ones follow in the order they were added.
  ASSERT_EQ(e.warnings.size(), 3u);
  EXPECT_EQ(e.warnings[0], "nadbytečná vazba náčrtu (Vodorovně), odeberte ji");
  EXPECT_EQ(e.warnings[1], "vazba není podporovaná: rovnoběžnost a kolmost jen pro čáry");
  EXPECT_EQ(e.warnings[2], "vazba není podporovaná: délka jen pro čáru");
  // The line was still made horizontal.
  const auto& line = e.sketch().lines.at(0);
  // The solve went ahead with the constraints it could take: the ends started 1 apart in y and are
  // now level.
  EXPECT_NEAR(line.start[1], line.end[1], 1e-9);
}

TEST(SketchStep, TextsBecomeClosedOutlinesWithTheirOwnSourceIds) {
  SketchData d;
  // A text of blanks gives no outline and no error, but it keeps its place in the list, which the
  // ids below depend on.
  d.texts.push_back(sketch::SkText{{0, 0}, 5, 0, "  \t ", "DejaVuSans"});
  d.texts.push_back(sketch::SkText{{0, 0}, 10, 0, "Ob", "DejaVuSans"});
  const Evaluated e = evaluate(sketch_step(d));
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  const CSketch& sk = e.sketch();
  ASSERT_GE(sk.profiles.size(), 2u); // the O with its hole, the b with its hole
  std::size_t holes = 0;
  for (const auto& p : sk.profiles) {
    // The id fits 1'000'000 plus the text's index: "Ob" is at index 1, after the blank text. The
    // offset keeps text ids apart from the small entity ids of a drawing like this one.
    EXPECT_EQ(region_boundary_entity_ids(p), (std::vector<std::uint64_t>{1'000'001}));
    EXPECT_GT(region_area(region_loops_polylines(p)), 0.0);
    // One loop of each profile is its outer boundary and the rest are holes.
    holes += p.loops.size() - 1;
  }
  EXPECT_EQ(holes, 2u);
  // Two outer outlines and two holes, each a curve of its own.
  ASSERT_GE(sk.curves.size(), 4u);
  for (const auto& curve : sk.curves) {
    // The first point is repeated at the end, so even a triangle has 4 points. The ends must be
    // equal exactly, not just close.
    ASSERT_GE(curve.size(), 4u);
    EXPECT_EQ(curve.front(), curve.back());
  }

  // Index 1 is the text that has visible letters.
  d.texts[1].height = 0; // the outline's own error ends the step
  const Evaluated flat = evaluate(sketch_step(d));
  ASSERT_FALSE(flat.outcome.has_value());
  EXPECT_EQ(flat.outcome.error(), "výška textu musí být kladná");
}

TEST(SketchStep, AFontPathThatIsNoRegularFileIsNeverRead) {
  // A document may name any path as its font: a pipe named like a font file would block a read
  // for ever. The lookup takes only regular files, so the text falls back to the default font.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_font_" + std::to_string(::getpid()));
  // The process id in the name keeps test runs at the same time out of each other's directory.
  std::filesystem::create_directories(dir);
  const std::filesystem::path pipe = dir / "past.ttf";
  // Nothing ever writes to this pipe, so a step that opened it for reading would hang here instead
  // of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  SketchData d;
  d.texts.push_back(sketch::SkText{{0, 0}, 10, 0, "I", pipe.string()});
  const Evaluated e = evaluate(sketch_step(d));
  // Removed before the assertion, which would otherwise leave the directory behind when it fails.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(e.outcome.has_value()) << e.outcome.error();
  EXPECT_EQ(e.sketch().profiles.size(), 1u);
}

// Lines, an arc, a circle, a spline, a construction line, dimensions by number and by name and a
// text: every entity kind and every kind of member the stored form has.
SketchData every_kind_drawing() {
  // The expected text, length and hashes in the stored form test are those of exactly this
  // drawing. Changing a value or the order of the calls changes all of them.
  SketchData d;
  const auto line = sketch::sketch_add_line_points(d, {0, 0}, {10.25, 0});
  // The values 1e-7 and 4.5e16 are there for their text: they are written with an exponent, which
  // fixes the number format as well.
  const auto helper = sketch::sketch_add_line_points(d, {0, -3}, {1e-7, 4.5e16});
  const auto circle = sketch::sketch_add_circle(d, {20, 0.1}, 3);
  const auto arc = sketch::sketch_add_center_arc(d, {-5, -5}, {-2, -5}, {-5, -2});
  const std::array<Vec2, 4> through{Vec2{0, 10}, Vec2{3, 12}, Vec2{6, 9.5}, Vec2{9, 11}};
  const auto spline = sketch::sketch_add_spline_through(d, through);
  EXPECT_TRUE(line && helper && circle && arc && spline);
  d.entities[helper->line - 1].construction = true;
  // The width is given by name and the height as a number, the two forms a dimension's value can
  // take.
  EXPECT_TRUE(sketch::sketch_add_rect_corner_size(d, 30, 30, 10, 5.5, std::string("w"), 5.5));
  // Accented letters and quotes check that the text is stored as UTF-8 and that quotes are
  // escaped.
  d.texts.push_back(sketch::SkText{{1, 2}, 5, 15, "Křivky \"A\"", "Arial"});
  return d;
}

std::uint64_t fingerprint_alone(const doc::Step& step) {
  // The tables are all empty, so the number depends on the step itself and not on other steps,
  // bodies or parameters. They are named locals so that they live until the call is done.
  const std::map<doc::StepId, std::uint64_t> fingerprints;
  const std::map<doc::StepId, doc::COutPtr> outputs;
  const std::map<doc::BodyId, doc::BodyEntry> bodies;
  const doc::ParamTable params;
  const doc::CollectedRefs refs = doc::step_collect_refs(step);
  return doc::step_fingerprint(
      doc::FingerprintInputs{4, step, refs, 0, fingerprints, outputs, bodies, params, {}});
}

// What stored files and caches hold of a sketch: the step's text in the document and its
// fingerprint, which names its cached result. They stay what they were, whether the drawing's
// tree was made or the drawing was given with its text.
TEST(SketchStep, StoredTextAndFingerprintOfEveryEntityKind) {
  const SketchData d = every_kind_drawing();
  // Inside "data" the keys stand in alphabetical order, while the step's own keys keep a fixed
  // one: type, plane, dims, data. "construction" is written just where it is set, and whole
  // numbers keep their ".0". A change in any of these would alter what files hold.
  const std::string compact =
      R"({"type":"sketch","plane":{"origin":"xy"},"dims":[],"data":{"constraints":[{"e":18,"type":"fix"},)"
      R"({"e":22,"type":"horizontal"},{"e":23,"type":"vertical"},{"e":24,"type":"horizontal"},)"
      R"({"e":25,"type":"vertical"},{"a":18,"b":19,"type":"h_distance","value":"w"},)"
      R"({"a":19,"b":20,"type":"v_distance","value":5.5}],"entities":[{"p":[0.0,0.0],"type":"point"},)"
      R"({"p":[10.25,0.0],"type":"point"},{"a":1,"b":2,"type":"line"},{"p":[0.0,-3.0],"type":"point"},)"
      R"({"p":[1e-7,4.5e+16],"type":"point"},{"a":4,"b":5,"construction":true,"type":"line"},)"
      R"({"p":[20.0,0.1],"type":"point"},{"c":7,"r":3.0,"type":"circle"},{"p":[-5.0,-5.0],"type":"point"},)"
      R"({"p":[-2.0,-5.0],"type":"point"},{"p":[-5.0,-2.0],"type":"point"},{"a":10,"b":11,"c":9,"type":"arc"},)"
      R"({"p":[0.0,10.0],"type":"point"},{"p":[3.0,12.0],"type":"point"},{"p":[6.0,9.5],"type":"point"},)"
      R"({"p":[9.0,11.0],"type":"point"},{"pts":[13,14,15,16],"type":"spline"},{"p":[30.0,30.0],"type":"point"},)"
      R"({"p":[40.0,30.0],"type":"point"},{"p":[40.0,35.5],"type":"point"},{"p":[30.0,35.5],"type":"point"},)"
      R"({"a":18,"b":19,"type":"line"},{"a":19,"b":20,"type":"line"},{"a":20,"b":21,"type":"line"},)"
      R"({"a":21,"b":18,"type":"line"}],"texts":[{"angle":15.0,"at":[1.0,2.0],"font":"Arial","height":5.0,)"
      R"("text":"Křivky \"A\""}]}})";
  doc::Sketch given = sketch_step(d);
  // The same drawing in its other form, carrying its text instead of a JSON tree; both must store
  // and hash alike.
  given.data = sketch_json_given(d);
  ASSERT_TRUE(given.data.given_as_text());
  for (const doc::Sketch& form : {sketch_step(d), given}) {
    SCOPED_TRACE(form.data.given_as_text() ? "given as text" : "tree");
    test::StepUnderTest s{doc::StepKind{form}, 3};
    EXPECT_EQ(doc::step_kind_compact_text(s.step.kind), compact);
    const std::string pretty = doc::step_kind_pretty_text(s.step.kind);
    // The indented text is over 3000 bytes, so its length and FNV-1a hash stand in for the text.
    // The length tells an added or lost character from a changed one.
    core::Fnv1a64 pretty_hash;
    pretty_hash.update(std::string_view(pretty));
    EXPECT_EQ(pretty.size(), 3167u);
    EXPECT_EQ(pretty_hash.value(), 0xcc787b305142146dULL);
    EXPECT_EQ(fingerprint_alone(s.step), 0x2be4b5cccf255719ULL);
    // Asked a second time, the step may use text kept from the first call; the number must not
    // depend on that.
    EXPECT_EQ(fingerprint_alone(s.step), 0x2be4b5cccf255719ULL) << "with the kept text";
  }
  // Not made until asked for, the given drawing's tree is the one the writer makes.
  EXPECT_EQ(given.data.value(), sketch::sketch_data_to_json(d));
  // Equality goes by content, so a drawing given as text equals the one given as a tree.
  EXPECT_EQ(given.data, sketch_step(d).data);
}

// A drawing given with its text evaluates as the same drawing read from its tree, and one that
// reading refuses is refused the same way.
TEST(SketchStep, AGivenDrawingEvaluatesAsItsTree) {
  SketchData over;
  const std::vector<Vec2> many{Vec2{0, 0}, Vec2{1, 1}, Vec2{2, 0}};
  ASSERT_TRUE(sketch::sketch_add_spline_through(over, many));
  auto& pts = std::get<sketch::geom::Spline>(over.entities.back().geom).pts;
  // The list is stretched inside the finished entity to one point over the bound, so the refusal
  // has to come from reading the drawing in the step.
  pts.resize(sketch::kMaxSketchListLength + 1, pts.front());
  const std::vector<std::pair<const char*, SketchData>> cases{
      {"every kind", every_kind_drawing()},
      {"a spline over the bound", over},
  };
  for (const auto& [name, d] : cases) {
    SCOPED_TRACE(name);
    doc::Sketch given = sketch_step(d);
    given.data = sketch_json_given(d);
    doc::Sketch tree = sketch_step(d);
    // The first drawing refers to "w" and could not be solved without it. The second gets the same
    // dims so that both cases run alike.
    tree.dims = given.dims = {doc::SketchDim{"w", doc::Unit::mm, "12"}};
    const Evaluated a = evaluate(given), b = evaluate(tree);
    // Both forms must succeed or both must fail; one that skipped the bound check would differ
    // here.
    ASSERT_EQ(a.outcome.has_value(), b.outcome.has_value());
    EXPECT_EQ(a.warnings, b.warnings);
    if (!a.outcome) {
      EXPECT_EQ(a.outcome.error(), b.outcome.error());
      // A refused drawing has no sketch to compare, and sketch() must not be called on it.
      continue;
    }
    // Two empty sketches would be equal too, so this makes sure that the comparison below has
    // something to compare.
    EXPECT_FALSE(a.sketch().profiles.empty());
    EXPECT_TRUE(a.sketch() == b.sketch());
  }
}

} // namespace
} // namespace kovra::eval
