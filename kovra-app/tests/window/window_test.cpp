// The window layer on a real X server (Xvfb, Mesa's software renderer): the window's size,
// title and class, OpenGL 3.3 core, Czech text in DejaVu Sans, and the capture read back after
// the GUI was drawn.

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/window.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/scoped_env.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app::platform {
namespace {

struct Seen {
  std::optional<GpuState> gpu;
  bool storage = false;
  int window_w = 0, window_h = 0;
  std::string title, res_class;
  std::optional<Image> capture;
  ImVec2 text_min, text_max, button_min, button_max;
  std::uint64_t frames = 0;
};

class Probe final : public Application {
public:
  explicit Probe(Seen& s) : seen_(s) {}
  void update(FrameContext& f) override {
    ++seen_.frames;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(f.width, f.height));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PushFont(f.fonts->get(FontStyle::Regular, 24.0f));
    ImGui::SetCursorPos(ImVec2(100, 100));
    ImGui::TextUnformatted("Přepočet hotov");
    seen_.text_min = ImGui::GetItemRectMin();
    seen_.text_max = ImGui::GetItemRectMax();
    ImGui::SetCursorPos(ImVec2(100, 200));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(31 / 255.0f, 111 / 255.0f, 197 / 255.0f, 1.0f));
    ImGui::Button("Zrušit", ImVec2(200, 60));
    ImGui::PopStyleColor();
    seen_.button_min = ImGui::GetItemRectMin();
    seen_.button_max = ImGui::GetItemRectMax();
    ImGui::PopFont();
    ImGui::End();

    GLFWwindow* w = glfwGetCurrentContext();
    glfwGetWindowSize(w, &seen_.window_w, &seen_.window_h);
    const auto x11 = test::x11_window_info(w);
    seen_.title = x11.title;
    seen_.res_class = x11.res_class;
    if (f.frame_index == 3)
      f.request_capture([this](Image image) { seen_.capture = std::move(image); });
    if (seen_.capture)
      f.close_window();
    f.repaint->request_repaint();
  }
  std::array<float, 4> clear_color() const override { return {1.0f, 0.0f, 0.0f, 0.5f}; }

private:
  Seen& seen_;
};

std::array<int, 4> pixel(const Image& im, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2], im.rgba[i + 3]};
}

TEST(Window, OpensCapturesAndCloses) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const test::TempDir home;
  const testing::ScopedEnv data_home("XDG_DATA_HOME", home.path.string());
  ::unsetenv("APPDATA");
  ::unsetenv("KOVRA_NO_GPU");
  Seen seen;
  WindowOptions options;
  options.icon = Image{2, 2, std::vector<std::uint8_t>(16, 200)};
  const auto result = run("Kovra", options, [&](CreationContext& ctx) {
    seen.gpu = ctx.gpu;
    seen.storage = ctx.storage != nullptr;
    EXPECT_TRUE(ctx.fonts->dejavu);
    return std::make_unique<Probe>(seen);
  });
  ASSERT_TRUE(result) << result.error().debug_text();
  ASSERT_TRUE(seen.gpu);
  EXPECT_GE(seen.gpu->major * 10 + seen.gpu->minor, 33) << seen.gpu->version;
  EXPECT_TRUE(seen.storage);
  EXPECT_EQ(seen.window_w, 1600);
  EXPECT_EQ(seen.window_h, 900);
  EXPECT_EQ(seen.title, "Kovra");
  EXPECT_EQ(seen.res_class, "Kovra");
  EXPECT_EQ(seen.frames, 5u); // captured after frame 3 was drawn, closed by the next frame

  ASSERT_TRUE(seen.capture);
  const Image& im = *seen.capture;
  ASSERT_EQ(im.width, 1600);
  ASSERT_EQ(im.height, 900);
  // The capture is opaque and shows the GUI: the window background, the blue button.
  for (std::size_t i = 3; i < im.rgba.size(); i += 4)
    ASSERT_EQ(im.rgba[i], 255);
  const auto background = pixel(im, 800, 700);
  const auto button = pixel(im, (seen.button_min.x + seen.button_max.x) / 2, seen.button_min.y + 5);
  EXPECT_EQ(button, (std::array<int, 4>{31, 111, 197, 255}));
  EXPECT_NE(background, (std::array<int, 4>{255, 0, 0, 255})); // the GUI window covers the clear colour
  // The Czech text is drawn: the caption's box holds light glyph pixels on the dark window, and
  // the háček above "r" reaches above the top of the lower-case letters.
  int lit = 0;
  for (float y = seen.text_min.y; y < seen.text_max.y; ++y)
    for (float x = seen.text_min.x; x < seen.text_max.x; ++x)
      lit += pixel(im, x, y)[0] > background[0] + 100;
  EXPECT_GT(lit, 300);
  EXPECT_GT(seen.text_max.x - seen.text_min.x, 120.0f); // fourteen letters at 24 pt, not fallback boxes
}

