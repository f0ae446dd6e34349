// The window layer's parts that need no window: keys and shortcuts, images, the storage folder,
// the repaint signal across threads, the fonts, and the URL-scheme desktop entry.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/font_baker.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/input.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/platform/texture.hpp"
#include "kovra-app/src/platform/url_scheme.hpp"
#include "kovra-app/src/platform/window.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-app/tests/support/text_keys.hpp"

namespace kovra::app::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Input, ShortcutsMatchExactModifiers) {
  const Shortcut ctrl_z{{false, false, false, false, true}, Key::Z};
  const Shortcut plain_j{{}, Key::J};
  struct Case {
    Shortcut shortcut;
    Key key;
    Modifiers pressed;
    bool matches;
  };
  const Case cases[] = {
      {ctrl_z, Key::Z, {false, true, false, false, true}, true},
      {ctrl_z, Key::Z, {false, true, false, false, false}, true}, // Ctrl is the primary modifier here
      {ctrl_z, Key::Z, {}, false},
      {ctrl_z, Key::Z, {false, true, true, false, true}, false},
      {ctrl_z, Key::Y, {false, true, false, false, true}, false},
      {plain_j, Key::J, {}, true},
      {plain_j, Key::J, {false, false, true, false, false}, false},
      {plain_j, Key::J, {false, true, false, false, true}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shortcut_matches(c.shortcut, c.key, c.pressed), c.matches) << shortcut_text(c.shortcut);
  EXPECT_EQ(shortcut_text(ctrl_z), "Ctrl+Z");
  EXPECT_EQ(shortcut_text(Shortcut{{true, false, true, false, false}, Key::F6}), "Alt+Shift+F6");
  EXPECT_EQ(key_from_char('z'), Key::Z);
  EXPECT_EQ(key_from_char('Q'), Key::Q);
  EXPECT_EQ(key_from_char('7'), Key::Num7);
  EXPECT_EQ(key_from_char('+'), Key::None);
}

TEST(Input, KeysGoByTheLayoutsLetters) {
  struct Case {
    int glfw_key;
    const char* layout_name;
    Key key;
  };
  const Case cases[] = {
      {GLFW_KEY_Y, "z", Key::Z}, // Czech QWERTZ: the key in the US Y place reads Z
      {GLFW_KEY_Z, "y", Key::Y},
      {GLFW_KEY_Z, "z", Key::Z},    // US layout
      {GLFW_KEY_2, "ě", Key::Num2}, // a Czech number-row letter keeps its digit
      {GLFW_KEY_SEMICOLON, "ů", Key::None},
      {GLFW_KEY_Q, nullptr, Key::Q}, // no name known: the key code
      {GLFW_KEY_KP_7, "7", Key::Num7},
      {GLFW_KEY_ESCAPE, nullptr, Key::Escape},
      {GLFW_KEY_F6, nullptr, Key::F6},
      {GLFW_KEY_KP_ENTER, nullptr, Key::Enter},
      {GLFW_KEY_UNKNOWN, "j", Key::J}, // a key GLFW has no code for, named by the layout
      {GLFW_KEY_UNKNOWN, nullptr, Key::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_from_glfw(c.glfw_key, c.layout_name), c.key)
        << c.glfw_key << " " << (c.layout_name ? c.layout_name : "");
}

TEST(Image, PngRoundTripAndWriteErrors) {
  Image image{3, 2, {}};
  for (int i = 0; i < 6; ++i)
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(40 * i), 7, 200, 255});
  const auto png = encode_png(image);
  ASSERT_TRUE(png);
  const auto back = decode_image(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, image.rgba);

