/*
 * Runs the modifying kernel operations on small boxes and cylinders whose resulting volume, area
 * or extent can be worked out by hand, and compares the kernel's answer with that number. A
 * typical test builds a solid, finds its faces by outward normal rather than by a fixed id, calls
 * one operation and then measures the result. Where the naming of faces matters, the test reads
 * the origin table: three integers per result face in face id order, so the entry of face id
 * starts at (id - 1) * 3 and its third number is the source face's id. Refused arguments are
 * checked by comparing the returned error text.
 */
#include "kovra-occt/src/modify/modify.hpp"

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kovra::occt {
namespace {

// Unwraps a result, or records a failure that doesn't stop the test and returns null. ADD_FAILURE
// is used because the fatal ASSERT macros can't appear in a function that returns a value; callers
// put ASSERT_TRUE on the handle before they measure it.
ShapeHandle must(KernelResult<ShapeHandle> result) {
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error();
    return nullptr;
  }
  return std::move(*result);
}

ShapeHandle box(double dx, double dy, double dz) {
  return must(shape_make_box(dx, dy, dz));
}

ShapeHandle cylinder(double r, double h) {
  // The eight numbers are a base point, an axis direction, the radius and the height, so the
  // cylinder stands on z = 0 and rises along +z.
  const double n[] = {0, 0, 0, 0, 0, 1, r, h};
  return must(shape_make_primitive(1, n));
}

// The planar face whose outward normal is the given axis direction.
std::int32_t face_with_normal(ShapeRef shape, const Vec3& normal) {
  for (std::int32_t id = 1; id <= shape_face_count(shape); ++id) {
    const auto info = shape_face_info(shape, id);
    if (info && std::holds_alternative<PlaneFaceInfo>(*info)) {
      const Vec3& n = std::get<PlaneFaceInfo>(*info).normal;
      // The three absolute differences are summed, so a normal tilted by even a tiny angle doesn't
      // match. The first matching id wins, which is unambiguous for the convex solids it is used
      // on here.
      if (std::fabs(n[0] - normal[0]) + std::fabs(n[1] - normal[1]) + std::fabs(n[2] - normal[2]) < 1e-9) {
        return id;
      }
    }
  }
  // Face ids start at 1, so 0 can't be mistaken for a face.
  return 0;
}

// Success gives an empty string, so comparing with an expected message also fails when a call that
// should have been refused goes through.
std::string error_of(const KernelResult<ShapeHandle>& result) {
  return result ? std::string() : result.error();
}

constexpr Vec3 kUp{0, 0, 1};

TEST(OffsetFaces, TopFacePlusFiveGivesTallerBoxNamedAfterItsFaces) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top = face_with_normal(cube, kUp);
  const std::int32_t ids[] = {top};
  const ShapeHandle result = must(shape_offset_faces(cube, ids, 5));
  ASSERT_TRUE(result);
  // 10 × 10 × (10 + 5) = 1500.
  EXPECT_NEAR(shape_volume(result), 1500, 1e-6);
  EXPECT_EQ(shape_face_count(result), 6);
  const std::vector<std::int32_t> table = shape_face_origins(result);
  // Six faces with three integers each.
  ASSERT_EQ(table.size(), 18U);
  std::vector<std::int32_t> sources;
  for (std::size_t t = 0; t < table.size(); t += 3) {
    EXPECT_EQ(table[t], 1);
    EXPECT_EQ(table[t + 1], 0);
    sources.push_back(table[t + 2]);
  }
  // Result faces may come in any order, so the sources are sorted first. Getting exactly 1 to 6
  // shows that each box face is named once, with none lost or doubled.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  // The top face of the result is the top face of the box.
  EXPECT_EQ(table[static_cast<std::size_t>(face_with_normal(result, kUp) - 1) * 3 + 2], top);
}

