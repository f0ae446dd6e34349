// Browser sign-in, the start-up check and sign-out against the stand-in service, a scripted
// browser and real account files.

#include "kovra-services/src/web/auth.hpp"

#include <future>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-core/src/log.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/src/web/account_folder.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fake::BrowserScript;
using fake::FakeBrowser;
using fake::FakeCloud;

// SetUp registers this same record with the service, so tests can compare a returned account as a
// whole.
const Me kJana{"u1", "Jana Nováková", "jana@example.cz"};

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kovra-account-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, which is why the pattern is a
    // writable string and not a literal.
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code keeps the destructor from throwing when the folder cannot be
    // removed.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The account a check gives; a failed check shows as an account named by the error's text.
std::optional<Me> verified(const std::expected<std::optional<Me>, WebError>& result) {
  // Turning the error into an account lets one comparison cover all outcomes, and a mismatch then
  // shows the error's text.
  if (!result)
    return Me{"chyba", web_error_display(result.error()), ""};
  return *result;
}

// A file that cannot be read shows as empty text, so a comparison with expected content fails in
// the test and not in this helper.
std::string slurp(const fs::path& p) {
  return read_whole_file(p).value_or("");
}

// Requests in the order the service received them, each as method and path. The query is cut off,
// so "/api/me?x=1" becomes "GET /api/me"; without a question mark the whole target stays.
std::vector<std::string> routes(const FakeCloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.requests())
    out.push_back(r.method + " " + r.target.substr(0, r.target.find('?')));
  return out;
}

// One run of the program: its token store, web client and account service.
struct Program {
  // The token store is shared: the web client and the account service both hold it, so a sign-in
  // made by one is seen by the other.
  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<WebClient> client;
  std::unique_ptr<AccountService> account;
};

// Each test gets its own service and its own temporary folder. Programs started within one test
// share both but nothing held in memory, which is how a restart is played.
class AccountTest : public ::testing::Test {
protected:
  // The variable is cleared first, because a value inherited from the environment would make
  // sign-in print its address instead of calling the opener.
  void SetUp() override {
    ::unsetenv("KOVRA_LOGIN_PRINT");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // service.
    ASSERT_TRUE(cloud.start());
    cloud.add_user({kJana, false, true});
    cloud.set_browser_user("u1");
  }
  Program start_program(FakeBrowser& browser) {
    // The opener keeps a reference, so the browser has to outlive the program; tests declare the
    // browser first.
    return start_program([&browser](const std::string& url) -> std::expected<void, std::string> {
      browser.open(url);
      return {};
    });
  }
  Program start_program(BrowserOpener opener) {
    auto clock = cloud.clock();
    Program p;
    // Wall time and steady time both come from the service's clock, so advancing that one clock
    // ages tokens and deadlines together, without real waiting.
    p.tokens = std::make_shared<TokenStore>(
        TokenStoreConfig{cloud.base(), account, std::string(kOAuthClientId), "0.1.0"},
        system_master_keys(dir.path / "config", false), std::nullopt, [clock] { return clock->system_now(); },
        clock->steady());
    p.client = std::make_shared<WebClient>(WebClientConfig{cloud.base(), account, "počítač"}, p.tokens,
                                           clock->steady());
    p.account = std::make_unique<AccountService>(p.client, p.tokens, std::move(opener));
    return p;
  }

  FakeCloud cloud;
  TempDir dir;
  // Initialised from `dir`, so it has to stay declared after it. This names the folder without
  // creating it.
  fs::path account = dir.path / "Kovra" / "account";
};

