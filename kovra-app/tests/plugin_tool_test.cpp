// Plugin commands and the plugin tool over real plugin folders read by the registry's own scan:
// the entries and menus made from the manifests, "Pluginy...", the tool's rows and its build as a
// user types and ticks, reopening stored steps, and the refusals.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/tools/plugins/tool.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app::tools::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Plugin folders as a user installs them, read by the registry's scan.
class Folders {
public:
  // <root>/<folder>/plugin.toml with the given lines after the id and version.
  fs::path add(std::string_view id, std::string_view version, std::string_view lines) {
    const fs::path dir = dir_.path / id;
    fs::create_directories(dir);
    // The extra lines go last because a TOML key written after a [[param]] header would belong to
    // that table. The temporary stream closes at the end of the statement, so the manifest is
    // complete on disk before any scan.
    std::ofstream(dir / "plugin.toml")
        << fmt::format("id = \"{}\"\nversion = \"{}\"\napi = \"0.1\"\n{}\n", id, version, lines);
    return dir;
  }
  // A snapshot: a folder added later is seen only by another scan.
  [[nodiscard]] std::shared_ptr<const plugin::PluginRegistry> scan() const {
    return std::make_shared<const plugin::PluginRegistry>(plugin::scan_plugins({dir_.path}));
  }
  [[nodiscard]] const fs::path& root() const { return dir_.path; }

private:
  test::TempDir dir_{"kovra_plugin_tool"};
};

// The views copy no text, so the registry holding the entries must outlive the result.
std::vector<std::string_view> ids(const std::vector<const CommandEntry*>& entries) {
  std::vector<std::string_view> out;
  for (const CommandEntry* e : entries)
    out.push_back(e->id);
  return out;
}

TEST(PluginCommands, EntriesFollowTheManifests) {
  Folders f;
  f.add("t.meric", "1.0.0", "name = \"Měřič\"\ngroup = \"inspect\"");
  f.add("t.bez_ikony", "1.0.0", "name = \"Bez ikony\"\ngroup = \"modify\"\nicon = \"chybi.png\"");
  const fs::path with_icon =
      f.add("t.s_ikonou", "1.0.0", "name = \"S ikonou\"\ngroup = \"construct\"\nicon = \"i.png\"");
  // The content is plain text, yet the command below still gets its icon: registration asks for
  // the file to be there, not for an image that decodes.
  std::ofstream(with_icon / "i.png") << "obrázek";
  f.add("t.kolo", "1.0.0", "name = \"Kolo\"\ngroup = \"insert\"");
  f.add("t.zub", "2.1", "name = \"Zub\"\ngroup = \"insert\"");
  f.add("t.tvar", "1.0.0", "name = \"Tvar\"");
  const auto plugins = f.scan();
  ASSERT_TRUE(plugins->errors.empty()) << plugins->errors.front();
  CommandRegistry r;
  register_commands(r, *plugins);

  // `icon` is the name expected in the entry, empty when the manifest names no icon or names a
  // file that does not exist; `icon_path` tells whether a path can be looked up for the command.
  struct Case {
    std::string_view id, label;
    CommandGroup group;
    std::string_view icon;
    bool icon_path;
  };
  // t.tvar gives no group and lands in Create. t.zub is left out here and checked through the
  // order of the Insert menu below.
  for (const Case& c : {
           Case{"plugin:t.meric", "Měřič", CommandGroup::Inspect, "", false},
           Case{"plugin:t.bez_ikony", "Bez ikony", CommandGroup::Modify, "", false},
           Case{"plugin:t.s_ikonou", "S ikonou", CommandGroup::Construct, "plugin:t.s_ikonou", true},
           Case{"plugin:t.kolo", "Kolo", CommandGroup::Insert, "", false},
           Case{"plugin:t.tvar", "Tvar", CommandGroup::Create, "", false},
       }) {
    const CommandEntry* e = r.find(c.id);
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->label, c.label);
    EXPECT_EQ(e->toolbar_group, c.group) << c.id;
    EXPECT_EQ(e->section, 9) << c.id;
    EXPECT_EQ(e->icon, c.icon) << c.id;
    // The painted icon is the same with and without an icon file, so there is one to fall back on
    // in both cases.
    EXPECT_EQ(e->painted_icon, 63) << c.id;
    EXPECT_FALSE(e->primary) << c.id;
    EXPECT_FALSE(e->shortcut) << c.id;
    // The lookup takes the command id alone, not the registry `r`, so it relies on what
    // register_commands() recorded outside of it.
    EXPECT_EQ(plugin_icon_path_of(c.id).has_value(), c.icon_path) << c.id;
  }
  EXPECT_EQ(plugin_icon_path_of("plugin:t.s_ikonou"), with_icon / "i.png");

  // The insert plugins in registry order at the end of the menu, then "Pluginy...".
  const auto sections = commands_by_section(r, CommandGroup::Insert);
  // Calling back() on an empty vector is undefined, so the test has to stop here.
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.back().first, 9);
  EXPECT_THAT(ids(sections.back().second),
              ::testing::ElementsAre("plugin:t.kolo", "plugin:t.zub", "plugins_info"));
  EXPECT_EQ(r.find("plugins_info")->label, "Pluginy...");
  // The editor entry is keyed "plugin", not by a plugin's id, and its icon is that same general
  // name even though t.s_ikonou has an icon of its own.
  const auto editor = r.editors.find("plugin");
  ASSERT_NE(editor, r.editors.end());
  EXPECT_EQ(editor->second.painted_icon, 63);
  EXPECT_EQ(editor->second.icon, "plugin");
}

