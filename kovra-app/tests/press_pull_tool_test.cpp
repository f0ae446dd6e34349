// The offset-face tool and the press/pull command on a real 40 × 20 × 10 block: the build's
// messages and payload, the handle on the first face, the editor of stored steps with a face
// that no longer resolves, the command's choice of tool by the first selected item, and end to
// end through the tool driver: the top face pressed up by a value typed with a decimal comma,
// Escape, Ctrl+Z, a double click on the timeline, a save and a reopen; volumes against the
// block's closed form.

#include <filesystem>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/tools/model/press_pull.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

// Checks the tool at two levels. Some tests fill a slot by hand and call PressPullTool directly,
// to see the error, step or handle it returns; the others send commands, clicks and keys through
// ToolDriver and read the session, the recipe and the volume of the solid. Both start from the
// same block, made of two recipe steps, so the first step a test adds has index 2. After typing or
// confirming, settle has to run before a volume is read.
constexpr double kBlock = 40.0 * 20.0 * 10.0;

// A new document for each test, with the sketch as step 0 and the extrusion as step 1. top faces
// +z at height 10 and side faces +x.
class PressPull : public ::testing::Test {
protected:
  void SetUp() override {
    sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    side = doc_face_by_normal(app(), block, 0, {1, 0, 0}, false, 0);
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs with a face
    // that was not found.
    ASSERT_EQ(top.kind, kSelectionFace);
    ASSERT_EQ(side.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  doc::Document& d() { return t.document(); }
  // Only for faces the document can name: the result is dereferenced at once, so an item such as
  // the unnamed one below must not be passed.
  doc::TopoRef ref(const SelectionItem& face) { return *doc_face_ref(app(), face.id, face.index); }
  // Starts from the tool's own slot and replaces just the picks, so build sees the same slot
  // settings as in a real session.
  std::vector<ToolInput> slot(std::vector<SelectionItem> picks) {
    std::vector<ToolInput> s{m::offset_face_slot()};
    s[0].picks = std::move(picks);
    return s;
  }
  // Null both without a session and with another kind of tool open, so a single
  // ASSERT_TRUE(tool()) rules out both.
  const m::PressPullTool* tool() {
    return app().tool_session ? dynamic_cast<const m::PressPullTool*>(app().tool_session->tool.get())
                              : nullptr;
  }

  test::ToolDriver t;
  doc::StepId sketch = 0, block = 0;
  SelectionItem top, side;
};

TEST_F(PressPull, BuildMessagesAndPayloads) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    const char* distance;
    std::string error; // ending in ": " a prefix; empty: the payload below
    std::vector<SelectionItem> faces;
  };
  // Face index 999 on a block that has six faces, so no name can be found for it.
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  const Case cases[] = {
      {"nothing picked", {}, "5 mm", "Vyberte plochy", {}},
      {"a face without a name counts as no pick", {unnamed}, "5 mm", "Vyberte plochy", {}},
      {"a distance that does not resolve", {top}, "abc", "Vzdálenost: ", {}},
      {"a negative distance as typed", {top, side}, " -2 mm ", "", {top, side}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::PressPullTool tool(false);
    tool.distance.text = c.distance;
    // Called without a session; the result holds either a ToolError or a ToolNewStep, and the rows
    // tell which by whether they give an error.
    const ToolOutcome out = tool.build(slot(c.picks), app());
    if (!c.error.empty()) {
      const auto* error = std::get_if<ToolError>(&out);
      ASSERT_TRUE(error);
      // Only the start is compared, as what follows the field's name describes why the expression
      // did not resolve.
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error->text.starts_with(c.error)) << error->text;
      else
        EXPECT_EQ(error->text, c.error);
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label, "Odsadit plochu");
    const auto& offset = std::get<doc::OffsetFace>(step->kind);
    std::vector<doc::TopoRef> want;
    for (const SelectionItem& f : c.faces)
      want.push_back(ref(f));
    // The references must also come in the order of the picks, since the first face carries the
    // handle.
    EXPECT_EQ(offset.faces, want);
    // Only the last row gets here. Its \" -2 mm \" loses the outer spaces but keeps sign and unit,
    // because the step stores the expression and not a number.
    EXPECT_EQ(offset.distance.text, "-2 mm");
  }
}

