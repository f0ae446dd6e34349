// The dimension editor at the label of the dimension being edited.

#include "kovra-app/src/tools/sketch/palette/dim_editor.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"
#include "kovra-app/src/view/fit_area.hpp"

namespace kovra::app::tools::sketch {

namespace {

constexpr float kDimFieldWidth = 110.0f;
// The scale is measured between the view's middle and a second screen point this many points to
// its right.
constexpr float kProbe = 10.0f;
constexpr double kMinPixelSize = 1e-6;
constexpr double kFallbackPixelSize = 0.1;

constexpr const char* kEditArea = "sk_dim_edit";
constexpr const char* kEditLabel = "##dim_edit";

// The identifier of the editor's text field, known before its window is drawn.
ImGuiID edit_field_id() {
  // The toolkit seeds an item's id with the id of its window, itself the hash of the window's
  // name. This result matches the real field only while the window is named kEditArea and no other
  // id is pushed around the field.
  return ImHashStr(kEditLabel, 0, ImHashStr(kEditArea));
}

const ui::AreaFrame kEditFrame{ui::opaque(255, 255, 255), 1.0f, ui::kAccent, 0.0f, ImVec2(2.0f, 2.0f)};

// Sketch units per point at the middle of the view.
double centre_pixel_size(const OrbitCamera& camera, const ViewportRect& viewport,
                         const core::PlaneFrame& plane) {
  const float cx = (viewport.min_x + viewport.max_x) / 2.0f;
  const float cy = (viewport.min_y + viewport.max_y) / 2.0f;
  const std::optional<Vec2> p = screen_to_sketch(camera, viewport, plane, cx, cy);
  const std::optional<Vec2> q = screen_to_sketch(camera, viewport, plane, cx + kProbe, cy);
  // Either screen point may have no counterpart on the sketch plane, and then no distance can be
  // measured.
  if (!p || !q)
    return kFallbackPixelSize;
  // With hits 2.5 sketch units apart over the 10 point probe, the result is 0.25 units per point.
  // The lower bound keeps the size above zero when both hits nearly coincide.
  return std::max(std::hypot(p->x - q->x, p->y - q->y) / kProbe, kMinPixelSize);
}

} // namespace

DimEditResult dim_edit_field(std::string& text, bool& focus) {
  // The request is lowered as soon as it is served; left raised, it would take the keyboard again
  // in every frame.
  if (focus) {
    ImGui::SetKeyboardFocusHere();
    focus = false;
  }
  ImGui::SetNextItemWidth(kDimFieldWidth);
  if (ImGui::InputText(kEditLabel, &text, ImGuiInputTextFlags_CallbackEdit, ui::decimal_comma_edit_callback))
    text = normalize_decimal_comma(text);
  // Deactivation is reported only in the frame the field loses the keyboard, so the Enter test
  // below has to happen in that same frame.
  if (!ImGui::IsItemDeactivated())
    return DimEditResult::editing;
  return ui::enter_key_pressed() ? DimEditResult::confirmed : DimEditResult::left;
}

DimEditResult show_dim_edit_area(ImVec2 centre, std::string& text, bool& focus) {
  DimEditResult result = DimEditResult::editing;
  ui::pinned_area(kEditArea, centre, ui::Pin::Centre, true, kEditFrame,
                  [&] { result = dim_edit_field(text, focus); });
  return result;
}

void sketch_dimension_editor_frame(const platform::Fonts*, SketchSession& session,
                                   const ViewportRect& viewport, const OrbitCamera& camera) {
  if (!session.dim_editor)
    return;
  const double px = centre_pixel_size(camera, viewport, session.plane);
  // The index may no longer give a drawable dimension; the editor then closes and its typed text
  // is dropped.
  const std::optional<DimensionGeometry> g = dimension_display(session, session.dim_editor->index, px);
  if (!g) {
    session.dim_editor.reset();
    return;
  }
  const float width = viewport.max_x - viewport.min_x;
  const float height = viewport.max_y - viewport.min_y;
  const Mat4 view_proj = camera_view_proj(camera, width / std::max(height, 1.0f));
  std::optional<ScreenPos> at = sketch_to_screen(view_proj, viewport, session.plane, g->label_pos);
  // While its field has the keyboard the editor stays shown and in the part of the view that no
  // panel covers: a label that went out of sight leaves it where it was last drawn.
  const std::optional<ui::AreaRect> last = ui::ui_memory().area_rect(kEditArea);
  // This is read before the field is drawn, so it tells whether the field held the keyboard coming
  // into this frame.
  const bool keyboard = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == edit_field_id();
  if (!at && keyboard && last)
    at = ScreenPos{(last->min_x + last->max_x) / 2.0f, (last->min_y + last->max_y) / 2.0f};
  // Without the keyboard, or before a first drawn place is known, a label out of sight closes the
  // editor.
  if (!at) {
    session.dim_editor.reset();
    return;
  }
  if (keyboard && last) {
    // The fitting works on the top left corner while the area is placed by its centre, so half the
    // size is taken off and added back. A 120 by 30 area centred at (200, 100) is tested from
    // corner (140, 85).
    const std::array<float, 2> size{last->max_x - last->min_x, last->max_y - last->min_y};
    const std::array<float, 2> corner =
        box_in_free_view(viewport, {(*at)[0] - size[0] / 2.0f, (*at)[1] - size[1] / 2.0f}, size);
    at = ScreenPos{corner[0] + size[0] / 2.0f, corner[1] + size[1] / 2.0f};
  }

  DimEditorRequest& request = *session.dim_editor;
  switch (show_dim_edit_area(ImVec2((*at)[0], (*at)[1]), request.text, request.focus)) {
  case DimEditResult::editing:
    return;
  case DimEditResult::left:
    session.dim_editor.reset();
    return;
  case DimEditResult::confirmed:
    break;
  }
  // The request lives inside the optional, so its text and index are taken out before the reset
  // destroys it.
  const std::string text = std::move(request.text);
  const std::size_t index = request.index;
  session.dim_editor.reset();
  // The editor is already closed here, so a rejected value leaves only the error message; a
  // successful edit clears any earlier message.
  if (auto done = session_edit_dimension(session, index, text); done) {
    session.message.reset();
    session.message_is_error = false;
  } else {
    session.message = fmt::format("Kóta: {}", done.error());
    session.message_is_error = true;
  }
}

} // namespace kovra::app::tools::sketch
