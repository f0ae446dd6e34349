#pragma once

// Rank-revealing analyses of the sparse Jacobians of sketch equations: the rank, the columns
// (unknowns) that the null space moves, and the rows (equations) that the rows before them
// already span. One sparse QR factorisation answers each; the linear algebra library stays
// inside the one source that implements them, because it is slow to compile.
//
// Rows are scaled to unit length first, so the tolerances are relative to each equation's own
// size: a pivot below 1e-6 counts as zero, as the redundancy analysis has always taken it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kovra::sketch {

struct SparseEntry {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  double value = 0.0;
};

// A matrix given by its non-zero entries; an entry repeated adds up.
struct SparseMatrixData {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<SparseEntry> entries;
};

struct NullSpaceReport {
  std::size_t rank = 0;
  // Per column, 1 when some vector of the null space moves that unknown; filled only when asked.
  std::vector<char> moved;
  // False when the null space was too large to walk within `kMaxNullSpaceWork`: `moved` is then
  // all 1, so that nothing is called held without proof.
  bool complete = true;
};

// The walk of the null space costs about (columns - rank) × the non-zeros of the triangular
// factor; beyond this many operations a matrix is not walked.
inline constexpr double kMaxNullSpaceWork = 4e8;

[[nodiscard]] NullSpaceReport null_space_columns(const SparseMatrixData& m, bool find_moved);

// Per row, 1 when the rows before it span it (the row adds no new condition); an all-zero row
// is such a row too.
[[nodiscard]] std::vector<char> dependent_rows(const SparseMatrixData& m);

// The step x of least weighted norm with J·x = f, where moving unknown k costs 1 / scale[k]²:
// x = S·(J·S)ᵀ·((J·S)·(J·S)ᵀ)⁻¹·f with S = diag(scale), from a sparse Cholesky factorisation of
// the normal matrix. Nothing when the rows of J are dependent (or nearly so), or outnumber the
// columns.
[[nodiscard]] std::optional<std::vector<double>>
least_norm_step(const SparseMatrixData& j, const std::vector<double>& f, const std::vector<double>& scale);

} // namespace kovra::sketch
