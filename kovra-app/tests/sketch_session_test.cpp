// The sketch session on a real document with the real solver: opening a sketch step, the edit
// cycle and its history, the write-back on close as one document edit, how commands reach the
// open sketch, the tool state, and a user's session through the fake frame driver.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace sk = kovra::sketch;
using platform::FakeFrameDriver;
using platform::Key;
using platform::Modifiers;
using tools::sketch::SketchItemRef;
using tools::sketch::SketchSession;
using tools::sketch::SketchToolKind;

using test::kCommand;

// A 40 × 20 rectangle with its lower left corner on the origin, its bottom side named d1 and its
// right side d2: fully determined.
struct Rect {
  // Entity ids count from 1 in the order of data.entities, so the entity with id n sits at index n
  // - 1. Later tests rely on this when they reach a point by its id.
  sk::SketchData data;
  // Ids of the corners and sides: points[0] is the corner put on the origin, points[2] the far
  // corner at (40, 20), lines[0] the bottom side and lines[1] the right one.
  sk::RectIds ids;
};

// The coincidence with the origin takes away the freedom to shift and the two lengths fix the
// size, which leaves no degree of freedom. The lengths refer to d1 and d2 by name only, so the
// step that holds this data has to define both.
Rect dimensioned_rect() {
  Rect r;
  r.ids = *sk::sketch_add_rect_lines(r.data, {0, 0}, {40, 20});
  EXPECT_TRUE(sk::sketch_add_constraint(r.data, sk::con::Coincident{r.ids.points[0], sk::kOriginId}));
  EXPECT_TRUE(sk::sketch_add_constraint(r.data, sk::con::Length{r.ids.lines[0], sk::Val{std::string("d1")}}));
  EXPECT_TRUE(sk::sketch_add_constraint(r.data, sk::con::Length{r.ids.lines[1], sk::Val{std::string("d2")}}));
  return r;
}

// The dimensions travel beside the JSON data, not in it. A caller that passes its own list
// replaces both defaults, so a list without d1 or d2 leaves the lengths of dimensioned_rect
// without a value.
doc::Sketch rect_step(const sk::SketchData& data,
                      std::vector<doc::SketchDim> dims = {{"d1", doc::Unit::mm, doc::ExprText{"40"}},
                                                          {"d2", doc::Unit::mm, doc::ExprText{"20"}}}) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.dims = std::move(dims);
  s.data = doc::SketchJson(sk::sketch_data_to_json(data));
  return s;
}

// Returns -1 when the line or one of its ends cannot be resolved; no real length is negative, so a
// comparison with an expected length then fails instead of reading an empty optional.
double line_length(const sk::SketchData& data, sk::SkId line) {
  const auto ends = sk::sketch_line_endpoints(data, line);
  return ends ? sk::length(ends->second - ends->first) : -1.0;
}

// Width and height of the evaluated sketch's points (model x and y), or -1 without a result.
std::array<double, 2> evaluated_extent(const doc::Document& d, doc::StepId step) {
  // Reads the result stored in the document, so callers settle first; otherwise a recompute still
  // running could leave the extent of the previous content here.
  const doc::COutPtr out = doc::doc_step_result(d, step);
  const eval::CSketch* s = out ? eval::step_output_sketch(*out) : nullptr;
  if (!s || s->points.empty())
    return {-1.0, -1.0};
  // The bounds start inverted so that the first point sets both of them. With no points the
  // subtraction at the end would overflow, which the early return above prevents.
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  // lowest() is the most negative double; min() would be the smallest positive one and would give
  // a wrong upper bound for points with negative coordinates.
  double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const eval::SketchPoint& p : s->points) {
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], p.at[k]);
      hi[k] = std::max(hi[k], p.at[k]);
    }
  }
  return {hi[0] - lo[0], hi[1] - lo[1]};
}

// The edit cycle around one change of the content.
template <class Change> void edit(SketchSession& s, Change change) {
  // Taken before the change, because this is the state an undo has to bring back.
  tools::sketch::SketchSnapshot snapshot = tools::sketch::session_snapshot(s);
  change(s);
  tools::sketch::session_resolve(s);
  // Comes last and receives the earlier state. It can then compare that state with the present
  // content and record nothing when the two are equal.
  tools::sketch::session_history(s, std::move(snapshot));
}

// The index counts the dimensions of the session: for the plain rectangle 0 is d1, the width, and
// 1 is d2, the height. The expression may be invalid; the solve then fails but the edit still
// enters the history.
void set_dim(SketchSession& s, std::size_t i, std::string expr) {
  edit(s, [&](SketchSession& session) { session.dims[i].expr = std::move(expr); });
}

// Each test gets a fresh app with a real document whose one added step is the dimensioned
// rectangle, already evaluated but not open. Tests call open() themselves, and may first point
// step at another sketch.
class SketchSessionTest : public ::testing::Test {
protected:
  SketchSessionTest() {
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    // Has to come before add(), since the step goes into this document and its evaluator produces
    // the result from which opening takes the plane.
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    rect = dimensioned_rect();
    step = add(rect_step(rect.data));
  }

  doc::Document& document() { return *app->real_document(); }
  // Dereferences the optional session, so it may be called only while a sketch is open. The
  // reference ends with the session: closing or switching sketches calls for a new call.
  SketchSession& session() { return *app->sketch_session; }

