#pragma once

// The context menus of the model browser's rows: bodies, sketches, construction elements, joints,
// components and the document, section and centre-of-mass analyses. Each draws its items into
// the popup the browser has opened for the row. Almost every item only queues a panel or a
// component action, or fills a request slot the browser handles after its rows; the selection,
// the name edit and the settings window are App state the items set directly, and the anchoring
// item changes the document at once, as a grounding is not a request of the tree but of the
// component itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/panel_actions.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::ui {

// The browser's record of one body, made afresh every frame from the App's cached body list.
struct BodySummary {
  std::string name;
  std::uint64_t id = 0;                 // packed: step id << 16 | body index
  doc::BodyId key;                      // the producing step and the body's place among its bodies
  std::optional<doc::CompId> component; // none: the document root (always so in the demo document)
  bool visible = true;
  bool mesh = false;
  friend bool operator==(const BodySummary&, const BodySummary&) = default;
};

// A component a body may be moved into: none stands for the document root.
struct ComponentTarget {
  std::optional<doc::CompId> comp;
  std::string name;
  friend bool operator==(const ComponentTarget&, const ComponentTarget&) = default;
};

// What the analysis rows' menus asked for in a frame: at most one entry index per request.
struct SectionRequests {
  std::optional<std::size_t> edit;
  std::optional<std::size_t> show_hide;
  std::optional<std::size_t> remove;
  friend bool operator==(const SectionRequests&, const SectionRequests&) = default;
};
struct ComRequests {
  std::optional<std::size_t> show_hide;
  std::optional<std::size_t> remove;
  friend bool operator==(const ComRequests&, const ComRequests&) = default;
};

// Shown when the anchoring item is used while the document recomputes.
inline constexpr std::string_view kWaitForRecomputeShort = "Počkejte na dokončení přepočtu";

// "Skrýt" / "Zobrazit", "Vybrat", the move submenu (two targets or more; the body's own component
// left out), "Vytvořit komponentu z tělesa" (any target) and "Exportovat jako STL...".
void body_menu(App& app, const BodySummary& body, std::span<const ComponentTarget> targets);
// "Upravit náčrt" and "Skrýt" / "Zobrazit".
void sketch_menu(std::vector<PanelAction>& queue, std::size_t index, bool shown, std::uint64_t step);
// "Upravit prvek" and "Skrýt" / "Zobrazit".
void construct_menu(std::vector<PanelAction>& queue, std::size_t index, bool shown, std::uint64_t step);
// "Upravit kloub" and "Pohnout kloubem" (the drive-joints tool with this joint chosen).
void joint_menu(App& app, std::size_t index, std::uint64_t step);
// A component row's menu (comp set) or the document row's (comp none). `name` is the component's
// name when the document finds it; without it only the first two items are offered.
void component_menu(App& app, bool active, std::optional<doc::CompId> comp,
                    const std::optional<std::string>& name, bool shown);
void section_analysis_menu(std::size_t entry, bool shown, SectionRequests& requests);
void com_analysis_menu(std::size_t entry, bool shown, ComRequests& requests);

// The anchoring item's effect: refused while a recompute runs, else the component's grounded
// flag flipped in the document, the caches refreshed and a refusal shown as a warning.
void toggle_component_grounded(App& app, doc::CompId comp);

} // namespace kovra::app::ui
