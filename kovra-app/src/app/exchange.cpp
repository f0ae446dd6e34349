// Export and import from the shell, and the file commands around them.

#include "kovra-app/src/app/exchange.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/stored_file_copy.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/import.hpp"
#include "kovra-mesh/src/combine.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-mesh/src/threemf.hpp"
#include "kovra-occt/src/exchange.hpp"

namespace kovra::app {

namespace {

const platform::FileFilter kStlFilter{"STL", {"stl"}};
const platform::FileFilter k3mfFilter{"3MF", {"3mf"}};
const platform::FileFilter kStepFilter{"STEP", {"step", "stp"}};
const platform::FileFilter kKovraFilter{"Kovra", {"kovra"}};

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Used to compare paths, not to open them. The path need not exist, which suits a file about to be
// written; on an error the path is compared as it was spelled.
std::filesystem::path canonical_or_given(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}

// The export of several bodies into one 3MF file, carried from one body's check to the next.
struct ThreemfExport {
  std::vector<doc::BodyId> bodies;
  std::filesystem::path path;
  // Also the progress of the run: its size is the index of the next body to check, and the file is
  // written once it equals the number of bodies.
  std::vector<mesh::NamedMeshBody> pairs;
};

// Handles one body per call and calls itself from the answer of pre_export_check, since that
// answer may come only after a question to the user. The shared `run` carries the state across
// that wait. The file is written only after the last body has passed, so a refused or failing body
// ends the export with nothing written.
void export_3mf_next(App& app, std::shared_ptr<ThreemfExport> run) {
  if (run->pairs.size() == run->bodies.size()) {
    if (auto written = mesh::write_3mf(run->path, run->pairs); !written) {
      doc_status_warn(app, fmt::format("Export 3MF: {}", mesh::mesh_error_fmt(written.error())));
      return;
    }
    doc_status(app, fmt::format("Exportováno {} ({} těles)", run->path.string(), run->pairs.size()));
    return;
  }
  const doc::BodyId body = run->bodies[run->pairs.size()];
  auto shape = body_export_shape(app, body);
  if (!shape) {
    doc_status_warn(app, fmt::format("Export 3MF: {}", shape.error()));
    return;
  }
  std::string name = body_display_name(app, body);
  mesh::MeshBody m = *shape;
  // The callback may run after this function has returned, so it holds its own copies of the name
  // and mesh and a share of the run.
  pre_export_check(app, m, name, [run, name, m](App& a, bool go_on) {
    if (!go_on) {
      doc_status_str(a, "Export zrušen");
      return;
    }
    run->pairs.emplace_back(name, m);
    export_3mf_next(a, run);
  });
}

// Only a body with an exact solid can be written as STEP. The body is looked up when the path has
// been chosen, so one that has disappeared since the command is reported here.
void write_exact_step(App& app, doc::BodyId body, const std::filesystem::path& path) {
  const doc::Document* d = app.real_document();
  const doc::BodyEntry* entry = d ? doc::doc_body_entry(*d, body) : nullptr;
  if (!entry) {
    doc_status_warn_str(app, "Export STEP: těleso neexistuje");
    return;
  }
  const eval::BodyGeom* geom = eval::body_geom_ref(entry->body);
  const eval::ExactSolid* solid = geom ? eval::geom_as_exact_checked(*geom) : nullptr;
  if (!solid) {
    doc_status_warn_str(app, "Export STEP: těleso je STL (síť), exportujte STL nebo 3MF");
    return;
  }
  if (auto written = occt::shape_step_write(solid->shape_unchecked(), path.string()); !written) {
    doc_status_warn(app, fmt::format("Export STEP: {}", written.error()));
    return;
  }
  doc_status(app, fmt::format("Exportováno {}", path.string()));
}

// `warning` is only ever set, never cleared, so one flag passed through several calls tells
// whether any of the steps had an error or a warning.
std::string status_report(std::string_view name, const doc::StepStatus& status, bool& warning) {
  switch (status.kind) {
  case doc::StepStatus::Kind::Error:
    warning = true;
    return fmt::format("{}: chyba: {}", name, status.text);
  case doc::StepStatus::Kind::Warning:
    warning = true;
    return fmt::format("{}: varování: {}", name, status.text);
  default:
    return fmt::format("{}: hotovo", name);
  }
}

} // namespace

std::expected<doc::FileBytes, std::string> read_import_file(const std::filesystem::path& path,
                                                            std::uintmax_t limit) {
  return read_file_bounded(path, limit);
}

// Selected bodies win, including those named through a selected face, edge or vertex. Only when
// the selection names no body does the list fall back to the visible ones, so a hidden body is
// exported only if it is selected.
std::vector<doc::BodyId> export_body_list(const App& app) {
  std::vector<doc::BodyId> ids = selection_body_ids(app.selection);
  if (!ids.empty())
    return ids;
  for (const BodyView& v : *app.caches.pick_bodies)
    if (v.visible)
      ids.push_back(unpack_body_id(v.id));
  return ids;
}

std::string body_display_name(const App& app, doc::BodyId body) {
  // The caches know bodies by packed id, step << 16 | index: step 3 with index 2 becomes 196610.
  // unpack_body_id reverses this, which works only while the index fits in 16 bits.
  const std::uint64_t packed = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  const auto it = std::ranges::find(*app.caches.pick_bodies, packed, &BodyView::id);
  return it == app.caches.pick_bodies->end() ? std::string("?") : it->name;
}

std::string document_display_name(const App& app) {
  return tab_document_name(app, app.files.workspace.active_tab);
}

std::expected<mesh::MeshBody, std::string> body_export_shape(const App& app, doc::BodyId body) {
  const doc::Document* d = app.real_document();
  const doc::BodyEntry* entry = d ? doc::doc_body_entry(*d, body) : nullptr;
  if (!entry)
    return std::unexpected("těleso neexistuje");
  return body_entry_mesh(*entry);
}

// A body that is already a mesh is returned as a copy. Any other body is built from the triangles
// of its display, so its export is as fine as what the view shows. Without a display the empty
// render mesh goes in, and an error from the build is passed on as text.
std::expected<mesh::MeshBody, std::string> body_entry_mesh(const doc::BodyEntry& entry) {
  if (const eval::BodyGeom* geom = eval::body_geom_ref(entry.body)) {
    if (const auto* m = std::get_if<mesh::MeshBody>(geom))
      return *m;
  }
  const eval::GeomHolder* holder = eval::body_geom_holder(entry.body);
  const features::BodyDisplay* display = holder ? holder->display.get() : nullptr;
  static const occt::RenderMesh kNone;
  const occt::RenderMesh& render = display ? display->mesh : kNone;
  auto built = mesh::mesh_body_from_stl(render.positions, render.indices);
  if (!built)
    return std::unexpected(mesh::mesh_error_fmt(built.error()));
  return std::move(*built);
}

// Calls `then` at once with true when the mesh passes as a single piece; otherwise the user
// decides, and the answer may come after the caller has returned. Callbacks must therefore own
// what they use and take the App from their argument.
void pre_export_check(App& app, const mesh::MeshBody& mesh, const std::string& name, YesNoThen then) {
  const auto problem = mesh::check_mesh_pieces(mesh::mesh_piece_stats(mesh), 1);
  if (!problem) {
    then(app, true);
    return;
  }
  // In demo mode no question is asked: the problem goes to the status line and the export carries
  // on.
  if (app.startup.demo.family != DemoMode::Family::None) {
    doc_status_warn(app, fmt::format("{}: {}", name, *problem));
    then(app, true);
    return;
  }
  ask_yes_no(app, "Kontrola před exportem", fmt::format("{}: {}. Přesto exportovat?", name, *problem),
             std::move(then));
}

mesh::MeshResult<void> write_body_stl(const mesh::MeshBody& body, const std::filesystem::path& path) {
  return mesh::write_stl(path, mesh::mesh_body_stl_triangles(body));
}

void export_mesh_run(App& app, doc::BodyId body, const std::filesystem::path& path) {
  auto shape = body_export_shape(app, body);
  if (!shape) {
    doc_status_warn(app, fmt::format("Export {}: {}", path.string(), shape.error()));
    return;
  }
  const std::string name = body_display_name(app, body);
  // The mesh and the path are captured by value because the question may outlive both `shape` and
  // the caller's path.
  pre_export_check(app, *shape, name, [m = *shape, path](App& a, bool go_on) {
    if (!go_on) {
      doc_status_str(a, "Export zrušen");
      return;
    }
    // The check passes on only yes or no, so the problem is worked out again here to name it in
    // the final message when the user exported anyway.
    const auto problem = mesh::check_mesh_pieces(mesh::mesh_piece_stats(m), 1);
    if (auto written = write_body_stl(m, path); !written) {
      doc_status_warn(a, fmt::format("Export {}: {}", path.string(), mesh::mesh_error_fmt(written.error())));
      return;
    }
    if (problem)
      doc_status_warn(a, fmt::format("Exportováno {} ({})", path.string(), *problem));
    else
      doc_status(a, fmt::format("Exportováno {} (1 kus)", path.string()));
  });
}

// The bodies go into shared state, and the first call of export_3mf_next starts the chain with no
// pairs collected.
void export_3mf_run(App& app, std::vector<doc::BodyId> bodies, const std::filesystem::path& path) {
  auto run = std::make_shared<ThreemfExport>();
  run->bodies = std::move(bodies);
  run->path = path;
  run->pairs.reserve(run->bodies.size());
  export_3mf_next(app, std::move(run));
}

// STL takes one body: the first of the selected ones or, with none selected, the only visible one.
// Several visible bodies without a selection are refused rather than guessed between.
void export_stl_command(App& app) {
  std::vector<doc::BodyId> selected = selection_body_ids(app.selection);
  doc::BodyId body;
  if (!selected.empty()) {
    body = selected.front();
  } else {
    const std::vector<doc::BodyId> visible = export_body_list(app);
    if (visible.size() != 1) {
      doc_status_warn_str(app, "Export: vyberte těleso, které se má exportovat");
      return;
    }
    body = visible.front();
  }
  std::string base = document_display_name(app);
  // Beside the source file of the model, under a name that does not overwrite it.
  std::optional<std::filesystem::path> folder;
  if (!app.source_files.empty()) {
    // The search runs from the newest source back, so of several files with the document's name
    // the last one decides the folder. If none has that name, the last source does.
    const auto named =
        std::find_if(app.source_files.rbegin(), app.source_files.rend(),
                     [&](const std::filesystem::path& p) { return p.stem().string() == base; });
    folder = (named != app.source_files.rend() ? *named : app.source_files.back()).parent_path();
    for (const std::filesystem::path& source : app.source_files) {
      // With the document "part" and the source /a/part.stl, the folder is /a and the proposed
      // name would hit the source, so the base becomes "part_upraveno".
      if (*folder / (base + ".stl") == source)
        base += "_upraveno";
    }
  }
  ask_save_file(
      app, kStlFilter, platform::proposed_file_name(base, "stl"), folder,
      [body](App& a, const std::filesystem::path& path) {
        // The proposed name avoids the sources, but the user may still choose one. Both sides are
        // made canonical first, so another spelling of the same path is recognised too, and
        // overwriting needs a second yes.
        const std::filesystem::path chosen = canonical_or_given(path);
        const bool is_source = std::ranges::any_of(
            a.source_files, [&](const std::filesystem::path& s) { return canonical_or_given(s) == chosen; });
        if (!is_source) {
          export_mesh_run(a, body, path);
          return;
        }
        ask_yes_no(a, "Export STL",
                   fmt::format("{} je zdrojový soubor otevřeného modelu. Přepsat ho?", path.string()),
                   [body, path](App& b, bool yes) {
                     if (yes)
                       export_mesh_run(b, body, path);
                   });
      });
}

void export_3mf_command(App& app) {
  std::vector<doc::BodyId> bodies = export_body_list(app);
  if (bodies.empty()) {
    doc_status_warn_str(app, "Export 3MF: žádné těleso");
    return;
  }
  // A document without a saved path, or whose path has no stem, is proposed under a placeholder
  // name.
  const std::string base = app.document_path && !app.document_path->stem().empty()
                               ? app.document_path->stem().string()
                               : std::string("Bez názvu");
  ask_save_file(app, k3mfFilter, platform::proposed_file_name(base, "3mf"), std::nullopt,
                [bodies = std::move(bodies)](App& a, const std::filesystem::path& path) {
                  export_3mf_run(a, bodies, path);
                });
}

void export_step_command(App& app) {
  const std::vector<doc::BodyId> bodies = export_body_list(app);
  // Only the count is checked here; whether the body has an exact solid is found by
  // write_exact_step after the path is chosen.
  if (bodies.size() != 1) {
    doc_status_warn_str(app, "Export STEP: vyberte jedno těleso");
    return;
  }
  const doc::BodyId body = bodies.front();
  ask_save_file(app, kStepFilter, platform::proposed_file_name(body_display_name(app, body), "step"),
                std::nullopt,
                [body](App& a, const std::filesystem::path& path) { write_exact_step(a, body, path); });
}

void insert_step_command(App& app) {
  ask_open_file(app, "Vložit STEP", {kStepFilter},
                [](App& a, const std::filesystem::path& path) { import_run(a, path); });
}

// Unlike insert_step_command, which adds the file to the current document as a step, this opens
// the file in a tab and reads it in the background.
void open_command(App& app) {
  ask_open_file(app, "Otevřít",
                {{"Všechny podporované", {"kovra", "stl", "3mf", "step", "stp"}},
                 kKovraFilter,
                 {"Síť STL a 3MF", {"stl", "3mf"}},
                 kStepFilter},
                [](App& a, const std::filesystem::path& path) { open_in_tab_background(a, path); });
}

void save_command(App& app) {
  (void)save_tab_action(app, false);
}

void save_as_command(App& app) {
  (void)save_tab_action(app, true);
}

// Without a real document the general folder for stored files is used, so a read can start before
// there is a document to receive it.
std::filesystem::path copies_folder_of(const App& app) {
  const doc::Document* d = app.real_document();
  return d ? d->file_copies_folder : doc::stored_file_folder();
}

// The mesh is attached to the stored file found under the key, so the file has to be in the
// document first; for an unknown key the mesh is dropped.
void hand_over_read_mesh(const doc::Document& d, const std::string& key, mesh::MeshBody mesh) {
  if (const auto stored = d.files.find(key); stored != d.files.end())
    eval::hand_over_read_stl(stored->second, std::move(mesh));
}

// `beside` runs on the calling thread while a second thread makes the key and the private copy.
// Both only read the bytes, so they need no lock. The end of the inner block joins the thread,
// also when `beside` throws, so `kept`, `stored` and `bytes` outlive it and the results may be
// read afterwards.
std::expected<KeptImport, std::string>
keep_import_beside(doc::FileBytes bytes, const std::filesystem::path& copies_folder,
                   const std::function<void(std::span<const std::uint8_t>)>& beside) {
  KeptImport kept;
  std::optional<std::expected<std::shared_ptr<const doc::StoredFile>, std::string>> stored;
  {
    // A large file's private copy is written here, beside the frames, not in the frame that stores
    // it; and beside the reading of its content, which needs the same bytes and takes longer.
    const std::jthread keeping([&] {
      kept.key = doc::doc_stl_file_key(bytes);
      stored = doc::stored_file_copy(bytes, copies_folder);
    });
    beside(bytes);
  }
  // Swapping with an empty buffer gives the memory back now; clear() would keep the capacity of a
  // large file.
  doc::FileBytes().swap(bytes);
  if (!*stored)
    return std::unexpected(std::move(stored->error()));
  kept.stored = std::move(**stored);
  return kept;
}

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// The chunks of a streamed read on their way from the thread that reads the file (and hashes it
// and writes its copy) to the weld, a few ahead of it: the weld, the slowest of the three, never
// waits for the others. Its buffers are reused, so it holds no more than its depth of chunks.
class StlChunkRelay {
public:
  // The relay starts with `depth` empty buffers and never makes more; they gain their memory when
  // they are first filled.
  explicit StlChunkRelay(std::size_t depth) : spare_(depth) {}

