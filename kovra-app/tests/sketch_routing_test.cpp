// The actions a frame queues while a sketch is open, through the frame on a real document: a
// rectangle sketch extruded by the real engine.

#include <gtest/gtest.h>

#include "kovra-app/src/tools/files/sketch_routing.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app::test {
namespace {

// Each test starts from a settled document holding a sketch and its extrusion, with that sketch
// open for editing. Actions go into the app's panel queue and take effect through real frames, so
// the tests see where an action ends up: in the open sketch session, in the document, or in a tool
// that replaces the session.
class SketchRoutingTest : public ::testing::Test {
protected:
  void SetUp() override {
    sketch = t.add("Náčrt", rect_sketch(30, 20));
    extrusion = t.add("Vysunutí", extrude_of(sketch, "10 mm"));
    t.settle();
    // 30 x 20 x 10 mm gives 6000 mm³, so a failed extrusion stops the test before a session opens.
    ASSERT_NEAR(body_volume(t.document(), extrusion), 6000.0, 1e-6);
    ASSERT_TRUE(tools::sketch::open_sketch_session(t.app(), sketch));
  }

  void queue(PanelAction action) {
    t.app().panel_actions.push_back(std::move(action));
    t.frames(2);
  }

  ToolDriver t;
  doc::StepId sketch = 0, extrusion = 0;
};

TEST_F(SketchRoutingTest, UndoAndRedoStayInTheSketch) {
  // Setup has already added two steps, so an undo that reached the document would show in these
  // counts.
  const std::size_t depth = t.document().undo.size();
  const std::size_t steps = t.document().recipe.steps.size();
  queue(RunCommand{"undo"});
  ASSERT_TRUE(t.app().sketch_session);
  EXPECT_EQ(t.app().sketch_session->message, "Není co vrátit");
  EXPECT_EQ(t.document().undo.size(), depth);
  EXPECT_EQ(t.document().recipe.steps.size(), steps);
  queue(RunCommand{"redo"});
  ASSERT_TRUE(t.app().sketch_session);
  EXPECT_EQ(t.app().sketch_session->message, "Není co opakovat");
  EXPECT_EQ(t.document().undo.size(), depth);
}

TEST_F(SketchRoutingTest, HidingABodyKeepsTheSketchOpen) {
  queue(ToggleBody{pack_body_id(extrusion, 0)});
  EXPECT_TRUE(t.app().sketch_session);
  queue(RunCommand{"sk_line"});
  EXPECT_TRUE(t.app().sketch_session);
}

TEST_F(SketchRoutingTest, AModelToolClosesTheSketchFirst) {
  queue(RunCommand{"extrude"});
  EXPECT_FALSE(t.app().sketch_session);
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Vysunutí");
  // The document's own undo runs again once the sketch is closed.
  end_tool_session(t.app(), false);
  // Read after the tool session has ended, so the difference below comes from the undo alone.
  const std::size_t depth = t.document().undo.size();
  queue(RunCommand{"undo"});
  t.settle();
  // Adding one on the left keeps the unsigned arithmetic from wrapping if the depth were zero.
  EXPECT_EQ(t.document().undo.size() + 1, depth);
}

TEST(ConstructToPickGeometry, AxesBecomeUnitLinesAndAZeroAxisAZeroDirection) {
  const std::array<double, 9> plane{1, 2, 3, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(construct_to_pick_geometry(ConstructPlaneGeom{plane}), PickGeom{PickPlaneGeom{plane}});
  EXPECT_EQ(construct_to_pick_geometry(ConstructPointGeom{{4, 5, 6}}), (PickGeom{PickPointGeom{{4, 5, 6}}}));
  struct Case {
    std::array<double, 3> direction, unit;
  };
  // The direction {3, 4, 0} has length 5 and becomes {0.6, 0.8, 0}. The zero direction has no
  // length to divide by and must stay zero; a NaN would fail the comparison.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 1}},
      {{3, 4, 0}, {0.6, 0.8, 0}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PickGeom g = construct_to_pick_geometry(ConstructAxisGeom{{1, 1, 1}, c.direction});
    const auto* line = std::get_if<PickLineGeom>(&g);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->point, (std::array<double, 3>{1, 1, 1}));
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(line->direction[i], c.unit[i], 1e-12) << c.direction[0];
  }
}

} // namespace
} // namespace kovra::app::test
