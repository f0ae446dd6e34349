// The check of kernel shape text before the kernel reads it: texts the kernel writes pass it,
// hostile texts fail fast with the bridge's error.

#include "kovra-core/tests/timing.hpp"
#include "kovra-occt/src/brep_prescan.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/tests/support/brep_records.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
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
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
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
  // The builder can add parts to a compound after this call has given it a body; a default-made
  // TopoDS_Compound is null. The curve edges are added bare, so the result is a mixed bag of
  // solids, faces and edges without a volume of its own.
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeCone(1, 0.5, 2).Shape());
  builder.Add(all, BRepPrimAPI_MakeSphere(1).Shape());
  builder.Add(all, BRepPrimAPI_MakeTorus(3, 1).Shape());
  TColgp_Array1OfPnt points(1, 5);
  // The heights i * i modulo 3 come out as 1, 1, 0, 1, 1 for x = 1 to 5, a row with one dip, so
  // the fitted spline is really curved. It stays in the plane z = 0, which the prism along z and
  // the offset curve below build on.
  for (int i = 1; i <= 5; ++i)
    points(i) = gp_Pnt(i, (i * i) % 3, 0);
  // The fit asks for C2 continuity by default. That matters for the offset curve built on this
  // spline below, since the kernel refuses to offset a curve that is merely C0.
  Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(points).Curve();
  const TopoDS_Edge spline_edge = BRepBuilderAPI_MakeEdge(spline);
  builder.Add(all, BRepPrimAPI_MakePrism(spline_edge, gp_Vec(0, 0, 1)).Shape());
  // The axis runs along x at y = -5, well below the spline, so the swept surface never meets its
  // axis. The sweep covers one radian, not a full turn.
  builder.Add(all,
              BRepPrimAPI_MakeRevol(spline_edge, gp_Ax1(gp_Pnt(0, -5, 0), gp_Dir(1, 0, 0)), 1.0).Shape());
  TColgp_Array1OfPnt bezier_points(1, 3);
  bezier_points(1) = gp_Pnt(0, 0, 0);
  bezier_points(2) = gp_Pnt(1, 1, 0);
  bezier_points(3) = gp_Pnt(2, 0, 0);
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_BezierCurve(bezier_points)).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Ellipse(gp_Elips(gp::XOY(), 3, 1)), 0, 1).Shape());
  // A parabola and a hyperbola have no ends, so the parameter range 0 to 1 is what gives these
  // edges two vertices.
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Parabola(gp::XOY(), 1), 0, 1).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_Hyperbola(gp::XOY(), 3, 1), 0, 1).Shape());
  builder.Add(all, BRepBuilderAPI_MakeEdge(new Geom_OffsetCurve(spline, 0.5, gp::DZ())).Shape());
  // The cut is set as a share of the spline's own parameter range, since the fit chooses that
  // range. For a range from 0 to 1 the piece kept would run from 0.2 to 0.7, inside the basis and
  // of nonzero length, as a trimmed curve requires.
  const double first = spline->FirstParameter();
  const double span = spline->LastParameter() - first;
  builder.Add(
      all,
      BRepBuilderAPI_MakeEdge(new Geom_TrimmedCurve(spline, first + 0.2 * span, first + 0.7 * span)).Shape());
  // The height is 1 where both indices are odd, which is at the four corners, and 0 at the other
  // five poles. Three poles each way give a surface of degree 2 by 2.
  TColgp_Array2OfPnt grid(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      grid(i, j) = gp_Pnt(i, j, (i * j) % 2);
  builder.Add(all, BRepBuilderAPI_MakeFace(new Geom_BezierSurface(grid), 1e-6).Shape());
  TColgp_Array2OfPnt grid4(1, 4, 1, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      grid4(i, j) = gp_Pnt(i, j, (i * j) % 3);
  // The patch is kept in a handle because the offset surface refers to it as its basis. Its record
  // therefore holds a surface within a surface, the nesting that the refusal cases further down
  // also use.
  Handle(Geom_BSplineSurface) patch = GeomAPI_PointsToBSplineSurface(grid4).Surface();
  builder.Add(all, BRepBuilderAPI_MakeFace(new Geom_OffsetSurface(patch, 0.1), 1e-6).Shape());
  // A plane is unbounded, so the trim to the unit square is what lets the face be finite. The
  // record again nests a basis surface in another surface.
  builder.Add(all,
              BRepBuilderAPI_MakeFace(
                  new Geom_RectangularTrimmedSurface(new Geom_Plane(gp::XOY()), 0.0, 1.0, 0.0, 1.0), 1e-6)
                  .Shape());
  // Copying a TopoDS_Shape copies a reference to shared topology, so the box outlives the
  // temporary handle it is taken from. The mesher then stores its triangulations on those same
  // faces. It must run before the loop below, which would otherwise find a null triangulation to
  // call.
  TopoDS_Shape meshed = occt_deref(box(1, 1, 1)).shape;
  BRepMesh_IncrementalMesh mesher(meshed, 0.5);
  for (TopExp_Explorer faces(meshed, TopAbs_FACE); faces.More(); faces.Next()) {
    TopLoc_Location where;
    const Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(TopoDS::Face(faces.Current()), where);
    // The handle points at the triangulation stored in the face, so changes made here end up in
    // the written text. AddNormals makes the room that SetNormal writes to and has to come first.
    // The same upward normal goes on side faces too: the values are there to be written, not to
    // match the geometry.
    mesh->AddNormals();
    for (int i = 1; i <= mesh->NbNodes(); ++i)
      mesh->SetNormal(i, gp_Dir(0, 0, 1));
  }
  builder.Add(all, meshed);
  TColgp_Array1OfPnt polygon(1, 2);
  polygon(1) = gp_Pnt(0, 0, 0);
  polygon(2) = gp_Pnt(1, 0, 0);
  // There is one parameter for each node, two and two, because the polygon's constructor refuses
  // arrays of different lengths. Parameters 0 and 1 are those of the edge's own line at its two
  // ends, since that edge has length 1.
  TColStd_Array1OfReal parameters(1, 2);
  parameters(1) = 0;
  parameters(2) = 1;
  TopoDS_Edge with_polygon = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0));
  // The polygon is stored beside the edge's line and does not replace it, so this one edge carries
  // both representations.
  builder.UpdateEdge(with_polygon, new Poly_Polygon3D(polygon, parameters));
  builder.Add(all, with_polygon);
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(1, 2, 3));
  gp_Trsf turn;
  turn.SetRotation(gp::OZ(), 0.5);
  // Each call puts its location in front of the one already there: the shape is shifted first,
  // then turned by 3 * 0.5 = 1.5 radians. Keeping the turn as a power of 3 instead of one plain
  // transform gives the text a composed location, with an item whose power is not 1.
  return all.Moved(TopLoc_Location(shift)).Moved(TopLoc_Location(turn).Powered(3));
}

