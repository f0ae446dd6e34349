// One frame of the App: the fixed sequence of start-up step, splash, recompute intake, panels,
// rename dialog, central panel, the job progress window while a recompute runs (and nothing
// else then), the selection filter, workspace windows, shortcuts and queued actions, and the
// screenshot step at the end of every frame.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-app/src/shell/actions.hpp"
#include "kovra-app/src/shell/splash.hpp"
#include "kovra-app/src/tools/files/data_panel/views.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/bars.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/selection_filter.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/src/view/central_panel.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {

namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

struct Margins {
  float left, right, top, bottom;
};

struct PanelFrame {
  ImVec4 fill;
  Margins margins;
  std::optional<ImVec4> border; // a 1-point stroke
};

// A fixed borderless window over the panel's rectangle with its fill, inner margins and border.
// The right and bottom margins are kept by the content's own width and height.
void begin_panel(const char* id, const PanelRect& r, const PanelFrame& f) {
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.margins.left, f.margins.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, f.border ? 1.0f : 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, f.fill);
  ImGui::PushStyleColor(ImGuiCol_Border, f.border.value_or(f.fill));
  ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_panel() {
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

const PanelFrame kAppbarFrame{ui::rgb_vec(220, 222, 226), {6, 6, 2, 2}, std::nullopt};
const PanelFrame kDataPanelFrame{ui::rgb_vec(250, 250, 251), {8, 8, 8, 8}, ui::rgb_vec(200, 200, 200)};
const PanelFrame kToolbarFrame{ui::rgb_vec(250, 250, 251), {6, 6, 2, 4}, ui::rgb_vec(208, 208, 208)};
const PanelFrame kTimelineFrame{ui::rgb_vec(220, 222, 226), {8, 8, 4, 4}, ui::rgb_vec(196, 196, 196)};

// What a frame may change after it has drawn the part of the window that shows it: the open
// windows, dialogs and prompts, the running tool, the status line, the document and its steps,
// the selection, the camera and its move. When the frame ends with a different state the loop
// must paint the next frame, or what changed waits for the next input.
struct ShownState {
  const void* tool = nullptr;
  bool sketch = false, dialog = false, save_dialog = false, quick_box = false, rename = false;
  std::size_t prompt = 0;
  std::optional<StatusLine> status;
  const void* document = nullptr;
  std::size_t steps = 0, marker = 0, selection = 0;
  // (A move that a click starts after the frame's camera step shows only in the frames after it.)
  OrbitCamera camera;
  std::optional<CameraTransition> transition;
  friend bool operator==(const ShownState&, const ShownState&) = default;
};

ShownState shown_state(App& app) {
  ShownState s;
  s.tool = app.tool_session ? app.tool_session->tool.get() : nullptr;
  s.sketch = app.sketch_session.has_value();
  s.dialog = dialog_open(app);
  s.save_dialog = app.files.save_dialog.has_value();
  s.quick_box = app.quick_box.has_value();
  s.rename = app.step_rename.buffer.has_value();
  s.prompt = app.files.workspace.close_prompt_state.index();
  s.status = app.status;
  if (const doc::Document* d = app.real_document()) {
    s.document = d;
    s.steps = d->recipe.steps.size();
    s.marker = d->recipe.marker;
  }
  s.selection = app.selection.size();
  s.camera = app.view.camera;
  s.transition = app.view.transition;
  return s;
}

} // namespace

