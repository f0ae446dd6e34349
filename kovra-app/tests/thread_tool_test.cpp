// The thread tool on real faces: the sizes that fit a shaft and a hole and the size drop-down's
// closed text, the number format of stored sizes and pitches, its build's checks and payloads,
// fine pitches chosen in the panel, reopening with a vanished face; the cosmetic thread lines
// (point counts, radius off the face, winding, the cap, what gives none); then end to end through
// the tool driver: a cosmetic thread on a cylinder clicked, made modelled after a reopen, its
// designation shown, Escape, Ctrl+Z, a save and a reopen.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/thread.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-eval/src/steps/thread.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using kovra::core::kPi;

// Gives an empty text when the outcome is no error, so a check for a particular message fails
// plainly instead of throwing.
std::string error_of(const ToolOutcome& out) {
  const auto* e = std::get_if<ToolError>(&out);
  return e ? e->text : std::string();
}

// Returns one slot, cut from the tool's own list and filled with the face, because the cylinder
// lookup takes a single input, not the whole list.
ToolInput face_slot(const SelectionItem& face) {
  auto slots = m::thread_input_slots();
  slots[m::kThreadFaceSlot].picks = {face};
  return slots[m::kThreadFaceSlot];
}

// The first face of the body that lies on a cylinder; the empty item without one.
SelectionItem cylinder_face(const App& app, doc::BodyId body) {
  // Tries face indexes 0 to 15, which is plenty for the simple bodies here; an index the body
  // doesn't have must simply give no cylinder. Most callers check the kind of the result, since
  // the empty item isn't a face.
  for (std::uint32_t i = 0; i < 16; ++i) {
    const SelectionItem face{kSelectionFace, 0, i,
                             pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0};
    if (m::face_cylinder_info(app, face_slot(face)))
      return face;
  }
  return {};
}

// A Ø`diameter` hole through the middle of a 40 × 20 × 10 box; the box's step.
doc::StepId drilled_box(test::ToolDriver& t, const char* diameter) {
  // The box's step is returned rather than the hole's because the drilled body still goes by the
  // step that made it; cylinder_face then finds the hole's wall on that body. The top face is
  // looked up before drilling, and the hole's point (20, 10, 10) is the middle of that face.
  const doc::StepId box = t.add("Kvádr1", test::box_step(40, 20, 10));
  const SelectionItem top = doc_face_by_normal(t.app(), box, 0, {0, 0, 1}, true, 10);
  doc::Hole h;
  h.face = doc::PlaneRef{*doc_face_ref(t.app(), top.id, top.index)};
  h.points = {doc::ExprVec3{doc::ExprText{"20"}, doc::ExprText{"10"}, doc::ExprText{"10"}}};
  h.kind = doc::HoleSimple{};
  h.diameter = doc::ExprText{diameter};
  h.extent = doc::ExtentAll{};
  h.tip_angle = doc::ExprText{"118 deg"};
  t.add("Díra1", h);
  return box;
}

doc::Thread thread_on(const App& app, const SelectionItem& face, const char* size, bool full,
                      const char* length) {
  // Pitch "0" means the coarse pitch of the size. Offset is "0", and the thread stays cosmetic
  // unless the caller sets `modeled`. The face must be one with a stored name, since the reference
  // is read without a check.
  doc::Thread th;
  th.face = *doc_face_ref(app, face.id, face.index);
  th.size = doc::ExprText{size};
  th.pitch = doc::ExprText{"0"};
  th.full_length = full;
  th.offset = doc::ExprText{"0"};
  th.length = doc::ExprText{length};
  return th;
}

