#include "kovra-services/tests/fake/fake_cloud.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

#include "kovra-core/tests/timing.hpp"

namespace kovra::services::fake {

namespace {

using nlohmann::json;

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. A '%' without two hex
// digits after it is copied as it stands: "%zz" and a trailing "%2" come out unchanged.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The casts to unsigned char matter because std::isxdigit is undefined for negative values,
    // which a plain char may hold for bytes above 127.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on '&' and then on the first '=', before decoding, so an encoded "%26" or "%3D" inside a
// value cannot split it. "a=1&b" gives a -> "1" and b -> "". Also reads form bodies, where '+'
// means a space.
std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // emplace does not overwrite, so when a key is repeated the first value wins.
    out.emplace(percent_decode(pair.substr(0, eq), true),
                eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true));
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// Writes two lower-case digits per byte, high half first: 0xAB gives indexes 10 and 11, so "ab".
std::string hex(const unsigned char* data, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest, sizeof digest);
}

// The S256 challenge of a PKCE verifier: base64url of its SHA-256, without padding.
std::string s256(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // 32 digest bytes become 43 characters plus the terminating NUL, which fits in 64.
  char out[64];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

// Returns twice as many characters as bytes asked for, since each byte becomes two hex digits: 16
// gives 32 characters.
std::string random_text(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return hex(raw.data(), raw.size());
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view error, std::string_view message) {
  send_json(res, status, json{{"error", error}, {"message", message}});
}

std::optional<std::string> header_of(const httplib::Request& req, const char* name) {
  if (!req.has_header(name))
    return std::nullopt;
  return req.get_header_value(name);
}

// A JSON body as an object, or nothing.
std::optional<json> json_object(const std::string& body) {
  // With the third argument false, a syntax error yields a discarded value instead of an
  // exception, so the check below covers both bad JSON and JSON that is not an object.
  auto value = json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object())
    return std::nullopt;
  return value;
}

// Whether `value` holds a member `key` that is a string or null; `out` receives it.
bool string_or_null(const json& value, const char* key, std::optional<std::string>& out) {
  // A missing key and a null are different here: missing returns false, null returns true with
  // `out` emptied. Whenever the result is false, `out` keeps what it held.
  const auto it = value.find(key);
  if (it == value.end())
    return false;
  if (it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_string())
    return false;
  out = it->get<std::string>();
  return true;
}

} // namespace

FakeCloud::FakeCloud(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {
  // sodium_init returns 1 when the library is already initialised, so a second FakeCloud in the
  // same process passes; only a negative result is a failure.
  if (sodium_init() < 0)
    std::abort();
}

// The server's thread and handlers use `this`, so they have to end before the members are
// destroyed. Destroying a joinable std::thread would also terminate the process.
FakeCloud::~FakeCloud() {
  stop();
}

// Binds on the caller's thread before the serving thread exists, so a port already in use is
// reported as false and base() is valid as soon as start returns true.
bool FakeCloud::start(int port) {
  server_ = std::make_unique<httplib::Server>();
  // A request held at a gate or sleeping in a fault occupies one worker, so the pool has to be
  // larger than the number of requests held at once. The server takes ownership of the queue.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection: every request of the client is a fresh exchange here.
  server_->set_keep_alive_max_count(1);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Matches every path, line breaks included, which "." would not match. Paths are told apart in
  // route, so unknown ones are logged too.
  const char* any = R"([\s\S]*)";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Put(any, handler);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      return false;
  } else {
    if (!server_->bind_to_port("127.0.0.1", port))
      return false;
    port_ = port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be missed by the server, so start returns only once it runs.
  if (!kovra::test::wait_until([this] { return server_->is_running(); })) {
    // The port is already bound and the thread started, so both are released before failure is
    // reported.
    stop();
    return false;
  }
  return true;
}

// May be called repeatedly or before start: without a server there is nothing to stop, and after
// the join the thread is no longer joinable.
void FakeCloud::stop() {
  if (server_)
    server_->stop();
  if (thread_.joinable())
    thread_.join();
}

std::string FakeCloud::base() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void FakeCloud::add_user(FakeUser user) {
  std::lock_guard lock(mutex_);
  // The first user added becomes the one the browser signs in as, unless set_browser_user has
  // already named another.
  if (browser_user_.empty())
    browser_user_ = user.me.user_id;
  // std::move is only a cast here; the fields are moved inside the assignment, after the subscript
  // has read user_id for the key.
  users_[user.me.user_id] = std::move(user);
}

void FakeCloud::set_user(const std::string& user_id, bool blocked, bool email_confirmed) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an id that add_user has not stored, rather than creating an
  // empty user.
  auto& u = users_.at(user_id);
  u.blocked = blocked;
  u.email_confirmed = email_confirmed;
}

