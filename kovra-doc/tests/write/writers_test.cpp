/*
 * Checks the writers that turn steps, references and whole recipes into compact text, indented
 * text and JSON value trees. The table from step_samples() drives the tests that run over every
 * step kind; the golden tests spell out expected text for single values, and the file record tests
 * fill a Recipe by hand. The templates at the top put a writer around a string, or a reference
 * collector around one call. That collector is shared state reached through refs_swap_collector,
 * so a writer run inside collect() records the references it meets as a side effect, in the order
 * it writes them.
 */
#include "kovra-doc/src/write/writers.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

using test::edge_ref;
using test::face_ref;
using test::step_samples;

// Runs f with a fresh collector in place and returns what was recorded. The collector that was
// active before, or none, is held in `outer` and swapped back afterwards, which is what lets
// collect() calls nest and leaves recording off again after an outermost call.
template <class F> CollectedRefs collect(F&& f) {
  auto outer = refs_swap_collector(CollectedRefs{});
  f();
  auto got = refs_swap_collector(std::move(outer));
  // When the swap hands back nothing, the caller gets an empty record instead of a dereferenced
  // empty result.
  return got ? std::move(*got) : CollectedRefs{};
}

// The text with every blank and line break outside strings removed.
std::string strip_layout(const std::string& text) {
  // Only the blank and the line break count as layout, because the indented form is expected to
  // use nothing else. A tab or carriage return outside a string is kept and so shows up as a
  // difference from the compact text.
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // A backslash takes the following character with it, so an escaped quote does not end the
      // string: in "a\" b" the scan stays inside past the \" and keeps the blank before b.
      if (c == '\\' && i + 1 < text.size())
        out.push_back(text[++i]);
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

// f receives a writer that appends to the string returned here, so one lambda can put several
// calls into one document, for instance begin_object, key and a nested value.
template <class F> std::string pretty(F&& f) {
  std::string s;
  JsonTextWriter w(s, core::JsonLayout::indented);
  f(w);
  return s;
}
template <class F> std::string compact(F&& f) {
  std::string s;
  JsonTextWriter w(s, core::JsonLayout::compact);
  f(w);
  return s;
}

// ---------------------------------------------------------------------------------------------
// All 45 step kinds in the three forms

TEST(StepKindWriters, SamplesCoverEveryKindInOrder) {
  // This has to stop the test at once: with a shorter table the loop below would index past its
  // end. The order checked in the loop is also what lets other tests pick a kind by its number,
  // such as samples 1, 10, 14, 25 and 26.
  ASSERT_EQ(step_samples().size(), kStepKindCount);
  for (std::size_t i = 0; i < kStepKindCount; ++i)
    EXPECT_EQ(step_samples()[i].kind.index(), i);
}

TEST(StepKindWriters, CompactTextOfEverySample) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    EXPECT_EQ(step_kind_compact_text(s.kind), s.compact);
  }
}

TEST(StepKindWriters, IndentedTextIsTheCompactTextLaidOut) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    const std::string text = step_kind_pretty_text(s.kind);
    // Together with the compact text test this ties the two layouts to one expected string: they
    // may differ in blanks and line breaks outside strings and in nothing else.
    EXPECT_EQ(strip_layout(text), s.compact);
    // rfind with position 0 can match only at the very start, so this is a prefix test. It fixes
    // the two-blank indent as well as the place of the tag.
    EXPECT_EQ(text.rfind("{\n  \"type\": ", 0), 0u) << "the tag is the first member";
    EXPECT_EQ(text.back(), '}');
  }
}

TEST(StepKindWriters, ValueTreeHoldsWhatTheTextSays) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    const nlohmann::json tree = write_step_kind_value(s.kind);
    // The expected text is parsed and compared as a tree, since the dump of the tree would not
    // match it: nlohmann::json objects iterate by key, so a delete step has "bodies" before
    // "type", whereas the text starts with "type".
    const nlohmann::json parsed = nlohmann::json::parse(s.compact);
    EXPECT_TRUE(json_equal_kinds_first(tree, parsed)) << tree.dump() << "\n" << parsed.dump();
  }
}

TEST(StepKindWriters, EveryFormRecordsTheSameReferencesInWriteOrder) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    const auto by_tree = collect([&] { (void)write_step_kind_value(s.kind); });
    // The samples list their references unsorted, so the comparison covers the order of recording
    // as well as the content. A form that visited members in another order, or recorded one twice,
    // would fail here.
    EXPECT_EQ(by_tree, s.refs);
    EXPECT_EQ(collect([&] { (void)step_kind_compact_text(s.kind); }), s.refs);
    EXPECT_EQ(collect([&] { (void)step_kind_pretty_text(s.kind); }), s.refs);
  }
}

