// The save dialog's cloud location against the stand-in service, through the fake frame driver:
// which location it starts on, the project and folder lists as they arrive, the file in the
// cloud mirror with its free name, the upload that the panel then runs, and the refusals.

#include <chrono>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using services::testing::kJana;

TEST(CloudLocation, EveryStepForgetsTheFolderListAndTruncateKeepsTheFirstFolders) {
  const ProjectJson p{"p1", "Projekt A"};
  const FolderJson a{"f1", "A", "p1", std::nullopt}, b{"f2", "B", "p1", "f1"};
  // The folder list starts out loaded but empty, which differs from nullopt (not loaded). Without
  // that, a step that failed to forget the list could not be told from one that did.
  const CloudTarget deep{p, {a, b}, std::vector<FolderJson>{}};
  struct Case {
    const char* what;
    LocationEvent event;
    CloudTarget after;
    std::optional<FolderRef> place;
  };
  // The place pairs the project's id with the id of the last folder on the path: {a, b} in p1
  // gives p1/f2, and Truncate{1} leaves {a}, so p1/f1. An empty path gives the project's root, and
  // without a project there is no place. Truncate{5} on two folders keeps both.
  const std::vector<Case> cases{
      {"back to the projects", location::Reset{}, {std::nullopt, {}, std::nullopt}, std::nullopt},
      {"project root", location::Truncate{0}, {p, {}, std::nullopt}, FolderRef{"p1", std::nullopt}},
      {"first folder", location::Truncate{1}, {p, {a}, std::nullopt}, FolderRef{"p1", "f1"}},
      {"past the end", location::Truncate{5}, {p, {a, b}, std::nullopt}, FolderRef{"p1", "f2"}},
      {"deeper",
       location::Push{FolderJson{"f3", "C", "p1", "f2"}},
       {p, {a, b, FolderJson{"f3", "C", "p1", "f2"}}, std::nullopt},
       FolderRef{"p1", "f3"}},
      {"other project",
       location::SetProject{ProjectJson{"p2", "B"}},
       {ProjectJson{"p2", "B"}, {a, b}, std::nullopt},
       FolderRef{"p2", "f2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The event changes its target in place, so each case starts from its own copy.
    CloudTarget t = deep;
    apply_listing_event(t, c.event);
    EXPECT_EQ(t, c.after);
    EXPECT_EQ(cloud_target_place(t), c.place);
  }
}

TEST(CloudLocation, TheMirrorFileTakesTheFirstFreeNameAndStaysInsideTheMirror) {
  testing::CloudHome home;
  const fs::path mirror = home.mirror();
  // The spaces around the name are dropped and the extension is added. No project folder exists
  // yet, so the plain name is free.
  EXPECT_EQ(cloud_mirror_save_path(mirror, "Projekt A", " Díl "), mirror / "Projekt A" / "Díl.kovra");
  testing::write_bytes(mirror / "Projekt A" / "Díl.kovra", "1");
  // A folder occupies a name just as a file does: "Díl.kovra" and "Díl (2).kovra" are both taken,
  // which makes (3) the first free one.
  fs::create_directories(mirror / "Projekt A" / "Díl (2).kovra");
  EXPECT_EQ(cloud_mirror_save_path(mirror, "Projekt A", "Díl"), mirror / "Projekt A" / "Díl (3).kovra");
  // Names from the server cannot lead out of the mirror.
  for (const char* project : {"..", "../..", "/etc", "a/../../b"}) {
    SCOPED_TRACE(project);
    const auto path = cloud_mirror_save_path(mirror, project, "..");
    // Such names are not refused; they still have to yield a usable path.
    ASSERT_TRUE(path);
    EXPECT_TRUE(path_inside_mirror(mirror, *path)) << path->string();
    // The file lies exactly two levels below the mirror, so even "a/../../b" has to become a
    // single folder name.
    EXPECT_EQ(path->parent_path().parent_path(), mirror);
  }
  // With no mirror folder known there is nowhere to put the file, and no path comes back.
  EXPECT_EQ(cloud_mirror_save_path(fs::path(), "Projekt A", "Díl"), std::nullopt);
}

class CloudSave : public ::testing::Test {
protected:
  // Declared first, so HOME and APPDATA already point into the temporary folder when the App is
  // made, and stay so until the App is destroyed; members go in reverse order.
  testing::CloudHome home;
  services::fake::FakeCloud service;
  std::optional<services::testing::SignedInProgram> program;
  FakeFrameDriver driver;
  std::unique_ptr<App> app;

  // The service has to run and know its user before the program is built on it. The added step
  // gives the document content to save.
  void SetUp() override {
    ASSERT_TRUE(service.start());
    service.add_user({kJana});
    program.emplace(service);
    app = test::make_app(driver);
    test::start(driver, *app);
    test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  }
  // Runs before the members are destroyed, so the App and its private home still exist here.
  void TearDown() override { release_session(app->files.workspace); }
  // Puts the account straight into the App's state, with the cloud service as the only web service
  // filled in. The data panel is not synced here; a test that needs it at once calls
  // data_panel_sync_account itself.
  void sign_in() {
    // The start-up account check and update check are let go: their replies would sign out again.
    app->files.web.account_replies.reset();
    app->files.web.update_replies.reset();
    app->files.web.services = std::make_shared<const WebServices>(
        WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(program->client)});
    app->files.web.account = kJana;
  }
  // Frames until the condition holds (the jobs answer on their own threads).
  template <class F> bool frames_until(F done) {
    return kovra::test::step_until(done, [&] { driver.frame(*app); });
  }
  // Later matches overwrite earlier ones, so when a text is drawn more than once the last in the
  // list is returned.
  std::optional<test::DrawnText> last_text(std::string_view t) {
    std::optional<test::DrawnText> out;
    for (auto& d : test::drawn_texts())
      if (d.text == t)
        out = d;
    return out;
  }
  // A few frames run first so that the rectangle comes from the current layout. A missing text
  // ends only this helper, not the calling test, which goes on with its next line.
  void click_text(std::string_view t) {
    test::run_frames(driver, *app, 3);
    const auto found = last_text(t);
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    test::click_at(driver, *app, found->rect.centre(), 2);
  }
  // A save still waiting in pending_save counts as work too, even when no job is running at that
  // moment.
  bool idle() {
    const DataPanel& p = app->files.cloud;
    return p.busy_jobs == 0 && !p.pending_save;
  }
  // The cloud files of the project's root, by name.
  std::vector<CloudFile> cloud_files(const std::string& project) {
    auto listing = program->cloud->list_folder(kJana, FolderRef{project, std::nullopt});
    EXPECT_TRUE(listing);
    // A failed listing is reported above and then read as no files, so callers can check the size
    // without a further test.
    return listing ? listing->second : std::vector<CloudFile>{};
  }
};

TEST_F(CloudSave, TheStartingLocationFollowsTheSignInThePanelsErrorAndTheCaller) {
  struct Case {
    const char* what;
    bool signed_in;
    bool panel_error;
    std::uint8_t origin;
    bool to_cloud;
  };
  // Origin 1 is the panel: it opens on the cloud even when the panel has an error, but not without
  // an account. Origin 2 needs both an account and a panel without an error.
  for (const Case& c :
       {Case{"signed out", false, false, 2, false}, Case{"signed out, panel", false, false, 1, false},
        Case{"signed in", true, false, 2, true}, Case{"panel in error", true, true, 2, false},
        Case{"panel in error, from the panel", true, true, 1, true}}) {
    SCOPED_TRACE(c.what);
    // One App serves all the cases, so the previous case's account must go first.
    app->files.web.account.reset();
    if (c.signed_in)
      sign_in();
    (void)data_panel_sync_account(*app);
    // Set after the sync, since syncing to a changed account may rebuild the panel and lose the
    // error.
    if (c.panel_error)
      app->files.cloud.error = "server není dostupný";
    save_dialog_open(*app, 0, c.origin, false);
    ASSERT_TRUE(app->files.save_dialog);
    EXPECT_EQ(app->files.save_dialog->to_cloud, c.to_cloud);
    // Lets this case's jobs finish, so that none of their replies arrive during the next case.
    ASSERT_TRUE(frames_until([&] { return idle(); }));
    app->files.save_dialog.reset();
    app->files.cloud.error.reset();
  }
}

TEST_F(CloudSave, WithoutProjectsTheBoxSaysWhereToMakeOneAndUlozitStaysOff) {
  sign_in();
  save_dialog_open(*app, 0, 1, false);
  // Waits for the list to arrive, not for entries: here it arrives empty.
  ASSERT_TRUE(frames_until([&] { return app->files.cloud.projects.has_value(); }));
  click_text("Cloud");
  EXPECT_TRUE(last_text("Žádný projekt, založte ho v datovém panelu.")) << test::all_drawn_text();
  const auto save = last_text("Uložit");
  ASSERT_TRUE(save);
  // The button's state is read from its fill colour under the label; nothing is clicked.
  EXPECT_EQ(test::fill_at(save->rect.centre()), ui::opaque(157, 189, 226));
}

TEST_F(CloudSave, AnUntitledDilGoesIntoTheProjectsMirrorFolderUnderAFreeNameAndIsUploadedAsDil) {
  const std::string project = service.add_project("Projekt A");
  const std::string folder = service.add_folder(project, "Výkresy");
  sign_in();
  const fs::path mirror = home.mirror() / "Projekt A";
  // The same name is saved three times. Only the local file is numbered, as each pass finds the
  // earlier ones taken; the cloud name stays "Díl".
  for (const char* file : {"Díl.kovra", "Díl (2).kovra", "Díl (3).kovra"}) {
    SCOPED_TRACE(file);
    // From the second pass on the document already has a path from the pass before, yet it still
    // has to go to a new file.
    save_dialog_open(*app, 0, 1, true);
    ASSERT_TRUE(app->files.save_dialog);
    app->files.save_dialog->name = "Díl";
    // The projects arrive; a click opens one, its folder list arrives, a click enters a folder,
    // and the breadcrumb's project link goes back to the project's root.
    ASSERT_TRUE(frames_until([&] { return last_text("[P] Projekt A").has_value(); }));
    click_text("[P] Projekt A");
    ASSERT_TRUE(frames_until([&] { return last_text("[ ] Výkresy").has_value(); }));
    click_text("[ ] Výkresy");
    ASSERT_TRUE(frames_until([&] { return last_text("(žádné podsložky)").has_value(); }));
    EXPECT_EQ(cloud_target_place(app->files.save_dialog->cloud), (FolderRef{project, folder}));
    click_text("Uložit");
    EXPECT_FALSE(app->files.save_dialog);
    EXPECT_EQ(app->document_path, mirror / file);
    EXPECT_TRUE(fs::exists(mirror / file));
    // The local file is written and the dialog closed while the upload is still waiting.
    ASSERT_TRUE(app->files.cloud.pending_save);
    EXPECT_EQ(app->files.cloud.pending_save->destination,
              (std::pair{FolderRef{project, folder}, std::string("Díl")}));
    ASSERT_TRUE(frames_until([&] { return idle(); }));
    ASSERT_TRUE(app->status);
    EXPECT_THAT(app->status->text, ::testing::StartsWith("Uloženo do cloudu jako verze "));
  }
  // Three cloud files named "Díl" in "Výkresy", each holding the bytes of its local copy.
  auto listing = program->cloud->list_folder(kJana, FolderRef{project, folder});
  ASSERT_TRUE(listing);
  // Equal names do not merge: each save made a cloud file of its own, not a new version of the
  // first.
  ASSERT_EQ(listing->second.size(), 3u);
  for (const CloudFile& f : listing->second) {
    EXPECT_EQ(f.name, "Díl");
    EXPECT_TRUE(f.latest);
  }
  const auto& index = app->files.cloud.file_index;
  ASSERT_TRUE(index.contains(mirror / "Díl (3).kovra"));
  // The index links the local path to the cloud file and version, which is enough to fetch the
  // uploaded bytes and compare them.
  const FileLink link = index.at(mirror / "Díl (3).kovra");
  ASSERT_TRUE(link.version);
  const auto bytes = program->cloud->download_version(kJana, link.file, *link.version);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, testing::read_bytes(mirror / "Díl (3).kovra"));
}

