// The align step on real designs: every pair of the ordinary mode against the box it leaves,
// the extra turn, the unsupported pair, faces laid onto each other and fused (or left apart with
// the warning), and circles matched in key-point mode.

#include "kovra-eval/src/steps/align.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::kPi;
using test::volume_of;
using Kind = doc::StepStatus::Kind;

// The step takes expressions, so the numbers become text with six decimals; the coordinates used
// below are whole and survive this exactly.
doc::ExprVec3 v3(double x, double y, double z) {
  return {doc::ExprText{std::to_string(x)}, doc::ExprText{std::to_string(y)},
          doc::ExprText{std::to_string(z)}};
}
doc::GeomRef point(double x, double y, double z) {
  return doc::PointRef{v3(x, y, z)};
}
doc::GeomRef axis(doc::ExprVec3 o, doc::ExprVec3 d) {
  return doc::AxisRef{doc::AxisExplicit{std::move(o), std::move(d)}};
}
doc::GeomRef plane(doc::ExprVec3 o, doc::ExprVec3 n) {
  return doc::PlaneRef{doc::PlaneExplicit{std::move(o), std::move(n)}};
}

// Sets only the bodies and the two references; angle, flip, join and key-point mode keep their
// defaults until a test changes them.
doc::Align align(std::vector<doc::BodyId> bodies, doc::GeomRef from, doc::GeomRef to) {
  doc::Align a;
  a.bodies = std::move(bodies);
  a.from = std::move(from);
  a.to = std::move(to);
  return a;
}

// Finds the face by its centroid but refers to it by its element name. The body must already exist
// in the design, so call this after adding its step.
doc::TopoRef face_of(const Design& d, doc::BodyId id, const std::array<double, 3>& centroid) {
  const doc::CBody& b = *d.body(id);
  return {id, b.elements->faces.at(test::face_at(b, centroid)).name, std::nullopt};
}

