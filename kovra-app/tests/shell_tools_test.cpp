// The shell, thicken, scale, draft, split face and replace face tools on a real 40 × 25 × 10 block: each
// build's messages in their order and the payload it stores (hidden fields included), the editors of stored
// steps (carried faces, points and planes they cannot show), and end to end through the tool driver: picks,
// values typed with a decimal comma, preview, Escape, Enter, Ctrl+Z, a double click on the timeline, an
// unchanged Enter and a saved document opened again; volumes against closed forms.

#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/edit/draft.hpp"
#include "kovra-app/src/tools/edit/replace_face.hpp"
#include "kovra-app/src/tools/edit/scale.hpp"
#include "kovra-app/src/tools/edit/shell.hpp"
#include "kovra-app/src/tools/edit/split_face.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/edit/thicken.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// Runs the face tools on one extruded block in two ways. The build tests fill a tool's fields and
// input slots by hand, call build and compare either the error or the payload of the new step,
// with no session open. The end-to-end tests go through the driver instead: select, start the
// command, type, let the document settle, confirm, then compare the recipe and the volume. Both
// rest on the fixture, whose two steps make the sketch and the block, so the first step a test
// adds has index 2.
constexpr double kBlock = 40.0 * 25.0 * 10.0;
// One ten-thousandth of the block, which is 1 mm³. Tests whose expected volume is a multiple of
// the block scale it by the same factor.
constexpr double kTol = 1e-4 * kBlock;

// A sketch on XY holding one line from a to b.
doc::Sketch line_sketch(sketch::Vec2 a, sketch::Vec2 b) {
  sketch::SketchData data;
  // EXPECT rather than ASSERT, because a fatal check can't be used in a function that returns a
  // value.
  EXPECT_TRUE(sketch::sketch_add_line_points(data, a, b));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Builds a fresh block for each test and looks up its faces by their normals, so no test depends
// on face numbers. The selection items describe the block as extruded; a test that changes it and
// wants them again first goes back by Escape or undo.
class FaceTools : public ::testing::Test {
protected:
  void SetUp() override {
    sketch = t.add("Náčrt1", test::rect_sketch(40, 25));
    // The extrusion refers to the sketch by its step id, so the sketch has to be added first. The
    // faces below can be found only once the block exists.
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    bottom = doc_face_by_normal(app(), block, 0, {0, 0, -1}, true, 0);
    front = doc_face_by_normal(app(), block, 0, {0, -1, 0}, false, 0);
    back = doc_face_by_normal(app(), block, 0, {0, 1, 0}, false, 0);
    // A lookup that found nothing would leave an item of another kind. Stopping here keeps the
    // test body from running with picks that mean nothing.
    for (const SelectionItem* f : {&top, &bottom, &front, &back})
      ASSERT_EQ(f->kind, kSelectionFace);
    body = test::body_item({block, 0});
  }
  App& app() { return t.app(); }
  doc::Document& d() { return t.document(); }
  // Dereferences the result unchecked, so it's only for faces that have a name; the unnamed items
  // in the tables must not be passed here.
  doc::TopoRef ref(const SelectionItem& face) { return *doc_face_ref(app(), face.id, face.index); }
  // Null both when no session is open and when the open tool has another type, so one ASSERT_TRUE
  // covers both. The session owns the tool: a pointer kept from here must not be used after the
  // session ends.
  template <class T> T* tool() {
    return app().tool_session ? dynamic_cast<T*>(app().tool_session->tool.get()) : nullptr;
  }
  // The text of the error, or empty when the build made a step.
  static std::string error_of(const ToolOutcome& out) {
    // A build that changes nothing, or that replaces a step, also gives the empty string. An empty
    // result therefore doesn't prove success, and the callers go on to check the payload.
    const auto* error = std::get_if<ToolError>(&out);
    return error ? error->text : std::string();
  }
  // Null when the outcome isn't a new step or the step holds another payload. The pointer leads
  // into the outcome, which must stay alive while it is used.
  template <class K> static const K* new_payload(const ToolOutcome& out) {
    const auto* step = std::get_if<ToolNewStep>(&out);
    return step ? std::get_if<K>(&step->kind) : nullptr;
  }
  // The volumes of the document's bodies, in their order.
  std::vector<double> volumes() {
    std::vector<double> out;
    for (const auto& [key, entry] : d().bodies)
      out.push_back(test::any_body_volume(d(), key));
    return out;
  }
  // Double-clicks the step's timeline box, checks the editor's title, and confirms unchanged:
  // no undo entry and no recompute.
  static void reopen_unchanged(test::ToolDriver& driver, std::size_t index, const std::string& title) {
    // A failed ASSERT leaves this helper, not the test that called it, so the test goes on after a
    // failure here.
    ASSERT_TRUE(driver.double_click_timeline(index));
    ASSERT_TRUE(driver.app().tool_session);
    EXPECT_EQ(driver.app().tool_session->tool->title(), title);
    // Lets the work started by opening the editor finish before the counters are read; otherwise
    // it could be taken for an effect of Enter.
    driver.settle();
    doc::Document& doc = driver.document();
    // The undo depth shows whether an edit was recorded and the generation whether the document
    // was recomputed. Both must stand still, as confirming unchanged values is no edit.
    const std::uint64_t generation = doc.generation;
    const std::size_t undo_depth = doc.undo.size();
    driver.enter();
    EXPECT_FALSE(driver.app().tool_session);
    EXPECT_EQ(doc.undo.size(), undo_depth);
    EXPECT_EQ(doc.generation, generation);
  }
  // The process number keeps test runs that share the temporary folder from overwriting each
  // other's files. The caller removes the file.
  static std::filesystem::path temp_file(const char* stem) {
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + "_" + std::to_string(::getpid()) + ".kovra");
  }

  // Gives 0 when the block has no entry or no elements, so a body that failed to build shows as a
  // wrong count instead of a crash.
  std::size_t face_count() {
    const doc::BodyEntry* entry = doc::doc_body_entry(d(), {block, 0});
    return entry && entry->body.elements ? entry->body.elements->faces.size() : 0;
  }

  test::ToolDriver t;
  doc::StepId sketch = 0, block = 0;
  SelectionItem top, bottom, front, back, body;
};

