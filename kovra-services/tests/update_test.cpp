// The update service against the stand-in release feed (offers, up to date, empty, broken and
// unreachable feeds, the pending update kept between checks), its refusals without an
// installation, the mapping of failure texts, and the progress arithmetic of a download from a
// stand-in source; then the bundle built over one client.

#include "kovra-services/src/web/update.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "kovra-services/src/web/bundle.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::services {
namespace {

using fake::FakeBrowser;
using fake::FakeCloud;
using fake::Fault;
using testing::kJana;
using testing::TempDir;

std::string display(const WebError& e) {
  return web_error_display(e);
}

// Builds a complete, well-formed feed reply in which only the version varies, so a row's outcome
// in the table below depends on that version and the row's fault alone.
nlohmann::json feed(std::string version) {
  return {{"version", std::move(version)},
          {"notes", "## Novinky\n- rychlejší ukládání"},
          {"size", 48'000'000},
          {"sha256", std::string(64, 'a')},
          {"url", "https://kovra.cz/stahnout/kovra.deb"}};
}

TEST(UpdateService, ChecksAgainstTheFeed) {
  FakeCloud service;
  ASSERT_TRUE(service.start());
  FeedUpdateService updates(service.base() + "/updates", "0.1.0");
  // The notes and the size repeat what feed() puts in, because the whole offer is compared further
  // down; a change there needs the same change here.
  const UpdateOffer offer{"0.2.0", "## Novinky\n- rychlejší ukládání", 48'000'000};

  struct Case {
    const char* what;
    // An empty value only skips the call that sets a feed. It yields the 404 because its one row
    // comes first, before any feed has been set.
    std::optional<nlohmann::json> feed; // none: the service has no feed (404)
    std::optional<Fault> fault;
    // Compared as a prefix, so an error whose tail comes from the JSON parser can be given up to
    // its colon.
    std::string result;  // the offer's version, "aktuální", or the error's text
    std::string pending; // the pending update's version afterwards
  };
  // The rows depend on their order, since one service object runs through them all and keeps its
  // pending update. The find of 0.2.0 survives the equal and older feeds after it, 0.10.0 then
  // replaces it, and that one outlasts the empty feed and every failure to the end. A row put in
  // between has to carry the pending version on.
  const Case cases[] = {
      {"before any check: nothing pending", std::nullopt, std::nullopt,
       "aktualizace: seznam verzí odpověděl stavem 404", ""},
      {"up to date, nothing pending", feed("0.1.0"), std::nullopt, "aktuální", ""},
      {"newer", feed("0.2.0"), std::nullopt, "0.2.0", "0.2.0"},
      {"up to date again keeps the find", feed("0.1.0"), std::nullopt, "aktuální", "0.2.0"},
      {"older", feed("0.0.9"), std::nullopt, "aktuální", "0.2.0"},
      {"equal with fewer parts", feed("0.1"), std::nullopt, "aktuální", "0.2.0"},
      {"numbers, not text", feed("0.10.0"), std::nullopt, "0.10.0", "0.10.0"},
      {"empty feed", nlohmann::json::object(), std::nullopt, "aktuální", "0.10.0"},
      {"not JSON", feed("0.3.0"), Fault{.garbage = true}, "aktualizace: neplatný seznam verzí: ", "0.10.0"},
      {"a field missing", nlohmann::json{{"version", "0.3.0"}}, std::nullopt,
       "aktualizace: neplatný seznam verzí: ", "0.10.0"},
      {"not a version number", feed("0.3-beta"), std::nullopt,
       "aktualizace: neplatné číslo verze v seznamu verzí: 0.3-beta", "0.10.0"},
      {"server failing", feed("0.3.0"), Fault{.status = 500},
       "aktualizace: seznam verzí odpověděl stavem 500", "0.10.0"},
      {"connection dropped", feed("0.3.0"), Fault{.drop = true}, "server není dostupný", "0.10.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a fault would reach into the next row: the garbage reply of "not JSON" would
    // also answer "a field missing", which sets no fault of its own.
    service.clear_faults();
    if (c.feed)
      service.set_update_feed(*c.feed);
    if (c.fault)
      service.set_fault("GET /updates", *c.fault);
    const auto got = updates.check_for_update();
    std::string result;
    if (!got)
      result = display(got.error());
    else {
      // The running version is the one given to the constructor, and it is reported whether or not
      // there is an offer.
      EXPECT_EQ(got->running, "0.1.0");
      result = got->offer ? got->offer->version : "aktuální";
    }
    EXPECT_TRUE(result.starts_with(c.result)) << result;
    // Read after failed checks too, since a failure has to leave the earlier find in place.
    const auto pending = updates.pending_update();
    EXPECT_EQ(pending ? pending->version : "", c.pending);
  }

  // The offer in full, and the feed asked without a sign-in.
  service.clear_faults();
  service.set_update_feed(feed("0.2.0"));
  // A second object starts with nothing pending, while the first still holds 0.10.0; both states
  // are used below.
  FeedUpdateService fresh(service.base() + "/updates", "0.1.0");
  const auto found = fresh.check_for_update();
  ASSERT_TRUE(found && found->offer);
  EXPECT_EQ(*found->offer, offer);
  const auto last = service.requests().back();
  EXPECT_EQ(last.method + " " + last.target, "GET /updates");
  EXPECT_FALSE(last.authorization);

  // A found update is the one download and apply would take; no installation takes it here.
  EXPECT_TRUE(fresh.take_pending_update("0.2.0"));
  EXPECT_EQ(display(fresh.take_pending_update("0.2.1").error()), "nejdřív zkontrolujte aktualizace");
  EXPECT_EQ(display(updates.take_pending_update("0.2.0").error()), "nejdřív zkontrolujte aktualizace");
  // Stays 0 because the refusal comes before any progress is reported, although the callback would
  // have agreed to go on.
  int reports = 0;
  const auto downloaded = fresh.download_update(*found->offer, [&](std::uint64_t, std::uint64_t) {
    ++reports;
    return true;
  });
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(display(downloaded.error()), "aktualizace fungují jen v nainstalovaném Kovru");
  EXPECT_EQ(reports, 0);
  // The ready update is put together by hand, as the refused download gave none; applying is
  // refused for the same reason as downloading.
  const auto applied = fresh.apply_update_and_restart(ReadyUpdate{"0.2.0", offer.notes, offer.size});
  ASSERT_FALSE(applied);
  EXPECT_EQ(display(applied.error()), "aktualizace fungují jen v nainstalovaném Kovru");
  EXPECT_EQ(fresh.pending_update()->version, "0.2.0"); // never cleared

  // A closed port.
  const auto feed_address = service.base() + "/updates";
  // The address is copied out before the stop, and afterwards nothing listens on that port. The
  // connection itself fails, so the result is Offline and not an error with a status.
  service.stop();
  FeedUpdateService unreachable(feed_address, "0.1.0");
  const auto offline = unreachable.check_for_update();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), WebError{WebError::Offline{}});
}

