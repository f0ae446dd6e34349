#pragma once

// Sketch texts as geometry: the font file is found by name in the system's fonts folders, one
// line of text is laid out with it at a given cap height, position and angle into closed outline
// loops, and the loops are grouped into profiles (outer contours with the holes directly inside).
// Nothing is cached: every call reads the font file or parses the font again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::sketch {

// A closed outline: the last point joins the first; at least 3 points, none within 1e-9 of the
// point before it.
using TextLoop = std::vector<Vec2>;

// The longest text laid out at once; each glyph costs a font lookup and its contours are nested
// pairwise, so an unbounded text from a document could stall a recompute.
inline constexpr std::size_t kMaxTextChars = 10'000;
// The largest font file read.
inline constexpr std::uintmax_t kMaxFontFileBytes = 128U << 20U;

// The font name that every lookup falls back to.
inline constexpr std::string_view kFallbackFontName = "DejaVuSans";

// File names tried for a font name, in order: the trimmed, lower-cased name itself when it ends
// in ".ttf" or ".otf"; otherwise the name without spaces with ".ttf" and ".otf", then the name
// with ".ttf". An absolute path ending in ".ttf" or ".otf" is the single candidate (lower-cased
// like any name); any other name holding a path separator gives no candidates.
[[nodiscard]] std::vector<std::string> font_file_candidates(std::string_view name);

// The folders searched for fonts, in order: the "Fonts" folder of the Windows folder there;
// /usr/share/fonts and the user's ~/.local/share/fonts elsewhere. Subfolders are searched too.
[[nodiscard]] std::vector<std::filesystem::path> font_folders();

// The first candidate file, folder by folder, whose name matches without regard to case; several
// matches inside one folder tree resolve to the smallest path. A name that is an absolute path to
// a font file names that file alone: the path as written, else lower-cased, when it is a regular
// file (symbolic links followed). Nothing when none exists.
[[nodiscard]] std::optional<std::filesystem::path>
search_font_file_in(std::string_view name, std::span<const std::filesystem::path> folders);
[[nodiscard]] std::optional<std::filesystem::path> search_font_file(std::string_view name);

// The bytes of the font file for a name. An unknown "Arial" takes Liberation Sans, which has the
// same metrics, when it is installed; every other miss falls back silently to DejaVu Sans. Only a
// regular file of at most `kMaxFontFileBytes` is read. Errors: "písmo '·' není nainstalované",
// "písmo ·: ·".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
find_font_file_in(std::string_view name, std::span<const std::filesystem::path> folders);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> find_font_file(std::string_view name);

// One line of text in sketch coordinates: capitals `height` mm tall, the baseline from `at` in
// the direction `angle` (degrees, counter-clockwise). Loops come glyph by glyph, contour by
// contour. Errors: "výška textu musí být kladná", "text je příliš dlouhý (nejvýše 10000 znaků)",
// "písmo nejde načíst: ·".
[[nodiscard]] std::expected<std::vector<TextLoop>, std::string>
text_outline_loops(std::span<const std::uint8_t> font, std::string_view text, double height, Vec2 at,
                   double angle);

enum class LoopDirection : std::uint8_t { counter_clockwise, clockwise };

// The loop as a closed chain of lines, reversed when its direction is not the wanted one.
[[nodiscard]] std::vector<CSeg> orient_loop(std::span<const Vec2> points, LoopDirection direction);

// Profiles from outline loops: every loop of even nesting depth (and area above 1e-12) is an outer
// loop, counter-clockwise, with the loops one level deeper inside it as clockwise holes. Every
// segment carries `source`.
[[nodiscard]] std::vector<CProfile> text_outline(const Plane& plane, std::span<const TextLoop> loops,
                                                 std::uint32_t source);

} // namespace kovra::sketch
