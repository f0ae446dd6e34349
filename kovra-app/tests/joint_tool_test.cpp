// The joint and drive-joints tools. First the rules of the motion rows (kept or reset across kind
// and axis changes, values and limits as stored, errors named by their row, the animation's
// values at a given time), then the tools run through the tool driver on a real document with two
// components, the moved bar's evaluated box checked against the turn the joint makes.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/drive.hpp"
#include "kovra-app/src/tools/edit/joint.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/joints.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using doc::JointAxis;
using doc::JointMotion;

std::vector<std::string> labels_of(const e::MotionRows& rows) {
  std::vector<std::string> out;
  for (const ui::ValueField& f : rows.values)
    out.push_back(f.label);
  return out;
}
std::vector<std::string> texts_of(const e::MotionRows& rows) {
  std::vector<std::string> out;
  for (const ui::ValueField& f : rows.values)
    out.push_back(f.text);
  return out;
}
e::MotionRows rows_for(JointMotion kind, JointAxis axis) {
  e::MotionRows rows;
  rows.kind = kind;
  rows.axis = axis;
  e::joint_sync_motion_rows(rows);
  return rows;
}
std::string described(const std::vector<doc::JointDof>& dofs) {
  doc::Joint joint;
  std::string out;
  for (const doc::JointDof& dof : dofs)
    out += (out.empty() ? "" : ", ") + e::joint_dof_description(dof);
  return out;
}

TEST(JointRows, LabelsAndDefaultsOfEveryKind) {
  struct Case {
    JointMotion kind;
    JointAxis axis;
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    const char* motion;
  };
  const Case cases[] = {
      {JointMotion::rigid, JointAxis::z, {}, {}, ""},
      {JointMotion::revolute, JointAxis::y, {"Otočení"}, {"0 deg"}, "otočení kolem Y"},
      {JointMotion::slider, JointAxis::x, {"Posun"}, {"0 mm"}, "posun podél X"},
      {JointMotion::cylindrical,
       JointAxis::z,
       {"Otočení", "Posun"},
       {"0 deg", "0 mm"},
       "otočení kolem Z, posun podél Z"},
      {JointMotion::planar,
       JointAxis::x,
       {"Otočení", "Posun 1", "Posun 2"},
       {"0 deg", "0 mm", "0 mm"},
       "otočení kolem X, posun podél Y, posun podél Z"},
      {JointMotion::planar,
       JointAxis::z,
       {"Otočení", "Posun 1", "Posun 2"},
       {"0 deg", "0 mm", "0 mm"},
       "otočení kolem Z, posun podél X, posun podél Y"},
      // The axis plays no part in a ball joint.
      {JointMotion::ball,
       JointAxis::y,
       {"Náklon", "Stočení", "Otočení"},
       {"0 deg", "0 deg", "0 deg"},
       "otočení kolem X, otočení kolem Y, otočení kolem Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motion);
    const e::MotionRows rows = rows_for(c.kind, c.axis);
    EXPECT_EQ(labels_of(rows), c.labels);
    EXPECT_EQ(texts_of(rows), c.texts);
    ASSERT_EQ(rows.limits.size(), c.labels.size());
    for (std::size_t i = 0; i < rows.limits.size(); ++i) {
      EXPECT_EQ(rows.limits[i].min.label, c.labels[i] + " min.");
      EXPECT_EQ(rows.limits[i].max.label, c.labels[i] + " max.");
      EXPECT_FALSE(rows.limits[i].min_on || rows.limits[i].max_on);
    }
    EXPECT_EQ(described(doc::joint_kind_dofs(c.kind, c.axis)), c.motion);
  }
}

TEST(JointRows, AChangeOfKindKeepsRowsOfTheSameUnitOnly) {
  // Cylindrical to planar: the rotation and the first translation stay, limit rows as they stood.
  e::MotionRows rows = rows_for(JointMotion::cylindrical, JointAxis::z);
  rows.values[0].text = "30 deg";
  rows.values[1].text = "7 mm";
  rows.limits[1].min_on = true;
  rows.limits[1].min.text = "1 mm";
  const e::LimitRow kept = rows.limits[1];
  rows.kind = JointMotion::planar;
  e::joint_sync_motion_rows(rows);
  EXPECT_EQ(labels_of(rows), (std::vector<std::string>{"Otočení", "Posun 1", "Posun 2"}));
  EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"30 deg", "7 mm", "0 mm"}));
  EXPECT_EQ(rows.limits[1], kept);
  EXPECT_EQ(rows.limits[1].min.label, "Posun min.");
  EXPECT_EQ(rows.limits[2].min.label, "Posun 2 min.");

  // Slider to revolute: the unit changes, so value and limit row start over.
  rows = rows_for(JointMotion::slider, JointAxis::z);
  rows.values[0].text = "5 mm";
  rows.limits[0].max_on = true;
  rows.kind = JointMotion::revolute;
  e::joint_sync_motion_rows(rows);
  EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"0 deg"}));
  EXPECT_EQ(rows.limits[0].max.label, "Otočení max.");
  EXPECT_FALSE(rows.limits[0].max_on);

  // Fewer degrees of freedom drop the rest.
  rows = rows_for(JointMotion::ball, JointAxis::z);
  rows.kind = JointMotion::revolute;
  e::joint_sync_motion_rows(rows);
  EXPECT_EQ(rows.values.size(), 1u);
  EXPECT_EQ(rows.limits.size(), 1u);
}

