/*
 * Draws the entries of the browser's right-click menus and turns each click into a request. Most
 * choices are queued in the App's panel or component action lists, and the analysis menus only
 * fill a request struct for their caller. Selection, the rename state and the settings flag are
 * set at once, while the joint drive tool and the grounding toggle are started by direct calls.
 * Opening the popup is left to the caller.
 */
#include "kovra-app/src/ui/panel/browser_menus.hpp"

#include <utility>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/edit/drive.hpp"
#include "kovra-app/src/view/apply_picks.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/joints.hpp"

namespace kovra::app::ui {

namespace {

// The label names what a click will do, not the present state: a shown item offers "Skrýt".
const char* hide_or_show(bool shown) {
  return shown ? "Skrýt" : "Zobrazit";
}

SelectionItem body_item(const BodySummary& body) {
  SelectionItem item;
  item.kind = kSelectionBody;
  item.id = body.id;
  return item;
}

// The step menus of sketches and construction elements differ only in the edit item's label.
void step_menu(std::vector<PanelAction>& queue, const char* edit_label, std::size_t index, bool shown,
               std::uint64_t step) {
  // Editing addresses the step by its index, visibility by its step value; the two are not
  // interchangeable.
  if (ImGui::MenuItem(edit_label))
    queue.emplace_back(EditStep{index});
  if (ImGui::MenuItem(hide_or_show(shown)))
    queue.emplace_back(ToggleStepShown{step});
}

} // namespace

void body_menu(App& app, const BodySummary& body, std::span<const ComponentTarget> targets) {
  if (ImGui::MenuItem(hide_or_show(body.visible)))
    app.panel_actions.emplace_back(ToggleBody{body.id});
  if (ImGui::MenuItem("Vybrat"))
    pick_items(app, {body_item(body)}, false);
  // The document root counts as a target, so a single target leaves nowhere to move the body.
  // EndMenu may run only when BeginMenu returned true.
  if (targets.size() >= 2 && ImGui::BeginMenu("Přesunout do komponenty")) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const ComponentTarget& target = targets[i];
      // With targets root, A and B and a body in A, the submenu lists root and B. The skip comes
      // before PushID, so pushes and pops stay balanced.
      if (target.comp == body.component)
        continue;
      // ImGui derives an item's identity from its label; the index keeps components with equal
      // names apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::MenuItem(target.name.c_str()))
        app.component_actions.emplace_back(MoveBodyToComponent{body.key, target.comp});
      ImGui::PopID();
    }
    ImGui::EndMenu();
  }
  // The new component takes its bodies from the selection; with a tool running the pick would go
  // into the tool's slots instead, so the selection is set here directly.
  if (!targets.empty() && ImGui::MenuItem("Vytvořit komponentu z tělesa")) {
    app.selection = {body_item(body)};
    app.panel_actions.emplace_back(RunCommand{"new_component"});
  }
  if (ImGui::MenuItem("Exportovat jako STL...")) {
    // Replaces the whole selection before the command is queued, so the command finds just this
    // body selected.
    app.selection = {body_item(body)};
    app.panel_actions.emplace_back(RunCommand{"export_stl"});
  }
}

void sketch_menu(std::vector<PanelAction>& queue, std::size_t index, bool shown, std::uint64_t step) {
  step_menu(queue, "Upravit náčrt", index, shown, step);
}

void construct_menu(std::vector<PanelAction>& queue, std::size_t index, bool shown, std::uint64_t step) {
  step_menu(queue, "Upravit prvek", index, shown, step);
}

void joint_menu(App& app, std::size_t index, std::uint64_t step) {
  if (ImGui::MenuItem("Upravit kloub"))
    app.panel_actions.emplace_back(EditStep{index});
  if (ImGui::MenuItem("Pohnout kloubem"))
    tools::edit::start_drive_joints_tool(app, true, step);
}

// An empty `comp` stands for the document root: it gets activation, a new child and the document
// settings, but no rename, hide, delete or grounding.
void component_menu(App& app, bool active, std::optional<doc::CompId> comp,
                    const std::optional<std::string>& name, bool shown) {
  if (!active && ImGui::MenuItem("Aktivovat komponentu"))
    app.component_actions.emplace_back(ActivateComponent{comp});
  if (ImGui::MenuItem("Nová komponenta"))
    app.component_actions.emplace_back(NewChildComponent{comp});
  if (comp && name) {
    if (ImGui::MenuItem("Přejmenovat"))
      app.component_rename = ComponentRename{*comp, *name};
    if (ImGui::MenuItem(hide_or_show(shown)))
      app.component_actions.emplace_back(ToggleComponentShown{*comp});
    if (ImGui::MenuItem("Odstranit"))
      app.component_actions.emplace_back(DeleteComponent{*comp});
    const doc::Document* d = app.real_document();
    // Without a real document this is false, and the toggle then returns without doing anything.
    const bool grounded = d && doc::is_component_grounded(*d, *comp);
    if (ImGui::MenuItem(grounded ? "Uvolnit (zrušit ukotvení)" : "Ukotvit"))
      toggle_component_grounded(app, *comp);
  }
  if (!comp && ImGui::MenuItem("Nastavení dokumentu..."))
    app.show_doc_settings = true;
}

// Only the entry's index is recorded, so the list keeps its order and length while its rows are
// still being drawn.
void section_analysis_menu(std::size_t entry, bool shown, SectionRequests& requests) {
  if (ImGui::MenuItem("Upravit analýzu"))
    requests.edit = entry;
  if (ImGui::MenuItem(hide_or_show(shown)))
    requests.show_hide = entry;
  if (ImGui::MenuItem("Odstranit"))
    requests.remove = entry;
}

void com_analysis_menu(std::size_t entry, bool shown, ComRequests& requests) {
  if (ImGui::MenuItem(hide_or_show(shown)))
    requests.show_hide = entry;
  if (ImGui::MenuItem("Odstranit"))
    requests.remove = entry;
}

void toggle_component_grounded(App& app, doc::CompId comp) {
  doc::Document* d = app.real_document();
  if (!d)
    return;
  // A running recompute blocks the change; the user gets a status warning and must repeat the
  // click.
  if (app.recompute_running()) {
    doc_status_warn_str(app, kWaitForRecomputeShort);
    return;
  }
  const auto done = doc::doc_set_component_grounded(*d, comp, !doc::is_component_grounded(*d, comp));
  // The caches are refreshed whether or not the change succeeded; the error is read only on
  // failure.
  refresh_doc_caches_and_fit(app);
  if (!done)
    doc_status_warn(app, doc::doc_step_label(done.error()));
}

} // namespace kovra::app::ui
