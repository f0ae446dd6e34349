// The loft tool on a real document: its build's checks in their order, the sections each kind of
// pick makes, its editor of stored lofts (a face section that no longer resolves keeps its
// place, a section of two regions reopens as its whole sketch and keeps both); then end to end
// through the tool driver: two squares 30 apart lofted into a frustum, h/3·(A1 + A2 + √(A1·A2)),
// two equal squares into a prism, and a square lofted to a vertex above it into a pyramid, A·h/3.

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/loft.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/path_sketches.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

// 30/3·(400 + 100 + 200) and 100·30/3.
constexpr double kFrustum = 7000;
constexpr double kPyramid = 1000;

// Names a whole sketch. In the cases below it becomes a section with an empty region list, while
// `region(sketch, i)` stores the region it picked, so the two compare as different sections.
SelectionItem sketch_pick(doc::StepId sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}
using test::origin;
using test::region;

// Both lookups throw on a mismatch: `at` for an index past the last step, `std::get` for a step
// that is not a loft. The reference points into the recipe, so read it before anything changes the
// step list.
const doc::Loft& loft_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Loft>(d.recipe.steps.at(index).kind);
}

// Two squares side by side in one sketch (two regions)
doc::Sketch two_squares() {
  sketch::SketchData data;
  // A function that returns a value cannot use the ASSERT macros, so a rectangle that is not added
  // is reported here and the helper still returns a sketch. The gap from x = 10 to x = 20 keeps
  // the two outlines apart, which is what makes them two regions.
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {0, 0}, {10, 10}));
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {20, 0}, {30, 10}));
  return test::sketch_at_height(data, 0);
}