  EXPECT_FALSE(decode_image(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(decode_image(std::vector<std::uint8_t>{}));
  const auto dir = std::filesystem::temp_directory_path();
  EXPECT_EQ(write_image_file(dir / "kovra_no_extension", image).error(),
            "formát obrázku nelze určit: soubor nemá příponu");
  EXPECT_EQ(write_image_file(dir / "kovra_x.bmpx", image).error(), "neznámý formát obrázku '.bmpx'");
  EXPECT_EQ(write_image_file(dir / "kovra_x.png", Image{2, 2, {1, 2}}).error(), "špatná velikost snímku");
  EXPECT_FALSE(write_image_file("/nonexistent-folder/x.png", image));
}

// Icon mipmaps are made on the CPU: the rounded average of each 2 × 2 block, odd edges repeating
// their last row or column, down to 1 × 1.
TEST(Image, MipmapLevelsAverageTwoByTwoBlocks) {
  auto grey = [](std::initializer_list<std::uint8_t> values, int w, int h) {
    Image im{w, h, {}};
    for (std::uint8_t v : values)
      im.rgba.insert(im.rgba.end(), {v, v, v, v});
    return im;
  };
  struct Case {
    const char* what;
    Image in;
    int w, h;
    std::vector<std::uint8_t> grey_out;
  };
  const Case cases[] = {
      {"2 x 2 rounds half up", grey({0, 1, 1, 1}, 2, 2), 1, 1, {1}},
      {"4 x 2", grey({0, 4, 8, 8, 4, 0, 8, 8}, 4, 2), 2, 1, {2, 8}},
      {"3 x 1 repeats its last column", grey({0, 4, 200}, 3, 1), 1, 1, {2}},
      {"1 x 3 keeps its width", grey({10, 20, 90}, 1, 3), 1, 1, {15}},
      {"1 x 1 is the last level", grey({7}, 1, 1), 0, 0, {}},
      {"pixels not matching the size", Image{2, 2, {1, 2, 3}}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image out = mipmap_level_below(c.in);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    std::vector<std::uint8_t> channel;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      EXPECT_EQ(out.rgba[i], out.rgba[i + 3]);
      channel.push_back(out.rgba[i]);
    }
    EXPECT_EQ(channel, c.grey_out);
  }
  // A 64 x 64 icon goes down through 32, 16, 8, 4, 2 and 1.
  Image level{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 200)};
  int levels = 0;
  while ((level = mipmap_level_below(level)).width > 0) {
    ++levels;
    EXPECT_EQ(level.rgba[0], 200);
  }
  EXPECT_EQ(levels, 6);
}

TEST(Storage, DataFolderRules) {
  ScopedEnv env;
  env.set("APPDATA", "/a");
  env.set("XDG_DATA_HOME", "/x");
  env.set("HOME", "/h");
  EXPECT_EQ(app_data_folder("Kovra"), std::filesystem::path("/a/Kovra"));
  env.set("APPDATA", "");
  EXPECT_EQ(app_data_folder("Kovra"), std::filesystem::path("/x/Kovra"));
  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(app_data_folder("Kovra"), std::filesystem::path("/h/.local/share/Kovra"));
  env.set("HOME", nullptr);
  EXPECT_EQ(app_data_folder("Kovra"), std::nullopt);
}

TEST(Storage, FlushReplacesTheFileWhole) {
  const test::TempDir temp;
  const auto& dir = temp.path;
  Storage s(dir / "deep" / "storage.txt");
  s.set("a", "1");
  ASSERT_TRUE(s.flush());
  s.set("a", "2");
  s.set("b", "line\nbreak");
  ASSERT_TRUE(s.flush());
  const auto back = Storage::open(dir / "deep" / "storage.txt");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries(), s.entries());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "deep"), {}), 1);
}

TEST(RepaintSignal, EarliestRequestWinsAcrossThreads) {
  std::atomic<int> wakes = 0;
  RepaintSignal signal([] { return 100.0; }, [&] { ++wakes; });
  EXPECT_EQ(signal.deadline(), RepaintSignal::kNever);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i)
        signal.request_repaint_after(0.5 + 0.001 * ((i * 7 + t) % 1000));
    });
  for (auto& t : threads)
    t.join();
  EXPECT_DOUBLE_EQ(signal.deadline(), 100.5);
  EXPECT_GE(wakes.load(), 1);
  // A later deadline does not wake the loop again.
  const int before = wakes.load();
  signal.request_repaint_after(2.0);
  EXPECT_EQ(wakes.load(), before);
  signal.begin_frame(100.4); // not due yet
  EXPECT_DOUBLE_EQ(signal.deadline(), 100.5);
  signal.begin_frame(100.5);
  EXPECT_EQ(signal.deadline(), RepaintSignal::kNever);
  signal.request_repaint();
  EXPECT_DOUBLE_EQ(signal.deadline(), 100.0);
}

// A button the clicks land on: it counts the clicks it takes (press and release over it) and the
// double clicks, as the panels' rows read them.
class ClickTarget : public Application {
public:
  void update(FrameContext&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("cil", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::Button("Díly", ImVec2(200, 100)))
      ++clicks;
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      ++double_clicks;
    ImGui::End();
  }
  int clicks = 0;
  int double_clicks = 0;
};

