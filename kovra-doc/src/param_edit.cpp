/*
 * Implements the edits of parameters, dimensions, step expressions, comments and favourites. Most
 * of them pass doc_commit a lambda that changes the recipe it receives, evaluates the changed
 * definitions and returns a refusal if they fail; a step expression goes through
 * doc_replace_step_kind instead. Edits of one expression check just that name, while a changed
 * unit or a rename checks the whole recipe. Comments and favourites are stored without evaluating
 * anything.
 */
#include "kovra-doc/src/param_edit.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kovra-doc/src/expr.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/rewrite.hpp"

namespace kovra::doc {
namespace {

using Outcome = std::expected<void, DocError>;

// The characters with the Unicode White_Space property. U+200B, the zero width space, lacks it and
// is therefore not trimmed.
bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `i` and its length in bytes; a malformed byte counts as itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The six payload bits of the k-th following byte, or -1 if the text ends or the byte is no
  // continuation. Zero is a valid payload, so callers test for >= 0.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size())
      return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80)
    return {b0, 1};
  // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space, with length 2.
  if ((b0 & 0xE0) == 0xC0) {
    if (int c1 = cont(1); c1 >= 0)
      return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
  } else if ((b0 & 0xF0) == 0xE0) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0)
      return {static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2), 3};
  }
  // Four-byte sequences also end here. That is enough for trimming: no white space lies above
  // U+FFFF, and U+FFFD is not white space, so the scan stops.
  return {0xFFFD, 1};
}

// The byte position where the trailing white space begins.
std::size_t trailing_start(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Steps back over at most two continuation bytes, because the longest white space character
    // takes three. For "A" followed by E3 80 80 (U+3000), `end` is 4, `start` moves from 3 to 1,
    // and `end` then becomes 1.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 3)
      --start;
    auto [c, len] = decode_at(s, start);
    // The decoded character must reach exactly to `end`; otherwise the last byte is a stray one
    // and belongs to the text that is kept.
    if (start + len != end || !is_white_space(c))
      break;
    end = start;
  }
  return end;
}

// The first match, or null. The pointer leads into r.params, so it must not be used after that
// vector grows or loses elements.
UserParam* find_user_param(Recipe& r, std::string_view name) {
  for (auto& p : r.params)
    if (p.name == name)
      return &p;
  return nullptr;
}

std::string missing_param(std::string_view name) {
  return fmt::format("Parametr '{}' neexistuje", name);
}

// Every text of the drawing equal to `old_name` becomes `new_name`, except the values of
// members named "type".
void rename_in_sketch_data(nlohmann::json& v, std::string_view old_name, std::string_view new_name) {
  if (v.is_string()) {
    // Compares the whole text, so renaming "d1" leaves "d10" alone. Member keys are not changed
    // either.
    if (v.get_ref<const std::string&>() == old_name)
      v = std::string(new_name);
  } else if (v.is_array()) {
    for (auto& e : v)
      rename_in_sketch_data(e, old_name, new_name);
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != "type")
        rename_in_sketch_data(it.value(), old_name, new_name);
  }
}

// binary_search relies on expr_identifiers returning its names sorted. A text for which it fails
// counts as not naming anything.
bool expr_names(std::string_view text, std::string_view name) {
  auto ids = expr_identifiers(text);
  return ids && std::ranges::binary_search(*ids, name);
}

} // namespace

// The result is a view into the caller's text and lives only as long as that text. Input of
// nothing but white space gives an empty view.
std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_white_space(c))
      break;
    begin += len;
  }
  text.remove_prefix(begin);
  return text.substr(0, trailing_start(text));
}

Outcome doc_add_param(Document& doc, UserParam param) {
  if (!param_name_is_valid(param.name))
    return refuse(fmt::format("Neplatný název parametru '{}'", param.name));
  // User parameters and sketch dimensions share one set of names in recipe_param_inputs, and a
  // name defined twice evaluates to an error.
  if (doc.params.defs.contains(param.name))
    return refuse(fmt::format("Parametr '{}' už existuje", param.name));
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    // Copied first, because the next line moves `param` away and the check still needs its name.
    const std::string name = param.name;
    r.params.push_back(std::move(param));
    if (auto e = recipe_check_param(r, name))
      return refuse(std::move(*e));
    return {};
  });
}

