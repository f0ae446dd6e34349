// The mesh region tool: its panel, its build (checks in the order the user reads them), the
// cross-section centroid with its one-entry cache, the move handle, the command and the editor
// of stored move and rotate steps.

#include "kovra-app/src/tools/stl/region.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::app::tools::stl {

namespace {

// The order follows RegionMode, because options_ui casts the index of the clicked button straight
// to the enum: 0 is move, 1 is rotate.
constexpr std::array<std::string_view, 2> kRegionModeTexts{"Posunout", "Otočit"};
constexpr std::array<std::string_view, 3> kRegionAxisTexts{"X", "Y", "Z"};
constexpr std::array<ui::OptionRow<doc::StlMoveMethod>, 2> kMethodRows{{
    {doc::StlMoveMethod::warp, "Natáhnout"},
    {doc::StlMoveMethod::boolean, "Řez a posun"},
}};

// The axis indexes the vector directly, so it must be 0, 1 or 2. Axis 2 with flip gives (0, 0,
// -1).
mesh::Vec3 plane_normal(std::uint8_t axis, bool flip) {
  mesh::Vec3 n{0, 0, 0};
  n[axis] = flip ? -1.0 : 1.0;
  return n;
}

// The key's position: the millimetres × 1e6 to the nearest integer, held at the 64-bit limits,
// 0 for not-a-number.
std::int64_t position_key(double mm) {
  // This test has to come first: a NaN fails both limit comparisons below and would reach the
  // integer cast, which is undefined for it.
  if (std::isnan(mm))
    return 0;
  // One unit of the key is a millionth of a millimetre, so 10 mm becomes 10000000, and positions
  // that round to the same unit share a cache entry.
  const double scaled = std::round(mm * 1e6);
  // The literal is 2^63 as a double. The largest 64-bit integer has no exact double, so comparing
  // with >= against 2^63 is what keeps the cast below in range.
  if (scaled >= 9.2233720368547758e18)
    return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9.2233720368547758e18)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

// A plain decimal number, nothing else: no unit, no expression.
std::optional<double> plain_decimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  double value = 0;
  // std::from_chars ignores the locale and stops at the first character it cannot use. "-1" is
  // consumed whole, while "1 mm" leaves the end pointer short of the text's end and is refused
  // below.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || text.empty() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The axis a stored normal lies along, or none.
std::optional<std::uint8_t> normal_axis(const std::array<double, 3>& n) {
  constexpr double kZero = 1e-9;
  for (std::uint8_t a = 0; a < 3; ++a) {
    // The length need not be 1: (0, 0, -2) gives axis 2. The modulo picks the two other
    // components, for a = 2 those at 0 and 1.
    const bool along =
        std::abs(n[a]) > 0.5 && std::abs(n[(a + 1) % 3]) <= kZero && std::abs(n[(a + 2) % 3]) <= kZero;
    if (along)
      return a;
  }
  return std::nullopt;
}

} // namespace

std::string StlRegionTool::title() const {
  return editing ? "Upravit oblast (úprava)" : "Upravit oblast";
}

ToolId StlRegionTool::id() const {
  return ToolId{"stl_move_region", 65};
}

void StlRegionTool::options_ui(ToolPanel& panel, App& app) {
  // The new mode takes effect at once, so the rows further down already match it in the frame of
  // the click.
  if (const auto clicked = radio_row(panel.fonts, "Úprava", kRegionModeTexts, static_cast<std::size_t>(mode)))
    mode = static_cast<RegionMode>(*clicked);
  if (const auto clicked = radio_row(panel.fonts, "Rovina kolmá na", kRegionAxisTexts, axis))
    axis = static_cast<std::uint8_t>(*clicked);
  ImGui::SameLine();
  ui::checkbox("opacne", &flip);
  ui::value_row(position, panel.fonts, app);
  // Distance and method apply only to a move. Hiding them leaves their values in place, so
  // switching back restores what was entered.
  if (mode == RegionMode::rotate) {
    ui::value_row(angle, panel.fonts, app);
    return;
  }
  ui::value_row(distance, panel.fonts, app);
  ui::option_combo(panel.fonts, "stl_reg_m", "Způsob", method, std::span(kMethodRows));
}

