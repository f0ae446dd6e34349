// The floating value fields through the fake frame driver, typed into as a user would: labels of
// one field and of two, Tab and Shift+Tab round the fields, decimal commas, an anchor behind the
// eye, Enter that confirms a real extrusion on a real document, and Enter that waits while the
// document recomputes and commits once it is done.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/float_fields.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/text_keys.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

using platform::Key;

struct Fields {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<test::MarkScript> script = std::make_shared<test::MarkScript>();

  explicit Fields(std::unique_ptr<doc::StepEvaluator> evaluator = eval::make_step_evaluator(0.05)) {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(std::move(evaluator)));
    test::start(driver, *app);
    // A linear handle up from the origin; the box sits at its grip.
    script->handles = {{10.0, {0, 0, 0}, {0, 0, 1}}};
    script->infos = {HandleInfo{}};
    script->anchor = HandleAnchor{0};
  }
  void open(std::vector<ui::ValueField> fields) {
    script->fields = std::move(fields);
    start_tool(*app, std::make_unique<test::MarkTool>(script), {});
    ASSERT_TRUE(app->tool_session);
    frames();
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  }
  void type(const std::string& text) {
    driver.type(text);
    frames();
  }
  void press(Key key, platform::Modifiers mods = {}) {
    driver.press(key, mods);
    frames();
  }
  void tap(Key key, platform::Modifiers mods = {}) {
    driver.tap(key, mods);
    frames();
  }
  [[nodiscard]] const std::string& text(std::size_t i) const { return script->fields[i].text; }
  [[nodiscard]] bool box_shown() const {
    const ImGuiWindow* w = ImGui::FindWindowByName("float_field_area");
    return w && w->WasActive;
  }
};

ui::ValueField length(const char* label, const char* text) {
  return ui::ValueField(label, text, doc::Unit::mm);
}

TEST(FloatFields, OneFieldHasNoLabelAndTwoHaveTheirs) {
  {
    Fields f;
    f.open({length("Vzdálenost", "10 mm")});
    EXPECT_TRUE(f.box_shown());
    EXPECT_FALSE(test::find_text("Vzdálenost")) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text("10 mm")) << test::all_drawn_text();
  }
  Fields f;
  f.open({length("Vzdálenost", "10 mm"), ui::ValueField("Úkos", "0 deg", doc::Unit::deg)});
  const auto first = test::find_text("Vzdálenost");
  const auto second = test::find_text("Úkos");
  ASSERT_TRUE(first && second) << test::all_drawn_text();
  EXPECT_EQ(first->colour, ui::opaque(48, 51, 56));
  EXPECT_LT(first->rect.max.y, second->rect.min.y);
  // The box starts beyond the grip along the handle's screen direction.
  const ViewportMatrices m = viewport_camera_matrices(f.app->view.camera, f.app->viewport);
  const auto grip = handle_grip(m, f.script->handles[0], f.script->infos[0]);
  ASSERT_TRUE(grip);
  const ImGuiWindow* box = ImGui::FindWindowByName("float_field_area");
  ASSERT_TRUE(box);
  // (The GUI puts windows on whole points.)
  EXPECT_NEAR(box->Pos.x, grip->grip[0] + 26.0f * grip->direction[0] + 8.0f, 1.0f);
  EXPECT_NEAR(box->Pos.y, grip->grip[1] + 26.0f * grip->direction[1] - 11.0f, 1.0f);
}

TEST(FloatFields, TabAndShiftTabGoRoundTheFields) {
  Fields f;
  f.open({length("A", "10 mm"), length("B", "20 mm"), length("C", "30 mm")});
  // The first field has the keyboard and its whole text is selected.
  f.type("1");
  EXPECT_EQ(f.text(0), "1");
  f.press(Key::Tab);
  f.type("2");
  f.press(Key::Tab);
  f.type("3");
  EXPECT_EQ(f.text(1), "2");
  EXPECT_EQ(f.text(2), "3");
  f.press(Key::Tab); // from the last to the first
  f.type("4");
  EXPECT_EQ(f.text(0), "4");
  f.press(Key::Tab, {.shift = true}); // from the first to the last
  f.type("5");
  EXPECT_EQ(f.text(2), "5");
  EXPECT_EQ(f.text(1), "2");
}

