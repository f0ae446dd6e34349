// Highlight overlays checked on the lists they produce: which triangles and wide segments an item
// of each kind gives, at which widths and colours, what a missing element gives (nothing), the
// origin elements' size against the camera, the frame's overlay with its construction elements,
// thread lines and a hover that is already highlighted, and the overlay key's camera term.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/view/overlay.hpp"

namespace kovra::app {
namespace {

// Exercises the highlight overlay by building small fixed geometry, running one item through a
// builder and comparing the triangle, wide-instance and fill lists that come out. Most tests ask
// the fixture for a fresh builder, call highlight_pick or highlight_pick_shape on it, and read the
// lists back. The last two go through build_overlay and scene_frame, where draw order and the
// count of rebuilds matter as well. The counts and coordinates expected below follow from the
// fixture's numbers, so a change to the fixture's geometry has to be carried into the case tables.
constexpr std::uint64_t kBody = 7 << 16;

// Four separate triangles with faces 3, 5, 3 and (past the face list) none; edge 2 made of two
// polylines, edge 4 of one.
BodyView body() {
  BodyView b;
  b.id = kBody;
  // The triangles start at x = 0, 10, 20 and 30 and share no corners, so corner k of triangle t
  // has index 3t + k and a position tells which triangle it came from.
  for (int t = 0; t < 4; ++t) {
    const float x = 10.0f * static_cast<float>(t);
    for (const Vec3f& p : {Vec3f{x, 0, 0}, Vec3f{x + 1, 0, 0}, Vec3f{x, 1, 0}}) {
      // The index is taken before the position is pushed, so size() is the index of the corner
      // about to be added.
      b.triangles.push_back(static_cast<std::uint32_t>(b.positions.size()));
      b.positions.push_back(p);
      b.normals.push_back({0, 0, 1});
    }
  }
  // One entry short of the four triangles on purpose: triangle 3 has no number, which the body
  // fill tests rely on.
  b.face_ids = {3, 5, 3};
  // The polylines have 3, 2 and 2 points, so they give 2 + 1 + 1 = 4 segments. Edge 2 owns the
  // first and the last, 2 + 1 = 3 segments.
  b.edges = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{2, 0, 0}, {3, 0, 0}}, {{9, 9, 9}, {9, 9, 8}}};
  b.edge_ids = {2, 4, 2};
  return b;
}

// Holds the data that the builders are set up from. The sources take the address of the cache, so
// a fixture has to outlive the builders made from it.
struct Fixture {
  std::vector<BodyView> bodies{body()};
  DocViewCache cache;
  std::vector<ConstructDisplayItem> constructions;

  Fixture() {
    // Two vertices, so index 1 is the last valid one and index 2 tests the miss.
    cache.bodies.push_back(SnapBody{kBody, {{0, 0, 0}, {1, 0, 0}}});
    // The first polyline of sketch 40 gives two segments. The second is a single point, which has
    // no segment to draw.
    cache.sketch_curves = std::make_shared<const std::vector<SketchCurves>>(
        std::vector<SketchCurves>{SketchCurves{40, {{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, {{1, 1, 1}}}}});
    ProfileRegionEntry region;
    // A 4 × 2 rectangle in plane coordinates, with the first point not repeated at the end, so the
    // closing segment has to come from the overlay code.
    region.loops = {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}};
    region.step = 40;
    region.index = 1;
    region.origin = {0, 0, 10};
    region.u = {1, 0, 0};
    // The plane's second axis is world Z, so loop point (4, 2) lands at (4, 0, 10 + 2) = (4, 0,
    // 12).
    region.v = {0, 0, 1};
    cache.regions.push_back(region);
    cache.sketch_lines.push_back(SketchLineEntry{40, 99, {{1, 2, 3}, {4, 5, 6}}});
    constructions.push_back(ConstructDisplayItem{50, 2, {1, 1, 1}, {}, {}});
    constructions.push_back(ConstructDisplayItem{51, 0, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}});
    constructions.push_back(ConstructDisplayItem{52, 7, {}, {}, {}}); // an unknown shape: not drawn
  }
  // Returns a new builder with empty output lists on each call, so counts from one case do not add
  // to the next. The distance and fov matter for the origin elements, whose size follows the
  // camera.
  OverlayBuilder builder(float ppp = 2.0f, float distance = 100.0f) {
    OverlayBuilder b;
    b.bodies = bodies;
    b.sources = OverlaySources{&cache, constructions, OrbitCamera{}};
    b.sources.camera.distance = distance;
    b.sources.camera.fov = 0.5f;
    b.pixels_per_point = ppp;
    return b;
  }
};

