// The pointer flow of the 3D view and the screen geometry of tool handles. Grips are placed anew
// every frame from the tool's handles, so a value the tool recomputes moves the grip at once;
// the grab offsets keep the pointer's relation to the handle from the moment it was grabbed, so
// the first drag frame reproduces the current value and the handle never jumps.

#include "kovra-app/src/app/view_state/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/view/apply_picks.hpp"
#include "kovra-app/src/view/navigation.hpp"

namespace kovra::app {

namespace {

// Turns one frame of pointer input into hover state, handle drags, selections and camera moves.
// viewport_pointer lays out the tool's grips, reads what lies under the cursor through one
// PickFrame and its PickQuery, then runs grab, navigation, drag, release and click in that order.
// What must survive between frames sits in App: the drag state, the grab offsets and the snap
// cache. grab stores an offset that drive_handle subtracts again in later frames, so both have to
// measure a handle with the same ray tests. handle_grip decides where a handle can be grabbed, and
// the value it starts from comes back from the tool.
constexpr double kDegreesPerRadian = 57.29577951308232;

ScreenPoint sub2(ScreenPoint a, ScreenPoint b) {
  return {a[0] - b[0], a[1] - b[1]};
}
float len2(ScreenPoint v) {
  return std::hypot(v[0], v[1]);
}

} // namespace

// Places a grip according to the handle kind: a planar one sits on its base, a rotation one on a
// ring around the base, a linear one at the tip of its value. The returned direction is of unit
// length, and fixed fallbacks stand in where the projection gives none.
std::optional<HandleGrip> handle_grip(const ViewportMatrices& m, const ToolHandle& handle,
                                      const HandleInfo& info) {
  const Vec3f& origin = handle.base;
  const Vec3f& direction = handle.direction;
  if (info.drag_kind == kHandlePlanar) {
    const auto at = project_to_screen(m, origin);
    if (!at)
      return std::nullopt;
    return HandleGrip{*at, *at, {1.0f, 0.0f}};
  }
  if (info.drag_kind == kHandleRotation) {
    const Vec3f& reference = info.reference;
    // For a unit direction and a unit reference at right angles to it, k completes the ring's
    // frame: 0° lies along the reference and 90° along k. handle_angle_at_ray uses the same cross
    // product, so the drawn grip and the measured angle turn the same way.
    const Vec3f k = vcross(direction, reference);
    const auto ring = [&](double degrees) {
      const auto a = static_cast<float>(degrees / kDegreesPerRadian);
      return vadd(origin, vscale(vadd(vscale(k, std::sin(a)), vscale(reference, std::cos(a))), info.radius));
    };
    const auto centre = project_to_screen(m, origin);
    const auto grip = project_to_screen(m, ring(handle.value));
    if (!centre || !grip)
      return std::nullopt;
    ScreenPoint dir{1.0f, 0.0f};
    // The screen direction is that of the grip's path over the next 2°. If that point cannot be
    // projected, or moves 0.001 points or less on the screen, the direction stays (1, 0) and the
    // division by a near-zero length is avoided.
    if (const auto ahead = project_to_screen(m, ring(handle.value + 2.0))) {
      const ScreenPoint d = sub2(*ahead, *grip);
      if (const float l = len2(d); l > 0.001f)
        dir = {d[0] / l, d[1] / l};
    }
    return HandleGrip{*centre, *grip, dir};
  }
  const auto value = static_cast<float>(handle.value);
  const Vec3f tip = vadd(origin, vscale(direction, value));
  const auto so = project_to_screen(m, origin);
  const auto sb = project_to_screen(m, tip);
  if (!so || !sb)
    return std::nullopt;
  // The direction is sampled just beyond the tip instead of from base to tip, so it points towards
  // growing values for negative values too and still exists at zero. The step is 1 % of the value
  // but at least 0.01: a value of 50 steps 0.5, a value of 0 steps 0.01.
  const Vec3f ahead = vadd(tip, vscale(direction, std::max(std::abs(value), 1.0f) * 0.01f));
  // Base to tip serves as the direction only when the sampled point beyond the tip cannot be
  // projected.
  ScreenPoint v = sub2(*sb, *so);
  if (const auto st = project_to_screen(m, ahead))
    v = sub2(*st, *sb);
  if (const float l = len2(v); l > 0.001f)
    v = {v[0] / l, v[1] / l};
  else
    v = {0.0f, -1.0f};
  ScreenPoint grip = *sb;
  // A tip closer than 40 points to its base would put the grip on top of the base, so the grip
  // moves out along the direction, to the other side for negative values. With the base at (100,
  // 100) and direction (1, 0), a value of -2 that projects short gives (60, 100).
  if (len2(sub2(*sb, *so)) < kLinearGripOffset) {
    const float side = handle.value < 0.0 ? -kLinearGripOffset : kLinearGripOffset;
    grip = {(*so)[0] + side * v[0], (*so)[1] + side * v[1]};
  }
  return HandleGrip{*so, grip, v};
}

// Solves for the nearest points of two lines and returns the parameter on the handle's line, in
// lengths of `direction`. For an axis along x through the origin and a ray from (5, 0, 10) going
// down z, w is (-5, 0, -10), b is 0 and den is 1, which gives 5.
std::optional<double> handle_axis_param(const Vec3f& origin, const Vec3f& direction, const Ray& ray) {
  const Vec3f w = vsub(origin, ray.origin);
  const float a = vdot(direction, direction);
  const float b = vdot(direction, ray.direction);
  const float c = vdot(ray.direction, ray.direction);
  // For unit vectors this is the squared sine of the angle between the lines, so it nears zero as
  // they become parallel and the quotient below would blow up.
  const float den = a * c - b * b;
  if (std::abs(den) <= 0.000001f)
    return std::nullopt;
  return static_cast<double>((b * vdot(ray.direction, w) - c * vdot(direction, w)) / den);
}

std::optional<double> handle_angle_at_ray(const ToolHandle& handle, const Vec3f& reference, const Ray& ray) {
  const Vec3f& axis = handle.direction;
  const float den = vdot(ray.direction, axis);
  if (std::abs(den) < 0.0001f)
    return std::nullopt;
  // The plane passes through the base at right angles to the axis. A negative t is accepted, so a
  // plane behind the ray's origin still yields an angle.
  const float t = vdot(vsub(handle.base, ray.origin), axis) / den;
  const Vec3f q = vsub(vadd(ray.origin, vscale(ray.direction, t)), handle.base);
  // atan2 gives -180° to 180°, so the angle jumps when the pointer crosses the far side of the
  // reference. rotation_drag_value takes that jump out.
  return std::atan2(static_cast<double>(vdot(vcross(axis, reference), q)),
                    static_cast<double>(vdot(reference, q))) *
         kDegreesPerRadian;
}

// Snapping goes to multiples of the step counted from zero, not from the value at the grab: a
// parameter of 12.4 with offset 1 and step 5 gives 11.4 and then 10. Halves round away from zero,
// and a step of 0 or less leaves the value unrounded.
double linear_drag_value(double axis_param, double grab_offset, double snap_step) noexcept {
  double v = axis_param - grab_offset;
  if (snap_step > 0.0)
    v = std::round(v / snap_step) * snap_step;
  return v;
}

// Wraps the difference to the current value into -180° to 180° before adding it, so turning on
// past the jump continues the value instead of springing back. From 170 with an angle of -170, x
// is -340 and r becomes 20, which gives 190 and, rounded to 15°, 195. Values can therefore grow
// beyond a full turn.
double rotation_drag_value(double angle, double grab_offset, double value) noexcept {
  const double x = angle - grab_offset - value;
  double r = std::fmod(x + 540.0, 360.0);
  // fmod keeps the sign of its operand, so a value several turns ahead of the angle needs this
  // shift. With value 720 and angle 0, -180 becomes 180 and r ends at 0.
  if (r < 0.0)
    r += 360.0;
  r -= 180.0;
  return std::round((value + r) / 15.0) * 15.0;
}

} // namespace kovra::app

