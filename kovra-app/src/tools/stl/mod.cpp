// The parts every mesh tool needs: which body a pick names, whether it is a mesh, its mesh for
// the tools' own geometry (section centroids, flat faces), the stored texts of computed numbers
// and the radio rows of the panels.

#include "kovra-app/src/tools/stl/mod.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/number_text.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::app::tools::stl {

std::optional<doc::BodyId> pick_body(const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionFace:
  case kSelectionEdge:
  case kSelectionVertex:
  case kSelectionBody:
    return unpack_body_id(item.id);
  default:
    return std::nullopt;
  }
}

std::optional<doc::BodyId> slot_body(std::span<const ToolInput> inputs, std::size_t slot) {
  if (slot >= inputs.size() || inputs[slot].picks.empty())
    return std::nullopt;
  return pick_body(inputs[slot].picks.front());
}

void selection_as_bodies(App& app) {
  std::vector<SelectionItem> out;
  out.reserve(app.selection.size());
  for (const SelectionItem& item : app.selection) {
    const auto body = pick_body(item);
    if (!body) {
      out.push_back(item);
      continue;
    }
    const SelectionItem whole = edit::body_item(*body);
    if (std::ranges::find(out, whole) == out.end())
      out.push_back(whole);
  }
  app.selection = std::move(out);
}

// The records the tools see are the committed ones: while the tool's own step is previewed the
// document's current results may no longer hold the body the step consumes.
bool is_mesh_body(const App& app, doc::BodyId body) {
  const doc::BodyEntry* entry =
      doc_body_by_id(app, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)));
  return entry && eval::body_is_mesh(entry->body);
}

std::optional<mesh::MeshBody> stl_body_mesh(const App& app, doc::BodyId body) {
  const doc::BodyEntry* entry =
      doc_body_by_id(app, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)));
  if (!entry || !eval::body_geom_ref(entry->body))
    return std::nullopt;
  auto built = body_entry_mesh(*entry);
  if (!built)
    return std::nullopt;
  return std::move(*built);
}

std::string rounded_text(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // std::round rounds halves away from zero; adding 0.0 turns a rounded -0 into 0.
  return core::format_decimal_shortest(std::round(v * scale) / scale + 0.0);
}

std::array<std::string, 3> vec3_texts(const std::array<double, 3>& v) {
  return {rounded_text(v[0], 6), rounded_text(v[1], 6), rounded_text(v[2], 6)};
}

doc::ExprVec3 vec3_exprs(const std::array<double, 3>& v) {
  auto texts = vec3_texts(v);
  return {std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

std::optional<std::size_t> radio_row(const platform::Fonts* fonts, std::string_view label,
                                     std::span<const std::string_view> texts, std::size_t selected) {
  ui::grid_row_begin(fonts, label);
  ImGui::PushID(label.data(), label.data() + label.size());
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0)
      ImGui::SameLine();
    const std::string text(texts[i]);
    if (ui::radio_button(text.c_str(), i == selected))
      clicked = i;
  }
  ImGui::PopID();
  return clicked;
}

} // namespace kovra::app::tools::stl

namespace kovra::app {

std::string number_text(double v) {
  return tools::stl::rounded_text(v, 6);
}

std::string mm_text(double v) {
  return tools::stl::rounded_text(v, 3) + " mm";
}

} // namespace kovra::app
