// The document tabs on real documents and real files: opening into an untouched design or a new
// tab, files already open, files that cannot be read, model files imported, closing with the
// right neighbour activated, the save counter and the unsaved mark, save all waiting for the save
// dialog, the actions that wait for saved work, and a user's round through the fake frame driver.

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/support/test_assets.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using platform::Key;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::kCtrl;

using test::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k)
    out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A binary STL of an axis-aligned cube with its corner at the origin, faces outward.
std::string cube_stl(float edge) {
  const float e = edge;
  const float p[8][3] = {{0, 0, 0}, {e, 0, 0}, {e, e, 0}, {0, e, 0},
                         {0, 0, e}, {e, 0, e}, {e, e, e}, {0, e, e}};
  const int tris[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                           {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::string out(80, '\0');
  put_le32(out, 12);
  for (const auto& t : tris) {
    const float values[12] = {0,          0,          0,          p[t[0]][0], p[t[0]][1], p[t[0]][2],
                              p[t[1]][0], p[t[1]][1], p[t[1]][2], p[t[2]][0], p[t[2]][1], p[t[2]][2]};
    for (float v : values)
      put_le32(out, std::bit_cast<std::uint32_t>(v));
    out.append(2, '\0');
  }
  return out;
}

class Tabs : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  TempDir dir;

  void SetUp() override {
    test::clear_test_assets();
    app = test::make_app(driver);
    test::start(driver, *app);
    // A workspace folder of its own: the recent list starts empty whatever other Apps wrote.
    release_session(app->files.workspace);
    app->files.workspace = start_session_in(dir.path / "data");
    sync_saved_state(*app);
  }
  void TearDown() override { release_session(app->files.workspace); }

  Workspace& workspace() { return app->files.workspace; }
  std::size_t active() { return workspace().active_tab; }

  // A design file holding one cube of that edge, saved once by an App of its own.
  fs::path design(const std::string& name, double edge) {
    FakeFrameDriver other_driver;
    auto other = test::make_app(other_driver);
    test::add_step_and_wait(*other, "Kvádr", test::cube_step(edge, 0));
    const fs::path path = dir.path / name;
    EXPECT_TRUE(save_active_document_to(*other, path));
    return path;
  }

  void add_cube(double edge, double x = 0) {
    test::add_step_and_wait(*app, "Kvádr", test::cube_step(edge, x));
  }

  // Fills the open save dialog and confirms it with Enter in its name field.
  void confirm_save_dialog(const fs::path& folder, const std::string& name) {
    ASSERT_TRUE(app->files.save_dialog);
    app->files.save_dialog->folder = folder;
    app->files.save_dialog->name = name;
    test::run_frames(driver, *app, 3);
    driver.press(platform::Key::Enter);
    test::run_frames(driver, *app, 2);
  }

  double volume() {
    test::wait_and_refresh(*app);
    return app->real_document() ? test::total_volume(*app->real_document()) : -1.0;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tab_count(*app); ++i)
      out.push_back(tab_document_name(*app, i));
    return out;
  }
};

TEST_F(Tabs, OpenReusesAnUntouchedDesignAndOpensANewTabOtherwise) {
  const fs::path a = design("a.kovra", 10), b = design("b.kovra", 20);
  const std::uint64_t first_id = workspace().tab_infos[0].tab_id;

  open_in_tab(*app, a);
  EXPECT_THAT(names(), ElementsAre("a"));
  EXPECT_EQ(workspace().tab_infos[0].tab_id, first_id);
  EXPECT_FALSE(tab_unsaved(*app, 0));
  EXPECT_NEAR(volume(), 1000.0, 1e-6);

  open_in_tab(*app, b);
  EXPECT_THAT(names(), ElementsAre("a", "b"));
  EXPECT_EQ(active(), 1u);
  // Saved once by the App that made it.
  EXPECT_EQ(tab_label(*app, 1), "b v1");
  EXPECT_NEAR(volume(), 8000.0, 1e-6);
  EXPECT_THAT(workspace().recent, ElementsAre(b, a));

  // Another spelling of an open file, and a link to it, only bring its tab back.
  const fs::path link = dir.path / "odkaz.kovra";
  fs::create_symlink(a, link);
  for (const fs::path& again : {dir.path / "." / "a.kovra", link}) {
    park_active_tab(*app, 1);
    open_in_tab(*app, again);
    EXPECT_THAT(names(), ElementsAre("a", "b"));
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(app->status, (StatusLine{again.string() + " už je otevřený", false}));
    EXPECT_NEAR(volume(), 1000.0, 1e-6);
  }
  EXPECT_THAT(workspace().recent, ElementsAre(b, a));
}

