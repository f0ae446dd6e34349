// The measure tool: the geometry of picked items, the kept geometries and their distance, the
// rows of the panel and the measure line the view draws.

#include "kovra-app/src/tools/edit/measure.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/view_state/mass_cache.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns up to two picks into rows of text, computing geometry only when something has changed.
// Each frame, `frame_rows` builds one entry per slot, takes its geometry from the cache or from
// `selection_item_geometry`, measures the pair, publishes the closest points for the view and
// passes everything to `measure_rows`, which formats without touching the document. Geometries are
// held by shared pointers, and the pair is recognised by those pointers, so a reused slot geometry
// also spares the distance computation. The cache is replaced only while no recompute runs.
constexpr std::string_view kMeasureLabel = "Měření";
constexpr std::string_view kNothingPicked = "Vyberte prvky k měření";

// The lower bound on the length avoids a division by zero: a zero vector stays zero, while (3, 0,
// 4) has length 5 and becomes (0.6, 0, 0.8).
Vec3d unit_or_zero(const Vec3d& v) {
  const double l = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-300);
  return {v[0] / l, v[1] / l, v[2] / l};
}

std::optional<PickGeom> construction_geometry(const eval::ConstructElem& c) {
  // The first three numbers are a position; for a plane or an axis the next three are its normal
  // or direction, which need not have unit length here.
  const auto& g = c.geom;
  switch (c.kind) {
  case eval::ConstructKind::plane:
    return eval::PickPlane{{g[0], g[1], g[2]}, unit_or_zero({g[3], g[4], g[5]})};
  case eval::ConstructKind::axis:
    return eval::PickAxis{{g[0], g[1], g[2]}, unit_or_zero({g[3], g[4], g[5]})};
  case eval::ConstructKind::point:
    return eval::PickPoint{{g[0], g[1], g[2]}};
  }
  return std::nullopt;
}

// Relies on the order of the sub-kind constants: the axes fill the range from `kOriginAxisX` up to
// `kOriginPlaneXY`, and the planes follow up to `kOriginPlaneYZ`. A value outside these and the
// point gives none.
std::optional<PickGeom> origin_geometry(std::uint8_t sub_kind) {
  if (sub_kind == model::kOriginPoint)
    return eval::PickPoint{{0.0, 0.0, 0.0}};
  if (sub_kind >= model::kOriginAxisX && sub_kind < model::kOriginPlaneXY) {
    Vec3d direction{};
    // The offset from the X axis is the index of the coordinate, so an offset of 2 gives (0, 0,
    // 1). More than three axis values would write past the vector.
    direction[sub_kind - model::kOriginAxisX] = 1.0;
    return eval::PickAxis{{0.0, 0.0, 0.0}, direction};
  }
  if (sub_kind >= model::kOriginPlaneXY && sub_kind <= model::kOriginPlaneYZ) {
    // The cast needs `doc::OriginPlane` to count from 0 in the same order as the plane sub-kinds.
    const eval::PlaneFrame frame =
        eval::origin_plane_frame(static_cast<doc::OriginPlane>(sub_kind - model::kOriginPlaneXY));
    return eval::PickPlane{frame.origin, frame.normal};
  }
  return std::nullopt;
}

// The word of a geometry's own row; none for planes and axes.
std::optional<MeasureRow> pick_row(const PickGeom& g, unsigned n) {
  if (const auto* f = std::get_if<eval::PickFaces>(&g))
    return MeasureRow{"Plocha", measure_number(f->area, n) + " mm2"};
  if (const auto* f = std::get_if<eval::PickPlanarFace>(&g))
    return MeasureRow{"Plocha", measure_number(f->area, n) + " mm2"};
  if (const auto* p = std::get_if<eval::PickPoint>(&g))
    return MeasureRow{"Poloha", fmt::format("{}, {}, {}", measure_number(p->point[0], n),
                                            measure_number(p->point[1], n), measure_number(p->point[2], n))};
  if (const auto* e = std::get_if<eval::PickEdge>(&g))
    return MeasureRow{"Délka", measure_number(e->length, n) + " mm"};
  return std::nullopt;
}

// Each row: the label in grey, the value in dark grey, in the panel's two columns.
void draw_row(const platform::Fonts* fonts, std::string_view label, std::string_view value) {
  // Inside a table the row takes two cells; outside one, label and value share a line.
  const bool in_grid = ImGui::GetCurrentTable() != nullptr;
  if (in_grid) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
  }
  ui::FontScope font(fonts, ui::kRowLabelSize);
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kGreyText);
  // A string_view need not end in a zero byte, so the end is passed explicitly.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopStyleColor();
  if (value.empty())
    return;
  if (in_grid)
    ImGui::TableNextColumn();
  else
    ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
  ImGui::TextUnformatted(value.data(), value.data() + value.size());
  ImGui::PopStyleColor();
}

} // namespace

