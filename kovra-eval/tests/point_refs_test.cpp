// Point and axis references, vertex resolution, the edge resolvers and the vertex reference of a
// point, on real kernel boxes and cylinders and on mesh bodies with hand-drawn edge lines.

#include "kovra-eval/src/lib/point_refs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"

namespace kovra::eval {
namespace {

using test::expect_near3;
using test::face_name;
using test::Scene;

// Resolves references to points, axes, edges and vertices and compares the geometry, the exact
// error text and, for vertices, the warnings with expected ones. Most tests share the scene built
// by reference_scene, whose steps carry the numbers below; the cylinder and mesh tests build their
// own and put their body under kBox too. A reference goes with the scene's context into a
// resolver, which gives a value or an error. Table-driven tests take a new context for each case,
// because warnings gather in it.
constexpr doc::StepId kBox = 5;
constexpr doc::StepId kSketch = 3;
constexpr doc::StepId kPoint = 10;
constexpr doc::StepId kAxis = 11;
constexpr doc::StepId kPlane = 12;
constexpr doc::StepId kNothing = 13;

// A box from (0, 0, 0) to (10, 20, 30), a sketch with a point and two lines, and construction
// elements of each kind.
Scene reference_scene() {
  Scene s;
  s.add_exact(kBox, occt::shape_make_box(10, 20, 30));
  auto sketch = std::make_shared<CSketch>();
  sketch->points = {{1, {1, 2, 3}}, {4, {5, 5, 5}}};
  sketch->lines = {{2, {0, 0, 0}, {3, 4, 0}}, {3, {1, 1, 1}, {1, 1, 1}}};
  s.add_sketch(kSketch, std::move(sketch));
  s.add_construct(kPoint, ConstructKind::point, {7, 8, 9});
  // Point, direction, then the unused last three numbers left at zero. The centre (1, 5, 0) and
  // size 4 are given apart, so a resolver that made them up from the point would be noticed.
  s.add_construct(kAxis, ConstructKind::axis, {1, 0, 0, 0, 1, 0}, {1, 5, 0}, 4);
  s.add_construct(kPlane, ConstructKind::plane, {0, 0, 0, 0, 0, 1, 1, 0, 0});
  // An output that exists but holds no construction element; it must give the same error as a step
  // with no output at all.
  s.add_output(kNothing, std::make_shared<doc::COut>());
  return s;
}

TEST(PointRefs, EveryPointVariantAndItsErrors) {
  const Scene s = reference_scene();
  struct Case {
    const char* what;
    doc::PointRef ref;
    std::optional<Vec3d> point;
    std::string error;
  };
  // Lengths without a unit are millimetres, so "10 cm" gives 100. The vertex case names no faces,
  // and its answer (4, 4, 4) is no corner of the box: it can come just from the hint.
  const Case cases[] = {
      {"origin", doc::PointOrigin{}, Vec3d{0, 0, 0}, ""},
      {"construction point", doc::StepRef{kPoint}, Vec3d{7, 8, 9}, ""},
      {"construction plane", doc::StepRef{kPlane}, {}, "konstrukční prvek není bod"},
      {"step without an element", doc::StepRef{kNothing}, {}, "konstrukční prvek není spočítaný"},
      {"step not among the inputs", doc::StepRef{99}, {}, "konstrukční prvek není spočítaný"},
      {"sketch point", doc::PointSketchPoint{{kSketch}, 4}, Vec3d{5, 5, 5}, ""},
      {"deleted sketch point", doc::PointSketchPoint{{kSketch}, 2}, {}, "bod náčrtu už neexistuje"},
      {"sketch not evaluated", doc::PointSketchPoint{{kPoint}, 1}, {}, "náčrt bodu není spočítaný"},
      {"explicit", doc::ExprVec3{"1", "2 + 3", "10 cm"}, Vec3d{1, 5, 100}, ""},
      {"vertex", doc::TopoRef{{kBox, 0}, doc::vertex_name_from_faces({}, 0), doc::GeomHint{{4, 4, 4}, {}}},
       Vec3d{4, 4, 4}, ""},
  };
  for (const Case& c : cases) {
    const auto ctx = s.ctx();
    const auto got = resolve_point_ref(ctx, c.ref);
    // An empty point in the table means that the case expects its error text.
    if (c.point) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      expect_near3(*got, *c.point, 1e-12, c.what);
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
  }
  // An explicit point stops at its first failing expression, with that expression's text.
  const auto ctx = s.ctx();
  const auto bad = resolve_point_ref(ctx, doc::ExprVec3{"1", "neznamy", "(("});
  ASSERT_FALSE(bad.has_value());
  // The third expression is malformed as well, so a resolver that reported the last failure would
  // give a different text.
  EXPECT_EQ(bad.error(), doc::eval_expr_length(ctx, "neznamy").error());
}

TEST(PointRefs, EveryAxisVariantAndItsErrors) {
  const Scene s = reference_scene();
  struct Case {
    const char* what;
    doc::AxisRef ref;
    std::optional<AxisLine> axis;
    std::string error;
  };
  // Axes from the origin or from explicit numbers have size 0 and are centred on their own origin.
  // The explicit direction (0, 0, 2) comes back as entered, not made a unit vector, so callers
  // must not rely on its length.
  const Case cases[] = {
      {"origin z", doc::OriginAxis::z, AxisLine{{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0}, ""},
      {"origin x", doc::OriginAxis::x, AxisLine{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0}, ""},
      {"construction axis", doc::StepRef{kAxis}, AxisLine{{1, 0, 0}, {0, 1, 0}, {1, 5, 0}, 4}, ""},
      {"construction point", doc::StepRef{kPoint}, {}, "konstrukční prvek není osa"},
      {"step without an element", doc::StepRef{kNothing}, {}, "konstrukční prvek není spočítaný"},
      // The direction stays as long as the line; the size is its whole length.
      {"sketch line", doc::AxisSketchLine{{kSketch}, 2}, AxisLine{{0, 0, 0}, {3, 4, 0}, {1.5, 2, 0}, 5}, ""},
      {"sketch line of no length", doc::AxisSketchLine{{kSketch}, 3}, {}, "čára osy má nulovou délku"},
      {"sketch point as a line", doc::AxisSketchLine{{kSketch}, 1}, {}, "čára náčrtu pro osu už neexistuje"},
      {"sketch not evaluated", doc::AxisSketchLine{{kAxis}, 2}, {}, "náčrt osy není spočítaný"},
      {"explicit", doc::AxisExplicit{{"1", "2", "3"}, {"0", "0", "2"}},
       AxisLine{{1, 2, 3}, {0, 0, 2}, {1, 2, 3}, 0}, ""},
      {"explicit of no direction",
       doc::AxisExplicit{{"0", "0", "0"}, {"0", "0", "0"}},
       {},
       "osa má nulový směr"},
  };
  for (const Case& c : cases) {
    const auto ctx = s.ctx();
    const auto got = resolve_axis_ref(ctx, c.ref);
    if (c.axis) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      expect_near3(got->origin, c.axis->origin, 1e-12, c.what);
      expect_near3(got->dir, c.axis->dir, 1e-12, c.what);
      expect_near3(got->center, c.axis->center, 1e-12, c.what);
      EXPECT_DOUBLE_EQ(got->size, c.axis->size) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
  }
}

TEST(PointRefs, BoxEdgeAsAxisAndTypedResolution) {
  const Scene s = reference_scene();
  const auto& box = s.body(kBox);
  // The edge along z at x = 10, y = 20: a unit direction, centred, half its length as size.
  const std::size_t e = test::edge_between(box, {10, 20, 0}, {10, 20, 30});
  {
    const auto ctx = s.ctx();
    const auto got = resolve_axis_ref(ctx, s.edge_ref(kBox, e));
    ASSERT_TRUE(got.has_value()) << got.error();
    // The kernel may run the edge up or down, so the sign of the direction is left open.
    EXPECT_NEAR(std::abs(got->dir[2]), 1, 1e-12);
    expect_near3(got->center, {10, 20, 15}, 1e-6);
    // Half of the edge's 30 mm, unlike a sketch line, whose size is its whole length.
    EXPECT_NEAR(got->size, 15, 1e-6);
    // The origin may lie anywhere along the edge, so its z is not checked.
    EXPECT_NEAR(got->origin[0], 10, 1e-9);
    EXPECT_NEAR(got->origin[1], 20, 1e-9);
  }
  struct Case {
    const char* what;
    doc::TopoRef ref;
    doc::ElemKind kind;
    std::string error;
  };
  doc::TopoRef lost = s.face_ref(kBox, 0);
  // No face of the box has this role, and references made by the scene carry no hint, so nothing
  // else can identify the face.
  std::get<doc::FaceName>(lost.name).role = "zmizela";
  const Case cases[] = {
      {"face as an edge", s.face_ref(kBox, 0), doc::ElemKind::Edge, "odkaz není hrana"},
      {"edge as a face", s.edge_ref(kBox, 0), doc::ElemKind::Face, "odkaz není plocha"},
      {"lost face", lost, doc::ElemKind::Face, "ztracený odkaz: " + doc::elem_name_display(lost.name)},
  };
  for (const Case& c : cases) {
    const auto ctx = s.ctx();
    const auto got = resolve_topo_ref_of_kind(ctx, c.ref, c.kind);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
  const auto ctx = s.ctx();
  // The result is an index counted from 0 into the body's element list, while the kernel counts
  // edges from 1; edge_between has already taken the 1 off.
  EXPECT_EQ(resolve_topo_ref_of_kind(ctx, s.edge_ref(kBox, e), doc::ElemKind::Edge), e);
}

TEST(PointRefs, CircularEdgesOfACylinder) {
  Scene s;
  // A point on the axis, the direction and two sizes. The point is off the origin, so a centre
  // left at zero would fail.
  const double axis_and_size[] = {1, 2, 3, 0, 0, 1, 4, 10};
  s.add_exact(kBox, occt::shape_make_primitive(1, axis_and_size));
  const auto& cyl = s.body(kBox);
  // Find a circular edge: one whose end points coincide.
  std::optional<std::size_t> circle;
  // The edge is chosen by the kernel's curve type. A later match replaces an earlier one, so the
  // last circular edge is used.
  for (std::size_t i = 0; i < cyl.elements->edges.size(); ++i) {
    const auto& solid = std::get<ExactSolid>(body_geom_holder(cyl)->geom);
    // Element names count from 0 and kernel edges from 1, hence i + 1.
    const auto info = occt::shape_edge_curve_info(solid.shape_unchecked(), static_cast<std::int32_t>(i + 1));
    if (info && std::holds_alternative<occt::CircleEdgeInfo>(*info))
      circle = i;
  }
  ASSERT_TRUE(circle.has_value());
  const auto ctx = s.ctx();
  const auto c = edge_circle_of_ref(ctx, s.edge_ref(kBox, *circle));
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_NEAR(c->center[0], 1, 1e-9);
  // The z of the centre is left out, because it depends on which end of the cylinder the edge
  // belongs to; x and y are the same for both.
  EXPECT_NEAR(c->center[1], 2, 1e-9);
  EXPECT_NEAR(std::abs(c->normal[2]), 1, 1e-9);
  // A circle is no line.
  const auto line = line_of_edge_ref(ctx, s.edge_ref(kBox, *circle));
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), "špatné zadání: hrana není úsečka");
}

// The box corner (10, 20, 30) and its three faces: x = 10, y = 20, z = 30.
std::vector<doc::FaceName> corner_faces(const doc::CBody& box) {
  // Faces are found by their centroids, so the kernel's numbering does not matter. The order of
  // the result does: callers take the first two, x = 10 and y = 20, as the vertical edge through
  // the corner.
  return {face_name(kBox, test::face_at(box, {10, 10, 15})), face_name(kBox, test::face_at(box, {5, 20, 15})),
          face_name(kBox, test::face_at(box, {5, 10, 30}))};
}

TEST(PointRefs, VertexFromFaceNamesWithHintFallbacks) {
  const Scene s = reference_scene();
  const auto& box = s.body(kBox);
  const auto faces = corner_faces(box);
  // A case with neither a point nor an error expects the first end of the vertical edge, whose
  // position depends on the kernel and is looked up in the loop.
  struct Case {
    const char* what;
    doc::TopoRef ref;
    std::optional<Vec3d> point;
    std::string error;
    std::vector<std::string> warnings;
  };
  // Without a hint the reference rests on its face names alone; the body can be replaced to name
  // one that is not in the scene.
  const auto vertex = [](std::vector<doc::FaceName> f, std::optional<Vec3d> hint,
                         doc::BodyId body = {kBox, 0}) {
    return doc::TopoRef{body, doc::vertex_name_from_faces(std::move(f), 0),
                        hint ? std::optional<doc::GeomHint>(doc::GeomHint{*hint, {}}) : std::nullopt};
  };
  const doc::FaceName gone{doc::OriginId{kBox}, "zmizela", {}, 0};
  const std::string gone_text =
      "ztracený odkaz: " + doc::elem_name_display(doc::vertex_name_from_faces({gone}, 0));
  // The three faces fix the corner by name, so a hint about 37 mm away changes nothing and gives
  // no warning. With two faces the hint decides: (10, 20, 15) is 15 mm from both ends, and the tie
  // keeps the first. Where the body or the edge is lost, the hint's point itself is the answer,
  // with a warning, and without a hint the call fails.
  const Case cases[] = {
      // Three edges meet at the corner; their far ends are candidates once each.
      {"corner", vertex(faces, {}), Vec3d{10, 20, 30}, "", {}},
      {"corner far from its hint", vertex(faces, Vec3d{0, 0, 0}), Vec3d{10, 20, 30}, "", {}},
      // Two faces: one edge, both ends candidates; the hint picks, 0.6 mm away.
      {"edge end nearest the hint",
       vertex({faces[0], faces[1]}, Vec3d{10, 20.6, 30}),
       Vec3d{10, 20, 30},
       "",
       {"vrchol nalezen přibližně (0.60 mm od původní polohy)"}},
      {"equally near ends: the earlier",
       vertex({faces[0], faces[1]}, Vec3d{10, 20, 15}),
       std::nullopt,
       "",
       {"vrchol nalezen přibližně (15.00 mm od původní polohy)"}},
      {"first end without a hint", vertex({faces[0], faces[1]}, {}), std::nullopt, "", {}},
      {"lost body with a hint",
       vertex(faces, Vec3d{1, 2, 3}, {99, 0}),
       Vec3d{1, 2, 3},
       "",
       {"ztracený odkaz: " + doc::body_id_label({99, 0}) + " neexistuje"}},
      {"lost body without a hint",
       vertex(faces, {}, {99, 0}),
       {},
       "vrchol nenalezen",
       {"ztracený odkaz: " + doc::body_id_label({99, 0}) + " neexistuje"}},
      {"no edge of those faces, with a hint",
       vertex({gone}, Vec3d{1, 1, 1}),
       Vec3d{1, 1, 1},
       "",
       {gone_text}},
      {"no edge of those faces", vertex({gone}, {}), {}, "vrchol nenalezen", {gone_text}},
      {"a face name", s.face_ref(kBox, 0), {}, "odkaz není vrchol", {}},
  };
  for (const Case& c : cases) {
    const auto ctx = s.ctx();
    const auto got = resolve_vertex_ref(ctx, c.ref);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      if (c.point) {
        expect_near3(*got, *c.point, 1e-9, c.what);
      } else {
        // The first end of the edge in the kernel's order.
        const auto& solid = std::get<ExactSolid>(body_geom_holder(box)->geom);
        const auto e = test::edge_between(box, {10, 20, 0}, {10, 20, 30});
        // Position 0 in the kernel's own direction, which may be the lower or the upper end.
        const auto first =
            occt::shape_edge_tangent(solid.shape_unchecked(), static_cast<std::int32_t>(e + 1), 0);
        expect_near3(*got, first->point, 1e-9, c.what);
      }
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), c.error) << c.what;
    }
    // Compared after failures too: a lost body or edge leaves its warning even when no point is
    // found. The new context keeps the warnings of earlier cases out.
    EXPECT_EQ(ctx.warnings, c.warnings) << c.what;
  }
}

