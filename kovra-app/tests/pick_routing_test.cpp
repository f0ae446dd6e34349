// Picks routed into a running tool's slots: which slot takes them, what a single slot and a
// multiple slot do with them, group picks, slots the command filled, and picks nobody takes.

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/tests/support/selection_items.hpp"

namespace kovra::app {
namespace {

// Faces and edges made here share one packed body id, so two of them differ only in kind and
// index. Equal arguments give equal items, which the toggle cases need to find a pick already
// held.
SelectionItem face(std::uint32_t index) {
  return SelectionItem{kSelectionFace, 0, index, pack_body_id(2, 0), 0};
}
SelectionItem edge(std::uint32_t index) {
  return SelectionItem{kSelectionEdge, 0, index, pack_body_id(2, 0), 0};
}
SelectionItem region(std::uint32_t index) {
  return SelectionItem{kSelectionRegion, 0, index, 7, 0};
}
using test::origin;

using Items = std::vector<SelectionItem>;

// One click or rectangle. Braces nest as picks, pick, items: {{{face(3)}}} is one plain pick of
// one item, and {{face(3), face(1)}, false, true} inside the list is a group pick of two.
struct Pick {
  Items items;
  bool additive = false;
  bool group = false;
};

// The want list holds one entry per slot, empty ones included. The active index may lie past the
// slots, as one case does with 9.
struct Case {
  const char* what;
  std::vector<ToolInput> slots;
  std::size_t active;
  std::vector<Pick> picks;
  std::vector<Items> want;
  std::size_t want_active;
};

// Plays all picks into one session, so each pick meets the state the earlier ones left, and
// compares only the final state.
void run(const Case& c) {
  ToolSession session;
  session.inputs = c.slots;
  session.active = c.active;
  for (const Pick& p : c.picks)
    tool_inputs_accept_pick(session, p.items, p.additive, p.group);
  // The size check guards the indexing below. A failed ASSERT leaves only this function, so the
  // caller's loop still runs its remaining cases.
  ASSERT_EQ(session.inputs.size(), c.want.size()) << c.what;
  for (std::size_t i = 0; i < c.want.size(); ++i)
    EXPECT_EQ(session.inputs[i].picks, c.want[i]) << c.what << ", slot " << i;
  EXPECT_EQ(session.active, c.want_active) << c.what;
}

// The last argument makes a slot multiple: kFaces collects items, while kProfile and kEdge hold
// one at a time.
const ToolInput kProfile = tool_input("Profil", {PickClass::SketchRegion}, false);
const ToolInput kFaces = tool_input("Plochy", {PickClass::Face}, true);
const ToolInput kEdge = tool_input("Hrana", {PickClass::Edge}, false);

// The active slot comes first, then the first slot that accepts the pick. With two face slots and
// index 1 active, face(3) lands in slot 1 although slot 0 would take it too.
TEST(PickRouting, TheSlotThatTakesThePick) {
  const ToolInput plane = tool_input("Rovina", {PickClass::Construction}, false);
  const Case cases[] = {
      {"a face passes the profile slot and fills the face slot, which becomes active",
       {kProfile, kFaces},
       0,
       {{{face(3)}}},
       {{}, {face(3)}},
       1},
      {"a region passes the active face slot, fills the profile slot and hands on to the empty one",
       {kProfile, kFaces},
       1,
       {{{region(2)}}},
       {{region(2)}, {}},
       1},
      {"the active slot takes what it accepts", {kFaces, kFaces}, 1, {{{face(3)}}}, {{}, {face(3)}}, 1},
      {"an active index past the slots falls back to the first taker",
       {kEdge, kFaces},
       9,
       {{{face(3)}}},
       {{}, {face(3)}},
       1},
      {"an origin plane goes into a construction-only slot", {plane}, 0, {{{origin(4)}}}, {{origin(4)}}, 0},
      {"a pick no slot accepts changes nothing", {kProfile, kEdge}, 1, {{{face(3), origin(0)}}}, {{}, {}}, 1},
      {"of a mixed pick only what the slot takes is kept, in pick order",
       {kFaces},
       0,
       {{{face(4), edge(1), face(2)}}},
       {{face(4), face(2)}},
       0},
  };
  for (const Case& c : cases)
    run(c);
}

// A filled single slot passes the activity to an empty one, or keeps it when none is left. So
// edge(1) fills slot 0, edge(2) fills slot 1, and edge(3) replaces edge(2) there.
TEST(PickRouting, SingleSlotsFillOneAfterTheOther) {
  const Case cases[] = {
      {"three clicks fill 0, then 1, then replace 1",
       {kEdge, kEdge},
       0,
       {{{edge(1)}}, {{edge(2)}}, {{edge(3)}}},
       {{edge(1)}, {edge(3)}},
       1},
      {"a single slot keeps only the first item of a rectangle pick",
       {kEdge, kEdge},
       0,
       {{{edge(5), edge(6)}}},
       {{edge(5)}, {}},
       1},
      {"the activity skips slots that already hold something",
       {kEdge, kEdge, kEdge},
       0,
       {{{edge(1)}}},
       {{edge(1)}, {edge(8)}, {}},
       2},
  };
  // Iterates by copy because a case may be altered before it runs.
  for (Case c : cases) {
    // A case cannot state initial picks, so the slot count marks the one that starts with slot 1
    // filled. Any further case with three slots would get edge(8) as well.
    if (c.slots.size() == 3)
      c.slots[1].picks = {edge(8)};
    run(c);
  }
}

// Plain picks toggle item by item, but a group is removed only when all of it is present. With
// face(1) held, the group of 1 and 2 leaves both, where single toggles would leave just 2.
TEST(PickRouting, MultipleSlotsToggleAndGroupsGoTogether) {
  const Case cases[] = {
      {"a face clicked twice is gone again", {kFaces}, 0, {{{face(1)}}, {{face(1)}}}, {{}}, 0},
      {"a rectangle of three with one present removes it and adds two",
       {kFaces},
       0,
       {{{face(1)}}, {{face(2), face(1), face(3)}}},
       {{face(2), face(3)}},
       0},
      {"removing keeps the order of the rest",
       {kFaces},
       0,
       {{{face(1)}}, {{face(2)}}, {{face(3)}}, {{face(2)}}},
       {{face(1), face(3)}},
       0},
      {"a group that is all there is removed",
       {kFaces},
       0,
       {{{face(1), face(2), face(3)}}, {{face(3), face(1)}, false, true}},
       {{face(2)}},
       0},
      {"a group with one missing only adds the missing one",
       {kFaces},
       0,
       {{{face(1)}}, {{face(1), face(2)}, false, true}},
       {{face(1), face(2)}},
       0},
  };
  for (const Case& c : cases)
    run(c);
}

// Runs a multiple and a single slot, each with a plain and an additive pick.
TEST(PickRouting, ACommandFilledSlotIsReplacedByAPlainPickAndExtendedByAnAdditiveOne) {
  for (const ToolInput& base : {kFaces, tool_input("Plocha", {PickClass::Face}, false)}) {
    for (const bool additive : {false, true}) {
      ToolSession session;
      ToolInput slot = base;
      slot.picks = {face(9)};
      slot.carried = {doc::TopoRef{}};
      slot.filled_by_command = true;
      session.inputs = {slot};
      ASSERT_TRUE(tool_inputs_accept_pick(session, std::array{face(5)}, additive, false));
      const ToolInput& s = session.inputs[0];
      // Only a multiple slot with an additive pick keeps face(9) before face(5); the other three
      // combinations end with face(5) alone.
      const Items want = base.multiple && additive ? Items{face(9), face(5)} : Items{face(5)};
      EXPECT_EQ(s.picks, want) << base.multiple << additive;
      // The carried references depend on the additive flag alone, so even the single slot, whose
      // pick is replaced, keeps them on an additive pick.
      EXPECT_EQ(s.carried.empty(), !additive) << base.multiple << additive;
      EXPECT_FALSE(s.filled_by_command);
    }
  }
}

} // namespace
} // namespace kovra::app
