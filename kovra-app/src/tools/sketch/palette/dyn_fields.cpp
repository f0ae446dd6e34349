// The dynamic input fields beside the rubber band: their live texts, their places, the keyboard
// focus among them, the windows and the dimension lines, and what Enter and Esc do.

#include "kovra-app/src/tools/sketch/palette/dyn_fields.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/sketch/input/typed_values.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"
#include "kovra-app/src/view/fit_area.hpp"

namespace kovra::app::tools::sketch {

namespace {

constexpr std::uint8_t kDegrees = 5;
constexpr float kMinEdge = 30.0f;
constexpr float kLineOffset = 26.0f;
constexpr float kWindowOffset = 32.0f;
const ImVec2 kPlacedFallback{92.0f, 26.0f};
const ImVec2 kRowFallback{78.0f, 26.0f};
const ImVec2 kCursorBoxOffset{18.0f, 18.0f};
const ImVec2 kCursorBoxSize{180.0f, 26.0f};
constexpr float kPaletteReach = 4.0f;
constexpr float kPaletteGap = 6.0f;
constexpr float kRowGap = 4.0f;
constexpr float kDynFieldWidth = 84.0f;
constexpr float kDynLabelSize = 11.0f;
constexpr float kArrowLength = 8.0f;
constexpr float kArrowHalfWidth = 3.0f;

constexpr ImU32 kDimLine = ui::opaque(112, 112, 112);
const ui::AreaFrame kFieldFrame{ui::premul(235, 235, 235, 235), 1.0f, ui::opaque(184, 184, 184), 3.0f,
                                ImVec2(3.0f, 3.0f)};

std::string side_area(unsigned slot) {
  return fmt::format("sk_dyn_side{}", slot);
}

// The id stack of a field's text box: its own, whichever window holds it, so that the focus can
// be told before the windows of the frame exist.
ImGuiID field_id_base(unsigned slot) {
  const int n = static_cast<int>(slot);
  return ImHashData(&n, sizeof(n), ImHashStr("sk_dyn_field"));
}
constexpr const char* kFieldLabel = "##field";
ImGuiID field_id(unsigned slot) {
  return ImHashStr(kFieldLabel, 0, field_id_base(slot));
}

ImVec2 im_add(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 im_sub(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x - b.x, a.y - b.y);
}
ImVec2 im_scale(ImVec2 a, float k) {
  return ImVec2(a.x * k, a.y * k);
}
ImVec2 screen(const ScreenPos& p) {
  return ImVec2(p[0], p[1]);
}

ImVec2 size_of(const std::optional<ui::AreaRect>& r, ImVec2 fallback) {
  return r ? ImVec2(r->max_x - r->min_x, r->max_y - r->min_y) : fallback;
}

bool imgui_key_pressed(int imgui_key) {
  return ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[imgui_key], false);
}

// A filled arrowhead with its tip at `tip`, pointing away from `towards`.
void arrowhead(ImDrawList& dl, ImVec2 tip, ImVec2 towards) {
  const ImVec2 d = im_sub(towards, tip);
  const float len = std::hypot(d.x, d.y);
  if (len <= 0.0f)
    return;
  const ImVec2 u = im_scale(d, 1.0f / len);
  const ImVec2 n(-u.y, u.x);
  const ImVec2 base = im_add(tip, im_scale(u, kArrowLength));
  dl.AddTriangleFilled(tip, im_add(base, im_scale(n, kArrowHalfWidth)),
                       im_sub(base, im_scale(n, kArrowHalfWidth)), kDimLine);
}

// The layer the dimension lines go on: a window over the view that takes no input and paints no
// background, in front of the view and behind the fields.
ImDrawList& dims_layer(const ViewportRect& viewport) {
  ImGui::SetNextWindowPos(ImVec2(viewport.min_x, viewport.min_y));
  ImGui::SetNextWindowSize(ImVec2(viewport.max_x - viewport.min_x, viewport.max_y - viewport.min_y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("sk_dyn_dims", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return *ImGui::GetWindowDrawList();
}

// The window corner of the field being typed into, kept from its first key on while it keeps
// the keyboard: the rubber band its typed value moves does not take the field along.
struct DynPin {
  unsigned slot = 0;
  ImVec2 corner;
};
constexpr std::string_view kPinKey = "sk_dyn_pin";

std::optional<DynPin> kept_pin() {
  if (const auto p = ui::ui_memory().shared<DynPin>(kPinKey))
    return *p;
  return std::nullopt;
}
void keep_pin(std::optional<DynPin> pin) {
  if (pin)
    ui::ui_memory().set_shared(kPinKey, std::make_shared<DynPin>(*pin));
  else
    ui::ui_memory().erase_shared(kPinKey);
}

struct FieldKeys {
  bool enter = false;
  bool escape = false;
};

// How a field's text box came out of the frame.
struct FieldOutcome {
  bool edited = false; // its text changed
  bool active = false; // it has the keyboard after the frame's keys
};

// The label (unplaced fields only) and the text box of one field.
FieldOutcome field_row(const platform::Fonts* fonts, SketchSession& session, const SketchDynField& field,
                       const std::string& live, bool placed, bool focus_now, bool focus_free,
                       FieldKeys& keys) {
  FieldOutcome out;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kRowGap, ImGui::GetStyle().ItemSpacing.y));
  if (!placed) {
    ui::FontScope font(fonts, kDynLabelSize);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kGreyText);
    ImGui::TextUnformatted(field.label.data(), field.label.data() + field.label.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
  }
  std::string& text = session.tool.dyn_text[field.slot];
  ImGui::PushOverrideID(field_id_base(field.slot));
  if (focus_now)
    ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(kDynFieldWidth);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, ui::kGreyText);
  if (ImGui::InputTextWithHint(kFieldLabel, live.c_str(), &text, ImGuiInputTextFlags_CallbackEdit,
                               ui::decimal_comma_edit_callback)) {
    text = normalize_decimal_comma(text);
    // (A field that takes the keyboard back may put back its own last text: no key of the user's.)
    out.edited = !ImGui::IsItemActivated();
  }
  ImGui::PopStyleColor();
  const bool active = ImGui::IsItemActive();
  out.active = active;
  const bool left = ImGui::IsItemDeactivated();
  ImGui::PopID();
  ImGui::PopStyleVar();
  if (focus_free && active)
    session.tool.dyn_focus = field.slot;
  if (left && (imgui_key_pressed(ImGuiKey_Enter) || imgui_key_pressed(ImGuiKey_KeyPadEnter)))
    keys.enter = true;
  if ((active || left) && imgui_key_pressed(ImGuiKey_Escape))
    keys.escape = true;
  return out;
}

// Step 5: which slot takes the keyboard this frame, if any.
std::optional<unsigned> focus_slot(SketchSession& session, std::span<const SketchDynField> fields,
                                   platform::InputFrame* input) {
  SketchToolState& tool = session.tool;
  const ImGuiID active = ImGui::GetActiveID();
  const auto tab = [&](bool shift) {
    return input && input->consume_shortcut(platform::Shortcut{{.shift = shift}, platform::Key::Tab});
  };
  const auto own =
      std::ranges::find_if(fields, [&](const SketchDynField& f) { return field_id(f.slot) == active; });
  if (active != 0 && own != fields.end()) {
    const std::size_t n = fields.size();
    const auto k = static_cast<std::size_t>(own - fields.begin());
    std::optional<std::size_t> to;
    if (tab(true))
      to = (k + n - 1) % n;
    else if (tab(false))
      to = (k + 1) % n;
    if (to) {
      tool.dyn_focus = fields[*to].slot;
      tool.dyn_focus_request = true;
    }
  } else {
    const ImGuiIO& io = ImGui::GetIO();
    const bool held = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
    const bool modifier = io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper;
    // An open drop-down keeps the keyboard: taking it would close the list before its entry is
    // clicked.
    const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool free = !io.WantTextInput && active == 0 && !held && !popup && !modifier;
    if ((input && input->consume_key(platform::Key::Tab)) || free)
      tool.dyn_focus_request = true;
  }
  if (!tool.dyn_focus_request)
    return std::nullopt;
  return tool.dyn_focus;
}

} // namespace