TEST_F(FaceTools, ShellBuilds) {
  // One row holds the input of a build and either the error or the stored payload. When error is
  // filled, the loop skips the columns after it, which is why those rows leave them empty.
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    doc::ShellDirection direction;
    const char* inside;
    const char* outside;
    std::string error; // ending in ": " a prefix
    std::vector<SelectionItem> faces;
    std::vector<doc::BodyId> bodies;
    const char* stored_inside;
    const char* stored_outside;
  };
  using D = doc::ShellDirection;
  // The block has six faces, so index 999 finds none and no lasting name can be made for it.
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  // The rows fix the order of the checks: picks, then the inside thickness, then the outside one.
  // A thickness field is checked only when the direction uses it; a hidden one is stored as 0 mm
  // whatever was typed.
  const Case cases[] = {
      {"nothing picked",
       {},
       D::inside,
       "2 mm",
       "2 mm",
       "Vyberte plochy k odebrání nebo těleso",
       {},
       {},
       "",
       ""},
      {"a face without a name",
       {unnamed},
       D::inside,
       "2 mm",
       "2 mm",
       "Vyberte plochy k odebrání nebo těleso",
       {},
       {},
       "",
       ""},
      {"picks come before a bad thickness",
       {},
       D::inside,
       "abc",
       "2 mm",
       "Vyberte plochy k odebrání nebo těleso",
       {},
       {},
       "",
       ""},
      {"inside, a bad inside thickness",
       {top},
       D::inside,
       "abc",
       "2 mm",
       "Tloušťka dovnitř: ",
       {},
       {},
       "",
       ""},
      {"both sides check the inside first",
       {top},
       D::both,
       "abc",
       "xyz",
       "Tloušťka dovnitř: ",
       {},
       {},
       "",
       ""},
      {"both sides, a bad outside thickness",
       {top},
       D::both,
       "1 mm",
       "xyz",
       "Tloušťka ven: ",
       {},
       {},
       "",
       ""},
      {"outside ignores and zeroes the hidden inside field",
       {top},
       D::outside,
       "abc",
       "3 mm",
       "",
       {top},
       {},
       "0 mm",
       "3 mm"},
      {"inside zeroes the hidden outside field",
       {top},
       D::inside,
       "2.5",
       "xyz",
       "",
       {top},
       {},
       "2.5",
       "0 mm"},
      {"a body alone", {body}, D::both, "1 mm", "1 mm", "", {}, {{block, 0}}, "1 mm", "1 mm"},
      {"faces and a body", {body, top}, D::inside, "1 mm", "2 mm", "", {top}, {{block, 0}}, "1 mm", "0 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool for each row, so no text or direction carries over from the row before.
    e::ShellTool tool;
    tool.direction = c.direction;
    tool.inside.text = c.inside;
    tool.outside.text = c.outside;
    std::vector<ToolInput> slots{e::shell_slot()};
    slots[0].picks = c.picks;
    const ToolOutcome out = tool.build(slots, app());
    const std::string error = error_of(out);
    if (!c.error.empty()) {
      // With a bad expression only the field's name is fixed here; the rest of the message may be
      // worded in any way.
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error.starts_with(c.error)) << error;
      else
        EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Skořepina");
    const auto* shell = new_payload<doc::Shell>(out);
    ASSERT_TRUE(shell);
    std::vector<doc::TopoRef> want;
    for (const SelectionItem& f : c.faces)
      want.push_back(ref(f));
    // Compares the stored names and not the selection items. In the mixed row the body is picked
    // before the face, and build must still sort the two into separate lists.
    EXPECT_EQ(shell->faces, want);
    EXPECT_EQ(shell->bodies, c.bodies);
    EXPECT_EQ(shell->direction, c.direction);
    EXPECT_EQ(shell->inside.text, c.stored_inside);
    EXPECT_EQ(shell->outside.text, c.stored_outside);
  }
}

TEST_F(FaceTools, AReopenedShellCarriesTheFaceThatIsGoneAndWritesItBack) {
  // Makes a reference that nothing can match: the role is changed to one the block doesn't use,
  // and the hint point is moved far outside the 40 × 25 × 10 block so that searching by position
  // is no help either.
  doc::TopoRef lost = ref(front);
  std::get<doc::FaceName>(lost.name).role = "gone";
  lost.hint->point = {500, 500, 500};
  const doc::Shell stored{{ref(top), lost}, {{block, 0}}, doc::ShellDirection::outside,
                          {"0 mm"},         {"1.5 mm"},   true};
  // The whole shell, lost face included, goes in as an ordinary step, so the editor meets it as it
  // would in a saved document.
  const doc::StepId step = t.add("Skořepina1", stored);
  ASSERT_TRUE(e::shell_edit_handler(app(), step));
  auto* edit = tool<e::ShellTool>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title(), "Upravit skořepinu");
  EXPECT_EQ(edit->outside.text, "1.5 mm");
  EXPECT_TRUE(edit->rounded);
  // The opening is gone from the shelled block, the other face from everywhere: both are carried,
  // not stood in for by the faces that now lie nearest.
  const ToolInput& slot = app().tool_session->inputs[0];
  EXPECT_EQ(slot.carried, stored.faces);
  EXPECT_EQ(slot.picks, (std::vector{body}));
  // The fields are untouched, so the rebuilt payload must equal the stored one. That holds only if
  // the carried faces are written back; dropping them would turn a plain Enter into an edit.
  EXPECT_EQ(edit->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  // One real change forces a replacement, which shows that the carried faces survive an edit of
  // another field too.
  edit->outside.text = "1 mm";
  const ToolOutcome out = edit->build(app().tool_session->inputs, app());
  const auto* replace = std::get_if<ToolReplace>(&out);
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->step, step);
  const auto& written = std::get<doc::Shell>(replace->kind);
  EXPECT_EQ(written.faces, stored.faces);
  EXPECT_EQ(written.bodies, stored.bodies);
  EXPECT_EQ(written.outside.text, "1 mm");
  // Closes the session before the next call, so that the refusal below is tried with no editor
  // open.
  end_tool_session(app(), false);
  // The id belongs to the extrusion, and the handler must turn down a step that isn't a shell.
  EXPECT_FALSE(e::shell_edit_handler(app(), block));
}

