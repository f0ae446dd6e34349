#pragma once

// A stand-in for the maker's web service on 127.0.0.1, started by each test itself (and by
// kovra-fakecloud for running the program against it by hand). It keeps users, tokens with
// their expiry, projects, folders, files, versions with their SHA-256, the trash, a storage quota
// and the release feed, answers the endpoints the client uses and nothing else, records every
// request, and can be told to misbehave per route.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/records.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kovra::services::fake {

// Real time plus an offset that tests move forward; shared by the fake and the client under test.
class ManualClock {
public:
  void advance(std::chrono::seconds by) { offset_ += by.count(); }
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const {
    return std::chrono::steady_clock::now() + std::chrono::seconds(offset_.load());
  }
  [[nodiscard]] std::chrono::system_clock::time_point system_now() const {
    return std::chrono::system_clock::now() + std::chrono::seconds(offset_.load());
  }
  [[nodiscard]] SteadyClock steady() const {
    return [this] { return steady_now(); };
  }

private:
  std::atomic<std::int64_t> offset_{0};
};

// How one route misbehaves, for the next `times` requests (negative: for every request).
// A door that held answers wait behind until the test opens it: a service that is slow for as long
// as a test needs, with no wait on the clock.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> entered{0}; // requests that have reached the gate
  // Opens the gate and wakes the answers waiting behind it.
  void let_through() {
    open = true;
    open.notify_all();
  }
};

struct Fault {
  std::shared_ptr<Gate> gate{};          // waits until the gate is open first
  std::optional<int> status{};           // answer with this status ...
  std::optional<std::string> body{};     // ... and this body (JSON error body when absent)
  std::chrono::milliseconds delay{0};    // real wait first
  std::chrono::seconds clock_advance{0}; // then moves the shared clock forward ...
  std::chrono::milliseconds hold{0};     // ... and waits again before answering
  bool drop = false;                     // the head is sent, then the connection is cut
  bool garbage = false;                  // 200 with a body that is not JSON
  // Headers added to the answer ("X-Content-SHA256" of a download replaces the real one).
  std::vector<std::pair<std::string, std::string>> headers{};
  // 200 with this many bytes made as they are sent (never held), announced by Content-Length
  // unless `chunked`.
  std::optional<std::uint64_t> stream_bytes{};
  bool chunked = false;
  int times = -1;
};

struct Part {
  std::string name, filename, content_type, content;
  friend bool operator==(const Part&, const Part&) = default;
};

struct Recorded {
  std::string method;
  std::string target; // raw, as sent
  std::optional<std::string> authorization;
  std::optional<std::string> accept;
  std::optional<std::string> content_type;
  std::string body;
  std::vector<Part> parts; // multipart requests, ordered by part name
};

struct FakeUser {
  Me me;
  bool blocked = false;
  bool email_confirmed = true;
};

class FakeCloud {
public:
  explicit FakeCloud(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // Binds 127.0.0.1 (port 0: one the system picks) and serves on a thread of its own.
  [[nodiscard]] bool start(int port = 0);
  void stop();
  [[nodiscard]] int port() const noexcept { return port_; }
  [[nodiscard]] std::string base() const;
  [[nodiscard]] const std::shared_ptr<ManualClock>& clock() const noexcept { return clock_; }

  void add_user(FakeUser user);
  void set_user(const std::string& user_id, bool blocked, bool email_confirmed);
  // Tokens as a finished sign-in of that user would hold them.
  [[nodiscard]] TokenResponse issue_tokens(const std::string& user_id, std::uint64_t expires_in = 3600);
  // The user whom /oauth/authorize signs in (the browser's session).
  void set_browser_user(const std::string& user_id);

  std::string add_project(const std::string& name);
  std::string add_folder(const std::string& project, const std::string& name,
                         const std::optional<std::string>& parent = std::nullopt);
  std::string add_file(const std::string& project, const std::string& name,
                       const std::optional<std::string>& folder = std::nullopt);
  // Stores a version and returns its number.
  std::uint64_t add_version(const std::string& file, std::string bytes, std::string device,
                            std::optional<std::string> preview = std::nullopt);
  void set_quota(std::uint64_t bytes);
  void set_update_feed(nlohmann::json feed);

  // `route` is the method and the path with "*" for each id: "GET /api/files/*/versions".
  void set_fault(const std::string& route, Fault fault);
  void clear_faults();

  [[nodiscard]] std::vector<Recorded> requests() const;
  void clear_requests();
  // The bytes of `stream_bytes` answers handed to the connection so far (the kernel's buffers
  // take some that the client never reads).
  [[nodiscard]] std::uint64_t streamed_bytes() const noexcept { return streamed_.load(); }

private:
  struct Version {
    std::uint64_t id;
    std::string created, device, bytes, sha256;
    std::optional<std::string> preview;
  };
  struct FileEntry {
    std::string name, project;
    std::optional<std::string> folder;
    std::vector<Version> versions;
    std::string updated;
    bool trashed = false;
  };
  struct FolderEntry {
    std::string name, project;
    std::optional<std::string> parent;
    bool trashed = false;
  };
  struct AccessToken {
    std::string user;
    std::chrono::system_clock::time_point expires;
  };
  struct Grant {
    std::string user, redirect_uri, challenge;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  void route(const std::string& method, const std::vector<std::string>& segments, const std::string& query,
             const httplib::Request& req, httplib::Response& res);
  void token_endpoint(const httplib::Request& req, httplib::Response& res);
  void authorize_endpoint(const std::string& query, httplib::Response& res);
  // The user behind the request's bearer token, or the reply already written.
  std::optional<std::string> authorize_request(const httplib::Request& req, httplib::Response& res);
  std::string next_id(const char* prefix);
  std::string now_text() const;
  nlohmann::json file_json(const std::string& id, const FileEntry& f) const;
  static nlohmann::json version_json(const Version& v);
  std::uint64_t used_bytes() const;

  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, FakeUser> users_;
  std::map<std::string, AccessToken> access_;
  std::map<std::string, std::string> refresh_; // refresh token -> user
  std::map<std::string, Grant> codes_;
  std::string browser_user_;
  std::map<std::string, std::string> projects_; // id -> name
  std::map<std::string, FolderEntry> folders_;
  std::map<std::string, FileEntry> files_;
  std::uint64_t quota_ = UINT64_MAX;
  std::optional<nlohmann::json> feed_;
  std::map<std::string, Fault> faults_;
  std::vector<Recorded> log_;
  std::uint64_t counter_ = 0;
  std::atomic<std::uint64_t> streamed_{0};
};

// A scripted system browser for sign-in tests: given the authorization address, it asks the
// fake service, follows the redirect to the program's loopback callback (optionally asking for
// the site icon first, or changing the callback's query) and records where it was sent last.
struct BrowserScript {
  bool favicon_first = false;
  bool never_arrives = false; // the user closed the browser: nothing reaches the callback
  // Replaces the whole callback query the service gave; "{code}" and "{state}" are filled in.
  std::optional<std::string> callback_query{};
};

class FakeBrowser {
public:
  explicit FakeBrowser(BrowserScript script = {}) : script_(std::move(script)) {}
  ~FakeBrowser();
  // What the program is given as its opener: starts the visit on a thread and returns at once.
  void open(const std::string& url);
  // Waits for the visit to end; the result page address the callback redirected to, if any.
  std::optional<std::string> result_page();
  [[nodiscard]] std::vector<std::string> urls() const;

private:
  void visit(std::string url);
  BrowserScript script_;
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::optional<std::string> result_;
  std::vector<std::thread> threads_;
};

} // namespace kovra::services::fake
