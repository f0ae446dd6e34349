// The insert mesh tool driven as a user drives it: "Vložit síť (STL, 3MF)" with the file
// answered by the scripted dialog, the STL path taken by extension whatever its case, 3MF files
// handed to the direct import, one stored copy of a file inserted twice, the size row in the
// chosen unit, the editor's commit without a change and with a new unit, a step whose bytes are
// gone, "Na podložku" on the sample cube, and bad files (or a large one whose private copy cannot
// be made) refused with the document unchanged.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

namespace ins = tools::insert;

// The process id in the name keeps test programs running at the same time apart. Within one
// process the same name gives the same path, so a test that reuses a name such as "deska.stl"
// writes over or recreates the file of an earlier one.
std::filesystem::path temp_path(std::string_view name) {
  return std::filesystem::temp_directory_path() / fmt::format("kovra_mesh_{}_{}", ::getpid(), name);
}

// The stream is a temporary that is destroyed at the end of its statement, so the bytes are
// flushed and the file is closed before the path is handed to the tool.
std::filesystem::path write_file(std::string_view name, std::string_view bytes) {
  const auto path = temp_path(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A closed box from (x0, y0, z0) with the sides dx, dy, dz as binary STL.
std::string box_stl(float x0, float y0, float z0, float dx, float dy, float dz) {
  // The three low bits of i choose the low or high side along x, y and z. Corner 5 is binary 101,
  // which gives (x0 + dx, y0, z0 + dz).
  const auto corner = [&](int i) {
    return std::array<float, 3>{x0 + ((i & 1) ? dx : 0.0f), y0 + ((i & 2) ? dy : 0.0f),
                                z0 + ((i & 4) ? dz : 0.0f)};
  };
  // Two triangles per side, wound outwards.
  constexpr std::array<std::array<int, 3>, 12> faces{{{0, 2, 1},
                                                      {1, 2, 3},
                                                      {4, 5, 6},
                                                      {5, 7, 6},
                                                      {0, 1, 4},
                                                      {1, 5, 4},
                                                      {2, 6, 3},
                                                      {3, 6, 7},
                                                      {0, 4, 2},
                                                      {2, 4, 6},
                                                      {1, 3, 5},
                                                      {3, 7, 5}}};
  std::vector<mesh::StlTriangle> triangles;
  for (const auto& f : faces) {
    // The first three floats of a record are the normal and stay zero. The corners begin at index
    // 3, so coordinate q = 1 of corner k = 2 lands at 3 + 6 + 1 = 10.
    mesh::StlTriangle t{};
    for (int k = 0; k < 3; ++k) {
      const auto c = corner(f[static_cast<std::size_t>(k)]);
      for (int q = 0; q < 3; ++q)
        t[static_cast<std::size_t>(3 + 3 * k + q)] = c[static_cast<std::size_t>(q)];
    }
    triangles.push_back(t);
  }
  return mesh::stl_binary_bytes(triangles);
}

// Boxes side by side as one binary STL; 2 000 of them make a file over a megabyte.
std::string boxes_stl(int count) {
  // Binary STL starts with 80 header bytes and a 4-byte triangle count. These 84 bytes are
  // borrowed from a throwaway box, and its count of 12 is replaced below.
  std::string header = box_stl(0, 0, 0, 1, 1, 1).substr(0, 84);
  std::string records;
  // A box contributes 12 records of 50 bytes, so 2 000 boxes give 1 200 000 bytes after the
  // header. The step of 20 against a side of 10 keeps the boxes from touching.
  for (int i = 0; i < count; ++i)
    records += box_stl(20.0f * static_cast<float>(i), 0, 0, 10, 10, 10).substr(84);
  // The count comes from the bytes actually joined, so it agrees with the records for whatever
  // number of boxes is asked for. It belongs at offset 80, right behind the header text.
  const auto n = static_cast<std::uint32_t>(records.size() / 50);
  std::memcpy(header.data() + 80, &n, sizeof n);
  return header + records;
}

// Null means either that no tool is open or that the open one is of another type. The pointer
// belongs to the session, so the tests ask again after each step instead of keeping it across a
// commit.
const ins::InsertMeshTool* mesh_tool(App& app) {
  return app.tool_session ? dynamic_cast<const ins::InsertMeshTool*>(app.tool_session->tool.get()) : nullptr;
}

// Leaves the tool open on success and no tool on refusal, so callers must check which happened. A
// failed ASSERT in here returns from this helper only and the calling test goes on.
void insert_through_command(test::ToolDriver& t, const std::filesystem::path& path) {
  auto dialogs = test::use_scripted_dialogs(t.app());
  // The answer is queued before the command runs, so it is there when the dialog asks for a path.
  dialogs->answers.push_back(test::chosen(path));
  t.command("insert_mesh");
  // The file is read beside the frames; the tool opens when the read has ended, and is drawn after.
  ASSERT_TRUE(kovra::test::step_until([&] { return !file_read_running(t.app()) && !dialog_open(t.app()); },
                                      [&] { t.frames(1); }));
  t.frames(3);
}

// Throws when the index is past the end or the step is not an STL import. The result refers into
// the document, so a value needed after an edit has to be copied.
const doc::ImportStl& import_of(const doc::Document& d, std::size_t index) {
  return std::get<doc::ImportStl>(d.recipe.steps.at(index).kind);
}

std::size_t stored_meshes(const doc::Document& d) {
  std::size_t n = 0;
  for (const auto& [key, bytes] : d.files)
    n += key.starts_with("stl/") ? 1 : 0;
  return n;
}

// Looks at body 0 of the step and gives nullopt when the step has no shape to export.
std::optional<mesh::Box3> body_box(test::ToolDriver& t, std::size_t step_index) {
  const auto shape = body_export_shape(t.app(), doc::BodyId{t.document().recipe.steps.at(step_index).id, 0});
  return shape ? mesh::mesh_bounding_box(*shape) : std::nullopt;
}

TEST(InsertMesh, AnStlInCapitalsOpensTheToolAndTheSameFileTwiceIsStoredOnce) {
  test::ToolDriver t;
  const auto cube = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  const auto path = temp_path("KOSTKA.STL");
  // Overwriting matters because a leftover file at this path would otherwise make the copy throw.
  std::filesystem::copy_file(cube, path, std::filesystem::copy_options::overwrite_existing);
  doc::Document& d = t.document();
  // Both rounds run on one document, so the second insert meets the bytes stored by the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    insert_through_command(t, path);
    ASSERT_TRUE(mesh_tool(t.app())) << (t.app().status ? t.app().status->text : "");
    EXPECT_EQ(mesh_tool(t.app())->title(), "Vložit síť");
    EXPECT_TRUE(test::find_text(path.stem().string())) << test::all_drawn_text();
    t.enter();
    t.settle();
    EXPECT_FALSE(t.app().tool_session);
  }
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[0].name, path.stem().string() + "1");
  // Two steps share one key, and the count below shows that no second copy sits under another key.
  EXPECT_EQ(import_of(d, 0).file, import_of(d, 1).file);
  EXPECT_TRUE(import_of(d, 0).file.name.starts_with("stl/"));
  EXPECT_EQ(stored_meshes(d), 1u);
  std::filesystem::remove(path);
}

