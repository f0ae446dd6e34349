// The STL cut step through a real design: removing what lies inside a tool (mesh or exact),
// against box volumes, the warnings when nothing or everything is removed, splitting into named
// parts, keeping the tool, and the refusals.

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::volume_of;

// By default the tool is used up by the cut; keep_tool leaves it in the design.
doc::StlCut stl_cut(doc::BodyId body, doc::BodyId tool, doc::StlCutMode mode, bool keep_tool = false) {
  doc::StlCut c;
  c.body = body;
  c.tool = tool;
  c.mode = mode;
  c.keep_tool = keep_tool;
  return c;
}

// A mesh imported into the design under `name`.
doc::StepId import_mesh(Design& d, const std::string& key, const mesh::MeshBody& m, std::string name) {
  // The file has to be stored before the import step that reads it by key. Binary STL holds 32-bit
  // floats, which carry the whole-millimetre corners used here exactly, so volumes can be compared
  // to 1e-6.
  d.store(key, test::binary_stl(m));
  return d.add(test::stl_import(key), std::move(name));
}

TEST(StlCut, RemoveInsideAgainstBoxVolumes) {
  struct Case {
    const char* what;
    std::array<double, 3> at;
    double size;
    bool exact_tool;
    // The cube is 20 * 20 * 20 = 8000. A tool from 10 to 20 takes 10 * 10 * 10 = 1000; one from 15
    // to 25 reaches 5 mm in and takes 5 * 5 * 5 = 125; one from -5 to 25 covers the cube entirely.
    double volume; // of the cut body; 0: the body is removed
    std::string said;
  };
  const Case cases[] = {
      {"overlapping corner", {10, 10, 10}, 10, false, 8000 - 1000, "stav 0"},
      {"exact tool sticking out", {15, 15, 15}, 10, true, 8000 - 125, "stav 0"},
      {"far away",
       {40, 0, 0},
       10,
       false,
       8000,
       "varování: tvar nic neodebral (nedotýká se tělesa nebo je uvnitř jen prázdno)"},
      {"larger than the body", {-5, -5, -5}, 30, true, 0, "varování: tvar odebral celé těleso"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Design d;
    const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
    const doc::StepId tool =
        k.exact_tool ? d.add(box_primitive(
                           std::to_string(k.size), std::to_string(k.size), std::to_string(k.size),
                           doc::OriginPlane::xy,
                           {std::to_string(k.at[0]), std::to_string(k.at[1]), std::to_string(k.at[2])}))
                     : import_mesh(d, "stl/tool.stl", box_mesh(k.at, {k.size, k.size, k.size}), "Nástroj");
    const doc::StepId id = d.add(stl_cut({cube, 0}, {tool, 0}, doc::StlCutMode::remove_inside));
    EXPECT_EQ(d.said(id), k.said);
    const doc::COutPtr out = d.result(id);
    ASSERT_NE(out, nullptr);
    // The tool leaves the design and is handed over as the extra result.
    const ExtraBodies* extra = step_output_extra_kind_b(*out);
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(extra->bodies.size(), 1u);
    EXPECT_EQ(extra->bodies[0].key, (doc::BodyId{tool, 0}));
    EXPECT_EQ(d.body({tool, 0}), nullptr);
    // Zero is a marker copied from the table, not a measured volume, so comparing with == is
    // exact. The checks after this branch need a remaining body, which is why it goes on to the
    // next case.
    if (k.volume == 0) {
      EXPECT_TRUE(out->bodies.empty());
      // The cut body is listed before the tool, and the comparison depends on that order.
      EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{cube, 0}, {tool, 0}}));
      EXPECT_EQ(d.body_count(), 0u);
      continue;
    }
    EXPECT_EQ(out->removed, (std::vector<doc::BodyId>{{tool, 0}}));
    const doc::CBody* body = d.body({cube, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Kostka");
    // The result stays a mesh even when the tool was exact.
    ASSERT_NE(test::mesh_of(*body), nullptr);
    EXPECT_NEAR(volume_of(*body), k.volume, 1e-6);
  }
}

TEST(StlCut, ToolInsideAClosedCavityRemovesNothing) {
  Design d;
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  const doc::StepId core = import_mesh(d, "stl/core.stl", box_mesh({5, 5, 5}, {10, 10, 10}), "Jádro");
  // Takes 1000 out of the middle of 8000 and leaves a closed hollow from 5 to 15 along each axis.
  // The result keeps the cube's key, which is how the second cut finds it.
  const doc::StepId hollow = d.add(stl_cut({cube, 0}, {core, 0}, doc::StlCutMode::remove_inside));
  ASSERT_EQ(d.said(hollow), "stav 0");
  EXPECT_NEAR(volume_of(*d.body({cube, 0})), 7000, 1e-6);
  const doc::StepId small = import_mesh(d, "stl/small.stl", box_mesh({7, 7, 7}, {6, 6, 6}), "Malá");
  // The small box runs from 7 to 13, inside the hollow and 2 mm clear of its walls, so it meets no
  // material although it lies within the cube's outer bounds.
  const doc::StepId id = d.add(stl_cut({cube, 0}, {small, 0}, doc::StlCutMode::remove_inside, true));
  EXPECT_EQ(d.said(id), "varování: tvar nic neodebral (nedotýká se tělesa nebo je uvnitř jen prázdno)");
  EXPECT_NEAR(volume_of(*d.body({cube, 0})), 7000, 1e-6);
  // Kept: still a body of the design, and no extra result.
  EXPECT_NE(d.body({small, 0}), nullptr);
  EXPECT_TRUE(d.result(id)->removed.empty());
  EXPECT_EQ(d.result(id)->extra, nullptr);
}

