/*
 * Turns text into file names, ASCII tokens and search keys, and ranks commands against a typed
 * query. The character loops step by decoded UTF-8 length and by one byte over malformed input, so
 * they move forward on any bytes. For the quick search the typed text is trimmed and keyed once,
 * each command of the current mode gets a score from its label and id, and the best ten rows are
 * sorted to the front. Labels and query must pass through the same search_key, or they would not
 * compare equal.
 */
#include "kovra-core/src/text_rules.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kovra-core/src/utf8.hpp"

namespace kovra::core {

namespace {

// The Czech lower-case letters whose diacritic the key drops.
char fold_czech(char32_t c) noexcept {
  // 0 means "no folding", so callers can test the result directly. Capitals are not listed: the
  // text has to be lower-cased first.
  switch (c) {
  case U'á':
    return 'a';
  case U'é':
  case U'ě':
    return 'e';
  case U'í':
    return 'i';
  case U'ó':
    return 'o';
  case U'ú':
  case U'ů':
    return 'u';
  case U'ý':
    return 'y';
  case U'č':
    return 'c';
  case U'ď':
    return 'd';
  case U'ň':
    return 'n';
  case U'ř':
    return 'r';
  case U'š':
    return 's';
  case U'ť':
    return 't';
  case U'ž':
    return 'z';
  default:
    return 0;
  }
}

bool is_ascii(std::string_view text) noexcept {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_word_char(char32_t c) noexcept {
  // ASCII is settled without ICU. Blanks, "_" and "-" are no word characters, so they separate
  // words.
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

// The code point at `pos` and its length; a malformed byte counts as one non-letter.
Utf8Char char_at(std::string_view text, std::size_t pos) noexcept {
  if (const auto c = utf8_decode(text, pos))
    return *c;
  // The length of 1 keeps the callers' loops moving. U+FFFD is neither white space nor a letter,
  // so a malformed byte survives trimming and ends a word.
  return Utf8Char{0xFFFD, 1};
}

std::string_view trimmed(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = char_at(text, begin);
    if (!is_unicode_white_space(c.code))
      break;
    begin += c.length;
  }
  // UTF-8 is read forwards only, so the end is found by remembering the position after the last
  // character that is not white space. For "  a b " begin is 2 and end becomes 3, then 5, which
  // gives "a b". Text of white space alone leaves end equal to begin, so the result is empty.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const Utf8Char c = char_at(text, pos);
    pos += c.length;
    if (!is_unicode_white_space(c.code))
      end = pos;
  }
  return text.substr(begin, end - begin);
}

// Whether a word of `text` (a maximal run of letters and digits) starts with `query`.
bool word_starts_with(std::string_view text, std::string_view query) noexcept {
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = char_at(text, pos);
    const bool word = is_word_char(c.code);
    // Only the first character of a word triggers the comparison. The word is cut at its end
    // before comparing, so a query containing a blank cannot match here: "a b" in "x a b" is left
    // to the plain substring test of quick_match_score.
    if (word && !in_word) {
      std::size_t end = pos;
      while (end < text.size()) {
        const Utf8Char w = char_at(text, end);
        if (!is_word_char(w.code))
          break;
        end += w.length;
      }
      if (text.substr(pos, end - pos).starts_with(query))
        return true;
    }
    // The scan still walks through the rest of the word; this flag keeps its inner letters from
    // counting as new starts.
    in_word = word;
    pos += c.length;
  }
  return false;
}

bool in_mode(std::uint8_t category, bool sketch_mode) noexcept {
  return sketch_mode ? category >= 9 && category <= 12 : category <= 7;
}

// The thirty Czech letters of names and their ASCII letters.
constexpr std::pair<char32_t, char> kCzechLetters[] = {
    {U'á', 'a'}, {U'Á', 'A'}, {U'č', 'c'}, {U'Č', 'C'}, {U'ď', 'd'}, {U'Ď', 'D'}, {U'é', 'e'}, {U'ě', 'e'},
    {U'É', 'E'}, {U'Ě', 'E'}, {U'í', 'i'}, {U'Í', 'I'}, {U'ň', 'n'}, {U'Ň', 'N'}, {U'ó', 'o'}, {U'Ó', 'O'},
    {U'ř', 'r'}, {U'Ř', 'R'}, {U'š', 's'}, {U'Š', 'S'}, {U'ť', 't'}, {U'Ť', 'T'}, {U'ú', 'u'}, {U'ů', 'u'},
    {U'Ú', 'U'}, {U'Ů', 'U'}, {U'ý', 'y'}, {U'Ý', 'Y'}, {U'ž', 'z'}, {U'Ž', 'Z'},
};

bool forbidden_in_file_name(char32_t c) noexcept {
  switch (c) {
  case U'<':
  case U'>':
  case U':':
  case U'"':
  case U'/':
  case U'\\':
  case U'|':
  case U'?':
  case U'*':
    return true;
  default:
    return c <= 31 || (c >= 127 && c <= 159);
  }
}

} // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // A byte that is not UTF-8 is no character of the table: it stays as it is.
    const auto c = utf8_decode(text, pos);
    const std::size_t length = c ? c->length : 1;
    if (c && forbidden_in_file_name(c->code))
      out.push_back('_');
    else
      out.append(text, pos, length);
    pos += length;
  }
  return out;
}

