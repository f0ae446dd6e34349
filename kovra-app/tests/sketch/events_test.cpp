// Working in the sketch view on a real document: the pointer and keys of each frame through the
// fake frame driver (tool letters, Escape's steps, right and double clicks, modifiers, the
// navigation modes and a plane seen edge-on), the clicks of the modify, pattern, dimension and
// Select tools, the Enter apply action, and a rectangle with a hole drawn by clicks and extruded
// into a solid whose volume is checked against its closed form.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/input/apply.hpp"
#include "kovra-app/src/tools/sketch/input/clicks.hpp"
#include "kovra-app/src/tools/sketch/input/events.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
namespace geom = kovra::sketch::geom;
using platform::Key;
using platform::Modifiers;

using test::kAlt;
using test::kCtrl;
using test::kShift;

// Ids are one-based: id k is stored at entities[k - 1], so the loop runs from 1 to size()
// inclusive. The result is in ascending id order. A deleted entity keeps its slot as
// geom::Deleted, so it drops out of the count for its old type while the later ids stay put.
template <class G> std::vector<SkId> ids_of(const sk::SketchData& d) {
  std::vector<SkId> out;
  for (SkId id = 1; id <= d.entities.size(); ++id)
    if (std::holds_alternative<G>(d.entities[id - 1].geom))
      out.push_back(id);
  return out;
}

// The leading 0 marks the reference as an entity and the index stays 0. The helper below leads
// with 1, leaves the id at 0 and uses a zero-based constraint index. Expected selections compare
// equal only if the unused field is zero as well.
SketchItemRef entity(SkId id) {
  return SketchItemRef{0, id, 0};
}
SketchItemRef constraint(std::size_t index) {
  return SketchItemRef{1, 0, index};
}

// The edit cycle around a change made by the test itself.
template <class Change> void edit(SketchSession& s, Change change) {
  SketchSnapshot snapshot = session_snapshot(s);
  change(s.data);
  session_resolve(s);
  session_history(s, std::move(snapshot));
}

// An open sketch on XY of a real document, looked at from above around (20, 10).
class SketchEvents : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    test::start(driver, *app);
    create_sketch_on_plane(*app, doc::PlaneRef{doc::OriginPlane::xy});
    ASSERT_TRUE(app->sketch_session);
    // If a camera move is still running, its end is the starting point for the goal. Copying the
    // camera halfway through the turn would keep a tilted view, and the sketch points would be
    // aimed at from the wrong direction.
    OrbitCamera goal = app->view.transition ? app->view.transition->to : app->view.camera;
    // (20, 10) is the middle of the 40 × 20 rectangle that most tests draw, so its corners and the
    // empty space around it project into the viewport.
    goal.target = Vec3f{20.0f, 10.0f, 0.0f};
    goal.distance = 110.0f;
    camera_move_to(app->view.camera, app->view.transition, goal, false);
    frames(2);
  }

  // Valid only while a sketch is open. A test that finishes the sketch, or presses a key that
  // might close it, checks app->sketch_session before calling this again.
  SketchSession& s() { return *app->sketch_session; }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }

  // Projects with the camera as it is now, so a position has to be computed again after the camera
  // moves. The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns
  // a value; on failure the origin comes back and the test goes on, already marked as failed.
  ImVec2 screen(Vec2 p) const {
    const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
    const auto at = sketch_to_screen(vp, app->viewport, app->sketch_session->plane, p);
    EXPECT_TRUE(at);
    return at ? ImVec2{(*at)[0], (*at)[1]} : ImVec2{};
  }
  // A press and release at the sketch point, with the modifiers held; the pause after it keeps
  // the next click on the same spot from making a double click.
  void click(Vec2 p, Modifiers held = {}) { click_screen(screen(p), held); }
  // Takes raw pixels, for targets that do not lie on the sketch plane or that were placed in
  // screen space, such as labels and glyphs. The modifiers are held for the click alone and
  // released before the clock moves on.
  void click_screen(ImVec2 p, Modifiers held = {}) {
    driver.hold(held);
    test::click_at(driver, *app, p, 1);
    driver.hold({});
    driver.advance(1.0);
    frames();
  }
  // Each press and release gets a frame of its own, because a change of the button is seen from
  // one frame to the next. The clock is not advanced by hand between the two clicks, only after
  // them, so a later click does not join this pair.
  void double_click(ImVec2 p) {
    driver.move_pointer(p.x, p.y);
    frames();
    for (int i = 0; i < 2; ++i) {
      driver.set_button(0, true);
      frames();
      driver.set_button(0, false);
      frames();
    }
    driver.advance(1.0);
    frames();
  }
  // Button 1 is the right one; the left is 0.
  void right_click(Vec2 p) {
    driver.move_pointer(screen(p).x, screen(p).y);
    frames();
    driver.set_button(1, true);
    frames();
    driver.set_button(1, false);
    frames(2);
  }
  void key(Key k, Modifiers m = {}) {
    driver.press(k, m);
    frames();
  }
  // A click straight into the tool at exactly that sketch point (what the pointer cannot aim at
  // to the last digit), with the frame's own pick radius there.
  void tool_click(Vec2 c, bool additive = false) {
    // Bypasses the pointer and the event code: the hover point is written by hand as a free snap
    // with no target, and the click function is called directly. No frame runs, so the test reads
    // the tool's state just as the click left it, and modifiers are replaced by the additive flag.
    const ImVec2 at = screen(c);
    s().tool.hover_point = SketchSnap{SnapKind::free, 0, c, AxisHint::none};
    const double r = sketch_pick_radius(*app, s().plane, at.x, at.y);
    sketch_tool_click(*app, s(), ScreenPos{at.x, at.y}, c, r, additive);
  }
  // Points 1, 2, 3, 4 at the corners (0, 0), (40, 0), (40, 20), (0, 20) and the lines 5 … 8
  // between them, closed.
  void rectangle() {
    edit(s(), [](sk::SketchData& d) { ASSERT_TRUE(sk::sketch_add_rect_lines(d, {0, 0}, {40, 20})); });
  }
  // Size of one screen pixel in sketch units. Dimension labels are laid out with it, so a test
  // must pass the same value to find a label where it is drawn.
  double pixel() { return sketch_view_pixel_size(app->view.camera, app->viewport, s().plane); }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(SketchEvents, ClickedRectangleWithACircleExtrudesToTheBlockWithAHole) {
  // A pointer position goes through float pixels and back, which does not give round numbers.
  // Snapping to the grid makes the corners and the radius exact, as the comparison with 5.0 below
  // needs.
  s().display.snap_to_grid = true;
  key(Key::R);
  ASSERT_EQ(s().tool.kind, SketchToolKind::Rect2);
  // Counted after the tool is chosen and before the first corner, so the difference covers both
  // clicks: the first corner alone must not add a step of its own.
  const std::size_t undo = s().undo.size();
  click({0, 0});
  click({40, 20});
  EXPECT_EQ(ids_of<geom::Line>(s().data).size(), 4u);
  EXPECT_EQ(s().undo.size(), undo + 1) << "the rectangle is one step";
  key(Key::C);
  ASSERT_EQ(s().tool.kind, SketchToolKind::Circle);
  click({20, 10});
  // The first click sets the centre (20, 10) and this one a point on the rim, so the radius is 25
  // - 20 = 5.
  click({25, 10});
  const std::vector<SkId> circles = ids_of<geom::Circle>(s().data);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_DOUBLE_EQ(std::get<geom::Circle>(s().data.entities[circles[0] - 1].geom).r, 5.0);

  // The step id is copied out now because the session is gone once the sketch is finished.
  const doc::StepId sketch = s().step;
  run_command(*app, "sketch_finish");
  ASSERT_FALSE(app->sketch_session);
  test::wait_and_refresh(*app);
  // The evaluated sketch holds the rectangle with the circle as its hole (and the disc inside).
  const doc::COutPtr out = doc::doc_step_result(*app->real_document(), sketch);
  const eval::CSketch* evaluated = out ? eval::step_output_sketch(*out) : nullptr;
  ASSERT_TRUE(evaluated);
  // A profile with two loops has an outer boundary and one hole. The disc inside the circle is a
  // profile too, but with a single loop, so the count tells them apart whatever order the profiles
  // come in.
  const auto holed =
      std::ranges::find_if(evaluated->profiles, [](const sk::CProfile& p) { return p.loops.size() == 2; });
  ASSERT_NE(holed, evaluated->profiles.end());
  doc::Extrude extrude = test::extrude_of(sketch, "10");
  // Names the holed region explicitly, so that the disc is not extruded with it. Filling the hole
  // would give the full 8000.
  std::get<doc::ProfileSketch>(extrude.profile).regions = {eval::region_display_data(*holed)};
  const doc::StepId block = test::add_step_and_wait(*app, "Vysunutí1", std::move(extrude));
  // The block is 40 · 20 · 10 = 8000 and the hole π · 5² · 10 = 250π ≈ 785.4, which leaves about
  // 7214.6. The relative limit of 1e-6 below allows an error of roughly 0.007.
  const double truth = 8000.0 - 250.0 * std::numbers::pi;
  const double volume = test::body_volume(*app->real_document(), block);
  EXPECT_LT(std::abs(volume - truth) / truth, 1e-6) << volume;
}

