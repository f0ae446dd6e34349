// The sketch palette, its tool options bar, the selection's actions and the dimension editor on a
// real document through the fake frame driver: what the palette shows for each tool and solve,
// chips, tiles, fields and buttons clicked and dragged as a user does, the editor typed into
// with Enter, Esc and clicks elsewhere, and the finish button.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette.hpp"
#include "kovra-app/src/tools/sketch/palette/palette.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
using platform::Key;
using platform::Modifiers;

using test::kCommand;
// Fill of a chip that is switched on and of the active variant tile, looked for in the drawn
// shapes.
constexpr ImU32 kOnFill = ui::opaque(212, 230, 247);
// The scene number past the named scenes: the 50 × 30 rectangle on XY with nothing more.
constexpr std::uint8_t kPlainRectangle = 9;

// The texts one floating window drew in the last frame, in drawing order.
std::vector<test::DrawnText> palette_texts(const char* window) {
  std::vector<test::DrawnText> out;
  // Null until a window of that name has been created, which gives an empty list here.
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w)
    return out;
  // ImGui gives each window its own draw list, so comparing the pointers picks out this window's
  // texts. Texts of a child window would not be among them.
  for (test::DrawnText& t : test::drawn_texts())
    if (t.list == w->DrawList)
      out.push_back(std::move(t));
  return out;
}

// Takes the first text that matches exactly. A hint wrapped over several lines is drawn in pieces
// and has to be looked for in palette_joined instead.
std::optional<test::DrawnText> palette_text(const char* window, std::string_view text) {
  for (test::DrawnText& t : palette_texts(window))
    if (t.text == text)
      return std::move(t);
  return std::nullopt;
}

// The window's lines palette_joined by blanks, so that a wrapped hint reads as one text again.
std::string palette_joined(const char* window) {
  std::string out;
  for (const test::DrawnText& t : palette_texts(window))
    out += (out.empty() ? "" : " ") + t.text;
  return out;
}

// ImGui keeps a window object after its tooltip has gone, so Active decides whether one is showing
// now. The pieces are joined without blanks.
std::string tooltip() {
  const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
  if (!w || !w->Active)
    return {};
  std::string out;
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.list == w->DrawList)
      out += t.text;
  return out;
}

// An entity's id is its index plus one, which is why the tests subtract 1 to get from a side back
// to its entity. The ids come in storage order.
std::vector<SkId> lines_of(const sk::SketchData& data) {
  std::vector<SkId> out;
  for (std::size_t i = 0; i < data.entities.size(); ++i)
    if (std::holds_alternative<sk::geom::Line>(data.entities[i].geom))
      out.push_back(static_cast<SkId>(i + 1));
  return out;
}

// An id without end points gives −1, which no expected length matches, so the comparison fails
// instead of reading an empty optional.
double line_length(const sk::SketchData& data, SkId line) {
  const auto ends = sk::sketch_line_endpoints(data, line);
  return ends ? std::hypot(ends->second.x - ends->first.x, ends->second.y - ends->first.y) : -1.0;
}

