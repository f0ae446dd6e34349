/*
 * Turns single JSON nodes into scalars, names or region references and words the errors raised
 * when they do not fit. The record, union and container templates of the header walk the tree and
 * call down into these functions for each leaf, tag and message. A refusal is thrown as
 * ReadFailure from fail, so nothing here returns an error value, and a reader that returns has a
 * usable result. Nodes come by mutable reference because text is moved out of them, so a node is
 * good for one read.
 */
#include "kovra-doc/src/read/engine.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc::reader {

using VT = Json::value_t;

// Scalars are quoted with their value, while arrays, maps and bytes give only their kind, which
// keeps a message short however large the node is.
std::string describe(const Json& v) {
  switch (v.type()) {
  case VT::null:
    return "null";
  case VT::boolean:
    return v.get_ref<const bool&>() ? "boolean `true`" : "boolean `false`";
  case VT::number_unsigned:
    return fmt::format("integer `{}`", v.get_ref<const Json::number_unsigned_t&>());
  case VT::number_integer:
    return fmt::format("integer `{}`", v.get_ref<const Json::number_integer_t&>());
  case VT::number_float:
    return fmt::format("floating point `{}`", core::format_f64(v.get_ref<const Json::number_float_t&>()));
  case VT::string: {
    std::string out = "string ";
    core::append_json_string(out, v.get_ref<const std::string&>());
    return out;
  }
  case VT::array:
    return "sequence";
  case VT::object:
    return "map";
  case VT::binary:
    return "byte array";
  case VT::discarded:
    return "null";
  }
  return "null";
}

// Declared noreturn in the header, which is why functions such as read_bool may end on a failing
// branch without a return.
void fail(std::string text) {
  throw ReadFailure{std::move(text)};
}

void fail_type(const Json& v, std::string_view expected) {
  fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}
void fail_type_desc(std::string_view description, std::string_view expected) {
  fail(fmt::format("invalid type: {}, expected {}", description, expected));
}
void fail_length(std::size_t n, std::string_view expected) {
  fail(fmt::format("invalid length {}, expected {}", n, expected));
}
void fail_missing(std::string_view key) {
  fail(fmt::format("missing field `{}`", key));
}

void fail_unknown(std::string_view given, std::span<const std::string_view> names) {
  std::string text = fmt::format("unknown variant `{}`, ", given);
  if (names.empty()) {
    text += "there are no variants";
  } else if (names.size() == 1) {
    text += fmt::format("expected `{}`", names[0]);
  } else if (names.size() == 2) {
    text += fmt::format("expected `{}` or `{}`", names[0], names[1]);
  } else {
    text += "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0)
        text += ", ";
      text += fmt::format("`{}`", names[i]);
    }
  }
  fail(std::move(text));
}

std::string length_text(std::string_view prefix, std::size_t fields) {
  return fmt::format("{} with {} {}", prefix, fields, fields == 1 ? "element" : "elements");
}

// The count is what the target holds, not what was given: five elements for a three-field record
// read as "invalid length 5, expected 3 elements in sequence" when buffered.
std::string surplus_text(bool buffered, std::size_t count) {
  if (!buffered)
    return "fewer elements in array";
  return fmt::format("{} {} in sequence", count, count == 1 ? "element" : "elements");
}

// The match is exact, case included. The result is the position in names, which read_enum casts
// straight to the enumerator, so the list must keep the order of the enumeration's values.
std::size_t match_name(std::string_view given, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == given.size() && names[i] == given)
      return i;
  fail_unknown(given, names);
}

std::size_t identify_tag(Json& tag, std::span<const std::string_view> names, bool buffered) {
  if (tag.is_string())
    return match_name(tag.get_ref<const std::string&>(), names);
  // With three names, index 2 is taken and 3 fails with the range text. Outside buffered content a
  // number falls through to the type error.
  if (buffered && tag.type() == VT::number_unsigned) {
    const auto i = tag.get_ref<const Json::number_unsigned_t&>();
    if (i < names.size())
      return static_cast<std::size_t>(i);
    fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", i, names.size()));
  }
  fail_type(tag, "variant identifier");
}

