// Picking under the cursor and by rectangle over the demo document's bodies (a box, a cylinder
// and the test mesh) seen by the new-tab camera: which stage wins, what is visible, the section
// cut, the accept flags, construction planes seen edge-on, nested regions; and the ray casts
// through the bodies' hierarchies against the scan of every triangle.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"

namespace kovra::app {
namespace {

constexpr AcceptFlags kDefault{true, true, true, false, true, true, true, false};
constexpr AcceptFlags kFacesOnly{true, false, false, false, false, false, false, false};
constexpr AcceptFlags kNone{};

AcceptFlags only(int flag) {
  AcceptFlags f{};
  f[static_cast<std::size_t>(flag)] = true;
  return f;
}

class DemoPick : public ::testing::Test {
protected:
  std::vector<BodyView> bodies = mock_body_views(build_mock_document(KOVRA_APP_TESTDATA "/kostka.stl"));
  DocViewCache cache = doc_view_cache_new(bodies, nullptr);
  OrbitCamera cam = new_tab_state().camera;
  ViewportRect rect{0, 0, 800, 600};
  SectionView section;
  std::vector<ConstructDisplayItem> constructions;
  std::vector<const BodyView*> visible;
  std::vector<const BodyPickIndex*> index;
  PickIndexCache index_cache;

