// The emboss tool on a real document: a 20 × 20 × 10 block from the origin and, 2 mm above its
// top, a sketch of a 10 × 4 rectangle (x 5…15, y 5…9) and another of two rectangles. Its
// build's checks in their order, the payload it writes, its editor (a vanished face kept as
// stored); then end to end through the tool driver: the rectangle raised 1 mm from the top face
// (+40 mm³), then sunk into it (−40 mm³), Escape, Ctrl+Z, a save and a reopen.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/emboss.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

constexpr double kBlockVolume = 20 * 20 * 10;
// At a depth of 1 mm the area is also the volume the emboss adds or takes away: 4000 + 40 = 4040
// raised, 4000 − 40 = 3960 sunk. Another depth in the end-to-end test would need a factor here.
constexpr double kRectArea = 10 * 4;

// The pick for one region of a sketch: the index says which region, the step id which sketch.
// Picks are compared as whole values below, so two regions of one sketch differ in the index
// alone.
SelectionItem region_item(doc::StepId sketch, std::uint32_t index) {
  return SelectionItem{kSelectionRegion, 0, index, sketch, 0};
}

// Rectangles on a plane 2 mm above the block's top.
doc::Sketch rects_sketch(std::initializer_list<std::array<double, 4>> rects) {
  sketch::SketchData data;
  for (const auto& r : rects)
    EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {r[0], r[1]}, {r[2], r[3]}));
  doc::Sketch s;
  // The 12 is the block's height of 10 plus the gap of 2, so it has to follow the block if its
  // height changes. The profile does not touch the block, and the emboss has to bring it to the
  // picked face.
  s.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "12"}, {"0", "0", "1"}}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Both lookups throw on a mismatch, an index past the last step as well as a step of another kind,
// so a wrong recipe fails the test instead of being read as an emboss.
const doc::Emboss& emboss_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Emboss>(d.recipe.steps.at(index).kind);
}

