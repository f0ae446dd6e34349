/*
 * Turns text into sketch profiles: it finds a font file by name, reads it, lays the glyphs out
 * with FreeType and nests the resulting contours into regions with holes. The bytes from
 * find_font_file go to text_outline_loops, whose loops text_outline then groups by nesting depth
 * and orients through orient_loop. While a text is laid out, one OutlineCollector is shared by the
 * FreeType callbacks and the glyph loop, which sets its offset before each glyph and closes the
 * last contour after it. Failures to find, read or open a font come back as message text, not as
 * exceptions thrown here.
 */
#include "kovra-sketch/src/profile/text_outline.hpp"

#include "kovra-sketch/src/profile/loop_box.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#if !defined(_WIN32)
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>
#endif

#include "kovra-core/src/utf8.hpp"

namespace kovra::sketch {

namespace fs = std::filesystem;

namespace {

// Walking a fonts folder tree stops this deep and after this many entries.
constexpr int kMaxFontFolderDepth = 8;
constexpr std::size_t kMaxFontFolderEntries = 100'000;
// Points closer than this, measured after scaling to the text height, count as one.
constexpr double kPointTolerance = 1e-9;
constexpr double kMinLoopArea = 1e-12;
// Liberation Sans has the metrics of Arial, so texts keep their widths from other machines.
constexpr std::string_view kArialSubstitute = "LiberationSans-Regular.ttf";

char32_t lower_char(char32_t c) {
#if defined(_WIN32)
  // wchar_t has 16 bits on Windows, so characters above 0xFFFF do not fit towlower and are
  // returned unchanged.
  if (c <= 0xFFFF) {
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  }
  return c;
#else
  // Case mapping of the full Unicode range; the plain "C" locale would lower ASCII only.
  static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // Without that locale only ASCII is lowered; other characters stay as they are, so they match
  // file names in the same case only.
  if (utf8_locale == static_cast<locale_t>(nullptr)) {
    return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
  }
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8_locale));
#endif
}

// Lower-cases valid characters; bytes of malformed sequences are kept as they are.
std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const auto ch = core::utf8_decode(text, pos)) {
      core::utf8_append(out, lower_char(ch->code));
      pos += ch->length;
    } else {
      out.push_back(text[pos]);
      ++pos;
    }
  }
  return out;
}

// Walks forward only, since UTF-8 is decoded from the start of a character: `end` moves past each
// character that is not white space and so stops after the last one. " Arial  " gives begin 1 and
// end 6. A malformed byte counts as text. The result is a view into the argument and must not
// outlive it.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto ch = core::utf8_decode(text, begin);
    if (!ch || !core::is_unicode_white_space(ch->code)) {
      break;
    }
    begin += ch->length;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto ch = core::utf8_decode(text, pos);
    const std::size_t len = ch ? ch->length : 1;
    if (!ch || !core::is_unicode_white_space(ch->code)) {
      end = pos + len;
    }
    pos += len;
  }
  return text.substr(begin, end - begin);
}

bool has_font_suffix(std::string_view lowered) {
  return lowered.size() >= 4 && (lowered.ends_with(".ttf") || lowered.ends_with(".otf"));
}

