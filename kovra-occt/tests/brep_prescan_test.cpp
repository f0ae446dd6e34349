// The check of kernel shape text before the kernel reads it: texts the kernel writes pass it,
// hostile texts fail fast with the bridge's error.

#include "kovra-occt/src/brep_prescan.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierCurve.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Poly_Polygon3D.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Elips.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KOVRA_OCCT_TEST_DATA_DIR
#error "KOVRA_OCCT_TEST_DATA_DIR must name the folder of the regression texts"
#endif

namespace kovra::occt {
namespace {

using test::box;
using test::must;

// Every kind of geometry the writer knows, moved by a composed location, with a meshed box
// (triangulations with normals, polygons on them) and an edge with a 3D polygon.
TopoDS_Shape every_geometry() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeCone(1, 0.5, 2).Shape());
  builder.Add(all, BRepPrimAPI_MakeSphere(1).Shape());
  builder.Add(all, BRepPrimAPI_MakeTorus(3, 1).Shape());
  TColgp_Array1OfPnt points(1, 5);
  for (int i = 1; i <= 5; ++i)
    points(i) = gp_Pnt(i, (i * i) % 3, 0);
  Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(points).Curve();
  const TopoDS_Edge spline_edge = BRepBuilderAPI_MakeEdge(spline);
  builder.Add(all, BRepPrimAPI_MakePrism(spline_edge, gp_Vec(0, 0, 1)).Shape());
  builder.Add(all,
              BRepPrimAPI_MakeRevol(spline_edge, gp_Ax1(gp_Pnt(0, -5, 0), gp_Dir(1, 0, 0)), 1.0).Shape());
  TColgp_Array1OfPnt bezier_points(1, 3);
  bezier_points(1) = gp_Pnt(0, 0, 0);
  bezier_points(2) = gp_Pnt(1, 1, 0);
  bezier_points(3) = gp_Pnt(2, 0, 0);
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_BezierCurve(bezier_points)).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Ellipse(gp_Elips(gp::XOY(), 3, 1)), 0, 1).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Parabola(gp::XOY(), 1), 0, 1).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Hyperbola(gp::XOY(), 3, 1), 0, 1).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_OffsetCurve(spline, 0.5, gp::DZ())).Shape());
  const double first = spline->FirstParameter();
  const double span = spline->LastParameter() - first;
  builder.Add(
      all,
      BRepBuilderAPI_MakeEdge(new Geom_TrimmedCurve(spline, first + 0.2 * span, first + 0.7 * span)).Shape());
  TColgp_Array2OfPnt grid(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      grid(i, j) = gp_Pnt(i, j, (i * j) % 2);
  builder.Add(all, BRepBuilderAPI_MakeFace(new Geom_BezierSurface(grid), 1e-6).Shape());
  TColgp_Array2OfPnt grid4(1, 4, 1, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      grid4(i, j) = gp_Pnt(i, j, (i * j) % 3);
  Handle(Geom_BSplineSurface) patch = GeomAPI_PointsToBSplineSurface(grid4).Surface();
  builder.Add(all, BRepBuilderAPI_MakeFace(new Geom_OffsetSurface(patch, 0.1), 1e-6).Shape());
  builder.Add(all,
              BRepBuilderAPI_MakeFace(
                  new Geom_RectangularTrimmedSurface(new Geom_Plane(gp::XOY()), 0.0, 1.0, 0.0, 1.0), 1e-6)
                  .Shape());
  TopoDS_Shape meshed = occt_deref(box(1, 1, 1)).shape;
  BRepMesh_IncrementalMesh mesher(meshed, 0.5);
  for (TopExp_Explorer faces(meshed, TopAbs_FACE); faces.More(); faces.Next()) {
    TopLoc_Location where;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(faces.Current()), where);
    mesh->AddNormals();
    for (int i = 1; i <= mesh->NbNodes(); ++i)
      mesh->SetNormal(i, gp_Dir(0, 0, 1));
  }
  builder.Add(all, meshed);
  TColgp_Array1OfPnt polygon(1, 2);
  polygon(1) = gp_Pnt(0, 0, 0);
  polygon(2) = gp_Pnt(1, 0, 0);
  TColStd_Array1OfReal parameters(1, 2);
  parameters(1) = 0;
  parameters(2) = 1;
  TopoDS_Edge with_polygon = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0));
  builder.UpdateEdge(with_polygon, new Poly_Polygon3D(polygon, parameters));
  builder.Add(all, with_polygon);
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(1, 2, 3));
  gp_Trsf turn;
  turn.SetRotation(gp::OZ(), 0.5);
  return all.Moved(TopLoc_Location(shift)).Moved(TopLoc_Location(turn).Powered(3));
}

std::string kernel_text(const TopoDS_Shape& shape, TopTools_FormatVersion version) {
  std::ostringstream out;
  BRepTools::Write(shape, out, Standard_True, Standard_True, version);
  return std::move(out).str();
}

