/*
 * Runs the real App in a window under a test's script and returns one captured frame. Each update
 * calls the script, then the App, then asks for the capture once it is due. The picture arrives
 * through a callback into a local of run_scripted, and only then may the window close.
 */
#include "kovra-app/tests/window/scripted_run.hpp"

#include <chrono>
#include <memory>
#include <optional>

#include "kovra-app/src/platform/window.hpp"
#include "kovra-core/tests/timing.hpp"

namespace kovra::app::test {

namespace {

class Scripted final : public platform::Application {
public:
  Scripted(platform::CreationContext& ctx, const ScriptedRun& run, std::optional<platform::Image>& captured)
      : run_(run), captured_(captured), app_(std::make_unique<App>(ctx, run.startup)) {}

  void update(platform::FrameContext& frame) override {
    if (run_.script)
      run_.script(*app_, frame);
    app_->update(frame);
    if (!capture_asked_ && frame.frame_index >= run_.capture_frame) {
      // The wait is timed from the first due frame, not from the start of the run. An App that
      // never settles is thus still captured after kStateWait, and `capture_asked_` keeps it to
      // one request.
      const auto now = std::chrono::steady_clock::now();
      if (!capture_due_)
        capture_due_ = now;
      const bool settled = app_->startup_finished() && !app_->recompute_running();
      if (settled || now - *capture_due_ > kovra::test::kStateWait) {
        capture_asked_ = true;
        frame.request_capture([this](platform::Image image) { captured_ = std::move(image); });
      }
    }
    if (captured_ && !(run_.keep_open && run_.keep_open(*app_)))
      frame.close_window();
    if (!run_.paced_by_app)
      frame.repaint->request_repaint();
  }
  [[nodiscard]] std::array<float, 4> clear_color() const override { return app_->clear_color(); }
  [[nodiscard]] bool persist_ui_memory() const override { return false; }

private:
  // Kept as a reference, not a copy: scripts change `capture_frame` in the caller's object during
  // the run, and the next comparison must see it.
  const ScriptedRun& run_;
  std::optional<platform::Image>& captured_;
  std::unique_ptr<App> app_;
  std::optional<std::chrono::steady_clock::time_point> capture_due_; // when capture_frame came
  bool capture_asked_ = false;
};

} // namespace

std::expected<platform::Image, std::string> run_scripted(const ScriptedRun& run) {
  std::optional<platform::Image> captured;
  // Nobody watches the test's display: only the frames read back are painted.
  platform::WindowOptions options;
  options.paint_uncaptured_frames = false;
  options.width = run.width;
  options.height = run.height;
  const auto ran = platform::run("KovraTest", options, [&](platform::CreationContext& ctx) {
    return std::make_unique<Scripted>(ctx, run, captured);
  });
  if (!ran)
    return std::unexpected(ran.error().debug_text());
  if (!captured)
    return std::unexpected(std::string("no frame was captured"));
  if (!run.png.empty())
    if (auto written = platform::write_image_file(run.png, *captured); !written)
      return std::unexpected(written.error());
  return std::move(*captured);
}

} // namespace kovra::app::test
