/*
 * Checks the UTF-8 helpers against byte offsets and character counts: decoding takes the byte
 * where a character starts and reports its code and its length in bytes. Malformed input is judged
 * by the offset reported for it, and appending is checked by decoding what was written.
 */
#include "kovra-core/src/utf8.hpp"

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(Utf8, CountsCzechCharactersNotBytes) {
  const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy";
  EXPECT_EQ(utf8_count(text), 38u);
  EXPECT_GT(text.size(), 38u);
  EXPECT_TRUE(utf8_valid(text));
  // "Př" is 3 bytes; the character starting at byte 3 is the third one.
  EXPECT_EQ(utf8_char_index(text, 3), 2u);
}

TEST(Utf8, DecodesOneCharacter) {
  const std::string text = "ř€😀";
  auto a = utf8_decode(text, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, U'ř');
  EXPECT_EQ(a->length, 2u);
  // Each offset is the sum of the lengths before it: ř takes 2 bytes and € takes 3, so € starts at
  // 2 and 😀 at 5.
  auto b = utf8_decode(text, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->code, U'€');
  EXPECT_EQ(b->length, 3u);
  auto c = utf8_decode(text, 5);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->code, U'😀');
  EXPECT_EQ(c->length, 4u);
}

TEST(Utf8, RejectsMalformedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    // Where the broken sequence starts, not the byte that breaks it: in e2 28 a1 the 28 is wrong,
    // yet 0 is expected.
    std::size_t first_bad;
  };
  const Case cases[] = {
      {"lone continuation", "a\x80", 1},          {"truncated", "ab\xc5", 2},
      {"overlong slash", "\xc0\xaf", 0},          {"surrogate", "x\xed\xa0\x80", 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0}, {"bad continuation", "\xe2\x28\xa1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_first_invalid(c.bytes), c.first_bad) << c.name;
  }
}

TEST(Utf8, AppendRoundTrips) {
  // One character for each encoded length from 1 to 4 bytes, then the last one-byte code and the
  // highest code point.
  for (char32_t c : {U'a', U'ž', U'€', U'😀', char32_t{0x7F}, char32_t{0x10FFFF}}) {
    std::string s;
    utf8_append(s, c);
    auto d = utf8_decode(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->code, c);
    EXPECT_EQ(d->length, s.size());
  }
}

TEST(Utf8, WhiteSpaceProperty) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', char32_t{0x0B}, char32_t{0x0C}, char32_t{0x85},
                     char32_t{0xA0}, char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028},
                     char32_t{0x2029}, char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+200B, U+FEFF and U+180E show no mark of their own, yet lack the White_Space property.
  for (char32_t c : {U'a', U'0', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, U'_'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
}

} // namespace
} // namespace kovra::core
