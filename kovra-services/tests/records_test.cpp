// Reading the service's records by their strict rules, from hand-written replies: unknown keys
// skipped, duplicates and missing required keys refused, whole unsigned numbers only, one bad
// element refusing a list, and the array form with its length faults.

#include <gtest/gtest.h>

#include "kovra-services/src/web/records.hpp"

namespace kovra::services {
namespace {

using namespace std::chrono_literals;

// Folds a result of any record type into one string, "ok" or the fault text, so that differently
// typed reads fit one comparison and a failed check prints the reason.
template <class R> std::string outcome(const std::expected<R, std::string>& r) {
  return r ? std::string("ok") : r.error();
}

TEST(Records, ProjectObjects) {
  struct Case {
    const char* text;
    std::optional<ProjectJson> record;
    const char* fault; // a part of the description when refused
  };
  // Each refused row breaks one rule. Keys match by exact case, so `ID` leaves `id` missing; a
  // null in a required field is refused as a wrong type, not taken as absent; and text after the
  // closing brace is a parse error even though a complete record came before it. The row with `id`
  // first null and then "p1" breaks two rules at once, so its fault is left empty and only the
  // refusal is checked.
  const Case cases[] = {
      {R"({"id":"p1","name":"Dílna"})", ProjectJson{"p1", "Dílna"}, ""},
      {R"( {"name":"A","x":{"deep":[1,{"y":[null,true]}]},"id":"p2"} )", ProjectJson{"p2", "A"}, ""},
      {R"({"id":"p1","id":"p1","name":"A"})", std::nullopt, "duplicate field `id`"},
      {R"({"id":null,"id":"p1","name":"A"})", std::nullopt, ""},
      {R"({"id":"p1"})", std::nullopt, "missing field `name`"},
      {R"({"id":"p1","name":null})", std::nullopt, "invalid type: null"},
      {R"({"id":7,"name":"A"})", std::nullopt, "invalid type: integer"},
      {R"({"ID":"p1","name":"A"})", std::nullopt, "missing field `id`"},
      {R"({"id":"p1","name":"A"} x)", std::nullopt, "parse error"},
      {R"("p1")", std::nullopt, "expected struct ProjectJson"},
      {R"({"id":"p1","name":"A")", std::nullopt, "parse error"},
      {"", std::nullopt, "parse error"},
  };
  for (const auto& c : cases) {
    const auto r = read_record<ProjectJson>(c.text);
    if (c.record) {
      ASSERT_TRUE(r) << c.text << ": " << outcome(r);
      EXPECT_EQ(*r, *c.record) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      // An empty fault is found at position 0 of any string, so such a row passes with whatever
      // description the reader gives.
      EXPECT_NE(r.error().find(c.fault), std::string::npos) << c.text << ": " << r.error();
    }
  }
}

TEST(Records, NumbersAreWholeUnsigned64) {
  struct Case {
    const char* size;
    std::optional<std::uint64_t> value;
  };
  // The second row is 2^64 - 1, the largest value that fits; one more must be refused and not wrap
  // to 0. "-0" and "1e3" are refused although their values are whole and in range, because the
  // written form counts and not just the value.
  const Case cases[] = {
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"\"12\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    // The size goes in without added quotes, so the row itself decides the JSON type: `"12"` with
    // its own quotes arrives as a string. The other required fields are valid, which leaves the
    // size as the only reason for a refusal.
    const std::string text =
        std::string(R"({"id":1,"created":"2026-01-02T03:04:05Z","size":)") + c.size + "}";
    const auto r = read_record<VersionJson>(text);
    // This must stop the test on a mismatch, since reading `r->size` below from a refused record
    // would be undefined.
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.size << ": " << outcome(r);
    if (c.value) {
      EXPECT_EQ(r->size, *c.value);
    }
  }
}

TEST(Records, FileListsAndOptionalFields) {
  const auto files = read_record_list<FileJson>(
      R"([{"id":"f1","name":"a","project_id":"p","folder_id":null},
          {"id":"f2","name":"b","project_id":"p","latest":3,"updated":"2026-05-01T10:00:00Z","preview_url":"/x"}])");
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 2u);
  // A null `folder_id` and the absent `latest`, `updated` and `preview_url` all read the same way,
  // as no value.
  EXPECT_EQ((*files)[0], (FileJson{"f1", "a", "p", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*files)[1].latest, 3u);

  // The list is moved from here, so every check on the records themselves has to come before this
  // line.
  const auto cloud = to_cloud_files(std::move(*files));
  EXPECT_FALSE(cloud[0].has_preview);
  // A file without an update time gets the epoch, so callers of the converted form have no
  // optional to test.
  EXPECT_EQ(cloud[0].updated, TimePoint{});
  EXPECT_TRUE(cloud[1].has_preview);
  // 2026 begins at 1767225600; 120 days to the first of May add 10368000 and ten hours add 36000,
  // which gives 1777629600.
  EXPECT_EQ(cloud[1].updated, TimePoint{} + 1777629600s);

  // One bad element refuses the whole list.
  for (const char* latest : {"-1", "1.5", "\"3\""}) {
    // The first element is valid on purpose: a reader that kept the good elements and dropped the
    // bad one would return a list of one and fail here.
    const std::string text = std::string(R"([{"id":"f1","name":"a","project_id":"p"},)") +
                             R"({"id":"f2","name":"b","project_id":"p","latest":)" + latest + "}]";
    EXPECT_FALSE(read_record_list<FileJson>(text)) << latest;
  }
  EXPECT_EQ(read_record_list<FileJson>("[]").value(), std::vector<FileJson>{});
  const auto second_without_id = read_record_list<ProjectJson>(R"([{"id":"a","name":"A"},{"name":"B"}])");
  ASSERT_FALSE(second_without_id);
  EXPECT_NE(second_without_id.error().find("missing field `id`"), std::string::npos);
  // A list reply is an array at the top, never an object around it.
  EXPECT_FALSE(read_record_list<ProjectJson>(R"({"projects":[]})"));
}

TEST(Records, OtherRecords) {
  // Both fields of the error body may be left out and then read as empty text, but a null is still
  // refused. A reply that is not JSON at all, such as an HTML page, is a fault too and does not
  // become an empty error body.
  EXPECT_EQ(read_record<ErrorBody>("{}").value(), ErrorBody{});
  EXPECT_EQ(read_record<ErrorBody>(R"({"error":"blocked"})").value(), (ErrorBody{"blocked", ""}));
  EXPECT_FALSE(read_record<ErrorBody>(R"({"error":null})"));
  EXPECT_FALSE(read_record<ErrorBody>("<html>"));

  // The status is taken as any text, so a word the program does not know gets past the reader.
  // Only its absence refuses the record, as the next line shows.
  EXPECT_EQ(read_record<UploadJson>(R"({"status":"cokoliv"})").value(), (UploadJson{"cokoliv", {}, {}, {}}));
  EXPECT_FALSE(read_record<UploadJson>(R"({"version":null})"));
  // The nested versions follow the same rules as the outer record: the unknown key `extra` is
  // skipped and a missing `device` is allowed. The creation time "x" passes because it stays plain
  // text here and is interpreted only on conversion.
  const auto conflict = read_record<UploadJson>(
      R"({"status":"conflict","version":null,
          "ours":{"id":4,"created":"2026-01-01T00:00:00Z","size":10,"extra":[1]},
          "theirs":{"id":3,"created":"x","device":"dílna","size":9}})");
  ASSERT_TRUE(conflict) << conflict.error();
  EXPECT_FALSE(conflict->version);
  EXPECT_EQ(conflict->ours->id, 4u);
  EXPECT_EQ(conflict->theirs->device, "dílna");
  // A fault inside a nested record refuses the whole reply, and its description must come through
  // to the outer error.
  const auto bad_nested = read_record<UploadJson>(R"({"status":"created","version":{"id":1,"size":2}})");
  ASSERT_FALSE(bad_nested);
  EXPECT_NE(bad_nested.error().find("missing field `created`"), std::string::npos);

