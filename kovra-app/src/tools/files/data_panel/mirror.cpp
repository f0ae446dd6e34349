// The mirror folder, the naming of local copies, the account change of the panel state and the
// shared helpers of the panel's views and jobs (digest, relative time, thumbnails, previews).

#include "kovra-app/src/tools/files/data_panel/mirror.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/tools/files/data_panel/file_index.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-services/src/web/versions.hpp"

namespace kovra::app {

namespace {

// A float pixel measure as a whole number: truncated toward zero, negative and NaN as 0,
// beyond 2^32 - 1 as 2^32 - 1.
std::uint64_t whole(double v) {
  // Written as a negated comparison because every comparison with NaN is false, so NaN lands here
  // along with zero and negatives.
  if (!(v > 0.0))
    return 0;
  // Must come before the cast: converting infinity or another value too large for the integer type
  // is undefined.
  if (v >= 4294967295.0)
    return 4294967295u;
  return static_cast<std::uint64_t>(v);
}

// For each target index along one axis, the source indices it covers and how much of each.
struct Cover {
  std::size_t first = 0;
  // weights[i] belongs to source index first + i, measured in source pixels, so 1.0 means the
  // whole pixel is covered.
  std::vector<double> weights;
};

// Splits the source axis into equal stretches, one per target pixel, and records the overlap with
// each source pixel. For source 5 and target 2 the step is 2.5: target 0 starts at 0 with weights
// 1, 1, 0.5 and target 1 starts at 2 with weights 0.5, 1, 1. Pixel 2 is shared by both.
std::vector<Cover> covers(std::size_t source, std::size_t target) {
  std::vector<Cover> out(target);
  const double step = static_cast<double>(source) / static_cast<double>(target);
  for (std::size_t t = 0; t < target; ++t) {
    const double lo = static_cast<double>(t) * step;
    // Capped at the source length so that rounding in the multiplication cannot push the last
    // stretch past the end.
    const double hi = std::min(static_cast<double>(source), static_cast<double>(t + 1) * step);
    const auto first = static_cast<std::size_t>(lo);
    out[t].first = first;
    for (std::size_t s = first; static_cast<double>(s) < hi && s < source; ++s) {
      const double a = std::max(lo, static_cast<double>(s));
      const double b = std::min(hi, static_cast<double>(s + 1));
      out[t].weights.push_back(b - a);
    }
  }
  return out;
}

} // namespace

std::filesystem::path cloud_mirror_dir() {
  const char* home = platform::env_value("USERPROFILE");
  if (!home)
    home = platform::env_value("HOME");
  // Without a home folder the mirror path is empty, and path_inside_mirror then refuses every
  // path.
  if (!home)
    return {};
  return std::filesystem::path(home) / "Documents" / "Kovra" / "Cloud";
}

std::optional<std::filesystem::path> account_folder() {
  auto folder = platform::app_data_folder("Kovra");
  if (!folder)
    return std::nullopt;
  return *folder / "account";
}

std::string default_design_file_name(std::string_view name) {
  // Names come from the server and may hold bytes that are no UTF-8: the file system gets '_'
  // for each of them; the rest is the shared rule for design file names.
  std::string valid;
  valid.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = core::utf8_decode(name, i);
    if (!c) {
      valid.push_back('_');
      ++i;
      continue;
    }
    // A valid sequence is copied whole, however many bytes it has; a bad byte moves the scan on by
    // just one, so "a", 0xFF, "b" becomes "a_b" before the shared rule sees it.
    valid.append(name.substr(i, c->length));
    i += c->length;
  }
  return core::default_design_file_name(valid);
}

