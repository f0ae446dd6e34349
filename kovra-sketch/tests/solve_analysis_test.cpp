// The analyses built on top of the solver library: fully constrained entities from the null space
// of the equations, drags that solve only the dragged part, and the names of redundant
// constraints and of conflicting ones. Expected answers follow from the geometry of each case.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::sketch {
namespace {

const Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

SketchSolve solve(const SketchData& s, SolveOptions o) {
  auto r = solve_sketch_data(s, kPlane, {}, {}, o);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(SketchSolve{});
}
SketchSolve tool_solve(const SketchData& s) {
  return solve(s, SolveOptions{{}, true, true});
}

// A point at distances 6 and 8 from two held points lies where two circles cross: held. With one
// distance it may run round its circle.
TEST(FreeParameters, PointOnTwoCirclesIsHeldOnOneIsNot) {
  for (const bool both : {true, false}) {
    SketchData s;
    const SkId b = sketch_add_point(s, {10, 0}).value();
    const SkId p = sketch_add_point(s, {3, 5}).value();
    sketch_add_constraint(s, con::Fix{b}).value();
    sketch_add_constraint(s, con::Distance{0, p, Val{6.0}}).value();
    if (both) {
      sketch_add_constraint(s, con::Distance{b, p, Val{8.0}}).value();
    }
    const auto r = tool_solve(s);
    ASSERT_EQ(r.outcome.status, SolveStatus::okay);
    EXPECT_EQ(r.outcome.dof, both ? 0 : 1);
    EXPECT_EQ(r.outcome.fully_constrained.contains(p), both);
    EXPECT_TRUE(r.outcome.fully_constrained.contains(b));
    EXPECT_NEAR(std::hypot(r.outcome.positions.at(p).first, r.outcome.positions.at(p).second), 6.0, 1e-9);
  }
}

// Parts that share nothing are analysed apart: a held part after a loose one, and a point held
// on the y axis only beside an arc that nothing holds.
TEST(FreeParameters, PartsAreAnalysedApart) {
  SketchData s;
  const auto loose = sketch_add_line_points(s, {0, 0}, {8, 3}).value();
  sketch_add_constraint(s, con::Coincident{0, loose.start}).value();
  sketch_add_constraint(s, con::Length{loose.line, Val{9.0}}).value();
  const auto held = sketch_add_line_points(s, {20, 0}, {30, 1}).value();
  sketch_add_constraint(s, con::Fix{held.start}).value();
  sketch_add_constraint(s, con::Horizontal{held.line}).value();
  sketch_add_constraint(s, con::Length{held.line, Val{12.0}}).value();
  const SkId on_axis = sketch_add_point(s, {2, 40}).value();
  sketch_add_constraint(s, con::VerticalPoints{0, on_axis}).value();
  const auto arc = sketch_add_center_arc(s, {-30, -30}, {-25, -30}, {0, 1}).value();

  const auto r = tool_solve(s);
  ASSERT_EQ(r.outcome.status, SolveStatus::okay);
  // Free: the loose line's turn, the point's height, and the arc's five.
  EXPECT_EQ(r.outcome.dof, 1 + 1 + 5);
  for (const SkId id : {loose.start, held.start, held.end, held.line}) {
    EXPECT_TRUE(r.outcome.fully_constrained.contains(id)) << id;
  }
  for (const SkId id : {loose.end, loose.line, on_axis, arc.centre, arc.start, arc.end, arc.arc}) {
    EXPECT_FALSE(r.outcome.fully_constrained.contains(id)) << id;
  }
  EXPECT_NEAR(r.outcome.positions.at(held.end).first, 32.0, 1e-9);
}

// Lines end to end from the origin with their lengths: every other line horizontal, the ones
// between may turn, so only the first line is held; with the others vertical, all of it is.
void append_line_chain(SketchData& s, int count, bool turning) {
  SkId previous = 0;
  Vec2 at{0, 0};
  for (int i = 0; i < count; ++i) {
    const Vec2 next = i % 2 == 0 ? Vec2{at.x + 5, at.y} : Vec2{at.x, at.y + 4};
    const SkId end = sketch_add_point(s, next).value();
    const SkId line = sketch_add_line(s, previous, end);
    sketch_add_constraint(s, con::Length{line, Val{i % 2 == 0 ? 5.0 : 4.0}}).value();
    if (i % 2 == 0) {
      sketch_add_constraint(s, con::Horizontal{line}).value();
    } else if (!turning) {
      sketch_add_constraint(s, con::Vertical{line}).value();
    }
    previous = end;
    at = next;
  }
}
SketchData line_chain(int count, bool turning) {
  SketchData s;
  append_line_chain(s, count, turning);
  return s;
}

TEST(FreeParameters, LongChainOfLines) {
  for (const bool turning : {false, true}) {
    const SketchData s = line_chain(300, turning);
    const auto r = tool_solve(s);
    ASSERT_EQ(r.outcome.status, SolveStatus::okay);
    EXPECT_EQ(r.outcome.dof, turning ? 150 : 0);
    if (turning) {
      EXPECT_EQ(r.outcome.fully_constrained, (std::set<EntityId>{0, 1, 2}));
    } else {
      EXPECT_EQ(r.outcome.fully_constrained.size(), s.entities.size() + 1);
    }
  }
}

// Points mirrored in pairs about a fixed axis (the first point of each pair tied to the next by a
// distance) tie unknowns that lie far apart in the sketch's order: the pairs stay free, the axis
// held. Freedom: 2 per point, less 2 per pair and 1 per distance.
TEST(FreeParameters, MirroredPairsFarApart) {
  constexpr int kPoints = 1000;
  SketchData s;
  const auto axis = sketch_add_line_points(s, {0, -10}, {0, 10}).value();
  sketch_add_constraint(s, con::Fix{axis.line}).value();
  std::vector<SkId> p;
  for (int i = 0; i < kPoints; ++i) {
    p.push_back(sketch_add_point(s, {-500.0 + i + 0.5, 3.0 + 0.001 * i}).value());
  }
  for (int i = 0; i < kPoints / 2; ++i) {
    sketch_add_constraint(s, con::Symmetric{p[i], p[kPoints - 1 - i], axis.line}).value();
  }
  for (int i = 0; i + 1 < kPoints / 2; ++i) {
    sketch_add_constraint(s, con::Distance{p[i], p[i + 1], Val{1.0}}).value();
  }
  const auto r = tool_solve(s);
  ASSERT_EQ(r.outcome.status, SolveStatus::okay);
  EXPECT_EQ(r.outcome.dof, 2 * kPoints - kPoints - (kPoints / 2 - 1));
  EXPECT_EQ(r.outcome.fully_constrained, (std::set<EntityId>{0, axis.start, axis.end, axis.line}));
}

// Two parts: a line hanging on the origin by its length, and a square fixed at one corner.
struct TwoParts {
  SketchData s;
  LinePointIds line;
  RectIds square;
  TwoParts() {
    line = sketch_add_line_points(s, {0, 0}, {8, 6}).value();
    sketch_add_constraint(s, con::Coincident{0, line.start}).value();
    sketch_add_constraint(s, con::Length{line.line, Val{10.0}}).value();
    square = sketch_add_rect_lines(s, {20, 0}, {25, 5}).value();
    sketch_add_constraint(s, con::Fix{square.points[0]}).value();
    sketch_add_constraint(s, con::Equal{square.lines[0], square.lines[1]}).value();
  }
};

TEST(Drag, OtherPartsStayAndCountTheirFreedom) {
  TwoParts t;
  const auto still = tool_solve(t.s);
  ASSERT_EQ(still.outcome.status, SolveStatus::okay);
  std::get<geom::Point>(t.s.entities[t.line.end - 1].geom).p = {6, 8};
  const auto r = solve(t.s, SolveOptions{{t.line.end}, false, false});
  ASSERT_EQ(r.outcome.status, SolveStatus::okay);
  EXPECT_EQ(r.outcome.dof, still.outcome.dof); // the square may still grow
  EXPECT_NEAR(r.outcome.positions.at(t.line.end).first, 6.0, 1e-9);
  EXPECT_NEAR(r.outcome.positions.at(t.line.end).second, 8.0, 1e-9);
  for (const SkId p : t.square.points) {
    EXPECT_EQ(r.outcome.positions.at(p), still.outcome.positions.at(p)) << p;
  }
}

// When another part is not solved yet, or repeats a constraint, the whole sketch decides.
TEST(Drag, UnsolvedOrRedundantPartsAreSolvedWithTheDrag) {
  {
    TwoParts t;
    std::get<geom::Point>(t.s.entities[t.square.points[2] - 1].geom).p = {27, 7}; // square is off
    const auto r = solve(t.s, SolveOptions{{t.line.end}, false, false});
    ASSERT_EQ(r.outcome.status, SolveStatus::okay);
    const auto [x0, y0] = r.outcome.positions.at(t.square.points[0]);
    const auto [x1, y1] = r.outcome.positions.at(t.square.points[1]);
    const auto [x2, y2] = r.outcome.positions.at(t.square.points[2]);
    EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), std::hypot(x2 - x1, y2 - y1), 1e-9);
  }
  {
    TwoParts t;
    sketch_add_constraint(t.s, con::Horizontal{t.square.lines[0]}).value(); // the rectangle has it
    const auto still = solve(t.s, SolveOptions{{}, true, false});
    const auto r = solve(t.s, SolveOptions{{t.line.end}, true, false});
    EXPECT_EQ(still.outcome.status, SolveStatus::redundant_okay);
    EXPECT_EQ(r.outcome.status, SolveStatus::redundant_okay);
    EXPECT_EQ(r.outcome.failed, still.outcome.failed);
  }
}

