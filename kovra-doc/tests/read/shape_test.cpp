// "document.json" is parsed into a tree of only what the readers read: whatever a file holds
// beside that, reading it gives what reading the whole tree gives, the same record or the same
// message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/write/writers_file.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

using Json = nlohmann::json;

// Every step kind, components, parameters, analyses, a variant table and face appearances.
Json rich_document() {
  Recipe r;
  StepId id = 1;
  for (const auto& sample : test::step_samples())
    r.steps.push_back(
        Step{id++, "Krok", false, sample.kind, id % 2 ? std::optional<CompId>{2} : std::nullopt});
  r.marker = r.steps.size();
  r.next_id = id;
  r.params = {UserParam{"w", Unit::mm, "20", "šířka"}};
  r.components = {Component{2, "Díl", std::nullopt}};
  r.body_comp = {{BodyId{2, 0}, CompId{2}}};
  r.hidden = {BodyId{3, 1}};
  r.param_comments = {{"d1", "hloubka"}};
  r.variants = VariantTable{{"w"}, {{"10"}, {"20"}}};
  r.analyses = {Analysis{SectionAnalysis{"Řez", true, SectionPlaneData{SectionXz{}}, 1.5f, false, true}},
                Analysis{CenterOfMassAnalysis{"Těžiště", true, {BodyId{2, 0}}, 7.8}}};
  r.grounded = {2};
  r.materials = {{BodyId{2, 0}, "steel"}};
  r.face_appearances = {{test::face_ref(2, "side"), "red"}};
  return Json::parse(doc_file_pretty_text(DocFile{"kovra", 8, 3, r}));
}

// The outcome of a reading that parsed the text into `tree`: the record, or the message.
template <class Tree> std::string outcome_of(Tree tree) {
  if (!tree)
    return "parse: " + tree.error();
  auto file = json_value_to_doc_file(std::move(*tree));
  if (!file)
    return "read: " + file.error();
  return "ok: " + doc_file_pretty_text(*file);
}

// Reading the whole tree.
std::string whole_tree_outcome(const std::string& text) {
  return outcome_of(parse_json_text(text));
}

std::string shaped_outcome(const std::string& text) {
  return outcome_of(parse_doc_file_json_text(text));
}

// The open path's reading: the steps read one by one while the text is parsed.
std::string streamed_outcome(const std::string& text) {
  return outcome_of(parse_doc_file_tree(text));
}

// Calls f on every value of the tree (objects, arrays and scalars), depth first.
void each_value(Json& v, const std::function<void(Json&)>& f) {
  f(v);
  if (v.is_object())
    for (auto& [k, m] : v.items())
      each_value(m, f);
  else if (v.is_array())
    for (auto& e : v)
      each_value(e, f);
}

// Every value of a document changed in turn, in each of the ways below; the tree built while
// parsing must read as the whole tree does.
TEST(ShapedParse, ReadsAsTheWholeTreeWhateverAFileHoldsBeside) {
  const Json base = rich_document();
  const Json junk = Json::parse(R"([1, {"a": [2, "x"], "b": null}, [[]], "t"])");
  const std::vector<std::pair<std::string, std::function<bool(Json&)>>> changes = {
      {"an unknown member added",
       [&](Json& v) {
         if (!v.is_object())
           return false;
         v["zz_neznamy"] = junk;
         return true;
       }},
      {"a second unknown member added",
       [&](Json& v) {
         if (!v.is_object())
           return false;
         v["aa_neznamy"] = junk;
         v["zz_neznamy"] = 5;
         return true;
       }},
      {"elements appended",
       [&](Json& v) {
         if (!v.is_array())
           return false;
         v.push_back(junk);
         v.push_back(7);
         return true;
       }},
      {"a scalar made an object",
       [&](Json& v) {
         if (v.is_structured())
           return false;
         v = Json{{"x", junk}, {"y", 1}};
         return true;
       }},
      {"a scalar made an array",
       [&](Json& v) {
         if (v.is_structured())
           return false;
         v = junk;
         return true;
       }},
      {"a container emptied",
       [&](Json& v) {
         if (!v.is_structured() || v.empty())
           return false;
         v = v.is_object() ? Json::object() : Json::array();
         return true;
       }},
  };
  EXPECT_EQ(shaped_outcome(base.dump(2)), whole_tree_outcome(base.dump(2)));
  EXPECT_EQ(streamed_outcome(base.dump(2)), whole_tree_outcome(base.dump(2)));
  std::size_t tried = 0;
  std::size_t failing = 0;
  for (const auto& [what, change] : changes) {
    Json probe = base;
    std::size_t count = 0;
    each_value(probe, [&](Json&) { ++count; });
    for (std::size_t n = 0; n < count; ++n) {
      Json copy = base;
      std::size_t at = 0;
      bool changed = false;
      each_value(copy, [&](Json& v) {
        if (at++ == n)
          changed = change(v);
      });
      if (!changed)
        continue;
      const std::string text = copy.dump();
      const std::string expected = whole_tree_outcome(text);
      ++tried;
      failing += expected.starts_with("read: ");
      ASSERT_EQ(shaped_outcome(text), expected) << what << " at value " << n << ":\n" << text;
      ASSERT_EQ(streamed_outcome(text), expected) << what << " at value " << n << ":\n" << text;
    }
  }
  // Both kinds of outcome were met, so the comparison says something about each.
  EXPECT_GT(tried, 1000u);
  EXPECT_GT(failing, 100u);
  EXPECT_LT(failing, tried);
}

