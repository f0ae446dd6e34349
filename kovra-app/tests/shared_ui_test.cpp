// The shared routines: the circle through three points, dimension texts in document units, and
// the splash's layout and image loading.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/shell/splash.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::app {
namespace {

using ::testing::HasSubstr;

// Checks three shared routines by comparing their results with values worked out by hand, mostly
// in tables of cases. The geometry, number and layout tests call pure functions and need no setup.
// The image tests share a fixture that gives them a temporary assets folder and a texture store
// that counts, so they can follow a picture from the file on disk through loading to its place in
// the window, and then see its texture released.
TEST(SharedUi, CircleThroughThreePoints) {
  struct Case {
    std::array<double, 2> a, b, c;
    std::optional<std::array<double, 2>> centre;
  };
  // The last row does have a circle: sides of about 1e-7, 1e-7 and 2e-7 and a doubled area of
  // 1e-20 give a radius of about 0.1. It must be refused all the same, because the points lie too
  // close to one line.
  const Case cases[] = {
      {{0, 0}, {2, 0}, {0, 2}, std::array<double, 2>{1, 1}},
      {{0, 0}, {1, 1}, {2, 2}, std::nullopt},                    // collinear
      {{5, 5}, {5, 5}, {7, 1}, std::nullopt},                    // two equal points
      {{10, 0}, {-10, 0}, {0, 10}, std::array<double, 2>{0, 0}}, // on a circle about the origin
      {{0, 0}, {1e-7, 0}, {2e-7, 1e-13}, std::nullopt},          // nearly collinear
  };
  for (const Case& c : cases) {
    const auto got = circle_through_three_points(c.a, c.b, c.c);
    ASSERT_EQ(got.has_value(), c.centre.has_value());
    if (got) {
      EXPECT_NEAR((*got)[0], (*c.centre)[0], 1e-12);
      EXPECT_NEAR((*got)[1], (*c.centre)[1], 1e-12);
    }
  }
}

// Takes the kind number from the constraint type itself, so the table below stays right when the
// alternatives of SkConstraint change their order.
template <class T> std::size_t kind_of() {
  return sketch::SkConstraint(T{}).index();
}

TEST(SharedUi, DimensionValueInTheDocumentUnit) {
  // The position of each name is the code handed to format_dimension_value, from mm = 0 to none =
  // 7, so the order must not change.
  enum Unit : std::uint8_t { mm, cm, m, in, ft, deg, rad, none };
  struct Case {
    std::uint8_t unit;
    std::size_t kind;
    double value;
    const char* text;
  };
  // Lengths come in as millimetres and are divided by the unit: 12.5 / 10 gives 1.25 cm, 304.8 /
  // 304.8 gives 1 ft. The result is cut to three decimals with trailing zeros dropped.
  const Case cases[] = {
      {cm, kind_of<sketch::con::Radius>(), 12.5, "R1.25"},
      {in, kind_of<sketch::con::Angle>(), 90.0, "90 deg"}, // angles whatever the unit
      {mm, kind_of<sketch::con::Angle>(), 22.5, "22.5 deg"},
      {in, kind_of<sketch::con::Length>(), 25.4, "1"},
      {mm, kind_of<sketch::con::Distance>(), -0.0004, "0"}, // no negative zero
      {mm, kind_of<sketch::con::Diameter>(), 12.0, "12"},   // diameters bare
      {m, kind_of<sketch::con::HDistance>(), 1500.0, "1.5"},
      {ft, kind_of<sketch::con::VDistance>(), 304.8, "1"},
      {mm, kind_of<sketch::con::Distance>(), 3.14159, "3.142"},
      {none, kind_of<sketch::con::Radius>(), 4.0, "R4"},
  };
  for (const Case& c : cases) {
    // Starts with other text so that a routine that appends, or leaves the string alone, fails.
    std::string text = "old";
    format_dimension_value(text, c.unit, c.kind, c.value);
    EXPECT_EQ(text, c.text) << c.value;
  }
  EXPECT_EQ(format_number_trim(10.0), "10");
  EXPECT_EQ(format_number_trim(-2.5), "-2.5");
  EXPECT_EQ(format_number_trim(100.0005), "100.001");
}

TEST(Splash, LayoutOfBoxBarAndText) {
  // Without a picture the box is 600 × 400, centred: (1600 - 600) / 2 = 500 and (900 - 400) / 2 =
  // 250. The bar keeps 24 from the sides, which makes it 552 wide.
  const Splash plain;
  const SplashLayout l = splash_layout(plain, ImVec2(0, 0), ImVec2(1600, 900));
  EXPECT_EQ(l.box_min.x, 500.0f);
  EXPECT_EQ(l.box_min.y, 250.0f);
  EXPECT_EQ(l.box_max.x, 1100.0f);
  EXPECT_EQ(l.box_max.y, 650.0f);
  EXPECT_EQ(l.bar_min.x, 524.0f);
  EXPECT_EQ(l.bar_max.x, 1076.0f);
  EXPECT_EQ(l.bar_min.y, 616.0f);
  EXPECT_EQ(l.bar_max.y, 622.0f);
  EXPECT_EQ(l.fill_width, 0.0f);
  EXPECT_EQ(l.text_bottom_left.x, 524.0f);
  EXPECT_EQ(l.text_bottom_left.y, 610.0f);
  struct Case {
    float progress, fill;
  };
  // Progress is held to 0..1 before it scales the 552 wide bar: 1.3 fills it, 0.5 gives 276. NaN
  // passes no ordinary comparison, so it has a row of its own and must give an empty bar.
  for (const Case& c : {Case{1.3f, 552.0f}, Case{-0.2f, 0.0f}, Case{0.5f, 276.0f}, Case{NAN, 0.0f}}) {
    Splash s;
    s.progress = c.progress;
    EXPECT_FLOAT_EQ(splash_layout(s, ImVec2(0, 0), ImVec2(1600, 900)).fill_width, c.fill) << c.progress;
  }
}

class SplashImage : public ::testing::Test {
protected:
  // One folder per process: test runs of several checkouts share the temporary folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_splash_test_" + std::to_string(::getpid()));
  std::shared_ptr<platform::CountingTextureStore> textures =
      std::make_shared<platform::CountingTextureStore>();
  void SetUp() override {
    // Clears what an earlier, interrupted process with the same number may have left; a folder
    // that isn't there is no error.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "branding");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SplashImage, ImageKeepsItsAspectInTheWindow) {
  struct Case {
    int w, h;
    float box_w, box_h;
  };
  // Wide: by the width ratio (0.6 × 800 / 2000); tall: by the height ratio (0.6 × 900 / 1800).
  for (const Case& c : {Case{2000, 200, 480.0f, 48.0f}, Case{300, 1800, 90.0f, 540.0f}}) {
    // Four bytes a pixel. The second round overwrites the first picture under the same name.
    ASSERT_TRUE(
        platform::write_image_file(dir / "branding" / "splash.jpg",
                                   platform::Image{c.w, c.h, std::vector<std::uint8_t>(c.w * c.h * 4, 200)}));
    // The splash lives for one round, so its texture is let go before the next load.
    const Splash s = load_splash_from(dir, textures);
    ASSERT_TRUE(s.texture);
    EXPECT_EQ(s.text, "Spouštění");
    // The smaller of the two ratios wins: the wide picture could grow by 2.7 in height but gets
    // 0.24 from the width.
    const SplashLayout l = splash_layout(s, ImVec2(0, 0), ImVec2(800, 900));
    EXPECT_FLOAT_EQ(l.box_max.x - l.box_min.x, c.box_w);
    EXPECT_FLOAT_EQ(l.box_max.y - l.box_min.y, c.box_h);
    EXPECT_FLOAT_EQ(l.box_min.x + l.box_max.x, 800.0f);
  }
  textures->end_frame();
  EXPECT_EQ(textures->alive(), 0); // released with the splash, destroyed at the end of the frame
}

TEST_F(SplashImage, MissingOrCorruptImageGivesThePlaceholder) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_splash_from(std::nullopt, textures).texture); // no assets: silent
  EXPECT_FALSE(load_splash_from(dir, textures).texture);          // no file
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next load.
  std::ofstream(dir / "branding" / "splash.jpg") << "to neni obrazek";
  EXPECT_FALSE(load_splash_from(dir, textures).texture);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string path = (dir / "branding" / "splash.jpg").string();
  EXPECT_THAT(log, HasSubstr("kovra_app::splash: splash " + path + ": "));
  std::size_t lines = 0;
  // Counts occurrences of the path, not line ends, so one message spread over several lines still
  // counts once.
  for (std::size_t at = log.find("splash " + path); at != std::string::npos;
       at = log.find("splash " + path, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u); // one for the missing file, one for the corrupt one
  EXPECT_EQ(textures->created(), 0u);
}

} // namespace
} // namespace kovra::app
