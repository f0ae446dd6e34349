#pragma once

// A saved design with one entry of its archive replaced, for the tests that open damaged files.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include <zip.h>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::eval::test {

// The archive with the content of one entry replaced (deflated like the others), or nothing.
inline std::optional<doc::FileBytes>
with_entry_replaced(const doc::FileBytes& archive, const std::string& name, const doc::FileBytes& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_source_keep(source);
  zip_t* za = zip_open_from_source(source, 0, &error);
  std::optional<doc::FileBytes> out;
  const zip_int64_t index = za ? zip_name_locate(za, name.c_str(), ZIP_FL_ENC_RAW) : -1;
  zip_source_t* replacement = index >= 0 ? zip_source_buffer(za, content.data(), content.size(), 0) : nullptr;
  if (replacement && zip_file_replace(za, static_cast<zip_uint64_t>(index), replacement, 0) == 0 &&
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) == 0 &&
      zip_close(za) == 0) {
    za = nullptr;
    if (zip_source_open(source) == 0) {
      zip_source_seek(source, 0, SEEK_END);
      const zip_int64_t size = zip_source_tell(source);
      zip_source_seek(source, 0, SEEK_SET);
      doc::FileBytes bytes(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
      if (size >= 0 && zip_source_read(source, bytes.data(), bytes.size()) == size)
        out = std::move(bytes);
      zip_source_close(source);
    }
  } else if (replacement && index >= 0) {
    zip_source_free(replacement);
  }
  if (za)
    zip_discard(za);
  zip_source_free(source);
  zip_error_fini(&error);
  return out;
}

} // namespace kovra::eval::test
