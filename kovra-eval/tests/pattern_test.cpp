// The pattern step on real designs: circular, rectangular and path instances of bodies against
// their volumes and places, the marker positions, feature patterns of holes and of joined and
// cut primitives, references to a hole's face across a sketch edit, counts and their limits, and
// the refusals of the pattern engine.

#include "kovra-eval/src/steps/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/pattern_engine.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::kPi;
using test::volume_of;
using Kind = doc::StepStatus::Kind;

// Direction along an origin axis with the spacing distribution, so distance is the step between
// neighbours: count 3 and distance 20 put instances at 0, 20 and 40. Count and distance are
// expression text. Tests that need flip, symmetric or extent set them on the returned value.
doc::PatternDir along(doc::OriginAxis axis, const char* count, const char* distance) {
  doc::PatternDir d;
  d.axis = axis;
  d.count = count;
  d.distance = distance;
  d.distribution = doc::PatternDistribution::spacing;
  return d;
}

// Leaves join, targets and suppressed at their defaults. That suffices for bodies and for features
// that make a new body, but a pattern of holes, joins or cuts needs its targets set by the caller
// before the step is added.
doc::Pattern rectangular(doc::PatternObjects objects, doc::PatternDir first,
                         std::optional<doc::PatternDir> second = std::nullopt) {
  doc::Pattern p;
  p.objects = std::move(objects);
  p.kind = doc::PatternRectangular{std::move(first), std::move(second)};
  return p;
}

// Turns about the z axis. The default extent is the full circle, which count divides evenly: count
// 4 gives instances at 0, 90, 180 and 270 degrees, with no second instance on the start.
doc::Pattern circular(doc::PatternObjects objects, const char* count, doc::CircularExtent extent = {}) {
  doc::Pattern p;
  p.objects = std::move(objects);
  p.kind = doc::PatternCircular{doc::OriginAxis::z, count, std::move(extent)};
  return p;
}

using test::at;

// The extent runs through the whole target, so the volume removed depends on the plate alone. At
// the default diameter 4 a 10 mm plate loses π·2²·10 = 40π mm³, the term that the volume checks
// below multiply by the number of holes.
doc::Hole through_hole(doc::PlaneRef face, std::vector<doc::PointRef> points, doc::BodyId target,
                       const char* diameter = "4") {
  doc::Hole h;
  h.face = std::move(face);
  h.points = std::move(points);
  h.kind = doc::HoleSimple{};
  h.diameter = diameter;
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {target};
  return h;
}

// Middle of the bounding box. For a cube this is its true centre even after a turn of 30 degrees
// about z, because the turned box stays symmetric about that point. A lopsided body would not give
// its centroid here.
std::array<double, 3> centre(const doc::CBody& b) {
  const auto box = box_of(b);
  return {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
}

// Counts the separate solids inside one body's exact shape, since a joined pattern may be one body
// made of pieces that do not touch.
std::int32_t solids_of(const doc::CBody& b) {
  return occt::shape_solid_count(test::exact_of(b)->shape_unchecked());
}

const doc::ExprVec3 kCubeAt50{"45", "-5", "0"}; // a 10 mm cube centred (50, 0, 5)

// Runs the same pattern twice, first as separate copies and then joined, by replacing the step's
// kind in place. The two results differ in which keys and names the bodies carry.
TEST(Pattern, CircularFullOfACubeCopiesOrJoins) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, kCubeAt50));
  const doc::StepId pat = d.add(circular(std::vector<doc::BodyId>{{cube, 0}}, "4"));
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  const doc::COutPtr out = d.result(pat);
  ASSERT_EQ(out->bodies.size(), 3u);
  // Quarter turns counterclockwise from (50, 0): x and y swap with a sign change each time, and z
  // stays at 5 because the axis is z.
  const std::array<double, 3> want[] = {{0, 50, 5}, {-50, 0, 5}, {0, -50, 5}};
  for (std::size_t i = 0; i < 3; ++i) {
    const doc::CBody& b = out->bodies[i];
    // A copy's key belongs to the pattern step and its index starts at 0, while the number in its
    // name is the instance number, which starts at 1 because instance 0 is the original. The
    // source still points to the cube.
    EXPECT_EQ(b.key, (doc::BodyId{pat, static_cast<std::uint32_t>(i)}));
    EXPECT_EQ(b.name, "Těleso1 (" + std::to_string(i + 1) + ")");
    EXPECT_EQ(b.source, (doc::BodyId{cube, 0}));
    EXPECT_NEAR(volume_of(b), 1000, 1e-6);
    test::expect_near3(centre(b), want[i], 1e-6);
  }
  // The original is not among the pattern's own bodies, but it stays in the design: 1 cube + 3
  // copies.
  EXPECT_EQ(d.body_count(), 4u);
  const PatternInfo* info = step_output_pattern_info(*out);
  ASSERT_NE(info, nullptr);
  // Markers cover the original too, so there is one more position than there are copies, and copy
  // i belongs to marker i + 1.
  ASSERT_EQ(info->positions.size(), 4u);
  test::expect_near3(info->positions[0], {50, 0, 5}, 1e-6);
  for (std::size_t i = 0; i < 3; ++i)
    test::expect_near3(info->positions[i + 1], want[i], 1e-6);
  EXPECT_EQ(info->suppressed, (std::vector<std::uint8_t>{0, 0, 0, 0}));

  doc::Pattern joined = circular(std::vector<doc::BodyId>{{cube, 0}}, "4");
  joined.join = true;
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, pat, joined));
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  const doc::COutPtr j = d.result(pat);
  ASSERT_EQ(j->bodies.size(), 1u);
  // A joined pattern changes the original body instead of making a new one, so key and name stay
  // those of the cube and references to it keep their target.
  EXPECT_EQ(j->bodies[0].key, (doc::BodyId{cube, 0}));
  EXPECT_EQ(j->bodies[0].name, "Těleso1");
  EXPECT_NEAR(volume_of(j->bodies[0]), 4000, 1e-6);
  // The cubes sit 50 mm from the axis and do not touch, so the union keeps four solids of 1000 mm³
  // in one body.
  EXPECT_EQ(solids_of(j->bodies[0]), 4);
  EXPECT_EQ(d.body_count(), 1u);
}

