// Manifest texts as plugin authors write them, read into the record or refused with the exact text
// the registry shows.

#include "kovra-plugin/src/host/manifest.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kovra::plugin {
namespace {

// A manifest with the four required keys and whatever follows.
std::string manifest(std::string_view id, std::string_view version, std::string_view api,
                     std::string_view rest = "") {
  return fmt::format("id = \"{}\"\nversion = \"{}\"\nname = \"Kolo\"\napi = \"{}\"\n{}", id, version, api,
                     rest);
}

// Folds both outcomes into one string, so a single EXPECT_EQ covers them. A text that should have
// been refused but was read shows up as "(read)" in the failure output, and error() is never asked
// of a successful result.
std::string error_of(std::string_view text) {
  const auto m = parse_manifest(text);
  return m ? std::string("(read)") : m.error();
}

TEST(Manifest, MinimalManifestTakesTheDefaults) {
  const auto m = parse_manifest(manifest("kovra.kolo", "1.0.0", "0.1"));
  // ASSERT rather than EXPECT, because the lines below dereference m and must not run on a failed
  // read. The streamed error() is evaluated only when the assertion fails, so it is not called on
  // a success.
  ASSERT_TRUE(m) << m.error();
  // Comparing the whole record pins each default at once: group create, wasm plugin.wasm, no icon,
  // an empty description and no parameters.
  EXPECT_EQ(*m, (doc::Manifest{.id = "kovra.kolo",
                               .version = "1.0.0",
                               .name = "Kolo",
                               .description = "",
                               .api = "0.1",
                               .group = doc::PluginGroup::create,
                               .icon = std::nullopt,
                               .wasm = "plugin.wasm",
                               .param = {}}));
}

TEST(Manifest, EveryFieldAndBothParameterForms) {
  // The blanks around 1.2 must survive into the record. The whole number 6 has to arrive as 6.0
  // beside the fractional 200.5. The second parameter differs from the first only in the case of
  // its id and leaves out min, max and help.
  const std::string sections = R"(id = "kovra.sikme_kolo"
version = " 1.2 "
name = "Šikmé kolo"
description = "Kuželové ozubené kolo"
api = "0.1.3"
group = "insert"
icon = "ikony/kolo.png"
wasm = "build/kolo.wasm"

[[param]]
id = "z"
label = "Počet zubů"
kind = "integer"
default = "20"
min = 6
max = 200.5
help = "celkem"

[[param]]
id = "Z"
label = "Úhel"
kind = "angle"
default = "20 deg"
)";
  // Shared by both spellings below, so the section form and the inline form are held to the same
  // record.
  const doc::Manifest expected{
      .id = "kovra.sikme_kolo",
      .version = " 1.2 ",
      .name = "Šikmé kolo",
      .description = "Kuželové ozubené kolo",
      .api = "0.1.3",
      .group = doc::PluginGroup::insert,
      .icon = "ikony/kolo.png",
      .wasm = "build/kolo.wasm",
      .param = {{"z", "Počet zubů", doc::ParamKind::integer, "20", 6.0, 200.5, "celkem"},
                {"Z", "Úhel", doc::ParamKind::angle, "20 deg", {}, {}, ""}}};
  const auto m = parse_manifest(sections);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, expected);

  // The same parameters as an inline array of inline tables.
  const std::string inline_form = R"(id = "kovra.sikme_kolo"
version = " 1.2 "
name = "Šikmé kolo"
description = "Kuželové ozubené kolo"
api = "0.1.3"
group = "insert"
icon = "ikony/kolo.png"
wasm = "build/kolo.wasm"
param = [
  { id = "z", label = "Počet zubů", kind = "integer", default = "20", min = 6, max = 200.5, help = "celkem" },
  { id = "Z", label = "Úhel", kind = "angle", default = "20 deg" },
]
)";
  // TOML allows line breaks and a trailing comma inside the array, while each inline table stays
  // on one line.
  const auto i = parse_manifest(inline_form);
  ASSERT_TRUE(i) << i.error();
  EXPECT_EQ(*i, expected);
}

