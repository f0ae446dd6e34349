#pragma once

// Readers of the document format: "document.json" (the file record, the recipe and everything
// in it) and "cache/index.json".
//
// Every reader takes its value by rvalue and consumes it. A failure is one text in the
// English forms of the record-mapping layer ("missing field `steps`", "invalid type: null,
// expected a boolean", "unknown variant `Extrude`, expected one of ..."); the open path shows
// it through open_failure_text. Expression texts pass the calling thread's rewrite hook
// (refs_context.hpp) as they are read; default values never do.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-doc/src/doc_file.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {

// The nesting limit of documents, for writers and readers alike: deeper input is refused.
inline constexpr std::size_t kJsonDepthLimit = 256;
// The largest "document.json" and "cache/index.json" that are parsed.
inline constexpr std::size_t kJsonTextLimit = std::size_t{512} << 20;

// Parses JSON text into a value tree: objects hold their keys in ascending byte order, a
// repeated key keeps its last value, only white space may follow the value. Errors are Czech
// and name the line and column; numbers beyond the 64-bit float range are errors.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text);
// The same for "document.json": only what the readers of the file record read is built.
// Members that no record reads are skipped while parsing; where a reader only looks at how
// many members or elements a value has, or at its kind, that much is kept. Reading the tree
// gives the same record or the same message as reading the whole tree would.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_doc_file_json_text(std::string_view text);

// "document.json" parsed for reading its file record at once: the tree as
// parse_doc_file_json_text builds it, except that the recipe's steps are read one by one as the
// parser finishes each of them and only the steps are kept, never their tree. A design of
// 100,000 steps otherwise holds the tree of every step and the list of steps read from it at
// the same moment. The steps' list in the tree is left empty.
struct DocFileTree {
  nlohmann::json value;
  bool steps_apart = false; // the steps were read while parsing: these, not the tree's
  std::vector<Step> steps;
  std::optional<std::string> steps_error; // what the first step that did not read failed with
};
// The tree and the steps; the same failures as parse_doc_file_json_text. While the thread has a
// rewrite callback installed, the steps stay in the tree (the callback sees the expression texts
// in the order the records are read).
[[nodiscard]] std::expected<DocFileTree, std::string> parse_doc_file_tree(std::string_view text);

// Entry points from the value tree (object form or array form by the value's kind).
[[nodiscard]] std::expected<DocFile, std::string> json_value_to_doc_file(nlohmann::json&& v);
// The same for a tree whose steps were read while parsing: the same record or the same message
// as reading the whole tree.
[[nodiscard]] std::expected<DocFile, std::string> json_value_to_doc_file(DocFileTree&& tree);
[[nodiscard]] std::expected<Recipe, std::string> json_value_to_recipe(nlohmann::json&& v);
[[nodiscard]] std::expected<Step, std::string> json_value_to_step(nlohmann::json&& v);
[[nodiscard]] std::expected<Component, std::string> json_value_to_component(nlohmann::json&& v);
[[nodiscard]] std::expected<UserParam, std::string> json_value_to_user_param(nlohmann::json&& v);
[[nodiscard]] std::expected<VariantTable, std::string> json_value_to_variant_table(nlohmann::json&& v);
[[nodiscard]] std::expected<TopoRef, std::string> json_value_to_topo_ref(nlohmann::json&& v);
[[nodiscard]] std::expected<FaceName, std::string> json_value_to_face_name(nlohmann::json&& v);
[[nodiscard]] std::expected<GeomHint, std::string> json_value_to_geom_hint(nlohmann::json&& v);
[[nodiscard]] std::expected<Analysis, std::string> json_value_to_analysis(nlohmann::json&& v);

// A step kind from the value tree: the object holding "type" beside the payload's keys (the
// form the value-tree writer gives), or the array whose first element is the tag.
[[nodiscard]] std::expected<StepKind, std::string> read_step_kind(nlohmann::json&& v);

// Any value nested in a step payload, read as buffered content. Instantiated for the
// reference, selection and option types, their enumerations and the payload records.
template <class T> [[nodiscard]] std::expected<T, std::string> read_buffered(nlohmann::json&& v);

// What the file could hold that the readers let through but the program cannot live with:
// a step id given twice, a `next_id` not above every step id, a component whose parent
// chain loops. The text is complete ("Chyba souboru: ...").
[[nodiscard]] std::expected<void, std::string> check_recipe(const Recipe& recipe);

// The message the open path shows for a reader's text: an element from a newer version when
// the text says "unknown variant", else a file error.
[[nodiscard]] std::string open_failure_text(std::string_view read_error);

// "document.json" from its text: parse, read the file record, check the recipe. Texts are
// those the open path shows ("Chyba souboru: ..." or the newer-version message). The format
// word and version are the document model's to test.
[[nodiscard]] std::expected<DocFile, std::string> read_document_json(std::string_view text);

// "cache/index.json": the entries in file order. The open path drops a failure and opens
// with an empty cache.
[[nodiscard]] std::expected<std::vector<CacheIndexEntry>, std::string>
cache_index_from_bytes(std::string_view bytes);

} // namespace kovra::doc
