/*
 * Draws the model browser, a floating tree of the document's settings, origin, construction
 * elements, components, bodies, sketches, joints and section analyses. browser_area places the
 * window; browser_panel takes one Tree snapshot per frame and passes it through the part
 * functions, which share section for folding and row for the lines. Changes to bodies, steps and
 * components are queued in the app's action lists, while picks, the origin's eye and section
 * analyses are handled during the drawing. Open states live in the GUI window's storage under
 * tree_key, so the drawing needs a current GUI window.
 */
#include "kovra-app/src/ui/panel/browser.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/edit/browser_rows.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/tools/edit/section.hpp"
#include "kovra-app/src/tools/files/components.hpp"
#include "kovra-app/src/ui/bars.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/src/view/apply_picks.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::ui {

namespace {

constexpr float kRow = 18.0f;        // row height, and the space before every row
constexpr float kArrowWidth = 14.0f; // the open/closed arrow of a section header
constexpr float kIndent = 10.0f;     // of a section's body under its header
constexpr ImU32 kArrowColour = opaque(112, 116, 122);
constexpr IconRef kSectionIcon{{}, static_cast<PaintedIcon>(66)};
constexpr IconRef kSettingsIcon{{}, static_cast<PaintedIcon>(63)};
constexpr IconRef kSolidIcon{{}, static_cast<PaintedIcon>(64)};

// A sketch or construction row: its timeline index and summary.
struct StepRow {
  // Position among all timeline steps, not among the rows listed: step_eye compares it with the
  // marker, and EditStep carries it.
  std::size_t index = 0;
  // Points into Tree::steps, so that list must stay unchanged while rows are in use.
  const doc::StepSummary* step = nullptr;
};

// Everything the tree reads more than once in a frame, taken when the document section starts.
struct Tree {
  Tree(App& a, const platform::Fonts* f) : app(a), fonts(f) {}
  App& app;
  const platform::Fonts* fonts = nullptr;
  doc::Document* doc = nullptr; // none: the demo document
  // Shift or Ctrl is held, and picks are passed on as additive.
  bool additive = false;
  std::vector<SelectionItem> highlight;
  TimelineModel steps;
  // The bodies by component (0: the document root; component ids are never 0).
  std::unordered_map<doc::CompId, std::vector<BodySummary>> bodies;
  // Empty without a document, which also keeps body rows from being dragged.
  std::vector<ComponentTarget> targets;
  // An inner none means the step belongs to the document root. With a document, a sketch missing
  // from this map is listed under no component.
  std::unordered_map<doc::StepId, std::optional<doc::CompId>> step_comp;
  // None: the document root is the active one.
  std::optional<doc::CompId> active;
};

// The open state of a section is kept under its key, hashed under the browser window so that it
// does not depend on what the rows above have pushed; the pair keys hash the component too (0 for
// the document root, as component ids are never 0).
ImGuiID tree_key(const char* key) {
  return ImHashStr(key, 0, ImGui::GetCurrentWindow()->ID);
}
ImGuiID tree_key(const char* key, std::optional<doc::CompId> comp) {
  const doc::CompId id = comp.value_or(0);
  // The key's hash is the seed, so the bodies and the sketches of one component fold independently
  // of each other.
  return ImHashData(&id, sizeof id, tree_key(key));
}

// An item's own id among its siblings, from a tag and a 64-bit number.
class RowId {
public:
  RowId(const char* tag, std::uint64_t n) {
    ImGui::PushID(tag);
    // PushID takes an int, so the upper 32 bits are folded into the lower ones instead of being
    // cut off: 0x200000001 becomes 3.
    ImGui::PushID(static_cast<int>(n ^ (n >> 32)));
  }
  ~RowId() {
    ImGui::PopID();
    ImGui::PopID();
  }
  // A copy would pop two ids it never pushed.
  RowId(const RowId&) = delete;
  RowId& operator=(const RowId&) = delete;
};

// The arrow of a collapsing header: its open state is kept under `key` in the window's storage.
bool header_arrow(ImGuiID key, bool default_open) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The default counts only until the first click stores a value.
  bool open = storage->GetBool(key, default_open);
  ImGui::PushID(static_cast<int>(key));
  if (ImGui::InvisibleButton("##arrow", ImVec2(kArrowWidth, kRow))) {
    open = !open;
    storage->SetBool(key, open);
  }
  ImGui::PopID();
  // PopID adds no item, so this is still the rectangle of the arrow's button.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 c(min.x + kArrowWidth / 2.0f, min.y + kRow / 2.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (open)
    dl.AddTriangleFilled(ImVec2(c.x - 4, c.y - 2), ImVec2(c.x + 4, c.y - 2), ImVec2(c.x, c.y + 3),
                         kArrowColour);
  else
    dl.AddTriangleFilled(ImVec2(c.x - 2, c.y - 4), ImVec2(c.x + 3, c.y), ImVec2(c.x - 2, c.y + 4),
                         kArrowColour);
  // Puts the header that the caller draws next on the arrow's line, without a gap.
  ImGui::SameLine(0.0f, 0.0f);
  return open;
}

