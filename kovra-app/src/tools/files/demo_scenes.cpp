/*
 * Stages three demonstrations on the demo model by doing in code what a user would do by hand:
 * picking faces, edges and corners, adding steps and starting tools. stage_demo_scene builds the
 * model first and then runs one scene, since the scenes look their geometry up on the model's
 * extrusion by direction or position. A lookup that finds nothing gives an item of another kind,
 * so results are checked before use, and a scene leaves out that part or stops early.
 */
#include "kovra-app/src/tools/files/demo_scenes.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kovra::app {

SelectionItem body_vertex_at(const App& app, std::uint64_t step, std::uint32_t body,
                             const std::array<float, 3>& at) {
  if (!app.caches.view_cache)
    return {};
  // Step and body index are packed into one number because the snap bodies are identified that
  // way. The index is narrowed to 16 bits here, and the selection item carries the same packed id.
  const std::uint64_t packed = pack_body_id(step, static_cast<std::uint16_t>(body));
  const auto& bodies = app.caches.view_cache->bodies;
  const auto found = std::ranges::find(bodies, packed, &SnapBody::id);
  if (found == bodies.end())
    return {};
  for (std::uint32_t i = 0; i < found->vertices.size(); ++i) {
    const Vec3f& v = found->vertices[i];
    const float dx = v[0] - at[0], dy = v[1] - at[1], dz = v[2] - at[2];
    // Compared by distance, as the computed coordinates need not be exact: a vertex at (0, 20,
    // 10.0005) still counts as (0, 20, 10). The first one within the limit wins.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.001f)
      return SelectionItem{kSelectionVertex, 0, i, packed, 0};
  }
  return {};
}

namespace {

// The extrusion of the demo model; its first body carries every face, edge and vertex the
// scenes start from.
constexpr std::uint64_t kDemoExtrusion = 2;

// The scene framed whole once its steps are computed, beside the panels it opened.
void home_view(App& app) {
  app.view.camera.yaw = -0.95993f;
  app.view.camera.pitch = 0.48869f;
  app.view.fit_request = true;
  app.view.fit_after_recompute = true;
}

// The empty item of a failed lookup has none of these kinds either, so callers can pass a lookup's
// result straight in and test only the plane.
std::optional<doc::PlaneRef> scene_plane_of(const App& app, const SelectionItem& item) {
  if (item.kind != kSelectionFace && item.kind != kSelectionOrigin && item.kind != kSelectionConstruction)
    return std::nullopt;
  return tools::model::plane_ref_from_selection(app, item);
}

// The top face is required, and without it nothing is added. The midplane, the axis and the point
// are each skipped alone when their geometry is missing. The sketch comes last because it stands
// on the offset plane and refers to it by the id of its step.
void construction_scene(App& app) {
  const SelectionItem top = doc_face_by_normal(app, kDemoExtrusion, 0, {0, 0, 1}, true, 10);
  const auto top_plane = scene_plane_of(app, top);
  if (!top_plane)
    return;
  const auto offset =
      doc_add_step(app, "Rovina", doc::ConstructPlane{doc::PlaneOffset{*top_plane, doc::ExprText{"8"}}});
  const auto left = scene_plane_of(app, doc_face_by_normal(app, kDemoExtrusion, 0, {-1, 0, 0}, false, 0));
  const auto right = scene_plane_of(app, doc_face_by_normal(app, kDemoExtrusion, 0, {1, 0, 0}, false, 0));
  if (left && right)
    (void)doc_add_step(app, "Rovina", doc::ConstructPlane{doc::PlaneMidplane{*left, *right}});
  const SelectionItem edge = doc_nearest_edge(app, kDemoExtrusion, 0, {0, 0, 5});
  if (edge.kind == kSelectionEdge) {
    if (auto ref = doc_edge_ref(app, edge.id, edge.index))
      (void)doc_add_step(app, "Osa", doc::ConstructAxis{doc::AxisThroughEdge{std::move(*ref)}});
  } else if (edge.kind == kSelectionOrigin || edge.kind == kSelectionConstruction ||
             edge.kind == kSelectionSketchLine) {
    return;
  }
  const SelectionItem corner = body_vertex_at(app, kDemoExtrusion, 0, {0, 20, 10});
  if (corner.kind == kSelectionVertex)
    if (auto point = tools::model::point_ref_from_selection(app, corner))
      if (auto* topo = std::get_if<doc::TopoRef>(&*point))
        (void)doc_add_step(app, "Bod", doc::ConstructPoint{doc::PointAtVertex{std::move(*topo)}});
  if (!offset)
    return;
  sketch::SketchData circle;
  if (!sketch::sketch_add_circle_constrained(circle, 20, 10, 4, std::string("d9")))
    return;
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::StepRef{*offset}};
  // The name "d9" has to be the one given to the circle's constraint above, since it ties the
  // constraint to this expression. The 8 here is twice the 4 passed there.
  s.dims = {doc::SketchDim{"d9", doc::Unit::mm, "8"}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(circle));
  if (!doc_add_step(app, "Náčrt", std::move(s)))
    return;
  app.selection = {SelectionItem{kSelectionConstruction, 0, 0, *offset, 0}};
  home_view(app);
}

void measure_scene(App& app) {
  const SelectionItem front = doc_face_by_normal(app, kDemoExtrusion, 0, {0, -1, 0}, false, 0);
  const SelectionItem back = doc_face_by_normal(app, kDemoExtrusion, 0, {0, 1, 0}, false, 0);
  // The selection is set before the command runs, so the tool starts with the faces already
  // picked. A face that was not found is left out.
  app.selection.clear();
  for (const SelectionItem& face : {front, back})
    if (face.kind == kSelectionFace)
      app.selection.push_back(face);
  run_command(app, "measure");
}

void section_scene(App& app) {
  const auto plane = doc_add_step(
      app, "Rovina",
      doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xz}, doc::ExprText{"30"}}});
  if (!plane)
    return;
  SectionEntry first;
  first.name = "Řez1";
  first.plane = doc::SectionYz{};
  first.offset = 10.0f;
  // Shown and hatched, not flipped: the plane lies beside the block, and the side kept is the one
  // the block is on, so the run shows the block with the plane instead of an empty view.
  SectionEntry second;
  second.name = "Řez2";
  second.offset = 5.0f;
  second.hatch = true;
  second.enabled = true;
  second.picked = SelectionItem{kSelectionConstruction, 0, 0, *plane, 0};
  if (auto custom = tools::edit::section_plane_from_pick(app, second.picked))
    second.plane = *custom;
  // Entries from before are switched off, so they do not cut the view together with the new ones.
  for (SectionEntry& e : app.section_entries)
    e.enabled = false;
  app.section_entries.push_back(std::move(first));
  app.section_entries.push_back(second);
  // The live section repeats the values of the second entry, which is why that entry is copied
  // into the list above and not moved. The index passed on below is the last one, so it must stay
  // the last entry added.
  app.section = SectionView{second.plane, second.offset, true, second.flip, second.hatch};
  tools::edit::edit_section_analysis(app, app.section_entries.size() - 1);
  home_view(app);
}

} // namespace

void stage_demo_scene(App& app, int scene) {
  // The scenes need the finished model and a real document; without one the function ends here and
  // no scene is staged.
  build_demo_model(app);
  if (!app.real_document())
    return;
  switch (scene) {
  case 0:
    construction_scene(app);
    return;
  case 1:
    measure_scene(app);
    return;
  default:
    section_scene(app);
    return;
  }
}

} // namespace kovra::app
