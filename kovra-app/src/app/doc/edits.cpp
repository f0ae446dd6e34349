// The shell's edits of the active document and the status line they report in.

#include "kovra-app/src/app/doc/edits.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// Carries out the shell's changes of the active document along one path: get the real document,
// change it through the doc functions, refresh the caches, then report the outcome. The two
// functions that take a std::string, doc_status and doc_status_warn, are where app.status and the
// log are written; the _str forms forward to them. Without a real document doc_add_step and
// doc_update_step return silently, while doc_undo_redo warns.
constexpr std::string_view kDocLog = "kovra_app::app::doc";

// The Czech letters with diacritics and the plain letters they stand for, so that a name typed
// without diacritics ("Vysunuti5") still counts for its label.
constexpr std::array<std::pair<std::string_view, char>, 30> kPlainLetters{{
    {"á", 'a'}, {"č", 'c'}, {"ď", 'd'}, {"é", 'e'}, {"ě", 'e'}, {"í", 'i'}, {"ň", 'n'}, {"ó", 'o'},
    {"ř", 'r'}, {"š", 's'}, {"ť", 't'}, {"ú", 'u'}, {"ů", 'u'}, {"ý", 'y'}, {"ž", 'z'}, {"Á", 'A'},
    {"Č", 'C'}, {"Ď", 'D'}, {"É", 'E'}, {"Ě", 'E'}, {"Í", 'I'}, {"Ň", 'N'}, {"Ó", 'O'}, {"Ř", 'R'},
    {"Š", 'S'}, {"Ť", 'T'}, {"Ú", 'U'}, {"Ů", 'U'}, {"Ý", 'Y'}, {"Ž", 'Z'},
}};

std::string without_diacritics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The table's letters take several bytes in UTF-8, so a match skips the whole sequence, while
    // other text is copied byte by byte and stays as it was. "Vysunutí" becomes "Vysunuti".
    const auto plain = std::ranges::find_if(
        kPlainLetters, [&](const auto& entry) { return text.substr(i).starts_with(entry.first); });
    if (plain != kPlainLetters.end()) {
      out.push_back(plain->second);
      i += plain->first.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// A whole unsigned decimal number with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> step_number(std::string_view rest) {
  if (rest.starts_with('+'))
    rest.remove_prefix(1);
  // Reached when a name is just the label, or the label and a lone "+"; neither counts as a
  // number.
  if (rest.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. After
    // 1844674407370955161 the digit 5 still fits and gives the largest value, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One more than `n` in decimal, also past the largest 64-bit value (a name may end in it).
std::string one_more(std::uint64_t n) {
  if (n != UINT64_MAX)
    return std::to_string(n + 1);
  // Adding 1 would wrap to 0 here, so the next number is written out as text.
  return "18446744073709551616";
}

// The status line shows what the user typed as typed; its log line must stay one readable line,
// so control characters are written as escapes there.
std::string log_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, the bytes of accented letters are negative and would pass the test
    // below 0x20; the cast keeps them readable in the log. A line feed becomes \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      out += fmt::format("\\x{:02x}", byte);
    else
      out += c;
  }
  return out;
}

} // namespace

void doc_status(App& app, std::string text) {
  // Logged first, because the next line moves the text away.
  core::log_info(kDocLog, "{}", log_line(text));
  app.status = StatusLine{std::move(text), false};
}

void doc_status_str(App& app, std::string_view text) {
  doc_status(app, std::string(text));
}

void doc_status_warn(App& app, std::string text) {
  core::log_warn(kDocLog, "{}", log_line(text));
  app.status = StatusLine{std::move(text), true};
}

void doc_status_warn_str(App& app, std::string_view text) {
  doc_status_warn(app, std::string(text));
}

bool refused_on_demo(App& app, std::string_view word) {
  if (app.real_document())
    return false;
  doc_status_warn_str(app, fmt::format("{}: jen ve skutečném dokumentu", word));
  return true;
}

std::string new_step_name(const App& app, std::string_view label, const doc::StepKind& kind) {
  const doc::Document* d = app.real_document();
  if (!d)
    return fmt::format("{}1", label);
  const std::vector<doc::Step>& steps = doc::doc_committed_recipe(*d).steps;
  const std::string_view identifier = doc::step_kind_identifier(kind);
  // Counting steps by kind covers those that were renamed and no longer carry a number after the
  // label.
  const auto same_kind = static_cast<std::uint64_t>(std::ranges::count_if(
      steps, [&](const doc::Step& s) { return doc::step_kind_identifier(s.kind) == identifier; }));
  const std::string plain = without_diacritics(label);
  std::uint64_t largest = 0;
  for (const doc::Step& s : steps) {
    std::string_view name = s.name;
    std::optional<std::uint64_t> number;
    // The rest of the name must be a number as a whole: "Vysunutí 5" or "Vysunutí5b" yields none
    // and does not raise the largest.
    if (name.starts_with(label))
      number = step_number(name.substr(label.size()));
    else if (name.starts_with(plain))
      number = step_number(name.substr(plain.size()));
    if (number)
      largest = std::max(largest, *number);
  }
  // With three steps of the kind and the names "Vysunutí2" and "Vysunuti5", the larger of 3 and 5
  // is 5 and the new step is "Vysunutí6".
  return fmt::format("{}{}", label, one_more(std::max(same_kind, largest)));
}

std::optional<std::uint64_t> doc_add_step(App& app, std::string_view label, doc::StepKind kind) {
  // The name is made before the insertion, which moves kind away and would add the new step to the
  // count.
  std::string name = new_step_name(app, label, kind);
  doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  const doc::StepId id = doc::doc_insert_new_step(*d, name, std::move(kind));
  app.selection.clear();
  refresh_doc_caches_and_fit(app);
  report_step(app, name, id);
  return id;
}

void doc_update_step(App& app, std::uint64_t id, doc::StepKind kind, bool in_place) {
  doc::Document* d = app.real_document();
  if (!d)
    return;
  const doc::Step* step = doc::recipe_step_by_id(*d, id);
  // Copied before the write so that both the report and the warning can name the step; empty when
  // no step has this id.
  std::string name = step ? step->name : std::string();
  auto written = in_place ? doc::doc_replace_step_no_undo(*d, id, std::move(kind))
                          : doc::doc_replace_step_kind(*d, id, std::move(kind));
  // Runs after a refused write too, so the caches match the document whichever message follows.
  refresh_doc_caches_and_fit(app);
  if (written)
    report_step(app, name, id);
  else
    doc_status_warn(app, fmt::format("{}: {}", name, doc::doc_step_label(written.error())));
}

void doc_undo_redo(App& app, bool undo) {
  doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, kMockNoHistory);
    return;
  }
  const std::string_view word = undo ? "Zpět" : "Znovu";
  // The result only chooses the message; the refresh below happens even when there was nothing to
  // undo or redo.
  const bool done = undo ? doc::doc_undo(*d) : doc::doc_redo(*d);
  refresh_doc_caches_and_fit(app);
  if (done)
    doc_status_str(app, word);
  else
    doc_status_warn(app, fmt::format("{}: není co vrátit", word));
}

} // namespace kovra::app
