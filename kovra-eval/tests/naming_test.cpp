// Names of result elements: the order of names, the face-origin kinds, the two numbering passes,
// counted names of primitives and patterns, and mesh bodies, on real kernel and mesh shapes.

#include "kovra-eval/src/lib/naming.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

using doc::EdgeName;
using doc::ElementMap;
using doc::ElemName;
using doc::FaceName;
using doc::Source;
using doc::SourceSketch;
using features::FaceOrigin;
using features::FaceOriginKind;

// The defaults give a name with no sources and nth 0, which is what the routines are expected to
// give a face whose name nobody else in the result shares.
FaceName face(doc::StepId origin, std::string role, std::vector<Source> from = {}, std::uint32_t nth = 0) {
  return FaceName{doc::OriginId{origin}, std::move(role), std::move(from), nth};
}
Source sketch(doc::StepId step, std::uint64_t entity) {
  return SourceSketch{doc::OriginId{step}, entity};
}
// A face name can hold an element name as a source, and that element name holds face names again.
// The box puts the inner name behind an indirection so the types can nest.
Source elem(ElemName name) {
  return doc::Box<ElemName>{std::move(name)};
}
// std::get throws when the entry holds an edge or vertex name, so a wrongly filled face list fails
// the test instead of comparing garbage.
const FaceName& face_of(const doc::NamedElem& e) {
  return std::get<FaceName>(e.name);
}

// The box has a corner at the origin and extends along the positive axes, so the centre of its top
// face is (dx/2, dy/2, dz). Tests below rely on those coordinates.
occt::ShapeHandle box(double dx, double dy, double dz) {
  auto shape = occt::shape_make_box(dx, dy, dz);
  EXPECT_TRUE(shape.has_value());
  return std::move(*shape);
}

TEST(NameOrder, FollowsTheMembersInTheirOrder) {
  // Its face is below face(7, "z") by origin and by role. In the case that uses it the edge must
  // still sort higher, so the kind of the source has to be compared before any field.
  const ElemName edge_a = EdgeName{{face(1, "a")}, 0};
  struct Case {
    const char* what;
    FaceName lower, higher;
  };
  // Where two fields compete, the less significant one is set against the expected result: origin
  // 1 with role "z" must sort below origin 2 with role "a", and nth 7 without sources below nth 0
  // with one. Comparing fields in another order would flip such a row. The "ž" row works through
  // its first UTF-8 byte, 0xC5, which is negative as a signed char and would then sort before "z".
  const Case cases[] = {
      {"origin before role", face(1, "z"), face(2, "a")},
      {"a prefix sorts first", face(1, "side"), face(1, "side_corner")},
      {"bytes unsigned: ASCII before UTF-8", face(1, "z"), face(1, "ž")},
      {"role before sources", face(1, "a", {sketch(9, 9)}), face(1, "b")},
      {"sketch before elem", face(1, "a", {sketch(9, 9)}), face(1, "a", {elem(face(1, "a"))})},
      {"sketch by step then entity", face(1, "a", {sketch(2, 9)}), face(1, "a", {sketch(3, 1)})},
      {"shorter source list first", face(1, "a", {sketch(2, 1)}), face(1, "a", {sketch(2, 1), sketch(2, 0)})},
      {"face source before edge source", face(1, "a", {elem(face(7, "z"))}), face(1, "a", {elem(edge_a)})},
      {"sources before nth", face(1, "a", {}, 7), face(1, "a", {sketch(1, 1)}, 0)},
      {"nth last", face(1, "a", {}, 1), face(1, "a", {}, 2)},
  };
  // Both directions are checked because an ordering that is not antisymmetric breaks sorting and
  // sets. NameLess is checked as well, being the comparator the containers are given.
  for (const Case& c : cases) {
    EXPECT_TRUE(name_order(c.lower, c.higher) < 0) << c.what;
    EXPECT_TRUE(name_order(c.higher, c.lower) > 0) << c.what;
    EXPECT_TRUE(NameLess{}(c.lower, c.higher)) << c.what;
  }
  // Element names: face < edge < vertex whatever their fields; edges by faces, then length, nth.
  const ElemName f = face(9, "z");
  // The fields run against the kinds: the face has the higher origin and role than this edge, and
  // this edge has a higher nth than the vertex. Only the kind can produce the expected order.
  const ElemName e = EdgeName{{face(1, "a")}, 5};
  const ElemName v = doc::VertexName{{face(1, "a")}, 0};
  EXPECT_TRUE(name_order(f, e) < 0);
  EXPECT_TRUE(name_order(e, v) < 0);
  // The first edge lists one face and has nth 9, the second adds a face and has nth 0, so the
  // length of the list must be compared before nth.
  EXPECT_TRUE(name_order(ElemName{EdgeName{{face(1, "a")}, 9}},
                         ElemName{EdgeName{{face(1, "a"), face(1, "b")}, 0}}) < 0);
  // Two names built separately must compare as equal, not merely as unordered by address or
  // identity.
  EXPECT_TRUE(name_order(e, ElemName{EdgeName{{face(1, "a")}, 5}}) == 0);
}

