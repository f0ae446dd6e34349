// The canvas image cache and draw list on real documents with real PNG files: sizes refused from
// the header, large images fitted, each key decoded once, hidden canvases, shared images, the
// list kept while nothing changes, and the missing-bytes key retried once the bytes arrive.

#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

// Checks the canvas image path from PNG bytes to the rectangle that is drawn. The first tests call
// the size check and the fitting directly with made images. The others put bytes into a document's
// store, add canvas steps that refer to them by key, and call canvas_texture_cache_update, which
// returns the draw list and leaves matching rectangles in app.canvas_quads. Decoded images are
// kept per key in the App, so the tests read its decode counter and compare list pointers to tell
// reuse from rebuilding.
platform::Image picture(int w, int h, std::uint8_t red = 200) {
  platform::Image im;
  im.width = w;
  im.height = h;
  im.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
    im.rgba[i] = red;
    im.rgba[i + 3] = 255;
  }
  return im;
}

// A failed encode is reported but does not stop the test; the caller then gets an empty vector
// instead of dereferencing a missing result.
std::vector<std::uint8_t> png(int w, int h, std::uint8_t red = 200) {
  auto bytes = platform::encode_png(picture(w, h, red));
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The angle and the Y offset are zero, so vertex positions can be worked out by hand: the left
// edge is x minus half the width.
doc::Canvas canvas_on_xy(std::string key, std::string width, std::string x = "0 mm") {
  doc::Canvas c;
  c.plane = doc::OriginPlane::xy;
  c.image = std::move(key);
  c.offset = {doc::ExprText{std::move(x)}, doc::ExprText{"0 mm"}};
  c.angle.text = "0 deg";
  c.width.text = std::move(width);
  c.opacity = 0.5;
  return c;
}

TEST(CanvasImageSize, HeadersOutsideTheLimitsAreRefusedBeforeDecoding) {
  struct Case {
    int w, h;
    bool ok;
  };
  // Written as real PNG files only where the pixels are small; the big ones are the header alone.
  const Case cases[] = {{1, 1, true}, {4096, 1, true}, {65535, 1, true}};
  for (const Case& c : cases) {
    const auto size = canvas_image_size(png(c.w, c.h));
    // Fatal on purpose, because the next line dereferences the result.
    ASSERT_EQ(size.has_value(), c.ok) << c.w;
    EXPECT_EQ(size->first, static_cast<std::uint32_t>(c.w));
  }
  // Builds the PNG signature, a chunk length of 13, the IHDR tag, and both sizes with the high
  // byte first. No pixel data follows, so a huge size costs only a few bytes here.
  auto header = [](std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> s = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {w, h})
      for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    // Five bytes finish the 13-byte header (8 bits per channel, RGBA, then three zeros); the last
    // four stand where the checksum goes and are left zero.
    for (std::uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0})
      s.push_back(b);
    return s;
  };
  // 70000 × 10 is only 700,000 pixels, so its side length alone must refuse it. The other two have
  // acceptable sides but too many pixels: 10001 × 10000 is 100,010,000, just over the limit.
  const std::pair<std::uint32_t, std::uint32_t> refused[] = {{70000, 10}, {30000, 30000}, {10001, 10000}};
  for (const auto& [w, h] : refused) {
    const auto size = canvas_image_size(header(w, h));
    ASSERT_FALSE(size) << w << "x" << h;
    EXPECT_EQ(size.error(), "příliš velký obrázek");
    // The decoder must refuse the same header itself, not rely on callers having asked for the
    // size first.
    EXPECT_FALSE(decode_canvas_image(header(w, h)));
  }
  EXPECT_TRUE(canvas_image_size(header(10000, 10000))); // exactly 100 million pixels
}

