/*
 * Decodes UTF-8 strictly and builds validation, counting and repair on that one decoder.
 * utf8_decode only reports a malformed sequence; its callers choose the reaction: stop there,
 * count the byte as one character, or write U+FFFD for it. Those that go on advance a single byte,
 * so a valid character right after the damage is still found.
 */
#include "kovra-core/src/utf8.hpp"

#include <string>

namespace kovra::core {

std::optional<Utf8Char> utf8_decode(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) {
    return std::nullopt;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    return Utf8Char{b0, 1};
  }
  std::size_t len = 0;
  char32_t code = 0;
  // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    code = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    code = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    code = b0 & 0x07;
    min = 0x10000;
  } else {
    // A continuation byte (80 to BF) or F8 and above cannot start a character.
    return std::nullopt;
  }
  // Must come before the loop, which reads the following bytes without a bounds check.
  if (pos + len > text.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: "č" is C4 8D, so 0x04 shifted by six plus 0x0D gives
    // 0x10D.
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Char{code, len};
}

std::optional<std::size_t> utf8_first_invalid(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto ch = utf8_decode(text, pos);
    if (!ch) {
      return pos;
    }
    pos += ch->length;
  }
  return std::nullopt;
}

std::size_t utf8_count(std::string_view text) noexcept {
  return utf8_char_index(text, text.size());
}

std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) noexcept {
  std::size_t pos = 0;
  std::size_t count = 0;
  // Offsets past the end count the whole text. An offset inside a character includes it: in "ač",
  // offset 2 gives 2.
  const std::size_t end = byte_offset < text.size() ? byte_offset : text.size();
  while (pos < end) {
    const auto ch = utf8_decode(text, pos);
    pos += ch ? ch->length : 1;
    ++count;
  }
  return count;
}

// The value is not checked: a surrogate would be written as three bytes that utf8_decode rejects.
void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_unicode_white_space(char32_t c) noexcept {
  switch (c) {
  case 0x0009:
  case 0x000A:
  case 0x000B:
  case 0x000C:
  case 0x000D:
  case 0x0020:
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const auto c = utf8_decode(bytes, pos)) {
      out.append(bytes.substr(pos, c->length));
      pos += c->length;
    } else {
      // A sequence cut short gives one U+FFFD per byte, so E2 82 at the end becomes two. Each
      // takes three bytes, so the output can outgrow the reserved size.
      utf8_append(out, 0xFFFD);
      ++pos;
    }
  }
  return out;
}

} // namespace kovra::core