// The tests change the session directly or through the driver, then read back both the session and
// what was drawn. The drawn texts belong to the last frame, so a direct change needs frames()
// before it can be seen in them. session() may be used only while a sketch is open.
class SketchPalette : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
  }

  doc::Document& document() { return *app->real_document(); }
  SketchSession& session() { return *app->sketch_session; }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  // A scripted scene (the rectangle, then the scene's own content) and two frames to show it.
  void scene(std::uint8_t variant) {
    sketch_demo_scene(*app, variant);
    ASSERT_TRUE(app->sketch_session);
    frames(2);
  }
  // The rectangle's sides as the scenes draw them: bottom, right, top, left.
  std::vector<SkId> sides() { return lines_of(session().data); }

  void click(ImVec2 p) { test::click_at(driver, *app, p, 1); }
  void click_palette(std::string_view text, const char* window = "sk_palette") {
    const auto t = palette_text(window, text);
    // On failure the whole text of the window is printed, which shows what was drawn instead. Only
    // this helper is left, not the test.
    ASSERT_TRUE(t) << text << " in:\n" << palette_joined(window);
    click(t->rect.centre());
  }
  // Whether the chip is filled with `fill` between its picture and its label.
  bool chip_filled(std::string_view label, ImU32 fill) {
    // Probes a small spot 2.5 left of the label at half its height, clear of the letters. A label
    // that is not drawn counts as not filled.
    const auto t = palette_text("sk_palette", label);
    return t && test::fill_near(ImVec2(t->rect.min.x - 2.5f, t->rect.centre().y), 1.5f, fill);
  }
  // Uses the camera as it is at the call, so the result follows a view that a test has turned. A
  // failed mapping is reported and gives (0, 0).
  ImVec2 screen_of(Vec2 p) {
    const ViewportRect& v = app->viewport;
    const Mat4 vp =
        camera_view_proj(app->view.camera, (v.max_x - v.min_x) / std::max(v.max_y - v.min_y, 1.0f));
    const auto s = sketch_to_screen(vp, v, session().plane, p);
    EXPECT_TRUE(s);
    return s ? ImVec2((*s)[0], (*s)[1]) : ImVec2();
  }
  // The hover texts of the variant tiles right of the row's label, left to right.
  std::vector<std::string> tiles(std::string_view label) {
    const auto t = palette_text("sk_palette", label);
    std::vector<std::string> out;
    if (!t)
      return out;
    // Hovers four places, one more than the longest row expected here, and skips those without a
    // tooltip, so the list shows how many tiles there are. The pointer is left at the last place.
    for (int i = 0; i < 4; ++i) {
      test::hover_at(driver, *app, tile_centre(*t, i), 2);
      if (std::string tip = tooltip(); !tip.empty())
        out.push_back(std::move(tip));
    }
    return out;
  }
  // The first centre is 22 right of the label's edge and the next ones 36 apart: for a label
  // ending at x = 100 the tiles are at 122, 158 and 194.
  static ImVec2 tile_centre(const test::DrawnText& label, int i) {
    return ImVec2(label.rect.max.x + 8.0f + 14.0f + 36.0f * static_cast<float>(i), label.rect.centre().y);
  }
  // A button of the selection (the construction chip has the same label as one of them).
  void click_selection_button(std::string_view label) {
    bool after = false;
    for (const test::DrawnText& t : palette_texts("sk_palette")) {
      // Relies on the drawing order: what comes before the count line belongs to the chips. The
      // colon in the prefix keeps out a tool's progress texts, such as "Vybráno prvků: 2" or
      // "Vybráno 1 z 3".
      after = after || t.text.starts_with("Vybráno: ");
      if (after && t.text == label) {
        click(t.rect.centre());
        return;
      }
    }
    ADD_FAILURE() << label << " in:\n" << palette_joined("sk_palette");
  }
  // The labels of the selection's buttons as drawn after "Vybráno: ·".
  std::vector<std::string> selection_buttons() {
    // Only these five labels are reported. A new selection button has to be added here before the
    // tests can notice it.
    static const std::vector<std::string> kButtons = {
        "Změnit na řízenou", "Změnit na řídicí", "Upravit hodnotu", "Konstrukční (X)", "Smazat (Delete)"};
    std::vector<std::string> out;
    bool after = false;
    for (const test::DrawnText& t : palette_texts("sk_palette")) {
      after = after || t.text.starts_with("Vybráno: ");
      if (after && std::ranges::find(kButtons, t.text) != kButtons.end())
        out.push_back(t.text);
    }
    return out;
  }

  // Has to come before the app, since members are destroyed in reverse order and the app is made
  // with the driver.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

// Palette -------------------------------------------------------------------------------------------

TEST_F(SketchPalette, OpensOnSelectWithTheDefaultSwitches) {
  scene(kPlainRectangle);
  EXPECT_TRUE(palette_text("sk_palette", "PALETA NÁČRTU"));
  const auto title = palette_text("sk_palette", "Výběr");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->colour, ui::kAccent);
  // The hint wraps in the narrow palette, so it is looked for in the joined text.
  EXPECT_NE(palette_joined("sk_palette")
                .find("Klikněte na prvek, vazbu nebo kótu. Tah posouvá geometrii, dvojklik na "
                      "kótu upraví hodnotu, dvojklik na text ho otevře k úpravě."),
            std::string::npos)
      << palette_joined("sk_palette");
  for (const char* on : {"Kóty", "Vazby", "Body", "Mřížka"})
    EXPECT_TRUE(chip_filled(on, kOnFill)) << on;
  for (const char* off : {"Konstrukční (X)", "Přichytit"})
    EXPECT_FALSE(chip_filled(off, kOnFill)) << off;
  EXPECT_TRUE(palette_text("sk_palette", "Krok mřížky"));
  EXPECT_TRUE(palette_text("sk_palette", "5 mm")) << palette_joined("sk_palette");

  // Where the frame pins it: 262 points left of the view's right edge, 150 below its top.
  const ImGuiWindow* w = ImGui::FindWindowByName("sk_palette");
  ASSERT_TRUE(w);
  EXPECT_FLOAT_EQ(w->Pos.x, app->viewport.max_x - 262.0f);
  EXPECT_FLOAT_EQ(w->Pos.y, app->viewport.min_y + 150.0f);
}