// Clicks that come faster than the frames: each press and release reaches the GUI in a frame of
// its own, and two presses close in time read as a double click however slow the frames that
// hand them on are.
TEST(ButtonEvents, ClicksWithinOneFrameAllRegister) {
  struct Case {
    const char* name;
    std::vector<double> click_times; // within the frame that follows them
    double frame_seconds;            // the clock's step from one frame to the next
    int clicks, double_clicks;
  };
  const Case cases[] = {
      {"a double click within one frame", {0.0, 0.08}, 1.0 / 60.0, 2, 1},
      {"a double click within one slow frame", {0.0, 0.08}, 0.5, 2, 1},
      {"two clicks at the same instant", {0.0, 0.0}, 0.5, 2, 1},
      {"two clicks too far apart within one long frame", {0.0, 0.6}, 1.0, 2, 0},
      {"a triple click", {0.0, 0.05, 0.1}, 0.5, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrameDriver driver(400.0f, 300.0f);
    ClickTarget app;
    driver.move_pointer(100.0f, 50.0f);
    driver.frame(app); // the GUI learns where the pointer is
    driver.set_time(10.0);
    driver.frame(app);
    const double start = driver.time();
    for (const double t : c.click_times) {
      driver.set_time(start + t);
      driver.click();
    }
    driver.set_time(start + c.frame_seconds);
    for (int i = 0; i < 10; ++i) {
      driver.frame(app);
      driver.advance(c.frame_seconds);
    }
    EXPECT_EQ(app.clicks, c.clicks);
    EXPECT_EQ(app.double_clicks, c.double_clicks);
  }
}

// Three text fields in a window, the first with the keyboard. The toolkit hands the keyboard to the
// next field as the frame after the Tab begins, and a field reads no key in the frame it takes the
// keyboard: the window's key queue keeps the keys typed right after Tab for the frame after that.
TEST(KeyEvents, TheKeysTypedRightAfterTabAllReachTheNextField) {
  using test::TextKey;
  using test::TextKeyStep;
  struct Case {
    const char* name;
    std::vector<std::vector<TextKeyStep>> frames; // before each frame; the first frame's come after the Tab
    std::string second;                           // the second field's text then
    bool second_active;
  };
  const Case cases[] = {
      {"digits in the frame of the Tab", {{"12"}}, "12", true},
      {"digits in the frame after it", {{}, {"12"}}, "12", true},
      {"digits in both", {{"1"}, {"2"}}, "12", true},
      {"Backspace among them", {{"13", TextKey{Key::Backspace, {}}}, {"2"}}, "12", true},
      {"Enter right after them", {{"12", TextKey{Key::Enter, {}}}}, "12", false},
      {"Esc right after the Tab", {{TextKey{Key::Escape, {}}}}, "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrameDriver driver(400.0f, 300.0f);
    std::string texts[3] = {"a", "b", "c"};
    ImGuiID ids[3] = {};
    bool focus = true;
    test::LambdaApplication app([&](FrameContext&) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("pole", nullptr, ImGuiWindowFlags_NoDecoration);
      for (int i = 0; i < 3; ++i) {
        if (i == 0 && focus)
          ImGui::SetKeyboardFocusHere();
        ImGui::PushID(i);
        ImGui::InputText("##t", &texts[i]);
        ids[i] = ImGui::GetItemID();
        ImGui::PopID();
      }
      focus = false;
      ImGui::End();
    });
    for (int i = 0; i < 3; ++i)
      driver.frame(app);
    ASSERT_EQ(ImGui::GetActiveID(), ids[0]);
    driver.tap(Key::Tab);
    for (const std::vector<TextKeyStep>& frame : c.frames) {
      for (const TextKeyStep& step : frame) {
        if (const auto* t = std::get_if<std::string>(&step))
          driver.type_keys(*t);
        else
          driver.tap(std::get<TextKey>(step).key, std::get<TextKey>(step).mods);
      }
      driver.frame(app);
    }
    for (int i = 0; i < 6; ++i)
      driver.frame(app);
    EXPECT_EQ(texts[0], "a");
    EXPECT_EQ(texts[1], c.second);
    EXPECT_EQ(texts[2], "c");
    EXPECT_EQ(ImGui::GetActiveID() == ids[1], c.second_active);
  }
}

// Where a frame saw the pointer and whether it saw the primary button down.
struct Seen {
  float x, y;
  bool down;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "(" << s.x << ", " << s.y << (s.down ? ", down)" : ", up)");
  }
};

