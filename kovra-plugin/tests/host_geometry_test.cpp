// The host geometry functions on the real kernel, called on a run's state as the bindings call
// them: indices, refusals and their order, the limits of a run, and the shapes checked against
// closed-form volumes and bounding boxes.

#include "kovra-plugin/src/host/host_geometry.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-occt/src/query.hpp"

namespace kovra::plugin {
namespace {

using component::Axis;
using component::BodyResult;
using component::Profile;
using component::Vec2;
using component::Vec3;
using std::numbers::pi;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // The returned clock holds a pointer to this object, so a change to now is seen at the next
  // reading. The object must stay in place for as long as the clock is used.
  RunClock clock() {
    return [this] { return now; };
  }
};

// Members are initialized in the order they are declared, so time and lines have to stay above
// state, which is built with callbacks into both. Those callbacks point into this very object, so
// a copied or moved Host would still use the clock and the lines of the first one.
struct Host {
  FakeClock time;
  std::vector<std::string> lines;
  PluginHostState state{"kovra.test",
                        RunEnvironment{time.clock(), [this](std::string_view l) { lines.emplace_back(l); }}};
  // Turns either outcome into one string, so a single comparison covers both and a failure prints
  // what came back. A new body with index 0 reads "ok(0)"; a refusal reads as its own text.
  std::string err(const BodyResult& r) { return r ? "ok(" + std::to_string(*r) + ")" : r.error(); }
  double volume(std::uint32_t body) { return state.volume(body); }
  // The six numbers are the lowest x, y, z followed by the highest x, y, z. An index without a
  // body throws from at.
  std::vector<double> box(std::uint32_t body) {
    return occt::shape_bounding_box_tight(state.bodies.at(body));
  }
};

// An axis-aligned w × h rectangle in the plane with its corner at (x, y).
component::Loop rectangle(double x, double y, double w, double h) {
  // For positive w and h the corners run counter-clockwise, and each line starts where the
  // previous one ends, the last closing the loop at a.
  const Vec2 a{x, y}, b{x + w, y}, c{x + w, y + h}, d{x, y + h};
  return {component::Line{a, b}, component::Line{b, c}, component::Line{c, d}, component::Line{d, a}};
}

Profile xy_profile(std::vector<component::Loop> loops) {
  return {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, std::move(loops)};
}

void expect_box(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  // A failed ASSERT leaves only this helper, not the calling test, and it keeps the loop below
  // from reading past a shorter vector.
  ASSERT_EQ(got.size(), 6u) << what;
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6) << what << " [" << i << "]";
}

TEST(HostGeometry, IndicesCountFromZeroWithoutGaps) {
  Host h;
  EXPECT_EQ(h.err(h.state.cuboid({0, 0, 0}, {10, 20, 30})), "ok(0)");
  EXPECT_EQ(h.err(h.state.cuboid({0, 0, 0}, {0, 20, 30})), "špatné zadání: rozměr kvádru musí být kladný");
  // The refused cuboid took no index, so the sphere gets 1 and not 2.
  EXPECT_EQ(h.err(h.state.sphere({0, 0, 0}, 5)), "ok(1)");
  EXPECT_NEAR(h.volume(0), 6000, 1e-6);
  EXPECT_NEAR(h.volume(1), 4.0 / 3 * pi * 125, 1e-6);
  // An index equal to the body count names nothing.
  EXPECT_EQ(h.volume(2), 0.0);
  // The largest 32-bit index, where adding one would wrap around to 0.
  EXPECT_EQ(h.volume(0xffffffff), 0.0);
}