// Length in world units between the two ends; a dot, whose ends coincide, gives 0.
float length(const WideInstance& w) {
  const Vec3f d = vsub(w.b, w.a);
  return std::sqrt(vdot(d, d));
}

TEST(Overlay, EachKindGivesItsTrianglesAndWideLines) {
  struct Case {
    const char* what;
    // As the cases use it, the order is kind, origin element number, index of the face, edge,
    // vertex or region, id of the body or step, and sketch entity.
    OverlayItem item;
    std::size_t triangles; // vertices, three per triangle
    std::size_t segments;
    std::size_t dots;
    float width; // points, of every wide instance
  };
  const Case cases[] = {
      {"face 3: two triangles, no outline", {0, 0, 3, kBody, 0}, 6, 0, 0, 0},
      {"face past the list: nothing", {0, 0, 0, kBody, 0}, 0, 0, 0, 0},
      {"edge 2 along both of its polylines", {1, 0, 2, kBody, 0}, 0, 3, 0, 3.5f},
      {"vertex 1 as a dot", {2, 0, 1, kBody, 0}, 0, 0, 1, 9.0f},
      {"vertex past the list: nothing", {2, 0, 2, kBody, 0}, 0, 0, 0, 0},
      {"body: the three numbered triangles and every edge", {3, 0, 0, kBody, 0}, 9, 4, 0, 2.1f},
      {"body not drawn: nothing", {3, 0, 0, kBody + 1, 0}, 0, 0, 0, 0},
      {"sketch: its polylines with two points or more", {4, 0, 0, 40, 0}, 0, 2, 0, 3.5f},
      {"missing sketch: nothing", {4, 0, 0, 41, 0}, 0, 0, 0, 0},
      {"point construction: a dot", {5, 0, 0, 50, 0}, 0, 0, 1, 9.0f},
      {"plane construction: fill and closed outline", {5, 0, 0, 51, 0}, 6, 4, 0, 3.5f},
      {"region: its fill and closed loop", {6, 0, 1, 40, 0}, 6, 4, 0, 2.1f},
      {"region of another index: nothing", {6, 0, 0, 40, 0}, 0, 0, 0, 0},
      {"origin point", {7, 0, 0, 0, 0}, 0, 0, 1, 9.0f},
      {"origin axis", {7, 2, 0, 0, 0}, 0, 1, 0, 3.5f},
      {"origin plane", {7, 5, 0, 0, 0}, 6, 4, 0, 3.5f},
      {"sketch line", {8, 0, 0, 40, 99}, 0, 1, 0, 3.5f},
      {"sketch line of another entity: nothing", {8, 0, 0, 40, 98}, 0, 0, 0, 0},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two pixels per point, so a 3.5 point line must come out 7 pixels wide. A width left in
    // points would fail here.
    OverlayBuilder b = f.builder(2.0f);
    highlight_pick(b, c.item, false);
    EXPECT_EQ(b.triangles.size(), c.triangles);
    std::size_t segments = 0, dots = 0;
    // The second value of wk tells the two forms apart: 1 for a dot, 0 for a segment. Cases that
    // expect no wide instance leave their width at 0, since this loop then has nothing to compare.
    for (const WideInstance& w : b.wide) {
      (w.wk[1] == 1.0f ? dots : segments) += 1;
      EXPECT_FLOAT_EQ(w.wk[0], c.width * 2.0f);
      EXPECT_EQ(w.color, kSelectedHighlight.line);
    }
    EXPECT_EQ(segments, c.segments);
    EXPECT_EQ(dots, c.dots);
  }
}

// The body's fill keeps the colour and takes 0.8 of the alpha: 0.45 becomes 0.36 when selected and
// 0.35 becomes 0.28 when hovered. The comparison is exact, so the expected values are written as
// the same float products.
TEST(Overlay, FillColoursFollowTheStateAndABodyIsFainter) {
  Fixture f;
  struct Case {
    OverlayItem item;
    bool hovered;
    Vec4f fill;
  };
  const Case cases[] = {
      {{0, 0, 3, kBody, 0}, false, {0.12f, 0.44f, 0.9f, 0.45f}},
      {{0, 0, 3, kBody, 0}, true, {0.4f, 0.7f, 1.0f, 0.35f}},
      {{3, 0, 0, kBody, 0}, false, {0.12f, 0.44f, 0.9f, 0.45f * 0.8f}},
      {{3, 0, 0, kBody, 0}, true, {0.4f, 0.7f, 1.0f, 0.35f * 0.8f}},
  };
  for (const Case& c : cases) {
    OverlayBuilder b = f.builder();
    highlight_pick(b, c.item, c.hovered);
    // Without this an empty list would pass, because the loop below would compare nothing.
    ASSERT_FALSE(b.triangles.empty());
    for (const OverlayVertex& v : b.triangles)
      EXPECT_EQ(v.color, c.fill);
  }
}

