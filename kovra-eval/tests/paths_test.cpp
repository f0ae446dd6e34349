// Paths: sketch curves chained end to end, edges of a kernel solid joined, and the checks the
// path steps share. Chains are measured through the kernel (start frame and length of the wire).

#include "kovra-eval/src/lib/paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-occt/src/boolean.hpp"

namespace kovra::eval {
namespace {

using sketch::CSeg;
using sketch::CSegArc;
using sketch::CSegCircle;
using sketch::CSegLine;
using sketch::CSegSpline;
using sketch::Vec2;
using test::expect_near3;
using test::Scene;

// Step ids under which the scenes register their outputs. They must differ from each other and
// from 6 and 7, which EdgesOfOneSolid uses for its other bodies.
constexpr doc::StepId kSketch = 3;
constexpr doc::StepId kPathBox = 5;

// A sketch on the XY plane whose curves are the given segments with ids 1, 2, 3 …
Scene sketch_scene(std::vector<CSeg> segs) {
  Scene s;
  auto sketch = std::make_shared<CSketch>();
  // On this plane the sketch point (u, v) lies at (u, v, 0) in space, so start frames can be
  // compared with sketch coordinates directly.
  sketch->plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  for (std::size_t i = 0; i < segs.size(); ++i)
    sketch->segs.push_back({i + 1, std::move(segs[i])});
  s.add_sketch(kSketch, std::move(sketch));
  return s;
}

CSeg line(Vec2 a, Vec2 b) {
  return CSegLine{a, b};
}

// Start and end of each segment in chain order, as the chain runs and not as the curve was drawn.
// Every segment must have ends, since the optional is dereferenced without a check.
std::vector<std::pair<Vec2, Vec2>> chain_ends(const SketchChain& chain) {
  std::vector<std::pair<Vec2, Vec2>> out;
  for (const CSeg& seg : chain.segments)
    out.push_back(*path_segment_ends(seg));
  return out;
}

TEST(Paths, SketchChains) {
  const Vec2 p0{0, 0}, p1{1, 0}, p2{1, 1}, p3{2, 1};
  using Ends = std::vector<std::pair<Vec2, Vec2>>;
  // The closed triangle has no free end, so its chain starts with the first curve as drawn, p1 to
  // p2. The third curve leaves p2 and comes next, then the second returns from p0 to p1. Segment
  // order thus follows the joints, not the order in the sketch.
  const struct {
    const char* what;
    std::vector<CSeg> segs;
    Ends ends;
    bool closed;
  } cases[] = {
      // L is the first curve with a free end: the chain starts there and runs backwards.
      {"M, L, F", {line(p1, p2), line(p2, p3), line(p0, p1)}, {{p3, p2}, {p2, p1}, {p1, p0}}, false},
      {"F, M, L", {line(p0, p1), line(p1, p2), line(p2, p3)}, {{p0, p1}, {p1, p2}, {p2, p3}}, false},
      {"closed triangle", {line(p1, p2), line(p0, p1), line(p2, p0)}, {{p1, p2}, {p2, p0}, {p0, p1}}, true},
  };
  for (const auto& c : cases) {
    Scene s = sketch_scene(c.segs);
    const auto ctx = s.ctx();
    // An empty list of curve ids stands for all curves of the sketch.
    const auto chain = sketch_path_chain(ctx, kSketch, {});
    ASSERT_TRUE(chain.has_value()) << c.what << ": " << chain.error();
    EXPECT_EQ(chain_ends(*chain), c.ends) << c.what;
    EXPECT_EQ(chain->closed, c.closed) << c.what;
    EXPECT_TRUE(ctx.warnings.empty());
  }
}

TEST(Paths, ArcsReversedRunTheOtherWay) {
  // A quarter about (0, 0) from (1, 0) to (0, 1), then a quarter about (0, 2) drawn from
  // (−1, 2) to (0, 1): the second is reversed and turns clockwise, so the path is π long.
  Scene s = sketch_scene({CSegArc{{1, 0}, {0, 1}, {0, 0}, true}, CSegArc{{-1, 2}, {0, 1}, {0, 2}, true}});
  const auto ctx = s.ctx();
  const auto chain = sketch_path_chain(ctx, kSketch, {});
  ASSERT_TRUE(chain.has_value()) << chain.error();
  ASSERT_EQ(chain->segments.size(), 2u);
  // Reversing an arc must swap its ends and flip its direction together. With the ends swapped but
  // ccw kept, the arc from (0, 1) to (−1, 2) would go the long way round, three quarters of a
  // turn, and the path would measure 2π instead of π.
  const auto& second = std::get<CSegArc>(chain->segments[1]);
  EXPECT_EQ(second.a, (Vec2{0, 1}));
  EXPECT_EQ(second.b, (Vec2{-1, 2}));
  EXPECT_FALSE(second.ccw);
  const auto path = resolve_path_ref(ctx, doc::PathSketch{{kSketch}, {}});
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(path->count, 2u);
  const auto frame = path_start_frame(*path);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  expect_near3(frame->start, {1, 0, 0}, 1e-9);
  // Counterclockwise about (0, 0), the path leaves (1, 0) straight along +y. The tangent is
  // compared more loosely than the start point.
  expect_near3(frame->tangent, {0, 1, 0}, 1e-3);
  EXPECT_NEAR(frame->length, std::numbers::pi, 1e-4);
}

TEST(Paths, SingleCurves) {
  {
    // A circle alone is a closed path starting at centre + (r, 0).
    Scene s = sketch_scene({CSegCircle{{2, 3}, 4}});
    const auto ctx = s.ctx();
    const auto chain = sketch_path_chain(ctx, kSketch, {});
    ASSERT_TRUE(chain.has_value());
    EXPECT_TRUE(chain->closed);
    const auto path = resolve_path_ref(ctx, doc::PathSketch{{kSketch}, {}});
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->count, 1u);
    const auto frame = path_start_frame(*path);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    // The centre (2, 3) plus radius 4 along x gives (6, 3); the length is 2π · 4 = 8π.
    expect_near3(frame->start, {6, 3, 0}, 1e-9);
    EXPECT_NEAR(frame->length, 8 * std::numbers::pi, 1e-3);
  }
  {
    // A spline of two points is a straight line (kind 0 in the wire data).
    Scene s = sketch_scene({CSegSpline{{{0, 0}, {3, 4}}}});
    const auto ctx = s.ctx();
    const auto path = resolve_path_ref(ctx, doc::PathSketch{{kSketch}, {}});
    ASSERT_TRUE(path.has_value()) << path.error();
    ASSERT_EQ(path->count, 1u);
    EXPECT_EQ(path->numbers.front(), 0);
    // The points (0, 0) and (3, 4) are 5 apart, the length of a straight line.
    EXPECT_NEAR(path_start_frame(*path)->length, 5, 1e-9);
  }
  {
    // A longer spline becomes Bézier parts through its points.
    Scene s = sketch_scene({CSegSpline{{{0, 0}, {1, 1}, {2, 0}, {3, 1}}}});
    const auto ctx = s.ctx();
    const auto path = resolve_path_ref(ctx, doc::PathSketch{{kSketch}, {}});
    ASSERT_TRUE(path.has_value()) << path.error();
    // Four points leave three gaps, and each gap becomes one curve of the path.
    EXPECT_EQ(path->count, 3u);
    // The first number is the kind of the first curve: 2 for a Bézier part, against 0 for the
    // straight line above.
    EXPECT_EQ(path->numbers.front(), 2);
    expect_near3(path_start_frame(*path)->start, {0, 0, 0}, 1e-9);
  }
}

TEST(Paths, DeletedCurveWarnsAndTheRestChains) {
  Scene s = sketch_scene({line({0, 0}, {1, 0}), line({5, 5}, {6, 6}), line({1, 0}, {1, 1})});
  const auto ctx = s.ctx();
  // Id 9 does not exist: it is skipped with one warning and does not fail the path. Curve 2 does
  // exist but is not listed, so its distant line from (5, 5) to (6, 6) does not break the chain of
  // 1 and 3, which meet at (1, 0).
  const doc::SketchEntityId listed[] = {1, 9, 3};
  const auto chain = sketch_path_chain(ctx, kSketch, listed);
  ASSERT_TRUE(chain.has_value()) << chain.error();
  EXPECT_EQ(chain->segments.size(), 2u);
  EXPECT_EQ(ctx.warnings, std::vector<std::string>{"křivka náčrtu 9 už neexistuje"});
}

TEST(Paths, SketchChainErrors) {
  // The T-junction has three lines meeting at (0, 0), where a chain can join only two; the gap is
  // 0.1 wide, far more than rounding. A one-point spline is refused although its point touches the
  // line's end. When the listed ids are all missing, nothing is left to chain and the error is the
  // same as for an empty sketch.
  const struct {
    const char* what;
    std::vector<CSeg> segs;
    std::vector<doc::SketchEntityId> listed;
    std::string error;
  } cases[] = {
      {"T-junction",
       {line({0, 0}, {1, 0}), line({0, 0}, {0, 1}), line({0, 0}, {-1, 0})},
       {},
       "křivky cesty netvoří jeden souvislý řetěz"},
      {"a gap",
       {line({0, 0}, {1, 0}), line({1.1, 0}, {2, 0})},
       {},
       "křivky cesty netvoří jeden souvislý řetěz"},
      {"a circle among lines",
       {line({0, 0}, {1, 0}), CSegCircle{{0, 0}, 1}},
       {},
       "kružnice může být jen samostatná uzavřená cesta"},
      {"a spline of one point", {line({0, 0}, {1, 0}), CSegSpline{{{1, 0}}}}, {}, "prázdná křivka"},
      {"only missing curves", {line({0, 0}, {1, 0})}, {7}, "cesta nemá žádnou křivku"},
      {"an empty sketch", {}, {}, "cesta nemá žádnou křivku"},
  };
  for (const auto& c : cases) {
    Scene s = sketch_scene(c.segs);
    const auto ctx = s.ctx();
    const auto got = resolve_path_ref(ctx, doc::PathSketch{{kSketch}, c.listed});
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
  // The step has an output here, but one that carries no sketch result, and this is reported as a
  // sketch not computed.
  Scene s;
  s.add_output(kSketch, std::make_shared<doc::COut>());
  const auto ctx = s.ctx();
  EXPECT_EQ(resolve_path_ref(ctx, doc::PathSketch{{kSketch}, {}}).error(), "náčrt není spočítaný");
}

TEST(Paths, EdgesOfOneSolid) {
  Scene s;
  s.add_exact(kPathBox, occt::shape_make_box(10, 20, 30));
  s.add_exact(6, occt::shape_make_box(1, 1, 1));
  s.add_mesh(7, {{{0, 0, 0}, {1, 0, 0}}});
  const auto& box = s.body(kPathBox);
  // e1 and e2 meet at the corner (10, 0, 0). The third edge runs along y = 20, z = 30 and shares
  // no corner with e1, so those two cannot form one path.
  const auto e1 = s.edge_ref(kPathBox, test::edge_between(box, {0, 0, 0}, {10, 0, 0}));
  const auto e2 = s.edge_ref(kPathBox, test::edge_between(box, {10, 0, 0}, {10, 20, 0}));
  const auto far = s.edge_ref(kPathBox, test::edge_between(box, {0, 20, 30}, {10, 20, 30}));
  {
    const auto ctx = s.ctx();
    // The edges are passed as e2, e1 and still join into one path of length 10 + 20 = 30.
    const auto path = resolve_path_ref(ctx, std::vector<doc::TopoRef>{e2, e1});
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->count, 2u);
    const auto frame = path_start_frame(*path);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    // The samples cut the corner by less than one sample spacing.
    EXPECT_NEAR(frame->length, 30, 0.01);
  }
  // A copy of e1 whose name is built from faces 77 and 78, which a box of six faces does not have.
  // Whatever else the reference copies from e1 must not be enough to find the edge.
  doc::TopoRef lost = e1;
  lost.name = doc::edge_name_from_faces({test::face_name(kPathBox, 77), test::face_name(kPathBox, 78)}, 0);
  // One bad reference refuses the whole path, even next to a good e1; unlike a deleted sketch
  // curve, a lost edge is not skipped with a warning. A face reference among the edges gets the
  // same error as a lost edge.
  const struct {
    const char* what;
    std::vector<doc::TopoRef> edges;
    std::string error;
  } cases[] = {
      {"no edge", {}, "cesta nemá žádnou hranu"},
      {"mesh edges", {s.edge_ref(7, 0)}, "hrany STL nejdou použít jako cesta"},
      {"edges of two bodies", {e1, s.edge_ref(6, 0)}, "hrany cesty musí být na jednom tělese"},
      {"a lost edge", {e1, lost}, "hrana cesty nenalezena"},
      {"a face", {e1, s.face_ref(kPathBox, 0)}, "hrana cesty nenalezena"},
      {"a missing body", {doc::TopoRef{{99, 0}, e1.name, {}}}, doc::body_id_label({99, 0}) + " neexistuje"},
  };
  for (const auto& c : cases) {
    const auto ctx = s.ctx();
    const auto got = resolve_path_ref(ctx, c.edges);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
  // Edges that do not join: the kernel's text as a kernel error.
  const auto ctx = s.ctx();
  // Both edges are found, so the failure comes from joining them. Only the prefix is compared,
  // since the rest is the kernel's wording.
  const auto apart = resolve_path_ref(ctx, std::vector<doc::TopoRef>{e1, far});
  ASSERT_FALSE(apart.has_value());
  EXPECT_TRUE(apart.error().starts_with("jadro: ")) << apart.error();
}

// The accepted range is above 0 up to and including 1, with a little slack at the top for
// rounding. "1.0000000005" exceeds 1 by 5e-10 and comes back as exactly 1, which EXPECT_EQ checks
// without tolerance; "1.00001" exceeds it by 1e-5 and is refused. The low end is strict, so "0"
// fails.
TEST(Paths, FractionAlongAPath) {
  Scene s;
  const auto ctx = s.ctx();
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"0.25", 0.25}, {"1", 1.0}, {"1.0000000005", 1.0}, {"1.00001", {}}, {"0", {}},
               {"-0.5", {}},   {"1/0", {}}};
  for (const auto& c : cases) {
    const auto got = check_path_fraction(ctx, c.text);
    if (c.value) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.value) << c.text;
    } else if (got.has_value()) {
      ADD_FAILURE() << c.text << " accepted as " << *got;
    } else if (doc::eval_expr_number(ctx, c.text)) {
      // The range message is expected only when the text evaluates to a number. If it does not,
      // the evaluator's own error applies, which the unknown name after the loop checks.
      EXPECT_EQ(got.error(), "vzdálenost podél cesty musí být v rozsahu 0 až 1") << c.text;
    }
  }
  EXPECT_EQ(check_path_fraction(ctx, "neznamy").error(), doc::eval_expr_number(ctx, "neznamy").error());
  EXPECT_EQ(step_error_from_text("drát nejde rozdělit"), "jadro: drát nejde rozdělit");
}

