// The mesh tools' scripted runs on real meshes: the texts each run works out from the mesh's box,
// the steps and tools it leaves, and the files it writes, read back.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/shell/scripts/stl_scripts.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/stl/combine.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/stl_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;

// The fixture changes the working folder, so this has to be an absolute path to go on resolving
// inside the tests.
const std::filesystem::path kKostka = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";

TEST(StlScriptTexts, NumbersAndLengths) {
  struct Case {
    double value;
    const char* number;
    const char* mm;
  };
  // number_text rounds to six decimals and mm_text to three, both without trailing zeros: 31.99999
  // stays as it is in the first and becomes "32 mm" in the second. A tiny negative value gives "0"
  // with no minus sign.
  const Case cases[] = {
      {20.0, "20", "20 mm"}, {12.5, "12.5", "12.5 mm"},       {0.1 + 0.2, "0.3", "0.3 mm"},
      {1e-7, "0", "0 mm"},   {-0.0000001, "0", "0 mm"},       {31.99999, "31.99999", "32 mm"},
      {-5.0, "-5", "-5 mm"}, {1.0000005, "1.000001", "1 mm"}, {-0.0005, "-0.0005", "-0.001 mm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_text(c.value), c.number) << c.value;
    EXPECT_EQ(mm_text(c.value), c.mm) << c.value;
  }
}

// Each run in a folder of its own as the working folder, as the program writes "out" there.
class StlScript : public ::testing::Test {
protected:
  // The process id and the test's name together keep the folders of parallel runs and of different
  // tests apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_stl_script_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Read when the fixture is constructed, before SetUp moves to the new folder, so TearDown can
  // return to where the program was.
  std::filesystem::path previous = std::filesystem::current_path();
  test::ToolDriver t;

  void SetUp() override {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    // The working folder is left before it is deleted; otherwise the process would stand in a
    // folder that no longer exists.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
  }
  // Starts the numbered script directly on the given file and waits for its work to finish, so the
  // tests can read the document, the open tool and the written files straight afterwards.
  void run(int variant, const std::filesystem::path& stl) {
    // As the program starts the run: the exports' warnings go to the status line, not a dialog.
    t.app().startup.demo = DemoMode{DemoMode::Family::Stl, static_cast<std::uint8_t>(variant)};
    t.app().startup.stl = stl;
    scenario_e2d(t.app(), variant);
    t.settle();
  }
  // Each call overwrites the same box.stl, so a path from an earlier call then names the newer
  // box.
  std::filesystem::path box_mesh(const std::array<double, 3>& lo, const std::array<double, 3>& hi) {
    const auto path = dir / "box.stl";
    EXPECT_TRUE(test::write_box_stl(path, lo, hi));
    return path;
  }
  const doc::Recipe& recipe() { return doc::doc_committed_recipe(t.document()); }
  // Gives null both for an index past the end and for a step of another kind, so the tests can
  // assert on the pointer alone.
  template <class K> const K* step_kind(std::size_t i) {
    return i < recipe().steps.size() ? std::get_if<K>(&recipe().steps[i].kind) : nullptr;
  }
  // Null when no tool is open or the open one is of another type.
  template <class T> T* running_tool() {
    return t.app().tool_session ? dynamic_cast<T*>(t.app().tool_session->tool.get()) : nullptr;
  }
  // Relies on the import being the first step of the recipe; at() throws if there is none.
  doc::BodyId mesh_body() { return doc::BodyId{recipe().steps.at(0).id, 0}; }
};

TEST_F(StlScript, RegionToolOpensWithTheDistanceToAHeightOf32) {
  run(0, kKostka);
  auto* tool = running_tool<s::StlRegionTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->mode, s::RegionMode::move);
  EXPECT_EQ(tool->axis, 2);
  EXPECT_EQ(tool->position.text, "12 mm");
  // The mesh is 20 high, and 32 - 20 = 12.
  EXPECT_EQ(tool->distance.text, "12 mm");
  EXPECT_EQ(tool->angle.text, "180 deg");
  EXPECT_EQ(tool->method, doc::StlMoveMethod::warp);
  const auto& inputs = t.app().tool_session->inputs;
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].label, "Těleso (STL)");
  ASSERT_EQ(inputs[0].picks.size(), 1u);
  EXPECT_EQ(inputs[0].picks[0], tools::edit::body_item(mesh_body()));
  EXPECT_FALSE(inputs[0].multiple);
  EXPECT_FALSE(inputs[0].filled_by_command);
  // Nothing is committed: the import alone.
  EXPECT_EQ(recipe().steps.size(), 1u);
  EXPECT_NEAR(t.app().view.camera.yaw, -0.9599311f, 1e-6f);
  EXPECT_NEAR(t.app().view.camera.pitch, 0.4886922f, 1e-6f);
}

