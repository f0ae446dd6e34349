// The full budget against the clock; about 20 s, so it has a label of its own.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  const auto begin = std::chrono::steady_clock::now();
  auto result = instance->call("run", {});
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(result);
  EXPECT_EQ(call_failure_text(result.error()),
            "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven");
  EXPECT_GE(took, std::chrono::seconds(15));
  EXPECT_LE(took, std::chrono::seconds(25));
}

} // namespace
} // namespace kovra::wasm
