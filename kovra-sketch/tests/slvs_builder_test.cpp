/*
 * Builds the solver library's input from small hand-made models and checks it without calling the
 * library; the last tests cover the solved sketch model itself. Model collects entities and
 * constraints, and build() turns them into a SystemBuilder with parallel lists of parameters,
 * entities and constraints. Handles count from 1, so the item with handle h is read at index h -
 * 1. Parameters and entities 1 to 13 and 1 to 8 form a fixed frame, and those of the sketch
 * follow, which is why many literal handles below start at 9 and 14.
 */
#include "kovra-sketch/src/slvs/system_builder.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "kovra-sketch/src/slvs/slvs_solver.hpp"

namespace kovra::sketch {
namespace {

// A small solver model built by hand; the system is built without calling the library.
struct Model {
  // Entity 0 of a new model is the origin, so the first point or line end added gets id 1.
  SolvedSketch s = solved_sketch_new(Plane{});
  EntityId point(double x, double y) { return solved_sketch_add_point(s, x, y); }
  // Takes three ids: the two ends first and then the line, whose id is returned. After the first
  // call on a new model these are 1, 2 and 3.
  EntityId line(double x0, double y0, double x1, double y1) {
    const EntityId a = point(x0, y0), b = point(x1, y1);
    return solved_sketch_add_line(s, a, b);
  }
  // The value comes before the axis here, while SolverConstraint has the axis before the value.
  // Cases written as SolverConstraint directly need the other order.
  ConstraintId add(SolverKind k, EntityId a, EntityId b = 0, double value = 0, EntityId axis = 0) {
    return solved_sketch_add_constraint(s, SolverConstraint{k, a, b, axis, value});
  }
  // The errors are cleared first, so they belong to the latest build alone even if a model is
  // built again.
  SystemBuilder build() {
    errors.clear();
    return build_system(s, errors);
  }
  std::vector<ConstraintError> errors;
};

// The library constraints that came from one solver constraint.
std::vector<Slvs_Constraint> from(const SystemBuilder& b, ConstraintId id) {
  // One solver constraint may give several library constraints, or none when it is refused or has
  // nothing to add. sources runs parallel to constraints and holds the id each came from, and the
  // order of building is kept.
  std::vector<Slvs_Constraint> out;
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (b.sources[i] == id) {
      out.push_back(b.constraints[i]);
    }
  }
  return out;
}

int count_type(const SystemBuilder& b, int type) {
  return static_cast<int>(std::count_if(b.constraints.begin(), b.constraints.end(),
                                        [&](const Slvs_Constraint& c) { return c.type == type; }));
}

// The frame comes first in each system and is what the sketch is measured against. Being in
// kFrameGroup, it is given to the library as known and is not solved for.
TEST(SlvsBuilder, FrameOfAnEmptySketch) {
  Model m;
  const SystemBuilder b = m.build();
  ASSERT_EQ(b.params.size(), 13u);
  ASSERT_EQ(b.entities.size(), 8u);
  EXPECT_TRUE(b.constraints.empty());
  for (std::size_t i = 0; i < b.params.size(); ++i) {
    EXPECT_EQ(b.params[i].h, i + 1);
    EXPECT_EQ(b.params[i].group, kFrameGroup);
  }
  // Parameters 1 to 3 are the origin in space and 4 to 7 the quaternion of the plane, here the
  // identity. The pairs 8-9, 10-11 and 12-13 are the plane points (0, 0), (1, 0) and (0, 1).
  const double values[] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1};
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(b.params[i].val, values[i]) << i;
  }
  EXPECT_EQ(b.entities[0].type, SLVS_E_POINT_IN_3D);
  EXPECT_EQ(b.entities[1].type, SLVS_E_NORMAL_IN_3D);
  EXPECT_EQ(b.entities[1].param[0], 4u);
  EXPECT_EQ(b.entities[2].type, SLVS_E_WORKPLANE);
  EXPECT_EQ(b.entities[2].point[0], 1u);
  EXPECT_EQ(b.entities[2].normal, 2u);
  // The workplane itself is placed in space, so its own workplane is 0. The points and axis lines
  // from index 3 on lie in it and carry its handle, 3.
  EXPECT_EQ(b.entities[2].wrkpl, 0u);
  EXPECT_EQ(b.entities[3].param[0], 8u);
  EXPECT_EQ(b.entities[5].param[1], 13u);
  // Axis lines run from (1, 0) and (0, 1) to the origin.
  EXPECT_EQ(b.entities[6].point[0], 5u);
  EXPECT_EQ(b.entities[6].point[1], 4u);
  EXPECT_EQ(b.entities[7].point[0], 6u);
  EXPECT_EQ(b.entities[7].point[1], 4u);
  EXPECT_EQ(b.x_axis, 7u);
  EXPECT_EQ(b.y_axis, 8u);
  EXPECT_EQ(b.workplane, 3u);
  // The sketch origin is mapped to the frame's point 4. It therefore has no entry in point_params,
  // and nothing can move it.
  EXPECT_EQ(b.handles.at(0), 4u);
  EXPECT_TRUE(b.point_params.empty());
  for (std::size_t i = 3; i < 8; ++i) {
    EXPECT_EQ(b.entities[i].wrkpl, 3u);
  }
}

