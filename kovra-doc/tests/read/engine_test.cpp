// The reading rules, tested once per mechanism: record forms, enumeration forms, tags,
// numbers, fixed arrays, lists, the untagged region, and the differences between the
// value-tree path (top-level records) and the buffered path (inside step payloads).

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs_context.hpp"

namespace kovra::doc {
namespace {

using nlohmann::json;

// Makes a reader for the buffered path that answers "ok" or the error text, so that one table can
// hold readers of different types behind a single signature. The value read is dropped; tests that
// need it call read_buffered themselves.
template <class T> std::function<std::string(json)> buffered() {
  return [](json j) {
    auto r = read_buffered<T>(std::move(j));
    return r ? std::string("ok") : r.error();
  };
}
// Does the same for a function of the value-tree path. T is deduced from the function pointer,
// which lets the tables write tree(&json_value_to_step) without naming the record. The lambda
// takes its json by value so that it owns something to move from.
template <class T> std::function<std::string(json)> tree(std::expected<T, std::string> (*f)(json&&)) {
  return [f](json j) {
    auto r = f(std::move(j));
    return r ? std::string("ok") : r.error();
  };
}

// input and expected are plain pointers, so the text behind them must live until run() returns.
// Literals and named strings do. So does topo(...).c_str() written inside a table, because a
// temporary lasts to the end of the full expression, and that includes the call of run().
struct Case {
  const char* what;
  std::function<std::string(json)> read;
  const char* input;
  const char* expected;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Names the case in a failure message, as the check below has the same source position for
    // each row. EXPECT instead of ASSERT lets the remaining rows run.
    SCOPED_TRACE(std::string(c.what) + ": " + c.input);
    // json::parse throws on malformed text, so the input of a case has to be valid JSON. What is
    // tested is how the parsed value is read, not the syntax.
    EXPECT_EQ(c.read(json::parse(c.input)), c.expected);
  }
}

const char* kFace = R"({"face": {"origin": 1, "role": "side"}})";

// rest goes in just before the closing brace, so it must be empty or start with a comma.
std::string topo(const char* rest = "") {
  return std::string(R"({"body": [1, 0], "name": )") + kFace + rest + "}";
}

// An object is read key by key in byte order and the first bad value ends the reading; absent
// fields are looked for afterwards, in declaration order. So with a 1 in origin and a 2 in normal
// the message is about the 2, since "normal" sorts before "origin", while an object with neither
// names origin, which is declared first.
TEST(ReadRules, RecordForms) {
  const std::string t = topo();
  // One element more than the three fields of TopoRef. The same text goes through both paths,
  // because they word the excess differently: "expected 3 elements in sequence" in a step,
  // "expected fewer elements in array" in the recipe.
  const std::string t_arr4 = std::string("[[1, 0], ") + kFace + ", null, 1]";
  // An array that ends early reports the index of the first position that has no default, which
  // can be more than the elements given. ["kovra", 8] reports 3, as position 2 may be left out and
  // position 3 may not; the step [7, "a"] reports 3 likewise. A component [1, "a"] reports 2, so
  // its third element must be there, even if only as null. Elements are judged before the length:
  // [-3, [], 7] fails on the -3.
  run({
      {"required field, first in declaration order", buffered<Extrude>(), "{}", "missing field `profile`"},
      {"explicit plane without normal", buffered<PlaneRef>(), R"({"explicit": {"origin": ["0","0","0"]}})",
       "missing field `normal`"},
      {"explicit plane without fields", buffered<PlaneRef>(), R"({"explicit": {"x": 1}})",
       "missing field `origin`"},
      {"two bad values: the first key in byte order", buffered<PlaneRef>(),
       R"({"explicit": {"origin": [1, "0", "0"], "normal": [2, "0", "0"]}})",
       "invalid type: integer `2`, expected a string"},
      {"bad value before missing field", buffered<ProfileSel>(), R"({"sketch": {"regions": 5}})",
       "invalid type: integer `5`, expected a sequence"},
      {"at before face", buffered<PlaneRef>(), R"({"face_point": {"face": 1, "at": [1, 2, 3]}})",
       "invalid length 3, expected 2 elements in sequence"},
      {"entity before sketch", buffered<AxisRef>(), R"({"sketch_line": {"sketch": -1, "entity": -2}})",
       "invalid value: integer `-2`, expected u64"},
      {"key differing in case", buffered<TopoRef>(), R"({"Body": [1, 0], "name": {"face": [1, "a"]}})",
       "missing field `body`"},
      {"array one short", buffered<PlaneRef>(), R"({"explicit": [["0","0","0"]]})",
       "invalid length 1, expected struct variant PlaneRef::Explicit with 2 elements"},
      {"empty array", buffered<PlaneRef>(), R"({"explicit": []})",
       "invalid length 0, expected struct variant PlaneRef::Explicit with 2 elements"},
      {"array one too long", buffered<PlaneRef>(), R"({"explicit": [["0","0","0"], ["0","0","1"], 5]})",
       "invalid length 3, expected 2 elements in sequence"},
      {"one-field record too long", buffered<LoftEnd>(), R"({"direction": ["1", "2"]})",
       "invalid length 2, expected 1 element in sequence"},
      {"one-field record empty", buffered<LoftEnd>(), R"({"direction": []})",
       "invalid length 0, expected struct variant LoftEnd::Direction with 1 element"},
      {"wrong element before wrong length", buffered<ProfileSel>(), R"({"sketch": [-3, [], 7]})",
       "invalid value: integer `-3`, expected u64"},
      {"plain record too long in a step", buffered<TopoRef>(), t_arr4.c_str(),
       "invalid length 4, expected 3 elements in sequence"},
      {"plain record too long in the recipe", tree(&json_value_to_topo_ref), t_arr4.c_str(),
       "invalid length 4, expected fewer elements in array"},
      {"plain record empty", buffered<TopoRef>(), "[]",
       "invalid length 0, expected struct TopoRef with 3 elements"},
      {"plain record of wrong kind", buffered<TopoRef>(), "5",
       "invalid type: integer `5`, expected struct TopoRef"},
      {"face name of wrong kind", tree(&json_value_to_face_name), R"("x")",
       R"(invalid type: string "x", expected struct FaceName)"},
      {"trailing defaulted fields", buffered<FaceName>(), R"([3, "side"])", "ok"},
      {"unknown keys of any value", buffered<TopoRef>(),
       topo(R"(, "note": {"x": [null]}, "z": null)").c_str(), "ok"},
      {"doc file array: position of the required field", tree(&json_value_to_doc_file), R"(["kovra", 8])",
       "invalid length 3, expected struct DocFile with 4 elements"},
      {"step array", tree(&json_value_to_step), R"([7, "a"])",
       "invalid length 3, expected struct Step with 5 elements"},
      {"component array too long", tree(&json_value_to_component), R"([1, "a", null, 4])",
       "invalid length 4, expected fewer elements in array"},
      {"component array too short", tree(&json_value_to_component), R"([1, "a"])",
       "invalid length 2, expected struct Component with 3 elements"},
      {"struct variant array on the tree path", tree(&json_value_to_topo_ref),
       R"({"body": [1, 0], "name": {"edge": [[]]}})", "invalid type: sequence, expected struct variant"},
      {"struct variant array in a step", buffered<TopoRef>(), R"({"body": [1, 0], "name": {"edge": [[]]}})",
       "ok"},
  });
}

// A variant without data is written as a bare string, one with data as a map whose single key is
// the name. Names must match exactly, so "Join" and " cut" are both unknown. With two possible
// names the message joins them with "or"; from three on it lists them after "one of".
TEST(ReadRules, EnumerationForms) {
  // A variant without data may also be written as a map. null as its data passes on both paths, an
  // empty map only in a step: {"parallel": {}} reads, but {"mm": {}} in a user parameter does not.
  // Data such as 0 or [] is refused as no unit. The name is judged before the data, so
  // {"spiral_x": [1, 2]} complains about the name alone. A bare name whose variant needs data
  // fails with the form that was expected.
  run({
      {"two names", buffered<SweepOrientation>(), R"("Parallel")",
       "unknown variant `Parallel`, expected `perpendicular` or `parallel`"},
      {"three or more", buffered<Operation>(), R"("Join")",
       "unknown variant `Join`, expected one of `new_body`, `join`, `cut`, `intersect`"},
      {"leading blank", buffered<Operation>(), R"(" cut")",
       "unknown variant ` cut`, expected one of `new_body`, `join`, `cut`, `intersect`"},
      {"a name of another enumeration", buffered<CombineOperation>(), R"("new_body")",
       "unknown variant `new_body`, expected one of `join`, `cut`, `intersect`"},
      {"empty name", buffered<Unit>(), R"("")",
       "unknown variant ``, expected one of `mm`, `cm`, `m`, `in`, `ft`, `deg`, `rad`, `none`"},
      {"origin plane", buffered<PlaneRef>(), R"({"origin": "xw"})",
       "unknown variant `xw`, expected one of `xy`, `xz`, `yz`"},
      {"no index for plain enums", buffered<SweepOrientation>(), "1",
       "invalid type: integer `1`, expected string or map"},
      {"null", buffered<SweepOrientation>(), "null", "invalid type: null, expected string or map"},
      {"float", buffered<CoilKind>(), "2.5", "invalid type: floating point `2.5`, expected string or map"},
      {"array", buffered<PlaneRef>(), "[]", "invalid type: sequence, expected string or map"},
      {"empty map", buffered<SweepOrientation>(), "{}", "invalid value: map, expected map with a single key"},
      {"two keys", buffered<SweepOrientation>(), R"({"a": 1, "b": 2})",
       "invalid value: map, expected map with a single key"},
      {"unit variant with data", buffered<SweepOrientation>(), R"({"parallel": 0})",
       "invalid type: integer `0`, expected unit"},
      {"unit variant, null data", buffered<SweepOrientation>(), R"({"parallel": null})", "ok"},
      {"unit variant, empty map in a step", buffered<SweepOrientation>(), R"({"parallel": {}})", "ok"},
      {"unit union variant, sequence", buffered<Extent>(), R"({"all": []})",
       "invalid type: sequence, expected unit"},
      {"point origin with data", buffered<PointRef>(), R"({"origin": 0})",
       "invalid type: integer `0`, expected unit"},
      {"point origin bare", buffered<PointRef>(), R"("origin")", "ok"},
      {"plane origin bare", buffered<PlaneRef>(), R"("origin")",
       "invalid type: unit variant, expected newtype variant"},
      {"struct variant bare", buffered<HoleKind>(), R"("counterbore")",
       "invalid type: unit variant, expected struct variant"},
      {"struct variant of wrong kind", buffered<HoleKind>(), R"({"counterbore": "x"})",
       R"(invalid type: string "x", expected struct variant)"},
      {"struct variant null", buffered<PlaneRef>(), R"({"explicit": null})",
       "invalid type: null, expected struct variant"},
      {"newtype variant with null", buffered<Extent>(), R"({"distance": null})",
       "invalid type: null, expected a string"},
      {"boxed newtype bare", buffered<Source>(), R"("elem")",
       "invalid type: unit variant, expected newtype variant"},
      {"name judged before data", buffered<CoilKind>(), R"({"spiral_x": [1, 2]})",
       "unknown variant `spiral_x`, expected one of `revolutions_height`, `revolutions_pitch`, "
       "`height_pitch`, "
       "`spiral`"},
      {"unit in the recipe: empty map", tree(&json_value_to_user_param),
       R"({"name": "a", "unit": {"mm": {}}, "expr": "1"})", "invalid type: map, expected unit"},
      {"unit in the recipe: number data", tree(&json_value_to_user_param),
       R"({"name": "a", "unit": {"mm": 1}, "expr": "1"})", "invalid type: integer `1`, expected unit"},
      {"unit in the recipe: null data", tree(&json_value_to_user_param),
       R"({"name": "a", "unit": {"mm": null}, "expr": "1"})", "ok"},
      {"unit in the recipe: a number", tree(&json_value_to_user_param),
       R"({"name": "a", "unit": 5, "expr": "1"})", "invalid type: integer `5`, expected string or map"},
  });
}

// The tag is one of the object's keys, such as method, kind or shape, or the first element of an
// array. In a step payload it may also be an index: of the eight construction methods 7 is the
// last, 8 is an invalid value, and -1 already counts as a wrong type. An analysis takes its tag by
// name only.
TEST(ReadRules, InternalTags) {
  // What is left after the tag is the payload, and array lengths are counted without the tag:
  // ["offset", {...}] has 1 element of 2, ["sphere"] 0 of 1. A variant without fields ignores
  // other object keys but allows no further array elements. Payload keys go in byte order, so the
  // distance 7 is reported before the plane 5. The payload of an analysis follows the rules for
  // steps, so kind 0 passes for its plane while 0 as its own tag fails.
  run({
      {"index in range", buffered<ConstructPlane>(),
       R"({"method": 7, "path": {"body": [1, 0], "name": {"face": [1, "a"]}}, "position": "0.5"})", "ok"},
      {"index out of range", buffered<ConstructPlane>(), R"({"method": 8})",
       "invalid value: integer `8`, expected variant index 0 <= i < 8"},
      {"negative index", buffered<ConstructPlane>(), R"({"method": -1})",
       "invalid type: integer `-1`, expected variant identifier"},
      {"float tag", buffered<ConstructPlane>(), R"({"method": 1.5})",
       "invalid type: floating point `1.5`, expected variant identifier"},
      {"null tag", buffered<ConstructPlane>(), R"({"method": null})",
       "invalid type: null, expected variant identifier"},
      {"bool tag", buffered<ConstructPlane>(), R"({"method": true})",
       "invalid type: boolean `true`, expected variant identifier"},
      {"sequence tag", buffered<PatternKind>(), R"({"kind": []})",
       "invalid type: sequence, expected variant identifier"},
      {"map tag", buffered<PatternKind>(), R"({"kind": {}})",
       "invalid type: map, expected variant identifier"},
      {"missing tag", buffered<ConstructPlane>(), R"({"plane": "x"})", "missing field `method`"},
      {"missing tag, array", buffered<PrimShape>(), "[]", "missing field `shape`"},
      {"wrong kind", buffered<PrimShape>(), R"("box")",
       R"(invalid type: string "box", expected internally tagged enum PrimShape)"},
      {"wrong kind null", buffered<PrimShape>(), "null",
       "invalid type: null, expected internally tagged enum PrimShape"},
      {"payload: wrong value before missing field", buffered<ConstructPlane>(),
       R"({"method": "offset", "plane": 5})", "invalid type: integer `5`, expected string or map"},
      {"payload: distance sorts before plane", buffered<ConstructPlane>(),
       R"({"plane": 5, "method": "offset", "distance": 7})", "invalid type: integer `7`, expected a string"},
      {"payload array one short", buffered<ConstructPlane>(), R"(["offset", {"origin": "xy"}])",
       "invalid length 1, expected struct variant ConstructPlane::Offset with 2 elements"},
      {"one-field struct variant", buffered<PrimShape>(), R"(["sphere"])",
       "invalid length 0, expected struct variant PrimShape::Sphere with 1 element"},
      {"unit variant, object rest ignored", buffered<SectionPlaneData>(), R"({"kind": "xy", "u": [1]})",
       "ok"},
      {"unit variant, array rest", buffered<SectionPlaneData>(), R"(["xy", 1])",
       "invalid length 1, expected 0 elements in sequence"},
      {"section index", buffered<SectionPlaneData>(), R"({"kind": 4})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"newtype payload record", buffered<StlFeatureKind>(), R"({"feature": 6})",
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {"newtype payload names its record", buffered<StlFeatureKind>(), R"(["mirror"])",
       "invalid length 0, expected struct StlMirror with 1 element"},
      {"analysis tag is never a number", tree(&json_value_to_analysis), R"({"type": 0})",
       "invalid type: integer `0`, expected variant identifier"},
      {"analysis names", tree(&json_value_to_analysis), R"({"type": "sections"})",
       "unknown variant `sections`, expected `section` or `center_of_mass`"},
      {"analysis payload is buffered", tree(&json_value_to_analysis),
       R"({"type": "section", "name": "a", "enabled": true, "plane": {"kind": 0}, "offset": 1, "flip": false,
           "hatch": true})",
       "ok"},
  });
}

