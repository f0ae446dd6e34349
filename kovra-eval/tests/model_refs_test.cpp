// Model references of feature steps on real solids and real evaluated sketches.

#include "kovra-eval/src/lib/model_refs.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::StepUnderTest;

constexpr doc::BodyId kBoxBody{2, 0};
constexpr doc::BodyId kMesh{3, 0};

doc::StepKind extrude_kind() {
  return doc::Extrude{};
}

TEST(ModelRefs, PlanesOfFaces) {
  const CBody box = test::box_body({0, 0, 0}, {10, 20, 30}, kBoxBody);
  const occt::ShapeRef shape = std::get<ExactSolid>(*body_geom_ref(box)).shape_unchecked();
  int tops = 0;
  // Faces are numbered from 1, so 6 is the last face of a box and 7 must be reported as missing.
  for (std::int32_t f = 1; f <= 6; ++f) {
    auto plane = face_plane_checked(shape, f);
    ASSERT_TRUE(plane.has_value()) << plane.error();
    const double len = std::hypot(plane->normal[0], plane->normal[1], plane->normal[2]);
    EXPECT_NEAR(len, 1.0, 1e-12);
    // The bottom face has the normal (0, 0, -1), so counting exactly one face here also shows that
    // normals point out of the solid. The reported point is the middle of the face: (5, 10, 30)
    // for a box of 10 × 20 × 30.
    if (plane->normal[2] > 0.5) {
      ++tops;
      EXPECT_NEAR(plane->point[0], 5.0, 1e-9);
      EXPECT_NEAR(plane->point[1], 10.0, 1e-9);
      EXPECT_NEAR(plane->point[2], 30.0, 1e-9);
    }
  }
  EXPECT_EQ(tops, 1);
  EXPECT_EQ(face_plane_checked(shape, 7).error(), "plocha neexistuje");

  const double cyl[] = {0, 0, 0, 0, 0, 1, 5, 10};
  auto cylinder = occt::shape_make_primitive(1, cyl);
  ASSERT_TRUE(cylinder.has_value());
  bool curved = false;
  // Flat faces pass without a check. A curved one has to be refused with this text, and the flag
  // makes sure that at least one was met.
  for (std::int32_t f = 1; f <= occt::shape_face_count(*cylinder); ++f)
    if (auto p = face_plane_checked(*cylinder, f); !p) {
      EXPECT_EQ(p.error(), "plocha není rovinná");
      curved = true;
    }
  EXPECT_TRUE(curved);
  occt::shape_handle_drop(std::move(*cylinder));
}

TEST(ModelRefs, SolidOfAFaceReference) {
  StepUnderTest s{extrude_kind()};
  s.add_input(test::box_body({0, 0, 0}, {10, 10, 10}, kBoxBody));
  s.add_input(test::mesh_box_body(kMesh));
  const doc::EvalContext ctx = s.ctx();

  auto found = exact_solid_of_ref(ctx, test::face_ref(kBoxBody, 3));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->face_id, 4); // index 3, numbered from 1
  // Compares addresses: the result points at the solid held by the body in the context and is no
  // copy, so it must not outlive that body.
  EXPECT_EQ(found->solid, std::get_if<ExactSolid>(body_geom_ref(ctx.bodies.at(kBoxBody).body)));

  // Messages count bodies from 1 while keys count from 0, so index 1 of step 9 reads as "těleso 2
  // z kroku 9".
  EXPECT_EQ(exact_solid_of_ref(ctx, test::face_ref(kBoxBody, 99)).error(), "plocha nenalezena");
  EXPECT_EQ(exact_solid_of_ref(ctx, test::face_ref(doc::BodyId{9, 1}, 0)).error(),
            "těleso 2 z kroku 9 neexistuje");
  // Warnings gather in the context even though it is const. Emptying them here keeps anything left
  // by the failed lookups above out of the check below.
  ctx.warnings.clear();
  // A mesh body is refused before its name is looked at (no lost-reference warning).
  EXPECT_EQ(exact_solid_of_ref(ctx, test::face_ref(kMesh, 99)).error(),
            "plocha STL tu nejde použít, je potřeba přesné těleso");
  EXPECT_TRUE(ctx.warnings.empty());
}