// Both flags are on so that meshes and their normals are handed to the writer; the version decides
// which of that the format can hold. Calling str() on the moved stream lets the text leave its
// buffer without a copy.
std::string kernel_text(const TopoDS_Shape& shape, TopTools_FormatVersion version) {
  std::ostringstream out;
  BRepTools::Write(shape, out, Standard_True, Standard_True, version);
  return std::move(out).str();
}

// The check is run alone on the mixed compound in three format versions, then the whole way
// through the bridge's reader on proper solids, and last on text from the bridge's own writer.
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
  // The offsets keep the solids apart: the cone stays within 1 of the z axis, the sphere spans x =
  // 4 to 6, and the torus, with an outer radius of 3 + 1 = 4, spans y = 6 to 14.
  builder.Add(solids, BRepPrimAPI_MakeSphere(gp_Pnt(5, 0, 0), 1).Shape());
  builder.Add(solids, BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(0, 10, 0), gp::DZ()), 3, 1).Shape());
  const auto read = shape_brep_read(kernel_text(solids, TopTools_FormatVersion_VERSION_3));
  // Asking for the error is valid here because the streamed part of a gtest assertion is evaluated
  // only when the assertion fails, and then the result does hold an error.
  EXPECT_TRUE(read) << read.error();
  const auto bridge_text = shape_brep_write(box(20, 20, 10));
  ASSERT_TRUE(bridge_text);
  EXPECT_TRUE(brep_prescan(*bridge_text).ok) << brep_prescan(*bridge_text).problem;
}

