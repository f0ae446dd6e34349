// The coil step through a real design: helices and spirals about the z axis (the XY plane's
// normal), against the volume of a swept circle, π(s/2)²·T·√((πD)² + P²), the extents the
// section position gives and the validation of sizes, turns, pitch and angle.

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/steps/coil.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_of;
using test::Design;
using test::kPi;
using test::volume_of;

doc::Coil coil(std::string diameter, std::string size, std::string turns, std::string pitch,
               doc::CoilSection section = doc::CoilSection::circle,
               doc::CoilPosition position = doc::CoilPosition::center) {
  doc::Coil c;
  c.plane = doc::OriginPlane::xy;
  c.diameter = std::move(diameter);
  c.kind = doc::CoilKind::revolutions_pitch;
  c.revolutions = std::move(turns);
  c.height = "0";
  c.pitch = std::move(pitch);
  c.section = section;
  c.position = position;
  c.size = std::move(size);
  return c;
}

TEST(Coil, CircleSectionHasTheSweptVolume) {
  // D 20, s 2, pitch 5. The wire's section stands in a plane through the axis and stays in one
  // along the helix, so each of its points winds round the axis at its own radius: T turns hold
  // T·2π·∫ r dA = T·2π·10·π·1² (Pappus a turn at a time), not the tube along the helix's length.
  // Each kind gives two of turns, height and pitch (fewer turns where only the kind's arithmetic
  // is in question). The helix and the swept surface are the kernel's approximations of them, which
  // the volume shows in its seventh digit.
  struct Case {
    const char* what;
    doc::CoilKind kind;
    const char* turns;
    const char* height;
    const char* pitch;
    double t;
  };
  const Case cases[] = {
      {"turns and pitch", doc::CoilKind::revolutions_pitch, "5", "0", "5", 5},
      {"turns and height", doc::CoilKind::revolutions_height, "2", "10", "0", 2},
      {"height and pitch", doc::CoilKind::height_pitch, "0", "10", "5", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    doc::Coil k = coil("20", "2", c.turns, c.pitch);
    k.kind = c.kind;
    k.height = c.height;
    const doc::StepId id = d.add(k);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(volume_of(*body) / (c.t * 2 * kPi * 10 * kPi), 1.0, 2e-6);
    // Centred on the diameter: radii 9 to 11; from z = −1 to the last turn's top.
    test::expect_box_near(box_of(*body), {-11, -11, -1, 11, 11, 5 * c.t + 1}, 0.05);
  }
}

TEST(Coil, PlaceWindingAndSpiral) {
  struct Case {
    const char* what;
    doc::Coil coil;
    std::array<double, 6> box;
  };
  const auto with = [](doc::Coil c, auto&& change) {
    change(c);
    return c;
  };
  const Case cases[] = {
      // Outer edge on the diameter 40: radius 15 for triangle_out (shrunk by 5), 17.5 for
      // triangle_in (shrunk by 2.5); both reach 20 and no further.
      {"triangle pointing out, inside",
       coil("40", "10", "2", "10", doc::CoilSection::triangle_out, doc::CoilPosition::inside),
       {-20, -20, -5 * std::sqrt(3.0) / 2, 20, 20, 20 + 5 * std::sqrt(3.0) / 2}},
      {"triangle pointing in, inside",
       coil("40", "10", "2", "10", doc::CoilSection::triangle_in, doc::CoilPosition::inside),
       {-20, -20, -5 * std::sqrt(3.0) / 2, 20, 20, 20 + 5 * std::sqrt(3.0) / 2}},
      // The inner edge on the diameter: a circle of size 20 about the radius 20 reaches 30.
      {"circle as big as the diameter, outside",
       coil("20", "20", "1", "21", doc::CoilSection::circle, doc::CoilPosition::outside),
       {-30, -30, -10, 30, 30, 31}},
      // A quarter turn from +x: counter-clockwise it reaches +y, clockwise −y.
      // The section stands upright across the path at both ends.
      {"quarter turn counter-clockwise", coil("20", "2", "0.25", "5"), {0, 0, -1, 11, 11, 2.25}},
      {"quarter turn clockwise",
       with(coil("20", "2", "0.25", "5"), [](doc::Coil& c) { c.clockwise = true; }),
       {0, -11, -1, 11, 0, 2.25}},
      // A flat spiral of 2 turns from radius 10 outward by 5 a turn, 2 mm thick; angle ignored.
      // Its far points: x 20 + 1 after two turns, −(17.5 + 1) after one and a half, y 16.25 + 1
      // and −(18.75 + 1) after 1¼ and 1¾ (the box reaches a little past those as r grows).
      {"spiral",
       with(coil("20", "2", "2", "5"),
            [](doc::Coil& c) {
              c.kind = doc::CoilKind::spiral;
              c.angle = "89";
            }),
       {-18.5, -19.75, -1, 21, 17.25, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId id = d.add(c.coil);
    ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
    const doc::CBody* body = d.body({id, 0});
    ASSERT_NE(body, nullptr);
    const auto box = box_of(*body);
    test::expect_box_near(box, c.box, 0.05);
  }
}

TEST(Coil, Validation) {
  const char* const overlap = "chyba: stoupání je menší než velikost průřezu, závity by se překrývaly";
  const char* const steep = "chyba: úhel spirály musí být menší než 89 stupňů";
  const auto with = [](doc::Coil c, auto&& change) {
    change(c);
    return c;
  };
  const auto angle = [&](const char* a) {
    // A tenth of a turn: at 88.9° the cone flares 26 mm in that already.
    return with(coil("20", "2", "0.1", "5"), [a](doc::Coil& c) { c.angle = a; });
  };
  const auto spiral = [&](doc::CoilSection section, const char* pitch) {
    return with(coil("40", "10", "1", pitch, section), [](doc::Coil& c) { c.kind = doc::CoilKind::spiral; });
  };
  struct Case {
    const char* what;
    doc::Coil coil;
    const char* said; // none: accepted
  };
  const Case cases[] = {
      {"diameter 0", coil("0", "2", "5", "5"), "chyba: průměr i velikost průřezu musí být kladné"},
      {"size −1", coil("20", "-1", "5", "5"), "chyba: průměr i velikost průřezu musí být kladné"},
      {"turns 0", coil("20", "2", "0", "5"), "chyba: počet otáček musí být kladný"},
      {"pitch 0", coil("20", "2", "5", "0"), "chyba: stoupání musí být kladné"},
      {"height and pitch 0 asks for turns",
       with(coil("20", "2", "0", "0"),
            [](doc::Coil& c) {
              c.kind = doc::CoilKind::height_pitch;
              c.height = "10";
            }),
       "chyba: počet otáček musí být kladný"},
      {"turns and height, no turns",
       with(coil("20", "2", "0", "0"),
            [](doc::Coil& c) {
              c.kind = doc::CoilKind::revolutions_height;
              c.height = "10";
            }),
       "chyba: počet otáček musí být kladný"},
      {"circle as big as the diameter, centred", coil("20", "20", "1", "21"),
       "chyba: průřez je větší než poloměr spirály"},
      {"square 10, pitch 7.1", coil("40", "10", "1", "7.1", doc::CoilSection::square), nullptr},
      {"square 10, pitch 7", coil("40", "10", "1", "7", doc::CoilSection::square), overlap},
      {"pitch exactly the circle's size", coil("20", "2", "1", "2"), overlap},
      {"angle 88.9", angle("88.9"), nullptr},
      {"angle 89", angle("89"), steep},
      {"angle −89", angle("-89"), steep},
      // A spiral's turns lie side by side: its radial width counts, not its axial extent
      // (triangle 10: 7.5 wide, 8.66 tall).
      {"spiral of triangles, pitch 8", spiral(doc::CoilSection::triangle_out, "8"), nullptr},
      {"spiral of triangles, pitch 7.5", spiral(doc::CoilSection::triangle_out, "7.5"), overlap},
      {"helix of triangles, pitch 8", coil("40", "10", "1", "8", doc::CoilSection::triangle_out), overlap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Design d;
    const doc::StepId id = d.add(c.coil);
    if (c.said) {
      EXPECT_EQ(d.said(id), c.said);
      EXPECT_EQ(d.body_count(), 0u);
    } else {
      EXPECT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.said(id);
      EXPECT_EQ(d.body_count(), 1u);
    }
  }
}

TEST(Coil, SectionProfiles) {
  const double r3 = std::sqrt(3.0);
  struct Case {
    doc::CoilSection section;
    std::size_t segments;
    double r_min, r_max, h;
  };
  const Case cases[] = {
      {doc::CoilSection::circle, 1, -5, 5, 10},
      {doc::CoilSection::square, 4, -5 / std::sqrt(2.0), 5 / std::sqrt(2.0), 10 / std::sqrt(2.0)},
      {doc::CoilSection::triangle_out, 3, -2.5, 5, 5 * r3},
      {doc::CoilSection::triangle_in, 3, -5, 2.5, 5 * r3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.section));
    const CoilSectionProfile p = coil_section_profile(c.section, 10);
    ASSERT_EQ(p.loop.size(), c.segments);
    EXPECT_NEAR(p.r_min, c.r_min, 1e-12);
    EXPECT_NEAR(p.r_max, c.r_max, 1e-12);
    EXPECT_NEAR(p.h, c.h, 1e-12);
  }
  // The polygon closes: the last side runs back to the first corner.
  const sketch::Vec2 corners[] = {{0, 0}, {1, 0}, {0, 1}};
  const auto sides = eval_coil_step_part(corners, 0, 3);
  ASSERT_EQ(sides.size(), 3u);
  EXPECT_EQ(std::get<sketch::CSegLine>(sides[2]), (sketch::CSegLine{{0, 1}, {0, 0}}));
}

} // namespace
} // namespace kovra::eval
