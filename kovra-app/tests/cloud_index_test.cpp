// The local cloud index reader: both record forms, defaults, and every error that refuses the
// whole file.

#include <gtest/gtest.h>

#include "kovra-app/src/app/cloud_index.hpp"

namespace kovra::app {
namespace {

// Feeds JSON texts to cloud_index_from_json and checks both outcomes: accepted texts are compared
// with the complete expected index, refused ones only have to give no result. The index maps a
// path text to a link holding file, project, optional version, old flag and optional sha. Tables
// of named cases drive both tests, so a new form or error needs just one more row.
TEST(CloudIndex, AcceptedTexts) {
  struct Case {
    const char* name;
    const char* text;
    CloudIndex expected;
  };
  // The array form is positional: file, project, version, old, sha, with the last two optional.
  // The largest version is 18446744073709551615, the top of 64 bits; one more is refused below.
  // The key with an embedded NUL is built with its length, 7, because a plain literal would stop
  // after "a".
  const Case cases[] = {
      {"empty object", " { } ", {}},
      {"object form, only the required members",
       R"({"/home/a/Kovra/Cloud/d.kovra": {"file": "f1", "project": "p1"}})",
       {{"/home/a/Kovra/Cloud/d.kovra", FileLink{"f1", "p1", std::nullopt, false, std::nullopt}}}},
      {"object form, every member, any order",
       R"({"x.kovra": {"sha": "ab12", "old": true, "version": 18446744073709551615, "project": "p", "file": "f"}})",
       {{"x.kovra", FileLink{"f", "p", 18446744073709551615ull, true, "ab12"}}}},
      {"null version and sha",
       R"({"x": {"file": "f", "project": "p", "version": null, "sha": null}})",
       {{"x", FileLink{"f", "p", std::nullopt, false, std::nullopt}}}},
      {"unknown member holding nested values",
       R"({"x": {"file": "f", "extra": {"a": [1, {"b": null}], "c": "d"}, "project": "p", "n": -3.5}})",
       {{"x", FileLink{"f", "p", std::nullopt, false, std::nullopt}}}},
      {"array form with three values",
       R"({"x": ["f", "p", 5]})",
       {{"x", FileLink{"f", "p", 5, false, std::nullopt}}}},
      {"array form with five values",
       R"({"x": ["f", "p", null, true, "s"]})",
       {{"x", FileLink{"f", "p", std::nullopt, true, "s"}}}},
      {"a repeated path keeps the later record",
       R"({"x": {"file": "one", "project": "p"}, "y": ["f", "p", 1], "x": {"file": "two", "project": "p"}})",
       {{"x", FileLink{"two", "p", std::nullopt, false, std::nullopt}},
        {"y", FileLink{"f", "p", 1, false, std::nullopt}}}},
      {"escaped and odd path texts are kept as keys",
       "{\"a\\u0000b/\\\"c\\\"\": [\"f\", \"p\", 0], \"\": [\"g\", \"q\", 2]}",
       {{std::string("a\0b/\"c\"", 7), FileLink{"f", "p", 0, false, std::nullopt}},
        {"", FileLink{"g", "q", 2, false, std::nullopt}}}},
  };
  for (const Case& c : cases) {
    auto index = cloud_index_from_json(std::string_view(c.text));
    // Ends the test at the first text that is refused, since the index is dereferenced on the next
    // line.
    ASSERT_TRUE(index) << c.name << ": " << index.error();
    EXPECT_EQ(*index, c.expected) << c.name;
  }
}

TEST(CloudIndex, RefusedTexts) {
  struct Case {
    const char* name;
    // A std::string and not a plain pointer, because the nesting case is put together at run time.
    std::string text;
  };
  // A version has to be written as a plain whole number, so 3.0 and 3e0 fail although they equal
  // 3. Null is accepted for version and sha but not for file or old. A member repeated within a
  // record is an error, unlike a repeated path. The 300 brackets sit in an unknown member, so the
  // depth limit holds for values that are otherwise ignored.
  const Case cases[] = {
      {"empty file", ""},
      {"only white space", " \t\r\n"},
      {"array at the top", R"([])"},
      {"string at the top", R"("x")"},
      {"version -1", R"({"x": {"file": "f", "project": "p", "version": -1}})"},
      {"version 3.0", R"({"x": {"file": "f", "project": "p", "version": 3.0}})"},
      {"version with exponent", R"({"x": {"file": "f", "project": "p", "version": 3e0}})"},
      {"version beyond 64 bits", R"({"x": {"file": "f", "project": "p", "version": 18446744073709551616}})"},
      {"version as text", R"({"x": {"file": "f", "project": "p", "version": "3"}})"},
      {"duplicate known member", R"({"x": {"file": "f", "project": "p", "file": "g"}})"},
      {"missing file", R"({"x": {"project": "p"}})"},
      {"missing project", R"({"x": {"file": "f"}})"},
      {"null file", R"({"x": {"file": null, "project": "p"}})"},
      {"old null", R"({"x": {"file": "f", "project": "p", "old": null}})"},
      {"sha a number", R"({"x": {"file": "f", "project": "p", "sha": 1}})"},
      {"array of two", R"({"x": ["f", "p"]})"},
      {"array of six", R"({"x": ["f", "p", 1, false, "s", 0]})"},
      {"record a number", R"({"x": 5})"},
      {"trailing comma in the index", R"({"x": ["f", "p", 1],})"},
      {"trailing comma in a record", R"({"x": {"file": "f", "project": "p",}})"},
      {"trailing characters", R"({"x": ["f", "p", 1]} x)"},
      {"second value", R"({} {})"},
      {"unterminated", R"({"x": ["f", "p", 1])"},
      {"nesting beyond the limit", "{\"x\": {\"file\": \"f\", \"project\": \"p\", \"deep\": " +
                                       std::string(300, '[') + std::string(300, ']') + "}}"},
  };
  // A wrongly accepted text does not stop the loop, so one run names every such case.
  for (const Case& c : cases)
    EXPECT_FALSE(cloud_index_from_json(std::string_view(c.text))) << c.name;
}

} // namespace
} // namespace kovra::app
