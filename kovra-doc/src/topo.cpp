/*
 * Builds, simplifies, upgrades and displays topological names, and finds the element a stored
 * reference means in a body's element map. Resolution compares names as stored first, then the
 * upgraded form of an older name, then names with every nth dropped, and uses the position hint to
 * check a single exact match or to choose among several. Face names can contain element names as
 * sources, so relaxing, migrating and displaying recurse between face and element functions. Edge
 * and vertex names compare their face lists in order, so the functions that build or change them
 * sort the lists again.
 */
#include "kovra-doc/src/topo.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kovra::doc {

namespace {

// Sorted lists make the name independent of the order the faces came in: an edge between A and B
// equals one between B and A.
void sort_faces(std::vector<FaceName>& faces) {
  std::stable_sort(faces.begin(), faces.end(), [](const FaceName& a, const FaceName& b) { return a < b; });
}

Source relax_source(const Source& s) {
  if (const auto* sk = std::get_if<SourceSketch>(&s))
    return *sk;
  return Source{Box<ElemName>{relax_elem_name(*std::get<Box<ElemName>>(s))}};
}

// The current form of a face name; true when it or a source inside it was converted.
bool migrate_face(FaceName& f);

bool migrate_source(Source& s) {
  auto* boxed = std::get_if<Box<ElemName>>(&s);
  if (!boxed)
    return false;
  auto m = migrate_elem_name(**boxed);
  if (!m)
    return false;
  **boxed = std::move(*m);
  return true;
}

// A current role ends in "_f" and digits, so a converted name is not converted twice: "prim_box"
// needs it, "prim_box_f0" does not.
bool role_needs_migration(std::string_view role) {
  if (!role.starts_with("prim_"))
    return false;
  const auto pos = role.rfind("_f");
  if (pos == std::string_view::npos)
    return true;
  const auto tail = role.substr(pos + 2);
  if (tail.empty())
    return true;
  return !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool migrate_face(FaceName& f) {
  bool changed = false;
  if (role_needs_migration(f.role)) {
    // The old nth moves into the role, so "prim_box" with nth 3 becomes "prim_box_f3" with nth 0.
    f.role = fmt::format("{}_f{}", f.role, f.nth);
    f.nth = 0;
    changed = true;
  }
  // The call stands before the ||, since the other order would skip the remaining sources once one
  // had changed.
  for (auto& s : f.from)
    changed = migrate_source(s) || changed;
  return changed;
}

const std::vector<NamedElem>& candidates_of(const ElementMap& map, const ElemName& name) {
  switch (name.index()) {
  case 0:
    return map.faces;
  case 1:
    return map.edges;
  default:
    return map.vertices;
  }
}

double distance(const Vec3d& a, const Vec3d& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Among `pool`, the candidate that agrees with the hint at the smallest point distance (the
// first on equal distances), or none.
std::optional<std::uint32_t> best_agreeing(const std::vector<NamedElem>& cands,
                                           const std::vector<std::uint32_t>& pool, const GeomHint& hint) {
  std::optional<std::uint32_t> best;
  double best_d = 0.0;
  for (auto i : pool) {
    // A candidate without a hint is rejected here, so the dereference below has a value.
    if (!hint_agrees(cands[i].hint, hint))
      continue;
    const double d = distance(cands[i].hint->point, hint.point);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// An empty result means the role has no label, and face_name_display then quotes the role itself.
std::string_view role_label(std::string_view role) {
  if (role == "start")
    return "počáteční plocha";
  if (role == "end")
    return "koncová plocha";
  if (role == "side")
    return "boční plocha";
  if (role == "cut")
    return "řezná plocha";
  if (role == "hole")
    return "plocha díry";
  if (role == "fillet")
    return "plocha zaoblení";
  if (role == "chamfer")
    return "plocha zkosení";
  return {};
}

std::string join_faces(const std::vector<FaceName>& faces) {
  std::string out;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i)
      out += " a ";
    out += face_name_display(faces[i]);
  }
  return out;
}

} // namespace

ElemName edge_name_from_faces(std::vector<FaceName> faces, std::uint32_t nth) {
  sort_faces(faces);
  return EdgeName{std::move(faces), nth};
}

ElemName vertex_name_from_faces(std::vector<FaceName> faces, std::uint32_t nth) {
  sort_faces(faces);
  return VertexName{std::move(faces), nth};
}

FaceName relax_face_name(const FaceName& f) {
  FaceName out{f.origin, f.role, {}, 0};
  out.from.reserve(f.from.size());
  for (const auto& s : f.from)
    out.from.push_back(relax_source(s));
  return out;
}

ElemName relax_elem_name(const ElemName& name) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return relax_face_name(*f);
  auto relax_list = [](const std::vector<FaceName>& faces) {
    std::vector<FaceName> out;
    out.reserve(faces.size());
    for (const auto& f : faces)
      out.push_back(relax_face_name(f));
    // Zeroing an nth nested in a source can change how two faces compare, so the earlier order may
    // no longer hold.
    sort_faces(out);
    return out;
  };
  if (const auto* e = std::get_if<EdgeName>(&name))
    return EdgeName{relax_list(e->faces), 0};
  return VertexName{relax_list(std::get<VertexName>(name).faces), 0};
}

std::optional<ElemName> migrate_elem_name(const ElemName& name) {
  ElemName out = name;
  bool changed = false;
  if (auto* f = std::get_if<FaceName>(&out)) {
    changed = migrate_face(*f);
  } else {
    auto& faces = out.index() == 1 ? std::get<EdgeName>(out).faces : std::get<VertexName>(out).faces;
    for (auto& f : faces)
      changed = migrate_face(f) || changed;
    // Roles compare as text: "prim_box" with nth 2 and 10 becomes "prim_box_f2" and
    // "prim_box_f10", which sort the other way round.
    if (changed)
      sort_faces(faces);
  }
  if (!changed)
    return std::nullopt;
  return out;
}

bool hint_agrees(const std::optional<GeomHint>& candidate, const GeomHint& ref) {
  if (!candidate)
    return false;
  // Written as a negated <= so that a NaN distance counts as disagreement; exactly 0.5 still
  // agrees.
  if (!(distance(candidate->point, ref.point) <= 0.5))
    return false;
  // Without a normal on both sides the point alone decides. The absolute value lets opposite
  // normals agree, and for unit normals 0.95 allows about 18 degrees.
  if (candidate->normal && ref.normal) {
    const auto& a = *candidate->normal;
    const auto& b = *ref.normal;
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (!(std::fabs(dot) >= 0.95))
      return false;
  }
  return true;
}

std::expected<TopoMatch, std::string> resolve_topo_ref(const ElementMap& map, const TopoRef& ref) {
  const auto& cands = candidates_of(map, ref.name);
  const auto n = static_cast<std::uint32_t>(cands.size());

  std::vector<std::uint32_t> exact;
  for (std::uint32_t i = 0; i < n; ++i)
    if (cands[i].name == ref.name)
      exact.push_back(i);

  auto relaxed_matches = [&](const ElemName& relaxed) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < n; ++i)
      if (relax_elem_name(cands[i].name) == relaxed)
        v.push_back(i);
    return v;
  };

