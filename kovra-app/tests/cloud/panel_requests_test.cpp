// The data panel's queued actions and dialog confirmations applied by the real App's frames
// against the stand-in service on loopback: which requests go out, which replies are kept or
// dropped, and what the counters, lists and caches hold afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/data_panel/requests.hpp"
#include "kovra-app/tests/cloud/signed_in_app.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include <algorithm>
#include <fmt/format.h>

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using services::testing::kJana;
using testing::count_requests;

// Drives the panel as a user would: a test prepares projects, folders and files at the service,
// queues actions or confirms dialogs, and runs frames. A frame applies the queue in order and
// starts jobs, which raises busy_jobs; later frames apply the replies, which lowers it and fills
// the lists. A single frame() therefore shows the state between request and reply, while settle()
// is used before looking at the outcome. Where that gap must not close too early, a Gate holds the
// service's answers. UploadName at the end checks a plain function without the App.
class PanelRequests : public testing::SignedInTest {
protected:
  // Nothing happens until a frame runs, so several actions queued before one frame are applied
  // together, in this order.
  void queue(DataPanelAction a) { panel().actions.push_back(std::move(a)); }
  // The project opened in the panel with its root listed.
  ProjectJson open_project(const std::string& name) {
    // The project has to exist at the service first, because opening it sends requests with this
    // id.
    const std::string id = service.add_project(name);
    const ProjectJson p{id, name};
    queue(action::OpenProject{p});
    EXPECT_TRUE(user->settle());
    return p;
  }
  FolderJson folder(const ProjectJson& p, const std::string& name, std::optional<std::string> parent = {}) {
    // The folder is made at the service alone, and the panel learns of it with its next listing. A
    // braced list is evaluated from left to right, so add_folder reads parent before the last
    // element moves it away.
    return FolderJson{service.add_folder(p.id, name, parent), name, p.id, std::move(parent)};
  }
  // An empty result means either an empty folder or no listing at all; a test that must tell them
  // apart checks panel().listing itself.
  std::vector<std::string> listed_files() {
    std::vector<std::string> out;
    if (panel().listing)
      for (const auto& f : panel().listing->second)
        out.push_back(f.name);
    return out;
  }
};

TEST_F(PanelRequests, ShowingThePanelLoadsTheProjectsOnceWhenNothingRunsAndAgainAfterAFailureOnlyOnRequest) {
  service.add_project("Dílna");
  // Another job outstanding: the panel waits for it.
  panel().busy_jobs = 1;
  app().show_data_panel = true;
  // Several frames, so that a load started by mistake in a later frame would be caught as well.
  for (int i = 0; i < 5; ++i)
    user->frame();
  EXPECT_TRUE(panel().shown);
  EXPECT_EQ(count_requests(service, "GET /api/projects"), 0u);
  panel().busy_jobs = 0;
  user->frame();
  // The first frame that finds the counter at 0 starts the load, and the load itself counts as the
  // one job.
  EXPECT_EQ(panel().busy_jobs, 1u);
  ASSERT_TRUE(user->settle());
  // With the list loaded, further frames of the shown panel must not ask for it again.
  for (int i = 0; i < 5; ++i)
    user->frame();
  EXPECT_EQ(count_requests(service, "GET /api/projects"), 1u);
  ASSERT_TRUE(panel().projects);
  EXPECT_EQ(panel().projects->size(), 1u);

  // A failed listing leaves the error and is not retried on its own.
  service.set_fault("GET /api/projects", services::fake::Fault{.status = 500, .times = 1});
  // The fault answers one request only. This action's load is the second request in total and
  // fails; the third, asked for below, goes through and clears the error.
  queue(action::ShowProjects{});
  ASSERT_TRUE(user->settle());
  for (int i = 0; i < 5; ++i)
    user->frame();
  EXPECT_EQ(count_requests(service, "GET /api/projects"), 2u);
  // The failure leaves an empty list, not a missing one, so the panel does not look as if it had
  // never loaded.
  EXPECT_EQ(panel().projects, std::vector<ProjectJson>{});
  EXPECT_TRUE(panel().error);
  queue(action::ShowProjects{});
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(count_requests(service, "GET /api/projects"), 3u);
  EXPECT_FALSE(panel().error);
  EXPECT_EQ(panel().projects->size(), 1u);

  // Hiding the panel follows the App's switch too.
  app().show_data_panel = false;
  user->frame();
  EXPECT_FALSE(panel().shown);
}

