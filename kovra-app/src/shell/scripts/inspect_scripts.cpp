// The inspection and insert runs. A step the document refuses is skipped with what depends on it
// (the analysis needs the box, each appearance its body); a file that cannot be written ends the
// run with the writer's text on the status line, except the SVG, whose import reports the file.

#include "kovra-app/src/shell/scripts/inspect_scripts.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/demos/demo_files.hpp"
#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/src/tools/insert/canvas.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-mesh/src/file_write.hpp"

namespace kovra::app {

namespace {

// Replaces the open document with an empty one and stages a scene in it, either from primitives or
// from an import file written just beforehand. The scenes share no state but the App. Primitives
// go in through one helper, and the step id it returns, paired with index 0, names the resulting
// body for the analysis or the looks. Caches are refreshed once the steps are in and before a tool
// or a face lookup follows. Most scenes end by starting a tool; the appearance scene only assigns
// looks.
constexpr std::string_view kPrimitive = "Primitivum";

// Each primitive becomes a body of its own, so overlapping ones stay separate instead of merging.
// Offsets are passed on as expression texts, unparsed here.
std::optional<std::uint64_t> add_primitive(App& app, doc::PrimShape shape,
                                           const std::array<std::string, 3>& at) {
  doc::Primitive p;
  p.shape = std::move(shape);
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {doc::ExprText{at[0]}, doc::ExprText{at[1]}, doc::ExprText{at[2]}};
  p.operation = doc::Operation::new_body;
  p.click_corner = false;
  return doc_add_step(app, kPrimitive, std::move(p));
}

// The second cube is shifted by 15, 5 and 5 against an equal one of side 20, so the two share a
// block of 5 × 15 × 15.
void interference_scene(App& app) {
  (void)add_scenario_cube(app, "20", {"0", "0", "0"});
  (void)add_scenario_cube(app, "20", {"15", "5", "5"});
  (void)add_primitive(app, doc::PrimCylinder{"10", "40"}, {"-5", "0", "-10"});
  refresh_doc_caches_and_fit(app);
  app.view.fit_request = true;
  tools::edit::start_interference_scripted(app);
}

void centre_of_mass_scene(App& app) {
  const auto box = add_primitive(app, doc::PrimBox{"60", "20", "10"}, {"0", "0", "0"});
  (void)add_primitive(app, doc::PrimCylinder{"16", "40"}, {"25", "0", "10"});
  refresh_doc_caches_and_fit(app);
  app.view.fit_request = true;
  // The analysis lists the box alone, though the cylinder stands in the scene too. Without the box
  // nothing is stored, but the command below still runs.
  if (doc::Document* d = app.real_document(); d && box)
    doc::doc_set_analyses(*d, {doc::CenterOfMassAnalysis{"Těžiště1", true, {doc::BodyId{*box, 0}}, 7.85}});
  app.selection.clear();
  tools::edit::center_of_mass_command(app);
}

void svg_scene(App& app) {
  const auto path = out_file_path("e3g4_demo.svg");
  (void)mesh::write_file_replacing(path, demo_svg_text());
  app.view.fit_request = true;
  // The flag picks the format: false for SVG here, true for DXF in the next scene.
  tools::insert::insert_drawing_start(app, false, path);
}

void dxf_scene(App& app) {
  const auto path = out_file_path("e3g4_demo.dxf");
  // On failure the run stops with the new document still empty and no tool started.
  if (auto written = mesh::write_file_replacing(path, demo_dxf_bytes()); !written) {
    doc_status_warn(app, fmt::format("DXF nejde zapsat: {}: {}", path.string(), written.error()));
    return;
  }
  app.view.fit_request = true;
  tools::insert::insert_drawing_start(app, true, path);
}

void canvas_scene(App& app) {
  const auto path = out_file_path("e3g4_vstup_platno.png");
  // Written before the cube is added, so a failed write leaves an empty document.
  if (auto written = platform::write_image_file(path, demo_image()); !written) {
    doc_status_warn(app, std::move(written.error()));
    return;
  }
  (void)add_scenario_cube(app, "30", {"0", "0", "0"});
  refresh_doc_caches_and_fit(app);
  app.view.fit_request = true;
  // The calibration points are assigned after this start, so nothing it does can replace them;
  // they lie 40 apart along X.
  tools::insert::canvas_tool_from_image_file(app, path);
  // Both calibration points stand as if picked; only the real distance is left to enter.
  app.calibration_points = std::vector<Vec3d>{{-20, -20, 0}, {20, -20, 0}};
}

void appearance_scene(App& app) {
  // Paired with the cubes by index, so both arrays must keep the same length.
  constexpr std::array<std::string_view, 8> kCubeLooks{
      "steel_satin",        "steel_polished",       "chrome", "brass", "aluminum_brushed",
      "plastic_glossy_red", "plastic_matte_orange", "rubber"};
  // Cube i stands at 25 * i - 90, from -90 to 85, which leaves gaps of 5 between sides of 20. The
  // cast to int matters: unsigned arithmetic would wrap for the first four, whose offsets are
  // negative.
  std::array<std::optional<std::uint64_t>, 8> cubes;
  for (std::size_t i = 0; i < cubes.size(); ++i)
    cubes[i] = add_scenario_cube(app, "20", {fmt::format("{}", 25 * static_cast<int>(i) - 90), "0", "0"});
  const auto wall = add_primitive(app, doc::PrimBox{"120", "4", "30"}, {"0", "-25", "0"});
  refresh_doc_caches_and_fit(app);
  if (doc::Document* d = app.real_document()) {
    // A cube that was not added leaves its look unused rather than passing it on.
    for (std::size_t i = 0; i < cubes.size(); ++i)
      if (cubes[i])
        (void)doc::doc_set_appearance(*d, {doc::BodyId{*cubes[i], 0}}, {}, kCubeLooks[i]);
    if (wall)
      (void)doc::doc_set_appearance(*d, {doc::BodyId{*wall, 0}}, {}, "glass_clear");
  }
  // Brings the caches up to date with the body looks before a face is looked up in them.
  refresh_doc_caches_and_fit(app);
  // One face of the first cube gets a look of its own, after the cube as a whole got its look.
  if (cubes[0] && app.real_document())
    if (auto face = doc_face_ref(app, pack_body_id(*cubes[0], 0), 0))
      (void)doc::doc_set_appearance(*app.real_document(), {}, {std::move(*face)}, "plastic_glossy_blue");
  // The face look was set after the previous refresh, so it needs another.
  refresh_doc_caches_and_fit(app);
  app.view.fit_request = true;
}

} // namespace

// The name must be relative: joining an absolute path would discard the folder.
std::filesystem::path out_file_path(std::string_view file_name) {
  std::error_code ignored;
  std::filesystem::create_directories(kScriptOutputFolder, ignored);
  return std::filesystem::path(kScriptOutputFolder) / file_name;
}

std::optional<std::uint64_t> add_scenario_cube(App& app, std::string side,
                                               const std::array<std::string, 3>& offset) {
  // Braced initialisers are evaluated left to right, so both copies are taken before the text is
  // moved from.
  return add_primitive(app, doc::PrimBox{side, side, std::move(side)}, offset);
}

void scenario_e3g4(App& app, std::uint8_t variant) {
  // Happens before the variant is examined, so even a run that fails later has replaced the open
  // document.
  app.set_document(doc_new_empty());
  refresh_doc_caches_and_fit(app);
  switch (variant) {
  case 0:
    interference_scene(app);
    return;
  case 1:
    centre_of_mass_scene(app);
    return;
  case 2:
    svg_scene(app);
    return;
  case 3:
    dxf_scene(app);
    return;
  case 5:
    appearance_scene(app);
    return;
  // Variant 4 has no case of its own and arrives here with the numbers above 5.
  default:
    canvas_scene(app);
    return;
  }
}

} // namespace kovra::app