// Nine vertices are the three numbered triangles. The largest x among them is 21, well short of
// the fourth triangle at 30.
TEST(Overlay, ABodyIsFilledOnlyOverTrianglesThatHaveAFaceNumber) {
  Fixture f;
  OverlayBuilder b = f.builder();
  highlight_pick(b, {3, 0, 0, kBody, 0}, false);
  ASSERT_EQ(b.triangles.size(), 9u);
  for (const OverlayVertex& v : b.triangles)
    EXPECT_LT(v.pos[0], 30.0f); // the fourth triangle (x = 30) has no face number
}

// Over the builder's limit a face or body is one fill by index over the body's own positions: the
// same triangles as the corner-by-corner fill, nothing of the mesh copied but the corners of a
// part of it.
TEST(Overlay, ManyTrianglesAreOneFillOverTheBodysOwnMesh) {
  struct Case {
    const char* what;
    OverlayItem item;
    std::vector<std::uint32_t> corners;
    bool the_bodys_own;
  };
  Fixture f;
  // The reference points into the vector, so it is good only until the vector grows again. Both
  // edits are made before any builder is created.
  BodyView& all_numbered = f.bodies.emplace_back(body());
  all_numbered.id = kBody + 1;
  all_numbered.face_ids = {3, 5, 3, 5};
  const Case cases[] = {
      {"face 3", {0, 0, 3, kBody, 0}, {0, 1, 2, 6, 7, 8}, false},
      {"a body with a triangle past its face numbers",
       {3, 0, 0, kBody, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       false},
      {"a body with every triangle numbered",
       {3, 0, 0, kBody + 1, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlayBuilder inline_fill = f.builder();
    highlight_pick(inline_fill, c.item, true);
    OverlayBuilder b = f.builder();
    // With a limit of one triangle, the two of face 3 and the three or four of a body all go over
    // it and take the indexed path.
    b.inline_fill_triangles = 1;
    highlight_pick(b, c.item, true);
    EXPECT_TRUE(b.triangles.empty());
    ASSERT_EQ(b.fills.size(), 1u);
    const OverlayMeshFill& fill = b.fills[0];
    const BodyView& shown = c.item.id == kBody ? f.bodies[0] : f.bodies[1];
    EXPECT_TRUE(fill.positions.shares(shown.positions));
    EXPECT_TRUE(fill.corners.shares(shown.triangles)); // never a copy
    // Empty runs mean that the whole corner list is drawn, which is right only when no triangle
    // has to be left out.
    EXPECT_EQ(fill.runs.empty(), c.the_bodys_own);
    std::vector<std::uint32_t> drawn;
    if (fill.runs.empty())
      drawn.assign(fill.corners.begin(), fill.corners.end());
    // Runs count triangles, not corners, hence the factor 3. For face 3 the triangles 0 and 2 must
    // expand to corners 0–2 and 6–8.
    for (const auto& [first, count] : fill.runs)
      drawn.insert(drawn.end(), fill.corners.begin() + 3 * first, fill.corners.begin() + 3 * (first + count));
    EXPECT_EQ(drawn, c.corners);
    // Stops the test on a mismatch, since the checks below index the inline list by positions in
    // drawn.
    ASSERT_EQ(inline_fill.triangles.size(), drawn.size());
    EXPECT_EQ(fill.colour, inline_fill.triangles[0].color);
    for (std::size_t i = 0; i < drawn.size(); ++i)
      EXPECT_EQ(fill.positions[drawn[i]], inline_fill.triangles[i].pos) << i;
  }
}

TEST(Overlay, AnOriginAxisHoveredAtTwiceTheDistanceIsTwiceAsLong) {
  Fixture f;
  OverlayBuilder near = f.builder(1.0f, 100.0f);
  OverlayBuilder far = f.builder(1.0f, 200.0f);
  highlight_pick(near, {7, 1, 0, 0, 0}, true);
  highlight_pick(far, {7, 1, 0, 0, 0}, true);
  ASSERT_EQ(near.wide.size(), 1u);
  ASSERT_EQ(far.wide.size(), 1u);
  // The height seen at the camera's distance is 2 · tan(fov / 2) · distance, about 51.07 for fov
  // 0.5 and distance 100. The axis takes 0.32 of it, about 16.34 units.
  const float expected = 2.0f * std::tan(0.25f) * 100.0f * 0.32f;
  EXPECT_NEAR(length(near.wide[0]), expected, 1e-4f);
  EXPECT_NEAR(length(far.wide[0]), 2.0f * expected, 1e-4f);
  EXPECT_EQ(near.wide[0].wk, far.wide[0].wk); // the same width on the screen
  EXPECT_EQ(near.wide[0].color, kHoveredHighlight.line);
}

// The factor scales line widths, not dots: at 1.25 pixels per point the three factors all give 9 ×
// 1.25 = 11.25 pixels. Both ends lie on the point itself.
TEST(Overlay, APointShapeIsANinePointDotWhateverTheFactor) {
  Fixture f;
  for (float factor : {1.5f, 3.5f, 20.0f}) {
    OverlayBuilder b = f.builder(1.25f);
    highlight_pick_shape(b, PickPoint{{1, 2, 3}}, kSelectedHighlight.fill, kSelectedHighlight.line, factor);
    ASSERT_EQ(b.wide.size(), 1u);
    EXPECT_TRUE(b.triangles.empty());
    EXPECT_EQ(b.wide[0].a, (Vec3f{1, 2, 3}));
    EXPECT_EQ(b.wide[0].b, (Vec3f{1, 2, 3}));
    EXPECT_EQ(b.wide[0].wk, (std::array{9.0f * 1.25f, 1.0f}));
  }
}

TEST(Overlay, APlaneShapeIsAFillAndAClosedFourSidedOutline) {
  Fixture f;
  OverlayBuilder b = f.builder(1.0f);
  const Vec4f fill{0.1f, 0.2f, 0.3f, 0.4f}, line{1, 0, 0, 1};
  highlight_pick_shape(b, PickQuad{{10, 0, 0}, {1, 0, 0}, {0, 2, 0}}, fill, line, 1.5f);
  // The quad's vectors are half sides: centre (10, 0, 0) minus (1, 0, 0) minus (0, 2, 0) gives the
  // first corner (9, -2, 0). The others follow around the outline.
  const std::vector<Vec3f> corners{{9, -2, 0}, {11, -2, 0}, {11, 2, 0}, {9, 2, 0}};
  ASSERT_EQ(b.triangles.size(), 6u);
  // The two triangles share the diagonal from corner 0 to corner 2 and keep the same turning
  // direction.
  const Vec3f expected_fill[] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(b.triangles[i].pos, expected_fill[i]);
    EXPECT_EQ(b.triangles[i].color, fill);
  }
  ASSERT_EQ(b.wide.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.wide[i].a, corners[i]);
    // The modulo takes the fourth segment from corner 3 back to corner 0.
    EXPECT_EQ(b.wide[i].b, corners[(i + 1) % 4]);
    EXPECT_EQ(b.wide[i].wk, (std::array{1.5f, 0.0f}));
    EXPECT_EQ(b.wide[i].color, line);
  }
}

TEST(Overlay, RegionLoopsAreMappedThroughTheirPlaneAndClosed) {
  Fixture f;
  OverlayBuilder b = f.builder(1.0f);
  highlight_pick(b, {6, 0, 1, 40, 0}, false);
  ASSERT_EQ(b.wide.size(), 4u);
  EXPECT_EQ(b.wide[0].a, (Vec3f{0, 0, 10}));
  EXPECT_EQ(b.wide[1].a, (Vec3f{4, 0, 10}));
  EXPECT_EQ(b.wide[2].a, (Vec3f{4, 0, 12}));
  EXPECT_EQ(b.wide[3].b, (Vec3f{0, 0, 10})); // back to the first point
  for (const OverlayVertex& v : b.triangles)
    EXPECT_FLOAT_EQ(v.pos[1], 0.0f); // in the XZ plane of the sketch
}

TEST(Overlay, SketchPointsAreNarrowedBeforeTheyAreScaled) {
  const std::array<double, 2> points[] = {{0.1, 1e-9}, {-2.5, 4.0}};
  // Each point becomes origin + x · u + y · v, so (-2.5, 4) gives (1, 2 - 2.5, 3 + 2 · 4) = (1,
  // -0.5, 11). The expected values use float literals to match coordinates narrowed before the
  // multiplication.
  const auto world = sketch_points_to_world(points, {1, 2, 3}, {0, 1, 0}, {0, 0, 2});
  ASSERT_EQ(world.size(), 2u);
  EXPECT_EQ(world[0], (Vec3f{1, 2 + 0.1f, 3 + 2 * 1e-9f}));
  EXPECT_EQ(world[1], (Vec3f{1, -0.5f, 11}));
}

TEST(Overlay, TheFrameDrawsConstructionsThreadsPicksAndANewHover) {
  Fixture f;
  // Three points give two segments; the lone point of the second polyline gives none.
  const std::vector<Polyline> threads{{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{5, 5, 5}}};
  const OverlayItem face{0, 0, 3, kBody, 0};
  const OverlayItem picked[] = {face};
  const OverlaySources sources{&f.cache, f.constructions, OrbitCamera{}};

  // Hovering the highlighted face adds nothing on top of it.
  const OverlayGeometry same = build_overlay(f.bodies, sources, threads, picked, face, 1.0f);
  // construction point dot + plane outline, two thread segments; point fill none, plane fill 6
  ASSERT_EQ(same.wide.size(), 1u + 4u + 2u);
  EXPECT_EQ(same.triangles.size(), 6u + 6u);
  // These indices depend on the order constructions, threads, picks: the point's dot is wide[0],
  // the plane's outline is 1 to 4, and the first thread segment is 5.
  EXPECT_EQ(same.wide[0].color, kConstructionLook.line);
  EXPECT_EQ(same.triangles[0].color, kConstructionLook.fill);
  EXPECT_EQ(same.wide[5].color, kThreadLineColour);
  EXPECT_EQ(same.wide[5].wk, (std::array{1.2f, 0.0f}));
  EXPECT_EQ(same.triangles.back().color, kSelectedHighlight.fill);

  // Another face hovered: drawn after the picks in the hover colour.
  const OverlayGeometry other =
      build_overlay(f.bodies, sources, threads, picked, OverlayItem{0, 0, 5, kBody, 0}, 1.0f);
  // Face 5 is a single triangle, so the hover adds three vertices to the twelve already there.
  ASSERT_EQ(other.triangles.size(), 6u + 6u + 3u);
  EXPECT_EQ(other.triangles.back().color, kHoveredHighlight.fill);
}

// The same state is passed to each frame, so its build counter shows which input changes caused a
// rebuild.
TEST(Overlay, ZoomRedrawsTheOverlayOnlyWhileAnOriginElementShows) {
  Fixture f;
  SceneState state;
  bool dirty = true;
  SceneInputs in;
  in.bodies = f.bodies;
  in.overlay_bodies = f.bodies;
  in.view_cache = &f.cache;
  in.camera.fov = 0.5f;
  in.viewport_w = 800;
  in.viewport_h = 600;
  const OverlayItem face[] = {{0, 0, 3, kBody, 0}};
  in.highlighted = face;
  (void)scene_frame(state, dirty, in);
  // Read after the first frame, so that the initial build is not part of the later differences.
  const std::uint64_t builds = state.overlay_builds;
  in.camera.distance *= 2.0f;
  (void)scene_frame(state, dirty, in);
  EXPECT_EQ(state.overlay_builds, builds);

  in.hovered = OverlayItem{7, 3, 0, 0, 0};
  const auto first = scene_frame(state, dirty, in);
  in.camera.distance *= 2.0f;
  const auto zoomed = scene_frame(state, dirty, in);
  // One build for the new hover and one for the zoom while the origin axis shows.
  EXPECT_EQ(state.overlay_builds, builds + 2);
  ASSERT_EQ(zoomed.overlay->wide.size(), 1u);
  // The earlier result must still hold its own overlay after the next frame, or the two lengths
  // could not be compared.
  EXPECT_NEAR(length(zoomed.overlay->wide[0]), 2.0f * length(first.overlay->wide[0]), 1e-3f);
  in.camera.yaw += 0.3f; // turning leaves the size as it is
  (void)scene_frame(state, dirty, in);
  EXPECT_EQ(state.overlay_builds, builds + 2);
}

} // namespace
} // namespace kovra::app
