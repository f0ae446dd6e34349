// The token store against the stand-in service and real files: the sealed refresh token, the
// key file, the cache with its 60 s margin, refresh after expiry and after 401, a rejected
// refresh, rotation, a store that fails, and sign-out racing a refresh.

#include "kovra-services/src/web/tokens.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-services/src/web/account_folder.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fake::FakeCloud;
using fake::Fault;

const WebError kNotSignedIn{WebError::NotSignedIn{}};

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable string of
    // its own.
    std::string pattern = (fs::temp_directory_path() / "kovra-tokens-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code does not throw when removal fails; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A file that cannot be read gives an empty string, so tests that care whether a file exists ask
// `fs::exists` instead.
std::string slurp(const fs::path& p) {
  return read_whole_file(p).value_or("");
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits and leaves the permissions, to be compared with values such
  // as 0600.
  return st.st_mode & 0777;
}

// Counts the refreshes that reached the service. A request is listed while its reply is still
// being delayed, and the tests with a slow refresh rely on that to know when to act.
std::size_t token_posts(const FakeCloud& cloud) {
  std::size_t n = 0;
  for (const auto& r : cloud.requests())
    n += r.method == "POST" && r.target == "/oauth/token";
  return n;
}

class TokenStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    cloud.add_user({Me{"u1", "Jana Nováková", "jana@example.cz"}, false, true});
    // With `false` the desktop keyring is left out and the key lives in a file under the temporary
    // folder, so the tests neither need nor touch the user's own keyring.
    keys = system_master_keys(dir.path / "config", false);
    store = make_store();
  }
  // Each store made here shares the account folder, the keys and the service's clock, but not what
  // another store holds in memory. A second one therefore stands for a restarted program or
  // another running copy. Because the clock is shared, advancing it ages the token for the service
  // and the store alike.
  std::unique_ptr<TokenStore> make_store() {
    auto clock = cloud.clock();
    return std::make_unique<TokenStore>(
        TokenStoreConfig{cloud.base(), account, std::string(kOAuthClientId), "0.1.0"},
        [this](std::string_view origin, bool create) -> std::expected<MasterKey, std::string> {
          // The store asks with `create` set when it seals and without it when it opens.
          // `keys_fail` thus blocks both, while `seal_fail` still lets the old file be read.
          if (keys_fail || (create && seal_fail))
            return std::unexpected(std::string("klíčenka nedostupná"));
          return keys(origin, create);
        },
        std::nullopt, [clock] { return clock->system_now(); }, clock->steady());
  }
  // A stored sign-in of u1, as a finished browser sign-in leaves it.
  std::string signed_in() {
    // The token is issued by the service itself, so a later refresh with it is accepted; tests
    // that need a refusal store a made-up one instead.
    const auto tokens = cloud.issue_tokens("u1");
    EXPECT_TRUE(store->store_refresh_token(tokens.refresh_token));
    return tokens.refresh_token;
  }

  FakeCloud cloud;
  TempDir dir;
  // Members are built in this order and destroyed in reverse: `account` needs `dir` to exist
  // already, and the store, which calls back into this fixture for its keys, has to go first and
  // so stays last.
  fs::path account = dir.path / "Kovra" / "account";
  MasterKeyProvider keys;
  std::atomic<bool> keys_fail{false};
  std::atomic<bool> seal_fail{false}; // the key opens boxes but cannot seal new ones
  std::unique_ptr<TokenStore> store;
};

TEST_F(TokenStoreTest, SealedFileRoundTripsAndNeverHoldsTheToken) {
  const std::string token = "rt-tajny-token-0123456789";
  ASSERT_TRUE(store->store_refresh_token(token));
  const auto bytes = slurp(store->refresh_file());
  EXPECT_TRUE(bytes.starts_with("KVR1"));
  // Sealing adds exactly 44 bytes, four of them the leading mark. The token here has 25
  // characters, so the file has 69 bytes.
  EXPECT_EQ(bytes.size(), 4 + 24 + 16 + token.size());
  EXPECT_EQ(bytes.find(token), std::string::npos);
  EXPECT_EQ(mode_of(store->refresh_file()), 0600u);
  EXPECT_EQ(mode_of(account), 0700u);
  EXPECT_EQ(mode_of(dir.path / "config" / "refresh.key"), 0600u);
  EXPECT_EQ(store->read_refresh_token(), token);
  // A restarted program with the same key reads it.
  EXPECT_EQ(make_store()->read_refresh_token(), token);
}

