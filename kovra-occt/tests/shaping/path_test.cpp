/*
 * Checks the conversions between kernel edges and flat lists of numbers: selected edges chained
 * into a path, a face's boundary exported as loops, and a wire sampled into points. Faces are
 * found by their plane normal, then the exported numbers are either indexed directly or walked by
 * segment_kinds, whose cursor runs on from one loop to the next. Each conversion is also given bad
 * input, and the refusal is compared with the error text it must carry.
 */
#include "kovra-occt/src/shaping/path.hpp"

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/src/shaping/extrude.hpp"
#include "kovra-occt/tests/shaping/profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kovra::occt {
namespace {

using namespace shaping_test;

// The kind codes of the segments of one flat wire starting at `at`; `at` moves past it.
std::vector<int> segment_kinds(const std::vector<double>& n, std::size_t& at) {
  // A loop opens with its segment count, and each segment with its kind code. Segments differ in
  // length, so a wrong skip in one branch would make the next read take a coordinate for a kind or
  // a count.
  const auto count = static_cast<std::size_t>(n.at(at++));
  std::vector<int> kinds;
  for (std::size_t s = 0; s < count; ++s) {
    const int kind = static_cast<int>(n.at(at++));
    kinds.push_back(kind);
    if (kind == 0) {
      // Start and end point, three coordinates each.
      at += 6;
    } else if (kind == 1) {
      at += 12;
    } else {
      ++at; // degree
      const auto poles = static_cast<std::size_t>(n.at(at++));
      at += poles * 3;
      const auto knots = static_cast<std::size_t>(n.at(at++));
      // Two numbers per knot. The flag after them says whether one weight per pole follows, so a
      // non-rational spline ends right at the flag.
      at += knots * 2;
      const bool rational = n.at(at++) != 0;
      at += rational ? poles : 0;
    }
  }
  return kinds;
}

// Face ids run from 1, so 0 can stand for "not found". Only the z component is compared, which for
// a unit normal and nz of 1 or -1 settles the whole direction; the first match wins.
std::int32_t face_with_normal(ShapeRef shape, double nz) {
  for (std::int32_t f = 1; f <= shape_face_count(shape); ++f) {
    const auto info = shape_face_info(shape, f);
    if (info && std::holds_alternative<PlaneFaceInfo>(*info) &&
        std::abs(std::get<PlaneFaceInfo>(*info).normal[2] - nz) < 1e-9) {
      return f;
    }
  }
  return 0;
}

TEST(PathFromEdges, ConnectionOrderAndRefusals) {
  const ShapeHandle box = must(shape_make_box(3, 4, 5));
  const std::vector<std::int32_t> bottom = shape_face_edge_ids(box, face_with_normal(box, -1));
  ASSERT_EQ(bottom.size(), 4u);
  // Any three sides of a rectangle form one open chain, but the ids are given out of list order,
  // so the result has to be ordered by connection.
  const std::int32_t ids[] = {bottom[2], bottom[0], bottom[1]};
  const KernelResult<WireData> path = shape_path_from_edges(box, ids);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->count, 3u);
  // A WireData keeps its segment count outside the numbers, so three lines take 3 · (1 kind + 6
  // coordinates) = 21. In the loop below, the start of line s sits at s · 7 + 1 and its end at s ·
  // 7 + 4.
  ASSERT_EQ(path->numbers.size(), 21u);
  // Each line starts where the previous one ended.
  for (std::size_t s = 1; s < 3; ++s) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(path->numbers[s * 7 + 1 + c], path->numbers[(s - 1) * 7 + 4 + c], 1e-9);
    }
  }
  // The path reads back as a wire of the chain's length.
  const auto points = shape_wire_points(*path, 1);
  ASSERT_TRUE(points);
  EXPECT_EQ(points->size(), 2u);

  const std::int32_t count = shape_edge_count(box);
  EXPECT_EQ(error_text(shape_path_from_edges(box, std::vector<std::int32_t>{0})), "hrana 0 neexistuje");
  // A valid id comes first, so the error has to name the one that is out of range.
  EXPECT_EQ(error_text(shape_path_from_edges(box, std::vector<std::int32_t>{bottom[0], count + 1})),
            "hrana " + std::to_string(count + 1) + " neexistuje");
  EXPECT_EQ(error_text(shape_path_from_edges(box, std::vector<std::int32_t>{})), "nejsou vybrané hrany");
  const std::vector<std::int32_t> top = shape_face_edge_ids(box, face_with_normal(box, 1));
  // An edge of the bottom and one of the top share no vertex. Only the first ten bytes of the
  // message are compared, so its later wording is not pinned here.
  EXPECT_EQ(
      error_text(shape_path_from_edges(box, std::vector<std::int32_t>{bottom[0], top[0]})).substr(0, 10),
      std::string("vybrané hrany netvoří jeden souvislý řetěz").substr(0, 10));
}

