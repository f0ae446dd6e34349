// The workspace's questions through the fake frame driver: closing the main window with and
// without unsaved work, the quit and close-tab questions and their buttons, and the recovery
// prompt's answers.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using platform::Key;
using ::testing::IsEmpty;

using test::TempDir;

// Drives the app's modal questions frame by frame against a fake driver and checks them two ways:
// through the text and fills actually drawn, and through the workspace state and the files on
// disk. The fixture gives each test a fresh app whose session lives in a temporary folder. A test
// makes a document unsaved, raises a question, lets frames run until the modal has its final
// layout, then clicks by visible text or presses a key. Clicks need that settled layout because
// their targets come from the last drawn frame. Tests needing another app setup, such as demo
// mode, build their own driver and app.
class Prompts : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  TempDir dir;

  // Starting the app gives it a workspace of its own, so that one is released before being
  // replaced by a session in the temporary folder. The saved state is synced last, against the new
  // workspace.
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    release_session(app->files.workspace);
    app->files.workspace = start_session_in(dir.path);
    sync_saved_state(*app);
  }
  // Also runs after tests where the quit has already released the session; a second release is
  // harmless.
  void TearDown() override { release_session(app->files.workspace); }
  // A new modal sizes itself to its contents over its first frames.
  void frames(int n = 4) { test::run_frames(driver, *app, n); }
  // The ASSERT here returns from this helper only: when the text is missing the failure is
  // recorded, but the calling test carries on with its next line.
  void click_text(std::string_view t) {
    const auto found = test::find_text(t);
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    test::click_at(driver, *app, found->rect.centre(), 2);
  }
  // The last text drawn as t: the save dialog's button rather than its title of the same word.
  void click_last_text(std::string_view t) {
    // Keeps overwriting the match, so the text drawn latest wins; an open modal's button comes
    // after its title in that order.
    std::optional<test::DrawnText> found;
    for (auto& d : test::drawn_texts())
      if (d.text == t)
        found = d;
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    test::click_at(driver, *app, found->rect.centre(), 2);
  }
  // A tab holding a cube, saved under that name, then changed.
  void unsaved_named(const std::string& name) {
    // The 10 cube is what the file holds; the 5 cube added after the save is the difference that
    // makes the tab unsaved.
    test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
    ASSERT_TRUE(save_active_document_to(*app, dir.path / (name + ".kovra")));
    test::add_step_and_wait(*app, "Kvádr", test::cube_step(5, 20));
  }
  Workspace& workspace() { return app->files.workspace; }
};

TEST(ClosePrompt, ACloseWithOnlySavedWorkClosesAtOnceAndEndsTheSession) {
  for (const bool demo : {false, true}) {
    TempDir dir;
    FakeFrameDriver driver;
    auto app = test::make_app(driver, demo);
    test::start(driver, *app);
    release_session(app->files.workspace);
    app->files.workspace = start_session_in(dir.path);
    sync_saved_state(*app);
    if (!demo) {
      test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
      ASSERT_TRUE(save_active_document_to(*app, dir.path / "ulozeny.kovra"));
    }
    // Copied before the close, because releasing the session clears session_dir and the path is
    // still needed to check that the folder is gone.
    const fs::path session = *app->files.workspace.session_dir;
    driver.request_close();
    driver.frame(*app);
    EXPECT_TRUE(driver.closed()) << demo;
    EXPECT_TRUE(app->files.workspace.close_confirmed) << demo;
    EXPECT_FALSE(fs::exists(session)) << demo;
  }
}

TEST_F(Prompts, AQuitWithUnsavedWorkAsksAndNeukladatQuits) {
  unsaved_named("A");
  // Without a new tab the second call would go on in A's tab; two tabs make the question list both
  // names, in tab order.
  new_design_tab(*app);
  unsaved_named("B");
  driver.request_close();
  frames();
  EXPECT_FALSE(driver.closed());
  EXPECT_EQ(workspace().close_prompt_state, ClosePromptState{QuitPrompt{}});
  EXPECT_EQ(close_prompt_message(*app), "Neuložené změny v dokumentech: A, B. Uložit před ukončením?");
  EXPECT_TRUE(test::find_text("Neuložené změny")) << test::all_drawn_text();
  // The primary button stands at the right end of the row.
  const auto save = test::find_text("Uložit"), discard = test::find_text("Neukládat"),
             cancel = test::find_text("Zrušit");
  ASSERT_TRUE(save && discard && cancel) << test::all_drawn_text();
  // Compares edges, not centres, so the test also fails if two buttons overlap: "Zrušit" must end
  // before "Neukládat" begins, and that before "Uložit".
  EXPECT_LT(cancel->rect.max.x, discard->rect.min.x);
  EXPECT_LT(discard->rect.max.x, save->rect.min.x);
  EXPECT_EQ(test::fill_at(save->rect.centre()), ui::opaque(31, 111, 197));

  const fs::path session = *workspace().session_dir;
  click_text("Neukládat");
  EXPECT_TRUE(driver.closed());
  EXPECT_TRUE(workspace().close_confirmed);
  EXPECT_FALSE(fs::exists(session));
  // Nothing was saved.
  EXPECT_TRUE(tab_unsaved(*app, 0));
}

