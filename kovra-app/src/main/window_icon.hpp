#pragma once

// The window icon: a 512 × 512 RGBA PNG image carried inside the program (assets/icon.png,
// turned into a byte array when the build is configured).

#include <cstdint>
#include <span>

namespace kovra::app {

[[nodiscard]] std::span<const std::uint8_t> window_icon_png() noexcept;

} // namespace kovra::app