TEST(Paths, ProfilesAndFaceOrigins) {
  sketch::CProfile square;
  square.plane = {0, 0, 5, 0, 0, 1, 1, 0, 0};
  // A square with a circular hole: the outer loop has four curves, the inner one a single circle.
  square.loops = {{line({0, 0}, {2, 0}), line({2, 0}, {2, 2}), line({2, 2}, {0, 2}), line({0, 2}, {0, 0})},
                  {CSegCircle{{1, 1}, 0.5}}};
  const auto loops = path_segments_to_wire(square);
  // For a profile the count is the number of loops, 2 here, not the number of curves as it is for
  // a path.
  EXPECT_EQ(loops.count, 2u);
  ASSERT_FALSE(loops.numbers.empty());
  // Profile data begins with a curve count, whereas path data begins with the kind of its first
  // curve, so the two layouts must not be read alike.
  EXPECT_EQ(loops.numbers.front(), 4); // the first loop's curve count

  auto box = occt::shape_make_box(1, 2, 3);
  ASSERT_TRUE(box.has_value());
  // A freshly made box has no history, yet the table still holds one entry per face, each with the
  // default value.
  const auto none = shape_face_origin_table(*box);
  ASSERT_EQ(none.size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(none, [](const auto& o) { return o == features::FaceOrigin{}; }));
  // The first nine numbers are the identity, so nothing turns; the last three move the box by 5
  // along x.
  const double shift[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
  auto moved = occt::shape_move_by_matrix(*box, shift);
  ASSERT_TRUE(moved.has_value());
  // Moving keeps the order of the faces. Origins count faces from one while the table counts from
  // zero, so entry 0 names face 1 and entry 5 names face 6.
  const auto table = shape_face_origin_table(*moved);
  ASSERT_EQ(table.size(), 6u);
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(table[i],
              (features::FaceOrigin{features::FaceOriginKind::Face, 0, static_cast<std::int32_t>(i + 1)}));
  // Moving made a new shape and left the first one with the test, so both handles have to be
  // released here.
  occt::shape_handle_drop(std::move(*box));
  occt::shape_handle_drop(std::move(*moved));
}

} // namespace
} // namespace kovra::eval

