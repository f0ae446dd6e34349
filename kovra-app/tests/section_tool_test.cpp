// The section analysis tool on a real 40 × 20 × 10 block: the plane from each kind of pick and
// its errors, the distance handle against the model's box, the entries that confirming and
// cancelling leave; and end to end through the tool driver: the front face clicked, a distance
// typed with a decimal comma and seen in the view before Enter, "Řez1" … in the App and in the
// recipe with no step and no undo entry, the browser's menu toggling, editing and removing
// entries, a save and a reopen.

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-eval/src/lib/measure.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

e::SectionTool* section_tool(App& app) {
  return app.tool_session ? dynamic_cast<e::SectionTool*>(app.tool_session->tool.get()) : nullptr;
}

std::vector<std::string> entry_names(const std::vector<SectionEntry>& entries) {
  std::vector<std::string> out;
  for (const SectionEntry& entry : entries)
    out.push_back(entry.name);
  return out;
}
std::vector<bool> entry_enabled(const std::vector<SectionEntry>& entries) {
  std::vector<bool> out;
  for (const SectionEntry& entry : entries)
    out.push_back(entry.enabled);
  return out;
}
std::vector<std::string> recipe_section_names(const doc::Document& d) {
  std::vector<std::string> out;
  for (const doc::SectionAnalysis& s : section_analyses_of(d.recipe.analyses))
    out.push_back(s.name);
  return out;
}

class SectionOnABlock : public ::testing::Test {
protected:
  void SetUp() override {
    block = t.add("Kvádr1", test::box_step(40, 20, 10));
    front = doc_face_by_normal(app(), block, 0, {0, -1, 0}, false, 0);
    ASSERT_EQ(front.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  e::SectionTool* tool() { return section_tool(app()); }
  // The text of the red error row (its wrapped lines joined), empty without one.
  std::string red_text() {
    std::string out;
    for (const test::DrawnText& d : test::drawn_texts())
      if (d.colour == ui::kErrorRed)
        out += (out.empty() ? "" : " ") + d.text;
    return out;
  }
  void pick(SelectionItem item) {
    app().tool_session->inputs[0].picks = {item};
    t.frames();
  }

  test::ToolDriver t;
  doc::StepId block = 0;
  SelectionItem front;
};

TEST_F(SectionOnABlock, PlanesFromPicksAndTheirErrors) {
  const doc::StepId cylinder = t.add("Válec1", test::cylinder_step(20, 10, {100, 0, 0}));
  const doc::StepId plane =
      t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::yz}, {"7 mm"}}});
  const doc::StepId axis =
      t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                          doc::PlaneRef{doc::OriginPlane::xz}}});
  // The cylinder's curved side: its one face whose triangles do not lie in a plane.
  SelectionItem side;
  const doc::BodyEntry* c = doc_body_by_id(app(), pack_body_id(cylinder, 0));
  ASSERT_TRUE(c);
  for (std::uint32_t f = 0; f < c->body.elements->faces.size(); ++f)
    if (std::holds_alternative<eval::PickFaces>(eval::picked_face_properties(c->body, f)))
      side = SelectionItem{kSelectionFace, 0, f, pack_body_id(cylinder, 0), 0};
  ASSERT_EQ(side.kind, kSelectionFace);

  struct Case {
    const char* name;
    SelectionItem item;
    const char* error;       // empty: the plane is taken
    Vec3f normal{};          // of the custom plane taken
    double along_normal = 0; // origin · normal of the plane taken
  };
  const Case cases[] = {
      {"the block's front face", front, "", {0, -1, 0}, 0.0},
      {"a construction plane", SelectionItem{kSelectionConstruction, 0, 0, plane, 0}, "", {1, 0, 0}, 7.0},
      {"an origin plane", SelectionItem{kSelectionOrigin, 5, 0, 0, 0}, "vyberte rovinnou plochu nebo rovinu"},
      {"a curved face", side, "plocha není rovinná"},
      {"a construction axis", SelectionItem{kSelectionConstruction, 0, 0, axis, 0},
       "konstrukční prvek není rovina"},
      {"a face of a body that is gone", SelectionItem{kSelectionFace, 0, 0, pack_body_id(999, 0), 0},
       "těleso neexistuje"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    t.command("section_analysis");
    ASSERT_TRUE(tool());
    t.frames();
    const SectionView before = app().section;
    pick(k.item);
    if (*k.error) {
      EXPECT_EQ(tool()->error, k.error);
      EXPECT_EQ(red_text(), k.error) << test::all_drawn_text();
      EXPECT_EQ(app().section, before);
    } else {
      EXPECT_EQ(tool()->error, "");
      const auto* custom = std::get_if<doc::SectionCustom>(&app().section.plane);
      ASSERT_TRUE(custom);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(custom->normal[i], k.normal[i], 1e-5);
      double d = 0;
      for (int i = 0; i < 3; ++i)
        d += custom->origin[i] * custom->normal[i];
      EXPECT_NEAR(d, k.along_normal, 1e-4);
      EXPECT_TRUE(app().section.enabled);
      // The origin plane buttons show only while nothing is picked.
      EXPECT_FALSE(test::find_text("Rovina počátku"));
      // Taking the pick away returns to XZ.
      app().tool_session->inputs[0].picks.clear();
      t.frames();
      EXPECT_TRUE(std::holds_alternative<doc::SectionXz>(app().section.plane));
      EXPECT_TRUE(test::find_text("Rovina počátku"));
    }
    t.escape();
  }
}

