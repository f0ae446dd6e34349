#include "kovra-features/src/modify/thread.hpp"

#include "kovra-core/tests/timing.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace kovra::features {
namespace {

template <class T> std::string error_of(const FeatureResult<T>& r) {
  return r ? std::string() : r.error().text;
}

// An 8 mm shaft standing on z = 0, 20 long, and the id of its wall.
struct Shaft {
  ShapeHandle shape;
  std::int32_t wall = 0;
};
Shaft shaft(double radius = 4, double height = 20) {
  const double n[] = {0, 0, 0, 0, 0, 1, radius, height};
  Shaft s{*occt::shape_make_primitive(1, n)};
  for (std::int32_t id = 1; id <= occt::shape_face_count(s.shape); ++id) {
    if (occt::shape_cylinder_face_params(s.shape, id)) {
      s.wall = id;
    }
  }
  return s;
}

std::int32_t face_with_normal_z(ShapeRef shape, double z) {
  for (std::int32_t id = 1; id <= occt::shape_face_count(shape); ++id) {
    const auto info = occt::shape_face_info(shape, id);
    if (info && std::holds_alternative<occt::PlaneFaceInfo>(*info) &&
        std::fabs(std::get<occt::PlaneFaceInfo>(*info).normal[2] - z) < 1e-9) {
      return id;
    }
  }
  return 0;
}

TEST(ThreadTable, Lookups) {
  ASSERT_EQ(thread_table().size(), 30U);
  EXPECT_EQ(thread_table_nearest(3.5, false).diameter, 3);
  EXPECT_EQ(thread_table_nearest(6.8, true).diameter, 8);
  EXPECT_EQ(thread_table_nearest(100, false).diameter, 64);
  EXPECT_FALSE(eval_thread_step_part2(7.9));
  ASSERT_TRUE(eval_thread_step_part2(8 + 5e-7));
  EXPECT_EQ(eval_thread_step_part2(8 + 5e-7)->pitch, 1.25);
  EXPECT_EQ(eval_thread_step_part2(8)->fine_pitches, (std::vector<double>{1, 0.75}));
  EXPECT_FALSE(eval_thread_step_part2(14)->preferred);
}

TEST(ThreadChecks, RangeFromOffsetLengthAndFlip) {
  const Shaft s = shaft();
  struct Case {
    double offset;
    bool limited;
    double length;
    bool flip;
    double start, end, axis_z;
  };
  for (const Case& c : {Case{0, false, 0, false, 0, 20, 1}, Case{-3, true, 12, false, 0, 12, 1},
                        Case{2, true, 12, false, 2, 14, 1}, Case{0, true, 12, true, -20, -8, -1},
                        Case{15, true, 12, false, 15, 20, 1}}) {
    const auto g =
        feature_thread_checks(s.shape, s.wall, 8, 1.25, c.offset, c.limited, c.length, c.flip, false);
    ASSERT_TRUE(g) << error_of(g);
    EXPECT_NEAR(g->start, c.start, 1e-9);
    EXPECT_NEAR(g->end, c.end, 1e-9);
    EXPECT_NEAR(g->axis[2], c.axis_z, 1e-12);
    EXPECT_NEAR(g->face_radius, 4, 1e-12);
    EXPECT_FALSE(g->internal);
    EXPECT_NEAR(g->minor_diameter, 8 - 1.25 * 0.8660254037844386 * 1.25, 1e-12);
  }
  const std::int32_t top = face_with_normal_z(s.shape, 1);
  EXPECT_EQ(error_of(feature_thread_checks(s.shape, top, 8, 1.25, 0, false, 0, false, false)),
            "závit potřebuje válcovou plochu");
  EXPECT_EQ(error_of(feature_thread_checks(s.shape, s.wall, 8, 0, 0, false, 0, false, false)),
            "průměr a stoupání musí být kladné");
  EXPECT_EQ(error_of(feature_thread_checks(s.shape, s.wall, 8, 1.25, 25, false, 0, false, false)),
            "závit má nulovou délku (posun je za koncem plochy)");
}

ThreadGeometry geometry(double d, double p, bool internal) {
  ThreadGeometry g;
  g.axis = {0, 0, 1};
  g.end = 10;
  g.diameter = d;
  g.pitch = p;
  g.height = 0.8660254037844386 * p;
  g.pitch_diameter = d - 0.75 * g.height;
  g.minor_diameter = d - 1.25 * g.height;
  g.face_radius = internal ? g.minor_diameter / 2 : d / 2;
  g.internal = internal;
  return g;
}

TEST(ThreadProfile, OpenSideWidthsAndLimits) {
  for (const bool internal : {false, true}) {
    const ThreadGeometry g = geometry(8, 1.25, internal);
    const auto profile = thread_profile(g);
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, thread_basic_profile(g));
    const auto& p = *profile;
    const double open = internal ? p[3][1] - p[0][1] : p[2][1] - p[1][1];
    EXPECT_NEAR(open / 1.25, internal ? 0.9232 : 0.9327, 1e-4);
    // The flanks have the 60° angle: each rises by tan 30° per unit of depth.
    EXPECT_NEAR(std::fabs((p[1][1] - p[0][1]) / (p[1][0] - p[0][0])), 0.5773502691896257, 1e-12);
  }
  EXPECT_TRUE(thread_profile(geometry(1, 0.25, false)));
  EXPECT_EQ(error_of(thread_profile(geometry(1, 1, false))),
            "závit je na tak malý průměr, ze profil projde osou");

