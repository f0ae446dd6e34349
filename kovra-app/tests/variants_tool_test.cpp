// The parameter variant export on a real document: a box whose width and depth are the user
// parameters a and b, exported row by row into a temporary folder, every file read back and its
// volume compared with a·b·10; the names made from the values; the stops (a parameter the
// document lacks, a failing expression or step, a file that cannot be written, a read-only
// folder) with the parameters restored; the table fitted to the parameters and kept in the
// document; and the whole tool driven as a user drives it.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/immutable_folder.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::doc {
// Tables in failure messages as their cells.
void PrintTo(const VariantTable& t, std::ostream* os) {
  *os << ::testing::PrintToString(t.params) << " " << ::testing::PrintToString(t.rows);
}
} // namespace kovra::doc

namespace kovra::app {
void PrintTo(const StatusLine& s, std::ostream* os) {
  *os << (s.warning ? "warning " : "info ") << ::testing::PrintToString(s.text);
}

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tools::stl::VariantsTool;

// The volume of an STL file read back (mm³), or −1 when it does not read as a closed mesh.
double stl_file_volume(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto body = mesh::stl_to_mesh_body(bytes);
  return body ? mesh::mesh_volume(*body) : -1.0;
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

doc::StepKind box_of(const char* width, const char* depth) {
  doc::Primitive p;
  p.shape = doc::PrimBox{width, depth, "10 mm"};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {"0 mm", "0 mm", "0 mm"};
  p.operation = doc::Operation::new_body;
  return p;
}

VariantsTool* variants_tool(App& app) {
  return app.tool_session ? dynamic_cast<VariantsTool*>(app.tool_session->tool.get()) : nullptr;
}

// The body list as the App caches it, with the body under another display name.
void name_body(App& app, doc::BodyId body, std::string name) {
  auto list = std::make_shared<BodyList>(*app.caches.pick_bodies);
  for (BodyView& v : *list)
    if (v.id == pack_body_id(body.step, static_cast<std::uint16_t>(body.index)))
      v.name = name;
  app.caches.pick_bodies = std::move(list);
}

// A box "Držák 1" of a × b × 10 mm with a = 30 and b = 7 (2100 mm³).
class Variants : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(doc::doc_add_param(t.document(), doc::UserParam{"a", doc::Unit::mm, "30", ""}));
    ASSERT_TRUE(doc::doc_add_param(t.document(), doc::UserParam{"b", doc::Unit::mm, "7", ""}));
    box = doc::BodyId{t.add("Držák", box_of("a", "b")), 0};
    t.settle();
    ASSERT_NEAR(volume(), 2100.0, 1e-6);
  }

  double volume() {
    doc::doc_wait_recompute(t.document());
    return test::any_body_volume(t.document(), box);
  }
  std::string expr(std::string_view name) {
    const auto& params = t.document().recipe.params;
    const auto it = std::ranges::find(params, name, &doc::UserParam::name);
    return it == params.end() ? "(none)" : it->expr.text;
  }
  // The tool opened with the box selected, its table replaced by the given one.
  VariantsTool* open(doc::VariantTable table) {
    t.app().selection = {test::body_item(box)};
    run_command(t.app(), "variants");
    VariantsTool* tool = variants_tool(t.app());
    if (tool)
      tool->table = std::move(table);
    // The panel sizes itself to its rows over a few frames.
    t.frames(3);
    return tool;
  }
  void export_rows(VariantsTool& tool) {
    name_body(t.app(), box, "Držák 1");
    tools::stl::export_variants(tool, t.app(), box, dir.path);
  }
  void expect_restored() {
    EXPECT_EQ(expr("a"), "30");
    EXPECT_EQ(expr("b"), "7");
    EXPECT_NEAR(volume(), 2100.0, 1e-6);
    for (const std::string& name : folder_names(dir.path))
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }

  test::ToolDriver t;
  doc::BodyId box;
  test::TempDir dir{"kovra_variants"};
};