  std::vector<std::uint32_t> v;
  if (exact.size() == 1) {
    const auto e = exact[0];
    const ElemName relaxed = relax_elem_name(ref.name);
    v = relaxed_matches(relaxed);
    // The exact match stands when there is no hint to check it with, when its hint agrees, or when
    // the name has no nth to forget and no other candidate shares its origin. Otherwise its nth
    // may now belong to a sibling, so the siblings are tried by position.
    if (!ref.hint || (ref.name == relaxed && v.size() == 1) || !cands[e].hint ||
        hint_agrees(cands[e].hint, *ref.hint))
      return TopoMatch{e, MatchQuality::Exact};
    if (auto best = best_agreeing(cands, v, *ref.hint))
      return TopoMatch{*best, MatchQuality::ByPosition};
    // No sibling fits the hint either, so the exact name is kept but reported with the weaker
    // quality.
    return TopoMatch{e, MatchQuality::ByOrigin};
  }
  if (exact.empty()) {
    if (auto migrated = migrate_elem_name(ref.name)) {
      std::size_t count = 0;
      for (const auto& c : cands)
        count += c.name == *migrated ? 1 : 0;
      // The recursion goes one level deep: the migrated name occurs exactly once, so the call
      // returns from the single-match branch above.
      if (count == 1)
        return resolve_topo_ref(map, TopoRef{ref.body, std::move(*migrated), ref.hint});
    }
    v = relaxed_matches(relax_elem_name(ref.name));
    // A lone relative by origin is accepted without looking at the hint.
    if (v.size() == 1)
      return TopoMatch{v[0], MatchQuality::ByOrigin};
  } else {
    v = std::move(exact);
  }
  if (ref.hint) {
    std::vector<std::uint32_t> pool = v;
    // Nothing shares the name or its origin, so every element of the same kind competes by
    // position.
    if (pool.empty()) {
      pool.resize(n);
      for (std::uint32_t i = 0; i < n; ++i)
        pool[i] = i;
    }
    if (auto best = best_agreeing(cands, pool, *ref.hint))
      return TopoMatch{*best, MatchQuality::ByPosition};
  }
  if (!v.empty())
    return std::unexpected(
        fmt::format("odkaz není jednoznačný ({} kandidátů): {}", v.size(), elem_name_display(ref.name)));
  return std::unexpected(fmt::format("ztracený odkaz: {}", elem_name_display(ref.name)));
}

std::string face_name_display(const FaceName& f) {
  std::string out;
  const auto label = role_label(f.role);
  if (label.empty())
    out = fmt::format("plocha '{}'", f.role);
  else
    out = std::string(label);
  out += fmt::format(" z kroku {}", f.origin.id);
  for (const auto& s : f.from) {
    if (const auto* sk = std::get_if<SourceSketch>(&s))
      out += fmt::format(" z prvku {} v náčrtu {}", sk->entity, sk->sketch.id);
    else
      out += fmt::format(" z ({})", elem_name_display(*std::get<Box<ElemName>>(s)));
  }
  // Parts are shown counting from 1, so nth 1 reads "část 2"; widening first keeps the largest nth
  // from wrapping to 0.
  if (f.nth != 0)
    out += fmt::format(" (část {})", static_cast<std::uint64_t>(f.nth) + 1);
  return out;
}

std::string elem_name_display(const ElemName& name) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return face_name_display(*f);
  if (const auto* e = std::get_if<EdgeName>(&name))
    return "hrana mezi: " + join_faces(e->faces);
  return "vrchol mezi: " + join_faces(std::get<VertexName>(name).faces);
}

} // namespace kovra::doc
