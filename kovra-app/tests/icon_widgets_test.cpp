// The icon widgets through the fake frame driver, as a user points and clicks: the browser row's
// eye toggle, the menu row with a shortcut, and the icon button with a pack image or a painted
// picture.

#include <map>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app::ui {
namespace {

using test::find_text;

const ImVec2 kOrigin(40, 40);

// One window at kOrigin of the given width, the widgets drawn inside it each frame.
class WidgetDriver {
public:
  WidgetDriver(float width, std::function<void(const platform::Fonts*)> draw)
      : app_([width, draw = std::move(draw)](platform::FrameContext& f) {
          ImGui::SetNextWindowPos(kOrigin);
          ImGui::SetNextWindowSize(ImVec2(width, 200));
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
          ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          draw(f.fonts);
          ImGui::End();
          ImGui::PopStyleVar();
        }) {}
  platform::FakeFrameDriver& driver() { return driver_; }
  void frames(int n = 1) { test::run_frames(driver_, app_, n); }
  void hover(ImVec2 p) { test::hover_at(driver_, app_, p, 3); }
  void click(ImVec2 p) { test::click_at(driver_, app_, p, 1); }

private:
  platform::FakeFrameDriver driver_{800, 600};
  test::LambdaApplication app_;
};

const ImU32 kBaseGrey = to_imu32({96, 102, 112, 255});
const ImU32 kEyeGrey = to_imu32(kIconHiddenGrey);

TEST(HideShowToggle, EyeFollowsTheVisibility) {
  struct Case {
    int visibility;
    std::optional<ImU32> pupil; // the eye's filled pupil colour, none without an eye
    const char* tooltip;
  };
  for (const Case& c : {Case{kHidden, kEyeGrey, "Zobrazit"}, Case{kShown, kBaseGrey, "Skrýt"},
                        Case{kNotSwitchable, std::nullopt, nullptr}}) {
    int toggles = 0, label_clicks = 0;
    // The item's icon is the folder, whose colours are its own, so any grey is the eye's.
    WidgetDriver w(400, [&](const platform::Fonts* fonts) {
      const auto r =
          hide_show_toggle(fonts, c.visibility, IconRef{{}, PaintedIcon::Folder}, "Těleso 1", false);
      toggles += r.toggle_clicked ? 1 : 0;
      label_clicks += r.label.clicked ? 1 : 0;
    });
    w.frames(2);
    const ImVec2 eye_centre(kOrigin.x + 9, kOrigin.y + 9);
    const auto pupil = test::rect_of_fill(c.pupil.value_or(kEyeGrey));
    const auto other = test::rect_of_fill(c.visibility == kShown ? kEyeGrey : kBaseGrey);
    EXPECT_FALSE(other) << c.visibility;
    const auto label = find_text("Těleso 1");
    ASSERT_TRUE(label) << test::all_drawn_text();
    if (c.pupil) {
      ASSERT_TRUE(pupil) << c.visibility;
      EXPECT_TRUE(pupil->contains(eye_centre));
      // Icon box and item box of 18 each, then the label.
      EXPECT_GE(label->rect.min.x, kOrigin.x + 36);
      w.hover(eye_centre);
      EXPECT_TRUE(find_text(c.tooltip)) << test::all_drawn_text();
    } else {
      EXPECT_FALSE(pupil);
      EXPECT_LT(label->rect.min.x, kOrigin.x + 30); // only the item's icon before it
    }
    w.click(eye_centre);
    EXPECT_EQ(toggles, c.pupil ? 1 : 0) << c.visibility;
    w.click(label->rect.centre());
    EXPECT_EQ(label_clicks, 1) << c.visibility;
    EXPECT_EQ(toggles, c.pupil ? 1 : 0) << c.visibility;
  }
}

TEST(HideShowToggle, HighlightedLabelIsAccentOnTheHoverFill) {
  WidgetDriver w(400, [&](const platform::Fonts* fonts) {
    hide_show_toggle(fonts, kNotSwitchable, IconRef{{}, PaintedIcon::Folder}, "Skica 2", true);
  });
  w.frames(2);
  const auto label = find_text("Skica 2");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->colour, kHighlightText);
  EXPECT_EQ(test::fill_at(label->rect.centre()), kHoverFill);
}

TEST(MenuItemWithShortcut, NarrowMenuStillTakesTwoHundredPoints) {
  struct Case {
    float menu_width, row_width;
    std::optional<std::string_view> shortcut;
  };
  // (Text beyond a narrow window is clipped away, so the shortcut is read in a wide one.)
  for (const Case& c : {Case{150, 200, std::nullopt}, Case{300, 300, "Ctrl+S"}}) {
    int clicks = 0;
    WidgetDriver w(c.menu_width, [&](const platform::Fonts* fonts) {
      clicks += menu_item_with_shortcut(fonts, "Uložit", IconRef{{}, PaintedIcon::Save}, c.shortcut) ? 1 : 0;
    });
    w.hover(ImVec2(kOrigin.x + 60, kOrigin.y + 12));
    const auto label = find_text("Uložit");
    ASSERT_TRUE(label) << test::all_drawn_text();
    EXPECT_NEAR(label->rect.min.x, kOrigin.x + 30, 1.5f);
    EXPECT_NEAR(label->rect.centre().y, kOrigin.y + 12, 2.0f);
    EXPECT_EQ(label->colour, kTextColour);
    const auto fill = test::rect_of_fill(kHoverFill);
    ASSERT_TRUE(fill);
    // The solid part of the rounded fill, half a point inside its edges.
    EXPECT_NEAR(fill->max.x - fill->min.x, c.row_width - 1.0f, 0.01f);
    EXPECT_NEAR(fill->max.y - fill->min.y, 24.0f - 1.0f, 0.01f);
    if (c.shortcut) {
      const auto shortcut = find_text(*c.shortcut);
      ASSERT_TRUE(shortcut) << test::all_drawn_text();
      // Right-aligned 6 points inside the 200-point row.
      EXPECT_NEAR(shortcut->rect.max.x, kOrigin.x + c.row_width - 6, 1.5f);
      EXPECT_EQ(shortcut->colour, kGreyText);
    } else {
      EXPECT_EQ(test::drawn_texts().size(), 1u) << test::all_drawn_text();
    }
    w.click(ImVec2(kOrigin.x + 100, kOrigin.y + 12));
    EXPECT_EQ(clicks, 1);
  }
}

