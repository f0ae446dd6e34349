#pragma once

// The command panel of the running tool: a card in the view's foreground area "command_panel" at
// (x2 − 336, y1 + 140) of the view rectangle (moved and scrolled where the view is too small), with a title
// section (the command's icon and the tool's title), a body section (one box per input slot showing what it
// holds, the tool's options, and one status line about the current build) and a foot with "OK" and "Zrušit".
// The buttons only raise request flags; the live preview decides what they do. A click on a slot's box makes
// it the slot the next pick goes to; its "x" empties it.

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

class App;
class Tool;
struct ToolInput;
struct ToolSession;

inline constexpr float kCommandPanelOffsetX = 336.0f; // from the view's right edge
inline constexpr float kCommandPanelOffsetY = 140.0f; // from the view's top edge
inline constexpr float kCommandPanelMinWidth = 320.0f;
inline constexpr float kConfirmButtonWidth = 70.0f;
inline constexpr float kConfirmButtonHeight = 24.0f;

// The slot box and its colours (RGB).
inline constexpr float kInputBoxWidth = 122.0f;
inline constexpr float kInputBoxHeight = 22.0f;
inline constexpr std::uint32_t kInputBoxActiveFill = 0xDDEAFA;
inline constexpr std::uint32_t kInputBoxActiveOutline = 0x1F6FC5;
inline constexpr std::uint32_t kInputBoxIdleOutline = 0xB8B8B8;
// The width the header's content takes at least.
inline constexpr float kCommandPanelHeaderMinWidth = 304.0f;

// The colours of the panel (RGB).
inline constexpr std::uint32_t kCommandPanelFill = 0xFAFAFB;
inline constexpr std::uint32_t kCommandPanelOutline = 0xB8B8B8;
inline constexpr std::uint32_t kCommandPanelTitleFill = 0xECEEF1;
inline constexpr std::uint32_t kConfirmButtonFill = 0x1F6FC5;

// Kept between the panel and the view's edges when the panel has to move from its place, and the
// height kept for it below its top in a short view.
inline constexpr float kCommandPanelMargin = 8.0f;
inline constexpr float kCommandPanelLeastRoom = 240.0f;

// Where the panel goes in the view: its top left corner (screen points) and the bounds of its
// size. Its place is (x2 − 336, y1 + 140) for a panel of 320 or less; a wider one moves left as far
// as it must to end at x2 − 16, in a short view it stands higher so that 240 points stay below it,
// and what is larger than the view's room (inside the margin) scrolls.
struct CommandPanelPlace {
  float left = 0.0f, top = 0.0f;
  ImVec2 min_size, max_size;
};
[[nodiscard]] CommandPanelPlace command_panel_place(const ViewportRect& view, ImVec2 wanted);

// The area with its frame and sections over the view, for one frame.
void command_panel(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                   bool& confirm);

// The frame's content inside the current window: the three sections.
void command_panel_sections(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                            bool& confirm);

// The word of a pick kind as a slot's summary reads it ("hrana", "rovina počátku"); origin
// elements by which one they are.
[[nodiscard]] std::string_view pick_kind_word(std::uint8_t kind, std::uint8_t sub_kind) noexcept;
// What a slot holds, in words: "Vyberte" when nothing, "1 hrana" for one picked item, else the
// count of picked items and carried references with "vybráno".
[[nodiscard]] std::string tool_input_summary(const ToolInput& input);

// The title section's content: the command's icon at 18 points, then the tool's title, at least
// kCommandPanelHeaderMinWidth wide.
void command_panel_header(const platform::Fonts* fonts, const Tool& tool);
// The body section's content: the grid "cmd_grid" with one row per input slot and then the tool's
// own rows, and below it the build's error (grey) or, on a real document whose previewed step
// reports an error or a warning, "Náhled: " with that report (red).
void command_panel_grid(App& app, const platform::Fonts* fonts, ToolSession& session);
// One grid row for a slot: its label and its box. True when the user clicked the box or
// emptied the slot with its "x".
bool tool_input_row(const platform::Fonts* fonts, ToolInput& input, bool is_active);
// The box of a slot with its summary, and the "x" that empties the slot while it holds anything;
// a click on either sets `clicked`.
void tool_input_box(const platform::Fonts* fonts, ToolInput& input, bool is_active, bool& clicked);

// The confirm row, laid out from the right edge at `right` (screen x): "Zrušit" at the edge, "OK"
// to its left. A click sets its flag; neither flag is ever cleared here.
void ok_cancel_buttons(float right, bool& cancel, bool& confirm);

} // namespace kovra::app
