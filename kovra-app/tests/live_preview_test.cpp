// The live preview through the fake frame driver: what reaches the document and when (the first
// build, unchanged and changed-back outcomes, the slow-preview throttle on the driver's clock),
// the keys and buttons that confirm or cancel, the refusal while a recompute runs, the demo
// document, edit previews, and the transform preview's body lists.

#include <atomic>
#include <cmath>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/view/command_panel.hpp"
#include "kovra-app/src/view/live_preview.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::Key;
using test::ScriptedTool;
using test::ToolScript;

constexpr double kFrame = 1.0 / 60.0;

// An App over a document whose every step takes `step_seconds` on the driver's clock.
struct SlowApp {
  FakeFrameDriver driver;
  std::shared_ptr<std::atomic<double>> step_seconds = std::make_shared<std::atomic<double>>(0.0);
  std::unique_ptr<App> app;
  std::shared_ptr<ToolScript> script = std::make_shared<ToolScript>();

  SlowApp() {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(std::make_unique<test::ClockEvaluator>(driver, step_seconds)));
    test::start(driver, *app);
    refresh_doc_caches(*app);
  }
  doc::Document& doc() { return *app->real_document(); }
  void frame() {
    driver.frame(*app);
    driver.advance(kFrame);
  }
  void show(int n) { script->outcome = ToolNewStep{test::numbered_sketch(n), "Náčrt"}; }
  [[nodiscard]] const ToolOutcome& shown() const { return *app->tool_session->last_outcome; }
};

ToolOutcome new_sketch(int n) {
  return ToolNewStep{test::numbered_sketch(n), "Náčrt"};
}

TEST(LivePreview, FirstBuildIsSentAndAnUnchangedOutcomeCostsOneBuild) {
  SlowApp s;
  s.script->outcome = ToolError{"Vyberte profil"};
  start_tool(*s.app, std::make_unique<ScriptedTool>(s.script), {});
  s.frame();
  ASSERT_TRUE(s.app->tool_session);
  EXPECT_EQ(s.shown(), ToolOutcome{ToolError{"Vyberte profil"}});
  EXPECT_FALSE(s.doc().preview_step); // an error previews nothing

  s.show(1);
  s.frame();
  EXPECT_EQ(s.shown(), new_sketch(1));
  ASSERT_TRUE(s.doc().preview_step);
  ASSERT_EQ(s.app->caches.steps->size(), 1u);
  EXPECT_EQ(s.app->caches.steps->front().name, "Náčrt1");

  const std::uint64_t generation = s.doc().generation;
  const int builds = s.script->builds;
  for (int i = 0; i < 5; ++i)
    s.frame();
  EXPECT_EQ(s.script->builds, builds + 5);
  EXPECT_EQ(s.doc().generation, generation); // no recompute for an unchanged outcome
}

TEST(LivePreview, SlowHandOversWaitUntilTheOutcomeHasSettled) {
  SlowApp s;
  s.step_seconds->store(0.3);
  s.show(1);
  start_tool(*s.app, std::make_unique<ScriptedTool>(s.script), {});
  s.frame();
  ASSERT_TRUE(s.app->tool_session);
  EXPECT_EQ(s.shown(), new_sketch(1));
  EXPECT_NEAR(s.app->tool_session->preview_secs, 0.3, 1e-9);
  const std::uint64_t generation = s.doc().generation;

  // Changed and changed back before it was sent: nothing reaches the document.
  s.show(2);
  s.frame();
  EXPECT_TRUE(s.app->tool_session->pending_outcome);
  s.show(1);
  s.frame();
  EXPECT_FALSE(s.app->tool_session->pending_outcome);
  EXPECT_EQ(s.doc().generation, generation);

  // Changing in every frame for two seconds: never sent.
  for (int i = 0; i < 120; ++i) {
    s.show(10 + i);
    s.frame();
  }
  EXPECT_EQ(s.shown(), new_sketch(1));
  EXPECT_EQ(s.doc().generation, generation);

  // Steady: it waits with a repaint 7/60 s later, then goes out without any input.
  // (The repaints asked for by the changing frames lie behind by now.)
  s.show(500);
  s.driver.advance(1.0);
  s.driver.frame(*s.app);
  const double since = s.app->tool_session->pending_since;
  EXPECT_EQ(since, s.driver.time());
  EXPECT_NEAR(s.driver.repaint().deadline() - since, 116'666'667e-9, 1e-12);
  s.driver.advance(0.34);
  s.driver.frame(*s.app);
  EXPECT_EQ(s.shown(), new_sketch(1)); // not yet
  EXPECT_NEAR(s.driver.repaint().deadline() - s.driver.time(), 116'666'667e-9, 1e-12);
  s.driver.advance(0.02);
  s.driver.frame(*s.app);
  EXPECT_EQ(s.shown(), new_sketch(500));
  EXPECT_FALSE(s.app->tool_session->pending_outcome);
  EXPECT_GT(s.doc().generation, generation);
}

