#include "kovra-sketch/src/slvs/own_solve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kovra-sketch/src/slvs/rank_analysis.hpp"
#include "kovra-sketch/src/slvs/system_equations.hpp"

namespace kovra::sketch {

namespace {

// The library's convergence tolerance on every residual, its step limit, the weight of a dragged
// unknown and the size beyond which a value counts as diverged.
constexpr double kConvergeTolerance = 1e-8;
constexpr int kMaxSteps = 51;
constexpr double kDraggedScale = 1.0 / 20.0;
constexpr double kUnreasonable = 1e11;

bool reasonable(double v) {
  return std::abs(v) <= kUnreasonable; // false for NaN too
}

// One library constraint or one arc's own condition, with its rows.
struct Equation {
  const Slvs_Constraint* constraint = nullptr;
  const Slvs_Entity* arc = nullptr;
  LibraryForm form;
  std::size_t first_row = 0;
  std::size_t rows = 0;
  std::vector<Slvs_hParam> unknowns; // every unknown its geometry reads
};

struct Row {
  std::size_t equation = 0;
  std::vector<Slvs_hParam> refs; // the unknowns this row's own expression names
  // For a row a − b = 0 over two unknowns: a and b, in that order.
  Slvs_hParam sub_a = 0;
  Slvs_hParam sub_b = 0;
};

class Solver {
public:
  Solver(const SystemBuilder& b, const std::array<Slvs_hParam, 4>& dragged)
      : b_(b), p_(b.params), dragged_(dragged) {}

  std::optional<OwnSolve> run() {
    if (!collect() || !substitute() || !solve_alone() || !solve_rest()) {
      return std::nullopt;
    }
    for (const Slvs_Param& q : p_) {
      if (unknown(q.h)) {
        p_[q.h - 1].val = p_[rep_[q.h] - 1].val;
      }
    }
    p_.resize(b_.params.size()); // the points' own parameters, without those of points on lines
    return OwnSolve{std::move(p_), dof_};
  }

private:
  bool unknown(Slvs_hParam h) const { return h != 0 && h <= p_.size() && p_[h - 1].group == kSketchGroup; }
  bool is_dragged(Slvs_hParam h) const {
    return std::find(dragged_.begin(), dragged_.end(), h) != dragged_.end();
  }

  // The unknown parameter `axis` of a point entity, or 0.
  Slvs_hParam point_param(Slvs_hEntity h, int axis) const {
    if (h == 0 || h > b_.entities.size()) {
      return 0;
    }
    const Slvs_Entity& e = b_.entities[h - 1];
    const Slvs_hParam q = e.type == SLVS_E_POINT_IN_2D ? e.param[axis] : 0;
    return unknown(q) ? q : 0;
  }
  // The unknowns a radius expression names: a circle's radius parameter, an arc's centre and start.
  void radius_refs(Slvs_hEntity h, std::vector<Slvs_hParam>& out) const {
    const Slvs_Entity& e = b_.entities.at(h - 1);
    if (e.type == SLVS_E_CIRCLE) {
      const Slvs_hParam r = b_.entities.at(e.distance - 1).param[0];
      if (unknown(r)) {
        out.push_back(r);
      }
      return;
    }
    for (Slvs_hEntity pt : {e.point[0], e.point[1]}) {
      for (int axis : {0, 1}) {
        if (const Slvs_hParam q = point_param(pt, axis); q != 0) {
          out.push_back(q);
        }
      }
    }
  }

