// A bracket plate as a designer draws it: a rectangle whose sides are the user parameters
// "delka" and "sirka", extruded to the parameter "vyska", its four upright edges rounded r 5, four
// d 6 holes through it and its top outline chamfered 1. The volume is checked against the closed
// form for two heights, the second reached by editing the parameter, which must re-evaluate
// exactly the steps that depend on the height; then the design is saved and reopened.

#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

constexpr double kLength = 60, kWidth = 40, kRound = 5, kHoleD = 6, kChamfer = 1;

// The plate outline is a rounded rectangle with four holes; the chamfer along the top outline
// takes a right triangle of legs 1 swept along it, its centroid 1/3 inside the edge (Pappus on
// the rounded corners).
double bracket_volume(double height) {
  const double outline = kLength * kWidth - (4 - kPi) * kRound * kRound;
  const double holes = 4 * kPi * kHoleD * kHoleD / 4;
  const double straight = 2 * (kLength - 2 * kRound) + 2 * (kWidth - 2 * kRound);
  const double corners = 2 * kPi * (kRound - kChamfer / 3);
  return (outline - holes) * height - 0.5 * kChamfer * kChamfer * (straight + corners);
}

struct Bracket : test::CountedDesign {
  doc::StepId sketch = 0, plate = 0, round = 0, holes = 0, bevel = 0;

  Bracket() {
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"delka", doc::Unit::mm, "60", ""}));
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"sirka", doc::Unit::mm, "40", ""}));
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"vyska", doc::Unit::mm, "10", ""}));

    sketch::SketchData rect;
    EXPECT_TRUE(sketch::sketch_add_rect_corner_size(rect, 0, 0, 10, 10, std::string("l"), std::string("w")));
    doc::Sketch s = test::sketch_record(rect);
    s.dims = {doc::SketchDim{"l", doc::Unit::mm, "delka"}, doc::SketchDim{"w", doc::Unit::mm, "sirka"}};
    sketch = add(s, "Náčrt");

    doc::Extrude e;
    e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
    e.direction = doc::DirectionOne{};
    e.extent = doc::ExprText{"vyska"};
    e.taper = "0";
    e.start_offset = "0";
    plate = add(e, "Vysunutí");
    EXPECT_EQ(status(plate).kind, Kind::Done) << said(plate);

    // The upright edges, picked where they lie at the first height.
    doc::Fillet f;
    f.tangent_chain = false;
    f.sets.push_back({{}, "5"});
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {kLength, 0.0}, {kLength, kWidth}, {0.0, kWidth}})
      f.sets[0].edges.push_back(test::edge_at(*body({plate, 0}), {x, y, 5}));
    round = add(f, "Zaoblení");
    EXPECT_EQ(status(round).kind, Kind::Done) << said(round);

    // Drilled from the top face, 10 in from each side.
    doc::Hole h;
    h.face = test::face_towards(*body({plate, 0}), {0, 0, 1});
    for (const auto& [x, y] : {std::pair{10, 10}, {50, 10}, {50, 30}, {10, 30}})
      h.points.push_back(doc::ExprVec3{std::to_string(x), std::to_string(y), "vyska"});
    h.kind = doc::HoleSimple{};
    h.diameter = "6";
    h.extent = doc::ExtentAll{};
    h.tip_angle = "0";
    h.targets = {{plate, 0}};
    holes = add(h, "Díry");
    EXPECT_EQ(status(holes).kind, Kind::Done) << said(holes);

    // One straight edge of the top outline; the tangent chain carries the chamfer round it.
    doc::Chamfer c;
    c.tangent_chain = true;
    c.sets = {{{test::edge_at(*body({plate, 0}), {kLength / 2, 0, 10})}, doc::ChamferEqual{"1"}}};
    bevel = add(c, "Sražení");
    EXPECT_EQ(status(bevel).kind, Kind::Done) << said(bevel);
  }

  [[nodiscard]] std::vector<doc::StepId> all_steps() const { return {sketch, plate, round, holes, bevel}; }
};

TEST(BracketDesign, VolumeAtTwoHeightsAndOnlyTheDependantsReevaluate) {
  Bracket b;
  EXPECT_EQ(b.log->take(), b.all_steps());
  ASSERT_EQ(b.body_count(), 1u);
  EXPECT_NEAR(volume_of(*b.body({b.plate, 0})), bracket_volume(10), 1e-6 * bracket_volume(10));

  ASSERT_TRUE(doc::doc_set_param_expr(*b.doc, "vyska", "14"));
  doc::doc_wait_recompute(*b.doc);
  // Done, not a warning: the rounded edges, the drilled face and the chamfered edge were all found
  // again by name.
  for (const doc::StepId id : b.all_steps())
    EXPECT_EQ(b.status(id).kind, Kind::Done) << b.said(id);
  EXPECT_NEAR(volume_of(*b.body({b.plate, 0})), bracket_volume(14), 1e-6 * bracket_volume(14));
  // The sketch does not use the height.
  const std::vector<doc::StepId> dependants{b.plate, b.round, b.holes, b.bevel};
  EXPECT_EQ(b.log->take(), dependants);
  std::vector<doc::StepId> evaluated = b.doc->evaluated_steps;
  std::ranges::sort(evaluated);
  EXPECT_EQ(evaluated, dependants);
}

TEST(BracketDesign, SavedAndReopenedFromTheCache) {
  Bracket b;
  const auto bytes = doc::save_document(*b.doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto again = doc::save_document(*b.doc, 1);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*bytes == *again) << "two saves of one design differ";
  // The same design built again from nothing is saved to the same bytes: no address, clock or
  // order of a hash map reaches the file.
  Bracket rebuilt;
  const auto other = doc::save_document(*rebuilt.doc, 1);
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(*bytes == *other) << "two builds of one design are saved differently";

  auto log = std::make_shared<test::EvaluationLog>();
  auto opened = doc::open_document(*bytes, test::counting_evaluator(log));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_TRUE(log->take().empty());
  EXPECT_TRUE(o.evaluated_steps.empty());
  for (const doc::StepId id : b.all_steps())
    EXPECT_EQ(doc::doc_step_status(o, id).kind, Kind::Done) << doc::doc_step_status(o, id).text;
  test::expect_same_bodies(*b.doc, o);
  EXPECT_NEAR(volume_of(doc::doc_body_entry(o, {b.plate, 0})->body), bracket_volume(10),
              1e-6 * bracket_volume(10));

  // The reopened design is edited like the one it was saved from.
  ASSERT_TRUE(doc::doc_set_param_expr(o, "vyska", "14"));
  doc::doc_wait_recompute(o);
  EXPECT_EQ(log->take(), (std::vector<doc::StepId>{b.plate, b.round, b.holes, b.bevel}));
  EXPECT_NEAR(volume_of(doc::doc_body_entry(o, {b.plate, 0})->body), bracket_volume(14),
              1e-6 * bracket_volume(14));
}

} // namespace

test::BuiltDesign test::bracket_design() {
  Bracket b;
  return built_from(b, {{{b.plate, 0}, bracket_volume(10)}});
}

} // namespace kovra::eval