TEST(PointRefs, ElementsAtABoxCorner) {
  const Scene s = reference_scene();
  const auto& box = s.body(kBox);
  const auto got = elements_at_point(box, {10, 20, 30});
  ASSERT_TRUE(got.has_value());
  auto faces = corner_faces(box);
  // The vertex name holds its faces sorted, so that it does not depend on the order in which they
  // were found.
  std::ranges::sort(faces);
  EXPECT_EQ(got->body, (doc::BodyId{kBox, 0}));
  EXPECT_EQ(std::get<doc::VertexName>(got->name).faces, faces);
  ASSERT_TRUE(got->hint.has_value());
  // A tolerance of zero: the hint keeps the point as it was asked for, not one recomputed from the
  // edges.
  expect_near3(got->hint->point, {10, 20, 30}, 0);
  EXPECT_FALSE(got->hint->normal.has_value());
  // Resolving the reference again finds the corner.
  const auto ctx = s.ctx();
  const auto back = resolve_vertex_ref(ctx, *got);
  ASSERT_TRUE(back.has_value());
  expect_near3(*back, {10, 20, 30}, 1e-9);

  // A point 0.002 mm above the corner already misses it, so the search does not snap to a nearby
  // vertex. A body without geometry gives an empty result as well.
  EXPECT_FALSE(elements_at_point(box, {10, 20, 30.002}).has_value());
  EXPECT_FALSE(elements_at_point(doc::CBody{}, {0, 0, 0}).has_value());
}