TEST_F(PressPull, TheHandleSitsOnTheFirstFaceAlongItsNormal) {
  m::PressPullTool tool(true);
  EXPECT_EQ(tool.title(), "Tlačit/táhnout: Odsadit plochu");
  // Without a face there is nothing to attach to: no handle, and the default anchor for the value
  // field.
  EXPECT_TRUE(tool.handles(slot({}), app()).empty());
  EXPECT_EQ(tool.value_anchor(slot({})), ValueAnchor{});
  // side comes before top, so the +x direction expected below shows that the first pick decides
  // and not the last.
  const auto handles = tool.handles(slot({side, top}), app());
  ASSERT_EQ(handles.size(), 1u);
  // Copied out, because ref returns a temporary. The hint's point is where the arrow has to start.
  const doc::GeomHint hint = *ref(side).hint;
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(handles[0].base[i], static_cast<float>(hint.point[i]));
  EXPECT_EQ(handles[0].direction, (std::array<float, 3>{1, 0, 0}));
  // The distance of a newly made tool, whose text this test has not yet changed.
  EXPECT_DOUBLE_EQ(handles[0].value, 5.0);
  EXPECT_EQ(tool.value_anchor(slot({side})), ValueAnchor{HandleAnchor{0}});
  // A value coming from the handle is written back as text with its unit, so the field and the
  // handle share one source, distance.text.
  tool.set_handle_value(0, 7.25);
  EXPECT_EQ(tool.distance.text, "7.25 mm");
  tool.distance.text = "abc";
  // A text that does not resolve puts the handle at 0 rather than removing it, so there is still
  // something to drag.
  EXPECT_DOUBLE_EQ(tool.handles(slot({side}), app())[0].value, 0.0);
}

TEST_F(PressPull, AReopenedStepCarriesTheFaceThatNoLongerResolves) {
  doc::TopoRef lost = ref(side);
  // A face can be matched by its name or by its hint, so both are spoiled: the role no longer
  // exists, and the point lies far outside the 40 × 20 × 10 block.
  std::get<doc::FaceName>(lost.name).role = "gone";
  lost.hint->point = {500, 500, 500};
  const doc::StepId step = t.add("Odsadit plochu1", doc::OffsetFace{{ref(top), lost}, {"-2 mm"}});
  ASSERT_TRUE(m::press_pull_edit_handler(app(), step));
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->title(), "Upravit: Odsadit plochu");
  EXPECT_EQ(tool()->distance.text, "-2 mm");
  const ToolInput& s = app().tool_session->inputs[0];
  // The two stored faces part ways: the one that resolves becomes a pick, the lost one is carried
  // along unchanged, so that editing the distance does not drop it from the step.
  ASSERT_EQ(s.picks.size(), 1u);
  EXPECT_EQ(s.carried, (std::vector{lost}));

  auto* edit = dynamic_cast<m::PressPullTool*>(app().tool_session->tool.get());
  edit->distance.text = "3 mm";
  const ToolOutcome out = edit->build(app().tool_session->inputs, app());
  // While editing, build returns a ToolReplace that names the stored step, where a new tool
  // returns a ToolNewStep.
  const auto* replace = std::get_if<ToolReplace>(&out);
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->step, step);
  const auto& written = std::get<doc::OffsetFace>(replace->kind);
  ASSERT_EQ(written.faces.size(), 2u);
  // The resolved face is compared by name only, the lost one as a whole, spoiled hint included.
  EXPECT_EQ(written.faces[0].name, ref(top).name);
  EXPECT_EQ(written.faces[1], lost);
  EXPECT_EQ(written.distance.text, "3 mm");
  // Closed first, so that the check for no session after the refused step below means something.
  end_tool_session(app(), false);

  // The block is an extrusion, not an offset: the handler returns false and opens nothing.
  EXPECT_FALSE(m::press_pull_edit_handler(app(), block));
  EXPECT_FALSE(app().tool_session);
}

