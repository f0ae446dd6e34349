// The web client against the stand-in service on 127.0.0.1: bearer tokens with one refresh and
// one retry after 401, the Czech texts of every failure, request forms and their headers, the
// version form sent again on the retry, the base-address rule, and no token in any log line.

#include <gtest/gtest.h>

#include <mutex>

#include "kovra-core/src/log.hpp"
#include "kovra-services/src/web/client.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::services {
namespace {

using namespace std::chrono_literals;
using fake::FakeCloud;
using fake::Fault;

// Tokens as a signed-in session would hand them out: one cached token until the server refuses
// it, then a fresh one from the service. Every call is recorded.
class SessionTokens final : public TokenSource {
public:
  // The service is kept by reference and has to outlive this object; in the fixture it does,
  // because `cloud` is declared before `tokens` and so is destroyed after it.
  SessionTokens(FakeCloud& cloud, std::string user) : cloud_(cloud), user_(std::move(user)) {}
  // `rejected` is the token the caller says the server refused, or nullopt on a first attempt. The
  // argument is recorded before the sign-out check, so asked_ also counts calls that end in
  // NotSignedIn, while handed_ grows only when a token is returned.
  std::expected<std::string, WebError> access_token(const std::optional<std::string>& rejected) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(rejected);
    if (signed_out_)
      return std::unexpected(WebError{WebError::NotSignedIn{}});
    // A new token is issued only when none is cached or when the refused one is the cached one. A
    // nullopt never equals a string, so a first attempt reuses the cache, and a caller refused
    // with an older token gets the newer cached one instead of forcing another issue.
    if (current_.empty() || rejected == current_)
      current_ = cloud_.issue_tokens(user_).access_token;
    handed_.push_back(current_);
    return current_;
  }
  // Returns a copy made under the lock, so the caller can read it while later calls append to the
  // original.
  std::vector<std::optional<std::string>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::string> handed() {
    std::lock_guard lock(mutex_);
    return handed_;
  }
  // The cached token stays in place but is no longer handed out, since access_token tests this
  // flag before it looks at the cache. There is no way back to signed in.
  void sign_out() {
    std::lock_guard lock(mutex_);
    signed_out_ = true;
  }

private:
  FakeCloud& cloud_;
  std::string user_;
  std::mutex mutex_;
  // Empty until the first successful call, which is what makes that call issue a token.
  std::string current_;
  bool signed_out_ = false;
  std::vector<std::optional<std::string>> asked_;
  // One entry per successful call, not per distinct token: a token reused for two requests appears
  // twice.
  std::vector<std::string> handed_;
};

class WebClientTest : public ::testing::Test {
protected:
  // A fatal assertion in SetUp keeps the test body from running, so no test goes on without a
  // started service.
  void SetUp() override {
    cloud.add_user({Me{"u1", "Jana Nováková", "jana@example.cz"}, false, true});
    ASSERT_TRUE(cloud.start());
    tokens = std::make_shared<SessionTokens>(cloud, "u1");
    // The client runs on the service's steady clock, not the real one. That lets a fault's
    // clock_advance push a request past its time limit without the test waiting that long.
    client = std::make_unique<WebClient>(WebClientConfig{cloud.base(), "/nikde", "dílna-pc"}, tokens,
                                         cloud.clock()->steady());
  }

  FakeCloud cloud;
  std::shared_ptr<SessionTokens> tokens;
  std::unique_ptr<WebClient> client;
};

// Folds success and failure into one string so that a table row can hold either. The received Me
// is dropped, so tests that care about its content compare it themselves.
std::string shown(const std::expected<Me, WebError>& r) {
  return r ? "ok" : web_error_display(r.error());
}

