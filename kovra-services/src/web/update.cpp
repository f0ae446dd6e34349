// The release feed check, the progress arithmetic of a download, and the answers of an
// installation that does not exist here.

#include "kovra-services/src/web/update.hpp"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kovra-core/src/log.hpp"

#ifndef KOVRA_VERSION
#error "KOVRA_VERSION comes from the project's version in CMake"
#endif

namespace kovra::services {

namespace {

constexpr std::string_view kLog = "kovra_services::web::update";

WebError not_installed() {
  return {WebError::Other{"aktualizace fungují jen v nainstalovaném Kovru"}};
}

// The parts of a dotted version number; nothing when a part is empty or not all digits.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    std::uint64_t value = 0;
    // Stops at the first non-digit, so "2-beta" leaves end short of the part. A number beyond 64
    // bits sets ec and is refused as well.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos)
      return parts;
    // Drops the dot too. After a trailing dot, as in "1.2.", the next round sees an empty part and
    // refuses the text.
    text.remove_prefix(dot + 1);
  }
}

// An unbounded channel of percentages; closed by the download thread when it ends.
class PercentChannel {
public:
  // Never waits for the reader, so slow progress reporting does not hold up the download.
  void send(std::int16_t percent) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(percent);
    }
    ready_.notify_one();
  }
  // Percentages already queued survive closing; receive hands them out before it reports the end.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The next percentage, or nothing once the channel is closed and empty.
  std::optional<std::int16_t> receive() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping and after each wake-up, so a send or close that
    // came earlier is not missed.
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty())
      return std::nullopt;
    const auto value = queue_.front();
    queue_.pop_front();
    return value;
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::int16_t> queue_;
  bool closed_ = false;
};

} // namespace

std::string_view kovra_version() {
  return KOVRA_VERSION;
}

// Parts compare as numbers and missing ones count as 0: "1.10" is newer than "1.9" (10 > 9), and
// "1.2" equals "1.2.0". No value means that one of the texts is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = version_parts(a);
  const auto y = version_parts(b);
  if (!x || !y)
    return std::nullopt;
  for (std::size_t i = 0; i < std::max(x->size(), y->size()); ++i) {
    const std::uint64_t p = i < x->size() ? (*x)[i] : 0;
    const std::uint64_t q = i < y->size() ? (*y)[i] : 0;
    if (p != q)
      return p < q ? -1 : 1;
  }
  return 0;
}

// Sorts by wording: a text containing "connect", "dns" or "timed out", in lower case, becomes
// Offline. Anything else is kept as the message.
WebError map_update_error(std::string_view text) {
  if (text.find("connect") != std::string_view::npos || text.find("dns") != std::string_view::npos ||
      text.find("timed out") != std::string_view::npos)
    return {WebError::Offline{}};
  return {WebError::Other{fmt::format("aktualizace: {}", text)}};
}

// Runs the download on its own thread while progress is called on the caller's thread, and returns
// only when the download has ended. Percentages cross through the channel; the outcome crosses
// through two locals that are read after the join.
std::expected<void, WebError> run_download_progress(std::uint64_t size, const PercentSource& download,
                                                    const UpdateProgress& progress) {
  PercentChannel channel;
  std::expected<void, std::string> result;
  bool crashed = false;
  std::thread worker([&] {
    try {
      result = download([&](std::int16_t percent) { channel.send(percent); });
    } catch (...) {
      crashed = true;
    }
    // Reached after a normal return and after an exception alike; without it the loop below would
    // wait forever.
    channel.close();
  });
  // Once progress returns false it is not called again, but the download is not told and runs to
  // its end.
  bool wants_more = true;
  while (const auto percent = channel.receive()) {
    if (!wants_more)
      continue; // drained to the end, never reported again
    // Negative percentages count as 0; converted directly they would become huge unsigned values.
    const std::uint64_t whole = *percent < 0 ? 0 : static_cast<std::uint64_t>(*percent);
    // Percent to bytes, multiplying first so that small sizes do not round to 0: 50 of 2000 bytes
    // is 50 * 2000 / 100 = 1000.
    wants_more = progress(whole * size / 100, size);
  }
  // Only after the join are result and crashed safe to read, since the worker writes them without
  // a lock.
  worker.join();
  if (crashed)
    return std::unexpected(map_update_error("pad stahovani"));
  if (!result)
    return std::unexpected(map_update_error(result.error()));
  return {};
}

