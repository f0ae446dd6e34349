#pragma once

// The open sketch: a working copy of one sketch step held by the App while the user edits it. It
// owns the sketch data, the named dimensions, the solver's last verdict, the active tool, the
// sketch selection and its own undo history. The document is not touched while the session is
// open; every change takes a snapshot, changes the content, solves the whole sketch again and
// then either puts the snapshot back or records it, and closing writes the step back as one
// document edit, so one document undo removes the whole session's work.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-app/src/app/state/session_state.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::sketch {

// Shows the text as the session's error message.
inline void sketch_session_error(SketchSession& s, std::string text) {
  s.message = std::move(text);
  s.message_is_error = true;
}

// The payload of the step with `dims` cut down to the dimensions the constraints still name.
[[nodiscard]] doc::Sketch sketch_build_step(const SketchSession& session);

// A newly opened session on that content, solved once.
[[nodiscard]] SketchSession session_new(doc::StepId step, doc::PlaneRef plane_ref,
                                        const core::PlaneFrame& plane, kovra::sketch::SketchData data,
                                        std::vector<kovra::sketch::SketchDim> dims,
                                        std::vector<doc::ParamInput> base_params);

// The parameters a sketch's dimension expressions are evaluated against: `base`, then the
// sketch's own dimensions as dimensions of `step`, so that they can refer to each other.
[[nodiscard]] std::vector<doc::ParamInput>
sketch_dims_as_params(std::span<const doc::ParamInput> base, doc::StepId step,
                      std::span<const kovra::sketch::SketchDim> dims);

// The edit cycle: snapshot, change, resolve, then restore or record.
[[nodiscard]] SketchSnapshot session_snapshot(const SketchSession& session);
void session_resolve(SketchSession& session);
// Puts the content back and solves; selection, tool and messages stay.
void session_restore(SketchSession& session, const SketchSnapshot& snapshot);
// The same, and empties the selection and the dimension editor request (indices may be gone).
void session_apply_snapshot(SketchSession& session, const SketchSnapshot& snapshot);
// Records an edit; a snapshot equal to the content records nothing.
void session_history(SketchSession& session, SketchSnapshot snapshot);
// Records it even when nothing changed: a drag is one step however far it went.
void session_history_push(SketchSession& session, SketchSnapshot snapshot);
[[nodiscard]] bool sketch_undo(SketchSession& session);
[[nodiscard]] bool sketch_redo(SketchSession& session);

// The solve of a drag under way: the points are placed and held as dragged; a solve that fails
// leaves the previous positions. Solve state, parameters, outlines and history stay.
void session_drag_solve(SketchSession& session, std::span<const std::pair<SkId, Vec2>> moves);

void session_update_text_outlines(SketchSession& session);
// Outline loops of a text with the session's font; empty when the font or the outline fails.
[[nodiscard]] std::vector<kovra::sketch::TextLoop>
session_text_outline(SketchSession& session, Vec2 at, double height, double angle, std::string_view text);

// A tool option or typed value in `unit` (a bare length number takes the document unit), or the
// evaluator's text.
[[nodiscard]] std::expected<double, std::string> session_eval_value(const SketchSession& session,
                                                                    std::string_view text, doc::Unit unit);

// The rectangular pattern of the picked entities as one edit; a pattern the sketch cannot solve
// is kept with the failed solve, and one undo takes it back.
void session_pattern_rectangular(SketchSession& session, std::span<const SkId> picks, unsigned count1,
                                 unsigned count2, double spacing1, double spacing2);

// Makes `kind` the active tool: the input under way and the message go; the selected entities
// become the picks of a modify or constraint tool; Select keeps the selection, others clear it.
void sketch_select_tool(SketchSession& session, SketchToolKind kind);

// With no entity selected flips the construction mode of new geometry; otherwise makes the
// selected entities construction geometry (or normal, when all of them already are).
void sketch_toggle_construction(SketchSession& session);
// Whether the id names a point: the origin or a point entity.
[[nodiscard]] bool sketch_is_point(const kovra::sketch::SketchData& data, SkId id);

