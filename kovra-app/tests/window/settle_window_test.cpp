// The window answers an action without further input: what an action opens is drawn by the
// frames that follow it with the pointer held still, the answer of the dialog program wakes the
// loop, the close prompt's first visible frame has its final size, and an idle window paints no
// frame. A user thread drives the real App in a real window through xdotool and waits, with
// generous bounds, for what the frames show; the frames after an action are read back and probed
// for their pixels. How long each action took is printed and recorded, not asserted.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/dialogs.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/wake.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scoped_env.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// One frame read back after an action: when it was drawn, its picture, the rectangle of the
// window the test watches (none while it is not open) and whether the GUI kept it hidden, and
// the texts the frame drew.
struct Shot {
  Clock::time_point at;
  platform::Image image;
  std::optional<test::DrawnRect> box;
  bool hidden = false;
  std::vector<std::string> texts;
};

// The watched window: a popup whose name holds `name`, or a window of that name.
struct Watched {
  std::optional<test::DrawnRect> box;
  bool hidden = false;
};
Watched find_window(std::string_view name) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* w : g.Windows)
    if (w->Active && std::string_view(w->Name).find(name) != std::string_view::npos)
      return {test::DrawnRect{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)}, w->Hidden};
  return {};
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class SettleWindow : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() /
                 fmt::format("kovra_settle_{}_{}", ::getpid(),
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());

  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    fs::remove_all(dir);
    fs::create_directories(dir / "assets");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  void TearDown() override {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_SETTLE_WINDOW"))
      fs::remove_all(dir);
  }

  // Runs the App paced as a user sees it, with `user` on a thread of its own; the run ends when
  // `user` returns.
  void run(const std::function<void()>& user) {
    {
      const std::lock_guard lock(m_);
      finish_ = ready_ = false;
      window_.clear();
      texts_.clear();
    }
    test::ScriptedRun r;
    r.startup.iconpack = "-";
    r.startup.open = open_;
    r.paced_by_app = true;
    r.capture_frame = 0;
    r.keep_open = [this](App&) {
      const std::lock_guard lock(m_);
      return !finish_;
    };
    r.script = [this](App& app, platform::FrameContext& f) { frame(app, f); };
    std::thread thread([&] {
      user();
      const std::lock_guard lock(m_);
      finish_ = true;
      platform::wake_ui();
    });
    const auto ran = test::run_scripted(r);
    thread.join();
    EXPECT_TRUE(ran) << ran.error();
  }

  // User thread ----------------------------------------------------------------------------------

  // Waits until `pred` holds (read under the lock after every frame).
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds bound = seconds(60)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, bound, pred);
  }
  // Waits until the window has painted no frame for `quiet`: what the last action caused is over.
  bool wait_idle(std::chrono::milliseconds quiet = std::chrono::milliseconds(1000),
                 seconds bound = seconds(60)) {
    const auto until = Clock::now() + bound;
    std::unique_lock lock(m_);
    while (Clock::now() < until) {
      const std::uint64_t seen = frames_;
      if (!cv_.wait_for(lock, quiet, [&] { return frames_ != seen; }))
        return true;
    }
    return false;
  }
  // Waits until no recompute runs and the window is quiet again, as a user waits for the design.
  void settled() {
    bool busy = true;
    for (int i = 0; i < 600 && busy; ++i) {
      in_frame([&](App& app) { busy = app.recompute_running(); });
      if (busy)
        wait_idle(std::chrono::milliseconds(100));
    }
    wait_idle(std::chrono::milliseconds(400));
  }
  // The centre of a text that the last frame drew, waiting up to `bound` for it; of several, the
  // last drawn.
  std::optional<ImVec2> text_centre_within(std::string_view text, std::chrono::milliseconds bound) {
    std::optional<ImVec2> at;
    wait_for(
        [&] {
          for (const test::DrawnText& t : texts_)
            if (t.text == text)
              at = t.rect.centre();
          return at.has_value();
        },
        bound);
    return at;
  }
  std::vector<std::string> drawn_texts() {
    const std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const test::DrawnText& t : texts_)
      out.push_back(t.text);
    return out;
  }

  // One action of the user: the picture before it, the event (its moment), then every frame up to
  // the quiet after it. The answer is the first frame whose picture differs from the one before
  // in more than a few pixels (a caret that moves to another field changes about a dozen); its
  // delay is recorded as a figure, and the settled picture is written for a look. False when the
  // window never changed.
  bool act(const std::string& what, const std::function<Clock::time_point()>& event) {
    watch("");
    in_frame([](App&) {});
    // (A loaded machine may take longer to draw and read back the frame than the quiet lasts.)
    wait_for([&] { return !shots_.empty(); }, seconds(30));
    wait_idle(std::chrono::milliseconds(400));
    std::vector<Shot> before = take_shots();
    if (before.empty()) {
      ADD_FAILURE() << what << ": no picture before the action";
      return false;
    }
    const platform::Image base = std::move(before.back().image);
    watch("");
    const Clock::time_point at = event();
    const auto changed = [&](const Shot& shot) { return differing_pixels(base, shot.image) > 8; };
    wait_for([&] { return std::ranges::any_of(shots_, changed); }, seconds(30));
    wait_idle(std::chrono::milliseconds(400));
    std::vector<Shot> after = take_shots();
    const auto first = std::ranges::find_if(after, changed);
    ++actions_;
    if (!after.empty())
      (void)platform::write_image_file(dir / fmt::format("{:02}_{}.png", actions_, what), after.back().image);
    if (first == after.end()) {
      ADD_FAILURE() << what << ": the window did not change (" << after.size() << " frames)";
      return false;
    }
    figures_.push_back({what, ms(after.front().at - at), ms(first->at - at),
                        static_cast<std::size_t>(first - after.begin()) + 1});
    return true;
  }
  bool click(const std::string& what, ImVec2 at) {
    pointer_to(at, false);
    wait_idle(std::chrono::milliseconds(400));
    return act(what, [&] { return xdotool({"click", "1"}); });
  }
  bool key(const std::string& what, const std::string& keys) {
    return act(what, [&] { return xdotool({"key", keys}); });
  }
  // Each character of the text as a key of its own.
  bool keys_of(const std::string& what, std::string_view text) {
    for (const char c : text)
      if (!key(fmt::format("{}_{}", what, c), std::string(1, c)))
        return false;
    return true;
  }
  static std::size_t differing_pixels(const platform::Image& a, const platform::Image& b) {
    if (a.width != b.width || a.height != b.height)
      return a.rgba.size() / 4;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4)
      n += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
    return n;
  }

  // An action's first frame and its first changed frame (the how-manieth), after its event.
  struct Figure {
    std::string what;
    double first_frame_ms;
    double changed_ms;
    std::size_t changed_frame;
  };
  std::vector<Figure> figures_;
  int actions_ = 0;

  // Runs `job` on the UI thread in a frame that a wake asks for; waits for it.
  void in_frame(std::function<void(App&)> job) {
    std::unique_lock lock(m_);
    const std::uint64_t id = ++jobs_queued_;
    jobs_.push_back(std::move(job));
    platform::wake_ui();
    cv_.wait_for(lock, seconds(60), [&] { return jobs_done_ >= id; });
  }
  // Reads back every frame from now on, with the window of that name.
  void watch(std::string name) {
    const std::lock_guard lock(m_);
    shots_.clear();
    watched_ = std::move(name);
  }
  // Waits until a frame read back shows the watched window, not hidden.
  bool wait_for_shown(seconds bound) {
    return wait_for([&] { return !shots_.empty() && shots_.back().box && !shots_.back().hidden; }, bound);
  }
  std::vector<Shot> take_shots() {
    const std::lock_guard lock(m_);
    watched_.reset();
    return std::move(shots_);
  }
  // xdotool with the arguments; the moment it has sent its events.
  Clock::time_point xdotool(std::vector<std::string> args) {
    const pid_t pid = test::xdotool(std::move(args));
    EXPECT_GT(pid, 0);
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
    return Clock::now();
  }
  // Moves the pointer over the point of the window (and clicks it); the moment of the click.
  Clock::time_point pointer_to(ImVec2 at, bool click) {
    std::vector<std::string> args{"mousemove", "--window", window_id(),
                                  std::to_string(static_cast<int>(at.x)),
                                  std::to_string(static_cast<int>(at.y))};
    if (click) {
      xdotool(args);
      return xdotool({"click", "1"});
    }
    return xdotool(args);
  }
  // Moves the pointer over the point and waits until a whole frame has run with it there and the
  // window is quiet again: on a loaded machine a frame can outlast the quiet that wait_idle waits
  // for, and what the pointer is over would still be the last position's.
  bool pointer_seen(ImVec2 at) {
    pointer_to(at, false);
    const auto until = Clock::now() + seconds(60);
    for (bool there = false; !there;) {
      if (Clock::now() > until)
        return false;
      in_frame([&](App&) {
        const ImVec2 now = ImGui::GetIO().MousePos;
        there = std::abs(now.x - at.x) <= 1.5f && std::abs(now.y - at.y) <= 1.5f;
      });
    }
    in_frame([](App&) {});
    return wait_idle(std::chrono::milliseconds(400));
  }
  // The centre of a text that the last frame drew.
  std::optional<ImVec2> text_centre(std::string_view text) {
    std::optional<ImVec2> at;
    wait_for([&] {
      for (const test::DrawnText& t : texts_)
        if (t.text == text)
          at = t.rect.centre();
      return at.has_value();
    });
    return at;
  }
  std::string window_id() {
    const std::lock_guard lock(m_);
    return window_;
  }
  bool ready() {
    return wait_for([&] { return ready_; }) && wait_idle();
  }
  // Counts the frames painted over two seconds of a window left alone.
  std::uint64_t frames_in_two_seconds() {
    std::unique_lock lock(m_);
    const std::uint64_t before = frames_;
    cv_.wait_for(lock, seconds(2), [] { return false; });
    return frames_ - before;
  }

  // The first shot that shows the window where the last shot has it, by `shows` probing the
  // picture at the final rectangle; none when no shot shows it.
  static std::optional<std::size_t>
  first_showing(const std::vector<Shot>& shots,
                const std::function<bool(const platform::Image&, const test::DrawnRect&)>& shows) {
    if (shots.empty() || !shots.back().box)
      return std::nullopt;
    for (std::size_t i = 0; i < shots.size(); ++i)
      if (shows(shots[i].image, *shots.back().box))
        return i;
    return std::nullopt;
  }

  static void report(const char* what, Clock::time_point event, const std::vector<Shot>& shots,
                     std::optional<std::size_t> shown) {
    const double first = shots.empty() ? -1.0 : ms(shots.front().at - event);
    const double seen = shown ? ms(shots[*shown].at - event) : -1.0;
    std::printf("[ measured ] %s: first frame %.1f ms, shown %.1f ms after the event (%zu frames)\n", what,
                first, seen, shots.size());
    ::testing::Test::RecordProperty(fmt::format("{}_shown_ms", what), fmt::format("{:.1f}", seen));
  }

  std::vector<Shot> shots_;      // under the lock
  std::optional<fs::path> open_; // the design the next run opens at start-up

