#pragma once

// Access tokens for every authorized request: cached in memory with their expiry, obtained from
// "/oauth/token" with the refresh token sealed in "refresh.bin" of the account folder.
//
// Locks, always taken in this order: the refresh lock (one refresh at a time, held across the
// token request), the store lock (the session generation and the session files), the token lock
// (the cache only, never across file or network work).
//
// Every sign-in and sign-out starts a new session generation. A token request answered under an
// older generation stores nothing and caches nothing, so a refresh still in flight when the user
// signs out cannot bring the sign-in back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-services/src/platform/keyring.hpp"
#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/seal.hpp"

namespace kovra::services {

// The program's OAuth client at the service.
inline constexpr std::string_view kOAuthClientId = "3f6b2c1e-8d4a-4e7b-9c15-2a7d9e0b6f43";

// A token is handed out only while it stays valid longer than this.
inline constexpr auto kTokenMargin = std::chrono::seconds(60);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct TokenStoreConfig {
  std::string server;
  std::filesystem::path account_dir;
  std::string client_id{kOAuthClientId};
  std::string version; // of the program, for "ucet.log"
};

struct CachedToken {
  std::string token;
  std::chrono::system_clock::time_point expires;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

class TokenStore : public TokenSource {
public:
  // `keys` gives the seal's master key; `context` the user, machine and server it is sealed for
  // (current_seal_context of the server when absent). The clocks default to the system's.
  TokenStore(TokenStoreConfig config, MasterKeyProvider keys,
             std::optional<SealContext> context = std::nullopt, WallClock wall = {}, SteadyClock steady = {});

  [[nodiscard]] std::expected<std::string, WebError>
  access_token(const std::optional<std::string>& rejected) override {
    return refresh_access_token(rejected);
  }

  [[nodiscard]] std::expected<std::string, WebError>
  refresh_access_token(const std::optional<std::string>& rejected);
  [[nodiscard]] std::optional<std::string>
  cached_access_token(const std::optional<std::string>& rejected) const;

  // Posts the form to the token endpoint; on success stores the new refresh token, then caches
  // the access token. 400/401 are `NotSignedIn`. `generation` is the session the request belongs
  // to: when it is no longer current the answer is `NotSignedIn` and nothing is kept.
  [[nodiscard]] std::expected<void, WebError> request_tokens(const FormFields& fields,
                                                             std::uint64_t generation);

  // Seals and writes "refresh.bin" (through "refresh.tmp").
  [[nodiscard]] std::expected<void, WebError> store_refresh_token(std::string_view token) const;
  // The unsealed bytes of "refresh.bin", or nothing.
  [[nodiscard]] std::optional<std::string> read_refresh_token() const;
  [[nodiscard]] bool refresh_token_stored() const;

  void account_log(std::string_view message) const;
  // Forgets the cache, deletes "refresh.bin" then "session.json", and starts a new generation;
  // a file that cannot be deleted is an error (the other is still tried).
  [[nodiscard]] std::expected<void, WebError> clear_session();
  // Replaces "session.json" unless the session `generation` has ended meanwhile.
  bool write_session(std::uint64_t generation, std::string_view json) const;
  // Starts a new generation for a sign-in and returns it.
  [[nodiscard]] std::uint64_t begin_sign_in();
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_.load(); }

  [[nodiscard]] const TokenStoreConfig& config() const noexcept { return config_; }
  [[nodiscard]] std::filesystem::path refresh_file() const { return config_.account_dir / "refresh.bin"; }
  [[nodiscard]] std::filesystem::path session_file() const { return config_.account_dir / "session.json"; }
  [[nodiscard]] const SteadyClock& steady_clock() const noexcept { return steady_; }

private:
  [[nodiscard]] std::expected<void, WebError> clear_session_locked();

  TokenStoreConfig config_;
  MasterKeyProvider keys_;
  SealContext context_;
  WallClock wall_;
  SteadyClock steady_;

  std::mutex refresh_lock_;
  mutable std::mutex store_lock_;
  mutable std::mutex token_lock_;
  std::optional<CachedToken> cache_;
  std::atomic<std::uint64_t> generation_{0};
  // A refresh token the server issued that could not be written: used for the next refresh (the
  // server has already retired the one on disk), which tries the file again. Store lock.
  std::optional<std::string> unsaved_refresh_;
};

} // namespace kovra::services
