#include "kovra-doc/src/refs.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::doc {

namespace {

template <class T> void sort_unique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Runs `write` with a fresh collector installed and returns what it reported; the slot is
// given back its earlier content, so a collection nested in another leaves the outer lists
// as they were.
template <class F> CollectedRefs collect_with(F&& write) {
  auto outer = refs_swap_collector(CollectedRefs{});
  try {
    (void)write();
  } catch (...) {
    // Collecting never fails: the lists hold what was reported before the failure.
  }
  auto mine = refs_swap_collector(std::move(outer));
  CollectedRefs out = mine ? std::move(*mine) : CollectedRefs{};
  normalise_collected_refs(out);
  return out;
}

// Puts the earlier rewrite callback back when a rewrite leaves, however it leaves.
class HookRestore {
public:
  explicit HookRestore(std::optional<RewriteCallback> earlier) : earlier_(std::move(earlier)) {}
  HookRestore(const HookRestore&) = delete;
  HookRestore& operator=(const HookRestore&) = delete;
  ~HookRestore() { (void)refs_set_hook(std::move(earlier_)); }

private:
  std::optional<RewriteCallback> earlier_;
};

// Writes the step's value tree for what it reports. A sketch's drawing reports nothing, and its
// tree can hold a million entities (and be made only on the first ask): the step goes without it.
void write_step_for_refs(const Step& step) {
  if (const auto* sketch = std::get_if<Sketch>(&step.kind); sketch && !sketch->data.is_null()) {
    Step bare = step; // the copy shares the drawing until it is let go here
    std::get<Sketch>(bare.kind).data = SketchJson();
    (void)write_step_value(bare);
    return;
  }
  (void)write_step_value(step);
}

} // namespace

void normalise_collected_refs(CollectedRefs& refs) {
  sort_unique(refs.step_refs);
  sort_unique(refs.body_refs);
  sort_unique(refs.files);
  sort_unique(refs.idents);
}

CollectedRefs step_kind_collect_refs(const StepKind& kind) {
  // A sketch's drawing names nothing of the document, and writing it out would copy a tree that
  // can hold a million entities on every recompute: its plane and dimensions are all it reports.
  if (const auto* sketch = std::get_if<Sketch>(&kind); sketch && !sketch->data.is_null()) {
    const StepKind bare{Sketch{sketch->plane, sketch->dims, SketchJson()}};
    return collect_with([&] { return write_step_kind_value(bare); });
  }
  return collect_with([&] { return write_step_kind_value(kind); });
}

CollectedRefs step_collect_refs(const Step& step) {
  return step_kind_collect_refs(step.kind);
}

CollectedRefs recipe_collect_refs(const Recipe& recipe) {
  // Step by step: what the steps report is the same as for the whole list written at once, and
  // only one step's value tree is held at a time (that of 100,000 steps took more memory than
  // the steps themselves).
  return collect_with([&] {
    for (const Step& step : recipe.steps)
      write_step_for_refs(step);
    return 0;
  });
}

std::vector<std::string> recipe_file_names(const Recipe& recipe) {
  // A batch of steps at a time: the other lists, of 100,000 steps, took a third as much memory
  // as the steps themselves.
  constexpr std::size_t kBatch = 1024;
  std::vector<std::string> files;
  for (std::size_t from = 0; from < recipe.steps.size(); from += kBatch) {
    const std::size_t to = std::min(recipe.steps.size(), from + kBatch);
    CollectedRefs batch = collect_with([&] {
      for (std::size_t i = from; i < to; ++i)
        write_step_for_refs(recipe.steps[i]);
      return 0;
    });
    std::ranges::move(batch.files, std::back_inserter(files));
  }
  sort_unique(files);
  return files;
}

std::expected<StepKind, std::string> rewrite_step_kind_exprs(const StepKind& kind, RewriteCallback callback) {
  nlohmann::json tree;
  try {
    tree = write_step_kind_value(kind);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  HookRestore restore(refs_set_hook(std::move(callback)));
  return read_step_kind(std::move(tree));
}

std::expected<StepKind, std::string> rewrite_step_exprs(const Step& step, RewriteCallback callback) {
  return rewrite_step_kind_exprs(step.kind, std::move(callback));
}

} // namespace kovra::doc
