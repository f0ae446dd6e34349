// The centre-of-mass tool on real boxes: count, material, mass, volume and centre against the
// closed-form volume-weighted centre; the stored analyses ("Těžiště1", "Těžiště2"), their browser
// section (toggle, hide, remove) and their survival of a save and reopen; the canvas rows of the
// browser and the canvas a calibration click lands on.

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/tools/edit/canvas_section.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/materials.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// Null when no session is open and also when another tool is running, so one ASSERT covers both.
// The session owns the tool, so the pointer is good just while that session lasts.
const e::CenterOfMassTool* tool(App& app) {
  return app.tool_session ? dynamic_cast<const e::CenterOfMassTool*>(app.tool_session->tool.get()) : nullptr;
}

// Walks the analyses with a cursor that the call moves on, until it returns nothing. The result is
// a copy, so the tests read it again after each action; an older one doesn't follow the document.
std::vector<doc::CenterOfMassAnalysis> com_analyses(const doc::Document& d) {
  std::vector<doc::CenterOfMassAnalysis> out;
  std::size_t pos = 0;
  while (const auto next = e::com_analyses_next(d.recipe.analyses, pos))
    out.push_back(next->second);
  return out;
}

using test::temp_kovra_file;

// The pointer on the text, then a press and release of the button (1: secondary), `clicks` times.
void click_text(test::ToolDriver& t, const test::DrawnText& text, int button, int clicks = 1) {
  // Time moves on first, so that this click isn't joined with an earlier one into a double click.
  t.driver().advance(0.5);
  t.frames();
  // The pointer needs a frame of its own on the target, so the interface knows what is under it
  // before the button goes down.
  t.driver().move_pointer(text.rect.centre().x, text.rect.centre().y);
  t.frames();
  // Press and release fall in separate frames, as the interface samples the button once a frame.
  // The clock isn't advanced by hand between rounds, so two of them make a double click.
  for (int i = 0; i < clicks; ++i) {
    t.driver().set_button(button, true);
    t.frames();
    t.driver().set_button(button, false);
    t.frames();
  }
  t.frames();
}

// The row of the browser (at the left) among the texts of that name; the view's marker labels
// carry the analyses' names too.
std::optional<test::DrawnText> browser_text(std::string_view name) {
  // The browser is at the left, so the smallest left edge wins. Empty when no drawn text has that
  // name.
  std::optional<test::DrawnText> out;
  for (const test::DrawnText& d : test::drawn_texts())
    if (d.text == name && (!out || d.rect.min.x < out->rect.min.x))
      out = d;
  return out;
}

// The corner is the one with the smallest coordinates, so the centre is corner + size / 2: a box
// 20 long from x = 30 has its centre at x = 40.
struct Box {
  std::array<double, 3> size;
  std::array<double, 3> corner;
  const char* material; // key; null: none assigned (steel)
};

