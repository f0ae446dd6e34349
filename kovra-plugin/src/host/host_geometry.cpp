// The host geometry functions on the real shape operations, and the limits of a run.

#include "kovra-plugin/src/host/host_geometry.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/extrude.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-features/src/create/transform.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::plugin {

namespace {

using component::BodyResult;
using occt::Vec3;

// Turns a plugin's requests into solids: plain numbers and 2D loops are converted to the feature
// and shape libraries' types, the operation runs, and the result joins the run's body table. An
// operation that makes a body first passes check_limits, then tests its input, and calls keep only
// once it has succeeded, so a refusal leaves the table as it was. Box, cylinder, cone, sphere and
// torus share primitive; translate, rotate and transform share move; sweep builds its sections in
// sweep_sections and lofts them. volume, log and warn make no body and skip the limits.
constexpr std::string_view kLogTarget = "kovra_plugin::host";
constexpr const char* kNotFinite = "číslo není konečné (NaN nebo nekonečno)";

Vec3 v3(const component::Vec3& v) {
  return {v.x, v.y, v.z};
}
Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 add(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 scale(const Vec3& a, double k) {
  return {a[0] * k, a[1] * k, a[2] * k};
}
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Vec3& a) {
  return std::sqrt(dot(a, a));
}
// `a` without its component along the unit vector `t`.
Vec3 reject(const Vec3& a, const Vec3& t) {
  return sub(a, scale(t, dot(a, t)));
}

std::unexpected<std::string> refuse(std::string text) {
  return std::unexpected(std::move(text));
}
// Brings a feature error to the same text form as the host's own refusals, so callers return both
// kinds alike.
std::unexpected<std::string> refuse(const features::FeatureError& error) {
  return std::unexpected(features::feature_error_fmt(error));
}

features::Point2 p2(const component::Vec2& v) {
  return {v.x, v.y};
}

// Chooses by position in the Segment variant: 0 line, 1 arc, 2 circle, 3 spline. Reordering the
// variant's alternatives means reordering these cases, and a fifth alternative would land in the
// default branch, where std::get<3> throws.
features::CLoop to_loop(const component::Loop& loop) {
  features::CLoop out;
  out.reserve(loop.size());
  for (const component::Segment& s : loop) {
    switch (s.index()) {
    case 0:
      out.emplace_back(features::CSegLine{p2(std::get<0>(s).a), p2(std::get<0>(s).b)});
      break;
    case 1: {
      const component::Arc& a = std::get<1>(s);
      out.emplace_back(features::CSegArc{p2(a.a), p2(a.b), p2(a.center), a.ccw});
      break;
    }
    case 2:
      out.emplace_back(features::CSegCircle{p2(std::get<2>(s).center), std::get<2>(s).radius});
      break;
    default: {
      features::CSegSpline spline;
      for (const component::Vec2& p : std::get<3>(s))
        spline.pts.push_back(p2(p));
      out.emplace_back(std::move(spline));
    }
    }
  }
  return out;
}

// Nine numbers in the order origin, normal, x direction. Profiles and sweep sections both go
// through here, so the order is fixed in one place.
std::array<double, 9> plane_numbers(const Vec3& origin, const Vec3& normal, const Vec3& x_dir) {
  return {origin[0], origin[1], origin[2], normal[0], normal[1], normal[2], x_dir[0], x_dir[1], x_dir[2]};
}

// The profile in the frame made from its plane: unit normal, x direction projected into the plane.
std::expected<features::CProfile, std::string> to_profile(const component::Profile& p) {
  auto frame = features::plane_frame_from_normal(v3(p.plane.origin), v3(p.plane.normal), v3(p.plane.x_dir));
  if (!frame)
    return refuse(frame.error());
  features::CProfile out;
  out.plane = plane_numbers(frame->origin, frame->normal, frame->x_dir);
  for (const component::Loop& loop : p.loops)
    out.loops.push_back(to_loop(loop));
  return out;
}

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v))
      return false;
  return true;
}

// The longest prefix of at most kMaxMessageBytes that ends at a character boundary.
std::string_view capped(std::string_view text) {
  if (text.size() <= kMaxMessageBytes)
    return text;
  // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut lies
  // inside a character and moves back. A two-byte character at bytes 4095 and 4096 moves the cut
  // to 4095, so the character is dropped whole. Reading text[cut] is in range because the text is
  // longer than the limit here.
  std::size_t cut = kMaxMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return text.substr(0, cut);
}

} // namespace