void flip_open(ImGuiID key, bool default_open) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // default_open must equal the one given to header_arrow. While nothing is stored, a section that
  // opens by default has to flip to closed; a default of false here would store open again, and
  // the first click would seem to do nothing.
  storage->SetBool(key, !storage->GetBool(key, default_open));
}

// A collapsing section: the arrow, the header the caller draws, and when open the indented body.
template <class Header, class Body>
void section(ImGuiID key, bool default_open, Header&& header, Body&& body) {
  // Read before the header runs, so a click on the arrow shows in this frame, whereas a flip_open
  // made by the header shows in the next.
  const bool open = header_arrow(key, default_open);
  std::forward<Header>(header)();
  if (!open)
    return;
  ImGui::Indent(kIndent);
  std::forward<Body>(body)();
  ImGui::Unindent(kIndent);
}

// A header that is a plain label: clicking it opens or closes the section as the arrow does.
void plain_header(const Tree& t, ImGuiID key, bool default_open, std::string_view label) {
  if (hide_show_toggle(t.fonts, kNotSwitchable, kSectionIcon, label, false).label.clicked)
    flip_open(key, default_open);
}

// A row below a section header: the leading space, then the eye, icon and label.
ToggleRowResponse row(const platform::Fonts* fonts, int visibility, IconRef icon, std::string_view label,
                      bool highlighted) {
  // A row outside the visible part of the area only takes its place: a tree of hundreds of
  // bodies stays cheap to draw and within what one draw list can hold.
  if (!ImGui::IsRectVisible(ImVec2(kBrowserContentWidth, kRow))) {
    // Keeps the row's height in the layout, so the scroll range does not depend on what is in
    // view. The empty response reports no click, hover or toggle, so callers need no case for rows
    // out of sight.
    ImGui::Dummy(ImVec2(kRow, kRow));
    return {};
  }
  ImGui::Dummy(ImVec2(kRow, kRow));
  ImGui::SameLine(0.0f, 0.0f);
  return hide_show_toggle(fonts, visibility, icon, label, highlighted);
}
ToggleRowResponse row(const Tree& t, int visibility, IconRef icon, std::string_view label, bool highlighted) {
  return row(t.fonts, visibility, icon, label, highlighted);
}

bool highlighted(const Tree& t, std::uint8_t kind, std::uint64_t id, std::uint8_t sub_kind = 0) {
  SelectionItem item;
  item.kind = kind;
  item.id = id;
  item.sub_kind = sub_kind;
  // pick fills the same three fields, so a change in how a row names its item belongs in both
  // functions.
  return selection_contains(t.highlight, item);
}

void pick(Tree& t, std::uint8_t kind, std::uint64_t id, std::uint8_t sub_kind = 0) {
  SelectionItem item;
  item.kind = kind;
  item.id = id;
  item.sub_kind = sub_kind;
  pick_items(t.app, {item}, t.additive);
}

// The row's context menu, opened by its right click; drawn every frame while open.
template <class Menu> void row_menu(const Tree& t, bool open_now, Menu&& menu) {
  // Every row uses the same popup name. The RowId around the row is what keeps the popups apart,
  // so row_menu has to be called inside that scope.
  if (open_now)
    ImGui::OpenPopup("row_menu");
  if (!ImGui::BeginPopup("row_menu"))
    return;
  {
    // The inner block ends the font scope before EndPopup, so the font is popped in the same
    // window that pushed it.
    FontScope font(t.fonts, kMenuLabelSize);
    std::forward<Menu>(menu)();
  }
  ImGui::EndPopup();
}

