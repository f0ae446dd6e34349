// The hand-over from a box or cylinder sketch while the primitive tool is missing: a receiver a
// test installs, or the notice that the tool is not available yet.

#include "kovra-app/src/tools/model/primitive_shape.hpp"

#include <utility>

#include "kovra-app/src/commands_tables.hpp"

namespace kovra::app::tools::model {

namespace {

SketchShapeReceiver& receiver() {
  static SketchShapeReceiver r;
  return r;
}

} // namespace

void primitive_from_sketch_shape(App& app, std::uint8_t shape, doc::PlaneRef plane,
                                 const core::PlaneFrame& frame, kovra::sketch::Vec2 first,
                                 kovra::sketch::Vec2 second) {
  if (const SketchShapeReceiver& r = receiver()) {
    r(app, SketchShape{shape, std::move(plane), frame, first, second});
    return;
  }
  tool_not_built_as(app, shape == 0 ? "Kvádr" : "Válec");
}

void set_sketch_shape_receiver(SketchShapeReceiver r) {
  receiver() = std::move(r);
}

} // namespace kovra::app::tools::model
