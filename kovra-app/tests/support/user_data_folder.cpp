// Every App a test builds keeps its recent list and recovery session in the user's data folder:
// the test program points that folder at a temporary one of its own (unless the caller chose one
// through APPDATA), so tests never read or change the real user's files and never meet each
// other's sessions. The folder goes when the program ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct UserDataFolder {
  UserDataFolder() {
    if (std::getenv("APPDATA"))
      return;
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra_test_data_XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
      folder = pattern;
      ::setenv("APPDATA", folder.c_str(), 1);
    }
  }
  ~UserDataFolder() {
    if (folder.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

const UserDataFolder kFolder;

} // namespace
