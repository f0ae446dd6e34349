// The navigation bar: one row of painted icon buttons and the actions of their clicks.

#include "kovra-app/src/view/navbar.hpp"

#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/navigation.hpp"

namespace kovra::app {

// Lays out the navigation row and turns its clicks into changes of the app's state. The mode
// buttons set nav_mode, which viewport_navigation reads during primary drags. Look-at and fit work
// out a goal camera and hand it to camera_move_to, while the display menu and the grid switch
// change display flags and mark the scene dirty. The vertex helper checks no bounds: tri must
// point at three valid indices into positions.
std::array<Vec3f, 3> triangle_vertices(std::span<const Vec3f> positions, const std::uint32_t* tri) {
  return {positions[tri[0]], positions[tri[1]], positions[tri[2]]};
}

void nav_mode_click(App& app, std::uint8_t mode) {
  // With mode 1 active, a click on 1 gives 0 and a click on 2 switches straight to 2.
  app.nav_mode = app.nav_mode == mode ? 0 : mode;
}

void look_at_selected_face(App& app) {
  // With a tool session open its input slots are searched first; the selection otherwise.
  const SelectionItem* face = nullptr;
  for (const SelectionItem& s : app.selection)
    if (s.kind == 0) {
      face = &s;
      break;
    }
  if (!face) {
    doc_status_warn_str(app, "Pohled na: vyberte plochu");
    return;
  }
  const auto& bodies = *app.caches.pick_bodies;
  const auto body =
      std::find_if(bodies.begin(), bodies.end(), [&](const BodyView& b) { return b.id == face->id; });
  if (body == bodies.end())
    return;
  // One face id belongs to three indices; the smaller count keeps both arrays in range, so 7
  // indices give at most 2 triangles.
  const std::size_t m = std::min(body->face_ids.size(), body->triangles.size() / 3);
  Vec3f normal{0, 0, 0}, weighted{0, 0, 0};
  float area = 0.0f;
  for (std::size_t k = 0; k < m; ++k) {
    if (body->face_ids[k] != face->index)
      continue;
    const auto [a, b, c] = triangle_vertices(body->positions, &body->triangles[3 * k]);
    // The cross product is twice the triangle's area long, so the plain sum already weights each
    // normal by area.
    const Vec3f cr = vcross(vsub(b, a), vsub(c, a));
    normal = vadd(normal, cr);
    const float ak = std::sqrt(vdot(cr, cr)) / 2.0f;
    area += ak;
    // Corners (0,0,0), (2,0,0), (0,2,0) give area 2 and add (4/3, 4/3, 0); divided by the total
    // area below, that is the centroid (2/3, 2/3, 0).
    weighted = vadd(weighted, vscale(vadd(vadd(a, b), c), ak / 3.0f));
  }
  // Stops when no triangle matched, the area is zero or NaN, or the normals cancel out, as they
  // can on a face that closes around itself; there is then no direction to look along.
  if (!(area > 0.0f) || std::sqrt(vdot(normal, normal)) < 1e-9f)
    return;
  // Work on a copy, so the live camera stays untouched until camera_move_to takes the goal.
  OrbitCamera goal = app.view.camera;
  goal.target = vscale(weighted, 1.0f / area);
  camera_look_along(goal, vnormalize(normal));
  camera_move_to(app.view.camera, app.view.transition, goal, app.user_settings.animate_camera);
}

namespace {

// A square button with a painted icon and the label as tooltip; shown pressed when selected.
bool navbar_icon_button(const char* id, std::uint8_t icon, const char* tooltip, bool selected) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The invisible button supplies only layout and hit testing; the background and icon are painted
  // over its rectangle.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(26, 26));
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const bool hovered = ImGui::IsItemHovered();
  if (selected)
    dl.AddRectFilled(min, max, IM_COL32(198, 220, 246, 255), 3.0f);
  else if (hovered)
    dl.AddRectFilled(min, max, IM_COL32(224, 234, 246, 255), 3.0f);
  draw_command_icon(dl, ImVec2(min.x + 4, min.y + 4), ImVec2(max.x - 4, max.y - 4),
                    static_cast<PaintedIcon>(icon));
  if (hovered)
    ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

void separator() {
  ImGui::SameLine();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 4), ImVec2(p.x, p.y + 22),
                                      IM_COL32(192, 192, 192, 255));
  // Draw-list lines take no layout space, so the dummy reserves the separator's place in the row.
  ImGui::Dummy(ImVec2(1, 26));
  ImGui::SameLine();
}

} // namespace

void display_settings_menu_ui(bool& show_origin, bool& show_edges, bool& view_dirty,
                              const platform::Fonts* fonts) {
  // A click on the selected choice redraws too: the user asked for it, and a view whose display
  // data went stale is set right by it.
  if (ui::radio_button("Stínované", !show_edges)) {
    show_edges = false;
    view_dirty = true;
  }
  if (ui::radio_button("Stínované s viditelnými hranami", show_edges)) {
    show_edges = true;
    view_dirty = true;
  }
  ImGui::Separator();
  if (ui::checkbox("Počátek", &show_origin))
    view_dirty = true;
  ui::FontScope font(fonts, 11.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kGreyText));
  ImGui::TextUnformatted("Další volby v Předvolbách");
  ImGui::PopStyleColor();
}

void nav_bar(App& app, const platform::Fonts* fonts) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
  if (navbar_icon_button("nav_orbit", 53, "Orbit", app.nav_mode == 1))
    nav_mode_click(app, 1);
  ImGui::SameLine();
  if (navbar_icon_button("nav_look_at", 46, "Pohled na (vybraná plocha)", false))
    look_at_selected_face(app);
  separator();
  if (navbar_icon_button("nav_pan", 54, "Posun", app.nav_mode == 2))
    nav_mode_click(app, 2);
  ImGui::SameLine();
  if (navbar_icon_button("nav_zoom", 55, "Zoom", app.nav_mode == 3))
    nav_mode_click(app, 3);
  ImGui::SameLine();
  if (navbar_icon_button("nav_fit", 56, "Přizpůsobit (F6)", false))
    camera_move_to(app.view.camera, app.view.transition, camera_fit_visible(app, app.view.camera),
                   app.user_settings.animate_camera);
  separator();
  if (navbar_icon_button("nav_display", 64, "Nastavení zobrazení", false))
    ImGui::OpenPopup("nav_display_menu");
  // Restore the normal spacing before the popup, so its menu rows don't inherit the bar's zero
  // vertical gap.
  ImGui::PopStyleVar();
  ImGui::SetNextWindowSizeConstraints(ImVec2(200.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("nav_display_menu")) {
    display_settings_menu_ui(app.origin_shown, app.user_settings.show_edges, app.caches.scene_dirty, fonts);
    ImGui::EndPopup();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
  // The popup is a window of its own, so this still continues the row after the display button.
  ImGui::SameLine();
  if (navbar_icon_button("nav_grid", 57, "Mřížka", app.user_settings.show_grid)) {
    app.user_settings.show_grid = !app.user_settings.show_grid;
    app.caches.scene_dirty = true;
  }
  ImGui::PopStyleVar();
}

} // namespace kovra::app
