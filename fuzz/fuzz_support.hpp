#pragma once

// What the fuzz harnesses share: the input as text or bytes, and an evaluator that evaluates
// every step to an empty output, so that opening and saving a document exercise the file code
// without the geometry kernel's running time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

class EmptyEvaluator final : public doc::StepEvaluator {
public:
  std::uint64_t cache_version() const override { return 1; }
  std::uint64_t plugin_fingerprint(const doc::StepKind&) const override { return 0; }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext&) override {
    return std::make_shared<const doc::COut>();
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr&) override { return std::nullopt; }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t>) override { return std::nullopt; }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    return std::make_unique<EmptyEvaluator>();
  }
  void adopt_thread_id() override {}
  void release_thread_id() override {}
};

} // namespace kovra::fuzz