TEST(HostGeometry, PrimitivesAgainstClosedForms) {
  // The direction has length 2 on purpose to show that only its orientation counts: a cylinder of
  // height 5 must have the volume for 5, not for 10.
  const Axis up{{1, 2, 3}, {0, 0, 2}};
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // state and the axis as arguments.
    BodyResult (*make)(PluginHostState&, const Axis&);
    double volume; // 0: refused with `error`
    const char* error;
  };
  // The cone volumes use the frustum formula pi * h / 3 * (R² + R * r + r²): radii 3 and 1 with
  // height 6 give 26 pi, about 81.7, and a top radius of 0 leaves 18 pi. The torus is 2 * pi² * R
  // * r², here 80 pi², about 789.6.
  const Case cases[] = {
      {"cylinder", [](PluginHostState& s, const Axis& a) { return s.cylinder(a, 2, 5); }, pi * 4 * 5, ""},
      {"cone", [](PluginHostState& s, const Axis& a) { return s.cone(a, 3, 1, 6); }, pi * 6 / 3 * (9 + 3 + 1),
       ""},
      {"pointed cone", [](PluginHostState& s, const Axis& a) { return s.cone(a, 3, 0, 6); }, pi * 9 * 6 / 3,
       ""},
      {"torus", [](PluginHostState& s, const Axis& a) { return s.torus(a, 10, 2); }, 2 * pi * pi * 10 * 4,
       ""},
      {"cylinder without height", [](PluginHostState& s, const Axis& a) { return s.cylinder(a, 2, 0); }, 0,
       "špatné zadání: výška musí být kladná"},
      {"cone of equal radii", [](PluginHostState& s, const Axis& a) { return s.cone(a, 2, 2, 6); }, 0,
       "špatné zadání: kužel potřebuje dva různé nezáporné poloměry"},
      {"torus inside out", [](PluginHostState& s, const Axis& a) { return s.torus(a, 2, 3); }, 0,
       "špatné zadání: torus potřebuje 0 < malý poloměr < velký poloměr"},
      {"cylinder without direction",
       [](PluginHostState& s, const Axis& a) {
         return s.cylinder({a.origin, {0, 0, 0}}, 2, 5);
       },
       0, "špatné zadání: nulový směr"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps the check for an empty body list meaningful after a refusal.
    Host h;
    const BodyResult r = c.make(h.state, up);
    if (c.volume == 0) {
      EXPECT_EQ(h.err(r), c.error) << c.what;
      EXPECT_TRUE(h.state.bodies.empty()) << c.what;
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a body.
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_NEAR(h.volume(*r), c.volume, 1e-6 * c.volume) << c.what;
    }
  }
}

TEST(HostGeometry, MovesMakeNewBodiesAndLeaveTheirInputs) {
  Host h;
  ASSERT_TRUE(h.state.cuboid({0, 0, 0}, {10, 20, 30}));
  EXPECT_EQ(h.err(h.state.translate(0, {5, 0, 0})), "ok(1)");
  expect_box(h.box(0), {0, 0, 0, 10, 20, 30}, "input");
  expect_box(h.box(1), {5, 0, 0, 15, 20, 30}, "translated");

  // The last three of the twelve numbers are the offset, so x from 0 to 10 becomes 10 to 20 while
  // y and z stay.
  EXPECT_EQ(h.err(h.state.transform(0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0})), "ok(2)");
  expect_box(h.box(2), {10, 0, 0, 20, 20, 30}, "moved by the matrix");
  // 90 degrees about z: x goes to y, y to -x.
  EXPECT_EQ(h.err(h.state.transform(0, {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0})), "ok(3)");
  // The first nine numbers are the images of the x, y and z axes, one after another. The corner
  // (10, 20) goes to (-20, 10), which gives x from -20 to 0 and y from 0 to 10. Read row by row,
  // the same numbers would turn the other way, to x from 0 to 20 and y from -10 to 0.
  expect_box(h.box(3), {-20, 0, 0, 0, 10, 30}, "turned by the matrix");
  // The angle is in degrees and positive is counter-clockwise about the axis, so 90 must give the
  // same box as the matrix above.
  EXPECT_EQ(h.err(h.state.rotate(0, {{0, 0, 0}, {0, 0, 1}}, 90)), "ok(4)");
  expect_box(h.box(4), {-20, 0, 0, 0, 10, 30}, "rotated");
  expect_box(h.box(0), {0, 0, 0, 10, 20, 30}, "input at the end");
  EXPECT_NEAR(h.volume(4), 6000, 1e-6);
}

