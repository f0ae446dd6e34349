// Scene assembly without a GPU: bodies into opaque lists and glass items with their gids, the
// scene lines and their colours, the section cap and outline, the three triggers (an idle or
// camera-only frame rebuilds nothing), the frame's uniform values, and the App's scene over the
// read-only demo document.

#include <cmath>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {
namespace {

// A body of n separate triangles, triangle t lying at x = 10·t with face number faces[t].
BodyView strip(std::uint64_t id, std::vector<std::uint32_t> faces, std::size_t n) {
  BodyView b;
  b.id = id;
  for (std::size_t t = 0; t < n; ++t) {
    const float x = 10.0f * static_cast<float>(t);
    for (const Vec3f& p : {Vec3f{x, 0, 0}, Vec3f{x + 1, 0, 0}, Vec3f{x, 1, 0}}) {
      b.triangles.push_back(static_cast<std::uint32_t>(b.positions.size()));
      b.positions.push_back(p);
      b.normals.push_back({0, 0, 1});
    }
  }
  b.face_ids = std::move(faces);
  b.edges = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{5, 5, 5}}}; // two segments, and a lone point
  return b;
}

// A cube from −h to h as twelve triangles (corners shared).
BodyView cube(std::uint64_t id, float h) {
  BodyView b;
  b.id = id;
  for (int i = 0; i < 8; ++i) {
    b.positions.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    b.normals.push_back({0, 0, 1});
  }
  b.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return b;
}

struct Frame {
  SceneState state;
  bool dirty = true;
  ViewportPaintCallback run(const SceneInputs& in) { return scene_frame(state, dirty, in); }
};

SceneInputs inputs(std::span<const BodyView> bodies) {
  SceneInputs in;
  in.bodies = bodies;
  in.overlay_bodies = bodies;
  in.show_grid = false;
  in.show_edges = false;
  in.camera.fov = 0.5f;
  in.viewport_w = 800;
  in.viewport_h = 600;
  return in;
}

TEST(Scene, BodiesGoIntoOpaqueListsAndGlassItemsWithTheirSlots) {
  std::vector<BodyView> bodies;
  bodies.push_back(strip(1 << 16, {0, 1, 1}, 3)); // slot 0: faces 1 in glass
  bodies.push_back(strip(2 << 16, {}, 1));        // slot 1: hidden in the document
  bodies.back().visible = 0;
  bodies.push_back(strip(3 << 16, {7}, 2)); // slot 2: the second triangle is past face_ids
  bodies.push_back(strip(4 << 16, {}, 1));  // slot 3: hidden in the view only
  const std::uint64_t hidden[] = {4 << 16};
  SceneInputs in = inputs(bodies);
  in.view_hidden = hidden;
  in.looks = [](std::uint64_t id) {
    BodyLooks l{12, {}};
    if (id == (1 << 16))
      l.faces[1] = 17; // clear glass
    return l;
  };
  Frame f;
  const auto cb = f.run(in);
  const SceneGeometry& s = *cb.scene;
  ASSERT_EQ(s.opaque.size(), 2u);
  ASSERT_EQ(s.opaque[0].size(), 3u);
  EXPECT_EQ(s.opaque[0][0].gid, (1u << 20) | 0u);
  EXPECT_EQ(s.opaque[0][0].look, 12u);
  ASSERT_EQ(s.opaque[1].size(), 6u);
  EXPECT_EQ(s.opaque[1][0].gid, (3u << 20) | 7u);
  EXPECT_EQ(s.opaque[1][3].gid, (3u << 20) | 0u); // past the end of face_ids: face 0
  ASSERT_EQ(s.transparent.size(), 1u);
  EXPECT_EQ(s.transparent[0].vertices.size(), 6u);
  EXPECT_EQ(s.transparent[0].vertices[0].gid, (1u << 20) | 1u);
  EXPECT_EQ(s.transparent[0].vertices[0].look, 17u);
  // The centre of the glass triangles only (x from 10 to 21).
  EXPECT_EQ(s.transparent[0].centre, (Vec3f{15.5f, 0.5f, 0.0f}));
  EXPECT_EQ(f.state.scene_builds, 1u);
  EXPECT_FALSE(f.dirty);

  // Without a looks function every body takes the default material's appearance.
  Frame plain;
  const auto fallback = plain.run(inputs(bodies));
  EXPECT_EQ(fallback.scene->opaque[0][0].look, 12u); // steel: "steel_satin"
  EXPECT_TRUE(fallback.scene->transparent.empty());
}

