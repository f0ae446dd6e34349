// The scan of the plugin folders and the process-wide registry built from it once.

#include "kovra-plugin/src/host/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <expected>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "kovra-core/src/fnv.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-plugin/src/host/manifest.hpp"

namespace kovra::plugin {

namespace {

// The whole manifest file as UTF-8 text, or "<file>: <why>".
std::expected<std::string, std::string> read_manifest_text(const std::filesystem::path& file) {
  // Every failure, whether from the system or from our own checks, gets the file's path in front.
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("{}: {}", file.string(), why));
  };
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec)
    return fail(ec.message());
  // Refuses an oversized file before it is opened or any buffer is allocated.
  if (size > kManifestFileLimit)
    return fail(fmt::format("soubor je větší než {} bajtů", kManifestFileLimit));
  // Opening a stream need not set errno; clearing it keeps an old value from being reported as the
  // reason.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return fail(errno ? std::generic_category().message(errno) : "soubor nelze otevřít");
  // One byte more than the limit tells a file that grew since its size was taken.
  std::string text(kManifestFileLimit + 1, '\0');
  // The buffer is larger than an accepted file, so a normal read comes up short and sets the fail
  // and end flags. That is why bad() is tested below instead of the stream as a whole.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad())
    return fail("soubor nelze přečíst");
  // gcount is the number of bytes that really arrived; without this cut the text would end in a
  // run of zero bytes.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kManifestFileLimit)
    return fail(fmt::format("soubor je větší než {} bajtů", kManifestFileLimit));
  if (!core::utf8_valid(text))
    return fail("soubor není platný text v UTF-8");
  return text;
}

// Whether the manifest's relative path stays inside the plugin folder once links are followed:
// a manifest must not make the program read (or later run) a file elsewhere.
bool stays_inside(const std::filesystem::path& folder, std::string_view text) {
  const std::filesystem::path relative(text);
  // Catches "/x" and, on Windows, "C:x", which has a root name but no root directory. Joined to
  // the folder, such a path could replace it altogether.
  if (relative.has_root_name() || relative.has_root_directory())
    return false;
  // Any ".." component is refused, even in "a/../b", which would end up inside.
  if (std::ranges::any_of(relative, [](const std::filesystem::path& part) { return part == ".."; }))
    return false;
  std::error_code ec;
  // weakly_canonical follows links in the part of the path that exists and accepts a missing tail,
  // so a module file not yet present does not fail at this point.
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
  if (ec)
    return false;
  const std::filesystem::path target = std::filesystem::weakly_canonical(folder / relative, ec);
  if (ec)
    return false;
  // Compares component by component: the target is inside when the whole base was matched. For
  // base /p/box, the target /p/boxer/m differs at "boxer", although a comparison of plain text
  // would have taken it for a prefix.
  return std::ranges::mismatch(base, target).in1 == base.end();
}

// The manifest of one folder entry, or the error text without the entry's path.
std::expected<doc::Manifest, std::string> read_entry(const std::filesystem::path& entry) {
  auto text = read_manifest_text(entry / "plugin.toml");
  if (!text)
    return std::unexpected(std::move(text.error()));
  auto manifest = parse_manifest(*text);
  if (!manifest)
    return manifest;
  // Wraps the offending path in an error in the same "plugin.toml: " style as the parser's
  // reports.
  const auto outside = [](std::string_view path) {
    return std::unexpected(fmt::format("plugin.toml: cesta '{}' vede mimo složku pluginu", path));
  };
  if (!stays_inside(entry, manifest->wasm))
    return outside(manifest->wasm);
  if (manifest->icon && !stays_inside(entry, *manifest->icon))
    return outside(*manifest->icon);
  return manifest;
}

// The folder's entries that hold a "plugin.toml" file, sorted; none when it cannot be listed.
std::vector<std::filesystem::path> plugin_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Separate from `ec`, so an entry that cannot be examined is skipped without ending the
    // listing.
    std::error_code file_ec;
    if (std::filesystem::is_regular_file(it->path() / "plugin.toml", file_ec))
      entries.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the order of plugins and errors repeatable, and
  // with it the choice between two entries of equal version.
  std::ranges::sort(entries);
  return entries;
}

// Keeps one plugin for each id. A higher version takes over the slot of the lower one, so the list
// position stays that of the first find. The comparison is strict: after 1.0.0 and then 1.2.0,
// another 1.2.0 is dropped, which gives earlier folders precedence.
void keep_highest_version(std::vector<std::shared_ptr<const LoadedPlugin>>& plugins,
                          std::shared_ptr<const LoadedPlugin> plugin) {
  const auto same =
      std::ranges::find_if(plugins, [&](const auto& p) { return p->manifest.id == plugin->manifest.id; });
  if (same == plugins.end()) {
    plugins.push_back(std::move(plugin));
    return;
  }
  // Both versions parse: the manifest reading refused every other text.
  if (doc::parse_version(plugin->manifest.version) > doc::parse_version((*same)->manifest.version))
    *same = std::move(plugin);
}

} // namespace

PluginRegistry scan_plugins(const std::vector<std::filesystem::path>& dirs) {
  PluginRegistry registry;
  for (const std::filesystem::path& dir : dirs) {
    for (std::filesystem::path& entry : plugin_entries(dir)) {
      auto manifest = read_entry(entry);
      // A bad manifest costs only its own plugin; the error is kept with the entry's path and the
      // scan goes on.
      if (!manifest) {
        registry.errors.push_back(fmt::format("{}: {}", entry.string(), manifest.error()));
        continue;
      }
      keep_highest_version(registry.plugins,
                           std::make_shared<const LoadedPlugin>(std::move(*manifest), std::move(entry)));
    }
  }
  return registry;
}