// The entities of the sketch go into kSketchGroup, the part that is solved, and refer to the frame
// for the plane's normal and for the origin.
TEST(SlvsBuilder, GeometryOfTheSketch) {
  Model m;
  const EntityId l = m.line(1, 2, 3, 4);                        // points 1, 2; line 3
  const EntityId c = solved_sketch_add_circle(m.s, 1, 2.5);     // 4
  const EntityId a = solved_sketch_add_arc(m.s, 2, 1, 0);       // 5
  const EntityId sp = solved_sketch_add_spline(m.s, {1, 2, 0}); // 6
  const SystemBuilder b = m.build();
  // The frame uses entities 1 to 8 and parameters 1 to 13, so the first sketch point is entity 9
  // with parameters 14 and 15.
  EXPECT_EQ(b.handles.at(1), 9u);
  EXPECT_EQ(b.point_params.at(1), (std::pair<Slvs_hParam, Slvs_hParam>{14, 15}));
  EXPECT_EQ(b.params[13].val, 1.0);
  EXPECT_EQ(b.params[13].group, kSketchGroup);
  const Slvs_Entity& line = b.entities[b.handles.at(l) - 1];
  EXPECT_EQ(line.type, SLVS_E_LINE_SEGMENT);
  EXPECT_EQ(line.point[0], 9u);
  EXPECT_EQ(line.point[1], 10u);
  const Slvs_Entity& circle = b.entities[b.handles.at(c) - 1];
  EXPECT_EQ(circle.type, SLVS_E_CIRCLE);
  EXPECT_EQ(circle.normal, 2u);
  // The library keeps a circle's radius in a separate distance entity, and radius_params leads
  // straight to the parameter behind it.
  EXPECT_EQ(b.entities[circle.distance - 1].type, SLVS_E_DISTANCE);
  EXPECT_EQ(b.params[b.radius_params.at(c) - 1].val, 2.5);
  const Slvs_Entity& arc = b.entities[b.handles.at(a) - 1];
  EXPECT_EQ(arc.type, SLVS_E_ARC_OF_CIRCLE);
  // The arc was added as centre 2, start 1 and end 0. Its first point is therefore the handle of
  // sketch point 2, and its end is the frame's origin and no new point.
  EXPECT_EQ(arc.point[0], 10u);
  EXPECT_EQ(arc.point[2], 4u); // the origin
  // A spline has no counterpart in the system, so it gets no handle. Constraints that name it have
  // to be refused.
  EXPECT_FALSE(b.handles.contains(sp));
  for (std::size_t i = 8; i < b.entities.size(); ++i) {
    EXPECT_EQ(b.entities[i].wrkpl, 3u);
    EXPECT_EQ(b.entities[i].group, kSketchGroup);
  }
}

// A point already held must not be held again, because the second hold would repeat the same
// equations and make the system redundant. Only what is still free gets a constraint: point 1
// once, then point 2 through the line, and for the circle just its size.
TEST(SlvsBuilder, FixHoldsEachPointOnce) {
  Model m;
  const EntityId l = m.line(0, 0, 5, 0); // 1, 2, 3
  const EntityId ol = solved_sketch_add_line(m.s, 0, 2);
  const EntityId c = solved_sketch_add_circle(m.s, 1, 5);
  const auto fix_p = m.add(SolverKind::fix, 1);
  const auto fix_again = m.add(SolverKind::fix, 1);
  const auto fix_line = m.add(SolverKind::fix, l);
  const auto fix_origin_line = m.add(SolverKind::fix, ol);
  const auto fix_circle = m.add(SolverKind::fix, c);
  const auto fix_origin = m.add(SolverKind::fix, 0);
  const SystemBuilder b = m.build();
  EXPECT_TRUE(m.errors.empty());
  EXPECT_EQ(from(b, fix_p).size(), 1u);
  EXPECT_EQ(from(b, fix_p)[0].type, SLVS_C_WHERE_DRAGGED);
  EXPECT_EQ(from(b, fix_p)[0].ptA, b.handles.at(1));
  EXPECT_TRUE(from(b, fix_again).empty());
  ASSERT_EQ(from(b, fix_line).size(), 1u); // its start is held already
  EXPECT_EQ(from(b, fix_line)[0].ptA, b.handles.at(2));
  // Both ends are held already, the origin by the frame and point 2 by the fixed line, so no
  // constraint is left to add and no error is raised.
  EXPECT_TRUE(from(b, fix_origin_line).empty());
  const auto circle = from(b, fix_circle);
  ASSERT_EQ(circle.size(), 1u); // the centre is point 1
  EXPECT_EQ(circle[0].type, SLVS_C_DIAMETER);
  // The library constrains the diameter, so the radius 5 becomes 10.
  EXPECT_EQ(circle[0].valA, 10.0);
  EXPECT_TRUE(from(b, fix_origin).empty());
  EXPECT_EQ(count_type(b, SLVS_C_WHERE_DRAGGED), 2);
  for (const Slvs_Constraint& k : b.constraints) {
    EXPECT_EQ(k.group, kSketchGroup);
    EXPECT_EQ(k.wrkpl, 3u);
  }
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    EXPECT_EQ(b.constraints[i].h, i + 1);
  }
}