private:
  // UI thread: every frame, before the App's update.
  void frame(App& app, platform::FrameContext& f) {
    std::unique_lock lock(m_);
    ++frames_;
    if (window_.empty())
      window_ = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
    ready_ = app.startup_finished() && !app.recompute_running();
    const ImGuiIO& io = ImGui::GetIO();
    presses_.presses += io.MouseClicked[ImGuiMouseButton_Left] ? 1 : 0;
    presses_.double_clicks += io.MouseDoubleClicked[ImGuiMouseButton_Left] ? 1 : 0;
    // The windows' lists still hold what they drew in the last frame.
    texts_.clear();
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->WasActive && !w->Hidden)
        for (test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          texts_.push_back(std::move(t));
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job(app);
      lock.lock();
      ++jobs_done_;
    }
    if (watched_)
      f.request_capture([this, name = *watched_](platform::Image image) {
        Shot shot{Clock::now(), std::move(image), std::nullopt, false, {}};
        const Watched w = find_window(name);
        shot.box = w.box;
        shot.hidden = w.hidden;
        for (const test::DrawnText& t : test::drawn_texts())
          shot.texts.push_back(t.text);
        const std::lock_guard shots_lock(m_);
        shots_.push_back(std::move(shot));
        cv_.notify_all();
      });
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t frames_ = 0;
  bool ready_ = false, finish_ = false;

