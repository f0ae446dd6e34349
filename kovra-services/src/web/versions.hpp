#pragma once

// What the versions of a cloud file bring with them: the outcome of an upload (a new version, or
// a conflict with a version made meanwhile on another device), the read limits of downloads, and
// the integrity check of a downloaded version against the digest the server sends with it. The
// operations themselves belong to the cloud service (cloud.hpp).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/records.hpp"

namespace kovra::services {

// A version's content is read whole into memory, never more than this (300 MiB) ...
inline constexpr std::size_t kVersionDownloadLimit = 314'572'800;
// ... and its preview never more than this (6 MiB).
inline constexpr std::size_t kPreviewDownloadLimit = 6'291'456;

struct NewVersion {
  CloudVersion version;
  friend bool operator==(const NewVersion&, const NewVersion&) = default;
};
// The upload became `ours`; `theirs` was made in the meantime. Both stay in the cloud.
struct Conflict {
  CloudVersion ours;
  CloudVersion theirs;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
using UploadOutcome = std::variant<NewVersion, Conflict>;

// The digest a download reply promises: the first "X-Content-SHA256" header in lower case, when
// every byte of it is printable ASCII or a tab (kept as it is otherwise, not trimmed).
[[nodiscard]] std::optional<std::string> expected_digest(const Reply& reply);

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The body of a download when it matches the promised digest.
[[nodiscard]] std::expected<std::string, WebError> checked_download(Reply reply);

// The outcome of an upload's final reply: 413 read as the quota or the size limit, a conflict
// when `status` is exactly "conflict", else the new version.
[[nodiscard]] std::expected<UploadOutcome, WebError> upload_outcome(const Reply& reply);

} // namespace kovra::services
