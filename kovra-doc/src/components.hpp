#pragma once

// The component tree of a design: adding, renaming and deleting components, moving bodies
// between them, the active and the hidden components, and the document-wide settings edited
// beside the tree (document units, analyses, the variant table). Also the grounding query and
// the group of components tied to a component through joints and the tree.
//
// Undoable edits go through doc_commit; the active component, visibility, the analyses and the
// variant table are view state (no history, no recompute). Queries read doc_committed_recipe.
// Refusals are the Message form of DocError.

#include <expected>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

[[nodiscard]] std::expected<CompId, DocError> doc_add_component(Document& doc, std::string_view name,
                                                                std::optional<CompId> parent);
[[nodiscard]] std::expected<void, DocError> doc_rename_component(Document& doc, CompId comp,
                                                                 std::string_view name);
// Children, steps, body assignments and the active component move to the deleted component's
// parent; joints naming it are suppressed.
[[nodiscard]] std::expected<void, DocError> doc_delete_component(Document& doc, CompId comp);
[[nodiscard]] std::expected<void, DocError> doc_set_body_component(Document& doc, BodyId body,
                                                                   std::optional<CompId> comp);
[[nodiscard]] std::expected<void, DocError> doc_set_units(Document& doc, Unit unit);

[[nodiscard]] std::expected<void, DocError> doc_set_active_component(Document& doc,
                                                                     std::optional<CompId> comp);
void doc_set_component_visible(Document& doc, CompId comp, bool visible);
void doc_set_analyses(Document& doc, std::vector<Analysis> analyses);
void doc_set_variants(Document& doc, VariantTable table);

// Replaces a step's payload without an undo entry; redo is cleared and a recompute starts.
[[nodiscard]] std::expected<void, DocError> doc_replace_step_no_undo(Document& doc, StepId id, StepKind kind);

[[nodiscard]] std::optional<Component> doc_find_component(const Document& doc, CompId comp);
// The body's own assignment, else its step's component; none when that names no component.
[[nodiscard]] std::optional<CompId> doc_find_body_comp(const Document& doc, BodyId body);
[[nodiscard]] std::optional<CompId> doc_step_component(const Document& doc, StepId id);
[[nodiscard]] bool doc_component_visible(const Document& doc, CompId comp);
[[nodiscard]] bool doc_component_shown_with_parents(const Document& doc, CompId comp);
// Whether a is b or an ancestor of b (none, the root, is an ancestor of every intact chain).
[[nodiscard]] bool component_is_ancestor_or_self(const Document& doc, std::optional<CompId> a, CompId b);

[[nodiscard]] bool is_component_grounded(const Document& doc, CompId comp);
// The components tied to `start` (itself included) through the unsuppressed joints before the
// limit (the marker, or the given step when it stands earlier) and downwards through the tree.
[[nodiscard]] std::set<CompId> joint_connected_components(const Document& doc,
                                                          std::optional<StepId> limit_step, CompId start);
void replace_variant_table(Recipe& recipe, const VariantTable& table);

} // namespace kovra::doc
