// The modelling, insert and document commands as the user runs them: their refusals on the
// read-only demo document, the tools, warnings and file dialogs they open on a real document, and
// the body clipboard on a real design of two cubes computed by the real engine.

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

// One command and the status line it must leave. An empty status means the command must stay
// silent, not that its message goes unchecked.
struct Case {
  std::string_view id;
  std::optional<StatusLine> status;
};

// The flag set here marks the line as a warning. Equality covers it, so an informational line with
// the same words, such as the one a successful copy leaves with false, would not match.
StatusLine warn(std::string text) {
  return StatusLine{std::move(text), true};
}

TEST(ModelCommands, RefuseTheDemoDocumentWithTheirWord) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  // The scripted dialogs go in before the first command, so that a file request from insert_mesh
  // or canvas would be recorded for the check at the end.
  auto dialogs = test::use_scripted_dialogs(*app);
  const Case cases[] = {
      {"extrude", warn("Vysunutí: jen ve skutečném dokumentu")},
      {"revolve", warn("Rotace: jen ve skutečném dokumentu")},
      {"fillet", warn("Hrany: jen ve skutečném dokumentu")},
      {"chamfer", warn("Hrany: jen ve skutečném dokumentu")},
      {"box", warn("Náčrt: jen ve skutečném dokumentu")},
      {"cylinder", warn("Náčrt: jen ve skutečném dokumentu")},
      {"web", warn("Žebro: jen ve skutečném dokumentu")},
      {"sphere", warn("Primitivum: jen ve skutečném dokumentu")},
      {"torus", warn("Primitivum: jen ve skutečném dokumentu")},
      {"press_pull", warn("Tlačit/táhnout: jen ve skutečném dokumentu")},
      {"offset_face", warn("Odsadit plochu: jen ve skutečném dokumentu")},
      {"move", warn("Přesunout: jen ve skutečném dokumentu")},
      {"center_of_mass", warn("Těžiště: jen ve skutečném dokumentu")},
      {"insert_mesh", warn("Vložit síť: jen ve skutečném dokumentu")},
      {"canvas", warn("Plátno: jen ve skutečném dokumentu")},
      {"stl_cut", warn("Řez tvarem: jen ve skutečném dokumentu")},
      {"stl_region", warn("Upravit oblast: jen ve skutečném dokumentu")},
      {"combine_stl_solid", warn("Kombinovat: jen ve skutečném dokumentu")},
      {"variants", warn("Varianty: jen ve skutečném dokumentu")},
      {"new_component", warn("Komponenty: jen ve skutečném dokumentu")},
      {"change_parameters", warn("Parametry: jen ve skutečném dokumentu")},
      {"measure", warn("Měření: jen ve skutečném dokumentu")},
      // Section analysis works on the demo document too: its tool starts and says nothing.
      {"section_analysis", std::nullopt},
      // The body clipboard does nothing there and says nothing.
      {"duplicate", std::nullopt},
      {"copy_bodies", std::nullopt},
      {"paste_bodies", std::nullopt},
  };
  for (const Case& c : cases) {
    // Without the reset a silent command would be compared with the warning of the command before
    // it.
    app->status.reset();
    run_command(*app, c.id);
    EXPECT_EQ(app->status, c.status) << c.id;
  }
  // The list is never cleared in the loop, so one look at the end covers every command above.
  EXPECT_TRUE(dialogs->requests.empty());
}