  // Settles before returning, so the new step has its evaluated result when a test opens it. A
  // failed insertion is reported and yields id 0 rather than an access to an empty result.
  doc::StepId add(doc::Sketch s) {
    const auto id = doc_add_step(*app, "Náčrt", std::move(s));
    EXPECT_TRUE(id);
    settle();
    return id.value_or(0);
  }
  // Lets a background recompute end and the caches follow it.
  void settle() {
    // The wait has to precede the refresh; the other way round the caches would follow the state
    // from before the recompute ended.
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on without a
  // session.
  void open() {
    ASSERT_TRUE(tools::sketch::open_sketch_session(*app, step));
    ASSERT_TRUE(app->sketch_session);
  }
  // Runs frames until startup is over, at most 100 of them, so a startup that hangs fails the test
  // instead of blocking it.
  void start() {
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    ASSERT_TRUE(app->startup_finished());
  }
  // Sends an action through the same queue the panels use and runs one frame to handle it.
  // Settling first keeps a recompute in progress from influencing that frame.
  void frame_with(PanelAction action) {
    settle();
    app->panel_actions.push_back(std::move(action));
    driver.frame(*app);
  }
  // Some actions and the marker address a step by its position in the recipe, not by its id. The
  // id has to be present, because the result is dereferenced unchecked.
  std::size_t step_index(doc::StepId id) { return *doc::recipe_step_index(document().recipe, id); }

  // Declared before app, so it is built first and destroyed last; the app is created from the
  // context this driver supplies.
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  Rect rect;
  doc::StepId step = 0;
};

// Opening --------------------------------------------------------------------------------------

TEST_F(SketchSessionTest, OpeningTakesThePlaneSolvesHidesTheStepAndTurnsTheCamera) {
  // Something is selected beforehand, so that the empty selection checked below is the work of
  // opening.
  app->selection = {SelectionItem{kSelectionOrigin, 1, 0, 0, 0}};
  app->user_settings.animate_camera = false;
  open();
  const SketchSession& s = session();
  EXPECT_EQ(s.step, step);
  // Three triples: the origin, the z direction and the x direction of the XY plane.
  EXPECT_EQ(s.plane, (core::PlaneFrame{0, 0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_FALSE(s.solve.failed);
  EXPECT_EQ(s.solve.problem, std::nullopt);
  EXPECT_TRUE(s.solve.dof_known);
  // Zero follows from dimensioned_rect: the corner is pinned and both sides have a length.
  EXPECT_EQ(s.solve.dof, 0);
  ASSERT_TRUE(s.params.values.contains("d1"));
  EXPECT_DOUBLE_EQ(s.params.values.at("d1")->value, 40.0);
  // Opening prepares a stock of 16 unused names. It begins at d3 because the sketch itself takes
  // d1 and d2.
  ASSERT_EQ(s.free_dim_names.size(), 16u);
  EXPECT_EQ(s.free_dim_names.front(), "d3");
  EXPECT_EQ(s.tool.kind, SketchToolKind::Select);
  EXPECT_EQ(s.primitive, tools::sketch::PrimitiveRequest::none);
  EXPECT_TRUE(app->hidden_overlays.contains(step));
  EXPECT_TRUE(app->selection.empty());
  // Looking down at XY at once: the eye above, the pitch at its limit.
  EXPECT_NEAR(app->view.camera.pitch, 1.5690511f, 1e-5f);
  EXPECT_FALSE(app->view.transition);
}

// With animation on, opening leaves the camera where it is and only stores a transition from the
// present view to the one above the sketch. With look_at_sketch off there is no transition and no
// move at all.
TEST_F(SketchSessionTest, OpeningAnimatesTheCameraOnlyOutsideScreenshots) {
  app->user_settings.animate_camera = true;
  const OrbitCamera before = app->view.camera;
  open();
  ASSERT_TRUE(app->view.transition);
  EXPECT_EQ(app->view.transition->from, before);
  // No frame has run since opening, so the transition has not received a start time yet and still
  // holds -1.
  EXPECT_EQ(app->view.transition->start, -1.0);
  // The target is 89.9 degrees in radians, just short of straight down.
  EXPECT_NEAR(app->view.transition->to.pitch, 1.5690511f, 1e-5f);
  EXPECT_EQ(app->view.camera, before);

  tools::sketch::close_sketch_session(*app);
  // Cleared by hand, so a transition found after the second opening could come only from that
  // opening.
  app->view.transition.reset();
  app->user_settings.look_at_sketch = false;
  open();
  EXPECT_FALSE(app->view.transition);
  EXPECT_EQ(app->view.camera, before);
}

// Opening has to check the new sketch completely before it touches the open one. The edit to 45
// gives the open session a history, and comparing that history shows the session was neither
// closed nor opened afresh.
TEST_F(SketchSessionTest, OpenFailuresLeaveTheOpenSessionAsItWas) {
  open();
  set_dim(session(), 0, "45");
  const std::vector<tools::sketch::SketchSnapshot> undo = session().undo;

  // A step the marker leaves out has no evaluated sketch.
  const doc::StepId later = add(rect_step(rect.data));
  // The marker is a position, and steps from it onward are not evaluated. Setting it to the index
  // of the later step therefore excludes exactly that step, while the open one before it keeps its
  // result.
  doc::doc_set_marker(document(), step_index(later));
  settle();
  // Earlier calls may have left a status, so it is cleared to make sure the message read below
  // belongs to this attempt.
  app->status.reset();
  EXPECT_FALSE(tools::sketch::open_sketch_session(*app, later));
  EXPECT_EQ(app->status,
            (StatusLine{"Náčrt: rovinu náčrtu nejde určit (plocha není rovinná nebo chybí)", true}));
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(session().step, step);
  EXPECT_EQ(session().undo, undo);

  // Data that does not read, under a result evaluated before it was written.
  doc::doc_set_marker(document(), document().recipe.steps.size());
  settle();
  // Holds on to the good result, because the replacement below makes the document evaluate the
  // step again.
  const doc::COutPtr evaluated = doc::doc_step_result(document(), later);
  ASSERT_TRUE(evaluated);
  doc::Sketch broken = rect_step(rect.data);
  // A JSON string is valid JSON but not the object that sketch data needs, so the failure arises
  // when the session reads the data.
  broken.data = doc::SketchJson(nlohmann::json("nic"));
  ASSERT_TRUE(doc::doc_replace_step_no_undo(document(), later, broken));
  settle();
  // Put back after settle(), since the recompute would overwrite it. With this result the plane
  // can be determined, so opening gets past the first failure and reaches the unreadable data.
  document().step_outputs[later] = evaluated;
  app->status.reset();
  EXPECT_FALSE(tools::sketch::open_sketch_session(*app, later));
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  // Only the beginning is compared; the rest carries the detail from the reader.
  EXPECT_TRUE(app->status->text.starts_with("Náčrt: špatná data náčrtu: ")) << app->status->text;
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(session().undo, undo);

  // Not a sketch step, or no step at all: false without a message.
  app->status.reset();
  EXPECT_FALSE(tools::sketch::open_sketch_session(*app, 999));
  EXPECT_EQ(app->status, std::nullopt);
  EXPECT_EQ(session().step, step);
}

// An app started in a demo mode has no real document for a sketch session to work on, so the
// request is refused silently, like one for an unknown step.
TEST(SketchSessionDemo, TheDemoDocumentOpensNothingAndSaysNothing) {
  FakeFrameDriver driver;
  StartupArgs args;
  args.demo = *demo_mode_from_word("vyber");
  // A file name that is not expected to exist, so the app starts without a loaded model.
  args.stl = std::filesystem::temp_directory_path() / "kovra_sketch_session_test_missing.stl";
  auto ctx = driver.creation_context();
  App app(ctx, std::move(args));
  app.status.reset();
  EXPECT_FALSE(tools::sketch::open_sketch_session(app, 1));
  EXPECT_EQ(app.status, std::nullopt);
  EXPECT_FALSE(app.sketch_session);
}

TEST_F(SketchSessionTest, OpeningAnotherSketchWritesTheOpenOneBackFirst) {
  const doc::StepId other = add(rect_step(rect.data));
  open();
  set_dim(session(), 0, "50");
  // Taken after the edit in the session: such edits do not touch the document history, and the one
  // entry added later is the write-back.
  const std::size_t depth = document().undo.size();
  ASSERT_TRUE(tools::sketch::open_sketch_session(*app, other));
  EXPECT_EQ(session().step, other);
  EXPECT_EQ(document().undo.size(), depth + 1);
  settle();
  EXPECT_NEAR(evaluated_extent(document(), step)[0], 50.0, 1e-9);
  // The visibility changes hands as well: the sketch that was closed shows again and the newly
  // opened one is hidden.
  EXPECT_FALSE(app->hidden_overlays.contains(step));
  EXPECT_TRUE(app->hidden_overlays.contains(other));
}

// Edit cycle and history --------------------------------------------------------------------------

TEST_F(SketchSessionTest, AnEditThatChangesNothingLeavesTheHistoryAlone) {
  open();
  set_dim(session(), 0, "50");
  // The undo leaves exactly one redo step. Recording an empty edit would be visible twice, as a
  // new undo entry and as a lost redo.
  ASSERT_TRUE(tools::sketch::sketch_undo(session()));
  ASSERT_EQ(session().undo.size(), 0u);
  ASSERT_EQ(session().redo.size(), 1u);
  edit(session(), [](SketchSession&) {});
  // The construction flag of an entity that already has it.
  session().data.entities[0].construction = true;
  // The flag was set outside the edit cycle just before, so the snapshot already contains it and
  // the assignment changes nothing that the comparison sees.
  edit(session(), [](SketchSession& s) { s.data.entities[0].construction = true; });
  EXPECT_EQ(session().undo.size(), 0u);
  EXPECT_EQ(session().redo.size(), 1u);
}

TEST_F(SketchSessionTest, TheHistoryKeeps200StepsAndANewEditEmptiesRedo) {
  open();
  // The edits write 41 to 241 and each one records the state before it: 40, 41, up to 240. That
  // makes 201 entries, so the one with 40 falls out, and 200 undos end at 41.
  for (int k = 1; k <= 201; ++k)
    set_dim(session(), 0, std::to_string(40 + k));
  EXPECT_EQ(session().undo.size(), 200u);
  for (int k = 0; k < 200; ++k)
    ASSERT_TRUE(tools::sketch::sketch_undo(session()));
  EXPECT_FALSE(tools::sketch::sketch_undo(session()));
  // The first edit can no longer be undone: the oldest state left is the one after it.
  EXPECT_EQ(session().dims[0].expr, "41");
  // The geometry has to return along with the expression, not just the text of the dimension.
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 41.0, 1e-9);
  EXPECT_EQ(session().redo.size(), 200u);

  // Redo holds 200 states at this point, and they no longer follow from the content once it is
  // edited in another direction.
  set_dim(session(), 1, "25");
  EXPECT_TRUE(session().redo.empty());
  EXPECT_FALSE(tools::sketch::sketch_redo(session()));
}

TEST_F(SketchSessionTest, UndoAndRedoApplySnapshotsAndClearSelectionAndEditor) {
  open();
  set_dim(session(), 0, "60");
  // The selection and the editor refer to items of the present content by id or index, and those
  // may not exist in the state an undo brings back. That is why both are dropped.
  session().selection = {SketchItemRef{0, rect.ids.lines[0], 0}};
  session().dim_editor = tools::sketch::DimEditorRequest{"60", 1, true};
  ASSERT_TRUE(tools::sketch::sketch_undo(session()));
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 40.0, 1e-9);
  EXPECT_TRUE(session().selection.empty());
  EXPECT_FALSE(session().dim_editor);
  ASSERT_TRUE(tools::sketch::sketch_redo(session()));
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 60.0, 1e-9);
  // Undo moved the entry to redo and redo moved it back, so the count is again what it was after
  // the single edit.
  EXPECT_EQ(session().undo.size(), 1u);
}

TEST_F(SketchSessionTest, ARedundantConstraintSolvesWithANote) {
  open();
  edit(session(), [&](SketchSession& s) {
    // The top side of the rectangle is horizontal already, so this constraint adds no information.
    // The ASSERT returns from the lambda only, and the edit cycle still runs to its end.
    ASSERT_TRUE(sk::sketch_add_constraint(s.data, sk::con::Horizontal{rect.ids.lines[2]}));
    // Moved off its place: the solve puts it back.
    std::get<sk::geom::Point>(s.data.entities[rect.ids.points[2] - 1].geom).p = {45, 22};
  });
  // A message alone does not mean failure. A redundant constraint leaves the sketch solvable, so
  // problem carries a note while failed stays false and the solved positions are used.
  EXPECT_FALSE(session().solve.failed);
  ASSERT_TRUE(session().solve.problem);
  EXPECT_TRUE(session().solve.problem->starts_with("nadbytečná vazba náčrtu")) << *session().solve.problem;
  EXPECT_TRUE(session().solve.problem->ends_with("odeberte ji")) << *session().solve.problem;
  // The corner was moved to (45, 22); coming back to (40, 20) proves that the solver really ran
  // despite the note.
  const auto corner = sk::sketch_point_pos(session().data, rect.ids.points[2]);
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->x, 40.0, 1e-9);
  EXPECT_NEAR(corner->y, 20.0, 1e-9);
  EXPECT_EQ(session().undo.size(), 1u);
}

