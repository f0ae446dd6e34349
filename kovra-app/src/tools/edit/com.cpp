// The centre-of-mass tool, its stored analyses and their browser section.

#include "kovra-app/src/tools/edit/com.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/tools/edit/canvas_section.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app::tools::edit {

namespace {

// Measures the picked bodies, or the visible ones when none are picked, and keeps the wish for
// such a measurement as an analysis in the recipe. While the tool runs, its panel recomputes the
// total at each draw, shares the centre through `app.com_result` and remembers the picks in
// `bodies`; `finish` clears the centre and, on commit, stores those picks. The browser section
// lists the stored analyses by their index in the full recipe list, which also holds other kinds,
// and applies changes after drawing.
constexpr ui::IconRef kComIcon{"center_of_mass", static_cast<PaintedIcon>(48)};

// The density stored with a new analysis: the default material's (steel).
double default_density() {
  // The preset table must contain the key "steel", since the found entry is read directly.
  const auto steel = std::ranges::find(doc::MATERIALS, std::string_view("steel"), &doc::MaterialPreset::key);
  return steel->density;
}

// Only the label is grey; the value gets the normal text colour. Each colour push has its own pop,
// which ImGui's style stack requires.
void grey_row(const platform::Fonts* fonts, std::string_view label, const std::string& value) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kGreyText));
  ui::grid_row_begin(fonts, label);
  ImGui::PopStyleColor();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kTextColour));
  ImGui::TextUnformatted(value.c_str());
  ImGui::PopStyleColor();
}

// Switched-off analyses count as well.
std::size_t com_count(std::span<const doc::Analysis> analyses) {
  return static_cast<std::size_t>(std::ranges::count_if(
      analyses, [](const doc::Analysis& a) { return std::holds_alternative<doc::CenterOfMassAnalysis>(a); }));
}

} // namespace

std::string com_material_text(const App& app, std::span<const doc::BodyId> bodies) {
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  std::vector<std::string_view> labels;
  for (const doc::BodyId& b : bodies)
    labels.push_back(doc::doc_body_material(*d, b).label);
  // `std::unique` removes only neighbouring duplicates, hence the sort. Labels A, B, A become A, B
  // and the text reads "Různé (2)"; a single remaining label is shown as it is.
  std::ranges::sort(labels);
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.empty())
    return {};
  if (labels.size() == 1)
    return std::string(labels.front());
  return fmt::format("Různé ({})", labels.size());
}

// Walks the list one call at a time, with `pos` as the caller's cursor. If indexes 1 and 3 are
// centre-of-mass analyses, calls from 0 return 1 and leave `pos` at 2, then return 3 and leave it
// at 4, then none. The analysis is a copy; the index is what identifies the stored one.
std::optional<std::pair<std::size_t, doc::CenterOfMassAnalysis>>
com_analyses_next(std::span<const doc::Analysis> analyses, std::size_t& pos) {
  for (; pos < analyses.size(); ++pos)
    if (const auto* c = std::get_if<doc::CenterOfMassAnalysis>(&analyses[pos]))
      return std::pair{pos++, *c};
  return std::nullopt;
}

std::string CenterOfMassTool::title() const {
  return "Těžiště";
}

ToolId CenterOfMassTool::id() const {
  return {"center_of_mass", 48};
}

void CenterOfMassTool::options_ui(ToolPanel& panel, App& app) {
  if (panel.inputs.empty())
    return;
  const platform::Fonts* fonts = panel.fonts;
  // `bodies` keeps the raw picks, even when empty, because `finish` stores it. The visible bodies
  // stand in only for the numbers shown now and are not written into the analysis.
  bodies = body_ids_of_picks(panel.inputs[0].picks);
  const std::vector<doc::BodyId> list = bodies.empty() ? visible_body_ids(app) : bodies;
  const std::vector<eval::MassRow> rows = com_collect_body_rows(list, app);
  const auto total = eval::center_of_mass_total(rows);
  // Stamped with the current frame before the outcome is known, so a result without a centre
  // carries a fresh stamp too.
  app.com_result.stamp = app.frame_counter;
  if (!total) {
    // Drops the centre of an earlier frame, which would otherwise outlive the bodies it was
    // computed from.
    app.com_result.centre.reset();
    ui::grid_row_begin(fonts, "");
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kGreyText));
    ImGui::TextUnformatted(app.real_document() && app.recompute_running() ? "Spočítá se po dokončení přepočtu"
                                                                          : "Žádné uzavřené těleso");
    ImGui::PopStyleColor();
    return;
  }
  app.com_result.centre = total->centre;
  // Counts the bodies asked for, not the mass rows that came back for them.
  grey_row(fonts, "Těles", fmt::format("{}", list.size()));
  grey_row(fonts, "Materiál", com_material_text(app, list));
  grey_row(fonts, "Hmotnost", fmt::format("{:.3f} g", total->mass));
  grey_row(fonts, "Objem", fmt::format("{:.3f} mm3", total->volume));
  grey_row(fonts, "Těžiště X", fmt::format("{:.3f} mm", total->centre[0]));
  grey_row(fonts, "Těžiště Y", fmt::format("{:.3f} mm", total->centre[1]));
  grey_row(fonts, "Těžiště Z", fmt::format("{:.3f} mm", total->centre[2]));
}

