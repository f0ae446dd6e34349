// The model tools' test driver: every action goes through the frame as the user's input does.

#include "kovra-app/tests/tool_driver.hpp"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-eval/src/lib/mass.hpp"

namespace kovra::app::test {

namespace {

constexpr double kFrame = 1.0 / 60.0;
using test::kCtrl;

// The texts the command panel drew in the last frame.
// The panel's place in the last frame.
std::optional<ImVec2> panel_place() {
  const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel");
  return panel ? std::optional<ImVec2>(panel->Pos) : std::nullopt;
}

// Frames until the panel stands where it stood in the frame before (a few at most).
template <class Frames> void wait_for_still_panel(Frames frames) {
  std::optional<ImVec2> place = panel_place();
  for (int i = 0; i < 8; ++i) {
    frames();
    const std::optional<ImVec2> now = panel_place();
    if (place && now && place->x == now->x && place->y == now->y)
      return;
    place = now;
  }
}

std::vector<DrawnText> panel_texts() {
  std::vector<DrawnText> out;
  const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel");
  if (!panel)
    return out;
  for (DrawnText& t : drawn_texts())
    if (t.list == panel->DrawList)
      out.push_back(std::move(t));
  return out;
}

} // namespace

ToolDriver::ToolDriver() : app_(make_app(driver_)) {
  start(driver_, *app_);
  frames(5);
}

doc::StepId ToolDriver::add(std::string name, doc::StepKind kind) {
  const doc::StepId id = add_step_and_wait(*app_, std::move(name), std::move(kind));
  app_->view.fit_request = true;
  frames(2);
  return id;
}

void ToolDriver::frames(int n) {
  for (int i = 0; i < n; ++i) {
    driver_.frame(*app_);
    driver_.advance(kFrame);
  }
}

void ToolDriver::settle() {
  for (int i = 0; i < 3; ++i) {
    if (doc::Document* d = app_->real_document())
      doc::doc_wait_recompute(*d);
    frames();
  }
  idle();
}

void ToolDriver::idle() {
  const auto deadline = std::chrono::steady_clock::now() + kovra::test::kStateWait;
  while (app_->recompute_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the recompute never ended";
      return;
    }
    if (doc::Document* d = app_->real_document())
      doc::doc_wait_recompute(*d);
    frames();
  }
}

void ToolDriver::command(std::string_view id) {
  settle();
  app_->panel_actions.push_back(RunCommand{std::string(id)});
  // The command runs after the panels of its frame; the next one draws what it opened.
  frames(2);
}

std::optional<std::array<float, 2>> ToolDriver::screen_of(const Vec3f& p) {
  const auto s = project_to_screen(viewport_camera_matrices(app_->view.camera, app_->viewport), p);
  if (!s)
    return std::nullopt;
  return std::array<float, 2>{(*s)[0], (*s)[1]};
}

bool ToolDriver::click_at(const Vec3f& p, platform::Modifiers modifiers) {
  const auto s = screen_of(p);
  if (!s)
    return false;
  driver_.hold(modifiers);
  driver_.move_pointer((*s)[0], (*s)[1]);
  frames();
  idle(); // the view takes no pointer while the design recomputes
  driver_.set_button(0, true);
  frames();
  driver_.set_button(0, false);
  frames();
  driver_.hold({});
  return true;
}

