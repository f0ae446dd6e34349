// The canvas rows of the model browser.

#include "kovra-app/src/tools/edit/canvas_section.hpp"

#include <algorithm>
#include <optional>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/panel_actions.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {
// Lists the canvas steps as browser rows and carries out their clicks. Drawing only notes which
// step was clicked; after the section is closed, the eye changes the app's hidden set and a double
// click queues an edit action.
constexpr ui::IconRef kCanvasIcon{"canvas", static_cast<PaintedIcon>(29)};
}

std::vector<CanvasRow> canvas_rows(const doc::Document& doc) {
  std::vector<CanvasRow> out;
  for (const doc::Step& s : doc.recipe.steps)
    if (std::holds_alternative<doc::Canvas>(s.kind))
      out.push_back({s.id, s.name});
  return out;
}

void canvas_toggle_hidden(App& app, std::uint64_t step) {
  // `erase` returns how many entries it removed; zero means the canvas was shown, so it is now
  // hidden.
  if (!app.hidden_canvases.erase(step))
    app.hidden_canvases.insert(step);
}

void edit_canvas_row(App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  // The action needs the step's position, not its id, so the id is looked up at the time of the
  // click; an unknown id queues nothing.
  const auto it = std::ranges::find(d->recipe.steps, step, &doc::Step::id);
  if (it != d->recipe.steps.end())
    app.panel_actions.emplace_back(EditStep{static_cast<std::size_t>(it - d->recipe.steps.begin())});
}

void tree_canvas_section(App& app, const platform::Fonts* fonts) {
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  const std::vector<CanvasRow> rows = canvas_rows(*d);
  if (rows.empty())
    return;
  std::optional<std::uint64_t> toggle, edit;
  if (ui::browser_section_begin(fonts, "tree_canvas", "Platná")) {
    for (const CanvasRow& r : rows) {
      ImGui::PushID("canvas_row");
      // Folds both halves of the 64-bit id into ImGui's int: 2^32 + 2 becomes 3.
      ImGui::PushID(static_cast<int>(r.step ^ (r.step >> 32)));
      const bool shown = !app.hidden_canvases.contains(r.step);
      const ui::ToggleRowResponse response =
          ui::browser_section_row(fonts, shown ? ui::kShown : ui::kHidden, kCanvasIcon, r.name);
      if (response.toggle_clicked && !toggle)
        toggle = r.step;
      if (response.label.double_clicked && !edit)
        edit = r.step;
      ImGui::PopID();
      ImGui::PopID();
    }
    ui::browser_section_end();
  }
  if (toggle)
    canvas_toggle_hidden(app, *toggle);
  if (edit)
    edit_canvas_row(app, *edit);
}

} // namespace kovra::app::tools::edit
