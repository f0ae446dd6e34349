// The mesh tools' scripted runs. Every value a run puts into a tool or a step is worked out from
// the imported mesh's bounding box, so any mesh with a box exercises the tools the same way.

#include "kovra-app/src/shell/scripts/stl_scripts.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/src/tools/stl/combine.hpp"
#include "kovra-app/src/tools/stl/feature.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/src/tools/stl/variants.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {

namespace {

// The sample STEP file that "stl-import" adds when it is there, relative to the working folder.
constexpr const char* kSampleStep = "testdata/kostka.step";

// The imported mesh body (t, 0) of the first step and its box.
struct Imported {
  doc::BodyId body;
  mesh::Box3 box;
};

std::optional<Imported> import_mesh(App& app, const std::filesystem::path& path) {
  app.set_document(doc_new_empty());
  refresh_doc_caches(app);
  import_run(app, path);
  const doc::Document* d = app.real_document();
  if (!d || d->recipe.steps.empty())
    return std::nullopt;
  const doc::BodyId body{d->recipe.steps[0].id, 0};
  const auto box = mesh_body_box(app, body);
  if (!box)
    return std::nullopt;
  return Imported{body, *box};
}

// The run's last stage framed whole, its preview included, beside the panels it opened.
void turn_home_and_fit(App& app) {
  app.view.camera.yaw = kHomeYaw;
  app.view.camera.pitch = kHomePitch;
  app.view.fit_request = true;
  app.view.fit_after_recompute = true;
}

void create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

ToolInput body_input(std::string_view label, doc::BodyId body) {
  return input_with_one_pick(label, PickClass::Body, tools::edit::body_item(body));
}

void commit_feature(App& app, const tools::stl::StlFeatureTool& tool, std::string_view label,
                    const SelectionItem& pick, PickClass accepts) {
  const std::vector<ToolInput> inputs{input_with_one_pick(label, accepts, pick)};
  build_and_commit_once(app, tool, inputs);
}

// "stl-prvky": a hole through the bottom face, a thread beside it, then a pattern of the mesh.
void features_on_mesh(App& app, const Imported& m) {
  namespace s = tools::stl;
  const auto bottom = [&] {
    return doc_face_by_normal(app, m.body.step, m.body.index, {0, 0, -1}, true, m.box.min[2]);
  };
  if (const SelectionItem face = bottom(); face.kind == kSelectionFace) {
    auto hole = s::stl_feature_tool_new(s::FeatureKind::hole);
    hole->through = true;
    hole->diameter.text = "5 mm";
    hole->offset_x.text = "8 mm";
    commit_feature(app, *hole, "Plocha STL", face, PickClass::Face);
  }
  if (const SelectionItem face = bottom(); face.kind == kSelectionFace) {
    auto thread = s::stl_feature_tool_new(s::FeatureKind::thread);
    thread->offset_x.text = "-8 mm";
    thread->depth.text = "6 mm";
    commit_feature(app, *thread, "Plocha STL", face, PickClass::Face);
  }
  auto pattern = s::stl_feature_tool_new(s::FeatureKind::pattern);
  pattern->axis = 0;
  pattern->count.text = "2";
  pattern->spacing.text = mm_text(m.box.max[0] - m.box.min[0] + 5);
  commit_feature(app, *pattern, "Těleso (STL)", tools::edit::body_item(m.body), PickClass::Body);
}

// "stl-kombinovat": a box through the upper part of the mesh, and the combine tool on both; false
// when the box is not added.
bool combine_with_box(App& app, const Imported& m) {
  const auto& lo = m.box.min;
  const auto& hi = m.box.max;
  doc::Primitive box;
  box.shape = doc::PrimBox{number_text(hi[0] - lo[0] + 10), number_text((hi[1] - lo[1]) * 0.5), "8"};
  box.plane = doc::PlaneRef{doc::OriginPlane::xy};
  box.offset = {number_text(lo[0] - 5), number_text(lo[1] - 1), number_text(lo[2] + 0.6 * (hi[2] - lo[2]))};
  box.operation = doc::Operation::new_body;
  box.click_corner = false;
  const auto added = doc_add_step(app, "Kvádr", box);
  if (!added)
    return false;
  auto tool = std::make_unique<tools::stl::StlCombineTool>();
  tool->operation = doc::CombineOperation::join;
  tool->keep_tools = true;
  std::vector<ToolInput> inputs{body_input("Cíl", m.body)};
  ToolInput tools_input = tool_input("Nástroje", {PickClass::Body}, true);
  tools_input.picks.push_back(tools::edit::body_item(doc::BodyId{*added, 0}));
  inputs.push_back(std::move(tools_input));
  start_tool(app, std::move(tool), std::move(inputs));
  return true;
}

// "stl-varianty": the mesh's top moved by a parameter, three variants of it exported, and the
// variants tool left open with the table.
void variants_of_mesh(App& app, const Imported& m) {
  const std::string height = tools::stl::rounded_text(m.box.max[2] - m.box.min[2], 3);
  if (doc::Document* d = app.real_document())
    (void)doc::doc_add_param(*d, doc::UserParam{"vyska", doc::Unit::mm, "32", ""});
  doc::PlaneExplicit plane;
  plane.origin = {"0", "0", "12"};
  plane.normal = {"0", "0", "1"};
  (void)doc_add_step(
      app, "Posun oblasti",
      doc::StlMoveRegion{m.body, doc::PlaneRef{plane}, "vyska - " + height, doc::StlMoveMethod::warp});
  auto tool = std::make_unique<tools::stl::VariantsTool>();
  tool->table = doc::VariantTable{{"vyska"}, {{"32"}, {"40"}, {height}}};
  const std::filesystem::path folder = std::filesystem::path(kScriptOutputFolder) / "e2d_varianty";
  create_folder(folder);
  tools::stl::export_variants(*tool, app, m.body, folder);
  start_tool(app, std::move(tool), {body_input("Těleso k exportu", m.body)});
}

// "stl-import": the mesh mirrored and written as 3MF, the file imported into a new document, and
// the sample STEP file beside it when there is one.
void mirror_export_and_import(App& app, const Imported& m) {
  auto mirror = tools::stl::stl_feature_tool_new(tools::stl::FeatureKind::mirror);
  mirror->axis = 0;
  mirror->plane_position.text = mm_text(m.box.max[0] + 3);
  commit_feature(app, *mirror, "Těleso (STL)", tools::edit::body_item(m.body), PickClass::Body);
  create_folder(kScriptOutputFolder);
  const std::filesystem::path file = std::filesystem::path(kScriptOutputFolder) / "e2d_demo.3mf";
  export_3mf_run(app, {m.body}, file);
  app.set_document(doc_new_empty());
  refresh_doc_caches(app);
  import_run(app, file);
  // Only a file whose metadata reads: a missing sample is no error of the run.
  std::error_code ec;
  if (std::filesystem::exists(kSampleStep, ec))
    import_run(app, kSampleStep);
}

// "stl-export": two copies of the mesh side by side written as one STL file.
void pattern_and_export(App& app, const Imported& m) {
  auto pattern = tools::stl::stl_feature_tool_new(tools::stl::FeatureKind::pattern);
  pattern->count.text = "2";
  pattern->spacing.text = mm_text(m.box.max[0] - m.box.min[0] + 5);
  commit_feature(app, *pattern, "Těleso (STL)", tools::edit::body_item(m.body), PickClass::Body);
  create_folder(kScriptOutputFolder);
  export_mesh_run(app, m.body, std::filesystem::path(kScriptOutputFolder) / "e2d_export_2kusy.stl");
}

} // namespace

