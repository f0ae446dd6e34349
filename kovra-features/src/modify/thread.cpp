/*
 * Cuts helical screw threads into the cylindrical faces of solids and rebuilds an existing thread
 * with other edge offsets or another cylinder radius. The checked face and size numbers become a
 * ThreadGeometry, from which a four-point groove profile (radius, axial position) is derived,
 * swept into a helix, clipped to an axial range and subtracted from the body. The groove builder
 * and the face classification share one angular frame and one helix start, two pitches before the
 * thread, so a change to either must be made in both. Corner and edge positions in the profile
 * differ between internal and external threads, and several functions index them directly.
 * Failures travel back as FeatureError values, and the bodies passed in are not modified.
 */
#include "kovra-features/src/modify/thread.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/query.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kovra::features {
namespace {

using core::add;
using core::cross;
using core::dot;
using core::scaled;
using core::sub;

using occt::Vec3;

using kovra::core::kPi;

Vec3 normalised(const Vec3& a) {
  const double len = std::sqrt(dot(a, a));
  // A zero vector comes back unchanged instead of being divided by zero.
  return len > 0 ? scaled(a, 1 / len) : a;
}

std::unexpected<FeatureError> input(const char* text) {
  return std::unexpected(feature_input_error(text));
}

// The thread's frame: u at angle 0, w a quarter turn on.
struct Frame {
  Vec3 u;
  Vec3 w;
};
// Expects a unit axis, since w is not normalised separately. The reference direction switches from
// x to y once the axis is within about 26 degrees of x (component 0.9 or more), because the cross
// product of nearly parallel vectors would give an ill-defined u. The result depends on the axis
// alone, so separate calls for the same thread agree on where angle 0 lies.
Frame thread_frame(const Vec3& axis) {
  const Vec3 ref = std::fabs(axis[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 u = normalised(cross(axis, ref));
  return {u, cross(axis, u)};
}

// Smallest and largest radius of a profile, whose points hold the radius first; an empty profile
// gives 0 and 0.
std::pair<double, double> r_range(std::span<const Point2d> profile) {
  double lo = profile.empty() ? 0 : profile.front()[0];
  double hi = lo;
  for (const Point2d& p : profile) {
    lo = std::min(lo, p[0]);
    hi = std::max(hi, p[0]);
  }
  return {lo, hi};
}

std::vector<ThreadSize> make_table() {
  struct Row {
    double d, p;
    std::vector<double> fine;
    bool preferred;
  };
  // Each row holds the diameter, the coarse pitch, the fine pitches and the preferred flag. Rows
  // ascend by diameter, and the nearest-size search relies on that order when two sizes are
  // equally close.
  const Row rows[] = {
      {1, 0.25, {0.2}, true},     {1.2, 0.25, {0.2}, true},   {1.6, 0.35, {0.2}, true},
      {2, 0.4, {0.25}, true},     {2.5, 0.45, {0.35}, true},  {3, 0.5, {0.35}, true},
      {4, 0.7, {0.5}, true},      {5, 0.8, {0.5}, true},      {6, 1, {0.75}, true},
      {8, 1.25, {1, 0.75}, true}, {10, 1.5, {1.25, 1}, true}, {12, 1.75, {1.5, 1.25}, true},
      {14, 2, {1.5}, false},      {16, 2, {1.5}, true},       {18, 2.5, {2, 1.5}, false},
      {20, 2.5, {2, 1.5}, true},  {22, 2.5, {2, 1.5}, false}, {24, 3, {2}, true},
      {27, 3, {2}, false},        {30, 3.5, {2}, true},       {33, 3.5, {2}, false},
      {36, 4, {3}, true},         {39, 4, {3}, false},        {42, 4.5, {3}, true},
      {45, 4.5, {3}, false},      {48, 5, {3}, true},         {52, 5, {4}, false},
      {56, 5.5, {4}, true},       {60, 5.5, {4}, false},      {64, 6, {4}, true},
  };
  std::vector<ThreadSize> table;
  for (const Row& r : rows) {
    table.push_back({r.d, r.p, r.fine, r.preferred});
  }
  return table;
}

} // namespace

std::span<const ThreadSize> thread_table() {
  // Built on the first call and kept until the program ends, so spans and references into the
  // table stay valid for callers.
  static const std::vector<ThreadSize> table = make_table();
  return table;
}

const ThreadSize& thread_table_nearest(double x, bool internal) {
  const std::span<const ThreadSize> table = thread_table();
  if (table.empty()) {
    std::fputs("tabulka není prázdná\n", stderr);
    std::abort();
  }
  // An internal thread is matched by its bore, approximated as diameter minus pitch: a hole of
  // 10.25 selects the 12 row, as 12 - 1.75 = 10.25. An external thread is matched by the diameter
  // itself.
  auto key = [&](const ThreadSize& row) { return internal ? row.diameter - row.pitch : row.diameter; };
  const ThreadSize* best = &table.front();
  for (const ThreadSize& row : table.subspan(1)) {
    // The strict comparison keeps the earlier row on a tie, so an external 11 gives 10 and not 12.
    if (std::fabs(key(row) - x) < std::fabs(key(*best) - x)) {
      best = &row;
    }
  }
  return *best;
}

// Looks a size up by its nominal diameter, with a tolerance of 1e-6 for rounding. Unlike the
// nearest-size search it returns nothing when no row matches.
std::optional<ThreadSize> eval_thread_step_part2(double d) {
  for (const ThreadSize& row : thread_table()) {
    if (std::fabs(row.diameter - d) < 1e-6) {
      return row;
    }
  }
  return std::nullopt;
}

// Turns a cylindrical face and the requested sizes into the geometry the other functions work
// from. Of the face's numbers, 0 to 2 are a point on the axis, 3 to 5 the axis direction, 9 the
// radius, and 10 and 11 the axial range measured from that point.
FeatureResult<ThreadGeometry> feature_thread_checks(ShapeRef shape, std::int32_t face, double diameter,
                                                    double pitch, double offset, bool limited, double length,
                                                    bool flip, bool left_hand) {
  const auto params = occt::shape_cylinder_face_params(shape, face);
  if (!params) {
    return input("závit potřebuje válcovou plochu");
  }
  // Written as a negated test so that NaN is refused as well.
  if (!(diameter > 0 && pitch > 0)) {
    return input("průměr a stoupání musí být kladné");
  }
  const auto& n = params->numbers;
  Vec3 axis{n[3], n[4], n[5]};
  double s = n[10];
  double e = n[11];
  // Reversing the axis negates axial positions and swaps their order: a range of 5 to 20 becomes
  // -20 to -5. The thread then starts at the other end of the face while start stays below end.
  if (flip) {
    axis = scaled(axis, -1);
    s = -n[11];
    e = -n[10];
  }
  ThreadGeometry g;
  // A negative offset counts as zero, so the thread cannot begin before the face. The end is
  // likewise held to the face when a length is given.
  g.start = s + std::max(offset, 0.0);
  g.end = limited ? std::min(e, g.start + length) : e;
  if (!(g.end - g.start >= 1e-6)) {
    return input("závit má nulovou délku (posun je za koncem plochy)");
  }
  g.origin = {n[0], n[1], n[2]};
  g.axis = axis;
  g.diameter = diameter;
  g.pitch = pitch;
  // Height of the sharp 60-degree triangle, sqrt(3)/2 times the pitch; the pitch and minor
  // diameters follow from it. For diameter 10 and pitch 1.5 the height is 1.299, the pitch
  // diameter 9.026 and the minor diameter 8.376.
  g.height = 0.8660254037844386 * pitch;
  g.pitch_diameter = diameter - 0.75 * g.height;
  g.minor_diameter = diameter - 1.25 * g.height;
  g.face_radius = n[9];
  g.internal = params->internal;
  g.left_hand = left_hand;
  return g;
}

// Returns the groove's cross-section as (radius, axial offset from the groove's centre),
// counter-clockwise in both cases. Internal order is mouth, root, root, mouth, so edge 1 is the
// root and edge 3 the mouth. External order is root, mouth, mouth, root, so edge 1 is the mouth
// and edge 3 the root. Edges 0 and 2 are the flanks either way, and the edge offsets follow this
// numbering.
std::vector<Point2d> thread_basic_profile(const ThreadGeometry& g) {
  // Tangent of 30 degrees, the slope of each flank. It widens the mouth to match the extra radial
  // reach (0.15 pitch inward for internal, 0.05 pitch outward for external), so the flanks keep
  // their angle while the groove runs past the nominal crest and breaks through the surface.
  const double t = 0.5773502691896257;
  const double d = g.diameter;
  const double p = g.pitch;
  const double d1 = g.minor_diameter;
  if (g.internal) {
    const double z0 = (0.75 * p + 0.3 * p * t) / 2;
    return {{d1 / 2 - 0.15 * p, -z0}, {d / 2, -p / 16}, {d / 2, p / 16}, {d1 / 2 - 0.15 * p, z0}};
  }
  const double z1 = (0.875 * p + 0.1 * p * t) / 2;
  return {{d1 / 2, -p / 8}, {d / 2 + 0.05 * p, -z1}, {d / 2 + 0.05 * p, z1}, {d1 / 2, p / 8}};
}

// Moves each edge of a closed polygon along its normal and rebuilds the corners where neighbouring
// moved edges meet. Edge k runs from point k to point k + 1; a positive distance moves it outward,
// and edges without a distance stay put. For the unit square listed counter-clockwise from (0,0),
// a distance of 0.1 on edge 0 moves the bottom edge to y = -0.1.
FeatureResult<std::vector<Point2d>> offset_polygon_edges(std::span<const Point2d> points,
                                                         std::span<const double> distances) {
  const std::vector<Point2d> copy(points.begin(), points.end());
  if (std::all_of(distances.begin(), distances.end(), [](double m) { return std::fabs(m) < 1e-12; })) {
    return copy;
  }
  const std::size_t n = points.size();
  double shoelace = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2d& a = points[i];
    const Point2d& b = points[(i + 1) % n];
    shoelace += a[0] * b[1] - b[0] * a[1];
  }
  // The sign of the area tells the winding, which makes the normals below point outward for either
  // direction of travel.
  const double s = shoelace > 0 ? 1 : -1;
  auto distance = [&](std::size_t k) { return k < distances.size() ? distances[k] : 0.0; };
  auto cross2 = [](const Point2d& u, const Point2d& v) { return u[0] * v[1] - u[1] * v[0]; };
  std::vector<Point2d> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t prev = (i + n - 1) % n;
    const std::size_t next = (i + 1) % n;
    const Point2d d1{points[i][0] - points[prev][0], points[i][1] - points[prev][1]};
    const Point2d d2{points[next][0] - points[i][0], points[next][1] - points[i][1]};
    const double denom = cross2(d1, d2);
    // Parallel neighbours, or an edge of zero length, have no single intersection to use as the
    // new corner.
    if (std::fabs(denom) < 1e-12) {
      return input("profil závitu nejde posunout");
    }
    const double l1 = std::hypot(d1[0], d1[1]);
    const double l2 = std::hypot(d2[0], d2[1]);
    const Point2d n1{s * d1[1] / l1, -s * d1[0] / l1};
    const Point2d n2{s * d2[1] / l2, -s * d2[0] / l2};
    const double m_in = distance(prev);
    const double m_out = distance(i);
    const Point2d a{points[prev][0] + m_in * n1[0], points[prev][1] + m_in * n1[1]};
    const Point2d c{points[i][0] + m_out * n2[0], points[i][1] + m_out * n2[1]};
    // Solves for the point on the moved incoming edge that also lies on the moved outgoing edge,
    // measured as a fraction of d1.
    const double tau = cross2({c[0] - a[0], c[1] - a[1]}, d2) / denom;
    out[i] = {a[0] + tau * d1[0], a[1] + tau * d1[1]};
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t next = (k + 1) % n;
    const double old_x = points[next][0] - points[k][0];
    const double old_y = points[next][1] - points[k][1];
    const double new_x = out[next][0] - out[k][0];
    const double new_y = out[next][1] - out[k][1];
    // An edge that shrank to nothing or now points the other way means the offsets consumed the
    // polygon. In the unit square, moving the bottom edge inward by 1 collapses both sides and
    // ends here.
    if (old_x * new_x + old_y * new_y <= 0) {
      return input("odsazení je pro tento závit příliš velké (drážka by zanikla)");
    }
  }
  return out;
}

