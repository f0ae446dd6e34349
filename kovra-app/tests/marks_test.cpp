// The tool's marks as the shapes they are painted with: handles by kind with the label of the
// highlighted one and the padlock of a locked one, click points with the first hovered one,
// snap and picked point markers, and the origin planes offered for a new sketch (their order by
// how face-on they are seen, their size at any zoom and their colours). Then the marks of a test
// tool on the App through the fake frame driver, with the handles switch off and on.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/marks.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

// Feeds hand-made cameras, handles, click points and snap caches to the functions that build
// marks, and checks the returned lists shape by shape. A list is ordered by painting, so position
// in it is part of what is tested: planes() pairs a closed path with the text right after it, and
// all_of() pulls out one shape type in list order. Expected screen positions come from
// project_to_screen and handle_grip with the same matrices the marks get, so few coordinates are
// written out. The last test instead runs the App through the fake driver and reads colours and
// texts back from the drawn frame.
constexpr ViewportRect kRect{100, 50, 900, 650};

// Angles are in radians: the field of view 0.5236 is 30°, and a yaw of -1.5708 is a quarter turn,
// which puts the viewer in front with +x to the right. Fields not set here keep the OrbitCamera
// defaults.
OrbitCamera camera(float yaw, float pitch, float distance = 250.0f) {
  OrbitCamera c;
  c.yaw = yaw;
  c.pitch = pitch;
  c.distance = distance;
  c.fov = 0.5236f;
  return c;
}

struct Plane {
  std::string name;
  MarkPath square;
};

// The squares with the names that follow each of them, in painting order.
std::vector<Plane> planes(const Marks& marks) {
  std::vector<Plane> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto* path = std::get_if<MarkPath>(&marks[i]);
    // Open paths are skipped because the axes in the same list are MarkPaths too, and only their
    // closed flag tells them from the squares.
    if (!path || !path->closed)
      continue;
    // The name stays empty when no text follows the square, so a missing name fails the comparison
    // with "XY" and the like instead of dropping the square.
    Plane p{"", *path};
    if (i + 1 < marks.size())
      if (const auto* t = std::get_if<MarkText>(&marks[i + 1]))
        p.name = t->text;
    out.push_back(p);
  }
  return out;
}

// Shoelace formula: the cross products of neighbouring corners are summed, with the modulo joining
// the last corner to the first, and half the absolute sum is the area. For (0,0), (10,0), (10,10),
// (0,10) the terms are 0, 100, 100, 0, so the result is 100. Taking the absolute value makes the
// winding direction irrelevant.
float area(const MarkPath& p) {
  float a = 0.0f;
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    const ScreenPoint& u = p.points[i];
    const ScreenPoint& v = p.points[(i + 1) % p.points.size()];
    a += u[0] * v[1] - v[0] * u[1];
  }
  return std::abs(a) / 2.0f;
}

// Width in x alone; height is ignored. A path without points would give -2e9, so callers need a
// real square.
float extent(const MarkPath& p) {
  float lo = 1e9f, hi = -1e9f;
  for (const ScreenPoint& q : p.points) {
    lo = std::min(lo, q[0]);
    hi = std::max(hi, q[0]);
  }
  return hi - lo;
}

