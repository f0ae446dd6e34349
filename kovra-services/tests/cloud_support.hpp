#pragma once

// A signed-in program against the stand-in service for the cloud tests: a real token store
// holding a sealed refresh token the service issued, the web client and the cloud service over
// it, in a private temporary account folder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "kovra-services/src/web/cloud.hpp"
#include "kovra-services/src/web/tokens.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

namespace kovra::services::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovra-cloud-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const Me kJana{"u1", "Jana Nováková", "jana@example.cz"};

struct SignedInProgram {
  TempDir dir;
  std::shared_ptr<TokenStore> tokens;
  std::shared_ptr<WebClient> client;
  std::unique_ptr<WebCloudService> cloud;

  explicit SignedInProgram(fake::FakeCloud& service) {
    const auto account = dir.path / "Kovra" / "account";
    auto clock = service.clock();
    tokens = std::make_shared<TokenStore>(
        TokenStoreConfig{service.base(), account, std::string(kOAuthClientId), "0.1.0"},
        system_master_keys(dir.path / "config", false), std::nullopt, [clock] { return clock->system_now(); },
        clock->steady());
    if (!tokens->store_refresh_token(service.issue_tokens(kJana.user_id).refresh_token))
      std::abort();
    client = std::make_shared<WebClient>(WebClientConfig{service.base(), account, "dílna-pc"}, tokens,
                                         clock->steady());
    cloud = std::make_unique<WebCloudService>(client);
  }
};

// "METHOD target" of every request to the storage API, in order (the token endpoint left out).
inline std::vector<std::string> api_requests(const fake::FakeCloud& service) {
  std::vector<std::string> out;
  for (const auto& r : service.requests())
    if (r.target.starts_with("/api/"))
      out.push_back(r.method + " " + r.target);
  return out;
}

} // namespace kovra::services::testing
