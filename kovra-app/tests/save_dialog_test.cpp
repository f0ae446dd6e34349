// The "Uložit" dialog on this computer, driven through the fake frame driver as a user meets it:
// the name and folder it starts with, the file a typed name becomes, the overwrite warning, the
// system's file dialog behind "Procházet...", "Uložit" and "Zrušit", and saves that fail. Files
// are written into a private home folder and read back.

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using platform::Key;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class SaveDialogTest : public ::testing::Test {
protected:
  testing::CloudHome home; // HOME, APPDATA and the documents folder are the test's own
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<test::DialogScript> dialogs;

  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    dialogs = test::use_scripted_dialogs(*app);
  }
  void TearDown() override { release_session(app->files.workspace); }

  // A new modal sizes itself to its contents over its first frames.
  void frames(int n = 4) { test::run_frames(driver, *app, n); }
  // The last text drawn as `t`: the dialog's button rather than its title of the same words.
  std::optional<test::DrawnText> last_text(std::string_view t) {
    std::optional<test::DrawnText> out;
    for (auto& d : test::drawn_texts())
      if (d.text == t)
        out = d;
    return out;
  }
  void click_text(std::string_view t) {
    const auto found = last_text(t);
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    test::click_at(driver, *app, found->rect.centre(), 2);
  }
  // Clears the name field (it has the focus) from its end and types the name; every key is let
  // go for a frame before the next press.
  void type_name(const std::string& name) {
    frames(2);
    driver.press(Key::End);
    frames(2);
    for (int i = 0; i < 40; ++i) {
      driver.press(Key::Backspace);
      frames(2);
    }
    driver.type(name);
    frames(2);
  }
  void add_box(double edge) { test::add_step_and_wait(*app, "Kvádr", test::cube_step(edge, 0)); }
  SaveDialog& dialog() { return *app->files.save_dialog; }
  fs::path documents() const { return home.root / "home" / "Documents" / "Kovra"; }
};

double reopened_volume(const fs::path& path) {
  FakeFrameDriver d;
  auto reader = test::make_app(d);
  open_in_tab(*reader, path);
  test::wait_and_refresh(*reader);
  EXPECT_EQ(reader->document_path, path);
  const double volume = test::total_volume(*reader->real_document());
  release_session(reader->files.workspace);
  return volume;
}