  // The reading side: a buffer to fill, once the weld has given one back; none once the weld has
  // given up.
  std::optional<doc::FileBytes> spare() {
    std::unique_lock lock(mutex_);
    // Waiting here is what holds the reading back: with every buffer filled or in the weld's
    // hands, the file is read no further. The abandoned flag must be part of the condition, or a
    // weld that stopped giving buffers back would leave this thread waiting for good.
    changed_.wait(lock, [&] { return !spare_.empty() || abandoned_; });
    if (abandoned_)
      return std::nullopt;
    doc::FileBytes out = std::move(spare_.back());
    spare_.pop_back();
    return out;
  }
  // Never waits: a chunk can only be pushed in a buffer that came from spare(), which already
  // limits how many there are.
  void push(doc::FileBytes filled) {
    const std::lock_guard lock(mutex_);
    filled_.push_back(std::move(filled));
    changed_.notify_all();
  }
  // Has to be called however the reading ended, also after a failure, since next() would otherwise
  // wait for a chunk that never comes.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // The weld's side: the next chunk in order, none at the end.
  std::optional<doc::FileBytes> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !filled_.empty() || closed_; });
    // The queue is looked at before the end is reported, so chunks pushed before close() are still
    // delivered.
    if (filled_.empty())
      return std::nullopt;
    doc::FileBytes out = std::move(filled_.front());
    filled_.pop_front();
    return out;
  }
  void give_back(doc::FileBytes used) {
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(used));
    changed_.notify_all();
  }
  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

