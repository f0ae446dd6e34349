// The construction tool: the kind table, the slots and their origin choices, the build from the
// slots' references, the offset plane's handle, the commands and the editor of stored steps.

#include "kovra-app/src/tools/edit/construct.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

using P = ConstructPick;
using CKind = ConstructKind;
using model::construction_of_step;

// Both along-path kinds, the plane and the point, use this one row, so their label, default text
// and unit stay the same.
constexpr ConstructFieldRow kPathPosition{"Poloha (0 až 1)", "0.5", doc::Unit::none};

// Slots are appended in the order of the list, and that order is a contract: payload_of,
// stored_of, origin_choice and loaded address a slot by the same index.
constexpr ConstructKindRow kind_row(std::string_view id, std::string_view label, std::string_view icon,
                                    std::uint8_t painted, std::initializer_list<ConstructSlotRow> slots,
                                    std::optional<ConstructFieldRow> field = std::nullopt) {
  ConstructKindRow r{id, label, icon, painted, {}, 0, field};
  for (const ConstructSlotRow& s : slots)
    r.slots[r.slot_count++] = s;
  return r;
}

// Index 0 of each origin list means that no origin is chosen, so a real origin is stored as its
// enumerator plus one.
constexpr std::string_view kConstructNoOrigin = "-";
// origin_value casts the list index minus one to doc::OriginPlane, so the names after the dash
// have to follow the order of that enum; kAxisOrigins has the same tie to doc::OriginAxis.
constexpr std::array<std::string_view, 4> kPlaneOrigins{kConstructNoOrigin, "XY", "XZ", "YZ"};
constexpr std::array<std::string_view, 4> kAxisOrigins{kConstructNoOrigin, "X", "Y", "Z"};
constexpr std::array<std::string_view, 2> kPointOrigins{kConstructNoOrigin, "Počátek"};

