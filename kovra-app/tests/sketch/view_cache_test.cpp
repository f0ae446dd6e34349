// What the sketch view keeps between frames against a fresh layout: after each change a user, a
// drag (frame by frame, stacking glyphs and parting them) or the solver makes, the sketch drawn by a session
// that has drawn and picked the frames before draws vertex for vertex what the same session drawn for the
// first time draws, and the Select pick answers the same at every glyph, every label and across the view.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/draw/view.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = sk::con;

struct Drawn {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
};

bool same(const Drawn& a, const Drawn& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(ImDrawVert)) == 0;
}

// Rectangles with named and driven sides, an angle, a circle with its radius and diameter, an arc
// and the glyphs of all their axis constraints, some stacked where corners meet.
SketchSession sketch() {
  sk::SketchData d;
  std::vector<sk::SketchDim> dims;
  for (int k = 0; k < 6; ++k) {
    const Vec2 at{30.0 * (k % 3), 20.0 * (k / 3)};
    const sk::RectIds r = *sk::sketch_add_rect_lines(d, at, at + Vec2{20, 10});
    const std::string name = "w" + std::to_string(k);
    dims.push_back(sk::SketchDim{name, sk::kUnitMm, "20"});
    (void)sk::sketch_add_constraint(d, con::Length{r.lines[0], sk::Val{name}});
    (void)sk::sketch_add_constraint(d, con::Length{r.lines[1], sk::Val{10.0}});
  }
  const sk::LinePointIds a = *sk::sketch_add_line_points(d, {0, -20}, {20, -20});
  const sk::LinePointIds b = *sk::sketch_add_line_points(d, {0, -20}, {15, -5});
  (void)sk::sketch_add_constraint(d, con::Coincident{a.start, b.start});
  (void)sk::sketch_add_constraint(d, con::Angle{a.line, b.line, sk::Val{45.0}});
  const sk::CircleIds c = *sk::sketch_add_circle(d, {70, -15}, 6);
  (void)sk::sketch_add_constraint(d, con::Radius{c.circle, sk::Val{6.0}});
  (void)sk::sketch_add_constraint(d, con::Diameter{c.circle, sk::Val{12.0}});
  const sk::CenterArcIds arc = *sk::sketch_add_center_arc(d, {40, -15}, {48, -15}, {40, -5});
  (void)sk::sketch_add_constraint(d, con::Radius{arc.arc, sk::Val{8.0}});
  (void)sk::sketch_add_constraint(d, con::HDistance{arc.start, c.centre, sk::Val{22.0}});
  return session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, core::PlaneFrame{0, 0, 0, 0, 0, 1, 1, 0, 0},
                     std::move(d), std::move(dims), {});
}

// The steps of the table below change the fixture's session and view themselves.
class SketchViewCacheFrames : public ::testing::Test {
public:
  void SetUp() override {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    app->sketch_session = sketch();
    ASSERT_FALSE(app->sketch_session->solve.failed) << app->sketch_session->solve.problem.value_or("");
    app->viewport = ViewportRect{0, 40, 1200, 840};
    app->view.camera = OrbitCamera{{35, 5, 0}, -1.5707964f, kPitchLimit, 160.0f, 0.5235988f};
  }

  SketchSession& s() { return *app->sketch_session; }

  Drawn draw() {
    Drawn out;
    test::LambdaApplication frame([&](platform::FrameContext&) {
      ImDrawList* dl = ImGui::GetForegroundDrawList();
      const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
      draw_sketch(*app, *dl);
      out.vertices.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
      out.indices.assign(dl->IdxBuffer.Data + i0, dl->IdxBuffer.Data + dl->IdxBuffer.Size);
      // Indices count from the list's start: the same drawing after other items reads the same.
      for (ImDrawIdx& i : out.indices)
        i = static_cast<ImDrawIdx>(i - v0);
    });
    driver.frame(frame);
    return out;
  }

  // The screen positions worth probing: every glyph and label of a fresh layout and a grid over
  // the view.
  std::vector<ScreenPos> probes(const SketchSession& fresh) {
    std::vector<ScreenPos> at;
    const SketchProjection proj = sketch_projection(app->view.camera, app->viewport, fresh.plane);
    for (const GlyphPlacement& g : place_constraint_glyphs(fresh, proj))
      at.push_back(g.centre);
    const double px = sketch_view_pixel_size(app->view.camera, app->viewport, fresh.plane);
    for (std::size_t j = 0; j < fresh.data.constraints.size(); ++j)
      if (const auto g = dimension_display(fresh, j, px))
        if (const auto p = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, g->label_pos))
          at.push_back(*p);
    for (float x = app->viewport.min_x; x < app->viewport.max_x; x += 23.0f)
      for (float y = app->viewport.min_y; y < app->viewport.max_y; y += 19.0f)
        at.push_back({x, y});
    return at;
  }

  std::optional<SketchItemRef> pick(const SketchSession& session, ScreenPos at) {
    const auto c = screen_to_sketch(*app, session.plane, at[0], at[1]);
    if (!c)
      return std::nullopt;
    return sketch_pick_at_cursor(session, *app, at, *c,
                                 sketch_pick_radius(*app, session.plane, at[0], at[1]));
  }

  // The kept session's frame and picks against those of a copy that keeps nothing yet.
  void expect_as_fresh(const char* after) {
    const Drawn kept = draw();
    SketchSession fresh = s();
    fresh.view_cache.reset();
    std::swap(fresh, s());
    const Drawn first = draw();
    std::swap(fresh, s());
    EXPECT_GT(first.vertices.size(), 1000u) << after;
    EXPECT_TRUE(same(kept, first)) << after << ": " << kept.vertices.size() << " vertices kept, "
                                   << first.vertices.size() << " fresh";
    fresh.view_cache.reset();
    int differ = 0;
    for (const ScreenPos& at : probes(fresh)) {
      fresh.view_cache.reset();
      differ += pick(s(), at) != pick(fresh, at);
    }
    EXPECT_EQ(differ, 0) << after;
  }

  // How many glyphs stand right of another one in its stack (each stacked one 18 pixels right of
  // the one before, give or take the 3 pixels between anchors that stack).
  int glyphs_stacked() {
    const SketchProjection proj = sketch_projection(app->view.camera, app->viewport, s().plane);
    const std::vector<GlyphPlacement> placed = place_constraint_glyphs(s(), proj);
    int stacked = 0;
    for (const GlyphPlacement& a : placed)
      for (const GlyphPlacement& b : placed)
        stacked +=
            std::abs(b.centre[1] - a.centre[1]) < 3.0f && std::abs(b.centre[0] - a.centre[0] - 18.0f) < 3.0f;
    return stacked;
  }

  platform::FakeFrameDriver driver{1200.0f, 900.0f};
  std::unique_ptr<App> app;
};

