// Solve speed of larger sketches, as the sketch tools see it: one drag step (the dragged point
// moved a little, solved with it held) and the re-solve after an edit (failed constraints and
// the free-parameter analysis that marks fully constrained entities on); and a drag step in a
// sketch of up to 100,000 entities, whole or only the part the drag can move.

#include <benchmark/benchmark.h>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"
#include "kovra-sketch/src/slvs/slvs_solver.hpp"
#include "kovra-sketch/src/sub_sketch.hpp"

namespace kovra::sketch {
namespace {

const Plane kPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

SolveOptions drag_options(SkId point) {
  return SolveOptions{{point}, false, false};
}
SolveOptions edit_options() {
  return SolveOptions{{}, true, true};
}

// `count` rectangles of 8 entities each, every one sharing its lower left corner with the lower
// right corner of the one before; the first corner sits on `anchor` (the origin, or held where
// it is when `anchor` is not 0). Widths and heights are dimensioned except the last width, so
// that dragging the last corner stretches the last rectangle. Returns that corner.
SkId rectangle_chain(SketchData& s, int count, Vec2 at, bool dimensioned, bool on_origin = true) {
  SkId previous = 0;
  SkId corner = 0;
  for (int i = 0; i < count; ++i) {
    const double x = at.x + 12.0 * i;
    const RectIds r = sketch_add_rect_lines(s, {x, at.y}, {x + 10, at.y + 7}).value();
    if (i == 0 && !on_origin) {
      sketch_add_constraint(s, con::Fix{r.points[0]}).value();
    } else {
      sketch_add_constraint(s, con::Coincident{previous, r.points[0]}).value();
    }
    if (dimensioned) {
      if (i + 1 < count) {
        sketch_add_constraint(s, con::HDistance{r.points[0], r.points[1], Val{12.0}}).value();
      }
      sketch_add_constraint(s, con::VDistance{r.points[1], r.points[2], Val{7.0 + (i % 3)}}).value();
    }
    previous = r.points[1];
    corner = r.points[2];
  }
  return corner;
}

// Moves the point a little and solves with it held, as one step of a drag does.
void drag_steps(benchmark::State& state, SketchData& s, SkId point) {
  double x = sketch_point_pos(s, point)->x;
  for (auto _ : state) {
    x += 0.01;
    std::get<geom::Point>(s.entities[point - 1].geom).p.x = x;
    auto r = solve_sketch_data(s, kPlane, {}, {}, drag_options(point));
    if (!r || r->outcome.status != SolveStatus::okay) {
      state.SkipWithError("solve failed");
      break;
    }
    sketch_point_lookup(s, r->sketch);
    benchmark::DoNotOptimize(r);
  }
  state.counters["entities"] = static_cast<double>(s.entities.size());
}

// One connected sketch of 1000 entities: 125 rectangles in a chain.
void BM_DragStepConnected1000(benchmark::State& state) {
  SketchData s;
  const SkId corner = rectangle_chain(s, 125, {0, 0}, true);
  drag_steps(state, s, corner);
}
BENCHMARK(BM_DragStepConnected1000)->Unit(benchmark::kMillisecond);

// 1000 entities in 20 parts that share nothing: each a chain of six rectangles held at its
// first corner, with a circle of given diameter on its last corner (50 entities).
void BM_DragStep20Parts(benchmark::State& state) {
  SketchData s;
  SkId corner = 0;
  for (int part = 0; part < 20; ++part) {
    corner = rectangle_chain(s, 6, {0, 20.0 * part}, true, false);
    const CircleIds c = sketch_add_circle(s, *sketch_point_pos(s, corner), 2).value();
    sketch_add_constraint(s, con::Coincident{corner, c.centre}).value();
    sketch_add_constraint(s, con::Diameter{c.circle, Val{4.0}}).value();
  }
  // The last part's circle sits on the dragged corner: the part moves as one.
  drag_steps(state, s, corner);
}
BENCHMARK(BM_DragStep20Parts)->Unit(benchmark::kMillisecond);

// Free rectangles of eight entities each, as an inserted drawing gives them, one drag step of the
// last one's far corner: the whole sketch solved (`sub` 0), or only the part the drag can move
// cut out and solved (1), as the sketch view's drags do.
void BM_DragStepOfManyRectangles(benchmark::State& state) {
  const auto entities = static_cast<int>(state.range(0));
  const bool sub = state.range(1) != 0;
  SketchData s;
  RectIds last{};
  for (int k = 0; 8 * k < entities; ++k) {
    const double x = 50.0 * (k % 10), y = 30.0 * (k / 10);
    last = sketch_add_rect_lines(s, {x, y}, {x + 40, y + 20}).value();
  }
  const SkId corner = last.points[2];
  double x = sketch_point_pos(s, corner)->x;
  const SkId dragged[] = {corner};
  for (auto _ : state) {
    x += 0.01;
    if (sub) {
      SubSketch p = sub_sketch_of(s, dragged);
      const SkId at = p.sub_id[corner];
      std::get<geom::Point>(p.data.entities[at - 1].geom).p.x = x;
      auto r = solve_sketch_data(p.data, kPlane, {}, {}, drag_options(at));
      if (!r || r->outcome.status != SolveStatus::okay) {
        state.SkipWithError("solve failed");
        break;
      }
      sketch_point_lookup(p.data, r->sketch);
      sub_sketch_write_back(s, p);
    } else {
      std::get<geom::Point>(s.entities[corner - 1].geom).p.x = x;
      auto r = solve_sketch_data(s, kPlane, {}, {}, drag_options(corner));
      if (!r || r->outcome.status != SolveStatus::okay) {
        state.SkipWithError("solve failed");
        break;
      }
      sketch_point_lookup(s, r->sketch);
    }
  }
  state.counters["entities"] = static_cast<double>(s.entities.size());
}
BENCHMARK(BM_DragStepOfManyRectangles)
    ->ArgsProduct({{1000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"entities", "sub"})
    ->Unit(benchmark::kMillisecond);

// A chain of `count` lines end to end from the origin, each with a length. With `half_free`
// every even line is horizontal and every odd one may turn (about `count` / 2 degrees of
// freedom); otherwise the lines are horizontal and vertical in turn except the last one, which
// may turn about its start (one degree of freedom).
SketchData line_chain(int count, bool half_free) {
  SketchData s;
  SkId previous = 0;
  Vec2 at{0, 0};
  for (int i = 0; i < count; ++i) {
    const double length = 5.0 + (i % 3);
    const Vec2 next = i % 2 == 0 ? Vec2{at.x + length, at.y} : Vec2{at.x, at.y + length};
    const SkId end = sketch_add_point(s, next).value();
    const SkId line = sketch_add_line(s, previous, end);
    sketch_add_constraint(s, con::Length{line, Val{length}}).value();
    if (!half_free && i + 1 == count) {
      // the last line keeps only its length
    } else if (i % 2 == 0) {
      sketch_add_constraint(s, con::Horizontal{line}).value();
    } else if (!half_free) {
      sketch_add_constraint(s, con::Vertical{line}).value();
    }
    previous = end;
    at = next;
  }
  return s;
}

// The re-solve after an edit of a chain of 999 lines: the first length changes back and forth.
void BM_EditChain999Lines(benchmark::State& state) {
  SketchData s = line_chain(999, state.range(0) != 0);
  auto& length = std::get<con::Length>(s.constraints[0].constraint).value;
  int step = 0;
  for (auto _ : state) {
    length = Val{++step % 2 == 0 ? 5.0 : 5.5};
    auto r = solve_sketch_data(s, kPlane, {}, {}, edit_options());
    if (!r || r->outcome.status != SolveStatus::okay) {
      state.SkipWithError("solve failed");
      break;
    }
    sketch_point_lookup(s, r->sketch);
    state.counters["dof"] = static_cast<double>(r->outcome.dof.value_or(-1));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EditChain999Lines)->Arg(0)->Arg(1)->ArgNames({"half_free"})->Unit(benchmark::kMillisecond);

// The re-solve after an edit that makes a small part beside the settled 999-line chain
// contradict itself: a held horizontal line of length 10 given a horizontal distance of 8.
void BM_EditConflictBesideChain999(benchmark::State& state) {
  SketchData s = line_chain(999, false);
  const LinePointIds l = sketch_add_line_points(s, {0, -20}, {10, -20}).value();
  sketch_add_constraint(s, con::Fix{l.start}).value();
  sketch_add_constraint(s, con::Horizontal{l.line}).value();
  sketch_add_constraint(s, con::Length{l.line, Val{10.0}}).value();
  sketch_add_constraint(s, con::HDistance{l.start, l.end, Val{8.0}}).value();
  for (auto _ : state) {
    auto r = solve_sketch_data(s, kPlane, {}, {}, edit_options());
    if (!r || r->outcome.status != SolveStatus::inconsistent) {
      state.SkipWithError("not reported as a contradiction");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EditConflictBesideChain999)->Unit(benchmark::kMillisecond);

// One drag step at the end of the chain of 999 lines whose last line may turn.
void BM_DragChain999Lines(benchmark::State& state) {
  SketchData s = line_chain(999, false);
  drag_steps(state, s, static_cast<SkId>(s.entities.size() - 1));
}
BENCHMARK(BM_DragChain999Lines)->Unit(benchmark::kMillisecond);

// A chain of 199 lines end to end from the origin, each perpendicular to the one before, nothing
// else: every line may turn and stretch.
SketchData perpendicular_chain() {
  SketchData s;
  SkId previous = 0;
  SkId previous_line = 0;
  Vec2 at{0, 0};
  for (int i = 0; i < 199; ++i) {
    const Vec2 next = i % 2 == 0 ? Vec2{at.x + 5, at.y} : Vec2{at.x, at.y + 5};
    const SkId end = sketch_add_point(s, next).value();
    const SkId line = sketch_add_line(s, previous, end);
    if (previous_line != 0) {
      sketch_add_constraint(s, con::Perpendicular{previous_line, line}).value();
    }
    previous = end;
    previous_line = line;
    at = next;
  }
  return s;
}

// One drag step at its far end.
void BM_DragPerpendicularChain199(benchmark::State& state) {
  SketchData s = perpendicular_chain();
  drag_steps(state, s, static_cast<SkId>(s.entities.size() - 1));
}
BENCHMARK(BM_DragPerpendicularChain199)->Unit(benchmark::kMillisecond);

// The solver library alone on the same drag steps of one connected sketch, the whole system
// handed to it as the solve did before it took large systems itself: what our own steps save.
void library_drag_steps(benchmark::State& state, SketchData s, SkId point) {
  double x = sketch_point_pos(s, point)->x;
  for (auto _ : state) {
    x += 0.01;
    std::get<geom::Point>(s.entities[point - 1].geom).p.x = x;
    auto prepared = prepare_sketch_for_solver(s, kPlane, {}, {});
    std::vector<ConstraintError> errors;
    const SystemBuilder b = build_system(prepared.value().sketch, errors);
    const LibrarySolve r = library_solve(b, slvs_dragged_params(b, {point}));
    if (r.result != SLVS_RESULT_OKAY) {
      state.SkipWithError("solve failed");
      break;
    }
    std::get<geom::Point>(s.entities[point - 1].geom).p.x = r.params[b.point_params.at(point).first - 1].val;
    benchmark::DoNotOptimize(r);
  }
}
void BM_LibraryDragChain999Lines(benchmark::State& state) {
  SketchData s = line_chain(999, false);
  const auto point = static_cast<SkId>(s.entities.size() - 1);
  library_drag_steps(state, std::move(s), point);
}
BENCHMARK(BM_LibraryDragChain999Lines)->Unit(benchmark::kMillisecond);
void BM_LibraryDragPerpendicularChain199(benchmark::State& state) {
  SketchData s = perpendicular_chain();
  const auto point = static_cast<SkId>(s.entities.size() - 1);
  library_drag_steps(state, std::move(s), point);
}
BENCHMARK(BM_LibraryDragPerpendicularChain199)->Unit(benchmark::kMillisecond);

// 25 rectangles without dimensions: 100 points, many of them free.
void BM_Solve100Points(benchmark::State& state) {
  SketchData s;
  rectangle_chain(s, 25, {0, 0}, false);
  const bool find_free = state.range(0) != 0;
  for (auto _ : state) {
    auto r = solve_sketch_data(s, kPlane, {}, {}, SolveOptions{{}, true, find_free});
    if (!r || r->outcome.status != SolveStatus::okay) {
      state.SkipWithError("solve failed");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Solve100Points)->Arg(0)->Arg(1)->ArgNames({"find_free"})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kovra::sketch

BENCHMARK_MAIN();
