// The cloud data panel's views: every click becomes an action of the frame's list.

#include "kovra-app/src/tools/files/data_panel/views.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

namespace {

constexpr ImU32 kVersionBox = ui::opaque(240, 240, 240);

// Draws the text as it stands, through TextUnformatted: a project or folder named "50%" is not
// read as a format string. The push and the pop stay paired here, so callers have no style to
// restore.
void coloured(ImU32 colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

void gap(float height) {
  ImGui::Dummy(ImVec2(0.0f, height));
}

// The panel's fields and the App's account as the views read them, and the frame's actions.
struct View {
  const DataPanel& panel;
  const WebState& web;
  const platform::Fonts* fonts;
  // Clicks wait in this list because the views hold the panel as const. data_panel_body moves them
  // into the panel's queue once the last widget is drawn, so no view sees the state change halfway
  // through a frame.
  std::vector<DataPanelAction> actions;
};

// Rows outside the scroll area's view take their place without being drawn: a folder of a
// thousand designs would otherwise pass the vertex limit of one draw list (and cost frames).
bool row_hidden(float height) {
  // The height has to be the one the caller then gives to the row (30 for projects, 34 for
  // folders, 48 for files). The dummy takes exactly that place, so the length of the scroll area
  // stays the same whichever rows are skipped. A skipped row does not draw its popup menu either.
  const float width = ImGui::GetContentRegionAvail().x;
  if (ImGui::IsRectVisible(ImVec2(width, height)))
    return false;
  ImGui::Dummy(ImVec2(width, height));
  return true;
}

// The place of the items listed: the open project and its folder path, without a folder list.
CloudTarget listed_place(const DataPanel& panel) {
  return CloudTarget{panel.project, panel.folder_path, std::nullopt};
}

void data_panel_header(View& v) {
  {
    ui::FontScope font(v.fonts, 15.0f, true);
    coloured(ui::kTextColour, "Data");
  }
  if (v.panel.busy_jobs > 0) {
    ImGui::SameLine();
    busy_mark();
  }
}

void signed_out_view(View& v) {
  coloured(ui::kGreyText, "Projekty a návrhy v cloudu uvidíte po přihlášení.");
  gap(6.0f);
  // While a sign-in is running the button is greyed out, so a second SignIn cannot be queued from
  // here.
  ImGui::BeginDisabled(v.web.signing_in);
  if (ImGui::Button("Přihlásit se"))
    v.actions.emplace_back(action::SignIn{});
  ImGui::EndDisabled();
}

// A button at the right end of the current row.
bool right_button(const char* label) {
  // The width is the text plus the frame padding on both sides, as ImGui sizes the button itself.
  // With the content's right edge at 300 and a button 90 wide, it starts at 210; in a panel
  // narrower than the button the max keeps it at the start of the line instead of left of it.
  const float width = ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  return ImGui::Button(label);
}

// The scroll area of a screen's rows: the rest of the panel, less the error line under it.
bool begin_rows(const char* id, const DataPanel& panel) {
  // A negative height tells ImGui to leave that much free at the bottom, and zero takes all the
  // rest. The 6 points are the gap data_panel_body puts before the error text, so the two numbers
  // belong together. EndChild is due whatever this returns, which is why the callers have it
  // outside their `if`.
  const float reserve = panel.error ? ImGui::GetTextLineHeightWithSpacing() + 6.0f : 0.0f;
  return ImGui::BeginChild(id, ImVec2(0.0f, -reserve), false);
}

void project_row_menu(View& v, const ProjectJson& p) {
  if (ImGui::MenuItem("Otevřít"))
    v.actions.emplace_back(action::OpenProject{p});
  if (ImGui::MenuItem("Přejmenovat"))
    v.actions.emplace_back(
        action::OpenDialog{dialog::Rename{RenameTarget{RenameTarget::Kind::Project, p.id}, p.name}});
}

void project_rows(View& v, const std::vector<ProjectJson>& projects) {
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const ProjectJson& p = projects[i];
    if (row_hidden(30.0f))
      continue;
    // The index keeps the rows apart, since each of them uses the same popup name "project_menu".
    // OpenPopup and BeginPopup must both stay between this push and its pop, or they would mean
    // different popups.
    ImGui::PushID(static_cast<int>(i));
    const ui::ItemResponse row = ui::icon_list_row_compact(v.fonts, p.name, std::nullopt, false, 30.0f);
    if (row.double_clicked)
      v.actions.emplace_back(action::OpenProject{p});
    if (row.secondary_clicked)
      ImGui::OpenPopup("project_menu");
    if (ImGui::BeginPopup("project_menu")) {
      project_row_menu(v, p);
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
}

void project_list_screen(View& v) {
  ImGui::AlignTextToFramePadding();
  coloured(ui::kGreyText, "Projekty");
  if (right_button("Nový projekt"))
    v.actions.emplace_back(action::OpenDialog{dialog::NewProject{"Nový projekt"}});
  gap(4.0f);
  // No value means the list has not arrived yet, which is different from a list that arrived
  // empty: the first shows the busy mark, the second the hint below.
  if (!v.panel.projects) {
    busy_mark();
    return;
  }
  if (v.panel.projects->empty() && !v.panel.error)
    coloured(ui::kGreyText, "Zatím žádný projekt. Založte první tlačítkem Nový projekt.");
  if (begin_rows("project_rows", v.panel))
    project_rows(v, *v.panel.projects);
  ImGui::EndChild();
}

// Level 0 is the project's root and level i + 1 the folder at index i of the path. In the path A >
// B > C a click on A queues level 1, on B level 2, and on C nothing. The project must be set, as
// its name is the first entry.
void folder_breadcrumb(View& v) {
  const DataPanel& panel = v.panel;
  ImGui::PushID("folder_breadcrumb");
  if (ui::link_button(panel.project->name + "##crumb_project", ui::kAccent).clicked)
    v.actions.emplace_back(action::OpenPathLevel{0});
  for (std::size_t i = 0; i < panel.folder_path.size(); ++i) {
    const std::string& name = panel.folder_path[i].name;
    ImGui::SameLine(0.0f, 2.0f);
    // A long path wraps by hand: after SameLine the space left in the row is measured, and when
    // the separator does not fit, NewLine starts the next row. The name after it gets the same
    // test, with its frame padding counted in.
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(">").x)
      ImGui::NewLine();
    ImGui::AlignTextToFramePadding();
    coloured(ui::kGreyText, ">");
    ImGui::SameLine(0.0f, 2.0f);
    if (ImGui::GetContentRegionAvail().x <
        ImGui::CalcTextSize(name.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x)
      ImGui::NewLine();
    ImGui::PushID(static_cast<int>(i));
    // The current folder is where the panel already stands: its entry names it and does nothing.
    const bool clicked = ui::link_button(name + "##crumb", ui::kAccent).clicked;
    if (clicked && i + 1 < panel.folder_path.size())
      v.actions.emplace_back(action::OpenPathLevel{i + 1});
    ImGui::PopID();
  }
  ImGui::PopID();
}

// "Otevřít V·" at the right end of a version row.
void open_version_button(View& v, const CloudFile& file, const CloudVersion& version) {
  const std::string label = fmt::format("Otevřít V{}", version.id);
  const float width = ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
  // The 8 points match the indent of version_list, so the button ends as far inside the box on the
  // right as the text begins on the left.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 8.0f - width));
  if (ImGui::SmallButton(label.c_str()))
    v.actions.emplace_back(action::OpenVersion{file, version.id});
}

void version_list(View& v, const CloudFile& file, const std::vector<CloudVersion>& versions) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The box behind the rows can be drawn only when their height is known, yet has to lie under
  // them. The rows therefore go to channel 1 and the box afterwards to channel 0, and the merge
  // puts channel 0 first. An early return between the split and the merge would leave the draw
  // list split.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::Indent(8.0f);
  // ImGui adds the item spacing after the dummy, so the spacing is taken off here to make the
  // margin 4 points in total. The same holds for the margin under the last row.
  gap(4.0f - ImGui::GetStyle().ItemSpacing.y);
  if (versions.empty())
    coloured(ui::kGreyText, "Zatím žádná verze");
  // Walked from the back: versions stored as 1, 2, 3 are shown as 3, 2, 1.
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    ImGui::PushID(static_cast<int>(it->id));
    ImGui::AlignTextToFramePadding();
    coloured(ui::kTextColour, version_label(file, *it));
    ImGui::SameLine();
    coloured(ui::kGreyText, fmt::format("{}  {}", relative_time_text(it->created), it->device));
    open_version_button(v, file, *it);
    ImGui::PopID();
  }
  gap(4.0f - ImGui::GetStyle().ItemSpacing.y);
  ImGui::Unindent(8.0f);
  // The cursor already stands one item spacing below the last item; taking it off gives the item's
  // real lower edge.
  const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(top, ImVec2(top.x + width, bottom), kVersionBox);
  dl.ChannelsMerge();
}

void folder_row(View& v, const FolderJson& folder, const CloudTarget& place) {
  const PanelItem item{PanelItem::Kind::Folder, folder.id};
  const ui::ItemResponse row =
      ui::icon_list_row(v.fonts, folder.name, std::nullopt, v.panel.selection == item, 34.0f);
  // When one frame reports both a click and a double click, the selection is queued before the
  // opening and so applied first.
  if (row.clicked)
    v.actions.emplace_back(action::Select{item});
  if (row.double_clicked)
    v.actions.emplace_back(action::OpenFolder{folder});
  if (row.secondary_clicked)
    ImGui::OpenPopup("folder_menu");
  if (ImGui::BeginPopup("folder_menu")) {
    if (ImGui::MenuItem("Otevřít"))
      v.actions.emplace_back(action::OpenFolder{folder});
    item_menu_entries(item, folder.name, v.actions, place);
    ImGui::EndPopup();
  }
}

void file_row(View& v, const CloudFile& file, const CloudTarget& place) {
  const PanelItem item{PanelItem::Kind::File, file.id};
  // Only the latest version's picture stands for the file.
  std::optional<ui::PreviewImage> picture;
  // The key holds the version as well as the file: with version 4 as the latest, a picture kept
  // for version 3 is not found, and the row goes without one until that of version 4 is ready and
  // has a texture.
  if (file.latest)
    if (const auto it = v.panel.previews.find(PreviewKey{file.id, *file.latest});
        it != v.panel.previews.end())
      if (const auto* ready = std::get_if<preview::Ready>(&it->second); ready && ready->texture)
        picture = ui::PreviewImage{ready->texture.id(), static_cast<float>(ready->texture.width()),
                                   static_cast<float>(ready->texture.height())};
  const std::string second = file_row_second_line(file);
  const ui::ItemResponse row = ui::icon_list_row_tall(v.fonts, file.name, second, v.panel.selection == item,
                                                      48.0f, picture ? &*picture : nullptr);
  if (row.clicked)
    v.actions.emplace_back(action::Select{item});
  if (row.double_clicked)
    v.actions.emplace_back(action::OpenVersion{file, std::nullopt});
  if (row.secondary_clicked)
    ImGui::OpenPopup("file_menu");
  if (ImGui::BeginPopup("file_menu")) {
    if (ImGui::MenuItem("Otevřít", nullptr, false, file.latest.has_value()))
      v.actions.emplace_back(action::OpenVersion{file, std::nullopt});
    if (ImGui::MenuItem("Verze"))
      v.actions.emplace_back(action::ToggleVersions{file.id});
    item_menu_entries(item, file.name, v.actions, place);
    ImGui::EndPopup();
  }
  // Only the file whose versions are open goes on below its row. Its id missing from the map means
  // the list has not arrived, hence the busy mark.
  if (v.panel.versions_open != file.id)
    return;
  if (const auto it = v.panel.versions.find(file.id); it != v.panel.versions.end())
    version_list(v, file, it->second);
  else
    busy_mark();
}

void listing_rows(View& v, const FolderListing& listing) {
  const CloudTarget place = listed_place(v.panel);
  // Folders and files are both numbered from 0, so each group gets an id scope of its own; without
  // it folder 0 and file 0 would share one.
  ImGui::PushID("folders");
  for (std::size_t i = 0; i < listing.first.size(); ++i) {
    if (row_hidden(34.0f))
      continue;
    ImGui::PushID(static_cast<int>(i));
    folder_row(v, listing.first[i], place);
    ImGui::PopID();
  }
  ImGui::PopID();
  ImGui::PushID("files");
  for (std::size_t i = 0; i < listing.second.size(); ++i) {
    // The file with open versions is drawn even outside the view. Its list reaches below the 48
    // points of the row, and a 48 point dummy in its place would shorten the content and make the
    // scrolling jump. The id is tested first because row_hidden already takes up space when it
    // returns true.
    if (listing.second[i].id != v.panel.versions_open && row_hidden(48.0f))
      continue;
    ImGui::PushID(static_cast<int>(i));
    file_row(v, listing.second[i], place);
    ImGui::PopID();
  }
  ImGui::PopID();
}

void project_screen(View& v) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kGreyText));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  if (ImGui::Button("< Projekty"))
    v.actions.emplace_back(action::ShowProjects{});
  ImGui::PopStyleColor(2);
  // The hover test refers to the last item submitted, so it has to stay directly behind its
  // button.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Zpět na seznam projektů");
  {
    ui::FontScope font(v.fonts, 14.0f, true);
    coloured(ui::kTextColour, v.panel.project->name);
  }
  if (ImGui::Button("Nahrát"))
    v.actions.emplace_back(action::UploadFile{});
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Nahrát soubor .kovra z počítače");
  ImGui::SameLine();
  if (ImGui::Button("Nová složka"))
    v.actions.emplace_back(action::OpenDialog{dialog::NewFolder{"Nová složka"}});
  folder_breadcrumb(v);
  ImGui::Separator();
  if (!v.panel.listing) {
    busy_mark();
    return;
  }
  if (v.panel.listing->first.empty() && v.panel.listing->second.empty())
    coloured(ui::kGreyText, "Prázdné. Návrh sem uložíte přes Uložit do cloudu.");
  if (begin_rows("listing_rows", v.panel))
    listing_rows(v, *v.panel.listing);
  ImGui::EndChild();
}

} // namespace