// The char8_t string makes the path constructor read the bytes as UTF-8 on every platform, not in
// the narrow encoding of the system.
fs::path path_of(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A trimmed font name that is an absolute path ending in ".ttf" or ".otf" (in any case).
bool is_absolute_font_path(std::string_view trimmed) {
  return core::utf8_valid(trimmed) && has_font_suffix(lower_text(trimmed)) && path_of(trimmed).is_absolute();
}

// The lower-cased name of a directory entry, or nothing when it is no valid UTF-8.
std::optional<std::string> lowered_file_name(const fs::path& p) {
  const std::u8string u8 = p.filename().u8string();
  const std::string_view name(reinterpret_cast<const char*>(u8.data()), u8.size());
  if (!core::utf8_valid(name)) {
    return std::nullopt;
  }
  return lower_text(name);
}

// The best (smallest) path below `folder` for each candidate name.
std::vector<std::optional<fs::path>> matches_in(const fs::path& folder,
                                                const std::vector<std::string>& candidates) {
  std::vector<std::optional<fs::path>> best(candidates.size());
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // A folder that is missing or cannot be opened simply has no matches.
  if (ec) {
    return best;
  }
  std::size_t seen = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    // An error or the entry limit ends the walk but keeps the matches found so far. Folders count
    // as entries too.
    if (ec || ++seen > kMaxFontFolderEntries) {
      break;
    }
    // Direct entries of the folder have depth 0, so files at depth 8 are still looked at, but
    // nothing below them.
    if (it.depth() >= kMaxFontFolderDepth) {
      it.disable_recursion_pending();
    }
    // A separate error code, so that one unreadable entry is skipped and does not end the walk.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) { // follows symbolic links
      continue;
    }
    const auto lowered = lowered_file_name(it->path());
    if (!lowered) {
      continue;
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      // The order of a directory walk is unspecified; taking the smallest path makes the choice
      // repeatable when several folders hold the same file name.
      if (*lowered == candidates[k] && (!best[k] || it->path().native() < best[k]->native())) {
        best[k] = it->path();
      }
    }
  }
  return best;
}

std::string path_text(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

// Opens a file found as a regular file for reading. The name may point elsewhere by now (a font
// name can be any absolute path): on POSIX the file is opened without waiting, so that a pipe
// or device put there cannot stall the read, and must still be a regular file.
std::FILE* open_for_reading(const fs::path& p) {
#if defined(_WIN32)
  return _wfopen(p.c_str(), L"rb");
#else
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return nullptr;
  }
  // The check asks the open descriptor, not the name, so it holds for the very file that will be
  // read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could change errno; read_font_file builds its message from this
    // value.
    errno = EINVAL;
    return nullptr;
  }
  // From here the stream owns the descriptor and fclose releases both; only when fdopen fails must
  // it be closed by hand.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
  }
  return file;
#endif
}

std::string system_error_text(int err) {
  return std::generic_category().message(err);
}

std::expected<std::vector<std::uint8_t>, std::string> read_font_file(const fs::path& path) {
  auto fail = [&](std::string_view detail) {
    return std::unexpected(fmt::format("písmo {}: {}", path_text(path), detail));
  };
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    return fail(ec.message());
  }
  // Checked before the buffer is allocated, so the size of the file cannot demand more memory than
  // the limit.
  if (size > kMaxFontFileBytes) {
    return fail(fmt::format("soubor je větší než {} MiB", kMaxFontFileBytes >> 20U));
  }
  // Cleared so that a value left by an earlier call is not reported; where the failing call sets
  // none, EIO stands in.
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_for_reading(path), &std::fclose);
  if (!file) {
    return fail(system_error_text(errno != 0 ? errno : EIO));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // An empty buffer may have a null data pointer, so the read is skipped. An empty file is
  // returned as empty bytes, which text_outline_loops then refuses. A file that shrank since it
  // was measured gives a short read and fails below.
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (got != bytes.size() || std::ferror(file.get()) != 0) {
    return fail(system_error_text(errno != 0 ? errno : EIO));
  }
  return bytes;
}

// Receives the outline of the glyphs of one layout.
struct OutlineCollector {
  std::vector<TextLoop> loops;
  // Points of the contour being drawn, already scaled and shifted; close() moves them to `loops`
  // or drops them.
  std::vector<Vec2> current;
  // Sketch length per font unit.
  double scale = 1.0;
  double x_offset = 0.0;

  // The offset is already in sketch lengths, so it is added after scaling: with scale 0.01 and
  // offset 5, the point (300, 700) becomes (8, 7).
  [[nodiscard]] Vec2 map(const FT_Vector* v) const {
    return {x_offset + static_cast<double>(v->x) * scale, static_cast<double>(v->y) * scale};
  }

