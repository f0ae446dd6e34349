/*
 * Draws the application bar and the command toolbar with ImGui and carries out what was chosen in
 * the first. Command buttons and menu rows do not run anything themselves: they queue a RunCommand
 * in the app's panel actions. Choices of a tab, a recent file or an account action are gathered in
 * an AppBarChoice while drawing, and perform_app_bar acts on them afterwards, so tabs do not
 * change while the bar is walking over them. The toolbar shows one of two sets of categories,
 * depending on whether a sketch session is open. Both bars note the top of their row first and
 * centre each item against it.
 */
#include "kovra-app/src/ui/bars.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/update.hpp"

namespace kovra::app::ui {

namespace {

// The order here is the order of the categories on the toolbar from left to right.
constexpr CommandGroup kModelCategories[] = {
    CommandGroup::Create,  CommandGroup::Modify, CommandGroup::Assemble, CommandGroup::Construct,
    CommandGroup::Inspect, CommandGroup::Insert, CommandGroup::Select};
constexpr CommandGroup kSketchCategories[] = {CommandGroup::SketchCreate, CommandGroup::SketchModify,
                                              CommandGroup::SketchConstraints, CommandGroup::SketchFinish};

constexpr float kAppBarButton = 26.0f;
constexpr float kFeaturedButton = 34.0f;
// A document tab: its 20-point caption row inside 6 points above and below.
constexpr float kTabHeight = 32.0f;

IconRef entry_icon(const CommandEntry& e) {
  return IconRef{e.icon, static_cast<PaintedIcon>(e.painted_icon)};
}

// Puts the next item of a row of height `row_h` starting at `row_top` so that it is centred.
void centre_next(float row_top, float row_h, float item_h) {
  // A 26-point button in a 30-point row starts 2 points down. A 32-point tab in the same row would
  // come out at -1, so the clamp puts it at the row's top and not above it.
  ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_h - item_h) / 2.0f));
}

// ImGui's frame height follows the current font, so the font is set just for the measuring.
// Callers need the height before they place the button and set the font again to draw it.
float frame_height(const platform::Fonts* fonts, float size) {
  FontScope font(fonts, size);
  return ImGui::GetFrameHeight();
}

// The small triangle pointing down over the right end of a menu button.
void paint_menu_triangle(ImVec2 min, ImVec2 max, ImU32 colour) {
  // The triangle is 8 points wide and 5 high, its middle 10 points in from the right edge: on a
  // button ending at x = 100 it covers 86 to 94. The captions end in blanks to leave this room.
  const float cx = max.x - 10.0f, cy = (min.y + max.y) / 2.0f;
  ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2),
                                                ImVec2(cx, cy + 3), colour);
}

