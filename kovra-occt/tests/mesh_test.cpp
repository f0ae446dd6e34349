// Triangulation and display data.
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace kovra::occt {
namespace {

using test::box;
using test::cylinder;
using test::kernel_volume;
using test::must;

// Volume enclosed by a triangle soup, by signed tetrahedra against the origin: right only when
// every triangle winds counter-clockwise seen from outside.
double signed_volume(const std::vector<double>& t) {
  double v = 0;
  for (std::size_t i = 0; i + 9 <= t.size(); i += 9) {
    const double ax = t[i], ay = t[i + 1], az = t[i + 2];
    const double bx = t[i + 3], by = t[i + 4], bz = t[i + 5];
    const double cx = t[i + 6], cy = t[i + 7], cz = t[i + 8];
    v += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return v / 6;
}

std::vector<double> soup(const RenderMesh& m) {
  std::vector<double> t;
  for (std::uint32_t index : m.indices) {
    const Vec3f& p = m.positions[index];
    t.insert(t.end(), {p[0], p[1], p[2]});
  }
  return t;
}

ShapeHandle filleted_box() {
  ShapeHandle b = box(20, 20, 20);
  BRepFilletAPI_MakeFillet fillet(b->shape);
  for (TopExp_Explorer it(b->shape, TopAbs_EDGE); it.More(); it.Next()) {
    fillet.Add(3.0, TopoDS::Edge(it.Current()));
  }
  return occt_wrap_result_shape(fillet.Shape());
}

void expect_unit_normals(const RenderMesh& m) {
  ASSERT_EQ(m.normals.size(), m.positions.size());
  for (const Vec3f& n : m.normals) {
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
  }
}

TEST(Mesh, BoxDisplayMesh) {
  ShapeHandle b = box(10, 20, 30);
  const auto mesh = shape_render_mesh(b, 0.05, 0.3);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(std::set<std::uint32_t>(mesh->triangle_faces.begin(), mesh->triangle_faces.end()),
            (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mesh->indices.size(), mesh->triangle_faces.size() * 3);
  EXPECT_EQ(mesh->positions.size(), 24u); // four own corners per face, none shared
  for (std::uint32_t i : mesh->indices) {
    EXPECT_LT(i, mesh->positions.size());
  }
  expect_unit_normals(*mesh);
  EXPECT_NEAR(signed_volume(soup(*mesh)), 6000, 1e-3);
  // Normals of a box point out of it.
  for (std::size_t v = 0; v < mesh->positions.size(); ++v) {
    const Vec3f& p = mesh->positions[v];
    const Vec3f& n = mesh->normals[v];
    EXPECT_GT((p[0] - 5) * n[0] + (p[1] - 10) * n[1] + (p[2] - 15) * n[2], 0);
  }
}

TEST(Mesh, BoxEdgePolylines) {
  ShapeHandle b = box(10, 20, 30);
  const auto lines = shape_edge_polylines(b, 0.05);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->polylines.size(), 12u);
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(lines->edge_indices[i], i);
    EXPECT_GE(lines->polylines[i].size(), 2u);
  }
}

TEST(Mesh, FilletedPartTriangulationKeepsVolumeAndWinding) {
  ShapeHandle part = filleted_box();
  const double exact = kernel_volume(part->shape);
  const std::vector<double> triangles = shape_triangulate(part, 0.05);
  ASSERT_FALSE(triangles.empty());
  ASSERT_EQ(triangles.size() % 9, 0u);
  EXPECT_NEAR(signed_volume(triangles), exact, exact * 0.005);
  const auto mesh = shape_render_mesh(part, 0.05, 0.3);
  ASSERT_TRUE(mesh);
  EXPECT_NEAR(signed_volume(soup(*mesh)), exact, exact * 0.005);
  expect_unit_normals(*mesh);
  EXPECT_LT(*std::max_element(mesh->triangle_faces.begin(), mesh->triangle_faces.end()),
            static_cast<std::uint32_t>(shape_face_count(part)));
}

TEST(Mesh, PolesAndApexesGetUsableNormals) {
  ShapeHandle sphere = must(shape_make_primitive(3, std::vector<double>{0, 0, 0, 5}));
  ShapeHandle cone = must(shape_make_primitive(2, std::vector<double>{0, 0, 0, 0, 0, 1, 5, 0, 10}));
  for (const ShapeHandle* s : {&sphere, &cone}) {
    const auto mesh = shape_render_mesh(*s, 0.05, 0.3);
    ASSERT_TRUE(mesh);
    ASSERT_FALSE(mesh->positions.empty());
    expect_unit_normals(*mesh);
    // A chordal mesh of 0.05 mm on radius 5 lies inside the solid by about 1.5 % of its volume.
    EXPECT_NEAR(signed_volume(soup(*mesh)), shape_volume(*s), shape_volume(*s) * 0.03);
    // Degenerated edges at the poles or the apex get no polyline.
    const auto lines = shape_edge_polylines(*s, 0.05);
    ASSERT_TRUE(lines);
    for (std::uint32_t e : lines->edge_indices) {
      const auto info = shape_edge_curve_info(*s, static_cast<std::int32_t>(e + 1));
      ASSERT_TRUE(info);
      EXPECT_TRUE(std::holds_alternative<CircleEdgeInfo>(*info));
    }
  }
}

TEST(Mesh, CylinderSeamHasNoPolyline) {
  ShapeHandle cyl = cylinder(0, 0, 0, 0, 0, 1, 5, 10);
  const auto lines = shape_edge_polylines(cyl, 0.05);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->polylines.size(), 2u);
  for (std::uint32_t e : lines->edge_indices) {
    const auto info = shape_edge_curve_info(cyl, static_cast<std::int32_t>(e + 1));
    EXPECT_TRUE(std::holds_alternative<CircleEdgeInfo>(*info));
  }
  const auto mesh = shape_render_mesh(cyl, 0.05, 0.3);
  ASSERT_TRUE(mesh);
  int side = 0;
  for (int f = 1; f <= 3; ++f) {
    if (std::holds_alternative<CylinderFaceInfo>(*shape_face_info(cyl, f))) {
      side = f;
    }
  }
  EXPECT_NE(std::find(mesh->triangle_faces.begin(), mesh->triangle_faces.end(),
                      static_cast<std::uint32_t>(side - 1)),
            mesh->triangle_faces.end());
}

TEST(Mesh, ShapeWithoutFaces) {
  ShapeHandle edge =
      occt_wrap_result_shape(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0)).Edge());
  EXPECT_TRUE(shape_triangulate(edge, 0.05).empty());
  const auto mesh = shape_render_mesh(edge, 0.05, 0.3);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(mesh->positions.empty());
  EXPECT_TRUE(mesh->indices.empty());
  const auto lines = shape_edge_polylines(edge, 0.05);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->polylines.size(), 1u);
}