  // Ends the current contour and keeps it only if at least three distinct points remain. Calling
  // it with nothing collected does nothing, so on_move_to and the glyph loop can both call it
  // freely.
  void close() {
    std::vector<Vec2> c = std::move(current);
    current.clear();
    if (c.size() < 2) {
      return;
    }
    if (length(c.front() - c.back()) < kPointTolerance) {
      if (c.size() == 2) {
        return;
      }
      c.pop_back(); // a contour that ends where it began is kept without the repeat
    }
    TextLoop kept;
    kept.reserve(c.size());
    for (Vec2 p : c) {
      // Compared with the last point kept, not the last one read, so a run of tiny steps still
      // adds a point once it has moved far enough.
      if (kept.empty() || !(length(p - kept.back()) < kPointTolerance)) {
        kept.push_back(p);
      }
    }
    if (kept.size() > 2) {
      loops.push_back(std::move(kept));
    }
  }

  // The fallback keeps a curve callback from calling back() on an empty contour.
  [[nodiscard]] Vec2 last_or(Vec2 p) const { return current.empty() ? p : current.back(); }
};

// Every curve becomes six points whatever its size.
constexpr int kCurveSteps = 6;

// FreeType reports no end of a contour, so the move to the next one closes the one before.
// Returning 0 lets the decomposition go on; any other value would stop it.
int on_move_to(const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineCollector*>(user);
  c->close();
  c->current.push_back(c->map(to));
  return 0;
}

int on_line_to(const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineCollector*>(user);
  c->current.push_back(c->map(to));
  return 0;
}

int on_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineCollector*>(user);
  const Vec2 p1 = c->map(control);
  const Vec2 p2 = c->map(to);
  const Vec2 p0 = c->last_or(p1);
  // The start point is already in the contour, so sampling begins at k = 1: five inner points,
  // then the exact end. At k = 3, t is 0.5 and the weights are 0.25, 0.5 and 0.25.
  for (int k = 1; k < kCurveSteps; ++k) {
    const double t = static_cast<double>(k) / kCurveSteps;
    const double u = 1.0 - t;
    c->current.push_back(u * u * p0 + 2.0 * t * u * p1 + t * t * p2);
  }
  c->current.push_back(p2);
  return 0;
}

int on_cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  auto* c = static_cast<OutlineCollector*>(user);
  const Vec2 p1 = c->map(control1);
  const Vec2 p2 = c->map(control2);
  const Vec2 p3 = c->map(to);
  const Vec2 p0 = c->last_or(p1);
  // Same scheme as the conic curve, with cubic weights: at k = 3 they are 1/8, 3/8, 3/8 and 1/8.
  for (int k = 1; k < kCurveSteps; ++k) {
    const double t = static_cast<double>(k) / kCurveSteps;
    const double u = 1.0 - t;
    c->current.push_back(u * u * u * p0 + 3.0 * t * u * u * p1 + 3.0 * t * t * u * p2 + t * t * t * p3);
  }
  c->current.push_back(p3);
  return 0;
}

// The reason a font cannot be opened, as the user reads it. Only the first four bytes are looked
// at, to tell a font file that is broken from something that is no font file at all.
std::string open_failure_reason(std::span<const std::uint8_t> font, FT_Error err) {
  static constexpr std::array<std::array<std::uint8_t, 4>, 5> kFontMagics{{{0x00, 0x01, 0x00, 0x00},
                                                                           {'O', 'T', 'T', 'O'},
                                                                           {'t', 'r', 'u', 'e'},
                                                                           {'t', 't', 'c', 'f'},
                                                                           {'t', 'y', 'p', '1'}}};
  const bool font_magic =
      font.size() >= 4 && std::any_of(kFontMagics.begin(), kFontMagics.end(), [&](const auto& m) {
        return std::equal(m.begin(), m.end(), font.begin());
      });
  // FT_ERROR_BASE strips the module bits that some FreeType builds add, so the code compares equal
  // in each of them. With a known magic the same error falls through to "malformed font".
  if (!font_magic && FT_ERROR_BASE(err) == FT_Err_Unknown_File_Format) {
    return "unknown magic";
  }
  switch (FT_ERROR_BASE(err)) {
  case FT_Err_Invalid_Argument:
    return "face index is out of bounds";
  case FT_Err_Horiz_Header_Missing:
    return "the hhea table is missing or malformed";
  default:
    return font_magic ? "malformed font" : "unknown magic";
  }
}