// Applies the edge offsets to the basic profile and checks that the result can be swept. It
// refuses a profile that reaches the axis and one whose mouth would run into the neighbouring
// turn.
FeatureResult<std::vector<Point2d>> thread_profile(const ThreadGeometry& g) {
  auto profile = offset_polygon_edges(thread_basic_profile(g), g.edge_offsets);
  if (!profile) {
    return profile;
  }
  std::vector<Point2d>& p = *profile;
  for (const Point2d& point : p) {
    if (point[0] <= 1e-6) {
      return input("závit je na tak malý průměr, ze profil projde osou");
    }
  }
  // w0 and w1 are the mouth corners, n0 and n1 the root corners on the same flank, following the
  // point order of the basic profile.
  const std::size_t w0 = g.internal ? 0 : 1;
  const std::size_t w1 = g.internal ? 3 : 2;
  const std::size_t n0 = g.internal ? 1 : 0;
  const std::size_t n1 = g.internal ? 2 : 3;
  const double pitch = g.pitch;
  // A mouth this wide nearly touches the next turn, so both its corners slide along their flanks
  // towards the root until they sit just 0.01 pitch past the cylinder surface. This narrows the
  // mouth without changing the flanks or the root.
  if (p[w1][1] - p[w0][1] > 0.95 * pitch) {
    const double target = g.internal ? g.face_radius - 0.01 * pitch : g.face_radius + 0.01 * pitch;
    // Fraction of the flank to cut off, limited to its length. With pitch 1.5, an external face
    // radius of 5, mouth at 5.075 and root at 4.188, the target is 5.015 and f is about 0.068.
    const double f = std::clamp((target - p[w0][0]) / (p[n0][0] - p[w0][0]), 0.0, 1.0);
    const Point2d a = p[w0];
    const Point2d b = p[w1];
    p[w0] = {a[0] + f * (p[n0][0] - a[0]), a[1] + f * (p[n0][1] - a[1])};
    p[w1] = {b[0] + f * (p[n1][0] - b[0]), b[1] + f * (p[n1][1] - b[1])};
    if (p[w1][1] - p[w0][1] > 0.98 * pitch) {
      return input("odsazení je pro tento závit příliš velké (drážka by zasáhla sousední závit)");
    }
  }
  return profile;
}

