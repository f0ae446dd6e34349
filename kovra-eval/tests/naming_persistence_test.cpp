// References by persistent name survive recomputes: the top edges of a box, referenced when the
// box was 5 mm high, are still its top edges when it is 8 mm high and when a hole is drilled
// before the fillet that uses them; the fillet lands on them (volume by formula) without any
// approximate-match warning. A reference to a face that is gone is reported lost.
//
// The steps are played through the naming routines on real kernel shapes, as the box, hole and
// fillet steps name their results.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/edges.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using doc::ElementMap;
using doc::FaceName;

constexpr double kSide = 10.0;
constexpr double kRadius = 1.0;
constexpr double kHoleDiameter = 2.0;

struct Named {
  occt::ShapeHandle shape;
  ElementMap map;
};

// Step 1: the box.
Named box_step(double height) {
  auto shape = occt::shape_make_box(kSide, kSide, height);
  EXPECT_TRUE(shape.has_value());
  Named out{std::move(*shape), {}};
  out.map = name_primitive_elements(out.shape, 1, "box");
  return out;
}

// Step 2: a vertical through hole at (3, 3), cut from the box.
Named hole_step(const Named& in, double height) {
  features::HoleSpec request;
  request.position = {3, 3, height};
  request.direction = {0, 0, -1};
  request.diameter = kHoleDiameter;
  request.extent = features::HoleToNext{};
  auto drill = features::feature_hole(in.shape, request);
  EXPECT_TRUE(drill.has_value());
  const ElementMap drill_map = name_primitive_elements(*drill, 2, "hole1");
  const occt::ShapeRef tools[] = {occt::ShapeRef(*drill)};
  auto cut = features::feature_combine(in.shape, tools, 1);
  EXPECT_TRUE(cut.has_value());
  const ElementMap* operands[] = {&in.map, &drill_map};
  Named out{std::move(cut->shape), {}};
  out.map = name_result_elements(out.shape, cut->origins, 2, operands, nullptr, "");
  return out;
}

// Step 3: the fillet of the referenced edges, resolved as the fillet step resolves them.
struct FilletRun {
  Named result;
  std::vector<std::string> warnings;
  std::size_t resolved = 0;
};
FilletRun fillet_step(const Named& in, const std::vector<doc::TopoRef>& edges) {
  test::StepUnderTest step(test::kind_at(test::kDeleteKind), 3);
  const doc::EvalContext ctx = step.ctx();
  std::vector<std::int32_t> ids;
  for (const auto& ref : edges)
    if (auto index = resolve_elem_ref_warn(ctx, in.map, ref))
      ids.push_back(static_cast<std::int32_t>(*index) + 1);
  FilletRun run{{}, ctx.warnings, ids.size()};
  auto filleted = features::feature_fillet(in.shape, ids, kRadius, false);
  EXPECT_TRUE(filleted.has_value());
  const ElementMap* operands[] = {&in.map};
  run.result.map = name_result_elements(filleted->shape, filleted->origins, 3, operands, nullptr, "fillet");
  run.result.shape = std::move(filleted->shape);
  return run;
}

// What the user picked when the box was 5 mm high: its four top edges.
std::vector<doc::TopoRef> top_edges_of(const Named& model, double height) {
  const auto top = std::find_if(model.map.faces.begin(), model.map.faces.end(), [&](const doc::NamedElem& e) {
    return e.hint && e.hint->normal && (*e.hint->normal)[2] > 0.99 &&
           std::fabs(e.hint->point[2] - height) < 1e-9;
  });
  EXPECT_NE(top, model.map.faces.end());
  const FaceName& top_name = std::get<FaceName>(top->name);
  std::vector<doc::TopoRef> refs;
  for (const auto& e : model.map.edges) {
    const auto& faces = std::get<doc::EdgeName>(e.name).faces;
    if (std::find(faces.begin(), faces.end(), top_name) != faces.end())
      refs.push_back(doc::TopoRef{doc::BodyId{1, 0}, e.name, e.hint});
  }
  return refs;
}

