// Whole documents: a hand-written "document.json" read to the expected recipe, parsing limits,
// the checks after reading, the open-path texts and "cache/index.json".

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs_context.hpp"

namespace kovra::doc {
namespace {

using nlohmann::json;

// Opened in binary so that the bytes reach the reader unchanged on any platform. The directory is
// a macro that the build has to define as a string. A file that cannot be opened gives an empty
// string, so the failure shows up in the test that reads the text.
std::string load(const char* name) {
  std::ifstream in(std::string(KOVRA_READ_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

FaceName face(StepId origin, std::string role, std::vector<Source> from = {}, std::uint32_t nth = 0) {
  return FaceName{OriginId{origin}, std::move(role), std::move(from), nth};
}

// Builds in code what document.json says in text, so a change to either needs the matching change
// in the other. Absent optional fields and the order of steps and lists count too, as the recipes
// are compared with ==.
Recipe expected_recipe() {
  Recipe r;
  Sketch sketch;
  sketch.plane = PlaneRef{OriginPlane::xy};
  sketch.dims = {SketchDim{"d1", Unit::mm, "sirka"}};
  // The sketch contents are held as a plain JSON value, so the nested list and the fraction 1.5
  // must come through just as parsed.
  sketch.data = SketchJson{json::parse(R"({"entities": [{"id": 1, "kind": "line"}], "version": 1.5})")};
  r.steps.push_back(Step{1, "Náčrt 1", false, StepKind{std::move(sketch)}, std::nullopt});

  Extrude ex;
  // Two regions: one with a point, one with ids only. The {} leaves the point absent, which is not
  // the same as a point at zero.
  ex.profile =
      ProfileSel{ProfileSketch{StepRef{1}, {RegionRef{{1, 2}, Point2{0.5, -1.0}}, RegionRef{{3}, {}}}}};
  // Index 0 picks the distance alternative of Extent by position and builds the text in place.
  ex.direction = Direction{DirectionTwo{Extent{std::in_place_index<0>, ExprText{"5 mm"}}}};
  ex.extent = Extent{std::in_place_index<0>, ExprText{"vyska"}};
  ex.taper = "1 deg";
  ex.start_offset = "0";
  ex.operation = Operation::new_body;
  r.steps.push_back(Step{2, "Vysunutí 1", false, StepKind{std::move(ex)}, CompId{2}});

  Revolve rv;
  rv.profile = ProfileSel{TopoRef{BodyId{2, 0}, ElemName{face(2, "start")}, std::nullopt}};
  TopoRef edge;
  edge.body = BodyId{2, 0};
  // Read as written: the reader keeps the file's order of faces.
  edge.name =
      ElemName{EdgeName{{face(2, "side"), face(2, "end", {Source{SourceSketch{OriginId{1}, 3}}}, 1)}, 0}};
  edge.hint = GeomHint{Vec3d{1.0, 2.5, -3.0}, std::nullopt};
  rv.axis = AxisRef{edge};
  rv.extent = RevolveExtent{RevolveFull{}};
  rv.symmetric = true;
  rv.operation = Operation::join;
  rv.targets = {BodyId{2, 0}};
  r.steps.push_back(Step{3, "Rotace 1", true, StepKind{std::move(rv)}, std::nullopt});

  r.params = {UserParam{"vyska", Unit::mm, "20 mm", "celková výška"},
              UserParam{"sirka", Unit::mm, "vyska * 2", ""}};
  r.marker = 3;
  // Must be greater than the highest step id, here 3, or the checks after reading would refuse
  // such a file.
  r.next_id = 4;
  r.hidden = {BodyId{2, 0}, BodyId{3, 0}};
  r.components = {Component{2, "Víko", std::nullopt}, Component{3, "Šroub", CompId{2}}};
  r.body_comp = {{BodyId{2, 0}, CompId{2}}};
  r.active = CompId{2};
  r.favorites = {"sirka", "vyska"};
  r.param_comments = {{"d1", "průměr otvoru"}};
  r.units = Unit::cm;
  // Two columns and two rows, the second of them empty. The empty row is kept as it is and not
  // filled up to the number of columns.
  r.variants = VariantTable{{"vyska", "sirka"}, {{"10", "20"}, {}}};
  return r;
}

TEST(ReadDocument, HandWrittenFileReadsToTheExpectedRecipe) {
  auto file = read_document_json(load("document.json"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->format, "kovra");
  EXPECT_EQ(file->version, 8u);
  EXPECT_EQ(file->saves, 7u);
  const Recipe expected = expected_recipe();
  // The sizes must agree before the loop indexes both lists. Comparing step by step gives the
  // number of the step that differs, which the comparison of whole recipes at the end would not.
  ASSERT_EQ(file->recipe.steps.size(), expected.steps.size());
  for (std::size_t i = 0; i < expected.steps.size(); ++i)
    EXPECT_EQ(file->recipe.steps[i], expected.steps[i]) << i;
  EXPECT_EQ(file->recipe, expected);
}

TEST(ReadDocument, MinimalFileTakesDefaults) {
  // Holds just the four required recipe keys, with the values a default Recipe has, such as
  // next_id 1. All that is left out must therefore come out as in Recipe{}, and saves as 0.
  auto file = read_document_json(
      R"({"format": "kovra", "version": 6, "recipe": {"steps": [], "params": [], "marker": 0, "next_id": 1}})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->saves, 0u);
  EXPECT_EQ(file->recipe, (Recipe{}));
}

// Every expression text passes the hook once, in read order; names, roles and defaults do not.
TEST(ReadDocument, RecordingHookSeesExpressionTextsInReadOrder) {
  std::vector<std::string> seen;
  auto previous = refs_set_hook(RewriteCallback([&seen](std::string t) {
    seen.push_back(t);
    return t;
  }));
  auto file = read_document_json(load("document.json"));
  // Put back before the first ASSERT: a failed ASSERT returns from the test, and the hook would
  // then keep a reference to the dead local seen.
  refs_set_hook(std::move(previous));
  ASSERT_TRUE(file) << file.error();
  // Parameters ("params" sorts before "steps"), then per step its payload keys in byte order:
  // extrude: direction, extent, start_offset, taper.
  EXPECT_EQ(seen, (std::vector<std::string>{"20 mm", "vyska * 2", "sirka", "5 mm", "vyska", "0", "1 deg"}));
}

TEST(ReadDocument, RewriteHookChangesWhatIsStored) {
  auto previous = refs_set_hook(RewriteCallback([](std::string t) -> std::string {
    // Only a text that is "vyska" as a whole changes; "vyska * 2" would be returned as it is.
    if (t == std::string_view("vyska"))
      t = "h";
    return t;
  }));
  // The same word stands in three places, as a face role, as the extent and as the taper, so the
  // checks can tell which of them went through the hook.
  auto kind = read_step_kind(json::parse(R"({"type": "extrude", "profile": {"face": {"body": [1, 0],
      "name": {"face": {"origin": 1, "role": "vyska"}}}}, "direction": "one", "extent": {"distance": "vyska"},
      "taper": "vyska", "start_offset": "0", "operation": "cut"})"));
  refs_set_hook(std::move(previous));
  ASSERT_TRUE(kind) << kind.error();
  const auto& ex = std::get<Extrude>(*kind);
  EXPECT_EQ(ex.taper.text, "h");
  EXPECT_EQ(std::get<0>(ex.extent).text, "h");
  // A role is no expression.
  EXPECT_EQ(std::get<FaceName>(std::get<TopoRef>(ex.profile).name).role, "vyska");
}

// A rewrite callback that itself reads expression texts re-enters the context: fatal.
TEST(ReadDocumentDeathTest, RewriteCallbackReadingTextsAborts) {
  // The threadsafe style starts the test program anew for the child process instead of only
  // forking it. The hook is installed in that child alone, so nothing has to be restored here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        refs_set_hook(RewriteCallback([](std::string t) {
          // Runs while the hook is already at work on "a". The inner read needs the hook for "x",
          // and this second entry is what ends the process with the expected message.
          auto inner = read_buffered<ExprText>(json("x"));
          return t + (inner ? inner->text : "");
        }));
        (void)read_buffered<ExprText>(json("a"));
      },
      "přepis výrazů je právě používán");
}

