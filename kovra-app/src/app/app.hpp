#pragma once

// The one application object: it owns the start-up record, the user's settings, the command
// registry, the open document and the status line, and the window layer calls it once per frame.
//
// What stands here is the shell's frame: the recompute intake with its status, the tool bar
// menus of the registered commands, the status line, keyboard shortcuts, the queued actions, the
// close request and screenshot mode. Panels, the 3D view and the tools join it as they are built.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/cloud_index.hpp"
#include "kovra-app/src/app/settings.hpp"
#include "kovra-app/src/commands.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/platform/application.hpp"

namespace kovra::doc {
struct Document;
}

namespace kovra::app {

struct StatusLine {
  std::string text;
  bool warning = false;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// A request queued while panels are drawn and carried out after them.
struct UiAction {
  std::string run_command;
};

// Frames after the one in which start-up ended before screenshot mode captures, and the frame at
// which it gives up waiting for the capture.
inline constexpr std::uint64_t kScreenshotDelayFrames = 20;
inline constexpr std::uint64_t kScreenshotGiveUpFrame = 1201;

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

  // Puts a document into the slot; outside screenshot mode its recomputes run in the background
  // and wake the frame loop when they end.
  void set_document(std::unique_ptr<doc::Document> doc);

  StartupArgs startup;
  Settings user_settings;
  std::shared_ptr<const CommandRegistry> commands;
  std::unique_ptr<doc::Document> document;
  std::optional<StatusLine> status;
  std::vector<UiAction> pending_actions;
  CloudIndex cloud_index;
  bool has_gpu = false;

  // Set by run_command while a handler runs, so one handler can serve many ids.
  std::optional<std::string_view> running_command;
  bool show_selection_filter = false;
  bool show_preferences = false;
  std::uint8_t nav_mode = 0; // 0: clicks select

  // Background recomputes wake the frame loop (off in screenshot mode, where they run in the frame).
  bool recompute_wake = false;
  std::optional<double> recompute_started; // when the frame first saw the running job
  std::shared_ptr<platform::RepaintSignal> repaint;

  std::uint64_t frame_count = 0;
  std::optional<std::uint64_t> ready_frame; // the frame in which start-up ended
  bool screenshot_requested = false;
  std::shared_ptr<std::atomic<bool>> screenshot_done = std::make_shared<std::atomic<bool>>(false);

private:
  void recompute_intake();
  void draw_toolbar();
  void draw_status_line(const platform::FrameContext& frame);
  void keyboard_shortcuts(platform::FrameContext& frame);
  void job_progress(platform::FrameContext& frame);
  void perform_actions();

  std::uint64_t reported_generation_ = ~std::uint64_t{0};
  float view_top_ = 0.0f; // the top of the area under the tool bar
};

// The status line: one message at a time, also written to the log (`kovra_app::app::doc`).
void doc_status_str(App& app, std::string_view text);
void doc_status_warn_str(App& app, std::string_view text);

// Undo (true) or redo (false) on the open document.
void doc_undo_redo(App& app, bool undo);

// A new, empty document on the evaluator that the document model offers until the evaluation
// engine is built in.
[[nodiscard]] std::unique_ptr<doc::Document> doc_new_empty();

// The local cloud index path under the product folder ("account/cloud-files.json").
[[nodiscard]] std::optional<std::filesystem::path> cloud_index_path();

// Screenshot mode: the step at the end of every frame, and the writing of the captured image.
void request_screenshot(App& app, platform::FrameContext& frame);
[[nodiscard]] std::expected<void, std::string> save_screenshot(const std::filesystem::path& path,
                                                               const platform::Image& image);

// The creator the window layer calls once.
[[nodiscard]] platform::AppCreator app_creator(StartupArgs startup);

} // namespace kovra::app
