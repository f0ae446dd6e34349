// A solid transformed for every placement of a pattern or mirror: each copy where its placement
// puts it, the cancel flag between copies, an operation's error text.

#include "kovra-eval/src/lib/placement.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using test::kDeleteKind;
using test::kind_at;
using test::StepUnderTest;

// Applies transform_solid_per_placement to one box and measures the resulting solids. The first
// test compares volume and tight bounding box with figures worked out by hand, one per placement
// in order. The second drives the same call into its two failures, a bad placement and a set
// cancel flag, and reads the error text.
ExactSolid box_10x20x5() {
  auto box = occt::shape_make_box(10, 20, 5);
  EXPECT_TRUE(box);
  return exact_solid_here(std::move(*box));
}

TEST(Placement, EachCopyLandsWhereItsPlacementPutsIt) {
  const StepUnderTest s(kind_at(kDeleteKind));
  const ExactSolid box = box_10x20x5();
  // A matrix lists the images of x, y and z, then the shift, so the quarter turn takes (x, y) to
  // (-y, x). The mirror plane at x = -5 takes x to -10 - x, so 0..10 becomes -20..-10.
  const std::vector<InstancePlacement> placements{
      TransformPlacement{}, // instance 0 stays
      TransformPlacement{{1, 0, 0, 0, 1, 0, 0, 0, 1, 30, 0, 0}},
      TransformPlacement{{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}}, // a quarter turn about z
      MirrorPlacement{{-5, 0, 0}, {1, 0, 0}},
  };
  const auto shapes = transform_solid_per_placement(s.ctx(), box, placements);
  ASSERT_TRUE(shapes) << shapes.error();
  ASSERT_EQ(shapes->size(), 4u);
  const std::vector<std::vector<double>> boxes{
      {0, 0, 0, 10, 20, 5}, {30, 0, 0, 40, 20, 5}, {-20, 0, 0, 0, 10, 5}, {-20, 0, 0, -10, 20, 5}};
  for (std::size_t i = 0; i < shapes->size(); ++i) {
    EXPECT_NEAR(occt::shape_volume((*shapes)[i]), 1000, 1e-6) << i;
    const auto bb = occt::shape_bounding_box_tight((*shapes)[i]);
    ASSERT_EQ(bb.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(bb[k], boxes[i][k], 1e-6) << i << " " << k;
  }
}

TEST(Placement, CancelAndOperationErrorsEndTheWork) {
  StepUnderTest s(kind_at(kDeleteKind));
  const ExactSolid box = box_10x20x5();
  // The first placement is valid, yet the zero mirror normal of the second fails the whole call.
  const auto bad = transform_solid_per_placement(
      s.ctx(), box, {TransformPlacement{}, MirrorPlacement{{0, 0, 0}, {0, 0, 0}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("špatné zadání: ")) << bad.error();

  s.progress = std::make_shared<doc::RecomputeProgress>();
  s.progress->cancel = 1;
  const auto cancelled = transform_solid_per_placement(s.ctx(), box, {TransformPlacement{}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Přepočet zrušen");
  EXPECT_TRUE(transform_solid_per_placement(s.ctx(), box, {}).has_value()); // nothing to do, nothing tested
}

} // namespace
} // namespace kovra::eval