TEST(ReadDocument, ParseLimits) {
  // Far deeper than the limit, so the text has to be refused by counting levels and not by running
  // out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse_json_text(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "JSON je vnořený hlouběji než 256 úrovní");
  auto d = read_document_json(deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "Chyba souboru: JSON je vnořený hlouběji než 256 úrovní");
  // Exactly 256 levels still parse: the limit itself is allowed.
  EXPECT_TRUE(parse_json_text(std::string(256, '[') + std::string(256, ']')));

  // 1e400 is beyond the largest double, about 1.8e308. rfind with position 0 tests for a prefix,
  // so the rest of the message is left open.
  auto big = parse_json_text(R"({"a": 1e400})");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().rfind("číslo 1e400 je mimo rozsah", 0), 0u) << big.error();

  // Line and column count from 1. In the third line two blanks, the quoted b, the colon and a
  // blank fill columns 1 to 7, so the x is in column 8.
  auto syntax = parse_json_text("{\n  \"a\": 1,\n  \"b\": x\n}");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error(), "chybný zápis JSON na řádku 3, ve sloupci 8");
  EXPECT_FALSE(parse_json_text(R"({"a": 1} x)"));

  // A repeated key is no error here: the last value wins, and the keys come out sorted.
  auto dup = parse_json_text(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->dump(), R"({"a":2,"b":3})");
}

