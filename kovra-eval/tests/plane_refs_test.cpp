// Plane references: origin planes, explicit planes (the x direction follows the normal's
// direction, not its length), faces of exact and mesh bodies, points on faces, and the errors.

#include "kovra-eval/src/lib/plane_refs.hpp"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

using occt::Vec3;
using test::StepUnderTest;

// Resolves plane references through resolve_plane_ref and resolve_planar_face_ref and compares the
// frame, or the exact error text, with the expected one. The tests put bodies and step outputs
// into a StepUnderTest, take its context and resolve against that. Helpers build named boxes and
// pick a face by the hint stored with its name. The last test leaves references aside and checks
// that a solid's geometry can be read just on the thread that owns it.
void expect_vec(const Vec3& got, const Vec3& want, const char* what) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-12) << what << " [" << i << "]";
}

CBody exact_body(BodyId key, occt::ShapeHandle shape) {
  // The element names are read from the shape first, because the next statement moves the shape
  // into the body.
  auto map = std::make_shared<const doc::ElementMap>(name_primitive_elements(shape, key.step, "p"));
  auto body = new_exact_body_from_shape(0.05, std::move(shape), key, "Těleso1", std::move(map));
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

CBody box_body(BodyId key) {
  auto shape = occt::shape_make_box(10, 20, 5);
  EXPECT_TRUE(shape.has_value());
  return exact_body(key, std::move(*shape));
}

// A reference to the body's face whose hint says it is planar with normal (0, 0, 1), or to its
// first face without a normal when `curved`.
doc::TopoRef face_ref(const CBody& body, bool curved = false) {
  for (const auto& e : body.elements->faces) {
    // For an upright box the top has normal z = 1, the sides 0 and the bottom -1, so just the top
    // passes the 0.99 limit.
    const bool flat_up = e.hint && e.hint->normal && (*e.hint->normal)[2] > 0.99;
    const bool round = e.hint && !e.hint->normal;
    if (curved ? round : flat_up)
      return doc::TopoRef{body.key, e.name, e.hint};
  }
  ADD_FAILURE() << "no such face";
  return {};
}

doc::PlaneRef explicit_plane(const char* x, const char* y, const char* z) {
  // The origin stays at (1, 2, 3) in every case, so the tests vary the normal alone.
  return doc::PlaneExplicit{{"1", "2", "3"}, {x, y, z}};
}

TEST(PlaneRefs, OriginPlanes) {
  StepUnderTest s(test::kind_at(test::kDeleteKind));
  struct Case {
    doc::OriginPlane plane;
    Vec3 normal, x;
  };
  // The normal of xz is -y, not +y: normal cross x then gives +z as the second in-plane direction,
  // as it does for yz, while xy gives +y.
  const Case cases[] = {
      {doc::OriginPlane::xy, {0, 0, 1}, {1, 0, 0}},
      {doc::OriginPlane::xz, {0, -1, 0}, {1, 0, 0}},
      {doc::OriginPlane::yz, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    auto frame = resolve_plane_ref(s.ctx(), doc::PlaneRef{c.plane});
    ASSERT_TRUE(frame.has_value());
    expect_vec(frame->origin, {0, 0, 0}, "origin");
    expect_vec(frame->normal, c.normal, "normal");
    expect_vec(frame->x_dir, c.x, "x");
  }
}

TEST(PlaneRefs, ConstructionPlanes) {
  StepUnderTest s(test::kind_at(test::kDeleteKind));
  // The nine numbers are origin, normal and x direction. The x direction is +y here, so a frame
  // that derived its own x from the normal instead of taking the stored one would be noticed.
  s.outputs[4] = construct_output(ConstructKind::plane, {1, 2, 3, 0, 0, 1, 0, 1, 0}, {}, 0);
  s.outputs[5] = construct_output(ConstructKind::axis, {0, 0, 0, 1, 0, 0, 0, 0, 0}, {}, 0);
  doc::EvalContext ctx = s.ctx();
  // Steps 4 and 5 are declared as inputs. Step 6 is neither declared nor has an output, which is
  // what the last error below needs.
  ctx.input_steps = {4, 5};
  auto plane = resolve_plane_ref(ctx, doc::PlaneRef{doc::StepRef{4}});
  ASSERT_TRUE(plane.has_value()) << plane.error();
  expect_vec(plane->origin, {1, 2, 3}, "origin");
  expect_vec(plane->x_dir, {0, 1, 0}, "x");
  // The step has an output, so the refusal comes from the kind of its element and not from a
  // missing result.
  EXPECT_EQ(resolve_plane_ref(ctx, doc::PlaneRef{doc::StepRef{5}}).error(), "konstrukční prvek není rovina");
  EXPECT_EQ(resolve_plane_ref(ctx, doc::PlaneRef{doc::StepRef{6}}).error(),
            "konstrukční rovina není spočítaná");
}

TEST(PlaneRefs, ExplicitPlanes) {
  StepUnderTest s(test::kind_at(test::kDeleteKind));
  const auto ctx = s.ctx();
  // Normal (1, 0, 0) takes the hint (0, 1, 0); (0.8, 0.6, 0) takes (1, 0, 0), made perpendicular.
  auto along_x = resolve_plane_ref(ctx, explicit_plane("1", "0", "0"));
  ASSERT_TRUE(along_x.has_value()) << along_x.error();
  expect_vec(along_x->origin, {1, 2, 3}, "origin");
  expect_vec(along_x->x_dir, {0, 1, 0}, "x of normal x");
  auto slanted = resolve_plane_ref(ctx, explicit_plane("0.8", "0.6", "0"));
  ASSERT_TRUE(slanted.has_value());
  // The hint (1, 0, 0) less its part along the normal, 0.8 * (0.8, 0.6, 0), is (0.36, -0.48, 0);
  // divided by its length 0.6 that gives (0.6, -0.8, 0).
  expect_vec(slanted->x_dir, {0.6, -0.8, 0}, "x of normal (0.8, 0.6, 0)");
  // One plane, whatever the normal's length: (0.5, 0.5, 0) and (5, 5, 0) agree.
  auto short_normal = resolve_plane_ref(ctx, explicit_plane("0.5", "0.5", "0"));
  // Both normals have the unit x component 0.707. A choice of hint made on the raw components, 0.5
  // and 5, could fall on different sides of its limit and turn the frame.
  auto long_normal = resolve_plane_ref(ctx, explicit_plane("5", "5", "0"));
  ASSERT_TRUE(short_normal && long_normal);
  expect_vec(long_normal->x_dir, short_normal->x_dir, "x of (5, 5, 0)");
  expect_vec(long_normal->normal, {std::sqrt(0.5), std::sqrt(0.5), 0}, "unit normal");

  auto zero = resolve_plane_ref(ctx, explicit_plane("0", "0", "0"));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), "špatné zadání: nulový směr");
  // The first expression error, origin before normal.
  auto bad = resolve_plane_ref(ctx, doc::PlaneExplicit{{"1", "neznama", "3"}, {"0", "0", "nic"}});
  ASSERT_FALSE(bad.has_value());
  // The expected text comes from evaluating the bad origin expression alone, so the test does not
  // depend on how the evaluator words it.
  EXPECT_EQ(bad.error(), doc::eval_expr_length(ctx, "neznama").error());
}

