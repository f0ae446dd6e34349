#pragma once

// The requests of the panels that may not change the document while they draw (the timeline,
// the model browser and its menus, the bars): each is appended to one of the App's two queues
// and performed after every panel of the frame has been drawn from the same state. Panel
// actions ask for a command, a marker move, a step edit or a visibility change; component
// actions ask for a change of the component tree. Both are tagged unions in a fixed order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kovra-doc/src/describe.hpp"

namespace kovra::app {

// A timeline index counts the active document's steps from 0 in timeline order.
struct RunCommand {
  std::string id;
  friend bool operator==(const RunCommand&, const RunCommand&) = default;
};
struct SetMarker {
  std::size_t index = 0; // the new marker: the number of steps before it
  friend bool operator==(const SetMarker&, const SetMarker&) = default;
};
struct EditStep {
  std::size_t index = 0;
  friend bool operator==(const EditStep&, const EditStep&) = default;
};
struct SetSuppressed {
  std::size_t index = 0;
  bool suppressed = false;
  friend bool operator==(const SetSuppressed&, const SetSuppressed&) = default;
};
struct DeleteStep {
  std::size_t index = 0;
  friend bool operator==(const DeleteStep&, const DeleteStep&) = default;
};
struct RenameStep {
  std::string name;
  std::size_t index = 0;
  friend bool operator==(const RenameStep&, const RenameStep&) = default;
};
struct MoveStep {
  std::size_t index = 0;  // where the step is
  std::size_t target = 0; // where it ends
  friend bool operator==(const MoveStep&, const MoveStep&) = default;
};
struct ToggleBody {
  std::uint64_t body = 0; // packed: step id << 16 | body index (checked_body_id)
  friend bool operator==(const ToggleBody&, const ToggleBody&) = default;
};
struct ToggleStepShown {
  std::uint64_t step = 0; // a sketch's or a construction element's step id
  friend bool operator==(const ToggleStepShown&, const ToggleStepShown&) = default;
};

using PanelAction = std::variant<RunCommand, SetMarker, EditStep, SetSuppressed, DeleteStep, RenameStep,
                                 MoveStep, ToggleBody, ToggleStepShown>;

struct ActivateComponent {
  std::optional<doc::CompId> comp; // none: the document itself
  friend bool operator==(const ActivateComponent&, const ActivateComponent&) = default;
};
struct RenameComponent {
  std::string name;
  doc::CompId comp = 0;
  friend bool operator==(const RenameComponent&, const RenameComponent&) = default;
};
struct DeleteComponent {
  doc::CompId comp = 0;
  friend bool operator==(const DeleteComponent&, const DeleteComponent&) = default;
};
struct ToggleComponentShown {
  doc::CompId comp = 0;
  friend bool operator==(const ToggleComponentShown&, const ToggleComponentShown&) = default;
};
struct MoveBodyToComponent {
  doc::BodyId body;
  std::optional<doc::CompId> comp; // none: the document root
  friend bool operator==(const MoveBodyToComponent&, const MoveBodyToComponent&) = default;
};
struct NewChildComponent {
  std::optional<doc::CompId> parent;
  friend bool operator==(const NewChildComponent&, const NewChildComponent&) = default;
};

using ComponentAction = std::variant<ActivateComponent, RenameComponent, DeleteComponent,
                                     ToggleComponentShown, MoveBodyToComponent, NewChildComponent>;

// The packed form of a body's id, which the view, the selection and ToggleBody carry: none for a
// body whose index does not fit 16 bits or whose step id does not fit the 48 bits left, since
// packing would name another body.
[[nodiscard]] constexpr std::optional<std::uint64_t> checked_body_id(doc::BodyId body) noexcept {
  if (body.index > 0xFFFFu || body.step >= (std::uint64_t{1} << 48))
    return std::nullopt;
  return (body.step << 16) | body.index;
}

// The step the rename dialog renames (a timeline index) and the text it edits; the dialog is
// open while the buffer is present.
struct StepRename {
  std::size_t index = 0;
  std::optional<std::string> buffer;
  friend bool operator==(const StepRename&, const StepRename&) = default;
};

// The component whose name the browser edits in place and the text typed so far; no edit is in
// progress while the buffer is absent.
struct ComponentRename {
  doc::CompId comp = 0;
  std::optional<std::string> buffer;
  friend bool operator==(const ComponentRename&, const ComponentRename&) = default;
};

// Where a marker drag stands across frames: the last marker it queued, and the marker it wants
// while a recompute runs, sent in the first frame without one so the marker ends where the
// pointer was released.
struct MarkerDrag {
  std::optional<std::size_t> last_queued;
  std::optional<std::size_t> wanted;
  friend bool operator==(const MarkerDrag&, const MarkerDrag&) = default;
};

} // namespace kovra::app
