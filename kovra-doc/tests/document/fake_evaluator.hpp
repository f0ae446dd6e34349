#pragma once

// A scripted evaluator for tests: it returns outputs prepared per step (bodies with opaque
// geometry, errors, warnings), or one fresh body named "Těleso <id>" for a step without a
// script, and records every call with the thread that made it and the binding it held.
// Forks share the script and the record.

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::doc {
// Readable step statuses in test failures.
inline void PrintTo(const StepStatus& s, std::ostream* os) {
  static constexpr const char* kinds[] = {"done", "warning", "error", "suppressed"};
  *os << kinds[static_cast<int>(s.kind)] << (s.text.empty() ? "" : ": ") << s.text;
}
} // namespace kovra::doc

namespace kovra::doc::test {

// Opaque geometry that only tells which step and body made it.
struct FakeGeom final : BodyGeom {
  BodyId made_by;
  explicit FakeGeom(BodyId b) : made_by(b) {}
};

[[nodiscard]] inline CBody fake_body(BodyId key, std::string name,
                                     std::optional<BodyId> source = std::nullopt) {
  return CBody{key, std::move(name), std::make_shared<const FakeGeom>(key),
               std::make_shared<const ElementMap>(), source};
}

class FakeEvaluator final : public StepEvaluator {
public:
  struct Script {
    std::expected<COutPtr, std::string> outcome;
    std::vector<std::string> warnings;
  };
  struct Call {
    StepId step = 0;
    std::thread::id thread;
    core::SolidOwnerId thread_owner = 0; // the calling thread's slot during the call
  };
  // An output handed back by release_working_data: the step that made it and how many steps had
  // been evaluated then.
  struct Release {
    StepId step = 0;
    std::size_t after_calls = 0;
    friend bool operator==(const Release&, const Release&) = default;
  };
  struct Shared {
    std::mutex mutex;
    std::map<StepId, Script> scripts;
    std::vector<Call> calls;
    std::map<const COut*, StepId> made; // every output given out, by the step it was given for
    std::vector<Release> released;
  };

  FakeEvaluator() : shared_(std::make_shared<Shared>()) {}
  FakeEvaluator(std::shared_ptr<Shared> shared, std::optional<core::SolidOwnerId> owner)
      : shared_(std::move(shared)), owner_(owner) {}

  [[nodiscard]] std::shared_ptr<Shared> shared() const { return shared_; }
  [[nodiscard]] std::optional<core::SolidOwnerId> held_owner() const { return owner_; }

  void prepare(StepId step, COut out, std::vector<std::string> warnings = {}) {
    std::lock_guard lock(shared_->mutex);
    shared_->scripts[step] = Script{std::make_shared<const COut>(std::move(out)), std::move(warnings)};
  }
  void prepare_error(StepId step, std::string text) {
    std::lock_guard lock(shared_->mutex);
    shared_->scripts[step] = Script{std::unexpected(std::move(text)), {}};
  }
  [[nodiscard]] std::vector<Call> calls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
  }
  [[nodiscard]] std::vector<StepId> called_steps() const {
    std::vector<StepId> out;
    for (const auto& c : calls())
      out.push_back(c.step);
    return out;
  }

  std::uint64_t cache_version() const override { return 4; }
  std::uint64_t plugin_fingerprint(const StepKind& kind) const override {
    return std::holds_alternative<PluginStep>(kind) ? 0x63687962695f706cULL : 0;
  }

  std::expected<COutPtr, std::string> evaluate(const EvalContext& ctx) override {
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back(Call{ctx.step.id, std::this_thread::get_id(), core::solid_owner_id_slot()});
    auto it = shared_->scripts.find(ctx.step.id);
    if (it == shared_->scripts.end()) {
      COut out;
      out.bodies.push_back(fake_body(BodyId{ctx.step.id, 0}, fmt::format("Těleso {}", ctx.step.id)));
      auto made = std::make_shared<const COut>(std::move(out));
      shared_->made[made.get()] = ctx.step.id;
      return made;
    }
    for (const auto& w : it->second.warnings)
      ctx.warnings.push_back(w);
    if (it->second.outcome)
      shared_->made[it->second.outcome->get()] = ctx.step.id;
    return it->second.outcome;
  }

