// The cloud loop as a new user goes through it in a real window, against the stand-in service run
// as its own program (kovra-fakecloud on a port the system picks): started with the demo word
// "prihlaseni" and KOVRA_LOGIN_PRINT, the program prints its sign-in address, which the test
// visits as the browser would; then real X clicks make project "Projekt A" and in it folder
// "Díly", a box design goes there through "Uložit do cloudu", a changed box becomes version 2,
// and the design is renamed and moved to the trash through the panel's dialogs. Each stage's
// frame is captured and looked at; the service's record of requests shows the rename and the
// trash.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/clicks.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-services/src/web/bundle.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

extern char** environ;

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using test::click_when_shown;
using test::last_text;
using test::type_when_field_ready;
using test::window_id;
using test::xdotool;

constexpr std::uint64_t kNever = ~std::uint64_t{0};

// Reads one line from the descriptor (blocking); nullopt at the end of the stream.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0)
      return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n')
      return line;
    line += c;
  }
}

// Runs the program with the arguments (no shell) to its end; its exit status, or -1.
int run_and_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// kovra-fakecloud as its own process, its standard output read through a pipe.
class FakeCloudProgram {
public:
  bool start() {
    int out[2];
    if (::pipe(out) != 0)
      return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = KOVRA_FAKECLOUD, port_flag = "--port", port = "0";
    char* argv[] = {program.data(), port_flag.data(), port.data(), nullptr};
    const bool started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (!started)
      return false;
    const auto first = read_line(out_);
    const std::string_view prefix = "kovra-fakecloud: ";
    if (!first || !first->starts_with(prefix))
      return false;
    base_ = first->substr(prefix.size());
    return true;
  }
  // Stops it; what it printed after the address: the requests it received, one a line.
  std::vector<std::string> stop() {
    std::vector<std::string> lines;
    if (pid_ <= 0)
      return lines;
    ::kill(pid_, SIGTERM);
    while (const auto line = read_line(out_))
      lines.push_back(*line);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::close(out_);
    return lines;
  }
  ~FakeCloudProgram() { (void)stop(); }
  [[nodiscard]] const std::string& base() const { return base_; }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string base_;
};

// The test's own standard output turned into a pipe while the program runs in-process: every line
// is passed on to the real output, and a "LOGIN_URL ·" line is visited by the scripted browser.
class LoginUrlWatch {
public:
  explicit LoginUrlWatch(services::fake::FakeBrowser& browser) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    int p[2];
    if (::pipe(p) != 0)
      return;
    ::dup2(p[1], 1);
    ::close(p[1]);
    reader_ = std::thread([this, fd = p[0], &browser] {
      while (const auto line = read_line(fd)) {
        const std::string echo = *line + "\n";
        (void)!::write(saved_, echo.data(), echo.size());
        if (line->starts_with("LOGIN_URL ")) {
          urls_.push_back(line->substr(10));
          browser.open(urls_.back());
        }
      }
      ::close(fd);
    });
  }
  // Gives the standard output back; the addresses seen.
  std::vector<std::string> finish() {
    std::fflush(stdout);
    ::dup2(saved_, 1); // the pipe's last writer closes: the reader sees its end
    if (reader_.joinable())
      reader_.join();
    ::close(saved_);
    return urls_;
  }

private:
  int saved_ = -1;
  std::thread reader_;
  std::vector<std::string> urls_;
};

// Where the data panel (its window or one of its children) last drew exactly that text: the
// design's name also stands in the browser tree.
std::optional<test::DrawnRect> panel_text(std::string_view text) {
  std::optional<test::DrawnRect> out;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && !w->Hidden && std::string_view(w->Name).starts_with("data_panel"))
      for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
        if (d.text == text)
          out = d.rect;
  return out;
}

// Whether the data panel last drew a text that starts with `prefix`.
bool panel_text_starting(std::string_view prefix) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && !w->Hidden && std::string_view(w->Name).starts_with("data_panel"))
      for (const test::DrawnText& d : test::drawn_texts_in(*w->DrawList))
        if (d.text.starts_with(prefix))
          return true;
  return false;
}

// A real click of the mouse button (`repeat` times) on the text in the data panel.
bool click_in_panel(std::vector<pid_t>& started, std::string_view text, int button, int repeat = 1) {
  const auto r = panel_text(text);
  if (!r)
    return false;
  const ImVec2 c = r->centre();
  started.push_back(xdotool({"mousemove", "--window", window_id(), std::to_string(static_cast<int>(c.x)),
                             std::to_string(static_cast<int>(c.y)), "sleep", "0.3", "click", "--repeat",
                             std::to_string(repeat), "--delay", "80", std::to_string(button)}));
  return true;
}

