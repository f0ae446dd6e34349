// Ray casting by the Möller–Trumbore test over the triangles of the visible bodies: through each
// body's hierarchy when it has one, else over every triangle in order.
// Both walks compute each triangle's distance by the same operations and keep the same winner
// (the smallest distance, the earliest triangle of equal ones), so the hierarchy is only a
// shortcut. The staged pick under the cursor gathers candidates per stage and stops at the first
// stage that yields a visible one; the point and line stages first test the screen box of a
// body's lines, so bodies far from the cursor cost eight projections. Region and polyline
// measures run on every pointer move, so they allocate nothing, and the region test runs the
// cheap plane conditions before the point-in-region test.

#include "kovra-app/src/app/view_state/pick.hpp"

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/region/region.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace kovra::app {

namespace {

std::optional<float> ray_triangle(const Ray& r, const Vec3f& a, const Vec3f& b, const Vec3f& c) {
  const Vec3f e1 = vsub(b, a), e2 = vsub(c, a);
  const Vec3f p = vcross(r.direction, e2);
  const float det = vdot(e1, p);
  if (std::abs(det) < 1e-12f)
    return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3f s = vsub(r.origin, a);
  const float u = vdot(s, p) * inv;
  if (u < 0.0f || u > 1.0f)
    return std::nullopt;
  const Vec3f q = vcross(s, e1);
  const float v = vdot(r.direction, q) * inv;
  if (v < 0.0f || u + v > 1.0f)
    return std::nullopt;
  const float t = vdot(e2, q) * inv;
  if (!(t > 0.0f))
    return std::nullopt;
  return t;
}

} // namespace

std::optional<RegionHit> pick_profile_region(const PickRay& pick, const std::optional<Vec3f>& face_hit) {
  if (!pick.cache)
    return std::nullopt;
  const Vec3f& q = pick.ray.origin;
  const Vec3f& r = pick.ray.direction;
  std::optional<float> face_distance;
  if (face_hit) {
    const Vec3f e = vsub(*face_hit, q);
    face_distance = std::sqrt(vdot(e, e));
  }
  const bool cut = pick.section && pick.section->enabled;
  const SectionPlane plane = cut ? section_plane(*pick.section) : SectionPlane{};

  const ProfileRegionEntry* best = nullptr;
  Vec3f best_point{};
  for (const ProfileRegionEntry& entry : pick.cache->regions) {
    const Vec3f m = vcross(entry.u, entry.v);
    const float rm = vdot(r, m);
    if (std::abs(rm) < 1e-9f) // seen edge-on
      continue;
    const float t = vdot(vsub(entry.origin, q), m) / rm;
    if (!(t > 0.0f))
      continue;
    if (face_distance && t > *face_distance + 0.05f + 0.002f * std::abs(t))
      continue;
    const Vec3f p = vadd(q, vscale(r, t));
    if (cut && vdot(plane.n, p) > plane.d)
      continue;
    // Only a strictly smaller area can win, so larger ones skip the containment test.
    if (best && !(entry.area < best->area))
      continue;
    const Vec3f w = vsub(p, entry.origin);
    const eval::RegionPoint at{static_cast<double>(vdot(w, entry.u)), static_cast<double>(vdot(w, entry.v))};
    if (!eval::region_contains_point(entry.loops, at))
      continue;
    best = &entry;
    best_point = p;
  }
  if (!best)
    return std::nullopt;
  return RegionHit{kSelectionRegion, best->index, best->step, best_point};
}

std::optional<PolylineHit> polyline_screen_hit(std::span<const Vec3f> points, const PickRay& pick) {
  if (points.size() < 2)
    return std::nullopt;
  const Vec3f& q = pick.ray.origin;
  const Vec3f& r = pick.ray.direction;
  const ViewportRect& rect = pick.matrices.rect;
  std::optional<PolylineHit> best;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec3f& p0 = points[i];
    const Vec3f s = vsub(points[i + 1], p0);
    const float ss = vdot(s, s);
    Vec3f candidate = p0;
    if (!(ss < 1e-12f)) {
      const float j = vdot(r, s);
      const Vec3f w = vsub(p0, q);
      const float denominator = ss - j * j;
      if (ss * 1e-9f > std::abs(denominator)) {
        // Along the ray: the end nearer the eye.
        candidate = j > 0.0f ? p0 : points[i + 1];
      } else {
        const float k = std::clamp((vdot(w, r) * j - vdot(w, s)) / denominator, 0.0f, 1.0f);
        candidate = vadd(p0, vscale(s, k));
      }
    }
    const Vec4f clip = mat_apply(pick.matrices.view_proj, {candidate[0], candidate[1], candidate[2], 1.0f});
    if (!(clip[3] > 1e-6f))
      continue;
    const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * (rect.max_x - rect.min_x) + rect.min_x;
    const float y = (1.0f - clip[1] / clip[3]) * 0.5f * (rect.max_y - rect.min_y) + rect.min_y;
    const float distance = std::hypot(x - pick.cursor[0], y - pick.cursor[1]);
    if (!best || distance < best->distance)
      best = PolylineHit{distance, candidate};
  }
  return best;
}

std::optional<float> ray_cast_bodies(std::span<const BodyView> bodies, std::span<const std::uint64_t> hidden,
                                     const Ray& ray, const SectionView& section) {
  std::vector<const BodyView*> shown;
  shown.reserve(bodies.size());
  for (const BodyView& b : bodies)
    if (b.visible == 1 && std::find(hidden.begin(), hidden.end(), b.id) == hidden.end())
      shown.push_back(&b);
  const auto hit = ray_cast_bodies(shown, {}, ray, &section);
  return hit ? std::optional<float>(hit->t) : std::nullopt;
}

namespace {

void grow(Box3& box, const Vec3f& p) {
  for (int k = 0; k < 3; ++k) {
    box.min[k] = std::min(box.min[k], p[k]);
    box.max[k] = std::max(box.max[k], p[k]);
  }
}

Box3 padded(Box3 box, float margin) {
  for (int k = 0; k < 3; ++k) {
    box.min[k] -= margin;
    box.max[k] += margin;
  }
  return box;
}

// The distance at which the ray enters the box (0 when it starts inside), or none when it misses
// the box or enters it beyond `limit`. A zero direction component on the box's own plane leaves
// that axis unconstrained.
bool ray_enters_box(const Ray& r, const Vec3f& inv, const Box3& b, float limit, float& entry) {
  float t0 = 0.0f, t1 = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 3; ++k) {
    float a = (b.min[k] - r.origin[k]) * inv[k], c = (b.max[k] - r.origin[k]) * inv[k];
    if (std::isnan(a) || std::isnan(c))
      continue;
    if (a > c)
      std::swap(a, c);
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
  }
  entry = t0;
  return t0 <= t1 && !(t0 > limit);
}