void vertical_separator() {
  // Leaves the line open only up to the separator; whatever follows has to call SameLine itself to
  // stay in the row.
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

void bar_queue_command(std::vector<PanelAction>& pending, std::string_view id) {
  // The id is copied into the action, so the queue does not depend on the view's characters.
  pending.emplace_back(RunCommand{std::string(id)});
}

// One entry as a menu row: its icon, label and shortcut; a click queues it and closes the menu.
void command_menu_entry(const platform::Fonts* fonts, const CommandEntry& e,
                        std::vector<PanelAction>& pending) {
  // Has to outlive the menu row call below, which gets only a view of this text.
  std::optional<std::string> keys;
  if (e.shortcut)
    keys = platform::shortcut_text(*e.shortcut);
  // The command's id keeps rows with equal labels apart. Both ends are passed because a
  // string_view need not end in a zero.
  ImGui::PushID(e.id.data(), e.id.data() + e.id.size());
  const bool clicked = menu_item_with_shortcut(fonts, e.label, entry_icon(e),
                                               keys ? std::optional<std::string_view>(*keys) : std::nullopt);
  ImGui::PopID();
  if (clicked) {
    bar_queue_command(pending, e.id);
    ImGui::CloseCurrentPopup();
  }
}

// The submenu of the entries of one group that share a family name.
void command_submenu_ui(const platform::Fonts* fonts, std::string_view family,
                        std::span<const CommandEntry* const> entries, std::vector<PanelAction>& pending) {
  // `entries` must not be empty. The leading blanks leave room for the icon, and the first
  // member's id after "##", which ImGui does not show, tells equal family names in different
  // sections apart.
  const std::string caption = fmt::format("       {}##family_{}", family, entries.front()->id);
  // The first member's icon goes over the blanks at the caption's start, in the menu that holds
  // the caption (the submenu's window is current once it opens).
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Remembered before the text is moved down, since the icon is placed from the top of the row.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The caption's row is as tall as the command rows beside it, its text centred in it, so that
  // its icon lies inside the row as theirs do: the text goes down by half the difference and the
  // row's spacing below grows by the same (the highlight covers the text and half the spacing).
  const ImGuiStyle& style = ImGui::GetStyle();
  // With a row of 24 points and text of 14, for instance, the text moves down by 5 and the spacing
  // below grows by 5.
  const float lift = std::max(0.0f, (kMenuRowHeight - ImGui::GetTextLineHeight()) / 2.0f);
  ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + lift));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, style.ItemSpacing.y + lift));
  // Menus are drawn in the default font, which is the menu size.
  ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
  const bool open = ImGui::BeginMenu(caption.c_str());
  // Popped before the open test, so the pushes are balanced when the submenu is closed and its
  // rows do not inherit the larger spacing.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  icon_for_command(*painter, ImVec2(min.x + 4, min.y + kMenuIconInset),
                   ImVec2(min.x + 4 + kMenuIconSize, min.y + kMenuIconInset + kMenuIconSize),
                   entry_icon(*entries.front()));
  if (!open)
    return;
  // An item without height that only makes the submenu at least 230 points wide.
  ImGui::Dummy(ImVec2(230.0f, 0.0f));
  for (const CommandEntry* e : entries)
    command_menu_entry(fonts, *e, pending);
  ImGui::EndMenu();
}

void design_workspace_menu_ui() {
  ImGui::TextUnformatted("Návrh");
}