Outcome doc_set_param_expr(Document& doc, std::string_view name, std::string text) {
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    UserParam* p = find_user_param(r, name);
    if (!p)
      return refuse(missing_param(name));
    p->expr = ExprText{std::move(text)};
    // Looks only at this parameter's own result, which also covers cycles through it: with b =
    // "a", setting a to "b" is refused. Errors of other definitions do not block the edit.
    if (auto e = recipe_check_param(r, name))
      return refuse(std::move(*e));
    return {};
  });
}

Outcome doc_set_param_unit(Document& doc, std::string_view name, Unit unit) {
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    UserParam* p = find_user_param(r, name);
    if (!p)
      return refuse(missing_param(name));
    p->unit = unit;
    // Checks every definition, since expressions that refer to this parameter may stop fitting its
    // new unit.
    if (auto e = recipe_check_params(r))
      return refuse(std::move(*e));
    return {};
  });
}

Outcome doc_rename_param(Document& doc, std::string_view old_name, std::string_view new_text) {
  const std::string new_name(trim_white_space(new_text));
  // A name unchanged after trimming succeeds without a commit. This must precede the test for an
  // existing name, which would find the parameter itself.
  if (new_name == old_name)
    return {};
  if (!param_name_is_valid(new_name))
    return refuse(fmt::format("Neplatný název parametru '{}'", new_name));
  if (doc.params.defs.contains(new_name))
    return refuse(fmt::format("Parametr '{}' už existuje", new_name));
  if (!doc.params.defs.contains(old_name))
    return refuse(missing_param(old_name));
  const std::string old_str(old_name);
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    // Goes through all parameters, because any expression may refer to the old name, not only the
    // renamed definition.
    for (auto& p : r.params) {
      if (p.name == old_name)
        p.name = new_name;
      p.expr = ExprText{expr_rename_identifier(p.expr.text, old_name, new_name)};
    }
    // Expressions in steps follow the new name as well. The whole step kind is replaced here, so
    // pointers to sketches are taken afterwards, in the next loop.
    for (auto& s : r.steps) {
      auto kind = rewrite_step_exprs(s, rename_ident_callback(old_str, new_name));
      if (!kind)
        return refuse(std::move(kind.error()));
      s.kind = std::move(*kind);
    }
    for (auto& s : r.steps) {
      auto* sketch = std::get_if<Sketch>(&s.kind);
      if (!sketch)
        continue;
      for (auto& d : sketch->dims) {
        // The drawing is rewritten only in a sketch that has a dimension of this name; equal texts
        // in other sketches stay untouched.
        if (d.name != old_name)
          continue;
        d.name = new_name;
        sketch->data.modify([&](nlohmann::json& v) { rename_in_sketch_data(v, old_name, new_name); });
      }
    }
    // The mark moves only if the old name had one.
    if (r.favorites.erase(old_str) > 0)
      r.favorites.insert(new_name);
    if (auto it = r.param_comments.find(old_str); it != r.param_comments.end()) {
      // The text is moved out before erase destroys its entry. An entry already stored under the
      // new name is overwritten. A user parameter's own comment needs no such step, as it stays in
      // the parameter.
      std::string comment = std::move(it->second);
      r.param_comments.erase(it);
      r.param_comments.insert_or_assign(new_name, std::move(comment));
    }
    // Runs after all replacements, because a half-renamed recipe would report unknown names. Any
    // failing definition refuses the rename, even one unrelated to it.
    if (auto e = recipe_check_params(r))
      return refuse(std::move(*e));
    return {};
  });
}

