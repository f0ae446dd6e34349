// The services bundle: one client, one token store, three services.

#include "kovra-services/src/web/bundle.hpp"

namespace kovra::services {

// Builds from the bottom up: settings, key source, token store, client, then the services. Parts
// given in `setup` replace the defaults, and their values are moved out of it.
WebServices build_services(ServicesSetup setup) {
  WebClientConfig config = setup.config ? std::move(*setup.config) : web_client_config(setup.account_dir);
  // Taken before `config` is moved into the client below; the token store likewise gets copies.
  const std::string feed = config.server + "/updates";
  auto keys = setup.keys ? std::move(*setup.keys) : system_master_keys(kovra_config_dir());
  auto tokens = std::make_shared<TokenStore>(TokenStoreConfig{config.server, config.account_dir,
                                                              std::string(kOAuthClientId),
                                                              std::string(kovra_version())},
                                             std::move(keys));
  // The client and the account service share one token store, so a sign-in made through the
  // service is the one the client's requests use.
  auto client = std::make_shared<const WebClient>(std::move(config), tokens);
  WebServices services;
  services.account_service = setup.browser
                                 ? std::make_unique<AccountService>(client, tokens, std::move(*setup.browser))
                                 : std::make_unique<AccountService>(client, tokens);
  services.update_service = std::make_unique<FeedUpdateService>(feed);
  services.cloud_service = std::make_unique<WebCloudService>(client);
  return services;
}

} // namespace kovra::services