std::optional<mesh::Vec3> StlRegionTool::region_section_centroid(const App& app, doc::BodyId body,
                                                                 double position_mm) const {
  const CentroidEntry key{body.step, body.index, axis, position_key(position_mm), std::nullopt};
  // An entry without a centroid is a hit too, so a plane that misses the body is not sectioned
  // again on every frame.
  if (centroid_cache && centroid_cache->step == key.step && centroid_cache->index == key.index &&
      centroid_cache->axis == key.axis && centroid_cache->position == key.position)
    return centroid_cache->centroid;
  ++centroid_sections;
  CentroidEntry entry = key;
  // When the body yields no mesh, the centroid stays empty and that answer is cached like any
  // other.
  if (const auto m = stl_body_mesh(app, body)) {
    mesh::MeshPlane plane;
    plane.origin[axis] = position_mm;
    plane.normal = plane_normal(axis, flip);
    entry.centroid = mesh::mesh_section_centroid(*m, plane);
  }
  centroid_cache = entry;
  return entry.centroid;
}

ToolOutcome StlRegionTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const auto body = slot_body(inputs, 0);
  if (!body)
    return ToolError{"Vyberte STL těleso"};
  if (!is_mesh_body(app, *body))
    return ToolError{"Upravit oblast je pro STL těleso"};
  // The resolved number serves the check and the section centroid; the step itself receives the
  // field's text.
  const auto p = ui::resolve_value_field(position, app);
  if (!p)
    return ToolError{"Poloha: " + p.error()};
  const std::string position_text = ui::value_field_display_text(position);
  doc::PlaneExplicit plane;
  plane.origin = {"0", "0", "0"};
  // Only the component along the normal places the plane. With axis 2 and "10 mm" the origin is
  // "0", "0", "10 mm".
  plane.origin[axis] = position_text;
  plane.normal = vec3_exprs(plane_normal(axis, flip));

  if (mode == RegionMode::rotate) {
    // The resolved angle is discarded, since this only reports a bad entry before the costlier
    // section is computed.
    if (const auto a = ui::resolve_value_field(angle, app); !a)
      return ToolError{"Úhel: " + a.error()};
    const auto c = region_section_centroid(app, *body, *p);
    if (!c)
      return ToolError{"Rovina neprotíná těleso"};
    doc::AxisExplicit turn;
    turn.origin = vec3_exprs(*c);
    // The centroid's texts are rounded to 6 decimals, then the component along the normal is
    // replaced by the plane's own text, so both origins share it. With axis 2, (12.3456789, 4, 10)
    // becomes "12.345679", "4", "10 mm".
    turn.origin[axis] = position_text;
    turn.dir = plane.normal;
    return edit::step_outcome(editing,
                              doc::StlRotateRegion{*body, doc::PlaneRef{plane}, doc::AxisRef{std::move(turn)},
                                                   ui::value_field_display_text(angle)},
                              "Otočení oblasti");
  }
  if (const auto d = ui::resolve_value_field(distance, app); !d)
    return ToolError{"Vzdálenost: " + d.error()};
  return edit::step_outcome(
      editing,
      doc::StlMoveRegion{*body, doc::PlaneRef{plane}, ui::value_field_display_text(distance), method},
      "Posun oblasti");
}

std::vector<ToolHandle> StlRegionTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  if (mode != RegionMode::move)
    return {};
  const auto body = slot_body(inputs, 0);
  if (!body)
    return {};
  const auto p = ui::resolve_value_field(position, app);
  if (!p)
    return {};
  const auto c = region_section_centroid(app, *body, *p);
  if (!c)
    return {};
  // A distance that does not resolve still gives a handle, with value 0, whereas a failing
  // position or an empty section gives none.
  const auto d = ui::resolve_value_field(distance, app);
  const mesh::Vec3 n = plane_normal(axis, flip);
  ToolHandle handle;
  handle.value = d ? *d : 0.0;
  for (int i = 0; i < 3; ++i) {
    handle.base[i] = static_cast<float>((*c)[i]);
    handle.direction[i] = static_cast<float>(n[i]);
  }
  return {handle};
}