// "NÁVRH" with its triangle; its menu holds only the label "Návrh".
void workspace_switch_ui(const platform::Fonts* fonts, float row_top) {
  ImGui::Dummy(ImVec2(22.0f, 0.0f));
  ImGui::SameLine(0.0f, 0.0f);
  centre_next(row_top, kToolbarRowHeight, frame_height(fonts, 14.0f));
  bool clicked = false;
  ImVec2 min, max;
  {
    // The font scope ends before the popup begins, so the menu is drawn in the default font. The
    // button's rectangle is read inside it, while the button is still the last item.
    FontScope font(fonts, 14.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
    clicked = ImGui::Button("NÁVRH      ##workspace_switch");
    ImGui::PopStyleColor();
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
  }
  paint_menu_triangle(min, max, kTextColour);
  if (clicked)
    ImGui::OpenPopup("workspace_menu");
  // The menu hangs from the button's lower left corner. When the popup is closed BeginPopup
  // discards this position, so it does not reach another window.
  ImGui::SetNextWindowPos(ImVec2(min.x, max.y), ImGuiCond_Appearing);
  if (ImGui::BeginPopup("workspace_menu")) {
    design_workspace_menu_ui();
    ImGui::EndPopup();
  }
}

// An 80 × 20 box with the mode's name in accent blue and a 2-point line under it.
void mode_label_ui(const platform::Fonts* fonts, bool sketch, float row_top) {
  ImGui::SameLine();
  centre_next(row_top, kToolbarRowHeight, 20.0f);
  // The box only reserves the place. Text and line are painted over it through the draw list and
  // do not move the layout: in a box from 100 to 180 a text 50 wide starts at 115.
  ImGui::Dummy(ImVec2(80.0f, 20.0f));
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const char* text = sketch ? "NÁČRT" : "3D MODEL";
  {
    FontScope font(fonts, 12.0f);
    const ImVec2 size = ImGui::CalcTextSize(text);
    dl.AddText(ImVec2((min.x + max.x - size.x) / 2.0f, (min.y + max.y - size.y) / 2.0f), kAccent, text);
  }
  // The line of width 2 whose middle lies 1 point above the bottom edge.
  dl.AddRectFilled(ImVec2(min.x + 4, max.y - 2), ImVec2(max.x - 4, max.y), kAccent);
}

// The icon buttons of the category's primary commands, by section.
void featured_commands_row(App& app, CommandGroup category, float row_top, bool& first_item) {
  // `first_item` tells the caller whether a button was drawn. The first button needs no SameLine,
  // as toolbar_ui has already continued the line; a category without primary commands leaves the
  // flag set, and its caption takes that first place.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
  for (const auto& [section, entries] : commands_by_section(*app.commands, category)) {
    for (const CommandEntry* e : entries) {
      if (!e->primary)
        continue;
      if (!first_item)
        ImGui::SameLine();
      first_item = false;
      centre_next(row_top, kToolbarRowHeight, kFeaturedButton);
      // The prefix keeps this button's id apart from the "appbar_" button of the same command.
      const std::string id = fmt::format("featured_{}", e->id);
      if (icon_button(id, entry_icon(*e), kFeaturedButton, command_is_active(app, e->id), e->label).clicked)
        bar_queue_command(app.panel_actions, e->id);
    }
  }
  ImGui::PopStyleVar();
}

// One category: its featured buttons, then its caption as a menu button with the triangle.
void toolbar_category_frame(App& app, const platform::Fonts* fonts, CommandGroup category, float row_top) {
  bool first_item = true;
  featured_commands_row(app, category, row_top, first_item);
  if (!first_item)
    ImGui::SameLine(0.0f, 2.0f);
  centre_next(row_top, kToolbarRowHeight, frame_height(fonts, 11.0f));
  const std::string caption =
      fmt::format("{}    ##category_{}", command_group_caption(category), static_cast<int>(category));
  bool clicked = false;
  ImVec2 min, max;
  {
    FontScope font(fonts, 11.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
    clicked = ImGui::Button(caption.c_str());
    ImGui::PopStyleColor();
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
  }
  paint_menu_triangle(min, max, kTextColour);
  // The category's number gives each category its own popup. OpenPopup and BeginPopup must get the
  // same name at the same level of the id stack, or the menu would not appear.
  const std::string popup = fmt::format("category_menu_{}", static_cast<int>(category));
  if (clicked)
    ImGui::OpenPopup(popup.c_str());
  ImGui::SetNextWindowPos(ImVec2(min.x, max.y), ImGuiCond_Appearing);
  if (ImGui::BeginPopup(popup.c_str())) {
    category_menu_ui(fonts, *app.commands, category, app.panel_actions);
    ImGui::EndPopup();
  }
}

// The cloud control at the right end of the bar; its menu holds the account's header and the
// application menu.
std::optional<AppMenuAction> cloud_control_ui(App& app, const platform::Fonts* fonts, float row_top) {
  const auto& account = app.files.web.account;
  const std::string caption =
      (account ? account->display_name : std::string("Nepřihlášeno")) + "##cloud_control";
  float width = 0.0f;
  {
    FontScope font(fonts, kMenuLabelSize);
    // The button's width is worked out before it is drawn: the text without its "##" part plus the
    // padding on both sides, so a text of 80 with a padding of 4 gives 88.
    width = ImGui::CalcTextSize(caption.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  }
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Right-aligned with a gap of 6 points: with the region ending at 1000 and a width of 88 the
  // button starts at 906 and ends at 994.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - 6.0f - width));
  centre_next(row_top, kAppBarButton + 4.0f, frame_height(fonts, kMenuLabelSize));
  bool clicked = false;
  ImVec2 max;
  {
    FontScope font(fonts, kMenuLabelSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
    clicked = ImGui::Button(caption.c_str());
    ImGui::PopStyleColor();
    max = ImGui::GetItemRectMax();
  }
  if (clicked)
    ImGui::OpenPopup("account_menu");
  std::optional<AppMenuAction> out;
  // The pivot (1, 0) ties the menu's upper right corner to the button's lower right one, so it
  // opens to the left and not past the bar's end.
  ImGui::SetNextWindowPos(ImVec2(max.x, max.y), ImGuiCond_Appearing, ImVec2(1.0f, 0.0f));
  if (ImGui::BeginPopup("account_menu")) {
    ImGui::Dummy(ImVec2(240.0f, 0.0f));
    // Both branches end with the grey text colour still pushed. The version line below uses it,
    // and the single pop after that line removes it.
    if (account) {
      ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
      ImGui::TextUnformatted(account->display_name.c_str());
      ImGui::PopStyleColor();
      ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kGreyText));
      ImGui::TextUnformatted(account->email.c_str());
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kGreyText));
      ImGui::TextUnformatted("Nepřihlášeno");
    }
    ImGui::Text("Verze %s", std::string(services::kovra_version()).c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();
    out = app_menu_ui(account_state(app.files));
    ImGui::EndPopup();
  }
  return out;
}

} // namespace

