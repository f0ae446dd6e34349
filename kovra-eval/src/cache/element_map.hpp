#pragma once

// Element maps in a cached step output: the names and hints of a body's faces, edges and
// vertices as compact JSON text, and their strict reading.
//
// The names and hints themselves have the same members, tags and omissions as inside the
// document's references, so they are written and read by the document's own record writers and
// readers (which also note the step ids a name carries while a reference collection is active);
// only the two enclosing records, NamedElem and ElementMap, are spelled out here.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kovra-eval/src/cache/json_rules.hpp"

namespace kovra::eval::cache {

// {"faces":[…],"edges":[…],"vertices":[…]}, each entry {"name":…,"hint":… or null}.
void write_element_map(core::JsonTextWriter& w, const doc::ElementMap& map);
[[nodiscard]] std::string element_map_compact_text(const doc::ElementMap& map);

// Reads the map out of a parsed tree (the names are taken out of it); throws ReadError.
[[nodiscard]] doc::ElementMap read_element_map(Json& v);
// Parses and reads a whole text, with the cached outputs' parsing rules.
[[nodiscard]] std::expected<doc::ElementMap, std::string>
element_map_from_text(std::span<const std::uint8_t> bytes);

} // namespace kovra::eval::cache