// Computes count, mass, volume and centre independently from the box sizes and the density table,
// then looks for the same numbers in the panel.
TEST(CenterOfMass, PanelRowsMatchTheDensityWeightedCentre) {
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    const char* material_text;
  };
  // In the first case the density cancels out and the volumes 1000, 2000 and 3000 mm³ are the
  // weights: X = (1·5 + 2·40 + 3·5) / 6 = 16.667, Y = 25 and Z = 10. The number in brackets counts
  // different materials, not bodies: the last case has three boxes and still reads 2.
  const Case cases[] = {
      {"three PLA boxes",
       {{{10, 10, 10}, {0, 0, 0}, "pla"},
        {{20, 10, 10}, {30, 0, 0}, "pla"},
        {{10, 10, 30}, {0, 40, 0}, "pla"}},
       "PLA"},
      {"PLA and steel", {{{10, 10, 10}, {0, 0, 0}, "pla"}, {{10, 10, 10}, {50, 0, 0}, nullptr}}, "Různé (2)"},
      {"two PLA and an aluminium box",
       {{{10, 10, 10}, {0, 0, 0}, "pla"},
        {{10, 10, 10}, {20, 0, 0}, "pla"},
        {{10, 20, 10}, {0, 30, 0}, "aluminum"}},
       "Různé (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ToolDriver t;
    double mass = 0.0, volume = 0.0;
    std::array<double, 3> moment{};
    for (const Box& b : c.boxes) {
      const auto id = t.add("Kvádr", test::box_step(b.size[0], b.size[1], b.size[2], b.corner));
      if (b.material) {
        ASSERT_TRUE(doc::doc_set_material(t.document(), {doc::BodyId{id, 0}}, b.material));
      }
      // A box with no material must be weighed as steel, so the expected mass looks up the same
      // preset.
      const auto preset = std::ranges::find(
          doc::MATERIALS, std::string_view(b.material ? b.material : "steel"), &doc::MaterialPreset::key);
      const double v = b.size[0] * b.size[1] * b.size[2];
      // Volumes are in mm³ and densities in g/cm³, hence the division by 1000: a steel box of 1000
      // mm³ at 7.85 weighs 7.85 g.
      const double m = v * preset->density / 1000.0;
      volume += v;
      mass += m;
      // Sums mass times centre for each axis. Divided by the total mass below, this gives the
      // centre weighted by mass, which differs from the one weighted by volume as soon as the
      // densities differ.
      for (int k = 0; k < 3; ++k)
        moment[k] += m * (b.corner[k] + b.size[k] / 2.0);
    }
    t.settle();
    // Nothing is selected, and the panel is still expected to count all the boxes: an empty
    // selection means the whole document.
    t.command("center_of_mass");
    ASSERT_TRUE(tool(t.app()));
    t.frames(2);
    EXPECT_TRUE(test::find_text("Těles")) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text(fmt::format("{}", c.boxes.size())));
    EXPECT_TRUE(test::find_text(c.material_text)) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text(fmt::format("{:.3f} g", mass))) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text(fmt::format("{:.3f} mm3", volume))) << test::all_drawn_text();
    const char* axes[] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(test::find_text(fmt::format("{:.3f} mm", moment[k] / mass))) << axes[k] << "\n"
                                                                               << test::all_drawn_text();
    ASSERT_TRUE(t.app().com_result.centre);
    // The panel texts are rounded to three decimals, so the stored centre is compared as well,
    // with a much tighter tolerance.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((*t.app().com_result.centre)[k], moment[k] / mass, 1e-6);
    t.escape();
  }
}

// The document does hold a valid box, but the selection names a body that doesn't exist. The tool
// must report that nothing can be measured rather than fall back to all bodies.
TEST(CenterOfMass, ABodyWithoutMassPropertiesAloneHasNoTotals) {
  test::ToolDriver t;
  t.add("Kvádr", test::box_step(10, 10, 10, {0, 0, 0}));
  t.app().selection = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(987654, 0), 0}};
  t.command("center_of_mass");
  ASSERT_TRUE(tool(t.app()));
  t.frames(2);
  EXPECT_TRUE(test::find_text("Žádné uzavřené těleso")) << test::all_drawn_text();
  // No centre may be left in the result either, as the marker in the view is drawn from it.
  EXPECT_FALSE(t.app().com_result.centre);
  t.escape();
}

