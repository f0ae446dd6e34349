// Selections turned into what steps and fields store.

#include "kovra-app/src/app/doc/selection.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::app {

namespace {

// The body as the preview-aware lookups see it: the committed records while a preview is shown.
const doc::BodyEntry* committed_body(const App& app, doc::BodyId body) {
  const doc::Document* d = app.real_document();
  if (!d)
    return nullptr;
  // A body that exists only through the preview is not among the committed records and gives null.
  // The pointer leads into those records, so it is good only as long as they are.
  if (d->preview_step) {
    const auto& records = *app.caches.committed_records;
    const auto it = records.find(body);
    return it == records.end() ? nullptr : &it->second;
  }
  return doc::doc_body_entry(*d, body);
}

// The body of the document's current results (never the committed records).
const doc::BodyEntry* current_body(const App& app, doc::BodyId body) {
  const doc::Document* d = app.real_document();
  return d ? doc::doc_body_entry(*d, body) : nullptr;
}

// Turns a position in an element list into a reference by name. A missing body, a missing list or
// a position past the end gives nothing: with six faces, 0 to 5 are accepted.
std::optional<doc::TopoRef> element_ref(const doc::BodyEntry* entry, const std::vector<doc::NamedElem>* list,
                                        std::uint32_t index) {
  if (!entry || !list || index >= list->size())
    return std::nullopt;
  const doc::NamedElem& e = (*list)[index];
  return doc::TopoRef{entry->body.key, e.name, e.hint};
}

// Keeps the order in which the references first came.
void append_once(std::vector<doc::TopoRef>& out, doc::TopoRef ref) {
  if (std::ranges::find(out, ref) == out.end())
    out.push_back(std::move(ref));
}

// The text up to its first white space (as the parameter texts know it, no-break spaces too); the
// text has none at its end.
std::string_view first_word(std::string_view text) {
  // Trimming the rest shortens it only when white space starts at this position, as the end has
  // none. For "12 mm" the rest at 2 is " mm", which trims from 3 bytes to 2, so "12" is returned.
  for (std::size_t at = 0; at < text.size(); ++at)
    if (doc::trim_white_space(text.substr(at)).size() != text.size() - at)
      return text.substr(0, at);
  return text;
}

} // namespace

bool selection_same(const SelectionItem& a, const SelectionItem& b) noexcept {
  if (a.kind != b.kind)
    return false;
  // Each kind is compared by the fields that identify it; the other fields may differ and the
  // items still count as the same.
  switch (a.kind) {
  case kSelectionBody:
  case kSelectionSketch:
  case kSelectionConstruction:
    return a.id == b.id;
  case kSelectionOrigin:
    return a.sub_kind == b.sub_kind;
  case kSelectionSketchLine:
    return a.second == b.second && a.id == b.id;
  default:
    return a.index == b.index && a.id == b.id;
  }
}

bool selection_contains(std::span<const SelectionItem> items, const SelectionItem& item) noexcept {
  return std::ranges::any_of(items, [&](const SelectionItem& s) { return selection_same(s, item); });
}

std::vector<doc::BodyId> selection_body_ids(std::span<const SelectionItem> items) {
  std::vector<doc::BodyId> out;
  for (const SelectionItem& item : items) {
    // Relies on the order of the kinds: those up to kSelectionBody are taken to hold a packed body
    // id in their id. A new kind that sorts below it would be unpacked here too.
    if (item.kind > kSelectionBody)
      continue;
    const doc::BodyId body = unpack_body_id(item.id);
    // Two edges and a face of one body give its id once, at the place of the first of them.
    if (std::ranges::find(out, body) == out.end())
      out.push_back(body);
  }
  return out;
}

const doc::BodyEntry* doc_body_by_id(const App& app, std::uint64_t packed) {
  return committed_body(app, unpack_body_id(packed));
}

std::optional<doc::TopoRef> doc_face_ref(const App& app, std::uint64_t packed, std::uint32_t face) {
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  // The body may be missing or have no element list; both end as a null list, which element_ref
  // turns into no reference.
  return element_ref(entry, entry && entry->body.elements ? &entry->body.elements->faces : nullptr, face);
}

std::optional<doc::TopoRef> doc_edge_ref(const App& app, std::uint64_t packed, std::uint32_t edge) {
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  return element_ref(entry, entry && entry->body.elements ? &entry->body.elements->edges : nullptr, edge);
}