  // The rows of every equation, with the unknowns each row's own expression names, as the
  // library writes them: coordinates one axis at a time where it does.
  bool collect() {
    std::vector<double> r;
    for (const Slvs_Constraint& c : b_.constraints) {
      Equation e{&c, nullptr, {}, rows_.size(), 0, constraint_unknowns(b_, c)};
      if (c.type == SLVS_C_PT_ON_LINE) {
        // The point's place along the line is an unknown of its own. The library starts it at 0
        // (the line's first point) whatever the point's position, and so does this.
        e.form.line_param = static_cast<Slvs_hParam>(p_.size() + 1);
        p_.push_back(Slvs_Param{e.form.line_param, kSketchGroup, 0.0});
        e.unknowns.push_back(e.form.line_param);
      }
      r.clear();
      if (!library_residuals(b_, p_, b_.params, c, e.form, r)) {
        return false;
      }
      e.rows = r.size();
      for (std::size_t k = 0; k < r.size(); ++k) {
        Row row{equations_.size(), {}, 0, 0};
        const int axis = static_cast<int>(k);
        switch (c.type) {
        case SLVS_C_POINTS_COINCIDENT:
          row.sub_a = point_param(c.ptA, axis);
          row.sub_b = point_param(c.ptB, axis);
          break;
        case SLVS_C_HORIZONTAL:
        case SLVS_C_VERTICAL: {
          const Slvs_hEntity pa = c.entityA != 0 ? b_.entities.at(c.entityA - 1).point[0] : c.ptA;
          const Slvs_hEntity pb = c.entityA != 0 ? b_.entities.at(c.entityA - 1).point[1] : c.ptB;
          const int along = c.type == SLVS_C_HORIZONTAL ? 1 : 0;
          row.sub_a = point_param(pa, along);
          row.sub_b = point_param(pb, along);
          break;
        }
        case SLVS_C_WHERE_DRAGGED:
          row.sub_a = point_param(c.ptA, axis);
          break;
        case SLVS_C_AT_MIDPOINT: {
          const Slvs_Entity& l = b_.entities.at(c.entityA - 1);
          for (Slvs_hEntity pt : {c.ptA, l.point[0], l.point[1]}) {
            if (const Slvs_hParam q = point_param(pt, axis); q != 0) {
              row.refs.push_back(q);
            }
          }
          break;
        }
        case SLVS_C_DIAMETER:
          radius_refs(c.entityA, row.refs);
          break;
        case SLVS_C_PT_ON_LINE: {
          const Slvs_Entity& l = b_.entities.at(c.entityA - 1);
          for (Slvs_hEntity pt : {c.ptA, l.point[0], l.point[1]}) {
            if (const Slvs_hParam q = point_param(pt, axis); q != 0) {
              row.refs.push_back(q);
            }
          }
          row.refs.push_back(e.form.line_param);
          break;
        }
        case SLVS_C_EQUAL_RADIUS: {
          const bool circles = b_.entities.at(c.entityA - 1).type == SLVS_E_CIRCLE &&
                               b_.entities.at(c.entityB - 1).type == SLVS_E_CIRCLE;
          radius_refs(c.entityA, row.refs);
          if (circles && row.refs.size() == 1) {
            row.sub_a = row.refs.front();
          }
          const std::size_t before = row.refs.size();
          radius_refs(c.entityB, row.refs);
          if (circles && row.sub_a != 0 && row.refs.size() == before + 1) {
            row.sub_b = row.refs.back();
          } else {
            row.sub_a = 0;
          }
          break;
        }
        default:
          row.refs = e.unknowns;
          break;
        }
        // Coordinate rows name their one or two parameters; only a difference of two unknowns
        // is a substitution.
        if (c.type == SLVS_C_POINTS_COINCIDENT || c.type == SLVS_C_HORIZONTAL || c.type == SLVS_C_VERTICAL ||
            c.type == SLVS_C_WHERE_DRAGGED) {
          for (Slvs_hParam q : {row.sub_a, row.sub_b}) {
            if (q != 0) {
              row.refs.push_back(q);
            }
          }
          if (row.sub_a == 0 || row.sub_b == 0) {
            row.sub_a = row.sub_b = 0;
          }
        }
        std::sort(row.refs.begin(), row.refs.end());
        row.refs.erase(std::unique(row.refs.begin(), row.refs.end()), row.refs.end());
        rows_.push_back(std::move(row));
      }
      equations_.push_back(std::move(e));
    }
    for (const Slvs_Entity& a : b_.entities) {
      if (is_sketch_arc(a)) {
        std::vector<Slvs_hParam> refs = arc_unknowns(b_, a);
        equations_.push_back(Equation{nullptr, &a, {}, rows_.size(), 1, refs});
        rows_.push_back(Row{equations_.size() - 1, std::move(refs), 0, 0});
      }
    }
    return true;
  }

