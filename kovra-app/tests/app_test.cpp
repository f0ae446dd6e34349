// The App through the fake frame driver: the order of its creation, the order of one frame,
// start-up loading with the splash, the panels' rectangles, the recompute frame, opening at
// start-up, and screenshot mode.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/files/account/services.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/test_assets.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::FrameContext;
using platform::Key;
using platform::Modifiers;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::kCtrl;

class AppFrame : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_app_frame_" + std::to_string(::getpid()) + "_" +
                               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // No assets unless a test makes them: no icons, no splash image.
    test::clear_test_assets();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::unique_ptr<App> make(StartupArgs args) {
    auto ctx = driver.creation_context();
    return std::make_unique<App>(ctx, std::move(args));
  }
  // Runs frames until start-up has ended.
  void start(App& app) {
    for (int i = 0; i < 100 && !app.startup_finished(); ++i)
      driver.frame(app);
    ASSERT_TRUE(app.startup_finished());
  }
  // An icon pack of `count` small images.
  void make_icon_pack(std::string_view name, int count) {
    const auto folder = test::test_assets() / "iconpacks" / std::string(name);
    std::filesystem::create_directories(folder);
    const platform::Image icon{4, 4, std::vector<std::uint8_t>(64, 180)};
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(platform::write_image_file(folder / fmt::format("cmd_{:02}.png", i), icon));
  }
};

TEST_F(AppFrame, CreationRunsInItsOrder) {
  ::testing::internal::CaptureStderr();
  auto app = make({});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(app->creation_steps,
              ElementsAre("look", "gpu", "settings", "iconpack_override", "commands", "document", "caches",
                          "view", "icon_listing", "splash", "workspace", "web", "cloud", "refresh"));
  // The fake has no GPU: one error line, and the App still works.
  EXPECT_THAT(log, HasSubstr("kovra_app::app: okno bezi bez GPU, 3D pohled se nebude kreslit"));
  EXPECT_EQ(log.find("bez GPU"), log.rfind("bez GPU"));
  // The light theme with its three changed values.
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_EQ(style.ItemSpacing.x, 6.0f);
  EXPECT_EQ(style.ItemSpacing.y, 4.0f);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].x * 255.0f, 250.0f);
  EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_TextSelectedBg].y * 255.0f, 220.0f);
  // A normal start: a new empty document on the real evaluator, the new tab's camera, the
  // splash, one web-services bundle and a workspace with storage.
  ASSERT_NE(app->real_document(), nullptr);
  EXPECT_TRUE(app->real_document()->recipe.steps.empty());
  EXPECT_NEAR(app->view.camera.yaw, -55.0f * 3.14159265f / 180.0f, 1e-6);
  EXPECT_NEAR(app->view.camera.pitch, 28.0f * 3.14159265f / 180.0f, 1e-6);
  EXPECT_EQ(app->view.camera.distance, 250.0f);
  EXPECT_NEAR(app->view.camera.fov, 30.0f * 3.14159265f / 180.0f, 1e-6);
  ASSERT_TRUE(app->splash);
  EXPECT_EQ(app->splash->text, "Spouštění");
  EXPECT_EQ(app->splash->progress, 0.0f);
  ASSERT_TRUE(app->files.web.services);
  EXPECT_TRUE(app->files.web.services->account_service && app->files.web.services->update_service &&
              app->files.web.services->cloud_service);
  EXPECT_EQ(app->files.web.services, process_web_services()); // one bundle per process
  // The start-up check of a stored sign-in runs until it answers.
  EXPECT_TRUE(app->files.web.signing_in);
  EXPECT_TRUE(app->files.web.account_replies);
  EXPECT_FALSE(app->files.web.account);
  EXPECT_TRUE(app->files.workspace.with_storage);
  EXPECT_TRUE(app->recompute_wake);
  EXPECT_FALSE(app->automation);
  EXPECT_EQ(app->ready_frame, 0u);
}

