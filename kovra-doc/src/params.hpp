#pragma once

// User parameters, the table and evaluation half: the parameter inputs of a
// recipe, the evaluated table (definition order, depth first, cycles, names defined twice),
// the evaluation of expression texts against it, and the checks. Pure functions, any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-doc/src/expr.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::doc {

struct ParamSourceUser {
  friend bool operator==(const ParamSourceUser&, const ParamSourceUser&) = default;
};
struct ParamSourceDimension {
  StepId step = 0; // the sketch step holding the dimension
  friend bool operator==(const ParamSourceDimension&, const ParamSourceDimension&) = default;
};
using ParamSource = std::variant<ParamSourceUser, ParamSourceDimension>;

struct ParamInput {
  ParamSource source;
  std::string name;
  std::string expr;
  Unit unit = Unit::mm;
  friend bool operator==(const ParamInput&, const ParamInput&) = default;
};

struct ParamTable {
  std::map<std::string, ParamInput, std::less<>> defs;         // first definition of each name
  std::map<std::string, Result<Quantity>, std::less<>> values; // value or error text
};

// The longest chain of parameter references evaluated; deeper ones fail with kParamDepthText
// instead of exhausting the thread's stack.
inline constexpr std::size_t kMaxParamDepth = 256;
inline constexpr std::string_view kParamDepthText = "Příliš dlouhý řetěz závislostí parametrů";

// Every user parameter in table order, then every dimension of every sketch step in step order
// (suppressed steps and those after the marker included).
[[nodiscard]] std::vector<ParamInput> recipe_param_inputs(const Recipe& recipe);

[[nodiscard]] ParamTable eval_params_table(const std::vector<ParamInput>& inputs);
[[nodiscard]] Result<Quantity> eval_param_recursive(ParamTable& table, std::string_view name,
                                                    std::vector<std::string>& stack);

// An expression text against a table: a Quantity in internal units, or "Výraz '·': ·".
[[nodiscard]] Result<Quantity> eval_expr_text(const ParamTable& table, std::string_view text, Unit unit);
// The same value expressed in `unit` (internal value ÷ unit_factor).
[[nodiscard]] Result<double> eval_param_expr_in_unit(const ParamTable& table, std::string_view text,
                                                     Unit unit);

// The error text stored under `name` in the recipe's table, or none.
[[nodiscard]] std::optional<std::string> recipe_check_param(const Recipe& recipe, std::string_view name);
// The error text of the first failing definition in input order, or none.
[[nodiscard]] std::optional<std::string> recipe_check_params(const Recipe& recipe);

} // namespace kovra::doc
