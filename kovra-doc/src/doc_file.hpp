#pragma once

// The records of the document file beside the recipe: the file record of "document.json" and
// one entry of the cache index "cache/index.json".

#include <cstdint>
#include <string>
#include <vector>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::doc {

// "document.json": the product word, the format version, the save counter and the recipe.
struct DocFile {
  std::string format;
  std::uint32_t version = 0;
  std::uint32_t saves = 0;
  Recipe recipe;
  friend bool operator==(const DocFile&, const DocFile&) = default;
};
KOVRA_RECORD(DocFile, required("format", &DocFile::format), required("version", &DocFile::version),
             defaulted("saves", &DocFile::saves), required("recipe", &DocFile::recipe));

// One cached step output: the step, its fingerprint (hexadecimal text), the warnings of the
// cached evaluation and the zip entry that holds the output.
struct CacheIndexEntry {
  StepId step = 0;
  std::string fp;
  std::vector<std::string> warnings;
  std::string file;
  friend bool operator==(const CacheIndexEntry&, const CacheIndexEntry&) = default;
};
KOVRA_RECORD(CacheIndexEntry, required("step", &CacheIndexEntry::step), required("fp", &CacheIndexEntry::fp),
             defaulted("warnings", &CacheIndexEntry::warnings), required("file", &CacheIndexEntry::file));

} // namespace kovra::doc
