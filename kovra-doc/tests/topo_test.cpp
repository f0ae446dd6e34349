/*
 * Checks how a stored topology reference is matched against the elements of a rebuilt body, and
 * how element names are built, ordered, migrated, relaxed and displayed. resolve_topo_ref weighs
 * the name against an optional position hint and returns the element's index with a match quality,
 * or an error text in Czech. A hint that agrees with an element can overrule the number in the
 * name; one that agrees with nothing leaves the name to decide. The small helpers build faces, map
 * elements and references, so each test states only the parts that matter to it.
 */
#include "kovra-doc/src/topo.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

// nth comes before from here, the reverse of their order in FaceName, so that the rarely needed
// sources can be left out.
FaceName face(StepId origin, std::string role, std::uint32_t nth = 0, std::vector<Source> from = {}) {
  return FaceName{OriginId{origin}, std::move(role), std::move(from), nth};
}
// The hint exists only when a point is given; a normal passed without a point is dropped.
NamedElem elem(ElemName n, std::optional<Vec3d> point = std::nullopt,
               std::optional<Vec3d> normal = std::nullopt) {
  NamedElem e{std::move(n), std::nullopt};
  if (point)
    e.hint = GeomHint{*point, normal};
  return e;
}
TopoRef ref(ElemName n, std::optional<Vec3d> point = std::nullopt,
            std::optional<Vec3d> normal = std::nullopt) {
  // The body is {5, 0} whatever origin the name carries, so a face named after step 6 is still
  // looked up through a reference to body 5.
  TopoRef r{{5, 0}, std::move(n), std::nullopt};
  if (point)
    r.hint = GeomHint{*point, normal};
  return r;
}

// A and B lie 10 apart, far beyond the 0.5 tolerance, so a hint at one can't match the other. Far
// matches neither.
const Vec3d A{0, 0, 0};
const Vec3d B{10, 0, 0};
const Vec3d Far{100, 100, 100};

TEST(Topo, ExactWithoutHint) {
  ElementMap m;
  m.faces = {elem(face(5, "start"), A), elem(face(5, "side"), B)};
  auto r = resolve_topo_ref(m, ref(face(5, "side")));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (TopoMatch{1, MatchQuality::Exact}));
}

TEST(Topo, ByPositionAndByOrigin) {
  ElementMap m;
  m.faces = {elem(face(5, "side", 0), A), elem(face(5, "side", 1), B)};
  // The name asks for nth 1, but the hint lies on face 0, which differs only in nth. Position wins
  // and the quality records it.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), A)), (TopoMatch{0, MatchQuality::ByPosition}));
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), B)), (TopoMatch{1, MatchQuality::Exact}));
  // No face lies near the hint, so the exact name still finds face 1, but the quality drops from
  // Exact to ByOrigin.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), Far)), (TopoMatch{1, MatchQuality::ByOrigin}));
  // Within 0.5 mm agrees, beyond does not.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), Vec3d{0.5, 0, 0})),
            (TopoMatch{0, MatchQuality::ByPosition}));
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), Vec3d{0.51, 0, 0})),
            (TopoMatch{1, MatchQuality::ByOrigin}));
}

TEST(Topo, NormalsMustAgreeUpToSign) {
  ElementMap m;
  m.faces = {elem(face(5, "side", 0), A, Vec3d{0, 0, 1}), elem(face(5, "side", 1), B, Vec3d{0, 0, 1})};
  // Opposite normal agrees.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), A, Vec3d{0, 0, -1})),
            (TopoMatch{0, MatchQuality::ByPosition}));
  // |dot| = 0.94 < 0.95 does not agree.
  const double s = std::sqrt(1 - 0.94 * 0.94);
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), A, Vec3d{s, 0, 0.94})),
            (TopoMatch{1, MatchQuality::ByOrigin}));
  const double s2 = std::sqrt(1 - 0.96 * 0.96);
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 1), A, Vec3d{s2, 0, 0.96})),
            (TopoMatch{0, MatchQuality::ByPosition}));
}