TEST_F(Variants, EveryRowBecomesOneFileWithItsValues) {
  struct File {
    std::string name;
    double volume;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::vector<File> files;
    std::size_t commits; // the variant states left on the redo stack
  };
  const Case cases[] = {
      {"an empty cell keeps the value of the row before",
       {{"10", "5"}, {"20", ""}},
       {{"Dr__k_1_1_a-10_b-5.stl", 500.0}, {"Dr__k_1_2_a-20.stl", 1000.0}},
       3},
      {"a unit in the name", {{"2.5", " 10 mm "}}, {{"Dr__k_1_1_a-2.5_b-10_mm.stl", 250.0}}, 2},
      {"an empty row takes the values of that moment",
       {{"10", "5"}, {"20", ""}, {"", ""}},
       {{"Dr__k_1_1_a-10_b-5.stl", 500.0}, {"Dr__k_1_2_a-20.stl", 1000.0}, {"Dr__k_1_3_.stl", 1000.0}},
       3},
      {"an empty only row is the document as it is", {{" ", ""}}, {{"Dr__k_1_1_.stl", 2100.0}}, 0},
      {"a cell equal to the expression commits nothing",
       {{"30", "5"}},
       {{"Dr__k_1_1_a-30_b-5.stl", 1500.0}},
       1},
      {"no rows", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path))
      fs::remove(e.path());
    t.document().redo.clear();
    VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, c.rows});
    ASSERT_TRUE(tool);
    export_rows(*tool);
    std::vector<std::string> names;
    for (const File& f : c.files) {
      names.push_back(f.name);
      EXPECT_NEAR(stl_file_volume(dir.path / f.name), f.volume, f.volume * 1e-6) << f.name;
    }
    std::vector<std::string> sorted = names;
    std::ranges::sort(sorted);
    EXPECT_EQ(folder_names(dir.path), sorted);
    EXPECT_EQ(tool->exported, names);
    EXPECT_EQ(t.app().status, (StatusLine{fmt::format("Varianty: exportováno {} STL do {}", c.files.size(),
                                                      dir.path.string()),
                                          false}));
    expect_restored();
    EXPECT_EQ(t.document().redo.size(), c.commits);
    end_tool_session(t.app(), false);
  }
}

// Undone, the variants stay on the redo stack: the first redo gives the first row's first value.
TEST_F(Variants, TheVariantStatesCanBeRedone) {
  VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, {{"10", "5"}, {"20", ""}}});
  ASSERT_TRUE(tool);
  export_rows(*tool);
  ASSERT_TRUE(doc::doc_redo(t.document()));
  EXPECT_EQ(expr("a"), "10");
  EXPECT_EQ(expr("b"), "7");
  ASSERT_TRUE(doc::doc_redo(t.document()));
  ASSERT_TRUE(doc::doc_redo(t.document()));
  EXPECT_EQ(expr("a"), "20");
  EXPECT_EQ(expr("b"), "5");
  EXPECT_NEAR(volume(), 1000.0, 1e-6);
}

TEST_F(Variants, AStopKeepsTheFilesWrittenAndRestoresTheParameters) {
  struct Case {
    const char* what;
    std::vector<std::string> params;
    std::vector<std::vector<std::string>> rows;
    std::string warning; // its beginning
    std::string first;   // the file of the first row
    double first_volume;
    bool block_second_file = false;
  };
  const Case cases[] = {
      {"a parameter the document lacks",
       {"a", "chybi"},
       {{"10", ""}, {"20", "3"}},
       "Varianty: varianta 2: chybi = 3: Parametr 'chybi' neexistuje",
       "Dr__k_1_1_a-10.stl",
       700.0},
      {"an expression that does not evaluate",
       {"a", "b"},
       {{"10", "5"}, {"neznamy * 2", ""}},
       "Varianty: varianta 2: a = neznamy * 2: Parametr 'a': Neznámý parametr 'neznamy'",
       "Dr__k_1_1_a-10_b-5.stl",
       500.0},
      {"a value the step fails with",
       {"a", "b"},
       {{"10", "5"}, {"0", ""}},
       "Varianty: varianta 2: špatné zadání: rozměr kvádru musí být kladný",
       "Dr__k_1_1_a-10_b-5.stl",
       500.0},
      {"a file that cannot be written",
       {"a", "b"},
       {{"10", "5"}, {"20", ""}},
       "Varianty: varianta 2: chyba souboru: nelze zapsat soubor ",
       "Dr__k_1_1_a-10_b-5.stl",
       500.0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path);
    fs::create_directories(dir.path);
    // A folder standing where the second file goes: renaming the written file over it fails.
    if (c.block_second_file)
      fs::create_directories(dir.path / "Dr__k_1_2_a-20.stl");
    VariantsTool* tool = open(doc::VariantTable{c.params, c.rows});
    ASSERT_TRUE(tool);
    tool->exported = {"dříve.stl"};
    export_rows(*tool);
    ASSERT_TRUE(t.app().status);
    EXPECT_TRUE(t.app().status->warning);
    EXPECT_THAT(t.app().status->text, StartsWith(c.warning));
    EXPECT_NEAR(stl_file_volume(dir.path / c.first), c.first_volume, c.first_volume * 1e-6);
    EXPECT_EQ(folder_names(dir.path).size(), c.block_second_file ? 2u : 1u);
    EXPECT_EQ(tool->exported, std::vector<std::string>{"dříve.stl"});
    expect_restored();
    end_tool_session(t.app(), false);
  }
}

