// The insert drawing tool driven as a user drives it: "Vložit SVG" with the file answered by the
// scripted dialog, the panel's rows and counts, typed scale, turn and shift, a bad pick and a bad
// scale, the DXF rows of units and layers, bad files refused with the document unchanged, the
// demo document refused, and a logo inserted, extruded by its outer region, saved and reopened.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-sketch/src/drawing/drawing_layers.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace ins = tools::insert;

// The process id in the name keeps test processes that run at the same time from overwriting or
// removing each other's files. Within one process the names must differ by `name` alone, so each
// test passes its own.
std::filesystem::path temp_path(std::string_view name) {
  return std::filesystem::temp_directory_path() / fmt::format("kovra_drawing_{}_{}", ::getpid(), name);
}

// Writes exactly the bytes given, zero bytes included, because the length comes from the view and
// not from a terminator. The caller removes the file.
std::filesystem::path write_file(std::string_view name, std::string_view bytes) {
  const auto path = temp_path(name);
  // Binary mode keeps line ends as they are, which the PNG header below depends on. The stream is
  // a temporary, so it is flushed and closed at the end of this statement, before a caller can
  // open the path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A drawing in millimetres: the view box is the page in mm.
std::string svg_mm(double w, double h, std::string_view body) {
  // The numbered placeholders put each size in twice, as the page size and as the view box. With
  // both equal, one drawing unit is one millimetre: 40 × 20 gives width="40mm" and viewBox="0 0 40
  // 20".
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}mm" height="{1}mm" viewBox="0 0 {0} {1}">)"
      "{2}</svg>",
      w, h, body);
}

// The logo: a 40 × 20 plate with a round hole of radius 4 and the outline of the letter L.
constexpr std::string_view kLogoBody = R"(<rect x="0" y="0" width="40" height="20"/>)"
                                       R"(<circle cx="10" cy="10" r="4"/>)"
                                       R"(<polygon points="22,4 26,4 26,12 32,12 32,16 22,16"/>)";
// Plate less hole less letter. The L splits into an upright of 4 × 12 (x 22 to 26, y 4 to 16) and
// a foot of 6 × 4 (x 26 to 32, y 12 to 16), so the area is 800 − 50.27 − 72 ≈ 677.73 mm². It has
// to change together with kLogoBody.
constexpr double kLogoArea = 40.0 * 20.0 - std::numbers::pi * 16.0 - (4.0 * 12.0 + 6.0 * 4.0);

// Null both when no tool runs and when the running tool is of another type, so one check covers
// both. The session owns the tool: the pointer must not be used after OK or Escape has ended the
// session.
const ins::InsertDrawingTool* drawing_tool(App& app) {
  return app.tool_session ? dynamic_cast<const ins::InsertDrawingTool*>(app.tool_session->tool.get())
                          : nullptr;
}

// Opens the tool on the file through the command and the scripted file dialog.
std::shared_ptr<test::DialogScript> insert_through_command(test::ToolDriver& t,
                                                           const std::filesystem::path& path) {
  // The answer has to be queued before the command runs, since the command is what asks for the
  // file. The script is handed back so that a test can look at the requests it received.
  auto dialogs = test::use_scripted_dialogs(t.app());
  dialogs->answers.push_back(test::chosen(path));
  t.command("insert_svg");
  t.frames(3);
  return dialogs;
}

// The sketch the running tool builds now, read back from its stored form.
std::optional<sketch::SketchData> built_sketch(test::ToolDriver& t) {
  // Dereferenced without a check, so a test first asserts that the tool is open.
  const auto& session = *t.app().tool_session;
  const ToolOutcome out = session.tool->build(session.inputs, t.app());
  const auto* step = std::get_if<ToolNewStep>(&out);
  // Any outcome other than a new step, such as a refused input, gives no sketch. The callers
  // assert on the result before they read it.
  if (!step)
    return std::nullopt;
  auto data = sketch::sketch_data_from_json(std::get<doc::Sketch>(step->kind).data.value());
  return data ? std::optional(std::move(*data)) : std::nullopt;
}

// Starts inside out, so the first point sets all four sides. Without a point it stays at ±1e300
// and fails every comparison with a real box. The field order matters too, as the cases below fill
// it by position: min x, min y, max x, max y.
struct Box {
  double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
};
// Bounds of the point entities alone. Lines are covered through their end points, but the rim of a
// circle does not widen the box, so the expected values in the tests come from corners and line
// ends.
Box point_box(const sketch::SketchData& s) {
  Box b;
  for (const sketch::SkEntity& e : s.entities)
    if (const auto* p = std::get_if<sketch::geom::Point>(&e.geom)) {
      b.min_x = std::min(b.min_x, p->p.x);
      b.min_y = std::min(b.min_y, p->p.y);
      b.max_x = std::max(b.max_x, p->p.x);
      b.max_y = std::max(b.max_y, p->p.y);
    }
  return b;
}