TEST(PointRefs, PointOnEdgeClampsItsPosition) {
  const Scene s = reference_scene();
  const auto& box = s.body(kBox);
  const std::size_t e = test::edge_between(box, {0, 0, 0}, {10, 0, 0});
  const auto& solid = std::get<ExactSolid>(body_geom_holder(box)->geom);
  // Both ends are read from the kernel, because the edge may run from x = 10 to x = 0, and
  // position 0 is its start either way.
  const auto start =
      occt::shape_edge_tangent(solid.shape_unchecked(), static_cast<std::int32_t>(e + 1), 0)->point;
  const auto end =
      occt::shape_edge_tangent(solid.shape_unchecked(), static_cast<std::int32_t>(e + 1), 1)->point;
  // Positions outside 0 to 1 go to the nearer end. NaN compares false with every limit, so plain
  // comparisons would let it through; it has to give the start.
  const struct {
    double position;
    Vec3d point;
  } cases[] = {{1.5, end}, {1, end}, {-1, start}, {0.5, {5, 0, 0}}, {std::nan(""), start}};
  for (const auto& c : cases) {
    const auto ctx = s.ctx();
    const auto got = point_on_edge_ref(ctx, s.edge_ref(kBox, e), c.position);
    ASSERT_TRUE(got.has_value()) << got.error();
    expect_near3(got->point, c.point, 1e-9, std::to_string(c.position));
    EXPECT_NEAR(std::abs(got->tangent[0]), 1, 1e-9);
    // The length belongs to the whole edge, so it is half of 10 mm at every position.
    EXPECT_NEAR(got->half_length, 5, 1e-6);
  }
}

