// The demo model and the `integrace` scripted run. A script is the same sequence of shell edits
// a user's actions cause, run within one frame; a step the document refuses, or whose lookup
// finds nothing, is skipped and the script goes on.

#include "kovra-app/src/app/demos/demo_model.hpp"

#include <filesystem>
#include <system_error>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {

namespace {

// The geometry is stored as JSON, while the dimensions stay a separate list. The two are tied by
// name only: a name such as d1 must be the one the geometry was built with.
doc::Sketch sketch_of(const sketch::SketchData& data, doc::PlaneRef plane, std::vector<doc::SketchDim> dims) {
  doc::Sketch s;
  s.plane = std::move(plane);
  s.dims = std::move(dims);
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

} // namespace

// Works in two stages: the lookup by position gives a selection item, which is then turned into an
// edge reference the step can store. Either stage may come back empty, so callers test the result
// before adding a step.
std::optional<doc::StepKind> fillet_at_nearest_edge(App& app, std::uint64_t step, std::uint32_t body,
                                                    const std::array<double, 3>& point, std::string radius) {
  const SelectionItem edge = doc_nearest_edge(app, step, body, point);
  if (edge.kind != kSelectionEdge)
    return std::nullopt;
  auto ref = doc_edge_ref(app, edge.id, edge.index);
  if (!ref)
    return std::nullopt;
  doc::Fillet f;
  f.sets.push_back(doc::FilletSet{{std::move(*ref)}, std::move(radius)});
  f.tangent_chain = true;
  return f;
}

// Distance, taper and start offset are expression texts, not numbers. The targets name the bodies
// a cut works on; the new-body extrusion below passes an empty list.
doc::StepKind extrude_step_kind(doc::StepId sketch, std::string distance, doc::Operation operation,
                                std::vector<doc::BodyId> targets) {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{std::move(distance)};
  e.taper = "0";
  e.start_offset = "0";
  e.operation = operation;
  e.targets = std::move(targets);
  return e;
}

// The parameter is added before the sketch because the expression of d1 refers to it by name.
// Without the first sketch or its extrusion the function returns early, since all later steps
// build on them; after that, a failed lookup only leaves out its own step.
void build_demo_model(App& app) {
  app.set_document(doc_new_empty());
  doc::Document& d = *app.real_document();
  (void)doc::doc_add_param(d, doc::UserParam{"sirka", doc::Unit::mm, "40", ""});
  refresh_doc_caches_and_fit(app);

  sketch::SketchData block;
  if (!sketch::sketch_add_rect_corner_size(block, 0, 0, 40, 20, std::string("d1"), std::string("d2")))
    return;
  const auto sketch = doc_add_step(
      app, "Náčrt",
      sketch_of(block, doc::PlaneRef{doc::OriginPlane::xy},
                {doc::SketchDim{"d1", doc::Unit::mm, "sirka"}, doc::SketchDim{"d2", doc::Unit::mm, "20"}}));
  if (!sketch)
    return;
  const auto extrusion =
      doc_add_step(app, "Vysunutí", extrude_step_kind(*sketch, "10", doc::Operation::new_body, {}));
  if (!extrusion)
    return;
  const doc::StepId e = *extrusion;

  // The block spans 0 to 40, 0 to 20 and 0 to 10, so this point is the middle of the upright edge
  // at the far corner.
  if (auto fillet = fillet_at_nearest_edge(app, e, 0, {40, 20, 5}, "2"))
    doc_add_step(app, "Zaoblení", std::move(*fillet));

  // The face is looked up on the extrusion e, not on the fillet added after it, and the cut below
  // likewise names its target as body 0 of e.
  const SelectionItem top = doc_face_by_normal(app, e, 0, {0, 0, 1}, true, 10);
  if (top.kind == kSelectionFace) {
    if (auto face = doc_face_ref(app, top.id, top.index)) {
      sketch::SketchData hole;
      if (sketch::sketch_add_circle_constrained(hole, 28, 10, 6, std::string("d3"))) {
        const auto on_top = doc_add_step(
            app, "Náčrt",
            sketch_of(hole, doc::PlaneRef{std::move(*face)}, {doc::SketchDim{"d3", doc::Unit::mm, "6"}}));
        // The sketch lies on the top face, so the negative distance leads down into the block,
        // through its full height of 10.
        if (on_top)
          doc_add_step(app, "Vysunutí",
                       extrude_step_kind(*on_top, "-10", doc::Operation::cut, {doc::BodyId{e, 0}}));
      }
    }
  }

  if (auto fillet = fillet_at_nearest_edge(app, e, 0, {0, 0, 5}, "50"))
    doc_add_step(app, "Zaoblení", std::move(*fillet));

  app.view.fit_request = true;
}

// Folder creation errors are ignored. The hover and the editor are set only after the file is
// opened again, so that they apply to the reopened document rather than to the one just built.
void integration_demo(App& app) {
  build_demo_model(app);
  std::error_code ignored;
  std::filesystem::create_directories(kScriptOutputFolder, ignored);
  const std::filesystem::path path = std::filesystem::path(kScriptOutputFolder) / "app_int_demo.kovra";
  app_save_document(app, path);
  app_open_document(app, path);
  // The point is the middle of the block's top edge along x = 0, away from the filleted corner at
  // (40, 20).
  app.hover = doc_nearest_edge(app, 2, 0, {0, 10, 10});
  edit_step(app, 1);
}

} // namespace kovra::app
