// Plugins calling the 16 functions and answering `build`, through the real reader, engine and
// adapters: the same plugin in each string encoding gives the same calls, written out by hand
// from its source, and the guest's faults trap with the runtime's words.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-plugin/src/component/adapters.hpp"
#include "kovra-plugin/src/component/core_to_component.hpp"
#include "kovra-plugin/tests/component_host.hpp"
#include "kovra-plugin/tests/geometry_log.hpp"

namespace kovra::plugin::component {
namespace {

using testing::fixture;
using testing::GeometryLog;

struct Outcome {
  std::vector<std::string> calls;
  std::string answer; // "ok([...])", "err(...)" or the failure's text
};

Outcome run(const std::string& name, const std::vector<Param>& params) {
  GeometryLog host;
  Outcome out;
  auto read = load_plugin_component(fixture(name));
  if (!read) {
    out.answer = read.error();
    return out;
  }
  auto plugin = instantiate_plugin(*read, geometry_adapters(host));
  if (!plugin) {
    out.answer = plugin.error().text();
    return out;
  }
  auto answer = call_build(*plugin, params);
  out.calls = host.calls;
  if (!answer)
    out.answer = answer.error().trap ? "trap: " + answer.error().trap->description : answer.error().text();
  else if (*answer)
    out.answer = "ok(" + testing::text(**answer) + ")";
  else
    out.answer = "err(" + answer->error() + ")";
  return out;
}

const char* const kEncodings[] = {"abi_utf8", "abi_utf16", "abi_compact_utf16"};

std::string plane(int z) {
  return "plane{(0, 0, " + std::to_string(z) + "), (0, 0, 1), (1, 0, 0)}";
}
const std::string kOuter = "[line((0, 0), (10, 0)), arc((10, 0), (10, 10), (10, 5), true), "
                           "spline[(10, 10), (5, 12.5), (0, 10)], line((0, 10), (0, 0))]";
const std::string kHole = "[circle((5, 5), 2)]";

TEST(BindingsTest, AllFunctionsInEachEncoding) {
  const std::vector<std::string> want = {
      "cuboid((0, 0, 0), (10, 20, 30)) -> ok(0)",
      "log(výška)",
      "warn(výška)",
      "cylinder(axis{(0, 0, 0), (0, 0, 1)}, 5, 10) -> ok(1)",
      "cone(axis{(0, 0, 0), (0, 0, 1)}, 5, 2, 10) -> ok(2)",
      "sphere((1, 2, 3), 4) -> ok(3)",
      "torus(axis{(0, 0, 0), (0, 1, 0)}, 10, 2) -> ok(4)",
      "extrude(profile{" + plane(0) + ", [" + kOuter + ", " + kHole + "]}, 10, 0, 5) -> ok(5)",
      "revolve(profile{" + plane(0) + ", [" + kOuter + "]}, axis{(-5, 0, 0), (0, 1, 0)}, 270) -> ok(6)",
      "loft([profile{" + plane(0) + ", [" + kOuter + "]}, profile{" + plane(10) + ", [" + kOuter +
          "]}, profile{" + plane(20) + ", [" + kOuter + "]}], true) -> ok(7)",
      "sweep(profile{" + plane(0) + ", [" + kHole + "]}, [(0, 0, 0), (0, 0, 10), (5, 0, 20)], 90) -> ok(8)",
      "boolean(0, [1, 2], cut) -> ok(9)",
      "volume(0) -> 1000.25",
      "volume(100) -> 0",
      "translate(0, (1000.25, 0, 0)) -> ok(10)",
      "rotate(0, axis{(0, 0, 0), (0, 0, 1)}, 45) -> ok(11)",
      "transform(0, [1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7]) -> ok(12)",
  };
  for (const char* name : kEncodings) {
    const Outcome r = run(name, {{"výška", 10}, {"šířka", 2}});
    EXPECT_EQ(r.calls, want) << name;
    EXPECT_EQ(r.answer, "ok([0, 12])") << name;
  }
}

// The host's refusal reaches the guest as a text in the guest's encoding; the guest logs it
// and returns it as its own error, so it crossed both ways.
TEST(BindingsTest, HostErrorArrivesIntactInEachEncoding) {
  const std::string why = "rozměr kvádru musí být kladný";
  for (const char* name : kEncodings) {
    const Outcome r = run(name, {{"výška", 0}});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"cuboid((0, 0, 0), (0, 20, 30)) -> err(" + why + ")",
                                                 "log(" + why + ")"}))
        << name;
    EXPECT_EQ(r.answer, "err(" + why + ")") << name;
  }
}

