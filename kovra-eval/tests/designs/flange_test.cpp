// A pipe flange as a designer makes it: an L-shaped half section (a disc 12 thick out to the radius
// "prumer" / 2, a hub of radius 24 rising 20 above it, a bore of radius 15) turned about a
// construction axis on z; one d 6.8 hole on the disc's top face, repeated eight times round that
// axis; a modelled M8 thread 4 deep from the top in each of the eight holes; and a cosmetic M48
// thread on the hub.
//
// The volume is checked against Pappus: the turned section, less eight cylinders, less eight
// helical grooves. A groove that covers an axial length L of the hole's wall (running out past
// the top face, cut off flat at its lower end) removes, whatever the helix's phase, L / pitch
// times the volume that its section (clipped to the wall) sweeps in one turn round the axis:
// averaged over the full turn every axial offset of the periodic groove is met once. The section
// is the thread step's own groove profile, so the check holds the cut to the profile the step
// claims to have swept.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-features/src/modify/thread.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

constexpr double kBore = 15, kDisc = 12, kHub = 24, kHubHeight = 20, kHoleD = 6.8;
constexpr int kHoles = 8;

// The radius of the bolt circle for a flange diameter, as the hole step's expression has it.
constexpr double bolt_circle(double diameter) {
  return diameter / 4 + 12.5;
}

// The turned half section less the eight drilled holes.
double drilled_volume(double diameter) {
  const double r = diameter / 2;
  const double turned = kPi * ((r * r - kBore * kBore) * kDisc + (kHub * kHub - kBore * kBore) * kHubHeight);
  return turned - kHoles * kPi * kHoleD * kHoleD / 4 * kDisc;
}

// The volume a modelled thread in a hole takes: its groove section clipped to the hole's wall
// (r ≥ face radius), its first moment about the axis times 2π per turn, and length / pitch turns.
double groove_volume(const ThreadGeom& g) {
  const double length = g.end - g.start;
  const auto profile = features::thread_profile(g);
  EXPECT_TRUE(profile.has_value());
  if (!profile)
    return 0;
  std::vector<occt::Point2d> clipped;
  const std::vector<occt::Point2d>& p = *profile;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const occt::Point2d a = p[i], b = p[(i + 1) % p.size()];
    const bool a_in = a[0] >= g.face_radius, b_in = b[0] >= g.face_radius;
    if (a_in)
      clipped.push_back(a);
    if (a_in != b_in) {
      const double t = (g.face_radius - a[0]) / (b[0] - a[0]);
      clipped.push_back({g.face_radius, a[1] + t * (b[1] - a[1])});
    }
  }
  double moment = 0; // ∫ r dA by the shoelace form
  for (std::size_t i = 0; i < clipped.size(); ++i) {
    const occt::Point2d a = clipped[i], b = clipped[(i + 1) % clipped.size()];
    const double cross = a[0] * b[1] - b[0] * a[1];
    moment += (a[0] + b[0]) * cross / 6;
  }
  return length / g.pitch * 2 * kPi * std::abs(moment);
}

// The L-shaped half section on the XZ plane; only the outer edge moves, with the dimension "r".
sketch::SketchData half_section() {
  sketch::SketchData s;
  const sketch::Vec2 corners[] = {{kBore, 0},
                                  {50, 0},
                                  {50, kDisc},
                                  {kHub, kDisc},
                                  {kHub, kDisc + kHubHeight},
                                  {kBore, kDisc + kHubHeight}};
  std::vector<sketch::SkId> points, lines;
  for (const sketch::Vec2& c : corners)
    points.push_back(sketch::sketch_add_point(s, c).value());
  for (std::size_t i = 0; i < points.size(); ++i)
    lines.push_back(sketch::sketch_add_line(s, points[i], points[(i + 1) % points.size()]));
  for (const std::size_t fixed : {0u, 3u, 4u, 5u})
    EXPECT_TRUE(sketch::sketch_add_constraint(s, sketch::con::Fix{points[fixed]}));
  EXPECT_TRUE(sketch::sketch_add_constraint(s, sketch::con::Horizontal{lines[0]}));
  EXPECT_TRUE(sketch::sketch_add_constraint(s, sketch::con::Vertical{lines[1]}));
  EXPECT_TRUE(sketch::sketch_add_constraint(s, sketch::con::Horizontal{lines[2]}));
  EXPECT_TRUE(
      sketch::sketch_add_constraint(s, sketch::con::HDistance{points[0], points[1], std::string("r")}));
  return s;
}

