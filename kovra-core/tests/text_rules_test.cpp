// Search keys and the quick command search: case and Czech diacritics folded, the three score
// rules, the mode's categories, and the order by score, recent use and registration.

#include <gtest/gtest.h>

#include "kovra-core/src/text_rules.hpp"

namespace kovra::core {
namespace {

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
