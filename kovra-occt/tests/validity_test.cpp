// The validity analysis against the kernel's own analyzer: the same answer on faces whose wires
// nest rightly and wrongly, on a solid with many holes, and on solids whose curves or parameter
// curves were moved; and the analysis that reuses the answers for faces passed through unchanged
// against the full one, on chains of random cuts and on faces changed in place after they passed;
// each with the faces and edges checked on one thread and on several.
#include "kovra-occt/src/validity.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Plane.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <gp_Vec2d.hxx>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kovra::occt {
namespace {

TopoDS_Wire circle(double x, double y, double r, bool hole) {
  TopoDS_Wire wire =
      BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), r)))
          .Wire();
  if (hole) {
    wire.Reverse();
  }
  return wire;
}

TopoDS_Wire square(double x, double y, double side) {
  return BRepBuilderAPI_MakePolygon(gp_Pnt(x, y, 0), gp_Pnt(x + side, y, 0), gp_Pnt(x + side, y + side, 0),
                                    gp_Pnt(x, y + side, 0), true)
      .Wire();
}

// A square face with a grid of round holes 10 apart, and whatever `extra` adds; extruded when
// `solid`.
TopoDS_Shape plate(int grid, const std::function<void(BRepBuilderAPI_MakeFace&)>& extra, bool solid) {
  BRepBuilderAPI_MakeFace face(square(0, 0, 10.0 * (grid + 1)), true);
  for (int i = 0; i < grid; ++i) {
    for (int j = 0; j < grid; ++j) {
      face.Add(circle(10 + 10 * i, 10 + 10 * j, 3, true));
    }
  }
  if (extra) {
    extra(face);
  }
  if (!solid) {
    return face.Face();
  }
  return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, 10)).Shape();
}

TopoDS_Shape read_back(const TopoDS_Shape& shape) {
  std::ostringstream out;
  BRepTools::Write(shape, out, Standard_False, Standard_False, TopTools_FormatVersion_VERSION_3);
  std::istringstream in(out.str());
  TopoDS_Shape read;
  BRep_Builder builder;
  BRepTools::Read(read, in, builder);
  return read;
}

bool kernel_valid(const TopoDS_Shape& shape) {
  return BRepCheck_Analyzer(shape, Standard_True, Standard_False).IsValid() == Standard_True;
}

TEST(Validity, WireNestingAsTheKernelJudgesIt) {
  struct Case {
    const char* name;
    std::function<void(BRepBuilderAPI_MakeFace&)> extra;
    bool valid;
  };
  const Case cases[] = {
      {"jen díry", nullptr, true},
      {"díra mimo desku", [](auto& f) { f.Add(circle(-20, -20, 3, true)); }, false},
      {"díra v díře", [](auto& f) { f.Add(circle(10, 10, 1, true)); }, false},
      {"díra obráceně", [](auto& f) { f.Add(circle(45, 5, 2, false)); }, false},
      {"druhý obrys vedle", [](auto& f) { f.Add(square(100, 100, 10)); }, false},
      {"druhý obrys obráceně", [](auto& f) { f.Add(TopoDS::Wire(square(100, 100, 10).Reversed())); }, false},
      {"díra přes okraj", [](auto& f) { f.Add(circle(0, 25, 3, true)); }, false},
      {"díry se překrývají", [](auto& f) { f.Add(circle(12, 10, 3, true)); }, false},
      {"obrys kolem všeho", [](auto& f) { f.Add(square(-10, -10, 70)); }, false},
      // Boxes that overlap while the curves stay apart, curves that only touch, and wires that
      // share a vertex or are the same wire.
      {"díra u díry", [](auto& f) { f.Add(circle(13.5, 13.5, 1, true)); }, true},
      {"díra se dotýká díry", [](auto& f) { f.Add(circle(16, 10, 3, true)); }, false},
      {"díra se dotýká obrysu", [](auto& f) { f.Add(circle(25, 3, 3, true)); }, false},
      {"díry se společným vrcholem",
       [](auto& f) {
         const TopoDS_Vertex shared = BRepBuilderAPI_MakeVertex(gp_Pnt(15, 15, 0));
         f.Add(TopoDS::Wire(BRepBuilderAPI_MakePolygon(BRepBuilderAPI_MakeVertex(gp_Pnt(14, 14, 0)),
                                                       BRepBuilderAPI_MakeVertex(gp_Pnt(15, 14, 0)), shared,
                                                       BRepBuilderAPI_MakeVertex(gp_Pnt(14, 15, 0)), true)
                                .Wire()
                                .Reversed()));
         f.Add(TopoDS::Wire(BRepBuilderAPI_MakePolygon(shared, BRepBuilderAPI_MakeVertex(gp_Pnt(16, 15, 0)),
                                                       BRepBuilderAPI_MakeVertex(gp_Pnt(16, 16, 0)),
                                                       BRepBuilderAPI_MakeVertex(gp_Pnt(15, 16, 0)), true)
                                .Wire()
                                .Reversed()));
       },
       true},
      {"táž díra dvakrát",
       [](auto& f) {
         const TopoDS_Wire hole = circle(15, 15, 1, true);
         f.Add(hole);
         f.Add(hole);
       },
       false},
  };
  for (const Case& c : cases) {
    for (const bool solid : {false, true}) {
      for (const bool read : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (solid ? " (těleso)" : " (plocha)") + (read ? " přečtená" : ""));
        // Read back from text as a design's cache stores it, the full circles' ranges end a
        // rounding past their period.
        const TopoDS_Shape shape = read ? read_back(plate(4, c.extra, solid)) : plate(4, c.extra, solid);
        ASSERT_EQ(kernel_valid(shape), c.valid);
        // Every face with more than one wire takes the bounded nesting test, and with the default
        // only faces of many wires do; the faces and edges checked on several threads as well.
        EXPECT_EQ(occt_analysis_valid(shape, 1), c.valid);
        EXPECT_EQ(occt_analysis_valid(shape), c.valid);
        EXPECT_EQ(occt_analysis_valid(shape, kPairwiseWires, 1), c.valid);
      }
    }
  }
}

