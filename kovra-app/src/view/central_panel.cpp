#include "kovra-app/src/view/central_panel.hpp"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/app/view_state/marks.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/keyboard_focus.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/input/events.hpp"
#include "kovra-app/src/tools/sketch/palette/frame.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/src/view/float_fields.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/src/view/navbar.hpp"
#include "kovra-app/src/view/navigation.hpp"
#include "kovra-app/src/view/preferences.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-app/src/view/summary.hpp"
#include "kovra-app/src/view/viewcube.hpp"

namespace kovra::app {

namespace {

constexpr float kMinViewport = 8.0f;
constexpr float kFitRequestDistance = 1.4f;
constexpr int kFitPanelWaitFrames = 4;
constexpr float kWheelNotchPoints = 50.0f;
// How often the view looks whether a worker has built the scene or the pick indexes of a large
// body list.
constexpr double kWorkerPollSeconds = 0.05;

// Clicks and primary drags of the viewport's interaction region (its item is the last one). Which
// presses began on the view is kept between frames in the central window's own state.
void viewport_clicks_and_drags(NavInput& in) {
  const ImGuiIO& io = ImGui::GetIO();
  enum : int { kPrimaryPress = 1, kSecondaryPress = 2, kPrimaryDrag = 4, kDoublePress = 8 };
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("viewport_presses");
  int state = storage->GetInt(key, 0);
  if (io.MouseClicked[0] && in.hovered)
    state = (state & ~(kPrimaryDrag | kDoublePress)) | kPrimaryPress |
            (io.MouseDoubleClicked[0] ? kDoublePress : 0);
  if (io.MouseClicked[1] && in.hovered)
    state |= kSecondaryPress;
  const bool interacting = (state & (kPrimaryPress | kSecondaryPress)) != 0 || in.dragged || in.drag_started;
  if ((state & kPrimaryPress) && io.MouseDown[0] && ImGui::IsMouseDragPastThreshold(0) &&
      !(state & kPrimaryDrag)) {
    state |= kPrimaryDrag;
    in.primary_drag_started = true;
  }
  in.primary_dragging = (state & kPrimaryDrag) && io.MouseDown[0];
  if (io.MouseReleased[0] && (state & kPrimaryPress)) {
    if (state & kPrimaryDrag) {
      in.primary_drag_stopped = true;
    } else {
      in.clicked = true;
      in.double_clicked = (state & kDoublePress) != 0;
    }
    state &= ~(kPrimaryPress | kPrimaryDrag | kDoublePress);
  }
  if (io.MouseReleased[1] && (state & kSecondaryPress)) {
    in.secondary_clicked = !ImGui::IsMouseDragPastThreshold(1);
    state &= ~kSecondaryPress;
  }
  storage->SetInt(key, state);
  if (interacting && ImGui::IsMousePosValid())
    in.interact_pos = std::array{io.MousePos.x, io.MousePos.y};
}

} // namespace

NavInput viewport_input(const platform::FrameContext& frame, const PanelRect& rect, bool recompute_running) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
  ImGui::InvisibleButton("viewport", ImVec2(rect.w, rect.h),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  ImGui::SetItemAllowOverlap();
  NavInput in;
  in.hovered = ImGui::IsItemHovered();
  in.drag_started = ImGui::IsItemActivated();
  in.primary = io.MouseDown[0];
  in.right = io.MouseDown[1];
  in.middle = io.MouseDown[2];
  in.dragged = ImGui::IsItemActive() && (in.primary || in.right || in.middle) && !in.drag_started;
  if (ImGui::IsMousePosValid())
    in.hover_pos = std::array{io.MousePos.x, io.MousePos.y};
  for (int b : {2, 1, 0})
    if (io.MouseDown[b]) {
      in.press_origin = std::array{io.MouseClickedPos[b].x, io.MouseClickedPos[b].y};
      break;
    }
  in.dx = io.MouseDelta.x;
  in.dy = io.MouseDelta.y;
  if (!ImGui::IsMousePosValid()) {
    in.dx = in.dy = 0.0f;
  }
  viewport_clicks_and_drags(in);
  in.shift = io.KeyShift;
  in.ctrl = io.KeyCtrl;
  // The GUI counts wheel notches; the zoom rule counts points, 50 to a notch.
  in.scroll_x = io.MouseWheelH * kWheelNotchPoints;
  in.scroll_y = io.MouseWheel * kWheelNotchPoints;
  // While a recompute runs, Escape belongs to the job progress window.
  if (frame.input && !platform::text_field_has_keyboard() && !recompute_running) {
    in.escape = frame.input->consume_key(platform::Key::Escape);
    in.f6 = frame.input->consume_key(platform::Key::F6);
  }
  return in;
}

namespace {

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoFocusOnAppearing;
// The areas of the middle layer never come forward when clicked, so the command panel and the
// floating fields stay above them.
constexpr ImGuiWindowFlags kMiddleAreaFlags = kAreaFlags | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Texts painted into the view: the selection summary at the bottom right and the status line
// centred at the top, green for information and red for warnings.
constexpr float kSummarySize = 12.0f;
constexpr float kStatusSize = 14.0f;

void view_texts(const App& app, ImDrawList& painter, const platform::Fonts* fonts) {
  const ViewportRect& v = app.viewport;
  Marks texts;
  if (std::string summary = selection_summary_text(app); !summary.empty())
    texts.push_back(MarkText{
        {v.max_x - 48.0f, v.max_y - 10.0f}, {1.0f, 1.0f}, kSummarySize, ui::kTextColour, std::move(summary)});
  if (app.status)
    texts.push_back(MarkText{{(v.min_x + v.max_x) / 2.0f, v.min_y + 12.0f},
                             {0.5f, 0.0f},
                             kStatusSize,
                             app.status->warning ? ui::opaque(192, 42, 34) : ui::opaque(42, 106, 42),
                             app.status->text});
  emit_marks(painter, texts, fonts);
}

// The running tool's handles with the floating value fields at them, its click points and the
// markers of its point inputs.
void tool_marks(App& app, platform::FrameContext& frame, ImDrawList& painter) {
  if (!app.tool_session)
    return;
  std::vector<ToolHandle> handles;
  std::vector<HandleInfo> infos;
  if (app.user_settings.handles) {
    handles = app.tool_session->tool->handles(app.tool_session->inputs, app);
    for (std::size_t i = 0; i < handles.size(); ++i)
      infos.push_back(app.tool_session->tool->handle_info(i));
  }
  const ViewportMatrices m = viewport_camera_matrices(app.view.camera, app.viewport);
  std::optional<ScreenPoint> pointer;
  if (ImGui::IsMousePosValid())
    pointer = ScreenPoint{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
  std::optional<std::size_t> dragged;
  if (const auto* d = std::get_if<DragHandle>(&app.drag))
    dragged = d->index;

  app.view_steps.push_back("handles");
  emit_marks(painter, handle_marks(m, handles, infos, pointer, dragged), frame.fonts);
  app.view_steps.push_back("float_fields");
  float_fields(app, frame, handles, infos);
  if (!app.tool_session)
    return; // Enter in a field confirmed the tool
  app.view_steps.push_back("click_points");
  emit_marks(painter, click_point_marks(m, app.tool_session->tool->click_points(app), pointer), frame.fonts);

  const std::vector<std::size_t> slots = app.tool_session->tool->point_slots();
  if (slots.empty())
    return;
  app.view_steps.push_back("point_markers");
  std::vector<const BodyView*> bodies;
  for (const BodyView& b : *app.caches.pick_bodies)
    bodies.push_back(&b);
  PointMarkerInputs in;
  in.point_slots = slots;
  in.inputs = app.tool_session->inputs;
  in.active_slot = app.tool_session->active;
  in.snap = app.snap_cache ? &*app.snap_cache : nullptr;
  in.hover = app.hover;
  in.pointer = pointer;
  in.bodies = bodies;
  in.cache = app.caches.view_cache.get();
  emit_marks(painter, point_markers(m, in), frame.fonts);
}

// Puts a window that lies in the foreground layer above every other one of this frame. Open
// popups (the drop-down of a tool's row) stay over it, or their entries could not be clicked.
void bring_to_front(const char* name) {
  if (ImGuiWindow* w = ImGui::FindWindowByName(name); w && w->Active) {
    ImGui::BringWindowToDisplayFront(w);
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
      if (popup.Window)
        ImGui::BringWindowToDisplayFront(popup.Window);
  }
}

} // namespace

void central_panel(App& app, platform::FrameContext& frame, const PanelRect& rect) {
  app.view_steps.clear();
  // A pack named in the settings by other means than the preferences window (which loads its
  // choice right after drawing it) loads whole before this frame's view.
  if (app.startup_finished()) {
    const auto pack = icon_pack_from_memory(app.gui);
    if (!pack || pack->name != app.user_settings.iconpack)
      load_icon_pack(app.gui, frame.textures, app.user_settings.iconpack);
  }
  // Below 8 points in either direction the view shows nothing and takes no input.
  if (rect.w < kMinViewport || rect.h < kMinViewport)
    return;
  app.view_steps.push_back("viewport");
  app.viewport = ViewportRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  const float cx = (app.viewport.min_x + app.viewport.max_x) / 2.0f;

  const bool gpu = app.gpu_resources != nullptr;
  ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
  ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::rgb_vec(250, 250, 251));
  // With a GPU the view's own image lies under the window, so the window paints no background.
  ImGui::Begin("central", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   (gpu ? ImGuiWindowFlags_NoBackground : 0));
  // The view lies behind every area over it: windows that never come forward are created at the
  // back, so it is put behind them again.
  ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  ImDrawList& painter = *ImGui::GetWindowDrawList();

