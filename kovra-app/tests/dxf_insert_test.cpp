// "Vložit DXF" driven as a user drives it, on the committed drawings of the sketch tests: a flange
// plate inserted with its centre-line layer switched off, extruded and measured against its
// closed-form volume, saved and reopened; and files that are no usable drawing refused with the
// reader's or the import's text, no tool and the document unchanged.

#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/tool_driver.hpp"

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

} // namespace
} // namespace kovra::app