const CloudFile* listed_file(const DataPanel& p, std::string_view name) {
  if (!p.listing)
    return nullptr;
  for (const CloudFile& f : p.listing->second)
    if (f.name == name)
      return &f;
  return nullptr;
}

bool has_folder(const DataPanel& p, std::string_view name) {
  return p.listing &&
         std::ranges::any_of(p.listing->first, [&](const FolderJson& f) { return f.name == name; });
}

bool quiet(const DataPanel& p) {
  return p.busy_jobs == 0 && p.preview_jobs == 0 && p.upload_jobs == 0 && !p.pending_save;
}

TEST(CloudLoopWindow, ANewUserSignsInMakesAProjectAndAFolderSavesTwoVersionsRenamesAndTrashes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const fs::path dir = fs::temp_directory_path() / ("kovra_cloud_loop_window_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "assets");
  fs::create_directories(dir / "home");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("APPDATA", (dir / "appdata").c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::unsetenv("USERPROFILE");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("KOVRA_NO_GPU");
  const fs::path shots =
      std::getenv("KOVRA_CLOUD_LOOP_PNG") ? fs::path(std::getenv("KOVRA_CLOUD_LOOP_PNG")) : dir;
  fs::create_directories(shots);

  FakeCloudProgram service;
  ASSERT_TRUE(service.start());
  ::setenv("KOVRA_SERVER", service.base().c_str(), 1);
  ::setenv("KOVRA_LOGIN_PRINT", "1", 1);
  services::fake::FakeBrowser browser;
  LoginUrlWatch watch(browser);

  int stage = 0;
  std::vector<pid_t> started;
  std::uint64_t wait_until = 0;
  bool done = false;
  std::uint64_t stage_frame = 0; // when the stage began
  int folder_retries = 0;
  bool stalled = false;
  std::string stalled_dialog; // the open dialog's name when a stage waited too long
  std::map<std::string, platform::Image> pictures;
  std::map<std::string, std::vector<test::DrawnText>> texts;
  std::optional<StatusLine> signed_in_status, first_save, second_save;
  std::string file_id;
  std::optional<test::DrawnRect> preview_row; // the file's name in the panel, right of its picture
  const auto capture = [&](platform::FrameContext& f, const std::string& name) {
    texts[name] = test::last_frame_texts();
    f.request_capture([&pictures, name, &shots](platform::Image image) {
      (void)platform::write_image_file(shots / (name + ".png"), image);
      pictures[name] = std::move(image);
    });
  };

  // The Czech layout, which has "í" on a key: for a letter outside the layout xdotool maps a spare
  // key just for that letter, and the window may read that key before it has read the new map.
  ASSERT_EQ(run_and_wait({"setxkbmap", "-layout", "cz"}), 0);

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("prihlaseni");
  run.png = dir / "konec.png";
  run.capture_frame = kNever;
  run.script = [&](App& app, platform::FrameContext& f) {
    // A stage that waits this many frames for its state has failed: the run ends.
    if (!done && !stalled && f.frame_index > stage_frame + 6000) {
      stalled = true;
      if (const auto& d = app.files.cloud.dialog)
        std::visit(
            [&](const auto& open) {
              if constexpr (requires { open.name; })
                stalled_dialog = open.name;
            },
            *d);
      run.capture_frame = f.frame_index;
    }
    if (!test::app_settled(app) || f.frame_index < wait_until || f.frame_index < 5)
      return;
    DataPanel& p = app.files.cloud;
    const auto next = [&](int s) {
      stage = s;
      wait_until = f.frame_index + 3;
      stage_frame = f.frame_index;
    };
    switch (stage) {
    case 0:
      if (last_text("Nepřihlášeno")) {
        // The program's services as its start-up builds them from this environment.
        services::ServicesSetup setup;
        setup.account_dir = *account_folder();
        app.files.web.services = std::make_shared<const WebServices>(services::build_services(setup));
        if (click_when_shown(started, "Nepřihlášeno"))
          next(1);
      }
      break;
    case 1:
      if (click_when_shown(started, "Přihlásit se"))
        next(2);
      break;
    case 2:
      if (app.files.web.account && !app.files.web.signing_in && app.status) {
        signed_in_status = app.status;
        app.show_data_panel = true;
        next(3);
      }
      break;
    case 3:
      if (p.projects && quiet(p) && last_text("Nový projekt")) {
        capture(f, "1-prihlaseno");
        next(4);
      }
      break;
    case 4:
      if (click_when_shown(started, "Nový projekt"))
        next(5);
      break;
    case 5:
      if (p.dialog && last_text("OK") && type_when_field_ready(started, "Projekt A"))
        next(6);
      break;
    case 6:
      if (p.dialog && std::holds_alternative<dialog::NewProject>(*p.dialog) &&
          std::get<dialog::NewProject>(*p.dialog).name == "Projekt A" && click_when_shown(started, "OK"))
        next(7);
      break;
    case 7:
      if (!p.dialog && quiet(p) && p.projects &&
          std::ranges::any_of(*p.projects, [](const ProjectJson& j) { return j.name == "Projekt A"; }) &&
          last_text("Projekt A")) {
        capture(f, "2-projekt");
        next(8);
      }
      break;
    case 8:
      // The new project opens at once; from the list the user opens it with a double click.
      if ((p.project && p.project->name == "Projekt A") || click_in_panel(started, "Projekt A", 1, 2))
        next(9);
      break;
    case 9:
      if (p.project && p.project->name == "Projekt A" && p.listing && quiet(p) &&
          click_when_shown(started, "Nová složka"))
        next(10);
      break;
    case 10:
      if (p.dialog && last_text("OK") && type_when_field_ready(started, "Díly"))
        next(11);
      break;
    case 11:
      if (p.dialog && std::holds_alternative<dialog::NewFolder>(*p.dialog) &&
          std::get<dialog::NewFolder>(*p.dialog).name == "Díly" && click_when_shown(started, "OK"))
        next(12);
      break;
    case 12:
      if (!p.dialog && quiet(p) && has_folder(p, "Díly") && last_text("Díly")) {
        capture(f, "3-slozka");
        next(13);
      }
      break;
    case 13:
      if (click_in_panel(started, "Díly", 1, 2))
        next(14);
      break;
    case 14:
      if (!p.folder_path.empty() && p.folder_path.back().name == "Díly" && p.listing && quiet(p)) {
        (void)doc_add_step(app, "Kvádr", test::cube_step(20, 0));
        next(15);
      } else if (f.frame_index > stage_frame + 120 && folder_retries < 3) {
        // Clicks that come within one frame each reach the panel in a frame of their own, but on
        // a machine whose frames are slower than the double-click time the second click can come
        // in a later frame than the first and read as a click of its own, as a user's would on
        // such a machine; the user clicks again.
        ++folder_retries;
        next(13);
      }
      break;
    case 15:
      if (app.real_document() && !app.real_document()->bodies.empty() &&
          click_when_shown(started, "Jana Nováková"))
        next(16);
      break;
    case 16:
      if (click_when_shown(started, "Uložit do cloudu"))
        next(17);
      break;
    case 17:
      // The dialog opens on the panel's place, the name field holding the tab's name.
      if (app.files.save_dialog && last_text("Jméno") && app.files.save_dialog->cloud.folders) {
        capture(f, "4-ulozit");
        next(18);
      }
      break;
    case 18:
      if (app.files.save_dialog && click_when_shown(started, "Uložit"))
        next(19);
      break;
    case 19:
      if (!app.files.save_dialog && quiet(p) && listed_file(p, "Bez názvu")) {
        first_save = app.status;
        const CloudFile* file = listed_file(p, "Bez názvu");
        file_id = file->id;
        if (file->latest && p.previews.contains(PreviewKey{file->id, *file->latest}) &&
            std::holds_alternative<preview::Ready>(p.previews.at(PreviewKey{file->id, *file->latest}))) {
          preview_row = panel_text("Bez názvu");
          capture(f, "5-verze1");
          next(20);
        }
      }
      break;
    case 20:
      (void)doc_add_step(app, "Kvádr 2", test::cube_step(10, 30));
      next(21);
      break;
    case 21:
      if (app.real_document() && app.real_document()->bodies.size() == 2 &&
          click_when_shown(started, "Jana Nováková"))
        next(22);
      break;
    case 22:
      if (click_when_shown(started, "Uložit do cloudu"))
        next(23);
      break;
    case 23:
      if (quiet(p) && app.status && app.status->text != first_save->text) {
        if (const CloudFile* file = listed_file(p, "Bez názvu"); file && file->latest == 2u) {
          second_save = app.status;
          if (click_in_panel(started, "Bez názvu", 3))
            next(24);
        }
      }
      break;
    case 24:
      if (click_when_shown(started, "Verze"))
        next(25);
      break;
    case 25:
      if (p.versions_open == file_id && p.versions.contains(file_id) && quiet(p) &&
          panel_text_starting("V1 ")) {
        capture(f, "6-verze2");
        next(26);
      }
      break;
    case 26:
      if (click_in_panel(started, "Bez názvu", 3))
        next(27);
      break;
    case 27:
      if (click_when_shown(started, "Přejmenovat"))
        next(28);
      break;
    case 28:
      if (p.dialog && last_text("OK") && type_when_field_ready(started, "Kryt"))
        next(29);
      break;
    case 29:
      if (p.dialog && std::holds_alternative<dialog::Rename>(*p.dialog) &&
          std::get<dialog::Rename>(*p.dialog).name == "Kryt" && click_when_shown(started, "OK"))
        next(30);
      break;
    case 30:
      if (!p.dialog && quiet(p) && listed_file(p, "Kryt") && last_text("Kryt")) {
        capture(f, "7-prejmenovano");
        next(31);
      }
      break;
    case 31:
      if (click_in_panel(started, "Kryt", 3))
        next(32);
      break;
    case 32:
      if (click_when_shown(started, "Přesunout do koše"))
        next(33);
      break;
    case 33:
      if (p.dialog && last_text("Ano, do koše")) {
        capture(f, "8-kos-dotaz");
        next(34);
      }
      break;
    case 34:
      if (click_when_shown(started, "Ano, do koše"))
        next(35);
      break;
    case 35:
      if (!p.dialog && quiet(p) && p.listing && p.listing->second.empty()) {
        capture(f, "9-v-kosi");
        next(36);
      }
      break;
    case 36:
      done = true;
      run.capture_frame = f.frame_index;
      break;
    default:
      break;
    }
  };
  run.keep_open = [&](App&) { return !done && !stalled; };
  const auto image = test::run_scripted(run);
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  (void)run_and_wait({"setxkbmap", "-layout", "us"});
  const auto urls = watch.finish();
  const auto requests = service.stop();
  for (const char* name : {"KOVRA_ASSETS", "KOVRA_SERVER", "KOVRA_LOGIN_PRINT", "APPDATA", "XDG_CONFIG_HOME"})
    ::unsetenv(name);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(done) << "stopped at stage " << stage << " (the dialog's name: \"" << stalled_dialog << "\")";

  ASSERT_EQ(urls.size(), 1u);
  EXPECT_TRUE(urls[0].starts_with(service.base() + "/oauth/authorize?")) << urls[0];
  ASSERT_TRUE(signed_in_status);
  EXPECT_EQ(signed_in_status->text, "Přihlášeno: Jana Nováková");
  ASSERT_TRUE(first_save);
  EXPECT_EQ(first_save->text, "Uloženo do cloudu jako verze 1");
  ASSERT_TRUE(second_save);
  EXPECT_EQ(second_save->text, "Uloženo do cloudu jako verze 2");

  // The saved design's picture in the box left of its name: the cube's shaded grey, not the
  // flat light placeholder.
  ASSERT_TRUE(preview_row);
  ASSERT_TRUE(pictures.contains("5-verze1"));
  const std::array<float, 2> box{preview_row->min.x - 8.0f - 28.0f, preview_row->max.y};
  EXPECT_GT(test::count_near(pictures["5-verze1"], box, 4,
                             [](const std::array<int, 3>& c) {
                               return std::abs(c[0] - c[2]) < 14 && c[1] < 215 && c[1] > 60;
                             }),
            30)
      << "no preview in the file row";

  // Version 2, the latest, listed above version 1.
  const auto& versions = texts["6-verze2"];
  // A version's line reads as one text: its label, its time and the device it came from.
  const auto find = [&](std::string_view t) {
    return std::ranges::find_if(versions, [&](const test::DrawnText& d) { return d.text.starts_with(t); });
  };
  ASSERT_NE(find("V2 (poslední) "), versions.end());
  ASSERT_NE(find("V1 "), versions.end());
  EXPECT_LT(find("V2 (poslední) ")->rect.max.y, find("V1 ")->rect.min.y);

  // The service's record: the file renamed, then trashed.
  const auto recorded = [&](std::string_view method) {
    return std::ranges::count_if(requests, [&](const std::string& r) {
      return r.find(std::string(method) + " ") != std::string::npos && r.find(file_id) != std::string::npos;
    });
  };
  EXPECT_GE(recorded("PATCH"), 1) << ::testing::PrintToString(requests);
  EXPECT_GE(recorded("DELETE"), 1) << ::testing::PrintToString(requests);

  if (!std::getenv("KOVRA_CLOUD_LOOP_PNG"))
    fs::remove_all(dir);
}

} // namespace
} // namespace kovra::app