std::vector<std::string> dyn_field_live_texts(const SketchSession& session,
                                              std::span<const SketchDynField> fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const SketchDynField& f : fields) {
    const std::optional<double> v = sketch_dyn_field_live_value(session, f.slot);
    if (!v || !std::isfinite(*v)) {
      out.emplace_back();
    } else if (f.unit == kDegrees) {
      out.push_back(model::format_number_trim(model::round_hundredths(*v)) + " deg");
    } else {
      const double factor = doc::unit_factor(session.doc_unit);
      out.push_back(format_dimension_text(session, model::round_hundredths(*v / factor) * factor, false));
    }
  }
  return out;
}

std::vector<DynFieldPlacement> dyn_field_placements(const SketchSession& session,
                                                    std::span<const SketchDynField> fields,
                                                    const Mat4& view_proj, const ViewportRect& viewport,
                                                    std::optional<std::pair<ScreenPos, ScreenPos>> anchors) {
  std::vector<DynFieldPlacement> out(fields.size());
  if (!anchors)
    return out;
  const ImVec2 k = im_scale(im_add(screen(anchors->first), screen(anchors->second)), 0.5f);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto segment = sketch_dyn_field_segment(session, fields[i].slot);
    if (!segment)
      continue;
    const auto a = sketch_to_screen(view_proj, viewport, session.plane, segment->first);
    const auto b = sketch_to_screen(view_proj, viewport, session.plane, segment->second);
    if (!a || !b)
      continue;
    const ImVec2 pa = screen(*a), pb = screen(*b);
    const ImVec2 d = im_sub(pb, pa);
    const float len = std::hypot(d.x, d.y);
    if (!(len >= kMinEdge))
      continue;
    const ImVec2 m = im_scale(im_add(pa, pb), 0.5f);
    const ImVec2 u = im_scale(d, 1.0f / len);
    const ImVec2 n1(u.y, -u.x);
    const ImVec2 away = im_sub(m, k);
    const ImVec2 n = away.x * n1.x + away.y * n1.y > 0.0f ? n1 : ImVec2(-u.y, u.x);
    const ImVec2 size = size_of(dyn_field_side_memory(fields[i].slot), kPlacedFallback);
    DynFieldPlacement& p = out[i];
    p.placed = true;
    p.line_start = im_add(pa, im_scale(n, kLineOffset));
    p.line_end = im_add(pb, im_scale(n, kLineOffset));
    p.centre =
        im_add(m, im_scale(n, std::abs(n.x) * size.x / 2.0f + std::abs(n.y) * size.y / 2.0f + kWindowOffset));
  }
  return out;
}

