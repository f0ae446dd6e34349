#include "kovra-mesh/src/topology.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <unordered_map>

#include <tbb/blocked_range.h>

#include "kovra-core/src/fnv.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-mesh/src/side_by_side.hpp"

namespace kovra::mesh {

namespace {

using core::cross;
using core::dot;
using core::length;
using core::sub;

constexpr double kDegenerateArea = 1e-14;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kFlatDistance = 1e-4;
constexpr double kFlatCos = 0.9999619230641713; // cos 0.5°
constexpr double kFourPi = 12.566370614359172;

// A triangle's normal and area from one cross product of its edges.
struct TriangleShape {
  Vec3 normal{};
  double area = 0.0;
};
TriangleShape triangle_shape(const MeshData& d, std::uint32_t t) {
  const auto& tri = d.triangles[t];
  const Vec3 c =
      cross(sub(d.positions[tri[1]], d.positions[tri[0]]), sub(d.positions[tri[2]], d.positions[tri[0]]));
  const double len = length(c);
  const double area = len / 2.0;
  return {area > kDegenerateArea ? Vec3{c[0] / len, c[1] / len, c[2] / len} : Vec3{0, 0, 0}, area};
}

bool degenerate(const TriangleShape& s) {
  return s.area <= kDegenerateArea;
}

// A rough normal keeps each coordinate of the unit normal as the nearest of 65 535 steps between
// -1 and 1: off by at most half a step (1.53e-5) in each, 2.65e-5 in length, so the cosine of two
// unit normals of which one or both are rough is within 5.3e-5 of the exact one. A rough cosine
// further than this margin from a limit answers as the exact one would.
constexpr double kRoughSteps = 32767.0;
constexpr double kRoughCos = 1e-4;

RoughNormal rough_normal(const Vec3& u) {
  RoughNormal r{};
  for (int k = 0; k < 3; ++k) {
    const double steps = std::clamp(u[k], -1.0, 1.0) * kRoughSteps;
    r[k] = static_cast<std::int16_t>(steps < 0 ? steps - 0.5 : steps + 0.5); // the nearest step
  }
  return r;
}

// The rough normals' cosine, from their whole steps (their dot product is exact in integers).
double rough_cos(const RoughNormal& a, const RoughNormal& b) {
  const std::int64_t steps =
      std::int64_t{a[0]} * b[0] + std::int64_t{a[1]} * b[1] + std::int64_t{a[2]} * b[2];
  return static_cast<double>(steps) / (kRoughSteps * kRoughSteps);
}

double rough_cos(const RoughNormal& a, const Vec3& b) {
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / kRoughSteps;
}

// Only a degenerate triangle's: a unit normal has a coordinate of at least 1/sqrt(3).
bool zero_normal(const RoughNormal& n) {
  return n[0] == 0 && n[1] == 0 && n[2] == 0;
}

// Two independent passes over a mesh: on two threads once the mesh is large enough to be worth
// a task, else one after the other.
constexpr std::size_t kWorthATask = 4096;
template <class F, class G> void side_by_side(std::size_t triangles, const F& f, const G& g) {
  run_side_by_side(triangles >= kWorthATask, f, g);
}

// f(begin, end) over the triangles, in parts side by side once there are two or more: for passes
// in which no triangle's result depends on what another's wrote (whole on the calling thread in
// the thread sanitizer's builds, side_by_side.hpp).
constexpr std::size_t kPart = 4 * kWorthATask;
template <class F> void by_parts(std::size_t triangles, const F& f) {
  if (triangles < 2 * kPart) {
    f(std::size_t{0}, triangles);
    return;
  }
  for_ranges(triangles, kPart, [&](const tbb::blocked_range<std::size_t>& r) { f(r.begin(), r.end()); });
}

// Doubles appended in blocks of 65 536 (each large enough to be mapped apart and handed back
// whole): never copied as they grow, and at most one block unused.
class AreaBlocks {
public:
  void push_back(double v) {
    if (size_ % kBlock == 0) {
      blocks_.emplace_back().reserve(kBlock);
    }
    blocks_.back().push_back(v);
    ++size_;
  }
  double operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  [[nodiscard]] std::size_t size() const { return size_; }
  void clear() {
    std::vector<std::vector<double>>().swap(blocks_);
    size_ = 0;
  }

private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<std::vector<double>> blocks_;
  std::size_t size_ = 0;
};

// Regions of this many groups or more find their median area without a copy of the areas.
constexpr std::uint32_t kManyGroups = 1u << 16;

// The value that would stand at `k` if the values each_value(f) hands to f were sorted in
// std::strong_order, found in four counting passes over 16 bits each of their keys: the bits of a
// double mapped so that they compare as unsigned numbers in that very order (negative ones
// reversed).
template <class Each> double nth_in_strong_order(std::uint32_t k, const Each& each_value) {
  const auto key = [](double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  };
  std::uint64_t prefix = 0; // the bits of the k-th key found so far, above `shift`
  std::vector<std::uint32_t> counts(std::size_t{1} << 16);
  for (int shift = 48; shift >= 0; shift -= 16) {
    std::ranges::fill(counts, 0u);
    const std::uint64_t above = shift == 48 ? 0 : ~std::uint64_t{0} << (shift + 16);
    each_value([&](double x) {
      const std::uint64_t v = key(x);
      if ((v & above) == prefix) {
        ++counts[(v >> shift) & 0xffff];
      }
    });
    std::uint32_t digit = 0;
    while (k >= counts[digit]) {
      k -= counts[digit++];
    }
    prefix |= std::uint64_t{digit} << shift;
  }
  return (prefix >> 63) != 0 ? std::bit_cast<double>(prefix & ~(std::uint64_t{1} << 63))
                             : std::bit_cast<double>(~prefix);
}

} // namespace

Vec3 MeshData::normal(std::uint32_t t) const noexcept {
  return triangle_shape(*this, t).normal;
}

double MeshData::area(std::uint32_t t) const noexcept {
  return triangle_shape(*this, t).area;
}

namespace {

double shapes_angle_deg(const TriangleShape& a, const TriangleShape& b) {
  if (degenerate(a) || degenerate(b)) {
    return 0.0;
  }
  double c = std::clamp(dot(a.normal, b.normal), -1.0, 1.0);
  return std::acos(c) * kRadToDeg;
}

} // namespace

double triangle_angle_deg(const MeshData& d, std::uint32_t t, std::uint32_t u) {
  return shapes_angle_deg(triangle_shape(d, t), triangle_shape(d, u));
}

namespace {

// Answers triangle_angle_deg(d, t, u) <= limit. Away from the limit the cosines of the normals
// compare the same way as their angles, so the arc cosine is taken only within a margin of the
// limit's cosine (1e-6, far beyond any rounding of acos), where the answer must be the same one
// that comparing the angles gives. The rounded normals answer first wherever their cosine is
// clear of that margin; the exact normals are worked out from the corners only inside it.
class AngleWithin {
public:
  explicit AngleWithin(double limit_deg) : limit_(limit_deg) {
    if (limit_deg > 0 && limit_deg < 180) {
      const double c = std::cos(limit_deg / kRadToDeg);
      below_ = c - 1e-6;
      above_ = c + 1e-6;
    }
  }
  bool operator()(const MeshData& d, const MeshAdjacency& adj, std::uint32_t t, std::uint32_t u) const {
    const auto& a = adj.rough_normals[t];
    const auto& b = adj.rough_normals[u];
    if (!zero_normal(a) && !zero_normal(b)) {
      const double c = rough_cos(a, b);
      if (c > above_ + kRoughCos) {
        return true;
      }
      if (c < below_ - kRoughCos) {
        return false;
      }
    }
    return exact(triangle_shape(d, t), triangle_shape(d, u));
  }

private:
  bool exact(const TriangleShape& a, const TriangleShape& b) const {
    if (!degenerate(a) && !degenerate(b)) {
      const double c = dot(a.normal, b.normal);
      if (c > above_) {
        return true;
      }
      if (c < below_) {
        return false;
      }
    }
    return shapes_angle_deg(a, b) <= limit_;
  }

