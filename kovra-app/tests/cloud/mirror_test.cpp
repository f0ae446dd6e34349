// The local cloud mirror and its file index: the index file's exact layout and strict reading,
// a write interrupted before its rename, the naming of local copies (also for hostile names),
// relative times, preview thumbnails against their exact sizes and averages, and the panel state
// across an account change.

#include <chrono>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/files/data_panel/file_index.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app {
namespace {

using testing::CloudHome;
using testing::read_bytes;
using testing::write_bytes;

// `latest` is what local_copy_path sets the requested version against: 5 asked of a file whose
// latest is 5 keeps the recorded or plain name, 3 asked of it gets "(verze 3)".
CloudFile cloud_file(std::string id, std::string name, std::optional<std::uint64_t> latest) {
  CloudFile f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.project_id = "p1";
  f.latest = latest;
  return f;
}

TEST(CloudIndexFile, WrittenInItsExactLayout) {
  EXPECT_EQ(cloud_index_to_json({}), "{}");
  const CloudIndex one{{"/m/Projekt/Díl.kovra", FileLink{"f1", "p1", 3, false, "ab"}}};
  EXPECT_EQ(cloud_index_to_json(one), "{\n"
                                      "  \"/m/Projekt/Díl.kovra\": {\n"
                                      "    \"file\": \"f1\",\n"
                                      "    \"project\": \"p1\",\n"
                                      "    \"version\": 3,\n"
                                      "    \"old\": false,\n"
                                      "    \"sha\": \"ab\"\n"
                                      "  }\n"
                                      "}");
  // Two entries in path order, absent values as null, escapes as JSON needs them; what is
  // written reads back as it was.
  const CloudIndex two{{"/m/b\"\x01.kovra", FileLink{"f2", "p", std::nullopt, true, std::nullopt}},
                       {"/m/a.kovra", FileLink{"f1", "p", 18446744073709551615ull, false, "x"}}};
  const std::string text = cloud_index_to_json(two);
  EXPECT_THAT(text, ::testing::HasSubstr("\"/m/a.kovra\": {"));
  // If b were missing, find would give npos, the largest position, and this comparison would still
  // pass; the next check is what proves b was written. The initialiser lists b first, so the order
  // comes from the paths.
  EXPECT_LT(text.find("/m/a.kovra"), text.find("/m/b"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"/m/b\\\"\\u0001.kovra\""));
  EXPECT_THAT(text, ::testing::HasSubstr("\"version\": null,\n    \"old\": true,\n    \"sha\": null\n"));
  // The version of a.kovra is 2^64 - 1, the largest 64-bit unsigned number. A reader that went
  // through double would round it up to 2^64, so equality here also requires integers to be parsed
  // exactly.
  EXPECT_EQ(cloud_index_from_json(std::string_view(text)), two);
  // A path that is not UTF-8 is left out rather than making the whole file unreadable.
  const CloudIndex odd{{"/m/\xff.kovra", FileLink{"f", "p", 1, false, std::nullopt}}};
  EXPECT_EQ(cloud_index_to_json(odd), "{}");
}

TEST(CloudIndexFile, ReadStrictlyFromDisk) {
  CloudHome home;
  struct Case {
    const char* what;
    std::string text;
    CloudIndex expected;
  };
  // Absent version, old and sha read as nullopt, false and nullopt. Each defect below empties the
  // whole result and not just the bad entry: in the missing file case /m/b.kovra is complete, yet
  // the expected index is {}.
  const Case cases[] = {
      {"lacking version, old and sha",
       R"({"/m/a.kovra": {"file": "f", "project": "p"}})",
       {{"/m/a.kovra", FileLink{"f", "p", std::nullopt, false, std::nullopt}}}},
      {"trailing white space",
       "{\"/m/a.kovra\": {\"file\": \"f\", \"project\": \"p\", \"version\": 2}} \r\n\t",
       {{"/m/a.kovra", FileLink{"f", "p", 2, false, std::nullopt}}}},
      {"version -1", R"({"/m/a.kovra": {"file": "f", "project": "p", "version": -1}})", {}},
      {"version 1.5", R"({"/m/a.kovra": {"file": "f", "project": "p", "version": 1.5}})", {}},
      {"missing file",
       R"({"/m/a.kovra": {"project": "p"}, "/m/b.kovra": {"file": "g", "project": "p"}})",
       {}},
      {"trailing text", R"({"/m/a.kovra": {"file": "f", "project": "p"}} x)", {}},
  };
  const auto file = home.account() / "cloud-files.json";
  for (const Case& c : cases) {
    write_bytes(file, c.text);
    EXPECT_EQ(read_cloud_index(), c.expected) << c.what;
  }
  std::filesystem::remove(file);
  EXPECT_EQ(read_cloud_index(), CloudIndex{}); // no file
}

TEST(CloudIndexFile, WrittenWholeAndAFailedRenameKeepsTheOldFile) {
  CloudHome home;
  DataPanel panel = new_data_panel(true);
  panel.file_index[home.mirror() / "P" / "a.kovra"] = FileLink{"f1", "p1", 1, false, "aa"};
  write_cloud_index(panel);
  const auto file = home.account() / "cloud-files.json";
  const std::string first = read_bytes(file);
  EXPECT_EQ(read_cloud_index_file(file), panel.file_index);
  // Masking with perms::all leaves out the set-uid, set-gid and sticky bits, so a folder that
  // inherits set-gid still compares equal. What remains must be 0700 for the folder and 0600 for
  // the file, with no access for group or others.
  EXPECT_EQ(std::filesystem::status(home.account()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The program dies between writing the new text and renaming it over the old file.
  panel.file_index[home.mirror() / "P" / "b.kovra"] = FileLink{"f2", "p1", 1, false, "bb"};
  // The injected rename reports an error and moves nothing. Keeping the old text is then only half
  // of what the writers owe: they must also remove the temporary file they had written beside the
  // target, which the directory counts below check.
  const doc::RenameAttempt crash = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::io_error);
  };
  EXPECT_FALSE(write_cloud_index_to(home.account(), panel.file_index, crash));
  EXPECT_EQ(read_bytes(file), first);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.account()), {}), 1); // no sibling left

  // The same for a local copy replaced by a download.
  const auto copy = home.mirror() / "P" / "a.kovra";
  write_bytes(copy, "verze 1");
  // The result reads the opposite way from write_cloud_index_to: true means an error here, false
  // means that the new text is in place. The later call without the injected rename is the one
  // that replaces "verze 1".
  EXPECT_TRUE(write_file_replacing(copy, "verze 2", FileAccess::Shared, crash));
  EXPECT_EQ(read_bytes(copy), "verze 1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.parent_path()), {}), 1);
  EXPECT_FALSE(write_file_replacing(copy, "verze 2"));
  EXPECT_EQ(read_bytes(copy), "verze 2");
}