// A body dropped on the last item: its key. `hovering` is set while one is dragged over it.
std::optional<doc::BodyId> body_dropped(bool& hovering) {
  hovering = false;
  if (!ImGui::BeginDragDropTarget())
    return std::nullopt;
  std::optional<doc::BodyId> out;
  // Accepting before delivery yields the payload while the mouse button is still down, which is
  // what sets `hovering`; the key is returned only on release. The GUI's own target rectangle is
  // switched off, and component_row draws an outline of its own.
  const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
      kBodyPayload, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
  if (payload) {
    hovering = true;
    // The size is checked before the copy, so that exactly one BodyId is read.
    if (payload->IsDelivery() && payload->DataSize == static_cast<int>(sizeof(doc::BodyId))) {
      doc::BodyId key;
      // Copied bytewise, as the payload is a plain byte buffer that promises no alignment.
      std::memcpy(&key, payload->Data, sizeof key);
      out = key;
    }
  }
  ImGui::EndDragDropTarget();
  return out;
}

// The eye rule of sketches and construction elements: shown unless hidden in the view or at or
// after the marker.
int step_eye(const Tree& t, const StepRow& r) {
  // With the marker at 3, steps 0 to 2 show unless hidden in the view, and the eye of step 3 is
  // closed whatever the view says.
  return !t.app.hidden_overlays.contains(r.step->id) && r.index < t.steps.marker ? kShown : kHidden;
}

// The in-place name edit: focused when it appears; losing the focus ends it and queues the
// name as typed, unless Escape ended it.
void rename_edit(App& app, doc::CompId comp) {
  // The buffer must hold a value; component_row calls this only when it does.
  ComponentRename& rename = app.component_rename;
  // Has to be computed under the same id stack as the InputText below, or the focus test would
  // compare with another item.
  const ImGuiID id = ImGui::GetID("##comp_name");
  const ImGuiContext& g = *GImGui;
  // Focus is requested only if the field was active neither now nor in the previous frame. In the
  // frame it loses focus the previous id still matches, so the focus is not grabbed back and the
  // deactivation below can be seen.
  if (g.ActiveId != id && g.ActiveIdPreviousFrame != id)
    ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(140.0f);
  ImGui::InputText("##comp_name", &*rename.buffer, ImGuiInputTextFlags_AutoSelectAll);
  if (!ImGui::IsItemDeactivated())
    return;
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  // The text is taken before the reset. An empty buffer ends the edit, so component_row draws the
  // ordinary row again from the next frame.
  std::string text = std::move(*rename.buffer);
  rename.buffer.reset();
  if (!escape)
    app.component_actions.emplace_back(RenameComponent{std::move(text), comp});
}

// The header row of the document (comp none) or of a component.
void component_row(Tree& t, std::optional<doc::CompId> comp, std::string_view label) {
  // The demo document gets a plain caption with no eye, drop target or menu.
  if (!t.doc) {
    hide_show_toggle(t.fonts, kNotSwitchable, kComponentIcon, label, false);
    return;
  }
  RowId id("comp_row", comp.value_or(0));
  // Taken before anything is drawn, as the top left corner of the drop outline.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const bool active = comp == t.active;
  // Choosing the component that is already active queues nothing.
  if (active_component_ui(active) && !active)
    t.app.component_actions.emplace_back(ActivateComponent{comp});
  // During a rename the edit takes the place of the label row, so the component has no eye, drop
  // target or context menu until it ends.
  if (comp && t.app.component_rename.buffer && t.app.component_rename.comp == *comp) {
    rename_edit(t.app, *comp);
    return;
  }
  // The document root has no visibility of its own: for comp none the eye is not switchable, and
  // `shown` is false.
  const bool shown = comp && doc::doc_component_visible(*t.doc, *comp);
  const ToggleRowResponse r = hide_show_toggle(t.fonts, comp ? (shown ? kShown : kHidden) : kNotSwitchable,
                                               kComponentIcon, label, false);
  if (r.toggle_clicked && comp)
    t.app.component_actions.emplace_back(ToggleComponentShown{*comp});
  bool hovering = false;
  // Has to follow the toggle directly, as a drop target attaches to the last item. A drop on the
  // root row queues a move with comp none, which takes the body to the document root.
  if (const auto key = body_dropped(hovering))
    t.app.component_actions.emplace_back(MoveBodyToComponent{*key, comp});
  if (hovering)
    ImGui::GetWindowDrawList()->AddRect(ImVec2(start.x - 2.0f, start.y - 2.0f),
                                        ImVec2(r.label.max.x + 2.0f, r.label.max.y + 2.0f), kDropOutline,
                                        2.0f, 0, 1.5f);
  std::optional<std::string> name;
  if (comp)
    if (const auto found = doc::doc_find_component(*t.doc, *comp))
      name = found->name;
  row_menu(t, r.label.secondary_clicked, [&] { component_menu(t.app, active, comp, name, shown); });
}

