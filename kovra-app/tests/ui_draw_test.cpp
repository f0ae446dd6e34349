// The painting layer: premultiplied colours, dashes along polylines, ellipses, polygons filled
// whatever their shape, and a triangle mesh added to a real draw list as one shape.

#include "kovra-app/src/ui/draw.hpp"

#include <cmath>
#include <numeric>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app::ui {
namespace {

using Dashes = std::vector<std::vector<Point>>;

TEST(UiColours, PremultipliedToStraightAlpha) {
  struct Case {
    std::uint8_t r, g, b, a;
    ImU32 straight;
  };
  const Case cases[] = {
      {232, 232, 232, 232, IM_COL32(255, 255, 255, 232)}, // white at alpha 232
      {0, 0, 0, 34, IM_COL32(0, 0, 0, 34)},               // black at alpha 34
      {247, 247, 248, 240, IM_COL32(255, 255, 255, 240)}, // channels above alpha: clamped, no overflow
      {235, 235, 235, 235, IM_COL32(255, 255, 255, 235)},
      {100, 50, 25, 200, IM_COL32(128, 64, 32, 200)}, // 127.5, 63.75, 31.875 rounded
      {251, 228, 226, 255, IM_COL32(251, 228, 226, 255)},
      {10, 20, 30, 0, 0}, // no alpha: transparent
  };
  for (const Case& c : cases)
    EXPECT_EQ(premul(c.r, c.g, c.b, c.a), c.straight) << int(c.r) << " " << int(c.a);
}

TEST(UiShapes, DashesAlongAPolyline) {
  struct Case {
    std::vector<Point> line;
    float dash, gap;
    Dashes dashes;
  };
  const Case cases[] = {
      {{{0, 0}, {20, 0}}, 7, 4, {{{0, 0}, {7, 0}}, {{11, 0}, {18, 0}}}},
      {{{0, 0}, {5, 0}}, 7, 4, {{{0, 0}, {5, 0}}}}, // shorter than a dash: one dash
      {{{0, 0}, {20, 0}}, 6, 4, {{{0, 0}, {6, 0}}, {{10, 0}, {16, 0}}}},
      {{{0, 0}, {0, 12}},
       2,
       1.5f,
       {{{0, 0}, {0, 2}}, {{0, 3.5f}, {0, 5.5f}}, {{0, 7}, {0, 9}}, {{0, 10.5f}, {0, 12}}}},
      // Measured along the whole line: the first dash bends round the corner.
      {{{0, 0}, {5, 0}, {5, 10}}, 7, 4, {{{0, 0}, {5, 0}, {5, 2}}, {{5, 6}, {5, 10}}}},
      {{{0, 0}, {0, 0}, {9, 0}}, 7, 4, {{{0, 0}, {7, 0}}}}, // a repeated point adds nothing
      {{{3, 3}}, 7, 4, {}},
      {{{3, 3}, {3, 3}}, 7, 4, {}},
      {{{0, 0}, {30, 0}}, 7, 0, {{{0, 0}, {30, 0}}}}, // no gap: solid
  };
  for (const Case& c : cases) {
    const Dashes got = dash_polyline(c.line, c.dash, c.gap);
    ASSERT_EQ(got.size(), c.dashes.size()) << c.line.size() << " points, dash " << c.dash;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.dashes[i].size()) << "dash " << i;
      for (std::size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_NEAR(got[i][k][0], c.dashes[i][k][0], 1e-5f) << "dash " << i << " point " << k;
        EXPECT_NEAR(got[i][k][1], c.dashes[i][k][1], 1e-5f) << "dash " << i << " point " << k;
      }
    }
  }
}

TEST(UiShapes, EllipsePoints) {
  const std::vector<Point> p = ellipse_points({10, 20}, 4, 2, 4);
  ASSERT_EQ(p.size(), 4u);
  const Point want[] = {{14, 20}, {10, 18}, {6, 20}, {10, 22}}; // right, top, left, bottom
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(p[i][0], want[i][0], 1e-5f);
    EXPECT_NEAR(p[i][1], want[i][1], 1e-5f);
  }
  for (const Point& q : ellipse_points({0, 0}, 30, 10, 64)) // on the ellipse
    EXPECT_NEAR(q[0] * q[0] / 900 + q[1] * q[1] / 100, 1.0f, 1e-5f);
  EXPECT_EQ(ellipse_points({0, 0}, 1, 1, 1).size(), 3u);
}

double shoelace(const std::vector<Point>& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    a += double(p[i][0]) * p[(i + 1) % p.size()][1] - double(p[(i + 1) % p.size()][0]) * p[i][1];
  return std::abs(a) / 2;
}

