// The workspace's windows: close request, after-save action, the unsaved-changes question and
// the recovery prompt, in the dialog modal.

#include "kovra-app/src/tools/files/prompts.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/move_save_widgets.hpp"
#include "kovra-app/src/tools/files/params.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/release_notes.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/update.hpp"

namespace kovra::app {

namespace {

// A save of the main window's close: at once when nothing is unsaved, else the quit question.
void close_request(App& app, platform::FrameContext& frame) {
  // A close request ends in one of three ways: cancelled because a save dialog is up, cancelled
  // with the quit question raised, or confirmed. Once close_confirmed is set, later frames return
  // here, so a confirmed close is never questioned again.
  Workspace& w = app.files.workspace;
  if (!frame.close || !frame.close->requested() || w.close_confirmed)
    return;
  // A scripted screenshot run ends by itself; its close is not questioned.
  const bool screenshot_pending = app.startup.screenshot && !app.screenshot_done->load();
  // A save may be on its way in the save dialog: the window stays, and nothing is asked over it.
  if (!screenshot_pending && app.files.save_dialog) {
    frame.close->cancel();
    return;
  }
  // The quit question replaces whatever prompt state was there, including a question about a
  // single tab. The close itself is cancelled, so the window closes later only through the answer
  // handled in unsaved_prompt.
  if (!screenshot_pending && any_tab_unsaved(app)) {
    frame.close->cancel();
    w.close_prompt_state = QuitPrompt{};
    return;
  }
  w.close_confirmed = true;
  frame.close->confirm();
}

// Carries out what was to follow a save, at most once: the exchange empties the slot before
// acting, so the next frame does not repeat it, and a follow-up stored during the action is not
// wiped.
void after_save_action(App& app) {
  Workspace& w = app.files.workspace;
  const auto after = std::exchange(w.after_save, std::nullopt);
  if (!after)
    return;
  if (after->kind == 1) {
    // The tab is looked up by its id, since its index may have shifted when other tabs closed. A
    // tab that is already gone ends the action quietly.
    const auto it = std::ranges::find(
        w.tab_infos, after->tab, [](const TabInfo& t) { return std::optional<std::uint64_t>(t.tab_id); });
    if (it == w.tab_infos.end())
      return;
    const auto index = static_cast<std::size_t>(it - w.tab_infos.begin());
    // Only a tab with nothing unsaved is removed, so changes that did not reach the file keep
    // their tab open.
    if (!tab_unsaved(app, index))
      remove_tab(app, index);
  } else if (after->kind == 2) {
    save_all_and_quit(app);
  }
}

// Asks either about quitting or about closing the active tab, depending on the prompt state, and
// acts in the frame the answer arrives. Until then the state stays set and the modal is drawn
// again each frame.
void unsaved_prompt(App& app, platform::FrameContext& frame) {
  Workspace& w = app.files.workspace;
  if (std::holds_alternative<NoPrompt>(w.close_prompt_state))
    return;
  // The kind of question and its text are both taken from the prompt state, so they must be read
  // before the state is reset below.
  const bool quit = std::holds_alternative<QuitPrompt>(w.close_prompt_state);
  const std::string message = close_prompt_message(app);
  std::optional<std::size_t> button;
  const bool closed =
      show_dialog_modal(frame.fonts, frame.input, "close_prompt", "Neuložené změny", 400.0f, [&] {
        save_dialog_heading(frame.fonts, message);
        button = dialog_button_row(frame.fonts, {"Uložit", "Neukládat", "Zrušit"}, true);
        return button.has_value();
      });
  // A button gives its index (0 save, 1 do not save, 2 cancel). Escape, the x or a press outside
  // gives closed without a button, which is treated like cancel further down.
  if (!button && !closed)
    return;
  if (frame.repaint)
    frame.repaint->request_repaint();
  // The state is reset before the answer is carried out. Left set, it would make the next frame
  // open the same modal again.
  w.close_prompt_state = NoPrompt{};
  if (!button || *button == 2)
    return;
  if (quit) {
    if (*button == 0) {
      save_all_and_quit(app);
    } else {
      // close_confirmed has to accompany close_window: without it, a close request arriving
      // afterwards would find the same unsaved tabs and ask once more. workspace_ui performs the
      // close at the end of this frame.
      w.close_confirmed = true;
      release_session(w);
      w.close_window = true;
    }
    return;
  }
  if (*button == 1) {
    remove_tab(app, w.active_tab);
    return;
  }
  // A document without a path goes to the save dialog and its tab stays for now. With a path it is
  // saved at once, and the tab goes only if that save reports success.
  if (!app.document_path)
    save_dialog_open(app, 1, 2, false);
  else if (save_active_document_to(app, *app.document_path))
    remove_tab(app, w.active_tab);
}

// Waits while an unsaved-changes question is up, so the two modals are never drawn together. The
// entries themselves are the flag: the prompt shows as long as the list is not empty.
void recovery_answer(App& app, platform::FrameContext& frame) {
  Workspace& w = app.files.workspace;
  if (!std::holds_alternative<NoPrompt>(w.close_prompt_state) || w.recovery_entries.empty())
    return;
  std::optional<RecoveryAnswer> answer;
  (void)show_dialog_modal(
      frame.fonts, frame.input, "recovery_prompt", "Obnovení dokumentů", 420.0f,
      [&] {
        recovery_prompt_ui(frame.fonts, w.recovery_entries, answer);
        // Only a real answer closes this modal. It is opened as not dismissible and the returned
        // close wish is dropped, so Escape or a press outside leaves the prompt standing.
        return answer.has_value();
      },
      false);
  if (!answer)
    return;
  if (frame.repaint)
    frame.repaint->request_repaint();
  // Emptying the list takes the prompt down and also clears its part of workspace_question_up; the
  // local copy then feeds the discard or the restore.
  std::vector<RecoveryEntry> entries = std::exchange(w.recovery_entries, {});
  if (*answer == RecoveryAnswer::Discard)
    discard_recovery_files(entries);
  else
    restore_recovery_entries(app, std::move(entries));
}

// The update prompt, shown while its flag is up and a downloaded update waits. The replies of
// the update download are the cloud panel's to collect; the prompt shows whatever record is
// there.
void update_prompt(App& app, platform::FrameContext& frame) {
  auto& web = app.files.web;
  if (!web.prompt_open || !web.ready)
    return;
  const bool unsaved = any_tab_unsaved(app);
  std::optional<bool> choice;
  bool closed = false;
  const std::string name = "##dlg_update_prompt";
  ImGui::PushID("dlg");
  if (!ImGui::IsPopupOpen(name.c_str()))
    ImGui::OpenPopup(name.c_str());
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The width is fixed and a height of 0 leaves that axis to the automatic fit. With 40 of padding
  // on both sides, 400 leaves 320 for the content, which is kWidth in update_prompt_ui; change
  // them together.
  ImGui::SetNextWindowSize(ImVec2(400.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ui::colour_vec(ui::kBackdropBottom));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::colour_vec(ui::kSecondaryBorder));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(40.0f, 0.0f));
  if (ImGui::BeginPopupModal(name.c_str(), nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    update_prompt_ui(frame.fonts, services::kovra_version(), web.ready->version, web.ready->notes, unsaved,
                     choice);
    ImGui::PopStyleVar();
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize(), mouse = ImGui::GetIO().MousePos;
    // The window's edge counts as inside: with x from 100 and a width of 400, a press at 500 stays
    // and one at 501 closes. Escape is consumed only if the press test has failed.
    closed = (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
              (mouse.x < at.x || mouse.y < at.y || mouse.x > at.x + size.x || mouse.y > at.y + size.y)) ||
             (frame.input && frame.input->consume_key(platform::Key::Escape));
    if (choice || closed)
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // The pops stand outside the if because the pushes were made before BeginPopupModal and must be
  // undone even when it returns false; EndPopup belongs only to the true case.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  if ((choice || closed) && frame.repaint)
    frame.repaint->request_repaint();
  // An empty optional equals neither true nor false, so a frame without a click passes both this
  // test and the choice == false test below.
  if (choice == true) {
    install_update_action(app);
    return;
  }
  // "Později", or the modal closed without a choice: away for the rest of the run.
  if (choice == false || closed)
    web.prompt_open = false;
}

} // namespace

// Draws the content of the update prompt and writes choice only on a click; otherwise the caller's
// value is left alone.
void update_prompt_ui(const platform::Fonts* fonts, std::string_view running_version,
                      std::string_view new_version, std::string_view notes, bool any_unsaved,
                      std::optional<bool>& choice) {
  constexpr float kWidth = 320.0f;
  ImGui::BeginGroup();
  // The empty items set the vertical spacing, as the caller's window padding is 0 above and below,
  // and they hold the group at its full width.
  ImGui::Dummy(ImVec2(kWidth, 8.0f));
  {
    ui::FontScope font(fonts, 19.0f, true);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kTextColour));
    ImGui::TextUnformatted("Nová verze je připravená");
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(kWidth, 6.0f));
  arrow_change_label(fonts, running_version, new_version);
  ImGui::Dummy(ImVec2(kWidth, 12.0f));
  if (!text_is_blank(notes)) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::colour_vec(ui::opaque(255, 255, 255)));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::colour_vec(ui::kSecondaryBorder));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 10.0f));
    // The frame's padding of 14 and 10 leaves 320 - 28 = 292 by 200 - 20 = 180, exactly the size
    // of the child that release_notes_view opens inside it.
    ImGui::BeginChild("##update_notes_frame", ImVec2(kWidth, 200.0f), true,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    release_notes_view(fonts, notes);
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::Dummy(ImVec2(kWidth, 12.0f));
  }
  {
    ui::FontScope font(fonts, 12.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kGreyText));
    // The wrap position is counted from the window's left edge, not from the cursor, so the
    // cursor's x has to be added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth);
    ImGui::TextUnformatted(any_unsaved ? "Máte neuložené změny. Před restartem je uložte."
                                       : "Když zvolíte Později, nainstaluje se při příštím spuštění.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(kWidth, 10.0f));
  if (ui::primary_button(fonts, "Restartovat a aktualizovat", !any_unsaved).clicked)
    choice = true;
  ImGui::Dummy(ImVec2(kWidth, 4.0f));
  if (ui::secondary_button(fonts, "Později").clicked)
    choice = false;
  ImGui::Dummy(ImVec2(kWidth, 18.0f));
  ImGui::EndGroup();
}