TEST_F(Variants, AReadOnlyFolderStopsAtTheFirstRow) {
  const fs::path ro = dir.path / "ro";
  fs::create_directories(ro);
  if (!test::set_immutable(ro, true)) {
    if (::geteuid() == 0)
      GTEST_SKIP() << "the file system cannot make a folder read-only for the administrator";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  }
  VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, {{"10", "5"}, {"20", ""}}});
  ASSERT_TRUE(tool);
  name_body(t.app(), box, "Držák 1");
  tools::stl::export_variants(*tool, t.app(), box, ro);
  test::set_immutable(ro, false);
  fs::permissions(ro, fs::perms::owner_all);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_THAT(t.app().status->text, StartsWith("Varianty: varianta 1: "));
  EXPECT_TRUE(fs::is_empty(ro));
  expect_restored();
}

// More changes than the history holds: undoing would end on a variant, so the starting
// expressions come back in one commit.
TEST_F(Variants, ALongTableIsRestoredInOneCommit) {
  doc::VariantTable table{{"a"}, {}};
  for (int i = 0; i < 250; ++i)
    table.rows.push_back({i % 2 == 0 ? "10" : "20"});
  VariantsTool* tool = open(std::move(table));
  ASSERT_TRUE(tool);
  export_rows(*tool);
  EXPECT_EQ(t.app().status->text, fmt::format("Varianty: exportováno 250 STL do {}", dir.path.string()));
  EXPECT_NEAR(stl_file_volume(dir.path / "Dr__k_1_250_a-20.stl"), 1400.0, 1400.0 * 1e-6);
  expect_restored();
  EXPECT_TRUE(t.document().redo.empty());
}

// Two cubes joined by a step whose offset is the parameter p: apart, the body is two parts.
TEST(VariantsParts, ABodyInTwoPartsIsReportedAndStillWritten) {
  test::ToolDriver t;
  ASSERT_TRUE(doc::doc_add_param(t.document(), doc::UserParam{"p", doc::Unit::mm, "5", ""}));
  const doc::BodyId body{t.add("Držák", test::cube_step(10, 0)), 0};
  doc::Primitive second = std::get<doc::Primitive>(test::cube_step(10, 0));
  second.offset[0] = "p";
  second.operation = doc::Operation::join;
  second.targets = {body};
  t.add("Spoj", second);
  t.settle();
  test::TempDir dir{"kovra_variants"};
  t.app().selection = {test::body_item(body)};
  run_command(t.app(), "variants");
  VariantsTool* tool = variants_tool(t.app());
  ASSERT_TRUE(tool);
  tool->table = doc::VariantTable{{"p"}, {{"8"}, {"30"}}};
  name_body(t.app(), body, "Držák 1");
  tools::stl::export_variants(*tool, t.app(), body, dir.path);
  EXPECT_EQ(t.app().status,
            (StatusLine{fmt::format("Varianty: exportováno 2 STL do {} (varianta 2: model má 2 samostatných "
                                    "kusů, očekáváno 1)",
                                    dir.path.string()),
                        true}));
  EXPECT_NEAR(stl_file_volume(dir.path / "Dr__k_1_1_p-8.stl"), 1800.0, 1800.0 * 1e-6);
  EXPECT_NEAR(stl_file_volume(dir.path / "Dr__k_1_2_p-30.stl"), 2000.0, 2000.0 * 1e-6);
}

