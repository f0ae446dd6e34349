// The hole tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), the default position with its drag arrow, its command, the editor of stored
// holes and the prefilled tool of the scripted runs.

#include "kovra-app/src/tools/model/hole.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::model {

namespace {

// Gathers a face, positions, target bodies and sizes into one `hole` step, or takes such a step
// apart again for editing. When no position is given, default_hole_point finds one and remembers
// it in `placed`, which build, handles and drag_point share: the arrow stands where the hole will
// be built, and a drag changes the next build. References rebuilt from picks are exchanged for the
// stored ones that name the same element. An edited step that was not really changed therefore
// compares equal and is not replaced.
constexpr std::string_view kHoleLabel = "Díra";
constexpr std::string_view kHoleEditTitle = "Upravit díru";
constexpr std::string_view kHolePickFace = "Vyberte plochu, na které díra začíná";
constexpr std::string_view kPickPoints = "Vyberte body díry";

using Kind = ui::HoleKindChoice;
using Ext = ui::ExtentChoice;

// Halves away from zero; +0.0 keeps a rounded negative zero from printing as "-0".
double round_to_scale(double value, double scale) {
  return std::round(value * scale) / scale + 0.0;
}

// Two decimals per coordinate: 12.3456 becomes 12.35 and -0.001 becomes 0. This keeps the
// coordinate texts of a clicked or dragged position short.
std::array<double, 3> round_point_2(const std::array<double, 3>& p) {
  return {round_to_scale(p[0], 100.0), round_to_scale(p[1], 100.0), round_to_scale(p[2], 100.0)};
}

// True when a position is stored as coordinate texts. The other kinds of point refer to something
// in the document and can be shown as a pick or carried.
bool has_explicit_point(const doc::Hole& hole) {
  return std::ranges::any_of(hole.points,
                             [](const doc::PointRef& p) { return std::holds_alternative<doc::ExprVec3>(p); });
}

// A reference rebuilt from a pick that names the stored one's element stays the stored one.
doc::TopoRef keep_stored(doc::TopoRef ref, std::span<const doc::TopoRef> stored) {
  // keep_stored_refs works on a list, so the reference travels in a list of one; front() relies on
  // that element still being there afterwards.
  std::vector<doc::TopoRef> one{std::move(ref)};
  keep_stored_refs(one, stored);
  return std::move(one.front());
}

// The candidates for keep_stored in build. Only vertices are collected, because a picked vertex is
// the one point whose topological reference is rebuilt there.
std::vector<doc::TopoRef> stored_vertex_refs(const doc::Hole& hole) {
  std::vector<doc::TopoRef> out;
  for (const doc::PointRef& p : hole.points)
    if (const auto* v = std::get_if<doc::TopoRef>(&p))
      out.push_back(*v);
  return out;
}

} // namespace

std::string HoleTool::title() const {
  return std::string(editing ? kHoleEditTitle : kHoleLabel);
}

ToolId HoleTool::id() const {
  return ToolId{"hole", 36};
}

void HoleTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, "hole_kind", "Typ", kind, std::span(ui::kHoleKindRows));
  if (kind == Kind::counterbore) {
    ui::value_row(cbore_diameter, fonts, app);
    ui::value_row(cbore_depth, fonts, app);
  } else if (kind == Kind::countersink) {
    ui::value_row(csink_diameter, fonts, app);
    ui::value_row(csink_angle, fonts, app);
  }
  ui::value_row(diameter, fonts, app);
  ui::option_combo(fonts, "hole_ext", "Rozsah", extent, std::span(ui::kExtentRows));
  if (extent == Ext::distance)
    ui::value_row(depth, fonts, app);
  // A hole through everything has no bottom for a tip to shape, so the row goes.
  if (extent != Ext::all)
    ui::value_row(tip_angle, fonts, app);
}

