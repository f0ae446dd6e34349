// The running tool's command panel as the user sees and uses it through the fake frame driver: the
// slot summaries, the boxes that choose the active slot and the "x" that empties one, the status
// line of the build and of a failing preview, and an extrusion edited in the panel end to end on
// a real document, saved and opened again.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/command_panel.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/text_keys.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using test::ScriptedTool;
using test::ToolScript;

SelectionItem edge(std::uint32_t index) {
  return SelectionItem{kSelectionEdge, 0, index, pack_body_id(2, 0), 0};
}

// Where the panel goes: at (x2 − 336, y1 + 140) while it fits, moved left for a wider one, higher
// in a short view, and bounded by the view's room (inside the margin) beyond that.
TEST(CommandPanel, PlaceKeepsThePanelInsideTheView) {
  struct Case {
    const char* what;
    ViewportRect view;
    ImVec2 wanted;
    float left, top, max_h;
  };
  const Case cases[] = {
      {"default window, small panel", {0, 100, 1600, 850}, {300, 300}, 1600 - 336, 240, 850 - 8 - 240},
      {"default window, wide panel", {0, 100, 1600, 850}, {520, 300}, 1584 - 520, 240, 850 - 8 - 240},
      {"small window, panel moves up", {0, 100, 800, 450}, {320, 250}, 800 - 336, 450 - 8 - 240, 240},
      {"small window, panel scrolls", {0, 100, 800, 450}, {320, 600}, 800 - 336, 450 - 8 - 240, 240},
      {"small window, very wide panel", {0, 100, 800, 450}, {2000, 300}, 8, 450 - 8 - 240, 240},
  };
  for (const Case& c : cases) {
    const CommandPanelPlace place = command_panel_place(c.view, c.wanted);
    EXPECT_FLOAT_EQ(place.left, c.left) << c.what;
    EXPECT_FLOAT_EQ(place.top, c.top) << c.what;
    EXPECT_FLOAT_EQ(place.max_size.y, c.max_h) << c.what;
    EXPECT_FLOAT_EQ(place.min_size.x, kCommandPanelMinWidth) << c.what;
    // The panel as wide as it wants (up to the view's room) ends at x2 − 16 at most.
    EXPECT_LE(place.left + std::min(c.wanted.x, place.max_size.x), c.view.max_x - 16) << c.what;
    EXPECT_FLOAT_EQ(place.max_size.x, c.view.max_x - 16 - 8) << c.what;
    EXPECT_LE(place.top + place.max_size.y, c.view.max_y) << c.what;
  }
}

TEST(CommandPanel, SlotSummaries) {
  const SelectionItem line{kSelectionSketchLine, 0, 0, 5, 11};
  auto origin = [](std::uint8_t sub) { return SelectionItem{kSelectionOrigin, sub, 0, 0, 0}; };
  struct Case {
    std::vector<SelectionItem> items;
    std::size_t carried;
    const char* want;
  };
  const Case cases[] = {
      {{}, 0, "Vyberte"},
      {{}, 1, "1 vybráno"},
      {{}, 3, "3 vybráno"},
      {{edge(1)}, 0, "1 hrana"},
      {{edge(1)}, 1, "2 vybráno"},
      {{edge(1), edge(2)}, 0, "2 vybráno"},
      {{origin(4)}, 0, "1 rovina počátku"},
      {{origin(0)}, 0, "1 počátek"},
      {{origin(2)}, 0, "1 osa počátku"},
      {{origin(9)}, 0, "1 osa počátku"},
      {{line}, 0, "1 čára náčrtu"},
      {{SelectionItem{kSelectionRegion, 0, 0, 5, 0}}, 0, "1 profil"},
  };
  for (const Case& c : cases) {
    ToolInput input = tool_input("Hrany", {PickClass::Edge}, true);
    input.picks = c.items;
    input.carried.resize(c.carried);
    EXPECT_EQ(tool_input_summary(input), c.want);
  }
}

