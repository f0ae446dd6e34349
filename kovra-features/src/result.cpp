/*
 * Validates kernel solids, gives each face its origin record, and saves work on solids whose
 * construction bytes were seen before. Two process-wide stores, each behind its own mutex, use the
 * bytes of MadeFrom as key: one remembers which keys passed the analysis, the other keeps whole
 * solids and hands out copies. On a miss in the kept solids a construction builds the shape,
 * passes it through feature_finish_made and may then offer it to feature_keep_made. Forgetting
 * empties both stores but leaves the reuse counter running, so its readers compare a value before
 * and after.
 */
#include "kovra-features/src/result.hpp"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace kovra::features {

namespace {

// The verdicts of solids made from known numbers, for every document of the process: the same
// holes drilled in two documents are the same solids too. Bounded by the bytes of the keys; once
// full it starts again from none.
class MadeVerdicts {
public:
  bool known(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return valid_.contains(key);
  }
  void note(const std::string& key) {
    std::lock_guard lock(mutex_);
    // A key already present leaves early: adding its size again would make bytes_ count more than
    // the set holds.
    if (valid_.contains(key)) {
      return;
    }
    // Only key bytes are counted, not the set's own overhead. A key that would take the total past
    // 32 MiB empties the set and then goes in itself.
    if (bytes_ + key.size() > kMaxBytes) {
      valid_.clear();
      bytes_ = 0;
    }
    valid_.insert(key);
    bytes_ += key.size();
  }
  void forget() {
    std::lock_guard lock(mutex_);
    valid_.clear();
    bytes_ = 0;
  }

private:
  static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> valid_;
  std::size_t bytes_ = 0;
};

MadeVerdicts& made_verdicts() {
  static MadeVerdicts verdicts;
  return verdicts;
}

// The kept solids, oldest first. Never destroyed: kernel shapes must not outlive the kernel's own
// statics at exit.
class KeptSolids {
public:
  std::optional<ShapeResult> copy(const std::string& key) {
    std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_) {
      if (kept.key != key) {
        continue;
      }
      // Copied under the lock, so no other thread can evict the entry while the kernel reads it. A
      // failed copy looks like a miss, and the caller makes the solid anew.
      occt::KernelResult<ShapeHandle> copied = occt::shape_copy(kept.solid.shape);
      if (!copied) {
        return std::nullopt;
      }
      return ShapeResult{kept.solid.origins, std::move(*copied)};
    }
    return std::nullopt;
  }
  void keep(const std::string& key, const ShapeResult& made) {
    if (key.size() > kMaxKeyBytes) {
      return;
    }
    // Copied before the lock is taken, so a slow copy holds up no other thread and a failed one
    // leaves the entries as they were.
    occt::KernelResult<ShapeHandle> copied = occt::shape_copy(made.shape);
    if (!copied) {
      return;
    }
    std::lock_guard lock(mutex_);
    // Removing the old entry first keeps keys unique and moves the solid to the newest place. It
    // also means that replacing one of 16 entries evicts no other, since only 15 remain at the
    // size check.
    std::erase_if(kept_, [&](const Kept& kept) { return kept.key == key; });
    if (kept_.size() >= kMaxKept) {
      kept_.erase(kept_.begin());
    }
    kept_.push_back({key, ShapeResult{made.origins, std::move(*copied)}});
  }
  void forget() {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }

private:
  struct Kept {
    std::string key;
    ShapeResult solid;
  };
  static constexpr std::size_t kMaxKept = 16;
  // Solids told by their kernel text (fused drills) have long keys; one past this is not kept.
  static constexpr std::size_t kMaxKeyBytes = std::size_t{2} << 20;
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

KeptSolids& kept_solids() {
  static KeptSolids* kept = new KeptSolids;
  return *kept;
}

// A plain statistic: no other data is published through it, so relaxed order is enough.
std::atomic<std::uint64_t> g_made_verdicts_reused{0};

FeatureError empty_result_error(std::string_view name) {
  return FeatureError{FeatureErrorKind::Invalid, std::string(name) + ": prázdný výsledek"};
}

ShapeResult with_origins(ShapeHandle handle) {
  ShapeResult result;
  result.shape = std::move(handle);
  const std::vector<std::int32_t> table = occt::shape_face_origins(result.shape);
  const auto faces = static_cast<std::size_t>(occt::shape_face_count(result.shape));
  result.origins.resize(faces);
  // A box with 6 faces needs 18 integers; its face 2 has index 1 and reads entries 3, 4 and 5.
  if (table.size() == faces * 3) {
    for (std::size_t i = 0; i < faces; ++i) {
      const std::int32_t code = table[i * 3];
      if (code >= 1 && code <= 6) {
        result.origins[i] = {static_cast<FaceOriginKind>(code), table[i * 3 + 1], table[i * 3 + 2]};
      }
    }
  }
  return result;
}

} // namespace