// The spans point at constant arrays that live as long as the program, so callers may keep them.
std::span<const CommandGroup> toolbar_categories(bool sketch) noexcept {
  if (sketch)
    return kSketchCategories;
  return kModelCategories;
}

bool sketch_mode(const App& app) noexcept {
  return app.sketch_session.has_value();
}

// Zero tabs count as one, which avoids a division by zero. With 1430 points, 4 tabs get 1200 / 4 -
// 76 = 224, cut to 220; 10 tabs get 44; 20 tabs come to -16 and are raised to 24.
float tab_width(float available, std::size_t tabs) noexcept {
  const float per_tab = (available - 230.0f) / static_cast<float>(std::max<std::size_t>(tabs, 1)) - 76.0f;
  return std::min(220.0f, std::max(24.0f, per_tab));
}

// At most one action leaves the bar per frame. The new design button wins over the tabs, and among
// several tab reports the last one counts.
std::optional<TabAction> bar_tab_action(std::span<const std::optional<TabAction>> reports,
                                        bool new_design) noexcept {
  if (new_design)
    return TabAction{TabAction::Kind::NewDesign, 0};
  std::optional<TabAction> out;
  for (const auto& r : reports)
    if (r)
      out = r;
  return out;
}

// The native path text depends on the platform, while ImGui draws UTF-8, hence the conversion.
std::string recent_file_label(const std::filesystem::path& path) {
  return core::utf8_lossy(path.filename().native());
}

// The whole path, so that files of the same name in different folders can be told apart.
std::string recent_file_tooltip(const std::filesystem::path& path) {
  return core::utf8_lossy(path.native());
}

// Copies the few values the menu needs, so that app_menu_ui works without the app's state.
AccountState account_state(const FileSide& files) {
  AccountState s;
  s.signed_in = files.web.account.has_value();
  s.browser_sign_in = files.web.signing_in;
  s.update_request = files.web.update_busy;
  if (files.web.offer)
    s.newer_version = files.web.offer->version;
  if (files.web.ready)
    s.downloaded_version = files.web.ready->version;
  return s;
}

std::optional<AppMenuAction> app_menu_ui(const AccountState& account) {
  std::optional<AppMenuAction> out;
  // While a sign-in in the browser is under way the whole menu is greyed out, whatever the single
  // items allow.
  const bool all = !account.browser_sign_in;
  // Sets `out` only for the row that was clicked; without a click the caller gets nothing.
  const auto item = [&](const std::string& text, bool enabled, AppMenuAction action) {
    if (ImGui::MenuItem(text.c_str(), nullptr, false, all && enabled))
      out = action;
  };
  item("Uložit do cloudu", account.signed_in, AppMenuAction::SaveToCloud);
  item("Otevřít z cloudu...", account.signed_in, AppMenuAction::OpenFromCloud);
  item("Zóna na webu", true, AppMenuAction::OpenWebZone);
  ImGui::Separator();
  // One update row is shown at a time. A version already downloaded comes before a newer one on
  // offer, and installing it does not wait for a running update request as the other two rows do.
  if (account.downloaded_version)
    item(fmt::format("Nainstalovat verzi {} a restartovat", *account.downloaded_version), true,
         AppMenuAction::InstallUpdate);
  else if (account.newer_version)
    item(fmt::format("Stáhnout verzi {}", *account.newer_version), !account.update_request,
         AppMenuAction::DownloadUpdate);
  else
    item("Zkontrolovat aktualizace", !account.update_request, AppMenuAction::CheckForUpdates);
  ImGui::Separator();
  if (account.signed_in)
    item("Odhlásit se", true, AppMenuAction::SignOut);
  else
    item("Přihlásit se", true, AppMenuAction::SignIn);
  return out;
}