TEST_F(SketchPalette, TitleAndHintFollowTheToolAndItsStage) {
  scene(kPlainRectangle);
  // The command waits in a queue until a frame runs it, hence two frames. The direct tool changes
  // below need one.
  app->panel_actions.push_back(RunCommand{"sk_rect3"});
  frames(2);
  EXPECT_TRUE(palette_text("sk_palette", "Obdélník třemi body")) << palette_joined("sk_palette");
  EXPECT_NE(palette_joined("sk_palette").find("Tři body. Délku a šířku lze psát do pole u kurzoru."),
            std::string::npos);

  sketch_select_tool(session(), SketchToolKind::Mirror);
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Vyberte prvky, pak Vybrat osu."));
  // Sets the stage by hand, without picking anything, since only the hint is tested here.
  session().tool.second_stage = true;
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Klikněte na osu zrcadlení."));
  EXPECT_FALSE(palette_text("sk_palette", "Vyberte prvky, pak Vybrat osu."));

  sketch_select_tool(session(), SketchToolKind::Dimension);
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Kóta")) << palette_joined("sk_palette");
}

TEST_F(SketchPalette, EveryRowIsActiveExactlyWhileItsToolIs) {
  scene(kPlainRectangle);
  for (const PaletteRow& row : kSketchPalette) {
    sketch_select_tool(session(), static_cast<SketchToolKind>(row.tool));
    // Compares each row with each tool of the table, so a command that lights up for a second tool
    // fails as well as one that stays dark for its own.
    for (const PaletteRow& other : kSketchPalette)
      EXPECT_EQ(command_is_active(*app, other.id), other.id == row.id) << row.id << " active, " << other.id;
    EXPECT_FALSE(command_is_active(*app, "sk_construction"));
  }
  // This command follows the display switch and not the tool, so it becomes active without a tool
  // change.
  session().display.construction = true;
  EXPECT_TRUE(command_is_active(*app, "sk_construction"));
  // Select has no row in the table, so no row may be active while it is chosen.
  sketch_select_tool(session(), SketchToolKind::Select);
  EXPECT_FALSE(std::ranges::any_of(kSketchPalette,
                                   [&](const PaletteRow& row) { return command_is_active(*app, row.id); }));
}