FeatureError feature_text_to_string(std::string text) {
  return {FeatureErrorKind::Kernel, std::move(text)};
}

std::string feature_error_fmt(const FeatureError& error) {
  switch (error.kind) {
  case FeatureErrorKind::Input:
    return "špatné zadání: " + error.text;
  case FeatureErrorKind::Kernel:
    return "jadro: " + error.text;
  case FeatureErrorKind::Invalid:
    // Leaves the switch so that the last return also serves a value outside the enum.
    break;
  }
  return "neplatný výsledek: " + error.text;
}

FeatureResult<ShapeHandle> feature_check_result(ShapeHandle handle, std::string_view name) {
  if (!occt::shape_is_valid(handle)) {
    return std::unexpected(
        FeatureError{FeatureErrorKind::Invalid, std::string(name) + ": těleso není platné"});
  }
  if (occt::shape_face_count(handle) == 0) {
    return std::unexpected(empty_result_error(name));
  }
  return handle;
}

FeatureResult<ShapeResult> feature_finish_result(ShapeHandle handle, std::string_view name) {
  FeatureResult<ShapeHandle> checked = feature_check_result(std::move(handle), name);
  if (!checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return with_origins(std::move(*checked));
}

FeatureResult<ShapeResult> feature_finish_kernel_result(occt::KernelResult<ShapeHandle> made,
                                                        std::string_view name) {
  if (!made) {
    return std::unexpected(feature_text_to_string(std::move(made.error())));
  }
  return feature_finish_result(std::move(*made), name);
}

// The zero byte ends the name, so "pin" and "pins" cannot run into the number bytes that follow
// and give equal keys, as long as no name holds a zero byte.
MadeFrom::MadeFrom(std::string_view construction) : bytes_(construction) {
  bytes_.push_back('\0');
}

void MadeFrom::add(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char raw[sizeof bits];
  std::memcpy(raw, &bits, sizeof bits);
  bytes_.append(raw, sizeof raw);
}

// The count goes first to keep neighbouring lists apart: {1, 2} then {3} gives 2 1 2 1 3, while
// {1} then {2, 3} gives 1 1 2 2 3. Without counts both would read 1 2 3.
void MadeFrom::add(std::span<const double> values) {
  add(static_cast<double>(values.size()));
  for (const double value : values) {
    add(value);
  }
}

void MadeFrom::add(std::string_view bytes) {
  add(static_cast<double>(bytes.size()));
  bytes_.append(bytes);
}

FeatureResult<ShapeHandle> feature_check_made(ShapeHandle handle, std::string_view name,
                                              const MadeFrom& made_from) {
  if (made_verdicts().known(made_from.bytes())) {
    // The face count is what the analysis leaves to the caller; it is asked as before.
    if (occt::shape_face_count(handle) == 0) {
      return std::unexpected(empty_result_error(name));
    }
    g_made_verdicts_reused.fetch_add(1, std::memory_order_relaxed);
    return handle;
  }
  FeatureResult<ShapeHandle> checked = feature_check_result(std::move(handle), name);
  // The lookup and this note lock separately, so two threads may both analyse the same new solid;
  // the second note then changes nothing.
  if (checked) {
    made_verdicts().note(made_from.bytes());
  }
  return checked;
}

FeatureResult<ShapeResult> feature_finish_made(ShapeHandle handle, std::string_view name,
                                               const MadeFrom& made_from) {
  FeatureResult<ShapeHandle> checked = feature_check_made(std::move(handle), name, made_from);
  if (!checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return with_origins(std::move(*checked));
}

std::optional<ShapeResult> feature_made_copy(const MadeFrom& made_from) {
  std::optional<ShapeResult> copy = kept_solids().copy(made_from.bytes());
  if (copy) {
    g_made_verdicts_reused.fetch_add(1, std::memory_order_relaxed);
  }
  return copy;
}

// Nothing here checks the solid, so the caller passes one that was validated. Whether it was
// stored is not reported; if it was not, the next lookup misses.
void feature_keep_made(const MadeFrom& made_from, const ShapeResult& made) {
  kept_solids().keep(made_from.bytes(), made);
}

std::uint64_t feature_made_verdicts_reused() noexcept {
  return g_made_verdicts_reused.load(std::memory_order_relaxed);
}

void feature_forget_made_verdicts() {
  made_verdicts().forget();
  kept_solids().forget();
}

} // namespace kovra::features