TEST_F(Tabs, TheStartUpFileTakesTheUntitledTab) {
  StartupArgs args;
  args.open = design("b.kovra", 20);
  FakeFrameDriver d;
  auto ctx = d.creation_context();
  App started(ctx, std::move(args));
  test::start(d, started);
  EXPECT_EQ(tab_count(started), 1u);
  EXPECT_EQ(tab_document_name(started, 0), "b");
  EXPECT_EQ(started.files.workspace.active_tab, 0u);
  EXPECT_FALSE(any_tab_unsaved(started));
}

// The browser's root row names the document of the active tab, whichever tab that is (the tab
// opened for the file took untitled number 2).
TEST_F(Tabs, TheBrowserRootRowFollowsTheActiveTab) {
  const fs::path a = design("a.kovra", 10);
  add_cube(5);
  open_in_tab(*app, a);
  new_design_tab(*app);
  const auto root_name = [&] {
    const std::vector<ui::ComponentTarget> targets = ui::component_targets(*app);
    return targets.empty() ? std::string("(zadny)") : targets.front().name;
  };
  const struct {
    std::size_t tab;
    std::string root;
  } rows[] = {{0, "Bez názvu"}, {1, "a"}, {2, "Bez názvu 3"}, {1, "a"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.root);
    park_active_tab(*app, row.tab);
    EXPECT_EQ(root_name(), row.root);
    EXPECT_FALSE(ui::component_targets(*app).front().comp.has_value());
  }
}

TEST_F(Tabs, ATabWithStepsOrAFileIsNotReused) {
  const fs::path a = design("a.kovra", 10);
  add_cube(5);
  open_in_tab(*app, a);
  EXPECT_THAT(names(), ElementsAre("Bez názvu", "a"));
  EXPECT_TRUE(tab_unsaved(*app, 0));
  park_active_tab(*app, 0);
  EXPECT_NEAR(volume(), 125.0, 1e-6);
}

TEST_F(Tabs, AFileThatCannotBeOpenedOpensNoTabAndChangesNothing) {
  const fs::path good = design("dobry.kovra", 10);
  const std::string bytes = read_file(good);
  const fs::path truncated = dir.path / "useknuty.kovra";
  write_file(truncated, std::string_view(bytes).substr(0, bytes.size() / 2));
  const fs::path text = dir.path / "text.kovra";
  write_file(text, "tohle není návrh");
  const fs::path folder = dir.path / "slozka.kovra";
  fs::create_directory(folder);
  const fs::path locked = dir.path / "zamceny.kovra";
  write_file(locked, bytes);
  fs::permissions(locked, fs::perms::none);
  const bool root = ::geteuid() == 0; // reads every file regardless of its permissions

  add_cube(5);
  for (const fs::path& bad : {truncated, text, folder, locked, dir.path / "chybi.kovra"}) {
    if (bad == locked && root)
      continue;
    const std::string before = fs::is_regular_file(bad) ? read_file(bad) : std::string();
    open_in_tab(*app, bad);
    EXPECT_THAT(names(), ElementsAre("Bez názvu")) << bad;
    ASSERT_TRUE(app->status) << bad;
    EXPECT_TRUE(app->status->warning) << bad;
    EXPECT_THAT(app->status->text, StartsWith("Otevřít " + bad.string() + ": ")) << bad;
    EXPECT_EQ(app->real_document()->recipe.steps.size(), 1u) << bad;
    EXPECT_FALSE(app->document_path) << bad;
    if (fs::is_regular_file(bad) && bad != locked) {
      EXPECT_EQ(read_file(bad), before) << bad;
    }
  }
  EXPECT_NEAR(volume(), 125.0, 1e-6);
  // The failed tab's untitled number is given back.
  new_design_tab(*app);
  EXPECT_THAT(names(), ElementsAre("Bez názvu", "Bez názvu 2"));

  // An untouched design that fails to open keeps its state and shows the error.
  remove_tab(*app, 0);
  open_in_tab(*app, truncated);
  EXPECT_THAT(names(), ElementsAre("Bez názvu 2"));
  EXPECT_THAT(app->status->text, StartsWith("Otevřít " + truncated.string() + ": "));
  EXPECT_TRUE(app->real_document()->recipe.steps.empty());
}