// Suppression removes a copy but not its marker, so positions and flags keep the length of the
// full count and a suppressed instance can still be shown.
TEST(Pattern, SuppressedInstancesStayOnTheMarkers) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, kCubeAt50));
  doc::Pattern p = circular(std::vector<doc::BodyId>{{cube, 0}}, "4");
  // Three different inputs: 0 is the original, which cannot be suppressed and brings a warning; 2
  // is a real copy and is dropped; 99 lies past the count of 4 and is passed over without a
  // message.
  p.suppressed = {0, 2, 99};
  const doc::StepId pat = d.add(p);
  EXPECT_EQ(d.said(pat), "varování: original (instance 0) nejde potlačit");
  const doc::COutPtr out = d.result(pat);
  // Of copies 1, 2 and 3, number 2 is gone.
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_EQ(out->bodies[0].name, "Těleso1 (1)");
  // The name keeps the instance number, so the last copy is still (3), but its key has index 1,
  // because keys are numbered over the bodies that remain. Suppressing an earlier instance
  // therefore shifts the keys of later ones.
  EXPECT_EQ(out->bodies[1].name, "Těleso1 (3)");
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{pat, 1}));
  const PatternInfo* info = step_output_pattern_info(*out);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->positions.size(), 4u);
  // One flag for each marker in instance order. The flag of instance 0 stays 0 although the list
  // asked for it.
  EXPECT_EQ(info->suppressed, (std::vector<std::uint8_t>{0, 0, 1, 0}));

  // All suppressed and joined: the cube comes back as it was.
  p.suppressed = {1, 2, 3};
  p.join = true;
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, pat, p));
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  // With no copy left to add, the join must still return the cube as the pattern's one body rather
  // than fail or come back empty.
  ASSERT_EQ(d.result(pat)->bodies.size(), 1u);
  EXPECT_NEAR(volume_of(d.result(pat)->bodies[0]), 1000, 1e-6);
  EXPECT_EQ(step_output_pattern_info(*d.result(pat))->suppressed, (std::vector<std::uint8_t>{0, 1, 1, 1}));
}