TEST(StlCut, SplitNamesItsParts) {
  Design d;
  const doc::StepId bar = import_mesh(d, "stl/bar.stl", box_mesh({0, 0, 0}, {30, 10, 10}), "Tyč");
  // The slab fills x from 14 to 16 and overhangs the bar by 5 mm on each side in y and z, so it
  // parts the bar fully.
  const doc::StepId slab = d.add(box_primitive("2", "20", "20", doc::OriginPlane::xy, {"14", "-5", "-5"}));
  const doc::StepId id = d.add(stl_cut({bar, 0}, {slab, 0}, doc::StlCutMode::split));
  ASSERT_EQ(d.said(id), "stav 0");
  const doc::COutPtr out = d.result(id);
  ASSERT_EQ(out->bodies.size(), 3u);
  // The body keeps its key and name in the first outside part; the cut-out part comes first
  // among the new bodies, the further outside parts after it.
  EXPECT_EQ(out->bodies[0].key, (doc::BodyId{bar, 0}));
  EXPECT_EQ(out->bodies[0].name, "Tyč");
  EXPECT_EQ(out->bodies[1].key, (doc::BodyId{id, 0}));
  EXPECT_EQ(out->bodies[1].name, "Tyč (řez)");
  EXPECT_EQ(out->bodies[2].key, (doc::BodyId{id, 1}));
  EXPECT_EQ(out->bodies[2].name, "Tyč (2)");
  // The cross-section is 100 mm², so the 14 mm before the slab, the 2 mm inside it and the 14 mm
  // after it give 1400, 200 and 1400.
  EXPECT_NEAR(volume_of(out->bodies[0]), 1400, 1e-6);
  EXPECT_NEAR(volume_of(out->bodies[1]), 200, 1e-6);
  EXPECT_NEAR(volume_of(out->bodies[2]), 1400, 1e-6);
  EXPECT_EQ(d.body_count(), 3u); // the slab is gone
}

TEST(StlCut, SplitWithSeveralInsidePartsAndTheEmptySides) {
  struct Case {
    const char* what;
    mesh::MeshBody tool;
    // In the order the step returns them. A single inside part is called (řez), several are
    // numbered (řez 1), (řez 2); further outside parts count from (2), because the first one keeps
    // the plain name. With nothing left outside, no part carries the plain name.
    std::vector<std::string> names;
    std::string said;
  };
  // Two separate slabs in one tool body.
  const mesh::MeshBody a = box_mesh({5, -5, -5}, {2, 20, 20});
  const mesh::MeshBody b = box_mesh({20, -5, -5}, {2, 20, 20});
  // The slabs do not touch, so they can sit in one body as they are. They cut the bar into lengths
  // of 5, 2, 13, 2 and 8 mm, which makes five parts.
  const mesh::MeshBody two = mesh::mesh_body_from_solid(mesh::MeshSolid::concat(a.solid, b.solid));
  const Case cases[] = {
      {"two slabs", two, {"Tyč", "Tyč (řez 1)", "Tyč (řez 2)", "Tyč (2)", "Tyč (3)"}, "stav 0"},
      {"outside", box_mesh({50, 0, 0}, {5, 5, 5}), {"Tyč"}, "varování: uvnitř tvaru nic není"},
      {"covering", box_mesh({-1, -1, -1}, {40, 20, 20}), {"Tyč (řez)"}, "varování: mimo tvar nic nezbylo"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Design d;
    const doc::StepId bar = import_mesh(d, "stl/bar.stl", box_mesh({0, 0, 0}, {30, 10, 10}), "Tyč");
    const doc::StepId tool = import_mesh(d, "stl/tool.stl", k.tool, "Nástroj");
    const doc::StepId id = d.add(stl_cut({bar, 0}, {tool, 0}, doc::StlCutMode::split));
    EXPECT_EQ(d.said(id), k.said);
    const doc::COutPtr out = d.result(id);
    ASSERT_NE(out, nullptr);
    std::vector<std::string> names;
    double total = 0;
    for (const doc::CBody& body : out->bodies) {
      names.push_back(body.name);
      total += volume_of(body);
    }
    EXPECT_EQ(names, k.names);
    EXPECT_NEAR(total, 3000, 1e-6); // the parts together are the bar
  }
}

TEST(StlCut, Refusals) {
  Design d;
  const doc::StepId cube = import_mesh(d, "stl/cube.stl", box_mesh({0, 0, 0}, {20, 20, 20}), "Kostka");
  const doc::StepId exact = d.add(box_primitive("5", "5", "5"));
  struct Case {
    doc::StlCut cut;
    std::string error;
  };
  // The first case has an exact body as the target and a mesh as the tool.
  // RemoveInsideAgainstBoxVolumes cuts with exact tools, so it is the target's kind that is
  // refused.
  const Case cases[] = {
      {stl_cut({exact, 0}, {cube, 0}, doc::StlCutMode::remove_inside), "řez tvarem je pro STL těleso"},
      {stl_cut({cube, 0}, {cube, 0}, doc::StlCutMode::split), "cíl nemůže být zároveň nástrojem"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.add(k.cut);
    EXPECT_EQ(d.said(id), "chyba: " + k.error);
    // A refused cut uses up neither the target nor the tool.
    EXPECT_EQ(d.body_count(), 2u);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

} // namespace
} // namespace kovra::eval