// Labels are program constants with plain ASCII capitals.
std::string lower_label(std::string_view label) {
  std::string out(label);
  // Bytes outside A to Z pass unchanged, so the UTF-8 bytes of accented letters stay whole:
  // "Kružnice" becomes "kružnice".
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returning a bare std::unexpected lets construct_slot_value hand the message on directly as its
// own std::expected result.
std::unexpected<std::string> unusable(std::string_view label) {
  return std::unexpected(fmt::format("{}: vybraný prvek nejde použít", label));
}

// The step's payload category: 0 plane, 1 axis, 2 point.
int category_of(ConstructKind kind) {
  // The limits rest on the enumerator order: 0 to 7 are planes, 8 to 12 axes, the rest points. For
  // example axis_cylinder is 8 and gives 1. A kind inserted in the middle moves these limits and
  // the primary indexes in register_construct_commands.
  const auto k = static_cast<int>(kind);
  return k <= 7 ? 0 : k <= 12 ? 1 : 2;
}

// The reference of one pick by the slot's class; none when the pick cannot become one.
std::optional<ConstructRef> pick_value(const App& app, ConstructPick pick, const SelectionItem& item) {
  switch (pick) {
  case P::plane:
    // The item's kind is tested before the conversion, so a picked edge or vertex gives no plane
    // even though the slot is asked for one.
    if (item.kind == kSelectionFace || item.kind == kSelectionConstruction || item.kind == kSelectionOrigin)
      if (auto plane = model::plane_ref_from_selection(app, item))
        return ConstructRef{std::move(*plane)};
    return std::nullopt;
  case P::axis:
    if (item.kind == kSelectionEdge || item.kind == kSelectionConstruction || item.kind == kSelectionOrigin)
      if (auto axis = model::axis_ref_from_selection(app, item))
        return ConstructRef{std::move(*axis)};
    return std::nullopt;
  case P::point:
    // There is no kind test here: point_ref_from_selection alone decides which items give a point.
    if (auto point = model::point_ref_from_selection(app, item))
      return ConstructRef{std::move(*point)};
    return std::nullopt;
  case P::face:
  case P::edge:
  // The item's own kind selects the face or the edge lookup, because a circle slot takes both. The
  // narrower choice for face and edge slots is made by the pick classes in construct_slots.
  case P::circle: {
    std::optional<doc::TopoRef> ref;
    if (item.kind == kSelectionFace)
      ref = doc_face_ref(app, item.id, item.index);
    else if (item.kind == kSelectionEdge)
      ref = doc_edge_ref(app, item.id, item.index);
    if (ref)
      return ConstructRef{std::move(*ref)};
    return std::nullopt;
  }
  // A vertex slot needs a topological reference, so a point reference that holds another
  // alternative, such as a construction step, is turned down.
  case P::vertex:
    if (item.kind == kSelectionVertex)
      if (auto point = model::point_ref_from_selection(app, item))
        if (auto* topo = std::get_if<doc::TopoRef>(&*point))
          return ConstructRef{std::move(*topo)};
    return std::nullopt;
  }
  return std::nullopt;
}

// The reference a slot without a pick names through its origin choice.
std::optional<ConstructRef> origin_value(ConstructPick pick, std::uint64_t choice) {
  // Choices 1 to 3 map to enumerators 0 to 2, so choice 2 of a plane slot, "XZ", becomes
  // enumerator 1. Choice 0 and values past the list fall through to no reference.
  if (pick == P::plane && choice >= 1 && choice <= 3)
    return ConstructRef{doc::PlaneRef{static_cast<doc::OriginPlane>(choice - 1)}};
  if (pick == P::axis && choice >= 1 && choice <= 3)
    return ConstructRef{doc::AxisRef{static_cast<doc::OriginAxis>(choice - 1)}};
  if (pick == P::point && choice == 1)
    return ConstructRef{doc::PointRef{doc::PointOrigin{}}};
  return std::nullopt;
}

// Payload and references --------------------------------------------------------------------

const doc::PlaneRef& plane_at(const std::vector<ConstructRef>& r, std::size_t i) {
  // std::get throws std::bad_variant_access when the slot holds another class of reference, so
  // every index used in payload_of must agree with the slot's pick class in kConstructKinds. The
  // same holds for the three helpers below.
  return std::get<doc::PlaneRef>(r[i]);
}
const doc::AxisRef& axis_at(const std::vector<ConstructRef>& r, std::size_t i) {
  return std::get<doc::AxisRef>(r[i]);
}
const doc::PointRef& point_at(const std::vector<ConstructRef>& r, std::size_t i) {
  return std::get<doc::PointRef>(r[i]);
}
const doc::TopoRef& topo_at(const std::vector<ConstructRef>& r, std::size_t i) {
  return std::get<doc::TopoRef>(r[i]);
}

// The step payload of the kind from the slots' references (in slot order) and the field text.
doc::StepKind payload_of(ConstructKind kind, const std::vector<ConstructRef>& r, const std::string& text) {
  // The text is stored as the user's expression, not as a computed number; kinds without a field
  // do not use it.
  const doc::ExprText t{text};
  switch (kind) {
  case CKind::plane_offset:
    return doc::ConstructPlane{doc::PlaneOffset{plane_at(r, 0), t}};
  case CKind::plane_angle:
    return doc::ConstructPlane{doc::PlaneAtAngle{axis_at(r, 0), t}};
  case CKind::plane_tangent:
    // The face comes from slot 0 and the reference plane from slot 1, although the angle stands
    // between them in the payload.
    return doc::ConstructPlane{doc::PlaneTangent{topo_at(r, 0), t, plane_at(r, 1)}};
  case CKind::midplane:
    return doc::ConstructPlane{doc::PlaneMidplane{plane_at(r, 0), plane_at(r, 1)}};
  case CKind::plane_perp:
    return doc::ConstructPlane{doc::PlanePerpendicular{axis_at(r, 0), point_at(r, 1)}};
  case CKind::plane_two_edges:
    return doc::ConstructPlane{doc::PlaneTwoEdges{axis_at(r, 0), axis_at(r, 1)}};
  case CKind::plane_three_points:
    return doc::ConstructPlane{doc::PlaneThreePoints{point_at(r, 0), point_at(r, 1), point_at(r, 2)}};
  case CKind::plane_along_path:
    return doc::ConstructPlane{doc::PlaneAlongPath{topo_at(r, 0), t}};
  case CKind::axis_cylinder:
    return doc::ConstructAxis{doc::AxisThroughCylinder{topo_at(r, 0)}};
  case CKind::axis_perp_face:
    return doc::ConstructAxis{doc::AxisPerpendicularAtPoint{topo_at(r, 0), point_at(r, 1)}};
  case CKind::axis_two_planes:
    return doc::ConstructAxis{doc::AxisTwoPlanes{plane_at(r, 0), plane_at(r, 1)}};
  case CKind::axis_two_points:
    return doc::ConstructAxis{doc::AxisTwoPoints{point_at(r, 0), point_at(r, 1)}};
  case CKind::axis_edge:
    // This slot has the class edge, so the reference is topological; the two-edge kinds use axis
    // slots instead and therefore also take construction and origin axes.
    return doc::ConstructAxis{doc::AxisThroughEdge{topo_at(r, 0)}};
  case CKind::point_vertex:
    return doc::ConstructPoint{doc::PointAtVertex{topo_at(r, 0)}};
  case CKind::point_two_edges:
    return doc::ConstructPoint{doc::PointTwoEdges{axis_at(r, 0), axis_at(r, 1)}};
  case CKind::point_three_planes:
    return doc::ConstructPoint{doc::PointThreePlanes{plane_at(r, 0), plane_at(r, 1), plane_at(r, 2)}};
  case CKind::point_circle:
    return doc::ConstructPoint{doc::PointCircleCenter{topo_at(r, 0)}};
  case CKind::point_edge_plane:
    // The slot labelled as an edge has the class axis, hence axis_at and not topo_at.
    return doc::ConstructPoint{doc::PointEdgeAndPlane{axis_at(r, 0), plane_at(r, 1)}};
  case CKind::point_along_path:
    return doc::ConstructPoint{doc::PointAlongPath{topo_at(r, 0), t}};
  }
  // Reached only when the value matches none of the enumerators listed above.
  return doc::ConstructPoint{};
}

// A stored payload taken apart: its kind, its references in slot order and its field text.
struct StoredConstruct {
  ConstructKind kind = CKind::plane_offset;
  std::vector<ConstructRef> refs;
  // Stays empty for kinds without a field; edit_construct_step copies it back only when the tool
  // has one.
  std::string text;
};

// The inverse of payload_of. The references must come out in the same slot order, since
// edit_construct_step pairs refs[i] with slot i; a new kind needs its branch in both functions.
std::optional<StoredConstruct> stored_of(const doc::StepKind& step) {
  if (const auto* plane = std::get_if<doc::ConstructPlane>(&step)) {
    // The visit works on the payload cast to its variant base. The closing else takes whatever
    // alternative is left, so a new alternative needs its own branch before it, or it would be
    // read as a plane along a path.
    return std::visit(
        [](const auto& m) -> StoredConstruct {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, doc::PlaneOffset>)
            return {CKind::plane_offset, {m.plane}, m.distance.text};
          else if constexpr (std::is_same_v<T, doc::PlaneAtAngle>)
            return {CKind::plane_angle, {m.axis}, m.angle.text};
          else if constexpr (std::is_same_v<T, doc::PlaneTangent>)
            return {CKind::plane_tangent, {m.face, m.reference}, m.angle.text};
          else if constexpr (std::is_same_v<T, doc::PlaneMidplane>)
            return {CKind::midplane, {m.a, m.b}, {}};
          else if constexpr (std::is_same_v<T, doc::PlanePerpendicular>)
            return {CKind::plane_perp, {m.axis, m.point}, {}};
          else if constexpr (std::is_same_v<T, doc::PlaneTwoEdges>)
            return {CKind::plane_two_edges, {m.a, m.b}, {}};
          else if constexpr (std::is_same_v<T, doc::PlaneThreePoints>)
            return {CKind::plane_three_points, {m.a, m.b, m.c}, {}};
          else
            return {CKind::plane_along_path, {m.path}, m.position.text};
        },
        static_cast<const doc::ConstructPlane::variant&>(*plane));
  }
  if (const auto* axis = std::get_if<doc::ConstructAxis>(&step)) {
    return std::visit(
        [](const auto& m) -> StoredConstruct {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, doc::AxisThroughCylinder>)
            return {CKind::axis_cylinder, {m.face}, {}};
          else if constexpr (std::is_same_v<T, doc::AxisPerpendicularAtPoint>)
            return {CKind::axis_perp_face, {m.face, m.point}, {}};
          else if constexpr (std::is_same_v<T, doc::AxisTwoPlanes>)
            return {CKind::axis_two_planes, {m.a, m.b}, {}};
          else if constexpr (std::is_same_v<T, doc::AxisTwoPoints>)
            return {CKind::axis_two_points, {m.a, m.b}, {}};
          else
            return {CKind::axis_edge, {m.edge}, {}};
        },
        static_cast<const doc::ConstructAxis::variant&>(*axis));
  }
  if (const auto* point = std::get_if<doc::ConstructPoint>(&step)) {
    return std::visit(
        [](const auto& m) -> StoredConstruct {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, doc::PointAtVertex>)
            return {CKind::point_vertex, {m.vertex}, {}};
          else if constexpr (std::is_same_v<T, doc::PointTwoEdges>)
            return {CKind::point_two_edges, {m.a, m.b}, {}};
          else if constexpr (std::is_same_v<T, doc::PointThreePlanes>)
            return {CKind::point_three_planes, {m.a, m.b, m.c}, {}};
          else if constexpr (std::is_same_v<T, doc::PointCircleCenter>)
            return {CKind::point_circle, {m.edge}, {}};
          else if constexpr (std::is_same_v<T, doc::PointEdgeAndPlane>)
            return {CKind::point_edge_plane, {m.edge, m.plane}, {}};
          else
            return {CKind::point_along_path, {m.path}, m.position.text};
        },
        static_cast<const doc::ConstructPoint::variant&>(*point));
  }
  // Any step that is not a construction ends here, which makes edit_construct_step return false.
  return std::nullopt;
}

