#pragma once

// The design named on the command line, read on a worker while the window opens and the splash
// shows, so that the start-up open finds it read: the file, its archive and its cached outputs,
// decoded with the solid owner id of the thread that started the reading (the UI thread, which
// later opens it), so the solids are that thread's as if it had decoded them itself. Making the
// document, and with it its first recompute, waits for the open (app_open_document), on that
// thread, with the evaluator and the plugins the App has by then.

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "kovra-app/src/app/doc/file_identity.hpp"
#include "kovra-doc/src/doc_read.hpp"

namespace kovra::app {

class DocumentReadAhead {
public:
  explicit DocumentReadAhead(std::filesystem::path path);
  DocumentReadAhead(const DocumentReadAhead&) = delete;
  DocumentReadAhead& operator=(const DocumentReadAhead&) = delete;
  ~DocumentReadAhead(); // waits for the reading

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // Until the reading has ended (at once once open has taken it).
  void wait() const;
  // The document made of what was read, as open_document_file makes it with a hook (waiting for
  // the reading when it has not ended), or the same error text; once only. On the thread that
  // started the reading.
  [[nodiscard]] std::expected<std::unique_ptr<doc::Document>, std::string>
  open(std::unique_ptr<doc::StepEvaluator> evaluator, std::shared_ptr<const doc::RecomputeHook> hook,
       FileIdentity* seen);

private:
  struct Read {
    doc::ReadDocument document;
    FileIdentity seen;
  };
  std::filesystem::path path_;
  std::future<std::expected<Read, std::string>> read_;
};

} // namespace kovra::app
