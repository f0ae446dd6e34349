/*
 * Builds small bodies and sketch outputs for tests that call step functions without a whole
 * design. Box bodies pass through exact_body, which names their faces by index, and the mesh body
 * is made from such a box and keeps its face names. face_ref derives its name from the same
 * function, so a reference matches a body as long as both use the same step number and face index.
 * Drawings are turned into JSON first, so the sketch step reads them as it would read a stored
 * one.
 */
#pragma once

// Inputs of the sketch-family tests: exact and mesh bodies with simple face names, and sketch
// step outputs made by the real sketch step.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/sketch.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::eval::test {

// Face k (0-based) of a body of step `origin` is named "f<k>"; no edges.
inline doc::FaceName counted_face_name(doc::StepId origin, std::int32_t k) {
  doc::FaceName name;
  name.origin = doc::OriginId{origin};
  name.role = "f" + std::to_string(k);
  return name;
}

inline std::shared_ptr<const doc::ElementMap> counted_faces(occt::ShapeRef shape, doc::StepId origin) {
  auto map = std::make_shared<doc::ElementMap>();
  // The position in the list is the face's index in the shape, so the order of the loop must stay
  // that of the shape's faces.
  for (std::int32_t k = 0; k < occt::shape_face_count(shape); ++k) {
    doc::NamedElem elem;
    elem.name.emplace<doc::FaceName>(counted_face_name(origin, k));
    map->faces.push_back(std::move(elem));
  }
  return map;
}

inline doc::TopoRef face_ref(doc::BodyId body, std::int32_t k) {
  doc::TopoRef ref;
  ref.body = body;
  // The origin is taken from the body's key, which is also where exact_body takes it from.
  ref.name.emplace<doc::FaceName>(counted_face_name(body.step, k));
  return ref;
}

inline CBody exact_body(occt::ShapeHandle shape, doc::BodyId key) {
  // The faces have to be counted before the next line moves the shape away.
  auto elements = counted_faces(shape, key.step);
  auto body = new_exact_body_from_shape(0.05, std::move(shape), key, "Těleso 1", std::move(elements));
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

inline CBody box_body(std::array<double, 3> corner, std::array<double, 3> size, doc::BodyId key) {
  // The corner comes first, then the size along each axis.
  const double n[] = {corner[0], corner[1], corner[2], size[0], size[1], size[2]};
  auto shape = occt::shape_make_primitive(0, n);
  EXPECT_TRUE(shape.has_value());
  return exact_body(std::move(*shape), key);
}

inline CBody mesh_box_body(doc::BodyId key) {
  const CBody exact = box_body({0, 0, 0}, {10, 10, 10}, key);
  auto mesh = body_geom_as_mesh(*body_geom_ref(exact), 0.05);
  EXPECT_TRUE(mesh.has_value());
  // The mesh shares the element map of the exact box, so face_ref works on both kinds of body.
  return CBody{key, "Těleso STL", std::make_shared<const GeomHolder>(std::move(*mesh)), exact.elements,
               std::nullopt};
}

inline doc::Sketch sketch_record(const sketch::SketchData& data,
                                 doc::OriginPlane plane = doc::OriginPlane::xy) {
  doc::Sketch s;
  s.plane = doc::PlaneRef{plane};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// The output of the real sketch step for the drawing.
inline doc::COutPtr sketch_output(const sketch::SketchData& data,
                                  doc::OriginPlane plane = doc::OriginPlane::xy) {
  StepUnderTest s{doc::StepKind{sketch_record(data, plane)}, 1};
  auto out = eval_sketch_step(s.ctx(), sketch_record(data, plane));
  EXPECT_TRUE(out.has_value()) << out.error();
  // A failed step is reported above and gives null, so callers that go on must expect it.
  return out ? *out : nullptr;
}

} // namespace kovra::eval::test