TEST(OriginPlanes, TheMostFaceOnPlaneIsPaintedLast) {
  struct Case {
    const char* what;
    OrbitCamera cam;
    std::string last;
  };
  // The two side views keep a pitch of 0.05 rather than 0, so the ground plane XY is seen as a
  // thin sliver and not exactly edge-on.
  const Case cases[] = {
      {"looking down Z", camera(-1.5708f, kPitchLimit), "XY"},
      {"from the front", camera(-1.5708f, 0.05f), "XZ"},
      {"from the right", camera(0.0f, 0.05f), "YZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = planes(origin_plane_marks(c.cam, kRect, kNoOriginPlane));
    // A fatal assertion, because back() on an empty list would be undefined.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p.back().name, c.last);
  }
  // From above, XZ and YZ are seen edge-on: lines rather than squares.
  const auto top = planes(origin_plane_marks(camera(-1.5708f, kPitchLimit), kRect, kNoOriginPlane));
  // XY is at index 2, being painted last. The absolute bound rules out three collapsed squares,
  // which the two relative checks below could not tell apart from a good picture by themselves.
  EXPECT_GT(area(top[2].square), 1000.0f);
  EXPECT_LT(area(top[0].square), 0.01f * area(top[2].square));
  EXPECT_LT(area(top[1].square), 0.01f * area(top[2].square));
}

TEST(OriginPlanes, ZoomKeepsTheScreenSize) {
  // The distances 80 and 2000 differ 25 times, so squares of a fixed size in the model would
  // differ about as much on the screen, far beyond the 1% allowed below.
  const auto near = planes(origin_plane_marks(camera(-0.9f, 0.5f, 80.0f), kRect, kNoOriginPlane));
  const auto far = planes(origin_plane_marks(camera(-0.9f, 0.5f, 2000.0f), kRect, kNoOriginPlane));
  ASSERT_EQ(near.size(), 3u);
  ASSERT_EQ(far.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The direction of view is the same in both cameras, so the order must match too; this also
    // makes sure that index i compares the same plane with itself.
    EXPECT_EQ(near[i].name, far[i].name);
    EXPECT_NEAR(extent(near[i].square), extent(far[i].square), 0.01f * extent(far[i].square));
  }
}

TEST(OriginPlanes, TheHoveredPlaneIsBlueAndTheOthersOrange) {
  // The hovered number indexes names[] below: 0 is XY, 1 is XZ and 2 is YZ. The squares are found
  // by name because their painting order depends on the camera.
  for (std::uint8_t hovered : {0, 1, 2}) {
    const auto p = planes(origin_plane_marks(camera(-0.9f, 0.5f), kRect, hovered));
    ASSERT_EQ(p.size(), 3u);
    const std::string names[] = {"XY", "XZ", "YZ"};
    for (const Plane& plane : p) {
      SCOPED_TRACE(plane.name);
      if (plane.name == names[hovered]) {
        EXPECT_EQ(plane.square.fill, ui::premul(25, 62, 100, 110));
        EXPECT_EQ(plane.square.stroke, ui::opaque(26, 111, 216));
        EXPECT_EQ(plane.square.width, 2.0f);
      } else {
        EXPECT_EQ(plane.square.fill, ui::premul(43, 30, 9, 46));
        EXPECT_EQ(plane.square.stroke, ui::opaque(208, 138, 32));
        EXPECT_EQ(plane.square.width, 1.0f);
      }
    }
  }
}

TEST(OriginPlanes, AxesWithLettersAndTheOriginDotComeLast) {
  const OrbitCamera cam = camera(-0.9f, 0.5f);
  const Marks marks = origin_plane_marks(cam, kRect, kNoOriginPlane);
  // Three squares with their names take indices 0 to 5, three axis lines with their letters 6 to
  // 11, and the dot is the thirteenth mark. The loop below relies on this: for Y, a = 1, the line
  // is at 8 and the letter at 9.
  ASSERT_EQ(marks.size(), 3u * 2u + 3u * 2u + 1u);
  const auto* dot = std::get_if<MarkCircle>(&marks.back());
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->radius, 3.5f);
  EXPECT_EQ(dot->fill, ui::opaque(64, 64, 64));
  const ScreenPoint origin = *project_to_screen(viewport_camera_matrices(cam, kRect), {0, 0, 0});
  EXPECT_EQ(dot->centre, origin);
  const char* letters[] = {"X", "Y", "Z"};
  const ImU32 colours[] = {ui::opaque(216, 51, 51), ui::opaque(51, 158, 51), ui::opaque(51, 102, 230)};
  for (int a = 0; a < 3; ++a) {
    const auto& line = std::get<MarkPath>(marks[6 + 2 * a]);
    const auto& letter = std::get<MarkText>(marks[7 + 2 * a]);
    EXPECT_FALSE(line.closed);
    EXPECT_EQ(line.width, 2.5f);
    EXPECT_EQ(line.stroke, colours[a]);
    // Exact equality is possible because the line starts at the same projection of (0, 0, 0) that
    // the dot uses; the letter likewise shares its position with the far end of the line.
    EXPECT_EQ(line.points.front(), origin);
    EXPECT_EQ(letter.text, letters[a]);
    EXPECT_EQ(letter.colour, colours[a]);
    EXPECT_EQ(letter.at, line.points.back());
  }
}

