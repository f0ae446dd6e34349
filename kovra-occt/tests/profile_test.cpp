// Planar profile data, loop data and the hole cut with face origins.
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/wire_kernel.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <numbers>

namespace kovra::occt {
namespace {

using std::numbers::pi;
using test::error_of;
using test::kernel_area;

const double kXY[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};

// A counterclockwise 20 × 20 square as one loop (tags 0 to 3).
std::vector<double> square_loop(double size = 20) {
  return {4, 0, 0, 0, 0, size, 0, 1, 0, size, 0, size, size, 2, 0, size, size, 0, size, 3, 0, 0, size, 0, 0};
}

ProfileFace face_of(const std::vector<double>& data, std::span<const double> plane = kXY) {
  NumberCursor cursor{data};
  return occt_profile_face(cursor, occt_plane_frame(plane));
}

std::string profile_error(const std::vector<double>& data) {
  return error_of([&] { return face_of(data); });
}

std::vector<double> join(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

TEST(Profile, SquareWithReversedCircleHole) {
  const auto data = join({{2}, square_loop(), {1, 0, 2, 10, 10, 5, 1}});
  const ProfileFace pf = face_of(data);
  ASSERT_EQ(pf.loops.size(), 2u);
  EXPECT_EQ(pf.loops[0].tags, (std::vector<std::int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(pf.loops[1].edges.size(), 1u);
  EXPECT_TRUE(BRep_Tool::IsClosed(pf.loops[1].edges[0]));
  EXPECT_NEAR(kernel_area(pf.face), 400 - 25 * pi, 1e-6);
}

TEST(Profile, PlaneFrameMapsPoints) {
  // A plane at z = 5 whose x direction is y: the square lands in the plane.
  const double plane[9] = {0, 0, 5, 0, 0, 1, 0, 1, 0};
  const ProfileFace pf = face_of(join({{1}, square_loop(2)}), plane);
  const BRepAdaptor_Surface s(pf.face);
  EXPECT_EQ(s.GetType(), GeomAbs_Plane);
  EXPECT_NEAR(s.Plane().Location().Z(), 5, 1e-12);
  EXPECT_NEAR(kernel_area(pf.face), 4, 1e-9);
}

TEST(Profile, ArcsAndSplines) {
  // A half disc: line along the x axis, then a counterclockwise arc back.
  const auto half = join({{1, 2}, {0, 0, -5, 0, 5, 0}, {1, 1, 5, 0, -5, 0, 0, 0, 1}});
  EXPECT_NEAR(kernel_area(face_of(half).face), 25 * pi / 2, 1e-6);

  // A spline of seven control points (two parts) closing a region with a line.
  const auto spline =
      join({{1, 2}, {0, 3, 7, 0, 0, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, 0}, {1, 0, 6, 0, 0, 0}});
  EXPECT_EQ(profile_error(spline), "");

  // A single spline whose ends coincide is one closed edge.
  const auto closed = join({{1, 1}, {0, 3, 4, 0, 0, 10, 0, 0, 10, 0, 0}});
  const ProfileFace pf = face_of(closed);
  ASSERT_EQ(pf.loops[0].edges.size(), 1u);
  EXPECT_TRUE(BRep_Tool::IsClosed(pf.loops[0].edges[0]));
}

TEST(Profile, GapsAcceptedByTheChecksAlwaysBuild) {
  // The arc's next segment starts 9e-7 off in x and in y: the sketch checks accept that gap.
  const double g = 9e-7;
  const auto arc = join({{1, 2}, {0, 0, -5, 0, 5, 0}, {1, 1, 5 + g, g, -5, 0, 0, 0, 1}});
  EXPECT_EQ(profile_error(arc), "");
  const auto spline = join({{1, 2}, {0, 3, 4, 0, 0, 1, 1, 2, 1, 3 - g, g}, {1, 0, 3, 0, 0, 0}});
  EXPECT_EQ(profile_error(spline), "");
}

TEST(Profile, CountsAreRoundedAndTrailingNumbersStay) {
  // A loop count of 1.4 reads as 1; the second loop stays for the caller.
  const auto data = join({{1.4}, square_loop(), {99}});
  NumberCursor cursor{data};
  (void)occt_profile_face(cursor, occt_plane_frame(kXY));
  EXPECT_EQ(cursor.index, data.size() - 1);
  // A segment count of 3.5 reads as 4.
  auto four = square_loop();
  four[0] = 3.5;
  EXPECT_EQ(profile_error(join({{1}, four})), "");
}

TEST(Profile, ErrorsAsTable) {
  struct Case {
    std::vector<double> data;
    std::string expected;
  };
  const Case cases[] = {
      {{0}, "profil bez smyček"},
      {{1, 0}, "prázdná smyčka profilu"},
      {{}, "profil: málo dat"},
      {{1, 1, 0, 4, 7}, "neznámý úsek profilu"},
      {{1, 1, 0, 4}, "profil: málo dat"},
      {{1, 1, 0, 0, 0, 0, 1}, "profil: málo dat"},
      {{1, 2, 0, 2, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0}, "kružnice musí být samostatná smyčka"},
      {{1, 1, 0, 3, 0}, "spline potřebuje 3k+1 řídicích bodů"},
      {{1, 2, 0, 3, 5, 0, 0, 1, 1, 2, 1, 3, 0, 4, 0, 1, 0, 4, 0, 0, 0},
       "spline potřebuje 3k+1 řídicích bodů"},
      {{1, 2, 0, 0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 0}, "úsečka profilu nejde vytvořit (nulová délka?)"},
      // The arc's next segment starts off its circle; its stored end plays no part.
      {{1, 2, 0, 0, -5, 0, 5, 0, 1, 1, 6, 0, -5, 0, 0, 0, 1}, "oblouk profilu nejde vytvořit"},
      {{1, 1, 0, 2, 0, 0, -1, 0}, "primitivum"}, // a negative radius: the kernel's message
  };
  for (const Case& c : cases) {
    const std::string error = profile_error(c.data);
    if (c.expected == "primitivum") {
      EXPECT_EQ(error, "test: gp_Circ() - radius should be positive number");
    } else {
      EXPECT_EQ(error, c.expected);
    }
  }
}

TEST(Profile, CrossingLoopsAreRefused) {
  // A hole that crosses the outer square.
  const auto hole = join({{2}, square_loop(), {1, 0, 2, 20, 10, 5, 1}});
  EXPECT_EQ(profile_error(hole), "profil není platný (protínají se smyčky?)");
  // Two holes crossing each other.
  const auto two = join({{3}, square_loop(), {1, 0, 2, 8, 10, 4, 1}, {1, 0, 2, 12, 10, 4, 1}});
  EXPECT_EQ(profile_error(two), "profil není platný (protínají se smyčky?)");
}

TEST(LoopData, WiresOfLoopsAndOpenLoops) {
  LoopData loops;
  WireData outer;
  wire_push_line(outer, {0, 0, 0}, {10, 0, 0});
  wire_push_line(outer, {10, 0, 0}, {10, 10, 0});
  wire_push_line(outer, {10, 10, 0}, {0, 0, 0});
  profile_data_append_loop(loops, outer);
  WireData hole;
  wire_push_arc(hole, {6, 3, 0}, {0, 0, 1}, {7, 3, 0}, {7, 3, 0});
  profile_data_append_loop(loops, hole);
  const std::vector<double> flat = profile_data_from_loop(loops);
  NumberCursor cursor{flat};
  const std::vector<WireEdges> wires = occt_profile_wires(cursor);
  ASSERT_EQ(wires.size(), 2u);
  EXPECT_EQ(wires[0].edges.size(), 3u);

  LoopData open;
  profile_data_append_loop(open, outer);
  WireData line;
  wire_push_line(line, {0, 0, 0}, {1, 0, 0});
  profile_data_append_loop(open, line);
  const std::vector<double> open_flat = profile_data_from_loop(open);
  NumberCursor c2{open_flat};
  EXPECT_EQ(error_of([&] { return occt_profile_wires(c2); }), "smyčka profilu není uzavřená");
  EXPECT_EQ(c2.index, open_flat.size()); // the first loop was built before the refusal

  const std::vector<double> none = {0};
  NumberCursor c3{none};
  EXPECT_EQ(error_of([&] { return occt_profile_wires(c3); }), "profil bez smyček");
}

TEST(HoleCut, KeepsOriginsOfBodyAndTool) {
  ShapeHandle body = test::box(20, 20, 10);
  ShapeHandle tool = test::cylinder(10, 10, -1, 0, 0, 1, 4, 12);
  ShapeWithOrigins b{body->shape, {}};
  for (int j = 1; j <= 6; ++j) {
    b.table.insert(b.table.end(), {4, 0, j});
  }
  ShapeWithOrigins t{tool->shape, {}};
  for (int j = 1; j <= 3; ++j) {
    t.table.insert(t.table.end(), {4, 1, 100 + j});
  }
  const ShapeWithOrigins cut = occt_subtract_keep_origins(b, t);
  EXPECT_NEAR(test::kernel_volume(cut.shape), 4000 - pi * 16 * 10, 1e-6);
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(cut.shape, TopAbs_FACE, faces);
  ASSERT_EQ(cut.table.size(), static_cast<std::size_t>(faces.Extent()) * 3);
  int walls = 0;
  for (int f = 1; f <= faces.Extent(); ++f) {
    const auto tr = test::triple(cut.table, f);
    const bool cylindrical = BRepAdaptor_Surface(TopoDS::Face(faces(f))).GetType() == GeomAbs_Cylinder;
    EXPECT_EQ(tr[1], cylindrical ? 1 : 0);
    walls += cylindrical;
  }
  EXPECT_EQ(walls, 1);
}

TEST(HoleCut, CancelledCut) {
  ShapeHandle body = test::box(20, 20, 10);
  ShapeHandle tool = test::cylinder(10, 10, -1, 0, 0, 1, 4, 12);
  CancelFlag flag{1};
  CancelFlagScope scope(&flag);
  EXPECT_EQ(error_of([&] {
              return occt_subtract_keep_origins({body->shape, {}}, {tool->shape, {}});
            }),
            "zrušeno");
}

} // namespace
} // namespace kovra::occt
