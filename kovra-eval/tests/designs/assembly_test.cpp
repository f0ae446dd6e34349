// A small mechanism as a designer assembles it: a steel rail 100 × 20 × 10 at the root of the
// design, an aluminium arm 40 × 10 × 5 in a component of its own pinned onto the rail by a
// revolute joint, and a brass slider block 10 × 10 × 10 in a second component riding along the
// rail on a slider joint. Both joints are driven to values the way the drive tool does it; the
// bodies' places, the arm's overlap with the slider and the centre of mass are checked against
// positions worked out by hand. Reopened, only the joints are evaluated again (their outputs carry
// the frames the tools read and are never cached); everything else comes from the cache.

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/joints.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-eval/src/lib/interference.hpp"
#include "kovra-eval/src/lib/mass.hpp"
#include "kovra-eval/src/steps/joint.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::box_of;
using test::expect_box_near;
using test::kPi;

using Box6 = std::array<double, 6>;

doc::GeomRef plane_at(std::array<const char*, 3> origin, std::array<const char*, 3> normal) {
  return doc::GeomRef{doc::PlaneRef{
      doc::PlaneExplicit{{origin[0], origin[1], origin[2]}, {normal[0], normal[1], normal[2]}}}};
}

// The arm is modelled lying at the origin, [0, 40] × [−5, 5] × [0, 5], its pivot at the origin.
// Its joint frame faces down from the pivot; the rail's faces up from (10, 10) on the rail's top.
// Meeting face to face, the arm lies on the rail: a point p of the arm goes to
// (10, 10, 10) + Rz(θ)·p, so its place is the box of its corners turned by θ.
Box6 arm_at(double degrees) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  Box6 b{1e9, 1e9, 10, -1e9, -1e9, 15};
  for (const double x : {0.0, 40.0})
    for (const double y : {-5.0, 5.0}) {
      const double u = 10 + x * c - y * s, v = 10 + x * s + y * c;
      b = {std::min(b[0], u), std::min(b[1], v), 10, std::max(b[3], u), std::max(b[4], v), 15};
    }
  return b;
}
// The slider block [−5, 5]² × [0, 10] faces down from its bottom's centre onto (50, 10) of the
// rail's top and moves along x by the slider's value.
Box6 slider_at(double shift) {
  return {45 + shift, 5, 10, 55 + shift, 15, 20};
}

struct Mechanism : test::CountedDesign {
  doc::CompId arm_comp = 0, slider_comp = 0;
  doc::StepId rail = 0, arm = 0, slider = 0, pivot = 0, slide = 0;

  Mechanism() {
    rail = add(test::box_primitive("100", "20", "10"), "Lišta");
    arm_comp = doc::doc_add_component(*doc, "Rameno", std::nullopt).value_or(0);
    slider_comp = doc::doc_add_component(*doc, "Jezdec", std::nullopt).value_or(0);

    EXPECT_TRUE(doc::doc_set_active_component(*doc, arm_comp).has_value());
    arm = add(test::box_primitive("40", "10", "5", doc::OriginPlane::xy, {"0", "-5", "0"}), "Páka");
    EXPECT_TRUE(doc::doc_set_active_component(*doc, slider_comp).has_value());
    slider = add(test::box_primitive("10", "10", "10", doc::OriginPlane::xy, {"-5", "-5", "0"}), "Kostka");
    EXPECT_TRUE(doc::doc_set_active_component(*doc, std::nullopt).has_value());

    EXPECT_TRUE(doc::doc_set_material(*doc, {{rail, 0}}, "steel").has_value());
    EXPECT_TRUE(doc::doc_set_material(*doc, {{arm, 0}}, "aluminum").has_value());
    EXPECT_TRUE(doc::doc_set_material(*doc, {{slider, 0}}, "brass").has_value());

    pivot =
        add(joint(arm_comp, plane_at({"10", "10", "10"}, {"0", "0", "1"}), doc::JointMotion::revolute, "90"),
            "Čep");
    slide =
        add(joint(slider_comp, plane_at({"50", "10", "10"}, {"0", "0", "1"}), doc::JointMotion::slider, "20"),
            "Vedení");
    EXPECT_EQ(status(pivot).kind, Kind::Done) << said(pivot);
    EXPECT_EQ(status(slide).kind, Kind::Done) << said(slide);
  }

  // A joint from the component's bodies, as the joint tool lists them, onto a key point of the
  // rail (the root); the value acts about or along x for the slider and z for the pivot.
  doc::Joint joint(doc::CompId comp, doc::GeomRef onto, doc::JointMotion motion, const char* value) {
    doc::Joint j;
    j.one = plane_at({"0", "0", "0"}, {"0", "0", "-1"});
    j.two = std::move(onto);
    j.one_comp = comp;
    j.two_comp = std::nullopt;
    auto bodies = doc::doc_joint_bodies(*doc, std::nullopt, comp, std::nullopt);
    EXPECT_TRUE(bodies.has_value());
    j.bodies = bodies.value_or(std::vector<doc::BodyId>{});
    j.motion = motion;
    j.axis = motion == doc::JointMotion::slider ? doc::JointAxis::x : doc::JointAxis::z;
    j.values = {value};
    if (motion == doc::JointMotion::slider)
      j.limits = {doc::JointLimit{"-40", "40"}}; // the rail's length
    return j;
  }

  // What the drive tool does: the joint's motion value replaced without an undo entry.
  void drive(doc::StepId id, const char* value) {
    doc::Joint j = std::get<doc::Joint>(recipe_step_by_id(*doc, id)->kind);
    j.values = {value};
    EXPECT_TRUE(doc::doc_replace_step_no_undo(*doc, id, j).has_value());
    doc::doc_wait_recompute(*doc);
    EXPECT_EQ(status(id).kind, Kind::Done) << said(id);
  }

