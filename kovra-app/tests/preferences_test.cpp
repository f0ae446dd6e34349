// The preferences window through the fake frame driver, clicked as a user does: the gear, the
// check boxes of the rows, the two lists and the snap-step field, with what each change does to
// the App (the icon pack reloaded, the scene rebuilt) and the settings kept through the storage.

#include <algorithm>
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/view/preferences.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/test_assets.hpp"

namespace kovra::app {
namespace {

// Runs the App frame by frame with a simulated pointer and judges it by the text and fills it
// draws, by its settings and by its caches. The fixture writes two icon packs to disk, open_app
// builds the App, and open_window clicks the gear; the other helpers read the App and the window,
// so they come after those two. Targets are found by their drawn text rather than by fixed
// positions, so the tests survive a change of layout but not a change of label. The last test
// draws the window's body alone, in a bare ImGui window without an App.
constexpr const char* kWindow = "PŘEDVOLBY###settings_window";
// Each label is also the key by which text() finds its row, compared as a whole string, so a label
// reworded in the window must be reworded here too.
constexpr std::array<std::string_view, 10> kRows{"Sada ikon",
                                                 "Mřížka",
                                                 "Viditelné hrany",
                                                 "Animovat přechody pohledu",
                                                 "Ovládání myši",
                                                 "Obrátit směr zoomu",
                                                 "Otáčet kolem bodu pod kurzorem",
                                                 "Automaticky natočit pohled na náčrt",
                                                 "Úchyty v pohledu",
                                                 "Krok přichycení"};

// Returns void because ASSERT_TRUE may only be used in such a function. The number of files is
// what the tests later read back as the number of icons.
void make_icon_pack(std::string_view name, int count) {
  const auto folder = test::test_assets() / "iconpacks" / std::string(name);
  std::filesystem::create_directories(folder);
  // 64 bytes are 4 × 4 pixels of four bytes each, every byte 180.
  const platform::Image icon{4, 4, std::vector<std::uint8_t>(64, 180)};
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(platform::write_image_file(folder / fmt::format("cmd_{:02}.png", i), icon));
}

// Members are destroyed in reverse order, so the driver outlives the App that runs on it.
struct Prefs : ::testing::Test {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::optional<platform::Storage> storage;

  // The two packs differ in size, 3 icons and 2, so the icon count alone tells which one is
  // loaded.
  void SetUp() override {
    test::clear_test_assets();
    make_icon_pack("kovra", 3);
    make_icon_pack("druha", 2);
  }
  void TearDown() override { test::clear_test_assets(); }

  // The storage must outlive the App's use of it, as only a pointer is handed over. On a second
  // call the new App is built before the assignment destroys the old one, so a test of a restart
  // resets app first.
  void open_app(platform::Storage* from = nullptr) {
    auto ctx = driver.creation_context(from);
    app = std::make_unique<App>(ctx, StartupArgs{});
    test::start(driver, *app);
    frames(2);
  }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  void move(ImVec2 p) {
    driver.move_pointer(p.x, p.y);
    frames();
  }
  // Press and release; the frame of the release is the last one run.
  void click(ImVec2 p) {
    // The pointer arrives a frame before the button goes down, so the target is already hovered at
    // the press. Press and release then get a frame each, because ImGui works out clicks from the
    // button's state from one frame to the next.
    move(p);
    driver.set_button(0, true);
    frames();
    driver.set_button(0, false);
    frames();
  }
  // Measured from the view's bottom-right corner: for a view ending at (800, 600) the centre is
  // (774, 578).
  ImVec2 gear_centre() const { return {app->viewport.max_x - 26.0f, app->viewport.max_y - 22.0f}; }
  // Inside the gear's square, left of its icon.
  // Whether the gear's button is selected: its fill in the margin left of the picture.
  bool gear_selected() const {
    // The sample lies 12.5 points left of the gear's centre (38.5 − 26) at the same height, where
    // the picture does not cover the fill.
    return test::fill_near({app->viewport.max_x - 38.5f, app->viewport.max_y - 22.0f}, 1.5f,
                           ui::kIconButtonSelected);
  }
  // Parks the pointer inside the view, so that neither hovering nor a tooltip affects what is read
  // next.
  void away() { move({app->viewport.min_x + 400, app->viewport.min_y + 300}); }

