// The extrude step on the real kernel: volumes against closed forms over direction, extent and
// operation, the nesting of selected regions, and the step's errors.

#include "kovra-eval/src/steps/extrude.hpp"

#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using std::numbers::pi;
using test::StepUnderTest;

// Feeds extrude steps to the built-in step routines one at a time and compares the resulting
// bodies, names, errors and warnings with values worked out by hand. The small builders make
// sketches and extrude records. ExtrudeRun holds a solved sketch and the input bodies, evaluates a
// record against them and keeps the warnings, and the measuring helpers read volume and height
// from the output. Bodies have to be added before the run, because the set of inputs is collected
// when the context is built. Later tests call the region and polygon helpers directly, and the
// last one goes through a whole document with recomputation.
constexpr doc::StepId kSketch = 1;
// Input bodies in these tests use step ids 3 and 4, so a result keyed with step 9 is a new body
// and one keyed 3 or 4 is a target that kept its key.
constexpr doc::StepId kExtrude = 9;

sketch::SketchData rect_10x20() {
  sketch::SketchData d;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {0, 0}, {10, 20}));
  return d;
}
sketch::SketchData circle(double r) {
  sketch::SketchData d;
  EXPECT_TRUE(sketch::sketch_add_circle(d, {0, 0}, r));
  return d;
}
// Gives two regions, a ring between radii 5 and 10 and the disc of radius 5 in its hole.
sketch::SketchData concentric() {
  sketch::SketchData d;
  EXPECT_TRUE(sketch::sketch_add_circle(d, {0, 0}, 10));
  EXPECT_TRUE(sketch::sketch_add_circle(d, {0, 0}, 5));
  return d;
}

// A frustum of height h between radii r0 and r1.
double frustum(double h, double r0, double r1) {
  return pi * h / 3.0 * (r0 * r0 + r0 * r1 + r1 * r1);
}

// The empty region list selects every closed region of the sketch, which is why the concentric
// cases get both ring and disc. Taper and start offset are expression texts, so "0" stands for
// none and a test overwrites only the one it studies.
doc::Extrude extrude(doc::Extent extent, doc::Direction direction = doc::DirectionOne{}) {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{kSketch}, {}};
  e.direction = std::move(direction);
  e.extent = std::move(extent);
  e.taper = "0";
  e.start_offset = "0";
  return e;
}
doc::Extent distance(const char* text) {
  return doc::ExprText{text};
}
// The sign of nz turns the plane's normal only; the plane itself lies at height z either way.
doc::Extent to_plane_z(double z, double nz = 1) {
  return doc::PlaneRef{doc::PlaneExplicit{{"0", "0", doc::ExprText{std::to_string(z)}},
                                          {"0", "0", doc::ExprText{std::to_string(nz)}}}};
}

// Works for exact bodies only: std::get throws when the geometry is another alternative, such as a
// mesh.
occt::ShapeRef solid_of(const CBody& body) {
  return std::get<ExactSolid>(*body_geom_ref(body)).shape_unchecked();
}

// The 0-based index of the first face of the solid the predicate accepts.
std::int32_t face_index(occt::ShapeRef shape, const std::function<bool(const occt::FaceInfo&)>& accept) {
  // The kernel numbers faces from 1 while face references count from 0, hence the f - 1 below.
  // Faces whose query fails are skipped.
  for (std::int32_t f = 1; f <= occt::shape_face_count(shape); ++f)
    if (auto info = occt::shape_face_info(shape, f); info && accept(*info))
      return f - 1;
  // A miss is recorded as a failure but the test goes on with face 0, so later messages from the
  // same case may only be a consequence of this one.
  ADD_FAILURE() << "no such face";
  return 0;
}
// Compares the signed z component, so 1 picks the top of a box and -1 its bottom; a curved face is
// never accepted.
bool plane_facing(const occt::FaceInfo& info, double nz) {
  const auto* p = std::get_if<occt::PlaneFaceInfo>(&info);
  return p && std::abs(p->normal[2] - nz) < 1e-9;
}

