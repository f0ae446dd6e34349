// The plugin tool: its fields from the manifest (and the stored step), its rows and its build.

#include "kovra-app/src/tools/plugins/tool.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::tools::plugins {

// Both parameters are moved into members before the body runs, so the body must read manifest and
// editing; m and edited are already emptied.
PluginTool::PluginTool(doc::Manifest m, std::optional<std::pair<std::uint64_t, doc::PluginStep>> edited)
    : manifest(std::move(m)), editing(std::move(edited)) {
  fields.reserve(manifest.param.size());
  for (const doc::ParamDef& def : manifest.param) {
    std::string text = def.default_expr;
    if (editing) {
      // Matching is by id, not position, so a stored step still fills the right rows after the
      // manifest's parameters were reordered.
      for (const doc::PluginParam& p : editing->second.params)
        if (p.name == def.id) {
          text = p.expr.text;
          break;
        }
    }
    // Exactly one field is added per parameter, in order; options_ui and build pair fields[i] with
    // manifest.param[i] and depend on it.
    fields.emplace_back(def.label, std::move(text), doc::plugin_param_unit(def.kind));
  }
  std::string command = plugin_command_id(manifest.id);
  if (plugin_icon_path_of(command))
    icon_command_ = std::move(command);
}

std::string PluginTool::title() const {
  return editing ? fmt::format("Upravit: {}", manifest.name) : manifest.name;
}

ToolId PluginTool::id() const {
  return ToolId{icon_command_, kPluginPaintedIcon};
}

void PluginTool::options_ui(ToolPanel& panel, App& app) {
  for (std::size_t i = 0; i < fields.size() && i < manifest.param.size(); ++i) {
    const doc::ParamDef& def = manifest.param[i];
    ui::ValueField& field = fields[i];
    if (def.kind == doc::ParamKind::boolean) {
      // A check box keeps its state as expression text: a nonzero result is ticked, and text that
      // does not resolve shows as unticked.
      const auto value = ui::resolve_value_field(field, app);
      bool ticked = value && *value != 0.0;
      const bool was = ticked;
      model::checkbox_row(panel.fonts, field.label, ticked);
      // The text is rewritten only on a click, so an expression such as "2-1" survives being shown
      // and becomes "0" once unticked.
      if (ticked != was)
        field.text.assign(1, ticked ? '1' : '0');
    } else {
      ui::value_row(field, panel.fonts, app);
    }
    if (!def.help.empty()) {
      // A note under its row, in the value column.
      ui::grid_row_begin(panel.fonts, "");
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      // The help goes through "%s" because a percent sign in it would otherwise be read as a
      // format.
      ImGui::TextWrapped("%s", def.help.c_str());
      ImGui::PopStyleColor();
    }
  }
}

ToolOutcome PluginTool::build(std::span<const ToolInput>, const App& app) const {
  // The step takes the id and version of the manifest in hand, so saving an edited step replaces
  // its stored version.
  doc::PluginStep step{manifest.id, manifest.version, {}};
  step.params.reserve(manifest.param.size());
  for (std::size_t i = 0; i < fields.size() && i < manifest.param.size(); ++i) {
    const ui::ValueField& field = fields[i];
    const auto value = ui::resolve_value_field(field, app);
    // The first field that fails ends the build, and its label tells the user which row to
    // correct.
    if (!value)
      return ToolError{fmt::format("{}: {}", field.label, value.error())};
    if (auto checked = doc::plugin_param_check_value(manifest.param[i], *value); !checked)
      return ToolError{std::move(checked.error())};
    // The stored text carries the document unit when it is not millimetres, as the check read it:
    // the step's evaluation reads a bare length in millimetres.
    step.params.push_back({manifest.param[i].id, doc::ExprText{ui::value_field_display_text(field)}});
  }
  // Stays empty for a new step; for an edited one it carries the step's number and its content
  // before the edit.
  edit::EditedStep edited;
  if (editing)
    edited = std::pair{editing->first, doc::StepKind{editing->second}};
  return edit::step_outcome(edited, doc::StepKind{std::move(step)}, manifest.name);
}

} // namespace kovra::app::tools::plugins