TEST(PointRefs, MeshEdgesJudgedByTheirPolylines) {
  std::vector<Vec3d> polygon; // 24 points around a circle of radius 5 at (1, 2, 3), closed
  for (int i = 0; i <= 24; ++i) {
    // Index 24 wraps to 0, so the last point equals the first exactly; the sine of a full turn
    // would leave a small rounding gap.
    const double a = 2 * std::numbers::pi * (i % 24) / 24;
    polygon.push_back({1 + 5 * std::cos(a), 2 + 5 * std::sin(a), 3});
  }
  std::vector<Vec3d> half;
  for (int i = 0; i <= 12; ++i) {
    const double a = std::numbers::pi * i / 12;
    half.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
  }
  Scene s;
  // The scene stores these lines in single precision, which is why the computed points below are
  // compared more loosely than those of kernel edges.
  s.add_mesh(kBox, {
                       {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}},      // 0: straight
                       {{0, 0, 0}, {5, 0.0015, 0}, {10, 0, 0}}, // 1: bent by 0.0015 mm
                       {{0, 0, 0}, {5, 0.0005, 0}, {10, 0, 0}}, // 2: within the tolerance
                       polygon,                                 // 3: a full circle
                       half,                                    // 4: half a circle
                       {{0, 0, 0}, {6, 0, 0}, {6, 8, 0}},       // 5: an L of length 14
                       {{1, 1, 1}, {1, 1, 1}},                  // 6: no length
                   });
  const auto ctx = s.ctx();
  {
    const auto line = line_of_edge_ref(ctx, s.edge_ref(kBox, 0));
    ASSERT_TRUE(line.has_value()) << line.error();
    expect_near3(line->dir, {1, 0, 0}, 1e-12);
    expect_near3(line->center, {5, 0, 0}, 1e-12);
    EXPECT_DOUBLE_EQ(line->size, 5);
  }
  // A middle point 0.0015 mm off the line is refused and one 0.0005 mm off passes, so the limit
  // lies between the two. Mesh edges give this text without the prefix that kernel edges carry.
  EXPECT_EQ(line_of_edge_ref(ctx, s.edge_ref(kBox, 1)).error(), "hrana není úsečka");
  EXPECT_TRUE(line_of_edge_ref(ctx, s.edge_ref(kBox, 2)).has_value());
  // Its points do not bend away from each other, but without length there is no direction to
  // return.
  EXPECT_EQ(line_of_edge_ref(ctx, s.edge_ref(kBox, 6)).error(), "hrana není úsečka");
  {
    const auto circle = edge_circle_of_ref(ctx, s.edge_ref(kBox, 3));
    ASSERT_TRUE(circle.has_value()) << circle.error();
    expect_near3(circle->center, {1, 2, 3}, 1e-5);
    // The sign is checked here, unlike for the cylinder: the points run anticlockwise seen from
    // +z, and the normal follows that sense.
    expect_near3(circle->normal, {0, 0, 1}, 1e-9);
  }
  // All points of the half circle lie on one circle, but its ends do not meet.
  EXPECT_EQ(edge_circle_of_ref(ctx, s.edge_ref(kBox, 4)).error(), "hrana STL není celá kružnice");
  EXPECT_EQ(edge_circle_of_ref(ctx, s.edge_ref(kBox, 0)).error(), "hrana STL není celá kružnice");
  // Along the L: 0.75 of 14 mm is 4.5 mm up its second leg.
  const auto at = point_on_edge_ref(ctx, s.edge_ref(kBox, 5), 0.75);
  ASSERT_TRUE(at.has_value()) << at.error();
  // 0.75 * 14 = 10.5 mm along the line, less the first leg of 6 mm, leaves 4.5 mm.
  expect_near3(at->point, {6, 4.5, 0}, 1e-6);
  // The tangent is that of the leg the point falls on, not the direction between the ends of the
  // whole line.
  expect_near3(at->tangent, {0, 1, 0}, 1e-9);
  EXPECT_NEAR(at->half_length, 7, 1e-6);
  const auto end = point_on_edge_ref(ctx, s.edge_ref(kBox, 5), 3);
  // Position 3 stops at the last point, as for kernel edges.
  expect_near3(end->point, {6, 8, 0}, 1e-6);
}

TEST(PointRefs, SmallGeometry) {
  // The direction has length 2, so the projection must divide by its square: (4, 5, 7) dot (0, 0,
  // 2) is 14, 14 / 4 = 3.5, and 3.5 * 2 puts the point at z = 7.
  expect_near3(project_point_on_line({1, 0, 0}, {0, 0, 2}, {5, 5, 7}), {1, 0, 7}, 1e-12);
  const Vec3d pts[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 1}};
  // The legs are 5 and 1 long. A single point, as in the next check, has no leg and gives 0.
  EXPECT_DOUBLE_EQ(polyline_length(pts), 6);
  EXPECT_DOUBLE_EQ(polyline_length(std::span(pts, 1)), 0);
}

} // namespace
} // namespace kovra::eval
