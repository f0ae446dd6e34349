// The canvas step: the image rectangle placed on its plane, turned, flipped and refused.

#include "kovra-eval/src/steps/canvas.hpp"

#include <gtest/gtest.h>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"

namespace kovra::eval {
namespace {

using test::expect_near3;
using test::Scene;
using test::Vec3d;

// Builds canvas steps with canvas_on, runs them and compares the resulting CanvasInfo with frames
// worked out by hand. The placement and refusal tests call eval_canvas_step directly on a Scene,
// which supplies the context and stands in for earlier steps' outputs. The last test goes through
// a document with the engine's evaluator, so the canvas finds its plane through a reference to an
// earlier step. Lengths may carry a unit and come out in millimetres: "5 cm" is a width of 50.
doc::Canvas canvas_on(doc::PlaneRef plane, const char* angle = "0", const char* width = "100") {
  doc::Canvas c;
  c.plane = std::move(plane);
  c.image = "obrazky/plan.png";
  c.offset = {"0", "0"};
  c.angle = angle;
  c.width = width;
  return c;
}

TEST(Canvas, PlacementOnItsPlane) {
  struct Case {
    const char* what;
    doc::Canvas canvas;
    Vec3d center, x_axis, y_axis, normal;
    double width, opacity;
  };
  // The offset mixes a bare number with a unit: "10" and "2 cm" put the centre at (10, 20, 0). The
  // quarter turn takes x to (0, 1, 0) and y to (-1, 0, 0) but leaves that centre alone.
  doc::Canvas turned = canvas_on(doc::OriginPlane::xy, "90");
  turned.offset = {"10", "2 cm"};
  doc::Canvas flipped = canvas_on(doc::OriginPlane::xy);
  // Flipping both ways negates both in-plane axes, and (-1, 0, 0) × (0, -1, 0) is still (0, 0, 1),
  // so the normal must not change.
  flipped.flip_h = flipped.flip_v = true;
  doc::Canvas bright = canvas_on(doc::OriginPlane::xy);
  // Opacity is clamped to the range 0 to 1, not refused: 1.7 gives 1 and -0.2 gives 0.
  bright.opacity = 1.7;
  doc::Canvas faint = canvas_on(doc::OriginPlane::xy);
  faint.opacity = -0.2;
  // On the YZ plane the first offset runs along y and the second along z, so {1, 2} lands at (0,
  // 1, 2).
  doc::Canvas side = canvas_on(doc::OriginPlane::yz, "0", "5 cm");
  side.offset = {"1", "2"};
  side.opacity = 0.4;
  const Case cases[] = {
      {"plain", canvas_on(doc::OriginPlane::xy), {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 100, 1},
      // The offsets go along the plane, whatever the image's turn.
      {"turned by 90", turned, {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 100, 1},
      {"flipped both ways", flipped, {0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 100, 1},
      {"opacity above 1", bright, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 100, 1},
      {"opacity below 0", faint, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 100, 0},
      {"YZ plane", side, {0, 1, 2}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 50, 0.4},
  };
  for (const Case& c : cases) {
    Scene s;
    const auto ctx = s.ctx();
    const auto out = eval_canvas_step(ctx, c.canvas);
    ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error();
    EXPECT_TRUE((*out)->bodies.empty());
    EXPECT_TRUE((*out)->removed.empty());
    const CanvasInfo* info = step_output_canvas_info(**out);
    ASSERT_NE(info, nullptr) << c.what;
    expect_near3(info->center, c.center, 1e-12, c.what);
    expect_near3(info->x_axis, c.x_axis, 1e-12, c.what);
    expect_near3(info->y_axis, c.y_axis, 1e-12, c.what);
    expect_near3(info->normal, c.normal, 1e-12, c.what);
    EXPECT_DOUBLE_EQ(info->width, c.width) << c.what;
    EXPECT_DOUBLE_EQ(info->opacity, c.opacity) << c.what;
  }
}

TEST(Canvas, RefusedInputs) {
  Scene s;
  // Step 4 has an output, but an empty one with no construction plane in it, which is what the
  // last case refers to.
  s.add_output(4, std::make_shared<doc::COut>());
  // The context must exist before the table, because the expected text for the bad angle is taken
  // from the expression evaluator itself.
  const auto ctx = s.ctx();
  const struct {
    const char* what;
    doc::Canvas canvas;
    std::string error;
  } cases[] = {
      {"width 0", canvas_on(doc::OriginPlane::xy, "0", "0"), "šířka platná musí být kladná"},
      {"width -5 mm", canvas_on(doc::OriginPlane::xy, "0", "-5"), "šířka platná musí být kladná"},
      {"bad angle", canvas_on(doc::OriginPlane::xy, "neznamy"),
       doc::eval_expr_in_unit(ctx, "neznamy", doc::Unit::deg).error()},
      {"plane not computed", canvas_on(doc::StepRef{4}), "konstrukční rovina není spočítaná"},
  };
  for (const auto& c : cases) {
    const auto out = eval_canvas_step(ctx, c.canvas);
    ASSERT_FALSE(out.has_value()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
}

// Through the document: a canvas on a construction plane, and an output that is never cached.
TEST(Canvas, OnAConstructionPlaneAndNeverStored) {
  auto document = doc::doc_new(make_step_evaluator(0.05));
  auto& d = *document;
  d.files["obrazky/plan.png"] = std::make_shared<const doc::StoredFile>(doc::FileBytes{0x89, 'P', 'N', 'G'});
  // The XZ plane's normal is (0, -1, 0), so an offset of 3 puts the plane, and the canvas centre,
  // at y = -3.
  const auto plane =
      doc::doc_insert_new_step(d, "Rovina", doc::ConstructPlane{doc::PlaneOffset{doc::OriginPlane::xz, "3"}});
  const auto canvas = doc::doc_insert_new_step(d, "Plátno", canvas_on(doc::StepRef{plane}));
  const auto out = doc::doc_step_result(d, canvas);
  ASSERT_NE(out, nullptr) << doc::doc_step_status(d, canvas).text;
  const CanvasInfo* info = step_output_canvas_info(*out);
  ASSERT_NE(info, nullptr);
  expect_near3(info->center, {0, -3, 0}, 1e-12);
  expect_near3(info->normal, {0, -1, 0}, 1e-12);
  expect_near3(info->x_axis, {1, 0, 0}, 1e-12);
  expect_near3(info->y_axis, {0, 0, 1}, 1e-12);
  // The evaluator gives no bytes for a canvas output, so there is nothing to put in a cache.
  EXPECT_FALSE(doc::evaluator_store_output(*d.evaluator, out).has_value());
}

} // namespace
} // namespace kovra::eval
