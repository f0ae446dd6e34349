// The step payload readers: every kind from its smallest payload, the array forms the format
// allows and refuses, and what reading does to the bytes and to the expression texts.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

using nlohmann::json;
using test::step_samples;

// Keys of a payload record in declaration order, with whether a stored payload must hold them.
struct FieldKey {
  std::string key;
  // Taken from the field's own description, so sample_minimal follows the format by itself when a
  // field becomes optional.
  bool required = false;
};

// The anonymous namespace keeps this apart from the function of the same name in the round trip
// test, which returns the keys alone. A payload that is not a described record gives an empty
// list, and sample_minimal relies on that to recognise the construction kinds.
template <class A> std::vector<FieldKey> keys_of() {
  std::vector<FieldKey> out;
  if constexpr (DescribedRecord<A>) {
    for_each_field<A>([&](const auto& fd) { out.push_back({std::string(fd.key), fd.required()}); });
  }
  return out;
}

std::vector<FieldKey> payload_keys(std::size_t kind) {
  // One list per StepKind alternative, in variant order, built on the first call and kept. at()
  // throws for an index past the last kind instead of reading beyond the table.
  static const auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<std::vector<FieldKey>>{keys_of<alternative_t<StepKind, I>>()...};
  }
  (std::make_index_sequence<kStepKindCount>{});
  return table.at(kind);
}

std::size_t kind_index(std::string_view tag) {
  const auto i = step_kind_index_from_tag(tag);
  // An unknown tag is recorded as a failure, but the test goes on with kind 0, so further errors
  // after this one may speak of the wrong kind. Look at the first message.
  EXPECT_TRUE(i.has_value()) << tag;
  return i.value_or(0);
}

// Values for the members a writer leaves out while they hold their default.
json fill_for_skipped(const std::string& key) {
  if (key == "at")
    return nullptr;
  if (key == "place")
    return json::object();
  return json::array(); // values, limits
}

// The array form of the sample of `tag`: the tag, then the first `n` payload fields in
// declaration order (n beyond the field count appends nulls).
json sample_array(std::string_view tag, std::size_t n) {
  const std::size_t kind = kind_index(tag);
  json obj = write_step_kind_value(step_samples()[kind].kind);
  // The tag takes the first place and is not part of `n`: with n = 0 the array is just the tag,
  // and the readers' messages count the same way.
  json arr = json::array({std::string(tag)});
  const auto keys = payload_keys(kind);
  // For "sketch", which has three fields, n = 4 gives the tag, three values and one null. That
  // null is the surplus element the reader has to refuse; n = 1 leaves the last two fields to
  // their defaults.
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= keys.size())
      arr.push_back(nullptr);
    else if (obj.contains(keys[i].key))
      arr.push_back(obj[keys[i].key]);
    else
      arr.push_back(fill_for_skipped(keys[i].key));
  }
  return arr;
}

// The sample of `tag` with only the members a stored payload must hold.
json sample_minimal(std::string_view tag) {
  const std::size_t kind = kind_index(tag);
  json obj = write_step_kind_value(step_samples()[kind].kind);
  json out = json::object({{"type", std::string(tag)}});
  // A required member that the writer itself left out is skipped here too, so the payload holds
  // nothing the sample's written form lacks.
  for (const auto& k : payload_keys(kind))
    if (k.required && obj.contains(k.key))
      out[k.key] = obj[k.key];
  // Without a key list the loop above copies nothing, and the bare tag would lack the method's
  // members. The full written object is used instead, so for these kinds "smallest" means the
  // whole sample.
  if (payload_keys(kind).empty()) // the construction kinds carry their method's members
    out = obj;
  return out;
}

std::expected<StepKind, std::string> read_text(const std::string& text) {
  auto parsed = parse_json_text(text);
  if (!parsed)
    return std::unexpected(parsed.error());
  return read_step_kind(std::move(*parsed));
}

