#pragma once

// The records the account side, the cloud data panel, its worker jobs and the local mirror
// share. `WebState` and `DataPanel` live in the App and are touched on the UI thread only;
// `WebReply` and `PanelReply` are what worker jobs send back; `FileLink` (cloud_index.hpp) is what
// the local file index records; `CloudTarget` is the place a folder chooser shows.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-app/src/app/cloud_index.hpp"
#include "kovra-app/src/app/deep_link.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/texture.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-services/src/web/bundle.hpp"

namespace kovra::app {

using services::CloudFile;
using services::CloudVersion;
using services::FolderJson;
using services::FolderRef;
using services::Me;
using services::PanelItem;
using services::ProjectJson;
using services::ReadyUpdate;
using services::UpdateCheck;
using services::UpdateOffer;
using services::UploadOutcome;
using services::WebServices;

// An unbounded channel with any number of sending ends and one receiving end that is polled
// without waiting. A message sent after the receiving end is gone is dropped: jobs of a panel
// state that was rebuilt meanwhile end without anyone noticing.
template <class T> class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
  };

public:
  class Sender {
  public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // Answers false when the message was dropped.
    bool send(T message) const {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive)
        return false;
      state_->queue.push_back(std::move(message));
      return true;
    }

  private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
  public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest waiting message, or none at once.
    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty())
        return std::nullopt;
      std::optional<T> out(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return out;
    }

  private:
    void close() noexcept {
      if (!state_)
        return;
      std::deque<T> dropped;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    std::shared_ptr<State> state_;
  };

  [[nodiscard]] static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

// Account and update replies ----------------------------------------------------------------------

