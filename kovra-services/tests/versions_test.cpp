// File versions against the stand-in service: the list in the server's order, uploads with and
// without base and preview, conflicts, the quota and size refusals, downloads checked against
// their SHA-256 header, the read limits enforced while receiving, and previews; then sixteen
// threads listing and uploading through the one service at once.

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-services/src/web/cloud.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::services {
namespace {

using fake::FakeCloud;
using fake::Fault;
using testing::api_requests;
using testing::kJana;
using testing::SignedInProgram;

// The stars stand for the file and the version number, so a fault set on such a route hits the
// request whichever file it names.
constexpr std::string_view kDownloadRoute = "GET /api/files/*/versions/*/download";
constexpr std::string_view kPreviewRoute = "GET /api/files/*/versions/*/preview";

std::string display(const WebError& e) {
  return web_error_display(e);
}

// The numbers and devices of versions, or the error's text.
std::string describe(const std::expected<UploadOutcome, WebError>& r) {
  if (!r)
    return "chyba: " + display(r.error());
  if (const auto* n = std::get_if<NewVersion>(&*r))
    return "nová " + std::to_string(n->version.id) + " z " + n->version.device;
  // Only a conflict is left once the new version is ruled out; std::get would throw on anything
  // else.
  const auto& c = std::get<Conflict>(*r);
  return "konflikt naše " + std::to_string(c.ours.id) + " jejich " + std::to_string(c.theirs.id) + " z " +
         c.theirs.device;
}

// The highest resident size the process has reached so far, which Linux gives in KiB. It never
// falls, so a difference of two readings shows only growth beyond the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class VersionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unset
    // program.
    ASSERT_TRUE(service.start());
    service.add_user({kJana, false, true});
    program = std::make_unique<SignedInProgram>(service);
    project = service.add_project("Dílna");
    file = service.add_file(project, "Držák");
  }
  // Const access, so the tests, the sixteen threads among them, get by with the const methods of
  // the service.
  const CloudService& cloud() const { return *program->cloud; }

  // Declared before the program so that it is destroyed after it; the program is built on this
  // service.
  FakeCloud service;
  std::unique_ptr<SignedInProgram> program;
  std::string project, file;
};

TEST_F(VersionsTest, UploadsWithTheirPartsAndConflicts) {
  struct Case {
    const char* what;
    // The number of the version the upload builds on. Numbers count up from 1 within the file, in
    // the order of the uploads.
    std::optional<std::uint64_t> base;
    std::optional<std::string> preview;
    // In alphabetical order, because the names received are sorted before the comparison.
    std::vector<std::string> parts; // names in the service's record
    std::string result;
  };
  // The rows build on each other and cannot be reordered. The first upload becomes version 1, the
  // second names base 1 and becomes 2. The third names base 1 again while 2 is the newest, so it
  // is stored as 3 and reported as a conflict with 2.
  const Case cases[] = {
      {"first, neither base nor preview",
       std::nullopt,
       std::nullopt,
       {"device", "file"},
       "nová 1 z dílna-pc"},
      {"on top of the newest",
       1,
       std::string("\x89PNG náhled"),
       {"base", "device", "file", "preview"},
       "nová 2 z dílna-pc"},
      {"from an older version",
       1,
       std::nullopt,
       {"base", "device", "file"},
       "konflikt naše 3 jejich 2 z dílna-pc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves only this row's traffic in the record, so the check below proves that one upload is
    // one POST.
    service.clear_requests();
    EXPECT_EQ(
        describe(cloud().upload_version(kJana, file, c.base, "obsah " + std::string(c.what), c.preview)),
        c.result);
    EXPECT_EQ(api_requests(service), (std::vector<std::string>{"POST /api/files/" + file + "/versions"}));
    const auto sent = service.requests().back();
    std::vector<std::string> parts;
    // Looks only at the parts that arrived; one that is missing shows up in the comparison of the
    // sorted names.
    for (const auto& part : sent.parts) {
      parts.push_back(part.name);
      if (part.name == "file") {
        EXPECT_EQ(part.filename, "navrh.kovra");
        EXPECT_EQ(part.content, "obsah " + std::string(c.what));
      } else if (part.name == "device") {
        EXPECT_EQ(part.content, "dílna-pc");
      } else if (part.name == "base") {
        EXPECT_EQ(part.content, std::to_string(*c.base));
      } else if (part.name == "preview") {
        EXPECT_EQ(part.filename, "nahled.png");
        EXPECT_EQ(part.content_type, "image/png");
        EXPECT_EQ(part.content, *c.preview);
      }
    }
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, c.parts);
  }

  // Listed in the server's order, even when it is not by number.
  const auto listed = cloud().list_versions(kJana, file);
  ASSERT_TRUE(listed) << display(listed.error());
  // The upload that ended in a conflict is kept as a version as well, hence three entries.
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ(listed->at(0).id, 1u);
  EXPECT_EQ(listed->at(2).device, "dílna-pc");
  // The numbers run 7, 2, 5, so sorting by number in either direction would show. By date 7 is the
  // newest, though 2 has none that can be read. Version 7 has no device at all and version 2 has a
  // null one.
  service.set_fault("GET /api/files/*/versions",
                    Fault{.status = 200, .body = R"([{"id":7,"created":"2026-01-02T03:04:05Z","size":1},
                                      {"id":2,"created":"nečitelné","device":null,"size":2},
                                      {"id":5,"created":"2025-12-31T23:59:59Z","device":"x","size":3}])"});
  const auto shuffled = cloud().list_versions(kJana, file);
  ASSERT_TRUE(shuffled);
  ASSERT_EQ(shuffled->size(), 3u);
  EXPECT_EQ((std::vector<std::uint64_t>{shuffled->at(0).id, shuffled->at(1).id, shuffled->at(2).id}),
            (std::vector<std::uint64_t>{7, 2, 5}));
  EXPECT_EQ(shuffled->at(1).device, "");           // absent or null: the empty text
  EXPECT_EQ(shuffled->at(1).created, TimePoint{}); // unreadable: the epoch
  // The start of 2026 in UTC is 1767225600; one day adds 86400, and 3 h 4 min 5 s adds 11045. A
  // reading in local time would miss this by the zone's offset.
  EXPECT_EQ(shuffled->at(0).created, TimePoint{std::chrono::seconds(1767323045)});
}

