// The draft step on a 10 mm cube made through the document: the +x face tilted about a fixed
// plane on one side, on two sides with their own angles and symmetrically, the tilt read back
// from the drafted faces' normals and the volume of the wedges; flip reverses the pull
// direction, so a one-sided tilt goes the other way and two sides trade their angles.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/steps/draft.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;
using test::face_towards;
using test::kPi;
using test::volume_of;

double sin_deg(double a) {
  return std::sin(a * kPi / 180);
}
double tan_deg(double a) {
  return std::tan(a * kPi / 180);
}

doc::Draft draft(doc::TopoRef face, const char* plane_z, bool flip, doc::DraftSides sides, const char* angle,
                 const char* angle2 = "0") {
  doc::Draft d;
  d.faces = {std::move(face)};
  d.plane = doc::PlaneExplicit{{"0", "0", plane_z}, {"0", "0", "1"}};
  d.flip = flip;
  d.sides = sides;
  d.angle = angle;
  d.angle2 = angle2;
  return d;
}

// The z parts of the normals of the faces that were the +x face, from the lowest face up.
std::vector<double> side_leans(const doc::CBody& body) {
  std::vector<std::pair<double, double>> found; // centre z, normal z
  for (const doc::NamedElem& f : body.elements->faces)
    if (f.hint && f.hint->normal && (*f.hint->normal)[0] > 0.5)
      found.emplace_back(f.hint->point[2], (*f.hint->normal)[2]);
  std::sort(found.begin(), found.end());
  std::vector<double> leans;
  for (const auto& [z, lean] : found)
    leans.push_back(lean);
  return leans;
}

TEST(Draft, OneTwoAndSymmetricSidesWithAndWithoutFlip) {
  using Sides = doc::DraftSides;
  struct Case {
    const char* what;
    const char* plane_z;
    Sides sides;
    const char* angle;
    const char* angle2;
    double wedge;                // |volume change|
    std::vector<double> leans;   // normal z of the side faces, lowest first
    std::vector<double> flipped; // the same with flip
  };
  const double a = 0.1 * 180 / kPi;
  const Case cases[] = {
      {"one side 10",
       "0",
       Sides::one,
       "10",
       "0",
       0.5 * 10 * 10 * 10 * tan_deg(10),
       {sin_deg(10)},
       {-sin_deg(10)}},
      {"one side 0.1 rad",
       "0",
       Sides::one,
       "0.1 rad",
       "0",
       0.5 * 10 * 10 * 10 * std::tan(0.1),
       {sin_deg(a)},
       {-sin_deg(a)}},
      // The face is split at the plane; each part leans away from it, the first angle on the side
      // the plane's normal points to.
      {"two sides 5 and 3",
       "5",
       Sides::two,
       "5",
       "3",
       0.5 * 5 * 5 * 10 * (tan_deg(5) + tan_deg(3)),
       {-sin_deg(3), sin_deg(5)},
       {-sin_deg(5), sin_deg(3)}},
      {"symmetric 4",
       "5",
       Sides::symmetric,
       "4",
       "0",
       0.5 * 5 * 5 * 10 * 2 * tan_deg(4),
       {-sin_deg(4), sin_deg(4)},
       {-sin_deg(4), sin_deg(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double changes[2] = {0, 0};
    for (const bool flip : {false, true}) {
      SCOPED_TRACE(flip ? "flipped" : "as is");
      Design d;
      const doc::StepId box = d.add(box_primitive("10", "10", "10"));
      const doc::TopoRef side = face_towards(*d.body({box, 0}), {1, 0, 0});
      const doc::StepId id = d.add(draft(side, c.plane_z, flip, c.sides, c.angle, c.angle2));
      ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      const doc::COutPtr out = d.result(id);
      ASSERT_EQ(out->bodies.size(), 1u);
      EXPECT_EQ(out->bodies[0].key, (doc::BodyId{box, 0}));
      EXPECT_EQ(out->bodies[0].name, "Těleso1");
      changes[flip] = volume_of(out->bodies[0]) - 1000;
      EXPECT_NEAR(std::fabs(changes[flip]), c.wedge, 1e-6);
      const std::vector<double> leans = side_leans(out->bodies[0]);
      const std::vector<double>& want = flip ? c.flipped : c.leans;
      ASSERT_EQ(leans.size(), want.size());
      for (std::size_t i = 0; i < leans.size(); ++i)
        EXPECT_NEAR(leans[i], want[i], 1e-9) << i;
    }
    if (c.sides == Sides::one) {
      EXPECT_NEAR(changes[0], -changes[1], 1e-6); // what one tilt takes, the other adds
    }
  }
}

TEST(Draft, TheSecondAngleCountsOnlyForTwoSides) {
  Design d;
  const doc::StepId box = d.add(box_primitive("10", "10", "10"));
  const doc::TopoRef side = face_towards(*d.body({box, 0}), {1, 0, 0});
  // The document refuses a step whose expression does not evaluate, so the step is asked alone.
  for (const doc::DraftSides sides : {doc::DraftSides::symmetric, doc::DraftSides::two}) {
    test::StepUnderTest s(draft(side, "5", false, sides, "4", "1 +"), 5);
    s.add_input(*d.body({box, 0}));
    const auto out = eval_draft_step(StepEnv{}, s.ctx(), s.step.kind);
    EXPECT_EQ(out.has_value(), sides == doc::DraftSides::symmetric) << (out ? "" : out.error());
  }
}

TEST(Draft, TwoSidesNeedAPlaneThroughTheBody) {
  Design d;
  const doc::StepId box = d.add(box_primitive("10", "10", "10"));
  const doc::TopoRef side = face_towards(*d.body({box, 0}), {1, 0, 0});
  const doc::StepId id = d.add(draft(side, "50", false, doc::DraftSides::two, "4", "3"));
  EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Error) << d.said(id);
  EXPECT_NE(d.said(id).find("rovina těleso neprotíná"), std::string::npos) << d.said(id);
  EXPECT_NEAR(volume_of(*d.body({box, 0})), 1000, 1e-6);
}

} // namespace
} // namespace kovra::eval
