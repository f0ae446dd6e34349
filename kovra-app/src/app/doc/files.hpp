#pragma once

// Opening a document file into the App and saving the active document to a file. A file is read
// whole and handed to the document; a save writes the document's bytes to a new temporary sibling
// of its own ("design.<16 hex digits>.kovra.tmp"), which then replaces the target by a rename,
// retried while the target is in use. The target itself is never opened for writing, so a failed
// save leaves the user's file as it was, and two saves into one folder (of one target, or of
// "design" and "design.kovra") never write into each other's sibling.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/doc/file_identity.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

class App;

// A document file larger than this is not read into memory.
inline constexpr std::uintmax_t kDocumentFileLimit = std::uintmax_t{2} << 30;

// The whole file, refused above `limit` bytes ("soubor je příliš velký") before it is read and
// again if it grows while read; the system's text of a file that cannot be read.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
read_file_bounded(const std::filesystem::path& path, std::uintmax_t limit);
// The same in chunks handed to `take` as they are read, none of them kept.
[[nodiscard]] std::expected<void, std::string>
read_file_chunks(const std::filesystem::path& path, std::uintmax_t limit,
                 const std::function<void(std::span<const std::uint8_t>)>& take);

// The detail of the warning "Uložit ·: ·" when the target changed on disk.
inline constexpr std::string_view kFileChangedOnDisk =
    "soubor se mezitím změnil na disku a nebyl přepsán; návrh uložte jinam přes Uložit jako";

// Whether the file at seen.path is no longer what `seen` describes: its content differs (a size
// that differs says so without reading it). The time stamp decides nothing: a copy that keeps it
// (cp -p, rsync -t, unpacking, a restored backup) may hold another design of the same size. A
// file that is gone has nothing to lose; one that cannot be read, or whose content was never
// known, counts as changed.
[[nodiscard]] bool file_changed_on_disk(const FileIdentity& seen);

// The temporary sibling of a save drawn as `token`: in the target's folder, the target's name
// without its extension, the token as 16 hexadecimal digits and the extension "kovra.tmp"
// (design.kovra → design.00000000000000ff.kovra.tmp).
[[nodiscard]] std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                                      std::uint64_t token);

// Reads the whole file and opens it as a document with the evaluator, or "Chyba souboru: ·" and
// the document's own texts. With a hook the first recompute runs on the document's worker (the
// window stays live and the progress window can cancel it), else on the calling thread. With
// `seen` the identity of the bytes read is stored there.
[[nodiscard]] std::expected<std::unique_ptr<doc::Document>, std::string>
open_document_file(const std::filesystem::path& path, std::unique_ptr<doc::StepEvaluator> evaluator,
                   std::optional<std::shared_ptr<const doc::RecomputeHook>> hook = std::nullopt,
                   FileIdentity* seen = nullptr);

// Writes the document with its save counter plus one through a temporary sibling; the counter
// grows only once the target has been replaced, and the identity of the written file is returned.
// A write failure gives "Chyba souboru: ·"; a rename that finally fails gives "Chyba souboru: ·"
// with its error. Either failure removes the sibling.
[[nodiscard]] std::expected<FileIdentity, std::string> save_document_file(doc::Document& doc,
                                                                          const std::filesystem::path& path);
// The same with the rename attempt supplied (tests).
[[nodiscard]] std::expected<FileIdentity, std::string>
save_document_file(doc::Document& doc, const std::filesystem::path& path, const doc::RenameAttempt& attempt);

// Opens the file into the App's document slot: on success the new document replaces the old one,
// the path is kept, the selection is cleared, the view fits the opened bodies once they are
// listed and the status reads "Otevřeno ·: z mezipaměti · kroků, přepočítáno ·" once the first
// recompute and the checks of the solids read from the file have ended (at once, or when the
// frame takes their result); on failure "Otevřít ·: ·"
// and the previous document stays.
void app_open_document(App& app, const std::filesystem::path& path);
// "Otevřeno ·: z mezipaměti · kroků, přepočítáno ·" with the counts of the document's last
// recompute.
void report_opened(App& app, const std::filesystem::path& path);

// Saves the active document: "Uloženo: ·" and the path kept, or "Uložit ·: ·"; the demo document
// is not saved ("Atrapa dokumentu se neukládá"). The file this document was opened from or last
// saved to is not written over once it has changed on disk ("Uložit ·: " and kFileChangedOnDisk):
// the design stays unsaved.
void app_save_document(App& app, const std::filesystem::path& path);
void app_save_document(App& app, const std::filesystem::path& path, const doc::RenameAttempt& attempt);

} // namespace kovra::app
