/*
 * Turns the command line into the StartupArgs the program launches with. parse_command_line walks
 * the arguments once from left to right, consuming a following value where an option takes one,
 * and looks demo words up in a fixed table. Unknown arguments, demo words and bad links are logged
 * and parsing goes on, so the caller always gets a result. default_sample_mesh supplies the mesh
 * path that main passes in as the default.
 */
#include "kovra-app/src/main/startup.hpp"

#include <array>
#include <system_error>

#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kStartupLog = "kovra_app";

// The word is a view of a string literal, so the table owns no text and stays valid for the whole
// run.
struct Word {
  std::string_view word;
  DemoMode::Family family;
  std::uint8_t variant;
};

using F = DemoMode::Family;
// Each word needs to be unique, since the first match wins, but two words may share a mode:
// "sablonovani" and "profilove-tazeni" both give ProfileFeature 1. Variant numbers may have gaps,
// as Model goes from 3 to 10 and 20.
constexpr Word kDemoWords[] = {
    {"vyber", F::Select, 0},
    {"rez", F::Section, 0},
    {"osa", F::Axis, 0},
    {"integrace", F::Integration, 0},
    {"integrace-stl", F::IntegrationStl, 0},
    {"integrace-osa", F::IntegrationAxis, 0},
    {"prikaz", F::Command, 0},
    {"vyber-plochy", F::FacePick, 0},
    {"splash", F::Splash, 0},
    {"predvolby", F::Preferences, 0},
    {"stl-oblast", F::Stl, 0},
    {"stl-otocit", F::Stl, 1},
    {"stl-prvky", F::Stl, 2},
    {"stl-kombinovat", F::Stl, 3},
    {"stl-varianty", F::Stl, 4},
    {"stl-import", F::Stl, 5},
    {"stl-export", F::Stl, 6},
    {"stl-dira", F::Stl, 7},
    {"stl-skupina", F::Stl, 8},
    {"stl-rez-uprava", F::Stl, 9},
    {"uchyty-kvadr", F::Stl, 10},
    {"uchyty-presun", F::Stl, 11},
    {"konstrukce", F::Construct, 0},
    {"merit", F::Construct, 1},
    {"rez-rovina", F::Construct, 2},
    {"komponenty", F::Workspace, 0},
    {"parametry", F::Workspace, 1},
    {"zalozky", F::Workspace, 2},
    {"zavrit", F::Workspace, 3},
    {"nova-komponenta", F::Workspace, 4},
    {"model-plocha", F::Model, 0},
    {"model-dira", F::Model, 1},
    {"model-zaobleni", F::Model, 2},
    {"model-presun", F::Model, 3},
    {"model-skorepina", F::Model, 10},
    {"e4m-profily", F::Model, 20},
    {"skica", F::Sketch, 0},
    {"skica-vazby", F::Sketch, 1},
    {"skica-kota", F::Sketch, 2},
    {"skica-urcena", F::Sketch, 3},
    {"skica-konflikt", F::Sketch, 4},
    {"skica-zadani", F::Sketch, 5},
    {"skica-text", F::Sketch, 6},
    {"kolize", F::InspectInsert, 0},
    {"teziste", F::InspectInsert, 1},
    {"vlozit-svg", F::InspectInsert, 2},
    {"vlozit-dxf", F::InspectInsert, 3},
    {"platno", F::InspectInsert, 4},
    {"vzhled", F::InspectInsert, 5},
    {"plugin_gear", F::PluginGear, 0},
    {"tazeni", F::ProfileFeature, 0},
    {"sablonovani", F::ProfileFeature, 1},
    {"profilove-tazeni", F::ProfileFeature, 1},
    {"zebro", F::ProfileFeature, 2},
    {"sit-zeber", F::ProfileFeature, 3},
    {"sroubovice", F::ProfileFeature, 4},
    {"trubka", F::ProfileFeature, 5},
    {"zavit", F::DetailFeature, 0},
    {"relief", F::DetailFeature, 1},
    {"zrcadlit", F::DetailFeature, 2},
    {"pole", F::DetailFeature, 3},
    {"pole-stl", F::DetailFeature, 4},
    {"zesilit", F::DetailFeature, 5},
    {"zavit-kosmeticky", F::DetailFeature, 6},
    {"e4a-roviny", F::E4a, 0},
    {"e4a-viewcube", F::E4a, 1},
    {"e4a-texty", F::E4a, 2},
    {"e4r-prubeh", F::E4r, 0},
    {"e4r-jednotky", F::E4r, 1},
    {"e4r-vybrano", F::E4r, 2},
    {"prihlaseni", F::Account, 0},
    {"aktualizace", F::Account, 2},
};

} // namespace