void recent_files_submenu(bool enabled, std::span<const std::filesystem::path> recent,
                          std::optional<std::filesystem::path>& open_request) {
  // A disabled or closed submenu returns false here, and EndMenu may be called only after a true
  // result.
  if (!ImGui::BeginMenu("Poslední soubory", enabled))
    return;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    // The index keeps ids distinct for files with equal names: two entries "dil" become
    // "dil##recent_0" and "dil##recent_1", and both show as "dil".
    const std::string label = fmt::format("{}##recent_{}", recent_file_label(recent[i]), i);
    if (ImGui::MenuItem(label.c_str()))
      open_request = recent[i];
    // The path goes through "%s" so that a percent sign in it is not read as a format.
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", recent_file_tooltip(recent[i]).c_str());
  }
  ImGui::EndMenu();
}

void file_menu_ui(const platform::Fonts* fonts, const CommandRegistry& registry,
                  std::vector<PanelAction>& panel_actions, std::span<const std::filesystem::path> recent,
                  std::optional<std::filesystem::path>& open_request) {
  ImGui::Dummy(ImVec2(240.0f, 0.0f));
  bool first = true;
  for (const auto& [group, entries] : commands_by_section(registry, CommandGroup::File)) {
    if (!first)
      ImGui::Separator();
    for (const CommandEntry* e : entries)
      command_menu_entry(fonts, *e, panel_actions);
    // The recent files follow the first section's commands, before the next separator. `first`
    // stays set only if the loop did not run, which is what the test after it relies on.
    if (first)
      recent_files_submenu(!recent.empty(), recent, open_request);
    first = false;
  }
  // Without file commands the submenu still has its place.
  if (first)
    recent_files_submenu(!recent.empty(), recent, open_request);
}

// A family's submenu stands where its first member would. Entries A, B, C, D with B and D in one
// family are shown as A, the submenu of B and D, then C.
void category_menu_ui(const platform::Fonts* fonts, const CommandRegistry& registry, CommandGroup category,
                      std::vector<PanelAction>& panel_actions) {
  ImGui::Dummy(ImVec2(250.0f, 0.0f));
  bool first = true;
  for (const auto& [group, entries] : commands_by_section(registry, category)) {
    if (!first)
      ImGui::Separator();
    first = false;
    // Started anew for each section, so a family spread over two sections gets a submenu in each,
    // holding just that section's members.
    std::vector<std::string_view> families_met;
    for (const CommandEntry* e : entries) {
      if (!e->family) {
        command_menu_entry(fonts, *e, panel_actions);
        continue;
      }
      if (std::ranges::find(families_met, *e->family) != families_met.end())
        continue;
      families_met.push_back(*e->family);
      std::vector<const CommandEntry*> members;
      for (const CommandEntry* m : entries)
        if (m->family == e->family)
          members.push_back(m);
      command_submenu_ui(fonts, *e->family, members, panel_actions);
    }
  }
}