// Frames until the document's recompute has ended and the frame has taken its result.
void settle(FakeFrameDriver& driver, App& app) {
  for (int i = 0; i < 3; ++i) {
    if (doc::Document* d = app.real_document())
      doc::doc_wait_recompute(*d);
    driver.advance(1.0 / 60.0);
    driver.frame(app);
  }
}

void click(FakeFrameDriver& driver, App& app, ImVec2 at) {
  driver.move_pointer(at.x, at.y);
  driver.frame(app);
  driver.set_button(0, true);
  driver.frame(app);
  driver.set_button(0, false);
  driver.frame(app);
}

// The box whose summary is the drawn text: it starts 26 points left of the text.
ImVec2 inside_box(const test::DrawnText& summary) {
  return {summary.rect.min.x - 26.0f + kInputBoxWidth - 6.0f, summary.rect.centre().y};
}

struct PanelApp {
  FakeFrameDriver driver;
  std::unique_ptr<App> app = test::make_app(driver);
  std::shared_ptr<ToolScript> script = std::make_shared<ToolScript>();

  PanelApp() { test::start(driver, *app); }
  void frames() { settle(driver, *app); }
  ToolSession& session() { return *app->tool_session; }
};

TEST(CommandPanel, BoxesChooseTheActiveSlotAndTheXEmptiesOne) {
  PanelApp p;
  ToolInput held = tool_input("Hrany", {PickClass::Edge}, true);
  held.picks = {edge(3)};
  held.carried = {doc::TopoRef{}, doc::TopoRef{}};
  held.filled_by_command = true;
  start_tool(*p.app, std::make_unique<ScriptedTool>(p.script),
             {tool_input("Profil", {PickClass::SketchRegion}, false), held});
  p.frames();
  ASSERT_EQ(p.session().active, 0u);

  // The empty active slot: grey "Vyberte" on the active fill, and no "x" in the panel but the one
  // of the slot that holds something.
  const auto empty = test::find_text("Vyberte");
  ASSERT_TRUE(empty) << test::all_drawn_text();
  EXPECT_EQ(empty->colour, ui::kGreyText);
  EXPECT_TRUE(test::fill_near(inside_box(*empty), 2.0f, ui::opaque(221, 234, 250)));
  const auto three = test::find_text("3 vybráno");
  ASSERT_TRUE(three) << test::all_drawn_text();
  EXPECT_EQ(three->colour, ui::kTextColour);
  EXPECT_TRUE(test::fill_near(inside_box(*three), 2.0f, ui::opaque(255, 255, 255)));
  const auto x = test::find_text("x");
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->rect.centre().y, three->rect.centre().y, 3.0f);

  // Hovering the "x" says what it does; clicking it empties the inactive slot and makes it active.
  p.driver.move_pointer(x->rect.centre().x, x->rect.centre().y);
  for (int i = 0; i < 40; ++i) {
    p.driver.advance(1.0 / 60.0);
    p.driver.frame(*p.app);
  }
  EXPECT_TRUE(test::find_text("Zrušit výběr")) << test::all_drawn_text();
  click(p.driver, *p.app, x->rect.centre());
  p.frames();
  const ToolInput& cleared = p.session().inputs[1];
  EXPECT_TRUE(cleared.picks.empty());
  EXPECT_TRUE(cleared.carried.empty());
  EXPECT_FALSE(cleared.filled_by_command);
  EXPECT_EQ(p.session().active, 1u);
  EXPECT_FALSE(test::find_text("x")) << test::all_drawn_text();

  // A click on the first box makes that one active again.
  const auto first = test::find_text("Vyberte");
  ASSERT_TRUE(first);
  click(p.driver, *p.app, first->rect.centre());
  p.frames();
  EXPECT_EQ(p.session().active, 0u);
}

// The preview of a new extrusion whose profile names no step: the document reports it failed.
doc::Extrude failing_extrusion() {
  return test::extrude_of(doc::StepId{987654}, "10 mm");
}

