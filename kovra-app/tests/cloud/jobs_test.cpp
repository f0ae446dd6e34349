// The data panel's worker jobs against the stand-in web service on loopback: the starters' rules
// (no sign-in, counting once, a thread that cannot start), the bodies' outcomes for listings,
// uploads, saves, downloads over existing local copies and web links, and that no download
// writes outside the mirror.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

using namespace std::chrono_literals;
using services::testing::api_requests;
using services::testing::kJana;
using services::testing::SignedInProgram;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Fills only the four fields given. The screenshot and what follows it keep their defaults, so a
// test that needs a preview builds its SaveRequest itself.
SaveRequest save_of(std::optional<FileLink> link, std::filesystem::path path, std::string bytes,
                    std::optional<std::pair<FolderRef, std::string>> destination) {
  SaveRequest r;
  r.link = std::move(link);
  r.path = std::move(path);
  r.bytes = std::move(bytes);
  r.destination = std::move(destination);
  return r;
}

// A signed-in panel without an App around it. Nothing here applies the replies, so the tests read
// them from the channel themselves and the job counters keep the values the starters gave them.
class CloudJobs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(service.start());
    service.add_user({kJana});
    program.emplace(service);
    // The bundle holds nothing but the cloud service; its other two members are null, so a test
    // here must keep to jobs that work through `cloud_service`.
    web.services = std::make_shared<const WebServices>(
        WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(program->client)});
    web.account = kJana;
    panel.mirror_dir = home.mirror();
  }

  const services::CloudService& cloud() const { return *web.services->cloud_service; }

  // Waits for the next reply of the panel's channel.
  PanelReply next_reply() {
    // Receiving takes the reply out of the channel, so the condition stores it in `r` as it polls;
    // asking again after the wait would look for the next one.
    std::optional<PanelReply> r;
    if (kovra::test::wait_until([&] { return (r = panel.reply_rx.try_receive()).has_value(); }))
      return std::move(*r);
    ADD_FAILURE() << "no reply";
    // Lets the caller go on with a valid value after the recorded failure; a test that expects
    // another kind of reply then fails on the type as well.
    return reply::Projects{std::unexpected(std::string("none"))};
  }

  // Versions are numbered from 1 in the order given: {"v1", "v2"} makes "v2" version 2, the
  // latest. Returns the id of the file.
  std::string a_file_with_versions(const std::string& project, const std::string& name,
                                   std::initializer_list<std::string> versions) {
    const auto id = service.add_file(project, name);
    for (const auto& v : versions)
      (void)service.add_version(id, v, "dílna-pc");
    return id;
  }

  // Members are destroyed from the last to the first: the web state with its cloud service goes
  // before the program whose client it was built with, and the program before the service it is
  // signed in to. Keep this order when adding members.
  testing::CloudHome home;
  services::fake::FakeCloud service;
  std::optional<SignedInProgram> program;
  WebState web;
  DataPanel panel;
};

TEST_F(CloudJobs, WithoutSignInNothingStarts) {
  web.account.reset();
  int threads = 0;
  // Counts the starts without running the body, so a job started by mistake shows in `threads`.
  const JobThreadStart count_threads = [&](std::function<void()>) { ++threads; };
  EXPECT_FALSE(start_panel_job(
      panel, web, JobCount::Busy, [](const CloudService&, const Me&) -> PanelReply { return reply::Done{}; },
      [](std::string) -> PanelReply { return reply::Done{}; }, count_threads));
  spawn_project_listing_job(panel, web);
  spawn_preview_job(panel, web, "f1", 1);
  spawn_save_job(panel, web, SaveRequest{});
  // The refresh works on the panel's current project, so one is set; otherwise its silence could
  // come from having nothing to list.
  panel.project = ProjectJson{"p1", "Dílna"};
  refresh_current_folder(panel, web);
  EXPECT_EQ(threads, 0);
  EXPECT_EQ(panel.busy_jobs, 0u);
  EXPECT_EQ(panel.preview_jobs, 0u);
  EXPECT_EQ(panel.upload_jobs, 0u);
  // A job holds the bundle from its start until it has sent its reply: none holds it, so no reply
  // can come.
  EXPECT_EQ(web.services.use_count(), 1);
  EXPECT_FALSE(panel.reply_rx.try_receive());
  EXPECT_TRUE(api_requests(service).empty());
}

