#pragma once

// The open sketch as the App holds it (tools/sketch/session.hpp edits it): the sketch data, the
// named dimensions, the solver's last verdict, the active tool, the sketch selection and the
// session's own undo history. Only the App's state and the components below are included here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/app/state/tool_state.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"

namespace kovra::app::tools::sketch {

// One item of the open sketch: kind 0 entity (`id`), 1 constraint or 2 text (`index`); -1 none.
struct SketchItemRef {
  std::int32_t kind = -1;
  SkId id = 0;
  std::size_t index = 0;
  friend bool operator==(const SketchItemRef&, const SketchItemRef&) = default;
};

// What the session keeps of its last solve. `problem` is the error when `failed`, else a note of
// the solver (a redundant constraint). Indices are constraint indices of the sketch data.
struct SketchSolveState {
  bool failed = false;
  std::optional<std::string> problem;
  std::vector<std::size_t> conflicting;
  std::vector<std::size_t> unusable;
  bool dof_known = false;
  std::int32_t dof = 0;
  std::set<SkId> determined;
  friend bool operator==(const SketchSolveState&, const SketchSolveState&) = default;
};

// The view and input switches of the open sketch; they last as long as the session.
struct SketchDisplayOptions {
  bool construction = false;
  bool show_dimensions = true;
  bool show_constraints = true;
  bool show_points = true;
  bool show_grid = true;
  bool snap_to_grid = false;
  friend bool operator==(const SketchDisplayOptions&, const SketchDisplayOptions&) = default;
};

// Why the session was opened: a box or cylinder command (the drawn shape becomes that primitive)
// or an ordinary sketch.
enum class PrimitiveRequest : std::uint8_t { box = 0, cylinder = 1, none = 2 };

// The font of the text outlines: looked up on the first text, at most once per session.
struct FontNotLoaded {
  friend bool operator==(const FontNotLoaded&, const FontNotLoaded&) = default;
};
struct FontUnavailable {
  friend bool operator==(const FontUnavailable&, const FontUnavailable&) = default;
};
// Shared, so that copying a session does not copy the font file.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using SessionFont = std::variant<FontNotLoaded, FontUnavailable, FontBytes>;

// A request to edit dimension `index` in the dimension editor, starting with `text`; `focus` is
// raised with every new request.
struct DimEditorRequest {
  std::string text;
  std::size_t index = 0;
  bool focus = false;
  friend bool operator==(const DimEditorRequest&, const DimEditorRequest&) = default;
};

// What the sketch view derives from a session to draw and pick it (glyph places, dimension
// annotations), defined with the drawing code.
struct SketchViewCache;

// The depth of the session's own undo history.
inline constexpr std::size_t kSketchUndoLimit = 200;

struct SketchSession {
  doc::StepId step = 0;
  doc::PlaneRef plane_ref;
  core::PlaneFrame plane{};
  kovra::sketch::SketchData data;
  std::vector<kovra::sketch::SketchDim> dims;
  // The user parameters and the other sketch steps' dimensions, as the session opened.
  std::vector<doc::ParamInput> base_params;
  // `base_params` and `dims` evaluated; rebuilt before every solve.
  doc::ParamTable params;
  doc::Unit doc_unit = doc::Unit::mm;
  SketchSolveState solve;
  SketchToolState tool;
  std::vector<SketchSnapshot> undo; // oldest first
  std::vector<SketchSnapshot> redo;
  std::vector<SketchItemRef> selection;
  std::optional<SketchItemRef> hover;
  std::vector<std::size_t> failed_marks;
  std::vector<std::string> free_dim_names;
  std::vector<std::vector<kovra::sketch::TextLoop>> text_outlines; // per text of `data`
  std::optional<std::string> message;
  bool message_is_error = false;
  std::optional<DimEditorRequest> dim_editor;
  SessionFont text_font;
  double grid_step = 5.0;
  SketchDisplayOptions display;
  PrimitiveRequest primitive = PrimitiveRequest::none;
  std::optional<OrbitCamera> return_view;
  bool was_hidden = false;
  bool new_step = false;
  // The compact text of the payload the session would have written right after its first
  // solve: a solver that only rounds positions then makes no document edit on close.
  std::string baseline;
  // Kept between frames and made again from what changed, each part checked against the content
  // and the view it was made from, so a stale part is never used: it is never part of the content,
  // and copies of a session may share it.
  mutable std::shared_ptr<SketchViewCache> view_cache;
};

} // namespace kovra::app::tools::sketch