// Names nest through their sources as deep as the nesting limit lets a document go.
TEST(ReadDocument, DeepNamesReadWithinTheLimit) {
  std::string text;
  const int levels = 63; // four levels of JSON per face name
  for (int i = 0; i < levels; ++i)
    text += R"({"origin": 1, "role": "r", "from": [{"elem": {"face": )";
  text += R"({"origin": 2, "role": "inner"})";
  for (int i = 0; i < levels; ++i)
    text += "}}]}";
  // 63 names of four levels each and the innermost object make 63 * 4 + 1 = 253 levels. One more
  // name around them gives 257, one past the limit of 256.
  auto tree = parse_json_text(text);
  ASSERT_TRUE(tree) << tree.error();
  auto name = read_buffered<FaceName>(std::move(*tree));
  ASSERT_TRUE(name) << name.error();
  const FaceName* f = &*name;
  // Each turn goes from a face name through its first source to the boxed name within. f only
  // points into name, which must outlive the walk.
  for (int i = 0; i < levels; ++i)
    f = &std::get<FaceName>(*std::get<Box<ElemName>>(f->from.at(0)));
  EXPECT_EQ(f->role, "inner");
  // 253 levels read; four more are beyond the limit.
  EXPECT_FALSE(parse_json_text(std::string(R"({"from": [{"elem": {"face": )") + text + "}}]}"));
}