TEST(OffsetFaces, RefusesBadArguments) {
  const ShapeHandle cube = box(10, 10, 10);
  struct Case {
    std::vector<std::int32_t> ids;
    double distance;
    std::string text;
  };
  // The first case has both an empty selection and a zero distance, and expects the selection
  // message, which pins the order of the checks. Ids 0 and 7 lie just outside the box's range of 1
  // to 6, and {2, 0} shows that a valid first id doesn't hide a bad second one.
  const Case cases[] = {
      {{}, 0, "nejsou vybrané plochy"},   {{1}, 5e-10, "nulové odsazení"}, {{1}, -5e-10, "nulové odsazení"},
      {{2, 0}, 1, "plocha 0 neexistuje"}, {{7}, 1, "plocha 7 neexistuje"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(shape_offset_faces(cube, c.ids, c.distance)), c.text) << c.text;
  }
  // Naming a face twice is accepted. The second call pins the zero threshold from above: 5e-10
  // counts as zero and 1e-9 doesn't. Whether the kernel manages so small an offset is left open.
  const std::int32_t twice[] = {face_with_normal(cube, kUp), face_with_normal(cube, kUp)};
  EXPECT_TRUE(shape_offset_faces(cube, twice, 1));
  EXPECT_NE(error_of(shape_offset_faces(cube, twice, 1e-9)), "nulové odsazení");
}

TEST(OffsetFaces, SetCancelFlagStopsIt) {
  const ShapeHandle cube = box(10, 10, 10);
  // The flag is already set when the operation starts, so the result doesn't depend on timing. It
  // is declared before the scope that points to it and is therefore destroyed after it.
  CancelFlag flag{1};
  CancelFlagScope scope(&flag);
  const std::int32_t ids[] = {1};
  EXPECT_EQ(error_of(shape_offset_faces(cube, ids, 1)), "zrušeno");
}

TEST(Thicken, OneFaceBecomesASlabOfItsAreaTimesTheThickness) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t ids[] = {face_with_normal(cube, kUp)};
  for (const double t : {3.0, -3.0}) {
    const ShapeHandle slab = must(shape_thicken(cube, ids, t, false));
    ASSERT_TRUE(slab);
    // 10 × 10 × 3 = 300 for both signs, so the volume can't tell the sides apart; the bounding box
    // has to.
    EXPECT_NEAR(shape_volume(slab), 300, 1e-6);
    const std::vector<double> bbox = shape_bounding_box_tight(slab);
    ASSERT_EQ(bbox.size(), 6U);
    // The sign chooses the side of the face.
    EXPECT_NEAR(t > 0 ? bbox[5] : bbox[2], t > 0 ? 13 : 7, 1e-6) << t;
    const std::vector<std::int32_t> table = shape_face_origins(slab);
    ASSERT_EQ(table.size(), 18U);
    bool names_top = false;
    for (std::size_t k = 0; k < table.size(); k += 3) {
      EXPECT_TRUE(table[k] == 1 || table[k] == 2 || table[k] == 6);
      // At least one slab face must carry the id of the face it was grown from, so a reference to
      // the chosen face can still be followed.
      names_top = names_top || (table[k] == 1 && table[k + 2] == ids[0]);
    }
    EXPECT_TRUE(names_top);
  }
  // The thickness is the total, not the amount per side: 1.5 goes each way from z = 10, giving 8.5
  // to 11.5 and the same volume of 300.
  const ShapeHandle symmetric = must(shape_thicken(cube, ids, 3, true));
  ASSERT_TRUE(symmetric);
  EXPECT_NEAR(shape_volume(symmetric), 300, 1e-6);
  const std::vector<double> bbox = shape_bounding_box_tight(symmetric);
  EXPECT_NEAR(bbox[2], 8.5, 1e-6);
  EXPECT_NEAR(bbox[5], 11.5, 1e-6);
  for (std::size_t k = 0; k < shape_face_origins(symmetric).size(); k += 3) {
    EXPECT_EQ(shape_face_origins(symmetric)[k], 6);
  }
}

TEST(Thicken, RefusesBadArguments) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t one[] = {1};
  const std::int32_t bad[] = {1, 9};
  // Thickness 0 is passed along with the empty selection, so this also fixes that the selection is
  // checked before the thickness.
  EXPECT_EQ(error_of(shape_thicken(cube, {}, 0, false)), "nejsou vybrané plochy");
  EXPECT_EQ(error_of(shape_thicken(cube, one, 1e-10, false)), "tloušťka nesmí být nulová");
  EXPECT_EQ(error_of(shape_thicken(cube, bad, 1, false)), "plocha 9 neexistuje");
}

