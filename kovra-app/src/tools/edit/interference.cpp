// The interference tool: its panel, the computation it asks for and the App's overlap volumes.

#include "kovra-app/src/tools/edit/interference.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/interference.hpp"

namespace kovra::app::tools::edit {

namespace {

// Finds overlapping bodies and lists them with their volumes. A click or a scripted start gathers
// body ids, turns them into evaluated bodies and hands these to the evaluator's pair test. The
// result is split: the hits go to app.interference, from where the panel reads them back, while
// the count and the messages stay in the tool. Because the hits live outside the tool, opening by
// command and finishing both empty them, and a scripted start ends the running session before it
// computes.
constexpr ImU32 kGreen = ui::opaque(42, 106, 42);

// Wrapped at the cell's edge: a hint or a pair's problem is longer than the panel is wide.
void text_cell(ImU32 colour, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
  ImGui::PushTextWrapPos(0.0f);
  // Both ends are passed because a string_view need not end in a zero byte.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A row whose label has its own colour (the grid row draws labels in the panel's text colour).
void coloured_row(const platform::Fonts* fonts, ImU32 label_colour, std::string_view label) {
  // The colour covers the label only and is popped before the caller fills the value cell.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(label_colour));
  ui::grid_row_begin(fonts, label);
  ImGui::PopStyleColor();
}

// Looked up anew for each drawn row, as a hit names its bodies by id; a body that has since gone
// gives an empty name.
std::string entry_body_name(const App& app, const doc::BodyId& id) {
  const doc::Document* d = app.real_document();
  const doc::BodyEntry* entry = d ? doc::doc_body_entry(*d, id) : nullptr;
  return entry ? entry->body.name : std::string();
}

} // namespace

std::array<std::uint8_t, 3> overlap_panel_rgb(std::size_t i) noexcept {
  const Vec4f& c = kOverlapColours[i % kOverlapColours.size()];
  std::array<std::uint8_t, 3> out{};
  for (std::size_t k = 0; k < 3; ++k)
    out[k] = static_cast<std::uint8_t>(std::clamp(c[k] * 255.0f, 0.0f, 255.0f));
  return out;
}

std::vector<doc::BodyId> body_ids_of_picks(std::span<const SelectionItem> picks) {
  std::vector<doc::BodyId> out;
  for (const SelectionItem& p : picks)
    if (p.kind == kSelectionBody)
      out.push_back(unpack_body_id(p.id));
  return out;
}

std::vector<doc::CBody> body_entries_of_ids(const doc::Document& doc, std::span<const doc::BodyId> ids) {
  std::vector<doc::CBody> out;
  for (const doc::BodyId& id : ids)
    if (const doc::BodyEntry* entry = doc::doc_body_entry(doc, id))
      out.push_back(entry->body);
  return out;
}

void interference_clear(App& app) {
  app.interference.volumes.clear();
  ++app.interference.changes;
}

InterferenceResult interference_compute(App& app, std::span<const SelectionItem> picks) {
  // Only an empty pick list means all visible bodies; picks that contain no body give no ids, and
  // then no body is tested.
  const std::vector<doc::BodyId> ids = picks.empty() ? visible_body_ids(app) : body_ids_of_picks(picks);
  const doc::Document* d = app.real_document();
  if (!d)
    return {};
  InterferenceResult result;
  result.tested = static_cast<unsigned>(ids.size());
  if (app.recompute_running()) {
    result.messages.emplace_back("Kolize se spočítají po dokončení přepočtu");
    return result;
  }
  const std::vector<doc::CBody> bodies = body_entries_of_ids(*d, ids);
  eval::InterferenceReport report = eval::eval_interference_pairs(bodies, kInterferenceTolerance);
  app.interference.volumes = std::move(report.hits);
  // Goes up with each replacement of the volumes, here and in interference_clear, so a change
  // shows even when the number of hits stays the same.
  ++app.interference.changes;
  // Set here too because a scripted start computes before the new panel has drawn and renewed it.
  app.interference.stamp = app.frame_counter;
  result.messages = std::move(report.problems);
  return result;
}

std::string InterferenceTool::title() const {
  return "Kolize";
}

ToolId InterferenceTool::id() const {
  return {"interference", 49};
}

void InterferenceTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  // Stands before the early return below, so the stamp is renewed whether or not anything has been
  // computed.
  app.interference.stamp = app.frame_counter;

  ui::grid_row_begin(fonts, "");
  const bool enabled = !app.real_document() || !app.recompute_running();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button("Vypočítat");
  ImGui::EndDisabled();
  if (clicked && enabled) {
    const std::span<const SelectionItem> picks =
        panel.inputs.empty() ? std::span<const SelectionItem>{} : std::span(panel.inputs[0].picks);
    InterferenceResult r = interference_compute(app, picks);
    tested = r.tested;
    messages = std::move(r.messages);
    computed = true;
  }

  if (!computed) {
    ui::grid_row_begin(fonts, "");
    text_cell(ui::kGreyText, "Bez výběru se testují všechna viditelná tělesa");
    return;
  }
  coloured_row(fonts, ui::kGreyText, "Testováno těles");
  text_cell(ui::kTextColour, fmt::format("{}", tested));
  const std::vector<eval::InterferenceHit>& volumes = app.interference.volumes;
  if (volumes.empty()) {
    ui::grid_row_begin(fonts, "");
    text_cell(kGreen, "Žádná kolize");
  }
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const auto rgb = overlap_panel_rgb(i);
    const std::string label = fmt::format("{}. {} x {}", i + 1, entry_body_name(app, volumes[i].first),
                                          entry_body_name(app, volumes[i].second));
    ImGui::PushID(static_cast<int>(i));
    coloured_row(fonts, ui::opaque(rgb[0], rgb[1], rgb[2]), label);
    text_cell(ui::kTextColour, fmt::format("{:.3f} mm3", volumes[i].volume));
    ImGui::PopID();
  }
  for (const std::string& m : messages) {
    ui::grid_row_begin(fonts, "");
    text_cell(ui::kErrorRed, m);
  }
}

// Commit and cancel are treated alike: the volumes belong to the open tool and go with it.
void InterferenceTool::finish(App& app, bool /*commit*/) {
  interference_clear(app);
}

ToolInput interference_slot() {
  return tool_input("Tělesa", {PickClass::Body}, true);
}

void interference_command(App& app) {
  if (refused_on_demo(app, "Kolize"))
    return;
  // The new panel renews the stamp from its first frame, so volumes left here would be drawn
  // before anything was computed.
  interference_clear(app);
  std::vector<ToolInput> slots;
  slots.push_back(interference_slot());
  start_tool(app, std::make_unique<InterferenceTool>(), std::move(slots));
}

void start_interference_scripted(App& app) {
  // Must come before the computation: a running interference tool empties the volumes in its
  // finish and would wipe the fresh result.
  end_tool_session(app, false);
  InterferenceResult r = interference_compute(app, {});
  auto tool = std::make_unique<InterferenceTool>();
  tool->tested = r.tested;
  tool->messages = std::move(r.messages);
  tool->computed = true;
  std::vector<ToolInput> slots;
  slots.push_back(interference_slot());
  // The tested bodies are all visible ones; what is selected must not land in the slot.
  app.selection.clear();
  start_tool(app, std::move(tool), std::move(slots));
}

} // namespace kovra::app::tools::edit
