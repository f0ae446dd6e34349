#pragma once

// File and question dialogs. The commands ask through one interface, `Dialogs`, and get the
// answer later: a dialog is shown by the operating system's dialog program (zenity, started with
// an argument list on a helper thread, never through a shell) or, when there is none or it fails,
// by a chooser drawn inside the window; either way the frame polls for the answer, so the window
// keeps painting while the user chooses. At most one dialog is open at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kovra::app::platform {

struct InputFrame;

struct FileFilter {
  std::string name;                    // "STEP"
  std::vector<std::string> extensions; // without the dot, lower case: {"step", "stp"}
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  friend bool operator==(const OpenFileRequest&, const OpenFileRequest&) = default;
};
struct SaveFileRequest {
  FileFilter filter;
  std::string proposed_name; // a file name, no folder
  std::optional<std::filesystem::path> start_folder;
  friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};
struct QuestionRequest {
  std::string title;
  std::string text;
  friend bool operator==(const QuestionRequest&, const QuestionRequest&) = default;
};
// A folder to write into; the answer is the folder's path.
struct FolderRequest {
  std::string title;
  friend bool operator==(const FolderRequest&, const FolderRequest&) = default;
};
using DialogRequest = std::variant<OpenFileRequest, SaveFileRequest, QuestionRequest, FolderRequest>;

// A file or folder dialog answers a path or nothing (cancelled); a question answers yes or no.
struct DialogAnswer {
  std::optional<std::filesystem::path> path;
  bool yes = false;
  friend bool operator==(const DialogAnswer&, const DialogAnswer&) = default;
};

class Dialogs {
public:
  virtual ~Dialogs() = default;
  // Starts showing the dialog. The caller keeps to one open dialog at a time.
  virtual void show(DialogRequest request) = 0;
  // Called once per frame on the UI thread while a dialog is open (the in-window chooser draws
  // itself here, inside the frame's GUI context, and takes its keys from `input` when there is
  // one); gives the answer once, when there is one.
  virtual std::optional<DialogAnswer> poll(InputFrame* input) = 0;

  void open_file(std::string title, std::vector<FileFilter> filters) {
    show(OpenFileRequest{std::move(title), std::move(filters)});
  }
  void save_file(FileFilter filter, std::string proposed_name, std::optional<std::filesystem::path> folder) {
    show(SaveFileRequest{std::move(filter), std::move(proposed_name), std::move(folder)});
  }
  void ask_yes_no(std::string title, std::string text) {
    show(QuestionRequest{std::move(title), std::move(text)});
  }
};

// The arguments after the program name that show the request with zenity:
// open:     --file-selection --title=T --file-filter=NAME | *.a *.b ...
// save:     --file-selection --save --file-filter=NAME | *.a --filename=FOLDER/NAME
// question: --question --no-markup --title=T --text=X
// folder:   --file-selection --directory --title=T
[[nodiscard]] std::vector<std::string> zenity_arguments(const DialogRequest& request);

// How a zenity run ended, turned into an answer: exit 0 with one absolute path (a trailing line
// feed allowed) chooses it, exit 0 of a question is yes; exit 1 cancels (or answers no); anything
// else is none (the dialog program failed and the in-window chooser takes over).
[[nodiscard]] std::optional<DialogAnswer> zenity_answer(const DialogRequest& request, int exit_code,
                                                        const std::string& output);

// The program file of an executable named `name` in the folders of PATH, or none.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(const std::string& name);

// Runs the program with the arguments (no shell), waits for it and gives its exit code (−1 when
// it could not be started or did not exit normally) and what it wrote to standard output (at
// most 64 KiB are kept).
struct ProgramRun {
  int exit_code = -1;
  std::string output;
};
[[nodiscard]] ProgramRun run_program(const std::filesystem::path& program,
                                     const std::vector<std::string>& args);

// The chooser inside the window: a modal popup with the folder's entries, the filter, a name field,
// "OK" and "Zrušit"; a folder request lists only folders and answers the one shown; a question
// shows its text with "Ano" and "Ne".
[[nodiscard]] std::unique_ptr<Dialogs> make_in_window_dialogs();
// zenity at that program file, with the in-window chooser behind it.
[[nodiscard]] std::unique_ptr<Dialogs> make_zenity_dialogs(std::filesystem::path program);
// zenity when it is on PATH, else the in-window chooser.
[[nodiscard]] std::unique_ptr<Dialogs> make_system_dialogs();

// A proposed file name made from document content (a body or document name) and an extension
// ("stl") as one path component: in the name "/", the backslash and control characters become "_" and
// leading dots are dropped; the name is cut so that name, dot and extension take at most 120
// bytes, never inside a UTF-8 character. An empty name becomes "_".
[[nodiscard]] std::string proposed_file_name(std::string_view name, std::string_view extension);

} // namespace kovra::app::platform