TEST_F(SketchViewCacheFrames, EveryChangeDrawsAndPicksAsAFreshLayout) {
  struct Step {
    const char* name;
    std::function<void(SketchViewCacheFrames&)> change;
  };
  const Step steps[] = {
      {"the first frames", [](SketchViewCacheFrames&) {}},
      {"a corner dragged",
       [](SketchViewCacheFrames& t) {
         const std::pair<SkId, Vec2> move{3, Vec2{23, 13}};
         session_drag_solve(t.s(), std::span(&move, 1));
       }},
      {"a side dragged across the glyph of its neighbour's side, frame by frame",
       [](SketchViewCacheFrames& t) {
         // The right side of the first rectangle passes the left side of the second one: their
         // glyphs stack while the two middles lie within a few pixels and part again.
         std::vector<int> stacks;
         for (int k = 0; k <= 12; ++k) {
           const std::pair<SkId, Vec2> move{3, Vec2{29.4 + 0.1 * k, 10.0 + 0.01 * k}};
           session_drag_solve(t.s(), std::span(&move, 1));
           (void)t.pick(t.s(), ScreenPos{600, 400});
           t.expect_as_fresh("a frame of the drag");
           stacks.push_back(t.glyphs_stacked());
         }
         EXPECT_EQ(stacks.front(), stacks.back());
         EXPECT_GT(std::ranges::max(stacks), stacks.front());
       }},
      {"a point moved without a solve",
       [](SketchViewCacheFrames& t) {
         t.s().data.entities[0].geom = sk::geom::Point{Vec2{-2, -1}};
       }},
      {"a line's end moved to another point",
       [](SketchViewCacheFrames& t) {
         t.s().data.entities[4].geom = sk::geom::Line{1, 11};
       }},
      {"a point added",
       [](SketchViewCacheFrames& t) {
         t.s().data.entities.push_back(sk::SkEntity{sk::geom::Point{Vec2{5, 5}}});
       }},
      {"a named side made a formula",
       [](SketchViewCacheFrames& t) {
         t.s().dims[1].expr = "2 cm";
         session_resolve(t.s());
       }},
      {"a side made driven", [](SketchViewCacheFrames& t) { session_toggle_driven(t.s(), 1); }},
      {"a label moved",
       [](SketchViewCacheFrames& t) {
         t.s().data.constraints[0].label = Vec2{8, -6};
       }},
      {"the document unit", [](SketchViewCacheFrames& t) { t.s().doc_unit = doc::Unit::cm; }},
      {"hovered and selected",
       [](SketchViewCacheFrames& t) {
         t.s().hover = SketchItemRef{1, 0, 0};
         t.s().selection = {SketchItemRef{1, 0, 4}, SketchItemRef{0, 2, 0}};
       }},
      {"a constraint deleted",
       [](SketchViewCacheFrames& t) {
         t.s().selection = {SketchItemRef{1, 0, 2}};
         t.s().hover.reset();
         session_delete_selection(t.s());
       }},
      {"zoomed in", [](SketchViewCacheFrames& t) { t.app->view.camera.distance = 90.0f; }},
      {"the view narrowed", [](SketchViewCacheFrames& t) { t.app->viewport.max_x = 900.0f; }},
      {"glyphs and dimensions hidden and shown again",
       [](SketchViewCacheFrames& t) {
         t.s().display.show_constraints = false;
         t.s().display.show_dimensions = false;
         (void)t.draw();
         t.s().display.show_constraints = true;
         t.s().display.show_dimensions = true;
         t.s().data.constraints.push_back(sk::SkCon{con::Horizontal{3}, std::nullopt, false});
       }},
  };
  for (const Step& step : steps) {
    step.change(*this);
    // A pick before the drawing, as a hovered frame makes it, and one after.
    (void)pick(s(), ScreenPos{600, 400});
    expect_as_fresh(step.name);
  }
}

} // namespace
} // namespace kovra::app::tools::sketch
