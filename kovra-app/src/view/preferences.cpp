// The preferences window and its gear.

#include "kovra-app/src/view/preferences.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app {

namespace {

// Draws the gear in the corner of the 3D view and, while it is switched on, the preferences window
// above it. settings_overlays places both, and the row functions edit the Settings object
// directly, so a change holds at once without a confirm step. It copies a few values before the
// window is drawn and compares them afterwards, which is how it learns that the icon pack must be
// loaded or the scene rebuilt. The rows depend on the two-column table that preferences_body opens
// around them.
constexpr float kGearSize = 28.0f;
constexpr float kBodyMinWidth = 300.0f;
constexpr std::array kPresets{MousePreset::Fusion, MousePreset::Tinkercad, MousePreset::SolidWorks};

// Adds one labelled checkbox bound to `value`. The hover test refers to the item submitted last,
// so it has to stay directly behind the checkbox.
void preference_check_row(const platform::Fonts* fonts, std::string_view label, const char* id, bool& value,
                          std::string_view tooltip = {}) {
  ui::grid_row_begin(fonts, label);
  ui::checkbox(id, &value);
  if (!tooltip.empty() && ImGui::IsItemHovered())
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
}

// An empty name in the settings stands for no pack, and kNoIconPack is just the text shown for it.
// Choosing that entry clears the name instead of storing the text.
void icon_pack_row(Settings& settings, const platform::Fonts* fonts,
                   const std::optional<std::filesystem::path>& assets) {
  ui::grid_row_begin(fonts, "Sada ikon");
  // Listed anew in every frame the window is open, so a pack copied into the folder appears at once.
  const std::vector<std::string> packs = list_icon_packs_in(assets);
  // The stored name is shown even if its pack is no longer in the list; then no listed pack is
  // marked as selected.
  const std::string shown = settings.iconpack.empty() ? std::string(kNoIconPack) : settings.iconpack;
  ImGui::SetNextItemWidth(-1.0f);
  // ImGui wants EndCombo only after a BeginCombo that returned true, so it stays inside this
  // block.
  if (ImGui::BeginCombo("##set_iconpack", shown.c_str())) {
    if (ImGui::Selectable(std::string(kNoIconPack).c_str(), settings.iconpack.empty()))
      settings.iconpack.clear();
    for (const std::string& name : packs)
      if (ImGui::Selectable(name.c_str(), settings.iconpack == name))
        settings.iconpack = name;
    ImGui::EndCombo();
  }
}

void mouse_row(Settings& settings, const platform::Fonts* fonts) {
  ui::grid_row_begin(fonts, "Ovládání myši");
  const std::string shown(mouse_preset_name(settings.mouse));
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##set_mouse", shown.c_str())) {
    for (MousePreset p : kPresets)
      if (ImGui::Selectable(std::string(mouse_preset_name(p)).c_str(), settings.mouse == p))
        settings.mouse = p;
    ImGui::EndCombo();
  }
  // Read after the combo, so the tooltip describes a preset chosen in this same frame.
  if (ImGui::IsItemHovered()) {
    const std::string_view d = mouse_preset_description(settings.mouse);
    ImGui::SetTooltip("%.*s", static_cast<int>(d.size()), d.data());
  }
}

// Edits the step that linear_drag_value rounds to, kept within 0 to 100 mm. The final assignment
// turns 250 into 100 and -3 into 0; NaN fails both comparisons and also ends as 0.
void snap_row(Settings& settings, const platform::Fonts* fonts) {
  ui::grid_row_begin(fonts, "Krok přichycení");
  const double lo = 0.0, hi = 100.0;
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::DragScalar("##set_snap_step", ImGuiDataType_Double, &settings.snap_step, 0.1f, &lo, &hi, "%.1f mm",
                    ImGuiSliderFlags_AlwaysClamp);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Tah úchytu přichytává po tomto kroku (0 = bez přichycení); otáčení po 15°");
  // A typed value can reach the field without passing the clamp of a drag.
  settings.snap_step = settings.snap_step > hi ? hi : settings.snap_step >= lo ? settings.snap_step : lo;
}

} // namespace

// Fusion leaves the switch and shares the last return with values outside the enumeration, so the
// function returns a text in any case.
std::string_view mouse_preset_description(MousePreset preset) noexcept {
  switch (preset) {
  case MousePreset::Tinkercad:
    return "Kolečko zoom, prostřední tlačítko posun, pravé tlačítko otáčení";
  case MousePreset::SolidWorks:
    return "Shift + kolečko zoom, Ctrl + prostřední posun, prostřední otáčení";
  case MousePreset::Fusion:
    break;
  }
  return "Kolečko zoom, prostřední tlačítko posun, Shift + prostřední otáčení";
}

// The flag is both shown as the button's state and flipped by a click, so the same gear opens and
// closes the window.
void settings_gear_button(bool& open) {
  if (ui::icon_button("settings_gear", ui::IconRef{"", static_cast<PaintedIcon>(63)}, kGearSize, open,
                      "Předvolby")
          .clicked)
    open = !open;
}

// Writes false on a click and otherwise leaves the flag alone, so the caller has to set it to true
// beforehand.
void preferences_close_button(bool& keep_open) {
  if (ImGui::SmallButton("×"))
    keep_open = false;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Zavřít");
}