TEST_F(FaceTools, ThickenBuilds) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> faces, targets;
    const char* thickness;
    doc::Operation operation;
    std::string error;
    std::vector<doc::BodyId> stored_targets;
  };
  using O = doc::Operation;
  // Missing faces are reported before a bad thickness. Targets are asked for only when the
  // operation works on an existing body, so a cut without one fails and a new body passes.
  const Case cases[] = {
      {"no faces comes before a bad thickness", {}, {}, "abc", O::new_body, "Vyberte plochy", {}},
      {"a bad thickness", {top}, {}, "abc", O::new_body, "Tloušťka: ", {}},
      {"a cut without targets", {top}, {}, "2 mm", O::cut, "Vyberte cílové těleso", {}},
      {"a new body needs no target", {top}, {}, "2 mm", O::new_body, "", {}},
      {"a join keeps its target once", {top}, {body, body}, "2 mm", O::join, "", {{block, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::ThickenTool tool;
    tool.thickness.text = c.thickness;
    tool.operation = c.operation;
    std::vector<ToolInput> slots = e::thicken_slots();
    // The order of the slots is fixed: faces first, target bodies second.
    slots[0].picks = c.faces;
    slots[1].picks = c.targets;
    const ToolOutcome out = tool.build(slots, app());
    const std::string error = error_of(out);
    if (!c.error.empty()) {
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error.starts_with(c.error)) << error;
      else
        EXPECT_EQ(error, c.error);
      continue;
    }
    const auto* thicken = new_payload<doc::Thicken>(out);
    ASSERT_TRUE(thicken) << error;
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Zesilit");
    EXPECT_EQ(thicken->faces, (std::vector{ref(top)}));
    EXPECT_EQ(thicken->operation, c.operation);
    // The join row picks the same body twice; a repeated target must come out once.
    EXPECT_EQ(thicken->targets, c.stored_targets);
    EXPECT_EQ(thicken->thickness.text, "2 mm");
  }
}

TEST_F(FaceTools, ScaleBuildsAndItsCommandPicksEachBodyOnce) {
  // Vertex 0 of the block, picked through the block's id, which the top face carries as well.
  const SelectionItem vertex{kSelectionVertex, 0, 0, top.id, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> bodies, point;
    bool uniform;
    const char* factor_y;
    std::string error;
    // Says which of the two kinds of point the payload must hold: a reference to a vertex when
    // true, the origin when false.
    bool vertex_point = false;
  };
  // The axis factors are parsed only for a non-uniform scale. A uniform one keeps the hidden text,
  // so switching the type later shows what was typed, even if it is wrong.
  const Case cases[] = {
      {"no bodies", {}, {}, true, "1", "Vyberte tělesa"},
      {"a face is no point", {body}, {top}, true, "1", "Bod musí být vrchol nebo konstrukční bod"},
      {"non-uniform checks the axis factors", {body}, {}, false, "abc", "Faktor Y: "},
      {"uniform stores a bad hidden factor as typed", {body}, {}, true, " abc ", ""},
      {"a face stands for its body", {top, body}, {}, true, "1", ""},
      {"about a vertex", {body}, {vertex}, true, "1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::ScaleTool tool;
    tool.uniform = c.uniform;
    tool.factors[1].text = c.factor_y;
    std::vector<ToolInput> slots = e::scale_slots();
    slots[0].picks = c.bodies;
    slots[1].picks = c.point;
    const ToolOutcome out = tool.build(slots, app());
    const std::string error = error_of(out);
    if (!c.error.empty()) {
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error.starts_with(c.error)) << error;
      else
        EXPECT_EQ(error, c.error);
      continue;
    }
    const auto* scale = new_payload<doc::Scale>(out);
    ASSERT_TRUE(scale) << error;
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Měřítko");
    // The same answer for every successful row: a face counts as a pick of its body, and the body
    // picked along with it isn't added again.
    EXPECT_EQ(scale->bodies, (std::vector<doc::BodyId>{{block, 0}}));
    // The loop doesn't set this factor, so it is the tool's starting value; the end-to-end scale
    // test relies on the same 2.
    EXPECT_EQ(scale->factor.text, "2");
    EXPECT_EQ(scale->factors[0].text, "1");
    // Spaces at the ends are trimmed before storing, so the row with " abc " expects "abc".
    EXPECT_EQ(scale->factors[1].text, std::string(c.factor_y) == " abc " ? "abc" : "1");
    EXPECT_EQ(scale->factors[2].text, "1");
    EXPECT_EQ(std::holds_alternative<doc::TopoRef>(scale->point), c.vertex_point);
    EXPECT_EQ(std::holds_alternative<doc::PointOrigin>(scale->point), !c.vertex_point);
  }

  // Two faces of one body: the command must turn them into a single body pick and leave the point
  // slot empty.
  app().selection = {top, front};
  t.command("scale");
  ASSERT_TRUE(tool<e::ScaleTool>());
  EXPECT_EQ(tool<e::ScaleTool>()->title(), "Změnit měřítko");
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{body}));
  EXPECT_TRUE(app().tool_session->inputs[1].picks.empty());
  // Ends the session, so that the one examined below can only come from edit_step.
  t.escape();

  // A step about a vertex reopens in the step-parameter editor, not in this tool.
  doc::Scale about_vertex{{{block, 0}}, *tools::model::point_ref_from_selection(app(), vertex), true, {"2"}};
  ASSERT_TRUE(std::holds_alternative<doc::TopoRef>(about_vertex.point));
  const doc::StepId step = t.add("Měřítko1", about_vertex);
  EXPECT_FALSE(e::scale_edit_handler(app(), step));
  // edit_step takes the position in the recipe, while the handler above takes the step id; the
  // step was added last, so it sits at size - 1.
  edit_step(app(), d().recipe.steps.size() - 1);
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
}

