#pragma once

// The account side of the window, on the UI thread: the one reply each account or update worker
// sends back is applied here (who is signed in, which update is known, what the user is told),
// and the entries of the account menu are carried out. The workers themselves only call the web
// services and answer through their slots (web_workers, account/jobs); nothing here waits for
// them.

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-app/src/ui/bars.hpp"

namespace kovra::platform {
struct FrameContext;
} // namespace kovra::platform

namespace kovra::app {

class App;

// Marks a sign-in in progress and starts the browser sign-in on a worker thread; its reply
// replaces whatever the account slot waited for.
void start_sign_in(WebState& web);
// Marks an update check in progress and starts it on a worker thread.
void start_update_check(WebState& web);
// Starts downloading the offered update ("Stahuji Kovra ·..." unless the check was quiet);
// without an offer it does nothing.
void download_update_action(App& app);
// Signed out with no account and no sign-in awaited: the account slot's reply, if it still
// comes, is dropped.
void login_form_reset(WebState& web);

// Applies one reply of an account or update worker; `from_update` tells which slot it came from.
void apply_web_reply(App& app, WebReply reply, bool from_update);
// Once a frame: at most one reply, the update slot first. While a reply is awaited the window
// looks again after 100 ms, so replies arrive while the user does nothing.
void poll_web_replies(App& app, platform::FrameContext& frame);

// What the chosen entry of the account menu does, in the frame it was chosen.
void account_menu_action(App& app, ui::AppMenuAction action);

} // namespace kovra::app