bool ToolDriver::click_item(const SelectionItem& item, platform::Modifiers modifiers) {
  const auto to_f = [](const std::array<double, 3>& p) {
    return Vec3f{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  };
  std::optional<Vec3f> at;
  if (item.kind == kSelectionFace || item.kind == kSelectionEdge) {
    const auto ref = item.kind == kSelectionFace ? doc_face_ref(*app_, item.id, item.index)
                                                 : doc_edge_ref(*app_, item.id, item.index);
    if (ref && ref->hint)
      at = to_f(ref->hint->point);
  } else if (item.kind == kSelectionVertex) {
    for (const SnapBody& b : app_->caches.view_cache->bodies)
      if (b.id == item.id && item.index < b.vertices.size())
        at = b.vertices[item.index];
  } else if (item.kind == kSelectionRegion) {
    for (const auto& r : app_->caches.profile_picks->regions) {
      if (r.sketch != item.id || r.index != item.index || !r.label)
        continue;
      const float u = static_cast<float>((*r.label)[0]);
      const float v = static_cast<float>((*r.label)[1]);
      at = Vec3f{r.origin[0] + u * r.x[0] + v * r.y[0], r.origin[1] + u * r.x[1] + v * r.y[1],
                 r.origin[2] + u * r.x[2] + v * r.y[2]};
    }
  }
  if (!at)
    return false;
  // As a user does: point at the item and click when the view shows it under the pointer. A face's
  // own point may lie under a floating box (the tool's value fields sit beside its pick), so the
  // centres of its triangles are tried after it.
  std::vector<Vec3f> tries{*at};
  if (item.kind == kSelectionFace)
    for (const BodyView& b : *app_->caches.pick_bodies)
      if (b.id == item.id)
        for (const FaceTriangle& t : face_triangles(b, item.index))
          tries.push_back(Vec3f{(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3,
                                (t[0][2] + t[1][2] + t[2][2]) / 3});
  for (const Vec3f& p : tries) {
    const auto s = screen_of(p);
    if (!s)
      continue;
    driver_.hold(modifiers);
    driver_.move_pointer((*s)[0], (*s)[1]);
    frames();
    driver_.hold({});
    if (selection_same(app_->hover, item))
      return click_at(p, modifiers);
  }
  return click_at(*at, modifiers);
}

bool ToolDriver::drag_handle(std::size_t index, double value, bool release) {
  if (!app_->tool_session)
    return false;
  const ToolSession& session = *app_->tool_session;
  const std::vector<ToolHandle> handles = session.tool->handles(session.inputs, *app_);
  if (index >= handles.size())
    return false;
  const ToolHandle& h = handles[index];
  const auto m = viewport_camera_matrices(app_->view.camera, app_->viewport);
  const auto grip = handle_grip(m, h, session.tool->handle_info(index));
  if (!grip)
    return false;
  // The GUI floors pointer positions to whole points.
  const std::array<float, 2> press{std::floor(grip->grip[0]), std::floor(grip->grip[1])};
  const Ray ray = viewport_ray(app_->view.camera, app_->viewport, press[0], press[1]);
  const auto grabbed = handle_axis_param(h.base, h.direction, ray);
  if (!grabbed)
    return false;
  const float s = static_cast<float>(*grabbed + (value - h.value));
  const auto target = screen_of(
      {h.base[0] + s * h.direction[0], h.base[1] + s * h.direction[1], h.base[2] + s * h.direction[2]});
  if (!target)
    return false;
  // Each step waits for the view to take the pointer again: a step that changes the outcome may
  // start a preview recompute, and the view takes no pointer while the design recomputes.
  driver_.move_pointer(press[0], press[1]);
  frames();
  idle();
  driver_.set_button(0, true);
  frames();
  idle();
  // Past the drag threshold first, then to the target.
  driver_.move_pointer(press[0] + 8 * grip->direction[0], press[1] + 8 * grip->direction[1]);
  frames();
  idle();
  driver_.move_pointer((*target)[0], (*target)[1]);
  frames();
  idle();
  if (!release)
    return true;
  driver_.set_button(0, false);
  frames();
  return true;
}

bool ToolDriver::drag_handle_to(std::size_t index, const Vec3f& point) {
  if (!app_->tool_session)
    return false;
  const ToolSession& session = *app_->tool_session;
  const std::vector<ToolHandle> handles = session.tool->handles(session.inputs, *app_);
  if (index >= handles.size())
    return false;
  const auto m = viewport_camera_matrices(app_->view.camera, app_->viewport);
  const auto grip = handle_grip(m, handles[index], session.tool->handle_info(index));
  const auto target = screen_of(point);
  if (!grip || !target)
    return false;
  const std::array<float, 2> press{std::floor(grip->grip[0]), std::floor(grip->grip[1])};
  // Each step waits for the view to take the pointer again, as in drag_handle.
  driver_.move_pointer(press[0], press[1]);
  frames();
  idle();
  driver_.set_button(0, true);
  frames();
  idle();
  driver_.move_pointer(press[0] + 8, press[1] + 8);
  frames();
  idle();
  driver_.move_pointer((*target)[0], (*target)[1]);
  frames();
  idle();
  driver_.set_button(0, false);
  frames();
  return true;
}

// The centre of the control right of the command panel's row label (its text), or none.
std::optional<ImVec2> ToolDriver::row_control(std::string_view label, std::size_t nth) {
  // A panel that sizes itself to its rows shows up a few frames after it opened, and one wider
  // than its place moves left as its rows settle: the user waits until it stands still.
  std::vector<DrawnText> texts = panel_texts();
  std::optional<ImVec2> place = panel_place();
  for (int i = 0; i < 8; ++i) {
    const bool shown = std::ranges::any_of(texts, [&](const DrawnText& t) { return t.text == label; });
    frames();
    const std::optional<ImVec2> now = panel_place();
    const bool still = place && now && place->x == now->x && place->y == now->y;
    texts = panel_texts();
    place = now;
    if (shown && still)
      break;
  }
  // Row labels are the leftmost texts of that wording (a drop-down may show the same word).
  std::optional<float> left;
  for (const DrawnText& t : texts)
    if (t.text == label && (!left || t.rect.min.x < *left))
      left = t.rect.min.x;
  std::vector<const DrawnText*> rows;
  for (const DrawnText& t : texts)
    if (t.text == label && std::abs(t.rect.min.x - *left) < 1.0f)
      rows.push_back(&t);
  std::ranges::sort(rows, {}, [](const DrawnText* t) { return t->rect.min.y; });
  if (nth >= rows.size())
    return std::nullopt;
  const DrawnText* row = rows[nth];
  const float y = row->rect.centre().y;
  const DrawnText* box = nullptr;
  for (const DrawnText& t : texts) {
    if (t.rect.min.x > row->rect.max.x + 4.0f && std::abs(t.rect.centre().y - y) < 4.0f &&
        (!box || t.rect.min.x < box->rect.min.x))
      box = &t;
  }
  if (!box)
    return std::nullopt;
  return box->rect.centre();
}

bool ToolDriver::click_panel_text(std::string_view text) {
  wait_for_still_panel([this] { frames(); });
  for (const DrawnText& t : panel_texts()) {
    if (t.text == text) {
      click_screen(t.rect.centre());
      return true;
    }
  }
  return false;
}

void ToolDriver::click_screen(ImVec2 at) {
  driver_.move_pointer(at.x, at.y);
  frames();
  driver_.set_button(0, true);
  frames();
  driver_.set_button(0, false);
  frames(2);
}

bool ToolDriver::choose(std::string_view label, std::string_view entry, std::size_t nth) {
  const auto at = row_control(label, nth);
  if (!at)
    return false;
  click_screen(*at);
  const auto item = find_text(entry);
  if (!item)
    return false;
  click_screen(item->rect.centre());
  return true;
}

bool ToolDriver::tick(std::string_view label) {
  wait_for_still_panel([this] { frames(); });
  std::optional<DrawnText> row;
  for (const DrawnText& t : panel_texts())
    if (t.text == label && (!row || t.rect.min.x < row->rect.min.x))
      row = t;
  if (!row)
    return false;
  // A check box draws no text: its frame is the first box of the frame colour right of the label.
  const ImU32 frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
  const float y = row->rect.centre().y;
  for (float x = row->rect.max.x + 2.0f; x < row->rect.max.x + 400.0f; x += 2.0f) {
    if (fill_at(ImVec2(x, y)) == frame) {
      click_screen(ImVec2(x + 4.0f, y));
      return true;
    }
  }
  return false;
}

bool ToolDriver::type_into(std::string_view label, std::string_view text, std::size_t nth) {
  const auto at = row_control(label, nth);
  if (!at)
    return false;
  click_screen(*at);
  driver_.press(platform::Key::A, kCtrl);
  frames();
  driver_.type(std::string(text));
  frames(2);
  return true;
}

void ToolDriver::enter() {
  // Enter waits for a running recompute; the user waits for the preview first.
  settle();
  driver_.press(platform::Key::Enter);
  frames(2);
}

void ToolDriver::escape() {
  settle();
  driver_.press(platform::Key::Escape);
  frames(2);
}

void ToolDriver::undo() {
  settle();
  driver_.press(platform::Key::Z, kCtrl);
  frames(2);
}

bool ToolDriver::double_click_timeline(std::size_t index) {
  // A pause first, as a user makes: clicks closer to the last ones would count as a third and a
  // fourth click of that series, not as a new double click.
  driver_.advance(0.5);
  frames();
  const auto strip = rect_of_fill(ui::kTimelineStripFill);
  if (!strip)
    return false;
  const ImVec2 at(ui::timeline_box_centre_x(strip->min.x - 0.5f, index), strip->centre().y);
  driver_.move_pointer(at.x, at.y);
  frames();
  for (int i = 0; i < 2; ++i) {
    driver_.set_button(0, true);
    frames();
    driver_.set_button(0, false);
    frames();
  }
  frames();
  return true;
}

std::optional<double> ToolDriver::volume(doc::BodyId body) {
  const doc::BodyEntry* e = doc::doc_body_entry(document(), body);
  if (!e)
    return std::nullopt;
  const auto props = eval::body_volume_and_centroid(e->body);
  if (!props)
    return std::nullopt;
  return props->volume;
}

void ToolDriver::save(const std::filesystem::path& path) {
  settle();
  app_save_document(*app_, path);
}

std::unique_ptr<ToolDriver> ToolDriver::reopened(const std::filesystem::path& path) {
  auto d = std::make_unique<ToolDriver>();
  app_open_document(d->app(), path);
  d->settle();
  refresh_doc_caches(d->app());
  d->frames(2);
  return d;
}

} // namespace kovra::app::test
