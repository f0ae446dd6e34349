/*
 * Checks the material and appearance tables and the helpers that search them. A lookup by key
 * gives null on a miss, while the index and default helpers fall back to the first appearance
 * instead. Materials point to appearances by key string, so the two tables have to stay in step.
 * The last test covers the helper that assigns one key to many bodies.
 */
#include "kovra-doc/src/write/presets.hpp"

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

TEST(Presets, LookupIsExactByteForByte) {
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(material_preset_by_name("steel"), nullptr);
  EXPECT_EQ(material_preset_by_name("steel")->label, "Ocel");
  EXPECT_EQ(material_preset_by_name("Steel"), nullptr);
  EXPECT_EQ(material_preset_by_name("steel "), nullptr);
  EXPECT_EQ(material_preset_by_name(""), nullptr);
  EXPECT_EQ(appearance_preset_by_name("chrome")->label, "Chrom");
  EXPECT_EQ(appearance_preset_by_name("chrom"), nullptr);
  // One key names both a material and an appearance.
  EXPECT_NE(material_preset_by_name("brass"), nullptr);
  EXPECT_NE(appearance_preset_by_name("brass"), nullptr);
}

TEST(Presets, TablesHoldTheExactValues) {
  // The sizes are asserted first, since the fixed indices below reach up to 7 and 17.
  ASSERT_EQ(MATERIALS.size(), 8u);
  ASSERT_EQ(APPEARANCES.size(), 18u);
  EXPECT_EQ(MATERIALS[0].key, "pla");
  EXPECT_EQ(MATERIALS[0].density, 1.24);
  EXPECT_EQ(MATERIALS[4].density, 1.2);
  EXPECT_EQ(MATERIALS[6].label, "Hliník");
  EXPECT_EQ(MATERIALS[7].density, 8.47);
  EXPECT_EQ(APPEARANCES[9].key, "plastic_matte_orange");
  EXPECT_EQ(APPEARANCES[9].color, (std::array<std::uint8_t, 3>{232, 110, 40}));
  // The f suffix matters: 0.45 has no exact binary form, so the double 0.45 differs from the
  // float.
  EXPECT_EQ(APPEARANCES[11].roughness, 0.45f);
  EXPECT_EQ(APPEARANCES[11].metallic, 1.0f);
  EXPECT_EQ(APPEARANCES[17].label, "Sklo čiré");
  EXPECT_EQ(APPEARANCES[17].opacity, 0.25f);
  int see_through = 0;
  for (const auto& a : APPEARANCES)
    see_through += a.opacity < 1.0f;
  EXPECT_EQ(see_through, 1);
}

TEST(Presets, DefaultsAndIndices) {
  EXPECT_EQ(material_default().key, "steel");
  EXPECT_EQ(material_default().density, 7.85);
  EXPECT_EQ(material_default().appearance, "steel_satin");
  EXPECT_EQ(appearance_preset_index("plastic_glossy_white"), 0u);
  EXPECT_EQ(appearance_preset_index("glass_clear"), 17u);
  // Unknown keys give 0, which is also the true index of plastic_glossy_white, so the result alone
  // cannot reveal a miss.
  EXPECT_EQ(appearance_preset_index("nic"), 0u);
  EXPECT_EQ(appearance_preset_index(""), 0u);
  // A material naming an appearance that is not in the table would get the fallback, whose key
  // differs from the one it names.
  for (const auto& m : MATERIALS)
    EXPECT_EQ(appearance_or_default(m).key, m.appearance) << m.key;
  const MaterialPreset odd{"x", "X", "missing", 1.0};
  EXPECT_EQ(appearance_or_default(odd).key, "plastic_glossy_white");
}

TEST(Presets, AppendingAssignmentsKeepsOrderAndRepeats) {
  std::vector<std::pair<BodyId, std::string>> list;
  append_body_assignments(list, {}, "pla");
  EXPECT_TRUE(list.empty());
  // Body {3, 0} is passed twice and stays twice, giving three entries, not two.
  append_body_assignments(list, {{3, 0}, {1, 2}, {3, 0}}, "pla");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, (BodyId{3, 0}));
  EXPECT_EQ(list[1].first, (BodyId{1, 2}));
  EXPECT_EQ(list[2].second, "pla");
  // Different data pointers show that each entry owns its copy of the key.
  EXPECT_NE(list[0].second.data(), list[1].second.data());
}

} // namespace
} // namespace kovra::doc
