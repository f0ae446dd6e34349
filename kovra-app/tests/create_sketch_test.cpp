// Creating a sketch on a real document through the fake frame driver: the sketch, box and
// cylinder commands with a selected plane or with the create-sketch tool and its slot, faces of
// real bodies as planes, the demo document's refusal, and the box and cylinder sessions that end
// as soon as their rectangle or circle is drawn, with the camera they return to.

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette/frame.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/view/apply_picks.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace sk = kovra::sketch;
using platform::FakeFrameDriver;
using platform::Key;
using platform::Modifiers;
using tools::model::PrimitiveTool;
using tools::sketch::PrimitiveRequest;
using tools::sketch::SketchSession;
using tools::sketch::SketchToolKind;

using test::kCommand;
// Drives the whole app frame by frame and checks how a plane becomes an open sketch. A command
// either finds a plane in the selection or starts a tool that waits for one; both paths end in
// pending_sketch_plane, and the following frame turns that into app->sketch_session. A box or
// cylinder session is watched for its shape after that, and the frame that finds it closes the
// session and starts a PrimitiveTool with the sizes filled in. The tests therefore depend on exact
// frame counts, and on the recompute being settled before the document is read.
constexpr std::string_view kNotAPlane = "Náčrt: vyberte rovinnou plochu nebo konstrukční rovinu";
constexpr std::string_view kOnlyReal = "Náčrt: jen ve skutečném dokumentu";
constexpr std::string_view kNoPlane = "Náčrt: rovinu náčrtu nejde určit (plocha není rovinná nebo chybí)";

using test::origin;
// Only the fourth field matters here: it carries the id of the construction step, whatever kind of
// construction that step makes.
SelectionItem construction(doc::StepId id) {
  return SelectionItem{kSelectionConstruction, 0, 0, id, 0};
}
// Spelled out as a PlaneRef because EXPECT_EQ compares it with plane references that may also hold
// a face or a construction plane.
doc::PlaneRef origin_plane(doc::OriginPlane p) {
  return doc::PlaneRef{p};
}

// The status line with its flag set, which is the form every refusal in these tests is compared
// with.
StatusLine warning(std::string_view text) {
  return StatusLine{std::string(text), true};
}

// A text the command panel drew in the last frame.
std::optional<test::DrawnText> panel_text(std::string_view text) {
  // ImGui knows a window only after its first Begin, so a panel that was never drawn gives nullopt
  // here.
  const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel");
  if (!panel)
    return std::nullopt;
  // Matching the draw list as well as the text keeps an equal label in another window from
  // counting. The text must match whole, and the first match wins.
  for (test::DrawnText& t : test::drawn_texts()) {
    if (t.list == panel->DrawList && t.text == text)
      return std::move(t);
  }
  return std::nullopt;
}

// The edit cycle around one change of the open sketch's content.
template <class Change> void edit(SketchSession& s, Change change) {
  // The snapshot has to be taken before the change, because session_history receives it as the
  // state to go back to. Resolving comes between the two, so the history step sees solved content.
  tools::sketch::SketchSnapshot snapshot = tools::sketch::session_snapshot(s);
  change(s.data);
  tools::sketch::session_resolve(s);
  tools::sketch::session_history(s, std::move(snapshot));
}

// Counts line entities only; the points that a line brings along are entities too and must not
// raise the number.
std::size_t line_count(const sk::SketchData& data) {
  std::size_t n = 0;
  for (const sk::SkEntity& e : data.entities)
    n += std::holds_alternative<sk::geom::Line>(e.geom) ? 1 : 0;
  return n;
}

