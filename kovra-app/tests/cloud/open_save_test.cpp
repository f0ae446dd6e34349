// Saving the active design to the cloud, opening versions into the mirror and opening the file a
// web link names, as the real App does them against the stand-in service on loopback: real box
// designs saved by the program, uploaded, downloaded and opened again with their volume.

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/src/tools/files/data_panel/file_index.hpp"
#include "kovra-app/src/tools/files/data_panel/open_web.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/tests/cloud/signed_in_app.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/scoped_env.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using services::testing::kJana;
using testing::count_requests;

// A cube of `edge` mm as the program saves it.
struct Design {
  std::string bytes;
  // Step ids survive saving and loading, so this one still names the cube when the file is opened
  // from the cloud, and body_volume can be asked for it.
  doc::StepId step = 0;
};

class CloudOpenSave : public testing::SignedInTest {
protected:
  std::string project;

  void SetUp() override {
    testing::SignedInTest::SetUp();
    project = service.add_project("Dílna");
  }

  // The design made in a tab of its own, saved outside the mirror, its tab closed again.
  Design cube(double edge) {
    // Uses a tab of its own and closes it again, so the returned design is in no open tab and has
    // no copy in the mirror; a later open() has to fetch it from the service.
    const std::size_t tab = new_design_tab(app());
    const doc::StepId step = test::add_step_and_wait(app(), "Kvádr", test::cube_step(edge, 0));
    const fs::path file = home.root / fmt::format("kostka-{}.kovra", edge);
    EXPECT_TRUE(save_document_file(*app().real_document(), file));
    remove_tab(app(), tab);
    return Design{testing::read_bytes(file), step};
  }
  // A cloud file holding the versions, as another device uploaded them.
  CloudFile cloud_file(const std::string& name, const std::vector<std::string>& versions) {
    const std::string id = service.add_file(project, name);
    for (const std::string& v : versions)
      (void)service.add_version(id, v, "notebook");
    // Read back after the uploads, so that `latest` takes them in. The order of the list gives the
    // version numbers, starting at 1; an empty list leaves a file with no version, which the web
    // link test needs.
    auto file = program->cloud->get_file(kJana, id);
    EXPECT_TRUE(file);
    return *file;
  }
  // Opens the version and waits until the download has been applied and the design computed.
  void open(const CloudFile& file, std::optional<std::uint64_t> version) {
    download_and_open(app(), file, version, "Dílna");
    // ASSERT returns from this helper alone and not from the test. Settling applies the download;
    // the wait after it is for the computation of the design, which body_volume needs to have a
    // finished body to measure.
    ASSERT_TRUE(user->settle());
    test::wait_and_refresh(app());
  }
  std::size_t downloads() {
    std::size_t n = 0;
    for (const auto& r : services::testing::api_requests(service))
      n += r.ends_with("/download") ? 1 : 0;
    return n;
  }
};

TEST_F(CloudOpenSave, ASecondSaveWhileTheFirstRunsIsRefusedAndTheFirstBecomesVersionTwo) {
  const Design d = cube(20);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  open(file, std::nullopt);
  const fs::path local = home.mirror() / "Dílna" / "Kostka.kovra";
  ASSERT_EQ(app().document_path, local);
  EXPECT_NEAR(test::body_volume(*app().real_document(), d.step), 8000.0, 1e-6);

  test::add_step_and_wait(app(), "Druhý", test::cube_step(5, 40));
  // The action notes a pending save and returns; the upload starts in a later frame. The second
  // call meets the noted save and is refused, with no frame in between.
  save_to_cloud_action(app());
  EXPECT_EQ(app().status, (StatusLine{"Nahrávám do cloudu...", false}));
  save_to_cloud_action(app());
  EXPECT_EQ(app().status, (StatusLine{std::string(kCloudSaveRunning), true}));
  // Still refused while the job runs, after the pending save has started it.
  ASSERT_TRUE(user->frames_until([&] { return !panel().pending_save; }));
  // The job may already have ended when the wait returns. A third save would then be accepted and
  // start a real upload, and the single POST and version 2 checked below would fail.
  if (panel().upload_jobs > 0) {
    save_to_cloud_action(app());
    EXPECT_EQ(app().status, (StatusLine{std::string(kCloudSaveRunning), true}));
  }
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(app().status, (StatusLine{"Uloženo do cloudu jako verze 2", false}));
  EXPECT_EQ(count_requests(service, fmt::format("POST /api/files/{}/versions", file.id)), 1u);
  const FileLink link = panel().file_index.at(local);
  EXPECT_EQ(link.version, 2u);
  EXPECT_EQ(link.sha, sha256_hex(testing::read_bytes(local)));
  EXPECT_EQ(program->cloud->download_version(kJana, file.id, 2), testing::read_bytes(local));
  EXPECT_EQ(read_cloud_index_file(home.account() / "cloud-files.json"), panel().file_index);
}

