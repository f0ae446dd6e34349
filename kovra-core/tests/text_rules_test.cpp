// File names from design names, the Czech letters folded for names and tokens, which files are
// model files; search keys and the quick command search: case and Czech diacritics folded, the three score
// rules, the mode's categories, and the order by score, recent use and registration.

#include <gtest/gtest.h>

#include "kovra-core/src/text_rules.hpp"

namespace kovra::core {
namespace {

TEST(FileNames, ForbiddenAndControlCharactersBecomeUnderscores) {
  struct Case {
    std::string_view text, sanitized, design;
  };
  const Case cases[] = {
      {"a/b:c", "a_b_c", "a_b_c"},
      {"<>:\"/\\|?*", "_________", "_________"},
      {"výkres..", "výkres..", "výkres"},
      {"...", "...", "navrh"},
      {"", "", "navrh"},
      {"  Díl 1 ", "  Díl 1 ", "Díl 1"},
      // Only dots go from the end: the blank in front of them stays.
      {"a .", "a .", "a "},
      {"a. .", "a. .", "a. "},
      // A tab is a control character: it is replaced before the trimming.
      {" \t ", " _ ", "_"},
      {"tab\there", "tab_here", "tab_here"},
      {std::string_view("\0x", 2), "_x", "_x"},
      {"\x1f\x7f", "__", "__"},
      // U+0080 and U+009F are controls, U+00A0 (no-break space) is not.
      {"a\u0080b\u009Fc\u00A0d", "a_b_c\u00A0d", "a_b_c\u00A0d"},
      {"Žluťoučký kůň", "Žluťoučký kůň", "Žluťoučký kůň"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.text), c.sanitized) << c.text;
    EXPECT_EQ(default_design_file_name(c.text), c.design) << c.text;
  }
}

TEST(FoldedNames, CzechLettersAndAsciiTokens) {
  struct Case {
    std::string_view text, stripped, token;
  };
  const Case cases[] = {
      {"Žluťoučký kůň", "Zlutoucky kun", "_lu_ou_k__k__"},
      {"Díl 1.5", "Dil 1.5", "D_l_1.5"},
      {"áÁčČďĎéěÉĚíÍňŇóÓřŘšŠťŤúůÚŮýÝžŽ", "aAcCdDeeEEiInNoOrRsStTuuUUyYzZ", "______________________________"},
      // Letters outside the Czech table stay as they are.
      {"Über-Straße", "Über-Straße", "_ber-Stra_e"},
      {"a_b/c", "a_b/c", "a_b_c"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_diacritics(c.text), c.stripped) << c.text;
    EXPECT_EQ(ascii_name_token(c.text), c.token) << c.text;
  }
  // A byte that is not UTF-8 is one character of the token.
  EXPECT_EQ(ascii_name_token("a\xff"
                             "b"),
            "a_b");
}

TEST(ModelFileName, ExtensionAfterTheLastDot) {
  struct Case {
    std::string_view path;
    bool model;
  };
  const Case cases[] = {
      {"a.STEP", true},       {"b.3mf", true},    {"/x/y/c.stp", true}, {"d.Stl", true},
      {"e.tar.stl", true},    {"..stl", true},    {".stl", false},      {"..", false},
      {"c", false},           {"f.kovra", false}, {"g.", false},        {"/dir.stl/h", false},
      {"i.stl.kovra", false}, {"j.steps", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_model_file_name(std::filesystem::path(c.path)), c.model) << c.path;
}

TEST(SearchKey, LowerCasesAndFoldsTheCzechLetters) {
  struct Case {
    std::string_view text, key;
  };
  const Case cases[] = {
      {"Zaoblení", "zaobleni"},
      {"ZAOBLENÍ", "zaobleni"},
      {"ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY", "zlutoucky kun upel dabelske ody"},
      {"řeřicha Šťovík", "rericha stovik"},
      {"Offset_Face 2", "offset_face 2"},
      // Lower-cased but not folded: only the fifteen Czech letters lose their marks.
      {"Über Straße", "über straße"},
      {"ÀÑ", "àñ"},
      {"", ""},
      {"  vys ", "  vys "}, // blanks stay; trimming is the search's
  };
  for (const Case& c : cases)
    EXPECT_EQ(search_key(c.text), c.key) << c.text;
}

TEST(QuickMatchScore, StartWordAndContainsRules) {
  const QuickCommand extrude{"extrude", "Vysunutí", 1};
  const QuickCommand offset_face{"offset_face", "Odsadit plochu", 2};
  const QuickCommand stl_extrude{"stl_extrude", "Vysunutí do STL", 2};
  struct Case {
    const QuickCommand* command;
    std::string_view query;
    std::optional<std::uint8_t> score;
  };
  const Case cases[] = {
      {&extrude, "", 2},
      {&extrude, "vysun", 0},
      {&extrude, "extr", 0},  // the id
      {&extrude, "sunut", 2}, // only inside a word
      {&extrude, "trude", 2}, // inside the id
      {&extrude, "vysunuti ", std::nullopt},
      {&extrude, "zaobl", std::nullopt},
      {&offset_face, "plochu", 1},
      {&offset_face, "face", 1},   // a word of the id read with blanks
      {&offset_face, "set fa", 2}, // across the id's blank, not at a word
      {&offset_face, "odsadit plo", 0},
      {&offset_face, "adit plo", 2},
      {&stl_extrude, "stl", 0}, // the id starts with it
      {&stl_extrude, "do", 1},
      {&stl_extrude, "extrude", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quick_match_score(*c.command, c.query), c.score) << c.command->id << " '" << c.query << "'";
}

// A few rows in the order and categories of the real registration.
const QuickCommand kCommands[] = {
    {"save", "Uložit", 0},
    {"undo", "Zpět", 8},
    {"extrude", "Vysunutí", 1},
    {"revolve", "Rotace", 1},
    {"fillet", "Zaoblení", 2},
    {"offset_face", "Odsadit plochu", 2},
    {"replace_face", "Nahradit plochu", 2},
    {"split_face", "Rozdělit plochu", 2},
    {"select", "Vybrat", 7},
    {"sk_line", "Čára (L)", 9},
    {"sk_fillet", "Zaoblení", 10},
    {"sketch_finish", "Dokončit náčrt", 12},
};

std::vector<std::string_view> search(std::vector<std::string> recent, bool sketch, std::string_view text) {
  std::vector<std::string_view> ids;
  for (std::size_t i : quick_search_top10(kCommands, recent, sketch, text))
    ids.push_back(kCommands[i].id);
  return ids;
}

using Ids = std::vector<std::string_view>;

TEST(QuickSearch, RanksByScoreThenRecentUseThenRegistration) {
  struct Case {
    std::vector<std::string> recent;
    bool sketch;
    std::string_view text;
    Ids want;
  };
  const Case cases[] = {
      {{}, false, "zaobleni", {"fillet"}},
      {{}, false, "  ZAOBLENÍ\t", {"fillet"}},
      {{}, true, "zaobleni", {"sk_fillet"}},
      {{}, true, "vysun", {}},
      {{}, false, "plochu", {"offset_face", "replace_face", "split_face"}},
      {{"split_face", "extrude", "replace_face"},
       false,
       "plochu",
       {"split_face", "replace_face", "offset_face"}},
      {{}, false, "face", {"offset_face", "replace_face", "split_face"}},
      // The ids "save", "split_face", "select" start with "s"; the labels "Vysunutí" and "Odsadit
      // plochu" only hold it.
      {{}, false, "s", {"save", "split_face", "select", "extrude", "offset_face"}},
      // Recent use orders within a score and never lifts a command over a better score.
      {{"offset_face"}, false, "s", {"save", "split_face", "select", "offset_face", "extrude"}},
      {{}, false, "zpet", {}}, // category 8 never
      {{}, false, "undo", {}},
      {{}, false, "dokoncit", {}}, // a sketch category in model mode
      {{}, true, "", {"sk_line", "sk_fillet", "sketch_finish"}},
      {{"sk_fillet", "fillet"}, true, "", {"sk_fillet", "sk_line", "sketch_finish"}},
      {{"fillet", "ghost", "extrude"},
       false,
       "",
       {"fillet", "extrude", "save", "revolve", "offset_face", "replace_face", "split_face", "select"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search(c.recent, c.sketch, c.text), c.want) << "'" << c.text << "'";
}

TEST(QuickSearch, TenRowsAtMost) {
  std::vector<std::string> ids;
  std::vector<QuickCommand> many;
  for (int i = 0; i < 25; ++i)
    ids.push_back("cmd_" + std::to_string(i));
  for (const std::string& id : ids)
    many.push_back({id, "Příkaz", 3});
  const std::vector<std::string> recent{"cmd_20", "cmd_7"};
  const auto rows = quick_search_top10(many, recent, false, "prikaz");
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], 20u);
  EXPECT_EQ(rows[1], 7u);
  EXPECT_EQ(rows[2], 0u);
  EXPECT_EQ(rows[9], 8u);
}

} // namespace
} // namespace kovra::core