TEST(CommandPanel, TheBuildErrorIsShownGreyAndAloneEvenOverAFailingPreview) {
  PanelApp p;
  p.script->outcome = ToolError{"Vyberte profil"};
  start_tool(*p.app, std::make_unique<ScriptedTool>(p.script), {});
  p.frames();
  // The tool's outcome stays the error while the document shows a failing preview.
  doc::Document& d = *p.app->real_document();
  doc::doc_set_preview(d, doc::PreviewNew{failing_extrusion(), "Vysunutí1"});
  refresh_doc_caches(*p.app);
  p.frames();
  ASSERT_TRUE(d.preview_step);
  ASSERT_EQ(doc::doc_step_status(d, *d.preview_step).kind, doc::StepStatus::Kind::Error);

  const auto error = test::find_text("Vyberte profil");
  ASSERT_TRUE(error) << test::all_drawn_text();
  EXPECT_EQ(error->colour, ui::kGreyText);
  EXPECT_EQ(test::all_drawn_text().find("Náhled:"), std::string::npos) << test::all_drawn_text();
}

TEST(CommandPanel, AFailingPreviewIsReportedInRed) {
  PanelApp p;
  p.script->outcome = ToolNewStep{failing_extrusion(), "Vysunutí"};
  start_tool(*p.app, std::make_unique<ScriptedTool>(p.script), {});
  p.frames();
  const doc::Document& d = *p.app->real_document();
  ASSERT_TRUE(d.preview_step);
  const doc::StepStatus status = doc::doc_step_status(d, *d.preview_step);
  ASSERT_EQ(status.kind, doc::StepStatus::Kind::Error);
  ASSERT_FALSE(status.text.empty());
  const auto line = test::find_text("Náhled: " + status.text);
  ASSERT_TRUE(line) << test::all_drawn_text();
  EXPECT_EQ(line->colour, ui::opaque(192, 42, 34));

  // A clean preview says nothing.
  const auto sketch = doc_add_step(*p.app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  p.script->outcome = ToolNewStep{test::extrude_of(*sketch, "10 mm"), "Vysunutí"};
  p.frames();
  EXPECT_EQ(test::all_drawn_text().find("Náhled:"), std::string::npos) << test::all_drawn_text();
}

TEST(CommandPanel, TheDemoDocumentShowsNoPreviewLine) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  auto script = std::make_shared<ToolScript>();
  script->outcome = ToolNewStep{failing_extrusion(), "Vysunutí"};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  settle(driver, *app);
  ASSERT_TRUE(app->tool_session);
  EXPECT_TRUE(test::find_text("Vysunutí")) << test::all_drawn_text();
  EXPECT_EQ(test::all_drawn_text().find("Náhled:"), std::string::npos) << test::all_drawn_text();
}

// How many vertices of the frame's draw lists lie strictly inside the rectangle.
int vertices_inside(ImVec2 min, ImVec2 max) {
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      n += v.pos.x > min.x && v.pos.x < max.x && v.pos.y > min.y && v.pos.y < max.y;
  return n;
}