TEST_F(CloudOpenSave, SavingAFileTrashedOnTheWebUploadsNothingAndAsksWhereToSave) {
  const Design d = cube(10);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  open(file, std::nullopt);
  const fs::path local = *app().document_path;
  // Trashed through the client directly, so the app's index still links the file. The save has to
  // find out before it sends the design, hence 0 POSTs; then it drops the link in memory and on
  // disk and opens the dialog set to the cloud.
  ASSERT_TRUE(program->cloud->delete_item(kJana, PanelItem{PanelItem::Kind::File, file.id}));
  save_to_cloud_action(app());
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(app().status,
            (StatusLine{"Soubor už v cloudu není (koš nebo smazání), vyberte, kam ho uložit", true}));
  EXPECT_EQ(count_requests(service, fmt::format("POST /api/files/{}/versions", file.id)), 0u);
  EXPECT_FALSE(panel().file_index.contains(local));
  EXPECT_EQ(read_cloud_index_file(home.account() / "cloud-files.json"), CloudIndex{});
  ASSERT_TRUE(app().files.save_dialog);
  EXPECT_TRUE(app().files.save_dialog->to_cloud);
  EXPECT_EQ(panel().upload_jobs, 0u);
}

TEST_F(CloudOpenSave, TheRefusalsComeBeforeAnythingIsSaved) {
  struct Case {
    const char* what;
    bool signed_in;
    bool demo;
    std::string status;
  };
  for (const Case& c : {Case{"signed out", false, false, "Pro uložení do cloudu se přihlaste"},
                        Case{"demo document", true, true, "Atrapa dokumentu se neukládá"}}) {
    SCOPED_TRACE(c.what);
    platform::FakeFrameDriver driver;
    auto other = test::make_app(driver, c.demo);
    test::start(driver, *other);
    // Sign-in and document are separate grounds for refusal. The demo case needs an account, or
    // the sign-in message could answer for it and the document check would go untested.
    if (c.signed_in)
      other->files.web.account = kJana;
    save_to_cloud_action(*other);
    EXPECT_EQ(other->status, (StatusLine{c.status, true}));
    EXPECT_FALSE(other->files.save_dialog);
    EXPECT_FALSE(other->files.cloud.pending_save);
    release_session(other->files.workspace);
  }
  // An unlinked design asks where in the cloud it goes.
  save_to_cloud_action(app());
  ASSERT_TRUE(app().files.save_dialog);
  EXPECT_TRUE(app().files.save_dialog->to_cloud);
  EXPECT_FALSE(panel().pending_save);
}

TEST_F(CloudOpenSave, AVersionOpenInATabOnlyGetsItsTabBack) {
  const Design d = cube(10);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  open(file, std::nullopt);
  const fs::path local = *app().document_path;
  (void)new_design_tab(app());
  ASSERT_NE(app().document_path, local);
  // Taken before the call and compared after settling. The file has one version, so asking for 1
  // means the copy that was opened as the newest. The document path is checked with no frame in
  // between because the switch of tabs happens inside the call, and busy_jobs at 0 shows that no
  // job was started.
  const std::size_t before = downloads();
  app().status.reset();
  download_and_open(app(), file, 1, "Dílna");
  EXPECT_EQ(app().document_path, local);
  EXPECT_EQ(panel().busy_jobs, 0u);
  ASSERT_TRUE(app().status);
  EXPECT_THAT(app().status->text, ::testing::Not(::testing::StartsWith("Stahuji")));
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(downloads(), before);
  EXPECT_EQ(tab_count(app()), 2u);
}