namespace kovra::eval {
namespace {

TEST(Paths, SweepProfilesOfRegionsAndFaces) {
  Scene s;
  auto sketch = std::make_shared<CSketch>();
  sketch->plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  sketch::CProfile square;
  square.plane = sketch->plane;
  square.loops = {{CSegLine{{0, 0}, {2, 0}}, CSegLine{{2, 0}, {2, 2}}, CSegLine{{2, 2}, {0, 2}},
                   CSegLine{{0, 2}, {0, 0}}}};
  // The ids of the curves each loop was made from, in the same nesting as the loops. They must
  // come out unchanged in the naming, where the swept faces can be traced back to sketch curves.
  square.sources = {{1, 2, 3, 4}};
  sketch->profiles = {square};
  s.add_sketch(kSketch, std::move(sketch));
  s.add_exact(kPathBox, occt::shape_make_box(10, 20, 30));
  const auto ctx = s.ctx();

  // With no region listed, the sketch's profiles are taken, here the one square.
  const auto regions = sweep_profile_faces(ctx, doc::ProfileSketch{{kSketch}, {}});
  ASSERT_TRUE(regions.has_value()) << regions.error();
  ASSERT_EQ(regions->size(), 1u);
  EXPECT_EQ((*regions)[0].loops.count, 1u);
  ASSERT_TRUE((*regions)[0].naming.has_value());
  EXPECT_EQ((*regions)[0].naming->sketch, kSketch);
  EXPECT_EQ((*regions)[0].naming->loops, (std::vector<std::vector<std::uint64_t>>{{1, 2, 3, 4}}));

  // The point (5, 10, 30) is the middle of the box's top face. A face taken from a body has no
  // sketch curves behind it, so its profile comes without naming.
  const auto face =
      sweep_profile_faces(ctx, s.face_ref(kPathBox, test::face_at(s.body(kPathBox), {5, 10, 30})));
  ASSERT_TRUE(face.has_value()) << face.error();
  ASSERT_EQ(face->size(), 1u);
  EXPECT_EQ((*face)[0].loops.count, 1u);
  EXPECT_EQ((*face)[0].loops.numbers.front(), 4); // four edges around the face
  EXPECT_FALSE((*face)[0].naming.has_value());
}

} // namespace
} // namespace kovra::eval