// The pointer flow --------------------------------------------------------------------------------

namespace kovra::app {

// Joins the frame's shared data with one cursor position. The query holds plain pointers to the
// app's section and view cache, so use it while both stay in place.
PickQuery PickFrame::query(const App& app, ScreenPoint at) const {
  PickQuery q;
  q.at.matrices = matrices;
  q.at.ray = viewport_ray(app.view.camera, app.viewport, at[0], at[1]);
  q.at.cursor = at;
  q.at.cache = app.caches.view_cache.get();
  q.at.section = &app.section;
  q.bodies = bodies;
  q.index = index;
  q.constructions = *app.caches.construction;
  q.eye = eye;
  q.accept = accept;
  return q;
}

// Collects the bodies that are visible and not hidden, the camera as it stands at the call, and
// the kinds that may be picked. A running tool's active input decides those kinds; without a tool
// the selection filter does. If the active slot lies past the last input, `accept` keeps its
// default.
PickFrame pick_frame(App& app) {
  PickFrame f;
  for (const BodyView& b : *app.caches.pick_bodies)
    if (b.visible == 1 && std::ranges::find(app.view_hidden, b.id) == app.view_hidden.end())
      f.bodies.push_back(&b);
  // While a worker still indexes a large body list the bodies are drawn but not picked yet: the
  // cursor over them finds what it finds without them (nothing, over a body alone).
  if (auto index =
          pick_index_if_ready(app.pick_index, app.caches.pick_bodies, app.caches.view_cache, f.bodies))
    f.index = std::move(*index);
  else
    f.bodies.clear();
  f.matrices = viewport_camera_matrices(app.view.camera, app.viewport);
  f.eye = camera_eye(app.view.camera);
  if (app.tool_session) {
    const ToolSession& s = *app.tool_session;
    if (s.active < s.inputs.size())
      f.accept = s.inputs[s.active].accepts;
  } else {
    f.accept = app.selection_filter;
  }
  return f;
}

// Intersects the ray with three squares centred on the world origin and keeps the nearest in front
// of the ray's origin. The order of kAxes defines the plane codes: 0 is XY, 1 is XZ, 2 is YZ. From
// (0, 0, 10) looking down z, code 0 is met at t = 10 and the two others are skipped as parallel.
std::optional<OriginPlaneHit> origin_plane_under_ray(const Ray& ray, float half) {
  static constexpr std::array<std::array<Vec3f, 2>, 3> kAxes{{
      {Vec3f{1, 0, 0}, Vec3f{0, 1, 0}},
      {Vec3f{1, 0, 0}, Vec3f{0, 0, 1}},
      {Vec3f{0, 1, 0}, Vec3f{0, 0, 1}},
  }};
  std::optional<OriginPlaneHit> best;
  for (std::uint8_t code = 0; code < 3; ++code) {
    const auto& [a, b] = kAxes[code];
    const Vec3f n = vcross(a, b);
    const float dn = vdot(n, ray.direction);
    if (std::abs(dn) < 0.000001f)
      continue;
    const float t = -vdot(n, ray.origin) / dn;
    if (!(t > 0.0f))
      continue;
    const Vec3f h = vadd(ray.origin, vscale(ray.direction, t));
    // `half` limits the hit along both axes of the plane. The strict comparison lets the lower
    // code win at equal distances.
    if (std::abs(vdot(a, h)) <= half && std::abs(vdot(b, h)) <= half && (!best || t < best->t))
      best = OriginPlaneHit{code, t};
  }
  return best;
}

bool origin_planes_offered(const App& app) {
  return app.tool_session && !app.sketch_session &&
         (app.offer_origin_planes || app.create_sketch_tool_active);
}

void rectangle_selection(App& app, ScreenPoint start, ScreenPoint end, bool additive) {
  const ScreenRect rect{std::min(start[0], end[0]), std::min(start[1], end[1]), std::max(start[0], end[0]),
                        std::max(start[1], end[1])};
  // Too small a rectangle is dropped, but one side over 3 points is enough: 100 by 2 still
  // selects.
  if (!(rect.max_x - rect.min_x > 3.0f) && !(rect.max_y - rect.min_y > 3.0f))
    return;
  // Built anew from the camera as it is now, since navigation has run between the caller's own
  // frame and this call.
  const PickFrame frame = pick_frame(app);
  const PickQuery q = frame.query(app, end);
  // The flag is true for a rectangle drawn from right to left, so min and max alone could not
  // replace start and end here.
  pick_items(app, pick_rectangle(q, rect, end[0] < start[0]), additive);
}

namespace {

bool is_point_input(const App& app) {
  if (!app.tool_session)
    return false;
  const ToolSession& s = *app.tool_session;
  const std::vector<std::size_t> slots = s.tool->point_slots();
  return std::ranges::find(slots, s.active) != slots.end();
}

// Step 8: the snap points of the face under the cursor replace the pick when one of an accepted
// kind lies within 10 points.
void snap_pick(App& app, const PickFrame& frame, const PickQuery& q, std::optional<PickHit>& pick) {
  const auto hit = ray_cast_bodies(q.bodies, q.index, q.at.ray, q.at.section);
  // The search runs again only when the ray meets another body or face than the cached one, so
  // moving across one face reuses its candidates. A body missing from the list is cached with no
  // candidates.
  if (hit && !(app.snap_cache && app.snap_cache->body == hit->body && app.snap_cache->face == hit->face)) {
    const auto& list = *app.caches.pick_bodies;
    const auto body = std::ranges::find(list, hit->body, &BodyView::id);
    app.snap_cache = SnapCache{hit->body, hit->face,
                               body == list.end() ? std::vector<SnapCandidate>{}
                                                  : snap_search(*body, hit->face, *app.caches.view_cache)};
  }
  const SnapCandidate* chosen = nullptr;
  float chosen_distance = 0.0f;
  // The cache is consulted even when the ray hits nothing, so a point on the rim of the last face
  // can still be caught from just outside the body. It is dropped once there is neither a hit nor
  // a candidate in reach.
  if (app.snap_cache) {
    for (const SnapCandidate& c : app.snap_cache->candidates) {
      const auto cls = pick_class(c.item.kind);
      if (!cls || !frame.accept[static_cast<std::size_t>(*cls)])
        continue;
      const auto s = project_to_screen(frame.matrices, c.point);
      if (!s)
        continue;
      const float d = screen_distance(*s, q.at.cursor);
      if (d <= kSnapRadius && (!chosen || d < chosen_distance)) {
        chosen = &c;
        chosen_distance = d;
      }
    }
  }
  if (chosen)
    pick = PickHit{chosen->item, chosen->point};
  else if (!hit)
    app.snap_cache.reset();
}

// Turns the ray into a new value or point for the tool. Where the ray gives no usable answer the
// tool is left as it was, so the handle rests until the pointer returns to a measurable place.
void drive_handle(App& app, const ToolHandle& h, const HandleInfo& info, std::size_t index, const Ray& ray) {
  Tool& tool = *app.tool_session->tool;
  if (info.locked)
    return;
  if (info.drag_kind == kHandlePlanar) {
    const float dn = vdot(ray.direction, h.direction);
    if (std::abs(dn) < 0.0001f)
      return;
    const float t = vdot(vsub(h.base, ray.origin), h.direction) / dn;
    const Vec3f hit = vadd(ray.origin, vscale(ray.direction, t));
    tool.drag_point(index, vsub(hit, app.planar_grab_offset));
    return;
  }
  if (info.drag_kind == kHandleRotation) {
    if (const auto a = handle_angle_at_ray(h, info.reference, ray))
      tool.set_handle_value(index, rotation_drag_value(*a, app.handle_grab_offset, h.value));
    return;
  }
  if (const auto s = handle_axis_param(h.base, h.direction, ray))
    tool.set_handle_value(index, linear_drag_value(*s, app.handle_grab_offset, app.user_settings.snap_step));
}

void grab(App& app, const std::vector<ToolHandle>& handles, const std::vector<HandleInfo>& infos,
          const std::vector<std::optional<HandleGrip>>& grips, ScreenPoint press, bool blocked) {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // The first grip in reach wins, even if a later one is nearer. A locked handle is taken as
    // well: it keeps the press from starting a rectangle, while drive_handle leaves its value
    // alone.
    if (!grips[i] || !(screen_distance(grips[i]->grip, press) < kGripRadius))
      continue;
    const ToolHandle& h = handles[i];
    const Ray ray = viewport_ray(app.view.camera, app.viewport, press[0], press[1]);
    // Cleared first because the ray tests below may give no result, and an offset left from an
    // earlier drag would shift this one.
    app.handle_grab_offset = 0.0;
    if (infos[i].drag_kind == kHandlePlanar) {
      app.planar_grab_offset = {};
      const float dn = vdot(ray.direction, h.direction);
      if (std::abs(dn) >= 0.0001f) {
        const float t = vdot(vsub(h.base, ray.origin), h.direction) / dn;
        // The offset is the hit minus the base. If the press meets the plane 2 units beside the
        // base, each drag position is moved back by those 2 units.
        app.planar_grab_offset = vsub(vadd(ray.origin, vscale(ray.direction, t)), h.base);
      }
    } else if (infos[i].drag_kind == kHandleRotation) {
      if (const auto a = handle_angle_at_ray(h, infos[i].reference, ray))
        app.handle_grab_offset = *a - h.value;
    } else if (const auto s = handle_axis_param(h.base, h.direction, ray)) {
      app.handle_grab_offset = *s - h.value;
    }
    app.drag = DragHandle{i};
    app.handle_dragging = true; // the live preview moves the tool's bodies meanwhile
    return;
  }
  // A press beside the grips starts a rectangle only outside navigation modes and with picking
  // allowed. Otherwise the state stays DragNone, which viewport_pointer passes on to
  // viewport_navigation.
  app.drag = app.nav_mode == 0 && !blocked ? DragState{DragRectangle{press}} : DragState{DragNone{}};
}

} // namespace

