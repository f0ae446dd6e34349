// Our own solve of large systems against the library's: it must land where the library lands,
// parameter for parameter, with the same degrees of freedom, also where the sketch leaves freedom
// and the path of the Newton steps decides the answer (a point made coincident with another, a
// line that slides along a tangent circle, a drag); and it must leave to the library every system
// that is not a plain success.

#include "kovra-sketch/src/slvs/own_solve.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"
#include "kovra-sketch/src/slvs/slvs_solver.hpp"

namespace kovra::sketch {
namespace {

const Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

SystemBuilder system_of(const SketchData& s) {
  auto prepared = prepare_sketch_for_solver(s, kPlane, {}, {});
  EXPECT_TRUE(prepared.has_value());
  std::vector<ConstraintError> errors;
  SystemBuilder b = build_system(prepared.value().sketch, errors);
  EXPECT_TRUE(errors.empty());
  return b;
}

// A chain of `count` lines end to end from the origin, each with a length, every even one
// horizontal; with `turning` every odd one may turn, otherwise it is vertical.
SketchData line_chain(int count, bool turning) {
  SketchData s;
  SkId previous = 0;
  Vec2 at{0, 0};
  for (int i = 0; i < count; ++i) {
    const double length = 5.0 + (i % 3);
    const Vec2 next = i % 2 == 0 ? Vec2{at.x + length, at.y} : Vec2{at.x + 0.3, at.y + length};
    const SkId end = sketch_add_point(s, next).value();
    const SkId line = sketch_add_line(s, previous, end);
    sketch_add_constraint(s, con::Length{line, Val{length + 0.25}}).value();
    if (i % 2 == 0) {
      sketch_add_constraint(s, con::Horizontal{line}).value();
    } else if (!turning) {
      sketch_add_constraint(s, con::Vertical{line}).value();
    }
    previous = end;
    at = next;
  }
  return s;
}

struct Case {
  std::string name;
  std::function<SketchData()> make;
  SkId dragged = 0; // a point id, 0 for none
};

TEST(OwnSolve, LandsWhereTheLibraryLands) {
  const Case cases[] = {
      {"coincident free points, newer named first",
       [] {
         SketchData s;
         const SkId a = sketch_add_point(s, {1, 2}).value();
         const SkId b = sketch_add_point(s, {4, -3}).value();
         sketch_add_constraint(s, con::Coincident{b, a}).value();
         return s;
       }},
      {"horizontal line tangent to a held circle",
       [] {
         SketchData s;
         const auto c = sketch_add_circle(s, {0, 0}, 5).value();
         const auto l = sketch_add_line_points(s, {-10, 6}, {10, 6.5}).value();
         sketch_add_constraint(s, con::Fix{c.circle}).value();
         sketch_add_constraint(s, con::Horizontal{l.line}).value();
         sketch_add_constraint(s, con::Tangent{l.line, c.circle}).value();
         return s;
       }},
      {"points symmetric about a free line",
       [] {
         SketchData s;
         const auto axis = sketch_add_line_points(s, {0, -5}, {1, 5}).value();
         const SkId a = sketch_add_point(s, {-3, 1}).value();
         const SkId b = sketch_add_point(s, {2, 2}).value();
         sketch_add_constraint(s, con::Symmetric{a, b, axis.line}).value();
         return s;
       }},
      {"parallel lines, one of them held",
       [] {
         SketchData s;
         const auto held = sketch_add_line_points(s, {0, -5}, {1, 5}).value();
         sketch_add_constraint(s, con::Fix{held.line}).value();
         const auto other = sketch_add_line_points(s, {5, 0}, {9, 4}).value();
         sketch_add_constraint(s, con::Parallel{held.line, other.line}).value();
         return s;
       }},
      {"a point on a free line",
       [] {
         SketchData s;
         const auto l = sketch_add_line_points(s, {5, 0}, {9, 4}).value();
         const SkId a = sketch_add_point(s, {-3, 1}).value();
         sketch_add_constraint(s, con::Coincident{a, l.line}).value();
         return s;
       }},
      {"arc tangent to a line and to another arc",
       [] {
         SketchData s;
         const auto arc = sketch_add_center_arc(s, {0, 0}, {5, 0}, {0, 1}).value();
         const auto l = sketch_add_line_points(s, {5.5, 0}, {6, 8}).value();
         sketch_add_constraint(s, con::Coincident{arc.start, l.start}).value();
         sketch_add_constraint(s, con::Tangent{arc.arc, l.line}).value();
         const auto next = sketch_add_center_arc(s, {0, 9}, {0, 5.5}, {1, 0}).value();
         sketch_add_constraint(s, con::Coincident{arc.end, next.start}).value();
         sketch_add_constraint(s, con::Tangent{arc.arc, next.arc}).value();
         sketch_add_constraint(s, con::Radius{next.arc, Val{3.0}}).value();
         return s;
       }},
      {"drag of the far end of a turning chain", [] { return line_chain(40, true); }, 40},
      {"chain of 150 lines of which every other turns", [] { return line_chain(150, true); }},
      {"chain of 150 horizontal and vertical lines", [] { return line_chain(150, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SketchData s = c.make();
    const SystemBuilder b = system_of(s);
    const std::array<Slvs_hParam, 4> dragged = slvs_dragged_params(b, {c.dragged});
    const LibrarySolve library = library_solve(b, dragged);
    ASSERT_EQ(library.result, SLVS_RESULT_OKAY);
    const auto own = own_solve(b, dragged);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->dof, library.dof);
    ASSERT_EQ(own->params.size(), library.params.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < own->params.size(); ++i) {
      worst = std::max(worst, std::abs(own->params[i].val - library.params[i].val));
    }
    EXPECT_LT(worst, 1e-9);
  }
}

// Repeated and conflicting equations, and a solve that cannot converge, are the library's to
// report: our own solve gives no answer for them.
TEST(OwnSolve, LeavesAllButPlainSuccessToTheLibrary) {
  const std::function<void(SketchData&, SkId)> extras[] = {
      [](SketchData& s, SkId line) { sketch_add_constraint(s, con::Horizontal{line}).value(); },
      [](SketchData& s, SkId line) {
        sketch_add_constraint(s, con::Length{line, Val{1.0}}).value();
      },
      [](SketchData& s, SkId) {
        const SkId p = sketch_add_point(s, {3, 3}).value();
        sketch_add_constraint(s, con::Distance{0, p, Val{1.0}}).value();
        sketch_add_constraint(s, con::Distance{0, p, Val{5.0}}).value();
      },
  };
  for (const auto& extra : extras) {
    SketchData s = line_chain(3, false);
    extra(s, 2); // the first line
    EXPECT_FALSE(own_solve(system_of(s), {}).has_value());
  }
}

// Through the whole solve: a chain large enough for our own solve, and the same chain with a
// conflicting length, which the library then reports.
TEST(OwnSolve, LargeSketchThroughTheSolve) {
  for (const bool conflict : {false, true}) {
    SketchData s = line_chain(150, false);
    if (conflict) {
      sketch_add_constraint(s, con::Distance{0, static_cast<SkId>(s.entities.size() - 1), Val{1.0}}).value();
    }
    const auto r = solve_sketch_data(s, kPlane, {}, {}, SolveOptions{{}, false, true});
    ASSERT_TRUE(r.has_value()) << r.error();
    if (conflict) {
      EXPECT_EQ(r->outcome.status, SolveStatus::inconsistent);
      continue;
    }
    ASSERT_EQ(r->outcome.status, SolveStatus::okay);
    EXPECT_EQ(r->outcome.dof, 0);
    // The far end: 75 horizontal and 75 vertical lengths of 5.25, 6.25, 7.25 in turn.
    double x = 0.0, y = 0.0;
    for (int i = 0; i < 150; ++i) {
      (i % 2 == 0 ? x : y) += 5.25 + (i % 3);
    }
    const auto& end = r->outcome.positions.at(static_cast<EntityId>(s.entities.size() - 1));
    EXPECT_NEAR(end.first, x, 1e-9);
    EXPECT_NEAR(end.second, y, 1e-9);
    EXPECT_EQ(r->outcome.fully_constrained.size(), s.entities.size() + 1); // and the origin
  }
}

// A drawing of free curves (lines, circles, splines, no constraint and no arc) has no equation:
// it is answered without the library, with what the library answers for it.
TEST(OwnSolve, ADrawingWithoutEquationsIsAnsweredAsTheLibraryAnswersIt) {
  SketchData s;
  for (int i = 0; i < 150; ++i) {
    const double x = 3.0 * i;
    (void)sketch_add_line_points(s, {x, 0.5}, {x + 1.25, 2.0}).value();
    (void)sketch_add_circle(s, {x, 7.0}, 1.0 + 0.01 * i).value();
    std::vector<SkId> pts;
    for (int k = 0; k < 4; ++k)
      pts.push_back(sketch_add_point(s, {x + k * 0.5, 10.0 + (k % 2)}).value());
    (void)sketch_add_spline_from_ids(s, std::move(pts));
  }
  const SystemBuilder b = system_of(s);
  const LibrarySolve library = library_solve(b, {});
  ASSERT_EQ(library.result, SLVS_RESULT_OKAY);
  for (const bool find_free : {false, true}) {
    SCOPED_TRACE(find_free ? "free parameters asked for" : "plain");
    const auto r = solve_sketch_data(s, kPlane, {}, {}, SolveOptions{{}, true, find_free});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->outcome.status, SolveStatus::okay);
    EXPECT_EQ(r->outcome.dof, library.dof);
    EXPECT_TRUE(r->outcome.failed.empty());
    EXPECT_EQ(r->outcome.positions.size(), b.point_params.size());
    for (const auto& [id, xy] : b.point_params) {
      const auto at = r->outcome.positions.find(id);
      ASSERT_NE(at, r->outcome.positions.end());
      EXPECT_EQ(at->second.first, library.params[xy.first - 1].val);
      EXPECT_EQ(at->second.second, library.params[xy.second - 1].val);
    }
    ASSERT_EQ(r->outcome.radii.size(), b.radius_params.size());
    for (const auto& [id, radius] : b.radius_params) {
      EXPECT_EQ(r->outcome.radii.at(id), library.params[radius - 1].val);
    }
    if (find_free) { // nothing is held but the origin
      EXPECT_EQ(r->outcome.fully_constrained.size(), 1u);
    }
  }
}

} // namespace
} // namespace kovra::sketch