// Order within the one type is kept, so an index into the result follows painting order, but the
// position relative to other shape types is lost.
template <class T> std::vector<T> all_of(const Marks& marks) {
  std::vector<T> out;
  for (const Mark& m : marks)
    if (const auto* t = std::get_if<T>(&m))
      out.push_back(*t);
  return out;
}

float length(const ScreenPoint& a, const ScreenPoint& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Shared by most handle and point tests. The slight downward pitch of 0.3 leaves directions along
// x and along z both clearly visible on the screen.
const ViewportMatrices kFront = viewport_camera_matrices(camera(-1.5708f, 0.3f), kRect);

// The drag kind is left at its default, which the tests below expect to behave as a straight
// handle labelled in millimetres.
HandleInfo linear(std::optional<std::string> label = std::nullopt, bool locked = false) {
  HandleInfo i;
  i.label = std::move(label);
  i.locked = locked;
  return i;
}

TEST(ToolMarks, ALinearHandleOfValueZeroSitsFortyPointsFromItsBase) {
  // All three values are too small to give a usable handle at true scale, so the grip is held 40
  // points from the base. The sign still picks the side, and zero counts as positive.
  for (double value : {0.0, -0.0001, 0.5}) {
    SCOPED_TRACE(value);
    const ToolHandle h{value, {0, 0, 0}, {1, 0, 0}};
    const HandleInfo infos[] = {linear()};
    const Marks marks = handle_marks(kFront, {&h, 1}, infos, std::nullopt, std::nullopt);
    const auto paths = all_of<MarkPath>(marks);
    ASSERT_EQ(paths.size(), 2u); // the line and the arrowhead
    // The first path runs from the base to the grip, in that order; the direction check below
    // depends on it.
    const ScreenPoint base = paths[0].points[0], grip = paths[0].points[1];
    EXPECT_NEAR(length(base, grip), 40.0f, 1e-3f);
    // +x points to the right on the screen from the front: a negative value goes left.
    EXPECT_EQ(grip[0] > base[0], value >= 0.0);
    EXPECT_EQ(paths[0].width, 2.0f);
    EXPECT_EQ(paths[1].fill, kMarkBlue);
    EXPECT_EQ(paths[1].stroke, kMarkWhite);
    const auto dots = all_of<MarkCircle>(marks);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].centre, base);
    EXPECT_EQ(dots[0].radius, 3.5f);
    EXPECT_TRUE(all_of<MarkText>(marks).empty()); // not highlighted: no label
  }
}

