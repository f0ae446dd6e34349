// The file the open and insert-mesh commands read goes through a thread of its own: the window
// keeps drawing while the bytes are still coming, a bad file warns as before and adds nothing, and
// Esc or closing the window ends the read with nothing added. The file is a named pipe, so the read
// lasts exactly until the test writes the mesh into it.

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/tools/insert/mesh.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

std::vector<std::uint8_t> cube_stl() {
  std::ifstream in(std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command leaves once its file has been read.
struct CommandCase {
  const char* command;
  // The outcome of a good file: the open command's design has its import step, the insert command's
  // tool is open with nothing committed yet.
  std::function<bool(App&)> read_in;
};

bool opened_as_design(App& app) {
  const doc::Document* d = app.real_document();
  return d && d->recipe.steps.size() == 1 &&
         std::holds_alternative<doc::ImportStl>(d->recipe.steps[0].kind) && app.source_files.size() == 1;
}
bool insert_tool_open(App& app) {
  const auto* tool = app.tool_session
                         ? dynamic_cast<const tools::insert::InsertMeshTool*>(app.tool_session->tool.get())
                         : nullptr;
  return tool && tool->size && (*tool->size)[0] > 0 && app.real_document()->recipe.steps.empty();
}

const CommandCase kCommands[] = {{"open", opened_as_design}, {"insert_mesh", insert_tool_open}};

bool document_untouched(App& app) {
  const doc::Document* d = app.real_document();
  return d && d->recipe.steps.empty() && d->files.empty() && !app.tool_session && tab_count(app) == 1;
}

// A window of its own with the dialogs scripted, started up.
struct Window {
  Window() : app(test::make_app(driver)) {
    test::start(driver, *app);
    dialogs = test::use_scripted_dialogs(*app);
  }
  // The command with its dialog answered, up to the frame that shows the read running.
  void run_on(const char* command, const std::filesystem::path& path) {
    dialogs->answers.push_back(test::chosen(path));
    run_command(*app, command);
    ASSERT_TRUE(kovra::test::step_until([&] { return file_read_running(*app); }, [&] { frame(); }));
  }
  void frame() {
    driver.advance(1.0 / 60.0);
    driver.frame(*app);
  }

  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<test::DialogScript> dialogs;
};

// A pipe under the name a user picks; its reader waits for `feed`.
std::filesystem::path make_pipe(const std::filesystem::path& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

// Writes the bytes into the pipe (its open waits for the reader's) on a thread of its own.
std::jthread feed(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
  return std::jthread([path, bytes = std::move(bytes)] {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  });
}

TEST(FileRead, TheWindowGoesOnWhileTheFileIsRead) {
  const test::TempDir dir("kovra_file_read");
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.command);
    Window w;
    App* app = w.app.get();
    const auto path = make_pipe(dir.path / fmt::format("dil_{}.stl", c.command));
    w.run_on(c.command, path);
    // Frame after frame comes while no byte has arrived: the progress window names the file, a
    // queued command is refused, and the document has nothing of the file yet.
    for (int i = 0; i < 20; ++i) {
      if (i == 10)
        app->panel_actions.emplace_back(RunCommand{"hole"});
      w.frame();
      ASSERT_TRUE(file_read_running(*app));
    }
    EXPECT_TRUE(test::find_text(fmt::format("Počítá se: {}", path.filename().string())))
        << test::all_drawn_text();
    EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));
    EXPECT_FALSE(app->tool_session);
    EXPECT_TRUE(app->real_document()->recipe.steps.empty());
    EXPECT_TRUE(app->real_document()->files.empty());

    const std::jthread writer = feed(path, cube_stl());
    ASSERT_TRUE(kovra::test::step_until([&] { return !file_read_running(*app); }, [&] { w.frame(); }));
    EXPECT_TRUE(c.read_in(*app)) << (app->status ? app->status->text : "");
  }
}

// A file that cannot be read or is no STL: the command's own warning, and nothing added.
TEST(FileRead, ABadFileWarnsAsBeforeAndAddsNothing) {
  const test::TempDir dir("kovra_file_read");
  const auto missing = dir.path / "chybi.stl";
  const auto garbage = dir.path / "smeti.stl";
  std::ofstream(garbage, std::ios::binary) << "solid\nnic tu neni\n";
  const std::vector<std::uint8_t> garbage_bytes = *read_import_file(garbage);
  const auto not_stl = mesh::stl_to_mesh_body(garbage_bytes);
  ASSERT_FALSE(not_stl);
  struct Case {
    const char* command;
    std::filesystem::path path;
    std::string warning;
  };
  const Case cases[] = {
      {"open", missing, fmt::format("Import {}: {}", missing.string(), read_import_file(missing).error())},
      {"insert_mesh", missing,
       fmt::format("Vložit síť {}: {}", missing.string(), read_import_file(missing).error())},
      {"insert_mesh", garbage,
       fmt::format("Vložit síť {}: {}", garbage.string(), mesh::mesh_error_fmt(not_stl.error()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.command, c.path.filename().string()));
    Window w;
    w.dialogs->answers.push_back(test::chosen(c.path));
    run_command(*w.app, c.command);
    ASSERT_TRUE(kovra::test::step_until([&] { return !dialog_open(*w.app) && !file_read_running(*w.app); },
                                        [&] { w.frame(); }));
    EXPECT_EQ(w.app->status, (StatusLine{c.warning, true}));
    EXPECT_TRUE(document_untouched(*w.app));
  }
}

// Esc ends the read and the window stays; closing the window ends it and the window closes (the
// design has nothing unsaved, so nothing is asked). The mesh that comes later is not added.
TEST(FileRead, EscOrClosingEndsTheReadWithNothingAdded) {
  const test::TempDir dir("kovra_file_read");
  struct End {
    const char* name;
    std::function<void(FakeFrameDriver&)> act;
    bool closes;
  };
  const End ends[] = {
      {"Esc", [](FakeFrameDriver& d) { d.press(platform::Key::Escape); }, false},
      {"zavreni", [](FakeFrameDriver& d) { d.request_close(); }, true},
  };
  for (const End& e : ends) {
    for (const CommandCase& c : kCommands) {
      SCOPED_TRACE(fmt::format("{} {}", e.name, c.command));
      Window w;
      const auto path = make_pipe(dir.path / fmt::format("konec_{}_{}.stl", e.name, c.command));
      w.run_on(c.command, path);
      e.act(w.driver);
      w.frame();
      EXPECT_FALSE(file_read_running(*w.app));
      // The mesh comes after the end: the reader takes it and gives it up.
      feed(path, cube_stl()).join();
      if (e.closes) {
        ASSERT_TRUE(kovra::test::step_until([&] { return w.driver.closed(); }, [&] { w.frame(); }));
      }
      for (int k = 0; k < 5 && !w.driver.closed(); ++k)
        w.frame();
      EXPECT_EQ(w.driver.closed(), e.closes);
      EXPECT_TRUE(document_untouched(*w.app));
      EXPECT_FALSE(test::find_text(fmt::format("Počítá se: {}", path.filename().string())));
    }
  }
}

} // namespace
} // namespace kovra::app
