// "cache/index.json", read as a stream of parse events: entries in file order, a key given
// twice within an entry refused, nesting bounded, nothing but white space after the list.

#include <fmt/format.h>

#include "kovra-doc/src/read/engine.hpp"
#include "kovra-doc/src/read/read.hpp"

namespace kovra::doc {

namespace {

using Json = nlohmann::json;

// Builds the entries straight from the parser's events, without a tree. state_ says what the next
// event may be: top, then list, then within an entry either member_key and member_value in turn
// (an object) or element (an array), back to list, and at last done. The states warnings and skip
// are detours inside an entry that return through after_value. A callback returning false stops
// the parse, with the reason in error.
class CacheIndexHandler {
public:
  std::vector<CacheIndexEntry> entries;
  std::string error;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return refuse("binary data"); }

  bool key(std::string& k) {
    if (state_ == State::skip)
      return true;
    field_ = -1;
    for (int i = 0; i < 4; ++i)
      if (k == kKeys[static_cast<std::size_t>(i)])
        field_ = i;
    // Only known keys are checked for repeats; an unknown one leaves field_ at -1 and its value is
    // passed over.
    if (field_ >= 0) {
      if (seen_[static_cast<std::size_t>(field_)])
        return refuse(fmt::format("duplicate field `{}`", k));
      seen_[static_cast<std::size_t>(field_)] = true;
    }
    state_ = State::member_value;
    return true;
  }

  bool start_object(std::size_t) { return start(false); }
  bool start_array(std::size_t) { return start(true); }

  bool end_object() {
    --depth_;
    if (state_ == State::skip)
      return end_skip();
    // The end of an entry written as an object.
    if (!seen_[0])
      return refuse("missing field `step`");
    if (!seen_[1])
      return refuse("missing field `fp`");
    if (!seen_[3])
      return refuse("missing field `file`");
    // A missing `warnings` is accepted and keeps the value of a fresh entry.
    entries.push_back(std::move(entry_));
    state_ = State::list;
    return true;
  }

  bool end_array() {
    --depth_;
    switch (state_) {
    case State::skip:
      return end_skip();
    case State::list:
      state_ = State::done;
      return true;
    case State::warnings:
      return after_value();
    case State::element: {
      // The end of an entry written as an array: step, fp, warnings, file.
      if (position_ < 2)
        return refuse(fmt::format("invalid length {}, expected {}", position_, kLength));
      // The number is the index of the first required element that is missing. `warnings` is
      // optional, so after two elements as after three that is `file`, index 3.
      if (position_ < 4)
        return refuse(fmt::format("invalid length 3, expected {}", kLength));
      entries.push_back(std::move(entry_));
      state_ = State::list;
      return true;
    }
    default:
      return refuse("unexpected end of array");
    }
  }

  // Also called for a number too large for a double, such as 1e999, which gets the same text.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (error.empty())
      error = fmt::format("chybný zápis JSON u bajtu {}", position);
    return false;
  }

private:
  enum class State : std::uint8_t { top, list, member_key, member_value, element, warnings, skip, done };
  // The index is the field number used by seen_, current_field and the switches, and also the
  // place in an entry written as an array, so reordering the names changes what is read.
  static constexpr std::array<std::string_view, 4> kKeys = {"step", "fp", "warnings", "file"};
  static constexpr std::string_view kLength = "struct CacheIndexEntry with 4 elements";

  bool refuse(std::string text) {
    if (error.empty())
      error = std::move(text);
    return false;
  }

  bool start(bool array) {
    // Containers inside skipped values count too. The outer list is level 1, an entry 2, its
    // warnings 3.
    if (++depth_ > kJsonDepthLimit)
      return refuse(fmt::format("JSON je vnořený hlouběji než {} úrovní", kJsonDepthLimit));
    switch (state_) {
    case State::top:
      if (!array)
        return refuse("invalid type: map, expected a sequence");
      state_ = State::list;
      return true;
    case State::list:
      // entry_ was moved from when the previous entry ended, so the state kept per entry starts
      // anew here; field_ is set by the next key.
      entry_ = CacheIndexEntry{};
      seen_ = {};
      position_ = 0;
      in_array_ = array;
      state_ = array ? State::element : State::member_key;
      return true;
    case State::member_value:
    case State::element: {
      const int f = current_field();
      if (f == 4)
        return refuse(fmt::format("invalid length {}, expected fewer elements in array", position_ + 1));
      if (f == 2 && array) {
        state_ = State::warnings;
        return true;
      }
      if (f < 0) { // an unknown member: its value is skipped whole
        // Counts the container just opened. For the value {"a": [1]} it goes 1, 2, 1, 0, and at 0
        // end_skip resumes the entry.
        skip_depth_ = 1;
        state_ = State::skip;
        return true;
      }
      return refuse(fmt::format("invalid type: {}, expected {}", array ? "sequence" : "map", expected(f)));
    }
    case State::warnings:
      return refuse(fmt::format("invalid type: {}, expected a string", array ? "sequence" : "map"));
    case State::skip:
      ++skip_depth_;
      return true;
    default:
      return refuse("unexpected value");
    }
  }

