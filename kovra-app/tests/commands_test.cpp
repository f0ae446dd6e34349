// The command table: its rows in registration order, the insertion rule, sections, and what
// running a command records and reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/commands.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"

namespace kovra::app {
namespace {

using platform::Key;
using ::testing::HasSubstr;

std::vector<std::string_view> ids(const CommandRegistry& r) {
  std::vector<std::string_view> out;
  for (const auto& e : r.commands)
    out.push_back(e.id);
  return out;
}

TEST(CommandRegistry, TablesInOrder) {
  CommandRegistry r;
  register_commands(r);
  const auto all = ids(r);
  ASSERT_EQ(all.size(), 5u + 2u + 1u + 35u + 2u + 19u + 6u);
  const std::vector<std::string_view> head(all.begin(), all.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::string_view>{"select", "selection_filter", "undo", "redo", "settings",
                                                 "joint", "drive_joints", "sketch", "sk_line", "sk_rect2"}));
  EXPECT_EQ(all[42], "sk_c_symmetric");
  EXPECT_EQ(all[43], "sk_construction");
  EXPECT_EQ(all[44], "sketch_finish");
  EXPECT_EQ(all[45], "plane_offset");
  EXPECT_EQ(all[63], "point_along_path");
  EXPECT_EQ(all[64], "stl_hole");
  EXPECT_EQ(all.back(), "stl_mirror");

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
  const Row rows[] = {
      {"select", "Vybrat", "select", 52, 0, CommandGroup::Select, true, std::nullopt, std::nullopt},
      {"selection_filter", "Filtr výběru", "", 52, 1, CommandGroup::Select, false, std::nullopt,
       std::nullopt},
      {"undo", "Zpět", "", 31, 0, CommandGroup::Unlisted, false, std::nullopt, ctrl_z},
      {"redo", "Znovu", "", 32, 0, CommandGroup::Unlisted, false, std::nullopt, ctrl_y},
      {"settings", "Předvolby", "", 63, 0, CommandGroup::Unlisted, false, std::nullopt, std::nullopt},
      {"joint", "Kloub", "joint", 45, 1, CommandGroup::Assemble, true, std::nullopt,
       platform::Shortcut{{}, Key::J}},
      {"sketch", "Vytvořit náčrt", "sketch", 33, 0, CommandGroup::Create, true, std::nullopt, std::nullopt},
      {"sk_rect3", "Obdélník třemi body", "sk_rect3", 1, 0, CommandGroup::SketchCreate, false, "Obdélník",
       std::nullopt},
      {"sk_patcirc", "Kruhové pole", "pattern", 33, 5, CommandGroup::SketchCreate, false, std::nullopt,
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
      {"plane_along_path", "Rovina podél cesty", "plane_offset", 46, 0, CommandGroup::Construct, false,
       std::nullopt, std::nullopt},
      {"axis_cylinder", "Osa válcem/kuželem/torusem", "axis", 47, 1, CommandGroup::Construct, true,
       std::nullopt, std::nullopt},
      {"point_vertex", "Bod ve vrcholu", "point", 48, 2, CommandGroup::Construct, true, std::nullopt,
       std::nullopt},
      {"point_circle", "Bod ve středu kružnice/koule/torusu", "point", 48, 2, CommandGroup::Construct, false,
       std::nullopt, std::nullopt},
      {"stl_extrude", "Vysunutí do STL", "extrude", 34, 5, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
      {"stl_mirror", "Zrcadlit STL", "mirror", 65, 5, CommandGroup::Modify, false, std::nullopt,
       std::nullopt},
  };
  for (const Row& row : rows) {
    const CommandEntry* e = r.find(row.id);
    ASSERT_NE(e, nullptr) << row.id;
    EXPECT_EQ(e->label, row.label) << row.id;
    EXPECT_EQ(e->icon, row.icon) << row.id;
    EXPECT_EQ(e->painted_icon, row.painted) << row.id;
    EXPECT_EQ(e->section, row.section) << row.id;
    EXPECT_EQ(e->toolbar_group, row.group) << row.id;
    EXPECT_EQ(e->primary, row.primary) << row.id;
    EXPECT_EQ(e->family, row.family) << row.id;
    EXPECT_EQ(e->shortcut, row.shortcut) << row.id;
    EXPECT_NE(e->run, nullptr) << row.id;
  }
  int primary_constructs = 0;
  for (const auto& e : r.commands)
    primary_constructs += e.toolbar_group == CommandGroup::Construct && e.primary;
  EXPECT_EQ(primary_constructs, 3);

  ASSERT_EQ(r.editors.size(), 5u);
  EXPECT_EQ(r.editors.at("joint").icon, "joint");
  EXPECT_EQ(r.editors.at("sketch").painted_icon, 33);
  EXPECT_EQ(r.editors.at("construct_plane").icon, "plane_offset");
  EXPECT_EQ(r.editors.at("construct_axis").painted_icon, 47);
  EXPECT_EQ(r.editors.at("construct_point").icon, "point");

  const auto construct = commands_by_section(r, CommandGroup::Construct);
  ASSERT_EQ(construct.size(), 3u);
  EXPECT_EQ(construct[0].second.size(), 8u);
  EXPECT_EQ(construct[1].second.size(), 5u);
  EXPECT_EQ(construct[2].second.size(), 6u);
  EXPECT_EQ(construct[2].second.front()->id, "point_vertex");
  EXPECT_TRUE(commands_by_section(r, CommandGroup::Inspect).empty());
}

void first_handler(App& app) {
  app.nav_mode = 1;
}
void second_handler(App& app) {
  app.nav_mode = 2;
}

TEST(CommandRegistry, DuplicateKeepsTheFirst) {
  CommandRegistry r;
  command_registry_insert(
      r, {std::nullopt, "x", "První", first_handler, "", 0, std::nullopt, 0, CommandGroup::Create, false});
  ::testing::internal::CaptureStderr();
  command_registry_insert(
      r, {std::nullopt, "x", "Druhý", second_handler, "", 0, std::nullopt, 0, CommandGroup::Create, false});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.commands[0].label, "První");
  EXPECT_EQ(r.commands[0].run, &first_handler);
  EXPECT_THAT(log, HasSubstr("kovra_app::commands: prikaz 'x' je v registru dvakrat, druhy se ignoruje"));
  EXPECT_EQ(log.find("prikaz 'x'"), log.rfind("prikaz 'x'")); // one line

  edit_handler_map_insert(r, "sketch", StepEditor{nullptr, "a", 1});
  edit_handler_map_insert(r, "sketch", StepEditor{nullptr, "b", 2});
  EXPECT_EQ(r.editors.at("sketch").icon, "b");
}

class RunCommand : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  platform::CreationContext ctx = driver.creation_context();
  App app{ctx, StartupArgs{}};
};

TEST_F(RunCommand, StatusAndRecentCommands) {
  struct Case {
    std::string_view id;
    std::optional<StatusLine> status;
    bool recorded;
  };
  const Case cases[] = {
      {"joint", StatusLine{"Kloub: zatím není k dispozici", true}, true},
      {"undo", StatusLine{"Zpět: není co vrátit", true}, false},
      {"redo", StatusLine{"Znovu: není co vrátit", true}, false},
      {"select", std::nullopt, false},
      {"selection_filter", std::nullopt, false},
      {"settings", std::nullopt, false},
      {"sk_line", StatusLine{"Nástroj náčrtu: nejdřív otevřete náčrt", true}, true},
      {"sk_construction", std::nullopt, true},
      {"sketch_finish", std::nullopt, false},
      {"plane_three_points", StatusLine{"Rovina třemi body: zatím není k dispozici", true}, true},
      {"stl_pattern", StatusLine{"Pole STL: zatím není k dispozici", true}, true},
      {"sketch", StatusLine{"Vytvořit náčrt: zatím není k dispozici", true}, true},
  };
  for (const Case& c : cases) {
    app.status.reset();
    app.user_settings.recent_cmds.clear();
    run_command(app, c.id);
    EXPECT_EQ(app.status, c.status) << c.id;
    EXPECT_EQ(app.user_settings.recent_cmds,
              c.recorded ? std::vector<std::string>{std::string(c.id)} : std::vector<std::string>{})
        << c.id;
    EXPECT_FALSE(app.running_command) << c.id;
  }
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
  run_command(app, "nic");
  run_command(app, "joint");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("kovra_app::app: neznamy prikaz 'nic'"));
  EXPECT_THAT(log, HasSubstr("kovra_app::app: prikaz: joint (Kloub)"));
  EXPECT_EQ(app.user_settings.recent_cmds, std::vector<std::string>{"joint"});
}

} // namespace
} // namespace kovra::app
