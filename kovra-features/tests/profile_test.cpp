// Profiles from sketch segments.
#include "kovra-features/src/profile.hpp"

#include <gtest/gtest.h>

namespace kovra::features {
namespace {

// Gives the full displayed text, prefix included, or an empty string when the loops are accepted.
std::string error_of(const std::vector<CLoop>& loops) {
  const auto r = profile_loops(loops);
  return r ? std::string() : feature_error_fmt(r.error());
}

// Both directions start at the origin, so a clockwise square written in reverse starts there
// again, with its last segment first.
CLoop square(bool ccw, double size = 1) {
  const Point2 p0{0, 0}, p1{size, 0}, p2{size, size}, p3{0, size};
  if (ccw) {
    return {CSegLine{p0, p1}, CSegLine{p1, p2}, CSegLine{p2, p3}, CSegLine{p3, p0}};
  }
  return {CSegLine{p0, p3}, CSegLine{p3, p2}, CSegLine{p2, p1}, CSegLine{p1, p0}};
}

TEST(ProfileLoops, ClockwiseSquareIsReversedWithDescendingTags) {
  const auto r = profile_loops(std::vector<CLoop>{square(false)});
  ASSERT_TRUE(r);
  // The layout is the loop count, the segment count, then for each line its tag, kind 0, start and
  // end. The tag is the segment's index in the input: the last line, from (1, 0) to (0, 0), comes
  // first with tag 3 and its ends swapped.
  EXPECT_EQ(*r, (std::vector<double>{1, 4, 3, 0, 0, 0, 1, 0, 2, 0, 1, 0, 1,
                                     1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0}));
  const auto same = profile_loops(std::vector<CLoop>{square(true)});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[2], 0); // tags 0 to 3, unchanged
  EXPECT_EQ((*same)[3], 0);
  EXPECT_EQ((*same)[4], 0);
  EXPECT_EQ((*same)[6], 1); // first line ends at (1, 0)
}

TEST(ProfileLoops, CirclesArcsAndSplines) {
  const CLoop circle{CSegCircle{{5, 5}, 2}};
  const auto outer_circle = profile_loops(std::vector<CLoop>{circle});
  ASSERT_TRUE(outer_circle);
  // After the two counts come tag 0, kind 2, centre, radius and a flag, which is 0 for an outer
  // circle.
  EXPECT_EQ(*outer_circle, (std::vector<double>{1, 1, 0, 2, 5, 5, 2, 0}));
  const auto hole = profile_loops(std::vector<CLoop>{square(true, 10), circle});
  ASSERT_TRUE(hole);
  // The hole's block is the last seven numbers, starting with its own segment count. The same
  // circle now ends in flag 1.
  EXPECT_EQ(std::vector<double>(hole->end() - 7, hole->end()), (std::vector<double>{1, 0, 2, 5, 5, 2, 1}));

  // A clockwise arc in a clockwise (so reversed) outer loop: ends swapped, flag flipped to 1.
  const CLoop half_cw{CSegArc{{-1, 0}, {1, 0}, {0, 0}, false}, CSegLine{{1, 0}, {-1, 0}}};
  const auto arc = profile_loops(std::vector<CLoop>{half_cw});
  ASSERT_TRUE(arc);
  // Written reversed: the line first (tag 1), then the arc (tag 0) from (1, 0) to (−1, 0).
  EXPECT_EQ(std::vector<double>(arc->begin() + 2, arc->begin() + 8),
            (std::vector<double>{1, 0, -1, 0, 1, 0}));
  // An arc takes nine numbers: tag, kind 1, start, end, centre and the direction flag.
  EXPECT_EQ(std::vector<double>(arc->begin() + 8, arc->end()),
            (std::vector<double>{0, 1, 1, 0, -1, 0, 0, 0, 1}));

  // An arc whose start and end coincide counts as a full turn.
  const CLoop full{CSegArc{{1, 0}, {1, 0}, {0, 0}, true}};
  EXPECT_TRUE(profile_loops(std::vector<CLoop>{full}));

  // Splines of two and three points give 4 and 7 control points.
  const CLoop two{CSegSpline{{{0, 0}, {4, 0}}}, CSegLine{{4, 0}, {2, 3}}, CSegLine{{2, 3}, {0, 0}}};
  // The loop runs counterclockwise, so the spline stays first and its kind (3) and control point
  // count sit at indices 3 and 4. Each span between points adds three: 3 · 1 + 1 = 4, and below 3
  // · 2 + 1 = 7.
  const auto s2 = profile_loops(std::vector<CLoop>{two});
  ASSERT_TRUE(s2);
  EXPECT_EQ((*s2)[3], 3);
  EXPECT_EQ((*s2)[4], 4);
  // The middle point dips to y = -1 so that the loop has an area and runs counterclockwise; bent
  // upwards it would be reversed and the line written first.
  const CLoop three{CSegSpline{{{0, 0}, {2, -1}, {4, 0}}}, CSegLine{{4, 0}, {0, 0}}};
  const auto s3 = profile_loops(std::vector<CLoop>{three});
  ASSERT_TRUE(s3);
  EXPECT_EQ((*s3)[4], 7);
  // A closed spline as the only segment of its loop.
  const CLoop closed{CSegSpline{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}};
  EXPECT_TRUE(profile_loops(std::vector<CLoop>{closed}));
}

TEST(ProfileLoops, GapsAtTheLimit) {
  CLoop ok = square(true);
  // Off by 5e-7 in both x and y, about 7e-7 in all, this joint still counts as closed; 2e-6 along
  // a single axis does not.
  std::get<CSegLine>(ok[1]).a = {1 + 5e-7, 5e-7};
  EXPECT_EQ(error_of({ok}), "");
  CLoop gap_x = square(true);
  // Moving the start of segment 2 opens the joint behind segment 1, and the message names the
  // segment before the gap, counted from 0.
  std::get<CSegLine>(gap_x[2]).a.x += 2e-6;
  EXPECT_EQ(error_of({gap_x}), "špatné zadání: smyčka 0 není uzavřená za úsekem 1");
  CLoop gap_y = square(true);
  std::get<CSegLine>(gap_y[2]).a.y += 2e-6;
  EXPECT_EQ(error_of({gap_y}), "špatné zadání: smyčka 0 není uzavřená za úsekem 1");
}

TEST(ProfileLoops, ErrorsAsTable) {
  struct Case {
    std::vector<CLoop> loops;
    std::string expected;
  };
  const CLoop out_and_back{CSegLine{{0, 0}, {1, 0}}, CSegLine{{1, 0}, {0, 0}}};
  // The single point lies on the joint and the lines around it form a proper triangle, so closure
  // and area give no reason to refuse and only the point count is left.
  const CLoop one_point{CSegLine{{0, 0}, {1, 0}}, CSegSpline{{{1, 0}}}, CSegLine{{1, 0}, {0, 1}},
                        CSegLine{{0, 1}, {0, 0}}};
  const CLoop circle_in_chain{CSegLine{{0, 0}, {1, 0}}, CSegCircle{{0, 0}, 1}};
  const CLoop empty_spline{CSegLine{{0, 0}, {1, 0}}, CSegSpline{}, CSegLine{{1, 0}, {0, 0}}};
  // Some rows break more than one rule and so fix which message wins: a circle in an unclosed
  // chain is reported as a circle, and a spline without points as a gap behind segment 0.
  const Case cases[] = {
      {{}, "špatné zadání: profil nemá žádnou smyčku"},
      {{CLoop{}}, "špatné zadání: prázdná smyčka profilu"},
      {{square(true), CLoop{}}, "špatné zadání: prázdná smyčka profilu"},
      {{circle_in_chain}, "špatné zadání: kružnice musí být samostatná smyčka"},
      {{empty_spline}, "špatné zadání: smyčka 0 není uzavřená za úsekem 0"},
      {{out_and_back}, "špatné zadání: smyčka 0 má nulovou plochu"},
      {{square(true, 10), out_and_back}, "špatné zadání: smyčka 1 má nulovou plochu"},
      {{one_point}, "špatné zadání: spline potřebuje aspoň 2 body"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.loops), c.expected);
  }
}

} // namespace
} // namespace kovra::features
