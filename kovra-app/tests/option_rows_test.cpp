// Option rows through the fake frame driver, as a user picks options: the selected text, "?" for
// a value no row describes, the popup's entries and marks, the stored value; and the row lists of
// metric threads.

#include "kovra-app/src/ui/panel/option_rows.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/support/panel_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::ui {
namespace {

using test::find_text;
using test::PanelDriver;

// The entries of the open drop-down, top to bottom: the texts its popup window drew.
std::vector<std::string> popup_entries() {
  const ImGuiWindow* popup = nullptr;
  for (const ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->WasActive)
      popup = w;
  if (!popup)
    return {};
  std::vector<test::DrawnText> all = test::drawn_texts();
  std::erase_if(all, [&](const test::DrawnText& t) { return t.list != popup->DrawList; });
  std::ranges::sort(all, {}, [](const test::DrawnText& t) { return t.rect.min.y; });
  std::vector<std::string> out;
  for (const auto& t : all)
    out.push_back(t.text);
  return out;
}

// A marked entry is drawn on the style's header colour.
bool some_entry_marked() {
  return test::rect_of_fill(ImGui::GetColorU32(ImGuiCol_Header)).has_value();
}

TEST(OptionCombo, UnknownValueShowsAQuestionMarkAndMarksNoEntry) {
  auto value = static_cast<ExtentChoice>(7);
  PanelDriver panel([&] { option_combo<ExtentChoice>(nullptr, "ex_ext", "Rozsah", value, kExtentRows); });
  panel.frames(2);
  ASSERT_TRUE(find_text("Rozsah"));
  const auto shown = find_text("?");
  ASSERT_TRUE(shown) << test::all_drawn_text();
  panel.click(shown->rect.centre());
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"Vzdálenost", "Na objekt", "Vše"}));
  EXPECT_FALSE(some_entry_marked());
  EXPECT_EQ(value, static_cast<ExtentChoice>(7)); // unchanged until a row is picked

  panel.click_text("Na objekt");
  EXPECT_EQ(value, ExtentChoice::to_object);
  panel.frames(2);
  EXPECT_TRUE(find_text("Na objekt")); // the selected text
  EXPECT_FALSE(find_text("Vše"));      // and the popup closed

  // Open again: the current value's entry is marked.
  panel.click_text("Na objekt");
  EXPECT_TRUE(some_entry_marked());
}

// The same option type in two row orders keeps the values: "Rozestup" is 1 in both.
TEST(OptionCombo, TwoRowOrdersStoreTheSameValue) {
  struct Case {
    const char* combo_id;
    std::span<const OptionRow<doc::PatternDistribution>> rows;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"pa_pk", kPatternSpacingRows, {"Rozsah", "Rozestup"}},
      {"pa_d1_dk", kPatternDirSpacingRows, {"Rozestup", "Rozsah"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combo_id);
    auto value = doc::PatternDistribution::extent;
    PanelDriver panel(
        [&] { option_combo<doc::PatternDistribution>(nullptr, c.combo_id, "Rozložení", value, c.rows); });
    panel.frames(2);
    const auto shown = find_text("Rozsah");
    ASSERT_TRUE(shown);
    panel.click(shown->rect.centre());
    EXPECT_EQ(popup_entries(), c.entries);
    panel.click_text("Rozestup");
    EXPECT_EQ(static_cast<int>(value), 1);
  }
}

TEST(OptionCombo, OperationRow) {
  auto op = doc::Operation::new_body;
  bool shell_rounded = false;
  PanelDriver panel([&] {
    operation_combo(nullptr, "ex_op", op);
    option_combo(nullptr, kShellType, shell_rounded);
  });
  panel.frames(2);
  const auto label = find_text("Operace");
  ASSERT_TRUE(label);
  const auto shown = find_text("Nové těleso");
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->rect.centre().y, label->rect.centre().y, 3.0f); // the same grid row
  panel.click(shown->rect.centre());
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"Nové těleso", "Spojit", "Odebrat", "Průnik"}));
  panel.click_text("Odebrat");
  EXPECT_EQ(op, doc::Operation::cut);

  panel.click_text("Ostrý");
  panel.click_text("Zaoblený");
  EXPECT_TRUE(shell_rounded);
}

