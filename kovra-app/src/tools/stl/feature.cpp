// The mesh feature tool: its fields by kind, its panel, its build (checks in the order the user
// reads them), the depth handle of holes and threads, the face-group cache and the commands.

#include "kovra-app/src/tools/stl/feature.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/stl/hole.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::stl {

namespace {

// Serves six mesh features with one tool, whose kind decides the title, slots, panel rows and
// checks. The command sorts the selection into the slots and starts the tool; the build then reads
// slots and fields, stops at the first problem with its text, or returns a new step naming the
// mesh body. Holes and threads also need the planar group of the picked face, which the build and
// the handle take from one shared cache entry. Both place the feature at the same point, and
// dragging the handle writes the depth field that the next build reads.
struct KindRow {
  std::string_view title, command;
  std::uint8_t painted;
};
// `row_of` uses the kind's number as the index, so the rows must stay in the order of
// `FeatureKind`, and a new kind needs a row here.
constexpr std::array<KindRow, 6> kKinds{{
    {"Díra do STL", "hole", 36},
    {"Závit do STL", "thread", 36},
    {"Vysunutí do STL", "extrude", 34},
    {"Rotace do STL", "revolve", 35},
    {"Pole STL", "pattern", 65},
    {"Zrcadlit STL", "mirror", 65},
}};

constexpr std::array<std::string_view, 3> kFeatureAxisTexts{"X", "Y", "Z"};
constexpr std::array<std::string_view, 3> kFeatureOperationTexts{"Spojit", "Odebrat", "Průnik"};
// Parallel to the texts above; the panel goes from value to button and back by position.
constexpr std::array<doc::Operation, 3> kFeatureOperationValues{doc::Operation::join, doc::Operation::cut,
                                                                doc::Operation::intersect};
constexpr std::array<std::string_view, 2> kThreadSideTexts{"Vnitřní (do díry)", "Vnější (čep)"};

const KindRow& row_of(FeatureKind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

// The title without its trailing " do STL"s: the label of the new step.
std::string label_of(FeatureKind kind) {
  std::string_view t = row_of(kind).title;
  constexpr std::string_view kSuffix = " do STL";
  // "Díra do STL" becomes "Díra", while "Pole STL" and "Zrcadlit STL" lack the full suffix and
  // stay whole.
  while (t.ends_with(kSuffix))
    t.remove_suffix(kSuffix.size());
  return std::string(t);
}

// These kinds have one slot, a face, and get the body from it. The profile kinds below have two,
// the profile and then the body; the remaining kinds have a single body slot.
bool on_face(FeatureKind kind) {
  return kind == FeatureKind::hole || kind == FeatureKind::thread;
}
bool of_profile(FeatureKind kind) {
  return kind == FeatureKind::extrude || kind == FeatureKind::revolve;
}

// A slot that does not exist and an empty one both give null. The pointer leads into `inputs`, so
// it must not outlive them.
const SelectionItem* first_pick(std::span<const ToolInput> inputs, std::size_t slot) {
  return slot < inputs.size() && !inputs[slot].picks.empty() ? &inputs[slot].picks.front() : nullptr;
}

// The sketch a profile pick names, when its evaluated sketch has a closed profile.
std::optional<doc::StepId> profile_sketch(const App& app, const SelectionItem* pick) {
  // A region pick stands for its whole sketch, since only the id is passed on and the region
  // itself is dropped.
  if (!pick || (pick->kind != kSelectionSketch && pick->kind != kSelectionRegion))
    return std::nullopt;
  const doc::Document* d = app.real_document();
  // `out` is kept in a local because `sketch` points into the result it holds.
  const doc::COutPtr out = d ? doc::doc_step_result(*d, pick->id) : nullptr;
  const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr;
  // A sketch with no closed profile gets the same refusal in the build as no pick at all.
  if (!sketch || sketch->profiles.empty())
    return std::nullopt;
  return pick->id;
}

// The mesh body a body-slot pick names, or the refusal.
std::expected<doc::BodyId, std::string> mesh_target(const App& app, const SelectionItem* pick) {
  const auto body = pick ? pick_body(*pick) : std::nullopt;
  if (!body)
    return std::unexpected(std::string("Vyberte STL těleso"));
  if (!is_mesh_body(app, *body))
    return std::unexpected(std::string("Těleso není STL"));
  return *body;
}

std::optional<std::string> field_error(const App& app, const ui::ValueField& field) {
  return model::value_field_error_text(app, field);
}

// A number above 2 falls back to 0, so the cast stays within the three axes.
doc::OriginAxis origin_axis(std::uint8_t axis) {
  return static_cast<doc::OriginAxis>(axis < 3 ? axis : 0);
}

} // namespace

// The thread differs from the other kinds only in its starting diameter and the depth field's
// label. The initialisers read the parameter `k` instead of the member, so they do not depend on
// the order in which the members are declared.
StlFeatureTool::StlFeatureTool(FeatureKind k)
    : kind(k), diameter("Průměr", k == FeatureKind::thread ? "6 mm" : "5 mm", doc::Unit::mm),
      depth(k == FeatureKind::thread ? "Délka" : "Hloubka", "10 mm", doc::Unit::mm) {}

std::string StlFeatureTool::title() const {
  return std::string(row_of(kind).title);
}

ToolId StlFeatureTool::id() const {
  return ToolId{row_of(kind).command, row_of(kind).painted};
}

void StlFeatureTool::options_ui(ToolPanel& panel, App& app) {
  const auto operation_row = [&] {
    const auto at = std::ranges::find(kFeatureOperationValues, operation) - kFeatureOperationValues.begin();
    if (const auto clicked =
            radio_row(panel.fonts, "Operace", kFeatureOperationTexts, static_cast<std::size_t>(at)))
      operation = kFeatureOperationValues[*clicked];
  };
  // One `axis` member serves three kinds under different labels: the axis of a revolve, the
  // direction of a pattern and the normal of a mirror plane.
  const auto axis_row = [&](std::string_view label) {
    if (const auto clicked = radio_row(panel.fonts, label, kFeatureAxisTexts, axis))
      axis = static_cast<std::uint8_t>(*clicked);
  };
  switch (kind) {
  case FeatureKind::hole:
  case FeatureKind::thread:
    ui::value_row(offset_x, panel.fonts, app);
    ui::value_row(offset_y, panel.fonts, app);
    ui::value_row(diameter, panel.fonts, app);
    if (kind == FeatureKind::thread) {
      ui::value_row(pitch, panel.fonts, app);
      ui::value_row(depth, panel.fonts, app);
      if (const auto clicked = radio_row(panel.fonts, "Druh", kThreadSideTexts, internal ? 0 : 1))
        internal = *clicked == 0;
    } else {
      model::checkbox_row(panel.fonts, "Skrz", through);
      // The field is only hidden, so its text is still there when the box is cleared again.
      if (!through)
        ui::value_row(depth, panel.fonts, app);
    }
    break;
  case FeatureKind::extrude:
    ui::value_row(distance, panel.fonts, app);
    operation_row();
    break;
  case FeatureKind::revolve:
    axis_row("Osa");
    ui::value_row(angle, panel.fonts, app);
    operation_row();
    break;
  case FeatureKind::pattern:
    axis_row("Směr");
    ui::value_row(count, panel.fonts, app);
    ui::value_row(spacing, panel.fonts, app);
    break;
  case FeatureKind::mirror:
    axis_row("Rovina kolmá na");
    ui::value_row(plane_position, panel.fonts, app);
    break;
  }
  ui::value_row(tolerance, panel.fonts, app);
}

std::optional<mesh::FaceGroup> StlFeatureTool::stl_face_group_cached(const App& app, std::uint64_t body,
                                                                     std::uint32_t face) const {
  // One entry is kept, so repeated calls for the same face reuse it, while going from face A to B
  // and back to A makes three lookups. A stored "no group" also counts as a hit, so a face that is
  // not planar is not examined again.
  if (face_group_cache && face_group_cache->body == body && face_group_cache->face == face)
    return face_group_cache->group;
  ++face_group_lookups;
  // The group starts empty and stays so when the body has no mesh or the face has no planar group;
  // either result is cached below.
  FaceGroupEntry entry{body, face, std::nullopt};
  if (const auto m = stl_body_mesh(app, unpack_body_id(body)))
    entry.group = mesh::mesh_face_group(*m, face);
  face_group_cache = entry;
  return entry.group;
}

std::expected<mesh::Vec3, std::string> StlFeatureTool::stl_feature_point(const App& app,
                                                                         const mesh::FaceGroup& group) const {
  // X is resolved before Y, so with both wrong the user sees the X error; the prefix tells the two
  // fields apart.
  const auto x = ui::resolve_value_field(offset_x, app);
  if (!x)
    return std::unexpected("Posun X: " + x.error());
  const auto y = ui::resolve_value_field(offset_y, app);
  if (!y)
    return std::unexpected("Posun Y: " + y.error());
  return face_point(group, *x, *y);
}

ToolOutcome StlFeatureTool::build(std::span<const ToolInput> inputs, const App& app) const {
  doc::BodyId target;
  // Each branch below either returns an error or fills this, which is what makes the dereference
  // at the end valid.
  std::optional<doc::StlFeatureKind> feature;
  if (on_face(kind)) {
    const SelectionItem* face = first_pick(inputs, 0);
    // The kind is tested before the id is unpacked, as only a face pick is known here to carry a
    // body in that form.
    if (!face || face->kind != kSelectionFace)
      return ToolError{"Vyberte rovinnou plochu STL tělesa"};
    target = unpack_body_id(face->id);
    if (!is_mesh_body(app, target))
      return ToolError{"Plocha není na STL tělese (pro přesné těleso: Díra)"};
    const auto group = stl_face_group_cached(app, face->id, face->index);
    if (!group)
      return ToolError{"Plocha není rovinná"};
    // The step stores a named reference instead of the picked index, so a face without a name is
    // refused even when it is planar.
    auto ref = doc_face_ref(app, face->id, face->index);
    if (!ref)
      return ToolError{"plocha nemá jméno"};
    const auto point = stl_feature_point(app, *group);
    if (!point)
      return ToolError{point.error()};
    if (auto e = field_error(app, diameter))
      return ToolError{std::move(*e)};
    // The offsets enter the step as the point computed now, whereas diameter, pitch and depth keep
    // the text of their fields.
    const doc::PointRef at{vec3_exprs(*point)};
    if (kind == FeatureKind::thread) {
      if (auto e = field_error(app, pitch))
        return ToolError{std::move(*e)};
      if (auto e = field_error(app, depth))
        return ToolError{std::move(*e)};
      feature = doc::StlThread{doc::PlaneRef{std::move(*ref)},         at,
                               ui::value_field_display_text(diameter), ui::value_field_display_text(pitch),
                               ui::value_field_display_text(depth),    internal};
    } else {
      // A through hole skips this check, so a bad text in the hidden depth field cannot block it.
      if (!through) {
        if (auto e = field_error(app, depth))
          return ToolError{std::move(*e)};
      }
      doc::Hole hole;
      hole.face = doc::PlaneRef{std::move(*ref)};
      hole.points = {at};
      hole.kind = doc::HoleSimple{};
      hole.diameter = ui::value_field_display_text(diameter);
      // Both arms are wrapped in `Extent` because the conditional needs one common type.
      hole.extent = through ? doc::Extent{doc::ExtentAll{}}
                            : doc::Extent{doc::ExprText{ui::value_field_display_text(depth)}};
      hole.tip_angle = "0";
      feature = std::move(hole);
    }
  } else if (of_profile(kind)) {
    const auto sketch = profile_sketch(app, first_pick(inputs, 0));
    if (!sketch)
      return ToolError{"Vyberte profil (náčrt)"};
    auto body = mesh_target(app, first_pick(inputs, 1));
    if (!body)
      return ToolError{std::move(body.error())};
    target = *body;
    const doc::ProfileSel profile{doc::ProfileSketch{doc::StepRef{*sketch}, {}}};
    if (kind == FeatureKind::extrude) {
      if (auto e = field_error(app, distance))
        return ToolError{std::move(*e)};
      feature = doc::Extrude{profile,
                             doc::DirectionOne{},
                             doc::ExprText{ui::value_field_display_text(distance)},
                             "0",
                             "0",
                             operation,
                             {}};
    } else {
      if (auto e = field_error(app, angle))
        return ToolError{std::move(*e)};
      feature = doc::Revolve{profile,
                             doc::AxisRef{origin_axis(axis)},
                             doc::RevolveExtent{doc::ExprText{ui::value_field_display_text(angle)}},
                             false,
                             operation,
                             {}};
    }
  } else {
    auto body = mesh_target(app, first_pick(inputs, 0));
    if (!body)
      return ToolError{std::move(body.error())};
    target = *body;
    if (kind == FeatureKind::pattern) {
      if (auto e = field_error(app, count))
        return ToolError{std::move(*e)};
      if (auto e = field_error(app, spacing))
        return ToolError{std::move(*e)};
      feature = doc::StlPattern{doc::AxisRef{origin_axis(axis)}, ui::value_field_display_text(count),
                                ui::value_field_display_text(spacing)};
    } else {
      // Resolved only to report an error under this field's own prefix; the number is dropped and
      // the text is stored.
      if (const auto p = ui::resolve_value_field(plane_position, app); !p)
        return ToolError{"Poloha: " + p.error()};
      // Axis 2 with the text "15 mm" gives origin (0, 0, 15 mm) and normal (0, 0, 1). `axis`
      // indexes the arrays directly here, so it must be 0 to 2, as the panel's buttons set it.
      doc::PlaneExplicit plane{{"0", "0", "0"}, {"0", "0", "0"}};
      plane.origin[axis] = ui::value_field_display_text(plane_position);
      plane.normal[axis] = "1";
      feature = doc::StlMirror{doc::PlaneRef{std::move(plane)}};
    }
  }
  const auto tol = ui::resolve_value_field(tolerance, app);
  if (!tol)
    return ToolError{"Přesnost: " + tol.error()};
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(*tol > 0))
    return ToolError{"Přesnost musí být kladná"};
  return ToolNewStep{doc::StlFeature{target, std::move(*feature), ui::value_field_display_text(tolerance)},
                     label_of(kind)};
}

