// The workspace scripts and four start actions on the demo model or the sample mesh. They only
// call what the user's actions call; every refusal reports itself where the user would see it.

#include "kovra-app/src/shell/scripts/workspace_scripts.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/shell/scripts/stl_scripts.hpp"
#include "kovra-app/src/tools/files/demo_scenes.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {

namespace {

// The block of the demo model: the first body of its first extrusion.
constexpr std::uint64_t kDemoBlockStep = 2;

void create_output_folder() {
  std::error_code ignored;
  std::filesystem::create_directories(kScriptOutputFolder, ignored);
}

// A marker move on the real document, as the timeline's does it.
void demo_marker(App& app, std::size_t index) {
  if (doc::Document* d = app.real_document())
    doc::doc_set_marker(*d, index);
}

// "komponenty", and the start of "nova-komponenta": the first cube's step id when it was added.
std::optional<std::uint64_t> components_script(App& app) {
  doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  const auto lid = doc::doc_add_component(*d, "Víčko", std::nullopt);
  if (!lid)
    return std::nullopt;
  const auto screw = doc::doc_add_component(*d, "Šroub", *lid);
  if (!screw)
    return std::nullopt;
  (void)doc::doc_add_component(*d, "Podložka", std::nullopt);
  const auto first = add_demo_cube(app, "60", "12");
  if (first) {
    if (doc::Document* now = app.real_document()) {
      (void)doc::doc_set_body_component(*now, doc::BodyId{*first, 0}, *lid);
      (void)doc::doc_set_active_component(*now, *screw);
    }
  }
  (void)add_demo_cube(app, "90", "6");
  if (doc::Document* now = app.real_document())
    (void)doc::doc_set_active_component(*now, *lid);
  refresh_doc_caches_and_fit(app);
  app.view.fit_request = true;
  return first;
}

void parameters_script(App& app) {
  if (doc::Document* d = app.real_document()) {
    (void)doc::doc_add_param(*d, doc::UserParam{"vyska", doc::Unit::mm, "sirka / 4", "Výška bloku"});
    (void)doc::doc_add_param(*d, doc::UserParam{"uhel", doc::Unit::deg, "15", ""});
    (void)doc::doc_set_param_comment(*d, "sirka", "hlavní rozměr");
    (void)doc::doc_set_param_favorite(*d, "sirka", true);
    (void)doc::doc_set_param_favorite(*d, "d3", true);
  }
  refresh_doc_caches_and_fit(app);
  run_command(app, "change_parameters");
}

// "zalozky": the saved demo model, a design with `delka`, an empty one; the second active.
void tabs_script(App& app) {
  create_output_folder();
  std::error_code ignored;
  std::filesystem::remove(kTabsDemoFile, ignored);
  // Only a save that succeeded counts as the tab's saved state: a failed one leaves it unsaved.
  (void)save_active_document_to(app, kTabsDemoFile);
  new_design_tab(app);
  if (doc::Document* d = app.real_document())
    (void)doc::doc_add_param(*d, doc::UserParam{"delka", doc::Unit::mm, "25", ""});
  new_design_tab(app);
  park_active_tab(app, 1);
}

// The one body pick of the body as the view lists it; nothing when the view does not list it.
void select_listed_body(App& app, doc::BodyId body) {
  const std::uint64_t packed = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  app.selection.clear();
  for (const BodyView& b : *app.caches.pick_bodies)
    if (b.id == packed) {
      app.selection.push_back(SelectionItem{kSelectionBody, 0, 0, packed, 0});
      return;
    }
}

void push_found(std::vector<SelectionItem>& out, const SelectionItem& item) {
  if (item.kind != kSelectionNone)
    out.push_back(item);
}

// The imported mesh's step: named after the file's stem, the file stored once in the document.
std::optional<std::uint64_t> import_stl_step(App& app, const std::filesystem::path& path) {
  auto bytes = read_import_file(path);
  doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  auto key = bytes ? doc::doc_store_stl_file(*d, std::move(*bytes)) : std::unexpected(bytes.error());
  if (!key) {
    doc_status_warn(app, fmt::format("Import STL {}: {}", path.string(), key.error()));
    return std::nullopt;
  }
  const std::string stem = path.stem().string();
  const std::string name = stem.empty() ? std::string("STL") : stem;
  const doc::StepId id =
      doc::doc_insert_new_step(*d, name, doc::ImportStl{*key, doc::Unit::mm, doc::MeshPlace{}});
  refresh_doc_caches_and_fit(app);
  report_step(app, name, id);
  return id;
}

// The face of the body facing along the direction, as a plane reference for the align step.
std::optional<doc::GeomRef> face_plane(App& app, doc::BodyId body, const std::array<double, 3>& direction,
                                       double height) {
  const SelectionItem face = doc_face_by_normal(app, body.step, body.index, direction, true, height);
  if (face.kind != kSelectionFace)
    return std::nullopt;
  auto ref = doc_face_ref(app, face.id, face.index);
  if (!ref)
    return std::nullopt;
  return doc::GeomRef{doc::PlaneRef{std::move(*ref)}};
}

} // namespace

