// The scripted demo documents. Each builder is the sequence of edits a user's actions would
// cause, run within the frame in which start-up ends: a fresh document, its steps added one by
// one (each recomputed and reported as a user's), then the selection, the hover, the camera and
// the command or tool that the demo shows. Parameters are the texts a user types; a bare number
// takes the document unit.

#include "kovra-app/src/shell/scripts/demo_documents.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/tools/model/hole.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/view/navigation.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {

namespace {

namespace sk = kovra::sketch;

// The view from the front corner that the view and recompute demos use: −45° about Z, and for
// the selection demo a little from above.
constexpr float kCornerYaw = -0.7853982f;
// About 29.5 degrees, in radians. Only the last recompute demo uses it; view demo 1 takes the same
// yaw with a pitch of 0.
constexpr float kSelectionPitch = 0.514806f;
// The block of the demo model: body 0 of its first extrusion, 10 mm high.
constexpr doc::StepId kModelBlockStep = 2;
// Tells the block's top face from other faces that point up when build_model_demo looks for it by
// normal. fillet_demo writes the same height as a plain z of 10, so the two must change together.
constexpr double kModelBlockHeight = 10.0;

// The caches are refreshed right after the document is set, because the demos go on to read them.
// Recompute demos 0 and 1 don't call this: they need another evaluator or another unit in place
// before that refresh.
void fresh_document(App& app) {
  app.set_document(doc_new_empty());
  refresh_doc_caches_and_fit(app);
}

// Yaw −55° and pitch 28°, fitted to the visible bodies; animated as the user's settings say.
void turn_camera(App& app) {
  // The goal starts as a copy of the present camera, so whatever the angles and the fit don't set
  // carries over. The fit comes after the angles because the extent of the bodies on screen
  // depends on the direction of view.
  OrbitCamera goal = app.view.camera;
  goal.yaw = kHomeYaw;
  goal.pitch = kHomePitch;
  goal = camera_fit_visible(app, goal);
  camera_move_to(app.view.camera, app.view.transition, goal, app.user_settings.animate_camera);
}

// Straight to the angles, without a transition.
void set_camera_angles(App& app, float yaw, float pitch) {
  // A transition still under way has a goal of its own and would go on moving the camera in later
  // frames, away from the angles set here.
  app.view.transition.reset();
  app.view.camera.yaw = yaw;
  app.view.camera.pitch = pitch;
}

doc::ExprVec3 expr3(const char* x, const char* y, const char* z) {
  return {doc::ExprText{x}, doc::ExprText{y}, doc::ExprText{z}};
}

// Points the spline passes through, in sketch coordinates. It starts at the origin and its first
// two points lie along X, so on the xy plane it leaves the yz plane, where the sweep's profile
// lies, roughly at a right angle.
const std::array<sk::Vec2, 4> kSplinePath{sk::Vec2{0, 0}, sk::Vec2{20, 0}, sk::Vec2{40, 15},
                                          sk::Vec2{50, 40}};

// A sketch on the plane holding the spline path of the sweep and the pipe.
std::optional<std::uint64_t> add_spline_sketch(App& app, doc::PlaneRef plane) {
  sk::SketchData data;
  if (!sk::sketch_add_spline_through(data, kSplinePath))
    return std::nullopt;
  return add_demo_sketch_step(app, std::move(plane), data);
}

std::optional<std::uint64_t> add_rect_sketch(App& app, doc::PlaneRef plane, double x, double y, double w,
                                             double h) {
  sk::SketchData data;
  // The size is passed twice: first as the drawn geometry, then as the values of the two
  // dimensions. Here both are the same numbers; the inch sketch in build_recompute_demo passes
  // parameter names for the second pair.
  if (!sk::sketch_add_rect_corner_size(data, x, y, w, h, w, h))
    return std::nullopt;
  return add_demo_sketch_step(app, std::move(plane), data);
}

doc::PathRef sketch_path(std::uint64_t sketch) {
  return doc::PathSketch{doc::StepRef{sketch}, {}};
}

doc::ProfileSel sketch_profile(std::uint64_t sketch) {
  return doc::ProfileSketch{doc::StepRef{sketch}, {}};
}

// The steps of each feature; the feature step's id when every step was added.
std::optional<std::uint64_t> sweep_demo(App& app) {
  // An 8 by 8 square from -4 to 4 on both axes, so its middle is the origin, where the path
  // begins.
  const auto profile = add_rect_sketch(app, doc::PlaneRef{doc::OriginPlane::yz}, -4, -4, 8, 8);
  if (!profile)
    return std::nullopt;
  // When a later part fails, the steps added before it stay in the document. The empty result only
  // tells build_demo_by_kind not to fit the view or open an editor.
  const auto path = add_spline_sketch(app, doc::PlaneRef{doc::OriginPlane::xy});
  if (!path)
    return std::nullopt;
  doc::Sweep s;
  s.profile = sketch_profile(*profile);
  s.path = sketch_path(*path);
  s.scaling = doc::SweepScaling::none;
  s.distance = "1";
  s.orientation = doc::SweepOrientation::perpendicular;
  s.twist = "90 deg";
  s.taper = "0";
  s.operation = doc::Operation::new_body;
  return doc_add_step(app, "Tažení", std::move(s));
}

std::optional<std::uint64_t> loft_demo(App& app) {
  const auto bottom = add_rect_sketch(app, doc::PlaneRef{doc::OriginPlane::xy}, -15, -10, 30, 20);
  if (!bottom)
    return std::nullopt;
  sk::SketchData circle;
  if (!sk::sketch_add_circle_constrained(circle, 0, 0, 16, 16.0))
    return std::nullopt;
  // The circle lies on a plane given by a point and a normal, parallel to the xy plane and 25
  // above it.
  const auto middle = add_demo_sketch_step(
      app, doc::PlaneRef{doc::PlaneExplicit{expr3("0", "0", "25"), expr3("0", "0", "1")}}, circle);
  if (!middle)
    return std::nullopt;
  doc::Loft l;
  // The sections are listed from bottom to top: the rectangle at height 0, the circle at 25, and a
  // single point at 40 in which the body ends.
  l.sections = {doc::LoftSectionSketch{doc::StepRef{*bottom}, {}},
                doc::LoftSectionSketch{doc::StepRef{*middle}, {}}, doc::PointRef{expr3("0", "0", "40")}};
  l.start = doc::LoftEndFree{};
  l.end = doc::LoftEndFree{};
  l.closed = false;
  l.operation = doc::Operation::new_body;
  return doc_add_step(app, "Šablonování", std::move(l));
}

std::optional<std::uint64_t> rib_demo(App& app, bool web) {
  // An L-shaped wall, extruded, and a slanted line across its inner corner for the rib.
  static constexpr std::array<sk::Vec2, 6> kOutline{sk::Vec2{0, 0}, sk::Vec2{40, 0}, sk::Vec2{40, 5},
                                                    sk::Vec2{5, 5}, sk::Vec2{5, 30}, sk::Vec2{0, 30}};
  sk::SketchData outline;
  std::array<sk::SkId, kOutline.size()> points{};
  for (std::size_t i = 0; i < kOutline.size(); ++i) {
    const auto p = sk::sketch_add_point(outline, kOutline[i]);
    if (!p)
      return std::nullopt;
    points[i] = *p;
  }
  // The corner points were added first and their ids kept, so neighbouring lines share a point and
  // the outline closes. The remainder joins the last corner to the first: for i = 5 the line runs
  // from point 5 to point 0.
  for (std::size_t i = 0; i < points.size(); ++i)
    sk::sketch_add_line(outline, points[i], points[(i + 1) % points.size()]);
  const auto wall = add_demo_sketch_step(app, doc::PlaneRef{doc::OriginPlane::xz}, outline);
  if (!wall)
    return std::nullopt;
  const auto solid =
      doc_add_step(app, "Vysunutí", extrude_step_kind(*wall, "20", doc::Operation::new_body, {}));
  if (!solid)
    return std::nullopt;
  sk::SketchData line;
  // Both ends lie on the inner sides of the L: (5, 25) on the upright wall, whose inner side is x
  // = 5, and (35, 5) on the foot, whose upper side is y = 5.
  if (!sk::sketch_add_line_points(line, {5, 25}, {35, 5}))
    return std::nullopt;
  const auto guide = add_demo_sketch_step(app, doc::PlaneRef{doc::OriginPlane::xz}, line);
  if (!guide)
    return std::nullopt;
  doc::Rib r;
  r.sketch = doc::StepRef{*guide};
  r.thickness = "2";
  r.side = doc::RibSide::symmetric;
  r.flip = false;
  // The target is named by the extrusion's step, not by its sketch: body 0 of that step.
  r.target = doc::BodyId{*solid, 0};
  if (!web) {
    r.extent = doc::RibToNext{};
    r.extend = false;
    return doc_add_step(app, "Žebro", std::move(r));
  }
  doc::Web w;
  // Moves the fields set above into the Rib part of the Web, so both kinds share one setup. The
  // extent and the extend flag differ and are set afterwards; r must not be read after this line.
  static_cast<doc::Rib&>(w) = std::move(r);
  w.extent = doc::ExprText{"20"};
  w.extend = true;
  return doc_add_step(app, "Síť žeber", std::move(w));
}

std::optional<std::uint64_t> coil_demo(App& app) {
  doc::Coil c;
  c.plane = doc::PlaneRef{doc::OriginPlane::xy};
  c.center = {doc::ExprText{"0"}, doc::ExprText{"0"}};
  c.diameter = "30";
  // The coil is given by its turns and its height: 6 turns over 50, about 8.3 for each turn. The
  // pitch below is filled in as well, with a value of its own.
  c.kind = doc::CoilKind::revolutions_height;
  c.revolutions = "6";
  c.height = "50";
  c.pitch = "8";
  c.angle = "0";
  c.clockwise = false;
  c.section = doc::CoilSection::circle;
  c.position = doc::CoilPosition::center;
  c.size = "4";
  c.operation = doc::Operation::new_body;
  return doc_add_step(app, "Šroubovice", std::move(c));
}

// Needs one sketch where the sweep needs two: the cross-section comes from the step's own section,
// size and wall thickness.
std::optional<std::uint64_t> pipe_demo(App& app) {
  const auto path = add_spline_sketch(app, doc::PlaneRef{doc::OriginPlane::xy});
  if (!path)
    return std::nullopt;
  doc::Pipe p;
  p.path = sketch_path(*path);
  p.distance = "1";
  p.section = doc::PipeSection::circle;
  p.size = "10";
  p.hollow = true;
  p.thickness = "1.5";
  p.operation = doc::Operation::new_body;
  return doc_add_step(app, "Trubka", std::move(p));
}

// Opens the editor of the step with that id; nothing when it is not in the recipe.
void edit_step_by_id(App& app, std::uint64_t id) {
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  const auto& steps = d->recipe.steps;
  // edit_step takes a position in the recipe, while builders return step ids, so the id is looked
  // up first.
  const auto it = std::ranges::find(steps, id, &doc::Step::id);
  if (it != steps.end())
    edit_step(app, static_cast<std::size_t>(it - steps.begin()));
}

// Of the pickable regions of the sketch, the smallest that contains the point; none without one.
std::optional<SelectionItem> region_at(const App& app, std::uint64_t sketch, eval::RegionPoint p) {
  // Points into the cached region list, so it is used only until the return; the result carries
  // the region's index and its sketch's step id instead. Of two regions with equal area the first
  // one listed wins. The view cache must exist when this is called.
  const ProfileRegionEntry* best = nullptr;
  for (const ProfileRegionEntry& r : app.caches.view_cache->regions)
    if (r.step == sketch && eval::region_contains_point(r.loops, p) && (!best || r.area < best->area))
      best = &r;
  if (!best)
    return std::nullopt;
  return SelectionItem{kSelectionRegion, 0, best->index, sketch, 0};
}

void profiles_demo(App& app) {
  fresh_document(app);
  sk::SketchData data;
  // The chain stops at the first shape that fails. The step is added only after all three succeed,
  // so a failure leaves the document empty.
  if (!sk::sketch_add_rect_corner_size(data, -30, -20, 60, 40, 60.0, 40.0) ||
      !sk::sketch_add_rect_corner_size(data, 10, 5, 35, 30, 35.0, 30.0) ||
      !sk::sketch_add_circle_constrained(data, -10, 0, 20, 20.0))
    return;
  const auto id = add_demo_sketch_step(app, doc::PlaneRef{doc::OriginPlane::xy}, data);
  if (!id)
    return;
  turn_camera(app);
  app.selection.clear();
  // The first point is the circle's centre, which also lies within the large rectangle's outline.
  // The second lies where the rectangles overlap, x from 10 to 30 and y from 5 to 20.
  for (const eval::RegionPoint p : {eval::RegionPoint{-10, 0}, eval::RegionPoint{20, 12}})
    if (auto region = region_at(app, *id, p))
      app.selection.push_back(*region);
  // The selection has to be complete before the command starts. The hover is set after it, on a
  // point inside the first rectangle and outside the second, and is emptied when no region is
  // found there.
  run_command(app, "extrude");
  app.hover = region_at(app, *id, {0, -15}).value_or(SelectionItem{});
}

// Two sets: the first new and active with the top long edges in the slot, the second holding
// the block's two end edges at the bottom, rounded by 5 mm.
void fillet_demo(App& app) {
  // A lookup that finds no edge gives an item of another kind, which is left out, so a set may end
  // up with fewer picks than points.
  const auto nearest = [&](std::vector<SelectionItem>& into, const std::array<double, 3>& point) {
    const SelectionItem edge = doc_nearest_edge(app, kModelBlockStep, 0, point);
    if (edge.kind == kSelectionEdge)
      into.push_back(edge);
  };
  tools::edit::EdgeSet ends = tools::edit::new_edge_set(false);
  ends.value.text = "5 mm";
  // Each point is the middle of the wanted edge. These two are at x = 0 and x = 40, halfway along
  // y, at the bottom; the slot's two below are at y = 0 and y = 20, halfway along x, at the top.
  nearest(ends.picks, {0, 10, 0});
  nearest(ends.picks, {40, 10, 0});
  auto tool = tools::edit::edges_tool_new(false, {tools::edit::new_edge_set(false), std::move(ends)});
  // The active set's edges are not stored in the set: they travel in the slot passed to
  // start_tool. That is why set 0 is created without picks while the second set carries its own.
  tool->active = 0;
  ToolInput slot = tools::edit::edges_slot();
  nearest(slot.picks, {20, 0, 10});
  nearest(slot.picks, {20, 20, 10});
  app.selection.clear();
  start_tool(app, std::move(tool), {std::move(slot)});
}

// The distance the running extrusion shows, keeping its operation.
void extrude_distance(App& app, std::string text) {
  // Stays a new body when no tool runs or the running tool is not an extrusion.
  doc::Operation op = doc::Operation::new_body;
  if (app.tool_session)
    if (const auto* e = dynamic_cast<const tools::model::ExtrudeTool*>(app.tool_session->tool.get()))
      op = e->operation;
  tools::model::extrude_tool_with_distance(app, std::move(text), op);
}

} // namespace