TEST_F(Tabs, AnImportedModelNamesItsTabAndIsUnsaved) {
  const fs::path stl = dir.path / "Kostka.stl";
  write_file(stl, cube_stl(10));
  open_in_tab(*app, stl);
  EXPECT_THAT(names(), ElementsAre("Kostka"));
  EXPECT_FALSE(tab_path(*app, 0));
  EXPECT_TRUE(tab_unsaved(*app, 0));
  EXPECT_EQ(tab_label(*app, 0), "Kostka");
  EXPECT_THAT(app->source_files, ElementsAre(stl));
  EXPECT_TRUE(workspace().recent.empty());
  EXPECT_NEAR(volume(), 1000.0, 1e-3);

  // The design now has a step: the next import gets a tab of its own.
  open_in_tab(*app, stl);
  EXPECT_THAT(names(), ElementsAre("Kostka", "Kostka"));
  EXPECT_EQ(active(), 1u);

  // A model file that cannot be read opens no tab.
  const fs::path missing = dir.path / "chybi.stl";
  open_in_tab(*app, missing);
  EXPECT_THAT(names(), ElementsAre("Kostka", "Kostka"));
  EXPECT_EQ(active(), 1u);
  EXPECT_TRUE(app->status && app->status->warning);
}

TEST_F(Tabs, ClosingActivatesTheRightNeighbourOrTheLeftAtTheEnd) {
  struct Case {
    std::size_t active, close;
    std::vector<std::string> left;
    std::string now_active;
  };
  const Case cases[] = {
      {1, 1, {"Bez názvu", "Bez názvu 3"}, "Bez názvu 3"},
      {2, 2, {"Bez názvu", "Bez názvu 2"}, "Bez názvu 2"},
      {2, 0, {"Bez názvu 2", "Bez názvu 3"}, "Bez názvu 3"},
      {0, 2, {"Bez názvu", "Bez názvu 2"}, "Bez názvu"},
      {0, 0, {"Bez názvu 2", "Bez názvu 3"}, "Bez názvu 2"},
  };
  for (const Case& c : cases) {
    FakeFrameDriver d;
    auto a = test::make_app(d);
    // The first frame takes the start-up tab's saved copies.
    test::start(d, *a);
    new_design_tab(*a);
    new_design_tab(*a);
    park_active_tab(*a, c.active);
    close_tab(*a, c.close);
    std::vector<std::string> left;
    for (std::size_t i = 0; i < tab_count(*a); ++i)
      left.push_back(tab_document_name(*a, i));
    EXPECT_EQ(left, c.left) << c.active << " " << c.close;
    EXPECT_EQ(tab_document_name(*a, a->files.workspace.active_tab), c.now_active)
        << c.active << " " << c.close;
    EXPECT_EQ(a->files.workspace.close_prompt_state, ClosePromptState{NoPrompt{}});
  }
}

