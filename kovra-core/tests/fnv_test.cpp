/*
 * Checks the 64-bit FNV-1a hash against fixed vectors, then checks that the streaming object gives
 * the one-shot result for split text and for numbers, and that hex16 pads to sixteen lowercase
 * digits.
 */
#include "kovra-core/src/fnv.hpp"

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(Fnv1a64, KnownVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Fnv1a64, StreamingEqualsOneShot) {
  Fnv1a64 h;
  h.update("foo");
  h.update("");
  h.update("bar");
  EXPECT_EQ(h.value(), fnv1a64("foobar"));
}

TEST(Fnv1a64, LittleEndianNumbers) {
  Fnv1a64 a;
  a.update_u64_le(0x0102030405060708ULL);
  a.update_u32_le(0x0a0b0c0dU);
  // No byte here is zero, so the literal's terminator cannot cut the string short.
  const std::string bytes = "\x08\x07\x06\x05\x04\x03\x02\x01\x0d\x0c\x0b\x0a";
  EXPECT_EQ(a.value(), fnv1a64(bytes));
}

TEST(Fnv1a64, Hex16) {
  char buf[16];
  EXPECT_EQ(hex16(0xaf63dc4c8601ec8cULL, buf), "af63dc4c8601ec8c");
  EXPECT_EQ(hex16(0x1, buf), "0000000000000001");
}

} // namespace
} // namespace kovra::core
