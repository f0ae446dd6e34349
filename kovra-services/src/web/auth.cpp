/*
 * Signs the user in through the system browser with an OAuth code and PKCE, and looks after the
 * account record that goes with it. login_in_browser makes the random values, opens a loopback
 * listener, sends the browser to the server and blocks in wait_for_callback until the query comes
 * back. The code in it is exchanged through the token store, and fetch_me then loads the account.
 * verify_session and logout start from the stored refresh token. waiting_, guarded by its lock,
 * lets a newer sign-in stop an older one.
 */
#include "kovra-services/src/web/auth.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/account_folder.hpp"

extern char** environ;

namespace kovra::services {

namespace {

constexpr std::size_t kRequestHeadLimit = 8192;
// Bounds each recv, not the whole request: a browser that connects and sends nothing holds up the
// wait for about five seconds.
constexpr auto kReadLimit = std::chrono::seconds(5);
constexpr auto kPollPause = std::chrono::milliseconds(100);

WebError system_file_error(int code) {
  return {WebError::File{std::strerror(code)}};
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so query_param can both test and
// convert with it: 'f' gives 102 - 97 + 10 = 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string valid_utf8_or_replaced(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto ch = core::utf8_decode(bytes, pos)) {
      out.append(bytes.substr(pos, ch->length));
      pos += ch->length;
    } else {
      // The bad byte is replaced and skipped alone, so decoding resumes at the very next one: 'a',
      // 0xFF, 'b' becomes 'a', U+FFFD, 'b'.
      core::utf8_append(out, U'\uFFFD');
      ++pos;
    }
  }
  return out;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return; the SIGPIPE would otherwise end the program by default.
    const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0)
      return; // the browser's problem: the answer is best effort
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The request line, read through at most 8 KiB of head; nothing when the connection fails,
// times out or closes before a whole line, or the line is not UTF-8.
std::optional<std::string> read_request_line(int fd) {
  std::string head;
  std::array<char, 2048> buffer{};
  // Reads on to the blank line although only the first line is used: on Linux, closing a socket
  // with unread input resets the connection, which can cost the browser its answer.
  while (head.size() < kRequestHeadLimit && head.find("\r\n\r\n") == std::string::npos) {
    // Shrinks the last read so that head stays within the limit: with 7000 bytes held, room is
    // min(2048, 1192) = 1192.
    const auto room = std::min(buffer.size(), kRequestHeadLimit - head.size());
    const auto n = ::recv(fd, buffer.data(), room, 0);
    if (n <= 0)
      break;
    head.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Looked for whatever ended the loop, so a timeout after the first newline still gives a usable
  // line.
  const auto end = head.find('\n');
  if (end == std::string::npos)
    return std::nullopt;
  head.resize(end + 1);
  if (!core::utf8_valid(head))
    return std::nullopt;
  return head;
}

// Finds the target in a line such as "GET /callback?code=a HTTP/1.1". The result is a view into
// `line`, which must outlive it, and is empty when there is no second word.
std::string_view second_word(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i]))
    ++i;
  while (i < line.size() && !blank(line[i]))
    ++i;
  while (i < line.size() && blank(line[i]))
    ++i;
  const auto start = i;
  while (i < line.size() && !blank(line[i]))
    ++i;
  return line.substr(start, i - start);
}

std::string not_found_page() {
  const std::string body = "<!doctype html><meta charset=utf-8><title>Kovra</title>"
                           "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\">"
                           "<h2>Nenalezeno</h2></body>";
  return fmt::format("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                     "{}\r\nConnection: close\r\n\r\n{}",
                     body.size(), body);
}

} // namespace

