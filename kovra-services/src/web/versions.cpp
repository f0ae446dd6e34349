// The version operations of the cloud service: list, upload with conflict report, and downloads
// read into memory under their limits. A downloaded version is handed out only when its SHA-256
// matches the digest the server sent with it, so a damaged or unchecked content never reaches
// the local copy.

#include <array>

#include <sodium.h>

#include "kovra-services/src/web/cloud.hpp"

namespace kovra::services {

namespace {

// The file id is caller-supplied text, so it passes through url_encode before it becomes a segment
// of the path.
std::string versions_path(const std::string& file) {
  return "/api/files/" + url_encode(file) + "/versions";
}

// For version 7 and "download" the path ends in "/versions/7/download"; `what` is appended as it
// is, so callers pass a plain word.
std::string version_path(const std::string& file, std::uint64_t version, std::string_view what) {
  return versions_path(file) + "/" + std::to_string(version) + "/" + std::string(what);
}

// The error for a reply that could be read but lacks a part its status calls for.
WebError incomplete() {
  return {WebError::Other{"neúplná odpověď serveru"}};
}

} // namespace

// A missing header and an unacceptable byte both give nothing. A header that is present but empty
// gives an empty text, which checked_download then reports as a damaged file, not as a missing
// checksum.
std::optional<std::string> expected_digest(const Reply& reply) {
  // The reader keeps header values trimmed of blanks and tabs only, which the check allows.
  const auto value = reply.header("X-Content-SHA256");
  if (!value)
    return std::nullopt;
  std::string out;
  out.reserve(value->size());
  for (const char ch : *value) {
    // Through unsigned char, bytes from 128 up compare as 128 to 255 whether or not plain char is
    // signed.
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126))
      return std::nullopt;
    // sha256_hex writes lower-case digits and the two texts are compared exactly, so a server
    // sending "AB" must end up as "ab".
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : ch;
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // SHA-256 needs no initialisation of the library; only its random source does.
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(2 * digest.size());
  // Each byte gives two digits, the high half first: 0xAF gives 10 and 15, thus "af".
  for (const unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The status is judged before the digest, so an error reply is reported by its own status and body
// and not as a missing checksum. The reply is taken by value so that its body can be moved out at
// the end.
std::expected<std::string, WebError> checked_download(Reply reply) {
  if (reply.status < 200 || reply.status > 299)
    return std::unexpected(error_from_status(reply.status, reply.body));
  const auto digest = expected_digest(reply);
  if (!digest)
    return std::unexpected(WebError{WebError::Other{"server neposlal kontrolní součet souboru"}});
  if (sha256_hex(reply.body) != *digest)
    return std::unexpected(WebError{WebError::Other{"stažený soubor je poškozený (nesouhlasí SHA-256)"}});
  // The body is a member and not a local variable, so without the move it would be copied, up to
  // the whole download limit.
  return std::move(reply.body);
}

std::expected<UploadOutcome, WebError> upload_outcome(const Reply& reply) {
  // 413 has two meanings here, a full quota and a too large file, and the body tells them apart.
  // This has to come before the general decoding. A body that cannot be read, or one with another
  // error word, counts as a too large file.
  if (reply.status == 413) {
    const auto body = read_record<ErrorBody>(reply.body);
    if (body && body->error == "storage_limit")
      return std::unexpected(WebError{WebError::Server{
          413, body->message.empty() ? std::string("v cloudu došlo místo") : body->message}});
    return std::unexpected(WebError{WebError::Server{413, "soubor je pro server příliš velký"}});
  }
  auto upload = decode_json_reply<UploadJson>(reply);
  if (!upload)
    return std::unexpected(std::move(upload.error()));
  if (upload->status == "conflict") {
    // A conflict needs both versions, because the caller is handed the pair; one without the other
    // is an incomplete reply.
    if (!upload->ours || !upload->theirs)
      return std::unexpected(incomplete());
    return Conflict{to_cloud_version(std::move(*upload->ours)), to_cloud_version(std::move(*upload->theirs))};
  }
  // Any status word other than "conflict" gets here, so the presence of a version decides and not
  // the word.
  if (!upload->version)
    return std::unexpected(incomplete());
  return NewVersion{to_cloud_version(std::move(*upload->version))};
}

// The account parameter stays unnamed because the request does not depend on it; the web client
// supplies the authorization.
std::expected<std::vector<CloudVersion>, WebError>
WebCloudService::list_versions(const Me&, const std::string& file) const {
  auto list = client_->authorized_get_json<std::vector<VersionJson>>(versions_path(file));
  if (!list)
    return std::unexpected(std::move(list.error()));
  return to_cloud_versions(std::move(*list));
}

std::expected<UploadOutcome, WebError>
WebCloudService::upload_version(const Me&, const std::string& file, std::optional<std::uint64_t> base,
                                std::string design, std::optional<std::string> preview) const {
  // `base` is passed on even when it is absent. The design and the preview are moved into the
  // form, so neither may be used after this call.
  auto reply = client_->authorized(
      versions_path(file),
      form::PostVersion{VersionForm{std::move(design), client_->device(), base, std::move(preview)}});
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  return upload_outcome(*reply);
}

std::expected<std::string, WebError> WebCloudService::download_version(const Me&, const std::string& file,
                                                                       std::uint64_t version) const {
  auto reply =
      client_->authorized(version_path(file, version, "download"), form::GetRaw{}, kVersionDownloadLimit);
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  return checked_download(std::move(*reply));
}

std::expected<std::optional<std::string>, WebError>
WebCloudService::download_preview(const Me&, const std::string& file, std::uint64_t version) const {
  auto reply =
      client_->authorized(version_path(file, version, "preview"), form::GetRaw{}, kPreviewDownloadLimit);
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  // This has to precede the general status check, or a 404 would become an error; here it means
  // that there is no preview. Unlike a version's content, a preview is handed out without a digest
  // check.
  if (reply->status == 404)
    return std::optional<std::string>();
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(error_from_status(reply->status, reply->body));
  return std::optional<std::string>(std::move(reply->body));
}

} // namespace kovra::services