PanelLayout panel_layout(float width, float height, bool data_panel, float toolbar_height) {
  PanelLayout l;
  l.appbar = {0.0f, 0.0f, width, std::min(kAppbarHeight, height)};
  const float below_bar = l.appbar.h;
  float left = 0.0f;
  if (data_panel) {
    l.data_panel =
        PanelRect{0.0f, below_bar, std::min(kDataPanelWidth, width), std::max(0.0f, height - below_bar)};
    left = l.data_panel->w;
  }
  const float rest_w = std::max(0.0f, width - left);
  const float tool_h =
      std::clamp(toolbar_height, kToolbarMinHeight, std::max(kToolbarMinHeight, height - below_bar));
  l.toolbar = {left, below_bar, rest_w, tool_h};
  const float timeline_h = std::min(kTimelineHeight, std::max(0.0f, height - below_bar - tool_h));
  l.timeline = {left, height - timeline_h, rest_w, timeline_h};
  const float central_top = below_bar + tool_h;
  l.central = {left, central_top, rest_w, std::max(0.0f, l.timeline.y - central_top)};
  return l;
}

void App::update(platform::FrameContext& frame) {
  const ShownState before = shown_state(*this);
  frame_actions_performed = false;
  frame_update(frame);
  if ((frame_actions_performed || shown_state(*this) != before) && frame.repaint)
    frame.repaint->request_repaint();
}

void App::frame_update(platform::FrameContext& frame) {
  frame_steps.clear();
  ++frame_count;

  // A log-out or shutdown: the edits go into the recovery session and the program ends now,
  // without questions nobody is there to answer.
  if (quit_signals && quit_signals->requested()) {
    frame_steps.push_back("quit_signal");
    core::log_info("kovra_app::app", "signal {}: neulozene zmeny jdou do obnovy, koncim",
                   quit_signals->requested());
    // Writing the design waits for its recompute; a long one is cancelled first, or the program
    // would outlive the grace a shutdown gives it. The steps it did not finish are computed again
    // when the design is restored.
    if (doc::Document* d = real_document())
      doc::doc_cancel_recompute(*d);
    autosave_and_leave_session(*this);
    frame.close_window();
    return;
  }

  frame_steps.push_back("startup");
  startup_step(*this, frame);

  if (splash) {
    frame_steps.push_back("splash");
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("splash", nullptr, kPanelFlags);
    draw_splash(*splash, *ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(frame.width, frame.height),
                frame.fonts);
    ImGui::End();
    ImGui::PopStyleVar(2);
    frame_steps.push_back("screenshot");
    request_screenshot(*this, frame);
    return;
  }

  frame_steps.push_back("recompute_intake");
  recompute_intake(frame);

  // Esc belongs to a running file read before the view or a tool sees it.
  if (file_read_running(*this) && frame.input && frame.input->consume_key(platform::Key::Escape))
    file_read_stop(*this);

  draw_panels(frame);

  frame_steps.push_back("rename_dialog");
  rename_dialog(frame);

  frame_steps.push_back("central_panel");
  central_panel(*this, frame, layout.central);

  if (recompute_running()) {
    frame_steps.push_back("job_progress");
    job_progress(frame);
    frame_steps.push_back("screenshot");
    request_screenshot(*this, frame);
    return;
  }
  recompute_started.reset();

  // A command's file read: its continuation runs here, or the frame only offers to end it.
  if (file_read_intake(*this)) {
    frame_steps.push_back("file_read");
    file_read_progress(frame);
    frame_steps.push_back("screenshot");
    request_screenshot(*this, frame);
    return;
  }

  // An open dialog makes the window modal: what the panels queued is dropped and no shortcut runs.
  if (dialog_open(*this)) {
    frame_steps.push_back("dialog");
    dialog_frame(*this, frame.input);
    if (dialog_open(*this)) {
      panel_actions.clear();
      component_actions.clear();
      // The window does not close under an open dialog (a save may be on its way); no question.
      if (frame.close && frame.close->requested())
        frame.close->cancel();
      // The dialog program answers on its own thread: look again soon.
      frame.repaint->request_repaint_after(0.1);
      frame_steps.push_back("screenshot");
      request_screenshot(*this, frame);
      return;
    }
  }

  frame_steps.push_back("selection_filter");
  selection_filter_window();
  frame_steps.push_back("workspace");
  workspace_windows(frame);
  frame_actions_performed = !component_actions.empty();
  perform_component_actions(*this);
  frame_steps.push_back("quick_box");
  quick_box_frame(*this, frame);
  frame_steps.push_back("shortcuts");
  keyboard_shortcuts(*this, frame);
  frame_steps.push_back("actions");
  frame_actions_performed = frame_actions_performed || !panel_actions.empty();
  perform_actions(*this);
  frame_steps.push_back("screenshot");
  request_screenshot(*this, frame);
}

