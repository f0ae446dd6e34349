// The thicken, shell, scale and replace-face steps on cubes made through the document, against
// the volumes and boxes of the solids they must give.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::box_primitive;
using test::Design;
using test::expect_box_near;
using test::face_towards;
using test::kPi;
using test::volume_of;

constexpr std::array<double, 3> kUp{0, 0, 1};
constexpr std::array<double, 3> kDown{0, 0, -1};

// A design with a 10 mm cube at the origin (step 1), a second one 20 mm below (step 2) and an STL
// box (step 3).
struct Cubes : Design {
  // The ids a, b and mesh are set before this body runs, as member initializers, and each add is
  // checked against its id. The order of the steps therefore matters, and a step added by a test
  // starts at 4.
  Cubes() {
    EXPECT_EQ(add(box_primitive("10", "10", "10")), a);
    EXPECT_EQ(add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"0", "0", "-20"})), b);
    // The file has to be stored before the import step that reads it is added.
    store("stl/box.stl", test::binary_stl(test::box_mesh({0, 0, 0}, {10, 10, 10})));
    EXPECT_EQ(add(test::stl_import("stl/box.stl")), mesh);
  }
  // Looks at the body as the design has it now, so a face picked after another step belongs to the
  // changed body.
  [[nodiscard]] doc::TopoRef face(doc::StepId s, std::array<double, 3> normal) const {
    return face_towards(*body({s, 0}), normal);
  }
  // Evaluates the step, expects it done and returns its output.
  doc::COutPtr run(doc::StepKind kind) {
    // A fatal assertion cannot be used in a function that returns a value, so a failed step is
    // reported here and the test goes on with whatever output there is.
    const doc::StepId id = add(std::move(kind));
    EXPECT_EQ(status(id).kind, doc::StepStatus::Kind::Done) << said(id);
    last = id;
    return result(id);
  }
  // Evaluates the step, expects it to fail and takes it out again.
  std::string refused(doc::StepKind kind) {
    const doc::StepId id = add(std::move(kind));
    // The text has to be copied before the step is deleted. Deleting it leaves the design as it
    // was, so one set of cubes serves several refusals. The callers check the text itself.
    std::string text = said(id);
    EXPECT_TRUE(doc::doc_delete_step(*doc, id).has_value());
    return text;
  }
  const doc::StepId a = 1, b = 2, mesh = 3;
  doc::StepId last = 0;
};

doc::Thicken thicken(std::vector<doc::TopoRef> faces, const char* thickness, bool symmetric = false,
                     doc::Operation op = doc::Operation::new_body, std::vector<doc::BodyId> targets = {}) {
  doc::Thicken t;
  t.faces = std::move(faces);
  t.thickness = thickness;
  t.symmetric = symmetric;
  t.operation = op;
  t.targets = std::move(targets);
  return t;
}

TEST(Thicken, FacesOnTwoBodiesMakeOneTool) {
  Cubes d;
  // The tops lie at z = 10 and z = -10, so the slabs cover 10 to 12 and -10 to -8. They do not
  // touch, yet they come out as one body whose box runs from -10 to 12.
  const doc::COutPtr out = d.run(thicken({d.face(d.a, kUp), d.face(d.b, kUp)}, "2"));
  ASSERT_EQ(out->bodies.size(), 1u);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.last, 0}));
  EXPECT_EQ(out->bodies[0].name, "Těleso4");
  EXPECT_NEAR(volume_of(out->bodies[0]), 2 * 100 * 2, 1e-6);
  expect_box_near(box_of(out->bodies[0]), {0, 0, -10, 10, 10, 12}, 1e-6);
  // The cubes themselves are untouched.
  EXPECT_NEAR(volume_of(*d.body({d.a, 0})), 1000, 1e-6);
}

TEST(Thicken, SymmetricAndJoined) {
  Cubes d;
  const doc::COutPtr sym = d.run(thicken({d.face(d.a, kUp)}, "2", true));
  ASSERT_EQ(sym->bodies.size(), 1u);
  // Half the thickness on each side.
  EXPECT_NEAR(volume_of(sym->bodies[0]), 100 * 2, 1e-6);
  expect_box_near(box_of(sym->bodies[0]), {0, 0, 9, 10, 10, 11}, 1e-6);

  // The cube gains a slab of 100 × 3 and keeps its key. The symmetric slab made before overlaps
  // the new one as well, but it is not a target and does not take part.
  const doc::COutPtr joined =
      d.run(thicken({d.face(d.a, kUp)}, "3", false, doc::Operation::join, {doc::BodyId{d.a, 0}}));
  ASSERT_EQ(joined->bodies.size(), 1u);
  EXPECT_EQ(joined->bodies[0].key, (doc::BodyId{d.a, 0}));
  EXPECT_NEAR(volume_of(joined->bodies[0]), 1300, 1e-6);
}

