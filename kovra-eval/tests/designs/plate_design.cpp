// The plate with a grid of holes (see plate_design.hpp).

#include "kovra-eval/tests/designs/plate_design.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval::test {

namespace {

// A whole number as it is typed ("7", not "7.000000").
std::string fmt_number(double value) {
  return std::to_string(static_cast<long long>(value));
}

} // namespace

doc::StepKind extruded(doc::StepId sketch, std::string distance, doc::Operation operation,
                       std::vector<doc::BodyId> targets) {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  // The distance stays expression text, so a caller can pass "5 + 0.001" as well as a plain
  // number.
  e.extent = doc::ExprText{std::move(distance)};
  e.taper = "0";
  e.start_offset = "0";
  e.operation = operation;
  e.targets = std::move(targets);
  return e;
}

doc::StepKind pocket_extrude(int n, std::string depth) {
  // The sketch is the step just before the cut: pocket 3 is cut by step 8 from sketch 7. The
  // target is the block's body under the key of step 2, which it keeps through every cut.
  return extruded(pocket_cut(n) - 1, std::move(depth), doc::Operation::cut, {{2, 0}});
}

doc::Recipe pocket_recipe(int pockets) {
  std::vector<doc::Step> out;
  sketch::SketchData rect;
  // Two pockets share each 10 mm of length, and the integer division rounds up so that an odd last
  // pocket still has material: 3 pockets give 20 mm.
  const double length = 10.0 * ((pockets + 1) / 2);
  (void)sketch::sketch_add_rect_corner_size(rect, 0, 0, length, 20, length, 20.0);
  out.push_back(doc::test::make_step(1, sketch_record(rect), "Náčrt"));
  out.push_back(doc::test::make_step(2, extruded(1, "20"), "Kvádr"));
  for (int n = 1; n <= pockets; ++n) {
    // Columns run along x and the two rows along y. Pocket 4 gets i = 1, j = 1 and its corner at
    // (12, 12), leaving 2 mm to the block's side and 4 mm between neighbours.
    const int i = (n - 1) / 2, j = (n - 1) % 2;
    sketch::SketchData pocket;
    (void)sketch::sketch_add_rect_corner_size(pocket, 2.0 + 10 * i, 2.0 + 10 * j, 6, 6, 6.0, 6.0);
    out.push_back(doc::test::make_step(pocket_cut(n) - 1, sketch_record(pocket)));
    out.push_back(doc::test::make_step(pocket_cut(n), pocket_extrude(n, "5")));
  }
  return doc::test::make_recipe(std::move(out));
}

std::unique_ptr<doc::Document> plate_design(const PlateGrid& grid) {
  CountedDesign d;
  const std::string size = fmt_number(grid.size);
  EXPECT_TRUE(doc::doc_add_param(*d.doc, doc::UserParam{"sirka", doc::Unit::mm, size, ""}));
  sketch::SketchData rect;
  EXPECT_TRUE(sketch::sketch_add_rect_corner_size(rect, 0, 0, grid.size, grid.size, std::string("l"),
                                                  std::string("w")));
  doc::Sketch outline = sketch_record(rect);
  // Only "w" follows the parameter, so a width edit moves the side at the far y and leaves the
  // length alone.
  outline.dims = {doc::SketchDim{"l", doc::Unit::mm, size}, doc::SketchDim{"w", doc::Unit::mm, "sirka"}};
  const doc::StepId sketch = d.add(outline, "Náčrt");
  const doc::StepId plate = d.add(extruded(sketch, "10"), "Deska");
  // The fillet's edges are picked on the evaluated body, so the plate has to exist before the next
  // step can be described.
  const doc::CBody* body = d.body({plate, 0});
  if (!body) {
    ADD_FAILURE() << "the plate did not evaluate: " << d.said(plate);
    return nullptr;
  }
  doc::Fillet f;
  f.tangent_chain = false;
  f.sets.push_back({{}, grid.fillet});
  // z = 5 is half the plate's height, which puts each point in the middle of an upright edge, away
  // from the corners it shares with others.
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {grid.size, 0.0}, {grid.size, grid.size}, {0.0, grid.size}})
    f.sets[0].edges.push_back(edge_at(*body, {x, y, 5}));
  d.add(f, "Zaoblení");

  sketch::SketchData circles;
  for (int i = 0; i < grid.count; ++i)
    for (int j = 0; j < grid.count; ++j)
      EXPECT_TRUE(sketch::sketch_add_circle(
          circles, {grid.circles + grid.pitch * i, grid.circles + grid.pitch * j}, 1));
  const doc::StepId drawn = d.add(sketch_record(circles), "Kruhy");
  // The distance equals the plate's height, so the circles go right through.
  d.add(extruded(drawn, "10", doc::Operation::cut, {{plate, 0}}), "Otvory");

  doc::Hole h;
  // The plane of the top is given by numbers instead of a picked face, so it does not depend on
  // faces that a width edit changes.
  h.face = doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}};
  for (int i = 0; i < grid.count; ++i)
    for (int j = 0; j < grid.count; ++j)
      h.points.push_back(doc::ExprVec3{fmt_number(grid.holes + grid.hole_pitch * i),
                                       fmt_number(grid.holes + grid.hole_pitch * j), "10"});
  h.kind = doc::HoleSimple{};
  h.diameter = "2";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  h.targets = {{plate, 0}};
  d.add(h, "Díry");
  bool done = true;
  // The loop runs on after a failure, so every step that failed is reported.
  for (const doc::Step& s : doc::doc_committed_recipe(*d.doc).steps) {
    EXPECT_EQ(d.status(s.id).kind, doc::StepStatus::Kind::Done) << s.name << ": " << d.said(s.id);
    done = done && d.status(s.id).kind == doc::StepStatus::Kind::Done;
  }
  return done ? std::move(d.doc) : nullptr;
}

} // namespace kovra::eval::test
