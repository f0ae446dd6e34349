// Frame logic through the fake frame driver: consumed shortcuts, the latched close request,
// repaint requests, and the App's frame with its shortcuts, status and screenshot mode.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::FrameContext;
using platform::Key;
using platform::Modifiers;
using platform::Shortcut;
using ::testing::HasSubstr;

const Modifiers kCtrl{false, true, false, false, true};

// Two handlers in frame order that both want Ctrl+Z, and a switch for confirming a close.
struct TwoHandlers final : platform::Application {
  int first = 0, second = 0;
  bool confirm_close = false;
  void update(FrameContext& f) override {
    ImGui::Begin("test");
    ImGui::TextUnformatted("Přepočet hotov");
    ImGui::End();
    const Shortcut undo{kCtrl, Key::Z};
    first += f.input->consume_shortcut(undo);
    second += f.input->consume_shortcut(undo);
    if (f.close->requested() && confirm_close)
      f.close->confirm();
  }
};

TEST(FakeDriver, ConsumedShortcutDoesNotReachTheSecondHandler) {
  FakeFrameDriver driver;
  TwoHandlers app;
  driver.press(Key::Z, kCtrl);
  driver.frame(app);
  EXPECT_EQ(app.first, 1);
  EXPECT_EQ(app.second, 0);
  ASSERT_EQ(driver.last_input().keys.size(), 1u);
  EXPECT_TRUE(driver.last_input().keys[0].consumed);
  // Two presses in one frame reach the first handler once and the second once.
  driver.press(Key::Z, kCtrl);
  driver.press(Key::Z, kCtrl);
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
  EXPECT_EQ(app.second, 1);
  // Events belong to their frame.
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
  EXPECT_EQ(app.second, 1);
  // Z without Ctrl is not the shortcut.
  driver.press(Key::Z);
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
}

TEST(FakeDriver, CloseRequestStaysLatchedUntilConfirmed) {
  FakeFrameDriver driver;
  TwoHandlers app;
  driver.request_close();
  for (int i = 0; i < 5; ++i)
    driver.frame(app);
  EXPECT_FALSE(driver.closed());
  EXPECT_TRUE(driver.close_latch().requested());
  driver.close_latch().cancel();
  app.confirm_close = true;
  driver.frame(app);
  EXPECT_FALSE(driver.closed()); // a cancelled request is gone
  driver.request_close();
  driver.frame(app);
  EXPECT_TRUE(driver.closed());
}

class AppFrame : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("kovra_app_frame_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  void SetUp() override { std::filesystem::remove_all(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::unique_ptr<App> make(StartupArgs args) {
    auto ctx = driver.creation_context();
    return std::make_unique<App>(ctx, std::move(args));
  }
};

TEST_F(AppFrame, FirstFrameReportsTheRecomputeAndConfirmsAClose) {
  ::testing::internal::CaptureStderr();
  auto app = make({});
  driver.frame(*app);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The fake has no GPU: one error line, and the App still works.
  EXPECT_THAT(log, HasSubstr("kovra_app::app: okno bezi bez GPU, 3D pohled se nebude kreslit"));
  EXPECT_EQ(log.find("bez GPU"), log.rfind("bez GPU"));
  EXPECT_EQ(app->status, (StatusLine{"Přepočet hotov", false}));
  EXPECT_EQ(app->ready_frame, 1u);
  driver.request_close();
  driver.frame(*app);
  EXPECT_TRUE(driver.closed());
}

TEST_F(AppFrame, ShortcutsRunTheirCommandsOnce) {
  auto app = make({});
  driver.frame(*app);
  driver.press(Key::J);
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"Kloub: zatím není k dispozici", true}));
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"joint"});
  // Ctrl+J is not the joint shortcut; Ctrl+Z is undo, which is not recorded.
  app->status.reset();
  driver.press(Key::J, kCtrl);
  driver.press(Key::Z, kCtrl);
  driver.frame(*app);
  EXPECT_FALSE(app->status);
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"joint"});
  EXPECT_FALSE(driver.last_input().keys[0].consumed);
  EXPECT_TRUE(driver.last_input().keys[1].consumed);
}

