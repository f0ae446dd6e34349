#pragma once

// The sketch text tool: a click in the view puts the anchor of a new text (or moves it), a small
// dialog beside the palette takes the text, its height and its angle, the view shows the glyph
// outlines live, and OK adds the text (or replaces the one being edited) as one undo step. The
// outlines are the text's regions once the sketch is evaluated, so letters extrude like any
// profile. Escape, "Zrušit" or switching to another tool leave the sketch as it was.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/memory.hpp"

namespace kovra::app::tools::sketch {

// The height text as a length in millimetres (a bare number takes the document unit), evaluated
// against the session's parameters: none unless finite and above 0.
[[nodiscard]] std::optional<double> sketch_text_height_value(const SketchSession& session,
                                                             std::string_view text);
// The angle text in degrees (a bare number is degrees): none unless finite.
[[nodiscard]] std::optional<double> sketch_text_angle_value(const SketchSession& session,
                                                            std::string_view text);

// Keeps the text state in step with the tool: the Text tool gets a new-text state when it has
// none, a new text goes when another tool is chosen, and an edit whose text is gone is dropped.
void sketch_text_state_sync(SketchSession& session);

// What the dialog reports of the current texts.
struct TextToolCheck {
  bool height_valid = false;
  bool angle_valid = false;
  friend bool operator==(const TextToolCheck&, const TextToolCheck&) = default;
};

// Validates the state's height and angle and keeps its preview: the outlines of the candidate
// text when it is placed, both values are valid and the text is not blank, recomputed only when
// the candidate differs from the previewed text; otherwise no preview. Nothing without a state.
TextToolCheck sketch_text_preview_update(SketchSession& session);

enum class TextDialogResult { open, ok, cancel };

// The dialog's content, 236 points wide: the heading, the rows "Text", "Výška", "Úhel" and
// "Písmo", the messages of invalid values, the hint and the buttons. OK (and Enter in the text
// field) counts only while a preview exists.
[[nodiscard]] TextDialogResult text_tool_panel(const platform::Fonts* fonts, SketchTextState& state,
                                               const TextToolCheck& check);

// OK: the previewed text appended, or put in place of the edited one, as one edit; the
// session's message cleared. Nothing without a preview.
void sketch_text_commit(SketchSession& session);
// Drops the text state; the Text tool hands over to Select.
void sketch_text_close(SketchSession& session);

// One frame of the tool: the state kept in step, the preview, and while a state exists the
// dialog in the area "sk_text_dlg" with its top-left corner at `top_left`, framed as given. An
// Escape press still in `input` cancels and is consumed.
void sketch_text_tool_frame(const platform::Fonts* fonts, SketchSession& session, platform::InputFrame* input,
                            ImVec2 top_left, const ui::AreaFrame& frame);

} // namespace kovra::app::tools::sketch