TEST(Seal, OpensOnlyInItsOwnContextAndUnchanged) {
  MasterKey key{};
  key.fill(7);
  // The box is tied to the user id, the machine id and the server's origin. The cases below change
  // one of these at a time, so each must be enough by itself to keep the box shut.
  const SealContext home{1000, "0123456789abcdef0123456789abcdef", "https://kovra.cz"};
  const auto box = seal(key, home, "rt-secret");
  ASSERT_TRUE(box);
  EXPECT_EQ(unseal(key, home, *box), "rt-secret");
  MasterKey other_key = key;
  // One changed bit in the last byte is enough, which also shows that the whole key is used and
  // not just its beginning.
  other_key[31] ^= 1;
  struct Case {
    const char* what;
    MasterKey key;
    SealContext context;
  };
  const Case cases[] = {
      {"other uid", key, {1001, home.machine_id, home.origin}},
      {"other machine", key, {1000, "fedcba9876543210fedcba9876543210", home.origin}},
      {"other server", key, {1000, home.machine_id, "http://127.0.0.1:8080"}},
      {"other master key", other_key, home},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(unseal(c.key, c.context, *box)) << c.what;
  // Flips one bit in every seventh byte, so the damage falls all along the box. Each change must
  // be noticed, not just give a different text.
  for (std::size_t i = 0; i < box->size(); i += 7) {
    auto flipped = *box;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
    EXPECT_FALSE(unseal(key, home, flipped)) << "byte " << i;
  }
  // A box cut short and an empty one are refusals as well, since a file on disk may have any
  // length.
  EXPECT_FALSE(unseal(key, home, box->substr(0, box->size() - 1)));
  EXPECT_FALSE(unseal(key, home, ""));
}

TEST(KeyFile, CreatedPrivateAndRefusedWhenOthersMayReadIt) {
  TempDir dir;
  const auto folder = dir.path / "kovra";
  EXPECT_FALSE(key_file_master_key(folder, false)); // nothing is made without asking
  const auto made = key_file_master_key(folder, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "refresh.key"), 0600u);
  // The same key must come back on later calls, or a token sealed earlier could no longer be
  // opened.
  EXPECT_EQ(key_file_master_key(folder, false), made);
  EXPECT_EQ(key_file_master_key(folder, true), made); // never replaced
  // Mode 0644 lets others read the key. It is then refused even when creating is allowed: making a
  // new key in its place would leave the stored sign-in unreadable.
  ASSERT_EQ(::chmod((folder / "refresh.key").c_str(), 0644), 0);
  EXPECT_FALSE(key_file_master_key(folder, false));
  EXPECT_FALSE(key_file_master_key(folder, true));
  // The private mode is put back first, so that the refusal below can only come from the length.
  ASSERT_EQ(::chmod((folder / "refresh.key").c_str(), 0600), 0);
  // The temporary stream is closed at the end of this statement, so the extra byte is in the file
  // before the key is read again.
  std::ofstream(folder / "refresh.key", std::ios::app) << "x"; // 33 bytes
  EXPECT_FALSE(key_file_master_key(folder, false));
}

