// What the view draws while a step is previewed: bodies produced by the step tinted, a join's
// target shown as it was before with the extruded tool as "náhled", a cut's tool volume, and
// the consumed shapes of an STL cut and a group hatched. The document holds real kernel solids
// with their display meshes; the step results are installed as a recompute would leave them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::app {
namespace {

using doc::BodyId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

doc::CBody box_body(BodyId key, std::string name, double dx) {
  auto shape = occt::shape_make_box(dx, 10, 10);
  EXPECT_TRUE(shape);
  auto body =
      eval::new_exact_body_from_shape(kDocumentTolerance, std::move(*shape), key, std::move(name), nullptr);
  EXPECT_TRUE(body) << body.error();
  return std::move(*body);
}

std::shared_ptr<const eval::GeomHolder> tool_solid(double dx) {
  auto shape = occt::shape_make_box(dx, 5, 5);
  EXPECT_TRUE(shape);
  return std::make_shared<const eval::GeomHolder>(eval::exact_solid_here(std::move(*shape)));
}

float max_x(const BodyView& v) {
  float m = -1e9f;
  for (const Vec3f& p : v.positions)
    m = std::max(m, p[0]);
  return m;
}

class Preview : public ::testing::Test {
protected:
  std::unique_ptr<doc::Document> doc = doc_new_empty();
  doc::RecomputeOutput out;