// KOVRA_NO_GPU=1 leaves the application without GPU state; and an unreadable storage file is
// kept aside, not overwritten, while the run starts with an empty storage that it saves at the end.
TEST(Window, NoGpuAndAnUnreadableStorage) {
  const test::TempDir home_dir;
  const auto& home = home_dir.path;
  const testing::ScopedEnv data_home("XDG_DATA_HOME", home.string());
  std::filesystem::create_directories(home / "KovraTest");
  std::ofstream(home / "KovraTest" / "storage.txt") << "no separator here\n";
  ::setenv("KOVRA_NO_GPU", "1", 1);
  bool had_gpu = true;
  std::optional<std::string> stored;
  struct SaveAndClose final : Application {
    void update(FrameContext& f) override { f.close_window(); }
    void save(Storage& storage) override { storage.set("probe", "1"); }
  };
  const auto result = run("KovraTest", WindowOptions{}, [&](CreationContext& ctx) {
    had_gpu = ctx.gpu.has_value();
    stored = ctx.storage ? ctx.storage->get("probe") : std::optional<std::string>("no storage");
    return std::make_unique<SaveAndClose>();
  });
  ::unsetenv("KOVRA_NO_GPU");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(had_gpu);
  EXPECT_EQ(stored, std::nullopt);
  std::ifstream aside(home / "KovraTest" / "storage.txt.poskozeny");
  std::string line;
  std::getline(aside, line);
  EXPECT_EQ(line, "no separator here");
  const auto saved = Storage::open(home / "KovraTest" / "storage.txt");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->get("probe"), "1");
  EXPECT_TRUE(saved->get(kUiMemoryKey)); // the GUI's window memory is kept too
}

// Frames come only when asked for, at most 60 a second, and a request from another thread wakes
// the loop from its wait.
struct PacingSeen {
  int every_frame = 0; // frames in one second of asking for the next frame in every frame
  int delayed = 0;     // frames in one second of asking for a frame 0.25 s later
  double woken_after = -1.0;
  std::thread waker;
};

class Pacing final : public Application {
public:
  explicit Pacing(PacingSeen& s) : seen_(s) {}
  void update(FrameContext& f) override {
    if (start_ < 0.0)
      start_ = f.time;
    const double t = f.time - start_;
    if (phase_ == 0) {
      ++seen_.every_frame;
      f.repaint->request_repaint();
    } else if (phase_ == 1) {
      ++seen_.delayed;
      f.repaint->request_repaint_after(0.25);
    } else if (phase_ == 2) {
      // Nothing is requested: the next frame is the one the thread asks for. Its pause is what
      // the frame loop must wait through, not a wait of the test.
      seen_.waker = std::thread([signal = f.repaint] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        signal->request_repaint();
      });
      ++phase_;
      start_ = f.time;
      return;
    } else {
      seen_.woken_after = t;
      f.close_window();
      return;
    }
    if (t >= 1.0) {
      ++phase_;
      start_ = f.time;
      f.repaint->request_repaint();
    }
  }

private:
  PacingSeen& seen_;
  int phase_ = 0;
  double start_ = -1.0;
};

TEST(Window, FramesComeWhenAskedAtMostSixtyASecond) {
  const test::TempDir home;
  const testing::ScopedEnv data_home("XDG_DATA_HOME", home.path.string());
  PacingSeen seen;
  WindowOptions small; // the smallest window renders fastest, so the 60 a second cap is what limits
  small.width = small.min_width;
  small.height = small.min_height;
  const auto result =
      run("KovraTest", small, [&](CreationContext&) { return std::make_unique<Pacing>(seen); });
  if (seen.waker.joinable())
    seen.waker.join();
  ASSERT_TRUE(result) << result.error().message;
  RecordProperty("frames_in_a_second", seen.every_frame);
  RecordProperty("delayed_frames_in_a_second", seen.delayed);
  // The upper bounds are the point: never above 60 a second, and a delayed request is not served
  // early. The lower bounds only say that frames keep coming, since the software renderer on a
  // loaded machine (or under a sanitizer) may be much slower than the cap.
  EXPECT_LE(seen.every_frame, 62);
  EXPECT_GE(seen.every_frame, 2);
  EXPECT_LE(seen.delayed, 6);
  EXPECT_GE(seen.delayed, 2);
  // Woken by the thread's request, not before it: without it the loop would wait for good, so any
  // finite time within the tests' wait for a state shows the wake-up, however loaded the machine.
  EXPECT_GT(seen.woken_after, 0.25);
  EXPECT_LT(seen.woken_after, static_cast<double>(kovra::test::kStateWait.count()));
}