// Unlike the previous run, this one must end with its step in the recipe and no session left open.
TEST_F(StlScript, RotationIsCommittedWithoutATool) {
  run(1, kKostka);
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(recipe().steps.size(), 2u);
  const auto* turn = step_kind<doc::StlRotateRegion>(1);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->angle.text, "180 deg");
  EXPECT_EQ(turn->body, mesh_body());
}

TEST_F(StlScript, FeaturesPatternSpacingFollowsTheMeshWidth) {
  struct Case {
    std::array<double, 3> lo, hi;
    const char* spacing;
  };
  // The spacing is the mesh's width plus 5: 20 + 5 = 25, and 30 - (-10) + 5 = 45. The second box
  // starts at a negative x, so taking its largest x for the width would give 35.
  const Case cases[] = {{{0, 0, 0}, {20, 20, 20}, "25 mm"}, {{-10, 0, 0}, {30, 20, 20}, "45 mm"}};
  for (const Case& c : cases) {
    // The count of steps is the same after each pass of the loop, so a run replaces the document
    // of the one before and does not add to it.
    run(2, box_mesh(c.lo, c.hi));
    // Hole and thread on the bottom face, then the pattern.
    ASSERT_EQ(recipe().steps.size(), 4u) << c.spacing;
    std::vector<std::size_t> kinds;
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* f = step_kind<doc::StlFeature>(i);
      ASSERT_TRUE(f) << i;
      kinds.push_back(f->feature.index());
    }
    // These are positions among the alternatives of the feature's variant, for the hole, the
    // thread and the pattern. Reordering that type changes them although the script does the same.
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 3, 4})) << c.spacing;
    const auto& pattern = std::get<doc::StlPattern>(step_kind<doc::StlFeature>(3)->feature);
    EXPECT_EQ(pattern.spacing.text, c.spacing);
    EXPECT_EQ(pattern.count.text, "2");
  }
}

TEST_F(StlScript, CombineBoxTextsComeFromTheMeshBox) {
  struct Case {
    std::array<double, 3> lo, hi;
    std::array<const char*, 3> size, offset;
  };
  // Along X the box reaches 5 beyond the mesh on both sides: a width of 20 gives the length 30
  // from -5, and 30 gives 40. Its bottom follows the height too, at 12 for 20 and at 6 for 10.
  const Case cases[] = {
      {{0, 0, 0}, {20, 20, 20}, {"30", "10", "8"}, {"-5", "-1", "12"}},
      {{0, 0, 0}, {30, 20, 10}, {"40", "10", "8"}, {"-5", "-1", "6"}},
  };
  for (const Case& c : cases) {
    run(3, box_mesh(c.lo, c.hi));
    // The import and the new box are committed, while the combining is left open in its tool.
    ASSERT_EQ(recipe().steps.size(), 2u);
    const auto* box = step_kind<doc::Primitive>(1);
    ASSERT_TRUE(box);
    const auto& shape = std::get<doc::PrimBox>(box->shape);
    EXPECT_EQ((std::array{shape.length.text, shape.width.text, shape.height.text}),
              (std::array<std::string, 3>{c.size[0], c.size[1], c.size[2]}));
    EXPECT_EQ((std::array{box->offset[0].text, box->offset[1].text, box->offset[2].text}),
              (std::array<std::string, 3>{c.offset[0], c.offset[1], c.offset[2]}));
    EXPECT_FALSE(box->click_corner);
    auto* tool = running_tool<s::StlCombineTool>();
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->keep_tools);
    EXPECT_EQ(tool->operation, doc::CombineOperation::join);
    const auto& inputs = t.app().tool_session->inputs;
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].label, "Cíl");
    EXPECT_EQ(inputs[0].picks, std::vector{tools::edit::body_item(mesh_body())});
    EXPECT_EQ(inputs[1].label, "Nástroje");
    EXPECT_TRUE(inputs[1].multiple);
    // The box from step 1 is the tool body and the mesh the target; swapped, the result would
    // belong to the wrong body.
    EXPECT_EQ(inputs[1].picks, std::vector{tools::edit::body_item({recipe().steps[1].id, 0})});
  }
}