// A cached step is not evaluated again, so the marker positions and flags have to be stored along
// with the bodies, or they would be lost when the entry is loaded.
TEST(Pattern, MarkersSurviveTheCacheEntry) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, kCubeAt50));
  doc::Pattern p = circular(std::vector<doc::BodyId>{{cube, 0}}, "3");
  // Suppressing one of three instances makes the flags 0, 1, 0, which are not the same in each
  // place, so lost or reset flags would show after loading.
  p.suppressed = {1};
  const doc::StepId pat = d.add(p);
  const PatternInfo* info = step_output_pattern_info(*d.result(pat));
  ASSERT_NE(info, nullptr);
  const auto bytes = cache::store_cached_output(*d.result(pat));
  ASSERT_TRUE(bytes);
  const auto loaded = cache::load_cached_output(*bytes, 0.05);
  ASSERT_TRUE(loaded);
  const PatternInfo* back = step_output_pattern_info(**loaded);
  ASSERT_NE(back, nullptr);
  // Compared exactly and not within a tolerance: the coordinates must come back as the same
  // doubles.
  EXPECT_EQ(back->positions, info->positions);
  EXPECT_EQ(back->suppressed, (std::vector<std::uint8_t>{0, 1, 0}));
  // The suppressed instance stays out of the stored bodies: three instances less the original and
  // one suppressed copy leave one.
  ASSERT_EQ((*loaded)->bodies.size(), 1u);
  EXPECT_NEAR(volume_of((*loaded)->bodies[0]), 1000, 1e-6);

  // Markers and flags of different counts make the entry unusable, so the step runs again.
  std::string text(bytes->begin(), bytes->end());
  const auto off = text.find("\"off\":[0,1,0]");
  ASSERT_NE(off, std::string::npos) << text.substr(text.size() - 200);
  text.replace(off, 14, "\"off\":[0,1]");
  const std::vector<std::uint8_t> broken(text.begin(), text.end());
  EXPECT_FALSE(cache::load_cached_output(broken, 0.05));
}

// Each case patterns the same cube centred at (50, 0, 5), so the expected centres can be read as
// shifts or turns of that point. Their order matters too, since body i is compared with centre i.
TEST(Pattern, CircularAndRectangularInstancePlaces) {
  struct Case {
    const char* what;
    doc::PatternKind kind;
    std::vector<std::array<double, 3>> centres; // of the copies
  };
  // In a symmetric direction count is taken per side and includes the original: count 2 at 30
  // gives offsets 0, 30 and −30, hence two copies at x 80 and 20, the positive side first.
  doc::PatternDir sym = along(doc::OriginAxis::x, "2", "30");
  sym.symmetric = true;
  // Flip reverses the direction, so 40 along y becomes −40.
  doc::PatternDir flipped = along(doc::OriginAxis::y, "2", "40");
  flipped.flip = true;
  // With the extent distribution the distance is the whole length from first to last instance: 100
  // over 3 instances is a step of 100 / 2 = 50, giving x 100 and 150.
  doc::PatternDir extent = along(doc::OriginAxis::x, "3", "100");
  extent.distribution = doc::PatternDistribution::extent;
  // A partial angle puts the last instance on its end: 90 over 4 instances is 90 / 3 = 30 degrees
  // a step. A symmetric angle is measured to each side, so 90 with count 2 gives +90 and −90. On
  // the grid the first direction runs fastest: x 70 and 90 in the original's row, then 50, 70 and
  // 90 at y −40.
  const Case cases[] = {
      {"partial 90, count 4",
       doc::PatternCircular{doc::OriginAxis::z, "4", doc::circular_partial("90")},
       {{50 * std::cos(kPi / 6), 50 * std::sin(kPi / 6), 5},
        {50 * std::cos(kPi / 3), 50 * std::sin(kPi / 3), 5},
        {0, 50, 5}}},
      {"symmetric 90, count 2",
       doc::PatternCircular{doc::OriginAxis::z, "2", doc::circular_symmetric("90")},
       {{0, 50, 5}, {0, -50, 5}}},
      {"3 x 2 with the second direction flipped",
       doc::PatternRectangular{along(doc::OriginAxis::x, "3", "20"), flipped},
       {{70, 0, 5}, {90, 0, 5}, {50, -40, 5}, {70, -40, 5}, {90, -40, 5}}},
      {"symmetric x", doc::PatternRectangular{sym, std::nullopt}, {{80, 0, 5}, {20, 0, 5}}},
      {"extent 100 over 3", doc::PatternRectangular{extent, std::nullopt}, {{100, 0, 5}, {150, 0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId cube = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, kCubeAt50));
    doc::Pattern p;
    p.objects = std::vector<doc::BodyId>{{cube, 0}};
    p.kind = c.kind;
    const doc::StepId pat = d.add(p);
    ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
    const doc::COutPtr out = d.result(pat);
    // The original is left out of the list, so 3 × 2 instances mean five centres.
    ASSERT_EQ(out->bodies.size(), c.centres.size());
    for (std::size_t i = 0; i < c.centres.size(); ++i)
      test::expect_near3(centre(out->bodies[i]), c.centres[i], 1e-6, std::to_string(i));
  }
}

// Instances are placed by their distance along the edge. One that would lie past the end is
// dropped with a warning, and the rest of the pattern is still made.
TEST(Pattern, PathAlongAnEdgeLeavesOutWhatPassesItsEnd) {
  Design d;
  const doc::StepId bar = d.add(box_primitive("100", "10", "10"));
  // Placed 20 mm away from the path, to show that copies keep the original's offset from it and
  // are not pulled onto the edge.
  const doc::StepId cube = d.add(box_primitive("5", "5", "5", doc::OriginPlane::xy, {"0", "-20", "0"}));
  const doc::CBody& bar_body = *d.body({bar, 0});
  // The edge is found by its end points, as its index in the body is not fixed here, and then
  // referred to by name.
  const std::size_t edge = test::edge_between(bar_body, {0, 0, 0}, {100, 0, 0});
  doc::Pattern p;
  p.objects = std::vector<doc::BodyId>{{cube, 0}};
  doc::PatternPath path;
  path.path = doc::TopoRef{{bar, 0}, bar_body.elements->edges.at(edge).name, std::nullopt};
  // Adding a step recomputes the document and replaces its bodies, so keep the name now.
  const auto face_name = bar_body.elements->faces.at(0).name;
  // Five instances at 30 mm lie at 0, 30, 60, 90 and 120. The edge is 100 long, so the fifth is
  // left out, and without the original three copies remain. The warning counts instances from 1.
  path.count = "5";
  path.distance = "30";
  path.distribution = doc::PatternDistribution::spacing;
  path.start = "0";
  p.kind = path;
  const doc::StepId pat = d.add(p);
  EXPECT_EQ(d.said(pat), "varování: instance 5 je za koncem cesty, vynechaná");
  const doc::COutPtr out = d.result(pat);
  ASSERT_EQ(out->bodies.size(), 3u);
  // The path runs either way along the edge; the copies sit 30, 60 and 90 mm along it.
  std::set<long> shifts;
  for (const doc::CBody& b : out->bodies) {
    const auto box = box_of(b);
    // Y stays at −20: a copy is moved by the displacement along the path, here along x alone.
    EXPECT_NEAR(box[1], -20, 1e-6);
    shifts.insert(std::lround(box[0]));
  }
  const bool forward = shifts == std::set<long>{30, 60, 90};
  const bool backward = shifts == std::set<long>{-30, -60, -90};
  EXPECT_TRUE(forward || backward);

  // Not an edge.
  path.path = doc::TopoRef{{bar, 0}, face_name, std::nullopt};
  p.kind = path;
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, pat, p));
  // A path given by a face name is an error that stops the step, unlike an instance past the end,
  // which is only a warning.
  EXPECT_EQ(d.said(pat), "chyba: cesta pole musí být hrana");
}