// Positions come from the picks, then the carried vertices, then the stored coordinates; the
// default position is used only when these give none. The order of the points counts when the
// result is compared with the stored step.
ToolOutcome HoleTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const std::span<const SelectionItem> faces = tool_input_picks(inputs, kHoleFaceSlot);
  if (faces.empty() || faces.front().kind != kSelectionFace)
    return ToolError{std::string(kHolePickFace)};
  auto face = doc_face_ref(app, faces.front().id, faces.front().index);
  if (!face)
    return ToolError{std::string(kHolePickFace)};
  // The name rebuilt from the pick can differ from the stored one although it is the same face.
  // Without the exchange, opening and confirming a step would already count as a change.
  if (editing) {
    if (const auto* stored = std::get_if<doc::TopoRef>(&editing->second.face))
      face = keep_stored(std::move(*face), std::span(stored, 1));
  }

  std::vector<doc::PointRef> points;
  const std::vector<doc::TopoRef> stored_vertices =
      editing ? stored_vertex_refs(editing->second) : std::vector<doc::TopoRef>{};
  const doc::Document* d = app.real_document();
  for (const SelectionItem& pick : tool_input_picks(inputs, kHolePointSlot)) {
    // A picked sketch stands for its free points and can add several holes at once. A sketch
    // without a result, or with no free point, adds nothing and raises no error here.
    if (pick.kind == kSelectionSketch) {
      const doc::COutPtr out = d ? doc::doc_step_result(*d, pick.id) : nullptr;
      if (const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr)
        std::ranges::move(sketch_free_points(*sketch, pick.id), std::back_inserter(points));
      continue;
    }
    auto ref = point_ref_from_selection_or_xyz(app, pick);
    if (!ref)
      continue;
    if (auto* vertex = std::get_if<doc::TopoRef>(&*ref))
      *vertex = keep_stored(std::move(*vertex), stored_vertices);
    points.push_back(std::move(*ref));
  }
  // Stored vertices that name no current vertex stay points of the step.
  if (const ToolInput* slot = tool_input_at(inputs, kHolePointSlot))
    for (const doc::TopoRef& carried : slot->carried)
      points.emplace_back(carried);
  // Typed coordinates have no pick in the slot, so they are copied from the stored step.
  // keep_stored_points is off when edit_hole_step has turned the position into `placed`.
  if (editing && keep_stored_points)
    for (const doc::PointRef& p : editing->second.points)
      if (std::holds_alternative<doc::ExprVec3>(p))
        points.push_back(p);
  // Picks that led to no point also end here. default_hole_point returns nothing while the slot
  // holds picks, so the user gets the message instead of a hole at a place they did not choose.
  if (points.empty()) {
    const auto at = default_hole_point(*this, app, inputs);
    if (!at)
      return ToolError{std::string(kPickPoints)};
    points.emplace_back(doc::ExprVec3{format_coordinate_mm((*at)[0]), format_coordinate_mm((*at)[1]),
                                      format_coordinate_mm((*at)[2])});
  }

  if (auto error = value_field_error_text(app, diameter))
    return ToolError{std::move(*error)};
  // Checked although "Vše" hides its row: the text is stored either way.
  if (auto error = value_field_error_text(app, tip_angle))
    return ToolError{std::move(*error)};

  doc::Hole payload;
  payload.face = doc::PlaneRef{*face};
  payload.points = std::move(points);
  switch (kind) {
  case Kind::simple:
    payload.kind = doc::HoleSimple{};
    break;
  case Kind::counterbore:
    payload.kind = doc::HoleCounterbore{doc::ExprText{ui::value_field_display_text(cbore_diameter)},
                                        doc::ExprText{ui::value_field_display_text(cbore_depth)}};
    break;
  case Kind::countersink:
    payload.kind = doc::HoleCountersink{doc::ExprText{ui::value_field_display_text(csink_diameter)},
                                        doc::ExprText{ui::value_field_display_text(csink_angle)}};
    break;
  }
  payload.targets = selection_body_ids(tool_input_picks(inputs, kHoleTargetSlot));
  // With no target picked, the hole goes into the body its face belongs to.
  if (payload.targets.empty())
    payload.targets.push_back(face->body);
  payload.diameter = doc::ExprText{ui::value_field_display_text(diameter)};
  // Resolved last, so an extent error shows only once the face, the positions, the diameter and
  // the tip angle have passed.
  auto ext = resolve_extent_input(app, static_cast<std::uint8_t>(extent), depth,
                                  tool_input_at(inputs, kHoleObjectSlot), "rozsah");
  if (!ext)
    return ToolError{std::move(ext.error())};
  payload.extent = std::move(*ext);
  payload.tip_angle = doc::ExprText{ui::value_field_display_text(tip_angle)};

  if (!editing)
    return ToolNewStep{doc::StepKind{std::move(payload)}, std::string(kHoleLabel)};
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, doc::StepKind{std::move(payload)}};
}

