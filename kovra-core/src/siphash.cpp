/*
 * Hashes a byte stream into 64 bits. Bytes gather in tail_ until eight of them form a
 * little-endian word, which compress mixes into the four-word state. Each update form feeds
 * update_byte, so splitting the same input over several calls gives the same hash.
 */
#include "kovra-core/src/siphash.hpp"

#include <bit>

namespace kovra::core {

namespace {

void round(std::array<std::uint64_t, 4>& v) noexcept {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

} // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

void SipHash13::compress(std::uint64_t m) noexcept {
  v_[3] ^= m;
  round(v_);
  v_[0] ^= m;
}

void SipHash13::update_byte(std::uint8_t b) noexcept {
  tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
  ++length_;
  if (length_ % 8 == 0) {
    compress(tail_);
    tail_ = 0;
  }
}

void SipHash13::update(std::span<const std::uint8_t> bytes) noexcept {
  for (const std::uint8_t b : bytes)
    update_byte(b);
}

void SipHash13::update(std::string_view bytes) noexcept {
  for (const char c : bytes)
    update_byte(static_cast<std::uint8_t>(c));
}

void SipHash13::update_u32_le(std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i)
    update_byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t SipHash13::value() const noexcept {
  std::array<std::uint64_t, 4> v = v_;
  // The length modulo 256 takes the top byte. tail_ holds at most seven bytes here, so the two
  // cannot overlap: after 10 bytes, bytes 8 and 9 fill the low end and 0x0A the top.
  const std::uint64_t last = tail_ | (length_ << 56);
  v[3] ^= last;
  // Finalisation runs on the copy, which is why more bytes can be fed afterwards.
  round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  for (int i = 0; i < 3; ++i)
    round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
  SipHash13 h(k0, k1);
  h.update(bytes);
  return h.value();
}

} // namespace kovra::core