TEST(InsertMesh, TheSizeRowShowsMillimetresOfTheChosenUnit) {
  struct Case {
    const char* unit;
    std::string size;
  };
  const std::vector<Case> cases = {
      {"mm", "10.0 x 20.0 x 5.0 mm"},
      {"cm", "100.0 x 200.0 x 50.0 mm"},
      {"palce", "254.0 x 508.0 x 127.0 mm"},
  };
  test::ToolDriver t;
  // The box starts away from the origin to prove that the row shows extents and not the largest
  // coordinates, which would read 13.0 along x.
  const auto path = write_file("deska.stl", box_stl(3, 4, 5, 10, 20, 5));
  insert_through_command(t, path);
  ASSERT_TRUE(mesh_tool(t.app()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // The unit changes on the same open tool, so each size must be worked out from the file's own
    // numbers. After cm, 10 inches must read 254.0 and not 2540.0.
    ASSERT_TRUE(t.choose("Jednotky", c.unit));
    t.frames(2);
    EXPECT_TRUE(test::find_text(c.size)) << test::all_drawn_text();
  }
  std::filesystem::remove(path);
}

TEST(InsertMesh, TheEditorCommitsNothingUnchangedAndReplacesTheStepOnANewUnit) {
  test::ToolDriver t;
  const auto path = write_file("deska.stl", box_stl(0, 0, 0, 10, 20, 5));
  insert_through_command(t, path);
  t.enter();
  t.settle();
  doc::Document& d = t.document();
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  // A copy is needed here, because the later commit changes the step that import_of refers to.
  const doc::ImportStl first = import_of(d, 0);
  const std::size_t undo = d.undo.size();

  ASSERT_TRUE(t.double_click_timeline(0));
  t.frames(2);
  ASSERT_TRUE(mesh_tool(t.app()));
  EXPECT_EQ(mesh_tool(t.app())->title(), "Upravit: Vložit síť");
  // The row "Soubor" names the step, not the file.
  EXPECT_TRUE(test::find_text(path.stem().string() + "1")) << test::all_drawn_text();
  t.enter();
  t.settle();
  // Confirming the editor without a change must not leave an undo entry that does nothing.
  EXPECT_EQ(d.undo.size(), undo);
  EXPECT_EQ(import_of(d, 0), first);

  ASSERT_TRUE(t.double_click_timeline(0));
  t.frames(2);
  ASSERT_TRUE(t.choose("Jednotky", "cm"));
  t.frames(2);
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.undo.size(), undo + 1);
  // Only the unit may differ. Comparing the whole struct also catches a lost file key or
  // placement.
  doc::ImportStl expected = first;
  expected.unit = doc::Unit::cm;
  EXPECT_EQ(import_of(d, 0), expected);
  const auto box = body_box(t, 0);
  ASSERT_TRUE(box);
  // The y side is 20 in the file, and read as centimetres it becomes 200 mm in the rebuilt body.
  EXPECT_NEAR(box->max[1] - box->min[1], 200.0, 1e-4);
  std::filesystem::remove(path);
}

