// The inspection marks over the view against real solids and the real camera: calibration points
// (one behind the eye, clicks parallel to the canvas, a third click), centre-of-mass markers at
// the projections of the closed-form centroids, the measure label and the freshness of the tools'
// results through the frames.

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app {
namespace {

// Sets up a whole app on a fake frame driver and compares the marks over the view with positions
// projected through the app's own camera. A test puts points, analyses or tool results into the
// app, or clicks through the driver, and then reads the marks back and sorts them by kind. Nothing
// moves by itself: input and document changes reach the app in the frames a test runs, while the
// marks are computed on request from the state at that moment. The second fixture adds two solids
// with known centroids, so expected positions come from arithmetic.
struct View {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  // The driver is declared before the app, so it exists when the app is built from it and outlives
  // it on destruction.
  View() : app(test::make_app(driver)) {
    test::start(driver, *app);
    frames(2);
  }
  doc::Document& doc() { return *app->real_document(); }
  // The clock moves on by a sixtieth of a second after each frame, so the app never sees two
  // frames at the same time.
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  }
  // Move, press and release each get a frame of their own, so that no frame sees two pointer
  // changes at once.
  void click(ScreenPoint at) {
    driver.move_pointer(at[0], at[1]);
    frames();
    driver.set_button(0, true);
    frames();
    driver.set_button(0, false);
    frames();
  }
  ScreenPoint centre() const {
    return {(app->viewport.min_x + app->viewport.max_x) / 2, (app->viewport.min_y + app->viewport.max_y) / 2};
  }
  // Projects through the camera and viewport of this moment, so call it after the frames that may
  // still move the camera. The result is optional and has to be checked before use.
  std::optional<ScreenPoint> screen_of(const Vec3d& p) const {
    return project_to_screen(
        viewport_camera_matrices(app->view.camera, app->viewport),
        Vec3f{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
  Marks marks() { return inspection_marks(*app, &driver.fonts()); }
};

// Copies the marks of one kind and keeps their drawing order, which the tests rely on when they
// index the result.
template <class T> std::vector<T> of_kind(const Marks& marks) {
  std::vector<T> out;
  for (const Mark& m : marks)
    if (const T* t = std::get_if<T>(&m))
      out.push_back(*t);
  return out;
}

// The white discs of the centre-of-mass markers.
std::vector<ScreenPoint> com_markers(const Marks& marks) {
  std::vector<ScreenPoint> out;
  // Colour and radius together pick out the marker's disc; the calibration discs are red with
  // radius 5 and fall through.
  for (const MarkCircle& c : of_kind<MarkCircle>(marks))
    if (c.fill == kMarkWhite && c.radius == 8.0f)
      out.push_back(c.centre);
  return out;
}

// A real canvas step (a 2 × 2 white picture) in the plane through the point with the normal; the
// view draws it, so calibration clicks land on its plane.
void add_canvas(View& v, const Vec3d& origin, const Vec3d& normal) {
  platform::Image im;
  im.width = 2;
  im.height = 2;
  // Four pixels of four channels make 16 bytes, and 255 in each gives opaque white.
  im.rgba.assign(16, 255);
  auto key = doc::doc_store_stl_file(v.doc(), *platform::encode_png(im));
  ASSERT_TRUE(key);
  doc::PlaneExplicit plane;
  for (std::size_t i = 0; i < 3; ++i) {
    // Seventeen significant digits carry a double through text without loss, so a computed normal
    // keeps its exact direction.
    plane.origin[i].text = fmt::format("{:.17g} mm", origin[i]);
    plane.normal[i].text = fmt::format("{:.17g}", normal[i]);
  }
  doc::Canvas c;
  c.plane = plane;
  c.image = *key;
  c.offset = {doc::ExprText{"0 mm"}, doc::ExprText{"0 mm"}};
  c.angle.text = "0 deg";
  c.width.text = "10 mm";
  test::add_step_and_wait(*v.app, "Plátno", c);
  v.frames(2);
  // A failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(v.app->canvas_quads.size(), 1u);
}

TEST(Inspection, ACalibrationPointBehindTheEyeDrawsOnlyTheOtherDisc) {
  View v;
  const Vec3f eye = camera_eye(v.app->view.camera);
  // The vector from the target to the eye, added to the eye once more, gives a point twice as far
  // from the target as the eye and directly behind it.
  const Vec3f back = vsub(eye, v.app->view.camera.target);
  v.app->calibration_points =
      std::vector<Vec3d>{{0, 0, 0}, {eye[0] + back[0], eye[1] + back[1], eye[2] + back[2]}};
  const Marks m = v.marks();
  const auto discs = of_kind<MarkCircle>(m);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].fill, kCalibrationRed);
  EXPECT_EQ(discs[0].radius, 5.0f);
  // The connecting line needs both ends on screen, so it goes away together with the hidden disc.
  EXPECT_TRUE(of_kind<MarkPath>(m).empty());

  v.app->calibration_points = std::vector<Vec3d>{{0, 0, 0}, {20, 0, 0}};
  const Marks both = v.marks();
  ASSERT_EQ(of_kind<MarkPath>(both).size(), 1u);
  EXPECT_EQ(of_kind<MarkPath>(both)[0].stroke, kCalibrationRed);
  EXPECT_EQ(of_kind<MarkCircle>(both).size(), 2u);
}

TEST(Inspection, CalibrationClicksLandOnTheCanvasPlaneAndStopAtTwo) {
  View v;
  add_canvas(v, {0, 0, 2}, {0, 0, 1});
  // An empty list that is present means calibration is waiting for points; the clicks then append
  // to it.
  v.app->calibration_points = std::vector<Vec3d>{};
  const ScreenPoint a{v.centre()[0] - 60, v.centre()[1] + 30};
  v.click(a);
  ASSERT_EQ(v.app->calibration_points->size(), 1u);
  const Vec3d p = v.app->calibration_points->front();
  EXPECT_NEAR(p[2], 2.0, 1e-4) << "on the canvas plane";
  // Projecting the stored point back must give the clicked pixel, which checks its place within
  // the plane as well as its height.
  const auto back = v.screen_of(p);
  ASSERT_TRUE(back);
  EXPECT_NEAR((*back)[0], a[0], 0.05);
  EXPECT_NEAR((*back)[1], a[1], 0.05);

  v.click({a[0] + 100, a[1]});
  v.click({a[0] + 200, a[1] - 50});
  EXPECT_EQ(v.app->calibration_points->size(), 2u) << "a third click adds nothing";
}

TEST(Inspection, AClickParallelToTheCanvasAddsNoPoint) {
  View v;
  const ScreenPoint at = v.centre();
  const Ray ray = viewport_ray(v.app->view.camera, v.app->viewport, at[0], at[1]);
  // The cross product is perpendicular to the click's ray, so the ray runs along the canvas plane
  // and has no single crossing with it. The view must not look straight along z, or the product
  // would be zero.
  const Vec3f n = vnormalize(vcross(ray.direction, Vec3f{0, 0, 1}));
  add_canvas(v, {0, 0, 0}, {n[0], n[1], n[2]});
  v.app->calibration_points = std::vector<Vec3d>{};
  v.click(at);
  EXPECT_TRUE(v.app->calibration_points->empty());
}

// A box 60 × 20 × 10 from the origin and a cylinder of diameter 20 and height 10 standing at
// (100, 10, 0), both of the default material.
struct TwoBodies : View {
  doc::StepId box = 0, cylinder = 0;
  TwoBodies() {
    box = test::add_step_and_wait(*app, "Kvádr", test::box_step(60, 20, 10));
    cylinder = test::add_step_and_wait(*app, "Válec", test::cylinder_step(20, 10, {100, 10, 0}));
    // The cylinder reaches x = 110, so the camera is fitted again and given frames to settle
    // before anything is projected or clicked.
    app->view.fit_request = true;
    frames(3);
  }
  // Replaces the document's whole list of analyses and runs a frame on the new one.
  void analyses(std::vector<doc::Analysis> list) {
    doc::doc_set_analyses(doc(), std::move(list));
    frames();
  }
};

TEST(Inspection, CalibrationClicksOverABodySelectNothingUntilBothPointsAreIn) {
  TwoBodies t;
  // A canvas lying on the box's top face.
  add_canvas(t, {0, 0, 10}, {0, 0, 1});
  t.app->calibration_points = std::vector<Vec3d>{};
  // Both points lie inside the top face, so each click has the body under it as well as the
  // canvas.
  const auto top = t.screen_of({30, 10, 10});
  const auto other = t.screen_of({15, 5, 10});
  ASSERT_TRUE(top && other);
  t.click(*top);
  t.click(*other);
  ASSERT_EQ(t.app->calibration_points->size(), 2u);
  EXPECT_TRUE(t.app->selection.empty());
  t.click(*top);
  ASSERT_EQ(t.app->selection.size(), 1u) << "with both points in, a click picks again";
  EXPECT_EQ(t.app->selection[0].kind, kSelectionFace);
}

TEST(Inspection, ACentreOfMassAnalysisOnTheBoxMarksItsCentroid) {
  TwoBodies t;
  // The second analysis is switched off. Its empty body list would otherwise take in both bodies
  // and add a second marker.
  t.analyses({doc::CenterOfMassAnalysis{"Těžiště kvádru", true, {doc::BodyId{t.box, 0}}, 0.0},
              doc::CenterOfMassAnalysis{"Vypnuté", false, {}, 0.0}});
  const Marks m = t.marks();
  const auto markers = com_markers(m);
  ASSERT_EQ(markers.size(), 1u);
  const auto truth = t.screen_of({30, 10, 5});
  ASSERT_TRUE(truth);
  EXPECT_NEAR(markers[0][0], (*truth)[0], 0.05);
  EXPECT_NEAR(markers[0][1], (*truth)[1], 0.05);
  const auto texts = of_kind<MarkText>(m);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Těžiště kvádru");
  // The label sits 12 pixels right of and 12 above the centroid; screen y grows downwards.
  EXPECT_NEAR(texts[0].at[0], (*truth)[0] + 12, 0.05);
  EXPECT_NEAR(texts[0].at[1], (*truth)[1] - 12, 0.05);
  // The symbol: the white disc, the upper-right and lower-left quarters dark, the dark ring.
  const auto sectors = of_kind<MarkPath>(m);
  ASSERT_EQ(sectors.size(), 2u);
  EXPECT_EQ(sectors[0].points.size(), 10u);
  // Point 5 is the middle of the quarter's arc, at 45 degrees: with radius 8 it lies about 5.66
  // pixels right of the centre and as much above it.
  EXPECT_NEAR(sectors[0].points[5][0] - markers[0][0], 8 * std::cos(std::numbers::pi / 4), 1e-3);
  EXPECT_NEAR(sectors[0].points[5][1] - markers[0][1], -8 * std::sin(std::numbers::pi / 4), 1e-3);
  EXPECT_NEAR(sectors[1].points[5][0] - markers[0][0], -8 * std::cos(std::numbers::pi / 4), 1e-3);
}

TEST(Inspection, AnEmptyBodyListMarksTheCentreOfEveryVisibleBody) {
  TwoBodies t;
  t.analyses({doc::CenterOfMassAnalysis{"Vše", true, {}, 0.0}});
  const double vb = 60.0 * 20 * 10, vc = std::numbers::pi * 100 * 10;
  // With one material the masses go by volume: 12000 for the box and about 3141.6 for the cylinder
  // put x at about 44.52. Both centroids share y = 10 and z = 5, so those need no weighting.
  const Vec3d centre{(vb * 30 + vc * 100) / (vb + vc), 10, 5};
  const auto markers = com_markers(t.marks());
  ASSERT_EQ(markers.size(), 1u);
  const auto truth = t.screen_of(centre);
  ASSERT_TRUE(truth);
  // The cylinder's centre comes from its triangles, within the tessellation's error.
  EXPECT_NEAR(markers[0][0], (*truth)[0], 0.5);
  EXPECT_NEAR(markers[0][1], (*truth)[1], 0.5);

  // A hidden body no longer counts.
  doc::doc_set_body_visible(t.doc(), doc::BodyId{t.cylinder, 0}, false);
  // The caches are refreshed after the visibility change and before the marks are read, so the
  // marks work from the new set of visible bodies.
  refresh_doc_caches(*t.app);
  t.frames();
  const auto box_only = com_markers(t.marks());
  ASSERT_EQ(box_only.size(), 1u);
  const auto box_truth = t.screen_of({30, 10, 5});
  EXPECT_NEAR(box_only[0][0], (*box_truth)[0], 0.05);
  EXPECT_NEAR(box_only[0][1], (*box_truth)[1], 0.05);
}

TEST(Inspection, TheMeasureLabelShowsTheDistanceAndTheMarksGoWithTheirStamps) {
  View v;
  v.app->measure_result.points = std::pair{Vec3d{0, 0, 0}, Vec3d{3, 0, 0}};
  v.app->com_result.centre = Vec3d{0, 0, 10};
  // A result is shown only while its stamp is close to the frame counter, so results set by hand
  // need the current count.
  v.app->measure_result.stamp = v.app->com_result.stamp = v.app->frame_counter;
  const Marks m = v.marks();
  const auto texts = of_kind<MarkText>(m);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "3.00 mm");
  EXPECT_EQ(texts[0].colour, kMarkWhite);
  ASSERT_EQ(of_kind<MarkRect>(m).size(), 1u);
  const MarkRect box = of_kind<MarkRect>(m)[0];
  const auto a = v.screen_of({0, 0, 0}), b = v.screen_of({3, 0, 0});
  EXPECT_NEAR((box.min[0] + box.max[0]) / 2, ((*a)[0] + (*b)[0]) / 2, 1e-3);
  // The label's box is centred 14 pixels above the midpoint of the two projected ends.
  EXPECT_NEAR((box.min[1] + box.max[1]) / 2, ((*a)[1] + (*b)[1]) / 2 - 14, 1e-3);
  EXPECT_EQ(com_markers(m).size(), 1u);

  // Drawn in the frames while the stamp is fresh, and gone in the third frame after it stopped.
  const std::uint64_t stamp = v.app->frame_counter;
  v.app->measure_result.stamp = v.app->com_result.stamp = stamp;
  for (int i = 1; i <= 3; ++i) {
    v.frames();
    // The ages checked below hold only if one call runs exactly one frame: at ages 1 and 2 the
    // marks remain, at 3 they are gone.
    ASSERT_EQ(v.app->frame_counter, stamp + static_cast<std::uint64_t>(i));
    EXPECT_EQ(test::find_text("3.00 mm").has_value(), i <= 2) << "frame " << i;
    EXPECT_EQ(com_markers(v.marks()).size(), i <= 2 ? 1u : 0u) << "frame " << i;
  }
}

} // namespace
} // namespace kovra::app
