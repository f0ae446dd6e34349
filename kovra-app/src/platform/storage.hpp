#pragma once

// The program's persistent key-value storage of UI state: one text file of escaped key and value
// lines in the application's data folder, read once at start and written back whole by a
// temporary sibling, a flush to disk and a rename, so a crash during a save keeps the old file.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app::platform {

// The value of an environment variable; none when it is unset or empty.
[[nodiscard]] const char* env_value(const char* name);

// The application's data folder: $APPDATA/<name> when APPDATA is set, else
// $XDG_DATA_HOME/<name>, else ~/.local/share/<name>; none when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> app_data_folder(std::string_view app_name);

// The user's plugin folder: app_data_folder("Kovra") / "plugins"; none when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> user_plugin_folder();

// The running program's file (from /proc/self/exe); none when the system does not say.
[[nodiscard]] std::optional<std::filesystem::path> program_path();

class Storage {
public:
  // An empty storage written to `file` on flush.
  explicit Storage(std::filesystem::path file);
  // Reads `file`; a missing file is an empty storage, an unreadable one an error text.
  [[nodiscard]] static std::expected<Storage, std::string> open(std::filesystem::path file);

  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  void remove(std::string_view key);
  [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }
  [[nodiscard]] const std::map<std::string, std::string, std::less<>>& entries() const noexcept {
    return entries_;
  }

  // Writes every entry (creating the folder first); the error is a Czech sentence.
  [[nodiscard]] std::expected<void, std::string> flush() const;

  // The file's text form and its reading (exposed for tests).
  [[nodiscard]] std::string to_text() const;
  [[nodiscard]] static std::expected<Storage, std::string> from_text(std::filesystem::path file,
                                                                     std::string_view text);

private:
  std::filesystem::path file_;
  std::map<std::string, std::string, std::less<>> entries_;
};

} // namespace kovra::app::platform