TEST(Validity, RoundWiresAsTheKernelJudgesThem) {
  // A round plate on a plane facing up, with round holes: every outer and hole circle turning either
  // way about either axis, and holes that lie in another hole, reach just short of it or just into
  // it; the face as it is, read back from text, and extruded (its bottom face reversed).
  const auto circle_about = [](double x, double y, double r, double axis, bool reversed) {
    TopoDS_Wire wire = BRepBuilderAPI_MakeWire(
                           BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, axis)), r)))
                           .Wire();
    return reversed ? TopoDS::Wire(wire.Reversed()) : wire;
  };
  struct Near {
    const char* name;
    double x, y, r; // one more hole, beside the one at (0, 0) of radius 3
  };
  const Near nears[] = {{"", 0, 0, 0},
                        {"v díře", 0.5, 0, 1},
                        {"těsně vedle", 6.01, 0, 3},
                        {"blízko", 6.05, 0, 3},
                        {"zasahuje", 5.99, 0, 3}};
  int valid_count = 0;
  int invalid_count = 0;
  for (const double outer_axis : {1., -1.}) {
    for (const bool outer_reversed : {false, true}) {
      for (const double hole_axis : {1., -1.}) {
        for (const bool hole_reversed : {false, true}) {
          for (const Near& near : nears) {
            BRepBuilderAPI_MakeFace face(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)),
                                         circle_about(0, 0, 40, outer_axis, outer_reversed));
            for (int i = -2; i <= 2; ++i) {
              for (int j = -2; j <= 2; ++j) {
                face.Add(circle_about(12.0 * i, 12.0 * j, 3, hole_axis, hole_reversed));
              }
            }
            if (near.r > 0) {
              face.Add(circle_about(near.x, near.y, near.r, hole_axis, hole_reversed));
            }
            const TopoDS_Shape shapes[] = {face.Face(), read_back(face.Face()),
                                           BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, 5)).Shape()};
            for (const TopoDS_Shape& shape : shapes) {
              SCOPED_TRACE(::testing::Message()
                           << "obrys " << outer_axis << (outer_reversed ? " obráceně" : "") << ", díry "
                           << hole_axis << (hole_reversed ? " obráceně" : "") << " " << near.name);
              const bool valid = kernel_valid(shape);
              (valid ? valid_count : invalid_count) += 1;
              EXPECT_EQ(occt_analysis_valid(shape, 1), valid);
              EXPECT_EQ(occt_analysis_valid(shape), valid);
              EXPECT_EQ(occt_analysis_valid(shape, kPairwiseWires, 1), valid);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(valid_count, 0);
  EXPECT_GT(invalid_count, 0);
}

TEST(Validity, FacesOfOneCircleAsTheKernelJudgesThem) {
  // A face of one circle on a plane: the circle turning either way about either axis, the plane
  // facing up or down, the face reversed, the radius about the smallest the circle's own answer
  // is taken for; each face as made, read back from text, and extruded into a disc (its top and
  // bottom faces of one circle each, one of them reversed); and a circle in two arcs, which the
  // kernel judges alone.
  struct Form {
    const char* name;
    double radius;
    bool halves;
  };
  const Form forms[] = {{"kruh", 3, false},
                        {"malý kruh", 1.1e-3, false},
                        {"drobný kruh", 0.9e-3, false},
                        {"dva oblouky", 3, true}};
  int valid_count = 0;
  int invalid_count = 0;
  for (const Form& form : forms) {
    for (const double axis : {1., -1.}) {
      for (const bool wire_reversed : {false, true}) {
        for (const double normal : {1., -1.}) {
          for (const bool face_reversed : {false, true}) {
            const gp_Circ round(gp_Ax2(gp_Pnt(5, 5, 0), gp_Dir(0, 0, axis)), form.radius);
            BRepBuilderAPI_MakeWire wire;
            if (form.halves) {
              wire.Add(BRepBuilderAPI_MakeEdge(round, 0, M_PI));
              wire.Add(BRepBuilderAPI_MakeEdge(round, M_PI, 2 * M_PI));
            } else {
              wire.Add(BRepBuilderAPI_MakeEdge(round));
            }
            TopoDS_Face face;
            BRep_Builder builder;
            builder.MakeFace(face, new Geom_Plane(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, normal))),
                             Precision::Confusion());
            builder.Add(face, wire_reversed ? TopoDS::Wire(wire.Wire().Reversed()) : wire.Wire());
            if (face_reversed) {
              face.Reverse();
            }
            const TopoDS_Shape shapes[] = {face, read_back(face),
                                           BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, 2)).Shape()};
            for (const TopoDS_Shape& shape : shapes) {
              SCOPED_TRACE(::testing::Message()
                           << form.name << ", osa " << axis << (wire_reversed ? " obráceně" : "")
                           << ", normála " << normal << (face_reversed ? ", plocha obráceně" : "") << ", "
                           << (shape.ShapeType() == TopAbs_FACE ? "plocha" : "těleso"));
              const bool valid = kernel_valid(shape);
              (valid ? valid_count : invalid_count) += 1;
              EXPECT_EQ(occt_analysis_valid(shape), valid);
              EXPECT_EQ(occt_analysis_valid(shape, kPairwiseWires, 1), valid);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(valid_count, 0);
  EXPECT_GT(invalid_count, 0);
}

TEST(Validity, SolidsOfACompoundAsTheKernelJudgesThem) {
  // Plates with holes side by side in one compound, checked one after another and on several
  // threads: all whole, one of them open (a face left out of its shell), one with a face turned,
  // and one solid held twice, whose shell both of its places share.
  const auto plate_at = [](double x) {
    BRepBuilderAPI_MakeFace face(square(x, 0, 30), true);
    face.Add(circle(x + 10, 10, 3, true));
    face.Add(circle(x + 20, 20, 3, true));
    return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(0, 0, 5)).Shape();
  };
  const auto open = [](const TopoDS_Shape& solid) {
    TopoDS_Shell shell;
    BRep_Builder builder;
    builder.MakeShell(shell);
    TopExp_Explorer it(solid, TopAbs_FACE);
    for (it.Next(); it.More(); it.Next()) {
      builder.Add(shell, it.Current());
    }
    TopoDS_Solid out;
    builder.MakeSolid(out);
    builder.Add(out, shell);
    return TopoDS_Shape(out);
  };
  const auto face_turned = [](const TopoDS_Shape& solid) {
    TopoDS_Shell shell;
    BRep_Builder builder;
    builder.MakeShell(shell);
    bool first = true;
    for (TopExp_Explorer it(solid, TopAbs_FACE); it.More(); it.Next(), first = false) {
      builder.Add(shell, first ? it.Current().Reversed() : it.Current());
    }
    TopoDS_Solid out;
    builder.MakeSolid(out);
    builder.Add(out, shell);
    return TopoDS_Shape(out);
  };
  struct Case {
    const char* name;
    std::function<TopoDS_Shape(int, const TopoDS_Shape&)> solid; // the k-th solid of three
    bool valid;
  };
  const Case cases[] = {
      {"celé", [](int, const TopoDS_Shape& s) { return s; }, true},
      {"jedno otevřené", [&](int k, const TopoDS_Shape& s) { return k == 1 ? open(s) : s; }, false},
      {"jedna plocha obráceně", [&](int k, const TopoDS_Shape& s) { return k == 2 ? face_turned(s) : s; },
       false},
  };
  for (const Case& c : cases) {
    for (const bool twice : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (twice ? ", první dvakrát" : ""));
      TopoDS_Compound compound;
      BRep_Builder builder;
      builder.MakeCompound(compound);
      TopoDS_Shape first;
      for (int k = 0; k < 3; ++k) {
        const TopoDS_Shape solid = c.solid(k, plate_at(40.0 * k));
        builder.Add(compound, solid);
        if (k == 0) {
          first = solid;
        }
      }
      if (twice) {
        builder.Add(compound, first);
      }
      ASSERT_EQ(kernel_valid(compound), c.valid);
      EXPECT_EQ(occt_analysis_valid(compound, kPairwiseWires, 1 << 30), c.valid);
      EXPECT_EQ(occt_analysis_valid(compound, kPairwiseWires, 1), c.valid);
      EXPECT_EQ(occt_analysis_valid(compound, 1, 1), c.valid);
    }
  }
}

TEST(Validity, OuterWireHeldAsAHoleIsRefused) {
  BRepBuilderAPI_MakeFace face(TopoDS::Wire(square(0, 0, 50).Reversed()), true);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      face.Add(circle(10 + 10 * i, 10 + 10 * j, 3, true));
    }
  }
  ASSERT_FALSE(kernel_valid(face.Face()));
  EXPECT_FALSE(occt_analysis_valid(face.Face(), 1));
}

