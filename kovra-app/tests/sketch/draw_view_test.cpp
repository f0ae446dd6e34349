// The drawing of the open sketch: the grid's spacing and lines, the colours and halos of curves by
// their state, and the mixed-shapes scene drawn by a real App on a real document through the fake
// frame driver, probed where the sketch's own geometry lands on the screen.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
using ui::premul;

using kovra::core::kPi;

TEST(SketchGrid, SpacingStaysBetween12And90Pixels) {
  struct Case {
    double step, px, want;
  };
  const Case cases[] = {
      {5, 1, 20},              // 5 → 10 → 20
      {5, 0.01, 0.625},        // 5 → 2.5 → 1.25 → 0.625 (62.5 px)
      {0, 1, 20},              // no step of its own: 5
      {-3, 0.1, 5},            // 50 px as it is
      {1, 1e-7, 0.0009765625}, // halving stops at the first step at or below 0.001
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(sketch_grid_step(c.step, c.px), c.want) << c.step << " at " << c.px;
}

TEST(SketchGrid, EveryFifthLineIsMajorAndTooManyAreNone) {
  const std::vector<SketchGridLine> lines = sketch_grid_lines({-5.5, 0.2}, {1.5, 0.8}, 1.0);
  // Columns −6 … 2, then rows 0 … 1, each across the box.
  ASSERT_EQ(lines.size(), 9u + 2u);
  struct Want {
    double x;
    bool major;
  };
  const Want columns[] = {{-6, false}, {-5, true}, {-4, false}, {0, true}, {1, false}, {2, false}};
  for (const Want& w : columns) {
    const auto it =
        std::ranges::find_if(lines, [&](const SketchGridLine& l) { return l.a.x == w.x && l.b.x == w.x; });
    ASSERT_NE(it, lines.end()) << w.x;
    EXPECT_EQ(it->major, w.major) << w.x;
    EXPECT_EQ(it->a.y, 0.2);
    EXPECT_EQ(it->b.y, 0.8);
  }
  EXPECT_EQ(lines[9], (SketchGridLine{{-5.5, 0}, {1.5, 0}, true}));
  EXPECT_EQ(lines[10], (SketchGridLine{{-5.5, 1}, {1.5, 1}, false}));
  // 600 index steps are drawn, 601 are not.
  EXPECT_EQ(sketch_grid_lines({0, 0}, {600, 0}, 1.0).size(), 601u + 1u);
  EXPECT_TRUE(sketch_grid_lines({0, 0}, {601, 0}, 1.0).empty());
  EXPECT_TRUE(sketch_grid_lines({0, 0}, {1e300, 1}, 1e-300).empty());
}

// A session made by hand: a line (points 1, 2; line 3) and a circle (centre 4, circle 5), with a
// tangent constraint between them.
SketchSession two_curves() {
  SketchSession s;
  const auto line = sk::sketch_add_line_points(s.data, {0, 0}, {10, 0});
  const auto circle = sk::sketch_add_circle(s.data, {5, 5}, 3);
  EXPECT_TRUE(line && circle);
  EXPECT_EQ(line->line, 3u);
  EXPECT_EQ(circle->circle, 5u);
  EXPECT_TRUE(sk::sketch_add_constraint(s.data, sk::con::Tangent{3, 5}));
  return s;
}

TEST(SketchColours, FailedOverConstructionOverDeterminedOverFree) {
  struct Case {
    const char* name;
    bool failed, construction, determined;
    ImU32 colour;
  };
  const Case cases[] = {
      {"failed", true, true, true, premul(192, 42, 34, 255)},
      {"construction", false, true, true, premul(224, 138, 26, 255)},
      {"determined", false, false, true, premul(20, 20, 20, 255)},
      {"free", false, false, false, premul(31, 111, 197, 255)},
  };
  for (const Case& c : cases) {
    SketchSession s = two_curves();
    s.data.entities[4].construction = c.construction;
    if (c.determined)
      s.solve.determined = {5};
    if (c.failed)
      s.failed_marks = {0};
    EXPECT_EQ(sketch_entity_colour(sketch_failed_ids(s), s, 5), c.colour) << c.name;
  }
}

TEST(SketchColours, FailedIdsNameTheCurvesAndTheirPoints) {
  SketchSession s = two_curves();
  s.failed_marks = {7}; // no such constraint
  EXPECT_TRUE(sketch_failed_ids(s).empty());
  s.solve.conflicting = {0};
  std::vector<SkId> ids = sketch_failed_ids(s);
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<SkId>{1, 2, 3, 4, 5}));
}