// Both paths are made absolute and resolved first, so ".." parts and links in the existing part of
// a path cannot disguise where it leads. The comparison goes by whole components: a sibling folder
// whose name merely begins with the mirror's name does not match. A path that cannot be resolved
// counts as outside.
bool path_inside_mirror(const std::filesystem::path& mirror, const std::filesystem::path& path) {
  if (mirror.empty() || path.empty())
    return false;
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(std::filesystem::absolute(mirror, ec), ec);
  if (ec)
    return false;
  const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec)
    return false;
  auto r = root.begin();
  auto p = full.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) // a trailing separator of the root
      continue;
    if (p == full.end() || *p != *r)
      return false;
  }
  // At least one non-empty component must remain below the root: the mirror folder itself is not
  // inside the mirror.
  for (; p != full.end(); ++p)
    if (!p->empty())
      return true;
  return false;
}

DataPanel new_data_panel(bool index_ready) {
  DataPanel panel;
  panel.mirror_dir = cloud_mirror_dir();
  panel.index_ready = index_ready;
  // When the index is not ready it is not read here, and file_index stays as DataPanel creates it.
  if (index_ready)
    panel.file_index = read_cloud_index();
  return panel;
}

// Rebuilds the panel from scratch and carries over only whether it is shown, the file index and
// the index's ready flag. Anything else that must survive an account change has to be copied here
// too.
void reset_data_panel(DataPanel& panel) {
  // Passing false avoids reading the index from disk again; the one in memory is moved over
  // instead.
  DataPanel fresh = new_data_panel(false);
  fresh.shown = panel.shown;
  fresh.file_index = std::move(panel.file_index);
  fresh.index_ready = panel.index_ready;
  panel = std::move(fresh);
}

std::optional<std::string> data_panel_sync_account(DataPanel& panel, const std::optional<Me>& account) {
  std::optional<std::string> key;
  if (account)
    key = account->user_id;
  // Signing out counts as a change too: going from an account to none, or from one account to
  // another, resets the panel, while the same user id leaves it alone.
  if (key != panel.owner) {
    reset_data_panel(panel);
    // Set after the reset, which replaces the whole panel including its owner; otherwise the next
    // call would see a change again.
    panel.owner = key;
  }
  return key;
}

std::optional<std::string> data_panel_sync_account(App& app) {
  return data_panel_sync_account(app.files.cloud, app.files.web.account);
}

// Picks where a download of this version goes. The newest version reuses the copy already recorded
// in the mirror; other cases get a name under the project's folder, with a counter added until the
// name is this file's own or free.
std::filesystem::path local_copy_path(const DataPanel& panel, std::string_view project_name,
                                      const CloudFile& file, std::uint64_t version) {
  // A file without a known latest version is never treated as newest, so its copy carries the
  // version number in its name.
  const bool newest = file.latest && *file.latest == version;
  if (newest) {
    for (const auto& [path, link] : panel.file_index) {
      if (link.file != file.id || link.old)
        continue;
      // The user's own document saved to the cloud from elsewhere stays theirs: a download never
      // writes there, it gets a name of its own in the mirror below.
      if (path_inside_mirror(panel.mirror_dir, path))
        return path;
    }
  }
  const std::filesystem::path folder = panel.mirror_dir / default_design_file_name(project_name);
  std::string base = default_design_file_name(file.name);
  if (!newest)
    base = fmt::format("{} (verze {})", base, version);
  // The first candidate has no counter. With base "plan" the order is "plan.kovra", "plan
  // (2).kovra", "plan (3).kovra"; for version 3 when it is not the newest, "plan (verze 3).kovra"
  // comes first.
  for (std::uint64_t n = 1;; ++n) {
    const std::filesystem::path candidate =
        folder / (n == 1 ? fmt::format("{}.kovra", base) : fmt::format("{} ({}).kovra", base, n));
    // The index decides before the disk does: a name recorded for this same cloud file is reused,
    // one recorded for another file is skipped even if nothing exists there any more.
    if (const auto it = panel.file_index.find(candidate); it != panel.file_index.end()) {
      if (it->second.file == file.id)
        return candidate;
      continue;
    }
    // symlink_status looks at the entry itself, so a link whose target is gone still occupies the
    // name.
    std::error_code ec;
    (void)std::filesystem::symlink_status(candidate, ec);
    if (ec)
      return candidate;
  }
}

