#pragma once

// A tool whose outcome, edit preview and transform the test scripts, which counts its builds and
// finishes; a tool whose handles, click points and value fields the test sets; and an evaluator that makes
// every step take a given time on the fake driver's clock, so that preview hand-overs are as slow as a test
// needs.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app::test {

struct ToolScript {
  std::string title = "Vysunutí";
  ToolOutcome outcome = ToolNothing{};
  std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step;
  std::optional<PreviewTransform> transform;
  std::function<void(App&, bool)> on_finish;
  mutable int builds = 0;
  int finishes = 0;
  bool last_commit = false;
};

class ScriptedTool final : public Tool {
public:
  explicit ScriptedTool(std::shared_ptr<ToolScript> script) : script_(std::move(script)) {}
  [[nodiscard]] std::string title() const override { return script_->title; }
  [[nodiscard]] ToolId id() const override { return ToolId{"extrude", 34}; }
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput>, const App&) const override {
    ++script_->builds;
    return script_->outcome;
  }
  void finish(App& app, bool commit) override {
    ++script_->finishes;
    script_->last_commit = commit;
    if (script_->on_finish)
      script_->on_finish(app, commit);
  }
  [[nodiscard]] std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const override {
    return script_->preview_step;
  }
  [[nodiscard]] std::optional<PreviewTransform> preview_transform(const App&,
                                                                  std::span<const ToolInput>) const override {
    return script_->transform;
  }

private:
  std::shared_ptr<ToolScript> script_;
};

// A tool whose marks the test sets: handles with their descriptions, click points, point slots,
// value fields with their anchor, and the outcome it builds from the fields' texts.
struct MarkScript {
  std::vector<ToolHandle> handles;
  std::vector<HandleInfo> infos;
  std::vector<ClickPoint> click_points;
  std::vector<std::size_t> point_slots;
  std::vector<ui::ValueField> fields;
  ValueAnchor anchor;
  std::function<ToolOutcome(const std::vector<ui::ValueField>&)> outcome;
  std::vector<std::size_t> clicked;
  int finishes = 0;
  bool last_commit = false;
};

class MarkTool : public Tool {
public:
  explicit MarkTool(std::shared_ptr<MarkScript> script) : script_(std::move(script)) {}
  [[nodiscard]] std::string title() const override { return "Vysunutí"; }
  [[nodiscard]] ToolId id() const override { return ToolId{"extrude", 34}; }
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput>, const App&) const override {
    return script_->outcome ? script_->outcome(script_->fields) : ToolOutcome{ToolNothing{}};
  }
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput>, const App&) const override {
    return script_->handles;
  }
  [[nodiscard]] HandleInfo handle_info(std::size_t i) const override {
    return i < script_->infos.size() ? script_->infos[i] : HandleInfo{};
  }
  [[nodiscard]] ValueAnchor value_anchor(std::span<const ToolInput>) const override {
    return script_->anchor;
  }
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override {
    std::vector<ui::ValueField*> out;
    for (ui::ValueField& f : script_->fields)
      out.push_back(&f);
    return out;
  }
  [[nodiscard]] std::vector<ClickPoint> click_points(const App&) const override {
    return script_->click_points;
  }
  void click_point(std::size_t index) override { script_->clicked.push_back(index); }
  [[nodiscard]] std::vector<std::size_t> point_slots() const override { return script_->point_slots; }
  void finish(App&, bool commit) override {
    ++script_->finishes;
    script_->last_commit = commit;
  }

private:
  std::shared_ptr<MarkScript> script_;
};

// Every step advances the driver's clock by `seconds` and gives an empty result.
class ClockEvaluator final : public doc::StepEvaluator {
public:
  ClockEvaluator(platform::FakeFrameDriver& driver, std::shared_ptr<std::atomic<double>> seconds)
      : driver_(driver), seconds_(std::move(seconds)) {}
  std::uint64_t cache_version() const override { return 1; }
  std::uint64_t plugin_fingerprint(const doc::StepKind&) const override { return 0; }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext&) override {
    driver_.advance(seconds_->load());
    return std::make_shared<const doc::COut>();
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr&) override { return std::nullopt; }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t>) override { return std::nullopt; }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    return std::make_unique<ClockEvaluator>(driver_, seconds_);
  }
  void adopt_thread_id() override {}
  void release_thread_id() override {}

private:
  platform::FakeFrameDriver& driver_;
  std::shared_ptr<std::atomic<double>> seconds_;
};

// A step of its own for each number: sketches that differ in a dimension, so the document's step
// cache never answers one for another.
inline doc::StepKind numbered_sketch(int n) {
  doc::Sketch s{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}};
  s.dims.push_back(doc::SketchDim{"n" + std::to_string(n), doc::Unit::mm, "1"});
  return s;
}

} // namespace kovra::app::test
