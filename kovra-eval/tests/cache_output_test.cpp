// Cache entries of step outputs: what an entry holds, what loads back, what is refused, and
// the mesh face groups that travel with a mesh.

#include "kovra-eval/src/cache/cached_output.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/canvas.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-mesh/src/topology.hpp"

namespace kovra::eval::cache {
namespace {

using test::body_edge_count;
using test::body_face_count;
using test::body_volume;
using test::box_body;
using test::bytes_of;
using test::cube_mesh;
using test::mesh_record;
using test::text_of;

std::string store_text(const doc::COut& out) {
  auto bytes = store_cached_output(out);
  EXPECT_TRUE(bytes);
  return bytes ? text_of(*bytes) : std::string();
}

std::optional<doc::COutPtr> load_text(std::string_view text) {
  return load_cached_output(bytes_of(text), 0.05);
}

// Replaces the first `from` (which must be there) by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// No blank or line break outside strings.
bool compact(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string && c == '\\')
      ++i;
    else if (c == '"')
      in_string = !in_string;
    else if (!in_string && (c == ' ' || c == '\n' || c == '\t' || c == '\r'))
      return false;
  }
  return true;
}

// The groups of a mesh body as the tools read them (flat groups only).
std::vector<std::optional<mesh::FaceGroup>> groups_of(const doc::CBody& body) {
  const auto& m = std::get<mesh::MeshBody>(*body_geom_ref(body));
  const auto view = mesh::mesh_data_face_groups(mesh::mesh_body_data(m));
  std::vector<std::optional<mesh::FaceGroup>> out;
  for (std::size_t g = 0; g < view.faces.size(); ++g)
    out.push_back(mesh::mesh_face_group(m, g));
  return out;
}

void expect_same_groups(const std::vector<std::optional<mesh::FaceGroup>>& a,
                        const std::vector<std::optional<mesh::FaceGroup>>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t g = 0; g < a.size(); ++g) {
    ASSERT_EQ(a[g].has_value(), b[g].has_value()) << g;
    if (!a[g])
      continue;
    EXPECT_EQ(a[g]->triangles, b[g]->triangles) << g;
    EXPECT_EQ(a[g]->normal, b[g]->normal) << g;
    EXPECT_EQ(a[g]->centroid, b[g]->centroid) << g;
    EXPECT_EQ(a[g]->area, b[g]->area) << g;
  }
}

TEST(CacheEntry, EmptyOutputIsTheBareRecord) {
  const std::string text = store_text(doc::COut{});
  EXPECT_EQ(text, R"({"bodies":[],"removed":[],"sketch":null,"construct":null})");
  auto back = load_text(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)->bodies.empty());
  EXPECT_TRUE((*back)->removed.empty());
  EXPECT_FALSE((*back)->extra);
}

