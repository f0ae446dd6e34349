// The read-only demo document: its timeline, the generated cube and cylinder (face numbers,
// winding, edges), the mesh body's faces grown over gentle bends and its crease edges, and the
// marker that filters the displayed bodies.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

using ::testing::HasSubstr;
using Tri = std::array<Vec3f, 3>;

Vec3f sub(Vec3f a, Vec3f b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// Right-handed: for corners that run counter-clockwise as seen from outside, the product of two
// sides points outwards.
Vec3f cross(Vec3f a, Vec3f b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(Vec3f a, Vec3f b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The three leading zeros are the normal, so the order of the corners is the only sign of
// direction in these records.
std::string stl_bytes(const std::vector<Tri>& tris) {
  std::vector<mesh::StlTriangle> records;
  for (const Tri& t : tris)
    records.push_back(
        {0, 0, 0, t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]});
  return mesh::stl_binary_bytes(records);
}

// The span only views the local string, which outlives the call. A function that returns a value
// cannot use ASSERT, so a failed read is reported by EXPECT and an empty body is returned.
MockBody mesh_of(const std::vector<Tri>& tris) {
  const std::string bytes = stl_bytes(tris);
  auto body = mock_mesh_body(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(body) << body.error();
  return body ? *body : MockBody{};
}

// Counts distinct ids, so it does not depend on the ids being consecutive.
std::size_t face_count(const MockBody& b) {
  return std::set<std::uint32_t>(b.face_ids.begin(), b.face_ids.end()).size();
}

// Two triangles of the quad a b c d, wound as given.
void quad(std::vector<Tri>& out, Vec3f a, Vec3f b, Vec3f c, Vec3f d) {
  // Both triangles start at a and share the diagonal a c, which they run in opposite directions,
  // so they keep the winding of the quad.
  out.push_back({a, b, c});
  out.push_back({a, c, d});
}

// An axis-aligned box from 0 to s, every face split into n × n quads, wound outwards.
std::vector<Tri> box_triangles(float s, int n) {
  // Gives 6 sides of n × n quads with two triangles each: 12 triangles for n = 1 and 48 for n = 2.
  std::vector<Tri> out;
  const float h = s / static_cast<float>(n);
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // u and v run along the next two axes in cyclic order, so u × v points along +axis. For
          // axis 0 they are y and z, and y × z is +x.
          auto p = [&](int u, int v) {
            Vec3f q{};
            q[axis] = side ? s : 0.0f;
            q[(axis + 1) % 3] = static_cast<float>(u) * h;
            q[(axis + 2) % 3] = static_cast<float>(v) * h;
            return q;
          };
          // The high side takes the corners in u, v order and faces +axis. The low side goes round
          // the other way and faces -axis.
          if (side)
            quad(out, p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1));
          else
            quad(out, p(i, j), p(i, j + 1), p(i + 1, j + 1), p(i + 1, j));
        }
  return out;
}

// Compares the normal given by the corner order with the one stored at the first corner. A
// triangle without area gives zero and fails, so this suits only bodies without such triangles.
void expect_winding_agrees(const MockBody& b) {
  for (std::size_t t = 0; t < b.triangles.size() / 3; ++t) {
    const Vec3f& p0 = b.positions[b.triangles[3 * t]];
    const Vec3f n =
        cross(sub(b.positions[b.triangles[3 * t + 1]], p0), sub(b.positions[b.triangles[3 * t + 2]], p0));
    EXPECT_GT(dot(n, b.normals[b.triangles[3 * t]]), 0.0f) << b.name << " triangle " << t;
  }
}

// One normal per position, one face id per three indices and one id per edge. The last check
// matters to the tests that look up positions through the triangles.
void expect_invariants(const MockBody& b) {
  EXPECT_EQ(b.normals.size(), b.positions.size());
  EXPECT_EQ(b.face_ids.size() * 3, b.triangles.size());
  EXPECT_EQ(b.edge_ids.size(), b.edges.size());
  for (std::uint32_t i : b.triangles)
    ASSERT_LT(i, b.positions.size());
}

TEST(MockDocument, TimelineWithoutTheMeshFile) {
  ::testing::internal::CaptureStderr();
  // The path does not exist, yet a complete document must come back, with only the mesh body left
  // out.
  const MockDocument doc = build_mock_document("/nonexistent/kostka.stl");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("kovra_app::mock_doc: nelze nacist STL /nonexistent/kostka.stl: "));
  ASSERT_EQ(doc.features.size(), 8u);
  // The marker equals the number of steps, so it stands at the end of the timeline.
  EXPECT_EQ(doc.marker, 8u);
  const char* names[] = {"Náčrt1",    "Vysunutí1",  "Náčrt2",           "Vysunutí2",
                         "Zaoblení1", "kostka.stl", "Odsazená rovina1", "Řez tvarem1"};
  const char* kinds[] = {"sketch", "extrude",    "sketch", "extrude",
                         "fillet", "stl_import", "plane",  "stl_cut"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(doc.features[i].id, i + 1);
    EXPECT_EQ(doc.features[i].name, names[i]);
    EXPECT_EQ(doc.features[i].kind, kinds[i]);
  }
  EXPECT_EQ(doc.features[4].status,
            (FeatureStatus{FeatureStatus::Kind::Error, "Hrana pro zaoblení nebyla nalezena"}));
  // The import step keeps its place and its Ok status here; the failed read shows in the log and
  // in the body count below.
  EXPECT_EQ(doc.features[5].status.kind, FeatureStatus::Kind::Ok);
  EXPECT_EQ(doc.features[7].status, (FeatureStatus{FeatureStatus::Kind::Warning, "Výsledek má 2 kusy"}));
  ASSERT_EQ(doc.bodies.size(), 2u);
  EXPECT_EQ(mock_body_views(doc).size(), 2u);
}

