/*
 * Tells the user how a recompute step ended and draws the small progress window shown while a job
 * runs. A step is reported at once when no recompute is running; otherwise its name and id are
 * parked on the App with an interim message in the status. The window keeps no state of its own:
 * the caller passes a view of the job and the time each frame, small pure helpers turn them into
 * heading, bar text and moving strip, and a click on the button comes back through a flag.
 */
#include "kovra-app/src/app/job.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// Push and pop test the same pointer, so the font stack stays balanced when there is no font; the
// text is then drawn in the current one.
void with_font(const platform::Fonts* fonts, platform::FontStyle style, float size, auto&& draw) {
  ImFont* f = fonts ? fonts->get(style, size) : nullptr;
  if (f)
    ImGui::PushFont(f);
  draw();
  if (f)
    ImGui::PopFont();
}

} // namespace

void report_step_status(App& app, std::string_view name, const doc::StepStatus& status) {
  switch (status.kind) {
  case doc::StepStatus::Kind::Done:
    return doc_status(app, fmt::format("{}: hotovo", name));
  case doc::StepStatus::Kind::Warning:
    return doc_status_warn(app, fmt::format("{}: varování: {}", name, status.text));
  case doc::StepStatus::Kind::Error:
    return doc_status_warn(app, fmt::format("{}: chyba: {}", name, status.text));
  case doc::StepStatus::Kind::Suppressed:
    return doc_status(app, fmt::format("{}: potlačeno", name));
  }
}

void report_step(App& app, std::string_view name, std::uint64_t id) {
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  if (!app.recompute_running()) {
    report_step_status(app, name, doc::doc_step_status(*d, id));
    return;
  }
  // The name is copied because the view may not outlive the call. The assignment replaces a report
  // that was still pending.
  app.pending_report = std::pair{std::string(name), id};
  doc_status(app, fmt::format("{}: počítá se...", name));
}

// Cancelling wins over a step name, so the heading changes even while a step is still being
// computed.
std::string job_progress_heading(const JobProgressView& view) {
  if (view.cancelling)
    return "Ruší se...";
  if (!view.step_name.empty())
    return fmt::format("Počítá se: {}", view.step_name);
  return "Přepočet...";
}

std::string job_progress_bar_text(const JobProgressView& view) {
  // Shows the step in progress, not the finished count: 0 of 5 done reads "krok 1 z 5". The
  // minimum keeps 5 of 5 from reading as step 6.
  return fmt::format("krok {} z {}, {} s", std::min(view.steps_done + 1, view.steps_total), view.steps_total,
                     view.elapsed_seconds);
}

// Ends of the moving strip as fractions of its width, one pass taking 1/0.7, about 1.43 s. The
// start runs from -0.3 towards 1, so the segment slides in and out at the edges: p = 0.1 gives 0
// to 0.13, p = 0.5 gives 0.35 to 0.65, p = 0.9 gives 0.87 to 1.
std::pair<float, float> job_activity_segment(double time) {
  const double t = time * 0.7;
  const double p = t - std::floor(t);
  const double start = 1.3 * p - 0.3;
  return {static_cast<float>(std::clamp(start, 0.0, 1.0)),
          static_cast<float>(std::clamp(start + 0.3, 0.0, 1.0))};
}

// Sets cancel_request on a click and never clears it; resetting it is up to the caller.
void job_progress_window(const platform::Fonts* fonts, const ImVec2& view_min, const ImVec2& view_max,
                         const JobProgressView& view, double time, bool& cancel_request) {
  // The corner is fixed before the window sizes itself to its content, so a different content
  // width or height needs new offsets here.
  const ImVec2 pos((view_min.x + view_max.x) * 0.5f - 170.0f, view_max.y - 96.0f);
  ImGui::SetNextWindowPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(250 / 255.0f, 250 / 255.0f, 251 / 255.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(184 / 255.0f, 184 / 255.0f, 184 / 255.0f, 1.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("job_progress", nullptr, flags)) {
    // The shadow: offset (0, 2), blurred over 8 points, black at alpha 40, drawn behind the frame.
    const ImVec2 wmin = ImGui::GetWindowPos();
    const ImVec2 wmax(wmin.x + ImGui::GetWindowWidth(), wmin.y + ImGui::GetWindowHeight());
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // Four rectangles, spread from 8 down to 2 points, overlap at alpha 10 each, so the shadow
    // darkens towards the frame to nearly 40.
    for (int i = 4; i >= 1; --i) {
      const float spread = 2.0f * static_cast<float>(i);
      bg->AddRectFilled(ImVec2(wmin.x - spread, wmin.y + 2.0f - spread),
                        ImVec2(wmax.x + spread, wmax.y + 2.0f + spread), IM_COL32(0, 0, 0, 40 / 4),
                        3.0f + spread);
    }

    with_font(fonts, platform::FontStyle::Regular, 12.5f, [&] {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(48 / 255.0f, 51 / 255.0f, 56 / 255.0f, 1.0f));
      ImGui::TextUnformatted(job_progress_heading(view).c_str());
      ImGui::PopStyleColor();
    });

    // A job with no steps yet shows an empty bar instead of dividing by zero.
    const float fraction = view.steps_total == 0
                               ? 0.0f
                               : static_cast<float>(view.steps_done) / static_cast<float>(view.steps_total);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(31 / 255.0f, 111 / 255.0f, 197 / 255.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(226 / 255.0f, 226 / 255.0f, 226 / 255.0f, 1.0f));
    ImGui::ProgressBar(fraction, ImVec2(kJobContentWidth, 0.0f), job_progress_bar_text(view).c_str());
    ImGui::PopStyleColor(2);

    // The position is read before Dummy moves the cursor on; Dummy reserves the room, as draw list
    // calls take none in the layout.
    const ImVec2 strip = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kJobContentWidth, 4.0f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(strip, ImVec2(strip.x + kJobContentWidth, strip.y + 4.0f), IM_COL32(226, 226, 226, 255),
                      2.0f);
    const auto [from, to] = job_activity_segment(time);
    // At the start of a pass both ends clamp to 0 and there is nothing to draw.
    if (to > from)
      dl->AddRectFilled(ImVec2(strip.x + from * kJobContentWidth, strip.y),
                        ImVec2(strip.x + to * kJobContentWidth, strip.y + 4.0f), IM_COL32(90, 156, 232, 255),
                        2.0f);

    with_font(fonts, platform::FontStyle::Regular, 11.0f, [&] {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(112 / 255.0f, 116 / 255.0f, 122 / 255.0f, 1.0f));
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Esc zruší přepočet");
      ImGui::PopStyleColor();
    });
    const ImVec2 button(70.0f, 22.0f);
    // Puts the button's right edge in line with the end of the bar and strip.
    ImGui::SameLine(ImGui::GetCursorStartPos().x + kJobContentWidth - button.x);
    ImGui::BeginDisabled(view.cancelling);
    if (ImGui::Button("Zrušit", button))
      cancel_request = true;
    ImGui::EndDisabled();
  }
  // ImGui needs End even when Begin returns false, so it stands outside the condition, and the
  // pops match the two colours and three style variables pushed before Begin.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

} // namespace kovra::app