// Decides how far the groove is cut at each end. If the body has no material half a pitch beyond
// the end, the cut goes on a full pitch so that the thread runs out into the open; otherwise it
// stops at the thread's end, sparing a shoulder or the bottom of a hole. A thread from 0 to 20
// with pitch 1.5 is probed at -0.75 and 20.75 and can grow to -1.5 to 21.5.
std::pair<double, double> thread_axial_range(ShapeRef body, const ThreadGeometry& g,
                                             std::span<const Point2d> profile) {
  const Frame f = thread_frame(g.axis);
  const auto [lo, hi] = r_range(profile);
  const double rho = (lo + hi) / 2;
  auto absent = [&](double a) {
    // Four points a quarter turn apart at the profile's middle radius must all lie outside. A
    // point on the boundary, or a failed classification, counts as material, so in doubt the cut
    // is not extended.
    for (const double theta : {0.0, kPi / 2, kPi, 3 * kPi / 2}) {
      const Vec3 p = add(add(g.origin, scaled(g.axis, a)),
                         scaled(add(scaled(f.u, std::cos(theta)), scaled(f.w, std::sin(theta))), rho));
      const auto place = occt::shape_classify_point(body, p);
      if (!place || *place != occt::PointPlace::Outside) {
        return false;
      }
    }
    return true;
  };
  const double from = absent(g.start - g.pitch / 2) ? g.start - g.pitch : g.start;
  const double to = absent(g.end + g.pitch / 2) ? g.end + g.pitch : g.end;
  return {from, to};
}