TEST_F(PanelRequests, OpeningTwoFoldersQuicklyKeepsOnlyTheSecondListing) {
  const ProjectJson p = open_project("Dílna");
  const FolderJson a = folder(p, "A");
  // B lies inside A, so opening A and then B makes the path {a, b}.
  const FolderJson b = folder(p, "B", a.id);
  (void)service.add_file(p.id, "v A.kovra", a.id);
  (void)service.add_file(p.id, "v B.kovra", b.id);
  // Both listings wait at the service until the frame that started them has been looked at: on
  // loopback the first could otherwise come back within that frame (seen on a loaded machine).
  const auto gate = std::make_shared<services::fake::Gate>();
  // The gate covers two requests, one for each folder opened, so neither reply can lower the
  // counter before it is read.
  service.set_fault("GET /api/projects/*/folders", services::fake::Fault{.gate = gate, .times = 2});
  queue(action::OpenFolder{a});
  queue(action::OpenFolder{b});
  user->frame();
  EXPECT_EQ(panel().busy_jobs, 2u);
  gate->let_through();
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(panel().busy_jobs, 0u);
  // Both actions extended the path in the same frame, before any reply. The panel thus already
  // stands in B when the listing of A comes in, and that listing is dropped whichever of the two
  // arrives last.
  EXPECT_EQ(panel().folder_path, (std::vector<FolderJson>{a, b}));
  EXPECT_EQ(listed_files(), std::vector<std::string>{"v B.kovra"});
}

TEST_F(PanelRequests, PathLevelsCutThePathAndRelistTheFolderWithTheSelectionCleared) {
  const ProjectJson p = open_project("Dílna");
  const FolderJson a = folder(p, "A");
  const FolderJson b = folder(p, "B", a.id);
  struct Case {
    const char* what;
    std::uint64_t n;
    std::vector<FolderJson> path;
  };
  // The level is the number of folders kept: 0 leaves the project root, 1 keeps A, 2 keeps both,
  // and 7 is more than the path holds and keeps both as well.
  for (const Case& c : {Case{"project root", 0, {}}, Case{"first level", 1, {a}},
                        Case{"the length", 2, {a, b}}, Case{"past the end", 7, {a, b}}}) {
    SCOPED_TRACE(c.what);
    // The path is put in directly, since an earlier case has cut it.
    panel().folder_path = {a, b};
    panel().selection = PanelItem{PanelItem::Kind::Folder, a.id};
    // The number of requests is compared because a level that leaves the path as it was must still
    // list the folder again.
    const std::size_t before = service.requests().size();
    queue(action::OpenPathLevel{c.n});
    user->frame();
    EXPECT_EQ(panel().folder_path, c.path);
    EXPECT_FALSE(panel().selection);
    EXPECT_FALSE(panel().listing);
    ASSERT_TRUE(user->settle());
    EXPECT_TRUE(panel().listing);
    EXPECT_GT(service.requests().size(), before);
  }
}

TEST_F(PanelRequests, ANewProjectOpensInTheFrameAfterItsReplyWhereverTheUserWent) {
  const ProjectJson other{service.add_project("Jiný"), "Jiný"};
  // A confirmed dialog starts its job at once, without passing through the queue, so the new
  // project is under way before the other one is opened.
  carry_out_dialog(app(), dialog::NewProject{"Nový"});
  queue(action::OpenProject{other});
  user->frame();
  // Waiting for the status stops at the frame that applied the reply, one frame before its queued
  // opening is carried out.
  ASSERT_TRUE(
      user->frames_until([&] { return app().status && app().status->text == "Projekt Nový založen"; }));
  // The reply only queued the opening.
  EXPECT_EQ(panel().project, other);
  user->frame();
  ASSERT_TRUE(panel().project);
  EXPECT_EQ(panel().project->name, "Nový");
  ASSERT_TRUE(user->settle());
  ASSERT_TRUE(panel().projects);
  // Both projects are there, so the list was loaded after the new one had been made.
  EXPECT_EQ(panel().projects->size(), 2u);
}

TEST_F(PanelRequests, RenamingTheOpenProjectReloadsTheListAndTheTitle) {
  const ProjectJson p = open_project("Starý název");
  carry_out_dialog(app(), dialog::Rename{RenameTarget{RenameTarget::Kind::Project, p.id}, "Nový název"});
  ASSERT_TRUE(user->settle());
  ASSERT_TRUE(panel().project);
  // The open project holds its own copy of the name, which has to change along with the entry in
  // the list.
  EXPECT_EQ(panel().project->name, "Nový název");
  ASSERT_TRUE(panel().projects);
  EXPECT_EQ(*panel().projects, (std::vector<ProjectJson>{{p.id, "Nový název"}}));
}