// The triangles cover the polygon: none of them degenerate, their areas adding up to its area.
TEST(UiShapes, PolygonTrianglesCoverAnyShape) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    double area;
    std::optional<std::size_t> triangles; // points − 2 where no point lies in line with others
  };
  const std::vector<Point> ell = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
  const std::vector<Point> ell_reversed(ell.rbegin(), ell.rend());
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100, 2},
      {"L", ell, 30 * 10 + 10 * 20, 4},
      {"L clockwise", ell_reversed, 500, 4},
      {"chevron", {{0, 0}, {10, 5}, {0, 10}, {4, 5}}, 30, 2},
      {"square with a point on a side", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 100, std::nullopt},
      {"in a line", {{0, 0}, {5, 0}, {10, 0}}, 0, 0},
      {"two points", {{0, 0}, {5, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> tri = polygon_triangles(c.points);
    ASSERT_EQ(tri.size() % 3, 0u);
    if (c.triangles) {
      ASSERT_EQ(tri.size(), 3 * *c.triangles);
    }
    double sum = 0;
    for (std::size_t t = 0; t < tri.size(); t += 3) {
      const std::vector<Point> one = {c.points[tri[t]], c.points[tri[t + 1]], c.points[tri[t + 2]]};
      EXPECT_GT(shoelace(one), 0.0);
      sum += shoelace(one);
    }
    EXPECT_NEAR(sum, c.area, 1e-6);
    EXPECT_NEAR(shoelace(c.points), c.area, 1e-9);
  }
}

// One mesh is one reserved shape: exactly its vertices and indices land in the draw list, a
// triangle naming a missing vertex is dropped, and each vertex keeps its colour.
TEST(UiShapes, MeshIsOneShapeInTheDrawList) {
  platform::FakeFrameDriver driver(400, 300);
  int vertices_added = -1, indices_added = -1;
  const ImU32 red = opaque(200, 30, 30), blue = opaque(30, 30, 200);
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    const MeshVertex vs[] = {{{100, 100}, red}, {{200, 100}, red}, {{200, 200}, red}, {{100, 200}, blue}};
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3, 0, 2, 9};
    draw_mesh(*dl, vs, idx);
    vertices_added = dl->VtxBuffer.Size - v0;
    indices_added = dl->IdxBuffer.Size - i0;
  });
  driver.frame(app);
  EXPECT_EQ(vertices_added, 4);
  EXPECT_EQ(indices_added, 6);
  EXPECT_EQ(test::fill_at({180, 120}), red); // inside the all-red triangle
  EXPECT_FALSE(test::fill_at({300, 250}));
}

TEST(UiShapes, ConcavePolygonFillLeavesItsNotchEmpty) {
  platform::FakeFrameDriver driver(400, 300);
  const ImU32 fill = opaque(31, 111, 197);
  test::LambdaApplication app([&](platform::FrameContext&) {
    const std::vector<Point> ell = {{50, 50}, {150, 50}, {150, 90}, {90, 90}, {90, 150}, {50, 150}};
    draw_polygon(*ImGui::GetForegroundDrawList(), ell, fill, 0, 1);
  });
  driver.frame(app);
  EXPECT_EQ(test::fill_at({70, 130}), fill);
  EXPECT_EQ(test::fill_at({140, 60}), fill);
  EXPECT_FALSE(test::fill_at({130, 130})); // the notch of the L
}

// Unselected check boxes and radio buttons carry an outline that sets them apart from the panel;
// the GUI's own light theme draws them white on white without one.
TEST(UiWidgets, UnselectedCheckBoxAndRadioButtonHaveAnOutline) {
  platform::FakeFrameDriver driver(400, 300);
  ImVec2 box_min, box_max, radio_min, radio_max, plain_min, plain_max;
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImGui::SetNextWindowPos({20, 20});
    ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    bool off = false;
    checkbox("##outlined", &off);
    box_min = ImGui::GetItemRectMin();
    box_max = ImGui::GetItemRectMax();
    radio_button("##radio", false);
    radio_min = ImGui::GetItemRectMin();
    radio_max = ImGui::GetItemRectMax();
    ImGui::Checkbox("##plain", &off);
    plain_min = ImGui::GetItemRectMin();
    plain_max = ImGui::GetItemRectMax();
    ImGui::End();
  });
  driver.frame(app);
  driver.frame(app);
  // A one-point outline is an anti-aliased line of no solid width: its vertices carry its colour.
  const auto outlined = [](ImVec2 min, ImVec2 max) {
    int on_edge = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        on_edge += v.col == kCheckOutline && v.pos.x >= min.x - 1 && v.pos.x <= max.x + 1 &&
                   v.pos.y >= min.y - 1 && v.pos.y <= max.y + 1;
    return on_edge >= 4;
  };
  EXPECT_TRUE(outlined(box_min, box_max));
  EXPECT_TRUE(outlined(radio_min, radio_max));
  EXPECT_FALSE(outlined(plain_min, plain_max));
}

// The box probe finds a thin anti-aliased outline wherever in the box its core lies, and only a
// shape of exactly that colour that is still on top there inside its clip rectangle.
TEST(UiShapes, FillNearFindsAThinOutlineOnTopInItsBox) {
  platform::FakeFrameDriver driver(400, 300);
  const ImU32 outline = opaque(31, 111, 197), cover = opaque(240, 240, 240);
  test::LambdaApplication app([&](platform::FrameContext&) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRect({100, 100}, {200, 140}, outline, 2.0f, 0, 1.5f);
    dl->AddRectFilled({190, 90}, {210, 150}, cover); // hides the right edge
    dl->PushClipRect({0, 0}, {400, 120});
    dl->AddRect({250, 100}, {300, 140}, outline, 0.0f, 0, 1.5f); // its lower half clipped away
    dl->PopClipRect();
  });
  driver.frame(app);
  struct Case {
    ImVec2 centre;
    float half_size;
    bool found;
    const char* what;
  };
  const Case cases[] = {
      {{100.0f, 120.0f}, 2.0f, true, "the left edge"},
      {{101.6f, 120.0f}, 2.0f, true, "the left edge off centre"},
      {{150.0f, 100.0f}, 2.0f, true, "the top edge"},
      {{150.0f, 120.0f}, 10.0f, false, "inside the outline"},
      {{97.0f, 120.0f}, 2.0f, false, "beside it, on the anti-aliased fringe at most"},
      {{200.0f, 120.0f}, 3.0f, false, "the edge under the later fill"},
      {{275.0f, 100.0f}, 2.0f, true, "the clipped one's top edge"},
      {{250.0f, 130.0f}, 2.0f, false, "the clipped one's lower half"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test::fill_near(c.centre, c.half_size, outline), c.found) << c.what;
  EXPECT_TRUE(test::fill_near({200.0f, 120.0f}, 3.0f, cover));
}

} // namespace
} // namespace kovra::app::ui
