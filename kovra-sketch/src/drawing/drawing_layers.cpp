// Layer names of imported drawings, interned in the order the reader meets them.

#include "kovra-sketch/src/drawing/drawing_layers.hpp"

#include <algorithm>

namespace kovra::sketch {

std::size_t drawing_layer_index(std::vector<std::string>& layers, std::string_view name) {
  const auto it = std::ranges::find(layers, name);
  if (it != layers.end())
    return static_cast<std::size_t>(it - layers.begin());
  layers.emplace_back(name);
  return layers.size() - 1;
}

} // namespace kovra::sketch
