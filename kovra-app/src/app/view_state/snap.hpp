#pragma once

// Snap points of one face under the cursor while the running tool's active slot takes points:
// the centre of a flat face, the midpoints of its straight edges, the centres of its circular
// edges and its corner vertices. Everything is read from the display data of the body (its
// triangles, face numbers and edge polylines) and the body's vertex list in the view's pick
// data, in f32 model millimetres. The pointer handling keeps the candidates of the last face
// under the cursor (the App's snap cache) so that a face is searched once, not every frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/selection.hpp"

namespace kovra::app {

// What kind of point a snap point is.
inline constexpr std::uint8_t kSnapVertex = 0;
inline constexpr std::uint8_t kSnapLineMidpoint = 1;
inline constexpr std::uint8_t kSnapCircleCentre = 2;
inline constexpr std::uint8_t kSnapFaceCentre = 3;
inline constexpr std::uint8_t kSnapNone = 255;

// Faces of more triangles than this are not searched.
inline constexpr std::size_t kSnapMaxTriangles = 20000;

// One snap point. `item`: the face (index = face number), edge (index = edge number) or vertex
// (index = vertex number) of the body `item.id`. `direction`: the face's unit normal, a line's
// unit direction from its first to its last point, a circle's unit axis, zero for a vertex.
struct SnapCandidate {
  SelectionItem item;
  Vec3f point{};
  Vec3f direction{};
  std::uint8_t feature = kSnapNone;
  friend bool operator==(const SnapCandidate&, const SnapCandidate&) = default;
};

// An edge polyline read as a straight line (kind 1: its midpoint and direction), a circle (kind
// 2: its centre and axis) or neither (255).
struct EdgeShape {
  Vec3f point{};
  std::uint8_t kind = kSnapNone;
  Vec3f direction{};
  friend bool operator==(const EdgeShape&, const EdgeShape&) = default;
};

struct FaceCentroid {
  Vec3f centroid{};
  Vec3f normal{}; // the normalised sum of the triangles' cross products; zero when that is zero
  bool flat = false;
  friend bool operator==(const FaceCentroid&, const FaceCentroid&) = default;
};

using FaceTriangle = std::array<Vec3f, 3>;

// The snap cache of the pointer handling: the candidates of the face last under the cursor.
struct SnapCache {
  std::uint64_t body = 0;
  std::uint32_t face = 0;
  std::vector<SnapCandidate> candidates;
  friend bool operator==(const SnapCache&, const SnapCache&) = default;
};

// The corners of every triangle of the body that carries the face number, in triangle order (a
// triangle past the end of the face numbers belongs to no face here).
[[nodiscard]] std::vector<FaceTriangle> face_triangles(const BodyView& body, std::uint32_t face);

// The area-weighted centroid and the normal of the triangles, and whether they lie in one plane
// (every triangle of a noticeable area within about 1.8° of the normal). None below 1e-12 mm² in
// total.
[[nodiscard]] std::optional<FaceCentroid> face_centroid_plane(std::span<const FaceTriangle> triangles);

[[nodiscard]] EdgeShape classify_edge_polyline(std::span<const Vec3f> points);

// The snap points of the face, in this order: its centre when it is flat, then per edge lying
// on the face its midpoint or centre and its two end vertices (each vertex once). Nothing for a
// face of no triangles or of more than kSnapMaxTriangles.
[[nodiscard]] std::vector<SnapCandidate> snap_search(const BodyView& body, std::uint32_t face,
                                                     const DocViewCache& cache);

// The point that marks a picked face (its centroid and normal, flat or not), edge (its line
// midpoint or circle centre) or vertex (its position); feature kSnapNone for anything else, for
// an edge of a body not among `bodies` or an edge number the body does not have.
[[nodiscard]] EdgeShape pick_feature_point(std::span<const BodyView* const> bodies, const DocViewCache& cache,
                                           const SelectionItem& item);

// The vertex list of the body in the pick data, or none; waits for a worker still making it.
[[nodiscard]] const std::vector<Vec3f>* cache_body_vertices(const DocViewCache& cache, std::uint64_t body);
// The body's record in the pick data, or none.
[[nodiscard]] const SnapBody* cache_snap_body(const DocViewCache& cache, std::uint64_t body);

} // namespace kovra::app
