// The appearance tool and what the material tool shares with it: the look preview, the picks as
// bodies and faces, and the rows of a preset list.

#include "kovra-app/src/tools/edit/appearance.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/materials.hpp"

namespace kovra::app::tools::edit {

namespace {

// Draws the rows of a preset list, turns picks into bodies and faces, and writes the chosen look
// to the document. While the panel is open, options_ui copies the picks of both slots into the
// tool and publishes them with the preset as the App's look preview. build only checks the picks
// and answers ToolNothing, so the change does not come from it. finish clears the preview and, on
// commit, writes what the last options_ui call left in the tool, since it gets no inputs of its
// own.
constexpr float kAppearanceRowWidth = 210.0f, kRowHeight = 22.0f;

void grey_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kGreyText));
  // Passed as begin and end pointers, because a string_view need not end in a zero byte.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// `at.x` is the left edge of the text, or its right edge when right_aligned. `at.y` is the top of
// the row: in a row 22 high, a text 14 high starts 4 below it.
void row_text(const platform::Fonts* fonts, float size, ImVec2 at, float height, ImU32 colour,
              std::string_view text, bool right_aligned) {
  // CalcTextSize measures with the current font, so the scope has to open first; otherwise
  // centring and right alignment would use the wrong extent.
  ui::FontScope font(fonts, size);
  const ImVec2 extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 pos(right_aligned ? at.x - extent.x : at.x, at.y + (height - extent.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(pos, colour, text.data(), text.data() + text.size());
}

} // namespace

// Items of other kinds are skipped, so a mixed selection can be passed whole.
std::vector<doc::BodyId> body_ids_of_body_picks(std::span<const SelectionItem> items) {
  std::vector<doc::BodyId> out;
  for (const SelectionItem& item : items)
    if (item.kind == kSelectionBody && item.id <= kLastDocumentBody)
      out.push_back(unpack_body_id(item.id));
  return out;
}

// The body id stays packed here, unlike in the body list; it is unpacked where the document is
// asked, as in appearance_initial_preset.
std::vector<FacePick> face_picks_of_items(std::span<const SelectionItem> items) {
  std::vector<FacePick> out;
  for (const SelectionItem& item : items)
    if (item.kind == kSelectionFace && item.id <= kLastDocumentBody)
      out.push_back(FacePick{item.id, item.index});
  return out;
}

void set_look_preview(App& app, LookPreview preview) {
  // The monostate that finish passes equals only a preview that is already cleared, so closing the
  // tool marks the scene dirty just when a preview was set.
  if (app.look_preview == preview)
    return;
  app.look_preview = std::move(preview);
  app.caches.scene_dirty = true;
}

// Opacity is tested first, so a preset that is both metallic and see-through gets the see-through
// hint.
std::string_view appearance_preset_hint(const doc::AppearancePreset& preset) noexcept {
  if (preset.opacity < 1.0f)
    return "průhledné";
  if (preset.metallic > 0.5f)
    return "kov";
  return "";
}

bool preset_row(const platform::Fonts* fonts, std::string_view id, const doc::AppearancePreset* look,
                std::string_view label, std::string_view hint, bool selected) {
  // The button below has the same name in each row; the pushed id keeps the rows apart, so ids
  // must differ within one list.
  ImGui::PushID(id.data(), id.data() + id.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The button takes the click and the layout space. What follows is painted at absolute positions
  // and does not move the cursor.
  const bool clicked = ImGui::InvisibleButton("row", ImVec2(kAppearanceRowWidth, kRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + kAppearanceRowWidth, at.y + kRowHeight);
  if (selected)
    dl.AddRectFilled(at, end, IM_COL32(214, 230, 248, 255), 3.0f);
  else if (hovered)
    dl.AddRectFilled(at, end, IM_COL32(236, 239, 243, 255), 3.0f);

  // The swatch is 14 points square, which leaves 4 above and below it in the row of 22.
  const ImVec2 s0(at.x + 6.0f, at.y + 4.0f), s1(s0.x + 14.0f, s0.y + 14.0f);
  const ImU32 border = IM_COL32(120, 120, 120, 255);
  if (!look) {
    dl.AddRect(s0, s1, border, 2.0f);
    dl.AddLine(ImVec2(s0.x, s1.y), ImVec2(s1.x, s0.y), border);
  } else {
    if (look->opacity < 1.0f) {
      // A checkerboard behind a see-through colour.
      const ImVec2 mid(s0.x + 7.0f, s0.y + 7.0f);
      dl.AddRectFilled(s0, s1, IM_COL32(255, 255, 255, 255), 2.0f);
      dl.AddRectFilled(s0, mid, IM_COL32(170, 170, 170, 255));
      dl.AddRectFilled(mid, s1, IM_COL32(170, 170, 170, 255));
    }
    // The floor of 0.35 keeps a nearly clear colour visible: opacity 0.1 gives alpha 89, the same
    // as 0.35, while 0.5 gives 127.
    const int alpha = std::clamp(static_cast<int>(std::max(look->opacity, 0.35f) * 255.0f), 0, 255);
    dl.AddRectFilled(s0, s1, IM_COL32(look->color[0], look->color[1], look->color[2], alpha), 2.0f);
    if (look->metallic > 0.5f)
      dl.AddRectFilled(ImVec2(s0.x + 2.0f, s0.y + 2.0f), ImVec2(s0.x + 12.0f, s0.y + 5.0f),
                       IM_COL32(255, 255, 255, 150), 1.0f);
    // Drawn last so that the fill and the highlight strip do not cover the border.
    dl.AddRect(s0, s1, border, 2.0f);
  }
  row_text(fonts, 13.0f, ImVec2(at.x + 28.0f, at.y), kRowHeight, ui::kTextColour, label, false);
  if (!hint.empty())
    row_text(fonts, 11.5f, ImVec2(end.x - 6.0f, at.y), kRowHeight, ui::kGreyText, hint, true);
  ImGui::PopID();
  return clicked;
}

std::string AppearanceTool::title() const {
  return "Vzhled";
}

ToolId AppearanceTool::id() const {
  return ToolId{"appearance", 64};
}

void AppearanceTool::options_ui(ToolPanel& panel, App& app) {
  if (panel.inputs.size() < 2)
    return;
  grey_label("Vzhled");
  if (preset_row(panel.fonts, "bez_prepisu", nullptr, "Bez přepisu", "zrušit", !preset))
    preset.reset();
  for (const doc::AppearancePreset& p : doc::APPEARANCES)
    if (preset_row(panel.fonts, p.key, &p, p.label, appearance_preset_hint(p), preset && *preset == p.key))
      preset = std::string(p.key);
  // Copied after the rows have run, so a preset clicked in this pass is in the preview at once.
  bodies = body_ids_of_body_picks(panel.inputs[0].picks);
  faces = face_picks_of_items(panel.inputs[1].picks);
  set_look_preview(app, AppearanceLookPreview{bodies, faces, preset});
}

ToolOutcome AppearanceTool::build(std::span<const ToolInput> inputs, const App& app) const {
  if (inputs.size() < 2)
    return ToolError{"Vyberte tělesa nebo plochy"};
  const std::vector<FacePick> picked = face_picks_of_items(inputs[1].picks);
  // Tested on the filtered lists: picks that lie only on transient preview bodies count as nothing
  // picked.
  if (body_ids_of_body_picks(inputs[0].picks).empty() && picked.empty())
    return ToolError{"Vyberte tělesa nebo plochy"};
  // A face the document cannot name would be left out of a change reported as done.
  for (const FacePick& f : picked)
    if (!doc_face_ref(app, f.body, f.face))
      return ToolError{"Plocha nemá jméno"};
  return ToolNothing{};
}

void AppearanceTool::finish(App& app, bool commit) {
  // Comes before the early return, so a cancelled tool also takes its look off the view.
  set_look_preview(app, std::monostate{});
  doc::Document* d = app.real_document();
  if (!commit || !d)
    return;
  std::vector<doc::TopoRef> refs;
  for (const FacePick& f : faces)
    if (auto ref = doc_face_ref(app, f.body, f.face))
      refs.push_back(std::move(*ref));
  const auto done = doc::doc_set_appearance(*d, bodies, refs,
                                            preset ? std::optional<std::string_view>(*preset) : std::nullopt);
  if (!done) {
    doc_status_warn(app, fmt::format("Vzhled: {}", doc::doc_step_label(done.error())));
    return;
  }
  refresh_doc_caches_and_fit(app);
  // `preset` holds the key; the status line shows the label that belongs to it.
  const doc::AppearancePreset* chosen = preset ? doc::appearance_preset_by_name(*preset) : nullptr;
  doc_status(app, fmt::format("Vzhled: {}", chosen ? chosen->label : std::string_view("bez přepisu")));
}

// Only the first pick counts, even where the others look different. The answer is never none, so
// the tool does not open on the "no override" row.
std::optional<std::string> appearance_initial_preset(const App& app,
                                                     std::span<const SelectionItem> selection) {
  const doc::Document* d = app.real_document();
  const std::vector<FacePick> faces = face_picks_of_items(selection);
  const std::vector<doc::BodyId> bodies = body_ids_of_body_picks(selection);
  if (d && !faces.empty())
    return std::string(
        doc::doc_face_appearance(*d, unpack_body_id(faces.front().body), faces.front().face).key);
  if (d && !bodies.empty())
    return std::string(doc::doc_body_appearance(*d, bodies.front()).key);
  return std::string("plastic_glossy_white");
}

void appearance_command(App& app) {
  if (refused_on_demo(app, "Vzhled"))
    return;
  std::vector<ToolInput> slots;
  // The order is fixed: options_ui and build read bodies from slot 0 and faces from slot 1.
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Plochy", {PickClass::Face}, true));
  for (const SelectionItem& item : app.selection) {
    if (item.kind == kSelectionBody)
      slots[0].picks.push_back(item);
    else if (item.kind == kSelectionFace)
      slots[1].picks.push_back(item);
  }
  auto tool = std::make_unique<AppearanceTool>(appearance_initial_preset(app, app.selection));
  start_tool(app, std::move(tool), std::move(slots));
}

} // namespace kovra::app::tools::edit
