#pragma once

// The section cut is part of the design: the document's recipe keeps the section analyses, the
// view keeps its own editable list of them (the browser rows and the section tool change it) and
// the one section it shows. `section_sync` runs once a frame and keeps both sides equal: a
// change of the document (a file opened, another tab made active) rebuilds the view's list and
// moves the cut; an edit of the view's list goes back into the document without an undo step and
// without a recompute. At most one section is on. The same step counts the frames that the
// inspection tools use as their freshness clock.

#include <span>
#include <vector>

#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app {

class App;

// The section analyses of a list, in order; centre-of-mass analyses are left out.
[[nodiscard]] std::vector<doc::SectionAnalysis> section_analyses_of(std::span<const doc::Analysis> analyses);
// The view's rows for the sections, and the sections the rows stand for.
[[nodiscard]] std::vector<SectionEntry> section_entries_from(std::span<const doc::SectionAnalysis> sections);
[[nodiscard]] std::vector<doc::SectionAnalysis>
section_analyses_from_entries(std::span<const SectionEntry> entries);

// Whether a result stamped in frame `stamp` is still shown at frame `counter`: the tools renew
// their stamps every frame their panel is drawn, so a closed panel's result goes within two.
[[nodiscard]] constexpr bool stamp_fresh(std::uint64_t stamp, std::uint64_t counter) noexcept {
  return stamp != 0 && stamp + 2 >= counter;
}

// The per-frame step: counts the frame, then (with a real document) carries a change of either
// side over to the other.
void section_sync(App& app);

} // namespace kovra::app
