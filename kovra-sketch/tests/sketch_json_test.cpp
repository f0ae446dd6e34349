/*
 * Pins down the JSON form of a sketch: which inputs are read, the exact text of each refusal, and
 * the bytes written. A table runs inputs through parse, sketch_data_from_json and
 * sketch_data_to_json, and the round-trip test repeats this for a sketch built with the functions
 * from sketch_build. The compact text can also be made without the whole tree, and that route must
 * give the same bytes, and on failure the same error, as the route through
 * serialize_sketch_data_value and the JSON tree. Expected strings are compared byte for byte, so
 * any change of wording, key order or number format shows up here.
 */
#include "kovra-sketch/src/sketch_json.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {
namespace {

using nlohmann::json;

// The expected strings in this file contain no layout whitespace, so the tests print through this
// one layout.
std::string compact(const json& v) {
  return core::to_json_text(v, core::JsonLayout::compact);
}

// Each input is read; either it is refused with exactly `error` (after the sketch prefix), or it
// reads to a sketch whose written form prints as `written`.
struct ReadCase {
  // Must be well-formed JSON, because the test parses it without handling a parse error; the
  // refusals tested here come from the sketch reader, not from the parser.
  const char* input;
  const char* written; // null when the input is refused
  // Must be set when `written` is null, since the test then appends it to a std::string. In the
  // other rows it is never looked at.
  const char* error;
};

// The rows also fix less obvious rules. A type tag may be a name or an index, so 2 reads as circle
// and is written by name. A whole sketch or a text may be a positional array, but an entity may
// not. Unknown members are dropped, and default values such as a false `construction` are not
// written. Integers widen to floating point, 5 to 5.0, but 3.0 is no valid id. Ids are not matched
// against entities: a coincident on 1 and 2 reads with no entities at all.
const ReadCase kReadCases[] = {
    // Whole-sketch forms.
    {"null", R"({"constraints":[],"entities":[]})", nullptr},
    {"{}", R"({"constraints":[],"entities":[]})", nullptr},
    {R"({"unknown":[1,{"x":true}]})", R"({"constraints":[],"entities":[]})", nullptr},
    {"[]", R"({"constraints":[],"entities":[]})", nullptr},
    {R"([[{"type":"point","p":[1,2]}]])", R"({"constraints":[],"entities":[{"p":[1.0,2.0],"type":"point"}]})",
     nullptr},
    {"[[],[],[],[]]", nullptr, "invalid length 4, expected fewer elements in array"},
    {"[null]", nullptr, "invalid type: null, expected a sequence"},
    {R"({"texts":null})", nullptr, "invalid type: null, expected a sequence"},
    {R"({"entities":{}})", nullptr, "invalid type: map, expected a sequence"},
    {"5", nullptr, "invalid type: integer `5`, expected struct SketchData"},
    {R"("x")", nullptr, "invalid type: string \"x\", expected struct SketchData"},
    // Entities.
    {R"({"entities":[{"type":"point","p":[1,2]}]})",
     R"({"constraints":[],"entities":[{"p":[1.0,2.0],"type":"point"}]})", nullptr},
    {R"({"entities":[{"type":"point","p":[1,2],"construction":false}]})",
     R"({"constraints":[],"entities":[{"p":[1.0,2.0],"type":"point"}]})", nullptr},
    {R"({"entities":[{"type":"line","b":2,"a":1,"construction":true}]})",
     R"({"constraints":[],"entities":[{"a":1,"b":2,"construction":true,"type":"line"}]})", nullptr},
    {R"({"entities":[{"type":2,"c":0,"r":5}]})",
     R"({"constraints":[],"entities":[{"c":0,"r":5.0,"type":"circle"}]})", nullptr},
    {R"({"entities":[{"type":"line","a":1,"b":2,"r":4}]})",
     R"({"constraints":[],"entities":[{"a":1,"b":2,"type":"line"}]})", nullptr},
    {R"({"entities":[{"type":"deleted","a":1,"construction":true}]})",
     R"({"constraints":[],"entities":[{"construction":true,"type":"deleted"}]})", nullptr},
    {R"({"entities":[{"type":"spline","pts":[]}]})",
     R"({"constraints":[],"entities":[{"pts":[],"type":"spline"}]})", nullptr},
    {R"({"entities":[{"type":"arc","c":1,"a":4294967295,"b":0}]})",
     R"({"constraints":[],"entities":[{"a":4294967295,"b":0,"c":1,"type":"arc"}]})", nullptr},
    {R"({"entities":[{"p":[1,2]}]})", nullptr, "missing field `type`"},
    {R"({"entities":[{"type":"circle","c":1}]})", nullptr, "missing field `r`"},
    {R"({"entities":[{"type":"circle"}]})", nullptr, "missing field `c`"},
    {R"({"entities":[{"type":"arc","b":1}]})", nullptr, "missing field `c`"},
    {R"({"entities":[{"type":"Circle"}]})", nullptr,
     "unknown variant `Circle`, expected one of `point`, `line`, `circle`, `arc`, `spline`, `deleted`"},
    {R"({"entities":[{"type":6}]})", nullptr,
     "invalid value: integer `6`, expected variant index 0 <= i < 6"},
    {R"({"entities":[{"type":-1}]})", nullptr, "invalid type: integer `-1`, expected variant identifier"},
    {R"({"entities":[{"type":1.0}]})", nullptr,
     "invalid type: floating point `1.0`, expected variant identifier"},
    {R"({"entities":[{"type":"point","p":[1,2],"construction":1}]})", nullptr,
     "invalid type: integer `1`, expected a boolean"},
    // A fault met while visiting the members comes before the missing tag.
    {R"({"entities":[{"construction":"no"}]})", nullptr, "invalid type: string \"no\", expected a boolean"},
    {R"({"entities":[{"type":"line","a":3.0,"b":1}]})", nullptr,
     "invalid type: floating point `3.0`, expected u32"},
    {R"({"entities":[{"type":"line","a":-1,"b":1}]})", nullptr, "invalid value: integer `-1`, expected u32"},
    {R"({"entities":[{"type":"line","a":4294967296,"b":1}]})", nullptr,
     "invalid value: integer `4294967296`, expected u32"},
    {R"({"entities":[{"type":"line","a":"1","b":1}]})", nullptr, "invalid type: string \"1\", expected u32"},
    {R"({"entities":[{"type":"point","p":[1,2,3]}]})", nullptr,
     "invalid length 3, expected 2 elements in sequence"},
    {R"({"entities":[{"type":"point","p":[1]}]})", nullptr,
     "invalid length 1, expected an array of length 2"},
    {R"({"entities":[{"type":"point","p":[1,null]}]})", nullptr, "invalid type: null, expected f64"},
    {R"({"entities":[{"type":"point","p":{}}]})", nullptr,
     "invalid type: map, expected an array of length 2"},
    {R"({"entities":[{"type":"circle","c":0,"r":true}]})", nullptr,
     "invalid type: boolean `true`, expected f64"},
    {R"({"entities":[{"type":"spline","pts":7}]})", nullptr,
     "invalid type: integer `7`, expected a sequence"},
    {R"({"entities":[[1,2]]})", nullptr, "invalid type: sequence, expected struct SkEntity"},
    // Constraints.
    {R"({"constraints":[{"a":1,"b":2,"type":"coincident"}]})",
     R"({"constraints":[{"a":1,"b":2,"type":"coincident"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":3,"point":5,"line":2}]})",
     R"({"constraints":[{"line":2,"point":5,"type":"midpoint"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"fix","e":4,"a":1,"b":2,"zz":null}]})",
     R"({"constraints":[{"e":4,"type":"fix"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"distance","a":1,"b":2,"value":12.5,"label":[3,4],"driven":true}]})",
     R"({"constraints":[{"a":1,"b":2,"driven":true,"label":[3.0,4.0],"type":"distance","value":12.5}],"entities":[]})",
     nullptr},
    {R"({"constraints":[{"type":"length","line":1,"value":"d1","label":null,"driven":false}]})",
     R"({"constraints":[{"line":1,"type":"length","value":"d1"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"radius","curve":1,"value":5}]})",
     R"({"constraints":[{"curve":1,"type":"radius","value":5.0}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"diameter","curve":1,"value":"5"}]})",
     R"({"constraints":[{"curve":1,"type":"diameter","value":"5"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"symmetric","b":2,"a":1,"axis":3}]})",
     R"({"constraints":[{"a":1,"axis":3,"b":2,"type":"symmetric"}],"entities":[]})", nullptr},
    {R"({"constraints":[{"type":"Coincident","a":1,"b":2}]})", nullptr,
     "unknown variant `Coincident`, expected one of `coincident`, `collinear`, `concentric`, `midpoint`, "
     "`fix`, `parallel`, `perpendicular`, `horizontal`, `vertical`, `horizontal_points`, "
     "`vertical_points`, `tangent`, `equal`, `symmetric`, `distance`, `h_distance`, `v_distance`, "
     "`length`, `angle`, `radius`, `diameter`"},
    {R"({"constraints":[{"type":21}]})", nullptr,
     "invalid value: integer `21`, expected variant index 0 <= i < 21"},
    {R"({"constraints":[{"type":-1}]})", nullptr, "invalid type: integer `-1`, expected variant identifier"},
    {R"({"constraints":[{"type":null}]})", nullptr, "invalid type: null, expected variant identifier"},
    {R"({"constraints":[{"a":1,"b":2}]})", nullptr, "missing field `type`"},
    {R"({"constraints":[{"type":"distance","a":1,"b":2}]})", nullptr, "missing field `value`"},
    {R"({"constraints":[{"type":"distance","value":1}]})", nullptr, "missing field `a`"},
    {R"({"constraints":[{"type":"midpoint","line":1}]})", nullptr, "missing field `point`"},
    {R"({"constraints":[{"type":"symmetric","a":1,"b":2}]})", nullptr, "missing field `axis`"},
    {R"({"constraints":[{"type":"distance","a":1,"b":2,"value":true}]})", nullptr,
     "data did not match any variant of untagged enum Val"},
    {R"({"constraints":[{"type":"distance","a":1,"b":2,"value":[1]}]})", nullptr,
     "data did not match any variant of untagged enum Val"},
    {R"({"constraints":[{"type":"fix","e":1.0}]})", nullptr,
     "invalid type: floating point `1.0`, expected u32"},
    {R"({"constraints":[{"type":"fix","e":1,"label":[1,2,3]}]})", nullptr,
     "invalid length 3, expected fewer elements in array"},
    {R"({"constraints":[{"type":"fix","e":1,"label":"x"}]})", nullptr,
     "invalid type: string \"x\", expected an array of length 2"},
    {R"({"constraints":[{"driven":0}]})", nullptr, "invalid type: integer `0`, expected a boolean"},
    {R"({"constraints":[7]})", nullptr, "invalid type: integer `7`, expected struct SkCon"},
    // Texts.
    {R"({"texts":[{"at":[1,2],"height":3,"text":"Ahoj"}]})",
     R"({"constraints":[],"entities":[],"texts":[{"angle":0.0,"at":[1.0,2.0],"font":"Arial","height":3.0,"text":"Ahoj"}]})",
     nullptr},
    {R"({"texts":[[[1,2],3,45,"Ž",5]]})", nullptr, "invalid type: integer `5`, expected a string"},
    {R"({"texts":[[[1,2],3,45,"Ž"]]})",
     R"({"constraints":[],"entities":[],"texts":[{"angle":45.0,"at":[1.0,2.0],"font":"Arial","height":3.0,"text":"Ž"}]})",
     nullptr},
    {R"({"texts":[[[1,2],3]]})", nullptr, "invalid length 3, expected struct SkText with 5 elements"},
    {R"({"texts":[[[1,2]]]})", nullptr, "invalid length 1, expected struct SkText with 5 elements"},
    {R"({"texts":[[]]})", nullptr, "invalid length 0, expected struct SkText with 5 elements"},
    {R"({"texts":[[[1,2],3,0,"a","b",6]]})", nullptr, "invalid length 6, expected fewer elements in array"},
    {R"({"texts":[{"at":[1,2],"height":3}]})", nullptr, "missing field `text`"},
    {R"({"texts":[{"height":3}]})", nullptr, "missing field `at`"},
    {R"({"texts":[{"at":[1,2],"text":"a"}]})", nullptr, "missing field `height`"},
    {R"({"texts":[{"at":[1,2,3],"height":3,"text":"a"}]})", nullptr,
     "invalid length 3, expected fewer elements in array"},
    {R"({"texts":[{"at":[1,2],"height":"3","text":"a"}]})", nullptr,
     "invalid type: string \"3\", expected f64"},
    {R"({"texts":[true]})", nullptr, "invalid type: boolean `true`, expected struct SkText"},
    // The first fault in list order ends the read; constraints are visited before entities.
    {R"({"entities":[{"type":"x"}],"constraints":[{"type":"y"}]})", nullptr,
     "unknown variant `y`, expected one of `coincident`, `collinear`, `concentric`, `midpoint`, `fix`, "
     "`parallel`, `perpendicular`, `horizontal`, `vertical`, `horizontal_points`, `vertical_points`, "
     "`tangent`, `equal`, `symmetric`, `distance`, `h_distance`, `v_distance`, `length`, `angle`, "
     "`radius`, `diameter`"},
};

