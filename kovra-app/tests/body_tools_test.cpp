// The body tools on a real document: split body, combine, move and copy, delete, the body
// clipboard and align. First their builds (checks in order, the payloads written), handles,
// preview transform and the editors of stored steps; then end to end through the tool driver as a
// user runs them, with volumes and boxes of the evaluated bodies checked against closed forms.

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/shell/scripts/stl_scripts.hpp"
#include "kovra-app/src/tools/edit/align.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
namespace m = tools::model;

// An lx × ly × lz box with its lowest corner at (x, y, z).
doc::StepKind box_at(double lx, double ly, double lz, double x, double y, double z) {
  // Sizes and offsets go into the payload as text with a unit, the form the step fields store, so
  // the box passes through the expression parser like typed input. For example, box_at(40, 25, 10,
  // 0, -10, 0) spans x 0 to 40, y -10 to 15 and z 0 to 10.
  doc::Primitive p;
  p.shape = doc::PrimBox{fmt::format("{} mm", lx), fmt::format("{} mm", ly), fmt::format("{} mm", lz)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", x), fmt::format("{} mm", y), fmt::format("{} mm", z)};
  p.operation = doc::Operation::new_body;
  return p;
}

// An origin element is told apart by its sub kind alone, so the other fields stay zero. The result
// has to equal what a pick of that element compares with.
SelectionItem origin_item(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}
// The step id goes into the fourth field, the same place where a face item carries its packed body
// id. The sub kind stays 0 for a plane, an axis and a point alike, so the tools have to look at
// the step itself to tell them apart.
SelectionItem construction_item(doc::StepId step) {
  return SelectionItem{kSelectionConstruction, 0, 0, step, 0};
}

// Any outcome other than an error gives the fixed text "(no error)". A comparison with an expected
// message then fails with readable output instead of a bad variant access.
std::string error_of(const ToolOutcome& out) {
  const auto* error = std::get_if<ToolError>(&out);
  return error ? error->text : std::string("(no error)");
}

// Throws instead of asserting, because a gtest ASSERT can't be used in a function that returns a
// value; the exception fails the test and carries the tool's message. The reference points into
// `out`, so the outcome must outlive it. A step of another kind makes std::get throw as well.
template <class T> const T& payload_of(const ToolOutcome& out) {
  const auto* step = std::get_if<ToolNewStep>(&out);
  if (!step)
    throw std::runtime_error("no new step: " + error_of(out));
  return std::get<T>(step->kind);
}

// An axis-aligned box, index 0 to 2 for X, Y and Z. Both corners start at zero, so a box has to be
// seeded from a real vertex before it is grown.
struct Box3 {
  std::array<float, 3> lo{}, hi{};
};

// The box of a body's display vertices, from the committed display list.
std::optional<Box3> display_box(const App& app, doc::BodyId body) {
  // The display list identifies a body by its step and index packed into one number, so the id is
  // packed the same way before comparing. The index is narrowed to 16 bits.
  const std::uint64_t id = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  for (const BodyView& b : *app.caches.bodies) {
    if (b.id != id || b.positions.empty())
      continue;
    // Both corners start from the first vertex, not from zero: a body at x 20 to 30 would
    // otherwise report a box from 0 to 30. The empty check above is what makes positions[0] valid.
    Box3 box{b.positions[0], b.positions[0]};
    for (const Vec3f& p : b.positions)
      for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::min(box.lo[k], p[k]);
        box.hi[k] = std::max(box.hi[k], p[k]);
      }
    // The first entry with this id wins. If the list held the body twice, the second would go
    // unnoticed here, which is why the reopening test also counts entries with times_listed.
    return box;
  }
  return std::nullopt;
}

// The ASSERT leaves only this helper when there is no box; the calling test records the failure
// and runs on. The tolerance of 1e-3 leaves room for display vertices being single precision
// floats.
void expect_box(const std::optional<Box3>& box, std::array<float, 3> lo, std::array<float, 3> hi) {
  ASSERT_TRUE(box);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box->lo[k], lo[k], 1e-3) << "axis " << k;
    EXPECT_NEAR(box->hi[k], hi[k], 1e-3) << "axis " << k;
  }
}

// Sorted ascending, so that tests can compare by position without relying on the order in which
// the document keeps its bodies. A split into 6000 and 4000 reads as {4000, 6000}.
std::vector<double> volumes(const doc::Document& d) {
  std::vector<double> out;
  for (const auto& [key, entry] : d.bodies)
    out.push_back(test::any_body_volume(d, key));
  std::ranges::sort(out);
  return out;
}

// Two boxes and construction elements: a plane (XY raised by 5), an axis (where XY meets XZ)
// and a point (the origin, as three planes meet).
class BodyToolsBuild : public ::testing::Test {
protected:
  // A spans x 0 to 10 and B x 20 to 30, with a gap between them, so a face or an edge looked up on
  // one can't be confused with the other. The steps come first because the lookups below need the
  // evaluated body of A.
  void SetUp() override {
    a = t.add("Kvádr1", box_at(10, 10, 10, 0, 0, 0));
    b = t.add("Kvádr2", box_at(10, 10, 10, 20, 0, 0));
    plane = t.add("Rovina1",
                  doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {"5 mm"}}});
    axis = t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                               doc::PlaneRef{doc::OriginPlane::xz}}});
    point = t.add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::xz},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    // The top of A, at z = 10 with its normal along +Z. The kind is asserted because a failed
    // lookup would leave an item that isn't a face, and a fatal failure in SetUp keeps the test
    // body from running at all.
    top = doc_face_by_normal(app(), a, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
    // The point (5, 0, 0) is the middle of A's edge from the origin to (10, 0, 0), so this edge is
    // at distance zero and no other edge ties with it.
    edge = doc_nearest_edge(app(), a, 0, {5, 0, 0});
    ASSERT_EQ(edge.kind, kSelectionEdge);
  }
  App& app() { return t.app(); }
  // Body 0 of the step, the only one a primitive step makes here.
  SelectionItem body(doc::StepId s) { return test::body_item({s, 0}); }
  // The step's reopened tool, or null.
  template <class T> T* reopened(std::uint64_t step, bool (*handler)(App&, std::uint64_t)) {
    // Takes a step id, unlike edit_step, which takes a position in the recipe. Null covers three
    // cases: the handler declined, no session was opened, or the session runs a tool of another
    // type. The pointer belongs to the session and dangles once the session ends.
    if (!handler(app(), step) || !app().tool_session)
      return nullptr;
    return dynamic_cast<T*>(app().tool_session->tool.get());
  }

  test::ToolDriver t;
  doc::StepId a = 0, b = 0, plane = 0, axis = 0, point = 0;
  SelectionItem top, edge;
};

// Split body ------------------------------------------------------------------------------------

TEST_F(BodyToolsBuild, SplitChecksItsPicksInOrder) {
  using K = ui::SplitKindChoice;
  // Carries the top face's body id but 999 in its third field, which matches no face of a box, so
  // no stored name can be made for it.
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> body, tool;
    K kind;
    // A string means the build must fail with exactly that message; a SplitTool means it must
    // succeed and store that reference.
    std::variant<std::string, doc::SplitTool> want;
  };
  // The table is built inside the test because its rows need the step ids and face references of
  // the live document. The second row has both a chosen plane and no body: the complaint about the
  // body shows that the body is checked first, even when the splitting side is complete.
  const Case cases[] = {
      {"nothing", {}, {}, K::selected, std::string("Vyberte těleso")},
      {"no body but a plane chosen", {}, {}, K::xz, std::string("Vyberte těleso")},
      {"an origin plane ignores the face",
       {body(a)},
       {top},
       K::xz,
       doc::SplitTool{doc::PlaneRef{doc::OriginPlane::xz}}},
      {"a face", {body(a)}, {top}, K::selected, doc::SplitTool{*doc_face_ref(app(), top.id, top.index)}},
      {"another body", {body(a)}, {body(b)}, K::selected, doc::SplitTool{doc::BodyId{b, 0}}},
      {"a construction plane",
       {body(a)},
       {construction_item(plane)},
       K::selected,
       doc::SplitTool{doc::PlaneRef{doc::StepRef{plane}}}},
      {"an origin plane picked",
       {body(a)},
       {origin_item(m::kOriginPlaneYZ)},
       K::selected,
       doc::SplitTool{doc::PlaneRef{doc::OriginPlane::yz}}},
      {"a construction axis",
       {body(a)},
       {construction_item(axis)},
       K::selected,
       std::string("Konstrukční prvek musí být rovina")},
      {"an origin axis",
       {body(a)},
       {origin_item(m::kOriginAxisX)},
       K::selected,
       std::string("Konstrukční prvek musí být rovina")},
      {"an edge", {body(a)}, {edge}, K::selected, std::string("Vyberte dělicí plochu, rovinu nebo těleso")},
      {"no splitting element",
       {body(a)},
       {},
       K::selected,
       std::string("Vyberte dělicí plochu, rovinu nebo těleso")},
      {"a face without a name", {body(a)}, {unnamed}, K::selected, std::string("Plocha nemá jméno")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tool and fresh slots per row, so nothing carries over. The picks are written
    // straight into the slots without a click, so the build itself has to judge each of them. Slot
    // 0 is the body and slot 1 the splitting element.
    e::SplitBodyTool tool;
    tool.kind = c.kind;
    auto slots = e::split_body_slots();
    slots[0].picks = c.body;
    slots[1].picks = c.tool;
    const ToolOutcome out = tool.build(slots, app());
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      EXPECT_EQ(error_of(out), *text);
      // A failed build has no step to inspect, so the rest of the loop applies only to rows that
      // expect a payload.
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, "Rozdělení");
    const auto& split = std::get<doc::SplitBody>(step->kind);
    EXPECT_EQ(split.body, (doc::BodyId{a, 0}));
    // The reference must be stored in the form the pick gives: a face as a bare TopoRef, a plane
    // as a PlaneRef, another body as a BodyId. These are different alternatives of the variant, so
    // a face wrapped in a PlaneRef would not compare equal.
    EXPECT_EQ(split.tool, std::get<doc::SplitTool>(c.want));
  }
}