TEST(Naming, PrimitiveBoxNamesSixFacesAndTwelveEdges) {
  const auto shape = box(10, 20, 30);
  const ElementMap map = name_primitive_elements(shape, 3, "box");
  ASSERT_EQ(map.faces.size(), 6u);
  ASSERT_EQ(map.edges.size(), 12u);
  EXPECT_TRUE(map.vertices.empty());
  // The role carries the face's zero-based position in the shape, prim_box_f0 to prim_box_f5. The
  // roles already differ, so nth stays 0.
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(face_of(map.faces[k]), face(3, "prim_box_f" + std::to_string(k)));
    // Every box face is planar: a centroid and a unit normal.
    ASSERT_TRUE(map.faces[k].hint.has_value());
    ASSERT_TRUE(map.faces[k].hint->normal.has_value());
  }
  // The top face (z = 30) by its hint.
  const auto top = std::find_if(map.faces.begin(), map.faces.end(), [](const doc::NamedElem& e) {
    // The thresholds leave room for rounding. Both hints can be dereferenced here because the loop
    // above has asserted them for all six faces.
    return e.hint->point[2] > 29.9 && (*e.hint->normal)[2] > 0.99;
  });
  ASSERT_NE(top, map.faces.end());
  EXPECT_NEAR(top->hint->point[0], 5.0, 1e-9);
  EXPECT_NEAR(top->hint->point[1], 10.0, 1e-9);

  // The set uses the same order as the naming code, so two edges whose names compare equal would
  // collapse into one entry and show up in the final count.
  std::set<ElemName, NameLess> distinct;
  for (const auto& e : map.edges) {
    const auto& edge = std::get<EdgeName>(e.name);
    ASSERT_EQ(edge.faces.size(), 2u);
    EXPECT_TRUE(NameLess{}(edge.faces[0], edge.faces[1])); // sorted, two different faces
    // Two faces of a box share at most one edge, so the pair of faces identifies it and no
    // numbering is needed.
    EXPECT_EQ(edge.nth, 0u);
    ASSERT_TRUE(e.hint.has_value());
    distinct.insert(e.name);
  }
  EXPECT_EQ(distinct.size(), 12u);
}

TEST(Naming, CountedNamesCarryTheFaceCount) {
  const auto shape = box(1, 1, 1);
  // The total is part of the role, so a shape with another number of faces gets entirely different
  // names. A stored reference then cannot silently land on whichever face now has the same
  // position.
  const ElementMap map = name_counted_elements(shape, 12, "vzor");
  ASSERT_EQ(map.faces.size(), 6u);
  EXPECT_EQ(face_of(map.faces[0]), face(12, "vzor_f0_of6"));
  EXPECT_EQ(face_of(map.faces[5]), face(12, "vzor_f5_of6"));
  EXPECT_EQ(map.edges.size(), 12u);
}

// The six faces of a unit box named through a table; operand 0 is a map of named faces and
// edges standing for the input body.
struct TableCase {
  const char* what;
  // Row i gives the origin of face i of the result. A table may be shorter than the shape; faces
  // past its end become "unknown".
  std::vector<FaceOrigin> table;
  std::vector<FaceName> expected; // all six faces
};

