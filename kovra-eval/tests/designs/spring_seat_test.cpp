// A spring seat as a designer builds it round construction geometry: a plane "vyska" above the
// base, the point where it meets the XZ and YZ planes, the axis from the origin through that
// point and a plane across the axis 12 above the point. A square 40 × 40 on the XY plane is lofted
// to a square 20 × 20 on the upper plane; a d10 pin is swept up the axis for 30 from there; a
// hollow pipe (d16, wall 2) runs along the first third of the same path as a sleeve round the pin;
// both are joined to the loft. A spring (d16 coil, a d2 wire, 3 turns of pitch 4) stands on the
// plane across the axis as a body of its own.
//
// The truth: the loft between two centred squares is the frustum h/3·(A + √(A·a) + a); the pin and
// the sleeve are a cylinder and a tube standing on the frustum's top face, so the joined body is
// the sum of the three. The spring's wire section lies in a plane through the axis and keeps to
// it along the helix, so every point of the section winds round the axis at its own radius: the
// volume is turns · 2π · ∫ r dA = turns · 2π · R · πs² (Pappus, one turn at a time).

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

constexpr double kHeight = 40, kBase = 40, kTop = 20;
constexpr double kPinRadius = 5, kPinLength = 30;
constexpr double kSleeveOuter = 8, kSleeveInner = 6, kSleeveLength = kPinLength / 3;
constexpr double kSpringRadius = 8, kWireRadius = 1, kTurns = 3, kPitch = 4, kSpringLift = 12;

constexpr double kFrustum = kHeight / 3 * (kBase * kBase + kBase * kTop + kTop * kTop);
constexpr double kPin = kPi * kPinRadius * kPinRadius * kPinLength;
constexpr double kSleeve = kPi * (kSleeveOuter * kSleeveOuter - kSleeveInner * kSleeveInner) * kSleeveLength;
constexpr double kSeat = kFrustum + kPin + kSleeve;
constexpr double kSpring = kTurns * 2 * kPi * kSpringRadius * kPi * kWireRadius * kWireRadius;

// The helix is the kernel's approximation of it and the swept wire surface an approximation
// again; still the spring's volume agrees with Pappus to a few parts in ten million.
constexpr double kSpringTolerance = 1e-6;

doc::Sketch sketch_on(const sketch::SketchData& data, doc::PlaneRef plane) {
  doc::Sketch s = test::sketch_record(data);
  s.plane = std::move(plane);
  return s;
}

sketch::SketchData centred_square(double side) {
  sketch::SketchData s;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(s, {-side / 2, -side / 2}, {side / 2, side / 2}));
  return s;
}

struct SpringSeat : test::CountedDesign {
  doc::StepId upper = 0, centre = 0, axis = 0, across = 0, base_sketch = 0, top_sketch = 0, loft = 0,
              pin_sketch = 0, path = 0, pin = 0, sleeve = 0, spring = 0;

  SpringSeat() {
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"vyska", doc::Unit::mm, "40", ""}));
    upper = add(doc::ConstructPlane{doc::PlaneOffset{doc::OriginPlane::xy, "vyska"}}, "Horní rovina");
    centre = add(doc::ConstructPoint{doc::PointThreePlanes{doc::OriginPlane::xz, doc::OriginPlane::yz,
                                                           doc::StepRef{upper}}},
                 "Střed vršku");
    axis = add(doc::ConstructAxis{doc::AxisTwoPoints{doc::PointOrigin{}, doc::StepRef{centre}}}, "Osa");
    across = add(doc::ConstructPlane{doc::PlanePerpendicular{doc::StepRef{axis},
                                                             doc::ExprVec3{"0", "0", "vyska + 12 mm"}}},
                 "Rovina pružiny");

    base_sketch = add(sketch_on(centred_square(kBase), doc::OriginPlane::xy), "Základna");
    top_sketch = add(sketch_on(centred_square(kTop), doc::StepRef{upper}), "Horní průřez");
    doc::Loft l;
    l.sections = {doc::LoftSectionSketch{doc::StepRef{base_sketch}, {}},
                  doc::LoftSectionSketch{doc::StepRef{top_sketch}, {}}};
    loft = add(l, "Podstavec");
    EXPECT_EQ(status(loft).kind, Kind::Done) << said(loft);

    sketch::SketchData circle;
    EXPECT_TRUE(sketch::sketch_add_circle(circle, {0, 0}, kPinRadius));
    pin_sketch = add(sketch_on(circle, doc::StepRef{upper}), "Profil čepu");
    // On the XZ plane sketch y is world z: the line runs up the axis from the upper plane.
    sketch::SketchData line;
    EXPECT_TRUE(sketch::sketch_add_line_points(line, {0, kHeight}, {0, kHeight + kPinLength}));
    path = add(sketch_on(line, doc::OriginPlane::xz), "Dráha");

    doc::Sweep s;
    s.profile = doc::ProfileSketch{doc::StepRef{pin_sketch}, {}};
    s.path = doc::PathSketch{doc::StepRef{path}, {}};
    s.operation = doc::Operation::join;
    s.targets = {{loft, 0}};
    pin = add(s, "Čep");
    EXPECT_EQ(status(pin).kind, Kind::Done) << said(pin);

    doc::Pipe p;
    p.path = doc::PathSketch{doc::StepRef{path}, {}};
    p.distance = "1 / 3";
    p.section = doc::PipeSection::circle;
    p.size = "16";
    p.hollow = true;
    p.thickness = "2";
    p.operation = doc::Operation::join;
    p.targets = {{loft, 0}};
    sleeve = add(p, "Pouzdro");
    EXPECT_EQ(status(sleeve).kind, Kind::Done) << said(sleeve);

    doc::Coil c;
    c.plane = doc::StepRef{across};
    c.diameter = "16";
    c.kind = doc::CoilKind::revolutions_pitch;
    c.revolutions = "3";
    c.height = "0";
    c.pitch = "4";
    c.section = doc::CoilSection::circle;
    c.position = doc::CoilPosition::center;
    c.size = "2";
    spring = add(c, "Pružina");
    EXPECT_EQ(status(spring).kind, Kind::Done) << said(spring);
  }

  [[nodiscard]] std::vector<doc::StepId> all_steps() const {
    return {upper, centre,     axis, across, base_sketch, top_sketch,
            loft,  pin_sketch, path, pin,    sleeve,      spring};
  }
};

