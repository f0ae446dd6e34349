#pragma once

// The assets folder and icon packs: one folder per pack under "iconpacks", holding one image per
// command id. Start-up lists the chosen pack and loads it a batch at a time, so the splash keeps
// repainting; the loaded icons are kept for the icon drawing under `kovra_iconpack`.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/platform/texture.hpp"

namespace kovra::app {

inline constexpr std::string_view kIconPackLog = "kovra_app::iconpack";
inline constexpr std::string_view kIconPackMemoryKey = "kovra_iconpack";

// The folder named by KOVRA_ASSETS, else "assets" beside the program, else "../../assets" from
// the program's folder; none when none of them is a folder. Looked up once and remembered (again
// only when KOVRA_ASSETS changes).
[[nodiscard]] std::optional<std::filesystem::path> assets_dir();

// Icon textures by command id (the file's stem).
using IconMap = std::map<std::string, platform::Texture, std::less<>>;

struct IconLoader {
  std::vector<std::filesystem::path> files; // sorted
  std::size_t next = 0;
  IconMap loaded;
  // loaded ÷ total; 1 for an empty list.
  [[nodiscard]] float fraction() const noexcept;
};

// The sorted image files of the pack's folder; an empty list for an empty name, no assets folder
// or a missing pack folder. Does not fail.
[[nodiscard]] IconLoader icon_pack_open(std::string_view name);
[[nodiscard]] IconLoader icon_pack_open_in(const std::optional<std::filesystem::path>& assets,
                                           std::string_view name);

// Loads the next `count` icons as textures and answers the new fraction. An icon that cannot be
// read or decoded is logged ("ikona ·: ·") and skipped.
float icon_pack_load_batch(IconLoader& loader, const std::shared_ptr<platform::TextureStore>& textures,
                           std::size_t count);

} // namespace kovra::app