void bodies_part(Tree& t, std::optional<doc::CompId> comp) {
  const auto it = t.bodies.find(comp.value_or(0));
  // A component without bodies gets no header. The document root keeps its header even when empty,
  // so bodies can still be dropped on it.
  if (it == t.bodies.end() && comp)
    return;
  static const std::vector<BodySummary> kNone;
  const std::vector<BodySummary>& bodies = it == t.bodies.end() ? kNone : it->second;
  const ImGuiID key = tree_key("tree_bodies", comp);
  // Every component has a "Tělesa" header: its items need the component in their ids.
  RowId scope("tree_bodies", comp.value_or(0));
  section(
      key, true,
      [&] {
        // The eye is open only when all the bodies are visible; an empty list counts as all
        // visible.
        const ToggleRowResponse r = hide_show_toggle(t.fonts, all_bodies_visible(bodies) ? kShown : kHidden,
                                                     kSectionIcon, "Tělesa", false);
        // Queues one toggle per body that has to change; bodies_eye_toggles chooses which.
        if (r.toggle_clicked)
          for (PanelAction& a : bodies_eye_toggles(bodies))
            t.app.panel_actions.push_back(std::move(a));
        if (r.label.clicked)
          flip_open(key, true);
        bool hovering = false;
        if (const auto dropped = body_dropped(hovering))
          t.app.component_actions.emplace_back(MoveBodyToComponent{*dropped, comp});
      },
      [&] {
        for (const BodySummary& b : bodies) {
          RowId id("body", b.id);
          const ToggleRowResponse r = row(t, b.visible ? kShown : kHidden, b.mesh ? kMeshIcon : kSolidIcon,
                                          b.name, highlighted(t, kSelectionBody, b.id));
          // The drag source attaches to the row just drawn, so it stands before anything that adds
          // another item. With no targets there is nowhere to drop a body, and no drag starts.
          if (!t.targets.empty() && ImGui::BeginDragDropSource()) {
            // The GUI copies these bytes. Their size must stay that of BodyId, since body_dropped
            // ignores a delivery of another size.
            ImGui::SetDragDropPayload(kBodyPayload, &b.key, sizeof b.key);
            ImGui::TextUnformatted(b.name.c_str());
            ImGui::EndDragDropSource();
          }
          if (r.toggle_clicked)
            t.app.panel_actions.emplace_back(ToggleBody{b.id});
          if (r.label.clicked)
            pick(t, kSelectionBody, b.id);
          row_menu(t, r.label.secondary_clicked, [&] { body_menu(t.app, b, t.targets); });
        }
      });
}

void sketches_part(Tree& t, std::optional<doc::CompId> comp) {
  std::vector<StepRow> rows;
  for (std::size_t i = 0; i < t.steps.steps.size(); ++i) {
    const doc::StepSummary& s = t.steps.steps[i];
    if (s.kind != "sketch")
      continue;
    if (t.doc) {
      // For the root, comp is none and matches the steps whose component is none; other
      // components' sketches are passed over. Without a document all sketches are listed at the
      // root.
      const auto found = t.step_comp.find(s.id);
      if (found == t.step_comp.end() || found->second != comp)
        continue;
    } else if (comp) {
      continue;
    }
    rows.push_back({i, &s});
  }
  if (rows.empty())
    return;
  const ImGuiID key = tree_key("tree_sketches", comp);
  // The header has the same label under every component, so the component goes into its id.
  RowId scope("tree_sketches", comp.value_or(0));
  section(
      key, true, [&] { plain_header(t, key, true, "Náčrty"); },
      [&] {
        for (const StepRow& sr : rows) {
          RowId id("sketch", sr.step->id);
          const int eye = step_eye(t, sr);
          const ToggleRowResponse r =
              row(t, eye, kSketchIcon, sr.step->name, highlighted(t, kSelectionSketch, sr.step->id));
          if (r.toggle_clicked)
            t.app.panel_actions.emplace_back(ToggleStepShown{sr.step->id});
          if (r.label.clicked)
            pick(t, kSelectionSketch, sr.step->id);
          row_menu(t, r.label.secondary_clicked,
                   [&] { sketch_menu(t.app.panel_actions, sr.index, eye == kShown, sr.step->id); });
        }
      });
}

