#pragma once

// The material and appearance presets. A document stores only their keys (the recipe's
// `materials`, `appearances` and `face_appearances` lists); the tables are constants of the
// program. The lookups compare whole keys byte for byte and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/describe.hpp"

namespace kovra::doc {

struct MaterialPreset {
  std::string_view key;        // stored in documents
  std::string_view label;      // shown to the user
  std::string_view appearance; // key of the appearance that shows this material
  double density;              // g/cm3
};

struct AppearancePreset {
  std::string_view key;
  std::string_view label;
  float roughness;                   // 0 (mirror) .. 1 (fully rough), metallic-roughness model
  float metallic;                    // 0 or 1
  float opacity;                     // 1 opaque, lower for see-through
  std::array<std::uint8_t, 3> color; // red, green, blue
};

inline constexpr std::array<MaterialPreset, 8> MATERIALS = {{
    {"pla", "PLA", "plastic_matte_orange", 1.24},
    {"petg", "PETG", "plastic_glossy_blue", 1.27},
    {"abs", "ABS", "plastic_matte_red", 1.05},
    {"asa", "ASA", "plastic_matte_gray", 1.07},
    {"tpu", "TPU", "plastic_matte_green", 1.2},
    {"steel", "Ocel", "steel_satin", 7.85},
    {"aluminum", "Hliník", "aluminum_brushed", 2.7},
    {"brass", "Mosaz", "brass", 8.47},
}};

// The position in this table is what the 3D view hands its shader.
inline constexpr std::array<AppearancePreset, 18> APPEARANCES = {{
    {"plastic_glossy_white", "Plast lesklý bílý", 0.2f, 0.0f, 1.0f, {240, 240, 236}},
    {"plastic_glossy_black", "Plast lesklý černý", 0.2f, 0.0f, 1.0f, {28, 28, 32}},
    {"plastic_glossy_red", "Plast lesklý červený", 0.2f, 0.0f, 1.0f, {200, 40, 40}},
    {"plastic_glossy_blue", "Plast lesklý modrý", 0.2f, 0.0f, 1.0f, {60, 130, 215}},
    {"plastic_glossy_yellow", "Plast lesklý žlutý", 0.2f, 0.0f, 1.0f, {240, 195, 40}},
    {"plastic_matte_white", "Plast matný bílý", 0.8f, 0.0f, 1.0f, {232, 232, 228}},
    {"plastic_matte_black", "Plast matný černý", 0.8f, 0.0f, 1.0f, {40, 40, 44}},
    {"plastic_matte_gray", "Plast matný šedý", 0.8f, 0.0f, 1.0f, {95, 100, 108}},
    {"plastic_matte_red", "Plast matný červený", 0.8f, 0.0f, 1.0f, {200, 55, 55}},
    {"plastic_matte_orange", "Plast matný oranžový", 0.8f, 0.0f, 1.0f, {232, 110, 40}},
    {"plastic_matte_green", "Plast matný zelený", 0.8f, 0.0f, 1.0f, {80, 175, 95}},
    {"aluminum_brushed", "Hliník broušený", 0.45f, 1.0f, 1.0f, {214, 220, 228}},
    {"steel_satin", "Ocel saténová", 0.5f, 1.0f, 1.0f, {189, 191, 196}},
    {"steel_polished", "Ocel leštěná", 0.15f, 1.0f, 1.0f, {200, 202, 206}},
    {"brass", "Mosaz", 0.3f, 1.0f, 1.0f, {205, 168, 85}},
    {"chrome", "Chrom", 0.05f, 1.0f, 1.0f, {235, 237, 240}},
    {"rubber", "Guma", 0.95f, 0.0f, 1.0f, {32, 32, 34}},
    {"glass_clear", "Sklo čiré", 0.05f, 0.0f, 0.25f, {215, 232, 238}},
}};

// The preset whose key equals `key` exactly, or nullptr.
[[nodiscard]] const MaterialPreset* material_preset_by_name(std::string_view key) noexcept;
[[nodiscard]] const AppearancePreset* appearance_preset_by_name(std::string_view key) noexcept;
// "steel".
[[nodiscard]] const MaterialPreset& material_default() noexcept;
// The appearance named by the material, or the first appearance when its key names none.
[[nodiscard]] const AppearancePreset& appearance_or_default(const MaterialPreset& material) noexcept;
// The position of the appearance whose key equals `key`, or 0 when there is none.
[[nodiscard]] std::size_t appearance_preset_index(std::string_view key) noexcept;

// Appends one assignment (body, own copy of the key) per body, in the order of `bodies`.
// Neither sorts nor removes repeated bodies: the document model does that afterwards.
void append_body_assignments(std::vector<std::pair<BodyId, std::string>>& list,
                             const std::vector<BodyId>& bodies, std::string_view key);

} // namespace kovra::doc
