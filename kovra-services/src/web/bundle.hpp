#pragma once

// The one place where the web services are put together: the shared web client and the
// account, update and cloud services. The program builds the bundle once at start and reaches
// every web operation through it; nothing in it is rebuilt after a sign-in or a sign-out, since
// the sign-in lives in the client's token store and the account folder. The account and cloud
// services share the one client, so a sign-in through the one is seen at once by the other.

#include <filesystem>
#include <memory>
#include <optional>

#include "kovra-services/src/platform/keyring.hpp"
#include "kovra-services/src/web/auth.hpp"
#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/cloud.hpp"
#include "kovra-services/src/web/tokens.hpp"
#include "kovra-services/src/web/update.hpp"

namespace kovra::services {

struct WebServices {
  std::unique_ptr<AccountService> account_service;
  std::unique_ptr<UpdateService> update_service;
  std::unique_ptr<CloudService> cloud_service;
};

// What the bundle is built from; only the account folder is the program's to give (kovra-services
// knows no platform folders). Tests hand in the rest.
struct ServicesSetup {
  std::filesystem::path account_dir;       // empty when unknown: storing a sign-in then fails
  std::optional<MasterKeyProvider> keys{}; // the keyring, else the key file in the config folder
  std::optional<BrowserOpener> browser{};  // xdg-open
  std::optional<WebClientConfig> config{}; // web_client_config(account_dir)
};

// The client's settings, the feed address (server + "/updates"), the client behind a counted
// reference with its token store, and the three services. Does not fail.
[[nodiscard]] WebServices build_services(ServicesSetup setup);

} // namespace kovra::services