// A failed start leaves `lib` null, which the caller has to test before use; the destructor then
// has nothing to release.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) {
      lib = nullptr;
    }
  }
  ~FtLibrary() {
    if (lib != nullptr) {
      FT_Done_FreeType(lib);
    }
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// Has to be destroyed before its FtLibrary, because FT_Done_FreeType also frees the faces still
// open and FT_Done_Face would then touch freed memory. Declaring it after the library ensures that
// order.
struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face != nullptr) {
      FT_Done_Face(face);
    }
  }
  FtFace() = default;
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;
};

// FreeType keeps a table record even when the font has no OS/2 table and marks that with version
// 0xFFFF, so a pointer that is not null proves nothing by itself.
const TT_OS2* os2_table(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 != nullptr && os2->version != 0xFFFF ? os2 : nullptr;
}

// The Unicode character maps, in the font's order: Unicode-platform subtables, Windows BMP and
// Windows full-repertoire (format 12) subtables.
std::vector<FT_CharMap> unicode_charmaps(FT_Face face) {
  std::vector<FT_CharMap> out;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    const bool unicode_platform = cm->platform_id == 0;
    const bool windows_bmp = cm->platform_id == 3 && cm->encoding_id == 1;
    const bool windows_full = cm->platform_id == 3 && cm->encoding_id == 10 && FT_Get_CMap_Format(cm) == 12;
    if (unicode_platform || windows_bmp || windows_full) {
      out.push_back(cm);
    }
  }
  if (out.empty() && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    out.push_back(face->charmap); // a font without sfnt tables: FreeType's own Unicode map
  }
  return out;
}

// The first map that knows the character wins; glyph 0 means "missing" and sends the search on.
// Variation selector subtables (format 14) also pass the platform 0 test in unicode_charmaps, but
// FT_Set_Charmap refuses them and they are skipped here. The face is left with the last map tried
// selected.
FT_UInt glyph_of(FT_Face face, const std::vector<FT_CharMap>& maps, char32_t ch) {
  for (FT_CharMap cm : maps) {
    if (FT_Set_Charmap(face, cm) != 0) {
      continue;
    }
    if (const FT_UInt gid = FT_Get_Char_Index(face, ch); gid != 0) {
      return gid;
    }
  }
  return 0;
}

// Font units of the height that `height` millimetres stand for: the capital height the font
// states, else 0.7 of its ascender (DejaVu Sans, the fallback, states none: its capitals then
// stand 1.12 times the height, as that rule gives everywhere else).
double reference_height(FT_Face face) {
  const TT_OS2* os2 = os2_table(face);
  // sCapHeight exists only from version 2 of the OS/2 table; a value below 1 counts as not stated.
  if (os2 != nullptr && os2->version >= 2 && os2->sCapHeight >= 1) {
    return os2->sCapHeight;
  }
  double ascender = 0.0;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // Bit 7 of fsSelection is the "use typographic metrics" flag, defined from version 4 on.
  if (os2 != nullptr && os2->version >= 4 && (os2->fsSelection & 0x80U) != 0) {
    ascender = os2->sTypoAscender; // the font asks for its typographic metrics
  } else if (hhea != nullptr) {
    ascender = hhea->Ascender;
    if (ascender == 0 && os2 != nullptr) {
      ascender = os2->sTypoAscender;
      if (ascender == 0) {
        ascender = os2->usWinAscent;
      }
    }
  } else {
    ascender = face->ascender;
  }
  // The floor of 1 keeps the result positive, since the text height is divided by it. An ascender
  // of 1000 gives 700, so a height of 7 scales by 0.01.
  return 0.7 * std::max(ascender, 1.0);
}