TEST(SketchStatusLine, FirstMatchWins) {
  struct Case {
    const char* name;
    SketchSolveState solve;
    SketchStatusLine line;
  };
  // Builds a solve state from just the four values that decide the line.
  const auto state = [](bool failed, std::optional<std::string> problem, bool known, int dof) {
    SketchSolveState s;
    s.failed = failed;
    s.problem = std::move(problem);
    s.dof_known = known;
    s.dof = dof;
    return s;
  };
  // The first two cases also have a known freedom of 0. They would read as fully determined if the
  // failure and the note were not tested before the freedom.
  const Case cases[] = {
      {"failed, with the problem",
       state(true, "Svisle: nelze", true, 0),
       {"Chyba náčrtu: Svisle: nelze", ui::kErrorRed, false}},
      {"a note of a solve that worked",
       state(false, "Nadbytečná vazba", true, 0),
       {"Nadbytečná vazba", ui::kErrorRed, false}},
      {"unknown freedom",
       state(false, std::nullopt, false, 0),
       {"Stupně volnosti neznámé", ui::kGreyText, false}},
      {"determined",
       state(false, std::nullopt, true, 0),
       {"Náčrt je plně určený", ui::opaque(20, 20, 20), true}},
      {"two left", state(false, std::nullopt, true, 2), {"Zbývá stupňů volnosti: 2", ui::kAccent, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sketch_status_line(c.solve), c.line) << c.name;
}

TEST_F(SketchPalette, StatusOfRealSolvesAndTheMessageBelow) {
  // The rectangle on the origin: width and height are still free.
  scene(kPlainRectangle);
  const std::vector<SkId> side = sides();
  // Taken before the constraint is added, because the history needs the state to return to.
  SketchSnapshot before = session_snapshot(session());
  (void)session_add_constraint(session(), con::Coincident{1, sk::kOriginId}, false);
  session_history(session(), std::move(before));
  frames();
  const auto free = palette_text("sk_palette", "Zbývá stupňů volnosti: 2");
  ASSERT_TRUE(free) << palette_joined("sk_palette");
  EXPECT_EQ(free->colour, ui::kAccent);

  // This scene also dimensions the width and the height, which uses up the two degrees of freedom
  // left above.
  scene(3);
  EXPECT_TRUE(palette_text("sk_palette", "Náčrt je plně určený")) << palette_joined("sk_palette");

  // The refused vertical of the conflict scene leaves its message in red under the verdict.
  scene(4);
  ASSERT_TRUE(session().message);
  const std::vector<test::DrawnText> drawn = palette_texts("sk_palette");
  // Matched by its beginning, since a long message may be wrapped into several texts.
  const auto message =
      std::ranges::find_if(drawn, [](const test::DrawnText& t) { return t.text.starts_with("Svisle"); });
  ASSERT_NE(message, drawn.end()) << palette_joined("sk_palette");
  EXPECT_EQ(message->colour, ui::kErrorRed);
  // A note is grey.
  session().message = "Není co vrátit";
  // The flag alone decides the colour: the same field shows errors in red and notes in grey.
  session().message_is_error = false;
  frames();
  const auto note = palette_text("sk_palette", "Není co vrátit");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->colour, ui::kGreyText);
}

TEST_F(SketchPalette, ChipsFlipTheSwitchesInTheFrameOfTheClick) {
  scene(kPlainRectangle);
  const auto grid = palette_text("sk_palette", "Mřížka");
  ASSERT_TRUE(grid);
  // The button is pressed and released by hand, one frame each, so that the checks see the very
  // frame of the release. A chip drawn from the old state would still be filled in it.
  driver.move_pointer(grid->rect.centre().x, grid->rect.centre().y);
  frames();
  driver.set_button(0, true);
  frames();
  driver.set_button(0, false);
  frames();
  // The release frame: the switch is off and the chip already drawn off.
  EXPECT_FALSE(session().display.show_grid);
  EXPECT_FALSE(chip_filled("Mřížka", kOnFill));

  // Snapping to the grid: a free point at (7.4, −2.6) lands on (5, −5).
  click_palette("Přichytit");
  // Snapping is off by default, so the click on the chip has to turn it on before the point is
  // placed.
  ASSERT_TRUE(session().display.snap_to_grid);
  sketch_select_tool(session(), SketchToolKind::Point);
  frames();
  // With the step of 5, 7.4 / 5 = 1.48 rounds to 1 and −2.6 / 5 = −0.52 rounds to −1, which gives
  // (5, −5).
  click(screen_of({7.4, -2.6}));
  const sk::SketchData& d = session().data;
  ASSERT_FALSE(d.entities.empty());
  // New geometry is appended, so the point just placed is the last entity.
  const auto* point = std::get_if<sk::geom::Point>(&d.entities.back().geom);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->p.x, 5.0, 1e-9);
  EXPECT_NEAR(point->p.y, -5.0, 1e-9);
}

TEST_F(SketchPalette, GridStepDragStaysInItsRange) {
  scene(kPlainRectangle);
  const auto value = palette_text("sk_palette", "5 mm");
  ASSERT_TRUE(value);
  driver.move_pointer(value->rect.centre().x, value->rect.centre().y);
  frames();
  driver.set_button(0, true);
  frames();
  // Drags left by 200 a frame to the window's edge, far more than the way from 5 down to the
  // limit. The button is set again with each move so that it stays held.
  for (float x = value->rect.centre().x; x > 0.0f; x -= 200.0f) {
    driver.move_pointer(x, value->rect.centre().y);
    driver.set_button(0, true);
    frames();
  }
  driver.set_button(0, false);
  frames();
  // The step ends on its lower limit, so it can reach neither zero nor a negative value.
  EXPECT_DOUBLE_EQ(session().grid_step, 0.1);
}

TEST_F(SketchPalette, FinishClosesTheSketchInTheFrameOfTheClick) {
  scene(kPlainRectangle);
  // Kept from the session, which no longer exists when the written step is looked up.
  const doc::StepId step = session().step;
  const auto finish = palette_text("sk_palette", "Dokončit náčrt");
  ASSERT_TRUE(finish);
  driver.move_pointer(finish->rect.centre().x, finish->rect.centre().y);
  frames();
  driver.set_button(0, true);
  frames();
  // Pressing alone must not finish the sketch; the release does.
  ASSERT_TRUE(app->sketch_session);
  driver.set_button(0, false);
  frames();
  EXPECT_FALSE(app->sketch_session);
  doc::doc_wait_recompute(document());
  const doc::Step* written = doc::recipe_step_by_id(document(), step);
  ASSERT_TRUE(written);
  // Reads the sketch back from the JSON stored in the step, so the check covers what was written
  // and not the session's memory.
  const auto data = sk::sketch_data_from_json(std::get<doc::Sketch>(written->kind).data.value());
  ASSERT_TRUE(data);
  EXPECT_EQ(lines_of(*data).size(), 4u);
}

// Options bar ---------------------------------------------------------------------------------------

