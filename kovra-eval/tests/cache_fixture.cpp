#include "kovra-eval/tests/cache_fixture.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval::test {

doc::ElementMap counted_element_map(doc::StepId origin, std::size_t faces, std::size_t edges) {
  doc::ElementMap map;
  std::vector<doc::FaceName> names;
  for (std::size_t k = 0; k < faces; ++k) {
    doc::FaceName f{doc::OriginId{origin}, "prim_box_f" + std::to_string(k), {}, 0};
    names.push_back(f);
    map.faces.push_back(doc::NamedElem{f, doc::GeomHint{{double(k), 0.5, -1.0}, doc::Vec3d{0, 0, 1}}});
  }
  for (std::size_t k = 0; k < edges; ++k) {
    std::vector<doc::FaceName> two{names[k % faces], names[(k + 1) % faces]};
    map.edges.push_back(doc::NamedElem{doc::edge_name_from_faces(std::move(two), std::uint32_t(k / faces)),
                                       k % 2 ? std::nullopt : std::optional(doc::GeomHint{{1, 2, 3}, {}})});
  }
  return map;
}

doc::CBody box_body(doc::BodyId key, double dx, double dy, double dz) {
  auto shape = occt::shape_make_box(dx, dy, dz);
  EXPECT_TRUE(shape) << shape.error();
  auto body = new_exact_body_from_shape(
      0.05, std::move(*shape), key, "Těleso " + std::to_string(key.index + 1),
      std::make_shared<const doc::ElementMap>(counted_element_map(key.step, 6, 12)));
  EXPECT_TRUE(body) << body.error();
  return std::move(*body);
}

mesh::MeshBody cube_mesh(double s) {
  const std::vector<mesh::Vec3> p{{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0},
                                  {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
  const std::vector<mesh::Tri32> t{{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                   {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
  auto body = mesh::mesh_body_from_arrays(p, t);
  EXPECT_TRUE(body);
  return std::move(*body);
}

doc::CBody mesh_record(doc::BodyId key, mesh::MeshBody body) {
  return update_output_bodies(key.step, key.index, "Síť", std::move(body));
}

double body_volume(const doc::CBody& body) {
  const BodyGeom* g = body_geom_ref(body);
  if (!g)
    return std::numeric_limits<double>::quiet_NaN();
  if (const auto* m = std::get_if<mesh::MeshBody>(g))
    return mesh::mesh_volume(*m);
  return occt::shape_volume(exact_solid_check_thread(std::get<ExactSolid>(*g)).shape_unchecked());
}

int body_face_count(const doc::CBody& body) {
  const BodyGeom* g = body_geom_ref(body);
  const ExactSolid* s = g ? geom_as_exact_checked(*g) : nullptr;
  return s ? occt::shape_face_count(s->shape_unchecked()) : -1;
}

int body_edge_count(const doc::CBody& body) {
  const BodyGeom* g = body_geom_ref(body);
  const ExactSolid* s = g ? geom_as_exact_checked(*g) : nullptr;
  return s ? occt::shape_edge_count(s->shape_unchecked()) : -1;
}

} // namespace kovra::eval::test