  double limit_;
  // Without a usable limit every answer comes from the angle itself.
  double below_ = -std::numeric_limits<double>::infinity();
  double above_ = std::numeric_limits<double>::infinity();
};

} // namespace

namespace {

// Every directed edge of a closed solid is used once and its reverse once: each pair of
// neighbours is found once, from the edge whose start is the lower vertex, and written on both
// sides. Otherwise the reversed edge's last user is the neighbour (a later triangle with the same
// directed edge replaces an earlier one). A large mesh is looked up in parts side by side
// instead, each edge finding its own neighbour, which is the same one.
std::unique_ptr<MeshAdjacency> make_adjacency(const MeshData& d) {
  auto adj = std::make_unique<MeshAdjacency>();
  const bool closed = d.closed;
  const std::size_t n = d.triangles.size();
  // The normals are made once the neighbours are found, each in parts side by side: made beside
  // the neighbours' own edge lists they held 12 bytes a triangle more at the adjacency's largest.
  auto normals = [&] {
    adj->rough_normals.resize(n);
    by_parts(n, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        adj->rough_normals[i] = rough_normal(triangle_shape(d, static_cast<std::uint32_t>(i)).normal);
      }
    });
  };
  auto neighbours = [&] {
    // Directed edges grouped by their start vertex, in triangle order, each with its triangle and
    // its place in it.
    const std::size_t nv = d.positions.size();
    std::vector<std::uint32_t> start(nv + 1, 0);
    for (const auto& t : d.triangles) {
      for (int k = 0; k < 3; ++k) {
        ++start[t[k] + 1];
      }
    }
    for (std::size_t v = 0; v < nv; ++v) {
      start[v + 1] += start[v];
    }
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    // Each edge as 3 × triangle + place, its end read from the triangle: keeping the end beside it
    // doubled the list, 24 bytes a triangle while the neighbours are found.
    std::vector<std::uint32_t> out(n * 3);
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& t = d.triangles[i];
      for (std::uint32_t k = 0; k < 3; ++k) {
        out[fill[t[k]]++] = 3 * i + k;
      }
    }
    std::vector<std::uint32_t>().swap(fill);
    const auto edge_to = [&](std::uint32_t edge) { return d.triangles[edge / 3][(edge % 3 + 1) % 3]; };
    const auto user = [&](std::uint32_t from, std::uint32_t to) {
      std::uint32_t found = NO_INDEX;
      for (std::uint32_t j = start[from]; j < start[from + 1]; ++j) {
        if (edge_to(out[j]) == to) {
          found = out[j]; // ascending triangle order: the last one wins
          if (closed) {
            break;
          }
        }
      }
      return found;
    };
    if (n >= 2 * kPart) {
      adj->neighbours.resize(n);
      by_parts(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          const auto& t = d.triangles[i];
          for (int k = 0; k < 3; ++k) {
            const std::uint32_t found = user(t[(k + 1) % 3], t[k]);
            adj->neighbours[i][k] = found == NO_INDEX ? NO_INDEX : found / 3;
          }
        }
      });
      return;
    }
    adj->neighbours.assign(n, {NO_INDEX, NO_INDEX, NO_INDEX});
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& t = d.triangles[i];
      for (int k = 0; k < 3; ++k) {
        std::uint32_t from = t[(k + 1) % 3], to = t[k];
        if (closed && from < to) {
          continue; // written from the other side
        }
        const std::uint32_t found = user(from, to);
        if (found == NO_INDEX) {
          continue;
        }
        adj->neighbours[i][k] = found / 3;
        if (closed) {
          adj->neighbours[found / 3][found % 3] = i;
        }
      }
    }
  };
  neighbours();
  normals();
  return adj;
}