// Follows one sign-in from the browser's address through the code exchange to the files on disk,
// then starts a second program over the same folder to show that those files are enough.
TEST_F(AccountTest, SignInStoresASealedSessionAndARestartUsesIt) {
  FakeBrowser browser;
  auto program = start_program(browser);
  const auto me = program.account->login_in_browser();
  ASSERT_TRUE(me) << web_error_display(me.error());
  EXPECT_EQ(*me, kJana);
  EXPECT_EQ(browser.result_page(), cloud.base() + "/program/prihlaseno?vysledek=ok");

  const auto authorize = browser.urls().at(0);
  const auto query = authorize.substr(authorize.find('?') + 1);
  // The listener's port differs from run to run, so the check stops right after the escaped colon
  // and the next one resumes at the callback path.
  EXPECT_TRUE(authorize.starts_with(cloud.base() + "/oauth/authorize?client_id=" +
                                    std::string(kOAuthClientId) + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_NE(authorize.find("%2Fcallback&response_type=code&scope=&state="), std::string::npos);
  EXPECT_TRUE(authorize.ends_with("&code_challenge_method=S256"));
  // Base64url without padding carries 6 bits a character: 16 random bytes are 128 bits and take 22
  // characters, a 32-byte SHA-256 takes 43.
  EXPECT_EQ(query_param(query, "state")->size(), 22u);
  EXPECT_EQ(query_param(query, "code_challenge")->size(), 43u);

  const auto posts = cloud.requests();
  const auto exchange =
      std::find_if(posts.begin(), posts.end(), [](const auto& r) { return r.target == "/oauth/token"; });
  ASSERT_NE(exchange, posts.end());
  // The exchange names a redirect address of the same form as the authorize request did, and sends
  // the verifier whose challenge went through the browser.
  EXPECT_TRUE(
      exchange->body.starts_with("grant_type=authorization_code&client_id=" + std::string(kOAuthClientId) +
                                 "&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_NE(exchange->body.find("%2Fcallback&code_verifier="), std::string::npos);
  EXPECT_NE(exchange->body.find("&code=c-"), std::string::npos);

  // Compared as exact text, so the order of the fields, the missing spaces and the unescaped UTF-8
  // letters are all part of what is checked.
  EXPECT_EQ(slurp(account / "session.json"),
            R"({"user_id":"u1","display_name":"Jana Nováková","email":"jana@example.cz"})");
  const auto refresh = program.tokens->read_refresh_token();
  ASSERT_TRUE(refresh);
  // The store can read the token back, yet the file must not contain it in readable form.
  EXPECT_EQ(slurp(account / "refresh.bin").find(*refresh), std::string::npos);
  EXPECT_EQ(slurp(account / "refresh.bin").find("rt-"), std::string::npos);

  // A restart: nothing cached, so the first request refreshes.
  auto restarted = start_program(browser);
  // Drops the requests of the sign-in, so that the list below holds just what the restarted
  // program sent.
  cloud.clear_requests();
  const auto check = restarted.account->verify_session();
  EXPECT_EQ(verified(check), std::optional<Me>(kJana));
  EXPECT_EQ(routes(cloud), (std::vector<std::string>{"POST /oauth/token", "GET /api/me"}));
}

// The logout route is called straight through the web client. The account service's own logout
// would also delete the local sign-in, and then there would be no refresh token left to recover
// with.
TEST_F(AccountTest, A401RefreshesOnceAndRetries) {
  FakeBrowser browser;
  auto program = start_program(browser);
  ASSERT_TRUE(program.account->login_in_browser());
  // The server forgets the access token that the program still holds as valid.
  ASSERT_TRUE(program.client->authorized("/api/logout", form::PostEmpty{}));
  cloud.clear_requests();
  ASSERT_TRUE(program.account->fetch_me());
  const auto sent = cloud.requests();
  // Fatal on purpose: the lines after it index the three requests.
  ASSERT_EQ(routes(cloud), (std::vector<std::string>{"GET /api/me", "POST /oauth/token", "GET /api/me"}));
  // The retry must carry the new access token; repeating the refused one would only earn another
  // 401.
  EXPECT_NE(sent[0].authorization, sent[2].authorization);
  EXPECT_TRUE(sent[1].body.starts_with("grant_type=refresh_token&"));
}

// The page shown in the browser and the result of the sign-in are decided separately. The page's
// word follows from the callback's query alone, so a callback with a foreign state still shows
// "ok" while the sign-in itself fails on the state.
TEST_F(AccountTest, CallbackOutcomes) {
  struct Case {
    std::string callback_query;
    std::string result_word;
    std::string error_text; // of the sign-in
  };
  const Case cases[] = {
      {"code={code}&state=cizi", "ok", "neplatná odpověď prohlížeče (state)"},
      {"code={code}", "ok", "neplatná odpověď prohlížeče (state)"},
      {"error=access_denied&state={state}", "zamitnuto", "zruseno"},
      {"state={state}", "chyba", "zruseno"},
      {"error=server_error&state={state}", "chyba", "přihlášení: server_error"},
      {"code=&state={state}", "ok", "nejste přihlášení"}, // the service refuses the empty code
  };
  // The browser and the program are new for each case, but the service and the folder are shared.
  // No case may leave a refresh token behind, so a leftover would also show up in the cases after
  // it.
  for (const auto& c : cases) {
    FakeBrowser browser(BrowserScript{.callback_query = c.callback_query});
    auto program = start_program(browser);
    const auto me = program.account->login_in_browser();
    ASSERT_FALSE(me) << c.callback_query;
    EXPECT_EQ(web_error_display(me.error()), c.error_text) << c.callback_query;
    EXPECT_EQ(browser.result_page(), cloud.base() + "/program/prihlaseno?vysledek=" + c.result_word);
    EXPECT_FALSE(fs::exists(account / "refresh.bin")) << c.callback_query;
  }
}

TEST_F(AccountTest, TheSiteIconGets404AndTheWaitGoesOn) {
  FakeBrowser browser(BrowserScript{.favicon_first = true});
  auto program = start_program(browser);
  const auto me = program.account->login_in_browser();
  ASSERT_TRUE(me) << web_error_display(me.error());
  const auto urls = browser.urls();
  // Fatal because the next line reads the second entry, where the browser noted its icon request
  // together with the answer.
  ASSERT_GE(urls.size(), 2u);
  EXPECT_TRUE(urls[1].ends_with("/favicon.ico -> 404")) << urls[1];
}

TEST_F(AccountTest, NoCallbackWithin900SecondsCancels) {
  FakeBrowser browser(BrowserScript{.never_arrives = true});
  auto program = start_program(browser);
  // Sign-in blocks until the callback or the deadline, so it runs on its own thread while this one
  // moves the clock.
  auto signing_in = std::async(std::launch::async, [&] { return program.account->login_in_browser(); });
  // Real time for the thread to reach its wait. If the clock moved earlier, the deadline would be
  // counted from the later time and the sums below would not hold.
  EXPECT_EQ(signing_in.wait_for(300ms), std::future_status::timeout);
  cloud.clock()->advance(899s);
  EXPECT_EQ(signing_in.wait_for(300ms), std::future_status::timeout);
  // 899 and 2 seconds make 901, just past the limit of 900; at 899 the wait was still going on.
  cloud.clock()->advance(2s);
  const auto me = signing_in.get();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), WebError{WebError::Cancelled{}});
  // A cancelled sign-in has no code to exchange, so the token route must not have been called.
  for (const auto& r : routes(cloud))
    EXPECT_NE(r, "POST /oauth/token");
}

TEST_F(AccountTest, ASecondSignInCancelsTheFirst) {
  FakeBrowser silent(BrowserScript{.never_arrives = true});
  FakeBrowser real;
  // Atomic because the opener runs on the threads of both sign-ins. The first call gets the
  // browser that never calls back, later ones the working browser.
  std::atomic<int> opened{0};
  auto program = start_program([&](const std::string& url) -> std::expected<void, std::string> {
    (opened++ == 0 ? silent : real).open(url);
    return {};
  });
  auto first = std::async(std::launch::async, [&] { return program.account->login_in_browser(); });
  // Makes sure the first sign-in is really under way. Otherwise the second might start before it
  // and be the one that gets cancelled.
  ASSERT_TRUE(kovra::test::wait_until([&] { return opened.load() != 0; }));
  const auto second = program.account->login_in_browser();
  ASSERT_TRUE(second) << web_error_display(second.error());
  const auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), WebError{WebError::Cancelled{}});
}