CloudTarget cloud_target_of_active_doc(const DataPanel& panel) {
  return CloudTarget{panel.project, panel.folder_path, std::nullopt};
}

// Draws the entries into the menu the caller has open. A click only queues a dialog in `actions`;
// nothing is renamed, moved or trashed here. `place` is used by the move dialog alone.
void item_menu_entries(const PanelItem& item, std::string_view name, std::vector<DataPanelAction>& actions,
                       const CloudTarget& place) {
  if (ImGui::MenuItem("Přejmenovat")) {
    const auto kind =
        item.kind == PanelItem::Kind::Folder ? RenameTarget::Kind::Folder : RenameTarget::Kind::File;
    actions.emplace_back(action::OpenDialog{dialog::Rename{RenameTarget{kind, item.id}, std::string(name)}});
  }
  if (ImGui::MenuItem("Přesunout"))
    actions.emplace_back(action::OpenDialog{dialog::Move{item, std::string(name), place}});
  ImGui::Separator();
  if (ImGui::MenuItem("Přesunout do koše"))
    actions.emplace_back(action::OpenDialog{dialog::Trash{item, std::string(name)}});
}

std::string sha256_hex(std::string_view bytes) {
  return services::sha256_hex(bytes);
}

std::string relative_time_text(std::chrono::system_clock::time_point then,
                               std::chrono::system_clock::time_point now) {
  // Checked before the unsigned cast below, where a negative difference would become a huge age.
  if (then > now)
    return "právě teď";
  const auto s =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
  if (s < 60)
    return "právě teď";
  // Divisions round down: 3599 s gives 59 min, 3600 s gives 1 h, and 172799 s still gives 1 d.
  if (s < 3600)
    return fmt::format("před {} min", s / 60);
  if (s < 86400)
    return fmt::format("před {} h", s / 3600);
  return fmt::format("před {} d", s / 86400);
}

std::string relative_time_text(std::chrono::system_clock::time_point then) {
  return relative_time_text(then, std::chrono::system_clock::now());
}

std::string job_error_text(services::WebError error) {
  return services::web_error_display(error);
}

// Crops the capture rectangle out of the screenshot, shrinks it by area averaging to at most 320
// pixels on the longer side and encodes it as PNG. Gives nothing for a malformed image, a crop
// under 2 pixels either way, or a failed encoding.
std::optional<std::vector<std::uint8_t>> preview_png(const platform::Image& screenshot,
                                                     const CaptureRect& capture, float pixel_scale) {
  // The pixel loop below indexes the buffer without further checks and relies on this size match.
  if (screenshot.width <= 0 || screenshot.height <= 0 ||
      screenshot.rgba.size() != static_cast<std::size_t>(screenshot.width) * screenshot.height * 4)
    return std::nullopt;
  const auto W = static_cast<std::uint64_t>(screenshot.width);
  const auto H = static_cast<std::uint64_t>(screenshot.height);
  const double k = pixel_scale;
  // The rectangle is scaled to screenshot pixels, then clamped. With scale 2, left 10, right 110
  // and a width of 200, x0 is 20 and w is min(180, 200) = 180. Since x0 never exceeds W, the
  // subtraction cannot wrap.
  const std::uint64_t x0 = std::min(W, whole(k * capture.left));
  const std::uint64_t y0 = std::min(H, whole(k * capture.top));
  const std::uint64_t w = std::min(W - x0, whole(k * (static_cast<double>(capture.right) - capture.left)));
  const std::uint64_t h = std::min(H - y0, whole(k * (static_cast<double>(capture.bottom) - capture.top)));
  if (w < 2 || h < 2)
    return std::nullopt;
  // The cap of 1.0 keeps small crops at their own size. 1280 x 720 gives 0.25 and so 320 x 180;
  // 1000 x 2 gives a height of 0.64, which the minimum of 1 below keeps from vanishing.
  const double f = std::min(320.0 / static_cast<double>(std::max(w, h)), 1.0);
  const std::uint64_t tw = std::max<std::uint64_t>(1, whole(static_cast<double>(w) * f));
  const std::uint64_t th = std::max<std::uint64_t>(1, whole(static_cast<double>(h) * f));

  // The overlap of two pixels is a rectangle, so its area is the product of one weight per axis,
  // and each axis needs computing only once.
  const auto across = covers(w, tw);
  const auto down = covers(h, th);
  platform::Image out{static_cast<int>(tw), static_cast<int>(th), std::vector<std::uint8_t>(tw * th * 4)};
  for (std::uint64_t ty = 0; ty < th; ++ty) {
    for (std::uint64_t tx = 0; tx < tw; ++tx) {
      double sum[4] = {0, 0, 0, 0};
      double total = 0.0;
      for (std::size_t j = 0; j < down[ty].weights.size(); ++j) {
        const std::uint64_t sy = y0 + down[ty].first + j;
        for (std::size_t i = 0; i < across[tx].weights.size(); ++i) {
          const std::uint64_t sx = x0 + across[tx].first + i;
          const double weight = down[ty].weights[j] * across[tx].weights[i];
          const std::uint8_t* px = &screenshot.rgba[(sy * W + sx) * 4];
          for (int c = 0; c < 4; ++c)
            sum[c] += weight * px[c];
          total += weight;
        }
      }
      std::uint8_t* dst = &out.rgba[(ty * tw + tx) * 4];
      // Dividing by the summed weight turns the total into an average, rounded to the nearest
      // value; alpha is averaged like the colours.
      for (int c = 0; c < 4; ++c)
        dst[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[c] / total), 0L, 255L));
    }
  }
  auto png = platform::encode_png(out);
  if (!png)
    return std::nullopt;
  return std::move(*png);
}