TEST_F(SketchPalette, VariantTilesByToolAndSession) {
  scene(kPlainRectangle);
  sketch_select_tool(session(), SketchToolKind::Rect2);
  frames();
  EXPECT_EQ(tiles("Obdélník"), (std::vector<std::string>{"Dvěma body", "Ze středu", "Třemi body"}));

  sketch_select_tool(session(), SketchToolKind::Circle3);
  frames();
  // The three-point circle has no variants to offer, so the row with its label is missing
  // altogether.
  EXPECT_FALSE(palette_text("sk_palette", "Kružnice"));

  sketch_select_tool(session(), SketchToolKind::Circle);
  frames();
  EXPECT_EQ(tiles("Kružnice"), (std::vector<std::string>{"Střed a průměr", "Dvěma body"}));
  const auto label = palette_text("sk_palette", "Kružnice");
  ASSERT_TRUE(label);
  const ImVec2 first = tile_centre(*label, 0), second = tile_centre(*label, 1);
  // The check of the tiles left the pointer in their row. It is moved away so that a hover cannot
  // change the fills probed next.
  driver.move_pointer(0, 0);
  frames();
  // Probes 12 left of the centre, on the tile's background beside its picture.
  EXPECT_TRUE(test::fill_near(ImVec2(first.x - 12.0f, first.y), 1.5f, kOnFill));
  EXPECT_FALSE(test::fill_near(ImVec2(second.x - 12.0f, second.y), 1.5f, kOnFill));
}

TEST_F(SketchPalette, ABoxSessionOffersNoThreePointRectangle) {
  // Set before the sketch is created, because the session starts with the rectangle tool on
  // account of this mode.
  app->sketch_mode = PrimitiveRequest::box;
  create_sketch_on_plane(*app, doc::PlaneRef{doc::OriginPlane::xy});
  ASSERT_TRUE(app->sketch_session);
  ASSERT_EQ(session().tool.kind, SketchToolKind::Rect2);
  frames(2);
  EXPECT_EQ(tiles("Obdélník"), (std::vector<std::string>{"Dvěma body", "Ze středu"}));
}

TEST_F(SketchPalette, ATileChangesTheToolAndDropsItsInput) {
  scene(kPlainRectangle);
  sketch_select_tool(session(), SketchToolKind::Rect2);
  // Stands for a first corner already clicked, the input that a change of variant has to drop.
  session().tool.points.push_back(SketchSnap{SnapKind::free, 0, {60, 0}, AxisHint::none});
  frames();
  const auto label = palette_text("sk_palette", "Obdélník");
  ASSERT_TRUE(label);
  // Tile 1 is the second one, the rectangle from its centre.
  click(tile_centre(*label, 1));
  EXPECT_EQ(session().tool.kind, SketchToolKind::RectCenter);
  EXPECT_TRUE(session().tool.points.empty());
  // The active tile does nothing.
  session().tool.points.push_back(SketchSnap{SnapKind::free, 0, {60, 0}, AxisHint::none});
  // The same tile is now the active one. Clicking it must not restart the tool, so the point
  // stays.
  click(tile_centre(*label, 1));
  EXPECT_EQ(session().tool.points.size(), 1u);
}

TEST_F(SketchPalette, ProgressAndApplyButtons) {
  scene(kPlainRectangle);
  const std::vector<SkId> side = sides();

  sketch_select_tool(session(), SketchToolKind::Offset);
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Vzdálenost"));
  // Without picks there is nothing to apply, so the button is not offered yet.
  EXPECT_FALSE(palette_text("sk_palette", "Použít (Enter)"));
  session().tool.picks = {side[0], side[1]};
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Vybráno prvků: 2")) << palette_joined("sk_palette");
  click_palette("Použít (Enter)");
  EXPECT_TRUE(session().tool.picks.empty());
  // The two picked sides gain one offset line each: 4 + 2 = 6. If it fails, the session's message
  // tells why.
  EXPECT_EQ(lines_of(session().data).size(), 6u) << session().message.value_or("");

  sketch_select_tool(session(), SketchToolKind::Mirror);
  session().tool.picks = {side[0]};
  frames();
  click_palette("Vybrat osu (Enter)");
  // For the mirror the button only moves on to picking the axis. The pick is kept, as the count
  // below shows, and the button goes away.
  EXPECT_TRUE(session().tool.second_stage);
  frames();
  EXPECT_TRUE(palette_text("sk_palette", "Vybráno prvků: 1"));
  EXPECT_FALSE(palette_text("sk_palette", "Vybrat osu (Enter)"));

  sketch_select_tool(session(), SketchToolKind::ConstraintSymmetric);
  session().tool.picks = {1};
  frames();
  // The symmetric constraint needs a fixed number of picks, so the progress names the total as
  // well.
  EXPECT_TRUE(palette_text("sk_palette", "Vybráno 1 z 3")) << palette_joined("sk_palette");
}

