// Reading and writing "cloud-files.json".

#include "kovra-app/src/tools/files/data_panel/file_index.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-services/src/web/account_folder.hpp"

namespace kovra::app {

CloudIndex read_cloud_index_file(const std::filesystem::path& file) {
  std::error_code ec;
  // The overload with an error code reports a missing file through ec instead of throwing, so a
  // first start without an index takes the empty path below.
  const auto size = std::filesystem::file_size(file, ec);
  // The size is checked before any reading, so an oversized file is never loaded into memory.
  if (ec || size > doc::kJsonTextLimit)
    return {};
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    return {};
  // Text that does not parse as an index gives an empty one, just like a missing file.
  auto index = cloud_index_from_json(std::string_view(text.str()));
  return index ? std::move(*index) : CloudIndex{};
}

CloudIndex read_cloud_index() {
  const auto folder = account_folder();
  if (!folder)
    return {};
  return read_cloud_index_file(*folder / kCloudIndexFileName);
}

bool write_cloud_index_to(const std::filesystem::path& folder, const CloudIndex& index,
                          const doc::RenameAttempt& attempt) {
  // The account folder is private to the user, like the sign-in files beside the index.
  if (!services::ensure_private_folder(folder))
    return false;
  // The call returns an error that is empty on success, hence the negation to answer whether the
  // file was written.
  return !write_file_replacing(folder / kCloudIndexFileName, cloud_index_to_json(index), FileAccess::Private,
                               attempt);
}

void write_cloud_index(const DataPanel& panel) {
  // The guard covers only this route; write_cloud_index_to writes wherever it is told.
  if (!panel.index_ready)
    return;
  if (const auto folder = account_folder())
    (void)write_cloud_index_to(*folder, panel.file_index);
}

} // namespace kovra::app
