// The appearance and physical material tools as a user works them on real documents: the preset
// the tool starts on, the rows' hints, the errors of an empty pick, the look previewed on the
// picks before anything is written, one undoable change on Enter, "Bez přepisu" taking overrides
// away, Escape leaving the recipe alone, a material's density giving the body its mass, and the
// looks and materials kept by a saved file.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/tools/edit/appearance.hpp"
#include "kovra-app/src/tools/edit/material.hpp"
#include "kovra-app/src/tools/edit/measure.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using tools::edit::AppearanceTool;
using tools::edit::PhysicalMaterialTool;

// Drives both tools through ToolDriver on two boxes built anew for each test. Commands, panel
// clicks, Enter and Escape go in, and the checks then read the running tool, the app's look
// preview, the looks body_looks reports and the document's recipe. look_row turns a preset key
// into the row number body_looks returns, so previewed and written looks compare alike. Where a
// test changes the document directly through the doc functions, it calls settle before opening a
// tool on the result.
std::uint32_t look_row(std::string_view key) {
  return static_cast<std::uint32_t>(doc::appearance_preset_index(key));
}

class LooksTest : public ::testing::Test {
protected:
  // Owns the app and the document that the helpers below read, so each test starts without
  // overrides.
  test::ToolDriver t;
  doc::StepId box1 = 0, box2 = 0;

  void SetUp() override {
    box1 = t.add("Kvádr1", test::box_step(30, 20, 10));
    box2 = t.add("Kvádr2", test::box_step(20, 20, 20, {-30, 0, 0}));
  }
  // Finds the face by its +Z normal, so no test relies on a face number. The item carries the
  // packed body id and the face index, the two values that FacePick and body_looks need.
  SelectionItem top_of(doc::StepId box) { return doc_face_by_normal(t.app(), box, 0, {0, 0, 1}, false, 0); }
  // A live reference: a test that compares before and after has to take a copy first, as the
  // reference shows the later state.
  const doc::Recipe& recipe() { return t.document().recipe; }
  // Null both when no tool runs and when the running tool is of another type, so one ASSERT_NE
  // covers both. The session owns the tool, so the pointer must not be kept past Enter or Escape.
  template <class T> T* tool() {
    return t.app().tool_session ? dynamic_cast<T*>(t.app().tool_session->tool.get()) : nullptr;
  }
  // Without a status this gives an empty string, so a missing message fails the comparison instead
  // of dereferencing nothing.
  std::string status() { return t.app().status ? t.app().status->text : std::string(); }
};