protected:
  // The presses and double clicks of the primary button the GUI has seen.
  struct Presses {
    std::uint64_t presses = 0, double_clicks = 0;
  };
  Presses presses_; // under the lock
  Presses presses() {
    const std::lock_guard lock(m_);
    return presses_;
  }

private:
  std::string window_;
  std::vector<test::DrawnText> texts_;
  std::deque<std::function<void(App&)>> jobs_;
  std::uint64_t jobs_queued_ = 0, jobs_done_ = 0;
  std::optional<std::string> watched_;
};

// The light fill of the file dialogs and prompts.
bool dialog_fill(const std::array<int, 3>& c) {
  return std::abs(c[0] - 242) <= 3 && std::abs(c[1] - 246) <= 3 && std::abs(c[2] - 250) <= 3;
}
// Dark text.
bool ink(const std::array<int, 3>& c) {
  return c[0] < 120 && c[1] < 120 && c[2] < 130;
}
// The dialog's fill in a small box inside its left margin, halfway down.
bool fill_inside_left(const platform::Image& im, const test::DrawnRect& r) {
  return test::count_near(im, {r.min.x + 10.0f, r.centre().y}, 3, dialog_fill) >= 40;
}

TEST_F(SettleWindow, AnIdleWindowPaintsNothingAndCtrlSShowsTheSaveDialogAndTheFileProgramsAnswer) {
  const fs::path chosen = dir / "vybrane" / "Vybraný.kovra";
  const fs::path stamp = dir / "answered";
  // The desktop file dialog: a program that answers a path after a while, from the dialog's
  // own thread.
  const fs::path program = dir / "file-dialog";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nsleep 1\ndate +%s%N > '" << stamp.string() << "'\necho '" << chosen.string() << "'\n";
  }
  ::chmod(program.c_str(), 0755);
  fs::create_directories(chosen.parent_path());

  std::uint64_t idle_frames = ~std::uint64_t{0};
  std::vector<Shot> save_shots, answer_shots;
  Clock::time_point ctrl_s{};
  run([&] {
    if (!ready())
      return ADD_FAILURE() << "start-up did not end";
    in_frame([&](App& app) {
      app.dialogs = platform::make_zenity_dialogs(program);
      (void)doc_add_step(app, "Kvádr", test::cube_step(20, 0));
    });
    pointer_to({800, 450}, false);
    if (!wait_idle())
      return ADD_FAILURE() << "the window never went idle";
    idle_frames = frames_in_two_seconds();

    watch("##dlg_save");
    ctrl_s = xdotool({"key", "ctrl+s"});
    wait_for_shown(seconds(30));
    wait_idle();
    save_shots = take_shots();

    const auto browse_at = text_centre("Procházet...");
    if (!browse_at)
      return ADD_FAILURE() << "no \"Procházet...\"";
    pointer_to(*browse_at, true);
    // The file program answers after a second; the frames it wakes are read back.
    watch("##dlg_save");
    wait_for([&] { return fs::exists(stamp); }, seconds(30));
    wait_for(
        [&] {
          return !shots_.empty() &&
                 std::ranges::find(shots_.back().texts, "Vybraný") != shots_.back().texts.end();
        },
        seconds(30));
    wait_idle();
    answer_shots = take_shots();
  });

  EXPECT_EQ(idle_frames, 0u) << "frames painted by a window left alone for two seconds";

  // Ctrl+S with the pointer held still: the dialog comes out by itself.
  const auto shown = first_showing(save_shots, fill_inside_left);
  report("ctrl_s_save_dialog", ctrl_s, save_shots, shown);
  ASSERT_FALSE(save_shots.empty()) << "no frame after Ctrl+S";
  ASSERT_TRUE(save_shots.back().box) << "the save dialog did not open";
  ASSERT_TRUE(shown) << "the save dialog's pixels never came without further input";
  EXPECT_TRUE(fill_inside_left(save_shots.back().image, *save_shots.back().box));
  (void)platform::write_image_file(dir / "ulozit.png", save_shots.back().image);

  // The file program's answer: the dialog shows the chosen name with no input after the click.
  ASSERT_FALSE(answer_shots.empty()) << "no frame after the file program answered";
  const Shot& last = answer_shots.back();
  (void)platform::write_image_file(dir / "vybrano.png", last.image);
  ASSERT_TRUE(last.box) << "the save dialog is not back";
  EXPECT_TRUE(fill_inside_left(last.image, *last.box));
  EXPECT_NE(std::ranges::find(last.texts, "Vybraný"), last.texts.end());
  // The target path, wrapped to the dialog's width, ends in the chosen file's name.
  EXPECT_TRUE(
      std::ranges::any_of(last.texts, [](const std::string& t) { return t.ends_with("/Vybraný.kovra"); }));
  std::ifstream in(stamp);
  long long answered_ns = 0;
  in >> answered_ns;
  const auto answered = std::chrono::system_clock::time_point(std::chrono::nanoseconds(answered_ns));
  const auto since_answer = std::chrono::system_clock::now() - answered;
  const Clock::time_point answered_steady = Clock::now() - since_answer;
  std::optional<std::size_t> named;
  for (std::size_t i = 0; i < answer_shots.size() && !named; ++i)
    if (answer_shots[i].at >= answered_steady && answer_shots[i].box &&
        std::ranges::find(answer_shots[i].texts, "Vybraný") != answer_shots[i].texts.end() &&
        fill_inside_left(answer_shots[i].image, *answer_shots[i].box))
      named = i;
  std::vector<Shot> after_answer;
  for (Shot& shot : answer_shots)
    if (shot.at >= answered_steady)
      after_answer.push_back(std::move(shot));
  report("file_program_answer", answered_steady, after_answer,
         named ? std::optional<std::size_t>(*named - (answer_shots.size() - after_answer.size()))
               : std::nullopt);
}

