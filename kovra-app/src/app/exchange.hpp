#pragma once

// Bodies of the active design written to STL, 3MF and STEP files, and STL, 3MF and STEP files
// brought into the design as import steps; the file commands that ask for the files. Everything
// but the reading of an imported file runs on the UI thread and ends with one status message. Every export
// writes through a temporary sibling that replaces the target, so a failed write leaves an earlier file
// intact; a mesh with a part problem is written only after the user agrees.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/stored_file.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::doc {
struct Document;
} // namespace kovra::doc

namespace kovra::app {

class App;

// A file larger than this (the limit of a file embedded in a document) is not imported.
inline constexpr std::uintmax_t kImportFileLimit = std::uintmax_t{1} << 30;

// The whole file, refused above `limit` bytes ("soubor je příliš velký") before it is read; the
// system's text of a file that cannot be read.
[[nodiscard]] std::expected<doc::FileBytes, std::string>
read_import_file(const std::filesystem::path& path, std::uintmax_t limit = kImportFileLimit);

// The selection's distinct bodies; without any, every visible body of the active document in the
// order of its body list.
[[nodiscard]] std::vector<doc::BodyId> export_body_list(const App& app);
// The body's name in the document's body list, "?" when it has no entry.
[[nodiscard]] std::string body_display_name(const App& app, doc::BodyId body);
// The active tab's document name: the file stem of its path, else the name of the model file it
// was opened from, else its untitled name.
[[nodiscard]] std::string document_display_name(const App& app);

// The mesh that is written for a body: a mesh body as it is, an exact solid as a mesh of its
// display triangulation; "těleso neexistuje" on the demo document and for an unknown body.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> body_export_shape(const App& app, doc::BodyId body);
// The same for a body record: its own mesh, or a mesh of its display triangulation.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> body_entry_mesh(const doc::BodyEntry& entry);

// Whether to go on writing the mesh: yes when it is one part; with a part problem, yes after
// the warning "·: ·" in a scripted demo run, else the question "Kontrola před exportem".
void pre_export_check(App& app, const mesh::MeshBody& mesh, const std::string& name, YesNoThen then);

// A body's mesh as a binary STL file, simplified as for every export, written through a temporary
// sibling; the error is the file's.
[[nodiscard]] mesh::MeshResult<void> write_body_stl(const mesh::MeshBody& body,
                                                    const std::filesystem::path& path);

// One body as binary STL, all bodies of the list as one 3MF file.
void export_mesh_run(App& app, doc::BodyId body, const std::filesystem::path& path);
void export_3mf_run(App& app, std::vector<doc::BodyId> bodies, const std::filesystem::path& path);

// The command handlers.
void export_stl_command(App& app);
void export_3mf_command(App& app);
void export_step_command(App& app);
void insert_step_command(App& app);
void open_command(App& app);
void save_command(App& app);
void save_as_command(App& app);

// An import file as read, before anything of it reaches a document: its bytes, their store key and,
// for a 3MF file, the step name and index of each of its objects.
struct ImportFile {
  std::shared_ptr<const doc::StoredFile> stored; // kept in `copies_folder` by the reading
  std::string key;
  std::vector<std::pair<std::string, std::uint32_t>> objects;
  std::optional<mesh::MeshBody> mesh; // an STL's content, when it reads as a solid
};

// An import file's store key and kept copy, made on a thread of their own while `beside` reads the
// same bytes on the caller's; the bytes are let go once both are done.
struct KeptImport {
  std::shared_ptr<const doc::StoredFile> stored;
  std::string key;
};
[[nodiscard]] std::expected<KeptImport, std::string>
keep_import_beside(doc::FileBytes bytes, const std::filesystem::path& copies_folder,
                   const std::function<void(std::span<const std::uint8_t>)>& beside);
// An STL file read for its import: its store key and kept copy (or why the copy could not be
// made), and its facets welded into the lists its solid is made of (or why not).
struct StlImportRead {
  std::expected<KeptImport, std::string> kept;
  mesh::MeshResult<mesh::SolidMesh> welded;
};
// A binary STL (by its size) is read chunk by chunk, each chunk hashed for the key, written to the
// copy and welded as it comes, so the file is never whole in memory (its bytes weigh twice the
// solid's arrays); any other file, and one that was not read as it was found (it changed
// meanwhile) or whose copy failed, is read whole and kept beside its weld. The error is the
// system's text of a file that cannot be read (read_import_file's); asked to stop, it gives up
// with an empty one.
[[nodiscard]] std::expected<StlImportRead, std::string>
read_stl_import(const std::filesystem::path& path, const std::filesystem::path& copies_folder,
                std::stop_token stop = {});
// Hands a reading of the document's stored file `key` to the evaluation of the step that reads it.
void hand_over_read_mesh(const doc::Document& d, const std::string& key, mesh::MeshBody mesh);

// Reads and checks an import file, touching no App or document (so a reader thread can do it); the
// error is the whole warning, "Import ·: ·" or the 3MF reader's. Asked to stop, it gives up between
// its stages with an empty error.
[[nodiscard]] std::expected<ImportFile, std::string> read_import(const std::filesystem::path& path,
                                                                 const std::filesystem::path& copies_folder,
                                                                 std::stop_token stop = {});
// The folder of the active document's copies of large files, or the default one.
[[nodiscard]] std::filesystem::path copies_folder_of(const App& app);
// Imports the file as read into the active document as import steps (one per 3MF object), each
// reported; the reports are joined with "; ".
void import_apply(App& app, const std::filesystem::path& path, ImportFile file);
// Both, in this frame.
void import_run(App& app, const std::filesystem::path& path);
// Both, the reading on a thread of its own while the window goes on (app/file_read.hpp).
void import_run_background(App& app, const std::filesystem::path& path);

} // namespace kovra::app