TEST(CanvasFit, LargeImagesAreBoxFilteredToFitKeepingTheAspect) {
  struct Case {
    int w, h, fw, fh;
  };
  // The longer side is brought to 4096 and the other follows: 3000 · 4096 / 6000 = 2048. For 5000
  // × 1 the short side would be 0.82, and must stay at 1 rather than vanish. Images already within
  // 4096 keep their size and are never enlarged.
  const Case cases[] = {{6000, 3000, 4096, 2048},
                        {3000, 6000, 2048, 4096},
                        {4096, 4096, 4096, 4096},
                        {5000, 1, 4096, 1},
                        {100, 50, 100, 50}};
  for (const Case& c : cases) {
    const platform::Image fitted = fit_canvas_image(picture(c.w, c.h));
    EXPECT_EQ(fitted.width, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fitted.height, c.fh) << c.w << "x" << c.h;
    ASSERT_EQ(fitted.rgba.size(), static_cast<std::size_t>(c.fw) * c.fh * 4);
    // A flat colour stays that colour.
    EXPECT_EQ(fitted.rgba[0], 200);
    EXPECT_EQ(fitted.rgba[fitted.rgba.size() - 1], 255);
  }
  // Halving a 2-pixel-wide checker averages each pair.
  platform::Image stripes = picture(8192, 2, 0);
  // The index runs through both rows. As 8192 is even, the second row also starts on a lit pixel,
  // giving vertical stripes.
  for (int x = 0; x < 2 * 8192; x += 2)
    stripes.rgba[static_cast<std::size_t>(x) * 4] = 255;
  const platform::Image half = fit_canvas_image(stripes);
  EXPECT_EQ(half.width, 4096);
  // Each 2 × 2 block holds two pixels of 255 and two of 0, a mean of 127.5, so 128 also pins the
  // rounding.
  EXPECT_EQ(half.rgba[0], 128);
}

TEST(CanvasCache, DrawsTheRectangleFromTheImageAspectAndTheWidth) {
  test::ToolDriver t;
  auto key = doc::doc_store_stl_file(t.document(), png(400, 300));
  ASSERT_TRUE(key);
  t.add("Plátno1", canvas_on_xy(*key, "100 mm"));
  App& app = t.app();
  const auto list = canvas_texture_cache_update(app);
  ASSERT_EQ(list->canvases.size(), 1u);
  ASSERT_EQ(app.canvas_quads.size(), 1u);
  EXPECT_DOUBLE_EQ(app.canvas_quads[0].width, 100.0);
  EXPECT_DOUBLE_EQ(app.canvas_quads[0].height, 75.0);
  const auto& v = list->canvases[0].vertices;
  // Two triangles as x, y, u, v. 400 × 300 pixels at 100 mm wide is 75 mm high, hence ±50 and
  // ±37.5. Image v grows downwards while plane Y grows upwards, so v = 0 belongs to the upper
  // edge.
  const std::array<std::array<float, 4>, 6> expected{{{-50, 37.5f, 0, 0},
                                                      {50, 37.5f, 1, 0},
                                                      {50, -37.5f, 1, 1},
                                                      {-50, 37.5f, 0, 0},
                                                      {50, -37.5f, 1, 1},
                                                      {-50, -37.5f, 0, 1}}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].pos[0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].pos[1], expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].uv[0], expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[i].uv[1], expected[i][3]) << i;
    EXPECT_FLOAT_EQ(v[i].alpha, 0.5f);
  }
}

TEST(CanvasCache, AnOversizedImageIsStoredFittedAndDrawnWithItsOwnAspect) {
  test::ToolDriver t;
  auto key = doc::doc_store_stl_file(t.document(), png(6000, 3000));
  ASSERT_TRUE(key);
  t.add("Plátno1", canvas_on_xy(*key, "120 mm"));
  const auto list = canvas_texture_cache_update(t.app());
  ASSERT_EQ(list->canvases.size(), 1u);
  const CanvasImage& im = *list->canvases[0].image;
  EXPECT_EQ(im.width, 4096u);
  EXPECT_EQ(im.height, 2048u);
  // The cache entry keeps the original pixel width although the stored image was shrunk; the
  // height of 60 mm below is worked out from the original 6000 × 3000.
  EXPECT_EQ(t.app().canvas_textures.at(*key).width, 6000u);
  EXPECT_DOUBLE_EQ(t.app().canvas_quads[0].height, 120.0 * 3000 / 6000);
}