TEST_F(SettleWindow, TheSketchCommandFromTheMenuDrawsItsPanelWithThePointerStill) {
  std::vector<Shot> shots;
  Clock::time_point click{};
  std::optional<ImVec2> entry;
  run([&] {
    if (!ready())
      return ADD_FAILURE() << "start-up did not end";
    const auto caption = text_centre("VYTVOŘIT");
    if (!caption)
      return ADD_FAILURE() << "no \"VYTVOŘIT\"";
    pointer_to(*caption, true);
    entry = text_centre("Vytvořit náčrt");
    if (!entry)
      return ADD_FAILURE() << "the menu did not open";
    pointer_to(*entry, false);
    wait_idle();
    watch("command_panel");
    click = xdotool({"click", "1"});
    wait_for_shown(seconds(30));
    wait_idle();
    shots = take_shots();
  });
  ASSERT_FALSE(shots.empty()) << "no frame after the click";
  const Shot& last = shots.back();
  (void)platform::write_image_file(dir / "nacrt.png", last.image);
  ASSERT_TRUE(last.box) << "the command panel did not open";
  // The panel's title, in the main text colour, at the top left of the panel.
  const auto title_drawn = [](const platform::Image& im, const test::DrawnRect& r) {
    return test::count_near(im, {r.min.x + 60.0f, r.min.y + 14.0f}, 8, ink) >= 10;
  };
  const auto shown = first_showing(shots, title_drawn);
  report("sketch_command_panel", click, shots, shown);
  EXPECT_NE(std::ranges::find(last.texts, "Vytvořit náčrt"), last.texts.end());
  ASSERT_TRUE(shown) << "the panel's title never came without further input";
  EXPECT_TRUE(title_drawn(last.image, *last.box));
}