  ThreadGeometry flank = geometry(8, 1.25, false);
  flank.edge_offsets = {-1, 0, 0, 0};
  EXPECT_EQ(error_of(thread_profile(flank)), "odsazení je pro tento závit příliš velké (drážka by zanikla)");
  // Moving the upper flank outward widens the open side; the clip narrows it back towards the
  // face, but not enough when the flank moves by almost the whole land.
  ThreadGeometry wide = geometry(8, 1.25, false);
  wide.edge_offsets = {0, 0, 0.05, 0};
  const auto clipped = thread_profile(wide);
  ASSERT_TRUE(clipped) << error_of(clipped);
  EXPECT_LE((*clipped)[2][1] - (*clipped)[1][1], 0.98 * 1.25);
  EXPECT_NEAR((*clipped)[1][0], 4 + 0.0125, 1e-9);
  wide.edge_offsets = {0, 0, 0.3, 0};
  EXPECT_EQ(error_of(thread_profile(wide)),
            "odsazení je pro tento závit příliš velké (drážka by zasáhla sousední závit)");
}

TEST(OffsetPolygonEdges, MovesEachEdgeByItsDistance) {
  const std::vector<Point2d> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const double all_one[] = {1, 1, 1, 1};
  const auto grown = offset_polygon_edges(square, all_one);
  ASSERT_TRUE(grown);
  EXPECT_EQ(*grown, (std::vector<Point2d>{{-1, -1}, {3, -1}, {3, 3}, {-1, 3}}));
  // The same square drawn clockwise grows the same way.
  const std::vector<Point2d> clockwise{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  const auto grown_cw = offset_polygon_edges(clockwise, all_one);
  ASSERT_TRUE(grown_cw);
  EXPECT_EQ((*grown_cw)[0], (Point2d{-1, -1}));
  // Only edge 1 (x = 2) moves; a missing distance counts as 0.
  const double one_edge[] = {0, 0.5};
  const auto moved = offset_polygon_edges(square, one_edge);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (std::vector<Point2d>{{0, 0}, {2.5, 0}, {2.5, 2}, {0, 2}}));
  const std::vector<Point2d> straight{{0, 0}, {1, 0}, {2, 0}, {1, 1}};
  EXPECT_EQ(error_of(offset_polygon_edges(straight, all_one)), "profil závitu nejde posunout");
  EXPECT_EQ(*offset_polygon_edges(straight, {}), straight);
  const double shrink[] = {-1.5, -1.5, -1.5, -1.5};
  EXPECT_EQ(error_of(offset_polygon_edges(square, shrink)),
            "odsazení je pro tento závit příliš velké (drážka by zanikla)");
}

