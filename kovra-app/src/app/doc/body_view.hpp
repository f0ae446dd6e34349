#pragma once

// The display record of one drawn body, shared by the scene, picking, snapping, the overlays and
// the live preview. The document refresh builds the list from the active document's results (or
// from the read-only demo document). A record's mesh arrays view the body's display mesh where
// the engine keeps it, so a copy of a record or of a list shares them instead of copying them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kovra::app {

using Vec3f = std::array<float, 3>;
using Polyline = std::vector<Vec3f>;

// A point or vector of double precision in the single precision the display records carry.
[[nodiscard]] constexpr Vec3f to_vec3f(const std::array<double, 3>& v) noexcept {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// An immutable list shared by its copies: either a view into numbers another record keeps alive
// (a body's display mesh) or a list of its own. Changing it (the previews and the demo document
// make their records by hand) first gives the changed copy a list of its own, unless it is the
// only holder of that list already.
template <class T> class SharedList {
public:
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
  template <class It> void assign(It first, It last) { own(std::vector<T>(first, last)); }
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

struct BodyView {
  std::string name;
  SharedList<Vec3f> positions;
  SharedList<Vec3f> normals;           // one per position
  SharedList<std::uint32_t> triangles; // three indices per triangle
  SharedList<std::uint32_t> face_ids;  // one per triangle
  std::vector<Polyline> edges;
  std::vector<std::uint32_t> edge_ids; // one per polyline
  std::uint64_t id = 0;                // (step id << 16) | body index, or a preview id below
  std::uint8_t visible = 1;
  std::uint8_t mesh = 0;
  friend bool operator==(const BodyView&, const BodyView&) = default;
};

// Identifiers of bodies shown only during a preview, counted down from the top of the range.
inline constexpr std::uint64_t kPreviewToolBodyId = ~std::uint64_t{0};           // "náhled"
inline constexpr std::uint64_t preview_shape_body_id(std::uint64_t i) noexcept { // "· (tvar)"
  return ~std::uint64_t{0} - 1023 + i;
}
// Identifiers above this are shown only for a moment (previews and their copies), never bodies
// of the document.
inline constexpr std::uint64_t kLastDocumentBody = 0xFFFFFFFFFFFFFBFEull;

[[nodiscard]] constexpr std::uint64_t pack_body_id(std::uint64_t step, std::uint16_t index) noexcept {
  return (step << 16) | index;
}

} // namespace kovra::app