// Leaves of a dozen triangles: against leaves of six, a third fewer boxes kept for some more
// triangle tests a ray.
constexpr std::uint32_t kLeafTriangles = 12;
// What the build sorts in 32-bit numbers at once: 256 KiB.
constexpr std::uint32_t kScratchTriangles = 1u << 16;
// A build on the worker looks at its stop request at subtrees of this many triangles or more.
constexpr std::uint32_t kStopCheckTriangles = 1u << 14;
// A build on several threads gathers the boxes of its top levels in chunks of this many triangles,
// and shares out about this many subtrees a thread: their sizes differ by up to twice.
constexpr std::uint32_t kGatherTriangles = 1u << 16;
constexpr std::uint32_t kSharedSubtreesPerThread = 4;

std::uint32_t face_of(const BodyView& b, std::size_t triangle) {
  return triangle < b.face_ids.size() ? b.face_ids[triangle] : 0;
}

bool cut_away(const SectionView* section, const SectionPlane& plane, const Vec3f& p) {
  return section && section->enabled && vdot(plane.n, p) > plane.d;
}

// The best hit on one body that beats `limit` (a hit of an earlier body): the smallest distance,
// the earliest triangle of equal ones.
struct LocalHit {
  float t = 0.0f;
  std::uint32_t triangle = 0;
};

std::optional<LocalHit> cast_linear(const BodyView& b, const Ray& ray, const SectionView* section,
                                    const SectionPlane& plane, std::optional<float> limit) {
  std::optional<LocalHit> best;
  for (std::size_t t = 0; t + 2 < b.triangles.size(); t += 3) {
    const auto hit = ray_triangle(ray, b.positions[b.triangles[t]], b.positions[b.triangles[t + 1]],
                                  b.positions[b.triangles[t + 2]]);
    if (!hit)
      continue;
    if (best ? !(*hit < best->t) : (limit && !(*hit < *limit)))
      continue;
    if (cut_away(section, plane, vadd(ray.origin, vscale(ray.direction, *hit))))
      continue;
    best = LocalHit{*hit, static_cast<std::uint32_t>(t / 3)};
  }
  return best;
}

std::optional<LocalHit> cast_indexed(const BodyView& b, const BodyPickIndex& index, const Ray& ray,
                                     const SectionView* section, const SectionPlane& plane,
                                     std::optional<float> limit) {
  if (index.empty())
    return std::nullopt;
  const Vec3f inv{1.0f / ray.direction[0], 1.0f / ray.direction[1], 1.0f / ray.direction[2]};
  const auto bound = [&](const std::optional<LocalHit>& best) {
    return best ? best->t : limit ? *limit : std::numeric_limits<float>::infinity();
  };
  std::optional<LocalHit> best;
  // A node waiting to be looked at: its box (unpacked from its parent's) and where the ray
  // enters it. The tree is balanced, at most 33 levels deep, and each node taken adds at most
  // one entry beyond itself, so the stack never holds more than 34.
  struct Waiting {
    std::uint32_t node = 0;
    float entry = 0.0f;
    Box3 box;
  };
  std::array<Waiting, 64> stack;
  int top = 0;
  float entry = 0.0f;
  if (!ray_enters_box(ray, inv, index.root_box(), bound(best), entry))
    return std::nullopt;
  stack[top++] = {0, entry, index.root_box()};
  const auto boxes = index.boxes();
  while (top > 0) {
    const Waiting at = stack[--top];
    // A nearer hit found meanwhile may put the box beyond the bound.
    if (at.entry > bound(best))
      continue;
    if (!index.is_leaf(at.node)) {
      // Nearer child last, so it is taken first; a child beyond the bound is dropped later.
      const std::uint32_t a = 2 * at.node + 1, c = a + 1;
      const Box3 box_a = BodyPickIndex::unpack(at.box, boxes[a - 1]);
      const Box3 box_c = BodyPickIndex::unpack(at.box, boxes[c - 1]);
      float ea = 0.0f, ec = 0.0f;
      const bool ha = ray_enters_box(ray, inv, box_a, bound(best), ea);
      const bool hc = ray_enters_box(ray, inv, box_c, bound(best), ec);
      if (ha && hc) {
        const bool a_first = ea <= ec;
        stack[top++] = a_first ? Waiting{c, ec, box_c} : Waiting{a, ea, box_a};
        stack[top++] = a_first ? Waiting{a, ea, box_a} : Waiting{c, ec, box_c};
      } else if (ha) {
        stack[top++] = {a, ea, box_a};
      } else if (hc) {
        stack[top++] = {c, ec, box_c};
      }
      continue;
    }
    const auto [first, last] = index.leaf_range(at.node);
    for (std::uint32_t k = first; k < last; ++k) {
      const std::uint32_t tri = index.triangle_at(k);
      const std::size_t t = 3 * static_cast<std::size_t>(tri);
      const auto hit = ray_triangle(ray, b.positions[b.triangles[t]], b.positions[b.triangles[t + 1]],
                                    b.positions[b.triangles[t + 2]]);
      if (!hit)
        continue;
      if (best) {
        if (*hit > best->t || (*hit == best->t && tri > best->triangle))
          continue;
      } else if (limit && !(*hit < *limit)) {
        continue;
      }
      if (cut_away(section, plane, vadd(ray.origin, vscale(ray.direction, *hit))))
        continue;
      best = LocalHit{*hit, tri};
    }
  }
  return best;
}

// A unit of the box codes: a 255th of the parent's extent along one axis, or none for an extent
// that is not a positive finite number (the code then keeps the parent's bounds).
float code_step(const Box3& parent, int axis) noexcept {
  const float step = (parent.max[axis] - parent.min[axis]) * (1.0f / 255.0f);
  return std::isfinite(step) && step > 0.0f ? step : 0.0f;
}

// The bound a code stands for: 0 and 255 the parent's own bounds.
float code_bound(const Box3& parent, int axis, float step, int code) noexcept {
  if (code == 0)
    return parent.min[axis];
  if (code == 255)
    return parent.max[axis];
  return parent.min[axis] + static_cast<float>(code) * step;
}

} // namespace

