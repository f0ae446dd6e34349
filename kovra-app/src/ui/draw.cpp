/*
 * Supplies shape drawing and small style helpers on top of ImGui. `dash_polyline`,
 * `ellipse_points` and `polygon_triangles` only compute points and indices; the drawing functions
 * pass such results to the draw list. An ellipse is drawn as a polygon, and a polygon's fill goes
 * either to ImGui's convex fill or through triangulation to `draw_mesh`. `FontScope` and
 * `OutlinedFrame` push ImGui state when built and pop it when destroyed, so their lifetimes have
 * to nest with other pushes.
 */
#include "kovra-app/src/ui/draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <imgui_internal.h>

namespace kovra::app::ui {

namespace {

float gui_distance(Point a, Point b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

// The point `t` along the unit direction u from a.
Point along(Point a, float ux, float uy, float t) {
  return {a[0] + ux * t, a[1] + uy * t};
}

// Twice the signed area of the triangle o, a, b. With y pointing down, a positive value is a
// clockwise turn on screen: (0,0), (1,0), (0,1) gives 1. Zero means the points are in line.
float cross(Point o, Point a, Point b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// `orientation` is 1 or -1 and lets the same test serve both windings. Points on an edge count as
// inside.
bool inside_triangle(Point p, Point a, Point b, Point c, float orientation) {
  return orientation * cross(a, b, p) >= 0.0f && orientation * cross(b, c, p) >= 0.0f &&
         orientation * cross(c, a, p) >= 0.0f;
}

// Compares the direction of the turn at each corner with the first one that is not straight;
// corners in line with their neighbours are ignored.
bool is_convex(std::span<const Point> points) {
  float sign = 0.0f;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const float c = cross(points[i], points[(i + 1) % n], points[(i + 2) % n]);
    if (c == 0.0f)
      continue;
    if (sign == 0.0f)
      sign = c;
    else if ((c > 0.0f) != (sign > 0.0f))
      return false;
  }
  return true;
}

} // namespace

// Without fonts, or when the wanted one is not available, the current font stays in use; `pushed_`
// keeps the destructor from popping what was not pushed.
FontScope::FontScope(const platform::Fonts* fonts, float size, bool strong) {
  if (!fonts)
    return;
  if (ImFont* f = fonts->get(strong ? platform::FontStyle::Bold : platform::FontStyle::Regular, size)) {
    ImGui::PushFont(f);
    pushed_ = true;
  }
}

FontScope::~FontScope() {
  if (pushed_)
    ImGui::PopFont();
}

namespace {

// The outline is drawn by the GUI's own frame border, one point wide, for this widget only.
class OutlinedFrame {
public:
  OutlinedFrame() {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, kCheckOutline);
  }
  ~OutlinedFrame() {
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
  }
  // A copy would pop the same style entries a second time.
  OutlinedFrame(const OutlinedFrame&) = delete;
  OutlinedFrame& operator=(const OutlinedFrame&) = delete;
};

} // namespace

bool checkbox(const char* label, bool* value) {
  OutlinedFrame outlined;
  return ImGui::Checkbox(label, value);
}

bool radio_button(const char* label, bool active) {
  OutlinedFrame outlined;
  return ImGui::RadioButton(label, active);
}

// Inside a table this starts a row, puts the label in the first column and leaves the cursor in
// the next, so the table needs two columns. Elsewhere the label and the widget that follows share
// a line. The label's font is popped before that widget is drawn.
void grid_row_begin(const platform::Fonts* fonts, std::string_view label) {
  const bool in_grid = ImGui::GetCurrentTable() != nullptr;
  if (in_grid) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
  }
  {
    FontScope font(fonts, kRowLabelSize);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
  }
  if (in_grid)
    ImGui::TableNextColumn();
  else
    ImGui::SameLine();
}

