/*
 * Pins the JSON text byte for byte: number forms, string escapes, and the layout that
 * JsonTextWriter gives in compact and indented form. Numbers are checked against fixed tables, by
 * reading random values back and trying one digit fewer, and against earlier_number_text, a second
 * formatter that serves as the reference. The writer tests append to a caller's string through
 * begin, key, value and end calls, then compare it with a literal or with the text of
 * to_json_text. Random inputs come from fixed seeds, so a failing value can be produced again.
 */
#include "kovra-core/src/json_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(JsonNumbers, Float64Forms) {
  struct Case {
    double v;
    const char* text;
  };
  // The rows sit on both sides of the switch between plain and exponent form: 1e-5 is written out
  // and 1e-6 is not, 1e15 is and 1e16 is not. Whole values keep a ".0", a positive exponent
  // carries its plus sign, and NaN and the infinities become null because JSON has no number for
  // them.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1500.0, "1500.0"},
      {100.0, "100.0"},
      {150.0, "150.0"},
      {123.456, "123.456"},
      {123.25, "123.25"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.v), c.text) << c.text;
  }
}

TEST(JsonNumbers, Float32Forms) {
  struct Case {
    float v;
    const char* text;
  };
  // The float limits differ from the double ones: plain form runs from 1e-6 to 1e12. The digits
  // must be the shortest for a float, so 0.1f gives "0.1" and not the longer digits of its value
  // widened to double.
  const Case cases[] = {
      {0.1f, "0.1"},
      {2.5f, "2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f32(c.v), c.text) << c.text;
  }
}

TEST(JsonNumbers, Integers) {
  std::string s;
  append_u64(s, 0);
  s += ' ';
  append_u64(s, std::numeric_limits<std::uint64_t>::max());
  s += ' ';
  // The magnitude of this minimum does not fit in a signed 64-bit integer, so a writer that simply
  // negated the value would overflow.
  append_i64(s, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(s, "0 18446744073709551615 -9223372036854775808");
}

// The significant digits of a formatted number, and whether it reads back to the same bits.
struct Parsed {
  std::string digits;
};

// Drops the exponent, sign, point and the zeros at both ends, so only digits that carry precision
// count: "1500.0" and "1.5e-7" both give "15". Without an 'e' the find returns npos and substr
// keeps the whole text. A text of zeros alone gives "0".
std::string significant_digits(const std::string& text) {
  std::string mantissa = text.substr(0, text.find('e'));
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  const auto first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  return digits;
}

// Compares bits rather than values, so a lost sign on zero counts as a failure. Float text goes
// through strtof, because parsing to double and then narrowing would round twice and could land on
// a neighbour.
template <typename F> bool reads_back(const std::string& text, F v) {
  if constexpr (sizeof(F) == 8) {
    return std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)) ==
           std::bit_cast<std::uint64_t>(v);
  } else {
    return std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)) ==
           std::bit_cast<std::uint32_t>(v);
  }
}

// The nearest decimal with `n` significant digits is the best candidate of that length:
// when it does not read back, no string of n digits does.
template <typename F> bool some_shorter_reads_back(F v, std::size_t n) {
  // One digit cannot be shortened, and n - 2 below would wrap around for smaller n.
  if (n <= 1) {
    return false;
  }
  char buf[64];
  // The precision counts digits after the point, so n - 2 prints n - 1 significant digits: for n =
  // 3 it prints two. Trying that one length is enough, since a still shorter text could be padded
  // with zeros to it. Widening a float to double is exact and does not disturb the rounding.
  std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(n - 2), static_cast<double>(v));
  return reads_back(buf, v);
}

TEST(JsonNumbers, RandomValuesAreShortestRoundTrip) {
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 100000; ++i) {
    // Random bit patterns cover every exponent; a third of them are drawn near the
    // plain/exponent boundaries, where layout faults would hide.
    double d;
    float f;
    if (i % 3 == 0) {
      std::uniform_real_distribution<double> exp10(-8.0, 18.0);
      d = std::pow(10.0, exp10(rng));
      // The factor 0.8 turns the range -8 to 18 into -6.4 to 14.4, which still crosses both float
      // limits, 1e-6 and 1e12.
      f = static_cast<float>(std::pow(10.0, exp10(rng) * 0.8));
    } else {
      d = std::bit_cast<double>(rng());
      f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    }
    // Random bits can form a NaN or an infinity, whose text is null and cannot read back.
    if (std::isfinite(d)) {
      const std::string t = format_f64(d);
      ASSERT_TRUE(reads_back(t, d)) << t;
      ASSERT_FALSE(some_shorter_reads_back(d, significant_digits(t).size())) << t;
    }
    if (std::isfinite(f)) {
      const std::string t = format_f32(f);
      ASSERT_TRUE(reads_back(t, f)) << t;
      ASSERT_FALSE(some_shorter_reads_back(f, significant_digits(t).size())) << t;
    }
  }
}