std::optional<DemoKind> demo_kind_from_word(std::string_view word) {
  const auto mode = demo_mode_from_word(word);
  if (!mode || mode->family != DemoMode::Family::ProfileFeature)
    return std::nullopt;
  // The cast needs the variants of this family to be numbered like the DemoKind enumerators.
  return static_cast<DemoKind>(mode->variant);
}

std::optional<std::uint8_t> sketch_demo_kind_from_word(std::string_view word) {
  const auto mode = demo_mode_from_word(word);
  if (!mode || mode->family != DemoMode::Family::Sketch)
    return std::nullopt;
  return mode->variant;
}

std::optional<std::uint64_t> add_demo_sketch_step(App& app, doc::PlaneRef plane,
                                                  const sk::SketchData& sketch) {
  doc::Sketch s;
  s.plane = std::move(plane);
  // The step stores the sketch as JSON text, so the caller's data stays unchanged. No named
  // dimensions are set here; the inch demo needs them and builds its step itself.
  s.data = doc::SketchJson(sk::sketch_data_to_json(sketch));
  return doc_add_step(app, "Náčrt", std::move(s));
}

// The texts carry their unit, so the box has the same size whatever the document's unit is.
doc::StepKind demo_box_step(std::string length, std::string x_offset) {
  doc::Primitive p;
  p.shape = doc::PrimBox{doc::ExprText{std::move(length)}, doc::ExprText{"20 mm"}, doc::ExprText{"15 mm"}};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {doc::ExprText{std::move(x_offset)}, doc::ExprText{"0 mm"}, doc::ExprText{"0 mm"}};
  p.operation = doc::Operation::new_body;
  p.click_corner = false;
  return p;
}