// The expected ten lines are the four sides of the plate and the six of the letter. The round hole
// counts as one curve and not as a circle. The unit and layer rows must be absent here; the DXF
// test below expects them.
TEST(InsertDrawing, TheCommandAsksForAnSvgAndShowsItsRowsAndCounts) {
  test::ToolDriver t;
  const auto path = write_file("rows.svg", svg_mm(40, 20, kLogoBody));
  auto dialogs = insert_through_command(t, path);
  // Asserted and not just expected, because the next line indexes the list.
  ASSERT_EQ(dialogs->requests.size(), 1u);
  const auto& request = std::get<platform::OpenFileRequest>(dialogs->requests[0]);
  EXPECT_EQ(request.title, "Vložit SVG");
  EXPECT_EQ(request.filters, (std::vector{platform::FileFilter{"SVG", {"svg"}}}));
  const ins::InsertDrawingTool* tool = drawing_tool(t.app());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Vložit SVG");
  EXPECT_EQ(tool->id().command, "insert_svg");
  EXPECT_EQ(tool->id().painted_icon, 29);
  t.frames(2);
  EXPECT_TRUE(test::find_text(path.filename().string())) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Rovina počátku"));
  EXPECT_TRUE(test::find_text("Měřítko"));
  EXPECT_TRUE(test::find_text("Vodorovně"));
  EXPECT_TRUE(test::find_text("čáry 10, oblouky 0, kružnice 0, křivky 1")) << test::all_drawn_text();
  EXPECT_FALSE(test::find_text("Jednotky"));
  EXPECT_FALSE(test::find_text("Hladiny"));
  std::filesystem::remove(path);
}

TEST(InsertDrawing, AOneMillimetreSquareStaysOneMillimetreCentredOnThePlane) {
  test::ToolDriver t;
  const auto path = write_file("mm.svg", svg_mm(5, 5, R"(<rect x="3" y="1" width="1" height="1"/>)"));
  insert_through_command(t, path);
  ASSERT_TRUE(drawing_tool(t.app()));
  const auto s = built_sketch(t);
  ASSERT_TRUE(s);
  const Box b = point_box(*s);
  EXPECT_NEAR(b.min_x, -0.5, 1e-9);
  EXPECT_NEAR(b.max_x, 0.5, 1e-9);
  EXPECT_NEAR(b.min_y, -0.5, 1e-9);
  EXPECT_NEAR(b.max_y, 0.5, 1e-9);
  std::filesystem::remove(path);
}

