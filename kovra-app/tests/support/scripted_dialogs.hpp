#pragma once

// A stand-in for the file and question dialogs: it records every request and answers from a
// queue, one answer per poll; with the queue empty the dialog stays open.

#include <deque>
#include <memory>
#include <vector>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/platform/dialogs.hpp"

namespace kovra::app::test {

struct DialogScript {
  std::vector<platform::DialogRequest> requests;
  std::deque<platform::DialogAnswer> answers;
};

class ScriptedDialogs final : public platform::Dialogs {
public:
  explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}
  void show(platform::DialogRequest request) override { script_->requests.push_back(std::move(request)); }
  std::optional<platform::DialogAnswer> poll(platform::InputFrame*) override {
    if (script_->answers.empty())
      return std::nullopt;
    platform::DialogAnswer a = std::move(script_->answers.front());
    script_->answers.pop_front();
    return a;
  }

private:
  std::shared_ptr<DialogScript> script_;
};

// Gives the App the stand-in and returns its script.
inline std::shared_ptr<DialogScript> use_scripted_dialogs(App& app) {
  auto script = std::make_shared<DialogScript>();
  app.dialogs = std::make_unique<ScriptedDialogs>(script);
  return script;
}

inline platform::DialogAnswer chosen(std::filesystem::path p) {
  return platform::DialogAnswer{std::move(p), false};
}
inline platform::DialogAnswer cancelled() {
  return platform::DialogAnswer{};
}
inline platform::DialogAnswer answered(bool yes) {
  return platform::DialogAnswer{std::nullopt, yes};
}

// Runs the continuations of the queued answers, as the frame would, until no dialog is open or
// no answer is left.
inline void answer_dialogs(App& app) {
  for (int i = 0; i < 16 && dialog_open(app); ++i)
    dialog_frame(app, nullptr);
  // A command that reads its file on a thread of its own goes on once the read has ended.
  file_read_wait(app);
}

} // namespace kovra::app::test