TEST(JointRows, LoadTakesStoredValuesAndLimits) {
  doc::Joint joint;
  joint.motion = JointMotion::cylindrical;
  joint.axis = JointAxis::x;
  joint.values = {"15 deg", "3 mm"};
  joint.limits = {doc::JointLimit{std::nullopt, "40 deg"}, doc::JointLimit{"-2 mm", std::nullopt}};
  e::MotionRows rows;
  e::joint_rows_load(rows, joint);
  EXPECT_EQ(rows.kind, JointMotion::cylindrical);
  EXPECT_EQ(rows.axis, JointAxis::x);
  EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"15 deg", "3 mm"}));
  EXPECT_FALSE(rows.limits[0].min_on);
  EXPECT_TRUE(rows.limits[0].max_on);
  EXPECT_EQ(rows.limits[0].max.text, "40 deg");
  EXPECT_TRUE(rows.limits[1].min_on);
  EXPECT_EQ(rows.limits[1].min.text, "-2 mm");
  EXPECT_FALSE(rows.limits[1].max_on);
  // Written back as they came.
  EXPECT_EQ(e::joint_limits_from_rows(rows), joint.limits);

  // No stored values: the defaults.
  joint.values.clear();
  joint.limits.clear();
  e::joint_rows_load(rows, joint);
  EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"15 deg", "3 mm"})) << "kept: same units";
  e::MotionRows fresh;
  e::joint_rows_load(fresh, joint);
  EXPECT_EQ(texts_of(fresh), (std::vector<std::string>{"0 deg", "0 mm"}));
  EXPECT_TRUE(e::joint_limits_from_rows(fresh).empty());
}

class JointRowsOnDocument : public ::testing::Test {
protected:
  test::ToolDriver t;
};

TEST_F(JointRowsOnDocument, ZeroValuesAreDroppedOthersKeptAsTyped) {
  struct Case {
    JointMotion kind;
    std::vector<std::string> texts;
    bool dropped;
  };
  const Case cases[] = {
      {JointMotion::revolute, {"0 deg"}, true},
      {JointMotion::revolute, {"1 - 1"}, true},
      {JointMotion::revolute, {"0 rad"}, true},
      {JointMotion::revolute, {"0.5 deg"}, false},
      {JointMotion::revolute, {"nic"}, false},
      {JointMotion::cylindrical, {"0 deg", "0 mm"}, true},
      {JointMotion::cylindrical, {"0 deg", "3 mm"}, false},
      {JointMotion::cylindrical, {"0 deg", "0 cm"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.front());
    const e::MotionRows rows = rows_for(c.kind, JointAxis::z);
    const auto out = e::joint_values_drop_if_zero(rows, t.app(), c.texts);
    if (c.dropped) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), c.texts.size());
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].text, c.texts[i]);
    }
  }
}

TEST_F(JointRowsOnDocument, ValidationNamesTheFirstBadRow) {
  e::MotionRows rows = rows_for(JointMotion::cylindrical, JointAxis::z);
  EXPECT_FALSE(e::joint_rows_validate(rows, t.app()));
  // A bad bound that is switched off does not count.
  rows.limits[0].min.text = "xyz";
  EXPECT_FALSE(e::joint_rows_validate(rows, t.app()));
  rows.limits[0].min_on = true;
  const auto limit_error = e::joint_rows_validate(rows, t.app());
  ASSERT_TRUE(limit_error);
  EXPECT_TRUE(limit_error->starts_with("Otočení min.: ")) << *limit_error;
  // Values come before limits.
  rows.values[1].text = "abc";
  const auto value_error = e::joint_rows_validate(rows, t.app());
  ASSERT_TRUE(value_error);
  EXPECT_TRUE(value_error->starts_with("Posun: ")) << *value_error;
}