// A user opens the extrusion of a 40 × 20 rectangle from the timeline, sees its icon, title and
// distance row, types 15 and confirms: the body is 40 × 20 × 15, and the saved file reopens with
// the new distance.
// A value row edits as a text field does (the shared table of editing keys); the program's own
// Ctrl+Z and the other shortcuts do not fire while the row has the keyboard.
TEST(CommandPanel, TextEditingKeysWorkInsideAValueRow) {
  for (const test::TextKeyCase& c : test::text_key_cases()) {
    PanelApp p;
    doc::Document& d = *p.app->real_document();
    const auto sketch = doc_add_step(*p.app, "Náčrt", test::rect_sketch(40, 20));
    ASSERT_TRUE(doc_add_step(*p.app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10")));
    p.frames();
    edit_step(*p.app, 1);
    p.frames();
    ASSERT_TRUE(p.app->tool_session);
    const auto field = test::find_text("10");
    ASSERT_TRUE(field) << test::all_drawn_text();
    click(p.driver, *p.app, field->rect.centre());
    // Emptied with the plain keys, wherever the click put the cursor.
    for (const platform::Key k :
         {platform::Key::Delete, platform::Key::Delete, platform::Key::Backspace, platform::Key::Backspace}) {
      p.driver.tap(k);
      p.driver.frame(*p.app);
    }
    const auto row_text = [&] { return p.session().tool->value_fields().front()->text; };
    ASSERT_EQ(row_text(), "");
    const std::size_t undo_depth = d.undo.size();
    const std::string written = test::play_text_keys(
        c,
        [&](const std::string& t) {
          p.driver.type(t);
          p.frames();
        },
        [&](const test::TextKey& k) {
          p.driver.tap(k.key, k.mods);
          p.frames();
        });
    ASSERT_TRUE(p.app->tool_session) << written;
    EXPECT_EQ(row_text(), c.text) << written;
    EXPECT_EQ(d.undo.size(), undo_depth) << written;
    EXPECT_EQ(d.recipe.steps.size(), 2u) << written;
  }
}

TEST(CommandPanelEndToEnd, EditingAnExtrusionAndReopeningTheFile) {
  PanelApp p;
  doc::Document& d = *p.app->real_document();
  const auto sketch = doc_add_step(*p.app, "Náčrt", test::rect_sketch(40, 20));
  const auto extrusion = doc_add_step(*p.app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10"));
  ASSERT_TRUE(extrusion);
  p.frames();
  ASSERT_NEAR(test::body_volume(d, *extrusion), 8000.0, 1e-6);

  edit_step(*p.app, 1);
  p.frames();
  ASSERT_TRUE(p.app->tool_session);
  const auto title = test::find_text(p.session().tool->title());
  ASSERT_TRUE(title) << test::all_drawn_text();
  EXPECT_EQ(title->colour, ui::kTextColour);
  // The icon's 18 × 18 square left of the title holds drawn shapes.
  const ImVec2 icon_max{title->rect.min.x - 2.0f, title->rect.centre().y + 9.0f};
  EXPECT_GT(vertices_inside(ImVec2(icon_max.x - 18.0f, icon_max.y - 18.0f), icon_max), 0);
  const auto row = test::find_text("Vzdálenost");
  ASSERT_TRUE(row) << test::all_drawn_text();
  EXPECT_GT(row->rect.min.y, title->rect.max.y);

  const auto field = test::find_text("10");
  ASSERT_TRUE(field) << test::all_drawn_text();
  click(p.driver, *p.app, field->rect.centre());
  p.driver.press(platform::Key::A, platform::Modifiers{false, true, false, false, true});
  p.driver.frame(*p.app);
  p.driver.type("15");
  p.frames();
  const auto ok = test::find_text("OK");
  ASSERT_TRUE(ok) << test::all_drawn_text();
  click(p.driver, *p.app, ok->rect.centre());
  p.frames();
  EXPECT_FALSE(p.app->tool_session);
  EXPECT_NEAR(test::body_volume(d, *extrusion), 40.0 * 20.0 * 15.0, 1e-6);

  const auto path = std::filesystem::temp_directory_path() /
                    ("kovra_command_panel_" + std::to_string(::getpid()) + ".kovra");
  app_save_document(*p.app, path);
  PanelApp reopened;
  app_open_document(*reopened.app, path);
  reopened.frames();
  std::filesystem::remove(path);
  const doc::Document* r = reopened.app->real_document();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->recipe.steps.size(), 2u);
  EXPECT_EQ(std::get<doc::ExprText>(std::get<doc::Extrude>(r->recipe.steps[1].kind).extent).text, "15");
  EXPECT_NEAR(test::body_volume(*r, r->recipe.steps[1].id), 12000.0, 1e-6);
}

} // namespace
} // namespace kovra::app