void component_tree_section(Tree& t, std::optional<doc::CompId> comp) {
  bodies_part(t, comp);
  sketches_part(t, comp);
  if (!t.doc)
    return;
  // Each child is a section whose body calls this function again, so every level is indented by a
  // further 10 points and nested components fold with their parent.
  for (const doc::CompId child : doc::doc_component_children(*t.doc, comp)) {
    // A child that cannot be found is left out together with everything below it.
    const auto found = doc::doc_find_component(*t.doc, child);
    if (!found)
      continue;
    // The suffix is fixed text: a component named Rameno is listed as "Rameno:1".
    const std::string label = fmt::format("{}:1", found->name);
    section(
        tree_key("tree_comp", child), true, [&] { component_row(t, child, label); },
        [&] { component_tree_section(t, child); });
  }
}

void settings_section(Tree& t) {
  if (!t.doc) {
    tools::edit::browser_heading_row(t.fonts, kSettingsIcon, "Nastavení dokumentu");
    return;
  }
  const ImGuiID key = tree_key("tree_settings");
  // Closed by default. Only the arrow folds this section: a single click on the label does nothing
  // here, and a double click opens the document settings.
  section(
      key, false,
      [&] {
        const ToggleRowResponse r =
            hide_show_toggle(t.fonts, kNotSwitchable, kSettingsIcon, "Nastavení dokumentu", false);
        if (r.label.double_clicked)
          t.app.show_doc_settings = true;
      },
      [&] {
        const std::string label =
            fmt::format("Jednotky: {}", unit_word(doc::doc_committed_recipe(*t.doc).units));
        const ToggleRowResponse r = row(t, kNotSwitchable, kSettingsIcon, label, false);
        if (r.label.hovered)
          ImGui::SetTooltip("%s", "Změnit jednotky dokumentu");
        if (r.label.clicked)
          t.app.show_doc_settings = true;
      });
}

void origin_section(Tree& t) {
  // The position in this list is the sub_kind of the selection, from 0 for O and 1 for X to 6 for
  // YZ. Reordering the labels would make the rows pick and highlight other elements.
  static constexpr std::array<std::string_view, 7> kLabels{"O", "X", "Y", "Z", "XY", "XZ", "YZ"};
  section(
      tree_key("tree_origin"), false,
      [&] {
        const ToggleRowResponse r =
            hide_show_toggle(t.fonts, t.app.origin_shown ? kShown : kHidden, kSectionIcon, "Počátek", false);
        if (r.toggle_clicked) {
          t.app.origin_shown = !t.app.origin_shown;
          // The flag is changed on the spot rather than queued, so the scene is marked dirty along
          // with it.
          t.app.caches.scene_dirty = true;
        }
        if (r.label.clicked)
          flip_open(tree_key("tree_origin"), false);
      },
      [&] {
        for (std::size_t n = 0; n < kLabels.size(); ++n) {
          RowId id("origin", n);
          const auto sub = static_cast<std::uint8_t>(n);
          // All origin elements share id 0; the sub_kind alone tells them apart.
          if (row(t, kNotSwitchable, origin_icon(kLabels[n]), kLabels[n],
                  highlighted(t, kSelectionOrigin, 0, sub))
                  .label.clicked)
            pick(t, kSelectionOrigin, 0, sub);
        }
      });
}

void construction_section(Tree& t) {
  std::vector<StepRow> rows;
  // The prefix decides, so a new kind that begins with construct_ appears here without further
  // code.
  for (std::size_t i = 0; i < t.steps.steps.size(); ++i)
    if (t.steps.steps[i].kind.starts_with("construct_"))
      rows.push_back({i, &t.steps.steps[i]});
  if (rows.empty())
    return;
  // The key holds no component: construction elements of the whole document share one list, unlike
  // bodies and sketches.
  const ImGuiID key = tree_key("tree_constructs");
  section(
      key, true, [&] { plain_header(t, key, true, "Konstrukce"); },
      [&] {
        for (const StepRow& sr : rows) {
          RowId id("construct", sr.step->id);
          const int eye = step_eye(t, sr);
          const ToggleRowResponse r = row(t, eye, construct_icon(sr.step->kind), sr.step->name,
                                          highlighted(t, kSelectionConstruction, sr.step->id));
          if (r.toggle_clicked)
            t.app.panel_actions.emplace_back(ToggleStepShown{sr.step->id});
          if (r.label.clicked)
            pick(t, kSelectionConstruction, sr.step->id);
          if (r.label.double_clicked)
            t.app.panel_actions.emplace_back(EditStep{sr.index});
          row_menu(t, r.label.secondary_clicked,
                   [&] { construct_menu(t.app.panel_actions, sr.index, eye == kShown, sr.step->id); });
        }
      });
}