TEST_F(CloudJobs, StartersCountOnceAndEachJobRepliesOnce) {
  const auto project = service.add_project("Dílna");
  const auto folder = service.add_folder(project, "Díly");
  (void)a_file_with_versions(project, "Model", {"v1"});

  spawn_project_listing_job(panel, web);
  spawn_folder_listing_job(panel, web, FolderRef{project, std::nullopt});
  spawn_preview_job(panel, web, "chybi", 1);
  spawn_save_job(panel, web, SaveRequest{}); // neither link nor destination
  // The two listings and the save count as busy, which makes three. The save also counts as an
  // upload, while the preview has a counter of its own and leaves `busy_jobs` alone.
  EXPECT_EQ(panel.busy_jobs, 3u);
  EXPECT_EQ(panel.preview_jobs, 1u);
  EXPECT_EQ(panel.upload_jobs, 1u);

  int projects = 0, chooser = 0, previews = 0, uploads = 0;
  // The jobs run on their own threads and may finish in any order, so the replies are told apart
  // by type and tallied.
  for (int i = 0; i < 4; ++i) {
    auto r = next_reply();
    if (auto* p = std::get_if<reply::Projects>(&r)) {
      ++projects;
      ASSERT_TRUE(p->result);
      EXPECT_EQ(*p->result, (std::vector<ProjectJson>{{project, "Dílna"}}));
    } else if (auto* d = std::get_if<reply::DialogFolder>(&r)) {
      ++chooser;
      // A chooser listing carries the sub-folders only, although the folder holds a file.
      ASSERT_TRUE(d->result);
      ASSERT_EQ(d->result->size(), 1u);
      EXPECT_EQ((*d->result)[0].id, folder);
      EXPECT_EQ(d->location, (FolderRef{project, std::nullopt}));
    } else if (auto* v = std::get_if<reply::Preview>(&r)) {
      ++previews;
      // No file has the id "chybi"; a preview that cannot be had is still answered, with an empty
      // image, so that its count can be taken back.
      EXPECT_FALSE(v->image);
    } else if (auto* u = std::get_if<reply::Uploaded>(&r)) {
      ++uploads;
      // The save was accepted and counted although it had nowhere to go; the job itself finds that
      // out and reports it as a failed upload.
      EXPECT_EQ(u->result, std::unexpected(std::string(kNoSaveTarget)));
    }
  }
  EXPECT_EQ(std::tuple(projects, chooser, previews, uploads), std::tuple(1, 1, 1, 1));
  // Every job has let go of the bundle, which each does after its reply: no second reply comes.
  ASSERT_TRUE(kovra::test::wait_until([&] { return web.services.use_count() <= 1; }));
  EXPECT_EQ(web.services.use_count(), 1);
  EXPECT_FALSE(panel.reply_rx.try_receive());
}

TEST_F(CloudJobs, AThreadThatCannotStartRepliesAFailure) {
  // Throws the kind of exception std::thread throws when the system cannot give it a thread.
  const JobThreadStart refuse = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The result is true although no thread ran: it tells that a reply will come, not that the work
  // was done. The failure is put into the reply type the job would have used, here an upload, so
  // the receiver can settle the right counters.
  EXPECT_TRUE(start_panel_job(
      panel, web, JobCount::Upload,
      [](const CloudService&, const Me&) -> PanelReply { return reply::Done{}; },
      [](std::string e) -> PanelReply { return reply::Uploaded{std::unexpected(std::move(e))}; }, refuse));
  // The job stays counted although its reply is already in the channel; sending a reply does not
  // lower the counters.
  EXPECT_EQ(panel.busy_jobs, 1u);
  EXPECT_EQ(panel.upload_jobs, 1u);
  auto r = panel.reply_rx.try_receive(); // sent at once, on the starting thread
  ASSERT_TRUE(r);
  ASSERT_TRUE(std::holds_alternative<reply::Uploaded>(*r));
  EXPECT_EQ(std::get<reply::Uploaded>(*r).result, std::unexpected(std::string(kNoJobThread)));
}