// Three closed regions: a disc (entities 1, 2), a square (3 … 14) and a triangle (15 … 23).
sketch::SketchData three_regions() {
  // The order of the calls fixes the entity numbers that the tests refer to. The circle takes two
  // entities and each line three, so the four lines of the square fill 3 … 14 and the three of the
  // triangle 15 … 23.
  sketch::SketchData d;
  EXPECT_TRUE(sketch::sketch_add_circle(d, {-20, 0}, 4));
  EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {0, 0}, {10, 10}));
  const std::array<sketch::Vec2, 3> tri{{{20, 0}, {30, 0}, {25, 8}}};
  // The modulo closes the outline: the last line runs from point 2 back to point 0.
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_TRUE(sketch::sketch_add_line_points(d, tri[k], tri[(k + 1) % 3]));
  return d;
}

// Puts the evaluated sketch in place as the output of step 1 and makes one reference from each of
// its regions, so refs_of_all[i] means region i in sketch order.
struct ProfileSel : ::testing::Test {
  StepUnderTest s{extrude_kind()};
  doc::COutPtr sketch = test::sketch_output(three_regions());
  std::vector<doc::RegionRef> refs_of_all;

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the sketch
    // and the three references unchecked.
    ASSERT_NE(sketch, nullptr);
    s.outputs[1] = sketch;
    for (const auto& p : step_output_sketch(*sketch)->profiles)
      refs_of_all.push_back(region_display_data(p));
    ASSERT_EQ(refs_of_all.size(), 3u);
  }
  [[nodiscard]] doc::EvalContext ctx() const {
    doc::EvalContext c = s.ctx();
    // The sketch step has to be listed as an input as well as having an output. Step 5, which is
    // not listed, is reported as not evaluated.
    c.input_steps = {1};
    return c;
  }
};

TEST_F(ProfileSel, EmptyListTakesEveryRegionInSketchOrder) {
  const doc::EvalContext c = ctx();
  auto all = resolve_profile_sel(c, 1, {});
  ASSERT_TRUE(all.has_value()) << all.error();
  ASSERT_EQ(all->size(), 3u);
  const auto& regions = step_output_sketch(*sketch)->profiles;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*all)[i].profile, regions[i]);
    EXPECT_EQ((*all)[i].sketch, 1u);
  }
  EXPECT_TRUE(c.warnings.empty());
}

TEST_F(ProfileSel, ReferencesInTheirOrderWithStaleOnesWarned) {
  const doc::EvalContext c = ctx();
  // Region 2, a stale reference, region 0, region 2 again. The stale one is skipped with a warning
  // and the others keep their order, which gives 2, 0, 2.
  const std::vector<doc::RegionRef> refs{refs_of_all[2], doc::RegionRef{{3, 4, 7}, std::nullopt},
                                         refs_of_all[0], refs_of_all[2]};
  auto chosen = resolve_profile_sel(c, 1, refs);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  const auto& regions = step_output_sketch(*sketch)->profiles;
  ASSERT_EQ(chosen->size(), 3u); // found twice, listed twice
  EXPECT_EQ((*chosen)[0].profile, regions[2]);
  EXPECT_EQ((*chosen)[1].profile, regions[0]);
  EXPECT_EQ((*chosen)[2].profile, regions[2]);
  EXPECT_EQ(c.warnings, (std::vector<std::string>{"oblast náčrtu z prvků [3, 4, 7] už neexistuje"}));
}

TEST_F(ProfileSel, Failures) {
  const doc::EvalContext c = ctx();
  // The second reference also carries the point (1, 1), which lies in the square, yet it is still
  // expected to be lost because no region is made of entity 99.
  const std::vector<doc::RegionRef> stale{{{3, 4, 7}, std::nullopt}, {{99}, doc::Point2{1, 1}}};
  // A list whose references are all stale is an error. It must not be treated like an empty list,
  // which takes every region.
  EXPECT_EQ(resolve_profile_sel(c, 1, stale).error(), "náčrt nemá vybranou uzavřenou oblast");
  EXPECT_EQ(c.warnings, (std::vector<std::string>{"oblast náčrtu z prvků [3, 4, 7] už neexistuje",
                                                  "oblast náčrtu z prvků [99] už neexistuje"}));

  EXPECT_EQ(resolve_profile_sel(c, 5, {}).error(), "náčrt není spočítaný"); // no such input
  StepUnderTest other{extrude_kind()};
  other.outputs[1] = std::make_shared<doc::COut>(); // an output without an evaluated sketch
  doc::EvalContext oc = other.ctx();
  oc.input_steps = {1};
  EXPECT_EQ(resolve_profile_sel(oc, 1, {}).error(), "náčrt není spočítaný");
  // The context made above sees this new output, because it refers to the outputs of the fixture
  // instead of holding its own copy.
  other.outputs[1] = test::sketch_output(sketch::SketchData{}); // a sketch without regions
  EXPECT_EQ(resolve_profile_sel(oc, 1, {}).error(), "náčrt nemá vybranou uzavřenou oblast");
}

