#pragma once

// The rewrite callbacks through which the document model changes or lists the expression
// texts of a step without knowing its kind (see rewrite_step_exprs in refs.hpp). Each is
// called once per expression text, in reading order.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovra-doc/src/refs_context.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc {

// Every whole identifier equal to `old_name` becomes `new_name` (p2 and px stay when p is
// renamed).
[[nodiscard]] RewriteCallback rename_ident_callback(std::string old_name, std::string new_name);

// The n-th text read (from 0) becomes `text`; every other text stays. The count includes
// empty texts.
[[nodiscard]] RewriteCallback replace_nth_expr_callback(std::string text, std::size_t n);

// The character that starts a placeholder of collect_exprs_callback.
inline constexpr char kExprPlaceholderMark = '\x01';

// Appends each text to `list` and returns the placeholder U+0001 followed by the text's
// position in the list in decimal.
[[nodiscard]] RewriteCallback collect_exprs_callback(std::shared_ptr<std::vector<std::string>> list);

// The expression of the first parameter of the plugin step whose name equals `name` byte for
// byte, or none.
[[nodiscard]] std::optional<ExprText> plugin_param_expr(const PluginStep& step, std::string_view name);

} // namespace kovra::doc
