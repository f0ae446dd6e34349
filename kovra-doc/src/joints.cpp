/*
 * Answers questions about joints by reading the committed recipe, and changes one thing, the set
 * of grounded components, through doc_commit. A joint moves the whole group of components
 * connected to its first side, so a joint is refused if that group holds the second side or a
 * grounded component. Grounding makes the opposite check against the existing joints, which keeps
 * the two rules in step. Body lists come from replaying the step outputs up to a bound. The
 * motions of a joint are identified by position, and that position also indexes its values and
 * limits.
 */
#include "kovra-doc/src/joints.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "kovra-doc/src/components.hpp"

namespace kovra::doc {
namespace {

// The component's name, or "Kořen" for the root and for an id that no longer exists.
std::string display_name(const Document& doc, std::optional<CompId> comp) {
  if (comp)
    if (auto c = doc_find_component(doc, *comp))
      return c->name;
  return "Kořen";
}

// Number of leading steps that count: the marker, clamped to the step count, and cut further to
// the index of the edited step. With 10 steps, marker 8 and the edited step at index 5, the result
// is 5, so steps 0 to 4 count. An id not in the recipe leaves the marker bound.
std::size_t step_bound(const Recipe& r, std::optional<StepId> edited) {
  std::size_t bound = std::min<std::size_t>(r.marker, r.steps.size());
  if (edited)
    if (auto idx = recipe_step_index(r, *edited))
      bound = std::min(bound, *idx);
  return bound;
}

// Cyclic order x, y, z, x, so two calls from any axis give the two others.
JointAxis next_axis(JointAxis a) {
  switch (a) {
  case JointAxis::x:
    return JointAxis::y;
  case JointAxis::y:
    return JointAxis::z;
  case JointAxis::z:
    return JointAxis::x;
  }
  return JointAxis::x;
}

} // namespace

std::expected<std::vector<BodyId>, DocError> doc_joint_bodies(const Document& doc,
                                                              std::optional<StepId> edited,
                                                              std::optional<CompId> one,
                                                              std::optional<CompId> two) {
  // Two absent components also compare equal, so root against root is refused here and the next
  // check only meets a root on the first side. A root on the second side is allowed.
  if (one == two)
    return refuse("Obě strany kloubu leží ve stejné komponentě");
  if (!one)
    return refuse("Komponenta 1 je kořen dokumentu: tělesa nejdřív vložte do komponenty");
  // Everything that moves along with the first side; if the second side is already in it, the new
  // joint would close a loop.
  const std::set<CompId> group = joint_connected_components(doc, edited, *one);
  if (two && group.contains(*two))
    return refuse(
        fmt::format("Komponenty {} a {} už jsou spojené (jiným kloubem nebo jako podkomponenta); smyčky "
                    "kloubů Kovra zatím neřeší",
                    display_name(doc, one), display_name(doc, two)));
  const Recipe& r = doc_committed_recipe(doc);
  for (CompId c : group)
    if (r.grounded.contains(c))
      return refuse(fmt::format("Komponenta {} je ukotvená a kloub ji nepřesune", display_name(doc, c)));
  std::vector<BodyId> bodies;
  // The ascending order of doc_bodies_before carries over to the result. Bodies without a
  // component are skipped.
  for (const BodyId& b : doc_bodies_before(doc, edited))
    if (auto c = doc_find_body_comp(doc, b); c && group.contains(*c))
      bodies.push_back(b);
  if (bodies.empty())
    return refuse(fmt::format("Komponenta {} nemá žádné těleso", display_name(doc, one)));
  return bodies;
}

std::expected<void, DocError> doc_set_component_grounded(Document& doc, CompId comp, bool grounded) {
  const bool is = doc_committed_recipe(doc).grounded.contains(comp);
  // Nothing changes, so no commit is made.
  if (is == grounded)
    return {};
  if (grounded) {
    for (const auto& [id, joint] : doc_joint_steps(doc)) {
      // The id was just read from the same committed recipe, so the lookup finds its step.
      // Suppressed joints move nothing and do not block grounding.
      if (recipe_step_by_id(doc_committed_recipe(doc), id)->suppressed || !joint.one_comp)
        continue;
      // Passing the joint's own id as the edited step gives the same group that doc_joint_bodies
      // tests for this joint.
      if (joint_connected_components(doc, id, *joint.one_comp).contains(comp))
        return refuse(fmt::format(
            "Komponentu {} pohybuje kloub mezi {} a {}; nejdřív kloub smažte nebo potlačte",
            display_name(doc, comp), display_name(doc, joint.one_comp), display_name(doc, joint.two_comp)));
    }
  }
  return doc_commit(doc, [&](Recipe& r) -> std::expected<void, DocError> {
    if (grounded)
      r.grounded.insert(comp);
    else
      r.grounded.erase(comp);
    return {};
  });
}

std::vector<std::pair<StepId, Joint>> doc_joint_steps(const Document& doc) {
  std::vector<std::pair<StepId, Joint>> out;
  for (const auto& s : doc_committed_recipe(doc).steps)
    if (const auto* j = std::get_if<Joint>(&s.kind))
      out.emplace_back(s.id, *j);
  return out;
}

std::vector<BodyId> doc_bodies_before(const Document& doc, std::optional<StepId> edited) {
  const Recipe& r = doc_committed_recipe(doc);
  const std::size_t bound = step_bound(r, edited);
  std::set<BodyId> bodies;
  for (std::size_t i = 0; i < bound; ++i) {
    const Step& s = r.steps[i];
    if (s.suppressed)
      continue;
    auto it = doc.step_outputs.find(s.id);
    if (it == doc.step_outputs.end() || !it->second)
      continue;
    // Within a step, additions come before removals, so a key in both lists ends up absent; a
    // later step may add it again.
    for (const auto& b : it->second->bodies)
      bodies.insert(b.key);
    for (const auto& b : it->second->removed)
      bodies.erase(b);
  }
  return {bodies.begin(), bodies.end()};
}

// The order of the returned entries matters: entry i belongs to values[i] and limits[i] of the
// joint.
std::vector<JointDof> joint_kind_dofs(JointMotion motion, JointAxis axis) {
  using enum DofKind;
  switch (motion) {
  case JointMotion::rigid:
    return {};
  case JointMotion::revolute:
    return {{rotation, axis}};
  case JointMotion::slider:
    return {{translation, axis}};
  case JointMotion::cylindrical:
    return {{rotation, axis}, {translation, axis}};
  case JointMotion::planar: {
    // The two slides lie in the plane perpendicular to the axis: for axis z they are x, then y.
    const JointAxis b = next_axis(axis);
    return {{rotation, axis}, {translation, b}, {translation, next_axis(b)}};
  }
  case JointMotion::ball:
    // A ball joint turns about all three axes, so the given axis is ignored.
    return {{rotation, JointAxis::x}, {rotation, JointAxis::y}, {rotation, JointAxis::z}};
  }
  return {};
}

std::vector<JointDof> joint_dofs(const Joint& joint) {
  return joint_kind_dofs(joint.motion, joint.axis);
}

ExprText joint_dof_value(const Joint& joint, std::size_t i) {
  return i < joint.values.size() ? joint.values[i] : ExprText{"0"};
}

std::pair<std::optional<ExprText>, std::optional<ExprText>> joint_dof_limits(const Joint& joint,
                                                                             std::size_t i) {
  if (i >= joint.limits.size())
    return {};
  return {joint.limits[i].min, joint.limits[i].max};
}

} // namespace kovra::doc