// Squares of side 20 at z = 0 and 10 at z = 30, a line up the z axis, a sketch of two squares,
// a construction point and a 40 × 20 × 10 block for faces and targets.
class LoftBuild : public ::testing::Test {
protected:
  // The order matters: the extrusion needs the id of its sketch, and the face can be looked up
  // only once the block exists. A fatal failure in here makes gtest skip the test body, so the
  // tests may rely on these ids and on `top`.
  void SetUp() override {
    big = t.add("Náčrt1", test::square_at(20, 0));
    small = t.add("Náčrt2", test::square_at(10, 30));
    line = t.add("Náčrt3", test::line_up_z(30));
    pair = t.add("Náčrt4", two_squares());
    // The three origin planes meet at the origin, so this point lies exactly where the origin
    // point does. The two are still stored differently, as a reference to this step and as
    // `PointOrigin`, and the tests below tell them apart by that.
    point = t.add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::xz},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    block_sketch = t.add("Náčrt5", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slots and replaces only the picks, so the inputs have the layout
  // that `build` indexes. Leaving out the last two arguments gives an empty centre line and no
  // target.
  std::vector<ToolInput> slots(std::vector<SelectionItem> sections, std::vector<SelectionItem> centre = {},
                               std::vector<SelectionItem> targets = {}) {
    auto s = m::loft_slots();
    s[m::kLoftSectionSlot].picks = std::move(sections);
    s[m::kLoftCenterlineSlot].picks = std::move(centre);
    s[m::kLoftTargetSlot].picks = std::move(targets);
    return s;
  }
  // Two valid sections, for the cases where only an option set on the tool should make the build
  // fail.
  std::vector<ToolInput> squares() { return slots({region(big, 0), region(small, 0)}); }

  test::ToolDriver t;
  doc::StepId big = 0, small = 0, line = 0, pair = 0, point = 0, block_sketch = 0, block = 0;
  SelectionItem top;
};

// Calls `build` directly on a fresh tool, without a session or any clicks. Each case expects a
// `ToolError`; the one with two bad weights also settles which check comes first.
TEST_F(LoftBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::LoftTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  const auto none = [](m::LoftTool&) {};
  // The body id is real, but a box has six faces, so index 999 matches none of them and there is
  // no face reference to store as a section.
  const SelectionItem unnamed_face{kSelectionFace, 0, 999, pack_body_id(block, 0), 0};
  const Case cases[] = {
      {"one section", slots({region(big, 0)}), none, "Vyberte aspoň dva průřezy"},
      {"a face without a name", slots({region(big, 0), unnamed_face}), none, "Plocha průřezu nenalezena"},
      {"a region that is gone", slots({region(big, 0), region(small, 4)}), none,
       "Vybraná oblast náčrtu už neexistuje, vyberte ji znovu"},
      {"an origin plane", slots({region(big, 0), origin(m::kOriginPlaneXY)}), none,
       "Průřez musí být náčrt, rovinná plocha nebo bod"},
      {"a centre line asked for, none picked", squares(), [](m::LoftTool& l) { l.centerline = true; },
       "Vyberte středovou čáru"},
      {"a directed start with a bad weight", squares(),
       [](m::LoftTool& l) {
         // Both weights are unreadable here, and the expected text is the one for the start: its
         // weight is checked before the end's. The next case leaves the start free, so the same
         // bad text at the end is what gets reported.
         l.start_direction = true;
         l.start_weight.text = "x";
         l.end_direction = true;
         l.end_weight.text = "x";
       },
       "Váha začátku: "},
      {"a directed end with a bad weight", squares(),
       [](m::LoftTool& l) {
         l.end_direction = true;
         l.end_weight.text = "x";
       },
       "Váha konce: "},
      {"intersect without a target", squares(),
       [](m::LoftTool& l) { l.operation = doc::Operation::intersect; }, "Vyberte cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::LoftTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    // The text is read through this pointer below, so a build that succeeds has to stop the test
    // here. That also ends the loop, and the trace names the case that was running.
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(LoftBuild, SectionsInPickOrderAndEndsAsChosen) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  // Turns picked regions into the form a section stores. The expected section is made with it
  // because it can't be written out by hand as simply as the empty list of a whole sketch.
  const auto big_regions = m::profile_region_still_valid(app(), big, std::vector{region(big, 0)});
  ASSERT_TRUE(big_regions);
  const doc::LoftSection big_section = doc::LoftSectionSketch{doc::StepRef{big}, *big_regions};
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::LoftTool&)> set;
    std::vector<doc::LoftSection> sections;
    doc::LoftEnd start, end;
    std::optional<doc::PathRef> centerline;
  };
  const auto none = [](m::LoftTool&) {};
  const doc::LoftEnd free = doc::LoftEndFree{};
  const Case cases[] = {
      {"two points alone",
       slots({origin(m::kOriginPoint), SelectionItem{kSelectionConstruction, 0, 0, point, 0}}),
       none,
       {doc::PointRef{doc::PointOrigin{}}, doc::PointRef{doc::StepRef{point}}},
       free,
       free,
       std::nullopt},
      {"a whole sketch, a region and a face",
       slots({sketch_pick(small), region(big, 0), top}),
       none,
       {doc::LoftSectionSketch{doc::StepRef{small}, {}}, big_section, top_ref},
       free,
       free,
       std::nullopt},
      {"a free start does not read its weight",
       slots({region(big, 0), sketch_pick(small)}, {sketch_pick(line)}),
       [](m::LoftTool& l) {
         // "x" would be an error if the start were directed, as the checks above show; with a free
         // start it is ignored. The picked line is ignored in the same way while `centerline` is
         // off, so the expected path is empty although its slot is filled.
         l.start_weight.text = "x";
         l.end_direction = true;
         l.end_weight.text = "2";
       },
       {big_section, doc::LoftSectionSketch{doc::StepRef{small}, {}}},
       free,
       doc::LoftEndDirection{"2"},
       std::nullopt},
      {"along the centre line",
       slots({region(big, 0), sketch_pick(small)}, {sketch_pick(line)}),
       [](m::LoftTool& l) { l.centerline = true; },
       {big_section, doc::LoftSectionSketch{doc::StepRef{small}, {}}},
       free,
       free,
       doc::PathSketch{doc::StepRef{line}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::LoftTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    // The message reads the error text only if the outcome is an error; `std::get` on another kind
    // of outcome would throw while the failure was being reported.
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Šablonování");
    const auto& l = std::get<doc::Loft>(step->kind);
    // Vector comparison covers the order too: in the second case the small sketch was picked
    // before the big one and has to stay first, although it lies higher.
    EXPECT_EQ(l.sections, c.sections);
    EXPECT_EQ(l.start, c.start);
    EXPECT_EQ(l.end, c.end);
    EXPECT_EQ(l.centerline, c.centerline);
  }
}

TEST_F(LoftBuild, ReopeningKeepsSectionsThatAreNoPicksInTheirPlaces) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  // Only the step of the face's body changes, to an id that belongs to none of the fixture's
  // steps, so the reference keeps its form but leads to no face.
  doc::TopoRef gone = top_ref;
  gone.body.step = 999;
  // Both regions are listed by name here. That covers the same area as the whole sketch but is not
  // the same stored value as an empty list, so an editor that replaced one with the other would
  // change the step.
  const auto both = m::profile_region_still_valid(app(), pair, std::vector{region(pair, 0), region(pair, 1)});
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  doc::Loft l;
  // Places 0 to 4: a whole sketch, the lost face, the two regions, the origin and the construction
  // point. Places 0, 2 and 4 come back as picks; 1 and 3 have no pick and must be carried by the
  // tool.
  l.sections = {doc::LoftSectionSketch{doc::StepRef{big}, {}}, gone,
                doc::LoftSectionSketch{doc::StepRef{pair}, *both}, doc::PointRef{doc::PointOrigin{}},
                doc::PointRef{doc::StepRef{point}}};
  l.start = doc::LoftEndDirection{"0.5"};
  // The pick for this path names just the sketch, so the entry 4 does not show in the slot. The
  // unchanged build further down expects no change, which needs the stored list to be kept.
  l.centerline = doc::PathSketch{doc::StepRef{line}, {4}};
  l.closed = true;
  const doc::StepId step = t.add("Šablonování9", l);
  ASSERT_TRUE(m::loft_edit_handler(app(), step));
  ASSERT_TRUE(app().tool_session);
  // The session owns the tool, so this pointer is good only while the session stays open.
  const auto* tool = dynamic_cast<const m::LoftTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit šablonování");
  EXPECT_TRUE(tool->start_direction);
  EXPECT_EQ(tool->start_weight.text, "0.5");
  EXPECT_FALSE(tool->end_direction);
  EXPECT_TRUE(tool->centerline);
  EXPECT_TRUE(tool->closed);
  const auto& inputs = app().tool_session->inputs;
  // The section of two regions is one pick of its sketch; the origin point is carried.
  EXPECT_EQ(inputs[m::kLoftSectionSlot].picks,
            (std::vector{sketch_pick(big), sketch_pick(pair),
                         SelectionItem{kSelectionConstruction, 0, 0, point, 0}}));
  using Carried = std::vector<std::pair<std::size_t, doc::LoftSection>>;
  // Each carried section is paired with its place in the stored list, counted over all sections
  // and not over the picks.
  EXPECT_EQ(tool->carried_sections, (Carried{{1, gone}, {3, doc::PointRef{doc::PointOrigin{}}}}));
  EXPECT_EQ(inputs[m::kLoftCenterlineSlot].picks, (std::vector{sketch_pick(line)}));
  // The three picks fill places 0, 2 and 4 around the carried 1 and 3, which gives the stored list
  // again. A result equal to the stored step is `ToolNothing`, not a replacement.
  EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});

