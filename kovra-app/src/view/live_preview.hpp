#pragma once

// The live preview of the running tool, once per frame from the central panel: the tool is built,
// a changed outcome is handed to the document as its preview step (held back while previews are
// slow, until it has settled), bodies moved by a dragged handle are shown moved without a
// recompute, and the user's confirm or cancel ends the session.

#include <cstdint>
#include <vector>

#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

class App;

// A hand-over slower than this makes later changed outcomes wait until they have settled.
inline constexpr double kSlowPreviewSeconds = 0.25;
// How long a changed outcome must stay the same while previews are slow.
inline constexpr double kPreviewSettleSeconds = 0.35;
// The repaint delay while an outcome settles: 7/60 s.
inline constexpr double kPreviewRepaintSeconds = 116'666'667e-9;
// Copies of a transform preview take the ids from 2^64 − 1024 up; this many at most, so that the
// ids stay below the preview's tool body (2^64 − 1) and never wrap into document ids.
inline constexpr std::size_t kTransformCopyLimit = 1023;

// The tool panel of one frame: takes the session out, draws the command panel (which may raise
// confirm or cancel), builds and previews, puts the session back and ends it when asked.
void live_preview_frame(App& app, platform::FrameContext& frame);

// The steps after the panel was drawn, with the session taken out of the App. `dragging` tells
// whether a handle drag is in progress.
void live_preview_step(App& app, platform::FrameContext& frame, ToolSession session, bool confirm,
                       bool cancel, bool dragging);

// Hands the outcome to the document as its preview and notes it as the shown outcome, with the
// seconds the hand-over took (from before the preview record to after the cache refresh, on the
// layer's clock). On the demo document nothing reaches the document and the seconds stay.
void tool_hand_over(App& app, ToolSession& session, ToolOutcome outcome);

// The body list with the transform's bodies moved (or copied), and which entries are drawn tinted
// and hole-marked.
[[nodiscard]] PreviewBodies transformed_body_list(const std::vector<BodyView>& bodies,
                                                  const PreviewTransform& transform);

} // namespace kovra::app