TEST(ReadRules, StepKindDispatch) {
  // Built from UnionDesc<StepKind>::variants, so a new step kind extends the expected text without
  // a second list to keep by hand.
  std::string all = "unknown variant `Extrude`, expected one of ";
  for (std::size_t i = 0; i < kStepKindCount; ++i) {
    if (i > 0)
      all += ", ";
    all += "`" + std::string(UnionDesc<StepKind>::variants[i].name) + "`";
  }
  // A text built from the table would agree with a table in the wrong order too, so two
  // neighbouring pairs are fixed by name, one of them starting at sketch and one ending at joint.
  EXPECT_NE(all.find("`sketch`, `extrude`"), std::string::npos);
  EXPECT_NE(all.find("`group`, `joint`"), std::string::npos);
  // Step kinds are chosen by name alone: the number 1 is refused as the value of type and as the
  // first array element. An empty array counts as an absent tag, and a bare string is no object to
  // hold one. Once the tag is known, the payload reader's own message comes through unchanged:
  // extrude misses its profile, and ["revolve"] has 0 of 6 elements.
  run({
      {"case counts", tree(&read_step_kind), R"({"type": "Extrude"})", all.c_str()},
      {"no number selects a kind", tree(&read_step_kind), R"({"type": 1})",
       "invalid type: integer `1`, expected variant identifier"},
      {"array tag", tree(&read_step_kind), "[1]", "invalid type: integer `1`, expected variant identifier"},
      {"no tag", tree(&read_step_kind), "{}", "missing field `type`"},
      {"empty array", tree(&read_step_kind), "[]", "missing field `type`"},
      {"bare tag", tree(&read_step_kind), R"("extrude")",
       R"(invalid type: string "extrude", expected internally tagged enum StepKind)"},
      {"null", tree(&read_step_kind), "null", "invalid type: null, expected internally tagged enum StepKind"},
      {"payload reader's own texts", tree(&read_step_kind), R"({"type": "extrude"})",
       "missing field `profile`"},
      {"positional payload", tree(&read_step_kind), R"(["revolve"])",
       "invalid length 0, expected struct Revolve with 6 elements"},
  });
  // Every tag is known; the kinds whose payload readers come later fail without "unknown variant".
  for (std::size_t i = 0; i < kStepKindCount; ++i) {
    const std::string tag(UnionDesc<StepKind>::variants[i].name);
    // An object with the tag and nothing else. That is not enough for any kind, so each read must
    // fail, but the message must not be about the tag.
    auto r = read_step_kind(json{{"type", tag}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().find("unknown variant"), std::string::npos) << tag << ": " << r.error();
  }
}

TEST(ReadRules, Numbers) {
  // Type is judged before range. A number written with a point or an exponent has the wrong type
  // for an integer field, even 5.0 or 1e3, and the message shows the latter as 1000.0. An integer
  // out of range has the wrong value: 4294967295 is the largest u32 and passes, 4294967296 does
  // not. A null is not the same as an absent field, so "nth": null fails although nth may be left
  // out.
  run({
      {"u32 max", buffered<std::uint32_t>(), "4294967295", "ok"},
      {"u32 above", buffered<std::uint32_t>(), "4294967296",
       "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", buffered<std::uint32_t>(), "-1", "invalid value: integer `-1`, expected u32"},
      {"u32 float", buffered<std::uint32_t>(), "1.0", "invalid type: floating point `1.0`, expected u32"},
      {"u32 null", buffered<std::uint32_t>(), "null", "invalid type: null, expected u32"},
      {"u64 max", buffered<std::uint64_t>(), "18446744073709551615", "ok"},
      {"u64 float", buffered<std::uint64_t>(), "5.0", "invalid type: floating point `5.0`, expected u64"},
      {"u64 exponent", buffered<std::uint64_t>(), "1e3",
       "invalid type: floating point `1000.0`, expected u64"},
      {"u64 negative", buffered<std::uint64_t>(), "-1", "invalid value: integer `-1`, expected u64"},
      {"nth above u32", buffered<ElemName>(), R"({"edge": {"faces": [], "nth": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"nth null is no missing field", buffered<ElemName>(), R"({"edge": {"nth": null}})",
       "invalid type: null, expected u32"},
      {"boolean from integer", buffered<bool>(), "1", "invalid type: integer `1`, expected a boolean"},
      {"boolean from string", buffered<bool>(), R"("true")",
       R"(invalid type: string "true", expected a boolean)"},
      {"float element", buffered<Point2>(), R"([1, "a"])", R"(invalid type: string "a", expected f64)"},
      {"string escapes in messages", buffered<std::uint64_t>(), R"("a\"b\\c\n")",
       R"(invalid type: string "a\"b\\c\n", expected u64)"},
      {"expression from a number", buffered<ExprText>(), "2.5",
       "invalid type: floating point `2.5`, expected a string"},
      {"marker names the machine word", tree(&json_value_to_recipe),
       R"({"steps": [], "params": [], "marker": 1.5, "next_id": 1})",
       "invalid type: floating point `1.5`, expected usize"},
  });
  // Integers are accepted where floats are expected, while the opposite case is refused in the
  // table above.
  auto at = read_buffered<Point2>(json::parse("[10, -5]"));
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, (Point2{10.0, -5.0}));
  auto f = read_buffered<Vec3f>(json::parse("[0.1, 0.2, 0.3]"));
  ASSERT_TRUE(f);
  // An exact comparison: 0.1 has to arrive as the float nearest to it.
  EXPECT_EQ((*f)[0], 0.1f);
  // A non-finite number is written as null; it reads back as NaN.
  auto nan = read_buffered<double>(json(nullptr));
  ASSERT_TRUE(nan);
  // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ReadRules, FixedArraysPairsAndLists) {
  // A short array names the whole form that was expected, an array of length 3 or a tuple of size
  // 2, while a long one only says how many elements fit. For a body pair in the recipe the long
  // case reads "expected fewer elements in array" instead; the short case is the same on both
  // paths. An element is judged when its turn comes, so ["a", 0, "c"] fails on the 0. A bad
  // element in a list gives its own message, without its position.
  run({
      {"triple short", buffered<ExprVec3>(), R"(["a", "b"])",
       "invalid length 2, expected an array of length 3"},
      {"triple long", buffered<ExprVec3>(), R"(["a", "b", "c", "d"])",
       "invalid length 4, expected 3 elements in sequence"},
      {"triple element", buffered<ExprVec3>(), R"(["a", 0, "c"])",
       "invalid type: integer `0`, expected a string"},
      {"triple of wrong kind", buffered<ExprVec3>(), R"("a")",
       R"(invalid type: string "a", expected an array of length 3)"},
      {"pair long", buffered<ExprVec2>(), R"(["10", "20", "30"])",
       "invalid length 3, expected 2 elements in sequence"},
      {"body short", buffered<BodyId>(), "[3]", "invalid length 1, expected a tuple of size 2"},
      {"body long", buffered<BodyId>(), "[3, 0, 1]", "invalid length 3, expected 2 elements in sequence"},
      {"body step negative", buffered<BodyId>(), "[-3, 0]", "invalid value: integer `-3`, expected u64"},
      {"body of wrong kind", buffered<BodyId>(), R"({"a": 1})",
       "invalid type: map, expected a tuple of size 2"},
      {"list null", buffered<std::vector<BodyId>>(), "null", "invalid type: null, expected a sequence"},
      {"list bad element", buffered<std::vector<BodyId>>(), "[[3, 0], [3]]",
       "invalid length 1, expected a tuple of size 2"},
      {"list of expressions", buffered<std::vector<ExprText>>(), R"(["a", null])",
       "invalid type: null, expected a string"},
      {"recipe body pair short", tree(&json_value_to_recipe),
       R"({"steps": [], "params": [], "marker": 0, "next_id": 1, "hidden": [[3]]})",
       "invalid length 1, expected a tuple of size 2"},
      {"recipe body pair long", tree(&json_value_to_recipe),
       R"({"steps": [], "params": [], "marker": 0, "next_id": 1, "hidden": [[3, 0, 1]]})",
       "invalid length 3, expected fewer elements in array"},
      {"recipe comment map", tree(&json_value_to_recipe),
       R"({"steps": [], "params": [], "marker": 0, "next_id": 1, "param_comments": []})",
       "invalid type: sequence, expected a map"},
      {"recipe comment value", tree(&json_value_to_recipe),
       R"({"steps": [], "params": [], "marker": 0, "next_id": 1, "param_comments": {"a": 5}})",
       "invalid type: integer `5`, expected a string"},
      {"variant table cell", tree(&json_value_to_variant_table), R"({"params": ["a"], "rows": [[1]]})",
       "invalid type: integer `1`, expected a string"},
      {"variant table row", tree(&json_value_to_variant_table), R"({"params": ["a"], "rows": ["a"]})",
       R"(invalid type: string "a", expected a sequence)"},
  });
}