// An arc already keeps its two ends at the same distance from the centre. Holding all three points
// would repeat that condition, so the end gets one equation instead of two: it must stay on the
// ray from the centre through its drawn place, and the equal radius does the rest.
TEST(SlvsBuilder, FixArcHoldsTheEndOnItsRay) {
  Model m;
  const EntityId c = m.point(0, 0), a = m.point(5, 0), e = m.point(0, 5);
  const EntityId arc = solved_sketch_add_arc(m.s, c, a, e);
  const auto id = m.add(SolverKind::fix, arc);
  const SystemBuilder b = m.build();
  const auto k = from(b, id);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].type, SLVS_C_WHERE_DRAGGED);
  EXPECT_EQ(k[1].type, SLVS_C_WHERE_DRAGGED);
  EXPECT_EQ(k[2].type, SLVS_C_PT_ON_LINE);
  EXPECT_EQ(k[2].ptA, b.handles.at(e));
  // The ray starts at the arc's own centre and runs to an anchor, a copy of the end's drawn
  // position (0, 5). The anchor must be in the frame group; if it were solved for, the ray could
  // turn and would hold nothing.
  const Slvs_Entity& ray = b.entities[k[2].entityA - 1];
  EXPECT_EQ(ray.group, kSketchGroup);
  EXPECT_EQ(ray.point[0], b.handles.at(c));
  const Slvs_Entity& anchor = b.entities[ray.point[1] - 1];
  EXPECT_EQ(anchor.group, kFrameGroup);
  EXPECT_EQ(b.params[anchor.param[0] - 1].val, 0.0);
  EXPECT_EQ(b.params[anchor.param[1] - 1].val, 5.0);
  EXPECT_EQ(b.params[anchor.param[1] - 1].group, kFrameGroup);
}

