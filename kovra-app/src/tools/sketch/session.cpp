// The sketch session: opening a sketch step as a working copy, the edit cycle with its solve and
// history, the solve of a drag, text outlines, option values, and the write-back on close.

#include "kovra-app/src/tools/sketch/session.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/edit/mirror_pattern.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"
#include "kovra-sketch/src/sub_sketch.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// Holds the sketch being edited as a working copy that is written back to the document when it
// closes. An edit of the geometry takes a snapshot, changes session.data, calls session_resolve
// and then hands the snapshot to session_history, which files it for undo. The solve rebuilds the
// parameter table, moves the points and renews the verdict and the text outlines. A drag goes
// through session_drag_solve and leaves the history alone. Entity ids are positions counted from
// 1, so id 3 is entities[2], and 0 names no entity in the list.
constexpr std::string_view kNoPlane = "Náčrt: rovinu náčrtu nejde určit (plocha není rovinná nebo chybí)";

// The solver's side carries the unit as a plain number. dim_evaluator and sketch_build_step cast
// it back to doc::Unit, so the value has to pass through unchanged.
std::vector<sk::SketchDim> session_dims(const std::vector<doc::SketchDim>& dims) {
  std::vector<sk::SketchDim> out;
  out.reserve(dims.size());
  for (const doc::SketchDim& d : dims)
    out.push_back(sk::SketchDim{d.name, static_cast<std::uint8_t>(d.unit), d.expr.text});
  return out;
}

// The evaluator the solver reads dimension expressions with: the session's parameter table in
// the dimension's unit.
sk::DimEvaluator dim_evaluator(const doc::ParamTable& params) {
  // Captures the table by reference, so the evaluator must not outlive the ParamTable it was made
  // from. The callers here pass session.params and use the evaluator within a single solve.
  return [&params](std::string_view expr, std::uint8_t unit) {
    return doc::eval_param_expr_in_unit(params, expr, static_cast<doc::Unit>(unit));
  };
}

// The variant has three states: not tried, loaded and unavailable. A failed search is recorded
// too, so the font is not looked for again with each preview or solve. The bytes sit behind a
// shared pointer, so copying the session does not copy them.
void load_font_once(SketchSession& s) {
  if (!std::holds_alternative<FontNotLoaded>(s.text_font))
    return;
  auto bytes = sk::find_font_file("Arial");
  if (bytes)
    s.text_font = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  else
    s.text_font = FontUnavailable{};
}

// A missing font and a failed outline both give an empty list, so callers treat "nothing to draw"
// as one case and get no error text.
std::vector<sk::TextLoop> outline_with(const SessionFont& font, Vec2 at, double height, double angle,
                                       std::string_view text) {
  const auto* bytes = std::get_if<FontBytes>(&font);
  if (!bytes || !*bytes)
    return {};
  auto loops = sk::text_outline_loops(**bytes, text, height, at, angle);
  return loops ? std::move(*loops) : std::vector<sk::TextLoop>{};
}

// Gives two payloads a common text form, so that session_new and close_sketch_session can compare
// sketches as strings.
std::string compact(const doc::Sketch& payload) {
  return doc::step_kind_compact_text(doc::StepKind{payload});
}

// The selected entity ids in selection order, each once.
std::vector<SkId> selected_entities(const SketchSession& s) {
  std::vector<SkId> ids;
  for (const SketchItemRef& item : s.selection) {
    if (item.kind == 0 && std::ranges::find(ids, item.id) == ids.end())
      ids.push_back(item.id);
  }
  return ids;
}

} // namespace

doc::Sketch sketch_build_step(const SketchSession& session) {
  // Collects the dimension names that constraints refer to; a value held as a plain number has no
  // name. With d1 and d2 in the session and one constraint using "d2", only d2 is written to the
  // step.
  std::set<std::string, std::less<>> used;
  for (const sk::SkCon& c : session.data.constraints) {
    if (const sk::Val* v = sk::sk_constraint_value(c.constraint)) {
      if (const auto* name = std::get_if<std::string>(v))
        used.insert(*name);
    }
  }
  doc::Sketch out;
  out.plane = session.plane_ref;
  for (const sk::SketchDim& d : session.dims) {
    if (used.contains(d.name))
      out.dims.push_back(doc::SketchDim{d.name, static_cast<doc::Unit>(d.unit), doc::ExprText{d.expr}});
  }
  out.data = doc::SketchJson(sk::sketch_data_to_json(session.data));
  return out;
}