// Events ----------------------------------------------------------------------------------------

TEST_F(SketchEvents, TheHoverIsWhatTheActiveToolWouldTake) {
  rectangle();
  struct Case {
    SketchToolKind kind;
    std::optional<SketchItemRef> want; // over the corner (40, 0)
  };
  const Case cases[] = {
      {SketchToolKind::Select, entity(2)},        {SketchToolKind::Dimension, entity(2)},
      {SketchToolKind::ConstraintFix, entity(2)}, {SketchToolKind::Fillet, entity(5)},
      {SketchToolKind::Offset, entity(5)},        {SketchToolKind::Line, std::nullopt},
      {SketchToolKind::Project, std::nullopt},
  };
  // The pointer is moved once and then rests; the frame after each change of tool has to work out
  // the hover again without any new movement.
  driver.move_pointer(screen({40, 0}).x, screen({40, 0}).y);
  for (const Case& c : cases) {
    sketch_select_tool(s(), c.kind);
    frames();
    EXPECT_EQ(s().hover, c.want) << static_cast<int>(c.kind);
  }
  // The drawing tools snap onto the corner.
  EXPECT_EQ(s().tool.hover_snap.kind, std::optional<SnapKind>{SnapKind::point});
  // Read after the loop, so it is the snap that stands once the last tool in the table has had its
  // frame. Snapping is independent of the hover, which is empty for that same tool.
  EXPECT_EQ(s().tool.hover_snap.target, 2u);
}

TEST_F(SketchEvents, ClicksInTheOpenSketchLeaveTheModelSelectionAlone) {
  // No such body exists in the document. The item serves as a marker that must come through the
  // clicks and the drag unchanged.
  const SelectionItem face{kSelectionFace, 0, 0, pack_body_id(7, 0), 0};
  app->selection = {face};
  click({15, 15});
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{face});
  driver.move_pointer(screen({15, 15}).x, screen({15, 15}).y);
  frames();
  // A press, a move with the button down and a release: the gesture that would draw a selection
  // rectangle over the model if the sketch let it through.
  driver.set_button(0, true);
  frames();
  driver.move_pointer(screen({30, 25}).x, screen({30, 25}).y);
  frames(3);
  driver.set_button(0, false);
  frames();
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{face}) << "no rectangle selection of the model";
  EXPECT_TRUE(std::holds_alternative<DragNone>(app->drag));
}

