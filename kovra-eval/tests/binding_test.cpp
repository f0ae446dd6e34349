// Documents recomputing through the engine on their worker thread, and the thread binding of
// exact solids across documents: at most one job holds the UI thread's id, every way a job ends
// brings it back, and no solid is ever made with the lent marker as its owner.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {
namespace {

using core::kSolidOwnerLent;

constexpr std::size_t kMakeSlot = 43; // "group": makes a box, after the gate opens
constexpr std::size_t kUseSlot = 10;  // "delete": uses the exact solids of its listed bodies

std::atomic<bool> g_gate_open{true};
std::mutex g_names_mutex;
std::set<std::string> g_thread_names;

// Makes a 10 mm cube once the gate is open; a cancelled job stops waiting.
StepOutcome make_box(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind&) {
  {
    std::lock_guard lock(g_names_mutex);
    g_thread_names.insert(core::current_thread_name());
  }
  while (!g_gate_open.load()) {
    if (auto c = check_recompute_cancelled(ctx); !c)
      return std::unexpected(c.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto shape = occt::shape_make_box(10, 10, 10);
  if (!shape)
    return std::unexpected(shape.error());
  auto body = new_exact_body_from_shape(env.tolerance, std::move(*shape), doc::BodyId{ctx.step.id, 0},
                                        "Těleso 1", nullptr);
  if (!body)
    return std::unexpected(body.error());
  doc::COut out;
  step_output_push_body(out, std::move(*body));
  return std::make_shared<const doc::COut>(std::move(out));
}

// Touches every listed body's solid through the checking accessor (fatal on a foreign thread).
StepOutcome use_bodies(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  for (const doc::BodyId id : std::get<doc::DeleteBodies>(kind).bodies) {
    const doc::BodyEntry* entry = doc::eval_ctx_body(ctx, id);
    if (!entry)
      return std::unexpected(std::string("chybí těleso"));
    const ExactSolid* solid = geom_as_exact_checked(*body_geom_ref(entry->body));
    if (!solid || occt::shape_face_count(solid->shape_unchecked()) != 6)
      return std::unexpected(std::string("špatné těleso"));
  }
  return std::make_shared<const doc::COut>();
}

const StepRoutines& test_routines() {
  static const StepRoutines table = [] {
    StepRoutines t = builtin_step_routines();
    t[kMakeSlot] = &make_box;
    t[kUseSlot] = &use_bodies;
    return t;
  }();
  return table;
}

// Step 1 makes a box, step 2 uses it, step 3 is a sketch whose data cannot be read, step 4 a
// plugin step whose plugin is missing.
doc::Recipe box_recipe() {
  doc::Recipe r;
  auto add = [&](doc::StepKind k) {
    doc::Step s;
    s.id = r.steps.size() + 1;
    s.name = "Krok " + std::to_string(s.id);
    s.kind = std::move(k);
    r.steps.push_back(std::move(s));
  };
  add(doc::Group{});
  add(doc::DeleteBodies{{doc::BodyId{1, 0}}});
  doc::Sketch unreadable;
  unreadable.data = doc::SketchJson(nlohmann::json("náčrt"));
  add(std::move(unreadable));
  add(doc::PluginStep{"ozubeni", "1.0.0", {}});
  r.marker = r.steps.size();
  r.next_id = r.steps.size() + 1;
  return r;
}

// A document on the engine with the box recipe and a recompute hook (so recomputes run on a
// worker); nothing is evaluated yet.
std::unique_ptr<doc::Document> box_document() {
  auto d =
      std::make_unique<doc::Document>(make_step_evaluator(0.05, EvaluatorParts{&test_routines(), nullptr}));
  d->recipe = box_recipe();
  doc::doc_set_recompute_hook(*d, std::make_shared<const doc::RecomputeHook>([] {}));
  return d;
}

// Recomputes every step again (a start would reuse the cached outputs of the last one).
void recompute_afresh(doc::Document& d) {
  doc::doc_cancel_and_wait(d);
  d.step_cache.clear();
  doc::start_background_recompute(d);
}

// The document's last results are complete and its solids usable here with the UI thread's id.
void expect_complete(const doc::Document& d, core::SolidOwnerId ui) {
  ASSERT_EQ(d.step_status.size(), 4u);
  EXPECT_EQ(d.step_status.at(1).kind, doc::StepStatus::Kind::Done) << d.step_status.at(1).text;
  EXPECT_EQ(d.step_status.at(2).kind, doc::StepStatus::Kind::Done) << d.step_status.at(2).text;
  EXPECT_EQ(d.step_status.at(3).kind, doc::StepStatus::Kind::Error);
  EXPECT_TRUE(d.step_status.at(3).text.starts_with("špatná data náčrtu: ")) << d.step_status.at(3).text;
  EXPECT_EQ(d.step_status.at(4).kind, doc::StepStatus::Kind::Warning);
  ASSERT_EQ(d.bodies.size(), 1u); // the failing step left nothing behind
  const ExactSolid* solid = geom_as_exact_checked(*body_geom_ref(d.bodies.begin()->second.body));
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(solid->owner(), ui);
}

struct Binding : ::testing::Test {
  core::SolidOwnerId ui = 0;
  void SetUp() override {
    g_gate_open = true;
    ui = core::current_solid_owner_id();
    ASSERT_NE(ui, kSolidOwnerLent);
  }
  void TearDown() override {
    g_gate_open = true;
    EXPECT_EQ(core::solid_owner_id_slot(), ui); // every test hands the id back
  }
};

TEST_F(Binding, DocumentRecomputesOnItsWorkerThroughTheEngine) {
  {
    std::lock_guard lock(g_names_mutex);
    g_thread_names.clear();
  }
  auto d = box_document();
  recompute_afresh(*d);
  doc::doc_wait_recompute(*d);
  expect_complete(*d, ui);
  std::lock_guard lock(g_names_mutex);
  EXPECT_TRUE(g_thread_names.contains("kovra-prepocet"));
}

TEST_F(Binding, CancelledJobThenANewOneSolidsCarryTheUiId) {
  auto d = box_document();
  g_gate_open = false;
  recompute_afresh(*d); // waits in step 1
  EXPECT_EQ(core::solid_owner_id_slot(), kSolidOwnerLent);
  doc::doc_cancel_and_wait(*d);
  EXPECT_EQ(core::solid_owner_id_slot(), ui);
  EXPECT_EQ(d->step_status.at(1), doc::StepStatus::error("Přepočet zrušen"));

  recompute_afresh(*d);
  doc::doc_cancel_recompute(*d); // a cancel whose reply is only dropped with the job slot
  d->job.reset();
  d->job = std::make_unique<doc::RecomputeJobSlot>();
  EXPECT_EQ(core::solid_owner_id_slot(), ui);

  g_gate_open = true;
  recompute_afresh(*d);
  doc::doc_wait_recompute(*d);
  expect_complete(*d, ui);
}

TEST_F(Binding, StartingAnotherDocumentTakesTheIdBack) {
  auto a = box_document();
  auto b = box_document();
  g_gate_open = false;
  recompute_afresh(*a);
  recompute_afresh(*b); // cancels a's job first
  EXPECT_TRUE(a->recompute_interrupted);
  EXPECT_EQ(a->step_status.at(1), doc::StepStatus::error("Přepočet zrušen"));
  EXPECT_TRUE(doc::doc_resume_recompute(*a)); // a becomes active again: b is cancelled
  EXPECT_TRUE(b->recompute_interrupted);
  EXPECT_FALSE(a->recompute_interrupted);
  g_gate_open = true;
  doc::doc_wait_recompute(*a);
  EXPECT_TRUE(doc::doc_resume_recompute(*b));
  EXPECT_FALSE(doc::doc_resume_recompute(*a)); // finished: nothing to resume
  doc::doc_wait_recompute(*b);
  expect_complete(*a, ui);
  expect_complete(*b, ui);
}

TEST_F(Binding, TwoDocumentsRecomputingAlternatelyNeverLoseTheId) {
  auto a = box_document();
  auto b = box_document();
  for (int i = 0; i < 100; ++i) {
    recompute_afresh(i % 2 ? *a : *b);
    (void)doc::doc_resume_recompute(i % 2 ? *b : *a);
  }
  doc::doc_wait_recompute(*a);
  doc::doc_wait_recompute(*b);
  (void)doc::doc_resume_recompute(*a);
  doc::doc_wait_recompute(*a);
  (void)doc::doc_resume_recompute(*b);
  doc::doc_wait_recompute(*b);
  expect_complete(*a, ui);
  expect_complete(*b, ui);
}

TEST_F(Binding, SolidsMadeWhileAnotherDocumentsJobRunsGetTheUiId) {
  auto a = box_document();
  g_gate_open = false;
  recompute_afresh(*a);
  ASSERT_EQ(core::solid_owner_id_slot(), kSolidOwnerLent);
  // What decoding a cached output of a document being opened does.
  auto shape = occt::shape_make_box(1, 2, 3);
  ASSERT_TRUE(shape.has_value());
  auto decoded = new_exact_body_from_shape(0.05, std::move(*shape), doc::BodyId{1, 0}, "Těleso 1", nullptr);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::get<ExactSolid>(*body_geom_ref(*decoded)).owner(), ui);
  EXPECT_FALSE(body_geom_on_this_thread(*decoded)); // not until the id is back
  auto b = box_document();
  recompute_afresh(*b); // takes the id back first
  EXPECT_TRUE(a->recompute_interrupted);
  g_gate_open = true;
  doc::doc_wait_recompute(*b);
  expect_complete(*b, ui);
  EXPECT_NE(geom_as_exact_checked(*body_geom_ref(*decoded)), nullptr); // usable once the id is back
}

TEST_F(Binding, RefusedThreadRecomputesHereWithTheId) {
  auto d = box_document();
  d->job->spawn = [](std::move_only_function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  recompute_afresh(*d);
  expect_complete(*d, ui);
}

} // namespace
} // namespace kovra::eval
