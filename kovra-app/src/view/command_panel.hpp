#pragma once

// The command panel of the running tool: a card in the view's foreground area "command_panel" at
// (x2 − 336, y1 + 140) of the view rectangle, with a title section (the tool's title), a body
// section (the tool's options and the last outcome's error text) and a foot with "OK" and
// "Zrušit". The buttons only raise request flags; the live preview decides what they do.

#include <cstdint>

#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

class App;
struct ToolSession;

inline constexpr float kCommandPanelOffsetX = 336.0f; // from the view's right edge
inline constexpr float kCommandPanelOffsetY = 140.0f; // from the view's top edge
inline constexpr float kCommandPanelMinWidth = 320.0f;
inline constexpr float kConfirmButtonWidth = 70.0f;
inline constexpr float kConfirmButtonHeight = 24.0f;

// The colours of the panel (RGB).
inline constexpr std::uint32_t kCommandPanelFill = 0xFAFAFB;
inline constexpr std::uint32_t kCommandPanelOutline = 0xB8B8B8;
inline constexpr std::uint32_t kCommandPanelTitleFill = 0xECEEF1;
inline constexpr std::uint32_t kConfirmButtonFill = 0x1F6FC5;

// The area with its frame and sections over the view, for one frame.
void command_panel(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                   bool& confirm);

// The frame's content inside the current window: the three sections.
void command_panel_sections(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                            bool& confirm);

// The confirm row, laid out from the right edge at `right` (screen x): "Zrušit" at the edge, "OK"
// to its left. A click sets its flag; neither flag is ever cleared here.
void ok_cancel_buttons(float right, bool& cancel, bool& confirm);

} // namespace kovra::app
