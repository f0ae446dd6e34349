#pragma once

// The interference check of the inspection tool: which pairs of bodies overlap, by how much,
// and the common part of each to show. Runs on the calling thread (the UI thread, after the
// recompute has finished) and keeps no state; a pair that cannot be tested is reported as a
// text and never stops the check or reads as "no overlap".

#include <span>
#include <string>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-occt/src/mesh.hpp"

namespace kovra::eval {

// Common volumes at or below this (mm³) are no overlap: touching faces, rounding.
inline constexpr double kInterferenceMinVolume = 1e-4;
// Display boxes closer than this (mm) on every axis still go to the kernel.
inline constexpr float kInterferenceBoxMargin = 0.001f;

struct InterferenceHit {
  occt::RenderMesh display; // the common part, as a body's display mesh
  doc::BodyId first;
  doc::BodyId second;
  double volume = 0.0; // mm³
};

struct InterferenceReport {
  std::vector<InterferenceHit> hits; // in pair order
  // "· a ·: ·" (the two bodies' names, what went wrong), in pair order.
  std::vector<std::string> problems;
};

// Every pair (i, j), i < j, of the bodies in list order. Pairs whose display boxes are apart,
// or a body without display vertices, are skipped. Mesh bodies are intersected as meshes (an
// exact partner tessellated at the tolerance), two exact solids by the kernel.
[[nodiscard]] InterferenceReport eval_interference_pairs(std::span<const doc::CBody> bodies,
                                                         double tolerance);

} // namespace kovra::eval