TEST(StepKindWriters, NoCollectorRecordsNothingAndChangesNoByte) {
  for (const auto& s : step_samples()) {
    const std::string without = step_kind_compact_text(s.kind);
    std::string with;
    // The text is carried out of the lambda by reference, because collect() returns only the
    // recorded references.
    const auto got = collect([&] { with = step_kind_compact_text(s.kind); });
    EXPECT_EQ(with, without);
  }
  // Each collect() above had no collector before it, so its second swap must have put that state
  // back. A collector left behind would keep gathering references from whatever is written next.
  EXPECT_FALSE(refs_context().collecting());
}

TEST(StepKindWriters, SharedRecordsDifferOnlyInTheTag) {
  const auto& s = step_samples();
  const std::string rib = step_kind_compact_text(s[25].kind);
  const std::string web = step_kind_compact_text(s[26].kind);
  // The first comma ends the "type" member, so cutting both texts there removes just the tag and
  // compares all the remaining members byte for byte.
  EXPECT_EQ(rib.substr(rib.find(',')), web.substr(web.find(',')));
  EXPECT_NE(rib, web);
}

TEST(StepKindWriters, SkipRulesOfImportAndStick) {
  // A default placement is left out entirely, so the text ends after the unit.
  EXPECT_EQ(step_kind_compact_text(ImportStl{"stl/x.stl", Unit::m, MeshPlace{}}),
            R"({"type":"import_stl","file":"stl/x.stl","unit":"m"})");
  // One changed flag is enough to write the whole placement, including "center", which is still
  // false. The rule applies to the object and not to its single members.
  EXPECT_EQ(step_kind_compact_text(ImportStl{"stl/x.stl", Unit::mm, MeshPlace{false, true}}),
            R"({"type":"import_stl","file":"stl/x.stl","unit":"mm","place":{"center":false,"ground":true}})");
  const std::string stick =
      step_kind_compact_text(Stick{face_ref(2, "end"), face_ref(3, "start"), "1", false, {}});
  // The last initializer of the stick above is empty, and an empty "at" is dropped instead of
  // being written as null.
  EXPECT_EQ(stick.find("\"at\""), std::string::npos);
  EXPECT_TRUE(stick.ends_with(R"(,"overlap":"1","join":false})")) << stick;
}

TEST(StepKindWriters, JointSkipsEmptyDegreeOfFreedomLists) {
  Joint j;
  j.one = GeomRef{PlaneRef{OriginPlane::xy}};
  j.two = GeomRef{PlaneRef{OriginPlane::xz}};
  const std::string none = step_kind_compact_text(j);
  // Matching up to the closing brace shows that nothing follows "flip" while the lists are empty.
  EXPECT_TRUE(none.ends_with(R"(,"angle":"0","flip":false})")) << none;
  // A limit with no bound set still makes the list non-empty, so "limits" appears and holds {}.
  // What decides is the length of the list, not what its entries contain.
  j.limits = {JointLimit{}};
  const std::string limit = step_kind_compact_text(j);
  EXPECT_NE(limit.find(R"("flip":false,"limits":[{}]})"), std::string::npos) << limit;
}

// ---------------------------------------------------------------------------------------------
// The example texts of the file format

TEST(GoldenText, DeleteStepIndented) {
  // The indented form gives every array element its own line, even the two numbers of a body id.
  // With no component set, the step ends right after "kind".
  const Step step{12, "Smazat", false, DeleteBodies{{BodyId{3, 0}}}, std::nullopt};
  EXPECT_EQ(pretty([&](JsonTextWriter& w) { write_step_pretty(step, w); }), "{\n"
                                                                            "  \"id\": 12,\n"
                                                                            "  \"name\": \"Smazat\",\n"
                                                                            "  \"suppressed\": false,\n"
                                                                            "  \"kind\": {\n"
                                                                            "    \"type\": \"delete\",\n"
                                                                            "    \"bodies\": [\n"
                                                                            "      [\n"
                                                                            "        3,\n"
                                                                            "        0\n"
                                                                            "      ]\n"
                                                                            "    ]\n"
                                                                            "  }\n"
                                                                            "}");
  // The compact form has no blank or line break: {"type":"delete","bodies":[[3,0]]} is 17
  // characters up to the first comma, 9 for "bodies" with its colon, 7 for the list and 1 for the
  // brace.
  EXPECT_EQ(step_kind_compact_text(step.kind).size(), 34u);
}

