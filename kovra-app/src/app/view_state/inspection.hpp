#pragma once

// Inspection results drawn as flat marks over the view with the GUI painter, anew every frame
// from the frame's camera: the two points of a canvas calibration, the centre of mass of every
// enabled centre-of-mass analysis, the centre found by the centre-of-mass tool and the distance
// found by the measure tool. The tools' own results show only while their stamps are fresh, so
// closing a tool's panel takes its marks away within two frames. The click that adds a
// calibration point is here too: it is a ray cast onto the canvas plane.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/marks.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/lib/mass.hpp"

namespace kovra::app {

class App;
struct NavInput;

// The centre found by the centre-of-mass tool and the distance pair of the measure tool, each with
// the frame in which the tool's panel last renewed it.
struct ComResult {
  std::optional<Vec3d> centre;
  std::uint64_t stamp = 0;
};
struct MeasureResult {
  std::optional<std::pair<Vec3d, Vec3d>> points;
  std::uint64_t stamp = 0;
};
// A drawn canvas: the step it comes from and its plane.
struct CanvasQuad {
  std::uint64_t step = 0;
  Vec3d point{}; // the centre
  Vec3d normal{};
  // The image's directions in the plane, its size (mm) and opacity as drawn.
  Vec3d x_dir{}, y_dir{};
  double width = 0, height = 0, opacity = 1;
};

inline constexpr ImU32 kCalibrationRed = IM_COL32(224, 48, 32, 255);
inline constexpr ImU32 kMeasureBlue = IM_COL32(10, 122, 216, 255);
inline constexpr ImU32 kMarkerDark = IM_COL32(32, 36, 42, 255);

// The canvas a calibration click lands on: with the real document the one being placed (the
// previewed step's), else the last drawn; with the demo document the last drawn.
[[nodiscard]] std::optional<CanvasQuad> canvas_quad_for_calibration(const App& app);
// A primary click on the view while a calibration runs with fewer than two points adds the point
// where the click's ray meets the canvas plane in front of the eye.
void calibration_click(App& app, const NavInput& in);

// The document bodies of the view's list that are shown, in list order.
[[nodiscard]] std::vector<doc::BodyId> visible_body_ids(const App& app);
// The enabled centre-of-mass analyses, in order: their names and body lists.
[[nodiscard]] std::vector<std::pair<std::string, std::vector<doc::BodyId>>>
enabled_com_analyses(std::span<const doc::Analysis> analyses);
// Per body its cached volume and centre with the density of its material; a body without them
// gives no row.
[[nodiscard]] std::vector<eval::MassRow> com_collect_body_rows(std::span<const doc::BodyId> bodies, App& app);

// The centre-of-mass symbol at the point, with the label (when not empty) up and to its right.
void com_marker(Marks& out, ScreenPoint at, const std::string& label);
// Every inspection mark of the frame, in painting order; texts are measured in `fonts`.
[[nodiscard]] Marks inspection_marks(App& app, const platform::Fonts* fonts);
void inspection_overlays(App& app, ImDrawList& painter, const platform::Fonts* fonts);

} // namespace kovra::app