TEST_F(VersionsTest, RefusedAndOddUploadReplies) {
  const std::string route = "POST /api/files/*/versions";
  struct Case {
    const char* what;
    Fault fault;
    std::string result;
  };
  // A 413 is read by its error code: storage_limit gives the server's message, or a fixed text
  // when that is empty, and any other body gives the text for a file that is too large, even if it
  // brings a message. The word "conflict" counts in lower case only, so "Conflict" is taken as a
  // plain upload, which must have its version and ignores ours and theirs.
  const Case cases[] = {
      {"quota without a message", Fault{.status = 413, .body = R"({"error":"storage_limit","message":""})"},
       "chyba: chyba serveru 413: v cloudu došlo místo"},
      {"quota with a message",
       Fault{.status = 413, .body = R"({"error":"storage_limit","message":"Tarif Dílna má 1 GB."})"},
       "chyba: chyba serveru 413: Tarif Dílna má 1 GB."},
      {"too large, empty body", Fault{.status = 413, .body = ""},
       "chyba: chyba serveru 413: soubor je pro server příliš velký"},
      {"too large, another error", Fault{.status = 413, .body = R"({"error":"too_big","message":"x"})"},
       "chyba: chyba serveru 413: soubor je pro server příliš velký"},
      {"other status", Fault{.status = 500, .body = R"({"error":"x","message":"porucha"})"},
       "chyba: chyba serveru 500: porucha"},
      {"conflict without theirs",
       Fault{.status = 200,
             .body = R"({"status":"conflict","ours":{"id":2,"created":"2026-01-01T00:00:00Z","size":1}})"},
       "chyba: neúplná odpověď serveru"},
      {"Conflict is not a conflict and needs its version",
       Fault{.status = 200, .body = R"({"status":"Conflict","ours":{"id":2,"created":"x","size":1},
                         "theirs":{"id":1,"created":"x","size":1}})"},
       "chyba: neúplná odpověď serveru"},
      {"Conflict with its version",
       Fault{.status = 201,
             .body = R"({"status":"Conflict","version":{"id":9,"created":"x","device":"d","size":1}})"},
       "nová 9 z d"},
      {"not an upload record", Fault{.status = 201, .body = R"({"stav":"ok"})"},
       "chyba: neplatná odpověď serveru: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the previous row's fault on the same route, so nothing has to be cleared between
    // rows.
    service.set_fault(route, c.fault);
    const auto got = describe(cloud().upload_version(kJana, file, std::nullopt, "obsah", std::nullopt));
    // A prefix, since the last row's text goes on with details of the parsing.
    EXPECT_TRUE(got.starts_with(c.result)) << got;
  }

  // The service's own quota.
  service.clear_faults();
  // The five bytes of "obsah" do not fit into 3. The faults have to be cleared first, or the last
  // scripted reply would answer instead of the quota.
  service.set_quota(3);
  EXPECT_EQ(describe(cloud().upload_version(kJana, file, std::nullopt, "obsah", std::nullopt)),
            "chyba: chyba serveru 413: v cloudu došlo místo");
}

