// The new-component tool and the component requests of the browser, through the frame on a real
// document whose boxes the engine evaluates (and on the read-only demo document).

#include <gtest/gtest.h>

#include "kovra-app/src/tools/files/components.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app::test {
namespace {

// Body index 0 is enough because each box step in these tests makes a single body. shown_name
// packs the same id, so a selected body and the name looked up for it belong together.
SelectionItem body_item(doc::StepId step) {
  SelectionItem i;
  i.kind = kSelectionBody;
  i.id = pack_body_id(step, 0);
  return i;
}

// Reads the display cache, not the recipe, so the document has to be settled first. A body that is
// not in the cache gives an empty string, which the caller must rule out before using the name.
std::string shown_name(App& app, doc::StepId step) {
  for (const BodyView& v : *app.caches.bodies)
    if (v.id == pack_body_id(step, 0))
      return v.name;
  return {};
}

// Returns a copy, so the result stays valid when the component list grows or shrinks later. With
// duplicate names the first one wins.
std::optional<doc::Component> component_named(const doc::Document& d, std::string_view name) {
  for (const doc::Component& c : d.recipe.components)
    if (c.name == name)
      return c;
  return std::nullopt;
}

TEST(NewComponentTool, ProposesTheNextNumberedName) {
  ToolDriver t;
  // The three existing components are C0, C1 and C2. None of them is a "Komponenta", yet the
  // proposal is number 4, so the number does not come from counting matching names.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(doc::doc_add_component(t.document(), fmt::format("C{}", i), std::nullopt));
  t.command("new_component");
  ASSERT_TRUE(t.app().tool_session);
  const auto* tool = dynamic_cast<const NewComponentTool*>(t.app().tool_session->tool.get());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->name, "Komponenta4");
  EXPECT_TRUE(tool->activate);
}

TEST(NewComponentTool, OneComponentPerPickedBodyUnderTheParent) {
  ToolDriver t;
  const doc::StepId a = t.add("A", box_step(10, 10, 10));
  const doc::StepId b = t.add("B", box_step(10, 10, 10, {20, 0, 0}));
  const auto parent = doc::doc_add_component(t.document(), "P", std::nullopt);
  ASSERT_TRUE(parent);
  // Without this the display cache may not hold the two bodies yet, and shown_name would return
  // empty strings.
  t.settle();
  const std::string name_a = shown_name(t.app(), a);
  const std::string name_b = shown_name(t.app(), b);
  ASSERT_FALSE(name_a.empty());
  // The names have to differ: component_named returns the first match, so with equal names both
  // lookups further down would find the same component.
  ASSERT_NE(name_a, name_b);
  // Taken after the setup, so the parent and the two boxes are not counted among the tool's own
  // entries.
  const std::size_t undo_before = t.document().undo.size();

  // The selection is in place before the request is queued, because the tool that the request
  // starts in a later frame takes its bodies from it.
  t.app().selection = {body_item(a), body_item(b)};
  t.app().component_actions.emplace_back(NewChildComponent{*parent});
  t.frames(3);
  ASSERT_TRUE(t.app().tool_session);
  t.enter();
  t.settle();

  EXPECT_FALSE(t.app().tool_session);
  const doc::Document& d = t.document();
  const auto ca = component_named(d, name_a);
  const auto cb = component_named(d, name_b);
  ASSERT_TRUE(ca && cb);
  EXPECT_EQ(ca->parent, *parent);
  EXPECT_EQ(cb->parent, *parent);
  EXPECT_EQ(doc::doc_find_body_comp(d, doc::BodyId{a, 0}), ca->id);
  EXPECT_EQ(doc::doc_find_body_comp(d, doc::BodyId{b, 0}), cb->id);
  // The bodies are handled in selection order and each new component becomes active in turn, so
  // the one made for the second body stays active.
  EXPECT_EQ(d.recipe.active, cb->id);
  // No "Komponenta3" beside them: the typed name is not used with bodies picked.
  EXPECT_EQ(d.recipe.components.size(), 3u);
  EXPECT_EQ(t.app().status->text, "Nová komponenta (2)");
  // Two additions and two moves.
  EXPECT_EQ(d.undo.size(), undo_before + 4);
  // The bodies are where they were.
  EXPECT_NEAR(body_volume(d, a), 1000.0, 1e-6);
  EXPECT_NEAR(body_volume(d, b), 1000.0, 1e-6);
}

