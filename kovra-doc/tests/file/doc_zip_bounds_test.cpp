// Opening is bounded in time and memory whatever a file holds: measured in a child process,
// from its peak resident size.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/write/writers_file.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOVRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOVRA_SANITIZED 1
#endif
#endif

namespace kovra::doc {
namespace {

using namespace test; // NOLINT(google-build-using-namespace): the fixture's helpers

struct ChildOpen {
  bool opened = false;
  char error[512] = {};
  long grown_kib = 0;     // growth of the peak resident size during the open
  double cpu_seconds = 0; // of the open, user and system: what it costs whatever else runs
};

// Opens the bytes in a forked child, which reports the outcome and how far its peak resident
// size grew while opening.
ChildOpen open_in_child(const FileBytes& bytes) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ChildOpen r;
    // The peak resident size starts again from what the child holds now, not from the parent's
    // peak that the child inherited, and memory the parent freed is given back first, so that
    // the open cannot reuse pages that were counted before it began.
    ::malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);

    auto doc = open_document(bytes, std::make_unique<FakeEvaluator>());
    if (doc)
      doc_wait_recompute(**doc);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    r.opened = doc.has_value();
    if (!doc)
      doc.error().copy(r.error, sizeof r.error - 1);
    r.grown_kib = after.ru_maxrss - before.ru_maxrss;
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    r.cpu_seconds =
        secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    // Closed as the program closes its documents, so that no thread of it is left unjoined.
    if (doc)
      doc->reset();
    const ssize_t written = ::write(fds[1], &r, sizeof r);
    ::_exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  ::close(fds[1]);
  ChildOpen r;
  const ssize_t got = ::read(fds[0], &r, sizeof r);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof r));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return r;
}

std::string small_record() {
  return doc_file_pretty_text(DocFile{"kovra", 6, 0, make_recipe({make_step(1, box_kind("10"))})});
}

// A member no record reads, holding an array of `mib` MiB of zeros.
std::string with_unknown_array(std::string record, std::size_t mib, std::string_view after) {
  std::string junk = "\"zz_neznamy\": [0";
  junk.reserve((mib << 20) + 64);
  while (junk.size() < (mib << 20))
    junk += ",0";
  junk += "], ";
  record.insert(record.find(after) + after.size(), junk);
  return record;
}

TEST(DocFileBounds, OpeningStaysSmallAndQuickWhateverTheFileHolds) {
  constexpr std::size_t kJunkMib = 8; // 4 million elements: about 100 MiB as a value tree
  const std::string cache_index =
      R"([{"step": 1, "fp": "00000000000000aa", "file": "cache/00000000000000aa.bin"}])";
  struct Row {
    std::string what;
    std::function<FileBytes()> make;
    bool opens;
    std::string error;
    long max_grown_mib; // at most this much more memory at the peak than before
  };
  const std::vector<Row> rows = {
      {"huge array under an unknown key of the file record",
       [&] {
         return make_zip({{"document.json", with_unknown_array(small_record(), kJunkMib, "{")}});
       },
       true, "", kJunkMib + 40},
      {"huge array under an unknown key of a step",
       [&] {
         return make_zip(
             {{"document.json", with_unknown_array(small_record(), kJunkMib, "\"steps\": [\n      {")}});
       },
       true, "", kJunkMib + 24},
      {"cache entry claiming to unpack to 1.9 GiB",
       [&] {
         auto b = make_zip({{"document.json", small_record()},
                            {"cache/00000000000000aa.bin", "1 0 Těleso\n"},
                            {"cache/index.json", cache_index}});
         patch_uncompressed_size(b, "cache/00000000000000aa.bin", 1900u << 20);
         return b;
       },
       true, "", 24},
      {"cache entry unpacking to 80 MiB from a small file",
       [&] {
         return make_zip({{"document.json", small_record()},
                          {"cache/00000000000000aa.bin", std::string(80u << 20, '\n')},
                          {"cache/index.json", cache_index}});
       },
       true, "", 24},
      {"embedded mesh unpacking to 80 MiB from a small file",
       [&] {
         Recipe r = make_recipe({make_step(1, import_stl(stl_key('a')))});
         return make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})},
                          {stl_key('a'), std::string(80u << 20, ' ')}});
       },
       false,
       "Chyba souboru: archiv se rozbalí na mnohonásobek své velikosti, je nejspíš podvržený (zip bomba)",
       24},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const FileBytes bytes = row.make();
    ASSERT_LT(bytes.size(), std::size_t{10} << 20);
    const ChildOpen r = open_in_child(bytes);
    EXPECT_EQ(r.opened, row.opens) << r.error;
    if (!row.opens) {
      EXPECT_EQ(std::string(r.error), row.error);
    }
#ifndef KOVRA_SANITIZED
    EXPECT_LT(r.grown_kib, row.max_grown_mib * 1024) << r.grown_kib / 1024 << " MiB";
    EXPECT_LT(r.cpu_seconds, 2.0);
#endif
  }
}

} // namespace
} // namespace kovra::doc
