#pragma once
// The two halves of a STEP read that runs in the reader helper, for step_reader.cpp: the kernel's
// own read, which only the helper's process may run, and the read of the shape it hands back.

#include "kovra-occt/src/shape.hpp"

#include <string>
#include <string_view>

namespace kovra::occt {

// The kernel's STEP reader in the calling process (throws the texts of shape_step_read). Only
// the helper calls it: a damaged file can end the process that runs it.
[[nodiscard]] ShapeHandle occt_step_read_in_this_process(const std::string& path);

// A shape from the BRep text a helper answered, with every check of shape_brep_read but the
// validity analysis (a STEP file's shape is taken as the file describes it).
[[nodiscard]] ShapeHandle occt_brep_read_handed_back(std::string_view text);

} // namespace kovra::occt
