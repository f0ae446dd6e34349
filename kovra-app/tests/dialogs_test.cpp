// The dialog layer: the argument lists zenity is started with, how its exit is read, a stand-in
// zenity first on PATH that must receive awkward names verbatim, the in-window chooser under the
// fake frame driver, and file names proposed from document content.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/platform/dialogs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/tests/timing.hpp"

namespace kovra::app {
namespace {

using namespace platform;

using test::TempDir;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ZenityArguments, OneArgumentPerField) {
  struct Case {
    DialogRequest request;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {OpenFileRequest{"Otevřít", {{"Kovra", {"kovra"}}, {"STEP", {"step", "stp"}}}},
       {"--file-selection", "--title=Otevřít", "--file-filter=Kovra | *.kovra",
        "--file-filter=STEP | *.step *.stp"}},
      {SaveFileRequest{{"STL", {"stl"}}, "díl \"a\" $(rm).stl", std::filesystem::path("/m n")},
       {"--file-selection", "--save", "--file-filter=STL | *.stl", "--filename=/m n/díl \"a\" $(rm).stl"}},
      {SaveFileRequest{{"3MF", {"3mf"}}, "x.3mf", std::nullopt},
       {"--file-selection", "--save", "--file-filter=3MF | *.3mf", "--filename=x.3mf"}},
      {QuestionRequest{"Export STL", "<b>a</b> & b?"},
       {"--question", "--no-markup", "--title=Export STL", "--text=<b>a</b> & b?"}},
      {FolderRequest{"Složka \"x\""}, {"--file-selection", "--directory", "--title=Složka \"x\""}},
      {FolderRequest{""}, {"--file-selection", "--directory", "--title="}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zenity_arguments(c.request), c.args);
}

TEST(ZenityArguments, ExitCodesBecomeAnswers) {
  const DialogRequest file = OpenFileRequest{"Otevřít", {}};
  const DialogRequest question = QuestionRequest{"T", "?"};
  const DialogRequest folder = FolderRequest{""};
  struct Case {
    const char* what;
    const DialogRequest& request;
    int code;
    std::string output;
    std::optional<DialogAnswer> answer;
  };
  const Case cases[] = {
      {"chosen", file, 0, "/a b/c.stl\n", DialogAnswer{std::filesystem::path("/a b/c.stl"), false}},
      {"chosen without a line feed", file, 0, "/c.stl", DialogAnswer{std::filesystem::path("/c.stl"), false}},
      {"cancelled", file, 1, "", DialogAnswer{}},
      {"relative path", file, 0, "c.stl\n", std::nullopt},
      {"two lines", file, 0, "/a\n/b\n", std::nullopt},
      {"nothing", file, 0, "", std::nullopt},
      {"failed", file, 255, "", std::nullopt},
      {"not started", file, -1, "", std::nullopt},
      {"yes", question, 0, "", DialogAnswer{std::nullopt, true}},
      {"no", question, 1, "", DialogAnswer{std::nullopt, false}},
      {"question failed", question, 5, "", std::nullopt},
      {"folder chosen", folder, 0, "/a b/c\n", DialogAnswer{std::filesystem::path("/a b/c"), false}},
      {"folder cancelled", folder, 1, "", DialogAnswer{}},
      {"relative folder", folder, 0, "c\n", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zenity_answer(c.request, c.code, c.output), c.answer) << c.what;
}

TEST(ProposedFileName, OnePathComponent) {
  const std::string long_name(130, 'a');
  const std::string czech(70, 'a');
  struct Case {
    std::string name, extension, file;
  };
  const Case cases[] = {
      {"Těleso 1", "stl", "Těleso 1.stl"},
      {"a/b\\c", "step", "a_b_c.step"},
      {"..skryté", "3mf", "skryté.3mf"},
      {"řádek\nnový\t", "stl", "řádek_nový_.stl"},
      {"...", "stl", "_.stl"},
      {"", "stl", "_.stl"},
      {long_name, "stl", std::string(116, 'a') + ".stl"},
      // 116 bytes are left for the name: the cut may not split "ž" (2 bytes) at byte 116.
      {std::string(115, 'a') + "žž", "stl", std::string(115, 'a') + ".stl"},
      {czech + "$(rm -rf)", "kovra", czech + "$(rm -rf).kovra"},
  };
  for (const Case& c : cases) {
    const std::string out = proposed_file_name(c.name, c.extension);
    EXPECT_EQ(out, c.file) << c.name;
    EXPECT_LE(out.size(), 120u);
  }
}

class StandIn : public ::testing::Test {
protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
  }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
  // A zenity that writes its arguments one per line and then prints `output` and exits with
  // `code`.
  void install(const std::string& output, int code) {
    const auto script = dir.path / "zenity";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                 (dir.path / "args.txt").string() + "\"\nprintf '%s' '" + output +
                                 "'\nexit " + std::to_string(code) + "\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir.path.string() + ":" + saved_path).c_str(), 1);
  }
  static std::optional<DialogAnswer> wait(Dialogs& d) {
    std::optional<DialogAnswer> a;
    kovra::test::wait_until([&] { return (a = d.poll(nullptr)).has_value(); });
    return a;
  }
  TempDir dir;
  std::string saved_path;
};

TEST_F(StandIn, ReceivesNamesVerbatim) {
  const std::string name = "můj díl \"první\" 'x' $(touch pwned) `id`.stl";
  install((dir.path / "out.stl").string() + "\n", 0);
  ASSERT_EQ(find_on_path("zenity"), dir.path / "zenity");
  auto dialogs = make_system_dialogs();
  dialogs->save_file({"STL", {"stl"}}, name, dir.path);
  const auto answer = wait(*dialogs);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->path, dir.path / "out.stl");
  EXPECT_EQ(read_file(dir.path / "args.txt"),
            "--file-selection\n--save\n--file-filter=STL | *.stl\n--filename=" + (dir.path / name).string() +
                "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "pwned"));
}

TEST_F(StandIn, ExitOneCancels) {
  install("", 1);
  auto dialogs = make_system_dialogs();
  dialogs->open_file("Otevřít", {{"STL", {"stl"}}});
  EXPECT_EQ(wait(*dialogs), DialogAnswer{});
  dialogs->ask_yes_no("Export STL", "Přepsat?");
  EXPECT_EQ(wait(*dialogs), (DialogAnswer{std::nullopt, false}));
  EXPECT_EQ(read_file(dir.path / "args.txt"),
            "--question\n--no-markup\n--title=Export STL\n--text=Přepsat?\n");
}

// A dialog still open when the App goes away is ended, not waited for: the stand-in would stay
// open for ten minutes, and the layer goes away within the tests' wait for a state.
TEST_F(StandIn, AnOpenDialogEndsWithTheLayer) {
  const auto script = dir.path / "zenity";
  const auto running = dir.path / "running";
  std::ofstream(script) << "#!/bin/sh\n: > '" + running.string() + "'\nexec sleep 600\n";
  ::chmod(script.c_str(), 0755);
  ::setenv("PATH", (dir.path.string() + ":" + saved_path).c_str(), 1);
  auto dialogs = make_system_dialogs();
  dialogs->ask_yes_no("Kontrola před exportem", "?");
  ASSERT_TRUE(kovra::test::wait_until([&] { return std::filesystem::exists(running); }));
  EXPECT_FALSE(dialogs->poll(nullptr));
  const auto start = std::chrono::steady_clock::now();
  dialogs.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kovra::test::kStateWait);
}

// Without zenity the chooser in the window asks: the user types a name and presses Enter.
TEST_F(StandIn, WithoutZenityTheWindowChooserAnswers) {
  ::setenv("PATH", dir.path.c_str(), 1);
  ASSERT_FALSE(find_on_path("zenity"));
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  app->dialogs = make_system_dialogs();
  app->document_path = dir.path / "navrh.kovra";
  // "Uložit jako..." opens the save dialog; its "Procházet..." asks the system's dialog.
  run_command(*app, "save_as");
  for (int i = 0; i < 4; ++i)
    driver.frame(*app);
  const auto browse = test::find_text("Procházet...");
  ASSERT_TRUE(browse) << test::all_drawn_text();
  test::click_at(driver, *app, browse->rect.centre(), 2);
  ASSERT_TRUE(dialog_open(*app));
  driver.frame(*app);
  driver.frame(*app);
  EXPECT_TRUE(dialog_open(*app));
  // The name field holds the proposed name and has the focus: the typed name replaces it.
  for (int i = 0; i < 20; ++i)
    driver.press(Key::Backspace);
  driver.frame(*app);
  driver.type("jiny.kovra");
  driver.frame(*app);
  driver.press(Key::Enter);
  driver.frame(*app);
  EXPECT_FALSE(dialog_open(*app));
  // The chosen file is the save dialog's now; its "Uložit" writes it.
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->files.save_dialog->name, "jiny");
  for (int i = 0; i < 4; ++i)
    driver.frame(*app);
  std::optional<test::DrawnText> save;
  for (auto& t : test::drawn_texts())
    if (t.text == "Uložit")
      save = t;
  ASSERT_TRUE(save);
  test::click_at(driver, *app, save->rect.centre(), 2);
  EXPECT_EQ(app->status, (StatusLine{fmt::format("Uloženo: {}", (dir.path / "jiny.kovra").string()), false}));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "jiny.kovra"));
}