SketchSession session_new(doc::StepId step, doc::PlaneRef plane_ref, const core::PlaneFrame& plane,
                          sk::SketchData data, std::vector<sk::SketchDim> dims,
                          std::vector<doc::ParamInput> base_params) {
  SketchSession s;
  s.step = step;
  s.plane_ref = std::move(plane_ref);
  s.plane = plane;
  s.data = std::move(data);
  s.dims = std::move(dims);
  s.base_params = std::move(base_params);
  // Solved before the baseline is taken, because the solve may shift points. With the baseline
  // taken first, opening and closing an untouched sketch could look like an edit.
  session_resolve(s);
  s.baseline = compact(sketch_build_step(s));
  return s;
}

// Covers what an edit can change in the sketch. The verdict, the parameter table and the outlines
// are left out, as session_restore derives them again by solving.
SketchSnapshot session_snapshot(const SketchSession& session) {
  return SketchSnapshot{session.data.entities, session.data.constraints, session.data.texts, session.dims};
}

// Appends the session's dimensions to the base, marked as belonging to `step`. The base must not
// contain that step's dimensions already, or they would appear twice; sketch_base_params takes
// them out.
std::vector<doc::ParamInput> sketch_dims_as_params(std::span<const doc::ParamInput> base, doc::StepId step,
                                                   std::span<const sk::SketchDim> dims) {
  std::vector<doc::ParamInput> inputs(base.begin(), base.end());
  for (const sk::SketchDim& d : dims)
    inputs.push_back(
        doc::ParamInput{doc::ParamSourceDimension{step}, d.name, d.expr, static_cast<doc::Unit>(d.unit)});
  return inputs;
}

void session_resolve(SketchSession& session) {
  // Comes first because the solver reads the dimension expressions through this table. After an
  // edit of a dimension, the old table would give the old value.
  session.params =
      doc::eval_params_table(sketch_dims_as_params(session.base_params, session.step, session.dims));

  sk::SolveOptions options;
  options.calculate_faileds = true;
  options.find_free = true;
  auto solved = sk::solve_sketch_data(session.data, session.plane, session.dims,
                                      dim_evaluator(session.params), options);
  // Built as a fresh object and stored at the end, so no conflict or determined id of the previous
  // solve can remain.
  SketchSolveState state;
  if (!solved) {
    state.failed = true;
    state.problem = std::move(solved.error());
  } else {
    // An outcome can exist and still carry a problem, so the failure flag and the text are taken
    // from the message and not from the mere presence of a result.
    const sk::SolverMessage msg = sk::solver_messages(session.data, *solved);
    state.failed = msg.is_error;
    state.problem = msg.message;
    const sk::SolveStatus status = solved->outcome.status;
    // Positions are taken over from a successful solve only. After any other status the points
    // stay where the edit left them.
    if (status == sk::SolveStatus::okay || status == sk::SolveStatus::redundant_okay)
      sk::sketch_point_lookup(session.data, solved->sketch);
    state.conflicting = sk::sketch_collect_ids(*solved);
    // Errors name constraints by the solver's ids, which are translated to indexes into the
    // session's list. An error without a matching index is passed over.
    for (const sk::ConstraintError& e : solved->outcome.errors) {
      if (auto index = sk::sketch_kind1_list_contains(*solved, e.id))
        state.unusable.push_back(*index);
    }
    state.dof_known = solved->outcome.dof.has_value();
    // The 0 stands in for an absent count, so `dof` has to be read together with `dof_known`.
    state.dof = solved->outcome.dof.value_or(0);
    const std::set<sk::EntityId> determined = sk::sketch_collect_flagged_ids(solved->outcome);
    state.determined.insert(determined.begin(), determined.end());
  }
  session.solve = std::move(state);
  session_update_text_outlines(session);
}

void session_restore(SketchSession& session, const SketchSnapshot& snapshot) {
  session.data.entities = snapshot.entities;
  session.data.constraints = snapshot.constraints;
  session.data.texts = snapshot.texts;
  session.dims = snapshot.dims;
  session_resolve(session);
}

