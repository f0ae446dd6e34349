// The tool's marks over the view as plain shapes, and the one routine that paints them.

#include "kovra-app/src/view/marks.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

namespace {

ImVec2 im(const ScreenPoint& p) {
  return ImVec2(p[0], p[1]);
}

ImU32 rgb(const std::array<std::uint8_t, 3>& c) {
  return ui::opaque(c[0], c[1], c[2]);
}

ImU32 premultiplied(const std::array<std::uint8_t, 4>& c) {
  return ui::premul(c[0], c[1], c[2], c[3]);
}

struct OriginPlane {
  std::string_view name;
  Vec3f u, v;
};
constexpr std::array<OriginPlane, 3> kOriginPlanes{{
    {"XY", {1, 0, 0}, {0, 1, 0}},
    {"XZ", {1, 0, 0}, {0, 0, 1}},
    {"YZ", {0, 1, 0}, {0, 0, 1}},
}};

struct OriginAxis {
  std::string_view letter;
  Vec3f direction;
  std::array<std::uint8_t, 3> colour;
};
constexpr std::array<OriginAxis, 3> kOriginAxes{{
    {"X", {1, 0, 0}, {216, 51, 51}},
    {"Y", {0, 1, 0}, {51, 158, 51}},
    {"Z", {0, 0, 1}, {51, 102, 230}},
}};

} // namespace

void emit_marks(ImDrawList& painter, const Marks& marks, const platform::Fonts* fonts) {
  for (const Mark& mark : marks) {
    if (const auto* path = std::get_if<MarkPath>(&mark)) {
      if (path->closed) {
        ui::draw_polygon(painter, path->points, path->fill, path->stroke, path->width);
      } else if (path->points.size() >= 2 && path->stroke != 0) {
        std::vector<ImVec2> points;
        points.reserve(path->points.size());
        for (const ScreenPoint& p : path->points)
          points.push_back(im(p));
        painter.AddPolyline(points.data(), static_cast<int>(points.size()), path->stroke, ImDrawFlags_None,
                            path->width);
      }
    } else if (const auto* circle = std::get_if<MarkCircle>(&mark)) {
      if (circle->fill != 0)
        painter.AddCircleFilled(im(circle->centre), circle->radius, circle->fill);
      if (circle->stroke != 0)
        painter.AddCircle(im(circle->centre), circle->radius, circle->stroke, 0, circle->width);
    } else {
      const auto& text = std::get<MarkText>(mark);
      ImFont* font = fonts ? fonts->get(platform::FontStyle::Regular, text.size) : nullptr;
      if (!font)
        font = ImGui::GetFont();
      const float size = font->FontSize;
      const ImVec2 extent =
          font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.text.data(), text.text.data() + text.text.size());
      const ImVec2 at(text.at[0] - extent.x * text.pivot[0], text.at[1] - extent.y * text.pivot[1]);
      painter.AddText(font, size, at, text.colour, text.text.data(), text.text.data() + text.text.size());
    }
  }
}

Marks origin_plane_marks(const OrbitCamera& camera, const ViewportRect& rect, std::uint8_t hovered_plane) {
  Marks out;
  const ViewportMatrices m = viewport_camera_matrices(camera, rect);
  const float s = std::max(camera.distance, 0.001f) * std::tan(camera.fov / 2.0f) * 0.32f;
  std::vector<std::uint8_t> order{0, 1, 2};
  order_planes_by_facing(order, camera_eye(camera), [](std::uint8_t i) {
    return std::pair{kOriginPlanes[i].u, kOriginPlanes[i].v};
  });
  static constexpr std::array<std::array<float, 2>, 4> kCorners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  for (const std::uint8_t i : order) {
    const OriginPlane& plane = kOriginPlanes[i];
    PlaneCorners corners = plane_corners_on_screen(m, kCorners, plane.u, plane.v, s);
    if (corners.behind)
      continue;
    const bool hovered = i == hovered_plane;
    auto& square = std::get<MarkPath>(out.emplace_back(std::in_place_type<MarkPath>));
    square.points = std::move(corners.points);
    square.fill = premultiplied(hovered ? kOriginPlaneHoverFill : kOriginPlaneFill);
    square.stroke = rgb(hovered ? kOriginPlaneHoverOutline : kOriginPlaneOutline);
    square.width = hovered ? 2.0f : 1.0f;
    if (auto at = project_to_screen(m, vadd(vscale(plane.u, 0.78f * s), vscale(plane.v, 0.85f * s))))
      out.push_back(MarkText{*at, {0.5f, 0.5f}, 11.0f, ui::opaque(80, 80, 80), std::string(plane.name)});
  }
  const auto origin = project_to_screen(m, {0, 0, 0});
  if (!origin)
    return out;
  for (const OriginAxis& axis : kOriginAxes) {
    const auto end = project_to_screen(m, vscale(axis.direction, 1.25f * s));
    if (!end)
      continue;
    auto& line = std::get<MarkPath>(out.emplace_back(std::in_place_type<MarkPath>));
    line.points = {*origin, *end};
    line.stroke = rgb(axis.colour);
    line.width = 2.5f;
    line.closed = false;
    out.push_back(MarkText{*end, {0.5f, 0.5f}, 12.0f, rgb(axis.colour), std::string(axis.letter)});
  }
  out.push_back(MarkCircle{*origin, 3.5f, ui::opaque(64, 64, 64), 0, 0.0f});
  return out;
}

} // namespace kovra::app
