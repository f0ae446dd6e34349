// The dialog layer: zenity started with an argument list on a helper thread, and the chooser drawn
// inside the window that stands in when zenity is missing or fails.

#include "kovra-app/src/platform/dialogs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/platform/wake.hpp"
#include "kovra-core/src/log.hpp"

extern char** environ;

namespace kovra::app::platform {

namespace {

constexpr std::string_view kDialogLog = "kovra_app::platform::dialogs";
constexpr std::size_t kMaxOutput = 64 * 1024;
// Limits the whole proposed name, with the dot and the extension counted in.
constexpr std::size_t kMaxNameBytes = 120;

// A filter named Mesh with the extensions stl and obj gives "--file-filter=Mesh | *.stl *.obj".
std::string filter_argument(const FileFilter& f) {
  std::string out = fmt::format("--file-filter={} |", f.name);
  for (const std::string& e : f.extensions)
    out += fmt::format(" *.{}", e);
  return out;
}

// The child of a run that may be ended from another thread: `pid` is set while the child runs and
// cleared, under the lock, before it is reaped, so a kill never reaches a reused process id. An end
// asked for before the spawning thread has noted the child (it may already be running) is kept and
// carried out when it does.
struct RunningChild {
  std::mutex mutex;
  pid_t pid = 0;
  bool ended = false;
  void end() {
    const std::lock_guard lock(mutex);
    ended = true;
    if (pid > 0)
      ::kill(pid, SIGTERM);
  }
  void started(pid_t child) {
    const std::lock_guard lock(mutex);
    pid = child;
    if (ended)
      ::kill(pid, SIGTERM);
  }
};

// Runs the program on the calling thread, reads its standard output to the end and then waits for
// its exit. `running` may be null. When the pipe or the spawn fails, the run comes back as it was
// constructed.
ProgramRun run_program_with(const std::filesystem::path& program, const std::vector<std::string>& args,
                            RunningChild* running) {
  ProgramRun run;
  int out[2];
  // Both ends close on exec, so the child keeps only the copy that adddup2 puts on its standard
  // output, and another child started meanwhile cannot hold the write end open.
  if (::pipe2(out, O_CLOEXEC) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers reach into argv_text, so its strings must all be in place first and must
  // outlive the spawn.
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end has to be closed before the read loop too: while it is open, the loop
  // would never see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    core::log_warn(kDialogLog, "{} nejde spustit: {}", program.string(),
                   std::error_code(spawned, std::generic_category()).message());
    return run;
  }
  if (running)
    running->started(pid);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    // Past the cap `keep` is 0 and the loop only drains the pipe, since a child blocked on a full
    // pipe would never exit. With 65000 bytes held and 4096 read, 536 are kept.
    const std::size_t keep =
        std::min<std::size_t>(static_cast<std::size_t>(got), kMaxOutput - run.output.size());
    run.output.append(buffer, keep);
  }
  ::close(out[0]);
  if (running) {
    // Waits for the exit without reaping, so the id stays the child's until it is cleared.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // From here on end() finds no pid and sends nothing, so waitpid below may free the id.
    const std::lock_guard lock(running->mutex);
    running->pid = 0;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status; exit_code then keeps its initial value.
  if (WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  return run;
}

bool is_question(const DialogRequest& r) {
  return std::holds_alternative<QuestionRequest>(r);
}

// The chooser inside the window ------------------------------------------------------------------

struct Entry {
  std::string name;
  bool folder = false;
};

// Compares the last extension in lower case, so Part.STL matches the entry stl. The filter's
// entries must be in lower case and without the dot.
bool extension_matches(const std::filesystem::path& p, const FileFilter& filter) {
  std::string ext = p.extension().string();
  if (ext.empty())
    return false;
  ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::find(filter.extensions, ext) != filter.extensions.end();
}

class InWindowDialogs final : public Dialogs {
public:
  // Starts the request afresh in the working folder, or in the save request's start folder when
  // that is a directory. The popup is opened only by the first poll, as ImGui calls belong inside
  // a frame.
  void show(DialogRequest request) override {
    request_ = std::move(request);
    opened_ = false;
    focus_ = true;
    filter_ = 0;
    name_.clear();
    std::error_code ec;
    folder_ = std::filesystem::current_path(ec);
    if (const auto* save = std::get_if<SaveFileRequest>(&*request_)) {
      name_ = save->proposed_name;
      if (save->start_folder && std::filesystem::is_directory(*save->start_folder, ec))
        folder_ = *save->start_folder;
    }
    list_folder();
  }

  std::optional<DialogAnswer> poll(InputFrame* input) override {
    if (!request_ || !ImGui::GetCurrentContext())
      return std::nullopt;
    std::optional<DialogAnswer> answer;
    // ImGui takes the id from ### onwards, so this string and the titled one below name the same
    // popup whatever the title says.
    const char* popup = "###kovra_dialog";
    if (!opened_) {
      ImGui::OpenPopup(popup);
      opened_ = true;
    }
    const std::string title = fmt::format("{}###kovra_dialog", window_title());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(title.c_str(), nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
      if (const auto* q = std::get_if<QuestionRequest>(&*request_))
        answer = question(*q, input);
      else
        answer = chooser(input);
      if (answer)
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    // The request can go only now, because the question drawn above is a reference into it.
    if (answer)
      request_.reset();
    return answer;
  }

private:
  // Reads request_ without a check, as filters and folder_mode do, so a request must be set when
  // it is called.
  std::string window_title() const {
    if (const auto* o = std::get_if<OpenFileRequest>(&*request_))
      return o->title;
    if (const auto* q = std::get_if<QuestionRequest>(&*request_))
      return q->title;
    if (const auto* f = std::get_if<FolderRequest>(&*request_))
      return f->title;
    return "Uložit";
  }

  std::vector<FileFilter> filters() const {
    if (const auto* o = std::get_if<OpenFileRequest>(&*request_))
      return o->filters;
    if (const auto* s = std::get_if<SaveFileRequest>(&*request_))
      return {s->filter};
    return {};
  }

  bool folder_mode() const { return std::holds_alternative<FolderRequest>(*request_); }

  // Reads folder_ anew into entries_. Names with a leading dot are left out, and so are files
  // while a folder is being picked. A folder that cannot be opened gives an empty list.
  void list_folder() {
    entries_.clear();
    const std::vector<FileFilter> all = filters();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const bool folder = it->is_directory(ec);
      const std::string name = it->path().filename().string();
      if (name.starts_with('.') || (!folder && folder_mode()))
        continue;
      // Folders pass whatever the filter, so the user can walk through them. The empty check must
      // come before size() - 1, which would wrap round.
      if (folder || all.empty() || extension_matches(it->path(), all[std::min(filter_, all.size() - 1)]))
        entries_.push_back({name, folder});
    }
    std::ranges::sort(entries_, [](const Entry& a, const Entry& b) {
      return a.folder != b.folder ? a.folder : a.name < b.name;
    });
  }

  std::optional<DialogAnswer> question(const QuestionRequest& q, InputFrame* input) {
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(q.text.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Ano") || (input && input->consume_key(Key::Enter)))
      return DialogAnswer{std::nullopt, true};
    ImGui::SameLine();
    if (ImGui::Button("Ne") || (input && input->consume_key(Key::Escape)))
      return DialogAnswer{std::nullopt, false};
    return std::nullopt;
  }

  // Draws one frame of the chooser. Clicks on entries change only folder_ or name_; an answer
  // without a path means cancelled.
  std::optional<DialogAnswer> chooser(InputFrame* input) {
    const std::string folder_text = folder_.string();
    ImGui::TextUnformatted(folder_text.c_str());
    bool relist = false;
    if (ImGui::BeginListBox("##kovra_dialog_entries", ImVec2(420.0f, 220.0f))) {
      if (folder_.has_parent_path() && folder_ != folder_.root_path() && ImGui::Selectable("..")) {
        folder_ = folder_.parent_path();
        relist = true;
      }
      for (const Entry& e : entries_) {
        const std::string label = e.folder ? e.name + "/" : e.name;
        if (ImGui::Selectable(label.c_str(), !e.folder && e.name == name_)) {
          if (e.folder) {
            folder_ /= e.name;
            relist = true;
          } else {
            name_ = e.name;
          }
        }
        // list_folder would clear the vector this loop walks, so the loop ends here and the new
        // listing waits until the list and the filter box are drawn.
        if (relist)
          break;
      }
      ImGui::EndListBox();
    }
    const std::vector<FileFilter> all = filters();
    if (!all.empty()) {
      const std::size_t current = std::min(filter_, all.size() - 1);
      if (ImGui::BeginCombo("##kovra_dialog_filter", all[current].name.c_str())) {
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (ImGui::Selectable(all[i].name.c_str(), i == current)) {
            filter_ = i;
            relist = true;
          }
        }
        ImGui::EndCombo();
      }
    }
    if (relist)
      list_folder();
    // OK answers the folder being shown, so the user walks into the one wanted. Cancel is tested
    // first and wins when both come in one frame.
    if (folder_mode()) {
      const bool ok = ImGui::Button("OK") || (input && input->consume_key(Key::Enter));
      ImGui::SameLine();
      if (ImGui::Button("Zrušit") || (input && input->consume_key(Key::Escape)))
        return DialogAnswer{};
      if (ok)
        return DialogAnswer{folder_, false};
      return std::nullopt;
    }
    // At most 1023 bytes go into the zeroed buffer, so the text ends with the zero byte that
    // InputText needs.
    char buffer[1024] = {};
    name_.copy(buffer, std::min(name_.size(), sizeof buffer - 1));
    // Asked for once for each request; doing it every frame would keep pulling the focus back from
    // the list and the buttons.
    if (focus_) {
      ImGui::SetKeyboardFocusHere();
      focus_ = false;
    }
    ImGui::SetNextItemWidth(420.0f);
    if (ImGui::InputText("##kovra_dialog_name", buffer, sizeof buffer))
      name_ = buffer;
    bool ok = ImGui::Button("OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Zrušit") || (input && input->consume_key(Key::Escape));
    if (!ok && input && input->consume_key(Key::Enter))
      ok = true;
    if (cancel)
      return DialogAnswer{};
    // An empty name leaves the dialog open. In the folder /data the name part.stl gives
    // /data/part.stl, while an absolute path stands as typed.
    if (ok && !name_.empty()) {
      const std::filesystem::path chosen(name_);
      return DialogAnswer{chosen.is_absolute() ? chosen : folder_ / chosen, false};
    }
    return std::nullopt;
  }

  std::optional<DialogRequest> request_;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
  std::string name_;
  std::size_t filter_ = 0;
  bool opened_ = false;
  bool focus_ = false;
};

// zenity ---------------------------------------------------------------------------------------

// What the helper thread hands back: the run's outcome once it has ended.
struct ZenitySlot {
  std::mutex mutex;
  std::optional<ProgramRun> result;
  RunningChild child;
};

// Runs zenity on a worker thread so that frames go on while the dialog is open. show starts the
// worker, the worker fills the slot, and poll joins it and makes the answer or hands the request
// to chooser_. Between calls worker_ is joinable exactly while slot_ is set, which stop relies on.
class ZenityDialogs final : public Dialogs {
public:
  explicit ZenityDialogs(std::filesystem::path program) : program_(std::move(program)) {}
  ZenityDialogs(const ZenityDialogs&) = delete;
  ZenityDialogs& operator=(const ZenityDialogs&) = delete;
  ~ZenityDialogs() override { stop(); }

  void show(DialogRequest request) override {
    // Must come first: assigning to a joinable std::thread terminates the program, and stop still
    // needs the old slot_.
    stop();
    request_ = request;
    fallback_ = false;
    slot_ = std::make_shared<ZenitySlot>();
    // The worker holds copies and its own share of the slot, so it touches no member of this
    // object.
    worker_ = std::thread([slot = slot_, program = program_, args = zenity_arguments(request)] {
      ProgramRun run = run_program_with(program, args, &slot->child);
      {
        const std::lock_guard lock(slot->mutex);
        slot->result = std::move(run);
      }
      wake_ui(); // the frame polls the answer at once
    });
  }

  std::optional<DialogAnswer> poll(InputFrame* input) override {
    if (fallback_)
      return chooser_->poll(input);
    if (!request_ || !slot_)
      return std::nullopt;
    std::optional<ProgramRun> run;
    {
      const std::lock_guard lock(slot_->mutex);
      run = slot_->result;
    }
    if (!run)
      return std::nullopt;
    // The result is already in, so the worker has little more than its wake-up left and the join
    // is short.
    worker_.join();
    slot_.reset();
    DialogRequest request = std::move(*request_);
    request_.reset();
    // No answer means that zenity failed, not that the user cancelled. The chooser then takes over
    // the same request in this very call and serves the polls until the next show.
    if (auto answer = zenity_answer(request, run->exit_code, run->output))
      return answer;
    core::log_warn(kDialogLog, "zenity skoncil kodem {}, dialog prebira okno programu", run->exit_code);
    fallback_ = true;
    chooser_->show(std::move(request));
    return chooser_->poll(input);
  }

private:
  // Ends a dialog that is still open (the App goes away or a new dialog replaces it).
  void stop() {
    if (!worker_.joinable())
      return;
    // Ending zenity closes its side of the pipe and so lets the worker's read loop finish; without
    // this the join would wait for the user.
    slot_->child.end();
    worker_.join();
    slot_.reset();
  }

  std::filesystem::path program_;
  std::optional<DialogRequest> request_;
  std::shared_ptr<ZenitySlot> slot_;
  std::thread worker_;
  std::unique_ptr<Dialogs> chooser_ = make_in_window_dialogs();
  bool fallback_ = false;
};

} // namespace

// Each element reaches zenity as one argument with no shell between, so spaces and quotes in
// titles or paths need no escaping.
std::vector<std::string> zenity_arguments(const DialogRequest& request) {
  std::vector<std::string> args;
  if (const auto* o = std::get_if<OpenFileRequest>(&request)) {
    args = {"--file-selection", "--title=" + o->title};
    for (const FileFilter& f : o->filters)
      args.push_back(filter_argument(f));
  } else if (const auto* s = std::get_if<SaveFileRequest>(&request)) {
    args = {"--file-selection", "--save", filter_argument(s->filter)};
    const std::filesystem::path name =
        s->start_folder ? *s->start_folder / s->proposed_name : std::filesystem::path(s->proposed_name);
    args.push_back("--filename=" + name.string());
  } else if (const auto* f = std::get_if<FolderRequest>(&request)) {
    args = {"--file-selection", "--directory", "--title=" + f->title};
  } else {
    // The last type left is the question. --no-markup makes zenity show characters such as & and <
    // in the text as they are.
    const auto& q = std::get<QuestionRequest>(request);
    args = {"--question", "--no-markup", "--title=" + q.title, "--text=" + q.text};
  }
  return args;
}

// Exit code 1 is a cancel, or a no to a question; 0 means yes or a path in the output. Other codes
// give nullopt, which sends poll to the chooser.
std::optional<DialogAnswer> zenity_answer(const DialogRequest& request, int exit_code,
                                          const std::string& output) {
  if (exit_code == 1)
    return DialogAnswer{};
  if (exit_code != 0)
    return std::nullopt;
  if (is_question(request))
    return DialogAnswer{std::nullopt, true};
  // Only a single absolute line counts as a path: "/data/a.stl" with its newline gives
  // /data/a.stl, while empty, relative or two-line output counts as a failure.
  std::string_view line = output;
  if (line.ends_with('\n'))
    line.remove_suffix(1);
  const std::filesystem::path chosen{std::string(line)};
  if (line.empty() || line.find('\n') != std::string_view::npos || !chosen.is_absolute())
    return std::nullopt;
  return DialogAnswer{chosen, false};
}

// Answers the first executable regular file in the order of PATH. A name with a slash is refused,
// since it is a path already.
std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos)
    return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    // For the last piece colon is npos and substr takes all the rest. An empty piece, as in
    // /usr/bin::/bin, is skipped below.
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(std::string(folder)) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Blocks until the program has closed its output and exited; without a RunningChild no other
// thread can end it through this layer.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return run_program_with(program, args, nullptr);
}

