#pragma once

// The cloud storage of designs: projects, folders inside a project, files inside a folder and
// the versions of each file. The service is a thin layer over the shared web client: every
// operation builds one API path (two requests for listing a folder and for moving a folder),
// sends it as an authorized request, decodes the reply and returns its result or a WebError. It
// keeps no state and takes no lock, so any number of worker threads may call it at once; the
// client serialises token renewals.
//
// Every id in a path and every query value is percent-encoded, so an id from the server holding
// "/" or ".." stays one path segment.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/records.hpp"
#include "kovra-services/src/web/versions.hpp"

namespace kovra::services {

// A folder of a project; no folder is the project's root.
struct FolderRef {
  std::string project;
  std::optional<std::string> folder;
  friend bool operator==(const FolderRef&, const FolderRef&) = default;
};

// A folder or a file, as the data panel selects it and hands it to rename, move and delete.
struct PanelItem {
  enum class Kind : std::uint8_t { Folder, File };
  Kind kind = Kind::File;
  std::string id;
  friend bool operator==(const PanelItem&, const PanelItem&) = default;
};

// Keeps ASCII letters, digits and "-._~"; every other byte is "%XX" in upper-case hexadecimal.
[[nodiscard]] std::string url_encode(std::string_view text);

// The order of sorted cloud names: both names lower-cased with the full Unicode mapping (no
// locale), then compared as UTF-8 bytes. Names differing only in case are equal.
[[nodiscard]] bool cloud_name_less(std::string_view a, std::string_view b);

// A stable sort of records by their `name` with cloud_name_less.
void sort_by_cloud_name(std::vector<ProjectJson>& list);
void sort_by_cloud_name(std::vector<FolderJson>& list);
void sort_by_cloud_name(std::vector<CloudFile>& list);

using FolderListing = std::pair<std::vector<FolderJson>, std::vector<CloudFile>>;

// The fourteen operations in their fixed order. The account is the one the caller is signed in
// with; this implementation authorizes through the web client's tokens and does not read it.
class CloudService {
public:
  virtual ~CloudService() = default;

  [[nodiscard]] virtual std::expected<std::vector<ProjectJson>, WebError>
  list_projects(const Me& account) const = 0;
  [[nodiscard]] virtual std::expected<ProjectJson, WebError>
  create_project(const Me& account, const std::string& name) const = 0;
  [[nodiscard]] virtual std::expected<void, WebError>
  rename_project(const Me& account, const std::string& project, const std::string& name) const = 0;
  [[nodiscard]] virtual std::expected<FolderListing, WebError> list_folder(const Me& account,
                                                                           const FolderRef& place) const = 0;
  [[nodiscard]] virtual std::expected<FolderJson, WebError>
  create_folder(const Me& account, const FolderRef& parent, const std::string& name) const = 0;
  [[nodiscard]] virtual std::expected<CloudFile, WebError>
  create_file(const Me& account, const FolderRef& place, const std::string& name) const = 0;
  [[nodiscard]] virtual std::expected<CloudFile, WebError> get_file(const Me& account,
                                                                    const std::string& file) const = 0;
  [[nodiscard]] virtual std::expected<void, WebError> rename_item(const Me& account, const PanelItem& item,
                                                                  const std::string& name) const = 0;
  [[nodiscard]] virtual std::expected<void, WebError> move_item(const Me& account, const PanelItem& item,
                                                                const FolderRef& target) const = 0;
  [[nodiscard]] virtual std::expected<void, WebError> delete_item(const Me& account,
                                                                  const PanelItem& item) const = 0;
  [[nodiscard]] virtual std::expected<std::vector<CloudVersion>, WebError>
  list_versions(const Me& account, const std::string& file) const = 0;
  [[nodiscard]] virtual std::expected<UploadOutcome, WebError>
  upload_version(const Me& account, const std::string& file, std::optional<std::uint64_t> base,
                 std::string design, std::optional<std::string> preview) const = 0;
  [[nodiscard]] virtual std::expected<std::string, WebError>
  download_version(const Me& account, const std::string& file, std::uint64_t version) const = 0;
  [[nodiscard]] virtual std::expected<std::optional<std::string>, WebError>
  download_preview(const Me& account, const std::string& file, std::uint64_t version) const = 0;
};

// The cloud service over the shared web client.
class WebCloudService final : public CloudService {
public:
  explicit WebCloudService(std::shared_ptr<const WebClient> client) : client_(std::move(client)) {}

  std::expected<std::vector<ProjectJson>, WebError> list_projects(const Me& account) const override;
  std::expected<ProjectJson, WebError> create_project(const Me& account,
                                                      const std::string& name) const override;
  std::expected<void, WebError> rename_project(const Me& account, const std::string& project,
                                               const std::string& name) const override;
  std::expected<FolderListing, WebError> list_folder(const Me& account,
                                                     const FolderRef& place) const override;
  std::expected<FolderJson, WebError> create_folder(const Me& account, const FolderRef& parent,
                                                    const std::string& name) const override;
  std::expected<CloudFile, WebError> create_file(const Me& account, const FolderRef& place,
                                                 const std::string& name) const override;
  std::expected<CloudFile, WebError> get_file(const Me& account, const std::string& file) const override;
  std::expected<void, WebError> rename_item(const Me& account, const PanelItem& item,
                                            const std::string& name) const override;
  std::expected<void, WebError> move_item(const Me& account, const PanelItem& item,
                                          const FolderRef& target) const override;
  std::expected<void, WebError> delete_item(const Me& account, const PanelItem& item) const override;
  std::expected<std::vector<CloudVersion>, WebError> list_versions(const Me& account,
                                                                   const std::string& file) const override;
  std::expected<UploadOutcome, WebError> upload_version(const Me& account, const std::string& file,
                                                        std::optional<std::uint64_t> base, std::string design,
                                                        std::optional<std::string> preview) const override;
  std::expected<std::string, WebError> download_version(const Me& account, const std::string& file,
                                                        std::uint64_t version) const override;
  std::expected<std::optional<std::string>, WebError>
  download_preview(const Me& account, const std::string& file, std::uint64_t version) const override;

  [[nodiscard]] const std::shared_ptr<const WebClient>& client() const noexcept { return client_; }

private:
  std::shared_ptr<const WebClient> client_;
};

} // namespace kovra::services