TEST_F(WebClientTest, FailuresOfATypedGet) {
  struct Case {
    const char* name;
    Fault fault;
    std::string text; // what the user sees; "ok" for success
    // Two only where a 401 leads to the one retry; each other row must stop after its first
    // request.
    std::size_t sent; // requests that reached the service
  };
  // A 403 whose error word is "blocked" gets its own text, and the other 403 bodies, even an empty
  // one, get the e-mail text. For 500 the message wins over the error word, and the HTML body of
  // the 502 leaves nothing after the colon. The 429 text ignores the server's message. The 61 s
  // and 59 s rows sit on either side of the limit for the response head: both really wait 300 ms,
  // and only the clock jump differs.
  const std::vector<Case> cases{
      {"401 twice", {.status = 401}, "nejste přihlášení", 2},
      {"403 blocked",
       {.status = 403, .body = R"({"error":"blocked","message":"x"})"},
       "chyba serveru 403: účet je zablokovaný",
       1},
      {"403 other",
       {.status = 403, .body = R"({"error":"email_unconfirmed"})"},
       "chyba serveru 403: nejdřív potvrďte e-mail na webu",
       1},
      {"403 empty", {.status = 403, .body = ""}, "chyba serveru 403: nejdřív potvrďte e-mail na webu", 1},
      {"429",
       {.status = 429, .body = R"({"message":"pomalu"})"},
       "chyba serveru 429: příliš mnoho požadavků, zkuste to za chvíli",
       1},
      {"500 message",
       {.status = 500, .body = R"({"error":"db","message":"databáze spí"})"},
       "chyba serveru 500: databáze spí",
       1},
      {"500 error word", {.status = 500, .body = R"({"error":"db_down"})"}, "chyba serveru 500: db_down", 1},
      {"502 html", {.status = 502, .body = "<html>chyba</html>"}, "chyba serveru 502: ", 1},
      {"404", {.status = 404, .body = R"({"message":"nic tu není"})"}, "chyba serveru 404: nic tu není", 1},
      {"dropped", {.drop = true}, "server není dostupný", 1},
      {"garbage", {.garbage = true}, "neplatná odpověď serveru: ", 1},
      {"20 MiB",
       {.status = 200, .body = std::string(20u << 20, ' ')},
       "neplatná odpověď serveru: odpověď je příliš velká",
       1},
      {"head after 61 s", {.delay = 300ms, .clock_advance = 61s, .hold = 2500ms}, "server není dostupný", 1},
      {"head after 59 s", {.delay = 300ms, .clock_advance = 59s, .hold = 300ms}, "ok", 1},
  };
  for (const auto& c : cases) {
    // Recorded requests are dropped for each row so that c.sent counts this row alone. Faults are
    // not cleared: each row relies on its own fault taking the place of the previous one on the
    // same route.
    cloud.clear_requests();
    cloud.set_fault("GET /api/me", c.fault);
    const auto me = client->authorized_get_json<Me>("/api/me");
    const auto text = shown(me);
    // A row holding just this prefix means that some detail must follow, without pinning its
    // wording. The 20 MiB row has a longer text and is therefore compared whole.
    if (c.text == "neplatná odpověď serveru: ")
      EXPECT_TRUE(text.starts_with(c.text) && text.size() > c.text.size()) << c.name << ": " << text;
    else
      EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(cloud.requests().size(), c.sent) << c.name;
  }
}

TEST_F(WebClientTest, OneRefreshAndOneRetryAfter401) {
  // With times = 1 only the first request is refused, so the retry reaches the real handler and
  // returns the user.
  cloud.set_fault("GET /api/me", {.status = 401, .times = 1});
  const auto me = client->authorized_get_json<Me>("/api/me");
  ASSERT_TRUE(me) << web_error_display(me.error());
  EXPECT_EQ(*me, (Me{"u1", "Jana Nováková", "jana@example.cz"}));
  const auto handed = tokens->handed();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_NE(handed[0], handed[1]);
  // The first call asks without a refused token; the second names exactly the token that was just
  // refused, which is what makes the source replace it.
  EXPECT_EQ(tokens->asked(), (std::vector<std::optional<std::string>>{std::nullopt, handed[0]}));
  const auto sent = cloud.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].authorization, "Bearer " + handed[0]);
  EXPECT_EQ(sent[1].authorization, "Bearer " + handed[1]);

  // A status other than 401 is never retried, and without a sign-in nothing is sent at all.
  cloud.clear_requests();
  // Without `times` the fault keeps answering, so a forbidden retry would show up as a second
  // request.
  cloud.set_fault("GET /api/me", {.status = 500});
  EXPECT_FALSE(client->authorized_get_json<Me>("/api/me"));
  EXPECT_EQ(cloud.requests().size(), 1u);
  tokens->sign_out();
  cloud.clear_requests();
  EXPECT_EQ(shown(client->authorized_get_json<Me>("/api/me")), "nejste přihlášení");
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(WebClientTest, TokenPastItsExpiryIsRefusedByTheService) {
  ASSERT_TRUE(client->authorized_get_json<Me>("/api/me"));
  // SessionTokens never looks at the clock, so it hands out the expired token again and learns of
  // the expiry only through the 401. That gives two requests after the clear, and three handed
  // tokens in all: one before the jump, then the stale one and the fresh one.
  cloud.clock()->advance(3601s);
  cloud.clear_requests();
  const auto me = client->authorized_get_json<Me>("/api/me");
  EXPECT_TRUE(me) << web_error_display(me.error());
  EXPECT_EQ(cloud.requests().size(), 2u);
  EXPECT_EQ(tokens->handed().size(), 3u);
}

