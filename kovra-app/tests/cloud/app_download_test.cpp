// A version of a cloud design downloaded as a user meets it: a 20 mm box saved by the program and
// uploaded to the stand-in service, then the download job started from the real App on the fake
// frame driver while frames run. The version lands at its mirror name with its index entry, and
// the downloaded file opens in the tab as the same 8000 mm³ box.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/tools/files/data_panel/file_index.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

using services::testing::kJana;

TEST(CloudDownloadInTheApp, AnUploadedBoxComesBackIntoTheMirrorAndOpens) {
  testing::CloudHome home;
  services::fake::FakeCloud service;
  ASSERT_TRUE(service.start());
  service.add_user({kJana});
  services::testing::SignedInProgram program(service);

  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(20, 20)).value_or(0);
  const auto box = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "20 mm")).value_or(0);
  ASSERT_NE(box, 0u);
  test::start(driver, *app);
  ASSERT_NEAR(test::body_volume(*app->real_document(), box), 8000.0, 1e-6);
  const auto local = home.root / "Kostka.kovra";
  ASSERT_TRUE(save_document_file(*app->real_document(), local));
  const std::string design = testing::read_bytes(local);

  // Signed in; the design goes up as a new cloud file.
  app->files.web.services = std::make_shared<const WebServices>(
      WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(program.client)});
  app->files.web.account = kJana;
  EXPECT_EQ(data_panel_sync_account(*app), kJana.user_id);
  const auto project = service.add_project("Dílna");
  const auto& cloud = *app->files.web.services->cloud_service;
  ASSERT_TRUE(
      upload_file_job(cloud, kJana, FolderRef{project, std::nullopt}, "Kostka 20", design, false).result);
  auto listing = cloud.list_folder(kJana, FolderRef{project, std::nullopt});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->second.size(), 1u);
  const CloudFile file = listing->second[0];
  ASSERT_EQ(file.latest, 1u);

  DataPanel& panel = app->files.cloud;
  const auto path = local_copy_path(panel, "Dílna", file, 1);
  EXPECT_EQ(path, home.mirror() / "Dílna" / "Kostka 20.kovra");
  spawn_download_job(panel, app->files.web,
                     DownloadRequest{FileLink{file.id, project, 1, false, std::nullopt}, std::nullopt, path,
                                     file.id, 1, panel.mirror_dir});
  EXPECT_EQ(panel.busy_jobs, 1u);
  // The panel applies the reply in a frame of its own: the link goes into the index and its file,
  // and the downloaded copy opens in the tab.
  driver.frame(*app); // the window stays live while the job runs
  EXPECT_TRUE(kovra::test::step_until([&] { return panel.busy_jobs == 0 && !app->recompute_running(); },
                                      [&] { driver.frame(*app); }));
  EXPECT_EQ(panel.busy_jobs, 0u);
  ASSERT_TRUE(panel.file_index.contains(path));
  EXPECT_EQ(panel.file_index.at(path), (FileLink{file.id, project, 1, false, sha256_hex(design)}));
  EXPECT_EQ(testing::read_bytes(path), design);
  EXPECT_EQ(read_cloud_index_file(home.account() / "cloud-files.json"), panel.file_index);
  test::wait_and_refresh(*app);
  ASSERT_EQ(app->document_path, path);
  EXPECT_NEAR(test::body_volume(*app->real_document(), box), 8000.0, 1e-6);
}

} // namespace
} // namespace kovra::app
