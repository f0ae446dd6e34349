// The scan of real plugin folder trees, the choice between versions of one plugin, icon paths,
// the refusal of manifest paths that lead out of their folder, and the registry built once.

#include "kovra-core/src/fnv.hpp"
#include "kovra-plugin/src/host/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

namespace kovra::plugin {
namespace {

using ::testing::ElementsAre;

// Gives each test a directory tree of its own, made empty before the body runs and removed after
// it. Tests lay out plugin folders with write() and plugin(), scan them with scan(), and compare
// the result through listing().
class PluginScan : public ::testing::Test {
protected:
  // The process id keeps test processes that run side by side apart, and the test's name keeps the
  // tests of one process apart. The name can be asked for here because the fixture is constructed
  // when its test is already the current one.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_plugin_scan_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // A run that was killed skips TearDown, and a later process can get the same id, so leftovers
    // are cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::filesystem::path& relative, std::string_view bytes) {
    // Parents are made on demand, so a test can name a nested path such as "je/ikony/kolo.png" at
    // once.
    std::filesystem::create_directories((dir / relative).parent_path());
    // The length comes from the view, so bytes after a NUL are written too. The stream is a
    // temporary: it is flushed and closed at the end of the statement, before a scan can read the
    // file.
    std::ofstream(dir / relative, std::ios::binary) << bytes;
  }
  // A plugin folder <relative> whose manifest has the id and version and the extra lines.
  void plugin(const std::filesystem::path& relative, std::string_view id, std::string_view version,
              std::string_view extra = "") {
    // The extra text comes after the required top-level keys, so it can hold further keys such as
    // icon or wasm.
    write(relative / "plugin.toml",
          fmt::format("id = \"{}\"\nversion = \"{}\"\nname = \"N\"\napi = \"0.1\"\n{}", id, version, extra));
  }
  // The order of the folders matters: the scan meets the plugins of earlier folders first.
  PluginRegistry scan(const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> dirs;
    for (const auto& f : folders)
      dirs.push_back(dir / f);
    return scan_plugins(dirs);
  }
  // "<id> <version> <folder relative to dir>" of each plugin.
  static std::vector<std::string> listing(const PluginRegistry& r, const std::filesystem::path& base) {
    std::vector<std::string> out;
    // Paths are given relative to the base, so expected lists do not depend on the temporary
    // directory. The order of the registry is kept, as the tests check it.
    for (const auto& p : r.plugins)
      out.push_back(fmt::format("{} {} {}", p->manifest.id, p->manifest.version,
                                p->folder.lexically_relative(base).string()));
    return out;
  }
};

// Four kinds of nothing: a folder that does not exist, an empty one, one whose entries are a plain
// file and a folder without a manifest, and a path that is itself a file. An empty list of folders
// is the fifth.
TEST_F(PluginScan, NothingFoundIsNoError) {
  std::filesystem::create_directories(dir / "empty");
  write("a/plain_file", "x");
  std::filesystem::create_directories(dir / "a" / "no_manifest");
  const PluginRegistry r = scan({"missing", "empty", "a", "a/plain_file"});
  EXPECT_TRUE(r.plugins.empty());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(scan_plugins({}).plugins.empty());
}

TEST_F(PluginScan, RefusedManifestsLeaveOneLineEach) {
  // One good plugin among the bad ones shows that a refusal does not stop the scan.
  plugin("p/dobry", "kovra.dobry", "1.0.0");
  plugin("p/spatne_id", "spatné id", "1.0.0");
  plugin("p/spatna_verze", "kovra.verze", "1.0.0-beta");
  write("p/neni_toml/plugin.toml", "id = \n");
  // The byte 0xff occurs in no valid UTF-8 text.
  write("p/neni_utf8/plugin.toml", "id = \"\xff\"\n");
  // One byte over the limit. The text is one long TOML comment, so its size is the sole reason to
  // refuse it.
  write("p/velky/plugin.toml", std::string(kManifestFileLimit + 1, '#'));
  std::filesystem::create_directories(dir / "p" / "slozka" / "plugin.toml"); // a folder, not a manifest
  const PluginRegistry r = scan({"p"});
  EXPECT_THAT(listing(r, dir), ElementsAre("kovra.dobry 1.0.0 p/dobry"));
  const std::string p = (dir / "p").string();
  // The lines follow the byte order of the folder names, not the order in which the test made
  // them. In "id = \n" the missing value is noticed at the newline, the sixth character. The
  // folder "slozka" leaves no line.
  EXPECT_THAT(
      r.errors,
      ElementsAre(
          fmt::format("{}/neni_toml: plugin.toml: line 1, column 6: Error while parsing key-value pair: "
                      "expected value, saw '\\n'",
                      p),
          fmt::format("{0}/neni_utf8: {0}/neni_utf8/plugin.toml: soubor není platný text v UTF-8", p),
          fmt::format("{}/spatna_verze: neplatná verze '1.0.0-beta' (očekáváno např. 1.0.0)", p),
          fmt::format("{}/spatne_id: neplatné id pluginu 'spatné id' (jen písmena, čísla, . _ -)", p),
          fmt::format("{0}/velky: {0}/velky/plugin.toml: soubor je větší než 1048576 bajtů", p)));
}

// When a later folder has a higher version, its plugin replaces the earlier one in that one's
// place in the list. So kovra.sikme_kolo stays ahead of kovra.zub even when the copy from "b"
// wins.
TEST_F(PluginScan, HigherVersionTakesTheEarlierPlace) {
  struct Case {
    const char* first;
    const char* second;
    const char* kept; // "a" or "b": the folder whose plugin stays
  };
  // Versions compare number by number: 1.10 beats 1.2 because 10 > 2, though as text it sorts
  // lower. A missing part counts as zero, so 1.2 equals 1.2.0 and the first stays. Spaces around a
  // version and a leading plus are accepted.
  const Case cases[] = {
      {"1.0.0", "1.2", "b"}, {"1.2", "1.10", "b"},  {"1.2", "1.2.0", "a"},
      {"1.2", "1.1.9", "a"}, {"2", "1.99.99", "a"}, {" 1.0 ", "+1.0.1", "b"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    plugin("a/kolo", "kovra.sikme_kolo", c.first);
    plugin("a/zub", "kovra.zub", "1.0");
    plugin("b/kolo", "kovra.sikme_kolo", c.second);
    const PluginRegistry r = scan({"a", "b"});
    // The version is listed as the manifest wrote it, so " 1.0 " or "+1.0.1" must come back
    // unchanged.
    const std::string kept = std::string(c.kept) == "a" ? c.first : c.second;
    EXPECT_THAT(listing(r, dir),
                ElementsAre(fmt::format("kovra.sikme_kolo {} {}/kolo", kept, c.kept), "kovra.zub 1.0 a/zub"))
        << c.first << " then " << c.second;
    // Losing to another version is not an error.
    EXPECT_TRUE(r.errors.empty());
  }
}

// Capitals sort before small letters in byte order, so the scan meets A, Zeta, a, b. Versions "1"
// and "1.0" are equal, so the plugin in p/A, met first, stays and p/a is dropped.
TEST_F(PluginScan, EntriesInByteOrderAndTheFirstOfEqualVersionsStays) {
  plugin("p/b", "id.b", "1");
  plugin("p/a", "stejne", "1.0");
  plugin("p/A", "stejne", "1");
  plugin("p/Zeta", "id.zeta", "1");
  const PluginRegistry r = scan({"p"});
  EXPECT_THAT(listing(r, dir), ElementsAre("stejne 1 p/A", "id.zeta 1 p/Zeta", "id.b 1 p/b"));
}

// The second pass finds the same version of "dobry" again, which changes nothing, while the
// refusal of "zly" is recorded by each pass.
TEST_F(PluginScan, AFolderNamedTwiceKeepsItsPluginsOnceAndReportsTwice) {
  plugin("p/dobry", "dobry", "1");
  plugin("p/zly", "zly", "x");
  const PluginRegistry r = scan({"p", "p"});
  EXPECT_THAT(listing(r, dir), ElementsAre("dobry 1 p/dobry"));
  const std::string line =
      fmt::format("{}: neplatná verze 'x' (očekáváno např. 1.0.0)", (dir / "p" / "zly").string());
  EXPECT_THAT(r.errors, ElementsAre(line, line));
}

TEST_F(PluginScan, LookupIsCaseSensitive) {
  plugin("p/kolo", "Kovra.Kolo", "1");
  const PluginRegistry r = scan({"p"});
  ASSERT_NE(plugin_by_id(r, "Kovra.Kolo"), nullptr);
  EXPECT_EQ(plugin_by_id(r, "Kovra.Kolo")->folder, dir / "p" / "kolo");
  EXPECT_EQ(plugin_by_id(r, "kovra.kolo"), nullptr);
  // An empty id finds nothing and gives null, like an unknown one.
  EXPECT_EQ(plugin_by_id(r, ""), nullptr);
}

// A path is returned when the manifest names an icon and a file is there. No icon key, a missing
// file and a folder under that name each give nothing.
TEST_F(PluginScan, IconPaths) {
  plugin("p/bez", "bez", "1");
  plugin("p/chybi", "chybi", "1", "icon = \"ikona.png\"\n");
  plugin("p/slozka", "slozka", "1", "icon = \"ikony\"\n");
  std::filesystem::create_directories(dir / "p" / "slozka" / "ikony");
  plugin("p/je", "je", "1", "icon = \"ikony/kolo.png\"\n");
  write("p/je/ikony/kolo.png", "png");
  plugin("p/odkaz", "odkaz", "1", "icon = \"odkaz.png\"\n");
  write("p/odkaz/skutecna.png", "png");
  std::filesystem::create_symlink("skutecna.png", dir / "p" / "odkaz" / "odkaz.png");
  const PluginRegistry r = scan({"p"});
  ASSERT_EQ(r.plugins.size(), 5u) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(plugin_icon_path(*plugin_by_id(r, "bez")), std::nullopt);
  EXPECT_EQ(plugin_icon_path(*plugin_by_id(r, "chybi")), std::nullopt);
  EXPECT_EQ(plugin_icon_path(*plugin_by_id(r, "slozka")), std::nullopt);
  EXPECT_EQ(plugin_icon_path(*plugin_by_id(r, "je")), dir / "p" / "je" / "ikony/kolo.png");
  // For a link the answer is the path of the link itself, not of its target.
  EXPECT_EQ(plugin_icon_path(*plugin_by_id(r, "odkaz")), dir / "p" / "odkaz" / "odkaz.png");
}

// The content hash covers id, version and the module's bytes, nothing else, and a plugin's files
// are hashed once: a module changed after the first question does not change the answer.
TEST_F(PluginScan, ContentHashOfIdVersionAndModuleComputedOnce) {
  using namespace std::string_view_literals;
  plugin("p/kolo", "kolo", "1.2", "description = \"jedno\"\n");
  // The literal needs its sv suffix: as a plain C string it would end at the first NUL, before any
  // byte of the module.
  write("p/kolo/plugin.wasm", "\0asm\x01\0\0\0"sv);
  plugin("p/bez", "bez", "1");
  plugin("p/jinde", "jinde", "2", "wasm = \"sub/m.wasm\"\n");
  write("p/jinde/sub/m.wasm", "modul");
  const PluginRegistry r = scan({"p"});
  ASSERT_EQ(r.plugins.size(), 3u) << (r.errors.empty() ? "" : r.errors[0]);
  // The hashed text is the id, a NUL, the version, a NUL and the module's bytes. The NULs keep id
  // "a1" with version "2" apart from id "a" with version "12". The literals are split because "\0"
  // written right before "1.2" would be read as the octal escape \01.
  const struct {
    const char* id;
    std::string_view covered;
  } cases[] = {
      {"kolo", "kolo\0"
               "1.2\0"
               "\0asm\x01\0\0\0"sv},
      {"bez", "bez\0"
              "1\0"sv}, // no module file: nothing added for it
      {"jinde", "jinde\0"
                "2\0"
                "modul"sv},
  };
  for (const auto& c : cases) {
    const LoadedPlugin& p = *plugin_by_id(r, c.id);
    EXPECT_EQ(plugin_hash(p.manifest, p.folder), core::fnv1a64(c.covered)) << c.id;
    // This is the first question for each plugin, and it fixes the answer that the end of the test
    // relies on.
    EXPECT_EQ(plugin_fingerprint_part(p), core::fnv1a64(c.covered)) << c.id;
  }
  // The description is not covered; the module is, but only as it was at the first question.
  const LoadedPlugin& kolo = *plugin_by_id(r, "kolo");
  doc::Manifest described = kolo.manifest;
  described.description = "jiné";
  EXPECT_EQ(plugin_hash(described, kolo.folder), plugin_hash(kolo.manifest, kolo.folder));
  write("p/kolo/plugin.wasm", "jiny modul");
  // plugin_hash reads the file each time, so it sees the new module.
  EXPECT_NE(plugin_hash(kolo.manifest, kolo.folder), core::fnv1a64("kolo\0"
                                                                   "1.2\0"
                                                                   "\0asm\x01\0\0\0"sv));
  // The fingerprint still is that of the old bytes, kept from the first question.
  EXPECT_EQ(plugin_fingerprint_part(kolo), core::fnv1a64("kolo\0"
                                                         "1.2\0"
                                                         "\0asm\x01\0\0\0"sv));
}

TEST_F(PluginScan, ManifestPathsStayInsideThePluginFolder) {
  // The target of the first link really exists, so that case is refused for where it leads and not
  // because the file is missing.
  write("venku.wasm", "wasm");
  struct Case {
    const char* extra;   // manifest lines
    const char* link;    // when set: "plugin.wasm" in the folder is a link to this
    const char* refused; // the path named in the error, or null when accepted
  };
  // Paths with ".." are refused even when they end up inside, as "sub/../plugin.wasm" does.
  // Without a wasm key the module is "plugin.wasm", so a link of that name is followed and judged
  // by its target. Accepted paths need not exist: no case writes a module.
  const Case cases[] = {
      {"wasm = \"../x.wasm\"\n", nullptr, "../x.wasm"},
      {"wasm = \"/etc/passwd\"\n", nullptr, "/etc/passwd"},
      {"wasm = \"sub/../../x.wasm\"\n", nullptr, "sub/../../x.wasm"},
      {"wasm = \"sub/../plugin.wasm\"\n", nullptr, "sub/../plugin.wasm"},
      {"icon = \"../../ikona.png\"\n", nullptr, "../../ikona.png"},
      {"icon = \"/usr/share/pixmaps/x.png\"\n", nullptr, "/usr/share/pixmaps/x.png"},
      {"", "../../venku.wasm", "plugin.wasm"},
      {"", "/etc/passwd", "plugin.wasm"},
      {"wasm = \"build/m.wasm\"\nicon = \"i.png\"\n", nullptr, nullptr},
      {"wasm = \"./m.wasm\"\n", nullptr, nullptr},
      {"", "jiny.wasm", nullptr}, // a link that stays inside
  };
  for (const Case& c : cases) {
    // Just the plugin tree is cleared between cases, as "venku.wasm" beside it must stay.
    std::filesystem::remove_all(dir / "p");
    plugin("p/x", "x", "1", c.extra);
    if (c.link)
      std::filesystem::create_symlink(c.link, dir / "p" / "x" / "plugin.wasm");
    const PluginRegistry r = scan({"p"});
    if (c.refused) {
      EXPECT_TRUE(r.plugins.empty()) << c.extra << c.link;
      EXPECT_THAT(r.errors, ElementsAre(fmt::format("{}: plugin.toml: cesta '{}' vede mimo složku pluginu",
                                                    (dir / "p" / "x").string(), c.refused)))
          << c.extra;
    } else {
      EXPECT_EQ(r.plugins.size(), 1u) << c.extra;
      EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    }
  }
}

// OnceSlot::get calls the given function when the slot is empty and hands its value to callers
// that arrive meanwhile or later.
TEST(OnceSlot, MadeOnceWhileOthersWaitAndRetriedAfterAThrow) {
  const OnceSlot<int> slot;
  std::atomic<int> made = 0;
  std::barrier start(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector is read after the joins, so it needs no
  // lock.
  std::vector<int> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The barrier releases the eight threads together, and the sleep keeps the first maker busy
      // long enough for the others to arrive while it works.
      start.arrive_and_wait();
      seen[t] = slot.get([&] {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 42;
      });
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(seen, std::vector<int>(8, 42));

  const OnceSlot<std::string> failing;
  // A throw reaches the caller and leaves the slot empty, so the next call makes the value. The
  // third call gets "znovu" again and its own function is not run.
  EXPECT_THROW((void)failing.get([]() -> std::string { throw std::runtime_error("disk"); }),
               std::runtime_error);
  EXPECT_EQ(failing.get([] { return std::string("znovu"); }), "znovu");
  EXPECT_EQ(failing.get([] { return std::string("potřetí"); }), "znovu");
}

// The process-wide registry (each test runs in a process of its own).
TEST_F(PluginScan, ProcessRegistryIsBuiltOnceForAllThreads) {
  plugin("env/kolo", "kovra.sikme_kolo", "1.0.0");
  plugin("user/zub", "kovra.zub", "2");
  ::setenv("KOVRA_PLUGINS", (dir / "env").c_str(), 1);
  // KOVRA_PLUGINS is set before the threads start, because changing the environment while another
  // thread reads it is a data race.
  const PluginPlaces places{std::nullopt, dir / "user"};
  std::barrier start(2);
  std::shared_ptr<const PluginRegistry> got[2];
  std::thread a([&] {
    start.arrive_and_wait();
    got[0] = plugin_registry(places);
  });
  std::thread b([&] {
    start.arrive_and_wait();
    got[1] = plugin_registry(places);
  });
  a.join();
  b.join();
  ::unsetenv("KOVRA_PLUGINS");
  ASSERT_NE(got[0], nullptr);
  // The same pointer, not just equal contents: both threads were given one registry.
  EXPECT_EQ(got[0], got[1]);
  EXPECT_THAT(listing(*got[0], dir), ElementsAre("kovra.sikme_kolo 1.0.0 env/kolo", "kovra.zub 2 user/zub"));
  // Later calls get the same registry, whatever they pass; the disk is not read again.
  plugin("user/novy", "kovra.novy", "1");
  // Even empty places give the registry already built, and the plugin added meanwhile is not in
  // it.
  EXPECT_EQ(plugin_registry({}), got[0]);
  EXPECT_EQ(got[0]->plugins.size(), 2u);
}

} // namespace
} // namespace kovra::plugin
