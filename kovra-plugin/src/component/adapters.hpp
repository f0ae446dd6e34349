#pragma once

// The host side of the geometry interface as a plugin calls it: one adapter per imported
// function lifts the guest's arguments, calls the host operation of the same name and lowers its
// result back; and the call of the plugin's `build` with its parameters and its answer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-plugin/src/component/canon.hpp"
#include "kovra-plugin/src/component/instantiate.hpp"

namespace kovra::plugin::component {

// A new body's index, or the host's error text for the plugin.
using BodyResult = std::expected<std::uint32_t, std::string>;

// The host operations behind the 16 functions, in the interface's order.
class GeometryHost {
public:
  virtual ~GeometryHost() = default;
  virtual BodyResult cuboid(const Vec3& corner, const Vec3& size) = 0;
  virtual BodyResult cylinder(const Axis& axis, double radius, double height) = 0;
  virtual BodyResult cone(const Axis& axis, double base_radius, double top_radius, double height) = 0;
  virtual BodyResult sphere(const Vec3& center, double radius) = 0;
  virtual BodyResult torus(const Axis& axis, double major_radius, double minor_radius) = 0;
  virtual BodyResult extrude(const Profile& profile, double distance, double back_distance, double taper) = 0;
  virtual BodyResult revolve(const Profile& profile, const Axis& axis, double angle) = 0;
  virtual BodyResult loft(const std::vector<Profile>& profiles, bool ruled) = 0;
  virtual BodyResult sweep(const Profile& profile, const std::vector<Vec3>& path, double twist) = 0;
  virtual BodyResult boolean(std::uint32_t target, const std::vector<std::uint32_t>& tools, BoolOp op) = 0;
  virtual BodyResult translate(std::uint32_t body, const Vec3& offset) = 0;
  virtual BodyResult rotate(std::uint32_t body, const Axis& axis, double angle) = 0;
  virtual BodyResult transform(std::uint32_t body, const std::vector<double>& matrix) = 0;
  virtual double volume(std::uint32_t body) = 0;
  virtual void log(std::string_view message) = 0;
  virtual void warn(std::string_view message) = 0;
};

// The 16 adapters in the interface's order, bound to `host`, which outlives the instance.
HostAdapters geometry_adapters(GeometryHost& host);

// `ok`: the bodies of the step's result; `err`: the plugin's own text.
using BuildResult = std::expected<std::vector<std::uint32_t>, std::string>;

// Writes `params` into the guest through its allocation function (the list first, then each
// name in order), calls `build`, copies its answer out and runs the post-return function. A
// trap of the guest or a bad return area is the error.
std::expected<BuildResult, wasm::Error> call_build(PluginInstance& plugin, const std::vector<Param>& params);

} // namespace kovra::plugin::component