// The clock and the log sink are copied, so `env` need not outlive the constructor; an empty
// function is replaced by the default here, and later calls need no test.
PluginHostState::PluginHostState(std::string id, const RunEnvironment& env)
    : plugin_id(std::move(id)),
      clock_(env.clock ? env.clock : RunClock([] { return std::chrono::steady_clock::now(); })),
      log_(env.log ? env.log
                   : LogSink([](std::string_view line) { core::log_warn(kLogTarget, "{}", line); })) {
  limits.fuel = env.fuel;
  // Set in the body, not in the initialiser list: `started` is declared before `clock_`, so an
  // initialiser would call a clock that is not constructed yet.
  started = clock_();
}

// Runs only at the start of an operation, so one already under way is not interrupted. Exactly 60
// s still passes, as the comparison is strict. With 9,999 bodies one more is allowed; with 10,000
// the next is refused.
std::expected<void, std::string> PluginHostState::check_limits() const {
  if (clock_() - started > kMaxRunTime)
    return refuse(
        fmt::format("plugin bezel příliš dlouho (limit {} s), další operace odmítnuta", kMaxRunTime.count()));
  if (bodies.size() >= kMaxRunBodies)
    return refuse(fmt::format("plugin vytvořil příliš mnoho těles (limit {})", kMaxRunBodies));
  return {};
}

// The new body's index is its position at the end of the table. Callers have passed check_limits,
// which keeps the table small enough for the index to fit 32 bits.
BodyResult PluginHostState::keep(occt::ShapeHandle shape) {
  bodies.push_back(std::move(shape));
  return static_cast<std::uint32_t>(bodies.size() - 1);
}

BodyResult PluginHostState::primitive(const features::PrimitiveSpec& request) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  auto made = features::feature_primitive(request);
  if (!made)
    return refuse(made.error());
  return keep(std::move(*made));
}

BodyResult PluginHostState::cuboid(const component::Vec3& corner, const component::Vec3& size) {
  return primitive(features::PrimitiveBox{v3(corner), v3(size)});
}

BodyResult PluginHostState::cylinder(const component::Axis& axis, double radius, double height) {
  // The fields are filled by position: cylinder, cone and torus take their dimensions before the
  // axis, while box and sphere start with the point.
  return primitive(features::PrimitiveCylinder{radius, height, v3(axis.origin), v3(axis.dir)});
}

BodyResult PluginHostState::cone(const component::Axis& axis, double base_radius, double top_radius,
                                 double height) {
  return primitive(features::PrimitiveCone{base_radius, top_radius, height, v3(axis.origin), v3(axis.dir)});
}

BodyResult PluginHostState::sphere(const component::Vec3& center, double radius) {
  return primitive(features::PrimitiveSphere{v3(center), radius});
}

BodyResult PluginHostState::torus(const component::Axis& axis, double major_radius, double minor_radius) {
  return primitive(features::PrimitiveTorus{major_radius, minor_radius, v3(axis.origin), v3(axis.dir)});
}

BodyResult PluginHostState::extrude(const component::Profile& profile, double distance, double back_distance,
                                    double taper) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  if (!finite({distance, back_distance, taper}))
    return refuse(kNotFinite);
  auto converted = to_profile(profile);
  if (!converted)
    return refuse(std::move(converted.error()));
  // A second side makes the extrusion two-sided, and a taper applies to one side only.
  const bool two_sided = back_distance != 0;
  // With distance 10, back distance 5 and taper 3 the feature gets the two-sided span 10 and 5 and
  // a taper of 0. The test is for nonzero, so a negative back distance also selects two sides.
  const features::ExtrudeSpan span{two_sided ? features::ExtrudeSpan::kTwoSides
                                             : features::ExtrudeSpan::kOneSide,
                                   distance, two_sided ? back_distance : 0};
  auto made =
      features::feature_extrude(*converted, span, two_sided ? 0 : taper, features::kOpNewBody, std::nullopt);
  if (!made)
    return refuse(made.error());
  return keep(std::move(made->shape));
}