// Shared setup on a real document. The helpers that use ASSERT leave only themselves when they
// fail, so the calling test runs on and may report follow-up failures.
class CreateSketch : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
  }

  // Dereferences without a check, so it needs a real document; the demo test builds its own app
  // instead of using this fixture.
  doc::Document& document() { return *app->real_document(); }
  void settle() { test::wait_and_refresh(*app); }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  // The command as the tool bar runs it: queued, and run after the panels of the frame.
  void command(std::string_view id) {
    // Settling first means the command does not meet a recompute left over from an earlier step.
    // The single frame afterwards only runs the command: with a plane selected it leaves
    // pending_sketch_plane set, and the session needs one more frame.
    settle();
    app->panel_actions.push_back(app::RunCommand{std::string(id)});
    frames();
  }
  // Returns once the recompute is done, so a caller can look up faces of the new body straight
  // away.
  doc::StepId add(std::string name, doc::StepKind kind) {
    return test::add_step_and_wait(*app, std::move(name), std::move(kind));
  }
  // A pick in the view, as the view hands it to the running tool, then the frame that sees it.
  void pick(const SelectionItem& item) {
    ASSERT_TRUE(app->tool_session);
    pick_items(*app, {item}, false);
    frames();
  }
  // Needs the panel to have been drawn with this text in the last frame, which is why callers run
  // two frames after starting a tool.
  void click_text(std::string_view text) {
    const auto drawn = panel_text(text);
    ASSERT_TRUE(drawn) << text << " in:\n" << test::all_drawn_text();
    // The release frame ends what the click asks for; one more frame follows it.
    test::click_at(driver, *app, drawn->rect.centre(), 2);
  }
  // Null when the recipe has no such step, which the undo test uses to see that the sketch is
  // gone.
  const doc::Step* step(doc::StepId id) { return doc::recipe_step_by_id(document(), id); }
  // Unchecked as well: assert app->sketch_session first, and do not keep the reference across a
  // frame that may close the session.
  SketchSession& session() { return *app->sketch_session; }

  // The top face of a 40 × 20 × 10 block extruded from XY.
  SelectionItem block_top() {
    // Adds two steps to the recipe, so tests that compare steps or undo entries must take their
    // baseline afterwards. Callers check that the result is a face before they use it.
    const doc::StepId sketch = add("Náčrt1", test::rect_sketch(40, 20));
    const doc::StepId block = add("Vysunutí1", test::extrude_of(sketch, "10"));
    return doc_face_by_normal(*app, block, 0, {0, 0, 1}, true, 10);
  }

  // Declared before app and so destroyed after it, since the app is built on this driver.
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  // The primitive tool the drawn shape started, or null.
  const PrimitiveTool* handed_over() const {
    // The cast also gives null while a different tool runs, such as the one asking for a plane.
    // The pointer belongs to the tool session and ends with it.
    return app->tool_session ? dynamic_cast<const PrimitiveTool*>(app->tool_session->tool.get()) : nullptr;
  }
  // Sizes come first, then the position. A box gives six texts, three sizes and three coordinates;
  // a cylinder gives five, its diameter and height before the coordinates.
  static std::vector<std::string> texts(const PrimitiveTool& tool) {
    std::vector<std::string> out;
    for (const ui::ValueField& f : tool.sizes)
      out.push_back(f.text);
    for (const ui::ValueField& f : tool.position)
      out.push_back(f.text);
    return out;
  }
};

TEST_F(CreateSketch, ASelectedPlaneOpensTheSketchInTheNextFrameWithoutATool) {
  // Origin items are numbered: 0 is the point, 1 the X axis, and 4, 5 and 6 the XY, XZ and YZ
  // planes.
  app->selection = {origin(5)};
  command("sketch");
  // After the command's own frame only the plane is pending. Opening the session already here
  // would mean the command no longer defers to the next frame.
  EXPECT_FALSE(app->tool_session);
  EXPECT_FALSE(app->sketch_session);
  EXPECT_EQ(app->pending_sketch_plane, origin_plane(doc::OriginPlane::xz));

  frames();
  ASSERT_TRUE(app->sketch_session);
  EXPECT_FALSE(app->tool_session);
  EXPECT_FALSE(app->pending_sketch_plane);
  EXPECT_EQ(session().plane_ref, origin_plane(doc::OriginPlane::xz));
  EXPECT_EQ(session().primitive, PrimitiveRequest::none);
  EXPECT_TRUE(session().new_step);
  ASSERT_NE(step(session().step), nullptr);
  EXPECT_EQ(step(session().step)->name, "Náčrt1");
  // The plane is kept twice, in the session and in the recipe step, and the two must agree.
  EXPECT_EQ(std::get<doc::Sketch>(step(session().step)->kind).plane, origin_plane(doc::OriginPlane::xz));
  EXPECT_FALSE(app->status);
}

