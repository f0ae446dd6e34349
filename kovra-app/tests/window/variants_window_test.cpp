// The variant table of a running tool in a real window: a box of width a and depth b with three
// rows of values, captured into a PNG. The drawn texts give where the header, the row numbers and
// the cells are; pixel probes in small boxes around them find the glyphs in the picture, and the
// cells stand in their rows and under their columns.

#include <filesystem>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {
namespace {

// Dark pixels of text in the text's rectangle grown by two points.
int glyph_pixels(const platform::Image& im, const test::DrawnRect& r) {
  const std::array<float, 2> c{r.centre().x, r.centre().y};
  const int radius = static_cast<int>(std::max(r.max.x - r.min.x, r.max.y - r.min.y) / 2.0f) + 2;
  return test::count_near(im, c, radius,
                          [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2] < 3 * 130; });
}

TEST(VariantsWindow, TheTableShowsItsRowsAndColumns) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_variants_shot_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  bool opened = false;
  std::vector<test::DrawnText> texts;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "variants.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    if (opened) {
      // The command panel's texts as it drew them in the last frame.
      if (const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel"))
        texts = test::drawn_texts_in(*panel->DrawList);
      return;
    }
    if (!app.startup_finished())
      return;
    opened = true;
    doc::Document& d = *app.real_document();
    ASSERT_TRUE(doc::doc_add_param(d, doc::UserParam{"a", doc::Unit::mm, "30", ""}));
    ASSERT_TRUE(doc::doc_add_param(d, doc::UserParam{"b", doc::Unit::mm, "7", ""}));
    doc::Primitive p;
    p.shape = doc::PrimBox{"a", "b", "10 mm"};
    p.plane = doc::PlaneRef{doc::OriginPlane::xy};
    p.offset = {"0 mm", "0 mm", "0 mm"};
    const auto box = doc_add_step(app, "Držák", p);
    ASSERT_TRUE(box);
    doc::doc_wait_recompute(d);
    refresh_doc_caches_and_fit(app);
    app.selection = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(*box, 0), 0}};
    run_command(app, "variants");
    auto* tool =
        app.tool_session ? dynamic_cast<tools::stl::VariantsTool*>(app.tool_session->tool.get()) : nullptr;
    ASSERT_TRUE(tool);
    tool->table.rows = {{"10", "5"}, {"20", ""}, {"35,5", "8 mm"}};
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(opened);

  auto find = [&](std::string_view text, std::size_t nth = 0) -> std::optional<test::DrawnRect> {
    for (const test::DrawnText& t : texts)
      if (t.text == text && nth-- == 0)
        return t.rect;
    return std::nullopt;
  };
  std::string all;
  for (const test::DrawnText& t : texts)
    all += "[" + t.text + "] ";
  const auto header = find("#");
  ASSERT_TRUE(header) << run.png << " " << all;
  // The rows' numbers in one column under "#", each row's cells on its line, and each cell under
  // its parameter's name.
  const char* cells[3][2] = {{"10", "5"}, {"20", nullptr}, {"35,5", "8 mm"}};
  const auto column_a = find("a");
  const auto column_b = find("b");
  ASSERT_TRUE(column_a && column_b) << run.png;
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r + 1);
    const auto number = find(std::to_string(r + 1));
    ASSERT_TRUE(number) << run.png;
    EXPECT_NEAR(number->min.x, header->min.x, 1.0f);
    EXPECT_GT(glyph_pixels(*image, *number), 4) << run.png;
    for (int c = 0; c < 2; ++c) {
      if (!cells[r][c])
        continue;
      const auto cell = find(cells[r][c]);
      ASSERT_TRUE(cell) << cells[r][c];
      EXPECT_NEAR(cell->centre().y, number->centre().y, 3.0f) << cells[r][c];
      const auto& head = c == 0 ? *column_a : *column_b;
      EXPECT_GT(cell->max.x, head.min.x - 8.0f) << cells[r][c];
      EXPECT_LT(cell->min.x, head.max.x + 60.0f) << cells[r][c];
      EXPECT_GT(glyph_pixels(*image, *cell), 4) << cells[r][c] << " " << run.png;
    }
    // Each row's delete button, right of its cells.
    const auto x = std::ranges::find_if(texts, [&](const test::DrawnText& t) {
      return t.text == "x" && std::abs(t.rect.centre().y - number->centre().y) < 3.0f;
    });
    ASSERT_NE(x, texts.end()) << run.png;
    EXPECT_GT(x->rect.min.x, column_b->max.x);
    EXPECT_GT(glyph_pixels(*image, x->rect), 2) << run.png;
  }
  for (const char* text : {"Tabulka", "Přidat řádek", "Exportovat vše..."}) {
    const auto t = find(text);
    ASSERT_TRUE(t) << text;
    EXPECT_GT(glyph_pixels(*image, *t), 10) << text << " " << run.png;
  }

  if (!std::getenv("KOVRA_KEEP_VARIANTS_SHOT"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