TEST(UpdateService, VersionOrderAndFailureTexts) {
  struct Order {
    std::string_view a, b;
    // Exactly 1, 0 or -1, as the values are compared for equality and not by sign. There is no
    // value when the text is not a version; in these rows the bad text is always on the left.
    std::optional<int> order;
  };
  const Order orders[] = {
      {"0.1.0", "0.1.0", 0},         {"0.2.0", "0.1.0", 1},         {"0.1.0", "0.2.0", -1},
      {"0.10.0", "0.9.9", 1},        {"1", "0.99.99", 1},           {"0.1", "0.1.0", 0},
      {"0.1.0.1", "0.1", 1},         {"", "0.1.0", std::nullopt},   {"0..1", "0.1", std::nullopt},
      {"0.1.", "0.1", std::nullopt}, {"v0.2", "0.1", std::nullopt}, {"0.-1", "0.1", std::nullopt},
      {"0.2 ", "0.1", std::nullopt},
  };
  for (const auto& o : orders)
    EXPECT_EQ(compare_versions(o.a, o.b), o.order) << o.a << " " << o.b;

  struct Mapped {
    std::string_view text;
    std::string display;
  };
  // The first three texts become the offline error and lose their wording. The others are kept
  // word for word behind the prefix, even an empty one.
  const Mapped mapped[] = {
      {"could not connect to host", "server není dostupný"},
      {"dns lookup failed", "server není dostupný"},
      {"operation timed out", "server není dostupný"},
      {"DNS lookup failed", "aktualizace: DNS lookup failed"}, // the words are case-sensitive
      {"pad stahovani", "aktualizace: pad stahovani"},
      {"", "aktualizace: "},
  };
  for (const auto& m : mapped)
    EXPECT_EQ(display(map_update_error(m.text)), m.display) << m.text;
}

