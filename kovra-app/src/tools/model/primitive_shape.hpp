#pragma once

// The hand-over from a box or cylinder sketch to the primitive tool: the shape drawn in the
// temporary sketch starts the box or cylinder tool on the sketch's plane with the drawn size.
// The primitive tool is not part of this build yet; until it is, the hand-over says so in the
// status line, and a test can put its own recorder in its place.

#include <cstdint>
#include <functional>

#include "kovra-core/src/geom.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::model {

// Shape 0 box (`first` and `second` are opposite corners), 1 cylinder (`first` is the centre,
// `second` a point on the circle); the points are in the sketch plane's coordinates.
struct SketchShape {
  std::uint8_t shape = 0;
  doc::PlaneRef plane;
  core::PlaneFrame frame{};
  kovra::sketch::Vec2 first;
  kovra::sketch::Vec2 second;
  friend bool operator==(const SketchShape&, const SketchShape&) = default;
};

void primitive_from_sketch_shape(App& app, std::uint8_t shape, doc::PlaneRef plane,
                                 const core::PlaneFrame& frame, kovra::sketch::Vec2 first,
                                 kovra::sketch::Vec2 second);

// What takes the hand-over while the primitive tool is missing; empty: the status line says that
// the tool is not available yet.
using SketchShapeReceiver = std::function<void(App&, const SketchShape&)>;
void set_sketch_shape_receiver(SketchShapeReceiver receiver);

} // namespace kovra::app::tools::model