TEST(InsertDrawing, TypedScaleTurnShiftAndMirrorsPlaceTheDrawing) {
  const auto path = write_file("turn.svg", svg_mm(40, 20, R"(<rect width="40" height="20"/>)"));
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> typed;
    Box box;
  };
  // The second case traced: the centred plate spans ±20 by ±10, scale 2 makes it ±40 by ±20, the
  // quarter turn swaps that to ±20 by ±40, and the shift of (10, −5) gives x −10 to 30 and y −45
  // to 35. Shifting before the turn would end elsewhere.
  const Case cases[] = {
      {"scale 2", {{"Měřítko", "2"}}, {-40, -20, 40, 20}},
      // A quarter turn counter-clockwise after centring and scaling, then the shift.
      {"turned 90 deg, scaled and shifted",
       {{"Měřítko", "2"}, {"Úhel Z", "90"}, {"Posun X", "10"}, {"Posun Y", "-5"}},
       {-10, -45, 30, 35}},
      {"a scale expression", {{"Měřítko", "1/2"}}, {-10, -5, 10, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, so that values typed for one case cannot carry over into the
    // next.
    test::ToolDriver t;
    insert_through_command(t, path);
    ASSERT_TRUE(drawing_tool(t.app()));
    for (const auto& [label, text] : c.typed)
      ASSERT_TRUE(t.type_into(label, text)) << label;
    t.frames(2);
    const auto s = built_sketch(t);
    ASSERT_TRUE(s);
    const Box b = point_box(*s);
    EXPECT_NEAR(b.min_x, c.box.min_x, 1e-9);
    EXPECT_NEAR(b.min_y, c.box.min_y, 1e-9);
    EXPECT_NEAR(b.max_x, c.box.max_x, 1e-9);
    EXPECT_NEAR(b.max_y, c.box.max_y, 1e-9);
  }
  std::filesystem::remove(path);
}

// The sketch of the shown preview; none while no preview is shown.
const doc::Sketch* preview_sketch(doc::Document& d) {
  // While a preview is shown, its step stands in the recipe among the others and is told apart by
  // its id alone. A preview step of another kind also gives null.
  if (!d.preview_step)
    return nullptr;
  for (const doc::Step& step : d.recipe.steps)
    if (step.id == *d.preview_step)
      return std::get_if<doc::Sketch>(&step.kind);
  return nullptr;
}

// NaN for data that cannot be read: it equals no number, so the wait below can't take such a
// sketch for the one it looks for.
double least_x(const doc::SketchJson& data) {
  const auto s = sketch::sketch_data_from_json(data.value());
  return s ? point_box(*s).min_x : std::nan("");
}

// The preview once it shows the panel's present values: the conversion runs on a worker, which
// the tool waits for (as OK does), and the frames after it show its sketch; none when the preview
// never follows or its leftmost point is not at `x`.
const doc::Sketch* wait_for_preview_at(test::ToolDriver& t, double x) {
  if (!t.app().tool_session)
    return nullptr;
  // Has to come before the frames: they can show the new sketch only once its conversion has
  // ended.
  t.app().tool_session->tool->settle_build();
  // The bound turns a preview that never follows into a null result instead of an endless loop.
  for (int frame = 0; frame < 8; ++frame) {
    t.settle();
    // Exact equality is meant. The positions asked for are whole halves, which a double holds
    // without rounding. The pointer returned leads into the document's recipe and is good only
    // until the recipe changes.
    if (const doc::Sketch* s = preview_sketch(t.document()); s && least_x(s->data) == x)
      return s;
  }
  return nullptr;
}

// 3,000 vertical lines, one millimetre apart: enough that their conversion is made beside the
// frames. Centred on their bounds, the leftmost one lies at x = -1499.5.
TEST(InsertDrawing, ALargeDrawingFollowsATypedShiftAndCommitsWhatThePreviewShows) {
  std::string body;
  for (int i = 0; i < 3000; ++i)
    body += fmt::format(R"(<path d="M{} 0 L{} 1"/>)", i, i);
  const auto path = write_file("large.svg", svg_mm(3000, 1, body));
  {
    SCOPED_TRACE("the preview follows, and OK commits its very sketch");
    test::ToolDriver t;
    insert_through_command(t, path);
    ASSERT_TRUE(drawing_tool(t.app()));
    // Waiting for the unshifted preview first makes sure that one was already on show, so the next
    // wait has to see it replaced: −1499.5 + 10 = −1489.5.
    ASSERT_TRUE(wait_for_preview_at(t, -1499.5));
    ASSERT_TRUE(t.type_into("Posun X", "10"));
    const doc::Sketch* shown = wait_for_preview_at(t, -1489.5);
    ASSERT_TRUE(shown);
    // A copy, because `shown` points into the recipe, which OK is about to change.
    const doc::SketchJson preview = shown->data;
    t.enter();
    ASSERT_FALSE(t.app().tool_session);
    ASSERT_EQ(t.document().recipe.steps.size(), 1u);
    const auto& committed = std::get<doc::Sketch>(t.document().recipe.steps[0].kind).data;
    // Compares the stored form itself, which is stricter than comparing positions: the committed
    // sketch must be the one that was previewed.
    EXPECT_EQ(committed, preview);
    const auto s = sketch::sketch_data_from_json(committed.value());
    ASSERT_TRUE(s);
    // Two end points and the line itself for each of the 3,000 lines. No two lines share an end,
    // so no point is saved.
    EXPECT_EQ(s->entities.size(), 9000u);
  }
  {
    SCOPED_TRACE("OK right after typing commits the typed shift");
    test::ToolDriver t;
    insert_through_command(t, path);
    // No wait for the preview here, unlike in the block above. OK must take the typed 20 and not
    // the sketch converted before it: −1499.5 + 20 = −1479.5.
    ASSERT_TRUE(t.type_into("Posun X", "20"));
    t.enter(); // while the conversion may still be on its way, or after it is shown
    t.settle();
    ASSERT_FALSE(t.app().tool_session);
    ASSERT_EQ(t.document().recipe.steps.size(), 1u);
    EXPECT_EQ(least_x(std::get<doc::Sketch>(t.document().recipe.steps[0].kind).data), -1479.5);
  }
  std::filesystem::remove(path);
}

TEST(InsertDrawing, AnAxisIsNoPlaneAndABadScaleHidesTheSummary) {
  test::ToolDriver t;
  const auto path = write_file("bad.svg", svg_mm(40, 20, R"(<rect width="40" height="20"/>)"));
  insert_through_command(t, path);
  ASSERT_TRUE(drawing_tool(t.app()));
  // Taken with the tool already open, so the comparison near the end covers just the refused OKs
  // and the corrections between them.
  const std::size_t undo = t.document().undo.size();

  // The X axis of the origin put into the plane slot.
  t.app().tool_session->inputs[0].picks = {
      SelectionItem{kSelectionOrigin, tools::model::kOriginAxisX, 0, 0, 0}};
  t.frames(2);
  EXPECT_FALSE(test::find_text("Rovina počátku"));
  t.enter();
  // A refused OK keeps the tool open with its inputs, so the same session goes on to the next
  // mistake.
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_EQ(t.app().status->text, "Vložit SVG: Vyberte rovinnou plochu nebo rovinu");
  // Without the pick the origin row comes back, and the rows below it move down.
  t.app().tool_session->inputs[0].picks.clear();
  t.frames(2);
  EXPECT_TRUE(test::find_text("Rovina počátku"));

  // A text the scale field cannot evaluate. The counts vanish with it, and OK names the field in
  // its message.
  ASSERT_TRUE(t.type_into("Měřítko", "sirka_neni"));
  t.frames(2);
  EXPECT_FALSE(test::find_text("čáry 4, oblouky 0, kružnice 0, křivky 0")) << test::all_drawn_text();
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(t.app().status->text.starts_with("Vložit SVG: Měřítko: ")) << t.app().status->text;

  // A valid scale brings the counts back in the same session, so the earlier error leaves nothing
  // behind.
  ASSERT_TRUE(t.type_into("Měřítko", "1"));
  t.frames(2);
  EXPECT_TRUE(test::find_text("čáry 4, oblouky 0, kružnice 0, křivky 0")) << test::all_drawn_text();
  EXPECT_EQ(t.document().undo.size(), undo);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  // Escape must take the preview's step out of the recipe too, not just close the panel.
  EXPECT_TRUE(t.document().recipe.steps.empty());
  std::filesystem::remove(path);
}

TEST(InsertDrawing, BadFilesWarnInCzechOpenNoToolAndChangeNothing) {
  // Three million line segments in about 15 MB. That is well below the size limit on files, so it
  // is the number of elements that gets this file refused.
  std::string long_path = R"(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0)";
  for (int i = 0; i < 1'500'000; ++i)
    long_path += " L1 1 L0 0";
  long_path += R"("/></svg>)";
  // Nested entities: `a` is 10 characters, `b` ten times that and `c` 1,000 in all. They stand in
  // a text element, so the drawing has no path and the expected message says so.
  const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>
<svg xmlns="http://www.w3.org/2000/svg"><text>&c;</text></svg>)";
  struct Case {
    const char* name;
    std::string bytes;
    std::string status;
  };
  // Each status is a prefix of the message. The PNG bytes are given with their length of 16,
  // because a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"empty.svg", "", "SVG: dokument neobsahuje žádný prvek (bajt 0)"},
      {"png.svg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "SVG: "},
      {"laughs.svg", laughs, "SVG neobsahuje žádné cesty"},
      {"long.svg", long_path, "SVG: příliš mnoho prvků"},
      {"cycle.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><g id="a"><use href="#a"/></g></svg>)",
       "SVG: odkazy use tvoří cyklus"},
  };
  test::ToolDriver t;
  // A step already in the document gives the recipe comparison something to lose; with an empty
  // recipe a wiped document would go unnoticed.
  t.add("Náčrt1", test::rect_sketch(10, 10));
  doc::Document& d = t.document();
  const doc::Recipe before = d.recipe;
  const std::size_t undo = d.undo.size();
  // An ASSERT inside this lambda leaves the lambda alone, so the caller still removes its file and
  // goes on to the next case.
  const auto check = [&](const std::filesystem::path& path, std::string_view status) {
    // Without the reset, the message of the previous case could satisfy this one.
    t.app().status.reset();
    insert_through_command(t, path);
    EXPECT_FALSE(t.app().tool_session);
    ASSERT_TRUE(t.app().status);
    EXPECT_TRUE(t.app().status->warning);
    EXPECT_TRUE(t.app().status->text.starts_with(status)) << t.app().status->text;
    EXPECT_EQ(d.recipe, before);
    EXPECT_EQ(d.undo.size(), undo);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_file(c.name, c.bytes);
    check(path, c.status);
    std::filesystem::remove(path);
  }
  {
    SCOPED_TRACE("missing file");
    const auto missing = temp_path("missing.svg");
    check(missing, missing.string() + ": ");
  }
  {
    SCOPED_TRACE("over 64 MiB, sparse: refused before it is read");
    const auto huge = write_file("huge.svg", "<svg/>");
    // One byte past the limit, the smallest size that has to be refused.
    std::filesystem::resize_file(huge, sketch::kSvgMaxFileBytes + 1);
    check(huge, "SVG: soubor je příliš velký");
    std::filesystem::remove(huge);
  }
}