std::optional<PickGeom> selection_item_geometry(const App& app, const SelectionItem& item) {
  const doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  // Looked up on demand, because for vertices, construction and origin items the id is not used as
  // a body here.
  const auto body = [&]() -> const doc::CBody* {
    const doc::BodyEntry* entry = doc_body_by_id(app, item.id);
    return entry ? &entry->body : nullptr;
  };
  switch (item.kind) {
  case kSelectionFace: {
    const doc::CBody* b = body();
    if (!b)
      return std::nullopt;
    PickGeom g = eval::picked_face_properties(*b, item.index);
    // Only geometries with a `triangles` member can be found empty; the other alternatives count
    // as present. A face without triangles thus ends up as nothing to measure instead of an area
    // of 0.
    const bool empty = std::visit(
        [](const auto& v) {
          if constexpr (requires { v.triangles; })
            return v.triangles.empty();
          else
            return false;
        },
        g);
    return empty ? std::nullopt : std::optional(std::move(g));
  }
  case kSelectionEdge: {
    const doc::CBody* b = body();
    return b ? eval::picked_edge_length(*b, item.index) : std::nullopt;
  }
  case kSelectionVertex: {
    const auto at = model::vertex_position(app, item);
    if (!at)
      return std::nullopt;
    return eval::PickPoint{{(*at)[0], (*at)[1], (*at)[2]}};
  }
  case kSelectionBody: {
    const doc::CBody* b = body();
    return b ? std::optional(eval::picked_faces_area(*b)) : std::nullopt;
  }
  case kSelectionConstruction: {
    const eval::ConstructElem* c = model::construction_of_step(app, item.id);
    return c ? construction_geometry(*c) : std::nullopt;
  }
  case kSelectionOrigin:
    return origin_geometry(item.sub_kind);
  default:
    return std::nullopt;
  }
}

// With 2 decimals, -0.004 prints as "-0.00" and loses its sign, while -0.01 keeps it because the
// digit 1 remains.
std::string measure_number(double value, unsigned decimals) {
  std::string out = fmt::format("{:.{}f}", value, decimals);
  // A value that rounds to zero reads without a sign.
  if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos)
    out.erase(0, 1);
  return out;
}

std::vector<MeasureRow> measure_rows(std::span<const PickGeom* const> picks,
                                     const eval::MeasureDistance* distance, std::optional<double> angle,
                                     std::span<const std::pair<std::size_t, MeasureBody>> bodies,
                                     unsigned n) {
  std::vector<MeasureRow> rows;
  const std::size_t present =
      static_cast<std::size_t>(std::ranges::count_if(picks, [](const PickGeom* g) { return g != nullptr; }));
  // Distance and angle need both geometries. The angle does not depend on the distance being
  // found, so it can appear alone.
  if (present == 2) {
    if (distance && distance->found) {
      const Vec3d& a = distance->on_first;
      const Vec3d& b = distance->on_second;
      rows.push_back({"Vzdálenost", measure_number(distance->distance, n) + " mm"});
      // The differences are signed, second point minus first: from (1, 2, 3) to (4, 6, 3) they are
      // 3, 4 and 0, with a distance of 5.
      rows.push_back({"Delta X", measure_number(b[0] - a[0], n) + " mm"});
      rows.push_back({"Delta Y", measure_number(b[1] - a[1], n) + " mm"});
      rows.push_back({"Delta Z", measure_number(b[2] - a[2], n) + " mm"});
    }
    if (angle)
      rows.push_back({"Úhel", measure_number(*angle, n) + " deg"});
  }
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (!picks[i])
      continue;
    if (auto row = pick_row(*picks[i], n)) {
      // Numbered by slot only when both slots have a geometry; a lone pick in the second slot gets
      // a plain label.
      if (present == 2)
        row->label += fmt::format(" {}", i + 1);
      rows.push_back(std::move(*row));
    }
  }
  for (const auto& [slot, body] : bodies) {
    // Counts bodies, not picks: a body measured against a face has plain material rows even though
    // its area row carries a number.
    const std::string suffix = bodies.size() >= 2 ? fmt::format(" {}", slot) : std::string();
    rows.push_back({"Materiál" + suffix, body.material});
    rows.push_back({"Hustota" + suffix, measure_number(body.density, 2) + " g/cm3"});
    if (body.volume) {
      // Dividing by 1000 turns mm3 into cm3: 2000 mm3 at 7.85 g/cm3 is 15.7 g.
      rows.push_back({"Hmotnost" + suffix, measure_number(*body.volume * body.density / 1000.0, n) + " g"});
      rows.push_back({"Objem" + suffix, measure_number(*body.volume, n) + " mm3"});
    }
  }
  return rows;
}

std::string MeasureTool::title() const {
  return std::string(kMeasureLabel);
}

ToolId MeasureTool::id() const {
  return ToolId{"measure", 49};
}

ToolOutcome MeasureTool::build(std::span<const ToolInput> inputs, const App& app) const {
  return tool_build_nothing(inputs, app);
}