TEST(VariantsTable, FileNamesCarryTheRowAndItsValues) {
  const std::vector<std::string> params = {"x", "y"};
  struct Case {
    std::vector<std::string> row;
    std::size_t n;
    std::string name;
  };
  const Case cases[] = {
      {{"2,5", ""}, 1, "Dr__k_1_1_x-2_5.stl"},
      {{"10 mm", " 3 "}, 2, "Dr__k_1_2_x-10_mm_y-3.stl"},
      {{"", "a/b\\c"}, 3, "Dr__k_1_3_y-a_b_c.stl"},
      {{"ž*2"}, 4, "Dr__k_1_4_x-__2.stl"},
      {{"", "  "}, 5, "Dr__k_1_5_.stl"},
      {{}, 6, "Dr__k_1_6_.stl"},
      {{"1", "2", "past the columns"}, 7, "Dr__k_1_7_x-1_y-2.stl"},
  };
  const std::string base = core::ascii_name_token("Držák 1");
  EXPECT_EQ(base, "Dr__k_1");
  for (const Case& c : cases)
    EXPECT_EQ(tools::stl::variant_file_name(base, c.n, params, c.row), c.name);
}

TEST(VariantsTable, TheStoredTableFollowsTheParameters) {
  const std::vector<doc::UserParam> params = {{"a", doc::Unit::mm, "30", ""}, {"b", doc::Unit::mm, "7", ""}};
  struct Case {
    const char* what;
    doc::VariantTable stored, shown;
  };
  const Case cases[] = {
      {"a fresh table", {}, {{"a", "b"}, {{"30", "7"}}}},
      {"the same columns keep their rows",
       {{"a", "b"}, {{"1", "2"}, {"", "x"}}},
       {{"a", "b"}, {{"1", "2"}, {"", "x"}}}},
      {"columns without rows get the current values", {{"a", "b"}, {}}, {{"a", "b"}, {{"30", "7"}}}},
      {"a new parameter, a vanished one, another order",
       {{"b", "zmizel"}, {{"5", "1"}, {"6"}, {}}},
       {{"a", "b"}, {{"", "5"}, {"", "6"}, {"", ""}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tools::stl::variant_table_for(c.stored, params), c.shown) << c.what;
}

// The tool's table goes into the document as the user edits it; it is saved with the design and
// survives undo and redo of parameter changes.
TEST_F(Variants, TheTableIsKeptInTheDocument) {
  VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, {{"30", "7"}}});
  ASSERT_TRUE(tool);
  EXPECT_TRUE(t.click_panel_text("Přidat řádek"));
  ASSERT_TRUE(t.type_into("2", "45"));
  t.frames(2);
  const doc::VariantTable edited{{"a", "b"}, {{"30", "7"}, {"45", "7"}}};
  EXPECT_EQ(tool->table, edited);
  EXPECT_EQ(t.document().recipe.variants, edited);
  // Cancelled, the tool leaves the table as it last wrote it.
  end_tool_session(t.app(), false);
  t.frames(2);
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(t.document().recipe.variants, edited);

  ASSERT_TRUE(doc::doc_set_param_expr(t.document(), "a", "31"));
  t.settle();
  t.undo();
  EXPECT_EQ(expr("a"), "30");
  EXPECT_EQ(t.document().recipe.variants, edited);
  ASSERT_TRUE(doc::doc_redo(t.document()));
  EXPECT_EQ(t.document().recipe.variants, edited);

  const fs::path file = dir.path / "varianty.kovra";
  t.save(file);
  auto again = test::ToolDriver::reopened(file);
  EXPECT_EQ(again->document().recipe.variants, edited);
  // A parameter added since: its column shows with empty cells.
  ASSERT_TRUE(doc::doc_add_param(again->document(), doc::UserParam{"c", doc::Unit::mm, "1", ""}));
  again->settle();
  run_command(again->app(), "variants");
  VariantsTool* reopened_tool = variants_tool(again->app());
  ASSERT_TRUE(reopened_tool);
  EXPECT_EQ(reopened_tool->table, (doc::VariantTable{{"a", "b", "c"}, {{"30", "7", ""}, {"45", "7", ""}}}));
}

// The "x" at the end of a row deletes it; "Přidat řádek" copies the last row, or adds a row of
// empty cells to a table without rows.
TEST_F(Variants, RowsAreDeletedAndAdded) {
  t.app().selection.clear();
  VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, {{"1", "2"}, {"3", "4"}}});
  ASSERT_TRUE(tool);
  // The delete button of the row numbered so: the "x" on that row's line.
  auto delete_row = [&](std::string_view number) {
    const auto texts = test::drawn_texts();
    const auto row = std::ranges::find(texts, number, &test::DrawnText::text);
    if (row == texts.end())
      return false;
    const auto x = std::ranges::find_if(texts, [&](const test::DrawnText& d) {
      return d.text == "x" && d.rect.min.x > row->rect.max.x &&
             std::abs(d.rect.centre().y - row->rect.centre().y) < 3.0f;
    });
    if (x == texts.end())
      return false;
    test::click_at(t.driver(), t.app(), x->rect.centre(), 2);
    return true;
  };
  struct Step {
    const char* what;
    std::function<bool()> act;
    std::vector<std::vector<std::string>> rows;
  };
  const Step steps[] = {
      {"the first row deleted", [&] { return delete_row("1"); }, {{"3", "4"}}},
      {"the last row copied", [&] { return t.click_panel_text("Přidat řádek"); }, {{"3", "4"}, {"3", "4"}}},
      {"the second row deleted", [&] { return delete_row("2"); }, {{"3", "4"}}},
      {"the only row deleted", [&] { return delete_row("1"); }, {}},
      {"a row added to no rows", [&] { return t.click_panel_text("Přidat řádek"); }, {{"", ""}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.act()) << test::all_drawn_text();
    t.frames(2);
    EXPECT_EQ(tool->table.rows, step.rows);
    EXPECT_EQ(t.document().recipe.variants.rows, step.rows);
  }
}