// The library's point-to-line distance has a sign, so the value is given the sign of the side
// where the point is drawn. For a line along +x, above is negative: a point at (5, 3) with the
// value 10 gives -10. Two points level with each other have no side, and the value stays positive.
TEST(SlvsBuilder, SignsFromThePresentGeometry) {
  struct Case {
    const char* what;
    double px, py; // the point, or b of the projected distance
    SolverKind kind;
    double value;
    double expected;
  };
  const Case cases[] = {
      {"point above the line", 5, 3, SolverKind::distance, 10, -10},
      {"point below the line", 5, -3, SolverKind::distance, 10, 10},
      {"b left of a", 0, 0, SolverKind::h_distance, 20, -20},
      {"b right of a", 30, 0, SolverKind::h_distance, 20, 20},
      {"b below a", 10, -1, SolverKind::v_distance, 4, -4},
      {"b level with a", 10, 0, SolverKind::v_distance, 4, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    const EntityId line = m.line(0, 0, 10, 0); // 1, 2, 3
    const EntityId a = m.point(10, 0);
    const EntityId p = m.point(k.px, k.py);
    // A distance runs from the point to the line, while the projected kinds run from a to the same
    // point p, which then plays the part of b.
    const auto id =
        k.kind == SolverKind::distance ? m.add(k.kind, p, line, k.value) : m.add(k.kind, a, p, k.value);
    const SystemBuilder b = m.build();
    const auto c = from(b, id);
    if (k.kind == SolverKind::distance) {
      ASSERT_EQ(c.size(), 1u);
      EXPECT_EQ(c[0].type, SLVS_C_PT_LINE_DISTANCE);
      EXPECT_EQ(c[0].valA, k.expected);
      EXPECT_EQ(c[0].ptA, b.handles.at(p));
      EXPECT_EQ(c[0].entityA, b.handles.at(line));
      continue;
    }
    // b's signed distance from a unit guide across the axis whose points share a's coordinate.
    ASSERT_EQ(c.size(), 1u);
    // For a horizontal distance the guide runs upwards, from y = 0 to y = 1, and a point to its
    // right counts as positive. For a vertical one it runs from x = 1 to x = 0, so that a point
    // above counts as positive. Turning the second guide round would flip its sign.
    const bool horizontal = k.kind == SolverKind::h_distance;
    EXPECT_EQ(c[0].type, SLVS_C_PT_LINE_DISTANCE);
    EXPECT_EQ(c[0].valA, k.expected);
    EXPECT_EQ(c[0].ptA, b.handles.at(p));
    const Slvs_Entity& guide = b.entities[c[0].entityA - 1];
    EXPECT_EQ(guide.type, SLVS_E_LINE_SEGMENT);
    const auto [ax, ay] = b.point_params.at(a);
    const Slvs_Entity& g0 = b.entities[guide.point[0] - 1];
    const Slvs_Entity& g1 = b.entities[guide.point[1] - 1];
    if (horizontal) {
      // Both ends use a's own x parameter and not a copy of its value, so the guide moves along
      // when the solver moves a. The other coordinates are constants in the frame.
      EXPECT_EQ(g0.param[0], ax);
      EXPECT_EQ(g1.param[0], ax);
      EXPECT_EQ(b.params[g0.param[1] - 1].val, 0.0);
      EXPECT_EQ(b.params[g1.param[1] - 1].val, 1.0);
      EXPECT_EQ(b.params[g1.param[1] - 1].group, kFrameGroup);
    } else {
      EXPECT_EQ(g0.param[1], ay);
      EXPECT_EQ(g1.param[1], ay);
      EXPECT_EQ(b.params[g0.param[0] - 1].val, 1.0);
      EXPECT_EQ(b.params[g1.param[0] - 1].val, 0.0);
    }
  }
}

// The value in degrees is passed on unchanged, and other = 1 asks for the supplement. The expected
// choice is the one nearer to the drawing: towards (-1, 0.2) the drawn angle is about 169 degrees,
// so a value of 60 is held as its supplement 120, while 120 is held directly. At a right angle
// both are equal and other stays 0.
TEST(SlvsBuilder, AngleAndDimensionValues) {
  struct Case {
    double bx, by; // direction of the second line
    double degrees;
    int other;
  };
  // The first line points along +x.
  const Case cases[] = {
      {-1, 0.2, 60, 1}, {-1, 0.2, 120, 0}, {1, 0.2, 60, 0}, {1, 0.2, 120, 1}, {0, 1, 90, 0}};
  for (const Case& k : cases) {
    Model m;
    const EntityId a = m.line(0, 0, 10, 0);
    const EntityId b = m.line(0, 0, k.bx, k.by);
    const auto id = m.add(SolverKind::angle, a, b, k.degrees);
    const SystemBuilder sb = m.build();
    const auto c = from(sb, id);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].type, SLVS_C_ANGLE);
    EXPECT_EQ(c[0].valA, k.degrees);
    EXPECT_EQ(c[0].other, k.other) << k.bx << " " << k.degrees;
  }
  Model m;
  const EntityId circle = solved_sketch_add_circle(m.s, m.point(0, 0), 1);
  const auto r = m.add(SolverKind::radius, circle, 0, 5);
  const auto d = m.add(SolverKind::diameter, circle, 0, 5);
  const SystemBuilder b = m.build();
  // Both kinds end in the same diameter constraint: a radius of 5 is doubled to 10, and a diameter
  // of 5 goes in as it is.
  EXPECT_EQ(from(b, r)[0].valA, 10.0);
  EXPECT_EQ(from(b, d)[0].valA, 5.0);
  EXPECT_EQ(from(b, d)[0].type, SLVS_C_DIAMETER);
}