// Adds a fresh pair and leaves earlier tokens of the user valid. The user id is not checked here;
// authorize_request answers 401 for a token whose user is not in users_.
TokenResponse FakeCloud::issue_tokens(const std::string& user_id, std::uint64_t expires_in) {
  std::lock_guard lock(mutex_);
  TokenResponse t{"at-" + random_text(16), "rt-" + random_text(16), expires_in};
  // The expiry is taken from the shared manual clock, so a test can let a token run out by
  // advancing that clock instead of waiting.
  access_[t.access_token] = {user_id, clock_->system_now() + std::chrono::seconds(expires_in)};
  refresh_[t.refresh_token] = user_id;
  return t;
}

void FakeCloud::set_browser_user(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  browser_user_ = user_id;
}

// One counter serves all prefixes, so a project, a folder and a file made in turn get p1, d2 and
// f3. The caller must hold mutex_.
std::string FakeCloud::next_id(const char* prefix) {
  return fmt::format("{}{}", prefix, ++counter_);
}

// UTC text to the second, so two changes within one second carry the same time. gmtime_r fills the
// local tm, whereas gmtime would share one buffer between threads.
std::string FakeCloud::now_text() const {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock_->system_now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

std::string FakeCloud::add_project(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto id = next_id("p");
  projects_[id] = name;
  return id;
}

std::string FakeCloud::add_folder(const std::string& project, const std::string& name,
                                  const std::optional<std::string>& parent) {
  std::lock_guard lock(mutex_);
  const auto id = next_id("d");
  folders_[id] = {name, project, parent, false};
  return id;
}

std::string FakeCloud::add_file(const std::string& project, const std::string& name,
                                const std::optional<std::string>& folder) {
  std::lock_guard lock(mutex_);
  const auto id = next_id("f");
  files_[id] = {name, project, folder, {}, now_text(), false};
  return id;
}

std::uint64_t FakeCloud::add_version(const std::string& file, std::string bytes, std::string device,
                                     std::optional<std::string> preview) {
  std::lock_guard lock(mutex_);
  // An unknown file id throws std::out_of_range. Unlike an upload over HTTP, this path does not
  // consult the quota.
  auto& f = files_.at(file);
  // Versions are numbered from 1 without gaps and are never removed, so version n sits at
  // versions[n - 1]. The download, preview and conflict code rely on this.
  const std::uint64_t id = f.versions.size() + 1;
  // Has to be computed before `bytes` is moved into the new version on the next line.
  const auto sha = sha256_hex(bytes);
  f.versions.push_back({id, now_text(), std::move(device), std::move(bytes), sha, std::move(preview)});
  f.updated = f.versions.back().created;
  return id;
}

void FakeCloud::set_quota(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  quota_ = bytes;
}

void FakeCloud::set_update_feed(nlohmann::json feed) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(feed);
}

void FakeCloud::set_fault(const std::string& route, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[route] = std::move(fault);
}

void FakeCloud::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<Recorded> FakeCloud::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeCloud::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Adds up the contents of every version of every file, trashed files included; previews are not
// counted. The caller must hold mutex_.
std::uint64_t FakeCloud::used_bytes() const {
  std::uint64_t used = 0;
  for (const auto& [id, f] : files_)
    for (const auto& v : f.versions)
      used += v.bytes.size();
  return used;
}

json FakeCloud::version_json(const Version& v) {
  return json{{"id", v.id}, {"created", v.created}, {"device", v.device}, {"size", v.bytes.size()}};
}