// One sketch and its input bodies, reusable for several runs. Output bodies are not put back among
// the inputs, so a join followed by a cut on the same run both start from the untouched targets.
struct ExtrudeRun {
  StepUnderTest s{doc::StepKind{doc::Extrude{}}, kExtrude};
  std::vector<std::string> warnings;

  explicit ExtrudeRun(const sketch::SketchData& data) { s.outputs[kSketch] = test::sketch_output(data); }
  doc::BodyId add(CBody body) {
    const doc::BodyId key = body.key;
    s.add_input(std::move(body));
    return key;
  }
  StepOutcome operator()(const doc::Extrude& e) {
    s.step.kind = e;
    // The context is built anew for each call, after the record is stored in the step, so it sees
    // the current record and all bodies added so far, and warnings do not pile up between runs.
    doc::EvalContext ctx = s.ctx();
    // The fixture leaves the input steps empty; the sketch has to be named here as the step's
    // input.
    ctx.input_steps = {kSketch};
    auto out = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
    warnings = ctx.warnings;
    return out;
  }
};

// Adds up the bodies one by one, so material shared by two separate bodies would count twice.
double volume_of(const doc::COut& out) {
  double v = 0.0;
  for (const CBody& b : out.bodies)
    v += occt::shape_volume(solid_of(b));
  return v;
}
// The z extent of the output's bodies.
std::pair<double, double> z_range(const doc::COut& out) {
  // With no bodies the range stays (infinity, -infinity), which fails any comparison with a finite
  // height.
  double lo = INFINITY, hi = -INFINITY;
  for (const CBody& b : out.bodies) {
    // The tight box is needed because heights are compared to 1e-6. Its entries 2 and 5 are the
    // lowest and highest z.
    const auto box = occt::shape_bounding_box_tight(solid_of(b));
    lo = std::min(lo, box.at(2));
    hi = std::max(hi, box.at(5));
  }
  return {lo, hi};
}

// ASSERT_TRUE leaves only this helper, not the calling test, so callers must check the outcome
// again before they dereference it.
void expect_volume(const StepOutcome& out, double expected, const std::string& what) {
  ASSERT_TRUE(out.has_value()) << what << ": " << out.error();
  // The tolerance is relative: for an expected volume of 1000 the result may be off by about
  // 0.001. The expected value must not be zero.
  EXPECT_NEAR(volume_of(**out) / expected, 1.0, 1e-6)
      << what << ": " << volume_of(**out) << " vs " << expected;
}