TEST_F(FaceTools, DraftBuildsAndPlanesItCannotShow) {
  struct Case {
    const char* name;
    // 0 takes the plane from the picked item; 1 is the XY plane, which makes the plane slot
    // unnecessary.
    std::uint8_t plane_choice;
    std::vector<SelectionItem> plane, faces;
    doc::DraftSides sides;
    const char* angle2;
    std::string error;
    const char* stored_angle2 = "0";
  };
  using S = doc::DraftSides;
  // The plane is asked for before the faces. The second angle is read only with two sides;
  // otherwise its text is ignored, even when it can't be parsed, and "0" is stored.
  const Case cases[] = {
      {"neither plane nor faces: the plane first",
       0,
       {},
       {},
       S::one,
       "5 deg",
       "Vyberte rovinnou plochu nebo konstrukční rovinu"},
      {"no faces", 0, {bottom}, {}, S::one, "5 deg", "Vyberte plochy k úklonu"},
      {"two sides check the second angle", 0, {bottom}, {front}, S::two, "abc", "Úhel 2: "},
      {"one side ignores the second angle", 0, {bottom}, {front}, S::one, "abc", ""},
      {"symmetric ignores it too", 0, {bottom}, {front}, S::symmetric, "abc", ""},
      {"an origin plane needs no pick", 1, {}, {front}, S::two, "3.5 deg", "", "3.5 deg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::DraftTool tool;
    tool.plane_choice = c.plane_choice;
    tool.sides = c.sides;
    tool.angle2.text = c.angle2;
    std::vector<ToolInput> slots = e::draft_slots();
    slots[0].picks = c.plane;
    slots[1].picks = c.faces;
    const ToolOutcome out = tool.build(slots, app());
    const std::string error = error_of(out);
    if (!c.error.empty()) {
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error.starts_with(c.error)) << error;
      else
        EXPECT_EQ(error, c.error);
      continue;
    }
    const auto* draft = new_payload<doc::Draft>(out);
    ASSERT_TRUE(draft) << error;
    // No row sets the first angle, so this is the tool's own starting value.
    EXPECT_EQ(draft->angle.text, "5 deg");
    EXPECT_EQ(draft->angle2.text, c.stored_angle2);
    EXPECT_EQ(draft->faces, (std::vector{ref(front)}));
    const doc::PlaneRef want =
        c.plane_choice == 1 ? doc::PlaneRef{doc::OriginPlane::xy} : doc::PlaneRef{ref(bottom)};
    EXPECT_EQ(draft->plane, want);
  }

  // Both angles bad with two sides: the first is named.
  e::DraftTool both_bad;
  both_bad.sides = S::two;
  both_bad.angle.text = "abc";
  both_bad.angle2.text = "abc";
  std::vector<ToolInput> slots = e::draft_slots();
  slots[0].picks = {bottom};
  slots[1].picks = {front};
  // The colon directly after the name matters: a message about the second angle starts with "Úhel
  // 2: " and would not match.
  EXPECT_TRUE(error_of(both_bad.build(slots, app())).starts_with("Úhel: "));

  // A plane given by numbers, leaning halfway between Y and Z. It's neither an origin plane nor a
  // pickable item, so the tool has no way to show it.
  doc::PlaneExplicit tilted;
  tilted.origin = {doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"0"}};
  tilted.normal = {doc::ExprText{"0"}, doc::ExprText{"1"}, doc::ExprText{"1"}};
  doc::Draft explicit_plane;
  explicit_plane.faces = {ref(front)};
  explicit_plane.plane = doc::PlaneRef{tilted};
  explicit_plane.angle = {"5 deg"};
  const doc::StepId step = t.add("Úklon1", explicit_plane);
  // The handler must decline without opening a session. Opening with an empty plane would lose the
  // stored one at the next Enter.
  EXPECT_FALSE(e::draft_edit_handler(app(), step));
  EXPECT_FALSE(app().tool_session);
  edit_step(app(), d().recipe.steps.size() - 1);
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
}

