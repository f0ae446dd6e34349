#pragma once

// Plugins for the run tests: core modules assembled from tests/wat in the build, given the
// geometry world's metadata (the "component-type" section of a committed plain-module plugin,
// which describes the whole interface), and plugin folders written as a user installs them.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kovra::plugin::testing {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> committed_component(std::string_view name) {
  return read_bytes(std::filesystem::path(KOVRA_COMPONENTS_DIR) / (std::string(name) + ".wasm"));
}

// The whole custom section (id, size, contents) holding the world's metadata.
inline std::vector<std::uint8_t> world_metadata_section() {
  const std::vector<std::uint8_t> module = committed_component("cuboid_core");
  const auto leb = [&](std::size_t& at) {
    std::uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = module.at(at++);
      value |= std::uint32_t{byte & 0x7fu} << shift;
      if (!(byte & 0x80))
        return value;
    }
  };
  for (std::size_t at = 8; at < module.size();) {
    const std::size_t start = at;
    const std::uint8_t id = module[at++];
    const std::uint32_t size = leb(at);
    const std::size_t end = at + size;
    if (id == 0) {
      const std::uint32_t name_size = leb(at);
      if (std::string_view(reinterpret_cast<const char*>(&module[at]), name_size)
              .starts_with("component-type"))
        return {module.begin() + static_cast<std::ptrdiff_t>(start),
                module.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    at = end;
  }
  ADD_FAILURE() << "no world metadata in cuboid_core.wasm";
  return {};
}

// The assembled tests/wat/<stem>.wat as a plugin's plain core module.
inline std::vector<std::uint8_t> plugin_module(std::string_view stem) {
  std::vector<std::uint8_t> bytes =
      read_bytes(std::filesystem::path(KOVRA_WAT_DIR) / (std::string(stem) + ".wasm"));
  const std::vector<std::uint8_t> section = world_metadata_section();
  bytes.insert(bytes.end(), section.begin(), section.end());
  return bytes;
}

// A folder of plugin folders, removed at the end.
struct PluginFolders {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               fmt::format("kovra_plugin_runs_{}_{}", ::getpid(),
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  PluginFolders() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  ~PluginFolders() { std::filesystem::remove_all(root); }
  PluginFolders(const PluginFolders&) = delete;
  PluginFolders& operator=(const PluginFolders&) = delete;

  // Writes <root>/<folder>/plugin.toml with the id, version and extra lines, and the module as
  // plugin.wasm unless it is none.
  std::filesystem::path add(std::string_view folder, std::string_view id, std::string_view extra,
                            const std::vector<std::uint8_t>* module) {
    const std::filesystem::path dir = root / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "plugin.toml")
        << fmt::format("id = \"{}\"\nversion = \"1.0.0\"\nname = \"Test\"\napi = \"0.1\"\n{}", id, extra);
    if (module)
      write_module(dir, *module);
    return dir;
  }
  static void write_module(const std::filesystem::path& dir, const std::vector<std::uint8_t>& module) {
    std::ofstream out(dir / "plugin.wasm", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  }
};

// The manifest lines of number parameters named as given, with their defaults.
inline std::string number_params(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [id, def] : params)
    out += fmt::format("[[param]]\nid = \"{}\"\nlabel = \"{}\"\nkind = \"number\"\ndefault = \"{}\"\n", id,
                       id, def);
  return out;
}

} // namespace kovra::plugin::testing
