// The primitive step through a real design: volumes against their formulas, placement on the
// origin planes, application to targets, and its errors.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::kPi;
using test::volume_of;

doc::Primitive primitive(doc::PrimShape shape, doc::PlaneRef plane = doc::OriginPlane::xy) {
  doc::Primitive p;
  p.shape = std::move(shape);
  p.plane = std::move(plane);
  p.offset = {"0", "0", "0"};
  return p;
}

TEST(Primitive, VolumesMatchTheirFormulas) {
  struct Case {
    const char* what;
    doc::PrimShape shape;
    double volume;
  };
  const double R = 5, r = 2, h = 6;
  const Case cases[] = {
      {"box 10 x 20 x 5", doc::PrimBox{"10", "20", "5"}, 1000},
      {"cylinder d10 h10", doc::PrimCylinder{"10", "10"}, kPi * 25 * 10},
      {"sphere d10", doc::PrimSphere{"10"}, 4.0 / 3.0 * kPi * 125},
      {"cone d10 d4 h6", doc::PrimCone{"10", "4", "6"}, kPi * h / 3 * (R * R + R * r + r * r)},
      {"torus D20 d4", doc::PrimTorus{"20", "4"}, 2 * kPi * kPi * 10 * 2 * 2},
      {"box from expressions", doc::PrimBox{"2 * 5", "20 mm", "0.5 cm"}, 1000},
  };
  for (const Case& c : cases) {
    Design d;
    const doc::StepId id = d.add(primitive(c.shape));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << c.what << ": " << d.status(id).text;
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr) << c.what;
    EXPECT_EQ(body->name, "Těleso1") << c.what;
    EXPECT_NEAR(volume_of(*body) / c.volume, 1.0, 1e-6) << c.what;
  }
}

// The local frame of the plane: x along its x direction, y = normal × x, z along the normal.
TEST(Primitive, FollowsThePlaneFrameAndTheOffset) {
  struct Case {
    const char* what;
    doc::Primitive p;
    std::array<double, 6> box;
  };
  doc::Primitive cyl_xz = primitive(doc::PrimCylinder{"10", "10"}, doc::OriginPlane::xz);
  doc::Primitive sphere_off = primitive(doc::PrimSphere{"4"});
  sphere_off.offset = {"1", "2", "3"};
  const Case cases[] = {
      {"box on xy, offset (1, 2, 3): corner at the offset",
       box_primitive("10", "20", "5", doc::OriginPlane::xy, {"1", "2", "3"}),
       {1, 2, 3, 11, 22, 8}},
      // xz: normal (0, -1, 0), x (1, 0, 0), so the local y runs along +z.
      {"box on xz, offset (1, 2, 3)",
       box_primitive("10", "20", "5", doc::OriginPlane::xz, {"1", "2", "3"}),
       {1, -8, 2, 11, -3, 22}},
      {"cylinder on xz grows along (0, -1, 0)", cyl_xz, {-5, -10, -5, 5, 0, 5}},
      // yz: normal (1, 0, 0), x (0, 1, 0), local y along +z.
      {"box on yz", box_primitive("10", "20", "5", doc::OriginPlane::yz), {0, 0, 0, 5, 10, 20}},
      {"box on an explicit plane through (0, 0, 7)",
       box_primitive("10", "20", "5", doc::PlaneExplicit{{"0", "0", "7"}, {"0", "0", "1"}}),
       {0, 0, 7, 10, 20, 12}},
      {"sphere centred on the offset point", sphere_off, {-1, 0, 1, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId id = d.add(c.p);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
    expect_box_near(box_of(*d.body({id, 0})), c.box, 1e-6);
  }
}

TEST(Primitive, AppliedToTargets) {
  Design d;
  const doc::StepId box = d.add(box_primitive("10", "10", "10"));
  // A through cylinder d4 cut from the cube.
  doc::Primitive drill = primitive(doc::PrimCylinder{"4", "12"});
  drill.offset = {"5", "5", "-1"};
  drill.operation = doc::Operation::cut;
  drill.targets = {doc::BodyId{box, 0}};
  const doc::StepId cut = d.add(drill);
  ASSERT_EQ(d.status(cut).kind, doc::StepStatus::Kind::Done) << d.status(cut).text;
  ASSERT_EQ(d.body_count(), 1u);
  const doc::CBody* body = d.body({box, 0});
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->name, "Těleso1");
  EXPECT_NEAR(volume_of(*body), 1000 - 40 * kPi, 1e-6);
  const auto* info = step_output_extra_kind_a(*d.result(cut));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->before.size(), 1u);
  EXPECT_NEAR(volume_of(info->before[0]), 1000, 1e-6);

  // A second new body takes the next free number.
  const doc::StepId second = d.add(box_primitive("1", "1", "1", doc::OriginPlane::xy, {"20", "0", "0"}));
  ASSERT_NE(d.body({second, 0}), nullptr);
  EXPECT_EQ(d.body({second, 0})->name, "Těleso2");
}

