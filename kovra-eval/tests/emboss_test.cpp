// The emboss step through a real design: a 10 × 5 rectangle raised or engraved 2 mm on the top
// of a 20 × 20 × 10 box (ΔV ±100), and wrapped 1 mm onto cylinders, where a relief of area A and
// depth d between the radii R and R + d holds A·d·(1 + d/(2R)) (outward) or A·d·(1 − d/(2R))
// (inward, between R − d and R).

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::Design;
using test::kPi;
using test::volume_of;

// Each entry is two opposite corners, x and y of the first and then of the second. The lines of
// all the rectangles land in one sketch, so two entries that lie apart give one profile with two
// regions. A failed add is reported as a test failure, but the loop goes on and the sketch is
// still returned.
sketch::SketchData rectangles(std::initializer_list<std::array<double, 4>> rects) {
  sketch::SketchData d;
  for (const auto& r : rects)
    EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {r[0], r[1]}, {r[2], r[3]}));
  return d;
}

// Refers to a face by the name it has in the body as passed in, so the body must be fetched after
// the steps that shape that face. An index out of range throws from at().
doc::TopoRef face_of(const doc::CBody& body, std::size_t index) {
  return doc::TopoRef{body.key, body.elements->faces.at(index).name, std::nullopt};
}

// Shifts and angle start at zero, so the result depends on the profile, face, effect and depth
// alone; a test that needs more sets the fields on the returned value. The numbers are expression
// strings, as in the recipe.
doc::Emboss emboss(doc::StepId sketch, doc::TopoRef face, doc::EmbossEffect effect, std::string depth) {
  doc::Emboss e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.face = std::move(face);
  e.effect = effect;
  e.depth = std::move(depth);
  e.h_distance = "0";
  e.v_distance = "0";
  e.angle = "0";
  return e;
}

// The normal has no y part, so the plane can lean only about the y axis. ("0", "-1", "30") is a
// level plane 30 up facing down; (sin 3°, cos 3°) leans by 3° towards +x.
doc::PlaneRef plane_with_normal(std::string x, std::string z, std::string height) {
  return doc::PlaneExplicit{{"0", "0", std::move(height)}, {std::move(x), "0", std::move(z)}};
}

// A 20 × 20 × 10 box from the origin and its top face.
struct BoxTop {
  // The order of the members matters: the box is added to the design, and the top face is then
  // looked up in the finished box by its centre (10, 10, 10).
  Design d;
  doc::StepId box = d.add(test::box_primitive("20", "20", "10"));
  doc::TopoRef top = face_of(*d.body({box, 0}), test::face_at(*d.body({box, 0}), {10, 10, 10}));

  // The default plane is the box's base at z = 0, not its top: the emboss step itself has to carry
  // the profile up to the chosen face.
  doc::StepId sketch(const sketch::SketchData& data, doc::PlaneRef plane = doc::OriginPlane::xy) {
    doc::Sketch s = test::sketch_record(data);
    s.plane = std::move(plane);
    return d.add(s);
  }
  // Looks the body up afresh on each call, so after an emboss step it gives the changed volume;
  // the bare box has 20 · 20 · 10 = 4000.
  double volume() const { return volume_of(*d.body({box, 0})); }
};

