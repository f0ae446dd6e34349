// The inspection and insert runs without a window: the three input files they write, read back
// by our own readers (and the DXF also by ezdxf), and each run on a real document in a folder of
// the test's own, down to the tool it leaves open; then the runs whose "out" cannot be written.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/demos/demo_files.hpp"
#include "kovra-app/src/shell/scripts/inspect_scripts.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/src/tools/insert/canvas.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/immutable_folder.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-sketch/src/drawing/dxf_import.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A view, not a copy: the string must outlive the span, so callers keep the text in a named
// variable while a reader works on it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Binary mode keeps line ends as written, so the result can be compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Rounds to six decimals so that rounding errors do not reach the expected text. Adding 0.0 turns
// a negative zero into a plain one: -1e-9 rounds to -0 and would otherwise print as "-0".
std::string num(double v) {
  return fmt::format("{:g}", std::round(v * 1e6) / 1e6 + 0.0);
}

// One line per curve: its layer, its kind and its points, so a table reads like the drawing.
std::vector<std::string> curve_lines(const sketch::ImportedDrawing& drawing) {
  std::vector<std::string> out;
  for (const auto& c : drawing.curves) {
    // A layer index outside the drawing's list throws here and fails the test, rather than
    // printing a wrong layer.
    const std::string& layer = drawing.layers.at(c.layer);
    if (const auto* l = std::get_if<sketch::drawing::Line>(&c.shape))
      out.push_back(
          fmt::format("{} line {},{} {},{}", layer, num(l->a.x), num(l->a.y), num(l->b.x), num(l->b.y)));
    else if (const auto* a = std::get_if<sketch::drawing::Arc>(&c.shape))
      out.push_back(fmt::format("{} arc c {},{} {},{} → {},{}", layer, num(a->center.x), num(a->center.y),
                                num(a->start.x), num(a->start.y), num(a->end.x), num(a->end.y)));
    else if (const auto* r = std::get_if<sketch::drawing::Circle>(&c.shape))
      out.push_back(
          fmt::format("{} circle {},{} r {}", layer, num(r->center.x), num(r->center.y), num(r->radius)));
    else
      out.push_back(
          fmt::format("{} polyline {}", layer, std::get<sketch::drawing::Polyline>(c.shape).points.size()));
  }
  return out;
}

TEST(DemoFiles, TheSvgTextIsFiveLinesOfItsOwnByteCountAndReadsAsThreeShapes) {
  const std::string svg = demo_svg_text();
  EXPECT_EQ(svg.size(), 308u);
  EXPECT_EQ(std::ranges::count(svg, '\n'), 4);
  EXPECT_NE(svg.back(), '\n');
  EXPECT_THAT(svg, StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\""));
  const auto drawing = sketch::svg_import(bytes_of(svg));
  ASSERT_TRUE(drawing) << drawing.error();
  // Millimetres at 96 pixels per inch, Y turned up.
  constexpr double k = 25.4 / 96;
  std::size_t lines = 0, curves = 0;
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  // Grows the bounding box by one point. The box starts inside out, at 1e9 and -1e9, so the first
  // point sets all four sides.
  const auto extend = [&](sketch::Vec2 p) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x), min_y = std::min(min_y, p.y),
    max_y = std::max(max_y, p.y);
  };
  // Set when some polyline passes the whole test for its shape; the order in which the importer
  // returns the shapes does not matter.
  bool circle = false, cubic = false;
  for (const auto& c : drawing->curves) {
    if (const auto* l = std::get_if<sketch::drawing::Line>(&c.shape)) {
      ++lines;
      extend(l->a), extend(l->b);
    } else if (const auto* p = std::get_if<sketch::drawing::Polyline>(&c.shape)) {
      ++curves;
      for (const auto& q : p->points)
        extend(q);
      // The circle: closed, every sample 25 px from (50, 60) as near as its Bézier arcs come.
      bool round = p->points.size() > 8 && std::hypot(p->points.front().x - p->points.back().x,
                                                      p->points.front().y - p->points.back().y) < 1e-9;
      // Turning Y up moves the centre from pixel (50, 60) to (50k, -60k), which is why 60k is
      // added to y here.
      for (const auto& q : p->points)
        round = round && std::abs(std::hypot(q.x - 50 * k, q.y + 60 * k) - 25 * k) < 5e-3;
      circle |= round;
      // The path: from (100, 90) to (180, 90), rising to y 20 + 3/4 · 70 = 37.5 at its middle.
      const auto near = [](sketch::Vec2 a, double x, double y) {
        return std::abs(a.x - x) < 1e-9 && std::abs(a.y - y) < 1e-9;
      };
      // Both ends are matched, so this polyline cannot be a rounded corner or the circle. The
      // path's y of 90 pixels becomes -90k.
      if (near(p->points.front(), 100 * k, -90 * k) && near(p->points.back(), 180 * k, -90 * k)) {
        double top = -1e9;
        for (const auto& q : p->points)
          top = std::max(top, q.y);
        // The highest point should lie at -37.5k, so the sum is near zero. A path read as a
        // straight line would have its top at -90k and fail.
        cubic = std::abs(top + 37.5 * k) < 1e-3;
      }
    }
  }
  // The rectangle's four sides, its four rounded corners, the circle and the path.
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(curves, 6u);
  EXPECT_TRUE(circle);
  EXPECT_TRUE(cubic);
  // The rectangle alone sets the box, from pixel 10 to 190 across and 10 to 110 down. The circle
  // and the path stay inside it, and with Y turned up the bottom edge is the smaller y, -110k.
  EXPECT_NEAR(min_x, 10 * k, 1e-9);
  EXPECT_NEAR(max_x, 190 * k, 1e-9);
  EXPECT_NEAR(min_y, -110 * k, 1e-9);
  EXPECT_NEAR(max_y, -10 * k, 1e-9);
}