  void SetUp() override {
    ASSERT_GE(bodies.size(), 2u);
    for (const BodyView& b : bodies)
      visible.push_back(&b);
  }
  [[nodiscard]] ViewportMatrices matrices() const { return viewport_camera_matrices(cam, rect); }
  [[nodiscard]] ScreenPoint screen(const Vec3f& p) const {
    const auto s = project_to_screen(matrices(), p);
    EXPECT_TRUE(s);
    return s.value_or(ScreenPoint{});
  }
  [[nodiscard]] PickQuery query(ScreenPoint at, AcceptFlags accept = kDefault) const {
    PickQuery q;
    q.at.matrices = matrices();
    q.at.ray = viewport_ray(cam, rect, at[0], at[1]);
    q.at.cursor = at;
    q.at.cache = &cache;
    q.at.section = &section;
    q.bodies = visible;
    q.index = index;
    q.constructions = constructions;
    q.eye = camera_eye(cam);
    q.accept = accept;
    return q;
  }
  [[nodiscard]] PickHit pick(ScreenPoint at, AcceptFlags accept = kDefault) const {
    return pick_under_cursor(query(at, accept));
  }
  [[nodiscard]] const BodyView& box() const { return bodies[0]; }
  // The vertex number of the box's corner at p.
  [[nodiscard]] std::uint32_t box_vertex(const Vec3f& p) const {
    const auto& v = *cache_body_vertices(cache, box().id);
    const auto it = std::ranges::find(v, p);
    EXPECT_NE(it, v.end());
    return static_cast<std::uint32_t>(it - v.begin());
  }
};

ScreenPoint lerp(ScreenPoint a, ScreenPoint b, float along) {
  return {a[0] + (b[0] - a[0]) * along, a[1] + (b[1] - a[1]) * along};
}
float distance(ScreenPoint a, ScreenPoint b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The box spans x −70 … −30, y −20 … 20, z 0 … 40; faces 0 −x, 1 +x, 2 −y, 3 +y, 4 −z, 5 +z.
struct BoxFace {
  std::uint32_t index;
  Vec3f centre, normal;
};
const BoxFace kBoxFaces[] = {
    {0, {-70, 0, 20}, {-1, 0, 0}}, {1, {-30, 0, 20}, {1, 0, 0}}, {2, {-50, -20, 20}, {0, -1, 0}},
    {3, {-50, 20, 20}, {0, 1, 0}}, {4, {-50, 0, 0}, {0, 0, -1}}, {5, {-50, 0, 40}, {0, 0, 1}},
};

TEST_F(DemoPick, EachVisibleFaceCentrePicksThatFace) {
  int seen = 0;
  for (const BoxFace& f : kBoxFaces) {
    SCOPED_TRACE(f.index);
    const bool facing = vdot(f.normal, vsub(camera_eye(cam), f.centre)) > 0.0f;
    const PickHit h = pick(screen(f.centre));
    if (!facing) {
      EXPECT_FALSE(h.item.kind == kSelectionFace && h.item.id == box().id && h.item.index == f.index);
      continue;
    }
    ++seen;
    EXPECT_EQ(h.item, (SelectionItem{kSelectionFace, 0, f.index, box().id, 0}));
    EXPECT_LT(std::sqrt(vdot(vsub(h.point, f.centre), vsub(h.point, f.centre))), 0.05f);
  }
  EXPECT_EQ(seen, 3); // +x, −y and the top from this camera
}

TEST_F(DemoPick, VerticesComeBeforeEdgesWithinEightPoints) {
  // Along the top front edge from its corner (−30, −20, 40) towards (−70, −20, 40).
  const Vec3f corner{-30, -20, 40};
  const ScreenPoint a = screen(corner), b = screen({-70, -20, 40});
  const float len = distance(a, b);
  struct Case {
    float from_corner; // points along the edge
    std::uint8_t kind;
  };
  for (const Case& c :
       {Case{7.9f, kSelectionVertex}, Case{8.1f, kSelectionEdge}, Case{3.0f, kSelectionVertex}}) {
    SCOPED_TRACE(c.from_corner);
    const PickHit h = pick(lerp(a, b, c.from_corner / len));
    ASSERT_EQ(h.item.kind, c.kind);
    EXPECT_EQ(h.item.id, box().id);
    if (c.kind == kSelectionVertex) {
      EXPECT_EQ(h.item.index, box_vertex(corner));
      EXPECT_EQ(h.point, corner);
    }
  }
}

TEST_F(DemoPick, OnEqualDistancesTheFirstGatheredWins) {
  // Two copies of the box, one over the other: the copy listed first is picked, in either order.
  BodyView copy = box();
  copy.id = 77;
  bodies.push_back(copy);
  cache = doc_view_cache_new(bodies, nullptr);
  const ScreenPoint at = screen({-30, -20, 40});
  for (const bool copy_first : {false, true}) {
    visible = copy_first ? std::vector<const BodyView*>{&bodies.back(), &bodies[0]}
                         : std::vector<const BodyView*>{&bodies[0], &bodies.back()};
    EXPECT_EQ(pick(at).item.id, copy_first ? 77u : box().id);
  }
}

TEST_F(DemoPick, AHiddenVertexIsPassedOverForAVisibleOneOrTheNextStage) {
  // The bottom back corner (−70, 20, 0) lies behind the box from this side.
  const Vec3f hidden{-70, 20, 0};
  const ScreenPoint at{screen(hidden)[0] + 2.0f, screen(hidden)[1]};
  const PickHit without = pick(at);
  EXPECT_NE(without.item.kind, kSelectionVertex);
  // From this side the near vertical edge passes over it: the edge stage takes that edge.
  EXPECT_EQ(without.item.kind, kSelectionEdge);
  EXPECT_NEAR(without.point[0], -30.0f, 1e-3f);
  EXPECT_NEAR(without.point[1], -20.0f, 1e-3f);

  // A vertex put on the surface in front, 6 points from the cursor, is seen (it lies on the face,
  // within the tolerance) and taken although the hidden one is nearer.
  const ScreenPoint beside{at[0], at[1] + 6.0f};
  const Ray r = viewport_ray(cam, rect, beside[0], beside[1]);
  const auto t = ray_cast_bodies(visible, {}, r, &section);
  ASSERT_TRUE(t);
  const Vec3f on_surface = vadd(r.origin, vscale(r.direction, t->t));
  std::vector<Vec3f> vertices = cache.bodies[0].vertices.list();
  vertices.push_back(on_surface);
  cache.bodies[0].vertices = std::move(vertices);
  const PickHit with = pick(at);
  EXPECT_EQ(with.item.kind, kSelectionVertex);
  EXPECT_EQ(with.item.index, cache.bodies[0].vertices.size() - 1);
}

TEST_F(DemoPick, PointsOnASurfaceSeeThemselves) {
  const ScreenPoint at = screen({-30, 0, 20});
  const Ray r = viewport_ray(cam, rect, at[0], at[1]);
  const auto t = ray_cast_bodies(visible, {}, r, &section);
  ASSERT_TRUE(t);
  const Vec3f eye = camera_eye(cam);
  const Vec3f hit = vadd(r.origin, vscale(r.direction, t->t));
  const Vec3f toward = vnormalize(vsub(hit, eye));
  const float h = std::sqrt(vdot(vsub(hit, eye), vsub(hit, eye)));
  const float tolerance = 0.002f * h + 0.05f;
  struct Case {
    float behind; // mm past the surface along the eye ray
    bool visible;
  };
  for (const Case& c : {Case{0.0f, true}, Case{-5.0f, true}, Case{tolerance * 0.8f, true},
                        Case{tolerance * 1.2f, false}, Case{3.0f, false}})
    EXPECT_EQ(pick_point_visible(query(at), vadd(hit, vscale(toward, c.behind))), c.visible) << c.behind;
}

TEST_F(DemoPick, NothingBeyondAnEnabledSectionIsPicked) {
  // Cut away y < 0 (the XZ plane flipped): the −y face in front goes, the inside of the −x face
  // behind it is seen.
  section.plane = doc::SectionPlaneData{doc::SectionXz{}};
  section.offset = 0.0f;
  section.flip = true;
  section.enabled = true;
  const PickHit h = pick(screen({-40, -20, 30}), kFacesOnly);
  EXPECT_EQ(h.item, (SelectionItem{kSelectionFace, 0, 0, box().id, 0}));
  EXPECT_NEAR(h.point[0], -70.0f, 0.01f);
  EXPECT_GE(h.point[1], 0.0f);
  // A corner on the cut-away side is never picked; one on the kept side is.
  EXPECT_NE(pick(screen({-30, -20, 40})).item.kind, kSelectionVertex);
  EXPECT_EQ(pick(screen({-70, 20, 40})).item.kind, kSelectionVertex);
  section.enabled = false;
  EXPECT_EQ(pick(screen({-40, -20, 30}), kFacesOnly).item.index, 2u);
}

TEST_F(DemoPick, AcceptFlagsDecideWhatCounts) {
  const ScreenPoint on_edge = screen({-50, -20, 40}); // the middle of the top front edge
  const ScreenPoint centre = screen({-50, 0, 40});
  struct Case {
    const char* what;
    ScreenPoint at;
    AcceptFlags accept;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"default flags on an edge", on_edge, kDefault, kSelectionEdge},
      {"faces only on an edge: the face", on_edge, kFacesOnly, kSelectionFace},
      {"edges and vertices on the interior: nothing",
       centre,
       {false, true, true, false, false, false, false, false},
       kSelectionNone},
      {"the body flag on the interior", centre, only(3), kSelectionBody},
      {"no flag at all", centre, kNone, kSelectionNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick(c.at, c.accept).item.kind, c.kind) << c.what;
}

TEST_F(DemoPick, AnEdgeOnConstructionPlaneIsPickedByItsOutlineOnly) {
  // A plane far above the bodies containing the view direction through the screen centre
  // (shifted a little off the ray so that the ray runs parallel to it), and one facing the eye.
  const ScreenPoint mid{400, 300};
  const Ray r = viewport_ray(cam, rect, mid[0], mid[1]);
  const Vec3f d = r.direction;
  const Vec3f side = vnormalize(vcross(d, {0, 0, 1}));
  const Vec3f up = vcross(side, d);
  const Vec3f centre = vadd(r.origin, vscale(d, 100));
  ConstructDisplayItem edge_on{41, 0, vadd(centre, vscale(side, 0.01f)), vscale(d, 20), vscale(up, 20)};
  constructions = {edge_on};
  const ScreenPoint line = screen(edge_on.a);
  // Its outline projects to a line through the centre, along the screen image of `up`.
  const ScreenPoint up_dir = [&] {
    const ScreenPoint u = screen(vadd(edge_on.a, vscale(up, 10)));
    const float l = distance(u, line);
    return ScreenPoint{(u[0] - line[0]) / l, (u[1] - line[1]) / l};
  }();
  const ScreenPoint normal_dir{-up_dir[1], up_dir[0]};
  const auto off = [&](float k) {
    return ScreenPoint{line[0] + normal_dir[0] * k, line[1] + normal_dir[1] * k};
  };
  EXPECT_EQ(pick(off(5.0f), only(5)).item, (SelectionItem{kSelectionConstruction, 0, 0, 41, 0}));
  EXPECT_EQ(pick(off(7.0f), only(5)).item.kind, kSelectionNone);

  // Face-on, 60 points inside its outline, the ray finds it.
  ConstructDisplayItem facing{42, 0, centre, vscale(side, 30), vscale(up, 30)};
  constructions = {facing};
  const PickHit h = pick(mid, only(5));
  EXPECT_EQ(h.item, (SelectionItem{kSelectionConstruction, 0, 0, 42, 0}));
  EXPECT_LT(std::sqrt(vdot(vsub(h.point, centre), vsub(h.point, centre))), 0.01f);
  // Behind a body the ray does not find it.
  const ScreenPoint on_box = screen({-30, 0, 20});
  const Ray to_box = viewport_ray(cam, rect, on_box[0], on_box[1]);
  constructions = {ConstructDisplayItem{43, 0, vadd(to_box.origin, vscale(to_box.direction, 400)),
                                        vscale(side, 30), vscale(up, 30)}};
  EXPECT_EQ(pick(on_box, only(5)).item.kind, kSelectionNone);
}

TEST_F(DemoPick, OfNestedRegionsTheSmallerWinsAndOnePointLinesAreNeverCandidates) {
  const auto flat = [](std::uint32_t index, double h) {
    ProfileRegionEntry e;
    e.loops = {{{-h, -h}, {h, -h}, {h, h}, {-h, h}}};
    e.area = eval::region_area(e.loops);
    e.step = 30;
    e.index = index;
    e.origin = {0, -150, 0};
    e.u = {1, 0, 0};
    e.v = {0, 1, 0};
    return e;
  };
  cache.regions = {flat(0, 20), flat(1, 5), flat(2, 10)};
  const ScreenPoint at = screen({0, -150, 0});
  EXPECT_EQ(pick(at, only(6)).item, (SelectionItem{kSelectionRegion, 0, 1, 30, 0}));

  // A one-point sketch curve and a one-point edge exactly under the cursor.
  cache.sketch_curves = std::make_shared<const std::vector<SketchCurves>>(
      std::vector<SketchCurves>{SketchCurves{30, {{Vec3f{0, -150, 0}}}}});
  EXPECT_EQ(pick(at, only(4)).item.kind, kSelectionNone);
  bodies[0].edges.push_back({Vec3f{0, -150, 0}});
  bodies[0].edge_ids.push_back(99);
  EXPECT_EQ(pick(at, only(1)).item.kind, kSelectionNone);
  // Two points make it a candidate.
  bodies[0].edges.set(bodies[0].edges.size() - 1, {Vec3f{0, -150, 0}, Vec3f{1, -150, 0}});
  EXPECT_EQ(pick(at, only(1)).item, (SelectionItem{kSelectionEdge, 0, 99, box().id, 0}));
}

// The rectangle -------------------------------------------------------------------------------

class DemoRectangle : public DemoPick {
protected:
  // A rectangle over the screen box of the given model points, grown by `grow` points.
  ScreenRect around(std::initializer_list<Vec3f> points, float grow) {
    ScreenRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Vec3f& p : points) {
      const ScreenPoint s = screen(p);
      r.min_x = std::min(r.min_x, s[0] - grow);
      r.min_y = std::min(r.min_y, s[1] - grow);
      r.max_x = std::max(r.max_x, s[0] + grow);
      r.max_y = std::max(r.max_y, s[1] + grow);
    }
    return r;
  }
  std::vector<SelectionItem> catch_in(const ScreenRect& r, bool crossing, AcceptFlags accept = kDefault) {
    return pick_rectangle(query({0, 0}, accept), r, crossing);
  }
  std::vector<std::uint32_t> box_faces(const std::vector<SelectionItem>& items) {
    std::vector<std::uint32_t> out;
    for (const SelectionItem& i : items)
      if (i.kind == kSelectionFace && i.id == box().id)
        out.push_back(i.index);
    return out;
  }
};

TEST_F(DemoRectangle, WindowCatchesWhatIsInsideAndCrossingWhatIsTouched) {
  // Looking down on the box's centre, a rectangle over the +x half of its top: the +x face lies
  // wholly inside (its bottom corners project nearer the centre), every other face but −x has
  // corners on both sides.
  cam.target = {-50, 0, 20};
  cam.yaw = -std::numbers::pi_v<float> / 2;
  cam.pitch = kPitchLimit;
  const ScreenRect half = around({{-50, -20, 40}, {-30, -20, 40}, {-50, 20, 40}, {-30, 20, 40}}, 0.5f);
  EXPECT_EQ(box_faces(catch_in(half, false)), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(box_faces(catch_in(half, true)), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(DemoRectangle, TheFirstAcceptedKindPerBodyIsGathered) {
  const ScreenRect all = around({{-70, -20, 0},
                                 {-30, 20, 40},
                                 {-70, 20, 40},
                                 {-30, -20, 0},
                                 {-70, -20, 40},
                                 {-30, 20, 0},
                                 {-70, 20, 0},
                                 {-30, -20, 40}},
                                1.0f);
  struct Case {
    const char* what;
    AcceptFlags accept;
    std::uint8_t kind;
    std::size_t count;
  };
  const Case cases[] = {
      {"default: faces", kDefault, kSelectionFace, 6},
      {"faces off: edges", {false, true, true, false, true, true, true, false}, kSelectionEdge, 12},
      {"faces and edges off: vertices",
       {false, false, true, false, true, true, true, false},
       kSelectionVertex,
       8},
      {"bodies", {true, true, true, true, true, true, true, false}, kSelectionBody, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = catch_in(all, false, c.accept);
    std::size_t of_box = 0;
    for (const SelectionItem& i : items)
      if (i.id == box().id) {
        EXPECT_EQ(i.kind, c.kind);
        ++of_box;
      }
    EXPECT_EQ(of_box, c.count);
  }
}

TEST_F(DemoRectangle, TheBorderIsInsideAndSketchesSuppressRegions) {
  // A rectangle whose right border passes exactly through the corner vertex.
  const ScreenPoint corner = screen({-30, -20, 40});
  const AcceptFlags vertices{false, false, true, false, false, false, false, false};
  const auto got = catch_in(ScreenRect{corner[0] - 4, corner[1] - 4, corner[0], corner[1]}, false, vertices);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].index, box_vertex({-30, -20, 40}));

  ProfileRegionEntry region;
  region.loops = {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}};
  region.area = 25;
  region.step = 30;
  region.origin = {0, -150, 0};
  region.u = {1, 0, 0};
  region.v = {0, 1, 0};
  cache.regions = {region};
  cache.sketch_curves = std::make_shared<const std::vector<SketchCurves>>(
      std::vector<SketchCurves>{SketchCurves{30, {{Vec3f{0, -150, 0}, Vec3f{5, -150, 0}}}}});
  const ScreenRect over = around({{0, -150, 0}, {5, -150, 0}, {5, -145, 0}, {0, -145, 0}}, 2.0f);
  const AcceptFlags regions = only(6);
  AcceptFlags both = regions;
  both[4] = true;
  EXPECT_EQ(catch_in(over, false, regions), (std::vector<SelectionItem>{{kSelectionRegion, 0, 0, 30, 0}}));
  EXPECT_EQ(catch_in(over, false, both), (std::vector<SelectionItem>{{kSelectionSketch, 0, 0, 30, 0}}));
}

// Ray casts: hierarchy against the scan ----------------------------------------------------------

void expect_same_hits(std::span<const BodyView* const> bodies, std::span<const BodyPickIndex* const> index,
                      const std::vector<Ray>& rays, const SectionView& section) {
  int hits = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    const auto linear = ray_cast_bodies(bodies, {}, rays[i], &section);
    const auto fast = ray_cast_bodies(bodies, index, rays[i], &section);
    ASSERT_EQ(linear, fast) << "ray " << i;
    hits += linear.has_value();
  }
  // The rays are aimed so that most of them hit something.
  EXPECT_GT(hits, static_cast<int>(rays.size() / 3));
}

TEST_F(DemoPick, HierarchiesAnswerWhatTheScanAnswersOnTheDemoDocument) {
  const auto list = std::make_shared<const std::vector<BodyView>>(bodies);
  const auto view_cache = std::make_shared<const DocViewCache>(cache);
  std::vector<const BodyView*> all;
  for (const BodyView& b : *list)
    all.push_back(&b);
  const auto idx = pick_index_for(index_cache, list, view_cache, all);
  ASSERT_EQ(idx.size(), bodies.size());
  ASSERT_TRUE(std::ranges::all_of(idx, [](const BodyPickIndex* i) { return i != nullptr; }));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sx(0, 800), sy(0, 600), grid(-4, 4);
  std::vector<Ray> rays;
  for (int i = 0; i < 3000; ++i) {
    // Half of them through whole-millimetre points, where triangles share edges and corners.
    if (i % 2 == 0) {
      rays.push_back(viewport_ray(cam, rect, sx(rng), sy(rng)));
    } else {
      const Vec3f target{std::round(grid(rng)) * 10 - 50, std::round(grid(rng)) * 5,
                         std::round(grid(rng)) * 5 + 20};
      const Vec3f eye = camera_eye(cam);
      rays.push_back(Ray{eye, vnormalize(vsub(target, eye))});
    }
  }
  expect_same_hits(all, idx, rays, section);
  section.plane = doc::SectionPlaneData{doc::SectionXz{}};
  section.offset = 0.0f;
  section.enabled = true;
  expect_same_hits(all, idx, rays, section);

  // Whole picks too: the screen boxes of the bodies' lines skip only bodies that give nothing.
  section.enabled = false;
  bodies = *list;
  visible = all;
  for (int i = 0; i < 2000; ++i) {
    const ScreenPoint at{sx(rng), sy(rng)};
    index.clear();
    const PickHit linear = pick(at);
    index = idx;
    ASSERT_EQ(pick(at), linear) << at[0] << " " << at[1];
  }
}

TEST(PickIndex, HierarchiesAnswerWhatTheScanAnswersOnAMillionTriangleSheet) {
  // 708 × 707 squares of 1 mm, gently waved, split into two triangles each.
  constexpr int nx = 708, ny = 707;
  BodyView sheet;
  sheet.id = 9;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i)
      sheet.positions.push_back(
          {static_cast<float>(i), static_cast<float>(j),
           std::sin(static_cast<float>(i) * 0.05f) * std::cos(static_cast<float>(j) * 0.03f)});
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const auto k = static_cast<std::uint32_t>(j * (nx + 1) + i);
      sheet.triangles.insert(sheet.triangles.end(), {k, k + 1, k + nx + 2, k, k + nx + 2, k + nx + 1});
      sheet.face_ids.insert(sheet.face_ids.end(), {static_cast<std::uint32_t>(i / 100), 7u});
    }
  ASSERT_GE(sheet.triangles.size() / 3, 1000000u);
  const BodyPickIndex index(sheet, nullptr);
  const BodyView* bodies[] = {&sheet};
  const BodyPickIndex* indexes[] = {&index};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-20, 730), tilt(-0.4f, 0.4f);
  std::vector<Ray> rays;
  for (int i = 0; i < 120; ++i) {
    // From above at a tilt, every third one through a grid corner; some from below.
    Vec3f target{u(rng), u(rng), 0};
    if (i % 3 == 0)
      target = {std::round(target[0]), std::round(target[1]), 0};
    const Vec3f dir = vnormalize({tilt(rng), tilt(rng), i % 7 == 0 ? 1.0f : -1.0f});
    rays.push_back(Ray{vsub(target, vscale(dir, 50)), dir});
  }
  SectionView none;
  expect_same_hits(bodies, indexes, rays, none);
}