Box3 BodyPickIndex::unpack(const Box3& parent, const PackedBox& box) noexcept {
  Box3 out;
  for (int k = 0; k < 3; ++k) {
    const float step = code_step(parent, k);
    out.min[k] = code_bound(parent, k, step, box[k]);
    out.max[k] = code_bound(parent, k, step, box[3 + k]);
  }
  return out;
}

BodyPickIndex::PackedBox BodyPickIndex::pack(const Box3& parent, const Box3& box) noexcept {
  PackedBox out{};
  for (int k = 0; k < 3; ++k) {
    const float step = code_step(parent, k);
    int lo = 0, hi = 255;
    if (step > 0.0f) {
      // A first guess from the division, then exactly what unpacking gives decides; a bound that
      // is not a number takes the parent's.
      const float x = (box.min[k] - parent.min[k]) / step;
      lo = x > 0.0f ? static_cast<int>(std::min(x, 255.0f)) : 0;
      while (lo > 0 && !(code_bound(parent, k, step, lo) <= box.min[k]))
        --lo;
      const float y = (box.max[k] - parent.min[k]) / step;
      hi = y < 255.0f ? std::max(lo, static_cast<int>(std::ceil(y))) : 255;
      while (hi < 255 && !(code_bound(parent, k, step, hi) >= box.max[k]))
        ++hi;
      while (hi > lo && code_bound(parent, k, step, hi - 1) >= box.max[k])
        --hi;
    }
    out[k] = static_cast<std::uint8_t>(lo);
    out[3 + k] = static_cast<std::uint8_t>(hi);
  }
  return out;
}

void BodyPickIndex::FreeBuffer::operator()(void* p) const noexcept {
  std::free(p);
}

std::array<std::uint32_t, 2> BodyPickIndex::leaf_range(std::uint32_t node) const noexcept {
  // The deepest level is filled from the left, so its leaves come first from left to right and
  // the leaves one level up follow them.
  const std::uint32_t deepest = 2 * leaves_ - 1 - bottom_;
  const std::uint32_t rank = node >= bottom_ ? node - bottom_ : deepest + (node - (leaves_ - 1));
  const std::uint64_t first = std::uint64_t{rank} * kLeafTriangles;
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(first, triangles_)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(first + kLeafTriangles, triangles_))};
}

// Named, not file-local: the index's builder, declared in the header, holds one.
namespace pick_order {

// The triangle numbers of the order, `width` (3 or 4) bytes each, little-endian.
struct OrderBytes {
  unsigned char* bytes;
  std::uint32_t width;

  [[nodiscard]] std::uint32_t get(std::size_t k) const noexcept {
    const unsigned char* p = bytes + k * width;
    std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    if (width == 4)
      v |= std::uint32_t{p[3]} << 24;
    return v;
  }
  void set(std::size_t k, std::uint32_t v) const noexcept {
    unsigned char* p = bytes + k * width;
    for (std::uint32_t b = 0; b < width; ++b)
      p[b] = static_cast<unsigned char>(v >> (8 * b));
  }
  void swap(std::size_t i, std::size_t j) const noexcept {
    const std::uint32_t v = get(i);
    set(i, get(j));
    set(j, v);
  }
};

} // namespace pick_order

using pick_order::OrderBytes;

std::uint32_t BodyPickIndex::triangle_at(std::uint32_t k) const noexcept {
  return OrderBytes{static_cast<unsigned char*>(order_.get()), order_bytes_}.get(k);
}

// Builds the subtree of a node over order[first, first + count), given its parent's unpacked box.
// A triangle is sorted by the centre of its box, worked out from its corners whenever it is
// compared: a list of the centres took 12 bytes a triangle while the index was built, three
// times what the index keeps. The order is sorted where it lies, in its three-byte entries, so
// the build holds little beside what the index keeps.
struct BodyPickIndex::Builder {
  BodyPickIndex& index;
  OrderBytes order;
  const BodyView& body;
  float margin;
  std::stop_token stop;
  // A subtree of at most kScratchTriangles triangles is built in 32-bit numbers copied out of the
  // order, where the standard library's selection runs faster than one over three-byte entries.
  std::vector<std::uint32_t> scratch{};
  std::uint32_t scratch_first = 0;
  bool in_scratch = false;

  [[nodiscard]] std::uint32_t entry(std::uint32_t k) const noexcept {
    return in_scratch ? scratch[k - scratch_first] : order.get(k);
  }

  // The centre of the triangle's box along one axis, and the triangle's box.
  [[nodiscard]] float centre_on(std::uint32_t triangle, int axis) const noexcept {
    const std::size_t t = 3 * std::size_t{triangle};
    const float a = body.positions[body.triangles[t]][axis], b = body.positions[body.triangles[t + 1]][axis],
                c = body.positions[body.triangles[t + 2]][axis];
    return (std::min({a, b, c}) + std::max({a, b, c})) * 0.5f;
  }
  [[nodiscard]] Box3 triangle_box(std::uint32_t triangle) const noexcept {
    const std::size_t t = 3 * std::size_t{triangle};
    const Vec3f& a = body.positions[body.triangles[t]];
    Box3 box{a, a};
    grow(box, body.positions[body.triangles[t + 1]]);
    grow(box, body.positions[body.triangles[t + 2]]);
    return box;
  }
  // Where the leaves of a node's subtree end in the order.
  [[nodiscard]] std::uint32_t end_of(std::uint32_t node) const noexcept {
    while (!index.is_leaf(node))
      node = 2 * node + 2;
    return index.leaf_range(node)[1];
  }

  // Moves the entries of [first, last) so that the one at `nth` is the one a sort by centres
  // along the axis puts there, none before it with a larger centre and none after it with a
  // smaller one: partitions about the median of three until a few are left, which are sorted.
  // A range that shrinks too slowly (a file made to defeat the pivots) is finished in 32-bit
  // numbers by the standard library's selection.
  void select(std::uint32_t first, std::uint32_t nth, std::uint32_t last, int axis) const {
    const auto key = [&](std::uint32_t k) { return centre_on(order.get(k), axis); };
    int rounds = 2 * std::bit_width(last - first) + 8;
    while (last - first > 8) {
      if (rounds-- == 0) {
        std::vector<std::uint32_t> rest(last - first);
        for (std::uint32_t k = first; k < last; ++k)
          rest[k - first] = order.get(k);
        std::nth_element(
            rest.begin(), rest.begin() + (nth - first), rest.end(),
            [&](std::uint32_t l, std::uint32_t r) { return centre_on(l, axis) < centre_on(r, axis); });
        for (std::uint32_t k = first; k < last; ++k)
          order.set(k, rest[k - first]);
        return;
      }
      // The median of the first, middle and last keys goes first and is the pivot; a pivot at
      // the front keeps the partition's two halves from being empty.
      const std::uint32_t mid = first + (last - first) / 2;
      if (key(mid) < key(first))
        order.swap(mid, first);
      if (key(last - 1) < key(first))
        order.swap(last - 1, first);
      if (key(last - 1) < key(mid))
        order.swap(last - 1, mid);
      order.swap(first, mid);
      const float pivot = key(first);
      std::uint32_t i = first - 1, j = last;
      while (true) {
        do
          ++i;
        while (key(i) < pivot);
        do
          --j;
        while (pivot < key(j));
        if (i >= j)
          break;
        order.swap(i, j);
      }
      // [first, j] holds no key above the pivot, (j, last) none below it.
      if (nth <= j)
        last = j + 1;
      else
        first = j + 1;
    }
    for (std::uint32_t k = first + 1; k < last; ++k)
      for (std::uint32_t m = k; m > first && key(m) < key(m - 1); --m)
        order.swap(m, m - 1);
  }