TEST(DemoFiles, TheImageHasItsGridArrowAndBackgroundWhereTheyBelong) {
  using Rgba = std::array<int, 4>;
  constexpr Rgba kRed{208, 48, 32, 255}, kGrid{48, 96, 176, 255}, kPaper{244, 240, 224, 255};
  const platform::Image image = demo_image();
  ASSERT_EQ(image.width, 400);
  ASSERT_EQ(image.height, 300);
  ASSERT_EQ(image.rgba.size(), 400u * 300u * 4u);
  // Pixels lie row by row with four bytes each: (60, 150) starts at byte (150 · 400 + 60) · 4 =
  // 240240.
  const auto at = [](const platform::Image& i, int x, int y) {
    const std::size_t o =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(i.width) + static_cast<std::size_t>(x)) * 4;
    return Rgba{i.rgba[o], i.rgba[o + 1], i.rgba[o + 2], i.rgba[o + 3]};
  };
  struct Case {
    int x, y;
    Rgba colour;
  };
  // Many cases are neighbours on both sides of an edge, so a shift of one pixel fails: at row 150
  // column 60 is paper and 61 is red. Grid lines lie on multiples of 40, and (80, 140) is red, so
  // the arrow covers the grid there.
  const Case cases[] = {
      {0, 0, kGrid},     {399, 299, kPaper}, {0, 299, kGrid},   {399, 0, kGrid},    {360, 150, kGrid},
      {60, 150, kPaper}, {61, 150, kRed},    {299, 139, kRed},  {299, 138, kPaper}, {299, 162, kPaper},
      {80, 140, kRed},   {80, 162, kGrid},   {358, 150, kRed},  {358, 149, kPaper}, {359, 150, kPaper},
      {330, 136, kRed},  {330, 135, kPaper}, {320, 175, kGrid}, {41, 41, kPaper},   {40, 41, kGrid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at(image, c.x, c.y), c.colour) << c.x << ", " << c.y;
  // Column 300 is red exactly on rows 121 … 179, the head's full height.
  std::vector<int> red_rows;
  for (int y = 0; y < 300; ++y)
    if (at(image, 300, y) == kRed)
      red_rows.push_back(y);
  // Rows 121 to 179 are 59 rows, so the count together with the first and the last row proves that
  // the red has no gap.
  ASSERT_EQ(red_rows.size(), 59u);
  EXPECT_EQ(red_rows.front(), 121);
  EXPECT_EQ(red_rows.back(), 179);

  // PNG is lossless, so the pixels must come back identical, not merely similar.
  const auto png = platform::encode_png(image);
  ASSERT_TRUE(png) << png.error();
  const auto back = platform::decode_image(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 400);
  EXPECT_EQ(back->height, 300);
  EXPECT_TRUE(back->rgba == image.rgba);
}