void joints_section(Tree& t) {
  // The motion shown in each row is read from the document's steps, so there is no list without a
  // document.
  if (!t.doc)
    return;
  struct JointRow {
    std::size_t index;
    std::uint64_t step;
    std::string label;
  };
  std::vector<JointRow> rows;
  for (std::size_t i = 0; i < t.steps.steps.size(); ++i) {
    const doc::StepSummary& s = t.steps.steps[i];
    if (s.kind != "joint")
      continue;
    std::string_view motion;
    // The motion is looked up through the step's id: a revolute joint named Kloub 1 is listed as
    // "Kloub 1 (Otočný)".
    if (const doc::Step* step = doc::recipe_step_by_id(*t.doc, s.id))
      if (const auto* joint = std::get_if<doc::Joint>(&step->kind))
        motion = joint_motion_label(joint->motion);
    rows.push_back({i, s.id, fmt::format("{} ({})", s.name, motion)});
  }
  if (rows.empty())
    return;
  const ImGuiID key = tree_key("tree_joints");
  section(
      key, true, [&] { plain_header(t, key, true, "Klouby"); },
      [&] {
        for (const JointRow& jr : rows) {
          RowId id("joint", jr.step);
          const ToggleRowResponse r = row(t, kNotSwitchable, kJointIcon, jr.label, false);
          if (r.label.double_clicked)
            t.app.panel_actions.emplace_back(EditStep{jr.index});
          row_menu(t, r.label.secondary_clicked, [&] { joint_menu(t.app, jr.index, jr.step); });
        }
      });
}

// The rows stand in for the inspection tools' own until those are built: name and eye.
void analyses_section(Tree& t) {
  std::vector<SectionEntry>& entries = t.app.section_entries;
  if (entries.empty())
    return;
  // Filled by the rows and their menus and applied after the loop. A removal while drawing would
  // shift the entries and the indices that the remaining rows still use.
  SectionRequests requests;
  const ImGuiID key = tree_key("tree_analysis");
  section(
      key, true, [&] { plain_header(t, key, true, "Analýzy"); },
      [&] {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          RowId id("analysis", i);
          const bool shown = entries[i].enabled;
          const ToggleRowResponse r = row(t, shown ? kShown : kHidden, kAnalysisIcon, entries[i].name, false);
          if (r.toggle_clicked)
            requests.show_hide = i;
          if (r.label.double_clicked)
            requests.edit = i;
          row_menu(t, r.label.secondary_clicked, [&] { section_analysis_menu(i, shown, requests); });
        }
      });
  // An index comes back only when an edit was asked for and still names an entry, so the editor is
  // not opened for one that is gone.
  if (const auto edit = apply_section_requests(entries, t.app.section, requests))
    tools::edit::edit_section_analysis(t.app, *edit);
}

Tree make_tree(App& app, const platform::Fonts* fonts) {
  Tree t(app, fonts);
  t.doc = app.real_document();
  const ImGuiIO& io = ImGui::GetIO();
  t.additive = io.KeyShift || io.KeyCtrl;
  // While a tool runs, the rows light up for the picks of all its inputs instead of the app's
  // selection.
  if (app.tool_session) {
    for (const ToolInput& input : app.tool_session->inputs)
      t.highlight.insert(t.highlight.end(), input.picks.begin(), input.picks.end());
  } else {
    t.highlight = app.selection;
  }
  t.steps = timeline_model(app);
  for (BodySummary& b : browser_bodies(app)) {
    // Read before `b` is moved away. Bodies without a component collect under 0, where bodies_part
    // looks for those of the root.
    const doc::CompId key = b.component.value_or(0);
    t.bodies[key].push_back(std::move(b));
  }
  t.targets = component_targets(app);
  // Without a document `active` stays none and step_comp stays empty, which sketches_part allows
  // for.
  if (t.doc) {
    const doc::Recipe& recipe = doc::doc_committed_recipe(*t.doc);
    t.active = recipe.active;
    t.step_comp.reserve(recipe.steps.size());
    for (const doc::Step& s : recipe.steps)
      t.step_comp.emplace(s.id, s.component);
  }
  return t;
}

} // namespace