TEST_F(PressPull, TheCommandOpensTheToolThatFitsTheFirstSelectedItem) {
  // Looked up before the fillet is added, while the sharp edge still exists. (40, 10, 10) is the
  // middle of the top edge on the +x side.
  const SelectionItem edge = doc_nearest_edge(app(), block, 0, {40, 10, 10});
  const SelectionItem region{kSelectionRegion, 0, 0, sketch, 0};
  const doc::StepId fillet =
      t.add("Zaoblení1", test::fillet_of({*doc_edge_ref(app(), edge.id, edge.index)}, "2 mm"));
  // Rounding an edge of length L with radius r removes (1 − π/4)·r²·L: with r = 2 and L = 20 about
  // 17.17, leaving about 7982.83 of 8000.
  ASSERT_NEAR(test::total_volume(d()), kBlock - (1 - 3.14159265358979 / 4) * 4 * 20, 1e-3);
  // The round's own face, as the rounded body names it.
  SelectionItem round;
  // The rounded body is still found under the extrusion's id, though the fillet step has changed
  // its shape.
  const doc::BodyEntry* body = doc::doc_body_entry(d(), {block, 0});
  ASSERT_TRUE(body && body->body.elements);
  for (std::uint32_t i = 0; i < body->body.elements->faces.size(); ++i) {
    // A face made by a step names that step as its origin, which tells the round from the faces
    // the extrusion made.
    const auto* name = std::get_if<doc::FaceName>(&body->body.elements->faces[i].name);
    if (name && name->origin.id == fillet)
      round = SelectionItem{kSelectionFace, 0, i, pack_body_id(block, 0), 0};
  }
  // The item stays at its default when no face matched, and this catches it.
  ASSERT_EQ(round.kind, kSelectionFace);
  const SelectionItem flat = doc_face_by_normal(app(), block, 0, {0, 0, -1}, false, 0);
  // The bottom edge on the −x side, opposite the rounded one, so the fillet has left it sharp.
  const SelectionItem still_edge = doc_nearest_edge(app(), block, 0, {0, 10, 0});

  struct Case {
    const char* name;
    std::vector<SelectionItem> selection;
    std::string title;
    std::vector<SelectionItem> slot; // the first slot's picks
  };
  // The first row also selects a flat face after the round, so it fails if a later item decides
  // instead of the first.
  const Case cases[] = {
      {"a face of the round edits the round", {round, flat}, "Upravit zaoblení", {}},
      {"an edge opens the fillet tool with it", {still_edge}, "Zaoblení", {still_edge}},
      {"a sketch region extrudes it", {region}, "Vysunutí", {region}},
      {"a planar face is offset", {flat}, "Tlačit/táhnout: Odsadit plochu", {flat}},
      {"nothing selected", {}, "Tlačit/táhnout: Odsadit plochu", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().selection = c.selection;
    t.command("press_pull");
    ASSERT_TRUE(app().tool_session);
    EXPECT_EQ(app().tool_session->tool->title(), c.title);
    // The command moves the selection into the tool's slot rather than copying it.
    EXPECT_TRUE(app().selection.empty());
    if (c.title == "Upravit zaoblení") {
      // Here the tool edits a stored step instead of taking the selection, so the step's id is
      // checked and not the picks.
      const auto* edges = dynamic_cast<const tools::edit::EdgesTool*>(app().tool_session->tool.get());
      ASSERT_TRUE(edges);
      EXPECT_EQ(edges->editing->first, fillet);
    } else {
      EXPECT_EQ(app().tool_session->inputs[0].picks, c.slot);
    }
    // Cancelling leaves the recipe as it was, so each row starts from the same three steps.
    t.escape();
    EXPECT_FALSE(app().tool_session);
  }

  // From an empty selection the face is picked in the view; the step is named after the offset.
  const SelectionItem rounded_top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
  app().selection.clear();
  t.command("press_pull");
  ASSERT_TRUE(t.click_item(rounded_top));
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{rounded_top}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "1"));
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  // Sketch, extrusion, fillet and offset: none of the cancelled tools above has left a step
  // behind.
  ASSERT_EQ(d().recipe.steps.size(), 4u);
  // Still number 1, although the offset tool was opened and cancelled twice before: a cancelled
  // session uses up no number.
  EXPECT_EQ(d().recipe.steps[3].name, "Odsadit plochu1");
}

