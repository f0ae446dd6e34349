// An enclosure as a designer makes it: a 40 × 40 × 20 box on the z axis hollowed to walls of 2 with
// its top open, a rib 2 thick across the inside from the floor up to z = 15, the box split at
// z = 10 into a base and a rim, and the base's four outer faces drafted 5° about its bottom so it
// leaves a mould. Volumes from the closed forms of each part; saved and reopened from the cache.

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;
using test::kPi;
using test::volume_of;

// Outer 40 × 40 × 20, inside 36 × 36 above the floor at z = 2; the rib spans the 36 between the
// walls from the floor to z = 15.
constexpr double kOuter = 40, kInner = 36, kFloor = 2, kHeight = 20, kCut = 10, kRibTop = 15, kRib = 2;

double base_volume(double draft_tan) {
  // Each outer side leans in by z·tan: the outside is a frustum of square sections 40 − 2·z·tan.
  const double t = draft_tan;
  const double outside =
      kOuter * kOuter * kCut - 2 * kOuter * t * kCut * kCut + 4 * t * t * kCut * kCut * kCut / 3;
  return outside - kInner * kInner * (kCut - kFloor) + kInner * (kCut - kFloor) * kRib;
}
constexpr double kRimVolume = kOuter * kOuter * (kHeight - kCut) - kInner * kInner * (kHeight - kCut) +
                              kInner * (kRibTop - kCut) * kRib;

struct Enclosure : test::CountedDesign {
  doc::StepId box = 0, hollow = 0, rib_sketch = 0, rib = 0, split = 0, draft = 0;
  doc::BodyId base{}, rim{};

  Enclosure() {
    box = add(test::box_primitive("40", "40", "20", doc::OriginPlane::xy, {"-20", "-20", "0"}), "Kvádr");
    EXPECT_EQ(status(box).kind, Kind::Done) << said(box);

    doc::Shell s;
    s.faces = {test::face_towards(*body({box, 0}), {0, 0, 1})};
    s.direction = doc::ShellDirection::inside;
    s.inside = "2";
    hollow = add(s, "Skořepina");
    EXPECT_EQ(status(hollow).kind, Kind::Done) << said(hollow);

    // On the XZ plane: a line at z = 15 across the middle; the rib grows down to the floor and
    // out into the walls.
    sketch::SketchData line;
    EXPECT_TRUE(sketch::sketch_add_line_points(line, {-10, kRibTop}, {10, kRibTop}));
    rib_sketch = add(test::sketch_record(line, doc::OriginPlane::xz), "Náčrt žebra");
    doc::Rib r;
    r.sketch = doc::StepRef{rib_sketch};
    r.thickness = "2";
    r.extent = doc::RibToNext{};
    r.target = doc::BodyId{box, 0};
    rib = add(r, "Žebro");
    EXPECT_EQ(status(rib).kind, Kind::Done) << said(rib);

    split =
        add(doc::SplitBody{{box, 0}, doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}}}},
            "Rozdělení");
    EXPECT_EQ(status(split).kind, Kind::Done) << said(split);
    const doc::COutPtr parts = result(split);
    if (parts && parts->bodies.size() == 2) {
      const bool first_is_low = test::box_of(parts->bodies[0])[5] < kCut + 1e-6;
      base = parts->bodies[first_is_low ? 0 : 1].key;
      rim = parts->bodies[first_is_low ? 1 : 0].key;
    } else {
      ADD_FAILURE() << "the split gave no two bodies";
      return;
    }

    doc::Draft d;
    const std::array<std::array<double, 3>, 4> normals{{{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
    for (const auto& n : normals)
      d.faces.push_back(test::face_towards(*body(base), n, std::array{n[0] * 20, n[1] * 20, 5.0}));
    d.plane = doc::OriginPlane::xy;
    d.angle = "5";
    draft = add(d, "Úkos");
    EXPECT_EQ(status(draft).kind, Kind::Done) << said(draft);
  }

  [[nodiscard]] std::vector<doc::StepId> all_steps() const {
    return {box, hollow, rib_sketch, rib, split, draft};
  }
};

TEST(EnclosureDesign, EachPartAgainstItsClosedForm) {
  Enclosure e;
  ASSERT_NE(e.draft, 0u);
  EXPECT_EQ(e.log->take(), e.all_steps());
  ASSERT_EQ(e.body_count(), 2u);
  const double base = base_volume(std::tan(5 * kPi / 180));
  EXPECT_NEAR(volume_of(*e.body(e.base)), base, 1e-6 * base);
  EXPECT_NEAR(volume_of(*e.body(e.rim)), kRimVolume, 1e-6 * kRimVolume);
  // The draft keeps the bottom edge of each side and pulls the top of the base in by 10·tan 5°.
  test::expect_box_near(test::box_of(*e.body(e.base)), {-20, -20, 0, 20, 20, 10}, 1e-6);
  const auto place = [&](occt::Vec3 p) {
    return occt::shape_classify_point(test::exact_of(*e.body(e.base))->shape_unchecked(), p);
  };
  EXPECT_EQ(place({0, -19.5, 0.5}), occt::PointPlace::Inside);
  EXPECT_EQ(place({0, -19.5, 9.5}), occt::PointPlace::Outside);
  EXPECT_EQ(place({19.5, 0, 9.5}), occt::PointPlace::Outside);
}

TEST(EnclosureDesign, SavedAndReopenedFromTheCache) {
  Enclosure e;
  ASSERT_NE(e.draft, 0u);
  const test::Reopened opened = test::reopen(*e.doc);
  ASSERT_NE(opened.doc, nullptr);
  test::EvaluationLog& log = *opened.log;
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(opened.doc->evaluated_steps.empty());
  test::expect_same_bodies(*e.doc, *opened.doc);
}

} // namespace

test::BuiltDesign test::enclosure_design() {
  Enclosure e;
  return built_from(e, {{e.base, base_volume(std::tan(5 * kPi / 180))}, {e.rim, kRimVolume}});
}

} // namespace kovra::eval
