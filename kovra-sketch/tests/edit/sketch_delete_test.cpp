/*
 * Checks deletion in a sketch and the smaller steps it is built around. Deleting an entity marks
 * its slot as deleted instead of erasing it, so the ids of the others stay valid. The deletion
 * spreads from points to the curves that use them and from curves to points nothing else uses, and
 * constraints naming a deleted id go too. Further tests cover replacing an entity's geometry,
 * dropping its dimensions and removing a single unused point.
 */
#include "kovra-sketch/src/edit/sketch_delete.hpp"

#include <gtest/gtest.h>

#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;

std::vector<SkId> deleted_ids(const SketchData& s) {
  std::vector<SkId> out;
  // Walking the ids in rising order gives a sorted list, so expected lists must be sorted as well.
  for (SkId id = 1; id <= s.entities.size(); ++id) {
    if (is_deleted(s, id)) {
      out.push_back(id);
    }
  }
  return out;
}

void del(SketchData& s, std::vector<SkId> ids) {
  sketch_delete_entities(s, ids);
}

// Two lines 3 and 5 sharing point 2: 1 -(3)- 2 -(5)- 4.
SketchData polyline() {
  SketchData s;
  pt(s, 0, 0);
  pt(s, 1, 0);
  sketch_add_line(s, 1, 2);
  pt(s, 2, 1);
  sketch_add_line(s, 2, 4);
  return s;
}

TEST(SketchDelete, CascadesToCurvesAndOrphanedPoints) {
  struct Case {
    const char* what;
    std::vector<SkId> ids;
    std::vector<SkId> deleted;
  };
  const Case cases[] = {
      {"one line takes its lonely end, keeps the shared one", {3}, {1, 3}},
      {"the shared point takes both lines and then both far ends", {2}, {1, 2, 3, 4, 5}},
      {"an end point takes its line, the shared point stays", {1}, {1, 3}},
      {"both lines take all points", {3, 5}, {1, 2, 3, 4, 5}},
      {"origin and ids beyond the list change nothing", {0, 6, 99}, {}},
      {"repeated ids collapse", {5, 5}, {4, 5}},
  };
  for (const Case& c : cases) {
    SketchData s = polyline();
    del(s, c.ids);
    // The list keeps its length whatever was deleted, since slots are only marked.
    EXPECT_EQ(s.entities.size(), 5u) << c.what;
    EXPECT_EQ(deleted_ids(s), c.deleted) << c.what;
  }
}

TEST(SketchDelete, CircleCentreStaysWhileAnotherCurveUsesIt) {
  SketchData s;
  const SkId c = pt(s, 0, 0);
  const SkId k1 = sketch_add_line(s, 0, 0); // placeholder slot, replaced below
  // Writing the geometry directly lets two circles share one centre point, which adding circles by
  // coordinates would not set up.
  s.entities[k1 - 1].geom = geom::Circle{c, 2.0};
  const SkId k2 = sketch_add_line(s, 0, 0);
  s.entities[k2 - 1].geom = geom::Circle{c, 3.0};
  del(s, {k1});
  EXPECT_EQ(deleted_ids(s), (std::vector<SkId>{k1}));
  del(s, {k2});
  EXPECT_EQ(deleted_ids(s), (std::vector<SkId>{c, k1, k2}));

  // Deleting the centre takes the circle with it.
  SketchData t;
  const auto ids = sketch_add_circle(t, {1, 1}, 2).value();
  del(t, {ids.centre});
  EXPECT_EQ(deleted_ids(t), (std::vector<SkId>{ids.centre, ids.circle}));
}

TEST(SketchDelete, ConstraintsOnDeletedIdsGoAndIdsStayStable) {
  SketchData s = polyline();
  const SkId other = pt(s, 5, 5); // 6
  ASSERT_TRUE(sketch_add_constraint(s, con::Coincident{1, other}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Length{3, 1.0}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{5}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Fix{other}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Symmetric{1, 4, 5}));
  del(s, {3});
  ASSERT_EQ(s.constraints.size(), 2u);
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Horizontal{5}));
  EXPECT_EQ(s.constraints[1].constraint, SkConstraint(con::Fix{other}));
  // The freed ids 1 and 3 are not reused; a new point goes to the end of the list.
  EXPECT_EQ(pt(s, 9, 9), 7u);
}

