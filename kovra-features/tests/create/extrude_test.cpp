/*
 * Checks that extrusions give the right solid and that its faces can be traced to what they came
 * from. A test builds rectangles with the shared helpers, runs one of the extrude calls, then
 * unwraps the result with must or reads the refusal with error_of. Solids are judged by volume,
 * bounding box and counts of face origins. Trimming to an object takes a finished extrusion as
 * input, so those tests make one first. The union tests touch results kept between calls, so they
 * clear them before counting or comparing.
 */
#include "kovra-features/src/create/extrude.hpp"

#include "kovra-features/src/combine.hpp"

#include "kovra-features/tests/create/profiles.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kovra::features {
namespace {

using namespace create_test;

// Returned as int so that it compares with plain literals.
int count(const std::vector<FaceOrigin>& origins, FaceOriginKind kind) {
  return static_cast<int>(
      std::count_if(origins.begin(), origins.end(), [&](const FaceOrigin& o) { return o.kind == kind; }));
}

// The second length matters only in the two-sided mode: 10 and 3 give −3 to 10, while the 99 of
// the other modes must leave no trace. Symmetric takes 10 as the whole length and puts 5 on each
// side.
TEST(FeatureExtrude, SpansBecomeKernelLengths) {
  struct Case {
    ExtrudeSpan span;
    double zmin, zmax;
  };
  const Case cases[] = {
      {{ExtrudeSpan::kOneSide, 10, 99}, 0, 10},
      {{ExtrudeSpan::kTwoSides, 10, 3}, -3, 10},
      {{ExtrudeSpan::kSymmetric, 10, 99}, -5, 5},
  };
  for (const Case& c : cases) {
    const ShapeResult r = must(feature_extrude(rect(0, 0, 2, 3), c.span, 0, kOpNewBody, std::nullopt));
    ASSERT_TRUE(r.shape);
    // The box lists the three minima, then the three maxima, so 2 and 5 are the z range.
    const std::vector<double> box = occt::shape_bounding_box_tight(r.shape);
    EXPECT_NEAR(box[2], c.zmin, 1e-7);
    EXPECT_NEAR(box[5], c.zmax, 1e-7);
    // Four sides, one for each line of the rectangle, plus the two ends.
    EXPECT_EQ(r.origins.size(), 6u);
    EXPECT_EQ(count(r.origins, FaceOriginKind::Side), 4);
  }
}

// When an input has several faults, the text shows which check ran first, so reordering the checks
// breaks these cases.
TEST(FeatureExtrude, ChecksComeFirst) {
  // A profile without loops. With lengths 5 and −5 the span adds up to nothing, and that is
  // reported before the missing loop.
  const CProfile broken{kXY, {}};
  EXPECT_EQ(error_of(feature_extrude(broken, {ExtrudeSpan::kTwoSides, 5, -5}, 0, kOpNewBody, std::nullopt)),
            "špatné zadání: nulová délka vysunutí");
  EXPECT_EQ(error_of(feature_extrude(broken, {ExtrudeSpan::kOneSide, 5, 0}, 0, kOpNewBody, std::nullopt)),
            "špatné zadání: profil nemá žádnou smyčku");
  // Profile and span are fine here; a cut without a target has nothing to cut.
  EXPECT_EQ(
      error_of(feature_extrude(rect(0, 0, 2, 2), {ExtrudeSpan::kOneSide, 5, 0}, 0, kOpCut, std::nullopt)),
      "špatné zadání: operace potřebuje cílové těleso");
  // The limit itself is refused: 89 is already too much.
  EXPECT_EQ(error_of(feature_extrude(rect(0, 0, 2, 2), {ExtrudeSpan::kOneSide, 5, 0}, 89, kOpNewBody,
                                     std::nullopt)),
            "jadro: úhel zkosení musí být menší než 89 stupňů");
  // The length is zero as well, yet the empty selection is what gets reported.
  EXPECT_EQ(error_of(feature_extrude_union({}, {ExtrudeSpan::kOneSide, 0, 0})),
            "špatné zadání: nejsou vybrané profily");
}

// The prism lies inside the box, so a join would give 4000. The expected volume is the prism
// alone, 2 × 2 × 5 = 20.
TEST(FeatureExtrude, NewBodyIgnoresTheTarget) {
  const ShapeHandle box = occt::shape_make_box(20, 20, 10).value();
  const ShapeResult r =
      must(feature_extrude(rect(0, 0, 2, 2), {ExtrudeSpan::kOneSide, 5, 0}, 0, kOpNewBody, ShapeRef(box)));
  EXPECT_NEAR(occt::shape_volume(r.shape), 20, 1e-7);
}

TEST(FeatureExtrude, CutIntoABoxKeepsEveryOrigin) {
  const ShapeHandle box = occt::shape_make_box(20, 20, 10).value();
  // A plane is nine numbers: origin, normal, x direction. This one is the top of the box, z = 10.
  const std::array<double, 9> top = {0, 0, 10, 0, 0, 1, 1, 0, 0};
  // From the top face 4 down into the box: the solid spans 0 to −4 along the normal.
  const ShapeResult r = must(
      feature_extrude(rect(5, 5, 15, 15, top), {ExtrudeSpan::kOneSide, -4, 0}, 0, kOpCut, ShapeRef(box)));
  ASSERT_TRUE(r.shape);
  // The box holds 20 × 20 × 10 = 4000 and the pocket takes 10 × 10 × 4 = 400.
  EXPECT_NEAR(occt::shape_volume(r.shape), 4000 - 400, 1e-6);
  // Six box faces, four pocket walls and the pocket bottom. The pocket leaves the top as one face
  // with a hole, so it is counted once.
  ASSERT_EQ(r.origins.size(), 11u);
  std::vector<std::int32_t> box_faces;
  for (const FaceOrigin& o : r.origins) {
    if (o.kind == FaceOriginKind::Face) {
      // Operand 0 is the target; the source is the face number in it, counted from 1.
      EXPECT_EQ(o.operand, 0);
      box_faces.push_back(o.source);
    }
  }
  // Sorted because the order of the faces in the result does not matter. Equality then shows that
  // no box face is lost or listed twice.
  std::sort(box_faces.begin(), box_faces.end());
  EXPECT_EQ(box_faces, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(count(r.origins, FaceOriginKind::Side), 4);
  // The pocket bottom is the far end of the extrusion.
  EXPECT_EQ(count(r.origins, FaceOriginKind::End), 1);
}

TEST(FeatureExtrude, UnionRefusesProfilesOfAnotherPlane) {
  const std::array<double, 9> shifted = {0, 0, 5, 0, 0, 1, 1, 0, 0};
  // The same flat surface and normal, but with the x direction turned by 90 degrees. The 2D
  // coordinates of the two profiles would then mean different points, so it counts as another
  // plane.
  const std::array<double, 9> turned = {0, 0, 0, 0, 0, 1, 0, 1, 0};
  for (const auto& plane : {shifted, turned}) {
    const CProfile profiles[] = {rect(0, 0, 10, 10), rect(5, 5, 15, 15, plane)};
    EXPECT_EQ(error_of(feature_extrude_union(profiles, {ExtrudeSpan::kOneSide, 2, 0})),
              "špatné zadání: profily neleží v jedné rovině");
  }
  // The same plane given with unnormalised directions is the same plane.
  const std::array<double, 9> scaled = {0, 0, 0, 0, 0, 3, 2, 0, 0};
  const CProfile same[] = {rect(0, 0, 10, 10), rect(5, 5, 15, 15, scaled)};
  const ShapeResult r = must(feature_extrude_union(same, {ExtrudeSpan::kOneSide, 2, 0}));
  // Two 10 × 10 squares share a 5 × 5 corner: 100 + 100 − 25 = 175. The overlap must count once.
  EXPECT_NEAR(occt::shape_volume(r.shape), 175 * 2, 1e-6);
}

// The union of separate profiles made again from the same profiles and span is the same solid
// with the same origins, analysed once; another span or another profile is analysed afresh.
TEST(FeatureExtrude, UnionMadeAgainIsTheSameSolidAnalysedOnce) {
  // Clears what earlier tests left behind, so the first union below is analysed afresh.
  feature_forget_made_verdicts();
  const CProfile apart[] = {rect(0, 0, 2, 2), rect(4, 0, 6, 2), rect(8, 0, 10, 2)};
  // Differs from the first set only in the top of the last rectangle, 3 instead of 2.
  const CProfile moved[] = {rect(0, 0, 2, 2), rect(4, 0, 6, 2), rect(8, 0, 10, 3)};
  const ShapeResult first = must(feature_extrude_union(apart, {ExtrudeSpan::kOneSide, 2, 0}));
  struct Case {
    const char* what;
    // A view, not a copy: the arrays above must outlive the cases.
    std::span<const CProfile> profiles;
    ExtrudeSpan span;
    // Expected growth of the reuse counter over one call.
    std::uint64_t reused;
  };
  const Case cases[] = {
      {"the same profiles and span", apart, {ExtrudeSpan::kOneSide, 2, 0}, 1},
      {"another depth", apart, {ExtrudeSpan::kOneSide, 3, 0}, 0},
      {"both sides", apart, {ExtrudeSpan::kSymmetric, 2, 0}, 0},
      {"one profile taller", moved, {ExtrudeSpan::kOneSide, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter keeps running, so only the difference around the call tells whether this union
    // was reused.
    const std::uint64_t before = feature_made_verdicts_reused();
    const ShapeResult again = must(feature_extrude_union(c.profiles, c.span));
    EXPECT_EQ(feature_made_verdicts_reused() - before, c.reused);
    EXPECT_TRUE(occt::shape_is_valid_checking_all(again.shape));
    if (c.reused == 1) {
      // Comparing the written text asks for an identical solid, which is stricter than an equal
      // volume.
      EXPECT_EQ(occt::shape_brep_write(again.shape).value(), occt::shape_brep_write(first.shape).value());
      EXPECT_EQ(again.origins, first.origins);
    }
  }
}

// Documents evaluate on threads of their own: each thread that makes the kept union gets a copy of
// its own, and the cuts they make with their copies at the same time are the one cut.
TEST(FeatureExtrude, UnionMadeOnSeveralThreadsAtOnceGivesEachItsOwnCopy) {
  feature_forget_made_verdicts();
  const CProfile apart[] = {rect(1, 1, 3, 3), rect(5, 1, 7, 3), rect(1, 5, 3, 7), rect(5, 5, 7, 7)};
  // Makes the union, cuts it out of a block and returns the text of both. The tool is written
  // after the cut, so a cut that altered its tool would show in the text too.
  const auto cut_text = [&] {
    const ShapeResult tool = must(feature_extrude_union(apart, {ExtrudeSpan::kOneSide, 4, 0}));
    const ShapeHandle block = occt::shape_make_box(8, 8, 4).value();
    const ShapeRef tools[] = {tool.shape};
    const ShapeResult cut = must(feature_combine(block, tools, 1));
    return occt::shape_brep_write(cut.shape).value() + occt::shape_brep_write(tool.shape).value();
  };
  // Runs before any thread starts: it gives the text to compare with, and the threads then ask for
  // a union that was already made once.
  const std::string alone = cut_text();
  // Sized at once because the threads hold references to the elements; growing the vector would
  // leave them dangling.
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (std::string& text : texts) {
    // Each thread writes its own string, so the strings need no lock.
    threads.emplace_back([&] { text = cut_text(); });
  }
  // The texts may be read only after the join, and a thread destroyed while still joinable ends
  // the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(text, alone);
  }
}

TEST(FeatureExtrude, FaceExtrusion) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  EXPECT_EQ(error_of(feature_extrude_face(box, 1, {ExtrudeSpan::kTwoSides, 2, -2})),
            "špatné zadání: nulová délka vysunutí");
  // A box has faces 1 to 6.
  EXPECT_EQ(error_of(feature_extrude_face(box, 9, {ExtrudeSpan::kOneSide, 2, 0})),
            "jadro: plocha neexistuje");
  // The whole length is 4, with 2 on each side of the face: 10 × 10 × 4 = 400.
  const ShapeResult r = must(feature_extrude_face(box, 1, {ExtrudeSpan::kSymmetric, 4, 0}));
  EXPECT_NEAR(occt::shape_volume(r.shape), 400, 1e-6);
  // The walls grow from the edges of a body face, not from profile segments, so they are Edge and
  // not Side.
  EXPECT_EQ(count(r.origins, FaceOriginKind::Edge), 4);
}

TEST(FeatureExtrudeToObject, TrimsAtAPlane) {
  const ShapeResult extrusion =
      must(feature_extrude(rect(0, 0, 10, 10), {ExtrudeSpan::kOneSide, 20, 0}, 0, kOpNewBody, std::nullopt));
  // The extrusion runs from z = 0 to 20. The part below z = 7 is kept because it starts at the
  // profile: 10 × 10 × 7 = 700. The direction of length 2 shows that it need not be a unit vector.
  const BoundaryPlane at7{{0, 0, 7, 0, 0, 1, 1, 0, 0}};
  const ShapeResult r = must(feature_extrude_to_object(extrusion, at7, {0, 0, 0}, {0, 0, 2}));
  ASSERT_TRUE(r.shape);
  EXPECT_NEAR(occt::shape_volume(r.shape), 700, 1e-6);
  EXPECT_EQ(count(r.origins, FaceOriginKind::Start), 1);
  // The new face at the boundary takes the place of the old far end.
  EXPECT_EQ(count(r.origins, FaceOriginKind::End), 1);
  EXPECT_EQ(count(r.origins, FaceOriginKind::Side), 4);
  EXPECT_NEAR(occt::shape_bounding_box_tight(r.shape)[5], 7, 1e-7);

  // Above the top of the extrusion at 20, so the plane cuts nothing.
  const BoundaryPlane beyond{{0, 0, 30, 0, 0, 1, 1, 0, 0}};
  EXPECT_EQ(error_of(feature_extrude_to_object(extrusion, beyond, {0, 0, 0}, {0, 0, 1})),
            "špatné zadání: hranice neprotíná celý profil vysunutí");
  EXPECT_EQ(error_of(feature_extrude_to_object(extrusion, at7, {0, 0, 0}, {0, 0, 0})),
            "špatné zadání: nulový směr");
  // Measured from a start point off both parts, nothing starts at the profile.
  EXPECT_EQ(error_of(feature_extrude_to_object(extrusion, at7, {0, 0, -3}, {0, 0, 1})),
            "špatné zadání: za hranici nic nezbylo");
}

TEST(FeatureExtrudeToObject, TrimsAtABodyFace) {
  const ShapeResult extrusion =
      must(feature_extrude(rect(0, 0, 10, 10), {ExtrudeSpan::kOneSide, 20, 0}, 0, kOpNewBody, std::nullopt));
  // Corner, then sizes: x and y from −5 to 15, z from 12 to 15. The slab reaches past the 10 × 10
  // profile on all four sides, so its bottom face crosses the whole section.
  const double n[] = {-5, -5, 12, 20, 20, 3};
  const ShapeHandle slab = occt::shape_make_primitive(0, n).value();
  // Face 5 of the slab is its bottom at z = 12.
  const ShapeResult r =
      must(feature_extrude_to_object(extrusion, BoundaryFace{slab, 5}, {0, 0, 0}, {0, 0, 1}));
  EXPECT_NEAR(occt::shape_volume(r.shape), 1200, 1e-6);
  EXPECT_EQ(count(r.origins, FaceOriginKind::End), 1);
}

TEST(FeatureExtrudeToObject, PartsThatAllStartAtTheProfileAreFused) {
  // A vertical cylinder face splits the extrusion into a core and a shell, both standing on the
  // profile plane: the kept parts are fused back into the whole extrusion.
  const ShapeResult extrusion =
      must(feature_extrude(rect(0, 0, 30, 10), {ExtrudeSpan::kOneSide, 20, 0}, 0, kOpNewBody, std::nullopt));
  // A point on the axis, the axis direction, radius and height. The post runs from z = −5 to 25,
  // past both ends of the extrusion, and its radius of 3 keeps it inside the width of 10.
  const double c[] = {15, 5, -5, 0, 0, 1, 3, 30};
  const ShapeHandle post = occt::shape_make_primitive(1, c).value();
  // Face numbers start at 1, so 0 means that no cylinder face was found.
  std::int32_t side = 0;
  for (std::int32_t f = 1; f <= occt::shape_face_count(post); ++f) {
    const auto info = occt::shape_face_info(post, f);
    if (info && std::holds_alternative<occt::CylinderFaceInfo>(*info)) {
      side = f;
    }
  }
  ASSERT_GT(side, 0);
  const ShapeResult r =
      must(feature_extrude_to_object(extrusion, BoundaryFace{post, side}, {0, 0, 0}, {0, 0, 1}));
  ASSERT_TRUE(r.shape);
  // Core and shell together: 30 × 10 × 20 = 6000. Losing either part would show here.
  EXPECT_NEAR(occt::shape_volume(r.shape), 6000, 1e-6);
  EXPECT_EQ(count(r.origins, FaceOriginKind::Side), 4);
  // At least one, since the core's disc and the ring around it may stay separate faces after the
  // fuse.
  EXPECT_GE(count(r.origins, FaceOriginKind::Start), 1);
  EXPECT_GE(count(r.origins, FaceOriginKind::End), 1);
  // The post only marks the boundary: none of its faces may remain in the solid, and the fuse may
  // not lose an origin.
  EXPECT_EQ(count(r.origins, FaceOriginKind::Face), 0);
  EXPECT_EQ(count(r.origins, FaceOriginKind::Unknown), 0);
}

} // namespace
} // namespace kovra::features