// A line that meets the arc at one of its ends can use the library's own tangency, with other
// telling which end: 0 for the start, 1 for the end. A line that does not touch an end needs a
// helper point.
TEST(SlvsBuilder, TangentForms) {
  // Arc about (0, 0) from (5, 0) to (0, 5).
  struct Case {
    const char* what;
    bool share_start, share_end, by_coincident;
    int expected_type;
    int other;
  };
  const Case cases[] = {
      {"line from the arc start", true, false, false, SLVS_C_ARC_LINE_TANGENT, 0},
      {"line from the arc end", false, true, false, SLVS_C_ARC_LINE_TANGENT, 1},
      {"line joined to the end by a coincidence", false, true, true, SLVS_C_ARC_LINE_TANGENT, 1},
      {"line apart from the arc", false, false, false, SLVS_C_PERPENDICULAR, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    const EntityId c = m.point(0, 0), a = m.point(5, 0), e = m.point(0, 5);
    const EntityId arc = solved_sketch_add_arc(m.s, c, a, e);
    EntityId start = 0;
    // The line starts at the arc's own end point, at a separate point on the same spot joined by a
    // coincidence, or at (3, 9), away from the arc. The second way shows that an end counts as
    // shared through a constraint as well as through a common id.
    if (k.share_start) {
      start = a;
    } else if (k.share_end && !k.by_coincident) {
      start = e;
    } else {
      start = m.point(k.share_end ? 0 : 3, k.share_end ? 5 : 9);
      if (k.by_coincident) {
        m.add(SolverKind::coincident, e, start);
      }
    }
    const EntityId far = m.point(20, 20);
    const EntityId line = solved_sketch_add_line(m.s, start, far);
    const auto id = m.add(SolverKind::tangent, line, arc);
    const SystemBuilder b = m.build();
    const auto t = from(b, id);
    if (k.expected_type == SLVS_C_ARC_LINE_TANGENT) {
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].type, SLVS_C_ARC_LINE_TANGENT);
      EXPECT_EQ(t[0].entityA, b.handles.at(arc));
      EXPECT_EQ(t[0].entityB, b.handles.at(line));
      EXPECT_EQ(t[0].other, k.other);
    } else {
      // The helper point adds two unknowns, and lying on the line and on the circle uses them up.
      // The perpendicular condition is what remains as the tangency, so the three constraints
      // together take away one freedom.
      ASSERT_EQ(t.size(), 3u);
      EXPECT_EQ(t[0].type, SLVS_C_PT_ON_LINE);
      EXPECT_EQ(t[1].type, SLVS_C_PT_ON_CIRCLE);
      EXPECT_EQ(t[2].type, SLVS_C_PERPENDICULAR);
      EXPECT_EQ(t[0].ptA, t[1].ptA);
      // The tangency point starts at the foot of the perpendicular from the centre, on the circle.
      const Slvs_Entity& tp = b.entities[t[0].ptA - 1];
      // The solver starts from these values, so a start on the circle towards the line leads it to
      // the drawn side. The line runs from (3, 9) to (20, 20), hence the direction (17, 11).
      const double x = b.params[tp.param[0] - 1].val, y = b.params[tp.param[1] - 1].val;
      EXPECT_NEAR(std::hypot(x, y), 5.0, 1e-12);
      EXPECT_NEAR(x * 17 + y * 11, 0.0, 1e-9); // on the normal through the centre of the line along (17, 11)
    }
  }
}

// Covers the two ways in which curves touch: at a joint, where the library has its own constraint,
// and apart, through a helper point as with lines.
TEST(SlvsBuilder, ArcArcAndCircleTangents) {
  Model m;
  const EntityId ca = m.point(0, 0), aa = m.point(5, 0), ab = m.point(0, 5);
  const EntityId arc_a = solved_sketch_add_arc(m.s, ca, aa, ab);
  // The start of the second arc lies 0.0001 off the end of the first. They count as joined because
  // of the coincidence added below, not because their positions agree.
  const EntityId cb = m.point(0, 10), ba = m.point(0, 5.0001), bb = m.point(-5, 10);
  const EntityId arc_b = solved_sketch_add_arc(m.s, cb, ba, bb);
  m.add(SolverKind::coincident, ab, ba);
  const auto joined = m.add(SolverKind::tangent, arc_a, arc_b);
  // Two concentric circles: the tangency point lies along +x.
  const EntityId cc = m.point(20, 0);
  const EntityId c1 = solved_sketch_add_circle(m.s, cc, 2);
  const EntityId c2 = solved_sketch_add_circle(m.s, cc, 3);
  const auto concentric = m.add(SolverKind::tangent, c1, c2);
  const SystemBuilder b = m.build();
  const auto t = from(b, joined);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].type, SLVS_C_CURVE_CURVE_TANGENT);
  // The joint is the end of the first arc and the start of the second, so the flags are 1 and 0.
  // Swapped flags would ask for tangency at ends that do not meet.
  EXPECT_EQ(t[0].other, 1);
  EXPECT_EQ(t[0].other2, 0);
  const auto k = from(b, concentric);
  ASSERT_EQ(k.size(), 3u);
  const Slvs_Entity& tp = b.entities[k[0].ptA - 1];
  // Between concentric circles there is no direction from one centre to the other, and dividing by
  // that distance would fail. The +x direction is used instead, at the radius of the first circle:
  // 20 + 2 = 22.
  EXPECT_EQ(b.params[tp.param[0] - 1].val, 22.0);
  EXPECT_EQ(b.params[tp.param[1] - 1].val, 0.0);
  EXPECT_EQ(k[2].type, SLVS_C_PT_ON_LINE);
}