TEST(Validity, MovedCurvesAreJudgedAsTheKernelJudgesThem) {
  // A plate with 3 × 3 holes written as text; one number of one curve record moved at a time
  // (a centre, a radius, a direction): holes then overlap, leave the plate, or no longer lie on
  // their edges' faces; moved parameter curves no longer meet their edges or close their wires in
  // the face. Each such solid gets the kernel analyzer's answer, with the plate's faces of ten
  // wires checked in their stand-ins and, with one wire allowed, all of them; and with its faces
  // and edges checked on several threads, a broken edge shared by faces checked apart.
  std::ostringstream out;
  BRepTools::Write(plate(3, nullptr, true), out, Standard_False, Standard_False,
                   TopTools_FormatVersion_VERSION_1);
  const std::string text = out.str();
  struct Section {
    const char* from;
    const char* to;
  };
  for (const Section section : {Section{"\nCurves ", "\nPolygon3D "}, Section{"\nCurve2ds ", "\nCurves "}}) {
    SCOPED_TRACE(section.from + 1);
    const std::size_t curves = text.find(section.from);
    const std::size_t end = text.find(section.to);
    ASSERT_NE(curves, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::size_t> numbers; // starts of the numbers in the curve records
    for (std::size_t line = text.find('\n', curves + 1); line < end; line = text.find('\n', line + 1)) {
      for (std::size_t p = text.find(' ', line + 1); p < end && text[p] != '\n'; p = text.find(' ', p + 1)) {
        if (std::isdigit(static_cast<unsigned char>(text[p + 1])) || text[p + 1] == '-') {
          numbers.push_back(p + 1);
        }
      }
    }
    ASSERT_GT(numbers.size(), 50u);
    std::mt19937 random(25);
    int invalid = 0;
    for (int round = 0; round < 120; ++round) {
      std::string moved = text;
      const std::size_t at = numbers[random() % numbers.size()];
      const std::size_t stop = moved.find_first_of(" \n", at);
      const double value = std::stod(moved.substr(at, stop - at));
      const double by[] = {2.5, -4, 0.5, 7, 0.001};
      moved.replace(at, stop - at, std::to_string(value + by[random() % 5]));
      std::istringstream in(moved);
      TopoDS_Shape shape;
      BRep_Builder builder;
      try {
        BRepTools::Read(shape, in, builder);
      } catch (const Standard_Failure&) {
        continue;
      }
      if (shape.IsNull()) {
        continue;
      }
      SCOPED_TRACE(round);
      const bool valid = kernel_valid(shape);
      invalid += valid ? 0 : 1;
      EXPECT_EQ(occt_analysis_valid(shape, 1), valid);
      EXPECT_EQ(occt_analysis_valid(shape), valid);
      EXPECT_EQ(occt_analysis_valid(shape, 1, 1), valid);
    }
    EXPECT_GT(invalid, 20);
  }
}

// A box cut again and again by round holes and slots at random places, some through, some blind,
// some over an edge of the box or into an earlier hole: after each cut the reusing analysis gives
// the full one's answer, and it does leave faces out.
TEST(ValidityReuse, RandomCutsGetTheFullAnswer) {
  std::mt19937 random(126);
  std::uniform_real_distribution<double> place(-5, 105), radius(0.5, 8), depth(2, 14);
  const std::uint64_t reused_before = occt_validity_reused_faces();
  int cuts = 0;
  for (int chain = 0; chain < 4; ++chain) {
    TopoDS_Shape body = BRepPrimAPI_MakeBox(100, 100, 10).Shape();
    ASSERT_TRUE(occt_analysis_valid_reusing(body));
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(::testing::Message() << "řetěz " << chain << ", řez " << step);
      const double r = radius(random);
      const gp_Pnt at(place(random), place(random), 10 - depth(random));
      TopoDS_Shape tool;
      if (random() % 3 == 0) {
        tool = BRepPrimAPI_MakeBox(at, 2 * r, r, 20).Shape();
      } else {
        tool = BRepPrimAPI_MakeCylinder(gp_Ax2(at, gp_Dir(0, 0, 1)), r, 20).Shape();
      }
      BRepAlgoAPI_Cut cut(body, tool);
      ASSERT_TRUE(cut.IsDone());
      const bool full = occt_analysis_valid(cut.Shape(), kPairwiseWires, 1 << 30);
      EXPECT_EQ(occt_analysis_valid_reusing(cut.Shape()), full);
      EXPECT_EQ(occt_analysis_valid(cut.Shape(), kPairwiseWires, 1), full);
      if (full) {
        body = cut.Shape();
        ++cuts;
      }
    }
  }
  EXPECT_GT(cuts, 30);
  EXPECT_GT(occt_validity_reused_faces(), reused_before);
}

