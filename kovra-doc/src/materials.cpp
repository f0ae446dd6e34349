/*
 * Finds the material and appearance of bodies and faces, and edits the assignments stored in the
 * recipe. A lookup starts at the body and follows its source links until an assignment is found,
 * so derived bodies inherit until they get their own. Appearance falls back from face to body,
 * then to the body's material, then to the first preset. The setters check the key first, then,
 * inside one commit, erase the old entries of the chosen bodies or faces before adding new ones.
 */
#include "kovra-doc/src/materials.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "kovra-doc/src/element_ops.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {
namespace {

using Assignments = std::vector<std::pair<BodyId, std::string>>;

// Most bodies examined in one lineage walk, the starting body included; it also ends a walk whose
// source links form a cycle.
constexpr int kLineageLimit = 64;

// The default appearance: the values of the first preset.
const AppearancePreset& appearance_fallback() {
  return APPEARANCES.front();
}

// Sorted by (step, index, key), one entry per body (the first).
void sort_assignments(Assignments& list) {
  // The key takes part in the order, so of several entries for one body the byte-wise smallest key
  // survives: keys "b" and "a" for the same body leave "a". Setters must therefore erase a body's
  // old entry before appending the new one.
  std::ranges::stable_sort(list, [](const auto& a, const auto& b) {
    return std::tie(a.first.step, a.first.index, a.second) < std::tie(b.first.step, b.first.index, b.second);
  });
  auto dup = std::ranges::unique(list, [](const auto& a, const auto& b) { return a.first == b.first; });
  list.erase(dup.begin(), dup.end());
}

bool contains_body(const std::vector<BodyId>& bodies, BodyId b) {
  return std::ranges::find(bodies, b) != bodies.end();
}

} // namespace

// The nearest assignment wins: if C comes from B and B from A, an entry on B decides for C even
// when A has one too. The list is searched before the body entry is fetched, so an assigned body
// needs no entry to get its key.
std::optional<std::string> body_lineage_key(const Document& doc, const Assignments& list, BodyId body) {
  BodyId b = body;
  for (int examined = 0; examined < kLineageLimit; ++examined) {
    for (const auto& [ab, key] : list)
      if (ab == b)
        return key;
    const BodyEntry* e = doc_body_entry(doc, b);
    if (!e || !e->body.source)
      return std::nullopt;
    b = *e->body.source;
  }
  return std::nullopt;
}

const MaterialPreset& doc_body_material(const Document& doc, BodyId body) {
  // A key that names no preset leads straight to the default; the walk does not go on to an older
  // ancestor.
  if (auto key = body_lineage_key(doc, doc.recipe.materials, body))
    if (const MaterialPreset* m = material_preset_by_name(*key))
      return *m;
  return material_default();
}

const AppearancePreset& doc_material_appearance(const Document& doc, BodyId body) {
  if (const AppearancePreset* a = appearance_preset_by_name(doc_body_material(doc, body).appearance))
    return *a;
  return appearance_fallback();
}

std::optional<std::string> doc_body_appearance_name(const Document& doc, BodyId body) {
  return body_lineage_key(doc, doc.recipe.appearances, body);
}

const AppearancePreset& doc_body_appearance(const Document& doc, BodyId body) {
  if (auto key = doc_body_appearance_name(doc, body))
    if (const AppearancePreset* a = appearance_preset_by_name(*key))
      return *a;
  return doc_material_appearance(doc, body);
}

std::vector<std::pair<std::uint32_t, const AppearancePreset*>> doc_body_face_appearances(const Document& doc,
                                                                                         BodyId body) {
  std::vector<std::pair<std::uint32_t, const AppearancePreset*>> out;
  const BodyEntry* e = doc_body_entry(doc, body);
  if (!e || !e->body.elements)
    return out;
  // Stored references are resolved against the body's current elements, since face indices are not
  // what the recipe keeps. References that no longer resolve and unknown presets are left out. The
  // result follows recipe order and may name one face twice.
  for (const auto& [ref, key] : doc.recipe.face_appearances) {
    if (ref.body != body)
      continue;
    const AppearancePreset* a = appearance_preset_by_name(key);
    if (!a)
      continue;
    if (auto m = resolve_topo_ref(*e->body.elements, ref))
      out.emplace_back(m->index, a);
  }
  return out;
}

