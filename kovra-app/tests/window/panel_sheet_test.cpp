// A panel sheet drawn by the real App in a real window: the command panel's two-column grid with
// a valid and an invalid value row, the operation row and an open option row, captured into a
// PNG; pixel probes find the pale red behind the invalid box and the háček of a Czech letter.

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using doc::Unit;

struct SheetSeen {
  ImVec2 invalid_min, invalid_max, valid_min, valid_max;
  ImVec2 title_pos;
  // Of the title's font, read while the window and its fonts exist: where "Š" and a plain "S"
  // reach up, and the columns of "Š".
  std::optional<float> caron_top, plain_top, caron_left, caron_right;
  bool popup_open = false;
};

std::array<int, 3> rgb_at(const platform::Image& im, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
}

TEST(PanelSheet, ValueAndOptionRowsInTheCommandPanelGrid) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_panel_sheet_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  ui::ValueField valid("Vzdálenost", "25 mm", Unit::mm);
  ui::ValueField invalid("Hloubka", "sirka * 2", Unit::mm);
  auto operation = doc::Operation::cut;
  auto direction = ui::ExtrudeDirectionChoice::symmetric;
  SheetSeen seen;

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "panel_sheet.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished())
      return;
    const ui::AreaFrame frame{ui::premul(247, 247, 248, 240), 1.0f, ui::opaque(200, 200, 200), 3.0f,
                              ImVec2(8, 6)};
    ui::pinned_area("panel_sheet", ImVec2(app.viewport.min_x + 300, app.viewport.min_y + 40),
                    ui::Pin::TopLeft, true, frame, [&] {
                      {
                        ui::FontScope title(f.fonts, ui::kPanelTitleSize, true);
                        seen.title_pos = ImGui::GetCursorScreenPos();
                        const ImFont* font = ImGui::GetFont();
                        if (const ImFontGlyph* g = font->FindGlyphNoFallback(0x0160)) {
                          seen.caron_top = g->Y0;
                          seen.caron_left = g->X0;
                          seen.caron_right = g->X1;
                        }
                        if (const ImFontGlyph* g = font->FindGlyphNoFallback('S'))
                          seen.plain_top = g->Y0;
                        ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
                        ImGui::TextUnformatted("Šroubový otvor");
                        ImGui::PopStyleColor();
                      }
                      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3));
                      if (ImGui::BeginTable("cmd_grid", 2)) {
                        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 90);
                        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthFixed, 160);
                        ui::value_row(valid, f.fonts, app);
                        seen.valid_min = ImGui::GetItemRectMin();
                        seen.valid_max = ImGui::GetItemRectMax();
                        ui::value_row(invalid, f.fonts, app);
                        seen.invalid_min = ImGui::GetItemRectMin();
                        seen.invalid_max = ImGui::GetItemRectMax();
                        ui::operation_combo(f.fonts, "ex_op", operation);
                        // The direction row's drop-down is open, as after a click on it.
                        ImGui::PushID("ex_dir");
                        const ImGuiID popup = ImHashStr("##ComboPopup", 0, ImGui::GetID("##combo"));
                        ImGui::PopID();
                        if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None))
                          ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
                        seen.popup_open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
                        ui::option_combo<ui::ExtrudeDirectionChoice>(f.fonts, "ex_dir", "Směr", direction,
                                                                     ui::kExtrudeDirectionRows);
                        ImGui::EndTable();
                      }
                      ImGui::PopStyleVar();
                    });
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(std::filesystem::exists(run.png));
  EXPECT_TRUE(seen.popup_open);

  // The pale red behind the invalid box (right of its text), and not behind the valid one.
  const float y = (seen.invalid_min.y + seen.invalid_max.y) / 2;
  EXPECT_NEAR(seen.invalid_max.x - seen.invalid_min.x, ui::kValueBoxWidth, 0.5f);
  EXPECT_EQ(rgb_at(*image, seen.invalid_max.x - 6, y), (std::array<int, 3>{251, 228, 226}));
  EXPECT_NE(rgb_at(*image, seen.valid_max.x - 6, (seen.valid_min.y + seen.valid_max.y) / 2),
            (std::array<int, 3>{251, 228, 226}));

  // The háček of "Š": dark pixels where the letter reaches above the top of a plain "S".
  ASSERT_TRUE(seen.caron_top && seen.plain_top) << "the title's font has no Š";
  ASSERT_LT(*seen.caron_top, *seen.plain_top);
  int dark = 0;
  for (float py = seen.title_pos.y + *seen.caron_top; py < seen.title_pos.y + *seen.plain_top - 0.5f; ++py)
    for (float px = seen.title_pos.x + *seen.caron_left; px < seen.title_pos.x + *seen.caron_right; ++px)
      dark += rgb_at(*image, px, py)[0] < 180;
  EXPECT_GT(dark, 2) << "no háček above the S in " << run.png;

  if (!std::getenv("KOVRA_KEEP_PANEL_SHEET"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