TEST_F(StlScript, VariantsWriteThreeHeightsAndLeaveTheToolOpen) {
  run(4, kKostka);
  ASSERT_EQ(recipe().params.size(), 1u);
  EXPECT_EQ(recipe().params[0].name, "vyska");
  const auto* moved = step_kind<doc::StlMoveRegion>(1);
  ASSERT_TRUE(moved);
  // The parameter is the wanted total height, so the mesh's own 20 is taken off: 32 moves the
  // region by 12, 40 by 20, and 20 by nothing.
  EXPECT_EQ(moved->distance.text, "vyska - 20");
  auto* tool = running_tool<s::VariantsTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->table.params, std::vector<std::string>{"vyska"});
  EXPECT_EQ(tool->table.rows, (std::vector<std::vector<std::string>>{{"32"}, {"40"}, {"20"}}));
  EXPECT_EQ(t.app().tool_session->inputs.at(0).label, "Těleso k exportu");
  // The files in row order: each has its row's height; the third is the mesh's own.
  EXPECT_EQ(test::stl_heights_in(dir / "out" / "e2d_varianty"),
            (std::vector<std::optional<double>>{32, 40, 20}));
  // The export gives the parameter back.
  EXPECT_EQ(recipe().params[0].expr.text, "32");
}

TEST_F(StlScript, ImportRunReadsTheMirrored3mfBack) {
  struct Case {
    std::array<double, 3> lo, hi;
    double mirrored_max_x; // the plane 3 beyond the mesh: its image ends 6 + width beyond it
  };
  // For the first box the plane lies at 20 + 3 = 23 and x = 0 is mirrored to 46. For the second it
  // lies at 33 and x = -10 goes to 76.
  const Case cases[] = {{{0, 0, 0}, {20, 20, 20}, 46}, {{-10, 0, 0}, {30, 20, 20}, 76}};
  for (const Case& c : cases) {
    run(5, box_mesh(c.lo, c.hi));
    ASSERT_TRUE(std::filesystem::exists(dir / "out" / "e2d_demo.3mf"));
    ASSERT_GE(recipe().steps.size(), 1u);
    const auto* entry = doc::doc_body_entry(t.document(), mesh_body());
    ASSERT_TRUE(entry);
    const auto* geom = eval::body_geom_ref(entry->body);
    const auto* body = geom ? std::get_if<mesh::MeshBody>(geom) : nullptr;
    ASSERT_TRUE(body);
    const auto box = mesh::mesh_bounding_box(*body);
    ASSERT_TRUE(box);
    // The smallest x is still the original's and the largest is the image's, so the body read back
    // holds both halves.
    EXPECT_NEAR(box->min[0], c.lo[0], 1e-4);
    EXPECT_NEAR(box->max[0], c.mirrored_max_x, 1e-4);
    // No sample STEP in this working folder: the 3MF import alone.
    EXPECT_EQ(recipe().steps.size(), 1u);
  }
}

TEST_F(StlScript, ImportRunAddsTheSampleStepWhenItIsThere) {
  // The run looks for the sample relative to the working folder, so the copy has to be in place
  // before it starts.
  std::filesystem::create_directories(dir / "testdata");
  std::filesystem::copy_file(std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.step",
                             dir / "testdata" / "kostka.step");
  run(5, kKostka);
  ASSERT_EQ(recipe().steps.size(), 2u);
  // The committed sample is the 20 mm cube.
  EXPECT_NEAR(test::any_body_volume(t.document(), {recipe().steps[1].id, 0}), 8000.0, 1e-3);
  EXPECT_TRUE(std::holds_alternative<mesh::MeshBody>(
      *eval::body_geom_ref(doc::doc_body_entry(t.document(), mesh_body())->body)));
}