TEST(SketchColours, MarkedBySelectionPicksOrTheGivenList) {
  SketchSession s = two_curves();
  EXPECT_FALSE(sketch_entity_marked(s, {}, 3));
  s.selection = {SketchItemRef{1, 0, 0}}; // the tangent constraint: not the line itself
  EXPECT_FALSE(sketch_entity_marked(s, {}, 3));
  const std::vector<SkId> of_constraints = selected_constraint_entities(s);
  EXPECT_EQ(of_constraints, (std::vector<SkId>{3, 5}));
  EXPECT_TRUE(sketch_entity_marked(s, of_constraints, 3));
  s.selection = {SketchItemRef{0, 3, 0}};
  EXPECT_TRUE(sketch_entity_marked(s, {}, 3));
  s.selection.clear();
  s.tool.picks = {5};
  EXPECT_TRUE(sketch_entity_marked(s, {}, 5));
  s.hover = SketchItemRef{1, 0, 0};
  EXPECT_EQ(hovered_constraint_entities(s), (std::vector<SkId>{3, 5}));
  s.hover = SketchItemRef{1, 0, 4}; // beyond the constraints
  EXPECT_TRUE(hovered_constraint_entities(s).empty());
}

TEST(SketchCurves, PolylinesOfEachKind) {
  sketch_pixel_size = 0.0; // 72 segments a turn
  sk::SketchData d;
  const auto full = sk::sketch_add_center_arc(d, {0, 0}, {5, 0}, {5, 0});  // ends coincide
  const auto half = sk::sketch_add_center_arc(d, {0, 0}, {0, -5}, {0, 5}); // the right half
  const std::array<Vec2, 3> through{Vec2{0, 0}, Vec2{5, 5}, Vec2{10, 0}};
  const auto spline = sk::sketch_add_spline_through(d, through);
  ASSERT_TRUE(full && half && spline);
  d.entities.push_back(sk::SkEntity{sk::geom::Line{1, 99}}); // an end that names nothing
  const auto broken = static_cast<SkId>(d.entities.size());

  const auto circle = sketch_entity_polyline(d, full->arc);
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->size(), 73u);
  const auto right = sketch_entity_polyline(d, half->arc);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->size(), 37u);
  for (const Vec2& p : *right)
    EXPECT_GE(p.x, -1e-9);
  EXPECT_NEAR(right->front().y, -5, 1e-12);
  EXPECT_NEAR(right->back().y, 5, 1e-12);
  const auto curve = sketch_entity_polyline(d, *spline);
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->front(), (Vec2{0, 0}));
  EXPECT_EQ(curve->back(), (Vec2{10, 0}));
  EXPECT_FALSE(sketch_entity_polyline(d, broken));
  EXPECT_FALSE(sketch_entity_polyline(d, full->centre)); // a point
  // A spline keeps the points that are there.
  std::get<sk::geom::Spline>(d.entities[*spline - 1].geom).pts.push_back(500);
  const auto kept = sketch_entity_polyline(d, *spline);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->back(), (Vec2{10, 0}));
}

// The colour of the topmost one-coloured triangle under a point in the last frame, textured or
// not (thick and thin lines are drawn with the GUI's line texture).
std::optional<ImU32> colour_at(ImVec2 p) {
  std::optional<ImU32> found;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Valid)
    return found;
  const auto side = [](ImVec2 a, ImVec2 b, ImVec2 q) {
    return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
  };
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (p.x < cmd.ClipRect.x || p.y < cmd.ClipRect.y || p.x >= cmd.ClipRect.z || p.y >= cmd.ClipRect.w)
        continue;
      for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
        const ImDrawIdx* q = list.IdxBuffer.Data + cmd.IdxOffset + k;
        const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[0])];
        const ImDrawVert& b = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[1])];
        const ImDrawVert& c = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[2])];
        if (a.col != b.col || b.col != c.col || (a.col >> IM_COL32_A_SHIFT) == 0)
          continue;
        const float s1 = side(a.pos, b.pos, p), s2 = side(b.pos, c.pos, p), s3 = side(c.pos, a.pos, p);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
          found = a.col;
      }
    }
  }
  return found;
}

