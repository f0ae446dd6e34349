#pragma once

// The inspection and insert runs ("kolize", "teziste", "vlozit-svg", "vlozit-dxf", "platno",
// "vzhled"): each builds a small scene of primitives in a new document and opens one inspection
// or insert tool on it, writing the files it imports into "out" first.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app {

class App;

// "out" joined with the file name, the folder made first with its parents; a folder that cannot
// be made is left to the write that follows to report.
[[nodiscard]] std::filesystem::path out_file_path(std::string_view file_name);

// A "Primitivum" cube of that side text at the offset texts; the new step's id, none when the
// document refuses it.
std::optional<std::uint64_t> add_scenario_cube(App& app, std::string side,
                                               const std::array<std::string, 3>& offset);

// The run of variant 0 … 5; a higher number runs variant 4.
void scenario_e3g4(App& app, std::uint8_t variant);

} // namespace kovra::app