// folder_id is always present, null for a file outside any folder. "latest" is left out while the
// file has no version, and "preview_url" appears only when the newest version has a preview.
json FakeCloud::file_json(const std::string& id, const FileEntry& f) const {
  json out{{"id", id},
           {"name", f.name},
           {"project_id", f.project},
           {"folder_id", nullptr},
           {"updated", f.updated}};
  if (f.folder)
    out["folder_id"] = *f.folder;
  if (!f.versions.empty()) {
    out["latest"] = f.versions.back().id;
    if (f.versions.back().preview)
      out["preview_url"] = fmt::format("/api/files/{}/versions/{}/preview", id, f.versions.back().id);
  }
  return out;
}

void FakeCloud::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string target = req.target;
  const auto qmark = target.find('?');
  const std::string raw_path = target.substr(0, qmark);
  const std::string query = qmark == std::string::npos ? std::string() : target.substr(qmark + 1);

  // Segments of the raw path, each decoded on its own, so an id holding "%2F" stays one segment.
  std::vector<std::string> segments;
  // "/api/me" gives "api" and "me". A trailing slash adds an empty segment, so "/api/me/" has
  // three and does not match the two-word route.
  for (std::size_t at = 1; at <= raw_path.size();) {
    const auto slash = raw_path.find('/', at);
    // When no further slash is found, `slash - at` is a huge count, which substr cuts at the end
    // of the string. '+' stays a plus here, as it stands for a space only in queries and forms.
    segments.push_back(percent_decode(raw_path.substr(at, slash - at), false));
    if (slash == std::string::npos)
      break;
    at = slash + 1;
  }

  Recorded record{req.method,
                  target,
                  header_of(req, "Authorization"),
                  header_of(req, "Accept"),
                  header_of(req, "Content-Type"),
                  req.body,
                  {}};
  for (const auto& [name, file] : req.files)
    record.parts.push_back({file.name, file.filename, file.content_type, file.content});

  // The route's name for faults: the fixed words of the path, "*" for the ids.
  static const std::vector<std::string> kWords{
      "oauth",  "token",    "authorize", "program", "prihlaseno", "zona",     "api",     "me",
      "logout", "projects", "folders",   "files",   "versions",   "download", "preview", "updates"};
  std::string route_name = req.method + " ";
  for (const auto& s : segments)
    route_name += "/" + (std::find(kWords.begin(), kWords.end(), s) != kWords.end() ? s : std::string("*"));

  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    // Logged before any fault acts, so requests that are held, dropped or refused show up in
    // requests() as well.
    log_.push_back(std::move(record));
    if (auto it = faults_.find(route_name); it != faults_.end() && it->second.times != 0) {
      // Works on a copy so that mutex_ is free during the waits below; the count is lowered on the
      // stored fault. With times = 2 the next two requests are hit and the third is answered
      // normally, while a negative count never runs down. The copy shares the same Gate through
      // its pointer.
      fault = it->second;
      if (it->second.times > 0)
        --it->second.times;
    }
  }
  // The steps run in a fixed order: gate, delay, clock advance, hold, then the first of drop,
  // stream_bytes, garbage and status that is set. With none of those four set, the request goes on
  // to route and gets its normal answer, just later.
  if (fault) {
    if (fault->gate) {
      // Counted before waiting, so a test can see that a request has arrived while the gate is
      // still closed. If the gate is already open, the wait returns at once.
      ++fault->gate->entered;
      fault->gate->open.wait(false);
    }
    std::this_thread::sleep_for(fault->delay);
    // Happens before the token check in route. A token issued for 60 seconds is therefore refused
    // with 401 when clock_advance is 61, although it was valid when the request arrived.
    clock_->advance(fault->clock_advance);
    std::this_thread::sleep_for(fault->hold);
    if (fault->drop) {
      // Promises a body and closes the connection before any of it.
      res.status = 200;
      res.set_content_provider(1024, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (fault->stream_bytes) {
      res.status = 200;
      for (const auto& [name, value] : fault->headers)
        res.set_header(name, value);
      const std::uint64_t total = *fault->stream_bytes;
      // The server calls this after handle has returned, so `total` is captured by value; a
      // reference to the local fault would dangle.
      const auto provide = [this, total](std::size_t offset, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'k');
        if (offset >= total) {
          sink.done();
          return true;
        }
        // The last piece is cut to what is left: a total of 100000 goes out as 65536 and then
        // 34464 bytes.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - offset));
        if (!sink.write(chunk.data(), n))
          return false;
        // Reached only after a successful write, so a piece refused by a closed connection is not
        // counted.
        streamed_ += n;
        return true;
      };
      if (fault->chunked)
        res.set_chunked_content_provider("application/octet-stream", provide);
      else
        res.set_content_provider(static_cast<std::size_t>(total), "application/octet-stream",
                                 [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return provide(offset, sink);
                                 });
      return;
    }
    if (fault->garbage) {
      res.status = 200;
      res.set_content("{\"id\": nic, ]", "application/json");
      return;
    }
    if (fault->status) {
      res.status = *fault->status;
      for (const auto& [name, value] : fault->headers)
        res.set_header(name, value);
      if (fault->body)
        res.set_content(*fault->body, "application/json");
      else
        send_error(res, *fault->status, "fault", "");
      return;
    }
  }
  // Called without mutex_, because the endpoints and authorize_request each lock it themselves.
  route(req.method, segments, query, req, res);
}

