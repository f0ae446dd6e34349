/*
 * Loads component binaries from disk and builds the import table a guest is instantiated with.
 * RecordingHost makes one callback per interface function, working on raw core arguments and guest
 * memory without the lifting code. The callbacks append to the host's own call list, so a test
 * sets the filter, takes the functions, runs the guest and then reads the list.
 */
#pragma once

// What the component tests share: the committed test components and a host that answers every
// function of the geometry interface with a fixed body index and writes down the calls.

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-plugin/src/component/geometry_world.hpp"
#include "kovra-plugin/src/component/instantiate.hpp"

namespace kovra::plugin::component::testing {

inline constexpr const char* kFixtures[] = {"cuboid_log",
                                            "version_0_1_3",
                                            "version_0_2_0",
                                            "wasi_import",
                                            "build_without_error",
                                            "profile",
                                            "all_functions",
                                            "xdir",
                                            "arc_reordered",
                                            "renamed_types",
                                            "resource",
                                            "build_in_interface",
                                            "build_in_exported_interface",
                                            "root_function",
                                            "five_instances"};

// A missing file is reported as a test failure but does not stop the caller, which then gets an
// empty vector.
inline std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(KOVRA_COMPONENTS_DIR) + "/" + name + ".wasm", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RecordingHost {
  static constexpr std::uint32_t kIndex = 7;
  std::vector<std::string> calls;
  // Read while functions() builds the table, so later changes do not affect a table already handed
  // out.
  std::vector<std::string> only; // empty: every function of the interface

  HostFunctions functions() {
    HostFunctions out;
    for (const auto& [name, type] : geometry_world().functions) {
      if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
        continue;
      // The callback holds a pointer to this host, which must outlive the returned functions and
      // stay at the same address. The name is copied into it.
      out.emplace_back(name, [this, name = name](wasm::Caller& guest, const std::vector<wasm::Value>& args,
                                                 std::vector<wasm::Value>& results, wasm::Error& error) {
        std::string call = name;
        if (name == "log" || name == "warn") {
          // The length comes from the guest, so it is bounded by the memory size before a string
          // of that size is allocated.
          if (args[1].as_i32() > guest.memory_size()) {
            error = wasm::Error::trapped("pointer out of bounds of memory");
            return false;
          }
          std::string text(args[1].as_i32(), '\0');
          if (!guest.read(args[0].as_i32(), text.data(), text.size())) {
            error = wasm::Error::trapped("pointer out of bounds of memory");
            return false;
          }
          calls.push_back(call + " " + text);
          return true;
        }
        // Answers 0.0 as a direct core result, with no result area, and leaves no entry in calls.
        if (name == "volume") {
          results.push_back({wasm::ValType::F64, std::bit_cast<std::uint64_t>(0.0)});
          return true;
        }
        // Stops before the last argument, the result area's address: arguments 2, 1.5 and 1000 are
        // logged as " 2 1.5" after the name.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
          call += args[i].type == wasm::ValType::F64 ? fmt::format(" {}", std::bit_cast<double>(args[i].bits))
                                                     : fmt::format(" {}", args[i].as_i32());
        calls.push_back(call);
        // ok(kIndex) into the result area the guest passed last
        const std::uint32_t area = args.back().as_i32();
        const std::uint8_t ok = 0;
        // The discriminant takes one byte and the payload starts at offset 4; the bytes between
        // keep their old contents.
        if (!guest.write(area, &ok, 1) || !guest.write(area + 4, &kIndex, 4)) {
          error = wasm::Error::trapped("pointer out of bounds of memory");
          return false;
        }
        return true;
      });
    }
    return out;
  }
};

} // namespace kovra::plugin::component::testing