// Ends are paired by where they lie and not by the direction in which the lines were drawn. The
// start (-3, 1) belongs to p at (3, 1) in both runs, though p is the end of the second line in the
// swapped one. Pairing start with start there would join (-3, 1) with (4, 2) and twist the figure.
TEST(SlvsBuilder, SymmetricLinesPairTheirEnds) {
  for (const bool swapped : {false, true}) {
    Model m;
    const EntityId axis = m.line(0, -5, 0, 5);           // 1, 2, 3
    const EntityId a = m.line(-3, 1, -4, 2);             // 4, 5, 6
    const EntityId p = m.point(3, 1), q = m.point(4, 2); // 7, 8
    const EntityId b = swapped ? solved_sketch_add_line(m.s, q, p) : solved_sketch_add_line(m.s, p, q);
    // The 0 is the unused value; the axis is the last argument.
    const auto id = m.add(SolverKind::symmetric, a, b, 0, axis);
    const SystemBuilder sb = m.build();
    const auto k = from(sb, id);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].type, SLVS_C_SYMMETRIC_LINE);
    EXPECT_EQ(k[0].ptA, sb.handles.at(4));
    EXPECT_EQ(k[0].ptB, sb.handles.at(p));
    EXPECT_EQ(k[1].ptA, sb.handles.at(5));
    EXPECT_EQ(k[1].ptB, sb.handles.at(q));
    EXPECT_EQ(k[0].entityA, sb.handles.at(axis));
  }
}

// Handles are positions in the lists, so a half-added constraint would shift what comes after it.
// A refusal must therefore return the message and leave the builder as it was before the call.
TEST(SlvsBuilder, RefusalsLeaveNoTrace) {
  Model m;
  const EntityId l = m.line(0, 0, 1, 0);                       // 1, 2, 3
  const EntityId l2 = m.line(0, 1, 1, 1);                      // 4, 5, 6
  const EntityId circle = solved_sketch_add_circle(m.s, 1, 1); // 7
  const EntityId arc = solved_sketch_add_arc(m.s, 4, 5, 1);    // 8
  const EntityId sp = solved_sketch_add_spline(m.s, {1, 2});   // 9
  const EntityId arc2 = solved_sketch_add_arc(m.s, 1, 2, 4);   // 10
  struct Case {
    SolverConstraint c;
    const char* message;
  };
  // Each case gives a kind the wrong entities, or an id that does not exist. The fields are kind,
  // a, b, axis and value, so the circle in the first symmetric case stands as the axis. Some kinds
  // are refused whatever the operands would allow elsewhere, such as a point on a spline or G2
  // smoothness, since the system has no form for them.
  const Case cases[] = {
      {{SolverKind::coincident, l, l2}, "shodnost jen bod-bod nebo bod-křivka"},
      {{SolverKind::coincident, 1, sp}, "bod na spline zatím neumíme"},
      {{SolverKind::collinear, l, 1}, "kolinearita jen pro čáry"},
      {{SolverKind::concentric, circle, l}, "soustřednost jen pro kružnice, oblouky a body"},
      {{SolverKind::midpoint, l, 1}, "střed: bod a čára"},
      {{SolverKind::parallel, l, circle}, "rovnoběžnost a kolmost jen pro čáry"},
      {{SolverKind::perpendicular, sp, l}, "rovnoběžnost a kolmost jen pro čáry"},
      {{SolverKind::horizontal, 1}, "vodorovně a svisle jen pro čáru"},
      {{SolverKind::vertical_points, 1, l}, "vodorovně a svisle body: dva body"},
      {{SolverKind::tangent, l, l2}, "tečnost jen čára-oblouk/kružnice a oblouk/kružnice mezi sebou"},
      {{SolverKind::smooth, arc, arc2}, "hladkost G2 řešič SolveSpace nemá"},
      {{SolverKind::equal, l, circle}, "rovnost jen čára-čára nebo kružnice/oblouk"},
      {{SolverKind::symmetric, 1, 2, circle}, "osa souměrnosti musí být čára"},
      {{SolverKind::symmetric, arc, arc2, l}, "souměrnost jen bod-bod, čára-čára, kružnice-kružnice"},
      {{SolverKind::distance, 1, circle, 0, 1}, "vzdálenost jen bod-bod, bod-čára, čára-čára"},
      {{SolverKind::h_distance, 1, l, 0, 1}, "vodorovná a svislá kóta: dva body"},
      {{SolverKind::length, circle, 0, 0, 1}, "délka jen pro čáru"},
      {{SolverKind::angle, l, 1, 0, 30}, "úhel jen mezi čarami"},
      {{SolverKind::diameter, l, 0, 0, 1}, "poloměr a průměr jen pro kružnici a oblouk"},
      {{SolverKind::fix, 77}, "entita EntityId(77) neexistuje"},
      {{SolverKind::distance, 1, 99, 0, 1}, "entita EntityId(99) neexistuje"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    SystemBuilder b = system_builder_new(m.s);
    // One constraint and one held point are put in first, so the comparison also shows that a
    // refusal takes away nothing that was there earlier.
    slvs_fix_point(b, 0, 2);
    const SystemBuilder before = b;
    const auto refused = system_builder_add(b, 1, k.c);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, k.message);
    EXPECT_EQ(b.params.size(), before.params.size());
    EXPECT_EQ(b.entities.size(), before.entities.size());
    EXPECT_EQ(b.constraints.size(), before.constraints.size());
    EXPECT_EQ(b.sources, before.sources);
    EXPECT_EQ(b.fixed, before.fixed);
  }
  // A refused constraint in a whole build is reported and the others still go in.
  m.add(SolverKind::horizontal, l);
  m.add(SolverKind::angle, l, 1, 30);
  m.add(SolverKind::vertical, l2);
  const SystemBuilder b = m.build();
  ASSERT_EQ(m.errors.size(), 1u);
  EXPECT_EQ(m.errors[0], (ConstraintError{1, "úhel jen mezi čarami"}));
  // The refused angle has id 1, so the sources skip from 0 to 2. The library handles do not skip:
  // the vertical constraint is second in the list and has handle 2.
  EXPECT_EQ(b.sources, (std::vector<ConstraintId>{0, 2}));
  EXPECT_EQ(b.constraints[1].h, 2u);
}

