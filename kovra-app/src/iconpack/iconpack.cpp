/*
 * Finds the assets folder, lists the packs in it and turns the PNG files of one pack into
 * textures. Opening a pack only collects its sorted file paths in a loader; repeated batch calls
 * then move the loader's position forward and fill its texture map. When all batches are done,
 * name and map move into an immutable shared pack in the GUI memory, where drawing code looks it
 * up. File system errors end in an empty result or a logged warning, so a damaged icon costs only
 * itself.
 */
#include "kovra-app/src/iconpack/iconpack.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <stb_image.h>

#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

// Uses the error code form, so a missing or unreadable path answers false instead of throwing.
bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// The folder the program was built from, in developer builds only: an installed program never
// looks at a path of the build machine.
std::optional<std::filesystem::path> build_time_assets() {
#ifdef KOVRA_BUILD_TIME_ASSETS
  return std::filesystem::path(KOVRA_BUILD_TIME_ASSETS);
#else
  return std::nullopt;
#endif
}

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned, since a plain char may be negative and would spoil the comparisons
  // and shifts below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80)
    return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0, min = 0;
  // The lead byte gives the length, the first payload bits and the smallest code point that needs
  // this length. A stray continuation byte matches none of the patterns and yields 0.
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the loop below must not read past
  // it.
  if (i + n > s.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above the Unicode range. C3 A9 gives (3 << 6) |
  // 0x29 = 0xE9, which is at least 0x80 and passes; C0 80 gives 0, which is below 0x80 and fails.
  const bool valid = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  return valid ? n : 0;
}

// A file name as text: bytes that are not UTF-8 become the replacement character.
std::string lossy_path_text(const std::filesystem::path& p) {
  const std::string& raw = p.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (const std::size_t n = utf8_sequence(raw, i)) {
      out.append(raw, i, n);
      i += n;
    } else {
      // Only one byte is skipped, so reading picks up again at the next possible lead byte. A name
      // ending in the cut sequence E2 82 therefore gets two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Reads the whole file when it is within the limit.
std::expected<std::vector<std::uint8_t>, std::string> read_icon_file(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec)
    return std::unexpected(fmt::format("soubor nelze přečíst ({})", ec.message()));
  // Tested before the buffer is allocated; a file of exactly 8 MiB still passes. The limit also
  // keeps the later cast of the size to int in range.
  if (size > kIconFileLimit)
    return std::unexpected(fmt::format("soubor je větší než {} MiB", kIconFileLimit >> 20));
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::unexpected(std::string("soubor nelze otevřít"));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Fewer bytes than the size asked for earlier, for example from a file shortened in between,
  // count as a failure, so no half-filled buffer is returned.
  if (static_cast<std::uintmax_t>(in.gcount()) != size)
    return std::unexpected(std::string("soubor nelze přečíst"));
  return bytes;
}

} // namespace

bool is_assets_dir(const std::filesystem::path& path) {
  return is_folder(path / "iconpacks") || is_folder(path / "branding");
}

std::optional<std::filesystem::path> find_assets_dir(const std::optional<std::filesystem::path>& env,
                                                     const std::optional<std::filesystem::path>& executable,
                                                     const std::optional<std::filesystem::path>& build_time) {
  // The environment value names the assets folder itself, whereas the executable search below
  // looks for a folder called "assets" inside each candidate.
  if (env && !env->empty() && is_assets_dir(*env))
    return env;
  if (executable && executable->has_parent_path()) {
    std::filesystem::path folder = executable->parent_path();
    // For /opt/k/bin/app the candidates are /opt/k/bin/assets, /opt/k/assets, /opt/assets and
    // /assets. The fifth round is not reached, because the root is its own parent.
    for (int i = 0; i < 5; ++i) {
      if (is_assets_dir(folder / "assets"))
        return folder / "assets";
      if (!folder.has_parent_path() || folder.parent_path() == folder)
        break;
      folder = folder.parent_path();
    }
  }
  if (build_time && is_assets_dir(*build_time))
    return build_time;
  return std::nullopt;
}

std::optional<std::filesystem::path> assets_dir() {
  // The result is kept for the life of the process, including a result of "none", so a later
  // change of the variable or the folders is not noticed.
  static const std::optional<std::filesystem::path> found = [] {
    const char* env = std::getenv("KOVRA_ASSETS");
    std::optional<std::filesystem::path> env_path;
    // A variable that is set but empty counts as not set.
    if (env && *env)
      env_path = std::filesystem::path(env);
    return find_assets_dir(env_path, platform::program_path(), build_time_assets());
  }();
  return found;
}