TEST_F(WebClientTest, AccountStateOfTheService) {
  // The first flag marks the account blocked and the second confirmed. Here blocked alone decides
  // the text; below, the missing confirmation does.
  cloud.set_user("u1", true, true);
  EXPECT_EQ(shown(client->authorized_get_json<Me>("/api/me")), "chyba serveru 403: účet je zablokovaný");
  cloud.set_user("u1", false, false);
  EXPECT_EQ(shown(client->authorized_get_json<Me>("/api/me")),
            "chyba serveru 403: nejdřív potvrďte e-mail na webu");
}

TEST_F(WebClientTest, ClosedPortIsOffline) {
  FakeCloud gone;
  ASSERT_TRUE(gone.start());
  // The address is copied while the service runs, then the service is stopped, so the client dials
  // a port that was just listening and now is not.
  const std::string base = gone.base();
  gone.stop();
  WebClient offline(WebClientConfig{base, "/nikde", "pc"}, tokens);
  const auto me = offline.authorized_get_json<Me>("/api/me");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), WebError{WebError::Offline{}});
}

TEST_F(WebClientTest, FormsAndTheirHeaders) {
  const auto project = cloud.add_project("Dílna");
  // The null parent_id has to travel as a JSON null and come back as nullopt, which is how a
  // folder at the project's root is told apart from a nested one.
  const auto created = client->authorized("/api/projects/" + project + "/folders",
                                          form::PostJson{{{"parent_id", nullptr}, {"name", "Přípravky"}}});
  ASSERT_TRUE(created);
  const auto folder = decode_json_reply<FolderJson>(*created);
  ASSERT_TRUE(folder) << web_error_display(folder.error());
  EXPECT_EQ(folder->name, "Přípravky");
  EXPECT_EQ(folder->parent_id, std::nullopt);

  const auto file_reply = client->authorized("/api/projects/" + project + "/files",
                                             form::PostJson{{{"name", "Držák"}, {"folder_id", folder->id}}});
  ASSERT_TRUE(file_reply);
  const auto file = decode_json_reply<FileJson>(*file_reply);
  ASSERT_TRUE(file);
  // This one version is what the checks below read back: latest is 1, its device is "jinde" and
  // its download is "OBSAH".
  cloud.add_version(file->id, "OBSAH", "jinde");

  // value() throws if the request failed, so an error fails the test here instead of comparing
  // nothing.
  EXPECT_EQ(client->authorized_get_json<std::vector<ProjectJson>>("/api/projects").value(),
            (std::vector<ProjectJson>{{project, "Dílna"}}));
  EXPECT_EQ(
      client->authorized_get_json<std::vector<FolderJson>>("/api/projects/" + project + "/folders")->size(),
      1u);
  const auto listed = client->authorized_get_json<std::vector<FileJson>>("/api/projects/" + project +
                                                                         "/files?folder_id=" + folder->id);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].latest, 1u);
  const auto versions =
      client->authorized_get_json<std::vector<VersionJson>>("/api/files/" + file->id + "/versions");
  ASSERT_TRUE(versions);
  EXPECT_EQ(to_cloud_versions(*versions)[0].device, "jinde");
  const auto raw = client->authorized("/api/files/" + file->id + "/versions/1/download", form::GetRaw{});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, "OBSAH");
  // The digest is a literal tied to the contents "OBSAH" above; changing one means changing the
  // other.
  EXPECT_EQ(raw->header("x-content-sha256"),
            "ba8247df973562f2aa2ea8bb2ef11351fb1de3e76c5af8386f7153e4d02219d5");

  EXPECT_TRUE(client->send_expect_success("/api/files/" + file->id, form::PatchJson{{{"name", "Nový"}}}));
  EXPECT_EQ(client->authorized_get_json<FileJson>("/api/files/" + file->id)->name, "Nový");
  EXPECT_TRUE(client->send_expect_success("/api/files/" + file->id, form::Delete{}));
  // The first delete succeeded, so the same request now meets a missing file and carries the
  // service's own 404 text.
  const auto deleted = client->send_expect_success("/api/files/" + file->id, form::Delete{});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(web_error_display(deleted.error()), "chyba serveru 404: soubor neexistuje");
  const auto logout = client->authorized("/api/logout", form::PostEmpty{});
  ASSERT_TRUE(logout);
  EXPECT_TRUE(decode_any_json(*logout));

  const auto sent = cloud.requests();
  // The checks below index from both ends, so this guard must hold before `size() - 5` is used.
  // Twelve requests are sent: two creations, four listings, the download, then PATCH, GET, two
  // DELETEs and the logout.
  ASSERT_GE(sent.size(), 11u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].content_type, "application/json; charset=utf-8");
  // Pins the exact bytes: two-space indentation and keys in ascending order, although the form
  // listed parent_id before name.
  EXPECT_EQ(sent[0].body, "{\n  \"name\": \"Přípravky\",\n  \"parent_id\": null\n}");
  EXPECT_EQ(sent[0].accept, "application/json");
  const auto download =
      std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.target.ends_with("/download"); });
  ASSERT_NE(download, sent.end());
  // A raw download sends no Accept header, unlike the JSON requests, but still carries the bearer
  // token.
  EXPECT_EQ(download->accept, std::nullopt);
  EXPECT_TRUE(download->authorization.has_value());
  // Counted from the end, so adding a request after the PATCH above shifts these positions; with
  // twelve sent, this is index 7.
  EXPECT_EQ(sent[sent.size() - 5].method, "PATCH");
  EXPECT_EQ(sent[sent.size() - 4].method, "GET");
  EXPECT_EQ(sent[sent.size() - 3].method, "DELETE");
  EXPECT_TRUE(sent[sent.size() - 3].body.empty());
  EXPECT_EQ(sent.back().method, "POST");
  EXPECT_EQ(sent.back().target, "/api/logout");
}