TEST_F(FaceTools, TheBlockShelledOpenAtTheTopEditedUndoneSavedAndReopened) {
  // Taken before the tool starts, to compare against after Escape and again after the last undo.
  const doc::Recipe before = d().recipe;
  ASSERT_TRUE(t.click_item(top));
  t.command("shell");
  ASSERT_TRUE(tool<e::ShellTool>());
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{top}));
  ASSERT_TRUE(t.type_into("Tloušťka dovnitř", "2,0"));
  t.settle();
  ASSERT_TRUE(d().preview_step);
  // Walls of 2 mm on four sides and the bottom, with the top open, leave a cavity of 40 - 4 = 36
  // by 25 - 4 = 21 by 10 - 2 = 8. That is 6048 mm³, so 3952 mm³ of material remains.
  const double hollow = kBlock - 36.0 * 21.0 * 8.0;
  EXPECT_NEAR(test::total_volume(d()), hollow, kTol);
  // The preview already shows the hollow volume, so Escape has to bring back both the recipe and
  // the evaluated body.
  t.escape();
  EXPECT_FALSE(app().tool_session);
  EXPECT_EQ(d().recipe, before);
  EXPECT_NEAR(test::total_volume(d()), kBlock, kTol);

  app().selection = {top};
  t.command("shell");
  ASSERT_TRUE(t.type_into("Tloušťka dovnitř", "2,0"));
  // Read after the typing, so the difference below is what Enter alone adds: one entry.
  const std::size_t undo_before = d().undo.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].name, "Skořepina1");
  const auto& shell = std::get<doc::Shell>(d().recipe.steps[2].kind);
  // The comma is stored as a point, and the number keeps its typed zero. The outside field was
  // hidden, so it is stored as 0 mm.
  EXPECT_EQ(shell.inside.text, "2.0");
  EXPECT_EQ(shell.outside.text, "0 mm");
  EXPECT_NEAR(test::total_volume(d()), hollow, kTol);
  EXPECT_EQ(d().undo.size(), undo_before + 1);

  reopen_unchanged(t, 2, "Upravit skořepinu");

  // Reopened, the wall moved outside: a bigger box around the same cavity.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.choose("Směr", "Ven"));
  ASSERT_TRUE(t.type_into("Tloušťka ven", "1"));
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  // The outer box grows by 1 mm on each side and at the bottom but not at the open top: 42 × 27 ×
  // 11 = 12474, less the cavity of 10000, leaves 2474.
  EXPECT_NEAR(test::total_volume(d()), 42.0 * 27.0 * 11.0 - kBlock, kTol);
  // Takes back the edit only; the shell step stays, with its first thickness.
  t.undo();
  t.settle();
  EXPECT_NEAR(test::total_volume(d()), hollow, kTol);

  const auto path = temp_file("kovra_shell");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // Removed as soon as the document is read, so a check that fails further down doesn't leave the
  // file behind.
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), hollow, kTol);
  reopen_unchanged(*reopened, 2, "Upravit skořepinu");

  // The first driver still has its own history, which saving doesn't clear. This second undo
  // removes the shell step itself.
  t.undo();
  t.settle();
  EXPECT_EQ(d().recipe, before);
  EXPECT_NEAR(test::total_volume(d()), kBlock, kTol);
}

TEST_F(FaceTools, TheTopFaceThickenedIntoASecondBody) {
  app().selection = {top};
  t.command("thicken");
  ASSERT_TRUE(tool<e::ThickenTool>());
  EXPECT_EQ(tool<e::ThickenTool>()->title(), "Zesilit");
  ASSERT_TRUE(t.type_into("Tloušťka", "4,0"));
  t.settle();
  ASSERT_TRUE(d().preview_step);
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].name, "Zesilit1");
  std::vector<double> v = volumes();
  // Sorted by size, so the test doesn't depend on the order in which the document keeps its
  // bodies.
  std::ranges::sort(v);
  ASSERT_EQ(v.size(), 2u);
  // The new body is the 40 × 25 face given 4 mm of height, 4000 mm³; the block stays whole beside
  // it.
  EXPECT_NEAR(v[0], 40.0 * 25.0 * 4.0, kTol);
  EXPECT_NEAR(v[1], kBlock, kTol);
  reopen_unchanged(t, 2, "Upravit zesílení");

  const auto path = temp_file("kovra_thicken");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), kBlock + 4000.0, kTol);
  reopen_unchanged(*reopened, 2, "Upravit zesílení");

  t.undo();
  t.settle();
  EXPECT_EQ(d().recipe.steps.size(), 2u);
  EXPECT_NEAR(test::total_volume(d()), kBlock, kTol);
}

TEST_F(FaceTools, TheBlockScaledUniformlyThenPerAxis) {
  app().selection = {top};
  t.command("scale");
  ASSERT_TRUE(tool<e::ScaleTool>());
  t.settle();
  ASSERT_TRUE(d().preview_step);
  // The factor is left at its starting 2, and a volume grows by its cube: 2 × 2 × 2 = 8.
  EXPECT_NEAR(test::total_volume(d()), 8.0 * kBlock, 8.0 * kTol);
  t.enter();
  t.settle();
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].name, "Měřítko1");
  EXPECT_NEAR(test::total_volume(d()), 8.0 * kBlock, 8.0 * kTol);
  reopen_unchanged(t, 2, "Upravit měřítko");

  ASSERT_TRUE(t.double_click_timeline(2));
  // The choice comes first, because the axis factors are used only by the non-uniform type.
  ASSERT_TRUE(t.choose("Typ měřítka", "Nejednotně"));
  ASSERT_TRUE(t.type_into("Faktor Y", "2"));
  ASSERT_TRUE(t.type_into("Faktor Z", "3,0"));
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  const auto& scale = std::get<doc::Scale>(d().recipe.steps[2].kind);
  EXPECT_FALSE(scale.uniform);
  // Now it is the uniform factor that is hidden. It keeps its value instead of being cleared.
  EXPECT_EQ(scale.factor.text, "2");
  EXPECT_EQ(scale.factors[2].text, "3.0");
  // X is left at 1, so the factors give 1 × 2 × 3 = 6.
  EXPECT_NEAR(test::total_volume(d()), 6.0 * kBlock, 6.0 * kTol);

  const auto path = temp_file("kovra_scale");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), 6.0 * kBlock, 6.0 * kTol);
  reopen_unchanged(*reopened, 2, "Upravit měřítko");

  // Undoes the edit, not the step, so the volume goes back to the uniform eightfold one.
  t.undo();
  t.settle();
  EXPECT_NEAR(test::total_volume(d()), 8.0 * kBlock, 8.0 * kTol);
}

