// Wire data: writers and the kernel-side readers of curve segments.
#include "kovra-occt/src/wire_kernel.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>

#include <gtest/gtest.h>

#include <numbers>

namespace kovra::occt {
namespace {

using test::error_of;

// Sends what the writers produced through profile_data_from_loop and back through the kernel's
// reader, so a test that uses it covers both sides of the flat form at once. The error tests below
// bypass it and hand the reader raw numbers.
WireEdges read_wire(const WireData& w) {
  const std::vector<double> flat = profile_data_from_loop(w);
  NumberCursor cursor{flat};
  return occt_wire_from_segments(cursor);
}

// Standard_True makes TopExp respect the edge's orientation: for a reversed edge this gives the
// vertex where the wire enters it, not the start of the underlying curve.
gp_Pnt edge_start(const TopoDS_Edge& e) {
  return BRep_Tool::Pnt(TopExp::FirstVertex(e, Standard_True));
}
gp_Pnt edge_end(const TopoDS_Edge& e) {
  return BRep_Tool::Pnt(TopExp::LastVertex(e, Standard_True));
}

// Counts and flags travel as doubles, so every double needs a defined integer. NaN becomes 0 as an
// integer but true as a flag, because a flag is whatever does not equal zero.
TEST(StoredNumbers, IntegersRoundHalfAwayFromZeroAndSaturate) {
  EXPECT_EQ(occt_stored_int(2.5), 3);
  EXPECT_EQ(occt_stored_int(2.4), 2);
  EXPECT_EQ(occt_stored_int(-2.5), -3);
  EXPECT_EQ(occt_stored_int(std::nan("")), 0);
  EXPECT_EQ(occt_stored_int(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(occt_stored_int(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(occt_stored_flag(std::nan("")));
  EXPECT_FALSE(occt_stored_flag(0.0));
}

TEST(Wire, WritersProduceTheFlatForm) {
  WireData w;
  wire_push_bezier(w, {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0});
  EXPECT_EQ(w.count, 1u);
  // Read in order: kind 2, degree 3, 4 poles, their 12 coordinates, 2 knots, the knots 0 and 1,
  // their multiplicities 4 and 4, and a closing 0. The multiplicities add up to 8, which is poles
  // + degree + 1, as a B-spline requires.
  EXPECT_EQ(w.numbers, (std::vector<double>{2, 3, 4, 0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0, 2, 0, 1, 4, 4, 0}));
  LoopData loops;
  profile_data_append_loop(loops, w);
  EXPECT_EQ(loops.count, 1u);
  // The 21 numbers of the segment are preceded by the count of loops and the count of segments in
  // the loop.
  EXPECT_EQ(profile_data_from_loop(loops).size(), 1u + 1u + 21u);
  WireData h;
  wire_push_helix(h, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 4, 2.5, 0, true);
  // Kind, three vectors (9), radius, pitch, turns, angle and the flag make 15. The spiral below
  // has no angle, hence 14.
  EXPECT_EQ(h.numbers.size(), 15u);
  EXPECT_EQ(h.numbers.back(), 1);
  WireData s;
  wire_push_spiral(s, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 5, 1, 2, false);
  EXPECT_EQ(s.numbers.size(), 14u);
}

TEST(Wire, LinesConnectInWireOrder) {
  WireData w;
  wire_push_line(w, {10, 0, 0}, {10, 10, 0}); // Q→R first
  wire_push_line(w, {0, 0, 0}, {10, 0, 0});   // then P→Q
  // edges[0] is the second segment written, so a position in the data cannot serve as an index
  // into edges.
  const WireEdges we = read_wire(w);
  ASSERT_EQ(we.edges.size(), 2u);
  // Connection order from the wire's start: P→Q, then Q→R.
  EXPECT_TRUE(edge_start(we.edges[0]).IsEqual(gp_Pnt(0, 0, 0), 1e-9));
  EXPECT_TRUE(edge_end(we.edges[0]).IsEqual(gp_Pnt(10, 0, 0), 1e-9));
  EXPECT_TRUE(edge_end(we.edges[1]).IsEqual(gp_Pnt(10, 10, 0), 1e-9));
}

TEST(Wire, FullCircleArcAndBezier) {
  WireData w;
  // Equal start and end points mean a full circle, not an empty arc. The normal has length 2 on
  // purpose: only its direction may count, and the radius 3 comes from the distance of the start
  // to the centre.
  wire_push_arc(w, {0, 0, 0}, {0, 0, 2}, {3, 0, 0}, {3, 0, 0});
  const WireEdges circle = read_wire(w);
  ASSERT_EQ(circle.edges.size(), 1u);
  EXPECT_TRUE(BRep_Tool::IsClosed(circle.wire));
  GProp_GProps props;
  // Linear properties use unit density, so the mass is the length of the wire, here 2π · 3.
  BRepGProp::LinearProperties(circle.wire, props);
  EXPECT_NEAR(props.Mass(), 2 * std::numbers::pi * 3, 1e-9);

  WireData b;
  wire_push_bezier(b, {0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0});
  const WireEdges bez = read_wire(b);
  const BRepAdaptor_Curve curve(bez.edges[0]);
  // A Bézier segment is stored as a B-spline, so the kernel reports that type. Its fourfold end
  // knots make the curve begin and end exactly at the outer poles.
  EXPECT_EQ(curve.GetType(), GeomAbs_BSplineCurve);
  EXPECT_EQ(curve.Degree(), 3);
  EXPECT_TRUE(curve.Value(curve.FirstParameter()).IsEqual(gp_Pnt(0, 0, 0), 1e-12));
  EXPECT_TRUE(curve.Value(curve.LastParameter()).IsEqual(gp_Pnt(3, 0, 0), 1e-12));
}

TEST(Wire, HelixEndsOppositeAfterTwoAndAHalfTurns) {
  WireData w;
  // Radius 10, pitch 4 and 2.5 turns: the end rises 4 · 2.5 = 10 and stands half a turn from the
  // start, at (-10, 0, 10).
  wire_push_helix(w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 4, 2.5, 0, false);
  const WireEdges we = read_wire(w);
  const BRepAdaptor_Curve curve(we.edges[0]);
  EXPECT_TRUE(curve.Value(curve.FirstParameter()).IsEqual(gp_Pnt(10, 0, 0), 1e-5));
  EXPECT_TRUE(curve.Value(curve.LastParameter()).IsEqual(gp_Pnt(-10, 0, 10), 1e-5));

  WireData steep;
  // The reader's limit lies a little below the 90 degrees its message names: 89.9 passes and 89.95
  // is refused.
  wire_push_helix(steep, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 4, 1, 89.9, false);
  EXPECT_EQ(error_of([&] { return read_wire(steep); }), "");
  WireData too_steep;
  wire_push_helix(too_steep, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10, 4, 1, 89.95, false);
  EXPECT_EQ(error_of([&] { return read_wire(too_steep); }),
            "úhel zkosení spirály musí být menší než 90 stupňů");
}

TEST(Wire, SpiralIsAFlatCurve) {
  WireData w;
  // Here the pitch widens the radius instead of lifting the curve: 5 + 2 · 3 = 11. Three whole
  // turns end in the starting direction, so the end is (11, 0, 0).
  wire_push_spiral(w, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 5, 2, 3, false);
  const WireEdges we = read_wire(w);
  const BRepAdaptor_Curve curve(we.edges[0]);
  EXPECT_TRUE(curve.Value(curve.FirstParameter()).IsEqual(gp_Pnt(5, 0, 0), 1e-4));
  EXPECT_TRUE(curve.Value(curve.LastParameter()).IsEqual(gp_Pnt(11, 0, 0), 1e-4));
}

TEST(Wire, TrailingNumbersStayUnread) {
  WireData w;
  wire_push_line(w, {0, 0, 0}, {1, 0, 0});
  std::vector<double> flat = profile_data_from_loop(w);
  // One line takes 8 numbers: the segment count, the kind and six coordinates. The cursor must
  // stop at 8, on the 42, so that a caller can read on behind the wire.
  const std::size_t used = flat.size();
  flat.insert(flat.end(), {42, 43});
  NumberCursor cursor{flat};
  (void)occt_wire_from_segments(cursor);
  EXPECT_EQ(cursor.index, used);
}

TEST(Wire, ErrorsAsTable) {
  struct Case {
    std::vector<double> flat;
    std::string expected;
  };
  // Each row starts with the segment count, then the kind: 0 line, 1 arc, 2 B-spline, 3 helix, 4
  // spiral. In the spiral through the centre, radius 5 with pitch -2 over 3 turns would end at 5 -
  // 6 = -1.
  const Case cases[] = {
      {{0}, "prázdný drát"},
      {{2, 0, 0, 0, 0, 1, 0, 0}, "málo dat drát nebo profilu"},
      {{2, 0, 0, 0, 0, 1, 0, 0, 0, 5, 5, 5, 6, 6, 6}, "úseky drátu na sebe nenavazují (úsek 1)"},
      {{1, 5, 0, 0, 0}, "neznámý druh úseků drátu"},
      {{1, 0, 1, 1, 1, 1, 1, 1}, "úsečka nulové délky"},
      {{1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, "nulový směr: normála oblouku"},
      {{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "oblouk s nulovým poloměrem"},
      {{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 5, 1, 0, 0}, "nulový směr: oblouk"},
      {{1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 5, 5, 0}, "oblouk nejde vytvořit"},
      {{1, 2, 3, 3, 0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 0, 1, 3, 3, 0}, "špatná B-spline"},
      {{1, 2, 1, 2, 0, 0, 0, 1, 0, 0, 1, 0, 2, 0}, "špatné uzly B-spline"},
      {{1, 2, 1, 2, 0, 0, 0, 1, 0, 0, 2, 0, 1, 1, 1, 0}, "test: "}, // the kernel refuses the knots
      {{1, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 10, 4, 1, 0, 0}, "nulový směr: osa šroubovice"},
      {{1, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 4, 1, 0, 0}, "nulový směr: směr x šroubovice"},
      {{1, 3, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 4, 1, 0, 0}, "poloměr šroubovice musí být kladný"},
      {{1, 3, 0, 0, 0, 0, 0, 1, 1, 0, 0, 10, 4, 0, 0, 0}, "počet otáček musí být kladný"},
      {{1, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 5, 1, 1, 0}, "nulový směr: osa spirály"},
      {{1, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1, 1, 0}, "nulový směr: směr x spirály"},
      {{1, 4, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0}, "poloměr spirály musí být kladný"},
      {{1, 4, 0, 0, 0, 0, 0, 1, 1, 0, 0, 5, 1, 0, 0}, "počet otáček musí být kladný"},
      {{1, 4, 0, 0, 0, 0, 0, 1, 1, 0, 0, 5, -2, 3, 0}, "spirála by prošla středem"},
      {{1, 4, 0, 0, 0, 0, 0, 1, 1, 0, 0, 5, 1, 1e12, 0}, "spirála má příliš mnoho otáček"},
  };
  for (const Case& c : cases) {
    NumberCursor cursor{c.flat};
    const std::string error = error_of([&] { return occt_wire_from_segments(cursor); });
    // This entry is only a prefix: the rest of the message is the kernel's own wording, which the
    // test does not pin down.
    if (c.expected == "test: ") {
      EXPECT_TRUE(error.starts_with("test: ")) << error;
    } else {
      EXPECT_EQ(error, c.expected);
    }
  }
}

TEST(Wire, HugeCountsFailOnTheDataNotOnMemory) {
  // A B-spline announcing a billion poles in a short list.
  const std::vector<double> flat = {1, 2, 3, 1e9, 0, 0, 0};
  // Three numbers follow the count. A billion poles of three doubles would take 24 GB, so the
  // reader has to run out of data before it sets aside room for them.
  NumberCursor cursor{flat};
  EXPECT_EQ(error_of([&] { return occt_wire_from_segments(cursor); }), "málo dat drát nebo profilu");
}

} // namespace
} // namespace kovra::occt