TEST_F(WebClientTest, VersionFormIsSentAgainOnTheRetry) {
  const auto project = cloud.add_project("P");
  const auto file = cloud.add_file(project, "F");
  cloud.add_version(file, "V1", "jinde");
  struct Case {
    VersionForm form;
    std::vector<fake::Part> parts; // as the service reads them, by part name
    std::string status;
  };
  // One version exists, so a form based on version 1 is accepted as "created". The second form
  // names no base although versions exist, and gets "conflict", which is still a successful reply
  // and not a WebError. An absent base or preview leaves its part out altogether instead of
  // sending it empty.
  const Case cases[] = {
      {VersionForm{"NAVRH", "dílna-pc", 1, std::string("\x89PNG")},
       {{"base", "", "", "1"},
        {"device", "", "", "dílna-pc"},
        {"file", "navrh.kovra", "", "NAVRH"},
        {"preview", "nahled.png", "image/png", "\x89PNG"}},
       "created"},
      {VersionForm{"JINY", "dílna-pc", std::nullopt, std::nullopt},
       {{"device", "", "", "dílna-pc"}, {"file", "navrh.kovra", "", "JINY"}},
       "conflict"},
  };
  for (const auto& c : cases) {
    cloud.clear_requests();
    // Only the first upload is refused, so the second has to carry the complete form again; a body
    // used up by the first attempt would show as missing parts in sent[1].
    cloud.set_fault("POST /api/files/*/versions", {.status = 401, .times = 1});
    const auto reply = client->authorized("/api/files/" + file + "/versions", form::PostVersion{c.form});
    ASSERT_TRUE(reply);
    const auto upload = decode_json_reply<UploadJson>(*reply);
    ASSERT_TRUE(upload) << web_error_display(upload.error());
    EXPECT_EQ(upload->status, c.status);
    const auto sent = cloud.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].parts, c.parts);
    EXPECT_EQ(sent[1].parts, c.parts);
    EXPECT_NE(sent[0].authorization, sent[1].authorization);
    // Only the prefix is checked, so the boundary itself may be any text.
    EXPECT_TRUE(sent[1].content_type->starts_with("multipart/form-data; boundary="));
  }
}