sk::SketchData demo_sketch_shapes() {
  // The shapes cross on purpose of having several regions: the two rectangles, for example, share
  // x from -10 to 30 and y from -20 to -10.
  sk::SketchData s;
  (void)sk::sketch_add_rect_corner_size(s, -30, -20, 60, 40, 60.0, 40.0);
  (void)sk::sketch_add_rect_corner_size(s, -10, -35, 50, 25, 50.0, 25.0);
  (void)sk::sketch_add_circle_constrained(s, -15, 5, 20, 20.0);
  (void)sk::sketch_add_circle_constrained(s, 0, 0, 30, 30.0);
  (void)sk::sketch_add_circle_constrained(s, 20, -10, 16, 16.0);
  // The texts are laid closely over one another: x goes from -20 to -9.5 in steps of 1.5, while y
  // cycles through -5, -3.8 and -2.6.
  for (int i = 0; i < 8; ++i)
    s.texts.push_back(sk::SkText{{1.5 * i - 20, 1.2 * (i % 3) - 5}, 10, 0, "Text", "Arial"});
  return s;
}

void build_demo_by_kind(App& app, DemoKind kind) {
  fresh_document(app);
  std::optional<std::uint64_t> last;
  switch (kind) {
  case DemoKind::sweep:
    last = sweep_demo(app);
    break;
  case DemoKind::loft:
    last = loft_demo(app);
    break;
  case DemoKind::rib:
  case DemoKind::rib_web:
    last = rib_demo(app, kind == DemoKind::rib_web);
    break;
  case DemoKind::coil:
    last = coil_demo(app);
    break;
  default:
    last = pipe_demo(app);
    break;
  }
  if (!last)
    return;
  app.view.fit_request = true;
  // The rib demos show the finished body with nothing selected. The other kinds open the editor of
  // their feature step, as if the user were changing it.
  if (kind == DemoKind::rib || kind == DemoKind::rib_web) {
    app.selection.clear();
    return;
  }
  edit_step_by_id(app, *last);
  app.hover = SelectionItem{};
}

