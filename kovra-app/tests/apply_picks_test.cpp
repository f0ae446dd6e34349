// Clicks and picks applied to the selection or to the running tool's slots: empty space, Shift
// toggles, a navigation mode, the faces of a modelled thread as one group, a sketch standing for
// its regions, an offered origin plane, a slot the command filled, and the held hover item of a
// scripted run.

#include <algorithm>

#include <gtest/gtest.h>

#include "kovra-app/src/view/apply_picks.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

using Items = std::vector<SelectionItem>;

// Feeds hand-made hits to pick_click and pick_items and reads where they end up: in app->selection
// when no tool runs, in the slots of tool_session when one does. The face items made here differ
// only in their index, so expected lists read as plain face numbers, and their order counts. The
// first fixture needs no real geometry and runs a scripted tool whose script the test can set and
// read. ThreadPicks models a real body, because the grouping of thread faces has to be seen on
// faces that carry names.
SelectionItem face(std::uint32_t i) {
  return SelectionItem{kSelectionFace, 0, i, pack_body_id(2, 0), 0};
}
// The fixed point makes a hit comparable as a whole: last_click equals hit_on(item) only if the
// point was kept along with the item.
PickHit hit_on(const SelectionItem& item) {
  return PickHit{item, Vec3f{1, 2, 3}};
}

class ApplyPicks : public ::testing::Test {
protected:
  // Declared before app because make_app takes it; members are built in this order and destroyed
  // in reverse, so the driver outlives the app.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app = test::make_app(driver);
  // Shared with the tool, so a test can still read how the tool was finished after the session has
  // dropped it.
  std::shared_ptr<test::ToolScript> script = std::make_shared<test::ToolScript>();

  // Starts a scripted tool whose slots hold just what the caller put in them, and leaves the
  // selection as it was before the call.
  void start(std::vector<ToolInput> slots) {
    const Items kept = app->selection;
    app->selection.clear(); // start_tool would hand the selection out to the slots
    start_tool(*app, std::make_unique<test::ScriptedTool>(script), std::move(slots));
    app->selection = kept;
  }
};

TEST_F(ApplyPicks, ClicksWithoutATool) {
  struct Case {
    const char* what;
    Items before;
    // An empty PickHit is a click on empty space; nullopt means that there was no pick at all.
    std::optional<PickHit> pick;
    bool additive;
    std::uint8_t nav_mode;
    Items after;
  };
  const Case cases[] = {
      {"empty space empties the selection", {face(1), face(2)}, PickHit{}, false, 0, {}},
      {"Shift on empty space keeps it", {face(1), face(2)}, PickHit{}, true, 0, {face(1), face(2)}},
      {"pointer off the view: as empty space", {face(1)}, std::nullopt, false, 0, {}},
      {"Shift on a selected face removes it",
       {face(1), face(2), face(3)},
       hit_on(face(2)),
       true,
       0,
       {face(1), face(3)}},
      {"Shift on another face appends it", {face(1)}, hit_on(face(4)), true, 0, {face(1), face(4)}},
      {"a plain click on one of three leaves that one",
       {face(1), face(2), face(3)},
       hit_on(face(2)),
       false,
       0,
       {face(2)}},
      {"a navigation mode: no change", {face(1)}, hit_on(face(4)), false, 2, {face(1)}},
      {"a navigation mode on empty space: no change", {face(1)}, PickHit{}, false, 1, {face(1)}},
  };
  for (const Case& c : cases) {
    // One app serves all the cases, so the selection and the mode are both set anew and no case
    // depends on the one before.
    app->selection = c.before;
    app->nav_mode = c.nav_mode;
    pick_click(*app, c.pick, c.additive);
    EXPECT_EQ(app->selection, c.after) << c.what;
  }
}

TEST_F(ApplyPicks, TheLastClickKeepsItsPointAndAHeldHoverIsWhatIsClicked) {
  pick_click(*app, hit_on(face(5)), false);
  // The click is remembered with its point; the click on empty space that follows must clear it
  // again.
  EXPECT_EQ(app->last_click, hit_on(face(5)));
  pick_click(*app, PickHit{}, false);
  EXPECT_EQ(app->last_click.item.kind, kSelectionNone);

  // A scripted run holds the hover: the held item is clicked; the frame's point only counts when
  // the frame picked that same item.
  app->automation = true;
  app->hover = face(7);
  // The frame found face 3, but the held face 7 is what gets selected. The point belongs to the
  // other face, so last_click stays empty rather than pairing face 7 with a wrong point.
  pick_click(*app, hit_on(face(3)), false);
  EXPECT_EQ(app->selection, Items{face(7)});
  EXPECT_EQ(app->last_click.item.kind, kSelectionNone);
  pick_click(*app, hit_on(face(7)), true); // Shift: toggled out again
  EXPECT_TRUE(app->selection.empty());
  // Recorded even though the click removed the face from the selection: the frame's item and the
  // held one agree, so the point is valid.
  EXPECT_EQ(app->last_click, hit_on(face(7)));
  pick_click(*app, std::nullopt, false);
  // Without any pick from the frame the held item still gets clicked; outside a scripted run
  // nullopt counts as empty space.
  EXPECT_EQ(app->selection, Items{face(7)});
}

