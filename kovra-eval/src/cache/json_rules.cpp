// The compact writing and strict reading rules of cached evaluation records.

#include "kovra-eval/src/cache/json_rules.hpp"

#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace kovra::eval::cache {

// Writing ----------------------------------------------------------------------------------------

std::string compact_buffer() {
  std::string out;
  out.reserve(kCompactInitialRoom);
  return out;
}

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

// Builds the tree while refusing duplicate keys, too deep nesting and trailing characters.
class StrictBuilder {
public:
  explicit StrictBuilder(Json& root) : dom_(root, false) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) {
    return value() && dom_.number_float(v, s);
  }
  bool string(std::string& v) { return value() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value() && dom_.binary(v); }
  bool key(std::string& k) {
    std::vector<std::string>& seen = keys_.back();
    for (const std::string& s : seen)
      if (s == k)
        return refuse(fmt::format("duplicate field `{}`", k));
    seen.push_back(k);
    return dom_.key(k);
  }
  bool start_object(std::size_t n) {
    if (!enter())
      return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    leave();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (!error_)
      error_ =
          complete_ ? std::string("trailing characters") : fmt::format("chybný JSON na bajtu {}", position);
    return false;
  }

  [[nodiscard]] const std::optional<std::string>& error() const noexcept { return error_; }

private:
  bool refuse(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool value() {
    if (depth_ == 0)
      complete_ = true;
    return true;
  }
  bool enter() {
    if (++depth_ > kCacheNestingLimit)
      return refuse(fmt::format("JSON je vnořený hlouběji než {} úrovní", kCacheNestingLimit));
    return true;
  }
  void leave() {
    if (--depth_ == 0)
      complete_ = true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::vector<std::string>> keys_;
  std::size_t depth_ = 0;
  bool complete_ = false;
  std::optional<std::string> error_;
};

} // namespace

std::expected<Json, std::string> parse_cached_text(std::span<const std::uint8_t> bytes) {
  Json root;
  StrictBuilder builder(root);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
  if (builder.error())
    return std::unexpected(*builder.error());
  if (!ok)
    return std::unexpected(std::string("chybný JSON"));
  return root;
}

// Failures -------------------------------------------------------------------------------------------

std::string describe_value(const Json& v) {
  switch (v.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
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
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max)
      fail(fmt::format("invalid value: integer `{}`, expected {}", n, type));
    return n;
  }
  if (v.is_number_integer())
    fail(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), type));
  fail_type(v, type);
}

} // namespace

std::uint8_t read_u8(const Json& v) {
  return static_cast<std::uint8_t>(read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8"));
}
std::uint32_t read_u32(const Json& v) {
  return static_cast<std::uint32_t>(read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint64_t read_u64(const Json& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

double read_f64(const Json& v) {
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
  return std::move(v.get_ref<std::string&>());
}

// Arrays ---------------------------------------------------------------------------------------------

const Json::array_t& read_tuple(const Json& v, std::size_t size) {
  const std::string expected = fmt::format("a tuple of size {}", size);
  if (!v.is_array())
    fail_type(v, expected);
  if (v.size() != size)
    fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
  return v.get_ref<const Json::array_t&>();
}

doc::BodyId read_body_id(const Json& v) {
  const Json::array_t& pair = read_tuple(v, 2);
  return doc::BodyId{read_u64(pair[0]), read_u32(pair[1])};
}

const Json::array_t& read_sequence(const Json& v) {
  if (!v.is_array())
    fail_type(v, "a sequence");
  return v.get_ref<const Json::array_t&>();
}

const Json::array_t& read_sequence_capped(const Json& v, std::size_t limit) {
  const Json::array_t& list = read_sequence(v);
  if (list.size() > limit)
    fail(fmt::format("invalid length {}, expected at most {} elements", list.size(), limit));
  return list;
}

// Tagged unions ----------------------------------------------------------------------------------

std::size_t read_internal_tag(const Json& object, std::string_view tag,
                              std::span<const std::string_view> names) {
  const auto it = object.find(tag);
  if (it == object.end())
    fail_missing(tag);
  if (!it->is_string())
    fail_type(*it, "variant identifier");
  const auto& given = it->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == given)
      return i;
  std::string expected;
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