// The reason for a failed decoding is dropped; callers learn only that there is no image.
std::optional<platform::Image> decode_preview(std::span<const std::uint8_t> bytes) {
  auto image = platform::decode_image(bytes);
  if (!image)
    return std::nullopt;
  return std::move(*image);
}

// Writes the bytes to a temporary sibling and then renames it over the target, so a failed write
// leaves the target's old content in place. Each failure after the sibling is created removes it
// again and returns the first error met.
std::error_code write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                     FileAccess access, const doc::RenameAttempt& attempt) {
  std::random_device random;
  std::filesystem::path sibling;
  std::FILE* f = nullptr;
  for (int tries = 0; !f; ++tries) {
    // Drawn anew on each try, so a name that is already taken is not tried again on purpose.
    const std::uint64_t token = (std::uint64_t{random()} << 32) ^ random();
    sibling = temporary_sibling(target, token);
    // "x": never an existing file, so a planted link or another writer's sibling is not followed.
    f = std::fopen(sibling.c_str(), "wbx");
    // Only a name collision is worth another try, up to 17 attempts in all; other errors, such as
    // a missing folder, end the save at once.
    if (!f && (errno != EEXIST || tries >= 16))
      return std::error_code(errno, std::generic_category());
  }
  int error = 0;
  std::error_code denied;
  // Narrowed before any content is written; if that fails, the bytes are not written at all.
  if (access == FileAccess::Private)
    std::filesystem::permissions(
        sibling, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, denied);
  if (denied)
    error = denied.value();
  // An empty document skips the write but still goes through the rename, leaving an empty target.
  if (!error && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    error = errno ? errno : EIO;
  // Closing flushes the buffered bytes, so a full disk may show up only here. It runs after an
  // earlier error as well, to release the handle, but does not overwrite that error.
  if (std::fclose(f) != 0 && !error)
    error = errno ? errno : EIO;
  std::error_code ignored;
  if (error) {
    std::filesystem::remove(sibling, ignored);
    return std::error_code(error, std::generic_category());
  }
  // An empty `attempt` selects the overload with its own way of renaming; the file is already
  // closed by this point.
  auto renamed =
      attempt ? doc::rename_with_retry(sibling, target, attempt) : doc::rename_with_retry(sibling, target);
  if (!renamed) {
    std::filesystem::remove(sibling, ignored);
    return renamed.error();
  }
  return {};
}

} // namespace kovra::app
