// Persistent names of result elements: from face-origin tables, counted from faces, and of mesh
// bodies.

#include "kovra-eval/src/lib/naming.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "kovra-mesh/src/topology.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

using doc::EdgeName;
using doc::ElementMap;
using doc::ElemName;
using doc::FaceName;
using doc::GeomHint;
using doc::NamedElem;
using doc::Source;
using doc::SourceSketch;

namespace {

// The order of names without their own nth (the nth of the faces inside an edge name counts):
// the part of a name that the distinctness pass keeps while it moves the nth.
std::strong_ordering base_order(const FaceName& a, const FaceName& b) {
  return std::tie(a.origin, a.role, a.from) <=> std::tie(b.origin, b.role, b.from);
}

// Only for edge and vertex names: any index other than 1 is read as a vertex, so a face name would
// make std::get throw.
const std::vector<FaceName>& faces_of(const ElemName& name) {
  return name.index() == 1 ? std::get<EdgeName>(name).faces : std::get<doc::VertexName>(name).faces;
}

std::strong_ordering base_order(const ElemName& a, const ElemName& b) {
  // Names of different kinds are settled here, which lets the code below read b as the same
  // alternative as a.
  if (a.index() != b.index())
    return a.index() <=> b.index();
  if (const auto* fa = std::get_if<FaceName>(&a))
    return base_order(*fa, std::get<FaceName>(b));
  // The lists are compared with their faces' nth included, so an edge between faces numbered 1 and
  // 2 is a different base from one between 1 and 3.
  return faces_of(a) <=> faces_of(b);
}

std::uint32_t nth_of(const ElemName& name) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return f->nth;
  return name.index() == 1 ? std::get<EdgeName>(name).nth : std::get<doc::VertexName>(name).nth;
}

} // namespace

// Members in their order: the nested records (sources, face lists) compare by their own
// three-way comparison, which follows the same order (std::string compares its bytes as
// unsigned values; variants compare their alternative first; lists element by element, a prefix
// first).
std::strong_ordering name_order(const FaceName& a, const FaceName& b) {
  // The base decides first, so in sorted order names that differ only in nth stand together by
  // rising nth.
  if (const auto c = base_order(a, b); c != 0)
    return c;
  return a.nth <=> b.nth;
}

std::strong_ordering name_order(const ElemName& a, const ElemName& b) {
  if (const auto c = base_order(a, b); c != 0)
    return c;
  return nth_of(a) <=> nth_of(b);
}

// Generations --------------------------------------------------------------------------------------

std::uint32_t name_generations(const FaceName& name) {
  // Sketch sources add nothing, and each element source adds one to the depth of the name it
  // holds. A face made from an edge between two plain faces has depth 1; a face made from an edge
  // of that face has depth 2.
  std::uint32_t deepest = 0;
  for (const Source& s : name.from)
    if (const auto* boxed = std::get_if<doc::Box<ElemName>>(&s))
      deepest = std::max(deepest, 1 + name_generations(**boxed));
  return deepest;
}

std::uint32_t name_generations(const ElemName& name) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return name_generations(*f);
  const auto& faces =
      name.index() == 1 ? std::get<EdgeName>(name).faces : std::get<doc::VertexName>(name).faces;
  // Passing through an edge or vertex adds no level of its own; the level is counted where a face
  // lists the element as a source.
  std::uint32_t deepest = 0;
  for (const FaceName& f : faces)
    deepest = std::max(deepest, name_generations(f));
  return deepest;
}

namespace {

// Works in mutual recursion with name_bounded, one generation less per element source. With 1, a
// direct element source stays but the faces inside it lose their own element sources.
FaceName face_bounded(const FaceName& name, std::uint32_t generations) {
  FaceName out{name.origin, name.role, {}, name.nth};
  out.from.reserve(name.from.size());
  for (const Source& s : name.from) {
    if (const auto* sk = std::get_if<SourceSketch>(&s)) {
      out.from.emplace_back(*sk);
    } else if (generations > 0) {
      // The check above keeps generations at 1 or more here, so the unsigned subtraction cannot
      // wrap.
      out.from.emplace_back(
          doc::Box<ElemName>{name_bounded(*std::get<doc::Box<ElemName>>(s), generations - 1)});
    }
  }
  return out;
}

} // namespace

