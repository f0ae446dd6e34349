#pragma once

// The process-wide list of installed plugins: every plugin folder's manifest is read once per
// process, one plugin is kept per id (the highest version), and every folder that could not be
// offered leaves one text behind. Nothing is compiled here; the scan reads folder listings and
// manifests only, so start-up stays quick however many plugins are installed.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/plugin_step.hpp"
#include "kovra-plugin/src/host/paths.hpp"

namespace kovra::plugin {

// A value made at most once, by the first caller that asks; callers that ask meanwhile wait for
// it. A making that throws leaves the slot empty, so the next caller tries again. (A mutex rather
// than std::call_once: the thread sanitizer's stand-in for call_once never recovers from a throw
// and leaves every later caller waiting.)
template <typename T> class OnceSlot {
public:
  template <typename Make> const T& get(Make&& make) const {
    if (!ready_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      if (!ready_.load(std::memory_order_relaxed)) {
        value_.emplace(std::forward<Make>(make)());
        ready_.store(true, std::memory_order_release);
      }
    }
    return *value_;
  }

private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> ready_{false};
  mutable std::optional<T> value_;
};

// An installed plugin: the document's view of it and the folder it was read from.
struct LoadedPlugin : doc::LoadedPlugin {
  LoadedPlugin(doc::Manifest manifest, std::filesystem::path folder)
      : doc::LoadedPlugin{std::move(manifest)}, folder(std::move(folder)) {}
  // The folder entry as its listing gave it: the scanned folder joined with the entry name.
  std::filesystem::path folder;
  // The plugin's content hash, computed when a step first needs it (its files are hashed once per
  // process, as the registry itself is read once).
  OnceSlot<std::uint64_t> content_hash;
};

struct PluginRegistry {
  // One per plugin id, in the order the ids were first met.
  std::vector<std::shared_ptr<const LoadedPlugin>> plugins;
  // One text per plugin folder that could not be offered, in scan order: the folder entry's path,
  // a colon, a blank and why.
  std::vector<std::string> errors;
};

// A manifest larger than this is not read.
inline constexpr std::size_t kManifestFileLimit = 1 << 20;

// Reads every folder entry holding a "plugin.toml", folder by folder and within one folder by
// name in byte order. Folders that cannot be listed and entries without a manifest are passed
// over silently. Of two plugins with one id the later replaces the earlier, at its place, only
// when its version is higher.
[[nodiscard]] PluginRegistry scan_plugins(const std::vector<std::filesystem::path>& dirs);

// The process-wide registry: built from `places` by the first call and kept for the life of the
// process (plugins changed on disk are seen at the next start); later calls get that same
// registry whatever they pass. Never fails: what cannot be read only adds error texts.
[[nodiscard]] std::shared_ptr<const PluginRegistry> plugin_registry(const PluginPlaces& places);

// The plugin whose id equals `id` byte for byte (case counts), or null.
[[nodiscard]] std::shared_ptr<const LoadedPlugin> plugin_by_id(const PluginRegistry& registry,
                                                               std::string_view id);

// The plugin's icon file: its manifest's `icon` inside its folder, when that names an existing
// regular file (through links); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> plugin_icon_path(const LoadedPlugin& plugin);

// The content hash of a plugin: FNV-1a 64 over its id and a 0 byte, its version and a 0 byte, and
// the bytes of its module file as they are now (nothing for a file that cannot be read). Never 0
// nor doc::kMissingPluginFingerprint (1 is added to either), so a step's fingerprint tells an
// installed plugin from a missing one and from a step that is no plugin step.
[[nodiscard]] std::uint64_t plugin_hash(const doc::Manifest& manifest, const std::filesystem::path& folder);

// The plugin's content hash, computed by the first call and kept in `content_hash`.
[[nodiscard]] std::uint64_t plugin_fingerprint_part(const LoadedPlugin& plugin);

} // namespace kovra::plugin
