// Triangulation and display data.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/mesh_kernel.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_CurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Circ.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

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

RenderMesh must_mesh(ShapeRef shape) {
  auto mesh = shape_render_mesh(shape, 0.05, 0.3);
  EXPECT_TRUE(mesh);
  return mesh ? std::move(*mesh) : RenderMesh{};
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

// The display data as it is made face by face and edge by edge on one thread, with the surface
// evaluated at every node: what the stored triangulations of cached bodies were written from, so
// the display the bridge gives must equal it bit for bit.
std::vector<gp_XYZ> evaluated_normals(const TopoDS_Face& face, const Poly_Triangulation& tri) {
  const int nodes = tri.NbNodes();
  std::vector<gp_XYZ> normals(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  std::vector<bool> from_surface(static_cast<std::size_t>(nodes), false);
  TopLoc_Location surface_location;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face, surface_location);
  if (!surface.IsNull() && tri.HasUVNodes()) {
    GeomLProp_SLProps props(surface, 1, 1e-9);
    for (int i = 1; i <= nodes; ++i) {
      const gp_Pnt2d uv = tri.UVNode(i);
      props.SetParameters(uv.X(), uv.Y());
      if (props.IsNormalDefined() && props.Normal().XYZ().Modulus() > 1e-12) {
        normals[static_cast<std::size_t>(i - 1)] = props.Normal().XYZ();
        from_surface[static_cast<std::size_t>(i - 1)] = true;
      }
    }
  }
  std::vector<gp_XYZ> averaged(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
  gp_XYZ face_sum(0, 0, 0);
  for (int t = 1; t <= tri.NbTriangles(); ++t) {
    int n1, n2, n3;
    tri.Triangle(t).Get(n1, n2, n3);
    const gp_XYZ p1 = tri.Node(n1).XYZ();
    const gp_XYZ n = (tri.Node(n2).XYZ() - p1).Crossed(tri.Node(n3).XYZ() - p1);
    for (int k : {n1, n2, n3}) {
      averaged[static_cast<std::size_t>(k - 1)] += n;
    }
    face_sum += n;
  }
  const gp_XYZ fallback = face_sum.Modulus() > 1e-300 ? face_sum / face_sum.Modulus() : gp_XYZ(0, 0, 1);
  for (std::size_t i = 0; i < normals.size(); ++i) {
    if (from_surface[i]) {
      normals[i] /= normals[i].Modulus();
    } else if (const double m = averaged[i].Modulus(); m > 1e-300) {
      normals[i] = averaged[i] / m;
    } else {
      normals[i] = fallback;
    }
  }
  return normals;
}

Vec3f narrowed(const gp_XYZ& p) {
  return {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())};
}

RenderMesh face_by_face_mesh(const TopoDS_Shape& shape) {
  RenderMesh mesh;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  for (int f = 1; f <= faces.Extent(); ++f) {
    const TopoDS_Face& face = TopoDS::Face(faces(f));
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull()) {
      continue;
    }
    const gp_Trsf transform = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    const std::vector<gp_XYZ> normals = evaluated_normals(face, *tri);
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (int i = 1; i <= tri->NbNodes(); ++i) {
      mesh.positions.push_back(narrowed(tri->Node(i).Transformed(transform).XYZ()));
      gp_Dir n(normals[static_cast<std::size_t>(i - 1)]);
      n.Transform(transform);
      if (reversed) {
        n.Reverse();
      }
      mesh.normals.push_back(narrowed(n.XYZ()));
    }
    for (int t = 1; t <= tri->NbTriangles(); ++t) {
      int n1, n2, n3;
      tri->Triangle(t).Get(n1, n2, n3);
      if (reversed) {
        std::swap(n2, n3);
      }
      for (int k : {n1, n2, n3}) {
        mesh.indices.push_back(base + static_cast<std::uint32_t>(k - 1));
      }
      mesh.triangle_faces.push_back(static_cast<std::uint32_t>(f - 1));
    }
  }
  return mesh;
}