TEST(Extrude, VolumesOverDirectionExtentAndOperation) {
  struct Case {
    std::string what;
    std::function<sketch::SketchData()> sketch;
    // Sets up the step; may add bodies to the run (targets, bound faces).
    std::function<doc::Extrude(ExtrudeRun&)> make;
    double volume;
    // Checked only where given. It tells apart solids of equal volume, such as distance 5 and -5,
    // which both give 1000 but lie at 0 to 5 and -5 to 0.
    std::optional<std::pair<double, double>> z{};
  };
  // Volume under the cylinder of the curved-face case. With u = x - 5 from -4 to 4, the height is
  // 15 - sqrt(25 - u²). Its integral is 15 * 8 - (12 + 25 * asin(0.8)), about 84.8, and the 20 mm
  // length in y makes it about 1696.
  const double cyl_side = 20.0 * (15.0 * 8.0 - 12.0 - 25.0 * std::asin(0.8));
  const double tan10 = std::tan(10.0 * pi / 180.0);
  const double tan5 = std::tan(5.0 * pi / 180.0);
  const std::vector<Case> cases{
      {"rectangle, 5", rect_10x20, [](ExtrudeRun&) { return extrude(distance("5")); }, 1000,
       std::pair{0.0, 5.0}},
      {"circle r 5, 10", [] { return circle(5); }, [](ExtrudeRun&) { return extrude(distance("10")); },
       250 * pi},
      {"negative distance", rect_10x20, [](ExtrudeRun&) { return extrude(distance("-5")); }, 1000,
       std::pair{-5.0, 0.0}},
      {"symmetric 10", rect_10x20,
       [](ExtrudeRun&) { return extrude(distance("10"), doc::DirectionSymmetric{}); }, 2000,
       std::pair{-5.0, 5.0}},
      {"two sides 10 and 4", rect_10x20,
       [](ExtrudeRun&) { return extrude(distance("10"), doc::DirectionTwo{distance("4")}); }, 2800,
       std::pair{-4.0, 10.0}},
      {"to a plane ahead", rect_10x20, [](ExtrudeRun&) { return extrude(to_plane_z(7)); }, 1400,
       std::pair{0.0, 7.0}},
      {"to a plane behind", rect_10x20, [](ExtrudeRun&) { return extrude(to_plane_z(-3, -1)); }, 600,
       std::pair{-3.0, 0.0}},
      {"two sides, the second to a plane ahead", rect_10x20,
       [](ExtrudeRun&) { return extrude(distance("2"), doc::DirectionTwo{to_plane_z(6)}); }, 1200,
       std::pair{0.0, 6.0}},
      {"to a planar face", rect_10x20,
       [](ExtrudeRun& r) {
         // The box spans z 8 to 12, so stopping at its bottom gives 200 * 8 = 1600, while stopping
         // at its top would give 2400. It is wider than the profile, so the face covers the whole
         // rectangle.
         const auto key = r.add(test::box_body({-5, -5, 8}, {30, 30, 4}, doc::BodyId{3, 0}));
         const auto& body = r.s.bodies.at(key).body;
         const auto bottom = face_index(solid_of(body), [](const auto& i) { return plane_facing(i, -1); });
         return extrude(test::face_ref(key, bottom));
       },
       1600, std::pair{0.0, 8.0}},
      {"to a curved face",
       [] {
         // x runs from 1 to 9, inside the cylinder's width of 0 to 10, so every line along z from
         // the profile meets the curved face.
         sketch::SketchData d;
         EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {1, 0}, {9, 20}));
         return d;
       },
       [](ExtrudeRun& r) {
         // The axis starts at (5, -5, 15) and runs along y, with radius 5 and length 30. It
         // therefore covers y from -5 to 25, beyond both ends of the profile.
         const double n[] = {5, -5, 15, 0, 1, 0, 5, 30};
         auto cyl = occt::shape_make_primitive(1, n);
         EXPECT_TRUE(cyl.has_value());
         const auto key = r.add(test::exact_body(std::move(*cyl), doc::BodyId{3, 0}));
         const auto side = face_index(solid_of(r.s.bodies.at(key).body), [](const auto& i) {
           return std::holds_alternative<occt::CylinderFaceInfo>(i);
         });
         return extrude(test::face_ref(key, side));
       },
       cyl_side},
      {"through all, targets reach further behind", rect_10x20,
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(doc::ExtentAll{});
         // The targets span z 2 to 6 and -12 to -1. The farther reach is 12 behind against 6
         // ahead, so the one-sided extrusion goes backwards, to 12 plus a margin of 1, which gives
         // 200 * 13.
         e.targets = {r.add(test::box_body({0, 0, 2}, {5, 5, 4}, doc::BodyId{3, 0})),
                      r.add(test::box_body({0, 0, -12}, {5, 5, 11}, doc::BodyId{4, 0}))};
         return e;
       },
       200 * 13, std::pair{-13.0, 0.0}},
      {"through all, symmetric", rect_10x20,
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(doc::ExtentAll{}, doc::DirectionSymmetric{});
         // The same targets, but symmetric here means reaching past them on both sides
         // independently: 6 + 1 ahead and 12 + 1 behind, 20 in total, not equal lengths.
         e.targets = {r.add(test::box_body({0, 0, 2}, {5, 5, 4}, doc::BodyId{3, 0})),
                      r.add(test::box_body({0, 0, -12}, {5, 5, 11}, doc::BodyId{4, 0}))};
         return e;
       },
       200 * 20, std::pair{-13.0, 7.0}},
      {"tapered circle (frustum)", [] { return circle(5); },
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("10"));
         // A positive taper narrows the solid: the radius falls from 5 to 5 - 10 * tan 10°, about
         // 3.24.
         e.taper = "10";
         return e;
       },
       frustum(10, 5, 5 - 10 * tan10)},
      {"start offset 5", rect_10x20,
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("5"));
         e.start_offset = "5";
         return e;
       },
       1000, std::pair{5.0, 10.0}},
      {"start offset 5, up to a plane", rect_10x20,
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(to_plane_z(7));
         // The offset moves only the start. The plane stays at z = 7, so the height left is 2 and
         // the volume 200 * 2.
         e.start_offset = "5";
         return e;
       },
       400, std::pair{5.0, 7.0}},
      {"join with a target box", rect_10x20,
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(distance("5"));
         e.operation = doc::Operation::join;
         // The box has 20 * 20 * 3 = 1200 and shares 10 * 20 * 3 = 600 with the tool of 1000. The
         // join is thus 1200 + 1000 - 600 = 1600, and the cut and intersect cases below both leave
         // 600.
         e.targets = {r.add(test::box_body({0, 0, 0}, {20, 20, 3}, doc::BodyId{3, 0}))};
         return e;
       },
       1600},
      {"cut from a target box", rect_10x20,
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(distance("5"));
         e.operation = doc::Operation::cut;
         e.targets = {r.add(test::box_body({0, 0, 0}, {20, 20, 3}, doc::BodyId{3, 0}))};
         return e;
       },
       600},
      {"intersect with a target box", rect_10x20,
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(distance("5"));
         e.operation = doc::Operation::intersect;
         e.targets = {r.add(test::box_body({0, 0, 0}, {20, 20, 3}, doc::BodyId{3, 0}))};
         return e;
       },
       600},
      {"ring and inner disc: extruded once, no hole", concentric,
       [](ExtrudeRun&) { return extrude(distance("4")); }, 400 * pi},
      {"ring and inner disc, tapered: each extruded, fused", concentric,
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("4"));
         // Taper takes material from every wall: the ring's outer radius shrinks from 10, its hole
         // widens from 5 to about 5.35 and the disc shrinks from 5 to about 4.65. The two parts no
         // longer fill each other, so the sum differs from one tapered disc.
         e.taper = "5";
         return e;
       },
       frustum(4, 10, 10 - 4 * tan5) - frustum(4, 5, 5 + 4 * tan5) + frustum(4, 5, 5 - 4 * tan5)},
  };
  for (const Case& c : cases) {
    ExtrudeRun run(c.sketch());
    // Has to come before the run, since it may add the bodies the step refers to.
    const doc::Extrude e = c.make(run);
    const StepOutcome out = run(e);
    expect_volume(out, c.volume, c.what);
    // The outcome is tested again because a failure inside expect_volume does not end this loop.
    if (out && c.z) {
      const auto [lo, hi] = z_range(**out);
      EXPECT_NEAR(lo, c.z->first, 1e-6) << c.what;
      EXPECT_NEAR(hi, c.z->second, 1e-6) << c.what;
    }
  }
}

