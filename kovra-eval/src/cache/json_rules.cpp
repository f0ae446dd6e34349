// The compact writing and strict reading rules of cached evaluation records.

#include "kovra-eval/src/cache/json_rules.hpp"

#include "kovra-core/src/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <locale.h> // newlocale, for strtod_l

#include <fmt/format.h>

namespace kovra::eval::cache {

// Writing ----------------------------------------------------------------------------------------

std::string compact_buffer() {
  std::string out;
  out.reserve(kCompactInitialRoom);
  return out;
}

// The pair is [step, index], the order read_body_id expects; step 7 with index 2 becomes [7,2].
void write_body_id(core::JsonTextWriter& w, doc::BodyId id) {
  w.begin_array();
  w.u64(id.step);
  w.u64(id.index);
  w.end_array();
}

void write_f64_array(core::JsonTextWriter& w, std::span<const double> values) {
  w.begin_array();
  for (double v : values)
    w.f64(v);
  w.end_array();
}

// Parsing ----------------------------------------------------------------------------------------

namespace {

// A strict JSON reader building the tree in one pass. The library's own reader keeps a copy of
// every token for its messages and converts numbers through the C library, which made reading a
// cached body's display triangulation (several megabytes of numbers) cost more than checking the
// body itself. This accepts exactly what the library accepts (the same number kinds and values,
// the same string escapes and UTF-8 rules, a leading byte order mark) and refuses in addition
// duplicate keys, nesting deeper than the limit and anything but blanks after the value.
class StrictParser {
public:
  explicit StrictParser(std::string_view text)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  std::expected<Json, std::string> parse() {
    // The mark is skipped by moving only p_; begin_ stays, so byte positions in messages still
    // count its three bytes.
    if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
        static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF)
      p_ += 3;
    Json root;
    skip_blanks();
    // On failure the partly built tree is dropped here, so the helpers may leave their output half
    // filled when they return false.
    if (!value(root, 0))
      return std::unexpected(std::move(error_));
    skip_blanks();
    if (p_ != end_)
      return std::unexpected(std::string("trailing characters"));
    return root;
  }

private:
  bool refuse(std::string text) {
    error_ = std::move(text);
    return false;
  }
  // The position counts from 1. In "[1,]" the cursor stands on the closing bracket, at offset 3,
  // when a number is expected, so the message names byte 4.
  bool malformed() { return refuse(fmt::format("chybný JSON na bajtu {}", p_ - begin_ + 1)); }

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }

