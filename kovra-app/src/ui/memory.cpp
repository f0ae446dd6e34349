/*
 * Keeps one store of interface memory per GUI context and places the floating windows that fill
 * and read it. ui_memory makes a store on first request and hooks the context's shutdown, which
 * leads to drop_ui_memory. begin_pinned_area puts an area's id on a per-thread stack, and
 * end_pinned_area takes it off to record where that window lay. next_window_in_view reads the
 * rectangle recorded for the browser to open other windows beside it. The mutex guards the map of
 * stores, not the use of a store once it is handed out.
 */
#include "kovra-app/src/ui/memory.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <imgui_internal.h>

namespace kovra::app::ui {

namespace {

struct Registry {
  std::mutex mutex;
  // Held by pointer, so that drop_ui_memory can take a store out under the lock and destroy it
  // afterwards.
  std::map<ImGuiContext*, std::unique_ptr<UiMemory>> stores;
};

Registry& registry() {
  static Registry r;
  return r;
}

void on_context_shutdown(ImGuiContext* context, ImGuiContextHook*) {
  drop_ui_memory(context);
}

// The ids of the pinned areas that are open, innermost last, so that each end records its own.
std::vector<std::string>& open_areas() {
  static thread_local std::vector<std::string> ids;
  return ids;
}

// The pivot is a fraction of the window's size: with TopRight at x = 500, a window 200 wide covers
// 300 to 500.
ImVec2 pivot_of(Pin pin) {
  switch (pin) {
  case Pin::TopLeft:
    return {0.0f, 0.0f};
  case Pin::TopRight:
    return {1.0f, 0.0f};
  case Pin::BottomLeft:
    return {0.0f, 1.0f};
  case Pin::BottomRight:
    return {1.0f, 1.0f};
  case Pin::Centre:
    return {0.5f, 0.5f};
  }
  return {0.0f, 0.0f};
}

constexpr ImGuiWindowFlags kPinnedFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

} // namespace

std::optional<AreaRect> UiMemory::area_rect(std::string_view area) const {
  const auto it = areas_.find(area);
  if (it == areas_.end())
    return std::nullopt;
  return it->second;
}

void UiMemory::set_area_rect(std::string_view area, AreaRect rect) {
  areas_.insert_or_assign(std::string(area), rect);
}

void UiMemory::erase_shared(std::string_view key) {
  if (const auto it = shared_.find(key); it != shared_.end())
    shared_.erase(it);
}

UiMemory& ui_memory(ImGuiContext* context) {
  if (!context)
    context = ImGui::GetCurrentContext();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.stores[context];
  if (!slot) {
    slot = std::make_unique<UiMemory>();
    if (context) {
      // Added only together with a new store, so repeated calls do not pile up hooks on the
      // context.
      ImGuiContextHook hook;
      hook.Type = ImGuiContextHookType_Shutdown;
      hook.Callback = on_context_shutdown;
      ImGui::AddContextHook(context, &hook);
    }
  }
  return *slot;
}

void drop_ui_memory(ImGuiContext* context) {
  Registry& r = registry();
  std::unique_ptr<UiMemory> dropped; // released outside the lock
  {
    std::lock_guard lock(r.mutex);
    const auto it = r.stores.find(context);
    if (it == r.stores.end())
      return;
    dropped = std::move(it->second);
    r.stores.erase(it);
  }
}

bool begin_pinned_area(std::string_view id, ImVec2 at, Pin pin, bool foreground, const AreaFrame& frame) {
  // Pushed whether or not the window turns out open, because end_pinned_area pops in either case.
  // The stored copy also gives Begin a null-terminated name.
  open_areas().emplace_back(id);
  const std::string& name = open_areas().back();
  ImGui::SetNextWindowPos(at, ImGuiCond_Always, pivot_of(pin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.radius);
  // A stroke colour of 0 means no border, whatever the stroke width says.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke == 0 ? 0.0f : frame.stroke_width);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
  ImGui::PushStyleColor(ImGuiCol_Border, frame.stroke);
  const bool open = ImGui::Begin(name.c_str(), nullptr, kPinnedFlags);
  // Begin has already taken these styles, so they are popped here and do not leak into the area's
  // contents.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (foreground) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // Open popups (a drop-down of the area's own rows) stay over it.
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
      if (popup.Window)
        ImGui::BringWindowToDisplayFront(popup.Window);
  }
  return open;
}

void end_pinned_area() {
  std::vector<std::string>& ids = open_areas();
  ImGui::End();
  if (ids.empty())
    return;
  // Moved out first, as pop_back destroys the string.
  const std::string id = std::move(ids.back());
  ids.pop_back();
  if (const ImGuiWindow* w = ImGui::FindWindowByName(id.c_str()))
    ui_memory().set_area_rect(id, AreaRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y});
}

void next_window_in_view(const AreaRect& view, ImVec2 size, ImVec2 min_size) {
  constexpr float kMargin = 8.0f;
  // The status line's text is centred 12 points below the view's top, about 18 points high.
  constexpr float kBelowStatusLine = 40.0f;
  AreaRect room{view.min_x + kMargin, view.min_y + kBelowStatusLine, view.max_x - kMargin,
                view.max_y - kMargin};
  // With a view 1000 wide and the browser ending at 300, the room would run from 308 to 992. Its
  // 684 points are used if min_size.x is no larger; otherwise the window opens at the view's left
  // margin, over the browser.
  if (const auto browser = ui_memory().area_rect("browser");
      browser && room.max_x - (browser->max_x + kMargin) >= min_size.x)
    room.min_x = std::max(room.min_x, browser->max_x + kMargin);
  const ImVec2 extent(std::max(0.0f, room.max_x - room.min_x), std::max(0.0f, room.max_y - room.min_y));
  ImGui::SetNextWindowPos(ImVec2(room.min_x, room.min_y), ImGuiCond_Appearing);
  if (size.x > 0.0f && size.y > 0.0f)
    ImGui::SetNextWindowSize(ImVec2(std::min(size.x, extent.x), std::min(size.y, extent.y)),
                             ImGuiCond_Appearing);
  // Moved by the user, it still keeps to the view's size.
  const ImVec2 most(std::max(0.0f, view.max_x - view.min_x - 2 * kMargin),
                    std::max(0.0f, view.max_y - view.min_y - kBelowStatusLine - kMargin));
  // The minimum is cut to the maximum, so a very small view cannot give bounds that contradict
  // each other.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(min_size.x, most.x), std::min(min_size.y, most.y)),
                                      most);
}

} // namespace kovra::app::ui