TEST_F(PanelRequests, PreviewsAreFetchedTwoAtATimeAndOnlyForFilesThatHaveThem) {
  const std::string project = service.add_project("Dílna");
  // Two by two pixels of four bytes each make the 16 bytes.
  const auto png = platform::encode_png(platform::Image{2, 2, std::vector<std::uint8_t>(16, 200)});
  ASSERT_TRUE(png);
  const std::string picture(png->begin(), png->end());
  std::vector<std::string> with_preview;
  for (int i = 0; i < 5; ++i) {
    with_preview.push_back(service.add_file(project, fmt::format("Díl {}", i)));
    (void)service.add_version(with_preview.back(), "obsah", "dílna-pc", picture);
  }
  const std::string no_versions = service.add_file(project, "Prázdný");
  const std::string no_preview = service.add_file(project, "Bez náhledu");
  (void)service.add_version(no_preview, "obsah", "dílna-pc");
  queue(action::OpenProject{ProjectJson{project, "Dílna"}});
  ASSERT_TRUE(user->frames_until([&] { return panel().listing.has_value(); }));
  // Five files have a picture: two fetches run and three wait. The file without a version and the
  // one without a picture are in neither number.
  EXPECT_EQ(panel().preview_jobs, 2u);
  EXPECT_EQ(panel().preview_queue.size(), 3u);
  // Every frame that applies a preview starts the next one: at most two run, none waits idle.
  const auto landed = [&] {
    // Whatever is no longer Loading counts as landed, a failed fetch too; that each one really
    // became Ready is checked afterwards.
    return static_cast<std::uint64_t>(std::ranges::count_if(
        panel().previews, [](const auto& e) { return !std::holds_alternative<preview::Loading>(e.second); }));
  };
  ASSERT_TRUE(user->frames_until([&] {
    // Checked at each poll, not just at the end: with 3 landed two still run, with 4 one runs,
    // with 5 none.
    EXPECT_EQ(panel().preview_jobs, std::min<std::uint64_t>(2, 5 - landed()));
    return landed() == 5;
  }));
  for (const std::string& id : with_preview)
    EXPECT_TRUE(std::holds_alternative<preview::Ready>(panel().previews.at(PreviewKey{id, 1}))) << id;
  // Five entries and no more, so the two files without a picture have not even a placeholder in
  // the cache.
  EXPECT_EQ(panel().previews.size(), 5u);
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/files/{}/versions/1/preview", no_preview)), 0u);
  // Listing the folder again fetches nothing again.
  queue(action::OpenPathLevel{0});
  ASSERT_TRUE(user->settle());
  std::size_t fetched = 0;
  // The previews are counted over all files by the end of the path, so a second fetch of any of
  // them would make the total 6.
  for (const auto& r : services::testing::api_requests(service))
    fetched += r.ends_with("/preview") ? 1 : 0;
  EXPECT_EQ(fetched, 5u);
  (void)no_versions;
}

