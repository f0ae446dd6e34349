/*
 * Edits and queries the component tree, which the recipe keeps as a flat list whose entries name
 * their parent by id. Edits hand a lambda to doc_commit or doc_edit_view_state, and a lambda under
 * doc_commit can refuse after looking at the very recipe it would change. Other parts of the
 * recipe (steps, body assignments, joints, the hidden and grounded sets) refer to components by id
 * alone, so deleting one has to visit them all. Walks up the tree are bounded by the number of
 * components, so a loop of parents cannot hang them.
 */
#include "kovra-doc/src/components.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kovra-doc/src/param_edit.hpp"

namespace kovra::doc {
namespace {

using Outcome = std::expected<void, DocError>;

constexpr std::string_view kNoComponent = "Komponenta neexistuje";

// The pointer leads into r.components and is good only until that list changes.
Component* find_comp(Recipe& r, CompId id) {
  auto it = std::ranges::find(r.components, id, &Component::id);
  return it == r.components.end() ? nullptr : &*it;
}
const Component* find_comp(const Recipe& r, CompId id) {
  auto it = std::ranges::find(r.components, id, &Component::id);
  return it == r.components.end() ? nullptr : &*it;
}

} // namespace

std::expected<CompId, DocError> doc_add_component(Document& doc, std::string_view name,
                                                  std::optional<CompId> parent) {
  const std::string trimmed(trim_white_space(name));
  return doc_commit(doc, [&](Recipe& r) -> std::expected<CompId, DocError> {
    if (parent && !find_comp(r, *parent))
      return refuse("Nadřazená komponenta neexistuje");
    // One above the highest id, and 1 for an empty list, so 0 is never given out. Ids 1 and 4 give
    // 5: the gap is not filled.
    CompId id = 1;
    for (const auto& c : r.components)
      id = std::max(id, c.id + 1);
    // The default name counts components and need not match the id: with ids 1 and 4 present, the
    // new component 5 is called Komponenta3.
    std::string n = trimmed.empty() ? fmt::format("Komponenta{}", r.components.size() + 1) : trimmed;
    r.components.push_back(Component{id, std::move(n), parent});
    return id;
  });
}

Outcome doc_rename_component(Document& doc, CompId comp, std::string_view name) {
  const std::string trimmed(trim_white_space(name));
  // A name of white space alone is empty after trimming and is refused before a commit begins.
  if (trimmed.empty())
    return refuse("Komponenta musí mít jméno");
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    Component* c = find_comp(r, comp);
    if (!c)
      return refuse(std::string(kNoComponent));
    c->name = trimmed;
    return {};
  });
}

Outcome doc_delete_component(Document& doc, CompId comp) {
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    const Component* c = find_comp(r, comp);
    if (!c)
      return refuse(std::string(kNoComponent));
    // Copied before the erase, which shifts the list and leaves c pointing at something else.
    const std::optional<CompId> parent = c->parent;
    std::erase_if(r.components, [&](const Component& x) { return x.id == comp; });
    // With 3 under 2 under 1, deleting 2 puts 3 under 1; deleting a component at the root moves
    // its children to the root.
    for (auto& x : r.components)
      if (x.parent == comp)
        x.parent = parent;
    for (auto& s : r.steps)
      if (s.component == comp)
        s.component = parent;
    // The entry stays even when the parent is none: it then pins the body to the root, whatever
    // its step's component is.
    for (auto& [body, bc] : r.body_comp)
      if (bc == comp)
        bc = parent;
    if (r.active == comp)
      r.active = parent;
    // An id can come back: after deleting the highest, doc_add_component gives the same number
    // again, and an entry left here would hide or ground the new component.
    r.hidden_comps.erase(comp);
    r.grounded.erase(comp);
    // The joint keeps its component ids; being suppressed is what makes joint_connected_components
    // pass over it.
    for (auto& s : r.steps)
      if (const auto* j = std::get_if<Joint>(&s.kind); j && (j->one_comp == comp || j->two_comp == comp))
        s.suppressed = true;
    return {};
  });
}

Outcome doc_set_body_component(Document& doc, BodyId body, std::optional<CompId> comp) {
  std::optional<CompId> step_comp;
  if (const Step* s = recipe_step_by_id(doc_committed_recipe(doc), body.step))
    step_comp = s->component;
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    if (comp && !find_comp(r, *comp))
      return refuse(std::string(kNoComponent));
    // Dropping the old entry first keeps at most one per body. A new one is stored only where it
    // differs from the step's component, so a body without an entry follows its step. For a step
    // in component 2, choosing 2 stores nothing, while choosing the root stores an entry holding
    // none.
    std::erase_if(r.body_comp, [&](const auto& e) { return e.first == body; });
    if (comp != step_comp)
      r.body_comp.emplace_back(body, comp);
    return {};
  });
}

Outcome doc_set_units(Document& doc, Unit unit) {
  if (unit_kind(unit) != UnitKind::length)
    return refuse("Jednotky dokumentu musí být délka");
  return doc_commit(doc, [&](Recipe& r) -> Outcome {
    r.units = unit;
    return {};
  });
}

Outcome doc_set_active_component(Document& doc, std::optional<CompId> comp) {
  // Checked up front because the view-state lambda returns nothing and so cannot refuse.
  if (comp && !find_comp(doc_committed_recipe(doc), *comp))
    return refuse(std::string(kNoComponent));
  doc_edit_view_state(doc, [&](Recipe& r) { r.active = comp; });
  return {};
}

void doc_set_component_visible(Document& doc, CompId comp, bool visible) {
  doc_edit_view_state(doc, [&](Recipe& r) {
    if (visible)
      r.hidden_comps.erase(comp);
    else
      r.hidden_comps.insert(comp);
  });
}