void App::draw_panels(platform::FrameContext& frame) {
  // The tool bar is as high as its row of icon buttons with its margins.
  const float toolbar_h = kToolbarFrame.margins.top + ui::kToolbarRowHeight + kToolbarFrame.margins.bottom;
  layout = panel_layout(frame.width, frame.height, show_data_panel, toolbar_h);

  frame_steps.push_back("appbar");
  begin_panel("appbar", layout.appbar, kAppbarFrame);
  ui::AppBarChoice bar_choice = ui::app_bar_ui(*this, frame.fonts);
  end_panel();
  ui::perform_app_bar(*this, std::move(bar_choice));
  if (layout.data_panel) {
    frame_steps.push_back("data_panel");
    begin_panel("data_panel", *layout.data_panel, kDataPanelFrame);
    data_panel_body(*this, frame.fonts);
    end_panel();
  }
  frame_steps.push_back("toolbar");
  begin_panel("toolbar", layout.toolbar, kToolbarFrame);
  ui::toolbar_ui(*this, frame.fonts);
  end_panel();
  frame_steps.push_back("timeline");
  begin_panel("timeline", layout.timeline, kTimelineFrame);
  ui::timeline_nav_buttons(*this);
  end_panel();
}

// The dialog edits the App's buffer in place; Enter or the confirm button queues the rename,
// Escape or "Zrušit" closes it without change, and Enter wins when both keys come in one frame.
void App::rename_dialog(platform::FrameContext& frame) {
  if (!step_rename.buffer)
    return;
  std::string& text = *step_rename.buffer;
  bool open = true;
  bool confirm = false;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 60.0f),
                          ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  if (ImGui::Begin("Přejmenovat###rename_step", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings)) {
    if (ImGui::IsWindowAppearing())
      ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(220.0f);
    ImGui::InputText("##rename_text", &text);
    confirm = ImGui::Button("  OK  ");
    ImGui::SameLine();
    if (ImGui::Button("Zrušit"))
      open = false;
  }
  ImGui::End();
  // Both keys are taken: Enter with Escape in one frame still renames, as Enter said so.
  const bool escape = frame.input && frame.input->consume_key(platform::Key::Escape);
  if (frame.input && frame.input->consume_key(platform::Key::Enter))
    confirm = true;
  if (escape)
    open = false;
  if (confirm)
    panel_actions.emplace_back(RenameStep{text, step_rename.index});
  if (!open || confirm)
    step_rename.buffer.reset();
}

namespace {

// Where the progress window goes: over the 3D view's rectangle of this frame; the central panel's
// before the view has one.
std::pair<ImVec2, ImVec2> job_window_rect(const App& app) {
  const auto& v = app.viewport;
  if (v.max_x <= v.min_x || v.max_y <= v.min_y) {
    const PanelRect& c = app.layout.central;
    return {ImVec2(c.x, c.y), ImVec2(c.x + c.w, c.y + c.h)};
  }
  return {ImVec2(v.min_x, v.min_y), ImVec2(v.max_x, v.max_y)};
}

} // namespace