bool read_bool(Json& v) {
  if (!v.is_boolean())
    fail_type(v, "a boolean");
  return v.get_ref<const bool&>();
}

std::uint64_t read_u64(Json& v, std::string_view expected) {
  if (v.type() == VT::number_unsigned)
    return v.get_ref<const Json::number_unsigned_t&>();
  // The parser stores non-negative integers as unsigned, but a tree built in code may hold them as
  // signed, so both kinds are accepted.
  if (v.type() == VT::number_integer) {
    const auto i = v.get_ref<const Json::number_integer_t&>();
    if (i >= 0)
      return static_cast<std::uint64_t>(i);
    fail(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
  }
  fail_type(v, expected);
}

std::uint32_t read_u32(Json& v) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (v.type() == VT::number_unsigned) {
    const auto u = v.get_ref<const Json::number_unsigned_t&>();
    // 4294967295 is the last value that passes; 4294967296 is refused rather than wrapped to 0.
    if (u <= max)
      return static_cast<std::uint32_t>(u);
    fail(fmt::format("invalid value: integer `{}`, expected u32", u));
  }
  if (v.type() == VT::number_integer) {
    const auto i = v.get_ref<const Json::number_integer_t&>();
    if (i >= 0 && static_cast<std::uint64_t>(i) <= max)
      return static_cast<std::uint32_t>(i);
    fail(fmt::format("invalid value: integer `{}`, expected u32", i));
  }
  fail_type(v, "u32");
}

// A float field takes null as NaN: the writers put a non-finite number down as null, and the
// document must reopen.
double read_f64(Json& v) {
  switch (v.type()) {
  case VT::number_float:
    return v.get_ref<const Json::number_float_t&>();
  case VT::number_unsigned:
    // Integers above 2^53 may round: 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
  case VT::number_integer:
    return static_cast<double>(v.get_ref<const Json::number_integer_t&>());
  case VT::null:
    return std::numeric_limits<double>::quiet_NaN();
  default:
    fail_type(v, "f64");
  }
}

float read_f32(Json& v) {
  switch (v.type()) {
  case VT::number_float:
    return static_cast<float>(v.get_ref<const Json::number_float_t&>());
  case VT::number_unsigned:
    return static_cast<float>(v.get_ref<const Json::number_unsigned_t&>());
  case VT::number_integer:
    return static_cast<float>(v.get_ref<const Json::number_integer_t&>());
  case VT::null:
    return std::numeric_limits<float>::quiet_NaN();
  default:
    fail_type(v, "f32");
  }
}

std::string read_string(Json& v) {
  if (!v.is_string())
    fail_type(v, "a string");
  // Leaves the node's string moved from, so nothing may read or describe it afterwards.
  return std::move(v.get_ref<std::string&>());
}

std::string read_expr(Json& v) {
  // The type check comes first, so the hook never sees a value that is not a string.
  return refs_hook_string(read_string(v));
}

// A region is written without a tag: a bare list of ids, or the record {ids, inside}. The
// first form that reads wins; why the forms failed is not reported.
RegionRef read_region_ref(Json& v) {
  static const std::string untagged = "data did not match any variant of untagged enum RegionRefRepr";
  try {
    if (v.is_array()) {
      RegionRef r;
      // An empty list is valid and gives no ids; the other members keep their defaults.
      r.ids = read_value<std::vector<std::uint64_t>>(v, Ctx{true});
      return r;
    }
    // The node's kind picks the form, so a half-consumed value is never tried again as the other
    // one. Calling the object reader directly also keeps an array from being taken as a positional
    // record.
    if (v.is_object())
      return read_record_object<RegionRef>(v, Ctx{true});
  } catch (const ReadFailure&) {
  }
  fail(untagged);
}

} // namespace kovra::doc::reader
