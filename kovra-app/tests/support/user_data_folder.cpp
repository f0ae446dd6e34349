// Every App a test builds keeps its recent list and recovery session in the user's data folder:
// the test program points that folder at a temporary one of its own (unless the caller chose one),
// so tests never read or change the real user's files; and each test gets a fresh folder inside
// it, so tests never meet each other's recent lists and sessions, whether CTest runs them one a
// process or the whole program runs in one. The variable is put back when a test ends, also when
// the test set it itself. A test's folder goes when the test ends, the program's when the program
// ends.
//
// The unit tests name the folder through APPDATA, which wins over every other place; a caller's
// APPDATA is a choice made for the tests. The window tests name it through XDG_DATA_HOME, where
// the window layer's own tests put their folders and where a program they start looks when they
// clear APPDATA; a caller's XDG_DATA_HOME is the desktop's own, so theirs is set whatever it was.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kovra-app/tests/support/ended_runs.hpp"

#ifndef KOVRA_TEST_DATA_VARIABLE
#define KOVRA_TEST_DATA_VARIABLE "APPDATA"
#endif

namespace {

constexpr const char* kVariable = KOVRA_TEST_DATA_VARIABLE;
const bool kCallerChooses = std::string_view(kVariable) == "APPDATA";

class UserDataFolder : public ::testing::EmptyTestEventListener {
public:
  UserDataFolder() {
    if (kCallerChooses && std::getenv(kVariable))
      return;
    kovra::app::test::remove_folders_of_ended_runs("kovra_test_data_");
    std::string pattern = (std::filesystem::temp_directory_path() /
                           ("kovra_test_data_" + std::to_string(::getpid()) + "_XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data())) {
      program_ = pattern;
      ::setenv(kVariable, program_.c_str(), 1);
    }
  }
  ~UserDataFolder() override {
    if (program_.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(program_, ec);
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    if (program_.empty())
      return;
    test_ = program_ / std::to_string(++tests_);
    std::error_code ec;
    std::filesystem::create_directories(test_, ec);
    ::setenv(kVariable, test_.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (test_.empty())
      return;
    ::setenv(kVariable, program_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(test_, ec);
    test_.clear();
  }

private:
  std::filesystem::path program_, test_;
  int tests_ = 0;
};

// The listener list owns and deletes the listener when the program ends.
[[maybe_unused]] const bool kFolder = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new UserDataFolder);
  return true;
}();

} // namespace
