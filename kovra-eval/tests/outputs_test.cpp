// Body geometry and its accessors: the owner-thread rule, meshes from bodies, extra results.

#include "kovra-eval/src/lib/outputs.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-occt/src/primitives.hpp"

namespace kovra::eval {
namespace {

// Makes an exact body keyed {3, 0} with a display mesh at tolerance 0.05. The checks are EXPECT,
// not ASSERT, because ASSERT returns without a value and cannot stand in a function that returns
// one. The solid belongs to the thread that calls this, which the thread tests below rely on.
CBody box_body(double dx, double dy, double dz) {
  auto shape = occt::shape_make_box(dx, dy, dz);
  EXPECT_TRUE(shape.has_value());
  auto body = new_exact_body_from_shape(0.05, std::move(*shape), BodyId{3, 0}, "Těleso 1", nullptr);
  EXPECT_TRUE(body.has_value());
  return std::move(*body);
}

TEST(Outputs, ExactBodyIsFinishedOnTheCallingThread) {
  const CBody body = box_body(10, 20, 30);
  const GeomHolder* holder = body_geom_holder(body);
  ASSERT_NE(holder, nullptr);
  const ExactSolid* solid = geom_as_exact_checked(holder->geom);
  ASSERT_NE(solid, nullptr);
  EXPECT_EQ(solid->owner(), core::current_solid_owner_id());
  ASSERT_TRUE(holder->display);
  EXPECT_EQ(holder->display->mesh.indices.size(), 12u * 3); // six faces, two triangles each
  EXPECT_EQ(holder->display->edges.polylines.size(), 12u);
  EXPECT_FALSE(body_is_mesh(body));
  EXPECT_EQ(body.name, "Těleso 1");
  EXPECT_EQ(body.key, (BodyId{3, 0}));

  // A box has flat faces, so its triangles enclose exactly 10 · 20 · 30 = 6000 whatever the
  // tolerance is.
  auto as_mesh = body_geom_as_mesh(holder->geom, 0.05);
  ASSERT_TRUE(as_mesh.has_value()) << as_mesh.error();
  EXPECT_NEAR(mesh::mesh_volume(*as_mesh), 6000.0, 1e-6);
}

TEST(Outputs, MeshBodyAsMeshIsACopyWithoutTriangulating) {
  const CBody box = box_body(2, 2, 2);
  auto made = body_geom_as_mesh(*body_geom_ref(box), 0.05);
  ASSERT_TRUE(made.has_value());
  const BodyGeom geom = std::move(*made);
  // A tolerance the kernel refuses shows that nothing is triangulated.
  auto copy = body_geom_as_mesh(geom, -1.0);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->data, std::get<mesh::MeshBody>(geom).data); // shared, not rebuilt
  EXPECT_NEAR(mesh::mesh_volume(*copy), 8.0, 1e-9);
}

TEST(Outputs, NonFatalAccessorsAnswerNoneForSolidsThatAreNotOurs) {
  // A solid made on another thread, and one whose owner is the lent marker.
  std::optional<CBody> foreign;
  // The box is built inside the thread, so the solid carries that thread's owner id. The join
  // comes before the first read of the optional, so the two threads never touch it at once.
  std::thread maker([&] { foreign = box_body(1, 1, 1); });
  maker.join();
  const CBody lent{BodyId{1, 0}, "x",
                   std::make_shared<const GeomHolder>(ExactSolid(nullptr, core::kSolidOwnerLent)), nullptr,
                   std::nullopt};
  for (const CBody* body : std::initializer_list<const CBody*>{&*foreign, &lent}) {
    const BodyGeom& g = *body_geom_ref(*body);
    EXPECT_EQ(geom_as_exact_on_thread(g), nullptr);
    EXPECT_FALSE(body_geom_on_this_thread(*body));
    // Here the solid is taken straight from the variant, past the accessors, and tessellating
    // still answers with an error instead of stopping the program.
    EXPECT_FALSE(exact_body_tessellate(std::get<ExactSolid>(g), 0.05).has_value());
  }
  // A record without engine geometry counts as usable here and has no geometry.
  const CBody opaque{BodyId{1, 0}, "x", nullptr, nullptr, std::nullopt};
  EXPECT_TRUE(body_geom_on_this_thread(opaque));
  EXPECT_EQ(body_geom_ref(opaque), nullptr);
  // Destroyed under the id it was made with, so that its shape is released.
  const SolidOwnerId maker_id = std::get<ExactSolid>(*body_geom_ref(*foreign)).owner();
  // The order matters: this new thread first takes over the maker's id, then resets the body. The
  // main thread waits in join, so both captured references stay valid.
  std::thread dropper([&] {
    core::adopt_solid_owner_id(maker_id);
    foreign.reset();
  });
  dropper.join();
}

TEST(OutputsDeathTest, ForeignThreadUseStopsTheProgram) {
  // The threadsafe style runs the test binary afresh for the child instead of only forking, which
  // suits a statement that starts threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const CBody body = box_body(1, 1, 1);
        std::thread other([&] { (void)geom_as_exact_checked(*body_geom_ref(body)); });
        other.join();
      },
      "přesné těleso použité z jiného vlákna");
  // The lent marker matches no running thread, so the check stops the program even on the thread
  // that made the solid.
  EXPECT_DEATH(
      {
        const ExactSolid lent(nullptr, core::kSolidOwnerLent);
        (void)exact_solid_check_thread(lent);
      },
      "přesné těleso použité z jiného vlákna");
}