void session_apply_snapshot(SketchSession& session, const SketchSnapshot& snapshot) {
  session_restore(session, snapshot);
  // Selected constraints and texts are referred to by index, and the restored lists may be shorter
  // or ordered differently. The dimension editor holds such an index too, so it is closed as well.
  session.selection.clear();
  session.dim_editor.reset();
}

// To be called after the edit with the snapshot taken before it. If both are equal nothing is
// filed, and the redo list survives an operation that changed nothing.
void session_history(SketchSession& session, SketchSnapshot snapshot) {
  if (snapshot == session_snapshot(session))
    return;
  session_history_push(session, std::move(snapshot));
}

void session_history_push(SketchSession& session, SketchSnapshot snapshot) {
  session.undo.push_back(std::move(snapshot));
  // The redo states continue from a state that the new edit has replaced, so they can no longer be
  // reached.
  session.redo.clear();
  // One entry is added per call, so removing the oldest one is enough to return to the limit.
  if (session.undo.size() > kSketchUndoLimit)
    session.undo.erase(session.undo.begin());
}

bool sketch_undo(SketchSession& session) {
  if (session.undo.empty())
    return false;
  SketchSnapshot previous = std::move(session.undo.back());
  session.undo.pop_back();
  // The current state is saved before it is overwritten. After edits A to B to C the undo list
  // holds A and B; undoing at C moves C to the redo list and restores B.
  session.redo.push_back(session_snapshot(session));
  session_apply_snapshot(session, previous);
  return true;
}

bool sketch_redo(SketchSession& session) {
  if (session.redo.empty())
    return false;
  SketchSnapshot next = std::move(session.redo.back());
  session.redo.pop_back();
  // Pushed directly, as session_history_push would clear the remaining redo steps. The limit needs
  // no check, because a redo gives back a step that an undo took out.
  session.undo.push_back(session_snapshot(session));
  session_apply_snapshot(session, next);
  return true;
}

// Serves the frames of a drag: it updates the positions but neither session.solve nor the undo
// list, so the caller has to do the full solve and the history itself.
void session_drag_solve(SketchSession& session, std::span<const std::pair<SkId, Vec2>> moves) {
  // The solver holds a fixed point where it is handed over: a point held by a fix (its own, or
  // its line's or arc's) is not moved to the pointer, so it stays where it was fixed.
  std::vector<SkId> held;
  for (const sk::SkCon& c : session.data.constraints) {
    const auto* fix = std::get_if<sk::con::Fix>(&c.constraint);
    // The id is checked before it becomes the index fix->e - 1, where 0 would wrap around.
    if (!fix || fix->e == 0 || fix->e > session.data.entities.size())
      continue;
    const sk::SkGeom& g = session.data.entities[fix->e - 1].geom;
    if (std::holds_alternative<sk::geom::Point>(g))
      held.push_back(fix->e);
    else
      std::ranges::copy(sk::sk_geom_point_ids(g), std::back_inserter(held));
  }
  std::vector<std::pair<SkId, Vec2>> dragged;
  for (const auto& [id, pos] : moves) {
    // Unknown ids and held points are passed over, and the next test drops anything that is not a
    // point, which the std::get in the solve below relies on.
    if (id == 0 || id > session.data.entities.size() || std::ranges::find(held, id) != held.end())
      continue;
    if (std::holds_alternative<sk::geom::Point>(session.data.entities[id - 1].geom))
      dragged.emplace_back(id, pos);
  }
  // Moves the points to the pointer and then lets the solver adjust the rest. On failure `data`
  // keeps the moved points, so the caller has to discard or restore it. `id_of` translates a
  // session id to the id used in `data`.
  const auto solve = [&](sk::SketchData& data, const auto& id_of) {
    sk::SolveOptions options;
    for (const auto& [id, pos] : dragged) {
      std::get<sk::geom::Point>(data.entities[id_of(id) - 1].geom).p = pos;
      options.dragged.push_back(id_of(id));
    }
    // Only the entities change here: constraints and texts are neither moved nor written back.
    auto solved =
        sk::solve_sketch_data(data, session.plane, session.dims, dim_evaluator(session.params), options);
    if (!solved || (solved->outcome.status != sk::SolveStatus::okay &&
                    solved->outcome.status != sk::SolveStatus::redundant_okay))
      return false;
    sk::sketch_point_lookup(data, solved->sketch);
    return true;
  };
  // A settled sketch moves only in the part tied to the dragged points: that part alone is solved,
  // so a drag costs what it drags. A sketch whose last solve failed is solved whole, as its other
  // parts are not settled and refuse the drag.
  if (!session.solve.failed) {
    std::vector<SkId> points;
    for (const auto& [id, pos] : dragged)
      points.push_back(id);
    sk::SubSketch sub = sk::sub_sketch_of(session.data, points);
    // The part is a separate copy with its own numbering, which is why ids go through sub_id. If
    // the solve fails it is simply not written back, and the sketch stays as it was.
    if (solve(sub.data, [&sub](SkId id) { return sub.sub_id[id]; }))
      sk::sub_sketch_write_back(session.data, sub);
    return;
  }
  // Here the solve works on the session's data directly, so the entities are saved to undo a
  // refused move.
  const std::vector<sk::SkEntity> before = session.data.entities;
  if (!solve(session.data, [](SkId id) { return id; }))
    session.data.entities = before;
}