TEST_F(CreateSketch, TheToolAsksForThePlaneAndOkMakesTheChosenOriginPlane) {
  struct Case {
    const char* what;
    // Counts the labels from the left as the panel shows them, XY, XZ, YZ, so YZ is 2 although it
    // comes second in the cases.
    int chosen; // the label clicked in the panel's row before OK; -1: none
    doc::OriginPlane want;
  };
  const Case cases[] = {{"nothing chosen", -1, doc::OriginPlane::xy},
                        {"YZ", 2, doc::OriginPlane::yz},
                        {"XZ", 1, doc::OriginPlane::xz}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    command("sketch");
    ASSERT_TRUE(app->tool_session);
    EXPECT_TRUE(app->create_sketch_tool_active);
    EXPECT_EQ(app->tool_session->tool->title(), "Vytvořit náčrt");
    frames(2); // the panel sizes itself in its first frame and shows from the second
    for (const char* text : {"Vytvořit náčrt", "Rovina", "Vyberte", "Rovina počátku", "XY XZ YZ",
                             "nebo klikněte na plochu či rovinu"})
      EXPECT_TRUE(panel_text(text)) << text << " in:\n" << test::all_drawn_text();
    if (c.chosen >= 0) {
      // The three labels read as one line of text; each takes about a third of it.
      const auto row = panel_text("XY XZ YZ");
      ASSERT_TRUE(row);
      const float third = (row->rect.max.x - row->rect.min.x) / 3.0f;
      // For YZ, chosen is 2 and the click lands 2.5 thirds from the left edge, the middle of the
      // last label.
      test::click_at(driver, *app, ImVec2(row->rect.min.x + third * (c.chosen + 0.5f), row->rect.centre().y),
                     1);
      // The cast to a reference throws if another tool is running, which fails the test instead of
      // reading a wrong object.
      EXPECT_EQ(dynamic_cast<const tools::sketch::CreateSketchTool&>(*app->tool_session->tool).plane,
                c.chosen);
    }
    click_text("OK");
    ASSERT_TRUE(app->sketch_session);
    EXPECT_FALSE(app->tool_session);
    EXPECT_FALSE(app->create_sketch_tool_active);
    EXPECT_EQ(session().plane_ref, origin_plane(c.want));
    EXPECT_EQ(session().primitive, PrimitiveRequest::none);
    // Each round must start without an open session, or the next command would first have to write
    // this one back.
    tools::sketch::close_sketch_session(*app);
  }
}

TEST_F(CreateSketch, CancellingTheToolLeavesNothingPending) {
  command("box");
  ASSERT_TRUE(app->tool_session);
  frames(2);
  click_text("Zrušit");
  EXPECT_FALSE(app->tool_session);
  EXPECT_FALSE(app->create_sketch_tool_active);
  EXPECT_FALSE(app->pending_sketch_plane);
  // The box request has to be cleared together with the tool, so that it cannot carry over into a
  // later plain sketch.
  EXPECT_EQ(app->sketch_mode, PrimitiveRequest::none);
  // A plane left pending would open a session only in a later frame, so these frames give it the
  // chance before the checks.
  frames(2);
  EXPECT_FALSE(app->sketch_session);
  EXPECT_TRUE(document().recipe.steps.empty());
}

TEST_F(CreateSketch, PicksThatNameNoPlaneAreDroppedWithAWarning) {
  // Built from origin planes alone, so both steps are real construction items and are refused for
  // their kind, not for being unresolved.
  const doc::StepId axis =
      add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::OriginPlane::xy, doc::OriginPlane::xz}});
  const doc::StepId point =
      add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{doc::OriginPlane::xy, doc::OriginPlane::xz,
                                                            doc::OriginPlane::yz}});
  struct Case {
    const char* what;
    SelectionItem item;
  };
  const Case cases[] = {{"the origin point", origin(0)},
                        {"the origin X axis", origin(1)},
                        {"a construction axis", construction(axis)},
                        {"a construction point", construction(point)}};
  // The tool is started once and serves all four cases: a refused pick must neither end it nor
  // fill its slot.
  command("sketch");
  const std::size_t steps = document().recipe.steps.size();
  for (const Case& c : cases) {
    // Cleared for each case, otherwise the warning of the previous pick would satisfy the check.
    app->status.reset();
    pick(c.item);
    EXPECT_EQ(app->status, warning(kNotAPlane)) << c.what;
    ASSERT_TRUE(app->tool_session) << c.what;
    EXPECT_TRUE(app->tool_session->inputs[0].picks.empty()) << c.what;
    EXPECT_FALSE(app->pending_sketch_plane) << c.what;
    // One more frame, because a wrongly accepted plane would become a session only now.
    frames();
    EXPECT_FALSE(app->sketch_session) << c.what;
    EXPECT_TRUE(app->tool_session) << c.what;
  }
  EXPECT_EQ(document().recipe.steps.size(), steps);
}