TEST_F(AppFrame, ScreenshotModeCapturesTwentyFramesAfterStartUpAndCloses) {
  StartupArgs args;
  args.screenshot = dir / "sub" / "shot.png";
  auto app = make(args);
  std::uint64_t captured_at = 0;
  while (!driver.closed() && driver.frames() < 100) {
    driver.frame(*app);
    if (driver.captures() == 1 && captured_at == 0)
      captured_at = app->frame_count;
    // Screenshot mode keeps frames coming on its own.
    EXPECT_LE(driver.repaint().deadline(), driver.time());
    driver.advance(1.0 / 60.0);
  }
  EXPECT_EQ(captured_at, *app->ready_frame + kScreenshotDelayFrames);
  EXPECT_EQ(driver.captures(), 1u);
  EXPECT_TRUE(driver.closed());
  EXPECT_EQ(app->frame_count, captured_at + 1); // closed in the next screenshot step
  std::ifstream in(*args.screenshot, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto image = platform::decode_image(bytes);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 1600);
  EXPECT_EQ(image->height, 900);
  EXPECT_EQ(image->rgba[0], 8);
  EXPECT_EQ(image->rgba[3], 255);
}

TEST_F(AppFrame, ScreenshotThatCannotBeWrittenStillCloses) {
  StartupArgs args;
  args.screenshot = dir / "shot";
  auto app = make(args);
  ::testing::internal::CaptureStderr();
  driver.run_until_closed(*app, 100);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(driver.closed());
  EXPECT_THAT(log, HasSubstr("snimek se nepodarilo ulozit " + args.screenshot->string() +
                             ": formát obrázku nelze určit: soubor nemá příponu"));
}

// A window layer whose capture never arrives.
struct NoCapture final : platform::Application {
  App& app;
  explicit NoCapture(App& a) : app(a) {}
  void update(FrameContext& f) override {
    app.update(f);
    f.capture.reset();
  }
  std::array<float, 4> clear_color() const override { return app.clear_color(); }
};

TEST_F(AppFrame, ScreenshotGivesUpAtFrame1201) {
  StartupArgs args;
  args.screenshot = dir / "never.png";
  auto app = make(args);
  NoCapture wrapper(*app);
  ::testing::internal::CaptureStderr();
  driver.run_until_closed(wrapper, 2000);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->frame_count, kScreenshotGiveUpFrame);
  EXPECT_THAT(log, HasSubstr("kovra_app::app: snimek nedorazil, koncim"));
  EXPECT_FALSE(std::filesystem::exists(*args.screenshot));
}

TEST_F(AppFrame, SettingsAreStoredOutsideScreenshotModeOnly) {
  platform::Storage storage(dir / "storage.txt");
  storage.set(kSettingsKey, "(reverse_zoom:true,iconpack:\"moje\")");
  {
    auto ctx = driver.creation_context(&storage);
    StartupArgs args;
    args.iconpack = "-";
    App app(ctx, args);
    EXPECT_TRUE(app.user_settings.reverse_zoom);
    EXPECT_EQ(app.user_settings.iconpack, "");
    app.save(storage);
    EXPECT_EQ(storage.get(kSettingsKey), settings_serialize(app.user_settings));
    EXPECT_TRUE(app.persist_ui_memory());
  }
  const std::string stored = *storage.get(kSettingsKey);
  auto ctx = driver.creation_context(&storage);
  StartupArgs shot;
  shot.screenshot = dir / "x.png";
  App app(ctx, shot);
  EXPECT_EQ(app.user_settings, Settings{});
  app.user_settings.snap_step = 5.0;
  app.save(storage);
  EXPECT_EQ(storage.get(kSettingsKey), stored);
  EXPECT_FALSE(app.persist_ui_memory());
}

} // namespace
} // namespace kovra::app