TEST(Emboss, RaisesAndEngravesOnAPlane) {
  struct Case {
    const char* what;
    doc::EmbossEffect effect;
    bool flip;
    const char* depth;
    doc::PlaneRef plane;
    std::array<double, 4> rect;
    double change;
    double top; // highest z of the body
  };
  // 10 × 5 = 50 of area, times depth 2, gives the 100 below. For the sketch facing down, y from
  // −10 to −5 becomes world y from 10 to 5, so its profile covers the same patch of the top.
  const std::array<double, 4> rect{5, 5, 15, 10};
  const Case cases[] = {
      {"raised", doc::EmbossEffect::emboss, false, "2", doc::OriginPlane::xy, rect, 100, 12},
      {"engraved", doc::EmbossEffect::deboss, false, "2", doc::OriginPlane::xy, rect, -100, 10},
      {"raised, flipped: engraved", doc::EmbossEffect::emboss, true, "2", doc::OriginPlane::xy, rect, -100,
       10},
      {"engraved, flipped: raised", doc::EmbossEffect::deboss, true, "2", doc::OriginPlane::xy, rect, 100,
       12},
      {"depth −2 is depth 2", doc::EmbossEffect::emboss, false, "-2", doc::OriginPlane::xy, rect, 100, 12},
      // A sketch above the box looking down (its y runs along −y) still raises out of the face,
      // and engraves into it.
      {"sketch facing down, raised",
       doc::EmbossEffect::emboss,
       false,
       "2",
       plane_with_normal("0", "-1", "30"),
       {5, -10, 15, -5},
       100,
       12},
      {"sketch facing down, engraved",
       doc::EmbossEffect::deboss,
       false,
       "2",
       plane_with_normal("0", "-1", "30"),
       {5, -10, 15, -5},
       -100,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh box for each case, so the changes do not add up from one case to the next.
    BoxTop b;
    doc::Emboss e = emboss(b.sketch(rectangles({c.rect}), c.plane), b.top, c.effect, c.depth);
    e.flip_normal = c.flip;
    const doc::StepId id = b.d.add(e);
    ASSERT_EQ(b.d.status(id).kind, doc::StepStatus::Kind::Done) << b.d.said(id);
    ASSERT_EQ(b.d.body_count(), 1u);
    // The relief changes the box in place: the result is found under the box's own key, with its
    // name kept, no second body and nothing listed as removed.
    const doc::CBody* body = b.d.body({b.box, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Těleso1");
    EXPECT_NEAR(b.volume() - 4000, c.change, 1e-3);
    // Element 5 is the largest z. A raised relief lifts it to 10 + 2 = 12, while a pocket leaves
    // the rim at 10, so this tells the direction apart from the volume.
    EXPECT_NEAR(box_of(*body)[5], c.top, 1e-6);
    EXPECT_TRUE(b.d.result(id)->removed.empty());
  }
}

TEST(Emboss, EveryRegionTurnsAboutItsOwnCentre) {
  // Two 10 × 2 bars turned by 90° and one shifted by (1, 0): upright bars 2 × 10 centred on
  // (7, 5) and (8, 15).
  BoxTop b;
  // The angle and the shift apply to both regions. The first bar has its centre at (7, 5); turned
  // about it and shifted, it covers x 7 to 9 and y 0 to 10, and the second covers the same x and y
  // 10 to 20.
  doc::Emboss e =
      emboss(b.sketch(rectangles({{2, 4, 12, 6}, {2, 14, 12, 16}})), b.top, doc::EmbossEffect::emboss, "1");
  e.angle = "90";
  e.h_distance = "1";
  const doc::StepId id = b.d.add(e);
  ASSERT_EQ(b.d.status(id).kind, doc::StepStatus::Kind::Done) << b.d.said(id);
  // Two bars of 10 × 2, raised by 1.
  EXPECT_NEAR(b.volume() - 4000, 40, 1e-3);
  const auto& solid = std::get<ExactSolid>(body_geom_holder(*b.d.body({b.box, 0}))->geom);
  const auto inside = [&](double x, double y) {
    // Half way up the relief: the box ends at z = 10, so at 10.5 there is material only where a
    // bar stands. A classification that gives no answer counts as not inside.
    const double p[] = {x, y, 10.5};
    const auto place = occt::shape_classify_point(solid.shape_unchecked(), p);
    return place && *place == occt::PointPlace::Inside;
  };
  // Both points lie near the far ends of the upright bars, and x = 8.5 is reached only with the
  // shift, as unshifted bars end at x = 8. Turned about the common centre (7, 10), the bars would
  // stand to the left and right and miss both points.
  EXPECT_TRUE(inside(8.5, 0.5));
  EXPECT_TRUE(inside(8.5, 19.5));
  // These two points would be covered by bars left unturned and unshifted.
  EXPECT_FALSE(inside(3, 5));
  EXPECT_FALSE(inside(11, 15));
}

TEST(Emboss, WrapsOntoCylinders) {
  const double area = 50; // the 10 × 5 rectangle
  struct Case {
    const char* what;
    const char* diameter;
    doc::EmbossEffect effect;
    bool hole; // the face is the wall of a hole of that diameter in a big block
    double change;
  };
  // The 10 wide side keeps its length as an arc on R 20, an angle of 0.5. Raised by 1 and 5 high,
  // that is 0.5 / 2 · (21² − 20²) · 5 = 51.25, the same as 50 · (1 + 1/40); towards the axis it is
  // 48.75.
  const Case cases[] = {
      {"raised on R 20", "40", doc::EmbossEffect::emboss, false, area * (1 + 1.0 / 40)},
      {"engraved into R 20", "40", doc::EmbossEffect::deboss, false, -area * (1 - 1.0 / 40)},
      // In a hole raising grows towards the axis, engraving cuts away from it.
      {"raised in a hole of R 20", "40", doc::EmbossEffect::emboss, true, area * (1 - 1.0 / 40)},
      {"engraved in a hole of R 20", "40", doc::EmbossEffect::deboss, true, -area * (1 + 1.0 / 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    doc::Primitive cyl;
    cyl.shape = doc::PrimCylinder{c.diameter, "40"};
    cyl.plane = doc::OriginPlane::xy;
    cyl.offset = {"0", "0", "0"};
    doc::StepId body_step = 0;
    if (c.hole) {
      // The block is centred on the z axis and as tall as the cylinder, so the cut goes right
      // through. The cut keeps the block's key, which is why body_step stays the block's step and
      // not the cut's.
      body_step = d.add(test::box_primitive("100", "100", "40", doc::OriginPlane::xy, {"-50", "-50", "0"}));
      cyl.operation = doc::Operation::cut;
      cyl.targets = {doc::BodyId{body_step, 0}};
      d.add(cyl);
    } else {
      body_step = d.add(cyl);
    }
    // Fetched after the cut, so that the wall of the hole exists and the starting volume already
    // lacks the hole.
    const doc::CBody* body = d.body({body_step, 0});
    ASSERT_NE(body, nullptr);
    const double before = volume_of(*body);
    // The side face: its centroid lies on the axis half way up.
    const doc::TopoRef wall = face_of(*body, test::face_at(*body, {0, 0, 20}));
    // On the XZ plane (through the axis, facing −y): x across, z up the cylinder.
    const doc::StepId sk = d.add(test::sketch_record(rectangles({{-5, 15, 5, 20}}), doc::OriginPlane::xz));
    const doc::StepId id = d.add(emboss(sk, wall, c.effect, "1"));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    // Dividing by the signed change checks the direction as well as the size. The tolerance is far
    // finer than the curvature term: a plain 50 against 51.25 would give 0.976 and fail.
    EXPECT_NEAR((volume_of(*d.body({body_step, 0})) - before) / c.change, 1.0, 1e-3);
  }
}

// All the cases share one document, with the bodies set well apart so that a relief on one does
// not touch another.
TEST(Emboss, Refusals) {
  Design d;
  const doc::StepId box = d.add(test::box_primitive("20", "20", "10"));
  const doc::CBody* box_body = d.body({box, 0});
  ASSERT_NE(box_body, nullptr);
  const doc::TopoRef top = face_of(*box_body, test::face_at(*box_body, {10, 10, 10}));
  doc::Primitive thin;
  thin.shape = doc::PrimCylinder{"6", "10"};
  thin.plane = doc::OriginPlane::xy;
  thin.offset = {"50", "0", "0"};
  const doc::StepId rod = d.add(thin);
  const doc::CBody* rod_body = d.body({rod, 0});
  ASSERT_NE(rod_body, nullptr);
  const doc::TopoRef rod_wall = face_of(*rod_body, test::face_at(*rod_body, {50, 0, 5}));
  doc::Primitive ball;
  ball.shape = doc::PrimSphere{"10"};
  ball.plane = doc::OriginPlane::xy;
  ball.offset = {"-50", "0", "0"};
  const doc::StepId sphere = d.add(ball);
  // Index 0 will do here and for the STL body, since the refusal concerns the kind of surface or
  // body, not the place on it.
  const doc::TopoRef sphere_face = face_of(*d.body({sphere, 0}), 0);
  d.store("kostka.stl", test::binary_stl(test::box_mesh({0, 0, 100}, {10, 10, 10})));
  const doc::StepId stl = d.add(test::stl_import("kostka.stl"));
  ASSERT_EQ(d.status(stl).kind, doc::StepStatus::Kind::Done) << d.said(stl);
  const doc::TopoRef stl_face = face_of(*d.body({stl, 0}), 0);

  const doc::StepId flat = d.add(test::sketch_record(rectangles({{5, 5, 15, 10}})));
  // A small square on the XZ plane across the thin rod's wall at x = 50.
  const doc::StepId on_rod = d.add(test::sketch_record(rectangles({{49, 4, 51, 6}}), doc::OriginPlane::xz));
  // One record is added twice with different planes. The two leans, 3° and 2°, stand on either
  // side of the limit up to which a sketch still counts as parallel to the face.
  doc::Sketch tilted_sketch = test::sketch_record(rectangles({{5, 5, 15, 10}}));
  tilted_sketch.plane = plane_with_normal(std::to_string(std::sin(3 * kPi / 180)),
                                          std::to_string(std::cos(3 * kPi / 180)), "0");
  const doc::StepId tilted = d.add(tilted_sketch);
  tilted_sketch.plane = plane_with_normal(std::to_string(std::sin(2 * kPi / 180)),
                                          std::to_string(std::cos(2 * kPi / 180)), "0");
  const doc::StepId slightly_tilted = d.add(tilted_sketch);

  // Takes the step by value, so a case can alter one field of an otherwise valid emboss without
  // touching the others.
  const auto with = [](doc::Emboss e, auto&& change) {
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    doc::Emboss emboss;
    const char* said; // none: accepted
  };
  // The order counts, because an accepted step stays in the document and changes its body: each
  // accepted case is the last one to use its face. Depth 3 on R 3 shows that engraving is refused
  // as soon as it reaches the axis, while raising by the same amount has no such bound. Zero depth
  // is refused, though a negative one is taken by its size.
  const Case cases[] = {
      {"a face as profile",
       with(emboss(flat, top, doc::EmbossEffect::emboss, "2"), [&](doc::Emboss& e) { e.profile = top; }),
       "chyba: reliéfní text bere profil nebo text z náčrtu"},
      {"depth 0", emboss(flat, top, doc::EmbossEffect::emboss, "0"), "chyba: hloubka musí být kladná"},
      {"an STL body", emboss(flat, stl_face, doc::EmbossEffect::emboss, "1"),
       "chyba: reliéfní text je jen pro přesné těleso"},
      {"a face that is gone",
       with(emboss(flat, top, doc::EmbossEffect::emboss, "1"),
            [](doc::Emboss& e) { std::get<doc::FaceName>(e.face.name).role = "neni"; }),
       "chyba: plocha reliéfu nenalezena"},
      {"a sphere", emboss(flat, sphere_face, doc::EmbossEffect::emboss, "1"),
       "chyba: reliéfní text umí rovinnou a válcovou plochu"},
      {"sketch tilted by 3°", emboss(tilted, top, doc::EmbossEffect::emboss, "1"),
       "chyba: rovina náčrtu není rovnoběžná s plochou"},
      {"sketch tilted by 2°", emboss(slightly_tilted, top, doc::EmbossEffect::emboss, "1"), nullptr},
      {"sketch across the rod's axis", emboss(flat, rod_wall, doc::EmbossEffect::emboss, "1"),
       "chyba: rovina náčrtu je kolmá na osu válce, profil nejde navinout"},
      {"R 3 engraved 3 deep", emboss(on_rod, rod_wall, doc::EmbossEffect::deboss, "3"),
       "chyba: hloubka je větší než poloměr válce"},
      {"R 3 raised 3 high", emboss(on_rod, rod_wall, doc::EmbossEffect::emboss, "3"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(c.emboss);
    // The whole text is compared, so a change of wording in the step's messages has to be made
    // here too.
    if (c.said)
      EXPECT_EQ(d.said(id), c.said);
    else
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  }
}

} // namespace
} // namespace kovra::eval