TEST(LivePreview, FastHandOversSendEveryChange) {
  SlowApp s;
  s.step_seconds->store(0.25); // not above the limit
  s.show(1);
  start_tool(*s.app, std::make_unique<ScriptedTool>(s.script), {});
  s.frame();
  for (int n = 2; n < 5; ++n) {
    s.show(n);
    s.frame();
    EXPECT_EQ(s.shown(), new_sketch(n));
  }
}

TEST(LivePreview, EnterAndEscapeConfirmAndCancelUnlessTheQuickBoxIsOpen) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    bool quick_box;
    std::optional<bool> ended_with_commit;
  };
  const Case cases[] = {
      {"Enter confirms", {Key::Enter}, false, true},
      {"Escape cancels", {Key::Escape}, false, false},
      {"Enter and Escape together confirm", {Key::Escape, Key::Enter}, false, true},
      {"with the quick box open Enter does nothing", {Key::Enter}, true, std::nullopt},
      {"with the quick box open Escape does nothing", {Key::Escape}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SlowApp s;
    start_tool(*s.app, std::make_unique<ScriptedTool>(s.script), {});
    s.frame();
    if (c.quick_box) // a query that matches nothing: the palette's Enter closes it, runs nothing
      s.app->quick_box = ui::QuickBox{"qqq"};
    for (Key k : c.keys)
      s.driver.press(k);
    s.frame();
    EXPECT_EQ(s.app->tool_session.has_value(), !c.ended_with_commit) << c.what;
    if (c.ended_with_commit) {
      EXPECT_EQ(s.script->finishes, 1) << c.what;
      EXPECT_EQ(s.script->last_commit, *c.ended_with_commit) << c.what;
    }
  }
}

