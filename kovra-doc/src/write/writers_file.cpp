/*
 * Writes the document file and the cache index as indented JSON. The document object is opened and
 * closed by hand around a walk over its fields, with the recipe sent to its own writer, while
 * index entries go whole through the shared walk. The string functions supply a fresh sink and an
 * indented writer.
 */
#include "kovra-doc/src/write/writers_file.hpp"

#include <concepts>
#include <type_traits>

#include "kovra-doc/src/write/emit.hpp"

namespace kovra::doc {

namespace {
constexpr std::size_t kInitialSink = 128;
}

void write_doc_file_pretty(const DocFile& file, JsonTextWriter& out) {
  // The recipe goes through its own writer, so the walk over every step record is
  // instantiated once, in the recipe's translation unit.
  out.begin_object();
  for_each_field(file, [&](const auto& fd, const auto& member) {
    // Tested before the key is written, because a key must be followed by a value. The return
    // leaves only the lambda, so the walk goes on with the next field.
    if (fd.skipped(file))
      return;
    out.key(fd.key);
    // Chosen at compile time by the member's exact type with reference and const removed; other
    // members are written according to their field's role.
    if constexpr (std::same_as<std::remove_cvref_t<decltype(member)>, Recipe>)
      write_recipe_pretty(member, out);
    else
      write_detail::text(out, member, fd.role);
  });
  out.end_object();
}

void write_cache_index_entry_pretty(const CacheIndexEntry& entry, JsonTextWriter& out) {
  write_detail::text_value(entry, out);
}

void doc_json_pretty_cache_index_list(const std::vector<CacheIndexEntry>& entries, JsonTextWriter& out) {
  out.begin_array();
  for (const auto& e : entries)
    write_cache_index_entry_pretty(e, out);
  out.end_array();
}

std::string doc_file_pretty_text(const DocFile& file) {
  std::string sink;
  sink.reserve(kInitialSink);
  JsonTextWriter out(sink, core::JsonLayout::indented);
  write_doc_file_pretty(file, out);
  return sink;
}

std::string cache_index_pretty_text(const std::vector<CacheIndexEntry>& entries) {
  std::string sink;
  sink.reserve(kInitialSink);
  JsonTextWriter out(sink, core::JsonLayout::indented);
  doc_json_pretty_cache_index_list(entries, out);
  return sink;
}

} // namespace kovra::doc
