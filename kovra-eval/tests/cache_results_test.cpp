// The sketch and construction results inside cache entries: real step outputs stored and loaded
// back equal, the written form, and what the reader takes and refuses.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/cache_fixture.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::eval::cache {
namespace {

using test::bytes_of;
using test::text_of;

// Builds a sketch holding a rectangle, a circle, an arc, a spline through three points and a lone
// point, then runs it as a sketch step through the built-in routines, so the round trip sees real
// output rather than hand-made values. Checks are EXPECT because GoogleTest's ASSERT macros cannot
// be used in a function that returns a value; a failed step therefore yields null, which the
// caller must check.
doc::COutPtr evaluated_sketch_output() {
  sketch::SketchData d;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(d, {0, 0}, {40, 30}));
  EXPECT_TRUE(sketch::sketch_add_circle(d, {10, 10}, 4));
  EXPECT_TRUE(sketch::sketch_add_center_arc(d, {60, 0}, {70, 0}, {60, 10}));
  const sketch::Vec2 through[] = {{0, 50}, {10, 55}, {20, 50}};
  EXPECT_TRUE(sketch::sketch_add_spline_through(d, through));
  auto lone = sketch::sketch_add_point(d, {-5, -5});
  EXPECT_TRUE(lone);
  doc::Sketch step;
  // The round-trip test expects this plane to be written as 0,0,0 then 0,-1,0 then 1,0,0, so
  // choosing another plane here breaks its prefix check.
  step.plane = doc::PlaneRef{doc::OriginPlane::xz};
  step.data = doc::SketchJson(sketch::sketch_data_to_json(d));
  test::StepUnderTest s{doc::StepKind{step}};
  auto out = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? *out : nullptr;
}

// An empty optional means the reader refused the entry. The same second argument is used for every
// load, so results differ only by the text.
std::optional<doc::COutPtr> load(std::string_view text) {
  return load_cached_output(bytes_of(text), 0.05);
}

TEST(CacheResults, EvaluatedSketchLoadsBackEqual) {
  const doc::COutPtr out = evaluated_sketch_output();
  ASSERT_TRUE(out);
  const CSketch* sk = step_output_sketch(*out);
  ASSERT_TRUE(sk);
  // Without these two checks an evaluation that produced nothing would still compare equal after
  // loading, and the test would prove little.
  ASSERT_FALSE(sk->profiles.empty());
  ASSERT_FALSE(sk->segs.empty());
  auto bytes = store_cached_output(*out);
  ASSERT_TRUE(bytes);
  const std::string text = text_of(*bytes);
  // Only the start and end of the text are fixed here, since the middle depends on what evaluation
  // computes; the full form is pinned with the hand-written sketch below.
  EXPECT_TRUE(text.starts_with(
      R"({"bodies":[],"removed":[],"sketch":{"plane":[0.0,0.0,0.0,0.0,-1.0,0.0,1.0,0.0,0.0],)"))
      << text.substr(0, 120);
  EXPECT_TRUE(text.ends_with(R"(]},"construct":null})"));
  auto back = load(text);
  ASSERT_TRUE(back);
  const CSketch* got = step_output_sketch(**back);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, *sk);
  // The view's single-precision list is made again as the entry is read.
  ASSERT_TRUE(sk->display && got->display);
  // The lists are compared by content, not by pointer.
  EXPECT_EQ(*got->display, *sk->display);
  // Storing the loaded output again must give the same text, which catches a number or an order
  // that changed on the way through.
  EXPECT_EQ(text_of(*store_cached_output(**back)), text);
}

// A small sketch written by hand: one profile of two segments, a point, a line and a segment.
CSketch small_sketch() {
  CSketch s;
  s.plane = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  sketch::CProfile p;
  p.plane = s.plane;
  // The loop is closed: a line from (0,0) to (1,0), then an arc back from (1,0) to (0,0) about
  // (0.5,0), so its radius is 0.5.
  p.loops = {{sketch::CSegLine{{0, 0}, {1, 0}}, sketch::CSegArc{{1, 0}, {0, 0}, {0.5, 0}, false}}};
  p.sources = {{1, 1000000}};
  s.profiles = {p};
  s.curves = {{{0, 0, 0}, {1, 0, 0}}};
  s.points = {{2, {1, 2, 3}}};
  s.lines = {{1, {0, 0, 0}, {1, 0, 0}}};
  // With the line and arc in the profile above, the circle and spline here bring all four segment
  // tags checked in this test into the written text.
  s.segs = {{3, sketch::CSegCircle{{1.5, -2}, 0.25}}, {4, sketch::CSegSpline{{{0, 0}, {1, 1}}}}};
  return s;
}