TEST(Thicken, Refusals) {
  Cubes d;
  doc::TopoRef mesh_face = d.face(d.mesh, kUp);
  EXPECT_EQ(d.refused(thicken({}, "2")), "chyba: nejsou vybrané plochy");
  // One mesh face among the picked ones refuses the whole step, even though the other face is
  // usable.
  EXPECT_EQ(d.refused(thicken({d.face(d.a, kUp), mesh_face}, "2")),
            "chyba: zesílení je jen pro plochy přesného tělesa");
  // Both ways of finding the face are taken away: the name gets a role that does not exist and the
  // hint with its position is dropped.
  doc::TopoRef lost = d.face(d.a, kUp);
  std::get<doc::FaceName>(lost.name).role = "nikde";
  lost.hint.reset();
  EXPECT_EQ(d.refused(thicken({lost}, "2")), "chyba: vybrané plochy nebyly nalezeny");
  // Finding the prefix at position 0 means the text starts with it. The rest of the message is
  // left open.
  EXPECT_EQ(d.refused(thicken({d.face(d.a, kUp)}, "0")).rfind("chyba: ", 0), 0u);
}

doc::Shell shell(std::vector<doc::TopoRef> faces, std::vector<doc::BodyId> bodies, doc::ShellDirection dir,
                 const char* inside, const char* outside = "0", bool rounded = false) {
  doc::Shell s;
  s.faces = std::move(faces);
  s.bodies = std::move(bodies);
  s.direction = dir;
  s.inside = inside;
  s.outside = outside;
  s.rounded = rounded;
  return s;
}

TEST(Shell, ModesOfAClosedAndAnOpenCube) {
  using Dir = doc::ShellDirection;
  struct Case {
    const char* what;
    bool open_top;
    Dir dir;
    const char* inside;
    const char* outside;
    bool rounded;
    double volume;
  };
  // The cavity or the grown cube is raised to the third power: both 2 and 1 gives 12³ - 6³ = 1728
  // - 216. The thickness of the unused side is set to 5 to show that it has no effect. Rounded
  // outside, the wall is six slabs of 100, twelve quarter cylinders of length 10 and eight eighths
  // of a unit sphere, hence 600 + 120π/4 + 4π/3.
  const Case cases[] = {
      {"closed, inside 1", false, Dir::inside, "1", "5", false, 1000 - 512},
      {"closed, outside 1", false, Dir::outside, "5", "1", false, 1728 - 1000},
      {"closed, both 1 and 1", false, Dir::both, "1", "1", false, 1728 - 512},
      {"closed, both 2 and 1", false, Dir::both, "2", "1", false, 1728 - 216},
      {"closed, outside 1 rounded", false, Dir::outside, "0", "1", true, 600 + 120 * kPi / 4 + 4 * kPi / 3},
      {"top open, inside 1", true, Dir::inside, "1", "0", false, 1000 - 8 * 8 * 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs new cubes, because the shell changes the cube in place.
    Cubes d;
    std::vector<doc::TopoRef> faces;
    // With the top open the cube is named twice, by its face and as a body, and must still give a
    // single result.
    if (c.open_top)
      faces.push_back(d.face(d.a, kUp));
    const doc::COutPtr out =
        d.run(shell(faces, {doc::BodyId{d.a, 0}}, c.dir, c.inside, c.outside, c.rounded));
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_NEAR(volume_of(out->bodies[0]), c.volume, 1e-6 * c.volume);
  }
}

TEST(Shell, EachBodyOnceWithAllItsPickedFacesOpen) {
  Cubes d;
  // a's top, b's top, a's bottom; a listed again among the bodies.
  const doc::COutPtr out = d.run(shell({d.face(d.a, kUp), d.face(d.b, kUp), d.face(d.a, kDown)},
                                       {doc::BodyId{d.a, 0}}, doc::ShellDirection::inside, "1"));
  // Bodies come out in the order in which they are first picked, each once. Open at top and
  // bottom, a loses a channel of 8 × 8 × 10, while b keeps a floor of 1 mm and loses 8 × 8 × 9.
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.a, 0}));
  EXPECT_NEAR(volume_of(out->bodies[0]), 1000 - 8 * 8 * 10, 1e-6);
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{d.b, 0}));
  EXPECT_NEAR(volume_of(out->bodies[1]), 1000 - 8 * 8 * 9, 1e-6);
  // The wall faces are the shell's own, named with its role.
  int own = 0;
  for (const doc::NamedElem& f : out->bodies[0].elements->faces)
    own += std::get<doc::FaceName>(f.name).role == "shell";
  EXPECT_GT(own, 0);
}

