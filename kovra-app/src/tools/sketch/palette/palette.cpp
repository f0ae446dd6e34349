// The sketch palette's content: the active tool's title and hint, its options bar, the display
// switches and the grid step, the selection's actions, the solver's verdict and the finish button.

#include "kovra-app/src/tools/sketch/palette/palette.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-app/src/tools/sketch/palette/options_bar.hpp"
#include "kovra-app/src/tools/sketch/palette/selection_actions.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::tools::sketch {

namespace {

// Rebuilds the palette from the SketchSession in each frame and writes the user's clicks and edits
// straight back into it. The title and hint are looked up from the tool's kind and stage, the
// switches and the grid step work on references into the session, and the solver's verdict is
// first worked out as plain data and then painted. Functions that paint leave the ImGui id, font
// and style stacks as they found them, so the order of the calls in sketch_palette_panel is the
// layout on screen. The chip and the form rows hold no state of their own.
constexpr float kPaletteColumnWidth = 236.0f;
constexpr float kPaletteHeadingSize = 12.0f;
constexpr float kPaletteHintSize = 11.0f;
constexpr float kChipLabelSize = 12.0f;
// Two chips and the gap between them take 112 + 4 + 112 = 228 points, which fits the column of
// 236. A wider chip or gap has to keep that sum within the column.
const ImVec2 kChipSize{112.0f, 24.0f};
constexpr float kChipIconInset = 4.0f;
constexpr float kChipIconSide = 16.0f;
// The icon spans 4 to 20 from the chip's left edge (inset 4, side 16), so a label starting at 25
// leaves a gap of 5. A larger icon has to push this value out as well.
constexpr float kChipLabelLeft = 25.0f;
constexpr float kChipSpacing = 4.0f;
constexpr float kFormFieldWidth = 90.0f;
constexpr float kFormFieldWidthWithId = 130.0f;
// DragScalar takes both limits by address and reads them as the data type named in its call, so
// they have to stay double like the step itself.
constexpr double kGridStepMin = 0.1;
constexpr double kGridStepMax = 1000.0;
constexpr float kGridStepSpeed = 0.5f;
constexpr float kGridStepFieldWidth = 90.0f;

constexpr ImU32 kChipOnFill = ui::opaque(212, 230, 247);
constexpr ImU32 kChipHoverFill = ui::opaque(236, 236, 236);
constexpr ImU32 kChipHoverStroke = ui::opaque(192, 192, 192);
constexpr ImU32 kChipStroke = ui::opaque(216, 216, 216);
constexpr ImU32 kDeterminedText = ui::opaque(20, 20, 20);
constexpr ImU32 kFinishFill = ui::opaque(42, 106, 42);
constexpr ImU32 kWhite = ui::opaque(255, 255, 255);

constexpr std::string_view kRectHint =
    "Dva body. Šířku a výšku lze rovnou psát do polí na stranách (Tab přepíná, Enter položí).";
constexpr std::string_view kThreePoints = "Tři body.";

// Titles of the constraint tools, in kind order.
constexpr std::array<std::string_view, 11> kConstraintTitles = {
    "Shodnost", "Kolinearita",      "Soustřednost", "Střed",   "Pevné",   "Rovnoběžnost",
    "Kolmost",  "Vodorovně/svisle", "Tečnost",      "Rovnost", "Symetrie"};

// The end pointer is passed because a string_view need not end in a null byte. TextUnformatted
// does no formatting, so a percent sign prints as it stands.
void text(std::string_view s, ImU32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
}

void wrapped_text(std::string_view s, ImU32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // The wrap position is an x coordinate local to the window, not a width, hence the cursor's x is
  // added. With the cursor at 8, lines break at 244.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPaletteColumnWidth);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The six switches, two to a row, in the grid "sk_view_opts".
void view_switches(const platform::Fonts* fonts, SketchDisplayOptions& d) {
  struct Chip {
    // Points into the caller's options, so a click changes the session's value with nothing to
    // copy back.
    bool* on;
    std::uint8_t icon;
    std::string_view label;
  };
  const std::array<Chip, 6> chips = {{{&d.construction, 22, "Konstrukční (X)"},
                                      {&d.show_dimensions, 23, "Kóty"},
                                      {&d.show_constraints, 24, "Vazby"},
                                      {&d.show_points, 25, "Body"},
                                      {&d.show_grid, 26, "Mřížka"},
                                      {&d.snap_to_grid, 27, "Přichytit"}}};
  ImGui::PushID("sk_view_opts");
  // Equal spacing in both directions makes the chips an even grid. It is popped after the loop so
  // that the rows below keep the usual spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kChipSpacing, kChipSpacing));
  for (std::size_t i = 0; i < chips.size(); ++i) {
    // Odd indexes join the chip before them, which gives the rows 0-1, 2-3 and 4-5. The order of
    // the array is therefore the order on screen.
    if (i % 2 == 1)
      ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    (void)toggle_chip(fonts, *chips[i].on, chips[i].icon, chips[i].label);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void grid_step_row(const platform::Fonts* fonts, double& step) {
  {
    // The block ends the label's font before the field is drawn. AlignTextToFramePadding lowers
    // the label so that it lines up with the framed field beside it.
    ui::FontScope font(fonts, ui::kRowLabelSize);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Krok mřížky");
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kGridStepFieldWidth);
  // AlwaysClamp also limits a value typed after Ctrl+click, where the range would otherwise hold
  // for dragging alone. Typing 0 gives 0.1, so the step stays above zero here.
  ImGui::DragScalar("##grid_step", ImGuiDataType_Double, &step, kGridStepSpeed, &kGridStepMin, &kGridStepMax,
                    "%g mm", ImGuiSliderFlags_AlwaysClamp);
}

bool finish_button(const platform::Fonts* fonts) {
  ui::FontScope font(fonts, platform::kDefaultFontSize, true);
  // The three button states share one fill, so hovering or pressing does not fall back to the
  // theme's colours. The count given to PopStyleColor has to match the four pushes.
  ImGui::PushStyleColor(ImGuiCol_Button, kFinishFill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFinishFill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFinishFill);
  ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
  const bool clicked = ImGui::Button("Dokončit náčrt");
  ImGui::PopStyleColor(4);
  return clicked;
}

} // namespace

// A constraint kind is used directly as an index into kConstraintTitles, so the enum values of
// these kinds have to run from 0 to 10 in the table's order. A kind outside that range would read
// past the table. The returned views refer to string literals and stay valid for the whole run; a
// kind without a case gives an empty view.
std::string_view sketch_tool_title(SketchToolKind kind) noexcept {
  using K = SketchToolKind;
  if (is_constraint_tool(kind))
    return kConstraintTitles[static_cast<std::size_t>(kind)];
  switch (kind) {
  case K::Select:
    return "Výběr";
  case K::Line:
    return "Čára";
  case K::Rect2:
    return "Obdélník dvěma body";
  case K::Rect3:
    return "Obdélník třemi body";
  case K::RectCenter:
    return "Obdélník ze středu";
  case K::Circle:
    return "Kružnice střed a průměr";
  case K::Circle2:
    return "Kružnice dvěma body";
  case K::Circle3:
    return "Kružnice třemi body";
  case K::Arc3:
    return "Oblouk třemi body";
  case K::ArcCenter:
    return "Oblouk ze středu";
  case K::ArcTangent:
    return "Tečný oblouk";
  case K::Polygon:
    return "Mnohoúhelník";
  case K::Slot:
    return "Drážka";
  case K::Spline:
    return "Spline";
  case K::Point:
    return "Bod";
  case K::Text:
    return "Text";
  case K::Fillet:
    return "Zaoblení";
  case K::Trim:
    return "Oříznout";
  case K::Extend:
    return "Prodloužit";
  case K::Offset:
    return "Odsadit";
  case K::Mirror:
    return "Zrcadlit";
  case K::PatternRect:
    return "Obdélníkové pole";
  case K::PatternCirc:
    return "Kruhové pole";
  case K::Project:
    return "Promítnout";
  case K::Dimension:
    return "Kóta";
  default:
    return {};
  }
}

// The constraint tools share one hint and are handled before the switch. `second_stage` matters
// for two cases alone: Mirror asks for the elements while it is false and for the axis once it is
// true, and PatternCirc does the same with the centre.
std::string_view sketch_tool_hint(SketchToolKind kind, bool second_stage) noexcept {
  using K = SketchToolKind;
  if (is_constraint_tool(kind))
    return "Vyberte prvky vazby.";
  switch (kind) {
  case K::Select:
    return "Klikněte na prvek, vazbu nebo kótu. Tah posouvá geometrii, dvojklik na kótu upraví hodnotu, "
           "dvojklik na text ho otevře k úpravě.";
  case K::Line:
    return "Klikejte body řetězu, délku a úhel lze rovnou psát (Tab přepíná pole). Tah z konce čáry = "
           "tečný oblouk. Esc ukončí řetěz.";
  case K::Rect2:
  case K::RectCenter:
    return kRectHint;
  case K::Rect3:
    return "Tři body. Délku a šířku lze psát do pole u kurzoru.";
  case K::Circle:
    return "Střed a bod na kružnici. Průměr lze napsat do pole u kurzoru.";
  case K::Circle2:
    return "Dva body. Průměr lze napsat do pole u kurzoru.";
  case K::Circle3:
  case K::Arc3:
    return kThreePoints;
  case K::ArcCenter:
    return "Střed, začátek a konec oblouku.";
  case K::ArcTangent:
    return "Konec čáry, pak koncový bod oblouku.";
  case K::Polygon:
    return "Střed a vrchol. Průměr opsané kružnice lze napsat do pole u kurzoru.";
  case K::Slot:
    return "Středy obou konců, pak šířka.";
  case K::Spline:
    return "Klikejte body, Enter nebo dvojklik dokončí.";
  case K::Point:
    return "Klikněte na místo.";
  case K::Text:
    return "Napište text do dialogu a klikněte do náčrtu, kam ho umístit.";
  case K::Fillet:
    return "Klikněte na roh dvou čar.";
  case K::Trim:
    return "Klikněte na část křivky, která se má odstranit.";
  case K::Extend:
    return "Klikněte u konce křivky.";
  case K::Offset:
    return "Vyberte křivky (celý řetěz), pak Použít.";
  case K::Mirror:
    return second_stage ? "Klikněte na osu zrcadlení." : "Vyberte prvky, pak Vybrat osu.";
  case K::PatternRect:
    return "Vyberte prvky, pak Použít.";
  case K::PatternCirc:
    return second_stage ? "Klikněte na střed pole." : "Vyberte prvky, pak Vybrat střed.";
  case K::Project:
    return "Klikněte na hranu nebo vrchol tělesa.";
  case K::Dimension:
    return "Vyberte prvek nebo dva, pak klikněte, kam umístit popisek.";
  default:
    return {};
  }
}

// The first test that holds decides, so their order is the priority: an error comes before a plain
// problem, and both come before the degrees of freedom. With no problem and a known dof of 3, the
// last line gives "Zbývá stupňů volnosti: 3".
SketchStatusLine sketch_status_line(const SketchSolveState& solve) {
  if (solve.failed)
    return {fmt::format("Chyba náčrtu: {}", solve.problem.value_or("")), ui::kErrorRed, false};
  // A problem can be present while `failed` is false, as session_resolve sets the two separately.
  // It is then shown in the solver's own words, without the error prefix.
  if (solve.problem)
    return {*solve.problem, ui::kErrorRed, false};
  // session_resolve stores a dof of 0 when the solver gives no count, so this test has to precede
  // the one for 0. Otherwise an unknown sketch would be reported as fully determined.
  if (!solve.dof_known)
    return {"Stupně volnosti neznámé", ui::kGreyText, false};
  if (solve.dof == 0)
    return {"Náčrt je plně určený", kDeterminedText, true};
  return {fmt::format("Zbývá stupňů volnosti: {}", solve.dof), ui::kAccent, false};
}

void sketch_status_text(const platform::Fonts* fonts, const SketchSession& session) {
  const SketchStatusLine line = sketch_status_line(session.solve);
  {
    ui::FontScope font(fonts, platform::kDefaultFontSize, line.strong);
    wrapped_text(line.text, line.colour);
  }
  // The message is kept apart from the verdict, so a refused operation can be reported even when
  // the sketch itself solves.
  if (session.message)
    wrapped_text(*session.message, session.message_is_error ? ui::kErrorRed : ui::kGreyText);
}

// `finish` is set here but not cleared, so the caller has to pass it in as false to tell a click
// in this frame from an older one. The inner blocks limit each font to its own text.
void sketch_palette_panel(const platform::Fonts* fonts, SketchSession& session, bool& finish) {
  {
    ui::FontScope font(fonts, kPaletteHeadingSize, true);
    text("PALETA NÁČRTU", ui::kTextColour);
  }
  ImGui::Separator();
  {
    ui::FontScope font(fonts, platform::kDefaultFontSize, true);
    text(sketch_tool_title(session.tool.kind), ui::kAccent);
  }
  {
    ui::FontScope font(fonts, kPaletteHintSize);
    wrapped_text(sketch_tool_hint(session.tool.kind, session.tool.second_stage), ui::kGreyText);
  }
  sketch_tool_options_bar(fonts, session);
  ImGui::Separator();
  {
    ui::FontScope font(fonts, kPaletteHintSize);
    text("Volby", ui::kGreyText);
  }
  view_switches(fonts, session.display);
  grid_step_row(fonts, session.grid_step);
  // Drawn above the status on purpose of order: switching construction solves the sketch inside
  // this call, so the verdict painted below already belongs to the changed sketch.
  sketch_selection_section(fonts, session);
  ImGui::Separator();
  sketch_status_text(fonts, session);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (finish_button(fonts))
    finish = true;
}

// Built like a custom ImGui widget: an invisible button takes the input and reserves the
// rectangle, then the look is painted into that rectangle through the draw list. The response
// carries the click, the hover state and the corners for callers that need them.
ui::ItemResponse toggle_chip(const platform::Fonts* fonts, bool& on, std::uint8_t painted_icon,
                             std::string_view label) {
  ui::ItemResponse r;
  // The button's own name is the same for each chip, so the label supplies the identity. Two chips
  // with equal labels in one id scope would clash.
  ImGui::PushID(label.data(), label.data() + label.size());
  r.clicked = ImGui::InvisibleButton("##chip", kChipSize);
  ImGui::PopID();
  // These queries refer to the item submitted last, so they have to follow the button before
  // anything else is submitted.
  r.hovered = ImGui::IsItemHovered();
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  if (r.clicked)
    on = !on;

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The draw list paints in call order, so the fill goes before the outline. Hovering changes the
  // look of a chip that is off; one that is on keeps its colours.
  if (on) {
    dl.AddRectFilled(r.min, r.max, kChipOnFill, 3.0f);
    dl.AddRect(r.min, r.max, ui::kAccent, 3.0f, 0, 1.0f);
  } else {
    if (r.hovered)
      dl.AddRectFilled(r.min, r.max, kChipHoverFill, 3.0f);
    dl.AddRect(r.min, r.max, r.hovered ? kChipHoverStroke : kChipStroke, 3.0f, 0, 1.0f);
  }
  const ImVec2 icon_min(r.min.x + kChipIconInset, r.min.y + kChipIconInset);
  draw_tool_icon(dl, icon_min, ImVec2(icon_min.x + kChipIconSide, icon_min.y + kChipIconSide),
                 static_cast<PaintedIcon>(painted_icon));

  ui::FontScope font(fonts, kChipLabelSize);
  // Measured after the font scope has begun, as the size depends on the current font. A label 12
  // high in the 24 high chip starts (24 - 12) / 2 = 6 below its top.
  const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  dl.AddText(ImVec2(r.min.x + kChipLabelLeft, r.min.y + (kChipSize.y - size.y) / 2.0f),
             on ? ui::kTextColour : ui::kGreyText, label.data(), label.data() + label.size());
  return r;
}

namespace {

// Shared by both form rows. The input has the hidden name "##form" in each row, so the pushed `id`
// is what tells the fields apart. The std::string overload of InputText resizes `value` as the
// user types.
bool form_field(const platform::Fonts* fonts, std::string_view label, std::string& value, std::string_view id,
                float width) {
  ui::grid_row_begin(fonts, label);
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::SetNextItemWidth(width);
  const bool changed = ImGui::InputText("##form", &value);
  ImGui::PopID();
  return changed;
}

} // namespace

bool form_row_with_id(const platform::Fonts* fonts, std::string_view label, std::string& text,
                      std::string_view id) {
  return form_field(fonts, label, text, id, kFormFieldWidthWithId);
}

// The label doubles as the id, so it has to be unique within the surrounding id scope. Rows with
// equal labels need form_row_with_id.
bool form_row(const platform::Fonts* fonts, std::string_view label, std::string& text) {
  return form_field(fonts, label, text, label, kFormFieldWidth);
}

} // namespace kovra::app::tools::sketch