TEST_F(Tabs, ClosingTheOnlyTabLeavesAFreshDesignWithANewId) {
  add_cube(10);
  ASSERT_TRUE(save_active_document_to(*app, dir.path / "jediny.kovra"));
  const std::uint64_t serial = tab_identity(*app);
  app->status = StatusLine{"zůstane", false};
  close_tab(*app, 0);
  EXPECT_THAT(names(), ElementsAre("Bez názvu"));
  EXPECT_EQ(workspace().tab_infos[0].tab_id, 2u);
  EXPECT_EQ(workspace().tab_infos[0].untitled_number, 1);
  EXPECT_FALSE(app->document_path);
  EXPECT_TRUE(app->real_document()->recipe.steps.empty());
  EXPECT_FALSE(tab_unsaved(*app, 0));
  EXPECT_NE(tab_identity(*app), serial);
  EXPECT_EQ(app->status, (StatusLine{"zůstane", false}));
  // A new tab after it takes the next number: numbers are not reset.
  new_design_tab(*app);
  EXPECT_EQ(tab_document_name(*app, 1), "Bez názvu 2");
  EXPECT_EQ(workspace().tab_infos[1].tab_id, 3u);
}

TEST_F(Tabs, OnlyAnUnsavedRealDocumentAsksBeforeClosing) {
  FakeFrameDriver d;
  auto demo = test::make_app(d, true);
  new_design_tab(*demo);
  test::add_step_and_wait(*demo, "Kvádr", test::cube_step(10, 0));
  new_design_tab(*demo);
  // The demo tab and the clean empty tab close at once.
  close_tab(*demo, 0);
  close_tab(*demo, 1);
  EXPECT_EQ(tab_count(*demo), 1u);
  EXPECT_EQ(demo->files.workspace.close_prompt_state, ClosePromptState{NoPrompt{}});

  // An unsaved parked tab is activated first, then asked about.
  new_design_tab(*demo);
  ASSERT_EQ(demo->files.workspace.active_tab, 1u);
  close_tab(*demo, 0);
  EXPECT_EQ(tab_count(*demo), 2u);
  EXPECT_EQ(demo->files.workspace.active_tab, 0u);
  EXPECT_EQ(demo->files.workspace.close_prompt_state, ClosePromptState{CloseTabPrompt{0}});
  EXPECT_EQ(demo->real_document()->recipe.steps.size(), 1u);
}

TEST_F(Tabs, SavesCountInTheLabelAndAFailedSaveKeepsTheMark) {
  add_cube(10);
  EXPECT_TRUE(tab_unsaved(*app, 0));
  const fs::path path = dir.path / "navrh.kovra";
  EXPECT_TRUE(save_active_document_to(*app, path));
  EXPECT_FALSE(tab_unsaved(*app, 0));
  EXPECT_EQ(tab_label(*app, 0), "navrh v1");
  EXPECT_TRUE(save_tab_action(*app, false));
  EXPECT_EQ(tab_label(*app, 0), "navrh v2");
  EXPECT_THAT(workspace().recent, ElementsAre(path));

  add_cube(5, 20);
  EXPECT_TRUE(tab_unsaved(*app, 0));
  const fs::path nowhere = dir.path / "chybi" / "navrh.kovra";
  EXPECT_FALSE(save_active_document_to(*app, nowhere));
  EXPECT_TRUE(tab_unsaved(*app, 0));
  EXPECT_EQ(tab_label(*app, 0), "navrh v2");
  EXPECT_EQ(app->document_path, path);
  EXPECT_THAT(app->status->text, StartsWith("Uložit " + nowhere.string() + ": "));

  // What the file holds opens as what was saved: the first cube alone.
  FakeFrameDriver d;
  auto reader = test::make_app(d);
  open_in_tab(*reader, path);
  test::wait_and_refresh(*reader);
  EXPECT_NEAR(test::total_volume(*reader->real_document()), 1000.0, 1e-6);
}