TEST(Payload, EveryTagReadsFromItsSmallestPayload) {
  // A kind added to the variant without a sample stops the test here, before the loop indexes past
  // the end of the samples.
  ASSERT_EQ(step_samples().size(), kStepKindCount);
  for (std::size_t i = 0; i < kStepKindCount; ++i) {
    const std::string tag(step_kind_tag(step_samples()[i].kind));
    SCOPED_TRACE(tag);
    // Reading from required members alone shows that each remaining field has a usable default.
    auto got = read_step_kind(sample_minimal(tag));
    ASSERT_TRUE(got.has_value()) << got.error();
    // This pins the order of the samples to the order of the variant. kind_index() yields a
    // variant index, and the helpers use it directly on step_samples(), so a swapped pair would
    // make them build payloads from the wrong sample.
    EXPECT_EQ(got->index(), i);
    EXPECT_EQ(step_kind_tag(*got), tag);
  }
}

// One row: the payload (its array form with `elements` fields after the tag, or, with
// `elements` none, the object of the required members only), then the error it gives, or,
// when it reads, members of the compact text written back from it.
struct Row {
  const char* tag;
  // Zero and none differ: 0 is an array holding only the tag, while none selects the object form
  // from sample_minimal.
  std::optional<std::size_t> elements;
  // Compared as a whole, so a change in the wording of a reader's message has to be repeated in
  // the rows.
  const char* error; // empty when the payload reads
  // The default lets rows that only check for success or an error leave the list out. Members
  // listed here have to be ones the compact writer puts out even at their default value.
  std::vector<const char*> written = {};
};

