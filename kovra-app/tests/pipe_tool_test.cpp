// The pipe tool on a real document: its build's checks in their order, the path the first pick
// decides, its editor of stored pipes (a sketch path's entity list and edges that no longer
// resolve survive an unchanged reopen); then end to end through the tool driver as a user runs
// it, with the volumes of round and square tubes as truth.

#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/pipe.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/path_sketches.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using kovra::core::kPi;

// The step id sits in the fourth field, where an edge pick holds its packed body id. The
// end-to-end test expects a click on a sketch to give an item of this same shape.
SelectionItem sketch_pick(doc::StepId sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}

// Throws when the index is past the recipe or the step is no pipe, so a wrong step fails the test.
// The reference points into the recipe, so fetch it afresh after an edit or undo.
const doc::Pipe& pipe_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Pipe>(d.recipe.steps.at(index).kind);
}

// A 50 mm line up the z axis and a 40 × 20 × 10 block for edges and targets.
class PipeBuild : public ::testing::Test {
protected:
  // The order matters: the extrusion is built from the id that adding its sketch returns.
  void SetUp() override {
    line = t.add("Náčrt1", test::line_up_z(50));
    block_sketch = t.add("Náčrt2", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slot list and fills in the picks alone, so slot order and settings
  // stay those of the real tool. Without targets the target slot is left empty, which is what the
  // cut case relies on.
  std::vector<ToolInput> slots(std::vector<SelectionItem> path, std::vector<SelectionItem> targets = {}) {
    auto s = m::pipe_slots();
    s[m::kPipePathSlot].picks = std::move(path);
    s[m::kPipeTargetSlot].picks = std::move(targets);
    return s;
  }
  SelectionItem edge(std::uint32_t index) const {
    return SelectionItem{kSelectionEdge, 0, index, pack_body_id(block, 0), 0};
  }
  // The stored form of the same edge that edge(index) picks. The result is dereferenced unchecked,
  // so the index must be that of an edge the block has.
  doc::TopoRef edge_ref(std::uint32_t index) { return *doc_edge_ref(app(), pack_body_id(block, 0), index); }

  test::ToolDriver t;
  doc::StepId line = 0, block_sketch = 0, block = 0;
};

// Build is called directly on a tool state, with no session open. Where a case tests order, it
// breaks two things at once, and the message tells which check ran first: path, distance, size,
// then thickness.
TEST_F(PipeBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::PipeTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  const auto none = [](m::PipeTool&) {};
  const Case cases[] = {
      {"nothing picked, before a bad distance", slots({}), [](m::PipeTool& p) { p.distance.text = "abc"; },
       "Vyberte cestu (náčrt nebo hrany)"},
      {"a body is no path", slots({test::body_item({block, 0})}), none, "Vyberte cestu (náčrt nebo hrany)"},
      {"distance before size", slots({sketch_pick(line)}),
       [](m::PipeTool& p) {
         // Both texts are unreadable as expressions, so the order of the checks alone decides that
         // the distance is reported.
         p.distance.text = "abc";
         p.size.text = "abc";
       },
       "Vzdálenost: "},
      {"size before thickness", slots({sketch_pick(line)}),
       [](m::PipeTool& p) {
         p.size.text = "abc";
         p.thickness.text = "abc";
       },
       "Velikost průřezu: "},
      {"the hidden thickness of a solid pipe", slots({sketch_pick(line)}),
       [](m::PipeTool& p) { p.thickness.text = "abc"; }, "Tloušťka stěny: "},
      {"the thickness of a hollow pipe", slots({sketch_pick(line)}),
       [](m::PipeTool& p) {
         // With hollow set the wall is in use, and the unfinished sum must be refused just as in
         // the solid case above.
         p.hollow = true;
         p.thickness.text = "1 +";
       },
       "Tloušťka stěny: "},
      {"cut without a target", slots({sketch_pick(line)}),
       [](m::PipeTool& p) { p.operation = doc::Operation::cut; }, "Vyberte cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::PipeTool tool = m::new_pipe_tool_state();
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    // Texts without the trailing colon and space are compared whole. For the others the
    // evaluator's part is left open, so its wording can change without breaking this test.
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(PipeBuild, TheFirstPickDecidesTheKindOfPath) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    doc::PathRef want;
  };
  // Picks of the other kind are dropped without an error. Sketch, edge 0 gives the sketch with an
  // empty entity list; edge 0, sketch, edge 2 gives the references of edges 0 and 2, in the order
  // they were picked.
  const Case cases[] = {
      {"a sketch first", {sketch_pick(line), edge(0)}, doc::PathSketch{doc::StepRef{line}, {}}},
      {"an edge first", {edge(0), sketch_pick(line), edge(2)}, std::vector{edge_ref(0), edge_ref(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const m::PipeTool tool = m::new_pipe_tool_state();
    const ToolOutcome out = tool.build(slots(c.picks), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label, "Trubka");
    const auto& p = std::get<doc::Pipe>(step->kind);
    EXPECT_EQ(p.path, c.want);
    // The defaults, the wall thickness stored for a solid pipe too.
    EXPECT_EQ(p.distance, doc::ExprText{"1"});
    EXPECT_EQ(p.size, doc::ExprText{"10 mm"});
    EXPECT_EQ(p.thickness, doc::ExprText{"1 mm"});
    EXPECT_FALSE(p.hollow);
    EXPECT_EQ(p.operation, doc::Operation::new_body);
    EXPECT_TRUE(p.targets.empty());
  }
}

TEST_F(PipeBuild, ReopeningKeepsASketchSubsetAndEdgesThatNoLongerResolve) {
  // A reference to an edge that no current body has: a step before it was changed.
  doc::TopoRef gone = edge_ref(0);
  gone.body.step = 999;
  struct Case {
    const char* name;
    doc::PathRef path;
    std::vector<SelectionItem> picks;
    std::vector<doc::TopoRef> carried;
  };
  // On reopening, a stored edge that resolves comes back as a pick, while one that doesn't is kept
  // as a raw reference in the slot's carried list. So edge 1 lands in picks and the gone edge in
  // carried.
  const Case cases[] = {
      {"a sketch path with a subset of its entities",
       doc::PathSketch{doc::StepRef{line}, {7, 9}},
       {sketch_pick(line)},
       {}},
      {"edges, one of them gone", std::vector{edge_ref(1), gone}, {edge(1)}, {gone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round leaves its editing session open, so it is ended before the next pipe is
    // added and opened.
    end_tool_session(app(), false);
    doc::Pipe p;
    p.path = c.path;
    p.distance = "0.5";
    p.section = doc::PipeSection::triangle;
    p.size = "6 mm";
    p.hollow = true;
    p.thickness = "0.5 mm";
    const doc::StepId step = t.add("Trubka9", p);
    ASSERT_TRUE(m::edit_pipe_step(app(), step));
    ASSERT_TRUE(app().tool_session);
    // The session holds its tool through a base pointer; a tool of another type gives null here
    // and stops the test.
    const auto* tool = dynamic_cast<const m::PipeTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit trubku");
    EXPECT_EQ(tool->distance.text, "0.5");
    EXPECT_EQ(tool->size.text, "6 mm");
    EXPECT_EQ(tool->thickness.text, "0.5 mm");
    EXPECT_EQ(tool->section, doc::PipeSection::triangle);
    EXPECT_TRUE(tool->hollow);
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[m::kPipePathSlot].picks, c.picks);
    EXPECT_EQ(inputs[m::kPipePathSlot].carried, c.carried);
    // Nothing to do means that the rebuilt pipe equals the stored one. Had the entity list 7, 9 or
    // the gone edge been lost on the way, the path would differ and a replacement would come out.
    EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
    // Another sketch picked instead drops the stored entity list.
    auto other = inputs;
    other[m::kPipePathSlot].picks = {sketch_pick(block_sketch)};
    // The slot is a copy, so the session's own inputs stay as they were. The carried edges are
    // cleared along with the old picks, leaving the new sketch as the sole source of the path.
    other[m::kPipePathSlot].carried.clear();
    const ToolOutcome changed = tool->build(other, app());
    ASSERT_TRUE(std::holds_alternative<ToolReplace>(changed));
    EXPECT_EQ(std::get<doc::Pipe>(std::get<ToolReplace>(changed).kind).path,
              (doc::PathRef{doc::PathSketch{doc::StepRef{block_sketch}, {}}}));
  }
  // The block is an extrusion, so the pipe editor must turn its step down.
  EXPECT_FALSE(m::edit_pipe_step(app(), block));
}

// Both ways into the tool are refused here: the command opens no session and says why in the
// status, and editing a step returns false.
TEST(PipeDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::pipe_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Trubka: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::edit_pipe_step(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

TEST(PipeEndToEnd, RoundHollowAndSquareTubesAlongALineThenADistanceOutOfRange) {
  test::ToolDriver t;
  t.add("Náčrt1", test::line_up_z(50));
  doc::Document& d = t.document();
  // The middle of the 50 mm line, so the click lands on the sketch well away from its ends.
  const Vec3f on_line{0, 0, 25};

  // Escape: the recipe is as it was, byte for byte.
  const std::string before = test::recipe_text(d.recipe);
  t.command("pipe");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_at(on_line));
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(test::recipe_text(d.recipe), before);

  // A solid round pipe of diameter 4 along the line: previewed, then committed.
  t.command("pipe");
  ASSERT_TRUE(t.click_at(on_line));
  EXPECT_EQ(t.app().tool_session->inputs[m::kPipePathSlot].picks,
            (std::vector{SelectionItem{kSelectionSketch, 0, 0, d.recipe.steps[0].id, 0}}));
  ASSERT_TRUE(t.type_into("Velikost průřezu", "4")) << test::all_drawn_text();
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // Diameter 4 is radius 2, so the section is 4π and the volume 4π × 50, about 628, allowed to be
  // off by 1 %. Before Enter this measures the preview.
  EXPECT_NEAR(test::total_volume(d), kPi * 4 * 50, kPi * 4 * 50 * 0.01);
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Trubka1");
  EXPECT_NEAR(test::total_volume(d), kPi * 4 * 50, kPi * 4 * 50 * 0.01);
  // Picking, typing and previewing add no undo entries of their own; the whole pipe is one entry,
  // which is why a single undo below removes it.
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // One Ctrl+Z takes it out; made again.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 1u);
  // The sketch that remains makes no body, so the list must be empty once the pipe is gone.
  EXPECT_TRUE(d.bodies.empty());
  t.command("pipe");
  ASSERT_TRUE(t.click_at(on_line));
  ASSERT_TRUE(t.type_into("Velikost průřezu", "4"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  test::unchanged_enter_changes_nothing(t, 1, "Upravit trubku");

  // Hollow, the wall typed with a decimal comma: the bore of diameter 3 is taken out.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.tick("Dutá")) << test::all_drawn_text();
  ASSERT_TRUE(t.type_into("Tloušťka stěny", "0,5")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_TRUE(pipe_of_step(d, 1).hollow);
  // The comma is turned into a point before storing, so the recipe text doesn't depend on how the
  // number was typed.
  EXPECT_EQ(pipe_of_step(d, 1).thickness, doc::ExprText{"0.5"});
  // A wall of 0.5 on both sides leaves a bore of 4 − 1 = 3. In radii that is 2² − 1.5² = 4 − 2.25
  // = 1.75, times π × 50, about 275.
  const double tube = kPi * (4 - 2.25) * 50;
  EXPECT_NEAR(test::total_volume(d), tube, tube * 0.01);

  // Square: a 4 × 4 section with a 3 × 3 hole.
  ASSERT_TRUE(t.double_click_timeline(1));
  // Only the section changes; the size 4, the wall 0.5 and the hollow setting come from the stored
  // step. The volume becomes (16 − 9) × 50 = 350.
  ASSERT_TRUE(t.choose("Průřez", "Čtverec")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_EQ(pipe_of_step(d, 1).section, doc::PipeSection::square);
  EXPECT_NEAR(test::total_volume(d), (16 - 9) * 50, (16 - 9) * 50 * 0.01);

  // A distance past the path's end: the tool stores it, the step reports the range.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.type_into("Vzdálenost", "1,5"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(pipe_of_step(d, 1).distance, doc::ExprText{"1.5"});
  // The build accepts 1.5 because it is a readable expression. The range 0 to 1 is checked when
  // the step is evaluated, so the error shows on the step and not in the tool.
  const doc::StepStatus status = doc::doc_step_status(d, d.recipe.steps[1].id);
  EXPECT_EQ(status.kind, doc::StepStatus::Kind::Error);
  EXPECT_NE(status.text.find("vzdálenost podél cesty musí být v rozsahu 0 až 1"), std::string::npos)
      << status.text;
  t.undo();
  t.settle();
  EXPECT_EQ(pipe_of_step(d, 1).distance, doc::ExprText{"1"});
  EXPECT_NEAR(test::total_volume(d), (16 - 9) * 50, (16 - 9) * 50 * 0.01);

  // Saved and opened again: the same tube, and it reopens unchanged.
  const auto path = test::temp_kovra_file("kovra_pipe_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The file can go at this point because the checks below work on the document already loaded
  // from it.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 2u);
  // Compares the whole stored pipe, path and expression texts included, which the volume check
  // alone could not tell apart.
  EXPECT_EQ(r.recipe.steps[1].kind, d.recipe.steps[1].kind);
  EXPECT_NEAR(test::total_volume(r), (16 - 9) * 50, (16 - 9) * 50 * 0.01);
  test::unchanged_enter_changes_nothing(*reopened, 1, "Upravit trubku");
}

} // namespace
} // namespace kovra::app