  if (app.view.fit_request) {
    // A panel that is not drawn after a few frames is not waited for any longer.
    const bool panels = fit_panels_drawn(app) || ++app.view.fit_waits > kFitPanelWaitFrames;
    const bool computed = !(app.view.fit_after_recompute && app.recompute_running());
    if (panels && computed) {
      app.view_steps.push_back("fit");
      OrbitCamera fitted = app.view.fit_box ? camera_fit_box_visible(app, app.view.camera, *app.view.fit_box)
                                            : camera_fit_visible(app, app.view.camera);
      fitted.distance *= kFitRequestDistance;
      camera_move_to(app.view.camera, app.view.transition, fitted, false);
      app.view.fit_request = false;
      app.view.fit_after_recompute = false;
      app.view.fit_box.reset();
      app.view.fit_waits = 0;
    } else if (!panels) {
      // The panels are drawn in the next frame, which nothing else may ask for.
      frame.repaint->request_repaint();
    }
  }

  app.view_steps.push_back("pointer");
  // Escape and F6 belong to the job progress window or to the workspace's question while one is up.
  NavInput in = viewport_input(frame, rect, app.recompute_running() || workspace_question_up(app));
  // Escape with a tool open cancels the tool instead.
  if (app.tool_session)
    in.escape = false;
  // The open sketch takes the frame's pointer and keys first; the view's own picking stands
  // aside while it is open (no model selection, no handle drags), navigation does not.
  if (app.sketch_session)
    tools::sketch::sketch_viewport_event(app, frame.input, platform::text_field_has_keyboard(), in);
  viewport_pointer(app, in);
  if (camera_transition_step(app.view.camera, app.view.transition, frame.time) && frame.repaint)
    frame.repaint->request_repaint();