TEST_F(SettleWindow, TheClosePromptsFirstVisibleFrameHasItsFinalSize) {
  std::vector<Shot> shots;
  Clock::time_point asked{};
  run([&] {
    if (!ready())
      return ADD_FAILURE() << "start-up did not end";
    in_frame([&](App& app) { (void)doc_add_step(app, "Kvádr", test::cube_step(20, 0)); });
    pointer_to({800, 450}, false);
    wait_idle();
    watch("##dlg_close_prompt");
    in_frame([&](App&) {
      asked = Clock::now();
      test::x11_request_close(glfwGetCurrentContext());
    });
    wait_for_shown(seconds(30));
    wait_idle();
    shots = take_shots();
  });
  ASSERT_FALSE(shots.empty()) << "no frame after the close request";
  const Shot& last = shots.back();
  (void)platform::write_image_file(dir / "zavrit.png", last.image);
  ASSERT_TRUE(last.box) << "the prompt did not open";
  ASSERT_FALSE(last.hidden);
  const test::DrawnRect final_box = *last.box;
  // Any of the prompt on the picture: its fill inside its left margin or its bottom edge.
  const auto any_of_prompt = [&](const platform::Image& im, const test::DrawnRect& r) {
    return fill_inside_left(im, r) ||
           test::count_near(im, {r.centre().x, r.max.y - 8.0f}, 3, dialog_fill) >= 40 ||
           test::count_near(im, {r.centre().x, r.min.y + 8.0f}, 3, dialog_fill) >= 40;
  };
  const auto shown = first_showing(shots, any_of_prompt);
  report("close_prompt", asked, shots, shown);
  ASSERT_TRUE(shown) << "the prompt's pixels never came without further input";
  const Shot& first = shots[*shown];
  // The first visible frame: the prompt is all there, and none of it reaches past the final box.
  EXPECT_TRUE(fill_inside_left(first.image, final_box));
  EXPECT_GE(test::count_near(first.image, {final_box.centre().x, final_box.max.y - 8.0f}, 3, dialog_fill),
            40);
  EXPECT_LT(test::count_near(first.image, {final_box.centre().x, final_box.max.y + 12.0f}, 3, dialog_fill),
            10);
  EXPECT_LT(test::count_near(first.image, {final_box.centre().x, final_box.min.y - 12.0f}, 3, dialog_fill),
            10);
  ASSERT_TRUE(first.box);
  EXPECT_NEAR(first.box->max.y - first.box->min.y, final_box.max.y - final_box.min.y, 1.0f);
  EXPECT_NEAR(first.box->min.y, final_box.min.y, 1.0f);
}

