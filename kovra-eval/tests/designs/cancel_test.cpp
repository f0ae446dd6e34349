// Long designs cancelled as the user cancels them, on the background worker the application uses. A
// d64 bar 200 long gets a modelled M64 thread over its whole length, which costs the kernel
// seconds: cancelled 50 ms after the step went in (or once the start has handed the frame back and
// the worker is at the step, when that is later), the worker must stop within a second of its own
// processor time, the thread step must say it was cancelled and leave nothing of a half-cut bar
// behind, and the next recompute, with a short thread instead, must complete from the cache of the
// bar.
//
// A plate drilled with a 30 × 30 grid of holes, by one hole step or by a pattern of one hole,
// spends part of its time outside its one cut, on a drill and its names for every point or
// instance: cancelled 50, 150 or 400 ms after the step went in (or once the start has handed the
// frame back and the worker is at the step, when that is later), it must stop within a second of
// the worker's own time, leave the plate as it was, and a short drilling must complete afterwards.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

#include <gtest/gtest.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using Clock = std::chrono::steady_clock;
using test::kPi;
using test::volume_of;

using kovra::test::cpu_seconds;
using kovra::test::kBuildSlowdown;

// The clock of the thread evaluating a step, known only while it evaluates one, and its processor
// time when the last evaluation returned.
struct WorkerClock {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<clockid_t> clock;
  doc::StepId step = 0;
  bool ended = false; // the evaluation of `step` has returned
  double cpu_at_end = 0;

  // The evaluating thread's processor time once it evaluates `id`, waiting for the worker to come
  // to it (a slow build may still be preparing the recompute); none when that evaluation has ended
  // already or does not begin within a minute. The lock keeps the thread inside the evaluation, so
  // its clock is still valid when read.
  [[nodiscard]] std::optional<double> when_in(doc::StepId id) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return step == id && (clock || ended); });
    if (step != id || !clock)
      return std::nullopt;
    return cpu_seconds(*clock);
  }
  [[nodiscard]] double last_end() {
    std::scoped_lock lock(mutex);
    return cpu_at_end;
  }

  // Notes the evaluating thread's clock while it evaluates, and its processor time at the end.
  template <class Evaluate> auto around(const doc::EvalContext& ctx, Evaluate&& evaluate) {
    {
      clockid_t own{};
      std::scoped_lock lock(mutex);
      if (pthread_getcpuclockid(pthread_self(), &own) == 0)
        clock = own;
      step = ctx.step.id;
      ended = false;
    }
    changed.notify_all();
    auto result = evaluate();
    {
      std::scoped_lock lock(mutex);
      clock.reset();
      ended = true;
      cpu_at_end = cpu_seconds(CLOCK_THREAD_CPUTIME_ID).value_or(0);
    }
    changed.notify_all();
    return result;
  }
};

// The engine's evaluator, which reports the clock of the thread it evaluates on (the document's
// worker); everything else is passed through.
using ClockedEvaluator = test::WatchedEvaluator<WorkerClock>;

constexpr double kBar = kPi * 32 * 32 * 200;

doc::Thread m64(doc::TopoRef face, const char* length) {
  doc::Thread t;
  t.face = std::move(face);
  t.size = "64";
  t.pitch = "0";
  t.modeled = true;
  t.full_length = length == nullptr;
  t.offset = "0";
  t.length = length ? length : "0";
  return t;
}

// Polls as the application's frame loop does until the running job's reply is installed; the
// time it took.
std::chrono::duration<double> poll_until_installed(doc::Document& d) {
  const auto start = Clock::now();
  while (doc::doc_job_progress(d) && !doc::doc_poll_recompute(d)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Clock::now() - start > std::chrono::seconds(60)) {
      ADD_FAILURE() << "the job never ended";
      doc::doc_cancel_and_wait(d);
    }
  }
  return Clock::now() - start;
}