// Vertices of that colour in the last frame.
int vertices_of(ImU32 colour) {
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && data->Valid && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      n += v.col == colour;
  return n;
}

constexpr ImU32 kBlue = premul(31, 111, 197, 255);
constexpr ImU32 kOrange = premul(224, 138, 26, 255);
constexpr ImU32 kRed = premul(192, 42, 34, 255);
constexpr ImU32 kMarkedHalo = premul(34, 85, 140, 140);
constexpr ImU32 kHoveredHalo = premul(109, 143, 179, 179);
constexpr ImU32 kLight = premul(156, 204, 255, 255);
constexpr ImU32 kOrigin = premul(242, 178, 0, 255);
constexpr ImU32 kPreview = premul(61, 155, 255, 255);

// The mixed-shapes scene on a real document, drawn by the App's own frames.
class SketchViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    sketch_demo_scene(*app, 0);
    ASSERT_TRUE(app->sketch_session);
    draw();
  }
  SketchSession& s() { return *app->sketch_session; }
  void draw() { driver.frame(*app); }

  ImVec2 screen(Vec2 p) const {
    const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
    const auto at = sketch_to_screen(vp, app->viewport, app->sketch_session->plane, p);
    EXPECT_TRUE(at);
    return at ? ImVec2{(*at)[0], (*at)[1]} : ImVec2{};
  }
  // The screen point `along` pixels from a's image towards b's, and that point moved `beside`
  // pixels to the left of the direction.
  ImVec2 on_segment(Vec2 a, Vec2 b, float along, float beside = 0.0f) const {
    const ImVec2 p = screen(a), q = screen(b);
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    const ImVec2 u{(q.x - p.x) / len, (q.y - p.y) / len};
    return {p.x + u.x * along + u.y * beside, p.y + u.y * along - u.x * beside};
  }
  SkId entity_where(auto pred) const {
    const auto& es = app->sketch_session->data.entities;
    for (std::size_t i = 0; i < es.size(); ++i)
      if (pred(es[i]))
        return static_cast<SkId>(i + 1);
    ADD_FAILURE() << "no such entity";
    return 0;
  }
  SkId diagonal() const {
    return entity_where([](const sk::SkEntity& e) {
      return e.construction && std::holds_alternative<sk::geom::Line>(e.geom);
    });
  }
  SkId bottom() const {
    const sk::SketchData& d = app->sketch_session->data;
    return entity_where([&](const sk::SkEntity& e) {
      const auto* l = std::get_if<sk::geom::Line>(&e.geom);
      return l && sk::sketch_point_pos(d, l->a) == Vec2{0, 0} && sk::sketch_point_pos(d, l->b) == Vec2{50, 0};
    });
  }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(SketchViewTest, SceneOpensWithTwoSelectedShapesAndTheLineTool) {
  EXPECT_FALSE(app->status);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Line);
  ASSERT_EQ(s().selection.size(), 2u);
  for (const SketchItemRef& item : s().selection)
    EXPECT_EQ(item.kind, 0);
  const auto* circle = sk::sketch_entity(s().data, s().selection[0].id);
  ASSERT_TRUE(circle);
  EXPECT_EQ(std::get<sk::geom::Circle>(circle->geom).r, 7.0);
  EXPECT_TRUE(std::holds_alternative<sk::geom::Line>(sk::sketch_entity(s().data, s().selection[1].id)->geom));
  ASSERT_EQ(s().text_outlines.size(), 1u);
  EXPECT_FALSE(s().text_outlines[0].empty()) << "the font of the text was not found";
  // The view looks at the rectangle's middle from above.
  EXPECT_EQ(app->view.camera.target, (Vec3f{25, 8, 0}));
  EXPECT_EQ(app->view.camera.distance, 110.0f);
  EXPECT_FALSE(app->view.transition);

  // Closed, the step holds the rectangle's region with the circle as its hole.
  const doc::StepId step = s().step;
  tools::sketch::close_sketch_session(*app);
  doc::doc_wait_recompute(*app->real_document());
  const doc::COutPtr out = doc::doc_step_result(*app->real_document(), step);
  const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr;
  ASSERT_TRUE(sketch);
  const auto rectangle = std::ranges::find_if(sketch->profiles, [](const sk::CProfile& p) {
    if (p.loops.size() != 2 || p.loops[0].size() != 4)
      return false;
    return std::ranges::all_of(p.loops[0], [](const sk::CSeg& seg) {
      const auto* l = std::get_if<sk::CSegLine>(&seg);
      return l && (l->a.x == 0 || l->a.x == 50) && (l->a.y == 0 || l->a.y == 30);
    });
  });
  ASSERT_NE(rectangle, sketch->profiles.end());
  const auto* hole = std::get_if<sk::CSegCircle>(&rectangle->loops[1].front());
  ASSERT_TRUE(hole);
  EXPECT_EQ(hole->r, 7.0);
}