std::vector<BodySummary> browser_bodies(const App& app) {
  std::vector<BodySummary> out;
  const BodyList& list = *app.caches.bodies;
  out.reserve(list.size());
  const doc::Document* d = app.real_document();
  for (const BodyView& v : list) {
    // The bodies a preview adds stand for no body of the document.
    if (v.id >= preview_shape_body_id(0))
      continue;
    BodySummary b;
    b.name = v.name;
    b.id = v.id;
    // The packed id serves selection and toggles; the unpacked key serves the document lookup and
    // the drag payload.
    b.key = unpack_body_id(v.id);
    b.visible = v.visible != 0;
    b.mesh = v.mesh != 0;
    // With a document the view's own flag stands and the component is looked up. Without one the
    // body must also be absent from view_hidden to count as visible, and its component stays none.
    if (d)
      b.component = doc::doc_find_body_comp(*d, b.key);
    else
      b.visible = b.visible && std::ranges::find(app.view_hidden, v.id) == app.view_hidden.end();
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<ComponentTarget> component_targets(const App& app) {
  std::vector<ComponentTarget> out;
  const doc::Document* d = app.real_document();
  if (!d)
    return out;
  // The root row is the active tab's document name.
  out.push_back({std::nullopt, tab_document_name(app, app.files.workspace.active_tab)});
  // The root comes first, then the components in the recipe's order.
  for (const doc::Component& c : doc::doc_committed_recipe(*d).components)
    out.push_back({c.id, c.name});
  return out;
}

std::string_view joint_motion_label(doc::JointMotion motion) noexcept {
  switch (motion) {
  case doc::JointMotion::rigid:
    return "Pevný";
  case doc::JointMotion::revolute:
    return "Otočný";
  case doc::JointMotion::slider:
    return "Posuvný";
  case doc::JointMotion::cylindrical:
    return "Válcový";
  case doc::JointMotion::planar:
    return "Rovinný";
  case doc::JointMotion::ball:
    return "Kulový";
  }
  // A motion without a case above gives an empty label.
  return {};
}

IconRef construct_icon(std::string_view kind) noexcept {
  if (kind == "construct_point")
    return {"point", static_cast<PaintedIcon>(48)};
  if (kind == "construct_axis")
    return {"axis", static_cast<PaintedIcon>(47)};
  // Every kind other than point and axis gets the plane picture.
  return {"plane_offset", static_cast<PaintedIcon>(46)};
}

IconRef origin_icon(std::string_view label) noexcept {
  // The length tells the labels apart: O, X, Y and Z have one character and share the axis icon,
  // while XY, XZ and YZ take the plane picture below.
  if (label.size() == 1)
    return {"axis", static_cast<PaintedIcon>(47)};
  return {{}, static_cast<PaintedIcon>(46)};
}

bool all_bodies_visible(std::span<const BodySummary> bodies) noexcept {
  return std::ranges::all_of(bodies, &BodySummary::visible);
}

std::vector<PanelAction> bodies_eye_toggles(std::span<const BodySummary> bodies) {
  // One click brings all bodies to the same state. For shown, hidden, shown this is false, so only
  // the hidden body is toggled and all become visible; when all are shown, each one is toggled and
  // all become hidden.
  const bool all = all_bodies_visible(bodies);
  std::vector<PanelAction> out;
  for (const BodySummary& b : bodies)
    if (b.visible == all)
      out.emplace_back(ToggleBody{b.id});
  return out;
}

// Handles showing or hiding first, then removal, then editing, and ignores an index past the end
// of the list. Showing an entry switches off all the others, so the view follows a single entry.
// The index to edit is returned for the caller to act on, since this function changes only the
// entries and the view.
std::optional<std::size_t> apply_section_requests(std::vector<SectionEntry>& entries, SectionView& view,
                                                  const SectionRequests& requests) {
  if (const auto i = requests.show_hide; i && *i < entries.size()) {
    // Taken before the loop clears every flag. With A shown and B hidden, a request for B turns A
    // off and B on and gives the view B's plane; a request for A turns both off and the view with
    // them.
    const bool now = !entries[*i].enabled;
    for (SectionEntry& e : entries)
      e.enabled = false;
    entries[*i].enabled = now;
    if (now) {
      const SectionEntry& e = entries[*i];
      // The view gets copies of these values, so a later change to the entry does not reach it by
      // itself.
      view.plane = e.plane;
      view.offset = e.offset;
      view.flip = e.flip;
      view.hatch = e.hatch;
      view.enabled = true;
    } else {
      view.enabled = false;
    }
  }
  if (const auto i = requests.remove; i && *i < entries.size()) {
    // Read before the erase, after which the index names the next entry or none.
    const bool was_shown = entries[*i].enabled;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*i));
    // Removing a hidden entry leaves the view as it is.
    if (was_shown) {
      for (SectionEntry& e : entries)
        e.enabled = false;
      view.enabled = false;
    }
  }
  if (requests.edit && *requests.edit < entries.size())
    return requests.edit;
  return std::nullopt;
}

