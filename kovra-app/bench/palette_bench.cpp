// The quick command box: the search over every registered command for each keystroke of a typed
// query (its goal is below 0.2 ms, so typing never waits for it), and one whole frame of the App
// with the palette open over an empty design.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-core/src/text_rules.hpp"

namespace kovra::app {
namespace {

std::vector<core::QuickCommand> rows_of(const CommandRegistry& r) {
  std::vector<core::QuickCommand> rows;
  for (const CommandEntry& e : r.commands)
    rows.push_back({e.id, e.label, static_cast<std::uint8_t>(e.toolbar_group)});
  return rows;
}

// Every prefix of the query, as the box searches while it is typed; an iteration is one keystroke.
void search_per_keystroke(benchmark::State& state, std::string_view query, bool sketch) {
  CommandRegistry registry;
  register_commands(registry);
  const auto rows = rows_of(registry);
  const std::vector<std::string> recent{"sk_line",   "plane_offset", "joint",        "stl_hole",
                                        "axis_edge", "sk_fillet",    "point_vertex", "sketch"};
  std::vector<std::string> prefixes;
  for (std::size_t n = 1; n <= query.size(); ++n)
    prefixes.emplace_back(query.substr(0, n));
  // One keystroke per iteration, going round the prefixes.
  std::size_t found = 0, next = 0;
  for (auto _ : state) {
    found += core::quick_search_top10(rows, recent, sketch, prefixes[next]).size();
    next = next + 1 == prefixes.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(found);
  state.counters["commands"] = static_cast<double>(rows.size());
}

void BM_SearchPlain(benchmark::State& s) {
  search_per_keystroke(s, "rovina", false);
}
void BM_SearchCzech(benchmark::State& s) {
  search_per_keystroke(s, "ZAOBLENÍ", true);
}
void BM_SearchEmpty(benchmark::State& s) {
  search_per_keystroke(s, " ", false);
}
BENCHMARK(BM_SearchPlain);
BENCHMARK(BM_SearchCzech);
BENCHMARK(BM_SearchEmpty);

// One frame of the App with the palette open and a query that lists rows.
void BM_FrameWithPaletteOpen(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  driver.move_pointer(600.0f, 400.0f);
  driver.press(platform::Key::S);
  driver.frame(app);
  driver.type("rov");
  driver.frame(app);
  for (auto _ : state) {
    driver.advance(1.0 / 60.0);
    driver.frame(app);
  }
  if (!app.quick_box)
    state.SkipWithError("the palette closed");
}
BENCHMARK(BM_FrameWithPaletteOpen)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
