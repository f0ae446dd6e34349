#pragma once

// The centre-of-mass tool ("Těžiště"): body count, material, mass, volume and common centre of
// the picked bodies (all visible ones when none is picked), renewed every frame and marked in the
// view. Confirming stores a centre-of-mass analysis in the recipe, without an undo step; the
// browser's "Analýzy - těžiště" section shows, hides and removes the stored ones.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app {
namespace platform {
struct Fonts;
}
} // namespace kovra::app

namespace kovra::app::tools::edit {

class CenterOfMassTool final : public Tool {
public:
  // The bodies picked in the last frame; empty: all visible bodies.
  std::vector<doc::BodyId> bodies;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  void finish(App& app, bool commit) override;
};

// The material text of the bodies: their materials' labels sorted without repeats; one label
// stands for itself, several give "Různé (n)"; empty in the demo document.
[[nodiscard]] std::string com_material_text(const App& app, std::span<const doc::BodyId> bodies);

// The next centre-of-mass analysis at or after `pos` in the list (section analyses are skipped):
// its position and a copy; `pos` moves past it. None at the end.
[[nodiscard]] std::optional<std::pair<std::size_t, doc::CenterOfMassAnalysis>>
com_analyses_next(std::span<const doc::Analysis> analyses, std::size_t& pos);

// The command: refuses the demo document, else opens the tool; the selection's bodies fill its
// slot "Tělesa".
void center_of_mass_command(App& app);

// The browser section of the stored centre-of-mass analyses (nothing without one, nothing in
// the demo document), then the canvas section.
void tree_com_section(App& app, const platform::Fonts* fonts);

} // namespace kovra::app::tools::edit