TEST(PluginCommands, LoadErrorsAreLoggedOnceEach) {
  Folders f;
  f.add("t.dobry", "1.0.0", "name = \"Dobrý\"");
  // Valid TOML with a value of the wrong type, so the error comes from checking the manifest and
  // not from parsing it.
  f.add("t.zly", "1.0.0", "name = 5");
  const auto plugins = f.scan();
  ASSERT_EQ(plugins->errors.size(), 1u);
  CommandRegistry r;
  ::testing::internal::CaptureStderr();
  register_commands(r, *plugins);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line = fmt::format("plugin: {}", plugins->errors.front());
  EXPECT_THAT(log, HasSubstr(line));
  // Equal positions mean a single occurrence; HasSubstr above has already ruled out that both are
  // npos.
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_THAT(log, HasSubstr(kPluginsLog));
  // A broken folder costs only its own command; the good one beside it is still registered.
  EXPECT_TRUE(r.find("plugin:t.dobry"));
}

TEST(PluginCommands, InfoTellsWhatIsInstalledAndWhatFailed) {
  struct Case {
    std::vector<std::tuple<std::string_view, std::string_view, std::string_view>>
        plugins; // id, version, name
    // Adds a folder whose version "x" the scan refuses, giving exactly one error next to the good
    // plugins.
    bool broken;
    std::string_view info; // the information before any error
  };
  for (const Case& c : {
           Case{{}, false, "Žádný plugin není nainstalovaný"},
           Case{
               {{"t.kolo", "1.0.0", "Kolo"}, {"t.zub", "2.1", "Zub"}}, false, "Pluginy: Kolo 1.0.0, Zub 2.1"},
           Case{{{"t.kolo", "1.0.0", "Kolo"}, {"t.zub", "2.1", "Zub"}}, true, "Pluginy: Kolo 1.0.0, Zub 2.1"},
       }) {
    Folders f;
    for (const auto& [id, version, name] : c.plugins)
      f.add(id, version, fmt::format("name = \"{}\"", name));
    if (c.broken)
      f.add("t.zly", "x", "name = \"Zlý\"");
    test::ToolDriver t;
    // Only the plugin registry is replaced, not the command table: show_plugins_info() is called
    // directly and reads the registry from the app.
    t.app().plugins = f.scan();
    ::testing::internal::CaptureStderr();
    show_plugins_info(t.app());
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The list of installed plugins reaches the log in both cases. The status line has room for
    // one message, and there an error takes the place of the list.
    EXPECT_THAT(log, HasSubstr(c.info));
    ASSERT_TRUE(t.app().status);
    if (c.broken) {
      ASSERT_EQ(t.app().plugins->errors.size(), 1u);
      EXPECT_EQ(t.app().status->text, fmt::format("Plugin: {}", t.app().plugins->errors.front()));
      EXPECT_TRUE(t.app().status->warning);
    } else {
      // Only the beginning is compared, so the status may go on after the list.
      EXPECT_THAT(t.app().status->text, StartsWith(std::string(c.info)));
      EXPECT_FALSE(t.app().status->warning);
    }
  }
}