  void release_working_data(std::span<const COutPtr> outputs) override {
    std::lock_guard lock(shared_->mutex);
    for (const COutPtr& out : outputs) {
      auto it = shared_->made.find(out.get());
      shared_->released.push_back(Release{it == shared_->made.end() ? 0 : it->second, shared_->calls.size()});
    }
  }
  [[nodiscard]] std::vector<Release> released() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->released;
  }

  // One line per body ("step index name") and per removed body ("- step index").
  std::optional<FileBytes> store_output(const COutPtr& out) override {
    if (!out)
      return std::nullopt;
    std::string text;
    for (const auto& b : out->bodies)
      text += fmt::format("{} {} {}\n", b.key.step, b.key.index, b.name);
    for (const auto& b : out->removed)
      text += fmt::format("- {} {}\n", b.step, b.index);
    return FileBytes(text.begin(), text.end());
  }

  std::optional<COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    const std::string text(bytes.begin(), bytes.end());
    COut out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find('\n', pos);
      if (end == std::string::npos)
        return std::nullopt;
      std::string_view line(text.data() + pos, end - pos);
      pos = end + 1;
      const bool removed = line.starts_with("- ");
      if (removed)
        line.remove_prefix(2);
      StepId step = 0;
      std::uint32_t index = 0;
      auto r1 = std::from_chars(line.data(), line.data() + line.size(), step);
      if (r1.ec != std::errc{} || r1.ptr == line.data() + line.size() || *r1.ptr != ' ')
        return std::nullopt;
      auto r2 = std::from_chars(r1.ptr + 1, line.data() + line.size(), index);
      if (r2.ec != std::errc{})
        return std::nullopt;
      if (removed) {
        out.removed.push_back(BodyId{step, index});
      } else {
        if (r2.ptr == line.data() + line.size() || *r2.ptr != ' ')
          return std::nullopt;
        out.bodies.push_back(
            fake_body(BodyId{step, index}, std::string(r2.ptr + 1, line.data() + line.size())));
      }
    }
    return std::make_shared<const COut>(std::move(out));
  }

  std::unique_ptr<StepEvaluator> fork_for_thread() override {
    return std::make_unique<FakeEvaluator>(shared_, take_thread_id());
  }
  void adopt_thread_id() override {
    if (!owner_)
      return;
    core::solid_owner_id_slot() = *owner_;
    owner_.reset();
  }
  void release_thread_id() override {
    if (owner_)
      return;
    owner_ = take_thread_id();
  }

private:
  // The calling thread's id (a fresh one when it has none), leaving the thread without one.
  static core::SolidOwnerId take_thread_id() {
    auto& slot = core::solid_owner_id_slot();
    core::SolidOwnerId id = slot;
    if (id == core::kSolidOwnerUnassigned || id == core::kSolidOwnerLent)
      id = core::next_solid_owner_id();
    slot = core::kSolidOwnerLent;
    return id;
  }

  std::shared_ptr<Shared> shared_;
  std::optional<core::SolidOwnerId> owner_;
};

// An evaluator that hands every call to the one it wraps: a test derives from it to watch or hold
// one kind of call. Its forks wrap the wrapped evaluator's forks alike.
class WrappingEvaluator : public StepEvaluator {
public:
  explicit WrappingEvaluator(std::unique_ptr<StepEvaluator> inner) : inner_(std::move(inner)) {}

  std::uint64_t cache_version() const override { return inner_->cache_version(); }
  std::uint64_t plugin_fingerprint(const StepKind& k) const override { return inner_->plugin_fingerprint(k); }
  std::expected<COutPtr, std::string> evaluate(const EvalContext& ctx) override {
    return inner_->evaluate(ctx);
  }
  std::optional<FileBytes> store_output(const COutPtr& out) override { return inner_->store_output(out); }
  std::optional<COutPtr> load_output(std::span<const std::uint8_t> b) override {
    return inner_->load_output(b);
  }
  std::unique_ptr<StepEvaluator> fork_for_thread() override { return wrap(inner_->fork_for_thread()); }
  void release_working_data(std::span<const COutPtr> outputs) override {
    inner_->release_working_data(outputs);
  }
  void adopt_thread_id() override { inner_->adopt_thread_id(); }
  void release_thread_id() override { inner_->release_thread_id(); }

protected:
  // The same kind of wrapper around `forked`.
  virtual std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) = 0;
  [[nodiscard]] StepEvaluator& inner() { return *inner_; }

private:
  std::unique_ptr<StepEvaluator> inner_;
};

} // namespace kovra::doc::test