// Reopening -----------------------------------------------------------------------------------

// The face or edge of the reference's body whose persistent name is exactly the stored one; a
// reference that lost its name loads nothing rather than a look-alike.
std::optional<SelectionItem> exact_element(const App& app, const doc::TopoRef& ref) {
  // The reference names its body by step and index, while the document lookup and the selection
  // use one packed number; the index is narrowed to 16 bits on the way.
  const std::uint64_t packed = pack_body_id(ref.body.step, static_cast<std::uint16_t>(ref.body.index));
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  if (!entry || !entry->body.elements)
    return std::nullopt;
  // Every name that is not a face name is looked for among the edges.
  const bool face = std::holds_alternative<doc::FaceName>(ref.name);
  const std::vector<doc::NamedElem>& list = face ? entry->body.elements->faces : entry->body.elements->edges;
  // The position in the list is also the element index of the selection item, the same index
  // pick_value later passes to doc_face_ref or doc_edge_ref.
  for (std::uint32_t i = 0; i < list.size(); ++i)
    if (list[i].name == ref.name)
      return SelectionItem{face ? kSelectionFace : kSelectionEdge, 0, i, packed, 0};
  return std::nullopt;
}

// The vertex of the reference's body nearest its hint point (the earlier one on a tie).
std::optional<SelectionItem> nearest_vertex(const App& app, const doc::TopoRef& ref) {
  // The hint point is the only thing matched here, so a reference without one loads no vertex.
  if (!ref.hint)
    return std::nullopt;
  const std::uint64_t packed = pack_body_id(ref.body.step, static_cast<std::uint16_t>(ref.body.index));
  const auto body = std::ranges::find(app.caches.view_cache->bodies, packed, &SnapBody::id);
  if (body == app.caches.view_cache->bodies.end() || body->vertices.empty())
    return std::nullopt;
  const Vec3f h{static_cast<float>(ref.hint->point[0]), static_cast<float>(ref.hint->point[1]),
                static_cast<float>(ref.hint->point[2])};
  // Starting from infinity sets no limit on the distance: the closest vertex is taken however far
  // it lies from the hint. With distances 2, 0.5 and 0.5 the result is index 1, as the comparison
  // below is strict.
  float best = std::numeric_limits<float>::infinity();
  std::uint32_t best_index = 0;
  for (std::uint32_t i = 0; i < body->vertices.size(); ++i) {
    const Vec3f& v = body->vertices[i];
    const float dx = v[0] - h[0], dy = v[1] - h[1], dz = v[2] - h[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < best) {
      best = d;
      best_index = i;
    }
  }
  return SelectionItem{kSelectionVertex, 0, best_index, packed, 0};
}

