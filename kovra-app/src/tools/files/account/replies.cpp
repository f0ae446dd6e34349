// Replies of the account and update workers, and the account menu's entries. Everything here runs
// on the UI thread and only reads or replaces the App's WebState; the work itself runs on the
// workers' own threads.

#include "kovra-app/src/tools/files/account/replies.hpp"

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/app/web_workers.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/tools/files/data_panel/open_web.hpp"

namespace kovra::app {

namespace {

// Applies worker replies to the web state and carries out the account menu. Each worker kind has a
// reply slot and a busy flag: starting a worker sets both, and poll_web_replies takes a reply,
// clears the flag through apply_web_reply and dispatches on the message type. Replies can start
// further work: a session check may lead to an update check, and a found update leads to its
// download. A web link that arrived before sign-in waits in pending_link, and quiet_updates
// decides whether update messages reach the user.
void apply_session_checked(App& app, SessionChecked checked) {
  WebState& web = app.files.web;
  web.account = std::move(checked.account);
  if (checked.warning)
    doc_status_warn(app, std::move(*checked.warning));
  if (web.account && web.pending_link) {
    // The exchange empties pending_link before the file is opened, so the same link is not opened
    // a second time.
    const DeepLink link = *std::exchange(web.pending_link, std::nullopt);
    open_from_web_link(app, link.file, link.version);
    return;
  }
  if (web.pending_link)
    doc_status_warn_str(app, "Pro otevření souboru z webu se přihlaste");
  // This check was not asked for, so its failures and an "up to date" result stay silent, as does
  // the download that may follow. The flag holds until the user checks from the menu.
  web.quiet_updates = true;
  // A screenshot run makes its picture from what it was given, without asking the web anything.
  if (!app.screenshot_mode())
    start_update_check(web);
}

void apply_signed_in(App& app, SignedIn signed_in) {
  WebState& web = app.files.web;
  // A failed sign-in leaves the account and the waiting link as they were, so a later successful
  // attempt still opens the link.
  if (!signed_in.account) {
    doc_status_warn(app, fmt::format("Přihlášení: {}", signed_in.account.error()));
    return;
  }
  web.account = std::move(*signed_in.account);
  doc_status(app, fmt::format("Přihlášeno: {}", web.account->display_name));
  if (web.pending_link) {
    const DeepLink link = *std::exchange(web.pending_link, std::nullopt);
    open_from_web_link(app, link.file, link.version);
  }
}

void apply_update_checked(App& app, UpdateChecked checked) {
  WebState& web = app.files.web;
  if (!checked.update) {
    if (!web.quiet_updates)
      doc_status_warn(app, fmt::format("Aktualizace: {}", checked.update.error()));
    return;
  }
  if (!checked.update->offer) {
    if (!web.quiet_updates)
      doc_status(app, fmt::format("Kovra {} je aktuální", checked.update->running));
    return;
  }
  // The offer must be stored first, because download_update_action reads it from the state. The
  // download then starts without a further question.
  web.offer = std::move(*checked.update->offer);
  download_update_action(app);
}

void apply_update_downloaded(App& app, UpdateDownloaded downloaded) {
  WebState& web = app.files.web;
  if (!downloaded.update) {
    if (!web.quiet_updates)
      doc_status_warn(app, fmt::format("Aktualizace: {}", downloaded.update.error()));
    return;
  }
  // The downloaded update is stored before the prompt is opened for it.
  web.ready = std::move(*downloaded.update);
  web.prompt_open = true;
}

} // namespace

void start_sign_in(WebState& web) {
  web.signing_in = true;
  // Calls the overload that takes the services and returns a receiver, not this function again.
  // Emplacing destroys the previous receiver, if there was one.
  web.account_replies.emplace(start_sign_in(web.services));
}

void start_update_check(WebState& web) {
  web.update_busy = true;
  web.update_replies.emplace(start_update_check(web.services));
}

void download_update_action(App& app) {
  WebState& web = app.files.web;
  if (!web.offer)
    return;
  if (!web.quiet_updates)
    doc_status(app, fmt::format("Stahuji Kovra {}...", web.offer->version));
  web.update_busy = true;
  web.update_replies.emplace(start_update_download(web.services, *web.offer));
}

void login_form_reset(WebState& web) {
  // Clearing the slot here means poll_web_replies will not see it go from waiting to empty, so the
  // flag has to be cleared by hand as well.
  web.account_replies.reset();
  web.signing_in = false;
  web.account.reset();
}

void apply_web_reply(App& app, WebReply reply, bool from_update) {
  // The flag is cleared before the reply is handled, not after: an update check that finds an
  // offer starts the download, which sets update_busy again, and clearing it later would wipe that
  // out.
  if (from_update)
    app.files.web.update_busy = false;
  else
    app.files.web.signing_in = false;
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, SessionChecked>)
          apply_session_checked(app, std::move(r));
        else if constexpr (std::is_same_v<R, SignedIn>)
          apply_signed_in(app, std::move(r));
        else if constexpr (std::is_same_v<R, UpdateChecked>)
          apply_update_checked(app, std::move(r));
        else
          apply_update_downloaded(app, std::move(r));
      },
      std::move(reply));
}

void poll_web_replies(App& app, platform::FrameContext& frame) {
  WebState& web = app.files.web;
  // A worker that ended without its reply empties its slot too; its busy flag goes with it, so the
  // menu entries it held disabled become usable again instead of staying greyed for the run.
  const bool update_waited = web.update_replies.has_value();
  if (auto reply = take_web_reply(web.update_replies)) {
    apply_web_reply(app, std::move(*reply), true);
    return;
  }
  // The slot was filled before the take and is empty now, yet no reply came out.
  if (update_waited && !web.update_replies)
    web.update_busy = false;
  const bool account_waited = web.account_replies.has_value();
  if (auto reply = take_web_reply(web.account_replies)) {
    apply_web_reply(app, std::move(*reply), false);
    return;
  }
  if (account_waited && !web.account_replies)
    web.signing_in = false;
  // Asks for another look only while a slot is still waiting, so an idle window is not repainted
  // for nothing.
  if ((web.update_replies || web.account_replies) && frame.repaint)
    frame.repaint->request_repaint_after(0.1);
}

void account_menu_action(App& app, ui::AppMenuAction action) {
  using A = ui::AppMenuAction;
  WebState& web = app.files.web;
  switch (action) {
  case A::CheckForUpdates:
    // The user asked for this check, so its result is announced whatever it is, and the messages
    // of a download it leads to are shown too.
    web.quiet_updates = false;
    start_update_check(web);
    return;
  case A::SignOut:
    logout_action(app);
    return;
  case A::SignIn:
    doc_status_str(app, "Dokončete přihlášení v prohlížeči");
    start_sign_in(web);
    return;
  case A::OpenWebZone:
    open_web_zone(app);
    return;
  case A::DownloadUpdate:
    download_update_action(app);
    return;
  case A::InstallUpdate:
    install_update_action(app);
    return;
  case A::SaveToCloud:
    save_to_cloud_action(app);
    return;
  case A::OpenFromCloud:
    app.show_data_panel = true;
    return;
  }
}

} // namespace kovra::app
