#pragma once

// The primitive tool: a box, cylinder, sphere or torus placed on the XY plane, on a picked face
// (optionally at the exact point the face was clicked) or on a plane fixed at start, moved within
// that plane and along its normal by three position fields, and combined with target bodies. The
// box and the cylinder start from the shape drawn in a temporary sketch; sphere and torus start
// directly. The tool only builds the `primitive` step; the evaluation places the solid.
//
// The handles are plain functions of the tool state and a plane frame, so that their geometry
// can be checked without a window: `primitive_handles` gives them, `set_handle_value` writes a
// dragged value back into the fields.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the commands and the edit handler make them.
inline constexpr std::size_t kPrimPlaneSlot = 0;
inline constexpr std::size_t kPrimTargetSlot = 1;

enum class PrimKind : std::uint8_t { box = 0, cylinder = 1, sphere = 2, torus = 3 };

// A plane reference with its frame in model space; y is normal × x_dir.
struct PlaneChoice {
  doc::PlaneRef plane;
  std::array<double, 3> origin{};
  std::array<double, 3> normal{0, 0, 1};
  std::array<double, 3> x_dir{1, 0, 0};
  friend bool operator==(const PlaneChoice&, const PlaneChoice&) = default;
};

// The face pick whose click point is held, and that point in the face frame (mm from the face
// centre along its x and y directions, rounded to 0.01).
struct PrimClick {
  SelectionItem pick;
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const PrimClick&, const PrimClick&) = default;
};

// Origin, normal, x direction of the plane the handles stand on.
struct HandleFrame {
  std::array<double, 3> origin{};
  std::array<double, 3> normal{0, 0, 1};
  std::array<double, 3> x_dir{1, 0, 0};
};

class PrimitiveTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  std::optional<PlaneChoice> fixed_plane;
  std::vector<ui::ValueField> sizes;
  std::array<ui::ValueField, 3> position{ui::ValueField{"Poloha X", "0 mm", doc::Unit::mm},
                                         ui::ValueField{"Poloha Y", "0 mm", doc::Unit::mm},
                                         ui::ValueField{"Poloha Z", "0 mm", doc::Unit::mm}};
  std::optional<PrimClick> click;
  // Length and width, and the snap step, taken for the diagonal handle while no drag runs (the
  // handles are asked every frame, through a const tool).
  mutable std::array<double, 2> diag_dir{};
  mutable double diag_snap = 1.0;
  bool use_click = true;
  bool click_corner = true;
  PrimKind shape = PrimKind::box;
  doc::Operation operation = doc::Operation::new_body;

  explicit PrimitiveTool(PrimKind kind);

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  [[nodiscard]] HandleInfo handle_info(std::size_t handle) const override;
  [[nodiscard]] ValueAnchor value_anchor(std::span<const ToolInput> inputs) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;

  // Whether the click point is the box's centre: a held click used as the placement with the
  // corner option off.
  [[nodiscard]] bool centred() const noexcept;
};

// The shape's label ("Kvádr", "Válec", "Koule", "Torus").
[[nodiscard]] std::string_view primitive_label(PrimKind kind) noexcept;
// The default size fields of the shape.
[[nodiscard]] std::vector<ui::ValueField> primitive_default_sizes(PrimKind kind);
// The two slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> primitive_slots();

// The handles over the frame: box length, width, diagonal, height, elevation; cylinder diameter,
// height, elevation; sphere diameter, elevation; torus outer diameter, elevation. A field that
// does not resolve counts 0. `resolve` gives a field's number.
[[nodiscard]] std::vector<ToolHandle>
primitive_handles(const PrimitiveTool& tool, const HandleFrame& frame,
                  const std::function<std::optional<double>(const ui::ValueField&)>& resolve);
// Whether the text is a number with an optional unit word (a handle may then write it).
[[nodiscard]] bool is_plain_number_text(std::string_view text);
// The drag handle of one value row: labelled "label: text", locked while the text holds no plain
// number (a handle cannot write into an expression).
[[nodiscard]] HandleInfo value_row_handle_info(const ui::ValueField& field);

void start_primitive_tool(App& app, PrimKind kind);
void sphere_command(App& app);
void torus_command(App& app);
// The hand-over of the temporary box or cylinder sketch: shape 0 box (`first`, `second` opposite
// corners), 1 cylinder (`first` the centre, `second` a point on the circle), both in the sketch
// plane's coordinates; `frame` is the sketch plane (origin, normal, x direction).
void primitive_from_sketch_shape(App& app, std::uint8_t shape, doc::PlaneRef plane,
                                 const core::PlaneFrame& frame, kovra::sketch::Vec2 first,
                                 kovra::sketch::Vec2 second);
// A new empty document with a box tool reading 40 mm × 20 mm × "10 mm * 2".
void scenario_box_in_new_document(App& app);
[[nodiscard]] bool edit_primitive_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