// The plate's distance typed again into the floating field at the extrude handle, with real X
// keys as fast as a user types: the step "Vysunutí1" opened by a double click on its timeline box,
// its whole text selected with Ctrl+A, 1e400 typed one key every 40 ms (and again every 250 ms) and
// Enter. Every key reaches the field, although the preview throws the handle far out of the view
// after "1e4"; Enter commits that whole text, which is not a finite number, so the step stays as
// it was, the tool stays open and no key started another tool. Then 12 typed and Enter: a plate
// 12 mm thick.
TEST_F(SettleWindow, AFastTypedDistanceArrivesWholeOrNotAtAll) {
  const fs::path design = dir / "deska.kovra";
  doc::StepId block = 0;
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(80, 40));
    block = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "10 mm"));
    ASSERT_NEAR(test::total_volume(*app->real_document()), 80.0 * 40.0 * 10.0, 1e-6);
    app_save_document(*app, design);
  }
  open_ = design;

  struct Seen {
    bool tool = false;
    const void* tool_ptr = nullptr;
    std::string command, field, extent, status;
    std::size_t steps = 0;
    double volume = 0.0;
  };
  const auto seen = [&] {
    Seen s;
    in_frame([&](App& app) {
      if (app.tool_session) {
        s.tool = true;
        s.tool_ptr = app.tool_session->tool.get();
        s.command = app.tool_session->command;
        if (const auto fields = app.tool_session->tool->value_fields(); !fields.empty())
          s.field = fields.front()->text;
      }
      if (app.status)
        s.status = app.status->text;
      if (const doc::Document* d = app.real_document()) {
        s.steps = d->recipe.steps.size();
        for (const doc::Step& step : doc::doc_committed_recipe(*d).steps)
          if (step.id == block)
            if (const auto* e = std::get_if<doc::Extrude>(&step.kind))
              if (const auto* text = std::get_if<doc::ExprText>(&e->extent))
                s.extent = text->text;
        if (!app.recompute_running())
          s.volume = test::total_volume(*d);
      }
    });
    return s;
  };
  // Waits until a text field has the keyboard (the floating field takes it when it appears).
  const auto field_has_keyboard = [&] {
    for (int i = 0; i < 300; ++i) {
      bool has = false;
      in_frame([&](App& app) { has = app.tool_session && ImGui::GetIO().WantTextInput; });
      if (has)
        return true;
      wait_idle(std::chrono::milliseconds(100));
    }
    return false;
  };
  // Types `text` over the field's and presses Enter, then waits until the window shows what that
  // Enter leads to (`answered`) with no recompute left, as a user waits for the answer. A loaded
  // machine can hold one frame longer than any quiet, so a quiet alone may end before the Enter is
  // read; a wrong answer is still seen, after the bound, by the checks that follow.
  const auto type = [&](std::string_view text, int delay_ms,
                        const std::function<bool(const Seen&)>& answered) {
    (void)xdotool({"key", "ctrl+a"});
    (void)xdotool({"type", "--delay", std::to_string(delay_ms), std::string(text)});
    (void)xdotool({"key", "Return"});
    for (int i = 0; i < 600; ++i) {
      bool busy = true;
      in_frame([&](App& app) { busy = app.recompute_running(); });
      if (!busy && answered(seen()))
        break;
      wait_idle(std::chrono::milliseconds(100));
    }
    settled();
  };

  run([&] {
    if (!ready())
      return ADD_FAILURE() << "start-up did not end";
    settled();
    std::optional<ImVec2> box;
    in_frame([&](App&) {
      const ImGuiWindow* timeline = ImGui::FindWindowByName("timeline");
      if (const auto strip =
              timeline ? test::rect_of_fill_in(*timeline->DrawList, ui::kTimelineStripFill) : std::nullopt)
        box = ImVec2(ui::timeline_box_centre_x(strip->min.x - 0.5f, 1), strip->centre().y);
    });
    if (!box)
      return ADD_FAILURE() << "no timeline";
    // A frame of a loaded machine can outlast any quiet: the double click goes where a frame has
    // seen the pointer, and the pointer leaves only once the tool is open, so no queued click of
    // it is handed on over the corner.
    if (!pointer_seen(*box))
      return ADD_FAILURE() << "the pointer never reached the timeline";
    // xdotool keeps 80 ms between its clicks only while it runs: on a loaded machine the window
    // system has stamped the second click more than the double-click time after the first, and
    // two single clicks are all a user would have made. Once the GUI has seen both presses
    // without a double click, the user double-clicks again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const Presses before = presses();
      (void)xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
      // (The frame that hands on the second press counts its double click too.)
      if (!wait_for([&] { return presses_.presses >= before.presses + 2; }) ||
          presses().double_clicks > before.double_clicks)
        break;
      std::printf("[ measured ] the double click came as two clicks, again (%d)\n", attempt + 1);
    }
    if (!field_has_keyboard()) {
      std::string state;
      in_frame([&](App& app) {
        state = fmt::format("tool open: {}, status: \"{}\", pointer at {} {}, timeline box at {} {}",
                            app.tool_session.has_value(), app.status ? app.status->text : "",
                            ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y, box->x, box->y);
      });
      return ADD_FAILURE() << "the step's tool did not open with its field (" << state << ")";
    }
    settled();
    // The pointer goes back over the view's empty corner, where it hovers nothing.
    in_frame([&](App& app) { box = ImVec2(app.viewport.max_x - 200.0f, app.viewport.max_y - 80.0f); });
    if (!pointer_seen(*box))
      return ADD_FAILURE() << "the pointer never reached the view's corner";
    const Seen opened = seen();
    EXPECT_EQ(opened.field, "10 mm");

    // Two values past the largest number, the second unlike the first, so that the answer to the
    // second Enter cannot be taken for the first's.
    const std::pair<int, std::string> typed[] = {{40, "1e400"}, {250, "1e500"}};
    for (const auto& [delay, text] : typed) {
      type(text, delay, [&text](const Seen& s) {
        return s.field == text && s.status.find("Výsledek není konečné číslo") != std::string::npos;
      });
      const Seen s = seen();
      EXPECT_TRUE(s.tool) << delay;
      EXPECT_EQ(s.tool_ptr, opened.tool_ptr) << "another tool started, " << delay << " ms";
      EXPECT_EQ(s.field, text) << delay << " ms";
      EXPECT_NE(s.status.find("Výsledek není konečné číslo"), std::string::npos) << s.status;
      EXPECT_EQ(s.extent, "10 mm") << delay << " ms";
      EXPECT_EQ(s.steps, 2u);
    }
    type("12", 40, [](const Seen& s) { return !s.tool && s.extent == "12"; });
    const Seen done = seen();
    EXPECT_FALSE(done.tool) << done.status;
    EXPECT_EQ(done.extent, "12") << done.status;
    EXPECT_NEAR(done.volume, 80.0 * 40.0 * 12.0, 1e-6);
    in_frame([&](App&) { test::x11_request_close(glfwGetCurrentContext()); });
  });
}