TEST(CacheEntry, RoundTrips) {
  struct Case {
    const char* what;
    doc::COut out;
  };
  std::vector<Case> cases;
  cases.push_back({"exact box", {}});
  cases.back().out.bodies.push_back(box_body({3, 0}, 10, 20, 30));
  cases.push_back({"mesh cube with groups", {}});
  cases.back().out.bodies.push_back(mesh_record({4, 0}, cube_mesh(10)));
  cases.push_back({"two bodies, removed keys, a derived body", {}});
  cases.back().out.bodies.push_back(box_body({5, 0}, 1, 2, 3));
  cases.back().out.bodies.push_back(mesh_record({5, 1}, cube_mesh(2)));
  cases.back().out.bodies.back().source = doc::BodyId{2, 7};
  cases.back().out.removed = {{2, 7}, {12, 0}};
  // Their texts are written side by side: each must land with its own body.
  cases.push_back({"exact bodies of different sizes around a mesh", {}});
  cases.back().out.bodies.push_back(box_body({6, 0}, 1, 2, 3));
  cases.back().out.bodies.push_back(box_body({6, 1}, 4, 5, 6));
  cases.back().out.bodies.push_back(mesh_record({6, 2}, cube_mesh(3)));
  cases.back().out.bodies.push_back(box_body({6, 3}, 7, 8, 9));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = store_text(c.out);
    EXPECT_TRUE(compact(text));
    auto back = load_text(text);
    ASSERT_TRUE(back);
    const doc::COut& got = **back;
    EXPECT_EQ(got.removed, c.out.removed);
    ASSERT_EQ(got.bodies.size(), c.out.bodies.size());
    for (std::size_t i = 0; i < got.bodies.size(); ++i) {
      const doc::CBody& a = c.out.bodies[i];
      const doc::CBody& b = got.bodies[i];
      EXPECT_EQ(b.key, a.key);
      EXPECT_EQ(b.name, a.name);
      EXPECT_EQ(b.source, a.source);
      ASSERT_TRUE(b.elements);
      EXPECT_EQ(*b.elements, *a.elements);
      EXPECT_EQ(body_is_mesh(b), body_is_mesh(a));
      EXPECT_NEAR(body_volume(b), body_volume(a), 1e-9 * body_volume(a));
      EXPECT_EQ(body_face_count(b), body_face_count(a));
      EXPECT_EQ(body_edge_count(b), body_edge_count(a));
      if (body_is_mesh(a)) {
        expect_same_groups(groups_of(b), groups_of(a));
      } else {
        // Bound to this thread and tessellated like a freshly evaluated body.
        const GeomHolder* h = body_geom_holder(b);
        ASSERT_TRUE(h && h->display);
        EXPECT_FALSE(h->display->mesh.indices.empty());
        EXPECT_TRUE(std::get<ExactSolid>(h->geom).owned_here());
      }
    }
    // Writing what was read gives the same bytes.
    EXPECT_EQ(store_text(got), text);
  }
  // Known volumes, not only equal ones.
  EXPECT_NEAR(body_volume((*load_text(store_text(cases[0].out)))->bodies[0]), 6000.0, 1e-6);
  EXPECT_NEAR(body_volume((*load_text(store_text(cases[1].out)))->bodies[0]), 1000.0, 1e-9);
  const auto several = load_text(store_text(cases[3].out));
  ASSERT_TRUE(several);
  for (const auto& [body, volume] : {std::pair{0, 6.0}, {1, 120.0}, {3, 504.0}})
    EXPECT_NEAR(body_volume((*several)->bodies[static_cast<std::size_t>(body)]), volume, 1e-9);
}

TEST(CacheEntry, MeshMembersHoldWholeVerticesTrianglesAndGroups) {
  doc::COut out;
  out.bodies.push_back(mesh_record({4, 0}, cube_mesh(10)));
  const auto entry = nlohmann::json::parse(store_text(out));
  const auto& geom = entry["bodies"][0]["geom"];
  EXPECT_EQ(geom["pos"].size(), 24u);
  EXPECT_EQ(geom["tri"].size(), 36u);
  EXPECT_EQ(geom["faces"]["of"].size(), 12u);
  ASSERT_EQ(geom["faces"]["info"].size(), 48u);
  EXPECT_EQ(geom["faces"]["fp"].get<std::uint64_t>(),
            mesh_body_fingerprint(std::get<mesh::MeshBody>(*body_geom_ref(out.bodies[0]))));
  for (std::size_t g = 0; g < 6; ++g) {
    EXPECT_EQ(geom["faces"]["info"][8 * g].get<double>(), 0.0); // flat
    EXPECT_EQ(geom["faces"]["info"][8 * g + 1].get<double>(), 100.0);
  }
  const std::string text = store_text(out);
  EXPECT_LT(text.find("\"kind\":\"mesh\",\"pos\":"), text.find("\"tri\":"));
  EXPECT_LT(text.find("\"tri\":"), text.find("\"faces\":{\"fp\":"));
  EXPECT_LT(text.find("\"of\":"), text.find("\"info\":"));
}

// A closed UV sphere of radius 10 (poles as single points), large enough that every number list
// of its entry is laid out in several parts.
mesh::MeshBody large_sphere(int rings, int segments) {
  std::vector<mesh::Vec3> p{{0, 0, 10}};
  for (int r = 1; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const double th = std::numbers::pi * r / rings, ph = 2 * std::numbers::pi * s / segments;
      p.push_back({10 * std::sin(th) * std::cos(ph), 10 * std::sin(th) * std::sin(ph), 10 * std::cos(th)});
    }
  p.push_back({0, 0, -10});
  const auto at = [&](int r, int s) -> std::uint32_t {
    if (r == 0)
      return 0;
    if (r == rings)
      return static_cast<std::uint32_t>(p.size() - 1);
    return static_cast<std::uint32_t>(1 + (r - 1) * segments + s % segments);
  };
  std::vector<mesh::Tri32> t;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      if (r > 0)
        t.push_back({at(r, s), at(r + 1, s), at(r, s + 1)});
      if (r + 1 < rings)
        t.push_back({at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)});
    }
  return *mesh::mesh_body_from_arrays(p, t);
}