TEST(ReadDocument, ChecksAfterReading) {
  // extra is put in after the steps, so it has to start with a comma. It also has to supply
  // next_id, which is required and left out here so that each case can choose its own.
  auto with = [](const char* steps, const char* extra) {
    return std::string(
               R"({"format": "kovra", "version": 8, "recipe": {"params": [], "marker": 0, "steps": )") +
           steps + extra + "}}";
  };
  const char* two = R"([{"id": 3, "name": "a", "kind": {"type": "sketch", "plane": {"origin": "xy"}}},
      {"id": 3, "name": "b", "kind": {"type": "sketch", "plane": {"origin": "yz"}}}])";
  const char* one = R"([{"id": 5, "name": "a", "kind": {"type": "sketch", "plane": {"origin": "xy"}}}])";
  struct Case {
    std::string text;
    const char* expected;
  };
  // The next id must be strictly greater than each step id, so 5 after step 5 fails. In the third
  // case the parents run 2 to 4 to 3 and back to 2; a component that is its own parent is the
  // shortest such loop and gives the same text.
  const std::vector<Case> cases = {
      {with(two, R"(, "next_id": 9)"), "Chyba souboru: id kroku 3 je v receptu dvakrát"},
      {with(one, R"(, "next_id": 5)"), "Chyba souboru: další id kroku (5) není větší než id kroku 5"},
      {with(one, R"(, "next_id": 6, "components": [[2, "a", 4], [3, "b", 2], [4, "c", 3]])"),
       "Chyba souboru: komponenta 2 je svým vlastním předkem"},
      {with(one, R"(, "next_id": 6, "components": [[2, "a", 2]])"),
       "Chyba souboru: komponenta 2 je svým vlastním předkem"},
  };
  for (const auto& c : cases) {
    auto r = read_document_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.expected);
  }
  // The chain 4, 3, 2 ends at a component without a parent, which is fine. Component 5 names a
  // parent 99 that does not exist, and that is accepted as well.
  EXPECT_TRUE(read_document_json(with(one, R"(, "next_id": 6, "components": [[2, "a", null], [3, "b", 2],
      [4, "c", 3], [5, "d", 99]])")));
}

TEST(ReadDocument, OpenPathTexts) {
  EXPECT_EQ(open_failure_text("missing field `steps`"), "Chyba souboru: missing field `steps`");
  // An unknown variant gets a text of its own about a newer version, with the reader's message
  // kept in parentheses. Other errors get the plain "Chyba souboru: " prefix.
  auto r = read_document_json(
      R"({"format": "kovra", "version": 9, "recipe": {"params": [], "marker": 0, "next_id": 2, "steps": [
          {"id": 1, "name": "a", "kind": {"type": "sketch", "plane": {"origin": "xw"}}}]}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Soubor obsahuje prvek z novější verze Kovru, tahle verze ho nezná (unknown variant `xw`, "
            "expected one of `xy`, `xz`, `yz`)");
  auto e = read_document_json("{}");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "Chyba souboru: missing field `format`");
}

TEST(ReadDocument, RecipeLevelRules) {
  auto recipe = [](const char* extra) {
    return json_value_to_recipe(
        json::parse(std::string(R"({"steps": [], "params": [], "marker": 0, "next_id": 1)") + extra + "}"));
  };
  // hidden and favorites are sets, so repeated entries collapse and the order is sorted. body_comp
  // is a list of pairs: both entries for body [3, 0] stay, in the order of the file.
  auto a = recipe(R"(, "hidden": [[3, 0], [3, 0], [1, 2]], "favorites": ["b", "a", "b"],
      "body_comp": [[[3, 0], 2], [[3, 0], 5]])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->hidden, (std::set<BodyId>{{1, 2}, {3, 0}}));
  EXPECT_EQ(a->favorites, (std::set<std::string>{"a", "b"}));
  ASSERT_EQ(a->body_comp.size(), 2u);
  EXPECT_EQ(a->body_comp[1].second, CompId{5});

  // The bad value of active is reported and not the absent steps, because present keys are read
  // before absent ones are looked for.
  auto no_steps = json_value_to_recipe(json::parse(R"({"active": "x"})"));
  ASSERT_FALSE(no_steps);
  EXPECT_EQ(no_steps.error(), R"(invalid type: string "x", expected u64)");
  // "analyses" sorts before "marker", so its 3 is reported and the 1.5 is never reached.
  auto order = json_value_to_recipe(json::parse(R"({"marker": 1.5, "analyses": 3})"));
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error(), "invalid type: integer `3`, expected a sequence");
  auto units = recipe(R"(, "units": "inch")");
  ASSERT_FALSE(units);
  EXPECT_EQ(units.error(),
            "unknown variant `inch`, expected one of `mm`, `cm`, `m`, `in`, `ft`, `deg`, `rad`, `none`");
  // By position, the first four fields are required. Three elements leave next_id out and fail;
  // four are enough, and the other fifteen fields take their defaults.
  auto arr = json_value_to_recipe(json::parse(R"([[], [], 0])"));
  ASSERT_FALSE(arr);
  EXPECT_EQ(arr.error(), "invalid length 3, expected struct Recipe with 19 elements");
  auto arr4 = json_value_to_recipe(json::parse(R"([[], [], 0, 1])"));
  ASSERT_TRUE(arr4) << arr4.error();
  EXPECT_EQ(*arr4, (Recipe{}));

  auto step = json_value_to_step(json::parse(R"({"component": "x"})"));
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), R"(invalid type: string "x", expected u64)");
  // A step has five fields, so the sixth element is refused. With four elements only the component
  // is left out, and it reads as absent.
  auto six = json_value_to_step(
      json::parse(R"([7, "a", false, {"type": "sketch", "plane": {"origin": "xy"}}, 1, 0])"));
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error(), "invalid length 6, expected fewer elements in array");
  auto four =
      json_value_to_step(json::parse(R"([7, "a", false, {"type": "sketch", "plane": {"origin": "xy"}}])"));
  ASSERT_TRUE(four) << four.error();
  EXPECT_FALSE(four->component.has_value());
}