// A stand-in download: `bytes` read in chunks, each whole percentage reported once it is reached.
struct ByteSource {
  std::uint64_t bytes = 1000;
  // With these defaults a chunk is exactly one percent, so a full run makes 100 reports, from 1 to
  // 100.
  std::uint64_t chunk = 10;
  // Atomic because the download may run on another thread than the test that reads it. The member
  // also makes the struct impossible to copy.
  std::atomic<std::uint64_t> read{0};
  std::expected<void, std::string> operator()(const std::function<void(std::int16_t)>& report) {
    // Below any real percentage, so that a first chunk smaller than one percent still gets its 0
    // reported.
    std::int16_t reported = -1;
    for (std::uint64_t done = 0; done < bytes;) {
      // The last chunk is cut to what is left: 25 bytes in chunks of 10 go 10, 20, 25. That keeps
      // the percentage at 100 or less and ends the loop.
      done = std::min(bytes, done + chunk);
      read = done;
      // Multiplied before dividing, as 10 / 1000 in whole numbers would be 0, while 10 * 100 /
      // 1000 gives 1.
      const auto percent = static_cast<std::int16_t>(done * 100 / bytes);
      if (percent != reported)
        report(reported = percent);
    }
    return {};
  }
};

TEST(UpdateDownload, ProgressFromPercentages) {
  using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* what;
    std::uint64_t size;
    std::vector<std::int16_t> percents;
    Calls calls;
  };
  // Each percentage turns into size * percent / 100, rounded down: 7 * 50 / 100 is 3 and 7 * 99 /
  // 100 is 6. No call is added at the start or the end, so the second row stops at 330 and the
  // last row has no calls.
  const Case cases[] = {
      {"0, 50, 100", 1000, {0, 50, 100}, {{0, 1000}, {500, 1000}, {1000, 1000}}},
      {"negative counts as 0", 1000, {-5, 33}, {{0, 1000}, {330, 1000}}},
      {"truncating division", 7, {50, 99}, {{3, 7}, {6, 7}}},
      {"nothing reported", 1000, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    const auto done = run_download_progress(
        c.size,
        [&](const std::function<void(std::int16_t)>& report) -> std::expected<void, std::string> {
          for (const auto p : c.percents)
            report(p);
          return {};
        },
        [&](std::uint64_t d, std::uint64_t t) {
          calls.emplace_back(d, t);
          return true;
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, c.calls);
  }

  // The caller wants no more at 40 %: no further call, and the download still runs to its end.
  ByteSource source;
  Calls calls;
  // Taken before the download starts, to show that progress arrives on the thread that called
  // run_download_progress.
  const auto thread = std::this_thread::get_id();
  bool on_calling_thread = true;
  // Passed by reference because the source cannot be copied, and because its count of bytes read
  // is looked at afterwards.
  const auto done =
      run_download_progress(source.bytes, std::ref(source), [&](std::uint64_t d, std::uint64_t t) {
        // One call on a foreign thread turns this false for good.
        on_calling_thread = on_calling_thread && std::this_thread::get_id() == thread;
        calls.emplace_back(d, t);
        // The first false comes at 400, after the calls 10, 20 and so on up to 400, which makes
        // the 40 calls expected below.
        return d < 400;
      });
  // Refusing further progress is not an error; the result is that of the download.
  EXPECT_TRUE(done);
  ASSERT_EQ(calls.size(), 40u);
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{10}, std::uint64_t{1000}));
  EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{400}, std::uint64_t{1000}));
  EXPECT_EQ(source.read, 1000u);
  EXPECT_TRUE(on_calling_thread);

  // Failures of the download thread.
  const auto failing = [](std::string text) {
    // The text is captured by value, because the returned function outlives the parameter it came
    // from.
    return [text](const std::function<void(std::int16_t)>& report) -> std::expected<void, std::string> {
      // Reports once first, so the failure strikes a download whose progress has already begun.
      report(10);
      return std::unexpected(text);
    };
  };
  const auto go_on = [](std::uint64_t, std::uint64_t) { return true; };
  EXPECT_EQ(run_download_progress(100, failing("could not connect"), go_on).error(),
            WebError{WebError::Offline{}});
  EXPECT_EQ(display(run_download_progress(100, failing("disk plný"), go_on).error()),
            "aktualizace: disk plný");
  const auto crashed = run_download_progress(
      100,
      [](const std::function<void(std::int16_t)>& report) -> std::expected<void, std::string> {
        report(20);
        // The exception must not leave run_download_progress. It becomes a failure with a fixed
        // text, and its own "x" is dropped.
        throw std::runtime_error("x");
      },
      go_on);
  ASSERT_FALSE(crashed);
  EXPECT_EQ(display(crashed.error()), "aktualizace: pad stahovani");
}