std::shared_ptr<const PluginRegistry> plugin_registry(const PluginPlaces& places) {
  // One slot for the whole process. The scan uses the places of the call that fills it, so later
  // calls with other places get the same registry.
  static const OnceSlot<std::shared_ptr<const PluginRegistry>> slot;
  return slot.get([&] { return std::make_shared<const PluginRegistry>(scan_plugins(plugin_dirs(places))); });
}

// A plain search is enough because the scan leaves no two plugins with the same id. An unknown id
// gives null.
std::shared_ptr<const LoadedPlugin> plugin_by_id(const PluginRegistry& registry, std::string_view id) {
  const auto it = std::ranges::find_if(registry.plugins, [&](const auto& p) { return p->manifest.id == id; });
  return it == registry.plugins.end() ? nullptr : *it;
}

std::optional<std::filesystem::path> plugin_icon_path(const LoadedPlugin& plugin) {
  if (!plugin.manifest.icon)
    return std::nullopt;
  // The path was checked to stay inside the folder when the manifest was read; here only the
  // file's presence is tested, and a missing icon counts as none rather than as an error.
  std::filesystem::path path = plugin.folder / *plugin.manifest.icon;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  return path;
}

std::expected<std::vector<std::uint8_t>, std::string> read_module_file(const doc::Manifest& manifest,
                                                                       const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / manifest.wasm;
  const auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("{}: {}", path.string(), why));
  };
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(errno ? std::generic_category().message(errno) : "soubor nelze otevřít");
  std::error_code ec;
  // On some systems a stream opens on a directory without complaint, so this case is told apart
  // before reading.
  if (std::filesystem::is_directory(path, ec))
    return fail(std::generic_category().message(EISDIR));
  // Read in chunks up to one byte past the limit, so a file that grows meanwhile is caught too.
  std::vector<std::uint8_t> bytes;
  std::vector<char> chunk(std::size_t{1} << 16);
  // The last read normally comes up short and fails the stream, yet gcount still gives its bytes,
  // so they are appended before the loop ends. An empty file yields an empty vector, not an error.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + in.gcount());
    // Checked after each chunk, so memory use passes the limit by no more than one 64 KiB chunk of
    // data.
    if (bytes.size() > kModuleFileLimit)
      return fail(fmt::format("soubor je větší než {} bajtů", kModuleFileLimit));
  }
  if (in.bad())
    return fail("soubor nelze přečíst");
  return bytes;
}

namespace {

// These words go into module_hash, so the hash does not depend on the numeric values of the
// enumeration. Rewording one changes the hash of every plugin with a parameter of that kind.
std::string_view kind_word(doc::ParamKind kind) {
  switch (kind) {
  case doc::ParamKind::length:
    return "length";
  case doc::ParamKind::angle:
    return "angle";
  case doc::ParamKind::number:
    return "number";
  case doc::ParamKind::integer:
    return "integer";
  case doc::ParamKind::boolean:
    return "bool";
  }
  return "?";
}

} // namespace

// Covers the id, the version, the module's bytes and what affects a parameter's value. Names,
// labels and help texts are left out, so editing them keeps the hash.
std::uint64_t module_hash(const doc::Manifest& manifest, const ModuleRead& module) {
  core::Fnv1a64 hash;
  const auto field = [&](std::string_view text) {
    hash.update(text);
    // The zero byte ends each field, so "ab" then "c" hashes differently from "a" then "bc". The
    // length is given explicitly because a view made from the bare literal would be empty.
    hash.update(std::string_view("\0", 1));
  };
  field(manifest.id);
  field(manifest.version);
  // A module that could not be read adds nothing, and the hash then rests on the manifest alone.
  if (module.bytes)
    hash.update(std::string_view(reinterpret_cast<const char*>(module.bytes->data()), module.bytes->size()));
  // An unset bound becomes an empty field, which differs from a bound of 0.
  const auto bound = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string(); };
  for (const doc::ParamDef& def : manifest.param) {
    field(def.id);
    field(kind_word(def.kind));
    field(def.default_expr);
    field(bound(def.min));
    field(bound(def.max));
  }
  const std::uint64_t value = hash.value();
  // Keeps the two special values out of the results; a hash of 0, for instance, becomes 1.
  return value == 0 || value == doc::kMissingPluginFingerprint ? value + 1 : value;
}

// Reads the module from disk on each call, unlike plugin_fingerprint_part, which uses the plugin's
// cached copy.
std::uint64_t plugin_hash(const doc::Manifest& manifest, const std::filesystem::path& folder) {
  return module_hash(manifest, ModuleRead{read_module_file(manifest, folder)});
}

// The reference points into the plugin's own slot and is valid while the plugin lives. A failed
// read is stored like a successful one.
const ModuleRead& plugin_module(const LoadedPlugin& plugin) {
  return plugin.module.get([&] { return ModuleRead{read_module_file(plugin.manifest, plugin.folder)}; });
}

// Hashes the bytes held by plugin_module, so the fingerprint matches the module kept in memory
// even if the file on disk changes afterwards.
std::uint64_t plugin_fingerprint_part(const LoadedPlugin& plugin) {
  return plugin.content_hash.get([&] { return module_hash(plugin.manifest, plugin_module(plugin)); });
}

} // namespace kovra::plugin