TEST(Topo, AmbiguousAndLost) {
  ElementMap m;
  m.faces = {elem(face(5, "side", 0), A), elem(face(5, "side", 1), B)};
  auto r = resolve_topo_ref(m, ref(face(5, "side", 3)));
  ASSERT_FALSE(r);
  // No face has nth 3, and without nth both faces fit, hence two candidates. The text counts parts
  // from one, so nth 3 is shown as 4.
  EXPECT_EQ(r.error(), "odkaz není jednoznačný (2 kandidátů): boční plocha z kroku 5 (část 4)");
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 3), Vec3d{10.2, 0, 0})),
            (TopoMatch{1, MatchQuality::ByPosition}));
  r = resolve_topo_ref(m, ref(face(6, "cut")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ztracený odkaz: řezná plocha z kroku 6");
  // No name matches, but the hint finds an element anywhere of the kind.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(6, "cut"), B)), (TopoMatch{1, MatchQuality::ByPosition}));
}

TEST(Topo, OneRelaxedCandidateLeft) {
  ElementMap m;
  m.faces = {elem(face(5, "start"), A), elem(face(5, "side", 0), B)};
  // Ignoring nth leaves one face with the role "side", so it is accepted although neither its
  // number nor the hint agrees.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side", 2), Far)), (TopoMatch{1, MatchQuality::ByOrigin}));
}

TEST(Topo, MigratedPrimNames) {
  ElementMap m;
  m.faces = {elem(face(5, "prim_bottom_f0"), A), elem(face(5, "prim_top_f1"), B)};
  // The reference uses the older form, role "prim_top" with nth 1. It is converted to
  // "prim_top_f1" with nth 0 before matching, so the result is Exact.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "prim_top", 1))), (TopoMatch{1, MatchQuality::Exact}));
  auto mig = migrate_elem_name(face(5, "prim_top", 2));
  ASSERT_TRUE(mig);
  EXPECT_EQ(*mig, ElemName{face(5, "prim_top_f2", 0)});
  // A role already ending in _f and digits yields no result, so a second migration changes
  // nothing. In the checks below "_fx" and a bare "_f" don't count as such endings and get a
  // suffix.
  EXPECT_FALSE(migrate_elem_name(face(5, "prim_top_f2")));
  EXPECT_EQ(*migrate_elem_name(face(5, "prim_box_front")), ElemName{face(5, "prim_box_front_f0")});
  EXPECT_EQ(*migrate_elem_name(face(5, "prim_a_fx", 1)), ElemName{face(5, "prim_a_fx_f1")});
  EXPECT_EQ(*migrate_elem_name(face(5, "prim_a_f", 1)), ElemName{face(5, "prim_a_f_f1")});
  EXPECT_FALSE(migrate_elem_name(face(5, "side", 1)));
  // Sources convert independently; edges sort their faces again and keep nth.
  auto nested = face(7, "side", 0, {Source{Box<ElemName>{ElemName{face(2, "prim_top", 1)}}}});
  auto mn = migrate_elem_name(nested);
  ASSERT_TRUE(mn);
  const auto& src = std::get<FaceName>(*mn).from[0];
  EXPECT_EQ(*std::get<Box<ElemName>>(src), ElemName{face(2, "prim_top_f1")});
  auto edge = edge_name_from_faces({face(5, "prim_z", 1), face(5, "prim_a", 0)}, 3);
  auto me = migrate_elem_name(edge);
  ASSERT_TRUE(me);
  EXPECT_EQ(*me, edge_name_from_faces({face(5, "prim_z_f1"), face(5, "prim_a_f0")}, 3));
}

TEST(Topo, TiesGoToTheFirstInMapOrder) {
  ElementMap m;
  m.faces = {elem(face(5, "side"), Vec3d{0.3, 0, 0}, Vec3d{0, 0, 1}),
             elem(face(5, "side"), Vec3d{-0.3, 0, 0}, Vec3d{0, 0, -1})};
  // Both faces carry the requested name, lie 0.3 from the hint and agree in normal up to sign. The
  // first one wins, so the order of the map affects the result.
  EXPECT_EQ(*resolve_topo_ref(m, ref(face(5, "side"), A, Vec3d{0, 0, 1})),
            (TopoMatch{0, MatchQuality::ByPosition}));
}

TEST(Topo, EmptyEdgeList) {
  ElementMap m;
  auto e = edge_name_from_faces({face(2, "side"), face(2, "end")}, 0);
  auto r = resolve_topo_ref(m, ref(e));
  ASSERT_FALSE(r);
  // The faces went in as side, end but are printed as end, side, because the edge constructor
  // sorts them.
  EXPECT_EQ(r.error(), "ztracený odkaz: hrana mezi: koncová plocha z kroku 2 a boční plocha z kroku 2");
  r = resolve_topo_ref(m, ref(e, A));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("ztracený odkaz: hrana mezi: "));
}

