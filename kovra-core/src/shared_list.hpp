#pragma once

// An immutable list shared by its copies: either a view into numbers another record keeps alive
// (a body's solid, its face groups) or a list of its own. A large mesh's display holds its
// triangles and face numbers so where they equal lists the body keeps anyway, instead of a copy of
// each. Changing it (the previews, the demo document and the readers of stored displays make their
// lists by hand) first gives the changed copy a list of its own, unless it is the only holder of
// that list already.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra::core {

template <class T> class SharedList {
public:
  using value_type = T;
  using const_iterator = const T*;
  using iterator = const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> items) { own(std::move(items)); } // NOLINT: a list converts
  SharedList(std::initializer_list<T> items) { own(std::vector<T>(items)); }
  // Views `items`, which `keeper` keeps alive and never changes.
  SharedList(std::shared_ptr<const void> keeper, std::span<const T> items)
      : keeper_(std::move(keeper)), view_(items) {}

  [[nodiscard]] std::size_t size() const noexcept { return view_.size(); }
  [[nodiscard]] bool empty() const noexcept { return view_.empty(); }
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return view_[i]; }
  [[nodiscard]] const T* data() const noexcept { return view_.data(); }
  [[nodiscard]] const T* begin() const noexcept { return view_.data(); }
  [[nodiscard]] const T* end() const noexcept { return view_.data() + view_.size(); }
  [[nodiscard]] const T& front() const noexcept { return view_.front(); }
  [[nodiscard]] const T& back() const noexcept { return view_.back(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return mine_ ? mine_->capacity() : view_.size(); }
  operator std::span<const T>() const noexcept { return view_; } // NOLINT: read as a span
  [[nodiscard]] std::span<const T> span() const noexcept { return view_; }
  // Whether the two view the very same numbers (no copy was made between them).
  [[nodiscard]] bool shares(const SharedList& other) const noexcept {
    return view_.data() == other.view_.data() && view_.size() == other.view_.size();
  }
  // Whether the list views numbers another record keeps (none of its own).
  [[nodiscard]] bool lent() const noexcept { return !mine_ && !view_.empty(); }

  void set(std::size_t i, const T& v) {
    change([&](std::vector<T>& l) { l[i] = v; });
  }
  void push_back(const T& v) {
    change([&](std::vector<T>& l) { l.push_back(v); });
  }
  void reserve(std::size_t n) {
    change([&](std::vector<T>& l) { l.reserve(n); });
  }
  void resize(std::size_t n) {
    change([&](std::vector<T>& l) { l.resize(n); });
  }
  void clear() { *this = SharedList(); }
  void assign(std::size_t n, const T& v) { own(std::vector<T>(n, v)); }
  template <class It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) { own(std::vector<T>(first, last)); }
  void insert(const T* at, std::initializer_list<T> items) { insert(at, items.begin(), items.end()); }
  template <class It> void insert(const T* at, It first, It last) {
    const auto offset = at - begin();
    change([&](std::vector<T>& l) { l.insert(l.begin() + offset, first, last); });
  }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.shares(b) || std::ranges::equal(a.view_, b.view_);
  }

private:
  void own(std::vector<T> items) {
    keeper_.reset();
    mine_ = std::make_shared<std::vector<T>>(std::move(items));
    view_ = *mine_;
  }
  template <class F> void change(F&& f) {
    if (!mine_ || mine_.use_count() != 1)
      own(std::vector<T>(view_.begin(), view_.end()));
    f(*mine_);
    view_ = *mine_;
  }

  std::shared_ptr<const void> keeper_;
  std::shared_ptr<std::vector<T>> mine_;
  std::span<const T> view_;
};

} // namespace kovra::core