// Covers three limits in turn: the count of one direction, the instances of the whole grid, and
// the bodies one step creates.
TEST(Pattern, CountsRoundAndAreBounded) {
  // The count is computed from text and needs no more than an evaluation context, so no design is
  // built for this part.
  const test::StepUnderTest s(test::kind_at(test::kDeleteKind));
  struct Case {
    const char* text;
    std::optional<std::size_t> count;
  };
  // The value is rounded first and checked against 1 to 10000 afterwards. So 10000.4 becomes 10000
  // and passes, 0.4 becomes 0 and is refused, and the half in 2.5 goes up to 3.
  const Case cases[] = {{"2.4", 2},
                        {"2.5", 3},
                        {"10000.4", 10000},
                        {"1", 1},
                        {"0", std::nullopt},
                        {"0.4", std::nullopt},
                        {"10001", std::nullopt},
                        {"-3", std::nullopt}};
  for (const Case& c : cases) {
    const auto n = pattern_instance_count(s.ctx(), doc::ExprText{c.text});
    if (c.count) {
      ASSERT_TRUE(n) << c.text << ": " << n.error();
      EXPECT_EQ(*n, *c.count) << c.text;
    } else {
      ASSERT_FALSE(n) << c.text;
      EXPECT_EQ(n.error(), "počet instanci musí být 1 až 10000") << c.text;
    }
  }
  // Count 3 per side at step 2 gives 2 · 3 − 1 = 5 offsets: the original at 0 first, then the
  // positive side outwards, then the negative side.
  EXPECT_EQ(symmetric_offsets(3, 2), (std::vector<double>{0, 2, 4, -2, -4}));

  // 10000 × 10000 passes each count's own limit but not the bodies one step can make.
  Design d;
  const doc::StepId cube = d.add(box_primitive("1", "1", "1"));
  // The product of 100000000 is over 65535, so the step is refused with an error.
  const doc::StepId pat =
      d.add(rectangular(std::vector<doc::BodyId>{{cube, 0}}, along(doc::OriginAxis::x, "10000", "2"),
                        along(doc::OriginAxis::y, "10000", "2")));
  EXPECT_EQ(d.said(pat), "chyba: pole by mělo 100000000 instancí, jeden krok jich může mít nejvýš 65535");
  // Within the instance limit, the copies of several bodies are counted too.
  const doc::StepId cube2 = d.add(box_primitive("1", "1", "1", doc::OriginPlane::xy, {"0", "5", "0"}));
  // 200 × 200 = 40000 instances are under 65535, but each of the two bodies gets 39999 copies,
  // 79998 in all. The originals are not counted, as the step does not create them.
  const doc::StepId many =
      d.add(rectangular(std::vector<doc::BodyId>{{cube, 0}, {cube2, 0}},
                        along(doc::OriginAxis::x, "200", "2"), along(doc::OriginAxis::y, "200", "2")));
  EXPECT_EQ(d.said(many), "chyba: pole by vytvořilo 79998 těles, jeden krok jich může vytvořit nejvýš 65535");
}

