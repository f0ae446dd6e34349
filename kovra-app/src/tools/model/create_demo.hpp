#pragma once

// Ready-made demonstration models for the scripted runs of `--demo`: a fresh document filled with
// the steps a user would have made with the tools (a bolt with a modelled or a cosmetic thread,
// text embossed on a plate, a mirrored bracket, a disc with a circular pattern of holes, a
// rectangular pattern of an imported mesh cube, a box with a thickened top face), evaluated, with
// the last step opened in its tool. The builder stops quietly at the first step it cannot add or
// at a body or face it cannot find; what it added stays.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::model {

// 0 zavit, 1 relief, 2 zrcadlit, 3 pole, 4 pole-stl, 5 zesilit, 6 zavit-kosmeticky; any other
// value builds model 5.
void create_demo(App& app, std::uint8_t model);
// The same steps into the active document as it is (create_demo starts from a new empty one).
void create_demo_steps(App& app, std::uint8_t model);

// A box "Prvek" on the XY plane, a new body; the step id when it was added.
std::optional<std::uint64_t> demo_box(App& app, const std::array<double, 3>& sizes,
                                      const std::array<double, 3>& offsets);
// Plain decimal texts without a unit, the shortest that read back as the same numbers.
[[nodiscard]] std::array<std::string, 3> demo_offset_texts(const std::array<double, 3>& values);
// A direction along origin axis X (0) or Y (1): that many instances 15 apart.
[[nodiscard]] doc::PatternDir pattern_dir_demo(std::uint8_t axis, char count);
// The ASCII STL text of the 10 mm cube at the origin, named "kostka".
[[nodiscard]] std::string demo_cube_stl();

} // namespace kovra::app::tools::model