void preferences_header(bool& keep_open, const platform::Fonts* fonts) {
  {
    ui::FontScope title(fonts, 12.0f, true);
    ImGui::TextUnformatted("PŘEDVOLBY");
  }
  // This is the width of the small button: its text plus the frame padding on both sides. It is
  // measured after the title's font scope has closed, in the font the button itself uses.
  // Subtracting it from the right edge of the content puts the button flush right.
  const float w = ImGui::CalcTextSize("×").x + 2.0f * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
  preferences_close_button(keep_open);
}

// The order of the calls is the order of the rows on the screen. It must run between BeginTable
// and EndTable.
void preferences_contents(Settings& settings, const platform::Fonts* fonts,
                          const std::optional<std::filesystem::path>& assets) {
  icon_pack_row(settings, fonts, assets);
  preference_check_row(fonts, "Mřížka", "##set_show_grid", settings.show_grid);
  preference_check_row(fonts, "Viditelné hrany", "##set_show_edges", settings.show_edges);
  preference_check_row(fonts, "Animovat přechody pohledu", "##set_animate_camera", settings.animate_camera);
  mouse_row(settings, fonts);
  preference_check_row(fonts, "Obrátit směr zoomu", "##set_reverse_zoom", settings.reverse_zoom);
  preference_check_row(fonts, "Otáčet kolem bodu pod kurzorem", "##set_camera_pivot", settings.camera_pivot);
  preference_check_row(fonts, "Automaticky natočit pohled na náčrt", "##set_look_at_sketch",
                       settings.look_at_sketch);
  preference_check_row(fonts, "Úchyty v pohledu", "##set_handles", settings.handles,
                       "Úchyty a šipky příkazu ve 3D pohledu (jen s otevřeným panelem kroku)");
  snap_row(settings, fonts);
}

void preferences_body(bool& keep_open, Settings& settings, const platform::Fonts* fonts,
                      const std::optional<std::filesystem::path>& assets) {
  preferences_header(keep_open, fonts);
  {
    // Without vertical item spacing the separator adds no extra gap below itself; the horizontal
    // spacing is kept as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
  }
  // 12 points between the columns and 8 between the rows.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
  // BeginTable may return false, and then neither rows nor EndTable may follow. The style pushed
  // above is popped outside the block so that the stack balances in both cases.
  if (ImGui::BeginTable("settings_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthFixed, 150.0f);
    preferences_contents(settings, fonts, assets);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // With no pack in memory the count reads 0, and a missing assets folder shows a text in place of
  // the path.
  const auto pack = icon_pack_from_memory();
  const std::string info = fmt::format("Ikon v sadě: {}\nAssets: {}", pack ? pack->textures.size() : 0,
                                       assets ? assets->string() : std::string("nenalezeny"));
  ui::FontScope small(fonts, 11.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, kPreferencesInfoColour);
  ImGui::TextUnformatted(info.c_str());
  ImGui::PopStyleColor();
}

namespace {

// Gap kept between the window at its largest and the left and top edges of the view.
constexpr float kPreferencesMargin = 8.0f;

} // namespace

// Call once per frame inside an ImGui frame. A click on the gear takes effect in the same frame,
// since the flag is tested after the button was drawn.
void settings_overlays(App& app, platform::FrameContext& frame) {
  const ViewportRect& v = app.viewport;
  // With no window padding the 28-point gear ends 12 points from the right edge and 8 from the
  // bottom. The preferences window shares that right edge and ends 12 points above the gear.
  ImGui::SetNextWindowPos(ImVec2(v.max_x - 40.0f, v.max_y - 36.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("settings_gear", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBackground);
  settings_gear_button(app.show_preferences);
  ImGui::End();
  ImGui::PopStyleVar();
  if (!app.show_preferences)
    return;

  // Copies, not references: the rows write into these settings, and the comparisons at the end
  // need the old values.
  const std::string pack_before = app.user_settings.iconpack;
  const bool grid_before = app.user_settings.show_grid;
  const bool edges_before = app.user_settings.show_edges;
  bool keep_open = true;
  // The pivot (1, 1) pins the window's lower right corner, so a growing window extends up and to
  // the left.
  ImGui::SetNextWindowPos(ImVec2(v.max_x - 12.0f, v.max_y - 48.0f), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  // Inside the view above its bottom corner: in a small window the rows scroll.
  const float min_width = kBodyMinWidth + 2.0f * ImGui::GetStyle().WindowPadding.x;
  // In a view of 1000 by 700 from (0, 0) this allows 980 by 644. The lower bounds keep the largest
  // width from falling below the smallest and the height from going negative in a tiny view.
  const ImVec2 room(std::max(min_width, v.max_x - 12.0f - (v.min_x + kPreferencesMargin)),
                    std::max(0.0f, v.max_y - 48.0f - (v.min_y + kPreferencesMargin)));
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), room);
  // The part after ### alone forms the window's identity, so the visible title can change without
  // making it a new window.
  ImGui::Begin("PŘEDVOLBY###settings_window", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  preferences_body(keep_open, app.user_settings, frame.fonts, assets_dir());
  ImGui::End();

  if (!keep_open)
    app.show_preferences = false;
  // Loading is tied to a changed name, so choosing the current pack again loads nothing.
  if (app.user_settings.iconpack != pack_before)
    load_icon_pack(app.gui, frame.textures, app.user_settings.iconpack);
  // Of the preferences, grid and edges are the ones that mark the scene for rebuilding here.
  if (app.user_settings.show_grid != grid_before || app.user_settings.show_edges != edges_before)
    app.caches.scene_dirty = true;
}

} // namespace kovra::app