TEST_F(BodyToolsBuild, SplitStepsReopenWithWhatStillResolves) {
  using K = ui::SplitKindChoice;
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  // A reference to a face that no longer exists: its role is replaced by one that no face of the
  // box has, and the hint is dropped so that it can't lead back to the top face either.
  doc::TopoRef gone = top_ref;
  std::get<doc::FaceName>(gone.name).role = "nikde";
  gone.hint.reset();
  struct Case {
    const char* name;
    doc::SplitTool tool;
    bool opens;
    // `kind` and `second` are what the reopened tool must show: the drop-down's choice and the
    // picks of the splitting slot. For a row that does not open they aren't read.
    K kind;
    std::vector<SelectionItem> second;
  };
  // The fourth row stores the face as PlaneRef{TopoRef}, while a new pick writes the bare TopoRef.
  // It must still reopen as the same face, and building it unchanged must count as no change.
  const Case cases[] = {
      {"origin YZ", doc::PlaneRef{doc::OriginPlane::yz}, true, K::yz, {}},
      {"a construction plane",
       doc::PlaneRef{doc::StepRef{plane}},
       true,
       K::selected,
       {construction_item(plane)}},
      {"a face", top_ref, true, K::selected, {top}},
      {"a plane stored as a bare face", doc::PlaneRef{top_ref}, true, K::selected, {top}},
      {"a vanished face", gone, true, K::selected, {}},
      {"a body", doc::BodyId{b, 0}, true, K::selected, {body(b)}},
      {"an explicit plane",
       doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "1"}, {"0", "0", "1"}}},
       false,
       K::selected,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's session is closed before a new step is added. On the first pass nothing
    // is open and the call has no effect to undo.
    end_tool_session(app(), false);
    const doc::StepId step = t.add("Rozdělení1", doc::SplitBody{{a, 0}, c.tool});
    auto* tool = reopened<e::SplitBodyTool>(step, e::split_body_edit_handler);
    if (!c.opens) {
      // An explicit plane has no element in the view that could be shown as a pick, so the handler
      // must decline. The step is deleted here too, so that the next row starts from the same
      // document.
      EXPECT_FALSE(tool);
      ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
      t.settle();
      continue;
    }
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit rozdělení");
    EXPECT_EQ(tool->kind, c.kind);
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[0].picks, (std::vector{body(a)}));
    EXPECT_EQ(inputs[1].picks, c.second);
    const ToolOutcome out = tool->build(inputs, app());
    // Two rows have an empty second slot and differ in the kind. With `selected` the missing pick
    // is an error, whereas with the YZ plane the kind alone names the splitting plane, so the
    // unchanged build is ToolNothing.
    if (c.second.empty() && c.kind == K::selected)
      EXPECT_EQ(error_of(out), "Vyberte dělicí plochu, rovinu nebo těleso");
    else
      EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
    // The session goes first and the step after it, so that no tool is left editing a step that
    // has been deleted.
    end_tool_session(app(), false);
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    t.settle();
  }
}

// Combine ---------------------------------------------------------------------------------------

TEST_F(BodyToolsBuild, CombineTargetsToolsAndOptions) {
  using Op = doc::CombineOperation;
  struct Case {
    const char* name;
    std::vector<SelectionItem> target, tools;
    Op op;
    bool keep;
    // As in the split table, a string is the expected error and a payload the expected step.
    std::variant<std::string, doc::Combine> want;
  };
  // The tool list is cleaned before it is checked: repeats and the target itself drop out. So
  // target A with tools {B, A, B} stores just {B}, and target A with tools {A} leaves nothing and
  // gives the same message as an empty slot.
  const Case cases[] = {
      {"no target", {}, {body(b)}, Op::join, false, std::string("Vyberte cílové těleso")},
      {"no tools", {body(a)}, {}, Op::join, false, std::string("Vyberte nástroje")},
      {"the target again, alone", {body(a)}, {body(a)}, Op::join, false, std::string("Vyberte nástroje")},
      {"a tool twice and the target",
       {body(a)},
       {body(b), body(a), body(b)},
       Op::cut,
       false,
       doc::Combine{{a, 0}, {{b, 0}}, Op::cut, false}},
      {"intersect keeping the tools",
       {body(a)},
       {body(b)},
       Op::intersect,
       true,
       doc::Combine{{a, 0}, {{b, 0}}, Op::intersect, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::CombineTool tool;
    tool.operation = c.op;
    tool.keep_tools = c.keep;
    auto slots = e::combine_slots();
    slots[0].picks = c.target;
    slots[1].picks = c.tools;
    const ToolOutcome out = tool.build(slots, app());
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      EXPECT_EQ(error_of(out), *text);
      continue;
    }
    // The whole outcome is compared, so a wrong label fails just as a wrong payload does.
    EXPECT_EQ(out, (ToolOutcome{ToolNewStep{std::get<doc::Combine>(c.want), "Kombinovat"}}));
  }

  // Reopened: the stored picks and options, and an unchanged build is nothing.
  const doc::StepId step = t.add("Kombinovat1", doc::Combine{{a, 0}, {{b, 0}}, Op::intersect, true});
  // The stored step uses intersect and keeps its tools, so both options have to come from the step
  // for the checks below to pass.
  auto* tool = reopened<e::CombineTool>(step, e::combine_edit_handler);
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit kombinování");
  EXPECT_EQ(tool->operation, Op::intersect);
  EXPECT_TRUE(tool->keep_tools);
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{body(b)}));
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  tool->operation = Op::cut;
  // Only the operation differs from the stored step here, and that is enough to turn the outcome
  // from ToolNothing into a replacement of the step.
  EXPECT_TRUE(std::holds_alternative<ToolReplace>(tool->build(app().tool_session->inputs, app())));
}

// Delete ----------------------------------------------------------------------------------------

TEST_F(BodyToolsBuild, DeleteTakesEachSelectedBodyOnceAndAlwaysAddsAStep) {
  const SelectionItem bottom = doc_face_by_normal(app(), a, 0, {0, 0, -1}, true, 0);
  ASSERT_EQ(bottom.kind, kSelectionFace);
  // Two faces of the same body are selected. The command must reduce them to their body and drop
  // the repeat, so its slot holds A once.
  app().selection = {top, bottom};
  t.command("delete_bodies");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Smazat tělesa");
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{body(a)}));
  // Building by hand only returns the outcome and leaves the document alone; the Enter below makes
  // the step. The name "Smazání1" is the label "Smazání" with a number added.
  const ToolOutcome out = app().tool_session->tool->build(app().tool_session->inputs, app());
  EXPECT_EQ(out, (ToolOutcome{ToolNewStep{doc::DeleteBodies{{{a, 0}}}, "Smazání"}}));
  t.enter();
  t.settle();
  const doc::Document& d = t.document();
  EXPECT_EQ(d.recipe.steps.back().name, "Smazání1");
  EXPECT_FALSE(doc::doc_body_entry(d, {a, 0}));
  EXPECT_TRUE(doc::doc_body_entry(d, {b, 0}));

  // Nothing picked; a stored delete opens in the step-parameter editor.
  e::DeleteBodiesTool tool;
  // Slots straight from delete_bodies_slots hold no picks, which must give an error and not a step
  // that deletes nothing.
  EXPECT_EQ(error_of(tool.build(e::delete_bodies_slots(), app())), "Vyberte tělesa");
  // The deletion is still the last step, so its position is size - 1. A stored deletion has no
  // tool of its own to reopen, which is why StepValueTool is expected.
  edit_step(app(), d.recipe.steps.size() - 1);
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
}

// Move ------------------------------------------------------------------------------------------