// Vertex names go by position because exact_element searches just the face and edge lists.
std::optional<SelectionItem> topo_pick(const App& app, const doc::TopoRef& ref) {
  if (std::holds_alternative<doc::VertexName>(ref.name))
    return nearest_vertex(app, ref);
  return exact_element(app, ref);
}

// What a stored reference puts into its slot: a pick, or an origin choice, or nothing.
struct SlotLoad {
  // At most one of the two members is set: a pick comes with choice 0, and an origin choice comes
  // without a pick.
  std::optional<SelectionItem> pick;
  std::uint64_t choice = 0;
};

// Turns a stored reference back into what the user would have entered. The branches mirror
// pick_value and origin_value, so building again from the loaded slot leads to the same kind of
// reference.
SlotLoad load_ref(const App& app, const ConstructRef& stored) {
  return std::visit(
      [&](const auto& ref) -> SlotLoad {
        using T = std::decay_t<decltype(ref)>;
        if constexpr (std::is_same_v<T, doc::TopoRef>) {
          // A bare topological reference belongs to a face, edge, circle or vertex slot; those
          // have no origin list, hence choice 0.
          return {topo_pick(app, ref), 0};
        } else if constexpr (std::is_same_v<T, doc::PlaneRef>) {
          // Adding one undoes the subtraction in origin_value: enumerator 2 becomes choice 3,
          // shown as "YZ".
          if (const auto* origin = std::get_if<doc::OriginPlane>(&ref))
            return {std::nullopt, 1 + static_cast<std::uint64_t>(*origin)};
          // The item is made from the step id alone; whether that step still exists is not tested
          // at this point.
          if (const auto* step = std::get_if<doc::StepRef>(&ref))
            return {construction_selection_item(step->id), 0};
          if (const auto* face = std::get_if<doc::TopoRef>(&ref))
            return {exact_element(app, *face), 0};
          // A pick can show just the face of this reference. The point on it is kept through
          // LoadedRef, which holds the whole stored reference as long as the pick stays the same.
          if (const auto* at = std::get_if<doc::PlaneFacePoint>(&ref))
            return {exact_element(app, at->face), 0};
          // An alternative with no matching pick leaves the slot empty, and the build then asks
          // the user to choose.
          return {};
        } else if constexpr (std::is_same_v<T, doc::AxisRef>) {
          if (const auto* origin = std::get_if<doc::OriginAxis>(&ref))
            return {std::nullopt, 1 + static_cast<std::uint64_t>(*origin)};
          if (const auto* step = std::get_if<doc::StepRef>(&ref))
            return {construction_selection_item(step->id), 0};
          if (const auto* edge = std::get_if<doc::TopoRef>(&ref))
            return {exact_element(app, *edge), 0};
          return {};
        } else {
          if (std::holds_alternative<doc::PointOrigin>(ref))
            return {std::nullopt, 1};
          if (const auto* step = std::get_if<doc::StepRef>(&ref))
            return {construction_selection_item(step->id), 0};
          // The vertex is found by its hint without looking at the type of its name.
          if (const auto* vertex = std::get_if<doc::TopoRef>(&ref))
            return {nearest_vertex(app, *vertex), 0};
          return {};
        }
      },
      stored);
}

