// The interface's number texts: shortest round-trip digits in fixed notation.

#include "kovra-core/src/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(NumberText, FixedNotationOfTheShortestDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // Here a whole value gets no point and a negative zero loses its sign, unlike in the JSON text.
  // Size does not bring in an exponent: 1e21 is written as a one and 21 zeros. Non-finite values
  // come out as words.
  const Case cases[] = {
      {10.0, "10"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "0"},
      {0.0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-12.35, "-12.35"},
      {0.393701, "0.393701"},
      {1.235, "1.235"},
      {250.0, "250"},
      {123456.789, "123456.789"},
      {-0.00125, "-0.00125"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_decimal_shortest(c.value), c.text) << c.text;
  // The smallest value above zero: its one digit 324 places after the point.
  EXPECT_EQ(format_decimal_shortest(5e-324), "0." + std::string(323, '0') + "5");
}

// Every finite value reads back as itself and is never written with an exponent.
TEST(NumberText, ReadsBackExactly) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes reach about 1e31 and go down past 1e-30, so the texts include long whole numbers
    // as well as long runs of zeros after the point.
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    const std::string text = format_decimal_shortest(v);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    // from_chars stops at the first character it cannot use, so the end pointer shows that the
    // whole text was read as one number.
    ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, v) << text;
  }
}

TEST(NumberText, PlainDecimals) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A leading plus, a missing digit on one side of the point and an exponent are accepted. The
  // whole text must be the number, so blanks, units, a decimal comma and arithmetic give nullopt,
  // as do inf, nan and hex, which library parsers may take. 1e400 is well formed but beyond the
  // range of a double.
  const Case cases[] = {
      {"25", 25.0},
      {"-2.5", -2.5},
      {"+4", 4.0},
      {".5", 0.5},
      {"3.", 3.0},
      {"1e-3", 0.001},
      {"2.5E+2", 250.0},
      {"0", 0.0},
      {"", std::nullopt},
      {" 25", std::nullopt},
      {"25 ", std::nullopt},
      {"25 mm", std::nullopt},
      {"2,5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1e400", std::nullopt},
      {"2*5", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_plain_decimal(c.text), c.value) << c.text;
}

} // namespace
} // namespace kovra::core