TEST_F(BodyToolsBuild, MoveBuildsEachTransformAndReportsWhatIsMissing) {
  using K = ui::MoveKindChoice;
  using A = ui::MoveAxisChoice;
  struct Case {
    const char* name;
    K kind;
    A axis;
    std::vector<SelectionItem> bodies, from, to, axis_pick;
    // Runs after kind and axis are set and edits the tool's text fields, for the rows that need
    // bad input. The other rows pass `none`, because calling an empty std::function would throw.
    std::function<void(e::MoveTool&)> set;
    std::variant<std::string, doc::Transform> want;
  };
  const auto none = [](e::MoveTool&) {};
  // In `fields`, 0 to 2 are the shifts along X, Y and Z and 3 to 5 the turns about them, so
  // fields[4] is "Otočení Y". The row with the bad angle also lacks an axis: the angle's message
  // shows that the angle is checked before the axis.
  const Case cases[] = {
      {"no bodies", K::free, A::z, {}, {}, {}, {}, none, std::string("Vyberte tělesa")},
      {"defaults",
       K::free,
       A::z,
       {body(a)},
       {},
       {},
       {},
       none,
       doc::TransformFree{{"0 mm", "0 mm", "0 mm"}, {"0 deg", "0 deg", "0 deg"}}},
      {"a bad field",
       K::free,
       A::z,
       {body(a)},
       {},
       {},
       {},
       [](auto& tool) { tool.fields[4].text = "abc"; },
       std::string("Otočení Y: ")},
      {"rotate about Z ignores the fourth slot",
       K::rotate,
       A::z,
       {body(a)},
       {},
       {},
       {edge},
       none,
       doc::TransformRotate{doc::AxisRef{doc::OriginAxis::z}, {"90 deg"}}},
      {"rotate about an edge",
       K::rotate,
       A::selected,
       {body(a)},
       {},
       {},
       {edge},
       none,
       doc::TransformRotate{doc::AxisRef{*doc_edge_ref(app(), edge.id, edge.index)}, {"90 deg"}}},
      {"rotate about a construction axis",
       K::rotate,
       A::selected,
       {body(a)},
       {},
       {},
       {construction_item(axis)},
       none,
       doc::TransformRotate{doc::AxisRef{doc::StepRef{axis}}, {"90 deg"}}},
      {"rotate, no axis",
       K::rotate,
       A::selected,
       {body(a)},
       {},
       {},
       {},
       none,
       std::string("Vyberte osu (hranu nebo konstrukční osu)")},
      {"rotate about a construction point",
       K::rotate,
       A::selected,
       {body(a)},
       {},
       {},
       {construction_item(point)},
       none,
       std::string("Vybraný prvek není osa")},
      {"a bad angle before the axis",
       K::rotate,
       A::selected,
       {body(a)},
       {},
       {},
       {},
       [](auto& tool) { tool.angle.text = "abc"; },
       std::string("Úhel: ")},
      {"point to point, no start",
       K::point_to_point,
       A::z,
       {body(a)},
       {},
       {construction_item(point)},
       {},
       none,
       std::string("Vyberte výchozí bod (vrchol nebo konstrukční bod)")},
      {"point to point, no end",
       K::point_to_point,
       A::z,
       {body(a)},
       {construction_item(point)},
       {},
       {},
       none,
       std::string("Vyberte cílový bod (vrchol nebo konstrukční bod)")},
      {"point to point, an axis is no point",
       K::point_to_point,
       A::z,
       {body(a)},
       {construction_item(axis)},
       {origin_item(m::kOriginPoint)},
       {},
       none,
       std::string("Vyberte výchozí bod (vrchol nebo konstrukční bod)")},
      {"point to point",
       K::point_to_point,
       A::z,
       {body(a)},
       {construction_item(point)},
       {origin_item(m::kOriginPoint)},
       {},
       none,
       doc::TransformPointToPoint{doc::PointRef{doc::StepRef{point}}, doc::PointRef{doc::PointOrigin{}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = e::move_tool_new();
    tool->kind = c.kind;
    tool->axis = c.axis;
    c.set(*tool);
    auto slots = e::move_slots();
    // The slots are, in order, the bodies, the start point, the end point and the axis. Which of
    // the last three matter depends on the kind and the axis choice: with the axis set to Z, an
    // edge left in the fourth slot must not reach the payload.
    slots[0].picks = c.bodies;
    slots[1].picks = c.from;
    slots[2].picks = c.to;
    slots[3].picks = c.axis_pick;
    const ToolOutcome out = tool->build(slots, app());
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      // A message ending in ": " is a field's name followed by the parser's own explanation. Only
      // the prefix is compared, so the test does not depend on the parser's wording.
      if (text->ends_with(": "))
        EXPECT_TRUE(error_of(out).starts_with(*text)) << error_of(out);
      else
        EXPECT_EQ(error_of(out), *text);
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, "Přesun");
    const auto& move = std::get<doc::MoveCopy>(step->kind);
    EXPECT_EQ(move.bodies, (std::vector<doc::BodyId>{{a, 0}}));
    EXPECT_EQ(move.transform, std::get<doc::Transform>(c.want));
    EXPECT_FALSE(move.copy);
  }

  // A copy is labelled "Kopie".
  auto copy = e::move_tool_new();
  copy->copy = true;
  auto slots = e::move_slots();
  slots[0].picks = {body(a)};
  const ToolOutcome out = copy->build(slots, app());
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out)) << error_of(out);
  EXPECT_EQ(std::get<ToolNewStep>(out).label, "Kopie");
  // The label decides the step's name, so a committed copy is called "Kopie1" where a plain move
  // is "Přesun1". Later tests look for the step under these names.
  EXPECT_TRUE(payload_of<doc::MoveCopy>(out).copy);
}

TEST_F(BodyToolsBuild, MoveHandlesSitAtTheCentreOfThePickedBodiesAndThePreviewTurnsAboutIt) {
  auto tool = e::move_tool_new();
  auto slots = e::move_slots();
  slots[0].picks = {body(a), body(b)};
  const auto handles = tool->handles(slots, app());
  ASSERT_EQ(handles.size(), 6u);
  // A spans 0 to 10 and B 20 to 30 in X, and both span 0 to 10 in Y and Z. The common box is 30 ×
  // 10 × 10, with its centre at (15, 5, 5).
  const std::array<float, 3> centre{15, 5, 5};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(handles[i].base[k], centre[k], 1e-4);
    // Handles 0 to 2 shift along X, Y and Z and handles 3 to 5 turn about the same axes, so i % 3
    // gives the axis for both kinds: handle 4 points along Y.
    EXPECT_EQ(handles[i].direction[i % 3], 1.0f);
    EXPECT_EQ(handles[i].value, 0.0);
  }
  // The size is 0.9 times half the diagonal of the common box. The diagonal is sqrt(30² + 10² +
  // 10²) = sqrt(1100), about 33.17, half of it is 16.58, and 0.9 of that is 14.92.
  EXPECT_NEAR(tool->handle_size, 0.9 * 0.5 * std::sqrt(1100.0), 1e-3);
  EXPECT_NEAR(tool->handle_size, 14.92, 0.01);

  // Handle values are the resolved fields; rotation handles carry their text and arc.
  tool->fields[0].text = "12.5";
  // An expression, to show that the handle carries the evaluated number, 6 degrees, and not the
  // text.
  tool->fields[5].text = "2*3 deg";
  const auto moved = tool->handles(slots, app());
  EXPECT_DOUBLE_EQ(moved[0].value, 12.5);
  EXPECT_DOUBLE_EQ(moved[5].value, 6.0);
  struct InfoCase {
    std::size_t handle;
    std::string text;
    HandleInfo want;
  };
  const float r = tool->handle_size;
  // Shift handles have no caption or arc. A turn handle shows its trimmed field text, so " 45 deg
  // " becomes "45 deg", and its arc starts along the next axis in the cycle: Y for X, Z for Y, X
  // for Z. The flag is true in the two rows whose text uses the name `a`, which a drag can't
  // simply overwrite with a number without losing the expression.
  const InfoCase infos[] = {
      {0, "12.5 mm", HandleInfo{}},
      {1, "2*a", HandleInfo{std::nullopt, 0, 0.0f, true, {}, 0.0f}},
      {2, "-3 mm", HandleInfo{}},
      {3, " 45 deg ", HandleInfo{"Otočení X: 45 deg", 3, 0.0f, false, {0, 1, 0}, r}},
      {4, "0 deg", HandleInfo{"Otočení Y: 0 deg", 3, 0.0f, false, {0, 0, 1}, r}},
      {5, "a deg", HandleInfo{"Otočení Z: a deg", 3, 0.0f, true, {1, 0, 0}, r}},
      {6, "", HandleInfo{}},
  };
  for (const InfoCase& c : infos) {
    SCOPED_TRACE(c.handle);
    // Index 6 lies past the last handle and has no text to set; it is queried only to see that it
    // gives an empty HandleInfo.
    if (c.handle < 6)
      tool->fields[c.handle].text = c.text;
    EXPECT_EQ(tool->handle_info(c.handle), c.want);
  }
  tool->set_handle_value(2, 4.0);
  // Dragging writes the number back as text with the field's unit, so the field stays a valid
  // expression that the build can read.
  EXPECT_EQ(tool->fields[2].text, "4 mm");
  tool->set_handle_value(6, 4.0); // no such handle: nothing

  // "Otočení Z" 90 deg: the centre stays, centre + X goes to centre + Y.
  auto turn = e::move_tool_new();
  turn->fields[5].text = "90 deg";
  turn->copy = true;
  const auto t90 = turn->preview_transform(app(), slots);
  ASSERT_TRUE(t90);
  // Applies the 4 × 4 matrix by hand. It is stored column by column: elements 0 to 2, 4 to 6 and 8
  // to 10 are the images of the axes, and 12 to 14 the translation.
  const auto apply = [&](std::array<float, 3> p) {
    std::array<float, 3> q{};
    for (int row = 0; row < 3; ++row)
      q[row] = t90->matrix[row] * p[0] + t90->matrix[4 + row] * p[1] + t90->matrix[8 + row] * p[2] +
               t90->matrix[12 + row];
    return q;
  };
  const auto c0 = apply(centre);
  // One unit along X from the centre (15, 5, 5). A positive quarter turn about Z takes it to one
  // unit along Y, (15, 6, 5). A matrix read by rows, or a turn the other way, would give (15, 4,
  // 5).
  const auto c1 = apply({16, 5, 5});
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(c0[k], centre[k], 1e-4);
    EXPECT_NEAR(c1[k], (std::array<float, 3>{15, 6, 5})[k], 1e-4);
  }
  // The preview names the bodies by their packed ids, in the order they were picked.
  EXPECT_EQ(t90->bodies, (std::vector<std::uint64_t>{body(a).id, body(b).id}));
  EXPECT_TRUE(t90->copy);

  // No handles and no preview off the free transform or without a body.
  turn->kind = ui::MoveKindChoice::rotate;
  EXPECT_TRUE(turn->handles(slots, app()).empty());
  EXPECT_FALSE(turn->preview_transform(app(), slots));
  // `tool` is still set to the free transform, so here it is the empty body slot alone that leaves
  // it without handles.
  EXPECT_TRUE(tool->handles(e::move_slots(), app()).empty());
}

