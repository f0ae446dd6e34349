#pragma once

// What panels ask of the App while they are drawn: the queued panel actions (a command to run,
// the timeline marker moved, a step edited, suppressed, deleted, renamed or moved, a body or a
// sketch's overlay hidden) and component actions (app/panel_actions.hpp), the wait warning of a
// dropped queue, and whether a command's button shows as active. Panels only append to the App's
// `panel_actions` and `component_actions`; the document changes only when the frame performs
// them (shell/actions.hpp), after every panel of the frame has been drawn from the same state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kovra-app/src/app/panel_actions.hpp"

namespace kovra::app {

class App;
namespace platform {
struct FrameContext;
}

// Shown when the queue of a frame in which the document recomputes is dropped.
inline constexpr std::string_view kWaitForRecompute = "Počkejte na dokončení přepočtu (nebo ho zrušte)";

// Whether the tool bar draws the command's button as active: its tool session runs, or it is the
// section analysis while the section is shown, or (with a sketch open) it is the sketch's current
// tool or construction mode.
[[nodiscard]] bool command_is_active(const App& app, std::string_view id);

} // namespace kovra::app
