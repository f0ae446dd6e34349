/*
 * Solves small hand-built sketches with the solver library and checks the positions, degrees of
 * freedom, failed constraints and messages that come back. Most tests go the same way: the
 * sketch_add_* calls fill a SketchData, solve() passes it to solve_sketch_data on a common plane,
 * and the result is read by entity id from the outcome or from the solved model. Others stop at
 * prepare_sketch_for_solver, or give hand-made results to the message and write-back functions. Id
 * 0 is the origin and entity n sits at entities[n - 1], so the order of the add calls decides the
 * ids that the expectations name.
 */
#include "kovra-sketch/src/sketch_solve.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/slvs/slvs_solver.hpp"
#include "kovra-sketch/src/sub_sketch.hpp"

namespace kovra::sketch {
namespace {

const Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

// A stand-in for the expression language: a few names with fixed values in millimetres, angles
// given in degrees.
struct FakeEvaluator {
  // The transparent comparator lets find() take the string_view as it is, without building a
  // std::string for the lookup.
  std::map<std::string, double, std::less<>> values;
  // The unit is ignored, so a value comes back exactly as it was stored. An unknown name gives an
  // error that quotes the expression; the preparation tests compare that text literally, so
  // changing it here breaks them.
  std::expected<double, std::string> operator()(std::string_view expr, std::uint8_t unit) const {
    const auto it = values.find(expr);
    if (it == values.end()) {
      return std::unexpected(fmt::format("Výraz '{}': neznámý parametr", expr));
    }
    (void)unit;
    return it->second;
  }
};

// The two option sets have an empty dragged list and differ in the last flag. That flag turns on
// the free-parameter search which fills fully_constrained, so a test that reads that set must
// solve with tool_options().
SolveOptions step_options() {
  return SolveOptions{{}, true, false};
}
SolveOptions tool_options() {
  return SolveOptions{{}, true, true};
}

// With the defaults a test whose dimensions are plain numbers needs neither a dimension list nor
// an evaluator. A sketch that names a dimension has to pass both, since the name is looked up in
// dims and its expression then goes to eval.
std::expected<SketchSolve, std::string> solve(const SketchData& s, const SolveOptions& o = step_options(),
                                              std::vector<SketchDim> dims = {}, DimEvaluator eval = {}) {
  return solve_sketch_data(s, kPlane, dims, eval, o);
}

// The at() lookup throws for an id without a position, so a wrong id ends the test instead of
// yielding a made-up point. The origin has no entry in positions, so id 0 cannot be asked for
// here.
std::pair<double, double> at(const SketchSolve& r, EntityId id) {
  return r.outcome.positions.at(id);
}

// The tolerance is in sketch units. The default of 1e-9 holds for linear constraints; the angle
// test passes 1e-6 of its own.
void expect_at(const SketchSolve& r, EntityId id, double x, double y, double tol = 1e-9) {
  const auto [px, py] = at(r, id);
  EXPECT_NEAR(px, x, tol) << "point " << id;
  EXPECT_NEAR(py, y, tol) << "point " << id;
}

// The width goes the long way round: the constraint names "w", the dimension list maps that to the
// expression "sirka", and the evaluator gives 30. The height is the plain number 20. Both differ
// from the drawn 25 by 18, so the expected corners can come only from the dimensions.
TEST(SketchSolve, DimensionedRectangleSolvesToExactPositions) {
  SketchData s;
  // Drawn off size and off the origin corner; the dimensions and the origin tie decide.
  const auto lines = sketch_add_rect_corner_size(s, 0, 0, 25, 18, Val{std::string("w")}, Val{20.0}).value();
  // Entity 1 is the corner tied to the origin. Moving it to (0.4, -0.3) breaks the tie as drawn,
  // so the solver has to pull the corner back to (0, 0).
  s.entities[0].geom = geom::Point{{0.4, -0.3}};
  const std::vector<SketchDim> dims{{"w", kUnitMm, "sirka"}};
  const auto r = solve(s, step_options(), dims, FakeEvaluator{{{"sirka", 30.0}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  EXPECT_TRUE(r->outcome.failed.empty());
  EXPECT_TRUE(r->outcome.errors.empty());
  expect_at(*r, 1, 0, 0);
  expect_at(*r, 2, 30, 0);
  expect_at(*r, 3, 30, 20);
  expect_at(*r, 4, 0, 20);
  EXPECT_EQ(r->outcome.dof, 0);
  EXPECT_EQ(solver_messages(s, *r), (SolverMessage{false, std::nullopt}));
  // The solved model carries the positions, and the write-back moves the sketch data.
  EXPECT_NEAR(sketch_id_map_get(r->sketch, 3)->first, 30.0, 1e-9);
  EXPECT_NEAR(sketch_id_map_get(r->sketch, 3)->second, 20.0, 1e-9);
  // The write-back goes to a copy, so s still holds the drawn sketch and the copy shows what the
  // solve changed.
  SketchData back = s;
  sketch_point_lookup(back, r->sketch);
  EXPECT_NEAR(sketch_point_pos(back, 3)->x, 30.0, 1e-9);
  // The four corners take ids 1 to 4, so the first side is 5. The literal ids used above rest on
  // this.
  EXPECT_EQ(lines[0], 5u);
}

// Two lines that must be both parallel and perpendicular: the message names both, in the order
// of the constraint list.
TEST(SketchSolve, ContradictionNamesEveryParty) {
  for (const bool parallel_first : {true, false}) {
    SketchData s;
    const auto a = sketch_add_line_points(s, {0, 0}, {10, 0}).value();
    // Drawn at 45 degrees to a, so neither the parallel nor the perpendicular constraint holds at
    // the start and neither is favoured by the drawing.
    const auto b = sketch_add_line_points(s, {0, 0}, {7, 7}).value();
    sketch_add_constraint(s, con::Fix{a.line}).value();
    sketch_add_constraint(s, con::Coincident{b.start, a.start}).value();
    sketch_add_constraint(s, con::Length{b.line, Val{10.0}}).value();
    if (parallel_first) {
      sketch_add_constraint(s, con::Parallel{a.line, b.line}).value();
      sketch_add_constraint(s, con::Perpendicular{a.line, b.line}).value();
    } else {
      sketch_add_constraint(s, con::Perpendicular{a.line, b.line}).value();
      sketch_add_constraint(s, con::Parallel{a.line, b.line}).value();
    }
    const auto r = solve(s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->outcome.status, SolveStatus::inconsistent);
    EXPECT_EQ(sketch_collect_ids(*r), (std::vector<std::size_t>{3, 4}));
    // A failed solve has no count of free directions, so dof must be empty and not zero, which
    // would read as a fully constrained sketch.
    EXPECT_FALSE(r->outcome.dof.has_value());
    const char* expected = parallel_first ? "vazby náčrtu si odporují: Rovnoběžnost, Kolmost"
                                          : "vazby náčrtu si odporují: Kolmost, Rovnoběžnost";
    EXPECT_EQ(solver_messages(s, *r), (SolverMessage{true, std::string(expected)}));
    // Nothing is applied: the solved model keeps the drawn positions.
    EXPECT_EQ(sketch_id_map_get(r->sketch, b.end), (std::pair{7.0, 7.0}));
  }
}

// A repeated constraint is a warning and not a failure: the status differs from okay and the
// message asks for its removal, yet the flag in the message stays false and the solved positions
// are applied. The degrees of freedom and the fully constrained set are left empty, even when the
// options ask for the free-parameter search.
TEST(SketchSolve, RepeatedHorizontalIsRedundantButApplied) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {10, 1}).value();
  sketch_add_constraint(s, con::Fix{l.start}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  for (const SolveOptions& o : {step_options(), tool_options()}) {
    const auto r = solve(s, o);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->outcome.status, SolveStatus::redundant_okay);
    EXPECT_FALSE(r->outcome.dof.has_value());
    EXPECT_TRUE(r->outcome.fully_constrained.empty());
    // Both copies say the same thing, but just the later one, index 2, is named, so the user is
    // told to remove one constraint and not two.
    EXPECT_EQ(sketch_collect_ids(*r), (std::vector<std::size_t>{2}));
    EXPECT_EQ(solver_messages(s, *r),
              (SolverMessage{false, std::string("nadbytečná vazba náčrtu (Vodorovně), odeberte ji")}));
    expect_at(*r, l.start, 0, 0);
    // The start is fixed at (0, 0) and the end was drawn at (10, 1). The horizontal constraint
    // takes y to 0, and x stays at 10 because nothing else acts on it.
    expect_at(*r, l.end, 10, 0);
    EXPECT_NEAR(sketch_id_map_get(r->sketch, l.end)->second, 0.0, 1e-9);
  }
  // Without the repeat the same sketch is simply solved.
  s.constraints.pop_back();
  const auto r = solve(s);
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  // Two points have four coordinates; the fixed start takes two and the horizontal constraint one,
  // which leaves the end free to slide along x.
  EXPECT_EQ(r->outcome.dof, 1);
}

// An entity belongs in the set when nothing about it can still move. The origin, id 0, is part of
// the set as well.
TEST(SketchSolve, FullyConstrainedEntities) {
  SketchData s;
  sketch_add_rect_corner_size(s, 0, 0, 30, 20, Val{30.0}, Val{20.0}).value();
  const SkId loose = sketch_add_point(s, {50, 50}).value(); // 9
  const auto circle = sketch_add_circle(s, {60, 0}, 3).value();
  sketch_add_constraint(s, con::Fix{circle.centre}).value();
  auto r = solve(s, tool_options());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  // The loose point brings two freedoms and the circle's radius one; the rectangle and the
  // circle's centre bring none.
  EXPECT_EQ(r->outcome.dof, 3);
  // The rectangle and the circle's centre; the loose point and the circle with a free radius not.
  EXPECT_EQ(sketch_collect_flagged_ids(r->outcome),
            (std::set<EntityId>{0, 1, 2, 3, 4, 5, 6, 7, 8, circle.centre}));
  EXPECT_FALSE(r->outcome.fully_constrained.contains(loose));

  sketch_add_constraint(s, con::Radius{circle.circle, Val{4.0}}).value();
  sketch_add_constraint(s, con::Fix{loose}).value();
  s.constraints.erase(s.constraints.begin() + 6); // the height
  r = solve(s, tool_options());
  EXPECT_EQ(r->outcome.dof, 1);
  EXPECT_EQ(r->outcome.fully_constrained,
            (std::set<EntityId>{0, 1, 2, 5, loose, circle.centre, circle.circle}));
  EXPECT_NEAR(r->outcome.radii.at(circle.circle), 4.0, 1e-9);
  // Without the free-parameter search the set stays empty.
  EXPECT_TRUE(solve(s, step_options())->outcome.fully_constrained.empty());
}

// Dimension values are entered as positive numbers, and the side comes from the drawing. A point
// drawn at y = 3 with a distance of 10 ends at y = 10, while one drawn at y = -3 with a distance
// of 7 ends at y = -7 and does not jump across the line.
TEST(SketchSolve, SignedDimensionsKeepTheArrangement) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {10, 0}).value();
  const SkId above = sketch_add_point(s, {5, 3}).value();
  const SkId below = sketch_add_point(s, {5, -3}).value();
  const SkId left = sketch_add_point(s, {-4, 8}).value();
  sketch_add_constraint(s, con::Fix{l.line}).value();
  sketch_add_constraint(s, con::Distance{above, l.line, Val{10.0}}).value();
  // The operands are the other way round than in the constraint before, line first and point
  // second, and the side must be kept just the same.
  sketch_add_constraint(s, con::Distance{l.line, below, Val{7.0}}).value();
  sketch_add_constraint(s, con::VerticalPoints{above, below}).value();
  sketch_add_constraint(s, con::HDistance{l.start, left, Val{6.0}}).value();
  sketch_add_constraint(s, con::VDistance{l.start, left, Val{2.0}}).value();
  const SkId from_origin = sketch_add_point(s, {-3, -4}).value();
  // The origin is the first operand here and the second one in the next constraint. The point
  // drawn at (-3, -4) must end at (-5, -1.5), so the side follows the drawn positions whichever
  // operand is the origin.
  sketch_add_constraint(s, con::HDistance{0, from_origin, Val{5.0}}).value();
  sketch_add_constraint(s, con::VDistance{from_origin, 0, Val{1.5}}).value();
  const auto r = solve(s, tool_options());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  EXPECT_NEAR(at(*r, above).second, 10.0, 1e-9);
  EXPECT_NEAR(at(*r, below).second, -7.0, 1e-9);
  expect_at(*r, left, -6, 2);
  expect_at(*r, from_origin, -5, -1.5);
  // The two points off the line may still slide together along x.
  EXPECT_EQ(r->outcome.dof, 1);
  EXPECT_TRUE(r->outcome.fully_constrained.contains(from_origin));
  EXPECT_TRUE(r->outcome.fully_constrained.contains(left));
  EXPECT_FALSE(r->outcome.fully_constrained.contains(above));
}

// An angle value fits two directions of the second line, and the drawn one decides between them.
// With 30 degrees, a line drawn towards (-8, 3) ends at (-8.66, 5), which is 150 degrees from the
// first line, while one drawn towards (8, 3) ends at (8.66, 5).
TEST(SketchSolve, AngleKeepsTheSenseOfTheLines) {
  struct Case {
    Vec2 end; // of the second line, from the origin
    double degrees;
    Vec2 expected;
  };
  // This is the cosine of 30 degrees, so a line of length 10 at 30 degrees ends at (10 * c30, 5).
  const double c30 = std::sqrt(3.0) / 2;
  const Case cases[] = {
      {{8, 3}, 30, {10 * c30, 5}},
      {{-8, 3}, 30, {-10 * c30, 5}}, // against the first line: the supplement is held
      {{-3, 8}, 120, {-5, 10 * c30}},
      {{8, -3}, -30, {10 * c30, -5}},
  };
  for (const Case& k : cases) {
    SketchData s;
    const auto a = sketch_add_line_points(s, {0, 0}, {10, 0}).value();
    const SkId e = sketch_add_point(s, k.end).value();
    // Starting the line at entity 0 pins it to the origin without a constraint, so the length and
    // the angle alone decide where e goes.
    const SkId b = sketch_add_line(s, 0, e);
    sketch_add_constraint(s, con::Fix{a.line}).value();
    sketch_add_constraint(s, con::Length{b, Val{10.0}}).value();
    sketch_add_constraint(s, con::Angle{a.line, b, Val{k.degrees}}).value();
    const auto r = solve(s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->outcome.status, SolveStatus::okay);
    // The library meets angle equations to its own convergence limit only.
    expect_at(*r, e, k.expected.x, k.expected.y, 1e-6);
  }
}

// A slot exercises every tangent construction between lines and arcs that share their ends.
TEST(SketchSolve, SlotWithTangentsSolves) {
  SketchData s;
  const auto slot = sketch_add_slot(s, {0, 0}, {20, 0}, 5).value();
  sketch_add_constraint(s, con::Coincident{0, slot.centres[0]}).value();
  sketch_add_constraint(s, con::Fix{slot.centres[1]}).value();
  sketch_add_constraint(s, con::Radius{slot.arcs[0], Val{4.0}}).value();
  const auto r = solve(s, tool_options());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  EXPECT_TRUE(r->outcome.errors.empty());
  // Entities 4 to 7 are the ends shared by the sides and the arcs. Drawn 5 away from the centre
  // line, they must come in to 4 on both sides.
  expect_at(*r, 4, 0, 4);
  expect_at(*r, 5, 20, 4);
  expect_at(*r, 6, 20, -4);
  expect_at(*r, 7, 0, -4);
  EXPECT_EQ(r->outcome.dof, 0);
}

// The line and the circle share no point, so this takes another route than the joined ends of the
// slot. The heights y = 5 and y = -5 both touch the circle; the line drawn around y = 6 must
// settle on the near one.
TEST(SketchSolve, LineTangentToACircleApart) {
  SketchData s;
  const auto c = sketch_add_circle(s, {0, 0}, 5).value();
  const auto l = sketch_add_line_points(s, {-10, 6}, {10, 6.5}).value();
  sketch_add_constraint(s, con::Fix{c.circle}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  sketch_add_constraint(s, con::Tangent{l.line, c.circle}).value();
  const auto r = solve(s);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  EXPECT_NEAR(at(*r, l.start).second, 5.0, 1e-9);
  EXPECT_NEAR(at(*r, l.end).second, 5.0, 1e-9);
}

// The end (12, 5) already lies 13 from the origin, since 144 + 25 = 169. Each point on that circle
// would satisfy the length, so only the dragged list makes staying at (12, 5) the right answer.
TEST(SketchSolve, DraggedPointStaysWhereItIsPut) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {12, 5}).value();
  sketch_add_constraint(s, con::Coincident{0, l.start}).value();
  sketch_add_constraint(s, con::Length{l.line, Val{13.0}}).value();
  const auto r = solve(s, SolveOptions{{l.end}, false, false});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  expect_at(*r, l.end, 12, 5);
}