TEST_F(VersionsTest, DownloadsAreCheckedAgainstTheirDigest) {
  const std::string content = "PK\x03\x04 návrh";
  const auto v = service.add_version(file, content, "dílna-pc", std::string("\x89PNG"));
  const auto right = sha256_hex(content);
  std::string upper = right;
  // The cast to unsigned char is what toupper requires, since a negative char would be undefined
  // behaviour.
  for (auto& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  // No fault is set yet, so the checksum header comes from the service itself.
  const auto got = cloud().download_version(kJana, file, v);
  ASSERT_TRUE(got) << display(got.error());
  EXPECT_EQ(*got, content);
  EXPECT_EQ(api_requests(service).back(), "GET /api/files/" + file + "/versions/1/download");
  EXPECT_FALSE(service.requests().back().accept); // a download names no accepted type

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string result;
  };
  // The whole header value is compared with the digest without regard to case. A prefix, a blank
  // inside or an empty value is therefore a mismatch, and not a missing checksum. A header that is
  // absent or holds bytes beyond plain ASCII counts as not sent. Of two headers the first decides,
  // so the "0" behind the right digest does no harm.
  const Case cases[] = {
      {"upper-case digest", {{"X-Content-SHA256", upper}}, content},
      {"header name in any case", {{"x-content-sha256", right}}, content},
      {"wrong digest",
       {{"X-Content-SHA256", sha256_hex("jiný")}},
       "stažený soubor je poškozený (nesouhlasí SHA-256)"},
      {"algorithm prefix",
       {{"X-Content-SHA256", "sha256=" + right}},
       "stažený soubor je poškozený (nesouhlasí SHA-256)"},
      {"blank inside",
       {{"X-Content-SHA256", right.substr(0, 10) + " " + right.substr(10)}},
       "stažený soubor je poškozený (nesouhlasí SHA-256)"},
      {"empty header", {{"X-Content-SHA256", ""}}, "stažený soubor je poškozený (nesouhlasí SHA-256)"},
      {"no header", {}, "server neposlal kontrolní součet souboru"},
      {"byte above 126",
       {{"X-Content-SHA256", right.substr(0, 63) + "\xc3\xa9"}},
       "server neposlal kontrolní součet souboru"},
      {"first of two counts", {{"X-Content-SHA256", right}, {"X-Content-SHA256", "0"}}, content},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.set_fault(std::string(kDownloadRoute),
                      Fault{.status = 200, .body = content, .headers = c.headers});
    const auto r = cloud().download_version(kJana, file, v);
    // The content and the error's text share one string, so a single column can hold either
    // outcome.
    EXPECT_EQ(r ? *r : display(r.error()), c.result);
  }

  // Status failures and previews.
  service.clear_faults();
  const auto missing = cloud().download_version(kJana, file, 9);
  ASSERT_FALSE(missing);
  EXPECT_EQ(display(missing.error()), "chyba serveru 404: verze neexistuje");
  // Two levels: the outer one tells whether the request succeeded, the inner one whether there is
  // a preview. Hence the two stars below.
  const auto preview = cloud().download_preview(kJana, file, v);
  ASSERT_TRUE(preview && *preview);
  EXPECT_EQ(**preview, "\x89PNG");
  EXPECT_EQ(api_requests(service).back(), "GET /api/files/" + file + "/versions/1/preview");
  // Version 9 does not exist, and the same 404 that fails a download means merely "no preview"
  // here.
  const auto none = cloud().download_preview(kJana, file, 9);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Other statuses are real errors for a preview too. With an empty body nothing follows the
  // status in the text.
  service.set_fault(std::string(kPreviewRoute), Fault{.status = 500, .body = ""});
  const auto broken = cloud().download_preview(kJana, file, v);
  ASSERT_FALSE(broken);
  EXPECT_EQ(display(broken.error()), "chyba serveru 500: ");
}