std::optional<mesh::Box3> mesh_body_box(const App& app, doc::BodyId body) {
  const doc::Document* d = app.real_document();
  const doc::BodyEntry* entry = d ? doc::doc_body_entry(*d, body) : nullptr;
  const eval::BodyGeom* geom = entry ? eval::body_geom_ref(entry->body) : nullptr;
  const auto* mesh = geom ? std::get_if<mesh::MeshBody>(geom) : nullptr;
  return mesh ? mesh::mesh_bounding_box(*mesh) : std::nullopt;
}

ToolInput input_with_one_pick(std::string_view label, PickClass accepts, const SelectionItem& pick) {
  ToolInput input = tool_input(label, {accepts}, false);
  input.picks = {pick};
  return input;
}

void build_and_commit_once(App& app, const Tool& tool, std::span<const ToolInput> inputs) {
  ToolOutcome outcome = tool.build(inputs, app);
  if (auto* error = std::get_if<ToolError>(&outcome))
    doc_status_warn(app, tool.title() + ": " + error->text);
  else if (auto* step = std::get_if<ToolNewStep>(&outcome))
    (void)doc_add_step(app, step->label, std::move(step->kind));
}

void scenario_e2d(App& app, int variant) {
  namespace s = tools::stl;
  if (variant < 0 || variant > 11)
    return;
  if (variant == 10) {
    tools::model::scenario_box_in_new_document(app);
    turn_home_and_fit(app);
    return;
  }
  const auto imported = import_mesh(app, app.startup.stl);
  if (!imported) {
    doc_status_warn_str(app, "demo: Vorlix STL se nenačetlo");
    return;
  }
  const Imported& m = *imported;
  const double h = m.box.max[2] - m.box.min[2];
  switch (variant) {
  case 11:
    tools::edit::move_demo_body(app, m.body);
    break;
  case 0: {
    auto tool = s::stl_region_tool_new(s::RegionMode::move);
    s::stl_region_tool_set_values(*tool, 2, "12 mm", mm_text(32 - h), "180 deg", doc::StlMoveMethod::warp);
    start_tool(app, std::move(tool), {body_input("Těleso (STL)", m.body)});
    break;
  }
  case 1: {
    auto tool = s::stl_region_tool_new(s::RegionMode::rotate);
    s::stl_region_tool_set_values(*tool, 2, "12 mm", "0 mm", "180 deg", doc::StlMoveMethod::warp);
    const std::vector<ToolInput> inputs{body_input("Těleso (STL)", m.body)};
    build_and_commit_once(app, *tool, inputs);
    break;
  }
  case 2:
    features_on_mesh(app, m);
    break;
  case 3:
    if (!combine_with_box(app, m))
      return;
    break;
  case 4:
    variants_of_mesh(app, m);
    break;
  case 5:
    mirror_export_and_import(app, m);
    break;
  case 6:
    pattern_and_export(app, m);
    break;
  default: // 7 "stl-dira", 8 "stl-skupina", 9 "stl-rez-uprava"
    (void)s::scenario_box_group_or_stlcut(app, variant - 7, m.body, m.box.min, m.box.max);
    break;
  }
  turn_home_and_fit(app);
}

} // namespace kovra::app
