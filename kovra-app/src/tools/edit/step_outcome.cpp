// The face loader the face and body editing tools share.

#include "kovra-app/src/tools/edit/step_outcome.hpp"

#include "kovra-app/src/tools/model/inputs.hpp"

namespace kovra::app::tools::edit {

// Refills a slot from stored face references, discarding what it held before. Each reference ends
// up either as a visible pick or, when no face of the same body and name is found, among the
// carried ones, so none is dropped.
void face_slot_load_named_refs(const App& app, ToolInput& slot, std::span<const doc::TopoRef> refs) {
  slot.picks.clear();
  slot.carried.clear();
  for (const doc::TopoRef& ref : refs) {
    const auto item = model::topo_ref_to_selection(app, ref);
    const auto found =
        item && item->kind == kSelectionFace ? doc_face_ref(app, item->id, item->index) : std::nullopt;
    if (found && found->body == ref.body && found->name == ref.name)
      slot.picks.push_back(*item);
    else
      slot.carried.push_back(ref);
  }
}

} // namespace kovra::app::tools::edit
