#include "kovra-sketch/src/slvs/rank_analysis.hpp"

// The only source that includes the linear algebra library: its sparse QR with a pivot
// threshold moves every column whose pivot falls below the threshold to the end, so the count of
// kept pivots is the rank and the moved columns span the null space together with the kept ones.
// Columns are taken in the order given (see `scaled`).

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseQR>

namespace kovra::sketch {

namespace {

// Pivots below this (of unit rows) count as zero, as the redundancy analysis has always taken it.
constexpr double kPivotTolerance = 1e-6;
// A null vector moves an unknown when its component exceeds this, measured against its own
// component 1 on the unknown that defines it (in the scaled columns). Real motions differ by the
// ratio of lever arms (1e-4 for a point 1 mm from a pivot seen against one 10 m away); rounding
// in exact derivatives stays far below, and on an ill-conditioned matrix errs towards "moves",
// so that nothing is called held without proof.
constexpr double kMoveTolerance = 1e-8;
// Rows shorter than this are rounding of an equation that does not depend on the unknowns, and
// entries below this part of their row are rounding of a derivative that cancels (scaling such a
// column up would make it look independent).
constexpr double kZeroRow = 1e-12;
constexpr double kZeroEntry = 1e-12;
// A pivot of the normal equations below this part of the largest one is taken as zero.
constexpr double kSingularPivot = 1e-14;

bool significant(double value, double row_norm) {
  return std::abs(value) > kZeroEntry * row_norm;
}

using ColMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// The matrix with duplicate entries summed, rows scaled to unit length and, when asked, then
// columns too; empty rows and columns left out. Scaling changes neither the rank nor which
// unknowns a null vector moves, and it lets one tolerance serve equations of every size.
//
// Columns keep their order (the order of the unknowns, which follows the sketch's entities, so
// that a chain of entities stays a band and factorises without fill; a fill-reducing ordering
// turns such a band nearly dense), except that with `dense_last` the columns of unknowns that
// many equations share (a centre that a whole pattern hangs on) go to the end, where they
// cannot spread fill through everything after them.
struct Scaled {
  ColMatrix m;
  std::vector<std::size_t> rows; // the original index of each kept row
  std::vector<std::size_t> cols; // the original index of each kept column
};

Scaled scaled(const SparseMatrixData& data, bool scale_columns, bool dense_last) {
  RowMatrix full(static_cast<int>(data.rows), static_cast<int>(data.cols));
  {
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(data.entries.size());
    for (const SparseEntry& e : data.entries) {
      if (e.row < data.rows && e.col < data.cols && std::isfinite(e.value)) {
        triplets.emplace_back(static_cast<int>(e.row), static_cast<int>(e.col), e.value);
      }
    }
    full.setFromTriplets(triplets.begin(), triplets.end());
  }
  Scaled out;
  std::vector<double> row_norm(data.rows, 0.0);
  std::vector<std::size_t> col_count(data.cols, 0);
  for (int r = 0; r < full.outerSize(); ++r) {
    row_norm[static_cast<std::size_t>(r)] = full.row(r).norm();
    if (!(row_norm[static_cast<std::size_t>(r)] > kZeroRow)) {
      continue;
    }
    out.rows.push_back(static_cast<std::size_t>(r));
    for (RowMatrix::InnerIterator it(full, r); it; ++it) {
      col_count[static_cast<std::size_t>(it.col())] +=
          significant(it.value(), row_norm[static_cast<std::size_t>(r)]) ? 1 : 0;
    }
  }
  std::size_t used = 0, entries = 0;
  for (std::size_t c = 0; c < data.cols; ++c) {
    used += col_count[c] > 0 ? 1 : 0;
    entries += col_count[c];
  }
  const double dense = std::max(16.0, 4.0 * static_cast<double>(entries) /
                                          static_cast<double>(std::max<std::size_t>(used, 1)));
  for (const bool dense_pass : {false, true}) {
    for (std::size_t c = 0; c < data.cols; ++c) {
      const bool is_dense = dense_last && static_cast<double>(col_count[c]) > dense;
      if (col_count[c] > 0 && is_dense == dense_pass) {
        out.cols.push_back(c);
      }
    }
  }
  std::vector<int> kept_col(data.cols, -1);
  for (std::size_t k = 0; k < out.cols.size(); ++k) {
    kept_col[out.cols[k]] = static_cast<int>(k);
  }
  std::vector<double> col_norm(out.cols.size(), 0.0);
  std::vector<Eigen::Triplet<double, int>> kept;
  for (std::size_t row = 0; row < out.rows.size(); ++row) {
    const auto r = static_cast<int>(out.rows[row]);
    for (RowMatrix::InnerIterator it(full, r); it; ++it) {
      if (significant(it.value(), row_norm[static_cast<std::size_t>(r)])) {
        const int c = kept_col[static_cast<std::size_t>(it.col())];
        const double v = it.value() / row_norm[static_cast<std::size_t>(r)];
        col_norm[static_cast<std::size_t>(c)] += v * v;
        kept.emplace_back(static_cast<int>(row), c, v);
      }
    }
  }
  if (scale_columns) {
    for (auto& t : kept) {
      t = Eigen::Triplet<double, int>(t.row(), t.col(),
                                      t.value() / std::sqrt(col_norm[static_cast<std::size_t>(t.col())]));
    }
  }
  out.m.resize(static_cast<int>(out.rows.size()), static_cast<int>(out.cols.size()));
  out.m.setFromTriplets(kept.begin(), kept.end());
  out.m.makeCompressed();
  return out;
}

} // namespace

namespace {

// The envelope of the matrix in its column order: for every column, how many columns back the
// first one lies that shares a row with it. The triangular factor fills within it, so a band
// (a chain of entities) stays cheap, while constraints that tie far-apart entities (mirror
// pairs) widen it and call for a fill-reducing ordering instead.
double envelope(const ColMatrix& m) {
  std::vector<int> first_in_row(static_cast<std::size_t>(m.rows()), std::numeric_limits<int>::max());
  for (int c = 0; c < m.outerSize(); ++c) {
    for (ColMatrix::InnerIterator it(m, c); it; ++it) {
      int& f = first_in_row[static_cast<std::size_t>(it.row())];
      f = std::min(f, c);
    }
  }
  double sum = 0.0;
  for (int c = 0; c < m.outerSize(); ++c) {
    int first = c;
    for (ColMatrix::InnerIterator it(m, c); it; ++it) {
      first = std::min(first, first_in_row[static_cast<std::size_t>(it.row())]);
    }
    sum += c - first;
  }
  return sum;
}

// An envelope beyond this many times the non-zeros takes the fill-reducing ordering.
constexpr double kWideEnvelope = 16.0;

template <class Ordering>
void factorise_and_walk(const Scaled& s, std::size_t cols, bool find_moved, NullSpaceReport& out) {
  Eigen::SparseQR<ColMatrix, Ordering> qr;
  qr.setPivotThreshold(kPivotTolerance);
  qr.compute(s.m);
  if (qr.info() != Eigen::Success) {
    out.complete = false;
    out.moved.assign(find_moved ? cols : 0, 1);
    return;
  }
  const auto rank = static_cast<std::size_t>(qr.rank());
  out.rank = rank;
  const std::size_t n = s.cols.size();
  if (!find_moved || rank == n) {
    return;
  }

  // With J·P = Q·R and R = [R11 R12] (R11 the rank × rank triangle), the null space is spanned by
  // P·[-R11⁻¹·R12[:, j]; e_j] for every column j past the rank: those unknowns move by
  // themselves, and a kept one moves when some of these vectors has a component on it.
  const RowMatrix r = qr.matrixR(); // row-major copies come out sorted
  if (static_cast<double>(n - rank) * static_cast<double>(r.nonZeros() + static_cast<long>(rank)) >
      kMaxNullSpaceWork) {
    out.complete = false;
    out.moved.assign(cols, 1);
    return;
  }
  const ColMatrix rc = qr.matrixR();
  const auto& perm = qr.colsPermutation().indices();
  std::vector<double> diagonal(rank, 0.0);
  for (int i = 0; i < static_cast<int>(rank); ++i) {
    diagonal[static_cast<std::size_t>(i)] = r.coeff(i, i);
  }
  std::vector<double> x(rank);
  for (std::size_t j = rank; j < n; ++j) {
    out.moved[s.cols[static_cast<std::size_t>(perm(static_cast<int>(j)))]] = 1;
    std::fill(x.begin(), x.end(), 0.0);
    for (ColMatrix::InnerIterator it(rc, static_cast<int>(j)); it; ++it) {
      if (static_cast<std::size_t>(it.row()) < rank) {
        x[static_cast<std::size_t>(it.row())] += it.value();
      }
    }
    for (std::size_t i = rank; i-- > 0;) {
      double v = x[i];
      for (RowMatrix::InnerIterator it(r, static_cast<int>(i)); it; ++it) {
        const auto k = static_cast<std::size_t>(it.col());
        if (k > i && k < rank) {
          v -= it.value() * x[k];
        }
      }
      x[i] = v / diagonal[i];
    }
    for (std::size_t i = 0; i < rank; ++i) {
      if (!(std::abs(x[i]) <= kMoveTolerance)) {
        out.moved[s.cols[static_cast<std::size_t>(perm(static_cast<int>(i)))]] = 1;
      }
    }
  }
}

} // namespace

NullSpaceReport null_space_columns(const SparseMatrixData& data, bool find_moved) {
  NullSpaceReport out;
  const Scaled s = scaled(data, true, true);
  if (find_moved) {
    // An unknown that no equation involves moves freely.
    out.moved.assign(data.cols, 1);
    for (std::size_t c : s.cols) {
      out.moved[c] = 0;
    }
  }
  if (s.rows.empty()) {
    return out;
  }
  if (envelope(s.m) > kWideEnvelope * static_cast<double>(s.m.nonZeros())) {
    factorise_and_walk<Eigen::COLAMDOrdering<int>>(s, data.cols, find_moved, out);
  } else {
    factorise_and_walk<Eigen::NaturalOrdering<int>>(s, data.cols, find_moved, out);
  }
  return out;
}

std::vector<char> dependent_rows(const SparseMatrixData& data) {
  std::vector<char> out(data.rows, 1);
  const Scaled s = scaled(data, false, false);
  if (s.rows.empty()) {
    return out;
  }
  // Rows become columns taken in their own order (no fill-reducing reordering): a column is
  // left out exactly when the columns kept before it span it.
  const ColMatrix t = s.m.transpose();
  Eigen::SparseQR<ColMatrix, Eigen::NaturalOrdering<int>> qr;
  qr.setPivotThreshold(kPivotTolerance);
  qr.compute(t);
  if (qr.info() != Eigen::Success) {
    return std::vector<char>(data.rows, 0); // nothing is called redundant without proof
  }
  const auto& perm = qr.colsPermutation().indices();
  for (int k = 0; k < static_cast<int>(qr.rank()); ++k) {
    out[s.rows[static_cast<std::size_t>(perm(k))]] = 0;
  }
  return out;
}

std::optional<std::vector<double>> least_norm_step(const SparseMatrixData& j, const std::vector<double>& f,
                                                   const std::vector<double>& scale) {
  if (f.size() != j.rows || scale.size() != j.cols || j.rows > j.cols) {
    return std::nullopt;
  }
  std::vector<Eigen::Triplet<double, int>> triplets;
  triplets.reserve(j.entries.size());
  for (const SparseEntry& e : j.entries) {
    if (e.row >= j.rows || e.col >= j.cols || !std::isfinite(e.value)) {
      return std::nullopt;
    }
    triplets.emplace_back(static_cast<int>(e.row), static_cast<int>(e.col), e.value * scale[e.col]);
  }
  ColMatrix a(static_cast<int>(j.rows), static_cast<int>(j.cols));
  a.setFromTriplets(triplets.begin(), triplets.end());
  const ColMatrix normal = a * a.transpose();
  Eigen::SimplicialLDLT<ColMatrix> ldlt(normal);
  if (ldlt.info() != Eigen::Success) {
    return std::nullopt;
  }
  // A pivot that vanishes against the largest means dependent rows: the step is not defined.
  const Eigen::VectorXd d = ldlt.vectorD();
  if (d.size() > 0 && !(d.minCoeff() > kSingularPivot * d.cwiseAbs().maxCoeff())) {
    return std::nullopt;
  }
  const Eigen::VectorXd z =
      ldlt.solve(Eigen::Map<const Eigen::VectorXd>(f.data(), static_cast<int>(f.size())));
  const Eigen::VectorXd x = a.transpose() * z;
  std::vector<double> out(j.cols);
  for (std::size_t k = 0; k < j.cols; ++k) {
    out[k] = x[static_cast<int>(k)] * scale[k];
    if (!std::isfinite(out[k])) {
      return std::nullopt;
    }
  }
  return out;
}

} // namespace kovra::sketch
