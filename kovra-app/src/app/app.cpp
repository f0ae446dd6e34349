// The App's document slot, the new tab's camera and screenshot mode; the creation in its fixed
// order is the shell's (shell/creation.cpp).

#include "kovra-app/src/app/app.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numbers>
#include <system_error>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kAppLog = "kovra_app::app";

float radians(float degrees) {
  return degrees * std::numbers::pi_v<float> / 180.0f;
}

} // namespace

ViewState new_tab_state() {
  // Angles are given in degrees and stored in radians: a yaw of -55 becomes about -0.96 and a
  // pitch of 28 about 0.489.
  ViewState v;
  v.camera.yaw = radians(-55.0f);
  v.camera.pitch = radians(28.0f);
  v.camera.distance = 250.0f;
  v.camera.fov = radians(30.0f);
  return v;
}

// Null in two cases: the slot holds a MockDocument, or it holds an empty unique_ptr. Callers have
// to test the result before using it.
doc::Document* App::real_document() noexcept {
  auto* slot = std::get_if<std::unique_ptr<doc::Document>>(&document);
  return slot ? slot->get() : nullptr;
}

const doc::Document* App::real_document() const noexcept {
  const auto* slot = std::get_if<std::unique_ptr<doc::Document>>(&document);
  return slot ? slot->get() : nullptr;
}

// A mock document has no recompute job, so the answer is then false.
bool App::recompute_running() const {
  const doc::Document* d = real_document();
  return d && doc::doc_job_progress(*d).has_value();
}

// The serial comes from one counter shared by every App in the process and starts at 1, so two
// documents set this way never get the same number. Reports and the status kept for the previous
// document are dropped with it.
void App::set_document(std::unique_ptr<doc::Document> doc) {
  static std::atomic<std::uint64_t> serials{0};
  document = std::move(doc);
  document_serial = ++serials;
  pending_report.reset();
  pending_open_report.reset();
  status_at_open.reset();
}

void App::set_mock_document(MockDocument doc) {
  document = std::move(doc);
  pending_report.reset();
  pending_open_report.reset();
  status_at_open.reset();
}

void App::save(platform::Storage& storage) {
  settings_save(storage, user_settings, screenshot_mode());
}

// Screenshot mode --------------------------------------------------------------------------------

std::expected<void, std::string> save_screenshot(const std::filesystem::path& path,
                                                 const platform::Image& image) {
  // A bare file name such as "shot.png" has an empty parent, and there is then no folder to
  // create.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
      return std::unexpected(ec.message());
  }
  // The sign is tested first, since a negative size would turn into a huge unsigned one. The
  // product is taken in 64 bits: 1600 × 900 needs 5,760,000 bytes, and a longer buffer passes.
  if (image.width <= 0 || image.height <= 0 ||
      static_cast<std::uint64_t>(image.width) * 4u * static_cast<std::uint64_t>(image.height) >
          image.rgba.size())
    return std::unexpected(std::string("špatná velikost snímku"));
  return platform::write_image_file(path, image);
}

platform::CaptureCallback screenshot_capture_callback(std::filesystem::path path,
                                                      std::shared_ptr<std::atomic<bool>> done) {
  // The path and the flag move into the callback; the window layer runs it once.
  return [path = std::move(path), done = std::move(done)](platform::Image image) {
    if (auto saved = save_screenshot(path, image); !saved)
      core::log_error(kAppLog, "snimek se nepodarilo ulozit {}: {}", path.string(), saved.error());
    else
      core::log_info(kAppLog, "snimek ulozen: {}", path.string());
    // Set after a failed save too, so the window closes without waiting for the give-up frame. The
    // release store pairs with the acquire load in request_screenshot.
    done->store(true, std::memory_order_release);
  };
}

void request_screenshot(App& app, platform::FrameContext& frame) {
  if (!app.startup.screenshot)
    return;
  // Asked for in each call, so that frames keep coming while nothing else changes and frame_count
  // can reach the limits below.
  frame.repaint->request_repaint();
  const bool splash = app.startup.demo.family == DemoMode::Family::Splash;
  // The picture of an opened design waits for its report, which follows the checks of its solids.
  if ((app.startup_finished() && !app.pending_open_report) || splash) {
    // The splash counts from frame zero, because it is captured before start-up ends; otherwise
    // the delay starts at ready_frame.
    const std::uint64_t threshold =
        splash ? kScreenshotDelayFrames : app.ready_frame + kScreenshotDelayFrames;
    if (app.frame_count >= threshold && !app.screenshot_requested && !app.view_settling) {
      // Raised along with the request, so later frames don't ask for a second capture.
      app.screenshot_requested = true;
      frame.request_capture(screenshot_capture_callback(*app.startup.screenshot, app.screenshot_done));
    }
  }
  // Stands outside the readiness test, so a start-up that never finishes still ends at the give-up
  // frame.
  if (app.screenshot_done->load(std::memory_order_acquire) || app.frame_count >= kScreenshotGiveUpFrame) {
    if (app.frame_count >= kScreenshotGiveUpFrame)
      core::log_error(kAppLog, "snimek nedorazil, koncim");
    frame.close_window();
  }
}

} // namespace kovra::app