void CenterOfMassTool::finish(App& app, bool commit) {
  // Cleared before the commit check, so cancelling removes the centre as well.
  app.com_result.centre.reset();
  doc::Document* d = app.real_document();
  if (!commit || !d)
    return;
  std::vector<doc::Analysis> analyses = d->recipe.analyses;
  const std::size_t n = com_count(analyses);
  // The number is the current count plus one: with two stored analyses the new one is "Těžiště3".
  // It starts enabled.
  analyses.emplace_back(
      doc::CenterOfMassAnalysis{fmt::format("Těžiště{}", n + 1), true, bodies, default_density()});
  doc::doc_set_analyses(*d, std::move(analyses));
}

void center_of_mass_command(App& app) {
  if (refused_on_demo(app, "Těžiště"))
    return;
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  start_tool(app, std::make_unique<CenterOfMassTool>(), std::move(slots));
}

void tree_com_section(App& app, const platform::Fonts* fonts) {
  doc::Document* d = app.real_document();
  if (d && com_count(d->recipe.analyses) > 0) {
    // Clicks are collected here and applied after the loop, so the list is not changed while it is
    // being walked.
    std::optional<std::size_t> toggle, remove;
    if (ui::browser_section_begin(fonts, "tree_com", "Analýzy - těžiště")) {
      std::size_t pos = 0;
      while (const auto next = com_analyses_next(d->recipe.analyses, pos)) {
        const auto& [at, analysis] = *next;
        ImGui::PushID("com_row");
        // The index keeps the ids of equally named rows apart and also gives each row its own
        // "row_menu" popup.
        ImGui::PushID(static_cast<int>(at));
        const ui::ToggleRowResponse r = ui::browser_section_row(
            fonts, analysis.enabled ? ui::kShown : ui::kHidden, kComIcon, analysis.name);
        if (r.toggle_clicked)
          toggle = at;
        if (r.label.secondary_clicked)
          ImGui::OpenPopup("row_menu");
        if (ImGui::BeginPopup("row_menu")) {
          {
            // The inner block ends the font scope before `EndPopup`, so the menu font is confined
            // to the popup's contents.
            ui::FontScope font(fonts, ui::kMenuLabelSize);
            if (ImGui::MenuItem(analysis.enabled ? "Skrýt" : "Zobrazit")) {
              toggle = at;
              ImGui::CloseCurrentPopup();
            }
            if (ImGui::MenuItem("Odstranit")) {
              remove = at;
              ImGui::CloseCurrentPopup();
            }
          }
          ImGui::EndPopup();
        }
        ImGui::PopID();
        ImGui::PopID();
      }
      ui::browser_section_end();
    }
    if (toggle || remove) {
      std::vector<doc::Analysis> analyses = d->recipe.analyses;
      // The toggle goes first because it moves nothing; erasing first would shift the later
      // indexes.
      if (toggle && *toggle < analyses.size())
        if (auto* c = std::get_if<doc::CenterOfMassAnalysis>(&analyses[*toggle]))
          c->enabled = !c->enabled;
      if (remove && *remove < analyses.size())
        analyses.erase(analyses.begin() + static_cast<std::ptrdiff_t>(*remove));
      doc::doc_set_analyses(*d, std::move(analyses));
    }
  }
  // Outside the condition above, so the canvases appear even when there is no centre-of-mass
  // analysis.
  tree_canvas_section(app, fonts);
}

} // namespace kovra::app::tools::edit