std::vector<std::string> list_icon_packs_in(const std::optional<std::filesystem::path>& assets) {
  std::vector<std::string> names;
  if (!assets)
    return names;
  std::error_code ec;
  // An unreadable or missing folder ends the loop at once through the error code. An error midway
  // keeps the names gathered so far.
  for (std::filesystem::directory_iterator it(*assets / "iconpacks", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (is_folder(it->path()))
      names.push_back(lossy_path_text(it->path().filename()));
  }
  // Directory iteration has no defined order, so sorting makes the list repeatable.
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> list_icon_packs() {
  return list_icon_packs_in(assets_dir());
}

const platform::Texture* IconPack::find(std::string_view id) const {
  // The map's transparent hash allows a lookup by view without building a string. The returned
  // pointer refers into this pack, so the caller must hold the pack while using it.
  const auto it = textures.find(id);
  return it == textures.end() ? nullptr : &it->second;
}

IconPackLoader icon_pack_open_in(const std::optional<std::filesystem::path>& assets, std::string_view name) {
  IconPackLoader loader;
  loader.name = std::string(name);
  if (name.empty() || !assets)
    return loader;
  // Only a listed pack is opened, so a name cannot reach outside "iconpacks".
  const auto packs = list_icon_packs_in(assets);
  if (std::ranges::find(packs, name) == packs.end())
    return loader;
  // Going through a u8string makes the path constructor read the name as UTF-8, the encoding in
  // which the list gives it.
  const auto folder = *assets / "iconpacks" / std::filesystem::path(std::u8string(name.begin(), name.end()));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The comparison is case-sensitive, so "a.PNG" is left out.
    if (it->path().extension() == ".png")
      loader.files.push_back(it->path());
  }
  std::ranges::sort(loader.files);
  return loader;
}

IconPackLoader icon_pack_open(std::string_view name) {
  return icon_pack_open_in(assets_dir(), name);
}

float icon_pack_load_batch(IconPackLoader& loader, const std::shared_ptr<platform::TextureStore>& textures,
                           std::size_t count) {
  // With 150 files and batches of 64 the end is 64, then 128, then 150. The position also advances
  // over skipped files, so a bad icon is neither retried nor able to stall the loading.
  const std::size_t end = std::min(loader.files.size(), loader.next + count);
  for (; loader.next < end; ++loader.next) {
    const auto& file = loader.files[loader.next];
    const std::string stem = file.has_stem() ? lossy_path_text(file.stem()) : std::string();
    auto bytes = read_icon_file(file);
    if (!bytes) {
      core::log_warn(kIconPackLog, "ikona {}: {}", lossy_path_text(file), bytes.error());
      continue;
    }
    // The header's size, before any pixels are allocated.
    int w = 0, h = 0, channels = 0;
    // When the header cannot be read, the condition is false and the decoder below reports the
    // failure. A side of exactly 1024 is accepted.
    if (stbi_info_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &channels) &&
        (w > kIconSideLimit || h > kIconSideLimit)) {
      core::log_warn(kIconPackLog, "ikona {}: obrázek {} × {} je větší než {} × {}", lossy_path_text(file), w,
                     h, kIconSideLimit, kIconSideLimit);
      continue;
    }
    auto image = platform::decode_image(*bytes);
    if (!image) {
      core::log_warn(kIconPackLog, "ikona {}: {}", lossy_path_text(file), image.error());
      continue;
    }
    platform::Texture texture(textures, *image, fmt::format("icon_{}_{}", loader.name, stem),
                              platform::TextureOptions{.mipmaps = true});
    if (!texture) {
      core::log_warn(kIconPackLog, "ikona {}: texturu nelze vytvořit", lossy_path_text(file));
      continue;
    }
    // A stem met twice replaces the older texture, which is released with its last copy.
    loader.textures.insert_or_assign(stem, std::move(texture));
  }
  // The fraction counts files dealt with, not textures made, so it reaches 1 even when some icons
  // were skipped. No files answers 1, which also avoids dividing by zero.
  return loader.files.empty() ? 1.0f
                              : static_cast<float>(loader.next) / static_cast<float>(loader.files.size());
}

void icon_pack_memory_store(ImGuiContext* gui, std::string name, IconTextures textures) {
  // The pack is const from here on. Replacing it in the memory does not pull textures from under a
  // holder of the old pack, which lives until its last reference goes.
  auto pack = std::make_shared<const IconPack>(IconPack{std::move(name), std::move(textures)});
  ui::ui_memory(gui).set_shared<const IconPack>(kIconPackMemoryKey, std::move(pack));
}

std::shared_ptr<const IconPack> icon_pack_from_memory(ImGuiContext* gui) {
  return ui::ui_memory(gui).shared<const IconPack>(kIconPackMemoryKey);
}

void load_icon_pack_in(const std::optional<std::filesystem::path>& assets, ImGuiContext* gui,
                       const std::shared_ptr<platform::TextureStore>& textures, std::string_view name) {
  IconPackLoader loader = icon_pack_open_in(assets, name);
  // Each round moves the position by at least one file, so the loop ends. An unknown name has no
  // files, and an empty pack then replaces the stored one.
  while (loader.next < loader.files.size())
    icon_pack_load_batch(loader, textures, kIconPackSwitchBatch);
  // Logged before the store call, which moves the name and the textures out of the loader.
  core::log_info(kIconPackLog, "sada ikon '{}': {} ikon", loader.name, loader.textures.size());
  icon_pack_memory_store(gui, std::move(loader.name), std::move(loader.textures));
}

void load_icon_pack(ImGuiContext* gui, const std::shared_ptr<platform::TextureStore>& textures,
                    std::string_view name) {
  load_icon_pack_in(assets_dir(), gui, textures, name);
}

} // namespace kovra::app
