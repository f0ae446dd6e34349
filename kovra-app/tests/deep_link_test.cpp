// Deep links: the accepted form and every way a link is refused or loses its version.

#include <gtest/gtest.h>

#include "kovra-app/src/app/deep_link.hpp"

namespace kovra::app {
namespace {

// Feeds a table of link texts to parse_deep_link and compares each result whole. Two outcomes are
// kept apart: a bad version costs only the version, while a bad or absent file id refuses the
// link.
struct Case {
  const char* text;
  // Empty means the link is refused; a DeepLink whose second field is empty was accepted without a
  // version.
  std::optional<DeepLink> expected;
};

TEST(DeepLink, AcceptedAndRefusedForms) {
  // The number ending in 615 is the largest 64-bit unsigned value; one more overflows and drops
  // the version. The first file parameter wins, names must match whole, so xfile is ignored, and
  // empty parts between ampersands are skipped. Scheme and action are case-sensitive.
  const Case cases[] = {
      {"kovra://open?file=abc123", DeepLink{"abc123", std::nullopt}},
      {"kovra://open/?file=abc&version=7", DeepLink{"abc", 7}},
      {"kovra://open//?file=abc", DeepLink{"abc", std::nullopt}},
      {"kovra://open?version=7&file=abc", DeepLink{"abc", 7}},
      {"kovra://open?file=abc&version=x7", DeepLink{"abc", std::nullopt}},
      {"kovra://open?file=abc&version=+7", DeepLink{"abc", 7}},
      {"kovra://open?file=abc&version=-7", DeepLink{"abc", std::nullopt}},
      {"kovra://open?file=abc&version=", DeepLink{"abc", std::nullopt}},
      {"kovra://open?file=abc&version=+", DeepLink{"abc", std::nullopt}},
      {"kovra://open?file=abc&version=18446744073709551615", DeepLink{"abc", 18446744073709551615ull}},
      {"kovra://open?file=abc&version=18446744073709551616", DeepLink{"abc", std::nullopt}},
      {"kovra://open?file=abc&file=def", DeepLink{"abc", std::nullopt}},
      {"kovra://open?xfile=1&file=2", DeepLink{"2", std::nullopt}},
      {"kovra://open?&&file=A1b2&&version=3", DeepLink{"A1b2", 3}},
      {"kovra://open?flag&file=Z9", DeepLink{"Z9", std::nullopt}},
      {"kovra://open?file=", std::nullopt},
      {"kovra://open?file=ab-c", std::nullopt},
      {"kovra://open?file=ab%41", std::nullopt},
      {"kovra://open?file=ab#c", std::nullopt},
      {"kovra://open?file=žluť", std::nullopt},
      {"kovra://open?file=ab=c", std::nullopt},
      {"kovra://open?version=1", std::nullopt},
      {"kovra://open", std::nullopt},
      {"kovra://show?file=abc", std::nullopt},
      {"kovra:///open?file=abc", std::nullopt},
      {"kovra://Open?file=abc", std::nullopt},
      {"KOVRA://open?file=abc", std::nullopt},
      {"kovra:/open?file=abc", std::nullopt},
      {"", std::nullopt},
  };
  // The link is printed on failure, as the loop does not stop at the first mismatch.
  for (const Case& c : cases)
    EXPECT_EQ(parse_deep_link(c.text), c.expected) << c.text;
}

} // namespace
} // namespace kovra::app