TEST(Manifest, EveryKindAndGroupName) {
  const std::pair<std::string_view, doc::ParamKind> kinds[] = {{"length", doc::ParamKind::length},
                                                               {"angle", doc::ParamKind::angle},
                                                               {"number", doc::ParamKind::number},
                                                               {"integer", doc::ParamKind::integer},
                                                               {"bool", doc::ParamKind::boolean}};
  // The one default '1' is used for all the kinds, even bool and angle, so this also shows that
  // reading does not match a default against its kind.
  for (const auto& [name, kind] : kinds) {
    const auto m = parse_manifest(manifest(
        "k", "1", "0.1", fmt::format("[[param]]\nid='p'\nlabel='P'\nkind='{}'\ndefault='1'\n", name)));
    ASSERT_TRUE(m) << name << ": " << m.error();
    EXPECT_EQ(m->param.at(0).kind, kind) << name;
  }
  const std::pair<std::string_view, doc::PluginGroup> groups[] = {{"create", doc::PluginGroup::create},
                                                                  {"modify", doc::PluginGroup::modify},
                                                                  {"construct", doc::PluginGroup::construct},
                                                                  {"inspect", doc::PluginGroup::inspect},
                                                                  {"insert", doc::PluginGroup::insert}};
  for (const auto& [name, group] : groups) {
    const auto m = parse_manifest(manifest("k", "1", "0.1", fmt::format("group = '{}'\n", name)));
    ASSERT_TRUE(m) << name << ": " << m.error();
    EXPECT_EQ(m->group, group) << name;
  }
}

TEST(Manifest, ApiMustBeZeroPointOne) {
  // Blanks or tabs around the number, a leading plus and a third part are accepted; 0.1.9 passes
  // just as 0.1.0 does, so the third part does not decide compatibility.
  for (const char* api : {"0.1", "0.1.0", "0.1.9", "+0.1", " 0.1 ", "\t0.1\t", " \t+0.1.0"}) {
    const auto m = parse_manifest(manifest("k", "1.0.0", api));
    ASSERT_TRUE(m) << api << ": " << m.error();
    EXPECT_EQ(m->api, api); // kept as written
  }
  // A lone 0 is not completed to 0.1, and a suffix such as -beta is refused even though the number
  // before it matches. The message repeats the text as given, so the empty api leaves nothing
  // between "rozhraní " and the comma.
  for (const char* api : {"0.2", "0", "1.0", "0.1-beta", "", "1.1"})
    EXPECT_EQ(error_of(manifest("k", "1.0.0", api)),
              fmt::format("plugin je pro rozhraní {}, aplikace umí 0.1", api));
}

TEST(Manifest, Versions) {
  // One to three parts are enough, each with its own optional plus and leading zeros, with blanks
  // allowed only around the whole. The long number is 2^64 - 1, the largest value a part may have.
  for (const char* version : {"1", "1.2", "1.2.3", "+1.0.0", "01.002.3", "1.+2.+3", " 1.2.3\t", "\t2 ",
                              "18446744073709551615.18446744073709551615.18446744073709551615"}) {
    const auto m = parse_manifest(manifest("k", version, "0.1"));
    ASSERT_TRUE(m) << version << ": " << m.error();
    // The record keeps the author's text, not a normalized number: 01.002.3 stays 01.002.3 and the
    // outer blanks remain.
    EXPECT_EQ(m->version, version);
  }
  // Refused here are empty parts, a fourth part, minus signs, letters, suffixes and a blank inside
  // the number. 18446744073709551616 is 2^64, one past the limit, and is tried both as the only
  // part and as the middle one.
  for (const char* version : {"", "1.", "1..0", ".1", "-1", "a1.0", "1.0.0-beta", "1.2.3.4", "1.2.-3",
                              "18446744073709551616", "1.18446744073709551616.0", "1 .0"})
    EXPECT_EQ(error_of(manifest("k", version, "0.1")),
              fmt::format("neplatná verze '{}' (očekáváno např. 1.0.0)", version));
}