std::array<float, 3> to_float3(const std::array<double, 3>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// A command handler receives only the App, so the kind has to be fixed in the template argument,
// one function for each kind.
template <std::size_t K> void construct_command(App& app) {
  start_construct_tool(app, static_cast<ConstructKind>(K));
}
template <std::size_t... I>
constexpr std::array<CommandHandler, sizeof...(I)> handlers(std::index_sequence<I...>) {
  return {&construct_command<I>...};
}
// Handler K starts kind K, which is why register_construct_commands can use one index for this
// array, the kind table and the enum.
constexpr auto kHandlers = handlers(std::make_index_sequence<kConstructKindCount>{});

} // namespace

// The row index is the numeric value of ConstructKind, so the rows must keep the order of the
// enum: planes in rows 0 to 7, axes in 8 to 12, points in 13 to 18. The slot lists must agree with
// the references payload_of reads.
const std::array<ConstructKindRow, kConstructKindCount> kConstructKinds = {{
    kind_row("plane_offset", "Odsazená rovina", "plane_offset", 46, {{"Rovina", P::plane}},
             ConstructFieldRow{"Vzdálenost", "10 mm", doc::Unit::mm}),
    kind_row("plane_angle", "Rovina pod úhlem", "plane_angle", 46, {{"Osa", P::axis}},
             ConstructFieldRow{"Úhel", "45 deg", doc::Unit::deg}),
    kind_row("plane_tangent", "Tečná rovina", "plane_tangent", 46,
             {{"Plocha", P::face}, {"Referenční rovina", P::plane}},
             ConstructFieldRow{"Úhel", "0 deg", doc::Unit::deg}),
    kind_row("midplane", "Středová rovina", "plane_mid", 46,
             {{"Rovina 1", P::plane}, {"Rovina 2", P::plane}}),
    kind_row("plane_perp", "Kolmá rovina", "plane_perp", 46, {{"Osa", P::axis}, {"Bod", P::point}}),
    kind_row("plane_two_edges", "Rovina dvěma hranami", "plane_two_edges", 46,
             {{"Hrana 1", P::axis}, {"Hrana 2", P::axis}}),
    kind_row("plane_three_points", "Rovina třemi body", "plane_three_points", 46,
             {{"Bod 1", P::point}, {"Bod 2", P::point}, {"Bod 3", P::point}}),
    kind_row("plane_along_path", "Rovina podél cesty", "plane_along_path", 46, {{"Cesta", P::edge}},
             kPathPosition),
    kind_row("axis_cylinder", "Osa válcem/kuželem/torusem", "axis_cylinder", 47, {{"Plocha", P::face}}),
    kind_row("axis_perp_face", "Osa kolmá k ploše v bodě", "axis_perp_face", 47,
             {{"Plocha", P::face}, {"Bod", P::point}}),
    kind_row("axis_two_planes", "Osa dvěma rovinami", "axis_two_planes", 47,
             {{"Rovina 1", P::plane}, {"Rovina 2", P::plane}}),
    kind_row("axis_two_points", "Osa dvěma body", "axis_two_points", 47,
             {{"Bod 1", P::point}, {"Bod 2", P::point}}),
    kind_row("axis_edge", "Osa hranou", "axis_edge", 47, {{"Hrana", P::edge}}),
    kind_row("point_vertex", "Bod ve vrcholu", "point_vertex", 48, {{"Vrchol", P::vertex}}),
    kind_row("point_two_edges", "Bod dvěma hranami", "point_two_edges", 48,
             {{"Hrana 1", P::axis}, {"Hrana 2", P::axis}}),
    kind_row("point_three_planes", "Bod třemi rovinami", "point_three_planes", 48,
             {{"Rovina 1", P::plane}, {"Rovina 2", P::plane}, {"Rovina 3", P::plane}}),
    kind_row("point_circle", "Bod ve středu kružnice/koule/torusu", "point_circle", 48,
             {{"Kružnice", P::circle}}),
    kind_row("point_edge_plane", "Bod hranou a rovinou", "point_edge_plane", 48,
             {{"Hrana", P::axis}, {"Rovina", P::plane}}),
    kind_row("point_along_path", "Bod podél cesty", "point_along_path", 48, {{"Cesta", P::edge}},
             kPathPosition),
}};