// The cylindrical faces of a body of this radius, by the angle of their axis about z.
std::map<double, doc::TopoRef> cylinders_of_radius(const doc::CBody& body, double radius) {
  std::map<double, doc::TopoRef> out;
  const ExactSolid* solid = test::exact_of(body);
  if (!solid || !body.elements)
    return out;
  for (std::size_t k = 0; k < body.elements->faces.size(); ++k) {
    const auto c =
        occt::shape_cylinder_face_params(solid->shape_unchecked(), static_cast<std::int32_t>(k + 1));
    if (!c || std::abs(c->numbers[9] - radius) > 1e-6)
      continue;
    const double angle = std::atan2(c->numbers[1], c->numbers[0]);
    out[std::round(angle * 1e6) / 1e6] = doc::TopoRef{body.key, body.elements->faces[k].name, std::nullopt};
  }
  return out;
}

// A thread over the whole face, or over `length` from the face's top end.
doc::Thread thread_on(doc::TopoRef face, const char* size, bool modeled, const char* length = nullptr) {
  doc::Thread t;
  t.face = std::move(face);
  t.size = size;
  t.pitch = "0";
  t.modeled = modeled;
  t.full_length = length == nullptr;
  t.offset = "0";
  t.length = length ? length : "0";
  t.flip = length != nullptr;
  return t;
}

struct Flange : test::CountedDesign {
  doc::StepId axis = 0, section = 0, turned = 0, hole = 0, pattern = 0, hub_thread = 0;
  std::vector<doc::StepId> threads;

  Flange() {
    EXPECT_TRUE(doc::doc_add_param(*doc, doc::UserParam{"prumer", doc::Unit::mm, "100", ""}));
    axis =
        add(doc::ConstructAxis{doc::AxisTwoPoints{doc::PointOrigin{}, doc::ExprVec3{"0", "0", "1"}}}, "Osa");

    doc::Sketch s = test::sketch_record(half_section(), doc::OriginPlane::xz);
    s.dims = {doc::SketchDim{"r", doc::Unit::mm, "prumer / 2 - 15 mm"}};
    section = add(s, "Průřez");

    doc::Revolve r;
    r.profile = doc::ProfileSketch{doc::StepRef{section}, {}};
    r.axis = doc::StepRef{axis};
    r.extent = doc::RevolveFull{};
    turned = add(r, "Rotace");
    EXPECT_EQ(status(turned).kind, Kind::Done) << said(turned);
    if (!body({turned, 0}))
      return;

    doc::Hole h;
    h.face = test::face_towards(*body({turned, 0}), {0, 0, 1}, std::array{37.5, 0.0, kDisc});
    h.points = {doc::ExprVec3{"prumer / 4 + 12.5 mm", "0", "12"}};
    h.kind = doc::HoleSimple{};
    h.diameter = "6.8";
    h.extent = doc::ExtentAll{};
    h.tip_angle = "0";
    h.targets = {{turned, 0}};
    hole = add(h, "Díra");
    EXPECT_EQ(status(hole).kind, Kind::Done) << said(hole);

    doc::Pattern p;
    p.objects = std::vector<doc::StepRef>{{hole}};
    p.kind = doc::PatternCircular{doc::StepRef{axis}, "8", {}};
    p.targets = {{turned, 0}};
    pattern = add(p, "Pole děr");
    EXPECT_EQ(status(pattern).kind, Kind::Done) << said(pattern);

    const auto holes = cylinders_of_radius(*body({turned, 0}), kHoleD / 2);
    EXPECT_EQ(holes.size(), std::size_t{kHoles});
    for (const auto& [angle, face] : holes) {
      threads.push_back(add(thread_on(face, "8", true, "4"), "Závit"));
      EXPECT_EQ(status(threads.back()).kind, Kind::Done) << said(threads.back());
    }

    const auto hub = cylinders_of_radius(*body({turned, 0}), kHub);
    EXPECT_EQ(hub.size(), 1u);
    if (!hub.empty()) {
      hub_thread = add(thread_on(hub.begin()->second, "48", false), "Závit náboje");
      EXPECT_EQ(status(hub_thread).kind, Kind::Done) << said(hub_thread);
    }
  }
};

// The expected volume from the closed forms, the grooves from each modelled thread's own
// description.
double expected_volume(const doc::Document& d, std::span<const doc::StepId> threads, double diameter) {
  double v = drilled_volume(diameter);
  for (const doc::StepId id : threads) {
    const doc::COutPtr out = doc::doc_step_result(d, id);
    const ThreadInfo* info = out ? step_output_thread_info(*out) : nullptr;
    EXPECT_NE(info, nullptr) << "step " << id;
    if (info)
      v -= groove_volume(info->geometry);
  }
  return v;
}

