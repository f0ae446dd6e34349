#pragma once

// The model parameter listing of the parameters window: every sketch dimension and every
// expression field of every other step, with a Czech label and its unit. (The display text of
// a body id in messages, body_id_label, is the recompute's.)
//
// The expression fields are found through the record writers and readers alone (the readers
// hand every expression text to the listing callback), so the listing knows no step payload.
// A field's label comes from its field name; its unit too, with two exceptions that the name
// cannot tell: the motion values and limits of a joint follow the joint's degrees of freedom,
// and a plugin parameter takes the kind its plugin declares, through the optional lookup.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

struct ModelParamRow {
  StepId step = 0;
  std::size_t index = 0; // position in the sketch's dims, else in the step's reading order
  std::string label;     // empty for sketch dimensions
  std::string expr;
  std::optional<std::string> name; // sketch dimensions only
  Unit unit = Unit::mm;
  friend bool operator==(const ModelParamRow&, const ModelParamRow&) = default;
};

// The unit of a plugin parameter (plugin id, parameter name) as its plugin declares it, or none
// when the plugin or the parameter is not known.
using PluginParamUnit = std::function<std::optional<Unit>(std::string_view plugin, std::string_view param)>;

// The rows of the committed recipe, in step order (suppressed steps and those after the marker
// included). Plugin parameters whose kind is not known are plain numbers.
[[nodiscard]] std::vector<ModelParamRow> doc_model_params(const Document& doc,
                                                          const PluginParamUnit& plugin_unit = {});

// (path, expression text) in reading order; empty when the payload cannot be written or read.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> step_expr_fields(const StepKind& kind);
[[nodiscard]] std::string expr_path_label(std::string_view path);
[[nodiscard]] Unit expr_path_unit(std::string_view path);

} // namespace kovra::doc
