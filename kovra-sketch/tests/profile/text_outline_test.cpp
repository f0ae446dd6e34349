/*
 * Exercises the way from a font name to sketch profiles: a name yields candidate file names, a
 * folder search picks a file, its bytes and a text give point loops, and nesting groups those
 * loops into profiles with holes. Search and loading run against small fake files in a scratch
 * folder, since neither looks at the font data. Outline tests need real glyphs, so they read an
 * installed DejaVu Sans and skip themselves without it. Nesting and most of the error cases use
 * made-up loops or bytes and run everywhere.
 */
#include "kovra-sketch/src/profile/text_outline.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kovra::sketch {
namespace {

namespace fs = std::filesystem;

constexpr Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

// The real DejaVu Sans of the system (fonts-dejavu-core).
const std::vector<std::uint8_t>& dejavu() {
  // Read once and shared by all tests of the process. An empty vector means the font was not
  // found, which the skip macro and the error test both check.
  static const std::vector<std::uint8_t> bytes = [] {
    const auto path = search_font_file("DejaVuSans");
    if (!path) {
      return std::vector<std::uint8_t>{};
    }
    std::ifstream in(*path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in. It
// has to be expanded in the test body itself, ahead of the first use of the font.
#define REQUIRE_DEJAVU()                                                                                     \
  if (dejavu().empty()) {                                                                                    \
    GTEST_SKIP() << "DejaVu Sans is not installed";                                                          \
  }

// A failure is recorded but does not stop the test; the caller then gets an empty list. The error
// text is read only when the check fails, as a successful result holds none.
std::vector<TextLoop> outline(std::string_view text, double height = 10, Vec2 at = {}, double angle = 0) {
  auto loops = text_outline_loops(dejavu(), text, height, at, angle);
  EXPECT_TRUE(loops.has_value()) << loops.error();
  return loops.value_or(std::vector<TextLoop>{});
}

// Shoelace sum over the edges, positive for a counter-clockwise loop. The edges must close the
// loop, and each must be a line, or std::get throws. For a square from (−3,−3) to (3,3) every edge
// gives 18, so the result is 72 / 2 = 36.
double loop_signed_area(const std::vector<CSeg>& loop) {
  double sum = 0;
  for (const CSeg& s : loop) {
    const auto& l = std::get<CSegLine>(s);
    sum += cross(l.a, l.b);
  }
  return 0.5 * sum;
}

// Starts inside out, so the first point sets all four bounds. With no points at all the infinities
// remain.
struct Extent {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};
Extent extent_of(const std::vector<TextLoop>& loops) {
  Extent e;
  for (const auto& l : loops) {
    for (Vec2 p : l) {
      e.x0 = std::min(e.x0, p.x);
      e.y0 = std::min(e.y0, p.y);
      e.x1 = std::max(e.x1, p.x);
      e.y1 = std::max(e.y1, p.y);
    }
  }
  return e;
}

// A scratch fonts folder, removed afterwards.
class FontFolder : public ::testing::Test {
protected:
  fs::path root;
  void SetUp() override {
    // The process id and test name keep test programs that run at the same time out of each
    // other's folders.
    root = fs::temp_directory_path() / ("kovra-fonts-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder of this name, since process ids are reused.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // Creates missing parent folders and returns the path as joined, without normalising it. The
  // temporary stream closes at the end of its statement, so the content is written before the path
  // is returned. A name starting with ".." lands outside the scratch folder, where TearDown does
  // not reach; the test must delete such a file itself.
  fs::path file(const fs::path& rel, std::string_view content) {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

TEST(FontCandidates, NamesBecomeLowerCaseFileNames) {
  struct Row {
    std::string name;
    std::vector<std::string> candidates;
  };
  // Order is part of the result, because earlier candidates are preferred. A bare name gives .ttf
  // and .otf without inner spaces, then .ttf with them kept; a name without spaces therefore lists
  // its .ttf twice. A name that already has a font extension stands alone.
  const Row rows[] = {
      {"Arial", {"arial.ttf", "arial.otf", "arial.ttf"}},
      {"Times New Roman", {"timesnewroman.ttf", "timesnewroman.otf", "times new roman.ttf"}},
      {" DejaVuSans.TTF ", {"dejavusans.ttf"}},
      {"Font.OTF", {"font.otf"}},
      {"", {".ttf", ".otf", ".ttf"}},
      {"\u00a0\tArial\u2003", {"arial.ttf", "arial.otf", "arial.ttf"}}, // Unicode white space
      {"ČESKÉ Písmo", {"česképísmo.ttf", "česképísmo.otf", "české písmo.ttf"}},
      // An absolute path to a font file stands for itself; no other path is a font name.
      {" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       {"/usr/share/fonts/truetype/dejavu/dejavusans.ttf"}},
      {"/etc/passwd", {}},
      {"../../etc/secret.ttf", {}},
      {"..\\Windows\\win.ini", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(font_file_candidates(row.name), row.candidates);
  }
}

TEST_F(FontFolder, SearchMatchesWithoutRegardToCaseAndFollowsOnlyAbsolutePaths) {
  const fs::path deep = file("sub/deeper/MyFont.TTF", "x");
  file("other/myfont.otf", "x");
  fs::create_directories(root / "sub" / "Dir.ttf"); // a folder is no font file
  // Placed beside the scratch folder, not in it, so that a search of the folders cannot come
  // across it.
  const fs::path outside = file("../kovra-outside-font.ttf", "x");
  const std::vector<fs::path> folders{root};

  EXPECT_EQ(search_font_file_in("myfont", folders), deep); // .ttf comes before .otf
  // An extension in the name narrows the search: the .TTF file that won above no longer matches.
  EXPECT_EQ(search_font_file_in("MYFONT.otf", folders), root / "other/myfont.otf");
  EXPECT_EQ(search_font_file_in("dir", folders), std::nullopt);
  // An absolute path finds its file wherever it lies, but only a regular file; a relative path
  // never leaves the folders.
  EXPECT_EQ(search_font_file_in(" " + outside.string() + "\t", folders), outside);
  // With no folders to search, the absolute path alone must be enough, and the file's own spelling
  // is kept.
  EXPECT_EQ(search_font_file_in(deep.string(), std::vector<fs::path>{}), deep);
  EXPECT_EQ(search_font_file_in((root / "sub" / "Dir.ttf").string(), folders), std::nullopt);
  EXPECT_EQ(search_font_file_in((root / "missing.ttf").string(), folders), std::nullopt);
  const fs::path pipe = root / "pipe.ttf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(search_font_file_in(pipe.string(), folders), std::nullopt);
  // The file still exists here, so the miss shows that the relative path was refused. Deleting it
  // earlier would make this check pass for the wrong reason.
  EXPECT_EQ(search_font_file_in("../kovra-outside-font.ttf", folders), std::nullopt);
  fs::remove(outside);

  // Earlier folders win; a symbolic link to a file counts as that file.
  const fs::path second = root / "second";
  fs::create_directories(second);
  fs::create_symlink(deep, second / "linked.ttf");
  const std::vector<fs::path> both{second, root};
  // The result is the path of the link, not of its target.
  EXPECT_EQ(search_font_file_in("Linked", both), second / "linked.ttf");
  // The link leads to MyFont.TTF but is matched by its own name, so the search moves on to the
  // second folder.
  EXPECT_EQ(search_font_file_in("myfont", both), deep);
  // A folder that does not exist counts as empty and raises no error.
  EXPECT_EQ(search_font_file_in("myfont", std::vector<fs::path>{root / "missing"}), std::nullopt);
}

TEST_F(FontFolder, LoadingFallsBackAndReportsMisses) {
  const std::vector<fs::path> folders{root};
  // No fallback font exists yet, so the lookup fails, and the message quotes the name exactly as
  // given, outer spaces included.
  EXPECT_EQ(find_font_file_in(" Nic ", folders).error(), "písmo ' Nic ' není nainstalované");
  EXPECT_EQ(find_font_file_in("Arial", folders).error(), "písmo 'Arial' není nainstalované");

  // The content is plain text of a telling length: 6 bytes for this file, 10 for the Liberation
  // one below. The size of a result thus shows which file was loaded.
  file("dejavu/DejaVuSans.ttf", "dejavu");
  EXPECT_EQ(find_font_file_in("Nic", folders), (std::vector<std::uint8_t>{'d', 'e', 'j', 'a', 'v', 'u'}));
  EXPECT_EQ(find_font_file_in("Arial", folders)->size(), 6u);
  // Six bytes are the fallback's, so the named file itself was not read.
  EXPECT_EQ(find_font_file_in("/etc/passwd", folders)->size(), 6u);

  // Arial takes its metric twin before the general fallback.
  file("liberation2/LiberationSans-Regular.ttf", "liberation");
  EXPECT_EQ(find_font_file_in("arial", folders)->size(), 10u);
  // The twin belongs to Arial; Helvetica still ends at the general fallback.
  EXPECT_EQ(find_font_file_in("Helvetica", folders)->size(), 6u);

  // A file far too large is refused before it is read.
  const fs::path huge = root / "huge.ttf";
  std::ofstream(huge).close();
  // One byte over the limit, set by resizing so that no data has to be written. The fallback font
  // is present in the folders, yet an error is expected: a font that is found but refused is not
  // silently replaced.
  fs::resize_file(huge, kMaxFontFileBytes + 1);
  EXPECT_EQ(find_font_file_in("huge", folders).error(),
            "písmo " + huge.string() + ": soubor je větší než 128 MiB");
  EXPECT_EQ(find_font_file_in(huge.string(), {}).error(),
            "písmo " + huge.string() + ": soubor je větší než 128 MiB");

  // A font named by its absolute path is read from there; a pipe of that name is never opened
  // (reading it would wait for a writer) and the fallback stands in.
  const fs::path own = file("own/Moje.TTF", "own");
  EXPECT_EQ(find_font_file_in(own.string(), {}), (std::vector<std::uint8_t>{'o', 'w', 'n'}));
  const fs::path pipe = root / "pipe.otf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(find_font_file_in(pipe.string(), folders)->size(), 6u);
}

TEST(FontLookup, SystemFonts) {
  REQUIRE_DEJAVU();
  const auto dejavu_path = search_font_file("dejavusans");
  ASSERT_TRUE(dejavu_path);
  // The lookup ignores case, but the path returned keeps the spelling on disk.
  EXPECT_EQ(dejavu_path->filename(), "DejaVuSans.ttf");
  const auto fallback = find_font_file("Písmo, které nikde není");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, dejavu());
  // Liberation is optional on the system, so this part is left out quietly when it is missing.
  if (const auto liberation = search_font_file("LiberationSans-Regular.ttf")) {
    std::ifstream in(*liberation, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(find_font_file("Arial"), bytes);
  }
}

TEST(TextOutline, HeightIsTheCapitalHeightOrSevenTenthsOfTheAscender) {
  REQUIRE_DEJAVU();
  // DejaVu Sans (an OS/2 table of version 1) states no capital height: 0.7 of its ascender of
  // 1901 units is the given height, and its "H", 1493 units tall, stands above it.
  const auto loops = outline("H", 10);
  ASSERT_EQ(loops.size(), 1u);
  const Extent e = extent_of(loops);
  // 0.7 · 1901 = 1330.7 units correspond to height 10, so the 1493 units of the "H" come to about
  // 11.22.
  EXPECT_NEAR(e.y1, 10.0 * 1493 / (0.7 * 1901), 1e-12);
  EXPECT_NEAR(e.y0, 0.0, 1e-12);
  EXPECT_GT(e.x0, 0.0); // the glyph keeps its side bearing

  // Liberation Sans states its capital height in its OS/2 table.
  const auto liberation = search_font_file("LiberationSans-Regular.ttf");
  if (liberation) {
    std::ifstream in(*liberation, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto h = text_outline_loops(bytes, "H", 7.5, {}, 0);
    ASSERT_TRUE(h.has_value());
    // With a stated capital height the "H" is exactly as tall as asked.
    EXPECT_NEAR(extent_of(*h).y1, 7.5, 1e-12);
  }
}

TEST(TextOutline, AngleAndAnchorPlaceTheBaseline) {
  REQUIRE_DEJAVU();
  const auto flat = outline("Ko", 5);
  const auto turned = outline("Ko", 5, {10, 5}, 90);
  ASSERT_EQ(flat.size(), turned.size());
  for (std::size_t l = 0; l < flat.size(); ++l) {
    ASSERT_EQ(flat[l].size(), turned[l].size());
    for (std::size_t k = 0; k < flat[l].size(); ++k) {
      // A quarter turn counter-clockwise maps (x, y) to (−y, x), and the anchor is added
      // afterwards: (2, 3) goes to (10 − 3, 5 + 2) = (7, 7). The angle is given in degrees.
      EXPECT_NEAR(turned[l][k].x, 10 - flat[l][k].y, 1e-9);
      EXPECT_NEAR(turned[l][k].y, 5 + flat[l][k].x, 1e-9);
    }
  }
}

TEST(TextOutline, LoopsHaveNoRepeatedPoints) {
  REQUIRE_DEJAVU();
  for (const auto& loop : outline("Kovra 8@ěšč")) {
    ASSERT_GE(loop.size(), 3u);
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const Vec2 a = loop[k];
      // The index wraps round to compare the last point with the first as well. Loops close
      // implicitly, so a repeated start point would make an edge of zero length.
      const Vec2 b = loop[(k + 1) % loop.size()];
      EXPECT_GE(std::hypot(a.x - b.x, a.y - b.y), 1e-9);
    }
  }
}

TEST(TextOutline, SpacesAdvanceAndMissingCharactersBecomeQuestionMarks) {
  REQUIRE_DEJAVU();
  EXPECT_TRUE(outline("").empty());
  EXPECT_TRUE(outline("   ").empty());
  // Subtracting the plain "H" cancels its side bearing and leaves the advance of one space.
  const double one = extent_of(outline(" H")).x0 - extent_of(outline("H")).x0;
  const double two = extent_of(outline("  H")).x0 - extent_of(outline("H")).x0;
  EXPECT_GT(one, 0.0);
  EXPECT_NEAR(two, 2 * one, 1e-12);
  EXPECT_EQ(outline("\uE000"), outline("?"));    // a private-use character DejaVu Sans lacks
  EXPECT_EQ(outline("\xff"), outline("\uFFFD")); // a malformed byte is a replacement character
}

TEST(TextOutline, GlyphsBecomeProfilesWithHoles) {
  REQUIRE_DEJAVU();
  struct Row {
    std::string text;
    std::vector<std::size_t> loops_per_profile;
  };
  // One entry per profile, counting its outer loop and holes: "i" is two separate profiles, while
  // "Bo" is a B with two holes and an o with one.
  const Row rows[] = {{"O", {2}}, {"i", {1, 1}}, {"8", {3}}, {"H", {1}}, {"Bo", {3, 2}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto profiles = text_outline(kPlane, outline(row.text), 1'000'002);
    ASSERT_EQ(profiles.size(), row.loops_per_profile.size());
    for (std::size_t p = 0; p < profiles.size(); ++p) {
      EXPECT_EQ(profiles[p].plane, kPlane);
      ASSERT_EQ(profiles[p].loops.size(), row.loops_per_profile[p]);
      for (std::size_t l = 0; l < profiles[p].loops.size(); ++l) {
        const auto& loop = profiles[p].loops[l];
        EXPECT_EQ(l == 0, loop_signed_area(loop) > 0); // outer counter-clockwise, holes clockwise
        // Every segment carries the source id passed in, so the id list runs parallel to the
        // loop's segments.
        EXPECT_EQ(profiles[p].sources[l], std::vector<std::uint32_t>(loop.size(), 1'000'002));
      }
    }
  }
  // "i": the stem comes before the dot, in contour order.
  const auto i = text_outline(kPlane, outline("i"), 7);
  ASSERT_EQ(i.size(), 2u);
  EXPECT_LT(std::get<CSegLine>(i[0].loops[0][0]).a.y, std::get<CSegLine>(i[1].loops[0][0]).a.y);
}

TEST(TextOutline, NestingOfSyntheticLoops) {
  // A square of half side h around the origin, hence of area 4h².
  auto square = [](double h, bool ccw) {
    TextLoop l{{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    if (!ccw) {
      std::reverse(l.begin(), l.end());
    }
    return l;
  };
  // Drawn clockwise, counter-clockwise, clockwise: orientation comes from nesting, not input.
  const std::vector<TextLoop> loops{square(3, false), square(2, true), square(1, false), TextLoop{},
                                    TextLoop{{5, 5}, {6, 6}, {7, 7}}};
  const auto profiles = text_outline(kPlane, loops, 3);
  ASSERT_EQ(profiles.size(), 2u); // the ring, and the square inside its hole; the flat loop none
  ASSERT_EQ(profiles[0].loops.size(), 2u);
  EXPECT_NEAR(loop_signed_area(profiles[0].loops[0]), 36, 1e-12);
  EXPECT_NEAR(loop_signed_area(profiles[0].loops[1]), -16, 1e-12);
  ASSERT_EQ(profiles[1].loops.size(), 1u);
  EXPECT_NEAR(loop_signed_area(profiles[1].loops[0]), 4, 1e-12);

  const auto segs = orient_loop(square(1, false), LoopDirection::counter_clockwise);
  ASSERT_EQ(segs.size(), 4u);
  // Four points give four segments, the last one leading back to the start.
  EXPECT_EQ(std::get<CSegLine>(segs[3]).b, std::get<CSegLine>(segs[0]).a);
  EXPECT_GT(loop_signed_area(segs), 0);
}

TEST(TextOutline, Errors) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  // The bytes are no font either, so getting the height message shows that the height is checked
  // before the font is parsed.
  for (const double h : {0.0, -1.0, nan, inf}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(text_outline_loops(junk, "A", h, {}, 0).error(), "výška textu musí být kladná");
  }
  EXPECT_EQ(text_outline_loops(junk, "A", 1, {}, 0).error(), "písmo nejde načíst: unknown magic");
  EXPECT_EQ(text_outline_loops({}, "A", 1, {}, 0).error(), "písmo nejde načíst: unknown magic");
  // One character over the limit, again with junk bytes: the length is also checked before
  // parsing. Exactly the limit is accepted, as the last check with spaces shows.
  EXPECT_EQ(text_outline_loops(junk, std::string(kMaxTextChars + 1, 'a'), 1, {}, 0).error(),
            "text je příliš dlouhý (nejvýše 10000 znaků)");
  // A plain condition instead of the skip macro, so that the checks above still count without the
  // font.
  if (!dejavu().empty()) {
    // The first 200 bytes keep the font's opening mark, so parsing gets past it and fails later,
    // with a different message.
    const std::vector<std::uint8_t> cut(dejavu().begin(), dejavu().begin() + 200);
    EXPECT_EQ(text_outline_loops(cut, "A", 1, {}, 0).error(), "písmo nejde načíst: malformed font");
    EXPECT_TRUE(text_outline_loops(dejavu(), std::string(kMaxTextChars, ' '), 1, {}, 0).has_value());
  }
}

} // namespace
} // namespace kovra::sketch
