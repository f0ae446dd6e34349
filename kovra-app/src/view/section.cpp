// The view's section list against the document's section analyses, once a frame.

#include "kovra-app/src/view/section.hpp"

#include <algorithm>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/mass_cache.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

// Keeps the view's section rows and the document's section analyses equal by a three-way
// comparison. The conversion helpers bring both sides to one form, and `section_sync` holds each
// against `app.section_seen`, the list stored at the last change. A difference on the document's
// side wins and rebuilds the rows, even if the rows changed too; only with an unchanged document
// do edited rows go back into it.
std::vector<doc::SectionAnalysis> section_analyses_of(std::span<const doc::Analysis> analyses) {
  std::vector<doc::SectionAnalysis> out;
  for (const doc::Analysis& a : analyses)
    if (const auto* s = std::get_if<doc::SectionAnalysis>(&a))
      out.push_back(*s);
  return out;
}

std::vector<SectionEntry> section_entries_from(std::span<const doc::SectionAnalysis> sections) {
  std::vector<SectionEntry> out;
  out.reserve(sections.size());
  for (const doc::SectionAnalysis& s : sections)
    out.push_back(SectionEntry{s.name, s.plane, s.offset, s.enabled, s.flip, s.hatch});
  return out;
}

std::vector<doc::SectionAnalysis> section_analyses_from_entries(std::span<const SectionEntry> entries) {
  std::vector<doc::SectionAnalysis> out;
  out.reserve(entries.size());
  for (const SectionEntry& e : entries)
    out.push_back(doc::SectionAnalysis{e.name, e.enabled, e.plane, e.offset, e.flip, e.hatch});
  return out;
}

void section_sync(App& app) {
  ++app.frame_counter;
  doc::Document* d = app.real_document();
  if (!d)
    return;
  const std::vector<doc::Analysis>& analyses = doc::doc_committed_recipe(*d).analyses;
  std::vector<doc::SectionAnalysis> in_doc = section_analyses_of(analyses);
  // The recipe's own == compares every field, the custom plane's vectors only for that kind
  // (the other kinds hold none), and floats as numbers.
  if (in_doc == app.section_seen) {
    std::vector<doc::SectionAnalysis> in_view = section_analyses_from_entries(app.section_entries);
    if (in_view == app.section_seen)
      return;
    // The merged list replaces the recipe's, so the centre-of-mass analyses have to be carried
    // over; they end up after the sections.
    std::vector<doc::Analysis> merged(in_view.begin(), in_view.end());
    for (const doc::Analysis& a : analyses)
      if (std::holds_alternative<doc::CenterOfMassAnalysis>(a))
        merged.push_back(a);
    doc::doc_set_analyses(*d, std::move(merged));
    app.section_seen = std::move(in_view);
    return;
  }
  // An entry the change left as it was keeps the plane pick it was made from.
  std::vector<SectionEntry> rebuilt = section_entries_from(in_doc);
  for (std::size_t i = 0; i < rebuilt.size() && i < app.section_entries.size(); ++i) {
    const SectionEntry& old = app.section_entries[i];
    // `picked` has no place in an analysis, so the old row is converted before it is compared.
    // Rows match by index, not by name.
    if (section_analyses_from_entries(std::span(&old, 1)).front() == in_doc[i])
      rebuilt[i].picked = old.picked;
  }
  app.section_entries = std::move(rebuilt);
  SectionEntry* on = nullptr;
  for (SectionEntry& e : app.section_entries) {
    if (e.enabled && !on)
      on = &e;
    else
      e.enabled = false;
  }
  // With no section on, the shown cut keeps its last plane and offset and is only switched off.
  if (on) {
    app.section.plane = on->plane;
    app.section.offset = on->offset;
    app.section.flip = on->flip;
    app.section.hatch = on->hatch;
  }
  app.section.enabled = on != nullptr;
  // Holds the document's own flags: if two sections were on there, the rows now differ from it and
  // the next frame writes the cleared flag back.
  app.section_seen = std::move(in_doc);
  mass_cache_clear(app.mass_cache);
}

} // namespace kovra::app