namespace kovra::eval {
namespace {

TEST(Paths, FinishingASweptSolid) {
  Scene s;
  const auto ctx = s.ctx();
  {
    auto box = occt::shape_make_box(1, 2, 3);
    ASSERT_TRUE(box.has_value());
    // The shape is moved in, so the test has no handle left to release. The null argument leaves
    // out the naming a sketch profile would bring.
    const auto named = finish_swept_solid(ctx, std::move(*box), nullptr, "Tažení");
    ASSERT_TRUE(named.has_value()) << named.error();
    ASSERT_NE(named->elements, nullptr);
    EXPECT_EQ(named->elements->faces.size(), 6u);
    EXPECT_EQ(named->elements->edges.size(), 12u);
    // Faces are named even without sketch naming; their origin is then the step being evaluated.
    EXPECT_EQ(std::get<doc::FaceName>(named->elements->faces[0].name).origin, doc::OriginId{s.step.id});
  }
  {
    // Two boxes apart have nothing in common: a result without faces.
    auto a = occt::shape_make_box(1, 1, 1);
    auto b = occt::shape_make_box(1, 1, 1);
    // Moves the second unit box to x from 5 to 6, clear of the first one at 0 to 1.
    const double shift[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
    auto far = occt::shape_move_by_matrix(*b, shift);
    auto none = occt::shape_boolean(*a, *far, 2, false);
    // The kernel reports success for an empty intersection, so a missing error does not prove
    // there is a solid. The face count of 0 confirms that the next call really gets an empty
    // shape.
    ASSERT_TRUE(none.has_value()) << none.error();
    ASSERT_EQ(occt::shape_face_count(*none), 0);
    // The refusal starts with the label passed in, so the user sees which operation failed.
    const auto refused = finish_swept_solid(ctx, std::move(*none), nullptr, "Tažení");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Tažení: výsledné těleso není platné");
    // Three handles are still held here: the two boxes and the moved copy. The empty result is not
    // among them because it was moved into the finishing call, even though that call refused it.
    for (auto* h : {&*a, &*b, &*far})
      occt::shape_handle_drop(std::move(*h));
  }
}

} // namespace
} // namespace kovra::eval