// Navigation's ray (the point a wheel step zooms about, an orbit's pivot) goes through the
// indexes once they are there, scans a list the frame can scan meanwhile, and finds nothing on a
// larger one until its indexes are ready; it never builds them itself.
TEST(PickIndex, NavigationRaysUseTheIndexesOnceTheyAreReady) {
  auto sheet = std::make_shared<std::vector<BodyView>>(1);
  BodyView& b = sheet->front();
  b.id = 9;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 10; ++i)
      b.positions.push_back({static_cast<float>(i), static_cast<float>(j), 0.0f});
  for (std::uint32_t j = 0; j < 3; ++j)
    for (std::uint32_t i = 0; i < 10; ++i) {
      const std::uint32_t k = j * 11 + i;
      b.triangles.insert(b.triangles.end(), {k, k + 1, k + 12, k, k + 12, k + 11});
    }
  const std::shared_ptr<const std::vector<BodyView>> list = sheet;
  const Ray down{{2.5f, 1.5f, 10.0f}, {0.0f, 0.0f, -1.0f}};
  const SectionView none;
  struct Case {
    const char* what;
    std::size_t inline_triangles;
    bool indexed;
    bool hit;
  };
  const Case cases[] = {
      {"a list the frame scans, not indexed yet", 20, false, true},
      {"a larger list, not indexed yet", 10, false, false},
      {"a larger list once indexed", 10, true, true},
      {"the ray beside the sheet", 10, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickIndexCache cache;
    cache.inline_triangles = c.inline_triangles;
    if (c.indexed) {
      const BodyView* visible[] = {&list->front()};
      ASSERT_EQ(pick_index_for(cache, list, nullptr, visible).size(), 1u);
    }
    const Ray ray = c.hit || !c.indexed ? down : Ray{{20.0f, 1.5f, 10.0f}, {0.0f, 0.0f, -1.0f}};
    const auto t = ray_cast_bodies(cache, list, {}, ray, none);
    EXPECT_EQ(t.has_value(), c.hit);
    if (t) {
      EXPECT_FLOAT_EQ(*t, 10.0f);
    }
    EXPECT_FALSE(pick_index_building(cache));
    EXPECT_EQ(cache.index.size(), c.indexed ? 1u : 0u);
  }
}