  // The box of a range's triangles and the box of their boxes' centres, both grown from the box of
  // the triangle `seed`: a node's are those of its range grown from its first triangle. Parts of
  // a range gathered from that same seed and joined in any order give the very boxes the whole
  // range gives: a bound is a minimum or a maximum, which any order finds alike (a zero's sign
  // aside, which the margin's padding and the widest axis's test do not see), and a seed with a
  // coordinate that is not a number keeps it in every part as it does in the whole.
  struct Gathered {
    Box3 box;
    Box3 spread;
  };
  [[nodiscard]] Gathered gather(std::uint32_t seed, std::uint32_t first, std::uint32_t last) const noexcept {
    Gathered g;
    g.box = triangle_box(seed);
    const Vec3f start = vscale(vadd(g.box.min, g.box.max), 0.5f);
    g.spread = Box3{start, start};
    for (std::uint32_t k = first; k < last; ++k) {
      const Box3 own = triangle_box(entry(k));
      grow(g.box, own.min);
      grow(g.box, own.max);
      grow(g.spread, vscale(vadd(own.min, own.max), 0.5f));
    }
    return g;
  }
  static void join(Gathered& into, const Gathered& part) noexcept {
    grow(into.box, part.box.min);
    grow(into.box, part.box.max);
    grow(into.spread, part.spread.min);
    grow(into.spread, part.spread.max);
  }
  [[nodiscard]] static int widest_axis(const Box3& spread) noexcept {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (spread.max[k] - spread.min[k] > spread.max[axis] - spread.min[axis])
        axis = k;
    return axis;
  }
  // Stores the node's box, padded, and returns the box its children are packed against: what the
  // traversal unpacks, not the exact box.
  Box3 place(std::uint32_t node, const Box3& gathered, const Box3& parent) noexcept {
    Box3 box = padded(gathered, margin);
    if (node == 0) {
      index.root_ = box;
      return box;
    }
    const PackedBox code = pack(parent, box);
    index.boxes_[node - 1] = code;
    return unpack(parent, code);
  }
  [[nodiscard]] std::uint32_t begin_of(std::uint32_t node) const noexcept {
    while (!index.is_leaf(node))
      node = 2 * node + 1;
    return index.leaf_range(node)[0];
  }

  void build(std::uint32_t node, std::uint32_t first, std::uint32_t count, const Box3& parent) {
    // A stopped build is thrown away, so what it leaves out does not matter.
    if (count > kStopCheckTriangles && stop.stop_requested())
      return;
    if (!in_scratch && count <= kScratchTriangles) {
      scratch.resize(count);
      for (std::uint32_t k = 0; k < count; ++k)
        scratch[k] = order.get(first + k);
      scratch_first = first;
      in_scratch = true;
      build(node, first, count, parent);
      in_scratch = false;
      for (std::uint32_t k = 0; k < count; ++k)
        order.set(first + k, scratch[k]);
      return;
    }
    const Gathered g = gather(entry(first), first, first + count);
    const Box3 box = place(node, g.box, parent);
    if (index.is_leaf(node))
      return;
    const int axis = widest_axis(g.spread);
    const std::uint32_t left = 2 * node + 1;
    const std::uint32_t split = end_of(left);
    if (in_scratch) {
      const auto at = scratch.begin() + (first - scratch_first);
      std::nth_element(at, at + (split - first), at + count, [&](std::uint32_t l, std::uint32_t r) {
        return centre_on(l, axis) < centre_on(r, axis);
      });
    } else {
      select(first, split, first + count, axis);
    }
    build(left, first, split - first, box);
    build(left + 1, split, first + count - split, box);
  }

  // The same tree made on up to `threads` threads. The top levels, while each of their nodes holds
  // more than a scratch's worth of triangles and they are fewer than the threads could share, are
  // made a level at a time: the boxes of the level's nodes gathered in chunks side by side, then
  // each node's split on a thread of its own. The subtrees under them are then shared out whole,
  // each made as above by a builder (and scratch) of its own. Every node sees the triangles, in the
  // same places, that the one-thread build gives it, so the index comes out the same.
  void build_side_by_side(std::size_t threads) {
    std::vector<Box3> above{Box3{}}; // of the level above, as its children are packed against
    std::uint32_t width = 1;         // of the level: its nodes are width - 1 ... 2 width - 2
    std::vector<std::uint32_t> firsts, ends;
    const auto range_sizes = [&] {
      std::vector<std::size_t> sizes(width);
      for (std::uint32_t i = 0; i < width; ++i)
        sizes[i] = ends[i] - firsts[i];
      return sizes;
    };
    while (true) {
      const std::uint32_t level = width - 1;
      firsts.resize(width);
      ends.resize(width);
      bool whole = width < kSharedSubtreesPerThread * threads && level + width < index.leaves_;
      for (std::uint32_t i = 0; i < width; ++i) {
        firsts[i] = begin_of(level + i);
        ends[i] = end_of(level + i);
        whole = whole && ends[i] - firsts[i] > kScratchTriangles;
      }
      if (!whole)
        break;
      // The chunks of every node of the level; each is grown from its node's first triangle.
      struct Chunk {
        std::uint32_t slot, first, last;
      };
      std::vector<Chunk> chunks;
      std::vector<std::uint32_t> seeds(width);
      for (std::uint32_t i = 0; i < width; ++i) {
        seeds[i] = order.get(firsts[i]);
        for (std::uint32_t a = firsts[i]; a < ends[i]; a += std::min(kGatherTriangles, ends[i] - a))
          chunks.push_back({i, a, a + std::min(kGatherTriangles, ends[i] - a)});
      }
      std::vector<Gathered> parts(chunks.size());
      std::vector<std::size_t> chunk_sizes(chunks.size());
      for (std::size_t c = 0; c < chunks.size(); ++c)
        chunk_sizes[c] = chunks[c].last - chunks[c].first;
      core::share_out_largest_first(chunk_sizes, threads, [&](std::size_t, std::size_t c) {
        if (!stop.stop_requested())
          parts[c] = gather(seeds[chunks[c].slot], chunks[c].first, chunks[c].last);
      });
      if (stop.stop_requested())
        return;
      std::vector<Box3> boxes(width);
      std::vector<int> axes(width);
      for (std::size_t c = 0; c < chunks.size();) {
        const std::uint32_t slot = chunks[c].slot;
        Gathered g = parts[c];
        for (++c; c < chunks.size() && chunks[c].slot == slot; ++c)
          join(g, parts[c]);
        boxes[slot] = place(level + slot, g.box, above[slot / 2]);
        axes[slot] = widest_axis(g.spread);
      }
      core::share_out_largest_first(range_sizes(), threads, [&](std::size_t, std::size_t i) {
        if (!stop.stop_requested())
          select(firsts[i], end_of(2 * (level + i) + 1), ends[i], axes[i]);
      });
      if (stop.stop_requested())
        return;
      above = std::move(boxes);
      width *= 2;
    }
    // Every node of this level is there: the levels above it are whole levels of inner nodes.
    const std::uint32_t level = width - 1;
    core::share_out_largest_first(range_sizes(), threads, [&](std::size_t, std::size_t i) {
      Builder own{index, order, body, margin, stop};
      own.build(level + i, firsts[i], ends[i] - firsts[i], above[i / 2]);
    });
  }
};

