#pragma once

// The one application object: it owns the start-up record, the user's settings, the command
// registry, the active document (a real Document or the read-only demo document) with its view
// caches, the selection, the status line and the file side, and the window layer calls it once
// per frame.
//
// The App is built in one fixed order (the constructor) and each frame runs one fixed sequence
// (update): the start-up step with the splash, the recompute intake, the panels, the rename
// dialog, the central panel, then either the job progress window alone or the selection filter,
// workspace windows, shortcuts and queued actions, and last the screenshot step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-app/src/app/file_side.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-app/src/app/settings.hpp"
#include "kovra-app/src/app/state/params_state.hpp"
#include "kovra-app/src/app/state/quick_box.hpp"
#include "kovra-app/src/app/state/session_state.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/app/view_state/look_preview.hpp"
#include "kovra-app/src/app/view_state/mass_cache.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/platform/dialogs.hpp"
#include "kovra-app/src/platform/quit_signals.hpp"
#include "kovra-app/src/platform/texture.hpp"

namespace kovra::doc {
struct Document;
struct StepStatus;
} // namespace kovra::doc

namespace kovra::app {

class ViewportGpuResources;
class App;

// What a command does with a dialog's answer (dialog_steps.hpp).
using DialogThen = std::function<void(App&, const platform::DialogAnswer&)>;

// The bodies copied for pasting: the serial of the document they were copied from and their ids.
struct BodyClipboard {
  std::uint64_t document = 0;
  std::vector<doc::BodyId> bodies;
  friend bool operator==(const BodyClipboard&, const BodyClipboard&) = default;
};

struct StatusLine {
  std::string text;
  bool warning = false;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// The view state of the active tab: the orbit camera (Z up, angles in radians) and the fit
// request.
struct ViewState {
  OrbitCamera camera;
  // A fit of the view to the visible bodies, made once the open tool's or sketch's panels have
  // been drawn; with `fit_after_recompute` also once no recompute runs (the preview of a tool
  // shown whole), and framing `fit_box` instead of the bodies when one is given.
  bool fit_request = false;
  bool fit_after_recompute = false;
  std::optional<Box3> fit_box;
  int fit_waits = 0; // frames the fit has waited for the panels
  std::optional<CameraTransition> transition;
  std::optional<Vec3f> orbit_pivot; // captured when a middle or right drag starts
};
// The camera of a new tab: looking at the origin from yaw −55° and pitch 28°, 250 mm away, 30°
// field of view.
[[nodiscard]] ViewState new_tab_state();

// Start-up stages: icons load a batch per frame, then the start-up document opens.
struct LoadingIcons {
  IconPackLoader loader;
};
struct OpeningDocument {};
struct StartupDone {};
using StartupStage = std::variant<LoadingIcons, OpeningDocument, StartupDone>;

// The splash screen's state while start-up work runs (shell/splash.hpp draws it).
struct Splash {
  platform::Texture texture; // empty: no image
  std::string text = "Spouštění";
  float progress = 0.0f;
};

// The active document: a real one, or the read-only demo document.
using DocumentSlot = std::variant<std::unique_ptr<doc::Document>, MockDocument>;

// Where the panels of the main window sit in a frame (GUI points).
struct PanelRect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  friend bool operator==(const PanelRect&, const PanelRect&) = default;
};
struct PanelLayout {
  PanelRect appbar;
  std::optional<PanelRect> data_panel;
  PanelRect toolbar;
  PanelRect timeline;
  PanelRect central;
  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};
inline constexpr float kAppbarHeight = 34.0f;
inline constexpr float kDataPanelWidth = 290.0f;
inline constexpr float kToolbarMinHeight = 20.0f;
inline constexpr float kTimelineHeight = 42.0f;
// The application bar spans the width at the top; the data panel, when shown, runs from below
// it to the bottom; the tool bar and the timeline span what is left to its right, at the top and
// the bottom; the central panel fills the rest.
[[nodiscard]] PanelLayout panel_layout(float width, float height, bool data_panel, float toolbar_height);

// Frames after the one in which start-up ended before screenshot mode captures, and the frame at
// which it gives up waiting for the capture.
inline constexpr std::uint64_t kScreenshotDelayFrames = 20;
inline constexpr std::uint64_t kScreenshotGiveUpFrame = 1201;
inline constexpr std::size_t kIconBatch = 12;

class App final : public platform::Application {
public:
  App(platform::CreationContext& ctx, StartupArgs startup);
  ~App() override;

  void update(platform::FrameContext& frame) override;
  void save(platform::Storage& storage) override;
  [[nodiscard]] double auto_save_interval() const override { return 30.0; }
  [[nodiscard]] std::array<float, 4> clear_color() const override {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
  }
  [[nodiscard]] bool persist_ui_memory() const override { return !screenshot_mode(); }

  [[nodiscard]] bool screenshot_mode() const noexcept { return startup.screenshot.has_value(); }
  [[nodiscard]] bool startup_finished() const noexcept { return ready_frame != 0; }

