// The display triangulation an exact body's cache entry carries: a body read with a sound one is
// shown from it and not tessellated again, and the same picture comes back; a damaged one (or
// none) leaves the body to be tessellated when it is first shown, with the same solid, names and
// picture as an undamaged entry gives.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval::cache {
namespace {

using test::body_face_count;
using test::body_volume;
using test::bytes_of;
using test::text_of;

constexpr double kTolerance = 0.05;
constexpr double kRadius = 5, kHeight = 8;

// A cylinder of radius 5 and height 8 (side, two caps; two circles and a seam): its side needs
// many triangles at 0.05 mm, so the stored triangulation is a real one.
doc::CBody cylinder_body() {
  const double numbers[] = {0, 0, 0, 0, 0, 1, kRadius, kHeight};
  auto shape = occt::shape_make_primitive(1, numbers);
  EXPECT_TRUE(shape) << shape.error();
  auto body =
      new_exact_body_from_shape(kTolerance, std::move(*shape), {2, 0}, "Válec",
                                std::make_shared<const doc::ElementMap>(test::counted_element_map(2, 3, 3)));
  EXPECT_TRUE(body) << body.error();
  return std::move(*body);
}

std::string entry_of(const doc::CBody& body) {
  doc::COut out;
  out.bodies.push_back(body);
  auto bytes = store_cached_output(out);
  EXPECT_TRUE(bytes);
  return bytes ? text_of(*bytes) : std::string();
}

const occt::RenderMesh& shown_mesh(const doc::CBody& body) {
  static const occt::RenderMesh none;
  const GeomHolder* h = body_geom_holder(body);
  return h && h->display ? h->display->mesh : none;
}

// The same picture: as many triangles on each face, the same points and the same edge lines,
// every point within 1e-4 mm. The solid read back from its text may differ from the one written
// in the last bits of its geometry, and its fresh tessellation may then split a quad of points
// along the other diagonal.
void expect_same_picture(const features::BodyDisplay& got, const features::BodyDisplay& want) {
  EXPECT_EQ(got.mesh.triangle_faces, want.mesh.triangle_faces);
  EXPECT_EQ(got.edges.edge_indices, want.edges.edge_indices);
  auto near = [](const std::vector<occt::Vec3f>& a, const std::vector<occt::Vec3f>& b, double within) {
    if (a.size() != b.size())
      return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int k = 0; k < 3; ++k)
        if (!(std::abs(a[i][k] - b[i][k]) <= within))
          return false;
    return true;
  };
  EXPECT_TRUE(near(got.mesh.positions, want.mesh.positions, 1e-4));
  EXPECT_TRUE(near(got.mesh.normals, want.mesh.normals, 1e-4));
  ASSERT_EQ(got.edges.polylines.size(), want.edges.polylines.size());
  for (std::size_t e = 0; e < got.edges.polylines.size(); ++e)
    EXPECT_TRUE(near(got.edges.polylines[e], want.edges.polylines[e], 1e-4)) << "edge line " << e;
}

TEST(CacheDisplay, ASoundTriangulationIsShownAsStoredWithoutTessellating) {
  const doc::CBody fresh = cylinder_body();
  const std::string text = entry_of(fresh);
  const auto before = exact_display_tessellations();
  auto loaded = load_cached_output(bytes_of(text), kTolerance);
  ASSERT_TRUE(loaded);
  const doc::CBody& body = (*loaded)->bodies.at(0);
  const GeomHolder* h = body_geom_holder(body);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->display.pending());
  // The stored triangles themselves, the edge lines sampled from the solid read.
  EXPECT_EQ(shown_mesh(body), shown_mesh(fresh));
  expect_same_picture(*h->display, *body_geom_holder(fresh)->display);
  EXPECT_EQ(exact_display_tessellations(), before);
  // Written again it is the same entry, and a reader without the member finds the entry it knew.
  doc::COut again;
  again.bodies.push_back(body);
  EXPECT_EQ(text_of(*store_cached_output(again)), text);
  auto tree = nlohmann::json::parse(text);
  EXPECT_EQ(tree["bodies"][0].size(), 5u); // key, name, geom, elements, display
  EXPECT_NEAR(tree["bodies"][0]["display"]["tol"].get<double>(), kTolerance, 0);
  EXPECT_EQ(tree["bodies"][0]["display"]["faces"].size(), 3u);
}

struct Damage {
  const char* what;
  void (*apply)(nlohmann::json& display);
  DisplayCaps caps{};
};