BodyPickIndex::BodyPickIndex(const BodyView& body, const std::vector<Vec3f>* vertices, std::stop_token stop,
                             std::size_t threads) {
  const auto add_line_point = [&](const Vec3f& p) {
    if (line_box_)
      grow(*line_box_, p);
    else
      line_box_ = Box3{p, p};
  };
  for (const Polyline& line : body.edges)
    for (const Vec3f& p : line)
      add_line_point(p);
  if (vertices)
    for (const Vec3f& p : *vertices)
      add_line_point(p);

  const std::size_t n = body.triangles.size() / 3;
  if (n == 0)
    return;
  float scale = 0.0f;
  for (const Vec3f& p : body.positions)
    for (float c : p)
      scale = std::max(scale, std::abs(c));
  const float margin = scale * 1e-5f + 1e-5f;
  triangles_ = static_cast<std::uint32_t>(n);
  leaves_ = static_cast<std::uint32_t>((n + kLeafTriangles - 1) / kLeafTriangles);
  bottom_ = std::bit_ceil(leaves_) - 1;
  boxes_.resize(2 * std::size_t{leaves_} - 2);
  order_bytes_ = n <= (std::size_t{1} << 24) ? 3 : 4;
  order_.reset(std::malloc(order_bytes_ * n));
  if (!order_)
    throw std::bad_alloc();
  const OrderBytes order{static_cast<unsigned char*>(order_.get()), order_bytes_};
  for (std::size_t t = 0; t < n; ++t)
    order.set(t, static_cast<std::uint32_t>(t));
  Builder builder{*this, order, body, margin, std::move(stop)};
  if (threads > 1)
    builder.build_side_by_side(threads);
  else
    builder.build(0, 0, triangles_, Box3{});
  if (line_box_)
    line_box_ = padded(*line_box_, margin);
}

// How many times the triangles a frame indexes itself a list may have and still be scanned
// whole while the worker indexes it: a frame casts several rays, and at twenty times (a million
// triangles) the scans alone made each frame of a body's arrival last 80 ms.
constexpr std::size_t kScanWhileIndexing = 4;

// The worker that indexes one large body list. Destroying the record stops the worker and waits
// for it; the worker stops at its next subtree of some thousand triangles.
struct PickIndexBuild {
  std::mutex mutex;
  std::optional<std::vector<BodyPickIndex>> done;
  std::jthread worker; // last: stopped and joined before the rest goes
};

namespace {

// A body of this many triangles or more is indexed on several threads: a million took over a
// second on one. One core is left to the frames, and past eight the levels made a node at a time
// leave the rest waiting.
constexpr std::size_t kSideBySideTriangles = std::size_t{1} << 18;
constexpr std::size_t kMostPickIndexThreads = 8;

std::size_t pick_index_threads(std::size_t triangles) {
  if (triangles < kSideBySideTriangles)
    return 1;
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, kMostPickIndexThreads);
}

std::vector<BodyPickIndex> build_pick_indexes(const std::vector<BodyView>* bodies,
                                              const DocViewCache* view_cache, const std::stop_token& stop) {
  std::vector<BodyPickIndex> out;
  if (!bodies)
    return out;
  out.reserve(bodies->size());
  for (const BodyView& b : *bodies) {
    if (stop.stop_requested())
      break;
    out.emplace_back(b, view_cache ? cache_body_vertices(*view_cache, b.id) : nullptr, stop,
                     pick_index_threads(b.triangles.size() / 3));
  }
  return out;
}

std::size_t list_triangles(const std::vector<BodyView>* bodies) {
  std::size_t n = 0;
  if (bodies)
    for (const BodyView& b : *bodies)
      n += b.triangles.size() / 3;
  return n;
}

// Takes the worker's indexes when it is done (waiting for it when asked to); true when the cache
// holds the indexes of its list.
bool take_pick_indexes(PickIndexCache& cache, bool wait) {
  if (!cache.building)
    return true;
  if (wait)
    cache.building->worker.join();
  std::optional<std::vector<BodyPickIndex>> done;
  {
    std::lock_guard lock(cache.building->mutex);
    done = std::move(cache.building->done);
  }
  if (!done)
    return false;
  cache.index = std::move(*done);
  cache.building.reset();
  return true;
}

