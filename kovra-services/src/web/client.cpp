/*
 * Sends HTTP requests over libcurl and turns each outcome into a Reply or a WebError. Both the
 * authorized path and the two token-free functions end in send_once, which builds headers and
 * body, runs one blocking transfer and lets three callbacks fill or stop a Transfer on its stack.
 * WebClient::authorized adds the token and the single retry around it. A refused status stays an
 * ordinary Reply until a decoder or succeeded() makes an error of it. libcurl's global set-up must
 * come before the first handle, so the constructor, post_form and get_public each ask for it.
 */
#include "kovra-services/src/web/client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/auth.hpp"

namespace kovra::services {

namespace {

constexpr std::string_view kLog = "kovra_services::web";
constexpr auto kConnectLimit = std::chrono::seconds(10);
// Compared in on_progress with the injected clock rather than given to libcurl, whose overall time
// limit would also cut off a long body.
constexpr auto kHeadLimit = std::chrono::seconds(60);

// Compares byte by byte; the casts keep bytes above 127 from reaching std::tolower as negative
// values, which would be undefined.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// The host of an http:// address is this machine's loopback, with an optional port after it.
bool loopback_authority(std::string_view rest) {
  // The authority ends at the first path, query or fragment mark; with none, find_first_of gives
  // npos and substr takes the whole rest.
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host holds colons itself, so the port is looked for after the bracket: "[::1]:80"
  // splits into "[::1]" and ":80". The first-colon rule of the other branch would cut it inside
  // the brackets.
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (!port.empty()) {
    // The port still carries its colon, so a size of 2 to 6 means one to five digits. A lone ":"
    // is refused, and so is any text between "]" and the port.
    if (port.size() < 2 || port.size() > 6 || port[0] != ':' ||
        !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  // The whole host must match, so a longer name that merely begins with "localhost" does not pass.
  return host == "127.0.0.1" || host == "[::1]" || iequals(host, "localhost");
}

// Decides whether an override may become the base address. Blanks, "@" and "\" are refused
// anywhere in it: an "@" would put user data before the host, and the text taken here for the host
// would then not be the one connected to.
bool usable_override(std::string_view value) {
  if (value.find_first_of(" \t\r\n@\\") != std::string_view::npos)
    return false;
  if (istarts_with(value, "https://"))
    return value.size() > 8 && value[8] != '/';
  if (istarts_with(value, "http://"))
    return loopback_authority(value.substr(7));
  return false;
}

// Request paths begin with "/", so a base address that kept its own would give "//" where the two
// are joined. Text made of slashes alone becomes empty.
std::string trim_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return std::string(text);
}

std::string_view trim_ows(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
    v.remove_suffix(1);
  return v;
}

std::string json_body(const nlohmann::json& value) {
  std::string out;
  core::JsonTextWriter writer(out, core::JsonLayout::indented);
  writer.value(value);
  return out;
}

std::string_view method_of(const RequestForm& request) {
  // The numbers are positions in the RequestForm variant: 0 GetJson, 1 GetRaw, 3 PatchJson, 4
  // Delete, and the four POST forms through the default. Reordering the variant or inserting a
  // form changes the methods without a compile error, so this switch must be changed along with
  // it.
  switch (request.index()) {
  case 0:
  case 1:
    return "GET";
  case 3:
    return "PATCH";
  case 4:
    return "DELETE";
  default:
    return "POST";
  }
}

// The one place where an access token goes into a request.
std::string authorization_header(const std::string& token) {
  return "Authorization: Bearer " + token;
}

// The state of one transfer, shared by send_once and its callbacks through the user pointer. The
// callbacks can only tell libcurl to stop, so too_large and head_late keep the reason for
// error_from_transport. The clock and the handle are borrowed and must outlive the transfer.
struct Transfer {
  std::size_t limit = 0;
  std::string body;
  bool too_large = false;
  std::vector<std::pair<std::string, std::string>> headers;
  bool head_done = false;
  const SteadyClock* clock = nullptr;
  CURL* handle = nullptr;
  std::optional<std::chrono::steady_clock::time_point> sent_at;
  bool head_late = false;
};

// Called by libcurl once per header line, with data that is not zero-terminated. Returning
// anything but the full byte count makes the transfer fail.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  // One transfer can deliver several heads, such as an interim 100 before the final 200. Each
  // status line starts afresh, so the Reply holds the headers of the last head only, and the wait
  // for a head is on again.
  if (line.starts_with("HTTP/")) {
    t.headers.clear();
    t.head_done = false;
  } else if (line.empty()) {
    t.head_done = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    const auto name = trim_ows(line.substr(0, colon));
    const auto value = trim_ows(line.substr(colon + 1));
    // A body announced above the limit is refused before any of it is received.
    std::uint64_t announced = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), announced);
    // The whole value must be a number that fits 64 bits. A length that does not parse is not
    // refused here, but on_body still counts the bytes that really arrive. An announced length
    // equal to the limit passes.
    if (iequals(name, "Content-Length") && ec == std::errc() && end == value.data() + value.size() &&
        announced > t.limit) {
      t.too_large = true;
      return 0; // stops the transfer
    }
    t.headers.emplace_back(std::string(name), std::string(value));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Tested before the append, so the body never exceeds the limit: with a limit of 100 and 90
  // bytes held, a piece of 10 is taken and one of 11 stops the transfer.
  if (t.body.size() + n > t.limit) {
    t.too_large = true;
    return 0; // stops the transfer
  }
  // Grown by doubling but never past the limit, so a body near it holds no more than the limit.
  if (t.body.size() + n > t.body.capacity())
    t.body.reserve(std::min(t.limit, std::max(2 * t.body.capacity(), t.body.size() + n)));
  t.body.append(data, n);
  return n;
}

// Watches the wait for the reply's head: it begins once the request has gone out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
  auto& t = *static_cast<Transfer*>(user);
  // Once the head is complete the limit no longer applies, so a large body may take as long as it
  // needs.
  if (t.head_done)
    return 0;
  const auto now = (*t.clock)();
  if (!t.sent_at) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // A pretransfer time above zero means that the connection is ready for the request, and the
    // second test that the body has been sent in full. A slow upload therefore does not use up the
    // 60 s. Without a body both counters are 0 and the test holds.
    if (pretransfer > 0 && upload_now >= upload_total)
      t.sent_at = now;
    return 0;
  }
  if (now - *t.sent_at > kHeadLimit) {
    t.head_late = true;
    return 1; // aborts the transfer
  }
  return 0;
}