// The even-odd test of the text outlines.
bool loop_contains(std::span<const Vec2> loop, Vec2 q) {
  const std::size_t n = loop.size();
  bool inside = false;
  for (std::size_t k = 0; k < n; ++k) {
    const Vec2 pk = loop[k];
    const Vec2 pp = loop[(k + n - 1) % n];
    // Counts edges crossed by a ray to the right of q. Using ">" for both ends lets a vertex level
    // with q count for one side only, and it means the two y values differ, so the division never
    // meets zero. For the square from (0,0) to (2,2) and q = (1,1) only the edge at x = 2 counts:
    // inside.
    if ((pk.y > q.y) != (pp.y > q.y) && pk.x + (pp.x - pk.x) * (q.y - pk.y) / (pp.y - pk.y) > q.x) {
      inside = !inside;
    }
  }
  return inside;
}

// Shoelace sum, positive for counter-clockwise loops: (0,0), (4,0), (0,3) sums to 12 and gives 6.
// An empty loop gives zero, as the body with the modulo never runs.
double signed_area(std::span<const Vec2> loop) {
  const std::size_t n = loop.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += loop[i].x * loop[(i + 1) % n].y - loop[(i + 1) % n].x * loop[i].y;
  }
  return 0.5 * sum;
}

} // namespace

// Returns lower-cased file names in order of preference; an empty list means the name may not be
// searched for.
std::vector<std::string> font_file_candidates(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  const std::string lowered = lower_text(trimmed);
  // The name comes from a document: an absolute path to a font file stands for itself; any
  // other name with a path in it could climb out of the fonts folders and names no font.
  if (lowered.find_first_of("/\\") != std::string::npos) {
    if (is_absolute_font_path(trimmed)) {
      return {lowered};
    }
    return {};
  }
  if (has_font_suffix(lowered)) {
    return {lowered};
  }
  std::string compact;
  std::copy_if(lowered.begin(), lowered.end(), std::back_inserter(compact), [](char c) { return c != ' '; });
  // "Open Sans" gives "opensans.ttf", "opensans.otf" and "open sans.ttf".
  return {compact + ".ttf", compact + ".otf", lowered + ".ttf"};
}

std::vector<fs::path> font_folders() {
  std::vector<fs::path> out;
#if defined(_WIN32)
  if (const wchar_t* windir = _wgetenv(L"WINDIR"); windir != nullptr && *windir != L'\0') {
    out.push_back(fs::path(windir) / "Fonts");
  }
  out.emplace_back("C:\\Windows\\Fonts");
#else
  out.emplace_back("/usr/share/fonts");
  // A relative HOME is ignored, since it would make the search depend on the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    out.push_back(fs::path(home) / ".local" / "share" / "fonts");
  }
#endif
  return out;
}