TEST_F(AppFrame, DemoWordsChooseTheDocumentAndTheIconPackOverrideEmptiesTheListing) {
  make_icon_pack("kovra", 3);
  struct Case {
    const char* word;
    bool demo_document;
  };
  for (const Case& c :
       {Case{"rez", true}, Case{"vyber", true}, Case{"osa", true}, Case{"model-dira", false}}) {
    StartupArgs args;
    args.demo = *demo_mode_from_word(c.word);
    args.stl = dir / "missing.stl";
    auto app = make(args);
    EXPECT_EQ(app->mock_document() != nullptr, c.demo_document) << c.word;
    EXPECT_EQ(app->real_document() == nullptr, c.demo_document) << c.word;
    EXPECT_EQ(std::get<LoadingIcons>(app->startup_stage).loader.files.size(), 3u) << c.word;
  }
  StartupArgs none;
  none.iconpack = "-";
  auto app = make(none);
  EXPECT_EQ(app->user_settings.iconpack, "");
  EXPECT_TRUE(std::get<LoadingIcons>(app->startup_stage).loader.files.empty());
}

TEST_F(AppFrame, IconPackLoadsTwelvePerFrameUnderTheSplash) {
  make_icon_pack("kovra", 30);
  auto app = make({});
  struct Expect {
    float progress;
    const char* caption;
  };
  const Expect frames[] = {{0.8f * 12 / 30, "Načítání ikon (40 %)"},
                           {0.8f * 24 / 30, "Načítání ikon (80 %)"},
                           {0.85f, "Otevírání dokumentu"}};
  for (const Expect& e : frames) {
    driver.frame(*app);
    ASSERT_TRUE(app->splash);
    EXPECT_FLOAT_EQ(app->splash->progress, e.progress);
    EXPECT_EQ(app->splash->text, e.caption);
    // A splash frame draws nothing but the splash and asks for the next frame at once.
    EXPECT_THAT(app->frame_steps, ElementsAre("startup", "splash", "screenshot"));
    EXPECT_LE(driver.repaint().deadline(), driver.time());
    driver.advance(1.0 / 60.0);
  }
  EXPECT_EQ(driver.textures().created(), 30u);
  const auto pack = icon_pack_from_memory(app->gui);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->textures.size(), 30u);
  EXPECT_TRUE(pack->find("cmd_07"));
  EXPECT_FALSE(app->startup_finished());
  driver.frame(*app); // the fourth frame opens the document and is the first normal frame
  EXPECT_FALSE(app->splash);
  EXPECT_EQ(app->ready_frame, 4u);
  EXPECT_EQ(app->frame_steps.back(), "screenshot");
  EXPECT_EQ(app->frame_steps[1], "recompute_intake");
  // The empty document's first recompute ran in its creation: no job, nothing to report.
  EXPECT_FALSE(app->status);
  EXPECT_TRUE(std::holds_alternative<StartupDone>(app->startup_stage));
}

TEST_F(AppFrame, EmptyIconListFinishesInTheFirstFrame) {
  auto app = make({});
  driver.frame(*app);
  ASSERT_TRUE(app->splash);
  EXPECT_EQ(app->splash->text, "Otevírání dokumentu");
  EXPECT_FLOAT_EQ(app->splash->progress, 0.85f);
  driver.frame(*app);
  EXPECT_EQ(app->ready_frame, 2u);
  EXPECT_FALSE(app->splash);
  EXPECT_FALSE(app->automation);
}

TEST_F(AppFrame, SplashRunHoldsAtTheFirstBatchAtOrAboveHalf) {
  make_icon_pack("kovra", 30);
  StartupArgs args;
  args.demo = *demo_mode_from_word("splash");
  args.screenshot = dir / "splash.png";
  auto app = make(args);
  std::uint64_t captured_at = 0;
  for (int i = 0; i < 60 && !driver.closed(); ++i) {
    driver.frame(*app);
    if (driver.captures() == 1 && captured_at == 0)
      captured_at = app->frame_count;
  }
  ASSERT_TRUE(app->splash);
  EXPECT_EQ(app->splash->text, "Načítání ikon (80 %)");
  EXPECT_EQ(driver.textures().created(), 24u);
  EXPECT_FALSE(app->startup_finished());
  // Start-up never ends there, so the capture counts from the first frame.
  EXPECT_EQ(captured_at, kScreenshotDelayFrames);
  EXPECT_TRUE(driver.closed());
}

TEST_F(AppFrame, NormalFrameRunsItsStepsInOrder) {
  auto app = make({});
  start(*app);
  driver.frame(*app);
  EXPECT_THAT(app->frame_steps, ElementsAre("startup", "recompute_intake", "appbar", "toolbar", "timeline",
                                            "rename_dialog", "central_panel", "selection_filter", "workspace",
                                            "quick_box", "shortcuts", "actions", "screenshot"));
  app->show_data_panel = true;
  driver.frame(*app);
  EXPECT_THAT(app->frame_steps, ElementsAre("startup", "recompute_intake", "appbar", "data_panel", "toolbar",
                                            "timeline", "rename_dialog", "central_panel", "selection_filter",
                                            "workspace", "quick_box", "shortcuts", "actions", "screenshot"));
}