TEST_F(CloudOpenSave, AnOlderVersionStaysMarkedOldAfterItIsSavedAndOtherCopiesGo) {
  // Edges of 10 and 20 mm give 1000 and 8000 mm³, so the volume tells which version was opened.
  // The copies lie side by side, because a version below the latest gets its number in the name:
  // Kostka.kovra holds 2, Kostka (verze 1).kovra holds 1.
  const Design v1 = cube(10), v2 = cube(20);
  const CloudFile file = cloud_file("Kostka", {v1.bytes, v2.bytes});
  open(file, std::nullopt);
  const fs::path newest = *app().document_path;
  EXPECT_NEAR(test::body_volume(*app().real_document(), v2.step), 8000.0, 1e-6);
  open(file, 1);
  const fs::path older = home.mirror() / "Dílna" / "Kostka (verze 1).kovra";
  ASSERT_EQ(app().document_path, older);
  EXPECT_NEAR(test::body_volume(*app().real_document(), v1.step), 1000.0, 1e-6);
  EXPECT_EQ(panel().file_index.at(older), (FileLink{file.id, project, 1, true, sha256_hex(v1.bytes)}));

  test::add_step_and_wait(app(), "Druhý", test::cube_step(5, 40));
  save_to_cloud_action(app());
  ASSERT_TRUE(user->settle());
  // Saved from version 1 while 2 is the latest: a conflict with our own other device's version.
  EXPECT_EQ(app().status, (StatusLine{"Uloženo jako verze 3, ale mezitím vznikla verze 2 na zařízení "
                                      "notebook; obě jsou v cloudu",
                                      false}));
  const FileLink saved = panel().file_index.at(older);
  // Although 3 is now the latest version, the link keeps old set, and the file is still named
  // after version 1. Only the number in the link moves on to 3.
  EXPECT_TRUE(saved.old);
  EXPECT_EQ(saved.version, 3u);
  // The working copy of the latest version is no longer linked.
  EXPECT_FALSE(panel().file_index.contains(newest));
}

TEST_F(CloudOpenSave, ALocalCopyChangedSinceItsDownloadIsKeptAndOpened) {
  const Design d = cube(10);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  open(file, std::nullopt);
  const fs::path local = *app().document_path;
  const doc::StepId second = test::add_step_and_wait(app(), "Druhý", test::cube_step(5, 40));
  ASSERT_TRUE(save_tab_action(app(), false));
  const std::string changed = testing::read_bytes(local);
  ASSERT_NE(changed, d.bytes);
  (void)new_design_tab(app());
  // The copy must be in no tab, or open() would only switch to it, as in
  // AVersionOpenInATabOnlyGetsItsTabBack. The new design is added first so that a tab remains when
  // tab 0 goes.
  remove_tab(app(), 0);
  open(file, std::nullopt);
  EXPECT_EQ(app().document_path, local);
  EXPECT_EQ(app().status,
            (StatusLine{"Místní kopie má změny, které nejsou v cloudu, otevřena je ona. Nahrajte "
                        "je přes Uložit do cloudu.",
                        true}));
  EXPECT_EQ(testing::read_bytes(local), changed);
  EXPECT_NEAR(test::body_volume(*app().real_document(), second), 125.0, 1e-6);
  // The digest stays that of the download, not of the edited file. This difference is what marks
  // the copy as changed; recording the new digest here would let a later open take it for an
  // unchanged copy.
  EXPECT_EQ(panel().file_index.at(local).sha, sha256_hex(d.bytes));
}