TEST(PlaneRefs, FacesOfExactBodies) {
  StepUnderTest s(test::kind_at(test::kDeleteKind));
  s.add_input(box_body(BodyId{1, 0}));
  // The first six numbers are a point and a direction along z; the last two are the sizes.
  const double cylinder[] = {0, 0, 0, 0, 0, 1, 2, 5};
  auto round = occt::shape_make_primitive(1, cylinder);
  ASSERT_TRUE(round.has_value());
  s.add_input(exact_body(BodyId{2, 0}, std::move(*round)));
  const auto ctx = s.ctx();
  const CBody& box = s.bodies.at(BodyId{1, 0}).body;

  auto top = resolve_plane_ref(ctx, doc::PlaneRef{face_ref(box)});
  ASSERT_TRUE(top.has_value()) << top.error();
  expect_vec(top->normal, {0, 0, 1}, "top normal");
  // Just the height is checked, since where in the top plane this frame puts its origin is not the
  // point here.
  EXPECT_NEAR(top->origin[2], 5.0, 1e-12);

  // Through the centroid: the frame's origin is the foot of the perpendicular from the world
  // origin; a point on the face moves it along the frame's own axes.
  auto planar = resolve_planar_face_ref(ctx, face_ref(box));
  ASSERT_TRUE(planar.has_value()) << planar.error();
  expect_vec(planar->normal, {0, 0, 1}, "planar normal");
  auto moved = resolve_plane_ref(ctx, doc::PlaneFacePoint{face_ref(box), {10, 0}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The offset (10, 0) is 10 along the frame's x direction and nothing along the second, so the
  // expected origin is built from the frame resolved above and not from world axes.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(moved->origin[i], planar->origin[i] + 10 * planar->x_dir[i], 1e-12);
  expect_vec(moved->x_dir, planar->x_dir, "x stays");

  // A cylinder's side is no plane, either way.
  const CBody& cyl = s.bodies.at(BodyId{2, 0}).body;
  auto side = resolve_plane_ref(ctx, doc::PlaneRef{face_ref(cyl, true)});
  ASSERT_FALSE(side.has_value());
  // The two resolvers refuse the same face with different texts: this one carries the prefix of a
  // bad input, the planar one below does not.
  EXPECT_EQ(side.error(), "špatné zadání: plocha není rovinná");
  auto side_planar = resolve_planar_face_ref(ctx, face_ref(cyl, true));
  ASSERT_FALSE(side_planar.has_value());
  EXPECT_EQ(side_planar.error(), "plocha není rovinná");

  // A body the step does not see: its key's text, the index counted from 1.
  doc::TopoRef missing = face_ref(box);
  missing.body = BodyId{5, 0};
  auto gone = resolve_plane_ref(ctx, doc::PlaneRef{missing});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "těleso 1 z kroku 5 neexistuje");
  // A reference that resolves to no face.
  doc::TopoRef lost = face_ref(box);
  std::get<doc::FaceName>(lost.name).role = "jina";
  // With the role changed and the hint gone, neither the name nor a remembered position is left to
  // find a face by.
  lost.hint.reset();
  EXPECT_EQ(resolve_plane_ref(ctx, doc::PlaneRef{lost}).error(), "plocha pro rovinu nenalezena");
  EXPECT_EQ(resolve_planar_face_ref(ctx, lost).error(), "plocha nenalezena");
}

TEST(PlaneRefs, FacesOfMeshBodies) {
  StepUnderTest s(test::kind_at(test::kDeleteKind));
  // The box of step 9 serves just as a source of triangles and is not added as an input; the mesh
  // enters the scene as body 0 of step 3.
  auto cube = body_geom_as_mesh(*body_geom_ref(box_body(BodyId{9, 0})), 0.1);
  ASSERT_TRUE(cube.has_value());
  s.add_input(update_output_bodies(3, 0, "kvadr.stl", std::move(*cube)));
  const auto ctx = s.ctx();
  const CBody& body = s.bodies.at(BodyId{3, 0}).body;
  // face_ref works here because the mesh body has named faces too, with normals in their hints.
  auto frame = resolve_plane_ref(ctx, doc::PlaneRef{face_ref(body)});
  ASSERT_TRUE(frame.has_value()) << frame.error();
  expect_vec(frame->normal, {0, 0, 1}, "mesh top normal");
  EXPECT_NEAR(frame->origin[2], 5.0, 1e-9);
  auto planar = resolve_planar_face_ref(ctx, face_ref(body));
  ASSERT_TRUE(planar.has_value()) << planar.error();
  EXPECT_NEAR(planar->origin[2], 5.0, 1e-9);
  // Warnings gather in the context, so this one check covers both resolutions above.
  EXPECT_TRUE(ctx.warnings.empty());
}

TEST(PlaneRefs, BodyFaceGeometryOfAnotherThreadsSolidIsNone) {
  std::optional<CBody> foreign;
  SolidOwnerId maker = 0;
  std::thread t([&] {
    foreign = box_body(BodyId{1, 0});
    // The owner id is saved before the thread ends, so that another thread can take it over later.
    maker = core::current_solid_owner_id();
  });
  // The join must come before foreign and maker are read here, as the other thread writes both.
  t.join();
  // The test's own thread does not own the solid, and the answer is an empty result rather than a
  // failure.
  EXPECT_FALSE(body_face_geometry(*foreign, 0).has_value());
  EXPECT_FALSE(body_edge_geometry(*foreign, 0).has_value());
  // On the owner thread the same face has a frame; afterwards the solid is released there.
  std::thread owner([&] {
    // The id has to be adopted before the first use of the solid; without it this thread would get
    // the same empty results as the one above.
    core::adopt_solid_owner_id(maker);
    EXPECT_TRUE(body_face_geometry(*foreign, 0).has_value());
    EXPECT_TRUE(body_edge_geometry(*foreign, 0).has_value());
    foreign.reset();
  });
  owner.join();
}

} // namespace
} // namespace kovra::eval
