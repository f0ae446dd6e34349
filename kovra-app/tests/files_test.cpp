// Opening and saving through the App on real files: the temporary sibling and its rename with
// retries, failures that leave the target and the open document as they were, a round trip of
// a real design through its cache, and opening a design without a cache on the worker.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/read_ahead.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/immutable_folder.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using test::make_app;
using test::set_immutable;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_bytes(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The temporary siblings a save may have left in the folder.
std::vector<std::string> temporary_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".kovra.tmp"))
      names.push_back(e.path().filename().string());
  return names;
}

// The file record of a document file.
nlohmann::json document_json(std::span<const std::uint8_t> bytes) {
  auto archive = doc::OpenedZip::open(bytes);
  EXPECT_TRUE(archive) << (archive ? "" : archive.error());
  if (!archive)
    return {};
  auto entry = doc::read_zip_entry(*archive, "document.json");
  EXPECT_TRUE(entry && *entry);
  if (!entry || !*entry)
    return {};
  return nlohmann::json::parse((*entry)->begin(), (*entry)->end());
}

// A zip holding one deflated entry.
std::vector<std::uint8_t> zip_of(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(mem);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &error);
  zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
  zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW);
  zip_close(za);
  zip_source_open(mem);
  zip_source_seek(mem, 0, SEEK_END);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(zip_source_tell(mem)));
  zip_source_seek(mem, 0, SEEK_SET);
  zip_source_read(mem, out.data(), out.size());
  zip_source_close(mem);
  zip_source_free(mem);
  zip_error_fini(&error);
  return out;
}

class DocFiles : public ::testing::Test {
protected:
  fs::path dir =
      fs::temp_directory_path() / ("kovra_doc_files_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FakeFrameDriver driver;
  std::unique_ptr<App> app = make_app(driver);

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    set_immutable(dir / "ro", false);
    fs::remove_all(dir);
  }
  // A 10 × 20 × 10 plate with its vertical edges filleted at 2 mm; answers the plate's step,
  // whose body the fillet changes.
  std::uint64_t add_filleted_plate() {
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
    const auto plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10 mm"));
    std::vector<doc::TopoRef> edges;
    const doc::BodyEntry* body = doc_body_by_id(*app, pack_body_id(plate.value_or(0), 0));
    EXPECT_NE(body, nullptr);
    for (std::uint32_t i = 0; body && i < body->body.elements->edges.size(); ++i) {
      const auto& hint = body->body.elements->edges[i].hint;
      // The vertical edges have their midpoint hint at half the height on a corner.
      if (hint && std::abs(hint->point[2] - 5.0) < 1e-6)
        edges.push_back(*doc_edge_ref(*app, pack_body_id(*plate, 0), i));
    }
    EXPECT_EQ(edges.size(), 4u);
    const auto fillet = doc_add_step(*app, "Zaoblení", test::fillet_of(std::move(edges), "2 mm"));
    EXPECT_TRUE(fillet);
    EXPECT_EQ(app->status, (StatusLine{"Zaoblení1: hotovo", false}));
    return plate.value_or(0);
  }
};

// The closed form: the plate less four corner squares of 2 × 2 plus four quarter discs of radius 2.
constexpr double kFilletedPlate = (200.0 - 4.0 * (4.0 - 3.14159265358979323846)) * 10.0;

TEST_F(DocFiles, ARealDesignRoundTripsThroughItsCache) {
  const std::uint64_t plate = add_filleted_plate();
  const double volume = test::body_volume(*app->real_document(), plate);
  EXPECT_NEAR(volume, kFilletedPlate, 1e-3);
  const fs::path path = dir / "design.kovra";
  app_save_document(*app, path);
  EXPECT_EQ(app->status, (StatusLine{"Uloženo: " + path.string(), false}));
  EXPECT_EQ(app->document_path, path);
  EXPECT_THAT(temporary_files(dir), IsEmpty());
  EXPECT_EQ(document_json(read_bytes(path))["saves"], 1);
  app_save_document(*app, path);
  EXPECT_EQ(document_json(read_bytes(path))["saves"], 2);

  FakeFrameDriver other;
  auto reopened = make_app(other);
  test::start(other, *reopened);
  reopened->selection = {SelectionItem{kSelectionOrigin, 1, 0, 0, 0}};
  const auto before = reopened->status;
  app_open_document(*reopened, path);
  EXPECT_EQ(reopened->document_path, path);
  EXPECT_TRUE(reopened->selection.empty());
  EXPECT_TRUE(reopened->view.fit_request);
  // The design is shown from its cache; the open is reported once the checks of the solids read
  // from the file have ended on the document's worker.
  ASSERT_TRUE(reopened->recompute_running());
  EXPECT_EQ(reopened->status, before);
  ASSERT_TRUE(kovra::test::step_until([&] { return !reopened->recompute_running(); },
                                      [&] { other.frame(*reopened); }));
  EXPECT_EQ(reopened->status,
            (StatusLine{"Otevřeno " + path.string() + ": z mezipaměti 3 kroků, přepočítáno 0", false}));
  EXPECT_NEAR(test::body_volume(*reopened->real_document(), plate), volume, 1e-9);
  EXPECT_EQ(reopened->caches.steps->size(), 3u);
  EXPECT_EQ(reopened->real_document()->saves, 2u);
  app_save_document(*reopened, path);
  EXPECT_EQ(document_json(read_bytes(path))["saves"], 3);
}

