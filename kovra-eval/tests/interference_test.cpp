// The interference check on bodies of a real design: overlap volumes against truth, touching and
// nearly touching bodies, pair order, a mesh with an exact solid, bodies without display data,
// solids of another thread, and a kernel failure that must be reported, not read as no overlap.

#include <gtest/gtest.h>

#include <thread>

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/lib/interference.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-occt/src/cancel.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;

// Cubes of 10 mm, each at the given x offset, named A, B, C ... in order.
struct Cubes : Design {
  std::vector<doc::CBody> list;
  explicit Cubes(std::initializer_list<const char*> xs) {
    char name = 'A';
    for (const char* x : xs) {
      const doc::StepId id = add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {x, "0", "0"}));
      doc::CBody b = *body({id, 0});
      b.name = std::string(1, name++);
      list.push_back(std::move(b));
    }
  }
};

std::array<float, 6> display_box(const occt::RenderMesh& m) {
  std::array<float, 6> b{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  for (const auto& p : m.positions)
    for (std::size_t i = 0; i < 3; ++i) {
      b[i] = std::min(b[i], p[i]);
      b[i + 3] = std::max(b[i + 3], p[i]);
    }
  return b;
}

TEST(Interference, ExactCubes) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> xs;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<double> volumes;
  };
  const Case cases[] = {
      {"overlap by 1 mm", {"0", "9"}, {{0, 1}}, {100}},
      {"touching faces", {"0", "10"}, {}, {}},
      {"0.0005 mm apart (inside the box margin)", {"0", "10.0005"}, {}, {}},
      {"far apart", {"0", "30"}, {}, {}},
      // A overlaps B and C; B and C do not meet.
      {"one body against two", {"5", "0", "12"}, {{0, 1}, {0, 2}}, {500, 300}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Cubes d(k.xs);
    const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    ASSERT_EQ(r.hits.size(), k.pairs.size());
    for (std::size_t h = 0; h < r.hits.size(); ++h) {
      EXPECT_EQ(r.hits[h].first, d.list[k.pairs[h].first].key);
      EXPECT_EQ(r.hits[h].second, d.list[k.pairs[h].second].key);
      EXPECT_NEAR(r.hits[h].volume, k.volumes[h], 1e-6);
      EXPECT_FALSE(r.hits[h].display.indices.empty());
    }
  }
  // The display of the 1 mm overlap is the common slab.
  Cubes d({"0", "9"});
  const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
  ASSERT_EQ(r.hits.size(), 1u);
  const auto box = display_box(r.hits[0].display);
  const std::array<float, 6> slab{9, 0, 0, 10, 10, 10};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(box[i], slab[i], 1e-5) << i;
}

doc::CBody mesh_body_record(doc::BodyId key, std::string name, mesh::MeshBody m, bool with_display = true) {
  doc::CBody b = update_output_bodies(key.step, key.index, std::move(name), std::move(m));
  if (!with_display) {
    const auto* holder = body_geom_holder(b);
    b.geom = std::make_shared<const GeomHolder>(BodyGeom(std::get<mesh::MeshBody>(holder->geom)));
  }
  return b;
}

TEST(Interference, MeshWithExactIntersectedAsMeshes) {
  Cubes d({"0"});
  d.list.push_back(mesh_body_record({50, 0}, "Síť", box_mesh({8, 2, 0}, {10, 10, 10})));
  const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].first, d.list[0].key);
  EXPECT_EQ(r.hits[0].second, (doc::BodyId{50, 0}));
  EXPECT_NEAR(r.hits[0].volume, 2 * 8 * 10, 1e-6); // boxes tessellate exactly
  const auto box = display_box(r.hits[0].display);
  EXPECT_NEAR(box[0], 8, 1e-5);
  EXPECT_NEAR(box[4], 10, 1e-5);
}

TEST(Interference, BodyWithoutDisplayIsNeverPaired) {
  Cubes d({"0"});
  d.list.push_back(mesh_body_record({50, 0}, "Síť", box_mesh({5, 0, 0}, {10, 10, 10}), false));
  d.list.push_back(doc::CBody{{60, 0}, "Prázdné", nullptr, nullptr, std::nullopt});
  const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
  EXPECT_TRUE(r.hits.empty());
  EXPECT_TRUE(r.problems.empty());
}

TEST(Interference, SolidsOfAnotherThreadAreReported) {
  Cubes d({"0"});
  std::optional<doc::CBody> foreign;
  std::thread([&] {
    auto box = occt::shape_make_box(10, 10, 10);
    ASSERT_TRUE(box.has_value());
    auto body = new_exact_body_from_shape(0.05, std::move(*box), {9, 0}, "Cizí", nullptr);
    ASSERT_TRUE(body.has_value());
    foreign = std::move(*body);
  }).join();
  ASSERT_TRUE(foreign.has_value());
  d.list.push_back(*foreign);
  // Also with a mesh partner the exact solid is not touched.
  d.list.push_back(mesh_body_record({50, 0}, "Síť", box_mesh({5, 0, 0}, {10, 10, 10})));
  const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
  EXPECT_EQ(r.problems, (std::vector<std::string>{"A a Cizí: počkejte na dokončení přepočtu",
                                                  "Cizí a Síť: počkejte na dokončení přepočtu"}));
  ASSERT_EQ(r.hits.size(), 1u); // A with the mesh
  EXPECT_NEAR(r.hits[0].volume, 500, 1e-6);
  d.list.pop_back();
  d.list.pop_back();
  // Released under the id it was made with, so that its shape is freed.
  const core::SolidOwnerId maker = test::exact_of(*foreign)->owner();
  std::thread([&] {
    core::adopt_solid_owner_id(maker);
    foreign.reset();
  }).join();
}

TEST(Interference, FailedKernelIntersectionIsAProblemNotAMiss) {
  Cubes d({"0", "5"});
  occt::CancelFlag stop{1}; // every kernel boolean on this thread now fails
  occt::CancelFlagScope scope(&stop);
  const InterferenceReport r = eval_interference_pairs(d.list, 0.05);
  EXPECT_TRUE(r.hits.empty());
  EXPECT_EQ(r.problems, std::vector<std::string>{"A a B: jadro: zrušeno"});
}

} // namespace
} // namespace kovra::eval