TEST_F(Prompts, ACloseWhileTheSaveDialogIsOpenIsCancelledWithoutAQuestion) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  // False because nothing is saved yet: the tab has no file, so the call opens the save dialog and
  // the save waits for its answer.
  EXPECT_FALSE(save_tab_action(*app, false));
  ASSERT_TRUE(app->files.save_dialog);
  driver.request_close();
  frames();
  EXPECT_FALSE(driver.closed());
  // The close request is dropped, not postponed: no question is up now, and none appears after the
  // dialog is cancelled below.
  EXPECT_EQ(workspace().close_prompt_state, ClosePromptState{NoPrompt{}});
  click_last_text("Zrušit");
  frames();
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_FALSE(driver.closed());
  EXPECT_EQ(workspace().close_prompt_state, ClosePromptState{NoPrompt{}});
}

TEST_F(Prompts, AButtonWinsOverEscapeInTheSameFrame) {
  unsaved_named("A");
  // Sets the question directly instead of requesting a close, so only the answer is under test.
  workspace().close_prompt_state = QuitPrompt{};
  frames();
  // Escape alone closes the question, and nothing else happens.
  driver.press(Key::Escape);
  frames(1);
  EXPECT_EQ(workspace().close_prompt_state, ClosePromptState{NoPrompt{}});
  EXPECT_FALSE(driver.closed());
  EXPECT_TRUE(tab_unsaved(*app, 0));

  // "Neukládat" released in the frame Escape is pressed: the button is done, the program quits.
  workspace().close_prompt_state = QuitPrompt{};
  frames();
  const auto discard = test::find_text("Neukládat");
  ASSERT_TRUE(discard);
  // Move, press and release each get their own frame, since the button acts on the release. Escape
  // is pressed only before the last of them, so both inputs reach the prompt together.
  driver.move_pointer(discard->rect.centre().x, discard->rect.centre().y);
  frames(1);
  driver.set_button(0, true);
  frames(1);
  driver.set_button(0, false);
  driver.press(Key::Escape);
  frames(1);
  EXPECT_TRUE(driver.closed());
}

TEST_F(Prompts, SaveOnAnUntitledTabsQuestionClosesItAfterTheSaveOrKeepsItOnCancel) {
  // The cancelled pass comes first and leaves its tab behind, so the passes differ in numbers: the
  // first has 2 tabs and asks about "Bez názvu 2", the second has 3 and asks about "Bez názvu 3",
  // ending with 2 again.
  for (const bool saved : {false, true}) {
    new_design_tab(*app);
    test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
    const std::size_t tabs = tab_count(*app);
    // The tab has unsaved work, so this only raises the question, holding the index of the last
    // tab; the count stays as it is until the save succeeds.
    close_tab(*app, tabs - 1);
    ASSERT_EQ(workspace().close_prompt_state, ClosePromptState{CloseTabPrompt{tabs - 1}});
    frames();
    EXPECT_EQ(close_prompt_message(*app), fmt::format("Uložit změny v dokumentu \"Bez názvu {}\"?", tabs));
    click_text("Uložit");
    frames();
    // The save dialog asks for the file under the tab's name, then "Uložit", or "Zrušit".
    ASSERT_TRUE(app->files.save_dialog);
    const fs::path path = dir.path / fmt::format("Bez názvu {}.kovra", tabs);
    // Points the dialog at the temporary folder while leaving its proposed name alone, so the file
    // check below also proves that name.
    app->files.save_dialog->folder = dir.path;
    frames();
    click_last_text(saved ? "Uložit" : "Zrušit");
    frames();
    EXPECT_FALSE(app->files.save_dialog);
    EXPECT_EQ(workspace().close_prompt_state, ClosePromptState{NoPrompt{}});
    EXPECT_EQ(tab_count(*app), saved ? tabs - 1 : tabs) << saved;
    EXPECT_EQ(fs::exists(path), saved);
  }
}