TEST(BindingsTest, GuestFaults) {
  const struct {
    double what;
    std::vector<std::string> calls;
    const char* answer;
  } cases[] = {
      {1, {}, "trap: unexpected discriminant: 4"},
      {2, {}, "trap: return pointer not aligned"},
      {3, {}, "trap: pointer out of bounds of memory"},
      {4, {}, "ok([])"},
      {5, {}, "trap: pointer out of bounds of memory"},
      {6, {}, "trap: invalid expected discriminant"},
      {7, {"log()"}, "ok([])"},
  };
  for (const auto& c : cases) {
    const Outcome r = run("faults", {{"případ", c.what}});
    EXPECT_EQ(r.calls, c.calls) << c.what;
    EXPECT_EQ(r.answer, c.answer) << c.what;
  }
}

// build gets its parameters as the guest's allocation function placed them: the list first,
// then each name in order.
TEST(BindingsTest, ManyParameters) {
  std::vector<Param> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"parametr č. " + std::to_string(i), 1.0 + i});
  for (const char* name : kEncodings) {
    const Outcome r = run(name, many);
    ASSERT_GE(r.calls.size(), 2u) << name << " " << r.answer;
    EXPECT_EQ(r.calls[0], "cuboid((0, 0, 0), (1, 20, 30)) -> ok(0)") << name;
    EXPECT_EQ(r.calls[1], "log(parametr č. 0)") << name;
  }
}

// The calls jco's JavaScript bindings made of the same components with the same host, written by
// make.mjs. jco cannot lower latin1+utf16 texts, so that plugin is held to the UTF-8 log.
TEST(BindingsTest, CallsEqualTheGoldenLogs) {
  const std::vector<std::vector<Param>> runs = {{{"výška", 10}, {"šířka", 2}}, {{"výška", 0}}};
  const struct {
    const char* fixture;
    const char* golden;
  } cases[] = {{"abi_utf8", "abi_utf8"},          {"abi_utf16", "abi_utf16"},
               {"abi_compact_utf16", "abi_utf8"}, {"abi_utf8_core", "abi_utf8"},
               {"abi_utf16_core", "abi_utf16"},   {"abi_compact_utf16_core", "abi_utf8"}};
  for (const auto& c : cases) {
    std::string log;
    for (const auto& params : runs) {
      std::string header;
      for (const auto& p : params)
        header += (header.empty() ? "" : ", ") + fmt::format("{}={}", p.name, p.value);
      log += "build(" + header + ")\n";
      const Outcome r = run(c.fixture, params);
      for (const auto& call : r.calls)
        log += call + "\n";
      log += "-> " + r.answer + "\n";
    }
    std::ifstream in(std::string(KOVRA_COMPONENTS_DIR) + "/" + c.golden + ".calls");
    ASSERT_TRUE(in) << c.golden;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(log, golden.str()) << c.fixture;
  }
}