// For each face it checks the measured diameter, whether the thread is internal, the sizes offered
// and the closed text, then that the panel draws the same text. In the Ø12 hole the closed text
// names M14, the second size of the list, so the size chosen by the face isn't simply the first
// one offered.
TEST(ThreadSizes, TheListsFitRealShaftsAndHoles) {
  struct Case {
    const char* name;
    std::function<SelectionItem(test::ToolDriver&)> make;
    double diameter;
    bool internal;
    std::vector<std::string> sizes;
    std::string closed;
  };
  const Case cases[] = {
      {"a Ø7.9 shaft",
       [](test::ToolDriver& t) {
         const doc::StepId s = t.add("Válec1", test::cylinder_step(7.9, 10, {0, 0, 0}));
         return cylinder_face(t.app(), {s, 0});
       },
       7.9,
       false,
       {"M8"},
       "Podle plochy (M8)"},
      {"a Ø6.8 hole",
       [](test::ToolDriver& t) {
         return cylinder_face(t.app(), {drilled_box(t, "6.8"), 0});
       },
       6.8,
       true,
       {"M8"},
       "Podle plochy (M8)"},
      {"a Ø12 hole also takes a second-choice size",
       [](test::ToolDriver& t) {
         return cylinder_face(t.app(), {drilled_box(t, "12"), 0});
       },
       12.0,
       true,
       {"M12", "M14 (2. volba)"},
       "Podle plochy (M14)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row has its own document and app, so bodies and sessions of an earlier row can't be
    // found by mistake.
    test::ToolDriver t;
    const SelectionItem face = c.make(t);
    ASSERT_EQ(face.kind, kSelectionFace);
    const auto info = m::face_cylinder_info(t.app(), face_slot(face));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->first, c.diameter, 1e-6);
    EXPECT_EQ(info->second, c.internal);
    std::vector<std::string> sizes;
    // The lookup gives the diameter first and the internal flag second, while ThreadFace takes
    // them the other way round. Both convert to each other without an error, so a swap would
    // compile in some forms and give wrong sizes.
    for (const ui::ThreadSize* s : ui::thread_sizes_for(ui::ThreadFace{info->second, info->first}))
      sizes.push_back(ui::thread_size_text(*s));
    EXPECT_EQ(sizes, c.sizes);
    // Size 0 means "by the face", the value the tool has until the user chooses a size.
    EXPECT_EQ(m::thread_size_closed_text(0.0, info), c.closed);

    // The panel shows the same closed text for the clicked face.
    t.command("thread");
    ASSERT_TRUE(t.app().tool_session);
    // The pick is put straight into the slot, so this part tests the drop-down's text and not the
    // clicking; the frames after it let the panel draw.
    t.app().tool_session->inputs[m::kThreadFaceSlot].picks = {face};
    t.frames(3);
    EXPECT_TRUE(test::find_text(c.closed)) << test::all_drawn_text();
  }
  // With no face there is no size to name, and a size the user chose wins over the face: 10 stays
  // M10 even on a Ø6.8 hole.
  EXPECT_EQ(m::thread_size_closed_text(0.0, std::nullopt), "Podle plochy");
  EXPECT_EQ(m::thread_size_closed_text(10.0, std::pair{6.8, true}), "M10");
}

TEST(ThreadSizes, NumberFormat) {
  // No trailing zeros and a decimal point, since these texts go into the recipe as expressions for
  // size and pitch. Negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {1.25, "1.25"}, {8.0, "8"}, {0.35, "0.35"}, {0.0, "0"}, {-0.0, "-0"}, {12.5, "12.5"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(ui::thread_format_number(value), text) << value;
}

