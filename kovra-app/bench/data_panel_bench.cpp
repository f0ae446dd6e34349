// The cloud data panel drawn in its side panel, as the App's frame draws it: a project folder of
// 1000 designs, 200 of them with a preview picture, one version list open. Its goal is below 2 ms a
// frame. Opening a dialog from the panel starts no job: the frame after the click is measured too.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/views.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/tests/cloud/panel_only.hpp"
#include "kovra-app/tests/cloud/support.hpp"

namespace kovra::app {
namespace {

void BM_DataPanel1000Files200Previews(benchmark::State& state) {
  testing::CloudHome home;
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  app.files.web.account_replies.reset();
  app.files.web.update_replies.reset();
  app.files.web.services.reset();
  app.files.web.account = services::Me{"u1", "Jana Nováková", "jana@example.cz"};
  (void)data_panel_sync_account(app);
  DataPanel& panel = app.files.cloud;
  panel.project = ProjectJson{"p1", "Dílna"};
  FolderListing listing;
  for (int i = 0; i < 20; ++i)
    listing.first.push_back(
        FolderJson{fmt::format("d{}", i), fmt::format("Složka {:02}", i), "p1", std::nullopt});
  const platform::Image picture{32, 24, std::vector<std::uint8_t>(32 * 24 * 4, 180)};
  for (int i = 0; i < 1000; ++i) {
    CloudFile f{fmt::format("f{}", i),
                fmt::format("Díl {:04}", i),
                "p1",
                std::nullopt,
                2,
                std::chrono::system_clock::now(),
                i < 200};
    if (i < 200)
      panel.previews.emplace(PreviewKey{f.id, 2}, preview::Ready{platform::Texture(
                                                      ctx.textures, picture, fmt::format("nahled-{}", i))});
    listing.second.push_back(std::move(f));
  }
  panel.listing = std::move(listing);
  panel.versions_open = "f3";
  panel.versions["f3"] = {CloudVersion{1, {}, "notebook", 10}, CloudVersion{2, {}, "dílna-pc", 10}};
  testing::PanelOnly view(app);
  for (int i = 0; i < 3; ++i)
    driver.frame(view);
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(view);
  }
  if (!panel.actions.empty())
    state.SkipWithError("drawing queued actions");
  release_session(app.files.workspace);
}
BENCHMARK(BM_DataPanel1000Files200Previews)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