TEST(MockDocument, CubeFacesAreNumberedByAxisAndWoundOutwards) {
  const MockBody cube = mock_box_body();
  expect_invariants(cube);
  EXPECT_EQ(cube.name, "Těleso1");
  EXPECT_EQ(cube.id, 1u);
  EXPECT_EQ(cube.feature, 2u);
  ASSERT_EQ(cube.triangles.size(), 36u);
  // Indexed by face id, which is twice the axis plus one for the high side. Face 3 is therefore
  // +y.
  const Vec3f normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (std::size_t t = 0; t < 12; ++t) {
    const std::uint32_t f = cube.face_ids[t];
    // The two triangles of a face follow each other, so triangle 7 belongs to face 3.
    EXPECT_EQ(f, t / 2);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(cube.normals[cube.triangles[3 * t + c]], normals[f]);
      // Every corner of the face lies on its side of the box.
      const Vec3f& p = cube.positions[cube.triangles[3 * t + c]];
      // With sides of 40 the box spans x from -70 to -30, y from -20 to 20 and z from 0 to 40.
      // Each face then lies 20 from this centre along its normal.
      const float centre[3] = {-50, 0, 20};
      EXPECT_FLOAT_EQ(dot(sub(p, {centre[0], centre[1], centre[2]}), normals[f]), 20.0f);
    }
  }
  expect_winding_agrees(cube);
  ASSERT_EQ(cube.edges.size(), 12u);
  for (std::size_t e = 0; e < 12; ++e) {
    EXPECT_EQ(cube.edge_ids[e], e);
    ASSERT_EQ(cube.edges[e].size(), 2u);
    const Vec3f d = sub(cube.edges[e][1], cube.edges[e][0]);
    // Four edges along each axis in x, y, z order, each from the low to the high end.
    Vec3f along{};
    // Integer division picks the axis: edge 5 gives 1, so it must run by (0, 40, 0).
    along[e / 4] = 40.0f;
    EXPECT_EQ(d, along) << e;
  }
}

TEST(MockDocument, CylinderHasThreeFacesAndTwoClosedCircles) {
  const MockBody cyl = mock_cylinder_body();
  expect_invariants(cyl);
  EXPECT_EQ(cyl.name, "Těleso2");
  EXPECT_EQ(cyl.feature, 4u);
  std::size_t per_face[3] = {};
  for (std::uint32_t f : cyl.face_ids)
    ++per_face[f];
  // The circle has 72 segments. A cap has one triangle per segment and the side has a quad of two,
  // hence 144.
  EXPECT_EQ(per_face[0], 72u);  // bottom cap
  EXPECT_EQ(per_face[1], 72u);  // top cap
  EXPECT_EQ(per_face[2], 144u); // side
  expect_winding_agrees(cyl);
  for (const Vec3f& p : cyl.positions) {
    const float r = std::hypot(p[0], p[1]);
    // Radius 0 is allowed for the centre points of the caps; other points must lie on the circle
    // of radius 15.
    EXPECT_TRUE(r < 1e-6f || std::fabs(r - 15.0f) < 1e-4f);
    EXPECT_TRUE(p[2] == 0.0f || p[2] == 40.0f);
  }
  ASSERT_EQ(cyl.edges.size(), 2u);
  for (std::size_t e = 0; e < 2; ++e) {
    // The 72 segments need 73 points, because the first point is repeated to close the circle. The
    // two must be exactly equal, not merely near.
    ASSERT_EQ(cyl.edges[e].size(), 73u);
    EXPECT_EQ(cyl.edges[e].front(), cyl.edges[e].back());
    EXPECT_EQ(cyl.edges[e][0][2], e == 0 ? 0.0f : 40.0f);
  }
}