TEST_F(AccountTest, BrowserThatCannotOpen) {
  // The opener's failure text reaches the user unchanged behind a fixed prefix.
  auto program = start_program([](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open: No such file or directory"));
  });
  const auto me = program.account->login_in_browser();
  ASSERT_FALSE(me);
  EXPECT_EQ(web_error_display(me.error()), "nelze otevřít prohlížeč: xdg-open: No such file or directory");
}

TEST_F(AccountTest, LoginPrintWritesTheAddressInsteadOfOpeningABrowser) {
  ::setenv("KOVRA_LOGIN_PRINT", "", 1);
  // Set on the sign-in thread and read on this one.
  std::atomic<bool> opened{false};
  auto program = start_program([&](const std::string&) -> std::expected<void, std::string> {
    opened = true;
    return {};
  });
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Text already buffered has to go to the real output before descriptor 1 is turned into the
  // pipe, or it would be read as part of the address line.
  std::fflush(stdout);
  // Keeps the real output so that it can be put back; this is done before the first check of the
  // line, so a failure message is not lost in the pipe.
  const int saved = ::dup(1);
  ::dup2(pipe_fds[1], 1);
  // Sign-in prints the address and then waits for the callback, so it has to run beside the
  // reading below.
  auto signing_in = std::async(std::launch::async, [&] { return program.account->login_in_browser(); });
  std::string line;
  // Reads byte by byte and looks for the line end before each read. A read after the line end
  // could block for good, since this process still holds the writing end open.
  for (char c; line.find('\n') == std::string::npos && ::read(pipe_fds[0], &c, 1) == 1;)
    line += c;
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::unsetenv("KOVRA_LOGIN_PRINT");
  ASSERT_TRUE(line.starts_with("LOGIN_URL " + cloud.base() + "/oauth/authorize?")) << line;
  FakeBrowser browser;
  // "LOGIN_URL " has 10 characters, and the 11 taken off the length are those and the line end: a
  // line of 50 characters gives the 39 from position 10 to 48.
  browser.open(line.substr(10, line.size() - 11));
  const auto me = signing_in.get();
  ASSERT_TRUE(me) << web_error_display(me.error());
  EXPECT_FALSE(opened);
}