// Restores an environment variable when the test ends.
struct EnvGuard {
  std::string name;
  // Empty means the variable was not set, which differs from being set to an empty text; the
  // destructor unsets it in the first case and writes it back in the second.
  std::optional<std::string> saved;
  explicit EnvGuard(std::string n) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str()))
      saved = v;
  }
  ~EnvGuard() {
    if (saved)
      ::setenv(name.c_str(), saved->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

TEST(KeyFile, WithoutAKeyringTheKeyFileIsUsed) {
  EnvGuard bus("DBUS_SESSION_BUS_ADDRESS");
  TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no session bus at all
  // The keyring is allowed here, but without a bus it cannot be reached, so the provider has to
  // fall back to the key file without reporting an error.
  const auto keys = system_master_keys(dir.path / "a", true);
  const auto key = keys("https://kovra.cz", true);
  ASSERT_TRUE(key);
  EXPECT_EQ(mode_of(dir.path / "a" / "refresh.key"), 0600u);
  EXPECT_EQ(keys("https://kovra.cz", false), key);

  // A session bus on which no Secret Service answers.
  FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(daemon, nullptr);
  // The daemon prints its address and then its process id, one line each. With `--fork` it goes on
  // running after the pipe is closed, so the id is needed to stop it later.
  char address[512] = {}, pid[32] = {};
  const bool started = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
  ::pclose(daemon);
  ASSERT_TRUE(started);
  // fgets keeps the line break, which would otherwise become part of the bus address.
  address[std::strcspn(address, "\n")] = 0;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  // The time covers two attempts, the direct one and the one through the provider. Together they
  // must give up within 20 seconds, or a desktop without a keyring service would hold up signing
  // in.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(keyring_master_key("https://kovra.cz", true));
  const auto via_bus = system_master_keys(dir.path / "b", true)("https://kovra.cz", true);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  ::kill(std::atoi(pid), SIGTERM);
  // Checked only after the daemon was told to stop: a failed ASSERT leaves the test at once and
  // would leave the daemon running.
  ASSERT_TRUE(via_bus);
  EXPECT_EQ(mode_of(dir.path / "b" / "refresh.key"), 0600u);
}

TEST(KeyFile, ConfigFolderFollowsXdg) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned. After that
  // the pointer serves only to tell whether the variable was set.
  const std::string keep = saved_xdg ? saved_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(kovra_config_dir(), fs::path("/tmp/xdg-test/kovra"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
  EXPECT_EQ(kovra_config_dir(), fs::path(std::getenv("HOME")) / ".config" / "kovra");
  if (saved_xdg)
    ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TokenStoreTest, SealFailureAndRenameFailureKeepTheOldFile) {
  ASSERT_TRUE(store->store_refresh_token("rt-old"));
  const auto before = slurp(store->refresh_file());
  // No key can be had from here on, so the store fails before it has anything to write, and the
  // old file must stay the same byte for byte.
  keys_fail = true;
  const auto sealed = store->store_refresh_token("rt-new");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(web_error_display(sealed.error()), "nelze zašifrovat přihlášení (DPAPI)");
  EXPECT_EQ(slurp(store->refresh_file()), before);
  keys_fail = false;

  // A folder where the file should go: the rename cannot replace it.
  fs::remove(store->refresh_file());
  // The folder is not empty, so it cannot pass for something that may simply be replaced. The
  // error has to be a file error this time, since sealing works again.
  fs::create_directories(store->refresh_file() / "inside");
  const auto renamed = store->store_refresh_token("rt-new");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(std::holds_alternative<WebError::File>(renamed.error().kind));
  EXPECT_TRUE(fs::is_directory(store->refresh_file() / "inside"));
}

TEST(AccountFolder, AnUnknownFolderIsRefusedNotReplacedByATemporaryOne) {
  // The account folder is empty and the key provider always succeeds, so the missing folder is the
  // only thing that can refuse the token.
  TokenStore store(
      TokenStoreConfig{"https://kovra.cz", {}, std::string(kOAuthClientId), "0.1.0"},
      [](std::string_view, bool) -> std::expected<MasterKey, std::string> { return MasterKey{}; });
  const auto stored = store.store_refresh_token("rt-x");
  ASSERT_FALSE(stored);
  EXPECT_EQ(web_error_display(stored.error()), "chyba souboru: není známá složka účtu");
  EXPECT_FALSE(store.refresh_token_stored());
}

TEST_F(TokenStoreTest, RestartRefreshesFirstAndRotationReplacesTheFile) {
  const auto first = signed_in();
  const auto token = store->access_token(std::nullopt);
  ASSERT_TRUE(token) << web_error_display(token.error());
  ASSERT_EQ(token_posts(cloud), 1u);
  const auto form = cloud.requests().back().body;
  // The whole body is compared, so the order of the fields and the empty `scope` at the end are
  // fixed as well. The client names itself in the form, and no authorization header is sent.
  EXPECT_EQ(form, "grant_type=refresh_token&client_id=" + std::string(kOAuthClientId) +
                      "&refresh_token=" + first + "&scope=");
  EXPECT_EQ(cloud.requests().back().content_type, "application/x-www-form-urlencoded");
  EXPECT_FALSE(cloud.requests().back().authorization);
  // The fake turned the refresh token over: the file holds the new one.
  const auto second = store->read_refresh_token();
  ASSERT_TRUE(second);
  // The service retires a refresh token when it is used. If the file still held the first one, the
  // next start of the program would be refused and signed out.
  EXPECT_NE(*second, first);
  EXPECT_EQ(store->access_token(std::nullopt), token); // cached: no second request
  EXPECT_EQ(token_posts(cloud), 1u);
}

TEST_F(TokenStoreTest, SixtySecondMarginAndTheRejectedToken) {
  signed_in();
  const auto token = store->access_token(std::nullopt);
  ASSERT_TRUE(token);
  // The token lives 3600 s, so after 3539 s it has 61 s left. The margin includes its edge: a
  // token with exactly 60 s left is already renewed.
  cloud.clock()->advance(3600s - 61s); // 61 s left: still handed out
  EXPECT_EQ(store->access_token(std::nullopt), token);
  EXPECT_EQ(token_posts(cloud), 1u);
  cloud.clock()->advance(1s); // 60 s left: refreshed first
  const auto renewed = store->access_token(std::nullopt);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, token);
  EXPECT_EQ(token_posts(cloud), 2u);
  // After a 401 the refused token is not handed out again, though it has not expired.
  const auto after_401 = store->access_token(*renewed);
  ASSERT_TRUE(after_401);
  EXPECT_NE(after_401, renewed);
  // The clock has not moved since the last refresh, so only the refused token passed in can have
  // caused this third request.
  EXPECT_EQ(token_posts(cloud), 3u);
}

TEST_F(TokenStoreTest, TenThreadsCauseOneRefresh) {
  signed_in();
  // These futures wait for their threads when destroyed, so even a failed ASSERT below cannot let
  // a thread outlive the store it uses.
  std::vector<std::future<std::expected<std::string, WebError>>> all;
  for (int i = 0; i < 10; ++i)
    all.push_back(std::async(std::launch::async, [&] { return store->access_token(std::nullopt); }));
  std::optional<std::string> seen;
  for (auto& f : all) {
    const auto t = f.get();
    ASSERT_TRUE(t);
    if (seen) {
      EXPECT_EQ(*seen, *t);
    }
    seen = *t;
  }
  // Each refresh retires the token it sent, so a second one running alongside could send a token
  // that is no longer valid. The late callers have to wait for the first and share its result.
  EXPECT_EQ(token_posts(cloud), 1u);
}

TEST_F(TokenStoreTest, WithoutAFileNoRequestAndUnreadableFileIsLogged) {
  EXPECT_EQ(store->access_token(std::nullopt), std::unexpected(kNotSignedIn));
  EXPECT_EQ(token_posts(cloud), 0u);
  // Never having signed in is an ordinary state and leaves no line in the log, unlike a file that
  // will not open.
  EXPECT_FALSE(fs::exists(account / "ucet.log"));

  // Sealed for another server (as if copied from another setup): does not open, is kept.
  TokenStore elsewhere(
      TokenStoreConfig{"https://jinde.example", account, std::string(kOAuthClientId), "0.1.0"}, keys);
  ASSERT_TRUE(elsewhere.store_refresh_token("rt-x"));
  EXPECT_EQ(store->access_token(std::nullopt), std::unexpected(kNotSignedIn));
  EXPECT_EQ(store->access_token(std::nullopt), std::unexpected(kNotSignedIn));
  EXPECT_EQ(token_posts(cloud), 0u);
  EXPECT_TRUE(fs::exists(store->refresh_file()));
  const auto log = slurp(account / "ucet.log");
  EXPECT_NE(log.find(" v0.1.0 prihlaseni na disku nejde rozsifrovat\n"), std::string::npos);
  // Two calls give two lines: the failure is not remembered, and the file is tried again each
  // time.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(TokenStoreTest, RejectedRefreshSignsOutButLeavesOtherFiles) {
  // The token seals and opens normally but the service never issued it, so the refusal comes from
  // the service and not from the disk.
  ASSERT_TRUE(store->store_refresh_token("rt-unknown-to-the-server"));
  ASSERT_TRUE(replace_private_file(account, "session.json", "session.tmp", "{}"));
  ASSERT_TRUE(replace_private_file(account, "cloud-files.json", "cloud-files.tmp", "[]"));
  EXPECT_EQ(store->access_token(std::nullopt), std::unexpected(kNotSignedIn));
  // A refused refresh removes the sign-in and the session file together. The list of cloud files
  // stays, as it is not part of the sign-in.
  EXPECT_FALSE(fs::exists(store->refresh_file()));
  EXPECT_FALSE(fs::exists(store->session_file()));
  EXPECT_TRUE(fs::exists(account / "cloud-files.json"));
  EXPECT_NE(slurp(account / "ucet.log").find("server odmitl obnovu prihlaseni, odhlaseno"),
            std::string::npos);
}

TEST_F(TokenStoreTest, RejectedRefreshKeepsANewerSignIn) {
  ASSERT_TRUE(store->store_refresh_token("rt-old"));
  // The service's delay is the slow refusal; the test writes while it lasts, once the refresh has
  // reached the service.
  cloud.set_fault("POST /oauth/token", Fault{.status = 400, .delay = 2000ms});
  auto refresh = std::async(std::launch::async, [&] { return store->access_token(std::nullopt); });
  ASSERT_TRUE(kovra::test::wait_until([&] { return token_posts(cloud) == 1; }));
  // Another sign-in writes its token while the old one is being refused.
  ASSERT_TRUE(make_store()->store_refresh_token("rt-newer"));
  // The waiting caller is still told that it is signed out, but the refusal concerns only the
  // token that was sent. The file by then holds another one, written by a separate store, so
  // neither it nor the log may show a sign-out.
  EXPECT_EQ(refresh.get(), std::unexpected(kNotSignedIn));
  EXPECT_EQ(store->read_refresh_token(), "rt-newer");
  EXPECT_EQ(slurp(account / "ucet.log").find("odhlaseno"), std::string::npos);
}

TEST_F(TokenStoreTest, SignOutDuringASlowRefreshStaysSignedOut) {
  signed_in();
  cloud.set_fault("POST /oauth/token", Fault{.delay = 2000ms});
  auto refresh = std::async(std::launch::async, [&] { return store->access_token(std::nullopt); });
  ASSERT_TRUE(kovra::test::wait_until([&] { return token_posts(cloud) == 1; })); // the refresh is on its way
  // Signing out happens while the reply is still on its way. The refresh then succeeds at the
  // service and brings new tokens, which must be dropped: storing them would sign the user in
  // again.
  ASSERT_TRUE(store->clear_session());
  EXPECT_EQ(refresh.get(), std::unexpected(kNotSignedIn));
  EXPECT_FALSE(fs::exists(store->refresh_file()));
  EXPECT_FALSE(store->cached_access_token(std::nullopt));
  // The service answers normally again, so the refusal below comes from the missing sign-in, and
  // the unchanged count shows that nothing was sent.
  cloud.clear_faults();
  EXPECT_EQ(store->access_token(std::nullopt), std::unexpected(kNotSignedIn));
  EXPECT_EQ(token_posts(cloud), 1u);
}

TEST_F(TokenStoreTest, AnUnstorableRotatedTokenIsKeptForTheNextRefresh) {
  const auto first = signed_in();
  // The old file can still be opened, so the refresh goes out and the service replaces the token;
  // only writing the new one fails. From then on the valid token exists in memory alone.
  seal_fail = true;
  const auto failed = store->access_token(std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(web_error_display(failed.error()), "nelze zašifrovat přihlášení (DPAPI)");
  EXPECT_EQ(store->read_refresh_token(), first); // the old file stayed
  seal_fail = false;
  // The server retired `first`; the next refresh sends the kept token and stores it.
  const auto token = store->access_token(std::nullopt);
  ASSERT_TRUE(token) << web_error_display(token.error());
  const auto stored = store->read_refresh_token();
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, first);
  // One request brought the token that could not be stored and the second used it. Had the second
  // sent the token from the file, the service would have refused it.
  EXPECT_EQ(token_posts(cloud), 2u);
}

TEST_F(TokenStoreTest, TokenEndpointFailuresKeepTheSignIn) {
  const auto first = signed_in();
  // A server error and, further down, an unreadable reply say nothing about the token, so neither
  // may sign the user out. Each fault lasts for one request, and the last call therefore reaches
  // the working service with the token still in the file.
  cloud.set_fault("POST /oauth/token", Fault{.status = 503, .times = 1});
  const auto failed = store->access_token(std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<WebError::Server>(failed.error().kind));
  cloud.set_fault("POST /oauth/token", Fault{.garbage = true, .times = 1});
  EXPECT_FALSE(store->access_token(std::nullopt));
  EXPECT_EQ(store->read_refresh_token(), first);
  EXPECT_TRUE(store->access_token(std::nullopt));
}

TEST(AccountLog, LineFormatAndTheSizeLimit) {
  TempDir dir;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  append_account_log(dir.path, "0.4.7", "zprava", now);
  EXPECT_EQ(slurp(dir.path / "ucet.log"), "1700000000 v0.4.7 zprava\n");
  // The limit is checked before writing and 65536 bytes still pass, so that file grows by one
  // line. One byte more and the log starts over with just the new line.
  for (const std::uintmax_t size : {65536u, 65537u}) {
    { std::ofstream(dir.path / "ucet.log", std::ios::trunc) << std::string(size, 'x'); }
    // The block above has closed its stream, so the file has its full size on disk before the
    // limit is checked.
    append_account_log(dir.path, "0.4.7", "dalsi", now);
    // The line "1700000000 v0.4.7 dalsi" has 23 characters and a line break, hence 24.
    EXPECT_EQ(fs::file_size(dir.path / "ucet.log"), size == 65536 ? 65536 + 24 : 24u) << size;
  }
  // A clock set before 1970 is written as 0 and not as a negative number.
  append_account_log(dir.path, "1", "pred", std::chrono::system_clock::time_point(-5s));
  EXPECT_TRUE(slurp(dir.path / "ucet.log").ends_with("\n0 v1 pred\n"));
}

} // namespace
} // namespace kovra::services