std::unique_ptr<MeshData> derive(std::shared_ptr<const SolidMesh> mesh, bool closed) {
  auto d = std::make_unique<MeshData>();
  d->mesh = std::move(mesh);
  d->positions = d->mesh->positions;
  d->triangles = d->mesh->triangles;
  d->closed = closed;
  return d;
}

} // namespace

std::shared_ptr<const MeshAdjacency> MeshData::adjacency() const {
  std::lock_guard lock(adjacency_mutex_);
  if (adjacency_) {
    return adjacency_;
  }
  std::shared_ptr<const MeshAdjacency> made = make_adjacency(*this);
  if (!adjacency_let_go_) {
    adjacency_ = made;
  }
  return made;
}

void MeshData::let_go_adjacency() const {
  std::shared_ptr<const MeshAdjacency> held;
  {
    std::lock_guard lock(adjacency_mutex_);
    adjacency_let_go_ = true;
    held = std::move(adjacency_);
  }
  // Freed here, outside the lock, unless a reader still holds it.
}

std::unique_ptr<MeshData> mesh_data_from_manifold(const MeshSolid& solid) {
  return derive(solid.mesh_shared(), true);
}

std::unique_ptr<MeshData> mesh_data_derive(std::vector<Vec3> positions, std::vector<Tri32> triangles) {
  return derive(std::make_shared<const SolidMesh>(SolidMesh{std::move(positions), std::move(triangles)}),
                false);
}

AreaCentroid triangles_area_centroid(const MeshData& d, std::span<const std::uint32_t> triangles) {
  AreaCentroid r;
  for (auto t : triangles) {
    const auto& tri = d.triangles[t];
    const double a = d.area(t);
    double w = a / 3.0;
    for (int k = 0; k < 3; ++k) {
      r.centroid[k] += w * (d.positions[tri[0]][k] + d.positions[tri[1]][k] + d.positions[tri[2]][k]);
    }
    r.area += a;
  }
  if (r.area > 0) {
    for (auto& c : r.centroid) {
      c /= r.area;
    }
  }
  return r;
}

void mesh_face_push(std::vector<MeshFace>& faces, const MeshData& data, std::vector<std::uint32_t> triangles,
                    const Vec3& normal, std::vector<std::uint32_t>& triangle_face) {
  auto ac = triangles_area_centroid(data, triangles);
  auto index = static_cast<std::uint32_t>(faces.size());
  for (auto t : triangles) {
    triangle_face[t] = index;
  }
  faces.push_back({FaceKind::Plane, normal, std::move(triangles), ac.area, ac.centroid});
}

