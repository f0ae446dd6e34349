#pragma once

// Components from the workspace's side: the new-component tool (one component by name, or one
// component per picked body, each body moved into its own), its command, and the marker of the
// browser's component rows that shows and sets the active component.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app {

class NewComponentTool final : public Tool {
public:
  std::string name;
  std::vector<SelectionItem> picked;
  std::optional<doc::CompId> parent; // none: the top level of the document
  bool activate = true;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  void finish(App& app, bool commit) override;
};

// The name the tool proposes: "Komponenta" followed by one more than the committed recipe's
// number of components (1 without a real document).
[[nodiscard]] std::string proposed_component_name(const App& app);

// Starts the tool with that parent; the current selection fills its "Tělesa" slot.
void start_new_component_tool(App& app, std::optional<doc::CompId> parent);

// The command "new_component": a child of the active component, on a real document only.
void new_component_command(App& app);

// The marker at the head of a component row: a ring, blue with a dot for the active component,
// grey otherwise. True when it was clicked; the caller activates only an inactive component.
bool active_component_ui(bool active);

} // namespace kovra::app