  void step(doc::StepId id, doc::StepKind kind) {
    doc->recipe.steps.push_back(
        doc::Step{id, "Krok" + std::to_string(id), false, std::move(kind), std::nullopt});
    doc->recipe.marker = doc->recipe.steps.size();
    doc->recipe.next_id = id + 1;
  }
  // The body as the last evaluation left it, and the step that last made or changed it.
  void body(doc::CBody b, doc::StepId by) { out.bodies[b.key] = doc::BodyEntry{std::move(b), by, 0}; }
  void result(doc::StepId id, std::shared_ptr<const doc::ExtraResult> extra) {
    auto c = std::make_shared<doc::COut>();
    c->extra = std::move(extra);
    out.step_outputs[id] = c;
    out.step_status[id] = doc::StepStatus::done();
  }
  // The displayed list the App builds from the document, and the lists while `id` is previewed.
  PreviewBodies preview(doc::StepId id) {
    doc::doc_install_results(*doc, std::move(out));
    bodies.clear();
    for (const auto& [key, entry] : doc->bodies)
      bodies.push_back(body_view_of(entry.body, true));
    return preview_view_bodies(*doc, id, bodies);
  }
  std::vector<BodyView> bodies;
};

doc::Extrude extrude(doc::Operation op) {
  doc::Extrude e;
  e.operation = op;
  return e;
}

TEST_F(Preview, NewBodyIsTintedAndNothingIsAppended) {
  step(1, extrude(doc::Operation::new_body));
  step(2, extrude(doc::Operation::new_body));
  body(box_body({1, 0}, "Těleso1", 10), 1);
  body(box_body({2, 0}, "Těleso2", 20), 2);
  auto info = std::make_shared<eval::ToolBodyInfo>();
  info->tool = tool_solid(20);
  info->operation = 0;
  result(2, info);
  const PreviewBodies p = preview(2);
  EXPECT_EQ(p.bodies, bodies); // a deep copy, unchanged
  EXPECT_THAT(p.tinted, ElementsAre(1));
  EXPECT_THAT(p.hole_marked, IsEmpty());
}

TEST_F(Preview, JoinShowsTheTargetBeforeTheJoinAndTintsOnlyTheTool) {
  step(1, extrude(doc::Operation::new_body));
  step(2, extrude(doc::Operation::join));
  const doc::CBody before = box_body({1, 0}, "Těleso1", 10);
  body(box_body({1, 0}, "Těleso1", 30), 2); // joined: now 30 long
  auto info = std::make_shared<eval::ToolBodyInfo>();
  info->before = {before};
  info->tool = tool_solid(30);
  info->operation = 1;
  result(2, info);
  const PreviewBodies p = preview(2);
  ASSERT_EQ(p.bodies.size(), 2u);
  EXPECT_FLOAT_EQ(max_x(bodies[0]), 30.0f);
  EXPECT_FLOAT_EQ(max_x(p.bodies[0]), 10.0f); // as it was before the join
  EXPECT_EQ(p.bodies[0].id, bodies[0].id);
  EXPECT_EQ(p.bodies[1].name, "náhled");
  EXPECT_EQ(p.bodies[1].id, ~std::uint64_t{0});
  EXPECT_EQ(p.bodies[1].mesh, 0);
  EXPECT_FLOAT_EQ(max_x(p.bodies[1]), 30.0f);
  EXPECT_FALSE(p.bodies[1].triangles.empty());
  EXPECT_FALSE(p.bodies[1].edges.empty());
  EXPECT_THAT(p.tinted, ElementsAre(1));
  EXPECT_THAT(p.hole_marked, IsEmpty());
}

TEST_F(Preview, CutShowsTheCutTargetAndTheRemovedVolume) {
  step(1, extrude(doc::Operation::new_body));
  step(2, extrude(doc::Operation::cut));
  body(box_body({1, 0}, "Těleso1", 8), 2); // already cut
  auto info = std::make_shared<eval::ToolBodyInfo>();
  info->before = {box_body({1, 0}, "Těleso1", 10)};
  info->tool = tool_solid(2);
  info->operation = 2;
  result(2, info);
  const PreviewBodies p = preview(2);
  ASSERT_EQ(p.bodies.size(), 2u);
  EXPECT_EQ(p.bodies[0], bodies[0]); // drawn as the document computed it
  EXPECT_EQ(p.bodies[1].name, "náhled");
  EXPECT_THAT(p.tinted, ElementsAre(1));
}

TEST_F(Preview, StlCutAndGroupHatchTheirConsumedShapes) {
  struct Case {
    const char* what;
    doc::StepKind kind;
  };
  doc::StlCut cut;
  cut.body = {1, 0};
  cut.tool = {2, 0};
  doc::Group group;
  group.solids = {{1, 0}, {2, 0}};
  for (const Case& c : {Case{"stl cut", cut}, Case{"group", group}}) {
    doc = doc_new_empty();
    out = {};
    step(1, extrude(doc::Operation::new_body));
    step(2, extrude(doc::Operation::new_body));
    step(3, c.kind);
    body(box_body({1, 0}, "Těleso1", 10), 3); // the body cut, or the first solid of the group
    body(box_body({3, 0}, "Těleso3", 4), 3);  // the part cut off, or another produced body
    auto shapes = std::make_shared<eval::ExtraBodies>();
    shapes->bodies = {box_body({2, 0}, "Kvádr", 6)};
    result(3, shapes);
    const PreviewBodies p = preview(3);
    ASSERT_EQ(p.bodies.size(), 3u) << c.what;
    EXPECT_THAT(p.tinted, ElementsAre(1)) << c.what;
    EXPECT_THAT(p.hole_marked, ElementsAre(2)) << c.what;
    EXPECT_EQ(p.bodies[2].name, "Kvádr (tvar)");
    EXPECT_EQ(p.bodies[2].id, ~std::uint64_t{0} - 1023);
    EXPECT_FLOAT_EQ(max_x(p.bodies[2]), 6.0f);
  }
}

TEST_F(Preview, MissingDataLeavesTheBodiesWithTheProducedOnesTinted) {
  step(1, extrude(doc::Operation::join));
  body(box_body({1, 0}, "Těleso1", 10), 1);
  const PreviewBodies no_result = preview(1);
  EXPECT_EQ(no_result.bodies, bodies);
  EXPECT_THAT(no_result.tinted, ElementsAre(0));
  // A step that is not in the recipe produces nothing.
  const PreviewBodies unknown = preview_view_bodies(*doc, 99, bodies);
  EXPECT_THAT(unknown.tinted, IsEmpty());
  EXPECT_EQ(unknown.bodies, bodies);
}

doc::Primitive box_step(const char* l, const char* w, const char* h, doc::Operation op,
                        std::vector<BodyId> targets = {}) {
  doc::Primitive p;
  p.shape = doc::PrimBox{l, w, h};
  p.plane = doc::OriginPlane::xy;
  p.offset = {"0", "0", "0"};
  p.operation = op;
  p.targets = std::move(targets);
  return p;
}

std::array<float, 6> bounds(const BodyView& v) {
  std::array<float, 6> b{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
  for (const Vec3f& p : v.positions)
    for (int a = 0; a < 3; ++a) {
      b[a] = std::min(b[a], p[a]);
      b[a + 3] = std::max(b[a + 3], p[a]);
    }
  return b;
}

void expect_bounds(const BodyView& v, std::array<float, 6> want) {
  const auto got = bounds(v);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4) << v.name << " bound " << i;
}

// A join previewed on a real design: the engine's result carries the target as it was and the
// tool solid, and the view shows exactly that.
TEST(PreviewOnTheEngine, JoinedBoxShowsTheTargetBeforeAndTheToolAsPreview) {
  auto doc = doc_new_empty();
  const doc::StepId base =
      doc::doc_insert_new_step(*doc, "Kvádr", box_step("10", "10", "10", doc::Operation::new_body));
  ASSERT_EQ(doc::doc_step_status(*doc, base).kind, doc::StepStatus::Kind::Done)
      << doc::doc_step_status(*doc, base).text;
  const doc::PreviewShown shown = doc::doc_set_preview(
      *doc, doc::PreviewNew{box_step("30", "4", "4", doc::Operation::join, {{base, 0}}), "Kvádr"});
  ASSERT_TRUE(shown.shown);
  ASSERT_EQ(doc::doc_step_status(*doc, shown.id).kind, doc::StepStatus::Kind::Done)
      << doc::doc_step_status(*doc, shown.id).text;
  std::vector<BodyView> bodies;
  for (const auto& [key, entry] : doc->bodies)
    bodies.push_back(body_view_of(entry.body, true));
  ASSERT_EQ(bodies.size(), 1u);
  expect_bounds(bodies[0], {0, 0, 0, 30, 10, 10}); // the document's joined body

  const PreviewBodies p = preview_view_bodies(*doc, shown.id, bodies);
  ASSERT_EQ(p.bodies.size(), 2u);
  expect_bounds(p.bodies[0], {0, 0, 0, 10, 10, 10}); // as it was before the join
  EXPECT_EQ(p.bodies[1].name, "náhled");
  expect_bounds(p.bodies[1], {0, 0, 0, 30, 4, 4});
  EXPECT_THAT(p.tinted, ElementsAre(1));
  EXPECT_THAT(p.hole_marked, IsEmpty());
}

TEST(NewDocument, EvaluatesOnTheEngine) {
  auto doc = doc_new_empty();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->recipe.steps.empty());
  EXPECT_EQ(doc->evaluator->cache_version(), eval::kEvaluatorCacheVersion);
  const auto* engine = dynamic_cast<const eval::EngineEvaluator*>(doc->evaluator.get());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->tolerance(), 0.05);
  EXPECT_FALSE(engine->owner());
}

} // namespace
} // namespace kovra::app
