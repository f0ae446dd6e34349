// Projects, folders and files against the stand-in service: each operation's method, exact path
// and body as the service received them, its result, the filter of a folder's children, the order
// of names, the refused move of a folder to another project, and the percent-encoding of ids.

#include "kovra-services/src/web/cloud.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::services {
namespace {

using fake::FakeCloud;
using fake::Fault;
using testing::api_requests;
using testing::kJana;
using testing::SignedInProgram;

// Works on any list whose elements have a name and keeps the order, so comparing its result also
// checks the sorting.
std::vector<std::string> names(const auto& list) {
  std::vector<std::string> out;
  for (const auto& r : list)
    out.push_back(r.name);
  return out;
}

TEST(UrlEncode, KeepsUnreservedBytesAndEncodesEveryOther) {
  struct Case {
    std::string_view in, out;
  };
  // Encoding goes byte by byte: "č" is the two bytes C4 8D and becomes "%C4%8D". Dots are
  // unreserved, so "../x" loses only its slash. The last input gives its length explicitly,
  // because a string_view built from the bare literal would end at the NUL byte.
  const Case cases[] = {
      {"", ""},           {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},   {"a/b", "a%2Fb"},
      {"../x", "..%2Fx"}, {"?&%+", "%3F%26%25%2B"},
      {"č", "%C4%8D"},    {std::string_view("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

TEST(CloudNameOrder, LowerCasedUnicodeThenBytesStable) {
  struct Case {
    std::vector<std::string> server, sorted;
  };
  // Names are compared by the UTF-8 bytes of their lower-cased form, so "č" (C4 8D) comes after
  // "z" (7A), unlike in a Czech dictionary. The Greek row tells full folding from ASCII folding:
  // lower-cased, "σοφία x" starts with CF 83 and "ω" is CF 89, so Ω comes last; with ASCII folding
  // alone, Ω (CE A9) would come before "σοφία x".
  const Case cases[] = {
      {{}, {}},
      {{"jediný"}, {"jediný"}},
      {{"b", "A", "č", "Z"}, {"A", "b", "Z", "č"}},
      {{"Beta", "alfa", "Čep", "Zeta"}, {"alfa", "Beta", "Zeta", "Čep"}},
      // Equal after lower-casing: the server's order stays.
      {{"ALFA", "beta", "alfa", "Alfa"}, {"ALFA", "alfa", "Alfa", "beta"}},
      // Bytes, not numbers: "díl 10" before "díl 2".
      {{"díl 2", "díl 10"}, {"díl 10", "díl 2"}},
      // The full mapping, not ASCII only: Greek and Czech capitals fold with their small letters.
      {{"ΣΟΦΊΑ", "σοφία x", "Ω"}, {"ΣΟΦΊΑ", "σοφία x", "Ω"}},
      {{"Ž", "ž", "z"}, {"z", "Ž", "ž"}},
  };
  for (const auto& c : cases) {
    std::vector<ProjectJson> list;
    // The ids follow the server's order but are not compared; stability shows through the
    // spellings, which differ only in case.
    for (std::size_t i = 0; i < c.server.size(); ++i)
      list.push_back({"p" + std::to_string(i), c.server[i]});
    sort_by_cloud_name(list);
    EXPECT_EQ(names(list), c.sorted);
  }
  // Neither name is less than the other, so the two count as equal and a stable sort leaves them
  // in place.
  EXPECT_FALSE(cloud_name_less("Čep", "čep"));
  EXPECT_FALSE(cloud_name_less("čep", "Čep"));
  EXPECT_TRUE(cloud_name_less("zeta", "čep"));
}

class CloudTest : public ::testing::Test {
protected:
  // The service has to be running with its user in place before the program is built, because that
  // constructor reads the base address and has a refresh token issued for the user.
  void SetUp() override {
    ASSERT_TRUE(service.start());
    service.add_user({kJana, false, true});
    program = std::make_unique<SignedInProgram>(service);
  }
  // Tests call through the CloudService interface, not the concrete web class.
  const CloudService& cloud() const { return *program->cloud; }

  // Declared before `program`, so the service is destroyed last and the client never outlives it.
  FakeCloud service;
  std::unique_ptr<SignedInProgram> program;
};

TEST_F(CloudTest, AnEmptyProjectListAndASortedOne) {
  const auto empty = cloud().list_projects(kJana);
  ASSERT_TRUE(empty) << web_error_display(empty.error());
  EXPECT_TRUE(empty->empty());

  for (const char* name : {"b", "A", "č", "Z"})
    service.add_project(name);
  const auto listed = cloud().list_projects(kJana);
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"A", "b", "Z", "č"}));
  // Two identical requests: the second listing asks the service again instead of reusing the
  // earlier empty answer.
  EXPECT_EQ(api_requests(service), (std::vector<std::string>{"GET /api/projects", "GET /api/projects"}));
}

TEST_F(CloudTest, ListingAFolderKeepsItsDirectChildren) {
  const auto p = service.add_project("Dílna");
  const auto b = service.add_folder(p, "b");
  service.add_folder(p, "A");
  service.add_folder(p, "č");
  const auto inner = service.add_folder(p, "vnitřní", b);
  // This folder's parent does not exist. It must show up in no listing, and in particular must not
  // be taken for a child of the root.
  service.add_folder(p, "sirotek", std::string("neexistuje"));
  service.add_file(p, "výkres", std::nullopt);
  service.add_file(p, "Držák", std::nullopt);
  service.add_file(p, "uvnitř", b);

  struct Case {
    const char* what;
    std::optional<std::string> folder;
    std::vector<std::string> folders, files, requests;
  };
  // The folder request is the same in each row and names no parent, so the direct children are
  // picked out after the reply arrives. The file request names the folder in its query, except at
  // the root, where the result must still leave out "uvnitř", which lies in a subfolder.
  const Case cases[] = {
      {"root",
       std::nullopt,
       {"A", "b", "č"},
       {"Držák", "výkres"},
       {"GET /api/projects/" + p + "/folders", "GET /api/projects/" + p + "/files"}},
      {"inside",
       b,
       {"vnitřní"},
       {"uvnitř"},
       {"GET /api/projects/" + p + "/folders", "GET /api/projects/" + p + "/files?folder_id=" + b}},
      {"empty",
       inner,
       {},
       {},
       {"GET /api/projects/" + p + "/folders", "GET /api/projects/" + p + "/files?folder_id=" + inner}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.clear_requests();
    const auto listed = cloud().list_folder(kJana, FolderRef{p, c.folder});
    ASSERT_TRUE(listed) << web_error_display(listed.error());
    EXPECT_EQ(names(listed->first), c.folders);
    EXPECT_EQ(names(listed->second), c.files);
    EXPECT_EQ(api_requests(service), c.requests);
  }

  // The folder request fails: its error, and no file request.
  service.clear_requests();
  // The star stands for the project's id, so the fault needs no knowledge of the generated value.
  service.set_fault("GET /api/projects/*/folders",
                    Fault{.status = 500, .body = R"({"error":"x","message":"porucha"})"});
  const auto failed = cloud().list_folder(kJana, FolderRef{p, std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(web_error_display(failed.error()), "chyba serveru 500: porucha");
  // The folder request goes first and its failure ends the call, so the file request must not
  // appear here.
  EXPECT_EQ(api_requests(service), (std::vector<std::string>{"GET /api/projects/" + p + "/folders"}));

  // The file request fails: no partial result.
  service.clear_faults();
  // The earlier fault had to be cleared first; with the folder request still failing, the file
  // request would never be sent and this garbage never read.
  service.set_fault("GET /api/projects/*/files", Fault{.garbage = true});
  const auto broken = cloud().list_folder(kJana, FolderRef{p, std::nullopt});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(web_error_display(broken.error()).starts_with("neplatná odpověď serveru: "))
      << web_error_display(broken.error());
}

// Every changing operation: what the service received and what came back.
TEST_F(CloudTest, EachOperationSendsItsMethodPathAndBody) {
  // Both folders start at the root of p, "Držák" lies inside d and "Kryt" at the root of p. The
  // rows below change this layout as they run.
  const auto p = service.add_project("Dílna");
  const auto p2 = service.add_project("Zahrada");
  const auto d = service.add_folder(p, "Přípravky");
  const auto d2 = service.add_folder(p, "Archiv");
  const auto f = service.add_file(p, "Držák", d);
  const auto g = service.add_file(p, "Kryt", std::nullopt);
  using Item = PanelItem;

  struct Case {
    const char* what;
    // Deferred so that the operation runs inside the loop, after the recorded requests have been
    // cleared, and not while the table is being built.
    std::function<std::string()> run; // the result in words, or the error's text
    std::vector<std::string> requests;
    // An empty string stands for a request that must have no body; a nullopt would be checked the
    // same way.
    std::optional<std::string> body; // of the last request, compact
    std::string result;
  };
  // Turns a result into a string: a success is described by the caller's function, a failure gets
  // the "chyba: " prefix, so an error cannot pass for a returned name.
  const auto text = [](const auto& r, auto&& describe) -> std::string {
    return r ? describe(*r) : "chyba: " + web_error_display(r.error());
  };
  const auto done = [](const std::expected<void, WebError>& r) -> std::string {
    return r ? "ok" : "chyba: " + web_error_display(r.error());
  };
  // The rows share one service and run in order, so they depend on each other: d2 is renamed,
  // moved into d, moved back to the root, trashed, and then trashed again to get the 404. Moving
  // or removing a row can change the outcome of those after it. The id "a/../b" must reach the
  // service as one encoded path segment, not as steps through the path.
  const Case cases[] = {
      {"create project",
       [&] {
         return text(cloud().create_project(kJana, "Nový"), [](const ProjectJson& x) { return x.name; });
       },
       {"POST /api/projects"},
       R"({"name":"Nový"})",
       "Nový"},
      {"rename project",
       [&] { return done(cloud().rename_project(kJana, p2, "Sad")); },
       {"PATCH /api/projects/" + p2},
       R"({"name":"Sad"})",
       "ok"},
      {"create folder at the root",
       [&] {
         // The parent is added to the text if there is one, so a folder wrongly created inside
         // another would read "Kořen/..." and fail the row.
         return text(cloud().create_folder(kJana, FolderRef{p, std::nullopt}, "Kořen"),
                     [](const FolderJson& x) { return x.name + (x.parent_id ? "/" + *x.parent_id : ""); });
       },
       {"POST /api/projects/" + p + "/folders"},
       R"({"name":"Kořen","parent_id":null})",
       "Kořen"},
      {"create folder inside",
       [&] {
         return text(cloud().create_folder(kJana, FolderRef{p, d}, "Uvnitř"),
                     [](const FolderJson& x) { return x.name + (x.parent_id ? " v " + *x.parent_id : ""); });
       },
       {"POST /api/projects/" + p + "/folders"},
       R"({"name":"Uvnitř","parent_id":")" + d + R"("})",
       "Uvnitř v " + d},
      {"create file at the root",
       [&] {
         return text(cloud().create_file(kJana, FolderRef{p, std::nullopt}, "Nový díl"),
                     [](const CloudFile& x) { return x.name + (x.folder_id ? " v " + *x.folder_id : ""); });
       },
       {"POST /api/projects/" + p + "/files"},
       R"({"folder_id":null,"name":"Nový díl"})",
       "Nový díl"},
      {"get file",
       [&] { return text(cloud().get_file(kJana, f), [](const CloudFile& x) { return x.name; }); },
       {"GET /api/files/" + f},
       "",
       "Držák"},
      {"get file with a slash in its id",
       [&] { return text(cloud().get_file(kJana, "a/../b"), [](const CloudFile& x) { return x.name; }); },
       {"GET /api/files/a%2F..%2Fb"},
       "",
       "chyba: chyba serveru 404: soubor neexistuje"},
      {"rename file",
       [&] {
         return done(cloud().rename_item(kJana, Item{Item::Kind::File, f}, "Držák 2"));
       },
       {"PATCH /api/files/" + f},
       R"({"name":"Držák 2"})",
       "ok"},
      {"rename folder to the empty name",
       [&] {
         // An empty name is passed on to the service, not refused by the client beforehand.
         return done(cloud().rename_item(kJana, Item{Item::Kind::Folder, d2}, ""));
       },
       {"PATCH /api/folders/" + d2},
       R"({"name":""})",
       "ok"},
      {"move file to another project",
       [&] {
         // A file can change project in a single PATCH that carries both the project and the
         // folder; the null folder puts it at the root of the target.
         return done(cloud().move_item(kJana, Item{Item::Kind::File, g}, FolderRef{p2, std::nullopt}));
       },
       {"PATCH /api/files/" + g},
       R"({"folder_id":null,"project_id":")" + p2 + R"("})",
       "ok"},
      {"move folder into a folder of its project",
       [&] {
         // A folder move first fetches the folder and only then patches it, and the PATCH carries
         // just the parent. The fetch is what lets a move into another project be refused, as the
         // row with p2 shows.
         return done(cloud().move_item(kJana, Item{Item::Kind::Folder, d2}, FolderRef{p, d}));
       },
       {"GET /api/folders/" + d2, "PATCH /api/folders/" + d2},
       R"({"parent_id":")" + d + R"("})",
       "ok"},
      {"move folder to its project's root",
       [&] {
         return done(cloud().move_item(kJana, Item{Item::Kind::Folder, d2}, FolderRef{p, std::nullopt}));
       },
       {"GET /api/folders/" + d2, "PATCH /api/folders/" + d2},
       R"({"parent_id":null})",
       "ok"},
      {"move folder to another project",
       [&] {
         // Folder d belongs to p, so the call stops after the GET with a local error; a PATCH in
         // the list would mean that the refusal came too late.
         return done(cloud().move_item(kJana, Item{Item::Kind::Folder, d}, FolderRef{p2, std::nullopt}));
       },
       {"GET /api/folders/" + d},
       "",
       "chyba: složku nejde přesunout do jiného projektu"},
      {"trash file",
       [&] {
         return done(cloud().delete_item(kJana, Item{Item::Kind::File, f}));
       },
       {"DELETE /api/files/" + f},
       "",
       "ok"},
      {"trash folder",
       [&] {
         return done(cloud().delete_item(kJana, Item{Item::Kind::Folder, d2}));
       },
       {"DELETE /api/folders/" + d2},
       "",
       "ok"},
      {"trash a missing folder",
       [&] {
         // The row before already trashed d2, so the service answers that the folder does not
         // exist.
         return done(cloud().delete_item(kJana, Item{Item::Kind::Folder, d2}));
       },
       {"DELETE /api/folders/" + d2},
       "",
       "chyba: chyba serveru 404: složka neexistuje"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service.clear_requests();
    // Has to run before the requests are read, since this call is what sends them.
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(api_requests(service), c.requests);
    const auto sent = service.requests();
    ASSERT_FALSE(sent.empty());
    const auto& last = sent.back();
    if (c.body && !c.body->empty()) {
      // Parsing and dumping removes the indentation and sorts the keys, so this compares content
      // only. Because the sorting would hide a wrong order in the sent bytes, the order is checked
      // separately below.
      EXPECT_EQ(nlohmann::json::parse(last.body).dump(), *c.body);
      // Members in ascending key order as written.
      const auto ordered = nlohmann::ordered_json::parse(last.body);
      // ordered_json keeps the members as they came, unlike nlohmann::json, so these keys show the
      // order that was really sent.
      std::vector<std::string> keys;
      for (const auto& [key, value] : ordered.items())
        keys.push_back(key);
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
      EXPECT_EQ(last.content_type, "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(last.body, "");
    }
    // Checked on the last request only; for a folder move that is the PATCH, not the GET before
    // it.
    EXPECT_EQ(last.accept, "application/json");
    ASSERT_TRUE(last.authorization);
    EXPECT_TRUE(last.authorization->starts_with("Bearer at-"));
  }

  // The moves took effect at the service.
  const auto moved = cloud().list_folder(kJana, FolderRef{p2, std::nullopt});
  ASSERT_TRUE(moved);
  // "Kryt" was created in p, so finding it here proves that the service applied the move and did
  // not merely accept it.
  EXPECT_EQ(names(moved->second), (std::vector<std::string>{"Kryt"}));
}

TEST_F(CloudTest, SignedOutAndRefusedRequests) {
  service.add_project("Dílna");
  // Signing out happens after the fixture has signed in. The requests are cleared afterwards, so
  // anything sent up to that point does not count against the listing.
  ASSERT_TRUE(program->tokens->clear_session());
  service.clear_requests();
  const auto listed = cloud().list_projects(kJana);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), WebError{WebError::NotSignedIn{}});
  // Looks at the full request list and not at api_requests, so an attempt to refresh a token would
  // also fail the test.
  EXPECT_TRUE(service.requests().empty()); // nothing is sent without a sign-in
}

} // namespace
} // namespace kovra::services