ElemName name_bounded(const ElemName& name, std::uint32_t generations) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return face_bounded(*f, generations);
  const bool edge = name.index() == 1;
  const auto& faces = edge ? std::get<EdgeName>(name).faces : std::get<doc::VertexName>(name).faces;
  const std::uint32_t nth = edge ? std::get<EdgeName>(name).nth : std::get<doc::VertexName>(name).nth;
  std::vector<FaceName> bounded;
  bounded.reserve(faces.size());
  for (const FaceName& f : faces)
    bounded.push_back(face_bounded(f, generations));
  // Cutting sources can change how the faces compare, so the list is sorted again. Names are
  // compared list against list, and the same faces in another order would count as a different
  // name.
  std::sort(bounded.begin(), bounded.end(), NameLess{});
  if (edge)
    return EdgeName{std::move(bounded), nth};
  return doc::VertexName{std::move(bounded), nth};
}

namespace {

// Ordering of names held elsewhere (the lists being numbered), without copying them.
struct DerefLess {
  template <class T> bool operator()(const T* a, const T* b) const { return NameLess{}(*a, *b); }
};

std::uint32_t& nth_ref(FaceName& name) {
  return name.nth;
}
std::uint32_t& nth_ref(ElemName& name) {
  if (auto* f = std::get_if<FaceName>(&name))
    return f->nth;
  if (auto* e = std::get_if<EdgeName>(&name))
    return e->nth;
  return std::get<doc::VertexName>(name).nth;
}

struct BaseLess {
  template <class T> bool operator()(const T* a, const T* b) const { return base_order(*a, *b) < 0; }
};

// Numbers apart names that occur more than once: first every name that occurs twice or more
// moves up by one, then, in list order, a name equal to an earlier one moves up until it is new.
// The second pass keeps, per name without its nth, the numbers given and where the last search
// from each starting number ended, so a run of equal names costs no more than its length.
template <class Name> void number_duplicates(std::vector<Name>& names) {
  // The keys point into the list itself, so the list must not be resized or renumbered while this
  // map is in use.
  std::map<const Name*, std::uint32_t, DerefLess> counts;
  for (const Name& n : names)
    ++counts[&n];
  std::vector<bool> repeated(names.size());
  // The repeats are noted before any number moves, since raising one name can make it equal to
  // another. With numbers 0, 0, 1 on one base, the first two are flagged, all become 1, and the
  // second pass gives 1, 2, 3. A name that occurs once and meets no other keeps its number.
  for (std::size_t i = 0; i < names.size(); ++i)
    repeated[i] = counts.find(&names[i])->second >= 2;
  counts.clear(); // its keys compare through the names about to change
  for (std::size_t i = 0; i < names.size(); ++i)
    if (repeated[i])
      ++nth_ref(names[i]);
  struct Given {
    std::set<std::uint32_t> numbers;
    std::map<std::uint32_t, std::uint32_t> resume; // starting nth -> the nth last given from it
  };
  // Keyed by the first name of each kind; only nth changes below, so the keys stay in order.
  std::map<const Name*, Given, BaseLess> given;
  for (Name& n : names) {
    Given& g = given[&n];
    const std::uint32_t start = nth_ref(n);
    const auto from = g.resume.find(start);
    // The number last given from this start is already taken, as is everything between, so the
    // search picks up there and the loop below moves at least one step on.
    std::uint32_t nth = from == g.resume.end() ? start : from->second;
    while (g.numbers.contains(nth))
      ++nth;
    g.numbers.insert(nth);
    g.resume[start] = nth;
    nth_ref(n) = nth;
  }
}

// Faces without a known origin all get this same name in a step. The later duplicate pass
// separates them: a single one keeps 0, three become 1, 2 and 3.
FaceName unknown_face(doc::StepId step) {
  return FaceName{doc::OriginId{step}, "unknown", {}, 0};
}

// Null stands both for an operand number outside the table and for an operand whose map is not
// available; callers treat the two alike.
const ElementMap* operand_map(std::span<const ElementMap* const> operands, std::int32_t operand) {
  if (operand < 0 || static_cast<std::size_t>(operand) >= operands.size())
    return nullptr;
  return operands[static_cast<std::size_t>(operand)];
}

// 1-based index `source` inside a list, as a 0-based position.
template <class T> const T* entry_at(const std::vector<T>& list, std::int32_t source) {
  if (source < 1 || static_cast<std::size_t>(source) > list.size())
    return nullptr;
  return &list[static_cast<std::size_t>(source) - 1];
}

// Names given here may coincide; name_result_elements numbers them apart once all faces are named.
FaceName name_of_face(std::uint32_t i, const features::FaceOrigin* origin, doc::StepId step,
                      std::span<const ElementMap* const> operands, const ProfileSources* sources,
                      std::string_view role, const FallbackNamer& fallback) {
  const doc::OriginId here{step};
  if (!origin)
    return unknown_face(step);
  switch (origin->kind) {
  case features::FaceOriginKind::Face: {
    // The operand's name is copied whole, with the step that first made the face, so it survives
    // later operations. When a face is cut into two pieces, both take the same name here and are
    // numbered apart afterwards.
    if (const ElementMap* map = operand_map(operands, origin->operand))
      if (const NamedElem* e = entry_at(map->faces, origin->source))
        if (const auto* f = std::get_if<FaceName>(&e->name))
          return *f;
    // Reached when the operand has no map, the index is out of its range or the entry is not a
    // face name. Other origin kinds do not consult the fallback.
    if (fallback)
      if (auto named = fallback(i))
        return FaceName{here, std::move(named->role), {}, named->nth};
    return unknown_face(step);
  }
  case features::FaceOriginKind::Edge: {
    FaceName out{here, std::string(role), {}, 0};
    const ElementMap* map = operand_map(operands, origin->operand);
    const NamedElem* e = map ? entry_at(map->edges, origin->source) : nullptr;
    // Without a name for the edge, its raw index becomes the number, so faces from different edges
    // still differ: source 7 gives nth 7.
    if (!e) {
      out.nth = static_cast<std::uint32_t>(origin->source);
      return out;
    }
    // The new face adds one generation around the edge's name. An edge of depth 7 is taken whole
    // and makes 8; one of depth 8 is first cut to 7, so the result stays at the limit.
    if (name_generations(e->name) + 1 > kMaxNameGenerations)
      out.from.emplace_back(doc::Box<ElemName>{name_bounded(e->name, kMaxNameGenerations - 1)});
    else
      out.from.emplace_back(doc::Box<ElemName>{e->name});
    return out;
  }
  case features::FaceOriginKind::Vertex:
    return FaceName{here, std::string(role) + "_corner", {}, static_cast<std::uint32_t>(origin->source)};
  case features::FaceOriginKind::Side: {
    FaceName out{here, "side", {}, 0};
    // For side faces the operand is the loop and the source the segment, both counted from 0,
    // unlike the 1-based sources of face and edge origins.
    if (sources && origin->operand >= 0 &&
        static_cast<std::size_t>(origin->operand) < sources->loops.size()) {
      const auto& loop = sources->loops[static_cast<std::size_t>(origin->operand)];
      if (origin->source >= 0 && static_cast<std::size_t>(origin->source) < loop.size()) {
        // The name holds the sketch entity's id, not the segment's position, so it stays the same
        // when the loop is walked from another starting segment.
        out.from.emplace_back(
            SourceSketch{doc::OriginId{sources->sketch}, loop[static_cast<std::size_t>(origin->source)]});
        return out;
      }
    }
    // Loop 2, segment 5 gives 2005. The product is formed in 64 bits so that a large loop number
    // does not overflow the signed 32-bit type.
    out.nth = static_cast<std::uint32_t>(static_cast<std::int64_t>(origin->operand) * 1000 + origin->source);
    return out;
  }
  case features::FaceOriginKind::Start:
  case features::FaceOriginKind::End: {
    FaceName out{here, origin->kind == features::FaceOriginKind::Start ? "start" : "end", {}, 0};
    // Taking the smallest id makes the name independent of the segment the loop starts with: ids
    // 9, 4, 7 give 4. Without sources the face is named by its role alone.
    if (sources && !sources->loops.empty() && !sources->loops.front().empty()) {
      const auto& first = sources->loops.front();
      out.from.emplace_back(
          SourceSketch{doc::OriginId{sources->sketch}, *std::min_element(first.begin(), first.end())});
    }
    return out;
  }
  case features::FaceOriginKind::Unknown:
  default:
    return unknown_face(step);
  }
}

std::optional<GeomHint> face_hint(const std::optional<occt::FaceHint>& face) {
  if (!face)
    return std::nullopt;
  return GeomHint{face->centroid, face->normal};
}

// For an edge, the hint field that holds a face's normal carries the tangent direction instead.
std::optional<GeomHint> edge_hint(occt::ShapeRef shape, std::int32_t edge_id) {
  const auto tangent = occt::shape_edge_tangent(shape, edge_id, 0.5);
  if (!tangent)
    return std::nullopt;
  return GeomHint{tangent->point, tangent->direction};
}

} // namespace