  // Unknowns tied by a − b = 0 become one. The dragged one stands for its class, else the last
  // by handle; a tie that closes a loop (a repeated equation) is left to the library.
  bool substitute() {
    rep_.assign(p_.size() + 1, 0);
    marks_.assign(p_.size(), 0);
    std::vector<Slvs_hParam> parent(p_.size() + 1, 0);
    const auto root = [&](Slvs_hParam h) {
      while (parent[h] != 0) {
        h = parent[h];
      }
      return h;
    };
    substituted_.assign(rows_.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      if (row.sub_a == 0) {
        continue;
      }
      const Slvs_hParam ra = root(row.sub_a), rb = root(row.sub_b);
      if (ra == rb) {
        return false;
      }
      parent[std::min(ra, rb)] = std::max(ra, rb);
      substituted_[i] = 1;
    }
    std::vector<Slvs_hParam> dragged_of(p_.size() + 1, 0);
    for (const Slvs_Param& q : p_) {
      if (unknown(q.h) && is_dragged(q.h)) {
        Slvs_hParam& d = dragged_of[root(q.h)];
        if (d != 0) {
          return false; // two dragged unknowns made one
        }
        d = q.h;
      }
    }
    for (const Slvs_Param& q : p_) {
      if (unknown(q.h)) {
        const Slvs_hParam r = root(q.h);
        rep_[q.h] = dragged_of[r] != 0 ? dragged_of[r] : r;
      }
    }
    const std::vector<Slvs_Param> start = p_;
    for (const Slvs_Param& q : start) {
      if (unknown(q.h)) {
        marks_[q.h - 1] = rep_[q.h];
        p_[q.h - 1].val = start[rep_[q.h] - 1].val;
      }
    }
    return true;
  }

