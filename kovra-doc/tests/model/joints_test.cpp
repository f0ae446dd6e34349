/*
 * Checks which bodies a joint between two components moves, with what text a joint is refused,
 * when a component may be grounded, and which degrees of freedom a joint kind has. The fixture
 * gives each component one body whose step number matches the component's place in the setup, so
 * the body ids in the expectations tell whose bodies they are. A step added by a test is therefore
 * step 5. The joint kind tests at the end need no document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/joints.hpp"
#include "kovra-doc/tests/model/fixture.hpp"

namespace kovra::doc {
namespace {

using test::fake_body;
using test::joint_of;
using test::sketch_with;

// Components A (1), B (2), C (3, child of A) and D (4), each with one body made by a step of
// its own: steps 1..4 make the bodies (1,0) .. (4,0).
struct Joints : test::ModelFixture {
  CompId a = 0, b = 0, c = 0, d = 0;
  void SetUp() override {
    ModelFixture::SetUp();
    a = *doc_add_component(*doc, "A", std::nullopt);
    b = *doc_add_component(*doc, "B", std::nullopt);
    c = *doc_add_component(*doc, "C", a);
    d = *doc_add_component(*doc, "D", std::nullopt);
    for (CompId comp : {a, b, c, d}) {
      // A step belongs to the component that is active when it is added, so this has to come
      // before the add.
      ASSERT_TRUE(doc_set_active_component(*doc, comp));
      add("S", sketch_with({}));
    }
    // Back to the root, so that a step added by a test does not land in D.
    ASSERT_TRUE(doc_set_active_component(*doc, std::nullopt));
  }
  // An absent component stands for the root, and `edited` is the joint being re-checked, if it is
  // already in the recipe. An accepted joint fails the expectation and yields an empty string,
  // which matches none of the expected texts.
  std::string refusal(std::optional<StepId> edited, std::optional<CompId> one, std::optional<CompId> two) {
    auto r = doc_joint_bodies(*doc, edited, one, two);
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : doc_step_label(r.error());
  }
};

TEST_F(Joints, RefusalTexts) {
  EXPECT_EQ(refusal(std::nullopt, a, a), "Obě strany kloubu leží ve stejné komponentě");
  EXPECT_EQ(refusal(std::nullopt, std::nullopt, std::nullopt), "Obě strany kloubu leží ve stejné komponentě");
  // The root cannot be the side that moves, which is the first one; as the second side it is
  // accepted below.
  EXPECT_EQ(refusal(std::nullopt, std::nullopt, a),
            "Komponenta 1 je kořen dokumentu: tělesa nejdřív vložte do komponenty");
  EXPECT_EQ(
      refusal(std::nullopt, a, c),
      "Komponenty A a C už jsou spojené (jiným kloubem nebo jako podkomponenta); smyčky kloubů Kovra zatím "
      "neřeší");
  // From the child to its parent is allowed: the parent is not part of the child's group.
  EXPECT_EQ(doc_joint_bodies(*doc, std::nullopt, c, a), (std::vector<BodyId>{{3, 0}}));
  // To the root, with the child's body.
  EXPECT_EQ(doc_joint_bodies(*doc, std::nullopt, a, std::nullopt), (std::vector<BodyId>{{1, 0}, {3, 0}}));

  // A takes its child C along, so C's grounding blocks the joint although C is on neither side. D
  // is grounded too but does not move, so it is not named.
  doc->recipe.grounded = {d, c};
  EXPECT_EQ(refusal(std::nullopt, a, b), "Komponenta C je ukotvená a kloub ji nepřesune");
  doc->recipe.grounded = {a, c};
  EXPECT_EQ(refusal(std::nullopt, a, b), "Komponenta A je ukotvená a kloub ji nepřesune");
  doc->recipe.grounded.clear();

  // This component gets no step and so has no body that a joint could move.
  const CompId empty = *doc_add_component(*doc, "Prázdná", std::nullopt);
  EXPECT_EQ(refusal(std::nullopt, empty, a), "Komponenta Prázdná nemá žádné těleso");
}

TEST_F(Joints, TiedSidesAndTheEditedJoint) {
  // The joint is step 5. It makes one group of A, its child C and B, so another joint between A
  // and B would close a loop, in either direction.
  const StepId j = add("J", joint_of(a, b));
  EXPECT_EQ(
      refusal(std::nullopt, b, a),
      "Komponenty B a A už jsou spojené (jiným kloubem nebo jako podkomponenta); smyčky kloubů Kovra zatím "
      "neřeší");
  EXPECT_FALSE(doc_joint_bodies(*doc, std::nullopt, a, b));
  // Re-checking the joint itself ignores it and what follows.
  EXPECT_EQ(doc_joint_bodies(*doc, j, a, b), (std::vector<BodyId>{{1, 0}, {3, 0}}));
  // A suppressed joint ties nothing, so the reversed pair refused above is accepted.
  ASSERT_TRUE(doc_set_step_suppressed(*doc, j, true));
  EXPECT_TRUE(doc_joint_bodies(*doc, std::nullopt, b, a));
  ASSERT_TRUE(doc_set_step_suppressed(*doc, j, false));
  // With the marker at 4, step 5 lies behind it and the joint no longer counts, though it is not
  // suppressed.
  doc_set_marker(*doc, 4);
  EXPECT_TRUE(doc_joint_bodies(*doc, std::nullopt, b, a));
}

TEST_F(Joints, BodiesRemovedEarlierDoNotCount) {
  // The scripted result both adds the union's body and reports D's body as removed. It has to be
  // prepared before the add, which evaluates the step.
  COut out;
  out.bodies.push_back(fake_body(BodyId{5, 0}, "Těleso 5"));
  out.removed = {BodyId{4, 0}};
  fake->prepare(5, std::move(out));
  add("Sjednocení", Group{{BodyId{4, 0}}, {}}); // step 5, in the root, consumes D's body
  // Had the step failed, the checks below would say nothing about removed bodies.
  ASSERT_EQ(doc_step_status(*doc, 5), StepStatus::done());
  EXPECT_EQ(refusal(std::nullopt, d, a), "Komponenta D nemá žádné těleso");
  // Without a step the list is that of the whole recipe, with (4,0) consumed and (5,0) made.
  // Before step 5 it is the other way round.
  EXPECT_EQ(doc_bodies_before(*doc, std::nullopt), (std::vector<BodyId>{{1, 0}, {2, 0}, {3, 0}, {5, 0}}));
  EXPECT_EQ(doc_bodies_before(*doc, StepId{5}), (std::vector<BodyId>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
}

TEST_F(Joints, Grounding) {
  const StepId j = add("J", joint_of(a, b));
  // C is not named by the joint, but it moves with its parent A, the first side, so it cannot be
  // grounded.
  auto moved = doc_set_component_grounded(*doc, c, true);
  ASSERT_FALSE(moved);
  EXPECT_EQ(doc_step_label(moved.error()),
            "Komponentu C pohybuje kloub mezi A a B; nejdřív kloub smažte nebo potlačte");
  // B is the side that stays in place, so grounding it does not conflict with the joint.
  ASSERT_TRUE(doc_set_component_grounded(*doc, b, true));
  EXPECT_TRUE(is_component_grounded(*doc, b));
  // Grounding a component that is already grounded succeeds but must not leave an empty undo
  // entry.
  const std::size_t history = doc->undo.size();
  ASSERT_TRUE(doc_set_component_grounded(*doc, b, true));
  EXPECT_EQ(doc->undo.size(), history);
  // Once the joint is suppressed nothing moves A, and it can be grounded.
  ASSERT_TRUE(doc_set_step_suppressed(*doc, j, true));
  ASSERT_TRUE(doc_set_component_grounded(*doc, a, true));
  ASSERT_TRUE(doc_set_component_grounded(*doc, a, false));
  EXPECT_FALSE(is_component_grounded(*doc, a));
  // The joint is still suppressed here, so the list holds suppressed joints as well.
  const auto steps = doc_joint_steps(*doc);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, j);
}

TEST(JointDofs, KindsAndAxes) {
  using enum DofKind;
  struct Case {
    JointMotion motion;
    JointAxis axis;
    std::vector<JointDof> want;
  };
  // The order matters, because values and limits are matched to the degrees of freedom by index. A
  // planar joint has the rotation about its axis first, then the translations along the other two
  // in cyclic order: for y that is z and then x. A ball joint turns about x, y and z whatever its
  // axis is.
  const std::vector<Case> cases = {
      {JointMotion::rigid, JointAxis::y, {}},
      {JointMotion::revolute, JointAxis::x, {{rotation, JointAxis::x}}},
      {JointMotion::slider, JointAxis::z, {{translation, JointAxis::z}}},
      {JointMotion::cylindrical, JointAxis::y, {{rotation, JointAxis::y}, {translation, JointAxis::y}}},
      {JointMotion::planar,
       JointAxis::x,
       {{rotation, JointAxis::x}, {translation, JointAxis::y}, {translation, JointAxis::z}}},
      {JointMotion::planar,
       JointAxis::y,
       {{rotation, JointAxis::y}, {translation, JointAxis::z}, {translation, JointAxis::x}}},
      {JointMotion::planar,
       JointAxis::z,
       {{rotation, JointAxis::z}, {translation, JointAxis::x}, {translation, JointAxis::y}}},
      {JointMotion::ball,
       JointAxis::z,
       {{rotation, JointAxis::x}, {rotation, JointAxis::y}, {rotation, JointAxis::z}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(joint_kind_dofs(c.motion, c.axis), c.want) << enum_name(c.motion) << " " << enum_name(c.axis);
}

TEST(JointDofs, ValuesAndLimits) {
  Joint j;
  j.motion = JointMotion::planar;
  // One value and one limit for three degrees of freedom: a missing value reads as "0" and a
  // missing limit as open at both ends.
  j.values = {"30"};
  j.limits = {JointLimit{ExprText{"-10"}, std::nullopt}};
  EXPECT_EQ(joint_dofs(j).size(), 3u);
  EXPECT_EQ(joint_dof_value(j, 0).text, "30");
  EXPECT_EQ(joint_dof_value(j, 2).text, "0");
  EXPECT_EQ(joint_dof_limits(j, 0),
            std::make_pair(std::optional<ExprText>{"-10"}, std::optional<ExprText>{}));
  EXPECT_EQ(joint_dof_limits(j, 2), std::make_pair(std::optional<ExprText>{}, std::optional<ExprText>{}));
}

} // namespace
} // namespace kovra::doc
