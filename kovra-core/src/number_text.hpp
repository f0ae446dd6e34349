#pragma once

// Numbers as the interface writes them into texts the user reads and edits (value fields, row
// texts): the shortest decimal digits that read back as the same number, in fixed notation with
// "." as the separator, so a typed or dragged value comes back exactly as it was stored and never
// as an exponent form that a user would not type.

#include <optional>
#include <string>
#include <string_view>

namespace kovra::core {

// 10 → "10", 0.1 → "0.1", 1e21 → "1000000000000000000000", 1e-7 → "0.0000001"; −0 → "0".
// Not-a-number and the infinities are written "nan", "inf" and "-inf", which no field reads as a
// number, so such a value shows up instead of passing for one.
[[nodiscard]] std::string format_decimal_shortest(double value);

// The value of a whole text in the decimal notation of floating-point literals: an optional
// sign, digits with an optional fraction (or a fraction alone), an optional exponent ("25",
// "-2.5", ".5", "3.", "1e-3"). Anything else, blanks, units, "inf" and "nan" included, is none.
[[nodiscard]] std::optional<double> parse_plain_decimal(std::string_view text);

} // namespace kovra::core
