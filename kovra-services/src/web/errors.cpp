/*
 * Turns a failed web operation into a WebError, and a WebError into the Czech text shown for it;
 * error_from_status reads the failed reply's body with read_record, and the functions share no
 * state.
 */
#include "kovra-services/src/web/errors.hpp"

#include <fmt/format.h>

#include "kovra-services/src/web/records.hpp"

namespace kovra::services {

namespace {

// Joins the lambdas into one overload set for std::visit, which does not compile while an
// alternative of WebError::kind has no matching lambda.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string web_error_display(const WebError& error) {
  return std::visit(
      Overloaded{
          [](const WebError::Offline&) { return std::string("server není dostupný"); },
          [](const WebError::NotSignedIn&) { return std::string("nejste přihlášení"); },
          // Without diacritics: this exact text is what a cancelled wait has always shown.
          [](const WebError::Cancelled&) { return std::string("zruseno"); },
          [](const WebError::Server& s) { return fmt::format("chyba serveru {}: {}", s.status, s.message); },
          [](const WebError::File& f) { return fmt::format("chyba souboru: {}", f.text); },
          [](const WebError::Other& o) { return o.text; },
      },
      error.kind);
}

WebError error_from_status(long status, std::string_view body) {
  ErrorBody parsed;
  if (auto read = read_record<ErrorBody>(body))
    parsed = std::move(*read);
  const auto code = static_cast<std::uint16_t>(status);
  if (status == 401)
    return {WebError::NotSignedIn{}};
  if (status == 403) {
    // An unreadable body leaves parsed.error empty, so a 403 without a readable code gets the
    // e-mail text.
    if (parsed.error == "blocked")
      return {WebError::Server{403, "účet je zablokovaný"}};
    return {WebError::Server{403, "nejdřív potvrďte e-mail na webu"}};
  }
  if (status == 429)
    return {WebError::Server{429, "příliš mnoho požadavků, zkuste to za chvíli"}};
  // The server's message wins over its error code; with neither, the text stays empty.
  if (!parsed.message.empty())
    return {WebError::Server{code, std::move(parsed.message)}};
  return {WebError::Server{code, std::move(parsed.error)}};
}

WebError invalid_reply(std::string_view description) {
  return {WebError::Other{fmt::format("neplatná odpověď serveru: {}", description)}};
}

} // namespace kovra::services