TEST_F(SketchEvents, ANavigationModeKeepsClicksAndKeysFromTheSketch) {
  key(Key::L);
  // Any mode other than 0 will do here; the line tool is chosen first, so that a click getting
  // through would leave a point behind.
  app->nav_mode = 1;
  click({5, 5});
  key(Key::R);
  EXPECT_TRUE(s().tool.points.empty());
  EXPECT_EQ(s().tool.kind, SketchToolKind::Line);
  app->nav_mode = 0;
  // The same click as before, now with the mode off. It shows that the mode, and not the position,
  // kept the first one from the tool.
  click({5, 5});
  EXPECT_EQ(s().tool.points.size(), 1u);
}

TEST_F(SketchEvents, APlaneSeenEdgeOnKeepsTheHoverAndIgnoresTheClick) {
  key(Key::L);
  driver.move_pointer(screen({10, 5}).x, screen({10, 5}).y);
  frames();
  // Copies, not references, to compare with after the click. The assertion that a snap exists
  // matters: two empty snaps would also be equal and the test would prove nothing.
  const SketchSnap snap = s().tool.hover_snap;
  const SketchSnap point = s().tool.hover_point;
  ASSERT_TRUE(snap.kind);
  EXPECT_NEAR(snap.pos.x, 10.0, 0.2);
  // The eye in the plane: no ray of the view meets it in front of the camera.
  app->view.camera.pitch = 0.0f;
  app->view.camera.target = {20.0f, 10.0f, 0.0f};
  // A camera move still under way would overwrite the pitch and target set by hand in the next
  // frame.
  app->view.transition.reset();
  // The sketch plane now projects to a line, so the place to click is chosen in pixels, off the
  // centre of the viewport, instead of being projected from a sketch point.
  const ImVec2 mid{(app->viewport.min_x + app->viewport.max_x) / 2,
                   (app->viewport.min_y + app->viewport.max_y) / 2};
  click_screen({mid.x + 30, mid.y + 40});
  EXPECT_EQ(s().tool.hover_snap, snap);
  EXPECT_EQ(s().tool.hover_point, point);
  EXPECT_TRUE(s().tool.points.empty());
}

TEST_F(SketchEvents, EscapeEndsTheChainThenTheToolThenTheSelection) {
  rectangle();
  // Selected before the tool is chosen and again further down, so that the Escape which leaves the
  // tool is tested with a selection present.
  s().selection = {entity(5)};
  key(Key::L);
  click({5, 5});
  // The second click completes a line and keeps the chain going from its end, which is the state
  // the first Escape has to undo without leaving the tool.
  click({15, 8});
  ASSERT_TRUE(s().tool.chain_active);
  key(Key::Escape);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Line);
  EXPECT_FALSE(s().tool.chain_active);
  EXPECT_TRUE(s().tool.points.empty());
  // The chain's typed-size field had the keyboard; the toolkit lets go of it a frame later.
  frames();
  s().selection = {entity(5)};
  // With no chain left, Escape goes back to Select but keeps the selection. Only the next press,
  // made in Select, clears it along with the message.
  key(Key::Escape);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  EXPECT_EQ(s().selection.size(), 1u);
  s().message = "zpráva";
  key(Key::Escape);
  EXPECT_TRUE(s().selection.empty());
  EXPECT_FALSE(s().message);
  ASSERT_TRUE(app->sketch_session) << "Escape stays with the sketch";
}

TEST_F(SketchEvents, EscapeFirstClosesTheDimensionEditor) {
  key(Key::L);
  click({5, 5});
  // The editor is opened by hand while the line tool has one point waiting. A single Escape must
  // be used up by the editor, so that the point survives.
  s().dim_editor = DimEditorRequest{"10 mm", 0, true};
  key(Key::Escape);
  EXPECT_FALSE(s().dim_editor);
  EXPECT_EQ(s().tool.points.size(), 1u);
}

TEST_F(SketchEvents, KeysWithAltOrCtrlOrIntoATextFieldDoNothing) {
  key(Key::L, kAlt);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  key(Key::T, kCtrl);
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);

  // A widget that takes typed text keeps the letter from the sketch, which leaves it unconsumed.
  platform::InputFrame input;
  input.keys.push_back(platform::KeyPress{Key::R, {}, false, false});
  // From here the event function is called directly with a frame built by the test, because the
  // flag for typed text is then under the test's control.
  NavInput in;
  sketch_viewport_event(*app, &input, true, in);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  EXPECT_FALSE(input.keys[0].consumed);
  // Passes the very same frame again. It works because the first call left the key unconsumed; a
  // consumed key would not choose the tool.
  sketch_viewport_event(*app, &input, false, in);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Rect2);
  EXPECT_TRUE(input.keys[0].consumed);
}

TEST_F(SketchEvents, EveryLetterChoosesItsTool) {
  struct Case {
    Key key;
    SketchToolKind kind;
  };
  const Case cases[] = {{Key::L, SketchToolKind::Line},   {Key::R, SketchToolKind::Rect2},
                        {Key::C, SketchToolKind::Circle}, {Key::D, SketchToolKind::Dimension},
                        {Key::T, SketchToolKind::Trim},   {Key::O, SketchToolKind::Offset},
                        {Key::P, SketchToolKind::Project}};
  // The tools are not reset between the cases, so each letter also has to work while another tool
  // is active.
  for (const Case& c : cases) {
    key(c.key);
    ASSERT_TRUE(app->sketch_session);
    EXPECT_EQ(s().tool.kind, c.kind) << static_cast<int>(c.key);
  }
  // None of the letters above may touch this flag. X is a switch for the display state and not a
  // tool, which is why it is checked apart from the table.
  EXPECT_FALSE(s().display.construction);
  key(Key::X);
  EXPECT_TRUE(s().display.construction);
}

