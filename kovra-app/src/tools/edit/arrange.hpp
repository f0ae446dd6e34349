#pragma once

// Moving and copying bodies: the move tool (a free translation and rotation with six drag
// handles and a transform preview, a turn about an axis, or a move from one point to another),
// and copies of bodies in place: duplicating the selected bodies, and the body clipboard that copies
// bodies of one document and pastes copies of them into the same document. Each copy is one
// move/copy step with zero translation and rotation, named from "Kopie"; afterwards the
// selection holds the new bodies.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app {

class App;

namespace tools::edit {

inline constexpr std::size_t kMoveBodiesSlot = 0;
inline constexpr std::size_t kMoveFromSlot = 1;
inline constexpr std::size_t kMoveToSlot = 2;
inline constexpr std::size_t kMoveAxisSlot = 3;

// The box of the moved bodies: `pivot` is where the evaluation turns them, the centre of the box
// of the picked exact bodies ((0, 0, 0) when only mesh bodies are picked); `half_diagonal` is
// half the diagonal of the box of all picked bodies. None when no picked body has a vertex.
struct MoveBox {
  std::array<float, 3> pivot{};
  float half_diagonal = 0.0f;
};
class MoveTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  // Posun X, Y, Z then Otočení X, Y, Z: handle i drives field i.
  std::array<ui::ValueField, 6> fields{ui::ValueField{"Posun X", "0 mm", doc::Unit::mm},
                                       ui::ValueField{"Posun Y", "0 mm", doc::Unit::mm},
                                       ui::ValueField{"Posun Z", "0 mm", doc::Unit::mm},
                                       ui::ValueField{"Otočení X", "0 deg", doc::Unit::deg},
                                       ui::ValueField{"Otočení Y", "0 deg", doc::Unit::deg},
                                       ui::ValueField{"Otočení Z", "0 deg", doc::Unit::deg}};
  ui::ValueField angle{"Úhel", "90 deg", doc::Unit::deg};
  // The handles' length and the rotation arcs' radius, from the size of the moved bodies.
  mutable float handle_size = 10.0f;
  bool copy = false;
  ui::MoveKindChoice kind = ui::MoveKindChoice::free;
  ui::MoveAxisChoice axis = ui::MoveAxisChoice::z;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  [[nodiscard]] HandleInfo handle_info(std::size_t handle) const override;
  [[nodiscard]] std::optional<PreviewTransform>
  preview_transform(const App& app, std::span<const ToolInput> inputs) const override;
  // For a new step the committed display list. For an edited step that list already shows the
  // stored move, so the stored bodies are taken as they were before the step and the copies it
  // made are left out: the handles, the pivot and the drag preview then start where the
  // evaluation of the edited step starts.
  [[nodiscard]] std::shared_ptr<const std::vector<BodyView>> transform_base(const App& app) const override;

private:
  // The base of an edited step, made once per document result and kept while the committed
  // list stays (every frame of a session asks for it).
  struct BaseCache {
    const void* document = nullptr;
    std::uint64_t generation = 0;
    std::weak_ptr<const std::vector<BodyView>> committed;
    std::shared_ptr<const std::vector<BodyView>> list;
  };
  mutable BaseCache base_cache_;
  // The box of the last asked bodies, kept while the base list and the picks stay: a handle
  // drag asks for it twice a frame.
  struct BoxCache {
    std::weak_ptr<const std::vector<BodyView>> list;
    std::vector<SelectionItem> picks;
    std::optional<MoveBox> box;
  };
  mutable BoxCache box_cache_;
  [[nodiscard]] std::optional<MoveBox> cached_box(const App& app, std::span<const SelectionItem> picks) const;
};

// The box of the picked bodies of the list.
[[nodiscard]] std::optional<MoveBox> move_box(const std::vector<BodyView>& bodies,
                                              std::span<const SelectionItem> picks);

[[nodiscard]] std::unique_ptr<MoveTool> move_tool_new();
// The four slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> move_slots();
void move_command(App& app);
[[nodiscard]] bool move_edit_handler(App& app, std::uint64_t step);
// Scripted runs: the running session's tool becomes a new one moving 50 mm along X, turning
// 30° about Z and copying; the slots stay. Nothing without a session.
void move_tool_with_demo_values(App& app);
// The scripted run `model-presun`: the demo model with the timeline marker after its extrusion
// (the second step), whose block is selected and moved with the demo values.
void move_demo_on_model(App& app);
// Scripted runs: the body selected, the move command run on it and its tool filled with the demo
// values.
void move_demo_body(App& app, doc::BodyId body);

} // namespace tools::edit

// Adds a step copying the bodies in place and selects its bodies; "·: vyberte tělesa" (· the
// label) without bodies. Only on a real document with no sketch open; otherwise nothing happens.
void insert_body_copies(App& app, std::span<const doc::BodyId> bodies, std::string_view label);

// The handlers of duplicate, copy_bodies and paste_bodies.
void duplicate_bodies_command(App& app);
void copy_bodies_command(App& app);
void paste_bodies_command(App& app);

} // namespace kovra::app