// If several assignments resolve to the same face, the first in recipe order wins.
const AppearancePreset& doc_face_appearance(const Document& doc, BodyId body, std::uint32_t face) {
  if (doc_body_entry(doc, body))
    for (const auto& [index, preset] : doc_body_face_appearances(doc, body))
      if (index == face)
        return *preset;
  return doc_body_appearance(doc, body);
}

std::expected<void, DocError> doc_set_material(Document& doc, const std::vector<BodyId>& bodies,
                                               std::string_view key) {
  if (!material_preset_by_name(key))
    return std::unexpected(DocError::message(fmt::format("Neznámý materiál '{}'", key)));
  // Steel is left out where the body has it anyway: no source body (the default), or a source
  // body assigned steel itself.
  std::vector<BodyId> chosen;
  for (const BodyId& b : bodies) {
    // A body whose source has another material needs an explicit steel entry, or it would inherit
    // that material once its own entry is erased.
    if (key == "steel") {
      const BodyEntry* e = doc_body_entry(doc, b);
      if (!e || !e->body.source || doc_body_material_name(doc, *e->body.source) == "steel")
        continue;
    }
    chosen.push_back(b);
  }
  return doc_commit(doc, [&](Recipe& r) -> std::expected<void, DocError> {
    // Erases for all the given bodies, not only the chosen ones: that is how a body left out above
    // loses its previous material and returns to steel.
    std::erase_if(r.materials, [&](const auto& e) { return contains_body(bodies, e.first); });
    if (!chosen.empty()) {
      append_body_assignments(r.materials, chosen, key);
      sort_assignments(r.materials);
    }
    return {};
  });
}

std::expected<void, DocError> doc_set_appearance(Document& doc, const std::vector<BodyId>& bodies,
                                                 const std::vector<TopoRef>& faces,
                                                 std::optional<std::string_view> key) {
  if (key && !appearance_preset_by_name(*key))
    return std::unexpected(DocError::message(fmt::format("Neznámý vzhled '{}'", *key)));
  // Only body and name identify a face here; other fields of the reference may differ.
  auto same_face = [](const TopoRef& a, const TopoRef& b) { return a.body == b.body && a.name == b.name; };
  return doc_commit(doc, [&](Recipe& r) -> std::expected<void, DocError> {
    std::erase_if(r.appearances, [&](const auto& e) { return contains_body(bodies, e.first); });
    std::erase_if(r.face_appearances, [&](const auto& e) {
      return std::ranges::any_of(faces, [&](const TopoRef& f) { return same_face(e.first, f); });
    });
    // Without a key the erasures are the whole edit: bodies go back to an inherited or material
    // appearance, faces to that of their body.
    if (!key)
      return {};
    append_body_assignments(r.appearances, bodies, *key);
    sort_assignments(r.appearances);
    for (const TopoRef& f : faces) {
      // Old entries for these faces are already gone, so a match can only come from an earlier
      // repeat in `faces`; each face is stored once.
      const bool held =
          std::ranges::any_of(r.face_appearances, [&](const auto& e) { return same_face(e.first, f); });
      if (!held)
        r.face_appearances.emplace_back(f, std::string(*key));
    }
    return {};
  });
}

// Matches the step in the body id of the reference, so it drops the entries for faces of every
// body keyed to that step, whatever its index.
void face_assignments_drop_step(std::vector<std::pair<TopoRef, std::string>>& list, StepId step) {
  std::erase_if(list, [&](const auto& e) { return e.first.body.step == step; });
}

} // namespace kovra::doc