// Keeps text_outlines parallel to the texts: entry i belongs to texts[i], and is empty when it
// cannot be outlined. The font is not loaded until the sketch has a text.
void session_update_text_outlines(SketchSession& session) {
  if (!session.data.texts.empty())
    load_font_once(session);
  std::vector<std::vector<sk::TextLoop>> outlines;
  outlines.reserve(session.data.texts.size());
  for (const sk::SkText& t : session.data.texts)
    outlines.push_back(outline_with(session.text_font, t.at, t.height, t.angle, t.text));
  session.text_outlines = std::move(outlines);
}

std::vector<sk::TextLoop> session_text_outline(SketchSession& session, Vec2 at, double height, double angle,
                                               std::string_view text) {
  load_font_once(session);
  return outline_with(session.text_font, at, height, angle, text);
}

std::expected<double, std::string> session_eval_value(const SketchSession& session, std::string_view text,
                                                      doc::Unit unit) {
  std::string expr(doc::trim_white_space(text));
  // The document's unit is applied to lengths alone; an angle expression goes to the evaluator as
  // typed, apart from the trimmed ends. An evaluation error is passed on to the caller.
  if (doc::unit_kind(unit) == doc::UnitKind::length)
    expr = ui::format_parse_units(expr, true, session.doc_unit);
  return doc::eval_param_expr_in_unit(session.params, expr, unit);
}

void session_pattern_rectangular(SketchSession& session, std::span<const SkId> picks, unsigned count1,
                                 unsigned count2, double spacing1, double spacing2) {
  SketchSnapshot snapshot = session_snapshot(session);
  // The two directions are the sketch's axes: spacings of 20 and 15 give the steps (20, 0) and (0,
  // 15).
  auto copies = sk::sketch_pattern_rectangular(session.data, picks, count1, count2, Vec2{spacing1, 0.0},
                                               Vec2{0.0, spacing2});
  if (!copies) {
    // Puts back the state before the call, so a pattern that was refused leaves no copies and no
    // undo step.
    session_restore(session, snapshot);
    session.message = fmt::format("Pole: {}", copies.error());
    session.message_is_error = true;
    return;
  }
  // A pattern the sketch cannot solve stays, with its conflicts marked and the solver's text in
  // the status line, so the user sees what went wrong; one undo takes it back.
  session_resolve(session);
  session_history(session, std::move(snapshot));
}

void sketch_select_tool(SketchSession& session, SketchToolKind kind) {
  // The reset drops the old tool's state, so the new kind and its picks have to be set after it.
  sketch_tool_state_reset(session.tool);
  session.tool.kind = kind;
  session.message.reset();
  session.message_is_error = false;
  session.failed_marks.clear();
  if (kind == SketchToolKind::Select)
    return;
  // Read before the selection is cleared below. Tools that work on picks take these ids over, and
  // the others start with none; switching to Select has already returned and keeps the selection.
  const std::vector<SkId> ids = selected_entities(session);
  const bool takes_picks = is_constraint_tool(kind) || kind == SketchToolKind::Offset ||
                           kind == SketchToolKind::Mirror || kind == SketchToolKind::PatternRect ||
                           kind == SketchToolKind::PatternCirc;
  if (takes_picks)
    session.tool.picks = ids;
  session.selection.clear();
  // A preselection that completes the rule is applied at once and hands over to Select.
  if (is_constraint_tool(kind) && !ids.empty() && ids.size() >= constraint_tool_picks(kind) &&
      sketch_constraint_tool_pick(session, kind) == PickOutcome::completed)
    session.tool.kind = SketchToolKind::Select;
}