// Compares whole words with case, so "integrace" does not match "integrace-stl". An empty word
// matches no entry and gives nullopt.
std::optional<DemoMode> demo_mode_from_word(std::string_view word) {
  for (const Word& w : kDemoWords) {
    if (w.word == word)
      return DemoMode{w.family, w.variant};
  }
  return std::nullopt;
}

std::filesystem::path default_sample_mesh(const std::filesystem::path& source_folder) {
  std::error_code ec;
  const auto joined = source_folder / "../../testdata" / kSampleMeshName;
  // canonical resolves the ".." parts and fails if the file does not exist. The error_code forms
  // report that through ec instead of throwing, and the fallback is then a path relative to the
  // working folder, returned without a check that it exists.
  auto canonical = std::filesystem::canonical(std::filesystem::absolute(joined, ec), ec);
  if (!ec)
    return canonical;
  return std::filesystem::path("testdata") / kSampleMeshName;
}

// Expects the arguments without the program name, which main strips. When an option is repeated,
// the later one replaces the earlier.
StartupArgs parse_command_line(std::span<const std::string_view> args, std::filesystem::path default_stl,
                               const std::function<void()>& register_url) {
  StartupArgs out;
  out.stl = std::move(default_stl);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Must be tested before ++i, or a trailing option would read past the end. The next argument
    // counts as the value even if it starts with dashes.
    const bool has_value = i + 1 < args.size();
    if (a == "--open") {
      // Without a value the field is reset, so a trailing "--open" also clears an earlier one.
      out.open = has_value ? std::optional<std::filesystem::path>(args[++i]) : std::nullopt;
    } else if (a == "--stl") {
      // Unlike "--open", a missing value leaves the current mesh path in place.
      if (has_value)
        out.stl = args[++i];
    } else if (a == "--screenshot") {
      out.screenshot = has_value ? std::optional<std::filesystem::path>(args[++i]) : std::nullopt;
    } else if (a == "--demo") {
      const std::string_view word = has_value ? args[++i] : std::string_view{};
      // A missing word arrives as an empty view, which the table lacks, so it takes the warning
      // branch too. The demo is set either way, to the default mode if the word is unknown.
      if (auto mode = demo_mode_from_word(word)) {
        out.demo = *mode;
      } else {
        core::log_warn(kStartupLog, "nezname demo: {}", word);
        out.demo = DemoMode{};
      }
    } else if (a == "--iconpack") {
      out.iconpack = has_value ? std::optional<std::string>(args[++i]) : std::nullopt;
    } else if (a == "--register-url") {
      // Calling an empty std::function would throw, so a caller may pass none. The call happens
      // during parsing, before later arguments are read.
      if (register_url)
        register_url();
    } else if (a.starts_with(kDeepLinkScheme)) {
      // A link that cannot be parsed leaves the field empty, even if an earlier argument had
      // filled it.
      out.deep_link = parse_deep_link(a);
      if (!out.deep_link)
        core::log_warn(kStartupLog, "neplatny odkaz: {}", a);
    } else {
      core::log_warn(kStartupLog, "neznamy argument: {}", a);
    }
  }
  return out;
}

} // namespace kovra::app