// Tells which part of the groove a face is: 0 for the flank on the lower axial side, 1 for the
// root, 2 for the flank on the upper side, and 255 when it cannot be told. These numbers equal the
// flank edges 0 and 2 of the profile. It works from points sampled on the face's edges, comparing
// each with the helix of the groove's centre.
std::uint8_t thread_face_role(ShapeRef body, std::int32_t face, const ThreadGeometry& g) {
  const auto profile = thread_profile(g);
  if (!profile) {
    return 255;
  }
  std::vector<Vec3> samples;
  for (const std::int32_t edge : occt::shape_face_edge_ids(body, face)) {
    const std::vector<double> points = occt::shape_edge_points(body, edge, 8);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
      samples.push_back({points[i], points[i + 1], points[i + 2]});
    }
  }
  if (samples.empty()) {
    return 255;
  }
  // Root radius after the offsets; points 1 (internal) and 3 (external) are root corners.
  const double root = (*profile)[g.internal ? 1 : 3][0];
  const double p = g.pitch;
  const double tol = std::max(p, 1.0) * 0.001 + 0.0001;
  const Frame f = thread_frame(g.axis);
  const double sigma = g.left_hand ? -p : p;
  bool all_root = true;
  bool behind = false;
  bool ahead = false;
  for (const Vec3& q : samples) {
    const Vec3 v = sub(q, g.origin);
    const double x = dot(f.u, v);
    const double y = dot(f.w, v);
    const double theta = std::atan2(y, x);
    const double a = dot(g.axis, v);
    // Axial distance from the groove's centre line at this angle. The line starts two pitches
    // before the thread, as in the sweep. Taking the remainder by the pitch removes whole turns,
    // including the jump of atan2 at half a turn.
    double j = std::fmod(a - (theta * sigma / (2 * kPi) + g.start - 2 * p), p);
    if (j < 0) {
      j += std::fabs(p);
    }
    // Brings the remainder to the nearest turn, so the sign tells the side: with pitch 1.5, a
    // remainder of 1.3 becomes -0.2, just behind the centre.
    if (j > p / 2) {
      j -= p;
    }
    behind = behind || j < -tol;
    ahead = ahead || j > tol;
    all_root = all_root && std::fabs(std::hypot(x, y) - root) < tol;
  }
  // The root is tested first, because its edges lie on both sides of the centre and would
  // otherwise count as neither flank.
  if (all_root) {
    return 1;
  }
  if (!occt::shape_face_info(body, face)) {
    return 255;
  }
  // A flank keeps to one side of the centre line; samples on both sides, or none beyond the
  // tolerance, leave the face unidentified.
  if (behind && !ahead) {
    return 0;
  }
  if (ahead && !behind) {
    return 2;
  }
  return 255;
}

