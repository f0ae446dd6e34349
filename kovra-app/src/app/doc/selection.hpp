#pragma once

// What the shell makes of what the user picks and types: the text of a number field turned into
// a number in the field's unit.

#include <expected>
#include <string>
#include <string_view>

#include "kovra-doc/src/unit.hpp"

namespace kovra::app {

class App;

// The number a value field holds, in `unit`. On a real document the text is an expression over
// its user parameters (the document's error texts are passed on); on the demo document it must
// be a plain decimal number with white space around it at most, else "neplatné číslo".
[[nodiscard]] std::expected<double, std::string> parse_number_field(const App& app, std::string_view text,
                                                                    doc::Unit unit);

} // namespace kovra::app
