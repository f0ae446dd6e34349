// The tool's marks as the shapes they are painted with: the origin planes offered for a new
// sketch, their order by how face-on they are seen, their size at any zoom and their colours.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/marks.hpp"

namespace kovra::app {
namespace {

constexpr ViewportRect kRect{100, 50, 900, 650};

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
    if (!path || !path->closed)
      continue;
    Plane p{"", *path};
    if (i + 1 < marks.size())
      if (const auto* t = std::get_if<MarkText>(&marks[i + 1]))
        p.name = t->text;
    out.push_back(p);
  }
  return out;
}

float area(const MarkPath& p) {
  float a = 0.0f;
  for (std::size_t i = 0; i < p.points.size(); ++i) {
    const ScreenPoint& u = p.points[i];
    const ScreenPoint& v = p.points[(i + 1) % p.points.size()];
    a += u[0] * v[1] - v[0] * u[1];
  }
  return std::abs(a) / 2.0f;
}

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
  const Case cases[] = {
      {"looking down Z", camera(-1.5708f, kPitchLimit), "XY"},
      {"from the front", camera(-1.5708f, 0.05f), "XZ"},
      {"from the right", camera(0.0f, 0.05f), "YZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = planes(origin_plane_marks(c.cam, kRect, kNoOriginPlane));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p.back().name, c.last);
  }
  // From above, XZ and YZ are seen edge-on: lines rather than squares.
  const auto top = planes(origin_plane_marks(camera(-1.5708f, kPitchLimit), kRect, kNoOriginPlane));
  EXPECT_GT(area(top[2].square), 1000.0f);
  EXPECT_LT(area(top[0].square), 0.01f * area(top[2].square));
  EXPECT_LT(area(top[1].square), 0.01f * area(top[2].square));
}

TEST(OriginPlanes, ZoomKeepsTheScreenSize) {
  const auto near = planes(origin_plane_marks(camera(-0.9f, 0.5f, 80.0f), kRect, kNoOriginPlane));
  const auto far = planes(origin_plane_marks(camera(-0.9f, 0.5f, 2000.0f), kRect, kNoOriginPlane));
  ASSERT_EQ(near.size(), 3u);
  ASSERT_EQ(far.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(near[i].name, far[i].name);
    EXPECT_NEAR(extent(near[i].square), extent(far[i].square), 0.01f * extent(far[i].square));
  }
}

TEST(OriginPlanes, TheHoveredPlaneIsBlueAndTheOthersOrange) {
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
    EXPECT_EQ(line.points.front(), origin);
    EXPECT_EQ(letter.text, letters[a]);
    EXPECT_EQ(letter.colour, colours[a]);
    EXPECT_EQ(letter.at, line.points.back());
  }
}

} // namespace
} // namespace kovra::app