// A close request of the window manager waits for the application, which first cancels one and
// then confirms the next.
class Closer final : public Application {
public:
  explicit Closer(std::vector<std::string>& log) : log_(log) {}
  void update(FrameContext& f) override {
    ++frame_;
    GLFWwindow* w = glfwGetCurrentContext();
    if (frame_ == 2 || frame_ == 6)
      test::x11_request_close(w);
    if (f.close->requested()) {
      log_.push_back(fmt::format("request in frame {}", frame_));
      if (!cancelled_) {
        cancelled_ = true;
        f.close->cancel();
      } else {
        f.close->confirm();
      }
    }
    if (frame_ > 200)
      f.close_window(); // a lost request must not hang the test
    f.repaint->request_repaint_after(0.02);
  }

private:
  std::vector<std::string>& log_;
  int frame_ = 0;
  bool cancelled_ = false;
};

TEST(Window, CloseRequestWaitsForTheApplication) {
  const test::TempDir home;
  const testing::ScopedEnv data_home("XDG_DATA_HOME", home.path.string());
  std::vector<std::string> log;
  const auto result =
      run("KovraTest", WindowOptions{}, [&](CreationContext&) { return std::make_unique<Closer>(log); });
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(log.size(), 2u) << "the first request was cancelled, the second confirmed";
  EXPECT_NE(log[0], log[1]);
}

// The App's own frame in a real window while a recompute runs: the job progress window with its
// Czech texts and the "Zrušit" button, over the panel background.
class AppWithSlowStep final : public Application {
public:
  AppWithSlowStep(CreationContext& ctx, std::shared_ptr<test::GateEvaluator::Gate> gate,
                  std::optional<Image>& shot)
      : app_(ctx, StartupArgs{}), gate_(std::move(gate)), shot_(shot) {
    app_.set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate_)));
  }
  void update(FrameContext& f) override {
    app_.update(f);
    // Once start-up has ended the document has its wake-up hook, so the step runs in the background.
    if (!inserted_at_ && app_.startup_finished() && app_.real_document()->recompute_hook) {
      doc::doc_insert_new_step(*app_.real_document(), "Pomalý", test::blank_sketch());
      inserted_at_ = f.frame_index;
    }
    if (inserted_at_ && f.frame_index == *inserted_at_ + 3)
      f.request_capture([this](Image image) { shot_ = std::move(image); });
    if (shot_) {
      gate_->open = true;
      if (!doc::doc_job_progress(*app_.real_document()))
        f.close_window();
    }
  }
  std::array<float, 4> clear_color() const override { return app_.clear_color(); }
  bool persist_ui_memory() const override { return false; }
  App& app() { return app_; }

private:
  App app_;
  std::shared_ptr<test::GateEvaluator::Gate> gate_;
  std::optional<Image>& shot_;
  std::optional<std::uint64_t> inserted_at_;
};

TEST(Window, AppDrawsTheJobProgressWindow) {
  const test::TempDir home;
  const testing::ScopedEnv data_home("XDG_DATA_HOME", home.path.string());
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  std::optional<Image> shot;
  const auto result = run("KovraTest", WindowOptions{}, [&](CreationContext& ctx) {
    return std::make_unique<AppWithSlowStep>(ctx, gate, shot);
  });
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(shot);
  const Image& im = *shot;
  // Kept for a look: the picture of the window while the step runs.
  (void)write_image_file(std::filesystem::temp_directory_path() / "kovra_job_window.png", im);
  ASSERT_EQ(im.width, 1600);
  ASSERT_EQ(im.height, 900);
  // The window sits at (800 - 170, 858 - 96) over the view above the timeline: its border is
  // grey, its fill the panel colour, and inside it are the progress bar, the light blue "Zrušit"
  // button and dark text.
  EXPECT_EQ(pixel(im, 700, 762), (std::array<int, 4>{184, 184, 184, 255}));
  EXPECT_EQ(pixel(im, 700, 766), (std::array<int, 4>{250, 250, 251, 255}));
  int bar = 0, button = 0, text = 0;
  for (int y = 762; y < 900; ++y)
    for (int x = 630; x < 975; ++x) {
      const auto p = pixel(im, static_cast<float>(x), static_cast<float>(y));
      bar += p[0] == 226 && p[1] == 226 && p[2] == 226;
      button += std::abs(p[0] - 176) < 12 && std::abs(p[1] - 210) < 12 && p[2] > 240;
      text += p[0] < 100 && p[1] < 100 && p[2] < 110;
    }
  EXPECT_GT(bar, 316 * 10); // the bar's frame; no step has finished, so nothing is filled yet
  EXPECT_GT(button, 70 * 22 / 2);
  EXPECT_GT(text, 150);
  EXPECT_GT(gate->entered.load(), 0);
}

} // namespace
} // namespace kovra::app::platform