void browser_area(App& app, const platform::Fonts* fonts, ImVec2 view_min) {
  // This and the size bound apply to the next window begun, so both must come before pinned_area.
  // A height of 0 leaves the content height to the GUI.
  ImGui::SetNextWindowContentSize(ImVec2(kBrowserContentWidth, 0.0f));
  // A tree taller than the view scrolls inside it instead of running off its bottom edge.
  const float room = app.viewport.max_y - view_min.y - 2.0f * kBrowserOffset;
  // No bound is set while the viewport has no height or the offsets use up the room. The width is
  // left unbounded, as the content width already fixes it.
  if (app.viewport.max_y > app.viewport.min_y && room > 0.0f)
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, room));
  // The id "browser" is also the name under which next_window_in_view looks up this area's
  // recorded rectangle, so the two have to change together.
  pinned_area("browser", ImVec2(view_min.x + kBrowserOffset, view_min.y + kBrowserOffset), Pin::TopLeft,
              false, AreaFrame{kBrowserFill, 1.0f, kBrowserBorder, 3.0f, ImVec2(8.0f, 6.0f)},
              [&] { browser_panel(app, fonts); });
}

void browser_panel(App& app, const platform::Fonts* fonts) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 2.0f));
  const ImGuiID root = tree_key("browser_root_open");
  const bool open = header_arrow(root, true);
  {
    // The title's font lasts only for this block, so the rows below do not inherit it.
    FontScope font(fonts, 11.0f, true);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kTextColour));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("PROHLÍŽEČ");
    ImGui::PopStyleColor();
    // Popping the colour adds no item, so the click is still tested against the title text.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
      flip_open(root, true);
  }
  if (open) {
    // Built only while the browser is open, so a closed one gathers nothing. The sections below
    // all read this one snapshot, and so agree with each other within the frame.
    Tree t = make_tree(app, fonts);
    const std::string caption = tab_document_name(app, app.files.workspace.active_tab);
    section(
        tree_key("tree_doc"), true, [&] { component_row(t, std::nullopt, caption); },
        [&] {
          settings_section(t);
          tools::edit::browser_heading_row(fonts, kSectionIcon, "Pojmenované pohledy");
          origin_section(t);
          construction_section(t);
          component_tree_section(t, std::nullopt);
          joints_section(t);
          analyses_section(t);
          tools::edit::tree_com_section(app, fonts);
        });
  }
  ImGui::PopStyleVar();
}

// The two-call form of a section. It indents only when it answers true, so browser_section_end has
// to follow an answer of true and must not follow false, or the indentation of later rows would
// shift by 10 points.
bool browser_section_begin(const platform::Fonts* fonts, const char* key, std::string_view heading) {
  const ImGuiID id = tree_key(key);
  const bool open = header_arrow(id, true);
  // The state returned was read before this click, so a click on the heading takes effect in the
  // next frame.
  if (hide_show_toggle(fonts, kNotSwitchable, kSectionIcon, heading, false).label.clicked)
    flip_open(id, true);
  if (open)
    ImGui::Indent(kIndent);
  return open;
}

void browser_section_end() {
  ImGui::Unindent(kIndent);
}

// Uses the same row as the tree itself, so it too answers with an empty response when scrolled out
// of view, and it is never highlighted.
ToggleRowResponse browser_section_row(const platform::Fonts* fonts, int visibility, IconRef icon,
                                      std::string_view label) {
  return row(fonts, visibility, icon, label, false);
}

} // namespace kovra::app::ui
