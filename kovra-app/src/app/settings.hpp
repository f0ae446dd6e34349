#pragma once

// The user's preferences and their one-line stored form under `kovra_settings`:
//   (iconpack:"kovra",show_grid:true,...,snap_step:1.0,recent_cmds:["sk_line","extrude"])
// Reading is strict about what it knows and lenient about what it does not: fields in any order,
// missing fields defaulted, unknown fields skipped with their value, but a field given twice, an
// unknown mouse preset or a value of the wrong kind makes the whole text unreadable.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::app::platform {
class Storage;
}

namespace kovra::app {

enum class MousePreset : std::uint8_t { Fusion = 0, Tinkercad = 1, SolidWorks = 2 };

[[nodiscard]] std::string_view mouse_preset_name(MousePreset preset) noexcept;
[[nodiscard]] std::optional<MousePreset> mouse_preset_from_name(std::string_view name) noexcept;

struct Settings {
  std::string iconpack = "kovra";
  bool show_grid = true;
  bool show_edges = true;
  bool animate_camera = true;
  MousePreset mouse = MousePreset::Fusion;
  bool reverse_zoom = false;
  bool camera_pivot = true;
  bool look_at_sketch = true;
  bool handles = true;
  double snap_step = 1.0;               // millimetres; 0 = no snapping of length handles
  std::vector<std::string> recent_cmds; // newest first, at most kRecentCommandLimit
  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr const char* kSettingsKey = "kovra_settings";
inline constexpr std::size_t kRecentCommandLimit = 8;
// Nesting of skipped unknown values beyond this makes the text unreadable.
inline constexpr int kSettingsDepthLimit = 64;

[[nodiscard]] std::string settings_serialize(const Settings& settings);
[[nodiscard]] std::expected<Settings, std::string> settings_deserialize(std::string_view text);

// The settings a run starts with: the defaults in screenshot mode or without storage, else the
// stored record (the defaults when it is missing or unreadable; an unreadable one is logged as a
// warning of the storage). Afterwards a command-line icon pack replaces the stored one, "-"
// meaning none.
[[nodiscard]] Settings settings_at_creation(const platform::Storage* storage, bool screenshot_mode,
                                            const std::optional<std::string>& iconpack_override);
// The App's save: stores the record, except in screenshot mode.
void settings_save(platform::Storage& storage, const Settings& settings, bool screenshot_mode);

// Puts a command at the front of the recent list (each id once, at most eight).
void settings_note_recent_command(Settings& settings, std::string_view id);

} // namespace kovra::app
