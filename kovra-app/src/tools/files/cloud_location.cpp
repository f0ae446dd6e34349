// The cloud place of the folder choosers: its navigation steps, its breadcrumb and its box.

#include "kovra-app/src/tools/files/cloud_location.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

namespace {

constexpr float kCrumbGap = 2.0f;

// Places the next breadcrumb item beside the previous one, or at the start of a new line when it
// would not fit.
void next_crumb_item(bool first, float width) {
  // The first item of a row keeps the cursor where it is; SameLine would pull it up beside
  // whatever was drawn before the row.
  if (first)
    return;
  ImGui::SameLine(0.0f, kCrumbGap);
  // SameLine has already moved the cursor beside the previous item, so this measures what is left
  // of that row. With 40 points left, an item 60 wide goes to a new line and one 40 wide stays.
  if (ImGui::GetContentRegionAvail().x < width)
    ImGui::NewLine();
}

// Estimates a link's width before it is drawn, as its text plus the frame padding on both sides.
// Pass the bare name: CalcTextSize called this way would also count a "##" suffix that is not
// displayed.
float link_width(const std::string& text) {
  return ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void grey_arrow() {
  next_crumb_item(false, ImGui::CalcTextSize(">").x);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kGreyText));
  // Lowers the plain text to the baseline of framed items, so that the arrow lines up with the
  // links around it.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(">");
  ImGui::PopStyleColor();
}

void grey_line(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kGreyText));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// The label is also the ImGui id of the row, so callers push the row's index first; two entries of
// the same name would otherwise share one id.
bool location_list_row(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kTextColour));
  const bool clicked = ImGui::Selectable(text.c_str());
  ImGui::PopStyleColor();
  return clicked;
}

} // namespace

void busy_mark() {
  constexpr float kRadius = 7.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + kRadius + 2.0f, at.y + kRadius + 2.0f);
  // The arc's start angle grows by 4 radians a second, one turn in about 1.6 seconds. The
  // remainder is taken in double precision before narrowing, so the motion stays smooth however
  // long the program has run.
  const auto start = static_cast<float>(std::fmod(ImGui::GetTime() * 4.0, 6.283185307179586));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The arc spans 4.5 of the circle's roughly 6.28 radians; the gap is what makes the turning
  // visible.
  dl.PathArcTo(centre, kRadius, start, start + 4.5f, 16);
  dl.PathStroke(ui::kAccent, ImDrawFlags_None, 2.0f);
  // Drawing into the draw list does not advance the layout, so an 18 by 18 item reserves the
  // space: twice the radius plus the margin of 2 on each side.
  ImGui::Dummy(ImVec2(2 * kRadius + 4.0f, 2 * kRadius + 4.0f));
}

void apply_listing_event(CloudTarget& target, const LocationEvent& event) {
  std::visit(
      [&target](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, location::Reset>) {
          target.project.reset();
          target.folder_path.clear();
        } else if constexpr (std::is_same_v<E, location::SetProject>) {
          target.project = e.project;
        } else if constexpr (std::is_same_v<E, location::Truncate>) {
          // Only shortens the path: a count equal to its length or beyond it leaves the path
          // alone, which is what a click on the last crumb sends. From three folders, Truncate{1}
          // keeps the first.
          if (e.n < target.folder_path.size())
            target.folder_path.resize(static_cast<std::size_t>(e.n));
        } else {
          target.folder_path.push_back(e.folder);
        }
      },
      event);
  target.folders.reset();
}

std::optional<FolderRef> cloud_target_place(const CloudTarget& target) {
  if (!target.project)
    return std::nullopt;
  FolderRef place{target.project->id, std::nullopt};
  // The path runs from the project's root downwards, so its last entry is the folder being shown.
  if (!target.folder_path.empty())
    place.folder = target.folder_path.back().id;
  return place;
}

