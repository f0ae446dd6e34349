// The shared pick-to-reference helpers of the model tools, and their way back when a stored step
// is reopened. Everything here reads the App's caches and the document's lookups only.

#include "kovra-app/src/tools/model/inputs.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::model {

namespace {

constexpr std::string_view kInputsPickPath = "Vyberte cestu (náčrt nebo hrany)";

// Relies on the plane sub-kinds being one unbroken run from XY to YZ. A true result is also what
// makes the subtraction in origin_plane_of valid.
bool is_origin_plane(const SelectionItem& item) {
  return item.kind == kSelectionOrigin && item.sub_kind >= kOriginPlaneXY && item.sub_kind <= kOriginPlaneYZ;
}
// Call only once is_origin_plane has accepted the item; an axis or point would be cast to a value
// outside the run of planes. doc::OriginPlane has to list its planes in the same order as the
// sub-kinds, starting at 0.
doc::OriginPlane origin_plane_of(const SelectionItem& item) {
  return static_cast<doc::OriginPlane>(item.sub_kind - kOriginPlaneXY);
}

// False for a step with no construction result as well as for one of another kind, so callers need
// no null check of their own.
bool construction_is(const App& app, const SelectionItem& item, eval::ConstructKind kind) {
  const eval::ConstructElem* c = construction_of_step(app, item.id);
  return c && c->kind == kind;
}

// Whatever is neither a face nor an edge name counts as a vertex. elements_of_kind falls back the
// same way, so the two must change together if another name type is added.
std::uint8_t item_kind_of(const doc::ElemName& name) {
  if (std::holds_alternative<doc::FaceName>(name))
    return kSelectionFace;
  if (std::holds_alternative<doc::EdgeName>(name))
    return kSelectionEdge;
  return kSelectionVertex;
}

// The list is returned by reference and lives only as long as the map.
const std::vector<doc::NamedElem>& elements_of_kind(const doc::ElementMap& map, std::uint8_t kind) {
  if (kind == kSelectionFace)
    return map.faces;
  if (kind == kSelectionEdge)
    return map.edges;
  return map.vertices;
}

} // namespace

// Reads the view cache rather than the body itself, so the result has float precision. The first
// body with the item's id settles the answer: an index past its vertices, as a selection older
// than the cache may hold, gives nothing instead of reading out of range.
std::optional<Vec3f> vertex_position(const App& app, const SelectionItem& item) {
  for (const SnapBody& body : app.caches.view_cache->bodies) {
    if (body.id == item.id)
      return item.index < body.vertices.size() ? std::optional(body.vertices[item.index]) : std::nullopt;
  }
  return std::nullopt;
}

// Null when there is no document, when the step has no result, or when that result holds no
// construction element.
const eval::ConstructElem* construction_of_step(const App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  const doc::COutPtr out = d ? doc::doc_step_result(*d, step) : nullptr;
  return out ? eval::step_output_construct(*out) : nullptr;
}

// Gives nothing for an item that cannot serve as a plane, such as a construction axis or the
// origin point, and also for a face whose reference cannot be made. Callers cannot tell these
// cases apart.
std::optional<doc::PlaneRef> plane_ref_from_selection(const App& app, const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionFace:
    if (auto ref = doc_face_ref(app, item.id, item.index))
      return doc::PlaneRef{std::move(*ref)};
    return std::nullopt;
  case kSelectionConstruction:
    if (construction_is(app, item, eval::ConstructKind::plane))
      return doc::PlaneRef{doc::StepRef{item.id}};
    return std::nullopt;
  case kSelectionOrigin:
    if (is_origin_plane(item))
      return doc::PlaneRef{origin_plane_of(item)};
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

std::optional<doc::AxisRef> axis_ref_from_selection(const App& app, const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionEdge:
    if (auto ref = doc_edge_ref(app, item.id, item.index))
      return doc::AxisRef{std::move(*ref)};
    return std::nullopt;
  case kSelectionConstruction:
    if (construction_is(app, item, eval::ConstructKind::axis))
      return doc::AxisRef{doc::StepRef{item.id}};
    return std::nullopt;
  case kSelectionOrigin:
    // The axis sub-kinds sit directly below the planes, hence the half-open range: kOriginAxisX
    // itself gives axis 0 and kOriginPlaneXY is already excluded.
    if (item.sub_kind >= kOriginAxisX && item.sub_kind < kOriginPlaneXY)
      return doc::AxisRef{static_cast<doc::OriginAxis>(item.sub_kind - kOriginAxisX)};
    return std::nullopt;
  // Built from the ids alone, with no lookup in the document, so unlike the other branches this
  // one cannot fail here.
  case kSelectionSketchLine:
    return doc::AxisRef{doc::AxisSketchLine{doc::StepRef{item.id}, item.second}};
  default:
    return std::nullopt;
  }
}

