// The plugin icon cache in the GUI context's memory and the one loading of each icon file.

#include "kovra-app/src/tools/plugins/icons.hpp"

#include <expected>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app::tools::plugins {

namespace {

struct PluginIconCache {
  std::shared_ptr<platform::TextureStore> textures;
  std::map<std::string, PluginIconCached, std::less<>> entries;
};

std::shared_ptr<PluginIconCache> cache_of(ImGuiContext* gui) {
  ui::UiMemory& memory = ui::ui_memory(gui);
  auto cache = memory.shared<PluginIconCache>(ui::kPluginIconMemoryKey);
  if (!cache) {
    cache = std::make_shared<PluginIconCache>();
    memory.set_shared(ui::kPluginIconMemoryKey, cache);
  }
  return cache;
}

// The icon file as a texture, or the text of why not.
std::expected<platform::Texture, std::string>
load_icon(const std::shared_ptr<platform::TextureStore>& textures, const std::filesystem::path& path,
          std::string_view name) {
  // An icon is no larger than the largest canvas image: the same limits, checked before decoding.
  auto bytes = read_file_bounded(path, kCanvasMaxFileBytes);
  if (!bytes)
    return std::unexpected(std::move(bytes.error()));
  auto image = decode_canvas_image(*bytes);
  if (!image)
    return std::unexpected(std::move(image.error()));
  if (!textures)
    return std::unexpected(std::string("není kde vytvořit texturu"));
  platform::Texture texture(textures, *image, fmt::format("icon_{}", name), platform::TextureOptions{true});
  if (!texture.id())
    return std::unexpected(std::string("texturu nejde vytvořit"));
  return texture;
}

} // namespace

void plugin_icons_attach(ImGuiContext* gui, std::shared_ptr<platform::TextureStore> textures) {
  cache_of(gui)->textures = std::move(textures);
}

PluginIconCached plugin_icon_memory_get(ImGuiContext* gui, std::string_view key) {
  const auto cache = cache_of(gui);
  const auto it = cache->entries.find(key);
  return it == cache->entries.end() ? PluginIconCached{} : it->second;
}

void plugin_icon_memory_put(ImGuiContext* gui, std::string_view key, PluginIconCached entry) {
  cache_of(gui)->entries.insert_or_assign(std::string(key), std::move(entry));
}

bool draw_plugin_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 tint) {
  PluginIconCached cached = plugin_icon_memory_get(nullptr, name);
  if (std::holds_alternative<std::monostate>(cached)) {
    // Without a path nothing is cached: the map is asked again next time.
    const auto path = plugin_icon_path_of(name);
    if (!path)
      return false;
    auto loaded = load_icon(cache_of(nullptr)->textures, *path, name);
    if (loaded) {
      cached = std::move(*loaded);
    } else {
      core::log_warn(kPluginsLog, "ikona pluginu {}: {}", path->string(), loaded.error());
      cached = PluginIconFailed{};
    }
    plugin_icon_memory_put(nullptr, name, cached);
  }
  const auto* texture = std::get_if<platform::Texture>(&cached);
  if (!texture)
    return false;
  painter.AddImage(texture->id(), min, max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), tint);
  return true;
}

} // namespace kovra::app::tools::plugins