TEST_F(CloudJobs, UploadsThatFailLeaveWhatTheyShould) {
  const auto project = service.add_project("Dílna");
  const FolderRef root{project, std::nullopt};
  // Two failures, one for the save and one for the upload below, each of which posts its version
  // once. The later pair then meets no fault.
  service.set_fault("POST /api/files/*/versions", services::fake::Fault{.status = 500, .times = 2});

  // A save of a new file removes the file record it made.
  auto saved =
      save_job(cloud(), kJana, save_of(std::nullopt, "/d/a.kovra", "obsah", std::pair(root, "Nový")));
  ASSERT_TRUE(std::holds_alternative<reply::Uploaded>(saved));
  // The save had already made the record "Nový" when its version was refused. The empty listing
  // that follows shows the record was taken back, so a repeated save does not leave a second one.
  EXPECT_FALSE(std::get<reply::Uploaded>(saved).result);
  auto listing = cloud().list_folder(kJana, root);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->second.empty());

  // Uploading a local file keeps its empty record.
  auto done = upload_file_job(cloud(), kJana, root, "Nahraný", "obsah", false);
  EXPECT_FALSE(done.result);
  listing = cloud().list_folder(kJana, root);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->second.size(), 1u);
  EXPECT_EQ(listing->second[0].name, "Nahraný");
  // The record is there but has no version, which is how a file without content looks in a
  // listing.
  EXPECT_FALSE(listing->second[0].latest);

  // Without faults both succeed.
  done = upload_file_job(cloud(), kJana, root, "Druhý", "obsah", false);
  EXPECT_EQ(done.result, std::string("Nahráno: Druhý"));
  saved = save_job(cloud(), kJana, save_of(std::nullopt, "/d/a.kovra", "obsah", std::pair(root, "Nový")));
  const auto& uploaded = std::get<reply::Uploaded>(saved);
  ASSERT_TRUE(uploaded.result) << uploaded.result.error();
  EXPECT_EQ(uploaded.result->link.project, project);
  // The link names no version; the number of the new one is in `outcome`. The digest is that of
  // the bytes sent, so a later change of the local copy can be noticed.
  EXPECT_EQ(uploaded.result->link.version, std::nullopt);
  EXPECT_EQ(uploaded.result->link.sha, sha256_hex("obsah"));
  EXPECT_EQ(uploaded.result->location, root);
  EXPECT_EQ(uploaded.result->path, "/d/a.kovra");
  ASSERT_TRUE(std::holds_alternative<services::NewVersion>(uploaded.result->outcome));
  EXPECT_EQ(std::get<services::NewVersion>(uploaded.result->outcome).version.id, 1u);
}