TEST(HostGeometry, TransformRefusalsAndTheirOrder) {
  Host h;
  ASSERT_TRUE(h.state.cuboid({0, 0, 0}, {1, 1, 1}));
  const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<double> infinite = identity;
  // Position 10 lies in the offset, so this value has no part in the 3 × 3 determinant.
  infinite[10] = kInf;
  std::vector<double> not_a_number = identity;
  // Position 4 lies inside the 3 × 3 part and makes its determinant NaN, which must be reported as
  // a number that is not finite and not as a singular matrix.
  not_a_number[4] = std::nan("");
  struct Case {
    const char* what;
    std::uint32_t body;
    std::vector<double> matrix;
    bool late; // past the time limit
    const char* error;
  };
  // The late cases fix the order of the checks: a wrong count and a singular matrix are reported
  // even after the time limit, while a good matrix then gets the time message. In the flat case no
  // axis image is zero, but the third is the sum of the first two and all three lie in the plane z
  // = 0, so the determinant is 0.
  const Case cases[] = {
      {"11 numbers", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, false, "matice musí mít 12 čísel"},
      {"11 numbers, late", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, true, "matice musí mít 12 čísel"},
      {"13 numbers", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, false, "matice musí mít 12 čísel"},
      {"zero 3 × 3, late", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, true, "matice je singulární"},
      {"flat", 0, {1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0}, false, "matice je singulární"},
      {"late", 0, identity, true, "plugin bezel příliš dlouho (limit 60 s), další operace odmítnuta"},
      {"infinite", 0, infinite, false, "číslo není konečné (NaN nebo nekonečno)"},
      {"NaN", 0, not_a_number, false, "číslo není konečné (NaN nebo nekonečno)"},
      {"no such body", 3, identity, false, "těleso 3 neexistuje"},
  };
  const auto started = h.time.now;
  for (const Case& c : cases) {
    // The time is set from the same start for each case, so a late case does not make the next one
    // late; 61 s is past the limit of 60 s.
    h.time.now = started + (c.late ? std::chrono::seconds(61) : std::chrono::seconds(0));
    EXPECT_EQ(h.err(h.state.transform(c.body, c.matrix)), c.error) << c.what;
  }
  // Only the first cuboid is there: none of the refused transforms added a body.
  EXPECT_EQ(h.state.bodies.size(), 1u);
  // A zero axis is the rotation's own refusal, also past the limit; a bad angle is the matrix's.
  EXPECT_EQ(h.err(h.state.rotate(0, {{0, 0, 0}, {0, 0, 0}}, 90)), "špatné zadání: nulový směr");
  h.time.now = started;
  EXPECT_EQ(h.err(h.state.rotate(0, {{0, 0, 0}, {0, 0, 1}}, kInf)),
            "číslo není konečné (NaN nebo nekonečno)");
  EXPECT_EQ(h.err(h.state.translate(0, {std::nan(""), 0, 0})), "číslo není konečné (NaN nebo nekonečno)");
}

TEST(HostGeometry, Booleans) {
  Host h;
  ASSERT_TRUE(h.state.cuboid({0, 0, 0}, {10, 10, 10}));
  // The two cubes share x from 5 to 10, which is 5 × 10 × 10 = 500. Joined they span x from 0 to
  // 15, so 1500, and cutting the second from the first leaves 500.
  ASSERT_TRUE(h.state.cuboid({5, 0, 0}, {10, 10, 10}));
  EXPECT_EQ(h.err(h.state.boolean(0, {}, component::BoolOp::Join)), "špatné zadání: nejsou vybrané nástroje");
  EXPECT_EQ(h.err(h.state.boolean(0, {7}, component::BoolOp::Cut)), "těleso 7 neexistuje");
  // Two bodies exist and the refusals above added none, so index 2 is the first one that names
  // nothing.
  EXPECT_EQ(h.err(h.state.boolean(2, {1}, component::BoolOp::Cut)), "těleso 2 neexistuje");
  // One valid tool is not enough: each index in the list has to exist, and the message names the
  // one that does not.
  EXPECT_EQ(h.err(h.state.boolean(0, {1, 9}, component::BoolOp::Cut)), "těleso 9 neexistuje");
  const struct {
    component::BoolOp op;
    double volume;
  } cases[] = {
      {component::BoolOp::Join, 1500}, {component::BoolOp::Cut, 500}, {component::BoolOp::Intersect, 500}};
  for (const auto& c : cases) {
    // Each result is kept as a further body, so the index to measure comes from the result and
    // differs from case to case.
    const BodyResult r = h.state.boolean(0, {1}, c.op);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR(h.volume(*r), c.volume, 1e-6) << static_cast<int>(c.op);
  }
  // The inputs stay.
  EXPECT_NEAR(h.volume(0), 1000, 1e-6);
  EXPECT_NEAR(h.volume(1), 1000, 1e-6);
}

