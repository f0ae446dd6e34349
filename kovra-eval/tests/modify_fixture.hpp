#pragma once

// Picking faces and edges of bodies made through a Document, as the tools pick them: by the
// element map's names, found from where the element lies.

#include <array>
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::eval::test {

// The edge whose middle point lies at `point` (within 1e-6 mm).
[[nodiscard]] inline doc::TopoRef edge_at(const doc::CBody& body, std::array<double, 3> point) {
  if (body.elements)
    for (const doc::NamedElem& e : body.elements->edges)
      if (e.hint && std::hypot(e.hint->point[0] - point[0], e.hint->point[1] - point[1],
                               e.hint->point[2] - point[2]) < 1e-6)
        return doc::TopoRef{body.key, e.name, e.hint};
  ADD_FAILURE() << "no edge at (" << point[0] << ", " << point[1] << ", " << point[2] << ")";
  return {};
}

// The planar face with the outward normal (within 1e-6), the one whose centre is nearest to
// `near` when several are.
[[nodiscard]] inline doc::TopoRef face_towards(const doc::CBody& body, std::array<double, 3> normal,
                                               std::optional<std::array<double, 3>> near = std::nullopt) {
  const doc::NamedElem* best = nullptr;
  double best_distance = 0;
  if (body.elements)
    for (const doc::NamedElem& e : body.elements->faces) {
      if (!e.hint || !e.hint->normal)
        continue;
      const auto& n = *e.hint->normal;
      if (std::hypot(n[0] - normal[0], n[1] - normal[1], n[2] - normal[2]) > 1e-6)
        continue;
      const auto& p = e.hint->point;
      const double distance = near ? std::hypot(p[0] - (*near)[0], p[1] - (*near)[1], p[2] - (*near)[2]) : 0;
      if (!best || distance < best_distance) {
        best = &e;
        best_distance = distance;
      }
    }
  if (best)
    return doc::TopoRef{body.key, best->name, best->hint};
  ADD_FAILURE() << "no face towards (" << normal[0] << ", " << normal[1] << ", " << normal[2] << ")";
  return {};
}

// The first face that is not planar (its hint has no normal).
[[nodiscard]] inline doc::TopoRef curved_face(const doc::CBody& body) {
  if (body.elements)
    for (const doc::NamedElem& e : body.elements->faces)
      if (e.hint && !e.hint->normal)
        return doc::TopoRef{body.key, e.name, e.hint};
  ADD_FAILURE() << "no curved face";
  return {};
}

} // namespace kovra::eval::test