TEST(SketchJson, ReadTable) {
  // The ASSERT checks in the loop leave the whole test, so rows after the first one that fails
  // them are not run.
  for (const ReadCase& c : kReadCases) {
    // Puts the input into the failure message; without it a mismatch would not show which row it
    // belongs to.
    SCOPED_TRACE(c.input);
    // nlohmann::json keeps object members sorted by key, so the order used in the input is lost at
    // parsing. A fault in `constraints` can therefore be reported first even where the input
    // spells `entities` first.
    const auto read = sketch_data_from_json(json::parse(c.input));
    if (c.written != nullptr) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Compares the written form instead of the input, because the two often differ: defaults
      // vanish, index tags turn into names and integers gain a decimal part.
      EXPECT_EQ(compact(sketch_data_to_json(*read)), c.written);
    } else {
      ASSERT_FALSE(read.has_value());
      // The reader puts the same prefix before each message, so the table leaves it out.
      EXPECT_EQ(read.error(), std::string("špatná data náčrtu: ") + c.error);
    }
  }
}

// Compares records instead of text. A mix-up of two fields made alike in reading and writing would
// cancel out in a round trip, but not here.
TEST(SketchJson, ReadsExpectedRecords) {
  const auto s = sketch_data_from_json(json::parse(R"({
    "entities":[{"type":"point","p":[1,2]},{"type":"circle","c":1,"r":2.5,"construction":true},
                {"type":"deleted"}],
    "constraints":[{"type":"distance","a":0,"b":1,"value":10,"driven":true},
                   {"type":"diameter","curve":2,"value":"d1","label":[4,5]}],
    "texts":[{"at":[0,1],"height":5,"text":"Dílec"}]})"));
  ASSERT_TRUE(s.has_value()) << s.error();
  // Members missing from the input must come back as defaults: false for `construction` and
  // `driven`, no label, and for the text angle 0 and the font Arial. The integer 10 becomes 10.0,
  // while "d1" stays a string.
  SketchData expected;
  expected.entities = {SkEntity{geom::Point{{1, 2}}, false}, SkEntity{geom::Circle{1, 2.5}, true},
                       SkEntity{geom::Deleted{}, false}};
  expected.constraints = {SkCon{con::Distance{0, 1, Val{10.0}}, std::nullopt, true},
                          SkCon{con::Diameter{2, Val{std::string("d1")}}, Vec2{4, 5}, false}};
  expected.texts = {SkText{{0, 1}, 5, 0, "Dílec", "Arial"}};
  EXPECT_EQ(*s, expected);
}