TEST_F(PanelRequests, SigningOutWhileJobsRunDropsTheirRepliesAndKeepsTheSwitchAndTheIndex) {
  const ProjectJson p = open_project("Dílna");
  const std::string file = service.add_file(p.id, "Díl");
  (void)service.add_version(file, "obsah", "dílna-pc");
  // The service holds its answers to the three jobs until the user has signed out: on loopback
  // they would otherwise come back within the frame that started them.
  const auto gate = std::make_shared<services::fake::Gate>();
  // The guard is a local of the test body, so it opens the gate before the fixture is taken down,
  // also when an ASSERT leaves the test early.
  struct OpenedAtEnd {
    std::shared_ptr<services::fake::Gate> gate;
    ~OpenedAtEnd() { gate->let_through(); } // however the test ends, the service's threads can stop
  } const opened_at_end{gate};
  // One answer of each route is held. The root was already listed while opening the project, so it
  // is the second listing that waits.
  for (const char* route : {"GET /api/projects", "GET /api/files/*/versions", "GET /api/projects/*/folders"})
    service.set_fault(route, services::fake::Fault{.gate = gate, .times = 1});
  app().show_data_panel = true;
  // The index, a version list and a preview are put in by hand, so that signing out has something
  // to keep and something to drop.
  const CloudIndex index{{home.mirror() / "Dílna" / "Díl.kovra", FileLink{file, p.id, 1, false, "ab"}}};
  panel().file_index = index;
  panel().versions[file] = {};
  panel().previews.emplace(PreviewKey{file, 1}, preview::Missing{});
  queue(action::ToggleVersions{file});
  queue(action::OpenPathLevel{0});
  user->frame();
  EXPECT_EQ(panel().busy_jobs, 3u) << "the shown panel's project list, the versions and the folder";
  // A running job sends through a copy like this one, taken while the user was still signed in.
  const PanelChannel::Sender old_channel = panel().reply_tx;
  // Dropping the account is all the signing out there is here; the next frame notices it and
  // resets the panel.
  app().files.web.account.reset();
  user->frame();
  // Whatever the old jobs send now goes nowhere.
  EXPECT_FALSE(old_channel.send(reply::Projects{std::vector<ProjectJson>{{"x", "Cizí"}}}));
  EXPECT_EQ(panel().busy_jobs, 0u);
  EXPECT_EQ(panel().preview_jobs, 0u);
  EXPECT_EQ(panel().upload_jobs, 0u);
  EXPECT_TRUE(panel().previews.empty());
  EXPECT_TRUE(panel().versions.empty());
  EXPECT_FALSE(panel().project);
  EXPECT_FALSE(panel().listing);
  EXPECT_FALSE(panel().versions_open);
  EXPECT_TRUE(panel().shown);
  EXPECT_EQ(panel().file_index, index);
  // Once the old jobs have sent their replies (each lets go of the services as it ends), the
  // signed-out panel still holds nothing.
  gate->let_through();
  // Each job holds a share of the services while it runs; a count of 1 means that the App's own
  // share is the last.
  ASSERT_TRUE(user->frames_until([&] { return app().files.web.services.use_count() == 1; }));
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/files/{}/versions", file)), 1u);
  // One listing came from opening the project and one from the path level, so the held job did run
  // to its end and its reply was really there to be ignored.
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/projects/{}/files", p.id)), 2u);
  user->frame();
  EXPECT_TRUE(panel().versions.empty());
  EXPECT_FALSE(panel().projects);
  EXPECT_EQ(panel().busy_jobs, 0u);
}

TEST_F(PanelRequests, VersionListsAreKeptAfterCollapsingAndTogglingAnotherFileAsksAgain) {
  const ProjectJson p = open_project("Dílna");
  const std::string a = service.add_file(p.id, "A");
  const std::string b = service.add_file(p.id, "B");
  (void)service.add_version(a, "1", "dílna-pc");
  (void)service.add_version(a, "2", "notebook");
  // The first toggle opens the list and sends the request, the second closes it and sends none.
  // The reply is still stored, because it belongs to the file and not to what is open.
  queue(action::ToggleVersions{a});
  queue(action::ToggleVersions{a}); // collapsed before the reply
  user->frame();
  EXPECT_FALSE(panel().versions_open);
  ASSERT_TRUE(user->settle());
  ASSERT_TRUE(panel().versions.contains(a));
  EXPECT_EQ(panel().versions.at(a).size(), 2u);
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/files/{}/versions", a)), 1u);
  // Opening A again asks again although its list is cached, which makes its second request.
  // Opening B then takes over versions_open, as one file at a time is unfolded.
  queue(action::ToggleVersions{a});
  queue(action::ToggleVersions{b});
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(panel().versions_open, b);
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/files/{}/versions", a)), 2u);
  EXPECT_EQ(count_requests(service, fmt::format("GET /api/files/{}/versions", b)), 1u);
  // A file without versions gets an empty list in the cache, which is not the same as having no
  // entry.
  EXPECT_EQ(panel().versions.at(b), std::vector<CloudVersion>{});
}

