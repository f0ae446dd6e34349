// The encoding rules of cached evaluation records: number and string forms of the compact
// writer, and the strict reader's refusals.

#include "kovra-eval/src/cache/json_rules.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace kovra::eval::cache {
namespace {

// Checks the text forms in which cached evaluation records are written and read back, comparing
// whole output strings and exact error texts. The writer tests look at number formatting and at
// one complete record. The reader tests go through `read_cached_record`, whose callback turns a
// parsed tree into a typed value, while the last tests call `parse_cached_text` directly.
// `bytes_of` gives a view that owns nothing, so the text behind it must live until the call that
// reads it has returned. The tests share only constants and helpers, so their order does not
// matter.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(CacheJson, FloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each switch to exponent form: 0.00001 is written out but
  // 0.000001 becomes `1e-6`, and 1e15 is written out but 1e16 becomes `1e+16`. Whole numbers keep
  // `.0`, which makes them read back as floats, and negative zero keeps its sign. NaN and infinity
  // have no JSON number, so they turn into `null`.
  const Case cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123.25, "123.25"},
      {2.5e-7, "2.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // Comparing the text rather than the number lets the NaN row share this loop, since NaN is
  // unequal even to itself.
  for (const Case& c : cases)
    EXPECT_EQ(core::format_f64(c.value), c.text) << c.text;
}

TEST(CacheJson, CompactRecordHasNoBlanksAndEscapesStrings) {
  std::string out = compact_buffer();
  // Checked before the writer appends anything, because growth during writing could raise the
  // capacity and hide a missing reservation.
  EXPECT_GE(out.capacity(), kCompactInitialRoom);
  core::JsonTextWriter w(out);
  w.begin_object();
  w.key("key");
  // The helper writes only the value, so `key` has to come first; the id comes out as the pair
  // `[12,0]`, not as an object. `member_string` and `member_f64` take the key and value together.
  write_body_id(w, doc::BodyId{12, 0});
  w.member_string("name", "a\"b\\c\t\x01");
  w.key("pos");
  const double p[] = {1.0, -0.5, 1e16};
  write_f64_array(w, p);
  // Writing accepts NaN, yet the reader refuses `null` where it wants an f64, as the `[1,null,3]`
  // row of the refusals shows.
  w.member_f64("bad", std::nan(""));
  w.end_object();
  EXPECT_EQ(out, R"({"key":[12,0],"name":"a\"b\\c\t\u0001","pos":[1.0,-0.5,1e+16],"bad":null})");
}

// A small record read with the shared rules: {"key": body id, "pos": 3 numbers, "n": u32}.
struct Probe {
  doc::BodyId key;
  std::array<double, 3> pos{};
  std::uint32_t n = 0;
};
// The position of a name here is both its bit in the required mask and the index handed to the
// field callback, so these three must change together.
constexpr std::string_view kProbeFields[] = {"key", "pos", "n"};

std::expected<Probe, std::string> read_probe(std::string_view text) {
  return read_cached_record<Probe>(bytes_of(text), [](const Json& v) {
    Probe p;
    // Bits 0 and 1 are set, so `key` and `pos` must be present; bit 2 is clear, so a record
    // without `n` is accepted and keeps the default 0.
    read_record_fields(v, "struct Probe", kProbeFields, std::bitset<32>(0b011),
                       [&](std::size_t i, const Json& f) {
                         if (i == 0)
                           p.key = read_body_id(f);
                         else if (i == 1)
                           p.pos = read_f64_array<3>(f);
                         else
                           p.n = read_u32(f);
                       });
    return p;
  });
}

TEST(CacheJson, ReaderAcceptsWhatTheRulesAllow) {
  // Covers several freedoms at once: an unknown field with a nested value is skipped, fields come
  // in any order, integers serve as f64, `n` is absent, and blanks surround the record.
  auto p = read_probe(" {\"zzz\":{\"x\":[1,2]},\"pos\":[1,2.5,-3],\"key\":[5,1]} \r\n\t");
  ASSERT_TRUE(p.has_value()) << p.error();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(p->key, (doc::BodyId{5, 1}));
  EXPECT_EQ(p->pos, (std::array<double, 3>{1, 2.5, -3}));
  EXPECT_EQ(p->n, 0u);
}