bool refresh_pick_indexes(PickIndexCache& cache, const std::shared_ptr<const std::vector<BodyView>>& bodies,
                          const std::shared_ptr<const DocViewCache>& view_cache, bool wait) {
  if (cache.bodies != bodies || cache.cache != view_cache) {
    cache.building.reset(); // a build for a list no longer shown stops
    cache.bodies = bodies;
    cache.cache = view_cache;
    cache.index.clear();
    if (wait || list_triangles(bodies.get()) <= cache.inline_triangles) {
      cache.index = build_pick_indexes(bodies.get(), view_cache.get(), {});
    } else {
      auto build = std::make_shared<PickIndexBuild>();
      build->worker = std::jthread([record = build.get(), bodies, view_cache](std::stop_token stop) {
        auto made = build_pick_indexes(bodies.get(), view_cache.get(), stop);
        if (stop.stop_requested())
          return;
        std::lock_guard lock(record->mutex);
        record->done = std::move(made);
      });
      cache.building = std::move(build);
      // The frame that begins the build never has it: the body's first frames pick alike on any
      // machine.
      return false;
    }
  }
  return take_pick_indexes(cache, wait);
}

std::vector<const BodyPickIndex*> indexes_of(const PickIndexCache& cache,
                                             std::span<const BodyView* const> visible) {
  const auto& bodies = cache.bodies;
  std::vector<const BodyPickIndex*> out;
  out.reserve(visible.size());
  for (const BodyView* b : visible) {
    const BodyPickIndex* found = nullptr;
    if (bodies && b >= bodies->data() && b < bodies->data() + bodies->size() &&
        static_cast<std::size_t>(b - bodies->data()) < cache.index.size())
      found = &cache.index[static_cast<std::size_t>(b - bodies->data())];
    out.push_back(found);
  }
  return out;
}

} // namespace

std::vector<const BodyPickIndex*> pick_index_for(PickIndexCache& cache,
                                                 const std::shared_ptr<const std::vector<BodyView>>& bodies,
                                                 const std::shared_ptr<const DocViewCache>& view_cache,
                                                 std::span<const BodyView* const> visible) {
  (void)refresh_pick_indexes(cache, bodies, view_cache, true);
  return indexes_of(cache, visible);
}

std::optional<std::vector<const BodyPickIndex*>>
pick_index_if_ready(PickIndexCache& cache, const std::shared_ptr<const std::vector<BodyView>>& bodies,
                    const std::shared_ptr<const DocViewCache>& view_cache,
                    std::span<const BodyView* const> visible) {
  if (refresh_pick_indexes(cache, bodies, view_cache, false))
    return indexes_of(cache, visible);
  // A list up to some times what a frame indexes is scanned triangle by triangle meanwhile, which
  // answers the same at a few milliseconds a ray; a larger one waits for its index.
  if (list_triangles(bodies.get()) <= kScanWhileIndexing * cache.inline_triangles)
    return std::vector<const BodyPickIndex*>(visible.size(), nullptr);
  return std::nullopt;
}

bool pick_index_building(const PickIndexCache& cache) noexcept {
  return cache.building != nullptr;
}

std::optional<float> ray_cast_bodies(const PickIndexCache& cache,
                                     const std::shared_ptr<const std::vector<BodyView>>& bodies,
                                     std::span<const std::uint64_t> hidden, const Ray& ray,
                                     const SectionView& section) {
  if (!bodies)
    return std::nullopt;
  const bool indexed = cache.bodies == bodies && !cache.building && cache.index.size() == bodies->size();
  if (!indexed && list_triangles(bodies.get()) > kScanWhileIndexing * cache.inline_triangles)
    return std::nullopt;
  std::vector<const BodyView*> shown;
  shown.reserve(bodies->size());
  for (const BodyView& b : *bodies)
    if (b.visible == 1 && std::find(hidden.begin(), hidden.end(), b.id) == hidden.end())
      shown.push_back(&b);
  const std::vector<const BodyPickIndex*> index =
      indexed ? indexes_of(cache, shown) : std::vector<const BodyPickIndex*>{};
  const auto hit = ray_cast_bodies(shown, index, ray, &section);
  return hit ? std::optional<float>(hit->t) : std::nullopt;
}

std::optional<BodyRayHit> ray_cast_bodies(std::span<const BodyView* const> bodies,
                                          std::span<const BodyPickIndex* const> index, const Ray& ray,
                                          const SectionView* section) {
  const SectionPlane plane = section ? section_plane(*section) : SectionPlane{};
  std::optional<BodyRayHit> best;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const BodyView& b = *bodies[i];
    const std::optional<float> limit = best ? std::optional<float>(best->t) : std::nullopt;
    const BodyPickIndex* idx = i < index.size() ? index[i] : nullptr;
    const auto local =
        idx ? cast_indexed(b, *idx, ray, section, plane, limit) : cast_linear(b, ray, section, plane, limit);
    if (local)
      best = BodyRayHit{i, b.id, face_of(b, local->triangle), local->triangle, local->t};
  }
  return best;
}

std::optional<PickShape> construction_pick_shape(const ConstructDisplayItem& item) {
  switch (item.shape) {
  case 0:
    return PickQuad{item.a, item.b, item.c};
  case 1:
    return PickSegment{item.a, item.b};
  case 2:
    return PickPoint{item.a};
  default:
    return std::nullopt;
  }
}

namespace {

std::optional<ScreenPoint> screen_of(const PickQuery& q, const Vec3f& p) {
  return project_to_screen(q.at.matrices, p);
}

float cursor_distance(const PickQuery& q, const ScreenPoint& s) {
  return std::hypot(s[0] - q.at.cursor[0], s[1] - q.at.cursor[1]);
}

// Whether everything inside the box lies farther than `radius` from the cursor on the screen.
// Unknown (false) when a corner lies behind the eye. One point of slack covers rounding.
bool screen_box_far(const PickQuery& q, const Box3& box, float radius) {
  float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x;
  float hi_x = -lo_x, hi_y = -lo_x;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3f p{(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                  (corner & 4) ? box.max[2] : box.min[2]};
    const auto s = screen_of(q, p);
    if (!s)
      return false;
    lo_x = std::min(lo_x, (*s)[0]);
    hi_x = std::max(hi_x, (*s)[0]);
    lo_y = std::min(lo_y, (*s)[1]);
    hi_y = std::max(hi_y, (*s)[1]);
  }
  const float dx = std::max({lo_x - q.at.cursor[0], 0.0f, q.at.cursor[0] - hi_x});
  const float dy = std::max({lo_y - q.at.cursor[1], 0.0f, q.at.cursor[1] - hi_y});
  return std::hypot(dx, dy) > radius + 1.0f;
}

bool lines_far(const PickQuery& q, std::size_t i, float radius) {
  const BodyPickIndex* idx = i < q.index.size() ? q.index[i] : nullptr;
  if (!idx)
    return false;
  if (!idx->line_box())
    return true; // no edges and no vertices
  return screen_box_far(q, *idx->line_box(), radius);
}

PickHit region_pick(const PickQuery& q, const std::optional<Vec3f>& face_hit) {
  if (const auto r = pick_profile_region(q.at, face_hit))
    return PickHit{SelectionItem{kSelectionRegion, 0, r->index, r->step, 0}, r->point};
  return {};
}

} // namespace