TEST(OptionCombo, JointAxisRowFollowsTheMotion) {
  struct Case {
    doc::JointMotion motion;
    const char* label; // none: no row
  };
  const Case cases[] = {
      {doc::JointMotion::rigid, nullptr},       {doc::JointMotion::revolute, "Osa pohybu"},
      {doc::JointMotion::slider, "Osa pohybu"}, {doc::JointMotion::cylindrical, "Osa pohybu"},
      {doc::JointMotion::planar, "Normála"},    {doc::JointMotion::ball, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.motion));
    auto axis = doc::JointAxis::z;
    PanelDriver panel([&] { joint_axis_combo(nullptr, c.motion, axis); });
    panel.frames(2);
    EXPECT_EQ(find_text("Z").has_value(), c.label != nullptr);
    EXPECT_EQ(find_text("Osa pohybu").has_value(), c.label && std::string_view(c.label) == "Osa pohybu");
    EXPECT_EQ(find_text("Normála").has_value(), c.label && std::string_view(c.label) == "Normála");
  }
}

TEST(ThreadRows, SizesThatFitTheMeasuredFace) {
  struct Case {
    std::optional<ThreadFace> face;
    std::vector<std::string> sizes;
  };
  const Case cases[] = {
      {ThreadFace{false, 8.5}, {}},       // a shaft between M8 and M10 fits neither
      {ThreadFace{true, 10.2}, {"M12"}},  // between M12's minor diameter and 12
      {ThreadFace{false, 12.1}, {"M12"}}, // |12.1 − 12| ≤ 0.24
      {ThreadFace{true, 12.0}, {"M12", "M14 (2. volba)"}},
      {ThreadFace{false, 1.5}, {}}, // M1.6 allows 0.032 only
      {ThreadFace{false, 1.59}, {"M1.6"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ThreadSize* s : thread_sizes_for(c.face))
      got.push_back(thread_size_text(*s));
    EXPECT_EQ(got, c.sizes) << c.face->diameter;
  }
  EXPECT_EQ(thread_sizes_for(std::nullopt).size(), kThreadSizes.size());
  EXPECT_EQ(thread_size_text(kThreadSizes[12]), "M14 (2. volba)");
  EXPECT_EQ(thread_size_text(kThreadSizes[1]), "M1.2");
}

TEST(ThreadRows, PitchEntries) {
  const auto texts = [](double size) {
    std::vector<std::string> out;
    for (const auto& [pitch, text] : thread_pitch_entries(size))
      out.push_back(text);
    return out;
  };
  EXPECT_EQ(texts(12.0), (std::vector<std::string>{"Hrubé", "1.5 mm (jemně)", "1.25 mm (jemně)"}));
  EXPECT_EQ(texts(14.0), (std::vector<std::string>{"Hrubé", "1.5 mm (jemně)"}));
  EXPECT_EQ(texts(0.0), (std::vector<std::string>{"Hrubé"})); // no size chosen
  EXPECT_EQ(thread_pitch_entries(12.0)[2].first, 1.25);
}

// The size list in its drop-down: only the automatic entry for the 8.5 mm shaft; picking M12 for
// the 10.2 mm hole sets the size and goes back to the coarse pitch.
TEST(ThreadRows, SizeListInItsPopup) {
  for (const double hole : {0.0, 10.2}) {
    double size = 0.0, pitch = 0.75;
    const std::optional<ThreadFace> face =
        hole > 0 ? std::optional(ThreadFace{true, hole}) : std::optional(ThreadFace{false, 8.5});
    PanelDriver panel([&] {
      grid_row_begin(nullptr, "Velikost");
      ImGui::SetNextItemWidth(150);
      if (ImGui::BeginCombo("##th_size", size == 0 ? "Podle plochy" : "M?")) {
        thread_size_choice_items(size, pitch, "Podle plochy (M12)", face);
        ImGui::EndCombo();
      }
    });
    panel.frames(2);
    panel.click_text("Podle plochy");
    const auto automatic = find_text("Podle plochy (M12)");
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(some_entry_marked()); // size 0: the automatic entry
    const std::vector<std::string> entries = popup_entries();
    if (hole == 0) {
      EXPECT_EQ(entries, (std::vector<std::string>{"Podle plochy (M12)"}));
      continue;
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Podle plochy (M12)", "M12"}));
    panel.click_text("M12");
    EXPECT_EQ(size, 12.0);
    EXPECT_EQ(pitch, 0.0);
  }
}

// Entry lists in a drop-down the panel builds itself: the root component shows the name the
// caller gives and the others their names in the document; the icon pack list starts with the
// painted icons (the empty pack); a construction origin beyond its slot's list is clamped.
TEST(RowLists, ComponentsIconPacksAndConstructionOrigins) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  doc::Document& d = *app.real_document();
  const auto comp = doc::doc_add_component(d, "Víko", std::nullopt);
  ASSERT_TRUE(comp);
  doc::doc_wait_recompute(d);

  std::optional<doc::CompId> parent = *comp;
  const std::optional<doc::CompId> listed[] = {std::nullopt, *comp, doc::CompId{999}};
  std::string pack = "kovra";
  const std::vector<std::string> packs = {"kovra", "tmava"};
  std::uint8_t origin = 3;
  int open = 0; // which drop-down is open: 0 components, 1 packs, 2 origins
  PanelDriver panel([&] {
    grid_row_begin(nullptr, "Rozbalovací");
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##list", "vybrat")) {
      if (open == 0)
        component_choice_items(parent, listed, &d, "Bez názvu 1");
      else if (open == 1)
        icon_pack_choice_items(pack, packs);
      else
        construct_method_choice_items(origin, ConstructSlotKind::point);
      ImGui::EndCombo();
    }
  });
  panel.frames(2);
  panel.click_text("vybrat");
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"Bez názvu 1", "Víko"})); // 999: no name
  EXPECT_TRUE(some_entry_marked());
  panel.click_text("Bez názvu 1");
  EXPECT_EQ(parent, std::nullopt);

  open = 1;
  panel.click_text("vybrat");
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"kreslené (bez sady)", "kovra", "tmava"}));
  panel.click_text("kreslené (bez sady)");
  EXPECT_EQ(pack, "");
  EXPECT_EQ(icon_pack_selected_text(pack), "kreslené (bez sady)");

  open = 2;
  panel.click_text("vybrat");
  EXPECT_EQ(origin, 1); // clamped into "-", "Počátek"
  EXPECT_EQ(popup_entries(), (std::vector<std::string>{"-", "Počátek"}));
  EXPECT_TRUE(some_entry_marked());
}

TEST(RowLists, SelectedTexts) {
  EXPECT_EQ(doc_unit_name(doc::Unit::in), "Palec (in)");
  EXPECT_EQ(doc_unit_name(doc::Unit::deg), "Stupeň (deg)");
  EXPECT_EQ(doc_unit_name(doc::Unit::none), "Bez jednotky");
  EXPECT_EQ(drawing_unit_selected_text(0, "cm"), "Ze souboru (cm)");
  EXPECT_EQ(drawing_unit_selected_text(0, std::nullopt), "Ze souboru (neuvedeno, mm)");
  EXPECT_EQ(drawing_unit_selected_text(4, std::nullopt), "in");
  EXPECT_EQ(option_text<bool>(kThreadSideRows, true), "Vnitřní (do díry)");
  EXPECT_EQ(option_text<doc::Operation>(kBooleanOpRows, doc::Operation::new_body), "?"); // no new body there
}

} // namespace
} // namespace kovra::app::ui
