// Tool sessions: starting a tool with the selection handed out to its slots, ending it with or
// without commit, and opening the editor of a timeline step.

#include "kovra-app/src/app/tool.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

std::optional<PickClass> pick_class(std::uint8_t kind) noexcept {
  switch (kind) {
  case kSelectionFace:
    return PickClass::Face;
  case kSelectionEdge:
    return PickClass::Edge;
  case kSelectionVertex:
    return PickClass::Vertex;
  case kSelectionBody:
    return PickClass::Body;
  case kSelectionSketch:
    return PickClass::Sketch;
  case kSelectionConstruction:
  case kSelectionOrigin:
    return PickClass::Construction;
  case kSelectionRegion:
    return PickClass::SketchRegion;
  case kSelectionSketchLine:
    return PickClass::SketchLine;
  default:
    return std::nullopt;
  }
}

ToolInput tool_input(std::string_view label, std::initializer_list<PickClass> accepts, bool multiple) {
  ToolInput in;
  // The slot keeps a view, not a copy, so the text behind the label must outlive the slot; a
  // string literal does.
  in.label = label;
  in.multiple = multiple;
  // The enum value is used directly as the index into the eight accept flags, so a ninth pick
  // class needs a longer array in `ToolInput` first.
  for (PickClass c : accepts)
    in.accepts[static_cast<std::size_t>(c)] = true;
  return in;
}

// A slot that holds only carried references counts as filled: `start_tool` hands it no selection,
// and a chain of single slots skips over it.
bool tool_input_empty(const ToolInput& input) noexcept {
  return input.picks.empty() && input.carried.empty();
}

bool tool_input_accepts(const ToolInput& input, const SelectionItem& item) noexcept {
  const auto c = pick_class(item.kind);
  // The null check must come first: a kind without a pick class has no flag to look up, and every
  // slot refuses it.
  return c && input.accepts[static_cast<std::size_t>(*c)];
}

// The defaults of a tool that does not need an operation.
void Tool::options_ui(ToolPanel&, App&) {}
ToolOutcome Tool::build(std::span<const ToolInput> inputs, const App& app) const {
  return tool_build_nothing(inputs, app);
}
std::vector<ToolHandle> Tool::handles(std::span<const ToolInput>, const App&) const {
  return {};
}
void Tool::set_handle_value(std::size_t, double) {}
void Tool::drag_point(std::size_t, const std::array<float, 3>&) {}
HandleInfo Tool::handle_info(std::size_t) const {
  return {};
}
ValueAnchor Tool::value_anchor(std::span<const ToolInput>) const {
  return {};
}
std::vector<ui::ValueField*> Tool::value_fields() {
  return {};
}
std::vector<ClickPoint> Tool::click_points(const App&) const {
  return {};
}
void Tool::click_point(std::size_t) {}
std::vector<std::size_t> Tool::point_slots() const {
  return {};
}
void Tool::settle_build() {}
void Tool::finish(App&, bool) {}
std::optional<std::pair<std::uint64_t, doc::StepKind>> Tool::preview_step() const {
  return std::nullopt;
}
std::optional<PreviewTransform> Tool::preview_transform(const App&, std::span<const ToolInput>) const {
  return std::nullopt;
}
std::shared_ptr<const std::vector<BodyView>> Tool::transform_base(const App& app) const {
  return app.caches.pick_bodies;
}

ToolOutcome tool_build_nothing(std::span<const ToolInput>, const App&) {
  return ToolNothing{};
}

void start_tool(App& app, std::unique_ptr<Tool> tool, std::vector<ToolInput> inputs) {
  // Runs before the selection is taken below, so the old tool still sees the selection, and
  // whatever its `finish` leaves there goes to the new tool's slots.
  end_tool_session(app, false);

  // Each selected item goes to the first empty slot that takes its class, so one item fills at
  // most one slot; a slot that already holds something (the command filled it) is left alone.
  std::vector<SelectionItem> pool = std::exchange(app.selection, {});
  // With a single face slot followed by a multiple edge slot, a selection of face A, edge E, face
  // B puts A in the first slot and E in the second. B fits nowhere and is dropped with the pool.
  for (ToolInput& slot : inputs) {
    if (!tool_input_empty(slot))
      continue;
    for (auto it = pool.begin(); it != pool.end();) {
      if (!tool_input_accepts(slot, *it)) {
        ++it;
        continue;
      }
      slot.picks.push_back(*it);
      it = pool.erase(it);
      // A single slot stops at its first match. A multiple slot runs on through the pool and takes
      // everything it accepts, leaving nothing of those classes for later slots.
      if (!slot.multiple)
        break;
    }
  }

  // The first slot that can still take a pick becomes active. When every slot is single and
  // filled, or there are no slots, the index stays 0, so it is not proof that a slot exists.
  std::size_t active = 0;
  const auto open =
      std::ranges::find_if(inputs, [](const ToolInput& s) { return tool_input_empty(s) || s.multiple; });
  if (open != inputs.end())
    active = static_cast<std::size_t>(open - inputs.begin());

  static std::uint64_t sessions_started = 0;
  ToolSession session;
  session.tool = std::move(tool);
  // Counting starts at 1, so the default serial 0 never belongs to a session started here.
  session.serial = ++sessions_started;
  session.command = app.running_command ? std::string(*app.running_command) : std::string();
  session.inputs = std::move(inputs);
  session.active = active;
  // A session that the old tool's finish started is dropped without its finish.
  app.tool_session = std::move(session);
}