// Pointer events that all came before one slow frame: each press, move and release reaches the
// GUI where it happened, a drag with its button held at its last place before the release, and a
// pointer only moving takes one frame as before.
TEST(PointerEvents, EachPressMoveAndReleaseIsSeenWhereItHappened) {
  struct Event {
    bool move;
    float x, y; // a move's
    bool down;  // a button's (the primary)
  };
  const auto move = [](float x, float y) { return Event{true, x, y, false}; };
  const Event press{false, 0, 0, true}, release{false, 0, 0, false};
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<Seen> frames; // frame by frame; the last stays
  };
  const Case cases[] = {
      {"a quick drag",
       {move(20, 20), press, move(60, 40), move(100, 80), release},
       {{20, 20, true}, {100, 80, true}, {100, 80, false}}},
      {"a press and release after a move", {move(50, 60), press, release}, {{50, 60, true}, {50, 60, false}}},
      {"moves that lead up to a click",
       {move(30, 30), move(50, 60), press, release},
       {{50, 60, true}, {50, 60, false}}},
      {"a click, then the pointer moves on",
       {move(30, 30), press, release, move(90, 70)},
       {{30, 30, true}, {30, 30, false}, {90, 70, false}}},
      {"the pointer only moving", {move(30, 30), move(50, 60), move(90, 70)}, {{90, 70, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrameDriver driver(400.0f, 300.0f);
    std::vector<Seen> seen;
    test::LambdaApplication app([&](FrameContext& frame) {
      const ImGuiIO& io = ImGui::GetIO();
      const Seen now{io.MousePos.x, io.MousePos.y, io.MouseDown[0]};
      EXPECT_EQ(frame.input->pointer.x, now.x);
      EXPECT_EQ(frame.input->pointer.y, now.y);
      seen.push_back(now);
    });
    driver.move_pointer(10.0f, 10.0f);
    driver.frame(app);
    seen.clear();
    for (const Event& e : c.events) {
      if (e.move)
        driver.queue_move(e.x, e.y);
      else
        driver.queue_button(0, e.down);
    }
    for (int i = 0; i < 6; ++i) {
      driver.frame(app);
      driver.advance(0.5);
    }
    std::vector<Seen> expected = c.frames;
    expected.resize(seen.size(), c.frames.back());
    EXPECT_EQ(seen, expected);
  }
}

TEST(Fonts, CzechLettersAtEveryBakedSize) {
  FakeFrameDriver driver;
  ASSERT_TRUE(driver.fonts().dejavu);
  for (float size : kFontSizes) {
    for (FontStyle style : {FontStyle::Regular, FontStyle::Bold}) {
      ImFont* f = driver.fonts().get(style, size);
      ASSERT_NE(f, nullptr);
      EXPECT_FLOAT_EQ(f->FontSize, size);
      for (ImWchar c : {u'ř', u'ě', u'š', u'č', u'ž', u'ý', u'á', u'í', u'é', u'ů', u'ú', u'ň', u'ť', u'ď',
                        u'Ř', u'°', u'×', u'…', u'–'})
        EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << size << " " << static_cast<int>(c);
    }
  }
  EXPECT_NE(driver.fonts().get(FontStyle::Regular, 12.5f), driver.fonts().get(FontStyle::Bold, 12.5f));
  EXPECT_FLOAT_EQ(driver.fonts().get(FontStyle::Regular, 12.4f)->FontSize, 12.5f);
}

// The window bakes the fonts on a thread of its own while it opens: the atlas must come out as one
// baked where it is needed, glyph for glyph, with the fonts pointing into that atlas.
TEST(Fonts, BakedBesideTheStartTheyAreTheSameAtlas) {
  ImFontAtlas here, beside;
  const Fonts direct = bake_fonts(here);
  FontBaker baker(beside);
  const Fonts baked = baker.join();
  ASSERT_EQ(baked.dejavu, direct.dejavu);
  unsigned char *a = nullptr, *b = nullptr;
  int aw = 0, ah = 0, bw = 0, bh = 0;
  here.GetTexDataAsAlpha8(&a, &aw, &ah);
  beside.GetTexDataAsAlpha8(&b, &bw, &bh);
  ASSERT_EQ(std::pair(bw, bh), std::pair(aw, ah));
  EXPECT_TRUE(std::equal(a, a + static_cast<std::size_t>(aw) * ah, b));
  for (std::size_t style = 0; style < 2; ++style)
    for (std::size_t i = 0; i < kFontSizes.size(); ++i) {
      const ImFont* f = baked.baked[style][i];
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->ContainerAtlas, &beside);
      EXPECT_FLOAT_EQ(f->FontSize, direct.baked[style][i]->FontSize);
      EXPECT_EQ(f->Glyphs.Size, direct.baked[style][i]->Glyphs.Size);
    }
}

TEST(UrlScheme, DesktopEntryQuotesTheProgram) {
  const std::string entry = url_desktop_entry("/opt/my apps/ko\"v$ra%1");
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/ko\\\"v\\$ra%%1\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/kovra;\n"), std::string::npos);
}

TEST(UrlScheme, RegisterWritesAndRemovesTheUserEntry) {
  const test::TempDir temp;
  const auto& dir = temp.path;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.c_str());
  env.set("PATH", "");                       // xdg-mime is not run on the test machine's own settings
  EXPECT_FALSE(register_url_protocol(true)); // the entry is written, xdg-mime cannot be found
  const auto file = dir / "applications" / kUrlDesktopFile;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("x-scheme-handler/kovra"), std::string::npos);
  EXPECT_TRUE(register_url_protocol(false));
  EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace kovra::app::platform