TEST(Outputs, GatheringTheExactSolidsOfListedBodies) {
  test::StepUnderTest s(doc::Group{});
  // Step 2 gets three bodies: index 0 exact, 1 a mesh, 2 without geometry. The key is replaced
  // because box_body hands out {3, 0}.
  CBody box = box_body(1, 1, 1);
  box.key = BodyId{2, 0};
  auto as_mesh = body_geom_as_mesh(*body_geom_ref(box), 0.05);
  ASSERT_TRUE(as_mesh.has_value());
  s.add_input(
      CBody{BodyId{2, 1}, "STL", std::make_shared<const GeomHolder>(std::move(*as_mesh)), nullptr, {}});
  s.add_input(CBody{BodyId{2, 2}, "cizí", nullptr, nullptr, {}});
  s.add_input(std::move(box));
  const auto ctx = s.ctx();
  struct Case {
    std::vector<BodyId> ids;
    const char* error; // none: every body gathered
  };
  // A repeated id is gathered twice, so two ids give two entries. Ids are checked in list order:
  // in the last case the missing body of step 9 is reported before the mesh after it. The message
  // counts bodies from one, so index 0 reads as "těleso 1".
  const Case cases[] = {
      {{BodyId{2, 0}, BodyId{2, 0}}, nullptr},
      {{BodyId{2, 0}, BodyId{2, 1}}, "těleso nemá geometrii"},
      {{BodyId{2, 2}}, "těleso nemá geometrii"},
      {{BodyId{2, 0}, BodyId{9, 0}, BodyId{2, 1}}, "těleso 1 z kroku 9 neexistuje"},
  };
  for (const Case& c : cases) {
    auto r = gather_exact_solids(ctx, c.ids, "těleso nemá geometrii");
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << r.error();
      ASSERT_EQ(r->size(), c.ids.size());
      EXPECT_EQ(r->front().body->name, "Těleso 1");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// A step output has one slot for an extra result. Each accessor answers null for an empty slot and
// for the other's kind, so a caller can ask without knowing what the step produced.
TEST(Outputs, ExtraResultsAreRecognisedByTheirOwnKind) {
  doc::COut out;
  EXPECT_EQ(step_output_extra_kind_a(out), nullptr);
  out.extra = std::make_shared<const ExtraBodies>();
  EXPECT_EQ(step_output_extra_kind_a(out), nullptr);
  EXPECT_NE(step_output_extra_kind_b(out), nullptr);
  out.extra = std::make_shared<const ToolBodyInfo>();
  EXPECT_NE(step_output_extra_kind_a(out), nullptr);
  EXPECT_EQ(step_output_extra_kind_b(out), nullptr);
}

// A context without a progress object counts as not cancelled, so steps can be evaluated outside a
// job. With one, a nonzero cancel flag turns the check into an error.
TEST(Outputs, CancelCheckAndErrorTexts) {
  test::StepUnderTest s(doc::DeleteBodies{});
  EXPECT_TRUE(check_recompute_cancelled(s.ctx()).has_value()); // no job
  s.progress = std::make_shared<doc::RecomputeProgress>();
  EXPECT_TRUE(check_recompute_cancelled(s.ctx()).has_value());
  s.progress->cancel.store(1);
  EXPECT_EQ(check_recompute_cancelled(s.ctx()).error(), "Přepočet zrušen");
  // Kernel failures get the prefix "jadro: " before the kernel's own text; the path tests expect
  // the same prefix.
  EXPECT_EQ(shape_error_to_text({features::FeatureErrorKind::Kernel, "zrušeno"}), "jadro: zrušeno");
}

} // namespace
} // namespace kovra::eval
