#pragma once

// What the end-to-end tests of the tools share about saved designs: a temporary file name of the
// test process and the recipe as the save writes it.

#include <filesystem>
#include <string>
#include <unistd.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::app::test {

inline std::filesystem::path temp_kovra_file(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".kovra");
}

// The recipe as the save writes it.
inline std::string recipe_text(const doc::Recipe& recipe) {
  std::string s;
  core::JsonTextWriter w(s, core::JsonLayout::indented);
  doc::write_recipe_pretty(recipe, w);
  return s;
}

} // namespace kovra::app::test