TEST_F(Tabs, TheDemoDocumentIsNeverSavedNorUnsaved) {
  FakeFrameDriver d;
  auto demo = test::make_app(d, true);
  EXPECT_FALSE(tab_unsaved(*demo, 0));
  EXPECT_FALSE(save_tab_action(*demo, false));
  EXPECT_EQ(demo->status, (StatusLine{"Atrapa dokumentu se neukládá", true}));
  demo->status.reset();
  EXPECT_FALSE(save_active_document_to(*demo, dir.path / "atrapa.kovra"));
  EXPECT_EQ(demo->status, (StatusLine{"Atrapa dokumentu se neukládá", true}));
  EXPECT_FALSE(fs::exists(dir.path / "atrapa.kovra"));
}

TEST_F(Tabs, SaveOfAnUntitledDesignAsksForTheFileAndSaveAsAsksAgain) {
  new_design_tab(*app);
  add_cube(10);
  EXPECT_FALSE(save_tab_action(*app, false));
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->files.save_dialog->name, "Bez názvu 2");
  const fs::path path = dir.path / "prvni.kovra";
  confirm_save_dialog(dir.path, "prvni");
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_FALSE(tab_unsaved(*app, 1));
  EXPECT_EQ(tab_label(*app, 1), "prvni v1");
  EXPECT_EQ(app->document_path, path);
  // No action waits after a plain save.
  EXPECT_FALSE(workspace().after_save);

  EXPECT_FALSE(save_tab_action(*app, true));
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->files.save_dialog->name, "prvni");
  EXPECT_EQ(app->files.save_dialog->folder, dir.path);
  driver.press(platform::Key::Escape);
  test::run_frames(driver, *app, 2);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_EQ(app->document_path, path);
  EXPECT_EQ(tab_label(*app, 1), "prvni v1");
}

TEST_F(Tabs, SaveAllWaitsForTheSaveDialogThenQuits) {
  const fs::path a = design("a.kovra", 10);
  open_in_tab(*app, a);
  add_cube(5, 20);
  new_design_tab(*app);
  add_cube(20);
  park_active_tab(*app, 0);

  save_all_and_quit(*app);
  // The tab with a file is saved; the untitled one waits for its file.
  EXPECT_FALSE(tab_unsaved(*app, 0));
  EXPECT_EQ(active(), 1u);
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->files.save_dialog->name, "Bez názvu 2");
  EXPECT_EQ(app->files.save_dialog->after_save, 2);
  test::run_frames(driver, *app, 2);
  EXPECT_FALSE(driver.closed());

  // Cancelled: nothing is quit and the tab stays unsaved.
  driver.press(platform::Key::Escape);
  test::run_frames(driver, *app, 2);
  EXPECT_FALSE(app->files.save_dialog);
  EXPECT_FALSE(driver.closed());
  EXPECT_TRUE(tab_unsaved(*app, 1));

  save_all_and_quit(*app);
  const fs::path second = dir.path / "druhy.kovra";
  confirm_save_dialog(dir.path, "druhy");
  test::run_frames(driver, *app, 2);
  EXPECT_TRUE(driver.closed());
  EXPECT_TRUE(workspace().close_confirmed);
  EXPECT_FALSE(any_tab_unsaved(*app));

  FakeFrameDriver d;
  auto reader = test::make_app(d);
  for (const auto& [path, expected] : {std::pair{a, 1125.0}, std::pair{second, 8000.0}}) {
    open_in_tab(*reader, path);
    test::wait_and_refresh(*reader);
    EXPECT_NEAR(test::total_volume(*reader->real_document()), expected, 1e-6) << path;
  }
}

TEST_F(Tabs, SignOutAndUpdateWaitForSavedWorkTheWebPageDoesNot) {
  add_cube(10);
  logout_action(*app);
  EXPECT_EQ(app->status, (StatusLine{"Před odhlášením uložte rozpracované dokumenty", true}));
  install_update_action(*app);
  EXPECT_EQ(app->status, (StatusLine{"Před instalací aktualizace uložte rozpracované dokumenty", true}));

  app->status.reset();
  std::vector<std::string> opened;
  open_web_zone(*app, [&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0], ::testing::EndsWith("/zona"));
  EXPECT_THAT(opened[0], StartsWith("http"));
  EXPECT_FALSE(app->status);
  open_web_zone(*app, [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open: chybí"));
  });
  EXPECT_EQ(app->status, (StatusLine{"Nelze otevřít prohlížeč: xdg-open: chybí", true}));
}