TEST_F(StlScript, ExportWritesTwoCubesSideBySide) {
  run(6, kKostka);
  // The folder "out" is relative as well, and ends up inside this test's own folder.
  const auto path = dir / "out" / "e2d_export_2kusy.stl";
  EXPECT_TRUE(test::is_binary_stl(path));
  const auto box = test::stl_file_box(path);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min[0], 0, 1e-4);
  EXPECT_NEAR(box->max[0], 45, 1e-4); // 20 wide, the copy 25 further
  EXPECT_NEAR(box->max[2], 20, 1e-4);
}

TEST_F(StlScript, BoxRunsOverTheMesh) {
  struct Case {
    int variant;
    std::size_t steps;
    bool tool_running;
  };
  // All three runs put a primitive right after the import. They differ in whether a third step
  // follows and whether a tool stays open.
  const Case cases[] = {{7, 2, false}, {8, 3, false}, {9, 3, true}};
  for (const Case& c : cases) {
    run(c.variant, kKostka);
    EXPECT_EQ(recipe().steps.size(), c.steps) << c.variant;
    EXPECT_TRUE(step_kind<doc::Primitive>(1)) << c.variant;
    EXPECT_EQ(static_cast<bool>(t.app().tool_session), c.tool_running) << c.variant;
  }
}

TEST_F(StlScript, AMissingOrNonMeshFileWarnsOnce) {
  // A STEP file stands for any file that gives no mesh body.
  const auto step = dir / "kostka.step";
  { std::ofstream(step) << "ISO-10303-21;\nEND-ISO-10303-21;\n"; }
  // Number 10 is left out because it works without a mesh, as the next test shows.
  for (int variant : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11})
    for (const auto& file : {dir / "missing.stl", step}) {
      run(variant, file);
      EXPECT_FALSE(t.app().tool_session) << variant;
      ASSERT_TRUE(t.app().status) << variant;
      EXPECT_EQ(t.app().status->text, "demo: Vorlix STL se nenačetlo") << variant;
      EXPECT_TRUE(t.app().status->warning);
      // Up to one step is allowed, as a file that imports without giving a mesh body may still
      // leave its import step.
      EXPECT_LE(recipe().steps.size(), 1u) << variant;
      // The run has to stop before its export: not even the output folder may appear.
      EXPECT_FALSE(std::filesystem::exists(dir / "out")) << variant;
    }
}

TEST_F(StlScript, TheBoxRunNeedsNoMesh) {
  // The missing file is given on purpose, to show that this run opens its tool all the same.
  run(10, dir / "missing.stl");
  auto* tool = running_tool<tools::model::PrimitiveTool>();
  ASSERT_TRUE(tool);
  EXPECT_NEAR(t.app().view.camera.yaw, -0.9599311f, 1e-6f);
}

TEST_F(StlScript, AFailedBuildWarnsWithTheToolTitle) {
  run(0, kKostka);
  auto tool = s::stl_region_tool_new(s::RegionMode::move);
  // The position "nic" does not resolve, while the other values do, so the error must name
  // "Poloha".
  s::stl_region_tool_set_values(*tool, 2, "nic", "1 mm", "0 deg", doc::StlMoveMethod::warp);
  const std::vector<ToolInput> inputs{
      input_with_one_pick("Těleso (STL)", PickClass::Body, tools::edit::body_item(mesh_body()))};
  const std::size_t before = recipe().steps.size();
  // Works on the tool passed in and not on the one in the open session, which is why the session
  // can be checked for staying untouched.
  build_and_commit_once(t.app(), *tool, inputs);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->text.starts_with(tool->title() + ": Poloha: ")) << t.app().status->text;
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_EQ(recipe().steps.size(), before);
  // The running session is left as it was.
  EXPECT_TRUE(running_tool<s::StlRegionTool>());
}

} // namespace
} // namespace kovra::app
