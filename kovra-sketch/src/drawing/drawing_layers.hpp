#pragma once

// The layer list of an imported 2D drawing (a DXF or SVG file read before it becomes a sketch):
// the names of its layers in the order of their first use, and each curve's layer as an index into
// that list. The readers intern every layer name here; the insert tool lets the user choose which
// layers to take.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::sketch {

// The index of the name in `layers`, appended when it is not there yet. Names compare byte for
// byte: case, blanks and empty names are kept as given. An index, once given, never changes.
[[nodiscard]] std::size_t drawing_layer_index(std::vector<std::string>& layers, std::string_view name);

} // namespace kovra::sketch