TEST(BrepPrescan, PassesWhatTheKernelWrites) {
  const TopoDS_Shape shape = every_geometry();
  for (const auto version : {TopTools_FormatVersion_VERSION_1, TopTools_FormatVersion_VERSION_2,
                             TopTools_FormatVersion_VERSION_3}) {
    const std::string text = kernel_text(shape, version);
    const BrepScanResult scan = brep_prescan(text);
    EXPECT_TRUE(scan.ok) << "version " << version << ": " << scan.problem;
  }
  // Solids of every kind of surface (with degenerated edges at apexes and poles) read back whole.
  BRep_Builder builder;
  TopoDS_Compound solids;
  builder.MakeCompound(solids);
  builder.Add(solids, BRepPrimAPI_MakeCone(1, 0.5, 2).Shape());
  builder.Add(solids, BRepPrimAPI_MakeSphere(gp_Pnt(5, 0, 0), 1).Shape());
  builder.Add(solids, BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 10, 0), gp::DZ()), 3, 1).Shape());
  const auto read = shape_brep_read(kernel_text(solids, TopTools_FormatVersion_VERSION_3));
  EXPECT_TRUE(read) << read.error();
  const auto bridge_text = shape_brep_write(box(20, 20, 10));
  ASSERT_TRUE(bridge_text);
  EXPECT_TRUE(brep_prescan(*bridge_text).ok) << brep_prescan(*bridge_text).problem;
}

// Small damages of a real text: each one the kernel would misread (hang, recurse, index past a
// table) and the scan names.
TEST(BrepPrescan, RefusesDamagedTexts) {
  const std::string good = kernel_text(occt_deref(box(1, 2, 3)).shape, TopTools_FormatVersion_VERSION_3);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
      text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a count beyond the text", replaced("Curves 12", "Curves 123456789")},
      {"a count that is no number", replaced("Surfaces 6", "Surfaces six")},
      {"a missing section", replaced("Polygon3D 0\n", "")},
      {"an unknown curve type", replaced("Curves 12\n1 ", "Curves 12\n12 ")},
      {"a sub-shape past the table", replaced("+2 0 *", "+99999 0 *")},
      {"a sub-shape not read yet", replaced("\nVe\n", "\nWi\n\n0101100\n+1 0 *\nVe\n")},
      {"a location past the table", replaced("+2 0 *", "+2 7 *")},
      {"a cut-off text", good.substr(0, good.size() / 2)},
      {"a number that is not finite", replaced("Curves 12\n1 0 0", "Curves 12\n1 nan 0")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(brep_prescan(c.text).ok) << c.what;
  }
  // Deep nesting of trimmed curves over their basis.
  std::string nested = "\nCASCADE Topology V3, (c) Open Cascade\nLocations 0\nCurve2ds 0\nCurves 1\n";
  for (int i = 0; i < 100; ++i)
    nested += "8 0 1\n";
  nested += "1 0 0 0 1 0 0\n";
  const BrepScanResult deep = brep_prescan(nested);
  EXPECT_FALSE(deep.ok);
  EXPECT_NE(deep.problem.find("nested"), std::string::npos) << deep.problem;
}

TEST(BrepPrescan, LocationPowers) {
  const std::string head = "CASCADE Topology V3, (c) Open Cascade\nLocations ";
  const std::string tail = "Curve2ds 0\nCurves 0\nPolygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\n"
                           "Triangulations 0\nTShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n+1 1\n";
  const std::string two = "1\n1 0 0 1 0 1 0 0 0 0 1 0\n1\n1 0 0 0 0 1 0 2 0 0 1 0\n";
  struct Case {
    std::string locations;
    bool ok;
  };
  const Case cases[] = {
      // One transform to any modest power is one item; real texts use ±1.
      {"2\n" + two, true},
      {"3\n" + two + "2 1 1 2 -1 0\n", true},
      {"3\n" + two + "2 1 1000 0\n", true},
      {"3\n" + two + "2 1 999999999 0\n", false},
      // A product of two raised to a power unfolds into twice as many items.
      {"4\n" + two + "2 1 1 2 1 0\n2 3 500 0\n", true},
      {"4\n" + two + "2 1 1 2 1 0\n2 3 100000 0\n", false},
      // Products of products grow geometrically.
      {"6\n" + two + "2 1 1 2 1 0\n2 3 16 0\n2 4 16 0\n2 5 16 0\n", false},
      // A reference forward or to itself.
      {"3\n" + two + "2 3 1 0\n", false},
      {"3\n" + two + "2 4 1 0\n", false},
  };
  for (const Case& c : cases) {
    const BrepScanResult scan = brep_prescan(head + c.locations + tail);
    EXPECT_EQ(scan.ok, c.ok) << c.locations << scan.problem;
  }
}

// Texts that hung, crashed or exhausted the kernel's reader, kept as files: each fails at once
// with the bridge's error, also when the text passes the check and the reader stops on its own
// work bound.
TEST(BrepPrescan, RegressionTextsFailFast) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KOVRA_OCCT_TEST_DATA_DIR))
    if (entry.path().extension() == ".brep")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    const auto result = shape_brep_read(text);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result) << file;
    EXPECT_TRUE(
        result.error() == "BRep data jsou poškozená" || result.error() == "BRep data neobsahují tvar" ||
        result.error() == "BRep data neobsahují platný tvar" || result.error().starts_with("čtení BRep: "))
        << file << ": " << result.error();
    EXPECT_LT(took, std::chrono::seconds(2)) << file;
  }
}

// A text the check lets through (the damage is inside a shape's own geometry) but whose stream
// fails inside the kernel's reader: the reader's work bound ends it with the bridge's error.
TEST(BrepPrescan, ReaderStopsOnItsFailedStream) {
  const std::string text = "CASCADE Topology V3, (c) Open Cascade\nLocations 0\nCurve2ds 0\nCurves 0\n"
                           "Polygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\nTriangulations 0\n"
                           "TShapes 2\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\nEd\n 1e-07 x 1 0\n0\n\n"
                           "0101000\n+2 0 *\n+1 0\n";
  ASSERT_TRUE(brep_prescan(text).ok) << brep_prescan(text).problem;
  const auto result = shape_brep_read(text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "BRep data jsou poškozená");
}

} // namespace
} // namespace kovra::occt
