#pragma once

// The one error type of every web operation, and the texts the user sees for it. Workers turn
// an error into its text with web_error_display before the reply leaves the thread, so the UI
// only ever shows these fixed Czech texts (or a server's own message inside them).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kovra::services {

struct WebError {
  struct Offline {
    friend bool operator==(const Offline&, const Offline&) = default;
  };
  struct NotSignedIn {
    friend bool operator==(const NotSignedIn&, const NotSignedIn&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct Server {
    std::uint16_t status = 0;
    std::string message;
    friend bool operator==(const Server&, const Server&) = default;
  };
  struct File {
    std::string text;
    friend bool operator==(const File&, const File&) = default;
  };
  struct Other {
    std::string text;
    friend bool operator==(const Other&, const Other&) = default;
  };

  std::variant<Offline, NotSignedIn, Cancelled, Server, File, Other> kind;

  friend bool operator==(const WebError&, const WebError&) = default;
};

[[nodiscard]] std::string web_error_display(const WebError& error);

// The error of a reply whose status lies outside 200..299, from its status and body (read as an
// ErrorBody; a body that does not read counts as one with both fields empty).
[[nodiscard]] WebError error_from_status(long status, std::string_view body);

// A success body that did not decode into the record asked for.
[[nodiscard]] WebError invalid_reply(std::string_view description);

} // namespace kovra::services