FaceSet mesh_face_groups_build(const MeshData& d, const FaceGroupParams& params) {
  const auto n = static_cast<std::uint32_t>(d.triangles.size());
  const std::shared_ptr<const MeshAdjacency> held = d.adjacency();
  const MeshAdjacency& adj = *held;
  const AngleWithin within(params.max_angle_deg);
  const auto smooth = [&](std::uint32_t t, std::uint32_t u) { return within(d, adj, t, u); };

  // A group's triangles are within half a degree of its seed, so two neighbours of one group are
  // within a degree of each other: smooth at any limit of two degrees or more, and then in one
  // region wherever neighbours see each other (a closed solid's always do). The group walk needs
  // no regions there, and both walks run side by side.
  const bool beside = d.closed && params.max_angle_deg >= 2.0;

  // Phase 1: smooth regions. Each region's triangles lie together in `region_members`, in the
  // order the walk met them, from `region_start` on; a scanned mesh has few regions. Where every
  // neighbour sees its neighbour back (a closed solid) and the smooth test answers the same both
  // ways round, a smooth neighbour is always in the same region (whichever of the two the region
  // walk met first, it took the other in), so the walk of the faces below needs no region
  // numbers; beside the group walk nothing else does, and a bit a triangle marks the walk instead
  // of a number.
  std::vector<std::uint32_t> region(beside ? 0 : n, NO_INDEX);
  std::vector<bool> in_region(beside ? n : 0, false);
  std::vector<std::uint32_t> region_members;
  std::vector<std::uint32_t> region_start;
  auto find_regions = [&] {
    const auto mark = [&](std::uint32_t t, std::uint32_t id) {
      if (beside) {
        in_region[t] = true;
      } else {
        region[t] = id;
      }
    };
    const auto marked = [&](std::uint32_t t) { return beside ? bool{in_region[t]} : region[t] != NO_INDEX; };
    std::vector<std::uint32_t> stack;
    region_members.reserve(n);
    for (std::uint32_t s = 0; s < n; ++s) {
      if (marked(s)) {
        continue;
      }
      auto id = static_cast<std::uint32_t>(region_start.size());
      region_start.push_back(static_cast<std::uint32_t>(region_members.size()));
      mark(s, id);
      stack.push_back(s);
      while (!stack.empty()) {
        auto t = stack.back();
        stack.pop_back();
        region_members.push_back(t);
        for (auto u : adj.neighbours[t]) {
          if (u != NO_INDEX && !marked(u) && smooth(t, u)) {
            mark(u, id);
            stack.push_back(u);
          }
        }
      }
    }
    region_start.push_back(n);
    std::vector<bool>().swap(in_region);
  };

  // Phase 2: flat groups, each on the plane of its seed triangle and inside the seed's region (a
  // scanned mesh has about one group a triangle). Whether a triangle joins depends on it and the
  // seed alone (once no earlier group has it), never on the neighbour it was reached from: walked
  // again from its seed over the triangles marked with it, a group is met in the very order of its
  // own walk, so only each group's area (summed in that order) is kept, not its triangles; its
  // seed is its first triangle (each earlier one has a group already), found again from `flat`.
  std::vector<std::uint32_t> flat(n, NO_INDEX);
  AreaBlocks group_area;
  auto find_flat_groups = [&](bool check_region) {
    // Each triangle to walk with its area where its shape was worked out when it was met (the
    // rough normals leave most of a plane's neighbours to the exact test), else NaN.
    struct Met {
      std::uint32_t t;
      double area;
    };
    std::vector<Met> stack;
    for (std::uint32_t s = 0; s < n; ++s) {
      if (flat[s] != NO_INDEX) {
        continue;
      }
      auto gid = static_cast<std::uint32_t>(group_area.size());
      flat[s] = gid;
      const TriangleShape seed = triangle_shape(d, s);
      double area = 0.0;
      if (degenerate(seed)) {
        area += seed.area;
      } else {
        const Vec3 P = d.positions[d.triangles[s][0]];
        const Vec3 N = seed.normal;
        stack.push_back({s, seed.area});
        while (!stack.empty()) {
          const auto [t, known] = stack.back();
          stack.pop_back();
          area += std::isnan(known) ? d.area(t) : known;
          for (auto u : adj.neighbours[t]) {
            // Marked as it is met: an earlier group's or this one's.
            if (u == NO_INDEX || flat[u] != NO_INDEX) {
              continue;
            }
            if (check_region && region[u] != region[s]) {
              continue;
            }
            // The rough normal first: on a curved surface it turns almost every neighbour away
            // before its corners are read. Near the limit the corners' distances come before the
            // exact normal, which they spare wherever a surface bends away from the plane.
            const double rough = rough_cos(adj.rough_normals[u], N);
            if (rough < kFlatCos - kRoughCos) {
              continue;
            }
            bool near = true;
            for (auto q : d.triangles[u]) {
              if (!(std::abs(dot(sub(d.positions[q], P), N)) < kFlatDistance)) {
                near = false;
                break;
              }
            }
            if (!near) {
              continue;
            }
            double known = std::numeric_limits<double>::quiet_NaN();
            if (rough <= kFlatCos + kRoughCos) {
              const TriangleShape shape = triangle_shape(d, u);
              if (!(dot(shape.normal, N) > kFlatCos)) {
                continue;
              }
              known = shape.area;
            }
            flat[u] = gid;
            stack.push_back({u, known});
          }
        }
      }
      group_area.push_back(area);
    }
  };

  if (beside) {
    side_by_side(n, find_regions, [&] { find_flat_groups(false); });
  } else {
    find_regions();
    find_flat_groups(true);
  }
  const auto group_count = static_cast<std::uint32_t>(group_area.size());
  // The groups' seeds marked: the first triangle of each group met in ascending order.
  std::vector<bool> is_seed(n, false);
  for (std::uint32_t t = 0, g = 0; t < n && g < group_count; ++t) {
    if (flat[t] == g) {
      is_seed[t] = true;
      ++g;
    }
  }
  const bool one_region = region_start.size() == 2;
  const std::size_t region_count = region_start.empty() ? 0 : region_start.size() - 1;
  // A closed solid's region numbers go before the face numbers are made (see phase 1).
  const bool smooth_is_same_region = d.closed;
  if (smooth_is_same_region) {
    std::vector<std::uint32_t>().swap(region);
  }
  // Each region's groups that may become planes: of several groups, those of at least
  // `plane_area_factor` times the median group area (the middle, lower middle, value in
  // ascending order), in ascending order with their areas, from plane_candidates_of[r] on. Only
  // these are read below, and the groups' areas go before the face numbers are made. A region's
  // groups are found from its seeds among its triangles, with no list of them.
  struct PlaneCandidate {
    std::uint32_t group;
    std::uint32_t seed;
    double area;
  };
  std::vector<PlaneCandidate> plane_candidates;
  std::vector<std::uint32_t> plane_candidates_of(region_count + 1, 0);
  // The seed of the group of a region made of one, NO_INDEX for the others.
  std::vector<std::uint32_t> only_seed(region_count, NO_INDEX);
  {
    std::vector<double> sorted;
    for (std::size_t r = 0; r < region_count; ++r) {
      plane_candidates_of[r] = static_cast<std::uint32_t>(plane_candidates.size());
      const std::span<const std::uint32_t> members(region_members.data() + region_start[r],
                                                   region_members.data() + region_start[r + 1]);
      const auto each_group = [&](const auto& f) {
        for (const std::uint32_t t : members) {
          if (is_seed[t]) {
            f(flat[t], t);
          }
        }
      };
      std::uint32_t count = 0;
      std::uint32_t last = NO_INDEX;
      each_group([&](std::uint32_t, std::uint32_t seed) {
        ++count;
        last = seed;
      });
      if (count == 1) {
        only_seed[r] = last;
      }
      if (count < 2) {
        continue;
      }
      const std::uint32_t middle = (count - 1) / 2;
      double m = 0.0;
      if (count < kManyGroups) {
        sorted.clear();
        each_group([&](std::uint32_t g, std::uint32_t) { sorted.push_back(group_area[g]); });
        const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(middle);
        std::nth_element(sorted.begin(), at, sorted.end(),
                         [](double a, double b) { return std::strong_order(a, b) < 0; });
        m = *at;
      } else {
        m = nth_in_strong_order(middle, [&](const auto& f) {
          each_group([&](std::uint32_t g, std::uint32_t) { f(group_area[g]); });
        });
      }
      if (!(m > 0)) {
        continue;
      }
      const auto from = static_cast<std::ptrdiff_t>(plane_candidates.size());
      each_group([&](std::uint32_t g, std::uint32_t seed) {
        if (group_area[g] >= params.plane_area_factor * m) {
          plane_candidates.push_back({g, seed, group_area[g]});
        }
      });
      std::sort(plane_candidates.begin() + from, plane_candidates.end(),
                [](const PlaneCandidate& a, const PlaneCandidate& b) { return a.group < b.group; });
    }
    plane_candidates_of[region_count] = static_cast<std::uint32_t>(plane_candidates.size());
  }
  std::vector<bool>().swap(is_seed);
  group_area.clear();
  // The seed of each group, for a component of one group below; beside the region walk that is
  // the whole group (its triangles are neighbours of each other both ways round, and within a
  // degree of each other, so smooth: the walk that meets one meets all), and its seed is its
  // first triangle, with no list of them.
  std::vector<std::uint32_t> group_seed(beside ? 0 : group_count);
  for (std::uint32_t t = 0, g = 0; !beside && t < n && g < group_count; ++t) {
    if (flat[t] == g) {
      group_seed[g++] = t;
    }
  }

  // Phase 3: faces, region by region.
  FaceSet fs;
  fs.triangle_face.assign(n, NO_INDEX);
  std::vector<bool> taken(n, false);
  std::vector<bool> listed(n, false);
  std::vector<std::uint32_t> stack;
  // Group g's triangles in the order of its walk (see phase 2), marked in `met` meanwhile.
  std::vector<bool> met(n, false);
  // Depth first from `start` over the neighbours u of each v that join(v, u) takes, marked in
  // `marks` as they are met, each handed to visit() as it is taken off the stack.
  const auto walk = [&](std::uint32_t start, std::vector<bool>& marks, const auto& join, const auto& visit) {
    marks[start] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      visit(v);
      for (const std::uint32_t u : adj.neighbours[v]) {
        if (u != NO_INDEX && !marks[u] && join(v, u)) {
          marks[u] = true;
          stack.push_back(u);
        }
      }
    }
  };
  auto group_triangles = [&](std::uint32_t g, std::uint32_t seed) {
    std::vector<std::uint32_t> list;
    walk(
        seed, met, [&](std::uint32_t, std::uint32_t u) { return flat[u] == g; },
        [&](std::uint32_t t) { list.push_back(t); });
    for (auto t : list) {
      met[t] = false;
    }
    return list;
  };
  auto push_curved = [&](std::vector<std::uint32_t> comp) {
    auto ac = triangles_area_centroid(d, comp);
    auto index = static_cast<std::uint32_t>(fs.faces.size());
    for (auto c : comp) {
      fs.triangle_face[c] = index;
    }
    fs.faces.push_back({FaceKind::Curved, Vec3{0, 0, 0}, std::move(comp), ac.area, ac.centroid});
  };
  // A region's own list, or the whole list when the mesh is one region (its last use).
  auto region_list = [&](std::span<const std::uint32_t> rlist) {
    return one_region ? std::move(region_members) : std::vector<std::uint32_t>(rlist.begin(), rlist.end());
  };
  for (std::size_t r = 0; r + 1 < region_start.size(); ++r) {
    const std::span<const std::uint32_t> rlist(region_members.data() + region_start[r],
                                               region_members.data() + region_start[r + 1]);
    if (only_seed[r] != NO_INDEX) {
      mesh_face_push(fs.faces, d, region_list(rlist), d.normal(only_seed[r]), fs.triangle_face);
      continue;
    }
    bool promoted = false;
    for (std::uint32_t i = plane_candidates_of[r]; i < plane_candidates_of[r + 1]; ++i) {
      const auto [g, seed, area] = plane_candidates[i];
      std::vector<std::uint32_t> tris = group_triangles(g, seed);
      double perimeter = 0.0;
      for (auto t : tris) {
        const auto& tri = d.triangles[t];
        for (int k = 0; k < 3; ++k) {
          auto u = adj.neighbours[t][k];
          if (u == NO_INDEX || flat[u] != g) {
            perimeter += length(sub(d.positions[tri[(k + 1) % 3]], d.positions[tri[k]]));
          }
        }
      }
      double circularity = perimeter > 0 ? kFourPi * area / (perimeter * perimeter) : 0.0;
      if (circularity >= params.min_circularity) {
        mesh_face_push(fs.faces, d, std::move(tris), d.normal(seed), fs.triangle_face);
        promoted = true;
      }
    }
    if (!promoted) {
      // With no plane taken out, the walk below would meet the region's triangles in the order
      // its own walk met them (the same start, neighbours and test), and they span several flat
      // groups: the whole region is one curved face.
      push_curved(region_list(rlist));
      continue;
    }
    for (auto t : rlist) {
      if (fs.triangle_face[t] != NO_INDEX || taken[t]) {
        continue;
      }
      // Walked twice: counted, then listed into a list of its size in the very same order (the
      // second walk takes the triangles the first one marked, tested as it tested them), so that
      // a component as large as the mesh is not held in a list grown by doubling.
      std::size_t size = 0;
      walk(
          t, taken,
          [&](std::uint32_t v, std::uint32_t u) {
            return fs.triangle_face[u] == NO_INDEX && (smooth_is_same_region || region[u] == region[v]) &&
                   smooth(v, u);
          },
          [&](std::uint32_t) { ++size; });
      std::vector<std::uint32_t> comp;
      comp.reserve(size);
      // Marked by the first walk and not yet in a face: this component's.
      walk(
          t, listed,
          [&](std::uint32_t v, std::uint32_t u) {
            return taken[u] && fs.triangle_face[u] == NO_INDEX && smooth(v, u);
          },
          [&](std::uint32_t v) { comp.push_back(v); });
      bool one_group =
          std::all_of(comp.begin(), comp.end(), [&](auto c) { return flat[c] == flat[comp[0]]; });
      if (one_group) {
        const std::uint32_t seed = beside ? *std::ranges::min_element(comp) : group_seed[flat[t]];
        mesh_face_push(fs.faces, d, std::move(comp), d.normal(seed), fs.triangle_face);
      } else {
        push_curved(std::move(comp));
      }
    }
  }
  return fs;
}

