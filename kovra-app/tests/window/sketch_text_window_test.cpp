// Typing in the sketch, in a real window: the rectangle scene with its width typed (the width
// field below the band, the height field holding the keyboard beside its edge, both framed in
// grey on near-white) and the text scene (the letters with open counters, the dialog beside the
// palette framed as the palette is, the preview in the preview blue), probed in the pictures.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app {
namespace {

namespace sk = kovra::sketch;
using Rgb = std::array<int, 3>;
using tools::sketch::Vec2;

using test::near_rgb;
bool bluish(const Rgb& c) {
  return c[2] - c[0] > 80;
}

struct TextShot {
  platform::Image image;
  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  bool open = false;
  bool keyboard_taken = false;
  std::optional<ui::AreaRect> palette, dialog, width_field, height_field;
  std::array<std::string, 2> typed;
  unsigned focus = 0;
  std::vector<sk::TextLoop> letters; // the outline of the sketch's first text
  std::vector<sk::TextLoop> preview; // the dialog's preview outline
  std::optional<double> tangent_gap; // circle centre to the top line, minus the radius
  std::filesystem::path png;

  [[nodiscard]] tools::sketch::ScreenPos screen(Vec2 p) const {
    const auto s = tools::sketch::sketch_to_screen(view_proj, viewport, plane, p);
    EXPECT_TRUE(s);
    return s ? *s : tools::sketch::ScreenPos{};
  }
  [[nodiscard]] Rgb pixel(float x, float y) const {
    return test::rgb_at(image, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
  [[nodiscard]] int count_in(const ui::AreaRect& r, const std::function<bool(const Rgb&)>& pred) const {
    int n = 0;
    for (int y = static_cast<int>(r.min_y); y < static_cast<int>(r.max_y); ++y)
      for (int x = static_cast<int>(r.min_x); x < static_cast<int>(r.max_x); ++x)
        n += x >= 0 && y >= 0 && x < image.width && y < image.height && pred(test::rgb_at(image, x, y));
    return n;
  }
};

double signed_area(const sk::TextLoop& loop) {
  double a = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2.0;
}

TextShot run_text_shot(std::string_view word) {
  TextShot shot;
  EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kovra_sketch_text_" + std::to_string(::getpid()) + "_" + std::string(word));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  // The display's pointer rests outside the window, so that the scene's own cursor is the one.
  if (const pid_t mover = test::xdotool({"mousemove", "1919", "1079"}); mover > 0) {
    int status = 0;
    ::waitpid(mover, &status, 0);
  }
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word(word);
  run.png = dir / (std::string(word) + ".png");
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    shot.open = app.sketch_session.has_value();
    if (!shot.open)
      return;
    const tools::sketch::SketchSession& s = *app.sketch_session;
    shot.viewport = app.viewport;
    shot.view_proj = camera_view_proj(app.view.camera, viewport_aspect(shot.viewport));
    shot.plane = s.plane;
    shot.keyboard_taken = ImGui::GetIO().WantTextInput;
    shot.palette = ui::ui_memory().area_rect("sk_palette");
    shot.dialog = ui::ui_memory().area_rect("sk_text_dlg");
    shot.width_field = ui::ui_memory().area_rect("sk_dyn_side0");
    shot.height_field = ui::ui_memory().area_rect("sk_dyn_side1");
    shot.typed = s.tool.dyn_text;
    shot.focus = s.tool.dyn_focus;
    if (!s.text_outlines.empty())
      shot.letters = s.text_outlines.front();
    if (s.tool.text && s.tool.text->preview)
      shot.preview = s.tool.text->preview->loops;
    // The rectangle's top side is its third line, entity 7 after its four corners; the circle
    // came after.
    for (const sk::SkEntity& e : s.data.entities)
      if (const auto* c = std::get_if<sk::geom::Circle>(&e.geom)) {
        const auto centre = sk::sketch_point_pos(s.data, c->c);
        const auto top = sk::sketch_line_endpoints(s.data, 7);
        if (centre && top)
          shot.tangent_gap = std::abs(top->first.y - centre->y) - c->r;
      }
  };
  auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  EXPECT_TRUE(image) << image.error();
  if (image)
    shot.image = std::move(*image);
  shot.png = run.png;
  if (!std::getenv("KOVRA_KEEP_SKETCH_TEXT"))
    std::filesystem::remove_all(dir);
  return shot;
}

// A field window: a 1-point grey frame and a near-white inside. The frame is a smoothed line one
// pixel wide, so it is looked for around the edge, not in one pixel.
void expect_field_frame(const TextShot& shot, const ui::AreaRect& r) {
  const float mid_y = (r.min_y + r.max_y) / 2;
  const auto frame = test::near_colour({184, 184, 184}, 24);
  EXPECT_GT(test::count_near(shot.image, {r.min_x + 6.0f, r.min_y}, 1, frame), 0) << shot.png;
  EXPECT_GT(test::count_near(shot.image, {r.max_x - 6.0f, r.max_y - 1.0f}, 1, frame), 0) << shot.png;
  EXPECT_GE(test::count_near(shot.image, {r.min_x + 3.5f, mid_y}, 1, test::near_colour({245, 245, 245}, 12)),
            6)
      << shot.png;
}

TEST(SketchTextWindow, TheRectangleWithItsWidthTyped) {
  const TextShot z = run_text_shot("skica-zadani");
  ASSERT_TRUE(z.open);
  ASSERT_TRUE(z.width_field && z.height_field) << z.png;
  EXPECT_EQ(z.typed[0], "30");
  EXPECT_EQ(z.focus, 1u);
  EXPECT_TRUE(z.keyboard_taken) << "the height field holds the keyboard";
  ASSERT_TRUE(z.tangent_gap);
  EXPECT_NEAR(*z.tangent_gap, 0.0, 1e-6);

  // The band runs from (60, 0) to (90, 16): the width field below its bottom edge, the height
  // field left of its edge through the first corner.
  const auto corner = z.screen({60, 0});
  const auto far = z.screen({90, 16});
  const ui::AreaRect& w = *z.width_field;
  const ui::AreaRect& h = *z.height_field;
  EXPECT_NEAR((w.min_x + w.max_x) / 2, (corner[0] + far[0]) / 2, 1.5f);
  EXPECT_NEAR(w.min_y, corner[1] + 32.0f, 1.5f);
  EXPECT_NEAR(h.max_x, corner[0] - 32.0f, 1.5f);
  EXPECT_NEAR((h.min_y + h.max_y) / 2, (corner[1] + far[1]) / 2, 1.5f);
  expect_field_frame(z, w);
  expect_field_frame(z, h);
  // The height's dimension line, 26 points left of its edge, grey.
  int grey = 0;
  for (float y = far[1] + 12.0f; y < corner[1] - 12.0f; y += 4.0f)
    grey += z.count_in({corner[0] - 28.0f, y, corner[0] - 24.0f, y + 1.0f}, [](const Rgb& c) {
      return c[0] < 190 && std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 16;
    }) > 0;
  EXPECT_GT(grey, 5) << z.png;
}

TEST(SketchTextWindow, TheTextAndTheOpenDialog) {
  const TextShot t = run_text_shot("skica-text");
  ASSERT_TRUE(t.open);
  ASSERT_TRUE(t.dialog && t.palette) << t.png;
  // Beside the palette, 520 points from the view's right edge, framed and filled as it is.
  EXPECT_NEAR(t.dialog->min_x, t.viewport.max_x - 520.0f, 1.0f);
  EXPECT_NEAR(t.dialog->min_y, t.palette->min_y, 1.0f);
  EXPECT_LT(t.dialog->max_x, t.palette->min_x);
  const Rgb fill = t.pixel(t.palette->max_x - 5.0f, t.palette->min_y + 5.0f);
  const Rgb dialog_fill = t.pixel(t.dialog->max_x - 5.0f, t.dialog->min_y + 5.0f);
  EXPECT_TRUE(near_rgb(dialog_fill, fill, 4))
      << dialog_fill[0] << " " << dialog_fill[1] << " " << dialog_fill[2] << " vs " << fill[0] << " "
      << fill[1] << " " << fill[2] << " " << t.png;
  EXPECT_TRUE(near_rgb(t.pixel(t.dialog->min_x, (t.dialog->min_y + t.dialog->max_y) / 2),
                       t.pixel(t.palette->min_x, (t.palette->min_y + t.palette->max_y) / 2), 6))
      << t.png;

  // The preview "Žluťoučký kůň" in the preview blue, where its outline lies.
  ASSERT_FALSE(t.preview.empty());
  const auto outer_sign_of = [](const std::vector<sk::TextLoop>& loops) {
    return signed_area(
        *std::ranges::max_element(loops, {}, [](const sk::TextLoop& l) { return std::abs(signed_area(l)); }));
  };
  const double preview_sign = outer_sign_of(t.preview);
  int blue = 0, samples = 0;
  for (const sk::TextLoop& loop : t.preview) {
    if (signed_area(loop) * preview_sign <= 0.0)
      continue;
    Vec2 c{0, 0};
    for (const Vec2& p : loop)
      c = c + p;
    const auto at = t.screen(c * (1.0 / static_cast<double>(loop.size())));
    if (at[0] < t.viewport.min_x || at[0] >= t.palette->min_x - 2 || at[1] < t.viewport.min_y ||
        at[1] >= t.viewport.max_y)
      continue;
    ++samples;
    ui::AreaRect around{at[0] - 4, at[1] - 4, at[0] + 4, at[1] + 4};
    blue += t.count_in(around, [](const Rgb& p) { return near_rgb(p, {61, 155, 255}, 30); }) > 0;
  }
  ASSERT_GT(samples, 3) << t.png;
  EXPECT_GE(blue * 2, samples) << t.png;

  // "Ahoj": its letters filled, its counters open.
  ASSERT_FALSE(t.letters.empty());
  const double outer_sign = outer_sign_of(t.letters);
  int holes = 0, open_holes = 0;
  for (const sk::TextLoop& loop : t.letters) {
    if (signed_area(loop) * outer_sign >= 0.0)
      continue;
    ++holes;
    Vec2 lo{1e9, 1e9}, hi{-1e9, -1e9};
    for (const Vec2& p : loop)
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)}, hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    const auto mid = t.screen({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    open_holes += !bluish(t.pixel(mid[0], mid[1]));
  }
  EXPECT_GE(holes, 2);
  EXPECT_EQ(open_holes, holes) << t.png;
  // and the letters themselves blue, an eighth of the box they stand in at the least, at whatever
  // scale the run framed them.
  const auto low = t.screen({2, 10}), high = t.screen({40, 18});
  const float box = (high[0] - low[0]) * (low[1] - high[1]);
  ASSERT_GT(box, 500.0f) << t.png;
  EXPECT_GT(t.count_in({low[0], high[1], high[0], low[1]}, bluish), box / 8.0f) << t.png;
}

} // namespace
} // namespace kovra::app
