#pragma once

// Our own solve of a large sketch system. The library's cost grows faster than the system: each
// solve builds and folds the derivatives of every equation as expression trees (large ones for
// angle conditions, which it writes through the workplane's quaternion), and its two rank tests
// and every least-squares step factorise matrices that fill in on a chain of entities. On a
// thousand lines that is most of a second for a solve that is a few sparse factorisations here.
//
// The steps are the library's own, so that the answer is the one it gives: unknowns that an
// equation a − b = 0 ties become one unknown (the dragged one, else the last of them, keeps its
// value); equations of a single unknown are solved alone first, in order; the rest by Newton
// steps of least weighted norm, in which a dragged unknown costs twenty times as much to move,
// until every residual is within 1e-8, at most 51 steps. Residuals and exact derivatives are
// those of system_equations.hpp.
//
// The answer is taken only when it is a success the library would report too: every equation met
// and the Jacobian of full row rank. Anything else (dependent or conflicting equations, a solve
// that does not converge, an equation that cannot be evaluated) is left to the library, which
// reports it as it always has.

#include <array>
#include <optional>
#include <vector>

#include "kovra-sketch/src/slvs/system_builder.hpp"

namespace kovra::sketch {

// Systems with fewer unknowns than this go to the library, which is quick on them.
inline constexpr int kOwnSolveMinUnknowns = 200;

struct OwnSolve {
  std::vector<Slvs_Param> params; // every parameter of the system, solved
  int dof = 0;                    // unknowns less the rank of the equations
};

// Solves the sketch group of `b` from its parameter values, `dragged` as the library's dragged
// slots (0 for none). Nothing when the system is not a plain success (see above).
[[nodiscard]] std::optional<OwnSolve> own_solve(const SystemBuilder& b,
                                                const std::array<Slvs_hParam, 4>& dragged);

} // namespace kovra::sketch