TEST(CloudIndexFile, ScreenshotModeNeitherReadsNorWrites) {
  CloudHome home;
  const auto file = home.account() / "cloud-files.json";
  const std::string text = R"({"/m/a.kovra": {"file": "f", "project": "p"}})";
  write_bytes(file, text);
  DataPanel panel = new_data_panel(false);
  EXPECT_TRUE(panel.file_index.empty());
  panel.file_index["/m/b.kovra"] = FileLink{"g", "p", 1, false, std::nullopt};
  write_cloud_index(panel);
  EXPECT_EQ(read_bytes(file), text);
  // Outside screenshot mode the same file is read.
  EXPECT_EQ(new_data_panel(true).file_index.size(), 1u);
}

TEST(CloudMirror, Folders) {
  {
    // The scope ends this CloudHome and the USERPROFILE override before both variables are removed
    // below. USERPROFILE takes precedence: once it is set, the mirror moves from the CloudHome's
    // folder to profil/Documents/Kovra/Cloud.
    CloudHome home;
    EXPECT_EQ(cloud_mirror_dir(), home.mirror());
    EXPECT_EQ(account_folder(), home.account());
    testing::ScopedEnv profile("USERPROFILE", (home.root / "profil").string());
    EXPECT_EQ(cloud_mirror_dir(), home.root / "profil" / "Documents" / "Kovra" / "Cloud");
  }
  testing::ScopedEnv home("HOME", std::nullopt);
  testing::ScopedEnv profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(cloud_mirror_dir(), std::filesystem::path()); // never the temporary folder
}

