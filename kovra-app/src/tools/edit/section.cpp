// The section analysis tool: its panel, the plane from the pick, the distance handle, and the
// entries of the App's section list it records or edits.

#include "kovra-app/src/tools/edit/section.hpp"

#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/measure.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

// Runs a live preview that lives in the App's view state instead of a recipe step, so build yields
// nothing. Each frame options_ui draws the rows and then calls update, which turns the pick and
// the distance text into a section and copies it to app.section. Dragging the handle only rewrites
// the distance field, so the field stays the one source of the offset. When the tool ends, finish
// either puts back the saved view or writes the section into app.section_entries.
constexpr std::string_view kSectionLabel = "Analýza řezu";
// This is the position of SectionCustom among the alternatives of SectionPlaneData, compared with
// plane.index(). Indices 0, 1 and 2 are XY, XZ and YZ; reordering the variant would break this
// constant, the plane names and both switches.
constexpr std::uint8_t kCustomKind = 3;

Vec3f narrow(const Vec3d& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

doc::SectionPlaneData origin_plane_of_kind(std::size_t kind) {
  switch (kind) {
  case 0:
    return doc::SectionXy{};
  case 2:
    return doc::SectionYz{};
  default:
    return doc::SectionXz{};
  }
}

void origin_plane_row(const platform::Fonts* fonts, SectionView& section) {
  ui::grid_row_begin(fonts, "Rovina počátku");
  ui::FontScope font(fonts, ui::kRowLabelSize);
  constexpr std::array<const char*, 3> kNames{"XY", "XZ", "YZ"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0)
      ImGui::SameLine();
    const ImVec2 size = ImGui::CalcTextSize(kNames[i]);
    // The width is given explicitly because an ImGui Selectable of width 0 takes the rest of the
    // row and would leave no room for the next name. With a custom plane the index is 3, so no
    // name is highlighted.
    if (ImGui::Selectable(kNames[i], section.plane.index() == i, ImGuiSelectableFlags_None,
                          ImVec2(size.x + 8.0f, 0.0f)))
      section.plane = origin_plane_of_kind(i);
  }
}

void error_row(const platform::Fonts* fonts, const std::string& text) {
  ui::grid_row_begin(fonts, "");
  ui::FontScope font(fonts, ui::kHintSize);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kErrorRed);
  // A wrap position of 0 breaks the text at the right edge of its column or window. Each push
  // needs its pop below, or the red colour and the wrapping leak into later rows.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The unit normal of the section's plane at offset 0 and the plane's constant.
std::pair<Vec3d, double> plane_of(const SectionView& s) {
  // The plane is the set of points p with n · p = k, where n and k are the returned pair. Origin
  // planes pass through zero, so their k is 0.
  switch (s.plane.index()) {
  case 0:
    return {{0, 0, 1}, 0.0};
  case 1:
    return {{0, 1, 0}, 0.0};
  case 2:
    return {{1, 0, 0}, 0.0};
  default: {
    const auto& c = std::get<doc::SectionCustom>(s.plane);
    const Vec3d n{c.normal[0], c.normal[1], c.normal[2]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A stored normal need not have length 1. For normal (0, 0, 2) and origin (0, 0, 10) the
    // length is 2, the unit normal (0, 0, 1) and the constant 10. A zero normal gives a zero
    // vector and constant 0, which avoids dividing by zero.
    const Vec3d unit = l > 0.0 ? Vec3d{n[0] / l, n[1] / l, n[2] / l} : Vec3d{0, 0, 0};
    return {unit, unit[0] * c.origin[0] + unit[1] * c.origin[1] + unit[2] * c.origin[2]};
  }
  }
}

SectionEntry entry_of(const SectionView& s, std::string name, const SelectionItem& picked) {
  SectionEntry e;
  e.name = std::move(name);
  e.plane = s.plane;
  e.offset = s.offset;
  e.enabled = true;
  e.flip = s.flip;
  e.hatch = s.hatch;
  e.picked = picked;
  return e;
}

} // namespace

