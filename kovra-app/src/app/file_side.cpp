#include "kovra-app/src/app/file_side.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "kovra-app/src/platform/storage.hpp"
#include "kovra-doc/src/read/read.hpp"

namespace kovra::app {

namespace {

std::string device_name() {
  if (const char* name = std::getenv("COMPUTERNAME"); name && *name)
    return name;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0])
    return host;
  return "Kovra";
}

CloudIndex read_cloud_index() {
  const auto path = cloud_index_path();
  if (!path)
    return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec || size > doc::kJsonTextLimit)
    return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof())
    return {};
  auto index = cloud_index_from_json(std::string_view(text.str()));
  return index ? std::move(*index) : CloudIndex{};
}

} // namespace

WebServices build_services() {
  auto client = std::make_shared<WebClient>();
  const char* server = std::getenv("KOVRA_SERVER");
  client->server = server && *server ? server : kDefaultServer;
  client->device_name = device_name();
  return WebServices{{client}, {client}, {client}};
}

WebState create_web_state() {
  WebState state;
  state.services = std::make_shared<const WebServices>(build_services());
  return state;
}

CloudPanelState cloud_panel_new(bool read_index) {
  CloudPanelState state;
  if (read_index)
    state.index = read_cloud_index();
  return state;
}

Workspace start_session(bool outside_screenshot_mode) {
  Workspace w;
  w.with_storage = outside_screenshot_mode;
  return w;
}

std::optional<std::filesystem::path> cloud_index_path() {
  const auto folder = platform::app_data_folder("Kovra");
  if (!folder)
    return std::nullopt;
  return *folder / "account" / "cloud-files.json";
}

} // namespace kovra::app
