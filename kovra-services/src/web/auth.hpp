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

#include <memory>
#include <mutex>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/records.hpp"
#include "kovra-services/src/web/tokens.hpp"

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

// Opens an address in the user's browser; the error is the opener's own text.
using BrowserOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

// "xdg-open" with the address as its one argument (no shell), not waited for.
[[nodiscard]] std::expected<void, std::string> open_in_system_browser(const std::string& url);

// How long a sign-in waits for the browser to come back.
inline constexpr auto kSignInWait = std::chrono::seconds(900);

// The signed-in account: browser sign-in, the start-up check and sign-out. One per client.
class AccountService {
public:
  AccountService(std::shared_ptr<const WebClient> client, std::shared_ptr<TokenStore> tokens,
                 BrowserOpener browser = open_in_system_browser);

  // Blocks until the browser comes back (at most 900 s on the token store's steady clock). A
  // second sign-in while one waits ends the first with `Cancelled`.
  [[nodiscard]] std::expected<Me, WebError> login_in_browser();
  // The account when a sign-in is stored; nothing when signed out. Offline or with the server
  // failing, the account last seen ("session.json").
  [[nodiscard]] std::expected<std::optional<Me>, WebError> verify_session();
  // Tells the server (when signed in, failures ignored) and forgets the local sign-in; fails only
  // when the stored sign-in cannot be deleted.
  [[nodiscard]] std::expected<void, WebError> logout();
  // GET /api/me; on success "session.json" is rewritten.
  [[nodiscard]] std::expected<Me, WebError> fetch_me();

private:
  std::shared_ptr<const WebClient> client_;
  std::shared_ptr<TokenStore> tokens_;
  BrowserOpener browser_;
  std::mutex waiting_lock_;
  std::optional<std::stop_source> waiting_; // of the sign-in now waiting for the browser
};

// The compact form of "session.json": user_id, display_name, email in this order.
[[nodiscard]] std::string session_json(const Me& me);

} // namespace kovra::services
