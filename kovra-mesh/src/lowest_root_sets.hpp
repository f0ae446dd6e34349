#pragma once

// Disjoint sets whose root is always the lowest member, so that sets numbered in the order of
// their roots come in the order of their first members: the fans of a vertex, the parts of a
// solid, the patches of a corefined mesh.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace kovra::mesh {

// Over 0 … n−1.
class LowestRootSets {
public:
  explicit LowestRootSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) {
      parent_[std::max(a, b)] = std::min(a, b);
    }
  }

private:
  std::vector<std::uint32_t> parent_;
};

} // namespace kovra::mesh