TEST_F(PanelRequests, AConfirmedDialogStartsItsJobAndTheFolderListsFollow) {
  const ProjectJson p = open_project("Dílna");
  const FolderJson a = folder(p, "A");
  const std::string file = service.add_file(p.id, "Díl");
  // Going to the project list closes the open project, which the next two dialogs depend on.
  queue(action::ShowProjects{});
  ASSERT_TRUE(user->settle());
  // Without an open project a new folder and a move onto the project list start nothing.
  const std::size_t before = service.requests().size();
  carry_out_dialog(app(), dialog::NewFolder{"Nová"});
  // An empty CloudTarget stands on the list of projects, where a file cannot be put.
  carry_out_dialog(app(), dialog::Move{PanelItem{PanelItem::Kind::File, file}, "Díl", CloudTarget{}});
  EXPECT_EQ(panel().busy_jobs, 0u);
  EXPECT_EQ(service.requests().size(), before);

  // A folder made inside the open project relists that folder only.
  queue(action::OpenProject{p});
  ASSERT_TRUE(user->settle());
  const std::size_t projects_before = count_requests(service, "GET /api/projects");
  carry_out_dialog(app(), dialog::NewFolder{"Nová"});
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(count_requests(service, "GET /api/projects"), projects_before);
  ASSERT_TRUE(panel().listing);
  // The folder A made at the start and the new one.
  EXPECT_EQ(panel().listing->first.size(), 2u);
  EXPECT_EQ(app().status, (StatusLine{"Složka Nová založena", false})) << app().status->text;

  // The same reply with the project closed meanwhile reloads the projects instead.
  carry_out_dialog(app(), dialog::NewFolder{"Další"});
  queue(action::ShowProjects{});
  ASSERT_TRUE(user->settle());
  // One load comes from ShowProjects itself and the second from the folder's reply, which finds no
  // open project to list.
  EXPECT_EQ(count_requests(service, "GET /api/projects"), projects_before + 2);

  // Trashing the selected file clears the selection before the reply.
  queue(action::OpenProject{p});
  queue(action::Select{PanelItem{PanelItem::Kind::File, file}});
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(panel().selection, (PanelItem{PanelItem::Kind::File, file}));
  // No frame runs between this call and the check, so the call itself clears the selection.
  carry_out_dialog(app(), dialog::Trash{PanelItem{PanelItem::Kind::File, file}, "Díl"});
  EXPECT_FALSE(panel().selection);
  ASSERT_TRUE(user->settle());
  EXPECT_EQ(listed_files(), std::vector<std::string>{});

  // The move dialog lists where its chooser stands; a step moves it and lists the new place.
  queue(action::OpenDialog{dialog::Move{PanelItem{PanelItem::Kind::Folder, a.id}, "A", CloudTarget{}}});
  ASSERT_TRUE(user->settle());
  ASSERT_TRUE(panel().dialog);
  // The exchange takes the dialog out of the panel first, so finding one there afterwards means
  // the call put it back. Confirm is set as well, yet the step of the chooser goes first and
  // nothing is moved.
  apply_dialog_outcome(app(), *std::exchange(panel().dialog, std::nullopt),
                       DialogOutcome{true, false, false, location::SetProject{p}});
  ASSERT_TRUE(panel().dialog) << "the buttons wait for the next frame";
  ASSERT_TRUE(user->settle());
  const auto* move = std::get_if<dialog::Move>(&*panel().dialog);
  ASSERT_TRUE(move);
  ASSERT_TRUE(move->target.folders);
  // By now the project holds A and the two folders made through the dialogs; all three are
  // offered.
  EXPECT_EQ(move->target.folders->size(), 3u);
}

TEST_F(PanelRequests, TheDialogsButtonsCloseKeepOrCarryItOut) {
  struct Case {
    const char* what;
    DialogOutcome outcome;
    bool kept;
    bool started;
  };
  // The outcome lists confirm, cancel, window closed and a step of the chooser, in that order.
  // With the first three all set, confirm wins, so a press is not lost to a closing in the same
  // frame.
  for (const Case& c : {Case{"nothing pressed", {}, true, false},
                        Case{"cancel", {false, true, false, std::nullopt}, false, false},
                        Case{"window closed", {false, false, true, std::nullopt}, false, false},
                        Case{"confirm", {true, false, false, std::nullopt}, false, true},
                        Case{"confirm beats cancel", {true, true, true, std::nullopt}, false, true}}) {
    SCOPED_TRACE(c.what);
    apply_dialog_outcome(app(), dialog::NewProject{"P"}, c.outcome);
    // The dialog is handed over as an argument while the panel has none, so it is kept only if the
    // call stores it.
    EXPECT_EQ(panel().dialog.has_value(), c.kept);
    EXPECT_EQ(panel().busy_jobs, c.started ? 1u : 0u);
    ASSERT_TRUE(user->settle());
    panel().dialog.reset();
  }
}