// Tells whether a face is a piece of the cylinder the thread was cut into: same axis line in
// either direction, same radius, and the middle of its axial range within the thread's length.
// Such pieces are what remains between the turns.
bool thread_face_profile_part(ShapeRef body, std::int32_t face, const ThreadGeometry& g) {
  const auto params = occt::shape_cylinder_face_params(body, face);
  if (!params) {
    return false;
  }
  const auto& n = params->numbers;
  const Vec3 face_axis{n[3], n[4], n[5]};
  const double d = dot(face_axis, g.axis);
  if (std::fabs(d) < 0.999999) {
    return false;
  }
  const double tol = std::max(g.pitch, 1.0) * 0.001 + 0.0001;
  const Vec3 v = sub({n[0], n[1], n[2]}, g.origin);
  const double l = dot(v, g.axis);
  const Vec3 off_axis = sub(v, scaled(g.axis, l));
  if (std::sqrt(dot(off_axis, off_axis)) > tol || std::fabs(n[9] - g.face_radius) > tol) {
    return false;
  }
  // Converts the face's own middle into the thread's axial coordinate. If the face's axis runs the
  // opposite way, its point sits at 20 and its range is 0 to 10, the middle is 20 - 5 = 15.
  const double m = l + (d > 0 ? 1 : -1) * (n[10] + n[11]) / 2;
  return std::min(g.start, g.end) - tol < m && m < std::max(g.start, g.end) + tol;
}

