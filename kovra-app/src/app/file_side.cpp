#include "kovra-app/src/app/file_side.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kovra-app/src/platform/storage.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-services/src/web/client.hpp"

namespace kovra::app {

namespace {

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
  // The web client's own rules: KOVRA_SERVER only when it is https:// or http:// to loopback
  // (an ignored value is logged once here), the device name from COMPUTERNAME.
  client->server = services::choose_server(std::getenv("KOVRA_SERVER"));
  client->device_name = services::choose_device(std::getenv("COMPUTERNAME"));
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