// Analyses live in the recipe beside the steps: they make the document modified and are saved with
// it, but they take no part in undo.
TEST(CenterOfMassEndToEnd, ConfirmStoresAnalysesWithoutUndoAndTheBrowserShowsHidesAndRemovesThem) {
  test::ToolDriver t;
  const auto box = t.add("Kvádr", test::box_step(60, 20, 10, {0, 0, 0}));
  const auto path = temp_kovra_file("kovra_com_");
  // What a save compares with to tell a modified document.
  const doc::Recipe saved = doc::doc_committed_recipe(t.document());

  // One box picked, Enter: one analysis, no undo entry, the document modified.
  t.app().selection = {SelectionItem{kSelectionBody, 0, 0, pack_body_id(box, 0), 0}};
  t.command("center_of_mass");
  ASSERT_TRUE(tool(t.app()));
  t.frames(2);
  // The box runs from 0 to 60 along X, so its centre lies at 30.
  EXPECT_TRUE(test::find_text("30.000 mm")) << test::all_drawn_text();
  // Both counts are taken before Enter. Afterwards they must be the same, since an analysis is
  // neither a step nor an undo entry.
  const std::size_t undo_depth = t.document().undo.size();
  const std::size_t steps = t.document().recipe.steps.size();
  t.enter();
  t.frames(3);
  EXPECT_FALSE(t.app().tool_session);
  auto stored = com_analyses(t.document());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Těžiště1");
  EXPECT_TRUE(stored[0].enabled);
  EXPECT_EQ(stored[0].bodies, (std::vector<doc::BodyId>{{box, 0}}));
  // The density is stored with the analysis. The box has no material, so it is that of steel, in
  // g/cm³.
  EXPECT_DOUBLE_EQ(stored[0].density, 7.85);
  EXPECT_EQ(t.document().undo.size(), undo_depth);
  EXPECT_EQ(t.document().recipe.steps.size(), steps);
  EXPECT_NE(doc::doc_committed_recipe(t.document()), saved);

  // Nothing picked, Enter: the second with an empty body list.
  t.command("center_of_mass");
  t.frames(1);
  t.enter();
  t.frames(2);
  stored = com_analyses(t.document());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].name, "Těžiště2");
  EXPECT_TRUE(stored[1].bodies.empty());

  // The browser lists both; the marker of each shown one is drawn with its name.
  t.frames(2);
  EXPECT_TRUE(test::find_text("Analýzy - těžiště")) << test::all_drawn_text();
  ASSERT_TRUE(test::find_text("Těžiště1"));
  ASSERT_TRUE(test::find_text("Těžiště2"));
  // Asks for the marks anew at each call, so it sees the state after the last click. It looks at
  // text marks alone and leaves other shapes aside.
  const auto marks_named = [&](std::string_view name) {
    const Marks marks = inspection_marks(t.app(), nullptr);
    return std::ranges::any_of(marks, [&](const Mark& m) {
      const auto* text = std::get_if<MarkText>(&m);
      return text && text->text == name;
    });
  };
  EXPECT_TRUE(marks_named("Těžiště1"));

  // Hiding the first through its row's menu keeps it listed but takes its marker away.
  click_text(t, *browser_text("Těžiště1"), 1);
  ASSERT_TRUE(test::find_text("Skrýt")) << test::all_drawn_text();
  click_text(t, *test::find_text("Skrýt"), 0);
  t.frames(2);
  stored = com_analyses(t.document());
  ASSERT_EQ(stored.size(), 2u);
  // Hiding changes a flag stored in the analysis itself, so it is saved with the document.
  EXPECT_FALSE(stored[0].enabled);
  EXPECT_FALSE(marks_named("Těžiště1"));
  EXPECT_TRUE(marks_named("Těžiště2"));
  EXPECT_TRUE(test::find_text("Těžiště1"));

  // Removing the first keeps the second's name; the next confirm is "Těžiště2" again.
  const auto first = browser_text("Těžiště1");
  ASSERT_TRUE(first);
  click_text(t, *first, 1);
  ASSERT_TRUE(test::find_text("Odstranit")) << test::all_drawn_text();
  click_text(t, *test::find_text("Odstranit"), 0);
  t.frames(2);
  stored = com_analyses(t.document());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Těžiště2");
  t.command("center_of_mass");
  t.frames(1);
  t.enter();
  t.frames(2);
  stored = com_analyses(t.document());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].name, "Těžiště2");

  // Ctrl+Z takes back the last step (the box), not the analyses.
  t.undo();
  t.settle();
  EXPECT_EQ(com_analyses(t.document()).size(), 2u);
  // The undo did remove a step, so the unchanged number of analyses isn't just the result of an
  // undo that did nothing.
  EXPECT_TRUE(t.document().recipe.steps.size() < steps);

  // Saved and reopened: both, as they were.
  stored = com_analyses(t.document());
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  // Whole analyses are compared, so name, shown state, bodies and density all have to survive the
  // file.
  EXPECT_EQ(com_analyses(reopened->document()), stored);
}

// The marker isn't tied to the tool directly. The result carries the stamp of a frame, and once
// that is too old the marker counts as gone, with no explicit clearing needed.
TEST(CenterOfMassEndToEnd, TheMarkerGoesTwoFramesAfterTheToolCloses) {
  test::ToolDriver t;
  t.add("Kvádr", test::box_step(10, 10, 10, {0, 0, 0}));
  t.command("center_of_mass");
  t.frames(2);
  const auto has_marker = [&] {
    // Both are needed: a fresh result may have no centre, and a centre may remain in a result that
    // is out of date.
    return stamp_fresh(t.app().com_result.stamp, t.app().frame_counter) && t.app().com_result.centre;
  };
  EXPECT_TRUE(has_marker());
  t.escape();
  // One frame more than the two the marker may outlive the tool.
  t.frames(3);
  EXPECT_FALSE(has_marker());
  // Escape must not store what Enter would.
  EXPECT_TRUE(com_analyses(t.document()).empty());
}