// Offers an arrow only at the default position; with picked, carried or kept coordinate points
// default_hole_point returns nothing. The handle's value is 0 because a drag moves a point and
// sets no number.
std::vector<ToolHandle> HoleTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  const auto at = default_hole_point(*this, app, inputs);
  const std::span<const SelectionItem> faces = tool_input_picks(inputs, kHoleFaceSlot);
  if (!at || faces.empty() || faces.front().kind != kSelectionFace || !app.real_document())
    return {};
  const doc::BodyEntry* entry = doc_body_by_id(app, faces.front().id);
  // The normal comes from the body's current geometry, unlike the position, which may come from a
  // click or from the face's stored hint.
  const auto frame = entry ? eval::body_face_geometry(entry->body, faces.front().index) : std::nullopt;
  if (!frame)
    return {};
  std::array<float, 3> n{static_cast<float>(frame->normal[0]), static_cast<float>(frame->normal[1]),
                         static_cast<float>(frame->normal[2])};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A normal that cannot be normalised becomes the zero vector, so no made-up direction is shown.
  if (length > 0.0f && std::isfinite(length))
    n = {n[0] / length, n[1] / length, n[2] / length};
  else
    n = {};
  return {ToolHandle{
      0.0, {static_cast<float>((*at)[0]), static_cast<float>((*at)[1]), static_cast<float>((*at)[2])}, n}};
}

// Moves the remembered placement, which handles has filled through default_hole_point before there
// is an arrow to drag. The next build writes the new point into the step.
void HoleTool::drag_point(std::size_t, const std::array<float, 3>& point) {
  if (placed)
    placed->point = round_point_2({point[0], point[1], point[2]});
}

HandleInfo HoleTool::handle_info(std::size_t) const {
  HandleInfo info;
  info.label = "Přesunout díru";
  // The hole is moved over a plane, so the drag arrives as a point in drag_point.
  info.drag_kind = kHandlePlanar;
  return info;
}

std::unique_ptr<HoleTool> new_hole_tool_state() {
  return std::make_unique<HoleTool>();
}

// The order has to match the slot constants by which build, handles and edit_hole_step address the
// slots.
std::vector<ToolInput> new_hole_input_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Plocha", {PickClass::Face}, false));
  slots.push_back(tool_input("Body", {PickClass::Vertex, PickClass::Sketch, PickClass::Construction}, true));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  slots.push_back(tool_input("Objekt (na objekt)", {PickClass::Face, PickClass::Construction}, false));
  return slots;
}

// Finds the position of a hole the user has not placed: the remembered one, else the last click on
// the face, else the hint point of the face's reference. A position found is stored in `placed`
// even though the tool is const here, so later calls return the same point. Nothing is returned
// while other positions apply, which also hides the arrow.
std::optional<std::array<double, 3>> default_hole_point(const HoleTool& tool, const App& app,
                                                        std::span<const ToolInput> inputs) {
  if (const ToolInput* points = tool_input_at(inputs, kHolePointSlot);
      points && (!points->picks.empty() || !points->carried.empty()))
    return std::nullopt;
  // Kept coordinates will be added by build, so a default beside them would show an arrow for a
  // hole that is not made there.
  if (tool.editing && tool.keep_stored_points && has_explicit_point(tool.editing->second))
    return std::nullopt;
  const std::span<const SelectionItem> faces = tool_input_picks(inputs, kHoleFaceSlot);
  if (faces.empty())
    return std::nullopt;
  const SelectionItem& first = faces.front();
  // The placement counts only for the face it was made on. After another face is picked it is
  // passed over and replaced below, so the point does not stay behind on the old face.
  if (tool.placed && selection_same(tool.placed->face, first))
    return tool.placed->point;
  // The click that picked the face also tells where on it the hole should go. This is read once:
  // with `placed` set, later clicks no longer move the hole.
  if (selection_same(app.last_click.item, first)) {
    const Vec3f& p = app.last_click.point;
    const auto at = round_point_2({p[0], p[1], p[2]});
    tool.placed = HolePlacement{first, at};
    return at;
  }
  if (first.kind != kSelectionFace)
    return std::nullopt;
  // Reached when the face was not picked by the last click, for example when it was selected
  // beforehand. The hint point is used unrounded.
  const auto ref = doc_face_ref(app, first.id, first.index);
  if (!ref || !ref->hint)
    return std::nullopt;
  const std::array<double, 3> at{ref->hint->point[0], ref->hint->point[1], ref->hint->point[2]};
  tool.placed = HolePlacement{first, at};
  return at;
}

