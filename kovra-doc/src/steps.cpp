/*
 * Answers what a step is called in two vocabularies: the word stored as a document's "type" tag
 * and the identifier shown in step summaries. Both are found by the position of the held
 * alternative in StepKind, so the union's type list, its descriptor list in the header and the
 * table here have to keep one order. The way back starts from a stored tag and goes through that
 * position: "import3mf" gives 22, and 22 gives "import_3mf".
 */
#include "kovra-doc/src/steps.hpp"

#include <array>

namespace kovra::doc {

// Copy and comparison of the 45 kinds live in steps_copy.cpp and steps_compare.cpp.
KOVRA_UNION_OUT_OF_LINE_MOVE(StepKind);

// The header's count is written by hand, so a kind added to the union without raising it stops the
// build here.
static_assert(alternative_count_v<StepKind> == kStepKindCount);
// Only lengths are compared: two swapped tags would still compile and give steps each other's
// names.
static_assert(UnionDesc<StepKind>::variants.size() == kStepKindCount);

namespace {
// Same order as StepKind's alternatives. An entry too many fails to compile, but a forgotten one
// compiles, moves the entries after it down by one and leaves the last identifier empty.
constexpr std::array<std::string_view, kStepKindCount> kIdentifiers = {"sketch",
                                                                       "extrude",
                                                                       "revolve",
                                                                       "hole",
                                                                       "primitive",
                                                                       "fillet",
                                                                       "chamfer",
                                                                       "combine",
                                                                       "split_body",
                                                                       "move_copy",
                                                                       "delete",
                                                                       "construct_plane",
                                                                       "construct_axis",
                                                                       "construct_point",
                                                                       "import_stl",
                                                                       "stl_cut",
                                                                       "stl_move_region",
                                                                       "stl_rotate_region",
                                                                       "stick",
                                                                       "combine_stl_solid",
                                                                       "stl_feature",
                                                                       "import_step",
                                                                       "import_3mf",
                                                                       "sweep",
                                                                       "loft",
                                                                       "rib",
                                                                       "web",
                                                                       "coil",
                                                                       "pipe",
                                                                       "thread",
                                                                       "emboss",
                                                                       "mirror",
                                                                       "pattern",
                                                                       "thicken",
                                                                       "shell",
                                                                       "draft",
                                                                       "scale",
                                                                       "replace_face",
                                                                       "split_face",
                                                                       "align",
                                                                       "offset_face",
                                                                       "plugin",
                                                                       "canvas",
                                                                       "group",
                                                                       "joint"};
} // namespace

// Indexes the tag list without a range check, relying on the asserts above, which give it one
// entry for each alternative.
std::string_view step_kind_tag(const StepKind& k) noexcept {
  return UnionDesc<StepKind>::variants[k.index()].name;
}

// An index at or past the end, such as 45, gives an empty view instead of a read beyond the table.
// The other views point at string literals and stay valid for the whole run.
std::string_view step_kind_identifier(std::size_t index) noexcept {
  return index < kIdentifiers.size() ? kIdentifiers[index] : std::string_view{};
}
std::string_view step_kind_identifier(const StepKind& k) noexcept {
  return step_kind_identifier(k.index());
}

// Exact, case-sensitive search that expects the stored spelling; the summary spelling "import_3mf"
// finds nothing.
std::optional<std::size_t> step_kind_index_from_tag(std::string_view tag) noexcept {
  const auto& v = UnionDesc<StepKind>::variants;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].name == tag)
      return i;
  // An unknown tag stays distinct from index 0, which is the sketch.
  return std::nullopt;
}

} // namespace kovra::doc
