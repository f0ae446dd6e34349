// What the writers write, the readers read back to the same records.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-doc/src/write/writers_file.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

using test::face_ref;
using test::step_samples;

// Each sample goes three ways: through the value tree, the compact text and the pretty text. Only
// the records are compared, so a spelling that writer and reader share would pass; the exact text
// is not examined here.
TEST(RoundTrip, EveryStepKindThroughTheValueTreeAndBothTexts) {
  for (const auto& s : step_samples()) {
    SCOPED_TRACE(step_kind_tag(s.kind));
    auto from_tree = read_step_kind(write_step_kind_value(s.kind));
    // Asserted because the value is dereferenced next. A failure leaves the whole test, so later
    // kinds are not tried; the trace label names the kind that stopped it.
    ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
    EXPECT_EQ(*from_tree, s.kind);
    for (const std::string& text : {step_kind_compact_text(s.kind), step_kind_pretty_text(s.kind)}) {
      auto parsed = parse_json_text(text);
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      auto back = read_step_kind(std::move(*parsed));
      ASSERT_TRUE(back.has_value()) << back.error();
      EXPECT_EQ(*back, s.kind);
    }
  }
}

TEST(RoundTrip, WholeDocument) {
  Recipe r;
  for (const auto& s : step_samples()) {
    // Ids are handed out from next_id, which ends one past the last step, as in a recipe that was
    // really edited.
    const StepId id = r.next_id++;
    // The remainders mix the optional parts: step 1 has neither the flag nor a component, step 3
    // only the flag, step 4 only a component, and step 12 both.
    r.steps.push_back(
        Step{id, "Krok", id % 3 == 0, s.kind, id % 4 == 0 ? std::optional<CompId>{2} : std::nullopt});
  }
  r.marker = r.steps.size();
  r.params = {UserParam{"sirka", Unit::mm, "20 mm", "šířka desky"}};
  r.hidden = {BodyId{2, 0}};
  r.components = {Component{2, "Díl", std::nullopt}};
  r.body_comp = {{BodyId{3, 0}, CompId{2}}};
  r.active = CompId{2};
  r.favorites = {"sirka"};
  r.param_comments = {{"sirka", "x"}};
  // One name with two rows of one value each.
  r.variants = VariantTable{{"sirka"}, {{"10"}, {"20"}}};
  r.analyses = {Analysis{CenterOfMassAnalysis{"T", true, {BodyId{2, 0}}, 1.24}}};
  r.grounded = {2};
  r.appearances = {{BodyId{2, 0}, "chrome"}};
  r.face_appearances = {{face_ref(2, "end"), "rubber"}};
  const DocFile file{"kovra", 8, 4, r};
  auto back = read_document_json(doc_file_pretty_text(file));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Equality covers the whole file record, so the version, the save number and each step's own
  // fields must all survive, not just the recipe's lists.
  EXPECT_EQ(*back, file);
}

TEST(RoundTrip, ReferenceNestedTwoHundredLevelsDeep) {
  // Each level of a face made from a face adds four JSON levels: the "from" array, the source,
  // the element name and the face name.
  ElemName name{FaceName{OriginId{0}, "leaf", {}, 0}};
  // Levels 1 to 50 wrap the leaf 50 times, and at four JSON levels per wrap that makes 200 before
  // the reference's own levels are added. The old name is moved into its new parent, so name
  // always holds the outermost face.
  for (StepId level = 1; level < 51; ++level)
    name = ElemName{FaceName{OriginId{level}, "r", {Source{Box<ElemName>{std::move(name)}}}, 0}};
  const TopoRef ref{BodyId{1, 0}, std::move(name), std::nullopt};
  std::string text;
  JsonTextWriter w(text, core::JsonLayout::indented);
  write_topo_ref_pretty(ref, w);
  // The deepest line is indented by two blanks per level.
  std::size_t deepest = 0;
  // For each newline this counts the blanks up to the next other character: a newline at 10 and
  // text at 15 give 4 blanks, or two levels. A trailing newline would yield npos and a huge count,
  // which the upper bound below rejects.
  for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos)
    deepest = std::max(deepest, text.find_first_not_of(' ', pos + 1) - pos - 1);
  // The lower bound proves that the sample is as deep as intended, the upper one that it stays
  // under kJsonDepthLimit.
  EXPECT_GE(deepest / 2, 200u);
  EXPECT_LT(deepest / 2, kJsonDepthLimit);
  auto parsed = parse_json_text(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  auto back = json_value_to_topo_ref(std::move(*parsed));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, ref);
}