// Returns the points drawn on their own, as hole positions. A point that is an end of a line or
// coincides with a point of a display curve belongs to the outline and is left out. An empty
// result is possible and is no error.
std::vector<doc::PointRef> sketch_free_points(const eval::CSketch& sketch, std::uint64_t sketch_id) {
  const auto near = [](const eval::WorldPoint& a, const eval::WorldPoint& b) {
    // Adds up the differences of the three coordinates, so points 1e-7 apart along one axis count
    // as one, while points 0.001 apart do not.
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 1e-6;
  };
  std::vector<doc::PointRef> out;
  for (const eval::SketchPoint& p : sketch.points) {
    // Entity 0 is the sketch's origin, which the user never drew: no hole there.
    if (p.id == 0)
      continue;
    const bool on_line = std::ranges::any_of(
        sketch.lines, [&](const eval::SketchLine& l) { return near(p.at, l.start) || near(p.at, l.end); });
    // The curves are compared by the points they are displayed with, one by one.
    const bool on_curve = std::ranges::any_of(sketch.curves, [&](const eval::DisplayCurves::Points& c) {
      return std::ranges::any_of(c, [&](const eval::WorldPoint& q) { return near(p.at, q); });
    });
    if (!on_line && !on_curve)
      out.emplace_back(doc::PointSketchPoint{doc::StepRef{sketch_id}, p.id});
  }
  return out;
}

// Tells plain numbers from expressions: " 12.5 mm" and "+3" pass, while "2*6", "12,5" and "1 cm"
// do not, because something is left over after the number. An empty list passes.
bool plain_number_texts(std::span<const std::string> texts) {
  const auto trim = [](std::string_view s) {
    // The cast matters: isspace is undefined for negative values, which bytes of non-ASCII text
    // have where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
      s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
      s.remove_suffix(1);
    return s;
  };
  return std::ranges::all_of(texts, [&](const std::string& text) {
    std::string_view s = trim(text);
    if (s.ends_with("mm"))
      s = trim(s.substr(0, s.size() - 2));
    // from_chars does not accept a leading plus, so it is taken off first.
    if (s.starts_with('+'))
      s.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The end has to be reached as well: for "2*6" from_chars succeeds with 2 and stops at the
    // asterisk.
    return !s.empty() && ec == std::errc{} && end == s.data() + s.size();
  });
}

void drill_hole_command(App& app) {
  if (refused_on_demo(app, kHoleLabel))
    return;
  start_tool(app, new_hole_tool_state(), new_hole_input_slots());
}

