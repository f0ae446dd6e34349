/*
 * Checks how a filter text is parsed and how it then decides on a target and level. Directives are
 * separated by commas: a target with a level, a target alone, or a level alone that applies where
 * no target matches. The last test goes through the shared filter behind log_enabled and log_info.
 */
#include "kovra-core/src/log.hpp"

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

TEST(LogFilterTest, DefaultFilter) {
  const auto f = LogFilter::parse(kDefaultLogFilter);
  struct Case {
    const char* target;
    LogLevel level;
    bool on;
  };
  const Case cases[] = {
      {"kovra_app", LogLevel::info, true},
      {"kovra_app::commands", LogLevel::info, true},
      {"kovra_app::app::doc", LogLevel::debug, false},
      {"kovra_services::web::update", LogLevel::info, false},
      {"kovra_services::web::update", LogLevel::warn, true},
      {"kovra_services::web::update", LogLevel::error, true},
      {"kovra_application", LogLevel::info, false}, // a prefix only counts at a module boundary
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.enabled(c.target, c.level), c.on) << c.target << " " << static_cast<int>(c.level);
  }
  EXPECT_TRUE(f.invalid().empty());
}

TEST(LogFilterTest, LongestTargetWinsAndInvalidDirectivesAreSkipped) {
  const auto f =
      LogFilter::parse(" kovra_app=warn , kovra_app::commands=debug,kovra_app::iconpack=off,x=loud,error");
  EXPECT_EQ(f.level_for("kovra_app::commands"), LogLevel::debug);
  EXPECT_EQ(f.level_for("kovra_app::splash"), LogLevel::warn);
  EXPECT_EQ(f.level_for("kovra_app::iconpack"), LogLevel::off);
  EXPECT_FALSE(f.enabled("kovra_app::iconpack", LogLevel::error));
  EXPECT_EQ(f.level_for("other"), LogLevel::error);
  ASSERT_EQ(f.invalid().size(), 1u);
  EXPECT_EQ(f.invalid()[0], "x=loud");
}

TEST(LogFilterTest, BareTargetEnablesEverything) {
  const auto f = LogFilter::parse("kovra_services");
  // A target without a level lets even trace through, and with no bare level given the other
  // targets stay off.
  EXPECT_TRUE(f.enabled("kovra_services::web::update", LogLevel::trace));
  EXPECT_FALSE(f.enabled("kovra_app", LogLevel::error));
}

TEST(LogFacade, FiltersBeforeFormatting) {
  log_set_filter(LogFilter::parse("kovra_app=info"));
  EXPECT_TRUE(log_enabled("kovra_app::commands", LogLevel::info));
  EXPECT_FALSE(log_enabled("kovra_app::commands", LogLevel::debug));
  log_info("kovra_app::commands", "neznamy prikaz '{}'", "foo");
  // The filter outlives the test, so the default goes back for whatever runs next in this process.
  log_set_filter(LogFilter::parse(kDefaultLogFilter));
}

} // namespace
} // namespace kovra::core