TEST(DemoFiles, TheDxfDrawingReadsBackWithItsHeaderLayersAndFiveEntities) {
  const std::string dxf = demo_dxf_bytes();
  std::vector<sketch::DxfKind> kinds;
  const auto header =
      sketch::dxf_read(bytes_of(dxf), [&](const sketch::DxfEntity& e) { kinds.push_back(e.kind); });
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->version, "AC1015");
  // In DXF the unit code 4 stands for millimetres, which is why the import below reports a scale
  // of exactly 1.
  EXPECT_EQ(header->insunits, 4);
  EXPECT_THAT(header->layers, ElementsAre("0", "Obrys", "Díry", "Osa"));
  // Entities, not curves: the outline is one entity here, but the import below splits it into five
  // curves, which makes nine in all.
  EXPECT_EQ(kinds.size(), 5u);

  // A bulge is the tangent of a quarter of the arc's angle, so a bulge of 1 is a half circle.
  // Between (80, 30) and (80, 50) that gives centre (80, 40) and radius 10.
  const auto imported = sketch::dxf_import(bytes_of(dxf));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->units, std::optional<double>(1.0));
  EXPECT_EQ(imported->skipped, 0u);
  // The closed outline: four sides and the half circle of the bulge, which bulges out to x 90.
  EXPECT_THAT(curve_lines(imported->drawing),
              ElementsAre("Obrys line 0,0 80,0", "Obrys line 80,0 80,30", "Obrys arc c 80,40 80,30 → 80,50",
                          "Obrys line 80,50 0,50", "Obrys line 0,50 0,0", "Díry circle 20,25 r 8",
                          "Díry circle 50,25 r 8", "Obrys arc c 35,50 25,50 → 45,50",
                          "Osa line -10,25 100,25"));
}

// The same file as another reader sees it: ezdxf, the writer of our DXF fixtures, run by the
// system's Python.
TEST(DemoFiles, TheDxfDrawingReadsBackInEzdxf) {
  const test::TempDir dir;
  const fs::path file = dir.path / "demo.dxf";
  {
    // The inner block closes the stream and so flushes it; the other program must find the
    // complete file. The script below is written the same way.
    std::ofstream out(file, std::ios::binary);
    const std::string dxf = demo_dxf_bytes();
    out.write(dxf.data(), static_cast<std::streamsize>(dxf.size()));
  }
  const fs::path script = dir.path / "describe.py";
  {
    std::ofstream out(script);
    // Reads in recovery mode, which repairs what it can, and prints the numbers of errors and
    // repairs. A file that opens only thanks to a repair therefore still fails the comparison.
    out << R"(import sys
import ezdxf
from ezdxf import recover
d, auditor = recover.readfile(sys.argv[1])
print(d.dxfversion, d.header['$INSUNITS'], len(auditor.errors), len(auditor.fixes))
g = lambda v: '%g' % v
for e in d.modelspace():
    t = e.dxftype()
    x = e.dxf
    if t == 'LWPOLYLINE':
        pts = ' '.join(','.join(g(c) for c in p) for p in e.get_points('xyseb'))
        print(t, x.layer, 'closed' if e.closed else 'open', pts, g(x.thickness), tuple(x.extrusion))
    elif t == 'CIRCLE':
        print(t, x.layer, g(x.center.x), g(x.center.y), g(x.radius), g(x.thickness), tuple(x.extrusion))
    elif t == 'ARC':
        print(t, x.layer, g(x.center.x), g(x.center.y), g(x.radius), g(x.start_angle), g(x.end_angle), tuple(x.extrusion))
    else:
        print(t, x.layer, g(x.start.x), g(x.start.y), g(x.end.x), g(x.end.y), tuple(x.extrusion))
)";
  }
  // The error output is merged into the normal one, so a Python traceback ends up in the text that
  // a failed assertion prints.
  const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' 2>&1", script.string(), file.string());
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    text.append(buffer, n);
  // The exit status is checked before the text. A missing interpreter or a missing ezdxf module
  // ends the command with an error and fails here, with its message.
  ASSERT_EQ(::pclose(pipe), 0) << text;
  // The first line holds the version, the unit code, no errors and no repairs. An outline point is
  // x, y, start width, end width and bulge, so the 1 in "80,30,0,0,1" is the half circle. The arc
  // from 180 to 360 degrees runs from (25, 50) through the bottom to (45, 50).
  EXPECT_EQ(
      text,
      "AC1015 4 0 0\n"
      "LWPOLYLINE Obrys closed 0,0,0,0,0 80,0,0,0,0 80,30,0,0,1 80,50,0,0,0 0,50,0,0,0 0 (0.0, 0.0, 1.0)\n"
      "CIRCLE Díry 20 25 8 0 (0.0, 0.0, 1.0)\n"
      "CIRCLE Díry 50 25 8 0 (0.0, 0.0, 1.0)\n"
      "ARC Obrys 35 50 10 180 360 (0.0, 0.0, 1.0)\n"
      "LINE Osa -10 25 100 25 (0.0, 0.0, 1.0)\n");
}

