// Fillet, shell and draft steps keep to the faces and edges they were given when the design
// before them changes: a parameter drives the width of a sketched rectangle that is extruded,
// the steps pick an edge or faces of the extrusion, and after the width changes from 30 to 40 mm
// they land on the same elements again, found by name without a warning (volumes by formula).

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::Design;
using test::kPi;
using test::volume_of;

// A w × 15 rectangle on xy, its width the parameter "sirka", extruded 8 up (steps 1 and 2).
struct Block : Design {
  Block() {
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"sirka", doc::Unit::mm, "30", ""}));
    sketch::SketchData rect;
    EXPECT_TRUE(sketch::sketch_add_rect_corner_size(rect, 0, 0, 10, 10, std::string("w"), 15.0));
    doc::Sketch sketch = test::sketch_record(rect);
    sketch.dims = {doc::SketchDim{"w", doc::Unit::mm, "sirka"}};
    EXPECT_EQ(add(sketch), 1u);
    doc::Extrude e;
    e.profile = doc::ProfileSketch{doc::StepRef{1}, {}};
    e.direction = doc::DirectionOne{};
    e.extent = doc::ExprText{"8"};
    e.taper = "0";
    e.start_offset = "0";
    EXPECT_EQ(add(e), 2u);
    EXPECT_EQ(status(2).kind, doc::StepStatus::Kind::Done) << said(2);
  }
  [[nodiscard]] const doc::CBody& block() const { return *body({2, 0}); }
};

TEST(ModifyPersistence, StepsFollowTheirElementsThroughAWidthChange) {
  struct Case {
    const char* what;
    std::function<doc::StepKind(const Block&)> step;
    std::function<double(double w)> volume;
  };
  const double t5 = std::tan(5 * kPi / 180);
  const Case cases[] = {
      {"fillet r 2 of the top front edge",
       [](const Block& b) {
         doc::Fillet f;
         f.sets = {{{test::edge_at(b.block(), {15, 0, 8})}, "2"}};
         f.tangent_chain = false;
         return doc::StepKind{f};
       },
       [](double w) { return w * 15 * 8 - (1 - kPi / 4) * 4 * w; }},
      {"shell 1 inside, the top open",
       [](const Block& b) {
         doc::Shell s;
         s.faces = {test::face_towards(b.block(), {0, 0, 1})};
         s.direction = doc::ShellDirection::inside;
         s.inside = "1";
         return doc::StepKind{s};
       },
       [](double w) { return w * 15 * 8 - (w - 2) * 13 * 7; }},
      {"draft 5 of the front face about the bottom",
       [](const Block& b) {
         doc::Draft d;
         d.faces = {test::face_towards(b.block(), {0, -1, 0})};
         d.plane = doc::OriginPlane::xy;
         d.angle = "5";
         return doc::StepKind{d};
       },
       [t5](double w) { return w * 15 * 8 - 0.5 * 8 * 8 * t5 * w; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block b;
    const doc::StepId id = b.add(c.step(b));
    ASSERT_EQ(b.status(id).kind, doc::StepStatus::Kind::Done) << b.said(id);
    EXPECT_NEAR(volume_of(*b.body({2, 0})), c.volume(30), 1e-6 * c.volume(30));

    ASSERT_TRUE(doc::doc_set_param_expr(*b.doc, "sirka", "40"));
    doc::doc_wait_recompute(*b.doc);
    // Done, not a warning: every element was found by its name.
    ASSERT_EQ(b.status(id).kind, doc::StepStatus::Kind::Done) << b.said(id);
    EXPECT_NEAR(volume_of(*b.body({2, 0})), c.volume(40), 1e-6 * c.volume(40));
  }
}

} // namespace
} // namespace kovra::eval