TEST(Extrude, ResultFacesAreNamedFromTheSketch) {
  ExtrudeRun run(rect_10x20());
  auto out = run(extrude(distance("5")));
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ((*out)->bodies.size(), 1u);
  const CBody& body = (*out)->bodies[0];
  EXPECT_EQ(body.key, (doc::BodyId{kExtrude, 0}));
  EXPECT_EQ(body.name, "Těleso1");
  ASSERT_EQ(body.elements->faces.size(), 6u);
  // A multiset, because four faces share the role "side" and a plain set would hide a missing one.
  std::multiset<std::string> roles;
  std::set<std::uint64_t> side_entities;
  for (const auto& face : body.elements->faces) {
    const auto& name = std::get<doc::FaceName>(face.name);
    EXPECT_EQ(name.origin.id, kExtrude);
    roles.insert(name.role);
    if (name.role == "side") {
      // Stops before from[0] is read from an empty list.
      ASSERT_EQ(name.from.size(), 1u);
      const auto& src = std::get<doc::SourceSketch>(name.from[0]);
      EXPECT_EQ(src.sketch.id, kSketch);
      side_entities.insert(src.entity);
    }
  }
  EXPECT_EQ(roles, (std::multiset<std::string>{"end", "side", "side", "side", "side", "start"}));
  EXPECT_EQ(side_entities.size(), 4u); // each side from its own line
}