// Patterns a feature instead of a body: the hole's tool is repeated and applied to the plate,
// which stays one body.
TEST(Pattern, HoleFeatureTenByTenInAPlate) {
  Design d;
  const doc::StepId plate = d.add(box_primitive("100", "100", "10"));
  const doc::PlaneRef top = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  const doc::StepId hole = d.add(through_hole(top, {at(5, 5, 10)}, {plate, 0}));
  ASSERT_EQ(d.status(hole).kind, Kind::Done) << d.said(hole);
  // Holes from 5 to 95 mm in both directions, 10 mm apart and 4 mm wide, so none overlaps another
  // or reaches the plate's rim, and each removes a full 40π.
  doc::Pattern p = rectangular(std::vector<doc::StepRef>{{hole}}, along(doc::OriginAxis::x, "10", "10"),
                               along(doc::OriginAxis::y, "10", "10"));
  p.targets = {{plate, 0}};
  const doc::StepId pat = d.add(p);
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  const doc::COutPtr out = d.result(pat);
  ASSERT_EQ(out->bodies.size(), 1u);
  // The result replaces the target under its own key; a feature that cuts makes no body for the
  // pattern.
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{plate, 0}));
  // 100 holes in total: one from the hole step and 99 from the pattern, each 4π mm² by 10 mm deep.
  EXPECT_NEAR(volume_of(out->bodies[0]), 100000 - 100 * 40 * kPi, 1e-4);
  const PatternInfo* info = step_output_pattern_info(*out);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->positions.size(), 100u);
  // The anchor is the drill's centre; instance 11 is one step along both directions.
  EXPECT_NEAR(info->positions[11][0], 15, 1e-6);
  EXPECT_NEAR(info->positions[11][1], 15, 1e-6);
}

// Checks which steps run again after an edit. The chain is plate, hole, pattern, move; a second
// body with its own move stands apart from it.
TEST(Pattern, ANewHoleDiameterReevaluatesOnlyTheHoleThePatternAndWhatFollowsFromThem) {
  Design d;
  const doc::StepId plate = d.add(box_primitive("60", "60", "10"));
  const doc::StepId other = d.add(box_primitive("5", "5", "5", doc::OriginPlane::xy, {"100", "0", "0"}));
  const doc::PlaneRef top = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  doc::Hole h = through_hole(top, {at(5, 5, 10)}, {plate, 0});
  const doc::StepId hole = d.add(h);
  doc::Pattern p = rectangular(std::vector<doc::StepRef>{{hole}}, along(doc::OriginAxis::x, "3", "10"),
                               along(doc::OriginAxis::y, "3", "10"));
  p.targets = {{plate, 0}};
  const doc::StepId pat = d.add(p);
  // Moves the patterned plate, so this step takes the pattern's result as input and has to follow
  // each change of the hole.
  doc::MoveCopy lift;
  lift.bodies = {{plate, 0}};
  lift.transform = doc::TransformFree{{"0", "0", "20"}, {"0", "0", "0"}};
  const doc::StepId moved = d.add(lift);
  // The same move applied to the other box, which has no part in the hole or its pattern, so its
  // earlier result must be kept.
  doc::MoveCopy side = lift;
  side.bodies = {{other, 0}};
  const doc::StepId unrelated = d.add(side);
  ASSERT_EQ(d.status(unrelated).kind, Kind::Done) << d.said(unrelated);

  // The rest of the hole is left as it was, so the diameter is the one cause of what is evaluated
  // again.
  h.diameter = "2";
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, hole, h));
  ASSERT_EQ(d.status(moved).kind, Kind::Done) << d.said(moved);
  // 60 · 60 · 10 = 36000 less nine holes of radius 1, each 10π. A wrong value here would mean that
  // the pattern reused the old tool of diameter 4. The body is read after the lift, which does not
  // change its volume.
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 36000 - 9 * 10 * kPi, 1e-4);
  std::vector<doc::StepId> evaluated = d.doc->evaluated_steps;
  std::vector<doc::StepId> reused = d.doc->reused_steps;
  // Sorted, because the test is about which steps ran and not in what order.
  std::ranges::sort(evaluated);
  std::ranges::sort(reused);
  EXPECT_EQ(evaluated, (std::vector<doc::StepId>{hole, pat, moved}));
  EXPECT_EQ(reused, (std::vector<doc::StepId>{plate, other, unrelated}));
}