TEST(SketchDelete, RemovingConstraintsOfASetHitsEveryNamedId) {
  SketchData s = polyline();
  ASSERT_TRUE(sketch_add_constraint(s, con::Symmetric{1, 4, 5}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Parallel{3, 3}));
  sketch_remove_constraints_of_deleted(s, {});
  EXPECT_EQ(s.constraints.size(), 2u);
  sketch_remove_constraints_of_deleted(s, {5});
  ASSERT_EQ(s.constraints.size(), 1u);
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Parallel{3, 3}));
}

TEST(SketchDelete, DependantsAndPointsOfAMemberSet) {
  SketchData s = polyline();
  // This step finds the curves that use a member of the set, while the second part below finds the
  // points that the members use or are.
  EXPECT_EQ(sketch_delete_entities_part(s, {2}), (std::vector<SkId>{3, 5}));
  s.entities[4].geom = geom::Deleted{};
  EXPECT_EQ(sketch_delete_entities_part(s, {2}), (std::vector<SkId>{3}));
  EXPECT_EQ(sketch_delete_entities_part2(s, {1, 3, 42}), (std::vector<SkId>{1, 2}));
  EXPECT_EQ(sketch_point_users(s, 2), (std::vector<SkId>{3}));
  EXPECT_EQ(sketch_point_users(s, 0), (std::vector<SkId>{}));
}

TEST(SketchSetEntityGeom, NewerPointMovesTheEntityAndRenumbersConstraints) {
  SketchData s;
  const SkId a = pt(s, 0, 0);
  const SkId b = pt(s, 1, 0);
  const SkId l = sketch_add_line(s, a, b);
  s.entities[l - 1].construction = true;
  const auto arc = sketch_add_center_arc(s, {1, 1}, {1, 0}, {2, 1}).value();
  ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{l}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Tangent{l, arc.arc}));
  const SkId n = pt(s, 3, 0);

  // A curve must come after the points it names. Point n has id 8 and the line has id 3, so the
  // line moves to a new slot 9, and the constraints that named 3 must follow it.
  const SkId moved = sketch_set_entity_geom(s, l, geom::Line{a, n});
  EXPECT_EQ(moved, n + 1);
  EXPECT_TRUE(is_deleted(s, l));
  EXPECT_TRUE(s.entities[moved - 1].construction);
  EXPECT_EQ(geom_of<geom::Line>(s, moved), (geom::Line{a, n}));
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Horizontal{moved}));
  EXPECT_EQ(s.constraints[1].constraint, SkConstraint(con::Tangent{moved, arc.arc}));

  // Older points only: the entity keeps its id.
  EXPECT_EQ(sketch_set_entity_geom(s, moved, geom::Line{b, n}), moved);
  EXPECT_EQ(geom_of<geom::Line>(s, moved), (geom::Line{b, n}));
}

TEST(SketchRetainConstraints, DropsDimensionsAndMidpointsOfTheEntityOnly) {
  SketchData s = polyline();
  ASSERT_TRUE(sketch_add_constraint(s, con::Length{3, 2.0}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{3}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Midpoint{4, 3}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Parallel{3, 5}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Distance{1, 3, 1.0}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Coincident{4, 3}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Length{5, 2.0}));
  sketch_retain_constraints(s, 3);
  ASSERT_EQ(s.constraints.size(), 4u);
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Horizontal{3}));
  EXPECT_EQ(s.constraints[1].constraint, SkConstraint(con::Parallel{3, 5}));
  EXPECT_EQ(s.constraints[2].constraint, SkConstraint(con::Coincident{4, 3}));
  EXPECT_EQ(s.constraints[3].constraint, SkConstraint(con::Length{5, 2.0}));
}

TEST(SketchRemovePointIfOrphaned, OnlyUnusedPointsGo) {
  SketchData s = polyline();
  // Point 2 still has two lines on it, and the origin is never removed, so neither call changes
  // anything.
  sketch_remove_point_if_orphaned(s, 2);
  sketch_remove_point_if_orphaned(s, 0);
  EXPECT_TRUE(deleted_ids(s).empty());
  s.entities[2].geom = geom::Deleted{};
  ASSERT_TRUE(sketch_add_constraint(s, con::Fix{1}));
  // A constraint does not count as a use: point 1 goes despite being fixed, and its constraint
  // goes with it.
  sketch_remove_point_if_orphaned(s, 1);
  EXPECT_EQ(deleted_ids(s), (std::vector<SkId>{1, 3}));
  EXPECT_TRUE(s.constraints.empty());
}

} // namespace
} // namespace kovra::sketch