BodyResult PluginHostState::revolve(const component::Profile& profile, const component::Axis& axis,
                                    double angle) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  if (!finite({angle}))
    return refuse(kNotFinite);
  auto converted = to_profile(profile);
  if (!converted)
    return refuse(std::move(converted.error()));
  // 360 and -360 both become a full turn, and the tolerance absorbs rounding in an angle the
  // plugin computed. Other values, such as 359.5 or 720, go on as plain angles with their sign.
  const features::RevolveSpan span = std::abs(std::abs(angle) - 360) < 1e-9
                                         ? features::RevolveSpan{features::RevolveSpan::kFull, 0}
                                         : features::RevolveSpan{features::RevolveSpan::kAngle, angle};
  const features::Axis6 about{axis.origin.x, axis.origin.y, axis.origin.z,
                              axis.dir.x,    axis.dir.y,    axis.dir.z};
  auto made = features::feature_revolve(*converted, about, span, features::kOpNewBody, std::nullopt);
  if (!made)
    return refuse(made.error());
  return keep(std::move(made->shape));
}

BodyResult PluginHostState::loft(const std::vector<component::Profile>& profiles, bool ruled) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  if (profiles.size() < 2)
    return refuse("šablonování potřebuje aspoň 2 profily");
  std::vector<features::PlanarSection> sections;
  sections.reserve(profiles.size());
  for (const component::Profile& p : profiles) {
    auto converted = to_profile(p);
    if (!converted)
      return refuse(std::move(converted.error()));
    // The sections keep the order of the profiles. The loops can be moved out because `converted`
    // lives for one round only.
    sections.push_back({std::move(converted->loops), converted->plane});
  }
  auto made = features::feature_loft_planar(sections, ruled);
  if (!made)
    return refuse(made.error());
  return keep(std::move(made->shape));
}