// Small damages of a real text: each one the kernel would misread (hang, recurse, index past a
// table) and the scan names.
TEST(BrepPrescan, RefusesDamagedTexts) {
  // The patterns replaced below are tied to this exact text: an unmeshed box has 12 edges and 6
  // faces, hence "Curves 12" and "Surfaces 6", and no 3D polygons. Another shape or another format
  // version would need other patterns.
  const std::string good = kernel_text(occt_deref(box(1, 2, 3)).shape, TopTools_FormatVersion_VERSION_3);
  // Changes the first match alone. A pattern that is not found is reported, and the text comes
  // back unchanged. EXPECT is used because an ASSERT needs a function returning void, and the test
  // before replace is needed because replacing at npos would throw.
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
  // Sub-shapes are numbered from the end of the table: the last record is 1 and the first has the
  // highest number. So the wire inserted before the first vertex, which refers to +1, points at
  // the record that is read last. In an entry such as "+2 7 *" the second number is the location
  // index, and this text has no location 7.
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
  // Each "8 0 1" opens a trimmed curve whose basis is the record after it, so the line at the end
  // lies under 100 levels while the table counts a single curve.
  for (int i = 0; i < 100; ++i)
    nested += "8 0 1\n";
  nested += "1 0 0 0 1 0 0\n";
  const BrepScanResult deep = brep_prescan(nested);
  EXPECT_FALSE(deep.ok);
  // The text also stops after its curves, without the later sections, so a refusal alone would not
  // show which problem was met. The message has to name the nesting.
  EXPECT_NE(deep.problem.find("nested"), std::string::npos) << deep.problem;
}

TEST(BrepPrescan, LocationPowers) {
  // The texts are the same but for their location table. The tail holds one vertex, and its last
  // line, "+1 1", places that vertex with location 1, so a table without a first entry would leave
  // this reference open.
  const std::string head = "CASCADE Topology V3, (c) Open Cascade\nLocations ";
  const std::string tail = "Curve2ds 0\nCurves 0\nPolygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\n"
                           "Triangulations 0\nTShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n+1 1\n";
  // Entries 1 and 2: record kind 1 followed by three rows of four numbers, here a shift by 1 along
  // x and a shift by 2 along y. The composed entries in the cases have kind 2, then pairs of index
  // and power, then a closing 0; "2 1 1 2 -1 0" is entry 1 times the inverse of entry 2.
  const std::string two = "1\n1 0 0 1 0 1 0 0 0 0 1 0\n1\n1 0 0 0 0 1 0 2 0 0 1 0\n";
  struct Case {
    std::string locations;
    bool ok;
  };
  // Worked sizes: entry 3 as a product of two items, raised to 500, unfolds into 1000 items and
  // passes; raised to 100000 it would give 200000 and is refused. In the chain of three powers of
  // 16 the items go 2, 32, 512, 8192, so small numbers in the text are enough to be refused.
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
      // A product that cancels out is no location to the reader: it gets no entry, and the
      // index after it names the next entry.
      {"4\n" + two + "2 1 1 1 -1 0\n2 2 1 0\n", true},
      {"4\n" + two + "2 1 1 1 -1 0\n2 3 1 0\n", false},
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
  // A directory is listed in no fixed order; sorting makes a failing run name the same file first
  // each time. An empty list has to fail, since the loop would otherwise pass without testing
  // anything.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    // Binary mode keeps the bytes as they are on disk, with no translation of line ends. The extra
    // parentheses around the first iterator keep the next statement from being parsed as a
    // function declaration.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The time is the thread's own processor time, so other load on the machine does not count
    // against the limit. The factor kBuildSlowdown scales the limit for the kind of build.
    const double start = kovra::test::thread_cpu_seconds();
    const auto result = shape_brep_read(text);
    const double took = kovra::test::thread_cpu_seconds() - start;
    ASSERT_FALSE(result) << file;
    // Which text appears depends on the stage that gave up. The prefix "čtení BRep: " is matched
    // by its start alone because the rest varies.
    EXPECT_TRUE(
        result.error() == "BRep data jsou poškozená" || result.error() == "BRep data neobsahují tvar" ||
        result.error() == "BRep data neobsahují platný tvar" || result.error().starts_with("čtení BRep: "))
        << file << ": " << result.error();
    EXPECT_LT(took, 2.0 * kovra::test::kBuildSlowdown) << file;
  }
}

// A text the check lets through (the damage is inside a shape's own geometry) but whose stream
// fails inside the kernel's reader: the reader's work bound ends it with the bridge's error.
TEST(BrepPrescan, ReaderStopsOnItsFailedStream) {
  // The letter x stands in the edge's record where a number belongs, which puts the stream into
  // its failed state. Of the two records the vertex is number 2 and the edge number 1, so "+2 0 *"
  // is the edge's vertex and "+1 0" the root.
  const std::string text = "CASCADE Topology V3, (c) Open Cascade\nLocations 0\nCurve2ds 0\nCurves 0\n"
                           "Polygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\nTriangulations 0\n"
                           "TShapes 2\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\nEd\n 1e-07 x 1 0\n0\n\n"
                           "0101000\n+2 0 *\n+1 0\n";
  // Without this the test could pass for the wrong reason: a text refused by the check would give
  // the same error below without the reader having run.
  ASSERT_TRUE(brep_prescan(text).ok) << brep_prescan(text).problem;
  const auto result = shape_brep_read(text);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "BRep data jsou poškozená");
}

