// The rib and web steps through real designs on a cup: a 40 × 40 × 20 block centred on the z axis
// with a 30 × 30 pocket 15 deep from its top (floor at z = 5, walls at ±15). Added volumes are
// checked against thickness × wall area; the refusals against their texts.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kovra-eval/src/steps/rib.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::Design;
using test::kPi;
using test::volume_of;

// 32000 for the block less 13500 for the pocket, so 18500; the tests below add their rib volumes
// to it.
constexpr double kCupVolume = 40 * 40 * 20 - 30 * 30 * 15;

// The cup as body (1, 0).
void add_cup(Design& d) {
  // This must be the first step of a fresh design, because rib() and inside() name the cup as body
  // (1, 0) outright.
  const doc::StepId block =
      d.add(test::box_primitive("40", "40", "20", doc::OriginPlane::xy, {"-20", "-20", "0"}));
  // The pocket spans z = 5 to 20. Its top lies level with the block's, so it is open upwards and
  // leaves a floor 5 thick and walls 5 thick.
  doc::Primitive pocket = test::box_primitive("30", "30", "15", doc::OriginPlane::xy, {"-15", "-15", "5"});
  pocket.operation = doc::Operation::cut;
  // Cutting into the block keeps the result under the block's own key, which the volume check
  // below reads.
  pocket.targets = {doc::BodyId{block, 0}};
  const doc::StepId id = d.add(pocket);
  // The ASSERT macros need a function returning void, so the cup's id is not handed back. A
  // failure here leaves this helper, not the test that called it.
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  ASSERT_NEAR(volume_of(*d.body({block, 0})), kCupVolume, 1e-6);
}

doc::StepId add_sketch(Design& d, const sketch::SketchData& data, doc::PlaneRef plane) {
  // sketch_record sets an origin plane; the next line replaces it, so that explicit planes such as
  // kRibTop can be used as well.
  doc::Sketch s = test::sketch_record(data);
  s.plane = std::move(plane);
  const doc::StepId id = d.add(s);
  // This is EXPECT because the function returns a value; the id comes back even when the sketch
  // failed.
  EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  return id;
}

// The plain rib from which the cases start: 2 thick, grown to the next material, aimed at the cup.
// Each case then changes the field it is about.
doc::Rib rib(doc::StepId sketch, std::string thickness = "2") {
  doc::Rib r;
  r.sketch = doc::StepRef{sketch};
  r.thickness = std::move(thickness);
  r.extent = doc::RibToNext{};
  r.target = doc::BodyId{1, 0};
  return r;
}

// Is the point inside the cup as the step left it?
bool inside(const Design& d, occt::Vec3 p) {
  // The body must exist, since it is dereferenced unchecked. Each answer other than Inside reads
  // as false, and so does a failed classification.
  const auto place = occt::shape_classify_point(test::exact_of(*d.body({1, 0}))->shape_unchecked(), p);
  return place && *place == occt::PointPlace::Inside;
}