// The manifest of a plugin with a parameter of every kind.
constexpr std::string_view kEveryKind = R"(name = "Vzorek"
group = "create"
[[param]]
id = "delka"
label = "Délka"
kind = "length"
default = "10"
min = 1
help = "Délka hrany"
[[param]]
id = "uhel"
label = "Úhel"
kind = "angle"
default = "30"
[[param]]
id = "podil"
label = "Podíl"
kind = "number"
default = "0.5"
[[param]]
id = "pocet"
label = "Počet"
kind = "integer"
default = "3"
help = "Kolik kusů"
[[param]]
id = "plny"
label = "Plný"
kind = "bool"
default = "1"
[[param]]
id = "duty"
label = "Dutý"
kind = "bool"
default = "0"
)";

// Runs the plugin tool over one installed plugin, t.vzorek 1.2.0. The helpers reach the tool
// through the app's current session, so a test opens the tool by command or by editing a step
// before it calls outcome() or expr().
class PluginToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    f.add("t.vzorek", "1.2.0", kEveryKind);
    use(f.scan());
  }
  // Replaces the plugins and the commands together: a command table made from another registry
  // could offer plugins the app no longer has.
  void use(std::shared_ptr<const plugin::PluginRegistry> plugins) {
    t.app().plugins = plugins;
    auto r = std::make_shared<CommandRegistry>();
    register_commands(*r, *plugins);
    t.app().commands = std::move(r);
  }
  // Null without a session or when another kind of tool is open. Looked up on each call, because
  // the tool belongs to the session and a kept pointer would dangle once that ends.
  PluginTool* tool() {
    return t.app().tool_session ? dynamic_cast<PluginTool*>(t.app().tool_session->tool.get()) : nullptr;
  }
  // Calls the tool's build directly and hands the result to nobody, so a test can build repeatedly
  // within one session without confirming it.
  ToolOutcome outcome() { return tool()->build({}, t.app()); }
  const doc::PluginStep* last_step() {
    const auto& steps = t.document().recipe.steps;
    return steps.empty() ? nullptr : std::get_if<doc::PluginStep>(&steps.back().kind);
  }
  // The expression text the tool would store for a parameter, from a fresh build. The two
  // bracketed texts tell a build that made no step from a step lacking the parameter when a
  // comparison fails.
  std::string expr(std::string_view name) {
    const ToolOutcome o = outcome();
    const auto* step = std::get_if<ToolNewStep>(&o);
    if (!step)
      return "(no step)";
    for (const auto& p : std::get<doc::PluginStep>(step->kind).params)
      if (p.name == name)
        return p.expr.text;
    return "(none)";
  }

  // Declared before the driver and so destroyed after it: the plugin folders outlast the app that
  // uses them.
  Folders f;
  test::ToolDriver t;
};