TEST_F(CreateSketch, PickedPlanesOpenSessionsThereAndBoxAndCylinderChooseTheirTool) {
  // Lies 7 above XY, which is the origin_z expected when this plane is picked.
  const doc::StepId lifted = add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::OriginPlane::xy, "7"}});
  const SelectionItem top = block_top();
  ASSERT_EQ(top.kind, kSelectionFace);
  struct Case {
    const char* command;
    SelectionItem pick;
    std::string title;
    PrimitiveRequest primitive;
    SketchToolKind tool;
    double origin_z; // of the session's plane
  };
  const Case cases[] = {
      {"box", origin(4), "Kvádr", PrimitiveRequest::box, SketchToolKind::Rect2, 0.0},
      {"cylinder", origin(4), "Válec", PrimitiveRequest::cylinder, SketchToolKind::Circle, 0.0},
      {"sketch", construction(lifted), "Vytvořit náčrt", PrimitiveRequest::none, SketchToolKind::Select, 7.0},
      {"box", top, "Kvádr", PrimitiveRequest::box, SketchToolKind::Rect2, 10.0},
  };
  // The same command on different planes shows that the command alone decides the tool: Rect2 for
  // a box, Circle for a cylinder, Select for a plain sketch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    command(c.command);
    ASSERT_TRUE(app->tool_session);
    EXPECT_EQ(app->tool_session->tool->title(), c.title);
    EXPECT_EQ(app->tool_session->tool->id().command, c.command);
    pick(c.pick);
    // The frame inside pick let the tool turn its slot into a pending plane; the next frame opens
    // the session.
    EXPECT_TRUE(app->pending_sketch_plane);
    frames();
    ASSERT_TRUE(app->sketch_session);
    EXPECT_FALSE(app->tool_session);
    EXPECT_FALSE(app->create_sketch_tool_active);
    // By now the request has moved into session().primitive, and the app-wide mode is back to none
    // for the next command.
    EXPECT_EQ(app->sketch_mode, PrimitiveRequest::none);
    EXPECT_EQ(session().primitive, c.primitive);
    EXPECT_EQ(session().tool.kind, c.tool);
    // The first three numbers of the frame are its origin and the next three its normal, so index
    // 2 is the height and index 5 the normal's Z. The sign of the normal is left open here.
    EXPECT_NEAR(session().plane[2], c.origin_z, 1e-9);
    EXPECT_NEAR(std::abs(session().plane[5]), 1.0, 1e-9);
    tools::sketch::close_sketch_session(*app);
    settle();
  }
}

// Clicks in the view as the view hands them on: a face under the cursor goes into the tool's slot,
// an offered origin plane ends the tool with that plane pending; either way the session that
// opens is the one the command asked for.
TEST_F(CreateSketch, ClicksInTheViewReachTheTool) {
  const SelectionItem top = block_top();
  ASSERT_EQ(top.kind, kSelectionFace);
  struct Case {
    const char* command;
    // Takes precedence over the face under the cursor: the cylinder case hits the block's top at
    // 10, yet its sketch is expected at 0.
    std::uint8_t offered; // the origin plane under the cursor; 255: none
    PrimitiveRequest primitive;
    double origin_z;
  };
  const Case cases[] = {{"box", 255, PrimitiveRequest::box, 10.0},
                        {"cylinder", 0, PrimitiveRequest::cylinder, 0.0},
                        {"sketch", 255, PrimitiveRequest::none, 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    command(c.command);
    ASSERT_TRUE(app->tool_session);
    app->hovered_origin_plane = c.offered;
    pick_click(*app, PickHit{top, Vec3f{20.0f, 10.0f, 10.0f}}, false);
    // Put back to none at once, so that the offered plane does not reach into the following frames
    // or the next case.
    app->hovered_origin_plane = 255;
    // A face in the slot needs two frames, one for the tool to see it and one for the session to
    // open.
    frames(2);
    ASSERT_TRUE(app->sketch_session);
    EXPECT_FALSE(app->tool_session);
    EXPECT_EQ(session().primitive, c.primitive);
    EXPECT_NEAR(session().plane[2], c.origin_z, 1e-9);
    tools::sketch::close_sketch_session(*app);
    settle();
  }
}

TEST_F(CreateSketch, TheTopFaceOfABlockGivesASketchAtItsHeight) {
  const SelectionItem top = block_top();
  ASSERT_EQ(top.kind, kSelectionFace);
  app->selection = {top};
  command("sketch");
  ASSERT_TRUE(app->pending_sketch_plane);
  // The face is kept as a reference to the body's topology, not as a copied plane, so the sketch
  // stays tied to the block.
  EXPECT_TRUE(std::holds_alternative<doc::TopoRef>(*app->pending_sketch_plane));
  frames();
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(session().plane_ref, *doc_face_ref(*app, top.id, top.index));
  EXPECT_NEAR(session().plane[2], 10.0, 1e-9);
  // Unlike the test over several planes, this one fixes the sign: the sketch on the top face looks
  // outwards, up along Z.
  EXPECT_NEAR(session().plane[5], 1.0, 1e-9);
}

TEST_F(CreateSketch, ACurvedFaceLeavesNoEmptySketchBehind) {
  sk::SketchData disc;
  ASSERT_TRUE(sk::sketch_add_circle(disc, {0, 0}, 10));
  // The small rectangle only supplies a complete sketch step; its content is replaced by the
  // circle on the next line.
  doc::Sketch s = test::rect_sketch(1, 1);
  s.data = doc::SketchJson(sk::sketch_data_to_json(disc));
  const doc::StepId sketch = add("Náčrt1", s);
  const doc::StepId rod = add("Vysunutí1", test::extrude_of(sketch, "30"));
  const doc::BodyEntry* body = doc::doc_body_entry(document(), doc::BodyId{rod, 0});
  ASSERT_TRUE(body && body->body.elements);
  // The face that is neither the top nor the bottom disc.
  const SelectionItem top = doc_face_by_normal(*app, rod, 0, {0, 0, 1}, false, 0);
  const SelectionItem bottom = doc_face_by_normal(*app, rod, 0, {0, 0, -1}, false, 0);
  // A cylinder has exactly three faces, two discs and the side, so the one index matching neither
  // disc is the curved face.
  ASSERT_EQ(body->body.elements->faces.size(), 3u);
  ASSERT_NE(top.kind, kSelectionNone);
  ASSERT_NE(bottom.kind, kSelectionNone);
  std::optional<std::uint32_t> side;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i != top.index && i != bottom.index)
      side = i;
  }
  ASSERT_TRUE(side);
  const SelectionItem item{kSelectionFace, 0, *side, pack_body_id(rod, 0), 0};
  // The face can be referenced without trouble. The refusal has to come later, when a plane is
  // worked out from it.
  ASSERT_TRUE(doc_face_ref(*app, item.id, item.index));

  // Copies taken before the command. Comparing the steps whole and the undo count shows that the
  // failed attempt left neither a step nor an undo entry.
  const std::vector<doc::Step> steps = document().recipe.steps;
  const std::size_t undo = document().undo.size();
  app->selection = {item};
  command("sketch");
  frames();
  settle();
  EXPECT_FALSE(app->sketch_session);
  EXPECT_EQ(app->status, warning(kNoPlane));
  EXPECT_EQ(document().recipe.steps, steps);
  EXPECT_EQ(document().undo.size(), undo);
}