// The whole plate as a new user makes it with real X input: a sketch on the XY plane, a rectangle
// 80 × 40 typed into the sketch's fields from the origin, four circles of 8 mm typed at points
// clicked inside it, the sketch finished, extruded 10 mm, the four vertical edges rounded 5 mm
// (three picked in the home view, the fourth once the view has been turned far enough), saved with Ctrl+S
// under a typed name, the window closed; the program started again opens it from "Poslední soubory" and
// evaluates the exact volume. Every action's answer is the first frame that changed; the delays
// are printed and recorded, and a window left alone paints nothing.
TEST_F(SettleWindow, TheWholePlateMadeAsAUserMakesIt) {
  const testing::ScopedEnv home("HOME", (dir / "home").string());
  fs::create_directories(dir / "home");
  constexpr double kPi = 3.14159265358979323846;
  const double expected =
      80.0 * 40.0 * 10.0 - 4.0 * kPi * 4.0 * 4.0 * 10.0 - 4.0 * (25.0 - kPi * 25.0 / 4.0) * 10.0;
  const Vec3f kEdges[] = {{0, 0, 5}, {80, 0, 5}, {80, 40, 5}, {0, 40, 5}};
  std::optional<double> volume, reopened;
  std::optional<fs::path> saved;
  std::uint64_t idle_frames = ~std::uint64_t{0};

  // Where a point of the open sketch, or of the model, is on the screen now.
  const auto sketch_point = [&](double x, double y) {
    std::optional<ImVec2> at;
    in_frame([&](App& app) {
      if (!app.sketch_session)
        return;
      const Mat4 vp = camera_view_proj(app.view.camera, viewport_aspect(app.viewport));
      if (const auto p = tools::sketch::sketch_to_screen(vp, app.viewport, app.sketch_session->plane, {x, y}))
        at = ImVec2((*p)[0], (*p)[1]);
    });
    return at;
  };
  const auto model_point = [&](const Vec3f& p) {
    std::optional<ImVec2> at;
    in_frame([&](App& app) {
      if (const auto s = project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), p))
        at = ImVec2((*s)[0], (*s)[1]);
    });
    return at;
  };
  const auto picks = [&] {
    std::size_t n = 0;
    in_frame([&](App& app) {
      if (app.tool_session && !app.tool_session->inputs.empty())
        n = app.tool_session->inputs.front().picks.size();
    });
    return n;
  };
  const auto click_text = [&](const std::string& what, std::string_view text) {
    const auto at = text_centre_within(text, seconds(20));
    if (!at) {
      ADD_FAILURE() << what << ": no \"" << text << "\" among "
                    << fmt::format("{}", fmt::join(drawn_texts(), " | "));
      return false;
    }
    return click(what, *at);
  };

  run([&] {
    if (!ready())
      return ADD_FAILURE() << "start-up did not end";
    pointer_to({800, 450}, false);
    wait_idle();
    if (!click_text("menu_vytvorit", "VYTVOŘIT") || !click_text("vytvorit_nacrt", "Vytvořit náčrt") ||
        !click_text("rovina_ok", "OK"))
      return;
    wait_idle();
    // The rectangle from the origin towards the upper right, its sizes typed.
    if (!key("obdelnik", "r"))
      return;
    const auto origin = sketch_point(0, 0), towards = sketch_point(60, 30);
    if (!origin || !towards)
      return ADD_FAILURE() << "the sketch did not open";
    if (!click("roh", *origin))
      return;
    pointer_to(*towards, false);
    wait_idle(std::chrono::milliseconds(400));
    if (!keys_of("sirka", "80") || !key("tab", "Tab") || !keys_of("vyska", "40") ||
        !key("obdelnik_enter", "Return"))
      return;
    // Four circles of 8 mm, 10 mm in from the corners.
    // (The circle tool stays chosen after each circle.)
    if (!key("kruznice", "c"))
      return;
    for (const auto& [x, y] : {std::pair{10.0, 10.0}, {70.0, 10.0}, {70.0, 30.0}, {10.0, 30.0}}) {
      const auto centre = sketch_point(x, y), rim = sketch_point(x + 6.0, y);
      if (!centre || !rim || !click("stred", *centre))
        return;
      pointer_to(*rim, false);
      wait_idle(std::chrono::milliseconds(400));
      if (!keys_of("prumer", "8") || !key("kruznice_enter", "Return"))
        return;
    }
    if (!click_text("dokoncit", "Dokončit náčrt"))
      return;
    settled();

    // Extruded 10 mm: the profile between the circles, the distance typed.
    if (!key("vysunuti", "e"))
      return;
    if (picks() == 0) {
      const auto inside = model_point({40, 20, 0});
      if (!inside || !click("profil", *inside))
        return;
    }
    if (!keys_of("vzdalenost", "10") || !key("vysunuti_enter", "Return"))
      return;
    settled();

    // Rounded 5 mm: the vertical edges seen from the home view, then the view turned half round.
    if (!key("zaobleni", "f"))
      return;
    // The home view, over the view cube's top left corner: the plate framed clear of the panels.
    std::optional<ImVec2> home_button;
    in_frame(
        [&](App& app) { home_button = ImVec2(app.viewport.max_x - 120.0f, app.viewport.min_y + 20.0f); });
    if (!click("domu", *home_button))
      return;
    std::vector<bool> picked(4, false);
    for (int round = 0; round < 8 && std::ranges::count(picked, true) < 4; ++round) {
      for (std::size_t i = 0; i < 4; ++i) {
        if (picked[i])
          continue;
        const auto at = model_point(kEdges[i]);
        if (!at)
          continue;
        if (!pointer_seen(*at))
          return ADD_FAILURE() << "the pointer never reached the edge";
        bool edge = false;
        in_frame([&](App& app) { edge = app.hover.kind == kSelectionEdge; });
        if (!edge)
          continue;
        const std::size_t n = picks();
        if (!click(fmt::format("hrana{}", i), *at))
          return;
        // A pick starts the rounded preview's recompute; until it has ended, what the pointer is
        // over next is read from the bodies it replaces.
        settled();
        picked[i] = picks() == n + 1;
      }
      if (std::ranges::count(picked, true) < 4) {
        // Dragged from the background above the plate: the view turns about its target, so the
        // framed plate stays in view; until the hidden edge comes into sight.
        std::optional<ImVec2> background;
        in_frame([&](App& app) {
          background = ImVec2(app.viewport.min_x + 0.4f * (app.viewport.max_x - app.viewport.min_x),
                              app.viewport.min_y + 30.0f);
        });
        pointer_to(*background, false);
        wait_idle(std::chrono::milliseconds(400));
        // Each event of the drag is seen by a frame before the next is sent: a frame slower than
        // the whole drag would take the press, the moves and the release at once, and the view
        // would not turn.
        const auto seen = [&](const std::function<bool(const ImGuiIO&)>& state) {
          const auto until = Clock::now() + seconds(60);
          for (bool there = false; !there;) {
            if (Clock::now() > until)
              return false;
            in_frame([&](App&) { there = state(ImGui::GetIO()); });
          }
          return true;
        };
        bool dragged = true;
        if (!act("otoceni", [&] {
              (void)xdotool({"keydown", "shift"});
              dragged = seen([](const ImGuiIO& io) { return io.KeyShift; });
              (void)xdotool({"mousedown", "2"});
              dragged = dragged && seen([](const ImGuiIO& io) { return io.MouseDown[2]; });
              const Clock::time_point first_move = Clock::now();
              for (int step = 1; step <= 4 && dragged; ++step) {
                (void)xdotool({"mousemove_relative", "--", "98", "0"});
                const float x = background->x + 98.0f * static_cast<float>(step);
                dragged = seen([x](const ImGuiIO& io) { return std::abs(io.MousePos.x - x) <= 1.5f; });
              }
              (void)xdotool({"mouseup", "2"});
              (void)xdotool({"keyup", "shift"});
              dragged = dragged && seen([](const ImGuiIO& io) { return !io.MouseDown[2] && !io.KeyShift; });
              return first_move;
            }))
          return;
        if (!dragged)
          return ADD_FAILURE() << "a frame never saw the drag's events";
      }
    }
    if (std::ranges::count(picked, true) != 4)
      return ADD_FAILURE() << "not every vertical edge was picked, picked: " << picked[0] << picked[1]
                           << picked[2] << picked[3];
    if (!keys_of("polomer", "5") || !key("zaobleni_enter", "Return"))
      return;
    settled();
    in_frame([&](App& app) {
      if (const doc::Document* d = app.real_document())
        volume = test::total_volume(*d);
    });

    // Saved under a typed name.
    if (!key("ctrl_s", "ctrl+s") || !keys_of("jmeno", "Deska") || !click_text("ulozit", "Uložit"))
      return;
    settled();
    in_frame([&](App& app) { saved = app.document_path; });
    pointer_to({800, 450}, false);
    wait_idle();
    idle_frames = frames_in_two_seconds();
    in_frame([&](App&) { test::x11_request_close(glfwGetCurrentContext()); });
  });
  ASSERT_TRUE(volume) << "the plate was not made";
  EXPECT_NEAR(*volume, expected, 1e-6 * expected);
  EXPECT_EQ(idle_frames, 0u) << "frames painted by a window left alone for two seconds";
  const fs::path file = dir / "home" / "Documents" / "Kovra" / "Deska.kovra";
  ASSERT_EQ(saved, file);
  ASSERT_TRUE(fs::exists(file));

  run([&] {
    if (!ready())
      return ADD_FAILURE() << "the second start-up did not end";
    pointer_to({800, 450}, false);
    wait_idle();
    if (!click_text("soubor", "Soubor"))
      return;
    const auto recent = text_centre_within("Poslední soubory", seconds(20));
    if (!recent)
      return ADD_FAILURE() << "no \"Poslední soubory\"";
    pointer_to(*recent, false);
    if (!click_text("otevrit_posledni", "Deska.kovra"))
      return;
    settled();
    in_frame([&](App& app) {
      if (const doc::Document* d = app.real_document(); d && app.document_path == file)
        reopened = test::total_volume(*d);
    });
  });
  ASSERT_TRUE(reopened) << "the plate did not open from the recent files";
  EXPECT_NEAR(*reopened, expected, 1e-6 * expected);

  double worst = 0.0;
  for (const Figure& f : figures_) {
    std::printf("[ measured ] %s: first frame %.1f ms, changed %.1f ms (frame %zu)\n", f.what.c_str(),
                f.first_frame_ms, f.changed_ms, f.changed_frame);
    worst = std::max(worst, f.changed_ms);
  }
  std::printf("[ measured ] %zu actions, the slowest answered after %.1f ms\n", figures_.size(), worst);
  ::testing::Test::RecordProperty("plate_slowest_answer_ms", fmt::format("{:.1f}", worst));
}

} // namespace
} // namespace kovra::app