TEST(Extrude, OperationsKeepTheTargetsKeysAndShowTheTool) {
  ExtrudeRun run(rect_10x20());
  const auto a = run.add(test::box_body({0, 0, 0}, {20, 20, 3}, doc::BodyId{3, 0}));
  // This box spans z 4 to 7 and the first 0 to 3. The boxes do not touch, and only the tool from 0
  // to 5 bridges them.
  const auto b = run.add(test::box_body({0, 0, 4}, {20, 20, 3}, doc::BodyId{4, 0}));
  doc::Extrude e = extrude(distance("5"));
  e.operation = doc::Operation::join;
  e.targets = {a, b};
  auto joined = run(e);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  ASSERT_EQ((*joined)->bodies.size(), 1u);
  // The joined body takes the key of the first target; the other target is reported as removed, so
  // references to the first stay valid.
  EXPECT_EQ((*joined)->bodies[0].key, a);
  EXPECT_EQ((*joined)->removed, (std::vector<doc::BodyId>{b}));
  // The tool overlaps the first box over 3 mm, which is 600, and the second over 1 mm, which is
  // 200. Both are subtracted once from the sum, leaving 2600.
  EXPECT_NEAR(volume_of(**joined), 1200 + 1200 + 1000 - 600 - 200, 1e-6);
  const auto* info = step_output_extra<ToolBodyInfo>(**joined);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->before.size(), 2u);

  e.operation = doc::Operation::cut;
  auto cut = run(e);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  ASSERT_EQ((*cut)->bodies.size(), 2u);
  EXPECT_EQ((*cut)->bodies[1].key, b);
  EXPECT_TRUE((*cut)->removed.empty());
  // A cut keeps the targets apart: 1200 - 600 = 600 and 1200 - 200 = 1000.
  EXPECT_NEAR(volume_of(**cut), 600 + 1000, 1e-6);
}

TEST(Extrude, AFaceOfASolidIsExtrudedAlongItsNormal) {
  ExtrudeRun run(rect_10x20());
  const auto box = run.add(test::box_body({0, 0, 0}, {10, 10, 10}, doc::BodyId{3, 0}));
  const auto top =
      face_index(solid_of(run.s.bodies.at(box).body), [](const auto& i) { return plane_facing(i, 1); });
  doc::Extrude e = extrude(distance("5"));
  e.profile = test::face_ref(box, top);
  auto alone = run(e);
  expect_volume(alone, 500, "face, new body");
  ASSERT_TRUE(alone.has_value());
  // The start at z = 10 shows that the extrusion goes outwards from the top face and not back into
  // the box.
  EXPECT_NEAR(z_range(**alone).first, 10.0, 1e-6);
  e.operation = doc::Operation::join;
  e.targets = {box};
  expect_volume(run(e), 1500, "face, joined");
}

