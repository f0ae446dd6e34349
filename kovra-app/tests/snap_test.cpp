// Snap points on faces of real kernel bodies (a box and a cylinder, meshed and refreshed into the
// App's display lists as the view sees them), the triangle limit, degenerate faces, the line and
// circle reading of edge polylines, and the feature point of picked items.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {
namespace {

using kovra::core::kPiF;

// The cast turns the signed range difference into an int, so that the tests can compare it with
// plain literals such as 4.
int count_feature(const std::vector<SnapCandidate>& list, std::uint8_t feature) {
  return static_cast<int>(std::ranges::count(list, feature, &SnapCandidate::feature));
}

float dist(const Vec3f& a, const Vec3f& b) {
  const Vec3f d = vsub(a, b);
  return std::sqrt(vdot(d, d));
}

// The sizes go in as expression texts with their unit, so cylinder_step(30, 12) stores "30 mm" and
// "12 mm". With a zero offset on the XY plane the axis runs through the origin and the caps lie at
// z = 0 and z = 12, which the expected points below rely on.
doc::StepKind cylinder_step(double diameter, double height) {
  doc::Primitive p;
  p.shape = doc::PrimCylinder{fmt::format("{} mm", diameter), fmt::format("{} mm", height)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {"0 mm", "0 mm", "0 mm"};
  p.operation = doc::Operation::new_body;
  return p;
}

// The fixture owns the driver and the app built on it. The driver is declared first because
// members are built in order and destroyed in reverse, so it outlives the app that was made from
// it.
class RealSnap : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app = test::make_app(driver);

  // Looks the body up by its packed id: the step that made it and index 0 within that step. The
  // reference points into the app's pick list, so it must not be kept across a change of that
  // list; the tests take it after their one step has finished.
  const BodyView& body(std::uint64_t step) {
    const auto& list = *app->caches.pick_bodies;
    const auto it = std::ranges::find(list, pack_body_id(step, 0), &BodyView::id);
    EXPECT_NE(it, list.end());
    return *it;
  }
  // The face of the body whose display normals all point along `n`.
  std::optional<std::uint32_t> face_along(const BodyView& b, const Vec3f& n) {
    // Face numbers are probed rather than listed. A number without triangles is skipped and does
    // not end the search.
    for (std::uint32_t f = 0; f < 64; ++f) {
      const auto tris = face_triangles(b, f);
      if (tris.empty())
        continue;
      const auto c = face_centroid_plane(tris);
      // The dot product of two unit vectors is the cosine of their angle, so 0.999 lets through
      // about 2.5 degrees. The flat flag is needed too, since the mean normal of a curved face
      // says nothing about where its triangles point.
      if (c && c->flat && vdot(c->normal, n) > 0.999f)
        return f;
    }
    return std::nullopt;
  }
};

TEST_F(RealSnap, ABoxFaceGivesItsCentreFourMidpointsAndFourCornersOnce) {
  const doc::StepId step = test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
  const BodyView& b = body(step);
  const auto top = face_along(b, {0, 0, 1});
  ASSERT_TRUE(top);
  const auto list = snap_search(b, *top, *app->caches.view_cache);
  // One face centre, four edge midpoints and four corners make 9. A corner reported once per edge
  // would give 13.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0].feature, kSnapFaceCentre);
  // The centre comes first, and its item is the face itself, so picking that point selects the
  // face.
  EXPECT_EQ(list[0].item, (SelectionItem{kSelectionFace, 0, *top, b.id, 0}));
  EXPECT_LT(dist(list[0].point, {10, 10, 20}), 1e-4f);
  EXPECT_LT(dist(list[0].direction, {0, 0, 1}), 1e-5f);
  EXPECT_EQ(count_feature(list, kSnapLineMidpoint), 4);
  EXPECT_EQ(count_feature(list, kSnapVertex), 4);
  for (const SnapCandidate& c : list) {
    EXPECT_NEAR(c.point[2], 20.0f, 1e-4f); // nothing of the bottom face nor of the side edges' far ends
    if (c.feature == kSnapLineMidpoint) {
      // The midpoints are (10, 0), (20, 10), (10, 20) and (0, 10) at z = 20, so one of the two
      // coordinates is always 10.
      EXPECT_TRUE(std::abs(c.point[0] - 10) < 1e-4f || std::abs(c.point[1] - 10) < 1e-4f);
    }
    if (c.feature == kSnapVertex) {
      // A corner has no direction of its own and carries the zero vector, which is why this
      // comparison can be exact.
      EXPECT_EQ(c.direction, Vec3f{});
      EXPECT_TRUE(std::abs(c.point[0]) < 1e-4f || std::abs(c.point[0] - 20) < 1e-4f);
    }
  }
  // Each corner once, although two edges end there.
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      EXPECT_FALSE(list[i].item == list[j].item) << i << " " << j;
}

TEST_F(RealSnap, ACylinderCapGivesItsCentreTwiceAndTheSideBothCircleCentres) {
  const doc::StepId step = test::add_step_and_wait(*app, "Válec", cylinder_step(30, 12));
  const BodyView& b = body(step);
  const auto cap = face_along(b, {0, 0, 1});
  ASSERT_TRUE(cap);
  const auto on_cap = snap_search(b, *cap, *app->caches.view_cache);
  // Only a lower bound, because the cap may offer other points besides the two centres; the counts
  // per feature below are exact.
  ASSERT_GE(on_cap.size(), 2u);
  EXPECT_EQ(on_cap[0].feature, kSnapFaceCentre);
  EXPECT_LT(dist(on_cap[0].point, {0, 0, 12}), 1e-3f);
  ASSERT_EQ(count_feature(on_cap, kSnapCircleCentre), 1);
  // The count asserted just above ensures that this search finds an element, so the iterator can
  // be dereferenced.
  const auto circle = std::ranges::find(on_cap, kSnapCircleCentre, &SnapCandidate::feature);
  EXPECT_LT(dist(circle->point, {0, 0, 12}), 1e-2f);
  // The axis of a circle may point either way along z, so only its size is compared.
  EXPECT_NEAR(std::abs(circle->direction[2]), 1.0f, 1e-4f);

  // The curved side: the face with triangles that is neither cap.
  const auto bottom = face_along(b, {0, 0, -1});
  ASSERT_TRUE(bottom);
  std::optional<std::uint32_t> side;
  // With both caps excluded, the first remaining number that has triangles is the curved side.
  for (std::uint32_t f = 0; f < 8 && !side; ++f)
    if (f != *cap && f != *bottom && !face_triangles(b, f).empty())
      side = f;
  ASSERT_TRUE(side);
  const auto on_side = snap_search(b, *side, *app->caches.view_cache);
  // The side is not flat, so it gives no face centre; its two rims still give one circle centre
  // each.
  EXPECT_EQ(count_feature(on_side, kSnapFaceCentre), 0);
  ASSERT_EQ(count_feature(on_side, kSnapCircleCentre), 2);
  std::vector<float> heights;
  for (const SnapCandidate& c : on_side)
    if (c.feature == kSnapCircleCentre) {
      EXPECT_LT(std::hypot(c.point[0], c.point[1]), 1e-2f);
      heights.push_back(c.point[2]);
    }
  // The order in which the two rims are reported is not part of the contract, so the heights are
  // sorted before they are compared.
  std::ranges::sort(heights);
  EXPECT_NEAR(heights[0], 0.0f, 1e-2f);
  EXPECT_NEAR(heights[1], 12.0f, 1e-2f);
}

// A flat strip of n triangles as face 0, with one edge polyline along its long side.
BodyView strip(std::size_t n) {
  BodyView b;
  b.id = 5;
  for (std::size_t i = 0; i <= n; ++i) {
    b.positions.push_back({static_cast<float>(i), 0, 0});
    b.positions.push_back({static_cast<float>(i), 1, 0});
  }
  // Vertex 2i lies at (i, 0) and 2i + 1 at (i, 1), and each square between two columns gives up to
  // two triangles. The count stops the loop, also in the middle of a square: strip(3) gives (0, 2,
  // 1), (1, 2, 3) and (2, 4, 3). Both kinds wind the same way, so their normals all point to +z
  // and the face reads as flat.
  for (std::size_t i = 0; i + 1 < b.positions.size() / 2 && b.triangles.size() / 3 < n; ++i) {
    const auto k = static_cast<std::uint32_t>(2 * i);
    b.triangles.insert(b.triangles.end(), {k, k + 2, k + 1});
    if (b.triangles.size() / 3 < n)
      b.triangles.insert(b.triangles.end(), {k + 1, k + 2, k + 3});
  }
  // One face number per triangle, while the triangle list holds three indices for each.
  b.face_ids = std::vector<std::uint32_t>(b.triangles.size() / 3, 0);
  b.edges = {{{0, 0, 0}, {1, 0, 0}}};
  b.edge_ids = {0};
  return b;
}

TEST(Snap, FacesOfMoreThanTwentyThousandTrianglesAreNotSearched) {
  const DocViewCache cache;
  // The limit is inclusive: 20000 triangles are still searched, and one more gives an empty list.
  for (const auto& [n, found] : {std::pair{std::size_t{20000}, true}, {std::size_t{20001}, false}}) {
    const BodyView b = strip(n);
    ASSERT_EQ(b.triangles.size() / 3, n);
    const auto list = snap_search(b, 0, cache);
    EXPECT_EQ(!list.empty(), found) << n;
    if (found) { // the centre and the edge's midpoint; no vertex list, no vertices
      EXPECT_EQ(list.size(), 2u);
    }
  }
}

TEST(Snap, AFaceOfNoAreaHasNoCentreAndAFaceWithoutTrianglesNothing) {
  BodyView b;
  b.id = 5;
  b.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  b.triangles = {0, 1, 2};
  b.face_ids = {0};
  b.edges = {{{0, 0, 0}, {2, 0, 0}}};
  b.edge_ids = {3};
  DocViewCache cache;
  // The cached vertices are matched by body id, so the 5 here has to equal b.id.
  cache.bodies.push_back(SnapBody{5, {{0, 0, 0}, {2, 0, 0}}});
  // The three corners lie on one line, so there is no area to weigh a centre by and no normal. The
  // edge and its two ends do not depend on the area and are still offered below.
  EXPECT_FALSE(face_centroid_plane(face_triangles(b, 0)));
  const auto list = snap_search(b, 0, cache);
  EXPECT_EQ(count_feature(list, kSnapFaceCentre), 0);
  EXPECT_EQ(count_feature(list, kSnapLineMidpoint), 1);
  EXPECT_EQ(count_feature(list, kSnapVertex), 2);
  // Face 1 owns no triangles, so it gets nothing, even though the body has an edge and cached
  // vertices.
  EXPECT_TRUE(snap_search(b, 1, cache).empty());
  // A triangle past the end of the face numbers belongs to no face.
  b.face_ids.clear();
  EXPECT_TRUE(face_triangles(b, 0).empty());
}

TEST(Snap, AnEdgeThatOnlyTouchesTheFacesBoxIsNotTaken) {
  // The unit square z = 0 (two triangles) and an edge from its corner diagonally up and across:
  // its ends lie in the grown box, its middle point above the face.
  BodyView b;
  b.id = 5;
  b.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  b.triangles = {0, 1, 2, 0, 2, 3};
  b.face_ids = {0, 0};
  // Edge 7 has its middle point half a unit above the square, edge 8 runs along one side of it. A
  // test of the end points alone would take both.
  b.edges = {{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}}};
  b.edge_ids = {7, 8};
  const auto list = snap_search(b, 0, DocViewCache{});
  // The face centre and the midpoint of edge 8; the empty cache adds no vertices.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].item.index, 8u);
}

