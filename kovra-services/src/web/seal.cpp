/*
 * Seals a short secret into a self-contained box and opens it again. Both directions go through
 * box_key, so a box opens only under the same master key, uid, machine id and origin that sealed
 * it. Neither the context nor the key is stored in the box; only the random nonce travels with it.
 */
#include "kovra-services/src/web/seal.hpp"

#include <fstream>
#include <vector>

#include <sodium.h>
#include <unistd.h>

namespace kovra::services {

namespace {

constexpr std::string_view kMagic = "KVR1";

// BLAKE2b-256 of master ‖ uid (4 bytes, little end first) ‖ machine id ‖ NUL ‖ origin: the uid
// has a fixed width and the NUL ends the machine id, so no two contexts give the same input.
std::array<unsigned char, crypto_secretbox_KEYBYTES> box_key(const MasterKey& master, const SealContext& c) {
  std::vector<unsigned char> input(master.begin(), master.end());
  // Shifting fixes the byte order whatever the host's: uid 1000 (0x3E8) goes in as E8 03 00 00.
  for (int i = 0; i < 4; ++i)
    input.push_back(static_cast<unsigned char>((c.uid >> (8 * i)) & 0xFF));
  input.insert(input.end(), c.machine_id.begin(), c.machine_id.end());
  input.push_back(0);
  input.insert(input.end(), c.origin.begin(), c.origin.end());
  std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
  crypto_generichash(key.data(), key.size(), input.data(), input.size(), nullptr, 0);
  // An ordinary clear just before the vector dies could be optimized away; sodium_memzero is not,
  // so no copy of the master key stays behind in the freed buffer.
  sodium_memzero(input.data(), input.size());
  return key;
}

} // namespace

SealContext current_seal_context(std::string origin) {
  SealContext c;
  c.uid = static_cast<std::uint32_t>(::getuid());
  std::ifstream in("/etc/machine-id");
  std::getline(in, c.machine_id);
  // getline has already dropped the newline. The id feeds the key, so trimming differently would
  // make existing boxes unreadable.
  while (!c.machine_id.empty() && (c.machine_id.back() == ' ' || c.machine_id.back() == '\r'))
    c.machine_id.pop_back();
  c.origin = std::move(origin);
  return c;
}

std::optional<std::string> seal(const MasterKey& master, const SealContext& context, std::string_view plain) {
  if (sodium_init() < 0)
    return std::nullopt;
  auto key = box_key(master, context);
  std::string out(kMagic);
  // Magic, nonce, MAC, ciphertext: a 10-byte token gives 4 + 24 + 16 + 10 = 54 bytes.
  out.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
  // A nonce must never repeat under one key, and the key is the same on every call, so each box
  // draws a new one.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key.data());
  sodium_memzero(key.data(), key.size());
  return out;
}

std::optional<std::string> unseal(const MasterKey& master, const SealContext& context, std::string_view box) {
  const std::size_t head = kMagic.size() + crypto_secretbox_NONCEBYTES;
  // The length check keeps the subtraction below from wrapping: the shortest box, of an empty
  // text, is 44 bytes.
  if (sodium_init() < 0 || box.size() < head + crypto_secretbox_MACBYTES || !box.starts_with(kMagic))
    return std::nullopt;
  auto key = box_key(master, context);
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data() + kMagic.size());
  std::string plain(box.size() - head - crypto_secretbox_MACBYTES, '\0');
  const bool opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                 nonce + crypto_secretbox_NONCEBYTES, box.size() - head,
                                                 nonce, key.data()) == 0;
  // Wiped before the result is looked at, so the failing path clears the key too.
  sodium_memzero(key.data(), key.size());
  if (!opened)
    return std::nullopt;
  return plain;
}

} // namespace kovra::services