TEST(Extrude, Errors) {
  struct Case {
    std::string what;
    std::function<doc::Extrude(ExtrudeRun&)> make;
    std::string error;
    // Most cases fail for reasons unrelated to the sketch, so the rectangle is the default and
    // only a case that needs another one sets it.
    std::function<sketch::SketchData()> sketch = rect_10x20;
  };
  const auto face_of_box = [](ExtrudeRun& r, bool curved) {
    doc::Extrude e = extrude(distance("5"));
    if (curved) {
      const double n[] = {0, 0, 0, 0, 0, 1, 5, 10};
      auto cyl = occt::shape_make_primitive(1, n);
      const auto key = r.add(test::exact_body(std::move(*cyl), doc::BodyId{3, 0}));
      e.profile = test::face_ref(key, face_index(solid_of(r.s.bodies.at(key).body), [](const auto& i) {
                                   return std::holds_alternative<occt::CylinderFaceInfo>(i);
                                 }));
    } else {
      const auto key = r.add(test::box_body({0, 0, 0}, {10, 10, 10}, doc::BodyId{3, 0}));
      // Any face of a box is planar, so index 0 will do.
      e.profile = test::face_ref(key, 0);
    }
    return e;
  };
  const std::vector<Case> cases{
      {"taper with symmetric",
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("10"), doc::DirectionSymmetric{});
         e.taper = "3";
         return e;
       },
       "zkosení jde jen při vysunutí na jednu stranu"},
      {"taper with two sides",
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("10"), doc::DirectionTwo{distance("2")});
         e.taper = "3";
         return e;
       },
       "zkosení jde jen při vysunutí na jednu stranu"},
      {"all without targets", [](ExtrudeRun&) { return extrude(doc::ExtentAll{}); },
       "Vše potřebuje cílové těleso"},
      {"all with only a mesh target",
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(doc::ExtentAll{});
         // A mesh target does not count for the extent, so the error is the same as with no target
         // at all.
         e.targets = {r.add(test::mesh_box_body(doc::BodyId{3, 0}))};
         return e;
       },
       "Vše potřebuje cílové těleso"},
      {"all symmetric, targets on one side only",
       [](ExtrudeRun& r) {
         doc::Extrude e = extrude(doc::ExtentAll{}, doc::DirectionSymmetric{});
         // The only target lies at z 2 to 6. A symmetric run needs something to reach on each
         // side, and behind the sketch there is nothing.
         e.targets = {r.add(test::box_body({0, 0, 2}, {5, 5, 4}, doc::BodyId{3, 0}))};
         return e;
       },
       "ve směru vysunutí není žádné cílové těleso"},
      {"face profile with a start offset",
       [&](ExtrudeRun& r) {
         doc::Extrude e = face_of_box(r, false);
         e.start_offset = "2";
         return e;
       },
       "posunutí začátku u vysunutí plochy zatím není"},
      {"face profile with a taper",
       [&](ExtrudeRun& r) {
         doc::Extrude e = face_of_box(r, false);
         e.taper = "2";
         return e;
       },
       "zkosení u vysunutí plochy tělesa zatím není"},
      {"face profile on a curved face", [&](ExtrudeRun& r) { return face_of_box(r, true); },
       "vysunout jde jen rovinnou plochu"},
      {"no closed region", [](ExtrudeRun&) { return extrude(distance("5")); },
       "náčrt nemá vybranou uzavřenou oblast",
       [] {
         sketch::SketchData d;
         EXPECT_TRUE(sketch::sketch_add_line_points(d, {0, 0}, {10, 0}));
         return d;
       }},
      {"symmetric up to a plane",
       [](ExtrudeRun&) { return extrude(to_plane_z(5), doc::DirectionSymmetric{}); },
       "symetrický směr jde jen se vzdáleností nebo Vše"},
      {"plane parallel to the direction",
       [](ExtrudeRun&) {
         // The normal points along x, so the plane contains the z direction and the extrusion
         // could never meet it.
         return extrude(doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "0"}, {"1", "0", "0"}}});
       },
       "rovina je rovnoběžná se směrem vysunutí"},
      {"a sketch that was not evaluated",
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("5"));
         // The run holds an output for step 1 only, so a reference to step 5 finds none.
         e.profile = doc::ProfileSketch{doc::StepRef{5}, {}};
         return e;
       },
       "náčrt není spočítaný"},
      {"join without targets",
       [](ExtrudeRun&) {
         doc::Extrude e = extrude(distance("5"));
         e.operation = doc::Operation::join;
         return e;
       },
       "operace potřebuje cílové těleso"},
  };
  for (const Case& c : cases) {
    ExtrudeRun run(c.sketch());
    const doc::Extrude e = c.make(run);
    const StepOutcome out = run(e);
    // Must end the test here, because error() may be read only when the outcome holds no value.
    ASSERT_FALSE(out.has_value()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
}

TEST(Extrude, StaleRegionsWarnAndTheRestIsExtruded) {
  ExtrudeRun run(concentric());
  const auto* sk = step_output_sketch(*run.s.outputs.at(kSketch));
  ASSERT_EQ(sk->profiles.size(), 2u);
  doc::Extrude e = extrude(distance("2"));
  auto& sel = std::get<doc::ProfileSketch>(e.profile);
  // The disc has one loop and the ring two, so the choice does not depend on the order in which
  // the profiles come.
  const auto& disc_profile = sk->profiles[0].loops.size() == 1 ? sk->profiles[0] : sk->profiles[1];
  const doc::RegionRef disc = region_display_data(disc_profile);
  // One region that matches nothing and the disc named twice. The first gives a warning instead of
  // an error, and the repeat must not add volume: 2 * 25 * pi is the disc once.
  sel.regions = {doc::RegionRef{{3, 4, 7}, std::nullopt}, disc, disc};
  auto out = run(e);
  expect_volume(out, 2 * 25 * pi, "the disc once");
  EXPECT_EQ(run.warnings, (std::vector<std::string>{"oblast náčrtu z prvků [3, 4, 7] už neexistuje"}));
}

SketchProfileRecord disc_record(double cx, double r, std::vector<double> hole_radii = {}) {
  SketchProfileRecord rec;
  // Origin, normal and x direction, three numbers each: the plain xy plane.
  rec.profile.plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  rec.profile.loops.push_back({sketch::CSegCircle{{cx, 0}, r}});
  // One list of sources per loop, in the same order; loop 0 is the outer boundary and the others
  // are holes.
  rec.profile.sources.push_back({1});
  for (double h : hole_radii) {
    rec.profile.loops.push_back({sketch::CSegCircle{{cx, 0}, h}});
    rec.profile.sources.push_back({2});
  }
  return rec;
}

// A region is flagged when it lies in the material of another one. Of two equal regions only the
// later is flagged, so one always remains. Crossing regions and those inside a hole are not
// flagged. In the last case the disc spans x 5 to 7, between the hole's radius 2 and the outer 10.
TEST(Extrude, NestedRegionFlags) {
  struct Case {
    const char* what;
    std::vector<SketchProfileRecord> profiles;
    std::vector<bool> flags;
  };
  const std::vector<Case> cases{
      {"a disc inside a disc", {disc_record(0, 10), disc_record(0, 3)}, {false, true}},
      {"the inner one first", {disc_record(0, 3), disc_record(0, 10)}, {true, false}},
      {"the same region twice", {disc_record(0, 10), disc_record(0, 10)}, {false, true}},
      {"apart", {disc_record(0, 3), disc_record(20, 3)}, {false, false}},
      {"overlapping", {disc_record(0, 5), disc_record(6, 5)}, {false, false}},
      {"a disc filling the hole of a ring", {disc_record(0, 10, {5}), disc_record(0, 5)}, {false, false}},
      {"a small disc inside the hole of a ring",
       {disc_record(0, 10, {5}), disc_record(0, 2)},
       {false, false}},
      {"a disc in the material of a ring", {disc_record(0, 10, {2}), disc_record(6, 1)}, {false, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nested_region_flags(c.profiles), c.flags) << c.what;
}

TEST(Extrude, PolygonsCrossAndTheAnchorPoint) {
  const LoopPolyline sq{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // The test is about edges only: sharing a side counts as crossing, while a polygon wholly inside
  // another does not, so containment has to be decided separately.
  EXPECT_TRUE(polygons_cross(sq, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}));
  EXPECT_TRUE(polygons_cross(sq, {{4, 0}, {8, 0}, {8, 4}, {4, 4}}));  // touching along a side
  EXPECT_FALSE(polygons_cross(sq, {{1, 1}, {2, 1}, {2, 2}, {1, 2}})); // inside, no edge crossing
  EXPECT_FALSE(polygons_cross(sq, {{5, 5}, {6, 5}, {6, 6}}));

  std::vector<SketchProfileRecord> recs{disc_record(4, 1), disc_record(8, 1)};
  // Only the first record gets this plane. The discs at x 4 and 8 have their middle at 6, which
  // the plane's x direction turns into model y, giving (1, 2 + 6, 3).
  recs[0].profile.plane = {1, 2, 3, 0, 0, 1, 0, 1, 0}; // x along model y
  const auto a = profile_anchor_point(recs);
  EXPECT_NEAR(a[0], 1.0, 1e-12);
  EXPECT_NEAR(a[1], 2.0 + 6.0, 1e-12);
  EXPECT_NEAR(a[2], 3.0, 1e-12);
}

// The road of a design: a user parameter drives a sketch dimension, the sketch is extruded, and
// a change of the parameter reaches exactly the steps that depend on it.
TEST(ExtrudeDesign, AParameterDrivesTheSketchAndTheExtrusion) {
  auto doc = doc::doc_new(make_step_evaluator(0.05));
  ASSERT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"sirka", doc::Unit::mm, "30", ""}));

  sketch::SketchData rect;
  // Drawn 10 by 10 with a height dimension of 15 and a width dimension named "w", which the
  // parameter drives, so the evaluated size comes from the dimensions and not from the drawing.
  ASSERT_TRUE(sketch::sketch_add_rect_corner_size(rect, 0, 0, 10, 10, std::string("w"), 15.0));
  doc::Sketch sketch = test::sketch_record(rect);
  sketch.dims = {doc::SketchDim{"w", doc::Unit::mm, "sirka"}};
  const doc::StepId sketch_id = doc::doc_insert_new_step(*doc, "Náčrt", sketch);

  // A second sketch that does not use the parameter.
  sketch::SketchData other;
  ASSERT_TRUE(sketch::sketch_add_circle_constrained(other, 0, 0, 6, 6.0));
  const doc::StepId other_id =
      doc::doc_insert_new_step(*doc, "Náčrt", test::sketch_record(other, doc::OriginPlane::xz));

  doc::Extrude e = extrude(distance("8"));
  e.profile = doc::ProfileSketch{doc::StepRef{sketch_id}, {}};
  const doc::StepId extrude_id = doc::doc_insert_new_step(*doc, "Vysunutí", e);
  // Results, statuses and fingerprints are read only after the recomputation has finished; the
  // same wait follows the parameter change.
  doc::doc_wait_recompute(*doc);

  const auto body_volume = [&] {
    const COutPtr out = doc::doc_step_result(*doc, extrude_id);
    EXPECT_NE(out, nullptr) << doc::doc_step_status(*doc, extrude_id).text;
    return out ? volume_of(*out) : 0.0;
  };
  for (const doc::StepId id : {sketch_id, other_id, extrude_id})
    EXPECT_EQ(doc::doc_step_status(*doc, id).kind, doc::StepStatus::Kind::Done)
        << doc::doc_step_status(*doc, id).text;
  EXPECT_NEAR(body_volume() / (30.0 * 15.0 * 8.0), 1.0, 1e-9);
  ASSERT_EQ(doc->bodies.size(), 1u);
  // A copy, since the recomputation after the parameter change updates the document's own map.
  const auto before = doc->step_fingerprints;

  // Given in centimetres to check the conversion: 4 cm is 40 mm, so the volume rises from 3600 to
  // 4800.
  ASSERT_TRUE(doc::doc_set_param_expr(*doc, "sirka", "4 cm"));
  doc::doc_wait_recompute(*doc);
  EXPECT_NEAR(body_volume() / (40.0 * 15.0 * 8.0), 1.0, 1e-9);
  const auto after = doc->step_fingerprints;
  ASSERT_EQ(before.size(), after.size());
  std::vector<doc::StepId> changed;
  for (const auto& [id, fp] : after)
    if (before.at(id) != fp)
      changed.push_back(id);
  // The second sketch must be absent, as its fingerprint does not depend on the parameter. The
  // comparison is ordered, so it also expects the map to yield the sketch before the extrusion.
  EXPECT_EQ(changed, (std::vector<doc::StepId>{sketch_id, extrude_id}));
}

} // namespace
} // namespace kovra::eval
