#pragma once

// What the interface remembers between frames beside the GUI's own state, one store per GUI
// context: the rectangle of each floating area as it stood when the area last ended (the
// previous frame's, while the current frame has not drawn it yet), and values shared by key
// between the parts that draw (the loaded icon pack under `kovra_iconpack`, the plugin icons under
// `kovra_plugin_icon`). The App drops its context's store when it goes; a store also goes with its
// context, so a later context at the same address starts empty.
//
// Pinned areas are the floating areas placed anew every frame at a point of the view: not
// movable, sized by their content, not kept in the GUI's saved settings, framed as the panels say.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace kovra::app::ui {

// The key of the plugin icons' textures among the shared values (the icon pack's key,
// kIconPackMemoryKey, is the icon pack's own).
inline constexpr std::string_view kPluginIconMemoryKey = "kovra_plugin_icon";

struct AreaRect {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

class UiMemory {
public:
  [[nodiscard]] std::optional<AreaRect> area_rect(std::string_view area) const;
  void set_area_rect(std::string_view area, AreaRect rect);

  // The value shared under the key, when one of that type is stored.
  template <class T> [[nodiscard]] std::shared_ptr<T> shared(std::string_view key) const {
    const auto it = shared_.find(key);
    if (it == shared_.end())
      return nullptr;
    const auto* p = std::any_cast<std::shared_ptr<T>>(&it->second);
    return p ? *p : nullptr;
  }
  template <class T> void set_shared(std::string_view key, std::shared_ptr<T> value) {
    shared_.insert_or_assign(std::string(key), std::any(std::move(value)));
  }
  void erase_shared(std::string_view key);

private:
  std::map<std::string, AreaRect, std::less<>> areas_;
  std::map<std::string, std::any, std::less<>> shared_;
};

// The store of a GUI context (the current one by default), made on first use.
[[nodiscard]] UiMemory& ui_memory(ImGuiContext* context = nullptr);
// Drops the store of the context; nothing when it has none.
void drop_ui_memory(ImGuiContext* context);

// Where a pinned area's position lies on it.
enum class Pin : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Centre };

// The frame of an area: fill (premultiplied), stroke width and colour, corner radius, inner margin.
struct AreaFrame {
  ImU32 fill = 0;
  float stroke_width = 1.0f;
  ImU32 stroke = 0;
  float radius = 0.0f;
  ImVec2 margin{8.0f, 8.0f};
};

// Opens the area `id` with its `pin` point at `at`; in the foreground order it is drawn over
// every other window of the frame. Always pair with end_pinned_area, whatever this answers (false:
// the area is collapsed away and its contents need not be drawn).
bool begin_pinned_area(std::string_view id, ImVec2 at, Pin pin, bool foreground, const AreaFrame& frame);
// Ends the area and records its rectangle in the store under its id.
void end_pinned_area();

// The two above around `contents`.
template <class F>
void pinned_area(std::string_view id, ImVec2 at, Pin pin, bool foreground, const AreaFrame& frame,
                 F&& contents) {
  if (begin_pinned_area(id, at, pin, foreground, frame))
    std::forward<F>(contents)();
  end_pinned_area();
}

// Where a window of the workspace (the parameters window, the document settings) opens: at the
// top left of the view's room, which is the view less a margin, below the status line at the
// view's top and right of the model browser as it last lay, unless the room beside the browser is
// narrower than `min_size`. It opens `size` large (zero: sized by its content) and is held inside
// the view by its size bounds; a window whose rows need more scrolls.
void next_window_in_view(const AreaRect& view, ImVec2 size, ImVec2 min_size);

} // namespace kovra::app::ui