// Every kind of record, well made, passes the check and reads back as the text's vertex.
TEST(BrepPrescan, ReadsEveryRecordKind) {
  for (const test::BrepRecord& record : test::kBrepRecords) {
    const std::string text = test::brep_text_with(record.table, record.text);
    const BrepScanResult scan = brep_prescan(text);
    EXPECT_TRUE(scan.ok) << record.name << ": " << scan.problem;
    const auto read = shape_brep_read(text);
    EXPECT_TRUE(read) << record.name << ": " << (read ? "" : read.error());
  }
  // The reader builds an offset surface without asking its basis to be more than C0 (unlike an
  // offset curve): the check lets it through as well.
  const std::string creased = test::brep_text_with(
      test::BrepTable::kSurfaces,
      "11 1\n9 0 0 0 0 1 1 3 2 3 2 0 0 0 0 1 0 1 0 1 1 1 1 2 0 0 2 1 0\n 0 2 1 1 2 2\n 0 2 1 2");
  // The record is an offset of 1 over a surface of degree 1 by 1 with 3 by 2 poles, whose heights
  // run 0, 1, 0 across x = 0, 1, 2. The middle knot has multiplicity 1, equal to the degree, which
  // leaves a sharp ridge at x = 1.
  EXPECT_TRUE(brep_prescan(creased).ok) << brep_prescan(creased).problem;
}

