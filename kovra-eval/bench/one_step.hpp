#pragma once

// One step evaluated outside a document by the benchmarks: its kind, the bodies it reads as
// inputs, and the context the step routines are given.

#include <map>
#include <set>
#include <utility>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::eval::bench {

struct OneStep {
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  std::set<doc::BodyId> inputs;
  OneStep(doc::StepKind kind, doc::StepId id) {
    step.id = id;
    step.name = "Krok";
    step.kind = std::move(kind);
  }
  void add_input(doc::CBody body) {
    inputs.insert(body.key);
    const doc::BodyId key = body.key;
    bodies.insert_or_assign(key, doc::BodyEntry{std::move(body), key.step, 0});
  }
  doc::EvalContext ctx() const {
    return doc::EvalContext{step, params, outputs, bodies, files, {}, inputs, {}, nullptr};
  }
};

} // namespace kovra::eval::bench