TEST(ReadRules, RegionReferences) {
  // No tag says whether a region is a bare id list or an object with ids and inside. If neither
  // form fits, the reason is not passed on and this one text stands for all of them, be it a
  // negative id, a fraction or absent ids.
  const char* untagged = "data did not match any variant of untagged enum RegionRefRepr";
  // An empty id list is accepted but an empty object is not, as the object form requires ids.
  // inside may be left out, but three numbers in it spoil the whole region and not only the point.
  run({
      {"bare list", buffered<RegionRef>(), "[4, 5]", "ok"},
      {"empty list", buffered<RegionRef>(), "[]", "ok"},
      {"object", buffered<RegionRef>(), R"({"ids": [4, 5], "inside": [1.5, -2]})", "ok"},
      {"extra key", buffered<RegionRef>(), R"({"ids": [7], "note": true})", "ok"},
      {"inside of three", buffered<RegionRef>(), R"({"ids": [4], "inside": [1, 2, 3]})", untagged},
      {"no ids", buffered<RegionRef>(), R"({"inside": [0, 0]})", untagged},
      {"fraction", buffered<RegionRef>(), "[4, 5.5]", untagged},
      {"negative", buffered<RegionRef>(), "[-1]", untagged},
      {"string", buffered<RegionRef>(), R"("4")", untagged},
      {"empty object", buffered<RegionRef>(), "{}", untagged},
  });
  // Both forms stand side by side in one list, which is the second element of a sketch profile
  // given by position; the first is the step id 3. "inside": null reads the same as leaving the
  // key out, so neither region has a point.
  auto r =
      read_buffered<ProfileSel>(json::parse(R"({"sketch": [3, [[1, 2], {"ids": [4], "inside": null}]]})"));
  ASSERT_TRUE(r) << r.error();
  ProfileSel expected{
      ProfileSketch{StepRef{3}, {RegionRef{{1, 2}, std::nullopt}, RegionRef{{4}, std::nullopt}}}};
  EXPECT_EQ(*r, expected);
}