// The start-up check of a stored sign-in: the account, or none when nobody is signed in or the
// check kept failing (then with the warning the user sees).
struct SessionChecked {
  std::optional<Me> account;
  std::optional<std::string> warning;
  friend bool operator==(const SessionChecked&, const SessionChecked&) = default;
};
// The one reply of a web-service worker thread; an error is the Czech display text of the
// service's error ("server není dostupný").
struct SignedIn {
  std::expected<Me, std::string> account;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
// The running version with the offer of a newer one, if any.
struct UpdateChecked {
  std::expected<UpdateCheck, std::string> update;
  friend bool operator==(const UpdateChecked&, const UpdateChecked&) = default;
};
struct UpdateDownloaded {
  std::expected<ReadyUpdate, std::string> update;
  friend bool operator==(const UpdateDownloaded&, const UpdateDownloaded&) = default;
};
using WebReply = std::variant<SessionChecked, SignedIn, UpdateChecked, UpdateDownloaded>;
// The slot a worker hands its reply through (sent at most once; a reply whose receiving end is
// gone is dropped), polled by the frame without waiting.
using WebReplyChannel = doc::OneShotChannel<WebReply>;

struct WebState {
  std::shared_ptr<const WebServices> services;
  std::optional<DeepLink> pending_link; // a deep link waiting for a signed-in user
  std::optional<WebReplyChannel::Receiver> account_replies;
  std::optional<WebReplyChannel::Receiver> update_replies;
  std::optional<Me> account;
  std::optional<UpdateOffer> offer;
  std::optional<ReadyUpdate> ready;
  bool signing_in = false;
  bool quiet_updates = false;
  bool prompt_open = false;
  bool update_busy = false;
};

// Panel records ----------------------------------------------------------------------------------

struct RenameTarget {
  enum class Kind : std::uint8_t { Folder, File, Project };
  Kind kind = Kind::File;
  std::string id;
  friend bool operator==(const RenameTarget&, const RenameTarget&) = default;
};

// A place in the cloud where a design can be saved, or to which an item can be moved.
struct CloudTarget {
  std::optional<ProjectJson> project;
  std::vector<FolderJson> folder_path;            // from the project's root down; empty at the root
  std::optional<std::vector<FolderJson>> folders; // none while not listed
  friend bool operator==(const CloudTarget&, const CloudTarget&) = default;
};

// One navigation step of a folder chooser.
namespace location {
struct Reset {
  friend bool operator==(const Reset&, const Reset&) = default;
};
struct SetProject {
  ProjectJson project;
  friend bool operator==(const SetProject&, const SetProject&) = default;
};
struct Truncate {
  std::uint64_t n = 0;
  friend bool operator==(const Truncate&, const Truncate&) = default;
};
struct Push {
  FolderJson folder;
  friend bool operator==(const Push&, const Push&) = default;
};
} // namespace location
using LocationEvent = std::variant<location::Reset, location::SetProject, location::Truncate, location::Push>;

namespace dialog {
struct Move {
  PanelItem item;
  std::string name;
  CloudTarget target;
  friend bool operator==(const Move&, const Move&) = default;
};
struct NewProject {
  std::string name;
  friend bool operator==(const NewProject&, const NewProject&) = default;
};
struct NewFolder {
  std::string name;
  friend bool operator==(const NewFolder&, const NewFolder&) = default;
};
struct Rename {
  RenameTarget target;
  std::string name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
struct Trash {
  PanelItem item;
  std::string name;
  friend bool operator==(const Trash&, const Trash&) = default;
};
} // namespace dialog
using PanelDialog =
    std::variant<dialog::Move, dialog::NewProject, dialog::NewFolder, dialog::Rename, dialog::Trash>;

namespace action {
struct SignIn {
  friend bool operator==(const SignIn&, const SignIn&) = default;
};
struct ShowProjects {
  friend bool operator==(const ShowProjects&, const ShowProjects&) = default;
};
struct OpenProject {
  ProjectJson project;
  friend bool operator==(const OpenProject&, const OpenProject&) = default;
};
struct OpenPathLevel {
  std::uint64_t n = 0;
  friend bool operator==(const OpenPathLevel&, const OpenPathLevel&) = default;
};
struct OpenFolder {
  FolderJson folder;
  friend bool operator==(const OpenFolder&, const OpenFolder&) = default;
};
struct OpenVersion {
  CloudFile file;
  std::optional<std::uint64_t> version; // none: the file's latest
  friend bool operator==(const OpenVersion&, const OpenVersion&) = default;
};
struct ToggleVersions {
  std::string file;
  friend bool operator==(const ToggleVersions&, const ToggleVersions&) = default;
};
struct Select {
  PanelItem item;
  friend bool operator==(const Select&, const Select&) = default;
};
struct OpenDialog {
  PanelDialog dialog;
  friend bool operator==(const OpenDialog&, const OpenDialog&) = default;
};
struct UploadFile {
  friend bool operator==(const UploadFile&, const UploadFile&) = default;
};
} // namespace action
using DataPanelAction =
    std::variant<action::SignIn, action::ShowProjects, action::OpenProject, action::OpenPathLevel,
                 action::OpenFolder, action::OpenVersion, action::ToggleVersions, action::Select,
                 action::OpenDialog, action::UploadFile>;

namespace preview {
struct Loading {};
struct Missing {};
struct Ready {
  platform::Texture texture;
};
} // namespace preview
using PreviewState = std::variant<preview::Loading, preview::Missing, preview::Ready>;

// The 3D view's rectangle in points: left, top, right, bottom.
struct CaptureRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

// Filled by the window's screenshot callback on another thread of control; read by the frame.
struct ScreenshotSlot {
  std::mutex mutex;
  std::shared_ptr<const platform::Image> image;
};

struct PendingCloudSave {
  std::filesystem::path path;
  std::optional<FileLink> link;
  std::optional<std::pair<FolderRef, std::string>> destination;
  std::shared_ptr<ScreenshotSlot> screenshot = std::make_shared<ScreenshotSlot>();
  std::uint32_t frames = 0;
  CaptureRect capture;
  float pixel_scale = 1.0f;
};

// Worker replies ---------------------------------------------------------------------------------

using FolderListing = services::FolderListing;

namespace reply {
struct Projects {
  std::expected<std::vector<ProjectJson>, std::string> result;
  friend bool operator==(const Projects&, const Projects&) = default;
};
struct Folder {
  FolderRef location;
  std::expected<FolderListing, std::string> result;
  friend bool operator==(const Folder&, const Folder&) = default;
};
struct DialogFolder {
  std::expected<std::vector<FolderJson>, std::string> result;
  FolderRef location;
  friend bool operator==(const DialogFolder&, const DialogFolder&) = default;
};
struct Versions {
  std::expected<std::vector<CloudVersion>, std::string> result;
  std::string file;
  friend bool operator==(const Versions&, const Versions&) = default;
};
struct Preview {
  std::string file;
  std::uint64_t version = 0;
  std::optional<platform::Image> image;
};
struct Done {
  std::expected<std::string, std::string> result;
  bool refresh_projects = false;
  friend bool operator==(const Done&, const Done&) = default;
};
struct ProjectCreated {
  std::expected<ProjectJson, std::string> result;
  friend bool operator==(const ProjectCreated&, const ProjectCreated&) = default;
};
struct Downloaded {
  std::expected<FileLink, std::string> result;
  std::filesystem::path path;
  bool kept_local = false;
  friend bool operator==(const Downloaded&, const Downloaded&) = default;
};
struct SaveTargetGone {
  std::filesystem::path path;
  friend bool operator==(const SaveTargetGone&, const SaveTargetGone&) = default;
};
struct LinkResolved {
  std::optional<std::uint64_t> version;
  std::expected<std::pair<CloudFile, std::string>, std::string> result;
  friend bool operator==(const LinkResolved&, const LinkResolved&) = default;
};
struct UploadDone {
  FileLink link;
  std::filesystem::path path;
  UploadOutcome outcome;
  FolderRef location;
  friend bool operator==(const UploadDone&, const UploadDone&) = default;
};
struct Uploaded {
  std::expected<UploadDone, std::string> result;
  friend bool operator==(const Uploaded&, const Uploaded&) = default;
};
} // namespace reply
using PanelReply = std::variant<reply::Projects, reply::Folder, reply::DialogFolder, reply::Versions,
                                reply::Preview, reply::Done, reply::ProjectCreated, reply::Downloaded,
                                reply::SaveTargetGone, reply::LinkResolved, reply::Uploaded>;
using PanelChannel = Channel<PanelReply>;

struct PreviewKey {
  std::string file;
  std::uint64_t version = 0;
  friend auto operator<=>(const PreviewKey&, const PreviewKey&) = default;
};

// The cloud data panel's whole state: one per App, rebuilt when the signed-in account changes.
struct DataPanel {
  bool shown = false;
  std::optional<std::string> owner; // user_id of the account this state belongs to
  PanelChannel::Sender reply_tx;
  PanelChannel::Receiver reply_rx;
  std::vector<DataPanelAction> actions;
  std::optional<std::vector<ProjectJson>> projects;
  std::optional<ProjectJson> project;
  std::vector<FolderJson> folder_path;
  std::optional<FolderListing> listing;
  std::optional<std::string> error;
  std::optional<PanelItem> selection;
  std::optional<std::string> versions_open;
  std::map<std::string, std::vector<CloudVersion>> versions;
  std::map<PreviewKey, PreviewState> previews;
  std::deque<PreviewKey> preview_queue;
  std::uint64_t preview_jobs = 0;
  std::uint64_t busy_jobs = 0;
  std::uint64_t upload_jobs = 0;
  std::optional<PendingCloudSave> pending_save;
  std::optional<PanelDialog> dialog;
  CloudIndex file_index;
  bool index_ready = false;
  std::filesystem::path mirror_dir;

  // A fresh state with its own channel; new_data_panel (mirror.hpp) fills in the rest.
  DataPanel() : DataPanel(PanelChannel::make()) {}

private:
  explicit DataPanel(std::pair<PanelChannel::Sender, PanelChannel::Receiver> ends)
      : reply_tx(std::move(ends.first)), reply_rx(std::move(ends.second)) {}
};

} // namespace kovra::app
