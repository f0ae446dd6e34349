// "Vložit DXF" driven as a user drives it, on the committed drawings of the sketch tests: a flange
// plate inserted with its centre-line layer switched off, extruded and measured against its
// closed-form volume, saved and reopened; and files that are no usable drawing refused with the
// reader's or the import's text, no tool and the document unchanged; a drawing too large for a
// sketch refused as it is read, and one just within committed, saved and reopened.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

std::filesystem::path drawing(std::string_view name) {
  return std::filesystem::path(KOVRA_SKETCH_FIXTURES) / name;
}

const tools::insert::InsertDrawingTool* dxf_tool(App& app) {
  return app.tool_session
             ? dynamic_cast<const tools::insert::InsertDrawingTool*>(app.tool_session->tool.get())
             : nullptr;
}

void insert_dxf(test::ToolDriver& t, const std::filesystem::path& path) {
  auto dialogs = test::use_scripted_dialogs(t.app());
  dialogs->answers.push_back(test::chosen(path));
  t.command("insert_dxf");
  t.frames(3);
}

TEST(InsertDxf, AFlangeWithoutItsCentreLinesExtrudesToItsVolumeSavedAndReopened) {
  test::ToolDriver t;
  insert_dxf(t, drawing("flange.dxf"));
  ASSERT_TRUE(dxf_tool(t.app())) << (t.app().status ? t.app().status->text : "");
  t.frames(2);
  EXPECT_TRUE(test::find_text("Ze souboru (mm)")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Obrys"));
  EXPECT_TRUE(test::find_text("čáry 2, oblouky 0, kružnice 8, křivky 0"));
  ASSERT_TRUE(t.click_panel_text("Osa"));
  t.frames(2);
  EXPECT_TRUE(test::find_text("čáry 0, oblouky 0, kružnice 7, křivky 0")) << test::all_drawn_text();
  doc::Document& d = t.document();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.recipe.steps[0].name, "DXF1");
  const doc::StepId sketch_step = d.recipe.steps[0].id;

  // The plate is the largest region; the six holes are regions of their own.
  t.command("extrude");
  t.frames(2);
  ASSERT_TRUE(t.app().tool_session);
  const tools::model::ProfilePickRegion* plate = nullptr;
  std::size_t regions = 0;
  for (const auto& r : t.app().caches.profile_picks->regions)
    if (r.sketch == sketch_step) {
      ++regions;
      if (!plate || r.area > plate->area)
        plate = &r;
    }
  EXPECT_EQ(regions, 7u);
  ASSERT_TRUE(plate);
  ASSERT_TRUE(t.click_item(SelectionItem{kSelectionRegion, 0, plate->index, sketch_step, 0}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "3"));
  t.settle();
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  const doc::BodyId body{d.recipe.steps[1].id, 0};
  const double expected = (std::numbers::pi * 40.0 * 40.0 - 6.0 * std::numbers::pi * 4.0 * 4.0) * 3.0;
  ASSERT_TRUE(t.volume(body));
  EXPECT_NEAR(*t.volume(body), expected, 1e-6 * expected);

  const auto file = std::filesystem::temp_directory_path() / "kovra_dxf_flange.kovra";
  t.save(file);
  auto reopened = test::ToolDriver::reopened(file);
  ASSERT_TRUE(reopened->volume(body));
  EXPECT_NEAR(*reopened->volume(body), expected, 1e-6 * expected);
  std::filesystem::remove(file);
}

TEST(InsertDxf, FilesWithoutAUsableDrawingWarnAndChangeNothing) {
  struct Case {
    const char* file;
    std::string status; // a prefix
  };
  const std::vector<Case> cases = {
      {"image.png", "DXF: "},
      {"text_dimension.dxf", "DXF neobsahuje čáry, oblouky ani křivky (přeskočeno entit: 2)"},
      {"truncated.dxf", "DXF: the input unexpectedly ended before the drawing was completely loaded"},
      {"missing.dxf", drawing("missing.dxf").string() + ": "},
  };
  test::ToolDriver t;
  t.add("Náčrt1", test::rect_sketch(10, 10));
  doc::Document& d = t.document();
  const doc::Recipe before = d.recipe;
  const std::size_t undo = d.undo.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    t.app().status.reset();
    insert_dxf(t, drawing(c.file));
    EXPECT_FALSE(t.app().tool_session);
    ASSERT_TRUE(t.app().status);
    EXPECT_TRUE(t.app().status->warning);
    EXPECT_TRUE(t.app().status->text.starts_with(c.status)) << t.app().status->text;
    EXPECT_EQ(d.recipe, before);
    EXPECT_EQ(d.undo.size(), undo);
  }
}

// A file of LINE entities that share no end: two points and a line each in the sketch.
std::filesystem::path separate_lines(std::size_t lines, std::string_view name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::string s = "0\nSECTION\n2\nENTITIES\n";
  s.reserve(lines * 48);
  for (std::size_t i = 0; i < lines; ++i) {
    const double x = static_cast<double>(i % 1000), y = static_cast<double>(i / 1000);
    fmt::format_to(std::back_inserter(s), "0\nLINE\n8\n0\n10\n{}\n20\n{}\n11\n{}\n21\n{}\n", x, y, x + 0.5,
                   y);
  }
  s += "0\nENDSEC\n0\nEOF\n";
  std::ofstream(path, std::ios::binary) << s;
  return path;
}

TEST(InsertDxf, ADrawingTooLargeForASketchIsRefusedAsItIsReadAndOneJustWithinIsKept) {
  test::ToolDriver t;
  doc::Document& d = t.document();
  const std::size_t undo = d.undo.size();
  const auto too_large = separate_lines(640'000, "kovra_dxf_640000_lines.dxf");
  insert_dxf(t, too_large);
  std::filesystem::remove(too_large);
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_EQ(t.app().status->text,
            "DXF: výkres je pro náčrt příliš velký (prvků náčrtu: 1920000, nejvýše 1000000)");
  EXPECT_TRUE(d.recipe.steps.empty());
  EXPECT_EQ(d.undo.size(), undo);

  // 999,999 entities: what the tool shows is committed, saved and read back.
  const auto within = separate_lines(333'333, "kovra_dxf_333333_lines.dxf");
  insert_dxf(t, within);
  std::filesystem::remove(within);
  ASSERT_TRUE(dxf_tool(t.app())) << (t.app().status ? t.app().status->text : "");
  t.settle(); // the preview's recompute
  EXPECT_EQ(dxf_tool(t.app())->drawing.curves.size(), 333'333u);
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  const doc::StepId step = d.recipe.steps[0].id;
  EXPECT_EQ(doc::doc_step_status(d, step), doc::StepStatus::done());
  const auto file = std::filesystem::temp_directory_path() / "kovra_dxf_within.kovra";
  t.save(file);
  auto reopened = test::ToolDriver::reopened(file);
  std::filesystem::remove(file);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 1u);
  EXPECT_EQ(doc::doc_step_status(r, step), doc::StepStatus::done());
  const auto* sketch = std::get_if<doc::Sketch>(&r.recipe.steps[0].kind);
  ASSERT_TRUE(sketch);
  const auto data = sketch::sketch_data_from_json(sketch->data.value());
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->entities.size(), 999'999u);
}

} // namespace
} // namespace kovra::app