// OK and "Zrušit" as drawn: "Zrušit" at the right edge of the foot, "OK" left of it and filled
// in the accent blue; each click raises only its own request; OK together with Escape confirms.
TEST(CommandPanel, ButtonsConfirmAndCancelAsClicked) {
  struct Case {
    const char* what;
    const char* button;
    bool with_escape;
    bool commit;
  };
  const Case cases[] = {
      {"OK confirms", "OK", false, true},
      {"Zrušit cancels", "Zrušit", false, false},
      {"OK and Escape in one frame confirm", "OK", true, true},
  };
  for (const Case& c : cases) {
    SlowApp s;
    start_tool(*s.app, std::make_unique<ScriptedTool>(s.script), {});
    s.frame();
    s.frame();
    const auto ok = test::find_text("OK");
    const auto cancel = test::find_text("Zrušit");
    ASSERT_TRUE(ok && cancel) << test::all_drawn_text();
    EXPECT_LT(ok->rect.max.x, cancel->rect.min.x) << c.what;
    EXPECT_EQ(test::fill_at(ok->rect.centre()), IM_COL32(31, 111, 197, 255)) << c.what;
    EXPECT_NE(test::fill_at(cancel->rect.centre()), IM_COL32(31, 111, 197, 255)) << c.what;
    const auto title = test::find_text("Vysunutí");
    ASSERT_TRUE(title);
    const ViewportRect& v = s.app->viewport;
    // The card starts at (x2 − 336, y1 + 140); its title sits inside the title section's margins,
    // after the command's 18-point icon.
    EXPECT_GT(title->rect.min.x, v.max_x - 336.0f + 8.0f + 18.0f) << c.what;
    EXPECT_LT(title->rect.min.x, v.max_x - 336.0f + 8.0f + 18.0f + 10.0f) << c.what;
    EXPECT_GT(title->rect.min.y, v.min_y + 140.0f) << c.what;
    EXPECT_LT(title->rect.min.y, v.min_y + 140.0f + 12.0f) << c.what;
    EXPECT_TRUE(test::fill_near({title->rect.min.x - 4.0f, title->rect.centre().y}, 2.0f,
                                IM_COL32(236, 238, 241, 255)))
        << c.what;
    // At least 320 wide: the cancel button ends 10 points inside the right edge.
    EXPECT_GE(cancel->rect.max.x, v.max_x - 336.0f + 320.0f - 10.0f - 30.0f) << c.what;

    const auto target = (c.button == std::string_view("OK") ? ok : cancel)->rect.centre();
    s.driver.move_pointer(target.x, target.y);
    s.frame();
    s.driver.set_button(0, true);
    s.frame();
    EXPECT_TRUE(s.app->tool_session) << c.what; // a press alone does nothing
    s.driver.set_button(0, false);
    if (c.with_escape)
      s.driver.press(Key::Escape);
    s.frame();
    EXPECT_FALSE(s.app->tool_session) << c.what;
    EXPECT_EQ(s.script->finishes, 1) << c.what;
    EXPECT_EQ(s.script->last_commit, c.commit) << c.what;
  }
}

TEST(LivePreview, WhileTheDocumentRecomputesNothingIsBuiltAndConfirmWaits) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true;
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  test::start(driver, *app);
  auto script = std::make_shared<ToolScript>();
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  driver.frame(*app);
  const int builds = script->builds;

  gate->open = false;
  doc::doc_insert_new_step(*app->real_document(), "Náčrt1", test::blank_sketch());
  ASSERT_TRUE(app->recompute_running());
  driver.press(Key::Enter);
  driver.frame(*app);
  EXPECT_TRUE(app->tool_session);
  EXPECT_EQ(script->builds, builds);
  EXPECT_EQ(script->finishes, 0);
  EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));

  gate->open = true;
  doc::doc_wait_recompute(*app->real_document());
  driver.frame(*app);
  EXPECT_EQ(script->builds, builds + 1);
  EXPECT_TRUE(app->tool_session); // the Enter of the refused frame is not remembered
}

TEST(LivePreview, DemoDocumentShowsErrorsButGetsNoPreview) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  auto script = std::make_shared<ToolScript>();
  script->outcome = ToolError{"Vyberte profil"};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  driver.frame(*app);
  driver.frame(*app);
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(*app->tool_session->last_outcome, ToolOutcome{ToolError{"Vyberte profil"}});
  EXPECT_EQ(app->tool_session->preview_secs, 0.0);
  EXPECT_TRUE(test::find_text("Vyberte profil")) << test::all_drawn_text();
}