class ThreadBuild : public ::testing::Test {
protected:
  // A Ø10 shaft, 20 high. The side face is found once, and a fatal failure here skips the test
  // body, so the tests can rely on it.
  void SetUp() override {
    shaft = t.add("Válec1", test::cylinder_step(10, 20, {0, 0, 0}));
    side = cylinder_face(app(), {shaft, 0});
    ASSERT_EQ(side.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  test::ToolDriver t;
  doc::StepId shaft = 0;
  SelectionItem side;
};

// Rows with an error text stop at that text; the others must build a step, which their `check`
// then examines. Anything that isn't a cylinder by kind or has no name is refused at once, while a
// named planar face goes through.
TEST_F(ThreadBuild, ChecksAndPayloads) {
  const SelectionItem top = doc_face_by_normal(app(), shaft, 0, {0, 0, 1}, true, 20);
  ASSERT_EQ(top.kind, kSelectionFace);
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    std::function<void(m::ThreadTool&)> set;
    std::string error; // empty: builds; a text ending in ": " is a prefix
    std::function<void(const doc::Thread&)> check;
  };
  const auto none = [](m::ThreadTool&) {};
  const auto no_check = [](const doc::Thread&) {};
  const Case cases[] = {
      {"nothing picked", {}, none, "Vyberte válcovou plochu", no_check},
      {"an edge",
       {SelectionItem{kSelectionEdge, 0, 0, side.id, 0}},
       none,
       "Vyberte válcovou plochu",
       no_check},
      {"an unnamed face",
       {SelectionItem{kSelectionFace, 0, 99, side.id, 0}},
       none,
       "Vyberte válcovou plochu",
       no_check},
      {"a planar face builds; the evaluation judges it", {top}, none, "", no_check},
      {"offset before length",
       {side},
       [](auto& tool) {
         // Both texts are unreadable, so the order of the checks decides: offset is named first.
         tool.full_length = false;
         tool.offset.text = "abc";
         tool.length.text = "abc";
       },
       "Posun: ",
       no_check},
      {"length",
       {side},
       [](auto& tool) {
         // The offset keeps its default here, so the check gets as far as the length.
         tool.full_length = false;
         tool.length.text = "abc";
       },
       "Délka: ",
       no_check},
      {"full length ignores the hidden rows",
       {side},
       [](auto& tool) {
         // With full length the offset isn't even parsed, unlike the hidden fields of the sweep
         // tool. The build writes "0" for offset and length and clears flip, whatever the hidden
         // rows hold. The class is stored without the spaces around it.
         tool.offset.text = "abc";
         tool.flip = true;
         tool.thread_class = "  6h ";
       },
       "",
       [](const doc::Thread& th) {
         EXPECT_EQ(th.offset.text, "0");
         EXPECT_EQ(th.length.text, "0");
         EXPECT_FALSE(th.flip);
         EXPECT_TRUE(th.full_length);
         EXPECT_EQ(th.size.text, "0");
         EXPECT_EQ(th.pitch.text, "0");
         EXPECT_EQ(th.class_, "6h");
       }},
      {"a length from the other end, left-handed",
       {side},
       [](auto& tool) {
         // With full length off, the same fields count: offset, length and flip are stored as
         // entered, and the numbers 10 and 1.25 become the texts "10" and "1.25".
         tool.full_length = false;
         tool.offset.text = "2";
         tool.length.text = "7.5";
         tool.flip = true;
         tool.left_hand = true;
         tool.size = 10;
         tool.pitch = 1.25;
       },
       "",
       [](const doc::Thread& th) {
         EXPECT_EQ(th.offset.text, "2");
         EXPECT_EQ(th.length.text, "7.5");
         EXPECT_TRUE(th.flip);
         EXPECT_TRUE(th.left_hand);
         EXPECT_EQ(th.size.text, "10");
         EXPECT_EQ(th.pitch.text, "1.25");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::ThreadTool tool;
    c.set(tool);
    auto slots = m::thread_input_slots();
    slots[0].picks = c.picks;
    const ToolOutcome out = tool.build(slots, app());
    if (!c.error.empty()) {
      if (c.error.ends_with(": "))
        EXPECT_TRUE(error_of(out).starts_with(c.error)) << error_of(out);
      else
        EXPECT_EQ(error_of(out), c.error);
      // A refused build has no step, so the payload checks below don't apply.
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, "Závit");
    c.check(std::get<doc::Thread>(step->kind));
  }
}

// Chooses size and pitch through the panel's own drop-downs, then reads what the tool would store,
// without ever committing the step.
TEST_F(ThreadBuild, AFinePitchChosenInThePanelAndResetByAnotherSize) {
  t.command("thread");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(side));
  ASSERT_TRUE(t.choose("Velikost", "M10")) << test::all_drawn_text();
  ASSERT_TRUE(t.choose("Stoupání", "1.25 mm (jemně)")) << test::all_drawn_text();
  const auto* tool = dynamic_cast<const m::ThreadTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  // Builds afresh from the session's current picks at each call. The nested gets throw if the tool
  // gives an error instead of a new step, which fails the test.
  const auto built = [&] {
    const ToolOutcome out = tool->build(t.app().tool_session->inputs, t.app());
    return std::get<doc::Thread>(std::get<ToolNewStep>(out).kind);
  };
  EXPECT_EQ(built().size.text, "10");
  EXPECT_EQ(built().pitch.text, "1.25");
  EXPECT_TRUE(test::find_text("1.25 mm"));
  // Without a face the list holds every size; another size goes back to the coarse pitch.
  t.app().tool_session->inputs[0].picks.clear();
  // Pitch 0 is the coarse one. Were the 1.25 chosen for M10 left in place, M12 would be stored
  // with a pitch the user never chose for it.
  ASSERT_TRUE(t.choose("Velikost", "M12"));
  EXPECT_EQ(tool->size, 12.0);
  EXPECT_EQ(tool->pitch, 0.0);
  EXPECT_TRUE(test::find_text("Hrubé"));
}

TEST_F(ThreadBuild, AReopenedThreadWhoseFaceVanishedKeepsItsStoredFace) {
  doc::Thread th = thread_on(app(), side, "10", true, "0");
  // The name matches no face, and with the hint cleared too nothing is left to find the old face
  // by.
  th.face.name = doc::FaceName{doc::OriginId{shaft}, "gone", {}, 7};
  th.face.hint.reset();
  const doc::StepId step = t.add("Závit1", th);
  ASSERT_TRUE(m::edit_thread_step(app(), step));
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  const auto* tool = dynamic_cast<const m::ThreadTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit závit");
  EXPECT_EQ(tool->size, 10.0);
  // An empty face slot is an error for a new thread, but here it must not be: the editor keeps the
  // stored reference, finds nothing changed and builds nothing.
  EXPECT_TRUE(std::holds_alternative<ToolNothing>(tool->build(app().tool_session->inputs, app())));
}

// Cosmetic lines ------------------------------------------------------------------------------

double axis_distance(const Vec3f& p) {
  // Holds only for cylinders standing on the z axis through the origin; the hole test below
  // measures from its own centre instead.
  return std::hypot(static_cast<double>(p[0]), static_cast<double>(p[1]));
}

// Twice the signed area swept about +Z from the first point to the next.
double winding(const Polyline& line) {
  // Positive when the first step goes counterclockwise seen from +Z, negative when clockwise.
  // Needs at least two points.
  return static_cast<double>(line[0][0] * line[1][1] - line[0][1] * line[1][0]);
}

// A line has one point more than it has segments, and 320 segments over 6.67 turns is 48 a turn.
// At that rate 2000 turns would need 96000, so the long M1 thread stops at the cap of 19200. The
// radius is half a percent outside the face, 5.025 on the Ø10 shaft, so the line doesn't lie in
// the surface.
TEST(CosmeticThreads, PointsRadiusWindingAndCap) {
  struct Case {
    const char* name;
    double cylinder_d, cylinder_h;
    const char* size;
    bool full;
    const char* length;
    bool left;
    std::size_t points;
    double radius;
  };
  const Case cases[] = {
      // 10 / 1.5 = 6.67 turns, 320 segments.
      {"M10 over 10", 10, 20, "10", false, "10", false, 321, 5.0 * 1.005},
      {"left-handed", 10, 20, "10", false, "10", true, 321, 5.0 * 1.005},
      // 500 / 0.25 = 2000 turns, capped at 19200 segments.
      {"M1 over 500", 1, 500, "1", true, "0", false, 19201, 0.5 * 1.005},
  };
  // Set by the first row and used by the left-handed one, so the right-handed row has to stay
  // ahead of it. Left at zero, the product below would be zero and the check would fail.
  double right_winding = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ToolDriver t;
    const doc::StepId s = t.add("Válec1", test::cylinder_step(c.cylinder_d, c.cylinder_h, {0, 0, 0}));
    const SelectionItem face = cylinder_face(t.app(), {s, 0});
    doc::Thread th = thread_on(t.app(), face, c.size, c.full, c.length);
    th.left_hand = c.left;
    t.add("Závit1", th);
    const auto lines = m::cosmetic_thread_lines(t.app());
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), c.points);
    // The app's cache must hold the same single line, since the other tests read the count from
    // there.
    EXPECT_EQ(t.app().caches.thread_lines->size(), 1u);
    for (const std::size_t i : {std::size_t{0}, c.points / 3, c.points - 1})
      EXPECT_NEAR(axis_distance(lines[0][i]), c.radius, 1e-4);
    // The line must not stick out of the cylinder at either end; the small slack covers
    // single-precision rounding.
    EXPECT_GE(lines[0].front()[2], -1e-4f);
    EXPECT_LE(lines[0].back()[2], static_cast<float>(c.cylinder_h) + 1e-4f);
    // The angle from the first point to the last about the axis: 6 2/3 turns end 240° on, whole
    // turns where they began.
    const Vec3f& a = lines[0].front();
    const Vec3f& b = lines[0].back();
    // The angle comes from the dot product of the two points over their distances from the axis.
    // Rounding can push that slightly past 1, where acos gives no number, hence the clamp.
    const double turned = std::acos(std::clamp(
        static_cast<double>(a[0] * b[0] + a[1] * b[1]) / (axis_distance(a) * axis_distance(b)), -1.0, 1.0));
    if (std::string_view(c.name) == "M1 over 500") {
      // The cap makes the segments coarser but doesn't shorten the thread: the last point still
      // completes 2000 whole turns and lies above the first.
      EXPECT_NEAR(turned, 0.0, 1e-3);
    } else {
      // acos gives only angles from 0 to 180°, so an end 240° further on reads as 120°, which is
      // 2π/3. It can't tell the direction; the winding check does that.
      EXPECT_NEAR(turned, 2.0 * kPi / 3.0, 1e-4);
      EXPECT_NEAR(std::abs(b[2] - a[2]), 10.0, 1e-4);
    }
    if (std::string_view(c.name) == "M10 over 10")
      right_winding = winding(lines[0]);
    if (c.left) {
      // Only the sign counts: opposite directions give a negative product.
      EXPECT_LT(winding(lines[0]) * right_winding, 0.0); // the other way round the axis
    }
  }
}

