// The combine-STL-with-solids step through a real design: exact and mesh targets and tools
// combined as meshes against box volumes, the empty result, keeping the tools, the refusals
// (the target among its own tools before any boolean) and cancellation between tools.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::volume_of;

// Combines bodies of either kind and checks that a mesh comes out under the target's key and name.
// Most cases run inside a Design: bodies are added as steps, combine_stl describes the operation
// on their ids, and the test reads back the step's result, its message and the bodies left.
// MixedBoxes supplies three overlapping boxes whose combined volumes can be worked out by hand.
// The cancellation test skips the design and calls evaluate_step on hand-made mesh records,
// because it has to set the cancel flag before the step runs.
doc::CombineStlSolid combine_stl(doc::BodyId target, std::vector<doc::BodyId> tools, doc::CombineOperation op,
                                 bool keep_tools = false) {
  doc::CombineStlSolid c;
  c.target = target;
  c.tools = std::move(tools);
  c.operation = op;
  c.keep_tools = keep_tools;
  return c;
}

// A = exact [0,10]^3 (a primitive: "Těleso1"), B = mesh A moved 5 along x, C = exact A moved 5 along z.
struct MixedBoxes : Design {
  // The members are initialised in the order a, b, c, after the Design base they add to. The
  // default names and the step ids follow from that order, so keep it when adding a box.
  doc::StepId a = add(box_primitive("10", "10", "10"));
  // The STL bytes have to be in the design's files before the import step that names them is
  // added, hence the lambda.
  doc::StepId b = [this] {
    store("stl/b.stl", test::binary_stl(box_mesh({5, 0, 0}, {10, 10, 10})));
    return add(test::stl_import("stl/b.stl"), "Síť");
  }();
  doc::StepId c = add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"0", "0", "5"}));
};

TEST(CombineStlSolid, ExactAndMeshBodiesCombineAsMeshes) {
  struct Case {
    bool mesh_target;
    doc::CombineOperation op;
    bool two_tools;
    double volume;
  };
  // A and B share 5 × 10 × 10 = 500, so their join is 1500 and either one cut by the other leaves
  // 500. Cutting A by both B and C leaves x and z below 5, which is 5 × 10 × 5 = 250.
  const Case cases[] = {
      {false, doc::CombineOperation::join, false, 1500},
      {false, doc::CombineOperation::cut, false, 500},
      {true, doc::CombineOperation::intersect, false, 500},
      {true, doc::CombineOperation::cut, false, 500},
      // |A ∪ B ∪ C| = 3000 − 500 − 500 − 250 + 250
      {false, doc::CombineOperation::join, true, 2000},
      {false, doc::CombineOperation::cut, true, 250},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mesh target " << k.mesh_target << ", operation " << int(k.op)
                                    << (k.two_tools ? ", two tools" : ""));
    MixedBoxes d;
    const doc::BodyId target{k.mesh_target ? d.b : d.a, 0};
    std::vector<doc::BodyId> tools{{k.mesh_target ? d.a : d.b, 0}};
    if (k.two_tools)
      tools.push_back({d.c, 0});
    const doc::StepId id = d.add(combine_stl(target, tools, k.op));
    // Failures read "chyba: …" and warnings "varování: …", so this text rules out both.
    ASSERT_EQ(d.said(id), "stav 0");
    const doc::COutPtr out = d.result(id);
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_EQ(out->bodies[0].key, target);
    EXPECT_EQ(out->bodies[0].name, k.mesh_target ? "Síť" : "Těleso1");
    // The result is a mesh, whatever the target was.
    ASSERT_NE(test::mesh_of(out->bodies[0]), nullptr);
    // Without keep_tools the tools are consumed, listed in the order they were given.
    EXPECT_EQ(out->removed, tools);
    EXPECT_NEAR(volume_of(out->bodies[0]), k.volume, 1e-6);
    // The design starts with three bodies, and each tool used takes one away.
    EXPECT_EQ(d.body_count(), k.two_tools ? 1u : 2u);
  }
}

TEST(CombineStlSolid, EmptyResultRemovesTheTargetAndKeptToolsStay) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  // This box spans x from 50 to 60, clear of the first one, so their intersection is empty.
  d.store("stl/far.stl", test::binary_stl(box_mesh({50, 0, 0}, {10, 10, 10})));
  const doc::StepId far = d.add(test::stl_import("stl/far.stl"));
  const doc::StepId id = d.add(combine_stl({a, 0}, {{far, 0}}, doc::CombineOperation::intersect, true));
  EXPECT_EQ(d.said(id), "varování: výsledek je prázdný");
  EXPECT_TRUE(d.result(id)->bodies.empty());
  // An empty result is a warning, not an error: the target is listed as removed, while the kept
  // tool is not.
  EXPECT_EQ(d.result(id)->removed, (std::vector<doc::BodyId>{{a, 0}}));
  EXPECT_EQ(d.body(doc::BodyId{a, 0}), nullptr);
  EXPECT_NE(d.body(doc::BodyId{far, 0}), nullptr);
}

TEST(CombineStlSolid, Refusals) {
  MixedBoxes d;
  struct Case {
    doc::CombineStlSolid c;
    std::string error;
  };
  const Case cases[] = {
      {combine_stl({d.a, 0}, {}, doc::CombineOperation::join), "nejsou vybrané nástroje"},
      // The target comes after a tool that would already have been combined.
      {combine_stl({d.a, 0}, {{d.b, 0}, {d.a, 0}}, doc::CombineOperation::cut),
       "cíl nemůže být zároveň nástrojem"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.c);
    EXPECT_EQ(d.said(id), "chyba: " + k.error);
    EXPECT_EQ(d.body_count(), 3u);
    EXPECT_NE(test::exact_of(*d.body({d.a, 0})), nullptr); // untouched
    // The refused step is deleted so that the next case starts again from the same three bodies.
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

TEST(CombineStlSolid, StopsWhenCancelled) {
  auto record = [](doc::BodyId key, mesh::MeshBody m) {
    return doc::CBody{key, "Síť", std::make_shared<const GeomHolder>(BodyGeom(std::move(m))),
                      std::make_shared<const doc::ElementMap>(), std::nullopt};
  };
  test::StepUnderTest s(combine_stl({1, 0}, {{2, 0}}, doc::CombineOperation::join));
  s.add_input(record({1, 0}, box_mesh({0, 0, 0}, {1, 1, 1})));
  s.add_input(record({2, 0}, box_mesh({0.5, 0, 0}, {1, 1, 1})));
  s.progress = std::make_shared<doc::RecomputeProgress>();
  // The flag is raised before evaluation starts. The two boxes overlap and would join, so
  // cancellation is what ends the step.
  s.progress->cancel = 1;
  const auto r = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), doc::kCancelledText);
}

} // namespace
} // namespace kovra::eval