TEST(Topo, ConstructorsSortFaces) {
  const auto a = face(1, "end"), b = face(2, "start");
  EXPECT_EQ(edge_name_from_faces({b, a}, 0), edge_name_from_faces({a, b}, 0));
  // Repeated faces are kept: both calls reduce to the same sorted list, with a in it twice.
  EXPECT_EQ(vertex_name_from_faces({b, a, a}, 1), vertex_name_from_faces({a, b, a}, 1));
  EXPECT_NE(edge_name_from_faces({a, b}, 0), vertex_name_from_faces({a, b}, 0));
  // Order of names: origin, then role with a prefix first, then from, then nth.
  EXPECT_LT(face(1, "z"), face(2, "a"));
  EXPECT_LT(face(1, "side"), face(1, "sidewall"));
  // An empty from sorts before a filled one, so nth 5 against nth 0 is not consulted.
  EXPECT_TRUE((face(1, "s", 5) < face(1, "s", 0, {Source{SourceSketch{OriginId{1}, 1}}})));
  // A face sorts before an edge whatever they contain, since the kind of name is compared first.
  EXPECT_LT(ElemName{face(9, "z")}, edge_name_from_faces({}, 0));
  EXPECT_TRUE((Source{SourceSketch{OriginId{9}, 9}} < Source{Box<ElemName>{ElemName{face(0, "")}}}));
}

TEST(Topo, Relaxed) {
  auto e = edge_name_from_faces({face(5, "side", 2), face(5, "side", 1)}, 4);
  // Relaxing sets nth to 0 on the edge and on its faces but keeps origins and roles. That is how
  // references that differ only in numbering become candidates for each other.
  EXPECT_EQ(relax_elem_name(e), edge_name_from_faces({face(5, "side"), face(5, "side")}, 0));
  // Relaxing also reaches into nested element names, while both numbers of a sketch source stay as
  // they are.
  auto nested = face(
      7, "cut", 3, {Source{Box<ElemName>{ElemName{face(2, "x", 1)}}}, Source{SourceSketch{OriginId{1}, 4}}});
  EXPECT_EQ(relax_elem_name(nested), ElemName{face(7, "cut", 0,
                                                   {Source{Box<ElemName>{ElemName{face(2, "x")}}},
                                                    Source{SourceSketch{OriginId{1}, 4}}})});
}

TEST(Topo, DisplayTexts) {
  EXPECT_EQ(face_name_display(face(3, "side")), "boční plocha z kroku 3");
  // A part number appears only when nth is not zero, and is shown as nth + 1.
  EXPECT_EQ(face_name_display(face(3, "side", 2)), "boční plocha z kroku 3 (část 3)");
  EXPECT_EQ(face_name_display(face(3, "side", 0, {Source{SourceSketch{OriginId{2}, 5}}})),
            "boční plocha z kroku 3 z prvku 5 v náčrtu 2");
  // An unknown role is quoted as it stands instead of failing.
  EXPECT_EQ(face_name_display(face(3, "foo")), "plocha 'foo' z kroku 3");
  EXPECT_EQ(face_name_display(face(3, "start")), "počáteční plocha z kroku 3");
  EXPECT_EQ(face_name_display(face(3, "end")), "koncová plocha z kroku 3");
  EXPECT_EQ(face_name_display(face(3, "hole")), "plocha díry z kroku 3");
  EXPECT_EQ(face_name_display(face(3, "fillet")), "plocha zaoblení z kroku 3");
  EXPECT_EQ(face_name_display(face(3, "chamfer")), "plocha zkosení z kroku 3");
  EXPECT_EQ(face_name_display(face(4, "cut", 0, {Source{Box<ElemName>{ElemName{face(1, "end")}}}})),
            "řezná plocha z kroku 4 z (koncová plocha z kroku 1)");
  // The vertex's nth of 7 is left out of the text, so two vertices between the same faces read
  // alike. The text can't serve as a key.
  EXPECT_EQ(elem_name_display(vertex_name_from_faces({face(1, "end"), face(2, "side")}, 7)),
            "vrchol mezi: koncová plocha z kroku 1 a boční plocha z kroku 2");
}

} // namespace
} // namespace kovra::doc
