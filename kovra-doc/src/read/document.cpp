// Parsing of JSON text, the checks after a recipe is read, and the texts of the open path.

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/read/read.hpp"

namespace kovra::doc {

namespace {

using Json = nlohmann::json;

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
    error_ = Error{position, token, ex.id};
    return false;
  }

  struct Error {
    std::size_t position = 0;
    std::string token;
    int id = 0;
  };
  bool too_deep() const noexcept { return too_deep_; }
  const std::optional<Error>& error() const noexcept { return error_; }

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
  std::optional<Error> error_;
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

} // namespace

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text) {
  if (text.size() > kJsonTextLimit)
    return std::unexpected(fmt::format("text JSON je delší než {} MiB", kJsonTextLimit >> 20));
  Json root;
  DepthLimitedBuilder builder(root);
  const bool ok = Json::sax_parse(text, &builder, Json::input_format_t::json, true);
  if (builder.too_deep())
    return std::unexpected(fmt::format("JSON je vnořený hlouběji než {} úrovní", kJsonDepthLimit));
  if (!ok || builder.error()) {
    const auto err = builder.error().value_or(DepthLimitedBuilder::Error{text.size(), {}, 0});
    const auto [line, column] = line_column(text, err.position);
    if (err.id == 406)
      return std::unexpected(
          fmt::format("číslo {} je mimo rozsah (řádek {}, sloupec {})", err.token, line, column));
    return std::unexpected(fmt::format("chybný zápis JSON na řádku {}, ve sloupci {}", line, column));
  }
  return root;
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
  auto tree = parse_json_text(text);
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
