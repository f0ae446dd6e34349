// The demonstration models on the real evaluator, one per word of `--demo`: their steps as the
// tools would store them (names, kinds, unit-less texts), the evaluated bodies against their
// closed forms, the mesh cube's STL text, the tool left open on the last step, and the stop at a
// body that is not there.

#include <numbers>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/model/create_demo.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-eval/src/lib/mass.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using kovra::core::kPi;

// Runs one demo from creation to evaluated bodies, so each test can read the finished document.
// The driver is declared before the app, so it is constructed first and outlives it on
// destruction.
struct Built {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit Built(std::uint8_t model) : app(test::make_app(driver)) {
    m::create_demo(*app, model);
    // Bodies and step statuses are results of the recompute, so waiting here keeps the tests from
    // reading them half done.
    doc::doc_wait_recompute(*app->real_document());
  }
  doc::Document& d() { return *app->real_document(); }
  // Joins each step's name and kind into one text, such as "Prvek1 primitive", so a whole recipe
  // compares as a list in order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const doc::Step& s : d().recipe.steps)
      out.push_back(fmt::format("{} {}", s.name, doc::step_kind_identifier(s.kind)));
    return out;
  }
  std::vector<double> volumes() {
    std::vector<double> out;
    // Mesh bodies too: the engine's mass properties take both kinds.
    for (const auto& [id, entry] : d().bodies) {
      // A body whose volume can't be computed becomes -1, which keeps the body count right and
      // can't match a real volume.
      const auto props = eval::body_volume_and_centroid(entry.body);
      out.push_back(props ? props->volume : -1.0);
    }
    // Sorted ascending, so expectations don't depend on the order in which the document holds its
    // bodies.
    std::ranges::sort(out);
    return out;
  }
};

// Throws if the index is past the last step or the step holds another kind, which fails the test.
// The reference points into the recipe, so copy the value before changing it.
template <class T> const T& kind_at(doc::Document& d, std::size_t i) {
  return std::get<T>(d.recipe.steps.at(i).kind);
}