// The number forms as the first writer made them, which the fingerprints in saved files were
// hashed from: the shortest scientific text taken apart with string operations and laid out anew.
template <typename F> std::string earlier_number_text(F v, int plain_min, int plain_max) {
  if (!std::isfinite(v)) {
    return "null";
  }
  std::string out;
  // signbit also sees the sign of -0.0, which a comparison with zero would miss; the sign has to
  // be in place before the zero return below to give "-0.0".
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) {
    return out + "0.0";
  }
  char buf[40];
  // Without a precision argument to_chars writes the fewest digits that read back exactly, in the
  // form d.ddde-XX.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < epos; ++i) {
    if (sci[i] != '.') {
      digits.push_back(sci[i]);
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  // stoi takes the sign and skips leading zeros, so "e-07" becomes -7 and the padding of to_chars
  // does not reach the output.
  const int e = std::stoi(sci.substr(epos + 1));
  const int n = static_cast<int>(digits.size());
  if (e >= plain_min && e <= plain_max) {
    // No digit falls after the point, so zeros fill up to the units: 1500 has digits "15" and e =
    // 3, which adds two zeros and then ".0".
    if (n <= e + 1) {
      return out + digits + std::string(static_cast<std::size_t>(e + 1 - n), '0') + ".0";
    }
    // The point falls inside the digits: 123.25 has digits "12325" and e = 2, so three digits go
    // before it.
    if (e >= 0) {
      return out + digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
             digits.substr(static_cast<std::size_t>(e + 1));
    }
    // Below one, -e - 1 zeros follow the point: 0.001 has e = -3 and gets two.
    return out + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
  }
  out += digits.substr(0, 1);
  // A single digit takes no point, so 1e16 gives "1e+16" while 1.5e-7 gives "1.5e-7".
  if (n > 1) {
    out += "." + digits.substr(1);
  }
  return out + (e < 0 ? "e-" : "e+") + std::to_string(e < 0 ? -e : e);
}

// Random bit patterns (every exponent, NaNs and infinities among them), whole numbers, values
// at every power of ten between the extremes and next to it, both signs: the same bytes.
TEST(JsonNumbers, TheTextIsTheEarlierWritersText) {
  std::vector<double> doubles{0.0,
                              -0.0,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::epsilon()};
  std::vector<float> floats{0.0f, -0.0f, std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()};
  std::mt19937_64 rng(20261228);
  for (int i = 0; i < 300000; ++i) {
    doubles.push_back(std::bit_cast<double>(rng()));
    floats.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  }
  for (std::int64_t k = -2000; k <= 2000; ++k) {
    doubles.push_back(static_cast<double>(k));
    floats.push_back(static_cast<float>(k));
  }
  // The neighbours of a power of ten test the exponent choice: the double just below 1e16 is
  // 9999999999999998, which is still plain. At the low end 1e-324 rounds to zero, and its upper
  // neighbour is the smallest subnormal.
  for (int e = -324; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    doubles.insert(doubles.end(),
                   {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 1.5 * p, 0.123456789 * p});
  }
  for (int e = -45; e <= 38; ++e) {
    const float p = std::pow(10.0f, static_cast<float>(e));
    floats.insert(floats.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY), 1.5f * p});
  }
  // Walks a copy, since push_back on the vector being iterated could reallocate it and invalidate
  // the loop's iterators.
  for (const double d : std::vector<double>(doubles)) {
    doubles.push_back(-d);
  }
  for (const float f : std::vector<float>(floats)) {
    floats.push_back(-f);
  }
  for (const double d : doubles) {
    // The limits -5 and 15 here, and -6 and 12 for floats, are the decimal exponents at which the
    // plain form ends. A failure prints the bits, which identify the value exactly, even a NaN.
    ASSERT_EQ(format_f64(d), earlier_number_text(d, -5, 15)) << std::bit_cast<std::uint64_t>(d);
  }
  for (const float f : floats) {
    ASSERT_EQ(format_f32(f), earlier_number_text(f, -6, 12)) << std::bit_cast<std::uint32_t>(f);
  }
}