WebError error_from_transport(CURLcode code, const Transfer& t, const char* detail) {
  // The two flags come before the code, because a stop by a callback reaches here only as a
  // general write or abort error and would end in the "chyba spojení" text.
  if (t.too_large)
    return invalid_reply("odpověď je příliš velká");
  if (t.head_late)
    return {WebError::Offline{}};
  switch (code) {
  // Failures to reach the server, or to keep the connection until the reply is whole, count as
  // being offline; other codes, such as a certificate error, keep their text.
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_CONNECT:
  case CURLE_OPERATION_TIMEDOUT:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
    return {WebError::Offline{}};
  default:
    break;
  }
  const std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  return {WebError::Other{fmt::format("chyba spojení: {}", text)}};
}

// Owns the easy handle and its header list, so that every return from send_once frees both. The
// list must live through the transfer, since libcurl keeps only the pointer it is given. The
// handle may be null, which send_once checks first.
struct CurlHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (h)
      curl_easy_cleanup(h);
  }
  void add(const std::string& line) {
    // curl_slist_append copies the line and returns the list's head, or null on failure; keeping
    // the old pointer then leaves the earlier lines owned and freed.
    if (auto* grown = curl_slist_append(headers, line.c_str()))
      headers = grown;
  }
};

} // namespace

std::string choose_server(const char* override_value) {
  if (override_value && *override_value) {
    if (usable_override(override_value))
      return trim_slashes(override_value);
    // The value itself stays out of the log: an address may carry a user's credentials.
    core::log_warn(kLog,
                   "KOVRA_SERVER se nepouzije: jen https:// nebo http:// na 127.0.0.1, [::1] nebo "
                   "localhost; plati {}",
                   kDefaultServer);
  }
  return trim_slashes(kDefaultServer);
}

