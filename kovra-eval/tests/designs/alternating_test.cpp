// Two designs open side by side, edited in turn, each recomputed in the background as the
// application does it: a recompute hook set, every edit starting a job on a worker thread, the UI
// thread polling the job and its progress until the reply is installed. Both designs are bolts
// with the same modelled M10 thread, so the process-wide cache of thread solids is filled by one
// document's worker and read by the other's; the second also cuts an imported STL washer on its
// worker, and both solve their head sketch there. After every recompute the bodies must equal
// those of the same recipe evaluated alone on this thread. Starting one document's recompute
// while the other's still runs interrupts that one; resumed, it completes and is right too.

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/steps/thread_cache.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

// A bolt: a head sketched as a square of side "hlava" on XY, extruded 6; a d10 shank of length
// "delka" standing on it, threaded M10 over its whole length (modelled), joined to the head. With
// `washer`, a 24 × 24 × 2 STL plate beside it with a d11 hole cut by an exact cylinder.
struct Bolt {
  test::Design& d;
  doc::StepId head_sketch = 0, head = 0, shank = 0, thread = 0, bolt = 0, washer = 0, washer_tool = 0,
              washer_hole = 0;

  Bolt(test::Design& design, bool with_washer) : d(design) {
    EXPECT_TRUE(doc::doc_add_param(*d.doc, doc::UserParam{"delka", doc::Unit::mm, "6", ""}));
    EXPECT_TRUE(doc::doc_add_param(*d.doc, doc::UserParam{"hlava", doc::Unit::mm, "16", ""}));
    sketch::SketchData square;
    EXPECT_TRUE(
        sketch::sketch_add_rect_corner_size(square, -8, -8, 16, 16, std::string("a"), std::string("b")));
    doc::Sketch s = test::sketch_record(square);
    s.dims = {doc::SketchDim{"a", doc::Unit::mm, "hlava"}, doc::SketchDim{"b", doc::Unit::mm, "hlava"}};
    head_sketch = d.add(s, "Náčrt hlavy");
    doc::Extrude e;
    e.profile = doc::ProfileSketch{doc::StepRef{head_sketch}, {}};
    e.direction = doc::DirectionOne{};
    e.extent = doc::ExprText{"6"};
    e.taper = "0";
    e.start_offset = "0";
    head = d.add(e, "Hlava");

    doc::Primitive cyl;
    cyl.shape = doc::PrimCylinder{"10", "delka"};
    cyl.plane = doc::OriginPlane::xy;
    cyl.offset = {"0", "0", "6"};
    shank = d.add(cyl, "Dřík");
    doc::Thread t;
    t.face = round_face_of(*d.body({shank, 0}));
    t.size = "10";
    t.pitch = "0";
    t.modeled = true;
    t.full_length = true;
    t.offset = "0";
    t.length = "0";
    thread = d.add(t, "Závit");
    doc::Combine c;
    c.target = {head, 0};
    c.tools = {{shank, 0}};
    c.operation = doc::CombineOperation::join;
    bolt = d.add(c, "Šroub");

    if (!with_washer)
      return;
    d.store("stl/podlozka.stl", test::binary_stl(test::box_mesh({30, -12, 0}, {24, 24, 2})));
    washer = d.add(test::stl_import("stl/podlozka.stl"), "Podložka");
    doc::Primitive drill;
    drill.shape = doc::PrimCylinder{"11", "4"};
    drill.plane = doc::OriginPlane::xy;
    drill.offset = {"42", "0", "-1"};
    washer_tool = d.add(drill, "Vrták");
    doc::StlCut cut;
    cut.body = {washer, 0};
    cut.tool = {washer_tool, 0};
    cut.mode = doc::StlCutMode::remove_inside;
    washer_hole = d.add(cut, "Otvor");
  }

  // The shank's cylindrical face by the name it carries.
  static doc::TopoRef round_face_of(const doc::CBody& body) {
    doc::TopoRef ref;
    ref.body = body.key;
    const ExactSolid* solid = test::exact_of(body);
    for (std::size_t k = 0; solid && k < body.elements->faces.size(); ++k)
      if (occt::shape_cylinder_face_params(solid->shape_unchecked(), static_cast<std::int32_t>(k + 1))) {
        ref.name = body.elements->faces[k].name;
        return ref;
      }
    ADD_FAILURE() << "the shank has no round face";
    return ref;
  }
};

// Volumes of every body of a document, by key.
std::map<doc::BodyId, double> volumes(const doc::Document& doc) {
  std::map<doc::BodyId, double> out;
  for (const auto& [key, entry] : doc.bodies)
    out[key] = volume_of(entry.body);
  return out;
}

// The bolt's volume for a shank length and head side: the head, and the threaded shank between
// its minor and its major cylinder.
void expect_bolt_volume(double v, double length, double side) {
  const double minor = 10 - 1.25 * 0.8660254037844386 * 1.5;
  EXPECT_GT(v, side * side * 6 + kPi * minor * minor / 4 * length);
  EXPECT_LT(v, side * side * 6 + kPi * 25 * length);
}

