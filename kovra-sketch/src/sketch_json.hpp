#pragma once

// The stored form of sketch data: a JSON value tree kept in the sketch step and printed into the
// document file with the rest of the document. Objects of the tree hold their keys in ascending
// byte order. Reader messages name what was found and what was expected; the sketch-level reader
// wraps them as "špatná data náčrtu: ·".

#include <cstddef>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

// Longest entity, constraint, text and spline point list a stored sketch may hold.
inline constexpr std::size_t kMaxSketchListLength = 1'000'000;

// The value tree of a sketch. Fails only for a number that is not finite, which the tree could
// only hold as null (and the sketch would then not read back).
[[nodiscard]] std::expected<nlohmann::json, std::string> serialize_sketch_data_value(const SketchData& s);
// The same, with JSON null in place of a sketch that cannot be written.
[[nodiscard]] nlohmann::json sketch_data_to_json(const SketchData& s);

// The text the compact JSON writer makes of that tree, written an entity and a constraint at a
// time so that the whole tree is never held; fails as the tree does.
[[nodiscard]] std::expected<std::string, std::string> sketch_data_compact_text(const SketchData& s);

// Reads a sketch from its value tree (an object, or an array of the three lists); the message of
// the first fault on failure.
[[nodiscard]] std::expected<SketchData, std::string> read_sketch_data_value(const nlohmann::json& v);
// Null is an empty sketch; anything else is read by `read_sketch_data_value` and a failure is
// returned as "špatná data náčrtu: ·".
[[nodiscard]] std::expected<SketchData, std::string> sketch_data_from_json(const nlohmann::json& v);

// The tag of a constraint kind in the stored form ("coincident", "h_distance", …).
[[nodiscard]] const char* sk_constraint_tag(std::size_t kind);

} // namespace kovra::sketch
