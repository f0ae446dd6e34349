// The apply action. Each edit it makes is one step of the session's history; an edit the sketch
// model or the solver refuses leaves the sketch exactly as it was before Enter, with the reason
// in the session's message.

#include "kovra-app/src/tools/sketch/input/apply.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-sketch/src/edit/fillet_offset.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

void apply_offset(SketchSession& session) {
  SketchToolState& tool = session.tool;
  // Evaluated before the picks are taken, so a distance that cannot be read leaves them in place
  // for another try.
  const auto distance = session_eval_value(session, tool.offset_distance, doc::Unit::mm);
  if (!distance) {
    sketch_session_error(session, fmt::format("Odsazení: {}", distance.error()));
    return;
  }
  const std::vector<SkId> picks = std::move(tool.picks);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  tool.picks.clear();
  SketchSnapshot snapshot = session_snapshot(session);
  // The sign chooses the side: a distance of 5 with the flip set is passed as -5.
  auto made = sk::sketch_offset_entities(session.data, picks, tool.offset_flip ? -*distance : *distance);
  if (!made) {
    // The model may have added part of the copies before it gave up.
    session_restore(session, snapshot);
    sketch_session_error(session, fmt::format("Odsazení: {}", made.error()));
    return;
  }
  // With construction drawing switched on, the copies become construction geometry as well. Ids
  // count from 1, and one outside the list is skipped.
  if (session.display.construction)
    for (const SkId id : *made)
      if (id >= 1 && id <= session.data.entities.size())
        session.data.entities[id - 1].construction = true;
  session_resolve(session);
  if (session.solve.failed) {
    // Copied out first, since the restore may replace the solve result it comes from.
    const std::string problem = session.solve.problem.value_or("");
    session_restore(session, snapshot);
    sketch_session_error(session, fmt::format("Odsazení: {}", problem));
    return;
  }
  // Reached only when both the model and the solver accepted the edit, so a refused offset adds no
  // step. The state stored is the one from before the copies were made.
  session_history(session, std::move(snapshot));
}

void apply_pattern_rect(SketchSession& session) {
  SketchToolState& tool = session.tool;
  const auto first = session_eval_value(session, tool.pattern_spacing[0], doc::Unit::mm);
  const auto second = session_eval_value(session, tool.pattern_spacing[1], doc::Unit::mm);
  // Infinite values and values that are not numbers are refused along with failed evaluations,
  // still before the picks are taken.
  if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second)) {
    sketch_session_error(session, "Pole: neplatná rozteč");
    return;
  }
  const std::vector<SkId> picks = std::move(tool.picks);
  tool.picks.clear();
  // No snapshot is taken here, unlike in `apply_offset`; the edit is handed over whole.
  session_pattern_rectangular(session, picks, tool.pattern_count[0], tool.pattern_count[1], *first, *second);
}

} // namespace

void sketch_tool_apply(SketchSession& session) {
  SketchToolState& tool = session.tool;
  switch (tool.kind) {
  case SketchToolKind::Spline:
    sketch_spline_finish(session);
    return;
  case SketchToolKind::Offset:
    if (!tool.picks.empty())
      apply_offset(session);
    return;
  case SketchToolKind::Mirror:
  case SketchToolKind::PatternCirc:
    // Enter only closes the picking of entities and moves the tool to its second stage. With no
    // picks, or once in that stage, it does nothing.
    if (!tool.picks.empty() && !tool.second_stage)
      tool.second_stage = true;
    return;
  case SketchToolKind::PatternRect:
    if (!tool.picks.empty())
      apply_pattern_rect(session);
    return;
  default:
    break;
  }
  // Enter tries the constraint with what is picked so far. Only the outcome of too few picks is
  // reported here, with the number the tool needs.
  if (is_constraint_tool(tool.kind) &&
      sketch_constraint_tool_pick(session, tool.kind) == PickOutcome::needs_more)
    sketch_session_error(session, fmt::format("Vyberte {} prvky", constraint_tool_picks(tool.kind)));
}

} // namespace kovra::app::tools::sketch