// A sketch with every kind of entity and constraint: writing, reading and writing again prints
// the same bytes, the records come back equal, and every object lists its keys in byte order.
TEST(SketchJson, RoundTripIsByteIdentical) {
  SketchData s;
  const auto line = *sketch_add_line_points(s, {0, 0}, {10, 0});
  const auto circle = *sketch_add_circle(s, {3, 4}, 2.5);
  const auto arc = *sketch_add_center_arc(s, {20, 0}, {25, 0}, {20, 5});
  const SkId spline = *sketch_add_spline_through(s, std::vector<Vec2>{{0, 1}, {1, 2}, {2, 1.5}});
  // Marks the circle's centre, id 4, which is index 3; the check on first["entities"][3] further
  // down relies on it.
  s.entities[circle.centre - 1].construction = true;
  // Pushed straight into the vector, and last, so that no id used above changes.
  s.entities.push_back(SkEntity{geom::Deleted{}, false});
  const SkId l = line.line, p = line.start, q = line.end, c = circle.circle, a = arc.arc;
  // One constraint of each kind, in an order that later lines depend on by index: 3 is the
  // midpoint and 14 the distance. The pairs need not make geometric sense, as nothing here solves
  // the sketch. The values are awkward on purpose for a writer: 0.1 + 0.2, negative zero, 1e16,
  // letters outside ASCII and a quote inside a string.
  const SkConstraint all[] = {
      con::Coincident{p, q},
      con::Collinear{l, l},
      con::Concentric{c, a},
      con::Midpoint{p, l},
      con::Fix{spline},
      con::Parallel{l, l},
      con::Perpendicular{l, l},
      con::Horizontal{l},
      con::Vertical{l},
      con::HorizontalPoints{p, q},
      con::VerticalPoints{p, q},
      con::Tangent{l, c},
      con::Equal{c, a},
      con::Symmetric{p, q, l},
      con::Distance{p, l, Val{0.1 + 0.2}},
      con::HDistance{p, q, Val{std::string("šířka")}},
      con::VDistance{p, q, Val{-0.0}},
      con::Length{l, Val{1e16}},
      con::Angle{l, l, Val{-30.0}},
      con::Radius{c, Val{5.0}},
      con::Diameter{a, Val{std::string("d\"1")}},
  };
  for (const SkConstraint& k : all) {
    ASSERT_TRUE(sketch_add_constraint(s, k).has_value());
  }
  // Sets the two optional members by hand, because constraints come out of the builder without a
  // label and not driven.
  s.constraints[3].label = Vec2{1.5, -2};
  s.constraints[14].driven = true;
  // The tab and the control character must be escaped in JSON and come back as the same bytes.
  s.texts.push_back(SkText{{1, 2}, 3.5, 15, "Text \t\x01", "DejaVu Sans"});

  const json first = sketch_data_to_json(s);
  const std::string text = core::to_json_text(first, core::JsonLayout::indented);
  // Reads the printed text and not the tree `first`, so that escaping and number formatting take
  // part in the round trip.
  const auto back = sketch_data_from_json(json::parse(text));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Equal records and equal text are separate checks: the first shows that reading lost nothing
  // that equality sees, the second that writing is repeatable.
  EXPECT_EQ(*back, s);
  EXPECT_EQ(core::to_json_text(sketch_data_to_json(*back), core::JsonLayout::indented), text);
  // The text written without the whole tree is the tree's, with and without texts.
  EXPECT_EQ(sketch_data_compact_text(s), core::to_json_text(first, core::JsonLayout::compact));
  // An empty `texts` is left out altogether instead of being written as an empty array, so the
  // writer without the tree needs checking in both forms.
  SketchData no_texts = s;
  no_texts.texts.clear();
  EXPECT_EQ(sketch_data_compact_text(no_texts),
            core::to_json_text(sketch_data_to_json(no_texts), core::JsonLayout::compact));

  // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits; a shorter form would
  // read back as a different number. `driven` appears because it was set above, and no label was.
  const std::string dist = compact(first["constraints"][14]);
  EXPECT_EQ(dist, R"({"a":1,"b":3,"driven":true,"type":"distance","value":0.30000000000000004})");
  EXPECT_EQ(compact(first["entities"][3]), R"({"construction":true,"p":[3.0,4.0],"type":"point"})");
  // Key order of every printed object is ascending bytes.
  std::function<void(const json&)> check = [&](const json& v) {
    if (v.is_object()) {
      std::string prev;
      bool first_key = true;
      for (const auto& [k, m] : v.items()) {
        EXPECT_TRUE(first_key || prev < k) << prev << " " << k;
        prev = k;
        first_key = false;
        check(m);
      }
    } else if (v.is_array()) {
      for (const json& e : v) {
        check(e);
      }
    }
  };
  check(json::parse(text));
  // Looks at the printed text itself, where `constraints` has to come first.
  EXPECT_LT(text.find("\"constraints\""), text.find("\"entities\""));
}

