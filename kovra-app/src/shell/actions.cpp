/*
 * Turns queued requests into changes of the document and the view. Shortcuts and the quick box put
 * command ids on `app.panel_actions`; `perform_actions` takes that list and runs each entry, while
 * `drop_panel_actions` empties it with a status message. Requests on components have a list of
 * their own, `app.component_actions`. Edits work on either the demo document or a real one, and
 * steps and components can be changed only in a real one. Document edits refresh the caches
 * afterwards, and refusals of step and component edits go to the status line.
 */
#include "kovra-app/src/shell/actions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/keyboard_focus.hpp"
#include "kovra-app/src/tools/files/components.hpp"
#include "kovra-app/src/tools/files/sketch_routing.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/ui/bars.hpp"
#include "kovra-app/src/ui/command_palette.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/overloaded.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// How far the pointer may have moved (points) for a step double-clicked while the document was
// busy to still open when the document is ready.
constexpr float kPendingEditSlack = 4.0f;

using platform::Key;
using platform::Modifiers;
using platform::Shortcut;

std::uint64_t current_marker(App& app) {
  if (const MockDocument* mock = app.mock_document())
    return mock->marker;
  if (const doc::Document* d = app.real_document())
    return d->recipe.marker;
  return 0;
}

// The tool session ends before the marker is compared, so even a request for the marker's present
// place closes the running tool. In the demo document the index is clamped: 9 with 5 features
// becomes 5. A real document gets the index as it came.
void set_marker(App& app, std::size_t index) {
  end_tool_session(app, false);
  if (index == current_marker(app))
    return;
  if (MockDocument* mock = app.mock_document())
    mock->marker = std::min<std::uint64_t>(index, mock->features.size());
  else if (doc::Document* d = app.real_document())
    doc::doc_set_marker(*d, index);
  refresh_doc_caches_and_fit(app);
}

// A step edit by timeline index: refused by the demo document, nothing for an index past the end
// (the document changed since the row was drawn), and the document's refusal on the status line.
template <class Edit> void edit_step_at(App& app, std::size_t index, Edit edit) {
  // Comes before any check, so a refused edit ends the tool session too.
  end_tool_session(app, false);
  doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, kMockStepsFixed);
    return;
  }
  if (index >= d->recipe.steps.size())
    return;
  // The index is turned into the step's id here, and the edit works by id alone. The refresh below
  // runs after a refusal as well, and the refusal is written to the status line after it.
  const std::expected<void, doc::DocError> done = edit(*d, d->recipe.steps[index].id);
  refresh_doc_caches_and_fit(app);
  if (!done)
    doc_status_warn(app, doc::doc_step_label(done.error()));
}

// True for the body itself and for its faces, edges and vertices, which carry the body's packed
// id. The kind has to be tested too, since an item of another kind may hold the same number.
bool names_body(const SelectionItem& item, std::uint64_t packed) {
  return (item.kind == kSelectionFace || item.kind == kSelectionEdge || item.kind == kSelectionVertex ||
          item.kind == kSelectionBody) &&
         item.id == packed;
}

// A real document stores the visibility itself, and the present state is read from the caches: a
// listed body with `visible` 1 gives `hide` true and is set to not visible. Otherwise
// `view_hidden` holds the ids of the hidden bodies, so being in the list means hidden.
void toggle_body(App& app, std::uint64_t packed) {
  if (doc::Document* d = app.real_document()) {
    const auto& list = *app.caches.bodies;
    const auto it = std::ranges::find(list, packed, &BodyView::id);
    // A body the caches do not list is hidden, as if it had been shown.
    const bool hide = it == list.end() || it->visible != 0;
    doc::doc_set_body_visible(*d, unpack_body_id(packed), !hide);
  } else if (const auto it = std::ranges::find(app.view_hidden, packed); it != app.view_hidden.end()) {
    app.view_hidden.erase(it);
  } else {
    app.view_hidden.push_back(packed);
  }
  // Done on showing as well as on hiding; hiding must not leave parts of an unseen body selected.
  std::erase_if(app.selection, [&](const SelectionItem& item) { return names_body(item, packed); });
  refresh_doc_caches_and_fit(app);
}