// Coarse settings: a short M8 thread on a 20 mm shaft.
TEST(ModeledThread, M8GrooveRunsOutOfTheFreeEnd) {
  const Shaft s = shaft();
  const auto g = feature_thread_checks(s.shape, s.wall, 8, 1.25, 0, true, 12, false, false);
  ASSERT_TRUE(g);
  const auto profile = thread_profile(*g);
  ASSERT_TRUE(profile);
  const auto [from, to] = thread_axial_range(s.shape, *g, *profile);
  EXPECT_NEAR(from, -1.25, 1e-12); // the bottom end is free
  EXPECT_NEAR(to, 12, 1e-12);      // the shaft goes on beyond the thread's end

  const auto threaded = eval_thread_step_part(s.shape, *g);
  ASSERT_TRUE(threaded) << error_of(threaded);
  const ShapeHandle& body = threaded->result.shape;
  EXPECT_EQ(occt::shape_solid_count(body), 1);
  EXPECT_TRUE(occt::shape_is_valid(body));
  EXPECT_EQ(threaded->geometry, *g);
  const double full = std::numbers::pi * 16 * 20;
  const double v = occt::shape_volume(body);
  EXPECT_LT(v, full - 10);
  EXPECT_GT(v, full - std::numbers::pi * 16 * 12 * 0.3);
  // Probes on the pitch radius just above the bottom end find the groove; beyond the thread's
  // end the shaft is whole.
  const auto outside_count = [&](double z) {
    int count = 0;
    for (int k = 0; k < 16; ++k) {
      const double t = k * std::numbers::pi / 8;
      const double point[] = {3.6 * std::cos(t), 3.6 * std::sin(t), z};
      const auto place = occt::shape_classify_point(body, point);
      count += place && *place == occt::PointPlace::Outside ? 1 : 0;
    }
    return count;
  };
  EXPECT_GT(outside_count(0.05), 0);
  EXPECT_GT(outside_count(6), 0);
  EXPECT_EQ(outside_count(13.5), 0);

  // Roles: the root, both flanks.
  bool roles[3] = {false, false, false};
  for (std::int32_t id = 1; id <= occt::shape_face_count(body); ++id) {
    const std::uint8_t role = thread_face_role(body, id, *g);
    if (role < 3) {
      roles[role] = true;
    }
  }
  EXPECT_TRUE(roles[0]);
  EXPECT_TRUE(roles[1]);
  EXPECT_TRUE(roles[2]);
  EXPECT_TRUE(thread_face_profile_part(s.shape, s.wall, *g));
  EXPECT_FALSE(thread_face_profile_part(s.shape, face_with_normal_z(s.shape, 1), *g));
}

