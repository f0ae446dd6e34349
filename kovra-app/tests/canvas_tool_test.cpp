// The canvas tool driven as a user drives it: an image file opened onto the tool, values typed
// with a decimal comma, Enter, Undo, Esc, the step reopened from the timeline, the calibration
// buttons, refusals of bad files and of the demo document, and a save and reopen.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/insert/canvas.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app {
namespace {

namespace ins = tools::insert;

std::filesystem::path temp_path(std::string_view name) {
  return std::filesystem::temp_directory_path() / fmt::format("kovra_canvas_{}_{}", ::getpid(), name);
}

// A PNG (or JPEG, by the extension) of the size, left half red and right half blue.
std::filesystem::path write_picture(std::string_view name, int w, int h) {
  platform::Image im;
  im.width = w;
  im.height = h;
  im.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &im.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = x < w / 2 ? 220 : 20;
      p[1] = 30;
      p[2] = x < w / 2 ? 20 : 220;
      p[3] = 255;
    }
  const auto path = temp_path(name);
  EXPECT_TRUE(platform::write_image_file(path, im));
  return path;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PNG's signature and header chunk claiming the size, with no pixel data after it.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string s = "\x89PNG\r\n\x1a\n";
  const auto be32 = [&s](std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
      s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0); // the checksum is not what refuses it
  return s;
}

const ins::CanvasTool* canvas_tool(App& app) {
  return app.tool_session ? dynamic_cast<const ins::CanvasTool*>(app.tool_session->tool.get()) : nullptr;
}

const doc::Canvas* canvas_step(doc::Document& d, std::size_t index) {
  return index < d.recipe.steps.size() ? std::get_if<doc::Canvas>(&d.recipe.steps[index].kind) : nullptr;
}

TEST(CanvasWidth, DefaultWidthIsThePixelsAtNinetySixPerInch) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {800, "211.67 mm"}, {378, "100.01 mm"}, {96, "25.4 mm"}, {1, "0.26 mm"}, {0, "0 mm"}};
  for (const auto& [px, text] : cases)
    EXPECT_EQ(ins::canvas_default_width_text(px), text) << px;
}

