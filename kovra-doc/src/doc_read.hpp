#pragma once

// Opening a document file in two halves: reading its bytes (the archive, the records, the
// embedded files and the decoded cache), which needs no document and may run on another thread,
// and making the document of what was read, which starts its first recompute.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

// What an open reads from a file's bytes before a document is made of it: the recipe and save
// counter, the embedded files with their stored forms, and the cached outputs as the decoder
// decoded them, their solids owned by the decoding thread's owner id. A thread that reads ahead
// for another holds that thread's id (core::adopt_solid_owner_id), so the solids are the other's.
struct ReadDocument {
  Recipe recipe;
  std::uint32_t saves = 0;
  FileStore files;
  decltype(Document::packed_files) packed_files;
  StepCache cache;
  // Where the large embedded files were unpacked, and later ones go.
  std::filesystem::path copies_folder;
};

// The bytes read as open_document reads them, or its Czech error text. SolidChecks::later
// leaves the checks of the solids to a recompute in the background: read so only for a document
// that is made with a hook.
[[nodiscard]] std::expected<ReadDocument, std::string>
read_document(std::span<const std::uint8_t> bytes, StepEvaluator& decoder, SolidChecks checks,
              const std::filesystem::path& copies_folder = stored_file_folder());
// The document made of what was read, already recomputing as open_document's is. The evaluator
// moves into it.
[[nodiscard]] std::unique_ptr<Document>
document_from_read(ReadDocument read, std::unique_ptr<StepEvaluator> evaluator,
                   std::optional<std::shared_ptr<const RecomputeHook>> hook = std::nullopt);

} // namespace kovra::doc
