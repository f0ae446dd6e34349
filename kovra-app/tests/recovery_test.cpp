// The workspace's own files on real folders: the recent list and its file, autosave on a fake
// clock, the session folder with its lock (also held by a second process), the scan of crashed
// sessions, restoring and discarding their documents, and the release at a clean exit.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/quit_signals.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using test::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A clock the test moves by hand, shared by the workspaces it is given to.
struct FakeClock {
  std::shared_ptr<std::chrono::system_clock::time_point> now =
      std::make_shared<std::chrono::system_clock::time_point>(std::chrono::milliseconds(1'700'000'000'000));
  WorkspaceClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::seconds s) { *now += s; }
};

TEST(RecentList, LinesAsWrittenWithoutBlankOnes) {
  struct Case {
    std::string_view text;
    std::vector<fs::path> paths;
  };
  const Case cases[] = {
      {"/a/b.kovra\n\n  \n\t\nc d.kovra\n", {"/a/b.kovra", "c d.kovra"}},
      {"/x.kovra\r\n/y.kovra\r\n", {"/x.kovra", "/y.kovra"}},
      // Not trimmed: the blanks belong to the path; the last line needs no line feed.
      {" /s.kovra \n/z.kovra", {" /s.kovra ", "/z.kovra"}},
      {"/a\r/b\n", {"/a\r/b"}},
      {"/dvě/Držák.kovra\n", {"/dvě/Držák.kovra"}},
      {"/ok.kovra\n/bad\xff.kovra\n", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_recent_list(c.text), c.paths) << c.text;
}

TEST(RecentList, NewestFirstTenKeptAndWrittenForTheNextRun) {
  TempDir dir;
  Workspace w = start_session_in(dir.path);
  for (int i = 1; i <= 11; ++i)
    recent_files_add(w, dir.path / fmt::format("navrh{}.kovra", i));
  recent_files_add(w, dir.path / "navrh5.kovra");
  ASSERT_THAT(w.recent, SizeIs(10));
  EXPECT_EQ(w.recent[0], dir.path / "navrh5.kovra");
  EXPECT_EQ(w.recent[1], dir.path / "navrh11.kovra");
  EXPECT_EQ(w.recent[9], dir.path / "navrh2.kovra"); // the first one dropped
  release_session(w);
  // None of the files exists; all stay in the list.
  const Workspace next = start_session_in(dir.path);
  EXPECT_EQ(next.recent, w.recent);
  EXPECT_EQ(read_file(dir.path / "recent.txt").substr(0, (dir.path / "navrh5.kovra").string().size() + 1),
            (dir.path / "navrh5.kovra").string() + "\n");
}

TEST(Session, ANameTakenMovesToTheNextCounterAndReleaseRemovesTheFolder) {
  TempDir dir;
  FakeClock clock;
  const std::string base = fmt::format("relace-{}-1700000000000-", ::getpid());
  fs::create_directories(dir.path / "recovery" / (base + "0"));
  write_file(dir.path / "recovery" / (base + "0") / "dokument-7.kovra", "x");
  // That folder has no lock file: its run has ended; but its name stays taken while it is
  // offered, so the new session takes counter 1.
  Workspace w = start_session_in(dir.path, clock.clock());
  ASSERT_TRUE(w.session_dir);
  EXPECT_EQ(w.session_dir->filename(), base + "1");
  EXPECT_TRUE(w.session_lock && w.session_lock->held());
  EXPECT_TRUE(fs::exists(*w.session_dir / "lock"));
  EXPECT_THAT(w.recovery_entries, SizeIs(1));
  release_session(w);
  EXPECT_FALSE(fs::exists(dir.path / "recovery" / (base + "1")));
  EXPECT_FALSE(w.session_dir);
  release_session(w);
  EXPECT_FALSE(recovery_file_path(w, 1));
}

TEST(Session, WithoutAFolderThereIsNoSession) {
  const Workspace w = start_session(false);
  EXPECT_FALSE(w.workspace_dir);
  EXPECT_FALSE(w.session_dir);
  EXPECT_FALSE(w.with_storage);
  EXPECT_THAT(w.tab_infos, SizeIs(1));
}

TEST(Session, CrashedSessionsAreOfferedWithTheirNamesAndEmptyOnesGo) {
  TempDir dir;
  const fs::path rec = dir.path / "recovery";
  const fs::path crashed = rec / "relace-1-5-0", empty = rec / "relace-2-5-0",
                 unlocked = rec / "relace-3-5-0";
  for (const fs::path& f : {crashed, empty, unlocked})
    fs::create_directories(f);
  // An unheld lock file is taken, closed and deleted: the run is over.
  write_file(unlocked / "lock", "");
  write_file(unlocked / "dokument-4.kovra", "x");
  // The third line: what the document's file held (size, time, content hash).
  write_file(unlocked / "dokument-4.txt", "Víko\n/data/Víko.kovra\n42 -7 00000000000000ff\n");
  write_file(crashed / "dokument-1.kovra", "x");
  write_file(crashed / "dokument-1.txt", "\n/data/a.kovra\r\n42 7 ff\n"); // a short hash says nothing
  write_file(crashed / "dokument-2.kovra", "x");                          // no text file
  write_file(crashed / "dokument-3.kovra", "x");
  write_file(crashed / "dokument-3.txt", "Dr\xff\n/x\n");
  write_file(crashed / "dokument-5.KOVRA", "x"); // not this extension
  write_file(empty / "dokument-9.1234.kovra.tmp", "x");
  // A folder under its fresh name is another program's, still being set up.
  fs::create_directories(rec / ".new-relace-8-5-0");

  Workspace w = start_session_in(dir.path);
  EXPECT_THAT(
      w.recovery_entries,
      ElementsAre(RecoveryEntry{crashed / "dokument-1.kovra", "Bez názvu", fs::path("/data/a.kovra"), {}},
                  RecoveryEntry{crashed / "dokument-2.kovra", "Bez názvu", std::nullopt, {}},
                  RecoveryEntry{crashed / "dokument-3.kovra", "Bez názvu", std::nullopt, {}},
                  RecoveryEntry{unlocked / "dokument-4.kovra", "Víko", fs::path("/data/Víko.kovra"),
                                FileIdentity{"/data/Víko.kovra", 42,
                                             fs::file_time_type(fs::file_time_type::duration(-7)), 0xff}}));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(unlocked / "lock"));
  EXPECT_TRUE(fs::exists(rec / ".new-relace-8-5-0"));

  discard_recovery_files(w.recovery_entries);
  EXPECT_FALSE(fs::exists(unlocked));
  // The crashed folder still holds a file that is no document: it stays for the next scan.
  EXPECT_TRUE(fs::exists(crashed / "dokument-5.KOVRA"));
  EXPECT_FALSE(fs::exists(crashed / "dokument-1.kovra"));
  EXPECT_FALSE(fs::exists(crashed / "dokument-1.txt"));
  release_session(w);
}