TEST(NewComponentTool, ABlankNameIsRefusedAndATrimmedOneAccepted) {
  ToolDriver t;
  t.command("new_component");
  ASSERT_TRUE(t.type_into("Název", "   "));
  t.enter();
  // The refused Enter keeps the session open, so the name can be corrected in the same tool below.
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_EQ(t.app().status->text, "Nová komponenta: Zadejte název komponenty");
  EXPECT_TRUE(t.document().recipe.components.empty());

  // The field holds only blanks now (no text to find it by): it lies right of its label.
  const auto label = find_text("Název");
  ASSERT_TRUE(label);
  // 90 pixels right of the label's edge, at its mid height, is inside the input field. The press
  // and the release then go into separate frames, so that the interface sees both states of the
  // button.
  t.driver().move_pointer(label->rect.max.x + 90.0f, label->rect.centre().y);
  t.frames();
  t.driver().set_button(0, true);
  t.frames();
  t.driver().set_button(0, false);
  t.frames();
  // Selects the whole content, so the text typed next replaces the three blanks.
  t.driver().press(platform::Key::A, platform::Modifiers{false, true, false, false, true});
  t.frames();
  t.driver().type("  Rám  ");
  t.frames(2);
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  const auto c = component_named(t.document(), "Rám");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->parent, std::nullopt);
  EXPECT_EQ(t.document().recipe.active, c->id);
  EXPECT_EQ(t.app().status->text, "Nová komponenta (1)");
}

TEST(ComponentRequests, ActivateRenameHideAndDelete) {
  ToolDriver t;
  const doc::StepId a = t.add("A", box_step(10, 10, 10));
  const auto comp = doc::doc_add_component(t.document(), "K", std::nullopt);
  ASSERT_TRUE(comp);
  ASSERT_TRUE(doc::doc_set_body_component(t.document(), doc::BodyId{a, 0}, *comp));
  t.settle();

  t.app().component_actions.emplace_back(ActivateComponent{*comp});
  t.app().component_actions.emplace_back(RenameComponent{"Víko", *comp});
  t.frames(2);
  EXPECT_EQ(t.document().recipe.active, *comp);
  EXPECT_EQ(doc::doc_find_component(t.document(), *comp)->name, "Víko");

  // Two toggles in one frame leave the component as it was; one hides it.
  t.app().component_actions.emplace_back(ToggleComponentShown{*comp});
  t.app().component_actions.emplace_back(ToggleComponentShown{*comp});
  t.frames(2);
  EXPECT_TRUE(doc::doc_component_visible(t.document(), *comp));
  t.app().component_actions.emplace_back(ToggleComponentShown{*comp});
  t.frames(2);
  EXPECT_FALSE(doc::doc_component_visible(t.document(), *comp));

  // A refused request is reported and the next one still runs.
  t.app().component_actions.emplace_back(RenameComponent{"  ", *comp});
  t.app().component_actions.emplace_back(DeleteComponent{*comp});
  t.frames(2);
  // Deleting the component changes which component the body belongs to, so the document is settled
  // before the body is measured.
  t.settle();
  EXPECT_FALSE(doc::doc_find_component(t.document(), *comp));
  EXPECT_TRUE(t.app().status->warning);
  // The warning comes from the refused rename. The deletion that ran after it succeeded and did
  // not overwrite the text.
  EXPECT_EQ(t.app().status->text, "Komponenta: Komponenta musí mít jméno");
  // Deleting a component releases its body instead of removing it: the body has no component
  // afterwards but keeps its volume of 10 × 10 × 10 = 1000.
  EXPECT_EQ(doc::doc_find_body_comp(t.document(), doc::BodyId{a, 0}), std::nullopt);
  EXPECT_NEAR(body_volume(t.document(), a), 1000.0, 1e-6);
}

