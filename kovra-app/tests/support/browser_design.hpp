#pragma once

// The design the browser's tests look at: the components "Víčko" (with "Šroub" below it) and
// "Podložka", three cubes (the second moved into "Víčko"), a sketch, a construction plane, a
// revolute joint between "Víčko" and "Podložka" and a second sketch after the timeline marker,
// evaluated by the App's real document.

#include <gtest/gtest.h>

#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app::test {

struct BrowserDesign {
  doc::CompId vicko = 0, sroub = 0, podlozka = 0;
  doc::StepId cube1 = 0, cube2 = 0, cube3 = 0, sketch1 = 0, plane = 0, joint = 0, sketch2 = 0;
};

inline BrowserDesign build_browser_design(App& app) {
  BrowserDesign out;
  doc::Document& d = *app.real_document();
  out.vicko = doc::doc_add_component(d, "Víčko", std::nullopt).value_or(0);
  out.sroub = doc::doc_add_component(d, "Šroub", out.vicko).value_or(0);
  out.podlozka = doc::doc_add_component(d, "Podložka", std::nullopt).value_or(0);
  out.cube1 = add_step_and_wait(app, "Kvádr1", cube_step(10, 0));
  out.cube2 = add_step_and_wait(app, "Kvádr2", cube_step(10, 20));
  out.cube3 = add_step_and_wait(app, "Kvádr3", cube_step(10, 40));
  EXPECT_TRUE(doc::doc_set_body_component(d, doc::BodyId{out.cube2, 0}, out.vicko));
  out.sketch1 = add_step_and_wait(app, "Náčrt1", rect_sketch(10, 5));
  out.plane = add_step_and_wait(
      app, "Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, "10 mm"}});
  doc::Joint joint;
  joint.one = doc::PlaneRef{doc::OriginPlane::xy};
  joint.two = doc::PlaneRef{doc::OriginPlane::xy};
  joint.one_comp = out.vicko;
  joint.two_comp = out.podlozka;
  joint.motion = doc::JointMotion::revolute;
  out.joint = add_step_and_wait(app, "Kloub1", joint);
  out.sketch2 = add_step_and_wait(app, "Náčrt2", rect_sketch(8, 4));
  doc::doc_set_marker(d, d.recipe.steps.size() - 1);
  wait_and_refresh(app);
  return out;
}

} // namespace kovra::app::test