// Faces that passed in a valid box, put together again unchanged into solids whose fault lies only
// in how they are combined: a shell without one of them is open, and a shell holding one of them
// twice (as the kernel sees it, two faces on one edge more than a closed shell has) is not
// manifold. Each face reaches the solid unchanged, so its own checks are left out, and the checks
// of the shell and the solid refuse it, as the full analysis does.
TEST(ValidityReuse, UnchangedFacesPutTogetherWronglyAreRefused) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
  ASSERT_TRUE(occt_analysis_valid_reusing(box));
  std::vector<TopoDS_Shape> faces;
  for (TopExp_Explorer it(box, TopAbs_FACE); it.More(); it.Next()) {
    faces.push_back(it.Current());
  }
  ASSERT_EQ(faces.size(), 6u);
  const auto solid_of = [](const std::vector<TopoDS_Shape>& of) {
    BRep_Builder builder;
    TopoDS_Shell shell;
    builder.MakeShell(shell);
    for (const TopoDS_Shape& face : of) {
      builder.Add(shell, face);
    }
    TopoDS_Solid solid;
    builder.MakeSolid(solid);
    builder.Add(solid, shell);
    return solid;
  };
  std::vector<TopoDS_Shape> open(faces.begin() + 1, faces.end());
  std::vector<TopoDS_Shape> doubled = faces;
  doubled.push_back(faces.front());
  for (const auto& [name, solid] :
       {std::pair{"otevřená skořepina", solid_of(open)}, std::pair{"plocha dvakrát", solid_of(doubled)}}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(kernel_valid(solid));
    ASSERT_FALSE(occt_analysis_valid(solid));
    EXPECT_FALSE(occt_analysis_valid_reusing(solid));
  }
  // The same faces all once, as the box holds them, pass, with their checks left out.
  const std::uint64_t reused_before = occt_validity_reused_faces();
  EXPECT_TRUE(occt_analysis_valid_reusing(solid_of(faces)));
  EXPECT_EQ(occt_validity_reused_faces(), reused_before + 6);
}

