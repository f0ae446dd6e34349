#pragma once

// Units and expression language: tokenizer, parser, evaluator with its 13
// functions, dimension algebra, evaluation against an expected unit, parameter names and the
// identifier rewrite. Pure computation: no state, any thread. Error texts are Czech, with
// 1-based positions counted in Unicode characters.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {

// A dimension: exponents of length and angle.
struct Dimension {
  std::int8_t length = 0;
  std::int8_t angle = 0;
  friend bool operator==(const Dimension&, const Dimension&) = default;
};
inline constexpr Dimension kDimNumber{0, 0};
inline constexpr Dimension kDimLength{1, 0};
inline constexpr Dimension kDimAngle{0, 1};

// The value of an evaluated expression, in internal units (mm, rad).
struct Quantity {
  double value = 0.0;
  std::int8_t length_exp = 0;
  std::int8_t angle_exp = 0;
  constexpr Dimension dim() const noexcept { return {length_exp, angle_exp}; }
  constexpr bool dimensionless() const noexcept { return length_exp == 0 && angle_exp == 0; }
  friend bool operator==(const Quantity&, const Quantity&) = default;
};

// The text given when a dimension exponent would leave the signed 8-bit range of Quantity
// (instead of wrapping around): «((mm^6)^6)^6».
inline constexpr std::string_view kExponentOverflowText =
    "Rozměr výsledku je mimo rozsah (exponent jednotky nad 127)";

template <class T> using Result = std::expected<T, std::string>;

// Answers an identifier with its value or an error text (passed on unchanged).
using ParamResolver = std::function<Result<Quantity>(std::string_view)>;

// One token: its 0-based character position and a number, an operator or an identifier.
struct Token {
  enum class Kind : std::uint8_t { Number, Op, Ident };
  Kind kind = Kind::Number;
  std::uint32_t pos = 0;
  double number = 0.0;
  char op = 0;
  std::string ident;
};

// The expression tree, stored as an arena; node 0.. in creation order, `root` the top node.
struct ExprNode {
  enum class Kind : std::uint8_t { Number, Ident, WithUnit, Neg, BinOp, Call };
  Kind kind = Kind::Number;
  char op = 0;                     // BinOp: + - * / ^
  Unit unit = Unit::none;          // WithUnit
  double number = 0.0;             // Number
  std::string name;                // Ident: parameter name; Call: function name
  std::uint32_t a = 0, b = 0;      // children: WithUnit/Neg use a; BinOp a (left), b (right)
  std::vector<std::uint32_t> args; // Call arguments, in order
};
struct Expr {
  std::vector<ExprNode> nodes;
  std::uint32_t root = 0;
};

[[nodiscard]] Result<std::vector<Token>> tokenize(std::string_view text);
// Nesting (parentheses, calls, unary minus, exponents) is bounded at 256 levels, beyond which the
// text fails with a parse error; chains of "+" or "*" are not nesting and may be of any length.
// Neither parsing nor evaluation recurses, so deep texts are safe on small thread stacks.
[[nodiscard]] Result<Expr> parse_expression(std::string_view text);

// Evaluation with the units a plain number takes where a length or an angle is required.
[[nodiscard]] Result<Quantity> eval_expression(const Expr& e, const ParamResolver& resolver,
                                               Unit default_length, Unit default_angle);
// Evaluation against an expected unit: a Quantity in internal units of that unit's dimension.
[[nodiscard]] Result<Quantity> eval_expression_checked(const Expr& e, Unit expected,
                                                       const ParamResolver& resolver);

[[nodiscard]] std::string dimension_name(Dimension d);
[[nodiscard]] Result<std::pair<Quantity, Quantity>>
unify_dimensions(Quantity a, Quantity b, std::string_view verb, Unit default_length, Unit default_angle);
[[nodiscard]] Result<Quantity> convert_to_dimension(Quantity q, Dimension wanted, Unit default_length,
                                                    Unit default_angle);

// Names of the Ident nodes, sorted byte-wise without repeats; or the parse error.
[[nodiscard]] Result<std::vector<std::string>> expr_identifiers(std::string_view text);
// Appends every Ident name, repeats included (left before right, arguments in order).
void expr_collect_identifiers(const Expr& e, std::vector<std::string>& out);
[[nodiscard]] bool expr_is_plain_number(std::string_view text);
// What the value fields ask before they give a typed text the document's length unit: the text
// is a constant that carries no unit of its own ("25", "2*5+1"), not "25 mm", not a parameter
// name and not a text that fails. The same test as expr_is_plain_number, under the name the
// fields use for it.
[[nodiscard]] inline bool expr_is_unitless_constant(std::string_view text) {
  return expr_is_plain_number(text);
}
// Whole identifiers equal to `old_name` replaced by `new_name` (the text is not parsed).
[[nodiscard]] std::string expr_rename_identifier(std::string_view text, std::string_view old_name,
                                                 std::string_view new_name);
[[nodiscard]] bool param_name_is_valid(std::string_view name);
// One of the thirteen function names.
[[nodiscard]] bool is_function_name(std::string_view name) noexcept;

} // namespace kovra::doc