TEST(CacheJson, ReaderRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Number kinds count, not just values: `1.0` is refused as u32 although it is whole, and
  // 4294967296 is 2^32, one more than a u32 holds. A repeated field is an error even when both
  // values agree. After the record only blanks may follow, so a second value or a stray letter is
  // refused.
  const Case cases[] = {
      {R"({"key":[5,1],"pos":[1,2,3],"key":[5,1]})", "duplicate field `key`"},
      {R"({"key":[5,1]})", "missing field `pos`"},
      {R"({"key":[5,1],"pos":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"key":[5,1],"pos":[1,2,3,4]})", "invalid length 4, expected an array of length 3"},
      {R"({"key":[5,1],"pos":[1,null,3]})", "invalid type: null, expected f64"},
      {R"({"key":[5,1],"pos":[1,2,3],"n":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"key":[5,1],"pos":[1,2,3],"n":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"key":[5,1],"pos":[1,2,3],"n":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"key":[5],"pos":[1,2,3]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"key":"a","pos":[1,2,3]})", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"([1,2])", "invalid type: sequence, expected struct Probe"},
      {R"({"key":[5,1],"pos":[1,2,3]} {})", "trailing characters"},
      {R"({"key":[5,1],"pos":[1,2,3]}x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto p = read_probe(c.text);
    // Must stop the test here, since `error()` may only be called on a result that holds no value.
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error(), c.error) << c.text;
  }
}