// After loading, the hole's result comes from the file and not from an evaluation, yet a pattern
// that runs again needs the hole's cutting tool. The stored result must therefore supply it.
TEST(Pattern, AHolePatternEditedAfterTheDesignIsReopened) {
  Design d;
  const doc::StepId plate = d.add(box_primitive("100", "20", "10"));
  const doc::PlaneRef top = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  const doc::StepId hole = d.add(through_hole(top, {at(5, 5, 10)}, {plate, 0}));
  doc::Pattern p = rectangular(std::vector<doc::StepRef>{{hole}}, along(doc::OriginAxis::x, "3", "10"));
  p.targets = {{plate, 0}};
  const doc::StepId pat = d.add(p);
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  auto bytes = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  auto opened = doc::open_document(*bytes, make_step_evaluator(0.05));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  // The lists of evaluated and reused steps are read after the recompute has ended, here and again
  // after the edit.
  doc::doc_wait_recompute(o);
  // Opening alone evaluates nothing, which proves that the results, the pattern's markers among
  // them, came from the saved document.
  EXPECT_TRUE(o.evaluated_steps.empty());
  ASSERT_TRUE(step_output_pattern_info(*doc::doc_step_result(o, pat)));
  // The hole comes from the file; the pattern, evaluated again, still finds its tool.
  p.kind = doc::PatternRectangular{along(doc::OriginAxis::x, "5", "10"), std::nullopt};
  ASSERT_TRUE(doc::doc_replace_step_kind(o, pat, p));
  doc::doc_wait_recompute(o);
  // Just the pattern runs. If the hole ran too, the test would no longer show that its stored
  // result is enough.
  EXPECT_EQ(o.evaluated_steps, (std::vector<doc::StepId>{pat}));
  ASSERT_EQ(doc::doc_step_status(o, pat).kind, Kind::Done) << doc::doc_step_status(o, pat).text;
  // The plate of 100 · 20 · 10 = 20000 has five holes, at x 5 to 45. The two that existed before
  // the edit are not drilled twice over or lost.
  EXPECT_NEAR(volume_of(doc::doc_body_entry(o, {plate, 0})->body), 20000 - 5 * 40 * kPi, 1e-4);
}

// Neighbouring tools of the same operation can be applied together, but a change between join and
// cut must keep the order of the steps. Here join, join, cut, join gives three runs.
TEST(Pattern, JoinJoinCutJoinToolsApplyAsThreeRunsInOrder) {
  Design d;
  const doc::StepId plate = d.add(box_primitive("100", "10", "10"));
  // Adds one box as a step acting on the plate and returns a reference to it for the pattern. It
  // is 10 wide in y like the plate, so volumes follow from the x and z sizes.
  const auto tool = [&](const char* dx, const char* x, const char* z, const char* h, doc::Operation op) {
    doc::Primitive prim = box_primitive(dx, "10", h, doc::OriginPlane::xy, {x, "0", z});
    prim.operation = op;
    prim.targets = {{plate, 0}};
    const doc::StepId id = d.add(prim);
    EXPECT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
    return doc::StepRef{id};
  };
  const doc::StepRef a = tool("5", "0", "10", "10", doc::Operation::join);
  const doc::StepRef b = tool("5", "5", "10", "10", doc::Operation::join);
  // Spans x 0 to 10 and z 5 to 20: it removes both joined blocks, 1000 mm³, and the upper half of
  // the plate there, 500 mm³.
  const doc::StepRef c = tool("10", "0", "5", "15", doc::Operation::cut);
  // Spans z 0 to 20, but the lowest 5 mm lie inside what is left of the plate, so it adds 2 · 10 ·
  // 15 = 300 mm³.
  const doc::StepRef e = tool("2", "2", "0", "20", doc::Operation::join);
  // At x 0..10 the plate now holds 1000 + 1000 − 1500 + 300 mm³.
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 10000 - 200, 1e-6);
  // The volume depends on the order. With the cut last the strip would hold 500 mm³, as the last
  // block would be trimmed too; with it first, 1600 mm³, as nothing would remove the joined
  // blocks. The order listed gives 800.
  doc::Pattern p = rectangular(std::vector<doc::StepRef>{a, b, c, e}, along(doc::OriginAxis::x, "2", "20"));
  p.targets = {{plate, 0}};
  const doc::StepId pat = d.add(p);
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  // The cut applied after both joins and before the last one: the same 800 mm³ at x 20..30.
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 10000 - 400, 1e-6);
}

