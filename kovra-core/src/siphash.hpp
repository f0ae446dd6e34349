#pragma once

// SipHash-1-3 (one compression round, three finalisation rounds) in streaming form. It is fast
// on short inputs and spreads every input bit, which is what a per-frame change detector over a
// few hundred bytes needs; it is no defence against chosen keys, so it is never used as one.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kovra::core {

class SipHash13 {
public:
  explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;
  void update_byte(std::uint8_t b) noexcept;
  void update_u32_le(std::uint32_t v) noexcept;
  // The hash of everything fed so far; the state stays usable.
  [[nodiscard]] std::uint64_t value() const noexcept;

private:
  void compress(std::uint64_t m) noexcept;

  std::array<std::uint64_t, 4> v_{};
  std::uint64_t tail_ = 0; // the bytes of the unfinished word, little-endian
  std::uint64_t length_ = 0;
};

[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0,
                                      std::uint64_t k1 = 0) noexcept;

} // namespace kovra::core
