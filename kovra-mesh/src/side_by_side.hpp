#pragma once

// Loops over index ranges run in parts side by side on the task scheduler, or whole on the calling
// thread in the thread sanitizer's builds: the scheduler's own synchronisation is not seen there,
// and every read of a part's results reported as a race (cgal_check.hpp) kept large meshes' checks
// running for minutes.

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "kovra-mesh/src/cgal_check.hpp"

namespace kovra::mesh {

// body(range) over [0, n) in ranges of about `grain`.
template <class Body> void for_ranges(std::size_t n, std::size_t grain, const Body& body) {
  const tbb::blocked_range<std::size_t> all(0, n, grain);
#ifdef KOVRA_MESH_SEQUENTIAL
  if (!all.empty())
    body(all);
#else
  tbb::parallel_for(all, body);
#endif
}

// body(range, value) over [0, n) in ranges of about `grain`, the parts' values joined by `join`.
template <class Value, class Body, class Join>
Value reduce_ranges(std::size_t n, std::size_t grain, Value identity, const Body& body, const Join& join) {
  const tbb::blocked_range<std::size_t> all(0, n, grain);
#ifdef KOVRA_MESH_SEQUENTIAL
  (void)join;
  return all.empty() ? identity : body(all, identity);
#else
  return tbb::parallel_reduce(all, identity, body, join);
#endif
}

template <class It, class Less> void sort_side_by_side(It begin, It end, const Less& less) {
#ifdef KOVRA_MESH_SEQUENTIAL
  std::sort(begin, end, less);
#else
  tbb::parallel_sort(begin, end, less);
#endif
}

} // namespace kovra::mesh