FaceGroupsView mesh_data_face_groups(const MeshData& data) {
  const FaceSet& fs =
      data.face_set.get_or_init([&] { return mesh_face_groups_build(data, FaceGroupParams{}); });
  return {fs.triangle_face, fs.faces};
}

std::uint64_t mesh_fingerprint(const MeshData& d) {
  std::uint64_t h = core::kFnvOffset;
  auto fold = [&h](std::uint64_t w) { h = (h ^ w) * core::kFnvPrime; };
  fold(d.positions.size());
  for (const auto& p : d.positions) {
    for (double c : p) {
      fold(std::bit_cast<std::uint64_t>(c));
    }
  }
  for (const auto& t : d.triangles) {
    for (auto i : t) {
      fold(i);
    }
  }
  return h;
}

bool faces_from_cache(const MeshData& d, const CachedFaces& cached) {
  if (cached.triangle_face.size() != d.triangles.size() || cached.fingerprint != mesh_fingerprint(d)) {
    return false;
  }
  FaceSet fs;
  fs.faces = cached.faces;
  for (auto& f : fs.faces) {
    f.triangles.clear();
  }
  for (std::size_t t = 0; t < cached.triangle_face.size(); ++t) {
    auto f = cached.triangle_face[t];
    if (f >= fs.faces.size()) {
      return false;
    }
    fs.faces[f].triangles.push_back(static_cast<std::uint32_t>(t));
  }
  fs.triangle_face = cached.triangle_face;
  return d.face_set.try_set(std::move(fs));
}