TEST(CacheJson, InternalTagOfATwoVariantUnion) {
  constexpr std::string_view names[] = {"brep", "mesh"};
  struct Case {
    const char* text;
    const char* result; // the variant name, or the error
  };
  // The tag is found even when it follows other fields, as in the first row.
  const Case cases[] = {
      {R"({"pos":[],"kind":"mesh"})", "mesh"},
      {R"({"kind":"brep","kind":"mesh"})", "duplicate field `kind`"},
      {R"({"pos":[]})", "missing field `kind`"},
      {R"({"kind":"solid"})", "unknown variant `solid`, expected `brep` or `mesh`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
  };
  for (const Case& c : cases) {
    // Returning the variant's name as a string gives success and failure the same type, so one
    // expected column serves both.
    auto r = read_cached_record<std::string>(bytes_of(c.text), [&](const Json& v) {
      return std::string(names[read_internal_tag(v, "kind", names)]);
    });
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.text;
  }
  // Three names change the wording of the error: two are joined by `or`, more are listed after
  // `one of`.
  constexpr std::string_view three[] = {"line", "arc", "circle"};
  auto r = read_cached_record<std::size_t>(bytes_of(R"({"t":"spline"})"),
                                           [&](const Json& v) { return read_internal_tag(v, "t", three); });
  EXPECT_EQ(r.error(), "unknown variant `spline`, expected one of `line`, `arc`, `circle`");
}

// The caps on what an entry may make the loader build ("pos", "tri", "of", "info" and the
// pattern markers are read through this): a list past its cap is refused before any of it is
// built, one at the cap is read.
TEST(CacheJson, SequencesPastTheirCapAreRefused) {
  // Folds the element count or the error into one string, so that each check below is a single
  // comparison.
  auto count = [](std::string_view text, std::size_t cap) {
    auto r = read_cached_record<std::size_t>(
        bytes_of(text), [&](const Json& v) { return read_sequence_capped(v, cap).size(); });
    return r ? std::to_string(*r) : r.error();
  };
  EXPECT_EQ(count("[1,2,3]", 3), "3");
  // A cap of 0 still admits the empty list, since only a length above the cap is refused.
  EXPECT_EQ(count("[]", 0), "0");
  EXPECT_EQ(count("[1,2,3,4]", 3), "invalid length 4, expected at most 3 elements");
  EXPECT_EQ(count("{}", 3), "invalid type: map, expected a sequence");
}

TEST(CacheJson, NestingLimit) {
  // Brackets are balanced at every depth, so a refusal can come only from the depth: 127 levels
  // pass and 128 do not.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_cached_text(bytes_of(nested(127))).has_value());
  EXPECT_FALSE(parse_cached_text(bytes_of(nested(128))).has_value());
  EXPECT_FALSE(parse_cached_text(bytes_of(nested(100000))).has_value()); // stops before recursing
  EXPECT_FALSE(parse_cached_text(bytes_of("{\"a\":")).has_value());
}

// Texts the reader takes or refuses exactly as the JSON library does, and the tree it gives is the
// library's (the kind of every number included: unsigned, signed or float).
TEST(CacheJson, ReadsWhatTheJsonLibraryReads) {
  // The long integers straddle the 64-bit limits: 18446744073709551615 is the largest unsigned
  // value and -9223372036854775808 the smallest signed one, and their neighbours no longer fit an
  // integer kind. The last two strings give their length explicitly, because a plain literal would
  // end at the embedded zero byte.
  const std::string cases[] = {"0",
                               "-0",
                               "7",
                               "-7",
                               "18446744073709551615",
                               "18446744073709551616",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "1.5",
                               "-2.25e-3",
                               "1E+2",
                               "1e400",
                               "-1e400",
                               "1e-400",
                               "4.9e-324",
                               "0.1",
                               "2.2250738585072014e-308",
                               "123456789012345678901234567890",
                               "01",
                               "1.",
                               ".5",
                               "1e",
                               "1e+",
                               "-",
                               "+1",
                               "--1",
                               "0x10",
                               "1.0e5",
                               "[1,-0.0,3e0]",
                               R"("")",
                               R"("a\"b\\c\/d\b\f\n\r\t")",
                               R"("\u0041\u00e9\u4e2d")",
                               R"("\ud83d\ude00")",
                               R"("\ud83d")",
                               R"("\ude00")",
                               R"("\ud83dx")",
                               R"("\u00G1")",
                               R"("\x")",
                               "\"tab\there\"",
                               "\"line\nbreak\"",
                               "\"\x7f\"",
                               "\"Kovra \xc4\x8d\xc3\xad\"",
                               "\"\xf0\x9f\x98\x80\"",
                               "\"\xc0\xaf\"",
                               "\"\xe0\x80\xaf\"",
                               "\"\xed\xa0\x80\"",
                               "\"\xf4\x90\x80\x80\"",
                               "\"\xc4\"",
                               "\"\x80\"",
                               "\"\xff\"",
                               "\"unterminated",
                               "true",
                               "false",
                               "null",
                               "nul",
                               "truex",
                               "[",
                               "[1,]",
                               "[,1]",
                               "[1 2]",
                               "{\"a\":1,}",
                               "{\"a\" 1}",
                               "{1:2}",
                               "{\"a\":1,\"b\":[true,null,{}]}",
                               " \t\r\n[ 1 , { \"k\" : \"v\" } ] \n",
                               "\xef\xbb\xbf{\"bom\":1}",
                               "",
                               "   ",
                               "[]x",
                               "{}{}",
                               std::string("[1,\0]", 5),
                               std::string("\"a\0b\"", 5)};
  for (const std::string& text : cases) {
    // With exceptions switched off by `false`, the library reports malformed text as a discarded
    // value, which then serves as the expected refusal.
    const Json expected = Json::parse(text, nullptr, false);
    auto got = parse_cached_text(bytes_of(text));
    if (expected.is_discarded()) {
      EXPECT_FALSE(got.has_value()) << text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    EXPECT_EQ(got->dump(), expected.dump()) << text;
    // dump() prints 5 and 5u alike: the kinds are compared as well.
    std::function<void(const Json&, const Json&)> same_kinds = [&](const Json& a, const Json& b) {
      ASSERT_EQ(a.type(), b.type()) << text;
      // The walk ends with the shorter container; a difference in length has already shown up in
      // the dumps.
      if (a.is_structured())
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end() && ib != b.end(); ++ia, ++ib)
          same_kinds(*ia, *ib);
    };
    same_kinds(*got, expected);
  }
}

TEST(CacheJson, MalformedTextIsRefusedWithItsPlace) {
  // Bytes are counted from 1: `x` is the sixth byte of `[1,2,x]`, and empty text fails at byte 1.
  EXPECT_EQ(parse_cached_text(bytes_of("[1,2,x]")).error(), "chybný JSON na bajtu 6");
  EXPECT_EQ(parse_cached_text(bytes_of("")).error(), "chybný JSON na bajtu 1");
  // Repeated keys are refused by the parser itself, at any object level shown here, without record
  // rules. The library accepts them, so this text cannot join the comparison table above.
  EXPECT_EQ(parse_cached_text(bytes_of(R"({"a":{"b":1,"b":2}})")).error(), "duplicate field `b`");
}

} // namespace
} // namespace kovra::eval::cache
