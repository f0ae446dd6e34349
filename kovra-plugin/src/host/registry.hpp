#pragma once

// The process-wide list of installed plugins: every plugin folder's manifest is read once per
// process, one plugin is kept per id (the highest version), and every folder that could not be
// offered leaves one text behind. Nothing is compiled here; the scan reads folder listings and
// manifests only, so start-up stays quick however many plugins are installed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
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

namespace kovra::plugin::component {
struct CompiledComponent;
} // namespace kovra::plugin::component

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

// A plugin's module file as it was read, once per process: its bytes, or "<path>: <why>".
struct ModuleRead {
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
};

// The compiled component, shared by every run of the plugin, or the text of why it is none.
using CompileOutcome = std::expected<std::shared_ptr<const component::CompiledComponent>, std::string>;

// An installed plugin: the document's view of it and the folder it was read from.
struct LoadedPlugin : doc::LoadedPlugin {
  LoadedPlugin(doc::Manifest manifest, std::filesystem::path folder)
      : doc::LoadedPlugin{std::move(manifest)}, folder(std::move(folder)) {}
  // The folder entry as its listing gave it: the scanned folder joined with the entry name.
  std::filesystem::path folder;
  // The module file, read when first needed. The content hash and the compiled component both
  // come from this one read, so cached outputs are never labelled with the hash of a file other
  // than the one that ran.
  OnceSlot<ModuleRead> module;
  // The plugin's content hash, computed when a step first needs it (its files are hashed once per
  // process, as the registry itself is read once).
  OnceSlot<std::uint64_t> content_hash;
  // Compiled at the first run; a failure is kept too and given to every later run.
  OnceSlot<CompileOutcome> compiled;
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
// Nor a module larger than this: a run could not hold more in its memory anyway.
inline constexpr std::size_t kModuleFileLimit = std::size_t{512} << 20;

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

// The module file the manifest names inside the folder, whole, or "<path>: <system message>".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
read_module_file(const doc::Manifest& manifest, const std::filesystem::path& folder);

// The content hash of a plugin: FNV-1a 64 over its id and a 0 byte, its version and a 0 byte, the
// module's bytes (nothing for a file that could not be read), then per parameter its id, kind,
// default, minimum and maximum, each followed by a 0 byte: a changed default or kind changes what
// `build` is given, so outputs cached under the old definitions must not be taken. Never 0 nor
// doc::kMissingPluginFingerprint (1 is added to either), so a step's fingerprint tells an
// installed plugin from a missing one and from a step that is no plugin step.
[[nodiscard]] std::uint64_t module_hash(const doc::Manifest& manifest, const ModuleRead& module);
// The same of the module file as it is now.
[[nodiscard]] std::uint64_t plugin_hash(const doc::Manifest& manifest, const std::filesystem::path& folder);

// The module file, read by the first call and kept in `module`.
[[nodiscard]] const ModuleRead& plugin_module(const LoadedPlugin& plugin);
// The plugin's content hash, computed by the first call from plugin_module and kept.
[[nodiscard]] std::uint64_t plugin_fingerprint_part(const LoadedPlugin& plugin);

} // namespace kovra::plugin
