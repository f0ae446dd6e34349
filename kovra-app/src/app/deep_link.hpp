#pragma once

// Links of the "kovra://" scheme that the web pages hand to the program: kovra://open?file=ID
// with an optional &version=N. The parser accepts exactly that form and gives nothing for any
// other text; it neither logs nor decodes percent escapes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app {

struct DeepLink {
  std::string file; // one or more ASCII letters and digits
  std::optional<std::uint64_t> version;
  friend bool operator==(const DeepLink&, const DeepLink&) = default;
};

inline constexpr std::string_view kDeepLinkScheme = "kovra://";

[[nodiscard]] std::optional<DeepLink> parse_deep_link(std::string_view text);

// The value of the first "key=value" part of an "&"-separated query whose key is `key`.
[[nodiscard]] std::optional<std::string_view> deep_link_query_value(std::string_view query,
                                                                    std::string_view key);
// An unsigned decimal with an optional leading "+", at most 2^64 - 1.
[[nodiscard]] std::optional<std::uint64_t> deep_link_parse_int(std::string_view text);

} // namespace kovra::app