ElementMap name_result_elements(occt::ShapeRef shape, std::span<const features::FaceOrigin> origins,
                                doc::StepId step, std::span<const ElementMap* const> operands,
                                const ProfileSources* sources, std::string_view role,
                                const FallbackNamer& fallback) {
  // A negative count is treated as zero; cast straight to unsigned, -1 would become a huge face
  // count.
  const std::int32_t face_count = std::max(occt::shape_face_count(shape), 0);
  const auto n = static_cast<std::uint32_t>(face_count);

  std::vector<FaceName> faces;
  faces.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    faces.push_back(
        name_of_face(i, i < origins.size() ? &origins[i] : nullptr, step, operands, sources, role, fallback));
  // The face numbers must be final before the edges are named, because each edge name holds copies
  // of its faces' names.
  number_duplicates(faces);

  ElementMap map;
  map.faces.reserve(n);
  const std::vector<std::optional<occt::FaceHint>> hints = occt::shape_face_hints(shape);
  // Hints only help to find an element by position, so a face beyond the end of the hint list is
  // still named, just without one.
  for (std::uint32_t i = 0; i < n; ++i)
    map.faces.push_back(NamedElem{faces[i], i < hints.size() ? face_hint(hints[i]) : std::nullopt});

  const std::int32_t m = std::max(occt::shape_edge_count(shape), 0);
  std::vector<ElemName> edges;
  edges.reserve(static_cast<std::size_t>(m));
  for (std::int32_t j = 1; j <= m; ++j) {
    std::vector<FaceName> around;
    // Face ids are 1-based; those outside the shape's range are left out of the edge's name.
    for (const std::int32_t id : occt::shape_edge_face_ids(shape, j))
      if (id >= 1 && id <= face_count)
        around.push_back(faces[static_cast<std::size_t>(id) - 1]);
    // Sorting makes the edge's name independent of the order in which the kernel lists its faces.
    std::sort(around.begin(), around.end(), NameLess{});
    edges.emplace_back(EdgeName{std::move(around), 0});
  }
  // Two edges between the same pair of faces have equal names up to here; they become nth 1 and 2
  // in kernel edge order.
  number_duplicates(edges);
  map.edges.reserve(edges.size());
  for (std::int32_t j = 1; j <= m; ++j)
    map.edges.push_back(NamedElem{std::move(edges[static_cast<std::size_t>(j) - 1]), edge_hint(shape, j)});
  return map;
}