// The file itself is a valid drawing, so the refusal can come only from the kind of document. The
// start function is called directly, without the command or a dialog.
TEST(InsertDrawing, TheDemoDocumentIsRefused) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const auto path = write_file("demo.svg", svg_mm(4, 4, R"(<rect width="4" height="4"/>)"));
  ins::insert_drawing_start(*app, false, path);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Vložit: jen ve skutečném dokumentu");
  std::filesystem::remove(path);
}

// A DXF reader's result: two layers, inches named by the file, three entities skipped.
sketch::DxfImport dxf_two_layers() {
  // Millimetres per inch; the placement multiplies the raw coordinates by it.
  sketch::DxfImport imported;
  imported.units = 25.4;
  imported.skipped = 3;
  // Curves refer to their layer by index, so both layers are entered in the list before the first
  // curve is made.
  const std::size_t a = sketch::drawing_layer_index(imported.drawing.layers, "Obrys");
  const std::size_t b = sketch::drawing_layer_index(imported.drawing.layers, "Díry");
  imported.drawing.curves.push_back({a, sketch::drawing::Line{{0, 0}, {2, 0}}});
  imported.drawing.curves.push_back({a, sketch::drawing::Line{{2, 0}, {2, 1}}});
  imported.drawing.curves.push_back({a, sketch::drawing::Line{{2, 1}, {0, 0}}});
  imported.drawing.curves.push_back({b, sketch::drawing::Circle{0.2, {1, 0.4}}});
  return imported;
}