// The folder chooser in the window lists only folders; the user opens one and confirms with Enter,
// which answers the folder shown.
TEST_F(StandIn, TheWindowChooserPicksAFolder) {
  ::setenv("PATH", dir.path.c_str(), 1);
  std::filesystem::create_directories(dir.path / "vystup" / "hloubeji");
  std::ofstream(dir.path / "soubor.stl") << "x";
  std::error_code ec;
  const std::filesystem::path was = std::filesystem::current_path(ec);
  std::filesystem::current_path(dir.path, ec);
  ASSERT_FALSE(ec);
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  app->dialogs = make_system_dialogs();
  std::optional<std::filesystem::path> chosen;
  ask_folder(*app, "Složka", [&](App&, const std::filesystem::path& p) { chosen = p; });
  for (int i = 0; i < 3; ++i)
    driver.frame(*app);
  EXPECT_FALSE(test::find_text("soubor.stl"));
  const auto entry = test::find_text("vystup/");
  ASSERT_TRUE(entry) << test::all_drawn_text();
  test::click_at(driver, *app, entry->rect.centre(), 2);
  EXPECT_TRUE(test::find_text("hloubeji/")) << test::all_drawn_text();
  driver.press(Key::Enter);
  driver.frame(*app);
  std::filesystem::current_path(was, ec);
  EXPECT_FALSE(dialog_open(*app));
  EXPECT_EQ(chosen, dir.path / "vystup");
}