private:
  // Guards all the members below. Both sides wait on the one condition variable, so each change
  // wakes all waiters and each checks its own condition.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<doc::FileBytes> spare_;
  // First in, first out: the weld must see the chunks in file order. The spare buffers are
  // interchangeable and are taken from the back.
  std::deque<doc::FileBytes> filled_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// The streamed read of read_stl_import; none when the file is no binary STL by its size, was not
// read as it was found, or its copy could not be made (the whole file's read says why), or when
// asked to stop.
std::optional<StlImportRead> read_binary_stl_streamed(const std::filesystem::path& path,
                                                      const std::filesystem::path& copies_folder,
                                                      std::stop_token stop) {
  std::error_code ec;
  // Only a regular file has a size to judge the format by. Each early return of none leaves the
  // file to the whole read in read_stl_import.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kImportFileLimit)
    return std::nullopt;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  std::array<std::uint8_t, 84> head{};
  // The head is read only to judge the format; the seek back to the start lets the stream deliver
  // the whole file, so the hash, the copy and the weld all cover these bytes too. A file shorter
  // than the head fails the read and is left to the other path.
  if (!file || std::fread(head.data(), 1, head.size(), file.get()) != head.size() ||
      !mesh::stl_binary_by_size(head, size) || std::fseek(file.get(), 0, SEEK_SET) != 0)
    return std::nullopt;
  mesh::BinaryStlWeld weld;
  core::Fnv1a64 hash;
  // Written by the reading thread and read here only after the join at the end of the block, so it
  // needs no lock; the same holds for `hash` and `stored`.
  bool as_found = true;
  std::optional<std::expected<std::shared_ptr<const doc::StoredFile>, std::string>> stored;
  StlChunkRelay relay(4);
  {
    const std::jthread reading([&] {
      // from_chunks pulls the file through this callback one piece at a time and writes the copy.
      // Each piece is hashed and duplicated into a relay buffer, because `into` belongs to
      // from_chunks while the weld uses its chunk later.
      stored = doc::StoredFile::from_chunks(
          size,
          [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
            std::optional<doc::FileBytes> chunk;
            // A stop request takes effect at the next chunk. A short read means the file no longer
            // has the measured size. The error text stays empty because a failure here only makes
            // the function return none.
            if (stop.stop_requested() || std::fread(into.data(), 1, into.size(), file.get()) != into.size() ||
                !(chunk = relay.spare())) {
              as_found = false;
              return std::unexpected(std::string());
            }
            hash.update(into);
            chunk->assign(into.begin(), into.end());
            relay.push(std::move(*chunk));
            return into.size();
          },
          copies_folder);
      relay.close();
    });
    try {
      // Runs on the calling thread until the relay is closed and drained. Returning each buffer
      // after use is what lets the reading go on.
      while (auto chunk = relay.next()) {
        weld.take(*chunk);
        relay.give_back(std::move(*chunk));
      }
    } catch (...) {
      relay.abandon(); // the reading ends at its next chunk instead of waiting for a buffer
      throw;
    }
  }
  // A file that grew meanwhile is no longer the one whose size decided how it is read.
  if (!as_found || !*stored || std::fgetc(file.get()) != EOF)
    return std::nullopt;
  // The key comes from the hash gathered chunk by chunk, so the file need not be held in memory or
  // read a second time.
  return StlImportRead{KeptImport{std::move(**stored), doc::doc_stl_file_key_from_hash(hash.value())},
                       std::move(weld).finish()};
}

} // namespace