// A body over the limit is drawn by index: expanded corner by corner it is the same list of
// vertices, in the same order, as the body drawn without an index; a vertex is shared only within
// one face, and glass still goes corner by corner.
TEST(Scene, ALargeBodyByIndexDrawsWhatItsCornersDraw) {
  struct Case {
    const char* what;
    BodyView body;
    std::size_t vertices; // of the indexed list
    bool glass;
  };
  BodyView faces = cube(1 << 16, 2.0f);
  faces.face_ids = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  BodyView one = cube(1 << 16, 2.0f);
  one.face_ids = std::vector<std::uint32_t>(12, 4);
  BodyView clear = faces;
  const Case cases[] = {
      {"a cube of six faces: its corners four times each less the shared ones", faces, 24, false},
      {"a cube of one face: each corner once", one, 8, false},
      {"a cube with glass faces: those go corner by corner", clear, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BodyView> bodies{strip(2 << 16, {3}, 1), c.body};
    SceneInputs in = inputs(bodies);
    in.looks = [&](std::uint64_t) {
      BodyLooks l{12, {}};
      if (c.glass)
        l.faces[5] = l.faces[3] = 17;
      return l;
    };
    Frame corners;
    const auto want = corners.run(in);
    in.indexed_triangles = 11;
    Frame by_index;
    const auto got = by_index.run(in);
    ASSERT_EQ(got.scene->opaque.size(), 1u); // the strip
    EXPECT_EQ(got.scene->opaque[0], want.scene->opaque[0]);
    ASSERT_EQ(got.scene->indexed.size(), 1u);
    const IndexedMeshList& list = got.scene->indexed[0];
    EXPECT_EQ(list.size(), c.vertices);
    std::vector<MeshVertex> expanded;
    for (std::uint32_t i : list.corners)
      expanded.push_back(list.vertex(i));
    EXPECT_EQ(expanded, want.scene->opaque[1]);
    ASSERT_EQ(got.scene->transparent.size(), want.scene->transparent.size());
    if (c.glass) {
      EXPECT_EQ(got.scene->transparent[0].vertices, want.scene->transparent[0].vertices);
    }
  }
}

// The record of a body as the engine displays it: a cube of side 4 made as a mesh body, whose
// display mesh gives each face its own four vertices.
BodyView engine_cube(std::uint64_t id) {
  std::vector<mesh::Vec3> positions;
  for (int i = 0; i < 8; ++i)
    positions.push_back({i & 1 ? 2.0 : -2.0, i & 2 ? 2.0 : -2.0, i & 4 ? 2.0 : -2.0});
  const std::vector<mesh::Tri64> triangles{{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                           {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  const auto body = mesh::mesh_body_from_indexed(positions, triangles);
  EXPECT_TRUE(body.has_value());
  const mesh::MeshDisplay shown = mesh::mesh_body_display_mesh(*body);
  BodyView b;
  b.id = id;
  b.positions = shown.positions;
  b.normals = shown.normals;
  b.triangles = shown.indices;
  b.face_ids = shown.triangle_face;
  return b;
}

// A body drawn by index whose numbers already are its vertices' (each drawn with one face,
// numbered as they first appear, as the engine's display meshes are) lends the scene its own
// corner list; any other body gets a list of its own, with the same vertices drawn.
TEST(Scene, ABodyNumberedAsItsVerticesLendsItsCornerList) {
  BodyView reversed = strip(1 << 16, {0, 0, 0, 0}, 4);
  reversed.triangles.assign(std::make_reverse_iterator(reversed.triangles.end()),
                            std::make_reverse_iterator(reversed.triangles.begin()));
  BodyView six = cube(1 << 16, 2.0f);
  six.face_ids = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  struct Case {
    const char* what;
    BodyView body;
    bool glass;
    bool lent;
  };
  const Case cases[] = {
      {"the engine's display of a cube", engine_cube(1 << 16), false, true},
      {"separate triangles in order", strip(1 << 16, {0, 1, 1, 2}, 4), false, true},
      {"separate triangles, a glass one among them", strip(1 << 16, {0, 1, 3, 2}, 4), true, false},
      {"separate triangles numbered backwards", reversed, false, false},
      {"corners shared between faces", six, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BodyView> bodies{c.body};
    SceneInputs in = inputs(bodies);
    in.looks = [&](std::uint64_t) {
      BodyLooks l{12, {}};
      if (c.glass)
        l.faces[3] = 17;
      return l;
    };
    Frame corners;
    const auto want = corners.run(in);
    in.indexed_triangles = 1;
    Frame by_index;
    const auto got = by_index.run(in);
    ASSERT_EQ(got.scene->indexed.size(), 1u);
    const IndexedMeshList& list = got.scene->indexed[0];
    EXPECT_EQ(list.corners.shares(bodies[0].triangles), c.lent);
    std::vector<MeshVertex> expanded;
    for (std::uint32_t i : list.corners)
      expanded.push_back(list.vertex(i));
    ASSERT_EQ(want.scene->opaque.size(), 1u);
    EXPECT_EQ(expanded, want.scene->opaque[0]);
  }
}

// A body drawn by index as the engine displays it, in one opaque look, lends the scene its
// positions and normals as well as its corners, and the scene adds only a pick number a vertex;
// a face in a look of its own, or glass, makes the scene list the vertices as before. Either way
// the vertices drawn are those the body drawn corner by corner gives.
TEST(Scene, ABodyInOneLookLendsItsPositionsAndNormals) {
  struct Case {
    const char* what;
    std::uint32_t face_look; // of face 2; 0 for none
    bool lent;
  };
  const Case cases[] = {
      {"one look", 0, true},
      {"face 2 in another look", 5, false},
      {"face 2 glass", 17, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BodyView> bodies{engine_cube(1 << 16)};
    SceneInputs in = inputs(bodies);
    in.looks = [&](std::uint64_t) {
      BodyLooks l{12, {}};
      if (c.face_look != 0)
        l.faces[2] = c.face_look;
      return l;
    };
    Frame corners;
    const auto want = corners.run(in);
    in.indexed_triangles = 1;
    Frame by_index;
    const auto got = by_index.run(in);
    ASSERT_EQ(got.scene->indexed.size(), 1u);
    const IndexedMeshList& list = got.scene->indexed[0];
    EXPECT_EQ(list.lent(), c.lent);
    EXPECT_EQ(list.positions.shares(bodies[0].positions), c.lent);
    EXPECT_EQ(list.normals.shares(bodies[0].normals), c.lent);
    EXPECT_EQ(list.vertices.empty(), c.lent);
    std::vector<MeshVertex> expanded;
    for (std::uint32_t i : list.corners)
      expanded.push_back(list.vertex(i));
    ASSERT_EQ(want.scene->opaque.size(), 1u);
    EXPECT_EQ(expanded, want.scene->opaque[0]); // glass goes corner by corner either way
    EXPECT_EQ(got.scene->transparent.size(), want.scene->transparent.size());
  }
}

// A lent body whose drawn vertices all carry one pick number (one face, every position drawn, as
// a scan's display is) gets no list of them: the one number stands for all, and the vertices
// drawn stay those the body drawn corner by corner gives.
TEST(Scene, ALentBodyOfOneFaceListsNoPickNumbers) {
  BodyView unused = strip(1 << 16, {4, 4, 4}, 3);
  unused.positions.push_back({90, 90, 90});
  unused.normals.push_back({0, 0, 1});
  struct Case {
    const char* what;
    BodyView body;
    bool one_number;
  };
  const Case cases[] = {
      {"one face", strip(1 << 16, {4, 4, 4}, 3), true},
      {"faces past the list are face 0", strip(1 << 16, {}, 3), true},
      {"two faces", strip(1 << 16, {4, 4, 5}, 3), false},
      {"one face, a position not drawn", unused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BodyView> bodies{c.body};
    SceneInputs in = inputs(bodies);
    Frame corners;
    const auto want = corners.run(in);
    in.indexed_triangles = 1;
    Frame by_index;
    const auto got = by_index.run(in);
    ASSERT_EQ(got.scene->indexed.size(), 1u);
    const IndexedMeshList& list = got.scene->indexed[0];
    ASSERT_TRUE(list.lent());
    EXPECT_EQ(list.gids.empty(), c.one_number);
    EXPECT_EQ(list.size(), 9u);
    std::vector<MeshVertex> expanded;
    for (std::uint32_t i : list.corners)
      expanded.push_back(list.vertex(i));
    ASSERT_EQ(want.scene->opaque.size(), 1u);
    EXPECT_EQ(expanded, want.scene->opaque[0]);
  }
}

// The scene keeps what it lends alive: a body list and the display the records view, both let go
// while the scene still draws them, leave the scene's vertices as they were.
TEST(Scene, ALentBodyOutlivesItsRecordsWhileTheSceneDrawsIt) {
  auto display = std::make_shared<std::vector<Vec3f>>();
  for (int i = 0; i < 300; ++i)
    display->push_back({static_cast<float>(i), static_cast<float>(i % 3), 0.0f});
  std::weak_ptr<std::vector<Vec3f>> watch = display;
  auto bodies = std::make_unique<std::vector<BodyView>>(1);
  BodyView& b = (*bodies)[0];
  b.id = 1 << 16;
  b.positions = SharedList<Vec3f>(display, *display);
  b.normals = SharedList<Vec3f>(display, *display);
  for (std::uint32_t i = 0; i < 300; ++i)
    b.triangles.push_back(i);
  SceneInputs in = inputs(*bodies);
  in.indexed_triangles = 1;
  Frame f;
  const auto got = f.run(in);
  display.reset();
  bodies.reset();
  ASSERT_FALSE(watch.expired());
  ASSERT_EQ(got.scene->indexed.size(), 1u);
  const IndexedMeshList& list = got.scene->indexed[0];
  ASSERT_TRUE(list.lent());
  ASSERT_EQ(list.size(), 300u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    const Vec3f p{static_cast<float>(i), static_cast<float>(i % 3), 0.0f};
    EXPECT_EQ(list.vertex(i), (MeshVertex{p, p, pack_gid(0, 0), list.look})) << i;
  }
}

TEST(Scene, LinesFollowTheSwitchesWithTheirColours) {
  std::vector<BodyView> bodies{strip(1 << 16, {}, 1)};
  struct Case {
    bool edges, grid, origin;
    std::size_t segments;
  };
  const Case cases[] = {
      {false, false, false, 0}, {true, false, false, 2}, // two edge segments; the lone point gives none
      {false, true, false, 82}, {false, false, true, 3}, {true, true, true, 2 + 82 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edges << c.grid << c.origin);
    SceneInputs in = inputs(bodies);
    in.show_edges = c.edges;
    in.show_grid = c.grid;
    in.origin_shown = c.origin;
    Frame f;
    const auto& lines = f.run(in).scene->lines;
    ASSERT_EQ(lines.size(), 2 * c.segments);
    if (c.edges) {
      EXPECT_EQ(lines[0].color, kEdgeColour);
      EXPECT_EQ(lines[0].clip_it, 1.0f);
    }
    if (c.grid) {
      const std::size_t g = c.edges ? 4 : 0;
      // k = −20, a multiple of 5: the stronger colour, in the XY plane, never cut.
      EXPECT_EQ(lines[g].color, kGridMajorColour);
      EXPECT_EQ(lines[g].pos, (Vec3f{-200, -200, 0}));
      EXPECT_EQ(lines[g + 1].pos, (Vec3f{-200, 200, 0}));
      EXPECT_EQ(lines[g].clip_it, 0.0f);
      EXPECT_EQ(lines[g + 4].color, kGridColour); // k = −19
    }
    if (c.origin) {
      const std::size_t z = lines.size() - 2;
      EXPECT_EQ(lines[z].color, kAxisZColour);
      EXPECT_EQ(lines[z + 1].pos, (Vec3f{0, 0, 80}));
      EXPECT_EQ(lines[z - 4].color, kAxisXColour);
      EXPECT_EQ(lines[z - 2].color, kAxisYColour);
    }
  }
}

// The sketches' curves are line strips over the points the sketch lists keep, one list a sketch
// with curves, in the sketch colour and cut by the section: a line, an arc's polyline, a spline's
// samples, a lone point (a strip that draws nothing) and a sketch without curves.
TEST(Scene, SketchCurvesAreStripsOverTheirOwnPoints) {
  std::vector<BodyView> bodies;
  const Polyline line{{0, 0, 0}, {3, 0, 0}};
  const Polyline arc{{5, 0, 0}, {4.5f, 1.5f, 0}, {3.5f, 2.5f, 0}, {2, 3, 0}};
  const Polyline spline{{0, 5, 1}, {1, 6, 1}, {2, 6.5f, 1}, {3, 6, 1}, {4, 5, 1}};
  const std::vector<SketchCurves> sketches{SketchCurves{7, {line, arc}}, SketchCurves{8, {}},
                                           SketchCurves{9, {spline, {{9, 9, 9}}}}};
  SceneInputs in = inputs(bodies);
  in.show_grid = false;
  in.sketch_curves = sketches;
  Frame f;
  const auto scene = f.run(in).scene;
  EXPECT_TRUE(scene->lines.empty());
  ASSERT_EQ(scene->strips.size(), 2u);
  const struct {
    const SketchCurves& sketch;
    std::vector<std::uint32_t> starts;
  } want[] = {{sketches[0], {0, 2, 6}}, {sketches[2], {0, 5, 6}}};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const LineStrips& got = scene->strips[k];
    EXPECT_TRUE(got.points.shares(want[k].sketch.points)) << "no copy of the points";
    EXPECT_EQ(std::vector<std::uint32_t>(got.starts.begin(), got.starts.end()), want[k].starts);
    EXPECT_EQ(got.color, kSketchColour);
    EXPECT_EQ(got.clip_it, 1.0f);
  }
  const auto points = [](const LineStrips& s, std::size_t i) {
    return Polyline(s.points.begin() + s.starts[i], s.points.begin() + s.starts[i + 1]);
  };
  EXPECT_EQ(points(scene->strips[0], 0), line);
  EXPECT_EQ(points(scene->strips[0], 1), arc);
  EXPECT_EQ(points(scene->strips[1], 0), spline);
}

TEST(Scene, OnlyWhatChangedIsRebuilt) {
  std::vector<BodyView> bodies{cube(1 << 16, 10)};
  SceneInputs in = inputs(bodies);
  in.section.enabled = true;
  Frame f;
  const auto first = f.run(in);
  const std::uint64_t scene_v = first.scene->version, cap_v = first.cap->version,
                      ovl_v = first.overlay->version;
  EXPECT_LT(scene_v, cap_v); // one counter: the versions differ
  EXPECT_LT(cap_v, ovl_v);

  // An idle frame and a frame where only the camera moved rebuild nothing.
  (void)f.run(in);
  in.camera.yaw += 0.5f;
  in.camera.distance = 90.0f;
  const auto moved = f.run(in);
  EXPECT_EQ(f.state.scene_builds, 1u);
  EXPECT_EQ(f.state.section_builds, 1u);
  EXPECT_EQ(f.state.overlay_builds, 1u);
  EXPECT_EQ(moved.scene, first.scene);
  EXPECT_EQ(moved.cap, first.cap);
  EXPECT_EQ(moved.overlay->version, ovl_v);
  EXPECT_NE(moved.globals.view_proj, first.globals.view_proj);

  // Hovering something rebuilds the overlay only; hovering it again does not.
  OverlayItem face{0, 0, 3, 1 << 16, 0};
  in.hovered = face;
  (void)f.run(in);
  (void)f.run(in);
  EXPECT_EQ(f.state.overlay_builds, 2u);
  EXPECT_EQ(f.state.scene_builds, 1u);
  // Moving the section rebuilds its geometry; switching it off drops it.
  in.section.offset = 2.0f;
  (void)f.run(in);
  EXPECT_EQ(f.state.section_builds, 2u);
  in.section.enabled = false;
  EXPECT_EQ(f.run(in).cap, nullptr);
  EXPECT_EQ(f.state.section_key.kind, -1);
  // A dirty scene rebuilds, and the overlay follows in the same frame.
  f.dirty = true;
  (void)f.run(in);
  EXPECT_EQ(f.state.scene_builds, 2u);
  EXPECT_EQ(f.state.overlay_builds, 3u);
}

TEST(Scene, SectionCapAndOutline) {
  // A cube of half-size 10 cut by z = 4: the outline is a square of side 20 at z = 4.
  std::vector<BodyView> bodies{cube(1 << 16, 10), cube(2 << 16, 100)};
  const std::uint64_t hidden[] = {2 << 16}; // the big cube is hidden in the view
  SceneInputs in = inputs(bodies);
  in.view_hidden = hidden;
  in.section.enabled = true;
  in.section.offset = 4.0f;
  Frame f;
  const auto cb = f.run(in);
  ASSERT_TRUE(cb.cap);
  const auto& cut = cb.cap->cut;
  ASSERT_FALSE(cut.empty());
  float length = 0;
  for (std::size_t i = 0; i < cut.size(); i += 2) {
    EXPECT_FLOAT_EQ(cut[i].pos[2], 4.0f);
    EXPECT_EQ(cut[i].clip_it, 2.0f);
    EXPECT_EQ(cut[i].color, kCutColour);
    length += std::sqrt(vdot(vsub(cut[i + 1].pos, cut[i].pos), vsub(cut[i + 1].pos, cut[i].pos)));
  }
  EXPECT_NEAR(length, 80.0f, 1e-3f);
  // The cap: six vertices on the plane around the small cube's centre, half-size 0.75·|diag| + 10.
  ASSERT_EQ(cb.cap->cap.size(), 6u);
  const float half = 0.75f * std::sqrt(3.0f * 20.0f * 20.0f) + 10.0f;
  for (const MeshVertex& v : cb.cap->cap) {
    EXPECT_FLOAT_EQ(v.pos[2], 4.0f);
    EXPECT_NEAR(std::max(std::abs(v.pos[0]), std::abs(v.pos[1])), half, 1e-3f);
    EXPECT_EQ(v.gid, kCapGid);
    EXPECT_EQ(v.normal, (Vec3f{0, 0, 1}));
  }

  // An empty model: the ±50 box, half-size ≈ 139.9 around the origin's projection; a flipped
  // yz plane at offset 3 lies at x = 3 with its normal towards −X.
  std::vector<BodyView> none;
  SceneInputs empty = inputs(none);
  empty.section.enabled = true;
  empty.section.plane = doc::SectionYz{};
  empty.section.offset = 3.0f;
  empty.section.flip = true;
  Frame g;
  const auto c2 = g.run(empty);
  for (const MeshVertex& v : c2.cap->cap) {
    EXPECT_FLOAT_EQ(v.pos[0], 3.0f);
    EXPECT_NEAR(std::max(std::abs(v.pos[1]), std::abs(v.pos[2])), 0.75f * 173.20508f + 10.0f, 1e-3f);
    EXPECT_EQ(v.normal, (Vec3f{-1, 0, 0}));
  }
  EXPECT_EQ(c2.globals.clip_plane, (Vec4f{-1, 0, 0, -3}));
  EXPECT_TRUE(c2.cap->cut.empty());
}

TEST(Scene, SectionCapLeavesOutAFarCorner) {
  // A far corner would make the cap too large for f32 (or not a number): the cap stays the one of
  // the cube alone.
  std::vector<BodyView> alone{cube(1 << 16, 10)};
  SceneInputs base = inputs(alone);
  base.section.enabled = true;
  base.section.offset = 4.0f;
  Frame f;
  const auto expected = f.run(base).cap->cap;
  for (const float far : {1e30f, -1e30f, std::numeric_limits<float>::infinity()}) {
    BodyView sliver = strip(2 << 16, {0}, 1);
    sliver.positions.set(1, {far, 0.0f, 0.0f});
    std::vector<BodyView> bodies{cube(1 << 16, 10), sliver};
    SceneInputs in = inputs(bodies);
    in.section = base.section;
    Frame g;
    const auto cb = g.run(in);
    ASSERT_TRUE(cb.cap);
    EXPECT_EQ(cb.cap->cap, expected) << far;
  }
}

TEST(Scene, GlobalsOfTheFrame) {
  std::vector<BodyView> bodies(3);
  SceneInputs in = inputs(bodies);
  in.camera = OrbitCamera{{1, 2, 3}, -0.9599311f, 0.4886922f, 250.0f, 0.5f};
  in.viewport_w = 800.4f;
  in.viewport_h = 450.0f;
  in.pixels_per_point = 1.5f;
  const std::uint32_t tinted[] = {0, 40, 200};
  const std::uint32_t holes[] = {1, 2, 3, 100}; // only slots below the body count
  in.tinted = tinted;
  in.hole_marked = holes;
  in.section.plane = doc::SectionCustom{{0, 0, 5}, {0, 0, 2}, {3, 0, 0}};
  in.section.offset = 1.0f;
  in.section.hatch = false;
  const Globals g = scene_globals(in);
  EXPECT_EQ(g.viewport, (Vec4f{1201, 675, 0, 0}));
  EXPECT_EQ(g.tint, (std::array<std::uint32_t, 4>{1u, 1u << 8, 0, 0}));
  EXPECT_EQ(g.hole, (std::array<std::uint32_t, 4>{0b110u, 0, 0, 0}));
  EXPECT_EQ(g.flags[0], 0u);
  EXPECT_EQ(g.clip_plane, (Vec4f{0, 0, 1, 6}));
  EXPECT_EQ(g.plane_u, (Vec4f{1, 0, 0, 2}));
  EXPECT_EQ(g.plane_v, (Vec4f{0, 1, 0, 0}));
  const Vec3f eye = camera_eye(in.camera);
  EXPECT_EQ(g.eye, (Vec4f{eye[0], eye[1], eye[2], 1}));
  // The key light comes from above, left of and behind the viewer.
  const CameraBasis b = camera_basis(in.camera);
  const Vec3f l{g.light_dir[0], g.light_dir[1], g.light_dir[2]};
  EXPECT_NEAR(vdot(l, l), 1.0f, 1e-5f);
  EXPECT_GT(vdot(l, b.up), 0.0f);
  EXPECT_LT(vdot(l, b.right), 0.0f);
  EXPECT_LT(vdot(l, b.forward), 0.0f);
  EXPECT_EQ(g.looks, looks_table());

  in.section.plane = doc::SectionXz{};
  in.section.enabled = true;
  const Globals xz = scene_globals(in);
  EXPECT_EQ(xz.flags[0], 1u);
  EXPECT_EQ(xz.plane_v, (Vec4f{0, 0, 1, 0}));
  EXPECT_EQ(xz.clip_plane, (Vec4f{0, 1, 0, 1}));
}

TEST(Scene, TheDemoDocumentThroughTheApp) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  StartupArgs args;
  args.demo = *demo_mode_from_word("vyber");
  args.stl = KOVRA_APP_TESTDATA "/kostka.stl";
  App app(ctx, args);
  for (int i = 0; i < 100 && !app.startup_finished(); ++i)
    driver.frame(app);
  ASSERT_TRUE(app.startup_finished());
  driver.frame(app);
  ASSERT_EQ(app.caches.bodies->size(), 3u);
  ASSERT_TRUE(app.scene.scene);
  EXPECT_EQ(app.scene.scene->opaque.size(), 3u);
  EXPECT_FALSE(app.scene.scene->lines.empty());
  EXPECT_EQ(app.gpu_resources, nullptr);     // no GPU in the fake
  EXPECT_EQ(driver.paints_before_gui(), 0u); // so no paint step is asked for
  const std::uint64_t builds = app.scene.scene_builds;
  for (int i = 0; i < 3; ++i)
    driver.frame(app);
  EXPECT_EQ(app.scene.scene_builds, builds); // idle frames rebuild nothing
  // Hiding a body in the view removes it from the scene.
  app.view_hidden.push_back(app.caches.bodies->front().id);
  app.caches.scene_dirty = true;
  driver.frame(app);
  EXPECT_EQ(app.scene.scene->opaque.size(), 2u);
}

// The scene lines drawn in the sketch colour, as their end points.
std::vector<Vec3f> sketch_line_points(const App& app) {
  std::vector<Vec3f> out;
  for (const LineStrips& strips : app.scene.scene->strips)
    if (strips.color == kSketchColour)
      out.insert(out.end(), strips.points.begin(), strips.points.end());
  return out;
}

TEST(Scene, AFinishedSketchIsDrawnUntilItIsHidden) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(20, 10));
  t.settle();
  const std::vector<Vec3f> points = sketch_line_points(t.app());
  // The rectangle's four sides, each a strip of two points, at its corners on XY.
  ASSERT_EQ(points.size(), 8u);
  for (const Vec3f& corner : {Vec3f{0, 0, 0}, Vec3f{20, 0, 0}, Vec3f{20, 10, 0}, Vec3f{0, 10, 0}})
    EXPECT_EQ(std::ranges::count(points, corner), 2) << corner[0] << ", " << corner[1];

  t.app().panel_actions.push_back(ToggleStepShown{sketch});
  t.frames(2);
  EXPECT_TRUE(sketch_line_points(t.app()).empty());
  t.app().panel_actions.push_back(ToggleStepShown{sketch});
  t.frames(2);
  EXPECT_EQ(sketch_line_points(t.app()).size(), 8u);
}

} // namespace
} // namespace kovra::app
