#pragma once

// The bodies of the web-service worker threads: each runs one service call on a short-lived
// thread of its own and sends exactly one reply through its slot. A worker never touches the
// App and never asks for a repaint; the frame learns of the reply by polling the slot. The
// service calls themselves are handed in, so the web client, the sign-in and the update check
// plug in their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "kovra-app/src/app/file_side.hpp"

namespace kovra::app {

using SignInCall = std::function<std::expected<AccountSession, std::string>(const AccountService&)>;
using UpdateCheckCall =
    std::function<std::expected<std::optional<UpdateFound>, std::string>(const UpdateService&)>;
// The download's progress callback gets the bytes done and the total and answers whether to go on.
using DownloadProgress = std::function<bool(std::uint64_t, std::uint64_t)>;
using UpdateDownloadCall = std::function<std::expected<DownloadedUpdate, std::string>(
    const UpdateService&, const UpdateFound&, const DownloadProgress&)>;

// The bodies: call the service, send the reply (`SignedIn`, `UpdateChecked`, `UpdateDownloaded`),
// then let go of the slot and of the service. The download's progress is not shown: its callback
// always answers to go on.
void sign_in_worker(std::shared_ptr<const AccountService> service, const SignInCall& call,
                    WebReplyChannel::Sender reply);
void update_check_worker(std::shared_ptr<const UpdateService> service, const UpdateCheckCall& call,
                         WebReplyChannel::Sender reply);
void update_download_worker(std::shared_ptr<const UpdateService> service, const UpdateFound& update,
                            const UpdateDownloadCall& call, WebReplyChannel::Sender reply);

// Starts a body on its own thread and answers the receiving end of its slot; the thread is
// detached and ends after its one reply.
[[nodiscard]] WebReplyChannel::Receiver start_sign_in(std::shared_ptr<const AccountService> service,
                                                      SignInCall call);
[[nodiscard]] WebReplyChannel::Receiver start_update_check(std::shared_ptr<const UpdateService> service,
                                                           UpdateCheckCall call);
[[nodiscard]] WebReplyChannel::Receiver start_update_download(std::shared_ptr<const UpdateService> service,
                                                              UpdateFound update, UpdateDownloadCall call);

// Takes the reply waiting in a slot without blocking: the reply empties the slot; a worker gone
// without a reply empties it too (nothing is answered).
[[nodiscard]] std::optional<WebReply> take_web_reply(std::optional<WebReplyChannel::Receiver>& slot);

} // namespace kovra::app
