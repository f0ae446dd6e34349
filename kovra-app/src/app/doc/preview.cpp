/*
 * Turns document bodies into display records and works out which bodies are drawn while an
 * uncommitted step is previewed. The preview starts from a copy of the caller's records and finds
 * those the step produced. A step with shapes then loses its target body and gains the shapes'
 * bodies, while a join or cut gets its tool solid triangulated and appended. Tints and marks are
 * positions in the returned list, so removals come before anything is appended.
 */
#include "kovra-app/src/app/doc/preview.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::app {

namespace {

// Undoes the packing of step and index into one number: the low 16 bits are the index, the rest
// the step, so 0x50002 gives step 5, index 2.
doc::BodyId split_body_id(std::uint64_t id) {
  return doc::BodyId{id >> 16, static_cast<std::uint32_t>(id & 0xFFFF)};
}

// The record views the display mesh where the body keeps it: a large mesh is not copied again.
void fill_display(BodyView& view, const std::shared_ptr<const features::BodyDisplay>& d) {
  view.positions = SharedList<Vec3f>(d, d->mesh.positions);
  view.normals = SharedList<Vec3f>(d, d->mesh.normals);
  view.triangles = SharedList<std::uint32_t>(d, d->mesh.indices);
  view.face_ids = SharedList<std::uint32_t>(d, d->mesh.triangle_faces);
  view.edges = SharedList<Polyline>(d, d->edges.polylines);
  view.edge_ids = SharedList<std::uint32_t>(d, d->edges.edge_indices);
}

// Leaves the lists of the view untouched when the body has no display, so a reused view must be
// cleared first.
void fill_display(BodyView& view, const doc::CBody& body) {
  if (const eval::GeomHolder* holder = eval::body_geom_holder(body); holder && holder->display)
    fill_display(view, holder->display.made());
}

} // namespace

std::unique_ptr<doc::Document> doc_new_empty() {
  return doc::doc_new(eval::make_step_evaluator(kDocumentTolerance));
}

BodyView body_view_of(const doc::CBody& body, bool visible) {
  BodyView v;
  v.name = body.name;
  v.id = pack_body_id(body.key.step, static_cast<std::uint16_t>(body.key.index));
  v.visible = visible ? 1 : 0;
  v.mesh = eval::body_is_mesh(body) ? 1 : 0;
  fill_display(v, body);
  return v;
}

PreviewBodies preview_view_bodies(const doc::Document& doc, doc::StepId preview_step,
                                  const std::vector<BodyView>& given) {
  PreviewBodies out;
  out.bodies = given;
  std::vector<std::uint32_t> produced = display_indexes_of_step(doc, out.bodies, preview_step);
  auto drop_body = [&](const doc::BodyId& target) {
    // The positions go in together with the list because taking a body out shifts those behind it.
    drop_body_indexes(produced, out.bodies,
                      pack_body_id(target.step, static_cast<std::uint16_t>(target.index)));
  };

  const doc::Step* step = doc::recipe_step_by_id(doc, preview_step);
  const doc::COutPtr result = doc::doc_step_result(doc, preview_step);
  bool shapes_kind = false;
  if (step) {
    if (const auto* cut = std::get_if<doc::StlCut>(&step->kind)) {
      drop_body(cut->body);
      // A group without solids does not count as a shapes step and falls through to the tool path
      // below.
      shapes_kind = true;
    } else if (const auto* group = std::get_if<doc::Group>(&step->kind); group && !group->solids.empty()) {
      drop_body(group->solids.front());
      shapes_kind = true;
    }
  }

  if (shapes_kind) {
    out.tinted = std::move(produced);
    const eval::ExtraBodies* shapes = result ? eval::step_output_extra_kind_b(*result) : nullptr;
    // Without a result the target stays dropped and the remaining produced bodies are tinted.
    if (!shapes)
      return out;
    for (std::size_t i = 0; i < shapes->bodies.size(); ++i) {
      const doc::CBody& record = shapes->bodies[i];
      BodyView v;
      v.name = fmt::format("{} (tvar)", record.name);
      v.id = preview_shape_body_id(i);
      v.visible = 1;
      v.mesh = eval::body_is_mesh(record) ? 1 : 0;
      fill_display(v, record);
      // Taken before the push, so it is the position the shape is about to get: 3 when three
      // bodies are already listed.
      out.hole_marked.push_back(static_cast<std::uint32_t>(out.bodies.size()));
      out.bodies.push_back(std::move(v));
    }
    return out;
  }

  const eval::ToolBodyInfo* tool = result ? eval::step_output_extra_kind_a(*result) : nullptr;
  constexpr std::uint8_t kJoin = 1, kCut = 2;
  if (!tool || (tool->operation != kJoin && tool->operation != kCut) || !tool->tool) {
    out.tinted = std::move(produced);
    return out;
  }
  const auto* solid = std::get_if<eval::ExactSolid>(&tool->tool->geom);
  // Only an exact solid is triangulated; for other geometry, or when that gives nothing, the
  // produced bodies are tinted instead.
  auto display = solid ? eval::exact_body_tessellate(*solid, kDocumentTolerance) : std::nullopt;
  if (!display) {
    out.tinted = std::move(produced);
    return out;
  }
  // A join shows each produced body as it was before the step, so that the tinted tool stands out
  // against it; a body with no earlier state is tinted itself. A cut keeps its produced bodies as
  // given, untinted.
  if (tool->operation == kJoin) {
    for (std::uint32_t i : produced) {
      const doc::BodyId key = split_body_id(out.bodies[i].id);
      const auto before =
          std::ranges::find_if(tool->before, [&](const doc::CBody& b) { return b.key == key; });
      if (before != tool->before.end()) {
        BodyView& v = out.bodies[i];
        // Without the clearing, an earlier body that has no display would keep showing the joined
        // mesh.
        v.positions.clear();
        v.normals.clear();
        v.triangles.clear();
        v.face_ids.clear();
        v.edges.clear();
        v.edge_ids.clear();
        fill_display(v, *before);
      } else {
        out.tinted.push_back(i);
      }
    }
  }
  BodyView v;
  v.name = "náhled";
  v.id = kPreviewToolBodyId;
  v.visible = 1;
  v.mesh = 0;
  fill_display(v, std::make_shared<const features::BodyDisplay>(std::move(*display)));
  out.tinted.push_back(static_cast<std::uint32_t>(out.bodies.size()));
  out.bodies.push_back(std::move(v));
  return out;
}

} // namespace kovra::app