std::string choose_device(const char* computer_name) {
  if (!computer_name || !core::utf8_valid(computer_name))
    return "počítač";
  return computer_name;
}

WebClientConfig web_client_config(std::filesystem::path account_dir) {
  // getenv gives null for a variable that is not set, which both choosers accept.
  return WebClientConfig{choose_server(std::getenv("KOVRA_SERVER")), std::move(account_dir),
                         choose_device(std::getenv("COMPUTERNAME"))};
}

void init_web_transport() {
  static std::once_flag once;
  // A first curl_easy_init without this would do the global set-up itself, which is not safe in
  // every libcurl build when several threads start at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string_view> Reply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name))
      return value;
  return std::nullopt;
}

std::string redact(std::string_view text, const std::vector<std::string_view>& secrets) {
  std::string out(text);
  for (const auto secret : secrets) {
    // An empty secret would be found at every position, and the loop would insert stars without
    // end.
    if (secret.empty())
      continue;
    // The search goes on after the three stars just written, so a secret that itself occurs in
    // "***" cannot match its own replacement again.
    for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
      out.replace(at, secret.size(), "***");
  }
  return out;
}

std::expected<void, WebError> decode_any_json(const Reply& reply) {
  if (reply.status < 200 || reply.status > 299)
    return std::unexpected(error_from_status(reply.status, reply.body));
  // accept() checks the syntax without building a value. An empty body is not JSON, so even a 204
  // reply without content is an error here.
  if (!nlohmann::json::accept(reply.body))
    return std::unexpected(invalid_reply("odpověď není JSON"));
  return {};
}

WebClient::WebClient(WebClientConfig config, std::shared_ptr<TokenSource> tokens, SteadyClock clock)
    : config_(std::move(config)), tokens_(std::move(tokens)), clock_(std::move(clock)) {
  if (!clock_)
    clock_ = [] { return std::chrono::steady_clock::now(); };
  init_web_transport();
}

// One attempt; `token` absent for the token endpoint (whose form body is never logged) and the
// release feed.
static std::expected<Reply, WebError> send_once(const std::string& url, const RequestForm& request,
                                                const std::string* token, std::size_t body_limit,
                                                const SteadyClock& clock) {
  CurlHandle curl;
  if (!curl.h)
    return std::unexpected(WebError{WebError::Other{"chyba spojení: nelze vytvořit požadavek"}});
  CURL* h = curl.h;
  // The callbacks and libcurl hold plain pointers to t, detail and body, so these locals must stay
  // in place until curl_easy_perform returns.
  Transfer t;
  t.limit = body_limit;
  t.clock = &clock;
  t.handle = h;
  char detail[CURL_ERROR_SIZE] = {};

  std::vector<std::string_view> secrets;
  if (token) {
    curl.add(authorization_header(*token));
    // A view into the caller's token, used for both log lines below; authorized keeps the string
    // alive across the call.
    secrets.push_back(*token);
  }
  // A download names no accepted type at all, so the library's own "Accept: */*" is removed too.
  curl.add(std::holds_alternative<form::GetRaw>(request) ? "Accept:" : "Accept: application/json");
  // A header name with nothing after the colon removes libcurl's own header. Without this, a
  // larger body could first wait for a "100 Continue" from the server.
  curl.add("Expect:");
  std::string body;
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, form::PostJson> || std::is_same_v<T, form::PatchJson>) {
          body = json_body(r.body);
          curl.add("Content-Type: application/json; charset=utf-8");
        } else if constexpr (std::is_same_v<T, form::PostVersion>) {
          // Built anew for every attempt, with a boundary of its own.
          auto multipart = build_version_form(r.form, random_boundary(r.form));
          body = std::move(multipart.body);
          curl.add("Content-Type: " + multipart.content_type);
        } else if constexpr (std::is_same_v<T, form::PostEmpty>) {
          // With no body libcurl would still announce a POST as form data, so that default header
          // is removed.
          curl.add("Content-Type:");
        } else if constexpr (std::is_same_v<T, form::PostForm>) {
          body = form_urlencoded(r.fields);
          curl.add("Content-Type: application/x-www-form-urlencoded");
        }
      },
      request);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time limits, which would not suit a process with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimit.count() * 1000));
  // A 3xx status thus comes back as a reply, and the decoders make an error of it; the bearer
  // token goes to no second address.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  const auto method = method_of(request);
  if (method == "POST" || method == "PATCH") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes, as an uploaded file may. POSTFIELDS is
    // not copied by libcurl; an empty body still gives a non-null pointer with size 0, so nothing
    // is read from a callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  }
  // PATCH is a POST transfer under another method name, which is how it carries its body; DELETE
  // only renames the plain GET and sends none.
  if (method == "PATCH" || method == "DELETE")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "PATCH" ? "PATCH" : "DELETE");

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    auto error = error_from_transport(code, t, detail);
    core::log_warn(kLog, "{}",
                   redact(fmt::format("{} {}: {}", method, url, web_error_display(error)), secrets));
    return std::unexpected(std::move(error));
  }
  Reply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.headers = std::move(t.headers);
  reply.body = std::move(t.body);
  core::log_debug(kLog, "{}", redact(fmt::format("{} {} -> {}", method, url, reply.status), secrets));
  return reply;
}