EdgePolylines edge_by_edge_polylines(const TopoDS_Shape& shape, double deflection) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  EdgePolylines out;
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
    bool seam = false;
    if (const TopTools_ListOfShape* faces = edge_faces.Seek(edge)) {
      for (const TopoDS_Shape& face : *faces) {
        seam = seam || BRep_Tool::IsClosed(edge, TopoDS::Face(face));
      }
    }
    if (BRep_Tool::Degenerated(edge) || seam) {
      continue;
    }
    const BRepAdaptor_Curve curve(edge);
    const GCPnts_TangentialDeflection sampler(curve, 0.1, deflection, 2, 1e-9, 1e-7);
    if (sampler.NbPoints() < 2) {
      continue;
    }
    std::vector<Vec3f> line;
    for (int k = 1; k <= sampler.NbPoints(); ++k) {
      line.push_back(narrowed(sampler.Value(k).XYZ()));
    }
    out.polylines.push_back(std::move(line));
    out.edge_indices.push_back(static_cast<std::uint32_t>(i - 1));
  }
  return out;
}

template <class List> bool same_bits(const List& a, const List& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// The plate of the designers' benchmark: 100 × 100 × 10 with its four upright edges rounded r 5,
// and 200 through holes d 2 in two staggered grids of 10 × 10.
ShapeHandle rounded_plate_with_holes() {
  ShapeHandle block = box(100, 100, 10);
  BRepFilletAPI_MakeFillet fillet(block->shape);
  for (TopExp_Explorer it(block->shape, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    const gp_Pnt a = BRep_Tool::Pnt(TopExp::FirstVertex(edge));
    const gp_Pnt b = BRep_Tool::Pnt(TopExp::LastVertex(edge));
    if (std::abs(a.X() - b.X()) < 1e-9 && std::abs(a.Y() - b.Y()) < 1e-9) {
      fillet.Add(5.0, edge);
    }
  }
  BRep_Builder builder;
  TopoDS_Compound drills;
  builder.MakeCompound(drills);
  for (const double start : {3.0, 7.0}) {
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        const gp_Ax2 axis(gp_Pnt(start + 10 * i, start + 10 * j, -1), gp_Dir(0, 0, 1));
        builder.Add(drills, BRepPrimAPI_MakeCylinder(axis, 1, 12).Shape());
      }
    }
  }
  return occt_wrap_result_shape(BRepAlgoAPI_Cut(fillet.Shape(), drills).Shape());
}

// A cylinder with a cone on top and a torus round it, fused, and turned and moved as a whole so
// that every face carries a location.
ShapeHandle turned_body() {
  const TopoDS_Shape cyl = cylinder(0, 0, 0, 0, 0, 1, 6, 10)->shape;
  const TopoDS_Shape cone =
      must(shape_make_primitive(2, std::vector<double>{0, 0, 10, 0, 0, 1, 6, 1, 8}))->shape;
  const TopoDS_Shape torus =
      must(shape_make_primitive(4, std::vector<double>{0, 0, 5, 0, 0, 1, 6, 2}))->shape;
  const TopoDS_Shape fused = BRepAlgoAPI_Fuse(BRepAlgoAPI_Fuse(cyl, cone).Shape(), torus).Shape();
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(1, 2, 3), gp_Dir(1, 1, 0)), 0.7);
  gp_Trsf move;
  move.SetTranslation(gp_Vec(20, -5, 3));
  return occt_wrap_result_shape(fused.Moved(TopLoc_Location(move * turn)));
}

