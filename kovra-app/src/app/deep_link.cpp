/*
 * Turns a link text into a file id and an optional version, rejecting in stages: first the scheme,
 * then the path before the first question mark, then the file value. The query lookup and the
 * number parser are separate functions that parse_deep_link combines, and none of them keeps any
 * state.
 */
#include "kovra-app/src/app/deep_link.hpp"

#include <algorithm>
#include <charconv>

namespace kovra::app {

namespace {

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Takes one part per pass. A part without an equals sign is skipped, and the split is at the first
// one, so a=b=c gives b=c for the key a.
std::optional<std::string_view> deep_link_query_value(std::string_view query, std::string_view key) {
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (const std::size_t eq = part.find('='); eq != std::string_view::npos && part.substr(0, eq) == key)
      return part.substr(eq + 1);
    if (amp == std::string_view::npos)
      return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::uint64_t> deep_link_parse_int(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no plus sign, hence its removal above, and reports overflow through ec:
  // 18446744073709551616 gives nothing.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::optional<DeepLink> parse_deep_link(std::string_view text) {
  if (!text.starts_with(kDeepLinkScheme))
    return std::nullopt;
  text.remove_prefix(kDeepLinkScheme.size());
  const std::size_t question = text.find('?');
  if (question == std::string_view::npos)
    return std::nullopt;
  std::string_view path = text.substr(0, question);
  while (path.ends_with('/'))
    path.remove_suffix(1);
  if (path != "open")
    return std::nullopt;
  const std::string_view query = text.substr(question + 1);
  const auto file = deep_link_query_value(query, "file");
  if (!file || file->empty() || !std::ranges::all_of(*file, ascii_alnum))
    return std::nullopt;
  DeepLink link{std::string(*file), std::nullopt};
  // A version that is present but unreadable does not reject the link: file=A1&version=x gives
  // file A1 without a version.
  if (const auto version = deep_link_query_value(query, "version"))
    link.version = deep_link_parse_int(*version);
  return link;
}

} // namespace kovra::app
