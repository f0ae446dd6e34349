#pragma once

// Is there a newer Kovra? The update service reads the release feed (the server's "/updates", a
// JSON object with the newest version, its release notes, the package size, SHA-256 and address)
// and keeps the last update it found. This build has no installer or updater behind it, so the
// service only reports offers: downloading and applying answer that updates work only in an
// installed Kovra, and nothing downloaded is ever run.
//
// The progress arithmetic of a download (whole percentages on a channel from a download thread,
// turned into bytes for the caller's progress function) is here for when an installer exists;
// it is exercised with a stand-in source of percentages. The installer's start-up hooks and the
// URL-scheme registration belong to the program's platform layer (url_scheme).

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"
#include "kovra-services/src/web/records.hpp"

namespace kovra::services {

// The running program's version ("0.1.0").
[[nodiscard]] std::string_view kovra_version();

struct UpdateOffer {
  std::string version;
  std::string notes; // Markdown, possibly empty
  std::uint64_t size = 0;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

struct ReadyUpdate {
  std::string version;
  std::string notes;
  std::uint64_t size = 0;
  friend bool operator==(const ReadyUpdate&, const ReadyUpdate&) = default;
};

// What a check found: the running version and an offer when the feed has a newer one.
struct UpdateCheck {
  std::string running;
  std::optional<UpdateOffer> offer;
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

// Bytes done and total; answers whether it wants further reports.
using UpdateProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Dotted version numbers compared part by part as numbers, missing parts as 0 ("0.2" is
// "0.2.0"). Nothing when either is not such a number.
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

// A failure of the update machinery: a text mentioning "connect", "dns" or "timed out" is
// `Offline`, any other is `Other` "aktualizace: " + text.
[[nodiscard]] WebError map_update_error(std::string_view text);

// Runs `download` on a thread of its own; it reports whole percentages through its argument and
// answers a failure text or success. Meanwhile the calling thread turns each percentage into
// (percentage × size ÷ 100, size), a negative one counting as 0, and hands it to `progress`
// until that answers false; the reports are drained to the end either way. A download thread
// that ends by an exception is "pad stahovani".
using PercentSource =
    std::function<std::expected<void, std::string>(const std::function<void(std::int16_t)>&)>;
[[nodiscard]] std::expected<void, WebError>
run_download_progress(std::uint64_t size, const PercentSource& download, const UpdateProgress& progress);

class UpdateService {
public:
  virtual ~UpdateService() = default;
  [[nodiscard]] virtual std::expected<UpdateCheck, WebError> check_for_update() = 0;
  [[nodiscard]] virtual std::expected<ReadyUpdate, WebError>
  download_update(const UpdateOffer& offer, const UpdateProgress& progress) = 0;
  [[nodiscard]] virtual std::expected<void, WebError> apply_update_and_restart(const ReadyUpdate& update) = 0;
};

// The update service over the release feed. It holds no web client: the feed is public.
class FeedUpdateService final : public UpdateService {
public:
  // `feed` is the server followed by "/updates"; `running` the version compared against.
  explicit FeedUpdateService(std::string feed, std::string running = std::string(kovra_version()),
                             SteadyClock clock = {});

  std::expected<UpdateCheck, WebError> check_for_update() override;
  // There is no installer here: both answer "aktualizace fungují jen v nainstalovaném Kovru".
  std::expected<ReadyUpdate, WebError> download_update(const UpdateOffer& offer,
                                                       const UpdateProgress& progress) override;
  std::expected<void, WebError> apply_update_and_restart(const ReadyUpdate& update) override;

  [[nodiscard]] const std::string& feed() const noexcept { return feed_; }
  // The last update a check found; a check that finds none keeps it.
  [[nodiscard]] std::optional<UpdateFeedJson> pending_update() const;
  // A copy of the pending update when it is `version`, else "nejdřív zkontrolujte aktualizace".
  [[nodiscard]] std::expected<UpdateFeedJson, WebError> take_pending_update(std::string_view version) const;

private:
  std::string feed_;
  std::string running_;
  SteadyClock clock_;
  mutable std::mutex pending_lock_; // held only while the description is replaced or copied
  std::optional<UpdateFeedJson> pending_;
};

} // namespace kovra::services