// Packed boxes: what a node's six bytes unpack to holds the node's box, lies inside its parent
// and is at most one code (a 255th of the parent's extent) wider on each side.
TEST(PickIndex, PackedBoxesHoldTheirBoxesWithinOneCode) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Box3 parent;
    Box3 box;
  };
  const Case cases[] = {
      {"inside", {{0, 0, 0}, {10, 10, 10}}, {{2.5f, 0.1f, 9.9f}, {7.3f, 0.2f, 10.0f}}},
      {"the parent itself", {{-3, -2, -1}, {1, 2, 3}}, {{-3, -2, -1}, {1, 2, 3}}},
      {"a point on the low corner", {{-3, -2, -1}, {1, 2, 3}}, {{-3, -2, -1}, {-3, -2, -1}}},
      {"a point on the high corner", {{-3, -2, -1}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}},
      {"on code boundaries", {{0, 0, 0}, {255, 255, 255}}, {{1, 2, 254}, {3, 254, 255}}},
      {"far from the origin",
       {{1e5f, -2e5f, 3e4f}, {1e5f + 1, -2e5f + 1, 3e4f + 1}},
       {{1e5f + 0.25f, -2e5f + 0.5f, 3e4f}, {1e5f + 0.5f, -2e5f + 0.75f, 3e4f + 0.125f}}},
      {"a tiny parent", {{0, 0, 0}, {1e-6f, 1e-6f, 1e-6f}}, {{1e-7f, 0, 5e-7f}, {2e-7f, 1e-6f, 5e-7f}}},
      {"a parent flat along one axis", {{0, 0, 5}, {4, 4, 5}}, {{1, 1, 5}, {2, 3, 5}}},
  };
  const auto check = [](const Box3& parent, const Box3& box) {
    const Box3 got = BodyPickIndex::unpack(parent, BodyPickIndex::pack(parent, box));
    for (int k = 0; k < 3; ++k) {
      const float code = (parent.max[k] - parent.min[k]) / 255.0f;
      const float slack = 1e-6f * std::max(std::abs(parent.min[k]), std::abs(parent.max[k]));
      EXPECT_LE(got.min[k], box.min[k]) << "axis " << k;
      EXPECT_GE(got.max[k], box.max[k]) << "axis " << k;
      EXPECT_GE(got.min[k], parent.min[k]) << "axis " << k;
      EXPECT_LE(got.max[k], parent.max[k]) << "axis " << k;
      EXPECT_LE(box.min[k] - got.min[k], code + slack) << "axis " << k;
      EXPECT_LE(got.max[k] - box.max[k], code + slack) << "axis " << k;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    check(c.parent, c.box);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> at(-1e4f, 1e4f), size(0.0f, 1e3f), share(0.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) {
    Box3 parent, box;
    for (int k = 0; k < 3; ++k) {
      parent.min[k] = at(rng);
      parent.max[k] = parent.min[k] + size(rng);
      const float a = parent.min[k] + share(rng) * (parent.max[k] - parent.min[k]);
      const float b = parent.min[k] + share(rng) * (parent.max[k] - parent.min[k]);
      box.min[k] = std::clamp(std::min(a, b), parent.min[k], parent.max[k]);
      box.max[k] = std::clamp(std::max(a, b), parent.min[k], parent.max[k]);
    }
    SCOPED_TRACE(i);
    check(parent, box);
  }

  // Bounds that are not numbers, and parents without a finite extent, keep the parent's bounds.
  const Box3 parent{{0, 0, 0}, {10, 10, 10}};
  const Box3 unknown =
      BodyPickIndex::unpack(parent, BodyPickIndex::pack(parent, Box3{{nan, 2, 3}, {4, nan, 6}}));
  EXPECT_EQ(unknown.min[0], 0.0f);
  EXPECT_EQ(unknown.max[1], 10.0f);
  const Box3 endless{{-inf, 0, 0}, {inf, 1, 1}};
  const Box3 inside =
      BodyPickIndex::unpack(endless, BodyPickIndex::pack(endless, Box3{{1, 0, 0}, {2, 1, 1}}));
  EXPECT_EQ(inside.min[0], -inf);
  EXPECT_EQ(inside.max[0], inf);
}

// A box of `half` about `centre` whose six sides are each cut into n × n squares of two
// triangles, the side's number as their face.
BodyView gridded_box(const Vec3f& centre, float half, int n, int sides = 6) {
  BodyView b;
  b.id = 5;
  std::vector<Vec3f> positions;
  std::vector<std::uint32_t> triangles, faces;
  for (int side = 6 - sides; side < 6; ++side) {
    const int axis = side / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
    const auto base = static_cast<std::uint32_t>(positions.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        Vec3f p{};
        p[static_cast<std::size_t>(axis)] = side % 2 == 1 ? 1.0f : -1.0f;
        p[static_cast<std::size_t>(u)] = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
        p[static_cast<std::size_t>(v)] = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(n);
        positions.push_back({centre[0] + half * p[0], centre[1] + half * p[1], centre[2] + half * p[2]});
      }
    const auto row = static_cast<std::uint32_t>(n + 1);
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(n); ++j)
      for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
        const std::uint32_t k = base + j * row + i;
        triangles.insert(triangles.end(), {k, k + 1, k + row + 1, k, k + row + 1, k + row});
        faces.insert(faces.end(), 2, static_cast<std::uint32_t>(side));
      }
  }
  b.positions = std::move(positions);
  b.triangles = std::move(triangles);
  b.face_ids = std::move(faces);
  return b;
}

