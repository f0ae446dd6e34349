// Damaged cache entries: valid entries with flipped bytes, cut short or spliced together never
// crash the loader, and whatever it loads is a usable output, the triangulation an exact body's
// entry carries included.
//
// The damage reaches the kernel text of a solid too (the bridge checks that text and bounds its
// reader's work); KOVRA_CACHE_MUTATION_BREP=0 leaves the kernel text as it is, to search the
// rest of an entry more densely.
//
// The loop runs for KOVRA_CACHE_MUTATION_SECONDS (default 20) from the seed in
// KOVRA_CACHE_MUTATION_SEED (default 1); a failure names the seed and the round to repeat it.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval::cache {
namespace {

double env_number(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtod(v, nullptr) : fallback;
}

std::vector<std::string> valid_entries() {
  std::vector<std::string> out;
  auto add = [&](const doc::COut& o) {
    auto bytes = store_cached_output(o);
    ASSERT_TRUE(bytes);
    out.push_back(test::text_of(*bytes));
  };
  doc::COut box;
  box.bodies.push_back(test::box_body({3, 0}, 10, 20, 30));
  box.removed = {{1, 0}};
  add(box);
  // A body with curved faces, so that its stored triangulation has more to it than two triangles
  // a face.
  {
    const double numbers[] = {0, 0, 0, 0, 0, 1, 1, 2};
    auto shape = occt::shape_make_primitive(1, numbers);
    EXPECT_TRUE(shape);
    auto cylinder = new_exact_body_from_shape(
        0.05, std::move(*shape), {5, 0}, "Válec",
        std::make_shared<const doc::ElementMap>(test::counted_element_map(5, 3, 3)));
    EXPECT_TRUE(cylinder);
    doc::COut o;
    o.bodies.push_back(std::move(*cylinder));
    add(o);
  }
  doc::COut meshes;
  meshes.bodies.push_back(test::mesh_record({4, 0}, test::cube_mesh(10)));
  meshes.bodies.push_back(test::mesh_record({4, 1}, test::cube_mesh(3)));
  add(meshes);
  doc::COut sketch;
  auto sk = std::make_shared<CSketch>();
  sk->plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  sketch::CProfile p;
  p.plane = sk->plane;
  p.loops = {{sketch::CSegLine{{0, 0}, {1, 0}}, sketch::CSegArc{{1, 0}, {0, 0}, {0.5, 0}, true}},
             {sketch::CSegCircle{{0.5, 0.1}, 0.05}}};
  p.sources = {{1, 2}, {3}};
  sk->profiles = {p};
  sk->curves = {{{0, 0, 0}, {1, 0, 0}}};
  sk->dof = 3;
  sk->points = {{1, {0, 0, 0}}};
  sk->lines = {{1, {0, 0, 0}, {1, 0, 0}}};
  sk->segs = {{4, sketch::CSegSpline{{{0, 0}, {1, 1}, {2, 0}}}}};
  sketch.extra = sk;
  add(sketch);
  add(*construct_output(ConstructKind::axis, {1, 2, 3, 0, 0, 1, 0, 0, 0}, {1, 2, 3}, 20));
  return out;
}

// What a loaded output must be: every body with engine geometry usable here, an exact body's
// solid with as many faces and edges as it has names, and its display (shown from the stored
// triangulation, or tessellated now) one a view can draw: a triangle for every face number, every
// corner inside the positions, a finite unit normal for every position; a mesh with a finite
// volume.
void expect_usable(const doc::COut& out) {
  for (const doc::CBody& b : out.bodies) {
    const BodyGeom* g = body_geom_ref(b);
    ASSERT_TRUE(g && b.elements);
    if (const auto* solid = std::get_if<ExactSolid>(g)) {
      ASSERT_TRUE(solid->owned_here());
      EXPECT_EQ(static_cast<std::size_t>(occt::shape_face_count(solid->shape_unchecked())),
                b.elements->faces.size());
      EXPECT_EQ(static_cast<std::size_t>(occt::shape_edge_count(solid->shape_unchecked())),
                b.elements->edges.size());
      const features::BodyDisplay* d = body_geom_holder(b)->display.get();
      ASSERT_NE(d, nullptr);
      const occt::RenderMesh& m = d->mesh;
      ASSERT_EQ(m.indices.size(), 3 * m.triangle_faces.size());
      ASSERT_EQ(m.normals.size(), m.positions.size());
      for (const std::uint32_t f : m.triangle_faces)
        ASSERT_LT(f, b.elements->faces.size());
      for (const std::uint32_t i : m.indices)
        ASSERT_LT(i, m.positions.size());
      for (std::size_t v = 0; v < m.positions.size(); ++v) {
        const occt::Vec3f& p = m.positions[v];
        const occt::Vec3f& n = m.normals[v];
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        ASSERT_NEAR(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2], 1.0, 0.01);
      }
    } else {
      EXPECT_TRUE(std::isfinite(mesh::mesh_volume(std::get<mesh::MeshBody>(*g))));
    }
  }
  if (const ConstructElem* e = step_output_construct(out)) {
    EXPECT_LE(static_cast<int>(e->kind), 2);
  }
}