void end_tool_session(App& app, bool commit) {
  if (!app.tool_session)
    return;
  // The session is moved out before any of the tool's code runs, so a nested call from `build` or
  // `finish` finds no session and returns instead of ending this one twice.
  ToolSession session = std::move(*app.tool_session);
  app.tool_session.reset();

  if (commit)
    session.tool->settle_build();
  ToolOutcome outcome = session.tool->build(session.inputs, app);
  if (commit) {
    if (const auto* error = std::get_if<ToolError>(&outcome)) {
      doc_status_warn(app, fmt::format("{}: {}", session.tool->title(), error->text));
      // Put back before the preview is cleared or `finish` runs, so the user goes on with the same
      // picks, serial and preview.
      app.tool_session = std::move(session);
      return;
    }
  } else if (app.status && app.status->warning) {
    // Cancelling clears a warning, but an ordinary status message stays.
    app.status.reset();
  }

  // The preview always ends before the commit's own edit, so the edit starts from the committed
  // recipe.
  if (doc::Document* d = app.real_document(); d && d->preview_step) {
    doc::doc_set_preview(*d, doc::PreviewClear{});
    refresh_doc_caches_and_fit(app);
  }

  // A Nothing outcome matches neither branch: the commit edits no step, yet `finish` still runs.
  if (commit) {
    if (auto* add = std::get_if<ToolNewStep>(&outcome))
      doc_add_step(app, add->label, std::move(add->kind));
    else if (auto* replace = std::get_if<ToolReplace>(&outcome))
      doc_update_step(app, replace->step, std::move(replace->kind), false);
  }

  session.tool->finish(app, commit);
}

bool tool_inputs_accept_pick(ToolSession& session, std::span<const SelectionItem> picks, bool additive,
                             bool group) {
  auto& inputs = session.inputs;
  const auto takes_any = [&](const ToolInput& slot) {
    return std::ranges::any_of(picks,
                               [&](const SelectionItem& item) { return tool_input_accepts(slot, item); });
  };
  std::size_t target = session.active;
  // The range check guards the indexing, since a tool without slots has active index 0 and no slot
  // there. An empty pick list is taken by no slot and ends in false.
  if (target >= inputs.size() || !takes_any(inputs[target])) {
    const auto it = std::ranges::find_if(inputs, takes_any);
    if (it == inputs.end())
      return false;
    target = static_cast<std::size_t>(it - inputs.begin());
    session.active = target;
  }
  ToolInput& slot = inputs[target];

  std::vector<SelectionItem> kept;
  kept.reserve(picks.size());
  for (const SelectionItem& item : picks)
    if (tool_input_accepts(slot, item))
      kept.push_back(item);

  // The exchange clears the mark even for an additive pick, so only the first pick can replace the
  // command's content, carried references included.
  if (std::exchange(slot.filled_by_command, false) && !additive) {
    slot.picks.clear();
    slot.carried.clear();
  }

  if (!slot.multiple) {
    // `kept` has at least one item here, because the target was chosen for accepting one of the
    // picks.
    slot.picks.assign(1, kept.front());
    // Successive clicks fill a chain of single slots one after the other.
    for (std::size_t i = target + 1; i < inputs.size(); ++i) {
      // Only slots after the target are looked at. If none is empty, the target stays active and
      // the next accepted click replaces its pick.
      if (tool_input_empty(inputs[i])) {
        session.active = i;
        break;
      }
    }
    return true;
  }

  if (group) {
    // Decided for the whole group before anything changes: with A and B in the slot, the group A,
    // B, C adds only C, and the same group again removes all three.
    const bool all_there = std::ranges::all_of(
        kept, [&](const SelectionItem& item) { return selection_contains(slot.picks, item); });
    if (all_there) {
      std::erase_if(slot.picks, [&](const SelectionItem& item) { return selection_contains(kept, item); });
    } else {
      for (const SelectionItem& item : kept)
        if (!selection_contains(slot.picks, item))
          slot.picks.push_back(item);
    }
    return true;
  }

  // Each item is toggled against the slot as it stands by then: with A and B in the slot, picks B
  // and C leave A and C. An item listed twice in one call cancels itself out.
  for (const SelectionItem& item : kept) {
    const auto same =
        std::ranges::find_if(slot.picks, [&](const SelectionItem& s) { return selection_same(s, item); });
    if (same != slot.picks.end())
      slot.picks.erase(same);
    else
      slot.picks.push_back(item);
  }
  return true;
}

} // namespace kovra::app
