#pragma once

// The App's file side as start-up builds it: the workspace (document tabs, recent documents,
// this run's recovery session), the web-services state (the one services bundle and the slots
// where replies of web-service workers arrive) and the cloud panel state (the local cloud index
// and a pending open request from a deep link).
//
// The services, the workspace and the cloud panel are built in their own components later; what
// stands here are their start-up states behind the names the rest of the shell uses, so that the
// App's creation order and the frame's polling already have their places.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/app/cloud_index.hpp"
#include "kovra-app/src/app/deep_link.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {

// The web client that the account, update and cloud services share (one per process).
struct WebClient {
  std::string server;      // base address: KOVRA_SERVER or the configured default
  std::string device_name; // the machine's name, sent at sign-in
};

struct AccountService {
  std::shared_ptr<const WebClient> client;
};
struct UpdateService {
  std::shared_ptr<const WebClient> client;
};
struct CloudService {
  std::shared_ptr<const WebClient> client;
};

struct WebServices {
  AccountService account;
  UpdateService update;
  CloudService cloud;
};

// Creates the web client and the three services over it.
[[nodiscard]] WebServices build_services();

// What the web-service calls answer, as far as the shell hands them on: the signed-in account's
// session, an update found in the release feed and a downloaded update ready to apply. The web
// client fills them in.
struct AccountSession {
  std::string user;
  friend bool operator==(const AccountSession&, const AccountSession&) = default;
};
struct UpdateFound {
  std::string version;
  friend bool operator==(const UpdateFound&, const UpdateFound&) = default;
};
struct DownloadedUpdate {
  std::filesystem::path file;
  friend bool operator==(const DownloadedUpdate&, const DownloadedUpdate&) = default;
};

// The one reply of a web-service worker thread; an error is the Czech display text of the
// service's error ("server není dostupný").
struct SignedIn {
  std::expected<AccountSession, std::string> session;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
struct UpdateChecked {
  std::expected<std::optional<UpdateFound>, std::string> update;
  friend bool operator==(const UpdateChecked&, const UpdateChecked&) = default;
};
struct UpdateDownloaded {
  std::expected<DownloadedUpdate, std::string> update;
  friend bool operator==(const UpdateDownloaded&, const UpdateDownloaded&) = default;
};
using WebReply = std::variant<SignedIn, UpdateChecked, UpdateDownloaded>;
// The slot a worker hands its reply through (sent at most once; a reply whose receiving end is
// gone is dropped), polled by the frame without waiting.
using WebReplyChannel = doc::OneShotChannel<WebReply>;

struct WebState {
  std::shared_ptr<const WebServices> services;
  // The receiving ends of the running requests: one for the sign-in, one for the other requests.
  std::optional<WebReplyChannel::Receiver> sign_in_reply;
  std::optional<WebReplyChannel::Receiver> other_reply;
  bool sign_in_busy = false;
  bool update_busy = false;
  float download_progress = 0.0f;
};

// Called once per App: the services bundle behind one shared handle, every slot empty and idle.
[[nodiscard]] WebState create_web_state();

struct CloudPanelState {
  CloudIndex index;
  // A deep link waiting for the signed-in user; opened by the cloud panel.
  std::optional<DeepLink> pending_open;
};

// The cloud panel at start-up; outside screenshot mode the local cloud index is read into it
// (an unreadable index gives an empty one).
[[nodiscard]] CloudPanelState cloud_panel_new(bool read_index);

struct Workspace {
  bool with_storage = false; // false in screenshot mode: no recent list, recovery or autosave
  std::vector<std::filesystem::path> recent;
};

// This run's workspace; in screenshot mode one without storage.
[[nodiscard]] Workspace start_session(bool outside_screenshot_mode);

struct FileSide {
  Workspace workspace;
  WebState web;
  CloudPanelState cloud;
};

// The local cloud index path under the product folder ("account/cloud-files.json").
[[nodiscard]] std::optional<std::filesystem::path> cloud_index_path();

} // namespace kovra::app