TEST(WebServicesBundle, OneClientForAccountAndCloudAndTheFeedBeside) {
  FakeCloud service;
  ASSERT_TRUE(service.start());
  service.add_user({kJana, false, true});
  service.set_browser_user(kJana.user_id);
  service.add_project("Dílna");
  service.set_update_feed(feed("0.2.0"));
  TempDir dir;
  FakeBrowser browser;
  const auto account = dir.path / "Kovra" / "account";
  // The opener keeps a reference to the browser, so the browser has to outlive the bundle. Being
  // declared earlier, it is destroyed later, and so are the directory and the service.
  auto bundle = build_services(
      ServicesSetup{account, system_master_keys(dir.path / "config", false),
                    BrowserOpener([&browser](const std::string& url) -> std::expected<void, std::string> {
                      browser.open(url);
                      return {};
                    }),
                    WebClientConfig{service.base(), account, "dílna-pc"}});
  ASSERT_TRUE(bundle.account_service && bundle.update_service && bundle.cloud_service);
  // The bundle hands out the update service through its interface. The cast checks the concrete
  // type and gives access to feed(); the bundle stays the owner.
  const auto* updates = dynamic_cast<const FeedUpdateService*>(bundle.update_service.get());
  ASSERT_TRUE(updates);
  EXPECT_EQ(updates->feed(), service.base() + "/updates");
  EXPECT_TRUE(service.requests().empty()); // building sends nothing

  // Signed out, the cloud service sends nothing.
  EXPECT_EQ(bundle.cloud_service->list_projects(kJana).error(), WebError{WebError::NotSignedIn{}});
  EXPECT_TRUE(service.requests().empty());

  // A sign-in through the account service is seen at once by the cloud service: its request
  // carries the token the sign-in received, without another token request.
  const auto me = bundle.account_service->login_in_browser();
  ASSERT_TRUE(me) << display(me.error());
  // Counts over everything recorded so far, so equal counts before and after the listing mean that
  // no token was requested in between.
  const auto token_posts = [&] {
    std::size_t n = 0;
    for (const auto& r : service.requests())
      n += r.target == "/oauth/token";
    return n;
  };
  const auto after_sign_in = token_posts();
  std::optional<std::string> me_token;
  for (const auto& r : service.requests())
    if (r.target == "/api/me")
      me_token = r.authorization;
  const auto projects = bundle.cloud_service->list_projects(*me);
  ASSERT_TRUE(projects) << display(projects.error());
  EXPECT_EQ(projects->size(), 1u);
  EXPECT_EQ(token_posts(), after_sign_in);
  // Checked before the comparison, since two requests without any authorization would also be
  // equal.
  ASSERT_TRUE(me_token);
  EXPECT_EQ(service.requests().back().authorization, me_token);

  const auto offer = bundle.update_service->check_for_update();
  // The setup above names no running version, and only a newer feed brings an offer. This
  // therefore holds only while the version the bundle runs as is below 0.2.0.
  ASSERT_TRUE(offer && offer->offer);
  EXPECT_EQ(offer->offer->version, "0.2.0");
}

} // namespace
} // namespace kovra::services