// The index is ignored because handles returns at most one. The value goes into the distance
// field, which the next build reads.
void StlRegionTool::set_handle_value(std::size_t, double value) {
  ui::value_field_set_number(distance, value);
}

HandleInfo StlRegionTool::handle_info(std::size_t) const {
  return model::value_row_handle_info(distance);
}

std::unique_ptr<StlRegionTool> stl_region_tool_new(RegionMode mode) {
  auto tool = std::make_unique<StlRegionTool>();
  tool->mode = mode;
  return tool;
}

void stl_region_tool_set_values(StlRegionTool& tool, std::uint8_t axis, std::string_view position,
                                std::string_view distance, std::string_view angle,
                                doc::StlMoveMethod method) {
  // An axis above 2 falls back to Z, keeping later indexing in range. The texts are stored
  // unchecked; build reports those that do not resolve.
  tool.axis = axis < 3 ? axis : 2;
  tool.position.text = std::string(position);
  tool.distance.text = std::string(distance);
  tool.angle.text = std::string(angle);
  tool.method = method;
}

std::vector<ToolInput> stl_region_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Těleso (STL)", {PickClass::Body}, false));
  return slots;
}

void stl_move_region_command(App& app) {
  if (refused_on_demo(app, "Upravit oblast"))
    return;
  std::vector<ToolInput> slots = stl_region_slots();
  // Only the first selected item counts, and a face, edge or vertex pick is widened to its body.
  // Whether that body is a mesh is left to build.
  if (!app.selection.empty()) {
    if (const auto body = pick_body(app.selection.front()))
      slots[0].picks = {edit::body_item(*body)};
  }
  start_tool(app, stl_region_tool_new(RegionMode::move), std::move(slots));
}

// Every refusal comes before start_tool, so a false result means no tool was started.
bool edit_stl_region_step(App& app, std::uint64_t step_id) {
  const doc::Step* step = edit::real_step_by_id(app, step_id);
  if (!step)
    return false;
  const auto* moved = std::get_if<doc::StlMoveRegion>(&step->kind);
  const auto* turned = std::get_if<doc::StlRotateRegion>(&step->kind);
  if (!moved && !turned)
    return false;
  // A copy: starting the tool may change the document.
  const doc::StepKind kind = step->kind;
  auto tool = stl_region_tool_new(RegionMode::move);
  // Only the fields of the stored kind are filled. The other mode's fields keep their defaults,
  // ready if the user switches mode.
  if (turned) {
    tool->mode = RegionMode::rotate;
    tool->angle.text = turned->angle.text;
  } else {
    tool->distance.text = moved->distance.text;
    tool->method = moved->method;
  }
  const doc::PlaneRef& plane = moved ? moved->plane : turned->plane;
  const auto* explicit_plane = std::get_if<doc::PlaneExplicit>(&plane);
  if (!explicit_plane)
    return false;
  std::array<double, 3> normal{};
  for (int i = 0; i < 3; ++i) {
    // Axis and sign are read from the text without evaluating it, so a component written as an
    // expression ends the attempt.
    const auto n = plain_decimal(explicit_plane->normal[i].text);
    if (!n)
      return false;
    normal[i] = *n;
  }
  const auto along = normal_axis(normal);
  if (!along)
    return false;
  tool->axis = *along;
  // Only the sign survives: a stored (0, 0, -2) reopens as axis 2 flipped, and build writes it
  // back as -1.
  tool->flip = normal[*along] < 0;
  // The other two origin components do not affect an axis-normal plane and build writes them as
  // "0". A stored rotation axis is not read either, as build derives it again from the section.
  tool->position.text = explicit_plane->origin[*along].text;
  const doc::BodyId body = moved ? moved->body : turned->body;
  std::vector<ToolInput> slots = stl_region_slots();
  slots[0].picks = {edit::body_item(body)};
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::stl