TEST_F(SketchEvents, DeleteRemovesTheSelection) {
  rectangle();
  s().selection = {entity(5)};
  key(Key::Delete);
  // Entity 5 sits in slot 4. The slot is kept and only its geometry replaced, so the ids held by
  // constraints and other entities keep their meaning.
  EXPECT_TRUE(std::holds_alternative<geom::Deleted>(s().data.entities[4].geom));
}

TEST_F(SketchEvents, DoubleClicksOpenTheDimensionEditorAndTheTextButNotAGlyph) {
  rectangle();
  edit(s(), [](sk::SketchData& d) { d.texts.push_back(sk::SkText{{5, 30}, 5, 0, "Ab", "Arial"}); });
  // Outlines are derived data kept beside the sketch, so they are brought up to date by hand after
  // the text was added directly. The check below stops the test early on a machine without a
  // usable font.
  session_update_text_outlines(s());
  ASSERT_FALSE(s().text_outlines.at(0).empty()) << "no font for the text";
  ASSERT_TRUE(session_add_measured_dimension(s(), con::Length{5, {}}, Vec2{20, -8}).added);
  const std::size_t dim = s().data.constraints.size() - 1;
  // Starts without an editor, so that the one found after the double click must have been opened
  // by it.
  s().dim_editor.reset();
  frames();

  const auto label = dimension_display(s(), dim, pixel());
  ASSERT_TRUE(label);
  double_click(screen(label->label_pos));
  ASSERT_TRUE(s().dim_editor);
  EXPECT_EQ(s().dim_editor->index, dim);
  EXPECT_EQ(s().dim_editor->text, dimension_value_text(s(), dim));
  // The editor at the label takes the focus the request raised.
  frames();
  ASSERT_TRUE(s().dim_editor);
  // The request's focus flag is used up once the field has taken the keyboard. The window that
  // owns ImGui's active item confirms that the field really has it.
  EXPECT_FALSE(s().dim_editor->focus);
  EXPECT_EQ(GImGui->ActiveIdWindow, ImGui::FindWindowByName("sk_dim_edit"));

  // A horizontal constraint's glyph.
  key(Key::Escape);
  const SketchProjection proj = sketch_projection(app->view.camera, app->viewport, s().plane);
  const std::vector<GlyphPlacement> glyphs = place_constraint_glyphs(s(), proj);
  ASSERT_FALSE(glyphs.empty());
  double_click(ImVec2{glyphs[0].centre[0], glyphs[0].centre[1]});
  EXPECT_FALSE(s().dim_editor);
  EXPECT_FALSE(s().tool.text);

  // The first point of the first outline of the first text. It lies on the edge of the letter, so
  // the click is moved by 0.3 in both directions to land within the text.
  const Vec2 in_text = s().text_outlines[0][0][0];
  double_click(screen({in_text.x + 0.3, in_text.y + 0.3}));
  ASSERT_TRUE(s().tool.text);
  // Holds the index of the text being edited, here 0, and not merely a flag. An empty optional
  // would mean that a new text is being placed.
  EXPECT_EQ(s().tool.text->editing, std::optional<std::size_t>{0});
  EXPECT_EQ(s().tool.text->body, "Ab");
}

TEST_F(SketchEvents, RightClicksFinishTheSplineAndDropTheChain) {
  key(Key::L);
  click({2, 2});
  click({12, 4});
  ASSERT_TRUE(s().tool.chain_active);
  // Drops the chain in one click and leaves the tool active, just as the first Escape does.
  right_click({20, 20});
  EXPECT_FALSE(s().tool.chain_active);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Line);

  sketch_select_tool(s(), SketchToolKind::Spline);
  for (const Vec2 p : {Vec2{0, 10}, Vec2{10, 18}, Vec2{20, 10}})
    click(p);
  ASSERT_EQ(s().tool.points.size(), 3u);
  // The click is away from the last point, yet the spline ends up with three points: a right click
  // finishes with what is there and adds nothing.
  right_click({30, 30});
  EXPECT_TRUE(s().tool.points.empty());
  const std::vector<SkId> splines = ids_of<geom::Spline>(s().data);
  ASSERT_EQ(splines.size(), 1u);
  EXPECT_EQ(std::get<geom::Spline>(s().data.entities[splines[0] - 1].geom).pts.size(), 3u);
}

TEST_F(SketchEvents, ASolveFailureMarksItsConflictsInRed) {
  // The ends are held at (0, 0) and (10, 5). They differ in both x and y, so the line can be
  // neither horizontal nor vertical, and the solver has no way out by moving a point.
  edit(s(), [](sk::SketchData& d) {
    const auto line = sk::sketch_add_line_points(d, {0, 0}, {10, 5});
    ASSERT_TRUE(line);
    ASSERT_TRUE(sk::sketch_add_constraint(d, con::Horizontal{line->line}));
    ASSERT_TRUE(sk::sketch_add_constraint(d, con::Vertical{line->line}));
    ASSERT_TRUE(sk::sketch_add_constraint(d, con::Fix{1}));
    ASSERT_TRUE(sk::sketch_add_constraint(d, con::Fix{2}));
  });
  ASSERT_TRUE(s().solve.failed);
  ASSERT_FALSE(s().solve.conflicting.empty());
  // Emptied so that the marks found afterwards must have been filled in by the frame itself from
  // the solver's conflicts.
  s().failed_marks.clear();
  frames();
  EXPECT_EQ(s().failed_marks, s().solve.conflicting);
}