bool pick_point_visible(const PickQuery& q, const Vec3f& p) {
  const SectionView* section = q.at.section;
  if (section && section->enabled) {
    const SectionPlane plane = section_plane(*section);
    if (vdot(plane.n, p) > plane.d)
      return false;
  }
  const Vec3f to = vsub(p, q.eye);
  const float h = std::sqrt(vdot(to, to));
  if (h < 1e-6f)
    return true;
  const Ray ray{q.eye, vscale(to, 1.0f / h)};
  const auto hit = ray_cast_bodies(q.bodies, q.index, ray, section);
  return !hit || hit->t >= h - (0.002f * h + 0.05f);
}

PickHit pick_best_visible(const PickQuery& q, std::vector<PickCandidate>& candidates) {
  if (candidates.size() > 1)
    std::ranges::stable_sort(candidates, {},
                             [](const PickCandidate& c) { return float_total_order_key(c.distance); });
  for (const PickCandidate& c : candidates)
    if (pick_point_visible(q, c.hit.point))
      return c.hit;
  return {};
}

PickHit pick_under_cursor(const PickQuery& q) {
  const AcceptFlags& f = q.accept;
  const Ray& ray = q.at.ray;
  // 1. What the ray meets first, whatever the flags.
  const auto body_hit = ray_cast_bodies(q.bodies, q.index, ray, q.at.section);
  std::optional<Vec3f> hit_point;
  if (body_hit)
    hit_point = vadd(ray.origin, vscale(ray.direction, body_hit->t));
  std::vector<PickCandidate> candidates;
  const DocViewCache* cache = q.at.cache;

  // 2. Vertices.
  if (f[2] && cache) {
    for (std::size_t i = 0; i < q.bodies.size(); ++i) {
      const BodyView& b = *q.bodies[i];
      const auto* vertices = cache_body_vertices(*cache, b.id);
      if (!vertices || lines_far(q, i, kPickPointRadius))
        continue;
      for (std::size_t v = 0; v < vertices->size(); ++v) {
        const auto s = screen_of(q, (*vertices)[v]);
        if (!s)
          continue;
        if (const float d = cursor_distance(q, *s); d <= kPickPointRadius)
          candidates.push_back(
              {{SelectionItem{kSelectionVertex, 0, static_cast<std::uint32_t>(v), b.id, 0}, (*vertices)[v]},
               d});
      }
    }
    if (const PickHit h = pick_best_visible(q, candidates); h.item.kind != kSelectionNone)
      return h;
    candidates.clear();
  }

  // 3. Edges.
  if (f[1]) {
    for (std::size_t i = 0; i < q.bodies.size(); ++i) {
      const BodyView& b = *q.bodies[i];
      if (lines_far(q, i, kPickLineRadius))
        continue;
      const std::size_t n = std::min(b.edges.size(), b.edge_ids.size());
      for (std::size_t e = 0; e < n; ++e) {
        const auto h = polyline_screen_hit(b.edges[e], q.at);
        if (h && h->distance <= kPickLineRadius)
          candidates.push_back(
              {{SelectionItem{kSelectionEdge, 0, b.edge_ids[e], b.id, 0}, h->point}, h->distance});
      }
    }
    if (const PickHit h = pick_best_visible(q, candidates); h.item.kind != kSelectionNone)
      return h;
    candidates.clear();
  }

  // 4. Sketch lines.
  if (f[7] && cache) {
    for (const SketchLineEntry& line : cache->sketch_lines) {
      const auto h = polyline_screen_hit(line.points, q.at);
      if (h && h->distance <= kPickLineRadius)
        candidates.push_back(
            {{SelectionItem{kSelectionSketchLine, 0, 0, line.step, line.entity}, h->point}, h->distance});
    }
    if (const PickHit h = pick_best_visible(q, candidates); h.item.kind != kSelectionNone)
      return h;
    candidates.clear();
  }

  // 5. Regions before sketch curves when both are wanted and edges are not.
  const bool regions_early = f[4] && f[6] && !f[1];
  if (regions_early)
    if (const PickHit h = region_pick(q, hit_point); h.item.kind != kSelectionNone)
      return h;

  // 6. Sketch curves.
  if (f[4] && cache && cache->sketch_curves) {
    for (const SketchCurves& sketch : *cache->sketch_curves)
      for (std::size_t i = 0; i < sketch.size(); ++i) {
        const auto h = polyline_screen_hit(sketch.curve(i), q.at);
        if (h && h->distance <= kPickLineRadius)
          candidates.push_back(
              {{SelectionItem{kSelectionSketch, 0, 0, sketch.step, 0}, h->point}, h->distance});
      }
    if (const PickHit h = pick_best_visible(q, candidates); h.item.kind != kSelectionNone)
      return h;
    candidates.clear();
  }

  // 7. Construction elements: their points and outlines, else the planes the ray meets.
  if (f[5]) {
    for (const ConstructDisplayItem& item : q.constructions) {
      const auto shape = construction_pick_shape(item);
      if (!shape)
        continue;
      const SelectionItem picked{kSelectionConstruction, 0, 0, item.step, 0};
      if (const auto* point = std::get_if<PickPoint>(&*shape)) {
        const auto s = screen_of(q, point->p);
        if (!s)
          continue;
        if (const float d = cursor_distance(q, *s); d <= kPickPointRadius)
          candidates.push_back({{picked, point->p}, d});
        continue;
      }
      const std::vector<Vec3f> outline = pick_shape_points(*shape);
      const auto h = polyline_screen_hit(outline, q.at);
      if (h && h->distance <= kPickLineRadius)
        candidates.push_back({{picked, h->point}, h->distance});
    }
    if (const PickHit h = pick_best_visible(q, candidates); h.item.kind != kSelectionNone)
      return h;
    candidates.clear();

    const SectionView* section = q.at.section;
    const SectionPlane plane = section ? section_plane(*section) : SectionPlane{};
    std::optional<PickHit> best;
    float best_t = 0.0f;
    for (const ConstructDisplayItem& item : q.constructions) {
      if (item.shape != 0)
        continue;
      const Vec3f n = vcross(item.b, item.c);
      const float dn = vdot(ray.direction, n);
      if (std::abs(dn) < 1e-9f)
        continue;
      const float t = vdot(vsub(item.a, ray.origin), n) / dn;
      if (!(t > 0.0f))
        continue;
      const Vec3f h = vadd(ray.origin, vscale(ray.direction, t));
      const Vec3f w = vsub(h, item.a);
      if (std::abs(vdot(item.b, w)) > vdot(item.b, item.b) ||
          std::abs(vdot(item.c, w)) > vdot(item.c, item.c))
        continue;
      if ((body_hit && body_hit->t <= t) || cut_away(section, plane, h))
        continue;
      if (!best || t < best_t) {
        best = PickHit{SelectionItem{kSelectionConstruction, 0, 0, item.step, 0}, h};
        best_t = t;
      }
    }
    if (best)
      return *best;
  }

  // 8. Regions, when stage 5 did not look for them.
  if (f[6] && !regions_early)
    if (const PickHit h = region_pick(q, hit_point); h.item.kind != kSelectionNone)
      return h;

  // 9. The face or the body the ray met.
  if (body_hit) {
    if (f[0])
      return PickHit{SelectionItem{kSelectionFace, 0, body_hit->face, body_hit->body, 0}, *hit_point};
    if (f[3])
      return PickHit{SelectionItem{kSelectionBody, 0, 0, body_hit->body, 0}, *hit_point};
  }
  return {};
}

