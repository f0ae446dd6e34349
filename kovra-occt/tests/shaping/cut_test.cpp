/*
 * Checks cutting several tools out of one plate in a single run, by volume and by where the
 * result's faces say they came from. The same cut is then repeated tool by tool as a cross-check.
 * Refusals come last, because the cancel flag set there stays in force until the test ends.
 */
#include "kovra-occt/src/shaping/cut.hpp"

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/shaping/profiles.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

namespace kovra::occt {
namespace {

using namespace shaping_test;

TEST(CutTools, AllToolsInOneRun) {
  const ShapeHandle plate = must(shape_make_box(40, 10, 4));
  std::vector<ShapeHandle> pins;
  std::vector<ShapeRef> refs;
  for (int k = 0; k < 4; ++k) {
    // Each pin runs from z = -1 to z = 5, past both sides of the 4 thick plate, so no cap lies in
    // a plate face.
    const double n[] = {5.0 + 10 * k, 5, -1, 0, 0, 1, 2, 6};
    pins.push_back(must(shape_make_primitive(1, n)));
    refs.emplace_back(pins.back());
  }
  const ShapeHandle holed = must(shape_cut_tools(plate, refs, true));
  ASSERT_TRUE(holed);
  // A hole takes the squared radius, 4, times π times the plate thickness, 4.
  EXPECT_NEAR(shape_volume(holed), 1600 - 4 * std::numbers::pi * 4 * 4, 1e-6);
  // Every hole wall names its own tool; the plate keeps its six faces as operand 0.
  std::set<std::int32_t> wall_operands;
  int plate_faces = 0;
  for (const auto& t : triples(holed)) {
    if (t[0] == 1 && t[1] >= 1) {
      wall_operands.insert(t[1]);
    }
    plate_faces += t[0] == 1 && t[1] == 0;
  }
  EXPECT_EQ(wall_operands, (std::set<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(plate_faces, 6);

  // The same as cutting one tool after another.
  ShapeHandle chained = must(shape_boolean(plate, pins[0], kBooleanCut, true));
  for (int k = 1; k < 4; ++k) {
    chained = must(shape_boolean(chained, pins[static_cast<std::size_t>(k)], kBooleanCut, true));
  }
  EXPECT_NEAR(shape_volume(chained), shape_volume(holed), 1e-6);

  EXPECT_EQ(error_text(shape_cut_tools(plate, {}, true)), "nejsou vybrané nástroje");
  CancelFlag flag{1};
  const CancelFlagScope scope(&flag);
  EXPECT_EQ(error_text(shape_cut_tools(plate, refs, true)), "zrušeno");
}

} // namespace
} // namespace kovra::occt
