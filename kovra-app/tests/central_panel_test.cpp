// The central panel through the fake frame driver: the stages of a frame in their order, a view
// too small to show anything, the places and colours of the summary and the status line, the
// areas of the command panel over the browser, the view cube and the navigation bar, and the origin planes
// offered while a tool waits for a plane.

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/marks.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

using Steps = std::vector<std::string_view>;

struct View {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit View(bool demo = true, float height = 900.0f) : driver(1600.0f, height) {
    app = test::make_app(driver, demo);
    test::start(driver, *app);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  }
  void start_tool_session(bool origin_planes = false) {
    start_tool(*app, std::make_unique<test::ScriptedTool>(std::make_shared<test::ToolScript>()), {});
    ASSERT_TRUE(app->tool_session);
    app->offer_origin_planes = origin_planes;
  }
};

// Display order of the windows drawn in the last frame, back to front.
int draw_position(std::string_view window) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    if (std::string_view(data->CmdLists[i]->_OwnerName) == window)
      return i;
  return -1;
}

TEST(CentralPanel, TheStagesRunInTheirOrder) {
  View v;
  v.frames();
  EXPECT_EQ(v.app->view_steps, (Steps{"viewport", "pointer", "scene", "inspection", "texts", "browser",
                                      "viewcube", "navbar", "sketch_palette", "settings"}));
  v.start_tool_session(true);
  v.frames();
  EXPECT_EQ(v.app->view_steps, (Steps{"viewport", "pointer", "scene", "handles", "float_fields",
                                      "click_points", "origin_planes", "inspection", "texts", "browser",
                                      "viewcube", "navbar", "sketch_palette", "command_panel", "settings"}));
  v.app->view.fit_request = true;
  v.frames(1);
  EXPECT_EQ(v.app->view_steps[1], "fit");
  EXPECT_FALSE(v.app->view.fit_request);
}

// A flat square of n × n cells, two triangles each, all of face 3, about the origin.
BodyView flat_sheet(int n, std::uint64_t id) {
  BodyView b;
  b.name = "Plech";
  b.id = id;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      b.positions.push_back(
          {100.0f * (static_cast<float>(i) / n - 0.5f), 100.0f * (static_cast<float>(j) / n - 0.5f), 0});
      b.normals.push_back({0, 0, 1});
    }
  const auto w = static_cast<std::uint32_t>(n + 1);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint32_t>(j) * w + static_cast<std::uint32_t>(i);
      b.triangles.insert(b.triangles.end(), {v, v + 1, v + w + 1, v, v + w + 1, v + w});
      b.face_ids.insert(b.face_ids.end(), {3, 3});
    }
  return b;
}

// A body list large enough to go to the workers: the scene built in the frame it arrived in or
// on a worker, its pick indexes on a worker. Until the indexes are ready the cursor over the body
// finds nothing, as over empty space; then its face.
TEST(CentralPanel, ABodyArrivesInPartsDrawnThenPicked) {
  struct Case {
    const char* what;
    bool scene_on_worker;
  };
  for (const Case c : {Case{"scene in the frame", false}, Case{"scene on a worker", true}}) {
    SCOPED_TRACE(c.what);
    View v(false);
    v.app->pick_index.inline_triangles = 0;
    if (c.scene_on_worker)
      v.app->scene.inline_triangles = 0;
    // Looking at a point inside a triangle, not at a corner several share.
    v.app->view.camera = OrbitCamera{{1.3f, 0.7f, 0}, 0.3f, 0.9f, 300.0f, 0.5235988f};
    const ViewportRect& r = v.app->viewport;
    v.driver.move_pointer((r.min_x + r.max_x) / 2.0f, (r.min_y + r.max_y) / 2.0f);
    v.frames();
    ASSERT_EQ(v.app->hover.kind, kSelectionNone);
    ASSERT_TRUE(v.app->scene.scene->opaque.empty());

    const std::uint64_t id = pack_body_id(5, 0);
    auto bodies = std::make_shared<const BodyList>(BodyList{flat_sheet(60, id)});
    v.app->caches.bodies = bodies;
    v.app->caches.pick_bodies = bodies;
    v.app->caches.scene_dirty = true;
    v.frames(1);
    EXPECT_EQ(v.app->scene.scene->opaque.empty(), c.scene_on_worker);
    EXPECT_EQ(scene_building(v.app->scene), c.scene_on_worker);
    EXPECT_EQ(v.app->hover.kind, kSelectionNone);
    EXPECT_TRUE(pick_index_building(v.app->pick_index));

    while (pick_index_building(v.app->pick_index) || scene_building(v.app->scene)) {
      v.frames(1);
      std::this_thread::yield();
    }
    v.frames(1);
    ASSERT_EQ(v.app->scene.scene->opaque.size(), 1u);
    EXPECT_EQ(v.app->scene.scene->opaque[0].size(), bodies->front().triangles.size());
    EXPECT_EQ(v.app->hover, (SelectionItem{kSelectionFace, 0, 3, id, 0}));
  }
}