TEST_F(AccountTest, VerifySessionTable) {
  // Signed out: no request at all.
  FakeBrowser browser;
  auto program = start_program(browser);
  EXPECT_EQ(verified(program.account->verify_session()), std::optional<Me>{});
  EXPECT_TRUE(cloud.requests().empty());

  ASSERT_TRUE(program.account->login_in_browser());
  // The server refuses the account: the error, not the cached record.
  cloud.set_user("u1", true, true);
  const auto blocked = program.account->verify_session();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(web_error_display(blocked.error()), "chyba serveru 403: účet je zablokovaný");
  // Unblocks the account again, so that the cases below fail for their own reason.
  cloud.set_user("u1", false, true);

  // Server errors 5xx and 429 fall back to the cached record.
  for (const int status : {429, 503}) {
    // The fault covers one request, so each status is tried by itself.
    cloud.set_fault("GET /api/me", fake::Fault{.status = status, .times = 1});
    EXPECT_EQ(verified(program.account->verify_session()), std::optional<Me>(kJana)) << status;
  }
  // Unreachable: the cached record, and the reason in the account log.
  cloud.stop();
  // A new program holds no access token, so it cannot get past the refresh without the server and
  // has to rely on the stored record.
  auto offline = start_program(browser);
  EXPECT_EQ(verified(offline.account->verify_session()), std::optional<Me>(kJana));
  EXPECT_NE(slurp(account / "ucet.log").find(" overeni uctu: server není dostupný\n"), std::string::npos);
  // With the stored record gone there is nothing to fall back on, and the connection error itself
  // comes out.
  fs::remove(account / "session.json");
  const auto no_cache = offline.account->verify_session();
  ASSERT_FALSE(no_cache);
  EXPECT_EQ(no_cache.error(), WebError{WebError::Offline{}});
}