TEST_F(Prompts, TheRecoveryPromptListsTheDocumentsAndDiscardDeletesThem) {
  // Built by hand as a crashed run: a session folder without a lock file, holding one document and
  // a text file whose first line is its name and second its original path.
  const fs::path crashed = dir.path / "recovery" / "relace-5-5-0";
  fs::create_directories(crashed);
  std::ofstream(crashed / "dokument-3.kovra") << "x";
  std::ofstream(crashed / "dokument-3.txt") << "Víko\n/data/Víko.kovra\n";
  // Crashed sessions are scanned when a session starts, so the fixture's session is replaced only
  // after the folder exists.
  release_session(app->files.workspace);
  app->files.workspace = start_session_in(dir.path);
  // It waits while the unsaved-changes question is up.
  workspace().close_prompt_state = QuitPrompt{};
  frames();
  EXPECT_FALSE(test::find_text("OBNOVIT DOKUMENTY"));
  workspace().close_prompt_state = NoPrompt{};
  frames();
  EXPECT_TRUE(test::find_text("OBNOVIT DOKUMENTY")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("- Víko (/data/Víko.kovra)")) << test::all_drawn_text();
  // Escape must not answer this prompt, since dismissing it could lose sight of the documents;
  // only its buttons do.
  driver.press(Key::Escape);
  frames();
  EXPECT_TRUE(test::find_text("OBNOVIT DOKUMENTY"));
  click_text("Zahodit");
  EXPECT_THAT(workspace().recovery_entries, IsEmpty());
  // The folder goes as well, because discarding its only document leaves nothing in it.
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_EQ(tab_count(*app), 1u);
  frames();
  EXPECT_FALSE(test::find_text("OBNOVIT DOKUMENTY"));
  // The modal is gone for good: the window takes clicks again.
  click_text("+");
  EXPECT_EQ(tab_count(*app), 2u);
}

TEST_F(Prompts, TheUpdatePromptWaitsForSavedWorkAndEscapeHidesItForTheRun) {
  struct Case {
    bool unsaved;
    std::string hint;
    ImU32 restart_fill;
  };
  // The saved case has to come first: the cube added for the second one stays in the app. The
  // fills tell the enabled restart button from the paler disabled one.
  const Case cases[] = {
      {false, "Když zvolíte Později, nainstaluje se při příštím spuštění.", ui::opaque(31, 111, 197)},
      {true, "Máte neuložené změny. Před restartem je uložte.", ui::opaque(157, 189, 226)},
  };
  for (const Case& c : cases) {
    if (c.unsaved)
      test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
    // Staging again in the second pass brings the prompt back after the first pass's Escape.
    stage_demo_update(*app);
    EXPECT_EQ(app->files.web.ready->notes.size(), 231u);
    frames();
    EXPECT_TRUE(test::find_text("Nová verze je připravená")) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text(c.hint)) << test::all_drawn_text();
    // "## " lines are headings, the "# " line is not shown.
    EXPECT_TRUE(test::find_text("Nové"));
    EXPECT_TRUE(test::find_text("Opravy"));
    // Checked with and without the marker, so the title line can appear neither raw nor as a
    // heading.
    EXPECT_FALSE(test::find_text("# Kovra 0.4.2"));
    EXPECT_FALSE(test::find_text("Kovra 0.4.2"));
    const auto restart = test::find_text("Restartovat a aktualizovat");
    ASSERT_TRUE(restart);
    // Sampled 4 units left of the label, on the button's own background and clear of the glyphs.
    EXPECT_TRUE(
        test::fill_near(ImVec2(restart->rect.min.x - 4, restart->rect.centre().y), 2.0f, c.restart_fill));
    if (c.unsaved) {
      // A click on the disabled button does nothing.
      click_text("Restartovat a aktualizovat");
      EXPECT_FALSE(driver.closed());
      EXPECT_TRUE(app->files.web.prompt_open);
    }
    driver.press(Key::Escape);
    frames();
    EXPECT_FALSE(app->files.web.prompt_open);
    EXPECT_FALSE(test::find_text("Nová verze je připravená"));
  }
}

TEST(UpdatePrompt, BlankNotesShowNoFrame) {
  // Blank covers more than empty: notes of only spaces, tabs and line feeds must not draw a frame
  // either.
  for (const std::string_view notes : {"", "  \n\t\n"}) {
    FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    // Filled in directly because the staged demo update comes with real notes.
    app->files.web.ready = services::ReadyUpdate{"0.4.2", std::string(notes), 0};
    app->files.web.prompt_open = true;
    test::run_frames(driver, *app, 4);
    EXPECT_TRUE(test::find_text("Nová verze je připravená"));
    // Without the white notes frame the hint follows the version label directly.
    std::optional<test::DrawnText> version;
    // The label holds the running and the new version in one text, so it is matched by its two
    // ends, whatever stands between them.
    for (const test::DrawnText& t : test::drawn_texts())
      if (t.text.starts_with("0.1.0") && t.text.ends_with("0.4.2"))
        version = t;
    const auto hint = test::find_text("Když zvolíte Později, nainstaluje se při příštím spuštění.");
    ASSERT_TRUE(version && hint) << test::all_drawn_text();
    // Two checks for the missing frame: the gap between label and hint stays under 40, and a point
    // 20 below the label, where a frame would begin, is not white.
    EXPECT_LT(hint->rect.min.y - version->rect.max.y, 40.0f);
    EXPECT_NE(test::fill_at(ImVec2(hint->rect.min.x + 10, version->rect.max.y + 20)),
              ui::opaque(255, 255, 255));
    // No fixture here, so each pass releases its own session.
    release_session(app->files.workspace);
  }
}

} // namespace
} // namespace kovra::app
