// The data panel's dialogs, drawn in the shared modal frame.

#include "kovra-app/src/tools/files/data_panel/dialogs.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <type_traits>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/move_save_widgets.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {

namespace {

// A name field with "OK" and "Zrušit"; a blank name confirms neither by button nor by Enter.
DialogOutcome name_body(const platform::Fonts* fonts, std::string& name) {
  DialogOutcome out;
  // Edits the caller's string in place and has to come before the blank check, so that a character
  // typed in this frame already counts.
  const bool entered = dialog_text_field(fonts, name);
  const bool usable = !doc::trim_white_space(name).empty();
  const auto button = dialog_button_row(fonts, {"OK", "Zrušit"}, usable);
  // The button result is an optional index, so with no click it equals neither 0 nor 1. Enter
  // bypasses the button, hence the separate check of the name.
  out.confirm = usable && (entered || button == 0u);
  out.cancel = button == 1u;
  return out;
}

} // namespace

// The final branch takes whatever the tests above it do not name, at present the trash dialog. A
// new dialog kind needs its own test here, or it would silently get the trash title.
std::string_view panel_dialog_title(const PanelDialog& dialog) {
  return std::visit(
      [](const auto& d) -> std::string_view {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, dialog::Move>)
          return "Přesunout";
        else if constexpr (std::is_same_v<D, dialog::NewProject>)
          return "Nový projekt";
        else if constexpr (std::is_same_v<D, dialog::NewFolder>)
          return "Nová složka";
        else if constexpr (std::is_same_v<D, dialog::Rename>)
          return "Přejmenovat";
        else
          return "Přesunout do koše";
      },
      dialog);
}

DialogOutcome panel_dialog_content(const platform::Fonts* fonts, PanelDialog& dialog,
                                   const std::optional<std::vector<ProjectJson>>& projects) {
  // Trash and move have bodies of their own; the other kinds share the name field, so a new kind
  // that reaches the last branch must have an editable name member.
  return std::visit(
      [&](auto& d) -> DialogOutcome {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, dialog::Trash>) {
          DialogOutcome out;
          save_dialog_heading(fonts,
                              fmt::format("Přesunout {} do koše? Složka jde do koše i s obsahem, obnovit ji "
                                          "jde na webu.",
                                          d.name));
          const auto button = dialog_button_row(fonts, {"Ano, do koše", "Zrušit"}, true);
          out.confirm = button == 0u;
          out.cancel = button == 1u;
          return out;
        } else if constexpr (std::is_same_v<D, dialog::Move>) {
          DialogOutcome out;
          const std::string question = fmt::format("Kam přesunout {}:", d.name);
          ImGui::TextUnformatted(question.c_str());
          // A step in the picker is only reported, not applied: the target still shows the old
          // place for the rest of this frame.
          out.event = save_dialog_field_row(fonts, d.target, projects);
          const auto button =
              dialog_button_row(fonts, {"Přesunout sem", "Zrušit"}, d.target.project.has_value());
          // The project is tested again and not left to the button row alone, so a confirmation
          // always comes with a destination.
          out.confirm = d.target.project && button == 0u;
          out.cancel = button == 1u;
          return out;
        } else {
          return name_body(fonts, d.name);
        }
      },
      dialog);
}

void data_panel_dialog_step(App& app, platform::FrameContext& frame) {
  DataPanel& panel = app.files.cloud;
  if (!panel.dialog)
    return;
  // The dialog is taken out of the panel for the frame and handed to apply_dialog_outcome at the
  // end, together with the user's answer.
  PanelDialog dialog = std::move(*panel.dialog);
  // Moving out of an optional leaves it engaged with a moved-from value, so it has to be emptied
  // explicitly.
  panel.dialog.reset();
  // The move dialog lists these projects while its place has none.
  const std::optional<std::vector<ProjectJson>> projects = panel.projects;
  DialogOutcome outcome;
  const std::string title(panel_dialog_title(dialog));
  // The modal runs the body, which replaces the whole outcome; its close flag may therefore be
  // combined and stored only after the call has returned.
  outcome.close = show_dialog_modal(frame.fonts, frame.input, "data", title, 360.0f,
                                    [&] {
                                      outcome = panel_dialog_content(frame.fonts, dialog, projects);
                                      // A frame that carries a picker step does not count as an
                                      // answer, so choosing a folder does not finish the dialog.
                                      return (outcome.confirm || outcome.cancel) && !outcome.event;
                                    }) ||
                  outcome.close;
  // The answer takes effect after this frame was drawn, so another frame is requested to show it.
  if (frame.repaint && (outcome.confirm || outcome.cancel || outcome.close || outcome.event))
    frame.repaint->request_repaint();
  apply_dialog_outcome(app, std::move(dialog), outcome);
}

} // namespace kovra::app