TEST_F(SketchPalette, PolygonSidesDragStopsAt64) {
  scene(kPlainRectangle);
  sketch_select_tool(session(), SketchToolKind::Polygon);
  frames();
  const auto value = palette_text("sk_palette", "6");
  ASSERT_TRUE(value) << palette_joined("sk_palette");
  driver.move_pointer(value->rect.centre().x, value->rect.centre().y);
  frames();
  // The first pass presses on the number itself and the later ones drag right by 40 a frame, much
  // further than 64 sides need.
  for (float x = value->rect.centre().x; x < 1599.0f; x += 40.0f) {
    driver.move_pointer(x, value->rect.centre().y);
    driver.set_button(0, true);
    frames();
  }
  driver.set_button(0, false);
  frames();
  EXPECT_EQ(session().tool.polygon_sides, 64u);
}

// Selection actions ----------------------------------------------------------------------------------

TEST_F(SketchPalette, SelectionButtonsByWhatIsSelected) {
  scene(3); // the rectangle with its width (constraint 5) and height (6) dimensioned
  const std::vector<SkId> side = sides();
  // Finds the first dimension, which in this scene is the width.
  std::size_t width = 0;
  for (std::size_t i = 0; i < session().data.constraints.size(); ++i)
    if (sk::is_dimension(session().data.constraints[i].constraint)) {
      width = i;
      break;
    }
  // Also makes sure that constraint 0 is not a dimension, which the geometric case below relies
  // on.
  ASSERT_GT(width, 0u);
  struct Case {
    const char* name;
    std::vector<SketchItemRef> selection;
    const char* count;
    std::vector<std::string> buttons;
  };
  // The first number of an item tells its kind: 0 is an entity, named by its id in the second, and
  // 1 a constraint, named by its index in the third. In the mixed selection the buttons for a
  // single dimension disappear.
  const std::vector<Case> cases = {
      {"a driving length",
       {{1, 0, width}},
       "Vybráno: 1",
       {"Změnit na řízenou", "Upravit hodnotu", "Smazat (Delete)"}},
      {"a geometric constraint", {{1, 0, 0}}, "Vybráno: 1", {"Smazat (Delete)"}},
      {"a line", {{0, side[0], 0}}, "Vybráno: 1", {"Konstrukční (X)", "Smazat (Delete)"}},
      {"a line and a dimension",
       {{0, side[0], 0}, {1, 0, width}},
       "Vybráno: 2",
       {"Konstrukční (X)", "Smazat (Delete)"}},
  };
  for (const Case& c : cases) {
    // Set directly, so the cases do not depend on hitting anything with the mouse.
    session().selection = c.selection;
    frames();
    EXPECT_TRUE(palette_text("sk_palette", c.count)) << c.name;
    EXPECT_EQ(selection_buttons(), c.buttons) << c.name;
  }

  session().selection.clear();
  frames();
  EXPECT_TRUE(selection_buttons().empty());
  EXPECT_FALSE(std::ranges::any_of(palette_texts("sk_palette"),
                                   [](const test::DrawnText& t) { return t.text.starts_with("Vybráno"); }));
}

TEST_F(SketchPalette, SelectionButtonsAct) {
  scene(3);
  const std::vector<SkId> side = sides();
  std::size_t width = 0;
  for (std::size_t i = 0; i < session().data.constraints.size(); ++i)
    if (sk::is_dimension(session().data.constraints[i].constraint)) {
      width = i;
      break;
    }
  session().selection = {{1, 0, width}};
  frames();
  click_selection_button("Změnit na řízenou");
  // The constraint is changed in place, so its index still holds after the click.
  EXPECT_TRUE(session().data.constraints[width].driven);
  frames();
  EXPECT_EQ(selection_buttons(),
            (std::vector<std::string>{"Změnit na řídicí", "Upravit hodnotu", "Smazat (Delete)"}));

  session().selection = {{0, side[2], 0}};
  frames();
  click_selection_button("Konstrukční (X)");
  // The id counts from 1 and the vector from 0.
  EXPECT_TRUE(session().data.entities[side[2] - 1].construction);
  // The palette's switch has the same label as the button and must stay as it was.
  EXPECT_FALSE(session().display.construction);

  session().selection = {{0, side[2], 0}};
  frames();
  click_selection_button("Smazat (Delete)");
  // One of the four sides is gone, and the selection is emptied with it so that it does not name a
  // deleted line.
  EXPECT_EQ(lines_of(session().data).size(), 3u);
  EXPECT_TRUE(session().selection.empty());
}