// A recompute lets the kernel's meshes of a body go once it has gone that many steps untouched:
// a cube drilled that long after it was made weighs, is named and shows as one drilled at once.
TEST(Primitive, CutLongAfterTheTargetWasMadeGivesTheSameBody) {
  const auto drilled_cube = [](std::size_t boxes_between) {
    doc::Recipe r;
    const auto add = [&](doc::Primitive p) {
      const auto id = static_cast<doc::StepId>(r.steps.size() + 1);
      r.steps.push_back(doc::Step{id, "Krok", false, doc::StepKind{std::move(p)}, std::nullopt});
    };
    add(box_primitive("10", "10", "10"));
    for (std::size_t k = 0; k < boxes_between; ++k)
      add(box_primitive("1", "1", "1", doc::OriginPlane::xy, {std::to_string(20 + 2 * k), "0", "0"}));
    doc::Primitive drill = primitive(doc::PrimCylinder{"4", "12"});
    drill.offset = {"5", "5", "-1"};
    drill.operation = doc::Operation::cut;
    drill.targets = {doc::BodyId{1, 0}};
    add(std::move(drill));
    r.marker = r.steps.size();
    r.next_id = r.steps.size() + 1;
    auto d = std::make_unique<Design>();
    doc::doc_commit_changed(*d->doc, std::move(r));
    doc::doc_wait_recompute(*d->doc);
    EXPECT_EQ(d->status(static_cast<doc::StepId>(boxes_between + 2)).kind, doc::StepStatus::Kind::Done);
    EXPECT_EQ(d->body_count(), boxes_between + 1);
    return d;
  };
  const auto at_once = drilled_cube(0);
  const auto later = drilled_cube(doc::kWorkingDataSteps + 6);
  const doc::CBody* first = at_once->body({1, 0});
  const doc::CBody* second = later->body({1, 0});
  ASSERT_TRUE(first && second);
  EXPECT_NEAR(volume_of(*second), 1000 - 40 * kPi, 1e-6);
  ASSERT_TRUE(first->elements && second->elements);
  EXPECT_EQ(second->elements->faces.size(), first->elements->faces.size());
  EXPECT_EQ(second->elements->edges.size(), first->elements->edges.size());
  const GeomHolder* shown_first = body_geom_holder(*first);
  const GeomHolder* shown_second = body_geom_holder(*second);
  ASSERT_TRUE(shown_first && shown_second && shown_first->display && shown_second->display);
  EXPECT_EQ(shown_second->display->mesh, shown_first->display->mesh);
  EXPECT_EQ(shown_second->display->edges, shown_first->display->edges);
}