// The sketch takes a horizontal constraint on a point, and the refusal comes later, when the
// system is built. It is reported under index 0 and does not spoil the status; the constraint on
// the line must still take effect.
TEST(SketchSolve, RefusedConstraintIsReportedAndTheRestSolved) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {10, 1}).value();
  const SkId p = sketch_add_point(s, {3, 3}).value();
  sketch_add_constraint(s, con::Horizontal{p}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  const auto r = solve(s);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->outcome.status, SolveStatus::okay);
  EXPECT_EQ(r->outcome.errors, (std::vector<ConstraintError>{{0, "vodorovně a svisle jen pro čáru"}}));
  EXPECT_NEAR(at(*r, l.start).second, at(*r, l.end).second, 1e-9);
}

// An empty sketch solves as okay with no positions. Its solved model still has one entity, the
// origin.
TEST(SketchSolve, EmptyAndDeleted) {
  const auto empty = solve(SketchData{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->outcome.status, SolveStatus::okay);
  EXPECT_TRUE(empty->outcome.positions.empty());
  EXPECT_TRUE(empty->outcome.radii.empty());
  EXPECT_EQ(solver_messages(SketchData{}, *empty), (SolverMessage{false, std::nullopt}));
  EXPECT_EQ(empty->sketch.entities.size(), 1u);

  SketchData s;
  sketch_add_point(s, {1, 1}).value();
  // The deleted entity keeps its slot, so the next point gets id 3 and not 2. Ids would shift
  // under existing references if the slot were dropped.
  s.entities.push_back(SkEntity{geom::Deleted{}, false});
  const SkId later = sketch_add_point(s, {2, 2}).value();
  const SkId line = sketch_add_line(s, 1, later);
  sketch_add_constraint(s, con::Horizontal{line}).value();
  const auto r = solve(s);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(later, 3u);
  EXPECT_EQ(solved_sketch_entity(r->sketch, 2), nullptr);
  EXPECT_NE(solved_sketch_entity(r->sketch, 3), nullptr);
  // Positions are reported for points 1 and 3. The origin, the deleted slot and the line have
  // none.
  EXPECT_EQ(r->outcome.positions.size(), 2u);
  EXPECT_EQ(r->handles, (ConstraintHandles{0}));
}

// Bad input is refused before the solver is called, with an error that names the entity, the id or
// the dimension. Each case has one fault, so the expected text does not depend on the order of the
// checks between faults.
TEST(SketchPrepare, Errors) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const auto point = [](double x, double y) { return SkEntity{geom::Point{{x, y}}, false}; };
  // Fills the entity list directly and not through the sketch_add_* functions, so that a sketch
  // can hold entities with bad references or values.
  const auto with = [](std::vector<SkEntity> entities, std::vector<SkConstraint> constraints = {}) {
    SketchData s;
    s.entities = std::move(entities);
    for (auto& c : constraints) {
      s.constraints.push_back(SkCon{std::move(c), std::nullopt, false});
    }
    return s;
  };
  struct Case {
    SketchData sketch;
    const char* error;
  };
  // Entity ids count from 1, so point(1, 1) in front makes the faulty entity number 2. A reference
  // must be to the origin or to a point with a smaller id; a line, a deleted slot or a later
  // entity is refused. Distance must be above zero, while HDistance refuses just negative values.
  // A name missing from dims, a value that is not finite and an error from the evaluator end in
  // three different messages. The length on a point gets the message about its name, so the kind
  // of entity is not judged first.
  const Case cases[] = {
      {with({SkEntity{geom::Line{0, 2}, false}, point(1, 1)}),
       "prvek náčrtu 1 odkazuje na 2, který není dřívější bod"},
      {with({point(1, 1), SkEntity{geom::Line{1, 1}, false}}), "čára náčrtu 2 má oba konce v jednom bodě"},
      {with({point(1, 1), SkEntity{geom::Circle{1, 0}, false}}), "kružnice náčrtu 2 má neplatný poloměr"},
      {with({point(1, 1), SkEntity{geom::Circle{1, kNaN}, false}}), "kružnice náčrtu 2 má neplatný poloměr"},
      {with({point(1, 1), SkEntity{geom::Circle{1, INFINITY}, false}}),
       "kružnice náčrtu 2 má neplatný poloměr"},
      {with({point(kNaN, 1)}), "bod náčrtu 1 nemá platnou polohu"},
      {with({point(1, 1), SkEntity{geom::Arc{1, 1, 0}, false}}), "oblouk náčrtu 2 má střed v koncovém bodě"},
      {with({point(1, 1), SkEntity{geom::Spline{{1}}, false}}), "spline náčrtu 2 má méně než 2 body"},
      {with({point(1, 1), SkEntity{geom::Line{0, 1}, false}, SkEntity{geom::Line{2, 1}, false}}),
       "prvek náčrtu 3 odkazuje na 2, který není dřívější bod"},
      {with({point(1, 1), SkEntity{geom::Deleted{}, false}, SkEntity{geom::Line{1, 2}, false}}),
       "prvek náčrtu 3 odkazuje na 2, který není dřívější bod"},
      {with({point(1, 1), point(2, 2), point(3, 3), point(4, 4), point(5, 5)}, {con::Fix{7}}),
       "vazba odkazuje na neexistující prvek 7"},
      {with({point(1, 1), SkEntity{geom::Deleted{}, false}}, {con::Coincident{1, 2}}),
       "vazba odkazuje na neexistující prvek 2"},
      {with({point(1, 1)}, {con::Distance{0, 1, Val{0.0}}}), "kóta musí být kladná (je 0)"},
      {with({point(1, 1)}, {con::HDistance{0, 1, Val{-2.5}}}), "kóta nesmí být záporná (je -2.5)"},
      {with({point(1, 1)}, {con::Length{1, Val{std::string("nic")}}}), "kóta 'nic' není mezi kótami náčrtu"},
      {with({point(1, 1)}, {con::Radius{1, Val{std::string("w")}}}), "hodnota kóty není číslo"},
      {with({point(1, 1)}, {con::Diameter{1, Val{std::string("chyba")}}}), "Výraz 'zlé': neznámý parametr"},
  };
  const std::vector<SketchDim> dims{{"w", kUnitMm, "nekonecno"}, {"chyba", kUnitMm, "zlé"}};
  const FakeEvaluator eval{{{"nekonecno", INFINITY}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    const auto p = prepare_sketch_for_solver(k.sketch, kPlane, dims, eval);
    // This has to come first and has to stop the test: error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error(), k.error);
  }
}

// The points and lines get ids 1, 2, 3 and 4, 5, 6. An HDistance of zero and a negative angle must
// both pass, and each named value must arrive as a number.
TEST(SketchPrepare, DimensionValuesAndHandles) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {0, 0}, {10, 0}).value();
  const auto m = sketch_add_line_points(s, {0, 1}, {10, 2}).value();
  sketch_add_constraint(s, con::HDistance{l.start, l.end, Val{0.0}}).value();
  sketch_add_constraint(s, con::Angle{l.line, m.line, Val{-30.0}}).value();
  sketch_add_constraint(s, con::Distance{l.start, l.end, Val{-3.0}}).value();
  // The value -3 would be refused for a driving distance. As a driven one it passes and is left
  // out of the solver model.
  s.constraints.back().driven = true;
  sketch_add_constraint(s, con::Length{l.line, Val{std::string("w")}}).value();
  sketch_add_constraint(s, con::Angle{l.line, m.line, Val{std::string("u")}}).value();
  s.entities[m.line - 1].construction = true;
  // "w" is listed twice. The first entry evaluates to 12 and the second to -1, which a length may
  // not have, so the first match must win.
  const std::vector<SketchDim> dims{{"w", kUnitMm, "sirka"}, {"u", 7, "uhel"}, {"w", kUnitMm, "jine"}};
  // The result 45 comes back only when the angle is asked for in kUnitDeg; 0.785 in the solver
  // constraint would show that another unit was passed on.
  const auto eval = [](std::string_view expr, std::uint8_t unit) -> std::expected<double, std::string> {
    if (expr == "uhel") {
      return unit == kUnitDeg ? 45.0 : 0.785;
    }
    return expr == "sirka" && unit == kUnitMm ? 12.0 : -1.0;
  };
  const auto p = prepare_sketch_for_solver(s, kPlane, dims, eval);
  ASSERT_TRUE(p.has_value()) << p.error();
  // Handles are indexed by sketch constraint. The driven one at index 2 has none, and those after
  // it move up, so sketch index 3 becomes solver constraint 2 and index 4 becomes 3.
  EXPECT_EQ(p->handles, (ConstraintHandles{0, 1, std::nullopt, 2, 3}));
  EXPECT_EQ(p->sketch.constraints.at(0), (SolverConstraint{SolverKind::h_distance, 1, 2, 0, 0.0}));
  EXPECT_EQ(p->sketch.constraints.at(1), (SolverConstraint{SolverKind::angle, 3, 6, 0, -30.0}));
  EXPECT_EQ(p->sketch.constraints.at(2), (SolverConstraint{SolverKind::length, 3, 0, 0, 12.0}));
  EXPECT_EQ(p->sketch.constraints.at(3), (SolverConstraint{SolverKind::angle, 3, 6, 0, 45.0}));
  EXPECT_TRUE(solved_sketch_entity(p->sketch, m.line)->construction);
  EXPECT_EQ(p->sketch.plane, kPlane);

  // A driven dimension is not checked against the sign rules, but its name must exist.
  s.constraints[2].constraint = con::Distance{l.start, l.end, Val{std::string("nikde")}};
  EXPECT_EQ(prepare_sketch_for_solver(s, kPlane, dims, eval).error(), "kóta 'nikde' není mezi kótami náčrtu");
}