TEST_F(PressPull, TheTopFacePressedUpEditedUndoneSavedAndReopened) {
  // The top face selected in the view, then Q: the offset tool with the face picked.
  ASSERT_TRUE(t.click_item(top));
  ASSERT_EQ(app().selection, (std::vector{top}));
  const std::string before_name = d().recipe.steps.back().name;
  // A copy of the whole recipe, so that Escape can be held to leaving no trace at all.
  const doc::Recipe before = d().recipe;
  t.command("press_pull");
  ASSERT_TRUE(tool());
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{top}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "2,0"));
  t.settle();
  // Before Enter the taller block exists only as a preview, which the measured volume includes but
  // the recipe does not.
  ASSERT_TRUE(d().preview_step);
  // The height grows from 10 to 12, giving 9600. The tolerance is a millionth of the block, 0.008.
  EXPECT_NEAR(test::total_volume(d()), 40.0 * 20.0 * 12.0, 1e-6 * kBlock);
  t.escape();
  EXPECT_FALSE(app().tool_session);
  EXPECT_EQ(d().recipe, before);
  EXPECT_NEAR(test::total_volume(d()), kBlock, 1e-6 * kBlock);

  app().selection = {top};
  t.command("press_pull");
  ASSERT_TRUE(t.type_into("Vzdálenost", "2,0"));
  // Taken after opening the tool and typing, so the difference counts what Enter alone adds.
  const std::size_t undo_before = d().undo.size();
  t.enter();
  t.settle();
  ASSERT_FALSE(app().tool_session);
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  EXPECT_EQ(d().recipe.steps[2].name, "Odsadit plochu1");
  // The typed comma is stored as a point, and the text keeps its decimal and gets no unit.
  EXPECT_EQ(std::get<doc::OffsetFace>(d().recipe.steps[2].kind).distance.text, "2.0");
  EXPECT_NEAR(test::total_volume(d()), 9600.0, 1e-6 * kBlock);
  EXPECT_EQ(d().undo.size(), undo_before + 1);

  // Opens the step at index 2 for editing and confirms it unchanged, which must alter neither the
  // undo history nor the document's generation.
  const auto reopen = [](test::ToolDriver& driver, const char* distance) {
    ASSERT_TRUE(driver.double_click_timeline(2));
    ASSERT_TRUE(driver.app().tool_session);
    const auto* edit = dynamic_cast<const m::PressPullTool*>(driver.app().tool_session->tool.get());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), "Upravit: Odsadit plochu");
    EXPECT_EQ(edit->distance.text, distance);
    const ToolInput& s = driver.app().tool_session->inputs[0];
    // Counts picks and carried faces together, so the face must be kept whether or not it still
    // resolves.
    EXPECT_EQ(s.picks.size() + s.carried.size(), 1u);
    driver.settle();
    doc::Document& doc = driver.document();
    // Read after settle, so that work started by opening the tool does not count as a change made
    // by Enter.
    const std::uint64_t generation = doc.generation;
    const std::size_t undo_depth = doc.undo.size();
    driver.enter();
    EXPECT_FALSE(driver.app().tool_session);
    EXPECT_EQ(doc.undo.size(), undo_depth);
    EXPECT_EQ(doc.generation, generation);
  };
  reopen(t, "2.0");

  // The process id keeps test runs going on at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("kovra_press_pull_" + std::to_string(::getpid()) + ".kovra");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), 9600.0, 1e-6 * kBlock);
  reopen(*reopened, "2.0");

  // One undo takes the step out again.
  t.undo();
  // The unchanged edit above added no undo entry, so a single undo reaches the step itself.
  t.settle();
  EXPECT_EQ(d().recipe.steps.size(), 2u);
  EXPECT_EQ(d().recipe.steps.back().name, before_name);
  EXPECT_NEAR(test::total_volume(d()), kBlock, 1e-6 * kBlock);
}

TEST_F(PressPull, TheArrowDraggedInTheViewWritesTheDistance) {
  app().selection = {top};
  t.command("offset_face");
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->title(), "Odsadit plochu");
  t.settle();
  // The drag ends at the value 3, and the text becomes \"3 mm\" without needless decimals.
  ASSERT_TRUE(t.drag_handle(0, 3.0));
  EXPECT_EQ(tool()->distance.text, "3 mm");
  t.enter();
  t.settle();
  ASSERT_EQ(d().recipe.steps.size(), 3u);
  // The height goes from 10 to 13, giving 10400.
  EXPECT_NEAR(test::total_volume(d()), 40.0 * 20.0 * 13.0, 1e-6 * kBlock);
}

} // namespace
} // namespace kovra::app
