// Projects, folders and files of the cloud storage: the paths, the request bodies, the filter of
// a folder's children and the order of names. The version operations are in versions.cpp.

#include "kovra-services/src/web/cloud.hpp"

#include <algorithm>
#include <numeric>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kovra::services {

namespace {

using nlohmann::json;

// A missing id becomes an explicit JSON null instead of a left-out key, so the request states that
// there is no folder. The parentheses matter: json{...} around a single value can build a
// one-element array.
json optional_id(const std::optional<std::string>& id) {
  return id ? json(*id) : json(nullptr);
}

// The kind picks the collection, and anything that is not a File goes to the folders. Renaming,
// moving and deleting all build their address here.
std::string item_path(const PanelItem& item) {
  return (item.kind == PanelItem::Kind::File ? "/api/files/" : "/api/folders/") + url_encode(item.id);
}

// The full lower-case mapping of the root locale, as UTF-8.
std::string lower_key(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The keys are made once per element, not once per comparison.
template <class R> void sort_records(std::vector<R>& list) {
  if (list.size() < 2)
    return;
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const auto& r : list)
    keys.push_back(lower_key(r.name));
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<R> sorted;
  sorted.reserve(list.size());
  // Each position occurs exactly once in order, so no record is moved from twice. For keys "b",
  // "a", "c" the order is 1, 0, 2.
  for (const std::size_t i : order)
    sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// Sends a JSON body and decodes the reply into R. The three create operations use it, and a
// transport error, a refused status or an undecodable body all come back as the WebError.
template <class R>
std::expected<R, WebError> post_json(const WebClient& client, const std::string& path, json body) {
  auto reply = client.authorized(path, form::PostJson{std::move(body)});
  if (!reply)
    return std::unexpected(std::move(reply.error()));
  return decode_json_reply<R>(*reply);
}

} // namespace

// Keeps letters, digits and "-._~" and writes every other byte as "%" and two hex digits: "a b"
// gives "a%20b" and "č", two bytes in UTF-8, gives "%C4%8D". A "/" becomes "%2F", so an id stays a
// single path segment.
std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast a byte such as 0xC4 could be negative where char is signed, and the shift
    // below would index before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool cloud_name_less(std::string_view a, std::string_view b) {
  // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
  return lower_key(a) < lower_key(b);
}

void sort_by_cloud_name(std::vector<ProjectJson>& list) {
  sort_records(list);
}
void sort_by_cloud_name(std::vector<FolderJson>& list) {
  sort_records(list);
}
void sort_by_cloud_name(std::vector<CloudFile>& list) {
  sort_records(list);
}

// The account argument is unnamed and unused here, as in the other operations: the client's token
// decides whose projects are listed.
std::expected<std::vector<ProjectJson>, WebError> WebCloudService::list_projects(const Me&) const {
  auto list = client_->authorized_get_json<std::vector<ProjectJson>>("/api/projects");
  if (list)
    sort_by_cloud_name(*list);
  return list;
}

std::expected<ProjectJson, WebError> WebCloudService::create_project(const Me&,
                                                                     const std::string& name) const {
  return post_json<ProjectJson>(*client_, "/api/projects", json{{"name", name}});
}

std::expected<void, WebError> WebCloudService::rename_project(const Me&, const std::string& project,
                                                              const std::string& name) const {
  return client_->send_expect_success("/api/projects/" + url_encode(project),
                                      form::PatchJson{json{{"name", name}}});
}

std::expected<FolderListing, WebError> WebCloudService::list_folder(const Me&, const FolderRef& place) const {
  const std::string project = "/api/projects/" + url_encode(place.project);
  // The request names only the project; keep_child_folders then picks out the folders that belong
  // to the place asked for.
  auto folders = client_->authorized_get_json<std::vector<FolderJson>>(project + "/folders");
  if (!folders)
    return std::unexpected(std::move(folders.error()));
  auto children = keep_child_folders(std::move(*folders), place.folder);
  sort_by_cloud_name(children);

  std::string files_path = project + "/files";
  // Without a folder the parameter is left out altogether, not sent empty.
  if (place.folder)
    files_path += "?folder_id=" + url_encode(*place.folder);
  auto files = client_->authorized_get_json<std::vector<FileJson>>(files_path);
  // The listing is all or nothing: when the files fail, the folders already read are dropped, so a
  // caller never takes half a listing for a whole one.
  if (!files)
    return std::unexpected(std::move(files.error()));
  auto cloud_files = to_cloud_files(std::move(*files));
  sort_by_cloud_name(cloud_files);
  return FolderListing{std::move(children), std::move(cloud_files)};
}

std::expected<FolderJson, WebError> WebCloudService::create_folder(const Me&, const FolderRef& parent,
                                                                   const std::string& name) const {
  return post_json<FolderJson>(*client_, "/api/projects/" + url_encode(parent.project) + "/folders",
                               json{{"name", name}, {"parent_id", optional_id(parent.folder)}});
}

std::expected<CloudFile, WebError> WebCloudService::create_file(const Me&, const FolderRef& place,
                                                                const std::string& name) const {
  // The reply is read as a FileJson and converted by to_cloud_file, as in get_file, so a new file
  // has the same shape as one that is read later.
  auto file = post_json<FileJson>(*client_, "/api/projects/" + url_encode(place.project) + "/files",
                                  json{{"folder_id", optional_id(place.folder)}, {"name", name}});
  if (!file)
    return std::unexpected(std::move(file.error()));
  return to_cloud_file(std::move(*file));
}

std::expected<CloudFile, WebError> WebCloudService::get_file(const Me&, const std::string& file) const {
  auto read = client_->authorized_get_json<FileJson>("/api/files/" + url_encode(file));
  if (!read)
    return std::unexpected(std::move(read.error()));
  return to_cloud_file(std::move(*read));
}

std::expected<void, WebError> WebCloudService::rename_item(const Me&, const PanelItem& item,
                                                           const std::string& name) const {
  return client_->send_expect_success(item_path(item), form::PatchJson{json{{"name", name}}});
}

std::expected<void, WebError> WebCloudService::move_item(const Me&, const PanelItem& item,
                                                         const FolderRef& target) const {
  // A file moves in one request that always names both the project and the folder, so it can
  // change project; a null folder_id goes with a target that has no folder.
  if (item.kind == PanelItem::Kind::File)
    return client_->send_expect_success(
        item_path(item),
        form::PatchJson{json{{"folder_id", optional_id(target.folder)}, {"project_id", target.project}}});
  // A folder stays in its project: the server is never asked to move it elsewhere.
  auto folder = client_->authorized_get_json<FolderJson>(item_path(item));
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  // The parent_id sent below says nothing of a project, so a target elsewhere is refused here,
  // before the PATCH.
  if (folder->project_id != target.project)
    return std::unexpected(WebError{WebError::Other{"složku nejde přesunout do jiného projektu"}});
  return client_->send_expect_success(item_path(item),
                                      form::PatchJson{json{{"parent_id", optional_id(target.folder)}}});
}

std::expected<void, WebError> WebCloudService::delete_item(const Me&, const PanelItem& item) const {
  return client_->send_expect_success(item_path(item), form::Delete{});
}

} // namespace kovra::services