TEST(ModelCommands, OnARealDocument) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  auto dialogs = test::use_scripted_dialogs(*app);
  // The items stand for a kind of pick, not for real geometry: the recipe has no steps here. An
  // edge carries a packed body id, made of step 1 and body 0.
  const auto edge = [] {
    SelectionItem i;
    i.kind = kSelectionEdge;
    i.id = pack_body_id(1, 0);
    return i;
  }();
  // A region names its sketch step directly in id, unlike the edge above, whose id is packed from
  // step and body.
  const auto region = [] {
    SelectionItem i;
    i.kind = kSelectionRegion;
    i.id = 1;
    return i;
  }();
  // One command run with a given selection. An empty tool title means that no tool session may be
  // open afterwards.
  struct RealCase {
    std::string_view id;
    std::vector<SelectionItem> selection;
    std::optional<StatusLine> status;
    std::string_view tool = {}; // the title of the tool the command opens
  };
  const RealCase cases[] = {
      {"extrude", {}, std::nullopt, "Vysunutí"},
      {"web", {}, std::nullopt, "Síť žeber"},
      // press_pull picks its tool by the first selected item.
      {"press_pull", {}, std::nullopt, "Tlačit/táhnout: Odsadit plochu"},
      {"press_pull", {edge}, std::nullopt, "Zaoblení"},
      {"press_pull", {region}, std::nullopt, "Vysunutí"},
      {"variants", {}, warn("Varianty: dokument nemá uživatelské parametry (Upravit > Parametry)")},
      // The parameters window opens without a word; the new-component tool is a tool session.
      {"change_parameters", {}, std::nullopt},
      {"new_component", {}, std::nullopt, "Nová komponenta"},
      {"duplicate", {}, warn("Duplikovat: vyberte tělesa")},
      {"copy_bodies", {}, warn("Kopírovat: vyberte tělesa")},
      {"paste_bodies", {}, warn("Vložit: nejdřív zkopírujte tělesa (Ctrl+C)")},
  };
  for (const RealCase& c : cases) {
    app->status.reset();
    // The selection is set for each case, also to empty, so that the edge or region of one
    // press_pull case cannot steer the next command.
    app->selection = c.selection;
    run_command(*app, c.id);
    EXPECT_EQ(app->status, c.status) << c.id;
    // A missing session reads as an empty title, so this one comparison also proves that the
    // refusing commands opened no tool.
    EXPECT_EQ(app->tool_session ? app->tool_session->tool->title() : std::string(), c.tool) << c.id;
    // The session ends after each case, otherwise its title would be read as the result of the
    // next command. The recipe is still empty in the dialog cases below, so none of these tools
    // left a step behind.
    end_tool_session(*app, false);
  }

  // The insert commands ask for their file with their own filters; a cancelled dialog changes
  // nothing and says nothing.
  struct DialogCase {
    // The request is compared whole: the title, the names of the filters, and their extensions in
    // order.
    std::string_view id;
    platform::OpenFileRequest request;
  };
  const DialogCase dialog_cases[] = {
      {"insert_mesh", {"Vložit síť", {{"Sit", {"stl", "3mf"}}, {"STEP", {"step", "stp"}}}}},
      {"insert_step", {"Vložit STEP", {{"STEP", {"step", "stp"}}}}},
      {"insert_svg", {"Vložit SVG", {{"SVG", {"svg"}}}}},
      {"insert_dxf", {"Vložit DXF", {{"DXF", {"dxf"}}}}},
      {"canvas", {"Plátno", {{"Obrazek", {"png", "jpg", "jpeg"}}}}},
  };
  for (const DialogCase& c : dialog_cases) {
    app->status.reset();
    // The recorded requests are cleared so that the count of one below belongs to this command
    // alone.
    dialogs->requests.clear();
    run_command(*app, c.id);
    ASSERT_EQ(dialogs->requests.size(), 1u) << c.id;
    EXPECT_EQ(dialogs->requests[0], platform::DialogRequest{c.request}) << c.id;
    // The command has already returned with its dialog still pending. The cancel is queued first
    // and then delivered by answer_dialogs, after which no dialog, status, tool or step may
    // remain.
    dialogs->answers.push_back(test::cancelled());
    test::answer_dialogs(*app);
    EXPECT_FALSE(dialog_open(*app)) << c.id;
    EXPECT_FALSE(app->status) << c.id;
    EXPECT_FALSE(app->tool_session) << c.id;
    EXPECT_TRUE(app->real_document()->recipe.steps.empty()) << c.id;
  }

  // The panel starts from a known state, so the test does not depend on its default: the first run
  // must open it and the second must close it.
  app->show_data_panel = false;
  run_command(*app, "data_panel");
  EXPECT_TRUE(app->show_data_panel);
  run_command(*app, "data_panel");
  EXPECT_FALSE(app->show_data_panel);
}

