#pragma once

// The step fingerprint: a 64-bit FNV-1a hash over everything a step's result depends on, so
// that a step whose fingerprint is found in the step cache need not be evaluated again.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/refs_context.hpp"

namespace kovra::doc {

// What one step's fingerprint is computed from, all of it from the running recompute.
struct FingerprintInputs {
  std::uint64_t cache_version = 0;
  const Step& step;
  const CollectedRefs& refs;            // step_refs, body_refs, files, idents sorted without repeats
  std::uint64_t plugin_fingerprint = 0; // 0 for a step that is not a plugin step
  const std::map<StepId, std::uint64_t>& step_fingerprints;
  const std::map<StepId, COutPtr>& step_outputs;
  const std::map<BodyId, BodyEntry>& bodies;
  const ParamTable& params;
  std::span<const std::string> identifiers; // of all expression texts, ascending, each once
};

// Bytes fed, in order (numbers as 8 little-endian bytes): cache version; step id; length and
// bytes of the payload's compact JSON; the plugin fingerprint when not 0; (id, fingerprint) of
// every referenced step that has a fingerprint and an output; (step, index, fingerprint) of
// every referenced body that exists; (length, bytes, value) of every identifier that is a
// number; (length, bytes) of every embedded-file name. Nothing else: the fingerprints name the
// cached outputs in saved files. The steps named as origins of elements need not enter: an
// element is looked up in a referenced body, whose entry carries the fingerprint of the step
// that last wrote it, and that fingerprint covers every step the body came from.
[[nodiscard]] std::uint64_t step_fingerprint(const FingerprintInputs& in);

} // namespace kovra::doc