TEST_F(BodyToolsBuild, MoveCommandTakesTheSelectedFacesBodyAndStoredMovesReopen) {
  app().selection = {top};
  t.command("move");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Přesunout/kopírovat");
  // The command turns the selected face into its body, since the move works on whole bodies.
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{body(a)}));

  // The scripted runs swap in a prefilled tool and keep the slots.
  const auto inputs = app().tool_session->inputs;
  e::move_tool_with_demo_values(app());
  // Fetched after the swap, because the session now owns another tool object and a pointer taken
  // before it would dangle.
  const auto* demo = dynamic_cast<const e::MoveTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->fields[0].text, "50 mm");
  EXPECT_EQ(demo->fields[5].text, "30 deg");
  EXPECT_TRUE(demo->copy);
  EXPECT_EQ(app().tool_session->inputs, inputs);
  end_tool_session(app(), false);

  const doc::TopoRef edge_ref = *doc_edge_ref(app(), edge.id, edge.index);
  // An edge is named by the faces that meet in it, so the role of each of these faces is changed.
  // As with the face in the split test, the hint is dropped too, so that the edge can't be found
  // through it.
  doc::TopoRef gone = edge_ref;
  for (doc::FaceName& face : std::get<doc::EdgeName>(gone.name).faces)
    face.role = "nikde";
  gone.hint.reset();
  using A = ui::MoveAxisChoice;
  struct Case {
    const char* name;
    doc::Transform transform;
    bool opens;
    ui::MoveKindChoice kind;
    A axis;
    std::vector<SelectionItem> axis_pick;
  };
  // The free row stores "2" without a unit to show that the text comes back as it was written. The
  // last row has no form in this tool and must open the step-parameter editor instead; its kind
  // and axis aren't read.
  const Case cases[] = {
      {"free",
       doc::TransformFree{{"1 mm", "2", "3 mm"}, {"0 deg", "5 deg", "0 deg"}},
       true,
       ui::MoveKindChoice::free,
       A::z,
       {}},
      {"about the Y axis",
       doc::TransformRotate{doc::AxisRef{doc::OriginAxis::y}, {"30 deg"}},
       true,
       ui::MoveKindChoice::rotate,
       A::y,
       {}},
      {"about an edge",
       doc::TransformRotate{doc::AxisRef{edge_ref}, {"30 deg"}},
       true,
       ui::MoveKindChoice::rotate,
       A::selected,
       {edge}},
      {"about a vanished edge",
       doc::TransformRotate{doc::AxisRef{gone}, {"30 deg"}},
       true,
       ui::MoveKindChoice::rotate,
       A::selected,
       {}},
      {"about a construction axis",
       doc::TransformRotate{doc::AxisRef{doc::StepRef{axis}}, {"30 deg"}},
       true,
       ui::MoveKindChoice::rotate,
       A::selected,
       {construction_item(axis)}},
      {"point to point",
       doc::TransformPointToPoint{doc::PointRef{doc::PointOrigin{}}, doc::PointRef{doc::StepRef{point}}},
       false,
       ui::MoveKindChoice::free,
       A::z,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored step moves B and has the copy option on, which differs from a new tool's default,
    // so the checks below see whether it was read from the step.
    const doc::StepId step = t.add("Přesun1", doc::MoveCopy{{{b, 0}}, c.transform, true});
    const std::size_t index = t.document().recipe.steps.size() - 1;
    edit_step(app(), index);
    ASSERT_TRUE(app().tool_session);
    auto* tool = dynamic_cast<e::MoveTool*>(app().tool_session->tool.get());
    if (!c.opens) {
      EXPECT_FALSE(tool);
      EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
    } else {
      ASSERT_TRUE(tool);
      EXPECT_EQ(tool->title(), "Upravit přesun");
      EXPECT_EQ(tool->kind, c.kind);
      EXPECT_EQ(tool->axis, c.axis);
      EXPECT_TRUE(tool->copy);
      EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{body(b)}));
      EXPECT_EQ(app().tool_session->inputs[3].picks, c.axis_pick);
      if (const auto* f = std::get_if<doc::TransformFree>(&c.transform)) {
        // The texts must come back verbatim. If a reopened "2" became "2 mm", the build without
        // changes would differ from the stored step and would replace it.
        EXPECT_EQ(tool->fields[1].text, "2");
        EXPECT_EQ(tool->fields[4].text, "5 deg");
        (void)f;
      } else {
        EXPECT_EQ(tool->angle.text, "30 deg");
      }
      const ToolOutcome out = tool->build(app().tool_session->inputs, app());
      // Only the vanished edge gives an error. The rows for the free transform and the Y axis also
      // have an empty fourth slot, but there the axis choice isn't `selected`, so nothing is
      // missing.
      if (c.axis == A::selected && c.axis_pick.empty())
        EXPECT_EQ(error_of(out), "Vyberte osu (hranu nebo konstrukční osu)");
      else
        EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
    }
    end_tool_session(app(), false);
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    t.settle();
  }
}

// Align -----------------------------------------------------------------------------------------

TEST_F(BodyToolsBuild, AlignGeometriesBodiesAndReopening) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const SelectionItem b_top = doc_face_by_normal(app(), b, 0, {0, 0, 1}, true, 10);
  const doc::TopoRef b_top_ref = *doc_face_ref(app(), b_top.id, b_top.index);
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> from, to, bodies;
    std::variant<std::string, doc::Align> want;
  };
  // Makes the payload that a tool left at its defaults has to write: angle "0 deg" and key points
  // on. The remaining options keep the defaults of doc::Align, so a tool whose own defaults differ
  // would fail here.
  const auto align = [](std::vector<doc::BodyId> bodies, doc::GeomRef from, doc::GeomRef to) {
    doc::Align out;
    out.bodies = std::move(bodies);
    out.from = std::move(from);
    out.to = std::move(to);
    out.angle = {"0 deg"};
    out.keypoints = true;
    return out;
  };
  // When no bodies are picked, the body that carries the source geometry is moved: a face or an
  // edge of A moves A. Construction geometry belongs to no body, so there the bodies have to be
  // picked. Picks {B, A, B} are stored as {B, A}, keeping the order of first appearance.
  const Case cases[] = {
      {"nothing", {}, {}, {}, std::string("Vyberte výchozí geometrii (bod, rovinná plocha, hrana)")},
      {"an unnamed face",
       {unnamed},
       {b_top},
       {},
       std::string("Vyberte výchozí geometrii (bod, rovinná plocha, hrana)")},
      {"no target", {top}, {}, {}, std::string("Vyberte cílovou geometrii (bod, rovinná plocha, hrana)")},
      {"a face of A moves A only",
       {top},
       {b_top},
       {},
       align({{a, 0}}, doc::PlaneRef{top_ref}, doc::PlaneRef{b_top_ref})},
      {"a construction plane without bodies",
       {construction_item(plane)},
       {b_top},
       {},
       std::string("Vyberte tělesa (geometrie Z neleží na tělese)")},
      {"a construction plane with bodies",
       {construction_item(plane)},
       {b_top},
       {body(b), body(a), body(b)},
       align({{b, 0}, {a, 0}}, doc::PlaneRef{doc::StepRef{plane}}, doc::PlaneRef{b_top_ref})},
      {"an edge onto a construction axis",
       {edge},
       {construction_item(axis)},
       {},
       align({{a, 0}}, doc::AxisRef{*doc_edge_ref(app(), edge.id, edge.index)},
             doc::AxisRef{doc::StepRef{axis}})},
      {"a construction point onto the origin",
       {construction_item(point)},
       {origin_item(m::kOriginPoint)},
       {body(a)},
       align({{a, 0}}, doc::PointRef{doc::StepRef{point}}, doc::PointRef{doc::PointOrigin{}})},
      {"an origin plane and axis",
       {origin_item(m::kOriginPlaneXY)},
       {origin_item(m::kOriginAxisX)},
       {body(a)},
       align({{a, 0}}, doc::PlaneRef{doc::OriginPlane::xy}, doc::AxisRef{doc::OriginAxis::x})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::AlignTool tool;
    auto slots = e::align_slots();
    slots[0].picks = c.from;
    slots[1].picks = c.to;
    slots[2].picks = c.bodies;
    const ToolOutcome out = tool.build(slots, app());
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      EXPECT_EQ(error_of(out), *text);
      continue;
    }
    EXPECT_EQ(out, (ToolOutcome{ToolNewStep{std::get<doc::Align>(c.want), "Zarovnat"}}));
  }
  e::AlignTool bad;
  // Both geometries are valid here, so the unreadable angle is the only thing left to report.
  bad.angle.text = "abc";
  auto slots = e::align_slots();
  slots[0].picks = {top};
  slots[1].picks = {b_top};
  EXPECT_TRUE(error_of(bad.build(slots, app())).starts_with("Úhel: "));

  // Reopening: an old step's keypoints stay off; a vanished "Z" face leaves its slot empty; an
  // origin plane as "Na" opens the step-parameter editor.
  doc::TopoRef gone = top_ref;
  // The same made-up vanished face as in the split test: an unknown role and no hint.
  std::get<doc::FaceName>(gone.name).role = "nikde";
  gone.hint.reset();
  struct Reopen {
    const char* name;
    doc::GeomRef from, to;
    bool opens;
    std::vector<SelectionItem> from_picks;
  };
  const Reopen reopens[] = {
      {"faces", doc::PlaneRef{top_ref}, doc::PlaneRef{b_top_ref}, true, {top}},
      {"a vanished face", doc::PlaneRef{gone}, doc::PlaneRef{b_top_ref}, true, {}},
      {"construction elements",
       doc::PointRef{doc::StepRef{point}},
       doc::AxisRef{doc::StepRef{axis}},
       true,
       {construction_item(point)}},
      {"onto an origin plane", doc::PlaneRef{top_ref}, doc::PlaneRef{doc::OriginPlane::xy}, false, {}},
  };
  for (const Reopen& c : reopens) {
    SCOPED_TRACE(c.name);
    // The angle of 15 deg and the key points being off differ from what a new tool writes. A value
    // that was not read from the stored step would therefore show up in the checks below.
    doc::Align stored;
    stored.bodies = {{a, 0}};
    stored.from = c.from;
    stored.to = c.to;
    stored.angle = {"15 deg"};
    stored.flip = true;
    stored.keypoints = false;
    const doc::StepId step = t.add("Zarovnat1", stored);
    edit_step(app(), t.document().recipe.steps.size() - 1);
    ASSERT_TRUE(app().tool_session);
    auto* tool = dynamic_cast<e::AlignTool*>(app().tool_session->tool.get());
    if (!c.opens) {
      EXPECT_FALSE(tool);
      EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
    } else {
      ASSERT_TRUE(tool);
      EXPECT_EQ(tool->title(), "Upravit zarovnání");
      EXPECT_FALSE(tool->keypoints);
      EXPECT_TRUE(tool->flip);
      EXPECT_EQ(tool->angle.text, "15 deg");
      EXPECT_EQ(app().tool_session->inputs[0].picks, c.from_picks);
      EXPECT_EQ(app().tool_session->inputs[2].picks, (std::vector{body(a)}));
      const ToolOutcome out = tool->build(app().tool_session->inputs, app());
      // The vanished face still lets the tool open, so that the user can pick a replacement, but
      // the build has to ask for it rather than keep the old reference silently.
      if (c.from_picks.empty())
        EXPECT_EQ(error_of(out), "Vyberte výchozí geometrii (bod, rovinná plocha, hrana)");
      else
        EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
      // A diagnostic: this branch is entered only when the unchanged build came out as a
      // replacement, which already fails the expectation above. The comparisons by field then show
      // which value got lost on the way through the tool.
      if (const auto* r = std::get_if<ToolReplace>(&out)) {
        const auto& got = std::get<doc::Align>(r->kind);
        EXPECT_EQ(got.bodies, stored.bodies);
        EXPECT_EQ(got.from, stored.from);
        EXPECT_EQ(got.to, stored.to);
        EXPECT_EQ(got.angle.text, stored.angle.text);
        EXPECT_EQ(got.flip, stored.flip);
        EXPECT_EQ(got.keypoints, stored.keypoints);
        EXPECT_EQ(got.join, stored.join);
      }
    }
    end_tool_session(app(), false);
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    t.settle();
  }
}