// Checks the texts without solving: the sketch supplies the constraint kinds and the handles map
// solver ids 10 to 15 to indices 0 to 5.
TEST(SketchMessages, Table) {
  SketchData s;
  for (const SkConstraint& c :
       {SkConstraint{con::Length{1, Val{1.0}}}, SkConstraint{con::Distance{1, 2, Val{1.0}}},
        SkConstraint{con::HDistance{1, 2, Val{1.0}}}, SkConstraint{con::Horizontal{1}},
        SkConstraint{con::Length{1, Val{1.0}}}, SkConstraint{con::Symmetric{1, 2, 3}}}) {
    s.constraints.push_back(SkCon{c, std::nullopt, false});
  }
  struct Case {
    SolveStatus status;
    std::vector<ConstraintId> failed;
    SolverMessage expected;
  };
  // Equal names are merged when they are neighbours: ids 10, 11 and 12 share one label and give it
  // once, while in 10, 13, 14, 15 the label comes back after another and is repeated. An id
  // without a handle, such as 99, adds no name, and with no names left the message drops the colon
  // or brackets. The bool is false for okay and for redundancy, true for the other statuses. When
  // the solver does not converge, the failed list is not mentioned.
  const Case cases[] = {
      {SolveStatus::okay, {}, {false, std::nullopt}},
      {SolveStatus::inconsistent, {10, 11, 12}, {true, std::string("vazby náčrtu si odporují: Kóta délky")}},
      {SolveStatus::inconsistent,
       {10, 13, 14, 15},
       {true, std::string("vazby náčrtu si odporují: Kóta délky, Vodorovně, Kóta délky, Symetrie")}},
      {SolveStatus::inconsistent, {}, {true, std::string("vazby náčrtu si odporují")}},
      {SolveStatus::inconsistent, {99}, {true, std::string("vazby náčrtu si odporují")}},
      {SolveStatus::redundant_okay,
       {13},
       {false, std::string("nadbytečná vazba náčrtu (Vodorovně), odeberte ji")}},
      {SolveStatus::redundant_okay, {}, {false, std::string("nadbytečná vazba náčrtu, odeberte ji")}},
      {SolveStatus::didnt_converge, {10}, {true, std::string("náčrt nejde vyřešit (vazby nejdou splnit)")}},
      {SolveStatus::too_many_unknowns, {}, {true, std::string("náčrt je moc velký pro řešič")}},
  };
  for (const Case& k : cases) {
    SketchSolve solve;
    solve.handles = {10, 11, 12, 13, 14, 15};
    solve.outcome.status = k.status;
    solve.outcome.failed = k.failed;
    EXPECT_EQ(solver_messages(s, solve), k.expected);
  }
  SketchSolve solve;
  // The lookup runs from solver id to sketch index. With 4 present twice the first index, 1, is
  // returned; the empty handle at index 0 matches nothing, and an unknown id gives no index.
  solve.handles = {std::nullopt, 4, 4, 5};
  EXPECT_EQ(sketch_kind1_list_contains(solve, 4), 1u);
  EXPECT_EQ(sketch_kind1_list_contains(solve, 6), std::nullopt);
}

