/*
 * Computes circle centres, formats dimension texts and draws small ImGui rows and a folder picker.
 * No state is kept here: the rows write the caller's index, and the picker works on the caller's
 * CloudFolderPicker. The breadcrumb is drawn before the list, so the list and its height already
 * reflect a click on it. Clicks change the project and path, but nothing here fills in project or
 * subfolder names.
 */
#include "kovra-app/src/app/shared_ui.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {

namespace {

template <class T, class V, std::size_t I = 0> constexpr std::size_t variant_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>)
    return I;
  else
    return variant_index<T, V, I + 1>();
}

constexpr std::size_t kAngleKind = variant_index<sketch::con::Angle, sketch::SkConstraint>();
constexpr std::size_t kRadiusKind = variant_index<sketch::con::Radius, sketch::SkConstraint>();

// Millimetres per length unit, or radians per degree for 5. Values are divided by it: 50.8 mm with
// unit 3 shows as 2.
double unit_factor(std::uint8_t unit) {
  switch (unit) {
  case 1:
    return 10.0;
  case 2:
    return 1000.0;
  case 3:
    return 25.4;
  case 4:
    return 304.8;
  case 5:
    return std::numbers::pi / 180.0;
  default: // mm, rad, none
    return 1.0;
  }
}

// The breadcrumb and the list: the project list's root entry, then the project, then folders.
void cloud_breadcrumb_row(CloudFolderPicker& p) {
  if (ImGui::SmallButton("Projekty")) {
    p.project.reset();
    p.path.clear();
    p.subfolders.clear();
  }
  if (p.project && *p.project < p.projects.size()) {
    ImGui::SameLine();
    ImGui::TextUnformatted(">");
    ImGui::SameLine();
    if (ImGui::SmallButton(p.projects[*p.project].c_str()))
      p.path.clear();
    for (std::size_t i = 0; i < p.path.size(); ++i) {
      ImGui::SameLine();
      ImGui::TextUnformatted(">");
      ImGui::SameLine();
      ImGui::PushID(static_cast<int>(i));
      // Keeps the clicked folder and drops those below: in a, b, c a click on b (i = 1) leaves a,
      // b, and the loop ends there.
      if (ImGui::SmallButton(p.path[i].c_str()))
        p.path.resize(i + 1);
      ImGui::PopID();
    }
  }
}

void cloud_folder_list(CloudFolderPicker& p) {
  if (!p.project) {
    if (p.projects.empty())
      ImGui::TextUnformatted("Žádný projekt, založte ho v datovém panelu.");
    for (std::size_t i = 0; i < p.projects.size(); ++i)
      if (ImGui::Selectable(p.projects[i].c_str(), false))
        p.project = i;
    return;
  }
  if (p.subfolders.empty())
    ImGui::TextUnformatted("(žádné podsložky)");
  for (const std::string& folder : p.subfolders)
    if (ImGui::Selectable(folder.c_str(), false)) {
      p.path.push_back(folder);
      // The remaining entries belong to the folder just left, so drawing them stops here for this
      // frame.
      break;
    }
}

} // namespace

std::optional<std::array<double, 2>>
circle_through_three_points(std::array<double, 2> a, std::array<double, 2> b, std::array<double, 2> c) {
  // Four times the signed area of the triangle, so zero for collinear points. For (0,0), (2,0),
  // (0,2) it is 8, and the centre comes out as (8/8, 8/8) = (1, 1).
  const double d = 2.0 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
  // The negated >= makes a NaN coordinate give none as well.
  if (!(std::fabs(d) >= 1e-12))
    return std::nullopt;
  const double A = a[0] * a[0] + a[1] * a[1], B = b[0] * b[0] + b[1] * b[1], C = c[0] * c[0] + c[1] * c[1];
  return std::array<double, 2>{(A * (b[1] - c[1]) + B * (c[1] - a[1]) + C * (a[1] - b[1])) / d,
                               (A * (c[0] - b[0]) + B * (a[0] - c[0]) + C * (b[0] - a[0])) / d};
}

std::string format_number_trim(double value) {
  std::string s = fmt::format("{:.3f}", value);
  // Only zeros after a point are cut, so "100.000" becomes "100" and not "1"; "inf" and "nan" have
  // no point and stay. -0.0004 is rounded to "-0.000" and trimmed to "-0", hence the last check.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == '.')
      s.pop_back();
  }
  if (s == "-0")
    s = "0";
  return s;
}

void format_dimension_value(std::string& target, std::uint8_t unit_index, std::size_t constraint_kind,
                            double value) {
  if (constraint_kind == kAngleKind)
    target = format_number_trim(value) + " deg";
  else if (constraint_kind == kRadiusKind)
    target = "R" + format_number_trim(value / unit_factor(unit_index));
  else
    target = format_number_trim(value / unit_factor(unit_index));
}

void labelled_row(const char* label, std::uint8_t& axis) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
  ImGui::PushID(label);
  static constexpr const char* kAxes[] = {"X", "Y", "Z"};
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (i > 0)
      ImGui::SameLine();
    // The explicit size keeps the three entries side by side; with a zero width a Selectable would
    // fill the rest of the row. The label pushed as ID keeps the equal X, Y, Z of several rows
    // apart.
    if (ImGui::Selectable(kAxes[i], axis == i, 0, ImGui::CalcTextSize(kAxes[i])))
      axis = i;
  }
  ImGui::PopID();
}

void combine_operation_row(std::uint8_t& operation) {
  ImGui::PushID("combine_operation");
  for (std::uint8_t i = 0; i < kCombineOperations.size(); ++i) {
    if (i > 0)
      ImGui::SameLine();
    const char* name = kCombineOperations[i];
    if (ImGui::Selectable(name, operation == i, 0, ImGui::CalcTextSize(name)))
      operation = i;
  }
  ImGui::PopID();
}

void cloud_folder_picker_body(CloudFolderPicker& picker) {
  ImGui::PushID("cloud_folder_picker");
  ImGui::PushItemWidth(-FLT_MIN);
  cloud_breadcrumb_row(picker);
  ImGui::Separator();
  // At most 200 high; the child shrinks to its content below that.
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // At least one row, which leaves room for the message shown when the list is empty.
  const std::size_t rows =
      std::max<std::size_t>(1, picker.project ? picker.subfolders.size() : picker.projects.size());
  const float height =
      std::min(200.0f, line * static_cast<float>(rows) + ImGui::GetStyle().WindowPadding.y * 2.0f);
  if (ImGui::BeginChild("cloud_folders", ImVec2(0.0f, height), false))
    cloud_folder_list(picker);
  // ImGui requires EndChild even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::PopID();
}

} // namespace kovra::app