SharpEdges mesh_sharp_edge_polylines(const MeshData& d, double limit) {
  auto groups = mesh_data_face_groups(d);
  const std::shared_ptr<const MeshAdjacency> held = d.adjacency();
  const MeshAdjacency& adj = *held;
  const AngleWithin within(limit);
  struct Key {
    std::vector<std::array<std::uint32_t, 2>> edges;
  };
  std::vector<Key> keys;
  std::unordered_map<std::uint64_t, std::uint32_t> key_index;
  const auto n = static_cast<std::uint32_t>(d.triangles.size());
  for (std::uint32_t t = 0; t < n; ++t) {
    for (int i = 0; i < 3; ++i) {
      auto u = adj.neighbours[t][i];
      if (u != NO_INDEX && u < t) {
        continue;
      }
      std::uint32_t other;
      if (u == NO_INDEX) {
        if (limit >= 180.0) {
          continue;
        }
        other = NO_INDEX;
      } else {
        if (within(d, adj, t, u)) {
          continue;
        }
        other = groups.triangle_face[u];
      }
      auto f = groups.triangle_face[t];
      std::uint64_t key = (std::uint64_t{std::min(f, other)} << 32) | std::max(f, other);
      auto [it, fresh] = key_index.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
      if (fresh) {
        keys.emplace_back();
      }
      keys[it->second].edges.push_back({d.triangles[t][i], d.triangles[t][(i + 1) % 3]});
    }
  }
  SharpEdges out;
  for (const auto& key : keys) {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> touching;
    for (std::uint32_t e = 0; e < key.edges.size(); ++e) {
      touching[key.edges[e][0]].push_back(e);
      touching[key.edges[e][1]].push_back(e);
    }
    auto degree = [&](std::uint32_t v) { return touching[v].size(); };
    std::vector<bool> walked(key.edges.size(), false);
    auto walk = [&](std::uint32_t e, std::uint32_t start) {
      std::vector<std::array<float, 3>> line;
      auto push = [&](std::uint32_t v) {
        const auto& p = d.positions[v];
        line.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      };
      push(start);
      std::uint32_t at = start;
      std::uint32_t cur = e;
      while (true) {
        walked[cur] = true;
        at = key.edges[cur][0] == at ? key.edges[cur][1] : key.edges[cur][0];
        push(at);
        if (degree(at) != 2) {
          break;
        }
        std::uint32_t next = NO_INDEX;
        for (auto c : touching[at]) {
          if (!walked[c]) {
            next = c;
            break;
          }
        }
        if (next == NO_INDEX) {
          break;
        }
        cur = next;
      }
      out.ids.push_back(static_cast<std::uint32_t>(out.polylines.size()));
      out.polylines.push_back(std::move(line));
    };
    for (std::uint32_t e = 0; e < key.edges.size(); ++e) {
      if (walked[e]) {
        continue;
      }
      auto [a, b] = key.edges[e];
      if (degree(a) != 2) {
        walk(e, a);
      } else if (degree(b) != 2) {
        walk(e, b);
      }
    }
    for (std::uint32_t e = 0; e < key.edges.size(); ++e) {
      if (!walked[e]) {
        walk(e, key.edges[e][0]);
      }
    }
  }
  return out;
}

