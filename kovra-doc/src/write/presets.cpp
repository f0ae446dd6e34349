/*
 * Looks up presets by key with one linear scan that reports a miss as the table's size; the public
 * functions turn that miss into nullptr, the first appearance or position 0.
 */
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::doc {

namespace {

template <class Table> std::size_t find_index(const Table& table, std::string_view key) noexcept {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].key.size() == key.size() && table[i].key == key)
      return i;
  // One past the last index, so a caller must compare the result with size() before indexing.
  return table.size();
}

} // namespace

const MaterialPreset* material_preset_by_name(std::string_view key) noexcept {
  const std::size_t i = find_index(MATERIALS, key);
  return i < MATERIALS.size() ? &MATERIALS[i] : nullptr;
}

const AppearancePreset* appearance_preset_by_name(std::string_view key) noexcept {
  const std::size_t i = find_index(APPEARANCES, key);
  return i < APPEARANCES.size() ? &APPEARANCES[i] : nullptr;
}

const MaterialPreset& material_default() noexcept {
  // Position 5 is "steel"; a row inserted above it in MATERIALS would silently change the default.
  return MATERIALS[5];
}

const AppearancePreset& appearance_or_default(const MaterialPreset& material) noexcept {
  const AppearancePreset* a = appearance_preset_by_name(material.appearance);
  return a ? *a : APPEARANCES[0];
}

std::size_t appearance_preset_index(std::string_view key) noexcept {
  const std::size_t i = find_index(APPEARANCES, key);
  // 0 is also the position of a real preset, so the caller cannot tell a miss from
  // "plastic_glossy_white".
  return i < APPEARANCES.size() ? i : 0;
}

void append_body_assignments(std::vector<std::pair<BodyId, std::string>>& list,
                             const std::vector<BodyId>& bodies, std::string_view key) {
  list.reserve(list.size() + bodies.size());
  for (const BodyId& b : bodies)
    list.emplace_back(b, std::string(key));
}

} // namespace kovra::doc