TEST_F(CloudSave, ADocumentWithAFileIsSavedToItAndThatFileUploaded) {
  const std::string project = service.add_project("Projekt A");
  const fs::path own = home.root / "moje" / "Víko.kovra";
  fs::create_directories(own.parent_path());
  ASSERT_TRUE(save_active_document_to(*app, own));
  // Changes the document after its first save, so that the unsaved check below proves that the
  // dialog wrote it again.
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(5, 20));
  sign_in();
  save_dialog_open(*app, 0, 1, false);
  EXPECT_EQ(app->files.save_dialog->name, "Víko");
  ASSERT_TRUE(frames_until([&] { return last_text("[P] Projekt A").has_value(); }));
  click_text("[P] Projekt A");
  ASSERT_TRUE(frames_until([&] { return last_text("(žádné podsložky)").has_value(); }));
  click_text("Uložit");
  EXPECT_EQ(app->document_path, own);
  EXPECT_FALSE(tab_unsaved(*app, 0));
  // The document keeps its own file, so no copy may appear in the mirror.
  EXPECT_FALSE(fs::exists(home.mirror() / "Projekt A"));
  ASSERT_TRUE(frames_until([&] { return idle(); }));
  const auto files = cloud_files(project);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "Víko");
  ASSERT_TRUE(files[0].latest);
  const auto bytes = program->cloud->download_version(kJana, files[0].id, *files[0].latest);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, testing::read_bytes(own));
  // The index is keyed by the local path, also for a file outside the mirror.
  EXPECT_EQ(app->files.cloud.file_index.at(own).file, files[0].id);
}

TEST_F(CloudSave, ASaveWhileAnUploadIsUnderWayIsRefusedAndTheDialogStays) {
  const std::string project = service.add_project("Projekt A");
  sign_in();
  save_dialog_open(*app, 0, 1, false);
  ASSERT_TRUE(frames_until([&] { return last_text("[P] Projekt A").has_value(); }));
  click_text("[P] Projekt A");
  ASSERT_TRUE(frames_until([&] { return last_text("(žádné podsložky)").has_value(); }));
  // Only the counter is set and no job stands behind it, so the refusal cannot race with an upload
  // that ends.
  app->files.cloud.upload_jobs = 1; // an upload of an earlier save is still running
  click_text("Uložit");
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_EQ(app->status, (StatusLine{std::string(kCloudSaveRunning), true}));
  // The refusal comes before the local save as well: the document still has no file.
  EXPECT_FALSE(app->document_path);
}

} // namespace
} // namespace kovra::app