TEST_F(AppFrame, PanelsTakeTheirRectanglesInTableOrder) {
  const PanelLayout plain = panel_layout(1600, 900, false, 25);
  EXPECT_EQ(plain.appbar, (PanelRect{0, 0, 1600, 34}));
  EXPECT_FALSE(plain.data_panel);
  EXPECT_EQ(plain.toolbar, (PanelRect{0, 34, 1600, 25}));
  EXPECT_EQ(plain.timeline, (PanelRect{0, 858, 1600, 42}));
  EXPECT_EQ(plain.central, (PanelRect{0, 59, 1600, 799}));
  const PanelLayout data = panel_layout(1600, 900, true, 25);
  EXPECT_EQ(data.appbar, (PanelRect{0, 0, 1600, 34})); // keeps the whole width
  EXPECT_EQ(data.data_panel, (PanelRect{0, 34, 290, 866}));
  EXPECT_EQ(data.toolbar, (PanelRect{290, 34, 1310, 25}));
  EXPECT_EQ(data.timeline, (PanelRect{290, 858, 1310, 42}));
  EXPECT_EQ(data.central, (PanelRect{290, 59, 1310, 799}));
  EXPECT_EQ(panel_layout(1600, 900, false, 3).toolbar.h, kToolbarMinHeight);

  // The windows of a real frame sit where the layout puts them.
  auto app = make({});
  start(*app);
  driver.frame(*app);
  for (const auto& [name, rect] :
       {std::pair{"appbar", app->layout.appbar}, std::pair{"toolbar", app->layout.toolbar},
        std::pair{"timeline", app->layout.timeline}, std::pair{"central", app->layout.central}}) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->Pos.x, rect.x) << name;
    EXPECT_EQ(w->Pos.y, rect.y) << name;
    EXPECT_EQ(w->Size.x, rect.w) << name;
    EXPECT_EQ(w->Size.y, rect.h) << name;
  }
  EXPECT_GE(app->layout.toolbar.h, kToolbarMinHeight);
  // A command that shows the data panel narrows the bars from the next frame on.
  app->show_data_panel = true;
  driver.frame(*app);
  EXPECT_EQ(ImGui::FindWindowByName("toolbar")->Pos.x, kDataPanelWidth);
  EXPECT_EQ(ImGui::FindWindowByName("appbar")->Size.x, 1600.0f);
}

TEST_F(AppFrame, ShortcutsRunTheirCommandsOnce) {
  auto app = make({});
  start(*app);
  driver.press(Key::J);
  driver.frame(*app);
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->tool->title(), "Kloub");
  EXPECT_EQ(app->status, std::nullopt);
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"joint"});
  // Ctrl+J is not the joint shortcut; Ctrl+Z is undo, which is not recorded.
  app->status.reset();
  driver.press(Key::J, kCtrl);
  driver.press(Key::Z, kCtrl);
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"Zpět: není co vrátit", true}));
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"joint"});
  EXPECT_FALSE(driver.last_input().keys[0].consumed);
  EXPECT_TRUE(driver.last_input().keys[1].consumed);
  // A close request is answered by the workspace windows.
  driver.request_close();
  driver.frame(*app);
  EXPECT_TRUE(driver.closed());
}

TEST_F(AppFrame, OpenFailureIsReportedAfterTheSplashAndTheDeepLinkStillReachesTheCloudPanel) {
  StartupArgs args;
  args.open = {dir / "chybi.kovra"};
  args.deep_link = DeepLink{"abc123", 4};
  auto app = make(args);
  // The start-up sign-in check is still on its way, as it is over a real network: its answer
  // would speak of the link instead.
  auto [check_tx, check_rx] = WebReplyChannel::make();
  app->files.web.account_replies.emplace(std::move(check_rx));
  driver.frame(*app);
  EXPECT_FALSE(app->status); // nothing is opened while icons load
  driver.frame(*app);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, HasSubstr("Otevřít " + args.open->string() + ": Chyba souboru: "));
  EXPECT_EQ(app->files.web.pending_link, (DeepLink{"abc123", 4}));
  EXPECT_FALSE(app->startup.deep_link);
  ASSERT_NE(app->real_document(), nullptr); // the App keeps its document
}