TEST(Manifest, PluginIds) {
  // A single character from the set is enough, and no letter is required: a lone dot or digit
  // passes.
  for (const char* id : {"kovra.sikme_kolo", ".", "A_1", "a-b", "0"}) {
    EXPECT_TRUE(is_valid_id(id)) << id;
    EXPECT_TRUE(parse_manifest(manifest(id, "1", "0.1"))) << id;
  }
  // Letters means ASCII letters, so the č in kolečko is refused. Each id goes through both
  // is_valid_id and parse_manifest, which have to agree.
  for (const char* id : {"", " ", "kolo zub", "kolečko", "a/b", "a:b", "\t"}) {
    EXPECT_FALSE(is_valid_id(id)) << id;
    EXPECT_EQ(error_of(manifest(id, "1", "0.1")),
              fmt::format("neplatné id pluginu '{}' (jen písmena, čísla, . _ -)", id));
  }
}

TEST(Manifest, ParameterIds) {
  // Gives a complete [[param]] block ending in a newline, so that blocks can be joined with + into
  // a list of parameters.
  const auto param = [](std::string_view id) {
    return fmt::format("[[param]]\nid = \"{}\"\nlabel = \"L\"\nkind = \"number\"\ndefault = \"1\"\n", id);
  };
  struct Case {
    std::string params;
    std::string error; // empty: read
  };
  // The repeated a is separated by b, so comparing neighbours alone would not find it. Bad
  // characters and repeats share one message, which is why the doubled 'a b' gives the same text
  // whichever of the two is noticed.
  const Case cases[] = {
      {param("a") + param("A"), ""}, // case counts
      {param("k") + param("x"), ""}, // the plugin's own id is free to use
      {param("a") + param("b") + param("a"), "neplatné nebo opakované id parametru 'a'"},
      {param("a") + param(""), "neplatné nebo opakované id parametru ''"},
      {param("a b") + param("a b"), "neplatné nebo opakované id parametru 'a b'"},
      {param("ok") + param("š"), "neplatné nebo opakované id parametru 'š'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(manifest("k", "1", "0.1", c.params)), c.error.empty() ? "(read)" : c.error)
        << c.params;
}

TEST(Manifest, FirstFailingCheckIsReported) {
  const auto bad_param = "[[param]]\nid = \"\"\nlabel = \"L\"\nkind = \"number\"\ndefault = \"1\"\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each of the first four rows mends one more value, which uncovers the next check: plugin id,
  // then version, then api, then parameter ids.
  const Case cases[] = {
      {manifest("a b", "x", "9", bad_param), "neplatné id pluginu 'a b' (jen písmena, čísla, . _ -)"},
      {manifest("k", "x", "9", bad_param), "neplatná verze 'x' (očekáváno např. 1.0.0)"},
      {manifest("k", "1", "9", bad_param), "plugin je pro rozhraní 9, aplikace umí 0.1"},
      {manifest("k", "1", "0.1", bad_param), "neplatné nebo opakované id parametru ''"},
      // The reading comes first: with `api` missing the id is not looked at.
      {"id = \"a b\"\nversion = \"x\"\nname = \"N\"\n",
       "plugin.toml: line 1, column 1: missing key 'api' in struct Manifest"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(Manifest, ParameterValuesAndBounds) {
  const auto with = [](std::string_view body) {
    return manifest("k", "1", "0.1",
                    fmt::format("[[param]]\nid = \"p\"\nlabel = \"L\"\nkind = \"length\"\n{}", body));
  };
  // A default written as a string; integer bounds become floating point; bounds are not checked
  // against each other or the default.
  const auto m = parse_manifest(with("default = \"10\"\nmin = 1\nmax = -2.5\n"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->param.at(0).default_expr, "10");
  EXPECT_EQ(m->param.at(0).min, 1.0);
  EXPECT_EQ(m->param.at(0).max, -2.5);
  // The column is that of the value, not the key: "default = " is ten characters long, so 10
  // starts at column 11.
  EXPECT_EQ(
      error_of(with("default = 10\n")),
      "plugin.toml: line 9, column 11: invalid type for key 'default' in struct ParamDef: found integer, "
      "expected a string");
}

// The reports of the reading itself: line and column of what they are about, then the problem.
TEST(Manifest, ReadingReports) {
  const std::string head = manifest("k", "1", "0.1"); // four lines
  const std::string param = "[[param]]\nid = \"p\"\nlabel = \"L\"\nkind = \"number\"\ndefault = \"1\"\n";
  struct Case {
    std::string what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"unknown key at the top", head + "\nauthor = \"Jan\"\n",
       "plugin.toml: line 6, column 1: unknown key 'author' in struct Manifest, expected one of: id, "
       "version, "
       "name, description, api, group, icon, wasm, param"},
      {"unknown key in a parameter", head + param + "unit = \"mm\"\n",
       "plugin.toml: line 10, column 1: unknown key 'unit' in struct ParamDef, expected one of: id, label, "
       "kind, "
       "default, min, max, help"},
      {"the first problem in the file wins", "zz = 1\n" + head + "aa = 2\n",
       "plugin.toml: line 1, column 1: unknown key 'zz' in struct Manifest, expected one of: id, version, "
       "name, description, api, group, icon, wasm, param"},
      {"kind with a capital letter", head + "[[param]]\nid = \"p\"\nlabel = \"L\"\nkind = \"Length\"\n",
       "plugin.toml: line 8, column 8: unknown value 'Length' of enum ParamKind for key 'kind' in struct "
       "ParamDef, expected one of: length, angle, number, integer, bool"},
      {"group with a capital letter", head + "group = \"Create\"\n",
       "plugin.toml: line 5, column 9: unknown value 'Create' of enum PluginGroup for key 'group' in struct "
       "Manifest, expected one of: create, modify, construct, inspect, insert"},
      {"missing key in a parameter", head + "[[param]]\nid = \"p\"\nlabel = \"L\"\ndefault = \"1\"\n",
       "plugin.toml: line 5, column 1: missing key 'kind' in struct ParamDef"},
      {"missing name", "id = \"k\"\nversion = \"1\"\napi = \"0.1\"\n",
       "plugin.toml: line 1, column 1: missing key 'name' in struct Manifest"},
      {"version as a number", "id = \"k\"\nversion = 1\nname = \"N\"\napi = \"0.1\"\n",
       "plugin.toml: line 2, column 11: invalid type for key 'version' in struct Manifest: found integer, "
       "expected a string"},
      {"a table for a text", head + "description = { text = \"x\" }\n",
       "plugin.toml: line 5, column 15: invalid type for key 'description' in struct Manifest: found table, "
       "expected a string"},
      {"min as a string", head + param + "min = \"1\"\n",
       "plugin.toml: line 10, column 7: invalid type for key 'min' in struct ParamDef: found string, "
       "expected a "
       "number"},
      {"kind as a number", head + "[[param]]\nid = \"p\"\nlabel = \"L\"\nkind = 3\n",
       "plugin.toml: line 8, column 8: invalid type for key 'kind' in struct ParamDef: found integer, "
       "expected "
       "enum ParamKind"},
      {"param as a plain value", head + "param = 3\n",
       "plugin.toml: line 5, column 9: invalid type for key 'param' in struct Manifest: found integer, "
       "expected "
       "an array of struct ParamDef"},
      {"param as one table", head + "[param]\nid = \"p\"\n",
       "plugin.toml: line 5, column 1: invalid type for key 'param' in struct Manifest: found table, "
       "expected "
       "an array of struct ParamDef"},
      {"a plain value among the parameters",
       head + "param = [{ id = \"p\", label = \"L\", kind = \"bool\", "
              "default = \"0\" }, \"q\"]\n",
       "plugin.toml: line 5, column 67: invalid type for element 2 of key 'param' in struct Manifest: found "
       "string, expected struct ParamDef"},
      {"not TOML", head + "name = \"again\"\n",
       "plugin.toml: line 5, column 8: Error while parsing key-value pair: cannot redefine existing string "
       "'name'"},
      {"integer out of range", head + param + "max = 99999999999999999999\n",
       "plugin.toml: line 10, column 27: Error while parsing decimal integer: '99999999999999999999' is not "
       "representable in 64 bits"},
      {"float out of range", head + param + "max = 1e400\n",
       "plugin.toml: line 10, column 12: Error while parsing floating-point: '1e400' could not be "
       "interpreted "
       "as a value"},
      {"empty file", "", "plugin.toml: line 1, column 1: missing key 'id' in struct Manifest"},
  };
  // The row's short name is streamed instead of its text, since several rows differ by only one
  // line of a longer manifest.
  for (const Case& c : cases)
    EXPECT_EQ(error_of(c.text), c.error) << c.what;
}

} // namespace
} // namespace kovra::plugin