// zenity that fails hands the same request to the chooser in the window; Escape cancels there.
TEST_F(StandIn, AFailingZenityFallsBackToTheWindow) {
  install("", 3);
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  app->dialogs = make_system_dialogs();
  run_command(*app, "open");
  ASSERT_TRUE(kovra::test::wait_until([&] { return std::filesystem::exists(dir.path / "args.txt"); }));
  // The failed zenity's answer reaches a frame once the process has ended; the chooser then
  // shows, and the user looks at it for a few frames before pressing Escape.
  ASSERT_TRUE(kovra::test::step_until(
      [&] { return dialog_open(*app) && ImGui::FindWindowByName("Otevřít###kovra_dialog") != nullptr; },
      [&] { driver.frame(*app); }));
  for (int i = 0; i < 5; ++i)
    driver.frame(*app);
  ASSERT_TRUE(dialog_open(*app));
  EXPECT_NE(ImGui::FindWindowByName("Otevřít###kovra_dialog"), nullptr);
  driver.press(Key::Escape);
  driver.frame(*app);
  EXPECT_FALSE(dialog_open(*app));
}

// While a dialog is open the window is modal: shortcuts and queued actions do not run.
TEST(DialogModality, NothingElseRunsWhileADialogIsOpen) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  auto script = test::use_scripted_dialogs(*app);
  app->user_settings.recent_cmds.clear();
  run_command(*app, "open");
  ASSERT_TRUE(dialog_open(*app));
  driver.press(Key::E);
  app->panel_actions.emplace_back(RunCommand{"hole"});
  driver.frame(*app);
  EXPECT_TRUE(app->user_settings.recent_cmds.empty());
  EXPECT_TRUE(app->panel_actions.empty());
  EXPECT_TRUE(dialog_open(*app));
  EXPECT_EQ(app->frame_steps.back(), "screenshot");
  EXPECT_EQ(app->frame_steps[app->frame_steps.size() - 2], "dialog");

  // Cancelled: the next frame runs the shortcut again.
  script->answers.push_back(test::cancelled());
  driver.frame(*app);
  EXPECT_FALSE(dialog_open(*app));
  driver.press(Key::E);
  driver.frame(*app);
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"extrude"});
}

} // namespace
} // namespace kovra::app