TEST(CanvasTool, PlacesAnImageOnXyWithATypedWidthAndUndoes) {
  test::ToolDriver t;
  const auto path = write_picture("a.png", 800, 400);
  ins::canvas_tool_from_image_file(t.app(), path);
  const ins::CanvasTool* tool = canvas_tool(t.app());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Plátno");
  EXPECT_EQ(tool->width.text, "211.67 mm");
  EXPECT_EQ(tool->file_name, path.filename().string());
  ASSERT_TRUE(t.type_into("Šířka", "120,5"));
  ASSERT_TRUE(t.type_into("Posun X", "10"));
  t.settle();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  doc::Document& d = t.document();
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  const doc::Canvas* c = canvas_step(d, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(d.recipe.steps[0].name.rfind("Plátno", 0), 0u);
  EXPECT_EQ(c->plane, doc::PlaneRef{doc::OriginPlane::xy});
  // A bare number is stored as typed (the document works in mm), with a decimal point.
  EXPECT_EQ(c->width.text, "120.5");
  EXPECT_EQ(c->offset[0].text, "10");
  EXPECT_DOUBLE_EQ(c->opacity, 0.5);
  ASSERT_TRUE(doc::doc_file_bytes(d, c->image.name));
  EXPECT_EQ(*doc::doc_file_bytes(d, c->image.name)->begin(), 0x89);

  // The drawn rectangle: 120.5 wide, half as high, centred 10 mm along X on the XY plane.
  t.frames(2);
  ASSERT_EQ(t.app().canvas_quads.size(), 1u);
  const CanvasQuad& q = t.app().canvas_quads[0];
  EXPECT_NEAR(q.width, 120.5, 1e-9);
  EXPECT_NEAR(q.height, 60.25, 1e-9);
  EXPECT_NEAR(q.point[0], 10.0, 1e-9);
  EXPECT_NEAR(q.point[1], 0.0, 1e-9);
  EXPECT_NEAR(std::abs(q.normal[2]), 1.0, 1e-9);
  const auto& list = *t.app().canvas_draw_list;
  ASSERT_EQ(list.canvases.size(), 1u);
  const auto& v = list.canvases[0].vertices;
  EXPECT_NEAR(v[0].pos[0], 10.0f - 60.25f, 1e-4); // top left
  EXPECT_NEAR(v[0].pos[1], 30.125f, 1e-4);
  EXPECT_NEAR(v[2].pos[0], 10.0f + 60.25f, 1e-4); // bottom right
  EXPECT_NEAR(v[2].pos[1], -30.125f, 1e-4);

  t.undo();
  t.settle();
  EXPECT_TRUE(d.recipe.steps.empty());
  t.frames(2);
  EXPECT_TRUE(t.app().canvas_quads.empty());
  std::filesystem::remove(path);
}

TEST(CanvasTool, EscapeAddsNoStepButTheBytesStayStored) {
  test::ToolDriver t;
  const auto path = write_picture("esc.png", 40, 20);
  ins::canvas_tool_from_image_file(t.app(), path);
  ASSERT_TRUE(canvas_tool(t.app()));
  t.app().calibration_points.emplace();
  t.frames(2);
  t.escape();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(t.app().calibration_points);
  EXPECT_TRUE(t.document().recipe.steps.empty());
  EXPECT_EQ(t.document().files.size(), 1u);
  std::filesystem::remove(path);
}

TEST(CanvasTool, TheSameFileTwiceIsStoredOnceAndKeysHaveTheStoreForm) {
  test::ToolDriver t;
  const auto png = write_picture("twice.png", 30, 10);
  const auto jpg = write_picture("photo.jpg", 30, 10);
  std::vector<std::string> keys;
  for (const auto& path : {png, png, jpg}) {
    ins::canvas_tool_from_image_file(t.app(), path);
    ASSERT_TRUE(canvas_tool(t.app()));
    keys.push_back(canvas_tool(t.app())->image);
    t.enter();
    t.settle();
  }
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_NE(keys[0], keys[2]);
  EXPECT_EQ(t.document().files.size(), 2u);
  for (const std::string& key : keys) {
    ASSERT_EQ(key.size(), 4u + 16u + 4u) << key;
    EXPECT_TRUE(key.starts_with("stl/") && key.ends_with(".stl")) << key;
    EXPECT_EQ(key.substr(4, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  std::filesystem::remove(png);
  std::filesystem::remove(jpg);
}

TEST(CanvasTool, BadFilesWarnInCzechAndChangeNothing) {
  test::ToolDriver t;
  const auto good = write_picture("whole.png", 64, 64);
  std::ifstream in(good, std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    std::string name, bytes, starts;
  };
  const Case cases[] = {
      {"truncated.png", whole.substr(0, whole.size() / 2), "Obrázek nejde načíst: "},
      {"text.jpg", "toto není obrázek\n", "Obrázek nejde načíst: "},
      {"wide.png", png_header_only(70000, 10), "Obrázek nejde načíst: příliš velký obrázek"},
      {"bomb.png", png_header_only(30000, 30000), "Obrázek nejde načíst: příliš velký obrázek"},
      {"empty.png", "", "Obrázek nejde načíst: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = temp_path(c.name);
    write_bytes(path, c.bytes);
    t.app().status.reset();
    ins::canvas_tool_from_image_file(t.app(), path);
    EXPECT_FALSE(t.app().tool_session);
    ASSERT_TRUE(t.app().status);
    EXPECT_TRUE(t.app().status->warning);
    EXPECT_TRUE(t.app().status->text.starts_with(c.starts)) << t.app().status->text;
    EXPECT_TRUE(t.document().files.empty());
    std::filesystem::remove(path);
  }
  t.app().status.reset();
  const auto missing = temp_path("missing.png");
  ins::canvas_tool_from_image_file(t.app(), missing);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->text.starts_with(missing.string() + ": ")) << t.app().status->text;
  EXPECT_FALSE(t.app().tool_session);
  std::filesystem::remove(good);
}

TEST(CanvasTool, TheDemoDocumentIsRefused) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const auto path = write_picture("demo.png", 10, 10);
  ins::canvas_command(*app);
  ins::canvas_tool_from_image_file(*app, path);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Plátno: jen ve skutečném dokumentu");
  EXPECT_FALSE(ins::edit_canvas_step(*app, 1));
  EXPECT_FALSE(canvas_texture_cache_update(*app)->canvases.size());
  EXPECT_TRUE(app->canvas_quads.empty());
  std::filesystem::remove(path);
}

TEST(CanvasTool, CalibrationScalesTheWidthByRealOverMeasured) {
  test::ToolDriver t;
  const auto path = write_picture("cal.png", 100, 50);
  ins::canvas_tool_from_image_file(t.app(), path);
  ASSERT_TRUE(t.type_into("Šířka", "200"));
  ASSERT_TRUE(t.click_panel_text("Kalibrovat"));
  t.frames(2);
  ASSERT_TRUE(t.app().calibration_points);
  EXPECT_TRUE(t.app().calibration_points->empty());

  // Two points on one spot: "Použít" changes nothing and the calibration keeps its points.
  t.app().calibration_points = std::vector<Vec3d>{{5, 5, 0}, {5, 5, 0}};
  ASSERT_TRUE(t.click_panel_text("Použít"));
  t.frames(2);
  EXPECT_EQ(canvas_tool(t.app())->width.text, "200");
  ASSERT_TRUE(t.app().calibration_points);
  EXPECT_EQ(t.app().calibration_points->size(), 2u);

  // "Znovu" asks for the first point again.
  ASSERT_TRUE(t.click_panel_text("Znovu"));
  t.frames(2);
  ASSERT_TRUE(t.app().calibration_points);
  EXPECT_TRUE(t.app().calibration_points->empty());

  t.app().calibration_points = std::vector<Vec3d>{{0, 0, 0}, {30, 40, 0}};
  ASSERT_TRUE(t.type_into("Skutečná vzdálenost", "100"));
  ASSERT_TRUE(t.click_panel_text("Použít"));
  t.frames(2);
  EXPECT_FALSE(t.app().calibration_points);
  EXPECT_EQ(canvas_tool(t.app())->width.text, "400 mm");
  t.enter();
  t.settle();
  EXPECT_EQ(canvas_step(t.document(), 0)->width.text, "400 mm");
  std::filesystem::remove(path);
}

TEST(CanvasTool, ReopenedStepsKeepTheirPlaneAndExpressions) {
  test::ToolDriver t;
  const auto path = write_picture("re.png", 20, 10);
  auto key = doc::doc_store_stl_file(t.document(), [&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }());
  ASSERT_TRUE(key);
  t.document().recipe.params.push_back(doc::UserParam{"sirka", doc::Unit::mm, doc::ExprText{"80 mm"}, ""});
  doc::Canvas c;
  c.plane = doc::OriginPlane::xz;
  c.image = *key;
  c.file_name = "re.png";
  c.offset = {doc::ExprText{"0 mm"}, doc::ExprText{"0 mm"}};
  c.angle.text = "0 deg";
  c.width.text = "sirka";
  c.opacity = 0.7;
  const doc::StepId step = t.add("Plátno1", c);
  ASSERT_TRUE(ins::edit_canvas_step(t.app(), step));
  const ins::CanvasTool* tool = canvas_tool(t.app());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit: Plátno");
  EXPECT_EQ(tool->width.text, "sirka");
  EXPECT_EQ(tool->origin_plane, 1);
  EXPECT_FALSE(tool->kept_plane);
  EXPECT_EQ(tool->real_distance.text, "100 mm");
  t.frames(3);
  EXPECT_TRUE(t.click_panel_text("XZ"));
  // Unchanged: Enter makes no new undo entry.
  t.settle();
  const std::size_t undo_depth = t.document().undo.size();
  t.enter();
  t.settle();
  EXPECT_EQ(t.document().undo.size(), undo_depth);
  EXPECT_EQ(*canvas_step(t.document(), 0), c);
  EXPECT_FALSE(ins::edit_canvas_step(t.app(), step + 1000));
  std::filesystem::remove(path);
}

TEST(CanvasTool, SavedCanvasesOpenAgainAndAreDrawn) {
  test::ToolDriver t;
  const auto path = write_picture("save.png", 200, 100);
  ins::canvas_tool_from_image_file(t.app(), path);
  ASSERT_TRUE(t.type_into("Šířka", "50"));
  t.settle();
  t.enter();
  t.settle();
  const auto file = temp_path("saved.kovra");
  t.save(file);
  auto reopened = test::ToolDriver::reopened(file);
  std::filesystem::remove(file);
  reopened->settle();
  reopened->frames(2);
  ASSERT_EQ(reopened->app().canvas_quads.size(), 1u);
  EXPECT_NEAR(reopened->app().canvas_quads[0].width, 50.0, 1e-9);
  EXPECT_NEAR(reopened->app().canvas_quads[0].height, 25.0, 1e-9);
  ASSERT_EQ(reopened->app().canvas_draw_list->canvases.size(), 1u);
  EXPECT_EQ(reopened->app().canvas_draw_list->canvases[0].image->width, 200u);
  ASSERT_TRUE(reopened->double_click_timeline(0));
  EXPECT_TRUE(canvas_tool(reopened->app()));
  std::filesystem::remove(path);
}

SelectionItem origin_item(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}

// A 20 × 20 × 10 block (its top face is a plane to pick), a construction plane 30 above XY, a
// construction axis and a construction point, and an image stored in the document.
class CanvasPlanes : public ::testing::Test {
protected:
  void SetUp() override {
    block = t.add("Kvádr1", test::box_step(20, 20, 10));
    plane_step =
        t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, "30"}});
    axis_step = t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    point_step = t.add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{
                                   doc::PlaneRef{doc::OriginPlane::xy}, doc::PlaneRef{doc::OriginPlane::xz},
                                   doc::PlaneRef{doc::OriginPlane::yz}}});
    top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
    path = write_picture("planes.png", 40, 20);
  }
  void TearDown() override { std::filesystem::remove(path); }

  std::vector<ToolInput> slots(std::vector<SelectionItem> picks = {}) {
    auto s = ins::canvas_slots();
    s[0].picks = std::move(picks);
    return s;
  }
  // The texts drawn on the row of the "Rovina počátku" label, or none without that row.
  std::optional<std::vector<std::string>> origin_row() {
    const auto label = test::find_text("Rovina počátku");
    if (!label)
      return std::nullopt;
    std::vector<std::string> row;
    for (const test::DrawnText& d : test::drawn_texts())
      if (d.list == label->list && std::abs(d.rect.centre().y - label->rect.centre().y) < 4.0f)
        row.push_back(d.text);
    return row;
  }
  doc::Canvas canvas_on(doc::PlaneRef plane) {
    doc::Canvas c;
    c.plane = std::move(plane);
    c.image = *doc::doc_store_stl_file(t.document(), [&] {
      std::ifstream in(path, std::ios::binary);
      return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    }());
    c.file_name = "planes.png";
    c.offset = {doc::ExprText{"0 mm"}, doc::ExprText{"0 mm"}};
    c.angle.text = "0 deg";
    c.width.text = "30 mm";
    c.opacity = 0.5;
    return c;
  }

  test::ToolDriver t;
  doc::StepId block = 0, plane_step = 0, axis_step = 0, point_step = 0;
  SelectionItem top;
  std::filesystem::path path;
};

