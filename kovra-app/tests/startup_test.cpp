// The command line: every rule of the option table as one table, the demo words, and the
// default sample mesh.

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"

namespace kovra::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using F = DemoMode::Family;

// One row of the table. Rows leave out the trailing fields when no registration and no log line is
// expected.
struct Case {
  const char* name;
  std::vector<std::string_view> args;
  StartupArgs expected; // `stl` empty means the default "sample.stl"
  int registrations = 0;
  // Parts of the lines that must appear on stderr. An empty list is a rule of its own: nothing may
  // be logged.
  std::vector<std::string> logged = {};
};

// Starts from the default arguments and lets f change them, so a row names only the fields in
// which it differs.
StartupArgs with(auto&& f) {
  StartupArgs a;
  f(a);
  return a;
}

// The options are read from left to right and the later one wins. That holds for bad input too: an
// unknown demo word or an unreadable link is logged and also clears the valid one before it.
TEST(CommandLine, OptionTable) {
  const DeepLink link{"abc", 3};
  const Case cases[] = {
      {"nothing", {}, {}},
      {"unknown demo word", {"--demo", "xyz"}, {}, 0, {"kovra_app: nezname demo: xyz\n"}},
      {"--demo as the last argument", {"--demo"}, {}, 0, {"kovra_app: nezname demo: \n"}},
      {"valid demo word", {"--demo", "rez"}, with([](auto& a) {
         a.demo = {F::Section, 0};
       })},
      {"valid then unknown demo word", {"--demo", "rez", "--demo", "xyz"}, {}, 0, {"nezname demo: xyz"}},
      {"unknown then valid demo word",
       {"--demo", "xyz", "--demo", "model-dira"},
       with([](auto& a) {
         // An unknown word does not stop the parsing, so the valid word after it still sets the
         // mode, and the message stays logged.
         a.demo = {F::Model, 1};
       }),
       0,
       {"nezname demo: xyz"}},
      {"--open with a file", {"--open", "a.kovra"}, with([](auto& a) { a.open = {"a.kovra"}; })},
      {"--open then --open as the last argument", {"--open", "a.kovra", "--open"}, {}},
      {"two --open options: the last wins", {"--open", "a.kovra", "--open", "b.kovra"}, with([](auto& a) {
         a.open = "b.kovra";
       })},
      {"--open followed by --demo opens a file named --demo",
       {"--open", "--demo", "rez"},
       with([](auto& a) { a.open = {"--demo"}; }),
       0,
       {"neznamy argument: rez"}},
      {"--stl with a file", {"--stl", "m.stl"}, with([](auto& a) { a.stl = "m.stl"; })},
      {"--stl as the last argument keeps the sample mesh", {"--stl", "m.stl", "--stl"}, with([](auto& a) {
         // A bare --stl leaves the value as it was, here m.stl from the earlier option, whereas a
         // bare --open, --screenshot or --iconpack clears its value.
         a.stl = "m.stl";
       })},
      {"--screenshot", {"--screenshot", "out/s.png"}, with([](auto& a) { a.screenshot = "out/s.png"; })},
      {"--screenshot as the last argument clears it", {"--screenshot", "a.png", "--screenshot"}, {}},
      {"--iconpack", {"--iconpack", "-"}, with([](auto& a) { a.iconpack = "-"; })},
      {"--iconpack as the last argument clears it", {"--iconpack", "x", "--iconpack"}, {}},
      {"--register-url with other options",
       {"--register-url", "--demo", "osa", "--register-url"},
       with([](auto& a) {
         // The callback runs once for each --register-url, so two of them give 2, and the options
         // in between are still read.
         a.demo = {F::Axis, 0};
       }),
       2},
      {"a deep link", {"kovra://open?file=abc&version=3"}, with([&](auto& a) { a.deep_link = link; })},
      {"two deep links keep the last",
       {"kovra://open?file=zzz", "kovra://open?file=abc&version=3"},
       with([&](auto& a) { a.deep_link = link; })},
      {"a valid link then an unreadable one",
       {"kovra://open?file=abc", "kovra://open?file="},
       {},
       0,
       {"neplatny odkaz: kovra://open?file="}},
      {"letter case differs", {"--Open", "x"}, {}, 0, {"neznamy argument: --Open", "neznamy argument: x"}},
      {"one letter more", {"--demos", "rez"}, {}, 0, {"neznamy argument: --demos"}},
      {"the scheme alone", {"kovra://"}, {}, 0, {"neplatny odkaz: kovra://"}},
  };
  for (const Case& c : cases) {
    int registered = 0;
    ::testing::internal::CaptureStderr();
    // Registration is reached only through the callback passed in, so the test can count the calls
    // without registering anything.
    const StartupArgs got = parse_command_line(c.args, "sample.stl", [&] { ++registered; });
    // The capture has to end before the next row starts its own, since GoogleTest allows only one
    // on stderr at a time.
    const std::string log = ::testing::internal::GetCapturedStderr();
    StartupArgs expected = c.expected;
    if (expected.stl.empty())
      expected.stl = "sample.stl";
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(registered, c.registrations) << c.name;
    // Matching by substring lets a row give just the part of a line that matters, without its
    // prefix. Further lines are not ruled out here.
    for (const std::string& line : c.logged)
      EXPECT_THAT(log, HasSubstr(line)) << c.name;
    if (c.logged.empty()) {
      EXPECT_EQ(log, "") << c.name;
    }
  }
}

