/*
 * Compares the pretty-printed JSON of whole documents and of the cache index with literal text.
 * Records are built in memory and passed to a text function, and the returned string is matched in
 * full or by fragments that carry their own newlines and blanks. Member order, indentation and the
 * choice of members left out are therefore all fixed here.
 */
#include "kovra-doc/src/write/writers_file.hpp"

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

TEST(FileRecords, EmptyRecipeWritesItsMandatoryMembersOnly) {
  const DocFile file{"kovra", 6, 3, Recipe{}};
  // Full equality also proves absence: no materials or appearances member, and no newline after
  // the last brace. Empty lists stay on one line as [] and the empty map as {}.
  EXPECT_EQ(doc_file_pretty_text(file), "{\n"
                                        "  \"format\": \"kovra\",\n"
                                        "  \"version\": 6,\n"
                                        "  \"saves\": 3,\n"
                                        "  \"recipe\": {\n"
                                        "    \"steps\": [],\n"
                                        "    \"params\": [],\n"
                                        "    \"marker\": 0,\n"
                                        "    \"next_id\": 1,\n"
                                        "    \"hidden\": [],\n"
                                        "    \"components\": [],\n"
                                        "    \"body_comp\": [],\n"
                                        "    \"active\": 0,\n"
                                        "    \"hidden_comps\": [],\n"
                                        "    \"favorites\": [],\n"
                                        "    \"param_comments\": {},\n"
                                        "    \"units\": \"mm\"\n"
                                        "  }\n"
                                        "}");
}

TEST(FileRecords, VersionEightFileKeepsMaterialsAndEndsWithTheBrace) {
  Recipe r;
  r.materials = {{BodyId{4, 0}, "pla"}};
  r.body_comp = {{BodyId{4, 0}, CompId{2}}};
  const std::string text = doc_file_pretty_text(DocFile{"kovra", 8, 2, r});
  EXPECT_NE(text.find("  \"version\": 8,\n  \"saves\": 2,\n"), std::string::npos);
  // The fragment runs from materials to both closing braces, so no recipe member may follow it.
  // Indentation is two blanks per level: the number 4 sits five levels deep, hence ten blanks.
  EXPECT_NE(text.find("    \"materials\": [\n      [\n        [\n          4,\n          0\n        ],\n     "
                      "   \"pla\"\n      ]\n    ]\n  }\n}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("appearances"), std::string::npos);
  // The leading newline pins the key to exactly four blanks, which a fragment starting with blanks
  // would not do.
  EXPECT_NE(text.find("\n    \"body_comp\": [\n"
                      "      [\n"
                      "        [\n"
                      "          4,\n"
                      "          0\n"
                      "        ],\n"
                      "        2\n"
                      "      ]\n"
                      "    ],\n"),
            std::string::npos)
      << text;
}

TEST(FileRecords, CacheIndex) {
  EXPECT_EQ(cache_index_pretty_text({}), "[]");
  const CacheIndexEntry e{3, "000000000000abcd", {"pozor"}, "cache/000000000000abcd.bin"};
  // Empty warnings are still written as [], although the reader also accepts an entry without that
  // member.
  EXPECT_EQ(cache_index_pretty_text({e, CacheIndexEntry{4, "1", {}, "f"}}),
            "[\n"
            "  {\n"
            "    \"step\": 3,\n"
            "    \"fp\": \"000000000000abcd\",\n"
            "    \"warnings\": [\n"
            "      \"pozor\"\n"
            "    ],\n"
            "    \"file\": \"cache/000000000000abcd.bin\"\n"
            "  },\n"
            "  {\n"
            "    \"step\": 4,\n"
            "    \"fp\": \"1\",\n"
            "    \"warnings\": [],\n"
            "    \"file\": \"f\"\n"
            "  }\n"
            "]");
}

} // namespace
} // namespace kovra::doc
