// The measures picking compares under the cursor: the profile region the cursor ray meets (depth
// against a face already hit, nesting, planes seen edge-on, the section cut), the screen distance
// of a polyline from the cursor, the outline of a construction element's pick shape, and the
// regions and lines of a real sketch as the refresh puts them into the view's pick data.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/tests/doc_fixture.hpp"

namespace kovra::app {
namespace {

// A square of side 2h about (cx, cy) in plane coordinates.
eval::LoopPolyline square(double cx, double cy, double h) {
  return {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
}

// A region parallel to XY at height z.
ProfileRegionEntry flat_region(std::uint32_t index, float z, eval::RegionPolylines loops) {
  ProfileRegionEntry e;
  e.area = eval::region_area(loops);
  e.loops = std::move(loops);
  e.step = 40;
  e.index = index;
  e.origin = {0, 0, z};
  e.u = {1, 0, 0};
  e.v = {0, 1, 0};
  return e;
}

// A ray straight down from 100 mm above (x, y).
PickRay down_at(const DocViewCache& cache, float x, float y, const SectionView* section = nullptr) {
  PickRay p;
  p.ray = Ray{{x, y, 100}, {0, 0, -1}};
  p.cache = &cache;
  p.section = section;
  return p;
}

TEST(PickProfileRegion, DepthAgainstTheFaceHit) {
  struct Case {
    const char* what;
    float z;
    std::optional<Vec3f> face;
    bool picked;
  };
  const Case cases[] = {
      {"no face hit: any depth in front", -50.0f, std::nullopt, true},
      {"a sketch on the face (t = e)", 0.0f, Vec3f{0, 0, 0}, true},
      {"0.2 mm behind a face 100 mm away", -0.2f, Vec3f{0, 0, 0}, true},
      {"1 mm behind a face 100 mm away", -1.0f, Vec3f{0, 0, 0}, false},
      {"behind the eye", 150.0f, std::nullopt, false},
  };
  for (const Case& c : cases) {
    DocViewCache cache;
    cache.regions = {flat_region(3, c.z, {square(0, 0, 10)})};
    const auto hit = pick_profile_region(down_at(cache, 1, 2), c.face);
    ASSERT_EQ(hit.has_value(), c.picked) << c.what;
    if (!hit)
      continue;
    EXPECT_EQ(hit->kind, kSelectionRegion) << c.what;
    EXPECT_EQ(hit->index, 3u) << c.what;
    EXPECT_EQ(hit->step, 40u) << c.what;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(hit->point[k], (Vec3f{1, 2, c.z})[k], 1e-5f) << c.what;
  }
}

TEST(PickProfileRegion, NestedRegionsGiveTheInnermost) {
  DocViewCache cache;
  // A ring with the disc in its hole, and an outline around both.
  cache.regions = {flat_region(0, 0, {square(0, 0, 20), square(0, 0, 10)}),
                   flat_region(1, 0, {square(0, 0, 10)}), flat_region(2, 0, {square(0, 0, 40)})};
  struct Case {
    float x;
    std::optional<std::uint32_t> want;
  };
  for (const Case& c : {Case{0, 1}, Case{15, 0}, Case{30, 2}, Case{50, std::nullopt}}) {
    const auto hit = pick_profile_region(down_at(cache, c.x, 0), std::nullopt);
    EXPECT_EQ(hit ? std::optional(hit->index) : std::nullopt, c.want) << c.x;
  }
  // Of equal areas the first wins.
  cache.regions = {flat_region(7, 0, {square(0, 0, 5)}), flat_region(8, 0, {square(0, 0, 5)})};
  EXPECT_EQ(pick_profile_region(down_at(cache, 0, 0), std::nullopt)->index, 7u);
}

TEST(PickProfileRegion, EdgeOnPlanesAndTheSectionCut) {
  DocViewCache cache;
  // In the XZ plane, seen edge-on by a ray straight down through it.
  ProfileRegionEntry edge_on = flat_region(0, 0, {square(0, 0, 50)});
  edge_on.v = {0, 0, 1};
  cache.regions = {edge_on};
  EXPECT_FALSE(pick_profile_region(down_at(cache, 0, 0), std::nullopt));

  // A region at z = 10 over a section at z = 5 that removes what lies above it.
  cache.regions = {flat_region(4, 10, {square(0, 0, 10)})};
  SectionView section;
  section.plane = doc::SectionXy{};
  section.offset = 5.0f;
  section.enabled = true;
  EXPECT_FALSE(pick_profile_region(down_at(cache, 0, 0, &section), std::nullopt));
  section.flip = true;
  EXPECT_TRUE(pick_profile_region(down_at(cache, 0, 0, &section), std::nullopt));
  section.flip = false;
  section.enabled = false;
  EXPECT_TRUE(pick_profile_region(down_at(cache, 0, 0, &section), std::nullopt));
}

// Eye at (100, 0, 0) looking straight along −X with a 30° field of view over 800 × 600 points;
// +Y is to the right, +Z up, and the cursor at the centre.
PickRay side_pick() {
  const OrbitCamera c{{0, 0, 0}, 0.0f, 0.0f, 100.0f, std::numbers::pi_v<float> / 6.0f};
  PickRay p;
  p.matrices = viewport_camera_matrices(c, {0, 0, 800, 600});
  p.ray = Ray{{100, 0, 0}, {-1, 0, 0}};
  p.cursor = {400, 300};
  return p;
}

// Points per millimetre across the view at a depth from the eye.
double points_per_mm(double depth) {
  return 300.0 / (depth * std::tan(std::numbers::pi / 12.0));
}

TEST(PolylineScreenHit, DistancesFromTheCursor) {
  struct Case {
    const char* what;
    std::vector<Vec3f> points;
    std::optional<double> distance;
    Vec3f at;
  };
  const Case cases[] = {
      {"no points", {}, std::nullopt, {}},
      {"a single point", {{0, 5, 0}}, std::nullopt, {}},
      {"a zero-length segment measures its point",
       {{0, 10, 0}, {0, 10, 0}},
       10 * points_per_mm(100),
       {0, 10, 0}},
      {"across the ray: the point nearest it", {{0, -10, 5}, {0, 10, 5}}, 5 * points_per_mm(100), {0, 0, 5}},
      {"along the ray, running away from the eye: its first end",
       {{50, 0, 3}, {10, 0, 3}},
       3 * points_per_mm(50),
       {50, 0, 3}},
      {"along the ray, running towards the eye: its last end",
       {{10, 0, 3}, {50, 0, 3}},
       3 * points_per_mm(50),
       {50, 0, 3}},
      {"entirely behind the eye", {{150, 0, 0}, {200, 5, 0}}, std::nullopt, {}},
      {"a segment behind the eye gives nothing, the next one counts",
       {{200, 0, 0}, {150, 0, 0}, {0, 0, 2}, {0, 0, 2}},
       2 * points_per_mm(100),
       {0, 0, 2}},
      {"the smaller of two segments' distances",
       {{0, 8, 0}, {0, 8, 0}, {0, 4, 4}, {0, -4, 4}},
       4 * points_per_mm(100),
       {0, 0, 4}},
  };
  const PickRay pick = side_pick();
  for (const Case& c : cases) {
    const auto hit = polyline_screen_hit(c.points, pick);
    ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.what;
    if (!hit)
      continue;
    EXPECT_NEAR(hit->distance, *c.distance, 0.01) << c.what;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(hit->point[k], c.at[k], 1e-4f) << c.what;
  }
}

TEST(PickShapePoints, QuadSegmentAndPoint) {
  const PickShape quad = PickQuad{{10, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  EXPECT_EQ(pick_shape_points(quad),
            (std::vector<Vec3f>{{8, -3, 0}, {12, -3, 0}, {12, 3, 0}, {8, 3, 0}, {8, -3, 0}}));
  EXPECT_EQ(pick_shape_points(PickSegment{{1, 2, 3}, {4, 5, 6}}), (std::vector<Vec3f>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(pick_shape_points(PickPoint{{7, 8, 9}}), (std::vector<Vec3f>{{7, 8, 9}}));
}

// A 40 × 20 rectangle sketched on XY: the refresh lists its one region (800 mm², in the sketch's
// frame) and its four lines, a ray from above picks the region inside and nothing outside, and
// hiding the sketch takes both out again.
TEST(ViewPickData, TheRefreshListsTheRegionsAndLinesOfTheVisibleSketches) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  EXPECT_TRUE(doc_view_cache_new({}, nullptr).regions.empty());
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(40, 20));
  ASSERT_TRUE(sketch);
  doc::doc_wait_recompute(*app->real_document());
  driver.frame(*app);

  const DocViewCache& cache = *app->caches.view_cache;
  ASSERT_EQ(cache.regions.size(), 1u);
  const ProfileRegionEntry& region = cache.regions[0];
  EXPECT_EQ(region.step, *sketch);
  EXPECT_EQ(region.index, 0u);
  EXPECT_NEAR(region.area, 800.0, 1e-9);
  EXPECT_EQ(region.origin, (Vec3f{0, 0, 0}));
  EXPECT_EQ(region.u, (Vec3f{1, 0, 0}));
  EXPECT_EQ(region.v, (Vec3f{0, 1, 0}));
  ASSERT_EQ(cache.sketch_lines.size(), 4u);
  for (const SketchLineEntry& line : cache.sketch_lines) {
    EXPECT_EQ(line.step, *sketch);
    EXPECT_EQ(line.points.size(), 2u);
  }

  const auto inside = pick_profile_region(down_at(cache, 30, 15), std::nullopt);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->step, *sketch);
  EXPECT_FALSE(pick_profile_region(down_at(cache, 45, 15), std::nullopt));

  app->hidden_overlays.insert(*sketch);
  refresh_doc_caches(*app);
  EXPECT_TRUE(app->caches.view_cache->regions.empty());
  EXPECT_TRUE(app->caches.view_cache->sketch_lines.empty());
}

} // namespace
} // namespace kovra::app