TEST(DesignCancel, ALongThreadStopsWithinASecondAndTheNextRecomputeCompletes) {
  test::CountedDesign d;
  auto clock = std::make_shared<WorkerClock>();
  d.doc = doc::doc_new(std::make_unique<ClockedEvaluator>(test::counting_evaluator(d.log), clock));
  doc::Primitive bar;
  bar.shape = doc::PrimCylinder{"64", "200"};
  bar.plane = doc::OriginPlane::xy;
  bar.offset = {"0", "0", "0"};
  const doc::StepId cylinder = d.add(bar, "Tyč");
  ASSERT_EQ(d.status(cylinder).kind, Kind::Done) << d.said(cylinder);
  const doc::TopoRef face = test::curved_face(*d.body({cylinder, 0}));
  EXPECT_EQ(d.log->take(), std::vector<doc::StepId>{cylinder});
  doc::doc_set_recompute_hook(*d.doc, std::make_shared<const doc::RecomputeHook>([] {}));

  const auto started = Clock::now();
  const doc::StepId thread = d.add(m64(face, nullptr), "Závit");
  // The start waits a little for a short job; this one is still being cut.
  ASSERT_TRUE(doc::doc_job_progress(*d.doc)) << "the thread was cut before it could be cancelled";
  std::this_thread::sleep_until(started + std::chrono::milliseconds(50));
  const std::optional<double> cpu_at_request = clock->when_in(thread);
  doc::doc_cancel_recompute(*d.doc);
  poll_until_installed(*d.doc);
  ASSERT_TRUE(cpu_at_request) << "the thread was not being cut when it was to be cancelled";
  EXPECT_LT(clock->last_end() - *cpu_at_request, 1.0 * kBuildSlowdown);

  const doc::StepStatus status = d.status(thread);
  EXPECT_EQ(status.kind, Kind::Error);
  EXPECT_TRUE(status.text == doc::kCancelledText || status.text == "jadro: zrušeno") << status.text;
  EXPECT_EQ(d.result(thread), nullptr);
  // Only the whole bar: nothing the thread had begun to cut.
  ASSERT_EQ(d.body_count(), 1u);
  ASSERT_NE(d.body({cylinder, 0}), nullptr);
  EXPECT_NEAR(volume_of(*d.body({cylinder, 0})), kBar, 1e-9 * kBar);
  EXPECT_EQ(d.log->take(), std::vector<doc::StepId>{thread});

  // Two turns at the top instead: the bar comes from the cache, the thread is cut and done. Its
  // groove lies between the major and the minor cylinder (minor radius 32 − 5/8·H, H = 0.866·6).
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, thread, m64(face, "12")));
  poll_until_installed(*d.doc);
  EXPECT_EQ(d.status(cylinder).kind, Kind::Done) << d.said(cylinder);
  EXPECT_EQ(d.status(thread).kind, Kind::Done) << d.said(thread);
  EXPECT_EQ(d.log->take(), std::vector<doc::StepId>{thread});
  ASSERT_EQ(d.body_count(), 1u);
  const double minor = 32 - 0.625 * 0.8660254037844386 * 6;
  const double v = volume_of(*d.body({cylinder, 0}));
  EXPECT_LT(v, kBar);
  EXPECT_GT(v, kBar - kPi * (32 * 32 - minor * minor) * 12);
}

doc::PointRef at(double x, double y, double z) {
  return doc::ExprVec3{std::to_string(x), std::to_string(y), std::to_string(z)};
}

// The top of a plate 10 thick, facing up: holes go down.
const doc::PlaneRef kPlateTop = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};

// d4 holes through the plate at (first + 10 i, first + 10 j) for i, j below n.
doc::Hole hole_grid(doc::BodyId plate, std::size_t n, double first) {
  doc::Hole h;
  h.face = kPlateTop;
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i)
      h.points.push_back(at(first + 10.0 * double(i), first + 10.0 * double(j), 10));
  h.kind = doc::HoleSimple{};
  h.diameter = "4";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {plate};
  return h;
}

// The hole step repeated n × n times, 10 apart along x and y, into the plate.
doc::Pattern hole_pattern(doc::StepId hole, doc::BodyId plate, const char* n) {
  doc::PatternDir x;
  x.axis = doc::OriginAxis::x;
  x.count = n;
  x.distance = "10";
  x.distribution = doc::PatternDistribution::spacing;
  doc::PatternDir y = x;
  y.axis = doc::OriginAxis::y;
  doc::Pattern p;
  p.objects = std::vector<doc::StepRef>{{hole}};
  p.kind = doc::PatternRectangular{x, y};
  p.targets = {plate};
  return p;
}

constexpr double kDrill = 40 * kPi; // a d4 hole through 10 mm

