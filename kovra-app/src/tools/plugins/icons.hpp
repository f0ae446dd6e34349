#pragma once

// The icons of plugin commands: each plugin's icon file is read, checked and decoded once, on the
// first frame that shows it, and kept as a texture in the GUI context's memory; a file that
// cannot be shown is remembered too, logged once, and never read again.

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include <imgui.h>

#include "kovra-app/src/platform/texture.hpp"

namespace kovra::app::tools::plugins {

// What the cache holds for an icon name.
struct PluginIconFailed {};
using PluginIconCached = std::variant<std::monostate, PluginIconFailed, platform::Texture>;

// Gives the context's plugin icon cache the store that its textures are made in (the App does at
// creation); without one every plugin icon counts as failed.
void plugin_icons_attach(ImGuiContext* gui, std::shared_ptr<platform::TextureStore> textures);

// Nothing cached, a cached failure, or the cached texture.
[[nodiscard]] PluginIconCached plugin_icon_memory_get(ImGuiContext* gui, std::string_view key);
// Stores a texture or the failure, replacing an earlier entry.
void plugin_icon_memory_put(ImGuiContext* gui, std::string_view key, PluginIconCached entry);

// Draws the icon of the plugin command `name` ("plugin:" + id) into the rectangle with the image
// tint, loading it on first use; false when it has no image (no icon file, or one that failed), so
// that the caller paints its picture.
bool draw_plugin_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 tint);

} // namespace kovra::app::tools::plugins
