// The active tool's bar in the sketch palette: shape variants as tiles, the tool's option fields
// and its picking progress with the apply button.

#include "kovra-app/src/tools/sketch/palette/options_bar.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-app/src/tools/sketch/input/apply.hpp"
#include "kovra-app/src/tools/sketch/palette/palette.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::tools::sketch {

namespace {

using TKind = SketchToolKind;

// The order counts: a primitive session shows only the first two entries, so the three-point
// rectangle has to stay last. The first number of each row is cast to PaintedIcon when the tile is
// painted, so it must follow that enum and not the position in this list.
constexpr std::array<SketchVariant, 3> kRectVariants = {
    {{0, TKind::Rect2, "Dvěma body"}, {2, TKind::RectCenter, "Ze středu"}, {1, TKind::Rect3, "Třemi body"}}};
constexpr std::array<SketchVariant, 2> kCircleVariants = {
    {{3, TKind::Circle, "Střed a průměr"}, {4, TKind::Circle2, "Dvěma body"}}};

constexpr float kVariantLabelSize = 12.0f;
const ImVec2 kTileSize{28.0f, 26.0f};
constexpr float kTileIconSide = 18.0f;
constexpr float kTileSpacing = 8.0f;
constexpr ImU32 kTileSelectedFill = ui::opaque(212, 230, 247);
constexpr ImU32 kTileHoverFill = ui::opaque(236, 236, 236);
constexpr ImU32 kTileHoverStroke = ui::opaque(192, 192, 192);

// Both ends of each range are allowed values. They are unsigned because count_row hands their
// addresses to ImGui as U32 data, the same type as the edited value.
constexpr unsigned kSidesMin = 3, kSidesMax = 64;
constexpr unsigned kCountMin = 1, kCountMax = 100;
constexpr unsigned kCircCountMin = 2, kCircCountMax = 360;
constexpr float kCountFieldWidth = 90.0f;

// An integer drag field held to its range, also while the pointer drags past it.
void count_row(const platform::Fonts* fonts, std::string_view label, unsigned& value, unsigned lo,
               unsigned hi) {
  ui::grid_row_begin(fonts, label);
  // Each count field has the same "##count" id, so the label is what tells them apart. Two rows
  // with one label in the same scope would clash.
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::SetNextItemWidth(kCountFieldWidth);
  ImGui::DragScalar("##count", ImGuiDataType_U32, &value, 1.0f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  // The drag field clamps only what the user edits. This also corrects a value that came in out of
  // range: 0 polygon sides become 3 as soon as the row is drawn.
  value = std::clamp(value, lo, hi);
}

bool button(std::string_view label) {
  // ImGui needs a terminated string, which a string_view does not promise, hence the copy.
  return ImGui::Button(std::string(label).c_str());
}

void picked_label(const platform::Fonts* fonts, std::string_view s) {
  ui::FontScope font(fonts, ui::kRowLabelSize);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
}

// The picking progress of the active tool and the button that applies it.
void progress_and_apply(const platform::Fonts* fonts, SketchSession& session) {
  // The switch only reads the tool and notes whether its button was pressed; the session changes
  // after it, in one place.
  const SketchToolState& tool = session.tool;
  const std::size_t picks = tool.picks.size();
  bool apply = false;
  switch (tool.kind) {
  case TKind::Spline:
    // A spline counts its placed points, not its picks, and gets the button from the second point
    // on.
    if (tool.points.size() >= 2)
      apply = button("Dokončit spline (Enter)");
    break;
  case TKind::Offset:
  case TKind::PatternRect:
    if (picks > 0) {
      picked_label(fonts, fmt::format("Vybráno prvků: {}", picks));
      apply = button("Použít (Enter)");
    }
    break;
  case TKind::Mirror:
  case TKind::PatternCirc:
    if (picks > 0) {
      picked_label(fonts, fmt::format("Vybráno prvků: {}", picks));
      // These two tools pick in two stages. The button ends the picking of elements and asks for
      // the axis or the centre; in the second stage only the count stays visible.
      if (!tool.second_stage)
        apply = button(tool.kind == TKind::Mirror ? "Vybrat osu (Enter)" : "Vybrat střed (Enter)");
    }
    break;
  default:
    // A constraint tool shows how many of its needed picks are made, such as 1 of 2, and gets no
    // button here.
    if (is_constraint_tool(tool.kind) && picks > 0)
      picked_label(fonts, fmt::format("Vybráno {} z {}", picks, constraint_tool_picks(tool.kind)));
    break;
  }
  if (apply)
    sketch_tool_apply(session);
}

} // namespace

void sketch_variant_buttons(const platform::Fonts* fonts, std::string_view label,
                            std::span<const SketchVariant> rows, SketchSession& session) {
  ImGui::PushID(label.data(), label.data() + label.size());
  {
    ui::FontScope font(fonts, kVariantLabelSize);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
  }
  std::optional<TKind> chosen;
  for (const SketchVariant& row : rows) {
    ImGui::SameLine(0.0f, kTileSpacing);
    // The tool kind is the tile's id, so a kind may appear only once in a row.
    ImGui::PushID(static_cast<int>(row.kind));
    // The invisible button takes the click and reserves the space; the tile is painted over its
    // rectangle afterwards. The hover and rectangle queries below refer to the last item, so no
    // other item may come between.
    const bool clicked = ImGui::InvisibleButton("##tile", kTileSize);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const bool active = row.kind == session.tool.kind;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    if (active) {
      dl.AddRectFilled(min, max, kTileSelectedFill, 3.0f);
      dl.AddRect(min, max, ui::kAccent, 3.0f, 0, 1.0f);
    } else if (hovered) {
      dl.AddRectFilled(min, max, kTileHoverFill, 3.0f);
      dl.AddRect(min, max, kTileHoverStroke, 3.0f, 0, 1.0f);
    }
    // Centres the icon in the tile: in a 28 × 26 tile at (0, 0) the 18-point icon runs from (5, 4)
    // to (23, 22).
    const ImVec2 icon_min((min.x + max.x - kTileIconSide) / 2.0f, (min.y + max.y - kTileIconSide) / 2.0f);
    draw_tool_icon(dl, icon_min, ImVec2(icon_min.x + kTileIconSide, icon_min.y + kTileIconSide),
                   static_cast<PaintedIcon>(row.icon));
    if (hovered)
      ImGui::SetTooltip("%.*s", static_cast<int>(row.label.size()), row.label.data());
    // A click on the active tile is ignored, as selecting the tool again would reset the input
    // under way.
    if (clicked && !active)
      chosen = row.kind;
  }
  ImGui::PopID();
  // After the row is drawn, so that every tile of this frame saw the same active tool.
  if (chosen)
    sketch_select_tool(session, *chosen);
}

void sketch_tool_option_rows(const platform::Fonts* fonts, SketchToolState& tool) {
  switch (tool.kind) {
  case TKind::Polygon:
    count_row(fonts, "Počet stran", tool.polygon_sides, kSidesMin, kSidesMax);
    break;
  case TKind::Fillet:
    (void)form_row(fonts, "Poloměr", tool.fillet_radius);
    break;
  case TKind::Offset:
    (void)form_row(fonts, "Vzdálenost", tool.offset_distance);
    ui::grid_row_begin(fonts, "");
    ui::checkbox("Opačně", &tool.offset_flip);
    break;
  case TKind::PatternRect:
    // Index 0 is the X direction and index 1 the Y direction, for the counts and the spacings
    // alike.
    count_row(fonts, "Počet X", tool.pattern_count[0], kCountMin, kCountMax);
    count_row(fonts, "Počet Y", tool.pattern_count[1], kCountMin, kCountMax);
    (void)form_row(fonts, "Rozteč X", tool.pattern_spacing[0]);
    (void)form_row(fonts, "Rozteč Y", tool.pattern_spacing[1]);
    break;
  case TKind::PatternCirc:
    count_row(fonts, "Počet", tool.circ_count, kCircCountMin, kCircCountMax);
    (void)form_row(fonts, "Celkový úhel", tool.pattern_angle);
    break;
  default:
    break;
  }
}

// The variant tiles come first because a click on one may change the active tool; the rows below
// read session.tool afresh and so already belong to the new one.
void sketch_tool_options_bar(const platform::Fonts* fonts, SketchSession& session) {
  switch (session.tool.kind) {
  case TKind::Rect2:
  case TKind::Rect3:
  case TKind::RectCenter: {
    // A box is drawn from two corners or from its centre; three points make no box.
    const std::size_t n = session.primitive == PrimitiveRequest::none ? kRectVariants.size() : 2;
    sketch_variant_buttons(fonts, "Obdélník", std::span(kRectVariants).first(n), session);
    break;
  }
  case TKind::Circle:
  case TKind::Circle2:
    sketch_variant_buttons(fonts, "Kružnice", kCircleVariants, session);
    break;
  default:
    break;
  }

  ImGui::PushID("sk_tool_opts");
  sketch_tool_option_rows(fonts, session.tool);
  ImGui::PopID();
  // Drawn after the option rows, so that applying uses the values edited in this same frame.
  progress_and_apply(fonts, session);
}

} // namespace kovra::app::tools::sketch
