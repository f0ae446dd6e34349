#pragma once

// Drives the model tools as a user does, on the fake frame driver with a real document: steps
// added and evaluated, commands run as the tool bar runs them, clicks at the screen point where a
// face, edge, vertex or sketch region projects (through the view's own picking), text typed into
// a value row of the command panel, Enter, Escape and Ctrl+Z, a double click on a timeline box,
// bodies' volumes from the engine, and the document saved and opened again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::test {

class ToolDriver {
public:
  ToolDriver();

  [[nodiscard]] App& app() { return *app_; }
  [[nodiscard]] doc::Document& document() { return *app_->real_document(); }
  [[nodiscard]] platform::FakeFrameDriver& driver() { return driver_; }

  // Inserts the step at the marker, evaluates it and refreshes the caches.
  doc::StepId add(std::string name, doc::StepKind kind);
  void frames(int n = 1);
  // Frames until the recompute has ended, the frame has taken its result and a frame has ended
  // with no recompute running (a taken result may start the next preview).
  void settle();
  // Frames until one ends with no recompute running, as a user waits for the view to follow
  // before the next step of a gesture. On an idle machine a preview's recompute ends inside the
  // wait of its start; on a loaded one it runs on past the frame, and the view takes no pointer
  // meanwhile.
  void idle();
  // Queued as the tool bar queues it, run by the next frame.
  void command(std::string_view id);

  // The screen point of a model point in the current view.
  [[nodiscard]] std::optional<std::array<float, 2>> screen_of(const Vec3f& p);
  // A left click at the screen point of the model point; false when it projects off the view.
  bool click_at(const Vec3f& p, platform::Modifiers modifiers = {});
  // A click where the item projects: a face or an edge at its reference's point, a vertex at its
  // position, a sketch region at its label point. False when the item has no such point.
  bool click_item(const SelectionItem& item, platform::Modifiers modifiers = {});

  // Grabs the running tool's linear handle at its grip and drags it along its axis until the
  // value under the pointer is `value` (the view rounds it to the snap step). False without it.
  // With `release` false the button stays down at the target (the drag goes on).
  bool drag_handle(std::size_t index, double value, bool release = true);
  // Grabs the running tool's point handle at its grip and drags it until the pointer is over the
  // model point (on the handle's plane). False without it.
  bool drag_handle_to(std::size_t index, const Vec3f& point);

  // Clicks the edit box of the command panel's row with that label, selects its text and types.
  // Of several rows with one label, `nth` counts them from the top.
  bool type_into(std::string_view label, std::string_view text, std::size_t nth = 0);
  // Opens the drop-down of the command panel's row with that label and clicks the entry.
  bool choose(std::string_view label, std::string_view entry, std::size_t nth = 0);
  // Clicks the command panel's text (a button's or a selectable's) that reads exactly so.
  bool click_panel_text(std::string_view text);
  // Clicks the check box of the command panel's row with that label.
  bool tick(std::string_view label);
  void enter();
  void escape();
  void undo();
  // A double click on the timeline box of the step at that index.
  bool double_click_timeline(std::size_t index);

  // The volume of a body of the document (mm³), from the engine's mass properties.
  [[nodiscard]] std::optional<double> volume(doc::BodyId body);

  void save(const std::filesystem::path& path);
  // A new driver whose App opened the file.
  [[nodiscard]] static std::unique_ptr<ToolDriver> reopened(const std::filesystem::path& path);

private:
  std::optional<ImVec2> row_control(std::string_view label, std::size_t nth = 0);
  void click_screen(ImVec2 at);

  platform::FakeFrameDriver driver_;
  std::unique_ptr<App> app_;
};

} // namespace kovra::app::test