TEST_F(Tabs, ATabComesBackWithItsDocumentViewSelectionAndStatus) {
  add_cube(10);
  app->view.camera.yaw = 1.0f;
  app->selection = {test::body_item({1, 0})};
  app->status = StatusLine{"první", false};
  const std::uint64_t first = tab_identity(*app);
  app->body_clipboard = BodyClipboard{first, {{1, 0}}};

  new_design_tab(*app);
  EXPECT_FLOAT_EQ(app->view.camera.yaw, new_tab_state().camera.yaw);
  EXPECT_TRUE(app->selection.empty());
  EXPECT_EQ(app->status, (StatusLine{"Nový návrh", false}));
  EXPECT_NE(tab_identity(*app), first);
  EXPECT_TRUE(app->caches.pick_bodies->empty());
  add_cube(20);

  park_active_tab(*app, 0);
  EXPECT_FLOAT_EQ(app->view.camera.yaw, 1.0f);
  EXPECT_EQ(app->selection, (std::vector<SelectionItem>{test::body_item({1, 0})}));
  EXPECT_EQ(app->status, (StatusLine{"první", false}));
  EXPECT_EQ(tab_identity(*app), first);
  EXPECT_EQ(app->caches.pick_bodies->size(), 1u);
  EXPECT_NEAR(volume(), 1000.0, 1e-6);

  // The copied bodies go with the tab they came from.
  park_active_tab(*app, 1);
  EXPECT_TRUE(app->body_clipboard);
  remove_tab(*app, 0);
  EXPECT_FALSE(app->body_clipboard);
  EXPECT_NEAR(volume(), 8000.0, 1e-6);
}

TEST_F(Tabs, ATabChangeWritesTheOpenSketchBackAndEndsTheTool) {
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  test::wait_and_refresh(*app);
  const auto entities = [&] {
    const doc::Step* step = doc::recipe_step_by_id(app->real_document()->recipe, *sketch);
    const auto data = sketch::sketch_data_from_json(std::get<doc::Sketch>(step->kind).data.value());
    return data ? data->entities.size() : 0u;
  };
  const std::size_t before = entities();
  const std::vector<std::function<void(App&)>> changes = {
      [](App& a) { new_design_tab(a); },
      [](App& a) { park_active_tab(a, 1); },
      [](App& a) { remove_tab(a, 1); },
  };
  for (std::size_t round = 0; round < changes.size(); ++round) {
    park_active_tab(*app, 0);
    ASSERT_TRUE(tools::sketch::open_sketch_session(*app, *sketch));
    ASSERT_TRUE(sketch::sketch_add_point(app->sketch_session->data, {3.0 + static_cast<double>(round), 4.0}));
    auto script = std::make_shared<test::ToolScript>();
    start_tool(*app, std::make_unique<test::ScriptedTool>(script), {});
    changes[round](*app);
    EXPECT_FALSE(app->sketch_session) << round;
    EXPECT_FALSE(app->tool_session) << round;
    EXPECT_EQ(script->finishes, 1) << round;
    EXPECT_FALSE(script->last_commit) << round;
    park_active_tab(*app, 0);
    test::wait_and_refresh(*app);
    EXPECT_EQ(entities(), before + round + 1) << round;
  }
}

// The drawn tab whose caption is exactly `caption`: the reader joins the caption and the close
// button's "x" into one line.
std::optional<test::DrawnText> drawn_tab(std::string_view caption) {
  for (const test::DrawnText& t : test::drawn_texts()) {
    if (!t.text.starts_with(caption))
      continue;
    std::string_view rest = std::string_view(t.text).substr(caption.size());
    while (rest.starts_with(' '))
      rest.remove_prefix(1);
    if (rest == "x")
      return t;
  }
  return std::nullopt;
}