// A plate and the long step that drills it, with a short step of the same kind.
struct DrilledPlate {
  doc::BodyId plate;
  doc::StepKind long_step;
  doc::StepKind short_step;
  double before = 0;      // the plate's volume before the long step
  double after_short = 0; // and after the short one
};

// A 310 × 310 plate and one hole step with 900 points, or four.
DrilledPlate hole_step_plate(test::Design& d) {
  const doc::StepId plate = d.add(test::box_primitive("310", "310", "10"), "Deska");
  const doc::BodyId body{plate, 0};
  return {body, hole_grid(body, 30, 10), hole_grid(body, 2, 10), 310.0 * 310 * 10,
          310.0 * 310 * 10 - 4 * kDrill};
}

// A 300 × 300 plate with one hole, and the pattern of the hole 30 × 30 times, or 2 × 2.
DrilledPlate pattern_plate(test::Design& d) {
  const doc::StepId plate = d.add(test::box_primitive("300", "300", "10"), "Deska");
  const doc::BodyId body{plate, 0};
  const doc::StepId hole = d.add(hole_grid(body, 1, 5), "Díra");
  EXPECT_EQ(d.status(hole).kind, Kind::Done) << d.said(hole);
  return {body, hole_pattern(hole, body, "30"), hole_pattern(hole, body, "2"), 300.0 * 300 * 10 - kDrill,
          300.0 * 300 * 10 - 4 * kDrill};
}

TEST(DesignCancel, AThirtyByThirtyDrillingStopsWithinASecond) {
  struct Case {
    const char* what;
    DrilledPlate (*build)(test::Design&);
  };
  const Case cases[] = {{"hole step", &hole_step_plate}, {"feature pattern", &pattern_plate}};
  for (const Case& c : cases) {
    for (const int ms : {50, 150, 400}) {
      SCOPED_TRACE(std::string(c.what) + ", cancelled at " + std::to_string(ms) + " ms");
      test::Design d;
      auto clock = std::make_shared<WorkerClock>();
      d.doc = doc::doc_new(std::make_unique<ClockedEvaluator>(make_step_evaluator(0.05), clock));
      // The plate (and its first hole) on the calling thread, before the worker is in use.
      const DrilledPlate plate = c.build(d);
      ASSERT_EQ(d.body_count(), 1u);
      doc::doc_set_recompute_hook(*d.doc, std::make_shared<const doc::RecomputeHook>([] {}));

      const auto started = Clock::now();
      const doc::StepId id = d.add(plate.long_step, "Vrtání");
      ASSERT_TRUE(doc::doc_job_progress(*d.doc)) << "the plate was drilled before it could be cancelled";
      std::this_thread::sleep_until(started + std::chrono::milliseconds(ms));
      const std::optional<double> cpu_at_request = clock->when_in(id);
      const auto requested = Clock::now();
      doc::doc_cancel_recompute(*d.doc);
      const auto took = poll_until_installed(*d.doc);
      ASSERT_TRUE(cpu_at_request) << "the drilling was not under way when it was to be cancelled";
      const double stopped_after = clock->last_end() - *cpu_at_request;
      EXPECT_LT(stopped_after, 1.0 * kBuildSlowdown);
      std::printf("%s: cancelled %.3f s after the start, the worker stopped after %.3f s of its time "
                  "(%.3f s on the wall clock)\n",
                  c.what, std::chrono::duration<double>(requested - started).count(), stopped_after,
                  took.count());

      EXPECT_EQ(d.status(id), doc::StepStatus::error(std::string(doc::kCancelledText)));
      EXPECT_EQ(d.result(id), nullptr);
      ASSERT_EQ(d.body_count(), 1u);
      ASSERT_NE(d.body(plate.plate), nullptr);
      EXPECT_NEAR(volume_of(*d.body(plate.plate)), plate.before, 1e-6);

      // The short drilling instead completes on the plate as it was.
      ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, id, plate.short_step));
      poll_until_installed(*d.doc);
      EXPECT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
      ASSERT_EQ(d.body_count(), 1u);
      ASSERT_NE(d.body(plate.plate), nullptr);
      EXPECT_NEAR(volume_of(*d.body(plate.plate)), plate.after_short, 1e-6);
    }
  }
}

} // namespace
} // namespace kovra::eval