TEST(Mirror, KeepsFacesAndNamesEachAfterItsSource) {
  const ShapeHandle cube = box(10, 20, 30);
  // The mirror plane is x = 0, given by a point and a normal, so the box's x range of 0 to 10
  // becomes -10 to 0. The unequal sides 10, 20 and 30 keep the axes distinguishable.
  const ShapeHandle mirrored = must(shape_mirror(cube, {0, 0, 0}, {1, 0, 0}));
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(shape_face_count(mirrored), 6);
  EXPECT_NEAR(shape_volume(mirrored), 6000, 1e-6);
  const std::vector<double> bbox = shape_bounding_box_tight(mirrored);
  EXPECT_NEAR(bbox[0], -10, 1e-6);
  EXPECT_NEAR(bbox[3], 0, 1e-6);
  const std::vector<std::int32_t> table = shape_face_origins(mirrored);
  ASSERT_EQ(table.size(), 18U);
  // The face at x = -10 comes from the face at x = 10.
  const std::int32_t far = face_with_normal(mirrored, {-1, 0, 0});
  EXPECT_EQ(table[static_cast<std::size_t>(far - 1) * 3], 1);
  EXPECT_EQ(table[static_cast<std::size_t>(far - 1) * 3 + 2], face_with_normal(cube, {1, 0, 0}));
  // A zero normal gives no plane. The kernel's own exception text comes back behind the
  // operation's prefix, so a change of that text in the kernel library would fail this check.
  EXPECT_EQ(error_of(shape_mirror(cube, {0, 0, 0}, {0, 0, 0})),
            "zrcadlení: gp_Dir() - input vector has zero norm");
}

TEST(Scale, UniformAndGeneralKeepTheCentre) {
  const ShapeHandle cube = box(10, 10, 10);
  struct Case {
    Vec3 factors;
    double volume;
  };
  const Vec3 centre{5, 5, 5};
  // Expected volumes are 1000 times the product of the factors, for example 2 × 2 × 2.001 × 1000 =
  // 8004. The factor that differs by 1e-13 must give the same result as three equal ones.
  for (const Case& c : {Case{{2, 2, 2}, 8000}, Case{{2, 2, 2 + 1e-13}, 8000}, Case{{2, 2, 2.001}, 8004},
                        Case{{1, 2, 3}, 6000}}) {
    const ShapeHandle scaled = must(shape_scale(cube, centre, c.factors));
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(shape_volume(scaled), c.volume, 1e-6 * c.volume);
    const std::vector<double> bbox = shape_bounding_box_tight(scaled);
    for (int i = 0; i < 3; ++i) {
      // The fixed point is the box's own centre, so the middle stays at 5 on each axis while the
      // size changes: factor 3 turns 0 to 10 into -10 to 20.
      EXPECT_NEAR((bbox[i] + bbox[i + 3]) / 2, 5, 1e-6);
      EXPECT_NEAR(bbox[i + 3] - bbox[i], 10 * c.factors[i], 1e-6);
    }
    EXPECT_EQ(shape_face_origins(scaled).size(), 18U);
    EXPECT_EQ(shape_face_origins(scaled)[0], 1);
  }
  // One bad factor among good ones is enough to refuse the call, and 1e-10 counts as not positive.
  EXPECT_EQ(error_of(shape_scale(cube, centre, {1, 0, 1})), "faktor měřítka musí být kladný");
  EXPECT_EQ(error_of(shape_scale(cube, centre, {1, 1, 1e-10})), "faktor měřítka musí být kladný");
}

