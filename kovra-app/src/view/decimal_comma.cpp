/*
 * Rewrites decimal commas as points in a copy of the text.
 */
#include "kovra-app/src/view/decimal_comma.hpp"

#include <algorithm>

namespace kovra::app {

std::string normalize_decimal_comma(std::string_view text) {
  std::string out(text);
  // A bracket anywhere counts: "(2,5)" keeps its comma.
  if (text.find('(') == std::string_view::npos)
    std::ranges::replace(out, ',', '.');
  return out;
}

} // namespace kovra::app