// Most kinds are tried around the edges of their length: one field too few, the fewest that read,
// and one too many. The two errors differ in form. Too short names the struct and its full field
// count; too long says only how many elements were expected. Kinds that share a record also share
// its name in the message, so "web" reports struct Rib and "combine_stl_solid" reports struct
// Combine.
const std::vector<Row>& rows() {
  // The length in a "too short" message is not always the number of elements given. Fields with a
  // default are filled in until one without a default is reached, and the message gives that
  // field's position. With three elements "sweep" reports 9: fields 3 to 8 have defaults and field
  // 9 has none. With ten elements it reads, because only the targets are left to default. Giving a
  // field a default, or moving it, therefore changes several rows at once.
  static const std::vector<Row> r = {
      // Profile features
      {"sketch", 0, "invalid length 0, expected struct Sketch with 3 elements"},
      {"sketch", 1, "", {R"("dims":[])", R"("data":null)"}},
      {"sketch", 4, "invalid length 4, expected 3 elements in sequence"},
      {"extrude", 5, "invalid length 5, expected struct Extrude with 7 elements"},
      {"extrude", 6, "", {R"("targets":[])"}},
      {"extrude", 8, "invalid length 8, expected 7 elements in sequence"},
      {"revolve", 4, "invalid length 4, expected struct Revolve with 6 elements"},
      {"revolve", 5, "", {R"("targets":[])"}},
      {"revolve", 7, "invalid length 7, expected 6 elements in sequence"},
      {"hole", 5, "invalid length 5, expected struct Hole with 7 elements"},
      {"hole", 6, ""},
      {"hole", 8, "invalid length 8, expected 7 elements in sequence"},
      {"primitive", 3, "invalid length 3, expected struct Primitive with 6 elements"},
      {"primitive", 4, "", {R"("click_corner":false)"}},
      {"primitive", 7, "invalid length 7, expected 6 elements in sequence"},
      {"sweep", 0, "invalid length 0, expected struct Sweep with 11 elements"},
      {"sweep", 1, "invalid length 1, expected struct Sweep with 11 elements"},
      {"sweep", 3, "invalid length 9, expected struct Sweep with 11 elements"},
      {"sweep", 9, "invalid length 9, expected struct Sweep with 11 elements"},
      {"sweep", 10, "", {R"("targets":[])"}},
      {"sweep", 12, "invalid length 12, expected 11 elements in sequence"},
      {"sweep", std::nullopt, "", {R"("distance":"1")", R"("twist":"0")", R"("taper":"0")"}},
      {"loft", 0, "invalid length 0, expected struct Loft with 7 elements"},
      {"loft", 1, "invalid length 5, expected struct Loft with 7 elements"},
      {"loft", 5, "invalid length 5, expected struct Loft with 7 elements"},
      {"loft", 6, ""},
      {"loft", 8, "invalid length 8, expected 7 elements in sequence"},
      {"rib", 0, "invalid length 0, expected struct Rib with 8 elements"},
      {"rib", 1, "invalid length 2, expected struct Rib with 8 elements"},
      {"rib", 3, "invalid length 4, expected struct Rib with 8 elements"},
      {"rib", 7, "invalid length 7, expected struct Rib with 8 elements"},
      {"rib", 9, "invalid length 9, expected 8 elements in sequence"},
      {"web", 5, "invalid length 7, expected struct Rib with 8 elements"},
      {"coil", 0, "invalid length 0, expected struct Coil with 14 elements"},
      {"coil", 1, "invalid length 2, expected struct Coil with 14 elements"},
      {"coil", 3, "invalid length 4, expected struct Coil with 14 elements"},
      {"coil", 5, "invalid length 5, expected struct Coil with 14 elements"},
      {"coil", 6, "invalid length 6, expected struct Coil with 14 elements"},
      {"coil", 7, "invalid length 11, expected struct Coil with 14 elements"},
      {"coil", 12, "invalid length 12, expected struct Coil with 14 elements"},
      {"coil", 13, "", {R"("targets":[])"}},
      {"coil", 15, "invalid length 15, expected 14 elements in sequence"},
      {"coil",
       std::nullopt,
       "",
       {R"("center":["0","0"])", R"("angle":"0")", R"("kind":"revolutions_height")",
        R"("position":"center")"}},
      {"pipe", 0, "invalid length 0, expected struct Pipe with 8 elements"},
      {"pipe", 1, "invalid length 3, expected struct Pipe with 8 elements"},
      {"pipe", 3, "invalid length 3, expected struct Pipe with 8 elements"},
      {"pipe", 4, "invalid length 6, expected struct Pipe with 8 elements"},
      {"pipe", 6, "invalid length 6, expected struct Pipe with 8 elements"},
      {"pipe", 7, "", {R"("targets":[])"}},
      {"pipe", 9, "invalid length 9, expected 8 elements in sequence"},
      {"pipe", std::nullopt, "", {R"("distance":"1")", R"("thickness":"0")", R"("hollow":false)"}},
      {"thread", 3, "invalid length 4, expected struct Thread with 10 elements"},
      {"thread", 8, "", {R"("left_hand":false)", R"("flip":false)"}},
      {"thread", 11, "invalid length 11, expected 10 elements in sequence"},
      {"emboss", 6, "invalid length 6, expected struct Emboss with 8 elements"},
      {"emboss", 7, "", {R"("flip_normal":false)"}},
      {"emboss", 9, "invalid length 9, expected 8 elements in sequence"},
      // Modify, body and assembly
      {"fillet", 0, "invalid length 0, expected struct Fillet with 2 elements"},
      {"fillet", 1, "", {R"("tangent_chain":true)"}},
      {"fillet", 3, "invalid length 3, expected 2 elements in sequence"},
      {"fillet", std::nullopt, "", {R"("tangent_chain":true)"}},
      {"chamfer", 0, "invalid length 0, expected struct Chamfer with 2 elements"},
      {"chamfer", 1, "", {R"("tangent_chain":true)"}},
      {"combine", 3, "invalid length 3, expected struct Combine with 4 elements"},
      {"combine", 5, "invalid length 5, expected 4 elements in sequence"},
      {"combine_stl_solid", 2, "invalid length 2, expected struct Combine with 4 elements"},
      {"split_body", 1, "invalid length 1, expected struct SplitBody with 2 elements"},
      {"split_body", 3, "invalid length 3, expected 2 elements in sequence"},
      {"move_copy", 2, "invalid length 2, expected struct MoveCopy with 3 elements"},
      {"move_copy", 4, "invalid length 4, expected 3 elements in sequence"},
      {"delete", 0, "invalid length 0, expected struct DeleteBodies with 1 element"},
      {"delete", 2, "invalid length 2, expected 1 element in sequence"},
      {"stick", 3, "invalid length 3, expected struct Stick with 5 elements"},
      {"stick", 4, ""},
      {"stick", 6, "invalid length 6, expected 5 elements in sequence"},
      {"align", 2, "invalid length 2, expected struct Align with 7 elements"},
      {"align", 3, "", {R"("angle":"0")"}},
      {"align", 8, "invalid length 8, expected 7 elements in sequence"},
      {"shell", 0, "invalid length 3, expected struct Shell with 6 elements"},
      {"shell", 3, "invalid length 3, expected struct Shell with 6 elements"},
      {"shell", 4, "", {R"("outside":"0")"}},
      {"shell", 7, "invalid length 7, expected 6 elements in sequence"},
      {"draft", 0, "invalid length 0, expected struct Draft with 6 elements"},
      {"draft", 1, "invalid length 1, expected struct Draft with 6 elements"},
      {"draft", 2, "invalid length 4, expected struct Draft with 6 elements"},
      {"draft", 5, "", {R"("angle2":"0")"}},
      {"draft", 7, "invalid length 7, expected 6 elements in sequence"},
      {"scale", 0, "invalid length 0, expected struct Scale with 5 elements"},
      {"scale", 1, "invalid length 1, expected struct Scale with 5 elements"},
      {"scale", 2, "invalid length 3, expected struct Scale with 5 elements"},
      {"scale", 4, "", {R"("factors":["1","1","1"])"}},
      {"scale", 6, "invalid length 6, expected 5 elements in sequence"},
      {"replace_face", 1, "invalid length 1, expected struct ReplaceFace with 2 elements"},
      {"split_face", 1, "invalid length 1, expected struct SplitFace with 2 elements"},
      {"offset_face", 1, "invalid length 1, expected struct OffsetFace with 2 elements"},
      {"offset_face", 3, "invalid length 3, expected 2 elements in sequence"},
      {"mirror", 0, "invalid length 0, expected struct Mirror with 4 elements"},
      {"mirror", 1, "invalid length 1, expected struct Mirror with 4 elements"},
      {"mirror", 2, "", {R"("targets":[])"}},
      {"mirror", 5, "invalid length 5, expected 4 elements in sequence"},
      {"pattern", 1, "invalid length 1, expected struct Pattern with 5 elements"},
      {"pattern", 6, "invalid length 6, expected 5 elements in sequence"},
      {"thicken", 2, "invalid length 3, expected struct Thicken with 5 elements"},
      {"thicken", 6, "invalid length 6, expected 5 elements in sequence"},
      {"group", 1, "invalid length 1, expected struct Group with 2 elements"},
      {"group", 3, "invalid length 3, expected 2 elements in sequence"},
      {"joint", 4, "invalid length 4, expected struct Joint with 12 elements"},
      {"joint", 5, "", {R"("axis":"z")", R"("offset":["0","0","0"])", R"("angle":"0")"}},
      {"joint", 13, "invalid length 13, expected 12 elements in sequence"},
      // Imports, mesh editing, canvas and plugins
      {"import_stl", 1, "invalid length 1, expected struct ImportStl with 3 elements"},
      {"import_stl", 2, ""},
      {"import_stl", 4, "invalid length 4, expected 3 elements in sequence"},
      {"import_step", 1, "invalid length 1, expected struct ImportStep with 2 elements"},
      {"import_step", 3, "invalid length 3, expected 2 elements in sequence"},
      {"import3mf", 2, "invalid length 2, expected struct Import3mf with 3 elements"},
      {"import3mf", 4, "invalid length 4, expected 3 elements in sequence"},
      {"stl_cut", 3, "invalid length 3, expected struct StlCut with 4 elements"},
      {"stl_cut", 5, "invalid length 5, expected 4 elements in sequence"},
      {"stl_move_region", 2, "invalid length 2, expected struct StlMoveRegion with 4 elements"},
      {"stl_move_region", 3, "", {R"("method":"warp")"}},
      {"stl_rotate_region", 3, "invalid length 3, expected struct StlRotateRegion with 4 elements"},
      {"stl_rotate_region", 5, "invalid length 5, expected 4 elements in sequence"},
      {"stl_feature", 2, "invalid length 2, expected struct StlFeature with 3 elements"},
      {"stl_feature", 4, "invalid length 4, expected 3 elements in sequence"},
      {"canvas", 2, "invalid length 3, expected struct Canvas with 9 elements"},
      {"canvas", 6, "", {R"("flip_h":false)", R"("flip_v":false)"}},
      {"canvas", 10, "invalid length 10, expected 9 elements in sequence"},
      {"plugin", 1, "invalid length 1, expected struct PluginStep with 3 elements"},
      {"plugin", 2, "", {R"("params":[])"}},
      {"plugin", 4, "invalid length 4, expected 3 elements in sequence"},
  };
  return r;
}