namespace {

// Faces named by `role_of(k, n)` as the faces of one synthetic operand that the shape continues.
template <class RoleOf>
ElementMap name_from_counted_faces(occt::ShapeRef shape, doc::StepId step, RoleOf role_of) {
  // The invented operand gives face k its counted name, and the origin table sends face k + 1
  // straight to it. The shared naming then adds hints, numbers and edge names. The operand may be
  // local because the names are copied out of it.
  const std::int32_t n = std::max(occt::shape_face_count(shape), 0);
  ElementMap operand;
  std::vector<features::FaceOrigin> origins;
  operand.faces.reserve(static_cast<std::size_t>(n));
  origins.reserve(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) {
    operand.faces.push_back(NamedElem{FaceName{doc::OriginId{step}, role_of(k, n), {}, 0}, std::nullopt});
    origins.push_back(features::FaceOrigin{features::FaceOriginKind::Face, 0, k + 1});
  }
  const ElementMap* operands[] = {&operand};
  return name_result_elements(shape, origins, step, operands, nullptr, "");
}

} // namespace

// With the name "box" the first face becomes "prim_box_f0". The number follows the kernel's face
// order, so it is only as stable as that order.
ElementMap name_primitive_elements(occt::ShapeRef shape, doc::StepId step, std::string_view name) {
  const std::string prefix = fmt::format("prim_{}", name);
  return name_from_counted_faces(
      shape, step, [&](std::int32_t k, std::int32_t) { return fmt::format("{}_f{}", prefix, k); });
}

