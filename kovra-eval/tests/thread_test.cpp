// The thread step through real designs: sizes fitted from the ISO table and refused with their
// suggestions, the designation, a cosmetic thread that leaves the body alone and keeps its
// description through a saved and reopened document, a modelled M10 thread measured against its
// minor and major cylinders with its faces named, the cache of thread solids (keyed hash, hits,
// eviction, a damaged entry) and a long modelled thread cancelled while it is cut.

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-eval/src/steps/thread_cache.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-occt/src/modify/modify.hpp"

namespace kovra::eval {
namespace {

using test::Design;
using test::kPi;
using test::volume_of;

doc::Primitive cylinder(double diameter, double height) {
  doc::Primitive p;
  p.shape = doc::PrimCylinder{number_text_trimmed(diameter), number_text_trimmed(height)};
  p.plane = doc::OriginPlane::xy;
  p.offset = {"0", "0", "0"};
  return p;
}

// A 30 × 30 × 20 block with a hole of the diameter through it, centred at (15, 15).
void add_block_with_hole(Design& d, double diameter) {
  const doc::StepId block = d.add(test::box_primitive("30", "30", "20"));
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "20"}, {"0", "0", "1"}};
  h.points = {doc::ExprVec3{"15", "15", "20"}};
  h.kind = doc::HoleSimple{};
  h.diameter = number_text_trimmed(diameter);
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {doc::BodyId{block, 0}};
  const doc::StepId hole = d.add(h);
  ASSERT_EQ(d.status(hole).kind, doc::StepStatus::Kind::Done) << d.said(hole);
}

// The reference to the body's first cylindrical face (or, with `cylindrical` false, its first
// other face) by the name the body carries.
doc::TopoRef face_of(const doc::CBody& body, bool cylindrical = true) {
  const ExactSolid* solid = test::exact_of(body);
  EXPECT_NE(solid, nullptr);
  doc::TopoRef ref;
  ref.body = body.key;
  for (std::size_t k = 0; solid && k < body.elements->faces.size(); ++k) {
    const bool is_cylinder =
        occt::shape_cylinder_face_params(solid->shape_unchecked(), static_cast<std::int32_t>(k + 1))
            .has_value();
    if (is_cylinder == cylindrical) {
      ref.name = body.elements->faces[k].name;
      return ref;
    }
  }
  ADD_FAILURE() << "no such face";
  return ref;
}

doc::Thread thread_on(doc::TopoRef face, std::string size, std::string pitch = "0") {
  doc::Thread t;
  t.face = std::move(face);
  t.size = std::move(size);
  t.pitch = std::move(pitch);
  t.full_length = true;
  t.offset = "0";
  t.length = "0";
  return t;
}

TEST(Thread, SizesFromTheIsoTable) {
  struct Case {
    const char* what;
    bool hole;
    double d;
    const char* size;
    const char* pitch;
    const char* class_;
    bool left_hand;
    std::string said; // the designation, or the error
    bool fails;
  };
  const Case cases[] = {
      {"a tap-drill hole gets M10", true, 8.5, "0", "0", "", false, "M10x1.5 - 6H", false},
      {"a hole at the nominal size", true, 9.5, "10", "1.5", "", false, "M10x1.5 - 6H", false},
      {"a shaft within 2 %", false, 10.1, "10", "0", "", false, "M10x1.5 - 6g", false},
      {"a shaft fitted to its size", false, 12, "0", "0", "", false, "M12x1.75 - 6g", false},
      {"a fine pitch", false, 10, "10", "1.25", "6h", false, "M10x1.25 - 6h", false},
      {"left-hand with its class", false, 8, "8", "0", "6e", true, "M8x1.25 - 6e LH", false},
      {"a shaft too thick for any size", false, 10.3, "10", "0", "", false,
       "válec 10.3 mm se nehodí pro M10, žádná velikost ISO na ni nesedí", true},
      {"a shaft that suits M12", false, 11.9, "10", "0", "", false,
       "válec 11.9 mm se nehodí pro M10, pro tuto plochu je M12", true},
      {"a hole too wide for M10", true, 10.5, "10", "1.5", "", false,
       "díra 10.5 mm se nehodí pro M10 (musí mít 8.38 až 10 mm), pro tuto plochu je M12", true},
      {"a size outside the table", false, 7, "7", "0", "", false, "M7 není v tabulce ISO, zadej stoupání",
       true},
      {"a size expression that fails", false, 10, "10 +", "0", "", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    if (c.hole)
      add_block_with_hole(d, c.d);
    else
      d.add(cylinder(c.d, 20));
    const doc::CBody* body = d.body({1, 0});
    ASSERT_NE(body, nullptr);
    doc::Thread t = thread_on(face_of(*body), c.size, c.pitch);
    t.class_ = c.class_;
    t.left_hand = c.left_hand;
    const doc::StepId id = d.add(t);
    if (c.fails) {
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
      if (!c.said.empty()) {
        EXPECT_EQ(d.status(id).text, c.said);
      }
      continue;
    }
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const ThreadInfo* info = step_output_thread_info(*d.result(id));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->designation, c.said);
    EXPECT_EQ(info->geometry.internal, c.hole);
    EXPECT_NEAR(info->geometry.face_radius, c.d / 2, 1e-9);
  }
}