const Damage kDamages[] = {
    {"missing", nullptr},
    {"truncated position list",
     [](nlohmann::json& d) { d["faces"][0]["pos"].erase(d["faces"][0]["pos"].size() - 1); }},
    {"index past its positions",
     [](nlohmann::json& d) { d["faces"][1]["tri"][0] = d["faces"][1]["pos"].size() / 3; }},
    {"a face too few", [](nlohmann::json& d) { d["faces"].erase(2); }},
    {"a face too many", [](nlohmann::json& d) { d["faces"].push_back(d["faces"][2]); }},
    {"tolerance 0.1 in a 0.05 document", [](nlohmann::json& d) { d["tol"] = 0.1; }},
    {"NaN written as null", [](nlohmann::json& d) { d["faces"][0]["nrm"][4] = nullptr; }},
    {"a position past 32 bits", [](nlohmann::json& d) { d["faces"][0]["pos"][1] = 1e300; }},
    {"a zero normal",
     [](nlohmann::json& d) {
       for (int k = 0; k < 3; ++k)
         d["faces"][2]["nrm"][k] = 0.0;
     }},
    {"normals fewer than positions",
     [](nlohmann::json& d) {
       for (int k = 0; k < 3; ++k)
         d["faces"][0]["nrm"].erase(d["faces"][0]["nrm"].size() - 1);
     }},
    {"a string for a number", [](nlohmann::json& d) { d["faces"][0]["tri"][2] = "7"; }},
    {"faces not a list", [](nlohmann::json& d) { d["faces"] = nlohmann::json::object(); }},
    {"positions over the cap", [](nlohmann::json&) {}, DisplayCaps{16, kMeshMaxTriangles}},
    {"triangles over the cap", [](nlohmann::json&) {}, DisplayCaps{kMeshMaxVertices, 16}},
};

TEST(CacheDisplay, ADamagedTriangulationIsLeftForAFreshTessellation) {
  const doc::CBody fresh = cylinder_body();
  const nlohmann::json sound = nlohmann::json::parse(entry_of(fresh));
  ASSERT_GT(shown_mesh(fresh).triangle_faces.size(), 64u);
  const double volume = std::numbers::pi * kRadius * kRadius * kHeight;
  for (const Damage& c : kDamages) {
    SCOPED_TRACE(c.what);
    nlohmann::json tree = sound;
    if (c.apply)
      c.apply(tree["bodies"][0]["display"]);
    else
      tree["bodies"][0].erase("display");
    const std::string text = tree.dump();
    auto loaded = load_cached_output(bytes_of(text), kTolerance, c.caps);
    ASSERT_TRUE(loaded) << "a damaged triangulation must not cost the entry";
    const doc::CBody& body = (*loaded)->bodies.at(0);
    const GeomHolder* h = body_geom_holder(body);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->display.pending());
    // Not on another thread: the solid is not its.
    std::thread([&] { EXPECT_FALSE(h->display); }).join();
    EXPECT_TRUE(h->display.pending());
    // Shown here, it is tessellated once, as a fresh body is.
    const auto before = exact_display_tessellations();
    ASSERT_TRUE(h->display);
    expect_same_picture(*h->display, *body_geom_holder(fresh)->display);
    EXPECT_EQ(exact_display_tessellations(), before + 1);
    EXPECT_FALSE(h->display.pending());
    EXPECT_EQ(body.name, fresh.name);
    EXPECT_EQ(*body.elements, *fresh.elements);
    EXPECT_EQ(body_face_count(body), 3);
    EXPECT_NEAR(body_volume(body), volume, 1e-6 * volume);
  }
}

TEST(CacheDisplay, ABodyNeverShownIsSavedWithoutTriangulationAndNotTessellated) {
  nlohmann::json tree = nlohmann::json::parse(entry_of(cylinder_body()));
  tree["bodies"][0].erase("display");
  const std::string text = tree.dump();
  const auto before = exact_display_tessellations();
  auto loaded = load_cached_output(bytes_of(text), kTolerance);
  ASSERT_TRUE(loaded);
  const std::string saved = text_of(*store_cached_output(**loaded));
  EXPECT_EQ(exact_display_tessellations(), before);
  EXPECT_EQ(nlohmann::json::parse(saved), tree);
  // Once shown, its entry carries the triangulation it was shown with, and the count a document
  // compares to tell its stored form of the entry stale has moved.
  EXPECT_EQ(cached_output_displays_written(**loaded), 0u);
  ASSERT_TRUE(body_geom_holder((*loaded)->bodies[0])->display);
  EXPECT_EQ(cached_output_displays_written(**loaded), 1u);
  EXPECT_EQ(
      nlohmann::json::parse(text_of(*store_cached_output(**loaded)))["bodies"][0]["display"]["faces"].size(),
      3u);
}

} // namespace
} // namespace kovra::eval::cache