TEST(CosmeticThreads, InsideAHoleTheLinesFloatInside) {
  test::ToolDriver t;
  const doc::StepId box = drilled_box(t, "8.5");
  const SelectionItem face = cylinder_face(t.app(), {box, 0});
  ASSERT_EQ(face.kind, kSelectionFace);
  t.add("Závit1", thread_on(t.app(), face, "10", true, "0"));
  const auto lines = m::cosmetic_thread_lines(t.app());
  ASSERT_EQ(lines.size(), 1u);
  const Vec3f& p = lines[0][lines[0].size() / 2];
  // The hole's axis is at (20, 10) and its radius is 4.25. Inside a hole the line moves half a
  // percent towards the axis, to about 4.229, since a larger radius would put it in the material.
  EXPECT_NEAR(std::hypot(p[0] - 20.0, p[1] - 10.0), 4.25 * 0.995, 1e-4);
}

// Goes through the cases that must leave the list and its cache empty, with one cosmetic thread in
// between to show that lines do appear when they should.
TEST(CosmeticThreads, ModelledThreadsStepsAfterTheMarkerAndTheDemoGiveNone) {
  test::ToolDriver t;
  const doc::StepId s = t.add("Válec1", test::cylinder_step(10, 20, {0, 0, 0}));
  const SelectionItem face = cylinder_face(t.app(), {s, 0});
  doc::Thread modeled = thread_on(t.app(), face, "10", false, "5");
  modeled.modeled = true;
  t.add("Závit1", modeled);
  EXPECT_TRUE(m::cosmetic_thread_lines(t.app()).empty());
  // The face is looked up again because the modelled thread has changed the body since `face` was
  // found.
  t.add("Závit2", thread_on(t.app(), cylinder_face(t.app(), {s, 0}), "10", true, "0"));
  EXPECT_EQ(m::cosmetic_thread_lines(t.app()).size(), 1u);
  // With the marker at 2 only the cylinder and the modelled thread are in force; the cosmetic
  // thread is the third step and drops out. The lines are read after the new evaluation has
  // finished.
  doc::doc_set_marker(t.document(), 2);
  test::wait_and_refresh(t.app());
  EXPECT_TRUE(m::cosmetic_thread_lines(t.app()).empty());
  EXPECT_TRUE(t.app().caches.thread_lines->empty());

  platform::FakeFrameDriver driver;
  auto demo = test::make_app(driver, true);
  test::start(driver, *demo);
  EXPECT_TRUE(m::cosmetic_thread_lines(*demo).empty());
  m::thread_command(*demo);
  EXPECT_FALSE(demo->tool_session);
  ASSERT_TRUE(demo->status);
  EXPECT_EQ(demo->status->text, "Závit: jen ve skutečném dokumentu");
}

