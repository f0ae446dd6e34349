/*
 * Registers a GoogleTest environment that builds one assets folder per process, points
 * KOVRA_ASSETS at it before the tests and deletes it afterwards.
 */
#include "kovra-app/tests/support/test_assets.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/tests/support/ended_runs.hpp"

namespace kovra::app::test {

namespace {

class TestAssets : public ::testing::Environment {
public:
  void SetUp() override {
    // The prefix must match the folder name built in test_assets(), or leftovers are not found.
    remove_folders_of_ended_runs("kovra_test_assets_");
    clear_test_assets();
    ::setenv("KOVRA_ASSETS", test_assets().c_str(), 1);
    ASSERT_EQ(assets_dir(), test_assets()) << "the assets folder was looked up before the tests ran";
  }
  void TearDown() override {
    ::unsetenv("KOVRA_ASSETS");
    // The parent carries the process number; removing only "assets" would leave it behind.
    std::filesystem::remove_all(test_assets().parent_path());
  }
};
// GoogleTest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const kTestAssets =
    ::testing::AddGlobalTestEnvironment(new TestAssets);

} // namespace

const std::filesystem::path& test_assets() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_test_assets_" + std::to_string(::getpid())) / "assets";
  return dir;
}

void clear_test_assets() {
  // A missing folder is no error, so the first call works too.
  std::filesystem::remove_all(test_assets());
  std::filesystem::create_directories(test_assets() / "iconpacks");
}

} // namespace kovra::app::test
