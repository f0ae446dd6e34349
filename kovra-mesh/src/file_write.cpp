#include "kovra-mesh/src/file_write.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace kovra::mesh {

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return std::unexpected(fmt::format("nelze vytvořit soubor {}: {}", tmp.string(), std::strerror(errno)));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      out.close();
      std::filesystem::remove(tmp, ignored);
      return std::unexpected(fmt::format("nelze zapsat soubor {}: {}", tmp.string(), std::strerror(errno)));
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return std::unexpected(
        fmt::format("nelze přejmenovat {} na {}: {}", tmp.string(), target.string(), ec.message()));
  }
  return {};
}

} // namespace kovra::mesh