// Clicks ----------------------------------------------------------------------------------------

TEST_F(SketchEvents, SelectClicksReplaceAddAndRemove) {
  rectangle();
  ASSERT_TRUE(session_add_measured_dimension(s(), con::Length{7, {}}, Vec2{20, 26}).added);
  const std::size_t dim = s().data.constraints.size() - 1;
  // Adding a dimension may leave its editor open; it is closed so that the clicks go to the Select
  // tool alone.
  s().dim_editor.reset();
  frames();
  click({20, 0});
  EXPECT_EQ(s().selection, std::vector<SketchItemRef>{entity(5)});
  click({40, 10}, kShift);
  EXPECT_EQ(s().selection, (std::vector<SketchItemRef>{entity(5), entity(6)}));
  const auto label = dimension_display(s(), dim, pixel());
  ASSERT_TRUE(label);
  click_screen(screen(label->label_pos), kCtrl);
  EXPECT_EQ(s().selection, (std::vector<SketchItemRef>{entity(5), entity(6), constraint(dim)}));
  // A made-up mark, to show that a selecting click clears the marks even when it takes an item out
  // of the selection.
  s().failed_marks = {0};
  click_screen(screen(label->label_pos), kShift);
  EXPECT_EQ(s().selection, (std::vector<SketchItemRef>{entity(5), entity(6)}));
  EXPECT_TRUE(s().failed_marks.empty());
  click({8, 32}, kShift);
  EXPECT_EQ(s().selection.size(), 2u) << "empty space with Shift keeps the selection";
  // Without a modifier a click replaces the selection with what is under it, and over empty space
  // that is nothing.
  click({8, 32});
  EXPECT_TRUE(s().selection.empty());
}

TEST_F(SketchEvents, FilletOnTheMiddleOfALineRoundsItsSecondEnd) {
  // (0, 0) → (20, 0) → (20, 20): only the second end of the first line is a corner of two lines.
  edit(s(), [](sk::SketchData& d) {
    const auto a = sk::sketch_add_point(d, {0, 0});
    const auto b = sk::sketch_add_point(d, {20, 0});
    const auto c = sk::sketch_add_point(d, {20, 20});
    ASSERT_TRUE(a && b && c);
    sk::sketch_add_line(d, *a, *b);
    sk::sketch_add_line(d, *b, *c);
  });
  sketch_select_tool(s(), SketchToolKind::Fillet);
  ASSERT_EQ(s().tool.fillet_radius, "2 mm");
  const std::size_t undo = s().undo.size();
  // (10, 0) is equally far from both ends, so distance cannot decide. The end at (0, 0) belongs to
  // one line only, which leaves (20, 0). A pointer click could not hit the exact middle, hence the
  // direct call.
  tool_click({10, 0});
  // The message is dereferenced only when the check fails, because the streamed part of a gtest
  // assertion is not evaluated otherwise. That is why an empty optional does no harm here.
  EXPECT_FALSE(s().message) << *s().message;
  const std::vector<SkId> arcs = ids_of<geom::Arc>(s().data);
  ASSERT_EQ(arcs.size(), 1u);
  const auto arc = sk::sketch_arc_points(s().data, arcs[0]);
  ASSERT_TRUE(arc);
  EXPECT_NEAR(arc->radius, 2.0, 1e-6);
  // The centre lies one radius from both lines, inside the corner: 20 - 2 = 18 in x and 0 + 2 = 2
  // in y.
  EXPECT_NEAR(arc->centre.x, 18.0, 1e-6);
  EXPECT_NEAR(arc->centre.y, 2.0, 1e-6);
  EXPECT_EQ(s().undo.size(), undo + 1);
}

