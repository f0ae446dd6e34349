/*
 * Keeps a signed-in session alive: it hands out the cached access token while that is fresh and
 * otherwise trades the refresh token for a new pair. A refresh reads the token under the store
 * lock, posts it without that lock, then takes the lock again to store the answer. The generation
 * number noted before the request ties both halves together. If it has moved on by then, the
 * answer is dropped, and a refusal leaves the newer session's files alone.
 */
#include "kovra-services/src/web/tokens.hpp"

#include <system_error>

#include <fmt/format.h>

#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/account_folder.hpp"
#include "kovra-services/src/web/records.hpp"

namespace kovra::services {

namespace {

constexpr std::string_view kLog = "kovra_services::tokens";
// Far beyond any real token's life, and small enough never to overflow the clock.
constexpr std::uint64_t kLongestExpiry = 10ull * 365 * 24 * 3600;

const WebError kNotSignedIn{WebError::NotSignedIn{}};

} // namespace

// The context default reads config_.server, not the moved-from parameter; this relies on config_
// being declared before context_ in the class.
TokenStore::TokenStore(TokenStoreConfig config, MasterKeyProvider keys, std::optional<SealContext> context,
                       WallClock wall, SteadyClock steady)
    : config_(std::move(config)), keys_(std::move(keys)),
      context_(context ? std::move(*context) : current_seal_context(config_.server)), wall_(std::move(wall)),
      steady_(std::move(steady)) {
  if (!wall_)
    wall_ = [] { return std::chrono::system_clock::now(); };
  if (!steady_)
    steady_ = [] { return std::chrono::steady_clock::now(); };
}

std::optional<std::string> TokenStore::cached_access_token(const std::optional<std::string>& rejected) const {
  std::lock_guard lock(token_lock_);
  // A token expiring at 13:00:00 is last given out just before 12:59:00. The margin leaves a
  // request time to reach the server.
  if (!cache_ || cache_->expires <= wall_() + kTokenMargin)
    return std::nullopt;
  // The caller names the token the server turned down. If the cache already holds another one, a
  // refresh has happened since, and that newer token is returned.
  if (rejected && cache_->token == *rejected)
    return std::nullopt;
  return cache_->token;
}

std::expected<std::string, WebError>
TokenStore::refresh_access_token(const std::optional<std::string>& rejected) {
  if (auto token = cached_access_token(rejected))
    return *token;
  std::lock_guard refreshing(refresh_lock_);
  // Looked up again because another thread may have finished a refresh while this one waited for
  // the lock. Without it each waiting thread would send its own token request.
  if (auto token = cached_access_token(rejected))
    return *token;

  std::uint64_t generation = 0;
  std::optional<std::string> sent;
  {
    // Generation and token are read under one lock so that they belong to the same session. The
    // lock ends with this block: request_tokens takes it itself, and the mutex is not recursive.
    std::lock_guard lock(store_lock_);
    generation = generation_.load();
    sent = unsaved_refresh_ ? unsaved_refresh_ : read_refresh_token();
  }
  if (!sent) {
    // No file at all is simply a signed-out user and is not logged; a file that is there but gives
    // no token is.
    if (refresh_token_stored())
      account_log("prihlaseni na disku nejde rozsifrovat");
    return std::unexpected(kNotSignedIn);
  }
  if (!core::utf8_valid(*sent))
    return std::unexpected(kNotSignedIn);

  auto done = request_tokens({{"grant_type", "refresh_token"},
                              {"client_id", config_.client_id},
                              {"refresh_token", *sent},
                              {"scope", ""}},
                             generation);
  if (!done) {
    // NotSignedIn also comes back when the generation moved on during the request; the check below
    // then fails and nothing is deleted.
    if (std::holds_alternative<WebError::NotSignedIn>(done.error().kind)) {
      std::lock_guard lock(store_lock_);
      // Only the sign-in that was refused ends here: a sign-in or sign-out meanwhile has its
      // own files, and those stay.
      if (generation_.load() == generation) {
        const auto current = unsaved_refresh_ ? unsaved_refresh_ : read_refresh_token();
        if (current && *current == *sent) {
          account_log("server odmitl obnovu prihlaseni, odhlaseno");
          (void)clear_session_locked(); // what stays is refused by the server anyway
        }
      }
    }
    return std::unexpected(std::move(done.error()));
  }
  std::lock_guard lock(token_lock_);
  // A sign-out can empty the cache between the end of request_tokens and this lock.
  if (!cache_)
    return std::unexpected(kNotSignedIn);
  return cache_->token; // even when it expires within the margin: it is the newest there is
}

std::expected<void, WebError> TokenStore::request_tokens(const FormFields& fields, std::uint64_t generation) {
  auto reply = post_form(config_.server, "/oauth/token", form::PostForm{fields}, steady_);
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  // Tested before the general status check, since callers act on NotSignedIn by ending the
  // session, while other failures leave it in place.
  if (reply->status == 400 || reply->status == 401)
    return std::unexpected(kNotSignedIn);
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(error_from_status(reply->status, reply->body));
  auto tokens = read_record<TokenResponse>(reply->body);
  if (!tokens)
    return std::unexpected(invalid_reply(tokens.error()));

  // Held from the generation check to the caching, so a sign-out comes either wholly before, and
  // the answer is dropped, or wholly after, and clears what was stored.
  std::lock_guard lock(store_lock_);
  if (generation_.load() != generation) {
    core::log_info(kLog, "odpoved na token prisla po odhlaseni nebo novem prihlaseni; zahozena");
    return std::unexpected(kNotSignedIn);
  }
  if (auto stored = store_refresh_token(tokens->refresh_token); !stored) {
    // The server has retired the token on disk already: keep the new one for this run.
    unsaved_refresh_ = tokens->refresh_token;
    // Nothing is cached on this path, so the next call refreshes again, with the token kept above.
    return stored;
  }
  unsaved_refresh_.reset();
  const auto expires = wall_() + std::chrono::seconds(std::min(tokens->expires_in, kLongestExpiry));
  std::lock_guard cache_lock(token_lock_);
  cache_ = CachedToken{std::move(tokens->access_token), expires};
  return {};
}

// Takes no lock itself; request_tokens calls it with the store lock held.
std::expected<void, WebError> TokenStore::store_refresh_token(std::string_view token) const {
  if (auto made = ensure_private_folder(config_.account_dir); !made)
    return made;
  const WebError unsealable{WebError::Other{"nelze zašifrovat přihlášení (DPAPI)"}};
  // Starts out as an error, so a store built without a key provider fails below like one whose
  // provider failed.
  std::expected<MasterKey, std::string> key = std::unexpected(std::string("bez zdroje klíčů"));
  if (keys_)
    key = keys_(config_.server, true);
  if (!key) {
    core::log_warn(kLog, "klic pro zasifrovani prihlaseni: {}", key.error());
    return std::unexpected(unsealable);
  }
  const auto box = seal(*key, context_, token);
  if (!box)
    return std::unexpected(unsealable);
  return replace_private_file(config_.account_dir, "refresh.bin", "refresh.tmp", *box);
}

// A missing file, a missing key and a box that does not open all look the same here;
// refresh_token_stored tells the first apart from the others.
std::optional<std::string> TokenStore::read_refresh_token() const {
  const auto box = read_whole_file(refresh_file());
  if (!box || !keys_)
    return std::nullopt;
  const auto key = keys_(config_.server, false);
  if (!key)
    return std::nullopt;
  return unseal(*key, context_, *box);
}

bool TokenStore::refresh_token_stored() const {
  std::error_code ec;
  return std::filesystem::exists(refresh_file(), ec) && !ec;
}

void TokenStore::account_log(std::string_view message) const {
  append_account_log(config_.account_dir, config_.version, message, wall_());
}

std::expected<void, WebError> TokenStore::clear_session() {
  std::lock_guard lock(store_lock_);
  return clear_session_locked();
}

// The caller holds the store lock. The generation moves first, so a token request still under way
// finds itself outdated even if a deletion below fails.
std::expected<void, WebError> TokenStore::clear_session_locked() {
  ++generation_;
  unsaved_refresh_.reset();
  {
    std::lock_guard lock(token_lock_);
    cache_.reset();
  }
  // A file that stays would sign the user in again at the next start: that is a failure.
  std::optional<WebError> failed;
  for (const std::filesystem::path& file : {refresh_file(), session_file()}) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // Removing a file that does not exist sets no error, so signing out twice succeeds. The first
    // real failure is the one reported.
    if (ec && !failed)
      failed = WebError{WebError::File{ec.message()}};
  }
  if (failed)
    return std::unexpected(std::move(*failed));
  return {};
}

bool TokenStore::write_session(std::uint64_t generation, std::string_view json) const {
  // Held through the write, so the session cannot end between the check and the replacement. False
  // means either an ended session or a failed write.
  std::lock_guard lock(store_lock_);
  if (generation_.load() != generation)
    return false;
  return replace_private_file(config_.account_dir, "session.json", "session.tmp", json).has_value();
}

// Only the number changes; the cache and files stay as they are. The returned value is what
// request_tokens and write_session expect for this sign-in.
std::uint64_t TokenStore::begin_sign_in() {
  std::lock_guard lock(store_lock_);
  return ++generation_;
}

} // namespace kovra::services