class Clipboard : public ::testing::Test {
protected:
  // Two cubes with 10 mm edges, the second moved by 20 so that they do not touch: 2 * 1000 = 2000
  // mm3. The tests start with the only body of each cube selected, in creation order.
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    first = test::add_step_and_wait(*app, "Kvádr1", test::cube_step(10, 0));
    second = test::add_step_and_wait(*app, "Kvádr2", test::cube_step(10, 20));
    ASSERT_NEAR(test::total_volume(*app->real_document()), 2000.0, 1e-6);
    app->selection = {test::body_item({first, 0}), test::body_item({second, 0})};
  }
  // The driver is declared before the app that is made with it. Members are destroyed in reverse
  // order, so the app goes first.
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId first = 0, second = 0;
};

TEST_F(Clipboard, CopyThenPasteDoublesTheVolume) {
  run_command(*app, "copy_bodies");
  EXPECT_EQ(app->status, (StatusLine{"Zkopírováno těles: 2", false}));
  run_command(*app, "paste_bodies");
  // The paste adds a step, and its bodies have to be computed before the volumes and the selection
  // are read.
  test::wait_and_refresh(*app);
  const doc::Document& d = *app->real_document();
  // Both bodies arrive in a single step: two cubes and one copy step make three.
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const doc::Step& copy = d.recipe.steps.back();
  EXPECT_EQ(copy.name, "Kopie1");
  const auto* move = std::get_if<doc::MoveCopy>(&copy.kind);
  ASSERT_NE(move, nullptr);
  // The copy flag keeps the originals in place, which is why the total below grows from 2000 to
  // 4000 instead of staying the same.
  EXPECT_TRUE(move->copy);
  EXPECT_EQ(move->bodies, (std::vector<doc::BodyId>{{first, 0}, {second, 0}}));
  // The paste moves the selection to the new bodies, numbered 0 and 1 within the copy step. The
  // duplicate below relies on this, as it works on the selection.
  EXPECT_EQ(app->selection,
            (std::vector<SelectionItem>{test::body_item({copy.id, 0}), test::body_item({copy.id, 1})}));
  EXPECT_NEAR(test::total_volume(d), 4000.0, 1e-6);
  // The second copy is measured alone, so a total of 4000 split wrongly between the bodies would
  // still fail.
  EXPECT_NEAR(test::any_body_volume(d, {copy.id, 1}), 1000.0, 1e-6);

  // Duplicating the new copies names the next step from the same base.
  run_command(*app, "duplicate");
  test::wait_and_refresh(*app);
  EXPECT_EQ(app->real_document()->recipe.steps.back().name, "Kopie2");
  // The two selected copies are doubled again, which adds 2 * 1000 to the 4000.
  EXPECT_NEAR(test::total_volume(*app->real_document()), 6000.0, 1e-6);
}

TEST_F(Clipboard, PasteOnlyIntoTheSameDocumentAndOnlyWhatStillExists) {
  run_command(*app, "copy_bodies");
  // The first cube goes away: only the second is pasted.
  auto deleted = doc::doc_delete_step(*app->real_document(), first);
  ASSERT_TRUE(deleted);
  test::wait_and_refresh(*app);
  run_command(*app, "paste_bodies");
  test::wait_and_refresh(*app);
  const auto* move = std::get_if<doc::MoveCopy>(&app->real_document()->recipe.steps.back().kind);
  ASSERT_NE(move, nullptr);
  // The clipboard still names both cubes. The deleted one is left out without failing the paste.
  EXPECT_EQ(move->bodies, (std::vector<doc::BodyId>{{second, 0}}));

  // With none of them left the paste asks for bodies.
  app->body_clipboard = BodyClipboard{app->document_serial, {{first, 0}}};
  // The clipboard was filled by hand with the serial of the current document and only the deleted
  // cube, so the refusal comes from the missing body and not from the document check.
  run_command(*app, "paste_bodies");
  EXPECT_EQ(app->status, warn("Vložit: vyberte tělesa"));

  // Another document refuses the clipboard.
  run_command(*app, "copy_bodies");
  app->set_document(doc_new_empty());
  refresh_doc_caches(*app);
  // The steps are counted after the switch to the new document, so the comparison at the end shows
  // that the refused paste added nothing to it.
  const std::size_t steps = app->real_document()->recipe.steps.size();
  run_command(*app, "paste_bodies");
  EXPECT_EQ(app->status, warn("Vložit: tělesa jdou vložit jen do dokumentu, ze kterého jsou zkopírovaná"));
  EXPECT_EQ(app->real_document()->recipe.steps.size(), steps);
}

} // namespace
} // namespace kovra::app