const ConstructKindRow& construct_kind_row(ConstructKind kind) {
  // The value indexes the table without a range test, so callers must pass one of the declared
  // kinds.
  return kConstructKinds[static_cast<std::size_t>(kind)];
}

// An empty span means the class has no origin to offer: face, edge, circle and vertex slots can be
// filled only by a pick.
std::span<const std::string_view> construct_origin_choices(ConstructPick pick) {
  switch (pick) {
  case P::plane:
    return kPlaneOrigins;
  case P::axis:
    return kAxisOrigins;
  case P::point:
    return kPointOrigins;
  default:
    return {};
  }
}

std::string ConstructTool::title() const {
  return std::string(construct_kind_row(kind).label);
}

ToolId ConstructTool::id() const {
  const ConstructKindRow& r = construct_kind_row(kind);
  return ToolId{r.icon, r.painted};
}

void ConstructTool::options_ui(ToolPanel& panel, App& app) {
  const std::span<const ConstructSlotRow> slots = construct_kind_row(kind).slot_rows();
  for (std::size_t i = 0; i < slots.size() && i < origin_choice.size(); ++i) {
    const std::span<const std::string_view> choices = construct_origin_choices(slots[i].pick);
    // A pick takes precedence over the origin choice in construct_slot_value, so the choice is
    // hidden while the slot holds one. It is not reset, and applies again once the pick is
    // removed.
    if (choices.empty() || (i < panel.inputs.size() && !panel.inputs[i].picks.empty()))
      continue;
    std::uint64_t& choice = origin_choice[i];
    // A choice beyond the list is shown as its last entry, for example 5 among four entries as 3;
    // the stored value itself is left as it is.
    const std::size_t shown = std::min<std::size_t>(choice, choices.size() - 1);
    // The slot index in the row's id keeps the rows apart when a kind has several slots of one
    // class, such as three planes.
    const auto picked = ui::detail::combo_row(
        panel.fonts, fmt::format("construct_origin{}", i), fmt::format("{}: počátek", slots[i].label),
        choices[shown], choices.size(), [&](std::size_t k) { return choices[k]; },
        [&](std::size_t k) { return k == shown; });
    if (picked)
      choice = *picked;
  }
  for (ui::ValueField& field : fields)
    ui::value_row(field, panel.fonts, app);
}

ToolOutcome ConstructTool::build(std::span<const ToolInput> inputs, const App& app) const {
  // Fields are tested before the slots, so an invalid value is reported ahead of a missing pick.
  for (const ui::ValueField& field : fields)
    if (auto error = model::value_field_error_text(app, field))
      return ToolError{std::move(*error)};
  auto refs = construct_slot_values(*this, app, inputs);
  if (!refs)
    return ToolError{std::move(refs.error())};
  const std::string text = fields.empty() ? std::string() : ui::value_field_display_text(fields.front());
  doc::StepKind payload = payload_of(kind, *refs, text);
  // An edited step keeps its id and gets just a new payload; the label below is given to new steps
  // alone.
  if (editing)
    return ToolReplace{*editing, std::move(payload)};
  // Indexed by category_of, so the order must stay plane, axis, point.
  static constexpr std::array<std::string_view, 3> kLabels{"Rovina", "Osa", "Bod"};
  return ToolNewStep{std::move(payload), std::string(kLabels[static_cast<std::size_t>(category_of(kind))])};
}