TEST(ToolMarks, OnlyTheHighlightedHandleHasALabel) {
  // One base but two directions, x and z, keeps the grips apart, so a pointer placed on one grip
  // does not also hover the other.
  const ToolHandle handles[] = {{12.0, {0, 0, 0}, {1, 0, 0}}, {20.0, {0, 0, 0}, {0, 0, 1}}};
  struct Case {
    const char* what;
    std::vector<HandleInfo> infos;
    int hovered; // the handle under the pointer, −1 none
    std::optional<std::size_t> dragged;
    std::vector<std::string> labels;
    std::size_t padlocks; // rectangles of a padlock body
  };
  // Without a label of its own a handle shows its value, 20.0 becoming "20.00 mm". A lock replaces
  // even a given label with the message, while the padlock is drawn whether or not the handle is
  // highlighted.
  const Case cases[] = {
      {"nothing highlighted", {linear(), linear()}, -1, std::nullopt, {}, 0},
      {"the second hovered", {linear(), linear()}, 1, std::nullopt, {"20.00 mm"}, 0},
      {"the first dragged", {linear("Vzdálenost"), linear()}, -1, 0, {"Vzdálenost"}, 0},
      {"locked and hovered",
       {linear("Vzdálenost", true), linear()},
       0,
       std::nullopt,
       {"zamčeno: pole má vzorec"},
       1},
      {"locked, not highlighted", {linear("Vzdálenost", true), linear()}, 1, std::nullopt, {"20.00 mm"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScreenPoint> pointer;
    if (c.hovered >= 0)
      pointer = handle_grip(kFront, handles[c.hovered], c.infos[static_cast<std::size_t>(c.hovered)])->grip;
    // Pointer and dragged index are separate ways to highlight: the dragged case has no pointer at
    // all and still expects its label.
    const Marks marks = handle_marks(kFront, handles, c.infos, pointer, c.dragged);
    std::vector<std::string> labels;
    for (const MarkText& t : all_of<MarkText>(marks)) {
      labels.push_back(t.text);
      EXPECT_EQ(t.colour, ui::opaque(48, 51, 56));
      EXPECT_EQ(t.pivot, (std::array{0.0f, 0.5f}));
    }
    EXPECT_EQ(labels, c.labels);
    // The padlock body is the one rectangle among these marks, so counting rectangles counts
    // padlocks.
    EXPECT_EQ(all_of<MarkRect>(marks).size(), c.padlocks);
  }
}

TEST(ToolMarks, HandleKindsAndTheirLabels) {
  struct Case {
    std::uint8_t kind;
    double value;
    std::string label;
  };
  // Kinds 1 and 2 print two decimals, so 3.456 becomes 3.46; kind 3 rounds to whole degrees, 44.6
  // to 45; kind 4 shows a word and no value.
  const Case cases[] = {
      {1, 3.456, "3.46 mm"}, {2, -7.0, "-7.00 mm"}, {3, 44.6, "45 deg"}, {4, 0.0, "přesunout"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // For kind 3 the direction is the axis of rotation, so it must not be parallel to the
    // reference x, from which no angle about x could be measured.
    const ToolHandle h{c.value, {0, 0, 0}, c.kind == 3 ? Vec3f{0, 0, 1} : Vec3f{1, 0, 0}};
    HandleInfo info;
    info.drag_kind = c.kind;
    info.reference = {1, 0, 0};
    info.radius = 30.0f;
    const auto grip = handle_grip(kFront, h, info);
    ASSERT_TRUE(grip);
    // The handle's own grip serves as the pointer, which highlights it; without that there would
    // be no label to read.
    const Marks marks = handle_marks(kFront, {&h, 1}, {&info, 1}, grip->grip, std::nullopt);
    const auto texts = all_of<MarkText>(marks);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, c.label);
    EXPECT_EQ(texts[0].at, (ScreenPoint{grip->grip[0] + 14.0f, grip->grip[1]})); // 14 points right
  }
}

TEST(ToolMarks, AZRotationArcIsBlueIdleAndOrangeThreePointsHovered) {
  const ToolHandle h{30.0, {0, 0, 0}, {0, 0, 1}};
  HandleInfo info;
  info.drag_kind = 3;
  info.reference = {1, 0, 0};
  info.radius = 30.0f;
  // Seen from high above, the ring about z is open rather than a flat ellipse.
  const ViewportMatrices top = viewport_camera_matrices(camera(-1.5708f, 1.2f), kRect);
  const auto grip = handle_grip(top, h, info);
  ASSERT_TRUE(grip);
  struct Case {
    std::optional<ScreenPoint> pointer;
    ImU32 colour;
    float width;
  };
  // The two offsets bracket the hover distance: 11 points from the grip still highlights, 13 no
  // longer does.
  const Case cases[] = {{std::nullopt, kMarkBlue, 2.0f},
                        {ScreenPoint{grip->grip[0] + 11.0f, grip->grip[1]}, kMarkOrange, 3.0f},
                        {ScreenPoint{grip->grip[0] + 13.0f, grip->grip[1]}, kMarkBlue, 2.0f}};
  for (const Case& c : cases) {
    const Marks marks = handle_marks(top, {&h, 1}, {&info, 1}, c.pointer, std::nullopt);
    const auto arcs = all_of<MarkPath>(marks);
    ASSERT_EQ(arcs.size(), 1u);
    // 25 points make 24 straight segments, and the arc is left open.
    EXPECT_EQ(arcs[0].points.size(), 25u);
    EXPECT_FALSE(arcs[0].closed);
    EXPECT_EQ(arcs[0].stroke, c.colour);
    EXPECT_EQ(arcs[0].width, c.width);
    const auto knob = all_of<MarkCircle>(marks);
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_EQ(knob[0].fill, c.colour);
    EXPECT_EQ(knob[0].radius, 6.0f);
  }
  // About x the idle ring is red, about y green.
  for (const auto& [axis, colour] :
       {std::pair{Vec3f{1, 0, 0}, kAxisRed}, std::pair{Vec3f{0, -1, 0}, kAxisGreen}}) {
    const ToolHandle turned{30.0, {0, 0, 0}, axis};
    HandleInfo i = info;
    // The reference is moved to z because the old one, x, would coincide with the first axis; z is
    // at right angles to both. The second axis points along -y and must still be green, so the
    // sign does not affect the colour.
    i.reference = {0, 0, 1};
    const auto arcs =
        all_of<MarkPath>(handle_marks(kFront, {&turned, 1}, {&i, 1}, std::nullopt, std::nullopt));
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].stroke, colour);
  }
}