TEST_F(CloudOpenSave, WebLinksThatCannotOpenSayWhyAndWriteNothing) {
  const CloudFile empty = cloud_file("Prázdný", {});
  const auto before = home.listing();
  struct Case {
    const char* what;
    std::string id;
    std::optional<std::uint64_t> version;
    std::string prefix;
  };
  for (const Case& c : {Case{"no versions", empty.id, std::nullopt, "Prázdný zatím nemá žádnou verzi"},
                        Case{"a path as id", "../x", 1, "Odkaz z webu: "},
                        Case{"unknown file", "neni", std::nullopt, "Odkaz z webu: "}}) {
    SCOPED_TRACE(c.what);
    open_from_web_link(app(), c.id, c.version);
    // The look-up message appears at once in each case, also for the id with a path in it, and the
    // refusal replaces it after settling. A file without versions was found, so its message starts
    // with the file's name and not with the link prefix.
    EXPECT_EQ(app().status, (StatusLine{"Hledám soubor v cloudu...", false}));
    ASSERT_TRUE(user->settle());
    ASSERT_TRUE(app().status);
    EXPECT_TRUE(app().status->warning);
    EXPECT_THAT(app().status->text, ::testing::StartsWith(c.prefix));
  }
  EXPECT_EQ(home.listing(), before);
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(CloudOpenSave, ALinkWaitingForASignInOpensRightAfterIt) {
  const Design d = cube(20);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  WebState& web = app().files.web;
  web.account.reset();
  web.pending_link = DeepLink{file.id, 1};
  // An empty SessionChecked means that no stored sign-in was found. The link is kept for later
  // instead of being dropped, and the start-up goes on to its update check.
  apply_web_reply(app(), SessionChecked{}, false);
  EXPECT_EQ(app().status, (StatusLine{"Pro otevření souboru z webu se přihlaste", true}));
  EXPECT_TRUE(web.pending_link);
  EXPECT_TRUE(web.update_replies) << "signed out, the quiet update check runs";
  web.update_replies.reset();
  web.update_busy = false;
  user->frame();
  EXPECT_FALSE(app().status->text.starts_with("Stahuji"));

  apply_web_reply(app(), SignedIn{kJana}, false);
  EXPECT_FALSE(web.pending_link);
  EXPECT_EQ(app().status, (StatusLine{"Hledám soubor v cloudu...", false}));
  ASSERT_TRUE(user->settle());
  test::wait_and_refresh(app());
  EXPECT_EQ(app().document_path, home.mirror() / "Dílna" / "Kostka.kovra");
  EXPECT_NEAR(test::body_volume(*app().real_document(), d.step), 8000.0, 1e-6);
}

TEST_F(CloudOpenSave, AStartUpWithAStoredSignInOpensTheLinkAndChecksNoUpdate) {
  const Design d = cube(10);
  const CloudFile file = cloud_file("Kostka", {d.bytes});
  WebState& web = app().files.web;
  web.pending_link = DeepLink{file.id, std::nullopt};
  // With an account the same reply takes the link and leaves out the update check, the opposite of
  // the empty reply in ALinkWaitingForASignInOpensRightAfterIt. The check is looked for again at
  // the end, because it could have started while settling.
  apply_web_reply(app(), SessionChecked{kJana, std::nullopt}, false);
  EXPECT_FALSE(web.pending_link);
  EXPECT_FALSE(web.update_replies);
  EXPECT_FALSE(web.update_busy);
  ASSERT_TRUE(user->settle());
  test::wait_and_refresh(app());
  EXPECT_EQ(app().document_path, home.mirror() / "Dílna" / "Kostka.kovra");
  EXPECT_NEAR(test::body_volume(*app().real_document(), d.step), 1000.0, 1e-6);
  EXPECT_FALSE(web.update_replies);
}

TEST_F(CloudOpenSave, TheMenusCloudEntriesSaveAndShowThePanel) {
  app().show_data_panel = false;
  // The menu sets the app's flag; the panel's own `shown` follows in the next frame and the
  // project list arrives after that, so both the frame and the settling are needed. The one
  // project is the Dílna added in SetUp.
  account_menu_action(app(), ui::AppMenuAction::OpenFromCloud);
  EXPECT_TRUE(app().show_data_panel);
  user->frame();
  EXPECT_TRUE(panel().shown);
  ASSERT_TRUE(user->settle());
  ASSERT_TRUE(panel().projects);
  EXPECT_EQ(panel().projects->size(), 1u);
  account_menu_action(app(), ui::AppMenuAction::SaveToCloud);
  EXPECT_TRUE(app().files.save_dialog) << "an unlinked design asks where it goes";
}

// Two computers signed in to one account: each its own client (its device name from
// COMPUTERNAME), App and mirror; the service sees both.
TEST(CloudTwoDevices, ASaveOverAVersionFromTheOtherDeviceIsReportedAsAConflictAndBothStay) {
  testing::CloudHome home;
  services::fake::FakeCloud service;
  ASSERT_TRUE(service.start());
  service.add_user({kJana});
  const std::string project = service.add_project("Dílna");
  const auto device_client = [&](const char* computer, const services::testing::SignedInProgram& signed_in) {
    // Both devices live in one process, so the variable is set only while this client is built and
    // given up when the lambda returns. The client has to keep the name from then on: the versions
    // below carry DILNA-PC and NOTEBOOK.
    testing::ScopedEnv name("COMPUTERNAME", computer);
    auto config = services::web_client_config(signed_in.dir.path / "Kovra" / "account");
    config.server = service.base();
    return std::make_shared<services::WebClient>(config, signed_in.tokens, service.clock()->steady());
  };
  services::testing::SignedInProgram sign_in_a(service), sign_in_b(service);
  testing::SignedInApp a(device_client("DILNA-PC", sign_in_a)), b(device_client("NOTEBOOK", sign_in_b));
  // Both apps run under one home and would otherwise share one mirror, where B's download would
  // land on A's Díl.kovra. It is set before B opens its file, as the local path is built from this
  // folder.
  b.panel().mirror_dir = home.root / "notebook" / "Cloud";

  // A saves the design into the project: version 1.
  const doc::StepId first = test::add_step_and_wait(*a.app, "Kvádr", test::cube_step(10, 0));
  // As the save dialog's cloud side does it: the design into the project's mirror folder, then
  // up as a new cloud file.
  const auto mirror_file = cloud_mirror_save_path(a.panel().mirror_dir, "Dílna", "Díl");
  ASSERT_TRUE(mirror_file);
  fs::create_directories(mirror_file->parent_path());
  ASSERT_TRUE(save_active_document_to(*a.app, *mirror_file));
  // There is no link to an existing file but a target folder and a name, so this creates a cloud
  // file whose first upload is version 1. The design has to be on disk before the call, which is
  // why it is saved just above.
  begin_cloud_upload(*a.app, *mirror_file, std::nullopt, std::pair{FolderRef{project, std::nullopt}, "Díl"});
  ASSERT_TRUE(a.settle());
  EXPECT_EQ(a.app->status, (StatusLine{"Uloženo do cloudu jako verze 1", false}));
  const fs::path a_path = *a.app->document_path;
  const std::string a_v1 = testing::read_bytes(a_path);
  const FileLink a_link = a.panel().file_index.at(a_path);

  // B opens it, adds a cube and saves: version 2 from the notebook.
  auto file = sign_in_b.cloud->get_file(kJana, a_link.file);
  ASSERT_TRUE(file);
  download_and_open(*b.app, *file, std::nullopt, "Dílna");
  ASSERT_TRUE(b.settle());
  test::wait_and_refresh(*b.app);
  ASSERT_EQ(b.app->document_path, home.root / "notebook" / "Cloud" / "Dílna" / "Díl.kovra");
  EXPECT_NEAR(test::body_volume(*b.app->real_document(), first), 1000.0, 1e-6);
  test::add_step_and_wait(*b.app, "Druhý", test::cube_step(5, 40));
  save_to_cloud_action(*b.app);
  ASSERT_TRUE(b.settle());
  EXPECT_EQ(b.app->status, (StatusLine{"Uloženo do cloudu jako verze 2", false}));
  const std::string b_v2 = testing::read_bytes(*b.app->document_path);

  // A, still on version 1, saves its own change.
  test::add_step_and_wait(*a.app, "Třetí", test::cube_step(3, -20));
  // A's link still says version 1, and A has not been told of B's version 2. The save is not
  // refused for that: it becomes version 3, and the message names the version in between together
  // with its device.
  save_to_cloud_action(*a.app);
  ASSERT_TRUE(a.settle());
  EXPECT_EQ(a.app->status,
            (StatusLine{"Uloženo jako verze 3, ale mezitím vznikla verze 2 na zařízení NOTEBOOK; "
                        "obě jsou v cloudu",
                        false}));
  EXPECT_EQ(a.panel().file_index.at(a_path).version, 3u);
  const std::string a_v3 = testing::read_bytes(a_path);

  // Every version is on the service with the digest of what its device sent.
  auto versions = sign_in_a.cloud->list_versions(kJana, a_link.file);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 3u);
  const std::vector<std::pair<std::string, const std::string*>> expected{
      {"DILNA-PC", &a_v1}, {"NOTEBOOK", &b_v2}, {"DILNA-PC", &a_v3}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ((*versions)[i].device, expected[i].first);
    // Entry i of the list is version i + 1, so the list has to come oldest first to match
    // `expected`.
    const auto bytes = sign_in_a.cloud->download_version(kJana, a_link.file, i + 1);
    ASSERT_TRUE(bytes) << "the download checks the service's SHA-256";
    EXPECT_EQ(sha256_hex(*bytes), sha256_hex(*expected[i].second));
  }
  EXPECT_EQ(a.panel().file_index.at(a_path).sha, sha256_hex(a_v3));
  EXPECT_EQ(b.panel().file_index.at(*b.app->document_path).sha, sha256_hex(b_v2));
}

} // namespace
} // namespace kovra::app
