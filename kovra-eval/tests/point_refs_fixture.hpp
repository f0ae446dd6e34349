#pragma once

// A step under evaluation with input steps and bodies, for the reference and construction tests:
// real kernel solids named face by face (face i is "f<i>" of the producing step, every edge
// lists the faces it bounds), mesh bodies with hand-drawn edge lines, and construction and
// sketch outputs of earlier steps.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval::test {

using Vec3d = std::array<double, 3>;

inline doc::FaceName face_name(doc::StepId step, std::size_t i) {
  return doc::FaceName{doc::OriginId{step}, "f" + std::to_string(i), {}, 0};
}

struct Scene {
  doc::Step step;
  doc::ParamTable params;
  std::map<doc::StepId, doc::COutPtr> outputs;
  std::map<doc::BodyId, doc::BodyEntry> bodies;
  doc::FileStore files;

  Scene() {
    step.id = 100;
    step.name = "Krok";
  }

  [[nodiscard]] doc::EvalContext ctx() const {
    std::set<doc::StepId> steps;
    for (const auto& [id, out] : outputs)
      steps.insert(id);
    std::set<doc::BodyId> inputs;
    for (const auto& [key, entry] : bodies)
      inputs.insert(key);
    return doc::EvalContext{step, params, outputs, bodies, files, std::move(steps), std::move(inputs),
                            {},   nullptr};
  }

  void add_output(doc::StepId id, doc::COutPtr out) { outputs[id] = std::move(out); }

  void add_construct(doc::StepId id, ConstructKind kind, std::array<double, 9> geom, Vec3d center = {},
                     double size = 0) {
    add_output(id, construct_output(kind, geom, center, size));
  }

  void add_sketch(doc::StepId id, std::shared_ptr<CSketch> sketch) {
    auto out = std::make_shared<doc::COut>();
    out->extra = std::move(sketch);
    add_output(id, std::move(out));
  }

  // A kernel solid as body 0 of step `step_id`, every face and edge named.
  const doc::CBody& add_exact(doc::StepId step_id, occt::KernelResult<occt::ShapeHandle> shape) {
    EXPECT_TRUE(shape.has_value());
    auto elements = std::make_shared<doc::ElementMap>();
    const occt::ShapeRef ref = *shape;
    for (std::int32_t f = 1; f <= occt::shape_face_count(ref); ++f)
      elements->faces.push_back({face_name(step_id, static_cast<std::size_t>(f - 1)), std::nullopt});
    for (std::int32_t e = 1; e <= occt::shape_edge_count(ref); ++e) {
      std::vector<doc::FaceName> faces;
      for (std::int32_t f : occt::shape_edge_face_ids(ref, e))
        faces.push_back(face_name(step_id, static_cast<std::size_t>(f - 1)));
      elements->edges.push_back({doc::edge_name_from_faces(std::move(faces), 0), std::nullopt});
    }
    auto body = new_exact_body_from_shape(0.05, std::move(*shape), doc::BodyId{step_id, 0}, "Těleso 1",
                                          std::move(elements));
    EXPECT_TRUE(body.has_value()) << body.error();
    return add_body(std::move(*body));
  }

  // A mesh body (a tetrahedron stands in for its triangles) whose display edge lines are the
  // given polylines; edge k is named after the faces "m<k>" and "n<k>".
  const doc::CBody& add_mesh(doc::StepId step_id, const std::vector<std::vector<Vec3d>>& edges) {
    const std::array<mesh::Vec3, 3> tris[] = {{{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
                                              {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}},
                                              {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
                                              {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    auto m = mesh::mesh_body_from_points(tris);
    EXPECT_TRUE(m.has_value());
    auto display = std::make_shared<features::BodyDisplay>();
    auto elements = std::make_shared<doc::ElementMap>();
    for (std::size_t k = 0; k < edges.size(); ++k) {
      std::vector<occt::Vec3f> line;
      for (const Vec3d& p : edges[k])
        line.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      display->edges.polylines.push_back(std::move(line));
      display->edges.edge_indices.push_back(static_cast<std::uint32_t>(k));
      std::vector<doc::FaceName> faces{{doc::OriginId{step_id}, "m" + std::to_string(k), {}, 0},
                                       {doc::OriginId{step_id}, "n" + std::to_string(k), {}, 0}};
      elements->edges.push_back({doc::edge_name_from_faces(std::move(faces), 0), std::nullopt});
    }
    auto holder = std::make_shared<const GeomHolder>(eval::BodyGeom{std::move(*m)}, std::move(display));
    return add_body(
        doc::CBody{doc::BodyId{step_id, 0}, "Těleso 1", std::move(holder), std::move(elements), {}});
  }

  const doc::CBody& add_body(doc::CBody body) {
    const doc::BodyId key = body.key;
    return bodies.insert_or_assign(key, doc::BodyEntry{std::move(body), key.step, 0}).first->second.body;
  }

  [[nodiscard]] const doc::CBody& body(doc::StepId step_id) const {
    return bodies.at(doc::BodyId{step_id, 0}).body;
  }

  // The reference to face or edge `index` (0-based) of the body of `step_id`, by its stored name.
  [[nodiscard]] doc::TopoRef face_ref(doc::StepId step_id, std::size_t index) const {
    return {doc::BodyId{step_id, 0}, body(step_id).elements->faces.at(index).name, std::nullopt};
  }
  [[nodiscard]] doc::TopoRef edge_ref(doc::StepId step_id, std::size_t index) const {
    return {doc::BodyId{step_id, 0}, body(step_id).elements->edges.at(index).name, std::nullopt};
  }
};

// The index of the edge of an exact body that runs between the two points (either way).
inline std::size_t edge_between(const doc::CBody& body, const Vec3d& a, const Vec3d& b) {
  const auto* holder = body_geom_holder(body);
  const auto& solid = std::get<ExactSolid>(holder->geom);
  const auto near = [](const Vec3d& p, const Vec3d& q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 1e-7;
  };
  for (std::int32_t e = 1; e <= occt::shape_edge_count(solid.shape_unchecked()); ++e) {
    const auto s = occt::shape_edge_tangent(solid.shape_unchecked(), e, 0);
    const auto t = occt::shape_edge_tangent(solid.shape_unchecked(), e, 1);
    if (s && t && ((near(s->point, a) && near(t->point, b)) || (near(s->point, b) && near(t->point, a))))
      return static_cast<std::size_t>(e - 1);
  }
  ADD_FAILURE() << "no such edge";
  return 0;
}

// The index of the face of an exact body whose centroid is the given point.
inline std::size_t face_at(const doc::CBody& body, const Vec3d& centroid) {
  const auto* holder = body_geom_holder(body);
  const auto& solid = std::get<ExactSolid>(holder->geom);
  for (std::int32_t f = 1; f <= occt::shape_face_count(solid.shape_unchecked()); ++f) {
    const auto info = occt::shape_face_info(solid.shape_unchecked(), f);
    const Vec3d c = std::visit([](const auto& i) { return i.centroid; }, *info);
    if (std::abs(c[0] - centroid[0]) + std::abs(c[1] - centroid[1]) + std::abs(c[2] - centroid[2]) < 1e-6)
      return static_cast<std::size_t>(f - 1);
  }
  ADD_FAILURE() << "no such face";
  return 0;
}

inline void expect_near3(const Vec3d& got, const Vec3d& want, double tol = 1e-9,
                         const std::string& what = {}) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

} // namespace kovra::eval::test