TEST_F(AppFrame, ViewDemoStartActions) {
  const auto stl = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  StartupArgs select;
  select.demo = *demo_mode_from_word("vyber");
  select.stl = stl;
  auto app = make(select);
  start(*app);
  EXPECT_TRUE(app->automation);
  ASSERT_EQ(app->selection.size(), 1u);
  EXPECT_EQ(app->selection[0].kind, 0);
  EXPECT_EQ(app->selection[0].id, 1u);
  EXPECT_EQ(app->hover.kind, 0);
  EXPECT_NE(app->hover.index, app->selection[0].index);
  EXPECT_EQ(app->caches.bodies->size(), 3u);
  EXPECT_EQ(app->caches.steps->size(), 8u);

  StartupArgs axis;
  axis.demo = *demo_mode_from_word("osa");
  axis.stl = stl;
  app = make(axis);
  start(*app);
  EXPECT_EQ(app->mock_document()->marker, 4u);
  EXPECT_EQ(app->caches.bodies->size(), 2u); // the mesh body's entry lies beyond the marker
  EXPECT_FALSE(app->status);
  // Undo and redo have no history on the demo document.
  app->panel_actions.push_back(RunCommand{"undo"});
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"Atrapa dokumentu nemá historii", true}));
}

TEST_F(AppFrame, SectionAndPreferencesStartActions) {
  StartupArgs section;
  section.demo = *demo_mode_from_word("rez");
  section.stl = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  auto app = make(section);
  start(*app);
  ASSERT_TRUE(app->mock_document());
  // The XZ plane at offset 0, hatched, with the half towards the start camera taken away.
  const SectionView cut{doc::SectionXz{}, 0.0f, true, true, true};
  EXPECT_EQ(app->section, cut);
  driver.frame(*app);
  EXPECT_EQ(app->section, cut);
  EXPECT_TRUE(app->scene.section_cap) << "the cut is built";

  StartupArgs prefs;
  prefs.demo = *demo_mode_from_word("predvolby");
  app = make(prefs);
  start(*app);
  ASSERT_NE(app->real_document(), nullptr);
  EXPECT_FALSE(app->real_document()->recipe.steps.empty()) << "the demo model";
  EXPECT_TRUE(app->show_preferences);
}

TEST_F(AppFrame, RecomputeFrameShowsOnlyTheJobWindowAndDropsActions) {
  auto app = make({});
  start(*app);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app); // its first normal frame gives the document the wake-up hook
  ASSERT_TRUE(app->real_document()->recompute_hook);
  doc::doc_insert_new_step(*app->real_document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(doc::doc_job_progress(*app->real_document())) << "the step waits at the gate";

  app->panel_actions.push_back(RunCommand{"joint"});
  app->quick_box = ui::QuickBox{"vys"};
  driver.frame(*app);
  EXPECT_THAT(app->frame_steps, ElementsAre("startup", "recompute_intake", "appbar", "toolbar", "timeline",
                                            "rename_dialog", "central_panel", "job_progress", "screenshot"));
  const ImGuiWindow* job = ImGui::FindWindowByName("job_progress");
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Active);
  const PanelRect& c = app->layout.central;
  EXPECT_FLOAT_EQ(job->Pos.x, c.x + c.w / 2 - 170.0f);
  EXPECT_FLOAT_EQ(job->Pos.y, c.y + c.h - 96.0f);
  EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));
  EXPECT_TRUE(app->user_settings.recent_cmds.empty());   // the queued command was dropped
  EXPECT_LE(driver.repaint().deadline(), driver.time()); // frames keep coming while it runs
  // Shortcuts are not offered while the job runs; the quick box keeps its query.
  driver.press(Key::J);
  driver.advance(2.5);
  driver.frame(*app);
  EXPECT_EQ(app->recompute_started, 0.0);
  EXPECT_FALSE(driver.last_input().keys[0].consumed);
  EXPECT_EQ(app->quick_box->query, "vys");

  driver.press(Key::Escape);
  driver.frame(*app);
  EXPECT_TRUE(driver.last_input().keys[0].consumed);
  ASSERT_TRUE(kovra::test::step_until([&] { return !doc::doc_job_progress(*app->real_document()); },
                                      [&] { driver.frame(*app); }));
  driver.frame(*app);
  EXPECT_FALSE(ImGui::FindWindowByName("job_progress")->Active);
  EXPECT_FALSE(app->recompute_started);
  EXPECT_EQ(app->status, (StatusLine{"Přepočet hotov", false}));
  EXPECT_EQ(doc::doc_step_status(*app->real_document(), 1).text, "Přepočet zrušen");
  // The same command after the result arrived runs.
  app->panel_actions.push_back(RunCommand{"joint"});
  driver.frame(*app);
  EXPECT_EQ(app->user_settings.recent_cmds, std::vector<std::string>{"joint"});
}

