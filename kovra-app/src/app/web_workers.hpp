#pragma once

// The bodies of the web-service worker threads: each runs one service call on a short-lived
// thread of its own with a counted reference to the services bundle, and sends exactly one reply
// through its slot. A worker never touches the App; its thread wakes the frame loop once the reply
// is in the slot, and the frame takes it by polling the slot. The service calls are handed in (the real ones
// are below), so tests can stand in for the web.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "kovra-app/src/app/file_side.hpp"

namespace kovra::app {

using SignInCall = std::function<std::expected<Me, std::string>(const WebServices&)>;
using UpdateCheckCall = std::function<std::expected<UpdateCheck, std::string>(const WebServices&)>;
// The download's progress callback gets the bytes done and the total and answers whether to go on.
using DownloadProgress = services::UpdateProgress;
using UpdateDownloadCall = std::function<std::expected<ReadyUpdate, std::string>(
    const WebServices&, const UpdateOffer&, const DownloadProgress&)>;

// The real calls through the bundle, their errors as the texts the user sees.
[[nodiscard]] std::expected<Me, std::string> sign_in_call(const WebServices& services);
[[nodiscard]] std::expected<UpdateCheck, std::string> update_check_call(const WebServices& services);
[[nodiscard]] std::expected<ReadyUpdate, std::string>
update_download_call(const WebServices& services, const UpdateOffer& offer, const DownloadProgress& progress);

// The bodies: call the service, send the reply (`SignedIn`, `UpdateChecked`, `UpdateDownloaded`),
// then let go of the slot and of the bundle. The download's progress is not shown: its callback
// always answers to go on.
void sign_in_worker(std::shared_ptr<const WebServices> services, const SignInCall& call,
                    WebReplyChannel::Sender reply);
void update_check_worker(std::shared_ptr<const WebServices> services, const UpdateCheckCall& call,
                         WebReplyChannel::Sender reply);
void update_download_worker(std::shared_ptr<const WebServices> services, const UpdateOffer& offer,
                            const UpdateDownloadCall& call, WebReplyChannel::Sender reply);

// Starts a body on its own thread and answers the receiving end of its slot; the thread is
// detached and ends after its one reply.
[[nodiscard]] WebReplyChannel::Receiver start_sign_in(std::shared_ptr<const WebServices> services,
                                                      SignInCall call = sign_in_call);
[[nodiscard]] WebReplyChannel::Receiver start_update_check(std::shared_ptr<const WebServices> services,
                                                           UpdateCheckCall call = update_check_call);
[[nodiscard]] WebReplyChannel::Receiver start_update_download(std::shared_ptr<const WebServices> services,
                                                              UpdateOffer offer,
                                                              UpdateDownloadCall call = update_download_call);

// Takes the reply waiting in a slot without blocking: the reply empties the slot; a worker gone
// without a reply empties it too (nothing is answered).
[[nodiscard]] std::optional<WebReply> take_web_reply(std::optional<WebReplyChannel::Receiver>& slot);

} // namespace kovra::app