TEST(ReadRules, ObjectOrderAndDefaultsGiveTheSameRecord) {
  auto a = read_buffered<ConstructPlane>(
      json::parse(R"({"method": "offset", "plane": {"origin": "xz"}, "distance": "5 mm"})"));
  // Tag and fields by position: the tag comes first, then plane and distance in declaration order.
  auto b = read_buffered<ConstructPlane>(json::parse(R"(["offset", {"origin": "xz"}, "5 mm"])"));
  // The keys are in another order, the tag is the index 0 instead of "offset", and distance is
  // given twice. json::parse keeps the last value of a repeated key, so the "1" is gone before the
  // reader starts.
  auto c = read_buffered<ConstructPlane>(
      json::parse(R"({"distance": "1", "plane": {"origin": "xz"}, "distance": "5 mm", "method": 0})"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // Three equal records could still all be wrong in the same way, so one of them is compared with
  // a record built here.
  EXPECT_EQ(*a, (ConstructPlane{PlaneOffset{PlaneRef{OriginPlane::xz}, ExprText{"5 mm"}}}));

  // An edge without nth reads nth 0, in both forms.
  auto e1 = read_buffered<ElemName>(json::parse(R"({"edge": {"faces": [[1, "a"], [2, "b", [], 1]]}})"));
  // The outer array holds the fields of the edge, and of these only the first, the list of faces,
  // is given.
  auto e2 = read_buffered<ElemName>(json::parse(R"({"edge": [[[1, "a"], [2, "b", [], 1]]]})"));
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(*e1, *e2);
  EXPECT_EQ(std::get<EdgeName>(*e1).nth, 0u);
  // This face is given by position as well: the 1 is the fourth field, after origin, role and an
  // empty list of sources.
  EXPECT_EQ(std::get<EdgeName>(*e1).faces[1].nth, 1u);

  // A face name nests through an elem source to its full depth.
  auto deep = read_buffered<FaceName>(json::parse(
      R"({"origin": 5, "role": "fillet", "from": [{"elem": {"edge": {"faces": [{"origin": 2, "role": "side",
          "from": [{"sketch": {"sketch": 1, "entity": 7}}]}], "nth": 2}}}]})"));
  ASSERT_TRUE(deep) << deep.error();
  // Follows the nesting of the text: the elem source holds a boxed name, which is an edge, and the
  // first face of that edge has a sketch source of its own.
  const auto& inner = std::get<EdgeName>(*std::get<Box<ElemName>>(deep->from[0]));
  EXPECT_EQ(inner.nth, 2u);
  EXPECT_EQ(std::get<SourceSketch>(inner.faces[0].from[0]).entity, 7u);
  // A fault inside a nested name comes out with the innermost text alone; nothing is added about
  // where in the value it was found.
  auto deep_bad = read_buffered<FaceName>(json::parse(
      R"({"origin": 5, "role": "r", "from": [{"elem": {"face": {"origin": 2, "role": "s", "nth": -1}}}]})"));
  ASSERT_FALSE(deep_bad);
  EXPECT_EQ(deep_bad.error(), "invalid value: integer `-1`, expected u32");
}