// Values are matched by id and taken one entity at a time, so a bad one leaves its own entity as
// drawn and does not stop the rest.
TEST(SketchSolve, WriteBackTakesOnlyValidValues) {
  SketchData s;
  sketch_add_point(s, {1, 1}).value();
  const auto c = sketch_add_circle(s, {0, 0}, 2).value();
  sketch_add_line_points(s, {0, 0}, {1, 0}).value();
  // The model is built so that its ids meet those of s: 1 is the point, 2 the circle's centre, 3
  // the circle and 4 the line's start. Ids 5 and 6 of s have no partner here, so the write-back
  // also has to cope with a shorter model.
  SolvedSketch solved = solved_sketch_new(kPlane);
  solved_sketch_add_point(solved, 5, 6);
  // One bad coordinate spoils the whole point: the centre stays at (0, 0) and does not take y = 1
  // alone.
  solved_sketch_add_point(solved, NAN, 1);
  solved_sketch_add_circle(solved, 2, 0.0);
  solved_sketch_add_point(solved, 7, 8);
  SketchData back = s;
  sketch_point_lookup(back, solved);
  EXPECT_EQ(sketch_point_pos(back, 1), (Vec2{5, 6}));
  EXPECT_EQ(sketch_point_pos(back, c.centre), (Vec2{0, 0}));
  EXPECT_EQ(std::get<geom::Circle>(back.entities[c.circle - 1].geom).r, 2.0);
  EXPECT_EQ(sketch_point_pos(back, 4), (Vec2{7, 8}));
}

