// The shared point, transform and pattern-instance routines of the model steps. They are kept
// apart and plain so that every step computes a point under a transform, a mirror image or an
// instance's name the same way, which the persistent names and the pattern markers rely on.

#include "kovra-eval/src/lib/support.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kovra-core/src/vec3.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::eval {

namespace {

using kovra::core::dot;

using kovra::core::cross;

// dir is not normalised, so t counts in lengths of dir: dir (0, 0, 2) with t = 3 moves the point
// by 6. The coil and emboss steps, the axis foot, the frame and the mirror image all go through
// here.
Vec3d along(const Vec3d& base, const Vec3d& dir, double t) {
  return {base[0] + t * dir[0], base[1] + t * dir[1], base[2] + t * dir[2]};
}

// dir must be a unit vector, since its length enters twice, in the dot product and in the step:
// dir (2, 0, 0) with offset (1, 0, 0) would land 4 away instead of 1. offset is measured from
// origin, not an absolute point.
Vec3d foot_on_axis(const Vec3d& origin, const Vec3d& dir, const Vec3d& offset) {
  return along(origin, dir, dot(dir, offset));
}

// The matrix is stored column by column, hence the stride of 3, with the translation in m[9] to
// m[11]. For an identity turn with m[9] = 5, the x of (1, 0, 0) becomes 6 with w = 1 and stays 1
// with w = 0.
double row(const Matrix12& m, const Vec3d& p, double w, std::size_t i) {
  // i = 3 would mix up the columns and read m[12], past the twelve numbers.
  if (i > 2)
    eval_fatal(fmt::format("souřadnice {} mimo 0 až 2", i));
  return m[i] * p[0] + m[i + 3] * p[1] + m[i + 6] * p[2] + m[i + 9] * w;
}

Vec3d apply(const Matrix12& m, const Vec3d& p, double w) {
  return {row(m, p, w, 0), row(m, p, w, 1), row(m, p, w, 2)};
}

occt::Vec3f to_f(const Vec3d& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
Vec3d to_d(const occt::Vec3f& v) {
  return {v[0], v[1], v[2]};
}

// Each point is widened to double, transformed and rounded back once per coordinate, so float
// error does not build up inside the sum.
std::vector<occt::Vec3f> transform_f(std::span<const occt::Vec3f> points, const Matrix12& m, double w) {
  std::vector<occt::Vec3f> out;
  out.reserve(points.size());
  for (const occt::Vec3f& p : points)
    out.push_back(to_f(apply(m, to_d(p), w)));
  return out;
}

Vec3d point_on_segment(std::span<const Vec3d> points, std::size_t j, double t) {
  if (j < 1 || j >= points.size())
    eval_fatal(fmt::format("úsek {} mimo lomenou čáru o {} bodech", j, points.size()));
  const Vec3d& a = points[j - 1];
  const Vec3d& b = points[j];
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

} // namespace

Vec3d coil_point_along_dir(const Vec3d& base, const Vec3d& dir, double t) {
  return along(base, dir, t);
}
Vec3d emboss_point_along_dir(const Vec3d& base, const Vec3d& dir, double t) {
  return along(base, dir, t);
}

// With v = (3, 4, 5), normal (0, 0, 1) and k = 2, d is 5 and the result is (6, 8, 0). A normal
// that is not unit length would leave a part along it or take away too much.
Vec3d emboss_project_to_plane(const Vec3d& v, const Vec3d& normal, double k) {
  const double d = dot(normal, v);
  return {(v[0] - d * normal[0]) * k, (v[1] - d * normal[1]) * k, (v[2] - d * normal[2]) * k};
}

Vec3d align_project_on_axis(const Vec3d& origin, const Vec3d& dir, const Vec3d& offset) {
  return foot_on_axis(origin, dir, offset);
}
Vec3d align_project_on_axis_b(const Vec3d& origin, const Vec3d& dir, const Vec3d& offset) {
  return foot_on_axis(origin, dir, offset);
}

Vec3d align_rotate_vec(const Matrix12& m, const Vec3d& v) {
  return apply(m, v, 0.0);
}

Vec3d align_vec3_from_rows(const Matrix12& m, const Vec3d& p) {
  return {align_transform_point_row(m, p, 0), align_transform_point_row(m, p, 1),
          align_transform_point_row(m, p, 2)};
}

double align_transform_point_row(const Matrix12& m, const Vec3d& p, std::size_t i) {
  return row(m, p, 1.0, i);
}
double pattern_transform_point_row(const Matrix12& m, const Vec3d& p, std::size_t i) {
  return row(m, p, 1.0, i);
}
double move_copy_transform_point_row(const Matrix12& m, const Vec3d& p, double w, std::size_t i) {
  return row(m, p, w, i);
}

Vec3d pattern_axis_frame(std::span<const Vec3d> points) {
  // Without this stop the division below would be 0 / 0 and give NaN coordinates.
  if (points.empty())
    eval_fatal("střed prázdného seznamu bodů");
  // Every entry weighs the same, so a point listed twice, such as the repeated end of a closed
  // line, pulls the mean towards itself.
  Vec3d sum{0, 0, 0};
  for (const Vec3d& p : points)
    for (std::size_t k = 0; k < 3; ++k)
      sum[k] += p[k];
  const double n = static_cast<double>(points.size());
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// The result is a position on the polyline, not a direction; a caller that needs a direction has
// to take it from the points.
Vec3d pattern_path_tangent(std::span<const Vec3d> points, std::size_t j, double t) {
  return point_on_segment(points, j, t);
}
Vec3d pattern_path_tangent_b(std::span<const Vec3d> points, std::size_t j, double t) {
  return point_on_segment(points, j, t);
}

// Builds a right-handed frame of unit axes in three moves: normalise a to z, strip from x_ref its
// part along z, then cross the two. For a = (0, 0, 2) and x_ref = (1, 0, 1), z is (0, 0, 1), x
// becomes (1, 0, 0) and y (0, 1, 0).
std::expected<Matrix12, std::string> axis_point_projection(const Vec3d& s, const Vec3d& a,
                                                           const Vec3d& x_ref) {
  const double a_len = std::sqrt(dot(a, a));
  if (a_len < 1e-12)
    return std::unexpected(std::string("nulový směr"));
  const Vec3d z{a[0] / a_len, a[1] / a_len, a[2] / a_len};
  // Removes the part of v along z; this holds only because z has been normalised above.
  const auto across = [&](const Vec3d& v) { return along(v, z, -dot(v, z)); };
  Vec3d x = across(x_ref);
  // Catches an x_ref that is zero or nearly parallel to z, leaving less than 1e-6 of length. The
  // 0.9 limit keeps the substitute well away from z: below it (1, 0, 0) keeps a length above 0.43,
  // and otherwise (0, 1, 0) keeps at least about 0.9.
  if (dot(x, x) < 1e-12)
    x = across(std::abs(z[0]) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0});
  const double x_len = std::sqrt(dot(x, x));
  if (x_len < 1e-12)
    return std::unexpected(std::string("nulový směr"));
  x = {x[0] / x_len, x[1] / x_len, x[2] / x_len};
  // The order matters: x × z would flip y and turn the frame into a mirroring one. y needs no
  // normalising, as z and x are perpendicular unit vectors.
  const Vec3d y = cross(z, x);
  // Written in the column order row() reads, so the frame's own origin (0, 0, 0) lands on s.
  return Matrix12{x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2], s[0], s[1], s[2]};
}

Vec3d mirror_point_across_plane(const InstancePlacement& placement, const Vec3d& p) {
  if (const auto* t = std::get_if<TransformPlacement>(&placement))
    return {pattern_transform_point_row(t->matrix, p, 0), pattern_transform_point_row(t->matrix, p, 1),
            pattern_transform_point_row(t->matrix, p, 2)};
  const auto& m = std::get<MirrorPlacement>(placement);
  // The normal is normalised here because its length would otherwise enter the shift squared.
  const double len = std::sqrt(dot(m.normal, m.normal));
  const Vec3d n =
      len < 1e-12 ? Vec3d{0, 0, 1} : Vec3d{m.normal[0] / len, m.normal[1] / len, m.normal[2] / len};
  // d is the signed distance from the plane, so points on either side cross to the other. For the
  // plane z = 1 and a point at z = 3, d is 2 and the image lies at 3 − 4 = −1.
  const double d = dot({p[0] - m.origin[0], p[1] - m.origin[1], p[2] - m.origin[2]}, n);
  return along(p, n, -2.0 * d);
}

std::vector<occt::Vec3f> eval_move_copy_step_part(std::span<const occt::Vec3f> positions, const Matrix12& m) {
  return transform_f(positions, m, 1.0);
}

std::vector<occt::Vec3f> eval_move_copy_step_part2(std::span<const occt::Vec3f> normals, const Matrix12& m) {
  return transform_f(normals, m, 0.0);
}

// Uses the same routine as the mesh positions, so a line point that coincides with a mesh position
// still does after the move.
std::vector<std::vector<occt::Vec3f>>
eval_move_copy_step_part3(std::span<const std::vector<occt::Vec3f>> polylines, const Matrix12& m) {
  std::vector<std::vector<occt::Vec3f>> out;
  out.reserve(polylines.size());
  for (const auto& line : polylines)
    out.push_back(eval_move_copy_step_part(line, m));
  return out;
}

// Measures the bodies along x, y and z in turn from the world origin; with a unit direction the
// range is directly in coordinates. A range of −2 to 6 gives the centre 2.
std::expected<Vec3d, std::string> eval_move_copy_step_part5(const EvalContext& ctx,
                                                            std::span<const BodyId> bodies) {
  Vec3d centre{0, 0, 0};
  for (std::size_t k = 0; k < 3; ++k) {
    occt::Vec3 dir{0, 0, 0};
    dir[k] = 1;
    auto range = targets_range_along_direction(ctx, bodies, {}, occt::Vec3{0, 0, 0}, dir);
    if (!range)
      return std::unexpected(std::move(range.error()));
    // The outer result carries a failure, the inner one is empty when there is nothing to measure;
    // then the coordinate keeps its 0.
    if (*range)
      centre[k] = ((*range)->first + (*range)->second) / 2;
  }
  return centre;
}

// The end b is excluded, and a ≥ b gives an empty list. Each offset is multiplied afresh instead
// of summed, so rounding does not pile up: spacing 10 with a = 1, b = 4 gives 10, 20, 30.
std::vector<double> pattern_instance_offsets(double spacing, std::size_t a, std::size_t b) {
  std::vector<double> out;
  for (std::size_t k = a; k < b; ++k)
    out.push_back(static_cast<double>(k) * spacing);
  return out;
}

// Existing entries stay in front: [0, 10, 20] with spacing 10, a = 1, b = 3 becomes [0, 10, 20,
// −10, −20]. Starting at a = 0 would add a second zero offset.
void eval_pattern_step_part2(std::vector<double>& offsets, double spacing, std::size_t a, std::size_t b) {
  for (std::size_t k = a; k < b; ++k)
    offsets.push_back(-static_cast<double>(k) * spacing);
}

// count must not be 0 when the range is non-empty, or the angles are infinite or NaN. For count 4
// and the range 0 to 4 the angles are 0, 90, 180 and 270.
std::vector<double> eval_pattern_step_part(std::size_t count, std::size_t a, std::size_t b) {
  std::vector<double> out;
  for (std::size_t k = a; k < b; ++k)
    out.push_back(static_cast<double>(k) * 360.0 / static_cast<double>(count));
  return out;
}

// The pointers lead into the caller's records, so they hold only while that storage is neither
// freed nor reallocated.
std::vector<const CBody*> pattern_engine_part(std::span<const CBody> bodies, StepId step) {
  std::vector<const CBody*> out;
  for (const CBody& body : bodies)
    if (body.key.step == step)
      out.push_back(&body);
  return out;
}

std::vector<PatternInstance> pattern_engine_part2(std::span<const InstancePlacement> placements,
                                                  std::span<const std::uint8_t> suppressed,
                                                  bool include_first) {
  std::vector<PatternInstance> out;
  for (std::size_t k = 0; k < placements.size(); ++k) {
    if (k == 0 && !include_first)
      continue;
    if (k < suppressed.size() && suppressed[k] == 1)
      continue;
    // Keeps the original number k rather than counting again: with instance 2 of 0 to 3
    // suppressed, 1 and 3 remain. Face names are built from this number, so suppressing one
    // instance does not rename the others.
    out.push_back(PatternInstance{k, placements[k]});
  }
  return out;
}

// Suppressed placements are not skipped, so entry k of the result belongs to placement k.
std::vector<Vec3d> pattern_engine_part4(std::span<const InstancePlacement> placements, const Vec3d& p) {
  std::vector<Vec3d> out;
  out.reserve(placements.size());
  for (const InstancePlacement& placement : placements)
    out.push_back(mirror_point_across_plane(placement, p));
  return out;
}

std::vector<std::uint8_t> pattern_engine_part6(std::span<const std::uint8_t> suppressed, std::size_t a,
                                               std::size_t b) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = a; k < b; ++k)
    out.push_back(k < suppressed.size() ? suppressed[k] : 0);
  return out;
}

std::vector<doc::ElementMap> pattern_engine_part5(std::span<const PatternInstance> instances,
                                                  const CBody& source, StepId step) {
  // Stands in for a source without an element map; each instance then still gets a map, an empty
  // one, and the result stays parallel to instances.
  static const doc::ElementMap kNone{};
  const doc::ElementMap& from = source.elements ? *source.elements : kNone;
  std::vector<doc::ElementMap> out;
  out.reserve(instances.size());
  for (const PatternInstance& instance : instances) {
    doc::ElementMap map;
    map.faces.reserve(from.faces.size());
    const std::string role = fmt::format("pattern_{}", instance.index);
    for (const doc::NamedElem& face : from.faces) {
      doc::FaceName name;
      name.origin = doc::OriginId{step};
      name.role = role;
      // The whole source name is nested inside the new one, which keeps faces of one instance
      // apart although they share step, role and nth. A pattern of a pattern nests one level
      // deeper.
      name.from.emplace_back(doc::Box<doc::ElemName>(face.name));
      name.nth = 0;
      map.faces.push_back(doc::NamedElem{doc::ElemName{std::move(name)}, face.hint});
    }
    out.push_back(std::move(map));
  }
  return out;
}

} // namespace kovra::eval