// The real evaluator, with every sketch step taking longer than the document waits for a
// recompute before it hands the frame back.
class SlowSketchEvaluator final : public doc::StepEvaluator {
public:
  // Takes ownership of the real evaluator; calls are forwarded to it, so results stay the same and
  // only the timing changes.
  explicit SlowSketchEvaluator(std::unique_ptr<doc::StepEvaluator> inner) : inner_(std::move(inner)) {}
  std::uint64_t cache_version() const override { return inner_->cache_version(); }
  std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override {
    return inner_->plugin_fingerprint(kind);
  }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    // Only sketch steps are delayed, and the delay comes before the real work, so the output is
    // that of the inner evaluator.
    if (std::holds_alternative<doc::Sketch>(ctx.step.kind))
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return inner_->evaluate(ctx);
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override {
    return inner_->store_output(out);
  }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    return inner_->load_output(bytes);
  }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    // The fork is wrapped again, otherwise a worker thread would evaluate sketches at full speed.
    // An inner evaluator that cannot fork gives null, and that is passed on.
    auto fork = inner_->fork_for_thread();
    return fork ? std::make_unique<SlowSketchEvaluator>(std::move(fork)) : nullptr;
  }
  void adopt_thread_id() override { inner_->adopt_thread_id(); }
  void release_thread_id() override { inner_->release_thread_id(); }

private:
  std::unique_ptr<doc::StepEvaluator> inner_;
};

TEST(CreateSketchSlow, ASketchWhoseRecomputeOutlastsTheShortWaitStillOpens) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  // Replaced before the first frame, so the sketch created below is evaluated by the slow
  // evaluator.
  app->set_document(doc::doc_new(std::make_unique<SlowSketchEvaluator>(eval::make_step_evaluator(0.05))));
  test::start(driver, *app);
  app->selection = {origin(4)};
  // Run directly instead of queued, so the one frame below is already the frame that opens the
  // session.
  run_command(*app, "sketch");
  test::run_frames(driver, *app);
  ASSERT_TRUE(app->sketch_session) << (app->status ? app->status->text : "");
  EXPECT_EQ(app->sketch_session->plane_ref, origin_plane(doc::OriginPlane::xy));
  // The session is open after that single frame with no recompute left running, so opening waits
  // for the sketch to finish instead of giving up after the short wait.
  EXPECT_FALSE(app->recompute_running());
  EXPECT_FALSE(app->status);
}

TEST(CreateSketchDemo, TheDemoDocumentCreatesNothing) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  for (std::string_view id : {"sketch", "box", "cylinder"}) {
    app->status.reset();
    // A valid plane is selected, so the refusal can only come from the kind of document.
    app->selection = {origin(4)};
    run_command(*app, id);
    EXPECT_EQ(app->status, warning(kOnlyReal)) << id;
    EXPECT_FALSE(app->tool_session) << id;
    EXPECT_FALSE(app->pending_sketch_plane) << id;
  }
  app->status.reset();
  // Called without a command, to show that the function refuses by itself and does not rely on the
  // commands to check first.
  tools::sketch::create_sketch_on_plane(*app, origin_plane(doc::OriginPlane::xy));
  EXPECT_EQ(app->status, warning(kOnlyReal));
  EXPECT_FALSE(app->sketch_session);
}

