#include "kovra-app/src/tools/files/account/services.hpp"

#include "kovra-app/src/tools/files/data_panel/mirror.hpp"

namespace kovra::app {

std::shared_ptr<const WebServices> process_web_services() {
  // Held from a static so that it outlives every App and every worker; the web client's own rules
  // apply (KOVRA_SERVER only when https:// or http:// to loopback, an ignored value logged once).
  static const auto* const bundle = [] {
    services::ServicesSetup setup;
    if (auto folder = account_folder())
      setup.account_dir = std::move(*folder);
    return new std::shared_ptr<const WebServices>(
        std::make_shared<const WebServices>(services::build_services(std::move(setup))));
  }();
  return *bundle;
}

} // namespace kovra::app
