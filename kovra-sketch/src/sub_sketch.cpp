// The part of a sketch a drag can move: disjoint sets over the entities, tied by the points their
// curves use and by the entities their constraints name, and the dragged points' sets copied out
// with their ids renumbered.

#include "kovra-sketch/src/sub_sketch.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <variant>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

// Disjoint sets over entity ids 1 … n, by size, with halved paths.
class LinkedSets {
public:
  explicit LinkedSets(std::size_t n) : parent_(n + 1), size_(n + 1, 1) {
    std::iota(parent_.begin(), parent_.end(), SkId{0});
  }
  SkId root(SkId x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void tie(SkId a, SkId b) {
    // Joining the origin would put all curves that touch it into one set, and a drag of one would
    // solve them all. An id past the last entity has no slot in parent_, so it must not reach
    // root.
    if (a == kOriginId || b == kOriginId || a >= parent_.size() || b >= parent_.size())
      return;
    a = root(a);
    b = root(b);
    if (a == b)
      return;
    // A size is kept up to date for roots only, which is enough as a and b are roots by now. The
    // smaller set goes under the larger, so that paths stay short.
    if (size_[a] < size_[b])
      std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
  }

private:
  std::vector<SkId> parent_;
  std::vector<std::size_t> size_;
};

// An id beyond the whole sketch stays beyond the sub-sketch, so that the sub-sketch fails as the sketch does.
SkId sub_ref(const std::vector<SkId>& sub_id, SkId id) {
  return id < sub_id.size() ? sub_id[id] : std::numeric_limits<SkId>::max();
}

} // namespace

SubSketch sub_sketch_of(const SketchData& sketch, std::span<const SkId> points) {
  const std::size_t n = sketch.entities.size();
  LinkedSets sets(n);
  for (std::size_t k = 0; k < n; ++k)
    sk_geom_each_point_id(sketch.entities[k].geom,
                          [&sets, k](SkId p) { sets.tie(static_cast<SkId>(k + 1), p); });
  for (const SkCon& c : sketch.constraints) {
    // kOriginId stands for "none found yet". The entities are tied to the first one that is not
    // the origin: a list of origin, 3, 7 ties 3 with 7.
    SkId first = kOriginId;
    for (const SkId id : sk_constraint_entity_id_list(c.constraint)) {
      if (first == kOriginId)
        first = id;
      else
        sets.tie(first, id);
    }
  }
  // Roots are marked only after the last tie, as a later tie could put a marked root under another
  // one and lose the mark.
  std::vector<bool> dragged_root(n + 1, false);
  for (const SkId p : points)
    if (p != kOriginId && p <= n)
      dragged_root[sets.root(p)] = true;

  SubSketch sub;
  // Each kept id gets its number before anything is copied, since an entity may refer to one with
  // a higher id than its own. With entities 2, 5 and 6 kept, ids is 2, 5, 6 and sub_id maps them
  // to 1, 2, 3.
  sub.sub_id.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const auto id = static_cast<SkId>(k + 1);
    if (!dragged_root[sets.root(id)])
      continue;
    sub.ids.push_back(id);
    sub.sub_id[id] = static_cast<SkId>(sub.ids.size());
  }
  sub.data.entities.reserve(sub.ids.size());
  for (const SkId id : sub.ids) {
    SkEntity e = sketch.entities[id - 1];
    std::visit(
        [&](auto& g) {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, geom::Line>) {
            g.a = sub_ref(sub.sub_id, g.a);
            g.b = sub_ref(sub.sub_id, g.b);
          } else if constexpr (std::is_same_v<G, geom::Circle>) {
            g.c = sub_ref(sub.sub_id, g.c);
          } else if constexpr (std::is_same_v<G, geom::Arc>) {
            g.c = sub_ref(sub.sub_id, g.c);
            g.a = sub_ref(sub.sub_id, g.a);
            g.b = sub_ref(sub.sub_id, g.b);
          } else if constexpr (std::is_same_v<G, geom::Spline>) {
            for (SkId& p : g.pts)
              p = sub_ref(sub.sub_id, p);
          }
        },
        e.geom);
    sub.data.entities.push_back(std::move(e));
  }
  for (const SkCon& c : sketch.constraints) {
    const SkConstraintIds named = sk_constraint_entity_id_list(c.constraint);
    // One named entity inside is enough: the ties above put the others, save the origin and ids
    // out of range, into the same set. A constraint that names nothing but those is left out.
    const bool inside = std::ranges::any_of(
        named, [&](SkId id) { return id != kOriginId && id <= n && sub.sub_id[id] != 0; });
    if (!inside)
      continue;
    SkCon copy = c;
    for (SkId* ref : sk_constraint_entity_id_refs(copy.constraint))
      *ref = sub_ref(sub.sub_id, *ref);
    sub.data.constraints.push_back(std::move(copy));
  }
  return sub;
}

// Entities pair up by position, so a solve must keep the order of sub.data.entities. Lines, arcs
// and splines follow from points that are written back themselves; a pair of different kinds is
// passed over.
void sub_sketch_write_back(SketchData& sketch, const SubSketch& sub) {
  for (std::size_t k = 0; k < sub.ids.size() && k < sub.data.entities.size(); ++k) {
    const SkId id = sub.ids[k];
    if (id == kOriginId || id > sketch.entities.size())
      continue;
    SkGeom& g = sketch.entities[id - 1].geom;
    const SkGeom& solved = sub.data.entities[k].geom;
    if (auto* p = std::get_if<geom::Point>(&g)) {
      if (const auto* q = std::get_if<geom::Point>(&solved))
        p->p = q->p;
    } else if (auto* c = std::get_if<geom::Circle>(&g)) {
      if (const auto* q = std::get_if<geom::Circle>(&solved))
        c->r = q->r;
    }
  }
}

} // namespace kovra::sketch