void picker_breadcrumb(const platform::Fonts* /*fonts*/, const CloudTarget& target,
                       std::optional<LocationEvent>& slot) {
  ImGui::PushID("picker_breadcrumb");
  if (ui::link_button("Projekty", ui::kAccent).clicked)
    slot = location::Reset{};
  if (target.project) {
    grey_arrow();
    // The suffix keeps the id of the project's link apart from other links with the same text,
    // while only the name is displayed.
    const std::string name = target.project->name + "##crumb_project";
    next_crumb_item(false, link_width(target.project->name));
    if (ui::link_button(name, ui::kAccent).clicked)
      slot = location::Truncate{0};
    for (std::size_t i = 0; i < target.folder_path.size(); ++i) {
      grey_arrow();
      const std::string& folder = target.folder_path[i].name;
      next_crumb_item(false, link_width(folder));
      ImGui::PushID(static_cast<int>(i));
      // Folder i stays as the last one, so i + 1 folders are kept: clicking the second crumb (i =
      // 1) sends Truncate{2}. The pushed index separates folders of equal name.
      if (ui::link_button(folder + "##crumb", ui::kAccent).clicked)
        slot = location::Truncate{i + 1};
      ImGui::PopID();
    }
  }
  ImGui::PopID();
}

std::optional<LocationEvent> save_dialog_field_row(const platform::Fonts* fonts, const CloudTarget& target,
                                                   const std::optional<std::vector<ProjectJson>>& projects) {
  // The breadcrumb and the list write to this same slot, so the caller receives at most one step
  // for a frame.
  std::optional<LocationEvent> picked;
  ImGui::PushID("cloud_box");
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::colour_vec(ui::opaque(255, 255, 255)));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::colour_vec(ui::opaque(208, 208, 208)));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
  // The box is as high as its breadcrumb, separator and list: the list is its own scrolled
  // child of at most 200 points (at least 64).
  const float row_h = ImGui::GetFrameHeightWithSpacing();
  // An empty list or one still loading counts as one row, which leaves room for the busy mark or
  // the grey line.
  std::size_t rows = 1;
  if (!target.project && projects)
    rows = std::max<std::size_t>(1, projects->size());
  else if (target.project && target.folders)
    rows = std::max<std::size_t>(1, target.folders->size());
  // With rows 25 points high, one row gives 25 and is raised to 64, five give 125, and twenty give
  // 500 and are cut to 200, after which the list scrolls.
  const float list_h = std::clamp(static_cast<float>(rows) * row_h, 64.0f, 200.0f);
  // The last 12 points are the top and bottom window padding of 6 pushed above.
  const float box_h = row_h * 2 + ImGui::GetStyle().ItemSpacing.y * 2 + list_h + 12.0f;
  ImGui::BeginChild("##cloud_box_frame", ImVec2(-1.0f, box_h), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  picker_breadcrumb(fonts, target, picked);
  ImGui::Separator();
  ImGui::BeginChild("##cloud_box_list", ImVec2(-1.0f, list_h), false);
  if (!target.project) {
    if (!projects) {
      busy_mark();
    } else if (projects->empty()) {
      grey_line("Žádný projekt, založte ho v datovém panelu.");
    } else {
      for (std::size_t i = 0; i < projects->size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (location_list_row("[P] " + (*projects)[i].name))
          picked = location::SetProject{(*projects)[i]};
        ImGui::PopID();
      }
    }
  } else if (!target.folders) {
    busy_mark();
  } else if (target.folders->empty()) {
    grey_line("(žádné podsložky)");
  } else {
    for (std::size_t i = 0; i < target.folders->size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (location_list_row("[ ] " + (*target.folders)[i].name))
        picked = location::Push{(*target.folders)[i]};
      ImGui::PopID();
    }
  }
  // ImGui requires EndChild for both children whatever BeginChild returned. The pops below must
  // match the three style variables and two colours pushed at the top, or the style leaks into the
  // rest of the window.
  ImGui::EndChild();
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  return picked;
}

} // namespace kovra::app
