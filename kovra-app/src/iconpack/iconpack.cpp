#include "kovra-app/src/iconpack/iconpack.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

// An icon larger than this is not read (an icon pack holds small images).
constexpr std::uintmax_t kIconFileLimit = 8u << 20;

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

std::optional<std::filesystem::path> find_assets_dir(const char* env) {
  if (env && *env)
    return is_folder(env) ? std::optional<std::filesystem::path>(env) : std::nullopt;
  if (const auto program = platform::program_path()) {
    const auto folder = program->parent_path();
    for (const auto& candidate : {folder / "assets", folder / ".." / ".." / "assets"}) {
      if (is_folder(candidate))
        return std::filesystem::weakly_canonical(candidate);
    }
  }
  return std::nullopt;
}

bool is_image_file(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

} // namespace

std::optional<std::filesystem::path> assets_dir() {
  static std::mutex mutex;
  static std::optional<std::string> looked_up_for;
  static std::optional<std::filesystem::path> found;
  const char* env = std::getenv("KOVRA_ASSETS");
  const std::string key = env ? env : std::string("\n"); // "\n": no variable
  std::scoped_lock lock(mutex);
  if (looked_up_for != key) {
    found = find_assets_dir(env);
    looked_up_for = key;
  }
  return found;
}

float IconLoader::fraction() const noexcept {
  return files.empty() ? 1.0f : static_cast<float>(next) / static_cast<float>(files.size());
}

IconLoader icon_pack_open(std::string_view name) {
  return icon_pack_open_in(assets_dir(), name);
}

IconLoader icon_pack_open_in(const std::optional<std::filesystem::path>& assets, std::string_view name) {
  IconLoader loader;
  if (name.empty() || !assets)
    return loader;
  const auto folder = *assets / "iconpacks" / std::filesystem::path(std::string(name));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fc;
    if (it->is_regular_file(fc) && is_image_file(it->path()))
      loader.files.push_back(it->path());
  }
  std::ranges::sort(loader.files);
  return loader;
}

float icon_pack_load_batch(IconLoader& loader, const std::shared_ptr<platform::TextureStore>& textures,
                           std::size_t count) {
  const std::size_t end = std::min(loader.files.size(), loader.next + count);
  for (; loader.next < end; ++loader.next) {
    const auto& file = loader.files[loader.next];
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kIconFileLimit) {
      core::log_warn(kIconPackLog, "ikona {}: {}", file.string(),
                     ec ? ec.message() : std::string("soubor je příliš velký"));
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto image = platform::decode_image(bytes);
    if (!image) {
      core::log_warn(kIconPackLog, "ikona {}: {}", file.string(), image.error());
      continue;
    }
    loader.loaded.insert_or_assign(file.stem().string(),
                                   platform::Texture(textures, *image, "kovra icon " + file.stem().string()));
  }
  return loader.fraction();
}

} // namespace kovra::app