// Pins the exact text, so key order and number form both matter: coordinates keep a decimal point,
// as in 1.0, while ids and sources are plain integers such as 1000000. An unset dof is written as
// null rather than left out.
TEST(CacheResults, WrittenFormOfASketch) {
  doc::COut out;
  out.extra = std::make_shared<const CSketch>(small_sketch());
  const std::string text = text_of(*store_cached_output(out));
  EXPECT_EQ(
      text,
      R"({"bodies":[],"removed":[],"sketch":{"plane":[0.0,0.0,0.0,0.0,0.0,1.0,1.0,0.0,0.0],)"
      R"("profiles":[{"plane":[0.0,0.0,0.0,0.0,0.0,1.0,1.0,0.0,0.0],)"
      R"("loops":[[{"t":"line","a":[0.0,0.0],"b":[1.0,0.0]},{"t":"arc","a":[1.0,0.0],"b":[0.0,0.0],"c":[0.5,0.0],"ccw":false}]],)"
      R"("sources":[[1,1000000]]}],"curves":[[[0.0,0.0,0.0],[1.0,0.0,0.0]]],"dof":null,)"
      R"("points":[[2,[1.0,2.0,3.0]]],"lines":[[1,[0.0,0.0,0.0],[1.0,0.0,0.0]]],)"
      R"("segs":[[3,{"t":"circle","c":[1.5,-2.0],"r":0.25}],[4,{"t":"spline","pts":[[0.0,0.0],[1.0,1.0]]}]]},)"
      R"("construct":null})");
  const auto loaded = load(text);
  ASSERT_TRUE(loaded);
  const CSketch* back = step_output_sketch(**loaded);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, small_sketch());
}

TEST(CacheResults, SketchReading) {
  const std::string plane = "[0,0,0,0,0,1,1,0,0]";
  // Wraps the sketch in an otherwise valid entry, so a refusal can only come from the sketch text.
  auto entry = [](std::string sketch) {
    return R"({"bodies":[],"removed":[],"sketch":)" + sketch + R"(,"construct":null})";
  };
  // Returns a copy because the pointer refers into the loaded output, which is released when this
  // lambda returns.
  auto sketch_of = [&](std::string sketch) -> std::optional<CSketch> {
    auto out = load(entry(std::move(sketch)));
    if (!out)
      return std::nullopt;
    const CSketch* s = step_output_sketch(**out);
    EXPECT_TRUE(s);
    return s ? std::optional(*s) : std::nullopt;
  };
  // Puts one segment, with id 1, into a valid sketch so that segment reading can be tested alone.
  auto seg_sketch = [&](std::string seg) {
    return R"({"plane":)" + plane + R"(,"profiles":[],"curves":[],"segs":[[1,)" + seg + "]]}";
  };

  // Taken.
  auto minimal = sketch_of(R"({"plane":)" + plane + R"(,"profiles":[],"curves":[]})");
  // The keys dof, points, lines and segs may be absent; they load as unset or empty.
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->dof);
  EXPECT_TRUE(minimal->points.empty() && minimal->lines.empty() && minimal->segs.empty());
  // A dof of 0 must stay distinct from an absent one, and the unknown key x is skipped along with
  // its nested object.
  auto zero = sketch_of(R"({"plane":)" + plane + R"(,"profiles":[],"curves":[],"dof":0,"x":{"y":1}})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->dof, std::optional<std::uint32_t>(0));
  // The tag comes after the coordinates, so the reader may not count on seeing it first. Whole
  // numbers are also accepted as coordinates.
  auto tag_last = sketch_of(seg_sketch(R"({"a":[0,0],"b":[1,1],"t":"line"})"));
  ASSERT_TRUE(tag_last);
  EXPECT_EQ(tag_last->segs[0].seg, sketch::CSeg(sketch::CSegLine{{0, 0}, {1, 1}}));
  // A spline without points is valid and loads as an empty one.
  auto empty_spline = sketch_of(seg_sketch(R"({"t":"spline","pts":[]})"));
  ASSERT_TRUE(empty_spline);
  EXPECT_EQ(empty_spline->segs[0].seg, sketch::CSeg(sketch::CSegSpline{}));

  // Refused, and with them the whole entry.
  const std::string refused[] = {
      R"({"profiles":[],"curves":[]})",
      R"({"plane":[0,0,0,0,0,1,1,0],"profiles":[],"curves":[]})",
      R"({"plane":[0,0,0,0,0,1,1,0,0,0],"profiles":[],"curves":[]})",
      R"({"plane":)" + plane + R"(,"profiles":[],"curves":[],"dof":-1})",
      R"({"plane":)" + plane + R"(,"profiles":[],"curves":[],"points":[[1,[0,0]]]})",
      R"({"plane":)" + plane + R"(,"profiles":[],"curves":[],"lines":[[1,[0,0,0]]]})",
      R"({"plane":)" + plane + R"(,"profiles":[],"curves":[[[0,0,null]]]})",
      R"({"plane":)" + plane + R"(,"profiles":[{"plane":)" + plane + R"(,"loops":[]}],"curves":[]})",
      seg_sketch(R"({"t":"ellipse","c":[0,0]})"),
      seg_sketch(R"({"c":[0,0],"r":1.0})"),
      seg_sketch(R"({"t":"arc","a":[0,0],"b":[1,0],"c":[0.5,0]})"),
      seg_sketch(R"({"t":"circle","c":[0,0],"r":null})"),
      seg_sketch(R"({"t":"line","t":"line","a":[0,0],"b":[1,1]})"),
  };
  // The cases cover missing keys (plane, sources, tag, ccw), wrong lengths (8 or 10 plane numbers,
  // a two-number point, a line with one end), a negative dof, null numbers, an unknown tag and a
  // repeated tag.
  for (const std::string& s : refused)
    EXPECT_FALSE(load(entry(s))) << s;
}