  // The real document in the slot, or null while the demo document is active.
  [[nodiscard]] doc::Document* real_document() noexcept;
  [[nodiscard]] const doc::Document* real_document() const noexcept;
  [[nodiscard]] MockDocument* mock_document() noexcept { return std::get_if<MockDocument>(&document); }
  [[nodiscard]] bool recompute_running() const;

  // Puts a document into the slot (the previous one is released); outside screenshot mode its
  // recomputes run in the background and wake the frame loop when they end.
  void set_document(std::unique_ptr<doc::Document> doc);
  void set_mock_document(MockDocument doc);

  StartupArgs startup;
  ViewState view;
  Settings user_settings;
  std::optional<StatusLine> status;
  FileSide files;
  std::optional<Splash> splash;
  std::vector<SelectionItem> selection;
  SelectionItem hover;
  // What the panels of this frame asked for, performed after them (app/panel_actions.hpp).
  std::vector<PanelAction> panel_actions;
  std::vector<ComponentAction> component_actions;
  MarkerDrag marker_drag;
  std::shared_ptr<const CommandRegistry> commands;
  // The installed plugins the commands were made from; the plugin tools open from it.
  std::shared_ptr<const plugin::PluginRegistry> plugins;
  DocumentSlot document;
  std::optional<std::filesystem::path> document_path; // set by a successful open or save
  // The file as that open or save left it; none when the path came from elsewhere (a restored
  // autosave), and then a save does not compare.
  std::optional<FileIdentity> document_file;
  // A number of this process given to each document the App takes, so the body clipboard knows
  // which document its bodies belong to.
  std::uint64_t document_serial = 0;
  std::optional<BodyClipboard> body_clipboard;
  // The mesh and STEP files opened as new designs in this run, oldest first.
  std::vector<std::filesystem::path> source_files;
  // The file and question dialogs, and what the command that asked does with the answer (none
  // while no dialog is open).
  std::unique_ptr<platform::Dialogs> dialogs;
  // SIGTERM, SIGHUP and SIGINT of the program's own run (none in tests' Apps).
  std::unique_ptr<platform::QuitSignals> quit_signals;
  DialogThen dialog_then;
  DocCaches caches;
  // The step whose outcome is reported when the running recompute ends (name, id).
  std::optional<std::pair<std::string, std::uint64_t>> pending_report;
  // The opened file whose report ("Otevřeno ·: …") waits for the end of its first recompute.
  std::optional<std::filesystem::path> pending_open_report;
  // The status line as it was when that report was put off (set only while it waits): a message
  // given meanwhile stays in view over the report.
  std::optional<std::optional<StatusLine>> status_at_open;
  std::optional<double> recompute_started; // when the frame first saw the running job
  // The file a command reads before it changes the document (app/file_read.hpp).
  FileReads file_reads;
  // A step's editor asked for (a double click on the step) while the document was loading or
  // recomputing: the step's timeline index and where the pointer was. The editor opens when the
  // job ends, unless the pointer has moved on.
  struct PendingEdit {
    std::size_t index = 0;
    float x = 0.0f, y = 0.0f;
  };
  std::optional<PendingEdit> pending_edit;
  bool recompute_wake = false; // off in screenshot mode, where recomputes run in the frame
  StartupStage startup_stage;
  std::uint64_t frame_count = 0;
  std::uint64_t ready_frame = 0; // the frame in which start-up ended; 0 before
  bool automation = false;
  bool has_gpu = false;

  // Per-panel states.
  bool show_data_panel = false;
  bool show_selection_filter = false;
  bool show_preferences = false;
  std::array<bool, 8> selection_filter{true, true, true, false, true, true, true, false};
  StepRename step_rename;                // the rename dialog is open while it holds a buffer
  std::optional<ui::QuickBox> quick_box; // while the quick command box is open
  ComponentRename component_rename;      // the browser's in-place name edit
  bool show_doc_settings = false;        // the document settings window is open
  ParamsWindow params_window;            // the parameters window, open or not
  std::uint8_t nav_mode = 0;             // 0: clicks select; 1 orbit, 2 pan, 3 zoom