// Gives n + 1 points on a circle around (3, -2), both ends included. For a full turn the last
// point falls on the first up to rounding, so the polyline is closed. With radius 5 a quarter arc
// runs from (8, -2) to (3, 3).
std::vector<Vec3f> arc(float radius, float from, float to, int n, float z = 0) {
  std::vector<Vec3f> p;
  for (int i = 0; i <= n; ++i) {
    const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(n);
    p.push_back({radius * std::cos(a) + 3, radius * std::sin(a) - 2, z});
  }
  return p;
}

TEST(Snap, EdgePolylinesReadAsLinesCirclesOrNeither) {
  struct Case {
    const char* what;
    std::vector<Vec3f> points;
    std::uint8_t kind;
    Vec3f point;
    Vec3f direction;
  };
  std::vector<Vec3f> spline;
  for (int i = 0; i <= 20; ++i) {
    const float x = static_cast<float>(i) / 2;
    spline.push_back({x, 0.05f * x * x * x, 0});
  }
  // The expected midpoint of the uneven line lies halfway between its ends, (0 + 4) / 2 = 2, and
  // not at the mean of its points, which would be 1.75. The line that doubles back ends where it
  // starts, so it has neither a length nor a circle through its points.
  const Case cases[] = {
      {"a closed circle, read at its thirds",
       arc(5, 0, 2 * kPiF, 48),
       kSnapCircleCentre,
       {3, -2, 0},
       {0, 0, 1}},
      {"a 90° arc, read at its middle and end",
       arc(5, 0, kPiF / 2, 12),
       kSnapCircleCentre,
       {3, -2, 0},
       {0, 0, 1}},
      {"a spline", spline, kSnapNone, {}, {}},
      {"two points", {{1, 1, 1}, {1, 1, 5}}, kSnapLineMidpoint, {1, 1, 3}, {0, 0, 1}},
      {"a straight line of many points",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}},
       kSnapLineMidpoint,
       {2, 0, 0},
       {1, 0, 0}},
      {"one point", {{1, 1, 1}}, kSnapNone, {}, {}},
      {"no length", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, kSnapNone, {}, {}},
      {"three collinear points doubling back", {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}}, kSnapNone, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EdgeShape s = classify_edge_polyline(c.points);
    ASSERT_EQ(s.kind, c.kind);
    if (c.kind == kSnapNone)
      continue;
    EXPECT_LT(dist(s.point, c.point), 1e-3f);
    // A polyline may run either way, so the direction may match the expected one or its opposite.
    EXPECT_LT(std::min(dist(s.direction, c.direction), dist(s.direction, vscale(c.direction, -1))), 1e-4f);
  }
}