TEST_F(SketchSessionTest, AnUnknownParameterFailsBeforeSolvingAndNothingMoves) {
  open();
  const std::vector<sk::SkEntity> before = session().data.entities;
  // No parameter is called sirka, so the length has no value and there is nothing to give to the
  // solver.
  set_dim(session(), 0, "sirka * 2");
  EXPECT_TRUE(session().solve.failed);
  ASSERT_TRUE(session().solve.problem);
  EXPECT_NE(session().solve.problem->find("sirka"), std::string::npos) << *session().solve.problem;
  // A count of the degrees of freedom would come from a solve. None took place, so the count is
  // marked unknown and the lists of conflicting and determined items are empty.
  EXPECT_FALSE(session().solve.dof_known);
  EXPECT_TRUE(session().solve.conflicting.empty());
  EXPECT_TRUE(session().solve.determined.empty());
  // Compared exactly, without a tolerance: skipping the solver must leave every coordinate bit for
  // bit as it was.
  EXPECT_EQ(session().data.entities, before);
}

TEST_F(SketchSessionTest, DragSolveMovesFreePointsAndKeepsForbiddenOnes) {
  open();
  const std::vector<sk::SkEntity> before = session().data.entities;
  const tools::sketch::SketchSolveState solve = session().solve;
  // The far corner of a fully determined rectangle cannot go anywhere.
  const std::pair<sk::SkId, sk::Vec2> forbidden[] = {{rect.ids.points[2], {70, 35}}};
  // The drag asks for (70, 35), which contradicts d1 and d2. The constraints win over the wish,
  // and the points stay within the tolerance.
  tools::sketch::session_drag_solve(session(), forbidden);
  for (std::size_t k = 0; k < before.size(); ++k) {
    // Walks over all entities by id, which is the index plus 1. Lines have no position of their
    // own, so both lookups have to agree on whether there is one before the coordinates are
    // compared.
    const auto p = sk::sketch_point_pos(session().data, static_cast<sk::SkId>(k + 1));
    const auto q = sk::sketch_point_pos(sk::SketchData{before, {}, {}}, static_cast<sk::SkId>(k + 1));
    ASSERT_EQ(p.has_value(), q.has_value());
    if (p) {
      EXPECT_NEAR(p->x, q->x, 1e-9);
      EXPECT_NEAR(p->y, q->y, 1e-9);
    }
  }
  // A free point follows; the solve state and the history stay.
  sk::SkId free_point = 0;
  // The new point has no constraints, so it is free to follow the drag. Adding it goes through the
  // edit cycle and is the only history entry expected here.
  edit(session(), [&](SketchSession& s) { free_point = *sk::sketch_add_point(s.data, {5, 5}); });
  const std::size_t undo = session().undo.size();
  const std::pair<sk::SkId, sk::Vec2> moves[] = {{free_point, {8, 9}}};
  // Captured after the point was added, because dragging runs often and must leave this state
  // alone; the full solve belongs to the edit that ends the drag.
  const tools::sketch::SketchSolveState after_add = session().solve;
  tools::sketch::session_drag_solve(session(), moves);
  const auto moved = sk::sketch_point_pos(session().data, free_point);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x, 8.0, 1e-9);
  EXPECT_NEAR(moved->y, 9.0, 1e-9);
  EXPECT_EQ(session().solve, after_add);
  EXPECT_EQ(session().undo.size(), undo);
  EXPECT_NE(after_add, solve); // two more degrees of freedom
}

