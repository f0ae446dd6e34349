// Highlight overlays: one picked, selected or hovered item turned into fill triangles and wide
// lines, and the frame's overlay made of the construction elements, thread lines and highlights.

#include "kovra-app/src/view/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-eval/src/region/region.hpp"

namespace kovra::app {

namespace {

// The width arrives in GUI points and is stored in physical pixels: 3.5 points at 2 pixels per
// point become 7. The second number of the pair is 0 for a segment and 1 for a dot, which is how
// the two are told apart in the one list.
void overlay_segment(OverlayBuilder& b, const Vec3f& p, const Vec3f& q, const Vec4f& colour, float width) {
  b.wide.push_back(WideInstance{p, q, colour, {width * b.pixels_per_point, 0.0f}});
}

// Joins neighbouring points, so n points give n − 1 segments, and an empty list or a single point
// adds nothing. It does not close the line: a caller that wants a closed outline repeats the first
// point at the end.
void polyline(OverlayBuilder& b, std::span<const Vec3f> points, const Vec4f& colour, float width) {
  for (std::size_t i = 1; i < points.size(); ++i)
    overlay_segment(b, points[i - 1], points[i], colour, width);
}

// Both ends are the same point, so the instance has a place but no direction, and the 1 in the
// pair marks it as a dot.
void overlay_dot(OverlayBuilder& b, const Vec3f& p, const Vec4f& colour, float width) {
  b.wide.push_back(WideInstance{p, p, colour, {width * b.pixels_per_point, 1.0f}});
}

void fill_triangle(OverlayBuilder& b, const Vec3f& p, const Vec3f& q, const Vec3f& r, const Vec4f& colour) {
  b.triangles.push_back(OverlayVertex{p, colour});
  b.triangles.push_back(OverlayVertex{q, colour});
  b.triangles.push_back(OverlayVertex{r, colour});
}

// The pointer leads into the caller's span and lives no longer than that list. Null means no body
// has the id; of bodies with equal ids the first is taken.
const BodyView* find_body(std::span<const BodyView> bodies, std::uint64_t id) {
  const auto it = std::ranges::find(bodies, id, &BodyView::id);
  return it == bodies.end() ? nullptr : &*it;
}

// The origin element of a sub-kind as the shape it is drawn with.
PickShape origin_shape(std::uint8_t sub_kind, float f) {
  // An axis runs from −f to f, so it is 2f long. A quad is given by its centre and two half-side
  // vectors, so a plane also spans 2f each way. Every sub-kind other than 0 to 5 falls to the last
  // plane, y by z.
  switch (sub_kind) {
  case 0:
    return PickPoint{{0, 0, 0}};
  case 1:
    return PickSegment{{-f, 0, 0}, {f, 0, 0}};
  case 2:
    return PickSegment{{0, -f, 0}, {0, f, 0}};
  case 3:
    return PickSegment{{0, 0, -f}, {0, 0, f}};
  case 4:
    return PickQuad{{0, 0, 0}, {f, 0, 0}, {0, f, 0}};
  case 5:
    return PickQuad{{0, 0, 0}, {f, 0, 0}, {0, 0, f}};
  default:
    return PickQuad{{0, 0, 0}, {0, f, 0}, {0, 0, f}};
  }
}

void highlight_region(OverlayBuilder& b, const ProfileRegionEntry& region, const HighlightColours& c) {
  // The triangulation numbers its corners through all loops one after the other, so the points are
  // joined in loop order. With loops of 4 and 3 points, corner 5 is the second point of the second
  // loop. Changing the order here would fill the wrong triangles.
  std::vector<std::array<double, 2>> all;
  for (const eval::LoopPolyline& loop : region.loops)
    all.insert(all.end(), loop.begin(), loop.end());
  const std::vector<Vec3f> world = sketch_points_to_world(all, region.origin, region.u, region.v);
  for (const eval::RegionTriangle& t : eval::region_triangulate(region.loops))
    if (std::ranges::all_of(t, [&](std::uint32_t i) { return i < world.size(); }))
      fill_triangle(b, world[t[0]], world[t[1]], world[t[2]], c.fill);
  for (const eval::LoopPolyline& loop : region.loops) {
    // An empty loop has no first point to repeat below.
    if (loop.empty())
      continue;
    std::vector<Vec3f> points = sketch_points_to_world(loop, region.origin, region.u, region.v);
    // Closes the outline, since polyline stops at the last point it is given.
    points.push_back(points.front());
    polyline(b, points, c.line, kHighlightOutlineWidth);
  }
}

// Carries over all five fields, so that a hovered item and a highlighted one can be compared by
// the selection's own test.
SelectionItem as_selection(const OverlayItem& i) {
  return SelectionItem{i.kind, i.sub_kind, i.index, i.id, i.second};
}

} // namespace

// The tangent times the distance is half the extent seen at that distance, and the element takes
// 0.32 of it. With a 90 degree field of view and a distance of 100 that gives 32. The floor on the
// distance keeps the size above zero.
float origin_element_size(const OrbitCamera& camera) noexcept {
  return std::tan(camera.fov / 2.0f) * std::max(camera.distance, 0.001f) * 0.32f;
}

std::vector<Vec3f> sketch_points_to_world(std::span<const std::array<double, 2>> points, const Vec3f& origin,
                                          const Vec3f& u, const Vec3f& v) {
  std::vector<Vec3f> out;
  out.reserve(points.size());
  for (const auto& [x, y] : points)
    out.push_back(vadd(origin, vadd(vscale(u, static_cast<float>(x)), vscale(v, static_cast<float>(y)))));
  return out;
}

void highlight_body_triangles(OverlayBuilder& b, const BodyView& body, bool one_face_only, std::uint32_t face,
                              const Vec4f& fill) {
  // This limit holds for a whole-body fill too: with 10 triangles and 8 face numbers, 8 triangles
  // are considered.
  const std::size_t n = std::min(body.triangles.size() / 3, body.face_ids.size());
  // Sized ahead: a face of a large mesh may be most of its triangles, and growing the list a
  // triangle at a time would copy it again and again and hold two of it at once.
  const std::size_t count =
      one_face_only
          ? static_cast<std::size_t>(std::count(body.face_ids.begin(),
                                                body.face_ids.begin() + static_cast<std::ptrdiff_t>(n), face))
          : n;
  // A fill of exactly the limit is still copied corner by corner.
  if (count > b.inline_fill_triangles) {
    // Always the body's own triangles, and where the fill is not all of them the runs of its
    // triangles among them: a face of a large mesh is often most of it, and copying its corners
    // would cost 12 bytes a triangle and a frame of page faults.
    OverlayMeshFill f{body.positions, body.triangles, fill, {}};
    // Empty runs stand for the whole mesh. The comparison is with the full triangle count and not
    // with n: a body of 10 triangles with 8 face numbers gets the run {0, 8}, where empty runs
    // would draw all 10.
    if (count != body.triangles.size() / 3) {
      for (std::size_t t = 0; t < n; ++t) {
        if (one_face_only && body.face_ids[t] != face)
          continue;
        const auto at = static_cast<std::uint32_t>(t);
        // A run is its first triangle and its length, and it grows while the next match follows
        // directly. For face numbers 7, 7, 3, 7 and face 7 the runs are {0, 2} and {3, 1}.
        if (!f.runs.empty() && f.runs.back()[0] + f.runs.back()[1] == at)
          ++f.runs.back()[1];
        else
          f.runs.push_back({at, 1});
      }
    }
    b.fills.push_back(std::move(f));
    return;
  }
  // Growing to at least twice the capacity keeps a series of small highlights from copying the
  // list each time. With room for 300 vertices, 290 used and 20 triangles to add, 350 are needed
  // and 600 are reserved.
  if (const std::size_t need = b.triangles.size() + 3 * count; need > b.triangles.capacity())
    b.triangles.reserve(std::max(need, 2 * b.triangles.capacity()));
  for (std::size_t t = 0; t < n; ++t) {
    if (one_face_only && body.face_ids[t] != face)
      continue;
    const std::uint32_t* i = &body.triangles[3 * t];
    fill_triangle(b, body.positions[i[0]], body.positions[i[1]], body.positions[i[2]], fill);
  }
}

void highlight_pick_shape(OverlayBuilder& b, const PickShape& shape, const Vec4f& fill, const Vec4f& line,
                          float width) {
  if (const auto* p = std::get_if<PickPoint>(&shape)) {
    overlay_dot(b, p->p, line, kHighlightDotWidth);
    return;
  }
  const std::vector<Vec3f> outline = pick_shape_points(shape);
  if (std::holds_alternative<PickQuad>(shape)) {
    // Corners in outline order: −−, +−, ++, −+.
    fill_triangle(b, outline[0], outline[1], outline[2], fill);
    // The second half shares the diagonal from corner 0 to corner 2 with the first, so the two
    // cover the quad without overlapping.
    fill_triangle(b, outline[0], outline[2], outline[3], fill);
  }
  polyline(b, outline, line, width);
}

// The item's kind decides what its id means: a body's id for faces, edges, vertices and bodies, a
// step for sketches, constructions, regions and sketch lines. The builder's bodies and sources
// must be set before the call, as everything is looked up there.
void highlight_pick(OverlayBuilder& b, const OverlayItem& item, bool hovered) {
  const HighlightColours& c = hovered ? kHoveredHighlight : kSelectedHighlight;
  // May be null; the kinds that are looked up in the cache then add nothing.
  const DocViewCache* cache = b.sources.cache;
  switch (item.kind) {
  case kSelectionFace:
    if (const BodyView* body = find_body(b.bodies, item.id))
      highlight_body_triangles(b, *body, true, item.index, c.fill);
    return;
  case kSelectionEdge:
    if (const BodyView* body = find_body(b.bodies, item.id)) {
      // Edges and their numbers are paired by position, so an edge without a number is passed
      // over. The loop goes on after a match, and every polyline carrying the number is drawn.
      const std::size_t n = std::min(body->edges.size(), body->edge_ids.size());
      for (std::size_t e = 0; e < n; ++e)
        if (body->edge_ids[e] == item.index)
          polyline(b, body->edges[e], c.line, kHighlightLineWidth);
    }
    return;
  case kSelectionVertex:
    // A body that has just arrived may still have its points made on a worker: the dot is drawn
    // once they are there (the overlay is built again then) instead of the frame waiting.
    if (const SnapBody* snap = cache ? cache_snap_body(*cache, item.id) : nullptr;
        snap && snap->vertices.ready() && item.index < snap->vertices.size())
      overlay_dot(b, snap->vertices[item.index], c.line, kHighlightDotWidth);
    return;
  case kSelectionBody:
    if (const BodyView* body = find_body(b.bodies, item.id)) {
      Vec4f fill = c.fill;
      // A whole body gets a fainter fill than a face: opacity 0.45 becomes 0.36 when selected, and
      // 0.35 becomes 0.28 when hovered.
      fill[3] *= 0.8f;
      highlight_body_triangles(b, *body, false, 0, fill);
      for (const Polyline& e : body->edges)
        polyline(b, e, c.line, kHighlightOutlineWidth);
    }
    return;
  case kSelectionSketch:
    if (cache && cache->sketch_curves)
      for (const SketchCurves& sketch : *cache->sketch_curves)
        if (sketch.step == item.id) {
          for (std::size_t i = 0; i < sketch.size(); ++i)
            polyline(b, sketch.curve(i), c.line, kHighlightLineWidth);
          return;
        }
    return;
  case kSelectionConstruction:
    // Unlike the sketch lookup, this does not stop at the first match, so all elements of the step
    // are highlighted.
    for (const ConstructDisplayItem& element : b.sources.constructions)
      if (const auto shape = construction_pick_shape(element); shape && element.step == item.id)
        highlight_pick_shape(b, *shape, c.fill, c.line, kHighlightLineWidth);
    return;
  case kSelectionRegion:
    if (cache)
      for (const ProfileRegionEntry& region : cache->regions)
        if (region.step == item.id && region.index == item.index) {
          highlight_region(b, region, c);
          return;
        }
    return;
  case kSelectionOrigin:
    // The size is fixed when the overlay is built, so it follows the zoom only if the overlay is
    // built again after the camera moves.
    highlight_pick_shape(b, origin_shape(item.sub_kind, origin_element_size(b.sources.camera)), c.fill,
                         c.line, kHighlightLineWidth);
    return;
  case kSelectionSketchLine:
    if (cache)
      for (const SketchLineEntry& line : cache->sketch_lines)
        if (line.step == item.id && line.entity == item.second) {
          // Draws one straight segment between the ends; points between them are not used.
          if (line.points.size() >= 2)
            overlay_segment(b, line.points.front(), line.points.back(), c.line, kHighlightLineWidth);
          return;
        }
    return;
  default:
    return;
  }
}

OverlayGeometry build_overlay(std::span<const BodyView> bodies, const OverlaySources& sources,
                              std::span<const Polyline> thread_lines,
                              std::span<const OverlayItem> highlighted,
                              const std::optional<OverlayItem>& hovered, float pixels_per_point,
                              std::size_t inline_fill_triangles) {
  OverlayBuilder b;
  b.inline_fill_triangles = inline_fill_triangles;
  b.bodies = bodies;
  b.sources = sources;
  b.pixels_per_point = pixels_per_point;
  for (const ConstructDisplayItem& element : sources.constructions)
    if (const auto shape = construction_pick_shape(element))
      highlight_pick_shape(b, *shape, kConstructionLook.fill, kConstructionLook.line, kConstructionWidth);
  for (const Polyline& line : thread_lines)
    polyline(b, line, kThreadLineColour, kThreadLineWidth);
  // Kept in selection form only for the hover test below.
  std::vector<SelectionItem> picked;
  picked.reserve(highlighted.size());
  for (const OverlayItem& item : highlighted) {
    highlight_pick(b, item, false);
    picked.push_back(as_selection(item));
  }
  // A hovered item that is already highlighted keeps its selected colours; drawing it again would
  // lay a second translucent fill over the first.
  if (hovered && !selection_contains(picked, as_selection(*hovered)))
    highlight_pick(b, *hovered, true);
  OverlayGeometry out;
  out.triangles = std::move(b.triangles);
  out.fills = std::move(b.fills);
  out.wide = std::move(b.wide);
  return out;
}

void overlap_triangles(std::vector<OverlayVertex>& out, std::span<const eval::InterferenceHit> volumes) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const occt::RenderMesh& mesh = volumes[i].display;
    const Vec4f& colour = kOverlapColours[i % kOverlapColours.size()];
    const std::size_t count = mesh.positions.size();
    // One or two indices left over at the end are ignored: 8 indices give the triangles at 0 and
    // 3.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
      // Checked before anything is appended, so the list keeps three vertices per triangle.
      if (a >= count || b >= count || c >= count)
        continue;
      out.push_back({mesh.positions[a], colour});
      out.push_back({mesh.positions[b], colour});
      out.push_back({mesh.positions[c], colour});
    }
  }
}

} // namespace kovra::app