TEST(CacheEntry, LargeMeshListsHoldEveryNumberInOrder) {
  doc::COut out;
  out.bodies.push_back(mesh_record({4, 0}, large_sphere(200, 400)));
  const mesh::MeshData& data = mesh::mesh_body_data(std::get<mesh::MeshBody>(*body_geom_ref(out.bodies[0])));
  ASSERT_GT(data.triangles.size(), std::size_t{150000});
  const std::string text = store_text(out);
  EXPECT_TRUE(compact(text));
  const auto entry = nlohmann::json::parse(text);
  const auto& geom = entry["bodies"][0]["geom"];
  ASSERT_EQ(geom["pos"].size(), 3 * data.positions.size());
  for (std::size_t i = 0; i < data.positions.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_EQ(geom["pos"][3 * i + k].get<double>(), data.positions[i][k]) << "position " << i;
  ASSERT_EQ(geom["tri"].size(), 3 * data.triangles.size());
  for (std::size_t i = 0; i < data.triangles.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_EQ(geom["tri"][3 * i + k].get<std::uint32_t>(), data.triangles[i][k]) << "triangle " << i;
  const auto groups = mesh::mesh_data_face_groups(data);
  ASSERT_EQ(geom["faces"]["of"].size(), groups.triangle_face.size());
  for (std::size_t i = 0; i < groups.triangle_face.size(); ++i)
    ASSERT_EQ(geom["faces"]["of"][i].get<std::uint32_t>(), groups.triangle_face[i]) << "triangle " << i;
  // Read back, the same mesh and the same bytes.
  auto back = load_text(text);
  ASSERT_TRUE(back);
  EXPECT_NEAR(body_volume((*back)->bodies[0]), body_volume(out.bodies[0]), 1e-9 * body_volume(out.bodies[0]));
  EXPECT_EQ(store_text(**back), text);
}

TEST(CacheEntry, AcceptedVariations) {
  doc::COut box_out;
  box_out.bodies.push_back(box_body({1, 0}, 10, 10, 10));
  const std::string box = store_text(box_out);
  doc::COut mesh_out;
  mesh_out.bodies.push_back(mesh_record({2, 0}, cube_mesh(10)));
  const std::string cube = store_text(mesh_out);
  const std::string bare = R"({"bodies":[],"removed":[],"sketch":null,"construct":null})";

  struct Case {
    const char* what;
    std::string text;
    std::size_t bodies;
  };
  const Case cases[] = {
      {"trailing blanks", box + " \r\n\t ", 1},
      {"leading blanks", " \n" + bare, 0},
      {"no sketch or construct member", R"({"removed":[],"bodies":[]})", 0},
      {"unknown members anywhere",
       replaced(replaced(box, "\"name\":", "\"zz\":{\"a\":[1,{}]},\"name\":"),
                "\"removed\":", "\"novy\":null,\"removed\":"),
       1},
      {"127 levels of nesting",
       R"({"bodies":[],"removed":[],"x":)" + std::string(126, '[') + std::string(126, ']') + "}", 0},
      {"an incomplete last vertex is dropped", replaced(cube, "],\"tri\":", ",5.0],\"tri\":"), 1},
      {"mesh without groups", replaced(cube, ",\"faces\":{", ",\"jine\":{"), 1},
  };
  for (const Case& c : cases) {
    auto back = load_text(c.text);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ((*back)->bodies.size(), c.bodies) << c.what;
  }
}

TEST(CacheEntry, Refusals) {
  doc::COut box_out;
  box_out.bodies.push_back(box_body({1, 0}, 10, 10, 10));
  const std::string box = store_text(box_out);
  doc::COut mesh_out;
  mesh_out.bodies.push_back(mesh_record({2, 0}, cube_mesh(10)));
  const std::string cube = store_text(mesh_out);
  const std::string bare = R"({"bodies":[],"removed":[],"sketch":null,"construct":null})";

  // The same box with maps that name one face or edge more or less than the solid has.
  auto with_map = [](std::size_t faces, std::size_t edges) {
    doc::COut out;
    out.bodies.push_back(box_body({1, 0}, 10, 10, 10));
    out.bodies[0].elements =
        std::make_shared<const doc::ElementMap>(test::counted_element_map(1, faces, edges));
    return store_text(out);
  };

  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"duplicate member", R"({"bodies":[],"removed":[],"removed":[]})"},
      {"missing removed", R"({"bodies":[]})"},
      {"missing key", replaced(box, "\"key\":[1,0],", "")},
      {"key of one number", replaced(box, "\"key\":[1,0]", "\"key\":[1]")},
      {"negative body index", replaced(box, "\"key\":[1,0]", "\"key\":[1,-1]")},
      {"hint point of 2 numbers", replaced(box, "\"point\":[0.0,0.5,-1.0]", "\"point\":[0.0,0.5]")},
      {"hint point of 4 numbers", replaced(box, "\"point\":[0.0,0.5,-1.0]", "\"point\":[0.0,0.5,-1.0,1.0]")},
      {"nth past u32",
       replaced(box, "\"role\":\"prim_box_f0\"", "\"role\":\"prim_box_f0\",\"nth\":4294967296")},
      {"fractional nth", replaced(box, "\"role\":\"prim_box_f0\"", "\"role\":\"prim_box_f0\",\"nth\":1.5")},
      {"unknown geometry kind", replaced(box, "\"kind\":\"brep\"", "\"kind\":\"solid\"")},
      {"unknown name variant", replaced(box, "{\"face\":", "{\"side\":")},
      {"name with two variants",
       replaced(box, "{\"face\":{\"origin\":1,\"role\":\"prim_box_f0\"}",
                "{\"face\":{\"origin\":1,\"role\":\"prim_box_f0\"},\"edge\":{\"faces\":[]}")},
      {"missing data", replaced(box, "\"data\":", "\"dat\":")},
      {"BRep text that is no shape",
       R"({"bodies":[{"key":[1,0],"name":"a","geom":{"kind":"brep","data":"nic"},"elements":{"faces":[],"edges":[],"vertices":[]}}],"removed":[]})"},
      {"BRep text cut short",
       box.substr(0, box.find("\"data\":") + 400) + box.substr(box.find("\"},\"elements\":"))},
      {"one face name too few", with_map(5, 12)},
      {"one face name too many", with_map(7, 12)},
      {"one edge name too few", with_map(6, 11)},
      {"one edge name too many", with_map(6, 13)},
      {"null in pos", replaced(cube, "\"pos\":[0.0", "\"pos\":[null")},
      {"string in pos", replaced(cube, "\"pos\":[0.0", "\"pos\":[\"0\"")},
      {"negative index in tri", replaced(cube, "\"tri\":[0", "\"tri\":[-1")},
      {"index past the vertices", replaced(cube, "\"tri\":[0", "\"tri\":[8")},
      {"null in a number list of the groups", replaced(cube, "\"info\":[0.0", "\"info\":[null")},
      {"construct of kind 1 with nine numbers",
       R"({"bodies":[],"removed":[],"sketch":null,"construct":{"kind":1,"geom":[0,0,0,0,0,1,1,0,0],"center":[0,0,0],"size":10.0}})"},
      {"trailing x", bare + "x"},
      {"a second value", bare + "{}"},
      {"128 levels of nesting",
       R"({"bodies":[],"removed":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}"},
      {"truncated", box.substr(0, box.size() / 2)},
      {"not an object", "[]"},
      {"empty", ""},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(load_text(c.text)) << c.what;
}

TEST(CacheEntry, NonFiniteNumbersAreWrittenAsNullAndThenRefused) {
  doc::COut out;
  out.bodies.push_back(box_body({1, 0}, 10, 10, 10));
  auto map = *out.bodies[0].elements;
  map.faces[2].hint->point[1] = std::nan("");
  out.bodies[0].elements = std::make_shared<const doc::ElementMap>(map);
  const std::string text = store_text(out);
  EXPECT_NE(text.find("\"point\":[2.0,null,-1.0]"), std::string::npos);
  EXPECT_FALSE(load_text(text));
}

TEST(CacheEntry, MeshFingerprint) {
  // FNV-1a 64 over whole words, worked out by hand for one triangle.
  auto fp = [](std::vector<mesh::Vec3> p) {
    return mesh::mesh_fingerprint(*mesh::mesh_data_derive(std::move(p), {{0, 1, 2}}));
  };
  EXPECT_EQ(fp({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 0x7bcada19af482481ULL);
  EXPECT_EQ(fp({{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}}), 0xcc6ada19af482481ULL);
  EXPECT_NE(fp({{0, 0, 0}, {1, 0, 0}, {0, 1, 1e-300}}), fp({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

// Stored groups are taken over only when they belong to the mesh that was built; otherwise the
// groups are found again, with the fresh result. Either way the body is displayed.
TEST(CacheEntry, StoredGroupsAdoptedOnlyWhenTheyFitTheMesh) {
  doc::COut out;
  out.bodies.push_back(mesh_record({2, 0}, cube_mesh(10)));
  const auto fresh = groups_of(out.bodies[0]);
  ASSERT_EQ(fresh.size(), 6u);
  const nlohmann::json entry = nlohmann::json::parse(store_text(out));

  // Group 0's area is a marker: 42 when the stored groups were adopted, 100 when found anew.
  auto load_edited = [&](auto edit) {
    nlohmann::json e = entry;
    nlohmann::json& faces = e["bodies"][0]["geom"]["faces"];
    faces["info"][1] = 42.0;
    edit(faces);
    auto back = load_text(e.dump());
    EXPECT_TRUE(back);
    return back ? groups_of((*back)->bodies[0]) : decltype(fresh){};
  };

  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> edit;
    bool adopted;
  };
  const Case cases[] = {
      {"as stored", [](nlohmann::json&) {}, true},
      // Every triangle of a mesh has a group, and the views index the groups by triangle: groups
      // that leave one out are not taken over.
      {"triangle in no group", [](nlohmann::json& f) { f["of"][0] = 4294967295u; }, false},
      {"another mesh's fingerprint", [](nlohmann::json& f) { f["fp"] = f["fp"].get<std::uint64_t>() + 1; },
       false},
      {"one group number too few", [](nlohmann::json& f) { f["of"].erase(f["of"].size() - 1); }, false},
      {"one group number too many", [](nlohmann::json& f) { f["of"].push_back(0); }, false},
      {"a group that does not exist", [](nlohmann::json& f) { f["of"][0] = 6; }, false},
      {"info of a group less",
       [](nlohmann::json& f) {
         for (int k = 0; k < 8; ++k)
           f["info"].erase(f["info"].size() - 1);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = load_edited(c.edit);
    // (loading built the display mesh, which reads the group of every triangle)
    ASSERT_EQ(got.size(), 6u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->area, c.adopted ? 42.0 : 100.0);
    for (std::size_t g = 1; g < 6; ++g) {
      // Adopted groups carry the triangle lists of fresh ones, rebuilt in ascending order.
      ASSERT_TRUE(got[g] && fresh[g]);
      EXPECT_EQ(got[g]->triangles, fresh[g]->triangles) << g;
      EXPECT_EQ(got[g]->normal, fresh[g]->normal) << g;
    }
  }
}

// Only the thread that owns the solids may write them: a thread that lent its id to a running
// recompute, or another thread, stores nothing for an output with an exact body, while an
// output of meshes is stored from anywhere.
TEST(CacheEntry, StoringFromAThreadThatDoesNotOwnTheSolids) {
  doc::COut exact;
  exact.bodies.push_back(box_body({1, 0}, 10, 10, 10));
  doc::COut meshes;
  meshes.bodies.push_back(mesh_record({2, 0}, cube_mesh(10)));

  std::thread([&] {
    EXPECT_FALSE(store_cached_output(exact));
    EXPECT_TRUE(store_cached_output(meshes));
    EXPECT_TRUE(store_cached_output(doc::COut{}));
  }).join();

  const core::SolidOwnerId lent = core::lend_solid_owner_id();
  EXPECT_FALSE(store_cached_output(exact));
  EXPECT_TRUE(store_cached_output(meshes));
  core::adopt_solid_owner_id(lent);
  EXPECT_TRUE(store_cached_output(exact));
}

// An entry written in two halves, the second on another thread as the document's packer writes it,
// has the bytes of the entry written at once: the exact solids' texts taken in their order (bodies,
// then a feature's tool) and settled there. What cannot be cached here gives no function at all.
// The second half hands the text on in chunks as it writes it, so a large entry never comes as one
// text, and it ends as soon as the receiver wants no more.
TEST(CacheEntry, AnEntryFinishedOnAnotherThreadIsTheEntryWrittenAtOnce) {
  struct Case {
    const char* what;
    std::function<doc::COut()> make;
    bool cacheable;
    bool large = false; // an entry of more than a megabyte
  };
  const auto many_lines = [] {
    auto sketch = std::make_shared<CSketch>();
    sketch->plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    for (std::uint64_t i = 0; i < 30000; ++i) {
      const double x = 0.1 * static_cast<double>(i);
      sketch->lines.push_back(SketchLine{i + 1, {x, 0, 0}, {x, 1.0 / 3.0, 0}});
    }
    return doc::COut{{}, {}, sketch};
  };
  const auto tool_of = [](doc::CBody box) {
    auto info = std::make_shared<ToolBodyInfo>();
    info->tool = std::dynamic_pointer_cast<const GeomHolder>(box.geom);
    info->operation = static_cast<std::uint8_t>(doc::Operation::cut);
    return info;
  };
  struct Foreign final : doc::BodyGeom {};
  const Case cases[] = {
      {"empty", [] { return doc::COut{}; }, true},
      {"one exact body",
       [] {
         return doc::COut{{box_body({1, 0}, 10, 20, 30)}, {}, nullptr};
       },
       true},
      {"a mesh",
       [] {
         return doc::COut{{mesh_record({2, 0}, cube_mesh(4))}, {{1, 0}}, nullptr};
       },
       true},
      {"exact bodies around a mesh and a tool",
       [&] {
         return doc::COut{
             {box_body({3, 0}, 1, 2, 3), mesh_record({3, 1}, cube_mesh(2)), box_body({3, 2}, 4, 5, 6)},
             {},
             tool_of(box_body({3, 3}, 7, 8, 9))};
       },
       true},
      {"a body of foreign geometry",
       [] {
         return doc::COut{
             {doc::CBody{{4, 0}, "Cizí", std::make_shared<const Foreign>(), nullptr, std::nullopt}},
             {},
             nullptr};
       },
       false},
      {"a canvas",
       [] {
         return doc::COut{{}, {}, std::make_shared<const CanvasInfo>()};
       },
       false},
      {"a mesh whose lists are laid out side by side",
       [] {
         return doc::COut{{mesh_record({6, 0}, large_sphere(120, 240))}, {}, nullptr};
       },
       true, true},
      {"a sketch of many lines", many_lines, true, true},
  };
  const std::atomic<bool> go_on{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = std::make_shared<const doc::COut>(c.make());
    const auto at_once = store_cached_output(*out);
    auto later = store_cached_output_later(out);
    ASSERT_EQ(static_cast<bool>(later), c.cacheable);
    if (!later)
      continue;
    ASSERT_TRUE(at_once);
    ASSERT_EQ(at_once->size() > (std::size_t{1} << 20), c.large);
    std::string finished;
    std::size_t largest = 0;
    bool whole = false;
    std::thread([&] {
      whole = later(go_on, [&](std::string_view chunk) {
        finished.append(chunk);
        largest = std::max(largest, chunk.size());
        return true;
      });
    }).join();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(doc::FileBytes(finished.begin(), finished.end()) == *at_once);
    if (!c.large)
      continue;
    EXPECT_LT(largest, at_once->size() / 4);
    // A receiver that wants nothing after the first chunk gets nothing more.
    std::size_t handed = 0;
    EXPECT_FALSE(store_cached_output_later(out)(go_on, [&](std::string_view) { return ++handed < 1; }));
    EXPECT_EQ(handed, 1u);
  }

  // Taken on a thread that does not own the solids: nothing to finish.
  const auto exact = std::make_shared<const doc::COut>(doc::COut{{box_body({5, 0}, 1, 1, 1)}, {}, nullptr});
  std::thread([&] { EXPECT_FALSE(store_cached_output_later(exact)); }).join();
  // Finished after its document closed: nothing, and the receiver is never called.
  auto later = store_cached_output_later(exact);
  ASSERT_TRUE(later);
  const std::atomic<bool> stopped{true};
  bool received = false;
  EXPECT_FALSE(later(stopped, [&](std::string_view) { return received = true; }));
  EXPECT_FALSE(received);
}

// Opening a document hands all its entries to the evaluator at once, which decodes them side by
// side. More entries than threads, boxes of different sizes, a mesh, an empty output and two
// unusable entries: each slot holds what decoding that entry alone gives, and every exact solid
// belongs to the calling thread, as after load_output (it may be stored again from here, and is
// not usable from another thread). The same while the calling thread has lent its id out: the
// solids then wait for that id, as solids made here meanwhile do.
TEST(CacheEntry, EntriesDecodedTogetherEqualEntriesDecodedAlone) {
  std::vector<doc::FileBytes> entries;
  const std::size_t boxes = 2 * std::max(1u, std::thread::hardware_concurrency()) + 3;
  for (std::size_t i = 0; i < boxes; ++i) {
    doc::COut out;
    out.bodies.push_back(box_body({i + 1, 0}, 1.0 + static_cast<double>(i), 2, 3));
    entries.push_back(*store_cached_output(out));
  }
  doc::COut meshes;
  meshes.bodies.push_back(mesh_record({100, 0}, cube_mesh(4)));
  entries.push_back(*store_cached_output(meshes));
  entries.push_back(*store_cached_output(doc::COut{}));
  const std::string broken = replaced(text_of(entries[1]), "\"kind\":\"brep\"", "\"kind\":\"bre\"");
  entries.emplace(entries.begin() + 1, broken.begin(), broken.end());
  entries.push_back(doc::FileBytes(entries[0].begin(), entries[0].begin() + 40));

  const auto evaluator = make_step_evaluator(0.05);
  for (const bool lent : {false, true}) {
    SCOPED_TRACE(lent ? "id lent out" : "id held");
    std::vector<std::span<const std::uint8_t>> spans(entries.begin(), entries.end());
    const core::SolidOwnerId token = lent ? core::lend_solid_owner_id() : 0;
    const auto together = doc::evaluator_load_outputs(*evaluator, spans);
    if (lent)
      core::adopt_solid_owner_id(token);
    ASSERT_EQ(together.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      const auto alone = load_cached_output(entries[i], 0.05);
      ASSERT_EQ(together[i].has_value(), alone.has_value());
      if (!alone)
        continue;
      const doc::COut& a = **alone;
      const doc::COut& b = **together[i];
      ASSERT_EQ(a.bodies.size(), b.bodies.size());
      for (std::size_t k = 0; k < a.bodies.size(); ++k) {
        EXPECT_EQ(a.bodies[k].key, b.bodies[k].key);
        EXPECT_EQ(a.bodies[k].name, b.bodies[k].name);
        EXPECT_EQ(*a.bodies[k].elements, *b.bodies[k].elements);
        EXPECT_EQ(body_face_count(a.bodies[k]), body_face_count(b.bodies[k]));
        EXPECT_DOUBLE_EQ(body_volume(a.bodies[k]), body_volume(b.bodies[k]));
        EXPECT_TRUE(body_geom_holder(b.bodies[k])->display);
      }
      EXPECT_EQ(store_cached_output(b), store_cached_output(a));
    }
    EXPECT_FALSE(together[1]);
    EXPECT_FALSE(together.back());
    ASSERT_TRUE(together[0]);
    std::thread([&] { EXPECT_FALSE(store_cached_output(**together[0])); }).join();
  }
}

TEST(CacheEntry, OutputsThatAreNotCacheable) {
  struct Foreign final : doc::BodyGeom {};
  doc::COut out;
  out.bodies.push_back(doc::CBody{{1, 0}, "Cizí", std::make_shared<const Foreign>(), nullptr, std::nullopt});
  EXPECT_FALSE(store_cached_output(out));
  out.bodies[0].geom = nullptr;
  EXPECT_FALSE(store_cached_output(out));
}

TEST(CacheEntry, CanvasOutputsAreNotStored) {
  doc::COut out;
  out.extra = std::make_shared<const CanvasInfo>();
  EXPECT_FALSE(store_cached_output(out));
}

TEST(CacheEntry, ExtraResultsOfThePreviewAreNotStored) {
  doc::COut out;
  out.bodies.push_back(mesh_record({2, 0}, cube_mesh(1)));
  auto info = std::make_shared<ExtraBodies>();
  out.extra = info;
  const std::string text = store_text(out);
  EXPECT_TRUE(text.ends_with(R"(],"removed":[],"sketch":null,"construct":null})"));
  auto back = load_text(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE((*back)->extra);
}

} // namespace
} // namespace kovra::eval::cache