// Nothing with an edit preview previews that step; Nothing without one leaves the document alone.
TEST(LivePreview, NothingPreviewsTheToolsStepEditIfItHasOne) {
  for (bool edit : {true, false}) {
    FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
    const auto extrusion = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10 mm"));
    ASSERT_TRUE(extrusion);
    doc::doc_wait_recompute(*app->real_document());
    driver.frame(*app);
    auto script = std::make_shared<ToolScript>();
    if (edit)
      script->preview_step = std::pair{*extrusion, doc::StepKind{test::extrude_of(*sketch, "15 mm")}};
    start_tool(*app, std::make_unique<ScriptedTool>(script), {});
    const std::uint64_t generation = app->real_document()->generation;
    driver.frame(*app);
    doc::Document& d = *app->real_document();
    doc::doc_wait_recompute(d);
    if (edit) {
      EXPECT_EQ(d.preview_step, std::optional<doc::StepId>(*extrusion));
      EXPECT_NEAR(test::body_volume(d, *extrusion), 3000.0, 1e-6);
    } else {
      EXPECT_FALSE(d.preview_step);
      EXPECT_EQ(d.generation, generation);
    }
    // Cancelling ends the preview and the committed body is back.
    end_tool_session(*app, false);
    doc::doc_wait_recompute(d);
    EXPECT_FALSE(d.preview_step);
    EXPECT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6);
  }
}

TEST(LivePreview, TheFirstPreviewedBodyOfAnEmptyDesignAsksForAFitOnce) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  app->recompute_wake = false; // recomputes run in the call, however busy the machine is
  test::start(driver, *app);
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  doc::doc_wait_recompute(*app->real_document());
  driver.frame(*app);
  ASSERT_TRUE(app->caches.bodies->empty());
  ASSERT_FALSE(app->view.fit_request);

  auto script = std::make_shared<ToolScript>();
  script->outcome = ToolNewStep{test::extrude_of(*sketch, "10 mm"), "Vysunutí"};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  app->view.fit_request = false;
  driver.frame(*app); // the hand-over; the view takes the request once the panel is drawn whole
  EXPECT_TRUE(app->view.fit_request);
  EXPECT_EQ(app->caches.bodies->size(), 1u);
  EXPECT_TRUE(app->caches.pick_bodies->empty()); // nothing committed yet
  driver.frame(*app);
  driver.frame(*app);
  EXPECT_FALSE(app->view.fit_request);
  script->outcome = ToolNewStep{test::extrude_of(*sketch, "12 mm"), "Vysunutí"};
  driver.frame(*app);
  EXPECT_FALSE(app->view.fit_request); // bodies were listed already
}

BodyView body_at(std::uint64_t id, std::string name, float x) {
  BodyView b;
  b.id = id;
  b.name = std::move(name);
  b.positions = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
  b.normals = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
  b.triangles = {0, 1, 2};
  b.face_ids = {0};
  b.edges = {{{x, 0, 0}, {x + 1, 0, 0}}};
  b.edge_ids = {0};
  return b;
}

// A quarter turn about Z, then 10 along X.
std::array<float, 16> turn_and_shift() {
  return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
}

