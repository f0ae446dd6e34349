// Volume and centre of bodies (exact solids from a real design, mesh bodies, inside-out and
// degenerate meshes, solids of another thread) and the totals with material densities.

#include <gtest/gtest.h>

#include <thread>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/write/presets.hpp"
#include "kovra-eval/src/lib/mass.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::kPi;

doc::CBody mesh_record(mesh::MeshBody m, std::string name = "Síť") {
  return doc::CBody{{1, 0},
                    std::move(name),
                    std::make_shared<const GeomHolder>(BodyGeom(std::move(m))),
                    std::make_shared<const doc::ElementMap>(),
                    std::nullopt};
}

double density_of(std::string_view key) {
  for (const doc::MaterialPreset& m : doc::MATERIALS)
    if (m.key == key)
      return m.density;
  ADD_FAILURE() << "no material " << key;
  return 0;
}

void expect_centre(const std::array<double, 3>& got, const std::array<double, 3>& want, double tol) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

TEST(Mass, ExactBodiesOfADesign) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"20", "0", "-5"}));
  doc::Primitive cyl;
  cyl.shape = doc::PrimCylinder{"6", "8"};
  cyl.plane = doc::OriginPlane::xy;
  cyl.offset = {"-40", "7", "2"};
  const doc::StepId c = d.add(cyl);
  ASSERT_EQ(d.body_count(), 2u);

  const auto box = body_volume_and_centroid(*d.body({cube, 0}));
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->volume, 1000, 1e-6);
  expect_centre(box->centre, {25, 5, 0}, 1e-9);

  // The volume is the kernel's; the centre comes from triangles at 0.01 mm, on the axis by
  // symmetry and within the sag of the facets along it.
  const auto round = body_volume_and_centroid(*d.body({c, 0}));
  ASSERT_TRUE(round.has_value());
  EXPECT_NEAR(round->volume, kPi * 9 * 8, 1e-6);
  expect_centre(round->centre, {-40, 7, 6}, 1e-3);
}

TEST(Mass, MeshBodiesFromTheirTriangles) {
  const mesh::MeshBody cube = box_mesh({0, 0, 0}, {10, 10, 10});
  const auto outward = body_volume_and_centroid(mesh_record(cube));
  ASSERT_TRUE(outward.has_value());
  EXPECT_NEAR(outward->volume, 1000, 1e-9);
  expect_centre(outward->centre, {5, 5, 5}, 1e-9);

  // Every triangle turned over: the volume is negative, the centre stays.
  std::vector<std::array<mesh::Vec3, 3>> flipped;
  for (const auto& t : mesh::mesh_triangle_corners(cube))
    flipped.push_back({t[0], t[2], t[1]});
  auto inside_out = mesh::mesh_body_from_points(flipped);
  ASSERT_TRUE(inside_out.has_value());
  const auto inward = body_volume_and_centroid(mesh_record(std::move(*inside_out)));
  ASSERT_TRUE(inward.has_value());
  EXPECT_NEAR(inward->volume, -1000, 1e-9);
  expect_centre(inward->centre, {5, 5, 5}, 1e-9);
}

TEST(Mass, NoValueWithoutGeometryOrFromAnotherThread) {
  EXPECT_FALSE(body_volume_and_centroid(doc::CBody{}).has_value());

  // A solid made on a worker belongs to it: no value here, and no stop.
  std::optional<doc::CBody> foreign;
  std::thread([&] {
    auto box = occt::shape_make_box(1, 2, 3);
    ASSERT_TRUE(box.has_value());
    auto body = new_exact_body_from_shape(0.05, std::move(*box), {1, 0}, "Cizí", nullptr);
    ASSERT_TRUE(body.has_value());
    foreign = std::move(*body);
    EXPECT_NEAR(body_volume_and_centroid(*foreign)->volume, 6, 1e-9); // its owner gets it
  }).join();
  ASSERT_TRUE(foreign.has_value());
  EXPECT_FALSE(body_volume_and_centroid(*foreign).has_value());
  // Released under the id it was made with, so that its shape is freed.
  const core::SolidOwnerId maker = test::exact_of(*foreign)->owner();
  std::thread([&] {
    core::adopt_solid_owner_id(maker);
    foreign.reset();
  }).join();
}

TEST(Mass, TotalsWithDensities) {
  const double steel = density_of("steel");
  const double pla = density_of("pla");
  EXPECT_EQ(steel, 7.85);
  EXPECT_EQ(pla, 1.24);
  struct Case {
    const char* what;
    std::vector<MassRow> rows;
    std::optional<MassTotal> want;
  };
  const Case cases[] = {
      {"steel cube", {{1000, {1, 2, 3}, steel, "A"}}, MassTotal{7.85, 1000, {1, 2, 3}, {}}},
      // 7.85 · 0 + 1.24 · 100 over 9.09
      {"steel and PLA",
       {{1000, {0, 0, 0}, steel, "A"}, {1000, {100, 0, 0}, pla, "B"}},
       MassTotal{9.09, 2000, {124.0 / 9.09, 0, 0}, {}}},
      {"all densities zero", {{1000, {0, 0, 0}, 0, "A"}, {5, {1, 0, 0}, 0, "B"}}, std::nullopt},
      {"no rows", {}, std::nullopt},
      // An inside-out mesh must not cancel the other body's mass.
      {"inside-out mesh",
       {{1000, {0, 0, 0}, steel, "A"}, {-1000, {100, 0, 0}, steel, "Síť"}},
       MassTotal{15.7,
                 2000,
                 {50, 0, 0},
                 {"Síť: záporný objem (síť obrácená naruby), počítá se s jeho absolutní hodnotou"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto got = center_of_mass_total(k.rows);
    ASSERT_EQ(got.has_value(), k.want.has_value());
    if (!got)
      continue;
    EXPECT_NEAR(got->mass, k.want->mass, 1e-12);
    EXPECT_NEAR(got->volume, k.want->volume, 1e-12);
    expect_centre(got->centre, k.want->centre, 1e-12);
    EXPECT_EQ(got->warnings, k.want->warnings);
  }
  EXPECT_NEAR(center_of_mass_total(cases[1].rows)->centre[0], 13.6414, 1e-4);
}

TEST(Mass, DesignCubeByBothRoutesGivesTheSameTotal) {
  Design d;
  const doc::StepId exact = d.add(box_primitive("10", "10", "10"));
  const auto a = body_volume_and_centroid(*d.body({exact, 0}));
  const auto b = body_volume_and_centroid(mesh_record(box_mesh({0, 0, 0}, {10, 10, 10})));
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->volume, 1000, 1e-6);
  EXPECT_NEAR(b->volume, 1000, 1e-9);
  const std::vector<MassRow> rows{{a->volume, a->centre, density_of("aluminum"), "A"},
                                  {b->volume, b->centre, density_of("brass"), "B"}};
  const auto total = center_of_mass_total(rows);
  ASSERT_TRUE(total.has_value());
  EXPECT_NEAR(total->mass, 2.7 + 8.47, 1e-9);
  expect_centre(total->centre, {5, 5, 5}, 1e-9);
}

} // namespace
} // namespace kovra::eval