TEST(CanvasCache, KeysDecodeOnceSharedByCanvasesAndHiddenOnesComeBackWithoutDecoding) {
  test::ToolDriver t;
  App& app = t.app();
  auto key = doc::doc_store_stl_file(t.document(), png(40, 20));
  ASSERT_TRUE(key);
  const doc::StepId a = t.add("Plátno1", canvas_on_xy(*key, "40 mm"));
  t.add("Plátno2", canvas_on_xy(*key, "20 mm", "50 mm"));
  const std::uint64_t decodes = app.canvas_decodes;
  auto list = canvas_texture_cache_update(app);
  ASSERT_EQ(list->canvases.size(), 2u);
  EXPECT_EQ(list->canvases[0].image, list->canvases[1].image);
  // At most one, not exactly one, so the check also holds if adding the steps has already caused
  // the decode.
  EXPECT_LE(app.canvas_decodes, decodes + 1);

  // Unchanged frames hand out the same list object.
  const std::uint64_t after = app.canvas_decodes;
  EXPECT_EQ(canvas_texture_cache_update(app), list);
  t.frames(3);
  EXPECT_EQ(canvas_texture_cache_update(app), list);

  app.hidden_canvases.insert(a);
  auto hidden = canvas_texture_cache_update(app);
  EXPECT_NE(hidden, list);
  ASSERT_EQ(hidden->canvases.size(), 1u);
  ASSERT_EQ(app.canvas_quads.size(), 1u);
  EXPECT_NE(app.canvas_quads[0].step, a);
  app.hidden_canvases.erase(a);
  EXPECT_EQ(canvas_texture_cache_update(app)->canvases.size(), 2u);
  // Neither hiding nor showing again touched the decoder, so the image outlives the lists that use
  // it.
  EXPECT_EQ(app.canvas_decodes, after);
}

TEST(CanvasCache, MovingACanvasMakesANewList) {
  test::ToolDriver t;
  auto key = doc::doc_store_stl_file(t.document(), png(40, 20));
  ASSERT_TRUE(key);
  const doc::StepId step = t.add("Plátno1", canvas_on_xy(*key, "40 mm"));
  const auto before = canvas_texture_cache_update(t.app());
  doc::Document& d = t.document();
  // The edit is made on a copy of the recipe and committed whole, leaving the live one untouched
  // until then.
  doc::Recipe edited = d.recipe;
  for (doc::Step& s : edited.steps)
    if (s.id == step)
      std::get<doc::Canvas>(s.kind).offset[0].text = "5 mm";
  doc::doc_commit_changed(d, std::move(edited));
  t.settle();
  const auto after = canvas_texture_cache_update(t.app());
  EXPECT_NE(after, before);
  EXPECT_NE(after->version, before->version);
  // A 40 mm width puts the left edge at -20, and the 5 mm offset moves it to -15.
  EXPECT_NEAR(after->canvases[0].vertices[0].pos[0], -15.0f, 1e-4);
}

TEST(CanvasCache, MissingBytesDrawNothingUntilTheStoreGainsThem) {
  test::ToolDriver t;
  App& app = t.app();
  const std::vector<std::uint8_t> bytes = png(16, 8);
  char hex[16];
  // Rebuilds the store's key from a hash of the bytes without storing them. It must match the key
  // the store gives later, or the first canvas would stay undrawn.
  const std::string key = fmt::format("stl/{}.stl", core::hex16(core::fnv1a64(std::span(bytes)), hex));
  t.add("Plátno1", canvas_on_xy(key, "16 mm"));
  EXPECT_TRUE(canvas_texture_cache_update(app)->canvases.empty());
  EXPECT_TRUE(app.canvas_quads.empty());
  // Asked a second time while the bytes are still absent, so a repeated miss must not mark the key
  // as unusable.
  EXPECT_TRUE(canvas_texture_cache_update(app)->canvases.empty());
  // The same image inserted again in this run stores the bytes, and both canvases draw.
  ASSERT_TRUE(doc::doc_store_stl_file(t.document(), bytes));
  t.add("Plátno2", canvas_on_xy(key, "16 mm", "30 mm"));
  // Two, because the canvas added before its bytes existed now draws as well.
  EXPECT_EQ(canvas_texture_cache_update(app)->canvases.size(), 2u);

  // Bytes that do not decode stay unusable for the run: tried once.
  std::vector<std::uint8_t> junk(64, 7);
  // The store takes bytes that are no image, so the failure only shows up at decoding.
  const auto bad = doc::doc_store_stl_file(t.document(), junk);
  ASSERT_TRUE(bad);
  const std::uint64_t decodes = app.canvas_decodes;
  t.add("Plátno3", canvas_on_xy(*bad, "16 mm"));
  EXPECT_EQ(canvas_texture_cache_update(app)->canvases.size(), 2u);
  EXPECT_EQ(canvas_texture_cache_update(app)->canvases.size(), 2u);
  // A failed attempt counts as a decode too; exactly one more means that later updates did not try
  // the key again.
  EXPECT_EQ(app.canvas_decodes, decodes + 1);
}

} // namespace
} // namespace kovra::app