TEST(BodyToolsDemo, TheCommandsRefuseTheDemoDocument) {
  platform::FakeFrameDriver driver;
  // The second argument starts the app on the demo document. The five commands need a real one, so
  // each must refuse with its own message and open no tool.
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const std::pair<void (*)(App&), const char*> cases[] = {
      {e::split_body_command, "Rozdělit těleso: jen ve skutečném dokumentu"},
      {e::combine_command, "Kombinovat: jen ve skutečném dokumentu"},
      {e::move_command, "Přesunout: jen ve skutečném dokumentu"},
      {e::delete_bodies_command, "Smazat: jen ve skutečném dokumentu"},
      {e::align_command, "Zarovnat: jen ve skutečném dokumentu"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(text);
    // Cleared before each command, so that a message left by the previous one can't satisfy the
    // check.
    app->status.reset();
    command(*app);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, text);
  }
}

// The scripted runs that end in the move tool: the tool left running with the demo values on
// the run's body, its six handles where the evaluation pivots, and a commit that copies the
// body 50 mm along X turned 30° about Z.
void expect_demo_move_tool(test::ToolDriver& t, doc::BodyId body, const std::array<float, 3>& pivot,
                           double volume) {
  ASSERT_TRUE(t.app().tool_session);
  // A reference into the running session, valid only until the Enter below ends it. All checks on
  // the tool, its slots and its handles therefore come before that point.
  const ToolSession& s = *t.app().tool_session;
  const auto* tool = dynamic_cast<const e::MoveTool*>(s.tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Přesunout/kopírovat");
  EXPECT_EQ(tool->fields[0].text, "50 mm");
  EXPECT_EQ(tool->fields[5].text, "30 deg");
  EXPECT_TRUE(tool->copy);
  EXPECT_EQ(s.inputs[e::kMoveBodiesSlot].picks, (std::vector{test::body_item(body)}));
  EXPECT_EQ(t.app().hover.kind, kSelectionNone);
  const auto handles = tool->handles(s.inputs, t.app());
  ASSERT_EQ(handles.size(), 6u);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(handles[0].base[k], pivot[k], 1e-4) << "axis " << k;
  EXPECT_DOUBLE_EQ(handles[0].value, 50.0);
  EXPECT_DOUBLE_EQ(handles[5].value, 30.0);

  const auto before = display_box(t.app(), body);
  ASSERT_TRUE(before);
  doc::Document& d = t.document();
  // Counted in the committed recipe, because while the tool runs the working recipe may also hold
  // its preview step, and the count would then be one too high.
  const std::size_t steps = doc::doc_committed_recipe(d).steps.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), steps + 1);
  const doc::Step* copy = nullptr;
  // Found by name and not taken from the end, since the demo model can have steps after the marker
  // and the new step then need not be the last.
  for (const doc::Step& step : d.recipe.steps)
    if (step.name == "Kopie1")
      copy = &step;
  ASSERT_TRUE(copy);
  const doc::BodyId copied{copy->id, 0};
  ASSERT_TRUE(doc::doc_body_entry(d, copied));
  EXPECT_NEAR(test::any_body_volume(d, copied), volume, 1e-3);
  EXPECT_NEAR(test::any_body_volume(d, body), volume, 1e-3);
  // Both bodies are boxes symmetric about their centres in X and Y: the copy's box centre is
  // the body's turned 30° about the pivot and moved 50 along X.
  const auto box = display_box(t.app(), copied);
  ASSERT_TRUE(box);
  // 0.017453292 is one degree in radians.
  const double a = 30.0 * 0.017453292;
  // The centre of the body relative to the pivot. For the demo block the two coincide at (20, 10),
  // so cx and cy are 0 and the copy's centre is expected at (70, 10). For the mesh the pivot is
  // the origin, so the turn also carries the centre around it.
  const double cx = (before->lo[0] + before->hi[0]) / 2.0 - pivot[0];
  const double cy = (before->lo[1] + before->hi[1]) / 2.0 - pivot[1];
  EXPECT_NEAR((box->lo[0] + box->hi[0]) / 2.0, pivot[0] + 50.0 + std::cos(a) * cx - std::sin(a) * cy, 1e-3);
  EXPECT_NEAR((box->lo[1] + box->hi[1]) / 2.0, pivot[1] + std::sin(a) * cx + std::cos(a) * cy, 1e-3);
  // A turn about Z and a shift along X leave the heights alone, so the copy has the same lowest
  // and highest point as the body.
  EXPECT_NEAR(box->lo[2], before->lo[2], 1e-3);
  EXPECT_NEAR(box->hi[2], before->hi[2], 1e-3);
}

TEST(BodyToolsDemo, ModelPresunMovesTheDemoBlockWithTheDemoValues) {
  test::ToolDriver t;
  e::move_demo_on_model(t.app());
  t.settle();
  // The committed recipe: the running tool's preview is a step of the working one.
  const doc::Recipe& r = doc::doc_committed_recipe(t.document());
  ASSERT_GE(r.steps.size(), 2u);
  // The marker stands after the second step, so the evaluation stops at the extrusion and the
  // shape of the block does not depend on what follows.
  EXPECT_EQ(r.marker, 2u);
  EXPECT_TRUE(std::holds_alternative<doc::Extrude>(r.steps[1].kind));
  // Up to the marker the block is the plain 40 × 20 × 10 extrusion, pivoting at its centre.
  expect_demo_move_tool(t, {r.steps[1].id, 0}, {20, 10, 5}, 8000.0);
}

