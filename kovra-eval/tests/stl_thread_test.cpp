// The thread feature of the STL feature step: where the rod is placed (an external one from
// 0.001 mm inside the face, an internal one from 0.5 mm outside it), its depth and slices, the
// thread added to or cut from a mesh cube in a real design, and the thread mesh's refusals.

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "kovra-eval/src/steps/stl_thread.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::Design;
using test::volume_of;

constexpr double kDepthFactor = 0.5412658773652741; // thread depth per pitch

doc::StlThread thread(std::string diameter, std::string pitch, std::string length, bool internal) {
  doc::StlThread t;
  t.face = doc::OriginPlane::xy; // normal +z
  t.point = doc::PointOrigin{};
  t.diameter = std::move(diameter);
  t.pitch = std::move(pitch);
  t.length = std::move(length);
  t.internal = internal;
  return t;
}

TEST(StlThread, RodPlacementDepthAndSlices) {
  struct Case {
    bool internal;
    double z0, z1;      // the rod's span along z
    std::size_t levels; // ⌈96 · rod length / pitch⌉ slices
    std::uint8_t operation;
  };
  const Case cases[] = {
      // 10.001 mm rod: ⌈960.096⌉ = 961 slices, 962 levels.
      {false, -0.001, 10, 962, 0},
      // 10.5 mm rod going down: 1008 slices.
      {true, -10, 0.5, 1009, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.internal ? "internal" : "external");
    test::StepUnderTest s(doc::StepKind{doc::StlFeature{}});
    auto placed = stl_thread_rod(s.ctx(), thread("6", "1", "10", k.internal));
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(placed->operation, k.operation);
    const auto box = mesh::mesh_bounding_box(placed->rod);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->min[2], k.z0, 1e-9);
    EXPECT_NEAR(box->max[2], k.z1, 1e-9);
    double r_min = 1e9, r_max = 0;
    std::set<long long> levels;
    for (const mesh::Vec3& p : placed->rod.solid.mesh().positions) {
      const double r = std::hypot(p[0], p[1]);
      r_min = std::min(r_min, r);
      r_max = std::max(r_max, r);
      levels.insert(std::llround(p[2] * 1e6));
    }
    EXPECT_NEAR(r_max, 3, 1e-9);
    EXPECT_NEAR(r_min, 3 - kDepthFactor * 1, 1e-9);
    EXPECT_EQ(levels.size(), k.levels);
  }
}

TEST(StlThread, AddedOrCutOnAMeshCube) {
  struct Case {
    const char* what;
    double top;         // z of the cube's top face, where the thread starts
    const char* length; // of the thread
  };
  // On the xy plane itself the rods are those of the placement test above: the external one
  // spans z -0.001 to 10, the internal one 0.5 to -10.
  const Case cases[] = {{"top face at z = 0", 0, "10"}, {"top face at z = 5", 5, "3"}};
  for (const Case& k : cases) {
    for (const bool internal : {false, true}) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(internal ? "internal" : "external");
      Design d;
      d.store("stl/cube.stl", test::binary_stl(box_mesh({-10, -10, k.top - 20}, {20, 20, 20})));
      const doc::StepId cube = d.add(test::stl_import("stl/cube.stl"));
      doc::StlThread t = thread("6", "1", k.length, internal);
      if (k.top != 0) {
        const std::string z = std::to_string(k.top);
        t.face = doc::PlaneExplicit{{"0", "0", z}, {"0", "0", "1"}};
        t.point = doc::ExprVec3{"0", "0", z};
      }
      const doc::StepId id = d.add(doc::StlFeature{{cube, 0}, t, "0.05"});
      ASSERT_EQ(d.said(id), "stav 0");
      const doc::CBody* body = d.body({cube, 0});
      // The thread added outside or cut inside the cube: between the cores of the minor and the
      // major diameter.
      const double length = std::stod(k.length);
      const double change = internal ? 8000 - volume_of(*body) : volume_of(*body) - 8000;
      EXPECT_GT(change, test::kPi * std::pow(3 - kDepthFactor, 2) * length);
      EXPECT_LT(change, test::kPi * 9 * length);
      const auto box = test::box_of(*body);
      EXPECT_NEAR(box[5], internal ? k.top : k.top + length, 1e-9);
      EXPECT_NEAR(box[2], k.top - 20, 1e-9);
    }
  }
}

TEST(StlThread, Refusals) {
  struct Case {
    doc::StlThread t;
    std::string error;
  };
  const Case cases[] = {
      {thread("0", "1", "10", false), "závit: průměr, stoupání a délka musí být kladné"},
      {thread("6", "0", "10", true), "závit: průměr, stoupání a délka musí být kladné"},
      {thread("2", "2", "10", false), "závit: stoupání je na tento průměr moc velké"},
  };
  for (const Case& k : cases) {
    test::StepUnderTest s(doc::StepKind{doc::StlFeature{}});
    auto placed = stl_thread_rod(s.ctx(), k.t);
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error(), k.error);
  }
  // A thread length of 0 still builds the lead-in alone.
  test::StepUnderTest s(doc::StepKind{doc::StlFeature{}});
  auto placed = stl_thread_rod(s.ctx(), thread("6", "1", "0", false));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  const auto box = mesh::mesh_bounding_box(placed->rod);
  EXPECT_NEAR(box->max[2] - box->min[2], 0.001, 1e-9);
}

} // namespace
} // namespace kovra::eval
