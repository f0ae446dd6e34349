#pragma once

// The shared rules of the evaluation records kept outside memory (cached step outputs): how
// they are written as compact JSON text and how that text is read back strictly.
//
// Writing goes through the foundation's emitter (kovra-core/src/json_text.hpp), which already
// has the exact number and string forms; these are the few record-level parts on top of it.
//
// Reading parses the bytes once into a value tree, refusing what a cached output may not hold
// (a key twice in one object, nesting deeper than kCacheNestingLimit, anything but blanks after
// the value), and then reads records from the tree with the field readers below, whose failure
// texts name what was found and what was expected. A failure is reported as a ReadError; the
// first one ends the read. No reader text reaches the user: an entry that fails is evaluated
// again.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::eval::cache {

using Json = nlohmann::json;

// Arrays and objects nested inside one another, the outermost record included.
inline constexpr std::size_t kCacheNestingLimit = 127;
// Room the compact writer's buffer starts with.
inline constexpr std::size_t kCompactInitialRoom = 128;

// Writing ----------------------------------------------------------------------------------------

// A buffer ready for one record in the compact form.
[[nodiscard]] std::string compact_buffer();
// [step,index]
void write_body_id(core::JsonTextWriter& w, doc::BodyId id);
// An array of the numbers (a point, a vector, a plane frame).
void write_f64_array(core::JsonTextWriter& w, std::span<const double> values);

// Reading ----------------------------------------------------------------------------------------

// The reason a read failed; thrown by the field readers, caught by read_cached_record.
struct ReadError {
  std::string text;
};

// Parses one JSON value from the bytes: a duplicate key fails with "duplicate field `·`", deeper
// nesting than the limit, malformed JSON and trailing non-blank characters ("trailing
// characters") fail too.
[[nodiscard]] std::expected<Json, std::string> parse_cached_text(std::span<const std::uint8_t> bytes);

// How a found value is named in a failure ("integer `5`", "string \"a\"", "null", "map" ...).
[[nodiscard]] std::string describe_value(const Json& v);
[[noreturn]] void fail(std::string text);
[[noreturn]] void fail_type(const Json& v, std::string_view expected);
[[noreturn]] void fail_missing(std::string_view field);

// Scalars: "invalid type: ·, expected ·" for another kind; integers outside the type's range
// fail with "invalid value: integer `·`, expected u32" (u8, u64).
[[nodiscard]] std::uint8_t read_u8(const Json& v);
[[nodiscard]] std::uint32_t read_u32(const Json& v);
[[nodiscard]] std::uint64_t read_u64(const Json& v);
[[nodiscard]] double read_f64(const Json& v);
[[nodiscard]] bool read_bool(const Json& v);
[[nodiscard]] std::string read_string(const Json& v);
// The same, taking the text out of the tree (no copy of a long text).
[[nodiscard]] std::string take_string(Json& v);

// Exactly N numbers: "invalid length ·, expected an array of length N" for fewer or more.
template <std::size_t N> [[nodiscard]] std::array<double, N> read_f64_array(const Json& v);
// An array with exactly `size` members ("a tuple of size ·").
const Json::array_t& read_tuple(const Json& v, std::size_t size);
[[nodiscard]] doc::BodyId read_body_id(const Json& v);
// Any array ("a sequence").
const Json::array_t& read_sequence(const Json& v);

// The object of a record named `expected` ("struct CBody"): calls `on_field(index, value)` for
// each member whose key is one of `fields` (others are skipped) and then fails with "missing
// field `·`" for the first required field not met. Returns the met fields. `J` is Json or
// const Json: a reader that takes large values over (texts, lists) walks a tree of its own.
template <class J, class OnField>
std::bitset<32> read_record_fields(J& v, std::string_view expected, std::span<const std::string_view> fields,
                                   std::bitset<32> required, OnField&& on_field) {
  static_assert(std::is_same_v<std::remove_const_t<J>, Json>);
  if (!v.is_object())
    fail_type(v, expected);
  std::bitset<32> met;
  for (auto& [key, value] :
       v.template get_ref<std::conditional_t<std::is_const_v<J>, const Json::object_t&, Json::object_t&>>()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == key) {
        on_field(i, value);
        met.set(i);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (required.test(i) && !met.test(i))
      fail_missing(fields[i]);
  return met;
}

// The variant named by an internal tag member `tag` among `names` ("unknown variant `·`,
// expected `a` or `b`" / "expected one of `a`, `b`, `c`"); "missing field `·`" without one.
[[nodiscard]] std::size_t read_internal_tag(const Json& object, std::string_view tag,
                                            std::span<const std::string_view> names);

// The element count of a list member, refused past `limit` ("invalid length ·, expected at
// most · elements"), so an entry cannot make the loader build more than the program takes.
const Json::array_t& read_sequence_capped(const Json& v, std::size_t limit);

// Runs a reader over parsed text: the record, or the first failure's text.
template <class T, class Reader>
[[nodiscard]] std::expected<T, std::string> read_cached_record(std::span<const std::uint8_t> bytes,
                                                               Reader&& reader) {
  auto tree = parse_cached_text(bytes);
  if (!tree)
    return std::unexpected(std::move(tree.error()));
  try {
    return reader(*tree);
  } catch (const ReadError& e) {
    return std::unexpected(e.text);
  }
}

// ---------------------------------------------------------------------------------------------

template <std::size_t N> std::array<double, N> read_f64_array(const Json& v) {
  static const std::string expected = "an array of length " + std::to_string(N);
  if (!v.is_array())
    fail_type(v, expected);
  if (v.size() != N)
    fail("invalid length " + std::to_string(v.size()) + ", expected " + expected);
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = read_f64(v[i]);
  return out;
}

} // namespace kovra::eval::cache
