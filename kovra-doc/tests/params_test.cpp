/*
 * Checks how a list of named parameter expressions becomes a table of values, errors and
 * definitions, and how free expression texts are read against that table. The inputs are built
 * with user() or taken out of a small recipe, eval_params_table evaluates them, and the tests read
 * the resulting values and defs maps. A failed parameter stays in the table as an error, so its
 * exact message can be compared and followed into the parameters that depend on it.
 */
#include "kovra-doc/src/params.hpp"

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

ParamInput user(std::string name, std::string expr, Unit unit = Unit::mm) {
  return {ParamSourceUser{}, std::move(name), std::move(expr), unit};
}

// Tells three outcomes apart: no entry, a value, an error. The placeholders make a failed
// comparison show which one occurred, and find() avoids the exception that at() throws for an
// absent name.
std::string err(const ParamTable& t, const std::string& name) {
  auto it = t.values.find(name);
  if (it == t.values.end())
    return "<none>";
  if (it->second)
    return "<value>";
  return it->second.error();
}

TEST(Params, DependenciesFirstWhateverTheOrder) {
  for (bool a_first : {true, false}) {
    std::vector<ParamInput> in;
    if (a_first)
      in = {user("a", "b + 1"), user("b", "2")};
    else
      in = {user("b", "2"), user("a", "b + 1")};
    const auto t = eval_params_table(in);
    EXPECT_DOUBLE_EQ(t.values.at("a")->value, 3.0);
    // b is 2 mm, so the bare 1 counts as a length: 2 + 1 = 3 with length exponent 1.
    EXPECT_EQ(t.values.at("a")->length_exp, 1);
    EXPECT_DOUBLE_EQ(t.values.at("b")->value, 2.0);
  }
}

TEST(Params, Cycles) {
  const auto t = eval_params_table({user("a", "b"), user("b", "a"), user("c", "a + 1")});
  // All three get the same text starting at a, although c only leads into the loop and is not part
  // of it.
  EXPECT_EQ(err(t, "a"), "Cyklus v parametrech: a -> b -> a");
  EXPECT_EQ(err(t, "b"), "Cyklus v parametrech: a -> b -> a");
  EXPECT_EQ(err(t, "c"), "Cyklus v parametrech: a -> b -> a");
  const auto w = eval_params_table({user("w", "w + 1")});
  EXPECT_EQ(err(w, "w"), "Cyklus v parametrech: w -> w");
}

TEST(Params, UnknownNames) {
  const auto t = eval_params_table({user("a", "x + 1"), user("b", "a * 2")});
  EXPECT_EQ(err(t, "a"), "Parametr 'a': Neznámý parametr 'x'");
  // The message still names 'a', where the fault arose; b adds no prefix of its own.
  EXPECT_EQ(err(t, "b"), "Parametr 'a': Neznámý parametr 'x'");
  const auto p = eval_params_table({user("x", "")});
  EXPECT_EQ(err(p, "x"), "Parametr 'x': Prázdný výraz");
}

TEST(Params, UnitMismatch) {
  const auto t = eval_params_table({user("a", "5 mm", Unit::none)});
  EXPECT_EQ(err(t, "a"), "Parametr 'a': Špatný rozměr: očekávaná číslo bez jednotky, výraz má rozměr délka");
  const auto u = eval_params_table({user("a", "10", Unit::deg), user("b", "a + 1 mm")});
  EXPECT_EQ(err(u, "b"), "Parametr 'b': Nelze sečíst úhel a délka");
  const auto s = eval_params_table({user("a", "-4", Unit::none), user("b", "sqrt(a)", Unit::none)});
  EXPECT_EQ(err(s, "b"), "Parametr 'b': sqrt: záporné číslo");
}

TEST(Params, DuplicatesFirstDefinitionWins) {
  std::vector<ParamInput> in = {
      user("d", "4"), user("e", "d * 2"), {ParamSourceDimension{7}, "d", "100", Unit::mm}};
  const auto t = eval_params_table(in);
  // A repeated name is an error for d itself, yet e still evaluates with the first text: 4 * 2 =
  // 8.
  EXPECT_EQ(err(t, "d"), "Parametr 'd' je definován vícekrát");
  EXPECT_DOUBLE_EQ(t.values.at("e")->value, 8.0);
  EXPECT_EQ(t.defs.at("d").expr, "4");
  EXPECT_EQ(eval_expr_text(t, "d + 1", Unit::mm).error(),
            "Výraz 'd + 1': Parametr 'd' má chybu (Parametr 'd' je definován vícekrát)");
}