// Records the kernel cannot build (its reader would keep a null handle, and a record built over it
// would dereference that), or that leave a curve or surface without extent: each is refused at
// once with the bridge's text.
TEST(BrepPrescan, RefusesRecordsTheKernelCannotBuild) {
  using test::BrepTable;
  struct Case {
    const char* what;
    BrepTable table;
    std::string record;
    // What follows the word "Locations" in the text. The default is an empty table; the two cases
    // about transforms replace it with a table of one entry.
    std::string locations = "0";
  };
  // Circles and other conics list centre, main direction, X direction, Y direction, then radii.
  // Two refusals worked out: a direction of 1e200 squares to 1e400, past the largest double; and a
  // B-spline of degree 2 with knot multiplicities 3 + 3 = 6 needs 6 - 2 - 1 = 3 poles, so a record
  // with 4 is refused. The trimmed sphere runs to latitude 3, while a sphere ends at about 1.57.
  const Case cases[] = {
      // The smallest text that crashed the program: a trimmed circle whose Y direction is zero.
      {"trimmed circle without a Y direction", BrepTable::kCurves, "8 0 1\n2 0 0 0 0 0 1 1 0 0 0 0 0 1"},
      {"line without a direction", BrepTable::kCurves, "1 0 0 0 0 0 0"},
      {"line whose direction's square overflows", BrepTable::kCurves, "1 0 0 0 1e200 0 0"},
      {"circle with a zero main direction", BrepTable::kCurves, "2 0 0 0 0 0 0 1 0 0 0 1 0 5"},
      {"circle whose X direction lies along its axis", BrepTable::kCurves, "2 0 0 0 0 0 1 0 0 2 0 1 0 5"},
      {"circle of radius zero", BrepTable::kCurves, "2 0 0 0 0 0 1 1 0 0 0 1 0 0"},
      {"circle of negative radius", BrepTable::kCurves, "2 0 0 0 0 0 1 1 0 0 0 1 0 -5"},
      {"circle of radius NaN", BrepTable::kCurves, "2 0 0 0 0 0 1 1 0 0 0 1 0 nan"},
      {"ellipse wider across than along", BrepTable::kCurves, "3 0 0 0 0 0 1 1 0 0 0 1 0 2 5"},
      {"ellipse of no width", BrepTable::kCurves, "3 0 0 0 0 0 1 1 0 0 0 1 0 5 0"},
      {"parabola of focal length zero", BrepTable::kCurves, "4 0 0 0 0 0 1 1 0 0 0 1 0 0"},
      {"hyperbola of negative radius", BrepTable::kCurves, "5 0 0 0 0 0 1 1 0 0 0 1 0 3 -1"},
      {"Bézier of an infinite weight", BrepTable::kCurves, "6 1 2 0 0 0 1 1 1 0 inf 2 0 0 1"},
      {"Bézier of a weight past the doubles", BrepTable::kCurves, "6 1 2 0 0 0 1 1 1 0 1e400 2 0 0 1"},
      {"Bézier of a zero weight", BrepTable::kCurves, "6 1 2 0 0 0 1 1 1 0 0 2 0 0 1"},
      {"Bézier of a negative weight", BrepTable::kCurves, "6 1 2 0 0 0 -1 1 1 0 2 2 0 0 1"},
      {"B-spline whose knots fall", BrepTable::kCurves, "7 0 0 2 3 2 0 0 0 1 1 0 2 0 0\n 3 3 0 3"},
      {"B-spline whose knots repeat", BrepTable::kCurves, "7 0 0 2 3 2 0 0 0 1 1 0 2 0 0\n 1 3 1 3"},
      {"B-spline with a pole too many", BrepTable::kCurves, "7 0 0 2 4 2 0 0 0 1 1 0 2 0 0 3 0 0\n 0 3 1 3"},
      {"B-spline with an inner knot above its degree", BrepTable::kCurves,
       "7 0 0 1 4 3 0 0 0 1 1 0 2 0 0 3 0 0\n 0 2 1 2 2 2"},
      {"periodic B-spline with unequal ends", BrepTable::kCurves,
       "7 0 1 2 3 4 0 0 0 1 1 0 2 0 0\n 0 2 1 1 2 1 3 1"},
      {"trimmed curve of no length", BrepTable::kCurves, "8 1 1\n1 0 0 0 1 0 0"},
      {"trimmed Bézier beyond its parameters", BrepTable::kCurves, "8 0 2\n6 0 1 0 0 0 1 0 0"},
      {"trimmed curve over a circle of negative radius", BrepTable::kCurves,
       "8 0 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 -1"},
      {"offset over an offset over a circle without an axis", BrepTable::kCurves,
       "9 1 0 0 1\n9 1 0 0 1\n2 0 0 0 0 0 0 1 0 0 0 1 0 5"},
      {"offset without a direction", BrepTable::kCurves, "9 1 0 0 0\n2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
      {"offset of a B-spline with a corner", BrepTable::kCurves,
       "9 1 0 0 1\n7 0 0 1 3 3 0 0 0 1 1 0 2 0 0\n 0 2 1 1 2 2"},
      {"2D line without a direction", BrepTable::kCurves2d, "1 0 0 0 0"},
      {"2D circle without an X direction", BrepTable::kCurves2d, "2 0 0 0 0 0 1 5"},
      {"2D circle of radius zero", BrepTable::kCurves2d, "2 0 0 1 0 0 1 0"},
      {"2D ellipse wider across than along", BrepTable::kCurves2d, "3 0 0 1 0 0 1 2 5"},
      {"2D parabola of negative focal length", BrepTable::kCurves2d, "4 0 0 1 0 0 1 -2"},
      {"2D Bézier of an infinite weight", BrepTable::kCurves2d, "6 1 1 0 0 inf 1 1 1"},
      {"2D B-spline with a pole too few", BrepTable::kCurves2d, "7 0 0 2 2 2 0 0 1 1\n 0 3 1 3"},
      {"2D trimmed curve over an ellipse of no width", BrepTable::kCurves2d, "8 0 1\n3 0 0 1 0 0 1 5 0"},
      {"2D offset over an offset over a circle of negative radius", BrepTable::kCurves2d,
       "9 1\n9 1\n2 0 0 1 0 0 1 -5"},
      {"plane without a main direction", BrepTable::kSurfaces, "1 0 0 0 0 0 0 1 0 0 0 1 0"},
      {"plane whose X direction lies along its normal", BrepTable::kSurfaces, "1 0 0 0 0 0 1 0 0 -1 0 1 0"},
      {"cylinder of radius zero", BrepTable::kSurfaces, "2 0 0 0 0 0 1 1 0 0 0 1 0 0"},
      {"cone of half angle zero", BrepTable::kSurfaces, "3 0 0 0 0 0 1 1 0 0 0 1 0 5 0"},
      {"cone of a quarter turn", BrepTable::kSurfaces, "3 0 0 0 0 0 1 1 0 0 0 1 0 5 1.5707963267948966"},
      {"cone of negative radius", BrepTable::kSurfaces, "3 0 0 0 0 0 1 1 0 0 0 1 0 -5 0.5"},
      {"sphere of negative radius", BrepTable::kSurfaces, "4 0 0 0 0 0 1 1 0 0 0 1 0 -5"},
      {"sphere of radius NaN", BrepTable::kSurfaces, "4 0 0 0 0 0 1 1 0 0 0 1 0 NaN"},
      {"torus of no tube", BrepTable::kSurfaces, "5 0 0 0 0 0 1 1 0 0 0 1 0 10 0"},
      {"torus of negative radius", BrepTable::kSurfaces, "5 0 0 0 0 0 1 1 0 0 0 1 0 -10 2"},
      {"extrusion without a direction", BrepTable::kSurfaces, "6 0 0 0\n2 0 0 0 0 0 1 1 0 0 0 1 0 5"},
      {"extrusion of a circle without an axis", BrepTable::kSurfaces, "6 0 0 1\n2 0 0 0 0 0 0 1 0 0 0 1 0 5"},
      {"revolution without an axis", BrepTable::kSurfaces, "7 0 0 0 0 0 0\n1 5 0 0 0 0 1"},
      {"revolution of a trimmed line without a direction", BrepTable::kSurfaces,
       "7 0 0 0 0 0 1\n8 0 1\n1 5 0 0 0 0 0"},
      {"Bézier surface of a zero weight", BrepTable::kSurfaces, "8 1 0 1 1 0 0 0 1 0 1 0 0 1 0 0 1 1 1 0 1"},
      {"Bézier surface of an infinite weight", BrepTable::kSurfaces,
       "8 0 1 1 1 0 0 0 1 0 1 0 -inf 1 0 0 1 1 1 0 1"},
      {"B-spline surface whose knots repeat", BrepTable::kSurfaces,
       "9 0 0 0 0 1 1 2 2 2 2 0 0 0 0 1 0 1 0 0 1 1 0\n 0 2 1 2\n 1 2 1 2"},
      {"B-spline surface with a row too many", BrepTable::kSurfaces,
       "9 0 0 0 0 1 1 3 2 2 2 0 0 0 0 1 0 1 0 0 1 1 0 2 0 0 2 1 0\n 0 2 1 2\n 0 2 1 2"},
      {"trimmed surface of no extent", BrepTable::kSurfaces, "10 0 1 1 1\n1 0 0 0 0 0 1 1 0 0 0 1 0"},
      {"trimmed sphere beyond its poles", BrepTable::kSurfaces, "10 0 1 0 3\n4 0 0 0 0 0 1 1 0 0 0 1 0 5"},
      {"trimmed surface over a plane without an axis", BrepTable::kSurfaces,
       "10 0 1 0 1\n1 0 0 0 0 0 0 1 0 0 0 1 0"},
      {"offset over an offset over a sphere of negative radius", BrepTable::kSurfaces,
       "11 1\n11 1\n4 0 0 0 0 0 1 1 0 0 0 1 0 -5"},
      {"singular transform", BrepTable::kCurves, "1 0 0 0 1 0 0", "1\n1\n1 0 0 0\n0 1 0 0\n0 0 0 0\n"},
      {"transform of NaN", BrepTable::kCurves, "1 0 0 0 1 0 0", "1\n1\n1 0 0 0\n0 1 0 0\n0 0 nan 0\n"},
      {"a number longer than the reader's buffers", BrepTable::kCurves,
       "1 0 0 0 1 0 " + std::string(300, '0') + "1"},
  };
  for (const Case& c : cases) {
    const std::string text = test::brep_text_with(c.table, c.record, c.locations);
    // The limit covers the check and the read together. The check is called by itself first, to
    // show that it is what refuses the record; the read then shows that the caller gets the
    // bridge's text.
    const double start = kovra::test::thread_cpu_seconds();
    const BrepScanResult scan = brep_prescan(text);
    EXPECT_FALSE(scan.ok) << c.what;
    const auto read = shape_brep_read(text);
    const double took = kovra::test::thread_cpu_seconds() - start;
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), "BRep data jsou poškozená") << c.what;
    EXPECT_LT(took, 1.0 * kovra::test::kBuildSlowdown) << c.what;
  }
}

