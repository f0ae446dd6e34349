#pragma once

// The scripted demo documents of `--demo`: the feature, view, recompute and model words each
// build one fixed small document through the App's ordinary operations (adding steps, running
// commands, starting tools), then select, hover and turn the camera, so that the window shows
// one precise state for a screenshot or a check by eye. A builder stops at the first step the
// document refuses; what it added stays, and the camera and fit it ends with still apply.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/demos/slow_evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {

class App;

// The sub-kind of the feature demos; any value above `coil` builds the pipe.
enum class DemoKind : std::uint8_t { sweep = 0, loft = 1, rib = 2, rib_web = 3, coil = 4, pipe = 5 };

// The feature demo and the sketch demo a `--demo` word names (compared whole, case-sensitive);
// none for any other word.
[[nodiscard]] std::optional<DemoKind> demo_kind_from_word(std::string_view word);
[[nodiscard]] std::optional<std::uint8_t> sketch_demo_kind_from_word(std::string_view word);

// A new empty document with the feature's sketches and its step, the step's editor open (rib
// and rib web: the selection cleared, no tool).
void build_demo_by_kind(App& app, DemoKind kind);
// 0 the origin planes offered by "sketch", 1 the crowded sketch under "extrude" seen from the
// front corner, 2 the same sketch under "press_pull".
void build_view_demo(App& app, std::uint8_t variant);
// 0 a recompute held by a slow step (the progress window; the clock times its wait), 1 a
// document in inches with its sketch open, 2 a box with three faces selected.
void build_recompute_demo(App& app, std::uint8_t variant,
                          std::shared_ptr<SlowStepClock> clock = steady_slow_step_clock());
// 20 overlapping profiles with two regions selected under "extrude"; the others work on the
// demo model (its block is body 0 of step 2): 0 extrude from the top face, 1 hole, 2 fillet in
// two sets, 10 shell, 3 and every other value move.
void build_model_demo(App& app, std::uint8_t variant);
// The `Model` (n) start action: the demo model with its marker after the block, the status line
// cleared, then the model demo n.
void model_demo_run(App& app, std::uint8_t variant);

// A sketch step "Náčrt" of the drawing on the plane, without dimensions; none when refused.
std::optional<std::uint64_t> add_demo_sketch_step(App& app, doc::PlaneRef plane,
                                                  const sketch::SketchData& sketch);
// A box of the length text, 20 mm wide and 15 mm high, on XY, moved along X by the offset text.
[[nodiscard]] doc::StepKind demo_box_step(std::string length, std::string x_offset);
// The crowded test sketch of the view demos: two rectangles, three circles and eight texts.
[[nodiscard]] sketch::SketchData demo_sketch_shapes();

} // namespace kovra::app