// The box moves the keyboard on Tab itself, and the toolkit hands it to the next field as the frame
// after begins, a frame in which that field reads no key: the digits typed right after Tab, in its
// own frame and in the next, all reach the next field, as the window's key queue hands them over.
TEST(FloatFields, TheKeysTypedRightAfterTabAllReachTheNextField) {
  Fields f;
  f.open({length("A", "10 mm"), length("B", "20 mm"), length("C", "30 mm")});
  f.type("9");
  f.driver.tap(Key::Tab);
  f.driver.type_keys("12");
  f.frames(1);
  f.driver.type_keys("3");
  f.frames(6);
  EXPECT_EQ(f.text(0), "9");
  EXPECT_EQ(f.text(1), "123");
  EXPECT_EQ(f.text(2), "30 mm");
}

// The field edits as a text field does (the shared table of editing keys); the program's own
// Ctrl+Z and Ctrl+A do nothing while the field has the keyboard.
TEST(FloatFields, TextEditingKeysWorkInsideTheField) {
  for (const test::TextKeyCase& c : test::text_key_cases()) {
    Fields f;
    ASSERT_TRUE(doc_add_step(*f.app, "Náčrt", test::blank_sketch()));
    doc::doc_wait_recompute(*f.app->real_document());
    f.open({length("A", "10 mm")});
    const std::string written = test::play_text_keys(
        c, [&](const std::string& t) { f.type(t); }, [&](const test::TextKey& k) { f.tap(k.key, k.mods); });
    EXPECT_EQ(f.text(0), c.text) << written;
    // Neither the document's undo nor any other shortcut ran.
    EXPECT_TRUE(f.app->tool_session) << written;
    EXPECT_EQ(f.app->real_document()->recipe.steps.size(), 1u) << written;
  }
}

TEST(FloatFields, DecimalCommasBecomePointsOutsideFunctionCalls) {
  struct Case {
    std::string typed;
    std::string field;
  };
  const Case cases[] = {{"12,5", "12.5"}, {"12,5 mm", "12.5 mm"}, {"max(1,5)", "max(1,5)"}};
  for (const Case& c : cases) {
    Fields f;
    f.open({length("A", "10 mm")});
    f.type(c.typed);
    EXPECT_EQ(f.text(0), c.field) << c.typed;
    EXPECT_TRUE(test::find_text(c.field)) << test::all_drawn_text();
  }
}

// A mark tool that always lives in one place, as the allocator may hand a tool started right after
// an ended one that one's address.
class OnePlaceMarkTool final : public test::MarkTool {
public:
  using MarkTool::MarkTool;
  static void* operator new(std::size_t size) {
    if (size > sizeof(place_))
      throw std::bad_alloc();
    return place_;
  }
  static void operator delete(void*) {}

private:
  alignas(std::max_align_t) static inline std::byte place_[sizeof(test::MarkTool)];
};

TEST(FloatFields, AToolStartedAtAnEndedOnesAddressDoesNotTakeItsBox) {
  Fields f;
  start_tool(*f.app, std::make_unique<OnePlaceMarkTool>(f.script), {});
  f.script->fields = {length("A", "10 mm")};
  f.frames();
  ASSERT_TRUE(f.box_shown());
  const Tool* first = f.app->tool_session->tool.get();
  end_tool_session(*f.app, false);
  // The next tool has nowhere to show its box: the place the ended one's box had is not its own.
  f.script->anchor = std::monostate{};
  start_tool(*f.app, std::make_unique<OnePlaceMarkTool>(f.script), {});
  ASSERT_EQ(f.app->tool_session->tool.get(), first);
  f.frames();
  EXPECT_FALSE(f.box_shown());
  EXPECT_FALSE(f.app->float_fields_shown);
}