  // ImGui derives the window's ID only from the part of the name that starts at ###, so the lookup
  // does not depend on the visible title. The result is null until the window has been drawn once.
  ImGuiWindow* window() const { return ImGui::FindWindowByName(kWindow); }
  std::optional<test::DrawnText> text(std::string_view t) const {
    const ImGuiWindow* w = window();
    // ImGui keeps a window after it stops being drawn, along with its last draw list. Without the
    // Active test a closed window would still seem to show its texts.
    if (!w || !w->Active)
      return std::nullopt;
    // The first drawn text equal to the whole of t wins; a text that merely contains t does not
    // match.
    for (test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
      if (d.text == t)
        return d;
    return std::nullopt;
  }
  // One text per line, for the messages of failed checks.
  std::string texts() const {
    std::string out;
    if (const ImGuiWindow* w = window())
      for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
        out += d.text + "\n";
    return out;
  }
  // The left edge of the control column: the frame of the mouse list, under its text.
  float controls_x() const {
    // Looks for the name of the preset in force, so the column is still found after a test has
    // chosen another one. The name is drawn inside the list's frame, so taking off the frame
    // padding gives the frame's left edge.
    const auto t = text(std::string(mouse_preset_name(app->user_settings.mouse)));
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; the
    // caller gets 0 when the name is not drawn.
    EXPECT_TRUE(t) << texts();
    return t ? t->rect.min.x - ImGui::GetStyle().FramePadding.x : 0.0f;
  }
  // The check box of a row: in the control column at the height of the row's label.
  void click_switch(std::string_view row) {
    const auto label = text(row);
    ASSERT_TRUE(label) << texts();
    // 7 points in from the column's left edge lands inside the box.
    click({controls_x() + 7.0f, label->rect.centre().y});
  }
  // Opens the list by clicking the entry it shows now, then clicks the wanted one. The caller has
  // to know the current entry, and that text should occur only once in the window, as the first
  // match is clicked.
  void choose(std::string_view current, std::string_view entry) {
    const auto shown = text(current);
    ASSERT_TRUE(shown) << texts();
    click(shown->rect.centre());
    // One more frame lets the list opened by the release be drawn before it is searched.
    frames();
    // Searches everything drawn, not just the preferences window, because ImGui puts an open list
    // in a window of its own.
    const auto e = test::find_text(entry);
    ASSERT_TRUE(e) << test::all_drawn_text();
    click(e->rect.centre());
    frames();
  }
  // The gear toggles, so this must be called with the window closed; with the window open the
  // click would close it and the assertion would fail.
  void open_window() {
    click(gear_centre());
    away();
    ASSERT_TRUE(app->show_preferences);
  }
};

TEST_F(Prefs, AFirstStartShowsTheDefaultsInTenRows) {
  open_app();
  open_window();
  EXPECT_EQ(app->user_settings, Settings{});
  for (std::string_view row : kRows)
    EXPECT_TRUE(text(row)) << row << " in\n" << texts();
  EXPECT_TRUE(text("PŘEDVOLBY"));
  EXPECT_TRUE(text("kovra"));
  EXPECT_TRUE(text("Fusion"));
  EXPECT_TRUE(text("1.0 mm"));
  // The three files SetUp wrote for the pack "kovra", which is the default.
  EXPECT_TRUE(text("Ikon v sadě: 3")) << texts();
  EXPECT_TRUE(text(fmt::format("Assets: {}", test::test_assets().string())));
  // Its bottom-right corner sits 12 points left of and 48 above the view's.
  const ImGuiWindow* w = window();
  EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, app->viewport.max_x - 12.0f);
  EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, app->viewport.max_y - 48.0f);
  EXPECT_GE(w->Size.x, 300.0f);
}

TEST_F(Prefs, TheGearIsSelectedExactlyWhileTheWindowIsOpen) {
  open_app();
  away();
  EXPECT_FALSE(gear_selected());
  open_window();
  EXPECT_TRUE(gear_selected());
  const auto close = text("×");
  ASSERT_TRUE(close) << texts();
  click(close->rect.centre());
  EXPECT_FALSE(app->show_preferences);
  // The pointer still rests where the close button was, so it is moved off before the gear's fill
  // is read.
  away();
  EXPECT_FALSE(text("PŘEDVOLBY"));
  EXPECT_FALSE(gear_selected());
  // A second click on the gear closes it too.
  open_window();
  click(gear_centre());
  EXPECT_FALSE(app->show_preferences);
}

TEST_F(Prefs, NoPackEmptiesTheNameAndReloadsThePaintedIconsOnce) {
  open_app();
  open_window();
  // The handles are compared by identity, not by content: a reload shows up as a different
  // pointer, and an unchanged pointer means nothing was loaded again.
  const auto before = icon_pack_from_memory(app->gui);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->name, "kovra");

