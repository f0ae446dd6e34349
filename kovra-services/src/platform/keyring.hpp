#pragma once

// Where the master key of the sealed sign-in comes from: the desktop keyring (Secret Service,
// schema "cz.kovra.account", one entry per server) when one answers on the session bus, else a
// key file "refresh.key" of 32 random bytes, private to the user, in the program's config folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-services/src/web/seal.hpp"

namespace kovra::services {

// $XDG_CONFIG_HOME/kovra when that is an absolute path, else ~/.config/kovra (HOME, else the
// password database); empty when neither is known.
[[nodiscard]] std::filesystem::path kovra_config_dir();

// The keyring's key for the server, made and stored first when `create` and none is there.
// Nothing when no Secret Service answers (no session bus is never autostarted) or, without
// `create`, when it holds no key.
[[nodiscard]] std::optional<MasterKey> keyring_master_key(std::string_view origin, bool create);

// "refresh.key" in `dir`: read when present, refused unless it is a regular file of this user,
// with no access for group or others, of exactly 32 bytes. With `create` a missing file is made
// (folder 0700, file 0600, never over an existing one). The error is a Czech detail.
[[nodiscard]] std::expected<MasterKey, std::string> key_file_master_key(const std::filesystem::path& dir,
                                                                        bool create);

// A server origin and whether a missing key may be made; gives the key or a Czech detail.
using MasterKeyProvider = std::function<std::expected<MasterKey, std::string>(std::string_view, bool)>;

// The keyring when `use_keyring` and it answers, else the key file in `key_dir`.
[[nodiscard]] MasterKeyProvider system_master_keys(std::filesystem::path key_dir, bool use_keyring = true);

} // namespace kovra::services
