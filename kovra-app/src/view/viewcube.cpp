// The view cube widget: faces sorted by how directly they face the viewer, 3 × 3 cells per face
// for the 26 standard directions, a drag that orbits and a home button.

#include "kovra-app/src/view/viewcube.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-app/src/view/navigation.hpp"

namespace kovra::app {

// Draws a small cube that follows the camera and lets the user turn the view by clicking a cell,
// dragging or going home. Each face holds its label, its outward normal n and two axes in its
// plane with u × v = n; projection, hit test and click direction all derive from these. Drawing
// and hit test share `cube_project` and the order of `cube_visible_faces`, so the cell found is
// the one seen under the cursor. `view_cube` runs it all once per call, applying a drag before it
// projects anything.
const std::array<CubeFace, 6> kCubeFaces = {{
    {"PŘEDNÍ", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {"ZADNÍ", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {"PRAVÝ", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {"LEVÝ", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {"HORNÍ", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {"DOLNÍ", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
}};

namespace {

// Pixels per cube unit. The cube runs from -1 to 1, so a face seen head-on is 60 pixels wide.
constexpr float kScale = 30.0f;
// Cell borders along u and v: at full size the middle cell is 27 pixels wide and the outer ones
// 16.5.
constexpr float kCells[4] = {-1.0f, -0.45f, 0.45f, 1.0f};
// Leaves out faces turned away and those within about 1.1 degrees of edge-on, whose quads have
// almost no area.
constexpr float kVisible = 0.02f;

// The third component is the depth with forward negated, so it is positive towards the viewer.
Vec3f in_view(const OrbitCamera& cam, const Vec3f& p) {
  const CameraBasis b = camera_basis(cam);
  return {vdot(b.right, p), vdot(b.up, p), -vdot(b.forward, p)};
}

Vec3f cube_face_point(const CubeFace& f, float a, float b) {
  return vadd(f.n, vadd(vscale(f.u, a), vscale(f.v, b)));
}

// The point is inside when it lies on the same side of all four edges. The first clear sign sets
// the side, so either winding works; a point on an edge line leaves the sign as it was.
bool in_quad(const ImVec2 (&q)[4], ImVec2 p) {
  int sign = 0;
  for (int k = 0; k < 4; ++k) {
    const ImVec2 a = q[k], b = q[(k + 1) % 4];
    const float c = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
    if (std::abs(c) < 1e-6f)
      continue;
    const int s = c > 0 ? 1 : -1;
    if (sign != 0 && s != sign)
      return false;
    sign = s;
  }
  return true;
}

void cell_quad(const OrbitCamera& cam, ImVec2 centre, const CubeFace& f, int i, int j, ImVec2 (&q)[4]) {
  const float a0 = kCells[i], a1 = kCells[i + 1], b0 = kCells[j], b1 = kCells[j + 1];
  q[0] = cube_project(cam, centre, cube_face_point(f, a0, b0));
  q[1] = cube_project(cam, centre, cube_face_point(f, a1, b0));
  q[2] = cube_project(cam, centre, cube_face_point(f, a1, b1));
  q[3] = cube_project(cam, centre, cube_face_point(f, a0, b1));
}

// Premultiplied colours are given to the GUI as their straight form, which blends the same.
ImU32 from_premultiplied(int r, int g, int b, int a) {
  // Divides the alpha back out: (39, 67, 100) at alpha 110 becomes (90, 155, 231). The cap keeps a
  // channel larger than its alpha within 255.
  auto un = [a](int c) { return a == 0 ? 0 : std::min(255, c * 255 / a); };
  return IM_COL32(un(r), un(g), un(b), a);
}

} // namespace

// A parallel projection that drops the depth; y is subtracted because screen y grows downwards.
ImVec2 cube_project(const OrbitCamera& cam, ImVec2 centre, const Vec3f& p) {
  const Vec3f r = in_view(cam, p);
  return ImVec2(centre.x + kScale * r[0], centre.y - kScale * r[1]);
}

std::vector<VisibleFace> cube_visible_faces(const OrbitCamera& cam) {
  std::vector<VisibleFace> faces;
  for (std::size_t i = 0; i < kCubeFaces.size(); ++i) {
    const float f = in_view(cam, kCubeFaces[i].n)[2];
    if (f > kVisible)
      faces.push_back({i, f});
  }
  // Ascending, so the face turned most towards the viewer comes last: it is painted last and wins
  // the hit test.
  std::stable_sort(faces.begin(), faces.end(),
                   [](const VisibleFace& a, const VisibleFace& b) { return a.f < b.f; });
  return faces;
}

// Indices 0 to 2 become -1 to 1. On the front face, cell (1,1) gives its normal (0,-1,0), (2,1)
// the edge direction (1,-1,0) and (2,2) the corner (1,-1,1). The result is not normalised, and
// `face`, i and j must be in range.
Vec3f cube_cell_direction(std::size_t face, int i, int j) noexcept {
  const CubeFace& f = kCubeFaces[face];
  return vadd(f.n, vadd(vscale(f.u, static_cast<float>(i - 1)), vscale(f.v, static_cast<float>(j - 1))));
}

std::optional<CubeCell> cube_cell_at(const OrbitCamera& cam, ImVec2 centre, ImVec2 p) {
  std::optional<CubeCell> found;
  for (const VisibleFace& vf : cube_visible_faces(cam))
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        ImVec2 q[4];
        cell_quad(cam, centre, kCubeFaces[vf.face], i, j, q);
        // Goes on after a match, so a later face, nearer to head-on, replaces an earlier one.
        if (in_quad(q, p))
          found = CubeCell{vf.face, i, j};
      }
  return found;
}

void view_cube(App& app, float size, ImFont* font) {
  OrbitCamera& cam = app.view.camera;
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("viewcube_square", ImVec2(size, size));
  // Lets the home button placed over this square later take the mouse. This call and the item
  // queries below refer to the last item, so they must come before another one is added.
  ImGui::SetItemAllowOverlap();
  const bool released = ImGui::IsItemDeactivated() && ImGui::IsItemHovered();
  const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 centre(origin.x + size / 2 + 6.0f, origin.y + size / 2 + 4.0f);

  // Turning by drag: the orbit rule applied to the camera directly, no transition.
  if (dragging) {
    app.view.transition.reset();
    camera_orbit(cam, io.MouseDelta.x, io.MouseDelta.y);
  }

  const auto faces = cube_visible_faces(cam);
  std::optional<CubeCell> cell;
  // Filled only when `cell` has a value, so each use has to check `cell` first.
  ImVec2 cell_q[4];
  if (hovered && !dragging) {
    cell = cube_cell_at(cam, centre, io.MousePos);
    if (cell)
      cell_quad(cam, centre, kCubeFaces[cell->face], cell->i, cell->j, cell_q);
  }

  ImVec2 shadow[32];
  for (int k = 0; k < 32; ++k) {
    const float a = static_cast<float>(k) * 2.0f * 3.14159265f / 32.0f;
    shadow[k] = ImVec2(centre.x + 45.0f * std::cos(a), centre.y + 52.5f + 9.0f * std::sin(a));
  }
  dl.AddConvexPolyFilled(shadow, 32, from_premultiplied(0, 0, 0, 22));
  for (const VisibleFace& vf : faces) {
    const CubeFace& f = kCubeFaces[vf.face];
    const ImVec2 q[4] = {cube_project(cam, centre, cube_face_point(f, -1, -1)),
                         cube_project(cam, centre, cube_face_point(f, 1, -1)),
                         cube_project(cam, centre, cube_face_point(f, 1, 1)),
                         cube_project(cam, centre, cube_face_point(f, -1, 1))};
    // The more a face turns to the viewer the lighter it is: the blue channel is 250 head-on and
    // about 216 when almost edge-on.
    const int j = static_cast<int>(std::clamp(216.0f + 34.0f * vf.f, 0.0f, 255.0f));
    dl.AddConvexPolyFilled(q, 4, IM_COL32(j - 4, j - 2, j, 255));
    dl.AddPolyline(q, 4, IM_COL32(140, 140, 140, 255), ImDrawFlags_Closed, 1.0f);
    if (vf.f > 0.3f && font) {
      const int grey = static_cast<int>(std::clamp(112.0f - 48.0f * vf.f, 0.0f, 255.0f));
      float k = std::min(8.0f + 3.0f * vf.f, 11.0f);
      const ImVec2 a = cube_project(cam, centre, vadd(f.n, f.u)),
                   b = cube_project(cam, centre, vsub(f.n, f.u));
      const float width = std::hypot(a.x - b.x, a.y - b.y);
      const std::string label(f.label);
      const float w = font->CalcTextSizeA(k, FLT_MAX, 0.0f, label.c_str()).x;
      // Shrinks the label to 85 percent of the face's projected width: a text 68 pixels wide at
      // size 11 on a 60 pixel face drops to 8.25. Under size 5 it is not drawn.
      if (w > 0.85f * width && w > 0.0f)
        k = k * 0.85f * width / w;
      if (k >= 5.0f) {
        const ImVec2 ts = font->CalcTextSizeA(k, FLT_MAX, 0.0f, label.c_str());
        const ImVec2 at = cube_project(cam, centre, f.n);
        dl.AddText(font, k, ImVec2(at.x - ts.x / 2, at.y - ts.y / 2), IM_COL32(grey, grey, grey, 255),
                   label.c_str());
      }
    }
  }
  if (cell)
    dl.AddConvexPolyFilled(cell_q, 4, from_premultiplied(39, 67, 100, 110));

  // A click (a press and release without a drag) on a cell turns the view there.
  const bool click =
      released && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
  if (click && cell) {
    // The goal starts as a copy, so whatever the turn does not set stays as it is in the current
    // camera.
    OrbitCamera goal = cam;
    camera_look_along(goal, cube_cell_direction(cell->face, cell->i, cell->j));
    camera_move_to(cam, app.view.transition, goal, app.user_settings.animate_camera);
  }

  // The home button over the top left corner.
  ImGui::SetCursorScreenPos(origin);
  if (ImGui::InvisibleButton("viewcube_home", ImVec2(20, 20))) {
    OrbitCamera home = cam;
    home.yaw = kHomeYaw;
    home.pitch = kHomePitch;
    // The fit gets the camera with the home angles already set, so those must be assigned first.
    camera_move_to(cam, app.view.transition, camera_fit_visible(app, home), app.user_settings.animate_camera);
  }
  const ImVec2 hmin = ImGui::GetItemRectMin(), hmax = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) {
    dl.AddRectFilled(hmin, hmax, IM_COL32(224, 234, 246, 255), 3.0f);
    ImGui::SetTooltip("Domu");
  }
  draw_command_icon(dl, ImVec2(hmin.x + 3, hmin.y + 3), ImVec2(hmax.x - 3, hmax.y - 3), PaintedIcon::Home);
  // The home button moved the layout cursor back to the top, so it is put below the square for
  // whatever comes next.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + size));
}

} // namespace kovra::app