// Takes the action by non-const reference because renaming moves the name out of it, so an action
// can be performed only once.
void perform(App& app, PanelAction& action) {
  std::visit(core::Overloaded{
                 [&](RunCommand& a) { run_command(app, a.id); },
                 [&](SetMarker& a) { set_marker(app, a.index); },
                 [&](EditStep& a) { edit_step(app, a.index); },
                 [&](SetSuppressed& a) {
                   edit_step_at(app, a.index, [&](doc::Document& d, doc::StepId id) {
                     return doc::doc_set_step_suppressed(d, id, a.suppressed);
                   });
                 },
                 [&](DeleteStep& a) {
                   edit_step_at(app, a.index,
                                [](doc::Document& d, doc::StepId id) -> std::expected<void, doc::DocError> {
                                  // Whatever a successful deletion returns is dropped, because
                                  // `edit_step_at` takes only success or a `DocError`.
                                  if (auto deleted = doc::doc_delete_step(d, id); !deleted)
                                    return std::unexpected(std::move(deleted.error()));
                                  return {};
                                });
                 },
                 [&](RenameStep& a) {
                   edit_step_at(app, a.index, [&](doc::Document& d, doc::StepId id) {
                     return doc::doc_rename_step(d, id, std::move(a.name));
                   });
                 },
                 [&](MoveStep& a) {
                   edit_step_at(app, a.index, [&](doc::Document& d, doc::StepId id) {
                     return doc::move_step(d, id, a.target);
                   });
                 },
                 [&](ToggleBody& a) { toggle_body(app, a.body); },
                 [&](ToggleStepShown& a) {
                   // `erase` returns how many entries it removed: 0 means the step was not hidden,
                   // so it is inserted; 1 means it was hidden and is now shown.
                   if (!app.hidden_overlays.erase(a.step))
                     app.hidden_overlays.insert(a.step);
                   refresh_doc_caches_and_fit(app);
                 },
             },
             action);
}

void queue_command(App& app, std::string_view id) {
  app.panel_actions.emplace_back(RunCommand{std::string(id)});
}

void start_new_component(App& app, std::optional<doc::CompId> parent) {
  start_new_component_tool(app, parent);
}

// One component request on a real document; the document's refusal text on failure.
std::expected<void, doc::DocError> perform_component(App& app, doc::Document& d, ComponentAction& action) {
  return std::visit(
      core::Overloaded{
          [&](ActivateComponent& a) { return doc::doc_set_active_component(d, a.comp); },
          [&](RenameComponent& a) { return doc::doc_rename_component(d, a.comp, a.name); },
          [&](DeleteComponent& a) { return doc::doc_delete_component(d, a.comp); },
          [&](ToggleComponentShown& a) -> std::expected<void, doc::DocError> {
            // Checked here because the visibility call below has no result that is looked at;
            // without this a missing component would count as success.
            if (!doc::doc_find_component(d, a.comp))
              return std::unexpected(doc::DocError::message("Komponenta neexistuje"));
            doc::doc_set_component_visible(d, a.comp, !doc::doc_component_visible(d, a.comp));
            return {};
          },
          [&](MoveBodyToComponent& a) { return doc::doc_set_body_component(d, a.body, a.comp); },
          [&](NewChildComponent& a) -> std::expected<void, doc::DocError> {
            // Success here means only that the tool was started.
            start_new_component(app, a.parent);
            return {};
          },
      },
      action);
}

} // namespace