TEST(ReadCacheIndex, EntriesInFileOrder) {
  auto r = cache_index_from_bytes(R"( [
    {"step": 3, "fp": "00ab", "warnings": ["a", "b"], "file": "cache/00ab.bin", "note": {"x": [1, {"y": 2}]}},
    [1, "ff", [], "cache/ff.bin"],
    {"file": "cache/01.bin", "fp": "01", "step": 1}
  ] )");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);
  // The unknown key note is skipped with all that is nested in it. The next entry is given by
  // position, and the third has no warnings and gets an empty list.
  EXPECT_EQ((*r)[0], (CacheIndexEntry{3, "00ab", {"a", "b"}, "cache/00ab.bin"}));
  EXPECT_EQ((*r)[1], (CacheIndexEntry{1, "ff", {}, "cache/ff.bin"}));
  // Entries are neither sorted nor merged by step: 3, 1, 1 stays as written.
  EXPECT_EQ((*r)[2], (CacheIndexEntry{1, "01", {}, "cache/01.bin"}));
  auto empty = cache_index_from_bytes("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ReadCacheIndex, DamagedIndexIsRefused) {
  struct Case {
    std::string text;
    const char* expected; // nullptr: any text
  };
  // Unlike in a document, a repeated key is an error here. By position the third element is
  // warnings, so [1, "a", "f"] fails on "f" as no sequence. [1, "a"] reports length 3, since
  // warnings may be left out and file, at index 3, may not.
  const std::vector<Case> cases = {
      {R"([{"step": 1, "fp": "a", "file": "f", "step": 2}])", "duplicate field `step`"},
      {R"([{"step": 1, "file": "f"}])", "missing field `fp`"},
      {R"([{"fp": "a"}])", "missing field `step`"},
      {R"([[1, "a", "f"]])", "invalid type: string \"f\", expected a sequence"},
      {R"([[1, "a"]])", "invalid length 3, expected struct CacheIndexEntry with 4 elements"},
      {R"([[1]])", "invalid length 1, expected struct CacheIndexEntry with 4 elements"},
      {R"([[1, "a", [], "f", 5]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"step": -1, "fp": "a", "file": "f"}])", "invalid value: integer `-1`, expected u64"},
      {R"([{"step": 1, "fp": "a", "file": "f", "warnings": [1]}])",
       "invalid type: integer `1`, expected a string"},
      {R"({"step": 1})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct CacheIndexEntry"},
      {"[] x", nullptr},
      {"[", nullptr},
      {std::string("[{\"note\": ") + std::string(300, '[') + std::string(300, ']') + "}]", nullptr},
  };
  for (const auto& c : cases) {
    auto r = cache_index_from_bytes(c.text);
    ASSERT_FALSE(r) << c.text;
    if (c.expected) {
      EXPECT_EQ(r.error(), c.expected) << c.text;
    }
  }
}

} // namespace
} // namespace kovra::doc