TEST(ToolMarks, OfTwoClickPointsNearThePointerOnlyTheFirstIsOrange) {
  // The second point is half a millimetre from the first, near enough to be hovered as well, and
  // the third is far away. The trailing 1 or 0 marks a point as active or inactive.
  const ClickPoint points[] = {{{0, 0, 0}, 1}, {{0.5f, 0, 0}, 0}, {{200, 0, 0}, 1}};
  const ScreenPoint a = *project_to_screen(kFront, {0, 0, 0});
  const Marks marks = click_point_marks(kFront, points, a);
  const auto circles = all_of<MarkCircle>(marks);
  ASSERT_EQ(circles.size(), 3u);
  EXPECT_EQ(circles[0].fill, kMarkOrange); // active: filled
  EXPECT_EQ(circles[1].fill, kMarkWhite);  // inactive: white with a blue ring and cross
  EXPECT_EQ(circles[1].stroke, kMarkBlue);
  EXPECT_EQ(circles[2].fill, kMarkBlue);
  const auto crosses = all_of<MarkPath>(marks);
  ASSERT_EQ(crosses.size(), 2u);
  EXPECT_EQ(crosses[0].stroke, kMarkBlue);
  // A stroke of the cross is the diagonal of a square reaching 3.85 points each way from the
  // centre: 7.7 times the root of 2, about 10.89.
  EXPECT_NEAR(length(crosses[0].points[0], crosses[0].points[1]), 2.0f * 3.85f * std::sqrt(2.0f), 1e-4f);
}

