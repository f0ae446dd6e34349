#pragma once

// The second way a plugin may come: a plain core module that carries the world it was built for
// in its custom section "component-type". Such a module is turned into the component the
// standard tools would make of it, built in memory from three core instances: a shim whose
// functions call through a table, the plugin's own module importing the shim's functions, and a
// fixup that fills the table with the lowered host functions once the plugin's memory exists.
// That component then goes through the same reader and checks as any other.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kovra-plugin/src/component/reader.hpp"

namespace kovra::plugin::component {

// What the metadata of a core module says: the string encoding its code uses, the world's
// declarations as component sections, the functions each imported instance offers, and the
// type of the world's `build`.
struct WorldMetadata {
  StringEncoding encoding = StringEncoding::Utf8;
  std::vector<std::uint8_t> sections; // type, import and alias sections, in the world's order
  std::vector<std::pair<std::string, std::vector<std::string>>> instances;
  std::uint32_t type_count = 0;
  std::optional<std::uint32_t> build_type;
};

// Decodes the custom section's contents; the reason in Czech when they are not a world.
std::expected<WorldMetadata, std::string> decode_world_metadata(std::span<const std::uint8_t> bytes);

// The component made of a core module, as bytes; "modul pluginu: ·" when the module or its
// metadata is refused.
std::expected<std::vector<std::uint8_t>, std::string> core_to_component(std::span<const std::uint8_t> bytes);

// A plugin's module file of either kind, ready to instantiate: a component is read as it is, a
// core module converted first. Texts: "modul pluginu: ·", "převod na komponentu: ·",
// "překlad pluginu: ·".
std::expected<CompiledComponent, std::string> load_plugin_component(std::span<const std::uint8_t> bytes);

} // namespace kovra::plugin::component
