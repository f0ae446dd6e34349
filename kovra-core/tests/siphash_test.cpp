/*
 * Checks the one-shot siphash13 against fixed outputs, then checks that a SipHash13 object fed in
 * pieces, by single bytes or by a little-endian word reaches the same value.
 */
#include "kovra-core/src/siphash.hpp"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

// The reference implementation's outputs for the messages 00 01 02 … of each length, keys zero.
TEST(SipHash13, MatchesTheReferenceVectorsWithZeroKeys) {
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  // SipHash consumes eight-byte words, so lengths 7, 8 and 9 test a partial word, a full one and
  // one byte beyond it.
  const Case cases[] = {
      {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL}, {2, 0x010bac45c41e3669ULL},
      {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL}, {9, 0x75927f9d95124362ULL},
      {14, 0x7f86049379fbfe67ULL},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> message(c.length);
    std::iota(message.begin(), message.end(), std::uint8_t{0});
    EXPECT_EQ(siphash13(message), c.hash) << "length " << c.length;
  }
}

TEST(SipHash13, FeedingInPartsGivesTheWholeMessagesHash) {
  std::vector<std::uint8_t> message(37);
  std::iota(message.begin(), message.end(), std::uint8_t{3});
  SipHash13 parts;
  // The cuts after 5 and 6 bytes fall inside the first word, so leftover bytes must carry over
  // between calls.
  parts.update(std::span(message).first(5));
  parts.update_byte(message[5]);
  parts.update(std::span(message).subspan(6));
  EXPECT_EQ(parts.value(), siphash13(message));
  SipHash13 words;
  words.update_u32_le(0x04030201u);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(words.value(), siphash13(bytes));
}

} // namespace
} // namespace kovra::core