// Builds the groove as a solid between two axial positions. The sweep runs two pitches past each
// end of the thread, so from and to must stay within that margin; thread_axial_range goes at most
// one pitch beyond. Starting the helix from the thread's start and not from the clip range keeps
// the groove's phase the same whatever the clipping.
FeatureResult<ShapeHandle> thread_groove_solid(const ThreadGeometry& g, std::span<const Point2d> profile,
                                               double from, double to) {
  const auto [lo, hi] = r_range(profile);
  const double rho = (lo + hi) / 2;
  const Frame f = thread_frame(g.axis);
  const Vec3 start = add(g.origin, scaled(g.axis, g.start - 2 * g.pitch));
  const double frame[9] = {start[0],  start[1], start[2], g.axis[0], g.axis[1],
                           g.axis[2], f.u[0],   f.u[1],   f.u[2]};
  auto sweep =
      occt::shape_make_thread(frame, profile, rho, g.pitch, (g.end - g.start) + 4 * g.pitch, g.left_hand);
  if (!sweep) {
    return std::unexpected(feature_text_to_string(std::move(sweep.error())));
  }
  // The clip cylinder is 1 larger than the profile's greatest radius, so it trims the sweep at its
  // ends and not on its outer side.
  auto clip =
      feature_primitive(PrimitiveCylinder{hi + 1, to - from, add(g.origin, scaled(g.axis, from)), g.axis});
  if (!clip) {
    return std::unexpected(std::move(clip.error()));
  }
  auto groove = occt::shape_boolean(*sweep, *clip, occt::kBooleanCommon, false);
  if (!groove) {
    return std::unexpected(feature_text_to_string(std::move(groove.error())));
  }
  return std::move(*groove);
}

// Full cylinder over the thread's own length, without run-out. Differences of two of these give
// the tubes and rings used when a thread is rebuilt.
FeatureResult<ShapeHandle> thread_zone_cylinder(const ThreadGeometry& g, double radius) {
  return feature_primitive(
      PrimitiveCylinder{radius, g.end - g.start, add(g.origin, scaled(g.axis, g.start)), g.axis});
}

// Cuts a new thread: the profile fixes the middle radius used for probing the ends, the probes fix
// the range, and the range clips the groove. The geometry is returned with the body so that the
// thread can later be identified or rebuilt.
FeatureResult<ThreadResult> eval_thread_step_part(ShapeRef body, const ThreadGeometry& geometry) {
  const auto profile = thread_profile(geometry);
  if (!profile) {
    return std::unexpected(profile.error());
  }
  const auto [from, to] = thread_axial_range(body, geometry, *profile);
  auto groove = thread_groove_solid(geometry, *profile, from, to);
  if (!groove) {
    return std::unexpected(std::move(groove.error()));
  }
  const ShapeRef tools[] = {*groove};
  auto cut = feature_combine(body, tools, occt::kBooleanCut);
  if (!cut) {
    return std::unexpected(std::move(cut.error()));
  }
  return ThreadResult{std::move(*cut), geometry};
}