// Both the hole's plane and the picked wall are references by face name. Editing the sketch
// rebuilds the plate, and the names must still find their faces on the new body.
TEST(Pattern, FaceOfAHoleKeepsWorkingAfterItsSketchIsEdited) {
  Design d;
  sketch::SketchData rect;
  ASSERT_TRUE(sketch::sketch_add_rect_lines(rect, {0, 0}, {100, 20}));
  const doc::StepId sk = d.add(test::sketch_record(rect));
  doc::Extrude ex;
  ex.profile = doc::ProfileSketch{doc::StepRef{sk}, {}};
  ex.direction = doc::DirectionOne{};
  ex.extent = doc::ExprText{"10"};
  ex.taper = "0";
  ex.start_offset = "0";
  const doc::StepId plate = d.add(ex);
  ASSERT_EQ(d.status(plate).kind, Kind::Done) << d.said(plate);
  const doc::CBody& body = *d.body({plate, 0});
  // A point in the middle of the top face picks it out; the reference then holds the name and not
  // the index.
  const std::size_t top = test::face_at(body, {50, 10, 10});
  const doc::TopoRef top_ref{{plate, 0}, body.elements->faces.at(top).name, std::nullopt};
  const doc::StepId hole = d.add(through_hole(top_ref, {at(5, 5, 10)}, {plate, 0}));
  ASSERT_EQ(d.status(hole).kind, Kind::Done) << d.said(hole);
  // The hole's wall, as the user picks it.
  const doc::CBody& drilled = *d.body({plate, 0});
  std::optional<doc::TopoRef> wall;
  // A face name records the step the face came from, so the wall is the first face whose origin is
  // the hole step.
  for (const doc::NamedElem& f : drilled.elements->faces)
    if (const auto* n = std::get_if<doc::FaceName>(&f.name); n && n->origin.id == hole && !wall)
      wall = doc::TopoRef{{plate, 0}, f.name, std::nullopt};
  ASSERT_TRUE(wall);
  // A pattern of faces carries the picked faces together with the steps they came from. The face
  // leads to the feature to repeat, which is why its step must be among the inputs.
  doc::Pattern p =
      rectangular(doc::PatternFaces{{*wall}, {doc::StepRef{hole}}}, along(doc::OriginAxis::x, "3", "20"));
  p.targets = {{plate, 0}};
  const doc::StepId pat = d.add(p);
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 20000 - 3 * 40 * kPi, 1e-4);

  sketch::SketchData longer;
  // The plate grows from 100 to 120 mm while the holes at x 5, 25 and 45 stay inside it, so its
  // volume rises by 20 · 20 · 10 = 4000 and the part removed stays the same.
  ASSERT_TRUE(sketch::sketch_add_rect_lines(longer, {0, 0}, {120, 20}));
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, sk, test::sketch_record(longer)));
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  EXPECT_NEAR(volume_of(*d.body({plate, 0})), 24000 - 3 * 40 * kPi, 1e-4);
}

