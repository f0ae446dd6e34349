// The split-body and split-face steps on a 10 mm cube made through the document: the parts'
// volumes, keys and names, which tool form reaches the split (a planar face as its plane, a
// curved face as itself), sketch lines, and the refusals that come before any geometry work.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_primitive;
using test::Design;
using test::face_towards;
using test::kPi;
using test::volume_of;

constexpr std::array<double, 3> kUp{0, 0, 1};
constexpr std::array<double, 3> kMinusX{-1, 0, 0};

// A 10 mm cube at the origin (step 1), a bar far off in y whose -x face lies in the plane x = 3
// (step 2), a d4 cylinder through the cube's middle (step 3) and an STL box (step 4).
struct Parts : Design {
  // The add calls must run in the order of the ids declared below, since EXPECT_EQ compares the id
  // that add returns with a constant. A step inserted here shifts the later ids, and also the name
  // Těleso5 that AtTheMidplane expects for its new body.
  Parts() {
    EXPECT_EQ(add(box_primitive("10", "10", "10")), cube);
    EXPECT_EQ(add(box_primitive("2", "2", "2", doc::OriginPlane::xy, {"3", "50", "0"})), bar);
    doc::Primitive cyl;
    // With diameter 4, height 12 and a start at z = -1 the cylinder runs to z = 11, 1 mm past the
    // cube at both ends, so a split by it goes right through. The part inside the cube is pi * 2 *
    // 2 * 10 = 40 pi, about 125.7 mm³.
    cyl.shape = doc::PrimCylinder{"4", "12"};
    cyl.plane = doc::OriginPlane::xy;
    cyl.offset = {"5", "5", "-1"};
    EXPECT_EQ(add(cyl), rod);
    store("stl/box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
    EXPECT_EQ(add(test::stl_import("stl/box.stl")), mesh);
  }
  const doc::StepId cube = 1, bar = 2, rod = 3, mesh = 4;
};

doc::SplitBody split_body(doc::BodyId body, doc::SplitTool tool) {
  return doc::SplitBody{body, std::move(tool)};
}

// Ascending order makes the comparison independent of which part the step lists first; expected
// volumes must therefore be written smallest first, as in {300, 700}.
std::vector<double> sorted_volumes(const doc::COut& out) {
  std::vector<double> v;
  for (const doc::CBody& b : out.bodies)
    v.push_back(volume_of(b));
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SplitBody, AtTheMidplane) {
  Parts d;
  const doc::StepId id =
      d.add(split_body({d.cube, 0}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "5"}, {"0", "0", "1"}}}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::COutPtr out = d.result(id);
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_TRUE(out->removed.empty());
  // The first part takes over the cube's key and name and has no source. The second is a new body
  // keyed by the split step, with index 1, and its source points back to the cube.
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.cube, 0}));
  EXPECT_EQ(out->bodies[0].name, "Těleso1");
  EXPECT_FALSE(out->bodies[0].source.has_value());
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{id, 1}));
  EXPECT_EQ(out->bodies[1].name, "Těleso5"); // four bodies before it
  EXPECT_EQ(out->bodies[1].source, (doc::BodyId{d.cube, 0}));
  for (const doc::CBody& part : out->bodies) {
    EXPECT_NEAR(volume_of(part), 500, 1e-6);
    // One cut face per part, numbered within the part.
    std::vector<std::uint32_t> cut;
    // The cut face is recognised by its role, not its position. std::get throws if a face carries
    // another kind of name, which also fails the test.
    for (const doc::NamedElem& f : part.elements->faces) {
      const auto& name = std::get<doc::FaceName>(f.name);
      if (name.role == "cut")
        cut.push_back(name.nth);
    }
    EXPECT_EQ(cut.size(), 1u) << part.name;
  }
  // One body became two: 4 - 1 + 2 = 5.
  EXPECT_EQ(d.body_count(), 5u);
}