std::string base64url(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length without padding: 32 bytes give 130 / 3 = 43, 16 bytes give 66 / 3 = 22.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over needs two characters and two bytes need three, the unused low bits being
  // zero. A lone 0xFF gives the indexes 63 and 48, so "_w".
  const auto rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string random_token(std::size_t n) {
  // Repeated calls are fine: sodium_init gives 1 when the library is already set up, and only a
  // negative value is a failure.
  if (sodium_init() < 0)
    std::abort(); // no random source: nothing of the sign-in could be trusted
  std::vector<unsigned char> bytes(n);
  randombytes_buf(bytes.data(), bytes.size());
  auto text = base64url(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url(digest);
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // char may be signed; without the cast a byte above 0x7F could be formatted as a negative
    // number instead of two hex digits.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += c;
    else
      out += fmt::format("%{:02X}", u);
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (true) {
    const auto amp = query.find('&');
    // On the last pair `amp` is npos, and substr then takes all that is left.
    const auto pair = query.substr(0, amp);
    if (const auto eq = pair.find('='); eq != std::string_view::npos && pair.substr(0, eq) == key) {
      const auto raw = pair.substr(eq + 1);
      std::string bytes;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
          bytes += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
                   hex_value(raw[i + 2]) >= 0) {
          // The decoded byte is not looked at again, so "%2B" gives a plus sign and not a blank.
          // The bound in the test keeps both digits inside the value: "a%2" keeps its percent
          // sign.
          bytes += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
          i += 2;
        } else {
          bytes += raw[i];
        }
      }
      return valid_utf8_or_replaced(bytes);
    }
    if (amp == std::string_view::npos)
      return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string_view callback_result_word(std::string_view query) {
  if (query_param(query, "code"))
    return "ok";
  // An absent parameter compares unequal to the word, so a query with neither code nor error ends
  // as "chyba".
  if (query_param(query, "error") == "access_denied")
    return "zamitnuto";
  return "chyba";
}

std::expected<LoopbackListener, WebError> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::unexpected(system_file_error(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // getsockname must follow bind, as it writes the port the system picked back into `address`. The
  // listener is made non-blocking so that wait_for_callback can keep looking at its stop token and
  // deadline.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(system_file_error(code));
  }
  return LoopbackListener(fd, ntohs(address.sin_port));
}

// The descriptor has one owner: the source is left with -1, which its close() ignores.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close();
}

void LoopbackListener::close() noexcept {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
}

std::expected<std::string, WebError>
LoopbackListener::wait_for_callback(std::string_view result_page,
                                    std::chrono::steady_clock::time_point deadline, const SteadyClock& clock,
                                    std::stop_token stop) {
  while (true) {
    if (fd_ < 0 || stop.stop_requested())
      return std::unexpected(WebError{WebError::Cancelled{}});
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // Nobody there yet, a signal, or a client that left before being accepted: none of these
      // ends the wait. The pause keeps the loop from spinning, and a stop request is noticed after
      // about 100 ms.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        if (clock() >= deadline)
          return std::unexpected(WebError{WebError::Cancelled{}});
        std::this_thread::sleep_for(kPollPause);
        continue;
      }
      return std::unexpected(system_file_error(errno));
    }
    timeval limit{};
    limit.tv_sec = kReadLimit.count();
    const int flags = ::fcntl(conn, F_GETFL);
    // The connection itself must block, because the receive timeout has no effect on a
    // non-blocking socket.
    if (flags < 0 || ::fcntl(conn, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
      const int code = errno;
      ::close(conn);
      return std::unexpected(system_file_error(code));
    }
    const auto line = read_request_line(conn);
    if (!line) {
      ::close(conn);
      continue;
    }
    const auto target = second_word(*line);
    // The ten characters include the question mark, so "/callback" alone or "/favicon.ico" gets
    // the 404 page and the wait goes on. The query is copied out because `target` points into
    // `line`.
    if (target.size() >= 10 && target.starts_with("/callback?")) {
      std::string query(target.substr(10));
      write_all(conn, fmt::format("HTTP/1.1 302 Found\r\nLocation: {}?vysledek={}\r\nContent-Length: "
                                  "0\r\nConnection: close\r\n\r\n",
                                  result_page, callback_result_word(query)));
      ::close(conn);
      return query;
    }
    write_all(conn, not_found_page());
    ::close(conn);
  }
}

std::expected<void, std::string> open_in_system_browser(const std::string& url) {
  // argv needs writable characters, hence the local copies.
  std::string program = "xdg-open";
  std::string address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns its error code instead of setting errno. Success means
  // only that the opener was started; its exit status is not examined.
  if (const int code = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); code != 0)
    return std::unexpected(fmt::format("xdg-open: {}", std::strerror(code)));
  // The opener may stay until the browser ends: it is reaped on a thread of its own.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

std::string session_json(const Me& me) {
  // ordered_json keeps the order of insertion, where the plain json type would sort the keys.
  nlohmann::ordered_json object;
  object["user_id"] = me.user_id;
  object["display_name"] = me.display_name;
  object["email"] = me.email;
  return object.dump();
}

AccountService::AccountService(std::shared_ptr<const WebClient> client, std::shared_ptr<TokenStore> tokens,
                               BrowserOpener browser)
    : client_(std::move(client)), tokens_(std::move(tokens)), browser_(std::move(browser)) {}

std::expected<Me, WebError> AccountService::fetch_me() {
  // Read before the request, so that the record is written under the sign-in the request started
  // with and not under one begun meanwhile.
  const auto generation = tokens_->generation();
  auto me = client_->authorized_get_json<Me>("/api/me");
  if (me)
    (void)tokens_->write_session(generation, session_json(*me)); // a failure only loses the cache
  return me;
}