TEST_F(LooksTest, ToolsStartOnTheLookAndMaterialOfTheFirstPick) {
  doc::Document& d = t.document();
  // The two boxes get opposite overrides: box2 a look but no material, box1 a material but no
  // look. Box1 must therefore show the look that comes with PLA, and box2 must still report steel.
  ASSERT_TRUE(doc::doc_set_appearance(d, {{box2, 0}}, {}, "brass"));
  ASSERT_TRUE(doc::doc_set_material(d, {{box1, 0}}, "pla"));
  t.settle();
  struct Case {
    const char* what;
    std::vector<SelectionItem> selection;
    std::string preset, material;
    std::size_t bodies, faces; // what the slots start with
  };
  const Case cases[] = {
      {"a face of the brass body", {top_of(box2)}, "brass", "steel", 0, 1},
      {"the PLA body", {test::body_item({box1, 0})}, "plastic_matte_orange", "pla", 1, 0},
      {"the brass body", {test::body_item({box2, 0})}, "brass", "steel", 1, 0},
      {"nothing", {}, "plastic_glossy_white", "steel", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before each of the two commands, because starting a tool hands the selection out to its
    // slots.
    t.app().selection = c.selection;
    t.command("appearance");
    t.frames(2);
    ASSERT_NE(tool<AppearanceTool>(), nullptr);
    EXPECT_EQ(tool<AppearanceTool>()->preset, c.preset);
    // In the appearance tool slot 0 takes bodies and slot 1 faces. A picked face therefore leaves
    // slot 0 empty, yet the tool still starts on that face's brass.
    EXPECT_EQ(t.app().tool_session->inputs[0].picks.size(), c.bodies);
    EXPECT_EQ(t.app().tool_session->inputs[1].picks.size(), c.faces);
    t.escape();
    t.app().selection = c.selection;
    t.command("physical_material");
    t.frames(2);
    ASSERT_NE(tool<PhysicalMaterialTool>(), nullptr);
    EXPECT_EQ(tool<PhysicalMaterialTool>()->material, c.material);
    // Faces and edges never fill the material's slot.
    EXPECT_EQ(t.app().tool_session->inputs[0].picks.size(), c.bodies);
    t.escape();
  }
  // monostate stands for no preview; none may be left over after the eight tools opened and
  // cancelled above.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.app().look_preview));
}

TEST(LookHints, AppearancesAndMaterialDensities) {
  std::vector<std::string> appearance;
  for (const doc::AppearancePreset& p : doc::APPEARANCES)
    appearance.emplace_back(tools::edit::appearance_preset_hint(p));
  // Compared by position and length, so adding, removing or moving a preset in the table needs the
  // same change here. Presets that are neither metal nor transparent have an empty hint.
  const std::vector<std::string> expected_appearance = {
      "", "", "", "", "", "", "", "", "", "", "", "kov", "kov", "kov", "kov", "kov", "", "průhledné"};
  EXPECT_EQ(appearance, expected_appearance);
  std::vector<std::string> material;
  for (const doc::MaterialPreset& m : doc::MATERIALS)
    material.push_back(tools::edit::material_density_hint(m));
  // These hints use a decimal comma and keep two decimals, as in "1,20", while the measure tool's
  // rows write the same kind of value with a point.
  const std::vector<std::string> expected_material = {"1,24 g/cm3", "1,27 g/cm3", "1,05 g/cm3", "1,07 g/cm3",
                                                      "1,20 g/cm3", "7,85 g/cm3", "2,70 g/cm3", "8,47 g/cm3"};
  EXPECT_EQ(material, expected_material);
}

TEST_F(LooksTest, ConfirmingWithNothingPickedWarnsAndKeepsTheTool) {
  for (const auto& [command, text] : {std::pair{"appearance", "Vzhled: Vyberte tělesa nebo plochy"},
                                      std::pair{"physical_material", "Fyzikální materiál: Vyberte tělesa"}}) {
    // The selection must be empty before the command, or the tool would start with filled slots
    // and Enter would have something to write.
    t.app().selection.clear();
    t.command(command);
    t.frames(2);
    t.enter();
    EXPECT_EQ(status(), text);
    // The session has to survive the failed Enter so that the user can still pick; the Escape
    // after it clears the way for the next command.
    EXPECT_TRUE(t.app().tool_session) << command;
    t.escape();
  }
}

TEST_F(LooksTest, ChromeOnABodyAndAFaceIsPreviewedThenOneChangeThenTakenAway) {
  // A copy of the whole recipe, so the comparison during the preview catches a change anywhere in
  // it, not just in the looks.
  const doc::Recipe before = recipe();
  const SelectionItem face = top_of(box2);
  // The body arrives through the selection and the face later through a click, so both ways of
  // filling a slot are used for one change.
  t.app().selection = {test::body_item({box1, 0})};
  t.command("appearance");
  t.frames(2);
  // The faces' slot first (its empty box reads "Vyberte"), then the face in the view.
  ASSERT_TRUE(t.click_panel_text("Vyberte"));
  // A click in the view goes to the active slot, so the faces' slot has to be active before the
  // face is clicked.
  ASSERT_EQ(t.app().tool_session->active, 1u);
  ASSERT_TRUE(t.click_item(face));
  ASSERT_EQ(t.app().tool_session->inputs[1].picks, std::vector{face});
  ASSERT_TRUE(t.click_panel_text("Chrom"));
  t.frames(2);
  // Previewed on both picks; nothing written yet.
  const AppearanceLookPreview want{{{box1, 0}}, {FacePick{face.id, face.index}}, "chrome"};
  ASSERT_TRUE(std::holds_alternative<AppearanceLookPreview>(t.app().look_preview));
  EXPECT_EQ(std::get<AppearanceLookPreview>(t.app().look_preview), want);
  // pack_body_id joins the step and the body's number within it into one id, the same form that
  // face.id already has.
  EXPECT_EQ(body_looks(t.app(), pack_body_id(box1, 0)).body, look_row("chrome"));
  EXPECT_EQ(body_looks(t.app(), face.id).faces.at(face.index), look_row("chrome"));
  EXPECT_EQ(recipe(), before);

  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(status(), "Vzhled: Chrom");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.app().look_preview));
  ASSERT_EQ(recipe().appearances.size(), 1u);
  EXPECT_EQ(recipe().appearances[0], (std::pair{doc::BodyId{box1, 0}, std::string("chrome")}));
  ASSERT_EQ(recipe().face_appearances.size(), 1u);
  EXPECT_EQ(recipe().face_appearances[0].second, "chrome");
  EXPECT_EQ(recipe().steps.size(), before.steps.size()); // no timeline step
  // The preview is gone by now, so this look can come only from the recipe, whereas the same check
  // before Enter read the preview.
  EXPECT_EQ(body_looks(t.app(), face.id).faces.at(face.index), look_row("chrome"));

  // One change: one undo takes both.
  t.undo();
  // Both lists being empty after a single undo shows that the body and the face were written as
  // one change.
  EXPECT_TRUE(recipe().appearances.empty());
  EXPECT_TRUE(recipe().face_appearances.empty());

  // Again, then "Bez přepisu" removes what the picks had.
  for (const char* row : {"Chrom", "Bez přepisu"}) {
    // With the body and the face both selected, the command fills both slots at once. The first
    // pass writes chrome on them and the second takes it away.
    t.app().selection = {test::body_item({box1, 0}), face};
    t.command("appearance");
    t.frames(2);
    ASSERT_TRUE(t.click_panel_text(row));
    t.enter();
  }
  EXPECT_EQ(status(), "Vzhled: bez přepisu");
  // Removing an override deletes its entry; an entry left with an empty key would fail here.
  EXPECT_TRUE(recipe().appearances.empty());
  EXPECT_TRUE(recipe().face_appearances.empty());
}