TEST(Session, ALiveSessionOfAnotherProgramIsNeitherListedNorDeleted) {
  TempDir dir;
  const fs::path live = dir.path / "recovery" / "relace-77-1-0";
  fs::create_directories(live);
  write_file(live / "dokument-1.kovra", "x");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: holds the lock until it is killed.
    auto lock = platform::SessionLock::acquire(live / "lock", true);
    const char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    for (;;)
      ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  Workspace first = start_session_in(dir.path);
  EXPECT_THAT(first.recovery_entries, IsEmpty());
  EXPECT_TRUE(fs::exists(live / "lock"));
  EXPECT_TRUE(fs::exists(live / "dokument-1.kovra"));
  release_session(first);

  // Killed: the system drops its lock, and the next start offers its document.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  Workspace second = start_session_in(dir.path);
  EXPECT_THAT(second.recovery_entries,
              ElementsAre(RecoveryEntry{live / "dokument-1.kovra", "Bez názvu", {}, {}}));
  // A session of this process is live for a scan of this process too.
  Workspace third = start_session_in(dir.path);
  EXPECT_THAT(third.recovery_entries,
              ElementsAre(RecoveryEntry{live / "dokument-1.kovra", "Bez názvu", {}, {}}));
  EXPECT_TRUE(second.session_dir && fs::exists(*second.session_dir / "lock"));
  release_session(third);
  release_session(second);
  ::close(ready[0]);
  ::close(ready[1]);
}

class Autosave : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  TempDir dir;
  FakeClock clock;

  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    use_workspace();
  }
  void TearDown() override {
    if (app)
      release_session(app->files.workspace);
  }
  // The App's workspace in the test's folder on the fake clock (its own start-up one released).
  void use_workspace() {
    release_session(app->files.workspace);
    app->files.workspace = start_session_in(dir.path, clock.clock());
    sync_saved_state(*app);
  }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  // Another App, started, with its workspace in `folder` on the fake clock: the next start.
  std::unique_ptr<App> app_in(FakeFrameDriver& d, const fs::path& folder) {
    auto other = test::make_app(d);
    test::start(d, *other);
    release_session(other->files.workspace);
    other->files.workspace = start_session_in(folder, clock.clock());
    sync_saved_state(*other);
    return other;
  }
  fs::path file(std::uint64_t tab) { return *recovery_file_path(app->files.workspace, tab); }
  fs::path text(std::uint64_t tab) {
    fs::path t = file(tab);
    t.replace_extension(".txt");
    return t;
  }
};

