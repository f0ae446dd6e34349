#pragma once

// What the face and body editing tools share between their builds and their editors: the outcome
// of a build for a new or a reopened step, and a body as a pick.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::edit {

// The step being edited and its payload as it was loaded.
using EditedStep = std::optional<std::pair<std::uint64_t, doc::StepKind>>;

// A new step with the label; for a reopened step nothing while the payload is the stored one (no
// undo entry, no recompute), else its replacement.
[[nodiscard]] inline ToolOutcome step_outcome(const EditedStep& editing, doc::StepKind kind,
                                              std::string_view label) {
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(label)};
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

// Stored face references into a slot, as `face_slot_load_refs` does, except that a reference
// counts as picked only when the face it finds carries its name: the step's own result may have
// taken the face away (a shell's opening), and the nearest face there is another one.
void face_slot_load_named_refs(const App& app, ToolInput& slot, std::span<const doc::TopoRef> refs);

// The pick of a whole body.
[[nodiscard]] inline SelectionItem body_item(const doc::BodyId& body) {
  return SelectionItem{kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)),
                       0};
}

} // namespace kovra::app::tools::edit
