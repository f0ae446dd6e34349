#pragma once

// Tools and tool sessions. Every modelling command that needs picks or options runs as a tool: an
// object behind the `Tool` interface, held by the App in at most one `ToolSession` together with
// its input slots and what the live preview last handed to the document. A command makes the
// tool and its slots and calls start_tool; the command panel builds the tool every frame and
// previews its outcome; confirming ends the session with commit, which turns the outcome into a
// new step or a replacement of the step being edited.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::app {

class App;
namespace platform {
struct Fonts;
}
namespace ui {
struct ValueField;
}

// What build gives. Step kinds compare field by field, so an unchanged outcome is found by one
// comparison and is never handed to the document again.
struct ToolNewStep {
  doc::StepKind kind;
  std::string label; // the label new step names are made from ("Vysunutí")
  friend bool operator==(const ToolNewStep&, const ToolNewStep&) = default;
};
struct ToolNothing {
  friend bool operator==(const ToolNothing&, const ToolNothing&) = default;
};
struct ToolReplace {
  std::uint64_t step = 0;
  doc::StepKind kind;
  friend bool operator==(const ToolReplace&, const ToolReplace&) = default;
};
struct ToolError {
  std::string text; // missing picks begin "Vyberte"
  friend bool operator==(const ToolError&, const ToolError&) = default;
};
using ToolOutcome = std::variant<ToolNewStep, ToolNothing, ToolReplace, ToolError>;

// Pick classes of the accept flags, in flag order.
enum class PickClass : std::uint8_t {
  Face,
  Edge,
  Vertex,
  Body,
  Sketch,
  Construction, // origin elements count as construction elements
  SketchRegion,
  SketchLine,
};
// The class of an item's kind; none for the empty item.
[[nodiscard]] std::optional<PickClass> pick_class(std::uint8_t kind) noexcept;

// One input slot of a tool.
struct ToolInput {
  std::vector<SelectionItem> picks;
  // References of an edited step that no longer name a current element; the tool still builds
  // with them.
  std::vector<doc::TopoRef> carried;
  std::array<bool, 8> accepts{}; // by PickClass
  std::string_view label;        // the slot's caption ("Profil")
  bool multiple = false;
  // The command filled the picks; the user's first pick for the slot replaces them.
  bool filled_by_command = false;
  friend bool operator==(const ToolInput&, const ToolInput&) = default;
};

// A slot accepting the given classes.
[[nodiscard]] ToolInput tool_input(std::string_view label, std::initializer_list<PickClass> accepts,
                                   bool multiple);
[[nodiscard]] bool tool_input_empty(const ToolInput& input) noexcept;
[[nodiscard]] bool tool_input_accepts(const ToolInput& input, const SelectionItem& item) noexcept;
// The slot at index i of a tool's inputs; none past the last slot.
[[nodiscard]] inline const ToolInput* tool_input_at(std::span<const ToolInput> inputs,
                                                    std::size_t i) noexcept {
  return i < inputs.size() ? &inputs[i] : nullptr;
}
// The slot at index i, or an empty slot past the last.
[[nodiscard]] inline const ToolInput& tool_input_or_empty(std::span<const ToolInput> inputs, std::size_t i) {
  static const ToolInput empty;
  return i < inputs.size() ? inputs[i] : empty;
}
// The picks of the slot at index i; none past the last slot.
[[nodiscard]] inline std::span<const SelectionItem> tool_input_picks(std::span<const ToolInput> inputs,
                                                                     std::size_t i) noexcept {
  const ToolInput* slot = tool_input_at(inputs, i);
  return slot ? std::span<const SelectionItem>(slot->picks) : std::span<const SelectionItem>();
}

struct ToolHandle {
  double value = 0.0; // mm for distances, degrees for angles
  std::array<float, 3> base{};
  std::array<float, 3> direction{};
  friend bool operator==(const ToolHandle&, const ToolHandle&) = default;
};

struct HandleInfo {
  std::optional<std::string> label;
  std::uint8_t drag_kind = 0; // 0 along the direction, 3 rotation about it, 4 free point drag
  float draw = 0.0f;          // what the view draws the handle with
  bool locked = false;        // the field behind the handle holds no plain number
  // Rotation handles: the direction of angle 0 (perpendicular to the axis) and the radius of the
  // arc the grip sits on.
  std::array<float, 3> reference{};
  float radius = 0.0f;
  friend bool operator==(const HandleInfo&, const HandleInfo&) = default;
};

struct HandleAnchor {
  std::size_t handle = 0;
  friend bool operator==(const HandleAnchor&, const HandleAnchor&) = default;
};
// Where the floating value editor sits: nowhere, at an item, or at a handle's tip.
using ValueAnchor = std::variant<std::monostate, SelectionItem, HandleAnchor>;

struct ClickPoint {
  std::array<float, 3> position{};
  std::uint32_t state = 0;
  friend bool operator==(const ClickPoint&, const ClickPoint&) = default;
};

