// The cloud panel's frame applying job replies as they arrive, without the network: the replies
// are sent into the panel's own channel and one frame of the real App runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using services::testing::kJana;

// Stages a DataPanel inside a started App and checks what an applied reply changes in it: the
// listing, the file index, the cached versions, the status line and the job counters. SetUp puts
// the account in by hand once the start-up channels are gone, and arrive() sends a reply and runs
// the frame that takes it. No job runs here to raise busy_jobs and upload_jobs, so the tests set
// them first. The last test starts from begin_cloud_upload and follows a pending save over several
// frames.
class PanelFrame : public ::testing::Test {
protected:
  testing::CloudHome home;
  FakeFrameDriver driver;
  std::unique_ptr<App> app;

  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    // Signed in, without services: no job can start, so nothing but the sent replies arrives;
    // the start-up account and update checks are let go, their replies would sign out again.
    app->files.web.account_replies.reset();
    app->files.web.update_replies.reset();
    app->files.web.account = kJana;
    (void)data_panel_sync_account(*app);
  }
  void TearDown() override { release_session(app->files.workspace); }
  DataPanel& panel() { return app->files.cloud; }
  void arrive(PanelReply reply) {
    ASSERT_TRUE(panel().reply_tx.send(std::move(reply)));
    driver.frame(*app);
  }
};

TEST_F(PanelFrame, AFolderListingOfAnotherPlaceIsDroppedAndOnlyItsCounterComesDown) {
  panel().project = ProjectJson{"p1", "Projekt A"};
  // Two stands for two listing jobs under way; the replies take it from 2 to 1 and then to 0.
  panel().busy_jobs = 2;
  const FolderListing listing{{FolderJson{"f1", "A", "p1", std::nullopt}}, {}};
  // The project matches but the folder does not, which is enough to make it another place: with an
  // empty folder_path the panel stands at the project's root.
  arrive(reply::Folder{FolderRef{"p1", "jinde"}, listing});
  EXPECT_FALSE(panel().listing);
  EXPECT_EQ(panel().busy_jobs, 1u);
  arrive(reply::Folder{FolderRef{"p1", std::nullopt}, listing});
  EXPECT_EQ(panel().listing, listing);
  EXPECT_EQ(panel().busy_jobs, 0u);
  // A failed listing leaves empty lists and the error.
  arrive(reply::Folder{FolderRef{"p1", std::nullopt}, std::unexpected(std::string("server není dostupný"))});
  EXPECT_EQ(panel().listing, FolderListing{});
  EXPECT_EQ(panel().error, "server není dostupný");
  // The counter was already 0 when this third reply came, and it has to stay there instead of
  // passing below zero.
  EXPECT_EQ(panel().busy_jobs, 0u);
}

TEST_F(PanelFrame, AnUploadKeepsOneWorkingCopyOfItsCloudFileAndTakesTheNewVersion) {
  const fs::path p = "/data/a.kovra", q = "/data/b.kovra", old = "/data/stara.kovra", other = "/data/c.kovra";
  // Both p and q are working copies of file1; old is linked to it too but has true in its fourth
  // field, and other belongs to file2. The upload from p therefore drops q alone.
  panel().file_index = {{p, FileLink{"file1", "p1", 1, false, std::nullopt}},
                        {q, FileLink{"file1", "p1", 1, false, std::nullopt}},
                        {old, FileLink{"file1", "p1", 0, true, std::nullopt}},
                        {other, FileLink{"file2", "p1", 4, false, std::nullopt}}};
  panel().versions["file1"] = {};
  panel().upload_jobs = 1;
  panel().busy_jobs = 1;
  const services::CloudVersion ours{3, {}, "dílna-pc", 10}, theirs{2, {}, "notebook", 10};
  // The link in the reply still says version 1. The 3 in the index comes from ours in the
  // conflict, while the link's "abc" is taken over as it is.
  arrive(reply::Uploaded{reply::UploadDone{FileLink{"file1", "p1", 1, false, "abc"}, p,
                                           services::Conflict{ours, theirs}, FolderRef{"p1", std::nullopt}}});
  EXPECT_EQ(panel().file_index, (CloudIndex{{p, FileLink{"file1", "p1", 3, false, "abc"}},
                                            {old, FileLink{"file1", "p1", 0, true, std::nullopt}},
                                            {other, FileLink{"file2", "p1", 4, false, std::nullopt}}}));
  EXPECT_FALSE(panel().versions.contains("file1"));
  EXPECT_EQ(panel().upload_jobs, 0u);
  EXPECT_EQ(panel().busy_jobs, 0u);
  EXPECT_EQ(app->status,
            (StatusLine{"Uloženo jako verze 3, ale mezitím vznikla verze 2 na zařízení notebook; obě "
                        "jsou v cloudu",
                        false}));
}

TEST_F(PanelFrame, ACloudFileGoneOnSaveLeavesTheIndexAndOpensTheSaveDialogOnTheCloud) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  const fs::path path = home.mirror() / "Projekt A" / "Díl.kovra";
  panel().file_index = {{path, FileLink{"file1", "p1", 1, false, std::nullopt}}};
  panel().upload_jobs = 1;
  panel().busy_jobs = 1;
  // The reply names just the path; from it the frame erases the index entry, counts the upload as
  // finished and sends the user to choose a new place.
  arrive(reply::SaveTargetGone{path});
  EXPECT_TRUE(panel().file_index.empty());
  EXPECT_EQ(panel().upload_jobs, 0u);
  EXPECT_EQ(app->status,
            (StatusLine{"Soubor už v cloudu není (koš nebo smazání), vyberte, kam ho uložit", true}));
  ASSERT_TRUE(app->files.save_dialog);
  EXPECT_TRUE(app->files.save_dialog->to_cloud);
}

TEST_F(PanelFrame, APendingSaveWhoseFileCannotBeReadWarnsAndStartsNoJob) {
  // The missing file is not noticed here: the call sets the status and leaves pending_save for
  // later frames.
  begin_cloud_upload(*app, home.root / "chybi.kovra", std::nullopt,
                     std::pair{FolderRef{"p1", std::nullopt}, std::string("Díl")});
  EXPECT_EQ(app->status, (StatusLine{"Nahrávám do cloudu...", false}));
  ASSERT_TRUE(panel().pending_save);
  for (int i = 0; i < 3; ++i)
    driver.frame(*app);
  // The window's picture came in the second frame; then the file was to be read.
  EXPECT_FALSE(panel().pending_save);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Cloud: "));
  // The read fails before a job exists. A counter raised here would have no reply to bring it down
  // again.
  EXPECT_EQ(panel().upload_jobs, 0u);
  EXPECT_EQ(panel().busy_jobs, 0u);
}

} // namespace
} // namespace kovra::app