bool sketch_is_point(const kovra::sketch::SketchData& data, SkId id) {
  // The origin counts as a point by its id alone, without being looked up among the entities.
  if (id == kovra::sketch::kOriginId)
    return true;
  const kovra::sketch::SkEntity* e = kovra::sketch::sketch_entity(data, id);
  return e && std::holds_alternative<kovra::sketch::geom::Point>(e->geom);
}

void sketch_toggle_construction(SketchSession& session) {
  const std::vector<SkId> ids = selected_entities(session);
  // With no entity selected the call flips the display switch instead, which is neither solved nor
  // recorded for undo.
  if (ids.empty()) {
    session.display.construction = !session.display.construction;
    return;
  }
  const auto existing = [&](SkId id) -> sk::SkEntity* {
    if (id == 0 || id > session.data.entities.size())
      return nullptr;
    sk::SkEntity& e = session.data.entities[id - 1];
    return std::holds_alternative<sk::geom::Deleted>(e.geom) ? nullptr : &e;
  };
  // A mixed selection becomes construction as a whole: if two of three are construction, the first
  // call sets all three and the second clears all three.
  const bool all_construction = std::ranges::all_of(ids, [&](SkId id) {
    const sk::SkEntity* e = existing(id);
    return e && e->construction;
  });
  SketchSnapshot snapshot = session_snapshot(session);
  for (SkId id : ids) {
    if (sk::SkEntity* e = existing(id))
      e->construction = !all_construction;
  }
  session_resolve(session);
  session_history(session, std::move(snapshot));
}

// Leaves out the step's own stored dimensions, because the session adds its current ones in their
// place on each solve.
std::vector<doc::ParamInput> sketch_base_params(const doc::Recipe& recipe, doc::StepId step) {
  std::vector<doc::ParamInput> inputs = doc::recipe_param_inputs(recipe);
  std::erase_if(inputs, [&](const doc::ParamInput& p) {
    const auto* dim = std::get_if<doc::ParamSourceDimension>(&p.source);
    return dim && dim->step == step;
  });
  return inputs;
}

std::vector<std::string> free_dim_names_make(const App& app, std::size_t n) {
  std::set<std::string, std::less<>> taken;
  if (const doc::Document* d = app.real_document()) {
    for (const doc::ParamInput& p : doc::recipe_param_inputs(doc::doc_committed_recipe(*d)))
      taken.insert(p.name);
  }
  std::vector<std::string> names;
  // Takes the lowest free numbers and fills gaps: with d1 and d3 taken, three names come out as
  // d2, d4 and d5. Without a document the count simply starts at d1.
  for (std::uint64_t k = 1; names.size() < n; ++k) {
    std::string name = fmt::format("d{}", k);
    if (!taken.contains(name))
      names.push_back(std::move(name));
  }
  return names;
}