TEST_F(SectionOnABlock, TheHandleSitsBelowTheModelsCentreAndMovesTheCut) {
  t.command("section_analysis");
  ASSERT_TRUE(tool());
  t.frames();
  // The view's own plane to start with.
  ASSERT_TRUE(std::holds_alternative<doc::SectionXy>(app().section.plane));
  ASSERT_TRUE(t.click_panel_text("XZ"));
  t.frames();
  ASSERT_TRUE(std::holds_alternative<doc::SectionXz>(app().section.plane));
  const std::vector<ToolHandle> handles = tool()->handles(app().tool_session->inputs, app());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].base, (std::array<float, 3>{20, 0, 5}));
  EXPECT_EQ(handles[0].direction, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(handles[0].value, 0.0);

  // Half-millimetre snapping, so that the drag can end at 12.5.
  app().user_settings.snap_step = 0.5;
  ASSERT_TRUE(t.drag_handle(0, 12.5));
  EXPECT_EQ(tool()->offset_field.text, "12.5 mm");
  t.frames();
  EXPECT_FLOAT_EQ(app().section.offset, 12.5f);
  ASSERT_TRUE(test::find_text("12.5 mm") || test::find_text("12,5 mm")) << test::all_drawn_text();

  // YZ through the buttons: the handle along +X at the centre's y and z.
  ASSERT_TRUE(t.click_panel_text("YZ"));
  t.frames();
  ASSERT_TRUE(std::holds_alternative<doc::SectionYz>(app().section.plane));
  const ToolHandle yz = tool()->handles(app().tool_session->inputs, app())[0];
  EXPECT_EQ(yz.base, (std::array<float, 3>{0, 10, 5}));
  EXPECT_EQ(yz.direction, (std::array<float, 3>{1, 0, 0}));
  t.escape();
}

TEST(SectionTool, AnEmptyModelPutsTheHandleOnThePlaneThroughTheCentreOfTheDefaultBox) {
  test::ToolDriver t;
  t.command("section_analysis");
  auto* tool = section_tool(t.app());
  ASSERT_TRUE(tool);
  tool->section.plane = doc::SectionCustom{{0, 0, 30}, {0, 0, 2}, {1, 0, 0}};
  const ToolHandle h = tool->handles(t.app().tool_session->inputs, t.app())[0];
  EXPECT_EQ(h.base, (std::array<float, 3>{0, 0, 30}));
  EXPECT_EQ(h.direction, (std::array<float, 3>{0, 0, 1}));
}