void doc_set_analyses(Document& doc, std::vector<Analysis> analyses) {
  doc_edit_view_state(doc, [&](Recipe& r) { r.analyses = analyses; });
}

void doc_set_variants(Document& doc, VariantTable table) {
  doc_edit_view_state(doc, [&](Recipe& r) { replace_variant_table(r, table); });
}

std::expected<void, DocError> doc_replace_step_no_undo(Document& doc, StepId id, StepKind kind) {
  // Ends a preview before the step is looked up, so the iterator below is taken from the list as
  // it stands afterwards.
  if (doc_end_preview(doc))
    start_background_recompute(doc);
  auto it = std::ranges::find(doc.recipe.steps, id, &Step::id);
  if (it == doc.recipe.steps.end())
    return std::unexpected(DocError::not_found(id));
  // An equal payload returns here, leaving redo intact and starting no further recompute.
  if (it->kind == kind)
    return {};
  it->kind = std::move(kind);
  doc.redo.clear();
  start_background_recompute(doc);
  return {};
}

std::optional<Component> doc_find_component(const Document& doc, CompId comp) {
  if (const Component* c = find_comp(doc_committed_recipe(doc), comp))
    return *c;
  return std::nullopt;
}

std::optional<CompId> doc_find_body_comp(const Document& doc, BodyId body) {
  const Recipe& r = doc_committed_recipe(doc);
  std::optional<CompId> comp;
  auto it = std::ranges::find(r.body_comp, body, [](const auto& e) { return e.first; });
  // An entry holding none counts as an assignment to the root and wins over the step's component.
  // The caller gets none for the root, for a missing step and for an id that names no component
  // alike.
  if (it != r.body_comp.end()) {
    comp = it->second;
  } else {
    const Step* s = recipe_step_by_id(r, body.step);
    if (!s)
      return std::nullopt;
    comp = s->component;
  }
  if (comp && !find_comp(r, *comp))
    return std::nullopt;
  return comp;
}

std::optional<CompId> doc_step_component(const Document& doc, StepId id) {
  for (const auto& s : doc_committed_recipe(doc).steps)
    if (s.id == id)
      return s.component;
  return std::nullopt;
}

bool doc_component_visible(const Document& doc, CompId comp) {
  return !doc_committed_recipe(doc).hidden_comps.contains(comp);
}

bool doc_component_shown_with_parents(const Document& doc, CompId comp) {
  const Recipe& r = doc_committed_recipe(doc);
  std::optional<CompId> id = comp;
  // The extra pass is for reaching the root: with 2 under 1, the passes see 2, 1 and then none. A
  // missing parent or a loop with nothing hidden in it counts as shown.
  for (std::size_t n = 0; n < r.components.size() + 1; ++n) {
    if (!id)
      return true;
    if (r.hidden_comps.contains(*id))
      return false;
    const Component* c = find_comp(r, *id);
    if (!c)
      return true;
    id = c->parent;
  }
  return true;
}

bool component_is_ancestor_or_self(const Document& doc, std::optional<CompId> a, CompId b) {
  const Recipe& r = doc_committed_recipe(doc);
  std::optional<CompId> cur = b;
  // Moving up at most once per component is enough to reach none, so asking with a = none succeeds
  // at the root. In a loop that lacks a, the count runs out and the last comparison gives false.
  for (std::size_t n = 0; cur != a && n < r.components.size(); ++n) {
    if (!cur)
      return false;
    const Component* c = find_comp(r, *cur);
    if (!c)
      return false;
    cur = c->parent;
  }
  return cur == a;
}

bool is_component_grounded(const Document& doc, CompId comp) {
  return doc_committed_recipe(doc).grounded.contains(comp);
}

std::set<CompId> joint_connected_components(const Document& doc, std::optional<StepId> limit_step,
                                            CompId start) {
  const Recipe& r = doc_committed_recipe(doc);
  std::size_t limit = std::min<std::size_t>(r.marker, r.steps.size());
  // The limit step itself is left out: with the marker at 10 and that step at index 4, steps 0 to
  // 3 count. An id that is not found leaves the marker's limit.
  if (limit_step)
    if (auto idx = recipe_step_index(r, *limit_step))
      limit = std::min(limit, *idx);
  std::vector<std::pair<std::optional<CompId>, std::optional<CompId>>> pairs;
  for (std::size_t i = 0; i < limit; ++i)
    if (const auto* j = std::get_if<Joint>(&r.steps[i].kind); j && !r.steps[i].suppressed)
      pairs.emplace_back(j->one_comp, j->two_comp);
  // result doubles as the visited set, so each component is stacked once and loops of joints end.
  std::set<CompId> result{start};
  std::vector<CompId> stack{start};
  while (!stack.empty()) {
    const CompId c = stack.back();
    stack.pop_back();
    auto visit = [&](CompId n) {
      if (result.insert(n).second)
        stack.push_back(n);
    };
    // Only children are followed, not the parent. With 7 under 5 and a joint between 3 and 5,
    // starting at 3 gives 3, 5 and 7, but starting at 7 gives 7 alone.
    for (const auto& x : r.components)
      if (x.parent == c)
        visit(x.id);
    // A joint with the root on one side links nothing, so two components each jointed to the root
    // are not tied by that.
    for (const auto& [one, two] : pairs) {
      if (one == c && two)
        visit(*two);
      else if (two == c && one)
        visit(*one);
    }
  }
  return result;
}

void replace_variant_table(Recipe& recipe, const VariantTable& table) {
  recipe.variants = table;
}

} // namespace kovra::doc