  EXPECT_EQ(read_record<Me>(R"({"user_id":"u","display_name":"Jana","email":"j@x.cz"})").value(),
            (Me{"u", "Jana", "j@x.cz"}));
  EXPECT_FALSE(read_record<Me>(R"({"user_id":"u","display_name":"Jana"})"));
  EXPECT_EQ(
      read_record<TokenResponse>(R"({"access_token":"a","refresh_token":"r","expires_in":60,"scope":""})")
          .value(),
      (TokenResponse{"a", "r", 60}));
  EXPECT_FALSE(read_record<TokenResponse>(R"({"access_token":"a","refresh_token":"r","expires_in":-5})"));
  // A key counts as seen even when its first value was null, so the second `parent_id` is a
  // duplicate and does not fill the gap.
  const auto twice =
      read_record<FolderJson>(R"({"id":"d","name":"n","project_id":"p","parent_id":null,"parent_id":"q"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field `parent_id`"), std::string::npos);
  EXPECT_EQ(read_record<FolderJson>(R"({"id":"d","name":"n","project_id":"p","parent_id":"q"})").value(),
            (FolderJson{"d", "n", "p", "q"}));
}

TEST(Records, ArrayForm) {
  struct Case {
    std::string_view which;
    const char* text;
    const char* outcome; // "ok" or a part of the fault
  };
  // In the array form values are matched by position, and null holds the place of an optional
  // field. The length must be exact even when only optional fields are left out: the file row with
  // three values is refused, while the same three followed by four nulls are read. Nested versions
  // may be arrays as well. The error body is the exception, and accepts one value or none.
  const Case cases[] = {
      {"project", R"(["p1","Dílna"])", "ok"},
      {"project", R"(["p1"])", "invalid length 1, expected struct ProjectJson with 2 elements"},
      {"project", R"(["p1","A","x"])", "invalid length 3, expected struct ProjectJson with 2 elements"},
      {"file", R"(["f","n","p",null,null,null,null])", "ok"},
      {"file", R"(["f","n","p"])", "invalid length 3, expected struct FileJson with 7 elements"},
      {"token", R"(["a","r"])", "invalid length 2, expected struct TokenResponse with 3 elements"},
      {"me", R"(["u"])", "invalid length 1, expected struct Me with 3 elements"},
      {"folder", R"(["d","n"])", "invalid length 2, expected struct FolderJson with 4 elements"},
      {"version", R"([1,"2026-01-01T00:00:00Z"])",
       "invalid length 2, expected struct VersionJson with 4 elements"},
      {"upload", R"(["created"])", "invalid length 1, expected struct UploadJson with 4 elements"},
      {"upload", R"(["conflict",null,[4,"t",null,1],[3,"t","d",1]])", "ok"},
      {"error", R"(["blocked"])", "ok"},
      {"error", "[]", "ok"},
  };
  for (const auto& c : cases) {
    std::string got;
    // The record type is a template argument and cannot be chosen at run time, so each name needs
    // its own branch; a name not listed here is read as an error body.
    if (c.which == "project")
      got = outcome(read_record<ProjectJson>(c.text));
    else if (c.which == "file")
      got = outcome(read_record<FileJson>(c.text));
    else if (c.which == "token")
      got = outcome(read_record<TokenResponse>(c.text));
    else if (c.which == "me")
      got = outcome(read_record<Me>(c.text));
    else if (c.which == "folder")
      got = outcome(read_record<FolderJson>(c.text));
    else if (c.which == "version")
      got = outcome(read_record<VersionJson>(c.text));
    else if (c.which == "upload")
      got = outcome(read_record<UploadJson>(c.text));
    else
      got = outcome(read_record<ErrorBody>(c.text));
    EXPECT_NE(got.find(c.outcome), std::string::npos) << c.text << " -> " << got;
  }
  EXPECT_EQ(read_record<ErrorBody>(R"(["blocked"])").value(), (ErrorBody{"blocked", ""}));
}