TEST_F(DocFiles, ARenameRetriedWhileTheTargetIsInUse) {
  doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  const fs::path path = dir / "design.kovra";
  const std::vector<std::uint8_t> old_bytes{'s', 't', 'a', 'r', 'y'};
  write_bytes(path, old_bytes);
  struct Case {
    const char* what;
    int failures; // EACCES this many times, then the real rename
    bool saved;
    int attempts;
  };
  // The waits between attempts: 10, 30, 60, 120, 250, 500 ms (970 ms in all). The save sleeps
  // them on the calling thread: each pause between two attempts lasts at least its wait (the
  // exact schedule is the rename's own test, with the waits recorded instead of slept).
  const std::chrono::milliseconds schedule[] = {
      std::chrono::milliseconds(10),  std::chrono::milliseconds(30),  std::chrono::milliseconds(60),
      std::chrono::milliseconds(120), std::chrono::milliseconds(250), std::chrono::milliseconds(500)};
  const Case cases[] = {
      {"free", 0, true, 1},
      {"in use for about 470 ms", 6, true, 7},
      {"in use for good", 100, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(path, old_bytes);
    app->document_path.reset();
    const std::uint32_t saves = app->real_document()->saves;
    int attempts = 0;
    std::vector<std::chrono::steady_clock::time_point> attempted;
    app_save_document(*app, path, [&](const fs::path& from, const fs::path& to) {
      attempted.push_back(std::chrono::steady_clock::now());
      if (attempts++ < c.failures)
        return std::make_error_code(std::errc::permission_denied);
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    });
    EXPECT_EQ(attempts, c.attempts);
    for (std::size_t i = 1; i < attempted.size(); ++i)
      EXPECT_GE(attempted[i] - attempted[i - 1], schedule[i - 1]) << "before attempt " << i + 1;
    EXPECT_THAT(temporary_files(dir), IsEmpty());
    if (c.saved) {
      EXPECT_EQ(app->status, (StatusLine{"Uloženo: " + path.string(), false}));
      EXPECT_EQ(app->real_document()->saves, saves + 1);
      EXPECT_EQ(document_json(read_bytes(path))["saves"], saves + 1);
      EXPECT_EQ(app->document_path, path);
    } else {
      EXPECT_EQ(app->status, (StatusLine{"Uložit " + path.string() + ": Chyba souboru: " +
                                             std::make_error_code(std::errc::permission_denied).message(),
                                         true}));
      EXPECT_EQ(read_bytes(path), old_bytes);
      EXPECT_EQ(app->real_document()->saves, saves);
      EXPECT_FALSE(app->document_path);
    }
  }
}

TEST_F(DocFiles, AFolderThatCannotBeWrittenLeavesTheTargetUntouched) {
  doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  const fs::path ro = dir / "ro";
  fs::create_directories(ro);
  const fs::path path = ro / "design.kovra";
  const std::vector<std::uint8_t> old_bytes{'s', 't', 'a', 'r', 'y'};
  write_bytes(path, old_bytes);
  if (!set_immutable(ro, true)) {
    if (::geteuid() == 0)
      GTEST_SKIP() << "the file system cannot make a folder read-only for the administrator";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  }
  app_save_document(*app, path);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, StartsWith("Uložit " + path.string() + ": Chyba souboru: "));
  EXPECT_EQ(read_bytes(path), old_bytes);
  EXPECT_EQ(app->real_document()->saves, 0u);
  EXPECT_FALSE(app->document_path);
  set_immutable(ro, false);
  fs::permissions(ro, fs::perms::owner_all);
  EXPECT_THAT(temporary_files(ro), IsEmpty());
}