TEST(CloudMirror, SafeFileNames) {
  // The steps have a fixed order. Forbidden and control characters each become one "_", also the
  // two-byte U+0085 and a stray byte such as \xff; then blanks are cut at both ends, then trailing
  // dots. The cutting is not repeated: "Díl 1 . . " becomes "Díl 1 . ." and then "Díl 1 . ", which
  // keeps its last blank. A name left empty turns into "navrh".
  const std::pair<std::string, std::string> cases[] = {
      {"Model", "Model"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\x7f\xc2\x85", "tab_here__"},
      {"  \u2003Díl 1 . . ", "Díl 1 . "},
      {"Díl...", "Díl"},
      {"..", "navrh"},
      {" \t ", "_"}, // the tab is a control character before the blanks are cut
      {"   ", "navrh"},
      {"", "navrh"},
      {"../../x", ".._.._x"},
      {"/etc/passwd", "_etc_passwd"},
      {"bad\xff", "bad_"},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(default_design_file_name(name), safe) << name;
}

TEST(CloudMirror, LocalCopyNames) {
  CloudHome home;
  DataPanel panel = new_data_panel(false);
  const auto folder = home.mirror() / "Dílna";

  // The newest version with a current copy reuses it, whatever the file is called now.
  panel.file_index[folder / "Starý název.kovra"] = FileLink{"f1", "p1", 4, false, std::nullopt};
  // The recorded link is at version 4 while 5 is asked for. What makes the copy reusable is the
  // same file id with old set to false, not an equal version, so a newer version lands on the path
  // the older one had.
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("f1", "Nový název", 5), 5),
            folder / "Starý název.kovra");
  // An older version goes beside it under its own name.
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("f1", "Model", 5), 3),
            folder / "Model (verze 3).kovra");

  // Two cloud files of one name: the second gets the next number; a foreign file on disk pushes
  // the name on as well.
  panel.file_index.clear();
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("a", "Model", 1), 1), folder / "Model.kovra");
  // The link alone makes this path taken for b; no Model.kovra exists on disk here. Model
  // (2).kovra below is the reverse, present on disk but in no link, and it is passed over too,
  // which leaves (3).
  panel.file_index[folder / "Model.kovra"] = FileLink{"a", "p1", 1, false, std::nullopt};
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("b", "Model", 1), 1), folder / "Model (2).kovra");
  write_bytes(folder / "Model (2).kovra", "cizí");
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("b", "Model", 1), 1), folder / "Model (3).kovra");
  // A name recorded for this file is its own, also for an old version.
  panel.file_index[folder / "Model (verze 1).kovra"] = FileLink{"b", "p1", 1, true, std::nullopt};
  EXPECT_EQ(local_copy_path(panel, "Dílna", cloud_file("b", "Model", 2), 1),
            folder / "Model (verze 1).kovra");
}

TEST(CloudMirror, HostileNamesStayInsideTheMirror) {
  CloudHome home;
  DataPanel panel = new_data_panel(false);
  const auto outside = home.root / "evil.kovra";
  // The user's own document saved to the cloud from elsewhere is never a download target.
  panel.file_index[outside] = FileLink{"f1", "p1", 1, false, std::nullopt};
  struct Case {
    const char* project;
    const char* name;
    std::filesystem::path expected;
  };
  // Each case asks for the newest version of f1, and the index has a current copy of f1 at the
  // outside path. Reuse of a recorded copy must therefore also require that it lies in the mirror,
  // or each case would return evil.kovra. A name of ".." becomes navrh because cutting its dots
  // leaves nothing.
  const Case cases[] = {
      {"../../x", "Model", home.mirror() / ".._.._x" / "Model.kovra"},
      {"P", "/etc/passwd", home.mirror() / "P" / "_etc_passwd.kovra"},
      {"..", "..", home.mirror() / "navrh" / "navrh.kovra"},
      {"P", "Model", home.mirror() / "P" / "Model.kovra"}, // f1, newest: not the outside path
  };
  for (const Case& c : cases) {
    const auto path = local_copy_path(panel, c.project, cloud_file("f1", c.name, 1), 1);
    EXPECT_EQ(path, c.expected) << c.project << " " << c.name;
    EXPECT_TRUE(path_inside_mirror(panel.mirror_dir, path)) << path;
  }
  // The check itself: "..", the mirror itself, a neighbour with the same prefix, a link out.
  const auto m = home.mirror();
  std::filesystem::create_directories(m / "P");
  // Judged by its text alone, m/odkaz/a.kovra lies in the mirror, but the link resolves it to
  // a.kovra in home.root. The check has to follow links, and to do so although a.kovra itself does
  // not exist.
  std::filesystem::create_symlink(home.root, m / "odkaz");
  EXPECT_TRUE(path_inside_mirror(m, m / "P" / "a.kovra"));
  EXPECT_FALSE(path_inside_mirror(m, m / "P" / ".." / ".." / "a.kovra"));
  EXPECT_FALSE(path_inside_mirror(m, m));
  EXPECT_FALSE(path_inside_mirror(m, m.string() + "2/a.kovra"));
  EXPECT_FALSE(path_inside_mirror(m, m / "odkaz" / "a.kovra"));
  EXPECT_FALSE(path_inside_mirror({}, m / "P" / "a.kovra"));
}

