#pragma once

// The assets folder and icon packs: one folder per pack under "iconpacks", holding one PNG per
// icon id. Start-up opens the chosen pack and loads it a batch per frame, so the splash keeps
// repainting; a pack picked in the preferences loads whole within one frame. The loaded pack is
// shared through the GUI memory under `kovra_iconpack`, where the icon drawing finds it.
//
// Pack names come from the settings and the command line, so a name is used only when it is one
// of the listed packs: anything else (a path separator, "..", an unknown name) is an empty pack.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/platform/texture.hpp"

namespace kovra::app {

inline constexpr std::string_view kIconPackLog = "kovra_app::iconpack";
inline constexpr std::string_view kIconPackMemoryKey = "kovra_iconpack";

// An icon file above this size, or whose image is wider or taller than kIconSideLimit, is skipped
// before its pixels are decoded (a pack holds small images).
inline constexpr std::uintmax_t kIconFileLimit = 8u << 20;
inline constexpr int kIconSideLimit = 1024;
// Files per batch when a whole pack loads within one frame.
inline constexpr std::size_t kIconPackSwitchBatch = 64;

// Whether the folder holds "iconpacks" or "branding" as folders (links followed; any error: no).
[[nodiscard]] bool is_assets_dir(const std::filesystem::path& path);

// The lookup of the assets folder from its inputs: the value of KOVRA_ASSETS when it passes
// is_assets_dir; else "assets" in the executable's folder or one of its four nearest ancestors;
// else the build-time folder when it passes; else none.
[[nodiscard]] std::optional<std::filesystem::path>
find_assets_dir(const std::optional<std::filesystem::path>& env,
                const std::optional<std::filesystem::path>& executable,
                const std::optional<std::filesystem::path>& build_time);
// The same for this process, computed once by the first caller (thread-safe).
[[nodiscard]] std::optional<std::filesystem::path> assets_dir();

// The pack names under the folder's "iconpacks", sorted by bytes; empty without a folder.
[[nodiscard]] std::vector<std::string> list_icon_packs_in(const std::optional<std::filesystem::path>& assets);
[[nodiscard]] std::vector<std::string> list_icon_packs();

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Textures of a pack by icon id (the file's stem).
using IconTextures = std::unordered_map<std::string, platform::Texture, StringHash, std::equal_to<>>;

struct IconPackLoader {
  std::string name;
  IconTextures textures;
  std::vector<std::filesystem::path> files; // sorted
  std::size_t next = 0;                     // the first file not yet loaded
};

// A loaded pack, shared read-only: the GUI memory holds one reference, each drawing another.
struct IconPack {
  std::string name;
  IconTextures textures;
  [[nodiscard]] const platform::Texture* find(std::string_view id) const;
};

// The pack's PNG files (extension exactly "png"), sorted; nothing loaded. No files for an empty
// or unlisted name, or without an assets folder.
[[nodiscard]] IconPackLoader icon_pack_open_in(const std::optional<std::filesystem::path>& assets,
                                               std::string_view name);
[[nodiscard]] IconPackLoader icon_pack_open(std::string_view name);

// Loads up to `count` further files as textures and answers next ÷ files (1 without files). A
// file that cannot be read or decoded costs one warning "ikona ·: ·" and is left out.
float icon_pack_load_batch(IconPackLoader& loader, const std::shared_ptr<platform::TextureStore>& textures,
                           std::size_t count);

// Stores the pack under kIconPackMemoryKey in the context's UI memory, replacing the one there.
void icon_pack_memory_store(ImGuiContext* gui, std::string name, IconTextures textures);
// The pack stored in the context's UI memory (the current context by default), if any.
[[nodiscard]] std::shared_ptr<const IconPack> icon_pack_from_memory(ImGuiContext* gui = nullptr);

// Opens the pack, loads all of it in batches of 64, logs "sada ikon '·': · ikon" and stores it.
void load_icon_pack_in(const std::optional<std::filesystem::path>& assets, ImGuiContext* gui,
                       const std::shared_ptr<platform::TextureStore>& textures, std::string_view name);
void load_icon_pack(ImGuiContext* gui, const std::shared_ptr<platform::TextureStore>& textures,
                    std::string_view name);

} // namespace kovra::app