// Gives at most one handle, the distance arrow of the offset plane. It is placed from the
// evaluated element and not from the slots, so without an evaluated plane there is nothing to
// drag.
std::vector<ToolHandle> ConstructTool::handles(std::span<const ToolInput>, const App& app) const {
  if (kind != CKind::plane_offset || fields.empty())
    return {};
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  // The preview step is preferred; without one the edited step's own element serves, and a new
  // tool without a preview has no handle.
  const std::optional<std::uint64_t> from =
      d->preview_step ? std::optional<std::uint64_t>(*d->preview_step) : editing;
  if (!from)
    return {};
  const eval::ConstructElem* element = construction_of_step(app, *from);
  if (!element || element->kind != eval::ConstructKind::plane)
    return {};
  // Text that does not resolve to a number hides the handle instead of placing it at a guessed
  // distance.
  const auto value = ui::resolve_value_field(fields.front(), app);
  if (!value)
    return {};
  const double dist = *value;
  const std::array<double, 3> n{element->geom[3], element->geom[4], element->geom[5]};
  // The evaluated centre already lies on the offset plane, so going back by the distance along the
  // normal gives the point where the value is zero. With centre z 15, normal (0, 0, 1) and
  // distance 10, the base is at z 5.
  const std::array<double, 3> base{element->center[0] - dist * n[0], element->center[1] - dist * n[1],
                                   element->center[2] - dist * n[2]};
  return {ToolHandle{dist, to_float3(base), to_float3(n)}};
}

// The handle index is ignored because handles() returns no more than one, and its value belongs to
// the first field.
void ConstructTool::set_handle_value(std::size_t, double value) {
  if (fields.empty())
    return;
  // A dragged offset keeps three decimals whatever the document unit (the shared setter keeps
  // only two for millimetres).
  ui::ValueField& field = fields.front();
  // The text is written with its unit, such as "12.345 mm"; other units and fields go through the
  // shared setter.
  if (ui::is_length_field(field) && field.doc_unit == doc::Unit::mm)
    field.text = model::format_number_trim(value) + " mm";
  else
    ui::value_field_set_number(field, value);
}

std::unique_ptr<ConstructTool> construct_tool_new(ConstructKind kind) {
  auto tool = std::make_unique<ConstructTool>();
  tool->kind = kind;
  const ConstructKindRow& r = construct_kind_row(kind);
  if (r.field)
    tool->fields.emplace_back(std::string(r.field->label), std::string(r.field->text), r.field->unit);
  // Both lists get one entry for each slot, so index i means the same slot here, in the kind table
  // and in the tool's inputs.
  tool->origin_choice.assign(r.slot_count, 0);
  tool->loaded.assign(r.slot_count, std::nullopt);
  // The reference plane in slot 1 starts as "XY", so a new tangent plane needs only its face
  // picked.
  if (kind == CKind::plane_tangent)
    tool->origin_choice[1] = 1;
  return tool;
}

// The pick classes given here decide what can land in a slot, and they should match what
// pick_value can convert for the same class.
std::vector<ToolInput> construct_slots(ConstructKind kind) {
  std::vector<ToolInput> slots;
  for (const ConstructSlotRow& s : construct_kind_row(kind).slot_rows()) {
    switch (s.pick) {
    case P::plane:
      slots.push_back(tool_input(s.label, {PickClass::Face, PickClass::Construction}, false));
      break;
    case P::axis:
      slots.push_back(tool_input(s.label, {PickClass::Edge, PickClass::Construction}, false));
      break;
    case P::point:
      slots.push_back(tool_input(s.label, {PickClass::Vertex, PickClass::Construction}, false));
      break;
    case P::face:
      slots.push_back(tool_input(s.label, {PickClass::Face}, false));
      break;
    case P::edge:
      slots.push_back(tool_input(s.label, {PickClass::Edge}, false));
      break;
    case P::circle:
      // Both classes are allowed because the centre may be that of a circular edge or of a sphere
      // or torus face.
      slots.push_back(tool_input(s.label, {PickClass::Face, PickClass::Edge}, false));
      break;
    case P::vertex:
      slots.push_back(tool_input(s.label, {PickClass::Vertex}, false));
      break;
    }
  }
  return slots;
}