TEST_F(SketchSessionTest, TheFontIsLoadedOnlyForTexts) {
  open();
  // An edit without any text still goes through the resolve, which must not load the font for
  // nothing.
  set_dim(session(), 0, "50");
  EXPECT_TRUE(std::holds_alternative<tools::sketch::FontNotLoaded>(session().text_font));
  EXPECT_TRUE(session().text_outlines.empty());
  // The text is at (1, 1), 5 high and unrotated. The same resolve that follows any edit now loads
  // the font and builds one outline entry per text.
  edit(session(), [](SketchSession& s) { s.data.texts.push_back(sk::SkText{{1, 1}, 5, 0, "A", "Arial"}); });
  EXPECT_FALSE(std::holds_alternative<tools::sketch::FontNotLoaded>(session().text_font));
  ASSERT_EQ(session().text_outlines.size(), 1u);
  // The test machines have DejaVu Sans, the fallback of every font name.
  ASSERT_TRUE(std::holds_alternative<tools::sketch::FontBytes>(session().text_font));
  EXPECT_FALSE(session().text_outlines[0].empty());
}

TEST_F(SketchSessionTest, OptionValuesTakeTheDocumentUnitAndTheParameters) {
  // Set before opening, because the session takes over the document's unit when it opens.
  ASSERT_TRUE(doc::doc_set_units(document(), doc::Unit::cm));
  settle();
  open();
  EXPECT_EQ(session().doc_unit, doc::Unit::cm);
  struct Case {
    const char* text;
    doc::Unit unit;
    double want;
  };
  // A bare number takes the document's unit for a length, so 2 becomes 2 cm or 20 mm, while a
  // written unit wins. With d1 = 40 and d2 = 20, d1 / 2 gives 20 and d2 + 1 mm gives 21. For an
  // angle a bare 30 stays 30 degrees.
  const Case cases[] = {
      {" 2 ", doc::Unit::mm, 20.0}, {"2 mm", doc::Unit::mm, 2.0},       {"d1 / 2", doc::Unit::mm, 20.0},
      {"30", doc::Unit::deg, 30.0}, {"d2 + 1 mm", doc::Unit::mm, 21.0},
  };
  for (const Case& c : cases) {
    const auto v = tools::sketch::session_eval_value(session(), c.text, c.unit);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_NEAR(*v, c.want, 1e-9) << c.text;
  }
  const auto bad = tools::sketch::session_eval_value(session(), "nic", doc::Unit::mm);
  ASSERT_FALSE(bad);
  // The message quotes the text as entered, so the user can tell which field it came from.
  EXPECT_TRUE(bad.error().starts_with("Výraz 'nic': ")) << bad.error();
}

TEST_F(SketchSessionTest, ARectangularPatternIsOneEditAndAnUnsolvableOneIsKeptUntilUndone) {
  open();
  sk::SkId point = 0;
  edit(session(), [&](SketchSession& s) { point = *sk::sketch_add_point(s.data, {50, 0}); });
  const std::size_t entities = session().data.entities.size();
  const std::size_t undo = session().undo.size();
  const sk::SkId picks[] = {point};
  // 3 by 2 makes 6 places and the picked point fills the first, so 5 new points appear. All of
  // them enter the history as one entry.
  tools::sketch::session_pattern_rectangular(session(), picks, 3, 2, 10, 5);
  EXPECT_EQ(session().data.entities.size(), entities + 5);
  EXPECT_EQ(session().undo.size(), undo + 1);
  EXPECT_FALSE(session().message);

  // A pattern whose solve fails stays, with the failed solve shown; one undo takes it back.
  set_dim(session(), 0, "nic");
  ASSERT_TRUE(session().solve.failed);
  const std::string problem = *session().solve.problem;
  const tools::sketch::SketchSnapshot before = tools::sketch::session_snapshot(session());
  const std::size_t undo_before = session().undo.size();
  // 2 by 1 adds a single copy. The failed solve does not roll it back, and the problem shown is
  // still the one from the dimension.
  tools::sketch::session_pattern_rectangular(session(), picks, 2, 1, 10, 5);
  EXPECT_EQ(session().data.entities.size(), before.entities.size() + 1);
  EXPECT_TRUE(session().solve.failed);
  EXPECT_EQ(session().solve.problem, problem);
  EXPECT_EQ(session().undo.size(), undo_before + 1);
  ASSERT_TRUE(tools::sketch::sketch_undo(session()));
  // Compares the whole content, not just the entity count, so nothing of the pattern may remain.
  EXPECT_EQ(tools::sketch::session_snapshot(session()), before);
}