// Each case moves a fresh 10 mm cube with one corner at the origin, so the expected box shows both
// the shift and the turn.
TEST(Align, PairsOfTheOrdinaryMode) {
  struct Case {
    const char* what;
    doc::GeomRef from, to;
    bool flip;
    const char* angle;
    std::optional<std::array<double, 6>> box; // none: the pair message
  };
  // The boxes follow from the cube at 0 to 10. Point to point shifts by (40, -10, -10). Point to
  // axis goes to the nearest point of the axis, so z stays at 0 although the axis origin is at 7.
  // Point to plane drops (0, 0, 0) straight to (0, 0, 20) and ignores the plane's own origin. For
  // axis to axis, x turns into y and y into -x, giving x from -10 to 0; flipped, x turns into -y.
  // Directions of length 2 and 3 check that their length does not count.
  const Case cases[] = {
      {"point to point, the angle ignored", point(10, 10, 10), point(50, 0, 0), false, "45",
       std::array<double, 6>{40, -10, -10, 50, 0, 0}},
      {"point to axis", point(5, 5, 0), axis(v3(0, 0, 7), v3(0, 0, 3)), false, "0",
       std::array<double, 6>{-5, -5, 0, 5, 5, 10}},
      {"point to plane", point(0, 0, 0), plane(v3(3, 3, 20), v3(0, 0, 2)), false, "0",
       std::array<double, 6>{0, 0, 20, 10, 10, 30}},
      {"point to plane, turned 90 about its normal", point(0, 0, 0), plane(v3(0, 0, 20), v3(0, 0, 1)), false,
       "90", std::array<double, 6>{-10, 0, 20, 0, 10, 30}},
      // The top looks against the target plane: turned over, its top now at z = 30 facing down.
      {"plane to plane", plane(v3(0, 0, 10), v3(0, 0, 1)), plane(v3(0, 0, 30), v3(0, 0, 1)), false, "0",
       std::array<double, 6>{-10, 0, 30, 0, 10, 40}},
      {"plane to plane, flipped", plane(v3(0, 0, 10), v3(0, 0, 1)), plane(v3(0, 0, 30), v3(0, 0, 1)), true,
       "0", std::array<double, 6>{0, 0, 20, 10, 10, 30}},
      {"axis to axis", axis(v3(0, 0, 0), v3(1, 0, 0)), axis(v3(0, 0, 50), v3(0, 1, 0)), false, "0",
       std::array<double, 6>{-10, 0, 50, 0, 10, 60}},
      {"axis to axis, flipped", axis(v3(0, 0, 0), v3(1, 0, 0)), axis(v3(0, 0, 50), v3(0, 1, 0)), true, "0",
       std::array<double, 6>{0, -10, 50, 10, 0, 60}},
      {"plane to axis", plane(v3(0, 0, 10), v3(0, 0, 1)), axis(v3(0, 0, 0), v3(1, 0, 0)), false, "0",
       std::nullopt},
      {"axis to point", axis(v3(0, 0, 0), v3(1, 0, 0)), point(1, 1, 1), false, "0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new design for every case, so that no earlier move shifts the starting cube.
    Design d;
    const doc::StepId box = d.add(box_primitive("10", "10", "10"));
    doc::Align a = align({{box, 0}}, c.from, c.to);
    a.flip = c.flip;
    a.angle = c.angle;
    const doc::StepId id = d.add(a);
    // An unsupported pair must give exactly this message; there is no body to measure, so the case
    // ends here.
    if (!c.box) {
      EXPECT_EQ(d.said(id), "chyba: zarovnat jde bod na bod, rovinu nebo osu, rovinu na rovinu a osu na osu");
      continue;
    }
    // Asserted, because the lines below read the result and would have nothing to read after a
    // failed step.
    ASSERT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
    ASSERT_EQ(d.result(id)->bodies.size(), 1u);
    // The moved body keeps the key of the box step: aligning replaces the body and does not add a
    // second one.
    EXPECT_EQ(d.result(id)->bodies[0].key, (doc::BodyId{box, 0}));
    expect_box_near(box_of(*d.body({box, 0})), *c.box, 1e-6);
  }
}

// A's top is laid against B's underside at z = 50. The move goes only along the normal, so A keeps
// x from 0 to 10: it touches B when B starts at x = 0 and misses it when B starts at x = 30.
TEST(Align, FacesLaidOntoEachOtherAndJoined) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart);
    Design d;
    const doc::StepId a = d.add(box_primitive("10", "10", "10"));
    const doc::StepId b =
        d.add(box_primitive("20", "10", "5", doc::OriginPlane::xy, {apart ? "30" : "0", "0", "50"}));
    doc::Align al = align({{a, 0}}, doc::PlaneRef{face_of(d, {a, 0}, {5, 5, 10})},
                          doc::PlaneRef{face_of(d, {b, 0}, {apart ? 40.0 : 10.0, 5, 50})});
    al.join = true;
    const doc::StepId id = d.add(al);
    // Only an error is ruled out, since the separated case ends with a warning.
    ASSERT_NE(d.status(id).kind, Kind::Error) << d.said(id);
    EXPECT_EQ(d.said(id), apart ? "varování: tělesa se po zarovnání nedotýkají"
                                : "stav " + std::to_string(int(Kind::Done)));
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    // The joined body lives on under the target's key, and A's key is reported as removed.
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{b, 0}));
    EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{a, 0}}));
    // Both boxes hold 1000 mm³ (10 · 10 · 10 and 20 · 10 · 5) and merely touch, so the sum is the
    // same joined or apart; the solid count tells the two cases apart.
    EXPECT_NEAR(volume_of(out->bodies[0]), 1000 + 1000, 1e-6);
    EXPECT_EQ(occt::shape_solid_count(test::exact_of(out->bodies[0])->shape_unchecked()), apart ? 2 : 1);
    EXPECT_EQ(d.body_count(), 1u);
  }
}

