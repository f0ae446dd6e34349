// What the view is given of construction elements: squares, segments and points sized to the
// model, in step order, only for the steps that are evaluated, shown and before the marker. The
// elements are the engine's own for real steps; a few cases put hand-made elements in place of a
// step's output to reach what no construction method makes (an off-plane centre, a zero axis).

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/construct_display.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

float length(const Vec3f& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

doc::StepKind plane_on_xy(const char* distance) {
  return doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, {distance}}};
}

void replace_output(doc::Document& d, doc::StepId step, eval::ConstructKind kind, std::array<double, 9> geom,
                    std::array<double, 3> centre, double size) {
  d.step_outputs[step] = eval::construct_output(kind, geom, centre, size);
}

TEST(ConstructDisplay, TheDefaultSizeFollowsTheModelWithAFloor) {
  // Nothing shown: the box is ±50, 0.3 × √30000 ≈ 51.96 is the half side.
  test::ToolDriver t;
  const doc::StepId plane = t.add("Rovina1", plane_on_xy("5 mm"));
  auto items = e::construct_display_items(t.app());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].step, plane);
  EXPECT_EQ(items[0].shape, 0u);
  EXPECT_NEAR(2 * length(items[0].b), 2 * 0.3 * std::sqrt(30000.0), 1e-3);
  EXPECT_NEAR(2 * length(items[0].c), 103.92, 0.01);
  EXPECT_NEAR(items[0].a[2], 5.0f, 1e-6f);

  // A 1 mm cube: its diagonal is √3, so the 10 mm floor applies: a side of 20.
  t.add("Kvádr1", test::cube_step(1, 0));
  items = e::construct_display_items(t.app());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NEAR(2 * length(items[0].b), 20.0f, 1e-5f);

  // A 100 mm cube beside it: 0.3 × the diagonal of the 101 × 100 × 100 box.
  t.add("Kvádr2", test::cube_step(100, 1));
  items = e::construct_display_items(t.app());
  EXPECT_NEAR(length(items[0].b), 0.3 * std::sqrt(101.0 * 101.0 + 2 * 100.0 * 100.0), 1e-3);
}

TEST(ConstructDisplay, ShapesOfPlanesAxesAndPoints) {
  test::ToolDriver t;
  t.add("Kvádr1", test::cube_step(1, 0));
  const doc::StepId step = t.add("Rovina1", plane_on_xy("5 mm"));
  doc::Document& d = t.document();
  struct Case {
    const char* name;
    eval::ConstructKind kind;
    std::array<double, 9> geom;
    std::array<double, 3> centre;
    double size;
    std::uint32_t shape;
    Vec3f a, b, c;
  };
  const Case cases[] = {
      {"own size kept, centre projected onto the plane",
       eval::ConstructKind::plane,
       {0, 0, 2, 0, 0, 1, 1, 0, 0},
       {3, 4, 9},
       7.0,
       0,
       {3, 4, 2},
       {7, 0, 0},
       {0, 7, 0}},
      {"a tilted plane with unnormalised directions",
       eval::ConstructKind::plane,
       {0, 0, 0, 0, 0, 2, 0, 3, 0},
       {0, 0, 0},
       4.0,
       0,
       {0, 0, 0},
       {0, 4, 0},
       {-4, 0, 0}},
      {"a size at the floor counts as none",
       eval::ConstructKind::plane,
       {0, 0, 0, 0, 0, 1, 1, 0, 0},
       {0, 0, 0},
       1e-9,
       0,
       {0, 0, 0},
       {10, 0, 0},
       {0, 10, 0}},
      {"an axis centred on its centre, not its origin",
       eval::ConstructKind::axis,
       {0, 0, 0, 0, 0, 5, 0, 0, 0},
       {1, 1, 3},
       2.0,
       1,
       {1, 1, 1},
       {1, 1, 5},
       {}},
      {"a zero axis direction is a zero segment at the centre",
       eval::ConstructKind::axis,
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       {1, 2, 3},
       2.0,
       1,
       {1, 2, 3},
       {1, 2, 3},
       {}},
      {"a point at its position",
       eval::ConstructKind::point,
       {4, 5, 6, 0, 0, 0, 0, 0, 0},
       {4, 5, 6},
       0,
       2,
       {4, 5, 6},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_output(d, step, c.kind, c.geom, c.centre, c.size);
    const auto items = e::construct_display_items(t.app());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].step, step);
    EXPECT_EQ(items[0].shape, c.shape);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(items[0].a[i], c.a[i], 1e-5f) << i;
      EXPECT_NEAR(items[0].b[i], c.b[i], 1e-5f) << i;
      EXPECT_NEAR(items[0].c[i], c.c[i], 1e-5f) << i;
    }
  }
}

TEST(ConstructDisplay, SuppressedHiddenAndLaterStepsGiveNoItem) {
  test::ToolDriver t;
  const doc::StepId first = t.add("Rovina1", plane_on_xy("5 mm"));
  const doc::StepId second = t.add("Rovina2", plane_on_xy("10 mm"));
  doc::Document& d = t.document();
  const auto steps_shown = [&] {
    std::vector<std::uint64_t> out;
    for (const ConstructDisplayItem& item : e::construct_display_items(t.app()))
      out.push_back(item.step);
    return out;
  };
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first, second}));

  t.app().hidden_overlays.insert(first);
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{second}));
  t.app().hidden_overlays.clear();

  d.recipe.steps[1].suppressed = true;
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first}));
  d.recipe.steps[1].suppressed = false;

  // The marker before the second step leaves it out; moved past it again, it is back (its
  // output was kept).
  d.recipe.marker = 1;
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first}));
  d.recipe.marker = 2;
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first, second}));

  // A step without an output, or an output without an element, gives nothing.
  d.step_outputs.erase(second);
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first}));
  d.step_outputs[second] = std::make_shared<const doc::COut>();
  EXPECT_EQ(steps_shown(), (std::vector<std::uint64_t>{first}));
}

TEST(ConstructDisplay, TheRefreshFillsTheViewsListAndTheDemoDocumentHasNone) {
  test::ToolDriver t;
  const doc::StepId plane = t.add("Rovina1", plane_on_xy("5 mm"));
  ASSERT_EQ(t.app().caches.construction->size(), 1u);
  EXPECT_EQ((*t.app().caches.construction)[0].step, plane);

  platform::FakeFrameDriver driver;
  auto demo = test::make_app(driver, true);
  test::start(driver, *demo);
  EXPECT_TRUE(e::construct_display_items(*demo).empty());
}

} // namespace
} // namespace kovra::app
