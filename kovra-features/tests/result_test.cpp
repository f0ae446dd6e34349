// Operation results, errors and the final validation.
#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kovra::features {
namespace {

namespace fx = occt::fixtures;

// Makes a fresh box for each call, because the tests hand the handle over. Its six faces are the
// count that the origin tests rely on.
ShapeHandle box() {
  return std::move(*occt::shape_make_box(1, 2, 3));
}

TEST(FeatureError, DisplayTexts) {
  // The prefix comes from the kind of error: bad input, a plain text from the kernel, or an
  // invalid result. The rest of the text is passed through unchanged.
  EXPECT_EQ(feature_error_fmt(feature_input_error("poloměr musí být kladný")),
            "špatné zadání: poloměr musí být kladný");
  EXPECT_EQ(feature_error_fmt(feature_text_to_string("zrušeno")), "jadro: zrušeno");
  EXPECT_EQ(feature_error_fmt({FeatureErrorKind::Invalid, "zaoblení: těleso není platné"}),
            "neplatný výsledek: zaoblení: těleso není platné");
}

TEST(FinishResult, InvalidAndEmptyResults) {
  // The operation name given by the caller is put before the reason. An invalid solid and a shape
  // without faces get different reasons, so a caller can tell them apart.
  const auto invalid = feature_finish_result(fx::invalid_solid(), "zaoblení");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(feature_error_fmt(invalid.error()), "neplatný výsledek: zaoblení: těleso není platné");
  const auto empty = feature_finish_result(fx::empty_compound(), "kombinovat");
  ASSERT_FALSE(empty);
  EXPECT_EQ(feature_error_fmt(empty.error()), "neplatný výsledek: kombinovat: prázdný výsledek");
  const auto checked = feature_check_result(box(), "primitivum");
  ASSERT_TRUE(checked);
  // The first check asks whether the call succeeded, this one whether the handle it returned holds
  // a shape.
  EXPECT_TRUE(*checked);
}

TEST(FinishResult, TablesToRecords) {
  const FaceOrigin unknown{};
  // No table: one Unknown per face.
  const auto plain = feature_finish_result(box(), "primitivum");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->origins, std::vector<FaceOrigin>(6, unknown));

  // A full table whose third triple has code 9.
  std::vector<std::int32_t> table;
  // Each face has a triple of code, 7 and 10 + j. Codes 1, 2 and 6 come back as Face, Edge and
  // End, with the other two numbers kept.
  for (int j = 1; j <= 6; ++j) {
    table.insert(table.end(), {j == 3 ? 9 : j, 7, 10 + j});
  }
  const auto mapped = feature_finish_result(fx::with_table(box(), table), "přesun");
  ASSERT_TRUE(mapped);
  ASSERT_EQ(mapped->origins.size(), 6u);
  EXPECT_EQ(mapped->origins[0], (FaceOrigin{FaceOriginKind::Face, 7, 11}));
  EXPECT_EQ(mapped->origins[1], (FaceOrigin{FaceOriginKind::Edge, 7, 12}));
  // An unknown code drops the whole triple: the record equals the default one, without the 7 and
  // 13 that stood beside the 9.
  EXPECT_EQ(mapped->origins[2], unknown);
  EXPECT_EQ(mapped->origins[5], (FaceOrigin{FaceOriginKind::End, 7, 16}));

  // One triple short: nothing is taken from the table.
  table.resize(15);
  const auto short_table = feature_finish_result(fx::with_table(box(), table), "přesun");
  ASSERT_TRUE(short_table);
  EXPECT_EQ(short_table->origins, std::vector<FaceOrigin>(6, unknown));
}

// Adds the lists one by one, so that where one ends and the next begins stays part of the key.
MadeFrom made(const char* construction, std::vector<std::vector<double>> lists) {
  MadeFrom out(construction);
  for (const std::vector<double>& list : lists) {
    out.add(list);
  }
  return out;
}

// A verdict is taken over only for the very bytes of what a solid was made from.
TEST(MadeVerdicts, TakenOverOnlyForTheSameNumbers) {
  struct Case {
    const char* what;
    MadeFrom first;
    MadeFrom second;
    bool reused;
  };
  // The rows sit where a looser comparison would go wrong: 0 and -0.0 are equal as numbers but
  // differ in their sign bit, and {1}, {2, 3} holds the same numbers in the same order as {1, 2},
  // {3}.
  const Case cases[] = {
      {"the same numbers", made("box", {{1, 2, 3}}), made("box", {{1, 2, 3}}), true},
      {"a number a unit in the last place off", made("box", {{1, 2, 3}}),
       made("box", {{1, 2, std::nextafter(3.0, 4.0)}}), false},
      {"zero of the other sign", made("box", {{0, 2, 3}}), made("box", {{-0.0, 2, 3}}), false},
      {"another construction", made("box", {{1, 2, 3}}), made("cylinder", {{1, 2, 3}}), false},
      {"the numbers split into other lists", made("box", {{1}, {2, 3}}), made("box", {{1, 2}, {3}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with nothing remembered, so a verdict from an earlier row cannot be counted
    // as reuse.
    feature_forget_made_verdicts();
    ASSERT_TRUE(feature_check_made(box(), "primitivum", c.first));
    // Read after the first check, so the difference covers the second one alone. The shape is the
    // same box both times; only the key decides.
    const std::uint64_t before = feature_made_verdicts_reused();
    ASSERT_TRUE(feature_check_made(box(), "primitivum", c.second));
    EXPECT_EQ(feature_made_verdicts_reused() - before, c.reused ? 1u : 0u);
  }
}

TEST(MadeVerdicts, FailuresAreNotRememberedAndTheFaceCountIsStillAsked) {
  feature_forget_made_verdicts();
  const MadeFrom key = made("broken", {{1}});
  const std::uint64_t before = feature_made_verdicts_reused();
  // Had the first round's failure been remembered, the second would raise the counter. Both rounds
  // must instead analyse the solid and give the same error.
  for (int round = 0; round < 2; ++round) {
    const auto invalid = feature_finish_made(fx::invalid_solid(), "zaoblení", key);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(feature_error_fmt(invalid.error()), "neplatný výsledek: zaoblení: těleso není platné");
  }
  EXPECT_EQ(feature_made_verdicts_reused(), before);

  const MadeFrom known = made("box", {{1, 2, 3}});
  ASSERT_TRUE(feature_check_made(box(), "kombinovat", known));
  // The key already has a good verdict, yet the shape passed with it has no faces. The refusal
  // shows that a remembered verdict does not replace the face count of the shape at hand.
  const auto empty = feature_check_made(fx::empty_compound(), "kombinovat", known);
  ASSERT_FALSE(empty);
  EXPECT_EQ(feature_error_fmt(empty.error()), "neplatný výsledek: kombinovat: prázdný výsledek");

  // Forgotten, the same numbers are analysed again.
  feature_forget_made_verdicts();
  // Read anew, because the calls since the first reading may have moved the counter.
  const std::uint64_t forgotten = feature_made_verdicts_reused();
  ASSERT_TRUE(feature_check_made(box(), "primitivum", known));
  EXPECT_EQ(feature_made_verdicts_reused(), forgotten);
  // Takes over the verdict that feature_check_made stored just above, so both functions share one
  // memory. The six origins are still filled in when the analysis is skipped.
  const auto finished = feature_finish_made(box(), "primitivum", known);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->origins.size(), 6u);
  EXPECT_EQ(feature_made_verdicts_reused(), forgotten + 1);
}

} // namespace
} // namespace kovra::features
