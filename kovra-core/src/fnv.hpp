#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kovra::core {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// FNV-1a 64 in streaming form: the step fingerprints feed many parts into one hash.
class Fnv1a64 {
public:
  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;
  void update_u64_le(std::uint64_t v) noexcept;
  void update_u32_le(std::uint32_t v) noexcept;
  [[nodiscard]] std::uint64_t value() const noexcept { return state_; }

private:
  std::uint64_t state_ = kFnvOffset;
};

[[nodiscard]] std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes) noexcept;

// 16 lower-case hexadecimal digits, the form fingerprints take in file names.
[[nodiscard]] std::string_view hex16(std::uint64_t v, char (&buf)[16]) noexcept;

} // namespace kovra::core
