// The sketch palette and the dimension editor in a real window: the formula scene's editor framed
// in blue over the width label with the height at half the width, the determined rectangle's
// near-black verdict and the conflict scene's red message inside the palette, probed in the
// captured pictures.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using tools::sketch::Vec2;

using test::near_rgb;

// What one run leaves behind: the picture and the state the script read from the app, overwritten
// on every frame, so the last reading is the one kept. The matrix, viewport and plane are stored
// so that a test can project sketch points to pixels after the app is gone.
struct Shot {
  platform::Image image;
  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  bool open = false;
  std::optional<ui::AreaRect> palette, editor;
  std::optional<std::string> editor_text, message;
  double width = -1.0, height = -1.0;
  std::filesystem::path png;

  // Counts the pixels of r that satisfy pred. The maximum edges are excluded, and the bounds are
  // tested before the pixel is read, so a rectangle reaching past the picture just counts fewer
  // pixels.
  [[nodiscard]] int count_in(const ui::AreaRect& r, const std::function<bool(const Rgb&)>& pred) const {
    int n = 0;
    for (int y = static_cast<int>(r.min_y); y < static_cast<int>(r.max_y); ++y)
      for (int x = static_cast<int>(r.min_x); x < static_cast<int>(r.max_x); ++x)
        n += x >= 0 && y >= 0 && x < image.width && y < image.height && pred(test::rgb_at(image, x, y));
    return n;
  }
};

// Length of the nth line, counted from zero among the line entities only, in stored order. Returns
// -1, which no length can be, when there is no such line or its endpoints cannot be found.
double side_length(const kovra::sketch::SketchData& data, std::size_t nth_line) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < data.entities.size(); ++i) {
    if (!std::holds_alternative<kovra::sketch::geom::Line>(data.entities[i].geom))
      continue;
    // The count rises for skipped lines too: with nth_line 1 the first line compares 0 and is
    // passed over, the second compares 1 and is measured.
    if (seen++ != nth_line)
      continue;
    // Ids are one-based while the index starts at zero, so the entity at index 4 has id 5.
    const auto ends = kovra::sketch::sketch_line_endpoints(data, static_cast<kovra::sketch::SkId>(i + 1));
    return ends ? std::hypot(ends->second.x - ends->first.x, ends->second.y - ends->first.y) : -1.0;
  }
  return -1.0;
}

// Runs one demo scene and returns its picture and state. It returns a value, so ASSERT macros
// cannot be used here; failures are recorded with EXPECT and the caller must check `open` and the
// optionals before using them.
Shot run_shot(std::string_view word) {
  Shot shot;
  EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  // The process id keeps parallel runs apart, the word keeps apart the two shots one test takes.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kovra_sketch_palette_" + std::to_string(::getpid()) + "_" + std::string(word));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word(word);
  run.png = dir / (std::string(word) + ".png");
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    shot.open = app.sketch_session.has_value();
    // Without a sketch session only `open` changes; the other fields keep their earlier values.
    if (!shot.open)
      return;
    const tools::sketch::SketchSession& s = *app.sketch_session;
    shot.viewport = app.viewport;
    shot.view_proj = camera_view_proj(app.view.camera, viewport_aspect(shot.viewport));
    shot.plane = s.plane;
    shot.palette = ui::ui_memory().area_rect("sk_palette");
    shot.editor = ui::ui_memory().area_rect("sk_dim_edit");
    // Empty when no editor is open, which differs from an open editor with blank text.
    shot.editor_text = s.dim_editor ? std::optional(s.dim_editor->text) : std::nullopt;
    shot.message = s.message;
    shot.width = side_length(s.data, 0);
    shot.height = side_length(s.data, 1);
  };
  auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  EXPECT_TRUE(image) << image.error();
  // The pixels move into the shot, so the probes still work once the folder is deleted below.
  if (image)
    shot.image = std::move(*image);
  shot.png = run.png;
  // Set this variable to keep the picture that the failure messages name.
  if (!std::getenv("KOVRA_KEEP_SKETCH_PALETTE"))
    std::filesystem::remove_all(dir);
  return shot;
}

