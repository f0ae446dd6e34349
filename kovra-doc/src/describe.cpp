#include "kovra-doc/src/describe.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kovra::doc {

bool json_equal_kinds_first(const nlohmann::json& a, const nlohmann::json& b) noexcept {
  using V = nlohmann::json::value_t;
  auto is_int = [](V t) { return t == V::number_integer || t == V::number_unsigned; };
  const V ta = a.type(), tb = b.type();
  if (is_int(ta) && is_int(tb)) {
    if (ta == tb)
      return ta == V::number_unsigned ? a.get_ref<const nlohmann::json::number_unsigned_t&>() ==
                                            b.get_ref<const nlohmann::json::number_unsigned_t&>()
                                      : a.get_ref<const nlohmann::json::number_integer_t&>() ==
                                            b.get_ref<const nlohmann::json::number_integer_t&>();
    // Mixed widths: a negative signed value never equals an unsigned one.
    const auto& s = ta == V::number_integer ? a : b;
    const auto& u = ta == V::number_integer ? b : a;
    const auto sv = s.get_ref<const nlohmann::json::number_integer_t&>();
    if (sv < 0)
      return false;
    return static_cast<std::uint64_t>(sv) == u.get_ref<const nlohmann::json::number_unsigned_t&>();
  }
  if (ta != tb)
    return false;
  switch (ta) {
  case V::null:
  case V::discarded:
    return true;
  case V::boolean:
    return a.get_ref<const bool&>() == b.get_ref<const bool&>();
  case V::number_float:
    return a.get_ref<const nlohmann::json::number_float_t&>() ==
           b.get_ref<const nlohmann::json::number_float_t&>();
  case V::string:
    return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  case V::array: {
    const auto& x = a.get_ref<const nlohmann::json::array_t&>();
    const auto& y = b.get_ref<const nlohmann::json::array_t&>();
    if (x.size() != y.size())
      return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!json_equal_kinds_first(x[i], y[i]))
        return false;
    return true;
  }
  case V::object: {
    const auto& x = a.get_ref<const nlohmann::json::object_t&>();
    const auto& y = b.get_ref<const nlohmann::json::object_t&>();
    if (x.size() != y.size())
      return false;
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end(); ++i, ++j)
      if (i->first != j->first || !json_equal_kinds_first(i->second, j->second))
        return false;
    return true;
  }
  case V::binary:
    return a == b;
  default:
    return false;
  }
}

std::string variant_message_name(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

struct SketchJson::Tree {
  nlohmann::json value;
  bool equals_itself = true; // false when it holds a NaN, which equals nothing
};

SketchJson::SketchJson(nlohmann::json v) {
  if (v.is_null())
    return;
  const bool self = json_equal_kinds_first(v, v);
  tree_ = std::make_shared<const Tree>(Tree{std::move(v), self});
}

const nlohmann::json& SketchJson::value() const noexcept {
  static const nlohmann::json null_value;
  return tree_ ? tree_->value : null_value;
}

void SketchJson::modify(const std::function<void(nlohmann::json&)>& f) {
  nlohmann::json v = tree_ ? tree_->value : nlohmann::json();
  f(v);
  *this = SketchJson(std::move(v));
}

bool operator==(const SketchJson& a, const SketchJson& b) noexcept {
  if (a.tree_ == b.tree_ && (!a.tree_ || a.tree_->equals_itself))
    return true;
  return json_equal_kinds_first(a.value(), b.value());
}

} // namespace kovra::doc