TEST_F(Autosave, EveryFiveMinutesOnlyTabsThatChanged) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  clock.advance(std::chrono::seconds(200));
  frames();
  // An idle window is woken for the autosave when it is due.
  EXPECT_NEAR(driver.repaint().deadline() - driver.repaint().now(), 100.0, 1.0);
  clock.advance(std::chrono::seconds(99));
  frames();
  EXPECT_FALSE(fs::exists(file(1)));
  clock.advance(std::chrono::seconds(1));
  frames();
  ASSERT_TRUE(fs::exists(file(1)));
  EXPECT_EQ(read_file(text(1)), "Bez názvu\n\n");
  EXPECT_EQ(app->real_document()->saves, 0u);

  // Unchanged since the autosave: not written again.
  fs::remove(file(1));
  clock.advance(std::chrono::seconds(600));
  frames();
  EXPECT_FALSE(fs::exists(file(1)));

  // A second tab with a file that changed; the first changed again.
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(5, 20));
  new_design_tab(*app);
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
  const fs::path path = dir.path / "druhy.kovra";
  ASSERT_TRUE(save_active_document_to(*app, path));
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(1, 40));
  clock.advance(std::chrono::seconds(300));
  frames();
  EXPECT_TRUE(fs::exists(file(1)));
  // With what the saved file holds, for the save of a restored copy to check.
  EXPECT_EQ(read_file(text(2)),
            "druhy\n" + path.string() + "\n" + file_identity_text(*app->document_file) + "\n");
  EXPECT_EQ(parse_file_identity(path, file_identity_text(*app->document_file)), app->document_file);

  // What was written opens as the design it was: 10³ + 5³.
  auto opened = open_document_file(file(1), eval::make_step_evaluator(0.05));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NEAR(test::total_volume(**opened), 1125.0, 1e-6);

  // Saving a tab deletes its autosave files.
  ASSERT_TRUE(save_active_document_to(*app, path));
  EXPECT_FALSE(fs::exists(file(2)));
  EXPECT_FALSE(fs::exists(text(2)));
}

TEST_F(Autosave, WaitsForTheRunningToolThenRunsInTheNextFrame) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  auto script = std::make_shared<test::ToolScript>();
  start_tool(*app, std::make_unique<test::ScriptedTool>(script), {});
  clock.advance(std::chrono::seconds(900));
  frames(3);
  EXPECT_FALSE(fs::exists(file(1)));
  end_tool_session(*app, false);
  frames();
  EXPECT_TRUE(fs::exists(file(1)));
}

TEST_F(Autosave, ARemovedTabLeavesNothingAndAQuitRemovesTheSession) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  new_design_tab(*app);
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  clock.advance(std::chrono::seconds(300));
  frames();
  ASSERT_TRUE(fs::exists(file(2)));
  remove_tab(*app, 1);
  EXPECT_FALSE(fs::exists(file(2)));
  EXPECT_TRUE(fs::exists(file(1)));

  const fs::path session = *app->files.workspace.session_dir;
  app->files.workspace.close_prompt_state = QuitPrompt{};
  app->files.workspace.close_confirmed = true;
  frames();
  EXPECT_FALSE(fs::exists(session));
}

// A crashed run in this process: its lock is dropped without the release, as the system does
// for a killed program; the next workspace offers the document and restores it.
TEST_F(Autosave, ACrashedDocumentIsRestoredUnsavedAndWrittenIntoTheNewSession) {
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(10, 0));
  const double volume = test::total_volume(*app->real_document());
  clock.advance(std::chrono::seconds(300));
  frames();
  const fs::path crashed = file(1);
  ASSERT_TRUE(fs::exists(crashed));
  app->files.workspace.session_lock.reset();
  app->files.workspace.session_dir.reset();

  FakeFrameDriver d;
  auto next = app_in(d, dir.path);
  ASSERT_THAT(next->files.workspace.recovery_entries,
              ElementsAre(RecoveryEntry{crashed, "Bez názvu", {}, {}}));
  restore_recovery_entries(*next, next->files.workspace.recovery_entries);
  EXPECT_EQ(next->status, (StatusLine{"Obnoveno dokumentu: 1 (neuložené)", false}));
  EXPECT_EQ(tab_count(*next), 1u);
  EXPECT_TRUE(tab_unsaved(*next, 0));
  test::wait_and_refresh(*next);
  EXPECT_NEAR(test::total_volume(*next->real_document()), volume, 1e-9);
  // In the new session at once; the crashed session's copy is gone with its folder.
  EXPECT_TRUE(fs::exists(*recovery_file_path(next->files.workspace, 1)));
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_FALSE(fs::exists(crashed.parent_path()));
  release_session(next->files.workspace);
}