std::expected<ConstructRef, std::string> construct_slot_value(const ConstructTool& tool, const App& app,
                                                              std::size_t index, const ToolInput& slot) {
  const std::span<const ConstructSlotRow> rows = construct_kind_row(tool.kind).slot_rows();
  // With no row for this index the message falls back on the label of the slot itself.
  if (index >= rows.size())
    return std::unexpected(fmt::format("Vyberte: {}", lower_label(slot.label)));
  const ConstructSlotRow& r = rows[index];
  if (slot.picks.empty()) {
    // A missing entry counts as no origin; the message below then reads, for the slot "Osa",
    // "Vyberte: osa".
    const std::uint64_t choice = index < tool.origin_choice.size() ? tool.origin_choice[index] : 0;
    if (auto origin = origin_value(r.pick, choice))
      return std::move(*origin);
    return std::unexpected(fmt::format("Vyberte: {}", lower_label(r.label)));
  }
  const SelectionItem& first = slot.picks.front();
  // While the slot still holds just the pick loaded from the step, the stored reference is
  // returned unchanged. Rebuilding it from the pick could lose what a pick does not carry, such as
  // the point of a PlaneFacePoint. A different or additional pick goes on to pick_value.
  if (index < tool.loaded.size() && tool.loaded[index] && slot.picks.size() == 1 &&
      tool.loaded[index]->pick == first)
    return tool.loaded[index]->stored;
  if (auto value = pick_value(app, r.pick, first))
    return std::move(*value);
  return unusable(r.label);
}

std::expected<std::vector<ConstructRef>, std::string>
construct_slot_values(const ConstructTool& tool, const App& app, std::span<const ToolInput> slots) {
  // The count comes from the kind and not from the inputs: a missing input is treated as an empty
  // slot, which an origin choice can still fill.
  const std::size_t count = construct_kind_row(tool.kind).slot_count;
  std::vector<ConstructRef> out;
  out.reserve(count);
  static const ToolInput kEmpty{};
  for (std::size_t i = 0; i < count; ++i) {
    auto value = construct_slot_value(tool, app, i, i < slots.size() ? slots[i] : kEmpty);
    // The first slot that fails ends the search, so the user sees one message at a time, in slot
    // order.
    if (!value)
      return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

void start_construct_tool(App& app, ConstructKind kind) {
  if (refused_on_demo(app, construct_kind_row(kind).label))
    return;
  start_tool(app, construct_tool_new(kind), construct_slots(kind));
}

// Returns false without touching the selection or the running tool when there is no real document,
// the step is not found or it is not a construction. A reference that cannot be loaded does not
// stop the edit; its slot just opens empty.
bool edit_construct_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  if (!step)
    return false;
  std::optional<StoredConstruct> stored = stored_of(step->kind);
  if (!stored)
    return false;

  auto tool = construct_tool_new(stored->kind);
  tool->editing = step_id;
  // Removes the "XY" preset that construct_tool_new gives a tangent plane, so the origin choices
  // come from the stored references alone.
  std::ranges::fill(tool->origin_choice, 0);
  std::vector<ToolInput> slots = construct_slots(stored->kind);
  for (std::size_t i = 0; i < slots.size() && i < stored->refs.size(); ++i) {
    SlotLoad load = load_ref(app, stored->refs[i]);
    tool->origin_choice[i] = load.choice;
    if (load.pick) {
      slots[i].picks.push_back(*load.pick);
      // The pick and its reference are kept as a pair, so construct_slot_value can tell an
      // untouched slot from a changed one.
      tool->loaded[i] = LoadedRef{*load.pick, stored->refs[i]};
    }
  }
  // Replaces the default, such as "10 mm", with the expression as it was stored.
  if (!tool->fields.empty())
    tool->fields.front().text = stored->text;
  // Emptied before the tool starts, so earlier selected items are not there to mix with the picks
  // loaded from the step.
  app.selection.clear();
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

void register_construct_commands(CommandRegistry& r) {
  for (std::size_t kind = 0; kind < kConstructKinds.size(); ++kind) {
    const ConstructKindRow& k = kConstructKinds[kind];
    const auto category = static_cast<std::uint8_t>(category_of(static_cast<ConstructKind>(kind)));
    // These are the first plane, axis and point kinds in the table; they must move along with the
    // limits in category_of.
    const bool primary = kind == 0 || kind == 8 || kind == 13;
    command_registry_insert(r, {std::nullopt, k.id, k.label, kHandlers[kind], k.icon, k.painted, std::nullopt,
                                category, CommandGroup::Construct, primary});
  }
  // One editor serves all three step types, because stored_of finds the exact kind from the
  // payload.
  const StepEditHandler editor = [](App& app, const doc::Step& step) {
    return edit_construct_step(app, step.id);
  };
  edit_handler_map_insert(r, "construct_plane", StepEditor{editor, "plane_offset", 46});
  edit_handler_map_insert(r, "construct_axis", StepEditor{editor, "axis", 47});
  edit_handler_map_insert(r, "construct_point", StepEditor{editor, "point", 48});
}

} // namespace kovra::app::tools::edit