std::optional<ui::AreaRect> dyn_field_side_memory(unsigned slot) {
  return ui::ui_memory().area_rect(side_area(slot));
}

std::optional<ui::AreaRect> palette_rect_memory() {
  return ui::ui_memory().area_rect("sk_palette");
}

ImVec2 dyn_field_cursor_box(ScreenPos cursor, std::optional<ui::AreaRect> palette,
                            const ViewportRect& viewport) {
  ImVec2 lo = im_add(screen(cursor), kCursorBoxOffset);
  if (palette) {
    const ImVec2 hi = im_add(lo, kCursorBoxSize);
    if (hi.y >= palette->min_y - kPaletteReach && hi.x >= palette->min_x - kPaletteReach &&
        lo.x <= palette->max_x + kPaletteReach && lo.y <= palette->max_y + kPaletteReach)
      lo.x = palette->min_x - kPaletteGap - kCursorBoxSize.x;
  }
  const ImVec2 hi = im_add(lo, kCursorBoxSize);
  const float dx = std::max(viewport.min_x - lo.x, 0.0f) + std::min(viewport.max_x - hi.x, 0.0f);
  const float dy = std::max(viewport.min_y - lo.y, 0.0f) + std::min(viewport.max_y - hi.y, 0.0f);
  return ImVec2(lo.x + dx, lo.y + dy);
}

