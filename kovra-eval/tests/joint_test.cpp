// The joint step: its frames and transform against hand-worked points, a joint through a real
// design (exact and mesh bodies), values clamped to their limits, crossed limits, bodies that no
// longer exist, failing key points, and its output kept out of the cache.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/steps/joint.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using core::Vec3d;
using test::box_mesh;
using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;

using test::expect_point;

Vec3d apply(const features::Matrix12& m, const Vec3d& p) {
  return features::matrix_apply(m, p[0], p[1], p[2], 1);
}

TEST(Joint, Frames) {
  const JointFrame plain = joint_frame({1, 2, 3}, std::nullopt);
  EXPECT_EQ(plain, (JointFrame{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(joint_frame({0, 0, 0}, Vec3d{0, 0, 1e-13}), joint_frame({0, 0, 0}, std::nullopt));
  // Nearly along x: the helper is y, not x.
  const Vec3d d{0.995, 0.1, 0};
  const JointFrame f = joint_frame({0, 0, 0}, Vec3d{2 * d[0], 2 * d[1], 0});
  const double n = std::hypot(d[0], d[1]);
  expect_point(f.z, {d[0] / n, d[1] / n, 0});
  expect_point(f.x, {-d[1] / n, d[0] / n, 0}, 1e-12); // (1, 0, 0) would have given −y here
  expect_point(f.y, core::cross(f.z, f.x));
  expect_point(f.y, {0, 0, 1}, 1e-12);
}

TEST(Joint, TransformTable) {
  const JointFrame one = joint_frame({0, 0, 0}, std::nullopt);
  const JointFrame two = joint_frame({10, 0, 0}, std::nullopt);
  const JointFrame along_x = joint_frame({0, 0, 0}, Vec3d{1, 0, 0}); // x = y axis, y = z axis
  using M = doc::JointMotion;
  using A = doc::JointAxis;
  struct Case {
    const char* what;
    const JointFrame& to;
    std::vector<double> values;
    Vec3d offset;
    double angle;
    bool flip;
    M motion;
    A axis;
    Vec3d p;
    Vec3d want;
  };
  const Case cases[] = {
      // Half turn about x (the faces meet), then 90 degrees about z.
      {"revolute z 90: x", two, {90}, {}, 0, false, M::revolute, A::z, {1, 0, 0}, {10, 1, 0}},
      {"revolute z 90: y", two, {90}, {}, 0, false, M::revolute, A::z, {0, 1, 0}, {11, 0, 0}},
      {"revolute z 90: z", two, {90}, {}, 0, false, M::revolute, A::z, {0, 0, 1}, {10, 0, -1}},
      {"rigid ignores values", two, {90, 5}, {}, 0, false, M::rigid, A::z, {1, 0, 0}, {11, 0, 0}},
      {"rigid flipped", two, {90}, {}, 0, true, M::rigid, A::z, {0, 0, 1}, {10, 0, 1}},
      {"rigid flipped and turned", two, {}, {}, 90, true, M::rigid, A::z, {1, 0, 0}, {10, 1, 0}},
      {"rigid with offset", two, {}, {1, 2, 3}, 0, true, M::rigid, A::z, {0, 0, 0}, {11, 2, 3}},
      // x, then y, then z, whatever the axis.
      {"ball: x", two, {90, 90, 90}, {}, 0, true, M::ball, A::y, {1, 0, 0}, {10, 0, -1}},
      {"ball: y", two, {90, 90, 90}, {}, 0, true, M::ball, A::x, {0, 1, 0}, {10, 1, 0}},
      // About y, then along z, then along x.
      {"planar y: origin", two, {90, 5, 7}, {}, 0, true, M::planar, A::y, {0, 0, 0}, {17, 0, 5}},
      {"planar y: x", two, {90, 5, 7}, {}, 0, true, M::planar, A::y, {1, 0, 0}, {17, 0, 4}},
      {"slider x", two, {3}, {}, 0, true, M::slider, A::x, {0, 0, 0}, {13, 0, 0}},
      {"cylindrical z", two, {90, 4}, {}, 0, true, M::cylindrical, A::z, {1, 0, 0}, {10, 1, 4}},
      {"values shorter than the freedoms",
       two,
       {90},
       {},
       0,
       true,
       M::cylindrical,
       A::z,
       {1, 0, 0},
       {10, 1, 0}},
      {"into a turned frame: x", along_x, {}, {}, 0, true, M::rigid, A::z, {1, 0, 0}, {0, 1, 0}},
      {"into a turned frame: z", along_x, {}, {}, 0, true, M::rigid, A::z, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto m = joint_transform(one, k.to, k.values, k.offset, k.angle, k.flip, k.motion, k.axis);
    expect_point(apply(m, k.p), k.want, 1e-12);
  }
}

doc::GeomRef plane_at(std::array<const char*, 3> origin, std::array<const char*, 3> normal) {
  return doc::GeomRef{doc::PlaneRef{
      doc::PlaneExplicit{{origin[0], origin[1], origin[2]}, {normal[0], normal[1], normal[2]}}}};
}

doc::Joint joint(std::vector<doc::BodyId> bodies, doc::JointMotion motion, std::vector<doc::ExprText> values,
                 std::vector<doc::JointLimit> limits = {}) {
  doc::Joint j;
  j.one = doc::GeomRef{doc::PlaneRef{doc::OriginPlane::xy}};
  j.two = plane_at({"50", "0", "10"}, {"0", "0", "1"});
  j.bodies = std::move(bodies);
  j.motion = motion;
  j.axis = doc::JointAxis::z;
  j.values = std::move(values);
  j.limits = std::move(limits);
  return j;
}

// A = [0, 10] × [0, 20] × [0, 30] (exact), M = a 2 mm mesh cube at the origin.
struct Parts : Design {
  doc::StepId a = add(box_primitive("10", "20", "30"), "Deska");
  doc::StepId m;
  Parts() {
    store("stl/m.stl", test::binary_stl(box_mesh({0, 0, 0}, {2, 2, 2})));
    m = add(test::stl_import("stl/m.stl"), "Síť");
  }
};

TEST(Joint, MovesExactAndMeshBodiesOfADesign) {
  Parts d;
  const doc::StepId id = d.add(joint({{d.a, 0}, {d.m, 0}}, doc::JointMotion::revolute, {"90"}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::COutPtr out = d.result(id);
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
  EXPECT_EQ(out->bodies[0].name, "Těleso1");
  EXPECT_NE(test::exact_of(out->bodies[0]), nullptr);
  EXPECT_NE(test::mesh_of(out->bodies[1]), nullptr);
  EXPECT_TRUE(out->removed.empty());
  // (x, y, z) → (y, x, −z) + (50, 0, 10)
  expect_box_near(box_of(out->bodies[0]), {50, 0, -20, 70, 10, 10}, 1e-6);
  expect_box_near(box_of(out->bodies[1]), {50, 0, 8, 52, 2, 10}, 1e-6);
  const JointInfo* info = step_output_joint_info(*out);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->values, std::vector<double>{90});
  expect_point(info->two.o, {50, 0, 10});
  expect_point(apply(info->transform, {1, 0, 0}), {50, 1, 10}, 1e-12);

  // Its output carries the frames the tools read: never cached.
  auto ev = make_step_evaluator(0.05);
  EXPECT_FALSE(doc::evaluator_store_output(*ev, out).has_value());
}

TEST(Joint, LimitsClampOrRefuse) {
  struct Case {
    const char* what;
    const char* value;
    std::optional<doc::ExprText> min, max;
    std::string said;
    double used;
  };
  const Case cases[] = {
      {"inside", "45", "0", "90", "stav 2", 45},
      {"above the maximum", "120", std::nullopt, "90",
       "varování: hodnota pohybu je nad maximem, použito maximum", 90},
      {"below the minimum", "-5", "0", std::nullopt,
       "varování: hodnota pohybu je pod minimem, použito minimum", 0},
      {"crossed limits", "7", "10", "5", "chyba: minimum limitu je větší než maximum", 0},
      {"bad value", "1 +", std::nullopt, std::nullopt, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Parts d;
    const doc::StepId id =
        d.add(joint({{d.a, 0}}, doc::JointMotion::revolute, {k.value}, {doc::JointLimit{k.min, k.max}}));
    if (k.said.empty()) {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
      continue;
    }
    if (k.said != "stav 2") {
      EXPECT_EQ(d.said(id), k.said);
    }
    if (d.status(id).kind == doc::StepStatus::Kind::Error) {
      expect_box_near(box_of(*d.body({d.a, 0})), {0, 0, 0, 10, 20, 30}, 1e-9);
      continue;
    }
    const JointInfo* info = step_output_joint_info(*d.result(id));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->values, std::vector<double>{k.used});
  }
}

TEST(Joint, FailuresAndMissingBodies) {
  // A listed body the step no longer sees (the document refuses such a step before it runs, so
  // the step is evaluated alone here): warned of and left out, the others move.
  {
    test::StepUnderTest s(joint({{3, 0}, {4, 0}}, doc::JointMotion::slider, {"5"}));
    s.add_input(update_output_bodies(4, 0, "Síť", box_mesh({0, 0, 0}, {2, 2, 2})));
    const doc::EvalContext ctx = s.ctx();
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(ctx.warnings, std::vector<std::string>{doc::body_id_label({3, 0}) + " už neexistuje"});
    ASSERT_EQ((*r)->bodies.size(), 1u);
    EXPECT_EQ((*r)->bodies[0].key, (doc::BodyId{4, 0}));
    // (x, y, z) → (x, −y, 5 − z) in frame two at (50, 0, 10).
    expect_box_near(box_of((*r)->bodies[0]), {50, -2, 13, 52, 0, 15}, 1e-6);
  }
  Parts d;
  const doc::StepId empty = d.add(joint({}, doc::JointMotion::rigid, {}));
  EXPECT_EQ(d.said(empty), "chyba: komponenta 1 nemá tělesa");

  doc::Joint bad_two = joint({{d.m, 0}}, doc::JointMotion::rigid, {});
  bad_two.two = plane_at({"0", "0", "0"}, {"0", "0", "0"});
  const doc::StepId two = d.add(bad_two);
  EXPECT_TRUE(d.said(two).starts_with("chyba: pocatek kloubu komponenty 2: ")) << d.said(two);

  doc::Joint bad_offset = joint({{d.m, 0}}, doc::JointMotion::rigid, {});
  bad_offset.offset[1] = "3 *";
  EXPECT_EQ(d.status(d.add(bad_offset)).kind, doc::StepStatus::Kind::Error);
}

} // namespace
} // namespace kovra::eval