std::optional<fs::path> search_font_file_in(std::string_view name, std::span<const fs::path> folders) {
  if (const std::string_view trimmed = trim_white_space(name); is_absolute_font_path(trimmed)) {
    // The path as written, then lower-cased as the candidate is; never a search of folders.
    for (const fs::path& p : {path_of(trimmed), path_of(lower_text(trimmed))}) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec) && !ec) { // follows symbolic links
        return p;
      }
    }
    return std::nullopt;
  }
  const std::vector<std::string> candidates = font_file_candidates(name);
  if (candidates.empty()) {
    return std::nullopt;
  }
  // The order of folders outranks the order of candidates: the first folder with any match
  // decides, and only inside it does the earlier candidate win.
  for (const fs::path& folder : folders) {
    for (auto& match : matches_in(folder, candidates)) {
      if (match) {
        return std::move(*match);
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> search_font_file(std::string_view name) {
  const auto folders = font_folders();
  return search_font_file_in(name, folders);
}

// Tries the name, then the substitute if the name means Arial, then the fallback font. Names that
// yield no candidates, such as relative paths, end at the fallback too. Once a file is found, a
// failure to read it is returned and no other font is tried.
std::expected<std::vector<std::uint8_t>, std::string> find_font_file_in(std::string_view name,
                                                                        std::span<const fs::path> folders) {
  std::optional<fs::path> path = search_font_file_in(name, folders);
  if (!path) {
    const auto candidates = font_file_candidates(name);
    // Both "Arial" and "ARIAL.TTF" have "arial.ttf" as first candidate. The list can be empty, so
    // that is tested before front().
    if (!candidates.empty() && candidates.front() == "arial.ttf") {
      path = search_font_file_in(kArialSubstitute, folders);
    }
  }
  if (!path) {
    path = search_font_file_in(kFallbackFontName, folders);
  }
  if (!path) {
    return std::unexpected(fmt::format("písmo '{}' není nainstalované", name));
  }
  return read_font_file(*path);
}

std::expected<std::vector<std::uint8_t>, std::string> find_font_file(std::string_view name) {
  const auto folders = font_folders();
  return find_font_file_in(name, folders);
}

// Lays the text on one baseline from the origin, each glyph placed by the advances before it
// without kerning, then rotates and moves all loops at once. Line breaks get no special treatment.
// The loops come out as the font draws them, neither oriented nor nested.
std::expected<std::vector<TextLoop>, std::string> text_outline_loops(std::span<const std::uint8_t> font,
                                                                     std::string_view text, double height,
                                                                     Vec2 at, double angle) {
  if (!(std::isfinite(height) && height > 0.0)) {
    return std::unexpected(std::string("výška textu musí být kladná"));
  }
  // The limit is on characters, not bytes, and is checked before any font work.
  if (core::utf8_count(text) > kMaxTextChars) {
    return std::unexpected(fmt::format("text je příliš dlouhý (nejvýše {} znaků)", kMaxTextChars));
  }
  FtLibrary ft;
  if (ft.lib == nullptr) {
    return std::unexpected(std::string("písmo nejde načíst: knihovnu písem nejde spustit"));
  }
  if (font.empty()) {
    return std::unexpected(std::string("písmo nejde načíst: unknown magic"));
  }
  FtFace face;
  // FreeType does not copy the bytes, so `font` has to stay alive as long as the face.
  if (const FT_Error err =
          FT_New_Memory_Face(ft.lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face.face);
      err != 0) {
    // Makes sure the destructor does not release a face that was never opened.
    face.face = nullptr;
    return std::unexpected(fmt::format("písmo nejde načíst: {}", open_failure_reason(font, err)));
  }
  // Only sfnt fonts have these tables, so other formats that FreeType opens skip the checks.
  if (FT_IS_SFNT(face.face)) {
    if (FT_Get_Sfnt_Table(face.face, FT_SFNT_HEAD) == nullptr) {
      return std::unexpected(std::string("písmo nejde načíst: the head table is missing or malformed"));
    }
    if (FT_Get_Sfnt_Table(face.face, FT_SFNT_HHEA) == nullptr) {
      return std::unexpected(std::string("písmo nejde načíst: the hhea table is missing or malformed"));
    }
    if (FT_Get_Sfnt_Table(face.face, FT_SFNT_MAXP) == nullptr) {
      return std::unexpected(std::string("písmo nejde načíst: the maxp table is missing or malformed"));
    }
  }

  const std::vector<FT_CharMap> maps = unicode_charmaps(face.face);
  OutlineCollector collector;
  collector.scale = height / reference_height(face.face);
  const FT_UInt question = glyph_of(face.face, maps, U'?');

  // Zero-initialised, so shift and delta are 0 and the callbacks receive plain font units.
  FT_Outline_Funcs funcs{};
  funcs.move_to = on_move_to;
  funcs.line_to = on_line_to;
  funcs.conic_to = on_conic_to;
  funcs.cubic_to = on_cubic_to;

  double pen = 0.0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Each byte that starts no valid character stands for one U+FFFD, so the loop moves on by at
    // least one byte every time.
    char32_t ch = U'\uFFFD';
    if (const auto decoded = core::utf8_decode(text, pos)) {
      ch = decoded->code;
      pos += decoded->length;
    } else {
      ++pos;
    }
    FT_UInt gid = glyph_of(face.face, maps, ch);
    if (gid == 0) {
      gid = question;
    }
    if (gid == 0) {
      continue; // neither the character nor "?": skipped without advance
    }
    // Must be set before the decomposition, because the callbacks add it to each point as it
    // arrives.
    collector.x_offset = pen;
    // A glyph the font cannot draw adds what it delivered and still advances.
    if (FT_Load_Glyph(face.face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Decompose(&face.face->glyph->outline, &funcs, &collector);
    }
    // No move follows the last contour of a glyph; without this call the last contour of the text
    // would be lost.
    collector.close();
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face.face, gid, FT_LOAD_NO_SCALE, &advance) != 0) {
      advance = 0;
    }
    // FT_LOAD_NO_SCALE gives the advance in font units, so it needs the same scale as the points:
    // 600 at scale 0.01 moves the pen by 6.
    pen += collector.scale * static_cast<double>(advance);
  }

  // Degrees to radians. The turn is about the start of the baseline, before the shift: at 90
  // degrees the point (1, 0) lands at (at.x, at.y + 1).
  const double a = angle * 0.017453292519943295;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  for (TextLoop& loop : collector.loops) {
    for (Vec2& p : loop) {
      p = {p.x * ca - p.y * sa + at.x, p.x * sa + p.y * ca + at.y};
    }
  }
  // A member of a local object is not moved implicitly on return, so without std::move the loops
  // would be copied.
  return std::move(collector.loops);
}

std::vector<CSeg> orient_loop(std::span<const Vec2> points, LoopDirection direction) {
  std::vector<Vec2> pts(points.begin(), points.end());
  const double area = signed_area(pts);
  const bool is_ccw = area > 0.0;
  // A loop of zero area counts as clockwise, so it is reversed only when counter-clockwise is
  // asked for.
  if (is_ccw != (direction == LoopDirection::counter_clockwise) && pts.size() >= 2) {
    std::reverse(pts.begin(), pts.end());
  }
  std::vector<CSeg> out;
  out.reserve(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The modulo joins the last point to the first, so four points give four segments.
    out.push_back(CSegLine{pts[i], pts[(i + 1) % pts.size()]});
  }
  return out;
}

// Groups loops by the even-odd rule: a loop at even depth is an outline, and the loops one level
// deeper inside it are its holes. In an "O" the outer contour has depth 0 and the inner one depth
// 1; a contour drawn inside that hole has depth 2 and starts a profile of its own.
std::vector<CProfile> text_outline(const Plane& plane, std::span<const TextLoop> loops,
                                   std::uint32_t source) {
  const std::size_t n = loops.size();
  std::vector<LoopBox> boxes;
  boxes.reserve(n);
  for (const TextLoop& l : loops) {
    boxes.push_back(loop_box(l));
  }
  auto inside = [&](std::size_t outer, Vec2 q) {
    // The box test comes first because it is cheap and spares most pairs the walk over all edges.
    return !loops[outer].empty() && loop_box_may_contain(boxes[outer], q) && loop_contains(loops[outer], q);
  };
  std::vector<std::size_t> depth(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (loops[i].empty()) {
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      // One point stands for the whole loop, which relies on loops not crossing each other.
      if (k != i && inside(k, loops[i].front())) {
        ++depth[i];
      }
    }
  }
  std::vector<CProfile> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 != 0 || loops[i].empty() || !(std::abs(signed_area(loops[i])) > kMinLoopArea)) {
      continue;
    }
    CProfile prof;
    prof.plane = plane;
    prof.loops.push_back(orient_loop(loops[i], LoopDirection::counter_clockwise));
    for (std::size_t j = 0; j < n; ++j) {
      // Depth alone would also match holes of other letters, and containment alone would also
      // match loops nested deeper, so both are required.
      if (depth[j] == depth[i] + 1 && !loops[j].empty() && inside(i, loops[j].front())) {
        prof.loops.push_back(orient_loop(loops[j], LoopDirection::clockwise));
      }
    }
    for (const auto& loop : prof.loops) {
      // One entry per segment, in the same order as the loops, so that a segment and its source
      // share their indices.
      prof.sources.emplace_back(loop.size(), source);
    }
    out.push_back(std::move(prof));
  }
  return out;
}

} // namespace kovra::sketch