// The helical grooves are swept along the kernel's approximation of the helix; what they take
// agrees with the closed form to about 1e-6 of a groove, far below 1e-7 of the flange.
constexpr double kTolerance = 1e-6;

// The modelled threads cost the kernel about a second each, so the design is built in code once,
// by the test of the saved files, which checks that its file holds the same bodies; here the
// file is opened as a user opens it and the diameter edited from there.
TEST(FlangeDesign, ReopenedWithItsThreadsThenWidened) {
  auto log = std::make_shared<test::EvaluationLog>();
  auto opened = doc::open_document(test::design_file_bytes("flange.kovra"), test::counting_evaluator(log));
  ASSERT_TRUE(opened) << opened.error();
  doc::Document& o = **opened;
  doc::doc_wait_recompute(o);
  EXPECT_TRUE(log->take().empty());
  // In recipe order: the axis, the half section, the revolve, the hole, its pattern, the eight
  // modelled threads and the hub's cosmetic one.
  const std::vector<doc::Step>& steps = doc::doc_committed_recipe(o).steps;
  ASSERT_EQ(steps.size(), 6u + kHoles);
  std::vector<doc::StepId> ids;
  for (const doc::Step& s : steps)
    ids.push_back(s.id);
  const doc::StepId axis = ids[0], turned = ids[2], hub_thread = ids.back();
  const std::span<const doc::StepId> threads(ids.begin() + 5, kHoles);
  const auto status_of = [&](doc::StepId id) { return doc::doc_step_status(o, id); };
  const auto check_threads = [&](double diameter) {
    for (const doc::StepId id : threads) {
      const ThreadInfo* info = step_output_thread_info(*doc::doc_step_result(o, id));
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->designation, "M8x1.25 - 6H");
      EXPECT_TRUE(info->modeled);
      EXPECT_TRUE(info->geometry.internal);
      EXPECT_NEAR(info->geometry.end - info->geometry.start, 4, 1e-9);
      EXPECT_NEAR(std::hypot(info->geometry.origin[0], info->geometry.origin[1]), bolt_circle(diameter),
                  1e-6);
    }
    // The cosmetic thread is nothing but its description, which must come back from the file.
    const doc::COutPtr hub = doc::doc_step_result(o, hub_thread);
    ASSERT_NE(hub, nullptr);
    EXPECT_TRUE(hub->bodies.empty());
    const ThreadInfo* info = step_output_thread_info(*hub);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->designation, "M48x5 - 6g");
    EXPECT_FALSE(info->modeled);
    EXPECT_FALSE(info->geometry.internal);
    EXPECT_NEAR(info->geometry.face_radius, kHub, 1e-9);
    EXPECT_NEAR(std::abs(info->geometry.axis[2]), 1, 1e-12);
    EXPECT_NEAR(info->geometry.end - info->geometry.start, kHubHeight, 1e-9);
  };
  for (const doc::StepId id : ids)
    EXPECT_EQ(status_of(id).kind, Kind::Done) << status_of(id).text;
  check_threads(100);
  ASSERT_EQ(o.bodies.size(), 1u);
  const double v100 = expected_volume(o, threads, 100);
  EXPECT_NEAR(volume_of(doc::doc_body_entry(o, {turned, 0})->body), v100, kTolerance * v100);

  // A wider flange: the bolt circle follows it, the threads find their holes again by name and
  // the hub's thread its cylinder. Everything but the axis uses the diameter.
  ASSERT_TRUE(doc::doc_set_param_expr(o, "prumer", "120"));
  doc::doc_wait_recompute(o);
  for (const doc::StepId id : ids)
    EXPECT_EQ(status_of(id).kind, Kind::Done) << status_of(id).text;
  check_threads(120);
  const double v120 = expected_volume(o, threads, 120);
  EXPECT_NEAR(volume_of(doc::doc_body_entry(o, {turned, 0})->body), v120, kTolerance * v120);
  std::vector<doc::StepId> dependants(ids.begin() + 1, ids.end());
  std::ranges::sort(dependants);
  EXPECT_EQ(log->take(), dependants);
  std::vector<doc::StepId> evaluated = o.evaluated_steps;
  std::ranges::sort(evaluated);
  EXPECT_EQ(evaluated, dependants);
  EXPECT_EQ(o.reused_steps, std::vector<doc::StepId>{axis});
}

} // namespace

test::BuiltDesign test::flange_design() {
  Flange f;
  const double v = expected_volume(*f.doc, f.threads, 100);
  return built_from(f, {{{f.turned, 0}, v, kTolerance}});
}

} // namespace kovra::eval
