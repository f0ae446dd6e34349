// The demo model on the real evaluator and the `integrace` run without a window: the six steps
// with their names and radii, the block's volume after the fillet and the hole, the last fillet's
// designed failure, and the saved file opened again with the editor of the first extrusion open.

#include <filesystem>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/tests/timing.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

TEST(DemoModel, SixStepsAndTheLastFilletFailsByDesign) {
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  build_demo_model(*app);
  doc::Document& d = *app->real_document();
  doc::doc_wait_recompute(d);

  std::vector<std::string> names;
  std::vector<doc::StepId> ids;
  for (const doc::Step& s : d.recipe.steps) {
    names.push_back(s.name);
    ids.push_back(s.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Náčrt1", "Vysunutí1", "Zaoblení1", "Náčrt2", "Vysunutí2",
                                             "Zaoblení2"}));
  EXPECT_EQ(ids, (std::vector<doc::StepId>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(d.recipe.steps.size(), 6u);
  EXPECT_EQ(std::get<doc::Fillet>(d.recipe.steps[2].kind).sets.at(0).radius.text, "2");
  EXPECT_EQ(std::get<doc::Fillet>(d.recipe.steps[5].kind).sets.at(0).radius.text, "50");
  EXPECT_EQ(d.recipe.params.at(0).name, "sirka");

  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(doc::doc_step_status(d, ids[i]).kind, doc::StepStatus::Kind::Done) << names[i];
  EXPECT_EQ(doc::doc_step_status(d, 6).kind, doc::StepStatus::Kind::Error);
  ASSERT_TRUE(app->status);
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Zaoblení2: chyba: "));
  EXPECT_TRUE(app->view.fit_request);

  // 40 × 20 × 10, one upright edge rounded with r = 2 (a (4 − π)·10 sliver), a 6 mm hole through.
  const double pi = std::numbers::pi;
  EXPECT_NEAR(test::body_volume(d, 2), 8000.0 - (4.0 - pi) * 10.0 - pi * 9.0 * 10.0, 1e-3);
}

TEST(DemoModel, IntegrationRunSavesReopensAndEditsTheFirstExtrusion) {
  // The demo writes "out/..." in the working folder: a folder of the test's own, and the previous
  // working folder back however the test ends, so that the tests after it still find theirs.
  const test::TempDir dir;
  struct BackTo {
    std::filesystem::path folder;
    ~BackTo() {
      std::error_code ec;
      std::filesystem::current_path(folder, ec);
    }
  } const back{std::filesystem::current_path()};
  std::filesystem::current_path(dir.path);
  {
    FakeFrameDriver driver;
    auto app = test::make_app(driver);
    integration_demo(*app);
    EXPECT_TRUE(std::filesystem::exists("out/app_int_demo.kovra"));
    EXPECT_EQ(app->document_path, std::optional<std::filesystem::path>("out/app_int_demo.kovra"));
    EXPECT_EQ(app->hover.kind, kSelectionEdge);
    EXPECT_EQ(app->hover.id, pack_body_id(2, 0));
    // The reopened design is reported once the checks of the solids read from its file have ended
    // (the frames that wait for it take the hover from the pointer, so it is read before them).
    ASSERT_TRUE(
        kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
    ASSERT_TRUE(app->status);
    // The file's cache keeps the outputs of the five good steps; the failing fillet has none
    // stored, so it is the one step computed again.
    EXPECT_EQ(app->status->text, "Otevřeno out/app_int_demo.kovra: z mezipaměti 5 kroků, přepočítáno 1");
    ASSERT_TRUE(app->tool_session);
    // The extrusion opens in its own tool with its stored distance.
    EXPECT_EQ(app->tool_session->tool->title(), "Upravit vysunutí");
    const auto* extrude = dynamic_cast<const tools::model::ExtrudeTool*>(app->tool_session->tool.get());
    ASSERT_TRUE(extrude);
    EXPECT_EQ(extrude->distance.label, "Vzdálenost");
    EXPECT_EQ(extrude->distance.text, "10");
  }
}

} // namespace
} // namespace kovra::app