// A point on itself, or two circles that already share their centre point, is satisfied by
// construction. Neither is an error, and no constraint goes in, since its equations would hold for
// all values and be reported as redundant.
TEST(SlvsBuilder, NoOpConstraints) {
  Model m;
  const EntityId p = m.point(1, 1);
  const EntityId c1 = solved_sketch_add_circle(m.s, p, 1);
  const EntityId c2 = solved_sketch_add_circle(m.s, p, 2);
  m.add(SolverKind::coincident, p, p);
  m.add(SolverKind::concentric, c1, c2);
  const SystemBuilder b = m.build();
  EXPECT_TRUE(m.errors.empty());
  EXPECT_TRUE(b.constraints.empty());
}

// The library takes four dragged parameters, which is room for two points. The origin, the line
// and the unknown id 42 have no point parameters and use up no slot, so a and c fill the four and
// b, coming last, is dropped. Slots left over are 0.
TEST(SlvsBuilder, DraggedSlots) {
  Model m;
  const EntityId a = m.point(0, 0), b = m.point(1, 0), c = m.point(2, 0);
  const EntityId l = solved_sketch_add_line(m.s, a, b);
  const SystemBuilder sb = m.build();
  const auto pa = sb.point_params.at(a), pc = sb.point_params.at(c);
  EXPECT_EQ(slvs_dragged_params(sb, {0, l, a, 42, c, b}),
            (std::array<Slvs_hParam, 4>{pa.first, pa.second, pc.first, pc.second}));
  EXPECT_EQ(slvs_dragged_params(sb, {b}),
            (std::array<Slvs_hParam, 4>{sb.point_params.at(b).first, sb.point_params.at(b).second, 0, 0}));
  EXPECT_EQ(slvs_dragged_params(sb, {}), (std::array<Slvs_hParam, 4>{}));
}

