// Opening and saving from the shell: the file side around the document's own archive reading
// and writing.

#include "kovra-app/src/app/doc/files.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <random>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/read_ahead.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kDocFilesLog = "kovra_app::app::doc";

std::string file_error_text(std::string_view detail) {
  return fmt::format("Chyba souboru: {}", detail);
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = read_file_bounded(path, kDocumentFileLimit);
  if (!bytes)
    return std::unexpected(file_error_text(bytes.error()));
  return bytes;
}

// Creates a new temporary sibling of the target (never an existing file: "x" opens exclusively)
// and writes every byte to it; the rename flushes it to disk. A failure removes what was created.
std::expected<std::filesystem::path, std::string>
write_temporary_sibling(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::uint64_t token = (std::uint64_t{random()} << 32) ^ random();
    std::filesystem::path sibling = temporary_sibling(target, token);
    std::FILE* f = std::fopen(sibling.c_str(), "wbx");
    if (!f) {
      // Another save took this name in the meantime: draw another.
      if (errno == EEXIST && attempt < 16)
        continue;
      return std::unexpected(file_error_text(errno_text(errno)));
    }
    int error = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      error = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !error)
      error = errno ? errno : EIO;
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(sibling, ignored);
      return std::unexpected(file_error_text(errno_text(error)));
    }
    return sibling;
  }
}

// The identity of a file whose content is `bytes`; its size and time as the file system has them
// now, or only the size of the bytes when it cannot say (the content then decides).
FileIdentity identity_of(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  FileIdentity id{path, bytes.size(), {}, core::fnv1a64(bytes)};
  std::error_code size_error, time_error;
  const auto size = std::filesystem::file_size(path, size_error);
  const auto modified = std::filesystem::last_write_time(path, time_error);
  if (!size_error && !time_error) {
    id.size = size;
    id.modified = modified;
  }
  return id;
}

std::shared_ptr<const doc::RecomputeHook> wake_hook(const App& app) {
  return std::make_shared<const doc::RecomputeHook>([signal = app.repaint] {
    if (signal)
      signal->request_repaint();
  });
}

} // namespace

std::expected<void, std::string>
read_file_chunks(const std::filesystem::path& path, std::uintmax_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(errno_text(EISDIR));
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > limit)
    return std::unexpected("soubor je příliš velký");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return std::unexpected(errno_text(errno));
  std::uint8_t chunk[1 << 16];
  std::uintmax_t read = 0;
  int error = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    // The file may have grown since its size was read.
    if (read + got > limit) {
      std::fclose(f);
      return std::unexpected("soubor je příliš velký");
    }
    read += got;
    take(std::span<const std::uint8_t>(chunk, got));
    if (got < sizeof chunk) {
      if (std::ferror(f))
        error = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(f);
  if (error)
    return std::unexpected(errno_text(error));
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_bounded(const std::filesystem::path& path,
                                                                        std::uintmax_t limit) {
  std::vector<std::uint8_t> bytes;
  std::error_code ec;
  if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size <= limit)
    bytes.reserve(static_cast<std::size_t>(size));
  auto read = read_file_chunks(path, limit, [&](std::span<const std::uint8_t> chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  });
  if (!read)
    return std::unexpected(std::move(read.error()));
  return bytes;
}

std::string file_identity_text(const FileIdentity& identity) {
  if (!identity.fingerprint)
    return {};
  char hex[16];
  return fmt::format("{} {} {}", identity.size, identity.modified.time_since_epoch().count(),
                     core::hex16(*identity.fingerprint, hex));
}

