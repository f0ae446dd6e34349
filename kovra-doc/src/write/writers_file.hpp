#pragma once

// The writers of the two zip entries of a saved document that are not step records:
// "document.json" (one DocFile) and "cache/index.json" (an array of CacheIndexEntry), both
// in the indented form.

#include <string>
#include <vector>

#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::doc {

// The whole of "document.json": nothing before or after the object, no final line break.
void write_doc_file_pretty(const DocFile& file, JsonTextWriter& out);
// One element of the "cache/index.json" array.
void write_cache_index_entry_pretty(const CacheIndexEntry& entry, JsonTextWriter& out);
// The whole "cache/index.json" array ("[]" when empty).
void doc_json_pretty_cache_index_list(const std::vector<CacheIndexEntry>& entries, JsonTextWriter& out);

// The same in fresh sinks (128 bytes reserved), as the save makes them.
[[nodiscard]] std::string doc_file_pretty_text(const DocFile& file);
[[nodiscard]] std::string cache_index_pretty_text(const std::vector<CacheIndexEntry>& entries);

} // namespace kovra::doc