void sketch_dynamic_fields_frame(const platform::Fonts* fonts, SketchSession& session,
                                 const ViewportRect& viewport, const OrbitCamera& camera,
                                 platform::InputFrame* input) {
  const std::vector<SketchDynField> fields = sketch_dynamic_fields(session.tool);
  if (fields.empty() || session.dim_editor || session.tool.text) {
    keep_pin(std::nullopt);
    return;
  }
  // The field that has the keyboard stays shown, also while the pointer is off the view (over the
  // field itself, the palette or another window): the toolkit drops the keyboard of a field that
  // is not drawn.
  const ImGuiID active = ImGui::GetActiveID();
  const auto holder = std::ranges::find_if(
      fields, [&](const SketchDynField& f) { return active != 0 && field_id(f.slot) == active; });
  const bool keyboard = holder != fields.end();
  std::optional<DynPin> pin = kept_pin();
  if (!keyboard || (pin && pin->slot != holder->slot))
    pin.reset();
  const Mat4 view_proj = camera_view_proj(camera, viewport_aspect(viewport));
  std::optional<ScreenPos> cursor;
  if (session.tool.hover_point.kind)
    cursor = sketch_to_screen(view_proj, viewport, session.plane, session.tool.hover_point.pos);
  if (!cursor && !keyboard)
    return;
  // The pointer over a field (or another window over the view) gives no sketch point; the
  // fields follow the pointer itself then.
  if (!cursor && ImGui::IsMousePosValid()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    if (m.x >= viewport.min_x && m.x <= viewport.max_x && m.y >= viewport.min_y && m.y <= viewport.max_y)
      cursor = ScreenPos{m.x, m.y};
  }

  const std::vector<std::string> live = dyn_field_live_texts(session, fields);
  std::optional<std::pair<ScreenPos, ScreenPos>> anchors;
  if (cursor && !session.tool.points.empty())
    if (const auto first =
            sketch_to_screen(view_proj, viewport, session.plane, session.tool.points.front().pos))
      anchors = std::pair{*cursor, *first};
  const std::vector<DynFieldPlacement> places =
      dyn_field_placements(session, fields, view_proj, viewport, anchors);
  const std::optional<unsigned> focus = focus_slot(session, fields, input);
  const std::optional<ImVec2> box =
      cursor ? std::optional(dyn_field_cursor_box(*cursor, palette_rect_memory(), viewport)) : std::nullopt;

  if (std::ranges::any_of(places, &DynFieldPlacement::placed)) {
    ImDrawList& dl = dims_layer(viewport);
    for (const DynFieldPlacement& p : places) {
      if (!p.placed)
        continue;
      dl.AddLine(p.line_start, p.line_end, kDimLine, 1.0f);
      arrowhead(dl, p.line_start, p.line_end);
      arrowhead(dl, p.line_end, p.line_start);
    }
    ImGui::End();
  }

  FieldKeys keys;
  float row_x = box ? box->x : 0.0f;
  // Tab is the fields' own: the toolkit's tabbing would move the keyboard a second time.
  ImGui::PushAllowKeyboardFocus(false);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const SketchDynField& field = fields[i];
    const std::string area = side_area(field.slot);
    const std::optional<ui::AreaRect> last = dyn_field_side_memory(field.slot);
    const ImVec2 size = size_of(last, kRowFallback);
    ImVec2 corner;
    if (places[i].placed) {
      corner = im_sub(places[i].centre, im_scale(size, 0.5f));
    } else if (box) {
      corner = ImVec2(row_x, box->y);
      row_x += size.x + kRowGap;
    } else if (last) {
      // No cursor on the view: every field stays where it was last drawn.
      corner = ImVec2(last->min_x, last->min_y);
    } else {
      continue;
    }
    const bool holds = keyboard && holder->slot == field.slot;
    // A field kept where it was (typed into, or with no cursor to follow) is kept in sight.
    if (holds && (pin || !cursor)) {
      if (pin)
        corner = pin->corner;
      const std::array<float, 2> kept = box_in_free_view(viewport, {corner.x, corner.y}, {size.x, size.y});
      corner = ImVec2(kept[0], kept[1]);
    }
    FieldOutcome out;
    ui::pinned_area(area, corner, ui::Pin::TopLeft, true, kFieldFrame, [&] {
      out = field_row(fonts, session, field, live[i], places[i].placed, focus == field.slot, !focus, keys);
    });
    // From the first key on, the field being typed into stays where it is: its value moves the
    // rubber band, and with it the place the field would take.
    if (out.active && (out.edited || (pin && pin->slot == field.slot)))
      pin = DynPin{field.slot, corner};
    else if (holds && !out.active)
      pin.reset();
  }
  keep_pin(pin);
  ImGui::PopAllowKeyboardFocus();
  session.tool.dyn_focus_request = false;

  if (keys.escape) {
    if (input)
      (void)input->consume_key(platform::Key::Escape);
    sketch_tool_state_reset(session.tool);
  } else if (keys.enter) {
    if (input)
      (void)input->consume_key(platform::Key::Enter);
    sketch_dyn_enter(session);
  }
}

} // namespace kovra::app::tools::sketch
