#pragma once

// The account side's start: the web-services state of the App with the services bundle, and the
// start-up check of a stored sign-in on a worker thread of its own. The check answers with one
// SessionChecked on the state's account channel; until then `signing_in` keeps the account menu
// disabled.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-services/src/web/errors.hpp"

namespace kovra::app {

// The service call of the check: the stored account, none when nobody is signed in.
using SessionCall = std::function<std::expected<std::optional<Me>, services::WebError>(const WebServices&)>;
// Waits between the attempts of the check (tests pass one that only records).
using CheckPause = std::function<void(std::chrono::seconds)>;

// verify_session through the bundle.
[[nodiscard]] std::expected<std::optional<Me>, services::WebError>
verify_session_call(const WebServices& services);

// The check itself: up to four calls, 1, 2 and 4 seconds apart while they fail. The account of a
// successful call; none when nobody is signed in or every call failed, then with the warning
// "Přihlášení nejde ověřit (·). Zkuste to za chvíli znovu." naming the last error.
[[nodiscard]] SessionChecked account_check(const WebServices& services, const SessionCall& call,
                                           const CheckPause& pause);

// The check's thread body: sends its one reply (dropped when nobody waits), then lets go of the
// bundle.
void account_check_job(WebReplyChannel::Sender reply, std::shared_ptr<const WebServices> services,
                       const SessionCall& call = verify_session_call, const CheckPause& pause = {});

// The App's web-services state over the process's bundle (or the given one): every option none,
// `signing_in` set, the start-up check running on a detached thread with its channel's receiving
// end in `account_replies`. A thread that cannot be started ends the program ("failed to spawn
// thread").
[[nodiscard]] WebState start_web_services();
[[nodiscard]] WebState start_web_services(std::shared_ptr<const WebServices> services,
                                          SessionCall call = verify_session_call, CheckPause pause = {});

} // namespace kovra::app