// Bodies drawn moved by a matrix while a handle is dragged, without a recompute. The matrix is
// four columns of four, applied as M·(x, y, z, 1); its upper-left 3 × 3 part turns the normals.
struct PreviewTransform {
  std::array<float, 16> matrix{};
  std::vector<std::uint64_t> bodies; // BodyView ids
  bool copy = false;                 // the moved bodies are copies; the originals stay
  friend bool operator==(const PreviewTransform&, const PreviewTransform&) = default;
};

// The command id of a tool and the number of its painted icon.
struct ToolId {
  std::string_view command;
  std::uint8_t painted_icon = 0;
};

// What options_ui draws into: the command panel's body, with the interface fonts, and the
// session's input slots (a tool may look at its picks, or drop them, while it draws).
struct ToolPanel {
  const platform::Fonts* fonts = nullptr;
  std::span<ToolInput> inputs;
};

// One running tool. Only title and id must be given; every other operation has the behaviour
// of a tool that does not need it.
class Tool {
public:
  virtual ~Tool() = default;

  // The panel's heading and the prefix of commit errors.
  [[nodiscard]] virtual std::string title() const = 0;
  [[nodiscard]] virtual ToolId id() const = 0;
  virtual void options_ui(ToolPanel& panel, App& app);
  [[nodiscard]] virtual ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const;
  [[nodiscard]] virtual std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                        const App& app) const;
  virtual void set_handle_value(std::size_t handle, double value);
  virtual void drag_point(std::size_t handle, const std::array<float, 3>& point);
  [[nodiscard]] virtual HandleInfo handle_info(std::size_t handle) const;
  [[nodiscard]] virtual ValueAnchor value_anchor(std::span<const ToolInput> inputs) const;
  // The fields the floating value editor edits, in order; they live in the tool.
  [[nodiscard]] virtual std::vector<ui::ValueField*> value_fields();
  [[nodiscard]] virtual std::vector<ClickPoint> click_points(const App& app) const;
  virtual void click_point(std::size_t index);
  [[nodiscard]] virtual std::vector<std::size_t> point_slots() const;
  // Waits for what the tool makes beside the frames, so that the next build answers for the
  // panel's present values; end_tool_session calls it before the build it commits.
  virtual void settle_build();
  // Runs once when the session ends through end_tool_session, after the commit's step edit.
  virtual void finish(App& app, bool commit);
  // An edit of an existing step to preview while build gives Nothing.
  [[nodiscard]] virtual std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const;
  // Asked only while a handle is dragged.
  [[nodiscard]] virtual std::optional<PreviewTransform>
  preview_transform(const App& app, std::span<const ToolInput> inputs) const;
  // The bodies the transform preview moves: by default the committed display list. A tool that
  // edits a step this list already shows applied names the bodies as they were before it, or
  // the preview would show the stored step and the new one on top of each other.
  [[nodiscard]] virtual std::shared_ptr<const std::vector<BodyView>> transform_base(const App& app) const;
};

// The Nothing outcome, for tools that never make a step.
[[nodiscard]] ToolOutcome tool_build_nothing(std::span<const ToolInput> inputs, const App& app);

struct ToolSession {
  std::optional<PreviewTransform> shown_transform;
  std::unique_ptr<Tool> tool;
  // Unique to the session among all started: what is kept for a session (its box's place) is told
  // by this and not by the tool's address, which a tool started after an ended one may take over.
  std::uint64_t serial = 0;
  std::string command;                     // the command running when the session started; empty for none
  std::optional<ToolOutcome> last_outcome; // last handed to the document as preview
  std::optional<ToolOutcome> pending_outcome;
  double pending_since = 0.0; // the layer's clock, seconds
  std::vector<ToolInput> inputs;
  std::size_t active = 0;
  double preview_secs = 0.0; // how long the last preview hand-over took
};

// Starts a session with the tool; a running one ends without commit first. The selection is
// handed out to the empty slots in order and then cleared.
void start_tool(App& app, std::unique_ptr<Tool> tool, std::vector<ToolInput> inputs);
// Ends the running session (nothing when none runs). With commit the outcome becomes a step edit;
// a commit whose outcome is an error warns "·: ·" and leaves the tool open.
void end_tool_session(App& app, bool commit);
// Opens the tool that edits the step at that index of the working recipe.
void edit_step(App& app, std::size_t index);

// Picks made while the session runs (one click, or everything a rectangle caught), in pick
// order. They go to the active slot when it takes any of them, else to the first slot that does,
// which becomes active; a pick no slot takes changes nothing. Only the items the slot takes are
// kept. The first plain pick into a command-filled slot replaces what the command put there, an
// `additive` one keeps it. A single slot holds the first kept item and hands the activity on to
// the next slot still empty; a multiple slot toggles each item in or out, or with `group` (one
// click expanded into related items) takes the whole group out when all of it is there and adds
// the missing ones otherwise. Answers whether a slot took the pick.
bool tool_inputs_accept_pick(ToolSession& session, std::span<const SelectionItem> picks, bool additive,
                             bool group);

} // namespace kovra::app
