// The save dialog in a real window, used with real X input from xdotool: a box in a new design,
// "Soubor" > "Uložit jako...", the picture of the dialog with its name and location, a typed
// name, "Tento počítač" and "Uložit"; the program then opens the file (--open) and shows the same
// box. A second run, signed in against the stand-in service, saves into a project: the picture
// shows the cloud box, and the service ends up holding the uploaded version.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/clicks.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using test::click_when_shown;
using test::last_frame_texts;
using test::last_text;
using test::rgb_at;
using test::window_id;
using test::xdotool;

// The largest 64-bit value, 2^64 − 1, which no frame index reaches, so a run starting with it
// captures nothing until its script sets a real frame.
constexpr std::uint64_t kNever = ~std::uint64_t{0};

// The dialog's rectangle on the picture: the modal's window.
std::optional<test::DrawnRect> dialog_rect() {
  // A popup on the stack can still lack a window, hence the null test. The name is searched for
  // the id because other text may stand around it. When a script calls this before App::update,
  // position and size are those of the last frame.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const auto& p : g.OpenPopupStack)
    if (p.Window && std::string_view(p.Window->Name).find("##dlg_save") != std::string_view::npos)
      return test::DrawnRect{p.Window->Pos,
                             ImVec2(p.Window->Pos.x + p.Window->Size.x, p.Window->Pos.y + p.Window->Size.y)};
  return std::nullopt;
}

// Counts exact colour matches only, so blended edges of text and corners drop out and the callers
// check against lower bounds. The rectangle is half open: x from 10 to 12 visits columns 10 and
// 11.
int pixels_of(const platform::Image& image, const test::DrawnRect& r, std::array<int, 3> colour) {
  int n = 0;
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
    for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
      n += rgb_at(image, x, y) == colour;
  return n;
}

class SaveDialogWindow : public ::testing::Test {
protected:
  testing::CloudHome home;
  // Lies under `home.root` and is set in SetUp, so each test must build its paths from it inside
  // the test body.
  fs::path dir;
  // Process ids of the xdotool runs. The helpers take this list while the script runs without
  // waiting for them, since the frame loop must go on to receive their input.
  std::vector<pid_t> started;

  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    dir = home.root / "run";
    fs::create_directories(dir / "assets");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  void TearDown() override {
    // Reaps each child before the test ends. The check for a positive id matters: waitpid with -1
    // would wait for any child instead of one xdotool run.
    for (pid_t pid : started)
      if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    ::unsetenv("KOVRA_ASSETS");
    // The pictures stay for a look when asked for.
    if (std::getenv("KOVRA_KEEP_SAVE_WINDOW"))
      for (const char* png : {"ulozit.png", "otevreno.png", "cloud.png"})
        if (fs::exists(dir / png))
          fs::copy_file(dir / png, fs::temp_directory_path() / ("kovra_save_window_" + std::string(png)),
                        fs::copy_options::overwrite_existing);
  }
  fs::path documents() const { return home.root / "home" / "Documents" / "Kovra"; }
};

// What the user's run saw.
struct Seen {
  // The script copies these out during the run, because the App and its GUI state are gone once
  // run_scripted returns. `dialog` and `texts` are taken while the dialog is open, `status` and
  // `saved` after it has closed, and `done` then lets the window close.
  std::optional<test::DrawnRect> dialog;
  std::vector<std::string> texts;
  std::optional<StatusLine> status;
  std::optional<fs::path> saved;
  bool done = false;
};

