// The full budget against the clock; about 20 s, so it has a label of its own. The interpreter
// runs on the calling thread, so the time the budget lasts is that thread's processor time: on a
// machine shared with other work the wall clock runs on while the thread waits for a core.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"

namespace kovra::wasm {
namespace {

TEST(WasmFuelBudget, TheDefaultBudgetStopsAnEndlessLoopInFifteenToTwentyFiveSeconds) {
  std::ifstream in(std::string(KOVRA_WAT_DIR) + "/endless.wasm", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto module = plugin_engine().compile(bytes);
  ASSERT_TRUE(module);
  auto instance = Store().instantiate(*module);
  ASSERT_TRUE(instance);
  const auto thread_time = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto begin = thread_time();
  const auto wall_begin = std::chrono::steady_clock::now();
  auto result = instance->call("run", {});
  const auto took = thread_time() - begin;
  const auto wall = std::chrono::steady_clock::now() - wall_begin;
  ASSERT_FALSE(result);
  EXPECT_EQ(call_failure_text(result.error()),
            "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven");
  EXPECT_GE(took, std::chrono::seconds(15));
  // The budget is set for an optimised build; a sanitizer or unoptimised build spends it slower.
  EXPECT_LE(took, std::chrono::seconds(25) * kovra::test::kBuildSlowdown);
  EXPECT_GE(wall, took);
  std::printf("processor time %.2f s, wall %.2f s\n", std::chrono::duration<double>(took).count(),
              std::chrono::duration<double>(wall).count());
}

} // namespace
} // namespace kovra::wasm