// Where the reader's tables hand a shape nothing (an index 0 or past the table), the read is
// refused rather than left with an edge or a face without its geometry.
TEST(BrepPrescan, ShapesThatReferToNoGeometry) {
  // The curve table holds one line along x and the surface table one plane, so 1 is the one index
  // that refers to something in either. The head ends before the count of shapes, which each text
  // adds for itself.
  const std::string head = "CASCADE Topology V3, (c) Open Cascade\nLocations 0\nCurve2ds 0\nCurves 1\n"
                           "1 0 0 0 1 0 0\nPolygon3D 0\nPolygonOnTriangulations 0\nSurfaces 1\n"
                           "1 0 0 0 0 0 1 1 0 0 0 1 0\nTriangulations 0\nTShapes ";
  const std::string vertices = "Ve\n1e-07\n0 0 0\n0 0\n\n0101101\n*\nVe\n1e-07\n1 0 0\n0 0\n\n0101101\n*\n";
  // Three records: the vertices are numbers 3 and 2 and the edge is 1. "+3 0 -2 0 *" makes the
  // vertex at x = 0 the start and the reversed one at x = 1 the end, which fits the parameters 0
  // to 1 on the line. In the text passed in, the second number is the curve index and the last two
  // are the range.
  const auto edge = [&](std::string_view curve) {
    return head + "3\n" + vertices + "Ed\n 1e-07 1 1 0\n" + std::string(curve) +
           "\n0\n\n0101000\n+3 0 -2 0 *\n+1 0\n";
  };
  const auto face = [&](std::string_view surface) {
    return head + "1\nFa\n0  1e-07 " + std::string(surface) + " 0\n\n0111000\n*\n+1 0\n";
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"an edge on curve 0", edge("1  0 0 0 1")},
      {"an edge on a curve past the table", edge("1  2 0 0 1")},
      {"an edge on a negative curve index", edge("1  -1 0 0 1")},
      {"a face on surface 0", face("0")},
      {"a face on a surface past the table", face("2")},
      {"a face on the mesh past the table", head + "1\nFa\n2 1\n\n0111000\n*\n+1 0\n"},
  };
  // The control for the edge cases: the same text with curve index 1 is read, so their refusals
  // come from the index and not from a slip in the surrounding text.
  ASSERT_TRUE(shape_brep_read(edge("1  1 0 0 1"))) << "the well-made edge";
  for (const Case& c : cases) {
    const auto read = shape_brep_read(c.text);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), "BRep data jsou poškozená") << c.what;
  }
}