TEST_F(RealSnap, FeaturePointsOfPickedItems) {
  const doc::StepId step = test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
  const BodyView& b = body(step);
  const BodyView* visible[] = {&b};
  const DocViewCache& cache = *app->caches.view_cache;
  const auto top = face_along(b, {0, 0, 1});
  ASSERT_TRUE(top);
  const EdgeShape face = pick_feature_point(visible, cache, {kSelectionFace, 0, *top, b.id, 0});
  EXPECT_EQ(face.kind, kSnapFaceCentre);
  EXPECT_LT(dist(face.point, {10, 10, 20}), 1e-4f);

  // Whichever edge comes first, it is straight on a box, so the kind is known without knowing the
  // edge.
  const EdgeShape edge = pick_feature_point(visible, cache, {kSelectionEdge, 0, b.edge_ids[0], b.id, 0});
  EXPECT_EQ(edge.kind, kSnapLineMidpoint);
  const EdgeShape vertex = pick_feature_point(visible, cache, {kSelectionVertex, 0, 0, b.id, 0});
  EXPECT_EQ(vertex.kind, kSnapVertex);
  // The index of a vertex item counts into the cached vertex list of the body, so index 0 is its
  // front.
  EXPECT_EQ(vertex.point, cache_body_vertices(cache, b.id)->front());

  // Not among the visible bodies, an edge number the body lacks, a kind without a point.
  EXPECT_EQ(pick_feature_point({}, cache, {kSelectionEdge, 0, b.edge_ids[0], b.id, 0}).kind, kSnapNone);
  EXPECT_EQ(pick_feature_point(visible, cache, {kSelectionEdge, 0, 9999, b.id, 0}).kind, kSnapNone);
  EXPECT_EQ(pick_feature_point(visible, cache, {kSelectionBody, 0, 0, b.id, 0}).kind, kSnapNone);
}

} // namespace
} // namespace kovra::app