// Paints a rounded label with the old text in grey and the new one in the accent colour. The font
// scope comes first because the text sizes measured below depend on the current font.
void arrow_change_label(const platform::Fonts* fonts, std::string_view old_text, std::string_view new_text) {
  ui::FontScope font(fonts, 14.0f);
  const std::string old_part = std::string(old_text) + "  ->  ";
  const std::string new_part(new_text);
  const ImVec2 a = ImGui::CalcTextSize(old_part.c_str()), b = ImGui::CalcTextSize(new_part.c_str());
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Padding is 12 at the sides and 4 above and below: texts 80 and 40 wide and 14 high give a box
  // of 144 by 22.
  const ImVec2 end(start.x + 12.0f + a.x + b.x + 12.0f, start.y + 4.0f + std::max(a.y, b.y) + 4.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(start, end, ui::opaque(230, 239, 250), 12.0f);
  dl.AddText(ImVec2(start.x + 12.0f, start.y + 4.0f), ui::kGreyText, old_part.c_str());
  dl.AddText(ImVec2(start.x + 12.0f + a.x, start.y + 4.0f), ui::kAccent, new_part.c_str());
  // Drawing through the draw list does not move the layout cursor, so an empty item of the same
  // size reserves the space; otherwise the next widget would land on the label.
  ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

void release_notes_view(const platform::Fonts* fonts, std::string_view notes) {
  ImGui::BeginChild("##release_notes", ImVec2(292.0f, 180.0f), false);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 292.0f);
  ui::release_notes_ui(fonts, notes);
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

void stage_demo_update(App& app) {
  auto& web = app.files.web;
  // 231 bytes: a level-1 heading the view leaves out, what is new, what is mended, and a line
  // about signing in again.
  static constexpr std::string_view kNotes = "# Kovra 0.4.2\n"
                                             "## Nové\n"
                                             "- **Datový panel** vlevo s projekty a soubory v cloudu\n"
                                             "- **Vzhled** na klávese A pro barvu a povrch těles a ploch\n"
                                             "## Opravy\n"
                                             "- Kvádr a válec odmítnou nulový rozměr.\n"
                                             "Po aktualizaci se znovu přihlaste.\n";
  // Both the record and the flag are needed, as update_prompt returns early if either is missing.
  web.ready = services::ReadyUpdate{"0.4.2", std::string(kNotes), 0};
  web.prompt_open = true;
}

namespace {

// A modal fits itself to its content over its first frames, and in the first one it is far from
// its size (a tall box at the top of the window). Until it has been shown it is left out of the
// picture while its size differs from the frame before, so the first frame that shows it shows it
// as it stays; later changes of its content resize it in view.
void hide_until_measured() {
  // Works on the window being built, so it must be called between its begin and end. For example,
  // sizes 30x600, 400x180, 400x180 in successive frames hide the first two and show the third.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiStorage& memory = window->StateStorage;
  const ImGuiID w = ImGui::GetID("##measured_w"), h = ImGui::GetID("##measured_h");
  const ImGuiID shown = ImGui::GetID("##measured_shown");
  const bool appearing = ImGui::IsWindowAppearing();
  // The default of -1 matches no real size, and an appearing window never counts as settled, even
  // if the sizes remembered from its last showing happen to agree.
  const bool same = !appearing && memory.GetFloat(w, -1.0f) == window->Size.x &&
                    memory.GetFloat(h, -1.0f) == window->Size.y;
  // The sizes are stored after the comparison; stored earlier, they would always equal the current
  // ones and the first frame would show.
  memory.SetFloat(w, window->Size.x);
  memory.SetFloat(h, window->Size.y);
  if (appearing)
    memory.SetBool(shown, false);
  if (memory.GetBool(shown, false))
    return;
  if (same)
    memory.SetBool(shown, true);
  else
    window->Hidden = true;
}

} // namespace

// Draws one frame of a centred modal and returns whether the user asked to close it, even when
// dismissible is false. That contents finished is not returned, so callers keep their answer in a
// captured variable.
bool show_dialog_modal(const platform::Fonts* fonts, platform::InputFrame* input, std::string_view id,
                       std::string_view title, float content_width, const std::function<bool()>& contents,
                       bool dismissible) {
  const std::string name = fmt::format("##dlg_{}", id);
  ImGui::PushID("dlg");
  // Calling this function is what keeps the modal open: if the popup is closed, it is opened
  // again. A caller must therefore stop calling once it has its answer.
  if (!ImGui::IsPopupOpen(name.c_str()))
    ImGui::OpenPopup(name.c_str());
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, ui::colour_vec(ui::kBackdropBottom));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::colour_vec(ui::kSecondaryBorder));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22.0f, 18.0f));
  bool closed = false;
  if (ImGui::BeginPopupModal(name.c_str(), nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    const float left = ImGui::GetCursorPosX();
    {
      ui::FontScope font(fonts, 17.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kTextColour));
      const std::string text(title);
      ImGui::TextUnformatted(text.c_str());
      ImGui::PopStyleColor();
    }
    // Puts the x at the right end of the title line: with left at 22 and a content width of 400 it
    // starts at 406, 16 short of the content's right edge.
    ImGui::SameLine(left + content_width - 16.0f);
    bool x_clicked = false;
    ui::close_x_button(fonts, x_clicked);
    // This item also sets the modal's width, since the window fits itself to its content: 400 plus
    // 22 of padding on each side makes 444.
    ImGui::Dummy(ImVec2(content_width, 6.0f));
    ImGui::PushTextWrapPos(left + content_width);
    const bool done = contents();
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
    // A press outside the modal's own rectangle asks it to close.
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize(), mouse = ImGui::GetIO().MousePos;
    const bool outside =
        ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        (mouse.x < at.x || mouse.y < at.y || mouse.x > at.x + size.x || mouse.y > at.y + size.y);
    // Escape is consumed even in a modal that cannot be dismissed, and regardless of the mouse;
    // input may be null, and then only the mouse can ask to close.
    const bool escape = input && input->consume_key(platform::Key::Escape);
    closed = x_clicked || outside || escape;
    if (done || (closed && dismissible))
      ImGui::CloseCurrentPopup();
    hide_until_measured();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  return closed;
}