TEST_F(LooksTest, OnlyFacesPickedLeaveTheBodyAloneAndEscapeWritesNothing) {
  ASSERT_TRUE(doc::doc_set_appearance(t.document(), {{box2, 0}}, {}, "brass"));
  t.settle();
  t.app().selection = {top_of(box2)};
  t.command("appearance");
  t.frames(2);
  ASSERT_TRUE(t.click_panel_text("Guma"));
  t.enter();
  EXPECT_EQ(status(), "Vzhled: Guma");
  ASSERT_EQ(recipe().appearances.size(), 1u);
  // The body keeps brass although one of its faces is now rubber: the two kinds of override live
  // in separate lists.
  EXPECT_EQ(recipe().appearances[0].second, "brass");
  ASSERT_EQ(recipe().face_appearances.size(), 1u);
  EXPECT_EQ(recipe().face_appearances[0].second, "rubber");

  // Taken after the rubber edit, so Escape has to bring back a recipe that already holds
  // overrides, not an empty one.
  const doc::Recipe before = recipe();
  t.app().selection = {test::body_item({box1, 0})};
  t.command("appearance");
  t.frames(2);
  ASSERT_TRUE(t.click_panel_text("Sklo čiré"));
  t.frames();
  // Makes sure a preview was there at all; otherwise the check after Escape would pass without
  // proving anything.
  EXPECT_FALSE(std::holds_alternative<std::monostate>(t.app().look_preview));
  t.escape();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(t.app().look_preview));
  EXPECT_EQ(recipe(), before);
}

