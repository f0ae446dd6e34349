#pragma once

// The edits behind the parameters window: user parameters (add, expression, unit, rename,
// remove), sketch dimensions, one expression inside a step, comments and favourites. Every
// edit commits through doc_commit; a refusal is the Message form of DocError.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

// `text` without Unicode White_Space at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

[[nodiscard]] std::expected<void, DocError> doc_add_param(Document& doc, UserParam param);
[[nodiscard]] std::expected<void, DocError> doc_set_param_expr(Document& doc, std::string_view name,
                                                               std::string text);
[[nodiscard]] std::expected<void, DocError> doc_set_param_unit(Document& doc, std::string_view name,
                                                               Unit unit);
[[nodiscard]] std::expected<void, DocError> doc_rename_param(Document& doc, std::string_view old_name,
                                                             std::string_view new_text);
[[nodiscard]] std::expected<void, DocError> doc_remove_param(Document& doc, std::string_view name);
[[nodiscard]] std::expected<void, DocError> doc_set_dim_expr(Document& doc, std::string_view name,
                                                             std::string_view text);
// Replaces the index-th expression text of the step (counted from 0 in reading order, the
// order of the model parameter listing); an index past the last one replaces nothing.
[[nodiscard]] std::expected<void, DocError> doc_set_step_expr(Document& doc, StepId id, std::size_t index,
                                                              std::string_view text);
// Never fails.
[[nodiscard]] std::expected<void, DocError> doc_set_param_comment(Document& doc, std::string_view name,
                                                                  std::string text);
[[nodiscard]] std::expected<void, DocError> doc_set_param_favorite(Document& doc, std::string_view name,
                                                                   bool on);

[[nodiscard]] bool doc_param_is_favorite(const Document& doc, std::string_view name);
// The comment of the first user parameter with the name (even an empty one), else its entry
// of the separate comments, else an empty text.
[[nodiscard]] std::string doc_param_comment(const Document& doc, std::string_view name);

} // namespace kovra::doc