TEST_F(JointRowsOnDocument, OnlyMinSwitchedOnLeavesMaxAbsent) {
  e::MotionRows rows = rows_for(JointMotion::revolute, JointAxis::z);
  rows.limits[0].min_on = true;
  rows.limits[0].min.text = "10 deg";
  rows.limits[0].max.text = "50 deg";
  EXPECT_EQ(e::joint_limits_from_rows(rows), (std::vector{doc::JointLimit{"10 deg", std::nullopt}}));
}

TEST_F(JointRowsOnDocument, AnimationValuesAtTime) {
  struct Case {
    double t;
    const char* rotation;
    const char* translation;
    const char* bounded; // a rotation between 10 and 50 deg
  };
  const Case cases[] = {
      {0.0, "0.000 deg", "0.000 mm", "10.000 deg"},    {0.75, "90.000 deg", "10.000 mm", "30.000 deg"},
      {1.5, "180.000 deg", "20.000 mm", "50.000 deg"}, {2.25, "270.000 deg", "10.000 mm", "30.000 deg"},
      {3.0, "0.000 deg", "0.000 mm", "10.000 deg"},    {4.5, "180.000 deg", "20.000 mm", "50.000 deg"},
  };
  e::MotionRows free_rows = rows_for(JointMotion::cylindrical, JointAxis::z);
  e::MotionRows bounded = rows_for(JointMotion::revolute, JointAxis::z);
  bounded.limits[0].min_on = bounded.limits[0].max_on = true;
  bounded.limits[0].min.text = "10 deg";
  bounded.limits[0].max.text = "50 deg";
  // A single bound is not a range: the row turns as if it had none.
  e::MotionRows half = rows_for(JointMotion::revolute, JointAxis::z);
  half.limits[0].min_on = true;
  half.limits[0].min.text = "10 deg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(e::joint_animation_texts(free_rows, t.app(), c.t),
              (std::vector<std::string>{c.rotation, c.translation}));
    EXPECT_EQ(e::joint_animation_texts(bounded, t.app(), c.t), (std::vector<std::string>{c.bounded}));
    EXPECT_EQ(e::joint_animation_texts(half, t.app(), c.t), (std::vector<std::string>{c.rotation}));
  }
}

// End to end ------------------------------------------------------------------------------------

using test::kCtrl;

struct JointBox {
  std::array<double, 3> lo{}, hi{};
  [[nodiscard]] std::array<double, 3> centre() const {
    return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  }
};

// The tight box of a body's evaluated solid.
std::optional<JointBox> solid_box(const doc::Document& d, doc::BodyId body) {
  const doc::BodyEntry* entry = doc::doc_body_entry(d, body);
  const eval::BodyGeom* g = entry ? eval::body_geom_ref(entry->body) : nullptr;
  const auto* solid = g ? std::get_if<eval::ExactSolid>(g) : nullptr;
  if (!solid)
    return std::nullopt;
  const std::vector<double> b = occt::shape_bounding_box_tight(solid->shape_unchecked());
  if (b.size() != 6)
    return std::nullopt;
  return JointBox{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
}

void expect_box(const std::optional<JointBox>& box, std::array<double, 3> lo, std::array<double, 3> hi) {
  ASSERT_TRUE(box);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box->lo[k], lo[k], 1e-4) << "axis " << k;
    EXPECT_NEAR(box->hi[k], hi[k], 1e-4) << "axis " << k;
  }
}

// A 40 × 40 × 5 plate in "Základ", a 30 × 6 × 4 bar beside it in "Rameno". The joint puts the
// bar's bottom face on the plate's top face: the centres meet at (20, 20, 5) and the bar rests on
// the plate, its length along X at 0 deg, turned about the vertical through that point.
struct Mechanism {
  doc::StepId plate = 0;
  doc::StepId bar = 0;
  doc::CompId base = 0;
  doc::CompId arm = 0;
};

Mechanism build_mechanism(test::ToolDriver& t) {
  Mechanism m;
  m.plate = t.add("Deska", test::box_step(40, 40, 5));
  m.bar = t.add("Rameno", test::box_step(30, 6, 4, {0, 60, 0}));
  doc::Document& d = t.document();
  m.base = *doc::doc_add_component(d, "Základ", std::nullopt);
  m.arm = *doc::doc_add_component(d, "Rameno", std::nullopt);
  EXPECT_TRUE(doc::doc_set_body_component(d, {m.plate, 0}, m.base));
  EXPECT_TRUE(doc::doc_set_body_component(d, {m.bar, 0}, m.arm));
  t.settle();
  refresh_doc_caches(t.app());
  t.frames(2);
  return m;
}