TEST_F(DocFiles, TheDemoDocumentIsNotSaved) {
  FakeFrameDriver other;
  auto demo = make_app(other, true);
  app_save_document(*demo, dir / "demo.kovra");
  EXPECT_EQ(demo->status, (StatusLine{"Atrapa dokumentu se neukládá", true}));
  EXPECT_FALSE(fs::exists(dir / "demo.kovra"));
  EXPECT_THAT(temporary_files(dir), IsEmpty());
}

TEST_F(DocFiles, TemporarySiblingSitsNextToTheTargetUnderItsToken) {
  struct Case {
    const char* target;
    std::uint64_t token;
    const char* sibling;
  };
  const Case cases[] = {
      {"/a/design.kovra", 0xff, "/a/design.00000000000000ff.kovra.tmp"},
      {"/a/design", 0xff, "/a/design.00000000000000ff.kovra.tmp"},
      {"/a/b.c/design.v2.kovra", 0x0123456789abcdef, "/a/b.c/design.v2.0123456789abcdef.kovra.tmp"},
      {"design.kovra", 1, "design.0000000000000001.kovra.tmp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(temporary_sibling(c.target, c.token), fs::path(c.sibling)) << c.target;
}

// "a" and "a.kovra" once shared the sibling "a.kovra.tmp": saved side by side, one save renamed
// the other's half-written file or found its own gone. Each save now has a sibling of its own.
TEST_F(DocFiles, TwoSavesIntoOneFolderNeverShareASibling) {
  FakeFrameDriver other_driver;
  auto other = make_app(other_driver);
  doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  doc_add_step(*other, "Náčrt", test::rect_sketch(30, 40));
  doc::Document& a = *app->real_document();
  doc::Document& b = *other->real_document();
  doc::doc_wait_recompute(a);
  doc::doc_wait_recompute(b);
  const fs::path path_a = dir / "a.kovra", path_b = dir / "a";
  std::vector<std::string> errors_a, errors_b;
  const auto saving = [](doc::Document& d, const fs::path& path, std::vector<std::string>& errors) {
    return [&d, &path, &errors] {
      for (int i = 0; i < 40; ++i)
        if (auto saved = save_document_file(d, path); !saved)
          errors.push_back(saved.error());
    };
  };
  std::thread ta(saving(a, path_a, errors_a)), tb(saving(b, path_b, errors_b));
  ta.join();
  tb.join();
  EXPECT_THAT(errors_a, IsEmpty());
  EXPECT_THAT(errors_b, IsEmpty());
  EXPECT_EQ(a.saves, 40u);
  EXPECT_EQ(b.saves, 40u);
  // Each target holds its own document's last save, byte for byte.
  EXPECT_EQ(read_bytes(path_a), doc::save_document(a, a.saves).value_or(doc::FileBytes{}));
  EXPECT_EQ(read_bytes(path_b), doc::save_document(b, b.saves).value_or(doc::FileBytes{}));
  EXPECT_THAT(temporary_files(dir), IsEmpty());
}

TEST_F(DocFiles, FilesThatAreNoDocumentAreRefusedAndTheOpenDocumentStays) {
  doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  const fs::path good = dir / "good.kovra";
  app_save_document(*app, good);
  nlohmann::json newer = document_json(read_bytes(good));
  newer["version"] = 9;
  std::vector<std::uint8_t> random(4096);
  std::mt19937 gen(7);
  for (auto& b : random)
    b = static_cast<std::uint8_t>(gen());
  write_bytes(dir / "newer.kovra", zip_of("document.json", newer.dump()));
  write_bytes(dir / "empty.kovra", {});
  write_bytes(dir / "random.kovra", random);
  fs::create_directories(dir / "folder.kovra");
  struct Case {
    const char* file;
    const char* detail; // a part of the detail after "Otevřít ·: "
  };
  const Case cases[] = {
      {"newer.kovra", "9"},
      {"empty.kovra", "soubor není dokument Kovru"},
      {"random.kovra", "soubor není dokument Kovru"},
      {"folder.kovra", "Chyba souboru: "},
      {"missing.kovra", "Chyba souboru: "},
  };
  const doc::Document* before = app->real_document();
  app->document_path = good;
  for (const Case& c : cases) {
    const fs::path path = dir / c.file;
    app_open_document(*app, path);
    ASSERT_TRUE(app->status) << c.file;
    EXPECT_TRUE(app->status->warning) << c.file;
    EXPECT_THAT(app->status->text, StartsWith("Otevřít " + path.string() + ": ")) << c.file;
    EXPECT_THAT(app->status->text, HasSubstr(c.detail)) << c.file;
    EXPECT_EQ(app->real_document(), before) << c.file;
    EXPECT_EQ(app->document_path, good) << c.file;
  }
}

// The flange with the cache entries of its last two cached steps removed: the open's recompute
// outlasts the document's wait. The report waits for the frame that takes the result and then
// counts what that recompute really did.
TEST_F(DocFiles, AnOpenWhoseRecomputeOutlastsTheWaitIsReportedWhenItEnds) {
  const auto flange = read_bytes(fs::path(KOVRA_APP_DESIGNS) / "flange.kovra");
  ASSERT_FALSE(flange.empty());
  auto loaded = doc::open_document(flange, eval::make_step_evaluator(kDocumentTolerance));
  ASSERT_TRUE(loaded) << loaded.error();
  doc::Document& full = **loaded;
  doc::doc_wait_recompute(full);
  const std::size_t reused = full.reused_steps.size(), evaluated = full.evaluated_steps.size();
  ASSERT_GE(reused, 2u);
  for (std::size_t i = reused - 2; i < reused; ++i)
    full.step_cache.erase(full.step_fingerprints.at(full.reused_steps[i]));
  auto partial = doc::save_document(full, 1);
  ASSERT_TRUE(partial);
  loaded->reset();
  const fs::path path = dir / "flange.kovra";
  write_bytes(path, *partial);

  test::start(driver, *app);
  const auto before = app->status;
  app_open_document(*app, path);
  ASSERT_TRUE(app->recompute_running());
  EXPECT_EQ(app->status, before);
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  ASSERT_FALSE(app->recompute_running());
  const doc::Document& d = *app->real_document();
  EXPECT_EQ(d.reused_steps.size(), reused - 2);
  EXPECT_EQ(d.evaluated_steps.size(), evaluated + 2);
  EXPECT_EQ(app->status,
            (StatusLine{"Otevřeno " + path.string() + ": z mezipaměti " + std::to_string(reused - 2) +
                            " kroků, přepočítáno " + std::to_string(evaluated + 2),
                        false}));
}

// The flange without its cache: its recompute takes seconds. It runs on the document's worker,
// so the window keeps drawing with the progress window, and Esc cancels it.
TEST_F(DocFiles, ADesignWithoutItsCacheOpensOnTheWorkerAndEscCancels) {
  const auto flange = read_bytes(fs::path(KOVRA_APP_DESIGNS) / "flange.kovra");
  ASSERT_FALSE(flange.empty());
  auto loaded = doc::open_document(flange, eval::make_step_evaluator(kDocumentTolerance));
  ASSERT_TRUE(loaded) << loaded.error();
  (*loaded)->step_cache.clear();
  auto bare = doc::save_document(**loaded, 1);
  ASSERT_TRUE(bare);
  loaded->reset();
  const fs::path path = dir / "flange.kovra";
  write_bytes(path, *bare);

  test::start(driver, *app);
  app_open_document(*app, path);
  ASSERT_TRUE(app->recompute_running());
  // Frames that waited for the recompute would find it ended; these draw while it runs.
  for (int i = 0; i < 5; ++i) {
    driver.advance(1.0 / 60.0);
    driver.frame(*app);
    ASSERT_TRUE(app->recompute_running()) << "frame " << i;
    EXPECT_EQ(app->frame_steps.back(), "screenshot");
    EXPECT_NE(std::ranges::find(app->frame_steps, "job_progress"), app->frame_steps.end());
  }
  const ImGuiWindow* job = ImGui::FindWindowByName("job_progress");
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->Active);

  driver.press(platform::Key::Escape);
  driver.frame(*app);
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  ASSERT_FALSE(app->recompute_running());
  // The open is reported when its recompute has ended, with what that recompute did: nothing came
  // from the removed cache, and the steps up to the cancelled one were evaluated.
  const doc::Document& d = *app->real_document();
  EXPECT_TRUE(d.reused_steps.empty());
  EXPECT_FALSE(d.evaluated_steps.empty());
  EXPECT_LT(d.evaluated_steps.size(), d.recipe.steps.size());
  EXPECT_EQ(app->status, (StatusLine{"Otevřeno " + path.string() + ": z mezipaměti 0 kroků, přepočítáno " +
                                         std::to_string(d.evaluated_steps.size()),
                                     false}));
  EXPECT_TRUE(std::ranges::any_of(d.recipe.steps, [&](const doc::Step& s) {
    return doc::doc_step_status(d, s.id).text == "Přepočet zrušen";
  }));

  // A later recompute (only the first step) completes.
  doc::doc_set_marker(*app->real_document(), 1);
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  ASSERT_FALSE(app->recompute_running());
  const doc::Step& first = app->real_document()->recipe.steps.front();
  EXPECT_EQ(doc::doc_step_status(*app->real_document(), first.id), doc::StepStatus::done());
}

// The design named on the command line is read on a thread of its own while the window opens and
// the splash shows. The start-up open takes what was read when it is that file, and the design is
// then the file's as a plain open makes it: every step from the cache, the solids this thread's
// (they were decoded under its owner id), the same report and the same bytes when saved. A
// read-ahead of another file is dropped; a file that cannot be read gives the plain open's warning.
// A file removed once it was read still opens: it is the read that the open takes.
TEST_F(DocFiles, TheStartUpDesignReadAheadOpensAsTheFileItself) {
  const fs::path flange = dir / "flange.kovra";
  fs::copy_file(fs::path(KOVRA_APP_DESIGNS) / "flange.kovra", flange);
  const auto bytes = read_bytes(flange);
  auto plain = doc::open_document(bytes, eval::make_step_evaluator(kDocumentTolerance));
  ASSERT_TRUE(plain) << plain.error();
  doc::doc_wait_recompute(**plain);
  ASSERT_TRUE((*plain)->evaluated_steps.empty());
  const std::size_t cached = (*plain)->reused_steps.size();
  ASSERT_GT(cached, 0u);
  // The last step that yields a solid.
  doc::StepId last_body = 0;
  double volume = -1.0;
  for (const doc::StepId step : (*plain)->reused_steps)
    if (const double v = test::body_volume(**plain, step); v > 0.0) {
      last_body = step;
      volume = v;
    }
  ASSERT_GT(volume, 0.0);
  plain->reset();

  const fs::path missing = dir / "missing.kovra";
  const fs::path gone = dir / "gone.kovra";
  struct Case {
    const char* name;
    fs::path ahead, open;
    bool opens;
  };
  const Case cases[] = {
      {"the same file", flange, flange, true},
      {"the same file, removed once read", gone, gone, true},
      {"another file read ahead", missing, flange, true},
      {"a file that cannot be read", missing, missing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrameDriver frames;
    StartupArgs args;
    args.open = c.open;
    if (c.ahead == gone)
      fs::copy_file(flange, gone);
    auto ahead = std::make_shared<DocumentReadAhead>(c.ahead);
    args.read_ahead = ahead;
    if (c.ahead == gone) {
      ahead->wait();
      fs::remove(gone);
    }
    auto ctx = frames.creation_context();
    auto started = app_creator(std::move(args))(ctx);
    auto* opened = dynamic_cast<App*>(started.get());
    ASSERT_NE(opened, nullptr);
    test::start(frames, *opened);
    // Taken or dropped by the start-up: this is the last holder.
    EXPECT_EQ(ahead.use_count(), 1);
    ASSERT_TRUE(kovra::test::step_until([&] { return !opened->recompute_running(); },
                                        [&] { frames.frame(*opened); }));
    if (!c.opens) {
      ASSERT_TRUE(opened->status);
      EXPECT_TRUE(opened->status->warning);
      EXPECT_THAT(opened->status->text, StartsWith("Otevřít " + c.open.string() + ": Chyba souboru: "));
      EXPECT_EQ(opened->document_path, std::nullopt);
      continue;
    }
    EXPECT_EQ(opened->status, (StatusLine{fmt::format("Otevřeno {}: z mezipaměti {} kroků, přepočítáno 0",
                                                      c.open.string(), cached),
                                          false}));
    EXPECT_EQ(opened->document_path, c.open);
    const doc::Document& d = *opened->real_document();
    const doc::BodyEntry* body = doc::doc_body_entry(d, doc::BodyId{last_body, 0});
    const eval::BodyGeom* geom = body ? eval::body_geom_ref(body->body) : nullptr;
    const auto* solid = geom ? std::get_if<eval::ExactSolid>(geom) : nullptr;
    ASSERT_NE(solid, nullptr);
    EXPECT_TRUE(solid->owned_here());
    EXPECT_NEAR(test::body_volume(d, last_body), volume, 1e-9);
    EXPECT_EQ(doc::save_document(*opened->real_document(), d.saves).value_or(doc::FileBytes{}), bytes);
  }
}

} // namespace
} // namespace kovra::app