TEST(Payload, ArrayLengthsAndDefaults) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(testing::Message() << row.tag << " "
                                    << (row.elements ? std::to_string(*row.elements) : "object"));
    // Both helpers start from the written sample, so a row tests the length or the missing members
    // and not odd values.
    json payload = row.elements ? sample_array(row.tag, *row.elements) : sample_minimal(row.tag);
    auto got = read_step_kind(std::move(payload));
    if (*row.error != '\0') {
      // A payload that reads although its row expects an error has no error() to look at, so this
      // has to be fatal. It also ends the run over the remaining rows.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), row.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(step_kind_tag(*got), row.tag);
    // The defaults are checked through the written text instead of field by field, which lets a
    // single table serve records of unrelated types.
    const std::string text = step_kind_compact_text(*got);
    for (const char* member : row.written)
      EXPECT_NE(text.find(member), std::string::npos) << member << " in " << text;
  }
}

// The nested tagged records: the primitive shapes, the pattern layouts, the analyses and
// their section planes, with their own array lengths and optional members.
TEST(Payload, NestedTaggedRecords) {
  // Both fragments are spliced into the case texts below, so the edge reference follows its own
  // writer instead of being spelled out by hand.
  const std::string edge = write_topo_ref_value(test::edge_ref()).dump();
  // The smallest direction the rectangular rows need; the same text serves as the first and as the
  // second direction.
  const std::string dir = R"({"axis":{"origin":"x"},"count":"3","distance":"10","distribution":"spacing"})";
  struct Nested {
    // The three readers return different types, so a number picks the branch in the loop below.
    int reader; // 0 shape, 1 pattern layout, 2 analysis
    std::string text;
    const char* error; // empty when it reads
  };
  // As with the payloads, lengths leave out the tag, so ["sphere"] has length 0. The two forms
  // treat extras differently: {"kind":"xy","origin":[1,2,3]} reads although xy takes no origin,
  // while ["xy",1] is refused. A null "second" counts as absent, just like a missing one. For
  // "path", start is required in both forms, and only the two flags after it may be left out.
  const std::vector<Nested> cases = {
      {0, R"(["sphere"])", "invalid length 0, expected struct variant PrimShape::Sphere with 1 element"},
      {0, R"(["sphere","10","12"])", "invalid length 2, expected 1 element in sequence"},
      {0, R"(["cone","40","0"])",
       "invalid length 2, expected struct variant PrimShape::Cone with 3 elements"},
      {0, R"(["cone","40","0","10"])", ""},
      {0, R"({"shape":"box","length":"1","width":"2"})", "missing field `height`"},
      {1, R"({"kind":"rectangular"})", "missing field `first`"},
      {1, R"(["rectangular"])",
       "invalid length 0, expected struct variant PatternKind::Rectangular with 2 elements"},
      {1, R"({"kind":"rectangular","first":)" + dir + "}", ""},
      {1, R"({"kind":"rectangular","second":null,"first":)" + dir + "}", ""},
      {1, "[\"rectangular\"," + dir + "]", ""},
      {1, "[\"rectangular\"," + dir + "," + dir + ",null]",
       "invalid length 3, expected 2 elements in sequence"},
      {1, "[\"path\"," + edge + R"(,"4","20","extent","0"])", ""},
      {1, "[\"path\"," + edge + R"(,"4","20","extent"])",
       "invalid length 4, expected struct variant PatternKind::Path with 7 elements"},
      {1, "[\"path\"," + edge + R"(,"4","20","extent","0",true,false,1])",
       "invalid length 8, expected 7 elements in sequence"},
      {1,
       R"({"kind":"path","count":"4","distance":"20","distribution":"extent","start":"0","path":)" + edge +
           "}",
       ""},
      {1, R"({"kind":"path","count":"4","distance":"20","distribution":"extent","path":)" + edge + "}",
       "missing field `start`"},
      {2, R"({"type":"section"})", "missing field `name`"},
      {2, R"(["section","S",true,["xy"],0,false,true])", ""},
      {2, R"(["section","S"])",
       "invalid length 1, expected struct variant Analysis::Section with 6 elements"},
      {2, R"(["section","S",true,["xy"],0,false,true,1])",
       "invalid length 7, expected 6 elements in sequence"},
      {2, R"({"type":"volume"})", "unknown variant `volume`, expected `section` or `center_of_mass`"},
      {2,
       R"({"type":"section","name":"S","enabled":true,"offset":0,"flip":false,"hatch":true,)"
       R"("plane":{"kind":"custom","origin":[0,0,0],"normal":[0,0,1]}})",
       "missing field `u`"},
      {2,
       R"({"type":"section","name":"S","enabled":true,"offset":0,"flip":false,"hatch":true,)"
       R"("plane":{"kind":"custom","origin":[0,0],"normal":[0,0,1],"u":[1,0,0]}})",
       "invalid length 2, expected an array of length 3"},
      {2,
       R"({"type":"section","name":"S","enabled":true,"offset":0,"flip":false,"hatch":true,)"
       R"("plane":{"kind":"custom","origin":[0,0,0,0],"normal":[0,0,1],"u":[1,0,0]}})",
       "invalid length 4, expected 3 elements in sequence"},
      {2, R"(["section","S",true,{"kind":"xy","origin":[1,2,3]},0,false,true])", ""},
      {2, R"(["section","S",true,["xy",1],0,false,true])",
       "invalid length 1, expected 0 elements in sequence"},
      {2, R"(["section","S",true,["custom",[0,0,0],[0,0,1],[1,0,0]],0,false,true])", ""},
  };
  for (const Nested& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_text(c.text);
    // Each case has to be valid JSON, so that the errors compared below come from the record
    // readers and not from the parser.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Success is turned into an empty string, so the one comparison at the end catches both a
    // wrong message and a case that reads or fails when it should not.
    std::string error;
    if (c.reader == 0) {
      auto got = read_buffered<PrimShape>(std::move(*parsed));
      error = got ? "" : got.error();
    } else if (c.reader == 1) {
      auto got = read_buffered<PatternKind>(std::move(*parsed));
      error = got ? "" : got.error();
      // The search includes the quotes, so it finds the tag or key "path" as a whole string. Every
      // path row that reads leaves out both flags, which have to come back false; a new row that
      // sets one would fail here.
      if (got && c.text.find("\"path\"") != std::string::npos) {
        EXPECT_FALSE(std::get<PatternPath>(*got).flip);
        EXPECT_FALSE(std::get<PatternPath>(*got).along_path);
      }
      // No rectangular row that reads gives a second direction: it is missing, null, or cut off
      // the array. All three have to end as an empty optional. A row with two directions would
      // need this check narrowed.
      if (got && c.text.find("rectangular") != std::string::npos) {
        EXPECT_FALSE(std::get<PatternRectangular>(*got).second.has_value());
      }
    } else {
      auto got = json_value_to_analysis(std::move(*parsed));
      error = got ? "" : got.error();
    }
    EXPECT_EQ(error, c.error);
  }
}

// The canvas opacity is the one float of a payload: NaN is written as null and read back.
TEST(Payload, CanvasOpacityNaNIsNull) {
  // The variant is copied before the change, so the shared sample keeps its opacity for the other
  // tests.
  auto kind = step_samples()[kind_index("canvas")].kind;
  std::get<Canvas>(kind).opacity = std::numeric_limits<double>::quiet_NaN();
  const std::string text = step_kind_compact_text(kind);
  // This looks at the text itself, because a round trip alone would also pass if writer and reader
  // agreed on some other spelling.
  EXPECT_NE(text.find(R"("opacity":null)"), std::string::npos) << text;
  auto back = read_text(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  // isnan is needed, as comparing with NaN by == is false even for the right result. Writing the
  // value once more then shows that null stays null on a second pass.
  EXPECT_TRUE(std::isnan(std::get<Canvas>(*back).opacity));
  EXPECT_EQ(step_kind_compact_text(*back), text);
}

} // namespace
} // namespace kovra::doc