// The bodies the recipe gives when it is evaluated alone on this thread, for each set of values.
struct Truth {
  std::map<std::pair<std::string, std::string>, std::map<doc::BodyId, double>> seen;
  const std::map<doc::BodyId, double>& of(bool washer, const std::string& length, const std::string& side) {
    auto& slot = seen[{length + (washer ? "+" : ""), side}];
    if (slot.empty()) {
      test::Design alone;
      Bolt b(alone, washer);
      EXPECT_TRUE(doc::doc_set_param_expr(*alone.doc, "delka", length));
      EXPECT_TRUE(doc::doc_set_param_expr(*alone.doc, "hlava", side));
      slot = volumes(*alone.doc);
    }
    return slot;
  }
};

// One open design recomputed in the background; the hook counts the worker's replies.
struct OpenDesign : test::CountedDesign {
  Bolt bolt;
  bool washer;
  std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);

  explicit OpenDesign(bool with_washer) : bolt(*this, with_washer), washer(with_washer) {
    auto counter = replies;
    doc::doc_set_recompute_hook(
        *doc, std::make_shared<const doc::RecomputeHook>([counter] { counter->fetch_add(1); }));
  }

  // What the application's frame loop does until the reply is in: poll, show the progress.
  void poll_until_installed() {
    const auto start = std::chrono::steady_clock::now();
    while (doc::doc_job_progress(*doc)) {
      if (doc::doc_poll_recompute(*doc))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the job never ended";
    }
  }

  void expect_right(Truth& truth, const std::string& length, const std::string& side) {
    for (const doc::StepId id : log->take())
      EXPECT_NE(doc::doc_step_status(*doc, id).kind, Kind::Error) << said(id);
    EXPECT_EQ(status(bolt.bolt).kind, Kind::Done) << said(bolt.bolt);
    const auto got = volumes(*doc);
    const auto& want = truth.of(washer, length, side);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, v] : want) {
      ASSERT_TRUE(got.contains(key));
      EXPECT_NEAR(got.at(key), v, 1e-9 * v) << key.step;
    }
    expect_bolt_volume(got.at({bolt.head, 0}), std::stod(length), std::stod(side));
    if (washer) {
      const double w = got.at({bolt.washer, 0});
      EXPECT_LT(w, 24 * 24 * 2 - kPi * 5.45 * 5.45 * 2);
      EXPECT_GT(w, 24 * 24 * 2 - kPi * 5.5 * 5.5 * 2);
    }
  }
};

TEST(AlternatingDocuments, EditedInTurnAndRecomputedInTheBackground) {
  Truth truth;
  OpenDesign a(false), b(true);
  ASSERT_NE(b.bolt.washer_hole, 0u);
  a.expect_right(truth, "6", "16");
  b.expect_right(truth, "6", "16");

  struct Round {
    const char* length;
    const char* side;
  };
  // Lengths the other document has just threaded come from the shared cache.
  const Round rounds[] = {{"8", "16"}, {"6", "18"}, {"8", "18"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(testing::Message() << "delka " << r.length << ", hlava " << r.side);
    for (OpenDesign* d : {&a, &b}) {
      const int before = d->replies->load();
      const std::uint64_t builds = thread_shape_build_count();
      ASSERT_TRUE(doc::doc_set_param_expr(*d->doc, "delka", r.length));
      ASSERT_TRUE(doc::doc_set_param_expr(*d->doc, "hlava", r.side));
      d->poll_until_installed();
      EXPECT_GT(d->replies->load(), before); // the recompute ran on a worker
      d->expect_right(truth, r.length, r.side);
      // The second document finds every thread of these lengths in the cache.
      if (d == &b) {
        EXPECT_EQ(thread_shape_build_count(), builds);
      }
    }
  }
}

TEST(AlternatingDocuments, AnInterruptedRecomputeResumesAndIsRight) {
  Truth truth;
  OpenDesign a(false), b(true);
  ASSERT_NE(b.bolt.washer_hole, 0u);
  for (const char* length : {"10"}) {
    SCOPED_TRACE(length);
    // The second edit follows at once, as when the user switches tabs mid-recompute: a's job, if
    // still running, is cancelled and a is marked for a recompute when it is shown again.
    ASSERT_TRUE(doc::doc_set_param_expr(*a.doc, "delka", length));
    ASSERT_TRUE(doc::doc_set_param_expr(*b.doc, "delka", length));
    EXPECT_FALSE(doc::doc_job_progress(*a.doc).has_value());
    b.poll_until_installed();
    b.expect_right(truth, length, "16");
    if (a.doc->recompute_interrupted) {
      EXPECT_TRUE(doc::doc_resume_recompute(*a.doc));
      a.poll_until_installed();
    }
    EXPECT_FALSE(a.doc->recompute_interrupted);
    a.expect_right(truth, length, "16");
  }
}

} // namespace
} // namespace kovra::eval