// Walks the line once and alternates between dash and gap. From (0,0) to (10,0) with dash 4 and
// gap 2 it returns the pieces 0–4 and 6–10. A dash that meets a corner keeps the corner point:
// along (0,0), (3,0), (3,3) the first dash of 4 is (0,0), (3,0), (3,1).
std::vector<std::vector<Point>> dash_polyline(std::span<const Point> points, float dash, float gap) {
  std::vector<std::vector<Point>> out;
  // Written as a negated comparison so that NaN is refused as well. A bad dash yields nothing,
  // while a bad gap below yields the whole line as one piece.
  if (points.size() < 2 || !(dash > 0.0f) || !std::isfinite(dash))
    return out;
  if (!(gap > 0.0f) || !std::isfinite(gap)) {
    out.emplace_back(points.begin(), points.end());
    return out;
  }
  bool drawing = true;
  float left = dash; // of the current dash or gap
  std::vector<Point> current;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point a = points[i], b = points[i + 1];
    const float len = gui_distance(a, b);
    // Repeated points would lead to a division by zero below.
    if (!(len > 0.0f))
      continue;
    const float ux = (b[0] - a[0]) / len, uy = (b[1] - a[1]) / len;
    float t = 0.0f;
    while (t < len) {
      const float step = std::min(left, len - t);
      if (drawing) {
        if (current.empty())
          current.push_back(along(a, ux, uy, t));
        // The segment's end is taken as given rather than computed, so rounding cannot shift the
        // corners.
        current.push_back(t + step >= len ? b : along(a, ux, uy, t + step));
      }
      t += step;
      left -= step;
      // What remains of a dash or gap carries over into the next segment, so the pattern does not
      // restart at corners.
      if (left <= 0.0f) {
        if (drawing) {
          out.push_back(std::move(current));
          // A moved-from vector has no guaranteed content, and the `current.empty()` test above
          // relies on it being empty.
          current.clear();
        }
        drawing = !drawing;
        left = drawing ? dash : gap;
      }
    }
  }
  // The end of the line may cut the last dash short: a length of 8 with dash 4 and gap 2 ends with
  // the piece 6–8.
  if (current.size() >= 2)
    out.push_back(std::move(current));
  return out;
}

void draw_dashed_polyline(ImDrawList& painter, std::span<const Point> points, float dash, float gap,
                          ImU32 colour, float width) {
  std::vector<ImVec2> path;
  for (const std::vector<Point>& d : dash_polyline(points, dash, gap)) {
    path.clear();
    for (const Point& p : d)
      path.push_back(im_vec(p));
    painter.AddPolyline(path.data(), static_cast<int>(path.size()), colour, ImDrawFlags_None, width);
  }
}

// The sine is subtracted because y points down, so the points run counter-clockwise on screen from
// the rightmost one. The first point is not repeated at the end; the outline is closed when drawn.
std::vector<Point> ellipse_points(Point centre, float rx, float ry, int segments) {
  const int n = std::max(3, segments);
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({centre[0] + rx * std::cos(a), centre[1] - ry * std::sin(a)});
  }
  return out;
}

void draw_ellipse(ImDrawList& painter, Point centre, float rx, float ry, ImU32 fill, ImU32 stroke,
                  float width, int segments) {
  const std::vector<Point> points = ellipse_points(centre, rx, ry, segments);
  draw_polygon(painter, points, fill, stroke, width);
}

// Triangulates by ear clipping and returns indices into `points`, three per triangle. For the
// square (0,0), (4,0), (4,4), (0,4) corner 0 is clipped first as {3, 0, 1}, and the remaining {1,
// 2, 3} is added at the end. The time can grow with the cube of the point count.
std::vector<std::uint32_t> polygon_triangles(std::span<const Point> points) {
  std::vector<std::uint32_t> out;
  const std::size_t n = points.size();
  if (n < 3)
    return out;
  double area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    area += static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1];
  }
  if (!(std::abs(area) > 0.0))
    return out;
  // The sign of the area gives the winding; multiplying by it makes convex corners positive for
  // both directions.
  const float orientation = area > 0.0 ? 1.0f : -1.0f;
  std::vector<std::uint32_t> left(n);
  for (std::size_t i = 0; i < n; ++i)
    left[i] = static_cast<std::uint32_t>(i);
  // Each pass clips one ear; a polygon that has none (it crosses itself) stops the clipping.
  while (left.size() > 3) {
    bool clipped = false;
    const std::size_t m = left.size();
    for (std::size_t i = 0; i < m; ++i) {
      const std::uint32_t ia = left[(i + m - 1) % m], ib = left[i], ic = left[(i + 1) % m];
      const Point a = points[ia], b = points[ib], c = points[ic];
      const float turn = orientation * cross(a, b, c);
      // A corner that bends inwards cannot be an ear.
      if (turn < 0.0f)
        continue;
      bool ear = true;
      if (turn > 0.0f) {
        for (const std::uint32_t k : left) {
          if (k == ia || k == ib || k == ic)
            continue;
          if (inside_triangle(points[k], a, b, c, orientation)) {
            ear = false;
            break;
          }
        }
      }
      if (!ear)
        continue;
      if (turn > 0.0f) // a point in line with its neighbours goes without a triangle
        out.insert(out.end(), {ia, ib, ic});
      // Erasing shifts the positions, so the scan ends here and the next pass starts from a fresh
      // count.
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    // Triangles gathered so far are dropped too, so `draw_polygon` then shows no fill but still
    // draws the outline.
    if (!clipped)
      return {};
  }
  if (orientation * cross(points[left[0]], points[left[1]], points[left[2]]) > 0.0f)
    out.insert(out.end(), {left[0], left[1], left[2]});
  return out;
}