// Closing --------------------------------------------------------------------------------------

TEST_F(SketchSessionTest, ClosingWithoutChangesOrWithEveryEditUndoneLeavesTheDocumentAlone) {
  const std::size_t depth = document().undo.size();
  // Fingerprints are compared besides the undo depth, so a rewrite of the step that bypassed the
  // history would be noticed too.
  const auto fingerprints = document().step_fingerprints;
  // The first pass closes at once, the second after two edits that are both undone. In the second
  // the session has redo entries, so the decision to write has to rest on the content and not on
  // whether anything was ever edited.
  for (int undone = 0; undone < 2; ++undone) {
    open();
    if (undone) {
      set_dim(session(), 0, "70");
      set_dim(session(), 1, "30");
      ASSERT_TRUE(tools::sketch::sketch_undo(session()));
      ASSERT_TRUE(tools::sketch::sketch_undo(session()));
    }
    tools::sketch::close_sketch_session(*app);
    settle();
    EXPECT_FALSE(app->sketch_session);
    EXPECT_EQ(document().undo.size(), depth) << undone;
    EXPECT_EQ(document().step_fingerprints, fingerprints) << undone;
  }
}

TEST_F(SketchSessionTest, OneEditIsOneDocumentEditAndUnusedDimensionsGo) {
  // A stored dimension no constraint uses.
  const doc::StepId extra = add(rect_step(rect.data, {{"d1", doc::Unit::mm, doc::ExprText{"40"}},
                                                      {"d2", doc::Unit::mm, doc::ExprText{"20"}},
                                                      {"w", doc::Unit::mm, doc::ExprText{"3"}}}));
  // open() and the other helpers go by this member, so from here on they work on the sketch with
  // the spare dimension.
  step = extra;
  const std::size_t depth = document().undo.size();
  open();
  tools::sketch::close_sketch_session(*app);
  EXPECT_EQ(document().undo.size(), depth); // unchanged, though the stored payload has w

  open();
  set_dim(session(), 0, "60");
  tools::sketch::close_sketch_session(*app);
  settle();
  EXPECT_EQ(document().undo.size(), depth + 1);
  const auto& written = std::get<doc::Sketch>(doc::recipe_step_by_id(document(), extra)->kind);
  // The write-back keeps only dimensions that a constraint uses, so w is gone. Dropping it is not
  // a reason to write by itself, as the unedited close above shows.
  ASSERT_EQ(written.dims.size(), 2u);
  EXPECT_EQ(written.dims[0], (doc::SketchDim{"d1", doc::Unit::mm, doc::ExprText{"60"}}));
  EXPECT_EQ(written.dims[1].name, "d2");
  EXPECT_NEAR(evaluated_extent(document(), extra)[0], 60.0, 1e-9);
}

TEST_F(SketchSessionTest, ANewStepSessionAmendsTheCreation) {
  const std::size_t depth = document().undo.size();
  const doc::StepId created = add(rect_step(rect.data));
  ASSERT_EQ(document().undo.size(), depth + 1);
  step = created;
  open();
  // Marks the session as belonging to a step that has just been created. On close the content is
  // then merged into the creation instead of becoming a second entry.
  session().new_step = true;
  set_dim(session(), 1, "35");
  tools::sketch::close_sketch_session(*app);
  settle();
  EXPECT_EQ(document().undo.size(), depth + 1);
  EXPECT_NEAR(evaluated_extent(document(), created)[1], 35.0, 1e-9);
  // One undo removes the step entirely; had the write-back been an edit of its own, the step would
  // still exist with its original height.
  ASSERT_TRUE(doc::doc_undo(document()));
  EXPECT_EQ(doc::recipe_step_by_id(document(), created), nullptr);
}

TEST_F(SketchSessionTest, AStepHiddenBeforeStaysHidden) {
  // Opening hides the step in both cases, so the session has to remember the earlier state in
  // was_hidden and restore that, not simply show the step.
  for (bool hidden : {false, true}) {
    if (hidden)
      app->hidden_overlays.insert(step);
    else
      app->hidden_overlays.erase(step);
    open();
    EXPECT_EQ(session().was_hidden, hidden);
    // The stored width goes from 40 to 42 and then to 41, so each close really writes the step
    // back and the visibility has to survive the replacement.
    set_dim(session(), 0, hidden ? "41" : "42");
    tools::sketch::close_sketch_session(*app);
    EXPECT_EQ(app->hidden_overlays.contains(step), hidden);
  }
}

TEST_F(SketchSessionTest, FreeDimensionNamesSkipParametersAndSketchDimensions) {
  doc::Document& d = document();
  // The names are taken in different places, d1 and d3 by user parameters and d2 by a sketch. The
  // three together leave d4 as the first free name.
  ASSERT_TRUE(doc::doc_commit(d, [](doc::Recipe& r) -> std::expected<void, std::string> {
    r.params.push_back(doc::UserParam{"d1", doc::Unit::mm, doc::ExprText{"1"}, ""});
    r.params.push_back(doc::UserParam{"d3", doc::Unit::mm, doc::ExprText{"3"}, ""});
    // std::get throws for a step of another kind; here the recipe holds sketches only.
    for (doc::Step& s : r.steps)
      std::get<doc::Sketch>(s.kind).dims = {{"d2", doc::Unit::mm, doc::ExprText{"2"}}};
    return {};
  }));
  const std::vector<std::string> names = tools::sketch::free_dim_names_make(*app, 3);
  EXPECT_EQ(names, (std::vector<std::string>{"d4", "d5", "d6"}));
}

TEST_F(SketchSessionTest, BaseParametersHoldUserParametersAndOtherSketchesOnly) {
  doc::Sketch other = rect_step(rect.data, {{"h", doc::Unit::mm, doc::ExprText{"7"}}});
  // The second sketch supplies h, the only name that may appear in the result. The d1 and d2 of
  // the fixture's own step have to be left out, since the session supplies its own current values
  // for them.
  const doc::StepId second = add(std::move(other));
  const std::vector<doc::ParamInput> base =
      tools::sketch::sketch_base_params(doc::doc_committed_recipe(document()), step);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].name, "h");
  // The source records the step that owns the dimension, so a parameter can be traced to its
  // sketch.
  EXPECT_EQ(base[0].source, (doc::ParamSource{doc::ParamSourceDimension{second}}));
}