// Thousands of separate live bodies: the records stay within their limit, the oldest body's faces
// are no longer left out, and the faces of the body checked last still are.
TEST(ValidityReuse, ManySeparateBodiesKeepTheRecordsBounded) {
  std::vector<TopoDS_Shape> bodies;
  const std::size_t count = kValidityRecordLimit / 6 + 500;
  for (std::size_t i = 0; i < count; ++i) {
    bodies.push_back(BRepPrimAPI_MakeBox(gp_Pnt(2.0 * static_cast<double>(i), 0, 0), 1, 1, 1).Shape());
    ASSERT_TRUE(occt_analysis_valid_reusing(bodies.back()));
    ASSERT_LE(occt_validity_kept_faces(), kValidityRecordLimit);
  }
  const std::uint64_t before_first = occt_validity_reused_faces();
  ASSERT_TRUE(occt_analysis_valid_reusing(bodies.front()));
  EXPECT_EQ(occt_validity_reused_faces(), before_first);
  const std::uint64_t before_last = occt_validity_reused_faces();
  ASSERT_TRUE(occt_analysis_valid_reusing(bodies.back()));
  EXPECT_EQ(occt_validity_reused_faces(), before_last + 6);
}

// A solid found valid, then changed in place as the kernel's builder changes a shape (the face,
// its edges and vertices keep their kernel shapes): the changed face is analysed again, so the
// answer is the kernel's refusal and not the one recorded before.
TEST(ValidityReuse, AFaceChangedInPlaceAfterItPassedIsAnalysedAgain) {
  struct Case {
    const char* name;
    std::function<void(const TopoDS_Face&, const TopoDS_Edge&)> change;
  };
  const Case cases[] = {
      {"posunutá křivka na ploše",
       [](const TopoDS_Face& face, const TopoDS_Edge& edge) {
         Standard_Real first = 0, last = 0;
         const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, first, last);
         BRep_Builder().UpdateEdge(edge, Handle(Geom2d_Curve)::DownCast(curve->Translated(gp_Vec2d(2, 0))),
                                   face, BRep_Tool::Tolerance(edge));
       }},
      {"posunutá prostorová křivka",
       [](const TopoDS_Face&, const TopoDS_Edge& edge) {
         Standard_Real first = 0, last = 0;
         const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
         BRep_Builder().UpdateEdge(edge, Handle(Geom_Curve)::DownCast(curve->Translated(gp_Vec(0, 2, 0))),
                                   BRep_Tool::Tolerance(edge));
       }},
      {"posunutý vrchol",
       [](const TopoDS_Face&, const TopoDS_Edge& edge) {
         const TopoDS_Vertex vertex = TopoDS::Vertex(TopExp_Explorer(edge, TopAbs_VERTEX).Current());
         BRep_Builder().UpdateVertex(vertex, BRep_Tool::Pnt(vertex).Translated(gp_Vec(0, 0, 1)),
                                     BRep_Tool::Tolerance(vertex));
       }},
      {"užší rozsah hrany",
       [](const TopoDS_Face&, const TopoDS_Edge& edge) {
         Standard_Real first = 0, last = 0;
         BRep_Tool::Range(edge, first, last);
         BRep_Builder().Range(edge, first, (first + last) / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopoDS_Shape body = plate(3, nullptr, true);
    ASSERT_TRUE(occt_analysis_valid_reusing(body));
    // A hole's edge on the bottom face, shared with the hole's wall.
    TopoDS_Face face;
    TopoDS_Edge edge;
    for (TopExp_Explorer it(body, TopAbs_FACE); it.More() && edge.IsNull(); it.Next()) {
      const TopoDS_Vertex first = TopoDS::Vertex(TopExp_Explorer(it.Current(), TopAbs_VERTEX).Current());
      if (std::abs(BRep_Tool::Pnt(first).Z()) > 1e-9) {
        continue;
      }
      for (TopExp_Explorer e(it.Current(), TopAbs_EDGE); e.More() && edge.IsNull(); e.Next()) {
        if (BRepAdaptor_Curve(TopoDS::Edge(e.Current())).GetType() == GeomAbs_Circle) {
          face = TopoDS::Face(it.Current());
          edge = TopoDS::Edge(e.Current());
        }
      }
    }
    ASSERT_FALSE(edge.IsNull());
    c.change(face, edge);
    ASSERT_FALSE(kernel_valid(body));
    EXPECT_FALSE(occt_analysis_valid(body));
    EXPECT_FALSE(occt_analysis_valid_reusing(body));
  }
}

} // namespace
} // namespace kovra::occt