  choose("kovra", kNoIconPack);
  EXPECT_EQ(app->user_settings.iconpack, "");
  const auto painted = icon_pack_from_memory(app->gui);
  ASSERT_TRUE(painted);
  EXPECT_NE(painted, before);
  EXPECT_TRUE(painted->textures.empty());
  EXPECT_TRUE(text(kNoIconPack)) << texts();
  EXPECT_TRUE(text("Ikon v sadě: 0")) << texts();
  // A reload repeated on each frame would show within these idle frames as a new pointer.
  frames(3);
  EXPECT_EQ(icon_pack_from_memory(app->gui), painted) << "loaded once";

  choose(kNoIconPack, kNoIconPack);
  EXPECT_EQ(icon_pack_from_memory(app->gui), painted) << "the current pack is not loaded again";

  // Back from no pack to a real one: the two textures are the two files SetUp wrote for "druha".
  choose(kNoIconPack, "druha");
  EXPECT_EQ(app->user_settings.iconpack, "druha");
  EXPECT_EQ(icon_pack_from_memory(app->gui)->textures.size(), 2u);
}

TEST_F(Prefs, GridAndEdgesRebuildTheSceneAndTheZoomDirectionDoesNot) {
  open_app();
  open_window();
  // The pointer to member lets one loop check different settings. It only asks whether the value
  // flipped, so the table does not depend on the defaults.
  struct Case {
    std::string_view row;
    bool Settings::*field;
    bool rebuilds;
  };
  for (const Case& c :
       {Case{"Mřížka", &Settings::show_grid, true}, Case{"Viditelné hrany", &Settings::show_edges, true},
        Case{"Obrátit směr zoomu", &Settings::reverse_zoom, false},
        Case{"Úchyty v pohledu", &Settings::handles, false}}) {
    // Lets the rebuild asked for by the previous case run, so that the flag starts out clear.
    frames();
    ASSERT_FALSE(app->caches.scene_dirty);
    const bool was = app->user_settings.*c.field;
    click_switch(c.row);
    EXPECT_NE(app->user_settings.*c.field, was) << c.row;
    // Must be read straight after the click, whose last frame is that of the release: one more
    // frame would do the rebuild and clear the flag.
    EXPECT_EQ(app->caches.scene_dirty, c.rebuilds) << c.row;
  }
}

TEST_F(Prefs, TheMouseListTellsTheChosenPresetsGestures) {
  open_app();
  open_window();
  choose("Fusion", "SolidWorks");
  EXPECT_EQ(app->user_settings.mouse, MousePreset::SolidWorks);
  const auto shown = text("SolidWorks");
  ASSERT_TRUE(shown) << texts();
  move(shown->rect.centre());
  // The move has already run one frame; this second one gives the tooltip time to appear.
  frames();
  EXPECT_TRUE(test::find_text("Shift + kolečko zoom, Ctrl + prostřední posun, prostřední otáčení"))
      << test::all_drawn_text();
}

TEST_F(Prefs, TheTooltipsOfTheGearTheCloseButtonAndTheRows) {
  open_app();
  open_window();
  struct Case {
    // A function rather than a point, because a position can only be read from what is drawn when
    // the case's turn comes.
    std::function<std::optional<ImVec2>()> where;
    std::string_view tooltip;
  };
  const auto on_text = [&](std::string_view t) {
    // Copies t because the returned lambda is called after on_text has ended. The view stays
    // valid, as the texts passed in are string literals.
    return [this, t]() -> std::optional<ImVec2> {
      const auto d = text(t);
      return d ? std::optional(d->rect.centre()) : std::nullopt;
    };
  };
  const auto on_switch = [&](std::string_view row) {
    return [this, row]() -> std::optional<ImVec2> {
      const auto label = text(row);
      return label ? std::optional(ImVec2(controls_x() + 7.0f, label->rect.centre().y)) : std::nullopt;
    };
  };
  const Case cases[] = {
      {[this] { return std::optional(gear_centre()); }, "Předvolby"},
      {on_text("×"), "Zavřít"},
      {on_switch("Úchyty v pohledu"), "Úchyty a šipky příkazu ve 3D pohledu (jen s otevřeným panelem kroku)"},
      {on_text("1.0 mm"), "Tah úchytu přichytává po tomto kroku (0 = bez přichycení); otáčení po 15°"},
      {on_text("Fusion"), "Kolečko zoom, prostřední tlačítko posun, Shift + prostřední otáčení"},
  };
  for (const Case& c : cases) {
    // Leaving the last target takes its tooltip away, so it cannot be on screen when the next one
    // is looked for.
    away();
    const auto at = c.where();
    ASSERT_TRUE(at) << c.tooltip << "\n" << texts();
    move(*at);
    frames();
    EXPECT_TRUE(test::find_text(c.tooltip)) << c.tooltip << " in\n" << test::all_drawn_text();
  }
}

