#pragma once

// Topological references: persistent names of faces, edges and vertices, the
// element maps of bodies, reference resolution and the Czech display texts.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kovra-doc/src/describe.hpp"

namespace kovra::doc {

struct ElemName;

// Source variant `sketch`: made from an entity of a sketch step.
struct SourceSketch {
  OriginId sketch;
  SketchEntityId entity = 0;
  friend bool operator==(const SourceSketch&, const SourceSketch&) = default;
  friend auto operator<=>(const SourceSketch&, const SourceSketch&) = default;
};
KOVRA_RECORD(SourceSketch, required("sketch", &SourceSketch::sketch),
             required("entity", &SourceSketch::entity));

// What a face was made from: `sketch` before `elem` (an owned ElemName of an input body).
struct Source : std::variant<SourceSketch, Box<ElemName>> {
  using variant::variant;
  using variant::operator=;
  Source() = default;
  friend bool operator==(const Source&, const Source&);
  friend std::strong_ordering operator<=>(const Source&, const Source&);
};
KOVRA_UNION_DESC(Source, external, "", vfields("sketch"), vnew("elem"));

// The persistent name of a face.
struct FaceName {
  OriginId origin;          // the step whose result created the face
  std::string role;         // its role there ("start", "end", "side", "prim_box_f0", ...)
  std::vector<Source> from; // what it was made from, in the naming's order
  std::uint32_t nth = 0;    // tells apart faces agreeing in origin, role and from
  friend bool operator==(const FaceName&, const FaceName&) = default;
  friend std::strong_ordering operator<=>(const FaceName&, const FaceName&) = default;
};
KOVRA_RECORD(FaceName, required("origin", &FaceName::origin), required("role", &FaceName::role),
             skippable("from", &FaceName::from), skippable("nth", &FaceName::nth));

// ElemName variant `edge`: the edge between the listed faces (kept sorted).
struct EdgeName {
  std::vector<FaceName> faces;
  std::uint32_t nth = 0;
  friend bool operator==(const EdgeName&, const EdgeName&) = default;
  friend std::strong_ordering operator<=>(const EdgeName&, const EdgeName&) = default;
};
KOVRA_RECORD(EdgeName, required("faces", &EdgeName::faces), skippable("nth", &EdgeName::nth));

// ElemName variant `vertex`: the vertex where the listed faces meet (kept sorted).
struct VertexName {
  std::vector<FaceName> faces;
  std::uint32_t nth = 0;
  friend bool operator==(const VertexName&, const VertexName&) = default;
  friend std::strong_ordering operator<=>(const VertexName&, const VertexName&) = default;
};
KOVRA_RECORD(VertexName, required("faces", &VertexName::faces), skippable("nth", &VertexName::nth));

// The persistent name of an element: face < edge < vertex, then by their fields.
struct ElemName : std::variant<FaceName, EdgeName, VertexName> {
  using variant::variant;
  using variant::operator=;
  ElemName() = default;
  friend bool operator==(const ElemName&, const ElemName&) = default;
  friend std::strong_ordering operator<=>(const ElemName& a, const ElemName& b) {
    return static_cast<const variant&>(a) <=> static_cast<const variant&>(b);
  }
};
KOVRA_UNION_DESC(ElemName, external, "", vnew("face"), vfields("edge"), vfields("vertex"));

inline bool operator==(const Source& a, const Source& b) {
  return static_cast<const Source::variant&>(a) == static_cast<const Source::variant&>(b);
}
inline std::strong_ordering operator<=>(const Source& a, const Source& b) {
  return static_cast<const Source::variant&>(a) <=> static_cast<const Source::variant&>(b);
}

// Where an element was when it was picked: a point (mm) and, where there is one, a unit normal.
struct GeomHint {
  Vec3d point{};
  std::optional<Vec3d> normal;
  friend bool operator==(const GeomHint&, const GeomHint&) = default;
};
KOVRA_RECORD(GeomHint, required("point", &GeomHint::point), defaulted("normal", &GeomHint::normal));

// A reference stored in a step payload.
struct TopoRef {
  BodyId body;
  ElemName name;
  std::optional<GeomHint> hint;
  friend bool operator==(const TopoRef&, const TopoRef&) = default;
};
KOVRA_RECORD(TopoRef, required("body", &TopoRef::body), required("name", &TopoRef::name),
             defaulted("hint", &TopoRef::hint));

// One element of an element map.
struct NamedElem {
  ElemName name;
  std::optional<GeomHint> hint;
  friend bool operator==(const NamedElem&, const NamedElem&) = default;
};
KOVRA_RECORD(NamedElem, required("name", &NamedElem::name), defaulted("hint", &NamedElem::hint));

// The named topology of one body; entry k of each list is the body's element k (from 0).
struct ElementMap {
  std::vector<NamedElem> faces;
  std::vector<NamedElem> edges;
  std::vector<NamedElem> vertices;
  friend bool operator==(const ElementMap&, const ElementMap&) = default;
};
KOVRA_RECORD(ElementMap, required("faces", &ElementMap::faces), required("edges", &ElementMap::edges),
             required("vertices", &ElementMap::vertices));

enum class MatchQuality : std::uint8_t { Exact = 0, ByOrigin = 1, ByPosition = 2 };

struct TopoMatch {
  std::uint32_t index = 0; // position in the list of the name's kind
  MatchQuality quality = MatchQuality::Exact;
  friend bool operator==(const TopoMatch&, const TopoMatch&) = default;
};

// Resolution of a reference against an element map (in this order): exact name,
// migrated older name, by origin, by position (0.5 mm, |dot| >= 0.95). Errors are the texts
// "odkaz není jednoznačný (· kandidátů): ·" and "ztracený odkaz: ·".
[[nodiscard]] std::expected<TopoMatch, std::string> resolve_topo_ref(const ElementMap& map,
                                                                     const TopoRef& ref);

// Edge and vertex names with their faces sorted (stable; repeats kept).
[[nodiscard]] ElemName edge_name_from_faces(std::vector<FaceName> faces, std::uint32_t nth);
[[nodiscard]] ElemName vertex_name_from_faces(std::vector<FaceName> faces, std::uint32_t nth);

// The by-origin key: every nth forgotten (0), sources relaxed, faces sorted again.
[[nodiscard]] ElemName relax_elem_name(const ElemName& name);
[[nodiscard]] FaceName relax_face_name(const FaceName& name);

// The current form of an older "prim_" name, or none when nothing was converted.
[[nodiscard]] std::optional<ElemName> migrate_elem_name(const ElemName& name);

// Whether a candidate's hint agrees with a reference's hint.
[[nodiscard]] bool hint_agrees(const std::optional<GeomHint>& candidate, const GeomHint& ref);

// Czech display texts.
[[nodiscard]] std::string elem_name_display(const ElemName& name);
[[nodiscard]] std::string face_name_display(const FaceName& name);

} // namespace kovra::doc
