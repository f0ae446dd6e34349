/*
 * Creates components in the active document, either one with a typed name or one for each picked
 * body, and draws the marker that shows which component is active. A command or another caller
 * starts the tool with a proposed name and a parent; while it is open, its option rows copy the
 * picked bodies into the tool and edit the name, parent and activation. The build step only checks
 * that there is a pick or a name and leaves the document alone. The document is edited when the
 * tool finishes with a commit, after which the cached view data is refreshed and a status line is
 * written.
 */
#include "kovra-app/src/tools/files/components.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {

namespace {

// Serves as the window title and as the prefix of the status lines written by finish.
constexpr std::string_view kComponentsTitle = "Nová komponenta";
constexpr std::string_view kNameMissing = "Zadejte název komponenty";

// The name the body list shows for the body, "?" when the current results do not hold it.
std::string cached_body_name(const App& app, const doc::BodyId& body) {
  if (app.caches.bodies)
    for (const BodyView& v : *app.caches.bodies)
      if (unpack_body_id(v.id) == body)
        return v.name;
  return "?";
}

} // namespace

std::string NewComponentTool::title() const {
  return std::string(kComponentsTitle);
}

ToolId NewComponentTool::id() const {
  return ToolId{"component", 44};
}

void NewComponentTool::options_ui(ToolPanel& panel, App& app) {
  // Copied anew in each call because finish receives no inputs and works from this member alone.
  picked = panel.inputs.empty() ? std::vector<SelectionItem>{} : panel.inputs[0].picks;

  ui::grid_row_begin(panel.fonts, "Název");
  ImGui::BeginDisabled(!picked.empty());
  ImGui::SetNextItemWidth(150.0f);
  ImGui::InputText("##newcomp_name", &name);
  ImGui::EndDisabled();
  // ImGui does not report hovering over a disabled item by default; the flag lets the tooltip
  // explain why the name cannot be typed.
  if (!picked.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Z těles: každé těleso dostane vlastní komponentu se svým jménem");

  const doc::Document* d = app.real_document();
  // The leading empty entry stands for the top level of the document; the components of the
  // committed recipe follow it.
  std::vector<std::optional<doc::CompId>> listed{std::nullopt};
  if (d)
    for (const doc::Component& c : doc::doc_committed_recipe(*d).components)
      listed.emplace_back(c.id);
  const std::string root = tab_document_name(app, app.files.workspace.active_tab);
  std::string shown = root;
  if (parent) {
    const auto comp = d ? doc::doc_find_component(*d, *parent) : std::nullopt;
    // A parent that the document no longer holds shows as an empty text instead of the document's
    // name, so it is not mistaken for the top level.
    shown = comp ? comp->name : std::string();
  }
  ui::grid_row_begin(panel.fonts, "Nadřazená");
  ImGui::SetNextItemWidth(150.0f);
  if (ImGui::BeginCombo("##newcomp_parent", shown.c_str())) {
    ui::component_choice_items(parent, listed, d, root);
    ImGui::EndCombo();
  }

  ui::grid_row_begin(panel.fonts, "Aktivovat");
  ui::checkbox("##newcomp_activate", &activate);
}

ToolOutcome NewComponentTool::build(std::span<const ToolInput> inputs, const App&) const {
  // The picked member is refreshed only by options_ui, so the picks passed in count as well; a
  // body picked since the last drawing of the options is enough to pass without a name.
  const bool any_pick = !picked.empty() || (!inputs.empty() && !inputs[0].picks.empty());
  if (!any_pick && doc::trim_white_space(name).empty())
    return ToolError{std::string(kNameMissing)};
  // The check yields no result of its own, since the components are made in finish.
  return ToolNothing{};
}

void NewComponentTool::finish(App& app, bool commit) {
  if (!commit)
    return;
  // Bodies and names run in parallel: names[i] becomes the name of the component that takes
  // bodies[i].
  const std::vector<doc::BodyId> bodies = selection_body_ids(picked);
  std::vector<std::string> names;
  for (const doc::BodyId& b : bodies)
    names.push_back(cached_body_name(app, b));
  doc::Document* d = app.real_document();
  if (!d)
    return;
  // Remembered before the edits, to tell at the end whether the document has just received its
  // first bodies.
  const bool had_bodies = !d->bodies.empty();
  std::optional<std::string> failure;
  std::optional<doc::CompId> last;
  if (!bodies.empty()) {
    // Every new component gets the same parent, so picking three bodies makes three siblings and
    // not a chain. The first failed step ends the loop.
    for (std::size_t i = 0; i < bodies.size() && !failure; ++i) {
      const auto comp = doc::doc_add_component(*d, names[i], parent);
      if (!comp) {
        failure = doc::doc_step_label(comp.error());
        break;
      }
      // Overwritten in each round, so after several bodies it is the last component made that
      // becomes active.
      last = *comp;
      if (const auto moved = doc::doc_set_body_component(*d, bodies[i], *comp); !moved)
        failure = doc::doc_step_label(moved.error());
    }
  } else if (const auto comp = doc::doc_add_component(*d, std::string(doc::trim_white_space(name)), parent);
             comp) {
    last = *comp;
  } else {
    // The comp declared in the condition above is still in scope in this branch and holds the
    // error.
    failure = doc::doc_step_label(comp.error());
  }
  if (!failure && activate && last)
    if (const auto active = doc::doc_set_active_component(*d, *last); !active)
      failure = doc::doc_step_label(active.error());
  if (failure) {
    // Nothing is rolled back here: steps that succeeded before the failure may have changed the
    // document, so the caches are refreshed on this path too.
    refresh_doc_caches(app);
    doc_status_warn(app, fmt::format("{}: {}", kComponentsTitle, *failure));
    return;
  }
  refresh_doc_caches(app);
  if (!had_bodies && !d->bodies.empty())
    app.view.fit_request = true;
  // A component made by name counts as one; three picked bodies are reported as "(3)".
  doc_status(app, fmt::format("{} ({})", kComponentsTitle, bodies.empty() ? std::size_t{1} : bodies.size()));
}

std::string proposed_component_name(const App& app) {
  const doc::Document* d = app.real_document();
  // Based on the number of components, not on the names in use: two components lead to
  // "Komponenta3".
  const std::size_t n = d ? doc::doc_committed_recipe(*d).components.size() + 1 : 1;
  return fmt::format("Komponenta{}", n);
}

void start_new_component_tool(App& app, std::optional<doc::CompId> parent) {
  auto tool = std::make_unique<NewComponentTool>();
  tool->name = proposed_component_name(app);
  tool->parent = parent;
  tool->activate = true;
  // The body slot must stay the first input, because options_ui and build read their picks from
  // index 0.
  std::vector<ToolInput> inputs{tool_input("Tělesa", {PickClass::Body}, true)};
  start_tool(app, std::move(tool), std::move(inputs));
}

void new_component_command(App& app) {
  const doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, "Komponenty: jen ve skutečném dokumentu");
    return;
  }
  // The active component of the committed recipe becomes the parent; when none is active, the new
  // component goes to the top level.
  start_new_component_tool(app, doc::doc_committed_recipe(*d).active);
}

bool active_component_ui(bool active) {
  constexpr float kHeight = 18.0f;
  // The id is the same in every row, so the caller has to push an id of its own for each row. The
  // button comes first because the drawing below takes its position from the button's rectangle.
  const bool clicked = ImGui::InvisibleButton("##activate", ImVec2(14.0f, kHeight));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 c(min.x + 7.0f, min.y + kHeight / 2.0f);
  // An invisible or fully transparent panel paints nothing (its clicks still count).
  if (ImGui::GetCurrentContext() && ImGui::GetStyle().Alpha > 0.0f && ImGui::GetWindowDrawList()) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImU32 blue = ui::opaque(31, 111, 197);
    dl.AddCircle(c, 5.0f, active ? blue : ui::opaque(144, 144, 144), 0, 1.2f);
    if (active)
      dl.AddCircleFilled(c, 3.0f, blue);
  }
  // Still refers to the button, since shapes added to a draw list are not items.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", active ? "Aktivní komponenta" : "Aktivovat komponentu");
  // Keeps the cursor on this line without a gap, so the caller's next item follows the marker
  // directly.
  ImGui::SameLine(0.0f, 0.0f);
  return clicked;
}

} // namespace kovra::app