std::vector<ToolHandle> StlFeatureTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  // Only a thread or a hole with a depth has something to drag. From here on, whatever is missing
  // gives no handle and no message, because the build reports the same problems.
  if (kind != FeatureKind::thread && !(kind == FeatureKind::hole && !through))
    return {};
  const SelectionItem* face = first_pick(inputs, 0);
  if (!face || face->kind != kSelectionFace)
    return {};
  const auto group = stl_face_group_cached(app, face->id, face->index);
  if (!group)
    return {};
  const auto point = stl_feature_point(app, *group);
  if (!point)
    return {};
  // The outside thread grows along the face normal, holes and inside threads against it. On a face
  // with normal (0, 0, 1) a hole's handle points to (0, 0, -1) and a pin's to (0, 0, 1).
  const double sign = kind == FeatureKind::thread && !internal ? 1.0 : -1.0;
  const auto d = ui::resolve_value_field(depth, app);
  ToolHandle handle;
  // A depth that cannot be resolved puts the handle at its base with value 0 instead of hiding it.
  handle.value = d ? *d : 0.0;
  for (int i = 0; i < 3; ++i) {
    handle.base[i] = static_cast<float>((*point)[i]);
    handle.direction[i] = static_cast<float>(sign * group->normal[i]);
  }
  return {handle};
}