// Each run in a folder of the test's own, which becomes the working folder for its "out".
class InspectRun : public ::testing::Test {
protected:
  // The runs write to the relative folder "out", so the working folder decides where the files go.
  // It belongs to the whole process and is remembered here for TearDown to put back.
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(dir.path);
    app = test::make_app(driver);
  }
  // Runs even when a test stopped at an assertion. The "out" folder must be writable again, and
  // the working folder must be elsewhere, before the temporary folder is deleted with the
  // fixture's members.
  void TearDown() override {
    test::set_immutable(dir.path / "out", false);
    fs::current_path(previous);
  }
  // Goes the way a word from outside would: word to mode, mode to variant, variant to scenario. It
  // then waits for the recompute, so tests see finished steps and volumes. A failed assertion
  // leaves only this function, not the test that called it.
  void run(const char* word) {
    const auto mode = demo_mode_from_word(word);
    ASSERT_TRUE(mode);
    ASSERT_EQ(mode->family, DemoMode::Family::InspectInsert);
    scenario_e3g4(*app, mode->variant);
    if (doc::Document* d = app->real_document())
      doc::doc_wait_recompute(*d);
  }
  // Without a document the list is empty, the same as for a document without steps.
  std::vector<std::string> step_names() const {
    std::vector<std::string> names;
    if (const doc::Document* d = app->real_document())
      for (const doc::Step& s : d->recipe.steps)
        names.push_back(s.name);
    return names;
  }
  // Empty when no tool is open, which is what the "vzhled" run is expected to leave.
  std::string tool_id() const {
    return app->tool_session ? std::string(app->tool_session->tool->id().command) : std::string();
  }
  // Null both when no tool is open and when the open one is of another type, so callers assert on
  // it before use. The session owns the tool; fetch the pointer anew after another run.
  template <class T> T* tool() const {
    return app->tool_session ? dynamic_cast<T*>(app->tool_session->tool.get()) : nullptr;
  }

  // Members are destroyed in reverse order: the App goes first, before the driver it was made
  // with, and the temporary folder goes last.
  test::TempDir dir;
  fs::path previous;
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(InspectRun, EachWordLeavesItsStepsAndItsTool) {
  struct Case {
    const char* word;
    std::vector<std::string> steps;
    const char* tool;
  };
  const std::vector<Case> cases{
      {"kolize", {"Primitivum1", "Primitivum2", "Primitivum3"}, "interference"},
      {"teziste", {"Primitivum1", "Primitivum2"}, "center_of_mass"},
      {"vlozit-svg", {}, "insert_svg"},
      {"vlozit-dxf", {}, "insert_dxf"},
      {"platno", {"Primitivum1"}, "canvas"},
      {"vzhled",
       {"Primitivum1", "Primitivum2", "Primitivum3", "Primitivum4", "Primitivum5", "Primitivum6",
        "Primitivum7", "Primitivum8", "Primitivum9"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // A new App for each word, so steps, status or an open tool from the previous word cannot
    // satisfy or spoil the next row.
    app = test::make_app(driver);
    run(c.word);
    EXPECT_EQ(step_names(), c.steps);
    EXPECT_EQ(tool_id(), c.tool);
    // A run may leave a plain message or none at all; only a warning counts as a failure.
    if (app->status) {
      EXPECT_FALSE(app->status->warning) << app->status->text;
    }
    for (const doc::Step& s : app->real_document()->recipe.steps)
      EXPECT_EQ(doc::doc_step_status(*app->real_document(), s.id).kind, doc::StepStatus::Kind::Done)
          << s.name;
  }
}

TEST_F(InspectRun, AVariantAboveTheLastRunsTheCanvas) {
  // Calls the scenario directly, since a word can give only a variant that has one. The tool, the
  // step and the written file together show that the canvas run was the one chosen.
  scenario_e3g4(*app, 9);
  doc::doc_wait_recompute(*app->real_document());
  EXPECT_EQ(tool_id(), "canvas");
  EXPECT_EQ(step_names(), std::vector<std::string>{"Primitivum1"});
  EXPECT_TRUE(fs::exists("out/e3g4_vstup_platno.png"));
}

TEST_F(InspectRun, InterferenceTestsTheTwoCubesAndTheCylinder) {
  run("kolize");
  const auto* t = tool<tools::edit::InterferenceTool>();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->computed);
  EXPECT_EQ(t->tested, 3u);
  // The bodies went to the tool, and the user's own selection is left empty.
  EXPECT_TRUE(app->selection.empty());
  // The cubes overlap by 5 × 15 × 15 mm; the cylinder is ⌀10 from z −10 to 30.
  const doc::Document& d = *app->real_document();
  // The first cube is 20 mm on each side, hence 8000; the cylinder has radius 5 and height 40,
  // hence π · 25 · 40.
  EXPECT_NEAR(test::body_volume(d, 1), 8000, 1e-6);
  EXPECT_NEAR(test::body_volume(d, 3), std::numbers::pi * 25 * 40, 1e-6);
}

TEST_F(InspectRun, CentreOfMassIsStoredForTheBoxAlone) {
  run("teziste");
  const auto& analyses = app->real_document()->recipe.analyses;
  // Fatal, because the next line takes the first element and an empty list has none.
  ASSERT_EQ(analyses.size(), 1u);
  const auto* com = std::get_if<doc::CenterOfMassAnalysis>(&analyses[0]);
  ASSERT_NE(com, nullptr);
  EXPECT_EQ(com->name, "Těžiště1");
  EXPECT_TRUE(com->enabled);
  // The document holds two primitives, but only the body of step 1 is listed; the second one must
  // stay out of the result.
  EXPECT_EQ(com->bodies, (std::vector<doc::BodyId>{{1, 0}}));
  EXPECT_DOUBLE_EQ(com->density, 7.85);
  EXPECT_NEAR(test::body_volume(*app->real_document(), 1), 60 * 20 * 10, 1e-6);
}

TEST_F(InspectRun, TheDrawingInsertOpensOnTheWrittenFile) {
  struct Case {
    const char* word;
    const char* file;
    std::string bytes;
    // Zero means that the count is not compared. The SVG row then only has to give some curves,
    // while the DXF row must give the nine of the import test above.
    std::size_t curves;
  };
  const Case cases[] = {{"vlozit-svg", "out/e3g4_demo.svg", demo_svg_text(), 0},
                        {"vlozit-dxf", "out/e3g4_demo.dxf", demo_dxf_bytes(), 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    run(c.word);
    // The tool could show a right drawing from a wrong file, so the bytes on disk are compared
    // with the generator's own.
    EXPECT_EQ(read_text(c.file), c.bytes);
    const auto* t = tool<tools::insert::InsertDrawingTool>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, fs::path(c.file));
    if (c.curves) {
      EXPECT_EQ(t->drawing.curves.size(), c.curves);
    }
    EXPECT_FALSE(t->drawing.curves.empty());
    // The run asks the view to fit, so that the inserted drawing is in sight.
    EXPECT_TRUE(app->view.fit_request);
  }
}

TEST_F(InspectRun, TheCanvasOpensOnTheArrowWithBothCalibrationPointsAndASecondRunOverwrites) {
  fs::create_directories("out");
  {
    // Text under the picture's name: if the run kept an existing file, decoding it below would
    // fail.
    std::ofstream stale("out/e3g4_vstup_platno.png", std::ios::binary);
    stale << "not a picture";
  }
  // A function rather than a value, because the file has to be read again after each pass.
  const auto expected_png = [] {
    std::ifstream in("out/e3g4_vstup_platno.png", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return platform::decode_image(bytes);
  };
  // The second pass runs in the same App over the first pass's file and document. The single step
  // name below shows that it does not add a second cube.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    run("platno");
    const auto written = expected_png();
    ASSERT_TRUE(written) << written.error();
    // Compares pixels, not file bytes, so the test does not depend on how the PNG was compressed.
    EXPECT_TRUE(written->rgba == demo_image().rgba);
    const auto* t = tool<tools::insert::CanvasTool>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->file_name, "e3g4_vstup_platno.png");
    // 400 pixels at 96 per inch.
    EXPECT_EQ(t->width.text, "105.83 mm");
    ASSERT_TRUE(app->calibration_points);
    // The two points lie 40 mm apart along X, in the plane z = 0.
    EXPECT_EQ(*app->calibration_points, (std::vector<Vec3d>{{-20, -20, 0}, {20, -20, 0}}));
    EXPECT_EQ(step_names(), std::vector<std::string>{"Primitivum1"});
    EXPECT_NEAR(test::body_volume(*app->real_document(), 1), 27000, 1e-6);
  }
}