TEST(SketchJson, NonFiniteNumbersAreNotWritten) {
  SketchData s;
  // Bypasses the builders, since they refuse a number that is not finite and the writer's own
  // check would never be reached.
  s.entities.push_back(SkEntity{geom::Point{{std::nan(""), 0}}, false});
  const auto v = serialize_sketch_data_value(s);
  ASSERT_FALSE(v.has_value());
  // The message counts from 1 like the ids do, so the entity at index 0 is reported as number 1.
  EXPECT_EQ(v.error(), "zápis náčrtu: prvek 1 má číslo, které není konečné");
  // sketch_data_to_json has no way to return an error; a sketch it cannot write gives a null value
  // instead.
  EXPECT_TRUE(sketch_data_to_json(s).is_null());

  SketchData d;
  // Here the bad number is a constraint's value. Nothing but the refusal is checked at this point;
  // the loop below compares its message between the two writers.
  d.constraints.push_back(SkCon{con::Length{1, Val{std::numeric_limits<double>::infinity()}}, {}, false});
  EXPECT_FALSE(serialize_sketch_data_value(d).has_value());

  // The text written without the tree fails with the tree's first failure.
  SketchData t = d;
  t.texts.push_back(SkText{{0, std::nan("")}, 1, 0, "x", "Arial"});
  // Now an entity, a constraint and a text are all bad. Together with `t`, where the last two are,
  // this shows whether both writers meet the faults in the same order.
  SketchData all = t;
  all.entities = s.entities;
  // Compares the two errors with each other instead of with fixed strings, so the order and
  // wording may change as long as both writers change together.
  for (const SketchData* bad : {&s, &d, &t, &all}) {
    const auto text = sketch_data_compact_text(*bad);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), serialize_sketch_data_value(*bad).error());
  }
}

