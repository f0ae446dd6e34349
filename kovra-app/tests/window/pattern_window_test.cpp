// A disc with a hole repeated round it by the pattern tool (the fourth instance left out), and
// a cube mirrored by the mirror tool, saved and opened by the real App in a real window. The disc
// reopened shows the pattern tool's rows with the left-out instance and offers the instances'
// click targets, the left-out one marked apart; the cube reopened shows the mirror tool's rows.

#include <unistd.h>

#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/mirror.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using kovra::core::kPi;

doc::Sketch disc_sketch() {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_circle(data, {0, 0}, 40));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// The disc Ø80 × 8 with a Ø8 hole at x = 30 repeated 8 times round Z, the fourth left out; the
// tool run as the panel would set it, committed.
void save_disc(const std::filesystem::path& design) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", disc_sketch());
  const doc::StepId disc = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "8"));
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "8"}, {"0", "0", "1"}};
  h.points = {doc::ExprVec3{"30", "0", "8"}};
  h.kind = doc::HoleSimple{};
  h.diameter = "8";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {{disc, 0}};
  const doc::StepId hole = test::add_step_and_wait(*app, "Díra1", h);
  auto slots = m::pattern_slots();
  const doc::BodyEntry* body = doc::doc_body_entry(*app->real_document(), {disc, 0});
  ASSERT_TRUE(body && body->body.elements);
  for (std::size_t i = 0; i < body->body.elements->faces.size(); ++i)
    if (const auto* n = std::get_if<doc::FaceName>(&body->body.elements->faces[i].name);
        n && n->origin.id == hole && slots[0].picks.empty())
      slots[0].picks.push_back(
          SelectionItem{kSelectionFace, 0, static_cast<std::uint32_t>(i), pack_body_id(disc, 0), 0});
  auto tool = std::make_unique<m::PatternTool>();
  tool->object = ui::ObjectTypeChoice::features;
  tool->kind = ui::PatternKindChoice::circular;
  tool->dir1.axis = ui::PatternAxisChoice::z;
  tool->circular_count.text = "8";
  tool->suppressed = "4";
  start_tool(*app, std::move(tool), std::move(slots));
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);
  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  EXPECT_NEAR(test::total_volume(d), kPi * 8 * (1600 - 7 * 16), 1.0);
  app_save_document(*app, design);
}

struct WindowRun {
  std::filesystem::path dir, png;
  std::vector<std::string> panel;
  std::vector<ClickPoint> points;
  std::optional<platform::Image> image;
};

// Opens the design in the window, reopens the step at `index` by the timeline's editor at frame
// 20, and captures frame 40.
void open_and_edit(WindowRun& r, const std::filesystem::path& design, std::size_t index, const char* png) {
  ::setenv("KOVRA_ASSETS", (r.dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", r.dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  r.png = r.dir / "out" / png;
  run.png = r.png;
  run.capture_frame = 40;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Once the opened design is shown (a loaded machine may still be computing at frame 20), and
    // the capture 20 frames later; what the settled frames just before it show, the last kept.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      edit_step(app, index);
      acted = true;
      run.capture_frame = f.frame_index + 20;
    }
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      r.panel.clear();
      if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"))
        for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          r.panel.push_back(t.text);
      if (app.tool_session)
        r.points = app.tool_session->tool->click_points(app);
    }
  };
  auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  r.image = std::move(*image);
}

WindowRun new_run(const char* name) {
  WindowRun r;
  r.dir = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::remove_all(r.dir);
  std::filesystem::create_directories(r.dir / "assets");
  std::filesystem::create_directories(r.dir / "out");
  return r;
}

TEST(PatternWindow, TheDiscReopensWithTheLeftOutInstanceAndTheClickTargets) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  WindowRun r = new_run("kovra_pattern_window_");
  const auto design = r.dir / "out" / "pole.kovra";
  ASSERT_NO_FATAL_FAILURE(save_disc(design));
  ASSERT_NO_FATAL_FAILURE(open_and_edit(r, design, 3, "pattern_panel.png"));
  for (const char* text : {"Upravit pole", "Typ pole", "Kruhové", "Typ objektu", "Prvky", "Osa", "Osa Z",
                           "Počet", "8", "Rozsah", "Celý kruh", "Potlačit instance", "4"})
    EXPECT_NE(std::ranges::find(r.panel, text), r.panel.end()) << text << " in " << r.png;
  ASSERT_EQ(r.points.size(), 7u);
  EXPECT_EQ(r.points[2].state, 0u); // the fourth instance, left out
  EXPECT_EQ(r.points[0].state, 1u);
  std::filesystem::copy_file(r.png, std::filesystem::temp_directory_path() / "kovra_pattern_panel.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_PATTERN_WINDOW"))
    std::filesystem::remove_all(r.dir);
}

TEST(PatternWindow, TheMirroredCubeReopensInTheMirrorTool) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  WindowRun r = new_run("kovra_mirror_window_");
  const auto design = r.dir / "out" / "zrcadlit.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(10, 10));
    const doc::StepId cube = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "10"));
    auto slots = m::mirror_slots();
    slots[0].picks = {test::body_item({cube, 0})};
    auto tool = std::make_unique<m::MirrorTool>();
    tool->plane = 3; // YZ
    start_tool(*app, std::move(tool), std::move(slots));
    end_tool_session(*app, true);
    test::wait_and_refresh(*app);
    ASSERT_EQ(app->real_document()->bodies.size(), 2u);
    EXPECT_NEAR(test::total_volume(*app->real_document()), 2000, 1e-5);
    app_save_document(*app, design);
  }
  ASSERT_NO_FATAL_FAILURE(open_and_edit(r, design, 2, "mirror_panel.png"));
  for (const char* text : {"Upravit zrcadlení", "Objekty", "Zrcadlicí rovina", "Typ objektu", "Tělesa",
                           "Rovina", "YZ", "Operace", "Nové těleso"})
    EXPECT_NE(std::ranges::find(r.panel, text), r.panel.end()) << text << " in " << r.png;
  std::filesystem::copy_file(r.png, std::filesystem::temp_directory_path() / "kovra_mirror_panel.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_PATTERN_WINDOW"))
    std::filesystem::remove_all(r.dir);
}

} // namespace
} // namespace kovra::app
