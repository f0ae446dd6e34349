/*
 * Builds a fixed document of eight listed features and up to three display bodies: a box, a
 * cylinder and a mesh read from an STL file. The first two are generated from constants, while the
 * mesh is welded, placed, split into faces and given edge lines. All bodies share one layout:
 * vertices with normals, a flat index list, one face id per triangle, and polylines with one id
 * each. Each body names the feature that made it, and mock_body_views compares that number with
 * the document's marker to choose the bodies to show.
 */
#include "kovra-app/src/app/demos/mock_doc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>

#include "kovra-app/src/app/demos/demo_geometry.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {

namespace {

// The last number of each entry runs from 1 to 8. The bodies refer to these numbers in their
// feature field (2, 4 and 6), so reordering the list means changing them too.
std::vector<MockFeature> mock_features() {
  using K = FeatureStatus::Kind;
  return {
      {{K::Ok, {}}, "sketch", "Náčrt1", 1},
      {{K::Ok, {}}, "extrude", "Vysunutí1", 2},
      {{K::Ok, {}}, "sketch", "Náčrt2", 3},
      {{K::Ok, {}}, "extrude", "Vysunutí2", 4},
      {{K::Error, "Hrana pro zaoblení nebyla nalezena"}, "fillet", "Zaoblení1", 5},
      {{K::Ok, {}}, "stl_import", std::string(kMockMeshName), 6},
      {{K::Ok, {}}, "plane", "Odsazená rovina1", 7},
      {{K::Warning, "Výsledek má 2 kusy"}, "stl_cut", "Řez tvarem1", 8},
  };
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec)
    return std::unexpected(ec.message());
  // The STL reader's own triangle limit bounds what is read.
  if (size > 84 + 50 * mesh::kMaxStlTriangles)
    return std::unexpected(std::string("soubor je příliš velký"));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(std::string("soubor nelze otevřít"));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad())
    return std::unexpected(std::string("soubor nelze přečíst"));
  return bytes;
}

} // namespace

// A cube of side 40. Each face has four vertices of its own, 24 in all, because a corner shared by
// three faces could not hold three different flat normals.
MockBody mock_box_body() {
  MockBody b;
  b.name = "Těleso1";
  b.id = 1;
  b.feature = 2;
  const float lo[3] = {-70.0f, -20.0f, 0.0f}, hi[3] = {-30.0f, 20.0f, 40.0f};
  auto corner = [&](int x, int y, int z) -> Vec3f {
    return {x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]};
  };
  struct Face {
    int c[4][3];
    Vec3f normal;
  };
  // Each corner is a low/high choice per axis. The four are listed round the rim of the face, so
  // that triangles 0-1-2 and 0-2-3 cover it without overlap; their turning direction is left to
  // the test below.
  static constexpr Face kFaces[6] = {
      {{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {-1, 0, 0}},
      {{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {1, 0, 0}},
      {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, -1, 0}},
      {{{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {0, 1, 0}},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, -1}},
      {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 0, 1}},
  };
  for (std::uint32_t f = 0; f < 6; ++f) {
    const Face& face = kFaces[f];
    std::array<Vec3f, 4> c;
    for (int i = 0; i < 4; ++i)
      c[i] = corner(face.c[i][0], face.c[i][1], face.c[i][2]);
    // Makes the winding agree with the outward normal. For the first face the two edge vectors are
    // (0, 40, 0) and (0, 40, 40), whose cross product is (1600, 0, 0); against the normal (-1, 0,
    // 0) that is negative, so the corners are reversed.
    if (vdot(vcross(vsub(c[1], c[0]), vsub(c[2], c[0])), face.normal) < 0.0f)
      std::ranges::reverse(c);
    const auto base = static_cast<std::uint32_t>(b.positions.size());
    for (const Vec3f& p : c) {
      b.positions.push_back(p);
      b.normals.push_back(face.normal);
    }
    b.triangles.insert(b.triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    b.face_ids.insert(b.face_ids.end(), {f, f});
  }
  // Along each axis, for each low/high choice of the next axis and of the one after it.
  std::uint32_t edge = 0;
  // Ids 0 to 3 run along x, 4 to 7 along y and 8 to 11 along z. Edge 1, for instance, has low y
  // and high z: from (-70, -20, 40) to (-30, -20, 40).
  for (int a = 0; a < 3; ++a) {
    const int n1 = (a + 1) % 3, n2 = (a + 2) % 3;
    for (int c1 = 0; c1 < 2; ++c1)
      for (int c2 = 0; c2 < 2; ++c2) {
        Vec3f from{}, to{};
        from[a] = lo[a];
        to[a] = hi[a];
        from[n1] = to[n1] = c1 ? hi[n1] : lo[n1];
        from[n2] = to[n2] = c2 ? hi[n2] : lo[n2];
        b.edges.push_back({from, to});
        b.edge_ids.push_back(edge++);
      }
  }
  return b;
}