// Checks run in a fixed order: missing or malformed header, unknown or expired token (both 401),
// blocked user, then unconfirmed e-mail (both 403). A user who is blocked and also unconfirmed
// therefore gets "blocked". The lock ends with this call, so route takes it again afterwards.
std::optional<std::string> FakeCloud::authorize_request(const httplib::Request& req, httplib::Response& res) {
  const auto auth = header_of(req, "Authorization");
  std::lock_guard lock(mutex_);
  if (!auth || !auth->starts_with("Bearer ")) {
    send_error(res, 401, "unauthorized", "chybí přihlášení");
    return std::nullopt;
  }
  // 7 is the length of "Bearer ", which the check above has found at the start.
  const auto it = access_.find(auth->substr(7));
  // An unknown token is mapped to users_.end(), so the test below stops at its first half and does
  // not read `it`. A token is already refused at the exact moment of its expiry.
  const auto owner = it == access_.end() ? users_.end() : users_.find(it->second.user);
  if (owner == users_.end() || it->second.expires <= clock_->system_now()) {
    send_error(res, 401, "unauthorized", "přihlášení vypršelo");
    return std::nullopt;
  }
  const auto& user = owner->second;
  if (user.blocked) {
    send_error(res, 403, "blocked", "");
    return std::nullopt;
  }
  if (!user.email_confirmed) {
    send_error(res, 403, "email_unconfirmed", "");
    return std::nullopt;
  }
  return it->second.user;
}

