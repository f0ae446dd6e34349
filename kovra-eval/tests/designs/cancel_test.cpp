// A long design cancelled as the user cancels it: a d64 bar 200 long gets a modelled M64 thread
// over its whole length, which costs the kernel seconds, on the background worker the application
// uses. Cancelled 50 ms after the step went in (or as soon as the start hands the frame back, when
// that is later), the job must end within a second, the thread step must say it was cancelled
// and leave nothing of a half-cut bar behind, and the next recompute, with a short thread instead,
// must complete from the cache of the bar.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using Clock = std::chrono::steady_clock;
using test::kPi;
using test::volume_of;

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
  doc::doc_cancel_recompute(*d.doc);
  const auto took = poll_until_installed(*d.doc);
  EXPECT_LT(took.count(), 1.0);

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

} // namespace
} // namespace kovra::eval