std::string default_design_file_name(std::string_view text) {
  // Trimming comes after the replacement, so a tab at the start has already become "_" and stays,
  // while an ordinary blank is removed. The view that trimmed returns points into the temporary
  // string, so it must be copied within this same statement.
  std::string out(trimmed(sanitize_file_name(text)));
  while (!out.empty() && out.back() == '.')
    out.pop_back();
  // Empty text, blanks alone and dots alone end here. "?" does not, since it has become "_".
  if (out.empty())
    return "navrh";
  return out;
}

std::string strip_diacritics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = utf8_decode(text, pos);
    const std::size_t length = c ? c->length : 1;
    // A malformed byte takes the same "not found" value as an unlisted character, so both are
    // copied unchanged below.
    const auto* letter = c ? std::ranges::find(kCzechLetters, c->code, &std::pair<char32_t, char>::first)
                           : std::end(kCzechLetters);
    if (letter != std::end(kCzechLetters))
      out.push_back(letter->second);
    else
      out.append(text, pos, length);
    pos += length;
  }
  return out;
}

std::string ascii_name_token(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = utf8_decode(text, pos);
    const std::size_t length = c ? c->length : 1;
    const char32_t code = c ? c->code : 0xFFFD;
    // Whatever passes this test is ASCII, which makes the narrowing to char below lossless. "Díl
    // č. 2" becomes "D_l__._2": the two-byte letters give one "_" each.
    const bool keep = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
                      (code >= '0' && code <= '9') || code == '-' || code == '.';
    out.push_back(keep ? static_cast<char>(code) : '_');
    pos += length;
  }
  return out;
}

bool is_model_file_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // No dot, a name whose only dot is its first character, and "..": no extension.
  if (dot == std::string::npos || dot == 0 || name == "..")
    return false;
  // Only the part after the last dot counts: "Part.STEP" gives "step" and matches, "part.stl.bak"
  // gives "bak" and does not.
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return extension == "step" || extension == "stp" || extension == "stl" || extension == "3mf";
}

std::string search_key(std::string_view text) {
  std::string lower;
  if (is_ascii(text)) {
    // Root-locale lower-casing leaves nothing in ASCII but the letters A-Z to change.
    lower.assign(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  // ICU takes a signed 32-bit length, so the size is capped before the cast; otherwise a huge text
  // could turn into a negative length. Malformed bytes come out of this conversion as U+FFFD.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(
                                        text.size(), std::numeric_limits<std::int32_t>::max()))));
  // Lower-casing has to come before folding, because fold_czech knows lower-case letters only:
  // "Řez" becomes "řez", then "rez".
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(lower);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    const Utf8Char c = char_at(lower, pos);
    if (const char folded = fold_czech(c.code))
      out.push_back(folded);
    else
      out.append(lower, pos, c.length);
    pos += c.length;
  }
  return out;
}

std::optional<std::uint8_t> quick_match_score(const QuickCommand& command, std::string_view query_key) {
  // An empty query gives all commands the same score, so recent use and then registration order
  // decide the list.
  if (query_key.empty())
    return 2;
  const std::string label = search_key(command.label);
  // The id gets blanks for "_" but is not passed through search_key. Since the query key is
  // lower-cased and folded, an id matches reliably only if it is written in lower-case ASCII.
  std::string id(command.id);
  std::ranges::replace(id, '_', ' ');
  // The tests run from strongest to weakest, and the first hit decides. For the id "extrude_cut",
  // read as "extrude cut", the query "extr" scores 0, "cut" scores 1 and "trude" scores 2, unless
  // the label does better.
  if (label.starts_with(query_key) || id.starts_with(query_key))
    return 0;
  if (word_starts_with(label, query_key) || word_starts_with(id, query_key))
    return 1;
  if (label.find(query_key) != std::string::npos || id.find(query_key) != std::string::npos)
    return 2;
  return std::nullopt;
}

std::vector<std::size_t> quick_search_top10(std::span<const QuickCommand> commands,
                                            std::span<const std::string> recent, bool sketch_mode,
                                            std::string_view text) {
  const std::string query = search_key(trimmed(text));
  struct Ranked {
    std::uint8_t score;
    std::size_t recent_place; // recent.size() for never used
    std::size_t index;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const QuickCommand& c = commands[i];
    if (!in_mode(c.category, sketch_mode))
      continue;
    const auto score = quick_match_score(c, query);
    if (!score)
      continue;
    // For a command not in the list find returns the end, so its place is recent.size(), which is
    // larger than the place of any used command.
    const auto used = std::ranges::find(recent, c.id);
    ranked.push_back({*score, static_cast<std::size_t>(used - recent.begin()), i});
  }
  // Rows are compared by score, then recent place, then index. No two rows share an index, so the
  // order is total and the result does not depend on partial_sort, which is not stable.
  const auto before = [&](const Ranked& a, const Ranked& b) {
    if (a.score != b.score)
      return a.score < b.score;
    if (a.recent_place != b.recent_place)
      return a.recent_place < b.recent_place;
    if (a.index != b.index)
      return a.index < b.index;
    return commands[a.index].id < commands[b.index].id;
  };
  // Taking the smaller number keeps the middle iterator of partial_sort within the vector when
  // fewer than ten commands match.
  const std::size_t keep = std::min<std::size_t>(10, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), before);
  std::vector<std::size_t> out;
  out.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i)
    out.push_back(ranked[i].index);
  return out;
}

} // namespace kovra::core