TEST_F(SketchSessionTest, APutBackNeverDropsASession) {
  open();
  set_dim(session(), 0, "55");
  // Moving out of the optional leaves it engaged with a moved-from session, so it has to be reset
  // for the app to count as having no open sketch.
  SketchSession taken = std::move(*app->sketch_session);
  app->sketch_session.reset();
  tools::sketch::sketch_session_put_back(*app, std::move(taken));
  ASSERT_TRUE(app->sketch_session);
  // The history came back together with the session, so the edit to 55 can still be undone.
  EXPECT_EQ(session().undo.size(), 1u);
#ifdef NDEBUG
  // A session opened while one was out is written back before the taken one returns.
  const doc::StepId other = add(rect_step(rect.data));
  SketchSession out = std::move(*app->sketch_session);
  app->sketch_session.reset();
  ASSERT_TRUE(tools::sketch::open_sketch_session(*app, other));
  // Without a change this session would close without writing, and the document edit counted below
  // would not occur.
  set_dim(session(), 0, "66");
  const std::size_t depth = document().undo.size();
  // The slot is occupied by the other sketch. That one is written back, adding one document edit,
  // and only then does the taken session return to its place.
  tools::sketch::sketch_session_put_back(*app, std::move(out));
  EXPECT_EQ(session().step, step);
  EXPECT_EQ(document().undo.size(), depth + 1);
#endif
}

// Commands ---------------------------------------------------------------------------------------

TEST_F(SketchSessionTest, UndoAndRedoGoToTheSketchWhileItIsOpen) {
  open();
  const std::size_t depth = document().undo.size();
  // The session history is empty while the document has the creation of the step to undo. An
  // unchanged depth shows that the command stops at the sketch and does not fall through.
  run_command(*app, "undo");
  EXPECT_EQ(session().message, "Není co vrátit");
  EXPECT_FALSE(session().message_is_error);
  EXPECT_EQ(document().undo.size(), depth);
  EXPECT_TRUE(app->sketch_session);

  set_dim(session(), 0, "60");
  run_command(*app, "undo");
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 40.0, 1e-9);
  // A new edit after the undo empties redo, so the command that follows has nothing to repeat and
  // leaves only a message.
  set_dim(session(), 1, "25");
  run_command(*app, "redo");
  EXPECT_EQ(session().message, "Není co opakovat");
  EXPECT_EQ(document().undo.size(), depth);
}

TEST_F(SketchSessionTest, PaletteCommandsChooseTheToolAndOthersCloseTheSketch) {
  open();
  run_command(*app, "sk_line");
  EXPECT_EQ(session().tool.kind, SketchToolKind::Line);
  // Choosing a tool replaces the previous one, so of the tool commands just the current one counts
  // as active. Construction is a separate mode and does not depend on the tool.
  run_command(*app, "sk_rect3");
  EXPECT_EQ(session().tool.kind, SketchToolKind::Rect3);
  EXPECT_TRUE(command_is_active(*app, "sk_rect3"));
  EXPECT_FALSE(command_is_active(*app, "sk_rect2"));
  EXPECT_FALSE(command_is_active(*app, "sk_construction"));
  run_command(*app, "sk_construction"); // nothing selected: the mode flips
  EXPECT_TRUE(session().display.construction);
  EXPECT_TRUE(command_is_active(*app, "sk_construction"));
  EXPECT_TRUE(app->sketch_session);

  run_command(*app, "sketch_finish");
  EXPECT_FALSE(app->sketch_session);
  EXPECT_FALSE(command_is_active(*app, "sk_rect3"));

  // Another command writes the sketch back, then runs.
  open();
  set_dim(session(), 0, "61");
  // Depth is read with the edit to 61 pending, so the one extra entry is its write-back; opening
  // the preferences adds none.
  const std::size_t depth = document().undo.size();
  app->show_preferences = false;
  run_command(*app, "settings");
  EXPECT_FALSE(app->sketch_session);
  EXPECT_TRUE(app->show_preferences);
  EXPECT_EQ(document().undo.size(), depth + 1);

  app->status.reset();
  // Without an open sketch a tool command has nothing to act on. It leaves a warning that asks for
  // a sketch to be opened and starts no session.
  run_command(*app, "sk_line");
  EXPECT_EQ(app->status, (StatusLine{"Nástroj náčrtu: nejdřív otevřete náčrt", true}));
}

TEST_F(SketchSessionTest, QueuedActionsOtherThanVisibilityCloseTheSketch) {
  start();
  open();
  set_dim(session(), 0, "62");
  // Showing or hiding a step does not alter the recipe, so the open sketch may stay, with its
  // pending edit.
  frame_with(ToggleStepShown{step});
  ASSERT_TRUE(app->sketch_session);
  frame_with(RunCommand{"sk_circle"});
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(session().tool.kind, SketchToolKind::Circle);
  const std::size_t depth = document().undo.size();
  // A rename edits the document, so the sketch is written back before it runs. The index stays
  // valid because the write-back replaces the step in place.
  frame_with(RenameStep{"Obrys", step_index(step)});
  EXPECT_FALSE(app->sketch_session);
  settle();
  EXPECT_EQ(document().undo.size(), depth + 2); // the write-back, then the rename
  EXPECT_EQ(doc::recipe_step_by_id(document(), step)->name, "Obrys");
}

TEST_F(SketchSessionTest, TheEditHandlerKeepsTheOpenStepAndSwitchesToAnother) {
  const doc::StepId other = add(rect_step(rect.data));
  open();
  set_dim(session(), 0, "63");
  // Asking to edit the step already open counts as handled, but must not open it again: a fresh
  // session would have an empty history and lose the edit to 63.
  EXPECT_TRUE(tools::sketch::sketch_edit_handler(*app, *doc::recipe_step_by_id(document(), step)));
  EXPECT_EQ(session().undo.size(), 1u); // the same session
  const std::size_t depth = document().undo.size();
  // Another step goes through the normal opening, which writes the first sketch back and starts
  // with an empty history.
  EXPECT_TRUE(tools::sketch::sketch_edit_handler(*app, *doc::recipe_step_by_id(document(), other)));
  EXPECT_EQ(session().step, other);
  EXPECT_TRUE(session().undo.empty());
  EXPECT_EQ(document().undo.size(), depth + 1);
}

