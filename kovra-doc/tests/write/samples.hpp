#pragma once

// One sample payload of each of the 45 step kinds, with its compact text and the references
// it records, both written out by hand from the file format (not produced by the writers).

#include <string>
#include <vector>

#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc::test {

struct StepSample {
  StepKind kind;
  std::string compact; // the expected compact text
  CollectedRefs refs;  // the expected recording, in write order (nothing sorted)
};

// Indexed by the step kind's index.
[[nodiscard]] const std::vector<StepSample>& step_samples();

// A face reference of body (origin, 0) naming a face of step `origin` with the given role.
[[nodiscard]] TopoRef face_ref(StepId origin, const char* role);
// The edge between the faces "side" and "start" of step 4, body (4, 0), without a hint.
[[nodiscard]] TopoRef edge_ref();

} // namespace kovra::doc::test