// Face 0 is the bottom, 1 the top and 2 the side. Neighbouring side strips share vertices, so the
// side shades smoothly, while the caps repeat the rim points with their own flat normals to keep
// the rims sharp.
MockBody mock_cylinder_body() {
  MockBody b;
  b.name = "Těleso2";
  b.id = 2;
  b.feature = 4;
  constexpr std::uint32_t n = 72;
  constexpr float r = 15.0f, top = 40.0f;
  // With radius 1 round the origin each point is the cosine and sine of its angle, which serves
  // both as the side normal and, times r, as the position.
  const std::vector<Vec3f> around = circle_points(0, n - 1, n, 1.0f, 0.0f, 0.0f, 0.0f);
  for (std::uint32_t k = 0; k < n; ++k) {
    const float c = around[k][0], s = around[k][1];
    b.positions.push_back({r * c, r * s, 0.0f});
    b.positions.push_back({r * c, r * s, top});
    b.normals.push_back({c, s, 0.0f});
    b.normals.push_back({c, s, 0.0f});
    // Bottom vertices have even indexes and top ones the odd index after them. m is the next
    // bottom vertex; for k = 71 the remainder brings 144 back to 0 and closes the side.
    const std::uint32_t m = (2 * (k + 1)) % (2 * n);
    b.triangles.insert(b.triangles.end(), {2 * k, m, m + 1, 2 * k, m + 1, 2 * k + 1});
    b.face_ids.insert(b.face_ids.end(), {2u, 2u});
  }
  for (std::uint32_t face = 0; face < 2; ++face) {
    const float z = face == 0 ? 0.0f : top;
    const Vec3f normal{0.0f, 0.0f, face == 0 ? -1.0f : 1.0f};
    const auto centre = static_cast<std::uint32_t>(b.positions.size());
    b.positions.push_back({0.0f, 0.0f, z});
    b.normals.push_back(normal);
    for (const Vec3f& p : circle_points(0, n - 1, n, r, 0.0f, 0.0f, z)) {
      b.positions.push_back(p);
      b.normals.push_back(normal);
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t a = centre + 1 + k, next = centre + 1 + (k + 1) % n;
      // The rim points run anticlockwise seen from above, which faces the top cap outward; the
      // bottom cap swaps two corners to face down.
      if (face == 1)
        b.triangles.insert(b.triangles.end(), {centre, a, next});
      else
        b.triangles.insert(b.triangles.end(), {centre, next, a});
      b.face_ids.push_back(face);
    }
  }
  for (std::uint32_t e = 0; e < 2; ++e) {
    const float z = e == 0 ? 0.0f : top;
    // The range includes n, so the polyline has 73 points and closes on its first one.
    b.edges.push_back(circle_points(0, n, n, r, 0.0f, 0.0f, z));
    b.edge_ids.push_back(e);
  }
  return b;
}