TEST_F(SaveDialogTest, AnUntitledDesignStartsInTheProfilesDocumentsOrBesideTheLastRecentFile) {
  add_box(10);
  struct Case {
    const char* what;
    std::optional<std::string> profile;
    std::vector<fs::path> recent;
    fs::path folder;
  };
  const fs::path profile = home.root / "profil";
  const std::vector<Case> cases{
      {"empty recent list", std::nullopt, {}, documents()},
      {"USERPROFILE set", profile.string(), {}, profile / "Documents" / "Kovra"},
      {"recent list", std::nullopt, {"/data/výkresy/víko.kovra", "/jinde/b.kovra"}, "/data/výkresy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv env("USERPROFILE", c.profile);
    app->files.workspace.recent = c.recent;
    save_dialog_open(*app, 0, 2, false);
    ASSERT_TRUE(app->files.save_dialog);
    EXPECT_EQ(dialog().folder, c.folder);
    EXPECT_EQ(dialog().name, "Bez názvu");
    EXPECT_FALSE(dialog().to_cloud);
    app->files.save_dialog.reset();
  }
  // Nothing is made before the save.
  EXPECT_FALSE(fs::exists(documents()));
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(SaveDialogTest, ATypedNameBecomesASafeFileNameAndBlanksDisableUlozit) {
  add_box(10);
  run_command(*app, "save");
  frames();
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_TRUE(last_text("Jméno") && last_text("Umístění") && last_text("Tento počítač"))
      << test::all_drawn_text();
  EXPECT_TRUE(last_text((documents() / "Bez názvu.kovra").string())) << test::all_drawn_text();
  EXPECT_TRUE(last_text("Do cloudu můžete ukládat po přihlášení."));
  struct Case {
    std::string typed;
    std::string file;
  };
  for (const Case& c : {Case{"a/b:c", "a_b_c.kovra"}, Case{"výkres..", "výkres.kovra"},
                        Case{"...", "navrh.kovra"}, Case{"  Víko 2 ", "Víko 2.kovra"}}) {
    SCOPED_TRACE(c.typed);
    type_name(c.typed);
    EXPECT_EQ(dialog().name, c.typed);
    EXPECT_EQ(save_target_path(dialog()), documents() / c.file);
    EXPECT_TRUE(last_text((documents() / c.file).string())) << test::all_drawn_text();
  }

  // Blanks only: "Uložit" is the pale blue, neither its click nor Enter saves.
  type_name("   ");
  const auto save = last_text("Uložit");
  ASSERT_TRUE(save);
  EXPECT_EQ(test::fill_at(save->rect.centre()), ui::kAccentDisabled);
  click_text("Uložit");
  driver.press(Key::Enter);
  frames();
  EXPECT_TRUE(app->files.save_dialog);
  EXPECT_FALSE(app->document_path);
  EXPECT_FALSE(fs::exists(documents()));
}

TEST_F(SaveDialogTest, SaveAsFromTheMenuWritesTheNamedFileThatReopensAsTheSameBox) {
  add_box(20);
  click_text("Soubor");
  frames(2);
  click_text("Uložit jako...");
  frames();
  ASSERT_TRUE(app->files.save_dialog) << test::all_drawn_text();
  // The dialog is ours, not the system's file dialog.
  EXPECT_TRUE(dialogs->requests.empty());
  type_name("Držák");
  click_text("Tento počítač");
  click_text("Uložit");
  frames(2);
  const fs::path file = documents() / "Držák.kovra";
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(app->document_path, file);
  EXPECT_EQ(app->status, (StatusLine{"Uloženo: " + file.string(), false}));
  EXPECT_FALSE(tab_unsaved(*app, 0));
  EXPECT_EQ(tab_label(*app, 0), "Držák v1");
  EXPECT_EQ(app->files.workspace.recent.front(), file);
  EXPECT_NEAR(reopened_volume(file), 8000.0, 1e-6);

  // Ctrl+S on a design with a file saves it without asking; save as asks again, beside it.
  add_box(5);
  driver.press(Key::S, platform::Modifiers{.ctrl = true, .command = true});
  frames(2);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(tab_label(*app, 0), "Držák v2");
  save_tab_action(*app, true);
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(dialog().folder, documents());
  EXPECT_EQ(dialog().name, "Držák");
  EXPECT_TRUE(dialog().save_as);
}

TEST_F(SaveDialogTest, ZrusitAndTheCloseMarkEndTheDialogWithoutSaving) {
  add_box(10);
  for (const char* how : {"Zrušit", "x", "Escape"}) {
    SCOPED_TRACE(how);
    save_tab_action(*app, false);
    frames();
    ASSERT_TRUE(app->files.save_dialog);
    if (std::string_view(how) == "Escape") {
      driver.press(Key::Escape);
      frames(2);
    } else {
      click_text(how);
    }
    frames(2);
    EXPECT_FALSE(app->files.save_dialog);
    EXPECT_FALSE(test::find_text("Jméno"));
  }
  EXPECT_FALSE(app->document_path);
  EXPECT_FALSE(fs::exists(documents()));
}

TEST_F(SaveDialogTest, AnotherExistingFileIsWarnedAboutAndReplacedTheOwnFileIsNot) {
  add_box(10);
  fs::create_directories(documents());
  const fs::path other = documents() / "Starý.kovra";
  std::ofstream(other) << "cizí obsah";
  save_tab_action(*app, false);
  frames();
  EXPECT_FALSE(last_text("Soubor už existuje, uložením se přepíše."));
  type_name("Starý");
  const auto warning = last_text("Soubor už existuje, uložením se přepíše.");
  ASSERT_TRUE(warning) << test::all_drawn_text();
  EXPECT_EQ(warning->colour, ui::opaque(192, 42, 34));
  click_text("Uložit");
  frames(2);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(app->document_path, other);
  EXPECT_NEAR(reopened_volume(other), 1000.0, 1e-6);

  // Save as over the document's own file: no warning.
  save_tab_action(*app, true);
  frames();
  EXPECT_EQ(save_target_path(dialog()), other);
  EXPECT_FALSE(save_target_taken(dialog(), app->document_path));
  EXPECT_FALSE(last_text("Soubor už existuje, uložením se přepíše.")) << test::all_drawn_text();
}

TEST_F(SaveDialogTest, ProchazetAsksTheSystemDialogAndItsAnswerSetsFolderAndName) {
  add_box(10);
  save_tab_action(*app, false);
  frames();
  type_name("Víko");
  ASSERT_FALSE(fs::exists(documents()));
  click_text("Procházet...");
  ASSERT_EQ(dialogs->requests.size(), 1u);
  const auto& request = std::get<platform::SaveFileRequest>(dialogs->requests[0]);
  EXPECT_EQ(request.filter, (platform::FileFilter{"Kovra", {"kovra"}}));
  EXPECT_EQ(request.proposed_name, "Víko.kovra");
  // The proposed folder was made, so the system's dialog opens in it.
  EXPECT_TRUE(fs::is_directory(documents()));
  EXPECT_EQ(request.start_folder, documents());

  // A cancelled file dialog changes nothing.
  dialogs->answers.push_back(test::cancelled());
  frames();
  EXPECT_EQ(dialog().name, "Víko");
  EXPECT_EQ(dialog().folder, documents());

  // A folder under a file, which cannot be made.
  std::ofstream(home.root / "soubor") << "není složka";
  const fs::path blocked = home.root / "soubor" / "x";
  click_text("Procházet...");
  dialogs->answers.push_back(test::chosen(blocked / "díl.b.kovra"));
  frames();
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(dialog().folder, blocked);
  EXPECT_EQ(dialog().name, "díl.b");
  EXPECT_FALSE(dialog().to_cloud);
  EXPECT_EQ(save_target_path(dialog()), blocked / "díl.b.kovra");
  EXPECT_TRUE(last_text((blocked / "díl.b.kovra").string())) << test::all_drawn_text();

  // A folder that cannot be made is not offered as the start.
  click_text("Procházet...");
  ASSERT_EQ(dialogs->requests.size(), 3u);
  EXPECT_EQ(std::get<platform::SaveFileRequest>(dialogs->requests[2]).start_folder, std::nullopt);
  EXPECT_EQ(std::get<platform::SaveFileRequest>(dialogs->requests[2]).proposed_name, "díl.b.kovra");
}

TEST_F(SaveDialogTest, AFailedSaveReportsKeepsTheDialogAndLeavesNothingHalfWritten) {
  add_box(10);
  fs::create_directories(home.root / "data");
  std::ofstream(home.root / "data" / "soubor") << "není složka";
  fs::create_directories(home.root / "data" / "obsazeno" / "Díl.kovra");
  struct Case {
    const char* what;
    fs::path folder;
  };
  for (const Case& c : {Case{"a folder that cannot be made", home.root / "data" / "soubor" / "zmizela"},
                        Case{"a folder in place of the file", home.root / "data" / "obsazeno"}}) {
    SCOPED_TRACE(c.what);
    save_tab_action(*app, false);
    frames();
    type_name("Díl");
    dialog().folder = c.folder;
    frames();
    click_text("Uložit");
    frames(2);
    ASSERT_TRUE(app->files.save_dialog);
    EXPECT_EQ(dialog().name, "Díl");
    EXPECT_EQ(dialog().folder, c.folder);
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->warning);
    EXPECT_THAT(app->status->text, StartsWith("Uložit " + (c.folder / "Díl.kovra").string() + ": "));
    EXPECT_FALSE(app->document_path);
    EXPECT_TRUE(tab_unsaved(*app, 0));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(c.folder, ec))
      EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".tmp")));
    app->files.save_dialog.reset();
    frames();
  }
}

