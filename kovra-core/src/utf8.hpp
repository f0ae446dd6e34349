#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::core {

// One decoded character and the number of bytes it took.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};

// Decodes the character that starts at `pos`; nothing for a malformed or truncated sequence,
// an overlong form, a surrogate or a value beyond U+10FFFF.
[[nodiscard]] std::optional<Utf8Char> utf8_decode(std::string_view text, std::size_t pos = 0) noexcept;

// Byte offset of the first malformed sequence, or nothing when the whole text is valid UTF-8.
[[nodiscard]] std::optional<std::size_t> utf8_first_invalid(std::string_view text) noexcept;
[[nodiscard]] inline bool utf8_valid(std::string_view text) noexcept {
  return !utf8_first_invalid(text);
}

// Number of Unicode scalar values in valid UTF-8 (error positions shown to the user count characters).
// Invalid bytes count one each, so the result is still defined for any input.
[[nodiscard]] std::size_t utf8_count(std::string_view text) noexcept;

// Character index of a byte offset (counts the characters that start before it).
[[nodiscard]] std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) noexcept;

// Appends the UTF-8 form of a scalar value.
void utf8_append(std::string& out, char32_t code);

// The bytes as text: every byte that is not part of valid UTF-8 becomes U+FFFD, so a name from
// the file system can always be shown.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t c) noexcept;

} // namespace kovra::core
