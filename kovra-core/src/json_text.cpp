/*
 * Writes JSON text into a caller's string, either from single calls or from a whole tree. Each
 * value passes through `before_value()` and each key through `key_start()`, which put the commas,
 * line breaks and indentation; `open_` keeps one flag per open container telling whether it has a
 * member yet. Begin and end calls must pair up, and a key must be followed by one value. Numbers
 * are reduced to their shortest digits and then laid out by one shared routine, so both float
 * widths differ only in where exponent form starts.
 */
#include "kovra-core/src/json_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kovra::core {

namespace {

// Lays out the shortest digits `digits` (no sign, no point, no trailing zeros) with decimal
// exponent `e` of the first digit at `w`, which has room for any of them (kMaxLaidOut); returns
// the end. Written in place and appended once: the stored results of large sketches hold millions
// of numbers, and the fingerprints hash all of a step's numbers on every recompute.
constexpr std::size_t kMaxLaidOut = 48; // 17 digits, 15 zeros, point, sign, exponent
// With digits "125", exponent 4 gives "12500.0", 1 gives "12.5", -3 gives "0.00125", and 20,
// outside the plain range, "1.25e+20".
char* lay_out_digits(char* w, std::string_view digits, int e, int plain_min, int plain_max) {
  const int n = static_cast<int>(digits.size());
  const auto copy = [&w](std::string_view part) { w = std::copy(part.begin(), part.end(), w); };
  if (e >= plain_min && e <= plain_max) {
    // All digits lie before the point; zeros fill up to the units place and ".0" keeps the number
    // recognizable as a float.
    if (n <= e + 1) {
      copy(digits);
      w = std::fill_n(w, e + 1 - n, '0');
      copy(".0");
    } else if (e >= 0) {
      copy(digits.substr(0, static_cast<std::size_t>(e + 1)));
      *w++ = '.';
      copy(digits.substr(static_cast<std::size_t>(e + 1)));
    } else {
      copy("0.");
      w = std::fill_n(w, -e - 1, '0');
      copy(digits);
    }
    return w;
  }
  *w++ = digits[0];
  if (n > 1) {
    *w++ = '.';
    copy(digits.substr(1));
  }
  *w++ = 'e';
  *w++ = e < 0 ? '-' : '+';
  return std::to_chars(w, w + 8, e < 0 ? -e : e).ptr;
}

// Splits the shortest scientific form from to_chars ("d.ddde-XX", "de+XX") of a finite, positive
// value into digits and exponent, read in place.
template <typename F> ShortestDigits split_digits(F v) {
  ShortestDigits out;
  char buf[40];
  const char* const end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  // One digit, then the point and the others when there are any.
  const char* const e_at = std::find(static_cast<const char*>(buf), end, 'e');
  out.digits[0] = buf[0];
  std::size_t n = 1;
  // "de+XX" has its 'e' at index 1; with a point there is at least one more digit and the 'e' is
  // at index 3 or later.
  if (e_at - buf > 2) {
    const auto rest = static_cast<std::size_t>(e_at - (buf + 2));
    std::memcpy(out.digits.data() + 1, buf + 2, rest);
    n += rest;
  }
  while (n > 1 && out.digits[n - 1] == '0') {
    --n;
  }
  out.count = n;
  const char* p = e_at + 1;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) {
    ++p;
  }
  int e = 0;
  // Leading zeros vanish here: "07" reads as 7.
  for (; p < end; ++p) {
    e = e * 10 + (*p - '0');
  }
  out.exponent = negative ? -e : e;
  return out;
}

template <typename F> void append_float(std::string& out, F v, int plain_min, int plain_max) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[kMaxLaidOut];
  char* w = buf;
  // Tests the sign bit rather than `v < 0`, so negative zero comes out as "-0.0". The digit split
  // below needs a positive value.
  if (std::signbit(v)) {
    *w++ = '-';
    v = -v;
  }
  if (v == 0) {
    w = std::copy_n("0.0", 3, w);
  } else {
    const ShortestDigits d = split_digits(v);
    w = lay_out_digits(w, d.view(), d.exponent, plain_min, plain_max);
  }
  out.append(buf, w);
}

} // namespace

ShortestDigits shortest_digits(double v) {
  return split_digits(v);
}

void append_f64(std::string& out, double v) {
  // Plain form for exponents -5 to 15: 1e15 is written "1000000000000000.0" and 1e16 "1e+16".
  append_float(out, v, -5, 15);
}
void append_f32(std::string& out, float v) {
  // Stays in single precision: 0.1f gives "0.1", while widening it to double first would give
  // "0.10000000149011612".
  append_float(out, v, -6, 12);
}

void append_u64(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char buf[20];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[21];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0; // start of the pending run of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is; its validity is not
    // checked.
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case 0x08:
      out.append("\\b");
      break;
    case 0x09:
      out.append("\\t");
      break;
    case 0x0A:
      out.append("\\n");
      break;
    case 0x0C:
      out.append("\\f");
      break;
    case 0x0D:
      out.append("\\r");
      break;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(esc, 6);
    }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

JsonTextWriter::JsonTextWriter(std::string& sink, JsonLayout layout) : out_(sink), layout_(layout) {}

void JsonTextWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * depth, ' ');
}

void JsonTextWriter::drain_into(std::size_t at, std::function<void(std::string&)> drain) {
  // Must come before the move below, which may empty `drain`. Without a function the threshold
  // becomes the largest size.
  drain_at_ = drain ? at : std::numeric_limits<std::size_t>::max();
  drain_ = std::move(drain);
}

