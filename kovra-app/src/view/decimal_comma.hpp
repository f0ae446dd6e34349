#pragma once

// Values typed with a decimal comma ("2,5") are read as if typed with a point, while a text that
// calls a function ("max(1,2)") keeps its commas as argument separators. Every typed value
// passes through this before it is parsed.

#include <string>
#include <string_view>

namespace kovra::app {

// An unchanged copy when the text holds "(", else the copy with every "," turned into ".".
// The result always has the length of the input.
[[nodiscard]] std::string normalize_decimal_comma(std::string_view text);

} // namespace kovra::app