TEST(InsertMesh, AStepWhoseBytesAreGoneOpensWithoutItsSize) {
  test::ToolDriver t;
  // The step is added directly with a key for which the document holds no bytes, so there is
  // nothing to measure. The editor must still open.
  t.add("Ztracená",
        doc::StepKind{doc::ImportStl{doc::FileKey{"stl/0123456789abcdef.stl"}, doc::Unit::mm, {}}});
  ASSERT_TRUE(ins::edit_import_step(t.app(), t.document().recipe.steps[0].id));
  t.frames(2);
  ASSERT_TRUE(mesh_tool(t.app()));
  EXPECT_TRUE(test::find_text("Ztracená"));
  EXPECT_TRUE(test::find_text("Jednotky"));
  EXPECT_FALSE(test::find_text("Rozměry")) << test::all_drawn_text();
  // No step has this id, so the editor reports false.
  EXPECT_FALSE(ins::edit_import_step(t.app(), 999'999));
}

TEST(InsertMesh, OntoTheBedMovesOnlyInZ) {
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  // This box spans z from 7 to 12 and y from -4 to 16, so a wrong shift in any direction would
  // show.
  const auto raised = write_file("zvednuta.stl", box_stl(3, -4, 7, 10, 20, 5));
  const std::vector<Case> cases = {
      {"a box above the bed", raised},
      {"the sample cube", std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document per case keeps the step indexes at 0 for the plain insert and 1 for the one
    // put on the bed.
    test::ToolDriver t;
    insert_through_command(t, c.file);
    t.enter();
    t.settle();
    insert_through_command(t, c.file);
    ASSERT_TRUE(t.tick("Na podložku"));
    t.frames(2);
    t.enter();
    t.settle();
    ASSERT_EQ(t.document().recipe.steps.size(), 2u);
    // Ticking the box sets the second flag and must leave the first one off.
    EXPECT_EQ(import_of(t.document(), 1).place, (doc::MeshPlace{false, true}));
    const auto as_is = body_box(t, 0);
    const auto grounded = body_box(t, 1);
    ASSERT_TRUE(as_is && grounded);
    EXPECT_NEAR(grounded->min[2], 0.0, 1e-9);
    // x and y are compared almost exactly because no shift may touch them. Height and floor get a
    // small tolerance for the rounding of the move in z.
    for (std::size_t axis = 0; axis < 2; ++axis) {
      EXPECT_DOUBLE_EQ(grounded->min[axis], as_is->min[axis]);
      EXPECT_DOUBLE_EQ(grounded->max[axis], as_is->max[axis]);
    }
    EXPECT_NEAR(grounded->max[2] - grounded->min[2], as_is->max[2] - as_is->min[2], 1e-9);
  }
  std::filesystem::remove(raised);
}

TEST(InsertMesh, BadFilesWarnAndChangeNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string status; // a prefix
  };
  // The empty file has no header at all. The last one is well formed in length, but each x in it
  // is NaN, since NaN plus a side is still NaN.
  const std::vector<Case> cases = {
      // Anything but STL goes to the direct import, which reports it.
      {"rozbity.3mf", "PK nic", "Import 3MF: "},
      {"prazdny.stl", "", "Vložit síť "},
      {"nan.stl", box_stl(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 1, 1), "Vložit síť "},
  };
  test::ToolDriver t;
  // A step already in the document makes "unchanged" mean more than "still empty".
  t.add("Náčrt1", test::rect_sketch(10, 10));
  doc::Document& d = t.document();
  const doc::Recipe before = d.recipe;
  const std::size_t undo = d.undo.size();
  const auto check = [&](const std::filesystem::path& path, std::string_view status) {
    // Clearing the status first ensures that a warning left by the previous case cannot satisfy
    // the checks.
    t.app().status.reset();
    insert_through_command(t, path);
    EXPECT_FALSE(t.app().tool_session);
    ASSERT_TRUE(t.app().status);
    EXPECT_TRUE(t.app().status->warning);
    EXPECT_TRUE(t.app().status->text.starts_with(status)) << t.app().status->text;
    EXPECT_EQ(d.recipe, before);
    EXPECT_EQ(d.undo.size(), undo);
    // Bytes stored under a key that no step uses would not show in the recipe, so they are counted
    // separately.
    EXPECT_EQ(stored_meshes(d), 0u);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_file(c.name, c.bytes);
    check(path, fmt::format("{}", c.status));
    std::filesystem::remove(path);
  }
  // This path is never written, so the read itself fails and the message must name the full path.
  const auto missing = temp_path("chybi.stl");
  check(missing, fmt::format("Vložit síť {}: ", missing.string()));

  // A file too large to stay in memory whose private copy cannot be made: a plain file stands
  // where the folder of the copies would be.
  const auto blocked = write_file("blokovano", "x");
  // No folder can be created below a plain file, so making the copy fails whatever rights the test
  // runs with.
  d.file_copies_folder = blocked / "kopie";
  const auto large = write_file("velky.stl", boxes_stl(2000));
  check(large, fmt::format("Vložit síť {}: Dočasnou kopii souboru nelze vytvořit", large.string()));
  std::filesystem::remove(large);
  std::filesystem::remove(blocked);
}

} // namespace
} // namespace kovra::app
