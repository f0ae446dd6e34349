#pragma once

// Text rules the program shares: how a design name becomes a file name (the save dialog and the
// cloud panel), how Czech letters are folded to ASCII for step names and export file tokens,
// which files are model files that are imported rather than opened, the search key that makes
// typed text and Czech labels comparable (case and the Czech diacritics do not count), and the
// quick command search that ranks the commands of the main window's quick box for a typed text.
// The shell hands in its commands as plain rows, so this component knows nothing of the command
// registry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::core {

// Each of < > : " / \ | ? * and each control character (U+0000-U+001F, U+007F-U+009F) becomes
// one "_"; every other character stays, letters with diacritics and blanks included.
[[nodiscard]] std::string sanitize_file_name(std::string_view text);
// The file name (without extension) proposed for a design: `sanitize_file_name`, white space
// trimmed at both ends, then the dots at the end removed ("a ." keeps its blank); "navrh" when
// nothing is left.
[[nodiscard]] std::string default_design_file_name(std::string_view text);

// The Czech letters á č ď é ě í ň ó ř š ť ú ů ý ž and their capitals replaced by their letters
// without the diacritic; every other character stays.
[[nodiscard]] std::string strip_diacritics(std::string_view text);
// ASCII letters, digits, "-" and "." stay; every other character (and every byte that is not
// UTF-8) becomes one "_".
[[nodiscard]] std::string ascii_name_token(std::string_view text);

// Whether the file name's extension (after its last dot; ".stl" and ".." have none), lower-cased
// in ASCII, is step, stp, stl or 3mf: a model file that is imported, not opened.
[[nodiscard]] bool is_model_file_name(const std::filesystem::path& path);

// The text lower-cased by Unicode's root-locale rules, then each of the Czech lower-case letters
// á é ě í ó ú ů ý č ď ň ř š ť ž replaced by its letter without the diacritic; every other
// character stays.
[[nodiscard]] std::string search_key(std::string_view text);

// What the quick search needs of one command: its id, its Czech label and its tool bar category
// (0-7 model mode, 8 offered nowhere, 9-12 sketch mode).
struct QuickCommand {
  std::string_view id;
  std::string_view label;
  std::uint8_t category = 0;
  friend bool operator==(const QuickCommand&, const QuickCommand&) = default;
};

// The rank of a command for an already keyed query: 0 when the label key or the id read with
// blanks for "_" starts with the query, 1 when one of their words (runs of letters and digits)
// does, 2 when either contains it (and for an empty query), none when neither does.
[[nodiscard]] std::optional<std::uint8_t> quick_match_score(const QuickCommand& command,
                                                            std::string_view query_key);

// The rows (indexes into `commands`) the quick box lists for `text`, best first, at most 10:
// only commands of the mode (categories 9-12 with a sketch open, 0-7 otherwise), ordered by
// score, then by their place in `recent` (most recent first; never used ones after all used
// ones), then by registration order, then by id.
[[nodiscard]] std::vector<std::size_t> quick_search_top10(std::span<const QuickCommand> commands,
                                                          std::span<const std::string> recent,
                                                          bool sketch_mode, std::string_view text);

} // namespace kovra::core
