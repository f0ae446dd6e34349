// The mouse presets and the camera moves of the viewport.

#include "kovra-app/src/view/navigation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/view/fit_area.hpp"

namespace kovra::app {

NavGesture nav_gesture(MousePreset preset, bool middle, bool right, bool shift, bool ctrl) noexcept {
  switch (preset) {
  case MousePreset::Fusion:
    if (!middle)
      return NavGesture::None;
    if (shift && ctrl)
      return NavGesture::Zoom;
    return shift ? NavGesture::Orbit : NavGesture::Pan;
  case MousePreset::Tinkercad:
    if (middle)
      return shift && ctrl ? NavGesture::Zoom : NavGesture::Pan;
    return right ? NavGesture::Orbit : NavGesture::None;
  case MousePreset::SolidWorks:
    if (!middle)
      return NavGesture::None;
    return ctrl ? NavGesture::Pan : NavGesture::Orbit;
  }
  return NavGesture::None;
}

namespace {

// The parts of the view that the floating panels leave free, as the GUI last drew them: the
// model browser, the command panel, the sketch palette with the text tool's dialog beside it and
// the data panel, each where it really lies over the view.
std::vector<ViewPart> uncovered_view_parts(const ViewportRect& v) {
  if (!ImGui::GetCurrentContext())
    return {};
  std::vector<ViewportRect> covers;
  for (const char* name : {"browser", "command_panel", "sk_palette", "sk_text_dlg", "data_panel"}) {
    const ImGuiWindow* win = ImGui::FindWindowByName(name);
    if (win && (win->Active || win->WasActive) && !win->Hidden)
      covers.push_back(
          ViewportRect{win->Pos.x, win->Pos.y, win->Pos.x + win->Size.x, win->Pos.y + win->Size.y});
  }
  return free_view_parts(v, covers);
}

} // namespace

std::array<float, 2> box_in_free_view(const ViewportRect& view, std::array<float, 2> corner,
                                      std::array<float, 2> size) {
  const float vw = view.max_x - view.min_x, vh = view.max_y - view.min_y;
  if (!(vw > 0.0f) || !(vh > 0.0f))
    return corner;
  std::vector<ViewPart> parts = uncovered_view_parts(view);
  if (parts.empty())
    parts.push_back(ViewPart{});
  std::array<float, 2> best = corner;
  float best_move = -1.0f;
  for (const ViewPart& p : parts) {
    const float x0 = view.min_x + p.x0 * vw, x1 = view.min_x + p.x1 * vw;
    const float y0 = view.min_y + p.y0 * vh, y1 = view.min_y + p.y1 * vh;
    // A box larger than the part keeps its top left corner inside it.
    const float x = std::max(x0, std::min(corner[0], x1 - size[0]));
    const float y = std::max(y0, std::min(corner[1], y1 - size[1]));
    const float move = std::hypot(x - corner[0], y - corner[1]);
    if (best_move < 0.0f || move < best_move) {
      best_move = move;
      best = {x, y};
    }
  }
  return best;
}

OrbitCamera camera_fit_visible(const App& app, const OrbitCamera& cam) {
  const std::vector<ViewPart> parts = uncovered_view_parts(app.viewport);
  return camera_fit_bodies_in(cam, *app.caches.bodies, app.view_hidden, viewport_aspect(app.viewport), parts);
}

OrbitCamera camera_fit_box_visible(const App& app, const OrbitCamera& cam, const Box3& box) {
  const std::vector<ViewPart> parts = uncovered_view_parts(app.viewport);
  return camera_fit_box_in_parts(cam, box, viewport_aspect(app.viewport), true, parts);
}

bool fit_panels_drawn(const App& app) {
  if (!ImGui::GetCurrentContext())
    return true;
  const auto drawn = [](const char* name) {
    const ImGuiWindow* win = ImGui::FindWindowByName(name);
    // An area sized by its content is hidden in its first frame, while it measures itself.
    return win && win->WasActive && !win->Hidden;
  };
  return (!app.tool_session || drawn("command_panel")) && (!app.sketch_session || drawn("sk_palette"));
}

namespace {

float zoom_factor(float exponent) {
  return std::exp(exponent);
}

// The point a wheel step zooms about: the body under the pointer, else where the pointer ray
// meets the plane through the target facing the camera, else the target.
Vec3f wheel_point(const App& app, float x, float y) {
  const OrbitCamera& cam = app.view.camera;
  const Ray ray = viewport_ray(cam, app.viewport, x, y);
  if (const auto t = ray_cast_bodies(app.pick_index, app.caches.bodies, app.view_hidden, ray, app.section))
    return vadd(ray.origin, vscale(ray.direction, *t));
  const Vec3f b = camera_back(cam);
  const float den = vdot(ray.direction, b);
  if (std::abs(den) < 0.000001f)
    return cam.target;
  const float t = vdot(vsub(cam.target, ray.origin), b) / den;
  if (!(t > 0.0f))
    return cam.target;
  return vadd(ray.origin, vscale(ray.direction, t));
}

} // namespace

void viewport_navigation(App& app, const NavInput& in, bool drag_state_none) {
  OrbitCamera& cam = app.view.camera;
  const Settings& s = app.user_settings;
  const float height = app.viewport.max_y - app.viewport.min_y;

  // 1. Pivot capture when a middle or right drag starts.
  std::optional<Vec3f> pivot;
  const bool pressed = in.middle || in.right;
  if (in.drag_started && s.camera_pivot && pressed && in.press_origin) {
    const Ray ray = viewport_ray(cam, app.viewport, (*in.press_origin)[0], (*in.press_origin)[1]);
    if (const auto t = ray_cast_bodies(app.pick_index, app.caches.bodies, app.view_hidden, ray, app.section))
      pivot = vadd(ray.origin, vscale(ray.direction, *t));
  }

  // 2. Wheel zoom.
  if (in.hovered && in.hover_pos && (s.mouse != MousePreset::SolidWorks || in.shift)) {
    float step = in.scroll_y != 0.0f ? in.scroll_y : in.scroll_x;
    if (s.reverse_zoom)
      step = -step;
    if (step != 0.0f) {
      app.view.transition.reset();
      const Vec3f p = wheel_point(app, (*in.hover_pos)[0], (*in.hover_pos)[1]);
      camera_zoom_about(cam, zoom_factor(-0.0025f * step), p);
    }
  }

  // 3. The gesture of the buttons and modifiers held.
  const NavGesture gesture =
      in.dragged ? nav_gesture(s.mouse, in.middle, in.right, in.shift, in.ctrl) : NavGesture::None;

  // 4. A middle or right drag start stores what step 1 found (or clears it).
  if (in.drag_started && pressed)
    app.view.orbit_pivot = pivot;

  // 5. Mouse navigation.
  if (gesture != NavGesture::None) {
    app.view.transition.reset();
    switch (gesture) {
    case NavGesture::Orbit:
      if (app.view.orbit_pivot)
        camera_orbit_about(cam, in.dx, in.dy, *app.view.orbit_pivot);
      else
        camera_orbit(cam, in.dx, in.dy);
      break;
    case NavGesture::Pan:
      camera_pan(cam, in.dx, in.dy, height);
      break;
    case NavGesture::Zoom:
      camera_zoom_about(cam, zoom_factor(0.005f * in.dy), cam.target);
      break;
    case NavGesture::None:
      break;
    }
  }

  // 7. Primary drags in a navigation-bar mode; they leave a running transition alone.
  if (in.dragged && in.primary && drag_state_none) {
    switch (app.nav_mode) {
    case 1:
      camera_orbit(cam, in.dx, in.dy);
      break;
    case 2:
      camera_pan(cam, in.dx, in.dy, height);
      break;
    case 3:
      camera_zoom_about(cam, zoom_factor(0.005f * in.dy), cam.target);
      break;
    default:
      break;
    }
  }

  // 8. Keys. Escape with a tool open belongs to the command panel.
  if (in.escape) {
    app.selection.clear();
    app.nav_mode = 0;
  }
  if (in.f6)
    camera_move_to(cam, app.view.transition, camera_fit_visible(app, cam), s.animate_camera);
}

} // namespace kovra::app