std::expected<doc::SectionCustom, std::string> section_plane_from_pick(const App& app,
                                                                       const SelectionItem& item) {
  if (!app.real_document())
    return std::unexpected("jen ve skutečném dokumentu");
  if (item.kind == kSelectionFace) {
    const doc::BodyEntry* entry = doc_body_by_id(app, item.id);
    if (!entry)
      return std::unexpected("těleso neexistuje");
    const eval::PickGeom g = eval::picked_face_properties(entry->body, item.index);
    // The properties come back as a variant; an alternative other than the planar face means there
    // is no single plane to cut along.
    const auto* face = std::get_if<eval::PickPlanarFace>(&g);
    if (!face)
      return std::unexpected("plocha není rovinná");
    return doc::SectionCustom{narrow(face->origin), narrow(face->normal), narrow(face->x_dir)};
  }
  if (item.kind == kSelectionConstruction) {
    const eval::ConstructElem* c = model::construction_of_step(app, item.id);
    if (!c || c->kind != eval::ConstructKind::plane)
      return std::unexpected("konstrukční prvek není rovina");
    // The nine numbers are read as origin, normal and x direction, three each, in the same order
    // as the planar face above.
    const auto& g = c->geom;
    return doc::SectionCustom{narrow({g[0], g[1], g[2]}), narrow({g[3], g[4], g[5]}),
                              narrow({g[6], g[7], g[8]})};
  }
  return std::unexpected("vyberte rovinnou plochu nebo rovinu");
}

ToolHandle section_handle(const App& app, const SectionView& section) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Starting from an inverted box lets the first point set both bounds. If no body has a point, lo
  // stays above hi and the check after the loops puts in the default box.
  Vec3d lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (const BodyView& body : *app.caches.bodies)
    for (const Vec3f& p : body.positions)
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], static_cast<double>(p[i]));
        hi[i] = std::max(hi[i], static_cast<double>(p[i]));
      }
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) {
    lo = {-50, -50, -50};
    hi = {50, 50, 50};
  }
  const Vec3d centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const auto [n, k] = plane_of(section);
  // This is the signed distance of the centre from the plane, and stepping back by it along n
  // lands on the plane. For XY and a box from z = 0 to 20, the centre is at z = 10, off is 10 and
  // the base lies at z = 0. The section's own offset is left out of the base, since the handle
  // carries it as its value.
  const double off = centre[0] * n[0] + centre[1] * n[1] + centre[2] * n[2] - k;
  ToolHandle h;
  h.value = section.offset;
  h.base = narrow({centre[0] - off * n[0], centre[1] - off * n[1], centre[2] - off * n[2]});
  h.direction = narrow(n);
  return h;
}

std::string section_new_name(std::span<const SectionEntry> entries) {
  return fmt::format("Řez{}", entries.size() + 1);
}

std::string SectionTool::title() const {
  return std::string(kSectionLabel);
}

ToolId SectionTool::id() const {
  return ToolId{"section", 50};
}

ToolOutcome SectionTool::build(std::span<const ToolInput> inputs, const App& app) const {
  return tool_build_nothing(inputs, app);
}

std::string SectionTool::update(std::span<ToolInput> inputs, App& app) {
  const ToolInput* slot = inputs.empty() ? nullptr : &inputs[0];
  if (!slot || slot->picks.empty()) {
    // A pick taken away gives the origin planes back. A reopened entry whose pick is not known
    // (a document opened again) keeps its own plane until the user picks or chooses another.
    if (picked.kind != kSelectionNone && section.plane.index() == kCustomKind)
      section.plane = doc::SectionXz{};
    picked = SelectionItem{};
  } else {
    picked = slot->picks.front();
    auto plane = section_plane_from_pick(app, picked);
    // Returning early leaves section.plane and app.section untouched, so the view goes on showing
    // the last valid cut while the error is displayed. Flip and hatch changes also wait, because
    // the section is copied as a whole at the end.
    if (!plane)
      return plane.error();
    section.plane = *plane;
  }
  const auto offset = ui::resolve_value_field(offset_field, app);
  if (!offset)
    return model::value_field_error_text(app, offset_field).value_or(offset.error());
  section.offset = static_cast<float>(*offset);
  section.enabled = true;
  app.section = section;
  return {};
}

void SectionTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  const bool no_pick = panel.inputs.empty() || panel.inputs[0].picks.empty();
  // The origin planes are offered only without a pick, because update would overwrite the choice
  // with the picked plane in the same frame.
  if (no_pick)
    origin_plane_row(fonts, section);
  ui::value_row(offset_field, fonts, app);
  model::checkbox_row(fonts, "Otočit", section.flip);
  model::checkbox_row(fonts, "Šrafování", section.hatch);
  // This runs after the rows so that edits made in this frame reach the view at once.
  error = update(panel.inputs, app);
  if (!error.empty())
    error_row(fonts, error);
}

std::vector<ToolHandle> SectionTool::handles(std::span<const ToolInput> /*inputs*/, const App& app) const {
  return {section_handle(app, section)};
}

void SectionTool::set_handle_value(std::size_t /*handle*/, double value) {
  // Writing section.offset instead would not last, because the next update resolves the field and
  // overwrites it.
  ui::value_field_set_number(offset_field, value);
}

void SectionTool::finish(App& app, bool commit) {
  if (!commit) {
    app.section = saved;
    return;
  }
  std::vector<SectionEntry>& entries = app.section_entries;
  // Switching the others off first leaves the confirmed entry as the only enabled one.
  for (SectionEntry& e : entries)
    e.enabled = false;
  // An index that no longer fits the list is not used; the section is then added as a new entry.
  if (editing && *editing < entries.size()) {
    SectionEntry& e = entries[*editing];
    // The name is moved into the new entry before the old one is overwritten, so an edited section
    // keeps its name.
    e = entry_of(section, std::move(e.name), picked);
  } else {
    entries.push_back(entry_of(section, section_new_name(entries), picked));
  }
  app.section = section;
  app.section.enabled = true;
}

ToolInput section_slot() {
  return tool_input("Rovina", {PickClass::Face, PickClass::Construction}, false);
}

void section_analysis_command(App& app) {
  // The running tool is ended before app.section is read, since a section tool's finish can
  // rewrite it; the value saved below must be the view without that preview.
  end_tool_session(app, false);
  auto tool = std::make_unique<SectionTool>();
  const SectionView& now = app.section;
  // A new section starts without a pick, so a custom plane would have nothing to come from, and XZ
  // takes its place.
  tool->section.plane =
      now.plane.index() == kCustomKind ? doc::SectionPlaneData{doc::SectionXz{}} : now.plane;
  tool->section.offset = 0.0f;
  tool->section.enabled = true;
  tool->section.flip = false;
  tool->section.hatch = true;
  tool->saved = now;
  std::vector<ToolInput> slots{section_slot()};
  start_tool(app, std::move(tool), std::move(slots));
}

void edit_section_analysis(App& app, std::size_t index) {
  if (index >= app.section_entries.size())
    return;
  end_tool_session(app, false);
  // The index is tested again because ending the session runs tool code that may have changed the
  // list.
  if (index >= app.section_entries.size())
    return;
  app.selection.clear();
  const SectionEntry& entry = app.section_entries[index];
  auto tool = std::make_unique<SectionTool>();
  tool->editing = index;
  // The distance goes into the field as well, because update takes the offset from there and would
  // otherwise reset it to the default 0 mm.
  ui::value_field_set_number(tool->offset_field, entry.offset);
  tool->section = SectionView{entry.plane, entry.offset, entry.enabled, entry.flip, entry.hatch};
  tool->saved = app.section;
  std::vector<ToolInput> slots{section_slot()};
  // Without a stored pick the slot stays empty and the tool's picked item stays empty too, which
  // is the case where update keeps the entry's custom plane.
  if (entry.picked.kind != kSelectionNone)
    slots[0].picks.push_back(entry.picked);
  start_tool(app, std::move(tool), std::move(slots));
}

} // namespace kovra::app::tools::edit