std::optional<std::uint64_t> add_demo_cube(App& app, std::string x, std::string side) {
  doc::Primitive cube;
  cube.shape = doc::PrimBox{side, side, side};
  cube.plane = doc::PlaneRef{doc::OriginPlane::xy};
  cube.offset = {std::move(x), "0", "0"};
  cube.operation = doc::Operation::new_body;
  return doc_add_step(app, "Kvádr", std::move(cube));
}

std::vector<SelectionItem> nearest_edges_of_points(App& app, std::uint64_t step, std::uint32_t body,
                                                   std::span<const std::array<double, 3>> points) {
  std::vector<SelectionItem> out;
  for (const auto& p : points) {
    const SelectionItem edge = doc_nearest_edge(app, step, body, p);
    if (edge.kind == kSelectionEdge)
      out.push_back(edge);
  }
  return out;
}

void e2e_script(App& app, int variant) {
  if (!app.real_document())
    return;
  switch (variant) {
  case 0:
    (void)components_script(app);
    return;
  case 1:
    parameters_script(app);
    return;
  case 2:
    tabs_script(app);
    return;
  case 3:
    tabs_script(app);
    // The second tab holds the unsaved `delka`: closing it asks first.
    close_tab(app, 1);
    return;
  case 4:
    if (const auto first = components_script(app))
      select_listed_body(app, doc::BodyId{*first, 0});
    run_command(app, "new_component");
    return;
  default:
    return;
  }
}

void integration_stl_demo(App& app) {
  app.set_document(doc_new_empty());
  refresh_doc_caches(app);
  const auto imported = import_stl_step(app, app.startup.stl);
  if (!imported)
    return;
  const doc::BodyId mesh{*imported, 0};
  const auto box = mesh_body_box(app, mesh);
  if (!box)
    return;
  const auto& lo = box->min;
  const auto& hi = box->max;
  // Just off the middle, so that the cut plane does not run through a row of the mesh's vertices.
  const double cut = (lo[2] + hi[2]) / 2 + 0.123;
  doc::Primitive upper;
  upper.shape = doc::PrimBox{number_text(hi[0] - lo[0] + 10), number_text(hi[1] - lo[1] + 10),
                             number_text(hi[2] - cut + 5)};
  upper.plane = doc::PlaneRef{doc::OriginPlane::xy};
  upper.offset = {number_text(lo[0] - 5), number_text(lo[1] - 5), number_text(cut)};
  upper.operation = doc::Operation::new_body;
  if (const auto tool = doc_add_step(app, "Kvádr", std::move(upper))) {
    if (const auto split = doc_add_step(
            app, "Řez tvarem", doc::StlCut{mesh, doc::BodyId{*tool, 0}, doc::StlCutMode::split, false})) {
      // The part cut off faces down onto the cut, the rest of the mesh up.
      const doc::BodyId part{*split, 0};
      auto from = face_plane(app, part, {0, 0, -1}, cut);
      auto to = face_plane(app, mesh, {0, 0, 1}, cut);
      if (from && to) {
        doc::Align align;
        align.bodies = {part};
        align.from = std::move(*from);
        align.to = std::move(*to);
        align.angle = "0 deg";
        (void)doc_add_step(app, "Zarovnat", std::move(align));
      }
    }
  }
  create_output_folder();
  export_mesh_run(app, mesh, kIntegrationStlFile);
  // Yaw −55°, pitch 28°.
  app.view.camera.yaw = kHomeYaw;
  app.view.camera.pitch = kHomePitch;
  app.view.fit_request = true;
}

void integration_axis_demo(App& app) {
  build_demo_model(app);
  demo_marker(app, 1);
  refresh_doc_caches_and_fit(app);
  run_command(app, "sketch");
}

void command_demo(App& app) {
  build_demo_model(app);
  demo_marker(app, 4);
  refresh_doc_caches_and_fit(app);
  if (const doc::Document* d = app.real_document(); d && d->recipe.steps.size() >= 4)
    app.selection = {SelectionItem{kSelectionSketch, 0, 0, d->recipe.steps[3].id, 0}};
  run_command(app, "extrude");
  if (app.tool_session)
    if (auto* extrude = dynamic_cast<tools::model::ExtrudeTool*>(app.tool_session->tool.get()))
      extrude->distance.text = "8 mm";
  app.hover = doc_face_by_normal(app, kDemoBlockStep, 0, {0, -1, 0}, false, 0);
}

void face_pick_demo(App& app) {
  build_demo_model(app);
  demo_marker(app, 3);
  app.status.reset();
  refresh_doc_caches_and_fit(app);
  std::vector<SelectionItem> picks;
  push_found(picks, doc_face_by_normal(app, kDemoBlockStep, 0, {0, 0, 1}, true, 10));
  const std::array<double, 3> edge_near{40, 10, 0};
  for (const SelectionItem& edge : nearest_edges_of_points(app, kDemoBlockStep, 0, {&edge_near, 1}))
    picks.push_back(edge);
  push_found(picks, body_vertex_at(app, kDemoBlockStep, 0, {0, 0, 0}));
  app.selection = std::move(picks);
  app.hover = doc_face_by_normal(app, kDemoBlockStep, 0, {0, -1, 0}, false, 0);
}

} // namespace kovra::app