TEST(ComponentRequests, OnTheDemoDocumentOnlyTheNewComponentToolStarts) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, true);
  start(driver, *app);
  // Start-up may leave a status behind. Clearing it makes the check for a warning below speak only
  // of the two requests.
  app->status.reset();
  app->component_actions.emplace_back(NewChildComponent{std::nullopt});
  app->component_actions.emplace_back(RenameComponent{"X", 1});
  driver.frame(*app);
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->tool->title(), "Nová komponenta");
  // The rename is taken off the queue as well, without being carried out and without a warning.
  EXPECT_TRUE(app->component_actions.empty());
  EXPECT_FALSE(app->status && app->status->warning);

  // The command itself is refused there.
  end_tool_session(*app, false);
  run_command(*app, "new_component");
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(app->status->text, "Komponenty: jen ve skutečném dokumentu");
}

// The browser drawn alone (nothing performs its queue here), as the user sees and clicks it.
TEST(ActiveComponentMarker, TheActiveRingWithItsDotQueuesNothingAnInactiveRingActivates) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver);
  start(driver, *app);
  LambdaApplication browser{
      [&](platform::FrameContext& f) { ui::browser_area(*app, f.fonts, ImVec2(0.0f, 40.0f)); }};
  doc::Document& d = *app->real_document();
  const auto frame = doc::doc_add_component(d, "Rám", std::nullopt);
  ASSERT_TRUE(frame);
  const auto lid = doc::doc_add_component(d, "Víko", *frame);
  ASSERT_TRUE(lid);
  ASSERT_TRUE(doc::doc_set_active_component(d, *frame));
  // The frames below draw only the browser, so the caches it reads are brought up to date here by
  // hand.
  wait_and_refresh(*app);
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      driver.advance(1.0 / 60.0);
      driver.frame(browser);
    }
  };
  // The press and the release each get a frame of their own, and one more frame follows so that
  // the effect of the click is drawn before anything is checked.
  const auto click = [&](ImVec2 at) {
    driver.advance(1.0); // never a double click with the click before
    driver.move_pointer(at.x, at.y);
    frames(1);
    driver.set_button(0, true);
    frames(1);
    driver.set_button(0, false);
    frames(2);
  };
  frames(3);

  // The one blue ring with a filled dot sits before the active component's row.
  const auto active_label = find_text("Rám:1");
  const auto child_label = find_text("Víko:1");
  ASSERT_TRUE(active_label && child_label) << all_drawn_text();
  // Searches by colour, so it relies on the marker being the only thing drawn in the accent colour
  // at this moment.
  const auto blue = rect_of_fill(ui::kAccent);
  ASSERT_TRUE(blue) << "no blue marker";
  const ImVec2 ring = blue->centre();
  EXPECT_NEAR(blue->max.x - blue->min.x, 10.0f, 1.5f); // a ring of radius 5
  EXPECT_NEAR(ring.y, active_label->rect.centre().y, 3.0f);
  EXPECT_LT(ring.x, active_label->rect.min.x);
  EXPECT_EQ(fill_at(ring), ui::kAccent);
  // The inactive component's ring, at the same place before its own label, has no dot.
  const ImVec2 other(child_label->rect.min.x - (active_label->rect.min.x - ring.x),
                     child_label->rect.centre().y);
  // Rows are indented by depth, so the distance from ring to label is carried over: a ring 12
  // pixels left of "Rám:1" means probing 12 pixels left of "Víko:1".
  EXPECT_FALSE(fill_near(other, 2.0f, ui::kAccent));

  driver.move_pointer(ring.x, ring.y);
  // The tooltip needs the pointer to rest for a few frames before it is drawn.
  frames(3);
  EXPECT_TRUE(find_text("Aktivní komponenta")) << all_drawn_text();
  click(ring);
  EXPECT_TRUE(app->component_actions.empty());
  EXPECT_TRUE(app->panel_actions.empty());
  EXPECT_EQ(d.recipe.active, *frame);

  driver.move_pointer(other.x, other.y);
  frames(3);
  EXPECT_TRUE(find_text("Aktivovat komponentu")) << all_drawn_text();
  click(other);
  // The exchange empties the queue while reading it. Comparing whole vectors also proves that the
  // click queued exactly one request.
  EXPECT_EQ(std::exchange(app->component_actions, {}),
            (std::vector<ComponentAction>{ActivateComponent{*lid}}));
}

} // namespace
} // namespace kovra::app::test