namespace {

FeatureResult<ShapeHandle> boolean(ShapeRef a, ShapeRef b, std::uint8_t kind) {
  auto r = occt::shape_boolean(a, b, kind, false);
  if (!r) {
    return std::unexpected(feature_text_to_string(std::move(r.error())));
  }
  return std::move(*r);
}

// One boolean without unifying the result's faces, validated as a combination. The ring and the
// new groove go this way: unifying the faces of a body whose thread zone was just widened can
// keep the kernel busy without end.
FeatureResult<ShapeResult> combine_plain(ShapeRef a, ShapeRef b, std::uint8_t kind) {
  auto r = occt::shape_boolean(a, b, kind, false);
  if (!r) {
    return std::unexpected(feature_text_to_string(std::move(r.error())));
  }
  return feature_finish_result(std::move(*r), "kombinovat");
}

} // namespace

// Rebuilds a thread in three steps: the old groove is filled, the cylinder is brought to the new
// radius by a ring, and the new groove is cut. The geometry must be the one the existing thread
// was made with, since the fill is reconstructed from it. The result carries the updated geometry,
// and its face origins refer to the body passed in.
FeatureResult<ThreadResult> feature_modeled_thread(ShapeRef body, const ThreadGeometry& geometry,
                                                   std::array<double, 4> offsets, double radius,
                                                   std::optional<ShapeRef> limit) {
  const auto old_profile = thread_profile(geometry);
  if (!old_profile) {
    return std::unexpected(old_profile.error());
  }
  if (!(radius > 0)) {
    return input("odsazení je pro tento závit příliš velké");
  }
  const double r = geometry.face_radius;
  // Positive when the wall gains material: an external cylinder that grows or a bore that shrinks.
  const double delta = geometry.internal ? r - radius : radius - r;
  if (delta > 0) {
    // The mouth edge moves out by the added thickness, so the new groove still breaks through the
    // new surface. With an internal radius going from 5 to 4.8, edge 3 gets an extra 0.2 towards
    // the axis. When material is removed the mouth already reaches far enough.
    offsets[geometry.internal ? 3 : 1] += delta;
  }
  ThreadGeometry next = geometry;
  next.edge_offsets = offsets;
  next.face_radius = radius;
  const auto new_profile = thread_profile(next);
  if (!new_profile) {
    return std::unexpected(new_profile.error());
  }
  // Greatest radius either profile reaches; the tube for internal threads extends 1 beyond it to
  // enclose the whole old groove.
  const double m = std::max({0.0, r_range(*old_profile).second, r_range(*new_profile).second});

  // Zone where the original wall stood: the inside of the cylinder for an external thread, and for
  // an internal one the tube around the bore.
  auto zone = thread_zone_cylinder(geometry, r);
  if (!zone) {
    return std::unexpected(std::move(zone.error()));
  }
  if (geometry.internal) {
    auto outer = thread_zone_cylinder(geometry, m + 1);
    if (!outer) {
      return std::unexpected(std::move(outer.error()));
    }
    auto tube = boolean(*outer, *zone, occt::kBooleanCut);
    if (!tube) {
      return std::unexpected(std::move(tube.error()));
    }
    zone = std::move(tube);
  }
  // Clipped to the thread's own length and then to the zone, so the fill neither sticks out past
  // the ends nor closes the space beyond the cylinder surface, which the groove's mouth also
  // covers.
  auto old_groove = thread_groove_solid(geometry, *old_profile, geometry.start, geometry.end);
  if (!old_groove) {
    return std::unexpected(std::move(old_groove.error()));
  }
  auto material = boolean(*old_groove, *zone, occt::kBooleanCommon);
  if (!material) {
    return std::unexpected(std::move(material.error()));
  }
  // Restricts the fill further to the caller's solid, keeping material out of places where it is
  // not wanted.
  if (limit) {
    material = boolean(*material, *limit, occt::kBooleanCommon);
    if (!material) {
      return std::unexpected(std::move(material.error()));
    }
  }
  const ShapeRef fill[] = {*material};
  auto r0 = feature_combine(body, fill, occt::kBooleanFuse);
  if (!r0) {
    return std::unexpected(std::move(r0.error()));
  }
  std::optional<ShapeResult> r1;
  // With an unchanged radius the ring would have no thickness, so the step is skipped and the
  // filled body is used directly.
  if (std::fabs(delta) > 1e-9) {
    auto big = thread_zone_cylinder(geometry, std::max(radius, r));
    auto small = thread_zone_cylinder(geometry, std::min(radius, r));
    if (!big) {
      return std::unexpected(std::move(big.error()));
    }
    if (!small) {
      return std::unexpected(std::move(small.error()));
    }
    auto ring = boolean(*big, *small, occt::kBooleanCut);
    if (!ring) {
      return std::unexpected(std::move(ring.error()));
    }
    auto changed = combine_plain(r0->shape, *ring, delta > 0 ? occt::kBooleanFuse : occt::kBooleanCut);
    if (!changed) {
      return std::unexpected(std::move(changed.error()));
    }
    r1 = std::move(*changed);
  }
  const ShapeResult& last = r1 ? *r1 : *r0;
  // The ends are probed again on the rebuilt body with the new profile, because its middle radius
  // can differ from the old one.
  const auto [from, to] = thread_axial_range(last.shape, next, *new_profile);
  auto groove = thread_groove_solid(next, *new_profile, from, to);
  if (!groove) {
    return std::unexpected(std::move(groove.error()));
  }
  auto final_result = combine_plain(last.shape, *groove, occt::kBooleanCut);
  if (!final_result) {
    return std::unexpected(std::move(final_result.error()));
  }
  // Trace every face back through the intermediate bodies to the body passed in; faces of the
  // groove name no source, since the groove is not kept.
  for (FaceOrigin& o : final_result->origins) {
    // Every operand other than the body is marked as operand 1 with source 0 here, so the tracing
    // below leaves these faces alone.
    if (o.kind == FaceOriginKind::Face && o.operand != 0) {
      o = FaceOrigin{FaceOriginKind::Face, 1, 0};
    }
  }
  // Newest body first: each pass turns a face number of one body into a face number of the body
  // before it. Source 7 may lead through entry 7 of the ring step to face 4, and through entry 4
  // of the fill step to face 2 of the input. Reversing the order would look numbers up in the
  // wrong table.
  for (const ShapeResult* step : {r1 ? &*r1 : nullptr, &*r0}) {
    if (step == nullptr) {
      continue;
    }
    for (FaceOrigin& o : final_result->origins) {
      if (o.kind != FaceOriginKind::Face || o.operand != 0) {
        continue;
      }
      // Sources are 1-based, hence the range check and the subtraction. A face that came from the
      // fill or the ring ends up without a source.
      const bool known = o.source >= 1 && static_cast<std::size_t>(o.source) <= step->origins.size();
      const FaceOrigin traced = known ? step->origins[static_cast<std::size_t>(o.source) - 1] : FaceOrigin{};
      o = (traced.kind == FaceOriginKind::Face && traced.operand == 0)
              ? traced
              : FaceOrigin{FaceOriginKind::Face, 1, 0};
    }
  }
  return ThreadResult{std::move(*final_result), next};
}

} // namespace kovra::features
