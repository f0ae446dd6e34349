#pragma once

// Browser sign-in: the PKCE values of one attempt, the one-shot loopback listener the browser
// comes back to, and the account operations (sign-in, the start-up check, sign-out).
//
// Codes, verifiers and tokens never reach a log, an error text or the standard streams; the only
// thing printed is the authorization address under KOVRA_LOGIN_PRINT, which holds none of them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"

namespace kovra::services {

// RFC 4648 section 5 without padding.
[[nodiscard]] std::string base64url(std::span<const unsigned char> bytes);

// n bytes from the system random source, as base64url (32 gives 43 characters, 16 gives 22).
[[nodiscard]] std::string random_token(std::size_t n);

// The S256 code challenge: base64url of the SHA-256 of the verifier's text.
[[nodiscard]] std::string code_challenge(std::string_view verifier);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%XX" (upper-case hex).
[[nodiscard]] std::string percent_encode(std::string_view text);

// The decoded value of the first pair whose (undecoded) key equals `key`: "+" is a blank, "%XX"
// a byte, a "%" without two hex digits stays; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::optional<std::string> query_param(std::string_view query, std::string_view key);

// A TCP listener on 127.0.0.1 only, on a port the system picks.
class LoopbackListener {
public:
  [[nodiscard]] static std::expected<LoopbackListener, WebError> open();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
  void close() noexcept;

  // Waits for "/callback?…" and answers it with a redirect to `result_page` + "?vysledek=·";
  // returns the callback's query. Anything else gets a 404 page (or, unreadable, no answer) and
  // the wait goes on. `Cancelled` when `deadline` passes on `clock` or `stop` is requested.
  [[nodiscard]] std::expected<std::string, WebError>
  wait_for_callback(std::string_view result_page, std::chrono::steady_clock::time_point deadline,
                    const SteadyClock& clock, std::stop_token stop = {});

private:
  LoopbackListener(int fd, std::uint16_t port) noexcept : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The result word of a callback query: "ok" with a code (even empty), "zamitnuto" for
// access_denied, else "chyba".
[[nodiscard]] std::string_view callback_result_word(std::string_view query);

} // namespace kovra::services
