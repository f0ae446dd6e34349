// Pairwise overlap of bodies: a box test on the display meshes the bodies already carry, then the
// common part by the kernel (two exact solids) or by the mesh boolean (any mesh in the pair).

#include "kovra-eval/src/lib/interference.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

namespace {

constexpr std::string_view kBusyText = "počkejte na dokončení přepočtu";

struct Box {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
};

// The box of the display mesh's vertices, coordinates that are not numbers ignored; none
// without vertices.
std::optional<Box> display_box(const doc::CBody& body) {
  const GeomHolder* holder = body_geom_holder(body);
  if (!holder || !holder->display || holder->display->mesh.positions.empty())
    return std::nullopt;
  constexpr float inf = std::numeric_limits<float>::infinity();
  Box box{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const occt::Vec3f& p : holder->display->mesh.positions)
    for (std::size_t i = 0; i < 3; ++i)
      if (!std::isnan(p[i])) {
        box.min[i] = std::min(box.min[i], p[i]);
        box.max[i] = std::max(box.max[i], p[i]);
      }
  return box;
}

bool boxes_overlap(const Box& a, const Box& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (!(a.min[i] <= b.max[i] + kInterferenceBoxMargin) || !(b.min[i] <= a.max[i] + kInterferenceBoxMargin))
      return false;
  return true;
}

// The outcome of one pair: nothing, a hit, or a problem detail.
using PairOutcome = std::variant<std::monostate, InterferenceHit, std::string>;

PairOutcome mesh_pair(const BodyGeom& a, const BodyGeom& b, double tolerance) {
  auto ma = body_geom_as_mesh(a, tolerance);
  if (!ma)
    return std::move(ma.error());
  auto mb = body_geom_as_mesh(b, tolerance);
  if (!mb)
    return std::move(mb.error());
  auto common = mesh::mesh_boolean(*ma, *mb, 2);
  if (!common)
    return mesh_error_to_text(common.error());
  const double volume = mesh::mesh_volume(*common);
  if (!(volume > kInterferenceMinVolume) || mesh::mesh_triangle_count(*common) == 0)
    return std::monostate{};
  InterferenceHit hit;
  hit.display = std::move(mesh_body_display(*common).mesh);
  hit.volume = volume;
  return hit;
}

PairOutcome exact_pair(const ExactSolid& a, const ExactSolid& b, double tolerance) {
  // The single common of the combine operation, taken here so that a common without faces (the
  // bodies only touch or lie apart) reads as no overlap while a kernel failure is reported.
  auto common = occt::shape_boolean(a.shape_unchecked(), b.shape_unchecked(), occt::kBooleanCommon, true);
  if (!common)
    return shape_error_to_text(features::feature_text_to_string(std::move(common.error())));
  if (occt::shape_face_count(*common) == 0) {
    occt::shape_handle_drop(std::move(*common));
    return std::monostate{};
  }
  auto checked = features::feature_check_result(std::move(*common), "kombinovat");
  if (!checked)
    return shape_error_to_text(std::move(checked.error()));
  const double volume = occt::shape_volume_eps(*checked, 1e-6);
  PairOutcome out = std::monostate{};
  if (volume > kInterferenceMinVolume) {
    auto display = features::body_render_mesh(*checked, tolerance);
    if (!display) {
      out = shape_error_to_text(std::move(display.error()));
    } else {
      InterferenceHit hit;
      hit.display = std::move(display->mesh);
      hit.volume = volume;
      out = std::move(hit);
    }
  }
  occt::shape_handle_drop(std::move(*checked));
  return out;
}

PairOutcome test_pair(const doc::CBody& first, const doc::CBody& second, double tolerance) {
  const BodyGeom* a = body_geom_ref(first);
  const BodyGeom* b = body_geom_ref(second);
  if (!a || !b)
    return std::string("těleso nemá geometrii");
  for (const BodyGeom* g : {a, b})
    if (const auto* solid = std::get_if<ExactSolid>(g); solid && !solid->owned_here())
      return std::string(kBusyText);
  const auto* ea = std::get_if<ExactSolid>(a);
  const auto* eb = std::get_if<ExactSolid>(b);
  if (ea && eb)
    return exact_pair(*ea, *eb, tolerance);
  return mesh_pair(*a, *b, tolerance);
}

} // namespace

InterferenceReport eval_interference_pairs(std::span<const doc::CBody> bodies, double tolerance) {
  std::vector<std::optional<Box>> boxes;
  boxes.reserve(bodies.size());
  for (const doc::CBody& body : bodies)
    boxes.push_back(display_box(body));
  InterferenceReport report;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (!boxes[i])
      continue;
    for (std::size_t j = i + 1; j < bodies.size(); ++j) {
      if (!boxes[j] || !boxes_overlap(*boxes[i], *boxes[j]))
        continue;
      PairOutcome outcome = test_pair(bodies[i], bodies[j], tolerance);
      if (auto* hit = std::get_if<InterferenceHit>(&outcome)) {
        hit->first = bodies[i].key;
        hit->second = bodies[j].key;
        report.hits.push_back(std::move(*hit));
      } else if (auto* detail = std::get_if<std::string>(&outcome)) {
        report.problems.push_back(bodies[i].name + " a " + bodies[j].name + ": " + *detail);
      }
    }
  }
  return report;
}

} // namespace kovra::eval
