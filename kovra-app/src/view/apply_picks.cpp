// Applying picks. The selection never holds one item twice: items are only toggled, or added
// when absent. The tool's slots decide themselves what they take (tool_inputs_accept_pick), so
// this file only expands what one pick stands for and routes it.

#include "kovra-app/src/view/apply_picks.hpp"

#include <algorithm>
#include <string_view>

#include "kovra-app/src/app/app.hpp"

namespace kovra::app {

namespace {

bool thread_role(const doc::FaceName& name) {
  return std::string_view(name.role).starts_with("thread_");
}

// The picked face and every other face of its modelled thread (same origin, a "thread_" role),
// in face order; the face alone when it is not a thread face or its body is not found.
std::vector<SelectionItem> thread_group(const App& app, const SelectionItem& face) {
  std::vector<SelectionItem> out{face};
  const doc::BodyEntry* entry = doc_body_by_id(app, face.id);
  if (!entry || !entry->body.elements || face.index >= entry->body.elements->faces.size())
    return out;
  const auto& faces = entry->body.elements->faces;
  const auto* picked = std::get_if<doc::FaceName>(&faces[face.index].name);
  if (!picked || !thread_role(*picked))
    return out;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i == face.index)
      continue;
    const auto* other = std::get_if<doc::FaceName>(&faces[i].name);
    if (other && thread_role(*other) && other->origin == picked->origin)
      out.push_back(SelectionItem{kSelectionFace, 0, static_cast<std::uint32_t>(i), face.id, 0});
  }
  return out;
}

// A picked sketch stands for its regions when some slot takes regions and none takes sketches.
void sketches_to_regions(const App& app, const ToolSession& session, std::vector<SelectionItem>& items) {
  const auto takes = [&](PickClass c) {
    return std::ranges::any_of(session.inputs,
                               [&](const ToolInput& in) { return in.accepts[static_cast<std::size_t>(c)]; });
  };
  if (!takes(PickClass::SketchRegion) || takes(PickClass::Sketch))
    return;
  std::vector<SelectionItem> out;
  for (const SelectionItem& item : items) {
    if (item.kind != kSelectionSketch) {
      out.push_back(item);
      continue;
    }
    for (const ProfileRegionEntry& region : app.caches.view_cache->regions)
      if (region.step == item.id)
        out.push_back(SelectionItem{kSelectionRegion, 0, region.index, region.step, 0});
  }
  items = std::move(out);
}

} // namespace

bool viewport_picking_blocked(const App& app) noexcept {
  return app.sketch_session.has_value() || (app.calibration_points && app.calibration_points->size() < 2);
}

void pick_items(App& app, std::vector<SelectionItem> items, bool additive) {
  bool group = false;
  if (items.size() == 1 && items[0].kind == kSelectionFace && app.real_document()) {
    items = thread_group(app, items[0]);
    group = items.size() > 1;
  }

  if (app.tool_session) {
    sketches_to_regions(app, *app.tool_session, items);
    tool_inputs_accept_pick(*app.tool_session, items, additive, group);
    return;
  }
  if (!additive) {
    app.selection = std::move(items);
    return;
  }
  const auto selected = [&](const SelectionItem& item) { return selection_contains(app.selection, item); };
  if (group) {
    if (std::ranges::all_of(items, selected)) {
      std::erase_if(app.selection, [&](const SelectionItem& s) { return selection_contains(items, s); });
    } else {
      for (const SelectionItem& item : items)
        if (!selected(item))
          app.selection.push_back(item);
    }
    return;
  }
  for (const SelectionItem& item : items) {
    const auto same =
        std::ranges::find_if(app.selection, [&](const SelectionItem& s) { return selection_same(s, item); });
    if (same != app.selection.end())
      app.selection.erase(same);
    else
      app.selection.push_back(item);
  }
}

void pick_click(App& app, const std::optional<PickHit>& frame_pick, bool additive) {
  if (app.nav_mode != 0 || viewport_picking_blocked(app))
    return;
  if (app.hovered_origin_plane != 255) {
    app.pending_sketch_plane = doc::PlaneRef{static_cast<doc::OriginPlane>(app.hovered_origin_plane)};
    end_tool_session(app, false);
    return;
  }
  std::optional<SelectionItem> clicked;
  std::optional<Vec3f> point;
  if (app.automation) {
    if (app.hover.kind != kSelectionNone) {
      clicked = app.hover;
      if (frame_pick && frame_pick->item.kind != kSelectionNone &&
          selection_same(frame_pick->item, app.hover))
        point = frame_pick->point;
    }
  } else if (frame_pick && frame_pick->item.kind != kSelectionNone) {
    clicked = frame_pick->item;
    point = frame_pick->point;
  }
  app.last_click = PickHit{};
  if (clicked && point)
    app.last_click = PickHit{*clicked, *point};

  if (clicked) {
    pick_items(app, {*clicked}, additive);
    return;
  }
  if (!additive && !app.tool_session)
    app.selection.clear();
}

} // namespace kovra::app