// Each case reaches the engine through a real step and expects one exact message, so both the
// check that fires and its wording are fixed.
TEST(Pattern, RefusalsOfTheEngine) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10"));
  sketch::SketchData rect;
  ASSERT_TRUE(sketch::sketch_add_rect_lines(rect, {0, 0}, {1, 1}));
  // A sketch makes neither a tool nor a body, so it serves as a feature that cannot be repeated
  // and as an input that made no face of the cube.
  const doc::StepId drawing = d.add(test::sketch_record(rect));
  doc::Primitive cutter = box_primitive("2", "2", "20", doc::OriginPlane::xy, {"4", "4", "-5"});
  cutter.operation = doc::Operation::cut;
  cutter.targets = {{cube, 0}};
  const doc::StepId cut = d.add(cutter);
  const doc::CBody& body = *d.body({cube, 0});
  // Names are copied out before the loop, because adding a step replaces the bodies that this
  // reference points into.
  const doc::TopoRef edge{{cube, 0}, body.elements->edges.at(0).name, std::nullopt};
  const doc::TopoRef face{{cube, 0}, body.elements->faces.at(0).name, std::nullopt};
  const std::string face_text = doc::face_name_display(std::get<doc::FaceName>(face.name));
  struct Case {
    const char* what;
    doc::PatternObjects objects;
    std::vector<doc::BodyId> targets;
    std::string said;
  };
  // The last case differs from a new-body feature, which needs no target: a cut has nothing to act
  // on without one. The message for a face from a foreign step names that face, so its text is
  // built from the shown name.
  const Case cases[] = {
      {"no bodies", std::vector<doc::BodyId>{}, {}, "chyba: nejsou vybraná tělesa"},
      {"no features", std::vector<doc::StepRef>{}, {}, "chyba: nejsou vybrané prvky"},
      {"an edge for a face",
       doc::PatternFaces{{edge}, {doc::StepRef{cube}}},
       {},
       "chyba: vybraný prvek není plocha"},
      {"a face of a step that is no input",
       doc::PatternFaces{{face}, {doc::StepRef{drawing}}},
       {},
       "chyba: plocha " + face_text + " vznikla v kroku, který není vstupem pole; vyber plochu znovu"},
      {"a step without tool or bodies",
       std::vector<doc::StepRef>{{drawing}},
       {},
       "chyba: prvek nemá nástroj ani nové těleso, nejde opakovat"},
      {"a cut without targets",
       std::vector<doc::StepRef>{{cut}},
       {},
       "chyba: pole prvku potřebuje cílové těleso"},
  };
  for (const Case& c : cases) {
    doc::Pattern p = rectangular(c.objects, along(doc::OriginAxis::x, "2", "3"));
    p.targets = c.targets;
    const doc::StepId id = d.add(p);
    EXPECT_EQ(d.said(id), c.said) << c.what;
    // The refused step is removed so that the next case starts from the same design.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id)) << c.what;
  }
}

// A feature that made its own body is patterned without targets and gives copies, as a body
// pattern would. The second half repeats this with an imported mesh, which has to work both as
// copies and joined.
TEST(Pattern, NewBodyFeaturesAreCopiedAndMeshBodiesPatterned) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10"));
  const doc::StepId pat =
      d.add(rectangular(std::vector<doc::StepRef>{{cube}}, along(doc::OriginAxis::x, "3", "20")));
  ASSERT_EQ(d.status(pat).kind, Kind::Done) << d.said(pat);
  ASSERT_EQ(d.result(pat)->bodies.size(), 2u);
  EXPECT_EQ(d.result(pat)->bodies[1].name, "Těleso1 (2)");
  // Count 3 at 20 mm puts the copies at x 20 and 40, so the second starts at 40.
  EXPECT_NEAR(box_of(d.result(pat)->bodies[1])[0], 40, 1e-6);

  d.store("box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
  const doc::StepId stl = d.add(test::stl_import("box.stl"));
  ASSERT_EQ(d.status(stl).kind, Kind::Done) << d.said(stl);
  // The step of 5 is smaller than the 10 mm cube, so the instances cover y 0 to 10, 5 to 15 and 10
  // to 20. Overlap does no harm to separate copies and makes the later join a real union.
  doc::Pattern p = rectangular(std::vector<doc::BodyId>{{stl, 0}}, along(doc::OriginAxis::y, "3", "5"));
  const doc::StepId copies = d.add(p);
  ASSERT_EQ(d.status(copies).kind, Kind::Done) << d.said(copies);
  ASSERT_EQ(d.result(copies)->bodies.size(), 2u);
  EXPECT_NEAR(box_of(d.result(copies)->bodies[1])[1], 10, 1e-6);
  p.join = true;
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, copies, p));
  ASSERT_EQ(d.status(copies).kind, Kind::Done) << d.said(copies);
  ASSERT_EQ(d.result(copies)->bodies.size(), 1u);
  // Three cubes 5 mm apart overlap into one bar 20 mm long.
  EXPECT_NEAR(volume_of(d.result(copies)->bodies[0]), 2000, 1e-3);
}

} // namespace
} // namespace kovra::eval