TEST(Primitive, ErrorsEndTheStep) {
  struct Case {
    const char* what;
    doc::Primitive p;
    std::string error; // the whole text, or its start when it ends with "…"
  };
  doc::Primitive join = box_primitive("1", "1", "1");
  join.operation = doc::Operation::join;
  doc::Primitive bad_offset = box_primitive("1", "1", "1", doc::OriginPlane::xy, {"0", "nic", "0"});
  const Case cases[] = {
      {"zero height", box_primitive("10", "10", "0"), "špatné zadání: …"},
      {"unknown name in a dimension", box_primitive("10", "delka", "1"), "…"},
      {"unknown name in the offset", bad_offset, "…"},
      {"zero normal", box_primitive("1", "1", "1", doc::PlaneExplicit{{"0", "0", "0"}, {"0", "0", "0"}}),
       "špatné zadání: nulový směr"},
      {"join without targets", join, "operace potřebuje cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId id = d.add(c.p);
    const doc::StepStatus s = d.status(id);
    ASSERT_EQ(s.kind, doc::StepStatus::Kind::Error);
    if (c.error.ends_with("…"))
      EXPECT_TRUE(s.text.starts_with(c.error.substr(0, c.error.size() - 3))) << s.text;
    else
      EXPECT_EQ(s.text, c.error);
    EXPECT_EQ(d.body_count(), 0u);
  }
}

// A box dropped on a point of a face is centred there; with its corner clicked, or on a whole
// face, the offset point is its corner. The face's own x direction decides which of x and y
// the length runs along, so the spans are compared as a set.
TEST(Primitive, OnAFacePointCentredUnlessTheCornerWasClicked) {
  const doc::BodyId cube{1, 0};
  const doc::CBody box = test::box_body({0, 0, 0}, {10, 10, 10}, cube);
  const occt::ShapeRef shape = std::get<ExactSolid>(*body_geom_ref(box)).shape_unchecked();
  std::int32_t top = -1;
  for (std::int32_t k = 0; k < occt::shape_face_count(shape); ++k)
    if (auto p = face_plane_checked(shape, k + 1); p && p->normal[2] > 0.5)
      top = k;
  ASSERT_GE(top, 0);
  const doc::TopoRef face = test::face_ref(cube, top);
  struct Case {
    const char* what;
    doc::PlaneRef plane;
    bool click_corner;
    bool centred;
  };
  const Case cases[] = {
      {"point on the face", doc::PlaneFacePoint{face, {0, 0}}, false, true},
      {"point on the face, corner clicked", doc::PlaneFacePoint{face, {0, 0}}, true, false},
      {"point 3 mm along the face", doc::PlaneFacePoint{face, {3, 0}}, false, true},
      {"the whole face", face, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc::Primitive p = box_primitive("10", "20", "5", c.plane);
    p.click_corner = c.click_corner;
    test::StepUnderTest s(p, 5);
    s.add_input(box);
    const doc::EvalContext ctx = s.ctx();
    // Where the plane reference puts the point on the face.
    const auto frame = resolve_plane_ref(ctx, c.plane);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    const double ox = frame->origin[0], oy = frame->origin[1];
    const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto b = box_of((*r)->bodies.at(0));
    EXPECT_NEAR(b[2], 10, 1e-6);
    EXPECT_NEAR(b[5], 15, 1e-6);
    const double sx = b[3] - b[0], sy = b[4] - b[1];
    EXPECT_NEAR(std::min(sx, sy), 10, 1e-6);
    EXPECT_NEAR(std::max(sx, sy), 20, 1e-6);
    if (c.centred) {
      EXPECT_NEAR((b[0] + b[3]) / 2, ox, 1e-6);
      EXPECT_NEAR((b[1] + b[4]) / 2, oy, 1e-6);
    } else {
      // The point is a corner of the box.
      EXPECT_NEAR(std::min(std::abs(b[0] - ox), std::abs(b[3] - ox)), 0, 1e-6);
      EXPECT_NEAR(std::min(std::abs(b[1] - oy), std::abs(b[4] - oy)), 0, 1e-6);
    }
  }
}

} // namespace
} // namespace kovra::eval