// A fit asked for in the frame that opens a tool waits until the tool's command panel has been
// drawn where it lies, so that what it frames is not left under the panel.
TEST(CentralPanel, AFitWaitsForTheCommandPanelOfANewTool) {
  View v;
  v.frames();
  v.start_tool_session();
  v.app->view.fit_request = true;
  v.frames(1);
  EXPECT_TRUE(std::ranges::find(v.app->view_steps, "fit") == v.app->view_steps.end());
  EXPECT_TRUE(v.app->view.fit_request);
  v.frames(2);
  EXPECT_FALSE(v.app->view.fit_request);
  const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->WasActive || panel->Active);
}

TEST(CentralPanel, ASevenPointViewShowsNothingNotEvenItsAreas) {
  float central_top = 0.0f;
  {
    View probe;
    probe.frames();
    central_top = probe.app->layout.central.y;
  }
  View v(true, central_top + 7.0f + kTimelineHeight);
  v.app->status = StatusLine{"Hotovo", false};
  v.start_tool_session(true);
  v.frames();
  ASSERT_EQ(v.app->layout.central.h, 7.0f);
  EXPECT_TRUE(v.app->view_steps.empty());
  for (const char* area : {"central", "browser", "viewcube", "navbar", "command_panel"})
    EXPECT_EQ(draw_position(area), -1) << area;
  EXPECT_FALSE(test::find_text("Hotovo"));
  EXPECT_EQ(v.driver.paints_before_gui(), 0u);
}

TEST(CentralPanel, SummaryAtTheBottomRightAndStatusCentredAtTheTop) {
  View v;
  v.frames();
  const ViewportRect r = v.app->viewport;
  // The demo selects a face of its body and hovers another.
  const auto summary = test::find_text("Vybráno: 1 plocha   Těleso1 - plocha");
  ASSERT_TRUE(summary) << test::all_drawn_text();
  EXPECT_NEAR(summary->rect.max.x, r.max_x - 48.0f, 1.5f);
  EXPECT_NEAR(summary->rect.max.y, r.max_y - 10.0f, 4.0f);
  EXPECT_GT(summary->rect.max.y, r.max_y - 16.0f);
  EXPECT_EQ(summary->colour, ui::opaque(48, 51, 56));

  struct Case {
    StatusLine status;
    ImU32 colour;
  };
  const Case cases[] = {{{"Uloženo", false}, ui::opaque(42, 106, 42)},
                        {{"Nelze uložit: disk je plný", true}, ui::opaque(192, 42, 34)}};
  for (const Case& c : cases) {
    v.app->status = c.status;
    v.frames();
    const auto status = test::find_text(c.status.text);
    ASSERT_TRUE(status) << test::all_drawn_text();
    EXPECT_NEAR(status->rect.centre().x, (r.min_x + r.max_x) / 2.0f, 1.0f);
    EXPECT_NEAR(status->rect.min.y, r.min_y + 12.0f, 4.0f);
    EXPECT_GE(status->rect.min.y, r.min_y + 12.0f);
    EXPECT_EQ(status->colour, c.colour);
  }
  v.app->status.reset();
  v.app->selection.clear();
  v.app->hover = SelectionItem{};
  v.frames();
  EXPECT_FALSE(test::find_text("Nelze uložit: disk je plný"));
  EXPECT_FALSE(test::find_text("Vybráno: 1 plocha   Těleso1 - plocha"));
}

