// The mass-properties cache against the volumes and centres of real solids: computed once per body
// result, again after a recompute made the body anew, never from a freed object whose address a
// new one reuses, and never from a solid that another thread owns.

#include <new>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/mass_cache.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::app {
namespace {

struct Design {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit Design(bool demo = false) : app(test::make_app(driver, demo)) { test::start(driver, *app); }
  doc::Document& doc() { return *app->real_document(); }
};

void expect_props(const std::optional<MassProps>& p, double volume, std::array<double, 3> centre) {
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->volume, volume, volume * 1e-6);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(p->centre[i], centre[i], 1e-3) << "axis " << i;
}

TEST(MassCache, AskingTwiceComputesOnceAndARebuiltBodyAgain) {
  Design d;
  const doc::StepId box = test::add_step_and_wait(*d.app, "Kvádr", test::box_step(60, 20, 10));
  expect_props(body_mass_properties_cached(*d.app, box, 0), 12000.0, {30, 10, 5});
  expect_props(body_mass_properties_cached(*d.app, box, 0), 12000.0, {30, 10, 5});
  EXPECT_EQ(d.app->mass_cache.computations, 1u);

  ASSERT_TRUE(doc::doc_replace_step_no_undo(d.doc(), box, test::box_step(60, 20, 20)));
  test::wait_and_refresh(*d.app);
  expect_props(body_mass_properties_cached(*d.app, box, 0), 24000.0, {30, 10, 10});
  EXPECT_EQ(d.app->mass_cache.computations, 2u);
}

TEST(MassCache, UnknownBodiesAndTheDemoDocumentAnswerNothing) {
  Design d;
  EXPECT_FALSE(body_mass_properties_cached(*d.app, 99, 0));
  Design demo(true);
  ASSERT_EQ(demo.app->real_document(), nullptr);
  EXPECT_FALSE(body_mass_properties_cached(*demo.app, 1, 0));
  EXPECT_TRUE(demo.app->mass_cache.entries.empty());
}

TEST(MassCache, ANewObjectAtAFreedObjectsAddressStillMisses) {
  // Both geometry objects live in this one buffer, so the second gets the first's address for sure.
  alignas(eval::GeomHolder) static std::byte buffer[sizeof(eval::GeomHolder)];
  const auto cube_at_buffer = [](double edge) {
    auto shape = occt::shape_make_box(edge, edge, edge);
    EXPECT_TRUE(shape);
    auto* g = new (buffer) eval::GeomHolder(eval::BodyGeom(eval::exact_solid_here(std::move(*shape))));
    return std::shared_ptr<const doc::BodyGeom>(g, [](const doc::BodyGeom* p) { p->~BodyGeom(); });
  };
  Design d;
  const doc::StepId box = test::add_step_and_wait(*d.app, "Kvádr", test::box_step(60, 20, 10));
  doc::BodyEntry& entry = d.doc().bodies.at(doc::BodyId{box, 0});
  const auto kept = entry.body.geom;

  entry.body.geom = cube_at_buffer(10);
  expect_props(body_mass_properties_cached(*d.app, box, 0), 1000.0, {5, 5, 5});
  entry.body.geom.reset(); // the only owner: the object is destroyed, its address free
  entry.body.geom = cube_at_buffer(20);
  ASSERT_EQ(static_cast<const void*>(entry.body.geom.get()), static_cast<const void*>(buffer));
  expect_props(body_mass_properties_cached(*d.app, box, 0), 8000.0, {10, 10, 10});
  EXPECT_EQ(d.app->mass_cache.computations, 2u);
  entry.body.geom = kept;
}

TEST(MassCache, ASolidOwnedByAnotherThreadAnswersNothingAndStoresNothing) {
  Design d;
  const doc::StepId box = test::add_step_and_wait(*d.app, "Kvádr", test::box_step(60, 20, 10));
  doc::BodyEntry& entry = d.doc().bodies.at(doc::BodyId{box, 0});
  const auto kept = entry.body.geom;
  auto shape = occt::shape_make_box(5, 5, 5);
  ASSERT_TRUE(shape);
  // An owner id that is not this thread's, as a solid the recompute worker holds.
  entry.body.geom = std::make_shared<const eval::GeomHolder>(
      eval::BodyGeom(eval::ExactSolid(std::move(*shape), core::next_solid_owner_id())));
  EXPECT_FALSE(body_mass_properties_cached(*d.app, box, 0));
  EXPECT_TRUE(d.app->mass_cache.entries.empty());
  EXPECT_EQ(d.app->mass_cache.computations, 0u);
  entry.body.geom = kept;
  expect_props(body_mass_properties_cached(*d.app, box, 0), 12000.0, {30, 10, 5});
}

TEST(MassCache, AnotherActiveDocumentOrANewSectionListEmptiesTheCache) {
  Design d;
  const doc::StepId box = test::add_step_and_wait(*d.app, "Kvádr", test::box_step(60, 20, 10));
  ASSERT_TRUE(body_mass_properties_cached(*d.app, box, 0));
  ASSERT_EQ(d.app->mass_cache.entries.size(), 1u);

  // The document's sections change: the view rebuilds its list and drops the entries.
  doc::SectionAnalysis s;
  s.name = "Řez 1";
  doc::doc_set_analyses(d.doc(), {doc::Analysis{s}});
  d.driver.frame(*d.app);
  EXPECT_TRUE(d.app->mass_cache.entries.empty());
  ASSERT_TRUE(body_mass_properties_cached(*d.app, box, 0));
  EXPECT_EQ(d.app->mass_cache.computations, 2u);

  // Another document becomes active: what was measured in the old one is gone at the next ask.
  d.app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  refresh_doc_caches(*d.app);
  EXPECT_FALSE(body_mass_properties_cached(*d.app, box, 0));
  EXPECT_TRUE(d.app->mass_cache.entries.empty());
}

} // namespace
} // namespace kovra::app