// A vertex is named through its position: the view cache supplies the coordinates, and the
// elements of the document's body at that point form the reference. Both the body entry and the
// cached vertex are therefore needed.
std::optional<doc::PointRef> point_ref_from_selection(const App& app, const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionVertex: {
    const doc::BodyEntry* entry = doc_body_by_id(app, item.id);
    const std::optional<Vec3f> at = vertex_position(app, item);
    if (!entry || !at)
      return std::nullopt;
    if (auto ref = eval::elements_at_point(entry->body, {(*at)[0], (*at)[1], (*at)[2]}))
      return doc::PointRef{std::move(*ref)};
    return std::nullopt;
  }
  case kSelectionConstruction:
    if (construction_is(app, item, eval::ConstructKind::point))
      return doc::PointRef{doc::StepRef{item.id}};
    return std::nullopt;
  case kSelectionOrigin:
    if (item.sub_kind == kOriginPoint)
      return doc::PointRef{doc::PointOrigin{}};
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

// Only a vertex can fall back to coordinates; a construction or origin item that gives no
// reference stays without one. The fallback is a fixed position, so it does not follow the body
// when earlier steps change.
std::optional<doc::PointRef> point_ref_from_selection_or_xyz(const App& app, const SelectionItem& item) {
  if (auto ref = point_ref_from_selection(app, item))
    return ref;
  if (item.kind != kSelectionVertex)
    return std::nullopt;
  const std::optional<Vec3f> at = vertex_position(app, item);
  if (!at)
    return std::nullopt;
  return doc::PointRef{doc::ExprVec3{format_coordinate_mm((*at)[0]), format_coordinate_mm((*at)[1]),
                                     format_coordinate_mm((*at)[2])}};
}

// The choice is 0 for the slot's pick and 1 to 3 for the origin planes, the numbering
// plane_ref_from_slot decodes, so the order of the texts must not change alone. A value past the
// list shows "?" and stays as it is until the user picks an entry.
void plane_choice_row(const platform::Fonts* fonts, std::string_view label, std::uint8_t& choice) {
  static constexpr std::array<std::string_view, 4> kTexts{"Vybraná", "XY", "XZ", "YZ"};
  static constexpr std::array<std::string_view, 4> kHovers{"Vybraná plocha nebo rovina", "Rovina XY",
                                                           "Rovina XZ", "Rovina YZ"};
  ui::grid_row_begin(fonts, label);
  // Every such row uses the same "##plane" id, so the label is pushed to keep several rows in one
  // panel apart.
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  const std::string shown(choice < kTexts.size() ? kTexts[choice] : std::string_view("?"));
  if (ImGui::BeginCombo("##plane", shown.c_str())) {
    for (std::uint8_t i = 0; i < kTexts.size(); ++i) {
      const std::string text(kTexts[i]);
      if (ImGui::Selectable(text.c_str(), choice == i))
        choice = i;
      if (ImGui::IsItemHovered()) {
        const std::string hover(kHovers[i]);
        ImGui::SetTooltip("%s", hover.c_str());
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

// A choice of 1 to 3 wins over whatever the slot holds: choice 2, shown as XZ, becomes OriginPlane
// value 1. For other choices the first pick is used, and a carried reference counts only while
// nothing is picked. A pick that gives no plane thus ends in the error rather than falling back to
// the carried one.
std::expected<doc::PlaneRef, std::string> plane_ref_from_slot(const App& app, std::uint8_t choice,
                                                              const ToolInput* slot) {
  if (choice >= 1 && choice <= 3)
    return doc::PlaneRef{static_cast<doc::OriginPlane>(choice - 1)};
  if (slot && !slot->picks.empty()) {
    const SelectionItem& first = slot->picks.front();
    if (first.kind == kSelectionFace || first.kind == kSelectionConstruction || is_origin_plane(first)) {
      if (auto plane = plane_ref_from_selection(app, first))
        return std::move(*plane);
    }
  } else if (slot && !slot->carried.empty()) {
    return doc::PlaneRef{slot->carried.front()};
  }
  return std::unexpected(std::string(kPickPlane));
}

// The way back from plane_ref_from_slot: fills the slot and returns the matching choice. The slot
// is emptied first, so an origin plane, which lives in the choice alone, leaves no old pick
// behind. OriginPlane value 1 returns choice 2.
std::uint8_t plane_slot_load_ref(const App& app, const doc::PlaneRef& plane, ToolInput& slot) {
  slot.picks.clear();
  slot.carried.clear();
  if (const auto* origin = std::get_if<doc::OriginPlane>(&plane))
    return static_cast<std::uint8_t>(1 + static_cast<int>(*origin));
  if (const auto* step = std::get_if<doc::StepRef>(&plane)) {
    slot.picks.push_back(construction_selection_item(step->id));
    return kPlaneChoiceSelected;
  }
  if (const auto* face = std::get_if<doc::TopoRef>(&plane)) {
    face_slot_load_refs(app, slot, std::span(face, 1));
    return kPlaneChoiceSelected;
  }
  // Only the face goes into the slot. The point is not kept here, so a caller that needs it must
  // hold on to the stored reference.
  if (const auto* at = std::get_if<doc::PlaneFacePoint>(&plane)) {
    face_slot_load_refs(app, slot, std::span(&at->face, 1));
    return kPlaneChoiceSelected;
  }
  return kPlaneChoiceNone;
}

// Looks the reference up in the body as it is now, so the same reference may give another index
// after a rebuild, or nothing if the body or element is gone.
std::optional<SelectionItem> topo_ref_to_selection(const App& app, const doc::TopoRef& ref) {
  if (!app.real_document())
    return std::nullopt;
  const std::uint64_t packed = pack_body_id(ref.body.step, static_cast<std::uint16_t>(ref.body.index));
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  if (!entry || !entry->body.elements)
    return std::nullopt;
  const auto match = doc::resolve_topo_ref(*entry->body.elements, ref);
  if (!match)
    return std::nullopt;
  const std::uint8_t kind = item_kind_of(ref.name);
  // The index counts within the list of the reference's own kind, so it is checked against that
  // list; otherwise the item could point past the end.
  if (match->index >= elements_of_kind(*entry->body.elements, kind).size())
    return std::nullopt;
  return SelectionItem{kind, 0, match->index, packed, 0};
}

// References that no longer resolve are left out, so the result can be shorter than the input and
// must not be matched to it by position. face_slot_load_refs is the variant that keeps them.
std::vector<SelectionItem> topo_refs_to_selection(const App& app, std::span<const doc::TopoRef> refs) {
  std::vector<SelectionItem> out;
  for (const doc::TopoRef& ref : refs)
    if (auto item = topo_ref_to_selection(app, ref))
      out.push_back(*item);
  return out;
}

// Each reference ends up either as a pick or, if it does not resolve now, as carried, so reopening
// a step loses none. The order between the two groups is not kept: A, B, C with B unresolved loads
// as picks A, C and carried B, and face_slot_to_refs returns A, C, B. Edges work too, since the
// item kind comes from the reference's name.
void face_slot_load_refs(const App& app, ToolInput& slot, std::span<const doc::TopoRef> refs) {
  slot.picks.clear();
  slot.carried.clear();
  for (const doc::TopoRef& ref : refs) {
    if (auto item = topo_ref_to_selection(app, ref))
      slot.picks.push_back(*item);
    else
      slot.carried.push_back(ref);
  }
}

std::vector<doc::TopoRef> face_slot_to_refs(const App& app, const ToolInput& slot) {
  std::vector<doc::TopoRef> out;
  for (const SelectionItem& item : slot.picks) {
    if (item.kind != kSelectionFace)
      continue;
    if (auto ref = doc_face_ref(app, item.id, item.index))
      out.push_back(std::move(*ref));
  }
  // Fixed before the loop, so carried references are compared with the picked ones only, not with
  // each other. The iterators are rebuilt from begin() on each pass because push_back may move the
  // storage.
  const std::size_t picked = out.size();
  for (const doc::TopoRef& ref : slot.carried) {
    if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(picked), ref) ==
        out.begin() + static_cast<std::ptrdiff_t>(picked))
      out.push_back(ref);
  }
  return out;
}

// Matches on body and name only and then takes over the whole stored reference, so its other data
// survives an edit that leaves the element picked. Order and length of the list stay the same, and
// references without a stored match are untouched.
void keep_stored_refs(std::vector<doc::TopoRef>& refs, std::span<const doc::TopoRef> stored) {
  for (doc::TopoRef& ref : refs) {
    const auto same = std::ranges::find_if(
        stored, [&](const doc::TopoRef& s) { return s.body == ref.body && s.name == ref.name; });
    if (same != stored.end())
      ref = *same;
  }
}

// Choice 0 is a distance, 1 is up to the picked face or plane, and 2 or more is through
// everything. The message only ends up in brackets in the two pick errors.
std::expected<doc::Extent, std::string> resolve_extent_input(const App& app, std::uint8_t choice,
                                                             const ui::ValueField& distance,
                                                             const ToolInput* slot,
                                                             std::string_view message) {
  if (choice == 0) {
    // The field is resolved only to catch errors; what gets stored is its text, so an expression
    // stays an expression.
    if (auto error = value_field_error_text(app, distance))
      return std::unexpected(std::move(*error));
    return doc::Extent{doc::ExprText{ui::value_field_display_text(distance)}};
  }
  if (choice >= 2)
    return doc::Extent{doc::ExtentAll{}};
  const std::string pick_message = fmt::format("Vyberte plochu nebo konstrukční rovinu ({})", message);
  const std::string not_plane = fmt::format("Vybraný konstrukční prvek není rovina ({})", message);
  // Only picks count here. Unlike in plane_ref_from_slot, a carried reference does not stand in
  // for a missing pick.
  if (!slot || slot->picks.empty())
    return std::unexpected(pick_message);
  const SelectionItem& first = slot->picks.front();
  switch (first.kind) {
  case kSelectionOrigin:
    if (!is_origin_plane(first))
      return std::unexpected(not_plane);
    return doc::Extent{doc::PlaneRef{origin_plane_of(first)}};
  case kSelectionConstruction:
    if (!construction_is(app, first, eval::ConstructKind::plane))
      return std::unexpected(not_plane);
    return doc::Extent{doc::PlaneRef{doc::StepRef{first.id}}};
  // A face is stored directly as a TopoRef, not wrapped in a PlaneRef; extent_to_input tells the
  // two apart by that.
  case kSelectionFace:
    if (auto ref = doc_face_ref(app, first.id, first.index))
      return doc::Extent{std::move(*ref)};
    return std::unexpected(pick_message);
  default:
    return std::unexpected(pick_message);
  }
}

// Reverses resolve_extent_input with the same choice numbers. A face that no longer resolves still
// gives choice 1, only without an item, while an empty result means the extent has no form this
// input can show.
std::optional<ExtentInput> extent_to_input(const App& app, const doc::Extent& extent) {
  if (const auto* distance = std::get_if<doc::ExprText>(&extent))
    return ExtentInput{0, distance->text, std::nullopt};
  if (const auto* face = std::get_if<doc::TopoRef>(&extent))
    return ExtentInput{1, {}, topo_ref_to_selection(app, *face)};
  if (const auto* plane = std::get_if<doc::PlaneRef>(&extent)) {
    if (const auto* origin = std::get_if<doc::OriginPlane>(plane))
      return ExtentInput{1, {}, origin_plane_item(*origin)};
    if (const auto* step = std::get_if<doc::StepRef>(plane))
      return ExtentInput{1, {}, construction_selection_item(step->id)};
    return std::nullopt;
  }
  return ExtentInput{2, {}, std::nullopt};
}

// Without `required`, an empty list is a valid result and not an error, so the caller has to give
// it a meaning.
std::expected<std::vector<doc::BodyId>, std::string>
target_bodies_from_slot(std::span<const SelectionItem> picks, bool required) {
  std::vector<doc::BodyId> bodies = selection_body_ids(picks);
  if (required && bodies.empty())
    return std::unexpected(std::string(kPickTargets));
  return bodies;
}

std::expected<doc::PathRef, std::string> path_ref_from_slot(const App& app, const ToolInput& slot,
                                                            const doc::PathSketch* carried) {
  // The first pick decides the kind of path. With a sketch in front, later picks and carried edges
  // are ignored. The stored entity list is taken over only if the sketch is still the same one,
  // since its entities belong to that sketch; otherwise the list stays empty.
  if (!slot.picks.empty() && slot.picks.front().kind == kSelectionSketch) {
    doc::PathSketch path{doc::StepRef{slot.picks.front().id}, {}};
    if (carried && carried->sketch == path.sketch)
      path.entities = carried->entities;
    return doc::PathRef{std::move(path)};
  }
  std::vector<doc::TopoRef> edges = selection_edge_refs(app, slot.picks);
  // Stored edges that name no current edge stay part of the path after the picked ones, so a
  // reopened step loses none of them.
  const std::size_t picked = edges.size();
  for (const doc::TopoRef& ref : slot.carried)
    if (std::find(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(picked), ref) ==
        edges.begin() + static_cast<std::ptrdiff_t>(picked))
      edges.push_back(ref);
  if (edges.empty())
    return std::unexpected(std::string(kInputsPickPath));
  return doc::PathRef{std::move(edges)};
}

// The slot has no room for a sketch path's entity list. To keep it, the caller passes the stored
// path to path_ref_from_slot as `carried`.
void path_slot_load_ref(const App& app, const doc::PathRef& path, ToolInput& slot) {
  slot.picks.clear();
  slot.carried.clear();
  if (const auto* sketch = std::get_if<doc::PathSketch>(&path)) {
    slot.picks.push_back(SelectionItem{kSelectionSketch, 0, 0, sketch->sketch.id, 0});
    return;
  }
  // std::get throws on any other alternative, so a further kind of path needs its own branch
  // before this line.
  face_slot_load_refs(app, slot, std::get<std::vector<doc::TopoRef>>(path));
}

// Applies only when both paths are edge lists; a null `stored` or a sketch on either side leaves
// the path unchanged.
void keep_stored_path(doc::PathRef& path, const doc::PathRef* stored) {
  auto* edges = std::get_if<std::vector<doc::TopoRef>>(&path);
  const auto* stored_edges = stored ? std::get_if<std::vector<doc::TopoRef>>(stored) : nullptr;
  if (edges && stored_edges)
    keep_stored_refs(*edges, *stored_edges);
}

// An empty result means the field is valid. Otherwise the label is put before the error, so the
// user sees which field is meant.
std::optional<std::string> value_field_error_text(const App& app, const ui::ValueField& field) {
  const auto value = ui::resolve_value_field(field, app);
  if (value)
    return std::nullopt;
  return fmt::format("{}: {}", field.label, value.error());
}

// Rounds to three decimals and strips what adds nothing: 2.5 goes from "2.500" to "2.5", and 4
// from "4.000" to "4". A small negative such as -0.0001 becomes "-0.000", then "-0", which the
// last test turns into "0".
std::string format_number_trim(double value) {
  std::string text = fmt::format("{:.3f}", value);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  if (text == "-0")
    text = "0";
  return text;
}

// Keeps four decimals, one more than format_number_trim, and adds the unit so the text can serve
// as an expression: 12.34567 gives "12.3457 mm".
std::string format_coordinate_mm(double value) {
  // +0.0 turns a rounded negative zero into a plain one.
  const double rounded = std::round(value * 1e4) / 1e4 + 0.0;
  std::array<char, 64> buffer{};
  // Without a precision, to_chars writes the shortest digits that read back as the same value, so
  // 5 gives "5" with no zeros to trim. It also ignores the locale, so the decimal separator is a
  // point on every system. Fixed format rules out exponents, and the 64 characters hold any finite
  // float coordinate, which has at most 39 digits before the point.
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded, std::chars_format::fixed);
  if (ec != std::errc{})
    return "0 mm";
  return std::string(buffer.data(), end) + " mm";
}

void checkbox_row(const platform::Fonts* fonts, std::string_view label, bool& value) {
  ui::grid_row_begin(fonts, label);
  // The checkbox id is the same in every row, so the label keeps the rows apart; two rows with
  // equal labels in the same ID scope would clash.
  ImGui::PushID(label.data(), label.data() + label.size());
  ui::checkbox("##check", &value);
  ImGui::PopID();
}

} // namespace kovra::app::tools::model