void build_view_demo(App& app, std::uint8_t variant) {
  fresh_document(app);
  if (variant == 0) {
    turn_camera(app);
    run_command(app, "sketch");
    // Set after the command has started, so the plane shows as hovered without any pointer
    // movement.
    app.hovered_origin_plane = 1;
    return;
  }
  const auto id = add_demo_sketch_step(app, doc::PlaneRef{doc::OriginPlane::xy}, demo_sketch_shapes());
  if (variant == 1) {
    if (id) {
      app.selection = {sketch_selection_item(*id)};
      run_command(app, "extrude");
    }
    // Runs even when the sketch could not be added, unlike the last variant, which then stops
    // before touching the camera.
    set_camera_angles(app, kCornerYaw, 0.0f);
    return;
  }
  if (!id)
    return;
  turn_camera(app);
  app.selection = {sketch_selection_item(*id)};
  run_command(app, "press_pull");
}

void build_recompute_demo(App& app, std::uint8_t variant, std::shared_ptr<SlowStepClock> clock) {
  if (variant == 0) {
    app.set_document(doc::doc_new(std::make_unique<SlowStepEvaluator>(
        eval::make_step_evaluator(kDocumentTolerance), std::move(clock))));
    refresh_doc_caches_and_fit(app);
    // Added while the document has no hook, so this box is finished before the slow one starts.
    if (!doc_add_step(app, "Kvádr", demo_box_step("40 mm", "0 mm")))
      return;
    // Without a hook the document computes on the UI thread; this one does nothing but makes the
    // recompute run in the background, and the App keeps it in place of its own.
    app.recompute_wake = true;
    // recompute_intake changes the hook only when recompute_wake differs from whether a hook is
    // set. With both true it leaves this one alone, and the frames find the result by polling.
    doc::doc_set_recompute_hook(*app.real_document(), std::make_shared<const doc::RecomputeHook>([] {}));
    if (!doc_add_step(app, "Pomalý", demo_box_step("30 mm", "60 mm")))
      return;
    app.view.fit_request = true;
    return;
  }
  if (variant == 1) {
    app.set_document(doc_new_empty());
    (void)doc::doc_set_units(*app.real_document(), doc::Unit::in);
    refresh_doc_caches_and_fit(app);
    sk::SketchData data;
    // The drawn size is in millimetres and must agree with the dimension texts below: d1 is 2 in =
    // 50.8 and d2 is 2 in / 2 = 1 in = 25.4.
    if (!sk::sketch_add_rect_corner_size(data, 0, 0, 50.8, 25.4, std::string("d1"), std::string("d2")))
      return;
    doc::Sketch s;
    s.plane = doc::PlaneRef{doc::OriginPlane::xy};
    s.dims = {doc::SketchDim{"d1", doc::Unit::mm, "2 in"}, doc::SketchDim{"d2", doc::Unit::mm, "2 in / 2"}};
    s.data = doc::SketchJson(sk::sketch_data_to_json(data));
    if (const auto id = doc_add_step(app, "Náčrt", std::move(s)))
      tools::sketch::open_sketch_session(app, *id);
    return;
  }
  fresh_document(app);
  if (const auto id = doc_add_step(app, "Kvádr", demo_box_step("40 mm", "0 mm"))) {
    // A face selection names its body by one number packed from the step id and the body's index
    // in that step.
    const std::uint64_t body = pack_body_id(*id, 0);
    app.selection.clear();
    for (std::uint32_t face = 0; face < 3; ++face)
      app.selection.push_back(SelectionItem{kSelectionFace, 0, face, body, 0});
  }
  set_camera_angles(app, kCornerYaw, kSelectionPitch);
  app.view.fit_request = true;
}

