// The region steps on mesh bodies through a real design: moving the part above a plane by warp
// and by cut and move (lengthening and shortening, against box sizes and volumes), the fall back
// from warp, the unchanged body when the plane misses, the shortening refusal, rotating the upper
// part, the perpendicularity limit of the axis, and the warning when a body falls apart.

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::volume_of;

doc::StepId import_mesh(Design& d, const std::string& key, const mesh::MeshBody& m, std::string name) {
  d.store(key, test::binary_stl(m));
  return d.add(test::stl_import(key), std::move(name));
}

doc::PlaneRef plane_at_z(double z) {
  return doc::PlaneExplicit{{"0", "0", fmt::format("{}", z)}, {"0", "0", "1"}};
}

doc::StlMoveRegion move_region(doc::BodyId body, double z, std::string distance, doc::StlMoveMethod method) {
  doc::StlMoveRegion m;
  m.body = body;
  m.plane = plane_at_z(z);
  m.distance = std::move(distance);
  m.method = method;
  return m;
}

TEST(StlMoveRegion, LengthensAndShortensTheCube) {
  struct Case {
    doc::StlMoveMethod method;
    const char* distance;
    double top;
  };
  const Case cases[] = {
      {doc::StlMoveMethod::warp, "5", 25},
      {doc::StlMoveMethod::boolean, "5", 25},
      {doc::StlMoveMethod::warp, "-3", 17},
      {doc::StlMoveMethod::boolean, "-3", 17},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "method " << int(k.method) << ", distance " << k.distance);
    Design d;
    const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
    const doc::StepId id = d.add(move_region({cube, 0}, 12, k.distance, k.method));
    ASSERT_EQ(d.said(id), "stav 0");
    const doc::CBody* body = d.body({cube, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Kostka");
    EXPECT_TRUE(d.result(id)->removed.empty());
    // 8000 + d · 400: the section of the cube is 20 × 20.
    EXPECT_NEAR(volume_of(*body), 400 * k.top, 1e-6);
    expect_box_near(test::box_of(*body), {0, 0, 0, 20, 20, k.top}, 1e-9);
  }
}

TEST(StlMoveRegion, WarpWithVerticesInTheRemovedSlabFallsBackToCutAndMove) {
  Design d;
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  // A notch in the side puts vertices at heights 13 and 14, inside the slab 12 … 15 taken away.
  const doc::StepId notch = import_mesh(d, "stl/notch.stl", box_mesh({18, 5, 13}, {4, 5, 1}), "Zářez");
  doc::StlCut cut;
  cut.body = {cube, 0};
  cut.tool = {notch, 0};
  ASSERT_EQ(d.said(d.add(cut)), "stav 0");
  const mesh::MeshBody* before = test::mesh_of(*d.body({cube, 0}));
  ASSERT_NE(before, nullptr);
  std::uint64_t inside = 0;
  for (const mesh::Vec3& p : before->solid.mesh().positions)
    inside += p[2] > 12 + 1e-6 && p[2] < 15 + 1e-6;
  ASSERT_GE(inside, 8u);

  const doc::StepId id = d.add(move_region({cube, 0}, 12, "-3", doc::StlMoveMethod::warp));
  EXPECT_EQ(d.said(id),
            fmt::format("varování: v odebírané oblasti je {} vrcholů, použita metoda Řez a posun", inside));
  const doc::CBody* body = d.body({cube, 0});
  // The notch lay wholly inside the slab, so what is left is a plain box.
  EXPECT_NEAR(volume_of(*body), 20 * 20 * 17, 1e-6);
  expect_box_near(test::box_of(*body), {0, 0, 0, 20, 20, 17}, 1e-9);
}

TEST(StlMoveRegion, PlaneMissingTheBodyAndTheShorteningLimit) {
  Design d;
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  struct Case {
    double z;
    const char* distance;
    std::string said;
  };
  const Case cases[] = {
      {20, "5", "varování: rovina neprotíná těleso, oblast se nezměnila"},
      {-1, "5", "varování: rovina neprotíná těleso, oblast se nezměnila"},
      {10.5, "-9.6", "chyba: zkrácení 9.600 mm je větší než část nad rovinou (9.500 mm)"},
      {10.0005, "-10", "chyba: zkrácení 10.000 mm je větší než část nad rovinou (9.999 mm)"},
  };
  const mesh::MeshBody* original = test::mesh_of(*d.body({cube, 0}));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.z);
    const doc::StepId id = d.add(move_region({cube, 0}, k.z, k.distance, doc::StlMoveMethod::boolean));
    EXPECT_EQ(d.said(id), k.said);
    const mesh::MeshBody* now = test::mesh_of(*d.body({cube, 0}));
    ASSERT_NE(now, nullptr);
    // Unchanged: the very mesh of the import, shared.
    EXPECT_EQ(now->solid.mesh().positions.data(), original->solid.mesh().positions.data());
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

TEST(StlRegion, RefusalsOfTheRegionSteps) {
  Design d;
  const doc::StepId exact = d.add(box_primitive("5", "5", "5"));
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  doc::StlRotateRegion zero_axis;
  zero_axis.body = {cube, 0};
  zero_axis.plane = plane_at_z(10);
  zero_axis.axis = doc::AxisExplicit{{"0", "0", "0"}, {"0", "0", "0"}};
  zero_axis.angle = "10";
  doc::StlRotateRegion rotate_exact = zero_axis;
  rotate_exact.body = {exact, 0};
  struct Case {
    doc::StepKind kind;
    std::string error;
  };
  const Case cases[] = {
      {move_region({exact, 0}, 1, "1", doc::StlMoveMethod::warp), "upravit oblast je pro STL těleso"},
      {rotate_exact, "upravit oblast je pro STL těleso"},
      {zero_axis, "osa má nulový směr"}, // the reference's own refusal
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.kind);
    EXPECT_EQ(d.said(id), "chyba: " + k.error);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

doc::StlRotateRegion rotate_region(doc::BodyId body, double z, doc::AxisRef axis, std::string angle) {
  doc::StlRotateRegion r;
  r.body = body;
  r.plane = plane_at_z(z);
  r.axis = std::move(axis);
  r.angle = std::move(angle);
  return r;
}

TEST(StlRotateRegion, TurnsTheUpperPartAboutTheAxisFoot) {
  Design d;
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  // The axis point lies below the body; its foot on the plane is the centre of the section.
  const doc::StepId id =
      d.add(rotate_region({cube, 0}, 10, doc::AxisExplicit{{"10", "10", "-50"}, {"0", "0", "2"}}, "45 deg"));
  ASSERT_EQ(d.said(id), "stav 0");
  const doc::CBody* body = d.body({cube, 0});
  EXPECT_EQ(body->name, "Kostka");
  EXPECT_NEAR(volume_of(*body), 8000, 1e-6);
  const double r = 10 * std::sqrt(2.0);
  expect_box_near(test::box_of(*body), {10 - r, 10 - r, 0, 10 + r, 10 + r, 20}, 1e-9);
}

TEST(StlRotateRegion, AxisMustBePerpendicularToThePlane) {
  struct Case {
    double tilt_deg;
    bool accepted;
  };
  // cos 0.05° = 0.9999996 passes the limit 0.999999, cos 0.1° = 0.9999985 does not.
  const Case cases[] = {{0.05, true}, {0.1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tilt_deg);
    Design d;
    const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
    const double t = k.tilt_deg * std::numbers::pi / 180;
    const doc::AxisExplicit axis{{"10", "10", "0"},
                                 {fmt::format("{}", std::sin(t)), "0", fmt::format("{}", std::cos(t))}};
    const doc::StepId id = d.add(rotate_region({cube, 0}, 10, axis, "90"));
    EXPECT_EQ(d.said(id), k.accepted ? "stav 0" : "chyba: osa otočení musí být kolmá k rovině řezu");
  }
}

TEST(StlRotateRegion, WarnsWhenTheBodyFallsApart) {
  // An arch: two legs under a bridge. Turning everything above z = 10 by 90° about the middle
  // leaves the legs' upper halves standing nowhere near the lower halves.
  auto arch = mesh::mesh_union(box_mesh({0, 0, 0}, {5, 5, 20}), box_mesh({15, 0, 0}, {5, 5, 20}));
  ASSERT_TRUE(arch.has_value());
  arch = mesh::mesh_union(*arch, box_mesh({0, 0, 15}, {20, 5, 5}));
  ASSERT_TRUE(arch.has_value());
  Design d;
  const doc::StepId body = import_mesh(d, "stl/arch.stl", *arch, "Oblouk");
  const doc::StepId id =
      d.add(rotate_region({body, 0}, 10, doc::AxisExplicit{{"10", "2.5", "0"}, {"0", "0", "1"}}, "90"));
  EXPECT_EQ(d.said(id), "varování: těleso se rozpadlo na 3 kusů (původně 1)");
  EXPECT_NEAR(volume_of(*d.body({body, 0})), mesh::mesh_volume(*arch), 1e-6);
}

} // namespace
} // namespace kovra::eval
