// The web-service worker bodies and their threads.

#include "kovra-app/src/app/web_workers.hpp"

#include "kovra-app/src/platform/wake.hpp"

namespace kovra::app {

namespace {

// Splits a fresh reply slot in two: the sending end moves into a detached thread, the receiving
// end goes back to the caller. The body takes the sender by value and finishes before the wake
// call, so a reply is already in the slot when the frame loop wakes up.
template <class Body> WebReplyChannel::Receiver start_worker(Body body) {
  auto [tx, rx] = WebReplyChannel::make();
  std::thread([body = std::move(body), tx = std::move(tx)]() mutable {
    body(std::move(tx));
    platform::wake_ui(); // the frame takes the reply at once
  }).detach();
  // A structured binding is not moved implicitly on return, so the move has to be spelled out.
  return std::move(rx);
}

// Keeps a success value as it is, moved rather than copied, and turns a service error into its
// display text. The three calls below share it, so their callers handle only strings.
template <class T>
std::expected<T, std::string> web_result_text(std::expected<T, services::WebError> result) {
  if (!result)
    return std::unexpected(services::web_error_display(result.error()));
  return std::move(*result);
}

// A worker started without its service (a set-up that left it out) answers with an error rather
// than dereferencing nothing on its thread.
constexpr std::string_view kNoService = "Služba není k dispozici";

} // namespace

std::expected<Me, std::string> sign_in_call(const WebServices& services) {
  // The bundle may exist without this member, so the member is tested before the call. The two
  // calls below do the same with their service.
  if (!services.account_service)
    return std::unexpected(std::string(kNoService));
  return web_result_text(services.account_service->login_in_browser());
}

std::expected<UpdateCheck, std::string> update_check_call(const WebServices& services) {
  if (!services.update_service)
    return std::unexpected(std::string(kNoService));
  return web_result_text(services.update_service->check_for_update());
}

std::expected<ReadyUpdate, std::string> update_download_call(const WebServices& services,
                                                             const UpdateOffer& offer,
                                                             const DownloadProgress& progress) {
  if (!services.update_service)
    return std::unexpected(std::string(kNoService));
  return web_result_text(services.update_service->download_update(offer, progress));
}

void sign_in_worker(std::shared_ptr<const WebServices> service, const SignInCall& call,
                    WebReplyChannel::Sender reply) {
  // The call runs to its end on this thread before anything is sent, and success and error text
  // travel in the same reply type. The bundle pointer itself must not be null, because it is
  // dereferenced here.
  WebReply message = SignedIn{call(*service)};
  (void)reply.send(std::move(message)); // dropped when nobody waits for it any more
  // Letting go comes last because the call used the bundle. If this was the last reference, the
  // services are destroyed on this thread, before the frame is woken.
  service.reset();
}

void update_check_worker(std::shared_ptr<const WebServices> service, const UpdateCheckCall& call,
                         WebReplyChannel::Sender reply) {
  WebReply message = UpdateChecked{call(*service)};
  (void)reply.send(std::move(message)); // dropped when nobody waits for it any more
  service.reset();
}

void update_download_worker(std::shared_ptr<const WebServices> service, const UpdateOffer& update,
                            const UpdateDownloadCall& call, WebReplyChannel::Sender reply) {
  // Both byte counts are ignored, so a download started here is not stopped through its progress
  // callback.
  const DownloadProgress go_on = [](std::uint64_t, std::uint64_t) { return true; };
  WebReply message = UpdateDownloaded{call(*service, update, go_on)};
  (void)reply.send(std::move(message)); // dropped when nobody waits for it any more
  service.reset();
}

WebReplyChannel::Receiver start_sign_in(std::shared_ptr<const WebServices> service, SignInCall call) {
  // The closure owns the bundle reference and the call, so both live as long as the thread needs
  // them. It is mutable because it moves the reference on to the body.
  return start_worker(
      [service = std::move(service), call = std::move(call)](WebReplyChannel::Sender tx) mutable {
        sign_in_worker(std::move(service), call, std::move(tx));
      });
}

WebReplyChannel::Receiver start_update_check(std::shared_ptr<const WebServices> service,
                                             UpdateCheckCall call) {
  return start_worker(
      [service = std::move(service), call = std::move(call)](WebReplyChannel::Sender tx) mutable {
        update_check_worker(std::move(service), call, std::move(tx));
      });
}

WebReplyChannel::Receiver start_update_download(std::shared_ptr<const WebServices> service,
                                                UpdateOffer update, UpdateDownloadCall call) {
  // The offer is captured by value too: the worker takes it by reference, and the caller's copy
  // may be gone long before the download ends.
  return start_worker([service = std::move(service), update = std::move(update),
                       call = std::move(call)](WebReplyChannel::Sender tx) mutable {
    update_download_worker(std::move(service), update, call, std::move(tx));
  });
}

std::optional<WebReply> take_web_reply(std::optional<WebReplyChannel::Receiver>& slot) {
  if (!slot)
    return std::nullopt;
  std::optional<WebReply> reply;
  // A zero timeout makes this a poll, so the frame never waits here.
  const auto status = slot->receive(reply, std::chrono::nanoseconds(0));
  // Only Empty means that the worker may still answer, so only then is the slot kept. After a call
  // that returns nothing, a slot still filled means "ask again next frame", and an empty one means
  // there is nothing more to wait for.
  if (status != WebReplyChannel::Status::Empty)
    slot.reset();
  return reply;
}

} // namespace kovra::app
