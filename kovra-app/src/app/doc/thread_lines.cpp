#include "kovra-app/src/app/doc/thread_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <variant>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/thread.hpp"

namespace kovra::app::tools::model {

namespace {

// Segments of one turn of a cosmetic helix, and the most of one thread.
constexpr double kSegmentsPerTurn = 48.0;
constexpr double kMaxSegments = 19200.0;

} // namespace

std::optional<Polyline> cosmetic_thread_line(const eval::ThreadInfo& info) {
  if (info.modeled)
    return std::nullopt;
  const eval::ThreadGeom& g = info.geometry;
  const std::array<double, 3> o{g.origin[0], g.origin[1], g.origin[2]};
  const double axis_length = std::sqrt(g.axis[0] * g.axis[0] + g.axis[1] * g.axis[1] + g.axis[2] * g.axis[2]);
  // A degenerate axis gives no frame to wind about.
  if (!(axis_length > 0.0) || !std::isfinite(axis_length))
    return std::nullopt;
  const std::array<double, 3> n{g.axis[0] / axis_length, g.axis[1] / axis_length, g.axis[2] / axis_length};
  // An orthonormal frame (v, u) perpendicular to n without a branch on a chosen reference.
  const double sign = std::signbit(n[2]) ? -1.0 : 1.0;
  const double a = -1.0 / (sign + n[2]);
  const double b = n[0] * n[1] * a;
  const std::array<double, 3> v{b, sign + n[1] * n[1] * a, -n[1]};
  const std::array<double, 3> u{n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2],
                                n[0] * v[1] - n[1] * v[0]};
  // Just off the face on its open side, so the lines are not hidden in it.
  const double r = g.face_radius * (g.internal ? 0.995 : 1.005);
  double turns = (g.end - g.start) / g.pitch;
  if (!(turns >= 0.0) || !std::isfinite(turns))
    turns = 0.0;
  const auto segments =
      static_cast<std::size_t>(std::clamp(std::ceil(kSegmentsPerTurn * turns), 2.0, kMaxSegments));
  const double hand = g.left_hand ? -1.0 : 1.0;
  const double step_angle = hand * turns * 2.0 * std::numbers::pi / static_cast<double>(segments);
  // The angle advances by one rotation per segment instead of a sine and a cosine per point;
  // over the 19200 segments of the longest helix the drift stays near 1e-12.
  const double step_cos = std::cos(step_angle), step_sin = std::sin(step_angle);
  double c = 1.0, s = 0.0;
  Polyline line;
  line.reserve(segments + 1);
  for (std::size_t i = 0; i <= segments; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(segments);
    const double position = g.start + (g.end - g.start) * f;
    std::array<float, 3> p{};
    for (std::size_t k = 0; k < 3; ++k)
      p[k] = static_cast<float>(o[k] + n[k] * position + r * (v[k] * c + u[k] * s));
    line.push_back(p);
    const double next_c = c * step_cos - s * step_sin;
    s = s * step_cos + c * step_sin;
    c = next_c;
  }
  return line;
}

std::vector<Polyline> cosmetic_thread_lines(const App& app) {
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  std::vector<Polyline> lines;
  const std::size_t count = std::min<std::size_t>(d->recipe.marker, d->recipe.steps.size());
  for (std::size_t k = 0; k < count; ++k) {
    const doc::Step& step = d->recipe.steps[k];
    if (!std::holds_alternative<doc::Thread>(step.kind))
      continue;
    const doc::COutPtr out = doc::doc_step_result(*d, step.id);
    const eval::ThreadInfo* info = out ? eval::step_output_thread_info(*out) : nullptr;
    if (!info)
      continue;
    if (auto line = cosmetic_thread_line(*info))
      lines.push_back(std::move(*line));
  }
  return lines;
}

} // namespace kovra::app::tools::model
