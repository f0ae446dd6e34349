// The scripted scenes on the demo model (a 40 × 20 × 10 block), staged on a real document and
// read back from the document, the selection, the view and the tool they leave running.

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/tools/files/demo_scenes.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app::test {
namespace {

// Whether the step with that name is a construction step of `Kind` built by `Method`.
template <class Kind, class Method> bool has_step(const doc::Document& d, std::string_view name) {
  for (const doc::Step& s : d.recipe.steps)
    if (s.name == name)
      if (const auto* k = std::get_if<Kind>(&s.kind))
        return std::holds_alternative<Method>(*k);
  return false;
}

TEST(DemoScenes, ConstructionElementsAndASketchOnTheOffsetPlane) {
  ToolDriver t;
  stage_demo_scene(t.app(), 0);
  t.settle();
  const doc::Document& d = t.document();
  EXPECT_TRUE((has_step<doc::ConstructPlane, doc::PlaneOffset>(d, "Rovina1")));
  EXPECT_TRUE((has_step<doc::ConstructPlane, doc::PlaneMidplane>(d, "Rovina2")));
  EXPECT_TRUE((has_step<doc::ConstructAxis, doc::AxisThroughEdge>(d, "Osa1")));
  EXPECT_TRUE((has_step<doc::ConstructPoint, doc::PointAtVertex>(d, "Bod1")));
  const doc::Step& sketch = d.recipe.steps.back();
  const auto* s = std::get_if<doc::Sketch>(&sketch.kind);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->dims.size(), 1u);
  EXPECT_EQ(s->dims[0].name, "d9");
  EXPECT_EQ(s->dims[0].expr, doc::ExprText{"8"});
  const auto* on = std::get_if<doc::StepRef>(&s->plane);
  ASSERT_NE(on, nullptr);
  ASSERT_EQ(t.app().selection.size(), 1u);
  EXPECT_EQ(t.app().selection[0].kind, kSelectionConstruction);
  EXPECT_EQ(t.app().selection[0].id, on->id);
  EXPECT_NEAR(t.app().view.camera.yaw, -0.95993f, 1e-4f);
  EXPECT_NEAR(t.app().view.camera.pitch, 0.48869f, 1e-4f);

  // The solved circle is drawn in the view: diameter 8 (the dimension, not the drawn 4) round
  // (20, 10) on the plane 8 above the top face.
  std::size_t on_plane = 0;
  for (const LineStrips& strips : t.app().scene.scene->strips)
    for (const Vec3f& p : strips.points) {
      if (strips.color != kSketchColour || std::abs(p[2] - 18.0f) > 1e-3f)
        continue;
      ++on_plane;
      EXPECT_NEAR(std::hypot(p[0] - 20.0f, p[1] - 10.0f), 4.0f, 1e-3f);
    }
  EXPECT_GE(on_plane, 16u);
}

TEST(DemoScenes, TheTwoLongSidesMeasured20Apart) {
  ToolDriver t;
  stage_demo_scene(t.app(), 1);
  t.settle();
  ASSERT_TRUE(t.app().tool_session);
  auto* tool = dynamic_cast<tools::edit::MeasureTool*>(t.app().tool_session->tool.get());
  ASSERT_NE(tool, nullptr);
  const auto rows = tool->frame_rows(t.app().tool_session->inputs, t.app());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().label, "Vzdálenost");
  EXPECT_TRUE(rows.front().value.starts_with("20")) << rows.front().value;
}

TEST(DemoScenes, TwoSectionsTheSecondOnTheNewPlaneReopened) {
  ToolDriver t;
  stage_demo_scene(t.app(), 2);
  t.settle();
  const auto& entries = t.app().section_entries;
  ASSERT_EQ(entries.size(), 2u);
  struct Row {
    const char* name;
    float offset;
    bool enabled;
  };
  const Row want[] = {{"Řez1", 10.0f, false}, {"Řez2", 5.0f, true}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_FLOAT_EQ(entries[i].offset, want[i].offset);
    EXPECT_EQ(entries[i].enabled, want[i].enabled);
  }
  EXPECT_TRUE(std::holds_alternative<doc::SectionYz>(entries[0].plane));
  // The plane 30 mm off XZ: its normal along y.
  const auto* custom = std::get_if<doc::SectionCustom>(&entries[1].plane);
  ASSERT_NE(custom, nullptr);
  EXPECT_NEAR(std::abs(custom->normal[1]), 1.0f, 1e-5f);
  EXPECT_NEAR(std::abs(custom->origin[1]), 30.0f, 1e-4f);
  // The view's section keeps the side the block lies on, so the block is seen whole.
  EXPECT_TRUE(t.app().section.enabled);
  EXPECT_TRUE(t.app().section.hatch);
  const SectionPlane cut = section_plane(t.app().section);
  for (const Vec3f& corner : {Vec3f{0, 0, 0}, Vec3f{40, 20, 10}, Vec3f{40, 0, 0}, Vec3f{0, 20, 10}})
    EXPECT_LE(cut.n[0] * corner[0] + cut.n[1] * corner[1] + cut.n[2] * corner[2], cut.d)
        << corner[0] << " " << corner[1] << " " << corner[2];
  ASSERT_TRUE(t.app().tool_session);
  auto* tool = dynamic_cast<tools::edit::SectionTool*>(t.app().tool_session->tool.get());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->editing, std::optional<std::size_t>{1});
}

} // namespace
} // namespace kovra::app::test