// A box of side a × b × h with its four top edges rounded by r, the rounds meeting in mitres.
double rounded_top_box_volume(double a, double b, double h, double r) {
  return a * b * h - 2 * (a + b) * r * r * (1 - std::numbers::pi / 4) +
         4 * r * r * r * (5.0 / 3 - std::numbers::pi / 2);
}

TEST(NamingPersistence, FilletOfTopEdgesFollowsHeightChangeAndAnEarlierHole) {
  const std::vector<doc::TopoRef> picked = top_edges_of(box_step(5), 5);
  ASSERT_EQ(picked.size(), 4u);

  struct Case {
    const char* what;
    double height;
    bool hole;
  };
  const Case cases[] = {
      {"as picked", 5, false},
      {"after the height changed to 8", 8, false},
      {"after a hole was inserted before the fillet", 8, true},
  };
  for (const Case& c : cases) {
    Named model = box_step(c.height);
    if (c.hole)
      model = hole_step(model, c.height);
    const FilletRun run = fillet_step(model, picked);
    EXPECT_EQ(run.resolved, 4u) << c.what;
    EXPECT_TRUE(run.warnings.empty()) << c.what << ": " << (run.warnings.empty() ? "" : run.warnings.front());
    double expected = rounded_top_box_volume(kSide, kSide, c.height, kRadius);
    if (c.hole)
      expected -= std::numbers::pi * kHoleDiameter * kHoleDiameter / 4 * c.height;
    EXPECT_NEAR(occt::shape_volume(run.result.shape), expected, 1e-4 * expected) << c.what;

    // The four rounds are named after the picked edges, whatever the kernel numbered them.
    std::vector<doc::ElemName> rounds;
    for (const auto& e : run.result.map.faces) {
      const FaceName& f = std::get<FaceName>(e.name);
      if (f.role == "fillet") {
        ASSERT_EQ(f.from.size(), 1u) << c.what;
        rounds.push_back(*std::get<doc::Box<doc::ElemName>>(f.from.front()));
      }
    }
    std::vector<doc::ElemName> expected_sources;
    for (const auto& ref : picked)
      expected_sources.push_back(ref.name);
    std::sort(rounds.begin(), rounds.end(), NameLess{});
    std::sort(expected_sources.begin(), expected_sources.end(), NameLess{});
    EXPECT_EQ(rounds, expected_sources) << c.what;
  }
}

TEST(NamingPersistence, AReferenceToAFaceThatIsGoneIsLost) {
  // The hole's wall, referenced while the hole was there, on the model without the hole.
  const Named with_hole = hole_step(box_step(5), 5);
  const auto wall = std::find_if(with_hole.map.faces.begin(), with_hole.map.faces.end(),
                                 [](const auto& e) { return std::get<FaceName>(e.name).origin.id == 2; });
  ASSERT_NE(wall, with_hole.map.faces.end());
  const doc::TopoRef ref{doc::BodyId{2, 0}, wall->name, wall->hint};

  const Named without = box_step(5);
  test::StepUnderTest step(test::kind_at(test::kDeleteKind), 3);
  const doc::EvalContext ctx = step.ctx();
  EXPECT_FALSE(resolve_elem_ref_warn(ctx, without.map, ref).has_value());
  ASSERT_EQ(ctx.warnings.size(), 1u);
  EXPECT_EQ(ctx.warnings[0], "ztracený odkaz: " + doc::elem_name_display(wall->name));
  // And with the hole it is found exactly, without a warning.
  test::StepUnderTest again(test::kind_at(test::kDeleteKind), 3);
  const doc::EvalContext ctx2 = again.ctx();
  EXPECT_EQ(resolve_elem_ref_warn(ctx2, with_hole.map, ref),
            static_cast<std::uint32_t>(wall - with_hole.map.faces.begin()));
  EXPECT_TRUE(ctx2.warnings.empty());
}

} // namespace
} // namespace kovra::eval