TEST(ModelRefs, TargetRangeAlongADirection) {
  StepUnderTest s{extrude_kind()};
  s.add_input(test::box_body({0, 0, 0}, {10, 10, 10}, kBoxBody));
  s.add_input(test::mesh_box_body(kMesh));
  // Not added as an input: its solid reaches the range only through the list of extra solids. The
  // body has to stay alive as long as the shape reference taken from it below.
  const CBody far = test::box_body({0, 0, 40}, {1, 1, 5}, doc::BodyId{4, 0});
  const doc::EvalContext ctx = s.ctx();
  const occt::Vec3 up{0, 0, 1};
  const occt::ShapeRef extra = std::get<ExactSolid>(*body_geom_ref(far)).shape_unchecked();

  // Two levels of result: the outer one holds an error for a bad reference, the inner one is empty
  // when there is nothing to measure.
  const auto none = targets_range_along_direction(ctx, {}, {}, {0, 0, 0}, up);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  const std::vector<BodyId> mesh_only{kMesh};
  // A mesh target is passed over without an error, so a list of meshes alone has no range.
  EXPECT_FALSE(targets_range_along_direction(ctx, mesh_only, {}, {0, 0, 0}, up)->has_value());
  const std::vector<BodyId> missing{kBoxBody, BodyId{9, 0}};
  EXPECT_EQ(targets_range_along_direction(ctx, missing, {}, {0, 0, 0}, up).error(),
            "těleso 1 z kroku 9 neexistuje");

  // The anchor inside the box: lo below, hi above (the box may be grown by its tolerance).
  const std::vector<BodyId> both{kMesh, kBoxBody};
  // Distances are measured from the anchor along the direction: the box spans z from 0 to 10 and
  // the anchor is at z = 4, which gives 0 - 4 = -4 and 10 - 4 = 6.
  const auto inside = targets_range_along_direction(ctx, both, {}, {5, 5, 4}, up);
  ASSERT_TRUE(inside.has_value() && inside->has_value());
  EXPECT_NEAR((*inside)->first, -4.0, 1e-6);
  EXPECT_NEAR((*inside)->second, 6.0, 1e-6);
  // Against the direction, with an extra solid.
  const occt::ShapeRef extras[] = {extra};
  // Pointing down flips the signs: the box covers -10 to 0 and the extra solid, z from 40 to 45,
  // covers -45 to -40. The range spans both, gap included, so it is -45 to 0.
  const auto down = targets_range_along_direction(ctx, both, extras, {0, 0, 0}, {0, 0, -1});
  ASSERT_TRUE(down.has_value() && down->has_value());
  EXPECT_NEAR((*down)->first, -45.0, 1e-6);
  EXPECT_NEAR((*down)->second, 0.0, 1e-6);

  EXPECT_NEAR(solid_box_diagonal(extra), std::sqrt(1.0 + 1.0 + 25.0), 1e-6);
}

TEST(ModelRefs, FusingResultsPartByPart) {
  StepUnderTest s{extrude_kind()};
  const doc::EvalContext ctx = s.ctx();
  const auto part = [](double x) {
    const double n[] = {x, 0, 0, 10, 10, 10};
    auto shape = occt::shape_make_primitive(0, n);
    EXPECT_TRUE(shape.has_value());
    // The map is made while the shape is still here, since the next line moves the shape away.
    auto elements = test::counted_faces(*shape, 2);
    return NamedShape{std::move(*shape), std::move(elements)};
  };
  NamedShape first = part(0);
  // Kept aside because the part is moved into the call. Comparing the pointers then shows that a
  // lone part comes back with the very same map.
  const ElementMapPtr first_map = first.elements;
  auto alone = sweep_fuse_results(ctx, std::nullopt, std::move(first));
  ASSERT_TRUE(alone.has_value()) << alone.error();
  EXPECT_EQ(alone->elements, first_map); // untouched

  // The boxes cover x from 0 to 10 and from 5 to 15, so their union is 15 × 10 × 10 = 1500 and the
  // shared 500 counts once.
  auto fused = sweep_fuse_results(ctx, std::move(*alone), part(5));
  ASSERT_TRUE(fused.has_value()) << fused.error();
  EXPECT_NEAR(occt::shape_volume(fused->shape), 1500.0, 1e-6);
  // The merged map needs one entry per face of the fused solid, or later references by index would
  // miss.
  EXPECT_EQ(fused->elements->faces.size(), static_cast<std::size_t>(occt::shape_face_count(fused->shape)));
  occt::shape_handle_drop(std::move(fused->shape));
}

} // namespace
} // namespace kovra::eval