TEST(IconButton, SelectedFillAndPackImageOrPaintedPicture) {
  bool selected = true;
  int clicks = 0;
  WidgetDriver w(400, [&](const platform::Fonts*) {
    clicks +=
        icon_button("extrude", IconRef{"extrude", PaintedIcon::Extrude}, 30, selected, "Vysunutí").clicked;
    ImGui::SameLine();
    icon_button("sk_line", IconRef{"sk_line", PaintedIcon::Sketch}, 30, false, "Úsečka");
    ImGui::SameLine();
    icon_button("sk_project", IconRef{"sk_project", PaintedIcon::Sketch}, 30, false, "Promítnout");
  });
  w.frames(2);
  const auto sel = test::rect_of_fill(kIconButtonSelected);
  ASSERT_TRUE(sel);
  // The solid part of the rounded fill, half a point inside its edges. The anti-aliasing offsets come
  // from the processor's approximate reciprocal square root, which differs in the last bits between
  // processor makers.
  EXPECT_NEAR(sel->min.x, kOrigin.x + 0.5f, 1e-3f);
  EXPECT_NEAR(sel->max.x - sel->min.x, 29.0f, 1e-3f);
  EXPECT_TRUE(test::fill_near(ImVec2(kOrigin.x + 2.0f, kOrigin.y + 15), 1.0f, kIconButtonSelected));
  // Painted: the extrude arrow's accent is drawn, no image.
  EXPECT_TRUE(test::rect_of_fill(to_imu32({43, 124, 211, 255})));
  w.hover(ImVec2(kOrigin.x + 15, kOrigin.y + 15));
  EXPECT_TRUE(find_text("Vysunutí"));
  w.click(ImVec2(kOrigin.x + 15, kOrigin.y + 15));
  EXPECT_EQ(clicks, 1);

  // A pack with images for two of the ids: those are drawn as images, the third stays painted.
  const platform::Image image{2, 2, std::vector<std::uint8_t>(16, 255)};
  IconTextures textures;
  auto store = std::make_shared<platform::CountingTextureStore>();
  textures.emplace("extrude", platform::Texture(store, image, "icon_t_extrude"));
  textures.emplace("sk_line", platform::Texture(store, image, "icon_t_sk_line"));
  const ImTextureID extrude_id = textures.at("extrude").id(), line_id = textures.at("sk_line").id();
  icon_pack_memory_store(w.driver().gui(), "t", std::move(textures));
  w.driver().move_pointer(600, 500);
  w.frames(2);
  struct Drawn {
    ImVec2 uv_min{1, 1}, uv_max{0, 0};
    ImU32 colour = 0;
    int count = 0;
  };
  std::map<ImTextureID, Drawn> images;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != extrude_id && cmd.TextureId != line_id)
        continue;
      Drawn& d = images[cmd.TextureId];
      ++d.count;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
        d.uv_min = ImVec2(std::min(d.uv_min.x, v.uv.x), std::min(d.uv_min.y, v.uv.y));
        d.uv_max = ImVec2(std::max(d.uv_max.x, v.uv.x), std::max(d.uv_max.y, v.uv.y));
        d.colour = v.col;
      }
    }
  }
  ASSERT_EQ(images.size(), 2u);
  // The whole image for a model command, the central part for a sketch tool; white without a tint.
  EXPECT_FLOAT_EQ(images[extrude_id].uv_min.x, 0.0f);
  EXPECT_FLOAT_EQ(images[extrude_id].uv_max.y, 1.0f);
  EXPECT_FLOAT_EQ(images[line_id].uv_min.x, 0.2f);
  EXPECT_FLOAT_EQ(images[line_id].uv_max.y, 0.8f);
  EXPECT_EQ(images[extrude_id].colour, IM_COL32_WHITE);
  // The third button ("sk_project") has no image and still paints its picture (33's pencil).
  EXPECT_TRUE(test::rect_of_fill(to_imu32({232, 138, 26, 255})));
}

TEST(IconForCommand, CentralPartAndTint) {
  struct Case {
    std::string_view id;
    bool central;
  };
  for (const Case& c :
       {Case{"sk_line", true}, Case{"c_coincident", true}, Case{"c_equal", false}, Case{"c_smooth", false},
        Case{"sk_finish", false}, Case{"sk_project", false}, Case{"c_symmetric", false},
        Case{"sk_construction", false}, Case{"extrude", false}, Case{"press_pull", false}, Case{"", false}})
    EXPECT_EQ(icon_uses_central_part(c.id), c.central) << c.id;
  EXPECT_EQ(icon_image_tint(true), premul(110, 110, 110, 110));
  EXPECT_EQ(icon_image_tint(false), IM_COL32_WHITE);
}

} // namespace
} // namespace kovra::app::ui
