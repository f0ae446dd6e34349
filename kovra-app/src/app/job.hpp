#pragma once

// Background jobs as the user sees them: the report of a committed step in the status line (at
// once when its recompute ended within the document's own wait, else when the frame takes the
// result), and the job progress window: while the open document recomputes in the background, a
// small window over the bottom of the view names the step being computed, shows how far the
// recompute has got and how long it runs, sweeps an activity strip, and offers to cancel with Esc
// or "Zrušit".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct ImVec2;

namespace kovra::doc {
struct StepStatus;
}

namespace kovra::app {

class App;

namespace platform {
struct Fonts;
}

// A step's outcome: "·: hotovo", "·: varování: ·", "·: chyba: ·" or "·: potlačeno".
void report_step_status(App& app, std::string_view name, const doc::StepStatus& status);

// Reports a step after a committed change: its outcome at once when no recompute runs any more,
// else "·: počítá se..." and the outcome when the running recompute ends (only the newest
// step is kept for that). Nothing on the demo document.
void report_step(App& app, std::string_view name, std::uint64_t id);

struct JobProgressView {
  std::string step_name;
  std::uint64_t steps_done = 0;
  std::uint64_t steps_total = 0;
  bool cancelling = false;
  std::uint64_t elapsed_seconds = 0;
};

inline constexpr float kJobContentWidth = 316.0f;

// "Ruší se...", "Počítá se: ·" or "Přepočet...".
[[nodiscard]] std::string job_progress_heading(const JobProgressView& view);
// "krok · z ·, · s", the current step never beyond the total.
[[nodiscard]] std::string job_progress_bar_text(const JobProgressView& view);
// Where the activity strip's segment lies at `time` seconds, as fractions of the strip's width,
// clamped into it (both ends equal at the edges of a sweep).
[[nodiscard]] std::pair<float, float> job_activity_segment(double time);

// Draws the window with its top-left corner at the view's bottom centre less (170, 96); a click
// on "Zrušit" sets `cancel_request` (it is never cleared here).
void job_progress_window(const platform::Fonts* fonts, const ImVec2& view_min, const ImVec2& view_max,
                         const JobProgressView& view, double time, bool& cancel_request);

} // namespace kovra::app
