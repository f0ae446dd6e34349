// The cloud data panel's views over staged panel states, drawn by the fake frame driver in a side
// window of their own and read back as draw data: what each screen shows and which actions a
// user's clicks queue (the actions stay in the queue here; nothing applies them).

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/files/data_panel/dialogs.hpp"
#include "kovra-app/src/tools/files/data_panel/views.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/cloud/panel_only.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-services/tests/cloud_support.hpp"

namespace kovra::app {
namespace {

using services::testing::kJana;

// Puts a DataPanel into a chosen state, draws it through PanelOnly and reads the result back from
// ImGui's draw data. The helpers differ in how they look: text() wants a whole drawn line, shows()
// finds words anywhere, even wrapped, and point_of() gives the place inside a line that click()
// presses. click() returns the actions that the press queued and leaves the queue empty for the
// next one. Tests of the dialogs use DialogOnly with the same driver; there the outcome is
// applied, so they look at panel().dialog.
class PanelViews : public ::testing::Test {
protected:
  testing::CloudHome home;
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::optional<testing::PanelOnly> view;

  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    // Start-up is over by now; without services, nothing the views or dialogs do can start a job.
    app->files.web.services.reset();
    app->files.web.account = kJana;
    // The view holds a reference to the App, so it is made last; being the last member, it is also
    // destroyed first.
    view.emplace(*app);
  }
  void TearDown() override { release_session(app->files.workspace); }
  DataPanel& panel() { return app->files.cloud; }
  void draw() { test::run_frames(driver, *view, 2); }
  std::optional<test::DrawnText> text(std::string_view t) {
    for (const auto& d : test::drawn_texts())
      if (d.text == t)
        return d;
    return std::nullopt;
  }
  // Whether the text is shown, wrapped onto several lines or not.
  bool shows(std::string_view t) {
    // Wrapping turns a space into a line break, so the breaks are turned back before the search.
    std::string all = test::all_drawn_text();
    std::ranges::replace(all, '\n', ' ');
    return all.find(t) != std::string::npos;
  }
  // The centre of the last drawn occurrence of the words, also inside a longer line (a row of
  // items is read back as one line): measured with the line's own font.
  std::optional<ImVec2> point_of(std::string_view words) {
    // Overwritten by each match, so the last one drawn remains.
    std::optional<ImVec2> out;
    for (const auto& d : test::drawn_texts()) {
      const std::size_t at = d.text.find(words);
      if (at == std::string::npos || !d.font)
        continue;
      // The wrap width of 0 turns wrapping off. The end pointer is passed because a part of a line
      // has no terminating zero.
      const auto width = [&](std::string_view part) {
        return d.font->CalcTextSizeA(d.font->FontSize, 10000.0f, 0.0f, part.data(), part.data() + part.size())
            .x;
      };
      const std::string_view line = d.text;
      // The words are reached by measuring what stands before them: a line starting at 10 with 60
      // points before words 40 points wide gives 10 + 60 + 20 = 90.
      out = ImVec2(d.rect.min.x + width(line.substr(0, at)) + width(words) / 2, d.rect.centre().y);
    }
    return out;
  }
  std::vector<DataPanelAction> click(std::string_view t, int clicks = 1) {
    // Actions left from staging or an earlier draw must not be mistaken for this click's.
    panel().actions.clear();
    const auto found = point_of(t);
    // A missing text fails the test here, so a check that a click queues nothing cannot pass
    // merely because there was nothing to click.
    EXPECT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    if (!found)
      return {};
    // The move, the press and the release each get a frame of their own, as ImGui compares the
    // button between frames. Two rounds follow quickly enough on the same spot to count as a
    // double click.
    for (int i = 0; i < clicks; ++i) {
      driver.move_pointer(found->x, found->y);
      driver.frame(*view);
      driver.set_button(0, true);
      driver.frame(*view);
      driver.set_button(0, false);
      driver.frame(*view);
    }
    test::run_frames(driver, *view, 2);
    return std::exchange(panel().actions, {});
  }
  // Whether the spinner's accent arc is drawn inside the square around a point: the arc is a
  // textured anti-aliased line, so its vertices are looked at, not solid fills.
  bool spinner_near(ImVec2 at, float half) {
    // The name has to match the window that PanelOnly begins; under another name no spinner would
    // ever be found.
    const ImGuiWindow* w = ImGui::FindWindowByName("data_panel");
    if (!w)
      return false;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if (v.col == ui::kAccent && std::abs(v.pos.x - at.x) <= half && std::abs(v.pos.y - at.y) <= half)
        return true;
    return false;
  }
  ImU32 colour_of(std::string_view t) {
    const auto found = text(t);
    // Without such a text the colour is 0, which does not equal the red a test compares it with.
    return found ? found->colour : 0;
  }
};

const ProjectJson kProject{"p1", "Dílna"};
// A chain: kA lies in the project's root, kB in kA and kC in kB, so {kA, kB, kC} is a real path.
const FolderJson kA{"a", "Přípravky", "p1", std::nullopt}, kB{"b", "Díly", "p1", "a"},
    kC{"c", "Nové", "p1", "b"};

TEST_F(PanelViews, SignedOutOnlyAsksToSignInAndTheButtonWaitsForARunningCheck) {
  app->files.web.account.reset();
  panel().error = "server není dostupný";
  draw();
  EXPECT_TRUE(shows("Projekty a návrhy v cloudu uvidíte po přihlášení."));
  EXPECT_FALSE(shows("server není dostupný")) << "no red line while signed out";
  EXPECT_THAT(click("Přihlásit se"), ::testing::ElementsAre(DataPanelAction{action::SignIn{}}));
  app->files.web.signing_in = true;
  // The text is checked before the click: the button is still drawn, and it is its being disabled
  // that keeps the queue empty.
  draw();
  EXPECT_TRUE(text("Přihlásit se"));
  EXPECT_TRUE(click("Přihlásit se").empty()) << "disabled while signing in";
}

TEST_F(PanelViews, AJobRunningShowsTheSpinnerBesideTheTitleOnEveryScreen) {
  // Both lists are loaded but empty, so that no screen shows a spinner of its own for a list still
  // loading.
  panel().projects = std::vector<ProjectJson>{};
  panel().listing = FolderListing{};
  for (const bool running : {false, true}) {
    panel().busy_jobs = running ? 1 : 0;
    for (const char* screen : {"signed out", "projects", "project"}) {
      SCOPED_TRACE(fmt::format("{}, {}", screen, running ? "a job runs" : "idle"));
      app->files.web.account = std::string_view(screen) == "signed out" ? std::nullopt : std::optional(kJana);
      panel().project = std::string_view(screen) == "project" ? std::optional(kProject) : std::nullopt;
      draw();
      const auto title = text("Data");
      ASSERT_TRUE(title);
      // With a half side of 12 the square reaches from 8 to 32 points to the right of the title.
      const ImVec2 beside(title->rect.max.x + 20.0f, title->rect.centre().y);
      EXPECT_EQ(spinner_near(beside, 12.0f), running);
    }
  }
}

TEST_F(PanelViews, TheProjectListShowsItsHintItsErrorOrItsSpinner) {
  struct Case {
    const char* what;
    std::optional<std::vector<ProjectJson>> projects;
    std::optional<std::string> error;
    bool hint;
  };
  // An empty list and a missing one are different states: the hint needs a list that has been
  // loaded, has no projects and comes without an error.
  for (const Case& c :
       {Case{"empty", std::vector<ProjectJson>{}, std::nullopt, true},
        Case{"empty with an error", std::vector<ProjectJson>{}, "server není dostupný", false},
        Case{"loading", std::nullopt, std::nullopt, false},
        Case{"two projects", std::vector<ProjectJson>{kProject, {"p2", "Byt"}}, std::nullopt, false}}) {
    SCOPED_TRACE(c.what);
    panel().projects = c.projects;
    panel().error = c.error;
    draw();
    EXPECT_EQ(shows("Zatím žádný projekt. Založte první tlačítkem Nový projekt."), c.hint);
    if (c.error) {
      EXPECT_EQ(colour_of(*c.error), ui::kErrorRed);
    }
    // The button must be there in each state, so a failed or unfinished load does not keep the
    // user from starting a project.
    EXPECT_TRUE(text("Nový projekt"));
    if (c.projects) {
      for (const auto& p : *c.projects)
        EXPECT_TRUE(text(p.name)) << p.name;
    }
  }
  EXPECT_THAT(click("Nový projekt"), ::testing::ElementsAre(DataPanelAction{
                                         action::OpenDialog{dialog::NewProject{"Nový projekt"}}}));
  // The two projects of the last case are still in the panel, which is why this row can be
  // clicked.
  EXPECT_TRUE(click("Byt").empty()) << "a single click on a project does nothing";
  // Contains, because a double click may queue more than the opening.
  EXPECT_THAT(click("Byt", 2), ::testing::Contains(DataPanelAction{action::OpenProject{{"p2", "Byt"}}}));
}

TEST_F(PanelViews, TheBreadcrumbLeadsToEveryLevelAboveTheCurrentFolder) {
  panel().project = kProject;
  panel().listing = FolderListing{};
  draw();
  EXPECT_TRUE(shows("Prázdné. Návrh sem uložíte přes Uložit do cloudu."));
  // The number is how many folders remain in the path, so the project's own crumb stands for 0.
  EXPECT_THAT(click("Dílna"), ::testing::ElementsAre(DataPanelAction{action::OpenPathLevel{0}}));
  panel().folder_path = {kA, kB, kC};
  draw();
  EXPECT_THAT(click("Přípravky"), ::testing::ElementsAre(DataPanelAction{action::OpenPathLevel{1}}));
  // Díly is the second folder of three, and going there keeps {kA, kB}, hence 2.
  EXPECT_THAT(click("Díly"), ::testing::ElementsAre(DataPanelAction{action::OpenPathLevel{2}}));
  EXPECT_TRUE(click("Nové").empty()) << "the current folder is where the panel stands";
  EXPECT_THAT(click("< Projekty"), ::testing::ElementsAre(DataPanelAction{action::ShowProjects{}}));
  EXPECT_THAT(click("Nahrát"), ::testing::ElementsAre(DataPanelAction{action::UploadFile{}}));
  EXPECT_THAT(click("Nová složka"),
              ::testing::ElementsAre(DataPanelAction{action::OpenDialog{dialog::NewFolder{"Nová složka"}}}));
}

TEST_F(PanelViews, RowsSelectOnAClickAndOpenOnADoubleClick) {
  panel().project = kProject;
  const CloudFile unversioned{"f1", "Náčrt", "p1", std::nullopt, std::nullopt, {}, false};
  // Version 3 dated now is what the line "V3  právě teď" is made of; the other file has neither a
  // version nor a date.
  const CloudFile versioned{"f2", "Držák", "p1", std::nullopt, 3, std::chrono::system_clock::now(), true};
  panel().listing = FolderListing{{kA}, {unversioned, versioned}};
  // A preview of an older version does not stand for the file.
  panel().previews.emplace(PreviewKey{"f2", 2}, preview::Missing{});
  draw();
  EXPECT_TRUE(text("bez verze"));
  EXPECT_TRUE(text("V3  právě teď"));
  // The double click's own clicks select first; the opening follows in the same queue.
  const auto queued = click("Přípravky", 2);
  // An action that is not in the queue gets the queue's size as its position. That is why the
  // opening is first checked to be below the size; the comparison after it then proves that the
  // selection is there too.
  const auto at = [&](const DataPanelAction& a) { return std::ranges::find(queued, a) - queued.begin(); };
  const DataPanelAction select{action::Select{{PanelItem::Kind::Folder, "a"}}}, open{action::OpenFolder{kA}};
  ASSERT_LT(at(open), static_cast<std::ptrdiff_t>(queued.size()));
  EXPECT_LT(at(select), at(open));
  // The row passes no version, unlike the button of a single version further on, which names its
  // number.
  EXPECT_THAT(click("Náčrt", 2),
              ::testing::IsSupersetOf({DataPanelAction{action::Select{{PanelItem::Kind::File, "f1"}}},
                                       DataPanelAction{action::OpenVersion{unversioned, std::nullopt}}}));
  // Both rows draw the grey placeholder in their picture box.
  for (const char* name : {"Náčrt", "Držák"}) {
    const auto row = text(name);
    ASSERT_TRUE(row);
    // The picture box is left of the name, so the fill is looked for 40 points before the text's
    // left edge, level with its lower edge.
    EXPECT_TRUE(
        test::fill_near(ImVec2(row->rect.min.x - 40.0f, row->rect.max.y), 6.0f, ui::kPreviewPlaceholder))
        << name;
  }
}

TEST_F(PanelViews, VersionsAreListedNewestFirstAndASpinnerWaitsUnderTheirFileOnly) {
  panel().project = kProject;
  const CloudFile file{"f2", "Držák", "p1", std::nullopt, 3, {}, false};
  const CloudFile other{"f3", "Víko", "p1", std::nullopt, 1, {}, false};
  panel().listing = FolderListing{{}, {file, other}};
  // The file is unfolded but has no entry in versions, which is the state between the request and
  // its reply.
  panel().versions_open = "f2";
  draw();
  const auto file_row = text("Držák"), other_row = text("Víko");
  ASSERT_TRUE(file_row && other_row);
  // The spinner stands between the two rows: the next row moves down by its height.
  panel().versions_open.reset();
  draw();
  const auto closed_row = text("Víko");
  ASSERT_TRUE(closed_row);
  // Only the height tells where the spinner is: with the list open Víko stands more than 14 points
  // lower, while Držák above it has not moved.
  EXPECT_GT(other_row->rect.min.y - closed_row->rect.min.y, 14.0f);
  EXPECT_NEAR(text("Držák")->rect.min.y, file_row->rect.min.y, 0.5f);
  panel().versions_open = "f2";
  // Given oldest first, so the order in the rows has to come from the view. The second one has an
  // empty device name.
  panel().versions["f2"] = {CloudVersion{1, {}, "notebook", 10}, CloudVersion{2, {}, "", 10},
                            CloudVersion{3, {}, "dílna-pc", 10}};
  draw();
  // Each version row reads "V·", its age and its device, newest at the top.
  std::vector<std::string> rows;
  // A version row has one space after its number, as in "V3 (poslední)", while the file's own line
  // has two, as in "V3  právě teď". The length is tested first to keep the index 3 in range, and
  // the cast is needed because isdigit must not get the negative char that the second byte of
  // "Víko" can be.
  for (const auto& d : test::drawn_texts())
    if (d.text.size() > 3 && d.text[0] == 'V' && std::isdigit(static_cast<unsigned char>(d.text[1])) &&
        d.text[2] == ' ' && d.text[3] != ' ')
      rows.push_back(d.text);
  EXPECT_THAT(rows, ::testing::ElementsAre(::testing::StartsWith("V3 (poslední) "),
                                           ::testing::StartsWith("V2 "), ::testing::StartsWith("V1 ")))
      << test::all_drawn_text();
  EXPECT_THAT(rows, ::testing::Contains(::testing::EndsWith("notebook")));
  EXPECT_THAT(click("Otevřít V2"), ::testing::ElementsAre(DataPanelAction{action::OpenVersion{file, 2}}));
  // An empty list is an answer and gets its text; a missing one, as at the start of this test,
  // gets the spinner.
  panel().versions["f2"] = {};
  draw();
  EXPECT_TRUE(shows("Zatím žádná verze"));
}

TEST_F(PanelViews, AFolderOfAThousandDesignsDrawsOnlyTheRowsInView) {
  panel().project = kProject;
  FolderListing listing;
  // Four digits give each row a distinct name of equal length, so the whole-line match of text()
  // cannot confuse two of them.
  for (int i = 0; i < 1000; ++i)
    listing.second.push_back(
        CloudFile{fmt::format("f{}", i), fmt::format("Díl {:04}", i), "p1", std::nullopt, 1, {}, false});
  panel().listing = std::move(listing);
  draw();
  EXPECT_TRUE(text("Díl 0000"));
  EXPECT_FALSE(text("Díl 0999"));
}

// The dialogs drawn by the panel's frame step, over the same side window.
struct DialogOnly : platform::Application {
  App& app;
  explicit DialogOnly(App& a) : app(a) {}
  // The step draws the dialog held in panel().dialog and also applies what the user does with it,
  // so the tests see it closed or changed there and not as a queued action.
  void update(platform::FrameContext& frame) override { data_panel_dialog_step(app, frame); }
};

TEST_F(PanelViews, ABlankNameConfirmsNothingWhileCancelAndTheXStillClose) {
  DialogOnly dialogs(*app);
  enum class Gesture { Click, Enter, Escape, Backdrop };
  struct Case {
    const char* what;
    Gesture gesture;
    const char* press; // the text clicked
    bool closed;
  };
  // The two ways to confirm must leave the dialog open, and the four ways to leave it must close
  // it even though the name is blank.
  for (const Case& c :
       {Case{"OK", Gesture::Click, "OK", false}, Case{"Enter", Gesture::Enter, nullptr, false},
        Case{"Zrušit", Gesture::Click, "Zrušit", true}, Case{"x", Gesture::Click, "x", true},
        Case{"Escape", Gesture::Escape, nullptr, true}, Case{"backdrop", Gesture::Backdrop, nullptr, true}}) {
    SCOPED_TRACE(c.what);
    // Three spaces rather than an empty text, because a check for emptiness alone would let them
    // through.
    panel().dialog = dialog::NewFolder{"   "};
    test::run_frames(driver, dialogs, 3);
    switch (c.gesture) {
    case Gesture::Click: {
      const auto found = text(c.press);
      ASSERT_TRUE(found) << test::all_drawn_text();
      test::click_at(driver, dialogs, found->rect.centre(), 2);
      break;
    }
    case Gesture::Enter:
    case Gesture::Escape:
      driver.tap(c.gesture == Gesture::Enter ? platform::Key::Enter : platform::Key::Escape);
      test::run_frames(driver, dialogs, 2);
      break;
    case Gesture::Backdrop:
      // A point low in the left corner, away from the dialog.
      test::click_at(driver, dialogs, ImVec2(20.0f, 850.0f), 2);
      break;
    }
    EXPECT_EQ(panel().dialog.has_value(), !c.closed);
    EXPECT_EQ(panel().busy_jobs, 0u);
    // Cases that leave the dialog open need this. The frames after it let ImGui close the popup
    // before the next case opens one.
    panel().dialog.reset();
    test::run_frames(driver, dialogs, 2);
  }
}

TEST_F(PanelViews, TypingReplacesTheProposedNameInEveryDialogOpenedAfterAnother) {
  // The dialogs share one name field; the one opened after another must not take up the cursor
  // the last one left inside its text.
  DialogOnly dialogs(*app);
  struct Case {
    PanelDialog dialog;
    const char* typed;
  };
  for (const Case& c :
       {Case{dialog::NewProject{"Nový projekt"}, "Projekt A"}, Case{dialog::NewFolder{"Nová složka"}, "Díly"},
        Case{dialog::Rename{RenameTarget{RenameTarget::Kind::File, "f1"}, "Bez názvu"}, "Kryt"}}) {
    SCOPED_TRACE(c.typed);
    panel().dialog = c.dialog;
    test::run_frames(driver, dialogs, 3);
    // Typed without a click or a selection first: the field has to have the focus with its whole
    // text selected, or the new name would be added to the proposed one.
    driver.type(c.typed);
    test::run_frames(driver, dialogs, 2);
    ASSERT_TRUE(panel().dialog);
    const std::string name = std::visit(
        [](const auto& d) {
          // The lambda is compiled for every alternative of the variant, also for one without a
          // name, where d.name would not compile; such a dialog yields an empty text.
          if constexpr (requires { d.name; })
            return d.name;
          else
            return std::string();
        },
        *panel().dialog);
    EXPECT_EQ(name, c.typed);
    // Closing through the dialog's own way, not by a reset, leaves the shared field as a user
    // would leave it for the next case.
    driver.tap(platform::Key::Escape);
    test::run_frames(driver, dialogs, 2);
    EXPECT_FALSE(panel().dialog);
  }
}

TEST_F(PanelViews, TheMoveDialogsBreadcrumbStepsBackAndItsButtonWaitsForAProject) {
  DialogOnly dialogs(*app);
  panel().projects = std::vector<ProjectJson>{kProject};
  // The empty target has no project, so the chooser stands on the list of projects, the one place
  // a file cannot be moved to.
  panel().dialog = dialog::Move{PanelItem{PanelItem::Kind::File, "f1"}, "Držák", CloudTarget{}};
  test::run_frames(driver, dialogs, 3);
  EXPECT_TRUE(shows("Kam přesunout Držák:")) << test::all_drawn_text();
  EXPECT_TRUE(shows("Projekty"));
  EXPECT_FALSE(shows("Projekty >")) << "only the project list level";
  const auto here = text("Přesunout sem");
  ASSERT_TRUE(here);
  test::click_at(driver, dialogs, here->rect.centre(), 2);
  // The button is drawn but the press is ignored; a confirmed dialog would be gone from the panel.
  EXPECT_TRUE(panel().dialog) << "no project chosen: nothing to confirm";

  struct Case {
    const char* crumb;
    std::vector<FolderJson> path;
  };
  // The chooser stands in Dílna, Přípravky, Díly. The project's crumb cuts the path to nothing and
  // the first folder's crumb cuts it to {kA}.
  for (const Case& c : {Case{"Dílna", {}}, Case{"Přípravky", {kA}}}) {
    SCOPED_TRACE(c.crumb);
    panel().dialog = dialog::Move{PanelItem{PanelItem::Kind::File, "f1"}, "Držák",
                                  CloudTarget{kProject, {kA, kB}, std::vector<FolderJson>{}}};
    test::run_frames(driver, dialogs, 3);
    // The crumbs are read back as one line, so the crumb is located inside it with point_of() and
    // not with text().
    const auto crumb = point_of(c.crumb);
    ASSERT_TRUE(crumb) << test::all_drawn_text();
    test::click_at(driver, dialogs, *crumb, 2);
    // A step in the chooser is not a decision: the dialog has to stay open with the new target in
    // it.
    ASSERT_TRUE(panel().dialog);
    const auto* move = std::get_if<dialog::Move>(&*panel().dialog);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->target.folder_path, c.path);
  }
}

TEST_F(PanelViews, TheTrashQuestionIsOneSentenceForFilesAndFolders) {
  DialogOnly dialogs(*app);
  // The same item and name with both kinds, so a wording that depends on the kind would fail in
  // one of the two rounds.
  for (const auto kind : {PanelItem::Kind::File, PanelItem::Kind::Folder}) {
    panel().dialog = dialog::Trash{PanelItem{kind, "x"}, "Držák"};
    // The modal shows once its size has settled around the wrapped question.
    test::run_frames(driver, dialogs, 8);
    EXPECT_TRUE(shows("Přesunout Držák do koše? Složka jde do koše i s obsahem, obnovit ji jde na webu."))
        << test::all_drawn_text();
    EXPECT_TRUE(shows("Ano, do koše"));
    panel().dialog.reset();
    test::run_frames(driver, dialogs, 2);
  }
}

} // namespace
} // namespace kovra::app