TEST_F(ApplyPicks, DuringAToolClicksGoToItsSlots) {
  app->selection = {face(1)};
  // start() keeps face 1 out of the slot, so whatever the slot holds later came from the clicks.
  start({tool_input("Plochy", {PickClass::Face}, true)});
  ASSERT_TRUE(app->tool_session);
  pick_click(*app, PickHit{}, false); // empty space: nothing changes
  EXPECT_EQ(app->selection, Items{face(1)});
  EXPECT_TRUE(app->tool_session->inputs[0].picks.empty());
  pick_click(*app, hit_on(face(4)), false);
  pick_click(*app, hit_on(face(6)), true);
  // The plain click and the Shift click both add to the slot, while the selection made before the
  // tool stays untouched.
  EXPECT_EQ(app->tool_session->inputs[0].picks, (Items{face(4), face(6)}));
  EXPECT_EQ(app->selection, Items{face(1)});
  // A body no slot takes is dropped.
  pick_click(*app, hit_on(SelectionItem{kSelectionBody, 0, 0, pack_body_id(2, 0), 0}), false);
  EXPECT_EQ(app->tool_session->inputs[0].picks, (Items{face(4), face(6)}));
}

// The first click on such a slot decides what happens to the picks already there. From {1, 2}, a
// plain click on face 3 gives {3} and a Shift click gives {1, 2, 3}. That click also ends the
// special state: if it lasted, the second plain click would leave {3} in both cases instead of {}
// and {1, 2}.
TEST_F(ApplyPicks, ACommandFilledSlotIsReplacedByAPlainClickAndExtendedByShift) {
  for (const bool additive : {false, true}) {
    ToolInput slot = tool_input("Plochy", {PickClass::Face}, true);
    slot.picks = {face(1), face(2)};
    slot.filled_by_command = true;
    start({slot});
    pick_click(*app, hit_on(face(3)), additive);
    EXPECT_EQ(app->tool_session->inputs[0].picks,
              (additive ? Items{face(1), face(2), face(3)} : Items{face(3)}));
    // From then on plain clicks toggle.
    pick_click(*app, hit_on(face(3)), false);
    EXPECT_EQ(app->tool_session->inputs[0].picks, (additive ? Items{face(1), face(2)} : Items{}));
  }
}

TEST_F(ApplyPicks, ASketchStandsForItsRegionsWhereOnlyRegionsAreTaken) {
  // A copy is changed and then put in place of the current cache, so whoever still holds the old
  // one sees no change.
  auto cache = std::make_shared<DocViewCache>(*app->caches.view_cache);
  // A region of sketch 41 sits between the two of sketch 40, so the expansion has to filter by
  // step and still keep the index order.
  for (const auto& [step, index] : {std::pair{40u, 0u}, {41u, 0u}, {40u, 1u}}) {
    ProfileRegionEntry r;
    r.step = step;
    r.index = index;
    cache->regions.push_back(r);
  }
  app->caches.view_cache = cache;
  const SelectionItem sketch{kSelectionSketch, 0, 0, 40, 0};
  // No region belongs to step 42, so this sketch adds nothing to the slot and does not disturb the
  // other one picked with it.
  const SelectionItem empty_sketch{kSelectionSketch, 0, 0, 42, 0};

  start({tool_input("Profil", {PickClass::SketchRegion}, true)});
  pick_items(*app, {sketch, empty_sketch}, false);
  EXPECT_EQ(app->tool_session->inputs[0].picks,
            (Items{{kSelectionRegion, 0, 0, 40, 0}, {kSelectionRegion, 0, 1, 40, 0}}));

  start({tool_input("Profil", {PickClass::SketchRegion, PickClass::Sketch}, true)});
  pick_items(*app, {sketch}, false);
  // A slot that takes sketches as well gets the sketch itself, not its regions.
  EXPECT_EQ(app->tool_session->inputs[0].picks, Items{sketch});
}

TEST_F(ApplyPicks, AnOfferedOriginPlaneEndsTheToolWithoutAStep) {
  // If the tool's result were asked for, it would be this error; the session has to end all the
  // same.
  script->outcome = ToolError{"Vyberte plochu"};
  start({tool_input("Plochy", {PickClass::Face}, true)});
  app->selection = {face(1)};
  // The hovered plane takes precedence over the face under the click: face 2 reaches neither the
  // slot nor the selection.
  app->hovered_origin_plane = 1;
  const auto steps = app->real_document()->recipe.steps.size();
  pick_click(*app, hit_on(face(2)), false);
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(app->pending_sketch_plane, std::optional<doc::PlaneRef>{doc::OriginPlane::xz});
  EXPECT_EQ(script->finishes, 1);
  // The tool is finished once, but without a commit, which is why the number of steps stays the
  // same.
  EXPECT_FALSE(script->last_commit);
  EXPECT_EQ(app->real_document()->recipe.steps.size(), steps);
  EXPECT_EQ(app->selection, Items{face(1)});
}

