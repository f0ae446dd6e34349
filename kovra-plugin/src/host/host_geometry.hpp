#pragma once

// What the host does behind the 16 geometry functions a plugin calls: the state of one run (its
// body table, warnings, the plugin's id and the time it started) and the operations on it. The
// plugin sees only body indices; the exact solids stay in the table until the run ends. Every
// refusal is a Czech text handed back to the plugin, never a trap: the plugin decides what to do
// with it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-features/src/create/loft.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-occt/src/shape.hpp"
#include "kovra-plugin/src/component/adapters.hpp"
#include "kovra-plugin/src/wasm/types.hpp"

namespace kovra::plugin {

// A run may hold at most this many bodies and make new ones for this long.
inline constexpr std::size_t kMaxRunBodies = 10'000;
inline constexpr std::chrono::seconds kMaxRunTime{60};
// At most this many warnings are kept per run, and a warning or log text is cut to this many
// bytes (at a character boundary): a plugin cannot flood the step's status or the log.
inline constexpr std::size_t kMaxRunWarnings = 20;
inline constexpr std::size_t kMaxMessageBytes = 4096;

// The monotonic clock the time limit is read from; tests hand in their own. Plugins never see it.
using RunClock = std::function<std::chrono::steady_clock::time_point()>;
// Where the lines of `log` go: the program's log by default.
using LogSink = std::function<void(std::string_view line)>;

// What a run is set up with besides its plugin: the clock, the log, and the fuel (the default
// budget in the program; tests of endless loops use less).
struct RunEnvironment {
  RunClock clock; // empty: std::chrono::steady_clock
  LogSink log;    // empty: the program's log
  std::uint64_t fuel = wasm::kDefaultFuel;
};

// The data of one run, behind the geometry interface. Bodies are only appended; an index is its
// position in `bodies` for the whole run.
class PluginHostState final : public component::GeometryHost {
public:
  PluginHostState(std::string plugin_id, const RunEnvironment& env = {});

  wasm::RunLimits limits;
  std::vector<occt::ShapeHandle> bodies;
  std::vector<std::string> warnings;
  std::string plugin_id;
  std::chrono::steady_clock::time_point started;

  component::BodyResult cuboid(const component::Vec3& corner, const component::Vec3& size) override;
  component::BodyResult cylinder(const component::Axis& axis, double radius, double height) override;
  component::BodyResult cone(const component::Axis& axis, double base_radius, double top_radius,
                             double height) override;
  component::BodyResult sphere(const component::Vec3& center, double radius) override;
  component::BodyResult torus(const component::Axis& axis, double major_radius, double minor_radius) override;
  component::BodyResult extrude(const component::Profile& profile, double distance, double back_distance,
                                double taper) override;
  component::BodyResult revolve(const component::Profile& profile, const component::Axis& axis,
                                double angle) override;
  component::BodyResult loft(const std::vector<component::Profile>& profiles, bool ruled) override;
  component::BodyResult sweep(const component::Profile& profile, const std::vector<component::Vec3>& path,
                              double twist) override;
  component::BodyResult boolean(std::uint32_t target, const std::vector<std::uint32_t>& tools,
                                component::BoolOp op) override;
  component::BodyResult translate(std::uint32_t body, const component::Vec3& offset) override;
  component::BodyResult rotate(std::uint32_t body, const component::Axis& axis, double angle) override;
  component::BodyResult transform(std::uint32_t body, const std::vector<double>& matrix) override;
  double volume(std::uint32_t body) override;
  void log(std::string_view message) override;
  void warn(std::string_view message) override;

private:
  std::expected<void, std::string> check_limits() const;
  component::BodyResult keep(occt::ShapeHandle shape);
  component::BodyResult primitive(const features::PrimitiveSpec& request);
  component::BodyResult move(std::uint32_t body, const std::array<double, 12>& matrix);
  RunClock clock_;
  LogSink log_;
};

// The sections a sweep lofts through: the profile's first loop carried along the path, its x axis
// kept square to the path and turned by the twist as the path goes (at most 5 degrees a step).
// The path's length, corners turning 90 degrees or more, and the twist are checked here.
[[nodiscard]] std::expected<std::vector<features::PlanarSection>, std::string>
sweep_sections(const component::Profile& profile, const std::vector<component::Vec3>& path, double twist);

// The log line of one `log` call: "[plugin <id>] <message>", the message cut to
// kMaxMessageBytes and every control character (terminal escapes included) shown as "?".
[[nodiscard]] std::string plugin_log_line(std::string_view plugin_id, std::string_view message);

} // namespace kovra::plugin
