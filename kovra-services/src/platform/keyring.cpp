/*
 * Finds or makes the master key for sign-in, in the desktop keyring or in a key file. The provider
 * from system_master_keys asks the keyring first, if allowed, and turns to the file when that
 * gives nothing. Both sources look for an existing key and make a new one only when asked to
 * create. The keyring holds one key per origin, while the file holds a single key for its folder.
 * Keyring failures are silent; the file's come back as text.
 */
#include "kovra-services/src/platform/keyring.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <libsecret/secret.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kovra::services {

namespace {

const SecretSchema* account_schema() {
  // The attribute name "server" must match the one passed to lookup and store, and the null name
  // ends the list.
  static const SecretSchema schema = {
      "cz.kovra.account",
      SECRET_SCHEMA_NONE,
      {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Accepts exactly two hex digits per key byte; a shorter, longer or malformed text gives nothing.
std::optional<MasterKey> key_from_hex(std::string_view hex) {
  MasterKey key{};
  std::size_t written = 0;
  if (hex.size() != key.size() * 2 ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
      written != key.size())
    return std::nullopt;
  return key;
}

std::string system_text(int code) {
  return std::strerror(code);
}

// The checks use the open descriptor, so the file examined is the one that is read. No permission
// bit for group or others may be set: 0600 passes, 0640 does not.
std::expected<MasterKey, std::string> read_key_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::unexpected(system_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(std::string("soubor s klíčem přihlášení má špatného vlastníka nebo práva"));
  MasterKey key{};
  std::size_t got = 0;
  while (got < key.size()) {
    const auto n = ::read(fd, key.data() + got, key.size() - got);
    // A signal can interrupt the read before it delivers data; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  char extra = 0;
  // One more read must report the end of the file, so a longer file is refused like a shorter one.
  if (got != key.size() || ::read(fd, &extra, 1) != 0) {
    sodium_memzero(key.data(), key.size());
    return std::unexpected(std::string("soubor s klíčem přihlášení je poškozený"));
  }
  return key;
}

} // namespace

std::filesystem::path kovra_config_dir() {
  // A relative value is ignored, as the XDG rules require. HOME is next, then the user database,
  // and an empty path means that none gave an absolute folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "kovra";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || *home != '/')
    return {};
  return std::filesystem::path(home) / ".config" / "kovra";
}

std::optional<MasterKey> keyring_master_key(std::string_view origin, bool create) {
  // Without a session bus GLib would try to start one (dbus-launch, an X connection): no keyring.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // sodium_init returns 1 when it was already done, so just a negative result is a failure.
  if (!bus || !*bus || sodium_init() < 0)
    return std::nullopt;
  const std::string server(origin);
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(account_schema(), nullptr, &error, "server", server.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  if (found) {
    auto key = key_from_hex(found);
    secret_password_free(found);
    // An unreadable entry counts as missing: with create set, a new key is stored under the same
    // attributes.
    if (key || !create)
      return key;
  }
  if (!create)
    return std::nullopt;
  MasterKey key{};
  randombytes_buf(key.data(), key.size());
  // Two digits per byte and the closing NUL.
  char hex[sizeof(MasterKey) * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
  const gboolean stored =
      secret_password_store_sync(account_schema(), SECRET_COLLECTION_DEFAULT, "Kovra: přihlášení", hex,
                                 nullptr, &error, "server", server.c_str(), nullptr);
  sodium_memzero(hex, sizeof hex);
  if (error)
    g_error_free(error);
  if (!stored) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

std::expected<MasterKey, std::string> key_file_master_key(const std::filesystem::path& dir, bool create) {
  if (dir.empty())
    return std::unexpected(std::string("není známá složka nastavení"));
  const auto file = dir / "refresh.key";
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    auto key = read_key_fd(fd);
    ::close(fd);
    return key;
  }
  // Only a missing file leads on to making a key. Another error, such as a link refused by
  // O_NOFOLLOW, ends here.
  if (errno != ENOENT)
    return std::unexpected(system_text(errno));
  if (!create)
    return std::unexpected(system_text(ENOENT));
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    // Parents get the usual permissions; the last folder is made separately to be 0700 from the
    // start.
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(system_text(errno));
  }
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    // The retry passes create as false, so it cannot recurse again.
    if (errno == EEXIST) // another process made it just now: use that one
      return key_file_master_key(dir, false);
    return std::unexpected(system_text(errno));
  }
  if (sodium_init() < 0) {
    ::close(out);
    return std::unexpected(std::string("nelze získat náhodná čísla"));
  }
  MasterKey key{};
  randombytes_buf(key.data(), key.size());
  const bool written =
      ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
  // Saved first, because close and unlink can change errno.
  const int code = errno;
  ::close(out);
  // A partly written file would be refused as damaged on later starts, so it is removed.
  if (!written) {
    ::unlink(file.c_str());
    sodium_memzero(key.data(), key.size());
    return std::unexpected(system_text(code));
  }
  return key;
}

MasterKeyProvider system_master_keys(std::filesystem::path key_dir, bool use_keyring) {
  return [key_dir = std::move(key_dir), use_keyring](std::string_view origin,
                                                     bool create) -> std::expected<MasterKey, std::string> {
    if (use_keyring)
      if (auto key = keyring_master_key(origin, create))
        return *key;
    return key_file_master_key(key_dir, create);
  };
}

} // namespace kovra::services