  // While the document recomputes neither a calibration click nor the section follows: the
  // bodies they would read are about to change.
  if (!app.recompute_running()) {
    calibration_click(app, in);
    section_sync(app);
  }

  app.view_steps.push_back("scene");
  const float ppp =
      ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  auto paint = std::make_shared<ViewportPaintCallback>(scene_frame(app, ppp));
  // The view looks again once a worker has built the scene or indexed the bodies for picking, and
  // draws the next frame at once while a large scene is copied to the GPU a part a frame.
  if ((scene_building(app.scene) || pick_index_building(app.pick_index)) && frame.repaint)
    frame.repaint->request_repaint_after(kWorkerPollSeconds);
  const bool uploading =
      gpu && paint->scene && viewport_scene_pending(*app.gpu_resources, paint->scene->version);
  if (uploading && frame.repaint)
    frame.repaint->request_repaint();
  app.view_settling = scene_building(app.scene) || uploading;
  if (gpu) {
    frame.paint_before_gui([res = app.gpu_resources, paint, rect, ppp](int, int fb_h) {
      viewport_prepare(res.get(), *paint);
      const int x = static_cast<int>(std::lround(rect.x * ppp));
      const int top = static_cast<int>(std::lround(rect.y * ppp));
      viewport_paint(res.get(), x, fb_h - top - static_cast<int>(paint->height),
                     static_cast<int>(paint->width), static_cast<int>(paint->height));
    });
  }