TEST_F(SaveDialogTest, OneDialogAtATimeAndTheDemoDocumentIsRefused) {
  add_box(10);
  save_dialog_open(*app, 0, 2, false);
  dialog().name = "První";
  save_dialog_open(*app, 1, 1, true);
  EXPECT_EQ(dialog().name, "První");
  EXPECT_EQ(dialog().after_save, 0);
  EXPECT_FALSE(dialog().save_as);

  FakeFrameDriver d;
  auto demo = test::make_app(d, true);
  save_dialog_open(*demo, 0, 2, false);
  EXPECT_FALSE(demo->files.save_dialog);
  EXPECT_EQ(demo->status, (StatusLine{"Atrapa dokumentu se neukládá", true}));
  release_session(demo->files.workspace);
}

// A tab closed while its dialog is open takes the dialog with it, and no modal is left over the
// window.
TEST_F(SaveDialogTest, TheDialogOfARemovedTabGoesWithIt) {
  new_design_tab(*app);
  add_box(10);
  save_tab_action(*app, false);
  frames();
  ASSERT_TRUE(last_text("Jméno"));
  remove_tab(*app, 1);
  frames();
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_FALSE(last_text("Jméno"));
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  EXPECT_FALSE(fs::exists(documents()));
}

// The close question's "Uložit" on an untitled tab goes through the dialog, and the tab closes
// once the file is written.
TEST_F(SaveDialogTest, SavingFromTheCloseQuestionClosesTheTabAfterTheSave) {
  add_box(10);
  new_design_tab(*app);
  add_box(20);
  close_tab(*app, 1);
  frames();
  click_text("Uložit");
  frames();
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(dialog().after_save, 1);
  EXPECT_EQ(dialog().name, "Bez názvu 2");
  click_text("Uložit");
  frames(3);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(tab_count(*app), 1u);
  EXPECT_NEAR(reopened_volume(documents() / "Bez názvu 2.kovra"), 8000.0, 1e-6);
}

} // namespace
} // namespace kovra::app