SelectionItem bar_bottom(test::ToolDriver& t, const Mechanism& m) {
  return doc_face_by_normal(t.app(), m.bar, 0, {0, 0, -1}, true, 0);
}
SelectionItem plate_top(test::ToolDriver& t, const Mechanism& m) {
  return doc_face_by_normal(t.app(), m.plate, 0, {0, 0, 1}, true, 5);
}

const doc::Joint* joint_step(const doc::Document& d, std::size_t index) {
  if (index >= d.recipe.steps.size())
    return nullptr;
  return std::get_if<doc::Joint>(&d.recipe.steps[index].kind);
}

std::string status_text(test::ToolDriver& t) {
  return t.app().status ? t.app().status->text : std::string();
}

// The bar of the mechanism turned by `deg` about the vertical through (20, 20, 5): its box.
JointBox turned_bar(double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  const double hx = 15 * std::abs(std::cos(a)) + 3 * std::abs(std::sin(a));
  const double hy = 15 * std::abs(std::sin(a)) + 3 * std::abs(std::cos(a));
  return JointBox{{20 - hx, 20 - hy, 5}, {20 + hx, 20 + hy, 9}};
}

TEST(JointToolEndToEnd, PicksMessagesAndTheDocumentsRefusals) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  t.command("joint");
  ASSERT_TRUE(t.app().tool_session);
  auto& session = *t.app().tool_session;
  EXPECT_EQ(session.tool->title(), "Kloub");
  const auto build_error = [&] {
    const auto out = session.tool->build(session.inputs, t.app());
    const auto* error = std::get_if<ToolError>(&out);
    return error ? error->text : std::string("(no error)");
  };
  EXPECT_EQ(build_error(), "Vyberte bod na komponentě 1 (plocha, hrana, vrchol)");
  session.inputs[0].picks = {SelectionItem{kSelectionOrigin, 0, 0, 0, 0}};
  EXPECT_EQ(build_error(), "Bod komponenty 1 musí ležet na tělese");
  session.inputs[0].picks = {test::body_item({m.bar, 0})};
  EXPECT_EQ(build_error(), "Bod komponenty 1: vyberte plochu, hranu nebo vrchol");
  session.inputs[0].picks = {bar_bottom(t, m)};
  EXPECT_EQ(build_error(), "Vyberte bod na komponentě 2 (plocha, hrana, vrchol)");
  EXPECT_EQ(e::joint_component_text(t.app(), &session.inputs[0]), "Rameno");
  EXPECT_EQ(e::joint_component_text(t.app(), &session.inputs[1]), "-");

  // Both points on the arm.
  session.inputs[1].picks = {doc_face_by_normal(t.app(), m.bar, 0, {0, 0, 1}, true, 4)};
  EXPECT_EQ(build_error(), "Obě strany kloubu leží ve stejné komponentě");
  // The moving side in the root: the plate taken out of its component.
  session.inputs[0].picks = {plate_top(t, m)};
  session.inputs[1].picks = {bar_bottom(t, m)};
  t.escape();
  ASSERT_TRUE(doc::doc_set_body_component(t.document(), {m.plate, 0}, std::nullopt));
  t.settle();
  t.command("joint");
  auto& again = *t.app().tool_session;
  again.inputs[0].picks = {plate_top(t, m)};
  again.inputs[1].picks = {bar_bottom(t, m)};
  EXPECT_EQ(e::joint_component_text(t.app(), &again.inputs[0]), "kořen dokumentu");
  const auto out = again.tool->build(again.inputs, t.app());
  ASSERT_TRUE(std::holds_alternative<ToolError>(out));
  EXPECT_EQ(std::get<ToolError>(out).text,
            "Komponenta 1 je kořen dokumentu: tělesa nejdřív vložte do komponenty");
  t.escape();
}