  // The length is compared first, so a text cut off at "tru" is refused without reading past the
  // end. For "truex" the word matches and the x is left to the caller, which refuses it.
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return malformed();
    p_ += word.size();
    return true;
  }

  // Picks the kind of value from its first character and leaves the cursor just past the value.
  // The depth counts the containers around it: the root has 0, so in [[1]] the inner array has
  // depth 2. Blanks before the value must already be skipped.
  bool value(Json& out, std::size_t depth) {
    if (p_ == end_)
      return malformed();
    switch (*p_) {
    case '{':
      return object(out, depth + 1);
    case '[':
      return array(out, depth + 1);
    case '"': {
      std::string s;
      if (!string(s))
        return false;
      out = std::move(s);
      return true;
    }
    case 't':
      out = true;
      return literal("true");
    case 'f':
      out = false;
      return literal("false");
    case 'n':
      out = nullptr;
      return literal("null");
    default:
      // Any other character ends up here too; number refuses it unless it is a minus or a digit.
      return number(out);
    }
  }

  // Steps over the opening bracket of an array or object. The depth is tested before going
  // further, which bounds the recursion of value, array and object and with it the stack a hostile
  // text could use.
  bool enter(std::size_t depth) {
    if (depth > kCacheNestingLimit)
      return refuse(fmt::format("JSON je vnořený hlouběji než {} úrovní", kCacheNestingLimit));
    ++p_;
    skip_blanks();
    return true;
  }

  bool array(Json& out, std::size_t depth) {
    if (!enter(depth))
      return false;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      // The reference to the last item stays good during the call, because nested values grow only
      // their own containers, not this list.
      if (!value(items.back(), depth))
        return false;
      skip_blanks();
      if (p_ == end_)
        return malformed();
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',')
        return malformed();
      ++p_;
      // The loop goes back to reading a value, not to the test for a closing bracket, so a
      // trailing comma is refused.
      skip_blanks();
    }
  }

  bool object(Json& out, std::size_t depth) {
    if (!enter(depth))
      return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"')
        return malformed();
      std::string key;
      if (!string(key))
        return false;
      skip_blanks();
      if (p_ == end_ || *p_ != ':')
        return malformed();
      ++p_;
      skip_blanks();
      const auto [at, added] = members.try_emplace(std::move(key));
      if (!added)
        return refuse(fmt::format("duplicate field `{}`", at->first));
      if (!value(at->second, depth))
        return false;
      skip_blanks();
      if (p_ == end_)
        return malformed();
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',')
        return malformed();
      ++p_;
      skip_blanks();
    }
  }

  // Four hex digits of a \u escape.
  bool hex4(std::uint32_t& code) {
    if (end_ - p_ < 4)
      return malformed();
    code = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      // Each digit shifts the earlier ones up by four bits: 00e9 gives 0, 0, 14 and then 14 * 16 +
      // 9 = 233.
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return malformed();
    }
    return true;
  }

  bool string(std::string& out) {
    ++p_; // the opening quote
    for (;;) {
      // A run without escapes, quotes, control characters or bytes past ASCII is copied whole.
      const char* run = p_;
      // The run also stops at bytes past ASCII, because those must be decoded as UTF-8 before they
      // are accepted.
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      out.append(run, p_);
      if (p_ == end_)
        return malformed();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20)
        return malformed();
      if (c >= 0x80) {
        const auto ch = core::utf8_decode(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (!ch) {
          ++p_; // the place is given after the sequence's first byte
          return malformed();
        }
        // The sequence is decoded only to check it and learn its length; its original bytes are
        // what is kept.
        out.append(p_, ch->length);
        p_ += ch->length;
        continue;
      }
      // An escape.
      if (++p_ == end_)
        return malformed();
      // The test above guarantees a character here. The cursor moves past it, so a refused escape
      // is reported one byte after its letter.
      const char e = *p_++;
      // The one-character escapes and what each stands for.
      static constexpr std::string_view kEscaped = "\"\\/bfnrt";
      // The two strings are matched by position and must keep the same length and order: n is at
      // index 5 in the first and the line feed at index 5 in the second.
      static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
      if (const std::size_t k = kEscaped.find(e); k != std::string_view::npos) {
        out.push_back(kMeaning[k]);
        continue;
      }
      if (e != 'u')
        return malformed();
      std::uint32_t code = 0;
      if (!hex4(code))
        return false;
      if (code >= 0xDC00 && code <= 0xDFFF)
        return malformed(); // a low surrogate without its high one
      if (code >= 0xD800 && code <= 0xDBFF) {
        std::uint32_t low = 0;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
          return malformed();
        p_ += 2;
        if (!hex4(low))
          return false;
        if (low < 0xDC00 || low > 0xDFFF)
          return malformed();
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      core::utf8_append(out, code);
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? : an integer without fraction or exponent
  // (unsigned unless negative), a float where it has one or the integer does not fit.
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative)
      ++p_;
    if (p_ == end_ || !digit(*p_))
      return malformed();
    // A leading zero ends the integer part. For 012 the number is 0 and the remaining digits make
    // the caller refuse the text.
    if (*p_ == '0')
      ++p_;
    else
      while (p_ != end_ && digit(*p_))
        ++p_;
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !digit(*p_))
        return malformed();
      while (p_ != end_ && digit(*p_))
        ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
        ++p_;
      if (p_ == end_ || !digit(*p_))
        return malformed();
      while (p_ != end_ && digit(*p_))
        ++p_;
    }
    // An integer that does not fit falls through to the conversion below: 18446744073709551615
    // stays unsigned, while one more becomes a double.
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(start, p_, v).ec == std::errc()) {
          out = v;
          return true;
        }
      }
    }
    double v = 0;
    const auto [at, ec] = std::from_chars(start, p_, v);
    if (ec == std::errc::result_out_of_range) {
      // Too small for a normal double: rounded as the C library rounds it, whatever the program's
      // locale; too large is refused, as the library refuses it.
      static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
      if (c_locale == locale_t{})
        return malformed();
      // strtod_l needs a terminated string, which the input span does not promise, so the number
      // is copied. 1e-400 becomes 0 and is kept; 1e400 becomes infinity and is refused.
      const std::string text(start, p_);
      v = strtod_l(text.c_str(), nullptr, c_locale);
      // Only finite numbers get into the tree, so the readers below need not look for infinities
      // in a parsed text.
      if (!std::isfinite(v))
        return malformed();
    } else if (ec != std::errc() || at != p_) {
      return malformed();
    }
    out = v;
    return true;
  }

  // The three pointers look into the caller's text, which must outlive the parser. p_ only moves
  // forward, so one parser serves one parse, and it is compared with end_ before it is read.
  const char* p_;
  const char* begin_;
  const char* end_;
  std::string error_;
};

} // namespace

std::expected<Json, std::string> parse_cached_text(std::span<const std::uint8_t> bytes) {
  // The bytes are viewed, not copied; the finished tree owns its strings and does not depend on
  // them.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return StrictParser(text).parse();
}

// Failures -------------------------------------------------------------------------------------------