  [[nodiscard]] std::vector<doc::CBody> bodies() const {
    return {*body({rail, 0}), *body({arm, 0}), *body({slider, 0})};
  }
};

void expect_places(const doc::Document& d, const Mechanism& m, double degrees, double shift) {
  expect_box_near(box_of(doc::doc_body_entry(d, {m.rail, 0})->body), {0, 0, 0, 100, 20, 10}, 1e-6);
  expect_box_near(box_of(doc::doc_body_entry(d, {m.arm, 0})->body), arm_at(degrees), 1e-6);
  expect_box_near(box_of(doc::doc_body_entry(d, {m.slider, 0})->body), slider_at(shift), 1e-6);
}

TEST(AssemblyDesign, JointsDrivenToValuesPlaceTheParts) {
  Mechanism m;
  ASSERT_NE(m.slide, 0u);
  EXPECT_EQ(m.log->take(), (std::vector<doc::StepId>{m.rail, m.arm, m.slider, m.pivot, m.slide}));
  expect_places(*m.doc, m, 90, 20);
  const JointInfo* info = step_output_joint_info(*m.result(m.pivot));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->values, std::vector<double>{90});

  // Driving a joint to a new value evaluates that joint alone: the other moves other bodies.
  struct Drive {
    bool pivot;
    const char* value;
    double degrees, shift;
  };
  const Drive drives[] = {{true, "30", 30, 20}, {false, "-35", 30, -35}, {true, "60", 60, -35}};
  for (const Drive& k : drives) {
    SCOPED_TRACE(k.value);
    m.drive(k.pivot ? m.pivot : m.slide, k.value);
    EXPECT_EQ(m.log->take(), std::vector<doc::StepId>{k.pivot ? m.pivot : m.slide});
    expect_places(*m.doc, m, k.degrees, k.shift);
  }
}

TEST(AssemblyDesign, InterferenceAndCentreOfMassWhereThePartsStand) {
  Mechanism m;
  ASSERT_NE(m.slide, 0u);
  // The arm and the slider stand on the rail, touching it only: no overlap anywhere.
  EXPECT_TRUE(eval_interference_pairs(m.bodies(), 0.05).hits.empty());

  // Slid back to x ∈ [10, 20] the block meets the arm across [5, 15] × [10, 50] × [10, 15]: the
  // common part is [10, 15] × [10, 15] × [10, 15].
  m.drive(m.slide, "-35");
  const InterferenceReport r = eval_interference_pairs(m.bodies(), 0.05);
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].first, (doc::BodyId{m.arm, 0}));
  EXPECT_EQ(r.hits[0].second, (doc::BodyId{m.slider, 0}));
  EXPECT_NEAR(r.hits[0].volume, 125, 1e-6);

  // Masses from the materials: rail 20000 mm³ of steel at (50, 10, 5), arm 2000 mm³ of
  // aluminium at (10, 30, 12.5), slider 1000 mm³ of brass at (15, 10, 15).
  const double rail = 20000 * 7.85 / 1000, arm = 2000 * 2.7 / 1000, block = 1000 * 8.47 / 1000;
  const double mass = rail + arm + block;
  const std::array<double, 3> centre{(rail * 50 + arm * 10 + block * 15) / mass,
                                     (rail * 10 + arm * 30 + block * 10) / mass,
                                     (rail * 5 + arm * 12.5 + block * 15) / mass};
  std::vector<MassRow> rows;
  for (const doc::CBody& b : m.bodies()) {
    const auto props = body_volume_and_centroid(b);
    ASSERT_TRUE(props.has_value()) << b.name;
    rows.push_back({props->volume, props->centre, doc::doc_body_material(*m.doc, b.key).density, b.name});
  }
  const auto total = center_of_mass_total(rows);
  ASSERT_TRUE(total.has_value());
  EXPECT_NEAR(total->mass, mass, 1e-9);
  EXPECT_NEAR(total->volume, 23000, 1e-6);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(total->centre[i], centre[i], 1e-9) << i;
}

TEST(AssemblyDesign, ReopenedEvaluatesOnlyTheJoints) {
  Mechanism m;
  ASSERT_NE(m.slide, 0u);
  m.drive(m.pivot, "30");
  const test::Reopened opened = test::reopen(*m.doc);
  ASSERT_NE(opened.doc, nullptr);
  test::EvaluationLog& log = *opened.log;
  EXPECT_EQ(log.take(), (std::vector<doc::StepId>{m.pivot, m.slide}));
  std::vector<doc::StepId> reused = opened.doc->reused_steps;
  std::ranges::sort(reused);
  EXPECT_EQ(reused, (std::vector<doc::StepId>{m.rail, m.arm, m.slider}));
  test::expect_same_bodies(*m.doc, *opened.doc);
  expect_places(*opened.doc, m, 30, 20);
  EXPECT_EQ(doc::doc_find_body_comp(*opened.doc, {m.arm, 0}), m.arm_comp);
  EXPECT_EQ(doc::doc_body_material(*opened.doc, {m.slider, 0}).key, "brass");
}

} // namespace

test::BuiltDesign test::assembly_design() {
  Mechanism m;
  return built_from(m,
                    {{{m.rail, 0}, 100 * 20 * 10}, {{m.arm, 0}, 40 * 10 * 5}, {{m.slider, 0}, 10 * 10 * 10}});
}

} // namespace kovra::eval
