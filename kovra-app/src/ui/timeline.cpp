/*
 * Draws the steps of a document as a strip of boxes with a draggable marker, and turns clicks,
 * drags and menu choices into requests to the App. timeline_ui builds a TimelineModel in each
 * frame and works on it until the frame's end; edits are appended to panel_actions instead of
 * being applied here. Three numberings meet: a step's index in the recipe, its box's position
 * among the listed steps, and the slot, a place between boxes or at an end. The model translates
 * between them, and queued actions carry recipe positions. The state of a marker drag lives in the
 * App because it outlasts a frame.
 */
#include "kovra-app/src/ui/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/element_ops.hpp"

namespace kovra::app::ui {

namespace {

constexpr ImU32 kMarkerLine = opaque(216, 216, 216);
constexpr ImU32 kSuppressedLine = opaque(128, 128, 128);
constexpr float kMarkerHalfWidth = 4.0f; // drawn
constexpr float kMarkerHalfReach = 7.0f; // interactive
constexpr float kIconInset = 3.0f;
constexpr std::string_view kMouseHint = "Dvojklik: upravit, pravý klik: další volby, tah: přesunout";

// Status numbers of a step summary.
constexpr std::uint8_t kWarning = 1, kError = 2, kSuppressed = 3;

// 255 gives lround(114.75) = 115, the alpha that faded_fill passes, so colour and alpha shrink by
// the same factor.
std::uint8_t faded(std::uint8_t c) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(c * 0.45), 0L, 255L));
}

struct BoxColours {
  std::array<std::uint8_t, 3> fill;
  ImU32 outline;
};

BoxColours box_colours(std::uint8_t status) {
  switch (status) {
  case kError:
    return {{246, 196, 192}, kStepErrorOutline};
  case kWarning:
    return {{251, 231, 166}, kStepWarningOutline};
  // Suppressed steps land here too; timeline_ui marks them with a slanted line and a tinted icon.
  default:
    return {{255, 255, 255}, kStepOutline};
  }
}

// The demo document keeps its steps as timeline entries; as summaries they have no suppressed
// state.
std::vector<doc::StepSummary> demo_summaries(const MockDocument& mock) {
  std::vector<doc::StepSummary> out;
  out.reserve(mock.features.size());
  for (const MockFeature& f : mock.features) {
    doc::StepSummary s;
    // The cast relies on the demo's status kinds being numbered like kWarning and kError.
    s.status = static_cast<std::uint8_t>(f.status.kind);
    if (f.status.kind != FeatureStatus::Kind::Ok)
      s.text = f.status.text;
    s.kind = f.kind;
    s.name = f.name;
    s.id = f.id;
    out.push_back(std::move(s));
  }
  return out;
}

bool pointer_known() {
  return ImGui::IsMousePosValid();
}

// The step menu of one box; every item closes it.
void timeline_step_menu(App& app, const doc::StepSummary& step, std::size_t index) {
  // OpenPopup and BeginPopup need the same ID stack, so this has to be called while the IDs of the
  // box are still pushed.
  if (!ImGui::BeginPopup("tl_step_menu"))
    return;
  if (ImGui::MenuItem("Upravit prvek"))
    app.panel_actions.emplace_back(EditStep{index});
  // The model marks suppressed steps after the marker too, so the item's wording and the value it
  // sends agree for them as well.
  const bool suppressed = step.status == kSuppressed;
  if (ImGui::MenuItem(suppressed ? "Zrušit potlačení" : "Potlačit prvek"))
    app.panel_actions.emplace_back(SetSuppressed{index, !suppressed});
  if (ImGui::MenuItem("Přejmenovat"))
    app.step_rename = StepRename{index, step.name};
  ImGui::Separator();
  if (ImGui::MenuItem("Smazat"))
    app.panel_actions.emplace_back(DeleteStep{index});
  ImGui::EndPopup();
}