TEST_F(InspectRun, AppearancesGoToNineBodiesAndOneFaceOfTheFirstCube) {
  run("vzhled");
  const doc::Document& d = *app->real_document();
  std::vector<std::string> looks;
  // The body of step n is {n, 0}. A body without an appearance gives "-", so a gap shows at its
  // place in the list instead of shifting the rest.
  for (doc::StepId id = 1; id <= 9; ++id)
    looks.push_back(doc::doc_body_appearance_name(d, {id, 0}).value_or("-"));
  EXPECT_THAT(looks, ElementsAre("steel_satin", "steel_polished", "chrome", "brass", "aluminum_brushed",
                                 "plastic_glossy_red", "plastic_matte_orange", "rubber", "glass_clear"));
  const auto faces = doc::doc_body_face_appearances(d, {1, 0});
  // Only face 0 has an appearance of its own. Face 1, asked below, falls back to the body's
  // "steel_satin", and the second body has no such faces.
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].first, 0u);
  EXPECT_EQ(faces[0].second->key, "plastic_glossy_blue");
  EXPECT_EQ(doc::doc_face_appearance(d, {1, 0}, 1).key, "steel_satin");
  EXPECT_TRUE(doc::doc_body_face_appearances(d, {2, 0}).empty());
  // The cubes stand 25 apart from x −90; the last one ends at 105.
  const auto* first = std::get_if<doc::Primitive>(&d.recipe.steps.front().kind);
  const auto* last = std::get_if<doc::Primitive>(&d.recipe.steps[7].kind);
  // Both pointers are null if a step is of another kind, so this must hold before they are used.
  // The eighth cube starts at -90 + 7 · 25 = 85.
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->offset[0].text, "-90");
  EXPECT_EQ(last->offset[0].text, "85");
}

