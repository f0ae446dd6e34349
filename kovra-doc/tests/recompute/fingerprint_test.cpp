/*
 * Pins the fingerprints of steps and the cache that relies on them. Two tests compare whole
 * recipes with fixed values, one through recompute_steps and one through a document that is then
 * saved and opened as an archive. Another calls step_fingerprint directly through Fixture to see
 * which inputs change the result. The last covers how cache entries age, are reused and are
 * evicted by generation.
 */
#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/fingerprint.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/step_cache.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc::test {
namespace {

// The values printed by tests/recompute/data/golden_fingerprint.py, which builds the hashed
// bytes of the same recipe by hand.
TEST(StepFingerprint, GoldenRecipe) {
  // The steps form a chain: the extrude refers to sketch 1 and parameter w, and the delete to the
  // body of step 2. This brings references to steps, parameters and bodies into the hashed input.
  Recipe r = make_recipe({make_step(1, sketch_kind()), make_step(2, extrude_kind(1, "w")),
                          make_step(3, delete_kind({BodyId{2, 0}}))},
                         {mm_param("w", "20")});
  FakeEvaluator ev;
  // The output prepared for step 3 reports as removed the same body that its delete payload names.
  COut del;
  del.removed.push_back(BodyId{2, 0});
  ev.prepare(3, del);
  StepCache cache;
  const RecomputeOutput out = recompute_steps(r, {}, cache, ev, 1, nullptr);
  ASSERT_EQ(out.step_fingerprints.size(), 3u);
  // Any change to what is hashed, or to its order, shows up here as a different value. Cache files
  // in saved documents are named by fingerprints, so such a change also stops old entries from
  // matching.
  EXPECT_EQ(out.step_fingerprints.at(1), 0x99a9343517ebc925ULL);
  EXPECT_EQ(out.step_fingerprints.at(2), 0xb54c9ec94e4e4087ULL);
  EXPECT_EQ(out.step_fingerprints.at(3), 0x7017676eba0be052ULL);
}

// The same for an embedded file and faces named by their origin step; the saved file names its
// cached outputs by these fingerprints.
TopoRef face(StepId origin, const char* role) {
  return TopoRef{BodyId{origin, 0}, ElemName{FaceName{OriginId{origin}, role, {}, 0}}, std::nullopt};
}

TEST(StepFingerprint, GoldenRecipeWithFileAndFacesNamesTheCacheEntries) {
  const std::string key = "stl/00000000000000ab.stl";
  Recipe r =
      make_recipe({make_step(4, ImportStl{key, Unit::mm, MeshPlace{true, false}}),
                   make_step(5, Stick{face(4, "end"), face(4, "start"), "0", true, Point2{1.5, -2.0}})});
  // Must lie above the highest step id in use, which is 5.
  r.next_id = 6;
  FileStore files;
  files.emplace(key, std::make_shared<const StoredFile>(FileBytes{'s'}));
  auto doc = doc_from_parts(std::move(r), std::move(files), std::make_unique<FakeEvaluator>(), {});
  // The fingerprints may be read only once the recompute has finished.
  doc_wait_recompute(*doc);
  ASSERT_EQ(doc->step_fingerprints.size(), 2u);
  EXPECT_EQ(doc->step_fingerprints.at(4), 0x20cd89d582012d98ULL);
  EXPECT_EQ(doc->step_fingerprints.at(5), 0x9d7f1584da965f92ULL);

  auto bytes = save_document(*doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  auto archive = OpenedZip::open(*bytes);
  ASSERT_TRUE(archive);
  // Each name is the fingerprint from above as 16 lowercase hex digits.
  for (const char* name : {"cache/20cd89d582012d98.bin", "cache/9d7f1584da965f92.bin"}) {
    auto entry = read_zip_entry(*archive, name);
    // The result has two layers, and both must hold before there are bytes to read; hence the
    // double dereference below.
    ASSERT_TRUE(entry && *entry) << name;
  }
  auto index = cache_index_from_bytes([&] {
    const auto text = **read_zip_entry(*archive, "cache/index.json");
    return std::string(text.begin(), text.end());
  }());
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 2u);
  // The index follows the order of the steps: entry 0 belongs to step 4 and entry 1 to step 5.
  EXPECT_EQ(index->at(0).fp, "20cd89d582012d98");
  EXPECT_EQ(index->at(1).file, "cache/9d7f1584da965f92.bin");
}

// The maps and the table stay empty in the test below, so two fingerprints can differ only through
// the step, the plugin value or the version passed to fp.
struct Fixture {
  std::map<StepId, std::uint64_t> fps;
  std::map<StepId, COutPtr> outs;
  std::map<BodyId, BodyEntry> bodies;
  ParamTable params;

  std::uint64_t fp(const Step& s, std::uint64_t plugin = 0, std::uint64_t version = 4) const {
    const CollectedRefs refs = step_collect_refs(s);
    return step_fingerprint(FingerprintInputs{version, s, refs, plugin, fps, outs, bodies, params, {}});
  }
};

// A cached output stays usable after a step is renamed, suppressed or moved to another component,
// since none of these enters the hash. The id does: two steps with the same box still differ.
TEST(StepFingerprint, CoversIdVersionAndPluginButNotNameSuppressionOrComponent) {
  Fixture f;
  const Step a = make_step(1, box_kind("10"), "A");
  Step renamed = a;
  renamed.name = "B";
  renamed.suppressed = true;
  renamed.component = CompId{7};
  EXPECT_EQ(f.fp(a), f.fp(renamed));
  EXPECT_NE(f.fp(a), f.fp(make_step(2, box_kind("10"), "A")));
  EXPECT_NE(f.fp(a), f.fp(a, 0, 5));
  const Step plugin = make_step(1, PluginStep{"kolo", "1.0.0", {}});
  EXPECT_NE(f.fp(plugin, 11), f.fp(plugin, 12));
}

TEST(StepCacheOps, EvictionKeepsEightGenerations) {
  StepCache cache;
  // Key and generation are the same number here, so contains(g) tells whether generation g
  // survived. Evicting at 10 keeps an entry while 10 - g is below 8: 3 stays, 2 goes.
  for (std::uint64_t g = 1; g <= 10; ++g)
    step_cache_insert(cache, g, StepCacheEntry{{}, std::string("x"), g});
  step_cache_evict(cache, 10);
  for (std::uint64_t g = 1; g <= 10; ++g)
    EXPECT_EQ(cache.contains(g), g >= 3) << g;
  // Reuse stamps the entry with the current generation, which puts off its eviction; a missing key
  // gives null and adds nothing to return.
  ASSERT_NE(step_cache_reuse(cache, 3, 11), nullptr);
  EXPECT_EQ(cache.at(3).generation, 11u);
  EXPECT_EQ(step_cache_reuse(cache, 1, 11), nullptr);
  // The top of the range does not wrap around.
  step_cache_insert(cache, 99, StepCacheEntry{{}, std::string("x"), ~std::uint64_t{0}});
  // Testing generation + 8 against the current one would overflow to 7 here and drop an entry that
  // is brand new.
  step_cache_evict(cache, ~std::uint64_t{0});
  EXPECT_TRUE(cache.contains(99));
}

} // namespace
} // namespace kovra::doc::test
