#pragma once

// Per-element operations of the document model: one output element, or one decision, per
// element of a list that the calling operation owns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {

// Older "prim_" face names inside a list of sources brought to their current form; `changed`
// is set when an element changed and left alone otherwise.
[[nodiscard]] std::vector<Source> source_list_migrate(const std::vector<Source>& sources, bool& changed);

// The ordinal-free form that the matching of references compares when exact names fail: every
// `nth` at every depth 0, the faces of edges and vertices sorted again.
[[nodiscard]] std::vector<Source> source_list_canonical(const std::vector<Source>& sources);
[[nodiscard]] std::vector<FaceName> face_name_list_canonical(const std::vector<FaceName>& faces);

// The display text of each face, in list order.
[[nodiscard]] std::vector<std::string> face_name_list_texts(const std::vector<FaceName>& faces);

// One timeline entry per step, with the step's status after the last recompute.
[[nodiscard]] std::vector<StepSummary> step_summary_entries(const std::vector<Step>& steps,
                                                            const Document& doc);
// The same for the working recipe.
[[nodiscard]] std::vector<StepSummary> doc_step_summaries(const Document& doc);

// One entry of the body list of the view.
struct BodyListEntry {
  std::string name;
  std::shared_ptr<const BodyGeom> geom; // the display data, shared
  std::uint64_t id = 0;                 // step id << 16 | body index
  bool visible = true;
};
[[nodiscard]] std::uint64_t packed_body_id(BodyId body);
// Whether a body shows: not hidden itself, and no component on its way up to the root hidden.
[[nodiscard]] bool body_is_visible(const Document& doc, BodyId body);
// One entry per body of the last recompute, in ascending BodyId order.
[[nodiscard]] std::vector<BodyListEntry> body_list_entries(const Document& doc);

// The number of a default body name: "Těleso" or "Teleso" directly followed by an unsigned
// 32-bit decimal number with an optional leading "+".
[[nodiscard]] std::optional<std::uint32_t> parse_default_body_number(std::string_view name);

// The material assigned to the body or, failing that, to the bodies it was made from (at most
// 64 bodies examined), or none.
[[nodiscard]] std::optional<std::string> doc_body_material_name(const Document& doc, BodyId body);
// Whether assigning `material` to the body changes what it would have without an entry of its
// own ("steel" is what a body without any material has).
[[nodiscard]] bool material_assignment_needed(BodyId body, std::string_view material, const Document& doc);

// Evaluates parameters by name against one table, after the parameters their expressions name.
class ParamEvalAdaptor {
public:
  explicit ParamEvalAdaptor(ParamTable& table) : table_(table) {}
  [[nodiscard]] Result<Quantity> operator()(std::string_view name) {
    return eval_param_recursive(table_, name, stack_);
  }

private:
  ParamTable& table_;
  std::vector<std::string> stack_;
};
[[nodiscard]] inline ParamEvalAdaptor param_eval_adaptor(ParamTable& table) {
  return ParamEvalAdaptor(table);
}

} // namespace kovra::doc