TEST_F(CreateSketch, ANewSketchWritesTheOpenOneBackFirst) {
  app->selection = {origin(4)};
  command("sketch");
  frames();
  ASSERT_TRUE(app->sketch_session);
  const doc::StepId first = session().step;
  // Changes only the open session's data; the recipe step gets the line when the session is
  // written back.
  edit(session(), [](sk::SketchData& d) { ASSERT_TRUE(sk::sketch_add_line_points(d, {0, 0}, {30, 10})); });

  app->selection = {origin(6)};
  command("sketch");
  // The command's frame has closed the old session, while the new one opens in the next. In
  // between, the line must already be in the first step.
  EXPECT_FALSE(app->sketch_session);
  const auto written = sk::sketch_data_from_json(std::get<doc::Sketch>(step(first)->kind).data.value());
  ASSERT_TRUE(written);
  EXPECT_EQ(line_count(*written), 1u);
  frames();
  ASSERT_TRUE(app->sketch_session);
  EXPECT_NE(session().step, first);
  EXPECT_EQ(session().plane_ref, origin_plane(doc::OriginPlane::yz));
  // The number goes up because the first sketch is still in the recipe.
  EXPECT_EQ(step(session().step)->name, "Náčrt2");
}

TEST_F(CreateSketch, OneUndoRemovesAnEditedNewSketch) {
  // Creating, drawing and finishing together may add one entry to this count, so that a single
  // undo takes the whole sketch away.
  const std::size_t undo = document().undo.size();
  command("sketch");
  frames(2);
  click_text("OK");
  ASSERT_TRUE(app->sketch_session);
  const doc::StepId created = session().step;
  EXPECT_EQ(step(created)->name, "Náčrt1");
  edit(session(), [](sk::SketchData& d) { ASSERT_TRUE(sk::sketch_add_line_points(d, {0, 0}, {30, 10})); });
  command("sketch_finish");
  EXPECT_FALSE(app->sketch_session);
  settle();
  EXPECT_EQ(document().undo.size(), undo + 1);
  const auto written = sk::sketch_data_from_json(std::get<doc::Sketch>(step(created)->kind).data.value());
  ASSERT_TRUE(written);
  EXPECT_EQ(line_count(*written), 1u);

  // One press must remove the step itself, not just the line drawn in it.
  driver.press(Key::Z, kCommand);
  frames();
  settle();
  EXPECT_EQ(step(created), nullptr);
  EXPECT_EQ(document().undo.size(), undo);
}

// Primitive sessions ----------------------------------------------------------------------------

struct ShapeCase {
  const char* what;
  PrimitiveRequest primitive;
  // Runs on the empty data of a fresh session, so each case describes its full content.
  std::function<void(sk::SketchData&)> draw;
  // For a box the lower and upper corner, in that order however it was drawn; for a cylinder the
  // centre and a point on the rim. Empty means the session goes on.
  std::optional<std::pair<sk::Vec2, sk::Vec2>> want;
};

// A void helper because ASSERT_TRUE returns without a value.
void line(sk::SketchData& d, sk::Vec2 a, sk::Vec2 b) {
  ASSERT_TRUE(sk::sketch_add_line_points(d, a, b));
}