TEST_F(PluginToolTest, RowsFollowTheParameterKinds) {
  t.command("plugin:t.vzorek");
  t.frames(2);
  ASSERT_TRUE(tool());
  EXPECT_EQ(tool()->title(), "Vzorek");
  EXPECT_EQ(tool()->id().command, ""); // no icon file
  EXPECT_EQ(tool()->id().painted_icon, 63);
  struct Case {
    std::string_view label;
    doc::Unit unit;
    std::string_view text;
  };
  // In the manifest's order, which the fields must follow since the loop compares them by
  // position. A yes/no parameter is a text field too, holding "1" or "0".
  const Case cases[] = {{"Délka", doc::Unit::mm, "10"},    {"Úhel", doc::Unit::deg, "30"},
                        {"Podíl", doc::Unit::none, "0.5"}, {"Počet", doc::Unit::none, "3"},
                        {"Plný", doc::Unit::none, "1"},    {"Dutý", doc::Unit::none, "0"}};
  // Must stop the test on a mismatch, because the loop and the check box tests index `fields`
  // directly.
  ASSERT_EQ(tool()->fields.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(tool()->fields[i].label, cases[i].label);
    EXPECT_EQ(tool()->fields[i].unit, cases[i].unit) << cases[i].label;
    EXPECT_EQ(tool()->fields[i].text, cases[i].text) << cases[i].label;
    EXPECT_TRUE(test::find_text(cases[i].label)) << test::all_drawn_text();
  }
  // Help lines under their rows.
  const auto length = test::find_text("Délka"), help = test::find_text("Délka hrany");
  const auto count = test::find_text("Počet"), count_help = test::find_text("Kolik kusů");
  ASSERT_TRUE(length && help && count && count_help) << test::all_drawn_text();
  // Screen y grows downwards, so the help's top edge lying past the label's bottom edge puts it
  // underneath.
  EXPECT_GT(help->rect.min.y, length->rect.max.y);
  EXPECT_GT(count_help->rect.min.y, count->rect.max.y);

  // The yes/no parameters are check boxes: clicking the ticked one clears it, the cleared one ticks.
  ASSERT_TRUE(t.tick("Plný"));
  ASSERT_TRUE(t.tick("Dutý"));
  t.frames(1);
  EXPECT_EQ(tool()->fields[4].text, "0");
  EXPECT_EQ(tool()->fields[5].text, "1");
  // A second click takes the box back from "0" to "1", so it toggles and is not merely cleared.
  ASSERT_TRUE(t.tick("Plný"));
  t.frames(1);
  EXPECT_EQ(tool()->fields[4].text, "1");
}

// A registry copied or moved from one that made plugin commands keeps their ids and labels when
// the registry it came from is gone (under the address sanitizer a dangling text is an error).
TEST_F(PluginToolTest, ACopiedOrMovedRegistryKeepsThePluginTexts) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    auto original = std::make_unique<CommandRegistry>();
    register_commands(*original, *t.app().plugins);
    // The operands differ in value category, so the conditional yields a temporary, moved or
    // copied from the original, and make_shared then moves that into place. The copy pass
    // therefore covers a copy followed by a move.
    auto kept = std::make_shared<CommandRegistry>(move ? std::move(*original) : *original);
    // Destroys the source before any text is read from `kept`; a view still pointing into it would
    // now dangle.
    original.reset();
    t.app().commands = kept;
    const CommandEntry* entry = kept->find("plugin:t.vzorek");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->label, "Vzorek");
    t.command("plugin:t.vzorek");
    t.frames(2);
    ASSERT_TRUE(tool());
    EXPECT_EQ(tool()->title(), "Vzorek");
    EXPECT_EQ(t.app().tool_session->command, "plugin:t.vzorek");
    // Closes the tool so that the second pass starts without a session and opens its own.
    end_tool_session(t.app(), false);
  }
}