TEST(Thread, CosmeticThreadLeavesTheBodyAndKeepsItsDescription) {
  Design d;
  d.add(cylinder(10, 20));
  const doc::CBody before = *d.body({1, 0});
  doc::Thread t = thread_on(face_of(before), "0");
  t.full_length = false;
  t.offset = "2";
  t.length = "12";
  t.flip = true;
  const doc::StepId id = d.add(t);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::COutPtr out = d.result(id);
  EXPECT_TRUE(out->bodies.empty());
  EXPECT_TRUE(out->removed.empty());
  ASSERT_EQ(d.body_count(), 1u);
  EXPECT_EQ(d.body({1, 0})->geom, before.geom);
  const ThreadInfo* info = step_output_thread_info(*out);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->designation, "M10x1.5 - 6g");
  EXPECT_FALSE(info->modeled);
  EXPECT_FALSE(info->unthreaded);
  // Measured from the top: the axis points down, the thread runs 2 to 14 mm below the top.
  const ThreadGeom& g = info->geometry;
  EXPECT_NEAR(g.axis[2], -1, 1e-12);
  EXPECT_NEAR(g.end - g.start, 12, 1e-9);
  EXPECT_NEAR(g.origin[2] + g.start * g.axis[2], 18, 1e-9);

  // The description comes back from the saved document's cache entry, and the step is reused.
  auto bytes = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  auto opened = doc::open_document(*bytes, make_step_evaluator(0.05));
  ASSERT_TRUE(opened) << opened.error();
  doc::doc_wait_recompute(**opened);
  EXPECT_TRUE((*opened)->evaluated_steps.empty());
  const doc::COutPtr again = doc::doc_step_result(**opened, id);
  ASSERT_NE(again, nullptr);
  const ThreadInfo* read = step_output_thread_info(*again);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->designation, info->designation);
  EXPECT_EQ(read->geometry, info->geometry);
  EXPECT_FALSE(read->modeled);
  EXPECT_FALSE(read->unthreaded);
}

TEST(Thread, ModelledInfoRoundTripsThroughACacheEntry) {
  auto info = std::make_shared<ThreadInfo>();
  info->designation = "M8x1.25 - 6e LH";
  info->geometry = ThreadGeom{{0.1, -0.2, 0, 0.05}, {1, 2, 3}, {0, 0, -1}, -20, -2.5, 8,   1.25,
                              1.0825317547305482,   7.188,     6.647,      4,   true, true};
  info->unthreaded = std::make_shared<const std::string>("not checked here");
  info->modeled = true;
  doc::COut out;
  out.extra = info;
  const auto bytes = cache::store_cached_output(out);
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_TRUE(text.starts_with(R"({"bodies":[],"removed":[],"sketch":null,"construct":null,"thread":{)"))
      << text;
  const auto loaded = cache::load_cached_output(*bytes, 0.05);
  ASSERT_TRUE(loaded);
  const ThreadInfo* read = step_output_thread_info(**loaded);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->designation, info->designation);
  EXPECT_EQ(read->geometry, info->geometry);
  ASSERT_TRUE(read->unthreaded);
  EXPECT_EQ(*read->unthreaded, *info->unthreaded);
  EXPECT_TRUE(read->modeled);

  // A damaged description refuses the entry, so the step is evaluated again.
  for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"("offsets":[0.1,-0.2,0.0,0.05])", R"("offsets":[0.1,-0.2,0.0])"},
           {R"("modeled":true)", R"("modeled":1)"},
           {R"("designation":)", R"("name":)"}}) {
    std::string damaged = text;
    const auto at = damaged.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    damaged.replace(at, from.size(), to);
    EXPECT_FALSE(cache::load_cached_output(
        std::span(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()), 0.05))
        << to;
  }
}