TEST(CacheMutation, DamagedEntriesGiveNothingOrAUsableOutput) {
  const std::vector<std::string> entries = valid_entries();
  ASSERT_FALSE(entries.empty());
  const bool damage_brep = env_number("KOVRA_CACHE_MUTATION_BREP", 1) != 0;
  // Where the kernel text lies in an entry when it is spared (empty otherwise).
  auto brep_span = [&](const std::string& text) -> std::pair<std::size_t, std::size_t> {
    const auto at = text.find("\"data\":\"");
    if (damage_brep || at == std::string::npos)
      return {0, 0};
    const auto end = text.find("\"},\"elements\"", at);
    return {at + 8, end == std::string::npos ? text.size() : end};
  };
  const auto seed = static_cast<std::uint64_t>(env_number("KOVRA_CACHE_MUTATION_SEED", 1));
  const auto budget = std::chrono::duration<double>(env_number("KOVRA_CACHE_MUTATION_SECONDS", 20));
  const auto start = std::chrono::steady_clock::now();
  std::mt19937_64 rng(seed);
  auto below = [&](std::size_t n) {
    return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng) : 0;
  };

  std::size_t rounds = 0, loaded = 0;
  for (; std::chrono::steady_clock::now() - start < budget; ++rounds) {
    std::string text = entries[below(entries.size())];
    // A position for damage (outside the kernel text when it is spared).
    auto place = [&]() {
      const auto [from, to] = brep_span(text);
      std::size_t p = below(text.size() - (to - from));
      return p < from ? p : p + (to - from);
    };
    for (std::size_t m = 0, count = 1 + below(4); m < count && !text.empty(); ++m) {
      switch (below(4)) {
      case 0: // byte flips
        for (std::size_t k = 0, flips = 1 + below(3); k < flips; ++k)
          text[place()] = static_cast<char>(below(256));
        break;
      case 1: // a printable character that the JSON grammar cares about
        text[place()] = "{}[],:\"0123456789-.eE \\n"[below(24)];
        break;
      case 2: // cut short
        text.resize(below(text.size()));
        break;
      default: { // a part of some entry spliced in, or a part cut out
        const std::string& other = entries[below(entries.size())];
        const std::size_t from = below(other.size()),
                          length = below(std::min<std::size_t>(other.size() - from, 64));
        const std::size_t at = place();
        const auto [brep_from, brep_to] = brep_span(text);
        const std::size_t room = at < brep_from ? brep_from - at : text.size() - at;
        if (below(2))
          text.insert(at, other, from, length);
        else
          text.erase(at, below(std::min<std::size_t>(room, 64)));
      }
      }
    }
    auto out = load_cached_output(test::bytes_of(text), 0.05);
    if (!out)
      continue;
    ++loaded;
    ASSERT_TRUE(*out) << "seed " << seed << ", round " << rounds;
    expect_usable(**out);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ", round " << rounds;
      return;
    }
  }
  EXPECT_GT(rounds, 0u);
  std::printf("%zu damaged entries, %zu of them loaded\n", rounds, loaded);
}

} // namespace
} // namespace kovra::eval::cache