// Rays that graze, run along edges, pass through corners or start inside: the hierarchy answers
// exactly what the scan answers, on bodies whose boxes pack coarsely (far from the origin, tiny,
// flat, every triangle the same), and where the answer is plain it is the right one.
TEST(PickIndex, AwkwardRaysFindWhatTheScanFinds) {
  const float unsure = std::numeric_limits<float>::quiet_NaN(); // only as the scan says
  const float miss = -1.0f;
  struct Ray01 {
    const char* what;
    Vec3f origin; // in the box's own units: its sides at ±1
    Vec3f direction;
    float t; // in the box's own units
  };
  const float slant = std::sqrt(1.0f + 0.25f + 0.0625f);
  const Ray01 rays[] = {
      {"onto a square of the top", {0.04f, 0.09f, 3}, {0, 0, -1}, 2.0f},
      {"onto the bottom from below", {0.04f, 0.09f, -3}, {0, 0, 1}, 2.0f},
      {"through a corner where six triangles meet", {0.25f, 0.5f, 3}, {0, 0, -1}, unsure},
      {"along a grid line, over the squares' edges", {0.25f, 0.09f, 3}, {0, 0, -1}, unsure},
      {"at a corner of the box, slanting", {2, 2, 2}, {-1, -1, -1}, unsure},
      {"in the top's plane onto a side", {-3, 0.09f, 1}, {1, 0, 0}, unsure},
      {"along an edge of the box", {-3, 1, 1}, {1, 0, 0}, unsure},
      {"in a side's plane, down onto the top's border", {1, 0.09f, 3}, {0, 0, -1}, unsure},
      {"in the top's plane beside the box", {-3, 1.5f, 1}, {1, 0, 0}, miss},
      {"from inside, up", {0.1f, 0.2f, 0.3f}, {0, 0, 1}, 0.7f},
      {"from inside, slanting to a side", {0.1f, 0.2f, 0.3f}, {1, 0.5f, 0.25f}, 0.9f * slant},
      {"from a point of the top, outward", {0.04f, 0.09f, 1}, {0, 0, 1}, unsure},
      {"from a point of the top, inward", {0.04f, 0.09f, 1}, {0, 0, -1}, unsure},
      {"beside the box, parallel to a side", {1.5f, 0, 3}, {0, 0, -1}, miss},
      {"just beside a side", {1.0001f, 0, 3}, {0, 0, -1}, unsure},
      {"away from the box", {0, 0, 3}, {0, 0, 1}, miss},
      {"from far off, slanting", {30, -20, 25}, {-29.9f, 19.95f, -24.8f}, unsure},
  };
  BodyView same;
  same.id = 6;
  same.positions = {{-10, -10, 10}, {10, -10, 10}, {-10, 10, 10}};
  for (std::uint32_t i = 0; i < 100; ++i) {
    same.triangles.insert(same.triangles.end(), {0, 1, 2});
    same.face_ids.push_back(i);
  }
  struct Body {
    const char* what;
    BodyView body;
    Vec3f centre;
    float half;
    bool box; // a whole box, so the plain answers hold
  };
  const Body bodies[] = {
      {"a box of 20 mm about the origin", gridded_box({0, 0, 0}, 10, 16), {0, 0, 0}, 10, true},
      {"a box of 1 mm far from the origin",
       gridded_box({1e5f, -2e5f, 3e4f}, 0.5f, 16),
       {1e5f, -2e5f, 3e4f},
       0.5f,
       true},
      {"a box of 2 µm", gridded_box({0, 0, 0}, 1e-3f, 16), {0, 0, 0}, 1e-3f, true},
      {"a flat sheet", gridded_box({0, 0, 0}, 10, 40, 1), {0, 0, 0}, 10, false},
      {"the same triangle a hundred times", same, {0, 0, 0}, 10, false},
  };
  const SectionView none;
  for (const Body& b : bodies) {
    SCOPED_TRACE(b.what);
    const BodyPickIndex index(b.body, nullptr);
    const BodyView* list[] = {&b.body};
    const BodyPickIndex* indexes[] = {&index};
    for (const Ray01& r : rays) {
      SCOPED_TRACE(r.what);
      const Ray ray{vadd(b.centre, vscale(r.origin, b.half)), vnormalize(r.direction)};
      const auto scan = ray_cast_bodies(list, {}, ray, &none);
      ASSERT_EQ(ray_cast_bodies(list, indexes, ray, &none), scan);
      if (b.box && !std::isnan(r.t)) {
        ASSERT_EQ(scan.has_value(), r.t >= 0.0f);
        const float size =
            std::max({std::abs(b.centre[0]), std::abs(b.centre[1]), std::abs(b.centre[2])}) + b.half;
        if (scan) {
          EXPECT_NEAR(scan->t, r.t * b.half, 1e-4f * b.half + 4e-7f * size);
        }
      }
      if (scan && b.body.positions.size() == 3) {
        EXPECT_EQ(scan->triangle, 0u); // the first of equal hits
      }
    }
  }
}

