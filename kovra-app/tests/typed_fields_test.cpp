// Keys typed into a value field as fast as a user types them, through the fake frame driver: the
// plate 80 × 40 × 10 with its extrusion opened from the timeline, its distance retyped in the
// floating field at the distance handle, whose preview throws the handle far out of the view on
// some keystrokes, or in the distance's row of the command panel. The keys come one to a frame, as the
// window's key queue hands them over, or several in one frame, as a slow frame gets them; either way the
// field ends with exactly the typed text, Enter commits that whole text or shows the expression's error
// (written to the log once) and commits nothing, and no key starts a command.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

using platform::Key;
using platform::Modifiers;

// One step of what the user types: a text (each character a key of its own) or a named key.
struct Typed {
  std::string text;
  Key key = Key::None;
  Modifiers mods;
};
Typed text(std::string t) {
  return Typed{std::move(t), Key::None, {}};
}
Typed key(Key k, Modifiers m = {}) {
  return Typed{{}, k, m};
}

enum class Pace { key_a_frame, keys_a_frame };
// The floating field at the distance handle, or the distance's row in the command panel.
enum class Where { floating, panel_row };

struct Plate {
  test::ToolDriver t;
  doc::StepId block = 0;
  Plate() {
    const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(80, 40));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10 mm"));
    t.settle();
  }
  [[nodiscard]] std::string extent() {
    for (const doc::Step& s : doc::doc_committed_recipe(t.document()).steps)
      if (s.id == block)
        if (const auto* e = std::get_if<doc::Extrude>(&s.kind))
          if (const auto* d = std::get_if<doc::ExprText>(&e->extent))
            return d->text;
    return {};
  }
  [[nodiscard]] std::string field() {
    if (!t.app().tool_session)
      return "(no tool)";
    const auto fields = t.app().tool_session->tool->value_fields();
    return fields.empty() ? std::string("(no field)") : fields.front()->text;
  }
  // The keys as the window hands them over: one to a frame, each frame run as it comes.
  void type(const std::vector<Typed>& steps, Pace pace) {
    platform::FakeFrameDriver& d = t.driver();
    for (const Typed& s : steps) {
      if (pace == Pace::key_a_frame) {
        if (s.key != Key::None) {
          d.tap(s.key, s.mods);
          t.frames();
        }
        for (const char c : s.text) {
          d.press(platform::key_from_char(c));
          d.type(std::string(1, c));
          t.frames();
        }
      } else {
        if (s.key != Key::None)
          d.press(s.key, s.mods);
        for (const char c : s.text)
          d.press(platform::key_from_char(c));
        d.type(s.text);
        t.frames();
      }
    }
  }
};

struct Case {
  std::vector<Typed> keys; // into the field, which takes the keyboard with its text selected
  std::string field;       // its text then
  std::string error;       // in the status line after Enter; empty when Enter commits
};

TEST(TypedFields, TheTypedTextArrivesWholeAndEnterCommitsItOrNothing) {
  const Modifiers ctrl{.ctrl = true};
  const Case cases[] = {
      {{key(Key::A, ctrl), text("1e400")}, "1e400", "Výsledek není konečné číslo"},
      {{key(Key::A, ctrl), text("1,5e3x")}, "1.5e3x", "Chybí operátor před 'x' na pozici 6"},
      {{text("12")}, "12", ""},
      {{key(Key::A, ctrl), text("125"), key(Key::Backspace)}, "12", ""},
      {{key(Key::A, ctrl), text("7")}, "7", ""},
  };
  for (const Where where : {Where::floating, Where::panel_row})
    for (const Pace pace : {Pace::key_a_frame, Pace::keys_a_frame})
      for (const Case& c : cases) {
        const std::string what = c.field +
                                 (pace == Pace::key_a_frame ? ", one key a frame" : ", keys in one frame") +
                                 (where == Where::floating ? ", floating field" : ", command panel row");
        Plate p;
        ASSERT_TRUE(p.t.double_click_timeline(1)) << what;
        p.t.frames(3);
        ASSERT_TRUE(p.t.app().tool_session) << what;
        const Tool* tool = p.t.app().tool_session->tool.get();
        ASSERT_EQ(p.field(), "10 mm") << what;
        // A click into the row gives it the keyboard, its text selected.
        if (where == Where::panel_row) {
          ASSERT_TRUE(p.t.type_into("Vzdálenost", "")) << what;
        }
        p.type(c.keys, pace);
        p.t.frames(4);
        EXPECT_EQ(p.field(), c.field) << what;
        // The user waits for the preview, then confirms.
        p.t.settle();
        ::testing::internal::CaptureStderr();
        p.type({key(Key::Enter)}, pace);
        p.t.settle();
        const std::string log = ::testing::internal::GetCapturedStderr();
        App& app = p.t.app();
        EXPECT_FALSE(app.quick_box) << what;
        EXPECT_EQ(p.t.document().recipe.steps.size(), 2u) << what;
        if (!c.error.empty()) {
          // Nothing committed, the tool still open, the text still there, and no key ran a shortcut.
          ASSERT_TRUE(app.tool_session) << what;
          EXPECT_EQ(app.tool_session->tool.get(), tool) << what;
          EXPECT_EQ(p.field(), c.field) << what;
          ASSERT_TRUE(app.status) << what;
          EXPECT_TRUE(app.status->warning) << what;
          EXPECT_NE(app.status->text.find(c.error), std::string::npos) << what << ": " << app.status->text;
          // One Enter, one refusal: the warning is written once.
          std::size_t warnings = 0;
          for (std::size_t at = log.find(c.error); at != std::string::npos; at = log.find(c.error, at + 1))
            ++warnings;
          EXPECT_EQ(warnings, 1u) << what << ":\n" << log;
          EXPECT_EQ(p.extent(), "10 mm") << what;
        } else {
          EXPECT_FALSE(app.tool_session) << what;
          EXPECT_EQ(p.extent(), c.field) << what;
          const double thickness = std::stod(c.field);
          EXPECT_NEAR(test::total_volume(p.t.document()), 80.0 * 40.0 * thickness, 1e-6) << what;
        }
      }
}

} // namespace
} // namespace kovra::app