// Hands over what is left after the last value; this call itself does not clear the string.
void JsonTextWriter::drain_rest() {
  if (drain_ && !out_.empty())
    drain_(out_);
}

void JsonTextWriter::before_value() {
  drain_if_full();
  // The key has already placed the separator and indentation, so its value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) {
    return; // a top-level value
  }
  // An element of an array.
  const bool first = !open_.back();
  open_.back() = true;
  if (layout_ == JsonLayout::indented) {
    if (!first) {
      out_.push_back(',');
    }
    newline_indent(open_.size());
  } else if (!first) {
    out_.push_back(',');
  }
}

// Needs an open container, as it reads the last flag. The comma goes before a member rather than
// after it, so none trails the last one.
void JsonTextWriter::key_start() {
  drain_if_full();
  const bool first = !open_.back();
  open_.back() = true;
  if (!first) {
    out_.push_back(',');
  }
  if (layout_ == JsonLayout::indented) {
    newline_indent(open_.size());
  }
}

void JsonTextWriter::key_end() {
  if (layout_ == JsonLayout::indented) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  // Tells the next `before_value()` that it is a member's value and not an array element.
  after_key_ = true;
}

void JsonTextWriter::key(std::string_view name) {
  key_start();
  append_json_string(out_, name);
  key_end();
}

void JsonTextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(false);
}

void JsonTextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(false);
}

// Pops first, so the bracket is indented to the level of the container's own line. An empty
// container stays on one line, as "{}" or "[]".
void JsonTextWriter::close(char bracket) {
  const bool had_members = open_.back();
  open_.pop_back();
  if (had_members && layout_ == JsonLayout::indented) {
    newline_indent(open_.size());
  }
  out_.push_back(bracket);
}

void JsonTextWriter::end_object() {
  close('}');
}
void JsonTextWriter::end_array() {
  close(']');
}

void JsonTextWriter::null() {
  before_value();
  out_.append("null");
}

void JsonTextWriter::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void JsonTextWriter::u64(std::uint64_t v) {
  before_value();
  append_u64(out_, v);
}

void JsonTextWriter::i64(std::int64_t v) {
  before_value();
  append_i64(out_, v);
}

void JsonTextWriter::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void JsonTextWriter::f32(float v) {
  before_value();
  append_f32(out_, v);
}

void JsonTextWriter::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

void JsonTextWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
  case T::null:
  case T::discarded:
    null();
    break;
  case T::boolean:
    boolean(v.get<bool>());
    break;
  case T::number_unsigned:
    u64(v.get<std::uint64_t>());
    break;
  case T::number_integer:
    i64(v.get<std::int64_t>());
    break;
  case T::number_float:
    f64(v.get<double>());
    break;
  case T::string:
    string(v.get_ref<const std::string&>());
    break;
  // JSON has no binary type, so the bytes become an array of numbers.
  case T::binary:
    begin_array();
    for (const std::uint8_t b : v.get_binary()) {
      u64(b);
    }
    end_array();
    break;
  case T::array:
    begin_array();
    for (const auto& e : v) {
      value(e);
    }
    end_array();
    break;
  case T::object:
    // nlohmann's object is a std::map with std::less<std::string>: ascending byte order.
    begin_object();
    for (const auto& [k, e] : v.items()) {
      key(k);
      value(e);
    }
    end_object();
    break;
  }
}

void JsonTextWriter::value_text(std::string_view text) {
  // Compact layout takes the text verbatim as one value; only the separator before it is added.
  if (layout_ == JsonLayout::compact) {
    before_value();
    out_.append(text);
    return;
  }
  // The compact text's tokens through this writer's own calls, so that its separators, line
  // breaks and indentation are the ones a walk of the tree puts. A string followed by a colon is
  // a key; a scalar runs to the next separator or closing bracket.
  std::size_t i = 0;
  while (i < text.size()) {
    switch (text[i]) {
    case '{':
      begin_object();
      ++i;
      break;
    case '[':
      begin_array();
      ++i;
      break;
    case '}':
      end_object();
      ++i;
      break;
    case ']':
      end_array();
      ++i;
      break;
    // Dropped, because the writer places its own comma before the next member.
    case ',':
      ++i;
      break;
    case '"': {
      std::size_t end = i + 1;
      // A backslash skips the character after it, so an escaped quote does not end the string.
      // That step can pass the end of the text, which the clamp below corrects.
      while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      const std::string_view quoted = text.substr(i, end - i);
      if (end < text.size() && text[end] == ':') {
        key_start();
        // Appended with its quotes and escapes as they stand; `key()` would escape them a second
        // time.
        out_.append(quoted);
        key_end();
        ++end;
      } else {
        before_value();
        out_.append(quoted);
      }
      i = end;
      break;
    }
    default: {
      // A lone scalar has no separator after it; the clamp then makes it run to the end of the
      // text.
      const std::size_t end = std::min(text.find_first_of(",]}", i), text.size());
      before_value();
      out_.append(text.substr(i, end - i));
      i = end;
      break;
    }
    }
  }
}

std::string to_json_text(const nlohmann::json& v, JsonLayout layout) {
  std::string out;
  out.reserve(128);
  JsonTextWriter w(out, layout);
  w.value(v);
  return out;
}

} // namespace kovra::core