TEST(Mesh, DisplayEqualsTheFaceByFaceEvaluationBitForBit) {
  struct Case {
    const char* name;
    ShapeHandle shape;
  };
  const Case cases[] = {
      {"deska s otvory", rounded_plate_with_holes()},
      {"zaoblený kvádr", filleted_box()},
      {"válec, kužel a anuloid", turned_body()},
      {"koule", must(shape_make_primitive(3, std::vector<double>{1, 2, 3, 7}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = shape_render_mesh(c.shape, 0.05, 0.3);
    ASSERT_TRUE(mesh);
    ASSERT_FALSE(mesh->triangle_faces.empty());
    const RenderMesh expected = face_by_face_mesh(c.shape->shape);
    EXPECT_TRUE(same_bits(mesh->positions, expected.positions));
    EXPECT_TRUE(same_bits(mesh->normals, expected.normals));
    EXPECT_TRUE(same_bits(mesh->indices, expected.indices));
    EXPECT_TRUE(same_bits(mesh->triangle_faces, expected.triangle_faces));
    const auto lines = shape_edge_polylines(c.shape, 0.05);
    ASSERT_TRUE(lines);
    const EdgePolylines expected_lines = edge_by_edge_polylines(c.shape->shape, 0.05);
    EXPECT_EQ(lines->edge_indices, expected_lines.edge_indices);
    ASSERT_EQ(lines->polylines.size(), expected_lines.polylines.size());
    for (std::size_t e = 0; e < lines->polylines.size(); ++e) {
      EXPECT_TRUE(same_bits(lines->polylines[e], expected_lines.polylines[e])) << "hrana " << e;
    }
  }
}

TEST(Mesh, AnEdgeThatCannotBeSampledFailsTheLinesAsAlone) {
  // An edge with no curve among many that are sampled side by side: the lines fail with the text
  // the edge gives alone, not with a partial list.
  BRep_Builder builder;
  TopoDS_Edge bare;
  builder.MakeEdge(bare);
  builder.Add(bare, BRepBuilderAPI_MakeVertex(gp_Pnt(0, 0, 0)).Vertex());
  builder.Add(bare, BRepBuilderAPI_MakeVertex(gp_Pnt(1, 0, 0)).Vertex().Reversed());
  TopoDS_Compound alone;
  builder.MakeCompound(alone);
  builder.Add(alone, bare);
  const auto expected = shape_edge_polylines(occt_wrap_result_shape(alone), 0.05);
  ASSERT_FALSE(expected);
  TopoDS_Compound many;
  builder.MakeCompound(many);
  for (int i = 0; i < 300; ++i) {
    builder.Add(many, BRepBuilderAPI_MakeEdge(gp_Pnt(i, 5, 0), gp_Pnt(i, 6, 0)).Edge());
    if (i == 150) {
      builder.Add(many, bare);
    }
  }
  const auto lines = shape_edge_polylines(occt_wrap_result_shape(many), 0.05);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), expected.error());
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

// The most polygons on triangulations any edge of the shape carries.
int most_edge_polygons(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  int most = 0;
  for (int e = 1; e <= edges.Extent(); ++e) {
    int count = 0;
    for (const Handle(BRep_CurveRepresentation) & curve :
         Handle(BRep_TEdge)::DownCast(edges(e).TShape())->Curves()) {
      count += curve->IsPolygonOnTriangulation() ? 1 : 0;
    }
    most = std::max(most, count);
  }
  return most;
}

TEST(Mesh, AChainOfCutsKeepsOnlyThePolygonsOfItsOwnFaces) {
  // Pockets cut one after another into a block's underside, each result meshed as a step's
  // display is: every cut makes the underside anew, while the pockets' edges on it stay the same
  // kernel edges. Each edge keeps a polygon for each face of the last result it bounds, not one
  // for every underside it has bounded; and an earlier result, whose underside's edges lost their
  // polygons to the later ones, meshes again to exactly the display it had.
  constexpr int kPockets = 12;
  std::vector<ShapeHandle> results;
  std::vector<RenderMesh> meshes;
  results.push_back(box(10.0 * kPockets, 20, 20));
  meshes.push_back(must_mesh(results.back()));
  for (int n = 0; n < kPockets; ++n) {
    const ShapeHandle pocket = box(6, 6, 5, 2 + 10.0 * n, 2 + 10.0 * (n % 2), 0);
    results.push_back(must(shape_boolean(results.back(), pocket, kBooleanCut, false)));
    meshes.push_back(must_mesh(results.back()));
  }
  EXPECT_LE(most_edge_polygons(occt_deref(results.back()).shape), 2);
  for (std::size_t k = 0; k < results.size(); ++k) {
    SCOPED_TRACE(k);
    const auto again = shape_render_mesh(results[k], 0.05, 0.3);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, meshes[k]);
  }
}

// The kernel text of a shape with its triangulations and their edges' polygons: any difference
// of a node, a parameter, a deflection or a flag shows.
std::string text_with_meshes(const TopoDS_Shape& shape) {
  std::ostringstream out;
  BRepTools::Write(shape, out, Standard_True, Standard_True, TopTools_FormatVersion_VERSION_3);
  return out.str();
}

TEST(Mesh, MeshingOnlyTheNewFacesGivesWhatMeshingTheWholeShapeGives) {
  // Chains of cuts and fuses at random places, boxes and cylinders, some flush with the body's
  // faces, each result meshed as a step's display is: once as it is meshed now and once as a
  // whole. At every step the display and the shape's text with its triangulations and polygons
  // are the same. In one chain the block was meshed finer before, so the kept faces' polygons
  // divide the edges they share with new faces more finely than those faces alone would; in two
  // the tools bring triangulations of their own (finer, or coarser than asked for) into the
  // result on faces whose new edges have no polygon on them.
  std::mt19937 random(140);
  const std::uint64_t alone_before = occt_new_faces_meshed_alone();
  struct Chain {
    double first_deflection;
    double tool_deflection; // 0: the tools are not meshed
  };
  for (const Chain chain : {Chain{0.05, 0}, Chain{0.05, 0.01}, Chain{0.01, 0}, Chain{0.05, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << chain.first_deflection << ", " << chain.tool_deflection);
    const auto prepare = [&](const TopoDS_Shape& tool) {
      if (chain.tool_deflection > 0) {
        (void)occt_render_mesh(tool, chain.tool_deflection, 0.3, true);
      }
    };
    TopoDS_Shape fast = BRepPrimAPI_MakeBox(40, 40, 10).Shape();
    TopoDS_Shape whole = BRepPrimAPI_MakeBox(40, 40, 10).Shape();
    (void)occt_render_mesh(fast, chain.first_deflection, 0.3, true);
    (void)occt_render_mesh(whole, chain.first_deflection, 0.3, true);
    for (int step = 0; step < 14; ++step) {
      SCOPED_TRACE(step);
      const test::TwinBooleans twins = test::random_twin_booleans(random, fast, whole, prepare);
      ASSERT_TRUE(twins.first->IsDone() && twins.second->IsDone());
      fast = twins.first->Shape();
      whole = twins.second->Shape();
      const RenderMesh fast_mesh = occt_render_mesh(fast, 0.05, 0.3);
      const RenderMesh whole_mesh = occt_render_mesh(whole, 0.05, 0.3, true);
      ASSERT_EQ(fast_mesh, whole_mesh);
      // Compared whole: the texts run to many kilobytes.
      ASSERT_TRUE(text_with_meshes(fast) == text_with_meshes(whole));
    }
  }
  EXPECT_GT(occt_new_faces_meshed_alone(), alone_before);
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

// A square plate with a grid of round holes, extruded: top and bottom faces with many holes each.
ShapeHandle holed_plate(int grid, double pitch, double radius, double height) {
  const double side = pitch * (grid + 1);
  BRepBuilderAPI_MakeFace face(BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(side, 0, 0),
                                                          gp_Pnt(side, side, 0), gp_Pnt(0, side, 0), true)
                                   .Wire(),
                               true);
  for (int i = 0; i < grid; ++i) {
    for (int j = 0; j < grid; ++j) {
      const gp_Circ circle(gp_Ax2(gp_Pnt(pitch * (i + 1), pitch * (j + 1), 0), gp_Dir(0, 0, 1)), radius);
      face.Add(TopoDS::Wire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle)).Wire().Reversed()));
    }
  }
  return occt_wrap_result_shape(BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, height)).Shape());
}