// One plugin written once, delivered as a component and as a plain core module with the world's
// metadata: both are the same plugin to the host.
TEST(BindingsTest, CuboidPluginInBothForms) {
  const std::string why = "rozměr kvádru musí být kladný";
  for (const char* name : {"cuboid", "cuboid_core"}) {
    const Outcome made = run(name, {{"x", 10}, {"y", 20}, {"z", 30}});
    EXPECT_EQ(made.calls, (std::vector<std::string>{"cuboid((0, 0, 0), (10, 20, 30)) -> ok(0)"})) << name;
    EXPECT_EQ(made.answer, "ok([0])") << name;
    const Outcome refused = run(name, {{"x", 0}, {"y", 20}, {"z", 30}});
    EXPECT_EQ(refused.calls, (std::vector<std::string>{"cuboid((0, 0, 0), (0, 20, 30)) -> err(" + why + ")"}))
        << name;
    EXPECT_EQ(refused.answer, "err(" + why + ")") << name;
  }
}

TEST(BindingsTest, CoreModulesThatAreRefused) {
  auto cut = fixture("cuboid_core");
  cut.resize(cut.size() - 100); // inside the metadata section at the end
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"no metadata", fixture("no_metadata_core"),
       "modul pluginu: modul nenese metadata světa (vlastní oddíl „component-type“)"},
      {"import not in the world", fixture("unknown_import_core"),
       "modul pluginu: modul importuje „kovra:plugin/geometry@0.1.0.log“, které svět nenabízí"},
      {"empty", {}, "modul pluginu: soubor není modul WebAssembly"},
      {"7 bytes", {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00}, "modul pluginu: soubor není modul WebAssembly"},
      {"no magic",
       {0x7f, 0x45, 0x4c, 0x46, 0x01, 0x00, 0x00, 0x00},
       "modul pluginu: soubor není modul WebAssembly"},
      {"truncated", cut, "modul pluginu: délka sahá za konec dat"},
      {"invalid code", fixture("invalid_body_core"), "převod na komponentu: jádrový modul 0: "},
  };
  for (const auto& c : cases) {
    auto loaded = load_plugin_component(c.bytes);
    const std::string got = loaded ? std::string("loaded") : loaded.error();
    // The engine's own words follow the module's number.
    EXPECT_EQ(got.substr(0, std::string(c.error).size()), c.error) << c.what << ": " << got;
  }
}

// Core modules with metadata, mutated: the conversion and everything after it refuse or run,
// never crash. Seeded; KOVRA_FUZZ_SECONDS runs it longer (under the asan preset by hand).
TEST(BindingsTest, MutatedCoreModulesAreRefusedOrRun) {
  const char* seconds_env = std::getenv("KOVRA_FUZZ_SECONDS");
  const double seconds = seconds_env ? std::atof(seconds_env) : 1.0;
  std::mt19937_64 rng(20261218);
  const std::vector<std::vector<std::uint8_t>> pool = {fixture("cuboid_core"), fixture("abi_utf16_core")};
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0, loaded = 0;
  while (std::chrono::steady_clock::now() < end) {
    auto bytes = pool[runs++ % pool.size()];
    for (int e = 1 + static_cast<int>(rng() % 4); e > 0; --e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 3) {
      case 0:
        bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        bytes[at] = static_cast<std::uint8_t>(
            std::initializer_list<int>{0x00, 0x01, 0x7f, 0x80, 0xff}.begin()[rng() % 5]);
        break;
      default:
        bytes.resize(std::max<std::size_t>(at, 9));
      }
    }
    auto component = load_plugin_component(bytes);
    if (!component) {
      // A changed version field makes the bytes a component to be read as one.
      ASSERT_TRUE(component.error().starts_with("modul pluginu: ") ||
                  component.error().starts_with("překlad pluginu: ") ||
                  component.error().starts_with("převod na komponentu: "))
          << component.error();
      continue;
    }
    ++loaded;
    GeometryLog host;
    wasm::RunLimits limits;
    limits.fuel = 1'000'000;
    auto plugin = instantiate_plugin(*component, geometry_adapters(host), limits);
    if (plugin)
      (void)call_build(*plugin, {{"výška", 10}, {"šířka", 2}, {"hloubka", 3}});
  }
  std::printf("%zu mutations, %zu loaded\n", runs, loaded);
  EXPECT_GT(loaded, 0u);
}

} // namespace
} // namespace kovra::plugin::component