TEST_F(FaceTools, TheLongSidesDraftedFromTheBottomFace) {
  // Each 40 × 10 side tilts about its bottom edge: a wedge of ½·10²·tan 5° across 40 mm each.
  const double wedge = 0.5 * 100.0 * std::tan(5.0 * std::numbers::pi / 180.0) * 40.0;
  // Flipping the pull direction turns the taper from drawn in to flared out, whichever way the
  // unflipped one goes.
  std::vector<double> seen;
  // Both passes start from the same untouched block, because the loop undoes its step at the end.
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    // The order of the selection matters: the bottom face fills the plane slot and the two long
    // sides go on to the slot of faces to tilt.
    app().selection = {bottom, front, back};
    t.command("draft");
    ASSERT_TRUE(tool<e::DraftTool>());
    EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{bottom}));
    EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{front, back}));
    if (flip) {
      ASSERT_TRUE(t.tick("Otočit směr"));
    }
    ASSERT_TRUE(t.type_into("Úhel", "5,0 deg"));
    t.settle();
    ASSERT_TRUE(d().preview_step);
    t.enter();
    t.settle();
    ASSERT_FALSE(app().tool_session);
    ASSERT_EQ(d().recipe.steps.size(), 3u);
    EXPECT_EQ(std::get<doc::Draft>(d().recipe.steps[2].kind).flip, flip);
    // Read before the undo below, while the draft is still in the document.
    seen.push_back(test::total_volume(d()));
    reopen_unchanged(t, 2, "Upravit úklon");
    // Without this the next pass would tilt sides that already lean, and the step count of 3 would
    // not hold.
    t.undo();
    t.settle();
    ASSERT_EQ(d().recipe.steps.size(), 2u);
  }
  ASSERT_EQ(seen.size(), 2u);
  // The smaller volume is the taper drawn in. One wedge is about 175 mm³, so the two results are
  // near 9650 and 10350, far more than the tolerance apart.
  std::ranges::sort(seen);
  EXPECT_NEAR(seen[0], kBlock - 2.0 * wedge, kTol);
  EXPECT_NEAR(seen[1], kBlock + 2.0 * wedge, kTol);
}

TEST_F(FaceTools, SplitFaceBuildsAndReopens) {
  // The line lies at x = 20 and runs from -5 to 30, past the 25 mm depth at both ends, so it
  // crosses the whole top face.
  const doc::StepId lines = t.add("Náčrt2", line_sketch({20, -5}, {20, 30}));
  const doc::StepId plane =
      t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {"5 mm"}}});
  // An axis has the same selection kind as a construction plane, so only a look at the step behind
  // the item tells them apart. The tables use it to check that build does so.
  const doc::StepId axis =
      t.add("Osa1", doc::ConstructAxis{doc::AxisThroughEdge{*doc_edge_ref(app(), top.id, 0)}});
  const SelectionItem sketch_item{kSelectionSketch, 0, 0, lines, 0};
  const SelectionItem plane_item{kSelectionConstruction, 0, 0, plane, 0};
  const SelectionItem axis_item{kSelectionConstruction, 0, 0, axis, 0};
  const SelectionItem origin_axis{kSelectionOrigin, tools::model::kOriginAxisX, 0, 0, 0};
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> faces, tool;
    std::uint8_t choice;
    std::string error;
    // Empty in the rows that must fail, and the loop uses that to skip the payload checks.
    std::optional<doc::SplitFaceTool> stored;
  };
  // A pick of the wrong kind gets its own message, different from the one for an empty slot. With
  // the plane row set to 1, the slot isn't read at all, so the picked body has no effect.
  const Case cases[] = {
      {"no faces", {}, {body}, 0, "Vyberte plochy k rozdělení", std::nullopt},
      {"no splitting tool", {top}, {}, 0, "Vyberte dělicí nástroj", std::nullopt},
      {"a face without a name", {top}, {unnamed}, 0, "Plocha nemá jméno", std::nullopt},
      {"a construction axis", {top}, {axis_item}, 0, "Konstrukční prvek musí být rovina", std::nullopt},
      {"an origin axis", {top}, {origin_axis}, 0, "Konstrukční prvek musí být rovina", std::nullopt},
      {"XY in the row passes over the picked body",
       {top},
       {body},
       1,
       "",
       doc::SplitFaceTool{doc::PlaneRef{doc::OriginPlane::xy}}},
      {"a construction plane",
       {top},
       {plane_item},
       0,
       "",
       doc::SplitFaceTool{doc::PlaneRef{doc::StepRef{plane}}}},
      {"a body", {top}, {body}, 0, "", doc::SplitFaceTool{doc::BodyId{block, 0}}},
      {"a face", {top}, {front}, 0, "", doc::SplitFaceTool{ref(front)}},
      {"a sketch: all of it",
       {top},
       {sketch_item},
       0,
       "",
       doc::SplitFaceTool{doc::SplitFaceSketch{doc::StepRef{lines}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::FaceSplitTool tool;
    tool.plane_choice = c.choice;
    std::vector<ToolInput> slots = e::split_face_slots();
    slots[0].picks = c.faces;
    slots[1].picks = c.tool;
    const ToolOutcome out = tool.build(slots, app());
    const std::string error = error_of(out);
    // Compared in full, because this tool has no expression field whose message could vary.
    // Successful rows expect the empty text.
    EXPECT_EQ(error, c.error);
    if (!c.stored)
      continue;
    const auto* split = new_payload<doc::SplitFace>(out);
    ASSERT_TRUE(split);
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Rozdělit plochu");
    EXPECT_EQ(split->faces, (std::vector{ref(top)}));
    EXPECT_EQ(split->tool, *c.stored);
  }

  // A stored sketch keeps the entities it names while that sketch stays picked.
  const doc::StepId kept =
      t.add("Rozdělit plochu1", doc::SplitFace{{ref(top)}, doc::SplitFaceSketch{doc::StepRef{lines}, {1}}});
  ASSERT_TRUE(e::split_face_edit_handler(app(), kept));
  auto* edit = tool<e::FaceSplitTool>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title(), "Upravit rozdělení plochy");
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{sketch_item}));
  // A fresh pick of the sketch would store an empty entity list, as the table shows. Getting no
  // change here proves that the stored entity 1 was kept.
  EXPECT_EQ(edit->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  // Another splitting item has to win over the remembered sketch and give a real replacement.
  app().tool_session->inputs[1].picks = {body};
  ASSERT_TRUE(std::holds_alternative<ToolReplace>(edit->build(app().tool_session->inputs, app())));
  end_tool_session(app(), false);

  // A splitting face that is gone: carried, the slot empty, the same face built again.
  doc::TopoRef lost = ref(front);
  // The same unmatchable reference as in the shell test: an unused role and a hint point far from
  // the block.
  std::get<doc::FaceName>(lost.name).role = "gone";
  lost.hint->point = {500, 500, 500};
  const doc::StepId vanished =
      t.add("Rozdělit plochu2", doc::SplitFace{{ref(back)}, doc::SplitFaceTool{lost}});
  ASSERT_TRUE(e::split_face_edit_handler(app(), vanished));
  EXPECT_TRUE(app().tool_session->inputs[1].picks.empty());
  EXPECT_EQ(app().tool_session->inputs[1].carried, (std::vector{lost}));
  // Fetched again, since the earlier tool went away with its session.
  edit = tool<e::FaceSplitTool>();
  // The slot looks empty, yet build must not ask for a splitting tool: the carried reference still
  // fills that place.
  EXPECT_EQ(edit->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  end_tool_session(app(), false);

  const doc::StepId explicit_plane =
      t.add("Rozdělit plochu3",
            doc::SplitFace{{ref(back)},
                           doc::SplitFaceTool{doc::PlaneRef{doc::PlaneExplicit{
                               {doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"5"}},
                               {doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"1"}}}}}});
  // A plane given by numbers can be shown neither in the plane row nor as a pick, so the editor
  // declines it.
  EXPECT_FALSE(e::split_face_edit_handler(app(), explicit_plane));
}