std::optional<FileIdentity> parse_file_identity(const std::filesystem::path& path, std::string_view text) {
  // Three fields, each parsed whole: decimal size, decimal (possibly negative) ticks, 16 hex digits.
  const auto field = [&text]() {
    const std::size_t end = text.find(' ');
    const std::string_view f = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return f;
  };
  const auto parse = [](std::string_view f, auto& value, int base) {
    const auto [at, error] = std::from_chars(f.data(), f.data() + f.size(), value, base);
    return !f.empty() && error == std::errc() && at == f.data() + f.size();
  };
  const std::string_view size_text = field(), time_text = field(), hash_text = field();
  std::uintmax_t size = 0;
  std::filesystem::file_time_type::rep ticks = 0;
  std::uint64_t fingerprint = 0;
  if (!text.empty() || hash_text.size() != 16 || !parse(size_text, size, 10) ||
      !parse(time_text, ticks, 10) || !parse(hash_text, fingerprint, 16))
    return std::nullopt;
  return FileIdentity{path, size,
                      std::filesystem::file_time_type(std::filesystem::file_time_type::duration(ticks)),
                      fingerprint};
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::uint64_t token) {
  std::filesystem::path sibling = target;
  sibling.replace_filename(fmt::format("{}.{:016x}.kovra.tmp", target.stem().string(), token));
  return sibling;
}

bool file_changed_on_disk(const FileIdentity& seen) {
  std::error_code ec;
  const auto status = std::filesystem::status(seen.path, ec);
  if (!std::filesystem::exists(status))
    return false;
  if (!seen.fingerprint)
    return true;
  if (const auto size = std::filesystem::file_size(seen.path, ec); !ec && size != seen.size)
    return true;
  // Same size, whatever the time stamp says: the content decides. Hashed as it is read, so the
  // check holds no copy of the file.
  core::Fnv1a64 hash;
  const auto read = read_file_chunks(seen.path, kDocumentFileLimit,
                                     [&hash](std::span<const std::uint8_t> chunk) { hash.update(chunk); });
  return !read || hash.value() != *seen.fingerprint;
}

std::expected<std::unique_ptr<doc::Document>, std::string>
open_document_file(const std::filesystem::path& path, std::unique_ptr<doc::StepEvaluator> evaluator,
                   std::optional<std::shared_ptr<const doc::RecomputeHook>> hook, FileIdentity* seen) {
  auto bytes = read_whole_file(path);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  if (seen)
    *seen = identity_of(path, *bytes);
  return doc::open_document(*bytes, std::move(evaluator), std::move(hook));
}

DocumentReadAhead::DocumentReadAhead(std::filesystem::path path) : path_(std::move(path)) {
  read_ = std::async(std::launch::async, [path = path_, owner = core::new_solid_owner_id()]() {
    core::set_current_thread_name("kovra-read");
    core::adopt_solid_owner_id(owner);
    auto bytes = read_whole_file(path);
    if (!bytes)
      return std::expected<Read, std::string>(std::unexpect, std::move(bytes.error()));
    // Decoding depends on the tolerance alone; the document gets the App's own evaluator.
    const auto decoder = eval::make_step_evaluator(kDocumentTolerance);
    auto document = doc::read_document(*bytes, *decoder, doc::SolidChecks::later);
    if (!document)
      return std::expected<Read, std::string>(std::unexpect, std::move(document.error()));
    return std::expected<Read, std::string>(Read{std::move(*document), identity_of(path, *bytes)});
  });
}

DocumentReadAhead::~DocumentReadAhead() {
  wait();
}

void DocumentReadAhead::wait() const {
  if (read_.valid())
    read_.wait();
}

std::expected<std::unique_ptr<doc::Document>, std::string>
DocumentReadAhead::open(std::unique_ptr<doc::StepEvaluator> evaluator,
                        std::shared_ptr<const doc::RecomputeHook> hook, FileIdentity* seen) {
  auto read = read_.get();
  if (!read)
    return std::unexpected(std::move(read.error()));
  if (seen)
    *seen = std::move(read->seen);
  return doc::document_from_read(std::move(read->document), std::move(evaluator), std::move(hook));
}

std::expected<FileIdentity, std::string> save_document_file(doc::Document& d,
                                                            const std::filesystem::path& path) {
  return save_document_file(d, path, doc::RenameAttempt{});
}