// An edge stands for itself and a face for the edges around it. Items of other kinds, and those
// whose body or element is not found, are passed over.
std::vector<doc::TopoRef> selection_edge_refs(const App& app, std::span<const SelectionItem> items) {
  std::vector<doc::TopoRef> out;
  for (const SelectionItem& item : items) {
    if (item.kind == kSelectionEdge) {
      if (auto ref = doc_edge_ref(app, item.id, item.index))
        append_once(out, std::move(*ref));
      continue;
    }
    if (item.kind != kSelectionFace)
      continue;
    const doc::BodyEntry* entry = doc_body_by_id(app, item.id);
    if (!entry || !entry->body.elements || item.index >= entry->body.elements->faces.size())
      continue;
    // The edges are found through the face's name, so a face with another sort of name contributes
    // none.
    const auto* face = std::get_if<doc::FaceName>(&entry->body.elements->faces[item.index].name);
    if (!face)
      continue;
    for (const doc::NamedElem& e : entry->body.elements->edges) {
      const auto* edge = std::get_if<doc::EdgeName>(&e.name);
      // An edge belongs to the face when its own name lists that face. Two neighbouring faces of a
      // box, with edges named this way, give 7 references and not 8, as the shared edge is added
      // once.
      if (edge && std::ranges::find(edge->faces, *face) != edge->faces.end())
        append_once(out, doc::TopoRef{entry->body.key, e.name, e.hint});
    }
  }
  return out;
}

// Searches the current results, so during a preview it sees the previewed body, unlike the
// reference lookups above. Distance is measured to each edge's hint point, not to the nearest
// point along the edge, and edges without a hint are left out.
SelectionItem doc_nearest_edge(const App& app, std::uint64_t step, std::uint32_t body,
                               const std::array<double, 3>& point) {
  const doc::BodyEntry* entry = current_body(app, doc::BodyId{step, body});
  if (!entry || !entry->body.elements)
    return {};
  std::optional<std::uint32_t> best;
  double best_distance = 0.0;
  const auto& edges = entry->body.elements->edges;
  for (std::uint32_t i = 0; i < edges.size(); ++i) {
    if (!edges[i].hint)
      continue;
    const auto& p = edges[i].hint->point;
    const double distance = std::hypot(p[0] - point[0], p[1] - point[1], p[2] - point[2]);
    // The strict comparison keeps the lower index when distances are equal. The total order also
    // lets a number replace a positive NaN, which a plain less-than would never do.
    if (!best || std::strong_order(distance, best_distance) < 0) {
      best = i;
      best_distance = distance;
    }
  }
  if (!best)
    return {};
  return SelectionItem{kSelectionEdge, 0, *best, pack_body_id(step, static_cast<std::uint16_t>(body)), 0};
}

// Among the faces whose hint normal points along the direction, and at the given height if asked,
// picks the one with the most display triangles. Without a display all counts are zero and the
// last matching face is taken.
SelectionItem doc_face_by_normal(const App& app, std::uint64_t step, std::uint32_t body,
                                 const std::array<double, 3>& direction, bool same_height, double height) {
  const doc::BodyEntry* entry = current_body(app, doc::BodyId{step, body});
  if (!entry || !entry->body.elements)
    return {};
  const auto& faces = entry->body.elements->faces;
  // The display triangles of each face, counted once.
  std::vector<std::size_t> triangles(faces.size(), 0);
  if (const eval::GeomHolder* holder = eval::body_geom_holder(entry->body); holder && holder->display)
    for (std::uint32_t face : holder->display->mesh.triangle_faces)
      if (face < triangles.size())
        ++triangles[face];
  std::optional<std::uint32_t> best;
  for (std::uint32_t i = 0; i < faces.size(); ++i) {
    const auto& hint = faces[i].hint;
    if (!hint || !hint->normal)
      continue;
    const auto& n = *hint->normal;
    // For unit vectors this accepts normals within about 8 degrees of the direction. A direction
    // of another length would shift that limit.
    if (n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2] <= 0.99)
      continue;
    // Height is the third coordinate of the hint point. Written as a negated comparison, the test
    // also turns away a NaN.
    if (same_height && !(std::abs(hint->point[2] - height) <= 1e-6))
      continue;
    // On equal counts the later face wins: with 2, 5 and 5 triangles the third is chosen.
    if (!best || triangles[i] >= triangles[*best])
      best = i;
  }
  if (!best)
    return {};
  return SelectionItem{kSelectionFace, 0, *best, pack_body_id(step, static_cast<std::uint16_t>(body)), 0};
}

// With a document the text is evaluated as an expression over its parameters in the given unit;
// the unit plays no part in the plain reading below.
std::expected<double, std::string> parse_number_field(const App& app, std::string_view text, doc::Unit unit) {
  if (const doc::Document* d = app.real_document())
    return doc::eval_param_expr_in_unit(d->params, text, unit);
  // The demo document has no parameters: only the first word is read, as a plain number (a unit
  // after it is passed over, so the default texts of the tools' fields read there too).
  const std::string_view rest = first_word(doc::trim_white_space(text));
  double value = 0.0;
  // The number must fill the whole word: "12 mm" reads as 12, while "12mm" and "12,5" are refused
  // because reading stops early. A leading plus sign is refused too.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // "inf" and "nan" read as numbers too, but no field can hold them.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value))
    return std::unexpected(std::string("neplatné číslo"));
  return value;
}

} // namespace kovra::app