TEST(FloatFields, AnItemAnchorBehindTheEyeShowsNoBox) {
  Fields f;
  const auto sketch = doc_add_step(*f.app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  const auto block = doc_add_step(*f.app, "Vysunutí", test::extrude_of(*sketch, "10 mm"));
  ASSERT_TRUE(block);
  doc::doc_wait_recompute(*f.app->real_document());
  refresh_doc_caches(*f.app);
  const std::uint64_t body = pack_body_id(*block, 0);
  const auto* vertices = cache_body_vertices(*f.app->caches.view_cache, body);
  ASSERT_TRUE(vertices && !vertices->empty());
  const Vec3f v = vertices->front();
  f.script->anchor = SelectionItem{kSelectionVertex, 0, 0, body, 0};
  // Looking at the vertex, and then from 50 mm in front of it away from it.
  OrbitCamera& cam = f.app->view.camera;
  struct Case {
    Vec3f target;
    bool shown;
  };
  const Vec3f back = camera_back(cam);
  for (const Case& c : {Case{v, true}, Case{vsub(v, vscale(back, cam.distance + 50.0f)), false}}) {
    cam.target = c.target;
    f.open({length("A", "10 mm")});
    EXPECT_EQ(f.box_shown(), c.shown);
    EXPECT_EQ(f.app->float_fields_shown, c.shown);
    end_tool_session(*f.app, false);
  }
}

TEST(FloatFields, EnterConfirmsTheToolWithTheTypedText) {
  Fields f;
  const auto sketch = doc_add_step(*f.app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);
  doc::Document& d = *f.app->real_document();
  doc::doc_wait_recompute(d);
  refresh_doc_caches(*f.app);
  f.script->outcome = [&](const std::vector<ui::ValueField>& fields) -> ToolOutcome {
    return ToolNewStep{test::extrude_of(*sketch, fields[0].text.c_str()), "Vysunutí"};
  };
  f.open({length("Vzdálenost", "10 mm")});
  doc::doc_wait_recompute(d);
  f.frames();
  ASSERT_TRUE(d.preview_step);
  EXPECT_NEAR(test::body_volume(d, *d.preview_step), 2000.0, 1e-6);

  f.type("15 mm");
  f.press(Key::Enter);
  EXPECT_FALSE(f.app->tool_session);
  EXPECT_TRUE(f.script->last_commit);
  doc::doc_wait_recompute(d);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_NEAR(test::body_volume(d, d.recipe.steps.back().id), 3000.0, 1e-6);
}

// Enter while the document recomputes waits for it: a commit then would build on the caches of
// the design being recomputed.
TEST(FloatFields, EnterWaitsWhileTheDocumentRecomputes) {
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  gate->open = true;
  Fields f(std::make_unique<test::GateEvaluator>(gate));
  f.open({length("A", "10 mm")});
  gate->open = false;
  doc::doc_insert_new_step(*f.app->real_document(), "Náčrt1", test::blank_sketch());
  ASSERT_TRUE(f.app->recompute_running());
  f.type("15");
  f.press(Key::Enter);
  EXPECT_TRUE(f.app->tool_session);
  EXPECT_EQ(f.script->finishes, 0);
  EXPECT_EQ(f.app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));
  // The field keeps the keyboard, and the commit follows once the recompute is done.
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  gate->open = true;
  doc::doc_wait_recompute(*f.app->real_document());
  f.frames();
  EXPECT_FALSE(f.app->tool_session);
  EXPECT_EQ(f.script->finishes, 1);
  EXPECT_TRUE(f.script->last_commit);
  EXPECT_EQ(f.script->fields[0].text, "15");
}

} // namespace
} // namespace kovra::app