TEST(Mesh, ChordErrorStaysWithinTheDeflection) {
  // Nodes lie on the surface; the middle of every triangle edge and the triangle's centre lie no
  // farther inside than the linear deflection. Checked on a cylinder (axis z, through the origin)
  // and a sphere at the origin, against their exact radii.
  constexpr double kDeflection = 0.05;
  struct Case {
    const char* name;
    ShapeHandle shape;
    double radius;
    bool sphere;
  };
  const Case cases[] = {
      {"válec", cylinder(0, 0, 0, 0, 0, 1, 10, 20), 10, false},
      {"koule", must(shape_make_primitive(3, std::vector<double>{0, 0, 0, 12})), 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = shape_render_mesh(c.shape, kDeflection, 0.3);
    ASSERT_TRUE(mesh);
    auto distance = [&](const std::array<double, 3>& p) {
      return c.sphere ? std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) : std::hypot(p[0], p[1]);
    };
    double worst = 0;
    std::size_t curved = 0;
    for (std::size_t t = 0; t + 3 <= mesh->indices.size(); t += 3) {
      std::array<std::array<double, 3>, 3> v;
      bool on_surface = true;
      for (std::size_t k = 0; k < 3; ++k) {
        const Vec3f& p = mesh->positions[mesh->indices[t + k]];
        v[k] = {p[0], p[1], p[2]};
        on_surface = on_surface && std::abs(distance(v[k]) - c.radius) < 1e-4;
      }
      // The cylinder's caps are flat: their triangles face along the axis.
      const double ux = v[1][0] - v[0][0], uy = v[1][1] - v[0][1], uz = v[1][2] - v[0][2];
      const double wx = v[2][0] - v[0][0], wy = v[2][1] - v[0][1], wz = v[2][2] - v[0][2];
      const double nz = ux * wy - uy * wx;
      const double n = std::sqrt(std::pow(uy * wz - uz * wy, 2) + std::pow(uz * wx - ux * wz, 2) + nz * nz);
      if (!on_surface || (!c.sphere && std::abs(nz) > 0.5 * n)) {
        continue;
      }
      ++curved;
      auto mid = [](const std::array<double, 3>& a, const std::array<double, 3>& b,
                    const std::array<double, 3>& d, double wa, double wb, double wd) {
        return std::array<double, 3>{wa * a[0] + wb * b[0] + wd * d[0], wa * a[1] + wb * b[1] + wd * d[1],
                                     wa * a[2] + wb * b[2] + wd * d[2]};
      };
      for (const auto& p :
           {mid(v[0], v[1], v[2], 0.5, 0.5, 0), mid(v[0], v[1], v[2], 0, 0.5, 0.5),
            mid(v[0], v[1], v[2], 0.5, 0, 0.5), mid(v[0], v[1], v[2], 1. / 3, 1. / 3, 1. / 3)}) {
        worst = std::max(worst, c.radius - distance(p));
      }
    }
    EXPECT_GT(curved, 50u);
    EXPECT_LE(worst, kDeflection + 1e-5);
  }
}