TEST(JsonStrings, Escapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\r\b\f", R"("\t\n\r\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"íř\x7f", "\"íř\x7f\""},
      {"/", R"("/")"},
  };
  for (const auto& c : cases) {
    std::string s;
    append_json_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

// Each key is followed by exactly one value, and array elements come without a key. The calls pass
// no commas or line breaks; the writer derives them from the nesting.
void write_delete_step(JsonTextWriter& w) {
  w.begin_object();
  w.member_u64("id", 12);
  w.member_string("name", "Smazat");
  w.member_bool("suppressed", false);
  w.key("kind");
  w.begin_object();
  w.member_string("type", "delete");
  w.key("bodies");
  w.begin_array();
  w.begin_array();
  w.u64(3);
  w.u64(0);
  w.end_array();
  w.end_array();
  w.end_object();
  w.end_object();
}

TEST(JsonLayoutTest, IndentedStepRecord) {
  std::string out;
  JsonTextWriter w(out, JsonLayout::indented);
  write_delete_step(w);
  EXPECT_EQ(out, R"({
  "id": 12,
  "name": "Smazat",
  "suppressed": false,
  "kind": {
    "type": "delete",
    "bodies": [
      [
        3,
        0
      ]
    ]
  }
})");
  // Depth returns to zero only when each begin has met its end.
  EXPECT_EQ(w.depth(), 0u);
}

TEST(JsonLayoutTest, CompactStepKind) {
  std::string out;
  JsonTextWriter w(out, JsonLayout::compact);
  w.begin_object();
  w.member_string("type", "delete");
  w.key("bodies");
  w.begin_array();
  w.begin_array();
  w.u64(3);
  w.u64(0);
  w.end_array();
  w.end_array();
  w.end_object();
  EXPECT_EQ(out, R"({"type":"delete","bodies":[[3,0]]})");
  EXPECT_EQ(out.size(), 34u);
}

TEST(JsonLayoutTest, StructVariantNestedAtDepthOne) {
  std::string out;
  JsonTextWriter w(out, JsonLayout::indented);
  w.begin_object();
  w.key("plane");
  w.begin_object();
  w.key("explicit");
  w.begin_object();
  for (const char* k : {"origin", "normal"}) {
    w.key(k);
    w.begin_array();
    w.string("0");
    w.string("0");
    // The two arrays differ only in the last element, picked by the first letter of the key.
    w.string(k[0] == 'o' ? "10" : "1");
    w.end_array();
  }
  w.end_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out, R"({
  "plane": {
    "explicit": {
      "origin": [
        "0",
        "0",
        "10"
      ],
      "normal": [
        "0",
        "0",
        "1"
      ]
    }
  }
})");
}

TEST(JsonLayoutTest, EmptyContainersAndSequentialValues) {
  std::string out;
  JsonTextWriter w(out, JsonLayout::indented);
  w.begin_object();
  w.key("steps");
  w.begin_array();
  // An empty container closes on the same line even in the indented layout, whether it is written
  // by calls or taken from a tree.
  w.end_array();
  w.member_value("data", nlohmann::json::object());
  w.end_object();
  EXPECT_EQ(out, "{\n  \"steps\": [],\n  \"data\": {}\n}");

  std::string top;
  JsonTextWriter t(top, JsonLayout::indented);
  t.begin_array();
  t.end_array();
  EXPECT_EQ(top, "[]");

  // Two values written one after the other into one sink, as the cache index elements are.
  std::string seq;
  JsonTextWriter s(seq, JsonLayout::indented);
  s.begin_object();
  s.member_u64("a", 1);
  s.end_object();
  // Closing the outermost object leaves the writer ready for a new value, and no comma or line
  // break goes between the two.
  s.begin_object();
  s.end_object();
  EXPECT_EQ(seq, "{\n  \"a\": 1\n}{}");
}

