// The shipped bevel gear plugin as a user meets it: its command opens its rows, typed values make
// a step whose solid has the volume the gear's sections give, the design saved and opened again
// takes the solid from the cache, and the step reopened from the timeline rebuilds with new values.

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/tools/plugins/tool.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-plugin/src/host/registry.hpp"
#include "kovra-plugin/src/host/run.hpp"

namespace kovra::app::tools::plugins {
namespace {

// The gear's volume from its construction: an outline of trapezoid teeth (root circle at the pitch
// radius − 1.25 m spanning 1.25 quarter pitches either side of a tooth's centre, tip circle at the
// pitch radius + m spanning 0.55 of a quarter), lofted to the same outline scaled towards the
// cone's apex, less the bore.
double gear_volume(int teeth, double module, double face, double cone_deg, double bore) {
  const double pi = std::numbers::pi;
  const double pitch = module * teeth / 2;
  const double root = pitch - 1.25 * module, tip = pitch + module;
  const double quarter = 2 * pi / teeth / 4;
  double area = 0;
  std::array<double, 2> first{}, prev{};
  for (int i = 0; i < teeth; ++i) {
    const double c = 2 * pi * i / teeth;
    const std::array<std::pair<double, double>, 4> corners{{{root, c - 1.25 * quarter},
                                                            {tip, c - 0.55 * quarter},
                                                            {tip, c + 0.55 * quarter},
                                                            {root, c + 1.25 * quarter}}};
    for (std::size_t j = 0; j < corners.size(); ++j) {
      const std::array<double, 2> p{corners[j].first * std::cos(corners[j].second),
                                    corners[j].first * std::sin(corners[j].second)};
      if (i == 0 && j == 0)
        first = p;
      else
        area += prev[0] * p[1] - p[0] * prev[1];
      prev = p;
    }
  }
  area += prev[0] * first[1] - first[0] * prev[1];
  area /= 2;
  const double cone = cone_deg * pi / 180;
  const double k = 1 - face * std::sin(cone) / pitch;
  const double height = face * std::cos(cone);
  return height * area * (1 + k + k * k) / 3 - pi * bore * bore / 4 * height;
}

const doc::Step& last_step(test::ToolDriver& t) {
  return t.document().recipe.steps.back();
}

TEST(GearPlugin, TypedValuesMakeTheGearAndTheReopenedStepRebuildsIt) {
  test::ToolDriver t;
  ASSERT_TRUE(t.app().plugins && plugin::plugin_by_id(*t.app().plugins, "kovra.sikme_kolo"))
      << "the build's plugins folder beside the test program holds the gear";
  t.command("plugin:kovra.sikme_kolo");
  t.frames(2);
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Šikmé kolo");
  ASSERT_TRUE(t.type_into("Počet zubů", "24"));
  ASSERT_TRUE(t.type_into("Průměr otvoru", "8"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(t.document().recipe.steps.size(), 1u);
  const doc::StepId step = last_step(t).id;
  const auto* stored = std::get_if<doc::PluginStep>(&last_step(t).kind);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->version, "1.0.0");
  const auto volume = t.volume({step, 0});
  ASSERT_TRUE(volume) << "no gear body";
  const double expected = gear_volume(24, 2, 8, 45, 8);
  EXPECT_NEAR(*volume, expected, expected * 0.01);

  test::TempDir dir("kovra_gear");
  const auto file = dir.path / "kolo.kovra";
  t.save(file);
  const std::uint64_t runs = plugin::plugin_runs_started();
  auto reopened = test::ToolDriver::reopened(file);
  EXPECT_EQ(plugin::plugin_runs_started(), runs); // the solid came from the cache
  const auto again = reopened->volume({step, 0});
  ASSERT_TRUE(again);
  EXPECT_NEAR(*again, *volume, 1e-6 * *volume);

  ASSERT_TRUE(reopened->double_click_timeline(0));
  ASSERT_TRUE(reopened->app().tool_session);
  EXPECT_EQ(reopened->app().tool_session->tool->title(), "Upravit: Šikmé kolo");
  ASSERT_TRUE(reopened->type_into("Počet zubů", "30"));
  reopened->enter();
  reopened->settle();
  ASSERT_EQ(reopened->document().recipe.steps.size(), 1u);
  const auto rebuilt = reopened->volume({step, 0});
  ASSERT_TRUE(rebuilt);
  const double expected30 = gear_volume(30, 2, 8, 45, 8);
  EXPECT_NEAR(*rebuilt, expected30, expected30 * 0.01);
  EXPECT_GT(plugin::plugin_runs_started(), runs);
}

TEST(GearPlugin, AFaceTooWideForItsConeIsThePluginsOwnError) {
  test::ToolDriver t;
  ASSERT_TRUE(t.app().plugins && plugin::plugin_by_id(*t.app().plugins, "kovra.sikme_kolo"));
  const auto plugin = plugin::plugin_by_id(*t.app().plugins, "kovra.sikme_kolo");
  // 20 teeth of module 2 have a pitch radius of 20 mm: a face of 40 mm along a 60° cone passes
  // its apex.
  doc::PluginStep payload{"kovra.sikme_kolo",
                          plugin->manifest.version,
                          {{"sirka", doc::ExprText{"40"}}, {"uhel", doc::ExprText{"60"}}}};
  const doc::StepId step = t.add("Kolo", doc::StepKind{payload});
  const doc::StepStatus status = doc::doc_step_status(t.document(), step);
  EXPECT_EQ(status.kind, doc::StepStatus::Kind::Error);
  EXPECT_THAT(status.text, ::testing::HasSubstr("šířka ozubení je pro tento kužel příliš velká"));
}

} // namespace
} // namespace kovra::app::tools::plugins