TEST(Mesh, DeflectionsAreChecked) {
  ShapeHandle b = box(1, 1, 1);
  for (double bad : {0.0, -1.0, std::nan(""), 1e-9, std::numeric_limits<double>::infinity()}) {
    const auto mesh = shape_render_mesh(b, bad, 0.3);
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error(), "odchylka sítě musí být aspoň 0,001 mm");
    const auto lines = shape_edge_polylines(b, bad);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "odchylka sítě musí být aspoň 0,001 mm");
    EXPECT_TRUE(shape_triangulate(b, bad).empty());
  }
  const auto angular = shape_render_mesh(b, 0.05, std::nan(""));
  ASSERT_FALSE(angular);
  EXPECT_EQ(angular.error(), "úhlová odchylka sítě musí být kladná");
}

TEST(Mesh, EdgePoints) {
  ShapeHandle edge =
      occt_wrap_result_shape(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0)).Edge());
  EXPECT_TRUE(shape_edge_points(edge, 0, 4).empty());
  EXPECT_TRUE(shape_edge_points(edge, 2, 4).empty());
  EXPECT_TRUE(shape_edge_points(edge, 1, 0).empty());
  EXPECT_EQ(shape_edge_points(edge, 1, 1), (std::vector<double>{0, 0, 0, 10, 0, 0}));
  const std::vector<double> four = shape_edge_points(edge, 1, 4);
  ASSERT_EQ(four.size(), 15u);
  for (int k = 0; k <= 4; ++k) {
    EXPECT_NEAR(four[static_cast<std::size_t>(k) * 3], 2.5 * k, 1e-12);
  }
}

TEST(Mesh, MeshingAgainGivesTheSameMesh) {
  // A second call finds the triangulation the first attached and must give the same display data.
  ShapeHandle part = filleted_box();
  const auto a = shape_render_mesh(part, 0.05, 0.3);
  const auto b = shape_render_mesh(part, 0.05, 0.3);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
}

} // namespace
} // namespace kovra::occt