TEST(Thread, Refusals) {
  Design d;
  d.add(cylinder(10, 20));
  const doc::CBody body = *d.body({1, 0});
  doc::Thread flat = thread_on(face_of(body, false), "10");
  doc::Thread lost = thread_on(face_of(body), "10");
  std::get<doc::FaceName>(lost.face.name).role = "nic";
  doc::Thread past = thread_on(face_of(body), "10");
  past.full_length = false;
  past.offset = "25";
  past.length = "5";
  const std::pair<doc::Thread, std::string> cases[] = {
      {flat, "plocha závitu není válcová"},
      {lost, "plocha závitu nenalezena"},
      {past, "špatné zadání: závit má nulovou délku (posun je za koncem plochy)"},
  };
  for (const auto& [t, error] : cases) {
    const doc::StepId id = d.add(t);
    EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
    EXPECT_EQ(d.status(id).text, error);
  }
  // A mesh body is refused before its faces are looked at.
  test::StepUnderTest s{doc::StepKind{doc::Thread{}}};
  s.add_input(test::mesh_box_body({1, 0}));
  const doc::Thread on_mesh = thread_on(test::face_ref({1, 0}, 0), "10");
  const auto out = eval_thread_step(0.05, s.ctx(), on_mesh);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "závit je jen pro přesné těleso");
}

TEST(Thread, ModelledM10IsCutOnceAndNamed) {
  const auto make = [] {
    auto d = std::make_unique<Design>();
    d->add(cylinder(10, 20));
    doc::Thread t = thread_on(face_of(*d->body({1, 0})), "10");
    t.modeled = true;
    const doc::StepId id = d->add(t);
    return std::pair{std::move(d), id};
  };
  const std::uint64_t builds = thread_shape_build_count();
  auto [d, id] = make();
  ASSERT_EQ(d->status(id).kind, doc::StepStatus::Kind::Done) << d->said(id);
  EXPECT_EQ(thread_shape_build_count(), builds + 1);
  const doc::COutPtr out = d->result(id);
  ASSERT_EQ(out->bodies.size(), 1u);
  const doc::CBody& body = out->bodies[0];
  EXPECT_EQ(body.key, (doc::BodyId{1, 0}));
  EXPECT_EQ(body.name, "Těleso1");
  const double minor = 10 - 1.25 * 0.8660254037844386 * 1.5;
  const double v = volume_of(body);
  EXPECT_GT(v, kPi * minor * minor / 4 * 20);
  EXPECT_LT(v, kPi * 25 * 20);
  std::map<std::string, int> roles;
  for (const doc::NamedElem& e : body.elements->faces) {
    const auto& name = std::get<doc::FaceName>(e.name);
    if (name.role.starts_with("thread_")) {
      EXPECT_EQ(name.origin, doc::OriginId{id});
      ++roles[name.role];
    }
  }
  for (const char* role : {"thread_flank_lo", "thread_root", "thread_flank_hi", "thread_crest"})
    EXPECT_GT(roles[role], 0) << role;
  const ThreadInfo* info = step_output_thread_info(*out);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->modeled);
  ASSERT_TRUE(info->unthreaded);
  EXPECT_FALSE(info->unthreaded->empty());

  // The same thread on the same body in another design comes from the cache, named alike.
  auto [again, again_id] = make();
  ASSERT_EQ(again->status(again_id).kind, doc::StepStatus::Kind::Done) << again->said(again_id);
  EXPECT_EQ(thread_shape_build_count(), builds + 1);
  const doc::CBody& hit = again->result(again_id)->bodies.at(0);
  EXPECT_NEAR(volume_of(hit), v, 1e-6);
  // The names agree; the hints only within the rounding of the kernel text.
  const auto names = [](const std::vector<doc::NamedElem>& list) {
    std::vector<doc::ElemName> out;
    for (const doc::NamedElem& e : list)
      out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(names(hit.elements->faces), names(body.elements->faces));
  EXPECT_EQ(names(hit.elements->edges), names(body.elements->edges));
}

occt::ShapeHandle small_box(double size) {
  const double n[] = {0, 0, 0, size, size, size};
  auto box = occt::shape_make_primitive(0, n);
  EXPECT_TRUE(box);
  return std::move(*box);
}

