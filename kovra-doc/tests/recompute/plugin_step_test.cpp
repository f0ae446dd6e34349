/*
 * Drives eval_plugin_step through the path a plugin step takes: the plugin is looked up by id, its
 * version is compared with the one stored in the step, the parameter expressions become numbers,
 * the plugin runs and its solids become named bodies. FakePlugins stands in for the registry and
 * records the arguments of each run, so the tests can see what reached the plugin and whether it
 * was called at all. Problems show up in two places: errors in the returned expected, warnings in
 * the shared ctx.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kovra-doc/src/plugin_step.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc::test {
namespace {

struct FakeSolid final : PluginSolid {};

// A plugin registry holding given manifests; a run records its arguments and returns
// `solids` empty solids with the given warnings.
struct FakePlugins final : PluginServices {
  std::vector<std::shared_ptr<const LoadedPlugin>> plugins;
  std::vector<PluginArgs> runs;
  std::size_t solids = 1;
  std::vector<std::string> warnings;

  std::vector<std::shared_ptr<const LoadedPlugin>> installed_plugins() const override { return plugins; }
  std::expected<PluginRunResult, std::string> build_run(const LoadedPlugin&,
                                                        const PluginArgs& args) override {
    // Recorded before the result is built, so the size of runs tells how many times a step got
    // past its parameter checks.
    runs.push_back(args);
    PluginRunResult r;
    for (std::size_t i = 0; i < solids; ++i)
      r.solids.push_back(std::make_unique<FakeSolid>());
    r.warnings = warnings;
    return r;
  }
  std::expected<CBody, std::string> make_body(double, StepId step, std::uint32_t index, std::string name,
                                              std::unique_ptr<PluginSolid>) override {
    // The solid is dropped; only the key and the name chosen by the caller survive into the fake
    // body, and those are what the tests compare.
    return fake_body(BodyId{step, index}, std::move(name));
  }
  void install(Manifest m) {
    plugins.push_back(std::make_shared<const LoadedPlugin>(LoadedPlugin{std::move(m)}));
  }
};

struct PluginFixture : ::testing::Test {
  // The id 7 comes back as the first half of the key of each body the step makes.
  Step step = make_step(7, PluginStep{});
  ParamTable params = eval_params_table(recipe_param_inputs(make_recipe({})));
  std::map<StepId, COutPtr> outputs;
  std::map<BodyId, BodyEntry> bodies;
  FileStore files;
  // Has to stay declared after the members it is built from, because members are initialised in
  // declaration order. Bodies a test inserts later are still seen through it, which the numbering
  // test relies on.
  EvalContext ctx{step, params, outputs, bodies, files, {}, {}, {}, nullptr};
  FakePlugins plugins;

  // The plugin data comes from the argument, while the kind inside ctx.step stays an empty
  // PluginStep; from the context the step gets its id, parameters and existing bodies.
  std::expected<COutPtr, std::string> eval(const PluginStep& s) {
    return eval_plugin_step(plugins, 0.01, ctx, s);
  }
};

// A missing plugin is no error: the step succeeds with an empty output, and only the warning tells
// the user why nothing was built.
TEST_F(PluginFixture, MissingPluginWarnsAndGivesAnEmptyOutput) {
  auto out = eval(PluginStep{"kolo", "1.0.0", {{"r", "5"}}});
  ASSERT_TRUE(out);
  EXPECT_TRUE((*out)->bodies.empty());
  EXPECT_EQ(ctx.warnings,
            (std::vector<std::string>{
                "plugin 'kolo' není nainstalovaný, krok se nepočítá (parametry zustavaji v souboru)"}));
}

TEST_F(PluginFixture, VersionWarning) {
  struct Case {
    const char* step;
    const char* installed;
    bool warns;
  };
  // The cases fit a comparison of the major parts alone: 1.2.0 against 1.5.1 is quiet, against
  // 2.0.0 it warns. One unreadable version against a readable one warns, two unreadable ones do
  // not, even though their texts differ. Spaces around a version do not count.
  for (const Case& c : {Case{"1.2.0", "1.5.1", false}, Case{"1.2.0", "2.0.0", true}, Case{"x", "1.0.0", true},
                        Case{"x", "y", false}, Case{" 1.0.0 ", "1.9.9", false}}) {
    // The fixture lives through all cases, so the plugin of the previous case must go before
    // another with the same id is installed.
    plugins.plugins.clear();
    plugins.install(Manifest{.id = "kolo", .version = c.installed});
    ctx.warnings.clear();
    // A version mismatch must not stop the step; it is evaluated in every case.
    ASSERT_TRUE(eval(PluginStep{"kolo", c.step, {}}));
    if (c.warns)
      EXPECT_EQ(ctx.warnings,
                (std::vector<std::string>{fmt::format("krok vytvořen pluginem verze {}, nainstalovaná je {}",
                                                      c.step, c.installed)}));
    else
      EXPECT_TRUE(ctx.warnings.empty()) << c.step << " " << c.installed;
  }
}

TEST(PluginVersion, TextsAndTheirTriples) {
  struct Case {
    std::string_view text;
    std::optional<PluginVersion> triple;
  };
  // All 64 bits set, 18446744073709551615, is the largest value a part can hold; one more has to
  // give no version instead of wrapping to 0.
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  // Missing parts count as 0, and a part may have leading zeros and a single plus sign. White
  // space is accepted around the whole text but not inside it. The byte 0xff stands in its own
  // literal because a hex escape would otherwise swallow the digit after it.
  const Case cases[] = {
      {"1", PluginVersion{1, 0, 0}},
      {"1.2", PluginVersion{1, 2, 0}},
      {"1.2.3", PluginVersion{1, 2, 3}},
      {"+1.0.0", PluginVersion{1, 0, 0}},
      {"01.002.3", PluginVersion{1, 2, 3}},
      {"1.+2.+3", PluginVersion{1, 2, 3}},
      {" \t1.2.3\t ", PluginVersion{1, 2, 3}},
      // a no-break space before, an ideographic space and a line break after
      {"\u00a01.2\u3000\n", PluginVersion{1, 2, 0}},
      {"18446744073709551615.0.18446744073709551615", PluginVersion{kMax, 0, kMax}},
      {"18446744073709551616", std::nullopt},
      {"0.18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"1.", std::nullopt},
      {"1..0", std::nullopt},
      {".1", std::nullopt},
      {"-1", std::nullopt},
      {"a1.0", std::nullopt},
      {"v1.0", std::nullopt},
      {"1.0.0-beta", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"1.+", std::nullopt},
      {"1 .2", std::nullopt},
      {"1.2 3", std::nullopt},
      {"\xff"
       "1.0",
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_version(c.text), c.triple) << "'" << c.text << "'";
  // The order is numeric per part, major first.
  EXPECT_GT(parse_version("1.10.0"), parse_version("1.9.9"));
  // A comparison of the parts as numbers must stop at the first difference, so 2 beats 1 whatever
  // follows.
  EXPECT_GT(parse_version("2"), parse_version("1.99.99"));
  EXPECT_EQ(parse_version("1.0"), parse_version("1.0.0"));
}

TEST_F(PluginFixture, ParametersInTheirUnitsDefaultsAndUnknownEntries) {
  plugins.install(Manifest{.id = "kolo",
                           .version = "1.0.0",
                           .param = {ParamDef{"l", "Délka", ParamKind::length, "1", {}, {}},
                                     ParamDef{"a", "Úhel", ParamKind::angle, "0", {}, {}},
                                     ParamDef{"b", "Zapnuto", ParamKind::boolean, "0", {}, {}},
                                     ParamDef{"i", "Počet", ParamKind::integer, "0", {}, {}},
                                     ParamDef{"j", "Počet2", ParamKind::integer, "0", {}, {}},
                                     ParamDef{"d", "Výchozí", ParamKind::number, "4", {}, {}}}});
  ASSERT_TRUE(eval(PluginStep{
      "kolo",
      "1.0.0",
      {{"l", "2 cm"}, {"a", "0.5 rad"}, {"b", "2"}, {"i", "2.5"}, {"j", "-2.5"}, {"nikdo", "1 +"}}}));
  ASSERT_EQ(plugins.runs.size(), 1u);
  const PluginArgs& a = plugins.runs[0];
  // One argument for each declared parameter, in manifest order. The entry 'nikdo' is not
  // declared, so it is left out and its broken expression '1 +' does not fail the step.
  ASSERT_EQ(a.size(), 6u);
  // Lengths reach the plugin in millimetres: 2 cm becomes 20.
  EXPECT_EQ(a[0], (std::pair<std::string, double>{"l", 20.0}));
  EXPECT_EQ(a[1].first, "a");
  // Angles reach the plugin in degrees: 0.5 * 180 / pi is about 28.648.
  EXPECT_NEAR(a[1].second, 28.648, 1e-3);
  // A boolean is passed as 0 or 1, so the value 2 arrives as 1.
  EXPECT_EQ(a[2].second, 1.0);
  // Integers are rounded with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(a[3].second, 3.0);
  EXPECT_EQ(a[4].second, -3.0);
  // The step has no entry for 'd', so the manifest default '4' is evaluated instead.
  EXPECT_EQ(a[5].second, 4.0);
}

TEST_F(PluginFixture, ParameterErrorsStopTheStep) {
  plugins.install(Manifest{.id = "kolo",
                           .version = "1.0.0",
                           .param = {ParamDef{"n", "Počet", ParamKind::integer, "1", 1.0, 10.0},
                                     ParamDef{"h", "Výška", ParamKind::length, "1", 0.5, {}}}});
  // Integer limits apply after rounding: 10.4 becomes 10 and passes the maximum of 10, 10.5
  // becomes 11 and fails. In the same way 0.6 becomes 1 and meets the minimum.
  EXPECT_TRUE(eval(PluginStep{"kolo", "1.0.0", {{"n", "10.4"}}}));
  EXPECT_EQ(eval(PluginStep{"kolo", "1.0.0", {{"n", "10.5"}}}).error(), "Počet: nejvíce 10");
  EXPECT_TRUE(eval(PluginStep{"kolo", "1.0.0", {{"n", "0.6"}}}));
  // A length is compared unrounded, and the message uses the parameter's label, not its id.
  EXPECT_EQ(eval(PluginStep{"kolo", "1.0.0", {{"h", "0.25"}}}).error(), "Výška: nejméně 0.5");
  EXPECT_EQ(eval(PluginStep{"kolo", "1.0.0", {{"h", "x + 1"}}}).error(),
            "Výška: Výraz 'x + 1': Neznámý parametr 'x'");
  // A step with bad parameters must fail before the plugin is called, so the count of runs may not
  // move.
  const std::size_t runs = plugins.runs.size();
  EXPECT_FALSE(eval(PluginStep{"kolo", "1.0.0", {{"n", "99"}, {"h", "x"}}}));
  EXPECT_EQ(plugins.runs.size(), runs);
  // Calls the value check directly, to feed it a NaN without needing an expression that yields
  // one.
  EXPECT_EQ(plugin_param_check_value(ParamDef{"q", "Q", ParamKind::number, "", {}, {}}, NAN).error(),
            "Q: hodnota není konečná");
}

TEST_F(PluginFixture, BodiesAreNumberedAfterTheExistingOnesAndWarningsPassed) {
  plugins.install(Manifest{.id = "kolo", .version = "1.0.0"});
  plugins.solids = 2;
  plugins.warnings = {"pozor"};
  // Two bodies already exist as Těleso1 and Těleso2, so the names of the new ones have to go on
  // with 3 and 4.
  for (std::uint32_t i = 0; i < 2; ++i)
    bodies.insert_or_assign(BodyId{1, i},
                            BodyEntry{fake_body(BodyId{1, i}, fmt::format("Těleso{}", i + 1)), 1, 0});
  auto out = eval(PluginStep{"kolo", "1.0.0", {}});
  ASSERT_TRUE(out);
  ASSERT_EQ((*out)->bodies.size(), 2u);
  EXPECT_EQ((*out)->bodies[0].name, "Těleso3");
  EXPECT_EQ((*out)->bodies[1].name, "Těleso4");
  // Names count across the document, but the index in the key counts within the step, so the
  // second solid gets index 1.
  EXPECT_EQ((*out)->bodies[1].key, (BodyId{7, 1}));
  EXPECT_TRUE((*out)->removed.empty());
  EXPECT_EQ(ctx.warnings, (std::vector<std::string>{"pozor"}));
}

} // namespace
} // namespace kovra::doc::test