TEST(Naming, FaceOriginKinds) {
  // This step differs from the origins 5 and 2 used in the inputs, so an expected name shows
  // whether it was inherited from the operand or newly made by this step.
  constexpr doc::StepId step = 40;
  ElementMap operand;
  ElemName edge_name;
  edge_name.emplace<EdgeName>().faces = {face(5, "end"), face(5, "side", {sketch(2, 3)})};
  // An edge name is placed in the operand's face list on purpose, to show that copying a face
  // checks what kind of name it finds.
  ElemName not_a_face;
  not_a_face.emplace<EdgeName>().faces = {face(5, "x")};
  operand.faces.resize(2);
  operand.faces[0].name = face(5, "end");
  operand.faces[1].name = not_a_face;
  operand.edges.resize(1);
  operand.edges[0].name = edge_name;
  const ElementMap* operands[] = {&operand};
  // The sketch is step 2 and has two loops. The smallest entity of the first loop, 4, is
  // deliberately not its first, so the cap cases can tell the smallest from the first.
  ProfileSources sources{2, {{7, 4, 9}, {11, 12}}};

  const auto unknown = face(step, "unknown");
  // For faces and edges the first number is a zero-based operand and the second a one-based
  // element, so 0 and 3 both miss in a list of two faces. For sides both numbers are zero-based:
  // loop 1, segment 0 is entity 11, while loop 2 does not exist and gives 2 x 1000 + 3 = 2003.
  // Loop 1 has no segment 2, which gives 1002.
  const TableCase cases[] = {
      {"no table: every face unknown", {}, {unknown, unknown, unknown, unknown, unknown, unknown}},
      {"kind 1 copies the operand's face whole; missing sources and non-face entries are unknown",
       {{FaceOriginKind::Face, 0, 1},
        {FaceOriginKind::Face, 0, 2},
        {FaceOriginKind::Face, 0, 3},
        {FaceOriginKind::Face, 1, 1},
        {FaceOriginKind::Face, 0, 0}},
       {face(5, "end"), unknown, unknown, unknown, unknown, unknown}},
      {"kind 2 carries the edge's name, or the edge number",
       {{FaceOriginKind::Edge, 0, 1}, {FaceOriginKind::Edge, 0, 9}, {FaceOriginKind::Edge, 3, 4}},
       {face(step, "fillet", {elem(edge_name)}), face(step, "fillet", {}, 9), face(step, "fillet", {}, 4),
        unknown, unknown, unknown}},
      {"kind 3 is the role's corner at the vertex",
       {{FaceOriginKind::Vertex, 0, 5}},
       {face(step, "fillet_corner", {}, 5), unknown, unknown, unknown, unknown, unknown}},
      {"kind 4 from the profile segment, else loop x 1000 + segment",
       {{FaceOriginKind::Side, 1, 0},
        {FaceOriginKind::Side, 0, 2},
        {FaceOriginKind::Side, 2, 3},
        {FaceOriginKind::Side, 1, 2}},
       {face(step, "side", {sketch(2, 11)}), face(step, "side", {sketch(2, 9)}), face(step, "side", {}, 2003),
        face(step, "side", {}, 1002), unknown, unknown}},
      {"kinds 5 and 6 from the first loop's smallest entity",
       {{FaceOriginKind::Start, 0, 0}, {FaceOriginKind::End, 0, 0}},
       {face(step, "start", {sketch(2, 4)}), face(step, "end", {sketch(2, 4)}), unknown, unknown, unknown,
        unknown}},
  };
  const auto shape = box(1, 1, 1);
  for (const TableCase& c : cases) {
    // The four unknown faces of a short table are numbered apart like any duplicate.
    ElementMap map = name_result_elements(shape, c.table, step, operands, &sources, "fillet");
    ASSERT_EQ(map.faces.size(), 6u) << c.what;
    std::vector<FaceName> got;
    for (const auto& e : map.faces) {
      FaceName f = face_of(e);
      // The number is cleared for "unknown" alone. Elsewhere nth carries information, such as the
      // edge number 9 or the side number 2003, and must still match.
      if (f.role == "unknown")
        f.nth = 0;
      got.push_back(f);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // Without profile sources the caps name no sketch element.
  const std::vector<FaceOrigin> caps{{FaceOriginKind::Start, 0, 0}, {FaceOriginKind::End, 0, 0}};
  const ElementMap bare = name_result_elements(shape, caps, step, operands, nullptr, "");
  EXPECT_EQ(face_of(bare.faces[0]), face(step, "start"));
  EXPECT_EQ(face_of(bare.faces[1]), face(step, "end"));
}

TEST(Naming, FallbackNamesKeptFacesTheTableCannotName) {
  const auto shape = box(1, 1, 1);
  const std::vector<FaceOrigin> table(6, FaceOrigin{FaceOriginKind::Face, 0, 99});
  // The operand has no faces, so face 99 is missing for all six rows and naming has to turn to the
  // fallback.
  const ElementMap empty;
  const ElementMap* operands[] = {&empty};
  // The namer receives the zero-based face index and returns a role with its nth, or nothing, in
  // which case the face stays "unknown". Faces 0, 2 and 4 are answered here.
  const FallbackNamer namer = [](std::uint32_t i) -> std::optional<FallbackName> {
    if (i % 2 == 0)
      return FallbackName{"thread_flank", i};
    return std::nullopt;
  };
  const ElementMap map = name_result_elements(shape, table, 8, operands, nullptr, "", namer);
  EXPECT_EQ(face_of(map.faces[0]), face(8, "thread_flank", {}, 0));
  EXPECT_EQ(face_of(map.faces[2]), face(8, "thread_flank", {}, 2));
  // The three unnamed faces are "unknown" numbered 1, 2, 3.
  EXPECT_EQ(face_of(map.faces[1]), face(8, "unknown", {}, 1));
  EXPECT_EQ(face_of(map.faces[3]), face(8, "unknown", {}, 2));
  EXPECT_EQ(face_of(map.faces[5]), face(8, "unknown", {}, 3));
}

TEST(Naming, DuplicatesAreNumberedApartInTwoPasses) {
  const auto shape = box(1, 1, 1);
  // With no profile sources a side's nth is loop x 1000 + segment, so the tables below can choose
  // the starting nth of a name directly and set up collisions.
  auto nths = [&](std::vector<FaceOrigin> table) {
    const ElementMap map = name_result_elements(shape, table, 4, {}, nullptr, "");
    std::vector<std::uint32_t> out;
    for (const auto& e : map.faces)
      out.push_back(face_of(e).nth);
    return out;
  };
  const FaceOrigin side0{FaceOriginKind::Side, 0, 0}; // "side", nth 0 (no sources)
  const FaceOrigin side1{FaceOriginKind::Side, 0, 1}; // "side", nth 1
  // In the first table this name occurs once and keeps 0, while "end" occurs twice and becomes 1
  // and 2. The first of several equal names is renumbered too, so it does not keep 0.
  const FaceOrigin start{FaceOriginKind::Start, 0, 0};
  const FaceOrigin end{FaceOriginKind::End, 0, 0};
  // Three equal names become 1, 2, 3 in face order.
  EXPECT_EQ(nths({start, side0, side0, side0, end, end}), (std::vector<std::uint32_t>{0, 1, 2, 3, 1, 2}));
  // A face already named nth 1 coming first keeps it and pushes the others to 2, 3, 4.
  EXPECT_EQ(nths({side1, side0, side0, side0, start, end}), (std::vector<std::uint32_t>{1, 2, 3, 4, 0, 0}));
}

TEST(Naming, EdgesListTheirFacesInTheOrderOfNames) {
  // A prism-like labelling of a box: bottom "start", top "end", the four walls "side".
  const auto shape = box(2, 3, 4);
  // This map is made just for its normals, which tell top, bottom and walls apart. The kernel's
  // face order is not assumed; rows are added in the order of the probe's faces so that row i
  // still describes face i.
  const ElementMap probe = name_primitive_elements(shape, 1, "b");
  std::vector<FaceOrigin> table;
  for (const auto& e : probe.faces) {
    const double nz = (*e.hint->normal)[2];
    // A wall takes the current table size as its segment, so the four walls get different nth
    // values and are not renumbered as duplicates.
    table.push_back(nz > 0.5 ? FaceOrigin{FaceOriginKind::End, 0, 0}
                    : nz < -0.5
                        ? FaceOrigin{FaceOriginKind::Start, 0, 0}
                        : FaceOrigin{FaceOriginKind::Side, 0, static_cast<std::int32_t>(table.size())});
  }
  const ElementMap map = name_result_elements(shape, table, 6, {}, nullptr, "");
  std::size_t with_end = 0;
  for (const auto& e : map.edges) {
    const auto& faces = std::get<EdgeName>(e.name).faces;
    ASSERT_EQ(faces.size(), 2u);
    // In byte order "end" comes before "side" and "side" before "start". The top and bottom share
    // no edge, so the top's name must be first in its edges, with a wall second.
    if (faces[1].role == "end")
      ADD_FAILURE() << "\"end\" sorts before \"side\"";
    if (faces[0].role == "end") {
      EXPECT_EQ(faces[1].role, "side");
      ++with_end;
    }
  }
  // The top face is bounded by four edges, one for each wall.
  EXPECT_EQ(with_end, 4u);
}

// Face names inside a name, the name's own included.
std::size_t face_names_in(const ElemName& name);
std::size_t face_names_in(const FaceName& f) {
  // The face counts itself, then the faces inside its element sources; sketch sources add nothing.
  // A face made from an edge between two plain faces counts 3.
  std::size_t n = 1;
  for (const Source& s : f.from)
    if (const auto* e = std::get_if<doc::Box<ElemName>>(&s))
      n += face_names_in(**e);
  return n;
}
std::size_t face_names_in(const ElemName& name) {
  if (const auto* f = std::get_if<FaceName>(&name))
    return face_names_in(*f);
  std::size_t n = 0;
  // A name that is not a face is taken to be an edge here; std::get throws for a vertex name.
  for (const FaceName& f : std::get<EdgeName>(name).faces)
    n += face_names_in(f);
  return n;
}

TEST(Naming, DeepNamesAreBoundedWhenMade) {
  // Each generation names every face of a box from edge 1 of the previous generation's map: both
  // faces of that edge carry the whole history, so an unbounded name would double each time.
  const auto shape = box(1, 1, 1);
  const std::vector<FaceOrigin> from_edge(6, FaceOrigin{FaceOriginKind::Edge, 0, 1});
  ElementMap map = name_primitive_elements(shape, 1, "box");
  // Generations start after the primitive of step 1, so steps 2 to last make kMaxNameGenerations +
  // 1 of them, one more than the limit, and the last step must cut.
  constexpr doc::StepId last = kMaxNameGenerations + 2;
  for (doc::StepId step = 2; step <= last; ++step) {
    const ElementMap* operands[] = {&map};
    ElementMap next = name_result_elements(shape, from_edge, step, operands, nullptr, "fillet");
    // The new map is built from the old one through the operand pointer, so it has to be complete
    // before the old map is replaced.
    map = std::move(next);
    EXPECT_LE(name_generations(map.edges.front().name), kMaxNameGenerations) << step;
  }
  EXPECT_EQ(name_generations(map.faces.front().name), kMaxNameGenerations);
  // With two faces per edge, a face of g generations holds at most 2^(g+1) - 1 face names and an
  // edge twice that, 2^(g+2) - 2, just under the limit tested. For g = 1 that is 6 against 8.
  EXPECT_LT(face_names_in(map.edges.front().name), std::size_t{2} << (kMaxNameGenerations + 1));
  // The newest generations are kept: the face is the newest step's, made from an edge of faces
  // of the step before.
  const FaceName& newest = face_of(map.faces.front());
  EXPECT_EQ(newest.origin.id, last);
  const auto& edge = std::get<EdgeName>(*std::get<doc::Box<ElemName>>(newest.from.front()));
  EXPECT_EQ(edge.faces.front().origin.id, last - 1);
  // Bounding is the same on every run, so the names stay distinct and repeatable.
  const ElementMap* operands[] = {&map};
  EXPECT_EQ(name_result_elements(shape, from_edge, last + 1, operands, nullptr, "fillet"),
            name_result_elements(shape, from_edge, last + 1, operands, nullptr, "fillet"));
  // All six faces come from the same edge and start out with the same name, so their numbering
  // alone keeps them apart, and it must survive the cut.
  std::set<ElemName, NameLess> distinct;
  for (const auto& e : map.faces)
    distinct.insert(e.name);
  EXPECT_EQ(distinct.size(), 6u);
}

// Mesh bodies ---------------------------------------------------------------------------------

mesh::MeshBody triangulated(occt::ShapeHandle shape, double tolerance) {
  const BodyGeom geom{exact_solid_here(std::move(shape))};
  auto m = body_geom_as_mesh(geom, tolerance);
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}

// A latitude-longitude sphere: neighbouring facets meet at a few degrees only.
mesh::MeshBody uv_sphere(double r, int around, int rings) {
  // Ring 0 is the pole at +z and ring "rings" the pole at -z; i runs around the z axis.
  auto at = [&](int i, int j) {
    const double phi = std::numbers::pi * j / rings;
    const double theta = 2 * std::numbers::pi * i / around;
    return mesh::Vec3{r * std::sin(phi) * std::cos(theta), r * std::sin(phi) * std::sin(theta),
                      r * std::cos(phi)};
  };
  std::vector<std::array<mesh::Vec3, 3>> triangles;
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < around; ++i) {
      const auto a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
      // In the first ring a and d are both the pole, so this triangle would have no area and is
      // left out.
      if (j > 0)
        triangles.push_back({a, b, d});
      // In the last ring b and c meet at the other pole, so the second triangle is dropped there.
      // Both triangles wind counter-clockwise seen from outside, which keeps the surface
      // consistently oriented.
      if (j + 1 < rings)
        triangles.push_back({d, b, c});
    }
  auto body = mesh::mesh_body_from_points(triangles);
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

TEST(Naming, MeshBodiesAreNamedFromFlatGroupsAndSharpEdges) {
  const mesh::MeshBody cube = triangulated(box(10, 10, 10), 0.1);
  const ElementMap map = name_mesh_elements(cube, 14);
  // The triangles of one side are coplanar and form one flat group, so the mesh gets six faces
  // like the exact box. Their nth is the group index and starts at 0, unlike the numbering of
  // duplicates.
  ASSERT_EQ(map.faces.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(face_of(map.faces[k]), face(14, "mesh", {}, static_cast<std::uint32_t>(k)));
    ASSERT_TRUE(map.faces[k].hint && map.faces[k].hint->normal);
  }
  const mesh::SharpEdges sharp = mesh::mesh_sharp_edges(cube);
  // The highest id is read through the result of max_element, which must not be dereferenced for
  // an empty range.
  ASSERT_FALSE(sharp.ids.empty());
  const std::uint32_t highest = *std::max_element(sharp.ids.begin(), sharp.ids.end());
  // Ids count from zero, so a highest id of 11 stands for twelve named edges.
  ASSERT_EQ(map.edges.size(), std::size_t{highest} + 1);
  // A mesh edge is not named by the two faces it separates. Its list holds a single "mesh_edge"
  // face name whose nth is the edge id, and the edge's own nth stays 0.
  for (std::size_t k = 0; k < map.edges.size(); ++k) {
    EXPECT_EQ(map.edges[k].name,
              ElemName(EdgeName{{face(14, "mesh_edge", {}, static_cast<std::uint32_t>(k))}, 0}));
    EXPECT_FALSE(map.edges[k].hint.has_value());
  }
  EXPECT_TRUE(map.vertices.empty());

  // A finely faceted sphere has no sharp edges.
  const ElementMap round = name_mesh_elements(uv_sphere(5.0, 48, 24), 14);
  EXPECT_TRUE(round.edges.empty());
  EXPECT_FALSE(round.faces.empty());
}

TEST(Naming, NearestMeshFaceGroup) {
  const mesh::MeshBody cube = triangulated(box(10, 10, 10), 0.1);
  const ElementMap map = name_mesh_elements(cube, 1);
  // The face count serves as the "not found" value; the assertion after the loop rejects it before
  // the index is used.
  std::size_t top = map.faces.size();
  for (std::size_t k = 0; k < map.faces.size(); ++k)
    if ((*map.faces[k].hint->normal)[2] > 0.99)
      top = k;
  ASSERT_LT(top, map.faces.size());
  // At the top face's centre, with its normal or without one.
  auto hit = nearest_mesh_face_group(cube, doc::GeomHint{{5, 5, 10.4}, occt::Vec3{0, 0, 1}});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->index, top);
  // The point lies 0.4 above the plane z = 10 and over the middle of the face, so the distance is
  // measured straight down to the group.
  EXPECT_NEAR(hit->distance, 0.4, 1e-9);
  // Without a normal the distance alone decides: the point lies on the top face, while the side
  // walls are 5 away and the bottom 10.
  hit = nearest_mesh_face_group(cube, doc::GeomHint{{5, 5, 10}, std::nullopt});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->index, top);
  // A normal perpendicular to every flat group finds nothing, even at a group's centre.
  EXPECT_FALSE(nearest_mesh_face_group(cube, doc::GeomHint{{5, 5, 10}, occt::Vec3{0.6, 0.8, 0}}).has_value());
}

} // namespace
} // namespace kovra::eval