TEST_F(SectionOnABlock, ConfirmedEntriesAreNamedByTheirCountAndOnlyTheLastIsShown) {
  const std::size_t steps = t.document().recipe.steps.size();
  const std::size_t undo_depth = t.document().undo.size();
  for (int i = 0; i < 3; ++i) {
    t.command("section_analysis");
    ASSERT_TRUE(t.type_into("Vzdálenost", fmt::format("{}", i + 1)));
    t.enter();
    EXPECT_FALSE(app().tool_session);
  }
  t.frames();
  EXPECT_EQ(entry_names(app().section_entries), (std::vector<std::string>{"Řez1", "Řez2", "Řez3"}));
  EXPECT_EQ(entry_enabled(app().section_entries), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(recipe_section_names(t.document()), (std::vector<std::string>{"Řez1", "Řez2", "Řez3"}));
  EXPECT_FLOAT_EQ(app().section.offset, 3.0f);
  EXPECT_EQ(t.document().recipe.steps.size(), steps);
  EXPECT_EQ(t.document().undo.size(), undo_depth);

  // The number counts the entries: after the first goes, the next is "Řez3" again.
  app().section_entries.erase(app().section_entries.begin());
  t.command("section_analysis");
  t.enter();
  t.frames();
  EXPECT_EQ(entry_names(app().section_entries), (std::vector<std::string>{"Řez2", "Řez3", "Řez3"}));
  EXPECT_EQ(entry_enabled(app().section_entries), (std::vector<bool>{false, false, true}));

  // Cancelling an edit leaves the entry and shows again what was shown.
  const SectionView shown = app().section;
  const SectionEntry kept = app().section_entries[0];
  e::edit_section_analysis(app(), 0);
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->offset_field.text, "2 mm");
  ASSERT_TRUE(t.type_into("Vzdálenost", "9"));
  t.frames();
  EXPECT_FLOAT_EQ(app().section.offset, 9.0f);
  t.escape();
  EXPECT_EQ(app().section, shown);
  EXPECT_EQ(app().section_entries[0], kept);
  // An index beyond the list opens nothing.
  e::edit_section_analysis(app(), 7);
  EXPECT_FALSE(app().tool_session);
}

TEST_F(SectionOnABlock, AReopenedCustomEntryKeepsItsPlaneUntilAnotherIsChosen) {
  // A custom entry as an opened file gives it: no pick to take the plane from.
  SectionEntry entry;
  entry.name = "Řez1";
  entry.plane = doc::SectionCustom{{0, 0, 4}, {0, 0, 1}, {1, 0, 0}};
  entry.offset = 1.0f;
  app().section_entries = {entry};
  e::edit_section_analysis(app(), 0);
  t.frames(2);
  ASSERT_TRUE(tool());
  const auto* custom = std::get_if<doc::SectionCustom>(&app().section.plane);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->origin, (Vec3f{0, 0, 4}));
  t.enter();
  EXPECT_TRUE(std::holds_alternative<doc::SectionCustom>(app().section_entries[0].plane));
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

class SectionEndToEnd : public SectionOnABlock {
protected:
  void click_screen(ImVec2 p, int button = 0) {
    t.driver().advance(1.0);
    t.driver().move_pointer(p.x, p.y);
    t.frames();
    t.driver().set_button(button, true);
    t.frames();
    t.driver().set_button(button, false);
    t.frames(3);
  }
  // The browser row's context menu item.
  bool menu(std::string_view row, std::string_view item) {
    const auto r = test::find_text(row);
    if (!r)
      return false;
    click_screen(r->rect.centre(), 1);
    const auto i = test::find_text(item);
    if (!i)
      return false;
    click_screen(i->rect.centre());
    return true;
  }
};