TEST(Shell, Refusals) {
  Cubes d;
  // Faces and bodies may each be empty, but not both: then there is nothing to hollow.
  EXPECT_EQ(d.refused(shell({}, {}, doc::ShellDirection::inside, "1")),
            "chyba: vyberte plochy k odebrání nebo těleso");
  EXPECT_EQ(d.refused(shell({}, {doc::BodyId{d.mesh, 0}}, doc::ShellDirection::inside, "1")),
            "chyba: skořepina jde jen u přesného tělesa");
  // With "inside" the outside thickness is still evaluated.
  EXPECT_EQ(d.refused(shell({}, {doc::BodyId{d.a, 0}}, doc::ShellDirection::inside, "1", "1 +"))
                .rfind("chyba: ", 0),
            0u);
  // After the refused steps are taken out, the cube still has its full volume.
  EXPECT_NEAR(volume_of(*d.body({d.a, 0})), 1000, 1e-6);
}

doc::Scale scale(std::vector<doc::BodyId> bodies, doc::ExprVec3 at, const char* factor,
                 std::optional<doc::ExprVec3> factors = std::nullopt) {
  doc::Scale s;
  s.bodies = std::move(bodies);
  s.point = std::move(at);
  s.factor = factor;
  // Giving factors for the axes switches the step to per-axis scaling, and the single factor is
  // still filled in beside them.
  s.uniform = !factors;
  if (factors)
    s.factors = *factors;
  return s;
}

TEST(Scale, PerAxisAboutAPointAndUniform) {
  Design d;
  const doc::StepId box = d.add(box_primitive("20", "10", "10"));
  // A copy, taken before the scale step replaces the body, so that the names can be compared
  // afterwards.
  const doc::ElementMap before = *d.body({box, 0})->elements;
  // Along x a point moves to 10 + 2 × (x - 10). The volume doubles from 2000 to 4000, as y and z
  // keep their size.
  const doc::StepId id = d.add(scale({{box, 0}}, {"10", "0", "0"}, "1", doc::ExprVec3{"2", "1", "1"}));
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
  const doc::CBody& scaled = *d.body({box, 0});
  EXPECT_EQ(scaled.name, "Těleso1");
  // x 20 → 30 and x 0 → -10 about x = 10.
  expect_box_near(box_of(scaled), {-10, 0, 0, 30, 10, 10}, 1e-6);
  EXPECT_NEAR(volume_of(scaled), 4000, 1e-6);
  // The faces keep their names, so later references still find them.
  ASSERT_EQ(scaled.elements->faces.size(), before.faces.size());
  for (const doc::NamedElem& f : before.faces)
    EXPECT_TRUE(std::any_of(scaled.elements->faces.begin(), scaled.elements->faces.end(),
                            [&](const doc::NamedElem& g) { return g.name == f.name; }));

  // Works on the body already stretched by the first scale: 4000 × 0.5³ = 500.
  const doc::StepId twice = d.add(scale({{box, 0}}, {"0", "0", "0"}, "0.5"));
  ASSERT_EQ(d.status(twice).kind, doc::StepStatus::Kind::Done) << d.said(twice);
  EXPECT_NEAR(volume_of(*d.body({box, 0})), 500, 1e-6);
}

TEST(Scale, MeshBodies) {
  Cubes d;
  // One step takes a mesh and an exact solid together. The outputs follow the order of the
  // selection, the mesh stays a mesh, and both grow from 1000 to 3000 with z tripled.
  const doc::COutPtr out =
      d.run(scale({{d.mesh, 0}, {d.a, 0}}, {"0", "0", "0"}, "1", doc::ExprVec3{"1", "1", "3"}));
  ASSERT_EQ(out->bodies.size(), 2u);
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{d.mesh, 0}));
  ASSERT_NE(test::mesh_of(out->bodies[0]), nullptr);
  expect_box_near(box_of(out->bodies[0]), {0, 0, 0, 10, 10, 30}, 1e-6);
  EXPECT_NEAR(volume_of(out->bodies[0]), 3000, 1e-6);
  EXPECT_NEAR(volume_of(out->bodies[1]), 3000, 1e-6);
}