TEST(FaceWires, PlateWithAHole) {
  const ShapeHandle plate = must(shape_make_box(20, 20, 5));
  const double c[] = {10, 10, -1, 0, 0, 1, 3, 7};
  // The pin starts at z = -1 and is 7 high, so it ends at z = 6 and passes both faces of the 5
  // thick plate.
  const ShapeHandle pin = must(shape_make_primitive(1, c));
  const ShapeHandle holed = must(shape_boolean(plate, pin, 1, true));
  const KernelResult<LoopData> loops = shape_face_outer_wire(holed, face_with_normal(holed, 1));
  ASSERT_TRUE(loops) << loops.error();
  EXPECT_EQ(loops->count, 2u);
  std::size_t at = 0;
  // The outer boundary comes first; the cursor then stands on the segment count of the hole.
  EXPECT_EQ(segment_kinds(loops->numbers, at), (std::vector<int>{0, 0, 0, 0}));
  const std::size_t hole_at = at;
  const std::vector<int> hole = segment_kinds(loops->numbers, at);
  ASSERT_EQ(hole, (std::vector<int>{1}));
  // One closed circular edge: an arc whose start and end coincide.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(loops->numbers[hole_at + 8 + k], loops->numbers[hole_at + 11 + k], 1e-9);
  }
  // The two loops use up the list, with no numbers left over.
  EXPECT_EQ(at, loops->numbers.size());
  EXPECT_EQ(error_text(shape_face_outer_wire(holed, 0)), "plocha 0 neexistuje");
}

TEST(FaceWires, SplinesAndDegeneratedEdges) {
  // A profile with one spline side: its top face exports that side as a B-spline.
  const std::vector<double> profile = {1,  3, 0, 0,  0, 0,  10, 0, 1, 3,  4, 10, 0,
                                       10, 4, 4, 10, 0, 10, 2,  0, 0, 10, 0, 0};
  // The profile is one loop of three segments, each led by a tag and a kind: a line, a spline
  // through or over four points from (10, 0) to (0, 10), and a line back to the origin. The
  // profile's code 3 for the spline is not the wire's code, which is 2.
  const KernelResult<ShapeHandle> solid = shape_extrude_profile(kXY, profile, 2, 0, 0);
  ASSERT_TRUE(solid) << solid.error();
  std::size_t at = 0;
  const KernelResult<LoopData> top = shape_face_outer_wire(*solid, face_with_normal(*solid, 1));
  ASSERT_TRUE(top) << top.error();
  std::vector<int> kinds = segment_kinds(top->numbers, at);
  // The boundary may start at any of its edges, so the kinds are compared without their order.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 2}));

  // The side of a cone: its apex edge is degenerated and left out.
  const double n[] = {0, 0, 0, 0, 0, 1, 5, 0, 10};
  const ShapeHandle cone = must(shape_make_primitive(2, n));
  for (std::int32_t f = 1; f <= shape_face_count(cone); ++f) {
    const auto info = shape_face_info(cone, f);
    if (info && std::holds_alternative<ConeFaceInfo>(*info)) {
      const KernelResult<LoopData> side = shape_face_outer_wire(cone, f);
      ASSERT_TRUE(side) << side.error();
      at = 0;
      EXPECT_EQ(segment_kinds(side->numbers, at).size(), 3u); // base circle and the seam twice
    }
  }
}

TEST(WirePoints, EvenlyByLength) {
  WireData wire;
  wire_push_line(wire, {0, 0, 0}, {3, 0, 0});
  wire_push_line(wire, {3, 0, 0}, {3, 1, 0});
  // The wire is 3 + 1 = 4 long, so four parts give steps of 1 and five points; the fourth point
  // falls on the corner.
  const KernelResult<std::vector<Vec3>> points = shape_wire_points(wire, 4);
  ASSERT_TRUE(points) << points.error();
  const std::vector<Vec3> expected = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}};
  ASSERT_EQ(points->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR((*points)[i][c], expected[i][c], 1e-6) << i;
    }
  }
  // Counts below 1 act as one part, which leaves just the two ends of the wire.
  for (const std::int32_t n : {0, 1, -5}) {
    const auto ends = shape_wire_points(wire, n);
    ASSERT_TRUE(ends);
    ASSERT_EQ(ends->size(), 2u);
    EXPECT_NEAR((*ends)[1][1], 1, 1e-9);
  }
  EXPECT_EQ(error_text(shape_wire_points(WireData{}, 3)), "prázdný drát");
  EXPECT_EQ(error_text(shape_wire_points(wire, 2000000000)), "drát: příliš mnoho bodů (nejvýš 100000)");
}

} // namespace
} // namespace kovra::occt