TEST_F(PanelRequests, UploadingAPickedFileGoesIntoThePlaceOfTheChoiceUnderItsName) {
  auto script = test::use_scripted_dialogs(app());
  // Without an open project the picker does not even open.
  queue(action::UploadFile{});
  user->frame();
  EXPECT_TRUE(script->requests.empty());

  const ProjectJson p = open_project("Dílna");
  const fs::path picked = home.root / "Víko.kovra";
  testing::write_bytes(picked, "obsah víka");
  struct Case {
    const char* what;
    platform::DialogAnswer answer;
    std::size_t files;
    std::optional<std::string> warning_prefix;
  };
  for (const Case& c : {Case{"cancelled", test::cancelled(), 0, std::nullopt},
                        Case{"unreadable", test::chosen(home.root / "chybí.kovra"), 0, "Nahrát: "},
                        Case{"read", test::chosen(picked), 1, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    // Without this a warning left by the previous case could pass for one of this case.
    app().status.reset();
    script->answers.push_back(c.answer);
    queue(action::UploadFile{});
    user->frame();
    ASSERT_TRUE(dialog_open(app()));
    // Closing the picker is not enough, as the upload it leads to runs on after that.
    ASSERT_TRUE(user->frames_until([&] { return !dialog_open(app()) && user->idle(); }));
    ASSERT_TRUE(user->settle());
    EXPECT_EQ(listed_files().size(), c.files) << (app().status ? app().status->text : "");
    if (c.warning_prefix) {
      ASSERT_TRUE(app().status);
      EXPECT_TRUE(app().status->warning);
      EXPECT_THAT(app().status->text, ::testing::StartsWith(*c.warning_prefix));
    }
  }
  // One request for each case; the attempt without an open project left none behind.
  ASSERT_EQ(script->requests.size(), 3u);
  EXPECT_EQ(
      script->requests[0],
      (platform::DialogRequest{platform::OpenFileRequest{"", {platform::FileFilter{"Kovra", {"kovra"}}}}}));
  EXPECT_EQ(listed_files(), std::vector<std::string>{"Víko.kovra"});
  const auto& f = panel().listing->second[0];
  ASSERT_TRUE(f.latest);
  // The content is read back from the service, so the check covers the bytes sent and not just the
  // name in the list.
  EXPECT_EQ(program->cloud->download_version(kJana, f.id, *f.latest), "obsah víka");
}

TEST_F(PanelRequests, NamesGoToTheServiceTrimmedAsTypedAndOnlyLocalNamesAreMadeSafe) {
  const std::string long_name(300, 'x');
  struct Case {
    const char* what;
    std::string typed, sent;
  };
  // Spaces around the name go and nothing else changes: 300 characters are not shortened, and
  // neither a slash nor two dots are replaced.
  for (const Case& c : {Case{"300 characters", "  " + long_name + " ", long_name},
                        Case{"a slash", " / ", "/"}, Case{"two dots", "..", ".."}}) {
    SCOPED_TRACE(c.what);
    apply_dialog_outcome(app(), dialog::NewProject{c.typed}, DialogOutcome{true, false, false, std::nullopt});
    ASSERT_TRUE(user->settle());
    ASSERT_TRUE(panel().projects);
    // The projects of the earlier cases stay at the service, so the list is searched instead of
    // compared.
    EXPECT_THAT(*panel().projects, ::testing::Contains(::testing::Field(&ProjectJson::name, c.sent)));
    // The design's local copy in that project stays a file inside the mirror.
    const CloudFile file{"f1", c.sent, "p1", std::nullopt, 1, {}, false};
    // The same awkward text serves as the name of the project and of the file, so both parts of
    // the local path have to be made safe.
    const auto local = local_copy_path(panel(), c.sent, file, 1);
    EXPECT_TRUE(path_inside_mirror(panel().mirror_dir, local)) << local;
    // Exactly two levels lie below the mirror, the project's folder and the file; a slash in a
    // name must not add one.
    EXPECT_EQ(local.parent_path().parent_path(), panel().mirror_dir) << local;
  }
}

TEST(UploadName, TheLastComponentAsTextOrNavrh) {
  struct Case {
    fs::path picked;
    std::string name;
  };
  // A path ending in a slash has an empty last component and takes the fallback name. The byte ff
  // is not valid UTF-8 and becomes the replacement character, ef bf bd. The literals are split
  // because a hex escape would otherwise take in the letter a that follows.
  for (const Case& c :
       {Case{"/home/jana/Díl.kovra", "Díl.kovra"}, Case{"/home/jana/", "Návrh"}, Case{"/", "Návrh"},
        Case{"/tmp/\xff"
             "a.kovra",
             "\xef\xbf\xbd"
             "a.kovra"}}) {
    SCOPED_TRACE(c.picked.string());
    EXPECT_EQ(upload_name(c.picked), c.name);
  }
}

} // namespace
} // namespace kovra::app