TEST(BodyToolsDemo, UchytyPresunMovesTheImportedMesh) {
  // The process id in the name keeps test processes that run at the same time from writing over
  // each other's file.
  const auto stl = std::filesystem::temp_directory_path() / fmt::format("kovra_uchyty_{}.stl", ::getpid());
  ASSERT_TRUE(test::write_cube_stl(stl, 20));
  test::ToolDriver t;
  // A yaw other than the expected one, so that the check further down proves that the scenario
  // sets the camera itself.
  t.app().view.camera.yaw = 0.3f;
  t.app().startup.stl = stl;
  scenario_e2d(t.app(), 11);
  // Deleted as soon as the scenario has run, so the evaluation and the commit below have to work
  // from what the document took in.
  std::filesystem::remove(stl);
  t.settle();
  const doc::Recipe& r = doc::doc_committed_recipe(t.document());
  ASSERT_EQ(r.steps.size(), 1u);
  const doc::BodyId mesh{r.steps[0].id, 0};
  // The camera angles are in radians: -0.9599311 is -55 degrees and 0.4886922 is 28 degrees.
  EXPECT_NEAR(t.app().view.camera.yaw, -0.9599311f, 1e-6f);
  EXPECT_NEAR(t.app().view.camera.pitch, 0.4886922f, 1e-6f);
  // A mesh alone pivots at the origin, as its evaluation turns it.
  expect_demo_move_tool(t, mesh, {0, 0, 0}, 8000.0);

  // A file without a mesh body: the warning, and no tool.
  test::ToolDriver missing;
  missing.app().startup.stl = std::filesystem::temp_directory_path() / "kovra_uchyty_none.stl";
  scenario_e2d(missing.app(), 11);
  EXPECT_FALSE(missing.app().tool_session);
  ASSERT_TRUE(missing.app().status);
  EXPECT_EQ(missing.app().status->text, "demo: Vorlix STL se nenačetlo");
  EXPECT_TRUE(missing.app().status->warning);
}

// End to end -----------------------------------------------------------------------------------

using test::kCtrl;

using test::temp_kovra_file;

// What every confirmed body tool must also do: Escape on a new run changes nothing, the step's
// double click reopens its tool, an unchanged Enter changes nothing, one Ctrl+Z takes it out.
// `run` starts the tool and sets it up as the user did.
template <class T>
void check_escape_reopen_undo(test::ToolDriver& t, const std::function<void()>& run,
                              const std::function<void(const T&)>& check_reopened, bool opened_file = false) {
  if (!opened_file) {
    // Saved and opened again, the step reopens the same way.
    const auto path = temp_kovra_file("kovra_body_tool_");
    // The step under test must be the last one in the recipe, both here and in the opened file,
    // because the double click below goes to the last position.
    t.save(path);
    auto reopened = test::ToolDriver::reopened(path);
    std::filesystem::remove(path);
    // Calls itself once with `opened_file` set, which skips this block and so ends the recursion.
    // `run` is passed on but not called there: the callers' lambdas hold on to the original
    // driver, not to the reopened one.
    check_escape_reopen_undo<T>(*reopened, run, check_reopened, true);
  }
  doc::Document& d = t.document();
  const std::size_t steps = d.recipe.steps.size();
  ASSERT_TRUE(t.double_click_timeline(steps - 1));
  ASSERT_TRUE(t.app().tool_session);
  const auto* tool = dynamic_cast<const T*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  check_reopened(*tool);
  // The reopened tool may still have a preview to compute. Waiting for it before the generation is
  // read keeps that work from being counted against the Enter below.
  t.settle();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  // An unchanged build gives ToolNothing, so Enter closes the tool but must add no undo entry and
  // start no recompute. The generation number shows the second.
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
  if (opened_file)
    return; // an opened file starts without undo entries

  t.undo();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), steps - 1);
  // A copy, not a reference, because it is compared after the tool has been run and cancelled on
  // the same document.
  const doc::Recipe before = d.recipe;
  run();
  ASSERT_TRUE(t.app().tool_session);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe, before);
  // The cancelled tool must also take its preview step with it. The helper leaves the document as
  // it was before the tested step, and callers that go on to another case rely on that.
  EXPECT_FALSE(d.preview_step);
}

TEST(BodyToolsEndToEnd, ABlockSplitByThePlaneXzIntoItsTwoParts) {
  test::ToolDriver t;
  // The block spans y from -10 to 15, so the XZ plane at y = 0 cuts it unevenly: 40 × 10 × 10 =
  // 4000 and 40 × 15 × 10 = 6000. Unequal parts make a wrong cutting position visible in the
  // volumes.
  const doc::StepId block = t.add("Kvádr1", box_at(40, 25, 10, 0, -10, 0));
  doc::Document& d = t.document();
  // An ASSERT in this lambda leaves only the lambda, so the caller checks the session and the
  // picks again itself. The click goes to the middle of the top face.
  const auto run = [&] {
    t.command("split_body");
    ASSERT_TRUE(t.app().tool_session);
    // The body clicked on its top; the plane chosen from the drop-down.
    ASSERT_TRUE(t.click_at({20, 2.5f, 10}));
    ASSERT_TRUE(t.choose("Dělicí nástroj", "Rovina XZ"));
  };
  run();
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{test::body_item({block, 0})}));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Rozdělení1");
  const std::vector<double> parts = volumes(d);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(parts[0], 4000.0, 1e-3);
  EXPECT_NEAR(parts[1], 6000.0, 1e-3);

  const auto path = temp_kovra_file("kovra_split_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  // Compared exactly, without a tolerance: evaluating the saved recipe again has to give the very
  // same numbers.
  EXPECT_EQ(volumes(reopened->document()), parts);

  reopened.reset(); // one GUI at a time
  check_escape_reopen_undo<e::SplitBodyTool>(t, run, [](const e::SplitBodyTool& tool) {
    EXPECT_EQ(tool.kind, ui::SplitKindChoice::xz);
    EXPECT_EQ(tool.title(), "Upravit rozdělení");
  });
}

TEST(BodyToolsEndToEnd, OverlappingCubesJoinedCutAndIntersected) {
  struct Case {
    const char* op;
    double volume;
    std::size_t bodies;
  };
  // The cubes span x 0 to 10 and 5 to 15, so they share 5 × 10 × 10 = 500. Joined they give 1000 +
  // 1000 - 500 = 1500, cut 1000 - 500 = 500, and the intersection is the shared 500. One body is
  // left each time, as the tool body is used up.
  const Case cases[] = {{"Spojit", 1500.0, 1}, {"Odebrat", 500.0, 1}, {"Průnik", 500.0, 1}};
  test::ToolDriver t;
  const doc::StepId a = t.add("Kvádr1", test::cube_step(10, 0));
  const doc::StepId b = t.add("Kvádr2", test::cube_step(10, 5));
  doc::Document& d = t.document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const auto run = [&] {
      t.command("combine");
      ASSERT_TRUE(t.app().tool_session);
      // The clicks land where only one cube is present: x = 2.5 lies before the overlap that
      // begins at 5, and x = 12.5 after its end at 10. A click inside the overlap could pick
      // either cube.
      ASSERT_TRUE(t.click_at({2.5f, 5, 10}));
      ASSERT_TRUE(t.click_at({12.5f, 5, 10}));
      ASSERT_TRUE(t.choose("Operace", c.op));
    };
    run();
    EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{test::body_item({a, 0})}));
    EXPECT_EQ(t.app().tool_session->inputs[1].picks, (std::vector{test::body_item({b, 0})}));
    t.enter();
    t.settle();
    ASSERT_FALSE(t.app().tool_session);
    EXPECT_EQ(d.bodies.size(), c.bodies);
    EXPECT_NEAR(test::total_volume(d), c.volume, 1e-3);
    check_escape_reopen_undo<e::CombineTool>(t, run, [&](const e::CombineTool& tool) {
      // The case holds the drop-down's text, so the operation read from the step is turned back
      // into its text for the comparison.
      EXPECT_EQ(ui::option_text<doc::CombineOperation>(std::span(ui::kCombineOperationRows), tool.operation),
                c.op);
    });
    // The helper has undone the step, so both whole cubes are back, 1000 each, and the next
    // operation starts from the same state.
    EXPECT_NEAR(test::total_volume(d), 2000.0, 1e-3);
  }
}