// A user's round: a new tab by Ctrl+N, a box in it, the unsaved mark, Ctrl+S through the save
// dialog, the mark gone, Ctrl+W and the neighbour active again.
TEST_F(Tabs, NewBoxSaveAndCloseThroughTheFrame) {
  const auto frames = [&](int n = 2) { test::run_frames(driver, *app, n); };
  frames();
  driver.press(Key::N, kCtrl);
  frames();
  ASSERT_EQ(tab_count(*app), 2u);
  ASSERT_TRUE(doc_add_step(*app, "Kvádr", test::cube_step(10, 0)));
  test::wait_and_refresh(*app);
  frames();
  EXPECT_TRUE(drawn_tab("Bez názvu 2 *")) << test::all_drawn_text();
  EXPECT_TRUE(drawn_tab("Bez názvu"));

  driver.press(Key::S, kCtrl);
  frames();
  ASSERT_TRUE(app->files.save_dialog);
  const fs::path path = dir.path / "krabicka.kovra";
  confirm_save_dialog(dir.path, "krabicka");
  frames();
  EXPECT_TRUE(drawn_tab("krabicka v1")) << test::all_drawn_text();
  EXPECT_FALSE(drawn_tab("krabicka v1 *"));
  EXPECT_TRUE(fs::exists(path));

  driver.press(Key::W, kCtrl);
  frames();
  EXPECT_EQ(tab_count(*app), 1u);
  EXPECT_FALSE(drawn_tab("krabicka v1"));
  const auto first = drawn_tab("Bez názvu");
  ASSERT_TRUE(first);
  // The active caption is drawn in the strong text colour.
  EXPECT_EQ(first->colour, ui::opaque(48, 51, 56));
}