TEST(HostGeometry, ExtrudeRevolveLoft) {
  Host h;
  const Profile square = xy_profile({rectangle(0, 0, 2, 2)});
  struct Case {
    const char* what;
    // Holds the finished result and not a call, so the operations run while the table is being
    // built.
    BodyResult result;
    double volume; // 0: refused with `error`
    const char* error;
  };
  const double r0 = 3, r1 = 5; // an annulus profile revolved about y at x from 3 to 5, 2 high
  const Profile offset = xy_profile({rectangle(r0, 0, r1 - r0, 2)});
  const Axis y_axis{{0, 0, 0}, {0, 1, 0}};
  // The entries of a braced list are evaluated from first to last, all on one host, so the first
  // entry makes body 0 and the second body 1. The box check at the end relies on that: a
  // successful case put before the second would shift its index. The full ring is pi * (25 - 9) *
  // 2 = 32 pi, about 100.5, also for -360, and a quarter of it is 8 pi.
  const Case cases[] = {
      {"one side", h.state.extrude(square, 10, 0, 0), 40, ""},
      // A second side drops the taper: 2 × 2 × (10 + 5).
      {"two sides ignore the taper", h.state.extrude(square, 10, 5, 10), 60, ""},
      {"no length", h.state.extrude(square, 0, 0, 0), 0, "špatné zadání: nulová délka vysunutí"},
      {"infinite", h.state.extrude(square, kInf, 0, 0), 0, "číslo není konečné (NaN nebo nekonečno)"},
      {"NaN taper", h.state.extrude(square, 1, 0, std::nan("")), 0,
       "číslo není konečné (NaN nebo nekonečno)"},
      {"no normal", h.state.extrude({{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, square.loops}, 1, 0, 0), 0,
       "špatné zadání: nulový směr"},
      {"full turn backwards", h.state.revolve(offset, y_axis, -360), pi * (r1 * r1 - r0 * r0) * 2, ""},
      {"quarter turn", h.state.revolve(offset, y_axis, 90), pi * (r1 * r1 - r0 * r0) * 2 / 4, ""},
      {"too far", h.state.revolve(offset, y_axis, 400), 0,
       "špatné zadání: úhel rotace musí být v rozsahu (0, 360>"},
      {"no angle", h.state.revolve(offset, y_axis, kInf), 0, "číslo není konečné (NaN nebo nekonečno)"},
      {"ruled loft",
       h.state.loft({square, {{{0, 0, 6}, {0, 0, 1}, {1, 0, 0}}, {rectangle(0, 0, 2, 2)}}}, true), 24, ""},
      {"one profile", h.state.loft({square}, false), 0, "šablonování potřebuje aspoň 2 profily"},
  };
  for (const Case& c : cases) {
    if (c.volume == 0) {
      EXPECT_EQ(h.err(c.result), c.error) << c.what;
    } else {
      // The relative tolerance below suits volumes from 24 to about 100 alike, and the index is
      // read only after this assertion has shown there is one.
      ASSERT_TRUE(c.result) << c.what << ": " << c.result.error();
      EXPECT_NEAR(h.volume(*c.result), c.volume, 1e-6 * c.volume) << c.what;
    }
  }
  // The two-sided extrusion reaches 5 below the plane, straight.
  expect_box(h.box(1), {0, 0, -5, 2, 2, 10}, "two sides");
}

TEST(HostGeometry, SweepSections) {
  const Profile square{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {rectangle(-1, -1, 2, 2)}};
  // A straight path of length 10 along the normal of the square, which is centred on it.
  const std::vector<Vec3> line{{0, 0, 0}, {0, 0, 10}};
  struct Case {
    const char* what;
    std::vector<Vec3> path;
    Vec3 x_dir;
    double twist;
    std::size_t sections; // 0: refused with `error`
    const char* error;
  };
  // Without twist there is one section per path point. The twist of 90 degrees gives 19 sections,
  // that is 18 steps or 5 degrees for each when they are even. The path with two bends is refused
  // or accepted depending only on the x axis of the profile, and with the axis along x the first
  // bend alone still passes.
  const Case cases[] = {
      {"straight", line, {1, 0, 0}, 0, 2, ""},
      {"twisted by 90", line, {1, 0, 0}, 90, 19, ""},
      {"one point", {{0, 0, 0}}, {1, 0, 0}, 0, 0, "cesta tažení potřebuje aspoň 2 body"},
      {"all equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {1, 0, 0}, 0, 0, "cesta tažení má nulovou délku"},
      {"x axis along the bend",
       {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}},
       {1, 0, 0},
       0,
       0,
       "cesta tažení se lame o 90 stupňů nebo víc"},
      {"x axis across the bend", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}, {0, 1, 0}, 0, 4, ""},
      {"one right angle", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}, {1, 0, 0}, 0, 3, ""},
  };
  for (const Case& c : cases) {
    Profile p = square;
    p.plane.x_dir = c.x_dir;
    auto sections = sweep_sections(p, c.path, c.twist);
    if (c.sections == 0) {
      // If sections come back where a refusal is due, the word "sections" is compared with the
      // expected text and fails, and error() is left alone.
      EXPECT_EQ(sections ? std::string("sections") : sections.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(sections) << c.what << ": " << sections.error();
    EXPECT_EQ(sections->size(), c.sections) << c.what;
  }
  // The last section of a twisted sweep is turned by the whole twist: its x axis is the y axis.
  auto twisted = sweep_sections(square, line, 90);
  ASSERT_TRUE(twisted);
  const auto& last = twisted->back().plane;
  // In the flat plane array the numbers from index 6 are the x axis and index 2 is the z of the
  // origin. The y part is compared by its absolute value, so the test accepts a turn in either
  // direction.
  EXPECT_NEAR(last[6], 0, 1e-9);
  EXPECT_NEAR(std::abs(last[7]), 1, 1e-9);
  EXPECT_NEAR(last[2], 10, 1e-12);
}

TEST(HostGeometry, SweepMakesSolids) {
  Host h;
  // A 2 × 2 square with a 1 × 1 hole: only the outer loop is swept.
  const Profile holed{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                      {rectangle(-1, -1, 2, 2), rectangle(-0.5, -0.5, 1, 1)}};
  const std::vector<Vec3> line{{0, 0, 0}, {0, 0, 10}};
  const BodyResult straight = h.state.sweep(holed, line, 0);
  ASSERT_TRUE(straight) << straight.error();
  // The outer square alone gives 4 × 10 = 40; with the hole taken out it would be 30.
  EXPECT_NEAR(h.volume(*straight), 40, 1e-6);
  // Twisted, every cross-section is still the same square: the volume stays close to 40.
  const BodyResult twisted = h.state.sweep(holed, line, 90);
  ASSERT_TRUE(twisted) << twisted.error();
  EXPECT_NEAR(h.volume(*twisted), 40, 0.5);
  EXPECT_EQ(h.err(h.state.sweep(holed, {{0, 0, 0}, {0, 0, kInf}}, 0)),
            "číslo není konečné (NaN nebo nekonečno)");
  EXPECT_EQ(h.err(h.state.sweep(holed, line, std::nan(""))), "číslo není konečné (NaN nebo nekonečno)");
}

TEST(HostGeometry, LimitsOfTheRun) {
  Host h;
  const auto started = h.time.now;
  // The limit counts from the time the host was built and includes its last instant: exactly
  // kMaxRunTime still passes, and one nanosecond more is refused.
  h.time.now = started + kMaxRunTime; // exactly 60 s passes
  EXPECT_EQ(h.err(h.state.cuboid({0, 0, 0}, {1, 2, 3})), "ok(0)");
  h.time.now += std::chrono::nanoseconds(1);
  const std::string late = "plugin bezel příliš dlouho (limit 60 s), další operace odmítnuta";
  EXPECT_EQ(h.err(h.state.cuboid({0, 0, 0}, {1, 2, 3})), late);
  EXPECT_EQ(h.err(h.state.translate(0, {1, 0, 0})), late);
  // From here on the arguments are bad in themselves: no tools, no profiles, an empty path with an
  // infinite twist. The answer is still the time message, so for these operations the limit is
  // checked before the arguments, unlike the count and singularity checks of transform.
  EXPECT_EQ(h.err(h.state.boolean(0, {}, component::BoolOp::Join)), late);
  EXPECT_EQ(h.err(h.state.loft({}, false)), late);
  EXPECT_EQ(h.err(h.state.sweep({}, {}, kInf)), late);
  // The queries and messages have no limits.
  EXPECT_NEAR(h.volume(0), 6, 1e-9);
  // A warning that arrives after the limit is still stored.
  h.state.warn("pozdě");
  EXPECT_EQ(h.state.warnings, std::vector<std::string>{"pozdě"});
  EXPECT_EQ(h.state.bodies.size(), 1u);
}

TEST(HostGeometry, TenThousandBodiesAtMost) {
  Host h;
  ASSERT_TRUE(h.state.cuboid({0, 0, 0}, {1, 1, 1}));
  // Starts at 1 because the cuboid is already body 0, so the loop ends with exactly kMaxRunBodies
  // bodies. The fake clock stands still meanwhile, so the time limit cannot interfere however long
  // the kernel takes.
  for (std::size_t i = 1; i < kMaxRunBodies; ++i)
    ASSERT_TRUE(h.state.translate(0, {static_cast<double>(i), 0, 0})) << i;
  const std::string full = "plugin vytvořil příliš mnoho těles (limit 10000)";
  // A full run refuses new shapes and moves alike, since a move also adds a body.
  EXPECT_EQ(h.err(h.state.cuboid({0, 0, 0}, {1, 1, 1})), full);
  EXPECT_EQ(h.err(h.state.translate(0, {1, 0, 0})), full);
  EXPECT_EQ(h.state.bodies.size(), kMaxRunBodies);
  // With 10000 bodies the last valid index is 9999, and 10000 is already outside.
  EXPECT_NEAR(h.volume(9999), 1, 1e-9);
  EXPECT_EQ(h.volume(10000), 0.0);
  // Messages still get through when no more bodies fit. The two go to different places: log writes
  // a line with the plugin's name in front, while warn stores the bare text in warnings and writes
  // no line.
  h.state.log("plno");
  h.state.warn("plno");
  EXPECT_EQ(h.lines, std::vector<std::string>{"[plugin kovra.test] plno"});
  EXPECT_EQ(h.state.warnings, std::vector<std::string>{"plno"});
}

TEST(HostGeometry, WarningsAndLogLines) {
  Host h;
  for (int i = 0; i < 21; ++i)
    h.state.warn("varování " + std::to_string(i));
  // Of the 21 warnings, numbered 0 to 20, the first 20 are kept and the last is dropped, so the
  // list ends with number 19 and older entries are not pushed out.
  ASSERT_EQ(h.state.warnings.size(), kMaxRunWarnings);
  EXPECT_EQ(h.state.warnings.back(), "varování 19");
  // Long texts are cut at a character boundary: "č" is two bytes and would straddle the cut.
  Host cut;
  // The "č" begins at the last byte allowed and would end one byte over. It is dropped whole, and
  // the "b" after it does not move up into the free byte, so one byte less than the limit remains.
  const std::string long_text = std::string(kMaxMessageBytes - 1, 'a') + "čb";
  cut.state.warn(long_text);
  EXPECT_EQ(cut.state.warnings.at(0), std::string(kMaxMessageBytes - 1, 'a'));

  // A control character becomes one question mark, and the two-byte C1 character also becomes just
  // one, while letters such as "ý" stay. That C1 literal is split in two because a hex escape
  // takes in as many hex digits as follow and would swallow the "31". In the last case the limit
  // applies to the message alone; the prefix comes on top of it.
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"", "[plugin kovra.test] "},
      {"výška 10 mm", "[plugin kovra.test] výška 10 mm"},
      {"\x1b]0;titulek\x07konec", "[plugin kovra.test] ?]0;titulek?konec"},
      {"řádek\nnový\r\tDEL\x7f", "[plugin kovra.test] řádek?nový??DEL?"},
      {"C1 \xc2\x9b"
       "31m",
       "[plugin kovra.test] C1 ?31m"},
      {long_text, "[plugin kovra.test] " + std::string(kMaxMessageBytes - 1, 'a')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plugin_log_line("kovra.test", c.message), c.line) << c.message.substr(0, 20);
  h.state.log("");
  // An empty message still produces a line, made of the prefix alone.
  EXPECT_EQ(h.lines, std::vector<std::string>{"[plugin kovra.test] "});
  // Logging neither adds to the warnings nor removes any.
  EXPECT_EQ(h.state.warnings.size(), kMaxRunWarnings);
}

} // namespace
} // namespace kovra::plugin