AppBarChoice app_bar_ui(App& app, const platform::Fonts* fonts) {
  AppBarChoice choice;
  // Read before the first item, because each later item sets its height in the row from this
  // value.
  const float row_top = ImGui::GetCursorPosY();
  const float row_h = kAppBarButton + 4.0f;
  // These three colours apply to the whole bar, its menus included, and are popped together at the
  // end; a push added here must be matched there.
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour_vec(kHoverFill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour_vec(opaque(196, 220, 246)));

  centre_next(row_top, row_h, kAppBarButton);
  // Chosen before the click is handled, so the hint names what a click will do. The switch itself
  // takes effect at once and does not go through the returned choice.
  const char* panel_hint = app.show_data_panel ? "Skrýt datový panel" : "Zobrazit datový panel";
  if (icon_button("data_panel_switch", IconRef{{}, PaintedIcon::DataPanel}, kAppBarButton,
                  app.show_data_panel, panel_hint)
          .clicked)
    app.show_data_panel = !app.show_data_panel;

  ImGui::SameLine();
  centre_next(row_top, row_h, frame_height(fonts, kMenuLabelSize));
  bool file_clicked = false;
  ImVec2 file_min, file_max;
  {
    FontScope font(fonts, kMenuLabelSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
    file_clicked = ImGui::Button("Soubor##appbar_file");
    ImGui::PopStyleColor();
    file_min = ImGui::GetItemRectMin();
    file_max = ImGui::GetItemRectMax();
  }
  if (file_clicked)
    ImGui::OpenPopup("file_menu");
  ImGui::SetNextWindowPos(ImVec2(file_min.x, file_max.y), ImGuiCond_Appearing);
  if (ImGui::BeginPopup("file_menu")) {
    file_menu_ui(fonts, *app.commands, app.panel_actions, app.files.workspace.recent, choice.open_request);
    ImGui::EndPopup();
  }

  for (std::string_view id : {"save", "undo", "redo"}) {
    const CommandEntry* e = app.commands->find(id);
    // The test comes before SameLine, so a command missing from the registry leaves no gap in the
    // row.
    if (!e)
      continue;
    ImGui::SameLine();
    centre_next(row_top, row_h, kAppBarButton);
    if (icon_button(fmt::format("appbar_{}", e->id), entry_icon(*e), kAppBarButton, false, e->label).clicked)
      bar_queue_command(app.panel_actions, e->id);
  }

  ImGui::SameLine(0.0f, 24.0f);
  const std::size_t tabs = tab_count(app);
  // Measured once, after the buttons to the left and before the first tab. Measured inside the
  // loop, the space would shrink with each tab and the widths would differ.
  const float w = tab_width(ImGui::GetContentRegionAvail().x, tabs);
  // Reports are collected and not acted on here: closing a tab inside the loop would change the
  // tabs that `tabs` and `i` refer to.
  std::vector<std::optional<TabAction>> reports;
  for (std::size_t i = 0; i < tabs; ++i) {
    if (i > 0)
      ImGui::SameLine(0.0f, 2.0f);
    centre_next(row_top, row_h, kTabHeight);
    const auto reported = tab_strip_ui(app, fonts, i, w);
    if (!reported)
      reports.emplace_back();
    else
      reports.push_back(TabAction{reported->kind == TabStripAction::Kind::Close ? TabAction::Kind::Close
                                                                                : TabAction::Kind::Switch,
                                  reported->index});
  }

  ImGui::SameLine();
  centre_next(row_top, row_h, frame_height(fonts, 16.0f));
  bool new_design = false;
  {
    FontScope font(fonts, 16.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kTextColour));
    new_design = ImGui::Button("+##new_design");
    ImGui::PopStyleColor();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Nový návrh");
  choice.tab = bar_tab_action(reports, new_design);

  choice.menu = cloud_control_ui(app, fonts, row_top);
  ImGui::PopStyleColor(3);
  return choice;
}

// Meant to be called with the choice app_bar_ui returned. While work is running the choice is
// dropped, not kept for later, so the user has to repeat it.
void perform_app_bar(App& app, AppBarChoice choice) {
  // While a recompute or a command's file read runs only its progress window is offered: no tab
  // changes under it.
  if (app.recompute_running() || file_read_running(app))
    return;
  // The three parts of a choice are independent and are handled in this order: file, tab, account
  // menu.
  if (choice.open_request)
    open_in_tab(app, *choice.open_request);
  if (choice.tab) {
    switch (choice.tab->kind) {
    case TabAction::Kind::Switch:
      park_active_tab(app, choice.tab->index);
      break;
    case TabAction::Kind::Close:
      close_tab(app, choice.tab->index);
      break;
    case TabAction::Kind::NewDesign:
      (void)new_design_tab(app);
      break;
    }
  }
  if (!choice.menu)
    return;
  account_menu_action(app, *choice.menu);
}

void toolbar_ui(App& app, const platform::Fonts* fonts) {
  const float row_top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour_vec(kHoverFill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour_vec(opaque(196, 220, 246)));
  workspace_switch_ui(fonts, row_top);
  vertical_separator();
  // Read once, so the mode label and the categories agree within a frame even if the session
  // changes later.
  const bool sketch = sketch_mode(app);
  mode_label_ui(fonts, sketch, row_top);
  bool first = true;
  // A separator goes between categories but not before the first, which follows the mode label
  // directly. SameLine is needed in both cases, since neither the label nor the separator
  // continues the line.
  for (CommandGroup category : toolbar_categories(sketch)) {
    if (!first)
      vertical_separator();
    first = false;
    ImGui::SameLine();
    toolbar_category_frame(app, fonts, category, row_top);
  }
  ImGui::PopStyleColor(3);
}

} // namespace kovra::app::ui