  bool end_skip() {
    if (--skip_depth_ > 0)
      return true;
    return after_value();
  }

  // Gives -1 for an unknown member, 0 to 3 for a field and 4 for an element past the last, which
  // the callers refuse: a fifth element reports "invalid length 5".
  int current_field() const {
    if (in_array_)
      return position_ < 4 ? static_cast<int>(position_) : 4;
    return field_;
  }

  static std::string_view expected(int f) {
    switch (f) {
    case 0:
      return "u64";
    case 2:
      return "a sequence";
    default:
      return "a string";
    }
  }

  bool scalar(Json v) {
    switch (state_) {
    case State::skip:
      return true;
    case State::top:
      return refuse(fmt::format("invalid type: {}, expected a sequence", reader::describe(v)));
    case State::list:
      return refuse(fmt::format("invalid type: {}, expected struct CacheIndexEntry", reader::describe(v)));
    case State::warnings:
      if (!v.is_string())
        return refuse(fmt::format("invalid type: {}, expected a string", reader::describe(v)));
      entry_.warnings.push_back(std::move(v.get_ref<std::string&>()));
      return true;
    case State::member_value:
    case State::element: {
      const int f = current_field();
      if (f == 4)
        return refuse(fmt::format("invalid length {}, expected fewer elements in array", position_ + 1));
      // A scalar has no end event, so an unknown member's value is finished at once and the skip
      // state is not entered.
      if (f < 0)
        return after_value();
      try {
        switch (f) {
        case 0:
          entry_.step = reader::read_u64(v);
          break;
        case 1:
          entry_.fp = reader::read_string(v);
          break;
        case 2:
          // No break follows: the case relies on fail_type not returning, or the value would be
          // read as `file`.
          reader::fail_type(v, "a sequence");
        default:
          entry_.file = reader::read_string(v);
          break;
        }
      } catch (reader::ReadFailure& failure) {
        return refuse(std::move(failure.text));
      }
      if (in_array_)
        seen_[static_cast<std::size_t>(f)] = true;
      return after_value();
    }
    default:
      return refuse("unexpected value");
    }
  }

  // Runs once for each finished value of an entry, be it a scalar, the warnings list or a skipped
  // container. position_ grows only here, so at the end of an array entry it equals the number of
  // elements read.
  bool after_value() {
    if (in_array_) {
      if (state_ == State::warnings || state_ == State::skip)
        seen_[2] = true;
      ++position_;
      state_ = State::element;
    } else {
      state_ = State::member_key;
    }
    return true;
  }

  State state_ = State::top;
  CacheIndexEntry entry_;
  std::array<bool, 4> seen_{};
  int field_ = -1;
  std::size_t position_ = 0;
  bool in_array_ = false;
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;
};

} // namespace

std::expected<std::vector<CacheIndexEntry>, std::string> cache_index_from_bytes(std::string_view bytes) {
  if (bytes.size() > kJsonTextLimit)
    return std::unexpected(fmt::format("text JSON je delší než {} MiB", kJsonTextLimit >> 20));
  CacheIndexHandler handler;
  // The last argument turns on strict mode; without it, text after the list would go unnoticed.
  const bool ok = Json::sax_parse(bytes, &handler, Json::input_format_t::json, true);
  if (!ok || !handler.error.empty())
    return std::unexpected(handler.error.empty() ? std::string("chybný zápis JSON") : handler.error);
  // Entries gathered before a failure are never handed out. The explicit move is needed because a
  // member of a local is otherwise copied.
  return std::move(handler.entries);
}

} // namespace kovra::doc