// The text of the record of a table that starts at a line opening with `type`, with `count` of
// its words from word `word` on (the type is word 0) replaced.
std::string with_record_words(const std::string& text, std::string_view table, int type, int word, int count,
                              std::string_view replacement) {
  // The newline in each pattern ties the match to the start of a line, so a section name or type
  // number inside a line is not taken. The section is taken to end at "Triangulations", and a
  // record found beyond that counts as missing. A missing section or record gives an empty string,
  // which the caller has to test for.
  const std::size_t begin = text.find("\n" + std::string(table) + " ");
  const std::size_t end = text.find("\nTriangulations", begin);
  std::size_t at = text.find("\n" + std::to_string(type) + " ", begin);
  if (begin == std::string::npos || at == std::string::npos || at > end)
    return {};
  // Steps over the newline of the match, so the position is at the type, which is word 0.
  ++at;
  // Returns the position just after the next word, before the whitespace that follows it. The
  // casts are needed because isspace is undefined for negative character values.
  const auto skip_word = [&](std::size_t p) {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
      ++p;
    while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])))
      ++p;
    return p;
  };
  for (int i = 0; i < word; ++i)
    at = skip_word(at);
  std::size_t stop = at;
  for (int i = 0; i < count; ++i)
    stop = skip_word(stop);
  // The part cut out includes the whitespace before its first word, so one space is put back,
  // while the rest still starts with its own. For a plane, word 4 and count 3 replace the normal:
  // word 0 is the type, words 1 to 3 the origin, words 4 to 6 the normal.
  return text.substr(0, at) + " " + std::string(replacement) + text.substr(stop);
}

// One closed edge makes the whole boundary, and the face finds its plane from the wire. The major
// radius must not be less than the minor one, or the ellipse is refused. The area is pi * major *
// minor, on which the expected volumes of the extrusion and the revolution rest.
TopoDS_Shape elliptic_face(const gp_Ax2& axes, double major, double minor) {
  const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(gp_Elips(axes, major, minor));
  return BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(edge).Wire());
}