TEST(CacheResults, ConstructionElementsOfEveryKind) {
  const std::array<double, 9> geom{1, 2, 3, 0, 0, 1, 1, 0, 0};
  struct Case {
    ConstructKind kind;
    const char* geom_text;
    // How many leading numbers of geom are written for this kind; the rest are dropped.
    std::size_t numbers;
  };
  const Case cases[] = {
      {ConstructKind::plane, "[1.0,2.0,3.0,0.0,0.0,1.0,1.0,0.0,0.0]", 9},
      {ConstructKind::axis, "[1.0,2.0,3.0,0.0,0.0,1.0]", 6},
      {ConstructKind::point, "[1.0,2.0,3.0]", 3},
  };
  for (const Case& c : cases) {
    const doc::COutPtr out = construct_output(c.kind, geom, {4, 5, 6}, 25);
    const std::string text = text_of(*store_cached_output(*out));
    // The kind is written as the integer value of its enumerator, so renumbering ConstructKind
    // changes the stored form.
    EXPECT_EQ(text, std::string(R"({"bodies":[],"removed":[],"sketch":null,"construct":{"kind":)") +
                        std::to_string(static_cast<int>(c.kind)) + R"(,"geom":)" + c.geom_text +
                        R"(,"center":[4.0,5.0,6.0],"size":25.0}})");
    const auto loaded = load(text);
    ASSERT_TRUE(loaded) << text;
    const ConstructElem* e = step_output_construct(**loaded);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, c.kind);
    // Slots past the written count load as zero, not as their original values. For the axis, six
    // numbers are stored, so geom[6], which was 1, comes back as 0.
    for (std::size_t k = 0; k < 9; ++k)
      EXPECT_EQ(e->geom[k], k < c.numbers ? geom[k] : 0.0) << k;
    EXPECT_EQ(e->center, (std::array<double, 3>{4, 5, 6}));
    EXPECT_EQ(e->size, 25.0);
  }
}

TEST(CacheResults, ConstructionElementReading) {
  auto entry = [](std::string construct, std::string sketch = "null") {
    return R"({"bodies":[],"removed":[],"sketch":)" + sketch + R"(,"construct":)" + construct + "}";
  };
  // The length of geom must match its kind exactly: nine numbers for kind 1 and six for kind 0 are
  // both refused. The others have an unknown kind, a short center, no size or a null number.
  const std::string refused[] = {
      R"({"kind":1,"geom":[0,0,0,0,0,1,1,0,0],"center":[0,0,0],"size":1})",
      R"({"kind":0,"geom":[0,0,0,0,0,1],"center":[0,0,0],"size":1})",
      R"({"kind":3,"geom":[0,0,0],"center":[0,0,0],"size":1})",
      R"({"kind":256,"geom":[0,0,0],"center":[0,0,0],"size":1})",
      R"({"kind":2,"geom":[0,0,0],"center":[0,0],"size":1})",
      R"({"kind":2,"geom":[0,0,0],"center":[0,0,0]})",
      R"({"kind":2,"geom":[0,0,null],"center":[0,0,0],"size":1})",
  };
  for (const std::string& c : refused)
    EXPECT_FALSE(load(entry(c))) << c;

  // Both results in one entry: the construction element is kept.
  const auto both = load(entry(R"({"size":2,"center":[0,0,0],"geom":[7,8,9],"kind":2})",
                               R"({"plane":[0,0,0,0,0,1,1,0,0],"profiles":[],"curves":[]})"));
  ASSERT_TRUE(both);
  const ConstructElem* e = step_output_construct(**both);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, ConstructKind::point);
  EXPECT_EQ(e->geom[2], 9.0);
}

} // namespace
} // namespace kovra::eval::cache