TEST(RoundTrip, NonFiniteFloatsAreWrittenAsNullAndReadAsNaN) {
  const GeomHint hint{
      {std::numeric_limits<double>::quiet_NaN(), 1.5, std::numeric_limits<double>::infinity()}, std::nullopt};
  std::string text;
  JsonTextWriter w(text, core::JsonLayout::compact);
  write_geom_hint_compact(hint, w);
  // Here null has two meanings: a coordinate that is not finite, and a normal that is absent.
  EXPECT_EQ(text, R"({"point":[null,1.5,null],"normal":null})");
  auto parsed = parse_json_text(text);
  ASSERT_TRUE(parsed.has_value());
  auto back = json_value_to_geom_hint(std::move(*parsed));
  ASSERT_TRUE(back.has_value()) << back.error();
  // NaN never equals itself, so the fields are tested one by one instead of comparing records. The
  // infinity also comes back as NaN: this trip loses which of the two it was.
  EXPECT_TRUE(std::isnan(back->point[0]));
  EXPECT_EQ(back->point[1], 1.5);
  EXPECT_TRUE(std::isnan(back->point[2]));
}

// The cache index: what the writer writes reads back, and the reader's forms and refusals.
TEST(CacheIndexReader, WrittenIndexReadsBack) {
  // The second step number is the largest unsigned 64-bit value, which a detour through a signed
  // integer or a double would spoil.
  const std::vector<CacheIndexEntry> entries = {
      CacheIndexEntry{3, "0000000000000abc", {"pozor", "druhé"}, "cache/0000000000000abc.bin"},
      CacheIndexEntry{18446744073709551615u, "ffffffffffffffff", {}, "cache/ffffffffffffffff.bin"}};
  auto back = cache_index_from_bytes(cache_index_pretty_text(entries));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, entries);
  auto empty = cache_index_from_bytes(cache_index_pretty_text({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(CacheIndexReader, AcceptedForms) {
  // All three texts give this entry: one leaves warnings out, one reorders the members and adds an
  // unknown nested one, and one is a bare array in the order step, fp, warnings, file.
  const CacheIndexEntry want{7, "a", {}, "f"};
  for (const char* text :
       {R"([{"step":7,"fp":"a","file":"f"}])",
        R"([{"file":"f","extra":{"x":[1,{"y":null}]},"fp":"a","step":7}])", R"([[7,"a",[],"f"]])"}) {
    auto got = cache_index_from_bytes(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front(), want) << text;
  }
}

TEST(CacheIndexReader, Refusals) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // Leaving out warnings is allowed only in the object form; an array must have all four elements.
  // A repeated member is refused even when both values agree, and step must be written as a
  // non-negative integer, so 7.0 fails although its value is whole.
  const Case cases[] = {
      {R"([{"step":7,"file":"f"}])", "missing field `fp`"},
      {R"([{"fp":"a","file":"f"}])", "missing field `step`"},
      {R"([{"step":7,"step":7,"fp":"a","file":"f"}])", "duplicate field `step`"},
      {R"([[7,"a"]])", "invalid length 3, expected struct CacheIndexEntry with 4 elements"},
      {R"([[7]])", "invalid length 1, expected struct CacheIndexEntry with 4 elements"},
      {R"([[]])", "invalid length 0, expected struct CacheIndexEntry with 4 elements"},
      {R"([{"step":-1,"fp":"a","file":"f"}])", "invalid"},
      {R"([{"step":7.0,"fp":"a","file":"f"}])", "invalid"},
      {R"([{"step":7,"fp":"a","warnings":[1],"file":"f"}])", "invalid type"},
      {R"(["x"])", "expected struct CacheIndexEntry"},
      {R"([null])", "expected struct CacheIndexEntry"},
  };
  for (const auto& c : cases) {
    auto got = cache_index_from_bytes(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Matching a part of the message leaves the text around it, such as a position, free to
    // change.
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.text << ": " << got.error();
  }
}

} // namespace
} // namespace kovra::doc
