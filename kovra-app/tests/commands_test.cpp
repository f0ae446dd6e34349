// The command table: its rows in registration order, the insertion rule, sections, and what
// running a command records and reports.

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app {
namespace {

using platform::Key;
using ::testing::HasSubstr;

// The result keeps registration order, so index i in it is row i of r.commands, and the position
// checks below rest on that. It holds views rather than copies of the text, so use it while the
// registry is alive.
std::vector<std::string_view> ids(const CommandRegistry& r) {
  std::vector<std::string_view> out;
  for (const auto& e : r.commands)
    out.push_back(e.id);
  return out;
}

// Pins the table at the edges of its blocks instead of listing all 132 ids. A command added inside
// a block shifts whatever comes after it: one more sketch command makes the size 133 and moves
// "extrude" from 54 to 55, so the block's count and the later indices have to change together.
TEST(CommandRegistry, TablesInOrder) {
  CommandRegistry r;
  register_commands(r);
  // Taken once, after registration has finished; the size assertion that follows must hold before
  // the fixed indices are used, because operator[] does no bounds check and a shorter table would
  // be read past its end.
  const auto all = ids(r);
  // Core, file, joint, sketch (with the palette), create and modify, construction, inspect,
  // insert and mesh (with the STL features), the two exports, "plugins_info".
  ASSERT_EQ(all.size(), 5u + 9u + 2u + 38u + 37u + 19u + 4u + 8u + 6u + 3u + 1u);
  // Seventeen ids cover the core block (0 to 4), the file block (5 to 13), the joint block (14 and
  // 15) and "sketch", which opens the sketch block at 16.
  const std::vector<std::string_view> head(all.begin(), all.begin() + 17);
  EXPECT_EQ(head, (std::vector<std::string_view>{"select", "selection_filter", "undo", "redo", "settings",
                                                 "new_document", "open", "save", "save_as", "export_stl",
                                                 "close_document", "data_panel", "new_component",
                                                 "change_parameters", "joint", "drive_joints", "sketch"}));
  EXPECT_EQ(all[51], "sk_c_symmetric");
  EXPECT_EQ(all[52], "sk_construction");
  // The sketch block starts at 16 and has 38 rows, so its last index is 16 + 38 - 1 = 53 and the
  // next block begins at 54.
  EXPECT_EQ(all[53], "sketch_finish");
  EXPECT_EQ(all[54], "extrude");
  // The 37 create and modify rows split here: 54 to 71 are 18 rows ending with "thicken", and 72
  // to 90 are 19 rows starting with "press_pull".
  EXPECT_EQ(all[71], "thicken");
  EXPECT_EQ(all[72], "press_pull");
  EXPECT_EQ(all[90], "appearance");
  EXPECT_EQ(all[91], "plane_offset");
  // Nineteen construction rows from 91 end at 91 + 19 - 1 = 109. The section sizes checked further
  // down, 8 + 5 + 6, add up to the same 19.
  EXPECT_EQ(all[109], "point_along_path");
  EXPECT_EQ(all[110], "measure");
  EXPECT_EQ(all[113], "center_of_mass");
  EXPECT_EQ(all[114], "insert_mesh");
  // Eight insert and mesh rows fill 114 to 121, then the six STL feature rows fill 122 to 127.
  EXPECT_EQ(all[121], "combine_stl_solid");
  EXPECT_EQ(all[122], "stl_hole");
  EXPECT_EQ(all[127], "stl_mirror");
  EXPECT_EQ(all[128], "variants");
  // Counted from the end: with 132 rows this is index 130, which leaves one row, 129, between
  // "variants" and "export_step".
  EXPECT_EQ(all[all.size() - 2], "export_step");
  EXPECT_EQ(all.back(), "plugins_info");

  // The expected fields of one command. An empty family or shortcut is a real expectation, not a
  // gap: the entry must have none.
  struct Row {
    std::string_view id, label, icon;
    std::uint8_t painted, section;
    CommandGroup group;
    bool primary;
    std::optional<std::string_view> family;
    std::optional<platform::Shortcut> shortcut;
  };
  const platform::Shortcut ctrl_z{{false, false, false, false, true}, Key::Z};
  const platform::Shortcut ctrl_y{{false, false, false, false, true}, Key::Y};
  // A shortcut is its modifier flags followed by the key. For the Ctrl combinations only the fifth
  // flag is set; "data_panel" also sets the first one, so it is written out in its row instead of
  // using this helper.
  const auto ctrl = [](Key k) { return platform::Shortcut{{false, false, false, false, true}, k}; };
  const auto plain = [](Key k) { return platform::Shortcut{{}, k}; };
  // A sample of the table, looked up by id, so the order of these rows does not matter. The icon
  // name need not equal the id ("midplane" uses "plane_mid"), and a letter in a label is plain
  // text: "Odsadit (O)" carries an "(O)" while its entry has no shortcut.
  const Row rows[] = {
      {"select", "Vybrat", "select", 52, 0, CommandGroup::Select, true, std::nullopt, std::nullopt},
      {"selection_filter", "Filtr výběru", "selection_filter", 52, 1, CommandGroup::Select, false,
       std::nullopt, std::nullopt},
      {"undo", "Zpět", "undo", 31, 0, CommandGroup::Unlisted, false, std::nullopt, ctrl_z},
      {"redo", "Znovu", "redo", 32, 0, CommandGroup::Unlisted, false, std::nullopt, ctrl_y},
      {"settings", "Předvolby", "settings", 63, 0, CommandGroup::Unlisted, false, std::nullopt, std::nullopt},
      {"joint", "Kloub", "joint", 45, 1, CommandGroup::Assemble, true, std::nullopt,
       platform::Shortcut{{}, Key::J}},
      {"sketch", "Vytvořit náčrt", "sketch", 33, 0, CommandGroup::Create, true, std::nullopt, std::nullopt},
      {"sk_rect3", "Obdélník třemi body", "sk_rect3", 1, 0, CommandGroup::SketchCreate, false, "Obdélník",
       std::nullopt},
      {"sk_patcirc", "Kruhové pole", "sk_patcirc", 33, 5, CommandGroup::SketchCreate, false, std::nullopt,
       std::nullopt},
      {"sk_offset", "Odsadit (O)", "sk_offset", 33, 1, CommandGroup::SketchModify, true, std::nullopt,
       std::nullopt},
      {"sk_c_horver", "Vodorovně/svisle", "c_horizontal", 33, 0, CommandGroup::SketchConstraints, true,
       std::nullopt, std::nullopt},
      {"sk_construction", "Konstrukční (X)", "sk_construction", 33, 1, CommandGroup::SketchModify, true,
       std::nullopt, std::nullopt},
      {"sketch_finish", "Dokončit náčrt", "sk_finish", 33, 0, CommandGroup::SketchFinish, true, std::nullopt,
       std::nullopt},
      {"midplane", "Středová rovina", "plane_mid", 46, 0, CommandGroup::Construct, false, std::nullopt,
       std::nullopt},
      {"plane_along_path", "Rovina podél cesty", "plane_along_path", 46, 0, CommandGroup::Construct, false,
       std::nullopt, std::nullopt},
      {"axis_cylinder", "Osa válcem/kuželem/torusem", "axis_cylinder", 47, 1, CommandGroup::Construct, true,
       std::nullopt, std::nullopt},
      {"point_vertex", "Bod ve vrcholu", "point_vertex", 48, 2, CommandGroup::Construct, true, std::nullopt,
       std::nullopt},
      {"point_circle", "Bod ve středu kružnice/koule/torusu", "point_circle", 48, 2, CommandGroup::Construct,
       false, std::nullopt, std::nullopt},
      {"stl_extrude", "Vysunutí do STL", "extrude", 34, 5, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"stl_mirror", "Zrcadlit STL", "mirror", 65, 5, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"new_document", "Nový návrh", "new_document", 29, 0, CommandGroup::File, false, std::nullopt,
       ctrl(Key::N)},
      {"open", "Otevřít...", "open", 29, 0, CommandGroup::File, false, std::nullopt, ctrl(Key::O)},
      {"save", "Uložit", "save", 30, 1, CommandGroup::File, false, std::nullopt, ctrl(Key::S)},
      {"save_as", "Uložit jako...", "save_as", 30, 1, CommandGroup::File, false, std::nullopt, std::nullopt},
      {"export_stl", "Exportovat STL...", "export_stl", 65, 2, CommandGroup::File, false, std::nullopt,
       std::nullopt},
      {"close_document", "Zavřít", "close_document", 29, 3, CommandGroup::File, false, std::nullopt,
       ctrl(Key::W)},
      {"data_panel", "Datový panel", "data_panel", 28, 0, CommandGroup::Unlisted, false, std::nullopt,
       platform::Shortcut{{true, false, false, false, true}, Key::P}},
      {"new_component", "Nová komponenta", "component", 44, 0, CommandGroup::Assemble, true, std::nullopt,
       std::nullopt},
      {"change_parameters", "Změnit parametry", "parameters", 63, 9, CommandGroup::Modify, false,
       std::nullopt, std::nullopt},
      {"extrude", "Vysunutí", "extrude", 34, 0, CommandGroup::Create, true, std::nullopt, plain(Key::E)},
      {"web", "Síť žeber", "web", 34, 0, CommandGroup::Create, false, std::nullopt, std::nullopt},
      {"hole", "Díra", "hole", 36, 1, CommandGroup::Create, true, std::nullopt, plain(Key::H)},
      {"coil", "Šroubovice", "coil", 37, 2, CommandGroup::Create, false, std::nullopt, std::nullopt},
      {"thicken", "Zesilit", "thicken", 64, 3, CommandGroup::Create, false, std::nullopt, std::nullopt},
      {"press_pull", "Tlačit/táhnout", "press_pull", 40, 0, CommandGroup::Modify, true, std::nullopt,
       plain(Key::Q)},
      {"fillet", "Zaoblení", "fillet", 38, 0, CommandGroup::Modify, true, std::nullopt, plain(Key::F)},
      {"chamfer", "Zkosení", "chamfer", 39, 0, CommandGroup::Modify, true, std::nullopt, std::nullopt},
      {"offset_face", "Odsadit plochu", "offset_face", 40, 1, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"split_face", "Rozdělit plochu", "split_face", 42, 1, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"move", "Přesunout/kopírovat", "move", 43, 2, CommandGroup::Modify, true, std::nullopt, plain(Key::M)},
      {"delete_bodies", "Smazat", "delete", 70, 2, CommandGroup::Modify, false, std::nullopt, std::nullopt},
      {"duplicate", "Duplikovat", "duplicate", 43, 2, CommandGroup::Modify, false, std::nullopt,
       ctrl(Key::D)},
      {"copy_bodies", "Kopírovat", "copy_bodies", 43, 2, CommandGroup::Modify, false, std::nullopt,
       ctrl(Key::C)},
      {"paste_bodies", "Vložit kopii", "paste_bodies", 43, 2, CommandGroup::Modify, false, std::nullopt,
       ctrl(Key::V)},
      {"physical_material", "Fyzikální materiál", "physical_material", 64, 8, CommandGroup::Modify, false,
       std::nullopt, std::nullopt},
      {"appearance", "Vzhled", "appearance", 64, 8, CommandGroup::Modify, false, std::nullopt, plain(Key::A)},
      {"measure", "Měření", "measure", 49, 0, CommandGroup::Inspect, true, std::nullopt, plain(Key::I)},
      {"section_analysis", "Analýza řezu", "section", 50, 1, CommandGroup::Inspect, true, std::nullopt,
       std::nullopt},
      {"center_of_mass", "Těžiště", "center_of_mass", 48, 1, CommandGroup::Inspect, false, std::nullopt,
       std::nullopt},
      {"insert_mesh", "Vložit síť (STL, 3MF)", "insert_mesh", 51, 0, CommandGroup::Insert, true, std::nullopt,
       std::nullopt},
      {"insert_step", "Vložit STEP", "insert_step", 29, 0, CommandGroup::Insert, false, std::nullopt,
       std::nullopt},
      {"insert_dxf", "Vložit DXF", "insert_dxf", 29, 1, CommandGroup::Insert, false, std::nullopt,
       std::nullopt},
      {"canvas", "Plátno", "canvas", 29, 1, CommandGroup::Insert, false, std::nullopt, std::nullopt},
      {"stl_cut", "Řez tvarem (STL)", "stl_cut", 69, 3, CommandGroup::Modify, true, std::nullopt,
       std::nullopt},
      {"stl_region", "Upravit oblast (STL)", "stl_move_region", 65, 3, CommandGroup::Modify, false,
       std::nullopt, std::nullopt},
      {"combine_stl_solid", "Kombinovat STL se solidem", "combine_stl_solid", 41, 3, CommandGroup::Modify,
       false, std::nullopt, std::nullopt},
      {"variants", "Varianty (export STL)", "variants", 65, 4, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"export_3mf", "Exportovat 3MF...", "export_3mf", 65, 2, CommandGroup::File, false, std::nullopt,
       std::nullopt},
      {"export_step", "Exportovat STEP...", "export_step", 29, 2, CommandGroup::File, false, std::nullopt,
       std::nullopt},
  };
  for (const Row& row : rows) {
    // A missing id gives a null pointer, so the assertion has to come before the fields are read.
    // It ends the whole test, which means the rows after a missing one are not checked in that
    // run.
    const CommandEntry* e = r.find(row.id);
    ASSERT_NE(e, nullptr) << row.id;
    EXPECT_EQ(e->label, row.label) << row.id;
    EXPECT_EQ(e->icon, row.icon) << row.id;
    // The painted icon is a number kept beside the icon name, and the two vary independently:
    // "open" and "canvas" share number 29 under different names.
    EXPECT_EQ(e->painted_icon, row.painted) << row.id;
    EXPECT_EQ(e->section, row.section) << row.id;
    EXPECT_EQ(e->toolbar_group, row.group) << row.id;
    EXPECT_EQ(e->primary, row.primary) << row.id;
    EXPECT_EQ(e->family, row.family) << row.id;
    EXPECT_EQ(e->shortcut, row.shortcut) << row.id;
    EXPECT_NE(e->run, nullptr) << row.id;
  }
  // Each comparison adds 0 or 1, so this counts the construction commands flagged as primary over
  // the whole registry, including those the sample above leaves out.
  int primary_constructs = 0;
  for (const auto& e : r.commands)
    primary_constructs += e.toolbar_group == CommandGroup::Construct && e.primary;
  EXPECT_EQ(primary_constructs, 3);

  // Joint, sketch, the three construction kinds, 28 model step kinds, 11 insert and mesh kinds,
  // plugin steps.
  ASSERT_EQ(r.editors.size(), 5u + 28u + 11u + 1u);
  // at() throws when the key is absent, so a missing row fails the test here instead of being
  // added silently, as operator[] on a map would do.
  EXPECT_EQ(r.editors.at("joint").icon, "joint");
  EXPECT_EQ(r.editors.at("sketch").painted_icon, 33);
  EXPECT_EQ(r.editors.at("construct_plane").icon, "plane_offset");
  EXPECT_EQ(r.editors.at("construct_axis").painted_icon, 47);
  EXPECT_EQ(r.editors.at("construct_point").icon, "point");

  // Yields pairs of a section and its commands. The three construction sections are planes, axes
  // and points: "midplane" has section 0, "axis_cylinder" section 1 and "point_vertex" section 2.
  const auto construct = commands_by_section(r, CommandGroup::Construct);
  ASSERT_EQ(construct.size(), 3u);
  EXPECT_EQ(construct[0].second.size(), 8u);
  EXPECT_EQ(construct[1].second.size(), 5u);
  EXPECT_EQ(construct[2].second.size(), 6u);
  EXPECT_EQ(construct[2].second.front()->id, "point_vertex");
  const auto inspect = commands_by_section(r, CommandGroup::Inspect);
  ASSERT_EQ(inspect.size(), 2u);
  // Within a section the commands stay in registration order: "section_analysis" and
  // "center_of_mass" both have section 1, and the latter is the last inspect row, at index 113.
  EXPECT_EQ(inspect[1].second.front()->id, "section_analysis");
  // The "Soubor" menu's export group: STL from the file table, then 3MF and STEP.
  const auto file = commands_by_section(r, CommandGroup::File);
  // Four sections, 0 to 3. The file block also registers "data_panel", "new_component" and
  // "change_parameters", but those carry other groups and so do not show up here.
  ASSERT_EQ(file.size(), 4u);
  std::vector<std::string_view> exports;
  for (const CommandEntry* e : file[2].second)
    exports.push_back(e->id);
  // "export_stl" is registered at index 9 and "export_step" at 130, with "close_document" of
  // section 3 in between at 10. The late rows still join section 2, so grouping goes by the
  // section number and not by neighbouring rows.
  EXPECT_EQ(exports, (std::vector<std::string_view>{"export_stl", "export_3mf", "export_step"}));
}

// Which step kinds reopen a tool, with the icons they show in the timeline.
TEST(CommandRegistry, StepKindRows) {
  CommandRegistry r;
  register_commands(r);
  struct Row {
    std::string_view tag, icon;
    std::uint8_t painted;
    bool editor;
  };
  // The icon of a step kind is set apart from that of the command with the same name. The "web"
  // step shows "rib" where the command shows "web", and the "coil" step has painted icon 34 where
  // the command has 37. Changing one table therefore does not change the other.
  const Row rows[] = {
      {"extrude", "extrude", 34, true},
      {"web", "rib", 34, true},
      {"coil", "coil", 34, true},
      {"primitive", "box", 37, true},
      {"fillet", "fillet", 38, true},
      {"move_copy", "move", 43, true},
      {"delete", "delete", 70, false},
      {"offset_face", "press_pull", 40, true},
      {"canvas", "canvas", 29, true},
      {"import_stl", "insert_mesh", 51, true},
      {"import_3mf", "insert_mesh", 51, false},
      {"import_step", "insert_step", 29, false},
      {"group", "group", 41, true},
      {"stick", "stick", 43, false},
      {"stl_rotate_region", "stl_rotate_region", 65, true},
      {"combine_stl_solid", "combine", 41, false},
      {"stl_feature", "stl_feature", 65, false},
  };
  for (const Row& row : rows) {
    const auto it = r.editors.find(std::string(row.tag));
    ASSERT_NE(it, r.editors.end()) << row.tag;
    EXPECT_EQ(it->second.icon, row.icon) << row.tag;
    EXPECT_EQ(it->second.painted_icon, row.painted) << row.tag;
    // A row without a handler still has to exist, since it supplies the timeline icon: "delete"
    // shows icon 70 although it opens no tool.
    EXPECT_EQ(it->second.handler != nullptr, row.editor) << row.tag;
  }
  // Every row names a step kind that exists.
  for (const auto& [tag, editor] : r.editors) {
    bool known = false;
    // An empty identifier marks the end of the kinds, so the loop needs no count and picks up a
    // newly added kind by itself.
    for (std::size_t i = 0; !doc::step_kind_identifier(i).empty(); ++i)
      known = known || doc::step_kind_identifier(i) == tag;
    EXPECT_TRUE(known) << tag;
  }
}

// No command and no step kind that reopens in a tool stands without a handler of its own: nothing
// is left that would answer in their place.
TEST(CommandRegistry, EveryCommandAndEveryStepKindWithAToolHasItsHandler) {
  CommandRegistry r;
  register_commands(r);
  // Goes over the whole registry, while the handler check in TablesInOrder reaches only its
  // sampled rows.
  for (const CommandEntry& e : r.commands)
    EXPECT_NE(e.run, nullptr) << e.id;
  // The step kinds that open in no tool of their own: the generic step editor takes them.
  const std::set<std::string_view> without_tool = {"delete", "import_3mf", "import_step", "stick",
                                                   "combine_stl_solid", "stl_feature"};
  for (std::size_t i = 0; !doc::step_kind_identifier(i).empty(); ++i) {
    const std::string_view tag = doc::step_kind_identifier(i);
    const auto it = r.editors.find(std::string(tag));
    ASSERT_NE(it, r.editors.end()) << tag; // every kind has its row, with its timeline icon
    // The comparison works both ways: it fails when a kind outside the set has no handler, and
    // also when a kind in the set gains one. Giving such a kind a tool therefore means removing it
    // from the set, and updating its row in StepKindRows if it has one.
    EXPECT_EQ(it->second.handler == nullptr, without_tool.contains(tag)) << tag;
  }
}

// The two handlers are never called here; the test only compares the stored pointer with their
// addresses. Their bodies differ, which matters because some linkers fold identical functions into
// one address, and then the comparison could not tell them apart.
void first_handler(App& app) {
  app.nav_mode = 1;
}
void second_handler(App& app) {
  app.nav_mode = 2;
}

// Commands and step editors treat a repeated key in opposite ways: the command registry keeps the
// first entry and logs the second, while the editor map keeps the last.
TEST(CommandRegistry, DuplicateKeepsTheFirst) {
  CommandRegistry r;
  // Inserted before stderr is captured, so the log holds only what the second insertion writes.
  // The two entries share the id "x" and differ in label and handler, which is how the survivor is
  // recognised.
  command_registry_insert(
      r, {std::nullopt, "x", "První", first_handler, "", 0, std::nullopt, 0, CommandGroup::Create, false});
  ::testing::internal::CaptureStderr();
  command_registry_insert(
      r, {std::nullopt, "x", "Druhý", second_handler, "", 0, std::nullopt, 0, CommandGroup::Create, false});
  // Ends the capture and returns its text, so it has to run before the log is examined.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.commands[0].label, "První");
  EXPECT_EQ(r.commands[0].run, &first_handler);
  EXPECT_THAT(log, HasSubstr("kovra_app::commands: prikaz 'x' je v registru dvakrat, druhy se ignoruje"));
  // The first and the last occurrence coincide only when the text appears once. Both searches
  // would also agree, on npos, if it were absent, so this check depends on the HasSubstr
  // expectation before it.
  EXPECT_EQ(log.find("prikaz 'x'"), log.rfind("prikaz 'x'")); // one line

  // Same key twice: icon "b" must replace "a", so a later registration can override the editor of
  // a step kind.
  edit_handler_map_insert(r, "sketch", StepEditor{nullptr, "a", 1});
  edit_handler_map_insert(r, "sketch", StepEditor{nullptr, "b", 2});
  EXPECT_EQ(r.editors.at("sketch").icon, "b");
}

// Calls run_command directly on an App, without drawing frames, so the effects are checked as soon
// as the call returns. GoogleTest builds a new fixture for each test, so nothing carries over from
// one test to the other.
class RunCommand : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  // Members are initialised in declaration order: the driver supplies the context and the context
  // builds the App. They are destroyed in reverse, so the App goes before the driver. Keep this
  // order.
  platform::CreationContext ctx = driver.creation_context();
  App app{ctx, StartupArgs{}};
};

TEST_F(RunCommand, StatusAndRecentCommands) {
  // An empty status means the command must leave the status line unset. The recorded flag tells
  // whether its id enters the recent list.
  struct Case {
    std::string_view id;
    std::optional<StatusLine> status;
    bool recorded;
  };
  // Recording does not depend on success: "sk_line" only reports that a sketch must be opened
  // first, yet it is recorded, while "undo" and "settings" are not. The cases share one App and
  // the loop resets only the status and the recent list, so other state left by a command reaches
  // the next case and the order of rows can matter.
  const Case cases[] = {
      // The joint command starts its tool on the real document and says nothing.
      {"joint", std::nullopt, true},
      {"undo", StatusLine{"Zpět: není co vrátit", true}, false},
      {"redo", StatusLine{"Znovu: není co vrátit", true}, false},
      {"select", std::nullopt, false},
      {"selection_filter", std::nullopt, false},
      {"settings", std::nullopt, false},
      {"sk_line", StatusLine{"Nástroj náčrtu: nejdřív otevřete náčrt", true}, true},
      {"sk_construction", std::nullopt, true},
      {"sketch_finish", std::nullopt, false},
      // A construction command starts its tool and says nothing.
      {"plane_three_points", std::nullopt, true},
      // So does the mesh pattern command, on the real document.
      {"stl_pattern", std::nullopt, true},
      // On a real document with nothing selected the sketch command starts its plane tool.
      {"sketch", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Without this reset the text left by "redo" would still be there for "select", which expects
    // none. Clearing the recent list likewise lets the check demand exactly one id or an empty
    // list.
    app.status.reset();
    app.user_settings.recent_cmds.clear();
    run_command(app, c.id);
    EXPECT_EQ(app.status, c.status) << c.id;
    EXPECT_EQ(app.user_settings.recent_cmds,
              c.recorded ? std::vector<std::string>{std::string(c.id)} : std::vector<std::string>{})
        << c.id;
    // The marker of the running command must be empty once run_command has returned, for commands
    // that are not recorded too.
    EXPECT_FALSE(app.running_command) << c.id;
  }
  // The loop has already run both commands once, so the flags are set to a known state first. From
  // false, the first "selection_filter" gives true and the second gives false again, which shows
  // that it toggles.
  app.show_selection_filter = false;
  app.show_preferences = false;
  run_command(app, "selection_filter");
  run_command(app, "settings");
  EXPECT_TRUE(app.show_selection_filter);
  EXPECT_TRUE(app.show_preferences);
  run_command(app, "selection_filter");
  EXPECT_FALSE(app.show_selection_filter);
}

TEST_F(RunCommand, UnknownIdIsLoggedAndNothingElseHappens) {
  app.status.reset();
  ::testing::internal::CaptureStderr();
  // Both calls fall within one capture, so the log must hold the complaint about the unknown id
  // and then the normal entry of a known command, with its id and label.
  run_command(app, "nic");
  run_command(app, "joint");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("kovra_app::app: neznamy prikaz 'nic'"));
  EXPECT_THAT(log, HasSubstr("kovra_app::app: prikaz: joint (Kloub)"));
  // The list is not cleared in this test, so this also relies on a new App starting with no recent
  // commands. Exactly one entry shows that "nic" was not recorded.
  EXPECT_EQ(app.user_settings.recent_cmds, std::vector<std::string>{"joint"});
}

} // namespace
} // namespace kovra::app
