#pragma once

// The command line of the program, read once into the start-up record that the App keeps for
// the whole run: which documents to open, which mesh the demo document loads, whether this is a
// screenshot run or a scripted run, an icon pack that overrides the stored one, and a deep link.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-app/src/app/deep_link.hpp"

namespace kovra::app {

class DocumentReadAhead;

// Which scripted run the program performs; families with variants carry their number.
struct DemoMode {
  enum class Family : std::uint8_t {
    None,
    Select,
    Section,
    Axis,
    Integration,
    IntegrationStl,
    IntegrationAxis,
    Command,
    FacePick,
    Splash,
    Preferences,
    Stl,
    Construct,
    Workspace,
    Model,
    Sketch,
    InspectInsert,
    PluginGear,
    ProfileFeature,
    DetailFeature,
    E4a,
    E4r,
    Account,
  };
  Family family = Family::None;
  std::uint8_t variant = 0;
  friend bool operator==(const DemoMode&, const DemoMode&) = default;
};

// The mode a `--demo` word selects (whole words, case-sensitive), or none.
[[nodiscard]] std::optional<DemoMode> demo_mode_from_word(std::string_view word);

struct StartupArgs {
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::filesystem::path> open;
  std::filesystem::path stl;
  std::optional<std::string> iconpack;
  std::optional<DeepLink> deep_link;
  DemoMode demo;
  // The program's own run (not from the command line): SIGTERM, SIGHUP and SIGINT autosave the
  // changed tabs and end it in order. Tests' Apps leave the process's signals alone.
  bool quit_on_signals = false;
  // The program's own run: `open` being read while the window opens and the splash shows. The
  // start-up's open takes it when it opens that path; the end of the start-up lets go of one not
  // taken (a mesh file imported instead).
  std::shared_ptr<DocumentReadAhead> read_ahead;
  friend bool operator==(const StartupArgs&, const StartupArgs&) = default;
};

inline constexpr std::string_view kSampleMeshName = "kostka.stl";

// The default of `stl`: the program's source folder (fixed at build time) joined with
// "../../testdata/" and the sample mesh, made absolute and canonical; when that file cannot be
// resolved, the relative path "testdata/" + the sample mesh.
[[nodiscard]] std::filesystem::path default_sample_mesh(const std::filesystem::path& source_folder);

// Reads the arguments after the program name from left to right. `register_url` is called at once
// for each "--register-url" (its outcome is not looked at). Warnings are logged under `kovra_app`.
[[nodiscard]] StartupArgs parse_command_line(std::span<const std::string_view> args,
                                             std::filesystem::path default_stl,
                                             const std::function<void()>& register_url);

} // namespace kovra::app
