// The document view caches on real documents: what a refresh lists and shares, what it prunes
// from the selection, the visible sketches' curves, the snap points and the fit request.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using test::make_app;

// A 10 × 20 sketch and its 10 mm extrusion, added as a tool commits them.
struct Plate {
  std::uint64_t sketch = 0, extrusion = 0;
};
Plate add_plate(App& app) {
  Plate p;
  p.sketch = doc_add_step(app, "Náčrt", test::rect_sketch(10, 20)).value_or(0);
  p.extrusion = doc_add_step(app, "Vysunutí", test::extrude_of(p.sketch, "10 mm")).value_or(0);
  return p;
}

TEST(DocCaches, ARefreshOverUnchangedResultsSharesEveryList) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  add_plate(*app);
  const DocCaches before = app->caches;
  app->caches.scene_dirty = false;
  refresh_doc_caches(*app);
  EXPECT_EQ(app->caches.bodies, before.bodies);
  EXPECT_EQ(app->caches.pick_bodies, before.bodies);
  EXPECT_EQ(app->caches.view_cache, before.view_cache);
  EXPECT_EQ(app->caches.sketch_curves, before.sketch_curves);
  EXPECT_TRUE(app->caches.scene_dirty);
  // A body hidden in the document is a changed result: a new list.
  doc::doc_set_body_visible(*app->real_document(), unpack_body_id(before.bodies->front().id), false);
  refresh_doc_caches(*app);
  EXPECT_NE(app->caches.bodies, before.bodies);
  EXPECT_EQ(app->caches.bodies->front().visible, 0);
  // The new list's record views the same display mesh as the old one: no mesh was copied.
  const BodyView& now = app->caches.bodies->front();
  const BodyView& then = before.bodies->front();
  ASSERT_FALSE(now.triangles.empty());
  EXPECT_TRUE(now.positions.shares(then.positions));
  EXPECT_TRUE(now.normals.shares(then.normals));
  EXPECT_TRUE(now.triangles.shares(then.triangles));
  EXPECT_TRUE(now.face_ids.shares(then.face_ids));
  EXPECT_TRUE(now.edges.shares(then.edges));
  EXPECT_TRUE(now.edge_ids.shares(then.edge_ids));
}

TEST(DocCaches, UndoPrunesTheBodysPicksAndKeepsTheOriginAxis) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  const Plate p = add_plate(*app);
  const std::uint64_t body = pack_body_id(p.extrusion, 0);
  const SelectionItem axis{kSelectionOrigin, 1, 0, 0, 0};
  app->selection = {SelectionItem{kSelectionFace, 0, 2, body, 0}, axis,
                    SelectionItem{kSelectionEdge, 0, 1, body, 0},
                    SelectionItem{kSelectionSketch, 0, 0, p.sketch, 0}};
  refresh_doc_caches(*app);
  EXPECT_EQ(app->selection.size(), 4u);
  doc_undo_redo(*app, true);
  EXPECT_THAT(app->selection,
              ::testing::ElementsAre(axis, SelectionItem{kSelectionSketch, 0, 0, p.sketch, 0}));
  doc_undo_redo(*app, true);
  EXPECT_THAT(app->selection, ::testing::ElementsAre(axis));
}

TEST(DocCaches, SelectionPruneKeepsWhatStillExists) {
  const std::unordered_set<std::uint64_t> bodies{pack_body_id(2, 0)};
  const std::unordered_set<std::uint64_t> steps{1, 2};
  struct Case {
    SelectionItem item;
    bool kept;
  };
  const Case cases[] = {
      {{kSelectionFace, 0, 3, pack_body_id(2, 0), 0}, true},
      {{kSelectionFace, 0, 3, pack_body_id(2, 1), 0}, false},
      {{kSelectionEdge, 0, 0, pack_body_id(2, 0), 0}, true},
      {{kSelectionVertex, 0, 0, pack_body_id(3, 0), 0}, false},
      {{kSelectionBody, 0, 0, pack_body_id(2, 0), 0}, true},
      {{kSelectionSketch, 0, 0, 1, 0}, true},
      {{kSelectionSketch, 0, 0, 5, 0}, false},
      {{kSelectionRegion, 0, 4, 2, 0}, true},
      {{kSelectionSketchLine, 0, 0, 9, 7}, false},
      {{kSelectionOrigin, 6, 0, 0, 0}, true},
      {{kSelectionConstruction, 0, 0, 2, 0}, false}, // no construction item names it
  };
  std::vector<SelectionItem> items;
  std::vector<SelectionItem> kept;
  for (const Case& c : cases) {
    items.push_back(c.item);
    if (c.kept)
      kept.push_back(c.item);
  }
  selection_prune(items, bodies, steps, {});
  EXPECT_EQ(items, kept);
  std::vector<SelectionItem> construction{{kSelectionConstruction, 0, 0, 2, 0}};
  selection_prune(construction, bodies, steps, {ConstructDisplayItem{2}});
  EXPECT_EQ(construction.size(), 1u);
}

