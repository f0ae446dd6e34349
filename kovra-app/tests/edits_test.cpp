// The shell's step edits on a real document and on the demo document: the names of new steps,
// adding and writing over steps with their reports, undo and redo, and the reports of steps
// whose recompute outlasts the document's own wait.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using test::make_app;

struct NamedStep {
  const char* name;
  doc::StepKind kind;
};

TEST(NewStepName, CountsStepsOfTheKindAndNumbersAfterTheLabel) {
  const doc::StepKind extrusion = doc::Extrude{};
  const doc::StepKind revolve = doc::Revolve{};
  const doc::StepKind fillet = doc::Fillet{};
  struct Case {
    const char* what;
    std::vector<NamedStep> steps;
    const char* want;
  };
  // The number is one more than the larger of two values: how many steps are of the kind, and the
  // largest number that follows the label in any step's name. Four extrusions with unusable
  // endings give 5 from the count alone, while a fillet called Vysunuti5 gives 6 from its name.
  // The last 64-bit value is still read and its successor needs one more bit, so adding one must
  // not wrap to 0.
  const Case cases[] = {
      {"empty recipe", {}, "Vysunutí1"},
      {"two extrusions and a revolve",
       {{"Vysunutí1", extrusion}, {"Vysunutí2", extrusion}, {"Rotace1", revolve}},
       "Vysunutí3"},
      {"the largest number wins over the count", {{"Vysunutí7", extrusion}}, "Vysunutí8"},
      {"renamed extrusions still count", {{"A", extrusion}, {"B", extrusion}}, "Vysunutí3"},
      {"a name without diacritics counts for any kind", {{"Vysunuti5", fillet}}, "Vysunutí6"},
      {"only a whole number after the label counts",
       {{"Vysunutí", extrusion},
        {"Vysunutí+4", extrusion},
        {"Vysunutí-2", extrusion},
        {"Vysunutí 3", extrusion}},
       "Vysunutí5"},
      {"a number past 64 bits does not count", {{"Vysunutí18446744073709551616", extrusion}}, "Vysunutí2"},
      {"the largest 64-bit number still gets one more",
       {{"Vysunutí18446744073709551615", extrusion}},
       "Vysunutí18446744073709551616"},
      {"other labels do not count", {{"Rotace9", revolve}}, "Vysunutí1"},
  };
  for (const Case& c : cases) {
    // A new document for each case, so that steps of earlier rows are not counted.
    FakeFrameDriver driver;
    auto app = make_app(driver);
    for (const NamedStep& s : c.steps)
      doc::doc_insert_new_step(*app->real_document(), s.name, s.kind);
    EXPECT_EQ(new_step_name(*app, "Vysunutí", extrusion), c.want) << c.what;
  }
  FakeFrameDriver driver;
  auto demo = make_app(driver, true);
  // The demo has no real document whose steps could be counted, so numbering starts at 1.
  EXPECT_EQ(new_step_name(*demo, "Vysunutí", extrusion), "Vysunutí1");
}

TEST(DocEdits, AddWriteOverUndoAndRedoOnTheRealEvaluator) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  doc::Document& d = *app->real_document();

  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  EXPECT_EQ(app->status, (StatusLine{"Náčrt1: hotovo", false}));
  EXPECT_FALSE(app->view.fit_request); // a sketch makes no body

  // Something has to be selected beforehand, or the empty selection checked after adding would
  // prove nothing.
  app->selection = {SelectionItem{kSelectionOrigin, 1, 0, 0, 0}};
  const auto extrusion = doc_add_step(*app, "Vysunutí", test::extrude_of(*sketch, "10 mm"));
  ASSERT_TRUE(extrusion);
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  // 10 × 20 × 10 gives 2000 mm³; the 15 mm and 5 mm heights used later give 3000 and 1000.
  EXPECT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6);
  EXPECT_TRUE(app->selection.empty()); // adding clears the selection
  EXPECT_TRUE(app->view.fit_request);  // the first body
  ASSERT_EQ(app->caches.bodies->size(), 1u);
  EXPECT_EQ(app->caches.steps->size(), 2u);
  EXPECT_EQ(d.undo.size(), 2u);

  // Reset by hand, so that the check after the update sees only a request made by the update.
  app->view.fit_request = false;
  doc_update_step(*app, *extrusion, test::extrude_of(*sketch, "15 mm"), false);
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  EXPECT_EQ(d.undo.size(), 3u);
  EXPECT_NEAR(test::body_volume(d, *extrusion), 3000.0, 1e-6);
  EXPECT_FALSE(app->view.fit_request); // the body was there before

  doc_undo_redo(*app, true);
  EXPECT_EQ(app->status, (StatusLine{"Zpět", false}));
  EXPECT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6);
  doc_undo_redo(*app, false);
  EXPECT_EQ(app->status, (StatusLine{"Znovu", false}));
  EXPECT_NEAR(test::body_volume(d, *extrusion), 3000.0, 1e-6);
  doc_undo_redo(*app, false);
  EXPECT_EQ(app->status, (StatusLine{"Znovu: není co vrátit", true}));

  // Written in place (a sketch session's write-back): no undo entry, the redo stack emptied.
  doc_undo_redo(*app, true);
  // The write in place needs a redo entry to throw away, otherwise the empty redo stack checked
  // below would say nothing.
  ASSERT_EQ(d.redo.size(), 1u);
  doc_update_step(*app, *extrusion, test::extrude_of(*sketch, "5 mm"), true);
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  // The undo just before brought the depth from 3 to 2, and the write in place leaves it there.
  EXPECT_EQ(d.undo.size(), 2u);
  EXPECT_TRUE(d.redo.empty());
  EXPECT_NEAR(test::body_volume(d, *extrusion), 1000.0, 1e-6);

  // A step that is gone: its (empty) name and the document's text.
  doc_update_step(*app, 99, test::extrude_of(*sketch, "1 mm"), false);
  EXPECT_EQ(app->status, (StatusLine{": Krok 99 neexistuje", true}));

  // Undoing every step leaves nothing to undo.
  doc_undo_redo(*app, true);
  // The two entries left are the adding of the extrusion and of the sketch; the refused update of
  // step 99 added none, so a third undo finds nothing.
  doc_undo_redo(*app, true);
  EXPECT_TRUE(app->caches.bodies->empty());
  doc_undo_redo(*app, true);
  EXPECT_EQ(app->status, (StatusLine{"Zpět: není co vrátit", true}));
}

