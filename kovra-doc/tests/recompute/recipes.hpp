/*
 * Gives the tests short builders for step kinds, steps and whole recipes, with fixed values for
 * whatever a test does not vary. The kinds go into make_step, and the steps into make_recipe,
 * which derives the marker and the next free id from them.
 */
#pragma once

// Small recipes for the recompute tests, built from the real records.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc::test {

inline StepKind sketch_kind() {
  return Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{nlohmann::json::object()}};
}

// The distance is kept as expression text and not checked here, so tests can pass parameter names
// or broken expressions. Targets are the existing bodies the extrusion joins onto.
inline StepKind extrude_kind(StepId sketch, std::string distance, std::vector<BodyId> targets = {}) {
  return Extrude{ProfileSel{ProfileSketch{StepRef{sketch}, {RegionRef{{1}, std::nullopt}}}},
                 Direction{DirectionTwo{Extent{ExtentAll{}}}},
                 Extent{ExprText{std::move(distance)}},
                 "0",
                 "0",
                 Operation::join,
                 std::move(targets)};
}

inline StepKind box_kind(std::string length) {
  return Primitive{PrimShape{PrimBox{std::move(length), "10", "10"}},
                   PlaneRef{OriginPlane::xy},
                   {"0", "0", "0"},
                   Operation::new_body,
                   {},
                   false};
}

inline StepKind delete_kind(std::vector<BodyId> bodies) {
  return DeleteBodies{std::move(bodies)};
}

inline Step make_step(StepId id, StepKind kind, std::string name = {}) {
  Step s;
  s.id = id;
  // Expected error texts quote this default name, such as 'Krok 2'.
  s.name = name.empty() ? "Krok " + std::to_string(id) : std::move(name);
  s.kind = std::move(kind);
  return s;
}

inline Recipe make_recipe(std::vector<Step> steps, std::vector<UserParam> params = {}) {
  Recipe r;
  r.steps = std::move(steps);
  r.params = std::move(params);
  // The marker stands behind the last step, so the whole recipe is active.
  r.marker = r.steps.size();
  // Ends one past the largest id, whatever the order: ids 2 to 5 give 6, an empty recipe gives 1.
  r.next_id = 1;
  for (const Step& s : r.steps)
    r.next_id = std::max(r.next_id, s.id + 1);
  return r;
}

inline UserParam mm_param(std::string name, std::string expr) {
  return UserParam{std::move(name), Unit::mm, ExprText{std::move(expr)}, {}};
}

} // namespace kovra::doc::test
