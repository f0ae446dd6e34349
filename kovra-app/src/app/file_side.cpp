#include "kovra-app/src/app/file_side.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "kovra-app/src/platform/storage.hpp"
#include "kovra-doc/src/read/read.hpp"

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

std::shared_ptr<const WebServices> process_web_services() {
  // Held from a static so that it outlives every App and every worker; the web client's own rules
  // apply (KOVRA_SERVER only when https:// or http:// to loopback, an ignored value logged once).
  static const auto* const bundle = [] {
    const auto folder = platform::app_data_folder("Kovra");
    services::ServicesSetup setup;
    if (folder)
      setup.account_dir = *folder / "account";
    return new std::shared_ptr<const WebServices>(
        std::make_shared<const WebServices>(services::build_services(std::move(setup))));
  }();
  return *bundle;
}

WebState start_web_services() {
  WebState state;
  state.services = process_web_services();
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