TEST(Params, ExpressionTexts) {
  const auto t = eval_params_table({user("a", "3")});
  EXPECT_DOUBLE_EQ(eval_expr_text(t, "2 * a", Unit::mm)->value, 6.0);
  EXPECT_EQ(eval_expr_text(t, "2 * a", Unit::none).error(),
            "Výraz '2 * a': Špatný rozměr: očekávaná číslo bez jednotky, výraz má rozměr délka");
  EXPECT_EQ(eval_expr_text(t, "zz", Unit::mm).error(), "Výraz 'zz': Neznámý parametr 'zz'");
  EXPECT_EQ(eval_expr_text(t, " 2 *", Unit::mm).error(), "Výraz ' 2 *': Výraz je neúplný");
  // 1 in is 25.4 mm, thus 2.54 cm; below, the 3 mm of a become 0.3 cm, and a bare 5 is taken in
  // the unit asked for.
  EXPECT_DOUBLE_EQ(*eval_param_expr_in_unit(t, "1 in", Unit::cm), 2.54);
  EXPECT_DOUBLE_EQ(*eval_param_expr_in_unit(t, "a", Unit::cm), 0.3);
  EXPECT_NEAR(*eval_param_expr_in_unit(t, "pi rad", Unit::deg), 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(*eval_param_expr_in_unit(t, "5", Unit::deg), 5.0);
}

Recipe recipe_with(std::vector<UserParam> params, std::vector<SketchDim> dims = {}) {
  Recipe r;
  r.params = std::move(params);
  Sketch sk;
  sk.dims = std::move(dims);
  r.steps.push_back({1, "Náčrt1", true, sk, std::nullopt});
  r.marker = 0; // dimensions of steps after the marker and of suppressed steps count too
  r.next_id = 2;
  return r;
}

TEST(Params, RecipeInputsAndChecks) {
  Recipe r = recipe_with({{"a", Unit::mm, "10", ""}, {"b", Unit::mm, "a + d", ""}}, {{"d", Unit::mm, "2"}});
  const auto in = recipe_param_inputs(r);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[2].name, "d");
  EXPECT_EQ(std::get<ParamSourceDimension>(in[2].source).step, 1u);
  EXPECT_FALSE(recipe_check_params(r));
  EXPECT_FALSE(recipe_check_param(r, "b"));
  EXPECT_FALSE(recipe_check_param(r, "nothing"));
  // a is now 10 degrees, which is valid alone; b fails because it adds the 2 mm of d to an angle.
  r.params[0].unit = Unit::deg;
  EXPECT_EQ(recipe_check_params(r), "Parametr 'b': Nelze sečíst úhel a délka");
  EXPECT_FALSE(recipe_check_param(r, "a"));
  EXPECT_EQ(recipe_check_param(r, "b"), "Parametr 'b': Nelze sečíst úhel a délka");
}

TEST(Params, VeryLongChainsFailInsteadOfOverflowing) {
  std::vector<ParamInput> in;
  const int n = 5000;
  // Each parameter refers to the next one, so p0 can only be evaluated through all 4999 others.
  for (int i = 0; i < n; ++i)
    in.push_back(user("p" + std::to_string(i), i + 1 < n ? "p" + std::to_string(i + 1) + " + 1" : "1"));
  const auto t = eval_params_table(in);
  EXPECT_EQ(t.values.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(err(t, "p0"), std::string(kParamDepthText));
  // A chain within the limit evaluates.
  std::vector<ParamInput> ok;
  // q199 is 1 and each of the 199 links before it adds 1, which makes q0 200.
  for (int i = 0; i < 200; ++i)
    ok.push_back(user("q" + std::to_string(i), i + 1 < 200 ? "q" + std::to_string(i + 1) + " + 1" : "1"));
  const auto t2 = eval_params_table(ok);
  EXPECT_DOUBLE_EQ(t2.values.at("q0")->value, 200.0);
}

} // namespace
} // namespace kovra::doc
