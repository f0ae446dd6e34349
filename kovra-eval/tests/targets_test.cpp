// Applying a tool solid to target bodies: new bodies and their names, join, cut and intersect on
// real boxes, volumes against their formulas, and the refusals.

#include "kovra-eval/src/lib/targets.hpp"

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {
namespace {

using doc::Operation;
using test::StepUnderTest;

// The six numbers are the lowest corner and the edge lengths. The shape is moved out of the
// result, so the caller owns it.
occt::ShapeHandle box_at(double x, double y, double z, double dx, double dy, double dz) {
  const double numbers[] = {x, y, z, dx, dy, dz};
  auto shape = occt::shape_make_primitive(0, numbers);
  EXPECT_TRUE(shape.has_value());
  return std::move(*shape);
}

// Each body spans 0 to 10 in y and z, so its volume is 100 · dx and the tests can reason along x
// alone. The elements are named after the key's step, which lets a test trace a face back to its
// body. The names are made before the shape is moved into the body.
CBody box_body(BodyId key, std::string name, double x, double dx = 10) {
  auto shape = box_at(x, 0, 0, dx, 10, 10);
  auto map = std::make_shared<const doc::ElementMap>(name_primitive_elements(shape, key.step, "box"));
  auto body = new_exact_body_from_shape(0.05, std::move(shape), key, std::move(name), std::move(map));
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

// The tool has the same cross-section as the bodies, so an overlap is worth 100 per mm of x. The
// map is built first because the shape is moved away in the return.
NamedShape tool_box(doc::StepId step, double x, double dx) {
  auto shape = box_at(x, 0, 0, dx, 10, 10);
  auto map = std::make_shared<const doc::ElementMap>(name_primitive_elements(shape, step, "tool"));
  return NamedShape{std::move(shape), std::move(map)};
}

double volume_of(const CBody& body) {
  // std::get throws if the body holds a mesh, so this works on exact bodies only.
  return occt::shape_volume(std::get<ExactSolid>(*body_geom_ref(body)).shape_unchecked());
}

// A step with id 20 and its input bodies.
struct Fixture {
  StepUnderTest step{test::kind_at(test::kDeleteKind), 20};
  void add(CBody body) { step.add_input(std::move(body)); }
};

TEST(Targets, NewBodyTakesTheNextFreeNumberAndIgnoresTargets) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  // The number is one more than the larger of the highest number found in a name and the count of
  // bodies. In the first case 7 beats the count of 3 and gives 8, and the spelling without the
  // accent counts as well. In the second the highest is 1, so the count of 3 gives 4.
  const Case cases[] = {
      {{"Těleso1", "Těleso4", "Teleso7"}, "Těleso8"},
      {{"Těleso 5", "Těleso", "Těleso1"}, "Těleso4"}, // blank or no number: only the counter (3) counts
      {{}, "Těleso1"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The bodies are 10 wide and start 20 apart, so they never touch.
    for (std::size_t i = 0; i < c.names.size(); ++i)
      f.add(box_body(BodyId{static_cast<doc::StepId>(i + 1), 0}, c.names[i], 20.0 * static_cast<double>(i)));
    // No input has this id. The call must still succeed, since a new body does not look its
    // targets up.
    const BodyId missing_and_mesh[] = {BodyId{99, 0}};
    auto out = apply_operation_to_targets(0.05, f.step.ctx(), Operation::new_body, missing_and_mesh,
                                          tool_box(20, 0, 5));
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ((*out)->bodies.size(), 1u);
    EXPECT_EQ((*out)->bodies[0].name, c.expected);
    EXPECT_EQ((*out)->bodies[0].key, (BodyId{20, 0}));
    EXPECT_TRUE((*out)->removed.empty());
    EXPECT_EQ((*out)->extra, nullptr);
    EXPECT_EQ((*out)->bodies[0].elements->faces.size(), 6u);
  }
}

TEST(Targets, JoinOfThreeTargetsKeepsTheFirstAndRemovesTheOthers) {
  Fixture f;
  // Three boxes in a row, touching; the tool bridges the first two.
  f.add(box_body(BodyId{1, 0}, "Těleso1", 0));
  f.add(box_body(BodyId{2, 0}, "Těleso2", 10));
  f.add(box_body(BodyId{3, 0}, "Těleso3", 20));
  // Body 2 is listed twice on purpose; the repeat must not show up in the removed bodies or in the
  // record of the bodies before.
  const BodyId targets[] = {BodyId{1, 0}, BodyId{2, 0}, BodyId{3, 0}, BodyId{2, 0}};
  auto out = apply_operation_to_targets(0.05, f.step.ctx(), Operation::join, targets, tool_box(20, 5, 10));
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ((*out)->bodies.size(), 1u);
  const CBody& joined = (*out)->bodies[0];
  EXPECT_EQ(joined.key, (BodyId{1, 0}));
  EXPECT_EQ(joined.name, "Těleso1");
  // The three boxes fill x from 0 to 30, and the tool from 5 to 15 lies wholly inside them, so it
  // adds nothing to 3 · 1000.
  EXPECT_NEAR(volume_of(joined), 3000.0, 1e-6);
  // The second target named twice counts once.
  EXPECT_EQ((*out)->removed, (std::vector<BodyId>{BodyId{2, 0}, BodyId{3, 0}}));
  // The step's extra record keeps the targets as they were before the join, in target order,
  // together with the tool and the operation.
  const ToolBodyInfo* info = step_output_extra_kind_a(**out);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->before.size(), 3u);
  EXPECT_EQ(info->before[2].key, (BodyId{3, 0}));
  EXPECT_NEAR(volume_of(info->before[0]), 1000.0, 1e-6); // as it was
  EXPECT_EQ(info->operation, static_cast<std::uint8_t>(Operation::join));
  ASSERT_NE(info->tool, nullptr);
  EXPECT_NE(geom_as_exact_checked(info->tool->geom), nullptr);
  // Faces kept from the first target keep its names; the result's names are distinct.
  std::size_t from_first = 0;
  // Faces of the first box carry origin 1, the step of its key, so this counts the faces of the
  // result that still bear its names.
  for (const auto& e : joined.elements->faces)
    from_first += std::get<doc::FaceName>(e.name).origin.id == 1 ? 1 : 0;
  EXPECT_GT(from_first, 0u);
}

TEST(Targets, CutOfTwoTargetsGivesTwoBodiesUnderTheirKeys) {
  Fixture f;
  f.add(box_body(BodyId{1, 0}, "Těleso1", 0));
  f.add(box_body(BodyId{2, 0}, "Těleso2", 10));
  // The targets are listed against the order of the inputs, to show that the results follow the
  // target list.
  const BodyId targets[] = {BodyId{2, 0}, BodyId{1, 0}};
  // The tool takes 3 mm of each box.
  auto out = apply_operation_to_targets(0.05, f.step.ctx(), Operation::cut, targets, tool_box(20, 7, 6));
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ((*out)->bodies.size(), 2u);
  EXPECT_EQ((*out)->bodies[0].key, (BodyId{2, 0}));
  EXPECT_EQ((*out)->bodies[0].name, "Těleso2");
  EXPECT_EQ((*out)->bodies[1].key, (BodyId{1, 0}));
  // The tool spans x from 7 to 13: it takes 7 to 10 from body 1 and 10 to 13 from body 2, leaving
  // 1000 - 300 in each.
  EXPECT_NEAR(volume_of((*out)->bodies[0]), 700.0, 1e-6);
  EXPECT_NEAR(volume_of((*out)->bodies[1]), 700.0, 1e-6);
  EXPECT_TRUE((*out)->removed.empty());
  const ToolBodyInfo* info = step_output_extra_kind_a(**out);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->before.size(), 2u);
  EXPECT_EQ(info->operation, static_cast<std::uint8_t>(Operation::cut));

  // Intersect keeps what lies in the tool.
  const BodyId one[] = {BodyId{1, 0}};
  // The earlier cut gave its bodies back as output and left the inputs alone, so body 1 is whole
  // again here. Its overlap with the tool is x from 7 to 10, which is 300.
  auto common = apply_operation_to_targets(0.05, f.step.ctx(), Operation::intersect, one, tool_box(20, 7, 6));
  ASSERT_TRUE(common.has_value()) << common.error();
  EXPECT_NEAR(volume_of((*common)->bodies[0]), 300.0, 1e-6);
}

TEST(Targets, Refusals) {
  Fixture f;
  f.add(box_body(BodyId{1, 0}, "Těleso1", 0));
  // A box turned into a mesh serves as the STL body, stored under the key {2, 0} that the cases
  // use.
  auto cube = body_geom_as_mesh(*body_geom_ref(box_body(BodyId{9, 0}, "x", 0)), 0.1);
  ASSERT_TRUE(cube.has_value());
  f.add(update_output_bodies(2, 0, "sit.stl", std::move(*cube)));
  struct Case {
    Operation operation;
    std::vector<BodyId> targets;
    std::string error;
  };
  // A single mesh among the targets is enough to refuse, wherever it stands in the list. Naming
  // the first target again in a join is an error, unlike a repeat of a later target, which is
  // merged. The message counts bodies from 1, so the missing index 4 is reported as body 5.
  const Case cases[] = {
      {Operation::join, {}, "operace potřebuje cílové těleso"},
      {Operation::cut, {}, "operace potřebuje cílové těleso"},
      {Operation::intersect, {BodyId{1, 0}, BodyId{2, 0}}, "cílové těleso je STL, použij Kombinovat STL"},
      {Operation::join, {BodyId{2, 0}}, "cílové těleso je STL, použij Kombinovat STL"},
      {Operation::join, {BodyId{1, 0}, BodyId{2, 0}}, "cílové těleso je STL, použij Kombinovat STL"},
      {Operation::join, {BodyId{1, 0}, BodyId{1, 0}}, "cílové těleso nemůže být zároveň nástrojem"},
      {Operation::cut, {BodyId{1, 4}}, "těleso 5 z kroku 1 neexistuje"},
  };
  for (const Case& c : cases) {
    auto out = apply_operation_to_targets(0.05, f.step.ctx(), c.operation, c.targets, tool_box(20, 5, 10));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(Targets, BodyIndicesStayWithinSixteenBits) {
  // Indices start at 0, so 65534 is the last one allowed and makes exactly the 65535 bodies named
  // in the message. The next index must be refused, not wrapped or cut short.
  EXPECT_EQ(step_body_index(0), 0u);
  EXPECT_EQ(step_body_index(65534), 65534u);
  auto past = step_body_index(65535);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "krok nemůže vytvořit víc než 65535 těles");
}

} // namespace
} // namespace kovra::eval