// Tool state -------------------------------------------------------------------------------------

TEST_F(SketchSessionTest, ChoosingAToolResetsItsInputAndHandsTheSelectionOver) {
  open();
  const SketchItemRef line{0, rect.ids.lines[0], 0};
  // Refers to a dimension and not to an entity, so it cannot become a pick of a tool that works on
  // entities.
  const SketchItemRef dimension{1, 0, 5};
  // Expected outcome for one tool: whether the selection remains, and which entities it hands to
  // the tool as picks.
  struct Case {
    SketchToolKind kind;
    bool keeps_selection;
    std::vector<sk::SkId> picks;
  };
  const Case cases[] = {
      {SketchToolKind::Select, true, {}},
      {SketchToolKind::Line, false, {}},
      {SketchToolKind::Offset, false, {rect.ids.lines[0]}},
      {SketchToolKind::Mirror, false, {rect.ids.lines[0]}},
      {SketchToolKind::ConstraintParallel, false, {rect.ids.lines[0]}},
  };
  for (const Case& c : cases) {
    SketchSession& s = session();
    // The line is listed twice around a dimension. Tools that start from picks must end up with
    // the line once, so duplicates and dimensions have to be filtered out.
    s.selection = {line, dimension, line};
    s.tool.points.push_back(
        tools::sketch::SketchSnap{tools::sketch::SnapKind::free, 0, {1, 2}, tools::sketch::AxisHint::none});
    s.tool.chain_active = true;
    s.tool.dyn_text = {"5", "6"};
    // An option the user typed, not input in progress, so it is expected to survive the change of
    // tool.
    s.tool.offset_distance = "3 mm";
    s.message = "Pole: x";
    s.failed_marks = {1};
    tools::sketch::sketch_select_tool(s, c.kind);
    EXPECT_EQ(s.tool.kind, c.kind);
    EXPECT_EQ(s.selection.empty(), !c.keeps_selection) << static_cast<int>(c.kind);
    EXPECT_EQ(s.tool.picks, c.picks) << static_cast<int>(c.kind);
    EXPECT_TRUE(s.tool.points.empty());
    EXPECT_FALSE(s.tool.chain_active);
    // Both typed values are cleared, or numbers meant for the previous tool would apply to the
    // next shape.
    EXPECT_EQ(s.tool.dyn_text, (std::array<std::string, 2>{}));
    EXPECT_EQ(s.tool.offset_distance, "3 mm");
    EXPECT_FALSE(s.message);
    EXPECT_TRUE(s.failed_marks.empty());
  }
}

TEST(SketchToolState, DynamicFieldsByToolAndStage) {
  using tools::sketch::SketchDynField;
  // One stage of a drawing: the tool, the points already placed, whether a chain is running, and
  // the input fields expected there.
  struct Case {
    SketchToolKind kind;
    std::size_t points;
    bool chain;
    std::vector<SketchDynField> want;
  };
  // The number after the label is the slot of the typed text. The width of a three-point rectangle
  // uses slot 1, as slot 0 was taken by its length one stage earlier.
  const SketchDynField length{"Délka", 0, 0}, angle{"Úhel", 1, 5}, width{"Šířka", 0, 0},
      height{"Výška", 1, 0}, diameter{"Průměr", 0, 0};
  const Case cases[] = {
      {SketchToolKind::Line, 0, false, {}},
      {SketchToolKind::Line, 1, false, {length, angle}},
      {SketchToolKind::Line, 0, true, {length, angle}}, // every chained segment
      {SketchToolKind::Rect2, 1, false, {width, height}},
      {SketchToolKind::RectCenter, 1, false, {width, height}},
      {SketchToolKind::Rect3, 1, false, {length}},
      {SketchToolKind::Rect3, 2, false, {SketchDynField{"Šířka", 1, 0}}},
      {SketchToolKind::Circle, 1, false, {diameter}},
      {SketchToolKind::Circle2, 1, false, {diameter}},
      {SketchToolKind::Polygon, 1, false, {diameter}},
      {SketchToolKind::Polygon, 2, false, {}},
      {SketchToolKind::Arc3, 1, false, {}},
      {SketchToolKind::Select, 1, false, {}},
  };
  for (const Case& c : cases) {
    tools::sketch::SketchToolState state;
    state.kind = c.kind;
    // Only the number of points matters for the fields, so default points are enough.
    state.points.resize(c.points);
    state.chain_active = c.chain;
    EXPECT_EQ(tools::sketch::sketch_dynamic_fields(state), c.want)
        << static_cast<int>(c.kind) << " " << c.points;
  }
}

// Every field set here differs from its cleared value. The expected state is a copy with just the
// input in progress cleared, and comparing whole states also catches a reset that wipes an option
// or the text.
TEST(SketchToolState, ResetKeepsKindOptionsAndText) {
  tools::sketch::SketchToolState state;
  state.kind = SketchToolKind::PatternCirc;
  state.offset_distance = "2 mm ";
  state.pattern_angle = "180 deg";
  state.circ_count = 4;
  state.text = tools::sketch::sketch_text_state_default();
  state.picks = {3, 4};
  state.second_stage = true;
  state.drag = tools::sketch::drag::BoxSelect{{1.0f, 2.0f}};
  state.dyn_tool = 12;
  state.dyn_focus = 1;
  state.dyn_focus_request = true;
  state.chain_start_set = true;
  tools::sketch::SketchToolState want = state;
  // From here down are the fields that belong to a half-finished operation; whatever is not listed
  // has to come through unchanged.
  want.picks.clear();
  want.second_stage = false;
  want.drag.reset();
  want.dyn_tool = 255;
  want.dyn_focus = 0;
  want.dyn_focus_request = false;
  want.chain_start_set = false;
  tools::sketch::sketch_tool_state_reset(state);
  EXPECT_EQ(state, want);
}

