/*
 * Checks the edits of user parameters and sketch dimensions, and of the expressions in steps that
 * use them. The two kinds share one set of names, so a rename has to reach parameters, dimensions,
 * step expressions, drawings, favourites and comments in one undoable change. Refused edits are
 * compared by their Czech text. Edits that change nothing succeed without an undo entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/tests/model/fixture.hpp"

namespace kovra::doc {
namespace {

using test::extrude_of;
using test::sketch_with;

struct ParamEdit : test::ModelFixture {
  // The assertion leaves only this helper when it fails, not the test that called it.
  void param(std::string name, std::string expr, Unit unit = Unit::mm) {
    ASSERT_TRUE(doc_add_param(*doc, UserParam{std::move(name), unit, ExprText{std::move(expr)}, {}}));
  }
  // A success fails the expectation and gives an empty string, which none of the expected texts
  // equals.
  std::string refusal(const std::expected<void, DocError>& r) {
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : doc_step_label(r.error());
  }
};

TEST_F(ParamEdit, RenameReachesParametersStepsFavouritesAndComments) {
  // "ab" and "a1" begin with the name to be renamed; they show that whole names are replaced and
  // not pieces of text.
  param("a", "2", Unit::none);
  param("ab", "3", Unit::none);
  param("a1", "4", Unit::none);
  param("b", "a+ab*a1", Unit::none);
  const StepId sk = add("S0", sketch_with({SketchDim{"w", Unit::mm, "a * 2"}}, {{"param", "a"}}));
  const StepId ex = add("S1", extrude_of(sk, "a+ab*a1", "a"));
  ASSERT_TRUE(doc_set_param_favorite(*doc, "a", true));
  ASSERT_TRUE(doc_set_param_comment(*doc, "a", "délka"));
  // The comment set above is kept in the parameter itself. This puts another one under the same
  // name in the recipe's map, whose key has to follow the rename too.
  doc->recipe.param_comments["a"] = "stará";
  // The spaces around the new name are trimmed before it is checked and stored.
  ASSERT_TRUE(doc_rename_param(*doc, "a", " x "));

  const Recipe& r = doc->recipe;
  EXPECT_EQ(r.params[0].name, "x");
  EXPECT_EQ(r.params[0].comment, "délka");
  EXPECT_EQ(r.params[1].name, "ab");
  EXPECT_EQ(r.params[2].name, "a1");
  EXPECT_EQ(r.params[3].expr.text, "x+ab*a1");
  const auto& extrude = std::get<Extrude>(step(ex).kind);
  EXPECT_EQ(std::get<ExprText>(extrude.extent).text, "x+ab*a1");
  EXPECT_EQ(extrude.taper.text, "x");
  const auto& sketch = std::get<Sketch>(step(sk).kind);
  EXPECT_EQ(sketch.dims[0].name, "w");
  EXPECT_EQ(sketch.dims[0].expr.text, "x * 2");
  // The drawing changes only together with a dimension of the old name.
  EXPECT_EQ(sketch.data.value(), (nlohmann::json{{"param", "a"}}));
  EXPECT_EQ(r.favorites, (std::set<std::string>{"x"}));
  EXPECT_EQ(r.param_comments, (std::map<std::string, std::string>{{"x", "stará"}}));
  // With x = 2, ab = 3 and a1 = 4 this is 2 + 3 * 4 = 14, so the values were computed again under
  // the new name.
  EXPECT_EQ(doc->params.values.at("b").value().value, 14.0);

  // One undo brings all of it back.
  ASSERT_TRUE(doc_undo(*doc));
  EXPECT_EQ(doc->recipe.params[0].name, "a");
  EXPECT_EQ(std::get<Extrude>(step(ex).kind).taper.text, "a");
}

TEST_F(ParamEdit, RenameOfADimensionRenamesItsDrawingValues) {
  // The drawing holds the old name in a nested object and in a list, along with the values that a
  // rename must leave alone.
  const StepId sk = add("S0", sketch_with({SketchDim{"a", Unit::mm, "5"}, SketchDim{"w", Unit::mm, "a * 2"}},
                                          {{"dims", {{"type", "a"}, {"param", "a"}, {"other", "ab"}}},
                                           {"list", {"a", "ab", 1}}}));
  const StepId other = add("S1", sketch_with({SketchDim{"q", Unit::mm, "1"}}, {{"param", "a"}}));
  ASSERT_TRUE(doc_rename_param(*doc, "a", "x"));
  const auto& sketch = std::get<Sketch>(step(sk).kind);
  EXPECT_EQ(sketch.dims[0].name, "x");
  EXPECT_EQ(sketch.dims[1].expr.text, "x * 2");
  // Strings equal to the old name are replaced at any depth shown here, except under the key
  // "type". "ab" is not an exact match, and the number stays as it is.
  const nlohmann::json want = {{"dims", {{"type", "a"}, {"param", "x"}, {"other", "ab"}}},
                               {"list", {"x", "ab", 1}}};
  EXPECT_EQ(sketch.data.value(), want);
  // This sketch has no dimension called "a", so its drawing keeps the string.
  EXPECT_EQ(std::get<Sketch>(step(other).kind).data.value(), (nlohmann::json{{"param", "a"}}));
  // Dimensions are defined among the parameters as well, and the definition follows the rename.
  EXPECT_TRUE(doc->params.defs.contains("x"));
}

TEST_F(ParamEdit, RenameRefusals) {
  param("a", "1");
  param("b", "2");
  const std::size_t history = doc->undo.size();
  struct Case {
    std::string old_name, new_text, text;
  };
  // "2a" begins with a digit, and "mm" would be taken for a unit in an expression such as "1 mm".
  const std::vector<Case> cases = {
      {"a", "2a", "Neplatný název parametru '2a'"},
      {"a", "mm", "Neplatný název parametru 'mm'"},
      {"a", "b", "Parametr 'b' už existuje"},
      {"q", "r", "Parametr 'q' neexistuje"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(doc_rename_param(*doc, c.old_name, c.new_text)), c.text) << c.new_text;
  // Renaming to the same name is no error although the name exists, and like the refusals it
  // leaves the undo history alone.
  EXPECT_TRUE(doc_rename_param(*doc, "a", "a"));
  EXPECT_EQ(doc->undo.size(), history);
}

TEST_F(ParamEdit, RemoveNamesItsUsers) {
  param("a", "1");
  param("b", "a * 2");
  // Neither "abc" nor its user "c" counts as a use of "a", so the refusal below names just "b" and
  // the step S1.
  param("abc", "1");
  param("c", "abc");
  add("S0", sketch_with({}));
  add("S1", extrude_of(1, "a + 1"));
  EXPECT_EQ(refusal(doc_remove_param(*doc, "a")), "Parametr 'a' používá: parametr 'b', krok 'S1'");
  EXPECT_EQ(refusal(doc_remove_param(*doc, "zz")), "Parametr 'zz' neexistuje");
  // Both users have to let go of "a" before it can be removed. Index 0 of step 2 is the distance
  // of the extrude.
  ASSERT_TRUE(doc_set_param_expr(*doc, "b", "3"));
  ASSERT_TRUE(doc_set_step_expr(*doc, 2, 0, "4"));
  ASSERT_TRUE(doc_remove_param(*doc, "a"));
  ASSERT_EQ(doc->recipe.params.size(), 3u);
  EXPECT_EQ(doc->recipe.params[0].name, "b");
}

TEST_F(ParamEdit, UnitChangeRefusedWithTheBrokenParameter) {
  param("a", "10");
  // Works as long as "a" is a length: in degrees the sum would add an angle and a length. The
  // refusal names "b", where the change would break something, and not "a".
  param("b", "a + 1 mm");
  const Recipe before = doc->recipe;
  EXPECT_EQ(refusal(doc_set_param_unit(*doc, "a", Unit::deg)), "Parametr 'b': Nelze sečíst úhel a délka");
  // The refused unit must not remain in the recipe.
  EXPECT_EQ(doc->recipe, before);
  EXPECT_EQ(refusal(doc_set_param_unit(*doc, "q", Unit::deg)), "Parametr 'q' neexistuje");
  // Centimetres are still a length, so the sum in "b" holds and the change is accepted.
  ASSERT_TRUE(doc_set_param_unit(*doc, "a", Unit::cm));
  EXPECT_EQ(doc->recipe.params[0].unit, Unit::cm);
}

TEST_F(ParamEdit, AddAndSetExpression) {
  param("x", "1");
  add("S0", sketch_with({SketchDim{"d", Unit::mm, "5"}}));
  EXPECT_EQ(refusal(doc_add_param(*doc, UserParam{"pi", Unit::mm, "1", {}})),
            "Neplatný název parametru 'pi'");
  // "d" is a dimension of the sketch, and a parameter may not take its name.
  EXPECT_EQ(refusal(doc_add_param(*doc, UserParam{"d", Unit::mm, "1", {}})), "Parametr 'd' už existuje");
  // The expression refers to the very parameter being added, which is the shortest possible cycle.
  EXPECT_EQ(refusal(doc_add_param(*doc, UserParam{"w", Unit::mm, "w + 1", {}})),
            "Cyklus v parametrech: w -> w");
  EXPECT_EQ(refusal(doc_set_param_expr(*doc, "x", "")), "Parametr 'x': Prázdný výraz");
  param("a", "2", Unit::none);
  param("b", "sqrt(a)", Unit::none);
  // Accepted although it breaks "b", which becomes sqrt(-4): the failure is kept as the value of
  // "b". A change of unit that breaks another parameter is refused instead.
  ASSERT_TRUE(doc_set_param_expr(*doc, "a", "-4"));
  EXPECT_EQ(doc->params.values.at("b").error(), "Parametr 'b': sqrt: záporné číslo");
}

TEST_F(ParamEdit, DimensionAndStepExpressions) {
  const StepId sk = add("S0", sketch_with({SketchDim{"d", Unit::mm, "5"}}));
  const StepId ex = add("S1", extrude_of(sk, "10", "2"));
  // The expression is stored without the spaces around it.
  ASSERT_TRUE(doc_set_dim_expr(*doc, "d", " 7 "));
  EXPECT_EQ(std::get<Sketch>(step(sk).kind).dims[0].expr.text, "7");
  EXPECT_EQ(refusal(doc_set_dim_expr(*doc, "e", "1")), "Kóta 'e' neexistuje");
  // An expression that cannot be parsed is refused and not stored; the distance is still "10"
  // further down.
  EXPECT_EQ(refusal(doc_set_step_expr(*doc, ex, 0, "2 *")), "Výraz '2 *': Výraz je neúplný");
  EXPECT_EQ(refusal(doc_set_step_expr(*doc, 99, 0, "1")), "Krok 99 neexistuje");
  // extent.distance, start_offset, taper: the reading order of the members.
  ASSERT_TRUE(doc_set_step_expr(*doc, ex, 2, " d * 2 "));
  const auto& e = std::get<Extrude>(step(ex).kind);
  EXPECT_EQ(e.taper.text, "d * 2");
  EXPECT_EQ(std::get<ExprText>(e.extent).text, "10");
  const std::size_t history = doc->undo.size();
  // The extrude has expressions 0 to 2. An index beyond them is not an error; nothing is changed
  // and no undo entry is made.
  ASSERT_TRUE(doc_set_step_expr(*doc, ex, 40, "3"));
  EXPECT_EQ(doc->undo.size(), history);
}

TEST_F(ParamEdit, CommentsAndFavourites) {
  param("a", "1");
  add("S0", sketch_with({SketchDim{"d", Unit::mm, "5"}}));
  // A dimension's comment is kept in the recipe's map under its name, and setting an empty comment
  // removes the entry.
  ASSERT_TRUE(doc_set_param_comment(*doc, "d", "kóta"));
  EXPECT_EQ(doc->recipe.param_comments.at("d"), "kóta");
  EXPECT_EQ(doc_param_comment(*doc, "d"), "kóta");
  ASSERT_TRUE(doc_set_param_comment(*doc, "d", ""));
  EXPECT_TRUE(doc->recipe.param_comments.empty());
  doc->recipe.param_comments["a"] = "jinde";
  EXPECT_EQ(doc_param_comment(*doc, "a"), ""); // the parameter's own, empty comment
  EXPECT_EQ(doc_param_comment(*doc, "zz"), "");
  // "nic" is neither a parameter nor a dimension: favourites are not checked against the names
  // that exist.
  ASSERT_TRUE(doc_set_param_favorite(*doc, "nic", true));
  EXPECT_TRUE(doc_param_is_favorite(*doc, "nic"));
  ASSERT_TRUE(doc_set_param_favorite(*doc, "nic", false));
  EXPECT_FALSE(doc_param_is_favorite(*doc, "nic"));
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  // The no-break space, the ideographic space and the paragraph separator are trimmed like a plain
  // space or a tab, while the space between x and y stays.
  EXPECT_EQ(trim_white_space("\u00a0\u3000 x y\t\u2029"), "x y");
  EXPECT_EQ(trim_white_space("   "), "");
  // Letters of more than one byte at the ends have to survive, so trimming must not look at single
  // bytes.
  EXPECT_EQ(trim_white_space("žluť"), "žluť");
}

} // namespace
} // namespace kovra::doc