TEST_F(SketchEvents, ModifyToolsThatCannotWorkLeaveTheSketchAsItWas) {
  struct Case {
    const char* what;
    SketchToolKind kind;
    std::string fillet_radius;
    Vec2 at;
    std::string message_start;
    bool spline = false; // the curve along x = 0 is a spline instead of a line
  };
  // All cases use one curve from (0, 0) to (0, 10). With nothing else in the sketch, no end is
  // shared by two lines and there is nothing for Extend to reach.
  const Case cases[] = {
      {"a radius that is no length", SketchToolKind::Fillet, "abc", {0, 0.1}, "Zaoblení: "},
      {"a corner of one line", SketchToolKind::Fillet, "2 mm", {0, 5}, "Zaoblení: "},
      {"a spline", SketchToolKind::Trim, "2 mm", {0, 5}, "Oříznout: tento prvek nejde oříznout", true},
      {"a line without a curve ahead", SketchToolKind::Extend, "2 mm", {0, 5}, "Prodloužit: "},
      {"a spline to extend", SketchToolKind::Extend, "2 mm", {0, 5}, "Prodloužit: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two snapshots with different purposes: this one clears the sketch after the case, and the
    // one taken after drawing is what the refused tool has to leave untouched.
    const SketchSnapshot before = session_snapshot(s());
    edit(s(), [&](sk::SketchData& d) {
      if (c.spline) {
        const Vec2 through[] = {{0, 0}, {0, 5}, {0, 10}};
        ASSERT_TRUE(sk::sketch_add_spline_through(d, through));
      } else {
        ASSERT_TRUE(sk::sketch_add_line_points(d, {0, 0}, {0, 10}));
      }
    });
    const SketchSnapshot drawn = session_snapshot(s());
    const std::size_t undo = s().undo.size();
    sketch_select_tool(s(), c.kind);
    s().tool.fillet_radius = c.fillet_radius;
    tool_click(c.at);
    ASSERT_TRUE(s().message);
    EXPECT_TRUE(s().message->starts_with(c.message_start)) << *s().message;
    EXPECT_TRUE(s().message_is_error);
    EXPECT_EQ(session_snapshot(s()), drawn);
    EXPECT_EQ(s().undo.size(), undo);
    session_restore(s(), before);
  }
}

TEST_F(SketchEvents, OffsetPicksTheClosedChainAndEnterOffsetsIt) {
  rectangle();
  sketch_select_tool(s(), SketchToolKind::Offset);
  tool_click({20, 0});
  // One click picks the whole loop. The order runs outwards from the clicked line: 5, its
  // neighbours 8 and 6 at either end, then 7 opposite. This comparison depends on that order.
  EXPECT_EQ(s().tool.picks, (std::vector<SkId>{5, 8, 6, 7}));
  tool_click({40, 10});
  // Clicking a picked line takes out that line alone and not its chain; clicking it again
  // completes the four.
  EXPECT_EQ(s().tool.picks, (std::vector<SkId>{5, 8, 7}));
  tool_click({40, 10});
  EXPECT_EQ(s().tool.picks.size(), 4u);
  const std::size_t lines = ids_of<geom::Line>(s().data).size();
  const std::size_t undo = s().undo.size();
  key(Key::Enter);
  EXPECT_FALSE(s().message) << *s().message;
  EXPECT_TRUE(s().tool.picks.empty());
  // Each of the four picked sides gets a parallel copy and the originals stay, all in a single
  // undo step.
  EXPECT_EQ(ids_of<geom::Line>(s().data).size(), lines + 4);
  EXPECT_EQ(s().undo.size(), undo + 1);
  EXPECT_FALSE(s().solve.failed);
}

TEST_F(SketchEvents, MirrorWaitsForItsAxisAndMirrorsAcrossIt) {
  edit(s(), [](sk::SketchData& d) {
    ASSERT_TRUE(sk::sketch_add_line_points(d, {0, 0}, {0, 20}));  // axis: points 1, 2, line 3
    ASSERT_TRUE(sk::sketch_add_line_points(d, {5, 5}, {10, 15})); // points 4, 5, line 6
  });
  key(Key::Enter); // Select: nothing to apply
  sketch_select_tool(s(), SketchToolKind::Mirror);
  key(Key::Enter);
  EXPECT_FALSE(s().tool.second_stage) << "no picks, nothing to apply";
  tool_click({7.5, 10});
  ASSERT_EQ(s().tool.picks, std::vector<SkId>{6});
  key(Key::Enter);
  EXPECT_TRUE(s().tool.second_stage);
  // Enter ends the picking but cannot stand in for the axis, so a second press changes neither the
  // stage nor the picks.
  key(Key::Enter);
  EXPECT_TRUE(s().tool.second_stage);
  EXPECT_EQ(s().tool.picks, std::vector<SkId>{6});
  tool_click({30, 30});
  EXPECT_TRUE(s().tool.second_stage) << "no curve under the click";
  const std::size_t undo = s().undo.size();
  // Any point on the axis line will do. This click applies the mirror and returns the tool to its
  // first stage with no picks.
  tool_click({0, 12});
  EXPECT_FALSE(s().tool.second_stage);
  EXPECT_TRUE(s().tool.picks.empty());
  EXPECT_EQ(s().undo.size(), undo + 1);
  bool mirrored = false;
  // Across x = 0 the ends (5, 5) and (10, 15) go to x = -5 and x = -10. The test expects the copy
  // to keep the order of its ends, so swapped ends would not count.
  for (const SkId id : ids_of<geom::Line>(s().data))
    if (const auto ends = sk::sketch_line_endpoints(s().data, id))
      mirrored |= std::abs(ends->first.x + 5) < 1e-6 && std::abs(ends->second.x + 10) < 1e-6;
  EXPECT_TRUE(mirrored);
}

TEST_F(SketchEvents, AMirrorAcrossACircleIsRefusedAndTheSketchStays) {
  edit(s(), [](sk::SketchData& d) {
    ASSERT_TRUE(sk::sketch_add_line_points(d, {5, 5}, {10, 15})); // points 1, 2, line 3
    ASSERT_TRUE(sk::sketch_add_circle(d, {30, 10}, 4));           // centre 4, circle 5
  });
  sketch_select_tool(s(), SketchToolKind::Mirror);
  tool_click({7.5, 10});
  key(Key::Enter);
  ASSERT_TRUE(s().tool.second_stage);
  const SketchSnapshot before = session_snapshot(s());
  const std::size_t undo = s().undo.size();
  // (34, 10) is on the rim of the circle, 4 from its centre. Something is hit, so this is a wrong
  // axis and not a miss: the tool gives up its picks and stage, whereas a click on empty space
  // keeps it waiting.
  tool_click({34, 10});
  ASSERT_TRUE(s().message);
  EXPECT_TRUE(s().message->starts_with("Zrcadlit: ")) << *s().message;
  EXPECT_EQ(session_snapshot(s()), before);
  EXPECT_EQ(s().undo.size(), undo);
  EXPECT_FALSE(s().tool.second_stage);
  EXPECT_TRUE(s().tool.picks.empty());
}

TEST_F(SketchEvents, PatternsCheckTheirTextsAndKeepThePicks) {
  rectangle();
  sketch_select_tool(s(), SketchToolKind::PatternCirc);
  // A pattern picks just the clicked line, unlike Offset, which takes the closed chain.
  tool_click({20, 0});
  key(Key::Enter);
  ASSERT_TRUE(s().tool.second_stage);
  s().tool.pattern_angle = "abc";
  const SketchSnapshot before = session_snapshot(s());
  // The second-stage click gives the centre. The bad angle is found at this point, and the picks
  // are kept so that the text can be corrected without picking again.
  tool_click({60, 0});
  ASSERT_TRUE(s().message);
  EXPECT_TRUE(s().message->starts_with("Kruhové pole: ")) << *s().message;
  EXPECT_EQ(s().tool.picks, std::vector<SkId>{5});
  EXPECT_EQ(session_snapshot(s()), before);
  s().tool.pattern_angle = "360 deg";
  s().tool.circ_count = 4;
  tool_click({20, -20});
  EXPECT_TRUE(s().tool.picks.empty());
  EXPECT_FALSE(s().tool.second_stage);
  // The count of 4 includes the original, so three lines are added to the four of the rectangle.
  EXPECT_EQ(ids_of<geom::Line>(s().data).size(), 4u + 3u);

  sketch_select_tool(s(), SketchToolKind::PatternRect);
  // Without picks Enter does nothing and leaves no message, not even a complaint.
  key(Key::Enter);
  EXPECT_FALSE(s().message);
  tool_click({40, 10});
  tool_click({40, 10});
  EXPECT_TRUE(s().tool.picks.empty()) << "a second click unpicks";
  tool_click({40, 10});
  // One unreadable spacing is enough to refuse the pattern; the first one is still valid.
  s().tool.pattern_spacing[1] = "deset";
  key(Key::Enter);
  EXPECT_EQ(s().message, std::optional<std::string>{"Pole: neplatná rozteč"});
  EXPECT_EQ(s().tool.picks, std::vector<SkId>{6});
  s().tool.pattern_spacing[1] = "10 mm";
  // Three places in one direction and one in the other, with the original among them: 3 · 1 - 1 =
  // 2 new lines. The rectangular pattern needs no centre, so Enter applies it at once.
  s().tool.pattern_count = {3, 1};
  const std::size_t lines = ids_of<geom::Line>(s().data).size();
  key(Key::Enter);
  EXPECT_TRUE(s().tool.picks.empty());
  EXPECT_EQ(ids_of<geom::Line>(s().data).size(), lines + 2);
}

TEST_F(SketchEvents, DimensionClicksMeasureWhatWasPicked) {
  rectangle();
  sketch_select_tool(s(), SketchToolKind::Dimension);
  // A line, then empty space: its length, with the label where the second click was.
  click({20, 0});
  ASSERT_EQ(s().tool.picks, std::vector<SkId>{5});
  const std::size_t count = s().data.constraints.size();
  click({22, -9});
  ASSERT_EQ(s().data.constraints.size(), count + 1);
  // A reference into the constraints vector, good only until another constraint is added. It is
  // last used before the test goes on clicking.
  const sk::SkCon& added = s().data.constraints.back();
  ASSERT_TRUE(std::holds_alternative<con::Length>(added.constraint));
  ASSERT_TRUE(added.label);
  EXPECT_NEAR(added.label->x, 22.0, 0.2);
  EXPECT_NEAR(added.label->y, -9.0, 0.2);
  ASSERT_TRUE(s().dim_editor);
  // The editor opens on the new dimension. Its index equals the earlier count, since the dimension
  // was appended at the end.
  EXPECT_EQ(s().dim_editor->index, count);
  EXPECT_NEAR(*sk::sk_constraint_measure(s().data, added.constraint), 40.0, 1e-9);

  // A point, then empty space: nothing.
  tool_click({40, 20});
  ASSERT_EQ(s().tool.picks, std::vector<SkId>{3});
  tool_click({50, 30});
  EXPECT_EQ(s().data.constraints.size(), count + 1);

  // Two points on one spot.
  s().tool.picks.clear();
  edit(s(), [](sk::SketchData& d) {
    ASSERT_TRUE(sk::sketch_add_point(d, {60, 5}));
    ASSERT_TRUE(sk::sketch_add_point(d, {60, 5}));
  });
  const auto n = static_cast<SkId>(s().data.entities.size());
  // The two points share one position, so clicks could not tell them apart. Their ids, the last
  // two, are put into the picks directly, and the click on empty space then asks for the distance,
  // which is 0.
  s().tool.picks = {n - 1, n};
  tool_click({70, 5});
  EXPECT_EQ(s().message, std::optional<std::string>{"Kóta: nulová hodnota"});
  EXPECT_TRUE(s().tool.picks.empty());
  EXPECT_EQ(s().data.constraints.size(), count + 1);
}

TEST_F(SketchEvents, TangentArcStartsOnlyAtALineEnd) {
  rectangle();
  sketch_select_tool(s(), SketchToolKind::ArcTangent);
  // The centre of the rectangle, away from the ends of all four lines.
  tool_click({20, 10});
  EXPECT_EQ(s().message, std::optional<std::string>{"Tečný oblouk: začnete na konci čáry"});
  EXPECT_FALSE(s().tool.chain_active);
}

TEST_F(SketchEvents, ConstraintToolsCountTheirPicksOnEnter) {
  rectangle();
  sketch_select_tool(s(), SketchToolKind::ConstraintSymmetric);
  // Close to the corner (0, 0) and within the pick radius, so this is a pick, one of the three
  // that the tool needs.
  tool_click({0, 0.2});
  ASSERT_EQ(s().tool.picks.size(), 1u);
  key(Key::Enter);
  EXPECT_EQ(s().message, std::optional<std::string>{"Vyberte 3 prvky"});
  EXPECT_TRUE(s().message_is_error);
}

TEST_F(SketchEvents, ProjectWithoutABodyUnderTheCursorSaysWhatToClick) {
  key(Key::P);
  // The document holds no solid yet, so the tool has no edge or vertex to find and must explain
  // itself without touching the sketch.
  click({10, 10});
  EXPECT_EQ(s().message, std::optional<std::string>{"Promítnout: klikněte na hranu nebo vrchol tělesa"});
  EXPECT_TRUE(s().data.entities.empty());
}

TEST_F(SketchEvents, ProjectFixesABlockVertexAndEdgeAndRefusesItsFace) {
  // The block is added to the document while the sketch stays open. It is 40 × 20 and 10 high, so
  // its top corners lie straight above those of the sketch.
  const doc::StepId base = test::add_step_and_wait(*app, "Náčrt2", test::rect_sketch(40, 20));
  test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(base, "10"));
  // The corner in the middle of the view, clear of the floating windows.
  app->view.camera.target = {40.0f, 20.0f, 10.0f};
  frames();
  // The top face lies 10 above the sketch: its screen positions are those of its own plane.
  constexpr core::PlaneFrame kTop{0, 0, 10, 0, 0, 1, 1, 0, 0};
  // Taken after the camera was moved and its frame run. The lambda keeps using this matrix, so the
  // camera must stay still for the rest of the test.
  const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
  auto top = [&](Vec2 p) {
    const auto at = sketch_to_screen(vp, app->viewport, kTop, p);
    EXPECT_TRUE(at);
    return at ? ImVec2{(*at)[0], (*at)[1]} : ImVec2{};
  };
  key(Key::P);
  click_screen(top({20, 10}));
  EXPECT_EQ(s().message, std::optional<std::string>{"Promítnout: klikněte na hranu nebo vrchol tělesa"});
  EXPECT_TRUE(s().data.entities.empty());

  const std::size_t undo = s().undo.size();
  s().message.reset();
  click_screen(top({40, 20}));
  EXPECT_FALSE(s().message) << *s().message;
  ASSERT_EQ(s().data.entities.size(), 1u);
  const auto at = sk::sketch_point_pos(s().data, 1);
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->x, 40.0, 1e-6);
  EXPECT_NEAR(at->y, 20.0, 1e-6);
  ASSERT_EQ(s().data.constraints.size(), 1u);
  // The projected vertex becomes point 1 with a Fix constraint, which holds it in place when the
  // sketch is solved.
  EXPECT_EQ(s().data.constraints[0].constraint, sk::SkConstraint{con::Fix{1}});
  EXPECT_EQ(s().undo.size(), undo + 1);

  // The block's back top edge becomes a line held at both ends, in one more undo step.
  click_screen(top({20, 20}));
  EXPECT_FALSE(s().message) << *s().message;
  // One point from before plus two ends and the line make four. The edge gets its own end at (40,
  // 20) although point 1 is already there. The constraints grow from one to three, one for each
  // end.
  ASSERT_EQ(s().data.entities.size(), 4u);
  const auto* line = std::get_if<geom::Line>(&s().data.entities[3].geom);
  ASSERT_TRUE(line);
  const auto a = sk::sketch_point_pos(s().data, line->a);
  const auto b = sk::sketch_point_pos(s().data, line->b);
  ASSERT_TRUE(a && b);
  // The edge may run either way, so the ends are compared by their smaller and larger x instead of
  // by order.
  EXPECT_NEAR(std::min(a->x, b->x), 0.0, 1e-4);
  EXPECT_NEAR(std::max(a->x, b->x), 40.0, 1e-4);
  EXPECT_NEAR(a->y, 20.0, 1e-4);
  EXPECT_NEAR(b->y, 20.0, 1e-4);
  EXPECT_EQ(s().data.constraints.size(), 3u);
  EXPECT_EQ(s().undo.size(), undo + 2);
}