// Canvases --------------------------------------------------------------------------------------

doc::Canvas canvas_step() {
  // The key names an image that these tests don't add. The browser row and the opening of the
  // editor are expected to work without its pixels.
  doc::Canvas c;
  c.plane = doc::PlaneRef{doc::OriginPlane::xy};
  c.image = doc::FileKey("obrazek.png");
  c.offset = {"0 mm", "0 mm"};
  c.angle = "0 deg";
  c.width = "100 mm";
  return c;
}

// Covers the browser's canvas section: absent without a canvas, listed with one, toggled without
// touching the recipe, and a double click that opens a tool session.
TEST(CanvasSection, RowsToggleAndDoubleClickAsksForTheEditor) {
  test::ToolDriver t;
  t.add("Kvádr", test::box_step(10, 10, 10, {0, 0, 0}));
  t.frames(2);
  EXPECT_FALSE(test::find_text("Platná")) << test::all_drawn_text();

  const auto canvas = t.add("Plátno", canvas_step());
  // Behind the marker it is still listed.
  doc::doc_set_marker(t.document(), 1);
  t.settle();
  EXPECT_EQ(e::canvas_rows(t.document()), (std::vector<e::CanvasRow>{{canvas, "Plátno"}}));
  EXPECT_TRUE(test::find_text("Platná")) << test::all_drawn_text();
  ASSERT_TRUE(test::find_text("Plátno")) << test::all_drawn_text();

  // A copy of the step, compared after two toggles. The hidden state is kept in the app's own set,
  // so hiding a canvas doesn't modify the document.
  const doc::Step before = *std::ranges::find(t.document().recipe.steps, canvas, &doc::Step::id);
  e::canvas_toggle_hidden(t.app(), canvas);
  EXPECT_TRUE(t.app().hidden_canvases.contains(canvas));
  e::canvas_toggle_hidden(t.app(), canvas);
  EXPECT_FALSE(t.app().hidden_canvases.contains(canvas));
  EXPECT_EQ(*std::ranges::find(t.document().recipe.steps, canvas, &doc::Step::id), before);

  // Two clicks on the row; the canvas is still behind the marker, and its editor has to open all
  // the same.
  click_text(t, *test::find_text("Plátno"), 0, 2);
  ASSERT_TRUE(t.app().tool_session) << test::all_drawn_text();
  t.escape();
}

// The canvas being previewed wins if it is among those drawn. Otherwise the last one drawn is
// taken, and with none drawn there is no answer.
TEST(CalibrationLookup, TheCanvasAClickLandsOn) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> drawn;
    std::optional<std::uint64_t> previewed;
    std::optional<std::uint64_t> expected;
  };
  // A preview of step 99 is no drawn canvas, so the lookup falls back to the last one, 12. In the
  // last row the preview names 11, but nothing is drawn for it, so the result is empty.
  const Case cases[] = {
      {"two drawn, the first previewed", {11, 12}, 11, 11},
      {"two drawn, no preview", {11, 12}, std::nullopt, 12},
      {"two drawn, another step previewed", {11, 12}, 99, 12},
      {"none drawn", {}, 11, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ToolDriver t;
    // The list is filled by hand and no frame runs before the lookup, so the drawing can't replace
    // it. The ids need no steps in the document.
    t.app().canvas_quads.clear();
    for (std::uint64_t s : c.drawn)
      t.app().canvas_quads.push_back(CanvasQuad{s, {0, 0, static_cast<double>(s)}, {0, 0, 1}});
    t.document().preview_step = c.previewed;
    const auto got = canvas_quad_for_calibration(t.app());
    // Checked first, so that the comparison below reads the expected value just when there is one.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->step, *c.expected);
    }
    // Step ids such as 11 don't exist in this document, so the preview is cleared before the
    // driver is torn down.
    t.document().preview_step.reset();
  }
}

} // namespace
} // namespace kovra::app
