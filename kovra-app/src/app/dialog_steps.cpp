// The continuations of asking commands, run by the frame when the dialog answers.

#include "kovra-app/src/app/dialog_steps.hpp"

#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

// Shared by the four ask functions, which ignore its result: on false the request and its
// continuation are dropped, and `then` never runs.
bool start(App& app, platform::DialogRequest request, DialogThen then) {
  if (!app.dialogs)
    return false;
  // A stored continuation is what marks a dialog as open, so no separate flag has to be kept in
  // step with it.
  if (app.dialog_then) {
    core::log_error("kovra_app::app", "dialog je uz otevreny, dalsi se nezobrazi");
    return false;
  }
  app.dialog_then = std::move(then);
  app.dialogs->show(std::move(request));
  return true;
}

} // namespace

void ask_open_file(App& app, std::string title, std::vector<platform::FileFilter> filters, PathThen then) {
  start(app, platform::OpenFileRequest{std::move(title), std::move(filters)},
        [then = std::move(then)](App& a, const platform::DialogAnswer& answer) {
          // No path means no choice was made; the command ends here and `then` is destroyed
          // without being called.
          if (answer.path)
            then(a, *answer.path);
        });
}

void ask_save_file(App& app, platform::FileFilter filter, std::string proposed_name,
                   std::optional<std::filesystem::path> start_folder, PathThen then) {
  start(app, platform::SaveFileRequest{std::move(filter), std::move(proposed_name), std::move(start_folder)},
        [then = std::move(then)](App& a, const platform::DialogAnswer& answer) {
          if (answer.path)
            then(a, *answer.path);
        });
}

void ask_folder(App& app, std::string title, PathThen then) {
  start(app, platform::FolderRequest{std::move(title)},
        [then = std::move(then)](App& a, const platform::DialogAnswer& answer) {
          if (answer.path)
            then(a, *answer.path);
        });
}

void ask_yes_no(App& app, std::string title, std::string text, YesNoThen then) {
  // Unlike the file dialogs, this runs `then` on every answer, so the continuation must handle
  // false itself.
  start(app, platform::QuestionRequest{std::move(title), std::move(text)},
        [then = std::move(then)](App& a, const platform::DialogAnswer& answer) { then(a, answer.yes); });
}

bool dialog_open(const App& app) noexcept {
  return static_cast<bool>(app.dialog_then);
}

void dialog_frame(App& app, platform::InputFrame* input) {
  if (!app.dialog_then || !app.dialogs)
    return;
  // Until there is an answer the continuation stays stored, so `dialog_open` remains true and the
  // next frame polls again.
  auto answer = app.dialogs->poll(input);
  if (!answer)
    return;
  // Taken out first: the continuation may ask again.
  DialogThen then = std::exchange(app.dialog_then, nullptr);
  // With the member already empty, `start` accepts a follow-up question, and storing its
  // continuation cannot destroy the one running here.
  then(app, *answer);
}

} // namespace kovra::app