// Feeds hand-made geometry straight to the line function, with no document, to reach values a real
// face wouldn't give. Zero turns still make two segments, so three points is the least a drawn
// line has; no frame or a modelled thread gives no line at all.
TEST(CosmeticThreads, SegmentCountsAndDegenerateThreads) {
  struct Case {
    const char* name;
    std::array<double, 3> axis;
    double start, end, pitch;
    bool modeled;
    std::optional<std::size_t> points;
  };
  // Stands for an axis that can't be normalised; the function must give up rather than return
  // points that aren't numbers.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"10 at 1.5", {0, 0, 1}, 2, 12, 1.5, false, 321},
      {"an end at its start still gives two segments", {0, 0, 1}, 5, 5, 1.5, false, 3},
      {"a 0.01 pitch over 500 is capped", {1, 0, 0}, 0, 500, 0.01, false, 19201},
      {"a reversed range counts no turns", {0, 1, 0}, 10, 0, 1.0, false, 3},
      {"a zero pitch", {0, 0, -1}, 0, 10, 0.0, false, 3},
      {"a modelled thread draws nothing", {0, 0, 1}, 0, 10, 1.5, true, std::nullopt},
      {"a zero axis gives no frame", {0, 0, 0}, 0, 10, 1.5, false, std::nullopt},
      {"a non-finite axis gives no frame", {nan, 0, 1}, 0, 10, 1.5, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eval::ThreadInfo info;
    info.geometry.axis = {c.axis[0], c.axis[1], c.axis[2]};
    info.geometry.start = c.start;
    info.geometry.end = c.end;
    info.geometry.pitch = c.pitch;
    // The radius is the same in every row, as the point count depends only on range and pitch.
    info.geometry.face_radius = 4.0;
    info.modeled = c.modeled;
    const auto line = m::cosmetic_thread_line(info);
    ASSERT_EQ(line.has_value(), c.points.has_value());
    if (!line)
      continue;
    ASSERT_EQ(line->size(), *c.points);
    // Matters most for the zero pitch, where dividing the range by the pitch would otherwise
    // spread infinite values into the points.
    for (const Vec3f& p : *line)
      for (const float x : p)
        EXPECT_TRUE(std::isfinite(x));
    if (c.start == c.end) {
      // With no length there is neither a turn nor a rise, so all three points fall together.
      EXPECT_EQ((*line)[0], (*line)[1]);
      EXPECT_EQ((*line)[1], (*line)[2]);
    }
  }
}