TEST(PrimitiveShape, TheRectangleOrCircleThatEndsASession) {
  using P = std::pair<sk::Vec2, sk::Vec2>;
  const P corners{{10, 5}, {40, 25}};
  const ShapeCase cases[] = {
      {"one line", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         line(d, {10, 5}, {40, 5});
       },
       std::nullopt},
      {"two opposite sides", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         // The ends span x from 10 to 40 and y from 5 to 25, which gives the corners without the
         // two missing sides.
         line(d, {10, 5}, {40, 5});
         line(d, {40, 25}, {10, 25});
       },
       corners},
      {"two sides drawn the other way", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         line(d, {40, 25}, {40, 5});
         line(d, {10, 5}, {10, 25});
       },
       corners},
      {"a rectangle from its upper corner", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         ASSERT_TRUE(sk::sketch_add_rect_lines(d, {40, 25}, {10, 5}));
       },
       corners},
      {"two collinear lines", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         // All four ends lie at y = 5, so the span has no height and makes no rectangle.
         line(d, {10, 5}, {20, 5});
         line(d, {25, 5}, {40, 5});
       },
       std::nullopt},
      {"a line from the origin counts one end", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         ASSERT_TRUE(sk::sketch_add_point(d, {40, 25}));
         // The point just added has id 1. The end at the origin is not counted, which leaves (40,
         // 25), (10, 5) and (40, 5): three ends, too few although they spread in both directions.
         sk::sketch_add_line(d, sk::kOriginId, 1);
         line(d, {10, 5}, {40, 5});
       },
       std::nullopt},
      {"a circle in a box session", PrimitiveRequest::box,
       [](sk::SketchData& d) {
         ASSERT_TRUE(sk::sketch_add_circle(d, {3, 4}, 5));
       },
       std::nullopt},
      {"no circle", PrimitiveRequest::cylinder,
       [](sk::SketchData& d) {
         line(d, {10, 5}, {40, 5});
       },
       std::nullopt},
      {"one circle", PrimitiveRequest::cylinder,
       [](sk::SketchData& d) {
         // The rim point lies one radius along X from the centre: 3 + 5 gives (8, 4).
         ASSERT_TRUE(sk::sketch_add_circle(d, {3, 4}, 5));
       },
       P{{3, 4}, {8, 4}}},
      {"two circles: the later one", PrimitiveRequest::cylinder,
       [](sk::SketchData& d) {
         ASSERT_TRUE(sk::sketch_add_circle(d, {3, 4}, 5));
         // The later circle wins: -6 + 1.5 gives the rim point (-4.5, 2).
         ASSERT_TRUE(sk::sketch_add_circle(d, {-6, 2}, 1.5));
       },
       P{{-6, 2}, {-4.5, 2}}},
      {"an ordinary sketch", PrimitiveRequest::none,
       [](sk::SketchData& d) {
         ASSERT_TRUE(sk::sketch_add_rect_lines(d, {40, 25}, {10, 5}));
       },
       std::nullopt},
  };
  for (const ShapeCase& c : cases) {
    // A bare session is enough, as the shape is read from the primitive and the data alone.
    SketchSession s;
    s.primitive = c.primitive;
    c.draw(s.data);
    EXPECT_EQ(tools::sketch::primitive_sketch_shape(s), c.want) << c.what;
  }
}

TEST(PrimitiveShape, TheCameraReturnsObliqueOnlyFromAStraightView) {
  OrbitCamera straight;
  straight.target = {5.0f, -3.0f, 2.0f};
  straight.distance = 180.0f;
  straight.fov = 0.5f;
  straight.yaw = 0.3f;
  // Just short of pi / 2, about 1.5708, so the camera looks almost exactly down.
  straight.pitch = 1.5690511f;
  // Only yaw and pitch differ from the saved camera; target, distance and field of view must come
  // back unchanged.
  OrbitCamera oblique = straight;
  oblique.yaw = -0.9599311f;
  oblique.pitch = 0.4886922f;
  OrbitCamera side = straight;
  side.pitch = 0.2f;
  struct Case {
    const char* what;
    OrbitCamera saved;
    Vec3f normal;
    OrbitCamera want;
  };
  // What counts is the view direction against the plane, from either side. The same downward
  // camera is straight for XY but not for a plane whose normal is X, and there it is returned as
  // it was.
  const Case cases[] = {
      {"looking down onto XY", straight, {0, 0, 1}, oblique},
      {"looking up at the underside", straight, {0, 0, -1}, oblique},
      {"a low view of XY", side, {0, 0, 1}, side},
      {"straight down onto a vertical plane", straight, {1, 0, 0}, straight},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tools::sketch::primitive_return_camera(c.saved, c.normal), c.want) << c.what;
}

class PrimitiveSession : public CreateSketch {
protected:
  // The box or cylinder command on the XY plane, from a camera that looks straight down.
  void open(std::string_view id) {
    // The baselines are taken before the command, so any step a test wants in the document
    // beforehand must be added before open.
    before_undo = document().undo.size();
    before_redo = document().redo.size();
    before_steps = document().recipe.steps;
    // Set before the command because the session remembers the camera it replaces; the values are
    // distinct so the return can be recognised.
    app->view.camera.target = {4.0f, 5.0f, 6.0f};
    app->view.camera.distance = 120.0f;
    app->view.camera.yaw = 0.4f;
    app->view.camera.pitch = 1.5690511f;
    app->selection = {origin(4)};
    command(id);
    frames();
    ASSERT_TRUE(app->sketch_session);
  }
  std::size_t before_undo = 0;
  std::size_t before_redo = 0;
  std::vector<doc::Step> before_steps;
};