TEST(SketchToolState, PaletteRowsMapToToolKinds) {
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_line"), SketchToolKind::Line);
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_c_coincident"), SketchToolKind::ConstraintCoincident);
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_c_symmetric"), SketchToolKind::ConstraintSymmetric);
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_dimension"), SketchToolKind::Dimension);
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_patcirc"), SketchToolKind::PatternCirc);
  // A prefix of a real id must not match, so the lookup has to compare whole ids.
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_lin"), std::nullopt);
  // Belongs to the palette but switches a mode, so it has no tool kind.
  EXPECT_EQ(tools::sketch::sketch_tool_kind_of("sk_construction"), std::nullopt);
  // Every kind but Select has exactly one row.
  for (int k = 0; k <= 35; ++k) {
    // The loop covers the values 0 to 35; a kind added beyond them needs a higher limit here to be
    // checked.
    const auto kind = static_cast<SketchToolKind>(k);
    const std::string_view id = tools::sketch::sketch_tool_command_id(kind);
    if (kind == SketchToolKind::Select) {
      EXPECT_TRUE(id.empty());
      continue;
    }
    ASSERT_FALSE(id.empty()) << k;
    // The way back from id to kind also proves the ids distinct: if two kinds shared one, the
    // lookup would return the wrong kind for one of them.
    EXPECT_EQ(tools::sketch::sketch_tool_kind_of(id), kind) << id;
  }
  // The number of items a constraint needs before it can be applied; tools that are not
  // constraints report 0.
  EXPECT_EQ(tools::sketch::constraint_tool_picks(SketchToolKind::ConstraintFix), 1u);
  EXPECT_EQ(tools::sketch::constraint_tool_picks(SketchToolKind::ConstraintHorVer), 1u);
  EXPECT_EQ(tools::sketch::constraint_tool_picks(SketchToolKind::ConstraintSymmetric), 3u);
  EXPECT_EQ(tools::sketch::constraint_tool_picks(SketchToolKind::ConstraintTangent), 2u);
  EXPECT_EQ(tools::sketch::constraint_tool_picks(SketchToolKind::Line), 0u);
}

TEST(SketchTextState, DefaultsAndTheStateOfAnExistingText) {
  const tools::sketch::SketchTextState fresh = tools::sketch::sketch_text_state_default();
  EXPECT_FALSE(fresh.editing);
  EXPECT_FALSE(fresh.at);
  EXPECT_EQ(fresh.height, "5 mm");
  EXPECT_EQ(fresh.angle, "0 deg");
  EXPECT_EQ(fresh.font, "Arial");
  EXPECT_TRUE(fresh.focus_body);

  struct Case {
    double height, angle;
    const char* want_height;
    const char* want_angle;
  };
  // The numbers become editable text that must read back to the same value. So 0.1 stays short,
  // the long angle keeps all its digits, and negative zero loses its sign.
  const Case cases[] = {
      {2.5, 0.0, "2.5 mm", "0 deg"},
      {0.1, -0.0, "0.1 mm", "0 deg"},
      {10.0, 33.333333333333336, "10 mm", "33.333333333333336 deg"},
  };
  for (const Case& c : cases) {
    const sk::SkText text{{3, 4}, c.height, c.angle, " a ", "DejaVu Sans"};
    // The index of the text goes into editing, which tells a change of an existing text from a new
    // one, where editing is empty.
    const tools::sketch::SketchTextState s = tools::sketch::sketch_text_state_from_entity(2, text);
    EXPECT_EQ(s.editing, 2u);
    EXPECT_EQ(s.at, (sk::Vec2{3, 4}));
    // The spaces around the body belong to the text and must not be trimmed.
    EXPECT_EQ(s.body, " a ");
    EXPECT_EQ(s.height, c.want_height);
    EXPECT_EQ(s.angle, c.want_angle);
    EXPECT_EQ(s.font, "DejaVu Sans");
    EXPECT_TRUE(s.focus_body);
  }
}

// A user's session ------------------------------------------------------------------------------------

TEST_F(SketchSessionTest, AUsersSessionIsOneDocumentEditAndSurvivesSaving) {
  // The app has to be past its startup before frames handle queued actions and key presses in the
  // normal way.
  start();
  const std::size_t depth = document().undo.size();
  frame_with(EditStep{step_index(step)}); // the timeline's double click
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(session().step, step);

  set_dim(session(), 0, "60");
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 60.0, 1e-9);
  // The same shortcut is used twice in this test. Here the sketch is open, so it takes back the
  // session's edit; the session stays and the document depth does not change.
  driver.press(Key::Z, kCommand);
  driver.frame(*app);
  ASSERT_TRUE(app->sketch_session);
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 40.0, 1e-9);
  EXPECT_EQ(session().dims[0].expr, "40");
  EXPECT_EQ(document().undo.size(), depth);

  frame_with(RunCommand{"redo"});
  EXPECT_NEAR(line_length(session().data, rect.ids.lines[0]), 60.0, 1e-9);
  frame_with(RunCommand{"sketch_finish"});
  EXPECT_FALSE(app->sketch_session);
  settle();
  // The edit, its undo and its redo all happened within the session, so the document sees a single
  // change from 40 to 60.
  EXPECT_EQ(document().undo.size(), depth + 1);
  EXPECT_NEAR(evaluated_extent(document(), step)[0], 60.0, 1e-9);
  EXPECT_NEAR(evaluated_extent(document(), step)[1], 20.0, 1e-9);

  // Now no sketch is open and the shortcut reaches the document, where it takes back the whole
  // write-back at once.
  driver.press(Key::Z, kCommand);
  driver.frame(*app);
  settle();
  EXPECT_EQ(document().undo.size(), depth);
  EXPECT_NEAR(evaluated_extent(document(), step)[0], 40.0, 1e-9);

  // Saved and opened again: the same data and dimensions, the same 40 × 20.
  const doc::Sketch stored = std::get<doc::Sketch>(doc::recipe_step_by_id(document(), step)->kind);
  // The clock value in the name keeps runs that share the temporary directory from using the same
  // file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kovra_sketch_session_test_" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".kovra");
  ASSERT_TRUE(save_document_file(document(), path));
  auto reopened = open_document_file(path, eval::make_step_evaluator(0.05));
  // Removed before the result is checked, because a failing ASSERT would leave the test and the
  // file would stay behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(reopened) << reopened.error();
  // Found by the id it had before saving, so step ids have to survive the file.
  const doc::Step* again = doc::recipe_step_by_id(**reopened, step);
  ASSERT_NE(again, nullptr);
  const auto& payload = std::get<doc::Sketch>(again->kind);
  EXPECT_EQ(payload.dims, stored.dims);
  ASSERT_EQ(payload.dims.size(), 2u);
  EXPECT_EQ(payload.dims[0].name, "d1");
  // Compares the parsed sketches, so differences in how the JSON is written do not matter.
  EXPECT_EQ(sk::sketch_data_from_json(payload.data.value()), sk::sketch_data_from_json(stored.data.value()));
  // Measured on the reopened document's own evaluation, which shows that the stored dimensions and
  // data still work together after loading.
  const auto extent = evaluated_extent(**reopened, step);
  EXPECT_NEAR(extent[0], 40.0, 1e-9);
  EXPECT_NEAR(extent[1], 20.0, 1e-9);
}

} // namespace
} // namespace kovra::app