TEST(CreateDemo, EachWordBuildsItsStepsAndOpensTheLastOne) {
  struct Case {
    std::uint8_t model;
    std::vector<std::string> steps;
    bool tool_open;
  };
  // Model 9 expects the same steps as model 5. Model 6 has the steps of model 0 but is the one
  // case that leaves no tool open.
  const Case cases[] = {
      {0, {"Prvek1 primitive", "Prvek2 primitive", "Závit1 thread"}, true},
      {1, {"Prvek1 primitive", "Náčrt1 sketch", "Vytlačení1 emboss"}, true},
      {2, {"Prvek1 primitive", "Prvek2 primitive", "Prvek3 primitive", "Zrcadlit1 mirror"}, true},
      {3, {"Prvek1 primitive", "Prvek2 primitive", "Pole1 pattern"}, true},
      {4, {"Kostka1 import_stl", "Pole1 pattern"}, true},
      {5, {"Prvek1 primitive", "Zesilit1 thicken"}, true},
      {6, {"Prvek1 primitive", "Prvek2 primitive", "Závit1 thread"}, false},
      {9, {"Prvek1 primitive", "Zesilit1 thicken"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    Built b(c.model);
    EXPECT_EQ(b.names(), c.steps);
    EXPECT_EQ(static_cast<bool>(b.app->tool_session), c.tool_open);
    // A demo must either ask for a fit of the view or leave a tool open; model 6 is exempt from
    // this check.
    EXPECT_TRUE(b.app->view.fit_request || b.app->tool_session || c.model == 6);
    for (const doc::Step& s : b.d().recipe.steps)
      EXPECT_EQ(doc::doc_step_status(b.d(), s.id), doc::StepStatus::done()) << s.name;
  }
}

TEST(CreateDemo, ThePrimitivesAreWrittenWithoutUnits) {
  Built b(2);
  const auto& plate = kind_at<doc::Primitive>(b.d(), 0);
  EXPECT_EQ(plate.shape, (doc::PrimShape{doc::PrimBox{"30", "20", "5"}}));
  EXPECT_EQ(plate.offset, (doc::ExprVec3{"5", "0", "0"}));
  EXPECT_EQ(plate.plane, (doc::PlaneRef{doc::OriginPlane::xy}));
  EXPECT_FALSE(plate.click_corner);
  EXPECT_TRUE(plate.targets.empty());
  const auto& hole = kind_at<doc::Primitive>(b.d(), 2);
  // The hole is 7 tall from z = -1, so it ends at z = 6 and passes right through the 5 thick plate
  // without a face coinciding with its ends.
  EXPECT_EQ(hole.shape, (doc::PrimShape{doc::PrimCylinder{"6", "7"}}));
  EXPECT_EQ(hole.offset, (doc::ExprVec3{"18", "10", "-1"}));
  EXPECT_EQ(hole.operation, doc::Operation::cut);
  // The cut targets body 0 of the first step, the plate.
  EXPECT_EQ(hole.targets, (std::vector{doc::BodyId{b.d().recipe.steps[0].id, 0}}));
  const auto& mirror = kind_at<doc::Mirror>(b.d(), 3);
  EXPECT_EQ(mirror.plane, (doc::PlaneRef{doc::OriginPlane::yz}));
  EXPECT_TRUE(mirror.join);
  // Two mirrored halves of a 30 × 20 × 5 plate with a 5 × 20 × 20 upright and a Ø6 hole.
  const double half = 4500.0 - 45.0 * kPi;
  // Plate 3000 plus upright 2000, less the 500 they share, gives 4500; the hole removes π·3²·5 =
  // 45π. The mirror doubles the result.
  EXPECT_NEAR(test::total_volume(b.d()), 2 * half, 2 * half * 1e-6);

  // Whole numbers must come out without a decimal part, while a sign or a real fraction is kept.
  EXPECT_EQ(m::demo_offset_texts({6, -1, 1.5}), (std::array<std::string, 3>{"6", "-1", "1.5"}));
}

TEST(CreateDemo, TheDiscHasSevenHolesAndOneGap) {
  Built b(3);
  const auto& p = kind_at<doc::Pattern>(b.d(), 2);
  // One of the eight instances is suppressed, which leaves the seven holes counted in the volume
  // below.
  EXPECT_EQ(p.suppressed, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(p.objects,
            (doc::PatternObjects{std::vector<doc::StepRef>{doc::StepRef{b.d().recipe.steps[1].id}}}));
  const auto& circular = std::get<doc::PatternCircular>(p.kind);
  EXPECT_EQ(circular.count.text, "8");
  EXPECT_EQ(circular.axis, (doc::AxisRef{doc::OriginAxis::z}));
  // A disc of radius 40 and height 8, less seven holes of radius 4: π·8·(1600 - 112) = 11904π.
  const double want = kPi * 8 * (1600 - 7 * 16);
  ASSERT_EQ(b.volumes().size(), 1u);
  EXPECT_NEAR(b.volumes()[0], want, want * 1e-6);
}

TEST(CreateDemo, TheThickenedTopIsASecondBody) {
  Built b(5);
  const auto& t = kind_at<doc::Thicken>(b.d(), 1);
  EXPECT_EQ(t.thickness.text, "4");
  ASSERT_EQ(t.faces.size(), 1u);
  // Both levels are optional, so this must stop the test before the next line dereferences them.
  ASSERT_TRUE(t.faces[0].hint && t.faces[0].hint->normal);
  // A z component this close to 1 means the picked face points up.
  EXPECT_GT((*t.faces[0].hint->normal)[2], 0.999);
  const std::vector<double> v = b.volumes();
  ASSERT_EQ(v.size(), 2u);
  // The smaller body is the thickened layer: 4 thick over an area of 1000. The 10000 body beside
  // it shows that the layer was not joined to the block.
  EXPECT_NEAR(v[0], 4000.0, 4000.0 * 1e-6);
  EXPECT_NEAR(v[1], 10000.0, 10000.0 * 1e-6);
}

TEST(CreateDemo, TheMeshCubeIsPatternedThreeByTwo) {
  const std::string stl = m::demo_cube_stl();
  EXPECT_TRUE(stl.starts_with("solid kostka\n"));
  EXPECT_TRUE(stl.ends_with("endsolid kostka\n"));
  std::size_t facets = 0;
  for (std::size_t at = stl.find(" facet normal 0 0 0\n"); at != std::string::npos;
       at = stl.find(" facet normal 0 0 0\n", at + 1))
    ++facets;
  // Six square faces of two triangles each.
  EXPECT_EQ(facets, 12u);
  // One bottom triangle, checked for its vertex order: by the right-hand rule 0,0,0 → 10,10,0 →
  // 10,0,0 faces -z, out of the cube.
  EXPECT_NE(
      stl.find("  outer loop\n   vertex 0 0 0\n   vertex 10 10 0\n   vertex 10 0 0\n  endloop\n endfacet\n"),
      std::string::npos);

  Built b(4);
  const auto& import = kind_at<doc::ImportStl>(b.d(), 0);
  const auto bytes = doc::doc_file_bytes(b.d(), import.file.name);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), stl);
  // Stored again: the same key.
  const auto again = doc::doc_store_stl_file(b.d(), doc::FileBytes(stl.begin(), stl.end()));
  ASSERT_TRUE(again);
  // Storing equal bytes twice must give the same key, which the refusal test below relies on.
  EXPECT_EQ(*again, import.file.name);

  const auto& p = kind_at<doc::Pattern>(b.d(), 1);
  const auto& rect = std::get<doc::PatternRectangular>(p.kind);
  EXPECT_EQ(rect.first, m::pattern_dir_demo(0, '3'));
  EXPECT_EQ(rect.second, m::pattern_dir_demo(1, '2'));
  EXPECT_EQ(rect.first.distance.text, "15");
  EXPECT_EQ(rect.first.distribution, doc::PatternDistribution::spacing);
  const std::vector<double> v = b.volumes();
  // Three by two copies stay six separate bodies: a spacing of 15 leaves a gap of 5 between cubes
  // 10 wide.
  ASSERT_EQ(v.size(), 6u);
  for (double each : v)
    EXPECT_NEAR(each, 1000.0, 1e-6 * 1000.0);
}

TEST(CreateDemo, AStoreThatRefusesTheCubeStopsBeforeAnyStep) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  const std::string stl = m::demo_cube_stl();
  doc::Document& d = *app->real_document();
  // The cube's key taken by other bytes: the store refuses, and the builder stops quietly.
  auto key = doc::doc_store_stl_file(d, doc::FileBytes(stl.begin(), stl.end()));
  ASSERT_TRUE(key);
  // Puts a different byte under the key that the cube's text maps to, so the builder's own store
  // call meets a conflict.
  d.files[*key] = std::make_shared<const doc::StoredFile>(doc::FileBytes{'x'});
  m::create_demo_steps(*app, 4);
  EXPECT_TRUE(d.recipe.steps.empty());
  EXPECT_FALSE(app->tool_session);
}