TEST_F(LooksTest, PlaGivesTheBoxItsMassAndTwoBodiesChangeInOneStepThatTheFileKeeps) {
  t.app().selection = {test::body_item({box1, 0})};
  t.command("physical_material");
  t.frames(2);
  ASSERT_TRUE(t.click_panel_text("PLA"));
  t.frames();
  // The picked body shows the material's look before anything is written.
  EXPECT_EQ(body_looks(t.app(), pack_body_id(box1, 0)).body, look_row("plastic_matte_orange"));
  EXPECT_TRUE(recipe().materials.empty());
  t.enter();
  EXPECT_EQ(status(), "Fyzikální materiál: PLA");
  ASSERT_EQ(recipe().materials.size(), 1u);
  EXPECT_EQ(recipe().materials[0], (std::pair{doc::BodyId{box1, 0}, std::string("pla")}));
  // 30 × 20 × 10 mm of PLA at 1.24 g/cm³, as the measure tool reads it.
  const double density = doc::doc_body_material(t.document(), {box1, 0}).density;
  // The volume is in mm³ and the density in g/cm³, hence the division by 1000: 30 × 20 × 10 = 6000
  // mm³, 6000 × 1.24 / 1000 = 7.44 g.
  EXPECT_NEAR(*t.volume({box1, 0}) * density / 1000.0, 7.44, 1e-9);
  t.settle();
  t.app().selection = {test::body_item({box1, 0})};
  t.command("measure");
  t.frames(2);
  auto* measure = tool<tools::edit::MeasureTool>();
  ASSERT_NE(measure, nullptr);
  const auto rows = measure->frame_rows(t.app().tool_session->inputs, t.app());
  // The search compares label and value together as exact text, so a change of rounding or unit in
  // the measure tool shows up here.
  EXPECT_NE(std::ranges::find(rows, tools::edit::MeasureRow{"Hustota", "1.24 g/cm3"}), rows.end());
  EXPECT_NE(std::ranges::find(rows, tools::edit::MeasureRow{"Hmotnost", "7.44 g"}), rows.end());
  t.escape();

  t.app().selection = {test::body_item({box1, 0}), test::body_item({box2, 0})};
  t.command("physical_material");
  t.frames(2);
  ASSERT_TRUE(t.click_panel_text("Hliník"));
  t.enter();
  EXPECT_EQ(status(), "Fyzikální materiál: Hliník");
  EXPECT_EQ(doc::doc_body_material(t.document(), {box1, 0}).key, "aluminum");
  EXPECT_EQ(doc::doc_body_material(t.document(), {box2, 0}).key, "aluminum");
  t.undo();
  // One undo returns each body to its own earlier state: box1 to the PLA set before, box2 to
  // steel, which it reports without any entry.
  EXPECT_EQ(doc::doc_body_material(t.document(), {box1, 0}).key, "pla");
  EXPECT_EQ(doc::doc_body_material(t.document(), {box2, 0}).key, "steel");

  // Gives the file a look override beside the material, so both kinds are put through saving and
  // loading.
  ASSERT_TRUE(doc::doc_set_appearance(t.document(), {{box2, 0}}, {}, "chrome"));
  t.settle();
  // The process id in the name keeps test runs going on at the same time from overwriting each
  // other's file.
  const fs::path file = fs::temp_directory_path() / ("kovra_looks_" + std::to_string(::getpid()) + ".kovra");
  t.save(file);
  auto reopened = test::ToolDriver::reopened(file);
  fs::remove(file);
  EXPECT_EQ(doc::doc_body_material(reopened->document(), {box1, 0}).key, "pla");
  EXPECT_EQ(doc::doc_body_appearance(reopened->document(), {box2, 0}).key, "chrome");
  // Box1 has no look of its own, so the matte orange has to be derived again from the PLA that was
  // loaded.
  EXPECT_EQ(doc::doc_body_appearance(reopened->document(), {box1, 0}).key, "plastic_matte_orange");
}

} // namespace
} // namespace kovra::app