TEST(Draft, SideFaceTiltsByTheAngle) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t ids[] = {face_with_normal(cube, {1, 0, 0})};
  const Vec3 pull[] = {kUp};
  // Origin, normal and x direction of the neutral plane. It is z = 0, where the box's bottom edge
  // stays in place while the face tilts about it.
  const double plane[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const double angles[] = {5};
  const ShapeHandle drafted = must(shape_draft(cube, ids, pull, plane, angles));
  ASSERT_TRUE(drafted);
  // The tilt adds or removes a triangular prism: height 10, base 10 · tan 5°, length 10, about
  // 43.74. The check takes the absolute difference, so it doesn't fix whether the face leans in or
  // out.
  const double wedge = 0.5 * 10 * 10 * std::tan(5 * std::numbers::pi / 180) * 10;
  EXPECT_NEAR(std::fabs(shape_volume(drafted) - 1000), wedge, 1e-6);
  EXPECT_TRUE(shape_is_valid(drafted));

  // Two faces, one after the other, with different angles.
  const std::int32_t two[] = {face_with_normal(cube, {1, 0, 0}), face_with_normal(cube, {-1, 0, 0})};
  const Vec3 pulls[] = {kUp, kUp};
  const double two_angles[] = {5, 3};
  const ShapeHandle both = must(shape_draft(cube, two, pulls, plane, two_angles));
  ASSERT_TRUE(both);
  const double wedge3 = 0.5 * 10 * 10 * std::tan(3 * std::numbers::pi / 180) * 10;
  // The two faces are opposite and share no edge, so their wedges simply add: about 43.74 + 26.20.
  // They must also lean in the same sense relative to the material, or the difference would come
  // out near 17.54.
  EXPECT_NEAR(std::fabs(shape_volume(both) - 1000), wedge + wedge3, 1e-6);

  EXPECT_EQ(error_of(shape_draft(cube, {}, pull, plane, angles)), "nejsou vybrané plochy");
  // Eight of the plane's nine numbers: a short span is refused instead of being read past its end.
  EXPECT_EQ(error_of(shape_draft(cube, ids, pull, std::span<const double>(plane, 8), angles)),
            "chybí směr, úhel nebo rovina");
  const std::int32_t missing[] = {9};
  EXPECT_EQ(error_of(shape_draft(cube, missing, pull, plane, angles)), "plocha 9 neexistuje");
  // The top face lies across the pull direction: the kernel cannot draft it.
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  EXPECT_EQ(error_of(shape_draft(cube, top, pull, plane, angles)),
            "plochu " + std::to_string(top[0]) + " nejde uklonit (je rovnoběžná se směrem tahu?)");
}

TEST(Thicken, SeveralFacesAreSewnFirst) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t ids[] = {face_with_normal(cube, kUp), face_with_normal(cube, {1, 0, 0})};
  const ShapeHandle slab = must(shape_thicken(cube, ids, 1, false));
  ASSERT_TRUE(slab);
  EXPECT_TRUE(shape_is_valid(slab));
  // Two 10 × 10 plates of 1 mm joined along their shared edge, outside or inside the cube.
  const double v = shape_volume(slab);
  // Two plates make 200. Growing outward fills the 1 × 1 × 10 corner strip as well, giving 210;
  // growing inward the plates overlap in that strip, giving 190.
  EXPECT_TRUE(std::fabs(v - 210) < 1e-6 || std::fabs(v - 190) < 1e-6) << v;
}

TEST(Shell, CancelledShellWithOpeningsReadsAsCancelled) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  CancelFlag flag{1};
  CancelFlagScope scope(&flag);
  // Both the open and the closed form must report the cancellation rather than a general kernel
  // failure.
  EXPECT_EQ(error_of(shape_shell(cube, top, 2, 0, false)), "zrušeno");
  EXPECT_EQ(error_of(shape_shell(cube, {}, 2, 0, false)), "zrušeno");
}

TEST(Shell, CubeVolumesAgainstTheirWalls) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  struct Case {
    bool open;
    double inward, outward;
    double volume;
  };
  // Outer minus cavity: 1000 - 6·6·8 = 712 open, 1000 - 6³ = 784 closed, 16³ - 1000 = 3096
  // outward. With 1 on both sides the result is 12³ - 8·8·10 = 1088, so the rim rises with the
  // outward growth; with outward growth alone the open rim stays level with the box, hence the
  // height 12 and not 14.
  for (const Case& c : {Case{true, 2, 0, 712}, Case{false, 2, 0, 784}, Case{true, 1, 1, 1088},
                        Case{false, 0, 3, 3096}, Case{true, 0, 2, 14 * 14 * 12 - 1000}}) {
    const ShapeHandle shell =
        must(shape_shell(cube, c.open ? std::span<const std::int32_t>(top) : std::span<const std::int32_t>(),
                         c.inward, c.outward, false));
    ASSERT_TRUE(shell) << c.volume;
    EXPECT_NEAR(shape_volume(shell), c.volume, 1e-6 * c.volume) << c.volume;
    EXPECT_TRUE(shape_is_valid(shell));
  }
}

