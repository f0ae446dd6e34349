#pragma once

// The evaluated sketch: what a sketch step hands on as its output's extra result, and the same
// record the step-result cache stores and restores (the cache reads and writes these members).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

using WorldPoint = std::array<double, 3>;

struct SketchPoint {
  std::uint64_t id = 0;
  WorldPoint at{};
  friend bool operator==(const SketchPoint&, const SketchPoint&) = default;
};
struct SketchLine {
  std::uint64_t id = 0;
  WorldPoint start{};
  WorldPoint end{};
  friend bool operator==(const SketchLine&, const SketchLine&) = default;
};
struct SketchSeg {
  std::uint64_t id = 0;
  sketch::CSeg seg;
  friend bool operator==(const SketchSeg&, const SketchSeg&) = default;
};

// The display polylines of a sketch in model space. A spline's polyline (16 samples a segment of
// its Bézier form and the last point, in the plane) is made from its through-points each time it
// is read: a drawing's splines sampled at once held some twenty times the memory of their points.
// Every other curve keeps its points.
class DisplayCurves {
public:
  using Polyline = std::vector<WorldPoint>;

  // One polyline as it is read: a view of the points kept for it, or a spline's points sampled
  // for this reading and held here. It converts to a polyline of its own where one is kept.
  class Points {
  public:
    explicit Points(const Polyline* kept) : kept_(kept) {}
    explicit Points(Polyline sampled) : sampled_(std::move(sampled)) {}
    [[nodiscard]] std::span<const WorldPoint> span() const noexcept { return kept_ ? *kept_ : sampled_; }
    operator Polyline() const { return kept_ ? *kept_ : sampled_; } // NOLINT: kept as a copy
    [[nodiscard]] std::size_t size() const noexcept { return span().size(); }
    [[nodiscard]] bool empty() const noexcept { return span().empty(); }
    [[nodiscard]] const WorldPoint& operator[](std::size_t i) const noexcept { return span()[i]; }
    [[nodiscard]] const WorldPoint& front() const noexcept { return span().front(); }
    [[nodiscard]] const WorldPoint& back() const noexcept { return span().back(); }
    [[nodiscard]] const WorldPoint* begin() const noexcept { return span().data(); }
    [[nodiscard]] const WorldPoint* end() const noexcept { return span().data() + span().size(); }

  private:
    const Polyline* kept_ = nullptr;
    Polyline sampled_;
  };

  DisplayCurves() = default;
  DisplayCurves(std::vector<Polyline> lines); // NOLINT: a list of polylines is the curves it holds
  DisplayCurves(std::initializer_list<Polyline> lines) : DisplayCurves(std::vector<Polyline>(lines)) {}

  void push_back(Polyline line) { entries_.emplace_back(std::move(line)); }
  // A new polyline, empty, to be filled in place.
  Polyline& emplace_back() { return std::get<Polyline>(entries_.emplace_back(std::in_place_type<Polyline>)); }
  // The spline through the points (in the plane's coordinates) of a sketch in the plane; every
  // spline of one list lies in the same plane.
  void push_spline(const std::array<double, 9>& plane, std::vector<sketch::Vec2> through);

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] Points operator[](std::size_t i) const;
  // How many points polyline i has (a spline's without sampling it).
  [[nodiscard]] std::size_t point_count(std::size_t i) const;
  // The points of polyline i handed to `f` one by one, a spline's sampled as they are visited.
  template <class F> void each_point(std::size_t i, F&& f) const {
    for (const WorldPoint& p : (*this)[i])
      f(p);
  }

  class const_iterator {
  public:
    using value_type = Points;
    using difference_type = std::ptrdiff_t;
    using reference = Points;
    using pointer = void;
    using iterator_category = std::input_iterator_tag;
    const_iterator() = default;
    const_iterator(const DisplayCurves* curves, std::size_t at) : curves_(curves), at_(at) {}
    [[nodiscard]] Points operator*() const { return (*curves_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

  private:
    const DisplayCurves* curves_ = nullptr;
    std::size_t at_ = 0;
  };
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, entries_.size()}; }

  // Equal when every polyline has the same points.
  friend bool operator==(const DisplayCurves& a, const DisplayCurves& b);

private:
  // A polyline, or the through-points of a spline in `plane_`.
  std::vector<std::variant<Polyline, std::vector<sketch::Vec2>>> entries_;
  std::array<double, 9> plane_{};
};

// The display polylines in single precision, every point in one list: what the view draws and
// picks. It is made where the sketch is made (on the recompute's or the reader's thread), so that
// no frame samples a drawing's splines; a sketch's points stay far below 2^32.
struct DisplayLines {
  std::vector<std::array<float, 3>> points;
  // Polyline i is points [starts[i], starts[i + 1]): one more than the polylines.
  std::vector<std::uint32_t> starts;
  friend bool operator==(const DisplayLines&, const DisplayLines&) = default;
};
[[nodiscard]] std::shared_ptr<const DisplayLines> display_lines_of(const DisplayCurves& curves);

struct CSketch final : doc::ExtraResult {
  // origin (3), unit normal (3), unit x direction (3)
  std::array<double, 9> plane{};
  // The closed profiles of the solved sketch, then the outline profiles of its texts.
  std::vector<sketch::CProfile> profiles;
  // Display polylines in model space: one per non-construction curve in ascending entity id,
  // then one closed polyline per text outline loop.
  DisplayCurves curves;
  // The same in single precision, made with them (none where a sketch was put together by hand).
  std::shared_ptr<const DisplayLines> display;
  // The solver's degrees of freedom, when it reported them.
  std::optional<std::uint32_t> dof;
  // Every point entity (construction ones too) at its solved position, ascending id.
  std::vector<SketchPoint> points;
  // Every line whose two ends were solved (construction ones too), ascending id.
  std::vector<SketchLine> lines;
  // Every non-construction entity that is not a point, in plane coordinates, ascending id.
  std::vector<SketchSeg> segs;

  // `display` follows from `curves`.
  friend bool operator==(const CSketch& a, const CSketch& b) {
    return a.plane == b.plane && a.profiles == b.profiles && a.curves == b.curves && a.dof == b.dof &&
           a.points == b.points && a.lines == b.lines && a.segs == b.segs;
  }
};

// The evaluated sketch of a step output, or null when it carries none.
[[nodiscard]] inline const CSketch* step_output_sketch(const doc::COut& out) noexcept {
  return dynamic_cast<const CSketch*>(out.extra.get());
}

} // namespace kovra::eval