std::vector<MeasureRow> MeasureTool::frame_rows(std::span<const ToolInput> inputs, App& app) {
  doc::Document* d = app.real_document();
  const bool busy = d && app.recompute_running();
  const std::uint64_t generation = d ? d->generation : 0;

  std::vector<MeasurePick> now;
  now.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    MeasurePick pick;
    pick.item = inputs[i].picks.empty() ? SelectionItem{} : inputs[i].picks.front();
    pick.document = app.document_serial;
    pick.generation = generation;
    const MeasurePick* kept = i < cache.size() ? &cache[i] : nullptr;
    // Two empty slots count as the same item and are matched by kind alone, without asking
    // `selection_same`.
    const bool same_item =
        kept && (kept->item.kind == kSelectionNone ? pick.item.kind == kSelectionNone
                                                   : selection_same(kept->item, pick.item));
    const bool same_result = kept && kept->document == pick.document && kept->generation == generation;
    // While a recompute runs, the same item is enough; otherwise the document and its generation
    // must match too. A kept entry without geometry is reused as well, so an item that gave
    // nothing is not tried again until the result changes.
    if (same_item && (busy || same_result)) {
      pick.geometry = kept->geometry;
    } else if (pick.item.kind != kSelectionNone) {
      if (auto g = selection_item_geometry(app, pick.item))
        pick.geometry = std::make_shared<const PickGeom>(std::move(*g));
      ++computations;
    }
    now.push_back(std::move(pick));
  }

  std::vector<const PickGeom*> geoms;
  // These raw pointers stay valid to the end of the call: `now` owns the geometries, and moving it
  // into `cache` passes that ownership on without moving the geometries themselves.
  for (const MeasurePick& p : now)
    geoms.push_back(p.geometry.get());
  const eval::MeasureDistance* distance = nullptr;
  std::optional<double> angle;
  if (now.size() >= 2 && now[0].geometry && now[1].geometry) {
    // Comparing addresses is enough because `pair_` holds both geometries: neither can be freed
    // and its address taken by a new one while the pair is kept.
    if (!pair_ || pair_->first != now[0].geometry || pair_->second != now[1].geometry)
      pair_ = MeasurePair{now[0].geometry, now[1].geometry,
                          eval::measure_between_picks(*now[0].geometry, *now[1].geometry),
                          eval::measure_pick_direction(*now[0].geometry, *now[1].geometry)};
    distance = &pair_->distance;
    angle = pair_->angle;
  } else {
    pair_.reset();
  }

  app.measure_result.stamp = app.frame_counter;
  // Cleared every frame before it is set, so the line disappears as soon as a pick is removed or
  // no distance is found.
  app.measure_result.points.reset();
  if (distance && distance->found)
    app.measure_result.points = std::pair{distance->on_first, distance->on_second};

  std::vector<std::pair<std::size_t, MeasureBody>> bodies;
  if (d) {
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i].item.kind != kSelectionBody || !now[i].geometry)
        continue;
      const doc::BodyId id = unpack_body_id(now[i].item.id);
      const doc::MaterialPreset& material = doc::doc_body_material(*d, id);
      MeasureBody body{std::string(material.label), material.density, std::nullopt};
      // Without mass properties the volume stays unset, and the mass and volume rows are left out
      // while material and density remain.
      if (const auto props = body_mass_properties_cached(app, id.step, id.index))
        body.volume = props->volume;
      bodies.emplace_back(i + 1, std::move(body));
    }
  }
  // During a recompute an entry may pair a reused geometry with the current generation. Storing it
  // would make an older geometry pass for an up-to-date one afterwards.
  if (!busy)
    cache = std::move(now);
  return measure_rows(geoms, distance, angle, bodies, decimals);
}

void MeasureTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  // The combo works on a `std::uint8_t`, so it edits a copy capped at 5. Writing it back before
  // the rows are built applies a new precision in the same frame.
  std::uint8_t n = static_cast<std::uint8_t>(std::min(decimals, 5u));
  ui::option_combo<std::uint8_t>(fonts, "measure_dec", "Přesnost", n, std::span(ui::kMeasureDecimalsRows));
  decimals = n;
  // The rows point into the frame's geometries only while they are formatted; keep them alive.
  const std::vector<MeasureRow> rows = frame_rows(panel.inputs, app);
  // Also reached with a lone plane or axis picked, which has no row of its own.
  if (rows.empty()) {
    draw_row(fonts, kNothingPicked, "");
    return;
  }
  for (const MeasureRow& row : rows)
    draw_row(fonts, row.label, row.value);
}

std::vector<ToolInput> measure_slots() {
  using P = PickClass;
  const std::initializer_list<PickClass> accepts{P::Face, P::Edge, P::Vertex, P::Body, P::Construction};
  return {tool_input("Výběr 1", accepts, false), tool_input("Výběr 2", accepts, false)};
}

void measure_command(App& app) {
  if (refused_on_demo(app, kMeasureLabel))
    return;
  start_tool(app, std::make_unique<MeasureTool>(), measure_slots());
}

} // namespace kovra::app::tools::edit
