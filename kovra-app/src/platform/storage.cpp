/*
 * Keeps string pairs in a sorted map and converts them to lines of escaped text and back. Opening
 * reads the whole file and hands it to the parser; after that, reads and edits touch only the map,
 * so a change reaches the disk only when flush writes a sibling file and renames it over the
 * target. Escaping on the way out and unescaping on the way in must mirror each other, or saved
 * files stop loading. The environment lookups choose the folders, and failed reads or writes come
 * back as error text.
 */
#include "kovra-app/src/platform/storage.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "kovra-core/src/platform/process.hpp"
#include "kovra-doc/src/doc_zip.hpp"

namespace kovra::app::platform {

namespace {

// Keys end at the first unescaped '=', entries at the end of the line; so both escape the
// backslash, line breaks and tabs, and keys the equals sign too.
void append_escaped(std::string& out, std::string_view text, bool key) {
  for (char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '=':
      // The reader splits at the first bare '=', so only a key has to hide its own: key "a=b" with
      // value "c=d" is written as a\=b=c=d.
      out += key ? "\\=" : "=";
      break;
    default:
      out += c;
    }
  }
}

// Inverse of append_escaped for the character after a backslash. An unknown one gives nothing,
// which makes from_text reject the whole text.
std::optional<char> unescape(char c) {
  switch (c) {
  case '\\':
    return '\\';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  case '=':
    return '=';
  default:
    return std::nullopt;
  }
}

} // namespace

// The pointer belongs to the process environment and may dangle once the variable changes, so copy
// the text before keeping it, as the folder functions do by building a path.
const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::optional<std::filesystem::path> app_data_folder(std::string_view app_name) {
  if (const char* appdata = env_value("APPDATA"))
    return std::filesystem::path(appdata) / app_name;
  if (const char* xdg = env_value("XDG_DATA_HOME"))
    return std::filesystem::path(xdg) / app_name;
  if (const char* home = env_value("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / app_name;
  return std::nullopt;
}

std::optional<std::filesystem::path> user_plugin_folder() {
  auto folder = app_data_folder("Kovra");
  if (folder)
    *folder /= "plugins";
  return folder;
}

Storage::Storage(std::filesystem::path file) : file_(std::move(file)) {}

std::expected<Storage, std::string> Storage::open(std::filesystem::path file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return Storage(std::move(file));
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::unexpected(fmt::format("Úložiště {}: soubor nelze otevřít", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  // For an empty file the insertion sets failbit on `text`, not on `in`, so it passes this test
  // and parses to an empty storage.
  if (in.bad())
    return std::unexpected(fmt::format("Úložiště {}: soubor nelze přečíst", file.string()));
  return from_text(std::move(file), text.str());
}

std::optional<std::string> Storage::get(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end())
    return std::nullopt;
  return it->second;
}

void Storage::set(std::string_view key, std::string value) {
  entries_.insert_or_assign(std::string(key), std::move(value));
}

void Storage::remove(std::string_view key) {
  // An absent key is left alone, because erase must not be given end().
  if (const auto it = entries_.find(key); it != entries_.end())
    entries_.erase(it);
}

std::string Storage::to_text() const {
  std::string out;
  // The map iterates in key order, so equal contents give equal text whatever the order of the set
  // calls.
  for (const auto& [key, value] : entries_) {
    append_escaped(out, key, true);
    out += '=';
    append_escaped(out, value, false);
    out += '\n';
  }
  return out;
}

std::expected<Storage, std::string> Storage::from_text(std::filesystem::path file, std::string_view text) {
  Storage s(std::move(file));
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t end = text.find('\n');
    // Without a further '\n', `end` is npos and substr takes the rest, so a last line lacking its
    // break is still read.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank lines are skipped but already counted, which keeps the line numbers in the errors true
    // to the file.
    if (line.empty())
      continue;
    std::string key, value;
    std::string* into = &key;
    bool escape = false, split = false;
    for (char c : line) {
      if (escape) {
        const auto u = unescape(c);
        if (!u)
          return std::unexpected(fmt::format("Úložiště: neplatná sekvence na řádku {}", line_no));
        *into += *u;
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '=' && !split) {
        // Later bare '=' characters fall through to the value: a\=b=c=d gives key "a=b" and value
        // "c=d".
        split = true;
        into = &value;
      } else {
        *into += c;
      }
    }
    // Rejects a line that ends in a lone backslash or has no separator; an empty key or value is
    // accepted.
    if (escape || !split)
      return std::unexpected(fmt::format("Úložiště: neplatný řádek {}", line_no));
    // When a key occurs twice, the later line wins.
    s.entries_.insert_or_assign(std::move(key), std::move(value));
  }
  return s;
}

std::expected<void, std::string> Storage::flush() const {
  std::error_code ec;
  const std::filesystem::path folder = file_.parent_path();
  if (!folder.empty())
    std::filesystem::create_directories(folder, ec);
  // For a bare file name no folder is created and `ec` is still clear, so this passes.
  if (ec)
    return std::unexpected(
        fmt::format("Úložiště {}: složku nelze vytvořit: {}", folder.string(), ec.message()));
  // The suffix is added to the full name, giving for example storage.txt.1234.tmp. The file thus
  // lies in the target's folder, where a rename can replace the target, and the process id keeps
  // two running programs off each other's temporary.
  std::filesystem::path temp = file_;
  temp += fmt::format(".{}.tmp", ::getpid());
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const std::string text = to_text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes the buffered bytes out before the check; an error first met in the destructor would
    // go unnoticed.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return std::unexpected(fmt::format("Úložiště {}: zápis selhal", temp.string()));
    }
  }
  if (auto r = doc::rename_with_retry(temp, file_); !r) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(fmt::format("Úložiště {}: {}", file_.string(), r.error().message()));
  }
  return {};
}

std::optional<std::filesystem::path> program_path() {
  return core::platform::program_path();
}

} // namespace kovra::app::platform
