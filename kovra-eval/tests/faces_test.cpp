// Face selections on one body, the replacement body of a single-body result, and element
// references with their warnings.

#include "kovra-eval/src/lib/faces.hpp"

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

using doc::FaceName;
using test::StepUnderTest;

// Makes an exact 10 mm cube whose elements are named from the key's step, so cubes from different
// steps carry different face names. The default body name is the one the single-body test expects
// to find again on the result.
CBody box_body(BodyId key, std::string name = "Těleso3") {
  auto shape = occt::shape_make_box(10, 10, 10);
  EXPECT_TRUE(shape.has_value());
  // The names are read from the shape here, before the next statement moves the shape into the
  // body; the two cannot be swapped.
  auto map = std::make_shared<const doc::ElementMap>(name_primitive_elements(*shape, key.step, "box"));
  auto body = new_exact_body_from_shape(0.05, std::move(*shape), key, std::move(name), std::move(map));
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

// The face index counts from zero. The reference carries no position hint, so it can be found by
// its name or its origin but not by its place.
doc::TopoRef ref_to(const CBody& body, std::size_t face) {
  return doc::TopoRef{body.key, body.elements->faces[face].name, std::nullopt};
}
// Origin 1 is the step of the first cube, but the role matches none of its faces, and without a
// hint there is no position to fall back on.
doc::TopoRef lost_ref(BodyId body) {
  return doc::TopoRef{body, FaceName{doc::OriginId{1}, "nikde", {}, 0}, std::nullopt};
}

struct Bodies {
  // The step is not evaluated here: the tests call the helpers with its context. Its id, 20,
  // becomes the origin of the new faces in the single-body test.
  StepUnderTest step{test::kind_at(test::kDeleteKind), 20};
  Bodies() {
    step.add_input(box_body(BodyId{1, 0}));
    step.add_input(box_body(BodyId{2, 0}));
    // The temporary cube lives to the end of this full expression, so its geometry is still there
    // while it is being meshed.
    auto cube = body_geom_as_mesh(*body_geom_ref(box_body(BodyId{9, 0})), 0.1);
    EXPECT_TRUE(cube.has_value());
    step.add_input(update_output_bodies(3, 0, "sit.stl", std::move(*cube)));
  }
  const CBody& body(BodyId id) const { return step.bodies.at(id).body; }
};

TEST(Faces, SelectionOnOneBody) {
  Bodies b;
  const CBody& one = b.body(BodyId{1, 0});
  {
    const auto ctx = b.step.ctx();
    const doc::TopoRef refs[] = {ref_to(one, 4), ref_to(one, 1), ref_to(one, 4), lost_ref(one.key)};
    auto sel = faces_on_one_body(ctx, refs);
    ASSERT_TRUE(sel.has_value()) << sel.error();
    // The selection counts faces from one, while ref_to counts from zero: indexes 4 and 1 come out
    // as 5 and 2.
    EXPECT_EQ(sel->faces, (std::vector<std::int32_t>{2, 5})); // sorted, the repeat once
    EXPECT_EQ(sel->body, one.key);
    EXPECT_EQ(sel->geom, one.geom);
    ASSERT_NE(sel->solid, nullptr);
    // A lost reference beside ones that resolve costs a warning, not the selection, and the
    // repeated face adds no warning of its own.
    EXPECT_EQ(ctx.warnings, (std::vector<std::string>{"plocha už neexistuje, vynechaná"}));
  }
  struct Case {
    const char* what;
    std::vector<doc::TopoRef> refs;
    std::string error;
    std::size_t warnings;
  };
  // The warning count shows how far a selection got before it was refused: zero for the mesh body
  // means its kind was checked before a lost reference could warn. The text for body {8, 1} counts
  // bodies from one, hence 2.
  const Case cases[] = {
      {"none", {}, "nejsou vybrané plochy", 0},
      {"all lost: one warning each",
       {lost_ref(one.key), lost_ref(one.key)},
       "žádná z vybraných ploch už neexistuje",
       2},
      {"another body, even after a lost first reference",
       {lost_ref(one.key), ref_to(b.body(BodyId{2, 0}), 0)},
       "všechny plochy musí být na jednom tělese",
       1},
      {"a mesh body before anything is resolved",
       {lost_ref(BodyId{3, 0}), lost_ref(BodyId{3, 0})},
       "plocha STL tu nejde použít, je potřeba přesné těleso",
       0},
      {"a missing body", {lost_ref(BodyId{8, 1})}, "těleso 2 z kroku 8 neexistuje", 0},
  };
  for (const Case& c : cases) {
    // Each case takes its own context, since the exact counts below must not include warnings of
    // the case before.
    const auto ctx = b.step.ctx();
    auto sel = faces_on_one_body(ctx, c.refs);
    ASSERT_FALSE(sel.has_value()) << c.what;
    EXPECT_EQ(sel.error(), c.error) << c.what;
    EXPECT_EQ(ctx.warnings.size(), c.warnings) << c.what;
  }
}

TEST(Faces, SingleBodyResultNumbersTheNewFacesAndKeepsTheKey) {
  Bodies b;
  const CBody& input = b.body(BodyId{1, 0});
  auto shape = occt::shape_make_box(10, 10, 12);
  ASSERT_TRUE(shape.has_value());
  using features::FaceOrigin;
  using features::FaceOriginKind;
  // One entry for each of the six faces, in face order. The last number of a Face entry is the
  // input's face counted from one, so the entry at index 5 with a 6 inherits the name of faces[5].
  features::ShapeResult result{{{FaceOriginKind::Face, 0, 1},
                                {FaceOriginKind::Unknown, 0, 0},
                                {FaceOriginKind::Face, 0, 3},
                                {FaceOriginKind::Unknown, 0, 0},
                                {FaceOriginKind::Unknown, 0, 0},
                                {FaceOriginKind::Face, 0, 6}},
                               std::move(*shape)};
  const auto ctx = b.step.ctx();
  auto out = finish_single_body_result(0.05, ctx, input.key, input, std::move(result), "replace");
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ((*out)->bodies.size(), 1u);
  EXPECT_TRUE((*out)->removed.empty());
  EXPECT_EQ((*out)->extra, nullptr);
  const CBody& made = (*out)->bodies[0];
  // Key and name come from the input, so the result takes that body's place instead of standing
  // beside it.
  EXPECT_EQ(made.key, input.key);
  EXPECT_EQ(made.name, "Těleso3");
  const auto& faces = made.elements->faces;
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_EQ(faces[0].name, input.elements->faces[0].name);
  EXPECT_EQ(faces[5].name, input.elements->faces[5].name);
  const doc::OriginId here{20};
  // The faces of unknown origin are numbered by a count of their own, not by their index: indexes
  // 1, 3 and 4 get 1, 2 and 3.
  EXPECT_EQ(faces[1].name, doc::ElemName(FaceName{here, "replace", {}, 1}));
  EXPECT_EQ(faces[3].name, doc::ElemName(FaceName{here, "replace", {}, 2}));
  EXPECT_EQ(faces[4].name, doc::ElemName(FaceName{here, "replace", {}, 3}));
}

TEST(Faces, ElementReferencesWithWarnings) {
  Bodies b;
  const CBody& one = b.body(BodyId{1, 0});
  const doc::ElementMap& map = *one.elements;
  struct Case {
    const char* what;
    doc::TopoRef ref;
    std::optional<std::uint32_t> index;
    std::string warning;
  };
  doc::TopoRef by_origin = ref_to(one, 2);
  std::get<FaceName>(by_origin.name).nth = 4; // only the origin agrees
  // Origin and role match nothing in the map, which leaves the hint copied from face 2 as the one
  // way to find it.
  doc::TopoRef by_position{one.key, FaceName{doc::OriginId{77}, "jinde", {}, 0}, map.faces[2].hint};
  // Unlike the selection above, the index found here counts from zero: a reference to face 2 gives
  // 2.
  const Case cases[] = {
      {"exact", ref_to(one, 2), 2, ""},
      {"by origin", by_origin, 2,
       "odkaz nalezen přibližně (podle vzniku): " + doc::elem_name_display(by_origin.name)},
      {"by position", by_position, 2,
       "odkaz nalezen přibližně (podle polohy): " + doc::elem_name_display(by_position.name)},
      {"lost", lost_ref(one.key), std::nullopt,
       "ztracený odkaz: " + doc::elem_name_display(lost_ref(one.key).name)},
  };
  for (const Case& c : cases) {
    const auto ctx = b.step.ctx();
    EXPECT_EQ(resolve_elem_ref_warn(ctx, map, c.ref), c.index) << c.what;
    if (c.warning.empty())
      EXPECT_TRUE(ctx.warnings.empty()) << c.what;
    else
      EXPECT_EQ(ctx.warnings, std::vector<std::string>{c.warning}) << c.what;
  }
}

} // namespace
} // namespace kovra::eval
