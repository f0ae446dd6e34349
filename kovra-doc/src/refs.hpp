#pragma once

// What a step or a recipe refers to, and the rewriting of a step's expression texts.
//
// Nothing here walks the records itself: collecting writes the subject to a value tree with a
// fresh collector installed in the thread's RefsContext (the field writers report what they
// write), and rewriting writes the payload to a value tree and reads it back with a rewrite
// callback installed (the readers hand every expression text to it).

#include <expected>
#include <string>
#include <vector>

#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/refs_context.hpp"

namespace kovra::doc {

// The references of the step's payload alone (its own id, name, suppression and component are
// not written). step_refs, body_refs, files and idents come sorted without repeats; exprs in
// write order with repeats.
[[nodiscard]] CollectedRefs step_collect_refs(const Step& step);
[[nodiscard]] CollectedRefs step_kind_collect_refs(const StepKind& kind);
// The references of every step of the recipe, each written whole (so every step id is among
// the origin steps); suppressed steps and those after the marker included.
[[nodiscard]] CollectedRefs recipe_collect_refs(const Recipe& recipe);
// The embedded-file names of every step of the recipe, sorted without repeats: the `files` of
// recipe_collect_refs, without holding every expression text of the recipe at once.
[[nodiscard]] std::vector<std::string> recipe_file_names(const Recipe& recipe);

// Sorting and de-duplication of the four id and name lists of a collection.
void normalise_collected_refs(CollectedRefs& refs);

// The step's payload with every expression text replaced by what the callback returns for
// it, in reading order (object members by ascending key, array elements in order), or the
// write or read error text. The step is not changed, and the thread's rewrite slot holds what
// it held before, also on failure.
[[nodiscard]] std::expected<StepKind, std::string> rewrite_step_exprs(const Step& step,
                                                                      RewriteCallback callback);
[[nodiscard]] std::expected<StepKind, std::string> rewrite_step_kind_exprs(const StepKind& kind,
                                                                           RewriteCallback callback);

} // namespace kovra::doc
