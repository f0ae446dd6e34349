#pragma once

// The one web client of the process: the service's base address, the account folder, the
// device name, and the authorized requests that every sign-in, account and cloud operation
// sends. Each request asks the token source for an access token, and after a 401 reply asks
// once more (naming the refused token) and repeats the request a single time.
//
// Requests go out through libcurl, one easy handle per request: a connection must stand within
// 10 s and the reply's status line and headers must follow within 60 s of sending (body reading
// has no limit of time); redirects are not followed. Replies of every status come back as
// replies; only a request without a reply is a transport failure.
//
// Access tokens never reach a log, an error text or the standard streams: the Authorization
// header is made in one place and every log line of a request goes through redact().

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/multipart.hpp"
#include "kovra-services/src/web/records.hpp"

namespace kovra::services {

// The service's address unless KOVRA_SERVER names another one that may be used.
inline constexpr std::string_view kDefaultServer = "https://kovra.cz";

// A JSON reply larger than this is refused whole.
inline constexpr std::size_t kJsonReplyLimit = 16u << 20;

struct WebClientConfig {
  std::string server; // base address, no trailing "/"
  std::filesystem::path account_dir;
  std::string device;
  friend bool operator==(const WebClientConfig&, const WebClientConfig&) = default;
};

// The base address: the default, or the override when it is https:// or http:// to this
// machine's loopback (127.0.0.1, [::1], localhost), so a bearer token never crosses the network
// in the clear. An override that cannot be used is logged and ignored. Trailing "/" are cut.
[[nodiscard]] std::string choose_server(const char* override_value);

// COMPUTERNAME, or "počítač" when it is missing or not UTF-8 (an empty name stays empty).
[[nodiscard]] std::string choose_device(const char* computer_name);

// From KOVRA_SERVER and COMPUTERNAME; the account folder is the caller's.
[[nodiscard]] WebClientConfig web_client_config(std::filesystem::path account_dir);

// Sets up libcurl once for the process (safe to call from any thread, any number of times).
// There is no matching clean-up: worker threads may use the client until the process ends.
void init_web_transport();

// Hands out access tokens. Implementations are shared by all worker threads.
class TokenSource {
public:
  virtual ~TokenSource() = default;
  // A token to send; `rejected` is the token the server has just refused with 401, which must
  // not be handed out again.
  [[nodiscard]] virtual std::expected<std::string, WebError>
  access_token(const std::optional<std::string>& rejected) = 0;
};

struct Reply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers; // values trimmed of blanks and tabs
  std::string body;

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// The forms of an authorized request. A PATCH always carries a body.
namespace form {
struct GetJson {}; // Accept: application/json
struct GetRaw {};  // no Accept header: downloads
struct PostJson {
  nlohmann::json body;
};
struct PatchJson {
  nlohmann::json body;
};
struct Delete {};
struct PostEmpty {};
struct PostVersion {
  VersionForm form;
};
// application/x-www-form-urlencoded, the fields in their order; only for the token endpoint,
// which is never sent a bearer token.
struct PostForm {
  std::vector<std::pair<std::string, std::string>> fields;
};
} // namespace form
using RequestForm = std::variant<form::GetJson, form::GetRaw, form::PostJson, form::PatchJson, form::Delete,
                                 form::PostEmpty, form::PostVersion, form::PostForm>;

// The form body: each name and value percent-encoded (blanks as "%20"), joined by "=" and "&".
[[nodiscard]] std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// A form posted to server + path without an Authorization header, the reply whatever its status
// (the token endpoint; the token store has no WebClient of its own). Values never reach the log.
[[nodiscard]] std::expected<Reply, WebError> post_form(const std::string& server, std::string_view path,
                                                       const form::PostForm& request,
                                                       const SteadyClock& clock = {},
                                                       std::size_t body_limit = kJsonReplyLimit);

// A GET with Accept: application/json of a public address (the release feed), sent without an
// Authorization header; the reply whatever its status.
[[nodiscard]] std::expected<Reply, WebError> get_public(const std::string& url, const SteadyClock& clock = {},
                                                        std::size_t body_limit = kJsonReplyLimit);

// Replaces every occurrence of each secret in `text` by "***".
[[nodiscard]] std::string redact(std::string_view text, const std::vector<std::string_view>& secrets);

class WebClient {
public:
  // `clock` measures the wait for a reply's head (tests hand in a clock they move themselves).
  WebClient(WebClientConfig config, std::shared_ptr<TokenSource> tokens, SteadyClock clock = {});
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  [[nodiscard]] const WebClientConfig& config() const noexcept { return config_; }
  [[nodiscard]] const std::string& server() const noexcept { return config_.server; }
  [[nodiscard]] const std::string& device() const noexcept { return config_.device; }

  // The reply to `form` sent to server + path, whatever its status. Bodies above `body_limit`
  // are refused.
  [[nodiscard]] std::expected<Reply, WebError> authorized(std::string_view path, const RequestForm& request,
                                                          std::size_t body_limit = kJsonReplyLimit) const;

  // GET with Accept: application/json, decoded into R (a record, or a std::vector of records).
  template <class R>
  [[nodiscard]] std::expected<R, WebError> authorized_get_json(std::string_view path) const;

  // A PATCH with its body, or a DELETE: success is any 2xx status; the body is not read.
  [[nodiscard]] std::expected<void, WebError> send_expect_success(std::string_view path,
                                                                  const form::PatchJson& request) const;
  [[nodiscard]] std::expected<void, WebError> send_expect_success(std::string_view path,
                                                                  const form::Delete& request) const;

private:
  WebClientConfig config_;
  std::shared_ptr<TokenSource> tokens_;
  SteadyClock clock_;
};

template <class R> struct IsRecordList : std::false_type {};
template <class R> struct IsRecordList<std::vector<R>> : std::true_type {};

// A final reply decoded into R: a status outside 200..299 through error_from_status, a body
// that does not decode as "neplatná odpověď serveru: ·".
template <class R> [[nodiscard]] std::expected<R, WebError> decode_json_reply(const Reply& reply) {
  if (reply.status < 200 || reply.status > 299)
    return std::unexpected(error_from_status(reply.status, reply.body));
  if constexpr (IsRecordList<R>::value) {
    auto list = read_record_list<typename R::value_type>(reply.body);
    if (!list)
      return std::unexpected(invalid_reply(list.error()));
    return std::move(*list);
  } else {
    auto record = read_record<R>(reply.body);
    if (!record)
      return std::unexpected(invalid_reply(record.error()));
    return std::move(*record);
  }
}

// A reply whose content does not matter, only that it is JSON (signing out).
[[nodiscard]] std::expected<void, WebError> decode_any_json(const Reply& reply);

template <class R> std::expected<R, WebError> WebClient::authorized_get_json(std::string_view path) const {
  auto reply = authorized(path, form::GetJson{});
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  return decode_json_reply<R>(*reply);
}

} // namespace kovra::services