void build_model_demo(App& app, std::uint8_t variant) {
  // This variant starts a document of its own, so the model that model_demo_run has just built is
  // replaced.
  if (variant == 20) {
    profiles_demo(app);
    return;
  }
  if (variant == 2) {
    fillet_demo(app);
    app.hover = SelectionItem{};
    return;
  }
  // Every variant without a case of its own ends up here, in the move tool on the block.
  if (variant != 0 && variant != 1 && variant != 10) {
    tools::edit::move_demo_body(app, doc::BodyId{kModelBlockStep, 0});
    return;
  }
  const SelectionItem top = doc_face_by_normal(app, kModelBlockStep, 0, {0, 0, 1}, true, kModelBlockHeight);
  app.selection.clear();
  // Without a matching face the command still starts, with an empty selection.
  if (top.kind == kSelectionFace)
    app.selection.push_back(top);
  if (variant == 0) {
    run_command(app, "extrude");
    // Has to follow the command, because it reads the operation from the extrusion that is already
    // running.
    extrude_distance(app, "8 mm");
  } else if (variant == 1) {
    run_command(app, "hole");
    tools::model::prefilled_hole_tool(app);
  } else {
    run_command(app, "shell");
  }
  app.hover = SelectionItem{};
}

void model_demo_run(App& app, std::uint8_t variant) {
  build_demo_model(app);
  if (doc::Document* d = app.real_document())
    doc::doc_set_marker(*d, 2);
  // Adding steps reports to the status line; clearing it keeps those messages out of the demo.
  app.status.reset();
  // Must come after the marker is set and before the variant is built, so that faces and edges are
  // looked up in the model as it stands at the marker.
  refresh_doc_caches_and_fit(app);
  build_model_demo(app, variant);
  // The tool's preview framed whole beside its command panel.
  app.view.fit_request = true;
  // Asks for the fit again after a recompute, since the bodies may change once the tool's preview
  // is computed.
  app.view.fit_after_recompute = true;
}

} // namespace kovra::app