// Constraints and dimensions ----------------------------------------------------------------

// The display name of a constraint kind (0 "Shodnost" … 20 "Kóta průměru").
[[nodiscard]] std::string_view constraint_kind_name(std::size_t kind) noexcept;

// Whether a constraint went in, and its index in the sketch data.
struct ConstraintAdded {
  bool added = false;
  std::size_t index = 0;
  friend bool operator==(const ConstraintAdded&, const ConstraintAdded&) = default;
};

// Appends one constraint under the over-constraint rule: on a sound sketch, a geometric
// constraint that would over-determine it is refused (its conflicts marked red), a dimension is
// kept as a driven one; a sketch that already has a problem takes it as it is. `quiet` refuses
// without message or marks (what the drawing tools add by themselves). The caller frames the
// change in the edit cycle; a refusal leaves the content exactly as it was.
ConstraintAdded session_add_constraint(SketchSession& session, kovra::sketch::SkConstraint constraint,
                                       bool quiet);
// A dimension (its value is ignored) under a new dimension name whose expression is `text`, its
// label at `label` (none: placed by the drawing).
ConstraintAdded session_add_dimension(SketchSession& session, kovra::sketch::SkConstraint constraint,
                                      std::optional<Vec2> label, std::string_view text);
// A dimension at its measured value, as one edit, with the dimension editor opened on it.
ConstraintAdded session_add_measured_dimension(SketchSession& session, kovra::sketch::SkConstraint constraint,
                                               Vec2 label);
// Sets dimension `index` to the number or expression `text` as one edit; the error text of the
// dimension editor otherwise, the sketch unchanged.
[[nodiscard]] std::expected<void, std::string>
session_edit_dimension(SketchSession& session, std::size_t index, std::string_view text);
// Switches dimension `index` between driving and driven without moving the geometry.
void session_toggle_driven(SketchSession& session, std::size_t index);
// Deletes the selected entities, constraints and texts, and the named dimensions no constraint
// uses any more, as one edit.
void session_delete_selection(SketchSession& session);
// A measured value as a dimension text in the document unit ("12.5 mm", "30 deg").
[[nodiscard]] std::string format_dimension_text(const SketchSession& session, double value, bool is_angle);
// What the dimension editor starts with for dimension `index`.
[[nodiscard]] std::string dimension_value_text(const SketchSession& session, std::size_t index);

// The user parameters of the recipe, then the dimensions of every other sketch step.
[[nodiscard]] std::vector<doc::ParamInput> sketch_base_params(const doc::Recipe& recipe, doc::StepId step);
// `n` names "d1", "d2", … that no user parameter and no sketch dimension of the committed
// recipe uses.
[[nodiscard]] std::vector<std::string> free_dim_names_make(const App& app, std::size_t n);

// Opens a session on a sketch step of the real document (false, maybe with a warning, when it
// cannot). A session still open is written back first, but only once the new one can open.
bool open_sketch_session(App& app, std::uint64_t step);
// Ends the open session and writes its step back (nothing when none is open).
void close_sketch_session(App& app);
// Ends a primitive session by removing its sketch step.
void sketch_discard_session(App& app, SketchSession session);
// Puts a session taken out of the App for a frame back. A session that was opened meanwhile is a
// fault; it is closed with write-back rather than dropped.
void sketch_session_put_back(App& app, SketchSession session);

// Holds a session taken out of the App for a frame and puts it back however the frame's code is
// left (an early return, an exception), so that the frame never drops the open sketch.
class SessionReturn {
public:
  SessionReturn(App& app, SketchSession session) : app_(app), session_(std::move(session)) {}
  ~SessionReturn() { sketch_session_put_back(app_, std::move(session_)); }
  SessionReturn(const SessionReturn&) = delete;
  SessionReturn& operator=(const SessionReturn&) = delete;
  SketchSession& session() noexcept { return session_; }

private:
  App& app_;
  SketchSession session_;
};

} // namespace kovra::app::tools::sketch