TEST_F(VersionsTest, ReadLimitsHoldWhileReceiving) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::string too_large = "neplatná odpověď serveru: odpověď je příliš velká";
  // 10 MB of design is read; the same as a preview is not.
  const std::string ten_mb(10'000'000, 'x');
  // The same bytes serve as design and preview, so the different outcomes come from the limits
  // alone: 10,000,000 is above the 6,291,456 a preview may have.
  const auto v = service.add_version(file, ten_mb, "dílna-pc", ten_mb);
  const auto design = cloud().download_version(kJana, file, v);
  ASSERT_TRUE(design) << display(design.error());
  EXPECT_EQ(design->size(), ten_mb.size());
  const auto big_preview = cloud().download_preview(kJana, file, v);
  ASSERT_FALSE(big_preview);
  EXPECT_EQ(display(big_preview.error()), too_large);

  struct Case {
    const char* what;
    std::string_view route;
    std::uint64_t bytes;
    // A chunked reply announces no length, so the limit can only be noticed by counting the bytes
    // as they arrive.
    bool chunked;
    bool preview;
  };
  const Case cases[] = {
      {"301 MiB design, length announced", kDownloadRoute, 301 * kMiB, false, false},
      {"7 MiB preview, length announced", kPreviewRoute, 7 * kMiB, false, true},
      {"7 MiB preview, chunked", kPreviewRoute, 7 * kMiB, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken right before the request, because the downloads above have already raised the peak.
    const long before = peak_rss_kib();
    // The digest is that of an empty text and does not fit the streamed body. The expected error
    // shows that the size is refused before any digest is compared.
    service.set_fault(std::string(c.route), Fault{.headers = {{"X-Content-SHA256", sha256_hex("")}},
                                                  .stream_bytes = c.bytes,
                                                  .chunked = c.chunked});
    // A running total over all requests, so only the difference belongs to this row.
    const std::uint64_t streamed_before = service.streamed_bytes();
    // The two downloads return different types, so each branch is a function called on the spot
    // that turns its result into text. An unexpected success becomes "přečteno" and fails the
    // comparison.
    const auto error = c.preview ? [&] {
      const auto r = cloud().download_preview(kJana, file, v);
      return r ? std::string("přečteno") : display(r.error());
    }()
                                 : [&] {
                                     const auto r = cloud().download_version(kJana, file, v);
                                     return r ? std::string("přečteno") : display(r.error());
                                   }();
    EXPECT_EQ(error, too_large);
    // Refused at the announced length: neither the reading of it all (the service handed over
    // no more than the connection's buffers take) nor its memory.
    EXPECT_LT(service.streamed_bytes() - streamed_before, 64 * kMiB);
    // Both sides are in KiB, so this is 64 MiB again. The 301 MiB row gives the two bounds their
    // force, as 7 MiB stays below them even when read in full.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
    service.clear_faults();
  }
  const auto preview = [&] {
    // 6 * 1,048,576 bytes. No checksum header is set, and the preview is still accepted: only
    // designs are checked against a digest.
    service.set_fault(std::string(kPreviewRoute), Fault{.stream_bytes = 6'291'456});
    auto r = cloud().download_preview(kJana, file, v);
    service.clear_faults();
    return r;
  }();
  ASSERT_TRUE(preview && *preview) << (preview ? "" : display(preview.error()));
  EXPECT_EQ((*preview)->size(), 6'291'456u); // exactly the limit is still read
}

// Sixteen threads listing and uploading through the one service and its one token store.
TEST_F(VersionsTest, SixteenThreadsAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 4;
  std::vector<std::string> files;
  // Each thread gets a file of its own, so no thread's upload can conflict with another's.
  for (int i = 0; i < kThreads; ++i)
    files.push_back(service.add_file(project, "díl " + std::to_string(i)));
  // One count for all threads, judged only after they have been joined.
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before these locals go away.
    threads.emplace_back([&, i] {
      ++ready;
      // Holds every thread back until all sixteen are running, so that their first requests fall
      // together.
      while (ready < kThreads)
        std::this_thread::yield();
      std::optional<std::uint64_t> base;
      for (int round = 0; round < kRounds; ++round) {
        const auto listed = cloud().list_folder(kJana, FolderRef{project, std::nullopt});
        // The 16 files made here and the one from SetUp, 17 in all. Uploads add versions and not
        // files, so the number holds in every round.
        if (!listed || listed->second.size() != files.size() + 1)
          ++failures;
        const auto up = cloud().upload_version(kJana, files[i], base,
                                               "díl " + std::to_string(i) + " kolo " + std::to_string(round),
                                               std::nullopt);
        // Null for an error and for a conflict alike; both count as failures here.
        const auto* made = up ? std::get_if<NewVersion>(&*up) : nullptr;
        if (!made) {
          ++failures;
          continue;
        }
        // The next round builds on the version just made. With the old base the upload would no
        // longer be on top of the newest and would end as a conflict.
        base = made->version.id;
        const auto back = cloud().download_version(kJana, files[i], made->version.id);
        // The text names the thread and the round, so a reply handed to the wrong thread would be
        // noticed.
        if (!back || *back != "díl " + std::to_string(i) + " kolo " + std::to_string(round))
          ++failures;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures, 0);
  for (const auto& f : files) {
    const auto listed = cloud().list_versions(kJana, f);
    ASSERT_TRUE(listed);
    // One version for each round; a lost or doubled upload would change the number.
    EXPECT_EQ(listed->size(), static_cast<std::size_t>(kRounds));
  }
  // The access token was fetched once for all of them.
  std::size_t token_posts = 0;
  // The record is not cleared in this test, so the count reaches back to SetUp. A separate fetch
  // by every thread would push it well above 1.
  for (const auto& r : service.requests())
    token_posts += r.target == "/oauth/token";
  EXPECT_EQ(token_posts, 1u);
}

} // namespace
} // namespace kovra::services