TEST(GoldenText, StepComponentIsLeftOutOnlyForTheRoot) {
  Step step{1, "A", true, DeleteBodies{}, CompId{1}};
  const std::string text = pretty([&](JsonTextWriter& w) { write_step_pretty(step, w); });
  EXPECT_NE(text.find("  \"suppressed\": true,\n"), std::string::npos);
  // The component comes last, after the closing brace of "kind", and is a bare number. The step in
  // the test before has no component and shows the other case, where the member is missing and not
  // null.
  EXPECT_NE(text.find("\n  },\n  \"component\": 1\n}"), std::string::npos) << text;
}

TEST(GoldenText, ExplicitPlaneAsMemberAtDepthOne) {
  const PlaneRef plane{PlaneExplicit{{"0", "0", "10"}, {"0", "0", "1"}}};
  // The plane is written while the writer stands inside an open object, so its lines must be
  // indented from the current depth and not from zero. The key has to come directly before the
  // value it names.
  EXPECT_EQ(pretty([&](JsonTextWriter& w) {
              w.begin_object();
              w.key("plane");
              write_plane_ref_pretty(plane, w);
              w.end_object();
            }),
            "{\n"
            "  \"plane\": {\n"
            "    \"explicit\": {\n"
            "      \"origin\": [\n"
            "        \"0\",\n"
            "        \"0\",\n"
            "        \"10\"\n"
            "      ],\n"
            "      \"normal\": [\n"
            "        \"0\",\n"
            "        \"0\",\n"
            "        \"1\"\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(GoldenText, BodyMemberAndTargetsList) {
  EXPECT_EQ(pretty([&](JsonTextWriter& w) {
              w.begin_object();
              w.key("body");
              // This call also writes the pair itself, as the expected text shows; it does more
              // than note the id for the collector.
              refs_note_body_id_b(BodyId{3, 0}, w);
              w.end_object();
            }),
            "{\n  \"body\": [\n    3,\n    0\n  ]\n}");
  // Apart from the targets the extrude keeps its defaults. The searched text runs on through the
  // closing braces, which also fixes "targets" as the last member.
  Extrude e;
  e.targets = {BodyId{3, 0}, BodyId{5, 1}};
  const std::string text = pretty([&](JsonTextWriter& w) {
    w.begin_object();
    w.key("kind");
    write_step_kind_pretty(e, w);
    w.end_object();
  });
  EXPECT_NE(text.find("\n    \"targets\": [\n"
                      "      [\n"
                      "        3,\n"
                      "        0\n"
                      "      ],\n"
                      "      [\n"
                      "        5,\n"
                      "        1\n"
                      "      ]\n"
                      "    ]\n"
                      "  }\n"
                      "}"),
            std::string::npos)
      << text;
  EXPECT_NE(step_kind_compact_text(e).find(R"("targets":[[3,0],[5,1]])"), std::string::npos);
}

TEST(GoldenText, LoftEndsAtDepthTwo) {
  Loft loft;
  // Only the end is set. The untouched start comes out as the plain string "free" while the end
  // becomes an object, so both shapes of a loft end are seen side by side.
  loft.end = LoftEnd{LoftEndDirection{"1"}};
  const std::string text = pretty([&](JsonTextWriter& w) {
    w.begin_object();
    w.key("kind");
    write_step_kind_pretty(loft, w);
    w.end_object();
  });
  EXPECT_NE(text.find("    \"start\": \"free\",\n"
                      "    \"end\": {\n"
                      "      \"direction\": {\n"
                      "        \"weight\": \"1\"\n"
                      "      }\n"
                      "    },\n"),
            std::string::npos)
      << text;
}

TEST(GoldenText, ConstructionReferenceAtDepthTwo) {
  // Two open objects put "axis" at depth two. A construction reference is written as the bare step
  // number, without an object around the 7.
  const std::string text = pretty([&](JsonTextWriter& w) {
    w.begin_object();
    w.key("a");
    w.begin_object();
    w.key("axis");
    write_axis_ref_pretty(AxisRef{StepRef{7}}, w);
    w.end_object();
    w.end_object();
  });
  EXPECT_NE(text.find("    \"axis\": {\n      \"construction\": 7\n    }\n"), std::string::npos) << text;
}

TEST(GoldenText, TopologicalReferences) {
  // A missing hint is written as null, whereas an empty "from" and a zero "nth" are left out of
  // the face names.
  EXPECT_EQ(
      compact([&](JsonTextWriter& w) { write_topo_ref_compact(edge_ref(), w); }),
      R"({"body":[4,0],"name":{"edge":{"faces":[{"origin":4,"role":"side"},{"origin":4,"role":"start"}]}},"hint":null})");
  EXPECT_EQ(compact([&](JsonTextWriter& w) {
              write_face_name_compact(FaceName{OriginId{7}, "side", {}, 0}, w);
            }),
            R"({"origin":7,"role":"side"})");
  // For edges, "nth" follows the same rule as for faces: 2 is written here and 0 is dropped in the
  // next check. The face list stays in both, even when empty.
  EXPECT_EQ(compact([&](JsonTextWriter& w) {
              write_elem_name_compact(ElemName{EdgeName{{}, 2}}, w);
            }),
            R"({"edge":{"faces":[],"nth":2}})");
  EXPECT_EQ(compact([&](JsonTextWriter& w) { write_elem_name_compact(ElemName{EdgeName{}}, w); }),
            R"({"edge":{"faces":[]}})");
  // Whole numbers keep their ".0" and negative zero keeps its sign, so the text still tells a
  // floating-point value from an integer. The absent normal is null, not skipped.
  EXPECT_EQ(compact([&](JsonTextWriter& w) {
              write_geom_hint_compact(GeomHint{{1.0, 2.5, -0.0}, std::nullopt}, w);
            }),
            R"({"point":[1.0,2.5,-0.0],"normal":null})");
}

TEST(GoldenText, SketchSourceRecordsItsSketchAsIdentifierButNotTheEntity) {
  // Builds a name in three stages: face 8 comes from an edge, that edge lies on face 3, and face 3
  // comes from entity 99 of sketch 1. Recording goes from the outside in.
  FaceName inner{OriginId{3}, "side", {Source{SourceSketch{OriginId{1}, 99}}}, 0};
  FaceName outer{OriginId{8}, "start", {Source{Box<ElemName>{ElemName{EdgeName{{inner}, 1}}}}}, 1};
  const TopoRef ref{BodyId{8, 0}, ElemName{outer}, GeomHint{{0, 0, 0}, Vec3d{0, 0, 1}}};
  const auto got = collect([&] { (void)write_topo_ref_value(ref); });
  // 8 is the origin of the outer face, 3 that of the inner face and 1 the sketch. The entity 99 is
  // written to the text but must not be recorded, as it is no step id.
  EXPECT_EQ(got.idents, (std::vector<StepId>{8, 3, 1}));
  // Body (8, 0) goes into its own list, so its 8 does not appear a second time among the
  // identifiers.
  EXPECT_EQ(got.body_refs, (std::vector<BodyId>{{8, 0}}));
  EXPECT_TRUE(got.step_refs.empty());
  EXPECT_EQ(
      compact([&](JsonTextWriter& w) { write_topo_ref_compact(ref, w); }),
      R"({"body":[8,0],"name":{"face":{"origin":8,"role":"start","from":[{"elem":{"edge":{"faces":[{"origin":3,"role":"side","from":[{"sketch":{"sketch":1,"entity":99}}]}],"nth":1}}}],"nth":1}},"hint":{"point":[0.0,0.0,0.0],"normal":[0.0,0.0,1.0]}})");
}

TEST(GoldenText, ReferenceVariantsInCompactForm) {
  struct Case {
    std::string got, want;
  };
  // Choices without data come out as plain strings, such as "origin" or "simple", and those with
  // data as an object. Absent parts differ by type: the second direction of a pattern is null,
  // while an empty joint limit is just {}.
  const Case cases[] = {
      {compact([](JsonTextWriter& w) { write_point_ref_compact(PointRef{PointOrigin{}}, w); }),
       R"("origin")"},
      {compact([](JsonTextWriter& w) { write_plane_ref_compact(PlaneRef{OriginPlane::xz}, w); }),
       R"({"origin":"xz"})"},
      {compact([](JsonTextWriter& w) { write_plane_ref_compact(PlaneRef{StepRef{0}}, w); }),
       R"({"construction":0})"},
      {compact([](JsonTextWriter& w) {
         // JSON has no NaN, so a coordinate that is not finite becomes null while its neighbour
         // 2.0 is kept.
         write_plane_ref_compact(PlaneRef{PlaneFacePoint{face_ref(2, "end"), {std::nan(""), 2.0}}}, w);
       }),
       R"({"face_point":{"face":{"body":[2,0],"name":{"face":{"origin":2,"role":"end"}},"hint":null},"at":[null,2.0]}})"},
      {compact([](JsonTextWriter& w) { write_direction_compact(Direction{DirectionSymmetric{}}, w); }),
       R"("symmetric")"},
      {compact([](JsonTextWriter& w) { write_revolve_extent_compact(RevolveExtent{RevolveFull{}}, w); }),
       R"("full")"},
      {compact([](JsonTextWriter& w) { write_region_ref_compact(RegionRef{}, w); }), R"({"ids":[]})"},
      {compact([](JsonTextWriter& w) { write_hole_kind_compact(HoleKind{}, w); }), R"("simple")"},
      {compact([](JsonTextWriter& w) {
         write_split_body_tool_ref_compact(SplitTool{BodyId{4, 1}}, w);
       }),
       R"({"body":[4,1]})"},
      {compact([](JsonTextWriter& w) {
         write_transform_compact(Transform{TransformRotate{AxisRef{OriginAxis::y}, "30 deg"}}, w);
       }),
       R"({"rotate":{"axis":{"origin":"y"},"angle":"30 deg"}})"},
      {compact([](JsonTextWriter& w) {
         write_pattern_kind_compact(
             PatternKind{PatternRectangular{
                 PatternDir{AxisRef{OriginAxis::x}, "3", "10", PatternDistribution::spacing, true, false},
                 std::nullopt}},
             w);
       }),
       R"({"kind":"rectangular","first":{"axis":{"origin":"x"},"count":"3","distance":"10","distribution":"spacing","symmetric":true,"flip":false},"second":null})"},
      {compact([](JsonTextWriter& w) { write_joint_limit_compact(JointLimit{}, w); }), "{}"},
      {compact([](JsonTextWriter& w) { write_circular_extent_compact(circular_symmetric("90"), w); }),
       R"({"symmetric":"90"})"},
      {compact([](JsonTextWriter& w) {
         write_prim_shape_compact(PrimShape{PrimCone{"4", "2", "6"}}, w);
       }),
       R"({"shape":"cone","bottom_diameter":"4","top_diameter":"2","height":"6"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want);
}

TEST(GoldenText, EscapingOfTexts) {
  const std::string text = step_kind_compact_text(PluginStep{"a\"b\\c\td\ne\x01\x1f\x7f í ř", "", {}});
  EXPECT_EQ(text, "{\"type\":\"plugin\",\"id\":\"a\\\"b\\\\c\\td\\ne\\u0001\\u001f\x7f í "
                  "ř\",\"version\":\"\",\"params\":[]}");
}

// ---------------------------------------------------------------------------------------------
// File records

TEST(FileRecords, RecipeMembersInOrderWithSetsSortedAndPairsLaidOut) {
  Recipe r;
  r.steps = {Step{1, "Skica1", false, Sketch{}, std::nullopt}};
  r.params = {UserParam{"delka", Unit::cm, "2 * sirka", "poznámka"}};
  r.marker = 1;
  r.next_id = 2;
  // Given out of order on purpose: the text must list them by step number and then by second
  // number, as [2,3], [5,0], [5,1].
  r.hidden = {BodyId{5, 1}, BodyId{5, 0}, BodyId{2, 3}};
  // A component without a parent is written with parent 0, not null, while "Pod" names its parent
  // 2.
  r.components = {Component{2, "Díl", std::nullopt}, Component{3, "Pod", CompId{2}}};
  // These pairs are not sorted: the text checked below starts with body 4 although body 1 is also
  // in the list.
  r.body_comp = {{BodyId{4, 0}, CompId{2}}, {BodyId{1, 0}, std::nullopt}};
  r.active = CompId{2};
  r.hidden_comps = {3, 2};
  // The order is by bytes, not alphabetical or numeric: "B" comes first because capitals precede
  // small letters, and "a10" precedes "a2" because '1' is less than '2'. The keys of the parameter
  // comments follow the same rule.
  r.favorites = {"b", "B", "a10", "a2"};
  r.param_comments = {{"b", "x"}, {"A", "y"}, {"a", "z"}};
  r.units = Unit::in;
  r.variants = VariantTable{{"delka"}, {{}, {"1"}}};
  r.materials = {{BodyId{4, 0}, "pla"}};
  const std::string text = pretty([&](JsonTextWriter& w) { write_recipe_pretty(r, w); });
  const std::string stripped = strip_layout(text);
  EXPECT_NE(stripped.find(R"("hidden":[[2,3],[5,0],[5,1]])"), std::string::npos);
  EXPECT_NE(
      stripped.find(R"("components":[{"id":2,"name":"Díl","parent":0},{"id":3,"name":"Pod","parent":2}])"),
      std::string::npos);
  EXPECT_NE(stripped.find(R"("active":2,"hidden_comps":[2,3],"favorites":["B","a10","a2","b"])"),
            std::string::npos);
  EXPECT_NE(stripped.find(R"("param_comments":{"A":"y","a":"z","b":"x"},"units":"in")"), std::string::npos);
  EXPECT_NE(
      stripped.find(R"("variants":{"params":["delka"],"rows":[[],["1"]]},"materials":[[[4,0],"pla"]]})"),
      std::string::npos)
      << stripped;
  // Appearances were never filled in, and such empty members are left out of the text altogether.
  EXPECT_EQ(stripped.find("appearances"), std::string::npos);
  EXPECT_EQ(stripped.find("holes"), std::string::npos);
  EXPECT_NE(
      stripped.find(R"("params":[{"name":"delka","unit":"cm","expr":"2 * sirka","comment":"poznámka"}])"),
      std::string::npos);
  // A pair of a body and a component at depth 2, and rows with an empty row first.
  EXPECT_NE(text.find("  \"body_comp\": [\n"
                      "    [\n"
                      "      [\n"
                      "        4,\n"
                      "        0\n"
                      "      ],\n"
                      "      2\n"
                      "    ],\n"),
            std::string::npos)
      << text;
  // An empty row stays on one line as [], while a filled one is broken up. The row itself must
  // remain, since dropping it would move every later row up by one.
  EXPECT_NE(text.find("    \"rows\": [\n"
                      "      [],\n"
                      "      [\n"
                      "        \"1\"\n"
                      "      ]\n"
                      "    ]\n"),
            std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(FileRecords, SkippedMembersBetweenWrittenOnesLeaveNoStraySeparator) {
  Recipe r;
  // In the previous test "variants" follows "units"; here it is empty, so "grounded" must come
  // directly after "units" with a single comma between them.
  r.grounded = {2};
  r.appearances = {{BodyId{2, 0}, "chrome"}};
  r.face_appearances = {{face_ref(2, "end"), "rubber"}};
  const std::string text = pretty([&](JsonTextWriter& w) { write_recipe_pretty(r, w); });
  const std::string stripped = strip_layout(text);
  EXPECT_NE(
      stripped.find(
          R"("units":"mm","grounded":[2],"appearances":[[[2,0],"chrome"]],"face_appearances":[[{"body":[2,0],"name":{"face":{"origin":2,"role":"end"}},"hint":null},"rubber"]]})"),
      std::string::npos)
      << stripped;
  // A strict parse of the unstripped text catches a doubled, missing or trailing comma anywhere,
  // also outside the part searched above.
  EXPECT_TRUE(nlohmann::json::accept(text));
  const auto got = collect([&] { (void)pretty([&](JsonTextWriter& w) { write_recipe_pretty(r, w); }); });
  // The body appears twice because repeats are kept: once from the pair with "chrome" and once
  // from the face reference with "rubber".
  EXPECT_EQ(got.body_refs, (std::vector<BodyId>{{2, 0}, {2, 0}}));
  // The single 2 is the origin in the face name. The 2 in "grounded" is written but not recorded
  // as an identifier.
  EXPECT_EQ(got.idents, (std::vector<StepId>{2}));
}

TEST(FileRecords, StepValueTreeHoldsTheStepMembers) {
  const auto tree = write_step_value(Step{5, "A", false, DeleteBodies{}, CompId{3}});
  std::vector<std::string> keys;
  for (auto it = tree.begin(); it != tree.end(); ++it)
    keys.push_back(it.key());
  // A tree hands out its keys in byte order, so "component" comes first here although the text
  // writes it last.
  EXPECT_EQ(keys, (std::vector<std::string>{"component", "id", "kind", "name", "suppressed"}));
  // The id must be stored as an unsigned number; a comparison by value alone would not notice a
  // signed or floating-point one.
  EXPECT_TRUE(tree["component"].is_number_unsigned());
  EXPECT_FALSE(write_step_value(Step{5, "A", false, DeleteBodies{}, std::nullopt}).contains("component"));
}

TEST(FileRecords, VariantTableWithParamsButNoRowsIsWritten) {
  Recipe r;
  // Parameters alone are enough to have the table written, and its empty row list then appears as
  // [] instead of being skipped.
  r.variants.params = {"a"};
  const std::string text = strip_layout(pretty([&](JsonTextWriter& w) { write_recipe_pretty(r, w); }));
  EXPECT_NE(text.find(R"("variants":{"params":["a"],"rows":[]})"), std::string::npos);
}

TEST(FileRecords, AnalysesWithSinglePrecisionPlane) {
  Recipe r;
  // The plane and the offset hold single-precision values and must print in the shortest form for
  // that type: 0.1f as 0.1, where widening it to double first would give 0.10000000149011612. The
  // infinite offset has no JSON form and becomes null.
  r.analyses = {Analysis{SectionAnalysis{
                    "Řez", true, SectionPlaneData{SectionCustom{{0.1f, 0.5f, 1.0f}, {0, 0, 1}, {1, 0, 0}}},
                    std::numeric_limits<float>::infinity(), false, true}},
                Analysis{CenterOfMassAnalysis{"Těžiště", false, {BodyId{2, 0}}, 7.85}},
                Analysis{SectionAnalysis{"xy", true, SectionPlaneData{SectionXy{}}, 1e-7f, true, false}}};
  const std::string text = strip_layout(pretty([&](JsonTextWriter& w) { write_recipe_pretty(r, w); }));
  EXPECT_NE(
      text.find(
          R"("analyses":[{"type":"section","name":"Řez","enabled":true,"plane":{"kind":"custom","origin":[0.1,0.5,1.0],"normal":[0.0,0.0,1.0],"u":[1.0,0.0,0.0]},"offset":null,"flip":false,"hatch":true},{"type":"center_of_mass","name":"Těžiště","enabled":false,"bodies":[[2,0]],"density":7.85},{"type":"section","name":"xy","enabled":true,"plane":{"kind":"xy"},"offset":1e-7,"flip":true,"hatch":false}])"),
      std::string::npos)
      << text;
}

TEST(FileRecords, SketchDataKeysInByteOrderInBothTextForms) {
  nlohmann::json data = nlohmann::json::object();
  // Inserted before "Alpha" and with a small letter, so the expected order follows from the bytes
  // of the keys and not from insertion. The array mixes -3 and 1.0 to show that integers stay
  // integers and floats keep their fraction.
  data["zeta"] = nlohmann::json::object();
  data["Alpha"] = nlohmann::json::array({-3, 1.0, "x"});
  const Sketch sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{data}};
  EXPECT_EQ(step_kind_compact_text(sketch),
            R"({"type":"sketch","plane":{"origin":"xy"},"dims":[],"data":{"Alpha":[-3,1.0,"x"],"zeta":{}}})");
  EXPECT_EQ(strip_layout(step_kind_pretty_text(sketch)), step_kind_compact_text(sketch));
}

// ---------------------------------------------------------------------------------------------
// Recording and the value tree

TEST(Recording, WholeStepsRecordTheirIdsAsIdentifiersStepKindsDoNot) {
  const std::vector<Step> steps = {Step{1, "a", false, DeleteBodies{{BodyId{3, 0}}}, std::nullopt},
                                   Step{2, "b", true, Sketch{}, CompId{4}}};
  const auto whole = collect([&] { (void)json_value_from_steps(steps); });
  // One identifier per step, including the suppressed one. Component 4 of the second step is not
  // among them, and the deleted body goes to the body list.
  EXPECT_EQ(whole.idents, (std::vector<StepId>{1, 2}));
  EXPECT_EQ(whole.body_refs, (std::vector<BodyId>{{3, 0}}));
  // The same kind without its step around it: the id 1 belongs to the step record, so nothing is
  // left to record as an identifier.
  const auto kind = collect([&] { (void)write_step_kind_value(steps[0].kind); });
  EXPECT_TRUE(kind.idents.empty());
}

TEST(Recording, NestedCollectionSeesOnlyItsOwnReferences) {
  const auto& s = step_samples();
  CollectedRefs inner;
  // The collector changes hands in the middle: the inner collect() sets this one aside and puts it
  // back, after which the delete step goes on adding to the outer record.
  const auto outer = collect([&] {
    (void)write_step_kind_value(s[1].kind);                            // extrude
    inner = collect([&] { (void)write_step_kind_value(s[14].kind); }); // import_stl
    (void)write_step_kind_value(s[10].kind);                           // delete
  });
  EXPECT_EQ(inner, s[14].refs);
  EXPECT_EQ(outer.step_refs, s[1].refs.step_refs);
  EXPECT_EQ(outer.exprs, s[1].refs.exprs);
  // The file name of the imported mesh must have gone to the inner record alone.
  EXPECT_TRUE(outer.files.empty());
  EXPECT_EQ(outer.body_refs, (std::vector<BodyId>{{2, 0}, {3, 0}}));
}

TEST(ValueTree, KeysInByteOrderAndNumbersKeepTheirKind) {
  const auto del = write_step_kind_value(DeleteBodies{{BodyId{3, 0}}});
  ASSERT_TRUE(del.is_object());
  EXPECT_EQ(del.size(), 2u);
  // "bodies" sorts before "type", although the writer emits the tag first.
  EXPECT_EQ(del.begin().key(), "bodies");
  EXPECT_TRUE(del["bodies"][0][0].is_number_unsigned());

  const auto plane = write_step_kind_value(ConstructPlane{PlaneOffset{PlaneRef{OriginPlane::xz}, "5"}});
  std::vector<std::string> keys;
  for (auto it = plane.begin(); it != plane.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"distance", "method", "plane", "type"}));
  EXPECT_EQ(plane["plane"].dump(), R"({"origin":"xz"})");

  Canvas c;
  c.opacity = 1.0;
  const auto canvas = write_step_kind_value(c);
  // A whole value such as 1.0 must not turn into an integer on its way into the tree.
  EXPECT_TRUE(canvas["opacity"].is_number_float());
  c.opacity = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(write_step_kind_value(c)["opacity"].is_null());

  const auto face = write_face_name_value(FaceName{OriginId{7}, "side", {}, 1});
  EXPECT_TRUE(face["nth"].is_number_unsigned());
  EXPECT_FALSE(face.contains("from"));
  const auto ref =
      write_topo_ref_value(TopoRef{BodyId{1, 0}, ElemName{}, GeomHint{{std::nan(""), 1, 2}, {}}});
  // Only the coordinate that is NaN becomes null; the others stay floats, so the point keeps its
  // three places.
  EXPECT_TRUE(ref["hint"]["point"][0].is_null());
  EXPECT_TRUE(ref["hint"]["point"][1].is_number_float());
  EXPECT_TRUE(ref["hint"]["normal"].is_null());
}

TEST(ValueTree, PatternObjectsVariants) {
  const auto features = collect([] {
    // The check runs inside collect(), so one call yields both the tree and the recorded step
    // references.
    EXPECT_EQ(write_pattern_objects_value(PatternObjects{std::vector<StepRef>{{9}, {10}}}).dump(),
              R"({"features":[9,10]})");
  });
  EXPECT_EQ(features.step_refs, (std::vector<StepId>{9, 10}));
  EXPECT_EQ(write_pattern_objects_value(PatternObjects{PatternFaces{}}).dump(),
            R"({"faces":{"faces":[],"features":[]}})");
}

TEST(ValueTree, KeyOrderDiffersFromWriteOrderForExplicitPlane) {
  const PlaneRef plane{PlaneExplicit{{"ox", "oy", "oz"}, {"nx", "ny", "nz"}}};
  const auto got = collect([&] { (void)write_plane_ref_value(plane); });
  // References are recorded while writing, so the origin's expressions come first. Gathering them
  // afterwards from the finished tree would return the normal's first.
  EXPECT_EQ(got.exprs, (std::vector<std::string>{"ox", "oy", "oz", "nx", "ny", "nz"}));
  // Whoever walks the tree meets `normal` before `origin`.
  const auto tree = write_plane_ref_value(plane);
  EXPECT_EQ(tree["explicit"].begin().key(), "normal");
}

TEST(Nesting, ReferenceTwoHundredLevelsDeepIsWrittenCompletely) {
  ElemName name{FaceName{OriginId{0}, "leaf", {}, 0}};
  // Each round moves the name so far into the source of a new one, so the last origin, 199, ends
  // up outermost and the leaf with origin 0 innermost.
  for (StepId depth = 1; depth < 200; ++depth)
    name = ElemName{FaceName{OriginId{depth}, "r", {Source{Box<ElemName>{std::move(name)}}}, 0}};
  const TopoRef ref{BodyId{1, 0}, std::move(name), std::nullopt};
  std::string text;
  const auto got =
      collect([&] { text = compact([&](JsonTextWriter& w) { write_topo_ref_compact(ref, w); }); });
  // One origin from the leaf and 199 from the loop. A writer that cut the nesting short would
  // record fewer.
  EXPECT_EQ(got.idents.size(), 200u);
  const auto parsed = nlohmann::json::parse(text);
  // Each wrapped name adds four JSON levels (name, face, "from" list, source), so the parser and
  // the comparison go about 800 levels deep here.
  EXPECT_TRUE(json_equal_kinds_first(parsed, write_topo_ref_value(ref)));
  std::string indented = pretty([&](JsonTextWriter& w) { write_topo_ref_pretty(ref, w); });
  EXPECT_EQ(strip_layout(indented), text);
}

TEST(SingleValues, UnitsAndOperations) {
  EXPECT_EQ(write_unit_value(Unit::m), "m");
  EXPECT_EQ(write_unit_value(Unit::in), "in");
  EXPECT_EQ(write_unit_value(Unit::none), "none");
  EXPECT_EQ(compact([](JsonTextWriter& w) { write_unit_compact(Unit::deg, w); }), R"("deg")");
  EXPECT_EQ(write_operation_value(Operation::join), "join");
  EXPECT_EQ(write_operation_value(Operation::cut), "cut");
  EXPECT_EQ(write_combine_operation_value(CombineOperation::join), "join");
  // The copy must keep the kind of each number, so 1.0 does not shrink to 1 and -2 stays an
  // integer.
  const std::string copy = json_value_copy(nlohmann::json::array({1.0, std::nan(""), -2})).dump();
  EXPECT_EQ(copy, "[1.0,null,-2]");
}

} // namespace
} // namespace kovra::doc