// The total is part of each name, so a change in the face count changes all of them: "lid_f2_of6"
// does not match "lid_f2_of8". A reference then fails to match by name rather than landing on
// another face with the same index.
ElementMap name_counted_elements(occt::ShapeRef shape, doc::StepId step, std::string_view prefix) {
  return name_from_counted_faces(
      shape, step, [&](std::int32_t k, std::int32_t n) { return fmt::format("{}_f{}_of{}", prefix, k, n); });
}

// Mesh bodies ------------------------------------------------------------------------------------

ElementMap name_mesh_elements(const mesh::MeshBody& body, doc::StepId step) {
  return name_mesh_elements(body, step, mesh::mesh_sharp_edges(body).ids);
}

ElementMap name_mesh_elements(const mesh::MeshBody& body, doc::StepId step,
                              std::span<const std::uint32_t> sharp_edge_ids) {
  const auto groups = mesh::mesh_data_face_groups(mesh::mesh_body_data(body));
  ElementMap map;
  map.faces.reserve(groups.faces.size());
  // The group number serves as nth, so the names are distinct from the start and need no duplicate
  // pass.
  for (std::size_t k = 0; k < groups.faces.size(); ++k) {
    const mesh::MeshFace& g = groups.faces[k];
    GeomHint hint{g.centroid, std::nullopt};
    // Only flat groups get a normal in the hint; the others can be found again by their centre
    // point alone.
    if (g.kind == mesh::FaceKind::Plane)
      hint.normal = g.normal;
    map.faces.push_back(
        NamedElem{FaceName{doc::OriginId{step}, "mesh", {}, static_cast<std::uint32_t>(k)}, std::move(hint)});
  }
  std::uint64_t groups_of_edges = 0;
  // Several polylines may share a group number, so the count comes from the highest one: ids 0, 2,
  // 2 give three entries, which keeps entry k matched to group k. Adding in 64 bits stops the
  // largest 32-bit id from wrapping to zero. No ids give no edges.
  for (const std::uint32_t id : sharp_edge_ids)
    groups_of_edges = std::max<std::uint64_t>(groups_of_edges, std::uint64_t{id} + 1);
  map.edges.reserve(groups_of_edges);
  // The group number sits in the nth of the single face inside the edge name; the edge's own nth
  // stays 0.
  for (std::uint64_t k = 0; k < groups_of_edges; ++k)
    map.edges.push_back(NamedElem{
        EdgeName{{FaceName{doc::OriginId{step}, "mesh_edge", {}, static_cast<std::uint32_t>(k)}}, 0},
        std::nullopt});
  return map;
}

std::optional<MeshGroupMatch> nearest_mesh_face_group(const mesh::MeshBody& body, const GeomHint& hint) {
  const auto groups = mesh::mesh_data_face_groups(mesh::mesh_body_data(body));
  std::optional<MeshGroupMatch> best;
  for (std::size_t k = 0; k < groups.faces.size(); ++k) {
    const mesh::MeshFace& g = groups.faces[k];
    if (hint.normal) {
      if (g.kind != mesh::FaceKind::Plane)
        continue;
      const auto& a = g.normal;
      const auto& b = *hint.normal;
      // For unit normals 0.95 allows a tilt of about 18 degrees, and the sign counts, so a
      // parallel face looking the other way is refused. The negated test also drops a group whose
      // product is not a number.
      if (!(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= 0.95))
        continue;
    }
    const double dx = g.centroid[0] - hint.point[0];
    const double dy = g.centroid[1] - hint.point[1];
    const double dz = g.centroid[2] - hint.point[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The strict comparison keeps the earlier of two equally near groups. No distance limit
    // applies here; the distance is returned so that the caller can judge it.
    if (!best || d < best->distance)
      best = MeshGroupMatch{static_cast<std::uint32_t>(k), d};
  }
  return best;
}

} // namespace kovra::eval
