// The DXF reader and import fed with mutations of the committed drawings (ASCII of every release,
// binary, DXB): each mutation imports or is refused with a "DXF" text, and what imports stays
// within the reader's bounds. Seeded, so a failure repeats. KOVRA_FUZZ_RUNS sets the number of
// mutations, KOVRA_FUZZ_SECONDS runs on for that long instead (by hand under the asan preset, e.g.
// 60), KOVRA_FUZZ_SEED picks another sequence.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/tests/byte_mutator.hpp"
#include "kovra-sketch/src/drawing/dxf_import.hpp"

namespace kovra::sketch {
namespace {

constexpr const char* kSeeds[] = {
    "release_r12.dxf", "release_r2000.dxf", "release_r2018.dxf", "release_r2018_binary.dxf", "drawing.dxb",
    "polylines.dxf",   "splines.dxf",       "insert.dxf",        "encoding_utf8.dxf",        "extrusion.dxf",
};

std::vector<std::uint8_t> fixture(std::string_view name) {
  std::ifstream in(std::string(KOVRA_SKETCH_FIXTURES) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes that end lines and strings, digits, signs and the binary sentinel's; runs longer than
// in a binary format, as DXF values are lines of text.
constexpr std::uint8_t kTelling[] = {'\n', '\r', 0x00, 0xff, '0', '9', '-', '.', 'e', 0x1a, 0x80, 0xc3};
constexpr test::ByteMutations kMutations{kTelling, 64, 256, 8, 64};

TEST(DxfFuzz, MutatedDrawingsImportWithinTheBoundsOrAreRefused) {
  std::vector<std::vector<std::uint8_t>> pool;
  for (const char* name : kSeeds)
    pool.push_back(fixture(name));
  const char* runs_text = std::getenv("KOVRA_FUZZ_RUNS");
  const char* seconds_text = std::getenv("KOVRA_FUZZ_SECONDS");
  const char* seed_text = std::getenv("KOVRA_FUZZ_SEED");
  const std::size_t runs_wanted = runs_text ? std::strtoull(runs_text, nullptr, 10) : 20000;
  std::mt19937_64 rng(seed_text ? std::strtoull(seed_text, nullptr, 10) : 20261219);
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(seconds_text ? std::atof(seconds_text) : 0.0);
  const auto more = [&](std::size_t runs) {
    return seconds_text ? std::chrono::steady_clock::now() < until : runs < runs_wanted;
  };

  std::size_t runs = 0, imported = 0;
  for (; more(runs); ++runs) {
    const auto bytes = test::mutate_bytes(pool[runs % pool.size()], pool, rng, kMutations);
    const auto r = dxf_import(bytes);
    if (!r) {
      ASSERT_TRUE(r.error().starts_with("DXF")) << r.error();
      continue;
    }
    ++imported;
    ASSERT_FALSE(r->drawing.curves.empty());
    ASSERT_LE(r->drawing.curves.size() + r->skipped, kDxfMaxEntities * 2);
    ASSERT_LE(r->drawing.layers.size(), kDxfMaxEntities);
    for (const DrawingCurve& c : r->drawing.curves) {
      ASSERT_LT(c.layer, r->drawing.layers.size());
      if (const auto* p = std::get_if<drawing::Polyline>(&c.shape)) {
        ASSERT_LE(p->points.size(), 8 * kDxfMaxSplinePoints + 1);
      }
    }
  }
  std::printf("%zu mutations, %zu imported\n", runs, imported);
  EXPECT_GT(imported, 0u);
}

} // namespace
} // namespace kovra::sketch