TEST(WebClientConfigTest, BaseAddressRule) {
  struct Case {
    const char* value;
    std::string server;
  };
  const Case cases[] = {
      {nullptr, "https://kovra.cz"},
      {"", "https://kovra.cz"},
      {"http://example.com", "https://kovra.cz"},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765//", "http://127.0.0.1:8765"},
      {"http://localhost:1/", "http://localhost:1"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"https://zkouska.kovra.cz/", "https://zkouska.kovra.cz"},
      {"http://127.0.0.1.example.com", "https://kovra.cz"},
      {"http://127.0.0.1@example.com", "https://kovra.cz"},
      {"http://localhost:80x", "https://kovra.cz"},
      {"ftp://127.0.0.1", "https://kovra.cz"},
      {"https://", "https://kovra.cz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_server(c.value), c.server) << (c.value ? c.value : "(none)");

  // Capturing starts after the table, so the log holds the warning for this one value. It must
  // name the setting but not repeat the refused address.
  testing::internal::CaptureStderr();
  (void)choose_server("http://example.com");
  const auto log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("KOVRA_SERVER se nepouzije"), std::string::npos) << log;
  EXPECT_EQ(log.find("example.com"), std::string::npos) << log;

  // An unset name and bytes that are not valid UTF-8 fall back to the default, while a name that
  // is set but empty is kept as it is.
  EXPECT_EQ(choose_device(nullptr), "počítač");
  EXPECT_EQ(choose_device("\xff\xfe"), "počítač");
  EXPECT_EQ(choose_device(""), "");
  EXPECT_EQ(choose_device("DILNA-PC"), "DILNA-PC");
}

TEST_F(WebClientTest, NoTokenInAnyLogOrErrorText) {
  // The filter is global to the process, so it is put back after the capture; otherwise later
  // tests would run at trace level.
  core::log_set_filter(core::LogFilter::parse("trace"));
  testing::internal::CaptureStderr();
  std::vector<std::string> texts;
  // Generic because the calls below return different result types; successes leave no text to
  // examine.
  const auto keep = [&](const auto& r) {
    if (!r)
      texts.push_back(web_error_display(r.error()));
  };
  keep(client->authorized_get_json<Me>("/api/me"));
  cloud.set_fault("GET /api/me", {.status = 401, .times = 1});
  keep(client->authorized_get_json<Me>("/api/me"));
  cloud.set_fault("GET /api/me", {.status = 401});
  keep(client->authorized_get_json<Me>("/api/me"));
  cloud.set_fault("GET /api/me", {.drop = true});
  keep(client->authorized_get_json<Me>("/api/me"));
  cloud.set_fault("GET /api/me", {.garbage = true});
  keep(client->authorized_get_json<Me>("/api/me"));
  keep(client->authorized_get_json<std::vector<VersionJson>>("/api/files/nic/versions"));
  const auto log = testing::internal::GetCapturedStderr();
  core::log_set_filter(core::LogFilter::parse(core::kDefaultLogFilter));
  // Without this, an empty log would let the token search below pass without proving anything.
  EXPECT_NE(log.find("/api/me"), std::string::npos) << "the session logged its requests";
  const auto handed = tokens->handed();
  // Eight are expected from the calls above: one, then two for each of the two calls that meet a
  // 401, then one for each of the last three. The check asks only for a floor, so that the loop
  // has tokens to look for.
  ASSERT_GE(handed.size(), 5u);
  for (const auto& token : handed) {
    EXPECT_EQ(log.find(token), std::string::npos) << token;
    for (const auto& t : texts)
      EXPECT_EQ(t.find(token), std::string::npos) << t;
  }
}

} // namespace
} // namespace kovra::services
