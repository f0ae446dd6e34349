// Number fields: what a typed text gives on a real document (expressions over its parameters,
// in the field's unit) and on the demo document (plain numbers only).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {
namespace {

using doc::Unit;

struct NumberCase {
  const char* text;
  Unit unit;
  std::optional<double> value; // none: the error below
  const char* error = "";      // the whole text, or a part of it when `error_is_part`
  bool error_is_part = false;
};

std::unique_ptr<App> make_app(platform::FakeFrameDriver& driver, bool demo) {
  StartupArgs args;
  if (demo) {
    args.demo = *demo_mode_from_word("vyber");
    args.stl = std::filesystem::temp_directory_path() / "kovra_selection_test_missing.stl";
  }
  auto ctx = driver.creation_context();
  return std::make_unique<App>(ctx, std::move(args));
}

void check(const App& app, const NumberCase& c) {
  const auto got = parse_number_field(app, c.text, c.unit);
  if (c.value) {
    ASSERT_TRUE(got) << "'" << c.text << "': " << got.error();
    EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
  } else if (c.error_is_part) {
    ASSERT_FALSE(got) << c.text;
    EXPECT_THAT(got.error(), ::testing::HasSubstr(c.error)) << c.text;
  } else {
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
}

TEST(NumberField, DemoDocumentTakesPlainNumbersOnly) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, true);
  ASSERT_NE(app->mock_document(), nullptr);
  const NumberCase cases[] = {
      {"  12.5 ", Unit::mm, 12.5},
      {"\t12.5\n", Unit::mm, 12.5},
      {"\u00a012.5\u3000", Unit::mm, 12.5}, // no-break and ideographic spaces are white space too
      {"-3e2", Unit::deg, -300.0},
      {"0", Unit::none, 0.0},
      {"12,5", Unit::mm, std::nullopt, "neplatné číslo"},
      {"2*3", Unit::mm, std::nullopt, "neplatné číslo"},
      {"12.5 mm", Unit::mm, std::nullopt, "neplatné číslo"},
      {"", Unit::mm, std::nullopt, "neplatné číslo"},
      {"   ", Unit::mm, std::nullopt, "neplatné číslo"},
      {"+4", Unit::mm, std::nullopt, "neplatné číslo"},
      {"1e999", Unit::mm, std::nullopt, "neplatné číslo"},
      {"inf", Unit::mm, std::nullopt, "neplatné číslo"},
      {"nan", Unit::mm, std::nullopt, "neplatné číslo"},
  };
  for (const NumberCase& c : cases)
    check(*app, c);
}

TEST(NumberField, RealDocumentEvaluatesExpressionsInTheFieldsUnit) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, false);
  doc::Document* d = app->real_document();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(doc::doc_add_param(*d, doc::UserParam{"sirka", Unit::mm, "40", ""}));
  ASSERT_TRUE(doc::doc_add_param(*d, doc::UserParam{"uhel", Unit::deg, "90", ""}));
  doc::doc_wait_recompute(*d);
  const NumberCase cases[] = {
      {"sirka / 4", Unit::mm, 10.0},
      {"  12.5 ", Unit::mm, 12.5},
      {"sirka", Unit::cm, 4.0},
      {"2 cm", Unit::mm, 20.0},
      {"uhel / 2", Unit::deg, 45.0},
      {"12,5", Unit::mm, std::nullopt, "Výraz '12,5'", true},
      {"sirka * hloubka", Unit::mm, std::nullopt, "Neznámý parametr 'hloubka'", true},
  };
  for (const NumberCase& c : cases)
    check(*app, c);
}

} // namespace
} // namespace kovra::app
