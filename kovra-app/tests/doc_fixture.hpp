#pragma once

// What the tests of the shell's document glue share: an App on the fake frame driver with a real
// document or the demo document, the step records of a small real design (a 10 × 20 rectangle
// sketched on XY, extruded, its edges filleted) and the volume of a body read from the kernel.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::test {

// An App whose document is a new real one, or the demo document (its mesh file missing).
inline std::unique_ptr<App> make_app(platform::FakeFrameDriver& driver, bool demo = false) {
  StartupArgs args;
  if (demo) {
    args.demo = *demo_mode_from_word("vyber");
    args.stl = std::filesystem::temp_directory_path() / "kovra_doc_glue_test_missing.stl";
  }
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, std::move(args));
}

// Runs frames until start-up has ended: the frame update takes in recomputes from then on.
// Runs the start-up frames. The App then awaits no web reply: the start-up sign-in check (and the
// update check its answer starts) would make every frame ask to look again after 100 ms.
inline void start(platform::FakeFrameDriver& driver, App& app) {
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  ASSERT_TRUE(app.startup_finished());
  app.files.web.account_replies.reset();
  app.files.web.update_replies.reset();
  app.files.web.signing_in = false;
  app.files.web.update_busy = false;
}

inline doc::Sketch rect_sketch(double w, double h) {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {0, 0}, {w, h}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

inline doc::Extrude extrude_of(doc::StepId sketch, const char* distance) {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{distance};
  e.taper = "0";
  e.start_offset = "0";
  return e;
}

inline doc::Fillet fillet_of(std::vector<doc::TopoRef> edges, const char* radius) {
  doc::Fillet f;
  f.sets.push_back(doc::FilletSet{std::move(edges), radius});
  return f;
}

// The volume of the exact body of that step and index (mm³), or −1 without one.
inline double body_volume(const doc::Document& d, doc::StepId step, std::uint32_t index = 0) {
  const doc::BodyEntry* e = doc::doc_body_entry(d, doc::BodyId{step, index});
  const eval::BodyGeom* g = e ? eval::body_geom_ref(e->body) : nullptr;
  const auto* solid = g ? std::get_if<eval::ExactSolid>(g) : nullptr;
  return solid ? occt::shape_volume_eps(solid->shape_unchecked(), 1e-9) : -1.0;
}

} // namespace kovra::app::test