TEST(Mesh, FaceWithManyHolesIsTiledExactly) {
  // Every hole of a 12 × 12 grid is cut out of the top face's triangles and nothing else is: the
  // triangles' area lies between the face's exact area and that with holes shrunk to inscribed
  // polygons whose chord error is the deflection.
  constexpr int kGrid = 12;
  constexpr double kPitch = 10, kRadius = 3, kHeight = 10, kDeflection = 0.05;
  ShapeHandle plate = holed_plate(kGrid, kPitch, kRadius, kHeight);
  const auto mesh = shape_render_mesh(plate, kDeflection, 0.3);
  ASSERT_TRUE(mesh);
  double top = 0;
  for (std::size_t t = 0; t + 3 <= mesh->indices.size(); t += 3) {
    const Vec3f& a = mesh->positions[mesh->indices[t]];
    const Vec3f& b = mesh->positions[mesh->indices[t + 1]];
    const Vec3f& d = mesh->positions[mesh->indices[t + 2]];
    if (a[2] > kHeight - 1e-4 && b[2] > kHeight - 1e-4 && d[2] > kHeight - 1e-4) {
      // Counter-clockwise seen from above: the top face's outside.
      top += 0.5 * ((static_cast<double>(b[0]) - a[0]) * (static_cast<double>(d[1]) - a[1]) -
                    (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(d[0]) - a[0]));
    }
  }
  const double side = kPitch * (kGrid + 1);
  const double holes = kGrid * kGrid * std::numbers::pi;
  EXPECT_GE(top, side * side - holes * kRadius * kRadius - 1e-3);
  EXPECT_LE(top, side * side - holes * (kRadius - kDeflection) * (kRadius - kDeflection));
  for (const Vec3f& p : mesh->positions) {
    // No node inside a hole.
    const double u = std::fmod(static_cast<double>(p[0]), kPitch),
                 v = std::fmod(static_cast<double>(p[1]), kPitch);
    const double near_u = std::min(u, kPitch - u), near_v = std::min(v, kPitch - v);
    if (p[0] > kPitch / 2 && p[0] < side - kPitch / 2 && p[1] > kPitch / 2 && p[1] < side - kPitch / 2) {
      EXPECT_GE(std::hypot(near_u, near_v), kRadius - 1e-4);
    }
  }
}

} // namespace
} // namespace kovra::occt