// A modelled M8 thread over the side of a cylinder.
class ThreadPicks : public ApplyPicks {
protected:
  std::uint64_t body = 0;
  // Filled in ascending face order, which the expected selections below rely on.
  std::vector<std::uint32_t> thread_faces;
  std::uint32_t plain_face = 0;

  void SetUp() override {
    doc::Primitive p;
    p.shape = doc::PrimCylinder{"8 mm", "10 mm"};
    p.plane = doc::PlaneRef{doc::OriginPlane::xy};
    p.offset = {"0 mm", "0 mm", "0 mm"};
    const doc::StepId cyl = test::add_step_and_wait(*app, "Válec", p);
    // The side: the face whose hint normal is horizontal.
    const doc::BodyEntry* e = doc_body_by_id(*app, pack_body_id(cyl, 0));
    ASSERT_TRUE(e && e->body.elements);
    std::optional<std::uint32_t> side;
    for (std::uint32_t i = 0; i < e->body.elements->faces.size(); ++i) {
      const auto& hint = e->body.elements->faces[i].hint;
      // A hint without a normal counts as the side too. The end caps have normals along the axis,
      // with a third component of 1 or -1, so the 0.5 limit leaves them out.
      if (hint && (!hint->normal || std::abs((*hint->normal)[2]) < 0.5))
        side = i;
    }
    ASSERT_TRUE(side);
    doc::Thread t;
    t.face = *doc_face_ref(*app, pack_body_id(cyl, 0), *side);
    t.size = "8";
    t.pitch = "0";
    t.modeled = true;
    t.full_length = true;
    t.offset = "0";
    t.length = "0";
    const doc::StepId thread = test::add_step_and_wait(*app, "Závit", t);
    ASSERT_NE(thread, 0u);
    body = pack_body_id(cyl, 0); // the thread is cut into the cylinder's own body
    // Looked up again because the thread step has changed the body; the entry read before it
    // describes the plain cylinder.
    const doc::BodyEntry* threaded = doc_body_by_id(*app, body);
    ASSERT_TRUE(threaded && threaded->body.elements);
    const auto& faces = threaded->body.elements->faces;
    for (std::uint32_t i = 0; i < faces.size(); ++i) {
      const auto* name = std::get_if<doc::FaceName>(&faces[i].name);
      // get_if gives null for a face with another kind of name, and such a face counts as plain.
      if (name && name->role.starts_with("thread_"))
        thread_faces.push_back(i);
      else
        plain_face = i;
    }
    // With a single thread face the grouping could not be told from an ordinary click, and the
    // test below reads the second element.
    ASSERT_GE(thread_faces.size(), 2u);
  }
  Items thread_items() const {
    Items out;
    for (std::uint32_t i : thread_faces)
      out.push_back(SelectionItem{kSelectionFace, 0, i, body, 0});
    return out;
  }
  SelectionItem of(std::uint32_t i) const { return SelectionItem{kSelectionFace, 0, i, body, 0}; }
};

TEST_F(ThreadPicks, OneFlankStandsForTheWholeThread) {
  const Items all = thread_items();
  // The second face rather than the first, so that "clicked face first" differs from plain face
  // order: faces a, b, c must come out as b, a, c.
  const SelectionItem flank = of(thread_faces[1]);
  pick_click(*app, hit_on(flank), false);
  // The clicked face first, then the others in face order.
  Items want{flank};
  for (const SelectionItem& i : all)
    if (!(i == flank))
      want.push_back(i);
  EXPECT_EQ(app->selection, want);

  // A different face from the one clicked before, so the removal has to work on the group and not
  // on the clicked face.
  pick_click(*app, hit_on(of(thread_faces.back())), true); // all there: all go
  EXPECT_TRUE(app->selection.empty());

  app->selection = {of(plain_face), all[0]};
  pick_click(*app, hit_on(flank), true); // some there: the missing ones come in
  // The whole thread plus the plain face. Together with the loop below this shows that all[0],
  // already selected, was not added twice.
  EXPECT_EQ(app->selection.size(), all.size() + 1);
  for (const SelectionItem& i : all)
    EXPECT_TRUE(selection_contains(app->selection, i));

  // A plain face stays alone.
  pick_click(*app, hit_on(of(plain_face)), false);
  EXPECT_EQ(app->selection, Items{of(plain_face)});
}

} // namespace
} // namespace kovra::app