TEST_F(CloudJobs, SavesOfALinkedDocument) {
  const auto project = service.add_project("Dílna");
  const auto file = a_file_with_versions(project, "Model", {"v1"});
  // Stands for a document opened from version 1. The same link serves all three saves below, which
  // is what makes the last one out of date.
  const FileLink link{file, project, 1, false, std::nullopt};

  // The linked file is gone: no upload, the user chooses a new place.
  service.set_fault("GET /api/files/*", services::fake::Fault{.status = 404, .times = 1});
  // Drops the requests recorded so far, so the check for a POST sees this save alone.
  service.clear_requests();
  auto r = save_job(cloud(), kJana, save_of(link, "/d/m.kovra", "v2", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<reply::SaveTargetGone>(r));
  EXPECT_EQ(std::get<reply::SaveTargetGone>(r).path, "/d/m.kovra");
  EXPECT_THAT(api_requests(service), Not(Contains(HasSubstr("POST"))));

  // Another failure of the first request still uploads.
  service.set_fault("GET /api/files/*", services::fake::Fault{.status = 500, .times = 1});
  r = save_job(cloud(), kJana, save_of(link, "/d/m.kovra", "v2", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<reply::Uploaded>(r));
  const auto& done = std::get<reply::Uploaded>(r).result;
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(std::get<services::NewVersion>(done->outcome).version.id, 2u);
  EXPECT_EQ(done->link.sha, sha256_hex("v2"));
  EXPECT_EQ(done->location, (FolderRef{project, std::nullopt}));

  // A save on top of an older base is a conflict; both versions stay.
  r = save_job(cloud(), kJana, save_of(link, "/d/m.kovra", "v3", std::nullopt));
  const auto& conflict = std::get<reply::Uploaded>(r).result;
  ASSERT_TRUE(conflict);
  ASSERT_TRUE(std::holds_alternative<services::Conflict>(conflict->outcome));
  EXPECT_EQ(std::get<services::Conflict>(conflict->outcome).ours.id, 3u);
  EXPECT_EQ(std::get<services::Conflict>(conflict->outcome).theirs.id, 2u);
}

TEST_F(CloudJobs, SaveUploadsAPreviewOfTheView) {
  const auto project = service.add_project("Dílna");
  auto screenshot = std::make_shared<platform::Image>();
  screenshot->width = 400;
  screenshot->height = 300;
  // Four bytes a pixel, all of the same value; the test looks at the size of the preview, not at
  // its content.
  screenshot->rgba.assign(400u * 300u * 4u, 90);
  SaveRequest request{std::nullopt, "/d/a.kovra",
                      "obsah",      std::pair(FolderRef{project, std::nullopt}, "S náhledem"),
                      screenshot,   CaptureRect{0, 0, 200, 100},
                      1.0f};
  auto r = save_job(cloud(), kJana, std::move(request));
  const auto& done = std::get<reply::Uploaded>(r).result;
  ASSERT_TRUE(done) << done.error();
  const auto preview = preview_job(cloud(), kJana, done->link.file, 1);
  ASSERT_TRUE(preview.image);
  // The preview is the captured rectangle, 200 by 100, and not the whole 400 by 300 screenshot.
  EXPECT_EQ(std::pair(preview.image->width, preview.image->height), std::pair(200, 100));
  // A preview whose bytes are no image: no image and no error.
  const auto other = service.add_file(project, "Jiný");
  (void)service.add_version(other, "x", "pc", std::string("není obrázek"));
  EXPECT_FALSE(preview_job(cloud(), kJana, other, 1).image);
}

TEST_F(CloudJobs, DownloadsOverLocalCopies) {
  const auto project = service.add_project("Dílna");
  const auto file = a_file_with_versions(project, "Model", {"cloud"});
  const auto path = home.mirror() / "Dílna" / "Model.kovra";
  struct Case {
    const char* what;
    std::optional<std::string> local; // none: no local file
    std::optional<FileLink> recorded;
    // `kept_local` is what the reply must say, and `downloads` whether the service saw any
    // request. Both can be true: without a recorded digest the job must fetch the cloud's bytes
    // before it can compare.
    bool kept_local;
    bool downloads;
  };
  // The digest of "zapsáno" differs from that of the cloud's "cloud", so a case that passes by
  // comparing with the wrong one of the two would show.
  const FileLink recorded_sha{file, project, 1, false, sha256_hex("zapsáno")};
  const FileLink recorded_bare{file, project, 1, false, std::nullopt};
  // A recorded digest is compared with the local file: "zapsáno" still matches, so the copy is
  // unchanged and may be replaced, while "upraveno" does not and is kept without a request. With a
  // record but no digest the local bytes are compared with the fetched ones. Without a local file
  // or without a record there is nothing to protect, and the version is written.
  const Case cases[] = {
      {"local copy matches its digest: overwritten", "zapsáno", recorded_sha, false, true},
      {"local copy changed: kept, nothing fetched", "upraveno", recorded_sha, true, false},
      {"no digest, same bytes: written", "cloud", recorded_bare, false, true},
      {"no digest, other bytes: kept", "upraveno", recorded_bare, true, true},
      {"no local file: written although recorded", std::nullopt, recorded_sha, false, true},
      {"nothing recorded: written over a stray file", "cizí", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty mirror, or the file written by the one before would count as
    // its local copy.
    std::filesystem::remove_all(home.mirror());
    if (c.local)
      testing::write_bytes(path, *c.local);
    service.clear_requests();
    const FileLink link{file, project, 1, false, std::nullopt};
    auto r = download_job(cloud(), kJana, DownloadRequest{link, c.recorded, path, file, 1, home.mirror()});
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.kept_local, c.kept_local);
    EXPECT_EQ(!api_requests(service).empty(), c.downloads);
    if (c.kept_local) {
      // A kept copy keeps its record as it was: a new digest here would make the user's change
      // look like an unchanged download, and the next download would overwrite it.
      EXPECT_EQ(*r.result, *c.recorded);
      EXPECT_EQ(testing::read_bytes(path), *c.local);
    } else {
      // The request's link had no digest; the reply adds that of the bytes written, which the next
      // download compares with.
      EXPECT_EQ(*r.result, (FileLink{file, project, 1, false, sha256_hex("cloud")}));
      EXPECT_EQ(testing::read_bytes(path), "cloud");
    }
  }
  // A failed download writes nothing.
  std::filesystem::remove_all(home.mirror());
  // The file has only version 1, so fetching version 9 fails. The mirror was removed just before,
  // so even a folder made too early would be noticed.
  auto r = download_job(cloud(), kJana,
                        DownloadRequest{FileLink{file, project, 9, false, std::nullopt}, std::nullopt, path,
                                        file, 9, home.mirror()});
  EXPECT_FALSE(r.result);
  EXPECT_FALSE(std::filesystem::exists(home.mirror()));
}

TEST_F(CloudJobs, NothingIsWrittenOutsideTheMirror) {
  // Names come from the service and become parts of local paths: this one climbs two folders up,
  // and the file name below is an absolute path.
  const auto hostile = service.add_project("../../x");
  const auto passwd = a_file_with_versions(hostile, "/etc/passwd", {"root:x:0:0"});
  const auto evil = a_file_with_versions(hostile, "Model", {"zlé"});
  const auto outside = home.root / "evil.kovra";
  testing::write_bytes(outside, "moje");
  // The index already gives a place outside the mirror for version 1 of this file, and the digest
  // matches the bytes there. Nothing about the copy itself would stop an overwrite, so the path
  // has to be chosen without following this entry.
  panel.file_index[outside] = FileLink{evil, hostile, 1, false, sha256_hex("moje")};
  // Taken after the stray file is written, so that the difference at the end holds only what the
  // downloads added.
  const auto before = home.listing();

  for (const auto& [id, name] : {std::pair(passwd, "/etc/passwd"), std::pair(evil, "Model")}) {
    auto cloud_file = cloud().get_file(kJana, id);
    ASSERT_TRUE(cloud_file);
    // The separators in the names become underscores, so each name stays one path component:
    // "../../x" gives the folder ".._.._x", and "/etc/passwd" the file "_etc_passwd.kovra".
    const auto path = local_copy_path(panel, "../../x", *cloud_file, 1);
    const auto recorded = panel.file_index.find(path);
    auto r = download_job(
        cloud(), kJana,
        DownloadRequest{FileLink{id, hostile, 1, false, std::nullopt},
                        recorded == panel.file_index.end() ? std::nullopt : std::optional(recorded->second),
                        path, id, 1, panel.mirror_dir});
    ASSERT_TRUE(r.result) << name << ": " << r.result.error();
  }
  // A request naming a path outside the mirror directly is refused.
  auto r = download_job(cloud(), kJana,
                        DownloadRequest{FileLink{evil, hostile, 1, false, std::nullopt}, std::nullopt,
                                        outside, evil, 1, panel.mirror_dir});
  EXPECT_THAT(r.result.error(), HasSubstr("mimo složku cloudu"));
  // This path begins with the mirror's own folder but leads to its parent, so comparing the
  // beginnings of the unresolved paths would let it through.
  r = download_job(cloud(), kJana,
                   DownloadRequest{FileLink{evil, hostile, 1, false, std::nullopt}, std::nullopt,
                                   panel.mirror_dir / ".." / "x.kovra", evil, 1, panel.mirror_dir});
  EXPECT_FALSE(r.result);

  auto after = home.listing();
  std::vector<std::string> added;
  // std::set_difference needs both listings sorted in the same order.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  EXPECT_EQ(added, (std::vector<std::string>{
                       "home/Documents", "home/Documents/Kovra", "home/Documents/Kovra/Cloud",
                       "home/Documents/Kovra/Cloud/.._.._x", "home/Documents/Kovra/Cloud/.._.._x/Model.kovra",
                       "home/Documents/Kovra/Cloud/.._.._x/_etc_passwd.kovra"}));
  // The listing shows new names, not changed contents, so an overwrite of the existing file has to
  // be looked for separately.
  EXPECT_EQ(testing::read_bytes(outside), "moje");
}

TEST_F(CloudJobs, WebLinks) {
  const auto mine = service.add_project("Dílna");
  const auto file = a_file_with_versions(mine, "Model", {"v1", "v2"});
  // The link asks for version 1 although 2 is the latest: the reply hands back the version asked
  // for, and the file record still names the latest.
  auto r = resolve_link_job(cloud(), kJana, file, 1);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.version, 1u);
  EXPECT_EQ(r.result->first.id, file);
  EXPECT_EQ(r.result->first.latest, 2u);
  EXPECT_EQ(r.result->second, "Dílna");

  // The fake lists every project; one that the listing does not return stands for a project
  // shared with the user but not among theirs.
  service.set_fault("GET /api/projects", services::fake::Fault{.status = 200, .body = "[]", .times = 1});
  r = resolve_link_job(cloud(), kJana, file, std::nullopt);
  ASSERT_TRUE(r.result) << r.result.error();
  // A project that cannot be named does not fail the link: the file is found and the project's
  // name stays empty.
  EXPECT_EQ(r.result->second, "");

  r = resolve_link_job(cloud(), kJana, "neni", std::nullopt);
  EXPECT_FALSE(r.result);
}

} // namespace
} // namespace kovra::app
