#pragma once

// A value that is computed at most once and then read without a lock. The first caller of
// get_or_init builds it while concurrent callers wait; try_set installs a value only when the
// cell is still empty.

#include <atomic>
#include <memory>
#include <mutex>

namespace kovra::mesh {

template <class T> class OnceCell {
public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // Null while empty.
  [[nodiscard]] const T* get() const noexcept {
    return ready_.load(std::memory_order_acquire) ? value_.get() : nullptr;
  }

  template <class F> const T& get_or_init(F&& make) const {
    if (const T* v = get()) {
      return *v;
    }
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_ = std::make_unique<T>(make());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  // False when the cell was filled already; the offered value is then dropped.
  bool try_set(T value) const {
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) {
      return false;
    }
    value_ = std::make_unique<T>(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

private:
  mutable std::mutex mutex_;
  mutable std::unique_ptr<T> value_;
  mutable std::atomic<bool> ready_{false};
};

} // namespace kovra::mesh
