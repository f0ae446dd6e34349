#pragma once

// An evaluation context for one step outside a document, and a routine table whose slots tests
// replace one by one.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval::test {

// Everything an EvalContext borrows, owned here.
struct StepUnderTest {
  explicit StepUnderTest(doc::StepKind kind, doc::StepId id = 7) {
    step.id = id;
    step.name = "Krok";
    step.kind = std::move(kind);
  }
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;
  std::shared_ptr<doc::RecomputeProgress> progress;

  // Adds a body the step sees as its input.
  void add_input(doc::CBody body) {
    const doc::BodyId key = body.key;
    bodies.insert_or_assign(key, doc::BodyEntry{std::move(body), key.step, 0});
  }

  [[nodiscard]] doc::EvalContext ctx() const {
    std::set<doc::BodyId> inputs;
    for (const auto& [key, entry] : bodies)
      inputs.insert(key);
    return doc::EvalContext{step, params, outputs, bodies, files, {}, std::move(inputs), {}, progress.get()};
  }
};

// The payload of StepKind alternative `index`, default-made (eval_fixture.cpp).
[[nodiscard]] doc::StepKind kind_at(std::size_t index);

inline constexpr std::size_t kDeleteKind = 10; // "delete": no payload fields a test must fill

} // namespace kovra::eval::test