void draw_polygon(ImDrawList& painter, std::span<const Point> points, ImU32 fill, ImU32 stroke, float width) {
  if (points.size() < 3)
    return;
  std::vector<ImVec2> path;
  path.reserve(points.size());
  for (const Point& p : points)
    path.push_back(im_vec(p));
  // A colour value of 0 switches off the fill, and likewise the stroke below.
  if (fill != 0) {
    if (is_convex(points)) {
      painter.AddConvexPolyFilled(path.data(), static_cast<int>(path.size()), fill);
    } else {
      std::vector<MeshVertex> vertices;
      vertices.reserve(points.size());
      for (const Point& p : points)
        vertices.push_back({p, fill});
      draw_mesh(painter, vertices, polygon_triangles(points));
    }
  }
  if (stroke != 0)
    painter.AddPolyline(path.data(), static_cast<int>(path.size()), stroke, ImDrawFlags_Closed, width);
}

void draw_mesh(ImDrawList& painter, std::span<const MeshVertex> vertices,
               std::span<const std::uint32_t> indices) {
  const std::size_t n = vertices.size();
  std::vector<std::uint32_t> valid;
  valid.reserve(indices.size());
  // Indices are read in threes; a leftover one or two are ignored, and one index out of range
  // drops its whole triangle.
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (indices[t] < n && indices[t + 1] < n && indices[t + 2] < n)
      valid.insert(valid.end(), {indices[t], indices[t + 1], indices[t + 2]});
  }
  if (valid.empty())
    return;
  // The atlas's white pixel leaves the vertex colours unchanged by the texture.
  const ImVec2 uv = painter._Data->TexUvWhitePixel;
  constexpr std::size_t kMaxVertices = std::numeric_limits<ImDrawIdx>::max();
  // Indices must fit ImDrawIdx, 16 bits by default: 60000 vertices already present plus 6000 new
  // ones exceed 65535 and go to the batches below.
  if (painter._VtxCurrentIdx + n <= kMaxVertices) {
    painter.PrimReserve(static_cast<int>(valid.size()), static_cast<int>(n));
    // Read before the vertices are written, since each PrimWriteVtx advances the counter.
    const auto base = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    for (const MeshVertex& v : vertices)
      painter.PrimWriteVtx(im_vec(v.pos), uv, v.colour);
    for (const std::uint32_t i : valid)
      painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    return;
  }
  // Too many vertices for one shape: batches of whole triangles with their own vertices.
  constexpr std::size_t kBatch = 3 * 10000;
  // The batch size is a multiple of three, so no triangle is split: 75000 indices go out as 30000,
  // 30000 and 15000. Shared vertices are repeated.
  for (std::size_t start = 0; start < valid.size(); start += kBatch) {
    const std::size_t count = std::min(kBatch, valid.size() - start);
    painter.PrimReserve(static_cast<int>(count), static_cast<int>(count));
    for (std::size_t k = 0; k < count; ++k) {
      const MeshVertex& v = vertices[valid[start + k]];
      // The index comes first because writing the vertex moves the counter on to the next one.
      painter.PrimWriteIdx(static_cast<ImDrawIdx>(painter._VtxCurrentIdx));
      painter.PrimWriteVtx(im_vec(v.pos), uv, v.colour);
    }
  }
}

} // namespace kovra::app::ui