  // The open sketch lies on the model, in the view's own draw list (clipped to the view).
  if (app.sketch_session)
    app.view_steps.push_back("sketch");
  tools::sketch::draw_sketch(app, painter);

  // The painter's marks over the image, later ones on top.
  tool_marks(app, frame, painter);
  if (origin_planes_offered(app)) {
    app.view_steps.push_back("origin_planes");
    emit_marks(painter, origin_plane_marks(app.view.camera, app.viewport, app.hovered_origin_plane),
               frame.fonts);
  }

  app.view_steps.push_back("inspection");
  inspection_overlays(app, painter, frame.fonts);

  if (const auto* r = std::get_if<DragRectangle>(&app.drag); r && in.primary_dragging && in.interact_pos) {
    app.view_steps.push_back("selection_rect");
    paint_selection_rect(painter, r->start, *in.interact_pos);
  }

  app.view_steps.push_back("texts");
  view_texts(app, painter, frame.fonts);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // The floating areas over the view.
  app.view_steps.push_back("browser");
  ui::browser_area(app, frame.fonts, ImVec2(app.viewport.min_x, app.viewport.min_y));

  app.view_steps.push_back("viewcube");
  ImFont* font = frame.fonts ? frame.fonts->get(platform::FontStyle::Regular, 12.0f) : nullptr;
  ImGui::SetNextWindowPos(ImVec2(app.viewport.max_x - 130.0f, app.viewport.min_y + 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("viewcube", nullptr, kMiddleAreaFlags | ImGuiWindowFlags_NoBackground);
  view_cube(app, 120.0f, font);
  ImGui::End();
  ImGui::PopStyleVar();

  app.view_steps.push_back("navbar");
  ImGui::SetNextWindowPos(ImVec2(cx, app.viewport.max_y - 10.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(247 / 255.0f, 247 / 255.0f, 248 / 255.0f, 240 / 255.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::rgb_vec(192, 192, 192));
  ImGui::Begin("navbar", nullptr, kMiddleAreaFlags);
  nav_bar(app, frame.fonts);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  // Before the tool panel, so that a plane the create-sketch tool takes in this frame makes its
  // sketch in the next one.
  app.view_steps.push_back("sketch_palette");
  tools::sketch::sketch_palette_window(app, frame, app.viewport);
  if (app.tool_session) {
    app.view_steps.push_back("command_panel");
    live_preview_frame(app, frame);
  }
  app.view_steps.push_back("settings");
  settings_overlays(app, frame);

  bring_to_front("float_field_area");
  bring_to_front("command_panel");
}

} // namespace kovra::app