// Exchanges a refresh token or an authorization code for a new pair of tokens. Blocked and
// unconfirmed users get tokens here too; their 403 comes from authorize_request on the next /api
// call.
void FakeCloud::token_endpoint(const httplib::Request& req, httplib::Response& res) {
  const auto form = parse_query(req.body);
  const auto field = [&](const char* k) {
    const auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  std::lock_guard lock(mutex_);
  std::string user;
  if (field("grant_type") == "refresh_token") {
    const auto it = refresh_.find(field("refresh_token"));
    // The scope field has to be present, but its value is not looked at.
    if (it == refresh_.end() || !form.contains("scope"))
      return send_error(res, 400, "invalid_grant", "");
    user = it->second;
    refresh_.erase(it); // the refresh token turns over with every use
  } else if (field("grant_type") == "authorization_code") {
    const auto it = codes_.find(field("code"));
    // The code is tied to the redirect address and the challenge stored by authorize_endpoint: the
    // same address must be sent again, and the hash of the verifier must equal the challenge.
    if (it == codes_.end() || it->second.redirect_uri != field("redirect_uri") ||
        it->second.challenge != s256(field("code_verifier")))
      return send_error(res, 400, "invalid_grant", "");
    user = it->second.user;
    // A code works once; a second exchange with it finds nothing and gets invalid_grant.
    codes_.erase(it);
  } else {
    return send_error(res, 400, "unsupported_grant_type", "");
  }
  const std::uint64_t expires_in = 3600;
  // issue_tokens cannot be called here, since it would lock mutex_ a second time on the same
  // thread.
  TokenResponse t{"at-" + random_text(16), "rt-" + random_text(16), expires_in};
  access_[t.access_token] = {user, clock_->system_now() + std::chrono::seconds(expires_in)};
  refresh_[t.refresh_token] = user;
  send_json(res, 200,
            json{{"access_token", t.access_token},
                 {"refresh_token", t.refresh_token},
                 {"expires_in", expires_in},
                 {"token_type", "Bearer"}});
}

// Signs in browser_user_ at once, with no page in between, and redirects with a one-time code.
// Each refused parameter gives a plain 400 rather than a redirect.
void FakeCloud::authorize_endpoint(const std::string& query, httplib::Response& res) {
  const auto q = parse_query(query);
  const auto get = [&](const char* k) {
    const auto it = q.find(k);
    return it == q.end() ? std::string() : it->second;
  };
  const auto redirect = get("redirect_uri");
  if (!redirect.starts_with("http://127.0.0.1:") || get("response_type") != "code" ||
      get("code_challenge_method") != "S256" || get("code_challenge").empty())
    return send_error(res, 400, "invalid_request", "");
  std::lock_guard lock(mutex_);
  const auto code = "c-" + random_text(12);
  codes_[code] = {browser_user_, redirect, get("code_challenge")};
  res.status = 302;
  res.set_header("Location", fmt::format("{}?code={}&state={}", redirect, code, get("state")));
}

// Tries the routes from top to bottom, and the order carries meaning: open pages, then the token
// check, then existence checks on which the later branches rely. A known path with an unsupported
// method falls through to the final 404.
void FakeCloud::route(const std::string& method, const std::vector<std::string>& s, const std::string& query,
                      const httplib::Request& req, httplib::Response& res) {
  const auto n = s.size();
  // Matches when the number of segments is equal and each word is the same; "*" accepts any
  // segment. {"api", "projects", "*"} matches /api/projects/p1 but not /api/projects/p1/files.
  const auto is = [&](std::initializer_list<const char*> words) {
    if (words.size() != n)
      return false;
    std::size_t i = 0;
    for (const char* w : words) {
      if (*w != '*' && s[i] != w)
        return false;
      ++i;
    }
    return true;
  };
  const auto page = [&](const char* title) {
    res.status = 200;
    res.set_content(fmt::format("<!doctype html><meta charset=utf-8><title>{}</title>", title), "text/html");
  };

  if (method == "POST" && is({"oauth", "token"}))
    return token_endpoint(req, res);
  if (method == "GET" && is({"oauth", "authorize"}))
    return authorize_endpoint(query, res);
  if (method == "GET" && is({"program", "prihlaseno"}))
    return page("Kovra: přihlášení");
  if (method == "GET" && is({"zona"}))
    return page("Kovra: zóna");
  if (method == "GET" && is({"updates"})) {
    std::lock_guard lock(mutex_);
    if (!feed_)
      return send_error(res, 404, "not_found", "");
    return send_json(res, 200, *feed_);
  }
  if (n == 0 || s[0] != "api")
    return send_error(res, 404, "not_found", "");

  const auto user = authorize_request(req, res);
  if (!user)
    return;
  // Taken only after authorize_request has returned, because that call locks the same mutex. From
  // here to the end the lock is held, so each request sees and changes the data as one step.
  std::lock_guard lock(mutex_);

  if (method == "GET" && is({"api", "me"})) {
    const auto& me = users_.at(*user).me;
    return send_json(res, 200,
                     json{{"user_id", me.user_id}, {"display_name", me.display_name}, {"email", me.email}});
  }
  if (method == "POST" && is({"api", "logout"})) {
    // authorize_request has already found "Bearer " at the start, so this cuts out the very token
    // it looked up. The refresh token is not touched.
    access_.erase(req.get_header_value("Authorization").substr(7));
    return send_json(res, 200, json::object());
  }
  if (is({"api", "projects"})) {
    if (method == "GET") {
      json list = json::array();
      for (const auto& [id, name] : projects_)
        list.push_back({{"id", id}, {"name", name}});
      return send_json(res, 200, list);
    }
    if (method == "POST") {
      const auto body = json_object(req.body);
      if (!body || !body->contains("name") || !(*body)["name"].is_string())
        return send_error(res, 400, "bad_request", "chybí název");
      const auto id = next_id("p");
      projects_[id] = (*body)["name"];
      return send_json(res, 201, json{{"id", id}, {"name", projects_[id]}});
    }
  }
  // Settles the project id for all branches below, so projects_[s[2]] there finds an existing
  // entry and does not create one.
  if (n >= 3 && s[1] == "projects" && !projects_.contains(s[2]))
    return send_error(res, 404, "not_found", "projekt neexistuje");
  if (method == "PATCH" && is({"api", "projects", "*"})) {
    const auto body = json_object(req.body);
    if (!body || !body->contains("name") || !(*body)["name"].is_string())
      return send_error(res, 400, "bad_request", "chybí název");
    projects_[s[2]] = (*body)["name"];
    return send_json(res, 200, json{{"id", s[2]}, {"name", projects_[s[2]]}});
  }
  if (is({"api", "projects", "*", "folders"})) {
    if (method == "GET") {
      json list = json::array();
      for (const auto& [id, f] : folders_)
        if (f.project == s[2] && !f.trashed)
          list.push_back({{"id", id},
                          {"name", f.name},
                          {"project_id", f.project},
                          {"parent_id", f.parent ? json(*f.parent) : json(nullptr)}});
      return send_json(res, 200, list);
    }
    if (method == "POST") {
      const auto body = json_object(req.body);
      std::optional<std::string> parent;
      // parent_id must be sent: null puts the folder at the top of the project, while leaving the
      // key out is a 400.
      if (!body || !body->contains("name") || !(*body)["name"].is_string() ||
          !string_or_null(*body, "parent_id", parent))
        return send_error(res, 400, "bad_request", "chybí název nebo nadřazená složka");
      // The parent has to belong to the project named in the path; a folder of another project is
      // answered as if it did not exist.
      if (parent && (!folders_.contains(*parent) || folders_[*parent].project != s[2]))
        return send_error(res, 404, "not_found", "složka neexistuje");
      const auto id = next_id("d");
      folders_[id] = {(*body)["name"], s[2], parent, false};
      return send_json(res, 201,
                       json{{"id", id},
                            {"name", folders_[id].name},
                            {"project_id", s[2]},
                            {"parent_id", parent ? json(*parent) : json(nullptr)}});
    }
  }
  if (is({"api", "projects", "*", "files"})) {
    if (method == "GET") {
      const auto q = parse_query(query);
      std::optional<std::string> folder;
      // Without folder_id the optional stays empty and equals only the empty folder of files at
      // the top of the project, so the list does not include files inside folders.
      if (const auto it = q.find("folder_id"); it != q.end())
        folder = it->second;
      json list = json::array();
      for (const auto& [id, f] : files_)
        if (f.project == s[2] && f.folder == folder && !f.trashed)
          list.push_back(file_json(id, f));
      return send_json(res, 200, list);
    }
    if (method == "POST") {
      const auto body = json_object(req.body);
      std::optional<std::string> folder;
      if (!body || !body->contains("name") || !(*body)["name"].is_string() ||
          !string_or_null(*body, "folder_id", folder))
        return send_error(res, 400, "bad_request", "chybí název nebo složka");
      const auto id = next_id("f");
      files_[id] = {(*body)["name"], s[2], folder, {}, now_text(), false};
      return send_json(res, 201, file_json(id, files_[id]));
    }
  }
  if (n >= 3 && s[1] == "folders") {
    const auto it = folders_.find(s[2]);
    if (it == folders_.end() || it->second.trashed)
      return send_error(res, 404, "not_found", "složka neexistuje");
    auto& f = it->second;
    if (n == 3 && method == "GET")
      return send_json(res, 200,
                       json{{"id", s[2]},
                            {"name", f.name},
                            {"project_id", f.project},
                            {"parent_id", f.parent ? json(*f.parent) : json(nullptr)}});
    if (n == 3 && method == "PATCH") {
      const auto body = json_object(req.body);
      if (!body)
        return send_error(res, 400, "bad_request", "");
      if (body->contains("name") && (*body)["name"].is_string())
        f.name = (*body)["name"];
      // An absent key leaves the folder where it is, while an explicit null moves it to the top.
      if (body->contains("parent_id")) {
        std::optional<std::string> parent;
        if (!string_or_null(*body, "parent_id", parent))
          return send_error(res, 400, "bad_request", "");
        f.parent = parent;
      }
      return send_json(res, 200, json::object());
    }
    if (n == 3 && method == "DELETE") {
      // Deleting sets a flag and keeps the entry in the map. Later requests for this id get 404
      // and listings leave it out.
      f.trashed = true;
      return send_json(res, 200, json::object());
    }
  }
  if (n >= 3 && s[1] == "files") {
    const auto it = files_.find(s[2]);
    if (it == files_.end() || it->second.trashed)
      return send_error(res, 404, "not_found", "soubor neexistuje");
    auto& f = it->second;
    if (n == 3 && method == "GET")
      return send_json(res, 200, file_json(s[2], f));
    if (n == 3 && method == "PATCH") {
      const auto body = json_object(req.body);
      if (!body)
        return send_error(res, 400, "bad_request", "");
      if (body->contains("name") && (*body)["name"].is_string())
        f.name = (*body)["name"];
      if (body->contains("project_id") && (*body)["project_id"].is_string())
        f.project = (*body)["project_id"];
      if (body->contains("folder_id")) {
        std::optional<std::string> folder;
        if (!string_or_null(*body, "folder_id", folder))
          return send_error(res, 400, "bad_request", "");
        f.folder = folder;
      }
      f.updated = now_text();
      return send_json(res, 200, json::object());
    }
    if (n == 3 && method == "DELETE") {
      // The file's versions stay stored, so they still count in used_bytes and deleting frees no
      // quota.
      f.trashed = true;
      return send_json(res, 200, json::object());
    }
    if (n == 4 && s[3] == "versions" && method == "GET") {
      json list = json::array();
      for (const auto& v : f.versions)
        list.push_back(version_json(v));
      return send_json(res, 200, list);
    }
    if (n == 4 && s[3] == "versions" && method == "POST") {
      if (!req.has_file("file") || !req.has_file("device"))
        return send_error(res, 400, "bad_request", "chybí soubor nebo zařízení");
      const auto design = req.get_file_value("file");
      // Filling the quota exactly is allowed: with 60 of 100 bytes used, an upload of 40 is stored
      // and one of 41 gets 413. This runs before anything is changed.
      if (used_bytes() + design.content.size() > quota_)
        return send_error(res, 413, "storage_limit", "");
      std::optional<std::uint64_t> base;
      if (req.has_file("base")) {
        try {
          // std::stoull throws for text that does not start with a number and for one too large;
          // both end as a 400.
          base = std::stoull(req.get_file_value("base").content);
        } catch (...) {
          return send_error(res, 400, "bad_request", "neplatná základní verze");
        }
      }
      // Read before push_back, so it is the newest version that existed before this upload.
      const std::uint64_t latest = f.versions.size(); // 0: no version yet
      std::optional<std::string> preview;
      if (req.has_file("preview"))
        preview = req.get_file_value("preview").content;
      const std::uint64_t id = f.versions.size() + 1;
      f.versions.push_back({id, now_text(), req.get_file_value("device").content, design.content,
                            sha256_hex(design.content), std::move(preview)});
      f.updated = f.versions.back().created;
      // The upload is stored even in a conflict. With three versions and base 2, it becomes
      // version 4 and the answer names 4 as "ours" and 3 as "theirs". An upload without base also
      // conflicts once the file has a version, as an empty optional equals no number; the first
      // version never does.
      if (latest > 0 && base != latest)
        return send_json(res, 200,
                         json{{"status", "conflict"},
                              {"ours", version_json(f.versions.back())},
                              {"theirs", version_json(f.versions[latest - 1])}});
      return send_json(res, 201, json{{"status", "created"}, {"version", version_json(f.versions.back())}});
    }
    if (n == 6 && s[3] == "versions" && method == "GET" && (s[5] == "download" || s[5] == "preview")) {
      std::uint64_t number = 0;
      try {
        number = std::stoull(s[4]);
      } catch (...) {
        return send_error(res, 404, "not_found", "verze neexistuje");
      }
      // Numbers start at 1, so 0 has no version. "-1" is wrapped by std::stoull to the largest
      // value and is refused here as well.
      if (number == 0 || number > f.versions.size())
        return send_error(res, 404, "not_found", "verze neexistuje");
      const auto& v = f.versions[number - 1];
      if (s[5] == "download") {
        res.status = 200;
        // The hash computed when the version was stored, so a client can compare it with the bytes
        // it received.
        res.set_header("X-Content-SHA256", v.sha256);
        res.set_content(v.bytes, "application/octet-stream");
        return;
      }
      if (!v.preview)
        return send_error(res, 404, "not_found", "náhled neexistuje");
      res.status = 200;
      res.set_content(*v.preview, "image/png");
      return;
    }
  }
  send_error(res, 404, "not_found", "");
}

namespace {

struct Address {
  std::string origin; // scheme, host and port
  std::string target; // path and query
};

std::optional<Address> split_address(const std::string& url) {
  if (!url.starts_with("http://"))
    return std::nullopt;
  const auto slash = url.find('/', 7);
  if (slash == std::string::npos)
    return Address{url, "/"};
  return Address{url.substr(0, slash), url.substr(slash)};
}

// Continues searching behind the inserted value, so a value that itself contains the key is not
// expanded again and the loop ends.
std::string fill(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

} // namespace

// Joins without taking mutex_, because a visit still running needs that lock to finish.
FakeBrowser::~FakeBrowser() {
  for (auto& t : threads_)
    if (t.joinable())
      t.join();
}

void FakeBrowser::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  // The address is copied into the thread, since the caller's string may be gone before the visit
  // reads it.
  threads_.emplace_back([this, url] { visit(url); });
}

std::optional<std::string> FakeBrowser::result_page() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out under the lock and joined after it is released; joining with
    // mutex_ held would deadlock with a visit that is recording an address. A later call finds no
    // threads and returns the stored result at once.
    running.swap(threads_);
  }
  for (auto& t : running)
    t.join();
  std::lock_guard lock(mutex_);
  return result_;
}

