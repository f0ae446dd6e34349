#pragma once

// The document tests' own recipes (a sketch, an extrusion of it, a group) and a fixture that lists
// the step ids of the recipe.

#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/tests/document/doc_fixture.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc::test {

inline StepKind sketch_kind() {
  return Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{}};
}

inline StepKind extrude_of(StepId sketch, std::string distance = "10") {
  Extrude e;
  e.profile = ProfileSketch{StepRef{sketch}, {}};
  e.extent = Extent{ExprText{std::move(distance)}};
  e.taper = ExprText{"0"};
  e.start_offset = ExprText{"0"};
  return e;
}

// A step naming bodies only (the solids and holes of a group).
inline StepKind group_of(std::vector<BodyId> solids) {
  return Group{std::move(solids), {}};
}

// One fixture type for the units that share the suite name.
struct Fixture : DocFixture {
  std::vector<StepId> step_ids() const {
    std::vector<StepId> out;
    for (const auto& s : doc->recipe.steps)
      out.push_back(s.id);
    return out;
  }
};

} // namespace kovra::doc::test