TEST(JointToolEndToEnd, ANewRigidJointPutsTheBarOnThePlate) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  doc::Document& d = t.document();
  // The bar's bottom face, which the view does not show from above, selected first (as from a
  // turned view); J takes it as the first point.
  t.app().selection = {bar_bottom(t, m)};
  t.driver().press(platform::Key::J);
  t.frames(3);
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{bar_bottom(t, m)}));
  // A rigid joint has no axis, no motion rows, no limits and no animation.
  EXPECT_FALSE(t.choose("Osa pohybu", "X"));
  EXPECT_FALSE(t.tick("Limity"));
  EXPECT_FALSE(t.tick("Animovat"));
  ASSERT_TRUE(t.click_item(plate_top(t, m)));
  EXPECT_EQ(t.app().tool_session->inputs[1].picks, (std::vector{plate_top(t, m)}));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << status_text(t);
  const doc::Joint* joint = joint_step(d, 2);
  ASSERT_TRUE(joint);
  EXPECT_EQ(d.recipe.steps[2].name, "Kloub1");
  EXPECT_EQ(joint->motion, JointMotion::rigid);
  EXPECT_EQ(joint->axis, JointAxis::z);
  EXPECT_EQ(joint->offset, (doc::ExprVec3{"0 mm", "0 mm", "0 mm"}));
  EXPECT_EQ(joint->angle.text, "0 deg");
  EXPECT_TRUE(joint->values.empty());
  EXPECT_TRUE(joint->limits.empty());
  EXPECT_EQ(joint->one_comp, m.arm);
  EXPECT_EQ(joint->two_comp, m.base);
  EXPECT_EQ(joint->bodies, (std::vector<doc::BodyId>{{m.bar, 0}}));
  const JointBox at_rest = turned_bar(0);
  expect_box(solid_box(d, {m.bar, 0}), at_rest.lo, at_rest.hi);
  expect_box(solid_box(d, {m.plate, 0}), {0, 0, 0}, {40, 40, 5});
}

TEST(JointToolEndToEnd, ARevoluteJointTurnsTheBarThenIsDriven) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  doc::Document& d = t.document();
  const auto run = [&] {
    t.app().selection = {bar_bottom(t, m)};
    t.command("joint");
    ASSERT_TRUE(t.app().tool_session);
    ASSERT_TRUE(t.click_item(plate_top(t, m)));
    ASSERT_TRUE(t.choose("Typ pohybu", "Otočný"));
    ASSERT_TRUE(t.choose("Osa pohybu", "Z"));
    ASSERT_TRUE(t.type_into("Otočení", "90"));
  };
  run();
  t.settle();
  // The preview shows the turn before Enter.
  ASSERT_TRUE(d.preview_step);
  const JointBox quarter = turned_bar(90);
  expect_box(solid_box(d, {m.bar, 0}), quarter.lo, quarter.hi);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << status_text(t);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Kloub1");
  const doc::Joint* joint = joint_step(d, 2);
  ASSERT_TRUE(joint);
  EXPECT_EQ(joint->motion, JointMotion::revolute);
  EXPECT_EQ(joint->values, (std::vector<doc::ExprText>{"90"}));
  expect_box(solid_box(d, {m.bar, 0}), quarter.lo, quarter.hi);
  EXPECT_NEAR(test::any_body_volume(d, {m.bar, 0}), 30.0 * 6 * 4, 1e-3);

  // An unchanged reopen adds nothing; the reopened tool shows the picks and values.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  {
    const auto* tool = dynamic_cast<const e::JointTool*>(t.app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit kloub");
    EXPECT_EQ(tool->motion, JointMotion::revolute);
    EXPECT_EQ(texts_of(tool->rows), (std::vector<std::string>{"90"}));
    // The bar's bottom now lies on the plate.
    EXPECT_EQ(t.app().tool_session->inputs[0].picks,
              (std::vector{doc_face_by_normal(t.app(), m.bar, 0, {0, 0, -1}, true, 5)}));
    EXPECT_EQ(t.app().tool_session->inputs[1].picks, (std::vector{plate_top(t, m)}));
  }
  t.settle();
  // The reopened tool shows the stored joint as its preview; ending that preview is all Enter does.
  std::size_t undo_depth = d.undo.size();
  const doc::Recipe committed = d.recipe;
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.recipe, committed);

  // Driving to 45 deg changes only the values, as one undo entry.
  const doc::Joint stored = *joint_step(d, 2);
  t.command("drive_joints");
  ASSERT_TRUE(t.app().tool_session) << status_text(t);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Pohnout kloubem");
  ASSERT_TRUE(t.type_into("Otočení", "45,0"));
  t.settle();
  undo_depth = d.undo.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << status_text(t);
  EXPECT_EQ(d.undo.size(), undo_depth + 1);
  doc::Joint expected = stored;
  expected.values = {"45.0"};
  const doc::Joint* driven = joint_step(d, 2);
  ASSERT_TRUE(driven);
  EXPECT_EQ(*driven, expected);
  const JointBox eighth = turned_bar(45);
  expect_box(solid_box(d, {m.bar, 0}), eighth.lo, eighth.hi);
  // A corner of the bar's top: (30, 66, 4) at rest, i.e. (+15, +3) from the pivot, turned by 45°.
  const double c = std::cos(std::numbers::pi / 4);
  EXPECT_NEAR(solid_box(d, {m.bar, 0})->hi[0], 20 + 15 * c + 3 * c, 1e-4);
  t.undo();
  t.settle();
  EXPECT_EQ(*joint_step(d, 2), stored);

  // Saved and opened again: the joint holds and can be driven there.
  const auto path =
      std::filesystem::temp_directory_path() / ("kovra_joint_" + std::to_string(::getpid()) + ".kovra");
  t.save(path);
  {
    auto reopened = test::ToolDriver::reopened(path);
    doc::Document& r = reopened->document();
    expect_box(solid_box(r, {m.bar, 0}), quarter.lo, quarter.hi);
    reopened->command("drive_joints");
    ASSERT_TRUE(reopened->app().tool_session);
    ASSERT_TRUE(reopened->type_into("Otočení", "0"));
    reopened->enter();
    reopened->settle();
    ASSERT_FALSE(reopened->app().tool_session);
    EXPECT_TRUE(joint_step(r, 2)->values.empty());
    expect_box(solid_box(r, {m.bar, 0}), turned_bar(0).lo, turned_bar(0).hi);
  }
  std::filesystem::remove(path);

  // Ctrl+Z takes the joint out in one entry; Escape on a new run leaves the recipe as it was.
  t.undo();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  expect_box(solid_box(d, {m.bar, 0}), {0, 60, 0}, {30, 66, 4});
  const doc::Recipe before = d.recipe;
  run();
  t.settle();
  t.escape();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe, before);
  EXPECT_FALSE(d.preview_step);
}