TEST(MockDocument, MeshFacesFollowCreasesNotTriangles) {
  struct Case {
    const char* what;
    std::vector<Tri> tris;
    std::size_t faces;
    std::size_t edges;
  };
  // A tube side of 72 facets: neighbours differ by 5°, its ends by far more than 20°; its two
  // open rims are edges.
  std::vector<Tri> tube;
  for (int k = 0; k < 72; ++k) {
    const float a0 = static_cast<float>(k) / 72.0f * 2.0f * std::numbers::pi_v<float>;
    // The remainder brings the last facet back to angle 0, so its corners equal those of the first
    // facet exactly. Computing 2π instead could round differently and leave a seam with extra
    // edges.
    const float a1 = static_cast<float>((k + 1) % 72) / 72.0f * 2.0f * std::numbers::pi_v<float>;
    const Vec3f b0{10 * std::cos(a0), 10 * std::sin(a0), 0}, b1{10 * std::cos(a1), 10 * std::sin(a1), 0};
    const Vec3f t0{b0[0], b0[1], 30}, t1{b1[0], b1[1], 30};
    // At angle 0 the bottom side runs towards +y and the next one up z, so the facet faces +x,
    // away from the axis.
    quad(tube, b0, b1, t1, t0);
  }
  // The expected edges are 12 for the plain box, 12 × 2 for the split one and 2 rims × 72 segments
  // for the tube.
  const Case cases[] = {
      {"box", box_triangles(20, 1), 6, 12},
      // Each face in 2 × 2 quads: every crease is split into two mesh edges.
      {"split box", box_triangles(20, 2), 6, 24},
      {"tube", tube, 1, 144},
  };
  for (const Case& c : cases) {
    const MockBody b = mesh_of(c.tris);
    expect_invariants(b);
    EXPECT_EQ(face_count(b), c.faces) << c.what;
    EXPECT_EQ(b.edges.size(), c.edges) << c.what;
    // Grouping into faces must not drop or add triangles.
    EXPECT_EQ(b.triangles.size(), c.tris.size() * 3) << c.what;
    for (std::size_t e = 0; e < b.edges.size(); ++e)
      EXPECT_EQ(b.edge_ids[e], e);
  }
}

TEST(MockDocument, MeshIsPlacedOnTheFloorAtFiftyAndDegenerateTrianglesFaceUp) {
  std::vector<Tri> tris = box_triangles(20, 1);
  // The box moves to x from -100 to -80, y from 7 to 27 and z from -3 to 17. Placing it therefore
  // takes a shift of +140, -17 and +3.
  for (Tri& t : tris)
    for (Vec3f& p : t)
      p = {p[0] - 100.0f, p[1] + 7.0f, p[2] - 3.0f};
  // Its points lie on a bottom edge of the box, so it leaves the bounds alone. Its cross product
  // is zero, so no normal can be derived from the corners.
  tris.push_back({Vec3f{-100, 7, -3}, Vec3f{-90, 7, -3}, Vec3f{-80, 7, -3}}); // collinear
  const MockBody b = mesh_of(tris);
  EXPECT_EQ(b.name, "kostka.stl");
  EXPECT_EQ(b.id, 3u);
  EXPECT_EQ(b.mesh, 1);
  EXPECT_EQ(b.feature, 6u);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const Vec3f& p : b.positions)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  EXPECT_FLOAT_EQ((lo[0] + hi[0]) / 2, 50.0f);
  EXPECT_FLOAT_EQ((lo[1] + hi[1]) / 2, 0.0f);
  EXPECT_FLOAT_EQ(lo[2], 0.0f);
  // The degenerate triangle was added last. Finding its normals at 3 * last relies on the body
  // keeping the input order with three positions of its own for each triangle.
  const std::size_t last = b.face_ids.size() - 1;
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(b.normals[3 * last + c], (Vec3f{0, 0, 1}));
}

TEST(MockDocument, MarkerFiltersTheBodies) {
  ::testing::internal::CaptureStderr();
  const auto path = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";
  MockDocument doc = build_mock_document(path);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // With the sample file readable, the mesh joins the cube and the cylinder as the third body.
  ASSERT_EQ(doc.bodies.size(), 3u);
  EXPECT_THAT(log, HasSubstr("kovra_app::mock_doc: STL " + path.string() + ": "));
  EXPECT_THAT(log, HasSubstr(" trojuhelniku, 6 ploch, "));
  struct Case {
    std::uint64_t marker;
    std::vector<std::uint64_t> ids;
  };
  // The bodies come from steps 2, 4 and 6, and one is shown once the marker has reached its step.
  // Marker 3 therefore still gives only the cube, and marker 0 gives nothing.
  for (const Case& c :
       {Case{0, {}}, Case{2, {1}}, Case{3, {1}}, Case{4, {1, 2}}, Case{6, {1, 2, 3}}, Case{8, {1, 2, 3}}}) {
    // One document serves all the cases, so the views must follow the marker's current value and
    // not the one set when the document was built.
    doc.marker = c.marker;
    std::vector<std::uint64_t> ids;
    for (const BodyView& v : mock_body_views(doc)) {
      ids.push_back(v.id);
      EXPECT_EQ(v.visible, 1);
      EXPECT_EQ(v.mesh, v.id == 3 ? 1 : 0);
    }
    EXPECT_EQ(ids, c.ids) << c.marker;
  }
}

} // namespace
} // namespace kovra::app