std::unique_ptr<Dialogs> make_in_window_dialogs() {
  return std::make_unique<InWindowDialogs>();
}

std::unique_ptr<Dialogs> make_zenity_dialogs(std::filesystem::path program) {
  return std::make_unique<ZenityDialogs>(std::move(program));
}

// The choice is made once, here; a zenity that is found but fails later is handled by
// ZenityDialogs, request by request.
std::unique_ptr<Dialogs> make_system_dialogs() {
  if (auto zenity = find_on_path("zenity"))
    return make_zenity_dialogs(std::move(*zenity));
  return make_in_window_dialogs();
}

// Turns separators and control bytes into _, drops leading dots so that the file is not hidden,
// and shortens the rest to fit. The name "..a/b" with the extension stl gives a_b.stl.
std::string proposed_file_name(std::string_view name, std::string_view extension) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
  }
  const std::size_t dots = out.find_first_not_of('.');
  out.erase(0, dots == std::string::npos ? out.size() : dots);
  // For stl the room is 120 - 4 = 116 bytes. The inner min keeps the subtraction from wrapping
  // when the extension alone fills the limit; the room is then 0 and the name becomes _.
  const std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes, extension.size() + 1);
  if (out.size() > room) {
    std::size_t cut = room;
    // Back off continuation bytes so the cut falls between two characters.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
  }
  if (out.empty())
    out = "_";
  return fmt::format("{}.{}", out, extension);
}

} // namespace kovra::app::platform