TEST_F(SketchPalette, EditValueOfAFormulaOpensItsExpression) {
  scene(2); // the height is "d1 / 2"
  const auto height = std::ranges::find_if(session().data.constraints, [&](const sk::SkCon& c) {
    // The index comes from the element's address, so the lambda must take its argument by
    // reference; a copy would not lie in the vector.
    return sk::is_dimension(c.constraint) &&
           dimension_value_text(session(), &c - session().data.constraints.data()) == "d1 / 2";
  });
  ASSERT_NE(height, session().data.constraints.end());
  const std::size_t index = static_cast<std::size_t>(height - session().data.constraints.begin());
  // The scene opens the editor by itself. It is closed first so that only the button can open it
  // again.
  session().dim_editor.reset();
  session().selection = {{1, 0, index}};
  frames();
  click_selection_button("Upravit hodnotu");
  ASSERT_TRUE(session().dim_editor);
  EXPECT_EQ(session().dim_editor->index, index);
  frames();
  // The field shows the formula, not the number it gives, so that confirming it would not replace
  // the formula by a constant.
  EXPECT_TRUE(palette_text("sk_dim_edit", "d1 / 2")) << palette_joined("sk_dim_edit");
}

// Dimension editor -----------------------------------------------------------------------------------

class DimensionEditor : public SketchPalette {
protected:
  // The rectangle with its bottom side dimensioned as the dimension tool does it, the editor open.
  void dimensioned(doc::Unit unit = doc::Unit::mm) {
    // The unit is changed before the scene opens, with the caches refreshed from the finished
    // recompute, so the editor's first text is already in the new unit.
    if (unit != doc::Unit::mm) {
      ASSERT_TRUE(doc::doc_set_units(document(), unit));
      doc::doc_wait_recompute(document());
      refresh_doc_caches(*app);
    }
    scene(kPlainRectangle);
    bottom = sides()[0];
    // The 0.0 is only a placeholder: the call measures the side and stores its length, 50. The
    // label goes 10 below the middle of the bottom side.
    const ConstraintAdded added =
        session_add_measured_dimension(session(), con::Length{bottom, sk::Val{0.0}}, {25, -10});
    ASSERT_TRUE(added.added);
    index = added.index;
    // Two frames let the editor appear and take the keyboard before a test types into it.
    frames(2);
  }
  // Select-all and the new text, as a user replaces the field's text.
  void replace_text(const std::string& text) {
    // Without select-all the typed text would be added to the value already in the field.
    driver.press(Key::A, kCommand);
    frames();
    driver.type(text);
    frames();
  }
  void enter() {
    driver.press(Key::Enter);
    frames();
  }
  double width() { return line_length(session().data, bottom); }

  // The dimensioned side and the index of its constraint, both set by dimensioned(), which a test
  // has to call first.
  SkId bottom = 0;
  std::size_t index = 0;
};

TEST_F(DimensionEditor, OpensWithTheMeasuredValueAndTheFocus) {
  dimensioned();
  EXPECT_TRUE(palette_text("sk_dim_edit", "50 mm")) << palette_joined("sk_dim_edit");
  const ImGuiWindow* editor = ImGui::FindWindowByName("sk_dim_edit");
  ASSERT_TRUE(editor);
  // An active item inside the editor's window means that typing goes there without a click.
  EXPECT_NE(GImGui->ActiveId, 0u);
  EXPECT_EQ(GImGui->ActiveIdWindow, editor);
  // The request for focus is used up once; left set, it would take the focus again in later
  // frames.
  EXPECT_FALSE(session().dim_editor->focus);
}

TEST_F(DimensionEditor, EnterSetsTheValueInTheDocumentUnit) {
  dimensioned(doc::Unit::cm);
  EXPECT_TRUE(palette_text("sk_dim_edit", "5 cm")) << palette_joined("sk_dim_edit");
  // A number without a unit counts in the document's unit: 25 cm is a length of 250, as the sketch
  // itself stays in millimetres.
  replace_text("25");
  enter();
  EXPECT_FALSE(session().dim_editor);
  EXPECT_NEAR(width(), 250.0, 1e-6);
  EXPECT_FALSE(session().message);
}