TEST(SplitBody, ByFacesAndByABody) {
  struct Case {
    const char* what;
    doc::SplitTool tool;
    // Smallest first, to match sorted_volumes. The plane x = 3 leaves 3 * 10 * 10 = 300 and 700;
    // the cylinder leaves its core of 40 pi and the rest of the 1000.
    std::vector<double> volumes;
  };
  Parts d;
  const Case cases[] = {
      {"a planar face far off: its plane x = 3", face_towards(*d.body({d.bar, 0}), kMinusX), {300, 700}},
      {"the cylinder's face", test::curved_face(*d.body({d.rod, 0})), {40 * kPi, 1000 - 40 * kPi}},
      {"the cylinder body", doc::BodyId{d.rod, 0}, {40 * kPi, 1000 - 40 * kPi}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(split_body({d.cube, 0}, c.tool));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const std::vector<double> got = sorted_volumes(*d.result(id));
    ASSERT_EQ(got.size(), c.volumes.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.volumes[i], 1e-6);
    // Deleting the step brings the whole cube back, so the next case splits 1000 mm³ again.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

TEST(SplitBody, Refusals) {
  Parts d;
  struct Case {
    const char* what;
    doc::SplitBody step;
    std::string error;
  };
  const Case cases[] = {
      {"by itself", split_body({d.cube, 0}, doc::BodyId{d.cube, 0}), "těleso nejde rozdělit samo sebou"},
      {"a mesh", split_body({d.mesh, 0}, doc::BodyId{d.rod, 0}), "rozdělit jde jen přesné těleso"},
      {"by a mesh", split_body({d.cube, 0}, doc::BodyId{d.mesh, 0}),
       "nástroj rozdělení musí být přesné těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(c.step);
    EXPECT_EQ(d.said(id), "chyba: " + c.error);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
  // The plane z = 20 lies above the cube, whose top is at z = 10. Just a piece of the message is
  // looked for, unlike the exact texts above.
  const doc::StepId miss =
      d.add(split_body({d.cube, 0}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "20"}, {"0", "0", "1"}}}));
  EXPECT_NE(d.said(miss).find("rovina těleso neprotíná"), std::string::npos) << d.said(miss);
  EXPECT_EQ(d.body_count(), 4u);
}

doc::SplitFace split_face(std::vector<doc::TopoRef> faces, doc::SplitFaceTool tool) {
  return doc::SplitFace{std::move(faces), std::move(tool)};
}

TEST(SplitFace, TheCubesTopByEachTool) {
  Parts d;
  // A sketch on xy: a line across the cube at x = 5 (entities 1, 2, 3) and a circle off it (4, 5).
  sketch::SketchData drawing;
  // The line runs from y = -5 to y = 15, 5 mm past the cube's edges at y = 0 and y = 10, so it
  // crosses the whole top.
  const auto line = sketch::sketch_add_line_points(drawing, {5, -5}, {5, 15});
  // The circle covers x from 1 to 3, clear of the line at x = 5 and of the top's edges, so it cuts
  // a separate disc out of one half.
  const auto circle = sketch::sketch_add_circle(drawing, {2, 2}, 1);
  ASSERT_TRUE(line && circle);
  const doc::StepId sk = d.add(test::sketch_record(drawing));
  ASSERT_EQ(d.status(sk).kind, doc::StepStatus::Kind::Done) << d.said(sk);

  struct Case {
    const char* what;
    doc::SplitFaceTool tool;
    // The cube starts with 6 faces. One cut turns the top into two, giving 7; line and circle
    // together turn it into three, giving 8. An empty curve list in the sketch tool takes all the
    // curves, while a listed circle is passed over.
    int faces; // of the cube afterwards
  };
  const Case cases[] = {
      {"the plane x = 5", doc::PlaneRef{doc::PlaneExplicit{{"5", "0", "0"}, {"1", "0", "0"}}}, 7},
      // The bar lies far off the cube: only its plane can reach the top.
      {"a planar face far off: its plane", face_towards(*d.body({d.bar, 0}), kMinusX), 7},
      {"the cylinder's face: the face itself", test::curved_face(*d.body({d.rod, 0})), 7},
      {"the cylinder body", doc::BodyId{d.rod, 0}, 7},
      {"the sketch's line, its circle passed over",
       doc::SplitFaceSketch{doc::StepRef{sk}, {line->line, circle->circle}}, 7},
      {"all the sketch's curves", doc::SplitFaceSketch{doc::StepRef{sk}, {}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(split_face({face_towards(*d.body({d.cube, 0}), kUp)}, c.tool));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.cube, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_EQ(out->bodies[0].elements->faces.size(), static_cast<std::size_t>(c.faces));
    // The step divides the face and not the solid, so the volume stays whole.
    EXPECT_NEAR(volume_of(out->bodies[0]), 1000, 1e-6);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

TEST(SplitFace, Refusals) {
  Parts d;
  sketch::SketchData circles;
  // The circle is the sketch's sole curve: listed as the tool and passed over, it leaves no line
  // to split by.
  const auto circle = sketch::sketch_add_circle(circles, {5, 5}, 2);
  ASSERT_TRUE(circle);
  const doc::StepId sk = d.add(test::sketch_record(circles));
  const doc::TopoRef top = face_towards(*d.body({d.cube, 0}), kUp);
  struct Case {
    const char* what;
    doc::SplitFaceTool tool;
    std::string error;
  };
  const Case cases[] = {
      {"its own body", doc::BodyId{d.cube, 0}, "plochy nejde rozdělit vlastním tělesem"},
      {"a mesh", doc::BodyId{d.mesh, 0}, "nástroj musí být přesné těleso"},
      {"a sketch listing only a circle", doc::SplitFaceSketch{doc::StepRef{sk}, {circle->circle}},
       "náčrt nemá žádné čáry"},
      {"a step that is no sketch", doc::SplitFaceSketch{doc::StepRef{d.bar}, {}}, "náčrt není spočítaný"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::StepId id = d.add(split_face({top}, c.tool));
    EXPECT_EQ(d.said(id), "chyba: " + c.error);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

} // namespace
} // namespace kovra::eval
