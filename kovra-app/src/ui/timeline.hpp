#pragma once

// The timeline at the bottom of the main window: the active document's steps as a strip of
// square boxes with the end-of-history marker between them, the four buttons that move the
// marker, and the requests the user makes of it (marker drags, box drags that reorder, double
// clicks that edit, the step menu that suppresses, renames or deletes). It changes nothing
// itself: every request is a PanelAction queued in the App, or the opening of the App's rename
// dialog. Its geometry is plain arithmetic on the strip's left edge, kept apart so it can be
// checked without drawing.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/ui/icons.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app {
class App;
struct CommandRegistry;
} // namespace kovra::app

namespace kovra::app::ui {

inline constexpr float kTimelinePitch = 28.0f; // from one box to the next
inline constexpr float kTimelineInset = 8.0f;  // from the strip's left edge to the first gap
inline constexpr float kTimelineBox = 24.0f;
inline constexpr float kTimelineStripHeight = 30.0f;

// The strip of k boxes: (28 k + 16) × 30.
[[nodiscard]] ImVec2 timeline_strip_size(std::size_t k) noexcept;
// The centre x of the j-th listed box on a strip whose left edge is at `left`.
[[nodiscard]] float timeline_box_centre_x(float left, std::size_t j) noexcept;
// The x of slot s, the gap before the s-th listed box (slot k: after the last one).
[[nodiscard]] float timeline_slot_x(float left, std::size_t s) noexcept;
// The slot nearest to a pointer x: (x − left − 8) / 28 to the nearest integer, halves away from
// zero, clamped to 0..k.
[[nodiscard]] std::size_t timeline_slot_at(float left, float x, std::size_t k) noexcept;

// What the timeline shows of the active document: every step's summary (a step's timeline index
// is its place here), the marker, and the indices of the listed steps (those of the active
// component and its descendants, else all) in increasing order.
struct TimelineModel {
  std::vector<doc::StepSummary> steps;
  std::size_t marker = 0;
  std::vector<std::size_t> listed;
  // Listed steps before the marker: the slot the marker is drawn in.
  [[nodiscard]] std::size_t marker_slot() const noexcept;
  // The marker position that puts the marker into a slot: the timeline index of the slot's
  // listed step, or one past the last listed step for the last slot.
  [[nodiscard]] std::size_t marker_for_slot(std::size_t slot) const noexcept;
  // The MoveStep indices of dropping the listed box `from_slot` into slot `slot`: none when it
  // stays where it is.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> move_for_drop(std::size_t from_listed,
                                                                                 std::size_t slot) const;
};
[[nodiscard]] TimelineModel timeline_model(const App& app);

// The hover text of a step box: its name, the status line ("Varování: ·", "Chyba: ·",
// "Potlačeno") when it has one, and the hint of what the mouse does.
[[nodiscard]] std::string step_tooltip(const doc::StepSummary& step);

// The icon of a step kind from the registry's step-type table; painted 70 without an entry.
[[nodiscard]] IconRef step_kind_icon(const CommandRegistry& registry, std::string_view kind);

// Fills of a box, the faded form of a fill at or after the marker, and the other colours.
inline constexpr ImU32 kTimelineStripFill = opaque(238, 239, 241);
inline constexpr ImU32 kStepErrorFill = opaque(246, 196, 192);
inline constexpr ImU32 kStepErrorOutline = opaque(208, 48, 42);
inline constexpr ImU32 kStepWarningFill = opaque(251, 231, 166);
inline constexpr ImU32 kStepWarningOutline = opaque(200, 146, 16);
inline constexpr ImU32 kStepOutline = opaque(180, 180, 180);
inline constexpr ImU32 kMarkerFill = opaque(85, 90, 98);
inline constexpr Rgba kStepIconTint{168, 168, 168, 255};
// Each channel × 0.45 to the nearest integer, at alpha 115.
[[nodiscard]] ImU32 faded_fill(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;

// The four buttons that move the marker, 10 points of space, then the strip.
void timeline_nav_buttons(App& app);
// The strip with its boxes and the marker; queues what the user asks of them.
void timeline_ui(App& app);

} // namespace kovra::app::ui