// SIGTERM, SIGHUP or SIGINT, raised for real: the handler only records it and the watcher wakes
// the window; the next frame writes the changed tab at once (the timer is not due), releases the
// lock and closes. With an unsaved tab the session stays for the next start, which offers and
// restores it; with everything saved it goes as at a clean exit.
TEST_F(Autosave, AQuitSignalWritesTheChangedTabsAndTheNextStartOffersThem) {
  struct Case {
    int signal;
    bool unsaved;
  };
  for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGINT, false}}) {
    SCOPED_TRACE(c.signal);
    TempDir folder;
    FakeFrameDriver d;
    auto running = app_in(d, folder.path);
    test::add_step_and_wait(*running, "Kvádr", test::cube_step(10, 0));
    ASSERT_TRUE(save_active_document_to(*running, folder.path / "ulozeny.kovra"));
    if (c.unsaved)
      test::add_step_and_wait(*running, "Kvádr", test::cube_step(5, 20));
    const fs::path session = *running->files.workspace.session_dir;

    auto woken = std::make_shared<std::atomic<int>>(0);
    running->quit_signals = platform::QuitSignals::install([woken] { ++*woken; });
    ASSERT_TRUE(running->quit_signals);
    ASSERT_EQ(::raise(c.signal), 0);
    EXPECT_EQ(running->quit_signals->requested(), c.signal);
    while (woken->load() == 0)
      std::this_thread::yield();
    test::run_frames(d, *running, 1);
    EXPECT_TRUE(d.closed());
    EXPECT_FALSE(running->files.workspace.session_lock);
    EXPECT_EQ(fs::exists(session / "dokument-1.kovra"), c.unsaved);
    EXPECT_EQ(fs::exists(session), c.unsaved);
    const std::optional<FileIdentity> running_file = running->document_file;
    ASSERT_TRUE(running_file && running_file->fingerprint);
    running.reset();

    FakeFrameDriver nd;
    auto next = app_in(nd, folder.path);
    if (!c.unsaved) {
      EXPECT_THAT(next->files.workspace.recovery_entries, IsEmpty());
      release_session(next->files.workspace);
      continue;
    }
    ASSERT_THAT(next->files.workspace.recovery_entries,
                ElementsAre(RecoveryEntry{session / "dokument-1.kovra", "ulozeny",
                                          folder.path / "ulozeny.kovra", running_file}));
    restore_recovery_entries(*next, next->files.workspace.recovery_entries);
    EXPECT_TRUE(tab_unsaved(*next, 0));
    test::wait_and_refresh(*next);
    EXPECT_NEAR(test::total_volume(*next->real_document()), 1125.0, 1e-6);
    release_session(next->files.workspace);
  }
}

TEST_F(Autosave, ARecoveryFileThatCannotBeOpenedKeepsItsFiles) {
  const fs::path crashed = dir.path / "recovery" / "relace-5-5-0";
  fs::create_directories(crashed);
  write_file(crashed / "dokument-1.kovra", "PK\x03\x04 useknuty");
  write_file(crashed / "dokument-1.txt", "Držák\n/data/Držák.kovra\n");
  use_workspace();
  ASSERT_THAT(app->files.workspace.recovery_entries, SizeIs(1));
  restore_recovery_entries(*app, app->files.workspace.recovery_entries);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Obnova 'Držák': "));
  EXPECT_EQ(tab_count(*app), 1u);
  EXPECT_TRUE(fs::exists(crashed / "dokument-1.kovra"));
  EXPECT_TRUE(fs::exists(crashed / "dokument-1.txt"));
  // Offered again at the next start.
  Workspace again = start_session_in(dir.path);
  EXPECT_THAT(again.recovery_entries, SizeIs(1));
  release_session(again);
}

} // namespace
} // namespace kovra::app
