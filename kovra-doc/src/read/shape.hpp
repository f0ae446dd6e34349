#pragma once

// What the readers of "document.json" can read at each place of the text, so that the parser
// builds only that: the members no record reads are skipped while parsing, never built.
//
// A shape is made once from the records' descriptions. At a place of the text the parser holds
// the set of shapes that may read the value there (several where a tagged union's variants
// share a key, or where a value may have two forms). A member that none of them reads is
// skipped; where the readers only look at how many members or elements there are, or only at
// the kind of a value, the parser keeps that much and no more:
//   - an external union or enumeration fails on a second member, so unknown members there are
//     kept as nulls, at most two of them;
//   - a value where only a scalar is read keeps at most one member or element, as null, so it
//     fails with the same message;
//   - elements after the last one a record, pair or fixed array reads are counted, not kept:
//     one marker element (a binary value, which JSON text cannot hold) carries their number,
//     and the readers count it in (elided_array_size).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kovra::doc::reader {

struct ShapeNode {
  bool opaque = false;      // kept whole, as it stands (the sketch drawing)
  bool counts_keys = false; // external union or enumeration: a second member is an error
  std::vector<std::pair<std::string_view, const ShapeNode*>> keys; // members read by name
  const ShapeNode* any_key = nullptr;                              // a text map: every member
  std::vector<const ShapeNode*> positions;                         // elements read by position
  const ShapeNode* rest = nullptr;                                 // a list: every further element
  // An internally tagged union: the variants' shapes, read beside the tag member in an object
  // and after the tag element in an array.
  std::vector<const ShapeNode*> payloads;
};

// The shape of the file record, the root of "document.json".
[[nodiscard]] const ShapeNode* doc_file_shape();
// The shape of the recipe's list of steps, one of those below the file record's.
[[nodiscard]] const ShapeNode* step_list_shape();

// The marker of elements left out, and the size an array had in the text.
[[nodiscard]] nlohmann::json elided_marker(std::uint64_t count);
void add_to_elided_marker(nlohmann::json& marker);
[[nodiscard]] inline std::size_t elided_array_size(const nlohmann::json::array_t& a) {
  if (a.empty() || !a.back().is_binary())
    return a.size();
  const auto& bytes = a.back().get_binary();
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
    count |= std::uint64_t{bytes[i]} << (8 * i);
  return a.size() - 1 + static_cast<std::size_t>(count);
}

} // namespace kovra::doc::reader