TEST(DocCaches, HiddenSketchesHaveNoCurves) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  const Plate p = add_plate(*app);
  ASSERT_EQ(app->caches.sketch_curves->size(), 1u);
  const SketchCurves& curves = app->caches.sketch_curves->front();
  EXPECT_EQ(curves.step, p.sketch);
  EXPECT_EQ(curves.size(), 4u); // the rectangle's four lines
  // The curves view the points the recompute made for the sketch's result, not a copy of them.
  const doc::COutPtr result = doc::doc_step_result(*app->real_document(), p.sketch);
  const eval::CSketch* evaluated = result ? eval::step_output_sketch(*result) : nullptr;
  ASSERT_TRUE(evaluated && evaluated->display);
  EXPECT_EQ(curves.points.data(), evaluated->display->points.data());
  EXPECT_EQ(curves.points.size(), 8u);
  EXPECT_EQ(curves.curve(3).size(), 2u);
  // The rectangle's points and its four lines as elements of the sketch, on the XY plane.
  const auto& elements = *app->caches.sketch_elements;
  EXPECT_GE(std::ranges::count_if(elements, [](const SketchElement& e) { return e.a == e.b; }), 4);
  EXPECT_EQ(std::ranges::count_if(elements, [](const SketchElement& e) { return e.a != e.b; }), 4);
  for (const SketchElement& e : elements) {
    EXPECT_EQ(e.step, p.sketch);
    EXPECT_EQ(e.a[2], 0.0f);
    EXPECT_EQ(e.b[2], 0.0f);
  }
  EXPECT_EQ(app->caches.view_cache->sketch_curves, app->caches.sketch_curves);

  app->hidden_overlays.insert(p.sketch);
  refresh_doc_caches(*app);
  EXPECT_TRUE(app->caches.sketch_curves->empty());
  EXPECT_TRUE(app->caches.sketch_elements->empty());
  // A sketch past the marker is not shown either.
  app->hidden_overlays.clear();
  doc::doc_set_marker(*app->real_document(), 0);
  refresh_doc_caches(*app);
  EXPECT_TRUE(app->caches.sketch_curves->empty());
}

