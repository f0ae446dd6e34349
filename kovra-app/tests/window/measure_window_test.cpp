// What the measure and section analysis tools look like in a real window: the measure panel's
// rows and the measure line between the top and bottom faces of a real box; the start action
// "rez" with the section panel open over the hatched caps; and a saved design with an enabled
// section "Řez1" opened again, cut where it was. Pixel probes at the projections of known points.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using test::count_near;
using test::hatch_fill;
using test::hatch_line;

// The light background of the view (no body shaded there).
bool background(const Rgb& c) {
  return c[0] > 200 && c[1] > 200 && c[2] > 200 && std::abs(c[0] - c[2]) < 40;
}

using Folder = test::ShotFolder;

// The texts of the command panel as its list holds them.
std::vector<std::string> panel_texts() {
  std::vector<std::string> out;
  if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"); w && w->WasActive)
    for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
      out.push_back(t.text);
  return out;
}

TEST(MeasureWindow, TheTopAndBottomFacesOfABoxReadTheirDistanceWithTheLineBetweenThem) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_measure_shot_");
  ViewportMatrices m;
  std::vector<std::string> texts;
  std::optional<std::pair<Vec3d, Vec3d>> line;
  int stage = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = f.dir / "mereni.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!app.startup_finished())
      return;
    if (stage == 0) {
      stage = 1;
      const doc::StepId box = test::add_step_and_wait(app, "Kvádr", test::box_step(40, 20, 10));
      app.view.fit_request = true;
      run_command(app, "measure");
      if (app.tool_session) {
        app.tool_session->inputs[0].picks = {doc_face_by_normal(app, box, 0, {0, 0, 1}, true, 10)};
        app.tool_session->inputs[1].picks = {doc_face_by_normal(app, box, 0, {0, 0, -1}, true, 0)};
      }
    }
    texts = panel_texts();
    line = app.measure_result.points;
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  for (std::string_view want : {"Měření", "Přesnost", "Vzdálenost", "10.00 mm", "Delta Z", "-10.00 mm",
                                "Úhel", "0.00 deg", "Plocha 1", "800.00 mm2"})
    EXPECT_NE(std::ranges::find(texts, want), texts.end()) << want;
  ASSERT_TRUE(line);
  // The line's blue along its middle part.
  const auto a = project_to_screen(m, {static_cast<float>(line->first[0]), static_cast<float>(line->first[1]),
                                       static_cast<float>(line->first[2])});
  const auto b =
      project_to_screen(m, {static_cast<float>(line->second[0]), static_cast<float>(line->second[1]),
                            static_cast<float>(line->second[2])});
  ASSERT_TRUE(a && b);
  const ScreenPoint quarter{(3 * (*a)[0] + (*b)[0]) / 4, (3 * (*a)[1] + (*b)[1]) / 4};
  EXPECT_GT(count_near(*image, quarter, 3,
                       [](const Rgb& c) {
                         return c == Rgb{10, 122, 216};
                       }),
            2)
      << run.png;
}

TEST(MeasureWindow, TheSectionStartShowsThePanelOverTheHatchedCaps) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_rez_panel_shot_");
  ViewportMatrices m;
  std::vector<std::string> texts;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("rez");
  run.startup.iconpack = "-";
  run.png = f.dir / "rez.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    texts = panel_texts();
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  for (std::string_view want : {"Analýza řezu", "Rovina počátku", "XZ", "Vzdálenost", "Otočit", "Šrafování"})
    EXPECT_NE(std::ranges::find(texts, want), texts.end()) << want;
  for (const Vec3f& cap : {Vec3f{-50, 0, 20}, Vec3f{0, 0, 20}}) {
    const auto at = project_to_screen(m, cap);
    ASSERT_TRUE(at);
    EXPECT_GT(count_near(*image, *at, 6, hatch_fill), 40) << run.png << " at " << cap[0];
    EXPECT_GT(count_near(*image, *at, 6, hatch_line), 10) << run.png << " at " << cap[0];
  }
}

TEST(MeasureWindow, AnOpenedDesignWithAnEnabledSectionIsShownCut) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_rez_open_shot_");
  // A 60 × 40 × 30 box cut by "Řez1" in y = 20, flipped: the half towards +Y kept, hatched.
  const auto file = f.dir / "rez1.kovra";
  {
    auto d = doc::doc_new(eval::make_step_evaluator(0.05));
    (void)doc::doc_insert_new_step(*d, "Kvádr1", test::box_step(60, 40, 30));
    doc::doc_wait_recompute(*d);
    doc::doc_set_analyses(*d, {doc::SectionAnalysis{"Řez1", true, doc::SectionXz{}, 20.0f, true, true}});
    const auto bytes = doc::save_document(*d, 1);
    ASSERT_TRUE(bytes) << bytes.error();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  ViewportMatrices m;
  std::vector<std::string> names;
  bool enabled = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {file};
  run.png = f.dir / "rez1.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    if (app.startup_finished() && app.frame_count == app.ready_frame + 1)
      app.view.fit_request = true;
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    names.clear();
    for (const SectionEntry& e : app.section_entries)
      names.push_back(e.name);
    enabled = app.section.enabled;
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(names, (std::vector<std::string>{"Řez1"}));
  EXPECT_TRUE(enabled);
  // The cap in y = 20 faces the camera (which looks from −Y): hatched in its middle.
  const auto cap = project_to_screen(m, {30, 20, 15});
  ASSERT_TRUE(cap);
  EXPECT_GT(count_near(*image, *cap, 6, hatch_fill), 40) << run.png;
  EXPECT_GT(count_near(*image, *cap, 6, hatch_line), 10) << run.png;
  // A point of the front half, cut away: nothing left on its line of sight, so background
  // where the box's front face would be.
  const auto gone = project_to_screen(m, {50, 5, 5});
  ASSERT_TRUE(gone);
  EXPECT_GT(count_near(*image, *gone, 2, background), 20) << run.png;
}

} // namespace
} // namespace kovra::app