// Needs shared vertices first and separate ones last: welding lets triangles find their neighbours
// through common edges, faces are grown over those neighbours, and only then does every triangle
// get its own three vertices. A reader error is passed on unchanged.
std::expected<MockBody, std::string> mock_mesh_body(std::span<const std::uint8_t> stl_bytes) {
  auto stl = mesh::read_stl(stl_bytes);
  if (!stl)
    return std::unexpected(stl.error());
  // An indexed mesh: equal positions become one vertex (compared bit for bit, so -0 and 0 stay
  // apart as the reader gives them).
  std::vector<Vec3f> positions;
  std::vector<std::array<std::uint32_t, 3>> tris;
  {
    struct Key {
      std::uint32_t x, y, z;
      bool operator==(const Key&) const = default;
    };
    struct Hash {
      std::size_t operator()(const Key& k) const noexcept {
        return (static_cast<std::size_t>(k.x) * 0x9E3779B97F4A7C15ull) ^
               (static_cast<std::size_t>(k.y) << 21) ^
               (static_cast<std::size_t>(k.z) * 0xC2B2AE3D27D4EB4Full);
      }
    };
    std::unordered_map<Key, std::uint32_t, Hash> index;
    // Maps each vertex index of the reader to its welded one, through which the triangles are
    // rewritten.
    std::vector<std::uint32_t> remap(stl->vertices.size());
    for (std::size_t i = 0; i < stl->vertices.size(); ++i) {
      const auto& v = stl->vertices[i];
      const Key k{std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                  std::bit_cast<std::uint32_t>(v[2])};
      auto [it, fresh] = index.try_emplace(k, static_cast<std::uint32_t>(positions.size()));
      if (fresh)
        positions.push_back(v);
      remap[i] = it->second;
    }
    tris.reserve(stl->faces.size());
    for (const auto& f : stl->faces)
      tris.push_back({remap[f[0]], remap[f[1]], remap[f[2]]});
  }

  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::numeric_limits<float>::infinity();
    hi[a] = -std::numeric_limits<float>::infinity();
  }
  for (const Vec3f& p : positions)
    for (int a = 0; a < 3; ++a)
      if (!std::isnan(p[a])) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
  // An axis without a single number keeps its infinite start values, so lo exceeds hi and the mesh
  // stays where it is.
  if (!positions.empty() && lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]) {
    // Centres the mesh at x = 50 and y = 0 and rests its lowest point on z = 0. An x range of 0 to
    // 20 is shifted by 40, to 40 to 60.
    const Vec3f shift{50.0f - (lo[0] + hi[0]) / 2.0f, -(lo[1] + hi[1]) / 2.0f, -lo[2]};
    for (Vec3f& p : positions)
      for (int a = 0; a < 3; ++a)
        p[a] += shift[a];
  }

  const std::vector<Vec3f> normals = triangle_normals(positions, tris);

  // The smaller index comes first, so both triangles at an edge find the same entry whichever way
  // they run along it. The ordered map also fixes the order in which edge lines are numbered
  // below.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> edge_map;
  auto edge_key = [](std::uint32_t i, std::uint32_t j) { return std::pair{std::min(i, j), std::max(i, j)}; };
  for (std::uint32_t t = 0; t < tris.size(); ++t)
    for (int e = 0; e < 3; ++e)
      edge_map[edge_key(tris[t][e], tris[t][(e + 1) % 3])].push_back(t);

  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> face(tris.size(), kNone);
  std::uint32_t faces = 0;
  std::vector<std::uint32_t> stack;
  // Each triangle without a face starts a new one, which spreads over shared edges until no
  // neighbour fits; numbers therefore have no gaps.
  for (std::uint32_t start = 0; start < tris.size(); ++start) {
    if (face[start] != kNone)
      continue;
    face[start] = faces;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint32_t t = stack.back();
      stack.pop_back();
      for (int e = 0; e < 3; ++e)
        for (std::uint32_t u : edge_map.at(edge_key(tris[t][e], tris[t][(e + 1) % 3]))) {
          // The normals are unit vectors, so the limit is an angle of about 20 degrees. It is
          // tested between neighbours, not against the starting triangle: a finely divided round
          // surface becomes one face, while the sides of a cube stay apart. Marking before pushing
          // keeps a triangle from entering the stack twice.
          if (face[u] == kNone && vdot(normals[t], normals[u]) > 0.9396926f) {
            face[u] = faces;
            stack.push_back(u);
          }
        }
    }
    ++faces;
  }

  MockBody b;
  b.name = std::string(kMockMeshName);
  b.id = 3;
  b.mesh = 1;
  b.feature = 6;
  b.positions.reserve(tris.size() * 3);
  // No vertex is shared here, so each corner can carry the flat normal of its triangle and the
  // indexes simply count up.
  for (std::uint32_t t = 0; t < tris.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      b.positions.push_back(positions[tris[t][c]]);
      b.normals.push_back(normals[t]);
      b.triangles.push_back(3 * t + static_cast<std::uint32_t>(c));
    }
    b.face_ids.push_back(face[t]);
  }
  for (const auto& [key, list] : edge_map) {
    // Drops only lines inside a face, such as the diagonal of a cube's side. Open borders with one
    // triangle and edges where three or more meet are kept.
    if (list.size() == 2 && face[list[0]] == face[list[1]])
      continue;
    b.edge_ids.push_back(static_cast<std::uint32_t>(b.edges.size()));
    b.edges.push_back({positions[key.first], positions[key.second]});
  }
  return b;
}

// A file that cannot be read or parsed is logged, not reported to the caller: the document then
// has the box and the cylinder but still lists all eight features.
MockDocument build_mock_document(const std::filesystem::path& stl_path) {
  MockDocument doc;
  doc.features = mock_features();
  doc.marker = 8;
  doc.bodies.push_back(mock_box_body());
  doc.bodies.push_back(mock_cylinder_body());
  auto bytes = read_file(stl_path);
  auto body = bytes ? mock_mesh_body(*bytes) : std::unexpected(bytes.error());
  if (!body) {
    core::log_error(kMockDocLog, "nelze nacist STL {}: {}", stl_path.string(), body.error());
    return doc;
  }
  // Face numbers start at 0 without gaps, so the highest plus one is their count; an empty mesh
  // gives 0.
  std::uint32_t faces = 0;
  for (std::uint32_t f : body->face_ids)
    faces = std::max(faces, f + 1);
  core::log_info(kMockDocLog, "STL {}: {} trojuhelniku, {} ploch, {} useku hran", stl_path.string(),
                 body->face_ids.size(), faces, body->edges.size());
  doc.bodies.push_back(std::move(*body));
  return doc;
}

// A body made by the marker's own feature is still included: marker 4 gives the box and the
// cylinder, marker 3 the box alone. Hidden bodies are not filtered out but passed on with their
// flag.
std::vector<BodyView> mock_body_views(const MockDocument& doc) {
  std::vector<BodyView> out;
  for (const MockBody& b : doc.bodies) {
    if (b.feature > doc.marker)
      continue;
    out.push_back(BodyView{b.name, b.positions, b.normals, b.triangles, b.face_ids, b.edges, b.edge_ids, b.id,
                           b.visible, b.mesh});
  }
  return out;
}

} // namespace kovra::app
