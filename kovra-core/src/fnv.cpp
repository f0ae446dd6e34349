/*
 * Hashes bytes by folding each one into a 64-bit state, so input fed in pieces gives the same
 * result as in one run. The integer overloads spell out their bytes lowest first, which keeps
 * hashes independent of the host's byte order.
 */
#include "kovra-core/src/fnv.hpp"

namespace kovra::core {

void Fnv1a64::update(std::span<const std::uint8_t> bytes) noexcept {
  std::uint64_t h = state_;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= kFnvPrime;
  }
  state_ = h;
}

void Fnv1a64::update(std::string_view bytes) noexcept {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void Fnv1a64::update_u64_le(std::uint64_t v) noexcept {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  update(std::span<const std::uint8_t>(b, 8));
}

void Fnv1a64::update_u32_le(std::uint32_t v) noexcept {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  update(std::span<const std::uint8_t>(b, 4));
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) noexcept {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

std::uint64_t fnv1a64(std::string_view bytes) noexcept {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

// Fills from the last digit back, so 0x2a becomes "000000000000002a". The view points into `buf`,
// which has no terminating null.
std::string_view hex16(std::uint64_t v, char (&buf)[16]) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    buf[i] = digits[v & 0xF];
    v >>= 4;
  }
  return {buf, 16};
}

} // namespace kovra::core