TEST_F(DimensionEditor, DecimalCommasBecomePointsOutsideCalls) {
  dimensioned();
  struct Case {
    const char* typed;
    const char* shown;
  };
  // The comma in "12,5" is a decimal one, while the one in "max(1,2)" separates arguments and has
  // to stay, or the call would be left with the single argument 1.2.
  for (const Case c : {Case{"12,5", "12.5"}, Case{"max(1,2)", "max(1,2)"}}) {
    replace_text(c.typed);
    frames();
    EXPECT_EQ(session().dim_editor->text, c.shown);
    EXPECT_TRUE(palette_text("sk_dim_edit", c.shown)) << palette_joined("sk_dim_edit");
  }
  // Only the last text is confirmed, and max(1,2) gives a width of 2.
  enter();
  EXPECT_NEAR(width(), 2.0, 1e-6);
}

TEST_F(DimensionEditor, EscOrAClickElsewhereKeepsTheValue) {
  dimensioned();
  replace_text("80");
  driver.press(Key::Escape);
  frames();
  EXPECT_FALSE(session().dim_editor);
  EXPECT_NEAR(width(), 50.0, 1e-9);

  // Opens the editor again on the same dimension, with the focus requested, since Esc has closed
  // it.
  session().dim_editor = DimEditorRequest{"50 mm", index, true};
  frames(2);
  replace_text("80");
  // An empty place in the view, 30 above the top side, so the click selects nothing and only takes
  // the focus from the editor.
  click(screen_of({25, 60}));
  EXPECT_FALSE(session().dim_editor);
  EXPECT_NEAR(width(), 50.0, 1e-9);
}

TEST_F(DimensionEditor, ARefusedValueLeavesTheSketchAndARedMessage) {
  dimensioned();
  const SketchSnapshot before = session_snapshot(session());
  replace_text("-5");
  enter();
  EXPECT_EQ(session().message, "Kóta: hodnota kóty musí být kladná");
  EXPECT_TRUE(session().message_is_error);
  // Compares the whole snapshot, so a change to the sketch other than the width would be noticed
  // too.
  EXPECT_EQ(session_snapshot(session()), before);
  // The message is set while Enter is handled; one more frame makes sure that it has been drawn.
  frames();
  const auto shown = palette_text("sk_palette", "Kóta: hodnota kóty musí být kladná");
  ASSERT_TRUE(shown) << palette_joined("sk_palette");
  EXPECT_EQ(shown->colour, ui::kErrorRed);
}

TEST_F(DimensionEditor, FollowsItsLabelAndClosesWithoutIt) {
  dimensioned();
  // Gives (−1, −1) when the window does not exist, a place far from the label, so the comparisons
  // fail instead of reading a null pointer.
  const auto centre = [] {
    const ImGuiWindow* w = ImGui::FindWindowByName("sk_dim_edit");
    return w ? ImVec2(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2) : ImVec2(-1, -1);
  };
  const sk::SkCon& con = session().data.constraints[index];
  ASSERT_TRUE(con.label);
  const ImVec2 before = centre();
  EXPECT_NEAR(before.x, screen_of(*con.label).x, 1.0f);
  EXPECT_NEAR(before.y, screen_of(*con.label).y, 1.0f);

  // Turning the camera moves the label on the screen while its place in the sketch stays the same.
  app->view.camera.yaw += 0.4f;
  app->view.camera.pitch -= 0.2f;
  frames();
  const ImVec2 after = centre();
  // Makes sure that the editor really moved. Otherwise the comparisons below could pass with a
  // view that did not turn.
  EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 5.0f);
  EXPECT_NEAR(after.x, screen_of(*session().data.constraints[index].label).x, 1.0f);
  EXPECT_NEAR(after.y, screen_of(*session().data.constraints[index].label).y, 1.0f);
  EXPECT_TRUE(session().dim_editor);

  // A geometric constraint has no dimension to show.
  session().dim_editor->index = 0;
  frames();
  EXPECT_FALSE(session().dim_editor);
}

TEST_F(DimensionEditor, TheFormulaSceneKeepsTheHeightAtHalfTheWidth) {
  scene(2);
  ASSERT_TRUE(session().dim_editor);
  EXPECT_TRUE(palette_text("sk_dim_edit", "60 mm")) << palette_joined("sk_dim_edit");
  const std::vector<SkId> side = sides();
  // The text 60 mm is only typed in so far, so the height is still half of the drawn width: 50 / 2
  // = 25.
  EXPECT_NEAR(line_length(session().data, side[1]), 25.0, 1e-6);
  enter();
  EXPECT_FALSE(session().dim_editor);
  // Enter applies d1 = 60, and the height follows through its formula: 60 / 2 = 30.
  EXPECT_NEAR(line_length(session().data, side[0]), 60.0, 1e-6);
  EXPECT_NEAR(line_length(session().data, side[1]), 30.0, 1e-6);
}

} // namespace
} // namespace kovra::app::tools::sketch