// Returns false, with no tool started, for a step that is not a hole, for a hole whose plane is
// not a face, since the slot can show only faces, and for an extent that cannot be turned back
// into inputs.
bool edit_hole_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Hole>(&step->kind) : nullptr;
  if (!stored || !std::holds_alternative<doc::TopoRef>(stored->face))
    return false;
  // A copy: starting the tool may change the document.
  const doc::Hole h = *stored;
  const auto ext = extent_to_input(app, h.extent);
  if (!ext)
    return false;

  std::vector<ToolInput> slots = new_hole_input_slots();
  if (auto face = topo_ref_to_selection(app, std::get<doc::TopoRef>(h.face)))
    slots[kHoleFaceSlot].picks.push_back(*face);
  ToolInput& points = slots[kHolePointSlot];
  // Coordinate points match none of the branches. They stay in the stored step, from which build
  // copies them, or become the placement further down.
  for (const doc::PointRef& p : h.points) {
    if (const auto* sp = std::get_if<doc::PointSketchPoint>(&p)) {
      const SelectionItem sketch{kSelectionSketch, 0, 0, sp->sketch.id, 0};
      // Several stored points of one sketch share one pick; without the check, build would expand
      // the sketch once for each of them. Expanding takes the sketch's free points as they are
      // now, so one drawn since then gets a hole too.
      if (!selection_contains(points.picks, sketch))
        points.picks.push_back(sketch);
    } else if (const auto* vertex = std::get_if<doc::TopoRef>(&p)) {
      // A vertex the current result does not name is carried, so that the step keeps it.
      if (auto pick = topo_ref_to_selection(app, *vertex))
        points.picks.push_back(*pick);
      else
        points.carried.push_back(*vertex);
    } else if (const auto* construction = std::get_if<doc::StepRef>(&p)) {
      points.picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
    } else if (std::holds_alternative<doc::PointOrigin>(p)) {
      points.picks.push_back(SelectionItem{kSelectionOrigin, kOriginPoint, 0, 0, 0});
    }
  }
  for (const doc::BodyId& body : h.targets)
    slots[kHoleTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});
  if (ext->pick)
    slots[kHoleObjectSlot].picks.push_back(*ext->pick);

  auto tool = new_hole_tool_state();
  tool->extent = static_cast<Ext>(ext->choice);
  // Only choice 0 comes with a depth text; otherwise the field keeps the default of a new tool.
  if (ext->choice == 0)
    tool->depth = ui::ValueField("Hloubka", ext->distance, doc::Unit::mm);
  tool->diameter = ui::ValueField("Průměr", h.diameter.text, doc::Unit::mm);
  tool->tip_angle = ui::ValueField("Úhel špičky", h.tip_angle.text, doc::Unit::deg);
  if (const auto* cb = std::get_if<doc::HoleCounterbore>(&h.kind)) {
    tool->kind = Kind::counterbore;
    tool->cbore_diameter = ui::ValueField("Průměr zahloubení", cb->diameter.text, doc::Unit::mm);
    tool->cbore_depth = ui::ValueField("Hloubka zahloubení", cb->depth.text, doc::Unit::mm);
  } else if (const auto* cs = std::get_if<doc::HoleCountersink>(&h.kind)) {
    tool->kind = Kind::countersink;
    tool->csink_diameter = ui::ValueField("Průměr zahloubení", cs->diameter.text, doc::Unit::mm);
    tool->csink_angle = ui::ValueField("Úhel zahloubení", cs->angle.text, doc::Unit::deg);
  }
  // A single typed or defaulted position becomes the draggable default position again.
  if (h.points.size() == 1 && !slots[kHoleFaceSlot].picks.empty()) {
    if (const auto* xyz = std::get_if<doc::ExprVec3>(&h.points.front())) {
      const std::array<std::string, 3> texts{(*xyz)[0].text, (*xyz)[1].text, (*xyz)[2].text};
      std::array<double, 3> at{};
      // A position written as an expression stays as stored. Turned into a placement, it would be
      // saved as bare numbers and the expression would be lost.
      bool ok = plain_number_texts(texts);
      // Stops at the first text that gives no value; `at` is then only partly filled and is not
      // used.
      for (std::size_t i = 0; ok && i < 3; ++i) {
        const auto v = parse_number_field(app, texts[i], doc::Unit::mm);
        ok = v.has_value();
        if (ok)
          at[i] = *v;
      }
      if (ok) {
        tool->placed = HolePlacement{slots[kHoleFaceSlot].picks.front(), at};
        // Both lines belong together. With the stored coordinates still kept, build would use them
        // and default_hole_point would return nothing, so there would be no arrow to drag.
        tool->keep_stored_points = false;
      }
    }
  }
  // Holds the hole as it was opened: build compares its payload with it and takes the stored face,
  // vertices and coordinates from it.
  tool->editing = std::pair{step_id, h};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// Swaps only the tool; the session's slots stay. The new tool has neither an edited step nor a
// placement, so the next build makes a new hole and looks for the default position afresh.
void prefilled_hole_tool(App& app) {
  if (!app.tool_session)
    return;
  auto tool = new_hole_tool_state();
  tool->diameter = ui::ValueField("Průměr", "4 mm", doc::Unit::mm);
  tool->depth = ui::ValueField("Hloubka", "8 mm", doc::Unit::mm);
  app.tool_session->tool = std::move(tool);
}

} // namespace kovra::app::tools::model
