#pragma once

// What the whole-design tests share: the real evaluator behind a wrapper that records which
// steps it was asked to evaluate, and the comparison of two documents' bodies.

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval::test {

// The real evaluator behind a watcher a test gives: every call is passed through, and each
// evaluation runs inside `Watch::around(ctx, evaluate)`. One watcher is shared by the evaluator
// and its forks for worker threads.
template <class Watch> class WatchedEvaluator final : public doc::StepEvaluator {
public:
  WatchedEvaluator(std::unique_ptr<doc::StepEvaluator> real, std::shared_ptr<Watch> watch)
      : real_(std::move(real)), watch_(std::move(watch)) {}

  [[nodiscard]] std::uint64_t cache_version() const override { return real_->cache_version(); }
  [[nodiscard]] std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override {
    return real_->plugin_fingerprint(kind);
  }
  [[nodiscard]] std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    return watch_->around(ctx, [&] { return real_->evaluate(ctx); });
  }
  [[nodiscard]] std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override {
    return real_->store_output(out);
  }
  [[nodiscard]] LaterStore store_output_later(const doc::COutPtr& out) override {
    return real_->store_output_later(out);
  }
  [[nodiscard]] std::uint64_t output_revision(const doc::COutPtr& out) const override {
    return real_->output_revision(out);
  }
  void release_working_data(std::span<const doc::COutPtr> outputs) override {
    real_->release_working_data(outputs);
  }
  [[nodiscard]] std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    return real_->load_output(bytes);
  }
  [[nodiscard]] std::vector<std::optional<doc::COutPtr>> load_outputs(std::span<const std::size_t> sizes,
                                                                      const EntryReader& read,
                                                                      doc::SolidChecks checks) override {
    return real_->load_outputs(sizes, read, checks);
  }
  [[nodiscard]] bool check_output(const doc::COutPtr& out) override { return real_->check_output(out); }
  [[nodiscard]] std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    auto fork = real_->fork_for_thread();
    if (!fork)
      return nullptr;
    return std::make_unique<WatchedEvaluator>(std::move(fork), watch_);
  }
  void adopt_thread_id() override { real_->adopt_thread_id(); }
  void release_thread_id() override { real_->release_thread_id(); }

private:
  std::unique_ptr<doc::StepEvaluator> real_;
  std::shared_ptr<Watch> watch_;
};

// The ids of the steps evaluated, shared by an evaluator and its forks.
struct EvaluationLog {
  std::mutex mutex;
  std::vector<doc::StepId> steps;

  template <class Evaluate> auto around(const doc::EvalContext& ctx, Evaluate&& evaluate) {
    {
      std::scoped_lock lock(mutex);
      steps.push_back(ctx.step.id);
    }
    return evaluate();
  }

  // The ids recorded since the last call, sorted; the log is emptied.
  [[nodiscard]] std::vector<doc::StepId> take() {
    std::scoped_lock lock(mutex);
    std::vector<doc::StepId> out = std::move(steps);
    steps.clear();
    std::ranges::sort(out);
    return out;
  }
};

// The real evaluator; every call of evaluate is logged, everything else is passed through.
using CountingEvaluator = WatchedEvaluator<EvaluationLog>;

[[nodiscard]] inline std::unique_ptr<doc::StepEvaluator>
counting_evaluator(std::shared_ptr<EvaluationLog> log) {
  return std::make_unique<CountingEvaluator>(make_step_evaluator(0.05), std::move(log));
}

// A design whose evaluator logs the steps it evaluates.
struct CountedDesign : Design {
  std::shared_ptr<EvaluationLog> log = std::make_shared<EvaluationLog>();
  CountedDesign() { doc = doc::doc_new(counting_evaluator(log)); }
};

// A document saved (save counter 1) and opened again behind a counting evaluator, its first
// recompute waited for: `log` holds the steps that recompute evaluated. `doc` is null, with the
// failure reported, when the save or the open fails.
struct Reopened {
  std::unique_ptr<doc::Document> doc;
  std::shared_ptr<EvaluationLog> log = std::make_shared<EvaluationLog>();
};

[[nodiscard]] inline Reopened reopen(doc::Document& d) {
  Reopened r;
  const auto bytes = doc::save_document(d, 1);
  if (!bytes) {
    ADD_FAILURE() << bytes.error();
    return r;
  }
  auto opened = doc::open_document(*bytes, counting_evaluator(r.log));
  if (!opened) {
    ADD_FAILURE() << opened.error();
    return r;
  }
  r.doc = std::move(*opened);
  doc::doc_wait_recompute(*r.doc);
  return r;
}

// The same bodies under the same keys, with the same names, element names and volumes.
inline void expect_same_bodies(const doc::Document& a, const doc::Document& b) {
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  for (const auto& [key, entry] : a.bodies) {
    SCOPED_TRACE("body " + std::to_string(key.step) + "/" + std::to_string(key.index));
    const doc::BodyEntry* other = doc::doc_body_entry(b, key);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->step, entry.step);
    EXPECT_EQ(other->body.key, entry.body.key);
    EXPECT_EQ(other->body.name, entry.body.name);
    ASSERT_TRUE(entry.body.elements && other->body.elements);
    EXPECT_EQ(*other->body.elements, *entry.body.elements);
    const double v = volume_of(entry.body);
    EXPECT_NEAR(volume_of(other->body), v, 1e-9 * v);
  }
}

} // namespace kovra::eval::test
