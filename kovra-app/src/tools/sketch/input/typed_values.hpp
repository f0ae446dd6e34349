#pragma once

// The values typed into the dynamic fields of a drawing tool: a length fixes the distance from
// the anchor, an angle the direction, a width and a height a rectangle's corner. Enter places the
// point at once; an empty field shows the value measured from the cursor; and once the shape is
// made, each field's text becomes its dimension with exactly that text, so a formula stays one.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "kovra-app/src/tools/sketch/session.hpp"

namespace kovra::app::tools::sketch {

// The point the typed texts belong to: the chain end of a line being drawn, else the first
// clicked point; none before the first click.
[[nodiscard]] std::optional<Vec2> sketch_dyn_anchor(const SketchSession& session);

// The value of a field's text in `unit` (mm or deg): a bare length number takes the document unit;
// a length counts only above 0, an angle may be 0 or negative; an invalid text has none.
[[nodiscard]] std::optional<double> sketch_dyn_field_value(const SketchSession& session, unsigned slot,
                                                           doc::Unit unit);

// The point a click would place for the snapped cursor, moved to respect the typed values.
[[nodiscard]] SketchSnap sketch_apply_typed_values(const SketchSession& session, const SketchSnap& snap);

// Enter in a dynamic field: places the point with the typed values.
void sketch_dyn_enter(SketchSession& session);

// What an empty field shows: the value measured from the anchor to the hover point.
[[nodiscard]] std::optional<double> sketch_dyn_field_live_value(const SketchSession& session, unsigned slot);
// The two sketch points the field's value is measured between.
[[nodiscard]] std::optional<std::pair<Vec2, Vec2>> sketch_dyn_field_segment(const SketchSession& session,
                                                                            unsigned slot);

// Keeps the typed texts while the tool and its anchor stay; clears them and moves the focus to
// the first field when either changes.
void sketch_dyn_fields_sync(SketchSession& session);

// The dimensions of a new shape whose field holds a text, each with that text as its value.
void session_add_typed_dimensions(SketchSession& session, std::span<const PendingDimension> pending,
                                  const std::array<std::string, 2>& dyn_text);

} // namespace kovra::app::tools::sketch