TEST(CreateDemo, TheBoltsDifferOnlyInTheModelledThread) {
  Built modelled(0);
  Built cosmetic(6);
  // Copied, unlike its counterpart below, because the test changes it before comparing.
  auto a = kind_at<doc::Thread>(modelled.d(), 2);
  const auto& b = kind_at<doc::Thread>(cosmetic.d(), 2);
  EXPECT_TRUE(a.modeled);
  EXPECT_FALSE(b.modeled);
  EXPECT_EQ(a.length.text, "15");
  EXPECT_EQ(a.size.text, "0");
  EXPECT_TRUE(a.flip);
  // With this flag levelled, the equality below covers all the remaining compared fields at once.
  a.modeled = false;
  EXPECT_EQ(a, b);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(modelled.d().recipe.steps[i].kind, cosmetic.d().recipe.steps[i].kind);
  const auto& shank = kind_at<doc::Primitive>(modelled.d(), 1);
  // The shank starts at z = 6, on top of the 6 high head, so the two volumes add without overlap.
  EXPECT_EQ(shank.offset, (doc::ExprVec3{"0", "0", "6"}));
  EXPECT_EQ(shank.operation, doc::Operation::join);
  // Head and shank before the thread: π·8²·6 + π·5²·25.
  const double bolt = kPi * (64 * 6 + 25 * 25);
  // The total is 1009π. The cosmetic thread must leave it unchanged, so the plain cylinders are
  // the closed form.
  EXPECT_NEAR(test::total_volume(cosmetic.d()), bolt, bolt * 1e-6);
}

TEST(CreateDemo, AFirstBodyThatIsNotThereStopsTheBoltAfterItsCylinders) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true; // every step evaluates at once, to nothing
  // Replaces the document with one whose evaluator yields no bodies, so the thread has nothing to
  // attach to.
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  m::create_demo_steps(*app, 0);
  doc::Document& d = *app->real_document();
  // The two cylinders stay in the recipe; only the thread is missing, and no tool is opened for
  // it.
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<doc::Primitive>(d.recipe.steps[1].kind));
  EXPECT_FALSE(app->tool_session);
}

} // namespace
} // namespace kovra::app
