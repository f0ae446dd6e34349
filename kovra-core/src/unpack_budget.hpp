#pragma once

// What reading one zip archive from outside may unpack in all: a floor plus a multiple of the
// archive's own size. Sound archives stay far below (their entries compress a few times, not
// hundreds), while a small file built to unpack to gigabytes is stopped before it costs the time
// to unpack them. The document file and 3MF packages both read under this rule.

#include <cstdint>

namespace kovra::core {

inline constexpr std::uint64_t kUnpackFloor = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kUnpackRatio = 64;

// What is still left to unpack. Readers charge an entry's declared size before they read it and
// the bytes themselves as they arrive, whichever their way of reading needs.
struct UnpackBudget {
  std::uint64_t left = 0;

  [[nodiscard]] static constexpr UnpackBudget for_archive(std::uint64_t archive_bytes) noexcept {
    return {kUnpackFloor + kUnpackRatio * archive_bytes};
  }
  [[nodiscard]] constexpr bool take(std::uint64_t bytes) noexcept {
    if (bytes > left)
      return false;
    left -= bytes;
    return true;
  }
};

} // namespace kovra::core