// The real evaluator whose steps wait while the gate is shut, so that a recompute stays running.
class HeldEvaluator final : public doc::StepEvaluator {
public:
  HeldEvaluator(std::unique_ptr<doc::StepEvaluator> inner, std::shared_ptr<test::GateEvaluator::Gate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}
  std::uint64_t cache_version() const override { return inner_->cache_version(); }
  std::uint64_t plugin_fingerprint(const doc::StepKind& k) const override {
    return inner_->plugin_fingerprint(k);
  }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    while (!gate_->open.load()) {
      if (ctx.progress && ctx.progress->cancel.load())
        return std::unexpected(std::string("Přepočet zrušen"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return inner_->evaluate(ctx);
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override {
    return inner_->store_output(out);
  }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    return inner_->load_output(bytes);
  }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    auto forked = inner_->fork_for_thread();
    return forked ? std::make_unique<HeldEvaluator>(std::move(forked), gate_) : nullptr;
  }
  void adopt_thread_id() override { inner_->adopt_thread_id(); }
  void release_thread_id() override { inner_->release_thread_id(); }

private:
  std::unique_ptr<doc::StepEvaluator> inner_;
  std::shared_ptr<test::GateEvaluator::Gate> gate_;
};

TEST(JointToolEndToEnd, TheAnimationPushesSpacedPreviewsAndNoneDuringARecompute) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  doc::Document& d = t.document();
  t.app().selection = {bar_bottom(t, m)};
  t.command("joint");
  ASSERT_TRUE(t.click_item(plate_top(t, m)));
  ASSERT_TRUE(t.choose("Typ pohybu", "Otočný"));
  t.settle();
  // Recomputes in the background, as in the window, held while the gate is shut.
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true;
  d.evaluator = std::make_unique<HeldEvaluator>(std::move(d.evaluator), gate);
  doc::doc_set_recompute_hook(d, std::make_shared<const doc::RecomputeHook>([] {}));
  auto& session = *t.app().tool_session;
  auto& tool = dynamic_cast<e::JointTool&>(*session.tool);
  const auto previewed = [&]() -> std::vector<doc::ExprText> {
    if (!d.preview_step)
      return {{"(none)"}};
    const doc::Step* s = doc::recipe_step_by_id(d.recipe, *d.preview_step);
    const auto* j = s ? std::get_if<doc::Joint>(&s->kind) : nullptr;
    return j ? j->values : std::vector<doc::ExprText>{{"(no joint)"}};
  };
  const auto wait = [&] {
    doc::doc_wait_recompute(d);
    refresh_doc_caches(t.app());
  };