  std::vector<Slvs_hParam> row_unknowns(const Row& row) const {
    std::vector<Slvs_hParam> out;
    for (Slvs_hParam q : row.refs) {
      out.push_back(rep_[q]);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  void set_unknown(Slvs_hParam rep, double v) {
    for (Slvs_hParam q : members_of(rep)) {
      p_[q - 1].val = v;
    }
  }
  const std::vector<Slvs_hParam>& members_of(Slvs_hParam rep) {
    if (members_.empty()) {
      members_.resize(p_.size() + 1);
      for (const Slvs_Param& q : p_) {
        if (unknown(q.h)) {
          members_[rep_[q.h]].push_back(q.h);
        }
      }
    }
    return members_[rep];
  }

  // Residuals of an equation at the current values, appended.
  bool residuals(const Equation& e, std::vector<double>& out) const {
    if (e.arc != nullptr) {
      out.push_back(arc_residual(b_, p_, *e.arc));
      return true;
    }
    return library_residuals(b_, p_, b_.params, *e.constraint, e.form, out);
  }
  bool derivatives(const Equation& e, Slvs_hParam rep, std::vector<double>& out) const {
    if (e.arc != nullptr) {
      out.push_back(arc_residual_along(b_, p_, *e.arc, marks_, static_cast<std::uint32_t>(rep)));
      return true;
    }
    return library_residuals_along(b_, p_, b_.params, *e.constraint, e.form, marks_,
                                   static_cast<std::uint32_t>(rep), out);
  }

  // Equations of one unknown, in order, each solved by itself; that unknown is then a constant.
  bool solve_alone() {
    alone_rows_.assign(rows_.size(), 0);
    alone_.assign(p_.size() + 1, 0);
    std::vector<double> r, d;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (substituted_[i] != 0) {
        continue;
      }
      const std::vector<Slvs_hParam> u = row_unknowns(rows_[i]);
      if (u.size() != 1 || alone_[u.front()] != 0) {
        continue;
      }
      const Slvs_hParam x = u.front();
      const Equation& e = equations_[rows_[i].equation];
      const std::size_t k = i - e.first_row;
      bool converged = false;
      for (int step = 0; step < kMaxSteps && !converged; ++step) {
        r.clear();
        d.clear();
        if (!residuals(e, r) || !derivatives(e, x, d) || !(d[k] != 0.0)) {
          return false;
        }
        set_unknown(x, p_[x - 1].val - r[k] / d[k]);
        r.clear();
        if (!residuals(e, r) || !reasonable(r[k])) {
          return false;
        }
        converged = std::abs(r[k]) <= kConvergeTolerance;
      }
      if (!converged) {
        return false;
      }
      alone_rows_[i] = 1;
      alone_[x] = 1;
    }
    return true;
  }

  // The Jacobian of the remaining rows over the remaining unknowns at the current values.
  bool jacobian(SparseMatrixData& m) {
    m = SparseMatrixData{big_rows_.size(), vars_.size(), {}};
    std::vector<double> d;
    std::vector<Slvs_hParam> reps;
    for (const Equation& e : equations_) {
      reps.clear();
      for (Slvs_hParam q : e.unknowns) {
        if (alone_[rep_[q]] == 0) {
          reps.push_back(rep_[q]);
        }
      }
      std::sort(reps.begin(), reps.end());
      reps.erase(std::unique(reps.begin(), reps.end()), reps.end());
      for (Slvs_hParam x : reps) {
        d.clear();
        if (!derivatives(e, x, d) || d.size() != e.rows) {
          return false;
        }
        for (std::size_t k = 0; k < e.rows; ++k) {
          const std::uint32_t row = big_row_of_[e.first_row + k];
          if (row != kNone && d[k] != 0.0) {
            m.entries.push_back({row, col_of_[x], d[k]});
          }
        }
      }
    }
    return true;
  }

  bool residual_vector(std::vector<double>& f, bool& converged) const {
    f.assign(big_rows_.size(), 0.0);
    converged = true;
    std::vector<double> r;
    for (const Equation& e : equations_) {
      r.clear();
      if (!residuals(e, r) || r.size() != e.rows) {
        return false;
      }
      for (std::size_t k = 0; k < e.rows; ++k) {
        const std::uint32_t row = big_row_of_[e.first_row + k];
        if (row == kNone) {
          continue;
        }
        if (!reasonable(r[k])) {
          return false;
        }
        f[row] = r[k];
        converged = converged && std::abs(r[k]) <= kConvergeTolerance;
      }
    }
    return true;
  }

  // The rest as one system of Newton steps of least weighted norm.
  bool solve_rest() {
    col_of_.assign(p_.size() + 1, kNone);
    for (const Slvs_Param& q : p_) {
      if (unknown(q.h) && rep_[q.h] == q.h && alone_[q.h] == 0) {
        col_of_[q.h] = static_cast<std::uint32_t>(vars_.size());
        vars_.push_back(q.h);
      }
    }
    big_row_of_.assign(rows_.size(), kNone);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (substituted_[i] == 0 && alone_rows_[i] == 0) {
        // A row left without unknowns depends on nothing that can move: not ours to judge.
        const std::vector<Slvs_hParam> u = row_unknowns(rows_[i]);
        if (std::none_of(u.begin(), u.end(), [&](Slvs_hParam x) { return alone_[x] == 0; })) {
          return false;
        }
        big_row_of_[i] = static_cast<std::uint32_t>(big_rows_.size());
        big_rows_.push_back(i);
      }
    }
    if (big_rows_.size() > vars_.size()) {
      return false;
    }
    std::vector<double> scale(vars_.size(), 1.0);
    for (std::size_t c = 0; c < vars_.size(); ++c) {
      scale[c] = is_dragged(vars_[c]) ? kDraggedScale : 1.0;
    }
    std::vector<double> f;
    bool converged = false;
    if (!residual_vector(f, converged)) {
      return false;
    }
    SparseMatrixData m;
    if (!big_rows_.empty()) {
      converged = false;
      for (int step = 0; step < kMaxSteps && !converged; ++step) {
        if (!jacobian(m)) {
          return false;
        }
        const auto x = least_norm_step(m, f, scale);
        if (!x) {
          return false;
        }
        for (std::size_t c = 0; c < vars_.size(); ++c) {
          set_unknown(vars_[c], p_[vars_[c] - 1].val - (*x)[c]);
        }
        if (!residual_vector(f, converged)) {
          return false;
        }
      }
      if (!converged || !jacobian(m)) {
        return false;
      }
      const NullSpaceReport rank = null_space_columns(m, false);
      if (!rank.complete || rank.rank != big_rows_.size()) {
        return false;
      }
    }
    dof_ = static_cast<int>(vars_.size() - big_rows_.size());
    return true;
  }

  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

  const SystemBuilder& b_;
  std::vector<Slvs_Param> p_;
  std::array<Slvs_hParam, 4> dragged_;
  std::vector<Equation> equations_;
  std::vector<Row> rows_;
  std::vector<char> substituted_;
  std::vector<char> alone_rows_;
  std::vector<char> alone_;          // per handle of a standing unknown
  std::vector<Slvs_hParam> rep_;     // per handle: the unknown that stands for it
  std::vector<std::uint32_t> marks_; // per parameter (handle - 1): its standing unknown, 0 for constants
  std::vector<std::vector<Slvs_hParam>> members_;
  std::vector<Slvs_hParam> vars_;
  std::vector<std::uint32_t> col_of_;
  std::vector<std::size_t> big_rows_;
  std::vector<std::uint32_t> big_row_of_;
  int dof_ = 0;
};

} // namespace

std::optional<OwnSolve> own_solve(const SystemBuilder& b, const std::array<Slvs_hParam, 4>& dragged) {
  return Solver(b, dragged).run();
}

} // namespace kovra::sketch