// Needs the prompt state still set: QuitPrompt lists the unsaved documents of all tabs, joined as
// "A, B", and any other state names the active tab's document.
std::string close_prompt_message(const App& app) {
  const Workspace& w = app.files.workspace;
  if (std::holds_alternative<QuitPrompt>(w.close_prompt_state)) {
    std::string names;
    for (const std::string& n : tab_names(app, unsaved_tab_indices(app, 0, tab_count(app))))
      names += (names.empty() ? "" : ", ") + n;
    return fmt::format("Neuložené změny v dokumentech: {}. Uložit před ukončením?", names);
  }
  return fmt::format("Uložit změny v dokumentu \"{}\"?", tab_document_name(app, w.active_tab));
}

// Mirrors the conditions under which the prompts above are drawn, plus the open save dialog; a new
// prompt has to be added here too.
bool workspace_question_up(const App& app) {
  const Workspace& w = app.files.workspace;
  return !std::holds_alternative<NoPrompt>(w.close_prompt_state) || !w.recovery_entries.empty() ||
         (app.files.web.prompt_open && app.files.web.ready) || app.files.save_dialog.has_value();
}

void workspace_ui(App& app, platform::FrameContext& frame) {
  Workspace& w = app.files.workspace;
  sync_saved_state(app);
  autosave(app);
  // An idle window paints no frames: the next autosave gets one of its own.
  if (w.session_dir && w.session_lock && frame.repaint) {
    // The wait never drops below one second, so an overdue autosave does not cause constant
    // repainting: with an interval of 60 s, 45 s elapsed gives 15, while 70 s gives -10 and thus
    // 1.
    const auto left =
        std::chrono::duration<double>(kAutosaveInterval - (w.clock() - w.last_autosave)).count();
    frame.repaint->request_repaint_after(std::max(1.0, left));
  }
  // The close request comes before the prompts so that a quit question it raises is drawn in the
  // same frame.
  close_request(app, frame);
  // close_confirmed stays set, so the session is released on each further frame, and possibly
  // again below; release_session has to bear repeated calls.
  if (w.close_confirmed)
    release_session(w);
  after_save_action(app);
  unsaved_prompt(app, frame);
  recovery_answer(app, frame);
  update_prompt(app, frame);
  params_window_ui(app, frame.fonts);
  doc_settings_window_ui(app, frame.fonts);
  poll_web_replies(app, frame);
  data_panel_ui(app, frame);
  save_dialog_ui(app, frame);
  // The close waits until all windows of the frame are drawn, as the flag may be set in the middle
  // of them. It is lowered first, so one decision closes the window once.
  if (w.close_window) {
    w.close_window = false;
    release_session(w);
    frame.close_window();
  }
}

} // namespace kovra::app