FeedUpdateService::FeedUpdateService(std::string feed, std::string running, SteadyClock clock)
    : feed_(std::move(feed)), running_(std::move(running)), clock_(std::move(clock)) {}

// Fetches the feed and offers its version only if it is newer than the running one. The full
// record, with hash and address, stays in pending_; the caller gets just version, notes and size.
std::expected<UpdateCheck, WebError> FeedUpdateService::check_for_update() {
  auto reply = get_public(feed_, clock_);
  if (!reply) {
    // Offline passes through unchanged; other faults are turned into text and sorted by
    // map_update_error.
    if (std::holds_alternative<WebError::Offline>(reply.error().kind))
      return std::unexpected(std::move(reply.error()));
    return std::unexpected(map_update_error(web_error_display(reply.error())));
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(map_update_error(fmt::format("seznam verzí odpověděl stavem {}", reply->status)));

  // An empty feed (no body, null or an empty object) offers nothing.
  const auto value = nlohmann::json::parse(reply->body, nullptr, false);
  // Parsing without exceptions marks a blank body as discarded, just like broken JSON, so
  // blankness is tested on the text itself. Broken JSON goes on to read_record, which describes
  // the fault.
  if (reply->body.find_first_not_of(" \t\r\n") == std::string::npos ||
      (!value.is_discarded() && (value.is_null() || (value.is_object() && value.empty()))))
    return UpdateCheck{running_, std::nullopt};

  auto feed = read_record<UpdateFeedJson>(reply->body);
  if (!feed)
    return std::unexpected(map_update_error(fmt::format("neplatný seznam verzí: {}", feed.error())));
  const auto order = compare_versions(feed->version, running_);
  if (!order)
    return std::unexpected(
        map_update_error(fmt::format("neplatné číslo verze v seznamu verzí: {}", feed->version)));
  // An equal or older version in the feed is no offer, so a feed that lags behind never suggests a
  // downgrade.
  if (*order <= 0)
    return UpdateCheck{running_, std::nullopt};

  // Copied out before the record is moved into pending_ below.
  UpdateOffer offer{feed->version, feed->notes, feed->size};
  {
    std::lock_guard lock(pending_lock_);
    pending_ = std::move(*feed);
  }
  core::log_info(kLog, "nova verze {} (bezi {})", offer.version, running_);
  return UpdateCheck{running_, std::move(offer)};
}

std::optional<UpdateFeedJson> FeedUpdateService::pending_update() const {
  std::lock_guard lock(pending_lock_);
  return pending_;
}

std::expected<UpdateFeedJson, WebError>
FeedUpdateService::take_pending_update(std::string_view version) const {
  // Copied under the lock and compared outside it. The pending record stays in place, so the same
  // version can be taken again.
  std::optional<UpdateFeedJson> copy;
  {
    std::lock_guard lock(pending_lock_);
    copy = pending_;
  }
  // The version must be exactly the text the last offer carried; "1.2" does not match a pending
  // "1.2.0", although compare_versions calls them equal.
  if (!copy || copy->version != version)
    return std::unexpected(WebError{WebError::Other{"nejdřív zkontrolujte aktualizace"}});
  return std::move(*copy);
}

std::expected<ReadyUpdate, WebError> FeedUpdateService::download_update(const UpdateOffer& offer,
                                                                        const UpdateProgress&) {
  // Nothing is fetched: a package would have to be verified (size, SHA-256 and a signature) by
  // an installer this build does not have, and is never run by the program itself.
  core::log_debug(kLog, "stazeni verze {} odmitnuto: program neni nainstalovany", offer.version);
  return std::unexpected(not_installed());
}

std::expected<void, WebError> FeedUpdateService::apply_update_and_restart(const ReadyUpdate& update) {
  core::log_debug(kLog, "instalace verze {} odmitnuta: program neni nainstalovany", update.version);
  return std::unexpected(not_installed());
}

} // namespace kovra::services