// Expects finite numbers, which sweep tests beforehand: an infinite twist would give an infinite
// step count, whose conversion to size_t is undefined. Works in three passes: resample the path,
// choose a starting x direction, then place one section at each remaining point.
std::expected<std::vector<features::PlanarSection>, std::string>
sweep_sections(const component::Profile& profile, const std::vector<component::Vec3>& path, double twist) {
  const std::size_t n = path.size();
  if (n < 2)
    return refuse("cesta tažení potřebuje aspoň 2 body");
  constexpr const char* kNoLength = "cesta tažení má nulovou délku";
  double total = 0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    total += norm(sub(v3(path[i + 1]), v3(path[i])));
  if (total < 1e-9)
    return refuse(kNoLength);

  // Points no more than 5 degrees of twist apart, then without repeats.
  std::vector<Vec3> resampled;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vec3 a = v3(path[i]);
    const Vec3 d = sub(v3(path[i + 1]), a);
    // Each leg takes a share of the twist by its length. With legs of 30 and 10 and a twist of 90,
    // the first turns 67.5 degrees, 67.5 / 5 = 13.5, so 14 steps; the second turns 22.5, so 5
    // steps. The minimum of 1 keeps the start point of an untwisted leg.
    const double steps = std::max(1.0, std::ceil(norm(d) * std::abs(twist) / total / 5));
    const auto k = static_cast<std::size_t>(steps);
    // j stops short of k, so a leg's end is not added here: the next leg adds it as its start, and
    // the last point of the path is added after the loop.
    for (std::size_t j = 0; j < k; ++j)
      resampled.push_back(add(a, scale(d, static_cast<double>(j) / static_cast<double>(k))));
  }
  resampled.push_back(v3(path.back()));
  std::vector<Vec3> q;
  // Squared distance: 1e-18 means points closer than 1e-9 are dropped. The comparison is with the
  // last point kept, so a path may still return to an earlier point.
  for (const Vec3& p : resampled)
    if (q.empty() || dot(sub(p, q.back()), sub(p, q.back())) >= 1e-18)
      q.push_back(p);
  if (q.size() < 2)
    return refuse(kNoLength);

  const Vec3 first = sub(q[1], q[0]);
  if (norm(first) <= 1e-12)
    return refuse(kNoLength);
  const Vec3 t = scale(first, 1 / norm(first));
  Vec3 x{};
  bool found = false;
  // The profile's own x direction comes first, but it is useless when it runs along the path. For
  // a path along Z with x_dir (0, 0, 1) nothing is left after reject, and (1, 0, 0) is taken. X
  // and Y cannot both be parallel to one direction, so two fallbacks are enough.
  for (const Vec3& candidate : {v3(profile.plane.x_dir), Vec3{1, 0, 0}, Vec3{0, 1, 0}}) {
    const Vec3 r = reject(candidate, t);
    if (norm(r) > 1e-12) {
      x = scale(r, 1 / norm(r));
      found = true;
      break;
    }
  }
  if (!found)
    return refuse("osa x řezu");

  // Only the first loop is swept, and of the profile's plane only x_dir is used. The loop's 2D
  // coordinates stay the same in all sections; what changes is the plane, whose origin is the path
  // point and whose normal is the tangent.
  const features::CLoop loop = profile.loops.empty() ? features::CLoop{} : to_loop(profile.loops.front());
  std::vector<features::PlanarSection> sections;
  double s = 0;
  for (std::size_t k = 0; k < q.size(); ++k) {
    // Unit directions into and out of the point. The first point has no d1 and the last has no d2.
    std::optional<Vec3> d1, d2;
    if (k > 0) {
      const Vec3 d = sub(q[k], q[k - 1]);
      s += norm(d);
      if (norm(d) > 1e-12)
        d1 = scale(d, 1 / norm(d));
    }
    if (k + 1 < q.size()) {
      const Vec3 d = sub(q[k + 1], q[k]);
      if (norm(d) > 1e-12)
        d2 = scale(d, 1 / norm(d));
    }
    Vec3 tangent{};
    if (d1 && d2) {
      // The sum of two unit vectors bisects the corner: from X into Y it is (1, 1, 0), so the
      // section stands at 45 degrees to both legs. Opposite directions cancel to zero, which
      // cannot be normalised, and the outgoing one is used.
      const Vec3 sum = add(*d1, *d2);
      tangent = norm(sum) > 1e-12 ? scale(sum, 1 / norm(sum)) : *d2;
    } else if (d2) {
      tangent = *d2;
    } else if (d1) {
      tangent = *d1;
    } else {
      return refuse("cesta tažení se vrací sama do sebe");
    }
    // x is carried from section to section, losing only its part along the new tangent, so the
    // frame does not jump between neighbours. If x lies along the tangent, nothing remains to
    // scale to unit length.
    const Vec3 carried = reject(x, tangent);
    if (norm(carried) <= 1e-12)
      return refuse("cesta tažení se lame o 90 stupňů nebo víc");
    x = scale(carried, 1 / norm(carried));
    // The angle is measured from the start of the path, so the turned vector must not be stored
    // back into x, or the twist would add up at each section. With a twist of 90, the point
    // halfway along gets 45. The axis passes through the origin because a direction is turned, not
    // a point.
    auto turn =
        features::rotation_about_axis({0, 0, 0, tangent[0], tangent[1], tangent[2]}, twist * s / total);
    if (!turn)
      return refuse(turn.error());
    const Vec3 turned = features::matrix_apply(*turn, x[0], x[1], x[2], 0);
    if (norm(turned) <= 1e-12)
      return refuse("osa x řezu");
    sections.push_back({{loop}, plane_numbers(q[k], tangent, scale(turned, 1 / norm(turned)))});
  }
  return sections;
}

BodyResult PluginHostState::sweep(const component::Profile& profile, const std::vector<component::Vec3>& path,
                                  double twist) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  if (!finite({twist}))
    return refuse(kNotFinite);
  // These tests must precede sweep_sections, which divides by lengths and converts a step count
  // without testing for NaN or infinity.
  for (const component::Vec3& p : path)
    if (!finite({p.x, p.y, p.z}))
      return refuse(kNotFinite);
  auto sections = sweep_sections(profile, path, twist);
  if (!sections)
    return refuse(std::move(sections.error()));
  // Two sections remain when the path is a single straight leg with at most 5 degrees of twist;
  // they are joined as a ruled loft. More sections are lofted with ruled off.
  auto made = features::feature_loft_planar(*sections, sections->size() == 2);
  if (!made)
    return refuse(made.error());
  return keep(std::move(made->shape));
}

BodyResult PluginHostState::boolean(std::uint32_t target, const std::vector<std::uint32_t>& tools,
                                    component::BoolOp op) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  const auto missing = [](std::uint32_t index) { return refuse(fmt::format("těleso {} neexistuje", index)); };
  if (target >= bodies.size())
    return missing(target);
  std::vector<occt::ShapeRef> refs;
  refs.reserve(tools.size());
  // All indices are checked before the combine starts. The target and the tools stay in the table
  // under their indices, and the result is a new body.
  for (std::uint32_t tool : tools) {
    if (tool >= bodies.size())
      return missing(tool);
    refs.emplace_back(bodies[tool]);
  }
  auto made = features::feature_combine(bodies[target], refs, static_cast<std::uint8_t>(op));
  if (!made)
    return refuse(made.error());
  // Only now may the table grow: appending can reallocate `bodies`, from whose elements `refs` was
  // built.
  return keep(std::move(made->shape));
}