TEST_F(FaceTools, TheTopFaceSplitByASketchLine) {
  const doc::StepId lines = t.add("Náčrt2", line_sketch({20, -5}, {20, 30}));
  const SelectionItem sketch_item{kSelectionSketch, 0, 0, lines, 0};
  ASSERT_EQ(face_count(), 6u);
  // Taken after the line sketch is added, so it has three steps; the split becomes the fourth, at
  // index 3.
  const doc::Recipe before = d().recipe;
  // The kind of item decides the slot: the face is to be split, the sketch does the splitting.
  app().selection = {top, sketch_item};
  t.command("split_face");
  ASSERT_TRUE(tool<e::FaceSplitTool>());
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{top}));
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{sketch_item}));
  t.settle();
  ASSERT_TRUE(d().preview_step);
  t.escape();
  EXPECT_EQ(d().recipe, before);

  app().selection = {top, sketch_item};
  t.command("split_face");
  // Enter follows at once, without waiting for the preview, so confirming must not depend on a
  // finished one.
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 4u);
  EXPECT_EQ(d().recipe.steps[3].name, "Rozdělit plochu1");
  // The line divides the top into two faces, one more than the block's six. The volume can't show
  // this, as a split adds and removes no material.
  EXPECT_EQ(face_count(), 7u);
  EXPECT_NEAR(test::total_volume(d()), kBlock, kTol);
  reopen_unchanged(t, 3, "Upravit rozdělení plochy");

  const auto path = temp_file("kovra_split_face");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  reopen_unchanged(*reopened, 3, "Upravit rozdělení plochy");

  t.undo();
  t.settle();
  EXPECT_EQ(d().recipe, before);
  EXPECT_EQ(face_count(), 6u);
}