TEST(Records, NestingIsBounded) {
  std::string deep = R"({"id":"p","name":"n","x":)";
  // The brackets are balanced, so the text is well-formed and only its depth can refuse it. They
  // sit under an unknown key, which shows that the limit also holds for values that are skipped.
  deep += std::string(5000, '[') + std::string(5000, ']') + "}";
  const auto r = read_record<ProjectJson>(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("nesting"), std::string::npos);
}

TEST(Records, Timestamps) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> unix_seconds;
  };
  // Only the date and time digits count: fractions, the zone offset and even the characters
  // between the time digits are ignored, so "+02:00" gives the same second as "Z". The capital T
  // is required. Days and months past the end roll over, as month 13 of 2026 becomes January 2027.
  // Times before 1970 are refused.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-17T23:17:57Z", 1797549477},
      {"2026-12-17T23:17:57.123+02:00", 1797549477},
      {"2026-12-17T23:17:57", 1797549477},
      {"2026-12-17T23x17y57", 1797549477},
      {"2024-02-30T00:00:00Z", 1709251200}, // = 2024-03-01 in a leap year
      {"2023-02-30T00:00:00Z", 1677715200}, // = 2023-03-02
      {"2026-13-01T00:00:00Z", 1798761600}, // = 2027-01-01
      {"2026-12-17 23:17:57Z", std::nullopt},
      {"2026-12-17t23:17:57Z", std::nullopt},
      {"2026-12-17T23:17", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2026-1a-17T23:17:57Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = parse_timestamp(c.text);
    ASSERT_EQ(t.has_value(), c.unix_seconds.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count(),
                *c.unix_seconds)
          << c.text;
    }
  }
  // An unreadable creation time gives the epoch, never a refused version.
  EXPECT_EQ(to_cloud_version(VersionJson{2, "včera", std::nullopt, 5}),
            (CloudVersion{2, TimePoint{}, "", 5}));
}

TEST(Records, ChildFolders) {
  // The parent of `c` is "A", which is the name of the first folder but not its id "a". It must
  // therefore show up neither under "a" nor at the top.
  const std::vector<FolderJson> all{{"a", "A", "p", std::nullopt},
                                    {"b", "B", "p", "a"},
                                    {"c", "C", "p", "A"},
                                    {"d", "D", "p", std::nullopt}};
  // Joining the ids checks both the selection and its order with one comparison.
  const auto ids = [](const std::vector<FolderJson>& list) {
    std::string out;
    for (const auto& f : list)
      out += f.id;
    return out;
  };
  // No parent means the top level, not every folder.
  EXPECT_EQ(ids(keep_child_folders(all, std::nullopt)), "ad");
  EXPECT_EQ(ids(keep_child_folders(all, "a")), "b");
  // An unknown parent gives an empty list and not the top level.
  EXPECT_EQ(ids(keep_child_folders(all, "x")), "");
}

} // namespace
} // namespace kovra::services