// Common end of translate, rotate and transform. The limits, the numbers and the index are checked
// here, after the caller has made its matrix, so rotate reports a bad axis before a missing body.
// The original body stays, and the moved one gets a new index.
BodyResult PluginHostState::move(std::uint32_t body, const std::array<double, 12>& matrix) {
  if (auto ok = check_limits(); !ok)
    return refuse(std::move(ok.error()));
  for (double v : matrix)
    if (!std::isfinite(v))
      return refuse(kNotFinite);
  if (body >= bodies.size())
    return refuse(fmt::format("těleso {} neexistuje", body));
  auto moved = occt::shape_move_by_matrix(bodies[body], matrix);
  if (!moved)
    return refuse(std::move(moved.error()));
  return keep(std::move(*moved));
}

BodyResult PluginHostState::translate(std::uint32_t body, const component::Vec3& offset) {
  return move(body, features::translation_matrix(v3(offset)));
}

BodyResult PluginHostState::rotate(std::uint32_t body, const component::Axis& axis, double angle) {
  auto matrix = features::rotation_about_axis(
      {axis.origin.x, axis.origin.y, axis.origin.z, axis.dir.x, axis.dir.y, axis.dir.z}, angle);
  if (!matrix)
    return refuse(matrix.error());
  return move(body, *matrix);
}

BodyResult PluginHostState::transform(std::uint32_t body, const std::vector<double>& matrix) {
  // Must come first: the lines below index the vector directly and copy all of it into an array of
  // 12.
  if (matrix.size() != 12)
    return refuse("matice musí mít 12 čísel");
  const Vec3 a{matrix[0], matrix[1], matrix[2]}, b{matrix[3], matrix[4], matrix[5]},
      c{matrix[6], matrix[7], matrix[8]};
  // Triple product a · (b × c) of the first nine numbers; the last three do not enter it. The
  // absolute value lets mirrors through, with determinant -1, while a uniform scale of 1e-5 gives
  // 1e-15 and is refused.
  const double det =
      dot(a, {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]});
  // NaN compares false here and is refused by the finiteness test of the move instead.
  if (std::abs(det) < 1e-12)
    return refuse("matice je singulární");
  std::array<double, 12> m{};
  std::copy(matrix.begin(), matrix.end(), m.begin());
  return move(body, m);
}

// The result has no room for an error, so an unknown index or an empty handle reads as 0.
double PluginHostState::volume(std::uint32_t body) {
  if (body >= bodies.size() || !bodies[body])
    return 0.0;
  return occt::shape_volume(bodies[body]);
}

void PluginHostState::log(std::string_view message) {
  log_(plugin_log_line(plugin_id, message));
}

// Warnings past the limit are dropped without notice to the plugin. The capped view points into
// the caller's text, so the list stores its own copy.
void PluginHostState::warn(std::string_view message) {
  if (warnings.size() < kMaxRunWarnings)
    warnings.emplace_back(capped(message));
}

// The cut comes before the replacements, and none of them is longer than what it replaces, so the
// message part stays within the limit. An undecodable byte gives one "?" and decoding resumes at
// the next byte. An escape followed by "[31m" is shown as "?[31m", and a newline also becomes "?",
// which keeps the message on one line.
std::string plugin_log_line(std::string_view plugin_id, std::string_view message) {
  message = capped(message);
  std::string line = fmt::format("[plugin {}] ", plugin_id);
  for (std::size_t i = 0; i < message.size();) {
    const auto c = core::utf8_decode(message, i);
    if (!c) {
      line += '?';
      ++i;
      continue;
    }
    // C0, DEL and C1: nothing a plugin writes may steer the terminal the log is shown in.
    if (c->code < 0x20 || (c->code >= 0x7F && c->code <= 0x9F))
      line += '?';
    else
      line.append(message.substr(i, c->length));
    i += c->length;
  }
  return line;
}

} // namespace kovra::plugin