// A drawing of thousands of entities of every kind (its text is written in shares side by side):
// the text is the tree's, and a drawing with numbers that are not finite in several places fails
// with the first of them, as the tree does, before a constraint's failure.
TEST(SketchJson, ALargeDrawingsTextIsItsTreesText) {
  SketchData s;
  // Each round adds a line (3 entities) and a circle (2). Every third adds an arc (4), every fifth
  // a spline (4) and every eleventh a deleted entry, which makes 7500 + 2000 + 1200 + 137 = 10837
  // in all.
  for (int i = 0; i < 1500; ++i) {
    // The small term gives x long decimal expansions and y grows past five hundred million, so the
    // numbers written vary widely in length.
    const double x = i * 0.1 + 1e-9 * i, y = -i * 3.7e5;
    ASSERT_TRUE(sketch_add_line_points(s, {x, y}, {x + 1, y}).has_value());
    ASSERT_TRUE(sketch_add_circle(s, {x, 1.0 / (i + 1)}, 0.5 + i).has_value());
    if (i % 3 == 0) {
      ASSERT_TRUE(sketch_add_center_arc(s, {x, 0}, {x + 2, 0}, {x, 2}).has_value());
    }
    if (i % 5 == 0) {
      ASSERT_TRUE(
          sketch_add_spline_through(s, std::vector<Vec2>{{x, 1}, {x + 1, 2}, {x + 2, 1.5}}).has_value());
    }
    if (i % 11 == 0) {
      // Marks whatever the round added last, so the flag falls on different kinds: a spline at i =
      // 0, a circle at 11, an arc at 33.
      s.entities.back().construction = true;
      s.entities.push_back(SkEntity{geom::Deleted{}, false});
    }
  }
  // Makes sure that the sketch stays large if the loop is changed, and that index 6500, where a
  // search starts below, exists.
  ASSERT_GT(s.entities.size(), 7'000u);
  ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{3}).has_value());
  s.texts.push_back(SkText{{1, 2}, 3.5, 15, "Křivky", "DejaVu Sans"});
  EXPECT_EQ(sketch_data_compact_text(s), compact(sketch_data_to_json(s)));
  // The opposite extreme: no entities and no constraints, but a text still to be written after the
  // two empty arrays.
  SketchData no_entities;
  no_entities.texts = s.texts;
  EXPECT_EQ(sketch_data_compact_text(no_entities), compact(sketch_data_to_json(no_entities)));

  // Walks forward to the next point, because only a point holds coordinates that can be spoiled
  // directly. There must be one at or after `from`, as the loop has no other end.
  const auto point_at = [&](std::size_t from) {
    while (!std::holds_alternative<geom::Point>(s.entities[from].geom)) {
      ++from;
    }
    return from;
  };
  // The three places lie thousands of entities apart, so the faults are spread along the list
  // instead of sitting together. `first` is index 0, the start point of the first line.
  const std::size_t late = point_at(6'500), early = point_at(2'500), first = point_at(0);
  const auto refusal = [](std::size_t i) {
    // Indexes count from 0 and the message from 1, hence the plus one.
    return fmt::format("zápis náčrtu: prvek {} má číslo, které není konečné", i + 1);
  };
  // An empty text: the constraint's failure, which the tree's making meets after the entities.
  const std::pair<std::vector<std::size_t>, std::string> rows[] = {
      {{}, ""},
      {{late}, refusal(late)},
      {{late, early}, refusal(early)},
      {{first, late}, refusal(first)},
  };
  // The row with `late` listed before `early` still expects the message for `early`: the position
  // in the sketch decides, not the order in which the faults were put in.
  for (const auto& [broken, error] : rows) {
    SCOPED_TRACE(broken.size());
    // A fresh copy for each row, so that faults from one row do not carry over into the next.
    SketchData bad = s;
    for (const std::size_t i : broken) {
      std::get<geom::Point>(bad.entities[i].geom).p.y = std::numeric_limits<double>::infinity();
    }
    // Added in all rows, so an entity's failure has to win over it. In the first row it is the
    // sole fault.
    bad.constraints.push_back(SkCon{con::Length{1, Val{std::nan("")}}, {}, false});
    const auto text = sketch_data_compact_text(bad);
    ASSERT_FALSE(text.has_value());
    // The first row has no fixed message to compare; the check against the tree's error below
    // covers it.
    if (!error.empty()) {
      EXPECT_EQ(text.error(), error);
    }
    EXPECT_EQ(text.error(), serialize_sketch_data_value(bad).error());
  }
}

} // namespace
} // namespace kovra::sketch