// Where the construction elements must lie: the upper plane, the point on it, the axis through the
// point and the plane across the axis.
void expect_construction(const doc::Document& d, std::array<doc::StepId, 4> ids) {
  const auto elem = [&](doc::StepId id) {
    const doc::COutPtr out = doc::doc_step_result(d, id);
    const ConstructElem* e = out ? step_output_construct(*out) : nullptr;
    EXPECT_NE(e, nullptr) << "step " << id;
    return e ? *e : ConstructElem{};
  };
  const auto near = [](const ConstructElem& e, std::size_t at, std::array<double, 3> want) {
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(e.geom[at + i], want[i], 1e-12) << "number " << at + i;
  };
  const ConstructElem upper = elem(ids[0]), centre = elem(ids[1]), axis = elem(ids[2]), across = elem(ids[3]);
  EXPECT_EQ(upper.kind, ConstructKind::plane);
  near(upper, 0, {0, 0, kHeight});
  near(upper, 3, {0, 0, 1});
  EXPECT_EQ(centre.kind, ConstructKind::point);
  near(centre, 0, {0, 0, kHeight});
  EXPECT_EQ(axis.kind, ConstructKind::axis);
  near(axis, 0, {0, 0, 0});
  near(axis, 3, {0, 0, 1});
  EXPECT_EQ(across.kind, ConstructKind::plane);
  near(across, 0, {0, 0, kHeight + kSpringLift});
  near(across, 3, {0, 0, 1});
}

TEST(SpringSeatDesign, EachBodyAgainstItsClosedForm) {
  SpringSeat s;
  ASSERT_NE(s.spring, 0u);
  EXPECT_EQ(s.log->take(), s.all_steps());
  for (const doc::StepId id : s.all_steps())
    EXPECT_EQ(s.status(id).kind, Kind::Done) << s.said(id);
  expect_construction(*s.doc, {s.upper, s.centre, s.axis, s.across});
  ASSERT_EQ(s.body_count(), 2u);

  const doc::CBody* seat = s.body({s.loft, 0});
  ASSERT_NE(seat, nullptr);
  EXPECT_NEAR(volume_of(*seat), kSeat, 1e-6 * kSeat);
  test::expect_box_near(test::box_of(*seat), {-20, -20, 0, 20, 20, kHeight + kPinLength}, 1e-6);
  // The sleeve stands clear of the pin: a point in the gap between them is outside the body.
  const auto place = [&](std::array<double, 3> p) {
    return occt::shape_classify_point(test::exact_of(*seat)->shape_unchecked(), p);
  };
  EXPECT_EQ(place({5.5, 0, kHeight + 5}), occt::PointPlace::Outside);
  EXPECT_EQ(place({7, 0, kHeight + 5}), occt::PointPlace::Inside);
  EXPECT_EQ(place({7, 0, kHeight + 15}), occt::PointPlace::Outside);

  const doc::CBody* spring = s.body({s.spring, 0});
  ASSERT_NE(spring, nullptr);
  EXPECT_NEAR(volume_of(*spring), kSpring, kSpringTolerance * kSpring);
  // Three whole turns reach round the axis on every side; the wire's centre starts on the plane
  // across the axis and rises 12.
  const double bottom = kHeight + kSpringLift;
  test::expect_box_near(test::box_of(*spring),
                        {-9, -9, bottom - 1, 9, 9, bottom + kTurns * kPitch + kWireRadius}, 0.05);
}

TEST(SpringSeatDesign, ReopenedWithItsConstructionElements) {
  auto log = std::make_shared<test::EvaluationLog>();
  auto opened =
      doc::open_document(test::design_file_bytes("spring_seat.kovra"), test::counting_evaluator(log));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_TRUE(log->take().empty());
  // The construction steps come first in the recipe; their elements come back from the cache.
  const std::vector<doc::Step>& steps = doc::doc_committed_recipe(o).steps;
  ASSERT_EQ(steps.size(), 12u);
  for (const doc::Step& s : steps)
    EXPECT_EQ(doc::doc_step_status(o, s.id).kind, Kind::Done) << s.name;
  expect_construction(o, {steps[0].id, steps[1].id, steps[2].id, steps[3].id});
}

} // namespace

test::BuiltDesign test::spring_seat_design() {
  SpringSeat s;
  return built_from(s, {{{s.loft, 0}, kSeat}, {{s.spring, 0}, kSpring, kSpringTolerance}});
}

} // namespace kovra::eval