// The script is a state machine that handles at most one stage a frame. A stage that does not find
// its text or state leaves `stage` as it is and is tried again next frame, so slow drawing only
// delays the run. On failure the stage number tells where it stopped.
TEST_F(SaveDialogWindow, SaveAsFromTheMenuWritesTheFileThatReopensAsTheBox) {
  int stage = 0;
  Seen seen;
  std::uint64_t wait_until = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "ulozit.png";
  run.capture_frame = kNever;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Holds every stage back during start-up, a recompute or a chosen pause, so that no click
    // lands on a window still changing.
    if (!app.startup_finished() || app.recompute_running() || f.frame_index < wait_until)
      return;
    const doc::Document* d = app.real_document();
    switch (stage) {
    case 0:
      (void)doc_add_step(app, "Kvádr", test::cube_step(20, 0));
      stage = 1;
      break;
    case 1:
      if (d && !d->bodies.empty() && click_when_shown(started, "Soubor"))
        stage = 2;
      break;
    case 2:
      if (click_when_shown(started, "Uložit jako..."))
        stage = 3;
      break;
    case 3:
      if (app.files.save_dialog && last_text("Jméno")) {
        // Gives the freshly opened dialog a few frames before typing: seen at frame 120, the next
        // stage runs from frame 125.
        wait_until = f.frame_index + 5;
        stage = 4;
      }
      break;
    case 4:
      // Once the name field has the focus with the proposed name selected, typing replaces it.
      if (!test::type_when_field_ready(started, "Kryt"))
        break;
      // The texts come from the last drawn frame, which still shows the proposed "Bez názvu" that
      // the checks below look for, although the typing has just been started.
      seen.dialog = dialog_rect();
      for (const auto& t : last_frame_texts())
        seen.texts.push_back(t.text);
      // Scripted::update compares the frame index after calling the script, so this same frame can
      // already be the captured one.
      run.capture_frame = f.frame_index;
      stage = 5;
      break;
    case 5:
      // The keys arrive over several frames. Clicking before the whole name is in the field could
      // take the focus away and cut it short.
      if (app.files.save_dialog && app.files.save_dialog->name == "Kryt" &&
          click_when_shown(started, "Tento počítač"))
        stage = 6;
      break;
    case 6:
      // Waits until the previous click has really switched the target to this computer; saving
      // sooner could still act on the cloud choice.
      if (!app.files.save_dialog->to_cloud && click_when_shown(started, "Uložit"))
        stage = 7;
      break;
    case 7:
      // The closed dialog marks the end of the save, so only now are the status and path worth
      // reading.
      if (!app.files.save_dialog) {
        seen.status = app.status;
        seen.saved = app.document_path;
        seen.done = true;
        stage = 8;
      }
      break;
    default:
      break;
    }
    // The window closes only after a capture. If a stage is stuck, this forces one, so that the
    // run ends and the test fails with its stage number instead of hanging.
    if (f.frame_index > 1500 && run.capture_frame == kNever)
      run.capture_frame = f.frame_index;
  };
  // The picture is taken with the dialog still open, so the window must outlive the capture until
  // the save is done, or until frame 1500 at the latest.
  run.keep_open = [&](App& app) { return !seen.done && app.frame_count < 1500; };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(seen.done) << "stage " << stage;

  // The picture: the dialog over the design, with its name field, location and target path.
  ASSERT_TRUE(seen.dialog);
  for (const char* t : {"Uložit", "Jméno", "Bez názvu", "Umístění", "Cloud", "Tento počítač", "Procházet...",
                        "Do cloudu můžete ukládat po přihlášení.", "Zrušit"})
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), t), seen.texts.end()) << t;
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), (documents() / "Bez názvu.kovra").string()),
            seen.texts.end());
  // The primary button's blue and the dialog's light fill.
  EXPECT_GT(pixels_of(*image, *seen.dialog, {31, 111, 197}), 1500);
  // At least 20000 pixels, as much as a plain area of 200 × 100, must have the fill's exact
  // colour.
  EXPECT_GT(pixels_of(*image, *seen.dialog, {242, 246, 250}), 20000);

  const fs::path file = documents() / "Kryt.kovra";
  EXPECT_EQ(seen.saved, file);
  EXPECT_EQ(seen.status, (StatusLine{"Uloženo: " + file.string(), false}));
  ASSERT_TRUE(fs::exists(file));

  // The program opens the file and evaluates the same 20 mm box.
  std::optional<double> volume;
  test::ScriptedRun again;
  again.startup.iconpack = "-";
  again.startup.open = {file};
  again.png = dir / "otevreno.png";
  again.capture_frame = kNever;
  again.script = [&](App& app, platform::FrameContext& f) {
    const doc::Document* d = app.real_document();
    // Matching the path rules out a start-up design that is not the saved file, and `!volume`
    // makes the measurement happen once. The capture then follows three frames later, for example
    // at frame 53 after measuring at 50.
    if (app.startup_finished() && !app.recompute_running() && d && !d->bodies.empty() && !volume &&
        app.document_path == file) {
      volume = test::total_volume(*d);
      again.capture_frame = f.frame_index + 3;
    }
    if (f.frame_index > 2000 && again.capture_frame == kNever)
      again.capture_frame = f.frame_index;
  };
  ASSERT_TRUE(test::run_scripted(again));
  ASSERT_TRUE(volume);
  // A cube with 20 mm edges: 20 × 20 × 20 = 8000.
  EXPECT_NEAR(*volume, 8000.0, 1e-6);
}

