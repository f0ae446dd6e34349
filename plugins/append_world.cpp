// Build helper for the shipped plugins: copies a core module compiled by clang and appends the
// "component-type" custom section of another module, the geometry world's metadata that the
// plugin runtime reads to make a component of a plain core module.
//
// Usage: append_world <module.wasm> <world.wasm> <output.wasm>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::optional<std::vector<std::uint8_t>> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes [begin, end) of the first custom section named "component-type", the section's id
// and size included.
std::optional<std::pair<std::size_t, std::size_t>> world_section(const std::vector<std::uint8_t>& module) {
  std::size_t at = 8;
  const auto leb = [&]() -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 35 && at < module.size(); shift += 7) {
      const std::uint8_t byte = module[at++];
      value |= std::uint32_t{byte & 0x7fu} << shift;
      if (!(byte & 0x80))
        return value;
    }
    return std::nullopt;
  };
  while (at < module.size()) {
    const std::size_t start = at;
    const std::uint8_t id = module[at++];
    const auto size = leb();
    if (!size || *size > module.size() - at)
      return std::nullopt;
    const std::size_t end = at + *size;
    if (id == 0) {
      const auto name_size = leb();
      if (name_size && *name_size <= end - at &&
          std::string_view(reinterpret_cast<const char*>(&module[at]), *name_size) == "component-type")
        return std::pair{start, end};
    }
    at = end;
  }
  return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: append_world <module.wasm> <world.wasm> <output.wasm>\n");
    return 2;
  }
  const auto module = read_file(argv[1]);
  const auto world = read_file(argv[2]);
  if (!module || !world) {
    std::fprintf(stderr, "append_world: cannot read %s\n", module ? argv[2] : argv[1]);
    return 1;
  }
  const auto section = world ? world_section(*world) : std::nullopt;
  if (!section) {
    std::fprintf(stderr, "append_world: no component-type section in %s\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(module->data()), static_cast<std::streamsize>(module->size()));
  out.write(reinterpret_cast<const char*>(world->data() + section->first),
            static_cast<std::streamsize>(section->second - section->first));
  if (!out) {
    std::fprintf(stderr, "append_world: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