TEST(DocCaches, SnapPointsAreTheDistinctEndsOfTheEdges) {
  BodyView b;
  b.edges = {
      {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 10, 0}}, {{10.00005f, 10, 0}, {0, 0, 0}}, {}};
  EXPECT_EQ(snap_vertices(b), (std::vector<Vec3f>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  // Ends a little under and a little over the distance apart, across the cells the points are
  // filed by, in chains (the second is one with the first, the third with the second only, so it
  // stays), far out and at negative coordinates: the points every kept one is compared with.
  BodyView many;
  std::uint64_t h = 12345;
  const auto next = [&h] {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(h >> 40) / static_cast<float>(1u << 24);
  };
  for (const float scale : {1.0f, 1000.0f, -37.5f, 3.0e7f})
    for (int i = 0; i < 3000; ++i) {
      const Vec3f a{scale + 3e-4f * next(), 3e-4f * next(), -scale * 2e-4f * next()};
      const float step = (i % 3 == 0 ? 0.9e-4f : i % 3 == 1 ? 1.1e-4f : 0.6e-4f) * (next() < 0.5f ? -1 : 1);
      many.edges.push_back({a, Vec3f{a[0] + step, a[1], a[2] + step * 0.1f}});
    }
  std::vector<Vec3f> every;
  for (const Polyline& line : many.edges)
    for (const Vec3f& p : {line.front(), line.back()})
      if (std::ranges::none_of(every, [&](const Vec3f& q) {
            const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            return dx * dx + dy * dy + dz * dz < 1e-8f;
          }))
        every.push_back(p);
  EXPECT_EQ(snap_vertices(many), every);
  EXPECT_LT(every.size(), 2 * many.edges.size()); // some merged
  // The plate's box: 8 corners from its 12 edges.
  FakeFrameDriver driver;
  auto app = make_app(driver);
  const Plate p = add_plate(*app);
  ASSERT_EQ(app->caches.view_cache->bodies.size(), 1u);
  EXPECT_EQ(app->caches.view_cache->bodies[0].id, pack_body_id(p.extrusion, 0));
  EXPECT_EQ(app->caches.view_cache->bodies[0].vertices.size(), 8u);
  // Made on a worker, the points are the same, in the same order; a cache let go while its
  // worker runs stops it.
  const BodyView bodies[] = {b, many};
  const DocViewCache aside = doc_view_cache_new(bodies, nullptr, 0);
  ASSERT_EQ(aside.bodies.size(), 2u);
  EXPECT_EQ(aside.bodies[0].vertices.list(), snap_vertices(b));
  EXPECT_EQ(aside.bodies[1].vertices.list(), every);
  EXPECT_TRUE(aside.bodies[1].vertices.ready());
  (void)doc_view_cache_new(bodies, nullptr, 0);
}

TEST(DocCaches, ABodysSnapPointsMadeOnAWorkerAreTheOnesMadeAtOnce) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  test::start(driver, *app);
  app->caches.inline_snap_edges = 0; // every body's points on a worker
  add_plate(*app);
  const BodyView& body = app->caches.pick_bodies->front();
  const SnapPoints& points = app->caches.view_cache->bodies.at(0).vertices;
  // The frames go on while the worker makes them; the overlay is made again once they are there.
  ASSERT_TRUE(kovra::test::step_until([&] { return points.ready(); }, [&] { driver.frame(*app); }));
  driver.frame(*app);
  EXPECT_EQ(points.list(), snap_vertices(body));
  EXPECT_EQ(points.size(), 8u);
  // Idle frames rebuild nothing.
  const std::uint64_t scenes = app->scene.scene_builds, overlays = app->scene.overlay_builds;
  for (int i = 0; i < 3; ++i)
    driver.frame(*app);
  EXPECT_EQ(app->scene.scene_builds, scenes);
  EXPECT_EQ(app->scene.overlay_builds, overlays);
}

TEST(DocCaches, TheFitIsRequestedOnceWhenTheFirstBodiesAppear) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  const Plate p = add_plate(*app);
  EXPECT_TRUE(app->view.fit_request);
  app->view.fit_request = false;
  doc_add_step(*app, "Vysunutí", test::extrude_of(p.sketch, "4 mm"));
  EXPECT_EQ(app->caches.bodies->size(), 2u);
  EXPECT_FALSE(app->view.fit_request);
}

TEST(DocCaches, ARefreshDuringARecomputeChangesNothing) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true;
  test::start(driver, *app);
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app);
  ASSERT_TRUE(app->real_document()->recompute_hook);
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  const SelectionItem face{kSelectionFace, 0, 1, pack_body_id(40, 0), 0};
  app->selection = {face};
  gate->open = false;
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  app->selection = {face};
  const DocCaches before = app->caches;
  app->caches.scene_dirty = false;
  refresh_doc_caches(*app);
  EXPECT_EQ(app->caches.steps, before.steps);
  EXPECT_EQ(app->caches.steps->size(), 1u); // the second step is not listed until the result arrives
  EXPECT_FALSE(app->caches.scene_dirty);
  EXPECT_THAT(app->selection, ::testing::ElementsAre(face));
  gate->open = true;
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  EXPECT_EQ(app->caches.steps->size(), 2u);
  EXPECT_TRUE(app->selection.empty()); // the face of a body that does not exist
}

} // namespace
} // namespace kovra::app