TEST_F(InspectRun, AnOutFolderThatCannotBeWrittenShowsTheWritersErrorAndInsertsNothing) {
  // The folder has to exist before it can be locked; a run that finds it there can then neither
  // create nor replace a file in it.
  fs::create_directories("out");
  if (!test::set_immutable("out", true))
    GTEST_SKIP() << "the file system cannot make a folder read-only for the administrator";
  struct Case {
    const char* word;
    std::string warning;
  };
  // The SVG's own write failure is not reported: the import that follows finds no file.
  const Case cases[] = {
      {"vlozit-dxf", "DXF nejde zapsat: out/e3g4_demo.dxf: nelze vytvořit soubor out/e3g4_demo.dxf: "
                     "Operation not permitted"},
      {"platno", "soubor out/e3g4_vstup_platno.png nelze zapsat"},
      {"vlozit-svg", "out/e3g4_demo.svg: "},
  };
  // One App serves all three runs. The expected texts differ, so a status left over from the run
  // before cannot pass for the new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    run(c.word);
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->warning);
    EXPECT_THAT(app->status->text, StartsWith(c.warning));
    if (c.warning.back() != ' ') {
      EXPECT_EQ(app->status->text, c.warning);
    }
    // A failed write ends the run before it changes the document: the canvas run, which otherwise
    // leaves a cube and two calibration points, leaves neither.
    EXPECT_FALSE(app->tool_session);
    EXPECT_TRUE(step_names().empty());
    EXPECT_FALSE(app->calibration_points);
  }
  // No empty or half-written file may stay behind. TearDown unlocks the folder afterwards.
  EXPECT_TRUE(fs::is_empty("out"));
}

} // namespace
} // namespace kovra::app