namespace {

bool inside(const ScreenRect& r, const std::optional<ScreenPoint>& s) {
  return s && r.min_x <= (*s)[0] && (*s)[0] <= r.max_x && r.min_y <= (*s)[1] && (*s)[1] <= r.max_y;
}

// Window: some point and every point inside; crossing: some point inside.
template <class Points>
bool caught(const PickQuery& q, const ScreenRect& r, bool crossing, const Points& points) {
  bool any = false;
  for (const Vec3f& p : points) {
    const bool in = inside(r, screen_of(q, p));
    if (crossing && in)
      return true;
    if (!crossing && !in)
      return false;
    any = true;
  }
  return !crossing && any;
}

} // namespace

std::vector<SelectionItem> pick_rectangle(const PickQuery& q, const ScreenRect& rect, bool crossing) {
  const AcceptFlags& f = q.accept;
  std::vector<SelectionItem> out;
  const DocViewCache* cache = q.at.cache;
  for (const BodyView* body : q.bodies) {
    const BodyView& b = *body;
    if (f[3]) {
      if (caught(q, rect, crossing, b.positions))
        out.push_back(SelectionItem{kSelectionBody, 0, 0, b.id, 0});
      continue;
    }
    if (f[0]) {
      // Each display vertex is projected once; a face is caught by the corners of its triangles.
      std::vector<std::uint8_t> in(b.positions.size());
      for (std::size_t i = 0; i < b.positions.size(); ++i)
        in[i] = inside(rect, screen_of(q, b.positions[i])) ? 1 : 0;
      std::uint32_t faces = 0;
      const std::size_t triangles = b.triangles.size() / 3;
      for (std::size_t t = 0; t < triangles; ++t)
        faces = std::max(faces, face_of(b, t) + 1);
      // Per face: 1 has a triangle, 2 some corner inside, 4 some corner outside.
      std::vector<std::uint8_t> state(faces);
      for (std::size_t t = 0; t < triangles; ++t) {
        std::uint8_t& s = state[face_of(b, t)];
        s |= 1;
        for (int k = 0; k < 3; ++k)
          s |= in[b.triangles[3 * t + k]] ? 2 : 4;
      }
      for (std::uint32_t face = 0; face < faces; ++face) {
        const std::uint8_t s = state[face];
        if ((s & 1) && (crossing ? (s & 2) != 0 : (s & 4) == 0))
          out.push_back(SelectionItem{kSelectionFace, 0, face, b.id, 0});
      }
      continue;
    }
    if (f[1]) {
      const std::size_t n = std::min(b.edges.size(), b.edge_ids.size());
      for (std::size_t e = 0; e < n; ++e) {
        const SelectionItem item{kSelectionEdge, 0, b.edge_ids[e], b.id, 0};
        if (!selection_contains(out, item) && caught(q, rect, crossing, b.edges[e]))
          out.push_back(item);
      }
      continue;
    }
    if (f[2] && cache)
      if (const auto* vertices = cache_body_vertices(*cache, b.id))
        for (std::size_t v = 0; v < vertices->size(); ++v)
          if (inside(rect, screen_of(q, (*vertices)[v])))
            out.push_back(SelectionItem{kSelectionVertex, 0, static_cast<std::uint32_t>(v), b.id, 0});
  }
  if (f[4] && cache && cache->sketch_curves) {
    for (const SketchCurves& sketch : *cache->sketch_curves) {
      if (caught(q, rect, crossing, sketch.points))
        out.push_back(SelectionItem{kSelectionSketch, 0, 0, sketch.step, 0});
    }
  }
  if (f[6] && !f[4] && cache) {
    for (const ProfileRegionEntry& region : cache->regions) {
      if (region.loops.empty())
        continue;
      std::vector<Vec3f> points;
      for (const eval::RegionPoint& p : region.loops.front()) {
        Vec3f at{};
        for (int k = 0; k < 3; ++k)
          at[k] = static_cast<float>(static_cast<double>(region.origin[k]) + p[0] * region.u[k] +
                                     p[1] * region.v[k]);
        points.push_back(at);
      }
      if (caught(q, rect, crossing, points))
        out.push_back(SelectionItem{kSelectionRegion, 0, region.index, region.step, 0});
    }
  }
  if (f[5]) {
    for (const ConstructDisplayItem& item : q.constructions)
      if (const auto shape = construction_pick_shape(item);
          shape && caught(q, rect, crossing, pick_shape_points(*shape)))
        out.push_back(SelectionItem{kSelectionConstruction, 0, 0, item.step, 0});
  }
  return out;
}

void selection_items_hash(std::span<const SelectionItem> items, core::Fnv1a64& h) {
  for (const SelectionItem& item : items) {
    h.update(std::span<const std::uint8_t>(&item.kind, 1));
    switch (item.kind) {
    case kSelectionBody:
    case kSelectionSketch:
    case kSelectionConstruction:
      h.update_u64_le(item.id);
      break;
    case kSelectionOrigin:
      h.update_u64_le(item.sub_kind);
      break;
    case kSelectionSketchLine:
      h.update_u64_le(item.id);
      h.update_u64_le(item.second);
      break;
    default:
      h.update_u64_le(item.id);
      h.update_u32_le(item.index);
      break;
    }
  }
}

} // namespace kovra::app