std::expected<FileIdentity, std::string>
save_document_file(doc::Document& d, const std::filesystem::path& path, const doc::RenameAttempt& attempt) {
  const std::uint32_t saves = d.saves + 1;
  auto bytes = doc::save_document(d, saves);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  auto written = write_temporary_sibling(path, *bytes);
  if (!written)
    return std::unexpected(std::move(written.error()));
  const std::filesystem::path& sibling = *written;
  auto renamed =
      attempt ? doc::rename_with_retry(sibling, path, attempt) : doc::rename_with_retry(sibling, path);
  if (!renamed) {
    std::error_code ignored;
    std::filesystem::remove(sibling, ignored);
    return std::unexpected(file_error_text(renamed.error().message()));
  }
  if (renamed->flush_warning)
    core::log_warn(kDocFilesLog, "slozku {} nejde zapsat na disk: {}", path.parent_path().string(),
                   renamed->flush_warning.message());
  d.saves = saves;
  return identity_of(path, *bytes);
}

void app_open_document(App& app, const std::filesystem::path& path) {
  // The first recompute runs on the document's worker, so a design whose cache does not cover
  // every step opens without freezing the window; the frame's intake takes its result and
  // installs or removes the wake-up hook as the App wants it once no job runs.
  FileIdentity seen;
  const auto ahead = std::exchange(app.startup.read_ahead, nullptr);
  auto opened =
      ahead && ahead->path() == path
          ? ahead->open(eval::make_step_evaluator(kDocumentTolerance), wake_hook(app), &seen)
          : open_document_file(path, eval::make_step_evaluator(kDocumentTolerance), wake_hook(app), &seen);
  if (!opened) {
    doc_status_warn(app, fmt::format("Otevřít {}: {}", path.string(), opened.error()));
    return;
  }
  // The running tool belonged to the old document: it goes without its finish.
  app.tool_session.reset();
  app.set_document(std::move(*opened));
  app.document_path = path;
  app.document_file = std::move(seen);
  app.selection.clear();
  app.caches.pick_bodies = std::make_shared<const BodyList>();
  refresh_doc_caches_and_fit(app);
  // The counts are those of the first recompute, or of the recompute that the checks of the solids
  // read from the file start when they refuse one: known now when no job runs any more, else once
  // the frame's intake has taken the last result.
  if (app.recompute_running()) {
    app.pending_open_report = path;
    app.status_at_open = app.status;
  } else {
    report_opened(app, path);
  }
}

void report_opened(App& app, const std::filesystem::path& path) {
  const auto at_open = std::exchange(app.status_at_open, std::nullopt);
  const doc::Document* d = app.real_document();
  if (!d)
    return;
  // A message given while the report waited for the checks (the cloud's word that a changed local
  // copy was opened) stays on the status line; the report then goes to the log only.
  const std::optional<StatusLine> meanwhile = app.status;
  doc_status(app, fmt::format("Otevřeno {}: z mezipaměti {} kroků, přepočítáno {}", path.string(),
                              d->reused_steps.size(), d->evaluated_steps.size()));
  if (at_open && meanwhile != *at_open)
    app.status = meanwhile;
}

void app_save_document(App& app, const std::filesystem::path& path) {
  app_save_document(app, path, doc::RenameAttempt{});
}

void app_save_document(App& app, const std::filesystem::path& path, const doc::RenameAttempt& attempt) {
  doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, kMockNotSaved);
    return;
  }
  // Only the document's own file is compared: one it has never had is the save dialog's to ask about.
  if (app.document_path == path && app.document_file && app.document_file->path == path &&
      file_changed_on_disk(*app.document_file)) {
    doc_status_warn(app, fmt::format("Uložit {}: {}", path.string(), kFileChangedOnDisk));
    return;
  }
  auto saved = save_document_file(*d, path, attempt);
  if (!saved) {
    doc_status_warn(app, fmt::format("Uložit {}: {}", path.string(), saved.error()));
    return;
  }
  app.document_path = path;
  app.document_file = std::move(*saved);
  doc_status(app, fmt::format("Uloženo: {}", path.string()));
}

} // namespace kovra::app