// A short thread keeps the rebuild quick: refill, ring and a new groove.
TEST(ModeledThread, RebuildKeepsTheThreadAndNamesShaftFaces) {
  const Shaft s = shaft(3, 8);
  const auto g = feature_thread_checks(s.shape, s.wall, 6, 1, 0, true, 3, false, false);
  ASSERT_TRUE(g);
  const auto threaded = eval_thread_step_part(s.shape, *g);
  ASSERT_TRUE(threaded) << error_of(threaded);
  const ShapeHandle& body = threaded->result.shape;
  const double v = occt::shape_volume(body);
  const std::int32_t faces = occt::shape_face_count(body);

  // Nothing changed: the same thread again; faces name faces of the threaded body or nothing.
  const auto rebuilt = feature_modeled_thread(body, *g, {0, 0, 0, 0}, 3, std::nullopt);
  ASSERT_TRUE(rebuilt) << error_of(rebuilt);
  EXPECT_EQ(occt::shape_solid_count(rebuilt->result.shape), 1);
  EXPECT_NEAR(occt::shape_volume(rebuilt->result.shape), v, 1e-3 * v);
  for (const FaceOrigin& o : rebuilt->result.origins) {
    if (o.kind == FaceOriginKind::Face) {
      EXPECT_TRUE(o.operand == 1 ? o.source == 0 : o.source >= 1 && o.source <= faces);
    }
  }
  // The face moved out by 0.03: a ring is added and the groove's open side follows the face. The
  // caller's offsets are taken by value.
  std::array<double, 4> offsets{0, 0, 0, 0};
  const auto wider = feature_modeled_thread(body, *g, offsets, 3.03, std::nullopt);
  ASSERT_TRUE(wider) << error_of(wider);
  EXPECT_EQ(offsets, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_NEAR(wider->geometry.edge_offsets[1], 0.03, 1e-12);
  EXPECT_NEAR(wider->geometry.face_radius, 3.03, 1e-12);
  EXPECT_EQ(occt::shape_solid_count(wider->result.shape), 1);
  EXPECT_TRUE(occt::shape_is_valid(wider->result.shape));
  EXPECT_GT(occt::shape_volume(wider->result.shape), v);

  EXPECT_EQ(error_of(feature_modeled_thread(body, *g, {0, 0, 0, 0}, -1, std::nullopt)),
            "odsazení je pro tento závit příliš velké");
}

// Short threads of both hands on a shaft and in a hole: one valid solid each, less material, and
// the faces of the groove classify as root and flanks.
TEST(ModeledThread, LeftHandAndInternalThreadsClassify) {
  struct Case {
    bool internal;
    bool left_hand;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    ShapeHandle body;
    std::int32_t wall = 0;
    if (c.internal) {
      const double block[] = {-6, -6, 0, 12, 12, 6};
      const double drill[] = {0, 0, -1, 0, 0, 1, 2.5, 8};
      body = *occt::shape_boolean(*occt::shape_make_primitive(0, block),
                                  *occt::shape_make_primitive(1, drill), occt::kBooleanCut, false);
    } else {
      body = std::move(shaft(3, 6).shape);
    }
    for (std::int32_t id = 1; id <= occt::shape_face_count(body); ++id) {
      if (occt::shape_cylinder_face_params(body, id)) {
        wall = id;
      }
    }
    ASSERT_NE(wall, 0);
    const ThreadSize& size = thread_table_nearest(c.internal ? 5.0 : 6.0, c.internal);
    EXPECT_EQ(size.diameter, 6);
    const auto g =
        feature_thread_checks(body, wall, size.diameter, size.pitch, 0, true, 3, false, c.left_hand);
    ASSERT_TRUE(g) << error_of(g);
    EXPECT_EQ(g->internal, c.internal);
    const auto threaded = eval_thread_step_part(body, *g);
    ASSERT_TRUE(threaded) << error_of(threaded);
    const ShapeHandle& result = threaded->result.shape;
    EXPECT_EQ(occt::shape_solid_count(result), 1);
    EXPECT_TRUE(occt::shape_is_valid(result));
    EXPECT_LT(occt::shape_volume(result), occt::shape_volume(body) - 1);
    bool roles[3] = {false, false, false};
    for (std::int32_t id = 1; id <= occt::shape_face_count(result); ++id) {
      const std::uint8_t role = thread_face_role(result, id, *g);
      if (role < 3) {
        roles[role] = true;
      }
    }
    EXPECT_TRUE(roles[0] && roles[1] && roles[2]) << c.internal << c.left_hand;
  }
}

using kovra::test::cpu_seconds;
using kovra::test::kBuildSlowdown;
using kovra::test::thread_cpu_seconds;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A thread over the whole of a free shaft runs out of both ends, so the groove's cut leaves many
// faces on one helical surface: the cut must end in bounded time with a valid body.
TEST(ModeledThread, WholeLengthThreadOnAShortShaftEnds) {
  const Shaft s = shaft(3, 3);
  const auto g = feature_thread_checks(s.shape, s.wall, 6, 1, 0, false, 0, false, false);
  ASSERT_TRUE(g) << error_of(g);
  const double start = thread_cpu_seconds();
  const auto threaded = eval_thread_step_part(s.shape, *g);
  const double took = thread_cpu_seconds() - start;
  ASSERT_TRUE(threaded) << error_of(threaded);
  EXPECT_LT(took, 3.0 * kBuildSlowdown);
  const ShapeHandle& body = threaded->result.shape;
  EXPECT_EQ(occt::shape_solid_count(body), 1);
  EXPECT_TRUE(occt::shape_is_valid(body));
  // Less than the shaft, more than the core below the thread's minor diameter.
  const double minor = g->minor_diameter / 2;
  const double v = occt::shape_volume(body);
  EXPECT_LT(v, std::numbers::pi * 9 * 3 - 1);
  EXPECT_GT(v, std::numbers::pi * minor * minor * 3);
  EXPECT_EQ(threaded->result.origins.size(), static_cast<std::size_t>(occt::shape_face_count(body)));
}

// An M8 thread over the whole of a 20 mm shaft: it ends, and a cancel request at any moment of it
// (during the sweep, the booleans or the unification of the result) stops it promptly with
// "zrušeno".
TEST(ModeledThread, LongThreadEndsAndCancelStopsItPromptly) {
  const Shaft s = shaft(4, 20);
  const auto g = feature_thread_checks(s.shape, s.wall, 8, 1.25, 0, false, 0, false, false);
  ASSERT_TRUE(g) << error_of(g);
  const auto start = std::chrono::steady_clock::now();
  const auto threaded = eval_thread_step_part(s.shape, *g);
  const double took = seconds_since(start);
  ASSERT_TRUE(threaded) << error_of(threaded);
  EXPECT_TRUE(occt::shape_is_valid(threaded->result.shape));
  for (const double share : {0.1, 0.5, 0.9}) {
    occt::CancelFlag flag{0};
    std::atomic<bool> finished{false};
    std::atomic<double> worker_cpu_at_end{0};
    std::string error;
    std::thread worker([&] {
      const occt::CancelFlagScope scope(&flag);
      error = error_of(eval_thread_step_part(s.shape, *g));
      worker_cpu_at_end = thread_cpu_seconds();
      finished = true;
    });
    clockid_t worker_clock{};
    const bool have_clock = pthread_getcpuclockid(worker.native_handle(), &worker_clock) == 0;
    std::this_thread::sleep_for(std::chrono::duration<double>(share * took));
    const bool running = !finished;
    const auto requested = std::chrono::steady_clock::now();
    const std::optional<double> worker_cpu_at_request = have_clock ? cpu_seconds(worker_clock) : std::nullopt;
    flag = 1;
    worker.join();
    // The work the worker did after the request (nothing when it had ended already); the wall
    // clock where its clock is unknown.
    double stopped_after = seconds_since(requested);
    if (have_clock)
      stopped_after = worker_cpu_at_request ? worker_cpu_at_end - *worker_cpu_at_request : 0.0;
    // A loaded machine may let the worker finish first; it then has nothing to stop. Near the end
    // the request may also come after the last poll, and the finished body stands.
    if (running) {
      EXPECT_LT(stopped_after, 0.5 * kBuildSlowdown) << share;
      if (share < 0.9) {
        EXPECT_EQ(error, "zrušeno") << share;
      } else {
        EXPECT_TRUE(error == "zrušeno" || error.empty()) << error;
      }
    }
    std::printf("M8x20: whole run %.2f s, cancel at %.2f s stopped after %.3f s (%s)\n", took, share * took,
                stopped_after, running ? error.c_str() : "finished first");
  }
}

} // namespace
} // namespace kovra::features