// Hands the tool a finished reader result, so neither a file nor the DXF reader takes part, and
// the skipped count and the unit are known exactly.
TEST(InsertDrawing, ADxfDrawingShowsItsUnitAndLayersAndScalesByTheUnit) {
  test::ToolDriver t;
  ins::insert_drawing_open(t.app(), true, "vykres.dxf", dxf_two_layers());
  ASSERT_TRUE(drawing_tool(t.app()));
  EXPECT_EQ(drawing_tool(t.app())->title(), "Vložit DXF");
  t.frames(2);
  EXPECT_TRUE(test::find_text("Ze souboru (in)")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Hladiny"));
  EXPECT_TRUE(test::find_text("Díry"));
  EXPECT_TRUE(test::find_text("Přeskočeno entit (text, kóta, blok...): 3"));
  EXPECT_TRUE(test::find_text("čáry 3, oblouky 0, kružnice 1, křivky 0"));
  // The file's inches: the raw 2 units wide triangle is 50.8 mm wide, kept at its own origin.
  auto s = built_sketch(t);
  ASSERT_TRUE(s);
  EXPECT_NEAR(point_box(*s).max_x, 50.8, 1e-9);
  EXPECT_NEAR(point_box(*s).min_x, 0.0, 1e-9);

  // The chosen unit replaces the file's and is not multiplied with it: 2 raw units become 2 × 10 =
  // 20 mm.
  ASSERT_TRUE(t.choose("Jednotky", "cm"));
  t.frames(2);
  EXPECT_TRUE(test::find_text("čáry 3, oblouky 0, kružnice 1, křivky 0"));
  s = built_sketch(t);
  ASSERT_TRUE(s);
  EXPECT_NEAR(point_box(*s).max_x, 20.0, 1e-9);

  // Each click switches one layer off. With none left there is nothing to insert, so OK is refused
  // and the tool stays open.
  ASSERT_TRUE(t.click_panel_text("Obrys"));
  ASSERT_TRUE(t.click_panel_text("Díry"));
  t.frames(2);
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().status->text, "Vložit DXF: Žádná hladina není zapnuta");
}