TEST_F(PrimitiveSession, TheSecondLineHandsTheBoxOverAndLeavesNoTrace) {
  add("Kvádr1", test::rect_sketch(5, 5)); // one undo entry before the command
  // Without animation the camera jumps within the frame of the handover, so its final values can
  // be read directly.
  app->user_settings.animate_camera = false;
  open("box");
  EXPECT_EQ(session().tool.kind, SketchToolKind::Rect2);
  // Copied, because the session is gone by the time the tool's plane is compared with it.
  const core::PlaneFrame frame = session().plane;
  // One side is not yet a rectangle, so the session has to survive this frame.
  edit(session(), [](sk::SketchData& d) { line(d, {40, 25}, {40, 5}); });
  frames();
  ASSERT_TRUE(app->sketch_session);
  EXPECT_FALSE(handed_over());

  edit(session(), [](sk::SketchData& d) { line(d, {10, 5}, {10, 25}); });
  frames();
  EXPECT_FALSE(app->sketch_session);
  const PrimitiveTool* tool = handed_over();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->shape, tools::model::PrimKind::box);
  ASSERT_TRUE(tool->fixed_plane);
  EXPECT_EQ(tool->fixed_plane->plane, origin_plane(doc::OriginPlane::xy));
  EXPECT_EQ(tool->fixed_plane->normal, (std::array{frame[3], frame[4], frame[5]}));
  // The corners (10, 5) and (40, 25) give 30 by 20 at position 10, 5, 0. The height was not drawn
  // and stands at 1 mm.
  EXPECT_EQ(texts(*tool), (std::vector<std::string>{"30 mm", "20 mm", "1 mm", "10 mm", "5 mm", "0 mm"}));
  settle();
  // The box tool previews its step; the committed steps are the ones before.
  EXPECT_EQ(doc::doc_committed_recipe(document()).steps, before_steps);
  EXPECT_EQ(document().undo.size(), before_undo);
  EXPECT_EQ(document().redo.size(), before_redo);

  const OrbitCamera& cam = app->view.camera;
  EXPECT_FALSE(app->view.transition);
  EXPECT_FLOAT_EQ(cam.yaw, -0.9599311f);
  EXPECT_FLOAT_EQ(cam.pitch, 0.4886922f);
  EXPECT_EQ(cam.target, (Vec3f{4.0f, 5.0f, 6.0f}));
  EXPECT_FLOAT_EQ(cam.distance, 120.0f);
}

TEST_F(PrimitiveSession, ACircleHandsTheCylinderOverWithAnAnimatedReturn) {
  app->user_settings.animate_camera = true;
  open("cylinder");
  EXPECT_EQ(session().tool.kind, SketchToolKind::Circle);
  edit(session(), [](sk::SketchData& d) { ASSERT_TRUE(sk::sketch_add_circle(d, {3, 4}, 5)); });
  frames();
  EXPECT_FALSE(app->sketch_session);
  const PrimitiveTool* tool = handed_over();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->shape, tools::model::PrimKind::cylinder);
  // The radius of 5 becomes a diameter of 10 mm, followed by the undrawn height of 1 mm and the
  // centre.
  EXPECT_EQ(texts(*tool), (std::vector<std::string>{"10 mm", "1 mm", "3 mm", "4 mm", "0 mm"}));
  // With animation on, the oblique camera is the target of a transition rather than the current
  // camera.
  ASSERT_TRUE(app->view.transition);
  EXPECT_EQ(app->view.transition->start, -1.0);
  EXPECT_FLOAT_EQ(app->view.transition->to.yaw, -0.9599311f);
  EXPECT_EQ(app->view.transition->to.target, (Vec3f{4.0f, 5.0f, 6.0f}));
}

TEST_F(PrimitiveSession, ClosingABoxSessionRemovesItsStep) {
  open("box");
  // A single line never completes the box, so the session is still open for the finish command.
  edit(session(), [](sk::SketchData& d) { line(d, {10, 5}, {20, 5}); });
  command("sketch_finish");
  EXPECT_FALSE(app->sketch_session);
  settle();
  // Finishing a plain sketch keeps its step; a box session that ends without a rectangle takes its
  // step with it.
  EXPECT_EQ(document().recipe.steps, before_steps);
  EXPECT_FALSE(handed_over());
}

TEST_F(CreateSketch, ADrawnThirtyByTwentyRectangleConfirmedIsABoxOfSixHundred) {
  app->selection = {origin(4)};
  command("box");
  frames();
  ASSERT_TRUE(app->sketch_session);
  edit(session(), [](sk::SketchData& d) { ASSERT_TRUE(sk::sketch_add_rect_lines(d, {0, 0}, {30, 20})); });
  frames();
  EXPECT_FALSE(app->sketch_session);
  ASSERT_TRUE(handed_over());
  settle();
  // Enter confirms the tool with the height left at 1 mm, so the volume is 30 × 20 × 1 = 600.
  driver.press(Key::Enter);
  frames(2);
  settle();
  EXPECT_FALSE(app->tool_session);
  // The box is the only step: the sketch it was drawn in does not stay in the recipe.
  ASSERT_EQ(document().recipe.steps.size(), 1u);
  EXPECT_EQ(document().recipe.steps[0].name, "Kvádr1");
  EXPECT_NEAR(test::total_volume(document()), 600.0, 600.0 * 1e-6);
}

} // namespace
} // namespace kovra::app