TEST(Scale, Refusals) {
  Cubes d;
  const doc::BodyId a{d.a, 0};
  EXPECT_EQ(d.refused(scale({}, {"0", "0", "0"}, "2")), "chyba: nejsou vybraná tělesa");
  EXPECT_EQ(d.refused(scale({a}, {"0", "0", "0"}, "0")), "chyba: faktor měřítka musí být kladný");
  // Every axis has to be positive on its own. The valid single factor 2 does not make up for the
  // -1 along y.
  EXPECT_EQ(d.refused(scale({a}, {"0", "0", "0"}, "2", doc::ExprVec3{"1", "-1", "1"})),
            "chyba: faktor měřítka musí být kladný");
  EXPECT_EQ(d.refused(scale({a}, {"0", "0", "0"}, "1 +")).rfind("chyba: ", 0), 0u);
  EXPECT_NEAR(volume_of(*d.body(a)), 1000, 1e-6);
}

doc::ReplaceFace replace(std::vector<doc::TopoRef> faces, doc::ReplaceTarget target) {
  doc::ReplaceFace r;
  r.faces = std::move(faces);
  r.target = std::move(target);
  return r;
}

TEST(ReplaceFace, ByAPlaneAndByFacesOfAnotherBody) {
  Design d;
  const doc::StepId cube = d.add(box_primitive("10", "10", "10"));
  // Its bottom face lies at z = 12.
  const doc::StepId above = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"0", "0", "12"}));
  // A block over the cube whose front bottom edge is rounded by r 10: the round spans the whole
  // top of the cube, from z = 20 at y = 0 down to z = 10 at y = 10.
  const doc::StepId block = d.add(box_primitive("12", "20", "20", doc::OriginPlane::xy, {"-1", "0", "10"}));
  doc::Fillet round;
  // The block runs from x = -1 to 11, so the middle of its front bottom edge is at x = 5, y = 0, z
  // = 10. The round reaches 1 mm past the cube on both sides and so covers its whole top.
  round.sets = {{{test::edge_at(*d.body({block, 0}), {5, 0, 10})}, "10"}};
  const doc::StepId rounded = d.add(round);
  ASSERT_EQ(d.status(rounded).kind, doc::StepStatus::Kind::Done) << d.said(rounded);
  // Under the round: 10 × ∫ (20 − √(100 − (y − 10)²)) dy over y in [0, 10].
  const double under_round = 10 * (200 - 25 * kPi);
  struct Case {
    const char* what;
    doc::ReplaceTarget target;
    double volume;
  };
  // The bottom of the cube stays at z = 0, so the volume is 100 times the new height: 1500 for z =
  // 15 and 1200 for the face at z = 12. Under the round it is 10 × (200 - 25π), about 1214.6.
  const Case cases[] = {
      {"the plane z = 15", doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "15"}, {"0", "0", "1"}}}, 1500},
      {"a planar face of another body: its plane", face_towards(*d.body({above, 0}), kDown), 1200},
      {"a curved face of another body: the face itself", test::curved_face(*d.body({block, 0})), under_round},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The top is looked up anew in each pass, from the cube as it stands after the step of the
    // previous case was removed.
    const doc::StepId id = d.add(replace({face_towards(*d.body({cube, 0}), kUp)}, c.target));
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, (doc::BodyId{cube, 0}));
    EXPECT_EQ(out->bodies[0].name, "Těleso1");
    EXPECT_NEAR(volume_of(out->bodies[0]), c.volume, 1e-6 * c.volume);
    // Takes the replacement out again, so the next case starts with the top back at z = 10.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }

  // The target is the bottom of the very cube whose top is to be replaced, which the step has to
  // refuse.
  const doc::StepId same =
      d.add(replace({face_towards(*d.body({cube, 0}), kUp)}, face_towards(*d.body({cube, 0}), kDown)));
  EXPECT_EQ(d.said(same), "chyba: cílová plocha musí být na jiném tělese nebo použijte rovinu");
}

} // namespace
} // namespace kovra::eval