namespace {

// The display vertices' normal sums are made in this many ranges, one after the other.
constexpr std::size_t kSumRanges = 4;

// The display mesh, its face numbers viewing the face groups' own list when `keeper` keeps `d`
// alive (else a copy of them). Made in two passes so that the chains that number the display
// vertices are gone before their normals' sums are made, and the positions once the sums are:
// the lists held at once never reach the sums beside the chains and all three outputs.
MeshDisplay display_mesh(const MeshData& d, std::shared_ptr<const void> keeper) {
  auto groups = mesh_data_face_groups(d);
  MeshDisplay out;
  const std::size_t n = d.triangles.size();
  // While every corner's display vertex has the number of its mesh vertex (a body of one face
  // whose vertices are numbered as they first appear, as a welded file's are), the corners are
  // the solid's own triangles and no list of them is made: the list begins at the first corner
  // that differs.
  static_assert(sizeof(Tri32) == 3 * sizeof(std::uint32_t));
  const auto* solid_corners = reinterpret_cast<const std::uint32_t*>(d.triangles.data());
  bool solid_numbers = true;
  std::vector<std::uint32_t> indices;
  // The mesh vertex of each display vertex, numbered as the corners first name them.
  std::vector<std::uint32_t> vertex_of;
  {
    // The display vertices of one mesh vertex form a chain from first[v] through next[], each
    // remembering its face; a vertex is on one face, or on the few that meet at it.
    std::vector<std::uint32_t> first(d.positions.size(), NO_INDEX);
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> face_of;
    const std::size_t expected = d.positions.size() + d.positions.size() / 8;
    next.reserve(expected);
    face_of.reserve(expected);
    vertex_of.reserve(expected);
    for (std::size_t t = 0; t < n; ++t) {
      const auto f = groups.triangle_face[t];
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = d.triangles[t][c];
        std::uint32_t at = first[v];
        std::uint32_t last = NO_INDEX;
        while (at != NO_INDEX && face_of[at] != f) {
          last = at;
          at = next[at];
        }
        if (at == NO_INDEX) {
          at = static_cast<std::uint32_t>(vertex_of.size());
          (last == NO_INDEX ? first[v] : next[last]) = at;
          next.push_back(NO_INDEX);
          face_of.push_back(f);
          vertex_of.push_back(v);
        }
        if (solid_numbers && at == v) {
          continue;
        }
        if (solid_numbers) {
          indices.reserve(n * 3);
          indices.assign(solid_corners, solid_corners + 3 * t + c);
          solid_numbers = false;
        }
        indices.push_back(at);
      }
    }
  }
  const std::uint32_t* corners = solid_numbers ? solid_corners : indices.data();
  const std::size_t count = vertex_of.size();
  // Each display vertex's sum in the order its corners come, triangle by triangle, made for a
  // quarter of the display vertices at a time: the vertices of a range are first named at some
  // triangle (they are numbered as the corners first name them), the walk for a range begins
  // there, and only the triangles with a corner in it are worked out.
  out.normals.resize(count);
  const std::size_t range = std::max<std::size_t>(1, (count + kSumRanges - 1) / kSumRanges);
  std::vector<Vec3> sums;
  std::size_t from = 0;
  for (std::size_t low = 0; low < count; low += range) {
    const std::size_t high = std::min(count, low + range);
    sums.assign(high - low, Vec3{0, 0, 0});
    std::size_t next_from = n;
    for (std::size_t t = from; t < n; ++t) {
      const std::uint32_t* tc = corners + 3 * t;
      bool in_range = false;
      for (std::size_t c = 0; c < 3; ++c) {
        in_range = in_range || (tc[c] >= low && tc[c] < high);
        if (tc[c] >= high && next_from == n) {
          next_from = t;
        }
      }
      if (!in_range) {
        continue;
      }
      const MeshFace& face = groups.faces[groups.triangle_face[t]];
      Vec3 contribution = face.normal;
      if (face.kind == FaceKind::Curved) {
        const TriangleShape shape = triangle_shape(d, static_cast<std::uint32_t>(t));
        contribution = {shape.normal[0] * shape.area, shape.normal[1] * shape.area,
                        shape.normal[2] * shape.area};
      }
      for (std::size_t c = 0; c < 3; ++c) {
        if (tc[c] < low || tc[c] >= high) {
          continue;
        }
        auto& s = sums[tc[c] - low];
        for (int k = 0; k < 3; ++k) {
          s[k] += contribution[k];
        }
      }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
      const Vec3& s = sums[i];
      double l2 = dot(s, s);
      double l = l2 != 0 ? std::sqrt(l2) : 1.0;
      out.normals[low + i] = {static_cast<float>(s[0] / l), static_cast<float>(s[1] / l),
                              static_cast<float>(s[2] / l)};
    }
    from = next_from;
  }
  std::vector<Vec3>().swap(sums);
  out.positions.reserve(count);
  for (const std::uint32_t v : vertex_of) {
    const auto& p = d.positions[v];
    out.positions.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
  if (!solid_numbers) {
    out.indices = std::move(indices);
  } else if (n > 0) {
    out.indices = core::SharedList<std::uint32_t>(d.mesh, std::span(solid_corners, 3 * n));
  }
  if (keeper) {
    out.triangle_face = core::SharedList<std::uint32_t>(std::move(keeper), groups.triangle_face);
  } else {
    out.triangle_face.assign(groups.triangle_face.begin(), groups.triangle_face.end());
  }
  return out;
}

// The sharp edges first, then the display mesh: the adjacency they walk over is let go before
// the display's lists are made, which held 24 bytes a triangle more beside them.
MeshShown display_and_edges(const MeshData& d, std::shared_ptr<const void> keeper, double angle_limit_deg) {
  MeshShown out;
  out.edges = mesh_sharp_edge_polylines(d, angle_limit_deg);
  d.let_go_adjacency();
  out.mesh = display_mesh(d, std::move(keeper));
  return out;
}

} // namespace

MeshShown mesh_display_and_edges(const MeshData& d, double angle_limit_deg) {
  return display_and_edges(d, nullptr, angle_limit_deg);
}

MeshShown mesh_display_and_edges(const std::shared_ptr<const MeshData>& d, double angle_limit_deg) {
  return display_and_edges(*d, d, angle_limit_deg);
}

MeshDisplay mesh_display_mesh(const MeshData& d) {
  return display_mesh(d, nullptr);
}

MeshDisplay mesh_display_mesh(const std::shared_ptr<const MeshData>& d) {
  return display_mesh(*d, d);
}

} // namespace kovra::mesh
