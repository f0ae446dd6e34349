#pragma once

// Materials and appearances of bodies and faces. The recipe holds only explicit assignments;
// a body without one takes what the body it was made from has (following the lineage of the
// last recompute, at most 64 bodies), and at last steel with the appearance of steel.
// Lookups read the working recipe; the two edits commit through doc_commit.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::doc {

// The key of the first body along the lineage (the body, its source body, that one's source...)
// that `list` assigns one to; at most 64 bodies are examined.
[[nodiscard]] std::optional<std::string>
body_lineage_key(const Document& doc, const std::vector<std::pair<BodyId, std::string>>& list, BodyId body);

[[nodiscard]] const MaterialPreset& doc_body_material(const Document& doc, BodyId body);
[[nodiscard]] const AppearancePreset& doc_material_appearance(const Document& doc, BodyId body);
[[nodiscard]] std::optional<std::string> doc_body_appearance_name(const Document& doc, BodyId body);
[[nodiscard]] const AppearancePreset& doc_body_appearance(const Document& doc, BodyId body);
// The appearance of one face: its own assignment, else the body's appearance.
[[nodiscard]] const AppearancePreset& doc_face_appearance(const Document& doc, BodyId body,
                                                          std::uint32_t face);
// The face assignments of the body that resolve and name a preset, in assignment order.
[[nodiscard]] std::vector<std::pair<std::uint32_t, const AppearancePreset*>>
doc_body_face_appearances(const Document& doc, BodyId body);

[[nodiscard]] std::expected<void, DocError> doc_set_material(Document& doc, const std::vector<BodyId>& bodies,
                                                             std::string_view key);
// Without a key the assignments of the bodies and faces are removed.
[[nodiscard]] std::expected<void, DocError> doc_set_appearance(Document& doc,
                                                               const std::vector<BodyId>& bodies,
                                                               const std::vector<TopoRef>& faces,
                                                               std::optional<std::string_view> key);
void face_assignments_drop_step(std::vector<std::pair<TopoRef, std::string>>& list, StepId step);

} // namespace kovra::doc