namespace kovra::app {
namespace {

TEST(JobProgress, Texts) {
  struct Case {
    JobProgressView view;
    const char* heading;
    const char* bar;
  };
  const Case cases[] = {
      {{"Kvádr", 0, 2, false, 0}, "Počítá se: Kvádr", "krok 1 z 2, 0 s"},
      {{"", 1, 2, false, 4}, "Přepočet...", "krok 2 z 2, 4 s"},
      {{"Pomalý", 2, 2, false, 31}, "Počítá se: Pomalý", "krok 2 z 2, 31 s"}, // never the total + 1
      {{"Pomalý", 1, 2, true, 5}, "Ruší se...", "krok 2 z 2, 5 s"},
      {{"", 0, 0, false, 0}, "Přepočet...", "krok 0 z 0, 0 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_progress_heading(c.view), c.heading);
    EXPECT_EQ(job_progress_bar_text(c.view), c.bar);
  }
}

TEST(JobProgress, ActivitySegmentSweepsOnceEveryOnePointFourThreeSeconds) {
  const double period = 1.0 / 0.7;
  struct Case {
    double time;
    float from, to;
  };
  const Case cases[] = {
      {0.0, 0.0f, 0.0f},             // entering: clamped to nothing
      {period * 0.5, 0.35f, 0.65f},  // the middle of the sweep
      {period * 0.1, 0.0f, 0.13f},   // partly in from the left
      {period * 0.99, 0.987f, 1.0f}, // leaving at the right
      {period * 3.5, 0.35f, 0.65f},  // periodic
  };
  for (const Case& c : cases) {
    const auto [from, to] = job_activity_segment(c.time);
    EXPECT_NEAR(from, c.from, 1e-3) << c.time;
    EXPECT_NEAR(to, c.to, 1e-3) << c.time;
  }
  const auto [a, b] = job_activity_segment(period * (1.0 - 1e-9));
  EXPECT_NEAR(b - a, 0.0f, 1e-3); // the last moment shows no segment
}

TEST_F(AppFrame, RunningRecomputeShowsTheJobWindowAndEscCancels) {
  auto app = make({});
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  doc::doc_insert_new_step(*app->document, "Pomalý", test::blank_sketch());
  ASSERT_TRUE(doc::doc_job_progress(*app->document)) << "the step waits at the gate";

  app->pending_actions.push_back(UiAction{"joint"});
  driver.frame(*app);
  const ImGuiWindow* job = ImGui::FindWindowByName("job_progress");
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Active);
  EXPECT_FLOAT_EQ(job->Pos.x, 800.0f - 170.0f);
  EXPECT_FLOAT_EQ(job->Pos.y, 900.0f - 96.0f);
  EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));
  EXPECT_TRUE(app->user_settings.recent_cmds.empty());   // the queued command was dropped
  EXPECT_LE(driver.repaint().deadline(), driver.time()); // frames keep coming while it runs
  // Shortcuts are not offered while the job runs.
  driver.press(Key::J);
  driver.advance(2.5);
  driver.frame(*app);
  EXPECT_EQ(app->recompute_started, 0.0);
  EXPECT_FALSE(driver.last_input().keys[0].consumed);

  driver.press(Key::Escape);
  driver.frame(*app);
  EXPECT_TRUE(driver.last_input().keys[0].consumed);
  for (int i = 0; i < 500 && doc::doc_job_progress(*app->document); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    driver.frame(*app);
  }
  ASSERT_FALSE(doc::doc_job_progress(*app->document));
  driver.frame(*app);
  EXPECT_FALSE(ImGui::FindWindowByName("job_progress")->Active);
  EXPECT_FALSE(app->recompute_started);
  EXPECT_NE(app->status->text.find("Pomalý"), std::string::npos) << app->status->text;
}

} // namespace
} // namespace kovra::app