// The corners of n triangles drawn at random from the box [0, extent] (a stretched box makes
// slivers), and the body of triangles of three corners each that they make.
std::vector<Vec3f> random_corners(std::uint32_t n, const Vec3f& extent, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Vec3f> corners(3 * std::size_t{n});
  for (Vec3f& p : corners)
    p = {unit(rng) * extent[0], unit(rng) * extent[1], unit(rng) * extent[2]};
  return corners;
}
BodyView corner_soup(std::vector<Vec3f> corners) {
  BodyView b;
  b.id = 8;
  std::vector<std::uint32_t> triangles(corners.size());
  for (std::size_t k = 0; k < triangles.size(); ++k)
    triangles[k] = static_cast<std::uint32_t>(k);
  b.positions = std::move(corners);
  b.triangles = std::move(triangles);
  return b;
}

// Built on several threads, an index holds the very bytes the one-thread build gives: the root's
// box, every packed box and the triangle order, on sizes about a leaf and a scratch subtree, on
// ties, slivers, signed zeros and corners that are not numbers.
TEST(PickIndex, IndexesBuiltOnSeveralThreadsAreTheOneThreadIndexes) {
  struct Case {
    const char* what;
    BodyView body;
  };
  std::vector<Case> cases;
  cases.push_back({"one triangle", corner_soup(random_corners(1, {1, 1, 1}, 1))});
  cases.push_back({"one leaf", corner_soup(random_corners(12, {1, 1, 1}, 2))});
  cases.push_back({"one leaf and a triangle", corner_soup(random_corners(13, {1, 1, 1}, 3))});
  cases.push_back({"a subtree sorted in scratch", corner_soup(random_corners(1u << 16, {1, 1, 1}, 4))});
  cases.push_back({"one more than that", corner_soup(random_corners((1u << 16) + 1, {1, 1, 1}, 5))});
  cases.push_back(
      {"two such subtrees and a triangle", corner_soup(random_corners((2u << 16) + 1, {5, 3, 1}, 6))});
  cases.push_back({"a gridded box: many equal centres", gridded_box({1, 2, 3}, 10, 150)});
  cases.push_back({"slivers along a line", corner_soup(random_corners(150'000, {1000, 1e-3f, 1e-3f}, 7))});
  BodyView same;
  same.positions = std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<std::uint32_t> again(3 * 140'000);
  for (std::size_t k = 0; k < again.size(); ++k)
    again[k] = static_cast<std::uint32_t>(k % 3);
  same.triangles = std::move(again);
  cases.push_back({"the same triangle over and over", std::move(same)});
  std::vector<Vec3f> zeros = random_corners(140'000, {1, 1, 0}, 8);
  for (std::size_t k = 0; k < zeros.size(); k += 2)
    zeros[k][2] = -0.0f;
  cases.push_back({"a flat sheet at zeros of both signs", corner_soup(std::move(zeros))});
  std::vector<Vec3f> unknown = random_corners(140'000, {1, 1, 1}, 9);
  unknown[0][1] = std::numeric_limits<float>::quiet_NaN();
  unknown[3 * 70'000][0] = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"corners that are not numbers", corner_soup(std::move(unknown))});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BodyPickIndex one(c.body, nullptr, {}, 1);
    const std::uint32_t n = static_cast<std::uint32_t>(c.body.triangles.size() / 3);
    for (const std::size_t threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      const BodyPickIndex many(c.body, nullptr, {}, threads);
      ASSERT_EQ(many.empty(), one.empty());
      EXPECT_EQ(std::memcmp(&many.root_box(), &one.root_box(), sizeof(Box3)), 0);
      ASSERT_TRUE(std::ranges::equal(many.boxes(), one.boxes()));
      std::uint32_t differ = 0;
      for (std::uint32_t k = 0; k < n; ++k)
        differ += many.triangle_at(k) != one.triangle_at(k);
      EXPECT_EQ(differ, 0u);
    }
  }
}

} // namespace
} // namespace kovra::app
