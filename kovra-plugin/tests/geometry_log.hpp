/*
 * Each modelling call on the host is formatted with the text overloads into one string, which goes
 * to made or refuse. Those two append the call with its answer to calls and return the matching
 * BodyResult. The bodies counter ties the answers together: made hands out its value and raises
 * it, refuse leaves it alone, and volume compares against it. Messages are appended directly, so
 * calls keeps everything in the order it arrived.
 */
#pragma once

// A host for the geometry interface that writes down every call with its lifted arguments and
// its answer, one line each, and answers as a real run would in shape: each body call makes the
// next index, a cuboid of a size not greater than 0 is refused with the host's text, and the
// volume of an index that names no body is 0.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kovra-plugin/src/component/adapters.hpp"

namespace kovra::plugin::component::testing {

inline std::string text(const Vec2& v) {
  return fmt::format("({}, {})", v.x, v.y);
}
inline std::string text(const Vec3& v) {
  return fmt::format("({}, {}, {})", v.x, v.y, v.z);
}
inline std::string text(double v) {
  return fmt::format("{}", v);
}
// Together with the double overload this lets the vector template print tool lists and matrices. A
// plain int argument would be ambiguous between the two, so pass a std::uint32_t or a double.
inline std::string text(std::uint32_t v) {
  return fmt::format("{}", v);
}
inline std::string text(const Plane& p) {
  // In a format string a doubled brace prints one brace, so the three opening braces are a literal
  // one followed by the start of the first placeholder.
  return fmt::format("plane{{{}, {}, {}}}", text(p.origin), text(p.normal), text(p.x_dir));
}
inline std::string text(const Axis& a) {
  return fmt::format("axis{{{}, {}}}", text(a.origin), text(a.dir));
}
// These two must be declared before the template. Its unqualified call to text finds this
// namespace only by ordinary lookup at the template's definition, as argument-dependent lookup
// searches the namespaces of the argument types instead.
std::string text(const Segment& s);
std::string text(const Profile& p);
// Nested vectors work because the template calls itself for an element that is a vector, as with
// the loops of a profile. An empty vector gives "[]", and the indices 1 and 2 give "[1, 2]".
template <typename T> std::string text(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ", " : "") + text(items[i]);
  return out + "]";
}
// The case numbers are positions in the variant, so reordering its alternatives means reordering
// this switch. A fifth alternative would land in the default case, where std::get<3> throws
// std::bad_variant_access.
inline std::string text(const Segment& s) {
  switch (s.index()) {
  case 0:
    return fmt::format("line({}, {})", text(std::get<0>(s).a), text(std::get<0>(s).b));
  case 1: {
    const Arc& a = std::get<1>(s);
    return fmt::format("arc({}, {}, {}, {})", text(a.a), text(a.b), text(a.center), a.ccw);
  }
  case 2:
    return fmt::format("circle({}, {})", text(std::get<2>(s).center), std::get<2>(s).radius);
  default:
    return "spline" + text(std::get<3>(s));
  }
}
inline std::string text(const Profile& p) {
  return fmt::format("profile{{{}, {}}}", text(p.plane), text(p.loops));
}

class GeometryLog : public GeometryHost {
public:
  std::vector<std::string> calls;
  // Both the number of bodies made so far and the index the next one gets.
  std::uint32_t bodies = 0;

  BodyResult cuboid(const Vec3& corner, const Vec3& size) override {
    // This is the one operation here that can be refused; the others answer ok whatever their
    // arguments, even for a body index that was never made. A refusal uses up no index.
    if (size.x <= 0 || size.y <= 0 || size.z <= 0)
      return refuse(fmt::format("cuboid({}, {})", text(corner), text(size)), "rozměr kvádru musí být kladný");
    return made(fmt::format("cuboid({}, {})", text(corner), text(size)));
  }
  BodyResult cylinder(const Axis& axis, double radius, double height) override {
    return made(fmt::format("cylinder({}, {}, {})", text(axis), radius, height));
  }
  BodyResult cone(const Axis& axis, double base, double top, double height) override {
    return made(fmt::format("cone({}, {}, {}, {})", text(axis), base, top, height));
  }
  BodyResult sphere(const Vec3& center, double radius) override {
    return made(fmt::format("sphere({}, {})", text(center), radius));
  }
  BodyResult torus(const Axis& axis, double major, double minor) override {
    return made(fmt::format("torus({}, {}, {})", text(axis), major, minor));
  }
  BodyResult extrude(const Profile& profile, double distance, double back, double taper) override {
    return made(fmt::format("extrude({}, {}, {}, {})", text(profile), distance, back, taper));
  }
  BodyResult revolve(const Profile& profile, const Axis& axis, double angle) override {
    return made(fmt::format("revolve({}, {}, {})", text(profile), text(axis), angle));
  }
  BodyResult loft(const std::vector<Profile>& profiles, bool ruled) override {
    return made(fmt::format("loft({}, {})", text(profiles), ruled));
  }
  BodyResult sweep(const Profile& profile, const std::vector<Vec3>& path, double twist) override {
    return made(fmt::format("sweep({}, {}, {})", text(profile), text(path), twist));
  }
  BodyResult boolean(std::uint32_t target, const std::vector<std::uint32_t>& tools, BoolOp op) override {
    // Indexed by the numeric value of op, so the names must stay in the order of the BoolOp
    // enumerators.
    static constexpr const char* kOps[] = {"join", "cut", "intersect"};
    return made(fmt::format("boolean({}, {}, {})", target, text(tools), kOps[static_cast<int>(op)]));
  }
  BodyResult translate(std::uint32_t body, const Vec3& offset) override {
    return made(fmt::format("translate({}, {})", body, text(offset)));
  }
  BodyResult rotate(std::uint32_t body, const Axis& axis, double angle) override {
    return made(fmt::format("rotate({}, {}, {})", body, text(axis), angle));
  }
  BodyResult transform(std::uint32_t body, const std::vector<double>& matrix) override {
    return made(fmt::format("transform({}, {})", body, text(matrix)));
  }
  double volume(std::uint32_t body) override {
    // The value differs for each body, so an answer shows which index was asked about: body 0
    // gives 1000.25 and body 1 gives 2000.25.
    const double v = body < bodies ? 1000.0 * (body + 1) + 0.25 : 0.0;
    calls.push_back(fmt::format("volume({}) -> {}", body, v));
    return v;
  }
  void log(std::string_view message) override { calls.push_back(fmt::format("log({})", message)); }
  void warn(std::string_view message) override { calls.push_back(fmt::format("warn({})", message)); }

private:
  BodyResult made(std::string call) {
    // The line is written before the counter goes up, so the logged index and the returned one
    // agree: the first body logs ok(0), returns 0 and leaves bodies at 1.
    calls.push_back(fmt::format("{} -> ok({})", call, bodies));
    return bodies++;
  }
  BodyResult refuse(std::string call, std::string why) {
    // The reason is formatted into the log before it is moved into the result; the other way round
    // the log could show an emptied string.
    calls.push_back(fmt::format("{} -> err({})", call, why));
    return std::unexpected(std::move(why));
  }
};

} // namespace kovra::plugin::component::testing