std::string file_row_second_line(const CloudFile& file) {
  if (!file.latest)
    return "bez verze";
  return fmt::format("V{}  {}", *file.latest, relative_time_text(file.updated));
}

std::string version_label(const CloudFile& file, const CloudVersion& version) {
  // A file without a latest version never equals an id, so no row gets the mark. With 3 as the
  // latest, version 3 reads "V3 (poslední)" and version 2 just "V2".
  return fmt::format("V{}{}", version.id, file.latest == version.id ? " (poslední)" : "");
}

void data_panel_body(App& app, const platform::Fonts* fonts) {
  DataPanel& panel = app.files.cloud;
  View v{panel, app.files.web, fonts, {}};
  ImGui::PushID("data_panel_body");
  ImGui::PushTextWrapPos(0.0f);
  data_panel_header(v);
  ImGui::Separator();
  if (!app.files.web.account) {
    signed_out_view(v);
  } else {
    if (!panel.project)
      project_list_screen(v);
    else
      project_screen(v);
    if (panel.error) {
      gap(6.0f);
      coloured(ui::kErrorRed, *panel.error);
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::PopID();
  // Appended behind whatever the queue already holds, in the order of the clicks. This runs after
  // the last view, which until then read the same panel through a const reference.
  for (DataPanelAction& a : v.actions)
    panel.actions.push_back(std::move(a));
}

} // namespace kovra::app