// As a user: a face of the box clicked, the command, two rows typed, "Exportovat vše..." and a
// folder chosen in the dialog.
TEST_F(Variants, AUserExportsTwoRows) {
  auto script = test::use_scripted_dialogs(t.app());
  ASSERT_TRUE(t.click_at(Vec3f{15.0f, 3.5f, 10.0f}));
  ASSERT_FALSE(t.app().selection.empty());
  t.command("variants");
  t.frames(2);
  VariantsTool* tool = variants_tool(t.app());
  ASSERT_TRUE(tool);
  ASSERT_EQ(t.app().tool_session->inputs.size(), 1u);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, std::vector<SelectionItem>{test::body_item(box)});
  ASSERT_TRUE(t.type_into("1", "10"));
  ASSERT_TRUE(t.click_panel_text("Přidat řádek"));
  ASSERT_TRUE(t.type_into("2", "20"));
  script->answers.push_back(test::chosen(dir.path));
  ASSERT_TRUE(t.click_panel_text("Exportovat vše..."));
  t.settle();
  ASSERT_EQ(script->requests.size(), 1u);
  EXPECT_EQ(script->requests[0], platform::DialogRequest{platform::FolderRequest{""}});
  const std::string base = core::ascii_name_token(body_display_name(t.app(), box));
  EXPECT_NEAR(stl_file_volume(dir.path / fmt::format("{}_1_a-10_b-7.stl", base)), 700.0, 700.0 * 1e-6);
  EXPECT_NEAR(stl_file_volume(dir.path / fmt::format("{}_2_a-20_b-7.stl", base)), 1400.0, 1400.0 * 1e-6);
  EXPECT_EQ(tool->exported.size(), 2u);
  EXPECT_FALSE(t.app().status->warning) << t.app().status->text;
  expect_restored();
}

TEST_F(Variants, ExportWithoutABodyAsksNothing) {
  auto script = test::use_scripted_dialogs(t.app());
  t.app().selection.clear();
  t.command("variants");
  t.frames(2);
  ASSERT_TRUE(variants_tool(t.app()));
  ASSERT_TRUE(t.click_panel_text("Exportovat vše..."));
  EXPECT_EQ(t.app().status, (StatusLine{"Varianty: vyberte těleso k exportu", true}));
  EXPECT_TRUE(script->requests.empty());
  EXPECT_TRUE(folder_names(dir.path).empty());
}

// Cancelling the folder dialog ends the export silently.
TEST_F(Variants, ACancelledFolderWritesNothing) {
  auto script = test::use_scripted_dialogs(t.app());
  VariantsTool* tool = open(doc::VariantTable{{"a", "b"}, {{"10", "5"}}});
  ASSERT_TRUE(tool);
  t.app().status.reset();
  script->answers.push_back(test::cancelled());
  ASSERT_TRUE(t.click_panel_text("Exportovat vše..."));
  t.frames(2);
  EXPECT_EQ(script->requests.size(), 1u);
  EXPECT_FALSE(t.app().status);
  EXPECT_TRUE(tool->exported.empty());
  EXPECT_EQ(t.document().redo.size(), 0u);
}

} // namespace
} // namespace kovra::app
