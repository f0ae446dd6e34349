#pragma once

// The App's file side as start-up builds it: the workspace (document tabs, recent documents,
// this run's recovery session), the web-services state (the one services bundle and the slots
// where replies of web-service workers arrive) and the cloud panel state (the local cloud index
// and a pending open request from a deep link).
//
// The workspace and the cloud panel are built in their own components later; what stands here
// are their start-up states behind the names the rest of the shell uses, so that the App's
// creation order and the frame's polling already have their places.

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
#include "kovra-services/src/web/bundle.hpp"

namespace kovra::app {

// The services bundle of the web: the one web client shared by the account and cloud services,
// and the update service beside them (kovra-services builds them).
using services::Me;
using services::ReadyUpdate;
using services::UpdateCheck;
using services::UpdateOffer;
using services::WebServices;

// The one reply of a web-service worker thread; an error is the Czech display text of the
// service's error ("server není dostupný").
struct SignedIn {
  std::expected<Me, std::string> account;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
// The running version with the offer of a newer one, if any.
struct UpdateChecked {
  std::expected<UpdateCheck, std::string> update;
  friend bool operator==(const UpdateChecked&, const UpdateChecked&) = default;
};
struct UpdateDownloaded {
  std::expected<ReadyUpdate, std::string> update;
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

// The process's one services bundle, built at the first call from the account folder under the
// product folder, KOVRA_SERVER and COMPUTERNAME. It is never destroyed: detached worker threads
// may still hold it while the process ends.
[[nodiscard]] std::shared_ptr<const WebServices> process_web_services();

// Called once per App: the bundle behind one shared handle, every slot empty and idle. Nothing is
// sent from here.
[[nodiscard]] WebState start_web_services();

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