// A removal goes on to the entities built on the removed one, and then to the constraints that
// name something gone. Nothing may be left with a reference to a missing id.
TEST(SolvedSketchModel, RemovingAPointTakesEverythingBuiltOnIt) {
  SolvedSketch s = solved_sketch_new(Plane{1, 2, 3, 4, 5, 6, 7, 8, 9});
  const EntityId p = solved_sketch_add_point(s, 1, 1);         // 1
  const EntityId q = solved_sketch_add_point(s, 2, 2);         // 2
  const EntityId line = solved_sketch_add_line(s, p, q);       // 3
  const EntityId circle = solved_sketch_add_circle(s, q, 1);   // 4
  const EntityId spline = solved_sketch_add_spline(s, {0, p}); // 5
  const EntityId other = solved_sketch_add_line(s, 0, q);      // 6
  solved_sketch_set_construction(s, line, true);
  // An unknown id is ignored, both here and in the removal of 1234 below.
  solved_sketch_set_construction(s, 99, true);
  const ConstraintId on_line = solved_sketch_add_constraint(s, {SolverKind::horizontal, line});
  const ConstraintId on_circle = solved_sketch_add_constraint(s, {SolverKind::radius, circle, 0, 0, 1});
  const ConstraintId sym = solved_sketch_add_constraint(s, {SolverKind::symmetric, q, 0, line});
  const ConstraintId keep = solved_sketch_add_constraint(s, {SolverKind::vertical, other});
  EXPECT_TRUE(solved_sketch_entity(s, line)->construction);
  EXPECT_EQ(solved_entity_points(s, circle), (std::vector<EntityId>{q}));
  EXPECT_EQ(solved_entity_points(s, p), (std::vector<EntityId>{p}));
  EXPECT_TRUE(solved_entity_points(s, 42).empty());
  EXPECT_EQ(sketch_id_map_get(s, q), (std::pair{2.0, 2.0}));
  // The lookup gives positions of points; a line has none and yields an empty result.
  EXPECT_EQ(sketch_id_map_get(s, line), std::nullopt);

  // The origin cannot be removed, so the model keeps its seven entities, the origin and six added
  // ones.
  solved_sketch_remove(s, 0);
  EXPECT_EQ(s.entities.size(), 7u);
  // Point p carries the line and the spline, which go with it. The circle and the other line are
  // built on q and the origin and stay, as do the constraints on them.
  solved_sketch_remove(s, p);
  EXPECT_EQ(solved_sketch_entity(s, p), nullptr);
  EXPECT_EQ(solved_sketch_entity(s, line), nullptr);
  EXPECT_EQ(solved_sketch_entity(s, spline), nullptr);
  EXPECT_NE(solved_sketch_entity(s, circle), nullptr);
  EXPECT_NE(solved_sketch_entity(s, other), nullptr);
  EXPECT_FALSE(s.constraints.contains(on_line));
  EXPECT_FALSE(s.constraints.contains(sym)); // named the removed line as its axis
  EXPECT_TRUE(s.constraints.contains(on_circle));
  EXPECT_TRUE(s.constraints.contains(keep));
  solved_sketch_remove(s, q);
  // The circle and the last line both need q, so removing it leaves the origin alone, and the last
  // two constraints go as well.
  EXPECT_EQ(s.entities.size(), 1u);
  EXPECT_TRUE(s.constraints.empty());
  solved_sketch_remove(s, 1234);
  EXPECT_EQ(s.entities.size(), 1u);
  // Ids keep counting after removals.
  EXPECT_EQ(solved_sketch_add_point(s, 0, 0), 7u);
  EXPECT_EQ(solved_sketch_add_constraint(s, {SolverKind::fix, 7}), 4u);
}

// A solver that reports fixed results, to see what is written back.
struct FixedSolver final : SketchSolver {
  // Set by the test before the call and returned as it is; the sketch and the options passed to
  // solve() have no influence.
  SolveOutcome result;
  SolveOutcome solve(const SolvedSketch&, const SolveOptions&) const override { return result; }
};

// Okay and redundant_okay are the two statuses whose results are written into the model. With the
// others the model keeps its drawn values, though the outcome itself is still returned unchanged
// in all five cases.
TEST(SolvedSketchModel, SolveAndApplyWritesBackOnlyUsableResults) {
  for (const SolveStatus status : {SolveStatus::okay, SolveStatus::redundant_okay, SolveStatus::inconsistent,
                                   SolveStatus::didnt_converge, SolveStatus::too_many_unknowns}) {
    SolvedSketch s = solved_sketch_new(Plane{});
    const EntityId p = solved_sketch_add_point(s, 1, 1);
    const EntityId c = solved_sketch_add_circle(s, p, 2);
    FixedSolver solver;
    solver.result.status = status;
    // Some entries do not fit their entity: a position for the origin and for the circle, and
    // below a radius for the point. They must be passed over, while the point takes (3, 4) and the
    // circle the radius 7.
    solver.result.positions = {{0, {5, 5}}, {p, {3, 4}}, {c, {9, 9}}};
    solver.result.radii = {{c, 7}, {p, 8}};
    const SolveOutcome out = solve_and_apply(s, solver, SolveOptions{});
    EXPECT_EQ(out, solver.result);
    const bool applied = status == SolveStatus::okay || status == SolveStatus::redundant_okay;
    EXPECT_EQ(sketch_id_map_get(s, p), (applied ? std::pair{3.0, 4.0} : std::pair{1.0, 1.0}));
    EXPECT_EQ(sketch_id_map_get(s, 0), (std::pair{0.0, 0.0}));
    EXPECT_EQ(std::get<solved::Circle>(solved_sketch_entity(s, c)->geom).r, applied ? 7.0 : 2.0);
  }
}

} // namespace
} // namespace kovra::sketch
