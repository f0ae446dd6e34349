/*
 * Turns doubles into plain decimal text and such text back into doubles. Writing lays out the
 * digits from shortest_digits without an exponent; reading checks the whole text against the
 * accepted grammar first and leaves the conversion to std::from_chars.
 */
#include "kovra-core/src/number_text.hpp"

#include <charconv>
#include <cmath>

#include "kovra-core/src/json_text.hpp"

namespace kovra::core {

std::string format_decimal_shortest(double value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // Also catches negative zero; shortest_digits needs a finite value above zero.
  if (value == 0.0)
    return "0";
  std::string out;
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  // The digits of the document writer's numbers, laid out without an exponent.
  const ShortestDigits d = shortest_digits(value);
  const std::string_view digits = d.view();
  const int n = static_cast<int>(digits.size());
  const int e = d.exponent;
  // With digits "5" and exponent -2, one zero follows the point: "0.05".
  if (e < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits);
  } else if (n <= e + 1) {
    // Whole number: "12" with exponent 3 gets two zeros, "1200".
    out.append(digits);
    out.append(static_cast<std::size_t>(e + 1 - n), '0');
  } else {
    // "12345" with exponent 3 splits after four digits: "1234.5".
    out.append(digits.substr(0, static_cast<std::size_t>(e + 1)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(e + 1)));
  }
  return out;
}

std::optional<double> parse_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  // Advances the shared position and returns how many digits it passed, possibly none.
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  // The sign stays outside the conversion because std::from_chars accepts no leading plus; a minus
  // is applied at the end.
  const std::size_t number_start = i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Counts digits on both sides of the point, so "3." and ".5" pass while "." and "inf" fail.
  if (mantissa == 0)
    return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (digits() == 0)
      return std::nullopt;
  }
  if (i != text.size())
    return std::nullopt;
  double value = 0.0;
  const auto res = std::from_chars(text.data() + number_start, text.data() + text.size(), value);
  // Out of the range of a double ("1e400") is no number a field could hold.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size())
    return std::nullopt;
  return text[0] == '-' ? -value : value;
}

} // namespace kovra::core