TEST(ToolMarks, SnapPointsShowOnlyWhileTheActiveSlotTakesPoints) {
  BodyView body;
  // The same body id has to appear in the view, the cache and the items, since it is what links a
  // picked vertex to its position.
  body.id = 5 << 16;
  const DocViewCache cache{{SnapBody{5 << 16, {{10, 0, 0}}}}, nullptr, {}, {}};
  const BodyView* bodies[] = {&body};
  SnapCache snap;
  // One candidate of each kind, spaced 20 apart along x. They are drawn as a circle, a path and a
  // rectangle, which is why the count below adds up three shape types.
  snap.candidates = {{{2, 0, 0, 5 << 16, 0}, {0, 0, 0}, {}, kSnapVertex},
                     {{1, 0, 3, 5 << 16, 0}, {20, 0, 0}, {1, 0, 0}, kSnapLineMidpoint},
                     {{0, 0, 1, 5 << 16, 0}, {40, 0, 0}, {0, 0, 1}, kSnapFaceCentre}};
  std::vector<ToolInput> inputs(2);
  // This item equals that of the first snap candidate, but the candidate sits at the origin. A
  // picked marker at (10, 0, 0) therefore proves that its position was taken from the cache.
  inputs[0].picks = {{2, 0, 0, 5 << 16, 0}}; // the cache's vertex 0 at (10, 0, 0)
  const std::size_t slots[] = {0};
  PointMarkerInputs in;
  in.point_slots = slots;
  in.inputs = inputs;
  in.snap = &snap;
  in.bodies = bodies;
  in.cache = &cache;
  in.hover = snap.candidates[0].item;
  in.pointer = project_to_screen(kFront, {0, 0, 0});
  struct Case {
    std::size_t active;
    std::size_t markers;
  };
  // Slot 0 is listed in point_slots, so three snap shapes and the picked marker appear. Slot 1 is
  // not, and just the marker of the earlier pick remains.
  for (const Case& c : {Case{0, 3 + 1}, Case{1, 1}}) {
    in.active_slot = c.active;
    const Marks marks = point_markers(kFront, in);
    EXPECT_EQ(all_of<MarkCircle>(marks).size() + all_of<MarkPath>(marks).size() +
                  all_of<MarkRect>(marks).size(),
              c.markers);
    // The picked vertex: blue with a white outline, last.
    const auto& picked = std::get<MarkCircle>(marks.back());
    EXPECT_EQ(picked.fill, kMarkBlue);
    EXPECT_EQ(picked.stroke, kMarkWhite);
    EXPECT_EQ(picked.centre, *project_to_screen(kFront, {10, 0, 0}));
  }
  in.active_slot = 0;
  const Marks marks = point_markers(kFront, in);
  EXPECT_EQ(std::get<MarkCircle>(marks[0]).fill, kMarkOrange); // the hovered snap point
  // Marks follow the order of the candidates, so index 1 is the line midpoint and index 2 the face
  // centre.
  const auto& edge = std::get<MarkPath>(marks[1]);
  EXPECT_EQ(edge.fill, kMarkWhite);
  EXPECT_EQ(edge.stroke, kMarkBlue);
  EXPECT_NEAR(length(edge.points[1], edge.points[2]), 5.0f, 1e-3f);
  const auto& face = std::get<MarkRect>(marks[2]);
  EXPECT_NEAR(face.max[0] - face.min[0], 10.0f, 1e-4f);
  // With no slot taking points the picked marker goes as well, although the pick is still in the
  // inputs.
  in.point_slots = {};
  EXPECT_TRUE(point_markers(kFront, in).empty());
}

// The App's frame with the test tool: a linear handle at the origin and an active click point.
TEST(ToolMarks, TheHandlesSwitchRemovesHandlesButKeepsClickPoints) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  // The script is shared with the tool, so the test can compute the grip from the very handle the
  // tool reports.
  auto script = std::make_shared<test::MarkScript>();
  script->handles = {{12.0, {0, 0, 0}, {0, 0, 1}}};
  script->infos = {linear()};
  script->click_points = {{{60, 0, 0}, 1}};
  start_tool(*app, std::make_unique<test::MarkTool>(script), {});
  const auto frame = [&] {
    driver.frame(*app);
    driver.advance(1.0 / 60.0);
  };
  // A first frame is run before the matrices are taken, so that they use the viewport of the
  // laid-out window.
  frame();
  const ViewportMatrices m = viewport_camera_matrices(app->view.camera, app->viewport);
  const auto grip = handle_grip(m, script->handles[0], script->infos[0]);
  ASSERT_TRUE(grip);
  const auto click = project_to_screen(m, {60, 0, 0});
  ASSERT_TRUE(click);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    app->user_settings.handles = on;
    driver.move_pointer(grip->grip[0], grip->grip[1]);
    frame();
    frame();
    // Hovered at its grip, the handle is orange down to the dot at its base.
    EXPECT_EQ(test::fill_at(ImVec2(grip->base[0], grip->base[1])) == kMarkOrange, on);
    // Comparing with the switch tests both directions: the label must be there when handles are on
    // and gone when they are off.
    EXPECT_EQ(test::find_text("12.00 mm").has_value(), on) << test::all_drawn_text();
    // The pointer rests on the handle's grip, so the click point is not hovered and keeps its
    // active blue in both rounds.
    EXPECT_EQ(test::fill_at(ImVec2((*click)[0], (*click)[1])), kMarkBlue);
  }
}

} // namespace
} // namespace kovra::app