bool open_sketch_session(App& app, std::uint64_t step_id) {
  doc::Document* d = app.real_document();
  if (!d)
    return false;
  const doc::Step* step = doc::recipe_step_by_id(d->recipe, step_id);
  if (!step || !std::holds_alternative<doc::Sketch>(step->kind))
    return false;
  const doc::COutPtr out = doc::doc_step_result(*d, step_id);
  const eval::CSketch* evaluated = out ? eval::step_output_sketch(*out) : nullptr;
  if (!evaluated) {
    doc_status_warn_str(app, kNoPlane);
    return false;
  }
  // Copied out now, because `evaluated` points into the step's result.
  const core::PlaneFrame plane = evaluated->plane;
  auto data = sk::sketch_data_from_json(std::get<doc::Sketch>(step->kind).data.value());
  if (!data) {
    doc_status_warn(app, fmt::format("Náčrt: {}", data.error()));
    return false;
  }

  // A copy, since closing the open session below may replace the steps that `step` points into.
  doc::Sketch payload = std::get<doc::Sketch>(step->kind);

  // The session still open is written back only now that the new one can open (the write-back
  // replaces the recipe's steps); when it was on this very step, the step is read again as
  // written.
  if (app.sketch_session) {
    const doc::StepId previous = app.sketch_session->step;
    close_sketch_session(app);
    if (previous == step_id) {
      step = doc::recipe_step_by_id(d->recipe, step_id);
      if (!step || !std::holds_alternative<doc::Sketch>(step->kind))
        return false;
      payload = std::get<doc::Sketch>(step->kind);
      auto again = sk::sketch_data_from_json(payload.data.value());
      if (!again) {
        doc_status_warn(app, fmt::format("Náčrt: {}", again.error()));
        return false;
      }
      data = std::move(again);
    }
  }

  SketchSession session =
      session_new(step_id, payload.plane, plane, std::move(*data), session_dims(payload.dims),
                  sketch_base_params(doc::doc_committed_recipe(*d), step_id));
  const doc::Unit units = doc::doc_committed_recipe(*d).units;
  // Falls back to millimetres when the recipe's unit is not a length, so bare numbers in length
  // fields have a usable unit.
  session.doc_unit = doc::unit_kind(units) == doc::UnitKind::length ? units : doc::Unit::mm;
  // Recorded before the step is hidden two statements further on; read later, it would be true
  // each time and the step would stay hidden after closing.
  session.was_hidden = app.hidden_overlays.contains(step_id);
  session.free_dim_names = free_dim_names_make(app, 16);

  app.hidden_overlays.insert(step_id);
  app.selection.clear();
  app.sketch_session = std::move(session);
  refresh_doc_caches(app);

  if (app.user_settings.look_at_sketch) {
    // The target is worked out on a copy, so camera_move_to receives the present camera as its
    // start and can animate between the two.
    OrbitCamera goal = app.view.camera;
    camera_look_along(goal, Vec3f{static_cast<float>(plane[3]), static_cast<float>(plane[4]),
                                  static_cast<float>(plane[5])});
    camera_move_to(app.view.camera, app.view.transition, goal,
                   app.user_settings.animate_camera && !app.screenshot_mode());
  }
  return true;
}

void close_sketch_session(App& app) {
  if (!app.sketch_session)
    return;
  // Moved out of the App first, so the functions called below find no open session.
  SketchSession session = std::move(*app.sketch_session);
  app.sketch_session.reset();
  // A session with a primitive request does not write its sketch back; its step is removed.
  if (session.primitive != PrimitiveRequest::none) {
    sketch_discard_session(app, std::move(session));
    return;
  }
  doc::Sketch payload = sketch_build_step(session);
  if (!session.was_hidden)
    app.hidden_overlays.erase(session.step);
  const doc::Document* d = app.real_document();
  const doc::Step* stored = d ? doc::recipe_step_by_id(d->recipe, session.step) : nullptr;
  if (stored) {
    const std::string built = compact(payload);
    // Two reasons to skip the write: nothing changed since opening, or the result equals the
    // stored step. The baseline is needed because the solve on opening may already have moved
    // points away from the stored text.
    if (built == session.baseline || built == doc::step_kind_compact_text(stored->kind)) {
      refresh_doc_caches(app);
      return;
    }
  }
  doc_update_step(app, session.step, std::move(payload), session.new_step);
}

// Takes the session over by value, so it has to be out of the App already. Undoing the step's
// creation is tried first; deletion follows only if that reports failure and the step still
// exists.
void sketch_discard_session(App& app, SketchSession session) {
  if (!session.was_hidden)
    app.hidden_overlays.erase(session.step);
  if (doc::Document* d = app.real_document()) {
    if (!doc::doc_undo_step_creation(*d, session.step) && doc::recipe_step_by_id(d->recipe, session.step))
      (void)doc::doc_delete_step(*d, session.step);
  }
  refresh_doc_caches_and_fit(app);
}

void sketch_session_put_back(App& app, SketchSession session) {
  if (app.sketch_session) {
    // A debug build stops here. With asserts disabled, the session that is open is closed in the
    // regular way first, so its edits are not simply overwritten.
    assert(false && "a sketch session was opened while another one was taken out of the App");
    close_sketch_session(app);
  }
  app.sketch_session = std::move(session);
}

} // namespace kovra::app::tools::sketch