TEST(JsonLayoutTest, StoredValueKeysInByteOrder) {
  nlohmann::json v;
  v["b"] = 1;
  v["a"] = nlohmann::json::object();
  v["é"] = -3;
  v["Z"] = 2.0;
  v["list"] = {true, nullptr, "x"};
  // Order follows the bytes of the keys, not insertion: "Z" is 0x5a, "a" is 0x61, and "é" starts
  // with 0xc3 in UTF-8, so it comes last.
  EXPECT_EQ(to_json_text(v, JsonLayout::compact), R"({"Z":2.0,"a":{},"b":1,"list":[true,null,"x"],"é":-3})");
  EXPECT_EQ(to_json_text(v, JsonLayout::indented),
            "{\n  \"Z\": 2.0,\n  \"a\": {},\n  \"b\": 1,\n  \"list\": [\n"
            "    true,\n    null,\n    \"x\"\n  ],\n  \"é\": -3\n}");
}

// A text drained in chunks as it is written joins to the text written whole, in either layout
// and whatever the size the chunks go out at; the writer never reads back what left its sink.
TEST(JsonLayoutTest, DrainedChunksJoinToTheWholeText) {
  nlohmann::json v;
  v["steps"] = nlohmann::json::array();
  for (int i = 0; i < 40; ++i)
    v["steps"].push_back({{"id", i}, {"name", "Krok " + std::to_string(i)}, {"pos", {i * 0.5, -i, 1e300}}});
  v["empty"] = nlohmann::json::object();
  for (const JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    const std::string whole = to_json_text(v, layout);
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100}, whole.size()}) {
      std::string sink;
      std::string joined;
      std::size_t drains = 0;
      JsonTextWriter w(sink, layout);
      // The callback takes the chunk and empties the string itself, so text already joined does
      // not stay in the sink.
      w.drain_into(at, [&](std::string& text) {
        joined += text;
        text.clear();
        ++drains;
      });
      w.value(v);
      // Hands over the tail that had not reached the drain size; the sink must be empty
      // afterwards.
      w.drain_rest();
      EXPECT_EQ(joined, whole) << "drained at " << at;
      EXPECT_TRUE(sink.empty());
      // The join alone would also pass if the writer held everything until the end, so small sizes
      // must show at least 100 drains.
      EXPECT_GE(drains, at < 10 ? 100u : 1u) << "drained at " << at;
    }
  }
}

// A value handed over as its compact text comes out as the walk of its tree writes it, in
// either layout, nested in a member or an array at any depth.
TEST(JsonLayoutTest, CompactTextOfAValueWritesAsItsTree) {
  // The strings hold brackets, commas, colons and escaped quotes, so a layout pass that mistook
  // them for structure would split the text in the wrong place. Bare scalars and empty containers
  // are included too.
  const std::vector<nlohmann::json> values{
      nlohmann::json::parse(R"({"entities":[{"p":[1.5,-2e-7],"type":"point"},{"a":1,"b":2,"type":"line"}],)"
                            R"("constraints":[],"texts":[{"text":"a,b]\"c\\\":{}","at":[0.0,1e300]}]})"),
      nlohmann::json::array({nlohmann::json::object(), nlohmann::json::array(), nullptr, true, -3, "Křivky"}),
      nlohmann::json(2.5),
      nlohmann::json("x\u0001:y"),
      nlohmann::json::object({{"k", nlohmann::json::array({nlohmann::json::array({1, 2}), "]"})}}),
  };
  for (const nlohmann::json& v : values) {
    const std::string compact = to_json_text(v, JsonLayout::compact);
    for (const JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
      // Builds the same document by either route, with the value once as a second array element,
      // where it needs a comma before it and deeper indentation, and once directly under a key.
      const auto written = [&](bool as_text) {
        std::string out;
        JsonTextWriter w(out, layout);
        w.begin_object();
        w.member_u64("id", 1);
        w.key("data");
        w.begin_array();
        w.u64(2);
        as_text ? w.value_text(compact) : w.value(v);
        w.end_array();
        w.key("alone");
        as_text ? w.value_text(compact) : w.value(v);
        w.end_object();
        return out;
      };
      EXPECT_EQ(written(true), written(false)) << compact;
    }
  }
}

} // namespace
} // namespace kovra::core