// In a large sketch only what is not settled is solved: a small part beside a long chain that
// holds where it is. Whether the part is off, contradictory, repeats a constraint or cannot be
// solved, the outcome is the one of the part alone (it comes first, so ids and constraint
// indices agree), and the chain stays.
TEST(LargeSketch, AnUnsettledPartBesideASettledChainIsSolvedAsAlone) {
  struct Case {
    const char* name;
    std::function<void(SketchData&)> part;
    SolveStatus status;
  };
  const auto held_line = [](SketchData& s) {
    const auto l = sketch_add_line_points(s, {0, -20}, {8, -21}).value();
    sketch_add_constraint(s, con::Fix{l.start}).value();
    sketch_add_constraint(s, con::Horizontal{l.line}).value();
    return l;
  };
  const std::vector<Case> cases = {
      {"off",
       [&](SketchData& s) {
         sketch_add_constraint(s, con::Length{held_line(s).line, Val{10.0}}).value();
       },
       SolveStatus::okay},
      {"contradiction",
       [&](SketchData& s) {
         const auto l = held_line(s);
         sketch_add_constraint(s, con::Length{l.line, Val{10.0}}).value();
         sketch_add_constraint(s, con::HDistance{l.start, l.end, Val{8.0}}).value();
       },
       SolveStatus::inconsistent},
      {"repeat",
       [&](SketchData& s) {
         const auto l = held_line(s);
         sketch_add_constraint(s, con::Horizontal{l.line}).value();
         sketch_add_constraint(s, con::Length{l.line, Val{10.0}}).value();
       },
       SolveStatus::redundant_okay},
      {"no convergence",
       [](SketchData& s) {
         const auto a = sketch_add_line_points(s, {0, -20}, {10, -20}).value();
         const auto b = sketch_add_line_points(s, {0, -30}, {10, -28}).value();
         sketch_add_constraint(s, con::Parallel{a.line, b.line}).value();
         sketch_add_constraint(s, con::Perpendicular{a.line, b.line}).value();
       },
       SolveStatus::didnt_converge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SketchData alone;
    c.part(alone);
    SketchData large = alone;
    append_line_chain(large, 110, false); // 220 unknowns, every one held
    const auto a = tool_solve(alone);
    const auto r = tool_solve(large);
    EXPECT_EQ(a.outcome.status, c.status);
    EXPECT_EQ(r.outcome.status, a.outcome.status);
    EXPECT_EQ(r.outcome.failed, a.outcome.failed);
    EXPECT_EQ(r.outcome.dof, a.outcome.dof);
    EXPECT_EQ(solver_messages(large, r), solver_messages(alone, a));
    for (const auto& [id, xy] : a.outcome.positions) {
      EXPECT_NEAR(r.outcome.positions.at(id).first, xy.first, 1e-9) << id;
      EXPECT_NEAR(r.outcome.positions.at(id).second, xy.second, 1e-9) << id;
      EXPECT_EQ(r.outcome.fully_constrained.contains(id), a.outcome.fully_constrained.contains(id)) << id;
    }
    for (auto id = static_cast<SkId>(alone.entities.size() + 1); id <= large.entities.size(); ++id) {
      if (const auto p = sketch_point_pos(large, id)) {
        EXPECT_EQ(r.outcome.positions.at(id), (std::pair{p->x, p->y})) << id;
      }
    }
    if (c.status == SolveStatus::okay) {
      EXPECT_EQ(r.outcome.fully_constrained.size(), large.entities.size() + 1);
    }
  }
}

// A repeat that the library reports as a contradiction although every constraint holds is named
// by the rank analysis: the later of two equal horizontal distances.
TEST(Redundancy, ConsistentRepeatIsNamed) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {10, 1}).value();
  sketch_add_constraint(s, con::Fix{l.start}).value();
  sketch_add_constraint(s, con::HDistance{l.start, l.end, Val{10.0}}).value();
  sketch_add_constraint(s, con::HDistance{l.start, l.end, Val{10.0}}).value();
  const auto r = solve(s, SolveOptions{{}, true, false});
  EXPECT_EQ(r.outcome.status, SolveStatus::redundant_okay);
  EXPECT_EQ(sketch_collect_ids(r), (std::vector<std::size_t>{2}));
  EXPECT_EQ(solver_messages(s, r),
            (SolverMessage{false, std::string("nadbytečná vazba náčrtu (Kóta délky), odeberte ji")}));
  EXPECT_NEAR(r.outcome.positions.at(l.end).first, 10.0, 1e-9);
}

// A vertical line of fixed length told to be horizontal as well: dropping the vertical, the length
// or the horizontal each makes the sketch solvable, so all three are named. The first two are
// only found when the probe without the vertical starts off the exact right angle, from which the
// library's steps cannot turn the line; the held point is never one of them.
TEST(Conflicts, EveryConstraintWhoseRemovalSolvesIsNamed) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {0, 10}).value();
  sketch_add_constraint(s, con::Fix{l.start}).value();
  sketch_add_constraint(s, con::Vertical{l.line}).value();
  sketch_add_constraint(s, con::Length{l.line, Val{10.0}}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  const auto r = tool_solve(s);
  EXPECT_EQ(r.outcome.status, SolveStatus::inconsistent);
  EXPECT_EQ(sketch_collect_ids(r), (std::vector<std::size_t>{1, 2, 3}));
}

} // namespace
} // namespace kovra::sketch
