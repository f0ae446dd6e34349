#pragma once

// Sketches for the tools that run a profile along a path: a straight line up the z axis, squares
// and circles on a plane parallel to XY at some height, and the helpers their end-to-end tests
// share (an unchanged reopen; saved_files.hpp has the temporary file name and the recipe text).

#include <filesystem>
#include <string>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::test {

// A line on XZ from (0, 0) to (0, length): up the z axis from the origin.
inline doc::Sketch line_up_z(double length) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {0, 0}, {0, length}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xz};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

inline doc::Sketch sketch_at_height(const sketch::SketchData& data, double z) {
  doc::Sketch s;
  s.plane = doc::PlaneExplicit{{"0", "0", fmt::format("{}", z)}, {"0", "0", "1"}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// A square of that side centred on (cx, cy) of a plane parallel to XY at height z.
inline doc::Sketch square_at(double side, double z, double cx = 0, double cy = 0) {
  sketch::SketchData data;
  EXPECT_TRUE(
      sketch::sketch_add_rect_lines(data, {cx - side / 2, cy - side / 2}, {cx + side / 2, cy + side / 2}));
  return sketch_at_height(data, z);
}

// A circle of that radius centred on (cx, cy) of a plane parallel to XY at height z.
inline doc::Sketch circle_at(double radius, double z, double cx = 0, double cy = 0) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_circle(data, {cx, cy}, radius));
  return sketch_at_height(data, z);
}

// Reopens the step at the timeline index and presses Enter without changing anything: the tool
// shows the title, and there is no undo entry and no recompute.
inline void unchanged_enter_changes_nothing(ToolDriver& t, std::size_t index, const char* title) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), title);
  t.settle();
  doc::Document& d = t.document();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

} // namespace kovra::app::test