// Gives each test a fresh document with the block first and the two sketches after it. The tests
// call the tool's build directly with slots made by hand, or open a session through the driver
// when the clicks themselves matter.
class EmbossBuild : public ::testing::Test {
protected:
  void SetUp() override {
    block = t.add("Kvádr1", test::box_step(20, 20, 10));
    profile = t.add("Náčrt1", rects_sketch({{5, 5, 15, 9}}));
    two = t.add("Náčrt2", rects_sketch({{1, 1, 3, 3}, {6, 6, 8, 8}}));
    // The top is found by its upward normal and its height of 10 instead of a fixed face index, so
    // the fixture does not depend on how the engine numbers the faces of a box.
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the face
    // without checking it again.
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slots and replaces just their picks, so whatever else the tool sets
  // up in a slot stays as in a session. Leaving out the second argument means that no face is
  // picked.
  std::vector<ToolInput> slots(std::vector<SelectionItem> profile_picks,
                               std::vector<SelectionItem> face = {}) {
    auto s = m::emboss_slots();
    s[m::kEmbossProfileSlot].picks = std::move(profile_picks);
    s[m::kEmbossFaceSlot].picks = std::move(face);
    return s;
  }

  test::ToolDriver t;
  doc::StepId block = 0, profile = 0, two = 0;
  SelectionItem top;
};

// The first three cases also carry an unreadable depth. Getting the message about the profile or
// the face there proves that the picks are checked before the values; the last four cases each
// spoil one value with valid picks.
TEST_F(EmbossBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::EmbossTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  // Makes a setter for one value field, named by a pointer to member, so one lambda serves all
  // four fields. The inner lambda copies the pointer, because it is called after this one has
  // returned.
  const auto bad = [](ui::ValueField m::EmbossTool::*field) {
    return [field](m::EmbossTool& tool) { (tool.*field).text = "abc"; };
  };
  // A box has six faces, so index 999 of the real block is a face the document cannot name. It
  // must give the same message as an empty face slot.
  const SelectionItem unnamed{kSelectionFace, 0, 999, pack_body_id(block, 0), 0};
  const Case cases[] = {
      {"nothing picked", slots({}, {top}), bad(&m::EmbossTool::depth),
       "Vyberte náčrt s profilem nebo textem"},
      {"regions of two sketches", slots({region_item(profile, 0), region_item(two, 0)}, {top}),
       bad(&m::EmbossTool::depth), "Profily musí být z jednoho náčrtu (vybrané oblasti jsou z více náčrtů)"},
      {"no face", slots({region_item(profile, 0)}), bad(&m::EmbossTool::depth),
       "Vyberte rovinnou nebo válcovou plochu"},
      {"a face without a name", slots({region_item(profile, 0)}, {unnamed}), [](m::EmbossTool&) {},
       "Vyberte rovinnou nebo válcovou plochu"},
      {"the depth with a valid profile and face", slots({region_item(profile, 0)}, {top}),
       bad(&m::EmbossTool::depth), "Hloubka: "},
      {"the horizontal shift", slots({region_item(profile, 0)}, {top}), bad(&m::EmbossTool::h_distance),
       "Vodorovný posun: "},
      {"the vertical shift", slots({region_item(profile, 0)}, {top}), bad(&m::EmbossTool::v_distance),
       "Svislý posun: "},
      {"the angle", slots({region_item(profile, 0)}, {top}), bad(&m::EmbossTool::angle), "Úhel otočení: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool for each case, so that a value spoiled by one case does not reach the next.
    m::EmbossTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

// Sets some fields and leaves the depth and the vertical shift at their defaults. The payload must
// hold the texts as typed, "90 deg" and not a computed number, and "1 mm" and "0 mm" where nothing
// was set.
TEST_F(EmbossBuild, ThePayloadAndASecondRegionReplacingTheFirst) {
  m::EmbossTool tool;
  tool.effect = doc::EmbossEffect::deboss;
  tool.flip_normal = true;
  tool.h_distance.text = "1.5";
  tool.angle.text = "90 deg";
  const ToolOutcome out = tool.build(slots({region_item(profile, 0)}, {top}), app());
  const auto* step = std::get_if<ToolNewStep>(&out);
  ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
  EXPECT_EQ(step->label, "Vytlačení");
  const auto& e = std::get<doc::Emboss>(step->kind);
  const auto* sel = std::get_if<doc::ProfileSketch>(&e.profile);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->sketch.id, profile);
  EXPECT_EQ(sel->regions.size(), 1u);
  // The step stores a reference to the face, not the index of the pick, so the expected value is
  // made from the pick by the same lookup.
  EXPECT_EQ(e.face, *doc_face_ref(app(), top.id, top.index));
  EXPECT_EQ(e.effect, doc::EmbossEffect::deboss);
  EXPECT_EQ(e.depth.text, "1 mm");
  EXPECT_EQ(e.h_distance.text, "1.5");
  EXPECT_EQ(e.v_distance.text, "0 mm");
  EXPECT_EQ(e.angle.text, "90 deg");
  EXPECT_TRUE(e.flip_normal);

  // The profile slot takes one pick: a second region clicked replaces the first.
  app().selection.clear();
  t.command("emboss");
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(app().tool_session->inputs[m::kEmbossProfileSlot].picks.empty());
  ASSERT_TRUE(t.click_item(region_item(two, 0)));
  ASSERT_EQ(app().tool_session->inputs[m::kEmbossProfileSlot].picks.size(), 1u);
  // Points the session back at the profile slot, wherever the first pick has moved the active
  // slot, so that the second click is offered to the slot that is already full.
  app().tool_session->active = m::kEmbossProfileSlot;
  ASSERT_TRUE(t.click_item(region_item(two, 1)));
  const auto& picks = app().tool_session->inputs[m::kEmbossProfileSlot].picks;
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].id, two);
  // Both regions belong to the same sketch, so the id alone would also match the first pick;
  // comparing the whole item shows that the region has changed.
  EXPECT_NE(picks[0], region_item(two, 0));
}

TEST_F(EmbossBuild, ReopeningKeepsAFaceThatIsGoneAsStored) {
  doc::Emboss e;
  // An empty region list stands for the whole sketch, which is why the reopened slot below holds a
  // sketch item and not region items.
  e.profile = doc::ProfileSketch{doc::StepRef{profile}, {}};
  e.face = *doc_face_ref(app(), top.id, top.index);
  e.face.body.step = 4242; // names no body now
  e.effect = doc::EmbossEffect::deboss;
  e.depth = "2 mm";
  e.h_distance = "1 mm";
  e.v_distance = "-1 mm";
  e.angle = "15 deg";
  e.flip_normal = true;
  const doc::StepId step = test::add_step_and_wait(app(), "Vytlačení9", e);
  ASSERT_TRUE(m::emboss_edit_handler(app(), step));
  ASSERT_TRUE(app().tool_session);
  auto* tool = dynamic_cast<m::EmbossTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit vytlačení");
  EXPECT_EQ(tool->effect, doc::EmbossEffect::deboss);
  EXPECT_TRUE(tool->flip_normal);
  EXPECT_EQ(tool->depth.text, "2 mm");
  EXPECT_EQ(tool->depth.label, "Hloubka");
  EXPECT_EQ(tool->h_distance.text, "1 mm");
  EXPECT_EQ(tool->v_distance.text, "-1 mm");
  EXPECT_EQ(tool->angle.text, "15 deg");
  const auto& inputs = app().tool_session->inputs;
  EXPECT_EQ(inputs[m::kEmbossProfileSlot].picks,
            (std::vector{SelectionItem{kSelectionSketch, 0, 0, profile, 0}}));
  EXPECT_TRUE(inputs[m::kEmbossFaceSlot].picks.empty());
  // With the face slot empty a new emboss would be refused. An edit falls back on the stored face,
  // so an untouched session still equals its step and results in no change.
  EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
  tool->depth.text = "3 mm";
  const ToolOutcome out = tool->build(inputs, app());
  const auto* replace = std::get_if<ToolReplace>(&out);
  ASSERT_TRUE(replace);
  EXPECT_EQ(replace->step, step);
  // A change to another value must carry the stored face along, even though it names no body at
  // the moment; otherwise editing the depth would lose the reference.
  EXPECT_EQ(std::get<doc::Emboss>(replace->kind).face, e.face);
  EXPECT_EQ(std::get<doc::Emboss>(replace->kind).depth.text, "3 mm");
  // The tool pointer and the inputs reference point into the session, so nothing below may use
  // them.
  end_tool_session(app(), false);

  // A face profile is not the tool's; nor is another kind.
  doc::Emboss on_face = e;
  on_face.profile = *doc_face_ref(app(), top.id, top.index);
  const doc::StepId face_step = test::add_step_and_wait(app(), "Vytlačení10", on_face);
  EXPECT_FALSE(m::emboss_edit_handler(app(), face_step));
  EXPECT_FALSE(m::emboss_edit_handler(app(), block));
}

TEST(EmbossDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::emboss_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Vytlačení: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::emboss_edit_handler(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

using test::recipe_text;

using test::temp_kovra_file;

// Opens the editor of a step and presses Enter with nothing changed. Both the undo depth and the
// generation must stay: a replacement by an equal payload would leave the model looking the same
// but show up in these numbers.
void unchanged_enter_changes_nothing(test::ToolDriver& t, std::size_t index) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit vytlačení");
  t.settle();
  doc::Document& d = t.document();
  // Read after settling, so that whatever opening the editor does to the document is already
  // counted and the comparison covers Enter alone.
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

TEST(EmbossEndToEnd, ARectangleRaisedFromTheTopThenSunkIntoIt) {
  test::ToolDriver t;
  const doc::StepId block = t.add("Kvádr1", test::box_step(20, 20, 10));
  const doc::StepId sketch = t.add("Náčrt1", rects_sketch({{5, 5, 15, 9}}));
  doc::Document& d = t.document();
  const SelectionItem top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
  // A point of the top face outside the rectangle, where a click meets the face.
  const Vec3f on_top{17.0f, 16.0f, 10.0f};

  // The recipe as text is the reference for Escape: the preview below must appear and go again
  // without a trace in the steps.
  const std::string before = recipe_text(d.recipe);
  t.command("emboss");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(region_item(sketch, 0)));
  ASSERT_TRUE(t.click_at(on_top));
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(recipe_text(d.recipe), before);

  t.command("emboss");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(test::find_text("Vytlačení")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(region_item(sketch, 0)));
  ASSERT_TRUE(t.click_at(on_top));
  EXPECT_EQ(t.app().tool_session->inputs[m::kEmbossProfileSlot].picks, (std::vector{region_item(sketch, 0)}));
  EXPECT_EQ(t.app().tool_session->inputs[m::kEmbossFaceSlot].picks, (std::vector{top}));
  ASSERT_TRUE(t.choose("Efekt", "Vyvýšení"));
  ASSERT_TRUE(t.type_into("Hloubka", "1,0")) << test::all_drawn_text();
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // Taken while the preview is shown; one more entry after Enter means that the whole session is
  // undone by a single Ctrl+Z.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Vytlačení1");
  // The decimal comma typed into the field is stored as a point: "1,0" becomes "1.0".
  EXPECT_EQ(emboss_of_step(d, 2).depth.text, "1.0");
  EXPECT_NEAR(test::total_volume(d), kBlockVolume + kRectArea, 1e-4);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_NEAR(test::total_volume(d), kBlockVolume, 1e-4);
  t.command("emboss");
  ASSERT_TRUE(t.click_item(region_item(sketch, 0)));
  ASSERT_TRUE(t.click_at(on_top));
  ASSERT_TRUE(t.type_into("Hloubka", "1,0"));
  // Unlike in the first round, Enter follows the typing without a wait for the preview, so the
  // step must come out right even when no preview has been awaited.
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_NEAR(test::total_volume(d), kBlockVolume + kRectArea, 1e-4);
  unchanged_enter_changes_nothing(t, 2);

  // Reopened: sunk instead.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  // The effect is the only thing changed. The depth stays at 1.0, so the volume goes from 4040 to
  // 3960, and the step is replaced in place as step 2.
  ASSERT_TRUE(t.choose("Efekt", "Vyhloubení"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(emboss_of_step(d, 2).effect, doc::EmbossEffect::deboss);
  EXPECT_NEAR(test::total_volume(d), kBlockVolume - kRectArea, 1e-4);

  const auto path = temp_kovra_file("kovra_emboss_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The file goes before the next ASSERT that could end the test early, so a failure leaves
  // nothing in the temporary folder.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 3u);
  EXPECT_EQ(r.recipe.steps[2].kind, d.recipe.steps[2].kind);
  EXPECT_NEAR(test::total_volume(r), kBlockVolume - kRectArea, 1e-4);
  unchanged_enter_changes_nothing(*reopened, 2);
}

// Letters raised on a face leave the inside of an "o" and an "a" as faces of their own, so the
// stored face name no longer names one face alone; reopened unchanged, the step is still no change.
TEST(EmbossEndToEnd, TextRaisedOnAPlateReopensUnchanged) {
  test::ToolDriver t;
  const doc::StepId plate = t.add("Kvádr1", test::box_step(60, 30, 5));
  sketch::SketchData data;
  data.texts.push_back(sketch::SkText{{8, 10}, 10, 0, "Kovra", "DejaVuSans"});
  doc::Sketch s;
  // The plate is 5 thick, so z = 6 puts the text 1 above its top.
  s.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "6"}, {"0", "0", "1"}}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  const doc::StepId text = t.add("Náčrt1", s);
  t.command("emboss");
  ASSERT_TRUE(t.app().tool_session);
  auto& inputs = t.app().tool_session->inputs;
  // The picks are written straight into the slots, the whole sketch instead of the separate
  // regions of its letters. The reference belongs to the session and must not be used once Enter
  // has ended it.
  inputs[m::kEmbossProfileSlot].picks = {SelectionItem{kSelectionSketch, 0, 0, text, 0}};
  inputs[m::kEmbossFaceSlot].picks = {doc_face_by_normal(t.app(), plate, 0, {0, 0, 1}, true, 5)};
  t.enter();
  t.settle();
  ASSERT_EQ(t.document().recipe.steps.size(), 3u);
  // The exact gain depends on the font's outlines, so the test asks just for clearly more than the
  // bare plate: over 9020 where the plate has 9000.
  EXPECT_GT(test::total_volume(t.document()), 60 * 30 * 5 + 20);
  unchanged_enter_changes_nothing(t, 2);
}

} // namespace
} // namespace kovra::app