// A marker drag in this frame: a new marker is queued once per slot change; while a recompute
// runs it is only remembered, and sent by the App in the first frame without one.
void drag_marker(App& app, const TimelineModel& model, float left, std::size_t k) {
  MarkerDrag& drag = app.marker_drag;
  const std::size_t slot = timeline_slot_at(left, ImGui::GetIO().MousePos.x, k);
  const bool recomputing = app.recompute_running();
  if (!recomputing)
    drag.wanted.reset();
  // Back on the marker's own slot there is nothing to send, and a target remembered earlier in the
  // drag is withdrawn. Slots are compared rather than markers because unlisted steps let several
  // markers share one: with {1, 4, 5} listed, markers 3 and 4 both lie in slot 1.
  if (slot == model.marker_slot()) {
    if (recomputing)
      drag.wanted.reset();
    return;
  }
  const std::size_t target = model.marker_for_slot(slot);
  if (recomputing) {
    drag.wanted = target;
  } else if (drag.last_queued != target) {
    app.panel_actions.emplace_back(SetMarker{target});
    // Keeps later frames with the pointer in the same slot from queuing this marker again before
    // the model has followed.
    drag.last_queued = target;
  }
}

} // namespace

// Room for k boxes and their k + 1 slots, with one inset at each end.
ImVec2 timeline_strip_size(std::size_t k) noexcept {
  return ImVec2(kTimelinePitch * static_cast<float>(k) + 2.0f * kTimelineInset, kTimelineStripHeight);
}

// Box j stands midway between slots j and j + 1.
float timeline_box_centre_x(float left, std::size_t j) noexcept {
  return left + kTimelineInset + kTimelinePitch * static_cast<float>(j) + kTimelinePitch / 2.0f;
}

float timeline_slot_x(float left, std::size_t s) noexcept {
  return left + kTimelineInset + kTimelinePitch * static_cast<float>(s);
}

std::size_t timeline_slot_at(float left, float x, std::size_t k) noexcept {
  const double slot = std::round((static_cast<double>(x) - left - kTimelineInset) / kTimelinePitch);
  if (!(slot > 0.0)) // also NaN
    return 0;
  return slot >= static_cast<double>(k) ? k : static_cast<std::size_t>(slot);
}

// Counts the listed steps before the marker; the binary search needs `listed` in ascending order.
// For {1, 4, 5} a marker of 3 or 4 gives slot 1, and 6 gives slot 3.
std::size_t TimelineModel::marker_slot() const noexcept {
  return static_cast<std::size_t>(std::ranges::lower_bound(listed, marker) - listed.begin());
}

// A slot stands for the marker just before the step on its right: for {1, 4, 5}, slot 1 gives 4.
// The last slot has no such step and gives 6, one past the last listed step, even if unlisted
// steps follow.
std::size_t TimelineModel::marker_for_slot(std::size_t slot) const noexcept {
  if (slot < listed.size())
    return listed[slot];
  return listed.empty() ? 0 : listed.back() + 1;
}

// Returns the step's old index and its index after the move, or nothing when it would stay. In {0,
// 1, 2, 3}, box 1 dropped on slot 3 has target 3; taking the step out shifts the later ones down,
// so this becomes 2. Slots 1 and 2 both lead back to 1 and give nothing.
std::optional<std::pair<std::size_t, std::size_t>> TimelineModel::move_for_drop(std::size_t from_listed,
                                                                                std::size_t slot) const {
  if (from_listed >= listed.size())
    return std::nullopt;
  const std::size_t from = listed[from_listed];
  std::size_t target = marker_for_slot(std::min(slot, listed.size()));
  if (from < target)
    --target;
  if (target == from)
    return std::nullopt;
  return std::pair{from, target};
}

// In the demo document each step is listed, so box positions and step indices coincide. With
// neither a demo nor a real document the model stays empty and the strip has only slot 0.
TimelineModel timeline_model(const App& app) {
  TimelineModel m;
  if (const auto* mock = std::get_if<MockDocument>(&app.document)) {
    m.steps = demo_summaries(*mock);
    m.marker = static_cast<std::size_t>(mock->marker);
    m.listed.resize(m.steps.size());
    for (std::size_t i = 0; i < m.listed.size(); ++i)
      m.listed[i] = i;
    return m;
  }
  const doc::Document* d = app.real_document();
  if (!d)
    return m;
  m.steps = doc::doc_step_summaries(*d);
  m.marker = static_cast<std::size_t>(d->recipe.marker);
  m.listed.reserve(m.steps.size());
  const std::optional<doc::CompId> active = d->recipe.active;
  for (std::size_t i = 0; i < d->recipe.steps.size(); ++i) {
    // A step suppressed after the marker has not been evaluated, so its status does not say so
    // yet; it shows as suppressed all the same, and its menu offers to undo that.
    if (d->recipe.steps[i].suppressed && i < m.steps.size()) {
      m.steps[i].status = kSuppressed;
      m.steps[i].text.reset();
    }
    // A step without a component is left out while one is active. Indices are added in rising
    // order, which marker_slot relies on.
    const std::optional<doc::CompId>& comp = d->recipe.steps[i].component;
    // With a component active, only its own steps and those of the components below it.
    if (!active || (comp && doc::component_is_ancestor_or_self(*d, active, *comp)))
      m.listed.push_back(i);
  }
  return m;
}