void perform_actions(App& app) {
  // The list is emptied before anything runs, so an action queued by one of these actions waits
  // for the next call instead of growing the vector being walked.
  std::vector<PanelAction> actions = std::exchange(app.panel_actions, {});
  // A marker that a drag wanted while the recompute ran is the oldest request.
  if (const auto wanted = std::exchange(app.marker_drag.wanted, std::nullopt)) {
    actions.insert(actions.begin(), SetMarker{*wanted});
    app.marker_drag.last_queued = *wanted;
  }
  // The editor of a step double-clicked while the document was busy, when the pointer still
  // rests where the user left it.
  if (const auto edit = std::exchange(app.pending_edit, std::nullopt)) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    // Each axis is tested by itself: a pointer 3 points right and 4 down still opens the editor,
    // one 5 points right does not. The pending edit is already cleared, so it gets no second try.
    if (std::abs(at.x - edit->x) <= kPendingEditSlack && std::abs(at.y - edit->y) <= kPendingEditSlack)
      actions.insert(actions.begin(), EditStep{edit->index});
  }
  for (PanelAction& action : actions) {
    // A sketch session gets each action first; `perform` sees only those it does not take.
    if (sketch_session_command(app, action))
      continue;
    perform(app, action);
  }
}

void drop_panel_actions(App& app) {
  // Without this the wait message would be shown even when nothing was asked for.
  if (app.panel_actions.empty())
    return;
  // A double click on a step is kept: its editor opens once the document is ready.
  for (const PanelAction& action : app.panel_actions)
    if (const auto* edit = std::get_if<EditStep>(&action)) {
      const ImVec2 at = ImGui::GetIO().MousePos;
      // The pointer is recorded as it is now, for the slack test in `perform_actions`. With
      // several double clicks in the list the last one wins.
      app.pending_edit = App::PendingEdit{edit->index, at.x, at.y};
    }
  app.panel_actions.clear();
  doc_status_warn_str(app, kWaitForRecompute);
}

void perform_component_actions(App& app) {
  std::vector<ComponentAction> actions = std::exchange(app.component_actions, {});
  for (ComponentAction& action : actions) {
    // Looked up again for each action, so no pointer is kept across the changes made by the one
    // before.
    doc::Document* d = app.real_document();
    if (!d) {
      // Only a new component may start without a real document; its tool tells the demo apart.
      if (auto* add = std::get_if<NewChildComponent>(&action))
        start_new_component(app, add->parent);
      continue;
    }
    const std::expected<void, doc::DocError> done = perform_component(app, *d, action);
    if (!done) {
      doc_status_warn(app, fmt::format("Komponenta: {}", doc::doc_step_label(done.error())));
      // A refusal skips only this request; the later ones still run.
      continue;
    }
    app.caches.scene_dirty = true;
    refresh_doc_caches_and_fit(app);
  }
}

void keyboard_shortcuts(App& app, platform::FrameContext& frame) {
  if (!frame.input || platform::text_field_has_keyboard())
    return;
  platform::InputFrame& input = *frame.input;
  // Before the registry: the undo shortcut Ctrl+Z would also take a press with Shift held.
  if (input.consume_shortcut(Shortcut{Modifiers{false, false, true, false, true}, Key::Z}))
    queue_command(app, "redo");
  // Both clipboard flags are read before the registry is walked, and used after it.
  const bool copy = input.copy;
  const bool paste = input.paste.has_value();
  // Plain S returns at once, so no registry shortcut or clipboard event is handled in the same
  // frame. A redo queued above stays queued.
  if (input.consume_shortcut(Shortcut{Modifiers{}, Key::S})) {
    open_quick_box(app, frame);
    return;
  }
  std::vector<std::string_view> queued;
  for (const CommandEntry& e : app.commands->commands) {
    if (e.shortcut && input.consume_shortcut(*e.shortcut)) {
      queue_command(app, e.id);
      queued.push_back(e.id);
    }
  }
  // The window reports Ctrl+C and Ctrl+V as clipboard events as well as key presses; a command
  // that owns the key as its shortcut has run already.
  if (copy && std::ranges::find(queued, "copy_bodies") == queued.end())
    queue_command(app, "copy_bodies");
  // If `paste_bodies` has Ctrl+V as its shortcut, one press arrives both ways; without the look
  // into `queued` it would paste twice.
  if (paste && std::ranges::find(queued, "paste_bodies") == queued.end())
    queue_command(app, "paste_bodies");
}