TEST_F(Prefs, ASnapStepDraggedBelowZeroStaysAtZero) {
  open_app();
  open_window();
  const auto field = text("1.0 mm");
  ASSERT_TRUE(field) << texts();
  ImVec2 p = field->rect.centre();
  move(p);
  driver.set_button(0, true);
  frames();
  // Ten steps of 8 points with the button held, each in a frame of its own, drag the value 80
  // points to the left, far enough to pass zero from 1.0.
  for (int i = 0; i < 10; ++i) {
    p.x -= 8.0f;
    move(p);
  }
  driver.set_button(0, false);
  frames(2);
  // Compared exactly: a limited value is zero itself, not a small remainder of the drag.
  EXPECT_EQ(app->user_settings.snap_step, 0.0);
  EXPECT_TRUE(text("0.0 mm")) << texts();
}

TEST_F(Prefs, TheSettingsSurviveARestartThroughTheStorage) {
  // Beside the assets folder rather than in it, so clearing the assets does not touch the stored
  // settings.
  const auto file = test::test_assets().parent_path() / "prefs_storage.txt";
  storage.emplace(file);
  open_app(&*storage);
  open_window();
  click_switch("Obrátit směr zoomu");
  click_switch("Animovat přechody pohledu");
  choose("Fusion", "Tinkercad");
  // save hands the settings to the storage and flush writes them out; both must come before the
  // file is read again.
  app->save(*storage);
  ASSERT_TRUE(storage->flush());
  // The App was given a pointer to the storage, and the emplace below destroys that object, so the
  // App has to go first.
  app.reset();

  auto reread = platform::Storage::open(file);
  ASSERT_TRUE(reread);
  // The second App gets a storage read back from the file, so what it shows has passed through the
  // disk and not just through memory.
  storage.emplace(std::move(*reread));
  open_app(&*storage);
  EXPECT_TRUE(app->user_settings.reverse_zoom);
  EXPECT_FALSE(app->user_settings.animate_camera);
  EXPECT_EQ(app->user_settings.mouse, MousePreset::Tinkercad);
  // Works only if the window starts closed, so this also checks that its open state does not carry
  // over the restart.
  open_window();
  EXPECT_TRUE(text("Tinkercad"));
  std::filesystem::remove(file);
}

// Uses no fixture: the missing assets folder is passed in directly as nullopt, so the packs the
// other tests write play no part.
TEST(PreferencesBody, WithoutAnAssetsFolderOnlyThePaintedIconsAreOffered) {
  platform::FakeFrameDriver driver(800, 600);
  Settings settings;
  bool keep_open = true;
  // Runs once per frame. keep_open and settings live outside it because the body changes them and
  // they must last from one frame to the next.
  test::LambdaApplication panel([&](platform::FrameContext& f) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("prefs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    preferences_body(keep_open, settings, f.fonts, std::nullopt);
    ImGui::End();
  });
  // ImGui measures a window that sizes itself in its first frame and shows it from the next, so
  // one frame would not be enough to find its texts.
  test::run_frames(driver, panel, 2);
  const auto info = test::find_text("Assets: nenalezeny");
  ASSERT_TRUE(info) << test::all_drawn_text();
  EXPECT_EQ(info->colour, kPreferencesInfoColour);
  const auto current = test::find_text("kovra");
  ASSERT_TRUE(current);
  test::click_at(driver, panel, current->rect.centre(), 2);
  EXPECT_TRUE(test::find_text(kNoIconPack)) << test::all_drawn_text();
  EXPECT_FALSE(test::find_text("druha"));
  // A pack name that is no longer on disk stays the current value.
  EXPECT_EQ(settings.iconpack, "kovra");
}

} // namespace
} // namespace kovra::app