// Another program's save or another design copied over the open file is never written over by
// Ctrl+S: the warning names the file, the file keeps its bytes, the tab its mark; a file that only
// got a new time, or is gone, has nothing to lose and is saved as before. A copy that kept the
// size and the time stamp is told by its content. A design restored after a crash (edited, the
// program ended by a signal, restored at the next start) is checked against what its file held
// when it was opened; a recovery record of an older run does not say, and the file is then taken
// as changed.
TEST_F(Tabs, CtrlSDoesNotWriteOverAFileChangedOnDisk) {
  enum class Opened : std::uint8_t { Here, Recovered, RecoveredFromOldRecord };
  struct Case {
    std::string name;
    Opened opened;
    std::function<void(const fs::path& file)> outside;
    bool refused;
  };
  const fs::path other = design("jiny.kovra", 5);
  const auto nothing = [](const fs::path&) {};
  const auto replaced = [&](const fs::path& file) {
    fs::copy_file(other, file, fs::copy_options::overwrite_existing);
  };
  const std::vector<Case> cases = {
      {"nothing", Opened::Here, nothing, false},
      {"replaced", Opened::Here, replaced, true},
      {"touched", Opened::Here,
       [](const fs::path& file) {
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
       },
       false},
      {"removed", Opened::Here, [](const fs::path& file) { fs::remove(file); }, false},
      {"same-size-and-time", Opened::Here,
       [](const fs::path& file) {
         const auto time = fs::last_write_time(file);
         std::string bytes = read_file(file);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
         write_file(file, bytes);
         fs::last_write_time(file, time);
         ASSERT_EQ(fs::last_write_time(file), time);
       },
       true},
      {"recovered", Opened::Recovered, nothing, false},
      {"recovered-replaced", Opened::Recovered, replaced, true},
      {"recovered-old-record", Opened::RecoveredFromOldRecord, nothing, true},
  };
  // An App of its own with its workspace in `data`, as a start of the program finds it.
  const auto app_in = [](FakeFrameDriver& d, const fs::path& data) {
    auto a = test::make_app(d);
    test::start(d, *a);
    release_session(a->files.workspace);
    a->files.workspace = start_session_in(data);
    sync_saved_state(*a);
    return a;
  };
  const auto add_cube_to = [](App& a, double edge, double x) {
    test::add_step_and_wait(a, "Kvádr", test::cube_step(edge, x));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = design(c.name + ".kovra", 10);
    FakeFrameDriver next_driver;
    std::unique_ptr<App> next;
    if (c.opened == Opened::Here) {
      open_in_tab(*app, path);
      test::wait_and_refresh(*app);
      add_cube(5, 20);
    } else {
      const fs::path data = dir.path / ("data-" + c.name);
      {
        FakeFrameDriver d;
        auto crashed = app_in(d, data);
        open_in_tab(*crashed, path);
        test::wait_and_refresh(*crashed);
        add_cube_to(*crashed, 5, 20);
        // As for a quit signal: the changed tab written, the session left for the next start.
        autosave_and_leave_session(*crashed);
      }
      if (c.opened == Opened::RecoveredFromOldRecord)
        for (const auto& session : fs::directory_iterator(data / "recovery"))
          for (const auto& entry : fs::directory_iterator(session.path()))
            if (entry.path().extension() == ".txt") {
              const std::string text = read_file(entry.path());
              // Two lines, as an older run wrote them.
              write_file(entry.path(), text.substr(0, text.find('\n', text.find('\n') + 1) + 1));
            }
      next = app_in(next_driver, data);
      ASSERT_EQ(next->files.workspace.recovery_entries.size(), 1u);
      restore_recovery_entries(*next, next->files.workspace.recovery_entries);
      ASSERT_EQ(next->document_path, path);
    }
    App& a = next ? *next : *app;
    FakeFrameDriver& d = next ? next_driver : driver;
    const auto frames = [&] { test::run_frames(d, a, 2); };
    const std::size_t tab = a.files.workspace.active_tab;
    c.outside(path);
    const std::string before = fs::exists(path) ? read_file(path) : std::string();
    d.press(Key::S, kCtrl);
    frames();
    ASSERT_TRUE(a.status);
    if (c.refused) {
      EXPECT_EQ(*a.status,
                (StatusLine{fmt::format("Uložit {}: {}", path.string(), kFileChangedOnDisk), true}));
      EXPECT_EQ(read_file(path), before);
      EXPECT_TRUE(tab_unsaved(a, tab));
      EXPECT_TRUE(drawn_tab(c.name + " v1 *")) << test::all_drawn_text();
      // Saved elsewhere, the design goes on from there.
      const fs::path elsewhere = dir.path / (c.name + "-moje.kovra");
      EXPECT_TRUE(save_active_document_to(a, elsewhere));
      EXPECT_EQ(read_file(path), before);
      add_cube_to(a, 2, 40);
      d.press(Key::S, kCtrl);
      frames();
      EXPECT_EQ(*a.status, (StatusLine{fmt::format("Uloženo: {}", elsewhere.string()), false}));
    } else {
      EXPECT_EQ(*a.status, (StatusLine{fmt::format("Uloženo: {}", path.string()), false}));
      EXPECT_FALSE(tab_unsaved(a, tab));
      // A second save without an outside change saves again.
      add_cube_to(a, 2, 40);
      d.press(Key::S, kCtrl);
      frames();
      EXPECT_EQ(*a.status, (StatusLine{fmt::format("Uloženo: {}", path.string()), false}));
      EXPECT_FALSE(tab_unsaved(a, tab));
      FakeFrameDriver rd;
      auto reader = test::make_app(rd);
      open_in_tab(*reader, path);
      test::wait_and_refresh(*reader);
      EXPECT_NEAR(test::total_volume(*reader->real_document()), 1000.0 + 125.0 + 8.0, 1e-6);
    }
    if (next)
      release_session(next->files.workspace);
  }
}

} // namespace
} // namespace kovra::app
