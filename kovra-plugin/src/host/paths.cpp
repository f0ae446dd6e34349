// The plugin folder list, in the order the registry scans it.

#include "kovra-plugin/src/host/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace kovra::plugin {

namespace {

#ifdef KOVRA_DEV_TREE
// A program run from inside its build folder finds the plugins of the source tree it was built
// from: the folder that holds "plugins" and this project's top-level CMakeLists.txt. Only
// developer builds look, so an installed program never takes plugins from whatever folder it
// happens to be unpacked below.
bool is_source_tree_root(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder / "plugins", ec))
    return false;
  const std::filesystem::path build_manifest = folder / "CMakeLists.txt";
  if (!std::filesystem::is_regular_file(build_manifest, ec))
    return false;
  // The project line stands near the top; a large file is not read whole.
  std::ifstream in(build_manifest, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("project(kovra") != std::string::npos;
}
#endif

} // namespace

std::vector<std::filesystem::path> split_path_list(std::string_view text) {
  std::vector<std::filesystem::path> out;
  std::string entry;
  bool quoted = false;
  for (char c : text) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ';' && !quoted)
      out.emplace_back(std::exchange(entry, {}));
    else
      entry += c;
  }
  out.emplace_back(std::move(entry));
  return out;
}

std::vector<std::filesystem::path> plugin_dirs(const PluginPlaces& places) {
  std::vector<std::filesystem::path> dirs;
  if (const char* list = std::getenv("KOVRA_PLUGINS"))
    dirs = split_path_list(list);
  if (places.program_folder) {
    std::error_code ec;
    const std::filesystem::path beside = *places.program_folder / "plugins";
    if (std::filesystem::is_directory(beside, ec)) {
      dirs.push_back(beside);
    } else {
#ifdef KOVRA_DEV_TREE
      std::filesystem::path folder = places.program_folder->lexically_normal();
      if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path(); // "…/bin/" is "…/bin"
      for (int up = 0; up < 4; ++up) {
        std::filesystem::path parent = folder.parent_path();
        if (parent.empty() || parent == folder)
          break; // the root
        folder = std::move(parent);
        if (is_source_tree_root(folder)) {
          dirs.push_back(folder / "plugins");
          break;
        }
      }
#endif
    }
  }
  if (places.user_folder)
    dirs.push_back(*places.user_folder);
  return dirs;
}

} // namespace kovra::plugin