// Works in stages like the test above, but checks both ends: the local mirror file and what the
// service returns. `service` and `program` are declared before the run because the App's cloud
// service is built on the program's client and the last checks use it too.
TEST_F(SaveDialogWindow, SignedInTheDesignGoesIntoAProjectAndTheServiceHoldsTheVersion) {
  services::fake::FakeCloud service;
  ASSERT_TRUE(service.start());
  service.add_user({services::testing::kJana});
  services::testing::SignedInProgram program(service);
  const std::string project = service.add_project("Projekt A");

  int stage = 0;
  Seen seen;
  std::uint64_t wait_until = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "cloud.png";
  run.capture_frame = kNever;
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished() || app.recompute_running() || f.frame_index < wait_until)
      return;
    const doc::Document* d = app.real_document();
    switch (stage) {
    case 0:
      // The start-up account check is let go: its reply would sign out again.
      app.files.web.account_replies.reset();
      app.files.web.update_replies.reset();
      app.files.web.services = std::make_shared<const WebServices>(
          WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(program.client)});
      app.files.web.account = services::testing::kJana;
      (void)doc_add_step(app, "Kvádr", test::cube_step(20, 0));
      stage = 1;
      break;
    case 1:
      // Ctrl+S on the untitled design opens the dialog, on "Cloud" for a signed-in user.
      if (d && !d->bodies.empty()) {
        // The pointer first goes to the middle of the 1600 × 900 window and rests 0.3 s, all in
        // one xdotool call, so the keys are sent only after the move.
        started.push_back(
            xdotool({"mousemove", "--window", window_id(), "800", "450", "sleep", "0.3", "key", "ctrl+s"}));
        stage = 2;
      }
      break;
    case 2:
      if (click_when_shown(started, "[P] Projekt A"))
        stage = 3;
      break;
    case 3:
      // This text, "no subfolders", appears for the chosen project, so it shows that the project's
      // folder is open before a name is typed.
      if (last_text("(žádné podsložky)")) {
        wait_until = f.frame_index + 5;
        stage = 4;
      }
      break;
    case 4:
      if (!test::type_when_field_ready(started, "Kryt"))
        break;
      seen.dialog = dialog_rect();
      for (const auto& t : last_frame_texts())
        seen.texts.push_back(t.text);
      run.capture_frame = f.frame_index;
      stage = 5;
      break;
    case 5:
      if (app.files.save_dialog && app.files.save_dialog->name == "Kryt" &&
          click_when_shown(started, "Uložit"))
        stage = 6;
      break;
    case 6:
      // A closed dialog is not enough here: the upload may still be pending or running, and the
      // status names the version only after it has ended.
      if (!app.files.save_dialog && !app.files.cloud.pending_save && app.files.cloud.busy_jobs == 0) {
        seen.status = app.status;
        seen.saved = app.document_path;
        seen.done = true;
        stage = 7;
      }
      break;
    default:
      break;
    }
    if (f.frame_index > 1500 && run.capture_frame == kNever)
      run.capture_frame = f.frame_index;
  };
  // Allows 500 frames more than the script's forced capture at 1500, so a slow upload can still
  // finish.
  run.keep_open = [&](App& app) { return !seen.done && app.frame_count < 2000; };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(seen.done) << "stage " << stage;

  ASSERT_TRUE(seen.dialog);
  for (const char* t :
       {"Uložit", "Jméno", "Cloud", "Tento počítač", "Projekty > Projekt A", "(žádné podsložky)"})
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), t), seen.texts.end()) << t;
  // The cloud box's white fill inside the dialog.
  EXPECT_GT(pixels_of(*image, *seen.dialog, {255, 255, 255}), 10000);

  const fs::path file = home.mirror() / "Projekt A" / "Kryt.kovra";
  EXPECT_EQ(seen.saved, file);
  ASSERT_TRUE(seen.status);
  // Only the start is compared, since the version follows it.
  EXPECT_TRUE(seen.status->text.starts_with("Uloženo do cloudu jako verze ")) << seen.status->text;
  // No folder is given, so this lists the project's top level, where exactly one design must now
  // be.
  auto listing = program.cloud->list_folder(services::testing::kJana, FolderRef{project, std::nullopt});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->second.size(), 1u);
  EXPECT_EQ(listing->second[0].name, "Kryt");
  ASSERT_TRUE(listing->second[0].latest);
  // Downloading the latest version and comparing its bytes with the mirror file proves that the
  // content arrived, not just an entry with the right name.
  const auto bytes = program.cloud->download_version(services::testing::kJana, listing->second[0].id,
                                                     *listing->second[0].latest);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, testing::read_bytes(file));
}

} // namespace
} // namespace kovra::app