TEST(InsertDrawing, PlacementOfDxfUnitsAndSvg) {
  test::ToolDriver t;
  struct Case {
    const char* name;
    bool is_dxf;
    std::optional<double> units;
    std::uint8_t choice;
    double scale;
  };
  // Choice 0 takes the file's unit, or millimetres when it names none; the other choices override
  // it. The SVG case sets both a unit and a choice to show that neither has an effect there.
  const Case cases[] = {
      {"SVG is never scaled by a unit", false, 25.4, 4, 1.0},
      {"DXF in the file's inches", true, 25.4, 0, 25.4},
      {"DXF without a file unit counts millimetres", true, std::nullopt, 0, 1.0},
      {"cm chosen whatever the file says", true, 25.4, 2, 10.0},
      {"ft", true, std::nullopt, 5, 304.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled in by hand and never opened, so the fields left alone keep their defaults and the
    // scale comes from the unit alone.
    ins::InsertDrawingTool tool;
    tool.is_dxf = c.is_dxf;
    tool.units = c.units;
    tool.units_choice = c.choice;
    const auto p = ins::insert_drawing_placement(tool, t.app());
    ASSERT_TRUE(p) << p.error();
    EXPECT_DOUBLE_EQ(p->scale, c.scale);
    // An SVG is centred on the plane, while a DXF keeps its own origin.
    EXPECT_EQ(p->center, !c.is_dxf);
  }
}

TEST(InsertDrawing, ALogoWithScaleTwoExtrudesByItsOuterRegionSavedAndReopened) {
  test::ToolDriver t;
  const auto path = write_file("logo.svg", svg_mm(40, 20, kLogoBody));
  insert_through_command(t, path);
  ASSERT_TRUE(drawing_tool(t.app()));
  ASSERT_TRUE(t.type_into("Měřítko", "2"));
  t.settle();
  doc::Document& d = t.document();
  const std::size_t undo = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.recipe.steps[0].name, "SVG1");
  // The whole insertion is one undo entry, whatever was typed or previewed before OK.
  EXPECT_EQ(d.undo.size(), undo + 1);
  const auto& stored = std::get<doc::Sketch>(d.recipe.steps[0].kind);
  EXPECT_EQ(stored.plane, doc::PlaneRef{doc::OriginPlane::xy});
  EXPECT_TRUE(stored.dims.empty());
  const doc::StepId sketch_step = d.recipe.steps[0].id;

  // The outer region is the largest of the three: the plate without the hole and the letter.
  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  const tools::model::ProfilePickRegion* outer = nullptr;
  std::size_t regions = 0;
  // The cache may list regions of other sketches, so they are filtered by step. `outer` points
  // into that cache and is read just once, to build the click.
  for (const auto& r : t.app().caches.profile_picks->regions)
    if (r.sketch == sketch_step) {
      ++regions;
      if (!outer || r.area > outer->area)
        outer = &r;
    }
  // The plate with its two openings, the disc inside the hole and the letter.
  ASSERT_EQ(regions, 3u);
  ASSERT_TRUE(outer);
  ASSERT_TRUE(t.click_item(SelectionItem{kSelectionRegion, 0, outer->index, sketch_step, 0}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5"));
  t.settle();
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  const doc::BodyId body{d.recipe.steps[1].id, 0};
  // Scale 2 makes the area four times as large, and the depth is 5: 4 × 677.73 × 5 ≈ 13,555 mm³.
  // The tolerance below is a ring of 0.05 mm around the scaled hole of radius 8, through the full
  // depth: about 12.6 mm³.
  const double expected = 4.0 * kLogoArea * 5.0;
  ASSERT_TRUE(t.volume(body));
  // The hole is a spline through 33 points of the circle: its area differs from the circle's by
  // far less than a chord tolerance of 0.05 mm around it.
  EXPECT_NEAR(*t.volume(body), expected, 2.0 * std::numbers::pi * 8.0 * 0.05 * 5.0);

  const auto file = temp_path("logo.kovra");
  t.save(file);
  // The body id from before saving is used again on the reopened document, so step ids have to
  // survive the file. The volume is compared with the one measured before saving, not with the
  // closed form, which allows a far tighter tolerance.
  auto reopened = test::ToolDriver::reopened(file);
  ASSERT_TRUE(reopened->volume(body));
  EXPECT_NEAR(*reopened->volume(body), *t.volume(body), 1e-6 * expected);
  std::filesystem::remove(file);
  std::filesystem::remove(path);
}

} // namespace
} // namespace kovra::app