std::string describe_value(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
  // The parser stores integers without a minus as unsigned, so the signed case below serves those
  // written with one.
  case Json::value_t::number_unsigned:
    return fmt::format("integer `{}`", v.get<std::uint64_t>());
  case Json::value_t::number_integer:
    return fmt::format("integer `{}`", v.get<std::int64_t>());
  case Json::value_t::number_float:
    return fmt::format("floating point `{}`", core::format_f64(v.get<double>()));
  case Json::value_t::string: {
    std::string out = "string ";
    core::append_json_string(out, v.get_ref<const std::string&>());
    return out;
  }
  case Json::value_t::array:
    return "sequence";
  case Json::value_t::object:
    return "map";
  default:
    return "value";
  }
}

void fail(std::string text) {
  throw ReadError{std::move(text)};
}

void fail_type(const Json& v, std::string_view expected) {
  fail(fmt::format("invalid type: {}, expected {}", describe_value(v), expected));
}

void fail_missing(std::string_view field) {
  fail(fmt::format("missing field `{}`", field));
}

// Scalars ------------------------------------------------------------------------------------------

namespace {

std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view type) {
  // Tested first because the library counts unsigned numbers as integers too; the signed branch
  // below then sees only the rest. With a maximum of 255, 255 is returned and 256 is refused as an
  // invalid value.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max)
      fail(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    return n;
  }
  if (v.is_number_integer())
    fail(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), type));
  // A float is refused even when it is whole, so 1.0 is no integer here.
  fail_type(v, type);
}

} // namespace

std::uint8_t read_u8(const Json& v) {
  // The maximum was checked before the cast, so no bits are lost.
  return static_cast<std::uint8_t>(read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8"));
}
std::uint32_t read_u32(const Json& v) {
  return static_cast<std::uint32_t>(read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint64_t read_u64(const Json& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

double read_f64(const Json& v) {
  // Integers are accepted as well, so 5 reads as 5.0; null is not a number and is refused.
  if (!v.is_number())
    fail_type(v, "f64");
  return v.get<double>();
}

bool read_bool(const Json& v) {
  if (!v.is_boolean())
    fail_type(v, "a boolean");
  return v.get<bool>();
}

std::string read_string(const Json& v) {
  if (!v.is_string())
    fail_type(v, "a string");
  return v.get<std::string>();
}

std::string take_string(Json& v) {
  if (!v.is_string())
    fail_type(v, "a string");
  // Moves the text out and spares a copy; the value remains a string, but its content must not be
  // relied on afterwards.
  return std::move(v.get_ref<std::string&>());
}

// Arrays ---------------------------------------------------------------------------------------------

const Json::array_t& read_tuple(const Json& v, std::size_t size) {
  const std::string expected = fmt::format("a tuple of size {}", size);
  if (!v.is_array())
    fail_type(v, expected);
  // The length must match exactly, so callers may index the result up to size - 1 without further
  // checks. The returned reference points into v and lives no longer than it does.
  if (v.size() != size)
    fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
  return v.get_ref<const Json::array_t&>();
}

doc::BodyId read_body_id(const Json& v) {
  const Json::array_t& pair = read_tuple(v, 2);
  // The step may use all 64 bits, the index only 32. Braces evaluate from left to right, so a
  // wrong step is reported before a wrong index.
  return doc::BodyId{read_u64(pair[0]), read_u32(pair[1])};
}

const Json::array_t& read_sequence(const Json& v) {
  if (!v.is_array())
    fail_type(v, "a sequence");
  return v.get_ref<const Json::array_t&>();
}

const Json::array_t& read_sequence_capped(const Json& v, std::size_t limit) {
  const Json::array_t& list = read_sequence(v);
  // A list of exactly the limit still passes. The list itself is already parsed by now; the cap
  // bounds what the caller builds from it.
  if (list.size() > limit)
    fail(fmt::format("invalid length {}, expected at most {} elements", list.size(), limit));
  return list;
}

// Tagged unions ----------------------------------------------------------------------------------

std::size_t read_internal_tag(const Json& object, std::string_view tag,
                              std::span<const std::string_view> names) {
  // The library finds nothing in a value that is not an object, so such a value is reported as a
  // missing field.
  const auto it = object.find(tag);
  if (it == object.end())
    fail_missing(tag);
  if (!it->is_string())
    fail_type(*it, "variant identifier");
  const auto& given = it->get_ref<const std::string&>();
  // The result is the position in names, so the caller's list must keep the order its own cases
  // rely on. The match is exact, including letter case.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == given)
      return i;
  std::string expected;
  // The message words two names as "`a` or `b`" and any other number as a list, such as "one of
  // `a`, `b`, `c`".
  if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
      expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  }
  fail(fmt::format("unknown variant `{}`, expected {}", given, expected));
}

} // namespace kovra::eval::cache