TEST_F(SketchViewTest, CurvesInTheirColoursWithHalos) {
  // The selected circle: blue on its rim, the selection halo just outside it, nothing inside.
  const Vec2 c{25, 15};
  EXPECT_EQ(colour_at(on_segment(c, {32, 15}, 0.0f) /* the centre point */), kBlue);
  const ImVec2 centre = screen(c), rim = screen({32, 15});
  const float r = rim.x - centre.x;
  ASSERT_GT(r, 30.0f);
  const float diagonal = 0.70710678f;
  EXPECT_EQ(colour_at({centre.x + (r + 2.0f) * diagonal, centre.y - (r + 2.0f) * diagonal}), kMarkedHalo);
  EXPECT_NE(colour_at({centre.x + (r + 5.0f) * diagonal, centre.y - (r + 5.0f) * diagonal}), kMarkedHalo);
  for (const double a : {0.3, 1.2, 2.0, 3.0, 4.4, 5.0}) {
    const ImVec2 inside{centre.x + 0.6f * r * static_cast<float>(std::cos(a)),
                        centre.y + 0.6f * r * static_cast<float>(std::sin(a))};
    EXPECT_NE(colour_at(inside), kBlue) << a;
  }
  // The construction diagonal: orange dashes of 7 with gaps of 4 from its start.
  const Vec2 o{0, 0}, corner{50, 30};
  EXPECT_EQ(colour_at(on_segment(o, corner, 14.0f)), kOrange);
  EXPECT_NE(colour_at(on_segment(o, corner, 9.0f)), kOrange);
  // The origin in yellow.
  EXPECT_EQ(colour_at(screen(o)), kOrigin);
  // The bottom side, free: blue, no halo beside it.
  EXPECT_EQ(colour_at(on_segment(o, {50, 0}, 100.0f)), kBlue);
  EXPECT_NE(colour_at(on_segment(o, {50, 0}, 100.0f, 2.0f)), kMarkedHalo);
}

TEST_F(SketchViewTest, HaloPrecedenceAndFailedMarks) {
  const SkId line = bottom();
  const auto horizontal = std::ranges::find_if(s().data.constraints, [&](const sk::SkCon& c) {
    const auto* h = std::get_if<sk::con::Horizontal>(&c.constraint);
    return h && h->e == line;
  });
  ASSERT_NE(horizontal, s().data.constraints.end());
  const auto index = static_cast<std::size_t>(horizontal - s().data.constraints.begin());
  const ImVec2 beside = on_segment({0, 0}, {50, 0}, 100.0f, 2.0f);
  struct Case {
    const char* name;
    std::vector<SketchItemRef> selection;
    std::optional<SketchItemRef> hover;
    std::optional<ImU32> halo;
  };
  const Case cases[] = {
      {"selected, its constraint hovered", {{0, line, 0}}, SketchItemRef{1, 0, index}, kMarkedHalo},
      {"its constraint selected", {{1, 0, index}}, std::nullopt, kMarkedHalo},
      {"its constraint hovered", {}, SketchItemRef{1, 0, index}, kHoveredHalo},
      {"hovered", {}, SketchItemRef{0, line, 0}, kHoveredHalo},
  };
  // A navigation mode keeps the sketch's pointer handling out of these frames, which would
  // otherwise set the hover from the (absent) pointer; the hover drawn is the one set here.
  app->nav_mode = 1;
  for (const Case& c : cases) {
    s().selection = c.selection;
    s().hover = c.hover;
    draw();
    EXPECT_EQ(colour_at(beside), c.halo) << c.name;
  }
  app->nav_mode = 0;
  // In a refused constraint the diagonal turns red and stays dashed.
  s().selection.clear();
  s().hover.reset();
  ASSERT_TRUE(sk::sketch_add_constraint(s().data, sk::con::Perpendicular{diagonal(), line}));
  s().failed_marks = {s().data.constraints.size() - 1};
  draw();
  EXPECT_EQ(colour_at(on_segment({0, 0}, {50, 30}, 14.0f)), kRed);
  EXPECT_NE(colour_at(on_segment({0, 0}, {50, 30}, 9.0f)), kRed);
  EXPECT_EQ(colour_at(on_segment({0, 0}, {50, 0}, 100.0f)), kRed);
}

