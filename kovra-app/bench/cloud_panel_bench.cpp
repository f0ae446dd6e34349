// The cloud data panel on the UI thread and a web link's design end to end.
// - One frame of the panel's logic with 500 files listed (their previews cached) and 50 queued
//   clicks, the listing's reply applied again in the same frame: its goal is below 1 ms.
// - A "kovra://" link's file, a design of about 1 MB (an imported sphere mesh), looked up, downloaded
//   from the stand-in service on loopback, written into the mirror and opened until its tab shows
//   the computed design: its goal is below 1 s.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kovra-app/bench/sphere_stl.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/open_web.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

using services::testing::kJana;

std::unique_ptr<App> started_app(platform::FakeFrameDriver& driver) {
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app->startup_finished(); ++i)
    driver.frame(*app);
  app->files.web.account_replies.reset();
  app->files.web.update_replies.reset();
  return app;
}

void BM_PanelFrame500Files50Actions(benchmark::State& state) {
  testing::CloudHome home;
  platform::FakeFrameDriver driver;
  auto app = started_app(driver);
  // Signed in without services: the clicks are applied, no job thread starts.
  app->files.web.services.reset();
  app->files.web.account = kJana;
  (void)data_panel_sync_account(*app);
  DataPanel& panel = app->files.cloud;
  panel.project = ProjectJson{"p1", "Dílna"};
  FolderListing listing;
  for (int i = 0; i < 500; ++i) {
    CloudFile f{fmt::format("f{}", i), fmt::format("Díl {:03}", i), "p1", std::nullopt, 1, {}, true};
    panel.previews.emplace(PreviewKey{f.id, 1}, preview::Missing{});
    listing.second.push_back(std::move(f));
  }
  panel.listing = listing;
  platform::FrameContext frame;
  frame.gui = driver.gui();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 48; ++i)
      panel.actions.emplace_back(
          action::Select{PanelItem{PanelItem::Kind::File, fmt::format("f{}", i * 10)}});
    panel.actions.emplace_back(action::ToggleVersions{"f7"});
    panel.actions.emplace_back(action::ToggleVersions{"f7"});
    (void)panel.reply_tx.send(reply::Folder{FolderRef{"p1", std::nullopt}, listing});
    ++panel.busy_jobs;
    state.ResumeTiming();
    data_panel_ui(*app, frame);
  }
  if (!panel.listing || panel.listing->second.size() != 500 || !panel.actions.empty() || panel.busy_jobs != 0)
    state.SkipWithError(
        fmt::format("the frame did not apply the listing and the clicks ({} files, {} actions, {} jobs)",
                    panel.listing ? panel.listing->second.size() : 0, panel.actions.size(), panel.busy_jobs)
            .c_str());
  release_session(app->files.workspace);
}
BENCHMARK(BM_PanelFrame500Files50Actions)->Unit(benchmark::kMicrosecond);

void BM_OpenFromLinkOneMegabyte(benchmark::State& state) {
  testing::CloudHome home;
  services::fake::FakeCloud service;
  if (!service.start()) {
    state.SkipWithError("no loopback port");
    return;
  }
  service.add_user({kJana});
  services::testing::SignedInProgram program(service);
  platform::FakeFrameDriver driver;
  auto app = started_app(driver);

  // The design: a sphere mesh imported into a new document and saved.
  const auto stl = home.root / "koule.stl";
  const doc::FileBytes mesh = sphere_stl(136, 272);
  std::ofstream(stl, std::ios::binary)
      .write(reinterpret_cast<const char*>(mesh.data()), static_cast<std::streamsize>(mesh.size()));
  (void)new_design_tab(*app);
  import_run(*app, stl);
  doc::doc_wait_recompute(*app->real_document());
  const auto design_file = home.root / "Koule.kovra";
  if (!save_document_file(*app->real_document(), design_file)) {
    state.SkipWithError("the design was not saved");
    return;
  }
  const std::string bytes = testing::read_bytes(design_file);
  const std::string project = service.add_project("Dílna");
  const std::string file = service.add_file(project, "Koule");
  (void)service.add_version(file, bytes, "notebook");

  app->files.web.services = std::make_shared<const WebServices>(
      WebServices{nullptr, nullptr, std::make_unique<services::WebCloudService>(program.client)});
  app->files.web.account = kJana;
  (void)data_panel_sync_account(*app);
  const auto local = home.mirror() / "Dílna" / "Koule.kovra";
  bool opened = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Cold each time: no tab shows the copy, no copy and no index entry.
    (void)new_design_tab(*app);
    for (std::size_t i = tab_count(*app); i-- > 0;)
      if (tab_path(*app, i) == local)
        remove_tab(*app, i);
    std::error_code ec;
    std::filesystem::remove(local, ec);
    app->files.cloud.file_index.erase(local);
    state.ResumeTiming();
    open_from_web_link(*app, file, 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(app->document_path == local && !app->recompute_running() && app->files.cloud.busy_jobs == 0)) {
      if (std::chrono::steady_clock::now() > limit) {
        opened = false;
        break;
      }
      driver.advance(1.0 / 60.0);
      driver.frame(*app);
    }
    driver.frame(*app); // the frame that shows it
  }
  if (!opened)
    state.SkipWithError("the design did not open");
  state.counters["bytes"] = static_cast<double>(bytes.size());
  release_session(app->files.workspace);
}
BENCHMARK(BM_OpenFromLinkOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