TEST(SketchPaletteWindow, TheEditorAtTheWidthLabel) {
  const Shot kota = run_shot("skica-kota");
  ASSERT_TRUE(kota.open);
  ASSERT_TRUE(kota.editor);
  // An editor that is not open fails here too, since an empty optional never equals a string.
  EXPECT_EQ(kota.editor_text, "60 mm");
  // The height is the width's half (the width not yet confirmed).
  EXPECT_NEAR(kota.width, 50.0, 1e-6);
  EXPECT_NEAR(kota.height, 25.0, 1e-6);

  // Centred on the width's label, framed in blue, white inside.
  const ui::AreaRect& e = *kota.editor;
  // Halfway along the 50 wide side, hence x = 25, and 10 sketch units below it.
  const auto label = tools::sketch::sketch_to_screen(kota.view_proj, kota.viewport, kota.plane, {25, -10});
  ASSERT_TRUE(label);
  EXPECT_NEAR((e.min_x + e.max_x) / 2, (*label)[0], 1.0f);
  EXPECT_NEAR((e.min_y + e.max_y) / 2, (*label)[1], 1.0f);
  const int mid_y = static_cast<int>((e.min_y + e.max_y) / 2);
  const int mid_x = static_cast<int>((e.min_x + e.max_x) / 2);
  // The middle of each edge. The maximum is exclusive, so the right and bottom edges are probed
  // one pixel inward.
  for (const auto& [x, y] :
       {std::pair{static_cast<int>(e.min_x), mid_y}, std::pair{static_cast<int>(e.max_x) - 1, mid_y},
        std::pair{mid_x, static_cast<int>(e.min_y)}, std::pair{mid_x, static_cast<int>(e.max_y) - 1}})
    EXPECT_GT(test::count_near(kota.image, {static_cast<float>(x), static_cast<float>(y)}, 1,
                               test::near_colour({31, 111, 197}, 40)),
              0)
        << x << ", " << y << " " << kota.png;
  EXPECT_GT(kota.count_in(e,
                          [](const Rgb& c) {
                            // The smallest channel reaching 250 means all three do.
                            return std::min({c[0], c[1], c[2]}) >= 250;
                          }),
            200)
      << kota.png;
}

TEST(SketchPaletteWindow, VerdictAndMessageInThePalette) {
  const Shot urcena = run_shot("skica-urcena");
  ASSERT_TRUE(urcena.open);
  ASSERT_TRUE(urcena.palette);
  // This scene has no dimension editor open.
  EXPECT_FALSE(urcena.editor_text);
  // "Náčrt je plně určený" is the palette's only near-black text; no red in it.
  EXPECT_GT(urcena.count_in(*urcena.palette,
                            [](const Rgb& c) {
                              return near_rgb(c, {20, 20, 20}, 6);
                            }),
            40)
      << urcena.png;
  EXPECT_EQ(urcena.count_in(*urcena.palette,
                            [](const Rgb& c) {
                              return near_rgb(c, {192, 42, 34}, 20);
                            }),
            0)
      << urcena.png;

  const Shot konflikt = run_shot("skica-konflikt");
  ASSERT_TRUE(konflikt.open);
  ASSERT_TRUE(konflikt.palette);
  ASSERT_TRUE(konflikt.message);
  EXPECT_TRUE(konflikt.message->starts_with("Svisle")) << *konflikt.message;
  // The same red and tolerance that had to be absent from the determined scene's palette.
  EXPECT_GT(konflikt.count_in(*konflikt.palette,
                              [](const Rgb& c) {
                                return near_rgb(c, {192, 42, 34}, 20);
                              }),
            40)
      << konflikt.png;
}

} // namespace
} // namespace kovra::app