TEST(ThreadCache, KeepsFourEntriesAndChecksAHit) {
  // Keys of this test only: the cache is shared by the whole process.
  const std::uint64_t base = 0x5eed000000000000ULL ^ static_cast<std::uint64_t>(std::random_device{}());
  const ThreadShapeExtras six{std::vector<features::FaceOrigin>(6), {}, nullptr, 0};
  for (std::uint64_t k = 0; k < 5; ++k)
    thread_shape_cache_put(base + k, small_box(1 + k), six);
  EXPECT_FALSE(thread_shape_cache_get(base)); // the oldest went with the fifth
  for (std::uint64_t k = 1; k < 5; ++k) {
    auto hit = thread_shape_cache_get(base + k);
    ASSERT_TRUE(hit) << k;
    EXPECT_NEAR(occt::shape_volume(hit->shape), std::pow(1.0 + k, 3), 1e-9);
    EXPECT_EQ(hit->extras.origins.size(), 6u);
  }
  // Storing a key again replaces its entry; an entry whose table does not fit its solid misses.
  thread_shape_cache_put(base + 1, small_box(7), {std::vector<features::FaceOrigin>(5), {}, nullptr, 0});
  EXPECT_FALSE(thread_shape_cache_get(base + 1));
  thread_shape_cache_put(base + 2, small_box(7),
                         {std::vector<features::FaceOrigin>(6), std::vector<ThreadFaceRole>(3), nullptr, 0});
  EXPECT_FALSE(thread_shape_cache_get(base + 2));
  EXPECT_TRUE(thread_shape_cache_get(base + 3));
}

TEST(ThreadCache, KeyedHash) {
  // SipHash-2-4 of the reference vectors (key 00 … 0f) checks the rounds the cache runs once.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::vector<std::uint8_t> message;
  EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
  for (std::uint8_t b = 0; b < 15; ++b)
    message.push_back(b);
  EXPECT_EQ(siphash(message, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);

  // Every number of the geometry and the mesh enter the key.
  occt::RenderMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2};
  mesh.triangle_faces = {0};
  ThreadGeom g;
  g.axis = {0, 0, 1};
  g.end = 10;
  g.diameter = 10;
  g.pitch = 1.5;
  g.face_radius = 5;
  const std::uint64_t key = thread_shape_cache_key(mesh, g);
  EXPECT_EQ(thread_shape_cache_key(mesh, g), key);
  std::set<std::uint64_t> keys{key};
  ThreadGeom changed = g;
  changed.edge_offsets[3] = 0.01;
  keys.insert(thread_shape_cache_key(mesh, changed));
  changed = g, changed.left_hand = true;
  keys.insert(thread_shape_cache_key(mesh, changed));
  changed = g, changed.start = 1e-9;
  keys.insert(thread_shape_cache_key(mesh, changed));
  occt::RenderMesh moved = mesh;
  moved.positions[2][2] = 1e-3f;
  keys.insert(thread_shape_cache_key(moved, g));
  EXPECT_EQ(keys.size(), 5u);
}

TEST(Thread, LongModelledThreadStopsWhenCancelled) {
  // An M64 thread 200 long takes seconds to cut; cancelled 50 ms in, it stops within a second of
  // the worker's processor time and leaves no body behind. The body and the evaluation live on
  // one worker thread.
  doc::Thread t;
  t.size = "64";
  t.pitch = "0";
  t.modeled = true;
  t.full_length = true;
  t.offset = "0";
  t.length = "0";
  test::StepUnderTest s{doc::StepKind{t}};
  s.progress = std::make_shared<doc::RecomputeProgress>();
  std::atomic<bool> started{false};
  double cpu_at_end = 0; // the worker's processor time when the evaluation returned
  std::expected<doc::COutPtr, std::string> result = std::unexpected(std::string("nespuštěno"));
  std::thread worker([&] {
    const double n[] = {0, 0, 0, 0, 0, 1, 32, 200};
    s.add_input(test::exact_body(*occt::shape_make_primitive(1, n), {1, 0}));
    auto& step = std::get<doc::Thread>(s.step.kind);
    step.face = face_of(s.bodies.begin()->second.body);
    auto evaluator = make_step_evaluator(0.05);
    started = true;
    result = evaluator->evaluate(s.ctx());
    cpu_at_end = kovra::test::thread_cpu_seconds();
    s.bodies.clear(); // the input solid is freed by the thread that made it
  });
  const std::optional<clockid_t> worker_clock = kovra::test::thread_cpu_clock(worker.native_handle());
  while (!started)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::optional<double> cpu_at_cancel =
      worker_clock ? kovra::test::cpu_seconds(*worker_clock) : std::nullopt;
  s.progress->cancel = 1;
  worker.join();
  ASSERT_FALSE(result) << "the thread was finished before the cancel";
  EXPECT_TRUE(result.error() == "Přepočet zrušen" || result.error() == "jadro: zrušeno") << result.error();
  ASSERT_TRUE(cpu_at_cancel) << "the worker's clock could not be read while it cut";
  EXPECT_LT(cpu_at_end - *cpu_at_cancel, 1.0 * kovra::test::kBuildSlowdown);
}

} // namespace
} // namespace kovra::eval