TEST(CloudMirror, RelativeTimes) {
  // One clock reading serves as base and as argument, so the edges are exact. Units are cut, not
  // rounded: 3599 / 60 gives 59 min and 86399 / 3600 gives 23 h. A time in the future, here -60,
  // counts as just now.
  const auto now = std::chrono::system_clock::now();
  const std::pair<std::int64_t, const char*> cases[] = {
      {59, "právě teď"},  {60, "před 1 min"},   {3599, "před 59 min"},
      {3600, "před 1 h"}, {86399, "před 23 h"}, {86400, "před 1 d"},
      {-60, "právě teď"}, {0, "právě teď"},     {10 * 86400 + 5, "před 10 d"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(relative_time_text(now - std::chrono::seconds(seconds), now), text) << seconds;
}

// An opaque image, 4 bytes per pixel and row after row, whose averages can be worked out by hand.
// The casts come first in their products so that these are computed in size_t and not in int.
platform::Image filled(int w, int h) {
  platform::Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      // Columns alternate black and white; rows carry their parity in green.
      p[0] = x % 2 ? 255 : 0;
      p[1] = y % 2 ? 200 : 100;
      p[2] = 7;
      p[3] = 255;
    }
  return image;
}

TEST(CloudMirror, PreviewThumbnails) {
  struct Case {
    const char* what;
    int screen_w, screen_h;
    CaptureRect capture;
    float scale;
    std::optional<std::pair<int, int>> size;
  };
  // 1000 pixels shrink to 320, and the same factor takes 500 to 160; 200 × 100 is not enlarged.
  // Cutting at 300 × 200 leaves 100 to 300 by 50 to 200, thus 200 × 150. A negative corner moves
  // to 0 while the width stays 50 - (-50) = 100, so the result is 100 × 100 and not the visible 50
  // × 50.
  const Case cases[] = {
      {"1000 × 500 shrinks to 320 × 160", 1200, 700, {100, 100, 1100, 600}, 1.0f, std::pair(320, 160)},
      {"200 × 100 stays", 400, 300, {10, 20, 210, 120}, 1.0f, std::pair(200, 100)},
      {"points times the pixel scale", 400, 300, {5, 10, 105, 60}, 2.0f, std::pair(200, 100)},
      {"cut at the screenshot's edge", 300, 200, {100, 50, 500, 400}, 1.0f, std::pair(200, 150)},
      {"1 pixel wide", 300, 200, {10, 10, 11, 100}, 1.0f, std::nullopt},
      {"beyond the screenshot", 300, 200, {400, 10, 500, 100}, 1.0f, std::nullopt},
      {"negative corner counts as 0", 300, 200, {-50, -50, 50, 50}, 1.0f, std::pair(100, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto png = preview_png(filled(c.screen_w, c.screen_h), c.capture, c.scale);
    ASSERT_EQ(png.has_value(), c.size.has_value());
    if (!png)
      continue;
    const auto image = decode_preview(*png);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::pair(image->width, image->height), *c.size);
  }
  // Area averaging: halving 640 × 320 mixes each black and white column pair and each row pair.
  const auto png = preview_png(filled(640, 320), {0, 0, 640, 320}, 1.0f);
  ASSERT_TRUE(png);
  const auto image = decode_preview(*png);
  ASSERT_TRUE(image);
  ASSERT_EQ(std::pair(image->width, image->height), std::pair(320, 160));
  // Each target pixel covers 2 × 2 source pixels: red is (0 + 255) / 2 = 127.5, green (100 + 200)
  // / 2 = 150, blue and alpha are constant. Taking a single source pixel instead would leave 0 or
  // 255 in red.
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    ASSERT_EQ(image->rgba[i], 128); // 127.5 rounded
    ASSERT_EQ(image->rgba[i + 1], 150);
    ASSERT_EQ(image->rgba[i + 2], 7);
    ASSERT_EQ(image->rgba[i + 3], 255);
  }
  // Not an image at all.
  const std::string text = "<html>nic</html>";
  EXPECT_FALSE(decode_preview(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

TEST(CloudMirror, AnotherAccountForgetsListsButKeepsVisibilityAndIndex) {
  CloudHome home;
  DataPanel panel = new_data_panel(true);
  const Me jana{"u1", "Jana", "jana@example.cz"};
  const Me petr{"u2", "Petr", "petr@example.cz"};
  EXPECT_EQ(data_panel_sync_account(panel, jana), "u1");
  panel.shown = true;
  panel.projects = std::vector<ProjectJson>{{"p1", "Dílna"}};
  panel.project = ProjectJson{"p1", "Dílna"};
  panel.dialog = dialog::NewFolder{"Nová"};
  panel.busy_jobs = 2;
  panel.previews[{"f1", 1}] = preview::Loading{};
  panel.file_index["/m/a.kovra"] = FileLink{"f1", "p1", 1, false, std::nullopt};
  // Copied before the account changes, as a running job would hold it. The change replaces the
  // panel's channel along with its lists, so a send through this copy fails and an answer meant
  // for the first account cannot reach the second.
  const auto old_sender = panel.reply_tx;

  // The same account changes nothing.
  EXPECT_EQ(data_panel_sync_account(panel, jana), "u1");
  EXPECT_TRUE(panel.dialog);

  EXPECT_EQ(data_panel_sync_account(panel, petr), "u2");
  EXPECT_EQ(panel.owner, "u2");
  EXPECT_TRUE(panel.shown);
  EXPECT_TRUE(panel.index_ready);
  EXPECT_EQ(panel.file_index.size(), 1u);
  EXPECT_FALSE(panel.projects);
  EXPECT_FALSE(panel.project);
  EXPECT_FALSE(panel.dialog);
  EXPECT_EQ(panel.busy_jobs, 0u);
  EXPECT_TRUE(panel.previews.empty());
  // A job of the old state answers into nothing.
  EXPECT_FALSE(old_sender.send(reply::Projects{std::vector<ProjectJson>{}}));
  EXPECT_FALSE(panel.reply_rx.try_receive());

  EXPECT_EQ(data_panel_sync_account(panel, std::nullopt), std::nullopt);
  EXPECT_FALSE(panel.owner);
  EXPECT_EQ(panel.file_index.size(), 1u);
}

TEST(CloudMirror, ItemMenuEntriesQueueTheirDialogs) {
  const PanelItem file{PanelItem::Kind::File, "f1"};
  const PanelItem folder{PanelItem::Kind::Folder, "d1"};
  const CloudTarget place{
      ProjectJson{"p1", "Dílna"}, {FolderJson{"d0", "Díly", "p1", std::nullopt}}, std::nullopt};
  struct Case {
    const char* entry;
    PanelItem item;
    DataPanelAction expected;
  };
  const Case cases[] = {
      {"Přejmenovat", file, action::OpenDialog{dialog::Rename{{RenameTarget::Kind::File, "f1"}, "Model"}}},
      {"Přejmenovat", folder,
       action::OpenDialog{dialog::Rename{{RenameTarget::Kind::Folder, "d1"}, "Model"}}},
      {"Přesunout", folder, action::OpenDialog{dialog::Move{folder, "Model", place}}},
      {"Přesunout do koše", file, action::OpenDialog{dialog::Trash{file, "Model"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    platform::FakeFrameDriver driver(800, 600);
    std::vector<DataPanelAction> actions;
    bool open = true;
    test::LambdaApplication app([&](platform::FrameContext&) {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::Begin("okno", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // OpenPopup is called in the first frame alone, while BeginPopup has to run in each frame
      // for the popup to stay. Calling OpenPopup each time would bring the popup back after the
      // click has closed it.
      if (std::exchange(open, false))
        ImGui::OpenPopup("nabidka");
      if (ImGui::BeginPopup("nabidka")) {
        item_menu_entries(c.item, "Model", actions, place);
        ImGui::EndPopup();
      }
      ImGui::End();
    });
    for (int i = 0; i < 3; ++i)
      driver.frame(app);
    const auto entry = test::find_text(c.entry);
    ASSERT_TRUE(entry) << test::all_drawn_text();
    EXPECT_TRUE(test::find_text("Přesunout do koše"));
    // The pointer gets a frame of its own, so the entry is already hovered when the button goes
    // down. Press and release fall in separate frames to make a full click, and the extra frame at
    // the end would expose an entry that fired twice.
    driver.move_pointer(entry->rect.centre().x, entry->rect.centre().y);
    driver.frame(app);
    driver.set_button(0, true);
    driver.frame(app);
    driver.set_button(0, false);
    driver.frame(app);
    driver.frame(app);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], c.expected);
  }
}

} // namespace
} // namespace kovra::app