// While the document recomputes only the job progress window is offered; what panels queued is
// refused, so nothing edits a recipe that the worker is computing.
void App::job_progress(platform::FrameContext& frame) {
  doc::Document& d = *real_document();
  const auto progress = doc::doc_job_progress(d);
  if (!progress)
    return;
  if (!recompute_started)
    recompute_started = frame.time;
  const JobProgressView v{progress->step_name, progress->current, progress->total, progress->cancelled,
                          static_cast<std::uint64_t>(std::max(0.0, frame.time - *recompute_started))};
  // Closing the window asks to cancel too: the close question follows in the first frame
  // without the job, instead of after however long the recompute would still take.
  bool cancel = (frame.input && frame.input->consume_key(platform::Key::Escape)) ||
                (frame.close && frame.close->requested());
  const auto [view_min, view_max] = job_window_rect(*this);
  job_progress_window(frame.fonts, view_min, view_max, v, frame.time, cancel);
  if (cancel && !progress->cancelled)
    doc::doc_cancel_recompute(d);
  drop_panel_actions(*this);
  // The activity strip moves in every frame; the result is polled at the latest 100 ms later.
  frame.repaint->request_repaint();
}

// While a command reads its file the window shows the same progress window under the file's name,
// and what the panels queued is refused, as during a recompute: the command's continuation finds
// the tabs and the document as the command left them.
void App::file_read_progress(platform::FrameContext& frame) {
  if (!file_reads.started)
    file_reads.started = frame.time;
  const JobProgressView v{file_reads.running->name(), 0, 1, false,
                          static_cast<std::uint64_t>(std::max(0.0, frame.time - *file_reads.started))};
  // Closing the window ends the read at once; the close goes on in the next frame. (Esc was taken
  // before the panels.)
  bool cancel = frame.close && frame.close->requested();
  const auto [view_min, view_max] = job_window_rect(*this);
  job_progress_window(frame.fonts, view_min, view_max, v, frame.time, cancel);
  if (cancel)
    file_read_stop(*this);
  drop_panel_actions(*this);
  frame.repaint->request_repaint();
}

void App::recompute_intake(platform::FrameContext& frame) {
  doc::Document* d = real_document();
  if (!d)
    return;
  // A newly active document gets the wake-up hook in its first normal frame without a running
  // job (or loses it then): changing the hook waits for a running job, and the frame must not
  // block on an opened document's first recompute; until then the job is polled below.
  if (recompute_wake != d->recompute_hook.has_value() && !doc::doc_job_progress(*d)) {
    if (recompute_wake && repaint)
      doc::doc_set_recompute_hook(
          *d, std::make_shared<const doc::RecomputeHook>([signal = repaint] { signal->request_repaint(); }));
    else if (!recompute_wake)
      doc::doc_set_recompute_hook(*d, std::nullopt);
  }
  if (!doc::doc_job_progress(*d)) {
    recompute_started.reset();
    return;
  }
  if (doc::doc_poll_recompute(*d)) {
    recompute_started.reset();
    refresh_doc_caches_and_fit(*this);
    // An opened design is shown now; the report waits for the checks of the solids read from its
    // file, which evaluate again a step whose solid they refuse.
    if (pending_open_report && doc::doc_job_progress(*d))
      return;
    if (auto opened = std::exchange(pending_open_report, std::nullopt))
      report_opened(*this, *opened);
    else if (auto report = std::exchange(pending_report, std::nullopt))
      report_step_status(*this, report->first, doc::doc_step_status(*d, report->second));
    else
      doc_status_str(*this, "Přepočet hotov");
    return;
  }
  if (!doc::doc_job_progress(*d)) {
    // The checks ended without changing the results; bodies listed without a stored display are
    // listed again, tessellated now that this thread holds their solids again.
    recompute_started.reset();
    caches.display_source.reset();
    refresh_doc_caches_and_fit(*this);
    if (auto opened = std::exchange(pending_open_report, std::nullopt))
      report_opened(*this, *opened);
    return;
  }
  if (!recompute_started)
    recompute_started = frame.time;
  frame.repaint->request_repaint_after(0.1);
}

void App::selection_filter_window() {
  ui::selection_filter_window(show_selection_filter, selection_filter);
}

void App::workspace_windows(platform::FrameContext& frame) {
  workspace_ui(*this, frame);
}

} // namespace kovra::app
