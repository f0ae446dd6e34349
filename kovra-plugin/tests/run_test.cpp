// Runs of real plugins in the sandbox on the real kernel: what `build` answers becomes bodies or
// the step's error text, the module is read and compiled once per plugin, and the content hash
// follows the module and the parameter definitions.

#include "kovra-plugin/src/host/run.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-occt/src/query.hpp"
#include "kovra-plugin/src/component/core_to_component.hpp"
#include "kovra-plugin/tests/plugin_fixture.hpp"

namespace kovra::plugin {
namespace {

using testing::committed_component;
using testing::plugin_module;
using testing::PluginFolders;

// ASSERT cannot be used in a function that returns a value, so a failed load is recorded by EXPECT
// and an empty component is returned in its place.
component::CompiledComponent loaded(const std::vector<std::uint8_t>& bytes) {
  auto component = component::load_plugin_component(bytes);
  EXPECT_TRUE(component) << component.error();
  return component ? std::move(*component) : component::CompiledComponent{};
}

// The volumes of the bodies, or the error text.
std::string outcome(const std::expected<PluginRunOutput, std::string>& run) {
  if (!run)
    return run.error();
  // Volumes come from floating-point geometry, so they are rounded to six decimals before the text
  // is compared. The order of the bodies is kept.
  std::string out = "bodies";
  for (const occt::ShapeHandle& body : run->bodies)
    out += fmt::format(" {:.6f}", occt::shape_volume(body));
  return out;
}

// One plugin in two forms must behave alike: 10 x 20 x 30 gives a volume of 6000, and a zero
// dimension gives the plugin's own error text.
TEST(PluginRun, CoreModuleAndComponentGiveTheSameBodies) {
  const doc::PluginArgs made{{"x", 10}, {"y", 20}, {"z", 30}};
  const doc::PluginArgs refused{{"x", 0}, {"y", 20}, {"z", 30}};
  for (const char* name : {"cuboid", "cuboid_core"}) {
    const auto component = loaded(committed_component(name));
    EXPECT_EQ(outcome(run_plugin(component, "kovra.kvadr", made)), "bodies 6000.000000") << name;
    EXPECT_EQ(outcome(run_plugin(component, "kovra.kvadr", refused)),
              "plugin: špatné zadání: rozměr kvádru musí být kladný")
        << name;
  }
}

TEST(PluginRun, AnswersAndFailures) {
  const auto answer = loaded(plugin_module("plugin_answer"));
  // The first value becomes "count" and the rest "i1", "i2" and so on. So args({3, 2, 0}) means
  // count = 3, i1 = 2, i2 = 0: make three bodies and return numbers 2 and 0.
  const auto args = [](std::vector<double> values) {
    doc::PluginArgs out;
    for (std::size_t i = 0; i < values.size(); ++i)
      out.emplace_back(i == 0 ? "count" : fmt::format("i{}", i), values[i]);
    return out;
  };
  RunEnvironment little_fuel;
  // The endless plugin is stopped by this limit, so it sets how long that run takes.
  little_fuel.fuel = 5'000'000;
  struct Case {
    const char* what;
    const component::CompiledComponent* component;
    doc::PluginArgs args;
    std::string outcome;
  };
  const auto endless = loaded(plugin_module("plugin_endless"));
  const auto unreachable = loaded(plugin_module("plugin_unreachable"));
  // Indices count from zero among the bodies made: with count 3, index 2 is the body of volume 27
  // and index 5 does not exist. They are checked in order, so in {3, 1, 4, 1} the missing 4 is
  // reported before the repeated 1 is reached. Making two bodies and returning none is the same
  // error as making none.
  const Case cases[] = {
      {"one body", &answer, args({1, 0}), "bodies 1.000000"},
      {"in the order returned", &answer, args({3, 2, 0}), "bodies 27.000000 1.000000"},
      {"twice", &answer, args({1, 0, 0}), "plugin vrátil těleso 0 víckrát"},
      {"none such", &answer, args({3, 5}), "plugin vrátil neexistující těleso 5"},
      {"the first bad index ends it", &answer, args({3, 1, 4, 1}), "plugin vrátil neexistující těleso 4"},
      {"nothing returned", &answer, args({2}), "plugin nevrátil žádné těleso"},
      {"nothing made", &answer, args({0}), "plugin nevrátil žádné těleso"},
      {"its own error", &answer, args({-1}), "plugin: vlastní chyba"},
      {"unreachable", &unreachable, {}, "plugin spadl (unreachable executed)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(run_plugin(*c.component, "kovra.odpoved", c.args)), c.outcome) << c.what;
  EXPECT_EQ(outcome(run_plugin(endless, "kovra.smycka", {}, little_fuel)),
            "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven");
}

// The three assertions together show that fuel_used is what was consumed and not what is left: it
// is above zero, grows with the work and stays under the limit.
TEST(PluginRun, FuelUsedIsTheRunsOwnAndGrowsWithItsWork) {
  const auto answer = loaded(plugin_module("plugin_answer"));
  RunEnvironment env;
  env.fuel = 50'000'000;
  const auto one = run_plugin(answer, "kovra.odpoved", {{"count", 1}, {"i1", 0}}, env);
  const auto three = run_plugin(answer, "kovra.odpoved", {{"count", 3}, {"i1", 2}, {"i2", 0}}, env);
  // Both results are dereferenced below, so the test must stop here if either run failed.
  ASSERT_TRUE(one && three);
  EXPECT_GT(one->fuel_used, 0u);
  EXPECT_GT(three->fuel_used, one->fuel_used);
  EXPECT_LT(three->fuel_used, env.fuel);
  // The same run again costs the same: nothing is carried from one run to the next.
  const auto again = run_plugin(answer, "kovra.odpoved", {{"count", 1}, {"i1", 0}}, env);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fuel_used, one->fuel_used);
}

// These components load without error; the refusal comes when a run instantiates them. Just the
// prefix is compared, as the rest of the text differs by cause.
TEST(PluginRun, RefusedAtInstantiation) {
  for (const char* name : {"wasi_import", "five_instances"}) {
    const auto component = loaded(committed_component(name));
    const std::string got = outcome(run_plugin(component, "kovra.cizi", {}));
    EXPECT_TRUE(got.starts_with("spuštění pluginu: ")) << name << ": " << got;
  }
}

// Warnings (at most 20), log lines and volume answers; a second run starts from nothing.
TEST(PluginRun, MessagesOfARunAndNothingCarriedOver) {
  const auto component = loaded(plugin_module("plugin_messages"));
  std::vector<std::string> lines;
  RunEnvironment env;
  // The callback writes into the local vector by reference, so the lines of the two runs would add
  // up if they were not cleared before each run.
  env.log = [&](std::string_view line) { lines.emplace_back(line); };
  std::vector<std::string> warnings;
  // Twenty warnings, from A to T.
  for (char c = 'A'; c < 'A' + 20; ++c)
    warnings.push_back(std::string("varování ") + c);
  for (int run = 0; run < 2; ++run) {
    lines.clear();
    auto out = run_plugin(component, "kovra.zpravy", {}, env);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->warnings, warnings) << run;
    ASSERT_EQ(out->bodies.size(), 1u);
    EXPECT_NEAR(occt::shape_volume(out->bodies[0]), 6000, 1e-6);
    // An empty message still gives a line with the plugin's prefix. In the second one "[31m" is
    // the tail of a terminal colour sequence, with '?' where its escape byte would stand.
    EXPECT_EQ(lines, (std::vector<std::string>{"[plugin kovra.zpravy] ", "[plugin kovra.zpravy] ahoj?[31m"}))
        << run;
  }
}

// One plugin in folders of its own. Each scan() stands for a start of the program: it replaces the
// registry, and with it whatever the old one had kept.
struct InstalledPlugin {
  PluginFolders folders;
  std::shared_ptr<const PluginRegistry> registry;
  // The reference points into the registry held here, so it must not be used after the next
  // scan(). The at(0) throws when the scan refused the plugin, after the line above has reported
  // why.
  const LoadedPlugin& scan() {
    registry = std::make_shared<const PluginRegistry>(scan_plugins({folders.root}));
    EXPECT_EQ(registry->plugins.size(), 1u) << (registry->errors.empty() ? "" : registry->errors[0]);
    return *registry->plugins.at(0);
  }
};

// The first evaluation fixes the result for that LoadedPlugin, a failure included. Replacing the
// file changes nothing until a new scan makes a new one.
TEST(PluginRun, CompileFailuresAreKeptUntilRestart) {
  // A WebAssembly header is eight bytes, four of magic and four of version; the last one is cut
  // off here.
  const std::vector<std::uint8_t> short_module{0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00};
  const struct {
    const char* what;
    const std::vector<std::uint8_t>* module;
    std::string error; // its beginning
  } cases[] = {
      {"missing", nullptr, "/plugin.wasm: No such file or directory"},
      {"7 bytes", &short_module, "modul pluginu: "},
  };
  for (const auto& c : cases) {
    InstalledPlugin p;
    const std::filesystem::path dir = p.folders.add("p", "kovra.vadny", "", c.module);
    const LoadedPlugin& plugin = p.scan();
    const std::string first = outcome(eval_plugin_step_part(plugin, {}));
    // The error for a missing file starts with the module's full path, so the plugin's folder goes
    // in front of the expected text.
    const std::string expected = c.module ? c.error : (dir.string() + c.error);
    EXPECT_EQ(first.substr(0, expected.size()), expected) << c.what << ": " << first;
    // A good module put in place is not seen until the next start.
    PluginFolders::write_module(dir, committed_component("cuboid"));
    EXPECT_EQ(outcome(eval_plugin_step_part(plugin, {{"x", 1}, {"y", 1}, {"z", 1}})), first) << c.what;
    // This scan() drops the registry that "plugin" refers to, so it has to be the last step of the
    // case.
    EXPECT_EQ(outcome(eval_plugin_step_part(p.scan(), {{"x", 1}, {"y", 1}, {"z", 1}})), "bodies 1.000000")
        << c.what << " after a restart";
  }
}

// The hash labels cached outputs; it and the compiled component come from one read of the file.
TEST(PluginRun, HashAndCompileFromOneRead) {
  InstalledPlugin p;
  const std::filesystem::path dir = p.folders.add("p", "kovra.kvadr", "", nullptr);
  PluginFolders::write_module(dir, committed_component("cuboid"));
  const LoadedPlugin& plugin = p.scan();
  // Asking for the hash is what reads the module, so it must happen before the file is
  // overwritten.
  const std::uint64_t hash = plugin_fingerprint_part(plugin);
  PluginFolders::write_module(dir, {0x00, 0x61, 0x73, 0x6d, 0x01});
  // The file now holds five bytes that cannot be compiled, yet the step gives 1 x 2 x 3 = 6,
  // because it uses the bytes read for the hash.
  EXPECT_EQ(outcome(eval_plugin_step_part(plugin, {{"x", 1}, {"y", 2}, {"z", 3}})), "bodies 6.000000");
  EXPECT_EQ(plugin_fingerprint_part(plugin), hash);
  // Called directly, plugin_hash reads the disk again and so differs from the kept hash.
  EXPECT_NE(plugin_hash(plugin.manifest, plugin.folder), hash);
}

TEST(PluginRun, ContentHash) {
  PluginFolders folders;
  const std::vector<std::uint8_t> empty, module = committed_component("cuboid");
  std::vector<std::uint8_t> flipped = module;
  // One changed bit is enough for another hash. The module is not compiled in this test, so it
  // need not stay valid.
  flipped[flipped.size() / 2] ^= 1;
  const std::string param = testing::number_params({{"x", "10"}});
  // Installs the plugin, hashes it and removes it again. The folders share one root and one id, so
  // a folder left behind would compete with the next one, and the scan keeps a single plugin per
  // id.
  const auto hash_of = [&](std::string_view folder, const std::vector<std::uint8_t>* bytes,
                           std::string_view extra = "") {
    const std::filesystem::path dir = folders.add(folder, "kovra.kvadr", extra, bytes);
    const PluginRegistry r = scan_plugins({dir.parent_path()});
    const auto plugin = plugin_by_id(r, "kovra.kvadr");
    EXPECT_TRUE(plugin) << folder;
    const std::uint64_t hash = plugin ? plugin_hash(plugin->manifest, plugin->folder) : 0;
    std::filesystem::remove_all(dir);
    return hash;
  };
  const std::uint64_t missing = hash_of("missing", nullptr);
  const std::uint64_t with_param = hash_of("with_param", &module, param);
  // A missing module and an empty one both add no bytes to the hash.
  EXPECT_EQ(missing, hash_of("empty", &empty));
  EXPECT_NE(missing, hash_of("module", &module));
  EXPECT_NE(hash_of("module", &module), hash_of("flipped", &flipped));
  EXPECT_NE(with_param, hash_of("module", &module));
  // A parameter's default, kind and bounds each change the hash, since each is part of its
  // definition.
  EXPECT_NE(with_param, hash_of("other_default", &module, testing::number_params({{"x", "11"}})));
  EXPECT_NE(with_param,
            hash_of("other_kind", &module,
                    "[[param]]\nid = \"x\"\nlabel = \"x\"\nkind = \"length\"\ndefault = \"10\"\n"));
  // The added line continues the last [[param]] table and so becomes a bound of x.
  EXPECT_NE(with_param, hash_of("bounded", &module, param + "min = 0\n"));
  // What the plugin is called or how its parameter is labelled changes nothing it computes.
  EXPECT_EQ(with_param, hash_of("renamed", &module,
                                "description = \"jiný\"\n[[param]]\nid = \"x\"\nlabel = \"Šířka\"\nkind = "
                                "\"number\"\ndefault = \"10\"\n"));
  // The fingerprint of a missing plugin must stay distinct from a real hash. Zero is what hash_of
  // returns when the lookup failed.
  for (std::uint64_t h : {missing, with_param}) {
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, doc::kMissingPluginFingerprint);
  }
}

} // namespace
} // namespace kovra::plugin