// The index is ignored, as `handles` returns at most one handle and it stands for the depth.
void StlFeatureTool::set_handle_value(std::size_t, double value) {
  ui::value_field_set_number(depth, value);
}

HandleInfo StlFeatureTool::handle_info(std::size_t) const {
  return model::value_row_handle_info(depth);
}

std::unique_ptr<StlFeatureTool> stl_feature_tool_new(FeatureKind kind) {
  return std::make_unique<StlFeatureTool>(kind);
}

// The build reads these slots by position: the profile kinds expect the body in slot 1, the others
// have slot 0 alone.
std::vector<ToolInput> stl_feature_slots(FeatureKind kind) {
  std::vector<ToolInput> slots;
  if (on_face(kind)) {
    slots.push_back(tool_input("Plocha STL", {PickClass::Face}, false));
  } else if (of_profile(kind)) {
    slots.push_back(tool_input("Profil", {PickClass::Sketch, PickClass::SketchRegion}, false));
    slots.push_back(tool_input("Těleso (STL)", {PickClass::Body}, false));
  } else {
    slots.push_back(tool_input("Těleso (STL)", {PickClass::Body}, false));
  }
  return slots;
}

void stl_feature_command(App& app, FeatureKind kind) {
  // Comes before the selection is taken, so a refusal in the demo leaves it untouched.
  if (refused_on_demo(app, row_of(kind).title))
    return;
  // The loop below empties the app's selection, and items that fit no slot are dropped with it.
  std::vector<ToolInput> slots = stl_feature_slots(kind);
  // Selection order: an item goes to the first slot while that takes it and is empty, else (a
  // profile and a body) to the body slot; a picked face or edge stands for its body there.
  for (const SelectionItem& item : std::exchange(app.selection, {})) {
    // With a body selected before a sketch, the profile slot turns the body away, it goes to slot
    // 1, and the sketch still finds slot 0 empty, so either order fills both.
    if (slots[0].picks.empty() && tool_input_accepts(slots[0], item)) {
      slots[0].picks = {item};
      continue;
    }
    // Kinds with a single slot stop here: what that slot does not take, or takes no more of, is
    // skipped and not turned into a body.
    if (!of_profile(kind) || !slots[1].picks.empty())
      continue;
    if (const auto body = pick_body(item))
      slots[1].picks = {edit::body_item(*body)};
  }
  start_tool(app, stl_feature_tool_new(kind), std::move(slots));
}

} // namespace kovra::app::tools::stl