TEST(CosmeticThreads, ThreadHelixPoint) {
  // From the origin (1, 2, 3) it goes 4 along the axis, to z = 7, and a radius of 2 out at a
  // quarter turn, which is all in the second direction: y = 2 + 2 = 4. The tolerance is there
  // because the cosine of a rounded π/2 isn't exactly zero.
  const auto p = m::thread_helix_point({1, 2, 3}, {0, 0, 1}, 4.0, 2.0, kPi / 2, {1, 0, 0}, {0, 1, 0});
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 4.0, 1e-12);
  EXPECT_NEAR(p[2], 7.0, 1e-12);
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

// One run on a single document, so each part starts from the recipe the part before it left; the
// volume tells a cosmetic thread from a modelled one.
TEST(ThreadEndToEnd, ACosmeticThreadClickedThenModelledEditedUndoneSavedAndReopened) {
  test::ToolDriver t;
  const doc::StepId s = t.add("Válec1", test::cylinder_step(10, 20, {0, 0, 0}));
  doc::Document& d = t.document();
  const SelectionItem side = cylinder_face(t.app(), {s, 0});
  ASSERT_EQ(side.kind, kSelectionFace);
  // Radius 5 and height 20 give about 1570.8. A cosmetic thread must leave this volume alone; a
  // modelled one must lower it.
  const double shaft = kPi * 25.0 * 20.0;

  t.command("thread");
  ASSERT_TRUE(t.app().tool_session);
  t.frames(3);
  EXPECT_TRUE(test::find_text("ISO metrický")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(side));
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{side}));
  t.frames(2);
  // The size follows the clicked Ø10 face with nothing chosen, and Enter then commits the tool's
  // defaults.
  EXPECT_TRUE(test::find_text("Podle plochy (M10)")) << test::all_drawn_text();
  t.enter();
  t.settle();
  // If the session is still open the commit was refused, and the status text printed here tells
  // why.
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Závit1");
  EXPECT_NEAR(test::total_volume(d), shaft, shaft * 1e-6);
  EXPECT_EQ(t.app().caches.thread_lines->size(), 1u);

  // Reopened: the designation; Escape leaves the recipe as it was.
  const doc::Recipe before = d.recipe;
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.app().tool_session);
  t.frames(2);
  EXPECT_TRUE(test::find_text("Upravit závit"));
  EXPECT_TRUE(test::find_text("Označení"));
  EXPECT_TRUE(test::find_text("M10x1.5 - 6g")) << test::all_drawn_text();
  // Changes the tool before Escape, so the comparison below would catch a change that reached the
  // recipe without Enter.
  ASSERT_TRUE(t.tick("Modelovaný"));
  t.escape();
  EXPECT_EQ(d.recipe, before);

  // Modelled: a groove between the minor diameter and the shaft.
  const std::size_t undo_depth = d.undo.size();
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.tick("Modelovaný"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  EXPECT_TRUE(std::get<doc::Thread>(d.recipe.steps[1].kind).modeled);
  EXPECT_EQ(d.undo.size(), undo_depth + 1);
  // The minor radius of M10 with its coarse pitch 1.5: (10 − 1.0825 × 1.5) / 2, about 4.188. A
  // plain core of that radius holds about 1102, and the threaded shaft must lie between that and
  // the full 1570.8.
  const double minor_r = (10.0 - 1.25 * 0.8660254037844386 * 1.5) / 2.0;
  const double modelled = test::total_volume(d);
  EXPECT_GT(modelled, kPi * minor_r * minor_r * 20.0);
  EXPECT_LT(modelled, shaft - 1.0);
  // The real groove replaces the drawn line, so the cache must be empty once the step is modelled.
  EXPECT_TRUE(t.app().caches.thread_lines->empty());

  const auto path = temp_kovra_file("kovra_thread_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  // The tight tolerance fits because both volumes come from evaluating the same recipe, not from a
  // formula.
  EXPECT_NEAR(test::total_volume(reopened->document()), modelled, modelled * 1e-6);
  ASSERT_TRUE(reopened->double_click_timeline(1));
  reopened->frames(2);
  EXPECT_TRUE(test::find_text("M10x1.5 - 6g")) << test::all_drawn_text();
  reopened->escape();

  // One Ctrl+Z goes back to the cosmetic thread.
  t.undo();
  t.settle();
  EXPECT_FALSE(std::get<doc::Thread>(d.recipe.steps[1].kind).modeled);
  EXPECT_NEAR(test::total_volume(d), shaft, shaft * 1e-6);
  EXPECT_EQ(t.app().caches.thread_lines->size(), 1u);
}

} // namespace
} // namespace kovra::app
