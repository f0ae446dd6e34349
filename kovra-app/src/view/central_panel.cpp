#include "kovra-app/src/view/central_panel.hpp"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/input/events.hpp"
#include "kovra-app/src/tools/sketch/palette/frame.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/src/view/geometry.hpp"
#include "kovra-app/src/view/gpu.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/src/view/navbar.hpp"
#include "kovra-app/src/view/navigation.hpp"
#include "kovra-app/src/view/pointer.hpp"
#include "kovra-app/src/view/scene.hpp"
#include "kovra-app/src/view/viewcube.hpp"

namespace kovra::app {

namespace {

constexpr float kMinViewport = 8.0f;
constexpr float kFitRequestDistance = 1.4f;
constexpr float kWheelNotchPoints = 50.0f;

ImVec4 rgb(int r, int g, int b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// The status line at the bottom left of the view: green for information, red for warnings.
void status_line(const App& app, const platform::FrameContext& frame, const PanelRect& rect) {
  if (!app.status)
    return;
  ImFont* font = frame.fonts ? frame.fonts->get(platform::FontStyle::Regular, 12.5f) : nullptr;
  const float line = font ? font->FontSize : ImGui::GetFontSize();
  ImGui::SetCursorScreenPos(ImVec2(rect.x + 8.0f, rect.y + rect.h - line - 8.0f));
  if (font)
    ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, app.status->warning ? rgb(192, 42, 34) : rgb(42, 106, 42));
  ImGui::TextUnformatted(app.status->text.c_str());
  ImGui::PopStyleColor();
  if (font)
    ImGui::PopFont();
}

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
  if (frame.input && !io.WantTextInput && !recompute_running) {
    in.escape = frame.input->consume_key(platform::Key::Escape);
    in.f6 = frame.input->consume_key(platform::Key::F6);
  }
  return in;
}

namespace {

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoFocusOnAppearing;

} // namespace

void central_panel(App& app, platform::FrameContext& frame, const PanelRect& rect) {
  // A pack picked in the preferences loads whole in the frame that picked it.
  if (app.startup_finished()) {
    const auto pack = icon_pack_from_memory(app.gui);
    if (!pack || pack->name != app.user_settings.iconpack)
      load_icon_pack(app.gui, frame.textures, app.user_settings.iconpack);
  }
  const bool gpu = app.gpu_resources != nullptr;
  ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
  ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(250, 250, 251));
  // With a GPU the view's own image lies under the window, so the window paints no background.
  ImGui::Begin("central", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   (gpu ? ImGuiWindowFlags_NoBackground : 0));
  const bool usable = rect.w >= kMinViewport && rect.h >= kMinViewport;
  if (usable) {
    app.viewport = ViewportRect{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    if (app.view.fit_request) {
      OrbitCamera fitted = camera_fit_visible(app, app.view.camera);
      fitted.distance *= kFitRequestDistance;
      camera_move_to(app.view.camera, app.view.transition, fitted, false);
      app.view.fit_request = false;
    }
    // Escape and F6 belong to the job progress window or to the workspace's question while one is up.
    NavInput in = viewport_input(frame, rect, app.recompute_running() || workspace_question_up(app));
    // Escape with a tool open cancels the tool instead.
    if (app.tool_session)
      in.escape = false;
    // The open sketch takes the frame's pointer and keys first; the view's own picking stands
    // aside while it is open (no model selection, no handle drags), navigation does not.
    if (app.sketch_session)
      tools::sketch::sketch_viewport_event(app, frame.input, ImGui::GetIO().WantTextInput, in);
    viewport_pointer(app, in);
    if (const auto* r = std::get_if<DragRectangle>(&app.drag); r && in.primary_dragging && in.interact_pos)
      paint_selection_rect(*ImGui::GetWindowDrawList(), r->start, *in.interact_pos);
    if (camera_transition_step(app.view.camera, app.view.transition, frame.time) && frame.repaint)
      frame.repaint->request_repaint();

    const float ppp =
        ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
    auto paint = std::make_shared<ViewportPaintCallback>(scene_frame(app, ppp));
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
    tools::sketch::draw_sketch(app, *ImGui::GetWindowDrawList());
  }
  status_line(app, frame, rect);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (!usable)
    return;

  // The floating areas over the view.
  ImFont* font = frame.fonts ? frame.fonts->get(platform::FontStyle::Regular, 12.0f) : nullptr;
  ImGui::SetNextWindowPos(ImVec2(app.viewport.max_x - 130.0f, app.viewport.min_y + 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("viewcube", nullptr, kAreaFlags | ImGuiWindowFlags_NoBackground);
  view_cube(app, 120.0f, font);
  ImGui::End();
  ImGui::PopStyleVar();

  ImGui::SetNextWindowPos(ImVec2((app.viewport.min_x + app.viewport.max_x) / 2, app.viewport.max_y - 10.0f),
                          ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(247 / 255.0f, 247 / 255.0f, 248 / 255.0f, 240 / 255.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, rgb(192, 192, 192));
  ImGui::Begin("navbar", nullptr, kAreaFlags);
  nav_bar(app);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  ui::browser_area(app, frame.fonts, ImVec2(app.viewport.min_x, app.viewport.min_y));

  // Before the tool panel, so that a plane the create-sketch tool takes in this frame makes its
  // sketch in the next one.
  tools::sketch::sketch_palette_window(app, frame, app.viewport);
  live_preview_frame(app, frame);
}

} // namespace kovra::app