std::vector<std::string> FakeBrowser::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

// Makes two hops: the authorization address answers with the callback, and the callback answers
// with the result page. That last address is stored but not requested.
void FakeBrowser::visit(std::string url) {
  const auto get = [this](const std::string& address) -> std::optional<std::string> {
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(address);
    }
    const auto a = split_address(address);
    if (!a)
      return std::nullopt;
    httplib::Client client(a->origin);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // The client does not follow redirects by default, which is what lets each Location be read,
    // recorded and altered between the hops.
    auto res = client.Get(a->target);
    if (!res || !res->has_header("Location"))
      return std::nullopt;
    return res->get_header_value("Location");
  };
  auto callback = get(url);
  // With never_arrives the service has still been asked and has issued a code, but the program's
  // callback gets no request.
  if (!callback || script_.never_arrives)
    return;
  if (script_.favicon_first) {
    if (const auto a = split_address(*callback)) {
      httplib::Client client(a->origin);
      auto res = client.Get("/favicon.ico");
      std::lock_guard lock(mutex_);
      // Records the status along with the address, or "nic" when no answer came. The request is
      // made before the lock is taken, so urls() is not blocked meanwhile.
      urls_.push_back(a->origin + "/favicon.ico -> " + (res ? std::to_string(res->status) : "nic"));
    }
  }
  if (script_.callback_query) {
    // With no '?' in the callback, substr(0, q) below returns the whole address and both
    // placeholders are filled with empty text.
    const auto q = callback->find('?');
    const auto given = parse_query(q == std::string::npos ? "" : callback->substr(q + 1));
    const auto value = [&](const char* k) {
      const auto it = given.find(k);
      return it == given.end() ? std::string() : it->second;
    };
    *callback = callback->substr(0, q) + "?" +
                fill(fill(*script_.callback_query, "{code}", value("code")), "{state}", value("state"));
  }
  // Runs before the lock because `get` locks mutex_ itself to record the address.
  auto result = get(*callback);
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

} // namespace kovra::services::fake