// The rewrite hook sees every expression text in read order: object members in byte order of
// their keys, array elements in declaration order; defaults are never handed to it.
TEST(ReadRules, RewriteHookSeesTextsInReadOrder) {
  std::vector<std::string> seen;
  // The added "!" marks a text that went through the hook, so the stored records show later
  // whether a text was replaced or is a default. seen is filled by reference and cleared between
  // the reads, so each check sees only the texts of its own part.
  auto previous = refs_set_hook(RewriteCallback([&seen](std::string t) {
    seen.push_back(t);
    return t + "!";
  }));
  // origin is written first in the text, yet the n texts must be seen first, because "normal"
  // sorts before "origin".
  auto obj = read_buffered<PlaneRef>(
      json::parse(R"({"explicit": {"origin": ["o1", "o2", "o3"], "normal": ["n1", "n2", "n3"]}})"));
  EXPECT_EQ(seen, (std::vector<std::string>{"n1", "n2", "n3", "o1", "o2", "o3"}));
  seen.clear();
  // Without keys there is nothing to sort, so the three texts of the origin come before those of
  // the direction.
  auto arr = read_buffered<AxisRef>(json::parse(R"({"explicit": [["o1", "o2", "o3"], ["d1", "d2", "d3"]]})"));
  EXPECT_EQ(seen, (std::vector<std::string>{"o1", "o2", "o3", "d1", "d2", "d3"}));
  seen.clear();
  // A too-long pair hooks both texts before it fails; a failing text is never hooked.
  EXPECT_FALSE(read_buffered<ExprVec2>(json::parse(R"(["10", "20", "30"])")));
  EXPECT_FALSE(read_buffered<ExprVec2>(json::parse(R"(["a", 20])")));
  // "10" and "20" come from the first pair and "a" from the second. "30" lies beyond the end of a
  // pair, and the number 20 is not a text, so neither reaches the hook.
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "20", "a"}));
  seen.clear();
  // Absent optional and defaulted texts are not hooked.
  auto limit = read_buffered<std::optional<ExprText>>(json(nullptr));
  // For an optional text null is a valid way to say that there is none, whereas a plain ExprText
  // refuses it.
  EXPECT_TRUE(limit && !limit->has_value());
  EXPECT_TRUE(seen.empty());
  // twist is the only expression text given here. The role "a" in the face name is a string as
  // well, but it must not turn up in seen.
  auto sweep = read_buffered<Sweep>(json::parse(R"({"profile": {"face": [[1, 0], {"face": [1, "a"]}]},
      "path": {"sketch": [2, [1]]}, "operation": "cut", "twist": "t"})"));
  ASSERT_TRUE(sweep) << sweep.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"t"}));
  // No "!" here: the defaults "1" and "0" are stored without passing the hook, while the twist
  // from the input becomes "t!".
  EXPECT_EQ(sweep->distance.text, "1");
  EXPECT_EQ(sweep->taper.text, "0");
  EXPECT_EQ(sweep->twist.text, "t!");
  seen.clear();
  refs_set_hook(std::move(previous));
  ASSERT_TRUE(obj);
  // The record keeps what the hook returned, not the text it was given. The check covers the
  // object form here and the array form below.
  EXPECT_EQ(std::get<PlaneExplicit>(*obj).normal[0].text, "n1!");
  ASSERT_TRUE(arr);
  EXPECT_EQ(std::get<AxisExplicit>(*arr).dir[2].text, "d3!");
}

} // namespace
} // namespace kovra::doc