TEST_F(AccountTest, LogoutTellsTheServerAndKeepsTheOtherFiles) {
  FakeBrowser browser;
  auto program = start_program(browser);
  ASSERT_TRUE(program.account->login_in_browser());
  // A file in the account folder that is not part of the sign-in; the log line after it makes sure
  // that there is a log to keep as well.
  ASSERT_TRUE(replace_private_file(account, "cloud-files.json", "cloud-files.tmp", "[]"));
  program.tokens->account_log("zaznam");
  cloud.clear_requests();
  EXPECT_TRUE(program.account->logout());
  // The access token is still valid, so the server is told in one request without a refresh.
  EXPECT_EQ(routes(cloud), (std::vector<std::string>{"POST /api/logout"}));
  EXPECT_FALSE(fs::exists(account / "refresh.bin"));
  EXPECT_FALSE(fs::exists(account / "session.json"));
  EXPECT_TRUE(fs::exists(account / "ucet.log"));
  EXPECT_TRUE(fs::exists(account / "cloud-files.json"));
  EXPECT_EQ(verified(program.account->verify_session()), std::optional<Me>{});
  // Signed out already: no request, and files still removed.
  ASSERT_TRUE(replace_private_file(account, "session.json", "session.tmp", "{}"));
  cloud.clear_requests();
  EXPECT_TRUE(program.account->logout());
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_FALSE(fs::exists(account / "session.json"));
}

TEST_F(AccountTest, ASignInThatCannotBeDeletedFailsTheSignOut) {
  FakeBrowser browser;
  auto program = start_program(browser);
  ASSERT_TRUE(program.account->login_in_browser());
  // A folder with content where the session record is: no one can remove it as a file.
  fs::remove(account / "session.json");
  // The record was removed first because a folder cannot be created where a file stands. The inner
  // folder matters: an empty one could be removed like a file.
  fs::create_directories(account / "session.json" / "x");
  const auto out = program.account->logout();
  ASSERT_FALSE(out);
  // The kind is checked and not the text, which may depend on the system.
  EXPECT_TRUE(std::holds_alternative<WebError::File>(out.error().kind));
  EXPECT_FALSE(fs::exists(account / "refresh.bin")); // the other file is still deleted
}

TEST_F(AccountTest, NoTokenOrCodeInTheLogsOrErrorTexts) {
  // The most talkative filter, so that the search below covers what the program logs in its finest
  // detail too.
  core::log_set_filter(core::LogFilter::parse("trace"));
  testing::internal::CaptureStderr();
  std::vector<std::string> secrets, texts;
  FakeBrowser browser;
  auto program = start_program(browser);
  ASSERT_TRUE(program.account->login_in_browser());
  for (const auto& url : browser.urls())
    if (const auto q = url.find('?'); q != std::string::npos)
      for (const char* key : {"code", "code_challenge"})
        if (auto v = query_param(url.substr(q + 1), key))
          secrets.push_back(*v);
  // A missing token would be noted as "?", which the length check below refuses, so an absent
  // secret cannot pass as one that was not found.
  secrets.push_back(program.tokens->read_refresh_token().value_or("?"));
  secrets.push_back(program.tokens->cached_access_token(std::nullopt).value_or("?"));
  cloud.clock()->advance(3600s); // expired: the next request refreshes
  ASSERT_TRUE(program.account->fetch_me());
  // The refresh may have replaced the token, so it is collected again and both are searched for.
  secrets.push_back(program.tokens->read_refresh_token().value_or("?"));
  cloud.clock()->advance(3600s);
  // The expired access token forces a refresh and the server refuses it, which gives an error text
  // and an account log entry to search.
  cloud.set_fault("POST /oauth/token", fake::Fault{.status = 400});
  const auto refused = program.account->fetch_me();
  ASSERT_FALSE(refused);
  texts.push_back(web_error_display(refused.error()));
  const auto log = testing::internal::GetCapturedStderr();
  core::log_set_filter(core::LogFilter::parse(core::kDefaultLogFilter));
  const auto account_log = slurp(account / "ucet.log");
  EXPECT_NE(account_log.find("server odmitl obnovu prihlaseni, odhlaseno"), std::string::npos);
  // Shows that requests were captured at all; in an empty log the missing secrets would prove
  // nothing.
  EXPECT_NE(log.find("/oauth/token"), std::string::npos) << "the requests were logged";
  for (const auto& secret : secrets) {
    ASSERT_GE(secret.size(), 8u);
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(account_log.find(secret), std::string::npos) << secret;
    for (const auto& t : texts)
      EXPECT_EQ(t.find(secret), std::string::npos) << t;
  }
}

} // namespace
} // namespace kovra::services