TEST(Shell, OpenBoxNamesItsInnerWallsAfterTheParallelBoxFaces) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  const ShapeHandle shell = must(shape_shell(cube, top, 2, 0, false));
  ASSERT_TRUE(shell);
  const std::vector<std::int32_t> table = shape_face_origins(shell);
  int inner = 0;
  for (std::int32_t id = 1; id <= shape_face_count(shell); ++id) {
    const std::size_t k = static_cast<std::size_t>(id - 1) * 3;
    ASSERT_LT(k + 2, table.size());
    // The opened face is gone from the result, so no remaining face, the rim included, may name it
    // as its source.
    EXPECT_NE(table[k + 2], top[0]);
    const auto info = shape_face_info(shell, id);
    const auto& plane = std::get<PlaneFaceInfo>(*info);
    // A second number of 1 marks a face of the inner skin, as opposed to an original face that
    // kept its place.
    if (table[k] == 1 && table[k + 1] == 1) {
      ++inner;
      // The inner wall points into the cavity: opposite to the box face it follows.
      const auto src = shape_face_info(cube, table[k + 2]);
      const Vec3& n = std::get<PlaneFaceInfo>(*src).normal;
      EXPECT_NEAR(n[0] * plane.normal[0] + n[1] * plane.normal[1] + n[2] * plane.normal[2], -1, 1e-9);
    }
  }
  // Four side walls and the floor; the opened top has no inner counterpart.
  EXPECT_EQ(inner, 5);
}

// An open cup from a cylinder: the inner wall is a cylinder (matched through the kernel's
// distance) and the inner floor a plane (matched in closed form); each names the face it follows.
TEST(Shell, OpenCupNamesItsRoundWallAndItsFloor) {
  const double numbers[] = {0, 0, 0, 0, 0, 1, 5, 10};
  const ShapeHandle cylinder = must(shape_make_primitive(1, numbers));
  ASSERT_TRUE(cylinder);
  // The round wall is found by its surface type, as the order of the cylinder's faces isn't
  // assumed.
  std::int32_t side = 0;
  for (std::int32_t id = 1; id <= shape_face_count(cylinder); ++id) {
    if (std::holds_alternative<CylinderFaceInfo>(*shape_face_info(cylinder, id))) {
      side = id;
    }
  }
  const std::int32_t top[] = {face_with_normal(cylinder, kUp)};
  const std::int32_t bottom = face_with_normal(cylinder, {0, 0, -1});
  const ShapeHandle cup = must(shape_shell(cylinder, top, 1, 0, false));
  ASSERT_TRUE(cup);
  // A ring of π(25 - 16) over the full height of 10 plus an inner floor disc of π·16 by 1,
  // together 106π.
  EXPECT_NEAR(shape_volume(cup), std::numbers::pi * (25 - 16) * 10 + std::numbers::pi * 16,
              1e-6 * std::numbers::pi * 100);
  const std::vector<std::int32_t> table = shape_face_origins(cup);
  int walls = 0;
  int floors = 0;
  for (std::int32_t id = 1; id <= shape_face_count(cup); ++id) {
    const std::size_t k = static_cast<std::size_t>(id - 1) * 3;
    ASSERT_LT(k + 2, table.size());
    // Outer faces and the rim are passed over; what is left must be the inner wall or the inner
    // floor.
    if (table[k] != 1 || table[k + 1] != 1) {
      continue;
    }
    const auto info = shape_face_info(cup, id);
    if (const auto* round = std::get_if<CylinderFaceInfo>(&*info)) {
      EXPECT_NEAR(round->radius, 4, 1e-9);
      EXPECT_EQ(table[k + 2], side);
      ++walls;
    } else {
      EXPECT_EQ(table[k + 2], bottom);
      ++floors;
    }
  }
  EXPECT_EQ(walls, 1);
  EXPECT_EQ(floors, 1);
}