std::expected<StlImportRead, std::string> read_stl_import(const std::filesystem::path& path,
                                                          const std::filesystem::path& copies_folder,
                                                          std::stop_token stop) {
  // The streamed read is tried first because it never holds the whole file. None from it is not an
  // error yet: the file is then read whole, and that read supplies the error text.
  if (auto streamed = read_binary_stl_streamed(path, copies_folder, stop))
    return std::move(*streamed);
  auto bytes = read_import_file(path);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  if (stop.stop_requested())
    return std::unexpected(std::string());
  std::optional<mesh::MeshResult<mesh::SolidMesh>> welded;
  auto kept =
      keep_import_beside(std::move(*bytes), copies_folder, [&](std::span<const std::uint8_t> content) {
        if (!stop.stop_requested())
          welded = mesh::stl_welded(content);
      });
  // `welded` stays empty only when the stop request arrived before the weld began; a failed weld
  // is a value holding its own error.
  if (!welded)
    return std::unexpected(std::string());
  return StlImportRead{std::move(kept), std::move(*welded)};
}

// Does all the work that needs no App or document, so it can run off the frame; import_apply does
// the rest. Any extension other than .3mf, .step and .stp is read as STL. A stopped read returns
// an empty error text, which tells it apart from a real failure.
std::expected<ImportFile, std::string> read_import(const std::filesystem::path& path,
                                                   const std::filesystem::path& copies_folder,
                                                   std::stop_token stop) {
  const std::string extension = lower_ascii(path.extension().string());
  const bool three_mf = extension == ".3mf", stl = !three_mf && extension != ".step" && extension != ".stp";
  ImportFile file;
  if (stl) {
    auto read = read_stl_import(path, copies_folder, stop);
    // Tested before the result, so that a stopped read is not reported as a failed import with an
    // empty reason.
    if (stop.stop_requested())
      return std::unexpected(std::string());
    if (!read)
      return std::unexpected(fmt::format("Import {}: {}", path.string(), read.error()));
    // The step's evaluation takes this reading instead of reading the copy back; a file it refuses
    // is read again there, for the step's own error.
    if (read->welded)
      if (auto body = mesh::mesh_body_from_welded(std::move(read->welded)))
        file.mesh = std::move(*body);
    if (stop.stop_requested())
      return std::unexpected(std::string());
    if (!read->kept)
      return std::unexpected(fmt::format("Import {}: {}", path.string(), read->kept.error()));
    file.key = std::move(read->kept->key);
    file.stored = std::move(read->kept->stored);
    return file;
  }
  auto bytes = read_import_file(path);
  if (!bytes)
    return std::unexpected(fmt::format("Import {}: {}", path.string(), bytes.error()));
  if (stop.stop_requested())
    return std::unexpected(std::string());
  // `beside` runs on this thread, so the lambda can fill `error` and `file.objects` without a
  // lock. An error in the content is reported ahead of one from making the copy.
  std::string error;
  auto kept =
      keep_import_beside(std::move(*bytes), copies_folder, [&](std::span<const std::uint8_t> content) {
        if (!three_mf)
          return;
        const std::string stem = path.stem().string();
        const std::string step_name = stem.empty() ? std::string("Import") : stem;
        auto read = mesh::read_3mf(content);
        if (!read) {
          error = fmt::format("Import 3MF: {}", mesh::mesh_error_fmt(read.error()));
          return;
        }
        if (read->empty()) {
          error = "Import 3MF: soubor nemá žádný objekt";
          return;
        }
        for (std::uint32_t i = 0; i < read->size(); ++i) {
          const std::string& name = (*read)[i].first;
          // The index is kept beside the name because it is what the import step uses to find its
          // object. An unnamed second object of part.3mf becomes "part 2" with index 1.
          file.objects.emplace_back(name.empty() ? fmt::format("{} {}", step_name, i + 1) : name, i);
        }
      });
  if (!error.empty())
    return std::unexpected(std::move(error));
  if (stop.stop_requested())
    return std::unexpected(std::string());
  if (!kept)
    return std::unexpected(fmt::format("Import {}: {}", path.string(), kept.error()));
  file.key = std::move(kept->key);
  file.stored = std::move(kept->stored);
  return file;
}

