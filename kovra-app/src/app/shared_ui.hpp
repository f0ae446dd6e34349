#pragma once

// Small routines that several tool panels, the sketch drawing and two dialogs share: the centre
// of the circle through three points, the text of a sketch dimension, a labelled X/Y/Z row, the
// operation row of combining an STL body with a solid, and the body of the cloud folder picker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra::app {

// The centre of the circle through a, b and c; none when they are (nearly) collinear.
[[nodiscard]] std::optional<std::array<double, 2>>
circle_through_three_points(std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c);

// Three decimals with trailing zeros and a trailing point removed; "-0" becomes "0".
[[nodiscard]] std::string format_number_trim(double value);

// The text of a sketch dimension: `unit_index` in the order of the document units (mm, cm, m,
// in, ft, deg, rad, none), `constraint_kind` the variant index of the sketch constraint. Angles
// are shown unchanged with " deg", radii with "R" in the document unit, the other kinds bare.
void format_dimension_value(std::string& target, std::uint8_t unit_index, std::size_t constraint_kind,
                            double value);

// A row of a two-column table: the label, then X, Y and Z bound to the axis index 0, 1, 2.
void labelled_row(const char* label, std::uint8_t& axis);

// The three operations of combining an STL body with a solid: "Spojit" (0), "Odebrat" (1),
// "Průnik" (2).
inline constexpr std::array<const char*, 3> kCombineOperations = {"Spojit", "Odebrat", "Průnik"};
void combine_operation_row(std::uint8_t& operation);

// Where the cloud folder picker of the save and move dialogs stands: the projects, the chosen
// project and the folders below it, and the subfolders of the current folder.
struct CloudFolderPicker {
  std::vector<std::string> projects;
  std::optional<std::size_t> project;
  std::vector<std::string> path;       // folder names below the project
  std::vector<std::string> subfolders; // of the current folder
};
// The breadcrumb (the project list, then the project and folders, separated by ">"), a separator
// and a scroll area at most 200 high with the projects or the current folder's subfolders.
void cloud_folder_picker_body(CloudFolderPicker& picker);

} // namespace kovra::app