  // The last pick removed: the carried sections stay where they were, as far as the list goes.
  auto fewer = inputs;
  // Works on a copy, so the session keeps its inputs. With the point gone, two picks and two
  // carried sections remain: big, the lost face, pair, origin. The third still holds both its
  // regions although its pick names only the sketch.
  fewer[m::kLoftSectionSlot].picks.pop_back();
  const ToolOutcome out = tool->build(fewer, app());
  ASSERT_TRUE(std::holds_alternative<ToolReplace>(out));
  EXPECT_EQ(
      std::get<doc::Loft>(std::get<ToolReplace>(out).kind).sections,
      (std::vector<doc::LoftSection>{l.sections[0], gone, l.sections[2], doc::PointRef{doc::PointOrigin{}}}));
  // An extrusion is not a loft, so the handler turns it down.
  EXPECT_FALSE(m::loft_edit_handler(app(), block));
}

// There is no real document to add a step to, so the command opens no session and explains itself
// in the status line, while the edit handler just returns false.
TEST(LoftDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::loft_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Šablonování: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::loft_edit_handler(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

TEST(LoftEndToEnd, TwoSquaresIntoAFrustumThenADirectedStart) {
  test::ToolDriver t;
  const doc::StepId big = t.add("Náčrt1", test::square_at(20, 0));
  const doc::StepId small = t.add("Náčrt2", test::square_at(10, 30));
  doc::Document& d = t.document();

  // Escape: the recipe is as it was, byte for byte.
  const std::string before = test::recipe_text(d.recipe);
  t.command("loft");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(region(big, 0)));
  ASSERT_TRUE(t.click_item(region(small, 0)));
  // Lets the preview finish, so that Escape has a shown preview to take away and not merely two
  // picks.
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(test::recipe_text(d.recipe), before);

  // The frustum, previewed, then committed.
  t.command("loft");
  EXPECT_TRUE(test::find_text("Šablonování")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(region(big, 0)));
  ASSERT_TRUE(t.click_item(region(small, 0)));
  EXPECT_EQ(t.app().tool_session->inputs[m::kLoftSectionSlot].picks,
            (std::vector{region(big, 0), region(small, 0)}));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // The previewed body already counts in the document's total. The tolerance is one percent, 70 on
  // 7000.
  EXPECT_NEAR(test::total_volume(d), kFrustum, kFrustum * 0.01);
  // Taken while the preview is shown, so the later difference of one is the commit's alone. That
  // single entry is why one undo below removes the whole loft.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Šablonování1");
  EXPECT_NEAR(test::total_volume(d), kFrustum, kFrustum * 0.01);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // One Ctrl+Z takes it out; made again.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_TRUE(d.bodies.empty());
  t.command("loft");
  ASSERT_TRUE(t.click_item(region(big, 0)));
  ASSERT_TRUE(t.click_item(region(small, 0)));
  // Confirmed straight after the second click, without waiting for the preview as the first run
  // did.
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  test::unchanged_enter_changes_nothing(t, 2, "Upravit šablonování");

  // A directed start, its weight typed with a decimal comma.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.choose("Začátek", "Směr")) << test::all_drawn_text();
  // The weight counts only for a directed start, so the direction is chosen first. The comma is
  // stored as a point, "0.5", which the recipe comparison below checks.
  ASSERT_TRUE(t.type_into("Váha začátku", "0,5")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(loft_of_step(d, 2).start, (doc::LoftEnd{doc::LoftEndDirection{"0.5"}}));
  // A directed start bends the sides, so the frustum formula no longer gives the volume; the test
  // asks only that the step computed.
  EXPECT_EQ(doc::doc_step_status(d, d.recipe.steps[2].id).kind, doc::StepStatus::Kind::Done)
      << doc::doc_step_status(d, d.recipe.steps[2].id).text;

  // Saved and opened again: the same step and body, and it reopens unchanged.
  const double volume = test::total_volume(d);
  const auto path = test::temp_kovra_file("kovra_loft_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // Removed as soon as it is loaded, before the first assertion that could end the test and leave
  // the file behind.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 3u);
  EXPECT_EQ(r.recipe.steps[2].kind, d.recipe.steps[2].kind);
  EXPECT_NEAR(test::total_volume(r), volume, volume * 1e-6);
  test::unchanged_enter_changes_nothing(*reopened, 2, "Upravit šablonování");
}

TEST(LoftEndToEnd, ASquareToAVertexAboveItIsAPyramid) {
  test::ToolDriver t;
  const doc::StepId square = t.add("Náčrt1", test::square_at(10, 0));
  // A post beside the square whose top corner at (6, 6, 30) is the apex (the pyramid only touches
  // it there); standing on XY it keeps the square in the fitted view.
  const doc::StepId cube = t.add("Kvádr1", test::box_step(5, 5, 30, {6, 6, 0}));
  doc::Document& d = t.document();
  std::optional<SelectionItem> apex;
  // Vertex numbers follow from how the solid was built, so the corner is found by its position
  // among the vertices of the post's body, and its index goes into the pick.
  for (const SnapBody& b : t.app().caches.view_cache->bodies)
    for (std::uint32_t i = 0; i < b.vertices.size(); ++i)
      if (b.id == pack_body_id(cube, 0) && b.vertices[i] == Vec3f{6, 6, 30})
        apex = SelectionItem{kSelectionVertex, 0, i, b.id, 0};
  ASSERT_TRUE(apex);

  t.command("loft");
  ASSERT_TRUE(t.click_item(region(square, 0)));
  ASSERT_TRUE(t.click_item(*apex));
  // Both clicks must have landed in the section slot; a missed vertex would otherwise show up only
  // as a failed commit.
  ASSERT_EQ(t.app().tool_session->inputs[m::kLoftSectionSlot].picks.size(), 2u);
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const auto& sections = loft_of_step(d, 2).sections;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<doc::PointRef>(sections[1]));
  // Measures the loft's own body, because the document's total would add the post, 5·5·30 = 750.
  // The apex is off to one side, which does not matter: a pyramid's volume depends only on its
  // base and height.
  EXPECT_NEAR(test::body_volume(d, d.recipe.steps[2].id), kPyramid, kPyramid * 0.01);
  test::unchanged_enter_changes_nothing(t, 2, "Upravit šablonování");
}

// With equal ends the frustum formula reduces to A·h: 20/3·(100 + 100 + 100) = 2000. The tolerance
// of 20 is again one percent.
TEST(LoftEndToEnd, TwoEqualSquaresAreAPrism) {
  test::ToolDriver t;
  const doc::StepId low = t.add("Náčrt1", test::square_at(10, 0));
  const doc::StepId high = t.add("Náčrt2", test::square_at(10, 20));
  doc::Document& d = t.document();
  t.command("loft");
  ASSERT_TRUE(t.click_item(region(low, 0)));
  ASSERT_TRUE(t.click_item(region(high, 0)));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_NEAR(test::total_volume(d), 2000, 20);
}

} // namespace
} // namespace kovra::app
