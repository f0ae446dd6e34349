// Mesh body records (display data from the mesh's own triangles, sharp edges, names) and the
// flat face of a mesh that a face reference means.

#include "kovra-eval/src/lib/mesh_bodies.hpp"

#include <gtest/gtest.h>

#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-mesh/src/topology.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

mesh::MeshBody cube_mesh(double side) {
  auto shape = occt::shape_make_box(side, side, side);
  EXPECT_TRUE(shape.has_value());
  const BodyGeom geom{exact_solid_here(std::move(*shape))};
  auto m = body_geom_as_mesh(geom, 0.1);
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}

TEST(MeshBodies, RecordCarriesTheMeshItsDisplayAndItsNames) {
  const mesh::MeshBody cube = cube_mesh(10);
  const CBody body = update_output_bodies(6, 2, "kostka.stl", cube);
  EXPECT_EQ(body.key, (BodyId{6, 2}));
  EXPECT_EQ(body.name, "kostka.stl");
  EXPECT_FALSE(body.source.has_value());
  EXPECT_TRUE(body_is_mesh(body));
  const GeomHolder* holder = body_geom_holder(body);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(std::get<mesh::MeshBody>(holder->geom).data, cube.data); // the same mesh, shared
  // The display is the mesh's own triangles: twelve for a cube, nothing tessellated again.
  ASSERT_TRUE(holder->display);
  EXPECT_EQ(holder->display->mesh.indices.size(), 3 * mesh::mesh_triangle_count(cube));
  EXPECT_EQ(holder->display->mesh.triangle_faces.size(), mesh::mesh_triangle_count(cube));
  EXPECT_EQ(holder->display->mesh.normals.size(), holder->display->mesh.positions.size());
  // Edge lines: the twelve sharp edges of the cube, each polyline with its edge group.
  const mesh::SharpEdges sharp = mesh::mesh_sharp_edges(cube);
  EXPECT_EQ(holder->display->edges.polylines.size(), sharp.polylines.size());
  EXPECT_EQ(holder->display->edges.edge_indices, sharp.ids);
  EXPECT_FALSE(sharp.polylines.empty());
  // Names from the six flat groups.
  ASSERT_EQ(body.elements->faces.size(), 6u);
  EXPECT_EQ(std::get<doc::FaceName>(body.elements->faces[3].name),
            (doc::FaceName{doc::OriginId{6}, "mesh", {}, 3}));
}

TEST(MeshBodies, FindStlFaceByNormal) {
  const mesh::MeshBody cube = cube_mesh(10);
  const CBody body = update_output_bodies(6, 0, "kostka.stl", cube);
  std::uint32_t top = 99;
  for (std::uint32_t k = 0; k < body.elements->faces.size(); ++k)
    if ((*body.elements->faces[k].hint->normal)[2] > 0.99)
      top = k;
  ASSERT_NE(top, 99u);
  const doc::ElemName other = doc::FaceName{doc::OriginId{1}, "jinde", {}, 0};
  auto hinted = [&](double lift, occt::Vec3 normal) {
    return doc::TopoRef{body.key, other, doc::GeomHint{{5, 5, 10 + lift}, normal}};
  };
  struct Case {
    const char* what;
    doc::TopoRef ref;
    std::optional<std::uint32_t> index;
    std::string text; // the warning with an index, the error without one
  };
  const Case cases[] = {
      {"0.4 mm away: no warning", hinted(0.4, {0, 0, 1}), top, ""},
      {"0.6 mm away: warned with two decimals", hinted(0.6, {0, 0, 1}), top,
       "plocha STL nalezena přibližně (0.60 mm od původní polohy)"},
      {"perpendicular normal", hinted(0, {0.6, 0.8, 0}), std::nullopt,
       "plocha STL nenalezena (žádná rovinná plocha se stejnou normálou)"},
      {"by name without a hint", doc::TopoRef{body.key, body.elements->faces[top].name, std::nullopt}, top,
       ""},
      {"unknown name without a hint", doc::TopoRef{body.key, other, std::nullopt}, std::nullopt,
       "ztracený odkaz: " + doc::elem_name_display(other)},
  };
  for (const Case& c : cases) {
    test::StepUnderTest s(test::kind_at(test::kDeleteKind));
    const auto ctx = s.ctx();
    auto found = find_stl_face_by_normal(ctx, body, cube, c.ref);
    if (c.index) {
      ASSERT_TRUE(found.has_value()) << c.what << ": " << found.error();
      EXPECT_EQ(*found, *c.index) << c.what;
      const std::vector<std::string> expected =
          c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text};
      EXPECT_EQ(ctx.warnings, expected) << c.what;
    } else {
      ASSERT_FALSE(found.has_value()) << c.what;
      EXPECT_EQ(found.error(), c.text) << c.what;
    }
  }
}

} // namespace
} // namespace kovra::eval