TEST(CommandLine, DemoWords) {
  // A mode is a family plus a number within it. Two words may share one mode: sablonovani and
  // profilove-tazeni both give number 1 of the same family.
  const std::pair<const char*, DemoMode> known[] = {
      {"vyber", {F::Select, 0}},
      {"integrace-osa", {F::IntegrationAxis, 0}},
      {"uchyty-presun", {F::Stl, 11}},
      {"rez-rovina", {F::Construct, 2}},
      {"nova-komponenta", {F::Workspace, 4}},
      {"model-skorepina", {F::Model, 10}},
      {"e4m-profily", {F::Model, 20}},
      {"skica-text", {F::Sketch, 6}},
      {"vzhled", {F::InspectInsert, 5}},
      {"plugin_gear", {F::PluginGear, 0}},
      {"sablonovani", {F::ProfileFeature, 1}},
      {"profilove-tazeni", {F::ProfileFeature, 1}},
      {"zavit-kosmeticky", {F::DetailFeature, 6}},
      {"e4a-texty", {F::E4a, 2}},
      {"e4r-prubeh", {F::E4r, 0}},
      {"aktualizace", {F::Account, 2}},
  };
  for (const auto& [word, mode] : known)
    EXPECT_EQ(demo_mode_from_word(word), mode) << word;
  // Words match whole and exactly. The near misses cover the empty word, a capital letter, a
  // trailing blank and extra characters after a known word such as rez.
  for (const char* word : {"", "Vyber", "vyber ", "rez2", "model-plocha2", "prihlaseni-", "none"})
    EXPECT_FALSE(demo_mode_from_word(word)) << word;
}

TEST(CommandLine, DefaultSampleMesh) {
  const test::TempDir dir;
  const auto& root = dir.path;
  std::filesystem::create_directories(root / "app" / "src" / "main");
  std::filesystem::create_directories(root / "app" / "testdata");
  // Without the mesh on disk the result falls back to a relative path, which is built without
  // checking that it exists.
  EXPECT_EQ(default_sample_mesh(root / "app" / "src" / "main"),
            std::filesystem::path("testdata") / kSampleMeshName);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the lookup runs.
  std::ofstream(root / "app" / "testdata" / kSampleMeshName) << "solid s\nendsolid s\n";
  const auto found = default_sample_mesh(root / "app" / "src" / "main");
  EXPECT_TRUE(found.is_absolute());
  // The canonical path is compared because the temporary directory may itself be reached through a
  // symbolic link.
  EXPECT_EQ(found, std::filesystem::canonical(root / "app" / "testdata" / kSampleMeshName));
}

} // namespace
} // namespace kovra::app