// The library keeps global state; solves on several threads at once must each get their own
// answer.
TEST(SketchSolve, ConcurrentSolvesKeepTheirOwnResults) {
  const auto sketch_of = [](double w) {
    SketchData s;
    sketch_add_rect_corner_size(s, 0, 0, 5, 5, Val{w}, Val{w / 2}).value();
    return s;
  };
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value because the loop goes on changing it. The rest is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const double w = 10.0 + t;
      const SketchData s = sketch_of(w);
      for (int i = 0; i < 30; ++i) {
        const auto r = solve(s, i % 2 == 0 ? step_options() : tool_options());
        // The test for a missing result must come first, since the later terms read the outcome.
        if (!r || r->outcome.status != SolveStatus::okay ||
            std::abs(r->outcome.positions.at(3).first - w) > 1e-9 ||
            std::abs(r->outcome.positions.at(3).second - w / 2) > 1e-9) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

// The codes 0 to 4 each have a fixed meaning. Codes outside them, here 7 and -1, must map to a
// failure and not be taken for a solved sketch.
TEST(SketchSolve, StatusOfLibraryResults) {
  const std::pair<int, SolveStatus> cases[] = {
      {0, SolveStatus::okay},
      {1, SolveStatus::inconsistent},
      {2, SolveStatus::didnt_converge},
      {3, SolveStatus::too_many_unknowns},
      {4, SolveStatus::redundant_okay},
      {7, SolveStatus::too_many_unknowns},
      {-1, SolveStatus::too_many_unknowns},
  };
  for (const auto& [result, status] : cases) {
    EXPECT_EQ(solve_status_from_result(result), status) << result;
  }
}

// The same drag is solved twice, once in the whole sketch and once in the part that depends on the
// dragged point. After the part is written back, the points must agree, including those that were
// left out of it.
TEST(SubSketch, ADragSolvesWhatItDragsAsTheWholeSketchWould) {
  // Three rectangles: the first pinned to the origin, the second tied to it by a shared corner's
  // coincidence, the third on its own with a length and a named width.
  SketchData s;
  const RectIds a = sketch_add_rect_lines(s, {0, 0}, {10, 5}).value();
  sketch_add_constraint(s, con::Coincident{kOriginId, a.points[0]}).value();
  const RectIds b = sketch_add_rect_lines(s, {10, 5}, {20, 9}).value();
  sketch_add_constraint(s, con::Coincident{a.points[2], b.points[0]}).value();
  const RectIds c = sketch_add_rect_lines(s, {30, 0}, {34, 3}).value();
  sketch_add_constraint(s, con::Length{c.lines[0], Val{4.0}}).value();
  sketch_add_constraint(s, con::Length{c.lines[1], Val{std::string("w")}}).value();
  const std::vector<SketchDim> dims{{"w", 0, "w"}};
  const FakeEvaluator eval{{{"w", 3.0}}};

  struct Case {
    const char* name;
    SkId dragged;
    Vec2 to;
    std::size_t entities, constraints;
  };
  // A rectangle has 8 entities and 4 constraints of its own. The first case takes two rectangles
  // with the two coincidences, 16 and 10; the second takes one rectangle with its two lengths, 8
  // and 6.
  const Case cases[] = {
      {"a corner of the second rectangle drags the first along", b.points[2], {23, 11}, 16, 10},
      {"a corner of the third drags it alone", c.points[2], {36, 5}, 8, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const SkId one[] = {k.dragged};
    SubSketch sub = sub_sketch_of(s, one);
    EXPECT_EQ(sub.data.entities.size(), k.entities);
    EXPECT_EQ(sub.data.constraints.size(), k.constraints);
    // sub_id goes from an id in the whole sketch to one in the part, with 0 for an entity that was
    // left out. ids goes the other way, and the loop below checks that the two agree.
    ASSERT_NE(sub.sub_id.at(k.dragged), 0u);
    for (std::size_t i = 0; i < sub.ids.size(); ++i)
      EXPECT_EQ(sub.sub_id.at(sub.ids[i]), i + 1);

    SketchData whole = s;
    std::get<geom::Point>(whole.entities[k.dragged - 1].geom).p = k.to;
    auto r = solve(whole, SolveOptions{{k.dragged}, false, false}, dims, eval);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->outcome.status, SolveStatus::okay);
    sketch_point_lookup(whole, r->sketch);

    // From here on the part has its own numbering. Both the moved point and the dragged list must
    // use the translated id; k.dragged would name another entity or none.
    const SkId at = sub.sub_id[k.dragged];
    std::get<geom::Point>(sub.data.entities[at - 1].geom).p = k.to;
    auto p = solve(sub.data, SolveOptions{{at}, false, false}, dims, eval);
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->outcome.status, SolveStatus::okay);
    sketch_point_lookup(sub.data, p->sketch);
    // Starts from the untouched s, so a point outside the part can match only if the whole solve
    // left it where it was drawn.
    SketchData moved = s;
    sub_sketch_write_back(moved, sub);
    for (std::size_t i = 0; i < s.entities.size(); ++i) {
      const auto* want = std::get_if<geom::Point>(&whole.entities[i].geom);
      if (!want)
        continue;
      const Vec2 got = std::get<geom::Point>(moved.entities[i].geom).p;
      EXPECT_NEAR(got.x, want->p.x, 1e-9) << "entity " << i + 1;
      EXPECT_NEAR(got.y, want->p.y, 1e-9) << "entity " << i + 1;
    }
  }
}

} // namespace
} // namespace kovra::sketch
