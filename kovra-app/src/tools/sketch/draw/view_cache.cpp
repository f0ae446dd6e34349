// The sketch view's kept layouts. The checks cost a pass over the content without allocating: a
// glyph placement is compared with the entity and constraint lists it was made from, a dimension
// with the constraint and the positions it reads, its screen place with the projection.

#include "kovra-app/src/tools/sketch/draw/view_cache.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <variant>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

class InputsWriter {
public:
  explicit InputsWriter(DimensionInputs& in) : in_(in) {}
  void value(double v) {
    if (in_.count >= in_.values.size()) {
      in_.keepable = false;
      return;
    }
    in_.values[in_.count++] = std::bit_cast<std::uint64_t>(v);
  }
  void point(const sk::SketchData& data, SkId id) {
    const std::optional<Vec2> p = sk::sketch_point_pos(data, id);
    value(p ? 1.0 : 0.0);
    value(p ? p->x : 0.0);
    value(p ? p->y : 0.0);
  }

private:
  DimensionInputs& in_;
};

// The kinds a dimension's entities have and what their points and radii are.
void dimension_inputs(const sk::SketchData& data, const sk::SkConstraint& c, DimensionInputs& in) {
  in = DimensionInputs{};
  InputsWriter out(in);
  std::size_t k = 0;
  for (const SkId id : sk::sk_constraint_entity_id_list(c)) {
    std::int8_t& kind = in.kinds[k++];
    if (id == sk::kOriginId) {
      kind = 100;
      continue;
    }
    const sk::SkEntity* e = sk::sketch_entity(data, id);
    if (!e) {
      kind = -1;
      continue;
    }
    kind = static_cast<std::int8_t>(e->geom.index());
    if (const auto* p = std::get_if<sk::geom::Point>(&e->geom)) {
      out.value(p->p.x);
      out.value(p->p.y);
    } else if (const auto* l = std::get_if<sk::geom::Line>(&e->geom)) {
      out.point(data, l->a);
      out.point(data, l->b);
    } else if (const auto* circle = std::get_if<sk::geom::Circle>(&e->geom)) {
      out.point(data, circle->c);
      out.value(circle->r);
    } else if (const auto* a = std::get_if<sk::geom::Arc>(&e->geom)) {
      out.point(data, a->c);
      out.point(data, a->a);
      out.point(data, a->b);
    } else if (std::holds_alternative<sk::geom::Spline>(e->geom)) {
      in.keepable = false;
    }
  }
}

DimensionScreen dimension_screen(const SketchProjection& proj, const DimensionGeometry& g) {
  DimensionScreen out;
  out.label_at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, g.label_pos);
  std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool behind = false;
  const auto add = [&](Vec2 p) {
    const auto at = sketch_to_screen(proj.view_proj, proj.viewport, proj.plane, p);
    if (!at) {
      behind = true;
      return;
    }
    box[0] = std::min(box[0], (*at)[0]);
    box[1] = std::min(box[1], (*at)[1]);
    box[2] = std::max(box[2], (*at)[0]);
    box[3] = std::max(box[3], (*at)[1]);
  };
  for (const std::array<Vec2, 2>& s : g.segments) {
    add(s[0]);
    add(s[1]);
  }
  if (g.arc)
    for (const Vec2& p : *g.arc)
      add(p);
  for (const auto& arrow : g.arrows)
    add(arrow.first);
  add(g.label_pos);
  if (!behind && box[0] <= box[2] && box[1] <= box[3])
    out.box = box;
  return out;
}

} // namespace

SketchViewCache& sketch_view_cache(const SketchSession& session) {
  if (!session.view_cache)
    session.view_cache = std::make_shared<SketchViewCache>();
  return *session.view_cache;
}

const std::vector<GlyphPlacement>& frame_constraint_glyphs(const SketchSession& session,
                                                           const SketchProjection& proj) {
  GlyphFrame& frame = sketch_view_cache(session).glyphs;
  if (frame.valid && frame.proj == proj && frame.entities == session.data.entities &&
      frame.constraints == session.data.constraints)
    return frame.placements;
  frame.placements = place_constraint_glyphs(session, proj);
  frame.proj = proj;
  frame.entities = session.data.entities;
  frame.constraints = session.data.constraints;
  frame.valid = true;
  return frame.placements;
}

const std::vector<DimensionEntry>& frame_dimensions(const SketchSession& session,
                                                    const SketchProjection& proj, double pixel_size) {
  DimensionFrame& frame = sketch_view_cache(session).dimensions;
  if (!frame.formulas || frame.unit != session.doc_unit || frame.dims != session.dims) {
    frame.formulas.reset();
    frame.dims = session.dims;
    frame.unit = session.doc_unit;
    frame.formulas.emplace(frame.dims, frame.unit);
    ++frame.dims_count;
  }
  if (frame.proj != proj) {
    frame.proj = proj;
    ++frame.projection_count;
  }
  const std::vector<sk::SkCon>& constraints = session.data.constraints;
  frame.entries.resize(constraints.size());
  DimensionInputs inputs;
  for (std::size_t j = 0; j < constraints.size(); ++j) {
    DimensionEntry& entry = frame.entries[j];
    const sk::SkCon& c = constraints[j];
    if (!sk::is_dimension(c.constraint)) {
      if (entry.filled)
        entry = DimensionEntry{};
      continue;
    }
    dimension_inputs(session.data, c.constraint, inputs);
    const bool same = entry.filled && inputs.keepable && entry.dims_of == frame.dims_count &&
                      entry.inputs == inputs && entry.pixel_size == pixel_size &&
                      entry.frame_pixel_size == sketch_pixel_size && entry.con == c;
    if (!same) {
      entry.filled = true;
      entry.con = c;
      entry.inputs = inputs;
      entry.pixel_size = pixel_size;
      entry.frame_pixel_size = sketch_pixel_size;
      entry.dims_of = frame.dims_count;
      entry.geometry = dimension_display(session, j, pixel_size, *frame.formulas);
      entry.screen_of = 0;
    }
    if (entry.screen_of != frame.projection_count) {
      entry.screen = entry.geometry ? dimension_screen(proj, *entry.geometry) : DimensionScreen{};
      entry.screen_of = frame.projection_count;
    }
  }
  return frame.entries;
}

} // namespace kovra::app::tools::sketch
