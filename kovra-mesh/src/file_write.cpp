#include "kovra-mesh/src/file_write.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace kovra::mesh {

namespace {

// The file a path finally names: a symbolic link is written through, so the link stays a link.
// Nothing when the links go round in a loop (or deeper than the system would follow them).
std::optional<std::filesystem::path> final_target(const std::filesystem::path& target) {
  std::filesystem::path p = target;
  // Beyond this many links the system refuses the path as a loop too.
  for (int hop = 0; hop <= 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) {
      return p;
    }
    std::filesystem::path link = std::filesystem::read_symlink(p, ec);
    if (ec) {
      return p;
    }
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return std::nullopt;
}

std::string reason(int err) {
  return err != 0 ? std::string(std::strerror(err)) : std::string("neznámá chyba");
}

} // namespace

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes) {
  const std::optional<std::filesystem::path> through = final_target(target);
  if (!through) {
    // Renaming onto the last link would replace it and leave the loop in place.
    return std::unexpected(fmt::format("nelze zapsat soubor {}: {}", target.string(), reason(ELOOP)));
  }
  const std::filesystem::path& file = *through;
  // A fresh sibling no other file has: created exclusively under a random name, so neither an
  // earlier leftover nor a folder of a guessable name stands in the way.
  std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::path tmp;
  std::ofstream out;
  int err = 0;
  for (int attempt = 0; attempt < 100 && !out.is_open(); ++attempt) {
    tmp = file;
    tmp += fmt::format(".{:016x}.tmp", random());
    errno = 0;
    out.open(tmp, std::ios::binary | std::ios::out | std::ios::noreplace);
    err = errno;
    if (!out.is_open() && err != EEXIST && err != EISDIR) {
      break;
    }
  }
  if (!out.is_open()) {
    return std::unexpected(fmt::format("nelze vytvořit soubor {}: {}", target.string(), reason(err)));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  err = errno;
  const bool written = static_cast<bool>(out);
  out.close();
  std::error_code ignored;
  if (!written || !out) {
    std::filesystem::remove(tmp, ignored);
    return std::unexpected(fmt::format("nelze zapsat soubor {}: {}", target.string(), reason(err)));
  }
  // A replaced file keeps who may read it.
  std::error_code ec;
  auto old = std::filesystem::status(file, ec);
  if (!ec && std::filesystem::is_regular_file(old)) {
    std::filesystem::permissions(tmp, old.permissions(), ignored);
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp, ignored);
    return std::unexpected(fmt::format("nelze zapsat soubor {}: {}", target.string(), ec.message()));
  }
  return {};
}

} // namespace kovra::mesh
