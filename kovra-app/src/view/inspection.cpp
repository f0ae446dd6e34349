// Calibration points, centre-of-mass markers and the measured distance over the view.

#include "kovra-app/src/app/view_state/inspection.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/mass_cache.hpp"
#include "kovra-app/src/view/navigation.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/materials.hpp"

namespace kovra::app {

namespace {

// Turns clicks into calibration points on a canvas plane and builds the marks for those points,
// for centres of mass and for the measured distance. Everything visible goes through
// `inspection_marks`, which projects world points with the current camera and appends plain shapes
// to one list; `inspection_overlays` then paints that list. Later marks cover earlier ones, so the
// order of the appends matters. A point that cannot be projected leaves out its mark, and a
// measurement needs both of its ends.
constexpr float kComRadius = 8.0f;
constexpr float kInspectionLabelSize = 12.0f;

std::optional<ScreenPoint> project(const ViewportMatrices& m, const Vec3d& p) {
  return project_to_screen(m, to_vec3f(p));
}

void mark_segment(Marks& out, ScreenPoint a, ScreenPoint b, ImU32 colour) {
  out.push_back(MarkPath{{a, b}, 0, colour, 2.0f, false});
}

void mark_disc(Marks& out, ScreenPoint at, float radius, ImU32 colour) {
  out.push_back(MarkCircle{at, radius, colour, 0, 0.0f});
}

// A filled quarter from `from` degrees, counter-clockwise on the screen (y grows downwards).
void sector(Marks& out, ScreenPoint c, float from_deg) {
  MarkPath p;
  p.points.push_back(c);
  // Nine points 11.25 degrees apart span exactly 90 degrees, and the centre pushed before them
  // makes the outline a wedge. From 0 degrees the arc runs from 8 pixels right of the centre to 8
  // pixels above it.
  for (int i = 0; i <= 8; ++i) {
    const float a = (from_deg + 11.25f * static_cast<float>(i)) * std::numbers::pi_v<float> / 180.0f;
    p.points.push_back({c[0] + kComRadius * std::cos(a), c[1] - kComRadius * std::sin(a)});
  }
  // `closed` keeps its default here; `emit_marks` paints the fill of a path only when the path is
  // closed.
  p.fill = kMarkerDark;
  out.push_back(std::move(p));
}

// Centre of mass of the bodies: each body weighted by the density of its material.
std::optional<Vec3d> bodies_centre(App& app, std::span<const doc::BodyId> bodies) {
  const std::vector<eval::MassRow> rows = com_collect_body_rows(bodies, app);
  const auto total = eval::center_of_mass_total(rows);
  if (!total)
    return std::nullopt;
  return total->centre;
}

} // namespace

// Ids from `preview_shape_body_id(0)` upwards belong to preview shapes and not to document bodies,
// so they are left out before unpacking. Without a pick list the result is empty.
std::vector<doc::BodyId> visible_body_ids(const App& app) {
  std::vector<doc::BodyId> out;
  if (!app.caches.pick_bodies)
    return out;
  for (const BodyView& b : *app.caches.pick_bodies)
    if (b.visible == 1 && b.id < preview_shape_body_id(0))
      out.push_back(unpack_body_id(b.id));
  return out;
}

// While a step is being previewed its own canvas wins; if that step has none, or no step is
// previewed, the last quad of the list is taken.
std::optional<CanvasQuad> canvas_quad_for_calibration(const App& app) {
  if (app.canvas_quads.empty())
    return std::nullopt;
  if (const doc::Document* d = app.real_document(); d && d->preview_step)
    for (const CanvasQuad& q : app.canvas_quads)
      if (q.step == *d->preview_step)
        return q;
  return app.canvas_quads.back();
}

// Adds at most one point per call and stops at two; the points live in the App, and an empty
// optional means that calibration is off.
void calibration_click(App& app, const NavInput& in) {
  if (!app.calibration_points || app.calibration_points->size() >= 2)
    return;
  if (!in.clicked || !in.interact_pos)
    return;
  const auto quad = canvas_quad_for_calibration(app);
  if (!quad)
    return;
  const Ray ray = viewport_ray(app.view.camera, app.viewport, (*in.interact_pos)[0], (*in.interact_pos)[1]);
  const Vec3d origin{ray.origin[0], ray.origin[1], ray.origin[2]};
  const Vec3d dir{ray.direction[0], ray.direction[1], ray.direction[2]};
  const double den = core::dot(quad->normal, dir);
  // A ray almost parallel to the plane would divide by nearly zero and put the point far away.
  if (std::abs(den) < 1e-6)
    return;
  const Vec3d to_plane{quad->point[0] - origin[0], quad->point[1] - origin[1], quad->point[2] - origin[2]};
  // For the plane z = 0 with normal (0, 0, 1), a ray from z = 10 along (0, 0, -1) gives den = -1
  // and a numerator of -10, so t = 10 and the hit lies at z = 0.
  const double t = core::dot(quad->normal, to_plane) / den;
  // Written as a negation so that a NaN is turned away together with planes behind the ray's
  // origin.
  if (!(t > 0.0))
    return;
  app.calibration_points->push_back({origin[0] + t * dir[0], origin[1] + t * dir[1], origin[2] + t * dir[2]});
}

std::vector<std::pair<std::string, std::vector<doc::BodyId>>>
enabled_com_analyses(std::span<const doc::Analysis> analyses) {
  std::vector<std::pair<std::string, std::vector<doc::BodyId>>> out;
  for (const doc::Analysis& a : analyses)
    if (const auto* c = std::get_if<doc::CenterOfMassAnalysis>(&a); c && c->enabled)
      out.emplace_back(c->name, c->bodies);
  return out;
}

// Bodies without mass properties give no row, so the rows may be fewer than the bodies and must
// not be matched to them by index.
std::vector<eval::MassRow> com_collect_body_rows(std::span<const doc::BodyId> bodies, App& app) {
  std::vector<eval::MassRow> rows;
  const doc::Document* d = app.real_document();
  if (!d)
    return rows;
  for (const doc::BodyId& b : bodies) {
    const auto props = body_mass_properties_cached(app, b.step, b.index);
    if (!props)
      continue;
    const doc::BodyEntry* entry = doc::doc_body_entry(*d, b);
    rows.push_back(eval::MassRow{props->volume, props->centre, doc::doc_body_material(*d, b).density,
                                 entry ? entry->body.name : std::string()});
  }
  return rows;
}

// The dark quarters lie over the white disc and the outline comes last, so it covers the edges of
// both.
void com_marker(Marks& out, ScreenPoint at, const std::string& label) {
  mark_disc(out, at, kComRadius, kMarkWhite);
  sector(out, at, 0.0f);
  sector(out, at, 180.0f);
  out.push_back(MarkCircle{at, kComRadius, 0, kMarkerDark, 1.5f});
  if (!label.empty())
    out.push_back(
        MarkText{{at[0] + 12.0f, at[1] - 12.0f}, {0.0f, 1.0f}, kInspectionLabelSize, kMarkerDark, label});
}

Marks inspection_marks(App& app, const platform::Fonts* fonts) {
  Marks out;
  const ViewportMatrices m = viewport_camera_matrices(app.view.camera, app.viewport);

  if (app.calibration_points) {
    std::vector<ScreenPoint> shown = project_points_to_screen(m, *app.calibration_points);
    if (shown.size() == 2)
      mark_segment(out, shown[0], shown[1], kCalibrationRed);
    for (const ScreenPoint& p : shown)
      mark_disc(out, p, 5.0f, kCalibrationRed);
  }

  if (const doc::Document* d = app.real_document()) {
    for (const auto& [name, bodies] : enabled_com_analyses(doc::doc_committed_recipe(*d).analyses)) {
      // An analysis that lists no bodies stands for all visible ones.
      const auto centre = bodies_centre(app, bodies.empty() ? visible_body_ids(app) : bodies);
      if (!centre)
        continue;
      if (const auto at = project(m, *centre))
        com_marker(out, *at, name);
    }
  }

  if (app.com_result.centre && stamp_fresh(app.com_result.stamp, app.frame_counter))
    if (const auto at = project(m, *app.com_result.centre))
      com_marker(out, *at, "");

  if (app.measure_result.points && stamp_fresh(app.measure_result.stamp, app.frame_counter)) {
    const auto& [p, q] = *app.measure_result.points;
    const auto a = project(m, p);
    const auto b = project(m, q);
    if (a && b) {
      mark_segment(out, *a, *b, kMeasureBlue);
      mark_disc(out, *a, 4.0f, kMeasureBlue);
      mark_disc(out, *b, 4.0f, kMeasureBlue);
      const Vec3d dv{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
      std::string text = fmt::format("{:.2f} mm", std::sqrt(core::dot(dv, dv)));
      const ImVec2 extent = mark_text_extent(fonts, kInspectionLabelSize, text);
      // The label's box is centred 14 pixels above the middle of the segment. A text of 50 by 12
      // gets a box of 60 by 16, and starting it 5 and 2 pixels inside the corner leaves equal
      // margins.
      const ScreenPoint c{((*a)[0] + (*b)[0]) / 2.0f, ((*a)[1] + (*b)[1]) / 2.0f - 14.0f};
      const float w = extent.x + 10.0f, h = extent.y + 4.0f;
      const ScreenPoint min{c[0] - w / 2.0f, c[1] - h / 2.0f};
      out.push_back(MarkRect{min, {min[0] + w, min[1] + h}, 3.0f, kMeasureBlue, 0, 0.0f});
      // The text is moved away here, so its extent has to be measured before.
      out.push_back(MarkText{
          {min[0] + 5.0f, min[1] + 2.0f}, {0.0f, 0.0f}, kInspectionLabelSize, kMarkWhite, std::move(text)});
    }
  }
  return out;
}

void inspection_overlays(App& app, ImDrawList& painter, const platform::Fonts* fonts) {
  emit_marks(painter, inspection_marks(app, fonts), fonts);
}

} // namespace kovra::app