TEST_F(SectionEndToEnd, TheFrontFaceOffsetByATypedDistanceIsKeptSavedAndReopened) {
  const std::size_t steps = t.document().recipe.steps.size();
  const std::size_t undo_depth = t.document().undo.size();
  const SectionView before = app().section;
  t.command("section_analysis");
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->title(), "Analýza řezu");
  // The view's XY cut at 0 takes the whole block away; XZ flipped keeps it, front face and all.
  ASSERT_TRUE(t.click_panel_text("XZ"));
  ASSERT_TRUE(t.tick("Otočit"));
  t.frames();
  ASSERT_TRUE(t.click_item(front));
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{front}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5,0"));
  t.frames();
  // The view cuts 5 mm behind the front face before Enter.
  const auto* custom = std::get_if<doc::SectionCustom>(&app().section.plane);
  ASSERT_TRUE(custom);
  EXPECT_FLOAT_EQ(app().section.offset, 5.0f);
  EXPECT_TRUE(app().section.enabled);
  EXPECT_NEAR(custom->normal[1], -1.0f, 1e-5f);
  EXPECT_NEAR(custom->origin[1], 0.0f, 1e-5f);

  // Escape on a new section brings the previous cut back.
  t.escape();
  EXPECT_EQ(app().section, before);
  EXPECT_TRUE(app().section_entries.empty());

  t.command("section_analysis");
  ASSERT_TRUE(t.click_panel_text("XZ"));
  ASSERT_TRUE(t.tick("Otočit"));
  t.frames();
  ASSERT_TRUE(t.click_item(front));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5,0"));
  t.enter();
  t.frames();
  ASSERT_EQ(entry_names(app().section_entries), (std::vector<std::string>{"Řez1"}));
  EXPECT_EQ(app().section_entries[0].picked, front);
  EXPECT_TRUE(app().section_entries[0].flip);
  EXPECT_EQ(recipe_section_names(t.document()), (std::vector<std::string>{"Řez1"}));
  EXPECT_EQ(t.document().recipe.steps.size(), steps);
  EXPECT_EQ(t.document().undo.size(), undo_depth);
  EXPECT_TRUE(app().section.enabled);
  EXPECT_TRUE(app().section.flip);

  // The browser lists it; its menu hides and shows it.
  ASSERT_TRUE(test::find_text("Řez1")) << test::all_drawn_text();
  ASSERT_TRUE(menu("Řez1", "Skrýt"));
  EXPECT_FALSE(app().section_entries[0].enabled);
  EXPECT_FALSE(app().section.enabled);
  t.frames();
  EXPECT_FALSE(section_analyses_of(t.document().recipe.analyses)[0].enabled);
  ASSERT_TRUE(menu("Řez1", "Zobrazit"));
  EXPECT_TRUE(app().section.enabled);

  // "Upravit analýzu" reopens it with its pick; a new distance is written back under its name.
  ASSERT_TRUE(menu("Řez1", "Upravit analýzu"));
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->editing, std::optional<std::size_t>(0));
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{front}));
  EXPECT_EQ(tool()->offset_field.text, "5 mm");
  ASSERT_TRUE(t.type_into("Vzdálenost", "7,5"));
  t.enter();
  t.frames();
  ASSERT_EQ(entry_names(app().section_entries), (std::vector<std::string>{"Řez1"}));
  EXPECT_FLOAT_EQ(section_analyses_of(t.document().recipe.analyses)[0].offset, 7.5f);
  // The document's own change is taken in without losing the pick.
  EXPECT_EQ(app().section_entries[0].picked, front);

  // Saved and opened again: the entry is back, shown, without its pick.
  const auto path = temp_kovra_file("kovra_section_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  reopened->frames();
  App& again = reopened->app();
  ASSERT_EQ(entry_names(again.section_entries), (std::vector<std::string>{"Řez1"}));
  EXPECT_EQ(again.section_entries[0].picked.kind, kSelectionNone);
  EXPECT_TRUE(again.section.enabled);
  EXPECT_FLOAT_EQ(again.section.offset, 7.5f);
  EXPECT_TRUE(std::holds_alternative<doc::SectionCustom>(again.section.plane));

  // Removed from the browser: the cut goes, and so does the document's entry.
  ASSERT_TRUE(menu("Řez1", "Odstranit"));
  EXPECT_TRUE(app().section_entries.empty());
  EXPECT_FALSE(app().section.enabled);
  t.frames();
  EXPECT_TRUE(recipe_section_names(t.document()).empty());
}

TEST(SectionTool, OnTheDemoDocumentTheSectionLivesInTheAppsListOnly) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  app->selection.clear();
  tools::edit::section_analysis_command(*app);
  ASSERT_TRUE(section_tool(*app));
  for (int i = 0; i < 2; ++i)
    driver.frame(*app);
  ASSERT_TRUE(section_tool(*app));
  EXPECT_EQ(section_tool(*app)->error, "");
  EXPECT_TRUE(app->section.enabled) << test::all_drawn_text();
  end_tool_session(*app, true);
  ASSERT_EQ(entry_names(app->section_entries), (std::vector<std::string>{"Řez1"}));
  // A face pick cannot be measured here.
  tools::edit::section_analysis_command(*app);
  app->tool_session->inputs[0].picks = {SelectionItem{kSelectionFace, 0, 0, pack_body_id(1, 0), 0}};
  driver.frame(*app);
  EXPECT_EQ(section_tool(*app)->error, "jen ve skutečném dokumentu");
}

} // namespace
} // namespace kovra::app
