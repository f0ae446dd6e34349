#pragma once

// Small helpers shared by the editing tests: points by position, and a solve of the edited sketch
// with the real solver.

#include <string>

#include <gtest/gtest.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::sketch::edit_test {

inline SkId pt(SketchData& s, double x, double y) {
  return sketch_add_point(s, {x, y}).value();
}

inline SkId line(SketchData& s, double x0, double y0, double x1, double y1) {
  return sketch_add_line_points(s, {x0, y0}, {x1, y1}).value().line;
}

inline Vec2 pos(const SketchData& s, SkId id) {
  return sketch_point_pos(s, id).value();
}

inline bool is_deleted(const SketchData& s, SkId id) {
  return std::holds_alternative<geom::Deleted>(s.entities.at(id - 1).geom);
}

template <typename G> const G& geom_of(const SketchData& s, SkId id) {
  return std::get<G>(s.entities.at(id - 1).geom);
}

// Solves with no named dimensions; a failure names the solver's own message. With
// `redundant_ok` a solve that succeeds with a redundancy warning counts as solved.
inline ::testing::AssertionResult solves(const SketchData& s, bool redundant_ok = false) {
  static const Plane plane{0, 0, 0, 0, 0, 1, 1, 0, 0};
  const auto r = solve_sketch_data(s, plane, {}, {}, SolveOptions{{}, true, false});
  if (!r) {
    return ::testing::AssertionFailure() << r.error();
  }
  const SolverMessage m = solver_messages(s, *r);
  const bool solved = r->outcome.status == SolveStatus::okay ||
                      (redundant_ok && r->outcome.status == SolveStatus::redundant_okay);
  if (!solved || m.is_error) {
    return ::testing::AssertionFailure()
           << "status " << static_cast<int>(r->outcome.status) << ": " << m.message.value_or("");
  }
  return ::testing::AssertionSuccess();
}

inline void expect_near(Vec2 got, Vec2 want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

} // namespace kovra::sketch::edit_test