TEST_F(FaceTools, ReplaceFaceBuildsAndReopens) {
  const doc::StepId plane =
      t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {"15 mm"}}});
  const doc::StepId axis =
      t.add("Osa1", doc::ConstructAxis{doc::AxisThroughEdge{*doc_edge_ref(app(), top.id, 0)}});
  const SelectionItem plane_item{kSelectionConstruction, 0, 0, plane, 0};
  const SelectionItem axis_item{kSelectionConstruction, 0, 0, axis, 0};
  const SelectionItem xy{kSelectionOrigin, tools::model::kOriginPlaneXY, 0, 0, 0};
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> faces, target;
    std::string error;
    std::optional<doc::ReplaceTarget> stored;
  };
  // Source faces are checked before the target. A missing target, a target without a name and a
  // target of the wrong kind each have a message of their own.
  const Case cases[] = {
      {"no source faces", {}, {plane_item}, "Vyberte zdrojové plochy", std::nullopt},
      {"no target", {top}, {}, "Vyberte cílovou plochu nebo rovinu", std::nullopt},
      {"a target face without a name", {top}, {unnamed}, "Plocha nemá jméno", std::nullopt},
      {"a construction axis",
       {top},
       {axis_item},
       "Cíl musí být plocha nebo konstrukční rovina",
       std::nullopt},
      {"a construction plane",
       {top},
       {plane_item},
       "",
       doc::ReplaceTarget{doc::PlaneRef{doc::StepRef{plane}}}},
      {"an origin plane", {top}, {xy}, "", doc::ReplaceTarget{doc::PlaneRef{doc::OriginPlane::xy}}},
      {"a face", {top}, {front}, "", doc::ReplaceTarget{ref(front)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e::ReplaceFaceTool tool;
    std::vector<ToolInput> slots = e::replace_face_slots();
    slots[0].picks = c.faces;
    slots[1].picks = c.target;
    const ToolOutcome out = tool.build(slots, app());
    EXPECT_EQ(error_of(out), c.error);
    if (!c.stored)
      continue;
    const auto* replace = new_payload<doc::ReplaceFace>(out);
    ASSERT_TRUE(replace);
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Nahradit plochu");
    EXPECT_EQ(replace->faces, (std::vector{ref(top)}));
    EXPECT_EQ(replace->target, *c.stored);
  }

  // Reopened targets: a plane holding a face and an origin plane come back as picks and confirm
  // unchanged; a target face that is gone leaves the slot empty; an explicit plane declines.
  doc::TopoRef lost = ref(front);
  // Spoils both the name and the hint, so the reference can't be found by either.
  std::get<doc::FaceName>(lost.name).role = "gone";
  lost.hint->point = {500, 500, 500};
  // One stored target, whether the editor may open on it, and the picks expected in the target
  // slot. Empty picks with opens set stand for a target that can't be found.
  struct Reopen {
    const char* name;
    doc::ReplaceTarget target;
    bool opens;
    std::vector<SelectionItem> picks;
  };
  const Reopen reopens[] = {
      {"a plane holding a face", doc::ReplaceTarget{doc::PlaneRef{ref(back)}}, true, {back}},
      {"an origin plane", doc::ReplaceTarget{doc::PlaneRef{doc::OriginPlane::xy}}, true, {xy}},
      {"a construction plane", doc::ReplaceTarget{doc::PlaneRef{doc::StepRef{plane}}}, true, {plane_item}},
      {"a face that is gone", doc::ReplaceTarget{lost}, true, {}},
      {"an explicit plane",
       doc::ReplaceTarget{
           doc::PlaneRef{doc::PlaneExplicit{{doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"5"}},
                                            {doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"1"}}}}},
       false,
       {}},
  };
  for (const Reopen& r : reopens) {
    SCOPED_TRACE(r.name);
    // The stored step is only put in the recipe for the editor to find, never evaluated: the
    // block's faces stay as they are.
    doc::Step step;
    // Numbers from 9000 up, one for each row, keep these steps clear of the ids of the few steps
    // the document has.
    step.id = 9000 + static_cast<doc::StepId>(&r - reopens);
    step.name = r.name;
    step.kind = doc::ReplaceFace{{ref(top)}, r.target};
    d().recipe.steps.push_back(step);
    ASSERT_EQ(e::replace_face_edit_handler(app(), step.id), r.opens);
    // Taken out at once so that later work on the document doesn't evaluate it. The build below
    // still recognises unchanged input, so the tool must compare with what it read on opening.
    d().recipe.steps.pop_back();
    // The refusal must also leave no session behind; there is nothing to build or close.
    if (!r.opens) {
      EXPECT_FALSE(app().tool_session);
      continue;
    }
    auto* edit = tool<e::ReplaceFaceTool>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), "Upravit nahrazení plochy");
    EXPECT_EQ(app().tool_session->inputs[1].picks, r.picks);
    const ToolOutcome out = edit->build(app().tool_session->inputs, app());
    // Unlike the face splitting tool, this one doesn't fall back on a lost target: the user has to
    // pick a new one before the step can be confirmed.
    if (r.picks.empty())
      EXPECT_EQ(error_of(out), "Vyberte cílovou plochu nebo rovinu");
    else
      EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
    // Each row needs its own session; one left open would reach into the next round.
    end_tool_session(app(), false);
  }
}

TEST_F(FaceTools, TheTopFaceReplacedByAPlaneFifteenAboveTheBottom) {
  // The plane lies 5 mm above the top face, so replacing the face makes the block taller instead
  // of cutting it.
  const doc::StepId plane =
      t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {"15 mm"}}});
  const SelectionItem plane_item{kSelectionConstruction, 0, 0, plane, 0};
  // Holds the sketch, the block and the plane, so undoing the replacement must keep the plane.
  const doc::Recipe before = d().recipe;
  app().selection = {top, plane_item};
  t.command("replace_face");
  ASSERT_TRUE(tool<e::ReplaceFaceTool>());
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{plane_item}));
  t.settle();
  ASSERT_TRUE(d().preview_step);
  // The footprint stays and the height goes from 10 to 15, which gives 15000 mm³.
  EXPECT_NEAR(test::total_volume(d()), 40.0 * 25.0 * 15.0, kTol);
  t.escape();
  EXPECT_EQ(d().recipe, before);
  EXPECT_NEAR(test::total_volume(d()), kBlock, kTol);

  app().selection = {top, plane_item};
  t.command("replace_face");
  // Confirms without settling first, so the step is made from the picks alone.
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 4u);
  EXPECT_EQ(d().recipe.steps[3].name, "Nahradit plochu1");
  EXPECT_NEAR(test::total_volume(d()), 40.0 * 25.0 * 15.0, kTol);
  reopen_unchanged(t, 3, "Upravit nahrazení plochy");

  const auto path = temp_file("kovra_replace_face");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  // The opened document has to reach the same volume from its file, with the plane reference still
  // leading to the right step.
  EXPECT_NEAR(test::total_volume(reopened->document()), 40.0 * 25.0 * 15.0, kTol);
  reopen_unchanged(*reopened, 3, "Upravit nahrazení plochy");

  t.undo();
  t.settle();
  EXPECT_EQ(d().recipe, before);
}

} // namespace
} // namespace kovra::app