// The drawn line is 20 long, but the expected volume is that of a wall 30 long, so the lengthening
// is part of what is checked.
TEST(Rib, LineAcrossThePocketGrowsDownToTheFloor) {
  // On the XZ plane (normal −y) a line at z = 15 from x = −10 to 10: upwards there is no material,
  // downwards the floor 10 below. The rib is lengthened into the side walls: 30 × 10, 2 thick.
  struct Case {
    const char* what;
    doc::RibSide side;
    // The plane's normal is −y, so a rib 2 thick spans y from −1 to 1 when symmetric, −2 to 0 on
    // the normal side and 0 to 2 on the other; y is the middle of that span.
    double y; // a point of the rib's middle across the plane
  };
  const Case cases[] = {
      {"symmetric", doc::RibSide::symmetric, 0},
      {"on the normal side", doc::RibSide::one, -1},
      {"on the other side", doc::RibSide::other, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own cup, because the rib is merged into body (1, 0).
    Design d;
    add_cup(d);
    sketch::SketchData data;
    EXPECT_TRUE(sketch::sketch_add_line_points(data, {-10, 15}, {10, 15}));
    doc::Rib r = rib(add_sketch(d, data, doc::OriginPlane::xz));
    r.side = c.side;
    const doc::StepId id = d.add(doc::StepKind{r});
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    // The rib gives back its target under the same key and makes no body of its own.
    ASSERT_EQ(d.result(id)->bodies.size(), 1u);
    EXPECT_EQ(d.result(id)->bodies[0].key, (doc::BodyId{1, 0}));
    // 18500 + 600 = 19100. Material running into the walls or the floor would not show here, as it
    // overlaps the cup.
    EXPECT_NEAR(volume_of(*d.body({1, 0})), kCupVolume + 2 * 30 * 10, 1e-6);
    // x = ±14 lies past the drawn ends at ±10 and short of the walls at ±15, so these points are
    // solid only if the line was lengthened both ways. z = 6 is just above the floor and z = 14
    // just below the line.
    EXPECT_TRUE(inside(d, {14, c.y, 6}));
    EXPECT_TRUE(inside(d, {-14, c.y, 14}));
    // One above the line: nothing may grow upwards.
    EXPECT_FALSE(inside(d, {0, c.y, 16}));
    // Two from the middle is one past either face of the rib, so these two points catch a rib on
    // the wrong side or one too thick.
    EXPECT_FALSE(inside(d, {0, c.y + 2, 10}));
    EXPECT_FALSE(inside(d, {0, c.y - 2, 10}));
  }
}

// All the cases share one design and its sketches, and differ in one field or in the sketch they
// use.
TEST(Rib, DepthDirectionAndRefusals) {
  Design d;
  add_cup(d);
  sketch::SketchData line;
  EXPECT_TRUE(sketch::sketch_add_line_points(line, {-10, 15}, {10, 15}));
  const doc::StepId across = add_sketch(d, line, doc::OriginPlane::xz);
  sketch::SketchData rect;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(rect, {-10, 10}, {10, 15}));
  const doc::StepId closed = add_sketch(d, rect, doc::OriginPlane::xz);
  // At z = 40 and 5 deep, this wall ends at z = 35, still 15 above the cup's top.
  sketch::SketchData high;
  EXPECT_TRUE(sketch::sketch_add_line_points(high, {-10, 40}, {10, 40}));
  const doc::StepId above = add_sketch(d, high, doc::OriginPlane::xz);
  // At z = 2 and 2 deep, this wall lies wholly in the floor, which fills z = 0 to 5, so it has
  // nothing to add.
  sketch::SketchData low;
  EXPECT_TRUE(sketch::sketch_add_line_points(low, {-10, 2}, {10, 2}));
  doc::Rib in_floor = rib(add_sketch(d, low, doc::OriginPlane::xz));
  in_floor.extent = doc::ExprText{"2"};

  doc::Rib flipped = rib(across);
  flipped.flip = true;
  // From z = 15 a depth of 4 ends at z = 11, 6 short of the floor.
  doc::Rib short_depth = rib(across);
  short_depth.extent = doc::ExprText{"4"};
  // From z = 15 a depth of 12 ends at z = 3, inside the floor. The part below z = 5 overlaps the
  // cup, so the added volume is still 600.
  doc::Rib given_depth = rib(across);
  given_depth.extent = doc::ExprText{"12"};
  doc::Rib far_above = rib(above);
  far_above.extent = doc::ExprText{"5"};
  doc::Rib zero_depth = rib(across);
  zero_depth.extent = doc::ExprText{"0"};
  struct Case {
    const char* what;
    doc::Rib r;
    std::string error; // empty: the rib stands and adds `added`
    double added;
  };
  const Case cases[] = {
      {"flipped towards the open top", flipped, "žebro nedosáhne k tělesu, obrat směr", 0},
      {"a closed rectangle", rib(closed), "žebro potřebuje otevřenou křivku", 0},
      {"a depth that stops short of the floor", short_depth,
       "žebro nedosáhne k tělesu, zvetsi hloubku nebo obrat směr", 0},
      {"a depth past the floor", given_depth, "", 2 * 30 * 10},
      {"a wall above the body's box", far_above,
       "žebro neleží vedle tělesa (křivka je uvnitř materiálu nebo mimo těleso)", 0},
      {"a rib inside the floor", in_floor,
       "žebro neleží vedle tělesa (křivka je uvnitř materiálu nebo mimo těleso)", 0},
      {"a zero thickness", rib(across, "0"), "tloušťka musí být kladná", 0},
      {"a zero depth", zero_depth, "hloubka musí být kladná", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(doc::StepKind{c.r});
    if (c.error.empty()) {
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      // The volume is read from this step's own result, before the step is deleted.
      EXPECT_NEAR(volume_of(d.result(id)->bodies.at(0)), kCupVolume + c.added, 1e-6);
      // The rib that stood is taken out again so that the next case meets the bare cup; kCupVolume
      // would no longer be the right base otherwise.
      ASSERT_TRUE(doc::doc_delete_step(*d.doc, id));
    } else {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
      EXPECT_EQ(d.status(id).text, c.error);
    }
  }
}

// The plane of the cup's top, z = 20, normal up (sketch x runs along world y).
const doc::PlaneRef kRibTop = doc::PlaneExplicit{{"0", "0", "20"}, {"0", "0", "1"}};

doc::Web web(doc::StepId sketch, std::string thickness = "2") {
  doc::Web w;
  // Assigning through the base reference fills the Rib part of the web and leaves what Web itself
  // declares at its defaults.
  static_cast<doc::Rib&>(w) = rib(sketch, std::move(thickness));
  return w;
}

// The walls start at the cup's top, z = 20, and end on the floor at z = 5, which is the 15 in each
// added volume.
TEST(Web, WallsStandOnThePlaneAndGrowDown) {
  struct Case {
    const char* what;
    bool extend;
    bool arc;
    double added;
    std::string warning;
  };
  const Case cases[] = {
      {"a line that stops short of the walls", false, false, 20 * 2 * 15, ""},
      {"the line lengthened to the walls", true, false, 30 * 2 * 15, ""},
      // A quarter of radius 8 about the axis, 2 wide: (π/4)(9² − 7²) × 15.
      {"a quarter arc", false, true, 8 * kPi * 15, ""},
      {"a quarter arc is never lengthened", true, true, 8 * kPi * 15,
       "prodloužení konce oblouku site žeber zatím není"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    add_cup(d);
    sketch::SketchData data;
    if (c.arc) {
      // The last point gives just the direction of the arc's end; the radius of 8 comes from the
      // centre and the start.
      EXPECT_TRUE(sketch::sketch_add_center_arc(data, {0, 0}, {8, 0}, {0, 1}));
    } else {
      // The line runs along world y here. The pocket is square and centred, so the distance to the
      // walls is the same 5 at each end.
      EXPECT_TRUE(sketch::sketch_add_line_points(data, {-10, 0}, {10, 0}));
    }
    doc::Web w = web(add_sketch(d, data, kRibTop));
    w.extend = c.extend;
    const doc::StepId id = d.add(doc::StepKind{w});
    if (c.warning.empty()) {
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    } else {
      // An arc that cannot be lengthened is still built as drawn; the step ends in a warning, and
      // the volume below must match the case without lengthening.
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Warning) << d.said(id);
      EXPECT_EQ(d.status(id).text, c.warning);
    }
    EXPECT_NEAR(volume_of(*d.body({1, 0})), kCupVolume + c.added, 1e-6);
  }
}

TEST(Web, CurvesItCannotTake) {
  Design d;
  add_cup(d);
  struct Case {
    const char* what;
    sketch::SketchData data;
    const char* thickness;
    std::string error;
  };
  sketch::SketchData small_arc;
  // Half of the thickness 5 is 2.5, more than the radius 2, so the inner side of the wall would
  // have a negative radius.
  EXPECT_TRUE(sketch::sketch_add_center_arc(small_arc, {0, 0}, {2, 0}, {0, 1}));
  sketch::SketchData with_circle;
  // The line alone would do; the circle beside it makes the step refuse the whole sketch instead
  // of skipping the one curve.
  EXPECT_TRUE(sketch::sketch_add_line_points(with_circle, {-10, 0}, {10, 0}));
  EXPECT_TRUE(sketch::sketch_add_circle(with_circle, {5, 5}, 3));
  const Case cases[] = {
      {"an arc of radius 2 in a wall 5 thick", small_arc, "5",
       "tloušťka site žeber je větší než poloměr oblouku"},
      {"a circle among the lines", with_circle, "2", "síť žeber podporuje jen úsečky a oblouky"},
      {"no curves at all", sketch::SketchData{}, "2", "síť žeber nemá žádnou křivku"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(doc::StepKind{web(add_sketch(d, c.data, kRibTop), c.thickness)});
    EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error);
    EXPECT_EQ(d.status(id).text, c.error);
  }
  // The refused steps are all still in the design, so this one check shows that none of them
  // touched the cup.
  EXPECT_NEAR(volume_of(*d.body({1, 0})), kCupVolume, 1e-6);
}

TEST(Rib, MeshTargetsAreRefused) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {0, 0}, {5, 0}));
  test::Scene s;
  s.add_output(1, test::sketch_output(data));
  // The steps are called directly on a scene, with the sketch as step 1 and the mesh as body (2,
  // 0), so no modelling step has to produce a mesh.
  const doc::CBody mesh = test::mesh_box_body({2, 0});
  s.bodies.insert_or_assign(mesh.key, doc::BodyEntry{mesh, 2, 0});
  doc::Rib r = rib(1);
  r.target = {2, 0};
  const auto ribbed = eval_rib_step(0.05, s.ctx(), r);
  ASSERT_FALSE(ribbed);
  EXPECT_EQ(ribbed.error(), "cílové těleso je STL, žebro potřebuje přesné těleso");
  // The web step takes the same Rib record; the refusal differs in naming the web instead of the
  // rib.
  const auto webbed = eval_web_step(0.05, s.ctx(), r);
  ASSERT_FALSE(webbed);
  EXPECT_EQ(webbed.error(), "cílové těleso je STL, síť žeber potřebuje přesné těleso");
}

// The rows fit 2 % of the depth with a ceiling of 0.05: 1.0 gives 0.02, 2.5 just reaches 0.05, and
// 100 stays there.
TEST(Rib, ProbeInsetStaysWithinTheWall) {
  for (const auto& [depth, inset] : {std::pair{1.0, 0.02}, std::pair{2.5, 0.05}, std::pair{100.0, 0.05}})
    EXPECT_DOUBLE_EQ(rib_probe_inset(depth), inset) << depth;
}

} // namespace
} // namespace kovra::eval