// Runs the steps in a fixed order, and returns true only when a click point of the tool took the
// click, in which case the steps after it are skipped for this frame.
bool viewport_pointer(App& app, NavInput& in) {
  // 2. The tool's handles, and where their grips sit.
  std::vector<ToolHandle> handles;
  // `handles`, `infos` and `grips` share one index. A grip that cannot be projected stays in the
  // list as an empty entry, since leaving it out would pair later grips with the wrong handle.
  std::vector<HandleInfo> infos;
  if (app.tool_session && app.user_settings.handles) {
    handles = app.tool_session->tool->handles(app.tool_session->inputs, app);
    for (std::size_t i = 0; i < handles.size(); ++i)
      infos.push_back(app.tool_session->tool->handle_info(i));
  }
  const ViewportMatrices m = viewport_camera_matrices(app.view.camera, app.viewport);
  std::vector<std::optional<HandleGrip>> grips;
  for (std::size_t i = 0; i < handles.size(); ++i)
    grips.push_back(handle_grip(m, handles[i], infos[i]));

  // 4. A click on one of the tool's click points is the tool's alone.
  if (app.tool_session && in.clicked && in.interact_pos) {
    const std::vector<ClickPoint> points = app.tool_session->tool->click_points(app);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto s = project_to_screen(m, points[i].position);
      if (s && screen_distance(*s, *in.interact_pos) < kClickPointRadius) {
        app.tool_session->tool->click_point(i);
        return true;
      }
    }
  }

  // 5. The frame's values.
  const PickFrame frame = pick_frame(app);
  const bool point_input = is_point_input(app);
  const bool blocked = viewport_picking_blocked(app);
  // Taken before grab runs, so in the frame in which a drag starts it still describes the state
  // before the drag.
  const bool busy = app.nav_mode != 0 || !std::holds_alternative<DragNone>(app.drag);

  // 6. The pick under the cursor, and where the cursor meets a body.
  std::optional<PickHit> pick;
  std::optional<PickQuery> query;
  std::optional<float> body_distance;
  if (in.hovered && in.hover_pos) {
    query = frame.query(app, *in.hover_pos);
    pick = pick_under_cursor(*query);
    if (const auto hit = ray_cast_bodies(query->bodies, query->index, query->at.ray, query->at.section))
      body_distance = hit->t;
  }

  // 8. Snap points of point inputs.
  if (query && point_input)
    snap_pick(app, frame, *query, pick);
  else
    app.snap_cache.reset();

  // 9. A grip under the cursor.
  bool over_handle = false;
  if (in.hovered && in.hover_pos)
    over_handle = std::ranges::any_of(grips, [&](const std::optional<HandleGrip>& g) {
      return g && screen_distance(g->grip, *in.hover_pos) < kGripRadius;
    });

  // 10. An offered origin plane under the cursor, unless a body lies in front of it.
  std::uint8_t plane = kNoOriginPlane;
  if (query && origin_planes_offered(app) && !busy) {
    const OrbitCamera& cam = app.view.camera;
    // The squares grow with the camera distance so that they keep their apparent size while
    // zooming. At distance 100 with a field of view of 0.8 radians, tan(0.4) is about 0.423 and
    // `half` about 13.5.
    const float half = 0.32f * std::max(cam.distance, 0.001f) * std::tan(cam.fov / 2.0f);
    if (const auto hit = origin_plane_under_ray(query->at.ray, half))
      if (!(body_distance && hit->t - 0.001f > *body_distance))
        plane = hit->plane;
  }

  // 11. The hover, unless a scripted run holds it.
  if (!app.automation) {
    app.hovered_origin_plane = plane;
    // An offered plane beats the pick, so the hovered item is cleared and the two are not
    // highlighted together.
    if (busy || over_handle || blocked || plane != kNoOriginPlane || !pick)
      app.hover = SelectionItem{};
    else
      app.hover = pick->item;
  }

  // 13.1 A primary drag that passed the drag threshold grabs the grip where the press began, or
  // starts a rectangle there. It comes before navigation so that a drag holding a grip never
  // moves the camera, not even in its first frame.
  if (in.primary_drag_started) {
    const ScreenPoint press = in.press_origin   ? *in.press_origin
                              : in.interact_pos ? *in.interact_pos
                                                : ScreenPoint{};
    grab(app, handles, infos, grips, press, blocked);
  }

  // 12. Navigation. Escape waits while picking is blocked.
  if (blocked)
    in.escape = false;
  viewport_navigation(app, in, std::holds_alternative<DragNone>(app.drag));

  // 13.2 and 13.3: the drag, and its end.
  if (in.dragged && in.primary && in.interact_pos) {
    // The handles are fetched again in each call, so the index from the grab may no longer exist
    // if the tool now offers fewer.
    if (const auto* h = std::get_if<DragHandle>(&app.drag); h && h->index < handles.size()) {
      const Ray ray =
          viewport_ray(app.view.camera, app.viewport, (*in.interact_pos)[0], (*in.interact_pos)[1]);
      drive_handle(app, handles[h->index], infos[h->index], h->index, ray);
    }
  }
  // Both kinds of release count, because a press that ends as a click can also leave a drag state
  // to clear.
  const bool released = in.clicked || in.primary_drag_stopped;
  // A drag also ends when the button came up without the view seeing the release.
  if (!std::holds_alternative<DragNone>(app.drag) && (released || !in.primary)) {
    // A rectangle selects only on a release the view has seen; a lost one just ends the drag. `r`
    // points into app.drag, so it must be used before the state is replaced below.
    if (const auto* r = std::get_if<DragRectangle>(&app.drag); r && released && in.interact_pos)
      rectangle_selection(app, r->start, *in.interact_pos, in.shift || in.ctrl);
    app.drag = DragNone{};
    app.handle_dragging = false;
  }

  // 14. Clicks.
  if (in.clicked)
    pick_click(app, pick, in.shift || in.ctrl);
  return false;
}

} // namespace kovra::app