TEST_F(PluginToolTest, BuildChecksEveryFieldAndStoresItsText) {
  t.command("plugin:t.vzorek");
  t.frames(2);
  ASSERT_TRUE(tool());
  struct Case {
    std::string_view label, text;
    // Empty: the build makes a step. Ending in ": ", the label before the resolver's message;
    // otherwise the whole error.
    std::string error;
    std::string stored;
  };
  // All rows share one session, and the build checks every field, so each row must leave its field
  // valid or its error would hide the next row's result. " 12 " is stored trimmed as "12", while
  // "2 cm" is kept as typed and not converted to "20".
  for (const Case& c : {
           Case{"Délka", "abc", "Délka: ", ""},
           Case{"Délka", "0.5", "Délka: nejméně 1", ""},
           Case{"Délka", " 12 ", "", "12"},
           Case{"Délka", "2 cm", "", "2 cm"},
           Case{"Úhel", "abc", "Úhel: ", ""},
           Case{"Počet", "4", "", "4"},
           Case{"Počet", "zuby", "Počet: ", ""},
       }) {
    ASSERT_TRUE(t.type_into(c.label, c.text)) << c.label;
    t.frames(1);
    const ToolOutcome o = outcome();
    if (!c.error.empty()) {
      const auto* error = std::get_if<ToolError>(&o);
      ASSERT_TRUE(error) << c.text;
      if (c.error.ends_with(": ")) {
        EXPECT_THAT(error->text, StartsWith(c.error)) << c.text;
        // The resolver's wording is left open; there only has to be some text after the label.
        EXPECT_GT(error->text.size(), c.error.size()) << c.text;
      } else {
        EXPECT_EQ(error->text, c.error) << c.text;
      }
      // Back to a valid value before the next row.
      ASSERT_TRUE(t.type_into(c.label, c.label == "Délka" ? "10" : c.label == "Úhel" ? "30" : "3"));
      t.frames(1);
    } else {
      ASSERT_TRUE(std::holds_alternative<ToolNewStep>(o)) << c.text;
      const auto& step = std::get<doc::PluginStep>(std::get<ToolNewStep>(o).kind);
      EXPECT_EQ(step.id, "t.vzorek");
      EXPECT_EQ(step.version, "1.2.0");
      // One field was typed, yet the step carries all six parameters.
      ASSERT_EQ(step.params.size(), 6u);
      // Two ids are enough because the rows that succeed type only into Délka and Počet; the Úhel
      // row expects an error.
      const std::string id = c.label == "Délka" ? "delka" : "pocet";
      EXPECT_EQ(expr(id), c.stored) << c.text;
    }
  }
}

TEST_F(PluginToolTest, ABareLengthKeepsTheDocumentUnitInTheStep) {
  // In a document in centimetres "3" means 3 cm to the check: the step stores "3 cm", which its
  // evaluation (reading bare lengths in millimetres) takes as 30 mm too.
  ASSERT_TRUE(doc::doc_set_units(t.document(), doc::Unit::cm));
  // Lets a frame pass with the new unit before the tool opens.
  t.frames(1);
  t.command("plugin:t.vzorek");
  t.frames(2);
  ASSERT_TRUE(t.type_into("Délka", "3"));
  t.frames(1);
  // Stored as a bare "3" it would be evaluated as 3 mm, a tenth of what was checked.
  EXPECT_EQ(expr("delka"), "3 cm");
  // 0.05 cm is 0.5 mm, below the minimum of 1 mm.
  ASSERT_TRUE(t.type_into("Délka", "0.05"));
  t.frames(1);
  // The minimum is compared in millimetres and printed that way, so the text is the same as in a
  // millimetre document.
  EXPECT_EQ(std::get<ToolError>(outcome()).text, "Délka: nejméně 1");
  // An angle is no length: it stays as typed.
  ASSERT_TRUE(t.type_into("Délka", "3"));
  // The length has to be valid again first: with 0.05 still in its field the build would end in
  // that error and expr() would return "(no step)".
  ASSERT_TRUE(t.type_into("Úhel", "45"));
  t.frames(1);
  EXPECT_EQ(expr("uhel"), "45");
}

