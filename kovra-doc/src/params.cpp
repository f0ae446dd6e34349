/*
 * Turns the definitions of a recipe into a table of values or error texts and evaluates other
 * expressions against it. Definitions are evaluated recursively, and the stored results serve
 * later references. eval_expr_text only reads finished values, so the table must be complete
 * before it is used. The recipe checks build a fresh table on each call.
 */
#include "kovra-doc/src/params.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kovra::doc {

std::vector<ParamInput> recipe_param_inputs(const Recipe& recipe) {
  std::vector<ParamInput> out;
  out.reserve(recipe.params.size());
  for (const auto& p : recipe.params)
    out.push_back({ParamSourceUser{}, p.name, p.expr.text, p.unit});
  for (const auto& s : recipe.steps) {
    if (const auto* sk = std::get_if<Sketch>(&s.kind))
      for (const auto& d : sk->dims)
        out.push_back({ParamSourceDimension{s.id}, d.name, d.expr.text, d.unit});
  }
  return out;
}

// `stack` holds the names being evaluated, outermost first; a caller starting a new evaluation
// passes it empty.
Result<Quantity> eval_param_recursive(ParamTable& table, std::string_view name,
                                      std::vector<std::string>& stack) {
  // Errors are stored as well as values, so a failed definition is not evaluated again.
  if (auto it = table.values.find(name); it != table.values.end())
    return it->second;
  // The message starts where the name first occurs: with x using a, a using b and b using a, it
  // ends in "a -> b -> a" and leaves out x.
  if (auto on = std::find(stack.begin(), stack.end(), name); on != stack.end()) {
    std::string msg = "Cyklus v parametrech: ";
    for (auto it = on; it != stack.end(); ++it) {
      msg += *it;
      msg += " -> ";
    }
    msg += name;
    return std::unexpected(std::move(msg));
  }
  const auto def = table.defs.find(name);
  if (def == table.defs.end())
    return std::unexpected(fmt::format("Neznámý parametr '{}'", name));
  if (stack.size() >= kMaxParamDepth)
    return std::unexpected(std::string(kParamDepthText));

  // The reference stays valid through the recursion, which adds to table.values but not to
  // table.defs.
  const ParamInput& in = def->second;
  stack.emplace_back(name);
  Result<Quantity> result;
  auto parsed = parse_expression(in.expr);
  if (!parsed) {
    result = std::unexpected(fmt::format("Parametr '{}': {}", in.name, parsed.error()));
  } else {
    const ParamResolver resolver = [&](std::string_view id) {
      return eval_param_recursive(table, id, stack);
    };
    result = eval_expression_checked(*parsed, in.unit, resolver);
    if (!result) {
      const std::string& e = result.error();
      // Errors that already name their parameter pass unchanged, so the innermost failing one is
      // reported: if a uses b and b uses an unknown x, both get "Parametr 'b': Neznámý parametr
      // 'x'". The test depends on how these messages begin, so rewording them means changing it
      // too.
      if (!e.starts_with("Cyklus") && !e.starts_with("Parametr '") && e != kParamDepthText)
        result = std::unexpected(fmt::format("Parametr '{}': {}", in.name, e));
    }
  }
  stack.pop_back();
  table.values.insert_or_assign(std::string(name), result);
  return result;
}

ParamTable eval_params_table(const std::vector<ParamInput>& inputs) {
  ParamTable table;
  std::vector<std::string> duplicates;
  for (const auto& in : inputs) {
    // emplace keeps the first definition of a name; later ones are only noted as duplicates.
    if (!table.defs.emplace(in.name, in).second)
      duplicates.push_back(in.name);
  }
  std::vector<std::string> stack;
  for (const auto& [name, def] : table.defs) {
    stack.clear();
    (void)eval_param_recursive(table, name, stack);
  }
  // Done after the evaluation, which would otherwise take these errors as stored results.
  // Definitions that refer to a duplicate were therefore evaluated with its first definition.
  for (const auto& d : duplicates)
    table.values.insert_or_assign(
        d, Result<Quantity>(std::unexpected(fmt::format("Parametr '{}' je definován vícekrát", d))));
  return table;
}

Result<Quantity> eval_expr_text(const ParamTable& table, std::string_view text, Unit unit) {
  auto parsed = parse_expression(text);
  if (!parsed)
    return std::unexpected(fmt::format("Výraz '{}': {}", text, parsed.error()));
  const ParamResolver resolver = [&](std::string_view id) -> Result<Quantity> {
    const auto it = table.values.find(id);
    if (it == table.values.end())
      return std::unexpected(fmt::format("Neznámý parametr '{}'", id));
    // The parameter's own error is put in parentheses, and the outer message then quotes the
    // expression that used it.
    if (!it->second)
      return std::unexpected(fmt::format("Parametr '{}' má chybu ({})", id, it->second.error()));
    return *it->second;
  };
  auto q = eval_expression_checked(*parsed, unit, resolver);
  if (!q)
    return std::unexpected(fmt::format("Výraz '{}': {}", text, q.error()));
  return q;
}

Result<double> eval_param_expr_in_unit(const ParamTable& table, std::string_view text, Unit unit) {
  auto q = eval_expr_text(table, text, unit);
  if (!q)
    return std::unexpected(std::move(q.error()));
  return q->value / unit_factor(unit);
}

std::optional<std::string> recipe_check_param(const Recipe& recipe, std::string_view name) {
  const ParamTable table = eval_params_table(recipe_param_inputs(recipe));
  const auto it = table.values.find(name);
  // A name missing from the table gives none, just like a valid one, so callers must check
  // separately that it exists.
  if (it == table.values.end() || it->second)
    return std::nullopt;
  return it->second.error();
}

std::optional<std::string> recipe_check_params(const Recipe& recipe) {
  const auto inputs = recipe_param_inputs(recipe);
  const ParamTable table = eval_params_table(inputs);
  // Follows the inputs rather than table.values, which is sorted by name, so the error reported is
  // the first in recipe order.
  for (const auto& in : inputs) {
    const auto it = table.values.find(in.name);
    if (it != table.values.end() && !it->second)
      return it->second.error();
  }
  return std::nullopt;
}

} // namespace kovra::doc