TEST(DocEdits, TheDemoDocumentRefusesEveryEdit) {
  FakeFrameDriver driver;
  auto app = make_app(driver, true);
  // Stands for the user's selection, which a refused add must leave alone; a successful one clears
  // it.
  app->selection = {SelectionItem{kSelectionFace, 0, 5, 1, 0}};
  EXPECT_FALSE(doc_add_step(*app, "Vysunutí", doc::Extrude{}));
  EXPECT_FALSE(app->status);
  EXPECT_EQ(app->selection.size(), 1u);
  doc_update_step(*app, 1, doc::Extrude{}, false);
  EXPECT_FALSE(app->status);
  for (bool undo : {true, false}) {
    doc_undo_redo(*app, undo);
    EXPECT_EQ(app->status, (StatusLine{"Atrapa dokumentu nemá historii", true}));
  }
}

// The step reports with a recompute that waits at a gate, so it outlasts the document's 150 ms.
class StepReport : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  // Declared after the driver it is built with, so it is destroyed before it.
  std::unique_ptr<App> app = make_app(driver);
  std::shared_ptr<test::GateEvaluator::Gate> gate = std::make_shared<test::GateEvaluator::Gate>();

  void SetUp() override {
    test::start(driver, *app);
    // The gate is open while the document is set and gets its first frame: until the wake-up hook
    // exists a recompute runs on the calling thread, and a closed gate would block the test.
    gate->open = true;
    app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
    driver.frame(*app); // the first frame gives the document its wake-up hook
    ASSERT_TRUE(app->real_document()->recompute_hook);
    gate->open = false;
  }
  // Opens the gate and runs frames until the frame has taken the job's result.
  void finish() {
    gate->open = true;
    // The end of the job is not enough: the report is written by a frame that takes the result, so
    // the loop also waits until no report is pending.
    ASSERT_TRUE(kovra::test::step_until([&] { return !(app->recompute_running() || app->pending_report); },
                                        [&] { driver.frame(*app); }));
    ASSERT_FALSE(app->recompute_running());
  }
};

TEST_F(StepReport, ALongRecomputeReportsItsStepWhenItEnds) {
  const auto id = doc_add_step(*app, "Náčrt", test::blank_sketch());
  ASSERT_TRUE(id);
  // The gate is still closed, so the job cannot have finished and the status must say that it is
  // being computed.
  ASSERT_TRUE(app->recompute_running());
  EXPECT_EQ(app->status, (StatusLine{"Náčrt1: počítá se...", false}));
  finish();
  EXPECT_EQ(app->status, (StatusLine{"Náčrt1: hotovo", false}));
  EXPECT_FALSE(app->pending_report);
}

TEST_F(StepReport, TwoCommitsInOneFrameReportOnlyTheSecond) {
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  EXPECT_EQ(app->status, (StatusLine{"Náčrt1: počítá se...", false}));
  // The first step's job is still held at the gate, and this commit replaces the report that was
  // waiting for it.
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  EXPECT_EQ(app->status, (StatusLine{"Náčrt2: počítá se...", false}));
  finish();
  EXPECT_EQ(app->status, (StatusLine{"Náčrt2: hotovo", false}));
}

TEST_F(StepReport, AnUndoWithALongJobEndsWithRecomputeDone) {
  gate->open = true;
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
  EXPECT_EQ(app->status, (StatusLine{"Náčrt2: hotovo", false})); // within the document's wait
  gate->open = false;
  // With the cached result the undo would need no work, no job would be running and there would be
  // no later message to check.
  app->real_document()->step_cache.clear(); // so the first step is computed again
  doc_undo_redo(*app, true);
  EXPECT_EQ(app->status, (StatusLine{"Zpět", false}));
  ASSERT_TRUE(app->recompute_running());
  finish();
  // An undo names no step of its own to report, so the end of its job gives the general message in
  // place of a step's name and result.
  EXPECT_EQ(app->status, (StatusLine{"Přepočet hotov", false}));
}

TEST_F(StepReport, ASuppressedStepReportsSuppressed) {
  gate->open = true;
  const auto id = doc_add_step(*app, "Náčrt", test::blank_sketch());
  ASSERT_TRUE(id);
  ASSERT_TRUE(doc::doc_set_step_suppressed(*app->real_document(), *id, true));
  // Called directly, because the step was suppressed through the document and not through one of
  // the shell's edits, which report by themselves.
  report_step(*app, "Náčrt1", *id);
  EXPECT_EQ(app->status, (StatusLine{"Náčrt1: potlačeno", false}));
}

} // namespace
} // namespace kovra::app