TEST_F(SketchEvents, AnOffsetThatFailsLeavesTheSketchAsItWas) {
  struct Case {
    const char* what;
    std::string distance;
    bool conflicting; // the sketch cannot be solved once more constraints come
    bool picks_kept;
  };
  // The two failures come at different times. A bad distance is noticed before anything is done
  // and keeps the picks for another try; a failed solve comes after the offset was attempted and
  // drops them.
  const Case cases[] = {
      {"a distance that is no length", "abc", false, true},
      {"a sketch whose solve fails", "2 mm", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SketchSnapshot empty = session_snapshot(s());
    rectangle();
    if (c.conflicting)
      edit(s(), [](sk::SketchData& d) {
        ASSERT_TRUE(sk::sketch_add_constraint(d, con::Vertical{5}));
        ASSERT_TRUE(sk::sketch_add_constraint(d, con::Fix{1}));
        ASSERT_TRUE(sk::sketch_add_constraint(d, con::Fix{2}));
      });
    const SketchSnapshot before = session_snapshot(s());
    const std::size_t undo = s().undo.size();
    sketch_select_tool(s(), SketchToolKind::Offset);
    s().tool.offset_distance = c.distance;
    tool_click({20, 0});
    ASSERT_EQ(s().tool.picks.size(), 4u);
    key(Key::Enter);
    ASSERT_TRUE(s().message);
    EXPECT_TRUE(s().message->starts_with("Odsazení: ")) << *s().message;
    // The prefix alone is not enough: some reason has to follow it.
    EXPECT_GT(s().message->size(), std::string("Odsazení: ").size());
    EXPECT_EQ(session_snapshot(s()), before);
    EXPECT_EQ(s().undo.size(), undo);
    EXPECT_EQ(s().tool.picks.size(), c.picks_kept ? 4u : 0u);
    // Back to the empty sketch, because rectangle() gives the ids 1 to 8 used here only if nothing
    // was drawn before.
    session_restore(s(), empty);
  }
}

} // namespace
} // namespace kovra::app::tools::sketch