std::string step_tooltip(const doc::StepSummary& step) {
  std::string out = step.name;
  out += '\n';
  switch (step.status) {
  case kWarning:
    out += fmt::format("Varování: {}\n", step.text.value_or(std::string()));
    break;
  case kError:
    out += fmt::format("Chyba: {}\n", step.text.value_or(std::string()));
    break;
  case kSuppressed:
    out += "Potlačeno\n";
    break;
  default:
    break;
  }
  out += kMouseHint;
  return out;
}

IconRef step_kind_icon(const CommandRegistry& registry, std::string_view kind) {
  const auto it = registry.editors.find(std::string(kind));
  if (it == registry.editors.end())
    return IconRef{{}, PaintedIcon::Plain};
  return IconRef{it->second.icon, static_cast<PaintedIcon>(it->second.painted_icon)};
}

ImU32 faded_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return premul(faded(r), faded(g), faded(b), 115);
}

// The buttons count in steps of the whole recipe, also while the strip lists only those of a
// component. Both ends are clamped: marker 0 goes back to 0, and marker 5 of 5 goes forward to 5.
void timeline_nav_buttons(App& app) {
  std::size_t steps = 0, marker = 0;
  if (const auto* mock = std::get_if<MockDocument>(&app.document)) {
    steps = mock->features.size();
    marker = static_cast<std::size_t>(mock->marker);
  } else if (const doc::Document* d = app.real_document()) {
    steps = d->recipe.steps.size();
    marker = static_cast<std::size_t>(d->recipe.marker);
  }
  struct Button {
    const char* id;
    PaintedIcon icon;
    std::string_view hover;
    std::size_t marker;
  };
  const Button buttons[] = {
      {"tl_first", static_cast<PaintedIcon>(59), "Na začátek", 0},
      {"tl_back", static_cast<PaintedIcon>(60), "Krok zpět", marker == 0 ? 0 : marker - 1},
      {"tl_forward", static_cast<PaintedIcon>(61), "Krok vpřed", std::min(marker + 1, steps)},
      {"tl_last", static_cast<PaintedIcon>(62), "Na konec", steps},
  };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
  for (const Button& b : buttons) {
    if (icon_button(b.id, IconRef{{}, b.icon}, 24.0f, false, b.hover).clicked)
      app.panel_actions.emplace_back(SetMarker{b.marker});
    ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(10.0f, 1.0f));
  ImGui::SameLine(0.0f, 0.0f);
  timeline_ui(app);
}