TEST(BodyToolsEndToEnd, MoveByTypedValuesAndByTheHandleCopyAndTurn) {
  test::ToolDriver t;
  const doc::StepId block = t.add("Kvádr1", box_at(40, 20, 10, 0, 0, 0));
  const doc::BodyId body{block, 0};
  doc::Document& d = t.document();
  const auto start = [&] {
    t.app().selection = {test::body_item(body)};
    t.driver().press(platform::Key::M);
    t.frames(3);
    ASSERT_TRUE(t.app().tool_session);
    EXPECT_EQ(t.app().tool_session->tool->title(), "Přesunout/kopírovat");
  };

  // Dragging the X arrow moves the body in the view without a recompute.
  start();
  t.settle();
  const std::uint64_t generation = d.generation;
  // The last argument leaves the mouse button down, so the checks see the state in the middle of a
  // drag. The button is released by hand afterwards.
  ASSERT_TRUE(t.drag_handle(0, 20.0, false));
  EXPECT_TRUE(t.app().tool_session->shown_transform);
  // The moved body and the original's ghost.
  EXPECT_EQ(t.app().caches.bodies->size(), 2u);
  expect_box(display_box(t.app(), body), {20, 0, 0}, {60, 20, 10});
  // The same generation as before the drag: the view was moved by the transform alone. The settle
  // above finished the earlier work, so that it can't change the number in between.
  EXPECT_EQ(d.generation, generation);
  t.driver().set_button(0, false);
  t.frames(2);
  t.escape();
  EXPECT_EQ(d.recipe.steps.size(), 1u);

  // A drag after a typed value starts from where the value put the body, not on top of the
  // preview that shows it there.
  start();
  ASSERT_TRUE(t.type_into("Posun X", "5"));
  t.settle();
  expect_box(display_box(t.app(), body), {5, 0, 0}, {45, 20, 10});
  ASSERT_TRUE(t.drag_handle(0, 30.0, false));
  // A handle's value is the total shift from the original place, not an addition to what is shown.
  // Dragging to 30 after typing 5 puts the block at 30 to 70, not at 35 to 75.
  expect_box(display_box(t.app(), body), {30, 0, 0}, {70, 20, 10});
  EXPECT_EQ(t.app().caches.bodies->size(), 2u);
  t.driver().set_button(0, false);
  t.frames(2);
  t.escape();
  EXPECT_EQ(d.recipe.steps.size(), 1u);

  // A typed value with a decimal comma: previewed before Enter, then the step.
  const auto run = [&] {
    start();
    ASSERT_TRUE(t.type_into("Posun X", "12,5"));
  };
  run();
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // The preview step already gives the result that the commit must keep, so the same box is
  // expected again after Enter.
  expect_box(display_box(t.app(), body), {12.5f, 0, 0}, {52.5f, 20, 10});
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Přesun1");
  expect_box(display_box(t.app(), body), {12.5f, 0, 0}, {52.5f, 20, 10});
  EXPECT_NEAR(test::any_body_volume(d, body), 8000.0, 1e-3);

  const auto path = temp_kovra_file("kovra_move_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  expect_box(display_box(reopened->app(), body), {12.5f, 0, 0}, {52.5f, 20, 10});
  reopened.reset(); // one GUI at a time
  check_escape_reopen_undo<e::MoveTool>(t, run, [](const e::MoveTool& tool) {
    // The comma was typed, but the field stores a decimal point, and this is the text that the
    // reopened tool shows.
    EXPECT_EQ(tool.fields[0].text, "12.5");
    EXPECT_EQ(tool.title(), "Upravit přesun");
  });

  // With "Vytvořit kopii" the original stays and a second body appears.
  start();
  ASSERT_TRUE(t.type_into("Posun Y", "30"));
  ASSERT_TRUE(t.tick("Vytvořit kopii"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Kopie1");
  ASSERT_EQ(d.bodies.size(), 2u);
  expect_box(display_box(t.app(), body), {0, 0, 0}, {40, 20, 10});
  // A copy belongs to the step that made it, so its id is built from the new step. A plain move
  // keeps the id of the moved body, which is why the checks above could still use `body`.
  expect_box(display_box(t.app(), {d.recipe.steps[1].id, 0}), {0, 30, 0}, {40, 50, 10});
  t.undo();
  t.settle();

  // Turned by 90 degrees about the Z axis: 40 × 20 becomes 20 × 40 about the same centre.
  start();
  ASSERT_TRUE(t.choose("Typ", "Otočit"));
  ASSERT_TRUE(t.choose("Osa", "Osa Z"));
  ASSERT_TRUE(t.type_into("Úhel", "90"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  const auto turned = display_box(t.app(), body);
  ASSERT_TRUE(turned);
  // Only the extents are compared, and they hold wherever the pivot lies. A box turned by a wrong
  // angle would have larger extents than 20 and 40 or would not swap them.
  EXPECT_NEAR(turned->hi[0] - turned->lo[0], 20.0, 1e-3);
  EXPECT_NEAR(turned->hi[1] - turned->lo[1], 40.0, 1e-3);
  EXPECT_NEAR(test::any_body_volume(d, body), 8000.0, 1e-3);
}

// How often the shown list holds the body.
std::size_t times_listed(const App& app, doc::BodyId body) {
  const std::uint64_t id = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  // Complements display_box, which stops at the first match: a body shown both at its stored place
  // and at its previewed one would be counted twice here.
  return static_cast<std::size_t>(
      std::ranges::count_if(*app.caches.bodies, [&](const BodyView& b) { return b.id == id; }));
}

// The box of the one shown body whose name ends so.
std::optional<Box3> named_box(const App& app, std::string_view suffix) {
  std::optional<Box3> box;
  for (const BodyView& b : *app.caches.bodies) {
    if (!b.name.ends_with(suffix) || b.positions.empty())
      continue;
    // An ambiguous name gives no box, so expect_box fails instead of measuring whichever body came
    // first or merging the two.
    if (box)
      return std::nullopt; // two of that name
    box = Box3{b.positions[0], b.positions[0]};
    for (const Vec3f& p : b.positions)
      for (int k = 0; k < 3; ++k) {
        box->lo[k] = std::min(box->lo[k], p[k]);
        box->hi[k] = std::max(box->hi[k], p[k]);
      }
  }
  return box;
}

// A stored move reopened by a double click: what the preview and the handles show starts from
// the bodies as they were before the step, as its evaluation does, not from the committed view,
// which already shows the stored move.
TEST(BodyToolsEndToEnd, AReopenedMoveStepPreviewsFromTheBodiesBeforeIt) {
  test::ToolDriver t;
  const doc::StepId block = t.add("Kvádr1", box_at(40, 20, 10, 0, 0, 0));
  const doc::BodyId body{block, 0};
  doc::Document& d = t.document();
  t.app().selection = {test::body_item(body)};
  t.command("move");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Posun X", "10"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  expect_box(display_box(t.app(), body), {10, 0, 0}, {50, 20, 10});
  const auto reopen = [&] {
    // Position 1 is the stored move, the step right after the block.
    ASSERT_TRUE(t.double_click_timeline(1));
    ASSERT_TRUE(t.app().tool_session);
    ASSERT_TRUE(dynamic_cast<const e::MoveTool*>(t.app().tool_session->tool.get()));
    t.settle();
  };
  // Read again on each call, since every reopening creates a new session and the handles follow
  // its current field values.
  const auto handles = [&] {
    const ToolSession& s = *t.app().tool_session;
    return s.tool->handles(s.inputs, t.app());
  };

  // Typed: the handles sit at the centre of the block before the step, the X arrow's tip 20
  // along; the step's preview shows the block once, at +20.
  reopen();
  ASSERT_TRUE(t.type_into("Posun X", "20"));
  // A slow build's preview of the first keystroke makes the next outcome wait until it settles.
  t.frames(static_cast<int>(kPreviewSettleSeconds * 60) + 2);
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // The stored shift of 10 must not be added: starting from the committed view would give 30 to 70
  // instead of 20 to 60.
  expect_box(display_box(t.app(), body), {20, 0, 0}, {60, 20, 10});
  EXPECT_EQ(times_listed(t.app(), body), 1u);
  auto shown = handles();
  ASSERT_EQ(shown.size(), 6u);
  // The centre of the block at 0 to 40 is x = 20. A base taken from the committed view, which
  // shows the block at 10 to 50, would be x = 30.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(shown[0].base[k], (std::array<float, 3>{20, 10, 5})[k], 1e-4) << "axis " << k;
  EXPECT_DOUBLE_EQ(shown[0].value, 20.0);
  t.enter();
  t.settle();
  expect_box(display_box(t.app(), body), {20, 0, 0}, {60, 20, 10});
  t.undo();
  t.settle();
  // One undo takes back only the edit, so the block returns to the stored shift of 10 and the step
  // stays in the recipe.
  expect_box(display_box(t.app(), body), {10, 0, 0}, {50, 20, 10});

  // Dragged: the instant preview moves the block from where it was before the step; its ghost
  // stays there, and nothing shows the stored move.
  reopen();
  const std::uint64_t generation = d.generation;
  ASSERT_TRUE(t.drag_handle(0, 20.0, false));
  ASSERT_TRUE(t.app().tool_session->shown_transform);
  EXPECT_EQ(d.generation, generation);
  expect_box(display_box(t.app(), body), {20, 0, 0}, {60, 20, 10});
  EXPECT_EQ(times_listed(t.app(), body), 1u);
  // The moved block and the ghost of the original. A third entry would mean that the stored move
  // is still on show.
  EXPECT_EQ(t.app().caches.bodies->size(), 2u);
  expect_box(named_box(t.app(), " (původní)"), {0, 0, 0}, {40, 20, 10});
  t.driver().set_button(0, false);
  t.frames(2);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  expect_box(display_box(t.app(), body), {20, 0, 0}, {60, 20, 10});
  EXPECT_NEAR(test::any_body_volume(d, body), 8000.0, 1e-3);
  t.undo();
  t.settle();

  // Turned 90° about Z and dragged along X: the block turns about its centre before the step,
  // where the evaluation turns it, so the result is what the drag showed.
  reopen();
  ASSERT_TRUE(t.type_into("Otočení Z", "90"));
  t.settle();
  ASSERT_TRUE(t.drag_handle(0, 15.0, false));
  ASSERT_TRUE(t.app().tool_session->shown_transform);
  const auto dragged = display_box(t.app(), body);
  // Turned about (20, 10), the 40 × 20 block spans x 10 to 30 and y -10 to 30; the shift of 15
  // then gives x 25 to 45. A pivot at the stored place, x = 30, would put it 10 further along X.
  expect_box(dragged, {25, -10, 0}, {45, 30, 10});
  EXPECT_EQ(times_listed(t.app(), body), 1u);
  t.driver().set_button(0, false);
  t.frames(2);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_TRUE(dragged);
  // `dragged` is a copy made before Enter, so this compares what the user saw in the drag with
  // what the evaluation produced.
  expect_box(display_box(t.app(), body), dragged->lo, dragged->hi);
  t.undo();
  t.settle();
  t.undo();
  t.settle();
  // Two undos were needed, one for the edit and one for the move itself, which leaves just the
  // block for the copy case.
  ASSERT_EQ(d.recipe.steps.size(), 1u);

  // A copy step: the drag shows the original and one copy at the new place, not the stored copy.
  t.app().selection = {test::body_item(body)};
  t.command("move");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Posun Y", "30"));
  ASSERT_TRUE(t.tick("Vytvořit kopii"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  const doc::BodyId stored_copy{d.recipe.steps[1].id, 0};
  expect_box(display_box(t.app(), stored_copy), {0, 30, 0}, {40, 50, 10});
  reopen();
  ASSERT_TRUE(t.drag_handle(1, 50.0, false));
  ASSERT_TRUE(t.app().tool_session->shown_transform);
  EXPECT_EQ(t.app().caches.bodies->size(), 2u);
  EXPECT_EQ(times_listed(t.app(), stored_copy), 0u);
  expect_box(display_box(t.app(), body), {0, 0, 0}, {40, 20, 10});
  // During the drag the previewed copy goes by an id of its own, so it is found as the one shown
  // body that is neither the block nor the stored copy.
  const auto copy_id = pack_body_id(stored_copy.step, 0);
  const auto copy = std::ranges::find_if(*t.app().caches.bodies, [&](const BodyView& b) {
    return b.id != copy_id && b.id != pack_body_id(block, 0);
  });
  ASSERT_NE(copy, t.app().caches.bodies->end());
  for (const Vec3f& p : copy->positions) {
    // The block is 20 deep, so a copy shifted by 50 spans y 50 to 70. The shift from the stored
    // copy at 30 would have put it at 80 to 100.
    EXPECT_GE(p[1], 50.0f - 1e-3f);
    EXPECT_LE(p[1], 70.0f + 1e-3f);
  }
  t.driver().set_button(0, false);
  t.frames(2);
  t.enter();
  t.settle();
  ASSERT_EQ(d.bodies.size(), 2u);
  expect_box(display_box(t.app(), body), {0, 0, 0}, {40, 20, 10});
  // Editing replaces the payload and keeps the step, so the copy is still found under the id it
  // had before.
  expect_box(display_box(t.app(), stored_copy), {0, 50, 0}, {40, 70, 10});
}

TEST(BodyToolsEndToEnd, DeletedBodiesGoAndComeBackWithUndo) {
  test::ToolDriver t;
  const doc::StepId a = t.add("Kvádr1", test::cube_step(10, 0));
  t.add("Kvádr2", test::cube_step(10, 20));
  doc::Document& d = t.document();
  const auto run = [&] {
    t.command("delete_bodies");
    ASSERT_TRUE(t.app().tool_session);
    ASSERT_TRUE(t.click_at({5, 5, 10}));
  };
  run();
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{test::body_item({a, 0})}));
  t.enter();
  t.settle();
  EXPECT_EQ(d.recipe.steps.back().name, "Smazání1");
  // The second cube, at x = 20, is out of reach of the click and must be the one that remains.
  EXPECT_NEAR(test::total_volume(d), 1000.0, 1e-3);
  t.undo();
  t.settle();
  EXPECT_NEAR(test::total_volume(d), 2000.0, 1e-3);
  const doc::Recipe before = d.recipe;
  // Run a second time and cancelled, to see that Escape leaves the recipe untouched. The shared
  // helper does not fit here, because a stored deletion reopens in the step-parameter editor and
  // not in its own tool.
  run();
  t.escape();
  EXPECT_EQ(d.recipe, before);
}

TEST(BodyToolsEndToEnd, AlignStacksOneBoxOnAnother) {
  test::ToolDriver t;
  const doc::StepId a = t.add("Kvádr1", box_at(10, 10, 10, 40, 0, 0));
  const doc::StepId b = t.add("Kvádr2", box_at(20, 20, 10, 0, 0, 0));
  doc::Document& d = t.document();
  const auto run = [&] {
    // The faces are looked up on each run, because the helper calls this lambda again after an
    // undo, when the bodies have been built anew.
    const SelectionItem bottom = doc_face_by_normal(t.app(), a, 0, {0, 0, -1}, true, 0);
    ASSERT_EQ(bottom.kind, kSelectionFace);
    t.app().selection = {bottom};
    t.command("align");
    ASSERT_TRUE(t.app().tool_session);
    const SelectionItem top = doc_face_by_normal(t.app(), b, 0, {0, 0, 1}, true, 10);
    ASSERT_TRUE(t.click_item(top));
    EXPECT_EQ(t.app().tool_session->inputs[1].picks, (std::vector{top}));
    // The faces are to lie against each other, so the source face turns over.
    ASSERT_TRUE(t.tick("Otočit"));
  };
  run();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const auto moved = display_box(t.app(), {a, 0});
  ASSERT_TRUE(moved);
  // The small box stands on the large one, whose top is at z = 10, so it spans z 10 to 20. Without
  // the flip the two normals would point the same way and the box would hang below that plane.
  EXPECT_NEAR(moved->lo[2], 10.0, 1e-3);
  EXPECT_NEAR(moved->hi[2], 20.0, 1e-3);
  // Key points: the centre of the bottom face lands on the centre of the top face.
  EXPECT_NEAR(moved->lo[0], 5.0, 1e-3);
  // The large box is 20 × 20 with its centre at (10, 10), and the small one 10 × 10, so its lowest
  // corner comes to (5, 5). Its starting place at x = 40 must leave no trace.
  EXPECT_NEAR(moved->lo[1], 5.0, 1e-3);
  expect_box(display_box(t.app(), {b, 0}), {0, 0, 0}, {20, 20, 10});
  const std::vector<double> after = volumes(d);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NEAR(after[0], 1000.0, 1e-3);
  EXPECT_NEAR(after[1], 4000.0, 1e-3);
  check_escape_reopen_undo<e::AlignTool>(t, run,
                                         [](const e::AlignTool& tool) { EXPECT_TRUE(tool.keypoints); });
}

TEST(BodyToolsEndToEnd, ClipboardKeysCopyPasteAndDuplicate) {
  test::ToolDriver t;
  const doc::StepId a = t.add("Kvádr1", test::cube_step(10, 0));
  // Kept to check after switching tabs that the same document is active again; `t.document()`
  // follows the active tab.
  doc::Document* first = &t.document();
  // Settles before the key press, so that the shortcut works on evaluated bodies, and then runs
  // two frames for the command to take effect and its message to appear.
  const auto keys = [&](platform::Key key) {
    t.settle();
    t.driver().press(key, kCtrl);
    t.frames(2);
  };
  const auto status = [&] { return t.app().status ? t.app().status->text : std::string(); };

  keys(platform::Key::V);
  EXPECT_EQ(status(), "Vložit: nejdřív zkopírujte tělesa (Ctrl+C)");

  // Two faces of one body are one body.
  t.app().selection = {doc_face_by_normal(t.app(), a, 0, {0, 0, 1}, true, 10),
                       doc_face_by_normal(t.app(), a, 0, {0, 0, -1}, true, 0)};
  keys(platform::Key::C);
  EXPECT_EQ(status(), "Zkopírováno těles: 1");

  // Another tab refuses it; back in the first the paste adds a copy in place.
  const std::size_t other = new_design_tab(t.app());
  t.frames(2);
  keys(platform::Key::V);
  EXPECT_EQ(status(), "Vložit: tělesa jdou vložit jen do dokumentu, ze kterého jsou zkopírovaná");
  // There are two tabs, so the first one is whichever position the new tab did not get.
  park_active_tab(t.app(), other == 0 ? 1 : 0);
  t.frames(2);
  ASSERT_EQ(&t.document(), first);
  keys(platform::Key::V);
  t.settle();
  ASSERT_EQ(first->recipe.steps.size(), 2u);
  EXPECT_EQ(first->recipe.steps[1].name, "Kopie1");
  // The pasted copy lies exactly inside the original, yet both count as separate bodies, so the
  // total is 2 × 1000.
  EXPECT_NEAR(test::total_volume(*first), 2000.0, 1e-3);

  // Duplicate: one more step with a zero transform, and the copy selected.
  t.app().selection = {test::body_item({a, 0})};
  keys(platform::Key::D);
  t.settle();
  ASSERT_EQ(first->recipe.steps.size(), 3u);
  // A reference into the step list, used only up to the undo below, which changes that list.
  const doc::Step& dup = first->recipe.steps[2];
  EXPECT_EQ(dup.name, "Kopie2");
  const auto& move = std::get<doc::MoveCopy>(dup.kind);
  EXPECT_TRUE(move.copy);
  EXPECT_EQ(move.transform,
            (doc::Transform{doc::TransformFree{{"0 mm", "0 mm", "0 mm"}, {"0 deg", "0 deg", "0 deg"}}}));
  // The selection moves from the original to the copy, so a following command acts on the new
  // body.
  EXPECT_EQ(t.app().selection, (std::vector{test::body_item({dup.id, 0})}));
  EXPECT_NEAR(test::any_body_volume(*first, {dup.id, 0}), 1000.0, 1e-3);

  // With the copied body's step gone the paste has nothing left.
  t.undo();
  t.undo();
  t.settle();
  // The undos have removed both copies, and this takes away the block itself. The clipboard still
  // names the body, but it is gone from the document, so the message asks for bodies instead of
  // saying that nothing was copied.
  ASSERT_TRUE(doc::doc_delete_step(*first, a));
  t.settle();
  keys(platform::Key::V);
  EXPECT_EQ(status(), "Vložit: vyberte tělesa");
}

} // namespace
} // namespace kovra::app