void open_quick_box(App& app, platform::FrameContext& frame) {
  ui::QuickBox box;
  if (frame.input && frame.input->pointer.inside) {
    box.x = frame.input->pointer.x;
    box.y = frame.input->pointer.y;
  } else {
    // With the pointer outside the window the box goes to the middle of the viewport, or of the
    // central panel while the viewport has no area. A viewport from 200 to 1000 across and 100 to
    // 700 down gives 600, 400.
    ViewportRect v = app.viewport;
    if (v.max_x <= v.min_x || v.max_y <= v.min_y) {
      const PanelRect& c = app.layout.central;
      v = ViewportRect{c.x, c.y, c.x + c.w, c.y + c.h};
    }
    box.x = (v.min_x + v.max_x) * 0.5f;
    box.y = (v.min_y + v.max_y) * 0.5f;
  }
  // Replaces a box that is already open, so its query starts anew.
  app.quick_box = std::move(box);
}

void quick_box_frame(App& app, platform::FrameContext& frame) {
  if (!app.quick_box)
    return;
  const bool sketch = ui::sketch_mode(app);
  const CommandRegistry& registry = *app.commands;
  const std::vector<std::string>& recent_ids = app.user_settings.recent_cmds;

  // One row per registry command in the same order, because the search returns row indices that
  // are used on `registry.commands` below.
  std::vector<core::QuickCommand> rows;
  rows.reserve(registry.commands.size());
  for (const CommandEntry& e : registry.commands)
    rows.push_back({e.id, e.label, static_cast<std::uint8_t>(e.toolbar_group)});
  std::vector<std::string_view> matches;
  for (std::size_t i : core::quick_search_top10(rows, recent_ids, sketch, app.quick_box->query))
    matches.push_back(registry.commands[i].id);

  std::vector<const CommandEntry*> recent;
  for (const std::string& id : recent_ids) {
    const CommandEntry* e = registry.find(id);
    // Recent ids come from the user settings and may name a command the registry does not have.
    if (!e)
      continue;
    const auto category = static_cast<std::uint8_t>(e->toolbar_group);
    // Sketch mode lists groups from 9 up, other modes groups up to 7; a recent command of group 8
    // appears in neither.
    if (sketch ? category >= 9 : category <= 7)
      recent.push_back(e);
  }

  ImGui::SetNextWindowPos(ImVec2(app.quick_box->x, app.quick_box->y), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::opaque(250, 250, 251));
  ImGui::Begin("quick_box", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings);
  const ui::PaletteOutcome out =
      ui::command_palette(frame.fonts, *app.quick_box, recent, matches, registry, frame.input);
  // Position and size must be read before `End`, while the box is still ImGui's current window.
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ImGui::End();
  ImGui::PopStyleColor();

  // A choice is only queued, and it returns before the click test, so a click that chooses is not
  // judged again.
  if (out.chosen) {
    app.quick_box.reset();
    queue_command(app, *out.chosen);
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) ||
                       ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                       ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
  // The right and bottom edges count as outside: a box at x 100 and 300 wide covers 100 up to, but
  // not including, 400.
  const bool inside = io.MousePos.x >= min.x && io.MousePos.y >= min.y && io.MousePos.x < min.x + size.x &&
                      io.MousePos.y < min.y + size.y;
  if (out.close || (pressed && !inside))
    app.quick_box.reset();
}

bool command_is_active(const App& app, std::string_view id) {
  if (app.tool_session && app.tool_session->command == id)
    return true;
  if (id == "section_analysis" && app.section.enabled)
    return true;
  return tools::sketch::sketch_command_is_active(app, id);
}

} // namespace kovra::app