  // Ticked at 0.75 s: the first animated preview, 90 degrees.
  gate->open = false;
  tool.animation_frame(t.app(), session.inputs, true, 0.75);
  EXPECT_TRUE(tool.animating);
  EXPECT_EQ(previewed(), (std::vector<doc::ExprText>{"90.000 deg"}));
  // While its recompute runs, a due frame pushes nothing (and nothing waits for later).
  ASSERT_TRUE(t.app().recompute_running());
  tool.animation_frame(t.app(), session.inputs, true, 1.5);
  EXPECT_EQ(previewed(), (std::vector<doc::ExprText>{"90.000 deg"}));
  gate->open = true;
  wait();
  EXPECT_EQ(previewed(), (std::vector<doc::ExprText>{"90.000 deg"}));
  // Sooner than 0.05 s after the last one: nothing.
  tool.animation_frame(t.app(), session.inputs, true, 1.52);
  EXPECT_EQ(previewed(), (std::vector<doc::ExprText>{"90.000 deg"}));
  tool.animation_frame(t.app(), session.inputs, true, 2.25);
  EXPECT_EQ(previewed(), (std::vector<doc::ExprText>{"270.000 deg"}));
  wait();
  expect_box(solid_box(d, {m.bar, 0}), turned_bar(90).lo, turned_bar(90).hi);
  // Unticked: the static values come back (0 deg, so none are stored).
  tool.animation_frame(t.app(), session.inputs, false, 2.3);
  EXPECT_FALSE(tool.animating);
  EXPECT_EQ(previewed(), std::vector<doc::ExprText>{});
  wait();
  expect_box(solid_box(d, {m.bar, 0}), turned_bar(0).lo, turned_bar(0).hi);

  // Through the panel: the tick starts it on the driver's clock; Enter stores static values.
  ASSERT_TRUE(t.tick("Animovat"));
  t.frames(3);
  EXPECT_TRUE(tool.animating);
  EXPECT_NE(previewed(), std::vector<doc::ExprText>{});
  t.settle();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << status_text(t);
  EXPECT_TRUE(joint_step(d, 2)->values.empty());
}

TEST(JointToolEndToEnd, ReopeningAStalePointLeavesItsSlotEmptyAndCoordinatesGoToTheGenericEditor) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  doc::Joint joint;
  joint.one = doc::PlaneRef{*doc_face_ref(t.app(), bar_bottom(t, m).id, bar_bottom(t, m).index)};
  doc::TopoRef gone = *doc_face_ref(t.app(), plate_top(t, m).id, plate_top(t, m).index);
  gone.body.index = 7; // a body the plate's step never made
  joint.two = doc::PlaneRef{gone};
  joint.one_comp = m.arm;
  joint.two_comp = m.base;
  joint.bodies = {{m.bar, 0}};
  joint.motion = JointMotion::revolute;
  const doc::StepId stale = t.add("Kloub1", joint);
  ASSERT_TRUE(e::joint_edit_handler(t.app(), stale));
  ASSERT_TRUE(t.app().tool_session);
  auto& session = *t.app().tool_session;
  EXPECT_EQ(session.inputs[0].picks, (std::vector{bar_bottom(t, m)}));
  EXPECT_TRUE(session.inputs[1].picks.empty());
  const auto out = session.tool->build(session.inputs, t.app());
  ASSERT_TRUE(std::holds_alternative<ToolError>(out));
  EXPECT_EQ(std::get<ToolError>(out).text, "Vyberte bod na komponentě 2 (plocha, hrana, vrchol)");
  t.escape();

  // A point stored as coordinates cannot be picked again: the joint tool declines.
  joint.two = doc::PointRef{doc::ExprVec3{"20", "20", "5"}};
  const doc::StepId coordinates = t.add("Kloub2", joint);
  EXPECT_FALSE(e::joint_edit_handler(t.app(), coordinates));
  EXPECT_FALSE(e::joint_edit_handler(t.app(), m.plate)) << "not a joint";
}

