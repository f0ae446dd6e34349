// Selections turned into what steps and fields store.

#include "kovra-app/src/app/doc/selection.hpp"

#include <charconv>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/params.hpp"

namespace kovra::app {

std::expected<double, std::string> parse_number_field(const App& app, std::string_view text, doc::Unit unit) {
  if (const doc::Document* d = app.real_document())
    return doc::eval_param_expr_in_unit(d->params, text, unit);
  // The demo document has no parameters: only a plain number is taken.
  const std::string_view rest = doc::trim_white_space(text);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // "inf" and "nan" read as numbers too, but no field can hold them.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value))
    return std::unexpected(std::string("neplatné číslo"));
  return value;
}

} // namespace kovra::app