TEST(Shell, ClosedHollowTellsTheSkinsApart) {
  const ShapeHandle cube = box(10, 10, 10);
  const ShapeHandle shell = must(shape_shell(cube, {}, 2, 0, false));
  ASSERT_TRUE(shell);
  const std::vector<std::int32_t> table = shape_face_origins(shell);
  // Twelve faces of three integers: the box's six and six more round the cavity. Both skins name
  // the same box faces, so only the second number separates them.
  ASSERT_EQ(table.size(), 36U);
  int outer = 0;
  int inner = 0;
  for (std::size_t k = 0; k < table.size(); k += 3) {
    EXPECT_EQ(table[k], 1);
    (table[k + 1] == 0 ? outer : inner) += 1;
  }
  EXPECT_EQ(outer, 6);
  EXPECT_EQ(inner, 6);
}

TEST(Shell, RefusesBadThicknessAndIds) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t bad[] = {8};
  EXPECT_EQ(error_of(shape_shell(cube, {}, 0, 0, false)), "tloušťka stěny musí být kladná");
  // The sum -1 + 5 is positive, yet the call is refused: a negative part isn't made good by the
  // other one.
  EXPECT_EQ(error_of(shape_shell(cube, {}, -1, 5, false)), "tloušťka stěny musí být kladná");
  // Two parts of 5e-10 add up to 1e-9 and still count as no wall.
  EXPECT_EQ(error_of(shape_shell(cube, {}, 5e-10, 5e-10, false)), "tloušťka stěny musí být kladná");
  EXPECT_EQ(error_of(shape_shell(cube, bad, 1, 0, false)), "plocha 8 neexistuje");
}

TEST(Shell, TooThickWallFailsWithTheHint) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  // Walls of 6 from opposite sides need 12 of the box's 10, so no cavity is left. Only the hint is
  // searched for, which leaves the rest of the message free to change.
  const std::string text = error_of(shape_shell(cube, top, 6, 0, true));
  EXPECT_NE(text.find("zkuste skořepinu před zaoblením"), std::string::npos) << text;
}

TEST(SplitFaces, PlaneAcrossTheTopAddsAFace) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  // The plane is x = 5 with its normal along x. A half size of 20 makes it reach well past the
  // box, so it crosses the whole top face.
  const double across[] = {5, 5, 5, 1, 0, 0, 0, 1, 0};
  const ShapeHandle plane = must(shape_plane_face(across, 20));
  const ShapeHandle split = must(shape_split_faces(cube, top, plane, 0));
  ASSERT_TRUE(split);
  EXPECT_EQ(shape_face_count(split), 7);
  EXPECT_NEAR(shape_volume(split), 1000, 1e-6);
  const std::vector<std::int32_t> table = shape_face_origins(split);
  int from_top = 0;
  for (std::size_t k = 0; k < table.size(); k += 3) {
    EXPECT_EQ(table[k], 1);
    from_top += table[k + 2] == top[0] ? 1 : 0;
  }
  // Both halves keep the id of the face they were cut from, so one source id can stand for several
  // result faces.
  EXPECT_EQ(from_top, 2);

  const double away[] = {50, 5, 5, 1, 0, 0, 0, 1, 0};
  const ShapeHandle far = must(shape_plane_face(away, 20));
  EXPECT_EQ(error_of(shape_split_faces(cube, top, far, 0)), "nástroj vybrané plochy neprotíná");
  // Face 2 exists on the cube but not on the single-face tool, so the last argument must be an id
  // on the tool, not on the body.
  EXPECT_EQ(error_of(shape_split_faces(cube, top, plane, 2)), "plocha 2 neexistuje");
  EXPECT_EQ(error_of(shape_split_faces(cube, {}, plane, 0)), "nejsou vybrané plochy");
}