  // The 3D view: its rectangle in the last frame, the scene records, the section, the bodies
  // hidden in the view only (the demo document cannot store hidden bodies), the origin switch,
  // and the GPU side (none without a GPU).
  ViewportRect viewport;
  SceneState scene;
  SectionView section;
  // Looks drawn on picks while the appearance or material tool is open (set_look_preview).
  LookPreview look_preview;
  // The view's working copy of the document's section analyses (the browser lists them), the
  // document's as the synchronisation last saw them, and the frames it has counted (the
  // inspection tools' freshness clock).
  std::vector<SectionEntry> section_entries;
  std::vector<doc::SectionAnalysis> section_seen;
  std::uint64_t frame_counter = 0;
  // Volumes and centres of the active document's bodies, once per body result.
  MassCache mass_cache;
  // What the inspection marks show: the points of a running canvas calibration (none while none
  // runs), the centre-of-mass and measure tools' results, and the canvases drawn this frame.
  std::optional<std::vector<Vec3d>> calibration_points;
  ComResult com_result;
  MeasureResult measure_result;
  std::vector<CanvasQuad> canvas_quads;
  // The canvas images decoded so far (kept for the run), the canvases hidden in the browser, the
  // draw list last handed to the view, and how many images were decoded.
  CanvasTextures canvas_textures;
  std::set<std::uint64_t> hidden_canvases;
  std::shared_ptr<const CanvasDrawList> canvas_draw_list;
  std::uint64_t canvas_decodes = 0;
  // The interference tool's overlap volumes (not saved).
  InterferenceVolumes interference;
  std::vector<std::uint64_t> view_hidden;
  // The sketches and construction elements (by step id) whose geometry the view leaves out; not
  // part of the document nor of its undo.
  std::set<std::uint64_t> hidden_overlays;
  bool origin_shown = false;
  std::shared_ptr<ViewportGpuResources> gpu_resources;
  // Set by run_command while a handler runs, so one handler can serve many ids.
  std::optional<std::string_view> running_command;
  // The running tool, if any, and whether the view is dragging one of its handles.
  std::optional<ToolSession> tool_session;
  bool handle_dragging = false;
  // The view's pointer: the primary drag it carries out with the grab offsets of a handle drag
  // (the value, or for a planar handle the point, between the pointer and the handle when it was
  // grabbed), the hovered origin plane (0 XY, 1 XZ, 2 YZ, 255 none) and the snap points of the
  // face last under the cursor of a point input.
  DragState drag = DragNone{};
  double handle_grab_offset = 0.0;
  Vec3f planar_grab_offset{};
  std::uint8_t hovered_origin_plane = 255;
  std::optional<SnapCache> snap_cache;
  // The hierarchies of the committed bodies that picking casts rays through.
  PickIndexCache pick_index;
  // The last click in the view: the item and where it was clicked (kind 255: no point).
  PickHit last_click;
  // The running tool asks the view to offer the three origin planes; a click on one of them
  // becomes the pending sketch plane (below) and ends the tool.
  bool offer_origin_planes = false;
  // The floating value fields: whether the box was shown in the last frame, and which of its
  // fields last had the keyboard.
  bool float_fields_shown = false;
  std::size_t float_field_last = 0;
  // The open sketch, if any; the frame's sketch steps take it out and put it back.
  std::optional<tools::sketch::SketchSession> sketch_session;
  // A sketch-plane point that a scripted run holds as the sketch cursor in place of the pointer.
  std::optional<kovra::sketch::Vec2> scripted_cursor;
  // A sketch to be created on this plane in the next frame, and what it is made for (none when no
  // creation is pending); whether the create-sketch tool runs (the view reads it while no sketch
  // is open).
  std::optional<doc::PlaneRef> pending_sketch_plane;
  tools::sketch::PrimitiveRequest sketch_mode = tools::sketch::PrimitiveRequest::none;
  bool create_sketch_tool_active = false;

  bool screenshot_requested = false;
  // Set by the view in every frame in which it still takes in a large scene (built on a worker or
  // copied to the GPU a part a frame): screenshot mode captures once the body shows.
  bool view_settling = false;
  std::shared_ptr<std::atomic<bool>> screenshot_done = std::make_shared<std::atomic<bool>>(false);

  std::shared_ptr<platform::RepaintSignal> repaint;
  std::shared_ptr<platform::TextureStore> textures;
  ImGuiContext* gui = nullptr; // whose UI memory goes with the App

  // The steps of the App's creation, and of the last frame, in the order they ran.
  std::vector<std::string_view> creation_steps;
  std::vector<std::string_view> frame_steps;
  // The stages of the central panel in the last frame, in the order they ran.
  std::vector<std::string_view> view_steps;
  // Where the panels went in the last normal frame.
  PanelLayout layout;

private:
  // The frame's steps; `update` around them asks for the next frame when they changed what the
  // window shows after drawing it (queued actions performed among them).
  void frame_update(platform::FrameContext& frame);
  bool frame_actions_performed = false;
  void recompute_intake(platform::FrameContext& frame);
  void draw_panels(platform::FrameContext& frame);
  void rename_dialog(platform::FrameContext& frame);
  void job_progress(platform::FrameContext& frame);
  void file_read_progress(platform::FrameContext& frame);
  void selection_filter_window();
  void workspace_windows(platform::FrameContext& frame);
};

// Start-up loading, one step per frame until it is done (frame step 2).
void startup_step(App& app, platform::FrameContext& frame);

// Screenshot mode: the step at the end of every frame, and the writing of the captured image.
void request_screenshot(App& app, platform::FrameContext& frame);
[[nodiscard]] std::expected<void, std::string> save_screenshot(const std::filesystem::path& path,
                                                               const platform::Image& image);
// The capture callback: writes the image, logs the outcome and sets `done`; runs once.
[[nodiscard]] platform::CaptureCallback screenshot_capture_callback(std::filesystem::path path,
                                                                    std::shared_ptr<std::atomic<bool>> done);

// The creator the window layer calls once.
[[nodiscard]] platform::AppCreator app_creator(StartupArgs startup);

} // namespace kovra::app