TEST_F(PluginToolTest, ReopenedStepsKeepTheirValuesAndComeUpToTheInstalledVersion) {
  struct Case {
    std::string_view version;
    std::vector<std::pair<std::string, std::string>> params; // as stored
    bool replaced;                                           // confirming unchanged replaces the step
  };
  // The length 25 differs from the manifest's default 10, which proves it was read from the step.
  // The other values equal their defaults, so the same list also describes the third case, where
  // they are missing from the stored step.
  const std::vector<std::pair<std::string, std::string>> all = {
      {"delka", "25"}, {"uhel", "30"}, {"podil", "0.5"}, {"pocet", "3"}, {"plny", "1"}, {"duty", "0"}};
  for (const Case& c : {
           Case{"1.2.0", all, false},
           Case{"1.1.0", all, true},
           // An undeclared parameter is dropped, a missing one starts from its default.
           Case{"1.2.0", {{"delka", "25"}, {"stary", "7"}}, true},
       }) {
    doc::PluginStep stored{"t.vzorek", std::string(c.version), {}};
    for (const auto& [name, text] : c.params)
      stored.params.push_back({name, doc::ExprText{text}});
    // Every pass appends another step, so the tool is opened by id and the id is compared again in
    // the outcome.
    const doc::StepId id = t.add("Vzorek", doc::StepKind{stored});
    ASSERT_TRUE(edit_plugin_step(t.app(), id));
    t.frames(1);
    ASSERT_TRUE(tool());
    EXPECT_EQ(tool()->title(), "Upravit: Vzorek");
    EXPECT_EQ(tool()->fields[0].text, "25");
    // In the third case nothing is stored for the angle and this 30 is the manifest's default.
    EXPECT_EQ(tool()->fields[1].text, "30");
    const ToolOutcome o = outcome();
    // Same version and same parameters: confirming changes nothing. The `continue` skips the
    // escape at the end, so the next pass opens its step while this session is still open.
    if (!c.replaced) {
      EXPECT_TRUE(std::holds_alternative<ToolNothing>(o)) << c.version;
      continue;
    }
    const auto* replace = std::get_if<ToolReplace>(&o);
    ASSERT_TRUE(replace) << c.version;
    EXPECT_EQ(replace->step, id);
    const auto& step = std::get<doc::PluginStep>(replace->kind);
    // The installed version is written even where the step was stored by 1.1.0 with identical
    // values; that difference alone makes the build a replacement.
    EXPECT_EQ(step.version, "1.2.0");
    ASSERT_EQ(step.params.size(), 6u);
    // Compared by position: the parameters come out in the manifest's order, and the size of six
    // above shows that "stary" is gone.
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(step.params[i].name, all[i].first);
      EXPECT_EQ(step.params[i].expr.text, all[i].second);
    }
    // Leaves without confirming. The outcome was only inspected, so the step stays in the document
    // as it was stored.
    t.escape();
  }
}

TEST_F(PluginToolTest, RefusalsInTheStatusLine) {
  // A step of a plugin that is not installed opens no tool.
  const doc::StepId id = t.add("Cizí", doc::StepKind{doc::PluginStep{"t.chybi", "1.0.0", {}}});
  // The step can sit in the recipe without its plugin; only opening it needs the manifest, from
  // which the rows are made.
  EXPECT_FALSE(edit_plugin_step(t.app(), id));
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_EQ(t.app().status->text, "Plugin t.chybi není nainstalovaný, krok nejde upravit");
  EXPECT_TRUE(t.app().status->warning);

  // The demonstration plugin missing.
  insert_demo_plugin_step(t.app());
  EXPECT_EQ(t.app().status->text, "Demo: plugin kovra.sikme_kolo není nainstalovaný");
  // The one step is still t.chybi from above, so the refused demo inserted nothing.
  EXPECT_EQ(t.document().recipe.steps.size(), 1u);

  // The read-only demo document takes no plugin tool.
  t.app().set_mock_document(build_mock_document(f.root() / "missing.stl"));
  // t.vzorek is installed and its command registered, so the refusal comes from the kind of
  // document and not from a missing plugin.
  t.command("plugin:t.vzorek");
  t.frames(1);
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(t.app().status->text, "Plugin: jen ve skutečném dokumentu");
  // Editing is refused in the demo document as well as starting the command.
  EXPECT_FALSE(edit_plugin_step(t.app(), id));
}

} // namespace
} // namespace kovra::app::tools::plugins