// A document that arrives with its first recompute still running (as an opened design does) in
// an App that wants no wake-up hook (a screenshot run): the frames go on without waiting for the
// job, and the hook is removed only in the first frame after its result was taken.
TEST_F(AppFrame, TheHookChangesOnlyInAFrameWithoutARunningJob) {
  StartupArgs args;
  args.screenshot = dir / "never-written.png";
  auto app = make(args);
  start(*app);
  ASSERT_FALSE(app->recompute_wake);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true;
  auto d = doc::doc_new(std::make_unique<test::GateEvaluator>(gate));
  doc::doc_set_recompute_hook(*d, std::make_shared<const doc::RecomputeHook>([] {}));
  gate->open = false;
  doc::doc_insert_new_step(*d, "Pomalý", test::blank_sketch());
  ASSERT_TRUE(doc::doc_job_progress(*d));
  app->set_document(std::move(d));
  // The gate holds the job for as long as the test keeps it closed: a frame that waited for the
  // job would not return (and a timed wait would find it still running); these frames return
  // with the job still running and the hook still set.
  for (int i = 0; i < 3; ++i) {
    driver.frame(*app);
    EXPECT_TRUE(app->real_document()->recompute_hook);
    EXPECT_TRUE(app->recompute_running());
  }
  EXPECT_FALSE(gate->open);
  gate->open = true;
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  EXPECT_EQ(app->status, (StatusLine{"Přepočet hotov", false}));
  driver.frame(*app);
  EXPECT_FALSE(app->real_document()->recompute_hook);
}

// A box step on the real evaluator, computed in the background and taken by the frame: the view
// caches list its body with the box's extent and the view is asked to fit.
TEST_F(AppFrame, BoxStepReachesTheViewCaches) {
  auto app = make({});
  start(*app);
  driver.frame(*app);
  ASSERT_TRUE(app->real_document()->recompute_hook);
  doc::Primitive box;
  box.shape = doc::PrimBox{"40 mm", "2 cm", "10"};
  box.plane = doc::OriginPlane::xy;
  box.offset = {"0", "0", "0"};
  const doc::StepId id = doc::doc_insert_new_step(*app->real_document(), "Kvádr", box);
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  refresh_doc_caches_and_fit(*app); // as the step's commit does once its recompute is in
  ASSERT_EQ(app->caches.bodies->size(), 1u);
  const BodyView& v = app->caches.bodies->front();
  EXPECT_EQ(v.id, id << 16);
  EXPECT_EQ(v.visible, 1);
  EXPECT_EQ(v.mesh, 0);
  float hi[3] = {-1e9f, -1e9f, -1e9f}, lo[3] = {1e9f, 1e9f, 1e9f};
  for (const Vec3f& p : v.positions)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  EXPECT_NEAR(hi[0] - lo[0], 40.0f, 1e-4);
  EXPECT_NEAR(hi[1] - lo[1], 20.0f, 1e-4);
  EXPECT_NEAR(hi[2] - lo[2], 10.0f, 1e-4);
  EXPECT_EQ(v.edges.size(), 12u);
  // The first bodies raise the fit request; the central panel carries it out in the frame that
  // took in the recompute, or it is still pending when the recompute ended between frames.
  EXPECT_TRUE(app->view.fit_request || app->view.camera != new_tab_state().camera);
  ASSERT_EQ(app->caches.steps->size(), 1u);
  EXPECT_EQ(app->caches.steps->front().name, "Kvádr");
  EXPECT_EQ(app->caches.steps->front().kind, "primitive");
}