// Solids with faces of every kind the writer writes, written through the bridge and read back,
// keep their volume; the same texts with one record damaged are refused.
TEST(BrepPrescan, SolidsOfEverySurfaceKindReadBack) {
  constexpr double pi = std::numbers::pi;
  struct Damage {
    int word;
    int count;
    const char* words;
  };
  struct Case {
    const char* what;
    std::function<TopoDS_Shape()> make;
    double volume;
    int type; // the surface record damaged
    std::vector<Damage> damages;
  };
  // The volumes are exact formulas: the cone gives pi * 3 / 3 * (4 + 2 + 1) = 7 pi, the torus 2
  // pi² * 5 * 1 = 10 pi². Word numbers run on into a nested record: in the extrusion, words 1 to 3
  // are the direction, word 4 opens the ellipse and word 18 is its minor radius, which 7 makes
  // larger than the major radius 3.
  const Case cases[] = {
      {"box",
       [] { return occt_deref(box(1, 2, 3)).shape; },
       6.0,
       1,
       {{4, 3, "0 0 0"}, {4, 6, "0 0 1 0 0 -1"}}},
      {"cylinder",
       [] { return BRepPrimAPI_MakeCylinder(2, 5).Shape(); },
       20 * pi,
       2,
       {{13, 1, "0"}, {13, 1, "-2"}, {4, 6, "0 0 1 0 0 1"}}},
      {"cone",
       [] { return BRepPrimAPI_MakeCone(2, 1, 3).Shape(); },
       7 * pi,
       3,
       {{14, 1, "0"}, {14, 1, "1.5707963267948966"}, {13, 1, "nan"}}},
      {"sphere",
       [] { return BRepPrimAPI_MakeSphere(2).Shape(); },
       32 * pi / 3,
       4,
       {{13, 1, "0"}, {7, 3, "0 0 0"}}},
      {"torus",
       [] { return BRepPrimAPI_MakeTorus(5, 1).Shape(); },
       10 * pi * pi,
       5,
       {{14, 1, "-1"}, {10, 3, "0 0 0"}}},
      {"extrusion",
       [] { return BRepPrimAPI_MakePrism(elliptic_face(gp::XOY(), 3, 2), gp_Vec(0, 0, 4)).Shape(); },
       24 * pi,
       6,
       {{1, 3, "0 0 0"}, {18, 1, "7"}}},
      {"revolution",
       [] {
         // The ellipse lies in the plane y = 0 with its long axis along x, from x = 7 to 13, so
         // the turn about z never crosses the axis. The volume is the area 6 pi times the path of
         // its centre, 2 pi * 10.
         return BRepPrimAPI_MakeRevol(elliptic_face(gp_Ax2(gp_Pnt(10, 0, 0), gp::DY(), gp::DX()), 3, 2),
                                      gp::OZ())
             .Shape();
       },
       2 * pi * 10 * pi * 3 * 2,
       7,
       {{4, 3, "0 0 0"}, {24, 1, "0"}, {8, 2, "1 1"}}},
      {"B-spline",
       [] { return BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeCylinder(2, 5).Shape()).Shape(); },
       20 * pi,
       9,
       {{14, 1, "0"}, {14, 1, "inf"}, {3, 1, "0"}, {11, 1, "nan"}}},
  };
  for (const Case& c : cases) {
    const auto written = shape_brep_write(occt_wrap_result_shape(c.make()));
    ASSERT_TRUE(written) << c.what;
    const auto read = shape_brep_read(*written);
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    // Integrated to a relative error far below the tolerance (the default integration misses a
    // rational B-spline's volume by a percent).
    GProp_GProps props;
    BRepGProp::VolumeProperties(occt_deref(*read).shape, props, 1e-10);
    // The tolerance is relative, a millionth of the expected volume, so small and large solids are
    // held to the same accuracy.
    EXPECT_NEAR(props.Mass(), c.volume, 1e-6 * c.volume) << c.what;
    for (const Damage& d : c.damages) {
      // Each damage starts again from the undamaged text that was read back above, so a refusal is
      // due to this one change.
      const std::string damaged = with_record_words(*written, "Surfaces", c.type, d.word, d.count, d.words);
      // An empty text would be refused as well, so a record that was not found must stop the test
      // here and not count as a refusal.
      ASSERT_FALSE(damaged.empty()) << c.what << ": no surface record of type " << c.type;
      const auto refused = shape_brep_read(damaged);
      ASSERT_FALSE(refused) << c.what << " with " << d.words << " at word " << d.word;
      EXPECT_EQ(refused.error(), "BRep data jsou poškozená") << c.what << " with " << d.words;
    }
  }
}

} // namespace
} // namespace kovra::occt