TEST(PlaneFace, SquareOfTwiceTheHalfSize) {
  // The normal isn't of unit length and the x direction isn't perpendicular to it. Both are put
  // right: the square lies flat at z = 3, spanning x from 1 - 5 = -4 and y up to 2 + 5 = 7.
  const double plane[] = {1, 2, 3, 0, 0, 2, 1, 0, 1};
  const ShapeHandle face = must(shape_plane_face(plane, 5));
  ASSERT_TRUE(face);
  EXPECT_NEAR(shape_area(face), 100, 1e-9);
  const std::vector<double> bbox = shape_bounding_box_tight(face);
  EXPECT_NEAR(bbox[0], -4, 1e-6);
  EXPECT_NEAR(bbox[4], 7, 1e-6);
  EXPECT_NEAR(bbox[5], 3, 1e-6);
  EXPECT_EQ(error_of(shape_plane_face(std::span<const double>(plane, 8), 5)), "rovina potřebuje 9 čísel");
  // The x direction is parallel to the normal, so nothing is left of it in the plane and the
  // kernel's own error is passed on.
  const double parallel[] = {0, 0, 0, 0, 0, 1, 0, 0, 3};
  EXPECT_EQ(error_of(shape_plane_face(parallel, 5)),
            "rovina: gp_Dir::Crossed() - result vector has zero norm");
}

TEST(ToolFromSketch, WallsCentredOnTheLines) {
  const std::vector<Vec3> line{{0, 0, 0}, {10, 0, 0}};
  const std::vector<std::vector<Vec3>> lines{line};
  const ShapeHandle walls = must(shape_tool_from_sketch(lines, {0, 0, 1}, 4));
  ASSERT_TRUE(walls);
  // A line of length 10 swept over a total height of 4, half on each side of the sketch: area 40,
  // z from -2 to 2.
  EXPECT_NEAR(shape_area(walls), 40, 1e-9);
  const std::vector<double> bbox = shape_bounding_box_tight(walls);
  EXPECT_NEAR(bbox[2], -2, 1e-6);
  EXPECT_NEAR(bbox[5], 2, 1e-6);
  // A line with a single point spans nothing and is treated like an empty sketch.
  const std::vector<std::vector<Vec3>> single{{{0, 0, 0}}};
  EXPECT_EQ(error_of(shape_tool_from_sketch(single, {0, 0, 1}, 4)), "náčrt nemá použitelné čáry");
  EXPECT_EQ(error_of(shape_tool_from_sketch({}, {0, 0, 1}, 4)), "náčrt nemá použitelné čáry");
}

TEST(CylinderFaceParams, ShaftAndHoleWalls) {
  const ShapeHandle shaft = cylinder(4, 12);
  std::int32_t side = 0;
  for (std::int32_t id = 1; id <= shape_face_count(shaft); ++id) {
    if (shape_cylinder_face_params(shaft, id)) {
      side = id;
    }
  }
  ASSERT_NE(side, 0);
  const auto params = shape_cylinder_face_params(shaft, side);
  EXPECT_FALSE(params->internal);
  // Entry 9 is the radius; 10 and 11 are where the wall starts and ends along the axis.
  EXPECT_NEAR(params->numbers[9], 4, 1e-12);
  EXPECT_NEAR(params->numbers[10], 0, 1e-9);
  EXPECT_NEAR(params->numbers[11], 12, 1e-9);
  EXPECT_FALSE(shape_cylinder_face_params(shaft, 0));
  EXPECT_FALSE(shape_cylinder_face_params(shaft, shape_face_count(shaft) + 1));
  // Any face other than the side is a flat cap, so it must give no parameters, just like the ids
  // out of range above.
  EXPECT_FALSE(shape_cylinder_face_params(shaft, side == 1 ? 2 : 1));
}

