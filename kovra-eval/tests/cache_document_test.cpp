// Cached step outputs through a real document: saved into the file, decoded when the file is
// opened, and reused by the recompute that follows, so no step is evaluated again.

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/topology.hpp"
#include "kovra-occt/src/shape.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::eval {
namespace {

// The box of a primitive step with every face and edge named (the shared naming gives the
// engine's primitives their names; until then this routine stands in for the box).
StepOutcome named_box(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind&) {
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(test::box_body({ctx.step.id, 0}, 10, 20, 30));
  return out;
}

const StepRoutines& routines() {
  static const StepRoutines table = [] {
    StepRoutines t = builtin_step_routines();
    t[steps::kind_slot<doc::Primitive>()] = &named_box;
    return t;
  }();
  return table;
}

std::unique_ptr<doc::StepEvaluator> evaluator() {
  return make_step_evaluator(0.05, EvaluatorParts{&routines(), nullptr});
}

struct Design {
  std::unique_ptr<doc::Document> doc = doc::doc_new(evaluator());
  doc::StepId sketch = 0, plane = 0, box = 0, stl = 0;
};

Design make_design() {
  Design d;
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {0, 0}, {40, 30}));
  EXPECT_TRUE(sketch::sketch_add_circle(data, {10, 10}, 4));
  d.sketch = doc::doc_insert_new_step(*d.doc, "Náčrt",
                                      doc::Sketch{doc::PlaneRef{doc::OriginPlane::xy},
                                                  {},
                                                  doc::SketchJson(sketch::sketch_data_to_json(data))});
  d.plane = doc::doc_insert_new_step(*d.doc, "Rovina",
                                     doc::ConstructPlane{doc::PlaneOffset{doc::OriginPlane::xz, "3"}});
  d.box = doc::doc_insert_new_step(*d.doc, "Kvádr",
                                   doc::Primitive{doc::PrimShape{doc::PrimBox{"10", "20", "30"}},
                                                  doc::PlaneRef{doc::OriginPlane::xy},
                                                  {"0", "0", "0"},
                                                  doc::Operation::new_body,
                                                  {},
                                                  false});
  const std::string stl = mesh::stl_binary_bytes(mesh::mesh_body_stl_triangles(test::cube_mesh(10)));
  auto key = doc::doc_store_stl_file(*d.doc, doc::FileBytes(stl.begin(), stl.end()));
  EXPECT_TRUE(key);
  d.stl = doc::doc_insert_new_step(*d.doc, "Síť", doc::ImportStl{*key, doc::Unit::mm, {}});
  for (doc::StepId id : {d.sketch, d.plane, d.box, d.stl})
    EXPECT_TRUE(doc::doc_step_result(*d.doc, id)) << id << ": " << doc::doc_step_status(*d.doc, id).text;
  return d;
}

const doc::CBody& only_body(const doc::Document& doc, doc::StepId step) {
  const doc::COutPtr out = doc::doc_step_result(doc, step);
  EXPECT_TRUE(out && out->bodies.size() == 1);
  return out->bodies.at(0);
}

TEST(CacheDocument, ReopenedDesignReusesEveryStepWithEqualResults) {
  Design d = make_design();
  auto bytes = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();

  auto opened = doc::open_document(*bytes, evaluator());
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_TRUE(o.evaluated_steps.empty());
  EXPECT_EQ(o.reused_steps, (std::vector<doc::StepId>{d.sketch, d.plane, d.box, d.stl}));

  const CSketch* sk = step_output_sketch(*doc::doc_step_result(o, d.sketch));
  ASSERT_TRUE(sk);
  EXPECT_EQ(*sk, *step_output_sketch(*doc::doc_step_result(*d.doc, d.sketch)));
  EXPECT_EQ(sk->profiles.size(), 2u);

  const ConstructElem* plane = step_output_construct(*doc::doc_step_result(o, d.plane));
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->kind, ConstructKind::plane);
  EXPECT_EQ(plane->geom, step_output_construct(*doc::doc_step_result(*d.doc, d.plane))->geom);

  const doc::CBody& box = only_body(o, d.box);
  EXPECT_NEAR(test::body_volume(box), 6000.0, 1e-6);
  EXPECT_EQ(test::body_face_count(box), 6);
  EXPECT_EQ(*box.elements, *only_body(*d.doc, d.box).elements);
  EXPECT_TRUE(doc::doc_body_entry(o, box.key));

  const doc::CBody& cube = only_body(o, d.stl);
  EXPECT_NEAR(test::body_volume(cube), 1000.0, 1e-9);
  const auto& m = std::get<mesh::MeshBody>(*body_geom_ref(cube));
  const auto groups = mesh::mesh_data_face_groups(mesh::mesh_body_data(m));
  EXPECT_EQ(groups.faces.size(), 6u);
  EXPECT_TRUE(mesh::mesh_face_group(m, 0));

  // Saving the reopened design writes the same entries again.
  auto again = doc::save_document(o, 2);
  ASSERT_TRUE(again) << again.error();
  auto reopened = doc::open_document(*again, evaluator());
  ASSERT_TRUE(reopened);
  doc::doc_wait_recompute(**reopened);
  EXPECT_TRUE((*reopened)->evaluated_steps.empty());
}