TEST(ShapedParse, KeepsTheParserRulesAndMessages) {
  // Nesting, syntax and number range are checked in skipped members as everywhere else.
  const std::string deep =
      R"({"format": "kovra", "zz": )" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_EQ(shaped_outcome(deep), whole_tree_outcome(deep));
  EXPECT_EQ(streamed_outcome(deep), whole_tree_outcome(deep));
  for (const std::string text : {R"({"format": "kovra", "zz": [1, 2,]})", R"({"zz": [1e999]})",
                                 R"({"format": "kovra"} x)", R"({"format": "kovra", "format": 5})"}) {
    EXPECT_EQ(shaped_outcome(text), whole_tree_outcome(text)) << text;
    EXPECT_EQ(streamed_outcome(text), whole_tree_outcome(text)) << text;
  }
}

// The steps read while parsing belong to the list the tree keeps, whichever that is.
TEST(ShapedParse, StepsReadWhileParsingAreThoseOfTheListKept) {
  const std::string good = R"({"id": 1, "name": "a", "kind": {"type": "group", "solids": [], "holes": []}})";
  const std::string bad = R"({"id": 1, "name": "a"})";
  const auto doc = [](const std::string& recipe) {
    return R"({"format": "kovra", "version": 6, "recipe": )" + recipe + "}";
  };
  const auto recipe = [](const std::string& steps) {
    return R"({"params": [], "marker": 0, "next_id": 9, )" + steps + "}";
  };
  const std::vector<std::string> texts = {
      doc(recipe(R"("steps": [)" + good + "," + good + "]")),
      doc(recipe(R"("steps": [)" + bad + "], \"steps\": [" + good + "]")),
      doc(recipe(R"("steps": [)" + good + "], \"steps\": [" + bad + "]")),
      doc(recipe(R"("steps": [)" + good + R"(], "steps": 5)")),
      doc(recipe(R"("steps": 5, "steps": [)" + good + "]")),
      doc(recipe(R"("steps": [)" + good + R"(, 7, )" + good + "]")),
      doc(recipe(R"("steps": [)" + bad + "," + good + R"(], "marker": "x")")),
      doc(recipe(R"("steps": [)" + bad + R"(], "zz": [1, 2,])")),
      doc(recipe(R"("steps": [)" + good + "]") + R"(, "recipe": )" + recipe(R"("steps": [])")),
      doc(recipe(R"("steps": [)" + good + "]") + R"(, "recipe": )" + recipe("\"x\": 1")),
      doc(R"([[)" + good + R"(], [], 0, 2])"),
      R"(["kovra", 6, 1, [[)" + good + "," + good + R"(], [], 0, 9]])",
      R"(["kovra", 6, 1, [[)" + bad + R"(], [], 0, 9]])",
  };
  for (const auto& text : texts)
    EXPECT_EQ(streamed_outcome(text), whole_tree_outcome(text)) << text;
}

} // namespace
} // namespace kovra::doc