TEST_F(AppFrame, QueuedRenameIsPerformedAfterThePanelsAndRefusedByTheDemoDocument) {
  auto app = make({});
  start(*app);
  const doc::StepId id = doc::doc_insert_new_step(*app->real_document(), "Náčrt1", test::blank_sketch());
  app->panel_actions.push_back(RenameStep{"Půdorys", 0});
  driver.frame(*app);
  EXPECT_EQ(doc::recipe_step_by_id(*app->real_document(), id)->name, "Půdorys");
  EXPECT_EQ(app->caches.steps->front().name, "Půdorys");
  // The open dialog keeps its request from frame to frame until it is confirmed or cancelled.
  app->step_rename = StepRename{0, "Bok"};
  driver.frame(*app);
  ASSERT_TRUE(app->step_rename.buffer);
  EXPECT_EQ(*app->step_rename.buffer, "Bok");
  ASSERT_NE(ImGui::FindWindowByName("Přejmenovat###rename_step"), nullptr);

  app->set_mock_document(build_mock_document(dir / "missing.stl"));
  app->panel_actions.push_back(RenameStep{"X", 0});
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"Atrapa dokumentu: kroky nejdou měnit", true}));
}

TEST_F(AppFrame, RenameDialogKeysAndButtons) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    const char* click; // a button of the dialog, or none
    const char* step_name_after;
  };
  for (const Case& c : {
           Case{"Enter", {Key::Enter}, nullptr, "Bok"},
           Case{"Escape", {Key::Escape}, nullptr, "Náčrt1"},
           Case{"Enter and Escape in one frame", {Key::Enter, Key::Escape}, nullptr, "Bok"},
           Case{"Escape and Enter in one frame", {Key::Escape, Key::Enter}, nullptr, "Bok"},
           Case{"the OK button", {}, "OK", "Bok"},
           Case{"the cancel button", {}, "Zrušit", "Náčrt1"},
       }) {
    auto app = make({});
    start(*app);
    const doc::StepId id = doc::doc_insert_new_step(*app->real_document(), "Náčrt1", test::blank_sketch());
    app->step_rename = StepRename{0, "Bok"};
    driver.frame(*app);
    driver.frame(*app);
    if (c.click) {
      const auto button = test::find_text(c.click);
      ASSERT_TRUE(button) << c.name << "\n" << test::all_drawn_text();
      test::click_at(driver, *app, button->rect.centre(), 1);
    } else {
      for (const Key k : c.keys)
        driver.press(k);
      driver.frame(*app);
    }
    driver.frame(*app);
    EXPECT_FALSE(app->step_rename.buffer) << c.name;
    EXPECT_EQ(doc::recipe_step_by_id(*app->real_document(), id)->name, c.step_name_after) << c.name;
  }
}

TEST_F(AppFrame, ScreenshotModeCapturesTwentyFramesAfterStartUpAndCloses) {
  StartupArgs args;
  args.screenshot = dir / "sub" / "deeper" / "shot.png"; // the missing folders are made
  auto app = make(args);
  EXPECT_FALSE(app->files.workspace.with_storage);
  EXPECT_FALSE(app->recompute_wake);
  std::uint64_t captured_at = 0;
  ::testing::internal::CaptureStderr();
  while (!driver.closed() && driver.frames() < 100) {
    driver.frame(*app);
    if (driver.captures() == 1 && captured_at == 0)
      captured_at = app->frame_count;
    // Screenshot mode keeps frames coming on its own.
    EXPECT_LE(driver.repaint().deadline(), driver.time());
    driver.advance(1.0 / 60.0);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app->automation);
  EXPECT_EQ(app->ready_frame, 2u);
  EXPECT_EQ(captured_at, app->ready_frame + kScreenshotDelayFrames);
  EXPECT_EQ(driver.captures(), 1u);
  EXPECT_TRUE(driver.closed());
  EXPECT_EQ(app->frame_count, captured_at + 1); // closed in the next screenshot step
  EXPECT_THAT(log, HasSubstr("kovra_app::app: snimek ulozen: " + args.screenshot->string()));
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
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  std::filesystem::create_directories(dir / "a_folder.png");
  const Case cases[] = {
      {dir / "shot", ": formát obrázku nelze určit: soubor nemá příponu"},
      {dir / "a_folder.png", ": "}, // a path naming a folder
  };
  for (const Case& c : cases) {
    FakeFrameDriver d;
    StartupArgs args;
    args.screenshot = c.path;
    auto ctx = d.creation_context();
    App app(ctx, args);
    ::testing::internal::CaptureStderr();
    d.run_until_closed(app, 100);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(d.closed()) << c.path;
    const std::string line = "kovra_app::app: snimek se nepodarilo ulozit " + c.path.string() + c.reason;
    EXPECT_THAT(log, HasSubstr(line));
    EXPECT_EQ(log.find("snimek se nepodarilo"), log.rfind("snimek se nepodarilo")); // one line
  }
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
