// Parsing of JSON text, the checks after a recipe is read, and the texts of the open path.

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/read/shape.hpp"
#include "kovra-doc/src/refs_context.hpp"

namespace kovra::doc {

namespace {

using Json = nlohmann::json;

struct ParseError {
  std::size_t position = 0;
  std::string token;
  int id = 0;
};

// The tree builder with a nesting limit: deeper input stops the parse before anything recurses.
class DepthLimitedBuilder {
public:
  explicit DepthLimitedBuilder(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(std::string& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
    error_ = ParseError{position, token, ex.id};
    return false;
  }

  bool too_deep() const noexcept { return too_deep_; }
  const std::optional<ParseError>& error() const noexcept { return error_; }

private:
  bool enter() {
    if (++depth_ > kJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::optional<ParseError> error_;
};

// The tree builder of "document.json": builds only what the record readers read (shape.hpp),
// with the same nesting limit as the plain builder. Given a tree of steps, it reads each element
// of the recipe's list of steps as soon as the element is complete and keeps the step instead of
// its tree; after the first step that does not read, the list's further elements are skipped.
class ShapedBuilder {
public:
  ShapedBuilder(Json& root, const reader::ShapeNode* shape, DocFileTree* streamed = nullptr)
      : root_(root), streamed_(streamed) {
    root_place_.shapes.push_back(shape);
  }

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }
  bool key(std::string& k) {
    if (skip_depth_ > 0)
      return true;
    Frame& f = stack_.back();
    f.key = std::move(k);
    f.next_place = Place{};
    auto& obj = f.value->get_ref<Json::object_t&>();
    if (f.place.opaque) {
      f.next = Fate::keep;
      f.next_place.opaque = true;
    } else if (gather_key(f.place, f.key, f.next_place);
               !f.next_place.shapes.empty() || f.next_place.opaque) {
      f.next = Fate::keep;
    } else if (counts_keys(f.place)) {
      // A second member fails the read: whether there are two or more is all that matters.
      if (obj.contains(f.key)) {
        f.next = Fate::placeholder;
      } else if (f.unknown_kept < 2) {
        ++f.unknown_kept;
        f.next = Fate::placeholder;
      } else {
        f.next = Fate::drop;
      }
    } else if (!accepts_keys(f.place)) {
      // Where a scalar or a list is read, a non-empty object fails as any other one would.
      f.next = obj.empty() || obj.contains(f.key) ? Fate::placeholder : Fate::drop;
    } else {
      f.next = Fate::drop; // a member no record reads
    }
    return true;
  }
  bool start_object(std::size_t) { return enter() && open(Json::object(), false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return enter() && open(Json::array(), true); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
    error_ = ParseError{position, token, ex.id};
    return false;
  }

  bool too_deep() const noexcept { return too_deep_; }
  const std::optional<ParseError>& error() const noexcept { return error_; }

private:
  enum class Fate : std::uint8_t { keep, placeholder, drop, elide };
  struct Place {
    bool opaque = false;
    std::vector<const reader::ShapeNode*> shapes;
  };
  struct Frame {
    Json* value = nullptr;
    Place place;
    std::size_t index = 0; // the next element of an array
    std::string key;       // the pending member of an object
    Fate next = Fate::keep;
    Place next_place;
    int unknown_kept = 0;
    bool streams_steps = false; // the recipe's list of steps, its elements read as they end
  };

  static void add(Place& p, const reader::ShapeNode* s) {
    if (s->opaque)
      p.opaque = true;
    for (const auto* have : p.shapes)
      if (have == s)
        return;
    p.shapes.push_back(s);
  }
  // What a key leads to from a place, each shape's part gathered once per key: the shape of a
  // step kind holds the members of every kind, and walking them all for each member of each of
  // 100,000 steps is much of an open's time. Only keys that lead somewhere are kept, and at most
  // kKeyMemoPerShape a shape (a text map takes any key), so what is kept does not grow with the text.
  static constexpr std::size_t kKeyMemoPerShape = 1024;
  void gather_key(const Place& from, std::string_view key, Place& out) {
    for (const auto* s : from.shapes) {
      auto& by_key = key_memo_[s];
      if (const auto it = by_key.find(key); it != by_key.end()) {
        for (const auto* shape : it->second.shapes)
          add(out, shape);
        continue;
      }
      Place found;
      collect_key(*s, key, found);
      for (const auto* shape : found.shapes)
        add(out, shape);
      if (!found.shapes.empty() && by_key.size() < kKeyMemoPerShape)
        by_key.emplace(std::string(key), std::move(found));
    }
  }
  static void collect_key(const reader::ShapeNode& s, std::string_view key, Place& out) {
    if (s.any_key)
      add(out, s.any_key);
    for (const auto& [k, child] : s.keys)
      if (k == key)
        add(out, child);
    for (const auto* p : s.payloads)
      collect_key(*p, key, out);
  }
  static void collect_position(const reader::ShapeNode& s, std::size_t i, Place& out) {
    if (i < s.positions.size())
      add(out, s.positions[i]);
    else if (s.rest)
      add(out, s.rest);
    if (i >= 1)
      for (const auto* p : s.payloads)
        collect_position(*p, i - 1, out);
  }
  static bool counts_keys(const reader::ShapeNode& s) {
    if (s.counts_keys)
      return true;
    for (const auto* p : s.payloads)
      if (counts_keys(*p))
        return true;
    return false;
  }
  static bool counts_keys(const Place& p) {
    for (const auto* s : p.shapes)
      if (counts_keys(*s))
        return true;
    return false;
  }
  static bool accepts_keys(const Place& p) {
    for (const auto* s : p.shapes)
      if (!s->keys.empty() || s->any_key || s->counts_keys || !s->payloads.empty())
        return true;
    return false;
  }

  bool enter() {
    if (++depth_ > kJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  // Where the next value goes and what it is read as; null when it is not kept.
  Json* place_value(Json&& v, Place& place) {
    if (stack_.empty()) {
      root_ = std::move(v);
      place = std::move(root_place_);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.value->is_object()) {
      auto& obj = f.value->get_ref<Json::object_t&>();
      switch (f.next) {
      case Fate::keep:
        place = std::move(f.next_place);
        return &(obj[f.key] = std::move(v));
      case Fate::placeholder:
        obj[f.key] = nullptr;
        return nullptr;
      default:
        return nullptr;
      }
    }
    auto& arr = f.value->get_ref<Json::array_t&>();
    if (f.streams_steps && streamed_->steps_error)
      return nullptr; // a step before did not read: the read fails with its message
    const std::size_t i = f.index++;
    if (f.place.opaque) {
      place.opaque = true;
    } else {
      for (const auto* s : f.place.shapes)
        collect_position(*s, i, place);
    }
    if (!place.opaque && place.shapes.empty()) {
      // An element no reader reads: only the array's size counts.
      if (!arr.empty() && arr.back().is_binary())
        reader::add_to_elided_marker(arr.back());
      else
        arr.push_back(reader::elided_marker(1));
      return nullptr;
    }
    arr.push_back(std::move(v));
    return &arr.back();
  }

  bool scalar(Json&& v) {
    if (skip_depth_ > 0)
      return true;
    Place unused;
    if (place_value(std::move(v), unused) && !stack_.empty() && stack_.back().streams_steps)
      take_step(stack_.back());
    return true;
  }

  bool open(Json&& v, bool array) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    Place place;
    Json* at = place_value(std::move(v), place);
    if (!at) {
      skip_depth_ = 1;
      return true;
    }
    const bool steps = streamed_ && array && !place.opaque && place.shapes.size() == 1 &&
                       place.shapes.front() == reader::step_list_shape();
    if (steps) {
      // A list of steps parsed later replaces one parsed before, in the tree as here.
      std::vector<Step>().swap(streamed_->steps);
      streamed_->steps_error.reset();
    }
    stack_.push_back(Frame{at, std::move(place), 0, {}, Fate::keep, {}, 0, steps});
    return true;
  }

  bool close() {
    --depth_;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().streams_steps)
      take_step(stack_.back());
    return true;
  }

  // Reads the element just completed in the list of steps, and drops its tree.
  void take_step(Frame& list) {
    auto& arr = list.value->get_ref<Json::array_t&>();
    auto step = json_value_to_step(std::move(arr.back()));
    arr.pop_back();
    if (step) {
      streamed_->steps.push_back(std::move(*step));
    } else {
      streamed_->steps_error = std::move(step.error());
      std::vector<Step>().swap(streamed_->steps);
    }
  }

  std::map<const reader::ShapeNode*, std::map<std::string, Place, std::less<>>> key_memo_;
  Json& root_;
  DocFileTree* streamed_ = nullptr;
  Place root_place_;
  std::vector<Frame> stack_;
  std::size_t skip_depth_ = 0;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::optional<ParseError> error_;
};

// Line and column (both from 1, the column in characters) of the byte `count` bytes into the text.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t count) {
  const std::size_t end = std::min(count, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t at = end > line_start ? end - 1 : line_start;
  return {line, core::utf8_char_index(text.substr(line_start), at - line_start) + 1};
}

// Runs the parser over the text with a builder; the texts of its failures.
template <class Builder>
std::expected<void, std::string> run_parser(std::string_view text, Builder& builder) {
  if (text.size() > kJsonTextLimit)
    return std::unexpected(fmt::format("text JSON je delší než {} MiB", kJsonTextLimit >> 20));
  const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
  if (builder.too_deep())
    return std::unexpected(fmt::format("JSON je vnořený hlouběji než {} úrovní", kJsonDepthLimit));
  if (!ok || builder.error()) {
    const auto err = builder.error().value_or(ParseError{text.size(), {}, 0});
    const auto [line, column] = line_column(text, err.position);
    if (err.id == 406)
      return std::unexpected(
          fmt::format("číslo {} je mimo rozsah (řádek {}, sloupec {})", err.token, line, column));
    return std::unexpected(fmt::format("chybný zápis JSON na řádku {}, ve sloupci {}", line, column));
  }
  return {};
}

} // namespace

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text) {
  Json root;
  DepthLimitedBuilder builder(root);
  if (auto ok = run_parser(text, builder); !ok)
    return std::unexpected(std::move(ok.error()));
  return root;
}

std::expected<nlohmann::json, std::string> parse_doc_file_json_text(std::string_view text) {
  Json root;
  ShapedBuilder builder(root, reader::doc_file_shape());
  if (auto ok = run_parser(text, builder); !ok)
    return std::unexpected(std::move(ok.error()));
  return root;
}

std::expected<DocFileTree, std::string> parse_doc_file_tree(std::string_view text) {
  DocFileTree tree;
  tree.steps_apart = !refs_context().has_hook();
  ShapedBuilder builder(tree.value, reader::doc_file_shape(), tree.steps_apart ? &tree : nullptr);
  if (auto ok = run_parser(text, builder); !ok)
    return std::unexpected(std::move(ok.error()));
  return tree;
}

std::expected<void, std::string> check_recipe(const Recipe& recipe) {
  std::set<StepId> ids;
  StepId highest = 0;
  for (const auto& step : recipe.steps) {
    if (!ids.insert(step.id).second)
      return std::unexpected(fmt::format("Chyba souboru: id kroku {} je v receptu dvakrát", step.id));
    highest = std::max(highest, step.id);
  }
  if (!recipe.steps.empty() && recipe.next_id <= highest)
    return std::unexpected(fmt::format("Chyba souboru: další id kroku ({}) není větší než id kroku {}",
                                       recipe.next_id, highest));

  // Parent chains: each walked once; meeting a component of the chain being walked is a loop.
  std::map<CompId, std::optional<CompId>> parent;
  for (const auto& c : recipe.components)
    parent.emplace(c.id, c.parent);
  enum class Mark : std::uint8_t { walking, done };
  std::map<CompId, Mark> mark;
  std::vector<CompId> chain;
  for (const auto& [start, unused] : parent) {
    chain.clear();
    std::optional<CompId> cur = start;
    while (cur) {
      auto m = mark.find(*cur);
      if (m != mark.end()) {
        if (m->second == Mark::walking)
          return std::unexpected(fmt::format("Chyba souboru: komponenta {} je svým vlastním předkem", *cur));
        break;
      }
      auto p = parent.find(*cur);
      if (p == parent.end())
        break;
      mark.emplace(*cur, Mark::walking);
      chain.push_back(*cur);
      cur = p->second;
    }
    for (CompId id : chain)
      mark[id] = Mark::done;
  }
  return {};
}

std::string open_failure_text(std::string_view read_error) {
  if (read_error.find("unknown variant") != std::string_view::npos)
    return fmt::format("Soubor obsahuje prvek z novější verze Kovru, tahle verze ho nezná ({})", read_error);
  return fmt::format("Chyba souboru: {}", read_error);
}

std::expected<DocFile, std::string> read_document_json(std::string_view text) {
  auto tree = parse_doc_file_tree(text);
  if (!tree)
    return std::unexpected(open_failure_text(tree.error()));
  auto file = json_value_to_doc_file(std::move(*tree));
  if (!file)
    return std::unexpected(open_failure_text(file.error()));
  if (auto ok = check_recipe(file->recipe); !ok)
    return std::unexpected(std::move(ok.error()));
  return file;
}

} // namespace kovra::doc