TEST(Thread, SweptProfileHasThePappusVolume) {
  const double frame[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const Point2d profile[] = {{3.5, -0.3}, {4.2, 0}, {3.5, 0.3}};
  // The triangle has a base of 0.6 along the axis and a height of 0.7 in r, so 0.21. Its centroid
  // radius is 11.2 / 3, about 3.733.
  const double area = 0.5 * 0.6 * 0.7;
  const double centroid_r = (3.5 + 4.2 + 3.5) / 3;
  for (const double length : {2.5, 3.0}) {
    const ShapeHandle thread = must(shape_make_thread(frame, profile, 3.8, 1, length, false));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(shape_is_valid(thread));
    // Area times the centroid's path, 2π · 3.733 per turn. The pitch is 1, so the length equals
    // the number of turns; 2.5 turns give about 12.32. The two lengths cover a part turn and whole
    // turns.
    const double expected = area * 2 * std::numbers::pi * centroid_r * length;
    // Exact for a screw motion; the helices are B-spline approximations (1e-7 mm), which moves
    // the volume by about 1e-6 of it, so the check allows ten times that.
    EXPECT_NEAR(shape_volume(thread), expected, 1e-5 * expected) << length;
  }
  const Point2d two[] = {{3.5, -0.3}, {4.2, 0}};
  EXPECT_EQ(error_of(shape_make_thread(frame, two, 3.8, 1, 3, false)),
            "profil závitu potřebuje aspoň 3 body (r, z)");
  EXPECT_EQ(error_of(shape_make_thread(frame, profile, 3.8, 0, 3, false)),
            "stoupání, délka a poloměr musí být kladné");
  EXPECT_EQ(error_of(shape_make_thread(std::span<const double>(frame, 8), profile, 3.8, 1, 3, false)),
            "osa potřebuje 9 čísel");
}

TEST(Thread, LeftHandWindsTheOtherWay) {
  const double frame[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const Point2d profile[] = {{3.5, -0.2}, {4.2, 0}, {3.5, 0.2}};
  // A length of 0.25 at pitch 1 is a quarter turn. A full turn would reach both +y and -y and hide
  // the difference between the hands.
  const ShapeHandle right = must(shape_make_thread(frame, profile, 3.8, 1, 0.25, false));
  const ShapeHandle left = must(shape_make_thread(frame, profile, 3.8, 1, 0.25, true));
  ASSERT_TRUE(right);
  ASSERT_TRUE(left);
  // A quarter turn: the right-hand helix goes towards +y, the left-hand one towards -y.
  const std::vector<double> r = shape_bounding_box_tight(right);
  const std::vector<double> l = shape_bounding_box_tight(left);
  EXPECT_GT(r[4], 3.5);
  EXPECT_LT(r[1], 0.5);
  EXPECT_LT(l[1], -3.5);
  EXPECT_GT(l[4], -0.5);
}

TEST(Wrap, RectangleBetweenTwoRadii) {
  const double frame[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  // The first coordinate is an angle in radians and the second a height along the axis. The point
  // (0.5, 10) is repeated on purpose of the test data: a zero-length side must not break the wrap.
  const std::vector<std::vector<Point2d>> loops{{{-0.5, 0}, {0.5, 0}, {0.5, 10}, {0.5, 10}, {-0.5, 10}}};
  const ShapeHandle wrapped = must(shape_wrap_on_cylinder(frame, 18, 20, loops));
  ASSERT_TRUE(wrapped);
  EXPECT_TRUE(shape_is_valid(wrapped));
  // Sector volume θ/2 · (r2² - r1²) · h with θ = 1: 0.5 · 76 · 10 = 380.
  EXPECT_NEAR(shape_volume(wrapped), 0.5 * (400 - 324) * 10, 1e-6 * 380);

  // A hole through the wall.
  const std::vector<std::vector<Point2d>> holed{{{-0.5, 0}, {0.5, 0}, {0.5, 10}, {-0.5, 10}},
                                                {{-0.1, 4}, {-0.1, 6}, {0.1, 6}, {0.1, 4}}};
  const ShapeHandle with_hole = must(shape_wrap_on_cylinder(frame, 18, 20, holed));
  ASSERT_TRUE(with_hole);
  // The hole spans 0.2 rad and 2 along the axis, so it takes 0.1 · 76 · 2 = 15.2 and leaves 364.8.
  // Its loop runs the opposite way round to the outer one.
  EXPECT_NEAR(shape_volume(with_hole), 0.5 * (400 - 324) * 10 - 0.1 * (400 - 324) * 2, 1e-3);

  EXPECT_EQ(error_of(shape_wrap_on_cylinder(frame, 20, 20, loops)), "poloměry musí splnit 0 < r1 < r2");
  EXPECT_EQ(error_of(shape_wrap_on_cylinder(frame, 0, 20, loops)), "poloměry musí splnit 0 < r1 < r2");
  const std::vector<std::vector<Point2d>> short_loop{{{0, 0}, {1, 0}}};
  EXPECT_EQ(error_of(shape_wrap_on_cylinder(frame, 1, 2, short_loop)), "smyčka potřebuje aspoň 3 body");
  EXPECT_EQ(error_of(shape_wrap_on_cylinder(frame, 1, 2, {})), "profil nemá smyčku");
}

} // namespace
} // namespace kovra::occt
