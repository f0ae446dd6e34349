#pragma once

// The JSON text emitter under every document writer. Its number and string forms are part
// of the file format: step fingerprints hash these bytes, so they must never change.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kovra::core {

// Number forms. A 64-bit value is written from its shortest round-trip digits, plainly for
// decimal exponents -5..15 (whole numbers keep ".0"), otherwise as d.ddd e±X; NaN and the
// infinities become null. A 32-bit value uses its own shortest digits and the plain range -6..12.
void append_f64(std::string& out, double v);

// The shortest round-trip decimal digits of a finite value above zero, as the number forms above
// lay them out: no sign, no point, no trailing zeros, and the decimal exponent of the first digit
// (1234.5 gives "12345" and 3). Other writers of numbers start from the same digits.
struct ShortestDigits {
  std::array<char, 24> digits{};
  std::size_t count = 0;
  int exponent = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {digits.data(), count}; }
};
[[nodiscard]] ShortestDigits shortest_digits(double v);
void append_f32(std::string& out, float v);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);
[[nodiscard]] std::string format_f64(double v);
[[nodiscard]] std::string format_f32(float v);

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lower-case hex); every other byte, 0x7F and multi-byte UTF-8 included, copied unchanged.
void append_json_string(std::string& out, std::string_view text);

enum class JsonLayout : std::uint8_t {
  compact,  // no blank or line break outside strings
  indented, // one member or element per line, two blanks per nesting level
};

// Writes one JSON value as an ordered stream of members and elements into a sink that is
// only appended to. The caller opens and closes containers and announces each member's key;
// the writer puts the separators and, in the indented form, the line breaks and indentation.
// Several values may follow one another into one sink (the depth returns to where it was).
class JsonTextWriter {
public:
  explicit JsonTextWriter(std::string& sink, JsonLayout layout = JsonLayout::compact);

  JsonLayout layout() const noexcept { return layout_; }
  std::string& sink() noexcept { return out_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object; the member's value follows.
  void key(std::string_view name);

  void null();
  void boolean(bool v);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void f32(float v);
  void string(std::string_view v);
  // A stored value tree: objects come out in ascending byte order of their keys at every level.
  void value(const nlohmann::json& v);
  // A value given as the compact text this writer makes of it: the bytes `value` would write of
  // the value, in either layout, without its tree. `text` must be such a text (one value, no
  // blank outside strings); it is not checked.
  void value_text(std::string_view text);

  // Member shorthands: key followed by the value.
  void member_null(std::string_view k) { key(k), null(); }
  void member_bool(std::string_view k, bool v) { key(k), boolean(v); }
  void member_u64(std::string_view k, std::uint64_t v) { key(k), u64(v); }
  void member_i64(std::string_view k, std::int64_t v) { key(k), i64(v); }
  void member_f64(std::string_view k, double v) { key(k), f64(v); }
  void member_f32(std::string_view k, float v) { key(k), f32(v); }
  void member_string(std::string_view k, std::string_view v) { key(k), string(v); }
  void member_value(std::string_view k, const nlohmann::json& v) { key(k), value(v); }

  // Depth of open containers (0 outside any).
  std::size_t depth() const noexcept { return open_.size(); }

  // Hands the text written so far to `drain` whenever the sink holds `at` bytes or more as the
  // next key or value begins, so that a long text goes out in chunks instead of as a whole.
  // `drain` takes the sink's bytes and leaves it empty; the writer never reads back what it wrote.
  void drain_into(std::size_t at, std::function<void(std::string&)> drain);
  // What the sink holds now goes to the drain (the end of the text).
  void drain_rest();

private:
  // The separator and, indented, the line break before a member's key; then the key's end.
  void key_start();
  void key_end();
  void drain_if_full() {
    if (out_.size() >= drain_at_) [[unlikely]]
      drain_(out_);
  }
  void before_value();
  void newline_indent(std::size_t depth);
  void close(char bracket);

  std::string& out_;
  JsonLayout layout_;
  // Per open container: whether a member or element has been written into it.
  std::vector<bool> open_;
  // A key was written and its value is pending (the value must not get an element separator).
  bool after_key_ = false;
  std::size_t drain_at_ = std::numeric_limits<std::size_t>::max();
  std::function<void(std::string&)> drain_;
};

// Whole-value conveniences.
[[nodiscard]] std::string to_json_text(const nlohmann::json& v, JsonLayout layout);

} // namespace kovra::core