TEST(DriveJointsTool, RefusesWithoutAMovableJointAndPicksTheBrowsersJoint) {
  test::ToolDriver t;
  const Mechanism m = build_mechanism(t);
  doc::Document& d = t.document();
  const char* none = "Pohnout kloubem: v dokumentu není žádný pohyblivý kloub (pevný kloub se nehýbe)";
  t.command("drive_joints");
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(status_text(t), none);

  // A rigid joint does not move either.
  doc::Joint rigid;
  rigid.one = doc::PlaneRef{*doc_face_ref(t.app(), bar_bottom(t, m).id, bar_bottom(t, m).index)};
  rigid.two = doc::PlaneRef{*doc_face_ref(t.app(), plate_top(t, m).id, plate_top(t, m).index)};
  rigid.one_comp = m.arm;
  rigid.two_comp = m.base;
  rigid.bodies = {{m.bar, 0}};
  const doc::StepId first = t.add("Kloub1", rigid);
  t.app().status.reset();
  t.command("drive_joints");
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(status_text(t), none);

  // Two movable joints after it: a ball and a planar one about X (the same pair, as data only).
  doc::Joint ball = rigid;
  ball.motion = JointMotion::ball;
  ball.limits = {doc::JointLimit{std::nullopt, "30 deg"}};
  doc::Joint planar = rigid;
  planar.motion = JointMotion::planar;
  planar.axis = JointAxis::x;
  const doc::StepId second = t.add("Kloub2", ball);
  const doc::StepId third = t.add("Kloub3", planar);
  (void)first;

  t.command("drive_joints");
  ASSERT_TRUE(t.app().tool_session);
  {
    const auto& tool = dynamic_cast<const e::DriveJointsTool&>(*t.app().tool_session->tool);
    ASSERT_EQ(tool.joints.size(), 2u);
    EXPECT_EQ(tool.selected, 0u);
    EXPECT_EQ(tool.joints[0].name, "Kloub2");
    EXPECT_EQ(labels_of(tool.rows), (std::vector<std::string>{"Náklon", "Stočení", "Otočení"}));
    EXPECT_EQ(e::drive_motion_text(tool.joints[0].joint),
              "otočení kolem X, otočení kolem Y, otočení kolem Z");
    EXPECT_EQ(e::drive_motion_text(tool.joints[1].joint), "otočení kolem X, posun podél Y, posun podél Z");
  }
  // Unchanged Enter: nothing.
  t.settle();
  std::size_t undo_depth = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);

  // From the browser's joint row: that joint. A value beyond the stored limit is not refused and
  // the limits stay as stored; "0" in a value is kept when another is not 0.
  e::start_drive_joints_tool(t.app(), true, second);
  t.frames(2);
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(dynamic_cast<const e::DriveJointsTool&>(*t.app().tool_session->tool).selected, 0u);
  t.escape();
  e::start_drive_joints_tool(t.app(), true, third);
  t.frames(2);
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(dynamic_cast<const e::DriveJointsTool&>(*t.app().tool_session->tool).selected, 1u);
  t.escape();

  e::start_drive_joints_tool(t.app(), true, second);
  t.frames(2);
  ASSERT_TRUE(t.type_into("Stočení", "80"));
  t.settle();
  undo_depth = d.undo.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << status_text(t);
  EXPECT_EQ(d.undo.size(), undo_depth + 1);
  const doc::Joint* driven = joint_step(d, 3);
  ASSERT_TRUE(driven);
  EXPECT_EQ(driven->values, (std::vector<doc::ExprText>{"0 deg", "80", "0 deg"}));
  EXPECT_EQ(driven->limits, ball.limits);
  doc::Joint rest = *driven;
  rest.values.clear();
  EXPECT_EQ(rest, ball);

  // Every value 0 again: the values go.
  e::start_drive_joints_tool(t.app(), true, second);
  t.frames(2);
  ASSERT_TRUE(t.type_into("Stočení", "0 deg"));
  t.enter();
  t.settle();
  EXPECT_TRUE(joint_step(d, 3)->values.empty());

  // A bad value: the error names the row and the tool stays.
  e::start_drive_joints_tool(t.app(), true, third);
  t.frames(2);
  ASSERT_TRUE(t.type_into("Posun 1", "zzz"));
  t.enter();
  t.frames(2);
  EXPECT_TRUE(t.app().tool_session);
  EXPECT_TRUE(status_text(t).starts_with("Pohnout kloubem: Posun 1: ")) << status_text(t);
  t.escape();
}

TEST(JointToolDemo, BothToolsRefuseTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  e::joint_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Kloub: jen ve skutečném dokumentu");
  app->status.reset();
  e::start_drive_joints_tool(*app, false, 0);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text,
            "Pohnout kloubem: v dokumentu není žádný pohyblivý kloub (pevný kloub se nehýbe)");
  EXPECT_FALSE(e::joint_edit_handler(*app, 1));
}

} // namespace
} // namespace kovra::app
