// The plugin folder list: KOVRA_PLUGINS split as a Windows path list, the folder beside the
// program or the source tree's folder above it, and the user's folder, on real folder trees.

#include "kovra-plugin/src/host/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace kovra::plugin {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PluginPaths, PathListSplitting) {
  struct Case {
    std::string_view text;
    Paths entries;
  };
  const Case cases[] = {
      {"a;b", {"a", "b"}},
      {"", {""}},
      {";", {"", ""}},
      {"a;;b;", {"a", "", "b", ""}},
      {"\"C:\\Pluginy;stare\";D:\\p", {"C:\\Pluginy;stare", "D:\\p"}},
      {"\"a\"\"b\";c", {"ab", "c"}},
      {"a\"b;c\"d;e", {"ab;cd", "e"}},
      {"\"open;to the end", {"open;to the end"}},
      {"/usr/a:/usr/b", {"/usr/a:/usr/b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_path_list(c.text), c.entries) << c.text;
}

// Sets or unsets KOVRA_PLUGINS for one test.
class PluginPathsEnv : public ::testing::Test {
protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_plugin_paths_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::unsetenv("KOVRA_PLUGINS");
  }
  void TearDown() override {
    ::unsetenv("KOVRA_PLUGINS");
    std::filesystem::remove_all(dir);
  }
  void folder(const std::filesystem::path& relative) { std::filesystem::create_directories(dir / relative); }
  void file(const std::filesystem::path& relative, std::string_view text) {
    std::filesystem::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << text;
  }
};

TEST_F(PluginPathsEnv, NothingKnownGivesNoFolders) {
  EXPECT_EQ(plugin_dirs({}), Paths{});
}

TEST_F(PluginPathsEnv, EnvironmentEntriesFirstThenTheUserFolder) {
  ::setenv("KOVRA_PLUGINS", "/p1;\"/p 2;x\";", 1);
  folder("bin/plugins");
  EXPECT_EQ(plugin_dirs({dir / "bin", "/u/Kovra/plugins"}),
            (Paths{"/p1", "/p 2;x", "", dir / "bin" / "plugins", "/u/Kovra/plugins"}));
  ::setenv("KOVRA_PLUGINS", "", 1);
  EXPECT_EQ(plugin_dirs({std::nullopt, "/u"}), (Paths{"", "/u"}));
}

// The program lies at <dir>/tree/build/default/app; the source tree's root is <dir>/tree.
TEST_F(PluginPathsEnv, BesideTheProgramOrInTheSourceTreeAboveIt) {
  const std::filesystem::path program = dir / "tree" / "build" / "default" / "app";
  folder("tree/build/default/app");
  folder("tree/plugins");
  file("tree/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(kovra LANGUAGES C CXX)\n");
  // A folder between them with plugins but no build manifest of this project does not qualify.
  folder("tree/build/plugins");
  file("tree/build/CMakeLists.txt", "project(other)\n");

#ifdef KOVRA_DEV_TREE
  const Paths from_tree{dir / "tree" / "plugins", "/u"};
#else
  const Paths from_tree{"/u"};
#endif
  EXPECT_EQ(plugin_dirs({program, "/u"}), from_tree);
  EXPECT_EQ(plugin_dirs({program / "", "/u"}), from_tree); // a trailing separator changes nothing

  // A "plugins" file beside the program is no folder: the tree is still looked at.
  file("tree/build/default/app/plugins", "");
  EXPECT_EQ(plugin_dirs({program, "/u"}), from_tree);
  // A "plugins" folder beside the program hides the tree's.
  std::filesystem::remove(program / "plugins");
  folder("tree/build/default/app/plugins");
  EXPECT_EQ(plugin_dirs({program, "/u"}), (Paths{program / "plugins", "/u"}));
}

TEST_F(PluginPathsEnv, TheSourceTreeIsLookedForFourLevelsUp) {
  folder("tree/plugins");
  file("tree/CMakeLists.txt", "project(kovra)\n");
  folder("tree/a/b/c/d/e");
#ifdef KOVRA_DEV_TREE
  EXPECT_EQ(plugin_dirs({dir / "tree/a/b/c/d", std::nullopt}), (Paths{dir / "tree" / "plugins"}));
#endif
  EXPECT_EQ(plugin_dirs({dir / "tree/a/b/c/d/e", std::nullopt}), Paths{});
  // Without a plugins folder the tree's root does not qualify either.
  std::filesystem::remove(dir / "tree" / "plugins");
  EXPECT_EQ(plugin_dirs({dir / "tree/a", std::nullopt}), Paths{});
  // The search stops at the root.
  EXPECT_EQ(plugin_dirs({std::filesystem::path("/"), std::nullopt}), Paths{});
}

} // namespace
} // namespace kovra::plugin
