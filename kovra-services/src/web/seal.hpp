#pragma once

// The sealed form of the refresh token on disk: "KVR1", a 24-byte random nonce, then the
// secretbox of the token's bytes. The box key is derived from the master key and the context it
// was sealed in (user, machine, server), so a file copied to another user or machine, or read
// for another server, does not open; neither does one with any byte changed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::services {

using MasterKey = std::array<unsigned char, 32>;

struct SealContext {
  std::uint32_t uid = 0;
  std::string machine_id;
  std::string origin; // the server's base address
};

// This process's user, /etc/machine-id (trimmed; empty when unreadable) and the given server.
[[nodiscard]] SealContext current_seal_context(std::string origin);

// Nothing only when the crypto library cannot start.
[[nodiscard]] std::optional<std::string> seal(const MasterKey& master, const SealContext& context,
                                              std::string_view plain);
// Nothing for a box that does not open: wrong key or context, changed or cut bytes, no magic.
[[nodiscard]] std::optional<std::string> unseal(const MasterKey& master, const SealContext& context,
                                                std::string_view box);

} // namespace kovra::services