// Gathers all users before committing, so that the refusal can list them together.
Outcome doc_remove_param(Document& doc, std::string_view name) {
  std::vector<std::string> users;
  // The parameter's own expression is skipped, so one that refers to itself can still be removed.
  for (const auto& p : doc.recipe.params)
    if (p.name != name && expr_names(p.expr.text, name))
      users.push_back(fmt::format("parametr '{}'", p.name));
  for (const auto& s : doc.recipe.steps) {
    const CollectedRefs refs = step_collect_refs(s);
    if (std::ranges::any_of(refs.expr_texts(), [&](const std::string& t) { return expr_names(t, name); }))
      users.push_back(fmt::format("krok '{}'", s.name));
  }
  if (!users.empty())
    return refuse(fmt::format("Parametr '{}' používá: {}", name, fmt::join(users, ", ")));
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    // Only user parameters are removed here; the name of a sketch dimension gets the "neexistuje"
    // refusal.
    if (std::erase_if(r.params, [&](const UserParam& p) { return p.name == name; }) == 0)
      return refuse(missing_param(name));
    return {};
  });
}

Outcome doc_set_dim_expr(Document& doc, std::string_view name, std::string_view text) {
  const std::string trimmed(trim_white_space(text));
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    SketchDim* dim = nullptr;
    for (auto& s : r.steps) {
      if (auto* sketch = std::get_if<Sketch>(&s.kind)) {
        // The first dimension with the name in step order is edited. User parameters are not
        // searched.
        auto it = std::ranges::find(sketch->dims, name, &SketchDim::name);
        if (it != sketch->dims.end()) {
          dim = &*it;
          break;
        }
      }
    }
    if (!dim)
      return refuse(fmt::format("Kóta '{}' neexistuje", name));
    dim->expr = ExprText{trimmed};
    if (auto e = recipe_check_param(r, name))
      return refuse(std::move(*e));
    return {};
  });
}

Outcome doc_set_step_expr(Document& doc, StepId id, std::size_t index, std::string_view text) {
  const Step* step = recipe_step_by_id(doc.recipe, id);
  if (!step)
    return std::unexpected(DocError::not_found(id));
  const std::string trimmed(trim_white_space(text));
  // Used only as a check of the text, so that the refusal can quote it; the identifiers themselves
  // are not needed.
  if (auto ids = expr_identifiers(trimmed); !ids)
    return refuse(fmt::format("Výraz '{}': {}", trimmed, ids.error()));
  auto kind = rewrite_step_exprs(*step, replace_nth_expr_callback(trimmed, index));
  if (!kind)
    return refuse(std::move(kind.error()));
  return doc_replace_step_kind(doc, id, std::move(*kind));
}

Outcome doc_set_param_comment(Document& doc, std::string_view name, std::string text) {
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    // A user parameter carries its comment itself, even an empty one. Other names, such as
    // dimensions, use the separate map, where an empty text removes the entry instead of storing
    // it.
    if (UserParam* p = find_user_param(r, name)) {
      p->comment = std::move(text);
    } else if (text.empty()) {
      if (auto it = r.param_comments.find(std::string(name)); it != r.param_comments.end())
        r.param_comments.erase(it);
    } else {
      r.param_comments.insert_or_assign(std::string(name), std::move(text));
    }
    return {};
  });
}

Outcome doc_set_param_favorite(Document& doc, std::string_view name, bool on) {
  // The name is not checked for existence, and repeating the same setting changes nothing.
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    if (on)
      r.favorites.insert(std::string(name));
    else
      r.favorites.erase(std::string(name));
    return {};
  });
}

bool doc_param_is_favorite(const Document& doc, std::string_view name) {
  return doc_committed_recipe(doc).favorites.contains(std::string(name));
}

std::string doc_param_comment(const Document& doc, std::string_view name) {
  const Recipe& r = doc_committed_recipe(doc);
  // Looks in the same order as doc_set_param_comment writes, so a stored comment is found in the
  // place it was put.
  for (const auto& p : r.params)
    if (p.name == name)
      return p.comment;
  if (auto it = r.param_comments.find(std::string(name)); it != r.param_comments.end())
    return it->second;
  return {};
}

} // namespace kovra::doc