std::expected<Me, WebError> AccountService::login_in_browser() {
  const auto verifier = random_token(32);
  const auto state = random_token(16);
  auto listener = LoopbackListener::open();
  if (!listener)
    return std::unexpected(std::move(listener.error()));
  const auto& config = tokens_->config();
  // The listener has to be open by now, since its port is part of the address. The same string
  // goes into the token request below, as OAuth expects both to match.
  const auto redirect = fmt::format("http://127.0.0.1:{}/callback", listener->port());
  const auto url =
      fmt::format("{}/oauth/authorize?client_id={}&redirect_uri={}&response_type=code&scope=&state={}"
                  "&code_challenge={}&code_challenge_method=S256",
                  config.server, config.client_id, percent_encode(redirect), state, code_challenge(verifier));

  std::stop_source stop;
  {
    std::lock_guard lock(waiting_lock_);
    if (waiting_)
      waiting_->request_stop(); // the earlier attempt gives up its listener
    waiting_ = stop;
  }
  // Removes only this attempt's own entry. When a newer sign-in has replaced waiting_, the tokens
  // differ and its entry stays, so that a third attempt can still stop the second.
  const auto finish_waiting = [&] {
    std::lock_guard lock(waiting_lock_);
    if (waiting_ && waiting_->get_token() == stop.get_token())
      waiting_.reset();
  };

  if (std::getenv("KOVRA_LOGIN_PRINT")) {
    std::fputs(fmt::format("LOGIN_URL {}\n", url).c_str(), stdout);
    std::fflush(stdout);
  } else if (auto opened = browser_(url); !opened) {
    finish_waiting();
    return std::unexpected(
        WebError{WebError::Other{fmt::format("nelze otevřít prohlížeč: {}", opened.error())}});
  }
  const auto& clock = tokens_->steady_clock();
  auto query = listener->wait_for_callback(config.server + "/program/prihlaseno", clock() + kSignInWait,
                                           clock, stop.get_token());
  listener->close();
  finish_waiting();
  if (!query)
    return std::unexpected(std::move(query.error()));

  // Checked before code or error is looked at, so an answer that does not carry this attempt's
  // value starts no token request.
  if (query_param(*query, "state") != state)
    return std::unexpected(WebError{WebError::Other{"neplatná odpověď prohlížeče (state)"}});
  if (auto code = query_param(*query, "code")) {
    const auto generation = tokens_->begin_sign_in();
    // The verifier leaves the program only here; the server hashes it and compares the result with
    // the challenge from the authorization address.
    auto stored = tokens_->request_tokens({{"grant_type", "authorization_code"},
                                           {"client_id", config.client_id},
                                           {"redirect_uri", redirect},
                                           {"code_verifier", verifier},
                                           {"code", *code}},
                                          generation);
    if (!stored)
      return std::unexpected(std::move(stored.error()));
    return fetch_me();
  }
  // A refusal, or an answer with neither code nor error, counts as cancelled; any other error word
  // goes into the message.
  const auto error = query_param(*query, "error");
  if (!error || *error == "access_denied")
    return std::unexpected(WebError{WebError::Cancelled{}});
  return std::unexpected(WebError{WebError::Other{fmt::format("přihlášení: {}", *error)}});
}

std::expected<std::optional<Me>, WebError> AccountService::verify_session() {
  if (!tokens_->refresh_token_stored())
    return std::optional<Me>{};
  auto me = fetch_me();
  if (me)
    return std::optional<Me>(std::move(*me));
  const auto& error = me.error();
  // Being signed out is a normal result at start-up, so it is neither logged nor answered from the
  // cached account.
  if (std::holds_alternative<WebError::NotSignedIn>(error.kind))
    return std::optional<Me>{};
  tokens_->account_log(fmt::format("overeni uctu: {}", web_error_display(error)));
  bool unreachable = std::holds_alternative<WebError::Offline>(error.kind);
  // 429 and 500 to 599 are treated like being offline; a 404, for instance, is returned as an
  // error without trying the cache.
  if (const auto* server = std::get_if<WebError::Server>(&error.kind))
    unreachable = server->status == 429 || (server->status >= 500 && server->status <= 599);
  // When the cached record is missing or cannot be parsed, the first error is returned after all.
  if (unreachable)
    if (const auto text = read_whole_file(tokens_->session_file()))
      if (auto cached = read_record<Me>(*text))
        return std::optional<Me>(std::move(*cached));
  return std::unexpected(error);
}

std::expected<void, WebError> AccountService::logout() {
  // The server is told first, while the stored sign-in is still there for the request;
  // clear_session runs in either case and alone decides the result.
  if (tokens_->refresh_token_stored()) {
    if (auto reply = client_->authorized("/api/logout", form::PostEmpty{}))
      (void)decode_any_json(*reply); // the server's answer changes nothing here
  }
  return tokens_->clear_session();
}

} // namespace kovra::services