TEST(CentralPanel, TheCommandPanelLiesAboveTheBrowserTheViewCubeAndTheNavigationBar) {
  View v;
  v.start_tool_session();
  v.frames();
  // Clicks on the browser's area and on the navigation bar do not bring them forward.
  for (const char* area : {"browser", "navbar"}) {
    const ImGuiWindow* w = ImGui::FindWindowByName(area);
    ASSERT_TRUE(w) << area;
    const ImVec2 on(w->Pos.x + 4.0f, w->Pos.y + w->Size.y / 2.0f);
    v.driver.move_pointer(on.x, on.y);
    v.frames(1);
    v.driver.set_button(0, true);
    v.frames(1);
    v.driver.set_button(0, false);
    v.frames();
  }
  const int panel = draw_position("command_panel");
  ASSERT_GE(panel, 0);
  EXPECT_GT(panel, draw_position("browser"));
  EXPECT_GT(panel, draw_position("viewcube"));
  EXPECT_GT(panel, draw_position("navbar"));
  EXPECT_GT(draw_position("browser"), draw_position("central"));
  EXPECT_GT(draw_position("viewcube"), draw_position("central"));
}

TEST(CentralPanel, OriginPlanesShowWhileTheToolWaitsForAPlane) {
  const ImU32 fill = ui::premul(43, 30, 9, 46);
  View v(false);
  v.frames();
  EXPECT_FALSE(test::rect_of_fill(fill));
  v.start_tool_session(true);
  v.frames();
  EXPECT_TRUE(test::rect_of_fill(fill));
  EXPECT_TRUE(test::find_text("XY"));
  v.app->offer_origin_planes = false; // the tool's choice ended
  v.frames();
  EXPECT_FALSE(test::rect_of_fill(fill));
  v.app->offer_origin_planes = true;
  v.frames();
  EXPECT_TRUE(test::rect_of_fill(fill));
  end_tool_session(*v.app, false);
  v.frames();
  EXPECT_FALSE(test::rect_of_fill(fill));
}

TEST(CentralPanel, AnOpenSketchRemovesTheOriginPlanes) {
  View v(false);
  v.app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  doc::Document& d = *v.app->real_document();
  const auto step = doc_add_step(*v.app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(step);
  doc::doc_wait_recompute(d);
  refresh_doc_caches(*v.app);
  v.start_tool_session(true);
  v.frames();
  ASSERT_EQ(std::ranges::count(v.app->view_steps, "origin_planes"), 1);
  ASSERT_TRUE(tools::sketch::open_sketch_session(*v.app, *step));
  v.frames();
  EXPECT_EQ(std::ranges::count(v.app->view_steps, "origin_planes"), 0);
}

TEST(CentralPanel, TheSketchCommandOffersTheOriginPlanesAndAClickOnOneOpensItsSketch) {
  View v(false);
  v.app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  v.app->view.camera = new_tab_state().camera;
  v.frames();
  tools::sketch::sketch_command(*v.app);
  ASSERT_TRUE(v.app->tool_session);
  v.frames();
  EXPECT_EQ(std::ranges::count(v.app->view_steps, "origin_planes"), 1);
  // A point of the XY square that no other square covers from this camera.
  const auto xy =
      project_to_screen(viewport_camera_matrices(v.app->view.camera, v.app->viewport), Vec3f{10, -18, 0});
  ASSERT_TRUE(xy);
  v.driver.move_pointer((*xy)[0], (*xy)[1]);
  v.frames();
  EXPECT_EQ(v.app->hovered_origin_plane, 0);
  v.driver.set_button(0, true);
  v.frames(1);
  v.driver.set_button(0, false);
  v.frames();
  EXPECT_FALSE(v.app->tool_session);
  ASSERT_TRUE(v.app->sketch_session);
  EXPECT_EQ(v.app->sketch_session->plane_ref, doc::PlaneRef{doc::OriginPlane::xy});
  EXPECT_EQ(std::ranges::count(v.app->view_steps, "origin_planes"), 0);
}

} // namespace
} // namespace kovra::app
