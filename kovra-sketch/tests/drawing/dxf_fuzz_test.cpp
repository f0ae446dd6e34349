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

// Changes of the kinds that break a DXF file: flipped bits, digits and signs and the bytes that
// end lines and strings, runs cut out or repeated, a few bytes spliced in from another drawing,
// and the file cut short.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes,
                                 const std::vector<std::vector<std::uint8_t>>& pool, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = pick(bytes.size());
    switch (pick(6)) {
    case 0:
      bytes[at] ^= static_cast<std::uint8_t>(1u << pick(8));
      break;
    case 1: {
      constexpr std::uint8_t telling[] = {'\n', '\r', 0x00, 0xff, '0', '9', '-', '.', 'e', 0x1a, 0x80, 0xc3};
      bytes[at] = telling[pick(std::size(telling))];
      break;
    }
    case 2:
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + pick(64))));
      break;
    case 3: {
      const std::size_t n = std::min(bytes.size() - at, 1 + pick(256));
      std::vector<std::uint8_t> run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      for (std::size_t copies = 1 + pick(8); copies > 0; --copies)
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
      break;
    }
    case 4: {
      const auto& other = pool[pick(pool.size())];
      const std::size_t from = pick(other.size());
      const std::size_t n = std::min(other.size() - from, 1 + pick(64));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.begin() + static_cast<std::ptrdiff_t>(from + n));
      break;
    }
    default:
      bytes.resize(at);
    }
  }
  return bytes;
}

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
    const auto bytes = mutate(pool[runs % pool.size()], pool, rng);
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
