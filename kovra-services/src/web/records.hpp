#pragma once

// The JSON records the web service sends (and the account file session.json), read by their
// own strict rules: unknown keys are skipped, a known key given twice or a required one missing
// refuses the record, numbers are whole unsigned 64-bit values only, one bad element refuses a
// whole list. Replies are read straight into the records without building a value tree.
//
// Besides its object form a record may come as an array of its field values in declaration
// order; the fault texts then name the expected length ("struct FileJson with 7 elements").

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::services {

struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
  friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

struct ErrorBody {
  std::string error;
  std::string message;
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

struct Me {
  std::string user_id;
  std::string display_name;
  std::string email;
  friend bool operator==(const Me&, const Me&) = default;
};

struct ProjectJson {
  std::string id;
  std::string name;
  friend bool operator==(const ProjectJson&, const ProjectJson&) = default;
};

struct FolderJson {
  std::string id;
  std::string name;
  std::string project_id;
  std::optional<std::string> parent_id;
  friend bool operator==(const FolderJson&, const FolderJson&) = default;
};

struct FileJson {
  std::string id;
  std::string name;
  std::string project_id;
  std::optional<std::string> folder_id;
  std::optional<std::uint64_t> latest;
  std::optional<std::string> updated;
  std::optional<std::string> preview_url;
  friend bool operator==(const FileJson&, const FileJson&) = default;
};

struct VersionJson {
  std::uint64_t id = 0;
  std::string created;
  std::optional<std::string> device;
  std::uint64_t size = 0;
  friend bool operator==(const VersionJson&, const VersionJson&) = default;
};

struct UploadJson {
  std::string status;
  std::optional<VersionJson> version;
  std::optional<VersionJson> ours;
  std::optional<VersionJson> theirs;
  friend bool operator==(const UploadJson&, const UploadJson&) = default;
};

// The release feed "/updates": the newest version, its release notes (Markdown) and its package.
struct UpdateFeedJson {
  std::string version;
  std::string notes;
  std::uint64_t size = 0;
  std::string sha256;
  std::string url;
  friend bool operator==(const UpdateFeedJson&, const UpdateFeedJson&) = default;
};

using TimePoint = std::chrono::system_clock::time_point;

struct CloudFile {
  std::string id;
  std::string name;
  std::string project_id;
  std::optional<std::string> folder_id;
  std::optional<std::uint64_t> latest;
  TimePoint updated{};
  bool has_preview = false;
  friend bool operator==(const CloudFile&, const CloudFile&) = default;
};

struct CloudVersion {
  std::uint64_t id = 0;
  TimePoint created{};
  std::string device;
  std::uint64_t size = 0;
  friend bool operator==(const CloudVersion&, const CloudVersion&) = default;
};

// One record from a whole JSON text; the error is the reader's description of the fault.
template <class R> [[nodiscard]] std::expected<R, std::string> read_record(std::string_view text);
// A top-level JSON array of records, in array order.
template <class R>
[[nodiscard]] std::expected<std::vector<R>, std::string> read_record_list(std::string_view text);

// "YYYY-MM-DDThh:mm:ss" read as UTC from the first 19 bytes; whatever follows is ignored. Fields
// are not range-checked (they carry over); moments before the Unix epoch give no value.
[[nodiscard]] std::optional<TimePoint> parse_timestamp(std::string_view text);

[[nodiscard]] CloudFile to_cloud_file(FileJson file);
[[nodiscard]] CloudVersion to_cloud_version(VersionJson version);
[[nodiscard]] std::vector<CloudFile> to_cloud_files(std::vector<FileJson> files);
[[nodiscard]] std::vector<CloudVersion> to_cloud_versions(std::vector<VersionJson> versions);

// The folders directly inside `folder` (no value: the project's root), in list order.
[[nodiscard]] std::vector<FolderJson> keep_child_folders(std::vector<FolderJson> folders,
                                                         const std::optional<std::string>& folder);

} // namespace kovra::services