// Reads and applies in one go, so the caller waits for the whole file; import_run_background does
// the same without that wait.
void import_run(App& app, const std::filesystem::path& path) {
  auto file = read_import(path, copies_folder_of(app));
  if (!file) {
    doc_status_warn(app, std::move(file.error()));
    return;
  }
  import_apply(app, path, std::move(*file));
}

void import_run_background(App& app, const std::filesystem::path& path) {
  start_file_read(
      app, path.filename().string(),
      [path, folder = copies_folder_of(app)](std::stop_token stop) -> std::optional<FileReadThen> {
        auto file = read_import(path, folder, stop);
        return [path, file = std::move(file)](App& a) mutable {
          if (!file)
            doc_status_warn(a, std::move(file.error()));
          else
            import_apply(a, path, std::move(*file));
        };
      });
}

// The order matters: the file is stored first because the steps refer to it by key, then the mesh
// is handed over so that evaluation finds it, and only then are the steps inserted. Without a real
// document nothing happens.
void import_apply(App& app, const std::filesystem::path& path, ImportFile file) {
  const std::string extension = lower_ascii(path.extension().string());
  const std::string stem = path.stem().string();
  const std::string step_name = stem.empty() ? std::string("Import") : stem;
  doc::Document* d = app.real_document();
  if (!d)
    return;
  auto key = doc::doc_store_stl_file(*d, std::move(file.stored), std::move(file.key));
  if (!key) {
    doc_status_warn(app, fmt::format("Import {}: {}", path.string(), key.error()));
    return;
  }
  if (file.mesh)
    hand_over_read_mesh(*d, *key, std::move(*file.mesh));
  std::vector<std::pair<std::string, doc::StepKind>> steps;
  // A 3MF file gives one step per object, all sharing one key: three objects become three steps
  // with the indices 0, 1 and 2. STL and STEP files give a single step named after the file.
  if (extension == ".3mf") {
    for (const auto& [name, index] : file.objects)
      steps.emplace_back(name, doc::Import3mf{*key, index, doc::Unit::mm});
  } else if (extension == ".step" || extension == ".stp") {
    steps.emplace_back(step_name, doc::ImportStep{*key, doc::Unit::mm});
  } else {
    steps.emplace_back(step_name, doc::ImportStl{*key, doc::Unit::mm, doc::MeshPlace{}});
  }

  std::vector<std::string> reports;
  bool warning = false;
  for (auto& [name, kind] : steps) {
    const doc::StepId id = doc::doc_insert_new_step(*d, name, std::move(kind));
    // A recompute that outlasts the document's own wait has no outcome yet: the frame reports
    // it when it ends.
    if (doc::doc_job_progress(*d)) {
      app.pending_report = std::pair{name, id};
      reports.push_back(fmt::format("{}: počítá se...", name));
      continue;
    }
    reports.push_back(status_report(name, doc::doc_step_status(*d, id), warning));
  }
  std::string text;
  for (const std::string& r : reports)
    text += (text.empty() ? "" : "; ") + r;
  // One step with an error or a warning turns the whole joined message into a warning.
  if (warning)
    doc_status_warn(app, std::move(text));
  else
    doc_status(app, std::move(text));
  // Comes after all the insertions, so the caches are rebuilt once for the whole import, and the
  // view is then asked to fit the new bodies.
  refresh_doc_caches(app);
  app.view.fit_request = true;
}

} // namespace kovra::app
