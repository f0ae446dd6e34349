/*
 * Compares JSON trees strictly by kind, turns variant names into their message form, and
 * implements the shared sketch drawing. A drawing starts either from a tree or from its compact
 * text, and the other form is derived on demand. Copies share one Tree, so whichever copy asks
 * first fills it in for all of them, and the once flags let that happen from several threads.
 * Equality takes the cheapest route that decides: the pointer, then the texts, then the trees.
 */
#include "kovra-doc/src/describe.hpp"

#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"

namespace kovra::doc {

bool json_equal_kinds_first(const nlohmann::json& a, const nlohmann::json& b) noexcept {
  using V = nlohmann::json::value_t;
  // The parser stores non-negative integers as unsigned while a C++ int becomes signed, so the
  // same 5 can carry either type.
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
    // The sign was tested first because -1 would convert to 18446744073709551615 and match that
    // unsigned value.
    return static_cast<std::uint64_t>(sv) == u.get_ref<const nlohmann::json::number_unsigned_t&>();
  }
  // The library's own comparison would convert and call 5 and 5.0 equal; here different kinds end
  // the matter.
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
    // Objects are maps sorted by key, so equal ones list the same keys in step and one parallel
    // walk is enough.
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
    // Only a to z are raised, and the flag is cleared after whatever character was written:
    // "3d_edge" gives "3dEdge".
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

struct SketchJson::Tree {
  // Mutable because the drawing holds its Tree as const, yet value() may fill this in later.
  mutable nlohmann::json value;
  bool equals_itself = true; // false when it holds a NaN, which equals nothing
  // Given as text: the tree is made on the first ask.
  std::function<nlohmann::json()> make_tree;
  mutable std::once_flag tree_made;
  mutable std::string text; // compact; empty until made or given
  mutable std::once_flag text_made;
  std::shared_ptr<const void> reading;
  // A plain pointer will do, since type_info objects live until the program ends.
  const std::type_info* reading_type = nullptr;
};

SketchJson::SketchJson(nlohmann::json v) {
  if (v.is_null())
    return;
  // Has to run before v is moved into the tree.
  const bool self = json_equal_kinds_first(v, v);
  auto tree = std::make_shared<Tree>();
  tree->value = std::move(v);
  tree->equals_itself = self;
  tree_ = std::move(tree);
}

SketchJson::SketchJson(std::string compact, std::shared_ptr<const void> reading,
                       const std::type_info& reading_type, std::function<nlohmann::json()> make_tree) {
  if (compact.empty() || compact == "null")
    return;
  auto tree = std::make_shared<Tree>();
  tree->make_tree = std::move(make_tree);
  tree->text = std::move(compact);
  // Uses up the flag, so compact_text() returns the given text instead of writing one from a tree
  // not yet made.
  std::call_once(tree->text_made, [] {});
  tree->reading = std::move(reading);
  tree->reading_type = &reading_type;
  tree_ = std::move(tree);
}

const nlohmann::json& SketchJson::value() const {
  static const nlohmann::json null_value;
  if (!tree_)
    return null_value;
  // make_tree stays set after the call because given_as_text() tests it. Should it throw, the flag
  // remains open and the next call tries again.
  if (tree_->make_tree)
    std::call_once(tree_->tree_made, [t = tree_.get()] { t->value = t->make_tree(); });
  return tree_->value;
}

const std::string& SketchJson::compact_text() const {
  static const std::string null_text = "null";
  if (!tree_)
    return null_text;
  // Reads the member directly rather than through value(): this runs only for drawings given as a
  // tree.
  std::call_once(tree_->text_made,
                 [this] { tree_->text = core::to_json_text(tree_->value, core::JsonLayout::compact); });
  return tree_->text;
}

bool SketchJson::given_as_text() const noexcept {
  return tree_ && tree_->make_tree;
}

std::shared_ptr<const void> SketchJson::reading_of(const std::type_info& type) const {
  // The type must match exactly, as reading<T>() casts the result without a further check.
  if (!tree_ || !tree_->reading_type || *tree_->reading_type != type)
    return nullptr;
  return tree_->reading;
}

void SketchJson::modify(const std::function<void(nlohmann::json&)>& f) {
  // Works on a copy and then replaces the whole value, so other holders keep the old tree and the
  // old text and typed drawing are dropped with it. If f throws, nothing has changed.
  nlohmann::json v = value();
  f(v);
  *this = SketchJson(std::move(v));
}

bool operator==(const SketchJson& a, const SketchJson& b) noexcept {
  // A shared tree holding a NaN does not pass here and falls through to the full comparison, which
  // gives false.
  if (a.tree_ == b.tree_ && (!a.tree_ || a.tree_->equals_itself))
    return true;
  if (!a.tree_ || !b.tree_)
    return false; // null against a value that is not null
  if (a.given_as_text() || b.given_as_text())
    return a.compact_text() == b.compact_text();
  return json_equal_kinds_first(a.value(), b.value());
}

} // namespace kovra::doc
