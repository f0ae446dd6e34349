// The frame's sketch pass: the pending sketch creation, the end of a box or cylinder sketch as soon
// as its shape is drawn, and the open sketch's floating windows on the session taken out of the
// App for the frame.

#include "kovra-app/src/tools/sketch/palette/frame.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette/dim_editor.hpp"
#include "kovra-app/src/tools/sketch/palette/dyn_fields.hpp"
#include "kovra-app/src/tools/sketch/palette/palette.hpp"
#include "kovra-app/src/tools/sketch/palette/text_tool.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// A box needs a rectangle, not a line: two lines along one line span no height.
constexpr double kMinBoxSide = 1e-6;
// |eye direction · plane normal| above this: the saved view looked straight at the sketch.
constexpr float kStraightOnDot = 0.95f;
constexpr float kObliqueYaw = -0.9599311f;
constexpr float kObliquePitch = 0.4886922f;

// The palette's place: its top-left corner this far left of the view's right edge and below its
// top, and its frame.
constexpr float kPaletteLeft = 262.0f;
constexpr float kPaletteBelow = 150.0f;
constexpr float kPaletteColumn = 236.0f;
constexpr float kPaletteMargin = 8.0f; // kept from the view's edges when the palette moves
// The text dialog sits beside the palette, to its left.
constexpr float kTextDialogLeft = 520.0f;
const ui::AreaFrame kPaletteFrame{ui::premul(247, 247, 248, 240), 1.0f, ui::opaque(200, 200, 200), 4.0f,
                                  ImVec2(8.0f, 8.0f)};

const sk::geom::Point* point_entity(const sk::SketchData& data, sk::SkId id) {
  if (id == sk::kOriginId || id > data.entities.size())
    return nullptr;
  return std::get_if<sk::geom::Point>(&data.entities[id - 1].geom);
}

std::optional<std::pair<Vec2, Vec2>> box_shape(const sk::SketchData& data) {
  std::vector<Vec2> ends;
  for (const sk::SkEntity& e : data.entities) {
    const auto* line = std::get_if<sk::geom::Line>(&e.geom);
    if (!line)
      continue;
    for (sk::SkId end : {line->a, line->b}) {
      if (const sk::geom::Point* p = point_entity(data, end))
        ends.push_back(p->p);
    }
  }
  if (ends.size() < 4)
    return std::nullopt;
  Vec2 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  Vec2 hi{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const Vec2& p : ends) {
    lo = Vec2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = Vec2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  if (!(hi.x - lo.x > kMinBoxSide && hi.y - lo.y > kMinBoxSide))
    return std::nullopt;
  return std::pair{lo, hi};
}

std::optional<std::pair<Vec2, Vec2>> cylinder_shape(const sk::SketchData& data) {
  std::optional<std::pair<Vec2, Vec2>> last;
  for (const sk::SkEntity& e : data.entities) {
    const auto* circle = std::get_if<sk::geom::Circle>(&e.geom);
    if (!circle)
      continue;
    if (const sk::geom::Point* c = point_entity(data, circle->c))
      last = std::pair{c->p, Vec2{c->p.x + circle->r, c->p.y}};
  }
  return last;
}

// Ends a primitive session whose shape is drawn: the temporary step goes, the camera returns and
// the primitive tool starts with the shape.
void complete_primitive(App& app, const std::pair<Vec2, Vec2>& shape) {
  SketchSession session = std::move(*app.sketch_session);
  app.sketch_session.reset();
  const auto kind = static_cast<std::uint8_t>(session.primitive);
  doc::PlaneRef plane_ref = session.plane_ref;
  const core::PlaneFrame plane = session.plane;
  const std::optional<OrbitCamera> saved = session.return_view;
  sketch_discard_session(app, std::move(session));

  if (saved) {
    const OrbitCamera goal =
        primitive_return_camera(*saved, Vec3f{static_cast<float>(plane[3]), static_cast<float>(plane[4]),
                                              static_cast<float>(plane[5])});
    camera_move_to(app.view.camera, app.view.transition, goal,
                   app.user_settings.animate_camera && !app.screenshot_mode());
  }
  model::primitive_from_sketch_shape(app, kind, std::move(plane_ref), plane, shape.first, shape.second);
}

} // namespace

std::optional<std::pair<Vec2, Vec2>> primitive_sketch_shape(const SketchSession& session) {
  switch (session.primitive) {
  case PrimitiveRequest::box:
    return box_shape(session.data);
  case PrimitiveRequest::cylinder:
    return cylinder_shape(session.data);
  case PrimitiveRequest::none:
    break;
  }
  return std::nullopt;
}

OrbitCamera primitive_return_camera(const OrbitCamera& saved, const Vec3f& normal) {
  OrbitCamera cam = saved;
  const float cp = std::cos(saved.pitch);
  const float along = std::cos(saved.yaw) * cp * normal[0] + std::sin(saved.yaw) * cp * normal[1] +
                      std::sin(saved.pitch) * normal[2];
  if (std::abs(along) > kStraightOnDot) {
    cam.yaw = kObliqueYaw;
    cam.pitch = kObliquePitch;
  }
  return cam;
}

void sketch_palette_window(App& app, platform::FrameContext& frame, const ViewportRect& view) {
  if (auto plane = std::exchange(app.pending_sketch_plane, std::nullopt))
    create_sketch_on_plane(app, std::move(*plane));
  if (!app.sketch_session)
    return;

  if (app.sketch_session->primitive != PrimitiveRequest::none) {
    if (const auto shape = primitive_sketch_shape(*app.sketch_session)) {
      complete_primitive(app, *shape);
      return;
    }
  }

  // The sketch's floating windows work on the session itself, not on the App's copy, for the rest
  // of the frame.
  bool finish = false;
  {
    SessionReturn taken(app, std::move(*app.sketch_session));
    app.sketch_session.reset();
    SketchSession& session = taken.session();
    ImGui::SetNextWindowContentSize(ImVec2(kPaletteColumn, 0.0f));
    // 150 below the view's top while the palette fits above the view's bottom; a taller one goes
    // up as far as the view's top margin, and one taller still scrolls inside the view.
    float wanted = 0.0f;
    if (const ImGuiWindow* last = ImGui::FindWindowByName("sk_palette"))
      wanted = last->ContentSizeIdeal.y + 2.0f * last->WindowPadding.y;
    const float top = std::max(view.min_y + kPaletteMargin,
                               std::min(view.min_y + kPaletteBelow, view.max_y - kPaletteMargin - wanted));
    if (view.max_y - kPaletteMargin > top)
      ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                          ImVec2(FLT_MAX, view.max_y - kPaletteMargin - top));
    ui::pinned_area("sk_palette", ImVec2(view.max_x - kPaletteLeft, top), ui::Pin::TopLeft, false,
                    kPaletteFrame, [&] { sketch_palette_panel(frame.fonts, session, finish); });
    sketch_text_tool_frame(frame.fonts, session, frame.input,
                           ImVec2(view.max_x - kTextDialogLeft, view.min_y + kPaletteBelow), kPaletteFrame);
    sketch_dynamic_fields_frame(frame.fonts, session, view, app.view.camera, frame.input);
    sketch_dimension_editor_frame(frame.fonts, session, view, app.view.camera);
  }
  // After the frame's dialogs ran on the session, now back in the App.
  if (finish)
    close_sketch_session(app);
}

} // namespace kovra::app::tools::sketch