std::expected<Reply, WebError> WebClient::authorized(std::string_view path, const RequestForm& request,
                                                     std::size_t body_limit) const {
  const std::string url = config_.server + std::string(path);
  auto token = tokens_->access_token(std::nullopt);
  if (!token)
    return std::unexpected(std::move(token.error()));
  auto reply = send_once(url, request, &*token, body_limit, clock_);
  // Only a 401 leads to the retry. A transport failure is returned at once, since the server may
  // already have carried out the request.
  if (!reply || reply->status != 401)
    return reply;
  // The one retry: a new token (never the refused one) and the whole request built again.
  auto fresh = tokens_->access_token(*token);
  if (!fresh)
    return std::unexpected(std::move(fresh.error()));
  // A second 401 is returned as an ordinary reply, so a server that refuses every token costs two
  // requests and no loop.
  return send_once(url, request, &*fresh, body_limit, clock_);
}

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty())
      out += '&';
    out += percent_encode(name);
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

std::expected<Reply, WebError> post_form(const std::string& server, std::string_view path,
                                         const form::PostForm& request, const SteadyClock& clock,
                                         std::size_t body_limit) {
  init_web_transport();
  // send_once keeps a pointer to the clock, so the chosen one is held in a local that outlives the
  // call. An empty std::function would throw when called.
  const SteadyClock steady = clock ? clock : SteadyClock([] { return std::chrono::steady_clock::now(); });
  return send_once(server + std::string(path), request, nullptr, body_limit, steady);
}

std::expected<Reply, WebError> get_public(const std::string& url, const SteadyClock& clock,
                                          std::size_t body_limit) {
  init_web_transport();
  const SteadyClock steady = clock ? clock : SteadyClock([] { return std::chrono::steady_clock::now(); });
  // The null token means no Authorization header and nothing to redact; the address is logged as
  // given.
  return send_once(url, form::GetJson{}, nullptr, body_limit, steady);
}

namespace {

// Success is any 2xx status; the body is not read.
std::expected<void, WebError> succeeded(std::expected<Reply, WebError> reply) {
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  // A 204 passes like a 200. Only for a refused status does the body go on, to error_from_status.
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(error_from_status(reply->status, reply->body));
  return {};
}

} // namespace

std::expected<void, WebError> WebClient::send_expect_success(std::string_view path,
                                                             const form::PatchJson& request) const {
  return succeeded(authorized(path, request));
}

std::expected<void, WebError> WebClient::send_expect_success(std::string_view path,
                                                             const form::Delete& request) const {
  return succeeded(authorized(path, request));
}

} // namespace kovra::services