void timeline_ui(App& app) {
  const TimelineModel model = timeline_model(app);
  const std::size_t k = model.listed.size();
  const std::size_t s = model.marker_slot();

  const ImVec2 size = timeline_strip_size(k);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  const float left = origin.x;
  const float c = origin.y + kTimelineStripHeight / 2.0f;
  const ImVec2 end = ImGui::GetCursorScreenPos();

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(ImVec2(origin.x - 2.0f, origin.y - 2.0f),
                       ImVec2(origin.x + size.x + 2.0f, origin.y + size.y + 2.0f), true);
  painter.AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), kTimelineStripFill, 3.0f);

  // The marker's item comes first so that it, not the neighbouring box, takes the pointer where
  // the two overlap; it is drawn last, over the boxes.
  const float mx = timeline_slot_x(left, s);
  ImGui::SetCursorScreenPos(ImVec2(mx - kMarkerHalfReach, c - kTimelineStripHeight / 2.0f));
  ImGui::InvisibleButton("tl_marker", ImVec2(2.0f * kMarkerHalfReach, kTimelineStripHeight));
  const bool marker_hovered = ImGui::IsItemHovered();
  const bool marker_active = ImGui::IsItemActive();
  if (marker_hovered && !marker_active)
    ImGui::SetTooltip("Tahem posunete značku časové osy");
  if (marker_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && pointer_known())
    drag_marker(app, model, left, k);
  // Letting go clears the memory of the drag, so the next one may queue the same marker again.
  if (!marker_active)
    app.marker_drag.last_queued.reset();

  const ImGuiIO& io = ImGui::GetIO();
  // A plain record rather than an optional pair, which the compiler takes for read unset.
  bool dropped = false;
  MoveStep move{};
  // Only the boxes in the visible part of the strip are submitted: a recipe of thousands of steps
  // would otherwise fill every frame's draw list with boxes and icons that nobody sees.
  const float visible_min = painter.GetClipRectMin().x - kTimelineBox;
  const float visible_max = painter.GetClipRectMax().x + kTimelineBox;
  for (std::size_t j = 0; j < k; ++j) {
    const float cx = timeline_box_centre_x(left, j);
    if (cx < visible_min || cx > visible_max)
      continue;
    const std::size_t index = model.listed[j];
    const doc::StepSummary& step = model.steps[index];
    const ImVec2 min(cx - kTimelineBox / 2.0f, c - kTimelineBox / 2.0f);
    const ImVec2 max(cx + kTimelineBox / 2.0f, c + kTimelineBox / 2.0f);

    ImGui::PushID("tl_step");
    // The ID follows the step, not its position, so a box keeps its ImGui identity when steps are
    // moved. The xor folds the upper half of the id into the int.
    ImGui::PushID(static_cast<int>(step.id ^ (step.id >> 32)));
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("##box", ImVec2(kTimelineBox, kTimelineBox));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const bool dragging = active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      app.panel_actions.emplace_back(EditStep{index});
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
      ImGui::OpenPopup("tl_step_menu");
    const float threshold = io.MouseDragThreshold;
    // IsMouseDragging is already false in the frame of the release, so the greatest distance since
    // the press tells a drop from a plain click. The move found here is queued after the loop.
    if (ImGui::IsItemDeactivated() && io.MouseDragMaxDistanceSqr[0] >= threshold * threshold &&
        pointer_known()) {
      if (const auto found = model.move_for_drop(j, timeline_slot_at(left, io.MousePos.x, k))) {
        move = MoveStep{found->first, found->second};
        dropped = true;
      }
    }
    if (hovered && !dragging)
      ImGui::SetTooltip("%s", step_tooltip(step).c_str());

    const bool after_marker = j >= s;
    const BoxColours colours = box_colours(step.status);
    std::array<std::uint8_t, 3> fill = colours.fill;
    // Hovering replaces only the fill; the outline still shows a warning or an error.
    if (hovered)
      fill = {220, 232, 246};
    const ImU32 fill_colour =
        after_marker ? faded_fill(fill[0], fill[1], fill[2]) : opaque(fill[0], fill[1], fill[2]);
    painter.AddRectFilled(min, max, fill_colour, 3.0f);
    painter.AddRect(min, max, colours.outline, 3.0f, 0, 1.0f);
    const bool suppressed = step.status == kSuppressed;
    const std::optional<Rgba> tint =
        after_marker || suppressed ? std::optional<Rgba>(kStepIconTint) : std::nullopt;
    icon_for_command(
        painter, ImVec2(min.x + kIconInset, min.y + kIconInset),
        ImVec2(max.x - kIconInset, max.y - kIconInset),
        app.commands ? step_kind_icon(*app.commands, step.kind) : IconRef{{}, PaintedIcon::Plain}, tint);
    if (suppressed)
      painter.AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), kSuppressedLine, 1.5f);
    // Previews the drop with the same slot calculation that the release uses, so the line stands
    // where the step would go.
    if (dragging && pointer_known()) {
      const float x = timeline_slot_x(left, timeline_slot_at(left, io.MousePos.x, k));
      painter.AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + size.y), kAccent, 2.0f);
      painter.AddRect(min, max, kAccent, 3.0f, 0, 2.0f);
    }
    timeline_step_menu(app, step, index);
    ImGui::PopID();
    ImGui::PopID();
  }
  if (dropped)
    app.panel_actions.emplace_back(move);

  const ImU32 marker_fill = marker_hovered || marker_active ? kAccent : kMarkerFill;
  painter.AddRectFilled(ImVec2(mx - kMarkerHalfWidth, c - kTimelineStripHeight / 2.0f),
                        ImVec2(mx + kMarkerHalfWidth, c + kTimelineStripHeight / 2.0f), marker_fill, 2.0f);
  painter.AddLine(ImVec2(mx, c - 9.0f), ImVec2(mx, c + 9.0f), kMarkerLine, 1.0f);
  painter.PopClipRect();
  // The row goes on after the strip, whatever the items inside it moved the cursor to.
  ImGui::SetCursorScreenPos(end);
}

} // namespace kovra::app::ui