// An entry the evaluator cannot use (here: a box whose names no longer fit its solid) is skipped
// and its step evaluated afresh; the other steps are still reused.
TEST(CacheDocument, AnUnusableEntryOnlyRecomputesItsStep) {
  Design d = make_design();
  for (auto& [fp, entry] : d.doc->step_cache) {
    auto* out = std::get_if<doc::COutPtr>(&entry.outcome);
    if (!out || !*out || (*out)->bodies.empty() || body_is_mesh((*out)->bodies[0]))
      continue;
    auto changed = std::make_shared<doc::COut>(**out);
    changed->bodies[0].elements =
        std::make_shared<const doc::ElementMap>(test::counted_element_map(d.box, 5, 12));
    *out = changed;
  }
  auto bytes = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  auto opened = doc::open_document(*bytes, evaluator());
  ASSERT_TRUE(opened) << opened.error();
  doc::doc_wait_recompute(**opened);
  EXPECT_EQ((*opened)->evaluated_steps, (std::vector<doc::StepId>{d.box}));
  EXPECT_NEAR(test::body_volume(only_body(**opened, d.box)), 6000.0, 1e-6);
}

// Opened as the program opens it (recomputing in the background), a design is shown from its cache
// before the solids read from the file are analysed; the checks that follow drop a solid the
// analysis refuses (here the box's entry holds one face of a box made a solid) and evaluate its
// step again. Opened without a background worker, the recompute checks each solid as it reuses it.
TEST(CacheDocument, ASolidTheChecksRefuseIsEvaluatedAgainOnceTheDesignIsShown) {
  Design d = make_design();
  const auto valid = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(valid) << valid.error();
  for (auto& [fp, entry] : d.doc->step_cache) {
    auto* out = std::get_if<doc::COutPtr>(&entry.outcome);
    if (!out || !*out || (*out)->bodies.empty() || (*out)->bodies[0].key.step != d.box)
      continue;
    auto broken = std::make_shared<doc::COut>(**out);
    broken->bodies[0] = new_exact_body_deferred(
        0.05, occt::fixtures::invalid_solid(), {d.box, 0}, "Těleso 1",
        std::make_shared<const doc::ElementMap>(test::counted_element_map(d.box, 1, 4)), nullptr);
    *out = broken;
  }
  const auto invalid = doc::save_document(*d.doc, 1);
  ASSERT_TRUE(invalid) << invalid.error();

  struct Case {
    const doc::FileBytes* file;
    bool background;
    std::vector<doc::StepId> evaluated;
  };
  const Case cases[] = {
      {&*valid, true, {}},
      {&*invalid, true, {d.box}},
      {&*valid, false, {}},
      {&*invalid, false, {d.box}},
  };
  const auto hook = std::make_shared<const doc::RecomputeHook>([] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "invalid " << (c.file == &*invalid) << ", background "
                                    << c.background);
    auto opened = doc::open_document(*c.file, evaluator(), c.background ? std::optional(hook) : std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    doc::Document& o = **opened;
    if (c.background) {
      while (o.step_status.empty() && o.job->job)
        (void)doc::recompute_poll(o, *o.job, doc::kWaitForever);
      // Shown: every step from the cache, the checks still to come.
      EXPECT_TRUE(o.evaluated_steps.empty());
      EXPECT_EQ(o.reused_steps, (std::vector<doc::StepId>{d.sketch, d.plane, d.box, d.stl}));
      EXPECT_TRUE(o.job->job);
    }
    doc::doc_wait_recompute(o);
    EXPECT_EQ(o.evaluated_steps, c.evaluated);
    EXPECT_EQ(o.reused_steps.size() + o.evaluated_steps.size(), 4u);
    const doc::CBody& box = only_body(o, d.box);
    EXPECT_NEAR(test::body_volume(box), 6000.0, 1e-6);
    EXPECT_TRUE(occt::shape_is_valid(std::get<ExactSolid>(*body_geom_ref(box)).shape_unchecked()));
    for (const auto& [step, fp] : o.step_fingerprints)
      EXPECT_FALSE(o.step_cache.at(fp).unchecked) << step;
    // A save writes the valid file's bytes again, a box evaluated afresh included.
    const auto again = doc::save_document(o, 1);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *valid);
  }
}

} // namespace
} // namespace kovra::eval