TEST_F(SketchViewTest, PointsHideWithBodyOffButTheOriginStays) {
  const ImVec2 hexagon_centre = screen({-20, 15});
  EXPECT_EQ(colour_at(hexagon_centre), kBlue);
  s().display.show_points = false;
  s().selection = {SketchItemRef{0, sk::kOriginId, 0}};
  draw();
  EXPECT_NE(colour_at(hexagon_centre), kBlue);
  const ImVec2 o = screen({0, 0});
  EXPECT_EQ(colour_at(o), kOrigin);
  EXPECT_EQ(colour_at({o.x - 4.8f, o.y}), kLight); // the highlight round it
}

TEST_F(SketchViewTest, EditedTextShowsOnlyItsPreview) {
  // A point inside a letter: the middle of a row of the text's own fill.
  const SketchProjection proj = sketch_projection(app->view.camera, app->viewport, s().plane);
  const SketchTextFill fill = sketch_text_fill(proj, s().text_outlines[0], 0.0f, 2000.0f, kBlue);
  ASSERT_GE(fill.vertices.size(), 4u);
  const std::size_t mid = fill.vertices.size() / 8 * 4; // the first vertex of a rectangle
  const ImVec2 in_letter{(fill.vertices[mid].pos[0] + fill.vertices[mid + 1].pos[0]) / 2,
                         (fill.vertices[mid].pos[1] + fill.vertices[mid + 2].pos[1]) / 2};
  EXPECT_EQ(colour_at(in_letter), kBlue);
  SketchTextState editing = sketch_text_state_from_entity(0, s().data.texts[0]);
  editing.preview = SketchTextPreview{s().text_outlines[0], s().data.texts[0]};
  s().tool.text = editing;
  draw();
  EXPECT_EQ(colour_at(in_letter), kPreview);
  s().tool.text->preview.reset();
  draw();
  EXPECT_NE(colour_at(in_letter), kBlue);
  EXPECT_NE(colour_at(in_letter), kPreview);
}

TEST_F(SketchViewTest, EdgeOnViewHasNoGridButTheCurvesThatProject) {
  EXPECT_GT(vertices_of(premul(0, 0, 0, 34)), 0);
  EXPECT_GT(vertices_of(premul(0, 0, 0, 14)), 0);
  // The eye in the sketch plane, looking along it.
  app->view.camera.pitch = 0.0f;
  app->view.camera.yaw = -static_cast<float>(kPi) / 2;
  app->view.camera.target = {25, 8, 0};
  draw();
  EXPECT_EQ(vertices_of(premul(0, 0, 0, 34)), 0);
  EXPECT_EQ(vertices_of(premul(0, 0, 0, 14)), 0);
  EXPECT_GT(vertices_of(kBlue), 0);
}

TEST_F(SketchViewTest, NothingWithoutASession) {
  tools::sketch::close_sketch_session(*app);
  draw();
  EXPECT_EQ(vertices_of(kOrigin), 0);
  EXPECT_EQ(vertices_of(premul(117, 36, 27, 144)), 0);
}

} // namespace
} // namespace kovra::app::tools::sketch