TEST(Align, CirclesInKeyPointMode) {
  // A cylinder of diameter 6 and B of diameter 10, both 10 high: the rim of A's top onto the rim
  // of B's top.
  Design d;
  // The box serves only as a template for the remaining fields; its shape is replaced before each
  // use.
  doc::Primitive cyl = box_primitive("1", "1", "1");
  cyl.shape = doc::PrimCylinder{"6", "10"};
  const doc::StepId a = d.add(cyl);
  cyl.shape = doc::PrimCylinder{"10", "10"};
  cyl.offset = {"50", "0", "0"};
  const doc::StepId b = d.add(cyl);
  // Finds the top circle among the drawn edges. Testing a middle point besides the first rules out
  // an edge that only starts at the top, and the point count rules out short straight lines.
  const auto rim = [&](doc::StepId s) {
    const doc::CBody& body = *d.body({s, 0});
    const auto box = box_of(body);
    const auto* lines = body_edge_lines(body);
    for (std::size_t k = 0; k < lines->polylines.size(); ++k) {
      const auto& line = lines->polylines[k];
      if (line.size() > 3 && std::abs(line[0][2] - box[5]) < 1e-6 &&
          std::abs(line[line.size() / 2][2] - box[5]) < 1e-6)
        return doc::TopoRef{{s, 0}, body.elements->edges.at(lines->edge_indices[k]).name, std::nullopt};
    }
    ADD_FAILURE() << "no rim";
    return doc::TopoRef{};
  };
  // Measured before the align step is added. B is not moved, so its centre and top stay the
  // reference for both halves of the test.
  const auto bb = box_of(*d.body({b, 0}));
  const double cx = (bb[0] + bb[3]) / 2, cy = (bb[1] + bb[4]) / 2, top = bb[5];
  doc::Align al = align({{a, 0}}, doc::AxisRef{rim(a)}, doc::AxisRef{rim(b)});
  al.keypoints = true;
  const doc::StepId id = d.add(al);
  ASSERT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
  // Same centres, same normals: A now stands inside B, tops flush.
  expect_box_near(box_of(*d.body({a, 0})), {cx - 3, cy - 3, top - 10, cx + 3, cy + 3, top}, 1e-6);

  // Flipped and joined: A stands upside down on B's top, sunk 0.001 mm into it, one solid.
  al.flip = true;
  al.join = true;
  // Edits the existing step instead of adding another, so the flipped and joined result replaces
  // the first one.
  ASSERT_TRUE(doc::doc_replace_step_kind(*d.doc, id, al));
  ASSERT_EQ(d.status(id).kind, Kind::Done) << d.said(id);
  const doc::CBody& joined = *d.body({b, 0});
  // A has radius 3 and volume 90π, B has radius 5 and volume 250π, and the sunk disc is 9π ·
  // 0.001, about 0.028 mm³. The tolerance of 0.001 is fine enough to notice if that overlap were
  // absent.
  EXPECT_NEAR(volume_of(joined), 90 * kPi + 250 * kPi - 9 * kPi * 0.001, 1e-3);
  EXPECT_EQ(occt::shape_solid_count(test::exact_of(joined)->shape_unchecked()), 1);
  expect_box_near(box_of(joined), {cx - 5, cy - 5, top - 10, cx + 5, cy + 5, top + 10 - 0.001}, 1e-6);
}

// Two boxes side by side serve all cases: a from x = 0 to 10, b from 20 to 30.
TEST(Align, Refusals) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  const doc::StepId b = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"20", "0", "0"}));
  const doc::GeomRef top_b = doc::PlaneRef{face_of(d, {b, 0}, {25, 5, 10})};
  struct Case {
    const char* what;
    doc::Align align;
    std::string said;
  };
  doc::Align none = align({}, point(0, 0, 0), point(1, 0, 0));
  // The target is a free point, so there is no body to join with.
  doc::Align loose = align({{a, 0}}, point(0, 0, 0), point(1, 0, 0));
  loose.join = true;
  // Body b is both moved and, through its top face, the target.
  doc::Align itself = align({{a, 0}, {b, 0}}, point(0, 0, 0), top_b);
  itself.join = true;
  // The source plane has a zero normal and thus no direction; only the error status is checked,
  // not its wording.
  doc::Align zero = align({{a, 0}}, plane(v3(0, 0, 0), v3(0, 0, 0)), plane(v3(0, 0, 5), v3(0, 0, 1)));
  const Case cases[] = {
      {"no bodies", none, "chyba: nejsou vybraná tělesa"},
      {"join to a target on no body", loose, "chyba: spojit jde jen s tělesem, na kterém leží cíl"},
      {"the target body among the aligned", itself, "chyba: cílové těleso nemůže být zároveň zarovnávané"},
  };
  for (const Case& c : cases) {
    const doc::StepId id = d.add(c.align);
    EXPECT_EQ(d.said(id), c.said) << c.what;
    // Removes the failed step so that the next case starts from the same two boxes.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id));
  }
  const doc::StepId id = d.add(zero);
  EXPECT_EQ(d.status(id).kind, Kind::Error);
}

} // namespace
} // namespace kovra::eval