TEST(TransformPreview, MovedAndCopiedBodies) {
  const std::vector<BodyView> list = {body_at(1, "A", 0), body_at(2, "B", 5), body_at(3, "C", 9)};
  const std::uint64_t first_copy = ~std::uint64_t{0} - 1023;
  struct Case {
    const char* what;
    bool copy;
    std::vector<std::string> names;
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> tinted, hole_marked;
    std::vector<std::size_t> moved; // entries that hold transformed geometry
  };
  const Case cases[] = {
      {"move",
       false,
       {"A", "B", "C", "A (původní)", "C (původní)"},
       {1, 2, 3, first_copy + 1, first_copy},
       {0, 2},
       {3, 4},
       {0, 2}},
      {"copy", true, {"A", "B", "C", "A", "C"}, {1, 2, 3, first_copy + 1, first_copy}, {3, 4}, {}, {3, 4}},
  };
  for (const Case& c : cases) {
    // C first, A second (listed twice), and an id no body has.
    const PreviewTransform t{turn_and_shift(), {3, 1, 1, 99}, c.copy};
    const PreviewBodies out = transformed_body_list(list, t);
    std::vector<std::string> names;
    std::vector<std::uint64_t> ids;
    for (const BodyView& b : out.bodies) {
      names.push_back(b.name);
      ids.push_back(b.id);
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(out.tinted, c.tinted) << c.what;
    EXPECT_EQ(out.hole_marked, c.hole_marked) << c.what;
    for (std::size_t i = 0; i < out.bodies.size(); ++i) {
      const bool moved = std::ranges::find(c.moved, i) != c.moved.end();
      const BodyView& b = out.bodies[i];
      const BodyView& source = *std::ranges::find(list, b.name.substr(0, 1), &BodyView::name);
      const Vec3f p = source.positions[1];
      // (x, y) turned a quarter about Z is (−y, x), then shifted by 10 along X.
      const Vec3f want = moved ? Vec3f{10 - p[1], p[0], p[2]} : p;
      EXPECT_EQ(b.positions[1], want) << c.what << " " << i;
      EXPECT_EQ(b.edges[0][1], want) << c.what << " " << i;
      EXPECT_EQ(b.normals[2], (moved ? Vec3f{0, 1, 0} : Vec3f{1, 0, 0})) << c.what << " " << i;
      EXPECT_EQ(b.triangles, source.triangles);
    }
  }
}

TEST(TransformPreview, NormalsThatVanishBecomeZeroAndIdsNeverReachTheToolBody) {
  // A matrix that flattens everything onto the XY plane: a normal along Z has no length left.
  std::array<float, 16> flatten{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const PreviewBodies flat =
      transformed_body_list({body_at(1, "A", 0)}, PreviewTransform{flatten, {1}, true});
  EXPECT_EQ(flat.bodies[1].normals[0], (Vec3f{0, 0, 0}));
  EXPECT_EQ(flat.bodies[1].normals[2], (Vec3f{1, 0, 0}));

  // 1025 listed bodies: the first 1023 get copies, the last two move without one.
  std::vector<BodyView> many;
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i = 0; i < 1025; ++i) {
    BodyView b;
    b.id = pack_body_id(i + 1, 0);
    many.push_back(b);
    ids.push_back(b.id);
  }
  const PreviewBodies out = transformed_body_list(many, PreviewTransform{turn_and_shift(), ids, true});
  EXPECT_EQ(out.bodies.size(), 1025u + 1023u);
  EXPECT_EQ(out.bodies.back().id, ~std::uint64_t{0} - 1);
  EXPECT_EQ(out.tinted.size(), 1025u);
}

// Through the frame: while a handle is dragged the App's list shows the moved bodies (and a
// repeated transform changes nothing); when the drag ends the real bodies come back.
TEST(TransformPreview, DragShowsMovedBodiesAndTheEndRestoresThem) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const auto committed = app->caches.bodies;
  ASSERT_GE(committed->size(), 2u);
  auto script = std::make_shared<ToolScript>();
  script->transform = PreviewTransform{turn_and_shift(), {(*committed)[0].id, (*committed)[1].id}, false};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  driver.frame(*app);
  const int builds = script->builds;

  app->handle_dragging = true;
  driver.frame(*app);
  EXPECT_EQ(app->caches.bodies->size(), committed->size() + 2);
  EXPECT_EQ(app->caches.hole_marked.size(), 2u);
  EXPECT_THAT((*app->caches.bodies)[committed->size()].name, ::testing::EndsWith(" (původní)"));
  EXPECT_EQ(script->builds, builds); // no build while dragging
  const auto shown = app->caches.bodies;
  driver.frame(*app);
  EXPECT_EQ(app->caches.bodies, shown); // the same transform: nothing rebuilt

  app->handle_dragging = false;
  driver.frame(*app);
  EXPECT_EQ(*app->caches.bodies, *committed);
  EXPECT_TRUE(app->caches.hole_marked.empty());
  EXPECT_FALSE(app->tool_session->shown_transform);
}

} // namespace
} // namespace kovra::app
