#pragma once

// The ".kovra" document file: a zip archive built and read in memory. Entries, in this order:
// "document.json" (the file record), the embedded files that the recipe references (ascending
// keys), one "cache/<16 hex digits>.bin" per cached step output (ascending step id) and
// "cache/index.json". Entries are deflated at level 6 (a large one in blocks side by side, whose
// bytes do not depend on the number of threads) and stamped 1980-01-01 00:00:00, so saving one
// document twice gives the same bytes. Files written at another level read as any other. An entry is packed
// once (kovra-core/src/zip_writer.hpp): a save writes the packed forms that the document keeps, and a file
// opened and saved unchanged gives back the bytes it was read from.
//
// Opening treats the bytes as untrusted: entry names that could be taken for paths are
// refused, uncompressed sizes are capped per kind of entry and in all, entries are read into
// buffers sized once from their checked headers, and the members of "document.json" that no
// record reads are skipped while it is parsed. A failed open creates nothing, so the document
// that was open before stays as it was.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kovra-doc/src/document.hpp"

struct zip;

namespace kovra::doc {

// The newest format version this build reads and writes.
inline constexpr std::uint32_t kDocFormatVersion = 8;
// Uncompressed size caps of an opened file.
inline constexpr std::uint64_t kDocJsonSizeLimit = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kZipEntrySizeLimit = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kZipTotalSizeLimit = std::uint64_t{8} << 30;
// An embedded source file: the largest binary STL the mesh reader accepts (20 million
// triangles, 1,000,000,084 bytes) and the largest 3MF model part both fit.
inline constexpr std::uint64_t kEmbeddedFileSizeLimit = std::uint64_t{1} << 30;
// A cached step output: its decoder parses the text into a value tree several times its size,
// so a larger entry is not decoded but left out (the step is evaluated again). A save writes no
// such entry: an output's encoding is given up as soon as it grows past this.
inline constexpr std::uint64_t kCacheEntrySizeLimit = std::uint64_t{256} << 20;
// Cached outputs are handed to the evaluator in batches of about this many unpacked bytes, which
// it may decode side by side: what an open holds at once grows with a batch, not with the file.
inline constexpr std::uint64_t kCacheDecodeBatchBytes = std::uint64_t{32} << 20;
// The format version a recipe is saved with: 8 with materials or appearances, else 7 with a
// grounded component or a joint step, else 6.
[[nodiscard]] std::uint32_t doc_file_version(const Recipe& recipe);
// "cache/" + the fingerprint as 16 lower-case hexadecimal digits + ".bin".
[[nodiscard]] std::string cache_entry_name(std::uint64_t fp);
// The fingerprint as 16 lower-case hexadecimal digits.
[[nodiscard]] std::string fingerprint_hex(std::uint64_t fp);
// A fingerprint text of an index entry: hexadecimal digits of either case, an optional
// leading "+", leading zeros allowed, the value within 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_fingerprint_hex(std::string_view text);
// Whether a key has the form the store generates: "stl/" + 16 lower-case hex digits + ".stl".
[[nodiscard]] bool is_embedded_file_key(std::string_view key);
// Whether a name is a plain relative entry name inside an archive: not empty, not absolute,
// no ".." part, no backslash or control character. Embedded files under other names are
// neither read nor written.
[[nodiscard]] bool is_plain_entry_name(std::string_view name);

// The archive of the committed recipe with `saves` in the file record. A running recompute is
// waited for first and its results installed (its step cache is what the file stores); the
// recipe, history and save counter are not changed.
[[nodiscard]] std::expected<FileBytes, std::string> save_document(Document& doc, std::uint32_t saves);
// A step output as its cache entry stores it, deflated; none when the output cannot be cached or
// packing fails (the save then tries again); a form with `passed_limit` set when the encoding
// grows past kCacheEntrySizeLimit (no save writes it). Called on the thread that evaluated the output, which
// owns its solids, so that a save has nothing left to encode. A large form is kept in a copy in
// `copies_folder` (packed_copies_in), when one is given.
[[nodiscard]] std::shared_ptr<const PackedEntry>
pack_step_output(StepEvaluator& evaluator, const COutPtr& out,
                 const std::filesystem::path& copies_folder = {});
// The same made in two parts: what needs the calling thread (the one that evaluated the output
// and owns its solids) is done here, the rest (finishing the encoding, deflating) by the pending
// pack returned, on whichever thread makes it. None when the output cannot be cached.
[[nodiscard]] std::shared_ptr<PendingPack>
pack_step_output_later(StepEvaluator& evaluator, const COutPtr& out,
                       const std::filesystem::path& copies_folder = {});
// The same with the document's own save counter (autosave).
[[nodiscard]] std::expected<FileBytes, std::string> save_document_snapshot(Document& doc);

// A new document from a file's bytes, already recomputing, or the Czech error text. The
// evaluator moves into the document; on failure it is released before returning. With a hook
// the first recompute runs on the document's worker (a window stays live while a design whose
// cache does not cover every step is computed); without one on the calling thread. Large embedded
// files are unpacked into copies in `copies_folder`, which the document also uses for later ones.
[[nodiscard]] std::expected<std::unique_ptr<Document>, std::string>
open_document(std::span<const std::uint8_t> bytes, std::unique_ptr<StepEvaluator> evaluator,
              std::optional<std::shared_ptr<const RecomputeHook>> hook = std::nullopt,
              const std::filesystem::path& copies_folder = stored_file_folder());

// An archive opened over a borrowed buffer, which must outlive it.
class OpenedZip {
public:
  // The bytes as a zip archive with consistency checks, or the Czech text for "not a
  // document file".
  [[nodiscard]] static std::expected<OpenedZip, std::string> open(std::span<const std::uint8_t> bytes);
  OpenedZip(OpenedZip&&) noexcept;
  OpenedZip& operator=(OpenedZip&&) noexcept;
  ~OpenedZip();
  [[nodiscard]] ::zip* handle() const noexcept { return archive_; }

private:
  explicit OpenedZip(::zip* archive) noexcept : archive_(archive) {}
  ::zip* archive_ = nullptr;
};

// The whole entry of that exact name; none when the archive has no such entry; or
// "Chyba souboru: ·" (lookup, decompression or checksum failures, an entry larger than
// `limit` once unpacked or one that unpacks to more than it declares).
[[nodiscard]] std::expected<std::optional<FileBytes>, std::string>
read_zip_entry(const OpenedZip& archive, std::string_view name, std::uint64_t limit = kZipEntrySizeLimit);

// The names of the archive's entries, in the archive's order.
[[nodiscard]] std::vector<std::string> zip_entry_names(const OpenedZip& archive);

// The open error text for an error of the JSON record reader.
[[nodiscard]] std::string map_reader_error(std::string_view reader_error);

// Moves a freshly written file over the target. The source is flushed to disk first and the
// target's folder after the rename, so a crash right after a save keeps either the old or the
// new file. Up to 7 attempts, waiting 10, 30, 60, 120, 250 and 500 ms between them, while the
// error is of the kinds a target in use gives (access denied, not permitted, busy: held open by
// another program); any other error is returned at once.
// Once the rename has succeeded the new file is in place: a failure of the folder flush after
// it is no failure of the rename but a warning in the result.
struct RenameDone {
  std::error_code flush_warning; // set when the folder could not be flushed after the rename
};
[[nodiscard]] std::expected<RenameDone, std::error_code>
rename_with_retry(const std::filesystem::path& source, const std::filesystem::path& target);

// The same with the rename attempt supplied by the caller (tests), and the wait between attempts
// (none: the thread sleeps for it).
using RenameAttempt =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
using RenameWait = std::function<void(std::chrono::milliseconds)>;
[[nodiscard]] std::expected<RenameDone, std::error_code>
rename_with_retry(const std::filesystem::path& source, const std::filesystem::path& target,
                  const RenameAttempt& attempt, const RenameWait& wait = {});

} // namespace kovra::doc
