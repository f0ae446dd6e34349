/*
 * Makes the callbacks for the rewrite slot, each owning its captured state, and looks up a plugin
 * parameter's expression.
 */
#include "kovra-doc/src/rewrite.hpp"

#include <utility>

#include <fmt/format.h>

#include "kovra-doc/src/expr.hpp"

namespace kovra::doc {

RewriteCallback rename_ident_callback(std::string old_name, std::string new_name) {
  return [old_name = std::move(old_name), new_name = std::move(new_name)](std::string text) {
    return expr_rename_identifier(text, old_name, new_name);
  };
}

RewriteCallback replace_nth_expr_callback(std::string text, std::size_t n) {
  // The counter lives in the callback and is never reset: with n = 2 the third text is replaced
  // and all later ones pass.
  return [text = std::move(text), n, counter = std::size_t{0}](std::string in) mutable {
    const bool hit = counter == n;
    ++counter;
    return hit ? text : in;
  };
}

RewriteCallback collect_exprs_callback(std::shared_ptr<std::vector<std::string>> list) {
  return [list = std::move(list)](std::string in) {
    // Taken before the append, so the first text of an empty list gets position 0.
    const std::size_t k = list->size();
    list->push_back(std::move(in));
    return fmt::format("{}{}", kExprPlaceholderMark, k);
  };
}

std::optional<ExprText> plugin_param_expr(const PluginStep& step, std::string_view name) {
  for (const auto& p : step.params)
    if (p.name == name)
      return p.expr;
  return std::nullopt;
}

} // namespace kovra::doc