TEST_F(CanvasPlanes, ThePlaneComesFromThePickTheKeptPlaneOrTheChosenOriginPlane) {
  const doc::TopoRef top_ref = *doc_face_ref(t.app(), top.id, top.index);
  const doc::PlaneRef kept = doc::StepRef{plane_step};
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    std::optional<doc::PlaneRef> kept;
    doc::PlaneRef want;
  };
  const Case cases[] = {
      {"nothing picked: the chosen origin plane", {}, std::nullopt, doc::OriginPlane::xz},
      {"nothing picked: the kept plane", {}, kept, kept},
      {"a face", {top}, std::nullopt, top_ref},
      {"a face wins over the kept plane", {top}, kept, top_ref},
      {"the origin plane XY", {origin_item(4)}, std::nullopt, doc::OriginPlane::xy},
      {"the origin plane YZ", {origin_item(6)}, std::nullopt, doc::OriginPlane::yz},
      {"a construction plane", {{kSelectionConstruction, 0, 0, plane_step, 0}}, std::nullopt, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ins::CanvasTool tool;
    tool.origin_plane = 1;
    tool.kept_plane = c.kept;
    const ToolOutcome out = tool.build(slots(c.picks), t.app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Plátno");
    EXPECT_EQ(std::get<doc::Canvas>(step->kind).plane, c.want);
  }
}

TEST_F(CanvasPlanes, AnAxisAPointOrAFaceWithoutANameIsNoPlane) {
  struct Case {
    const char* name;
    SelectionItem pick;
  };
  const Case cases[] = {
      {"the origin point", origin_item(0)},
      {"the X axis", origin_item(1)},
      {"the Y axis", origin_item(2)},
      {"the Z axis", origin_item(3)},
      {"a construction axis", {kSelectionConstruction, 0, 0, axis_step, 0}},
      {"a construction point", {kSelectionConstruction, 0, 0, point_step, 0}},
      {"a construction element that is not there", {kSelectionConstruction, 0, 0, 4242, 0}},
      {"a face without a name", {kSelectionFace, 0, 999, pack_body_id(block, 0), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ins::CanvasTool tool;
    // The plane error comes before a field that does not resolve.
    tool.width.text = "abc";
    EXPECT_EQ(tool.build(slots({c.pick}), t.app()),
              ToolOutcome{ToolError{"Vyberte rovinnou plochu nebo rovinu"}});
  }

  // Through the panel: the pick stays, Enter commits nothing and the tool stays open.
  ins::canvas_tool_from_image_file(t.app(), path);
  ASSERT_TRUE(canvas_tool(t.app()));
  t.app().tool_session->inputs[0].picks = {origin_item(1)};
  t.settle();
  const std::size_t steps = t.document().recipe.steps.size();
  t.enter();
  t.settle();
  EXPECT_TRUE(canvas_tool(t.app()));
  EXPECT_EQ(t.document().recipe.steps.size(), steps);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->text.ends_with("Vyberte rovinnou plochu nebo rovinu")) << t.app().status->text;
}

TEST_F(CanvasPlanes, TheOriginPlaneRowGoesOnceAPlaneIsPickedAndForCanvasesOffTheOriginPlanes) {
  ins::canvas_tool_from_image_file(t.app(), path);
  ASSERT_TRUE(canvas_tool(t.app()));
  t.settle();
  ASSERT_TRUE(origin_row()) << test::all_drawn_text();
  EXPECT_EQ(*origin_row(), (std::vector<std::string>{"Rovina počátku", "XY"}));
  ASSERT_TRUE(t.click_item(top));
  t.frames(2);
  ASSERT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  EXPECT_FALSE(origin_row());
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  const doc::Canvas* on_face = canvas_step(t.document(), 4);
  ASSERT_TRUE(on_face);
  EXPECT_EQ(on_face->plane, doc::PlaneRef{*doc_face_ref(t.app(), top.id, top.index)});

  // Reopened: a canvas on a face or on a construction plane keeps its plane and shows no choice;
  // one on an origin plane shows its plane chosen.
  const doc::StepId on_face_step = t.document().recipe.steps[4].id;
  const doc::StepId on_plane_step = t.add("Plátno2", canvas_on(doc::StepRef{plane_step}));
  const doc::StepId on_xz_step = t.add("Plátno3", canvas_on(doc::OriginPlane::xz));
  struct Case {
    const char* name;
    doc::StepId step;
    std::optional<std::vector<std::string>> row;
  };
  const Case cases[] = {
      {"on a face", on_face_step, std::nullopt},
      {"on a construction plane", on_plane_step, std::nullopt},
      {"on XZ", on_xz_step, std::vector<std::string>{"Rovina počátku", "XZ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ins::edit_canvas_step(t.app(), c.step));
    t.settle();
    EXPECT_EQ(canvas_tool(t.app())->title(), "Upravit: Plátno");
    EXPECT_TRUE(test::find_text("Obrázek")) << test::all_drawn_text();
    EXPECT_EQ(origin_row(), c.row);
    t.escape();
    t.settle();
    ASSERT_FALSE(t.app().tool_session);
  }
}

// Tracing a scanned drawing, as a user does it. The scan is 1000 × 500 pixels, white, with a
// black scale bar from pixel column 100 to 350 (250 pixels) that stands for 50 mm, so the true
// width of the whole scan is 1000 · 50 / 250 = 200 mm (its 96-per-inch default is 264.58 mm).
// The user opens it through the command and the dialog, zooms in on each end of the bar with the
// wheel and clicks it, enters 50 as the real distance, applies, commits, and draws a rectangle
// over the scan's outline in a sketch on the same plane.
class CanvasStory : public ::testing::Test {
protected:
  static constexpr int kW = 1000, kH = 500;
  static constexpr int kBarLeft = 100, kBarRight = 350, kBarTop = 440, kBarBottom = 450;
  static constexpr double kTrueWidth = kW * 50.0 / (kBarRight - kBarLeft);

  void SetUp() override {
    platform::Image scan;
    scan.width = kW;
    scan.height = kH;
    scan.rgba.assign(static_cast<std::size_t>(kW) * kH * 4, 255);
    for (int y = kBarTop; y < kBarBottom; ++y)
      for (int x = kBarLeft; x < kBarRight; ++x)
        std::fill_n(&scan.rgba[(static_cast<std::size_t>(y) * kW + x) * 4], 3, std::uint8_t{0});
    path = temp_path("scan.png");
    ASSERT_TRUE(platform::write_image_file(path, scan));
  }
  void TearDown() override { std::filesystem::remove(path); }

  // The model point of an image point (pixel edges, x rightwards, y downwards) on the drawn quad.
  Vec3f on_canvas(double px, double py) const {
    const CanvasQuad& q = driver->app().canvas_quads.at(0);
    const double u = px / kW - 0.5, v = 0.5 - py / kH;
    Vec3f p{};
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<float>(q.point[i] + u * q.width * q.x_dir[i] + v * q.height * q.y_dir[i]);
    return p;
  }
  // The point panned to the middle of the view, then wheel steps with the pointer over it until
  // the view shows about 5 mm around it, and a click there. (The wheel zooms about the pointer's
  // depth at the view's target, so a point off the target would drift away.) The click lands on
  // a whole point of the screen, so closer in it is the more exact.
  void zoom_in_and_click(const Vec3f& p) {
    test::ToolDriver& t = *driver;
    t.app().view.camera.target = p;
    t.app().view.camera.distance = 300.0f;
    t.frames();
    for (int i = 0; i < 100 && t.app().view.camera.distance > 5.0f; ++i) {
      const auto at = t.screen_of(p);
      ASSERT_TRUE(at);
      t.driver().move_pointer((*at)[0], (*at)[1]);
      t.driver().scroll(0.0f, 120.0f);
      t.frames();
    }
    ASSERT_LE(t.app().view.camera.distance, 5.0f);
    ASSERT_TRUE(t.click_at(p));
    t.driver().advance(1.0);
    t.frames();
  }

  std::unique_ptr<test::ToolDriver> driver = std::make_unique<test::ToolDriver>();
  std::filesystem::path path;
};

TEST_F(CanvasStory, ACalibratedScanTracedWithARectangleIsSavedAndOpensAgain) {
  test::ToolDriver& t = *driver;
  auto dialogs = test::use_scripted_dialogs(t.app());
  dialogs->answers.push_back(test::chosen(path));
  t.command("canvas");
  t.frames(2);
  ASSERT_EQ(dialogs->requests.size(), 1u);
  ASSERT_TRUE(canvas_tool(t.app())) << (t.app().status ? t.app().status->text : "");
  EXPECT_EQ(canvas_tool(t.app())->width.text, "264.58 mm");
  t.settle();
  ASSERT_EQ(t.app().canvas_quads.size(), 1u);

  ASSERT_TRUE(t.click_panel_text("Kalibrovat"));
  t.frames(2);
  ASSERT_TRUE(test::find_text("Klikněte na bod 1 na plátně")) << test::all_drawn_text();
  const double bar_middle = (kBarTop + kBarBottom) / 2.0;
  zoom_in_and_click(on_canvas(kBarLeft, bar_middle));
  ASSERT_TRUE(t.app().calibration_points);
  ASSERT_EQ(t.app().calibration_points->size(), 1u);
  EXPECT_TRUE(test::find_text("Klikněte na bod 2 na plátně"));
  zoom_in_and_click(on_canvas(kBarRight, bar_middle));
  ASSERT_EQ(t.app().calibration_points->size(), 2u);
  // The clicks met nothing to pick: the canvas stays on its plane.
  EXPECT_TRUE(t.app().tool_session->inputs[0].picks.empty());
  const auto& points = *t.app().calibration_points;
  const double measured =
      std::hypot(points[0][0] - points[1][0], points[0][1] - points[1][1], points[0][2] - points[1][2]);
  // The bar on the default-width scan: 250 of 1000 pixels of 264.58 mm.
  EXPECT_NEAR(measured, 0.25 * 264.58, 0.02);
  t.frames(2);
  EXPECT_TRUE(test::find_text(fmt::format("Naměřeno {:.2f} mm", measured))) << test::all_drawn_text();

  ASSERT_TRUE(t.type_into("Skutečná vzdálenost", "50"));
  ASSERT_TRUE(t.click_panel_text("Použít"));
  t.frames(2);
  EXPECT_FALSE(t.app().calibration_points);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(t.document().recipe.steps.size(), 1u);
  ASSERT_TRUE(canvas_step(t.document(), 0));
  const doc::Canvas canvas = *canvas_step(t.document(), 0);
  t.frames(2);
  ASSERT_EQ(t.app().canvas_quads.size(), 1u);
  EXPECT_NEAR(t.app().canvas_quads[0].width, kTrueWidth, 0.1) << canvas.width.text;
  EXPECT_NEAR(t.app().canvas_quads[0].height, kTrueWidth / 2, 0.05);

  // A rectangle over the scan's outline, in a sketch on XY.
  t.app().view.fit_request = true;
  t.frames(3);
  const Vec3f corner_a = on_canvas(0, 0), corner_b = on_canvas(kW, kH);
  t.app().selection = {origin_item(4)};
  t.command("sketch");
  t.frames(60);
  ASSERT_TRUE(t.app().sketch_session);
  // The scan stays drawn under the open sketch.
  EXPECT_EQ(t.app().canvas_quads.size(), 1u);
  t.command("sk_rect2");
  for (const Vec3f& p : {corner_a, corner_b}) {
    ASSERT_TRUE(t.click_at(p));
    t.driver().advance(1.0);
    t.frames();
  }
  t.command("sketch_finish");
  t.settle();
  ASSERT_FALSE(t.app().sketch_session);
  ASSERT_EQ(t.document().recipe.steps.size(), 2u);
  const doc::StepId sketch = t.document().recipe.steps[1].id;
  const auto region_area = [](doc::Document& d, doc::StepId step) {
    const doc::COutPtr out = doc::doc_step_result(d, step);
    const eval::CSketch* s = out ? eval::step_output_sketch(*out) : nullptr;
    return s && s->profiles.size() == 1 ? eval::region_area(eval::region_loops_polylines(s->profiles[0]))
                                        : -1.0;
  };
  // The rectangle snaps where the pointer was: within a millimetre of the scan's outline.
  EXPECT_NEAR(region_area(t.document(), sketch), kTrueWidth * kTrueWidth / 2, kTrueWidth * 1.5);

  const auto file = temp_path("story.kovra");
  t.save(file);
  auto reopened = test::ToolDriver::reopened(file);
  std::filesystem::remove(file);
  reopened->settle();
  reopened->frames(2);
  ASSERT_EQ(reopened->document().recipe.steps.size(), 2u);
  EXPECT_EQ(*canvas_step(reopened->document(), 0), canvas);
  ASSERT_EQ(reopened->app().canvas_quads.size(), 1u);
  EXPECT_NEAR(reopened->app().canvas_quads[0].width, kTrueWidth, 0.1);
  ASSERT_TRUE(reopened->app().canvas_draw_list);
  ASSERT_EQ(reopened->app().canvas_draw_list->canvases.size(), 1u);
  const auto& drawn = reopened->app().canvas_draw_list->canvases[0];
  EXPECT_EQ(drawn.image->width, static_cast<std::uint32_t>(kW));
  EXPECT_EQ(drawn.image->height, static_cast<std::uint32_t>(kH));
  EXPECT_NEAR(drawn.vertices[1].pos[0] - drawn.vertices[0].pos[0], kTrueWidth, 0.1);
  EXPECT_NEAR(region_area(reopened->document(), sketch), region_area(t.document(), sketch), 1e-6);
}

// A figure of this process's memory in KiB from /proc/self/status ("VmRSS", "VmHWM"), or -1.
long status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// Runs in a process of its own and ends it: code 0 when each bad file was refused with its Czech
// text, left no tool, stored nothing and decoded nothing, and the loads took less than 200 MiB.
//
// How the memory is measured: the test binary is started again for this one test (the
// "threadsafe" death-test style re-executes it), so no other test's allocations are in the
// figures. VmHWM is the highest resident size the process ever had, so VmHWM read after the loads
// bounds every peak during them; VmHWM minus VmRSS read just before them is therefore at least
// what the loads held at their peak. A higher peak from before the loads (the App starting up)
// can only make the figure larger, so it never hides a fault; and freed memory cannot hide a
// peak, as RSS growth read afterwards could.
[[noreturn]] void load_bad_files_and_exit() {
  test::ToolDriver t;
  const auto fail = [](std::string text) {
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
    std::_Exit(1);
  };
  const auto big = write_picture("big.png", 2000, 1500);
  std::string whole;
  {
    std::ifstream in(big, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(big);
  struct Case {
    std::string name, bytes, text;
  };
  const std::vector<Case> cases{
      {"mem_truncated.png", whole.substr(0, whole.size() / 2), "Obrázek nejde načíst: "},
      {"mem_text.jpg", "toto není obrázek\n", "Obrázek nejde načíst: "},
      {"mem_wide.png", png_header_only(70000, 10), "Obrázek nejde načíst: příliš velký obrázek"},
      {"mem_bomb.png", png_header_only(30000, 30000), "Obrázek nejde načíst: příliš velký obrázek"},
  };
  std::vector<std::filesystem::path> paths;
  for (const Case& c : cases) {
    paths.push_back(temp_path(c.name));
    write_bytes(paths.back(), c.bytes);
  }
  whole.clear();
  whole.shrink_to_fit();
  t.frames(2);

  const long before = status_kib("VmRSS");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    t.app().status.reset();
    ins::canvas_tool_from_image_file(t.app(), paths[i]);
    t.frames();
    const auto& status = t.app().status;
    if (!status || !status->warning || !status->text.starts_with(cases[i].text))
      fail(fmt::format("{}: {}", cases[i].name, status ? status->text : "no message"));
    if (t.app().tool_session || !t.document().files.empty() || !t.document().recipe.steps.empty() ||
        !t.app().canvas_textures.empty() || t.app().canvas_decodes != 0)
      fail(fmt::format("{}: the tool or the document changed", cases[i].name));
  }
  const long peak = status_kib("VmHWM");
  for (const auto& p : paths)
    std::filesystem::remove(p);
  if (before < 0 || peak < 0)
    fail("/proc/self/status holds no VmRSS or VmHWM");
  const long took = peak - before;
  const std::string figures =
      fmt::format("the loads took at most {} KiB (resident {} KiB before, peak {} KiB)", took, before, peak);
  if (took >= 200 * 1024)
    fail(figures);
  std::fputs((figures + "\n").c_str(), stderr);
  std::_Exit(0);
}

TEST(CanvasBadInput, FourBadFilesAreRefusedInCzechAndTakeLessThan200MiB) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(load_bad_files_and_exit(), ::testing::ExitedWithCode(0), "the loads took at most [0-9]+ KiB");
}

} // namespace
} // namespace kovra::app
